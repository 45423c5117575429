// The 440FX host bridge on a machine built in the test process:
// configuration cycles through the registry's ports, the PAM registers
// against guest memory, SMRAM control against the memory's flags, the BAR
// helpers with a dummy function, and the slot configuration.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "iodev/pci_fixture.h"
#include "support/kv_test_support.h"

namespace {

using namespace pcitest;

// Drives the host bridge through the machine's I/O ports. Slot names have to be set before
// start(), which builds the machine from the configuration; tests that need no slot call start()
// first.
class PciBridge : public DeviceMachine {
 protected:
  // The log is cleared last, so messages from building and resetting the machine cannot satisfy a
  // later log check. A failed ASSERT here returns from start() alone, not from the calling test.
  void start() {
    build();
    kv_pc_system.Reset(KV_RESET_HARDWARE);
    ASSERT_NE(nullptr, thePciBridge);
    ASSERT_EQ(thePciBridge, kv_devices.pluginPciBridge);
    log->clear();
  }
  // Slot n corresponds to device n + 1: the tests below get function number 0x10 for slot 1, 0x18
  // for slot 2 and 0x20 for slot 3. The path buffer has room for numbers of up to six characters.
  void set_slot(int n, const char *name) {
    char path[16];
    snprintf(path, sizeof(path), "pci.slot.%d", n);
    SIM->get_param_string(path)->set(name);
  }
  // Looks straight into the register array, so a check made this way leaves confAddr and confData
  // as the last port access left them.
  uint8_t conf(unsigned reg) { return thePciBridge->i440fx.pci_conf[reg]; }
};

TEST_F(PciBridge, ConfigurationCycles) {
  start();
  dummy_fn_c fn;
  // A number other than 0 asks for that place directly, without a slot. 0x20 is device 4, function
  // 0, and appears in configuration addresses as 0x20 << 8 = 0x2000.
  uint8_t devfunc = 0x20;
  ASSERT_TRUE(DEV_register_pci_handlers(&fn, &devfunc, "pci_ide", "dummy"));
  log->clear();
  struct cycle_t {
    const char *what;
    uint32_t address;
    uint16_t port;
    unsigned len;
    uint32_t want;
  };
  // The address holds the enable bit in bit 31, the bus in bits 23-16, the function number in bits
  // 15-8 and the register in bits 7-2; the port adds the low two bits. So 0x80000008 read at 0xCFF
  // is register 0x08 + 3 = 0x0B, the class byte 0x06.
  const cycle_t cycles[] = {
      {"bridge identification", 0x80000000u, 0xCFC, 4, 0x12378086u},
      {"device word at 0xCFE", 0x80000000u, 0xCFE, 2, 0x1237u},
      {"byte at 0xCFE", 0x80000000u, 0xCFE, 1, 0x37u},
      {"byte at 0xCFF", 0x80000000u, 0xCFF, 1, 0x12u},
      {"class byte of the bridge", 0x80000008u, 0xCFF, 1, 0x06u},
      {"status after reset", 0x80000004u, 0xCFC, 4, 0x02800006u},
      {"PIIX3 identification", 0x80000800u, 0xCFC, 4, 0x70008086u},
      {"dummy through its device number", 0x80002000u, 0xCFC, 4, 0x56781234u},
      {"register bits 1-0 ignored", 0x80002003u, 0xCFC, 4, 0x56781234u},
      {"absent function", 0x80002100u, 0xCFC, 4, 0xFFFFFFFFu},
      {"absent function, byte", 0x80005000u, 0xCFD, 1, 0xFFFFFFFFu},
      {"disabled cycle", 0x00000000u, 0xCFC, 4, 0xFFFFFFFFu},
      {"bus 1", 0x80010000u, 0xCFC, 4, 0xFFFFFFFFu},
  };
  for (const cycle_t &c : cycles) {
    SCOPED_TRACE(c.what);
    kv_devices.outp(0xCF8, c.address, 4);
    EXPECT_EQ(c.address, kv_devices.inp(0xCF8, 4));
    EXPECT_EQ(c.want, kv_devices.inp(c.port, c.len));
    // confData keeps what the read returned, already moved down to bit 0: the byte at 0xCFE leaves
    // 0x37, not 0x370000. Refused cycles leave all ones there, even for a byte access.
    EXPECT_EQ(c.want, thePciBridge->i440fx.confData);
  }

  // Writes through a disabled cycle, to bus 1 or to an absent function are dropped.
  const uint32_t dropped[] = {0x0000000Cu, 0x8001000Cu, 0x8000210Cu};
  // With port 0xCFD these addresses name register 0x0D: a cycle without bit 31, one for bus 1, and
  // one for function 0x21, next to the dummy at 0x20. The bridge's 0x0D must stay 0 and the dummy
  // must see no write.
  for (uint32_t address : dropped) {
    kv_devices.outp(0xCF8, address, 4);
    kv_devices.outp(0xCFD, 0x55, 1);
  }
  EXPECT_EQ(0u, conf(0x0D));
  EXPECT_TRUE(fn.writes.empty());

  // Byte and word accesses to 0xCF8 reach nothing and log nothing.
  kv_devices.outp(0xCF8, 0x80000800u, 4);
  kv_devices.outp(0xCF8, 0x12, 1);
  kv_devices.outp(0xCF8, 0x1234, 2);
  // Here the ones are cut to the width of the access, unlike a byte read of an absent function
  // through the data port, which gives 0xFFFFFFFF.
  EXPECT_EQ(0xFFu, kv_devices.inp(0xCF8, 1));
  EXPECT_EQ(0xFFFFu, kv_devices.inp(0xCF8, 2));
  EXPECT_EQ(0x80000800u, thePciBridge->i440fx.confAddr);
  EXPECT_EQ("", log->text());

  // A write stores the value shifted to its port in confData.
  cfg_write(0x00, 0x0D, 0x40, 1);
  // Register 0x0D is one byte above the aligned register 0x0C, so the value is moved up 8 bits:
  // 0x40 << 8 = 0x4000.
  EXPECT_EQ(0x4000u, thePciBridge->i440fx.confData);
  EXPECT_EQ(0x40u, conf(0x0D));
}

TEST_F(PciBridge, ReadOnlyRegistersForEveryFunction) {
  start();
  dummy_fn_c fn;
  uint8_t devfunc = 0x20;
  ASSERT_TRUE(DEV_register_pci_handlers(&fn, &devfunc, "pci_ide", "dummy"));
  kvtest::module_log_capture_c bridge_log(thePciBridge);
  // Only the first register of an access is tested.
  const cfg_access_t refused[] = {{0x00, 0xFFFFFFFF, 4}, {0x02, 0xFFFF, 2}, {0x03, 0xFF, 1},
                                  {0x08, 0xFFFFFFFF, 4}, {0x0A, 0xFFFF, 2}, {0x0B, 0xFF, 1},
                                  {0x0E, 0xFF, 1},       {0x0E, 0xFFFF, 2}};
  for (unsigned devf : {0x00u, 0x20u}) {
    for (const cfg_access_t &w : refused) cfg_write(devf, w.reg, w.value, w.len);
  }
  // Eight refused writes for each of two functions make 16. The messages for the dummy's registers
  // also come from the bridge, which stops the write before the function's handler is called.
  EXPECT_EQ(16u, bridge_log.count("read only register, write ignored"));
  EXPECT_TRUE(fn.writes.empty());
  EXPECT_EQ(0x12378086u, cfg_read(0x00, 0x00, 4));
  EXPECT_EQ(0x06000000u, cfg_read(0x00, 0x08, 4));
  // A longer write starting at 0x0C or 0x0D reaches the header type.
  cfg_write(0x20, 0x0C, 0x00800000u, 4);
  ASSERT_EQ(1u, fn.writes.size());
  EXPECT_EQ(0x0Cu, fn.writes[0].reg);
  EXPECT_EQ(0x80u, cfg_read(0x20, 0x0E, 1));
  // Low byte first: 0x20 goes to 0x0D and 0x80 to 0x0E.
  cfg_write(0x00, 0x0D, 0x8020, 2);
  EXPECT_EQ(0x80u, conf(0x0E));
  EXPECT_EQ(0x20u, conf(0x0D));
}

TEST_F(PciBridge, BridgeRegisterRules) {
  start();
  // Command low byte keeps only bit 6 and is always 0x06 besides.
  cfg_write(0, 0x04, 0x00, 1);
  EXPECT_EQ(0x06u, conf(0x04));
  cfg_write(0, 0x04, 0x40, 1);
  EXPECT_EQ(0x46u, conf(0x04));
  // A dword at 0x04: 0x06 ignored, 0x05 and 0x07 stored.
  cfg_write(0, 0x04, 0xFFFFFFFFu, 4);
  // Byte by byte from 0x04: (0xFF & 0x40) | 0x06 = 0x46, then 0xFF stored, then 0x80 kept from
  // reset, then 0xFF stored, which reads as 0xFF80FF46.
  EXPECT_EQ(0xFF80FF46u, cfg_read(0, 0x04, 4));
  // 0x0C ignored, the others stored.
  cfg_write(0, 0x0C, 0x33221155u, 4);
  EXPECT_EQ(0x33221100u, cfg_read(0, 0x0C, 4));
  // Writes starting at 0x10-0x33 are ignored as a whole, even past 0x33.
  for (unsigned reg = 0x10; reg <= 0x33; reg++) cfg_write(0, reg, 0xFFFFFFFFu, 4);
  // The loop runs on to 0x34 because the dwords written at 0x31-0x33 would have spilled into
  // 0x34-0x36 if the bridge judged each byte by itself.
  for (unsigned reg = 0x10; reg <= 0x34; reg += 4) EXPECT_EQ(0u, cfg_read(0, reg, 4)) << reg;
  cfg_write(0, 0x34, 0xAABBCCDDu, 4);
  EXPECT_EQ(0xAABBCCDDu, cfg_read(0, 0x34, 4));
  // Other registers after reset.
  EXPECT_EQ(0x80000100u, cfg_read(0, 0x50, 4));
  EXPECT_EQ(0x01000000u, cfg_read(0, 0x54, 4));
  EXPECT_EQ(0x10u, cfg_read(0, 0x58, 1));
  EXPECT_EQ(0x02u, cfg_read(0, 0x72, 1));
}

// A configuration access that would run past register 0xFF is shortened to the bytes that still
// fit, for reads and writes, before the function sees it.
TEST_F(PciBridge, AccessesPastTheSpaceAreCut) {
  start();
  dummy_fn_c fn;
  uint8_t devfunc = 0x20;
  ASSERT_TRUE(DEV_register_pci_handlers(&fn, &devfunc, "pci_ide", "dummy"));
  // This byte lies below every starting register in the table, so 0x11 showing up in a read would
  // mean the access started too low.
  fn.conf[0xFC] = 0x11;
  struct cut_t {
    uint16_t port;
    unsigned len;
    unsigned reg;      // what the function sees
    unsigned fn_len;
    uint32_t read;
  };
  // The register is 0xFC plus the port's low two bits, and the length is what remains up to 0xFF:
  // a dword at 0xCFD starts at 0xFD and keeps 3 bytes, read as 0x00443322. The last row fits
  // exactly and must pass uncut.
  const cut_t cuts[] = {{0xCFD, 4, 0xFD, 3, 0x00443322u},
                        {0xCFE, 4, 0xFE, 2, 0x00004433u},
                        {0xCFF, 4, 0xFF, 1, 0x00000044u},
                        {0xCFF, 2, 0xFF, 1, 0x00000044u},
                        {0xCFE, 2, 0xFE, 2, 0x00004433u}};
  for (const cut_t &c : cuts) {
    SCOPED_TRACE(c.port);
    // Set again on each pass, because the write at the end of the previous pass has changed these
    // registers.
    fn.conf[0xFD] = 0x22;
    fn.conf[0xFE] = 0x33;
    fn.conf[0xFF] = 0x44;
    kv_devices.outp(0xCF8, cfg_addr(0x20, 0xFC), 4);
    EXPECT_EQ(c.read, kv_devices.inp(c.port, c.len));
    fn.writes.clear();
    kv_devices.outp(c.port, 0xDDCCBBAAu, c.len);
    ASSERT_EQ(1u, fn.writes.size());
    EXPECT_EQ(c.reg, fn.writes[0].reg);
    EXPECT_EQ(c.fn_len, fn.writes[0].len);
    // The value is masked to the shortened length: for 3 bytes the mask is 0xFFFFFFFF >> 8, so the
    // function gets 0x00CCBBAA.
    EXPECT_EQ(0xDDCCBBAAu & (0xFFFFFFFFu >> (8 * (4 - c.fn_len))), fn.writes[0].value);
  }
  // The bridge's own space: the dword at 0xCFD writes 0xFD-0xFF only.
  memset(&thePciBridge->i440fx.pci_conf[0xF8], 0, 8);
  kv_devices.outp(0xCF8, cfg_addr(0x00, 0xFC), 4);
  kv_devices.outp(0xCFD, 0x44332211u, 4);
  // 0x11, 0x22 and 0x33 land in 0xFD, 0xFE and 0xFF; the fourth byte, 0x44, is dropped and 0xFC
  // stays 0.
  EXPECT_EQ(0x33221100u, cfg_read(0x00, 0xFC, 4));
  EXPECT_EQ(0u, cfg_read(0x00, 0xF8, 4));
  // The address must be written again, since the read of 0xF8 just above moved the address
  // register away from 0xFC.
  kv_devices.outp(0xCF8, cfg_addr(0x00, 0xFC), 4);
  EXPECT_EQ(0x00332211u, kv_devices.inp(0xCFD, 4));
  // Called directly, the handlers stay inside too.
  EXPECT_EQ(0x33u, thePciBridge->pci_read_handler(0xFF, 4));
  thePciBridge->pci_write_handler(0xFF, 0xAABBCCDDu, 4);
  EXPECT_EQ(0xDDu, conf(0xFF));
}

TEST_F(PciBridge, OtherPortsReachingTheHandlers) {
  start();
  // The static handlers are called directly with ports outside the two dword registers. The read
  // answers all ones whatever its length, and both accesses are logged.
  EXPECT_EQ(0xFFFFFFFFu, kv_pci_bridge_c::read_handler(thePciBridge, 0xCF9, 1));
  kv_pci_bridge_c::write_handler(thePciBridge, 0xCFA, 0, 1);
  EXPECT_TRUE(log->has("unsupported IO read to port 0xcf9"));
  EXPECT_TRUE(log->has("IO write to port 0xcfa"));
}

// The PAM register and nibble of each of the 13 regions.
struct pam_region_t {
  uint32_t begin;
  uint32_t size;
  unsigned reg;
  unsigned shift;
};

// Two 16 KiB regions share each register from 0x5A to 0x5F, the lower one in the low nibble: k = 3
// gives 0xCC000, register 0x5B, shift 4. The twelve end at 0xF0000, where the 64 KiB region
// starts, so the window up to 0xFFFFF has no gap.
std::vector<pam_region_t> pam_regions() {
  std::vector<pam_region_t> r;
  for (unsigned k = 0; k < 12; k++)
    r.push_back({0xC0000u + k * 0x4000u, 0x4000u, 0x5Au + k / 2, (k & 1) ? 4u : 0u});
  r.push_back({0xF0000u, 0x10000u, 0x59u, 4u});
  return r;
}

// At namespace scope because the processor's flush hook is a plain function without arguments and
// has no other way to reach a counter.
int tlb_flushes = 0;
void count_flush() { tlb_flushes++; }

// The value changes with the 16 KiB block and with the two low address bits: 0xC0000 gives 0x70,
// 0xC4000 gives 0x71, 0xFFFFF gives 0x82. In this window it stays within 0x70-0x82, so the 0x5A,
// 0x5B and 0x66 written to shadow RAM cannot be mistaken for ROM.
uint8_t rom_byte(uint32_t a) { return (uint8_t)(0x40 + ((a >> 14) & 0x3F) + (a & 0x3)); }

TEST_F(PciBridge, ShadowRamRegions) {
  // ROM images over the whole window: an option ROM at 0xC0000-0xDFFFF and
  // a 256 KiB system BIOS whose last 128 KiB show at 0xE0000-0xFFFFF.
  std::string dir = kvtest::make_temp_dir("pci_pam");
  std::string opt(0x20000, '\0'), bios(0x40000, '\0');
  for (uint32_t i = 0; i < opt.size(); i++) opt[i] = (char)rom_byte(0xC0000 + i);
  for (uint32_t i = 0; i < 0x20000; i++) bios[0x20000 + i] = (char)rom_byte(0xE0000 + i);
  kvtest::write_file(dir + "/opt.rom", opt);
  kvtest::write_file(dir + "/bios.rom", bios);
  kv_mem.load_ROM((dir + "/bios.rom").c_str(), 0, 0);
  kv_mem.load_ROM((dir + "/opt.rom").c_str(), 0xC0000, 2);
  ASSERT_TRUE(kv_mem.pci_enabled);
  start();
  kv_cpu_links_t cpu = {};
  cpu.set_INTR = fake_set_intr;
  cpu.reset = fake_reset;
  cpu.tlb_flush = count_flush;
  kv_set_cpu_links(&cpu);

  const std::vector<pam_region_t> regions = pam_regions();
  for (size_t r = 0; r < regions.size(); r++) {
    const pam_region_t &reg = regions[r];
    SCOPED_TRACE(reg.begin);
    const uint32_t last = reg.begin + reg.size - 1;
    // Bit 0 of the nibble enables reads from shadow RAM and bit 1 enables writes. For v = 2 in
    // region 3 the byte written to 0x5B is 0x20, which must give read type 0 and write type 1.
    for (unsigned v = 0; v < 4; v++) {
      tlb_flushes = 0;
      cfg_write(0, reg.reg, v << reg.shift, 1);
      // The flush is expected for v = 0 too, even where the register already holds 0.
      EXPECT_EQ(1, tlb_flushes);
      for (size_t o = 0; o < regions.size(); o++) {
        // The regions other than r must show 0, including the one sharing the register, whose
        // nibble is written as 0 here.
        unsigned want_rd = o == r ? (v & 1) : 0, want_wr = o == r ? (v >> 1) : 0;
        EXPECT_EQ(want_rd, DEV_pci_rd_memtype(regions[o].begin)) << o << " " << v;
        EXPECT_EQ(want_rd, DEV_pci_rd_memtype(regions[o].begin + regions[o].size - 1));
        EXPECT_EQ(want_wr, DEV_pci_wr_memtype(regions[o].begin)) << o << " " << v;
      }
    }
    // Through guest memory: ROM, then shadow RAM written and read.
    cfg_write(0, reg.reg, 0, 1);
    mem_put(reg.begin, 0x5A);
    EXPECT_EQ(rom_byte(reg.begin), mem_byte(reg.begin));
    // Writes now reach shadow RAM while reads still come from ROM, the state in which firmware can
    // copy a ROM over itself. The values written show up once reads are switched over below.
    cfg_write(0, reg.reg, 2u << reg.shift, 1);  // write enable only
    mem_put(reg.begin, 0x5A);
    mem_put(last, 0x5B);
    EXPECT_EQ(rom_byte(reg.begin), mem_byte(reg.begin));
    cfg_write(0, reg.reg, 1u << reg.shift, 1);  // read enable only
    EXPECT_EQ(0x5A, mem_byte(reg.begin));
    EXPECT_EQ(0x5B, mem_byte(last));
    // Writes are disabled again, so 0x77 must be lost and the earlier 0x5A stay.
    mem_put(reg.begin, 0x77);
    EXPECT_EQ(0x5A, mem_byte(reg.begin));
    cfg_write(0, reg.reg, 3u << reg.shift, 1);
    mem_put(reg.begin, 0x66);
    EXPECT_EQ(0x66, mem_byte(reg.begin));
    // Back to ROM before the next region, whose checks expect this one to show type 0. The shadow
    // RAM keeps its contents meanwhile.
    cfg_write(0, reg.reg, 0, 1);
    EXPECT_EQ(rom_byte(last), mem_byte(last));
  }
  EXPECT_TRUE(log->has("440FX PMC write to PAM register 5f (TLB Flush)"));

  // Firmware's way: dwords at 0x58 and 0x5C, each byte taking effect alone.
  tlb_flushes = 0;
  cfg_write(0, 0x58, 0x33333010u, 4);
  // Register 0x58 gets 0x10, its reset value, and is no PAM register; 0x59, 0x5A and 0x5B cause
  // the three flushes. The next dword adds four, for 0x5C-0x5F, which makes seven.
  EXPECT_EQ(3, tlb_flushes);
  cfg_write(0, 0x5C, 0x33333333u, 4);
  EXPECT_EQ(7, tlb_flushes);
  EXPECT_EQ(0x10u, conf(0x58));
  for (const pam_region_t &reg : regions) {
    EXPECT_EQ(1u, DEV_pci_rd_memtype(reg.begin)) << reg.begin;
    EXPECT_EQ(1u, DEV_pci_wr_memtype(reg.begin)) << reg.begin;
  }
  // 0x66 was written in the loop above and has survived the time the region was mapped to ROM.
  EXPECT_EQ(0x66, mem_byte(0xF0000));

  // A hardware reset returns the whole window to ROM.
  kv_pc_system.Reset(KV_RESET_HARDWARE);
  for (const pam_region_t &reg : regions) {
    EXPECT_EQ(0u, DEV_pci_rd_memtype(reg.begin)) << reg.begin;
    EXPECT_EQ(0u, DEV_pci_wr_memtype(reg.begin)) << reg.begin;
    EXPECT_EQ(rom_byte(reg.begin), mem_byte(reg.begin));
  }
  kv_set_cpu_links(nullptr);
}

TEST_F(PciBridge, MemoryTypeOutsideTheWindow) {
  start();
  EXPECT_EQ(0u, thePciBridge->rd_memType(0xA0000));
  EXPECT_EQ(0u, thePciBridge->wr_memType(0xBC000));
  EXPECT_TRUE(log->has("rd_memType () Error: Memory Type not known !"));
  EXPECT_TRUE(log->has("wr_memType () Error: Memory Type not known !"));
}

// A snapshot of the three SMRAM flags in guest memory. The comparison and the stream operator let
// one EXPECT_EQ check them together and print them readably when they differ.
struct smram_t {
  bool available, open, restricted;
  bool operator==(const smram_t &o) const {
    return available == o.available && open == o.open && restricted == o.restricted;
  }
};
std::ostream &operator<<(std::ostream &os, const smram_t &s) {
  return os << "{avail " << s.available << " open " << s.open << " restr " << s.restricted << "}";
}
smram_t smram() { return {kv_mem.smram_available, kv_mem.smram_enable, kv_mem.smram_restricted}; }

TEST_F(PciBridge, SmramControl) {
  start();
  struct step_t {
    uint8_t write;
    uint8_t reg;
    smram_t mem;
  };
  const smram_t off = {false, false, false}, open = {true, true, false},
                closed = {true, false, false};
  // The steps build on each other, so the locking write has to come last. Bit 0x08 makes SMRAM
  // available, 0x40 opens it, 0x20 restricts it, and the low three bits read back as 2. 0x42 opens
  // without making available, so every flag is off; 0xCF keeps 0x40 and 0x08 and reads back as
  // 0x4A.
  const step_t unlocked[] = {{0x4A, 0x4A, open},
                             {0x0A, 0x0A, closed},
                             {0x2A, 0x2A, {true, false, true}},
                             {0x42, 0x42, off},
                             {0xFF & ~0x10 & ~0x20, 0x4A, open},
                             {0x1A, 0x1A, closed}};  // locks
  for (const step_t &s : unlocked) {
    SCOPED_TRACE(s.write);
    cfg_write(0, 0x72, s.write, 1);
    EXPECT_EQ(s.reg, conf(0x72));
    EXPECT_EQ(s.mem, smram());
  }
  // Locked: D_OPEN can no longer be set, D_LCK stays.
  const step_t locked[] = {{0x4A, 0x1A, closed},
                           {0x6A, 0x3A, {true, false, true}},
                           {0x42, 0x12, off},
                           {0x00, 0x12, off}};
  for (const step_t &s : locked) {
    SCOPED_TRACE(s.write);
    cfg_write(0, 0x72, s.write, 1);
    EXPECT_EQ(s.reg, conf(0x72));
    EXPECT_EQ(s.mem, smram());
  }
  EXPECT_TRUE(log->has("setting SMRAM control register to 0x1a"));
  // 0x6A above carried both the open and the restrict bit, but the lock had removed the open bit,
  // so no conflict was reported. Without the lock, 0x68 below does report one, and both bits are
  // stored.
  EXPECT_FALSE(log->has("DOPEN"));
  // A hardware reset unlocks it again.
  kv_pc_system.Reset(KV_RESET_HARDWARE);
  EXPECT_EQ(0x02u, conf(0x72));
  EXPECT_EQ(off, smram());
  cfg_write(0, 0x72, 0x68, 1);
  EXPECT_TRUE(log->has(">>PANIC<< SMRAM control: DOPEN not mutually exclusive with DCLS !"));
  EXPECT_EQ(0x6Au, conf(0x72));
  EXPECT_EQ((smram_t{true, true, true}), smram());
}

TEST_F(PciBridge, SavedStateAppliesSmramAgain) {
  start();
  DEV_register_state();
  ASSERT_NE(nullptr, SIM->get_param("kavro.pci_bridge.pci_conf.0xff"));
  EXPECT_STREQ("PCI Bridge State",
               ((kv_list_c *)SIM->get_param("kavro.pci_bridge"))->get_title()->getptr());
  std::string dir = kvtest::make_temp_dir("pci_state");
  // Saved open, saved open together with the lock, saved closed.
  const uint8_t values[] = {0x4A, 0x5A, 0x1A};
  // The middle case is the delicate one: 0x5A opens and locks in one write. After a restore SMRAM
  // must be open again, although an ordinary write under the lock would lose the open bit.
  const smram_t want[] = {{true, true, false}, {true, true, false}, {true, false, false}};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    // Undoes the lock left by the previous pass; under it the open bit of the next value would be
    // dropped.
    kv_pc_system.Reset(KV_RESET_HARDWARE);
    cfg_write(0, 0x72, values[i], 1);
    kv_devices.outp(0xCF8, 0x80000858u, 4);
    smram_t before = smram();
    EXPECT_EQ(want[i], before);
    std::string folder = dir + "/state" + std::to_string(i);
    ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();
    // Clears the flags between saving and restoring, so that a match afterwards can come only from
    // the restored state.
    kv_pc_system.Reset(KV_RESET_HARDWARE);
    EXPECT_EQ((smram_t{false, false, false}), smram());
    SIM->get_param_string("general.restore_path")->set(folder.c_str());
    ASSERT_TRUE(SIM->restore_hardware()) << log->text();
    DEV_after_restore_state();
    EXPECT_EQ(values[i], conf(0x72));
    EXPECT_EQ(before, smram());
    EXPECT_EQ(0x80000858u, thePciBridge->i440fx.confAddr);
  }
}

