// The I/O APIC: 24 interrupt inputs routed over the APIC bus to the local
// APIC through redirection entries, programmed through an index and a data
// register in a 4 KiB memory window at 0xFEC00000.
#ifndef KV_IODEV_IOAPIC_H
#define KV_IODEV_IOAPIC_H

#include <cstddef>
#include <cstdint>

#include "iodev/iodev.h"

#define KV_IOAPIC_BASE_ADDR KV_CONST64(0xFEC00000)
#define KV_IOAPIC_VERSION_ID 0x00170011u  // version 0x11, highest entry 23
#define KV_IOAPIC_NUM_PINS 24

struct kv_io_redirect_entry_t {
  uint32_t hi;
  uint32_t lo;

  uint8_t destination() const { return (uint8_t)(hi >> 24); }
  bool is_masked() const { return (lo >> 16) & 1; }
  unsigned trigger_mode() const { return (lo >> 15) & 1; }
  bool remote_irr() const { return (lo >> 14) & 1; }
  unsigned pin_polarity() const { return (lo >> 13) & 1; }
  bool delivery_status() const { return (lo >> 12) & 1; }
  void set_delivery_status() { lo |= 1u << 12; }
  void clear_delivery_status() { lo &= ~(1u << 12); }
  unsigned destination_mode() const { return (lo >> 11) & 1; }
  unsigned delivery_mode() const { return (lo >> 8) & 7; }
  uint8_t vector() const { return (uint8_t)lo; }
  void sprintf_self(char *buf, size_t size) const;
};

class kv_ioapic_c : public kv_ioapic_stub_c, public logfunctions {
 public:
  kv_ioapic_c();
  virtual ~kv_ioapic_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual void register_state() override;

  virtual void receive_eoi(uint8_t vector) override;
  virtual void set_irq_level(uint8_t int_in, bool level) override;

  void service_ioapic();
  uint32_t read_aligned(kv_phy_address address);
  void write_aligned(kv_phy_address address, uint32_t value);

  static bool ioapic_read(kv_phy_address addr, unsigned len, void *data, void *param);
  static bool ioapic_write(kv_phy_address addr, unsigned len, void *data, void *param);

  kv_phy_address base_addr;
  uint32_t id;
  uint32_t ioregsel;
  uint32_t intin;
  uint32_t irr;
  kv_io_redirect_entry_t ioredtbl[KV_IOAPIC_NUM_PINS];
  // Deliveries refused in a row, over all inputs.
  unsigned stuck;
  bool mapped;
};

extern kv_ioapic_c *theIOAPIC;

int libioapic_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libioapic_LTX_plugin_fini();

#endif
