// The "vde" back-end: a port of a virtual distributed Ethernet switch, a
// control stream to its control socket and a datagram socket for frames.
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "iodev/network/eth_host.h"
#include "pc_system.h"

namespace {

const uint32_t kVdeMagic = 0xFEEDFACE;
const uint32_t kVdeVersion = 3;

// The switch's port request: magic, version, type 0 and our frame socket's
// address, in host byte order.
struct vde_request_t {
  uint32_t magic;
  uint32_t version;
  uint32_t type;
  struct sockaddr_un sock;
};
// Three 4-byte fields and the 110-byte sockaddr_un make 122, which alignment rounds up to 124. The
// two bytes of padding are sent too.
static_assert(sizeof(vde_request_t) == 124, "the switch reads 124 bytes");

// Joins the switch at dev's control socket: the control connection, with
// *fdp the frame socket and *pdataout where frames go; -1 on failure.
int vde_alloc(const char *dev, int *fdp, struct sockaddr_un *pdataout) {
  const char *ctl = dev && dev[0] ? dev : "/tmp/vde.ctl";
  int fddata = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fddata < 0) return -1;
  int fdctl = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fdctl < 0) {
    perror("socket");
    close(fddata);
    return -1;
  }
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  // A switch's control path is a folder holding the socket "ctl".
  struct stat st;
  // If stat fails, folder is false and the path is used as given, which leaves connect to report
  // the error.
  const bool folder = stat(ctl, &st) == 0 && S_ISDIR(st.st_mode);
  // snprintf returns the length it wanted to write, so a result that reaches the size of sun_path
  // means the path was cut. The folder "/tmp/vde.ctl" becomes "/tmp/vde.ctl/ctl".
  if (snprintf(addr.sun_path, sizeof(addr.sun_path), folder ? "%s/ctl" : "%s", ctl) >=
      (int)sizeof(addr.sun_path)) {
    errno = ENAMETOOLONG;
    perror("connect");
    close(fdctl);
    close(fddata);
    return -1;
  }
  if (connect(fdctl, (struct sockaddr *)&addr, sizeof(addr)) < 0) {
    perror("connect");
    close(fdctl);
    close(fddata);
    return -1;
  }
  vde_request_t req;
  // Clears the padding, and leaves sun_path[0] at zero for the address made below.
  memset(&req, 0, sizeof(req));
  req.magic = kVdeMagic;
  req.version = kVdeVersion;
  req.type = 0;
  req.sock.sun_family = AF_UNIX;
  // The leading zero byte puts the name in Linux's abstract namespace, so no file is made and none
  // needs removing. The name is the process id padded to five places: 1234 gives " 1234".
  snprintf(req.sock.sun_path + 1, sizeof(req.sock.sun_path) - 1, "%5d", (int)getpid());
  // Bound before the request goes out, since the request tells the switch this address. The full
  // structure size makes the trailing zeros part of the name, just as the switch receives it.
  if (bind(fddata, (struct sockaddr *)&req.sock, sizeof(req.sock)) < 0) {
    perror("bind");
    close(fdctl);
    close(fddata);
    return -1;
  }
  if (send(fdctl, &req, sizeof(req), 0) < 0) {
    perror("send");
    close(fdctl);
    close(fddata);
    return -1;
  }
  memset(pdataout, 0, sizeof(*pdataout));
  // The answer is the address of the switch's own frame socket; sendpkt sends to it.
  if (recv(fdctl, pdataout, sizeof(struct sockaddr_un), 0) < 0) {
    perror("recv");
    close(fdctl);
    close(fddata);
    return -1;
  }
  *fdp = fddata;
  // *fdp is set on success alone; the failure paths close both sockets and leave it as it was.
  return fdctl;
}

// Holds one port of the switch over two sockets. The control connection is used to join and then
// just kept open, while frames travel as datagrams: sendpkt sends them to dataout and a periodic
// timer polls fddata for those coming in.
class kv_vde_pktmover_c : public eth_pktmover_c {
 public:
  kv_vde_pktmover_c(const char *netif, const uint8_t *macaddr, eth_rx_handler_t rxh,
                    logfunctions *netdev, const char *script);
  ~kv_vde_pktmover_c() override;
  void sendpkt(void *buf, unsigned io_len) override;

 private:
  static void rx_timer_handler(void *this_ptr) {
    static_cast<kv_vde_pktmover_c *>(this_ptr)->rx_timer();
  }
  void rx_timer();