TEST_F(PciBridge, MemoryBar) {
  set_slot(1, "dummy");
  start();
  dummy_fn_c fn;
  // 0 asks for the number to be found from the slot whose plugin name matches, and the call writes
  // it back here.
  uint8_t devfunc = 0;
  ASSERT_TRUE(DEV_register_pci_handlers(&fn, &devfunc, "dummy", "Dummy function"));
  ASSERT_EQ(0x10u, devfunc);
  EXPECT_TRUE(log->has("PCI slot #1 used by plugin 'dummy'"));
  EXPECT_TRUE(log->has("Dummy function present at device 2, function 0"));

  // Sizing probe: the size shows, nothing moves.
  fn.conf[0x10] = 0x08;  // prefetchable, 32-bit
  cfg_write(0x10, 0x10, 0xFFFFFFFFu, 4);
  EXPECT_FALSE(fn.mem_moved);
  // The low eight address bits read as 0, which tells the guest that the window is 0x100 bytes
  // long; the type bits 0x08 stay as they were.
  EXPECT_EQ(0xFFFFFF08u, cfg_read(0x10, 0x10, 4));
  EXPECT_EQ(0u, fn.membase);

  // A move: the window answers at its new place, the old one is silent.
  cfg_write(0x10, 0x10, 0xE0000000u, 4);
  EXPECT_TRUE(fn.mem_moved);
  EXPECT_EQ(0xE0000000u, fn.membase);
  EXPECT_EQ(0xE0000008u, cfg_read(0x10, 0x10, 4));
  // The dummy's window answers 0xA0 plus the offset, cut to a byte, so offset 0xFF reads as 0x9F.
  // An address nobody claims reads as 0xFF.
  EXPECT_EQ((uint8_t)(0xA0 + 0x10), mem_byte(0xE0000010));
  EXPECT_EQ((uint8_t)(0xA0 + 0xFF), mem_byte(0xE00000FF));
  cfg_write(0x10, 0x10, 0xE0001234u, 4);  // low bits are not the base's
  EXPECT_TRUE(fn.mem_moved);
  EXPECT_EQ(0xE0001200u, fn.membase);
  EXPECT_EQ(0xFFu, mem_byte(0xE0000010));
  EXPECT_EQ((uint8_t)(0xA0 + 0x01), mem_byte(0xE0001201));
  // An unchanged base is no move.
  cfg_write(0x10, 0x10, 0xE0001200u, 4);
  EXPECT_FALSE(fn.mem_moved);
  // Byte writes move it piece by piece, as the bytes arrive.
  cfg_write(0x10, 0x13, 0xD0, 1);
  EXPECT_TRUE(fn.mem_moved);
  // Register 0x13 is the top byte of the base, so 0xE0001200 becomes 0xD0001200 at once, without
  // waiting for the other three bytes.
  EXPECT_EQ(0xD0001200u, fn.membase);
  EXPECT_EQ((uint8_t)(0xA0 + 0x02), mem_byte(0xD0001202));
  EXPECT_EQ(0xFFu, mem_byte(0xE0001202));
  // A move to 0 unmaps it.
  cfg_write(0x10, 0x10, 0, 4);
  EXPECT_TRUE(fn.mem_moved);
  EXPECT_EQ(0u, fn.membase);
  EXPECT_EQ(0xFFu, mem_byte(0xD0001202));

  // 64-bit and below-1-MiB types are refused.
  for (uint8_t type : {0x04, 0x02, 0x0C}) {
    SCOPED_TRACE(type);
    log->clear();
    // The type bits sit in the register itself and guest writes do not change them, so the test
    // plants them directly. 0x0C is the 64-bit type with the prefetch bit set.
    fn.conf[0x10] = type;
    cfg_write(0x10, 0x10, 0xE0000000u, 4);
    EXPECT_FALSE(fn.mem_moved);
    EXPECT_EQ(0u, fn.membase);
    char text[64];
    snprintf(text, sizeof(text), "PCI base memory flag 0x%02x not supported", type);
    EXPECT_TRUE(log->has(text)) << log->text();
  }
}

