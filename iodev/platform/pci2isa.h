// The PIIX3 PCI-to-ISA bridge (device 1, function 0): PCI interrupt routing
// of PIRQA-PIRQD to ISA lines and to I/O APIC inputs 16-19, the edge/level
// control registers, the APM ports and the reset control port 0xCF9.
#ifndef KV_IODEV_PCI2ISA_H
#define KV_IODEV_PCI2ISA_H

#include <cstdint>

#include "iodev/iodev.h"

// ISA lines a PIRQ may be routed to: 3-7, 9-12, 14, 15.
#define KV_PIIX3_IRQ_ALLOWED 0xDEF8u

class kv_piix3_c : public kv_pci2isa_stub_c, public logfunctions {
 public:
  kv_piix3_c();
  virtual ~kv_piix3_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual void register_state() override;
  virtual void after_restore_state() override;

  virtual void pci_set_irq(uint8_t devfunc, unsigned line, bool level) override;
  virtual uint32_t pci_read_handler(uint8_t address, unsigned io_len) override;
  virtual void pci_write_handler(uint8_t address, uint32_t value, unsigned io_len) override;

  void pci_register_irq(unsigned pirq, unsigned irq);
  void pci_unregister_irq(unsigned pirq);

  static uint32_t read_handler(void *this_ptr, uint32_t address, unsigned io_len);
  static void write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len);

  struct {
    uint8_t pci_conf[256];
    uint8_t elcr1;
    uint8_t elcr2;
    uint8_t apmc;
    uint8_t apms;
    uint8_t irq_registry[16];  // bit p: PIRQ p is routed to the line
    uint32_t irq_level[16];    // bit d: device d asserts an interrupt routed to the line
    uint8_t pci_reset;
    // Bit d: device d asserts PIRQ p, routed or not. The I/O APIC input and
    // the routed line follow the OR, so one device's release never drops
    // another's interrupt and a route change moves every asserting device.
    uint32_t pirq_level[4];
  } s;

 private:
  uint32_t read(uint32_t address);
  void write(uint32_t address, uint8_t value);
  void write_elcr(bool master, uint8_t value);
  // Brings irq's level in line with the PIRQs routed to it; pirq names the
  // change in the log line.
  void update_line(unsigned irq, unsigned pirq);
};

extern kv_piix3_c *thePci2IsaBridge;

int libpci2isa_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libpci2isa_LTX_plugin_fini();

#endif
