// The "linux" back-end: a packet socket bound to a host interface, with a
// socket filter that passes the guest's own address and group frames.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "iodev/network/eth_host.h"
#include "pc_system.h"

namespace {

// Exchanges raw Ethernet frames with one host interface through a packet socket. The locator at
// the end builds the back-end, whose constructor opens, binds and filters the socket and registers
// the poll timer only when all of that has worked. From then on each tick reads at most one frame,
// drops the guest's own and hands the rest to kv_eth_host_deliver, while sendpkt writes straight
// to the socket. An fd of -1 marks a back-end that did not start: it sends nothing and is not
// polled.
class kv_linux_pktmover_c : public eth_pktmover_c {
 public:
  kv_linux_pktmover_c(const char *netif, const uint8_t *macaddr, eth_rx_handler_t rxh,
                      logfunctions *netdev, const char *script);
  ~kv_linux_pktmover_c() override;
  void sendpkt(void *buf, unsigned io_len) override;

 private:
  static void rx_timer_handler(void *this_ptr) {
    static_cast<kv_linux_pktmover_c *>(this_ptr)->rx_timer();
  }
  void rx_timer();
  // Leaves the object alive but idle: sendpkt and the destructor both test fd, so the descriptor
  // is not used or closed again.
  void fail() {
    close(fd);
    fd = -1;
  }

  uint8_t linux_macaddr[6];
  int fd;
  int ifindex;
  int rx_timer_index;
  struct sock_filter filter[8];
};

kv_linux_pktmover_c::kv_linux_pktmover_c(const char *netif, const uint8_t *macaddr,
                                         eth_rx_handler_t rxh, logfunctions *netdev,
                                         const char *)
    : eth_pktmover_c(netdev, rxh), fd(-1), ifindex(0), rx_timer_index(KV_NULL_TIMER_HANDLE) {
  memcpy(linux_macaddr, macaddr, 6);
  if (!netif) netif = "";
  fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM)
      netdev->panic("eth_linux: must be root or have CAP_NET_RAW capability to open socket");
    else
      netdev->panic("eth_linux: could not open socket: %s", strerror(errno));
    fd = -1;
    return;
  }
  struct ifreq ifr;
  memset(&ifr, 0, sizeof(ifr));
  // The name must leave room for its ending null. A longer one is refused here because snprintf
  // would cut it, and the cut name could belong to another interface.
  if (strlen(netif) >= sizeof(ifr.ifr_name)) {
    netdev->panic("eth_linux: could not get index for interface '%s'\n", netif);
    fail();
    return;
  }
  snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", netif);
  if (ioctl(fd, SIOCGIFINDEX, &ifr) < 0) {
    netdev->panic("eth_linux: could not get index for interface '%s'\n", netif);
    fail();
    return;
  }
  ifindex = ifr.ifr_ifindex;
  struct sockaddr_ll sll;
  // The zeroed sll_protocol keeps the ETH_P_ALL that was given to socket().
  memset(&sll, 0, sizeof(sll));
  sll.sll_family = AF_PACKET;
  sll.sll_ifindex = ifindex;
  if (bind(fd, (struct sockaddr *)&sll, sizeof(sll)) < 0) {
    netdev->panic("eth_linux: could not bind to interface '%s': %s\n", netif, strerror(errno));
    fail();
    return;
  }
  struct packet_mreq mr;
  memset(&mr, 0, sizeof(mr));
  mr.mr_ifindex = ifindex;
  // Without promiscuous mode the interface may ignore unicast frames for a guest address that is
  // not its own. The kernel drops this membership when the socket closes, so the destructor has
  // nothing to undo.
  mr.mr_type = PACKET_MR_PROMISC;
  if (setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &mr, sizeof(mr)) < 0) {
    netdev->panic("eth_linux: could not enable promisc mode: %s\n", strerror(errno));
    fail();
    return;
  }
  // The poll runs from a timer and must return at once when no frame waits; a blocking recvfrom
  // would hold up the emulator.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    netdev->panic("eth_linux: could not set non-blocking i/o on socket");
    fail();
    return;
  }
  // Jump counts are relative to the next instruction. For a guest address of 52:54:00:12:34:56 the
  // word at offset 2 is compared with 0x00123456, then the half-word at offset 0 with 0x5254; if
  // both match, control reaches index 6, which accepts up to 0x5EA (1514) bytes. Either mismatch
  // leads to index 4, which loads the first byte and tests its lowest bit: set means a broadcast
  // or multicast frame and index 6, clear means index 7, which returns 0 and drops the frame.
  const struct sock_filter f[8] = {
      {0x20, 0, 0, 2},
      {0x15, 0, 2,
       (uint32_t)macaddr[2] << 24 | (uint32_t)macaddr[3] << 16 | (uint32_t)macaddr[4] << 8 |
           macaddr[5]},
      {0x28, 0, 0, 0},
      {0x15, 2, 0, (uint32_t)macaddr[0] << 8 | macaddr[1]},
      {0x30, 0, 0, 0},
      {0x45, 0, 1, 1},
      {0x06, 0, 0, 0x5EA},
      {0x06, 0, 0, 0},
  };
  memcpy(filter, f, sizeof(filter));
  struct sock_fprog fp;
  fp.len = 8;
  fp.filter = filter;
  netdev->info("eth_linux: fp.len=%d fp.filter=%lx", fp.len, (unsigned long)fp.filter);
  if (setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &fp, sizeof(fp)) < 0) {
    netdev->panic("eth_linux: could not set socket filter: %s", strerror(errno));
    fail();
    return;
  }
  rx_timer_index = kv_pc_system.register_timer(this, rx_timer_handler, KV_ETH_HOST_POLL_USEC, 1,
                                               1, "eth_linux");
  netdev->info("linux network driver initialized: using interface %s", netif);
}