TEST_F(PciBridge, IoBar) {
  set_slot(3, "dummy");
  start();
  dummy_fn_c fn;
  uint8_t devfunc = 0;
  ASSERT_TRUE(DEV_register_pci_handlers(&fn, &devfunc, "dummy", "Dummy function"));
  ASSERT_EQ(0x20u, devfunc);

  // Ownership is judged by the handler's name, since a port outside the window may belong to
  // another device, as 0xB2 and 0xB3 do below.
  auto expect_unclaimed = [](uint32_t base) {
    for (uint32_t p = base; p < base + dummy_fn_c::IO_SIZE; p++)
      EXPECT_STRNE("dummy io", kv_devices.read_port_to_handler[p]->handler_name) << p;
  };
  // The first four ports must accept a dword access and the next four a byte access, each
  // answering 0xC0 plus its offset. The rest of the window is left unclaimed, although the BAR
  // covers it.
  auto expect_window = [](uint32_t base) {
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(0xC0u + i, kv_devices.inp(base + i, 4)) << i;
    for (uint32_t i = 4; i < 8; i++) {
      EXPECT_EQ(0xC0u + i, kv_devices.inp(base + i, 1)) << i;
      EXPECT_STREQ("dummy io", kv_devices.write_port_to_handler[base + i]->handler_name);
    }
    for (uint32_t i = 8; i < dummy_fn_c::IO_SIZE; i++)
      EXPECT_STRNE("dummy io", kv_devices.read_port_to_handler[base + i]->handler_name);
  };

  // Sizing probe.
  cfg_write(0x20, 0x14, 0xFFFFFFFFu, 4);
  EXPECT_FALSE(fn.io_moved);
  // 0xFFFFFFF1 means a 16-byte window, with bit 0 set to mark an I/O range.
  EXPECT_EQ(0xFFFFFFF1u, cfg_read(0x20, 0x14, 4));
  EXPECT_EQ(0u, fn.iobase);

  cfg_write(0x20, 0x14, 0xC001u, 4);
  EXPECT_TRUE(fn.io_moved);
  EXPECT_EQ(0xC000u, fn.iobase);
  EXPECT_EQ(0xC001u, cfg_read(0x20, 0x14, 4));
  expect_window(0xC000);
  // A byte-only port refuses a word access through the registry.
  log->clear();
  EXPECT_EQ(0xFFFFu, kv_devices.inp(0xC004, 2));
  EXPECT_TRUE(log->has("read from port 0xc004 with len 2"));

  cfg_write(0x20, 0x14, 0xC101u, 4);
  EXPECT_TRUE(fn.io_moved);
  expect_unclaimed(0xC000);
  expect_window(0xC100);
  cfg_write(0x20, 0x14, 0xC101u, 4);
  EXPECT_FALSE(fn.io_moved);

  // Onto the PIIX3's APM ports: the registry reports the two conflicts and
  // the PIIX3 keeps them; the next move leaves nothing behind.
  log->clear();
  cfg_write(0x20, 0x14, 0x00B0u, 4);
  EXPECT_TRUE(fn.io_moved);
  EXPECT_TRUE(log->has("IO device address conflict(read) at IO address B2h"));
  EXPECT_TRUE(log->has("conflicting devices: PIIX3 PCI-to-ISA bridge & dummy io"));
  EXPECT_TRUE(log->has("IO device address conflict(write) at IO address B3h"));
  EXPECT_EQ(0xC0u, kv_devices.inp(0xB0, 4));
  log->clear();
  cfg_write(0x20, 0x14, 0xC201u, 4);
  EXPECT_TRUE(fn.io_moved);
  // Leaving 0xB0 must release just the ports the dummy really got. Trying to release 0xB2 or 0xB3
  // as well could take them from the PIIX3 or raise a message.
  EXPECT_FALSE(log->has(">>>")) << log->text();
  expect_unclaimed(0x00B0);
  EXPECT_STREQ("PIIX3 PCI-to-ISA bridge", kv_devices.read_port_to_handler[0xB2]->handler_name);
  EXPECT_STREQ("PIIX3 PCI-to-ISA bridge", kv_devices.write_port_to_handler[0xB3]->handler_name);
  expect_window(0xC200);

  // A move to 0 releases every port.
  cfg_write(0x20, 0x14, 0, 4);
  EXPECT_TRUE(fn.io_moved);
  EXPECT_EQ(0u, fn.iobase);
  expect_unclaimed(0xC200);
  // The I/O marker in bit 0 stays set even though the guest wrote 0.
  EXPECT_EQ(0x01u, fn.conf[0x14]);
}

