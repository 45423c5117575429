// The "tap" back-end: a tap character device "/dev/<ethdev>" whose frames
// carry two pad bytes in front.
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "iodev/network/eth_host.h"
#include "pc_system.h"

namespace {

// Moves frames between the card and a tap character device, adding two zero bytes in front on the
// way out and skipping two on the way in. The constructor checks the interface's flags through a
// temporary socket, opens the device, runs the set-up script and registers the poll timer last, so
// rx_timer does not run without an open device. Each tick reads at most one frame and passes it to
// kv_eth_host_deliver with the loop fix on. After an early return fd stays -1, and sendpkt then
// reports an error for each frame.
class kv_tap_pktmover_c : public eth_pktmover_c {
 public:
  kv_tap_pktmover_c(const char *netif, const uint8_t *macaddr, eth_rx_handler_t rxh,
                    logfunctions *netdev, const char *script);
  ~kv_tap_pktmover_c() override;
  void sendpkt(void *buf, unsigned io_len) override;

 private:
  static void rx_timer_handler(void *this_ptr) {
    static_cast<kv_tap_pktmover_c *>(this_ptr)->rx_timer();
  }
  void rx_timer();

  int fd;
  int rx_timer_index;
  uint8_t guest_macaddr[6];
};

kv_tap_pktmover_c::kv_tap_pktmover_c(const char *netif, const uint8_t *macaddr,
                                     eth_rx_handler_t rxh, logfunctions *netdev,
                                     const char *script)
    : eth_pktmover_c(netdev, rxh), fd(-1), rx_timer_index(KV_NULL_TIMER_HANDLE) {
  memcpy(guest_macaddr, macaddr, 6);
  if (!netif) netif = "";
  if (strncmp(netif, "tap", 3) != 0)
    netdev->panic("eth_tap: interface name (%s) must be tap0..tap15", netif);
  char path[64];
  // snprintf returns the length it needed, so a cut path is caught: "/dev/" takes 5 characters and
  // the ending null 1, leaving 58 of the 64 for the name.
  if (snprintf(path, sizeof(path), "/dev/%s", netif) >= (int)sizeof(path)) {
    netdev->panic("open failed on TAP %s: %s", netif, strerror(ENAMETOOLONG));
    return;
  }
  // This socket carries no frames. It only gives the interface ioctls a descriptor to work on, so
  // each way out below has to close it.
  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  if (sock < 0) {
    netdev->panic("socket creation: %s", strerror(errno));
    return;
  }
  struct ifreq ifr;
  memset(&ifr, 0, sizeof(ifr));
  snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", netif);
  if (ioctl(sock, SIOCGIFFLAGS, &ifr) < 0) {
    netdev->panic("SIOCGIFFLAGS on %s: %s", netif, strerror(errno));
    close(sock);
    return;
  }
  if (!(ifr.ifr_flags & IFF_RUNNING)) {
    netdev->panic("%s device is not running", netif);
    close(sock);
    return;
  }
  if (ifr.ifr_flags & IFF_NOARP) {
    netdev->info("turn on ARP for %s device", netif);
    // SIOCSIFFLAGS sets the flags as a whole, so the ones just read go back with this single bit
    // cleared.
    ifr.ifr_flags &= ~IFF_NOARP;
    if (ioctl(sock, SIOCSIFFLAGS, &ifr) < 0) {
      netdev->panic("SIOCSIFFLAGS: %s", strerror(errno));
      close(sock);
      return;
    }
  }
  close(sock);
  fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    netdev->panic("open failed on TAP %s: %s", netif, strerror(errno));
    return;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) netdev->panic("getflags on tap device: %s", strerror(errno));
  if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
    netdev->panic("set tap device flags: %s", strerror(errno));
  netdev->info("tap network drive: opened %s device", netif);
  // The call waits for the script to end, so set-up is over before the first poll. The script does
  // not inherit the device, which was opened with O_CLOEXEC.
  kv_eth_host_script(netdev, script, netif);
  rx_timer_index = kv_pc_system.register_timer(this, rx_timer_handler, KV_ETH_HOST_POLL_USEC, 1,
                                               1, "eth_tap");
}

kv_tap_pktmover_c::~kv_tap_pktmover_c() {
  if (fd >= 0) close(fd);
  kv_eth_release_timer(rx_timer_index, this);
}

void kv_tap_pktmover_c::sendpkt(void *buf, unsigned io_len) {
  uint8_t txbuf[2056];
  // The two pad bytes share the buffer, so the longest frame that fits is 2054 bytes. The test has
  // to come before the copy.
  if (io_len > sizeof(txbuf) - 2) {
    netdev->panic("write on tap device: %s", strerror(EMSGSIZE));
    return;
  }
  txbuf[0] = txbuf[1] = 0;
  memcpy(txbuf + 2, buf, io_len);
  // With no device open n becomes -1 without a write, and the message below uses EBADF because
  // errno would then be left over from some other call.
  ssize_t n = fd >= 0 ? write(fd, txbuf, io_len + 2) : -1;
  if (n != (ssize_t)io_len + 2)
    netdev->panic("write on tap device: %s", n < 0 ? strerror(fd >= 0 ? errno : EBADF)
                                                      : "short write");
  else
    netdev->ldebug("wrote %d bytes + ev. 2 byte pad on tap", (int)io_len);
}

void kv_tap_pktmover_c::rx_timer() {
  uint8_t buf[KV_ETH_HOST_RXBUF + 64];
  ssize_t n = read(fd, buf, KV_ETH_HOST_RXBUF);
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) netdev->error("tap read error: %s", strerror(errno));
    return;
  }
  if (n == 0) return;
  netdev->ldebug("tap read returned %d bytes", (int)n);
  // A read too short to hold the pad would make the unsigned length below wrap round to a huge
  // value.
  if (n < 2) return;
  uint8_t *frame = buf + 2;
  unsigned len = (unsigned)n - 2;
  if (len >= 12)
    netdev->ldebug("eth_tap: got packet: %d bytes, dst=%x:%x:%x:%x:%x:%x, src=%x:%x:%x:%x:%x:%x\n",
                   (int)len, frame[0], frame[1], frame[2], frame[3], frame[4], frame[5], frame[6],
                   frame[7], frame[8], frame[9], frame[10], frame[11]);
  // A 44-byte read, for example, arrives here as a 42-byte frame and is padded to 60 in place,
  // which the rest of buf has room for.
  kv_eth_host_deliver(netdev, rxh, frame, len, guest_macaddr, true);
}

class kv_tap_locator_c : public eth_locator_c {
 public:
  kv_tap_locator_c() : eth_locator_c("tap") {}

 protected:
  eth_pktmover_c *allocate(const char *netif, const uint8_t *macaddr, eth_rx_handler_t rxh,
                           logfunctions *netdev, const char *script) override {
    return new kv_tap_pktmover_c(netif, macaddr, rxh, netdev, script);
  }
};

kv_tap_locator_c tap_locator;

}  // namespace

eth_locator_c *const kv_tap_locator = &tap_locator;
