// The IDE function of a PIIX3 south bridge (device 1, function 1): its PCI
// configuration space, the 16 bus-master DMA ports behind BAR4 and, for each
// of the first two ATA channels, a DMA engine that walks the guest's physical
// region descriptor tables and moves the data through the ATA drives.
#ifndef KV_IODEV_PCI_IDE_H
#define KV_IODEV_PCI_IDE_H

#include <cstdint>

#include "iodev/iodev.h"

#define KV_PCI_IDE_BUFFER_SIZE 0x20000

struct kv_bmdma_t {
  uint32_t cmd_ssbm;
  uint32_t cmd_rwcon;
  uint8_t status;
  uint32_t dtpr;
  uint32_t prd_current;
  int timer_index;
  uint8_t *buffer;
  uint8_t *buffer_top;
  uint8_t *buffer_idx;
};

class kv_pci_ide_c : public kv_pci_ide_stub_c, public logfunctions {
 public:
  kv_pci_ide_c();
  virtual ~kv_pci_ide_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual void register_state() override;
  virtual void after_restore_state() override;

  virtual bool bmdma_present() override { return s.bmdma_addr != 0; }
  virtual void bmdma_set_irq(uint8_t channel) override;
  virtual uint32_t pci_read_handler(uint8_t address, unsigned io_len) override;
  virtual void pci_write_handler(uint8_t address, uint32_t value, unsigned io_len) override;

  static void timer_handler(void *this_ptr);
  static uint32_t read_handler(void *this_ptr, uint32_t address, unsigned io_len);
  static void write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len);

  struct {
    uint8_t pci_conf[256];
    uint8_t devfunc;
    uint32_t bmdma_addr;
    kv_bmdma_t bmdma[2];
  } s;

 private:
  void timer(unsigned channel);
  uint32_t read(uint32_t address, unsigned io_len);
  void write(uint32_t address, uint32_t value, unsigned io_len);
  void remap();
  void fail(unsigned channel);
};

extern kv_pci_ide_c *thePciIdeController;

int libpci_ide_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libpci_ide_LTX_plugin_fini();

#endif
