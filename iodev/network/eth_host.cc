// The host back-ends' shared receive delivery and script call.
#include "iodev/network/eth_host.h"

#include <cstring>

#include "pc_system.h"

// Makes a received frame fit for the card, testing for a header first, then for equal addresses,
// then padding, and holds the script call and timer release that back-ends use as they start and
// end.
void kv_eth_host_deliver(logfunctions *netdev, eth_rx_handler_t rxh, uint8_t *buf, unsigned len,
                         const uint8_t *guest_macaddr, bool fix_loop) {
  if (len < 14) {
    netdev->info("frame of %u bytes without an Ethernet header dropped", len);
    return;
  }
  // Bytes 0 to 5 are the destination and 6 to 11 the source, both present after the length test
  // above.
  if (fix_loop && memcmp(buf, buf + 6, 6) == 0) buf[5] = guest_macaddr[5];
  if (len < 60) {
    netdev->info("packet too short (%d), padding to 60", (int)len);
    memset(buf + len, 0, 60 - len);
    len = 60;
  }
  rxh(netdev, buf, len);
}

void kv_eth_host_script(logfunctions *netdev, const char *script, const char *ifname) {
  if (!script || !script[0] || strcmp(script, "none") == 0) return;
  // A script that cannot start exits with 255: every status but 0 counts.
  int status = execute_script(netdev, script, ifname);
  if (status != 0)
    netdev->error("execute script '%s' on %s failed (status %d)", script, ifname, status);
}

void kv_eth_release_timer(int index, void *owner) {
  // The range test guards the table lookup, and a slot held by another owner is left alone.
  if (index < 0 || index >= KV_MAX_TIMERS || kv_pc_system.timer[index].this_ptr != owner) return;
  kv_pc_system.deactivate_timer(index);
  kv_pc_system.unregisterTimer(index);
}
