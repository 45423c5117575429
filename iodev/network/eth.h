// Network back-ends: the interface a network card moves its frames through,
// the named factory of back-ends, the runner of the user's interface set-up
// script and the readable packet log the back-ends share.
#ifndef KV_IODEV_ETH_H
#define KV_IODEV_ETH_H

#include <cstdint>
#include <cstdio>

#include "logio.h"

// A frame for the guest: starts with the destination address, no CRC. The
// first argument is the back-end's netdev.
typedef void (*eth_rx_handler_t)(void *arg, const void *buf, unsigned len);

class eth_pktmover_c {
 public:
  // Sends one frame of io_len bytes from the guest to the outside.
  virtual void sendpkt(void *buf, unsigned io_len) = 0;
  virtual ~eth_pktmover_c() {}

 protected:
  eth_pktmover_c(logfunctions *netdev, eth_rx_handler_t rxh) : netdev(netdev), rxh(rxh) {}

  // The owning card: its logger, and the argument of rxh.
  logfunctions *netdev;
  eth_rx_handler_t rxh;
};

class eth_locator_c {
 public:
  // The back-end named type (compared exactly), or null for a name no
  // locator knows. netif is the card's "ethdev", macaddr its six raw
  // address bytes, script its "script" parameter.
  static eth_pktmover_c *create(const char *type, const char *netif, const uint8_t *macaddr,
                                eth_rx_handler_t rxh, logfunctions *netdev, const char *script);

  const char *get_type() const { return type; }

 protected:
  explicit eth_locator_c(const char *type) : type(type) {}
  virtual ~eth_locator_c() {}
  virtual eth_pktmover_c *allocate(const char *netif, const uint8_t *macaddr,
                                   eth_rx_handler_t rxh, logfunctions *netdev,
                                   const char *script) = 0;

 private:
  const char *type;
};

// The locators of this build, one per back-end, each defined beside its
// back-end.
extern eth_locator_c *const kv_null_locator;
extern eth_locator_c *const kv_vnet_locator;
extern eth_locator_c *const kv_linux_locator;
extern eth_locator_c *const kv_tap_locator;
extern eth_locator_c *const kv_tuntap_locator;
extern eth_locator_c *const kv_vde_locator;

// Runs scriptname with the interface name as its one argument and an empty
// environment, and waits for it: its exit status, or -1 when it ended by a
// signal or could not be started as a process. A relative name is taken
// from the working folder; a script that cannot be executed gives 255.
int execute_script(logfunctions *netdev, const char *scriptname, const char *interface);

// Appends one frame to a readable packet log and flushes it.
void write_pktlog_txt(FILE *pktlog_txt, const uint8_t *buf, unsigned len, bool host_to_guest);

#endif
