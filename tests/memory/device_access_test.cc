// Bus-master transfers (device_write, device_read) take the routing of the
// processor's physical accesses where a page has no host pointer: the PCI
// memory types of the legacy window, memory-mapped handlers, the display
// window that a device without a handler does not reach, and no RAM. Written
// pages get their decoded code marked stale and wake an armed MONITOR.
#include <gtest/gtest.h>

#include <string>

#include "tests/memory/mem_fixture.h"

namespace {

using namespace memtest;

bool fill_read(kv_phy_address a, unsigned len, void *data, void *) {
  for (unsigned i = 0; i < len; i++) ((uint8_t *)data)[i] = (uint8_t)(0x40 + ((a + i) & 0x3F));
  return true;
}
std::string handler_writes;
bool note_write(kv_phy_address, unsigned len, void *data, void *) {
  handler_writes.append((const char *)data, len);
  return true;
}

class DeviceAccess : public MemFixture {
 protected:
  std::string pattern(uint32_t n, uint8_t seed) {
    std::string s(n, '\0');
    for (uint32_t i = 0; i < n; i++) s[i] = (char)(seed + i * 13);
    return s;
  }
  // Guest RAM bytes, read past every routing.
  std::string ram(uint64_t a, uint32_t n) {
    std::string s(n, '\0');
    for (uint32_t i = 0; i < n; i++) s[i] = (char)*kv_mem.ram_ptr(a + i);
    return s;
  }
  uint8_t *rom_at(uint64_t a) {
    return a < 0xE0000 ? kv_mem.rom + 0x200000 + (a - 0xC0000) : kv_mem.rom + 0x100000 + (a & 0xFFFFF);
  }
};

TEST_F(DeviceAccess, WritesFollowThePciMemoryTypes) {
  struct {
    const char *name;
    uint32_t addr;
    unsigned wr_type;
    bool lands;
  } cases[] = {
      {"shadow RAM writable, system BIOS window", 0xEC000, 1, true},
      {"shadow RAM writable, page-crossing", 0xEFF80, 1, true},
      {"shadow RAM writable, expansion-ROM window", 0xC8010, 1, true},
      {"write-protected shadow", 0xEC000, 0, false},
  };
  kv_mem.pci_enabled = true;
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    machine.wr_type = c.wr_type;
    machine.rd_type = 1;
    for (uint32_t i = 0; i < 0x200; i++) *kv_mem.ram_ptr(c.addr + i) = 0x11;
    const std::string rom_before((const char *)rom_at(c.addr), 0x100);
    machine.smc.clear();
    machine.stamps[c.addr >> 12] = 1u << 3;
    const std::string data = pattern(0x200, 7);
    kv_mem.device_write(c.addr, (const uint8_t *)data.data(), 0x200);
    EXPECT_EQ(c.lands ? data : std::string(0x200, '\x11'), ram(c.addr, 0x200));
    EXPECT_EQ(rom_before, std::string((const char *)rom_at(c.addr), 0x100))
        << "ROM areas are never written";
    if (c.lands) {
      ASSERT_FALSE(machine.smc.empty()) << "code in the written page is stale";
      EXPECT_EQ(0xFFFFFFFFu, machine.smc[0].second);
    }
    machine.stamps[c.addr >> 12] = 0;
    // What the device reads back is what the processor would read.
    std::string back(0x200, '\0');
    kv_mem.device_read(c.addr, (uint8_t *)&back[0], 0x200);
    EXPECT_EQ(ram(c.addr, 0x200), back);
    machine.rd_type = 0;
    kv_mem.device_read(c.addr, (uint8_t *)&back[0], 0x100);
    EXPECT_EQ(rom_before, back.substr(0, 0x100)) << "read type 0 shows the ROM";
  }
}

TEST_F(DeviceAccess, HandlersDisplayWindowAndMissingRam) {
  // A transfer over the end of conventional RAM into the display window:
  // the RAM part lands, the window without a handler is not reached.
  const std::string data = pattern(0x1000, 3);
  for (uint32_t i = 0; i < 0x1000; i++) *kv_mem.ram_ptr(0x9F800 + i) = 0x11;
  kv_mem.device_write(0x9F800, (const uint8_t *)data.data(), 0x1000);
  EXPECT_EQ(data.substr(0, 0x800), ram(0x9F800, 0x800));
  EXPECT_EQ(std::string(0x800, '\x11'), ram(0xA0000, 0x800));
  std::string buf(0x1000, '\xEE');
  kv_mem.device_read(0x9F800, (uint8_t *)&buf[0], 0x1000);
  EXPECT_EQ(data.substr(0, 0x800), buf.substr(0, 0x800));
  EXPECT_EQ(std::string(0x800, '\xEE'), buf.substr(0x800)) << "nothing answers there";

  // A memory-mapped device in high RAM serves the bus master.
  int token = 0;
  ASSERT_TRUE(kv_mem.registerMemoryHandlers(&token, fill_read, note_write, 0x1000000, 0x1000FFF));
  handler_writes.clear();
  kv_mem.device_write(0x1000000, (const uint8_t *)data.data(), 0x800);
  EXPECT_EQ(data.substr(0, 0x800), handler_writes);
  kv_mem.device_read(0x1000010, (uint8_t *)&buf[0], 4);
  EXPECT_EQ("\x50\x51\x52\x53", buf.substr(0, 4));
  EXPECT_TRUE(kv_mem.unregisterMemoryHandlers(&token, fill_read, note_write, 0x1000000, 0x1000FFF));

  // Past the end of RAM: writes are dropped, reads give 0xFF.
  kv_mem.device_write(0x3000000, (const uint8_t *)data.data(), 0x100);
  kv_mem.device_read(0x3000000, (uint8_t *)&buf[0], 0x100);
  EXPECT_EQ(std::string(0x100, '\xFF'), buf.substr(0, 0x100));
}

TEST_F(DeviceAccess, WriteIntoTheMonitoredPageWakesTheMonitor) {
  machine.monitor_page = 0x300000;
  const std::string data = pattern(64, 1);
  kv_mem.device_write(0x300020, (const uint8_t *)data.data(), 64);
  EXPECT_EQ(data, ram(0x300020, 64));
  ASSERT_FALSE(machine.monitor_checks.empty());
  EXPECT_EQ(0x300020u, machine.monitor_checks.back());
}

}  // namespace
