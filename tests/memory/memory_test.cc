// Guest physical memory: where reads, writes and host pointers go for each
// region and caller, memory-mapped handlers, the code-write notice, host
// memory running out, page splitting and the debugger paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crc.h"
#include "tests/memory/mem_fixture.h"

using namespace memtest;

namespace {

// ------------------------------------------------------------ region table

enum where_t {
  RAM,        // the guest RAM byte of the (A20-masked) address
  ROM,        // the ROM area byte the address shows
  FF,         // reads 0xFF
  UNTOUCHED,  // the read leaves the buffer as it was
  HANDLER,    // the memory-mapped handler served it
  NONE,       // write dropped / null host pointer
  BOGUS       // host pointer into the page of 0xFF bytes
};

// The last three become the two arguments of enable_smram: SM_OPEN passes (true, false),
// SM_SMM_ONLY (false, false) and SM_RESTRICTED (false, true). SM_OFF leaves the window as
// disable_smram set it.
enum smram_t { SM_OFF, SM_OPEN, SM_SMM_ONLY, SM_RESTRICTED };

// The first members describe the machine state and the access, the last five what must come of it.
// The address is the one the caller uses, before A20 masking; the test works out the masked one
// itself.
struct region_case_t {
  const char *name;
  uint64_t addr;
  bool cpu;
  int pci;  // -1 no PCI, else the host bridge's memory type
  smram_t smram;
  bool in_smm;
  bool a20;
  bool handler;  // a device claims the address's page
  // The read and host columns accept only the values their switch handles, and another value fails
  // as a bad expectation. In the write column only RAM and HANDLER are told apart; whatever else
  // stands there means that neither RAM, ROM nor the device saw the write.
  where_t read, write, host_read, host_write, host_exec;
};

// With A20 off, 0x102340 becomes 0x2340, and the reset vector 0xFFFFFFF0 becomes 0xFFEFFFF0. The
// latter still lies at or above the BIOS region start 0xFFE00000, so it reads ROM, but at area
// offset 0xFFFF0 instead of 0x1FFFF0.
const region_case_t kRegions[] = {
    {"low RAM, processor", 0x1000, true, -1, SM_OFF, false, true, false, RAM, RAM, RAM, RAM, RAM},
    {"low RAM, device", 0x1000, false, -1, SM_OFF, false, true, false, RAM, RAM, RAM, RAM, RAM},
    {"A20 off folds MiB 1 onto 0", 0x102340, true, -1, SM_OFF, false, false, false, RAM, RAM, RAM,
     RAM, RAM},
    {"A20 on keeps MiB 1", 0x102340, true, -1, SM_OFF, false, true, false, RAM, RAM, RAM, RAM, RAM},
    {"video memory, processor", 0xB8000, true, -1, SM_OFF, false, true, false, RAM, RAM, NONE,
     NONE, NONE},
    {"video memory, device", 0xB8000, false, -1, SM_OFF, false, true, false, UNTOUCHED, NONE,
     NONE, NONE, NONE},
    {"video handler, SMRAM closed", 0xA0000, true, -1, SM_OFF, false, true, true, HANDLER,
     HANDLER, NONE, NONE, NONE},
    {"SMRAM open, processor", 0xA0000, true, -1, SM_OPEN, false, true, true, RAM, RAM, NONE, NONE,
     RAM},
    {"SMRAM open, device", 0xA0000, false, -1, SM_OPEN, false, true, true, HANDLER, HANDLER, NONE,
     NONE, NONE},
    {"SMRAM for SMM, in SMM", 0xA1000, true, -1, SM_SMM_ONLY, true, true, true, RAM, RAM, NONE,
     NONE, RAM},
    {"SMRAM for SMM, outside SMM", 0xA1000, true, -1, SM_SMM_ONLY, false, true, true, HANDLER,
     HANDLER, NONE, NONE, NONE},
    {"SMRAM restricted, in SMM", 0xA1000, true, -1, SM_RESTRICTED, true, true, true, HANDLER,
     HANDLER, NONE, NONE, RAM},
    {"expansion ROM without PCI", 0xC0000, true, -1, SM_OFF, false, true, false, ROM, NONE, ROM,
     NONE, ROM},
    {"expansion ROM, PCI type 0", 0xC8000, true, 0, SM_OFF, false, true, false, ROM, NONE, ROM,
     NONE, ROM},
    {"shadow RAM, PCI type 1", 0xC8000, true, 1, SM_OFF, false, true, false, RAM, RAM, RAM, NONE,
     RAM},
    {"BIOS window, PCI type 1", 0xF0000, false, 1, SM_OFF, false, true, false, RAM, RAM, RAM,
     NONE, RAM},
    {"BIOS window, PCI type 0", 0xF0000, false, 0, SM_OFF, false, true, false, ROM, NONE, ROM,
     NONE, ROM},
    {"BIOS window without PCI", 0xE0000, false, -1, SM_OFF, false, true, false, ROM, NONE, ROM,
     NONE, ROM},
    {"device handler in high RAM", 0x1000000, true, -1, SM_OFF, false, true, true, HANDLER,
     HANDLER, NONE, NONE, NONE},
    {"beyond guest RAM", 0x3000000, true, -1, SM_OFF, false, true, false, FF, NONE, BOGUS, NONE,
     BOGUS},
    {"BIOS region start", 0xFFE00000, true, -1, SM_OFF, false, true, false, ROM, NONE, ROM, NONE,
     ROM},
    {"reset vector", 0xFFFFFFF0, true, -1, SM_OFF, false, true, false, ROM, NONE, ROM, NONE, ROM},
    {"reset vector with A20 off", 0xFFFFFFF0, true, -1, SM_OFF, false, false, false, ROM, NONE,
     ROM, NONE, ROM},
    {"above 4 GiB", 0x100000000ull, true, -1, SM_OFF, false, true, false, FF, NONE, BOGUS, NONE,
     BOGUS},
};

// A test passes its address as the param of the callbacks, so several devices can share log_read
// and log_write and still be told apart by name and fill. It must outlive its registration.
struct handler_log_t {
  std::vector<std::string> calls;
  uint64_t last_addr = 0;
  uint8_t last_value = 0;
  bool serve = true;
  uint8_t fill = 0x77;
  const char *name = "";
};

// The call is recorded before the decision, so a declined read is counted too. When serve is false
// the buffer stays unwritten, which leaves the bytes to whoever is asked next.
bool log_read(kv_phy_address a, unsigned len, void *data, void *param) {
  handler_log_t *h = (handler_log_t *)param;
  h->calls.push_back(std::string("read ") + h->name);
  h->last_addr = a;
  if (h->serve) memset(data, h->fill, len);
  return h->serve;
}

// Only the first byte of the data is kept, and a zero length gives 0 instead of reading through
// the pointer.
bool log_write(kv_phy_address a, unsigned len, void *data, void *param) {
  handler_log_t *h = (handler_log_t *)param;
  h->calls.push_back(std::string("write ") + h->name);
  h->last_addr = a;
  h->last_value = len ? *(uint8_t *)data : 0;
  return h->serve;
}

// Expects an address that is already A20-masked. The expansion window starts at offset 0x200000,
// so 0xC8000 gives 0x208000. The window at 0xE0000 shows the top of the 2 MiB BIOS area: 0xE0000
// and 0xFFFE0000 both give 0x1E0000. Other addresses, RAM included, fold by their low 21 bits, so
// the result is a valid place to plant a byte for any row.
uint8_t *rom_byte(uint64_t m) {
  if (m >= 0xC0000 && m < 0xE0000) return kv_mem.rom + 0x200000 + (m - 0xC0000);
  if (m >= 0xE0000 && m <= 0xFFFFF) return kv_mem.rom + 0x100000 + (m & 0xFFFFF);
  return kv_mem.rom + (m & 0x1FFFFF);
}

using RegionTest = MemFixture;

// RAM and ROM get different marker bytes before each access, so the value read back tells which of
// them answered. The rows share one fixture, so each row sets the state it depends on afresh and
// takes its handler away at the end.
TEST_F(RegionTest, ReadWriteAndHostPointerPerRegionCallerAndState) {
  for (const region_case_t &c : kRegions) {
    SCOPED_TRACE(c.name);
    // Clearing bit 20 is all that A20 off does to an address. The expected RAM byte, ROM byte,
    // handler address and page offset are derived from m, while the calls under test get the
    // unmasked c.addr.
    uint64_t m = c.a20 ? c.addr : c.addr & ~(1ull << 20);
    kv_pc_system.set_enable_a20(c.a20);
    kv_mem.pci_enabled = c.pci >= 0;
    machine.rd_type = machine.wr_type = c.pci >= 0 ? (unsigned)c.pci : 0;
    machine.smm = c.in_smm;
    // Drops the window a previous row may have opened; without this an SM_OFF row would run with
    // the last row's SMRAM setting.
    kv_mem.disable_smram();
    if (c.smram != SM_OFF)
      kv_mem.enable_smram(c.smram == SM_OPEN, c.smram == SM_RESTRICTED);
    handler_log_t dev;
    dev.name = "dev";
    // The handler claims the whole 4 KiB page of the masked address, because that is the address
    // the device is looked up by.
    uint64_t page = m & ~0xFFFull;
    if (c.handler) {
      ASSERT_TRUE(kv_mem.registerMemoryHandlers(&dev, log_read, log_write, page, page + 0xFFF));
    }
    // Rows at or past the end of guest RAM have no RAM byte, so ram stays null and the RAM checks
    // below are skipped for them.
    uint8_t *ram = m < kv_mem.len ? kv_mem.ram_ptr(m) : nullptr;
    if (ram) *ram = 0x11;
    *rom_byte(m) = 0x22;
    // A null processor stands for an access by a device, which is what separates the two video
    // memory rows and the two open SMRAM rows.
    kv_cpu_c *who = c.cpu ? cpu_caller() : nullptr;

    uint8_t got = read8(who, c.addr);
    switch (c.read) {
      case RAM: EXPECT_EQ(got, 0x11); break;
      case ROM: EXPECT_EQ(got, 0x22); break;
      case FF: EXPECT_EQ(got, 0xFF); break;
      case UNTOUCHED: EXPECT_EQ(got, 0xEE); break;
      // The device must be given the masked address, not the one the caller used.
      case HANDLER: EXPECT_EQ(got, 0x77); EXPECT_EQ(dev.last_addr, m); break;
      default: ADD_FAILURE() << "bad read expectation";
    }

    // Forgets the call made by the read, so that the count below covers the write alone.
    dev.calls.clear();
    write8(who, c.addr, 0x5A);
    // Checked for every row, also when the write goes to RAM or a device, because a stray store
    // into the ROM area would otherwise go unnoticed.
    EXPECT_EQ(*rom_byte(m), 0x22) << "ROM areas are never written";
    if (c.write == RAM) {
      ASSERT_NE(ram, nullptr);
      EXPECT_EQ(*ram, 0x5A);
    } else {
      // A dropped or device-served write must not reach the RAM lying under the same address, so
      // the marker 0x11 has to survive.
      if (ram) {
        EXPECT_EQ(*ram, 0x11);
      }
      if (c.write == HANDLER) {
        ASSERT_EQ(dev.calls.size(), 1u);
        EXPECT_EQ(dev.last_value, 0x5A);
      } else {
        EXPECT_TRUE(dev.calls.empty());
      }
    }

    // Kinds 0, 1 and 2 ask for a pointer to read, write and execute. Kind 3 must give the same
    // answer as a write.
    struct {
      unsigned kind;
      where_t want;
    } kinds[] = {{0, c.host_read}, {1, c.host_write}, {2, c.host_exec}, {3, c.host_write}};
    for (auto &k : kinds) {
      SCOPED_TRACE("access kind " + std::to_string(k.kind));
      uint8_t *p = kv_mem.getHostMemAddr(who, c.addr, k.kind);
      switch (k.want) {
        case RAM: EXPECT_EQ(p, ram); EXPECT_NE(p, nullptr); break;
        case ROM: EXPECT_EQ(p, rom_byte(m)); break;
        // The page of 0xFF bytes is indexed by the offset within the page, so a caller that adds
        // offsets inside one page stays within it.
        case BOGUS: EXPECT_EQ(p, kv_mem.bogus + (m & 0xFFF)); EXPECT_EQ(*p, 0xFF); break;
        case NONE: EXPECT_EQ(p, nullptr); break;
        default: ADD_FAILURE() << "bad host pointer expectation";
      }
    }
    // The device lives only for this pass of the loop, so its record has to go before the next
    // row; otherwise a later access could call back with a dangling param.
    if (c.handler) {
      EXPECT_TRUE(kv_mem.unregisterMemoryHandlers(&dev, log_read, log_write, page, page + 0xFFF));
    }
  }
}

// The other tests use memory types 0 and 1 only. Type 2 must take the default branch in all three
// entry points: the read leaves the 0xEE that read8 starts from, the write changes nothing and the
// host pointer is null.
TEST_F(RegionTest, UnknownPciMemoryTypeIsReportedAndServesNothing) {
  kv_mem.pci_enabled = true;
  machine.rd_type = machine.wr_type = 2;
  *kv_mem.ram_ptr(0xD0000) = 0x11;
  EXPECT_EQ(read8(cpu_caller(), 0xD0000), 0xEE);
  write8(cpu_caller(), 0xD0000, 0x5A);
  EXPECT_EQ(*kv_mem.ram_ptr(0xD0000), 0x11);
  EXPECT_EQ(kv_mem.getHostMemAddr(cpu_caller(), 0xD0000, 0), nullptr);
  EXPECT_TRUE(log->has("readPhysicalPage: default case"));
  EXPECT_TRUE(log->has("writePhysicalPage: default case"));
  EXPECT_TRUE(log->has("getHostMemAddr(): default case"));
}

// Read and write types are set separately: the same address is written with type 0 (dropped), then
// with type 1 (kept in RAM), and is read back once the read type is 1 as well.
TEST_F(RegionTest, WritesToRomAndShadowRamAreLoggedAndBeyondRamIgnored) {
  kv_mem.pci_enabled = true;
  machine.wr_type = 0;
  write8(nullptr, 0xE0010, 0x42);
  EXPECT_TRUE(log->has("Write to ROM ignored: address 0x00000000000e0010, data 42"));
  machine.wr_type = 1;
  write8(nullptr, 0xE0010, 0x43);
  EXPECT_TRUE(log->has("Writing to ShadowRAM: address 0x00000000000e0010, data 43"));
  machine.rd_type = 1;
  EXPECT_EQ(read8(nullptr, 0xE0010), 0x43);
  // This is 32 MiB, the first address past the end of guest RAM.
  write8(nullptr, 0x2000000, 0x44);
  EXPECT_TRUE(log->has("Write outside the limits of physical memory (0x0000000002000000) (ignore)"));
}

// The low byte comes first, so from 0x200008 on memory holds 88 77 66 55 and so on. Three bytes
// from 0x200009 are therefore 77 66 55.
TEST_F(RegionTest, WideAccessesAreLittleEndianAndPageCrossingsSplit) {
  uint64_t v = 0x1122334455667788ull, back = 0;
  kv_mem.writePhysicalPage(cpu_caller(), 0x200008, 8, &v);
  EXPECT_EQ(kv_mem.ram_ptr(0x200008)[0], 0x88);
  uint8_t three[3] = {};
  kv_mem.readPhysicalPage(cpu_caller(), 0x200009, 3, three);
  EXPECT_EQ(three[0], 0x77);
  EXPECT_EQ(three[2], 0x55);

  // Across a page and a MiB boundary: reported, then served page by page.
  kv_mem.writePhysicalPage(cpu_caller(), 0x2FFFFC, 8, &v);
  // Four of the eight bytes lie below 0x300000 and four above it, in another page and another MiB
  // block.
  EXPECT_TRUE(log->has("writePhysicalPage: cross page access at address 0x00000000002ffffc, len=8"));
  kv_mem.readPhysicalPage(cpu_caller(), 0x2FFFFC, 8, &back);
  EXPECT_TRUE(log->has("readPhysicalPage: cross page access"));
  EXPECT_EQ(back, v);
  // Byte 7 of the value, its top byte 0x11, lands at 0x300003. This shows that the second half
  // continues at the right place in the next block.
  EXPECT_EQ(kv_mem.ram_ptr(0x300000)[3], 0x11);

  // The last RAM page's crossing into the space beyond RAM.
  back = 0;
  // Four bytes come from the end of RAM and four from beyond it. The latter fill the upper half of
  // the little-endian value, and reads beyond RAM give 0xFF.
  kv_mem.readPhysicalPage(cpu_caller(), 0x1FFFFFC, 8, &back);
  EXPECT_EQ(back >> 32, 0xFFFFFFFFull);
}

// -------------------------------------------------------------- handlers

using HandlerTest = MemFixture;

// Both ranges lie in the same page and overlap from 0x1400800 on, so the order of asking is
// visible at 0x1400900 and the range check at 0x1400100.
TEST_F(HandlerTest, LaterRegistrationIsAskedFirstAndFalsePassesOn) {
  handler_log_t first, second;
  first.name = "first";
  second.name = "second";
  first.fill = 0x01;
  second.fill = 0x02;
  ASSERT_TRUE(kv_mem.registerMemoryHandlers(&first, log_read, log_write, 0x1400000, 0x1400FFF));
  ASSERT_TRUE(kv_mem.registerMemoryHandlers(&second, log_read, log_write, 0x1400800, 0x1400FFF));
  EXPECT_TRUE(log->has("Register memory access handlers: 0x0000000001400000 - 0x0000000001400fff"));

  EXPECT_EQ(read8(nullptr, 0x1400900), 0x02);
  EXPECT_TRUE(first.calls.empty());

  second.serve = false;
  EXPECT_EQ(read8(nullptr, 0x1400900), 0x01);
  // One call from the read that it served and one from the read that it declined.
  ASSERT_EQ(second.calls.size(), 2u);
  ASSERT_EQ(first.calls.size(), 1u);

  // Below the second range only the first is asked; with both declining, RAM.
  second.calls.clear();
  first.calls.clear();
  first.serve = false;
  *kv_mem.ram_ptr(0x1400100) = 0x33;
  EXPECT_EQ(read8(nullptr, 0x1400100), 0x33);
  EXPECT_TRUE(second.calls.empty());
  EXPECT_EQ(first.calls.size(), 1u);
}

// Refused are a range whose start is above its end, a missing read callback and a range at the
// very top of the 52-bit address space.
TEST_F(HandlerTest, RegistrationRefusesBadRangesAndFlushesTheTlb) {
  handler_log_t dev;
  EXPECT_FALSE(kv_mem.registerMemoryHandlers(&dev, log_read, log_write, 0x3000, 0x2000));
  EXPECT_FALSE(kv_mem.registerMemoryHandlers(&dev, nullptr, log_write, 0x2000, 0x3000));
  EXPECT_FALSE(kv_mem.registerMemoryHandlers(&dev, log_read, log_write, 0xFFFFFFFFFF000ull,
                                             0xFFFFFFFFFFFFFull));
  // Taken after the refused attempts, so the check below measures the successful registration
  // alone. Translations cached earlier could hold host pointers that bypass the new handler.
  int before = machine.tlb_flushes;
  EXPECT_TRUE(kv_mem.registerMemoryHandlers(&dev, log_read, log_write, 0x400000, 0x400FFF));
  EXPECT_EQ(machine.tlb_flushes, before + 1);
}

// A record is identified by object, callbacks and range together. Matching on the callbacks alone
// would let one device remove the other's handler here.
TEST_F(HandlerTest, UnregisterRemovesOnlyTheRecordMatchingAllValues) {
  // Two devices share the callbacks; each owns its range.
  handler_log_t a, b;
  a.name = "a";
  b.name = "b";
  a.fill = 0xAA;
  b.fill = 0xBB;
  ASSERT_TRUE(kv_mem.registerMemoryHandlers(&a, log_read, log_write, 0x1800000, 0x18FFFFF));
  ASSERT_TRUE(kv_mem.registerMemoryHandlers(&b, log_read, log_write, 0x1800000, 0x1800FFF));

  // Same callbacks, another object or range: nothing removed.
  EXPECT_FALSE(kv_mem.unregisterMemoryHandlers(&b, log_read, log_write, 0x1800000, 0x18FFFFF));
  EXPECT_FALSE(kv_mem.unregisterMemoryHandlers(&a, log_read, log_write, 0x1800000, 0x1800FFF));
  // The second device registered later and is asked first, so its answer proves that the two
  // failed removals left it in place.
  EXPECT_EQ(read8(nullptr, 0x1800010), 0xBB);

  EXPECT_TRUE(kv_mem.unregisterMemoryHandlers(&a, log_read, log_write, 0x1800000, 0x18FFFFF));
  EXPECT_TRUE(log->has("Memory access handlers unregistered: 0x0000000001800000 - 0x00000000018fffff"));
  EXPECT_EQ(read8(nullptr, 0x1800010), 0xBB) << "b's handler survives";
  *kv_mem.ram_ptr(0x1801000) = 0x44;
  EXPECT_EQ(read8(nullptr, 0x1801000), 0x44) << "a's range is RAM again";

  EXPECT_TRUE(kv_mem.unregisterMemoryHandlers(&b, log_read, log_write, 0x1800000, 0x1800FFF));
  *kv_mem.ram_ptr(0x1800010) = 0x45;
  EXPECT_EQ(read8(nullptr, 0x1800010), 0x45);
  // With no handler left on the page, direct write pointers are given out for it again.
  EXPECT_NE(kv_mem.getHostMemAddr(nullptr, 0x1800010, 1), nullptr);
}

// The range touches four MiBs, 15 to 18, with one page in the first and one in the last. Each
// probe lies in a different one, so a list entry missing for any of them would show up as RAM.
TEST_F(HandlerTest, MultiMiBRangeIsListedInEveryMiB) {
  handler_log_t dev;
  ASSERT_TRUE(kv_mem.registerMemoryHandlers(&dev, log_read, log_write, 0xFFF000, 0x1200FFF));
  for (uint64_t a : {0xFFF000ull, 0x1000000ull, 0x1100000ull, 0x1200FFFull}) {
    dev.calls.clear();
    EXPECT_EQ(read8(nullptr, a), 0x77) << std::hex << a;
  }
  *kv_mem.ram_ptr(0x1201000) = 0x66;
  EXPECT_EQ(read8(nullptr, 0x1201000), 0x66);
  EXPECT_TRUE(kv_mem.unregisterMemoryHandlers(&dev, log_read, log_write, 0xFFF000, 0x1200FFF));
  // The handler took the earlier accesses to this page, so the RAM below it is still zero.
  EXPECT_EQ(read8(nullptr, 0x1100000), 0);
}

// ------------------------------------------------ code-write notice, MONITOR

using CodeWriteTest = MemFixture;

// A stamp has one bit for each 128-byte block of a 4 KiB page. Offset 0x100 is block 2, and 0x7C00
// has offset 0xC00, which is block 24. The dword at offset 0x7E covers 0x7E to 0x81 and so tests
// blocks 0 and 1. Length 3 and the 0xC0000 window test all 32 bits, which is why their stamps sit
// in blocks the write does not touch.
TEST_F(CodeWriteTest, WritesIntoCachedBlocksNotifyTheTraceCache) {
  struct {
    const char *name;
    uint64_t addr;
    unsigned len;
    int pci;
    uint32_t stamp;       // stamp of the page before the write
    uint32_t want_mask;   // 0: no notice
  } cases[] = {
      {"byte in a cached block", 0x205100, 1, -1, 1u << 2, 1u << 2},
      {"byte in another block", 0x205000, 1, -1, 1u << 2, 0},
      {"dword over two blocks", 0x20507E, 4, -1, 1u << 1, (1u << 0) | (1u << 1)},
      {"odd length tests the whole page", 0x205000, 3, -1, 1u << 30, 0xFFFFFFFFu},
      {"legacy window tests the whole page", 0xC0000, 1, 1, 1u << 9, 0xFFFFFFFFu},
      {"low RAM byte", 0x7C00, 1, -1, 1u << 24, 1u << 24},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    kv_mem.pci_enabled = c.pci >= 0;
    // Sends the write at 0xC0000 to shadow RAM in the one row that has PCI on; with type 0 it
    // would be dropped as a ROM write.
    machine.wr_type = 1;
    machine.smc.clear();
    // A reference, so the check after the write sees the bits that were cleared. The index is the
    // page number: 0x205100 uses entry 0x205.
    uint32_t &stamp = machine.stamps[(c.addr >> 12) & 0xFFFFF];
    stamp = c.stamp;
    uint8_t data[8] = {1, 2, 3, 4};
    kv_mem.writePhysicalPage(cpu_caller(), c.addr, c.len, data);
    if (c.want_mask) {
      ASSERT_EQ(machine.smc.size(), 1u);
      EXPECT_EQ(machine.smc[0].first, c.addr);
      EXPECT_EQ(machine.smc[0].second, c.want_mask);
      // Only the tested blocks are cleared; stamps of other blocks in the page must survive.
      EXPECT_EQ(stamp, c.stamp & ~c.want_mask);
    } else {
      EXPECT_TRUE(machine.smc.empty());
      EXPECT_EQ(stamp, c.stamp);
    }
    // Several rows use page 0x205, so nothing may be left over for the next one.
    stamp = 0;
  }
}

// A direct write pointer would let stores pass without the monitor check, so it is refused for the
// watched page. Read pointers, and write pointers to the next page, are still given.
TEST_F(CodeWriteTest, MonitorIsCheckedOnWritesAndBlocksWritePointers) {
  machine.monitor_page = 0x300000;
  write8(cpu_caller(), 0x300040, 1);
  ASSERT_FALSE(machine.monitor_checks.empty());
  EXPECT_EQ(machine.monitor_checks.back(), 0x300040u);
  EXPECT_EQ(kv_mem.getHostMemAddr(cpu_caller(), 0x300040, 1), nullptr);
  EXPECT_NE(kv_mem.getHostMemAddr(cpu_caller(), 0x300040, 0), nullptr);
  EXPECT_NE(kv_mem.getHostMemAddr(cpu_caller(), 0x301040, 1), nullptr);
}

// ------------------------------------------------------ host memory limits

class SmallHostTest : public MemFixture {
 protected:
  // Guest RAM is twice the host memory, so only 16 of the 32 guest MiBs can have a block at the
  // same time.
  void SetUp() override { init(32 * MiB, 16 * MiB); }
};

TEST_F(SmallHostTest, RunningOutNeverReachesAMissingBlock) {
  // 16 distinct MiBs in a scrambled order take the 16 host blocks.
  std::vector<uint64_t> order;
  // 7 and 32 share no factor, so the 16 values are distinct: 3, 10, 17, 24, 31, 6 and so on.
  for (uint64_t i = 0; i < 16; i++) order.push_back((i * 7 + 3) % 32);
  for (uint64_t mib : order) write8(nullptr, mib * MiB + 0x123, (uint8_t)(0x80 + mib));
  EXPECT_EQ(kv_mem.used_blocks, 16u);
  EXPECT_FALSE(log->has("FATAL ERROR"));

  // Looks for the lowest MiB not touched above. The order does not contain 0, so spare stays 0 and
  // the address is 0x40.
  uint64_t spare = 0;
  while (std::find(order.begin(), order.end(), spare) != order.end()) spare++;
  uint64_t a = spare * MiB + 0x40;
  write8(nullptr, a, 0x99);
  EXPECT_TRUE(log->has("FATAL ERROR: all available memory is already allocated !"));
  EXPECT_EQ(read8(nullptr, a), 0xFF);
  uint64_t wide = 0;
  kv_mem.readPhysicalPage(cpu_caller(), a, 8, &wide);
  EXPECT_EQ(wide, ~0ull);
  // Has no block to write to; the point is that the call returns without storing through a missing
  // one.
  kv_mem.writePhysicalPage(cpu_caller(), a, 8, &wide);
  EXPECT_EQ(kv_mem.getHostMemAddr(nullptr, a, 0), nullptr);
  EXPECT_EQ(kv_mem.getHostMemAddr(nullptr, a, 1), nullptr);
  uint8_t buf[16];
  // The debugger calls succeed because the range lies within guest RAM, although no block can take
  // the bytes: the fetch gives 0xFF. The checksum below fails instead.
  EXPECT_TRUE(kv_mem.dbg_set_mem(a, sizeof buf, buf));
  EXPECT_TRUE(kv_mem.dbg_fetch_mem(nullptr, a, sizeof buf, buf));
  EXPECT_EQ(buf[0], 0xFF);
  uint32_t crc;
  EXPECT_FALSE(kv_mem.dbg_crc32(a, a + 15, &crc));

  // The blocks handed out before still hold their own bytes.
  for (uint64_t mib : order) EXPECT_EQ(read8(nullptr, mib * MiB + 0x123), 0x80 + mib) << mib;
  // The failed attempts must not move the count past the blocks that exist.
  EXPECT_EQ(kv_mem.used_blocks, 16u);
}

// A read is enough to take a block. Blocks are handed out from the start of the host memory by
// first touch, not by guest address, so MiB 9 gets the first and MiB 2 the second.
TEST_F(SmallHostTest, ReadOnlyTouchesTakeBlocksInTouchOrder) {
  read8(nullptr, 9 * MiB);
  read8(nullptr, 2 * MiB + 5);
  EXPECT_EQ(kv_mem.blocks[9], kv_mem.vector);
  EXPECT_EQ(kv_mem.blocks[2], kv_mem.vector + MiB);
  EXPECT_EQ(kv_mem.used_blocks, 2u);
}

// ---------------------------------------------------------------- debugger

using DebuggerTest = MemFixture;

// The first write ends exactly at the last RAM byte. The second starts one byte later and would
// run one byte past it, so it is refused as a whole: its first address still holds 1 from the
// first write, not 0x55.
TEST_F(DebuggerTest, SetMemStopsAtTheEndOfRam) {
  uint8_t buf[16];
  for (int i = 0; i < 16; i++) buf[i] = (uint8_t)i;
  EXPECT_TRUE(kv_mem.dbg_set_mem(32 * MiB - 16, 16, buf));
  EXPECT_EQ(read8(nullptr, 32 * MiB - 1), 15);
  buf[0] = 0x55;
  EXPECT_FALSE(kv_mem.dbg_set_mem(32 * MiB - 15, 16, buf));
  EXPECT_EQ(read8(nullptr, 32 * MiB - 15), 1) << "nothing written";
}

TEST_F(DebuggerTest, FetchIgnoresA20AndHandlersAndReportsBeyondRam) {
  handler_log_t dev;
  ASSERT_TRUE(kv_mem.registerMemoryHandlers(&dev, log_read, log_write, 0x600000, 0x600FFF));
  *kv_mem.ram_ptr(0x600000) = 0x12;
  *kv_mem.ram_ptr(0x100000) = 0x34;
  // With A20 off a normal access to 0x100000 would go to address 0; the debugger must still see
  // the byte planted at 1 MiB.
  kv_pc_system.set_enable_a20(0);
  uint8_t b[2];
  EXPECT_TRUE(kv_mem.dbg_fetch_mem(nullptr, 0x600000, 1, b));
  EXPECT_EQ(b[0], 0x12);
  EXPECT_TRUE(kv_mem.dbg_fetch_mem(nullptr, 0x100000, 1, b));
  EXPECT_EQ(b[0], 0x34);
  EXPECT_TRUE(dev.calls.empty());
  // The first byte is the last of RAM, the second lies beyond it. The call reports failure but
  // still fills the second with 0xFF.
  EXPECT_FALSE(kv_mem.dbg_fetch_mem(nullptr, 32 * MiB - 1, 2, b));
  EXPECT_EQ(b[1], 0xFF);
  // Video memory goes to the display adapter; without one its stub answers.
  EXPECT_TRUE(kv_mem.dbg_fetch_mem(nullptr, 0xB8000, 1, b));
  EXPECT_EQ(b[0], 0);
  EXPECT_TRUE(plugin_log->has("vga called in mem_read stub. you must not have loaded the vga plugin"));
}

// The end address is inclusive, so 0x1000 to 0x1007 covers 8 bytes. A reversed range fails and
// sets the result to 0, and an end of 32 MiB fails because that byte is already past RAM.
TEST_F(DebuggerTest, Crc32CoversRamRanges) {
  for (int i = 0; i < 8; i++) *kv_mem.ram_ptr(0x1000 + i) = (uint8_t)('a' + i);
  uint32_t crc = 1;
  EXPECT_TRUE(kv_mem.dbg_crc32(0x1000, 0x1007, &crc));
  EXPECT_EQ(crc, crc32(kv_mem.ram_ptr(0x1000), 8));
  EXPECT_FALSE(kv_mem.dbg_crc32(0x1007, 0x1000, &crc));
  EXPECT_EQ(crc, 0u);
  EXPECT_FALSE(kv_mem.dbg_crc32(0x1000, 32 * MiB, &crc));
}

}  // namespace
