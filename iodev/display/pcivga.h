// The PCI display function: puts the VGA adapter with its display extension
// on the PCI bus, with a memory BAR that places the extension's 16 MiB
// linear frame buffer and an expansion ROM holding the display BIOS image,
// which the system BIOS finds and runs. It draws nothing; a moved BAR moves
// the adapter's window.
#ifndef KV_IODEV_PCIVGA_H
#define KV_IODEV_PCIVGA_H

#include <cstdint>

#include "iodev/iodev.h"
#include "iodev/platform/pci.h"

class kv_pcivga_c : public kv_devmodel_c, public kv_pci_device_stub_c, public logfunctions {
 public:
  kv_pcivga_c();
  virtual ~kv_pcivga_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual void register_state() override;
  virtual void after_restore_state() override;

  virtual uint32_t pci_read_handler(uint8_t address, unsigned io_len) override;
  virtual void pci_write_handler(uint8_t address, uint32_t value, unsigned io_len) override;

  struct {
    uint32_t base_address;  // the frame buffer's base; 0: not mapped
    uint8_t pci_conf[256];
  } s;
  kv_pci_rom_c rom;  // the display BIOS behind register 0x30

 private:
  void map_bar();
};

extern kv_pcivga_c *thePciVgaAdapter;

int libpcivga_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libpcivga_LTX_plugin_fini();

#endif