  // The control connection, held until the destructor; no frame passes through it.
  int fd;
  int rx_timer_index;
  // The frame socket, -1 when joining failed.
  int fddata;
  // The switch's frame address, filled in by vde_alloc.
  struct sockaddr_un dataout;
  uint8_t guest_macaddr[6];
};

kv_vde_pktmover_c::kv_vde_pktmover_c(const char *netif, const uint8_t *macaddr,
                                     eth_rx_handler_t rxh, logfunctions *netdev,
                                     const char *script)
    : eth_pktmover_c(netdev, rxh), fd(-1), rx_timer_index(KV_NULL_TIMER_HANDLE), fddata(-1) {
  memcpy(guest_macaddr, macaddr, 6);
  memset(&dataout, 0, sizeof(dataout));
  // The default is settled here as well, so that the messages and the script get the path really
  // used.
  const char *ctl = netif && netif[0] ? netif : "/tmp/vde.ctl";
  fd = vde_alloc(ctl, &fddata, &dataout);
  if (fd < 0) {
    netdev->panic("open failed on %s: %s", ctl, strerror(errno));
    fd = -1;
    fddata = -1;
    // No timer is registered on this way out, so rx_timer never runs without a frame socket.
    return;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) netdev->panic("getflags on vde device: %s", strerror(errno));
  // This concerns the control connection alone; rx_timer asks for non-blocking behaviour by itself
  // with each call.
  if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
    netdev->panic("set vde device flags: %s", strerror(errno));
  netdev->info("eth_vde: opened %s device", ctl);
  kv_eth_host_script(netdev, script, ctl);
  rx_timer_index = kv_pc_system.register_timer(this, rx_timer_handler, KV_ETH_HOST_POLL_USEC, 1,
                                               1, "eth_vde");
}

kv_vde_pktmover_c::~kv_vde_pktmover_c() {
  if (fd >= 0) close(fd);
  if (fddata >= 0) close(fddata);
  kv_eth_release_timer(rx_timer_index, this);
}

void kv_vde_pktmover_c::sendpkt(void *buf, unsigned io_len) {
  // A datagram goes out whole or not at all, so a negative result is the one failure to look for.
  // Without a socket the error shown is EBADF.
  ssize_t n = fddata >= 0 ? sendto(fddata, buf, io_len, 0, (struct sockaddr *)&dataout,
                                   sizeof(dataout))
                          : -1;
  if (n < 0)
    netdev->panic("write on vde device: %s", strerror(fddata >= 0 ? errno : EBADF));
  else
    netdev->info("wrote %d bytes on vde", (int)io_len);
}

void kv_vde_pktmover_c::rx_timer() {
  uint8_t buf[KV_ETH_HOST_RXBUF + 64];
  struct sockaddr_un from;
  socklen_t fromlen = sizeof(from);
  // MSG_DONTWAIT is needed because fddata was not made non-blocking. Each call takes one datagram
  // and cuts off what exceeds KV_ETH_HOST_RXBUF.
  ssize_t n = recvfrom(fddata, buf, KV_ETH_HOST_RXBUF, MSG_DONTWAIT, (struct sockaddr *)&from,
                       &fromlen);
  if (n < 0) {
    // With no frame waiting the call fails with EAGAIN, which is normal for a poll.
    if (errno != EAGAIN && errno != EWOULDBLOCK) netdev->error("vde read error: %s", strerror(errno));
    return;
  }
  if (n == 0) return;
  netdev->info("vde read returned %d bytes", (int)n);
  // Both addresses must be present, 12 bytes, before they are printed.
  if (n >= 12)
    netdev->ldebug("eth_vde: got packet: %d bytes, dst=%x:%x:%x:%x:%x:%x, src=%x:%x:%x:%x:%x:%x\n",
                   (int)n, buf[0], buf[1], buf[2], buf[3], buf[4], buf[5], buf[6], buf[7],
                   buf[8], buf[9], buf[10], buf[11]);
  kv_eth_host_deliver(netdev, rxh, buf, (unsigned)n, guest_macaddr, false);
}

class kv_vde_locator_c : public eth_locator_c {
 public:
  kv_vde_locator_c() : eth_locator_c("vde") {}

 protected:
  eth_pktmover_c *allocate(const char *netif, const uint8_t *macaddr, eth_rx_handler_t rxh,
                           logfunctions *netdev, const char *script) override {
    return new kv_vde_pktmover_c(netif, macaddr, rxh, netdev, script);
  }
};

kv_vde_locator_c vde_locator;

}  // namespace

eth_locator_c *const kv_vde_locator = &vde_locator;
