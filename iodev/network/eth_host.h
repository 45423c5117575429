// What the host back-ends share: the receive poll's delivery of one frame
// and the set-up script call.
#ifndef KV_IODEV_ETH_HOST_H
#define KV_IODEV_ETH_HOST_H

#include <cstdint>

#include "iodev/network/eth.h"

#define KV_ETH_HOST_RXBUF 2048
#define KV_ETH_HOST_POLL_USEC 1000

// Hands a received frame of len bytes in buf (room for 60) to the card:
// frames without a whole Ethernet header are dropped, shorter ones padded
// to 60 with an info line; with fix_loop a frame whose destination equals
// its source gets the guest's last address byte in its destination.
void kv_eth_host_deliver(logfunctions *netdev, eth_rx_handler_t rxh, uint8_t *buf, unsigned len,
                         const uint8_t *guest_macaddr, bool fix_loop);

// Runs the set-up script when one is named ("none" is none) and reports any
// status but 0.
void kv_eth_host_script(logfunctions *netdev, const char *script, const char *ifname);

// Stops and frees a timer that this owner registered, unless a machine
// teardown already cleared the table.
void kv_eth_release_timer(int index, void *owner);

#endif
