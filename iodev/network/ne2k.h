// NE2000-compatible Ethernet cards 0-3: the network controller's command
// register and four register pages, 32 KiB of packet memory with the
// address PROM behind a remote-DMA data port, transmit to the card's
// back-end and reception into the guest's receive ring. Each card is an ISA
// card at its "ioaddr" and "irq", or the PCI function 10EC:8029 when the PCI
// chipset is on and a PCI slot names "ne2k".
#ifndef KV_IODEV_NE2K_H
#define KV_IODEV_NE2K_H

#include <cstdint>
#include <cstdio>

#include "iodev/iodev.h"

class eth_pktmover_c;

#define KV_NE2K_MEMSTART (16 * 1024)
#define KV_NE2K_MEMSIZE (32 * 1024)
#define KV_NE2K_MEMEND (KV_NE2K_MEMSTART + KV_NE2K_MEMSIZE)
#define KV_NE2K_PROMSIZE 32
#define KV_NE2K_CARDS 4

// Flags are 32-bit words so that the saved-state booleans can point at them.
struct kv_ne2k_t {
  struct {
    uint32_t stop, start, tx_packet;
    uint8_t rdma_cmd;  // 0-7
    uint8_t pgsel;     // 0-3
  } CR;
  struct {
    uint32_t pkt_rx, pkt_tx, rx_err, tx_err, overwrite, cnt_oflow, rdma_done, reset;
  } ISR;
  struct {
    uint32_t rx_inte, tx_inte, rxerr_inte, txerr_inte, overw_inte, cofl_inte, rdma_inte,
        reserved;
  } IMR;
  struct {
    uint32_t wdsize, endian, longaddr, loop, auto_rx;
    uint8_t fifo_size;
  } DCR;
  struct {
    uint32_t crc_disable;
    uint8_t loop_cntl;  // 0-3
    uint32_t ext_stoptx, coll_prio;
    uint8_t reserved;
  } TCR;
  struct {
    uint32_t tx_ok, reserved, collided, aborted, no_carrier, fifo_ur, cd_hbeat, ow_coll;
  } TSR;
  struct {
    uint32_t errors_ok, runts_ok, broadcast, multicast, promisc, monitor;
    uint8_t reserved;
  } RCR;
  struct {
    uint32_t rx_ok, bad_crc, bad_falign, fifo_or, rx_missed, rx_mbit, rx_disabled, deferred;
  } RSR;

  uint16_t local_dma;
  uint8_t page_start;  // PSTART
  uint8_t page_stop;   // PSTOP
  uint8_t bound_ptr;   // BNRY
  uint8_t tx_page_start;
  uint8_t num_coll;
  uint16_t tx_bytes;
  uint8_t fifo;
  uint16_t remote_dma;
  uint16_t remote_start;
  uint16_t remote_bytes;
  uint8_t tallycnt_0, tallycnt_1, tallycnt_2;

  uint8_t physaddr[6];
  uint8_t curr_page;  // CURR
  uint8_t mchash[8];

  uint8_t rempkt_ptr, localpkt_ptr;
  uint16_t address_cnt;

  uint8_t macaddr[KV_NE2K_PROMSIZE];  // the address PROM
  uint8_t mem[KV_NE2K_MEMSIZE];

  uint32_t base_address;
  int base_irq;
  int tx_timer_index;
  uint32_t tx_timer_active;
  uint32_t pci_enabled;
  uint8_t devfunc;
  uint8_t pci_conf[256];
};

class kv_ne2k_c : public kv_ne2k_stub_c, public kv_pci_device_stub_c, public logfunctions {
 public:
  explicit kv_ne2k_c(int card);
  virtual ~kv_ne2k_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual void register_state() override;
  virtual void after_restore_state() override;
  virtual void print_info(FILE *file, int page, int reg, int nodups) override;
  virtual uint32_t pci_read_handler(uint8_t address, unsigned io_len) override;
  virtual void pci_write_handler(uint8_t address, uint32_t value, unsigned io_len) override;

  static uint32_t read_handler(void *this_ptr, uint32_t address, unsigned io_len);
  static void write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len);
  static void tx_timer_handler(void *this_ptr);
  // The receive callback given to the back-end; arg is the card's logger.
  static void rx_handler(void *arg, const void *buf, unsigned len);

  // The bucket of the multicast filter for a destination address: the top
  // six bits of its Ethernet CRC.
  static unsigned mcast_index(const uint8_t *dst);

  // Whether the card found its ports (the PCI form may find its slot taken).
  bool has_ports() const { return ports_ok; }

  int interfaceNo;
  kv_ne2k_t s;
  eth_pktmover_c *ethdev;

 private:
  uint32_t read(uint32_t address, unsigned io_len);
  void write(uint32_t address, uint32_t value, unsigned io_len);
  uint32_t read_cr();
  void write_cr(uint32_t value);
  uint32_t chipmem_read(uint32_t address, unsigned io_len);
  void chipmem_write(uint32_t address, uint32_t value, unsigned io_len);
  uint32_t asic_read(uint32_t offset, unsigned io_len);
  void asic_write(uint32_t offset, uint32_t value, unsigned io_len);
  uint32_t page0_read(uint32_t offset, unsigned io_len);
  void page0_write(uint32_t offset, uint32_t value, unsigned io_len);
  uint32_t page1_read(uint32_t offset, unsigned io_len);
  void page1_write(uint32_t offset, uint32_t value, unsigned io_len);
  uint32_t page2_read(uint32_t offset, unsigned io_len);
  void page2_write(uint32_t offset, uint32_t value, unsigned io_len);
  uint32_t page3_read(uint32_t offset, unsigned io_len);
  void page3_write(uint32_t offset, uint32_t value, unsigned io_len);
  void tx_start();
  void tx_timer();
  void rx_frame(const void *buf, unsigned len);
  void set_irq_level(bool level);
  void remote_advance(unsigned io_len);
  void remap_bar();

  char name[24];
  char irq_name[32];
  bool ports_ok;
};

extern kv_ne2k_c *theNE2kDevice[KV_NE2K_CARDS];

int libne2k_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[],
                            int cardNo);
int libne2k0_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
int libne2k1_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
int libne2k2_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
int libne2k3_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libne2k_LTX_plugin_fini();

#endif
