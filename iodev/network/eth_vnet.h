// The built-in virtual network, back-end "vnet": a host at 192.168.10.1
// that answers the guest's ARP requests and pings and serves DHCP (UDP port
// 67, always 192.168.10.2) and TFTP (UDP port 69, on the folder named by the
// card's "ethdev"). Replies reach the guest through a one-shot timer that
// models the time both frames spend on the wire.
#ifndef KV_IODEV_ETH_VNET_H
#define KV_IODEV_ETH_VNET_H

#include <cstdint>
#include <cstdio>

#include "iodev/network/eth.h"

#define KV_VNET_LAYER4_MAX 128
#define KV_VNET_PACKET_MAX 2048
#define KV_VNET_PATH_MAX 512

// Big-endian fields of network headers.
inline unsigned kv_net_get16(const uint8_t *p) { return (unsigned)p[0] << 8 | p[1]; }
inline void kv_net_put16(uint8_t *p, unsigned v) {
  p[0] = (uint8_t)(v >> 8);
  p[1] = (uint8_t)v;
}

// (back-end, IPv4 header, its length, source port, destination port, UDP
// payload, payload length)
typedef void (*layer4_handler_t)(void *this_ptr, const uint8_t *ipheader, unsigned ipheader_len,
                                 unsigned sourceport, unsigned targetport, const uint8_t *data,
                                 unsigned data_len);

class kv_vnet_pktmover_c : public eth_pktmover_c {
 public:
  kv_vnet_pktmover_c(logfunctions *netdev, eth_rx_handler_t rxh);
  ~kv_vnet_pktmover_c() override;
  void pktmover_init(const char *netif, const uint8_t *macaddr, eth_rx_handler_t rxh,
                     logfunctions *netdev, const char *script);
  void sendpkt(void *buf, unsigned io_len) override;

  bool register_layer4_handler(unsigned ipprotocol, unsigned port, layer4_handler_t func);
  bool unregister_layer4_handler(unsigned ipprotocol, unsigned port);
  layer4_handler_t get_layer4_handler(unsigned ipprotocol, unsigned port);

  void host_to_guest_udpipv4_packet(unsigned target_port, unsigned source_port,
                                    const uint8_t *udpdata, unsigned udpdata_len);

  static void rx_timer_handler(void *this_ptr);
  static void udpipv4_dhcp_handler(void *this_ptr, const uint8_t *ipheader,
                                   unsigned ipheader_len, unsigned sourceport,
                                   unsigned targetport, const uint8_t *data, unsigned data_len);
  static void udpipv4_tftp_handler(void *this_ptr, const uint8_t *ipheader,
                                   unsigned ipheader_len, unsigned sourceport,
                                   unsigned targetport, const uint8_t *data, unsigned data_len);

  const uint8_t *get_host_macaddr() const { return host_macaddr; }
  const uint8_t *get_guest_ipv4addr() const { return guest_ipv4addr; }
  uint32_t get_tx_time() const { return tx_time; }
  unsigned get_tftp_tid() const { return tftp_tid; }

 private:
  void guest_to_host(const uint8_t *buf, unsigned io_len);
  void host_to_guest(uint8_t *buf, unsigned io_len);
  void host_to_guest_arp(uint8_t *buf, unsigned io_len);
  void host_to_guest_ipv4(uint8_t *buf, unsigned io_len);
  void process_arp(const uint8_t *buf, unsigned io_len);
  void process_ipv4(const uint8_t *buf, unsigned io_len);
  void process_icmpipv4_echo(const uint8_t *ipheader, const uint8_t *l4pkt, unsigned l4pkt_len);
  void process_udpipv4(const uint8_t *ipheader, const uint8_t *l4pkt, unsigned l4pkt_len);
  void rx_timer();

  void udpipv4_dhcp_handler_ns(const uint8_t *ipheader, unsigned ipheader_len,
                               unsigned sourceport, unsigned targetport, const uint8_t *data,
                               unsigned data_len);
  void udpipv4_tftp_handler_ns(const uint8_t *ipheader, unsigned ipheader_len,
                               unsigned sourceport, unsigned targetport, const uint8_t *data,
                               unsigned data_len);
  void tftp_send_error(uint8_t *buffer, unsigned sourceport, unsigned targetport, unsigned code,
                       const char *msg);
  // block_nr counts past 65535; the packet carries its low 16 bits.
  void tftp_send_data(uint8_t *buffer, unsigned sourceport, unsigned targetport,
                      uint32_t block_nr);
  void tftp_send_ack(uint8_t *buffer, unsigned sourceport, unsigned targetport,
                     unsigned block_nr);
  void tftp_send_optack(uint8_t *buffer, unsigned sourceport, unsigned targetport,
                        size_t tsize_option, unsigned blksize_option);
  // A file beneath the TFTP root, or -1 (errno set) for a name that would
  // leave it.
  int tftp_open(const char *name, int flags, unsigned mode);
  bool tftp_path_too_long(const char *name) const;

  char tftp_filename[KV_VNET_PATH_MAX];
  char tftp_rootdir[KV_VNET_PATH_MAX];
  bool tftp_write;
  uint16_t tftp_tid;
  // The transfer's last block sent (read) or written (write), counting
  // rollovers, and when its client was last heard, in emulated time.
  uint32_t tftp_block;
  uint64_t tftp_last_usec;
  uint8_t host_macaddr[6];
  uint8_t guest_macaddr[6];
  uint8_t host_ipv4addr[4];
  uint8_t guest_ipv4addr[4];
  struct {
    unsigned ipprotocol;
    unsigned port;
    layer4_handler_t func;
  } l4data[KV_VNET_LAYER4_MAX];
  unsigned l4data_used;
  int rx_timer_index;
  uint32_t tx_time;
  FILE *pktlog_txt;
  // The reply waiting for its timer: one per back-end, so that two cards'
  // replies never cross.
  uint8_t packet_buffer[KV_VNET_PACKET_MAX];
  unsigned packet_len;
};

#endif