kv_linux_pktmover_c::~kv_linux_pktmover_c() {
  if (fd >= 0) close(fd);
  kv_eth_release_timer(rx_timer_index, this);
}

void kv_linux_pktmover_c::sendpkt(void *buf, unsigned io_len) {
  if (fd < 0) return;
  if (write(fd, buf, io_len) != (ssize_t)io_len)
    netdev->info("eth_linux: write failed: %s", strerror(errno));
}

void kv_linux_pktmover_c::rx_timer() {
  uint8_t buf[KV_ETH_HOST_RXBUF + 64];
  struct sockaddr_ll from;
  socklen_t fromlen = sizeof(from);
  ssize_t n = recvfrom(fd, buf, KV_ETH_HOST_RXBUF, 0, (struct sockaddr *)&from, &fromlen);
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      netdev->info("eth_linux: error receiving packet: %s\n", strerror(errno));
    return;
  }
  // The socket sees the guest's own frames go out: never back to it.
  if (from.sll_halen == 6 && memcmp(from.sll_addr, linux_macaddr, 6) == 0) return;
  if (n >= 12)
    netdev->ldebug("eth_linux: got packet: %d bytes, dst=%x:%x:%x:%x:%x:%x, "
                   "src=%x:%x:%x:%x:%x:%x\n",
                   (int)n, buf[0], buf[1], buf[2], buf[3], buf[4], buf[5], buf[6], buf[7],
                   buf[8], buf[9], buf[10], buf[11]);
  // Frames the host itself sends are seen here before any padding.
  kv_eth_host_deliver(netdev, rxh, buf, (unsigned)n, linux_macaddr, false);
}

class kv_linux_locator_c : public eth_locator_c {
 public:
  kv_linux_locator_c() : eth_locator_c("linux") {}

 protected:
  eth_pktmover_c *allocate(const char *netif, const uint8_t *macaddr, eth_rx_handler_t rxh,
                           logfunctions *netdev, const char *script) override {
    return new kv_linux_pktmover_c(netif, macaddr, rxh, netdev, script);
  }
};

kv_linux_locator_c linux_locator;

}  // namespace

// A const at namespace scope is local to its file by default; the extern declaration in eth.h is
// what lets eth_locator_c::create link to it.
eth_locator_c *const kv_linux_locator = &linux_locator;
