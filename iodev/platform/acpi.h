// The ACPI power-management function of a PIIX4 (device 1, function 3): the
// PM1 status, enable and control registers and the 24-bit PM timer in a
// 64-port window, a minimal SMBus host interface in a 16-port window, the
// SCI on its PCI interrupt pin, the APM SMI, soft power-off and suspend to
// RAM.
#ifndef KV_IODEV_ACPI_H
#define KV_IODEV_ACPI_H

#include <cstdint>

#include "iodev/iodev.h"

#define KV_PM_TIMER_FREQUENCY 3579545u
// Fixed ports the system BIOS's ACPI tables use: the GPE0 block (status,
// enable) and the PCI hot-plug registers.
#define KV_ACPI_GPE0_BLK 0xAFE0u
#define KV_ACPI_PCIHP_BASE 0xAE00u

// a * b / c without overflow of the product.
uint64_t kv_muldiv64(uint64_t a, uint32_t b, uint32_t c);

class kv_acpi_ctrl_c : public kv_acpi_ctrl_stub_c, public logfunctions {
 public:
  kv_acpi_ctrl_c();
  virtual ~kv_acpi_ctrl_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual void register_state() override;
  virtual void after_restore_state() override;

  virtual void generate_smi(uint8_t value) override;
  virtual uint32_t pci_read_handler(uint8_t address, unsigned io_len) override;
  virtual void pci_write_handler(uint8_t address, uint32_t value, unsigned io_len) override;

  // The PM timer count (24 bits wide on the port).
  uint64_t get_pmtmr();
  uint16_t get_pmsts();
  void pm_update_sci();
  void set_irq_level(bool level);

  static void timer_handler(void *this_ptr);
  static uint32_t read_handler(void *this_ptr, uint32_t address, unsigned io_len);
  static void write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len);

  struct {
    uint8_t pci_conf[256];
    uint8_t devfunc;
    uint32_t pm_base;
    uint32_t sm_base;
    uint16_t pmsts;
    uint16_t pmen;
    uint16_t pmcntrl;
    uint16_t gpe_en;
    uint64_t tmr_overflow_time;
    int timer_index;
    struct {
      uint8_t stat;
      uint8_t ctl;
      uint8_t cmd;
      uint8_t addr;
      uint8_t data0;
      uint8_t data1;
      uint8_t index;
      uint8_t data[32];
    } smbus;
  } s;

 private:
  uint32_t read(uint32_t address, unsigned io_len);
  void write(uint32_t address, uint32_t value, unsigned io_len);
  void pm_write(unsigned r, uint32_t value);
  void remap_pm();
  void remap_sm();
  bool smbus_enabled() const { return (s.pci_conf[0x04] & 1) || (s.pci_conf[0xD2] & 1); }
};

extern kv_acpi_ctrl_c *theACPIController;

int libacpi_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libacpi_LTX_plugin_fini();

#endif
