// The "tuntap" back-end: a tap interface asked of the tun/tap clone device,
// "ethdev" being the clone device's path, optionally ":" and the name.
#include <errno.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "iodev/network/eth_host.h"
#include "pc_system.h"

namespace {

// Opens the clone device of dev ("path" or "path:name") and asks it for a
// tap interface without packet information; dev becomes the name the host
// gave it. The descriptor, or a negative number.
int tun_alloc(char *dev, size_t devsize) {
  char path[32];
  const char *colon = strchr(dev, ':');
  // For "/dev/net/tun:tap0" the colon stands at 12, so path gets the 12 characters before it; a
  // dev without a colon is the path as a whole.
  size_t plen = colon ? (size_t)(colon - dev) : strlen(dev);
  if (plen >= sizeof(path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  memcpy(path, dev, plen);
  path[plen] = 0;
  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  struct ifreq ifr;
  memset(&ifr, 0, sizeof(ifr));
  ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
  // Without a colon the name stays empty and the kernel picks one. ifr_name holds 16 bytes, so a
  // longer name is cut to 15 characters.
  if (colon) snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", colon + 1);
  if (ioctl(fd, TUNSETIFF, (void *)&ifr) < 0) {
    // close may overwrite errno, and the constructor prints errno after the return.
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  // This overwrites the string colon points into, so it has to follow the use of colon + 1 above.
  snprintf(dev, devsize, "%s", ifr.ifr_name);
  ioctl(fd, TUNSETNOCSUM, 1);
  return fd;
}

// Carries frames between the card and a host tap interface: sendpkt writes each guest frame
// straight to the descriptor, and a periodic timer polls the same descriptor for frames going the
// other way.
class kv_tuntap_pktmover_c : public eth_pktmover_c {
 public:
  kv_tuntap_pktmover_c(const char *netif, const uint8_t *macaddr, eth_rx_handler_t rxh,
                       logfunctions *netdev, const char *script);
  ~kv_tuntap_pktmover_c() override;
  void sendpkt(void *buf, unsigned io_len) override;

 private:
  static void rx_timer_handler(void *this_ptr) {
    static_cast<kv_tuntap_pktmover_c *>(this_ptr)->rx_timer();
  }
  void rx_timer();

  // Stays -1 when the interface could not be opened; sendpkt and the destructor test for that.
  int fd;
  int rx_timer_index;
  uint8_t guest_macaddr[6];
};

kv_tuntap_pktmover_c::kv_tuntap_pktmover_c(const char *netif, const uint8_t *macaddr,
                                           eth_rx_handler_t rxh, logfunctions *netdev,
                                           const char *script)
    : eth_pktmover_c(netdev, rxh), fd(-1), rx_timer_index(KV_NULL_TIMER_HANDLE) {
  memcpy(guest_macaddr, macaddr, 6);
  if (!netif) netif = "";
  char intname[32];
  // At most 31 characters, so that netif and its zero fit intname uncut.
  if (strlen(netif) > 31) {
    netdev->panic("open failed on %s: %s", netif, strerror(ENAMETOOLONG));
    return;
  }
  // tun_alloc writes its result over its argument, hence the copy. "/dev/net/tun:tap0" goes in and
  // "tap0" comes out, which the log line and the script then use.
  snprintf(intname, sizeof(intname), "%s", netif);
  fd = tun_alloc(intname, sizeof(intname));
  if (fd < 0) {
    netdev->panic("open failed on %s: %s", netif, strerror(errno));
    // Leaving here means no timer is registered, so rx_timer never reads from a descriptor of -1.
    return;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) netdev->panic("getflags on tun device: %s", strerror(errno));
  // rx_timer polls from a timer callback; on a blocking descriptor its read would hold up the
  // emulator until a frame came.
  if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
    netdev->panic("set tun device flags: %s", strerror(errno));
  netdev->info("tuntap network driver: opened %s device", intname);
  kv_eth_host_script(netdev, script, intname);
  rx_timer_index = kv_pc_system.register_timer(this, rx_timer_handler, KV_ETH_HOST_POLL_USEC, 1,
                                               1, "eth_tuntap");
}

kv_tuntap_pktmover_c::~kv_tuntap_pktmover_c() {
  if (fd >= 0) close(fd);
  kv_eth_release_timer(rx_timer_index, this);
}

void kv_tuntap_pktmover_c::sendpkt(void *buf, unsigned io_len) {
  // One write hands over one whole frame, so a smaller count is a failure, not a reason to send
  // the rest. A closed descriptor is reported as EBADF.
  ssize_t n = fd >= 0 ? write(fd, buf, io_len) : -1;
  if (n != (ssize_t)io_len)
    netdev->panic("write on tuntap device: %s",
                  n < 0 ? strerror(fd >= 0 ? errno : EBADF) : "short write");
  else
    netdev->ldebug("wrote %d bytes on tuntap", (int)io_len);
}

void kv_tuntap_pktmover_c::rx_timer() {
  uint8_t buf[KV_ETH_HOST_RXBUF + 64];
  // One read takes one frame, so a timer tick delivers at most one.
  ssize_t n = read(fd, buf, KV_ETH_HOST_RXBUF);
  if (n < 0) {
    // EAGAIN just means that no frame is waiting, the usual case when polling.
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      netdev->error("tuntap read error: %s", strerror(errno));
    return;
  }
  if (n == 0) return;
  netdev->ldebug("tuntap read returned %d bytes", (int)n);
  // The two addresses take the first 12 bytes; a shorter frame has none to print.
  if (n >= 12)
    netdev->ldebug("eth_tuntap: got packet: %d bytes, dst=%02x:%02x:%02x:%02x:%02x:%02x, "
                   "src=%02x:%02x:%02x:%02x:%02x:%02x",
                   (int)n, buf[0], buf[1], buf[2], buf[3], buf[4], buf[5], buf[6], buf[7], buf[8],
                   buf[9], buf[10], buf[11]);
  kv_eth_host_deliver(netdev, rxh, buf, (unsigned)n, guest_macaddr, true);
}

class kv_tuntap_locator_c : public eth_locator_c {
 public:
  kv_tuntap_locator_c() : eth_locator_c("tuntap") {}

 protected:
  eth_pktmover_c *allocate(const char *netif, const uint8_t *macaddr, eth_rx_handler_t rxh,
                           logfunctions *netdev, const char *script) override {
    return new kv_tuntap_pktmover_c(netif, macaddr, rxh, netdev, script);
  }
};

kv_tuntap_locator_c tuntap_locator;

}  // namespace

eth_locator_c *const kv_tuntap_locator = &tuntap_locator;