TEST_F(PciBridge, Slots) {
  set_slot(2, "dummy");
  set_slot(4, "dummy");
  set_slot(5, "nosuch");
  // build() is used without start() because the slot check runs at the first reset, which has to
  // come after the dummy is registered.
  build();
  EXPECT_TRUE(DEV_is_pci_device("dummy"));
  EXPECT_TRUE(DEV_is_pci_device("nosuch"));
  EXPECT_FALSE(DEV_is_pci_device("dumm"));
  EXPECT_FALSE(DEV_is_pci_device(""));
  dummy_fn_c fn, other;
  uint8_t devfunc = 0;
  ASSERT_TRUE(DEV_register_pci_handlers(&fn, &devfunc, "dummy", "Dummy function"));
  // Slot 2 is the first of the two naming the plugin: (2 + 1) * 8 = 0x18. Slot 4 stays without a
  // function, so it is reported at reset and its number 0x28 reads as absent.
  EXPECT_EQ(0x18u, devfunc);
  // A plugin in no slot gets number 0, which is the host bridge's.
  uint8_t none = 0;
  EXPECT_FALSE(DEV_register_pci_handlers(&other, &none, "other", "Other"));
  EXPECT_TRUE(log->has("Plugin 'other' not connected to a PCI slot"));
  // The slot check runs at the first reset only.
  kv_pc_system.Reset(KV_RESET_HARDWARE);
  kv_pc_system.Reset(KV_RESET_HARDWARE);
  EXPECT_EQ(1u, log->count("Unknown plugin 'dummy' at PCI slot #4"));
  EXPECT_EQ(1u, log->count("Unknown plugin 'nosuch' at PCI slot #5"));
  EXPECT_EQ(0u, log->count("at PCI slot #2"));
  EXPECT_EQ(0x56781234u, cfg_read(0x18, 0, 4));
  EXPECT_EQ(0xFFFFFFFFu, cfg_read(0x28, 0, 4));
}

