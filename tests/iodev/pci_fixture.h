// The PCI tests' machine: the device layer with PCI support on, configuration
// cycles through the registry's ports, and a dummy PCI function with one
// memory BAR and one I/O BAR.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iodev/platform/pci.h"
#include "iodev/platform/pci2isa.h"
#include "iodev_fixture.h"

namespace pcitest {

using namespace iodevtest;

inline uint32_t cfg_addr(unsigned devfunc, unsigned reg) {
  return 0x80000000u | (devfunc << 8) | (reg & 0xFC);
}
inline uint32_t cfg_read(unsigned devfunc, unsigned reg, unsigned len) {
  kv_devices.outp(0xCF8, cfg_addr(devfunc, reg), 4);
  return kv_devices.inp((uint16_t)(0xCFC + (reg & 3)), len);
}
inline void cfg_write(unsigned devfunc, unsigned reg, uint32_t value, unsigned len) {
  kv_devices.outp(0xCF8, cfg_addr(devfunc, reg), 4);
  kv_devices.outp((uint16_t)(0xCFC + (reg & 3)), value, len);
}

struct cfg_access_t {
  unsigned reg;
  uint32_t value;
  unsigned len;
};

// A PCI function with a 256-byte memory BAR at 0x10 and a 16-port I/O BAR at
// 0x14: ports 0-3 any width, 4-7 bytes only, 8-15 not claimed.
class dummy_fn_c : public kv_pci_device_stub_c {
 public:
  static const unsigned MEM_SIZE = 0x100;
  static const unsigned IO_SIZE = 16;

  dummy_fn_c() {
    conf[0x00] = 0x34;
    conf[0x01] = 0x12;
    conf[0x02] = 0x78;
    conf[0x03] = 0x56;
    conf[0x14] = 0x01;
    for (unsigned i = 0; i < IO_SIZE; i++) iomask[i] = i < 4 ? 7 : i < 8 ? 1 : 0;
  }
  uint32_t pci_read_handler(uint8_t address, unsigned io_len) override {
    EXPECT_LE(address + io_len, 256u) << "read past the space";
    return kv_pci_conf_read(conf, address, io_len);
  }
  void pci_write_handler(uint8_t address, uint32_t value, unsigned io_len) override {
    EXPECT_LE(address + io_len, 256u) << "write past the space";
    writes.push_back({address, value, io_len});
    for (unsigned i = 0; i < io_len && address + i < 256; i++) {
      unsigned reg = address + i;
      uint8_t b = (uint8_t)(value >> (8 * i));
      if (reg == 0x10) b = (uint8_t)((b & 0xF0) | (conf[0x10] & 0x0F));  // type bits
      if (reg == 0x14) b = (uint8_t)((b & 0xFC) | (conf[0x14] & 0x03));
      conf[reg] = b;
    }
    if (address <= 0x13 && address + io_len > 0x10)
      mem_moved = DEV_pci_set_base_mem(this, mem_read, mem_write, &membase, &conf[0x10], MEM_SIZE);
    if (address <= 0x17 && address + io_len > 0x14)
      io_moved = DEV_pci_set_base_io(this, io_read, io_write, &iobase, &conf[0x14], IO_SIZE,
                                     iomask, "dummy io");
  }

  // The memory window answers 0xA0 + offset; the ports 0xC0 + offset.
  static bool mem_read(kv_phy_address addr, unsigned len, void *data, void *param) {
    dummy_fn_c *self = (dummy_fn_c *)param;
    for (unsigned i = 0; i < len; i++)
      ((uint8_t *)data)[i] = (uint8_t)(0xA0 + ((addr + i - self->membase) & 0xFF));
    return true;
  }
  static bool mem_write(kv_phy_address, unsigned, void *, void *) { return true; }
  static uint32_t io_read(void *this_ptr, uint32_t address, unsigned) {
    return 0xC0 + (address - ((dummy_fn_c *)this_ptr)->iobase);
  }
  static void io_write(void *, uint32_t, uint32_t, unsigned) {}

  uint8_t conf[256] = {};
  uint8_t iomask[IO_SIZE];
  uint32_t membase = 0;
  uint32_t iobase = 0;
  bool mem_moved = false;
  bool io_moved = false;
  std::vector<cfg_access_t> writes;
};

inline uint8_t mem_byte(kv_phy_address a) {
  uint8_t v = 0;
  kv_mem.readPhysicalPage(nullptr, a, 1, &v);
  return v;
}
inline void mem_put(kv_phy_address a, uint8_t v) { kv_mem.writePhysicalPage(nullptr, a, 1, &v); }

}  // namespace pcitest
