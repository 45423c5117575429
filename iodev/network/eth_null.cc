// The "null" back-end: connects nowhere, receives nothing and logs every
// frame the guest sends, raw to "ne2k-tx.log" and readable to
// "ne2k-txdump.txt" in the working folder.
#include <cstdio>

#include "iodev/network/eth.h"
#include "iodev/network/eth_host.h"
#include "pc_system.h"

namespace {

// Records the guest's outgoing frames in two log files and never calls the receive handler. The
// constructor registers a timer whose handler does nothing, then opens both logs and heads the
// readable one with the interface name and address. Either log can be missing without stopping the
// other, since sendpkt tests the raw one and write_pktlog_txt returns on a null file.
class kv_null_pktmover_c : public eth_pktmover_c {
 public:
  kv_null_pktmover_c(const char *netif, const uint8_t *macaddr, eth_rx_handler_t rxh,
                     logfunctions *netdev, const char *script);
  ~kv_null_pktmover_c() override;
  void sendpkt(void *buf, unsigned io_len) override;

 private:
  static void rx_timer_handler(void *) {}

  int rx_timer_index;
  FILE *txlog;
  FILE *txlog_txt;
};

kv_null_pktmover_c::kv_null_pktmover_c(const char *netif, const uint8_t *macaddr,
                                       eth_rx_handler_t rxh, logfunctions *netdev,
                                       const char *)
    : eth_pktmover_c(netdev, rxh), rx_timer_index(KV_NULL_TIMER_HANDLE), txlog(nullptr),
      txlog_txt(nullptr) {
  netdev->info("null network driver");
  rx_timer_index = kv_pc_system.register_timer(this, rx_timer_handler, 1000, 1, 1, "eth_null");
  // Mode "wb" empties a log left by an earlier run.
  txlog = fopen("ne2k-tx.log", "wb");
  if (!txlog) netdev->panic("open ne2k-tx.log failed");
  txlog_txt = fopen("ne2k-txdump.txt", "wb");
  if (!txlog_txt) {
    netdev->panic("open ne2k-txdump.txt failed");
    return;
  }
  fprintf(txlog_txt, "null packetmover readable log file\n");
  fprintf(txlog_txt, "net IF = %s\n", netif ? netif : "");
  fprintf(txlog_txt, "MAC address = ");
  // The colon goes before each byte but the first, as in 52:54:00:12:34:56.
  for (int i = 0; i < 6; i++) fprintf(txlog_txt, "%s%02x", i ? ":" : "", macaddr[i]);
  fprintf(txlog_txt, "\n--\n");
  fflush(txlog_txt);
}

kv_null_pktmover_c::~kv_null_pktmover_c() {
  if (txlog) fclose(txlog);
  if (txlog_txt) fclose(txlog_txt);
  kv_eth_release_timer(rx_timer_index, this);
}

void kv_null_pktmover_c::sendpkt(void *buf, unsigned io_len) {
  netdev->ldebug("sendpkt length %u", io_len);
  if (txlog) {
    // The frame is written as one item, so success is 1. An item size of 0 makes fwrite return 0,
    // which would report an empty frame as a failure.
    if (io_len && fwrite(buf, io_len, 1, txlog) != 1)
      netdev->error("fwrite to txlog failed, io_len = %u", io_len);
    // Flushing after each frame keeps the log complete up to the last send if the process dies.
    fflush(txlog);
  }
  write_pktlog_txt(txlog_txt, (const uint8_t *)buf, io_len, false);
}

class kv_null_locator_c : public eth_locator_c {
 public:
  kv_null_locator_c() : eth_locator_c("null") {}

 protected:
  eth_pktmover_c *allocate(const char *netif, const uint8_t *macaddr, eth_rx_handler_t rxh,
                           logfunctions *netdev, const char *script) override {
    return new kv_null_pktmover_c(netif, macaddr, rxh, netdev, script);
  }
};

kv_null_locator_c null_locator;

}  // namespace

eth_locator_c *const kv_null_locator = &null_locator;