TEST_F(PciBridge, FunctionTableFull) {
  start();
  // The machine's own functions hold some of the twenty entries.
  const unsigned free_entries = KV_MAX_PCI_DEVICES - thePciBridge->num_pci_handlers;
  ASSERT_GE(free_entries, 2u);
  std::vector<std::unique_ptr<dummy_fn_c>> fns;
  // One more than fits, so that the last one is left over for the registrations that must be
  // refused.
  for (unsigned i = 0; i <= free_entries; i++) fns.emplace_back(new dummy_fn_c());
  for (unsigned i = 0; i < free_entries; i++) {
    uint8_t devfunc = (uint8_t)(0x30 + i);
    // Gives each function its own identification, 0x56781200 + i, so the reads at the end show
    // that every number still leads to its own function.
    fns[i]->conf[0x00] = (uint8_t)i;
    ASSERT_TRUE(DEV_register_pci_handlers(fns[i].get(), &devfunc, "pci_ide", "Dummy")) << i;
  }
  EXPECT_EQ(20u, thePciBridge->num_pci_handlers);
  // 0x50 lies above the numbers handed out, which start at 0x30 and number fewer than twenty, so
  // the refusal can only come from the full table.
  uint8_t devfunc = 0x50;
  EXPECT_FALSE(DEV_register_pci_handlers(fns[free_entries].get(), &devfunc, "pci_ide", "Dummy"));
  EXPECT_TRUE(log->has("too many PCI devices installed."));
  EXPECT_TRUE(log->has(">>PANIC<<   try increasing KV_MAX_PCI_DEVICES"));
  EXPECT_EQ(0xFFFFFFFFu, cfg_read(0x50, 0, 4));
  for (unsigned i = 0; i < free_entries; i++)
    EXPECT_EQ(0x56781200u + i, cfg_read(0x30 + i, 0, 4)) << i;
  EXPECT_EQ(0x12378086u, cfg_read(0x00, 0, 4));
  // A number already taken is refused without a message.
  log->clear();
  devfunc = 0x30;
  // The table is still full here, so the empty log also shows that a taken number is noticed
  // before the lack of room.
  EXPECT_FALSE(DEV_register_pci_handlers(fns[free_entries].get(), &devfunc, "pci_ide", "Dummy"));
  EXPECT_EQ("", log->text());
}

TEST_F(PciBridge, DebugDumpAndExit) {
  start();
  cfg_write(0, 0x5A, 0x31, 1);
  kv_devices.outp(0xCF8, 0x80000000u, 4);
  // Capturing starts after the register writes, so their own messages cannot add to the counts
  // below.
  kvtest::module_log_capture_c bridge_log(thePciBridge);
  thePciBridge->debug_dump();
  EXPECT_TRUE(bridge_log.has("i440fxConfAddr:0x80000000"));
  EXPECT_TRUE(bridge_log.has("i440fxArray5a:0x31"));
  EXPECT_EQ(7u, bridge_log.count("i440fxArray"));
  EXPECT_EQ(1u, bridge_log.count("i440fxConfData:0x"));
}

}  // namespace
