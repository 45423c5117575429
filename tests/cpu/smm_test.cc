// System management mode: a 64-bit guest interrupted by an SMI whose handler
// edits the state-save area before RSM, the layout of that area, the state
// the handler starts in, RSM's refusals and SMBASE relocation.
#include <cstring>

#include "cpu_harness.h"
#include "kv_test_paths.h"
#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"
#include "tests/cpu/loop_support.h"
#include "tests/memory/log_capture.h"

namespace looptest {
namespace {

const uint64_t kSmbase = 0x30000;
const uint64_t kCode = 0x100000;          // physical
const uint64_t kHigh = 0x8000000000ull;   // second PML4 slot: the same memory
const uint64_t kCodeLinear = kHigh + kCode;
const uint64_t kMagic = 0x1122334455667788ull;

void raise_smi(void *) { kv_cpu_c::deliver_SMI(); }
void stop_run(void *) { kv_pc_system.kill_kavro_request = 1; }

// Guest, 64-bit (as --64; objdump -d):
//    0: 48 b8 88 77 66 55 44 33 22 11   movabs $0x1122334455667788,%rax
//    a: 48 89 c3                        mov    %rax,%rbx
//    d: 48 39 c3                        cmp    %rax,%rbx
//   10: 74 fb                           je     0xd
//   12: 48 89 1c 25 00 70 00 00         mov    %rbx,0x7000
//   1a: b0 03                           mov    $0x3,%al
//   1c: e6 f0                           out    %al,$0xf0     (mark 3)
//   1e: e6 f4                           out    %al,$0xf4     (stop)
const std::vector<uint8_t> kGuest64 = {
    0x48, 0xB8, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x48, 0x89, 0xC3,
    0x48, 0x39, 0xC3, 0x74, 0xFB, 0x48, 0x89, 0x1C, 0x25, 0x00, 0x70, 0x00, 0x00,
    0xB0, 0x03, 0xE6, 0xF0, 0xE6, 0xF4};

// SMI handler, 16-bit (as --32 with .code16; objdump -d -Mi8086): inverts
// the saved RBX, copies the revision word and the saved RIP to 0x6000, marks
// 2 and returns.
//    0: 2e 66 a1 e0 ff       mov    %cs:0xffe0,%eax
//    5: 2e 66 8b 16 e4 ff    mov    %cs:0xffe4,%edx
//    b: 66 f7 d0             not    %eax
//    e: 66 f7 d2             not    %edx
//   11: 2e 66 a3 e0 ff       mov    %eax,%cs:0xffe0
//   16: 2e 66 89 16 e4 ff    mov    %edx,%cs:0xffe4
//   1c: 2e 66 a1 fc fe       mov    %cs:0xfefc,%eax
//   21: 66 a3 00 60          mov    %eax,0x6000
//   25: 2e 66 a1 78 ff       mov    %cs:0xff78,%eax
//   2a: 66 a3 04 60          mov    %eax,0x6004
//   2e: 2e 66 a1 7c ff       mov    %cs:0xff7c,%eax
//   33: 66 a3 08 60          mov    %eax,0x6008
//   37: b0 02                mov    $0x2,%al
//   39: e6 f0                out    %al,$0xf0
//   3b: 0f aa                rsm
const std::vector<uint8_t> kHandler16 = {
    0x2E, 0x66, 0xA1, 0xE0, 0xFF, 0x2E, 0x66, 0x8B, 0x16, 0xE4, 0xFF, 0x66, 0xF7,
    0xD0, 0x66, 0xF7, 0xD2, 0x2E, 0x66, 0xA3, 0xE0, 0xFF, 0x2E, 0x66, 0x89, 0x16,
    0xE4, 0xFF, 0x2E, 0x66, 0xA1, 0xFC, 0xFE, 0x66, 0xA3, 0x00, 0x60, 0x2E, 0x66,
    0xA1, 0x78, 0xFF, 0x66, 0xA3, 0x04, 0x60, 0x2E, 0x66, 0xA1, 0x7C, 0xFF, 0x66,
    0xA3, 0x08, 0x60, 0xB0, 0x02, 0xE6, 0xF0, 0x0F, 0xAA};

const uint8_t kRsm[] = {0x0F, 0xAA};

void set_seg(kv_segment_reg_t &r, uint16_t sel, uint64_t base, uint32_t limit, unsigned segment,
             unsigned type, unsigned l, unsigned d_b, unsigned g, unsigned valid) {
  kv_cpu_c::parse_selector(sel, &r.selector);
  r.cache.valid = valid;
  r.cache.p = 1;
  r.cache.dpl = 0;
  r.cache.segment = segment;
  r.cache.type = (uint8_t)type;
  r.cache.u.segment.base = base;
  r.cache.u.segment.limit_scaled = limit;
  r.cache.u.segment.g = g;
  r.cache.u.segment.d_b = d_b;
  r.cache.u.segment.l = l;
  r.cache.u.segment.avl = 0;
}

// A processor state to compare before an SMI and after RSM.
struct snapshot_t {
  uint64_t gpr[17];
  uint32_t eflags, cr0, cr4, efer, dr6, dr7, mode;
  uint64_t cr3;
  kv_segment_reg_t sregs[6], ldtr, tr;
  kv_global_segment_reg_t gdtr, idtr;
};

snapshot_t snapshot() {
  snapshot_t s;
  memset(&s, 0, sizeof(s));
  for (unsigned r = 0; r < 16; r++) s.gpr[r] = kv_cpu.gen_reg[r].rrx;
  s.gpr[16] = kv_cpu.get_rip();
  s.eflags = kv_cpu_c::force_flags();
  s.cr0 = kv_cpu.cr0.val32;
  s.cr4 = kv_cpu.cr4.val32;
  s.efer = kv_cpu.efer.val32;
  s.dr6 = kv_cpu.dr6;
  s.dr7 = kv_cpu.dr7;
  s.mode = kv_cpu.cpu_mode;
  s.cr3 = kv_cpu.cr3;
  for (unsigned r = 0; r < 6; r++) s.sregs[r] = kv_cpu.sregs[r];
  s.ldtr = kv_cpu.ldtr;
  s.tr = kv_cpu.tr;
  s.gdtr = kv_cpu.gdtr;
  s.idtr = kv_cpu.idtr;
  return s;
}

void expect_same_segment(const kv_segment_reg_t &a, const kv_segment_reg_t &b, const char *what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(a.selector.value, b.selector.value);
  EXPECT_EQ(a.cache.valid != 0, b.cache.valid != 0);
  EXPECT_EQ(a.cache.p, b.cache.p);
  EXPECT_EQ(a.cache.dpl, b.cache.dpl);
  EXPECT_EQ(a.cache.segment, b.cache.segment);
  EXPECT_EQ(a.cache.type, b.cache.type);
  EXPECT_EQ(a.cache.u.segment.base, b.cache.u.segment.base);
  EXPECT_EQ(a.cache.u.segment.limit_scaled, b.cache.u.segment.limit_scaled);
  EXPECT_EQ(a.cache.u.segment.g, b.cache.u.segment.g);
  EXPECT_EQ(a.cache.u.segment.d_b, b.cache.u.segment.d_b);
  EXPECT_EQ(a.cache.u.segment.l, b.cache.u.segment.l);
}

// The display window over 0xA0000-0xBFFFF: reads give 0x5A, writes are counted.
unsigned vga_writes = 0;
bool vga_read(kv_phy_address, unsigned len, void *data, void *) {
  memset(data, 0x5A, len);
  return true;
}
bool vga_write(kv_phy_address, unsigned, void *, void *) {
  vga_writes++;
  return true;
}

class Smm : public LoopFixture {
 protected:
  void SetUp() override {
    LoopFixture::SetUp();
    kv_cpu_c::init_SMRAM();
    memcpy(saved_cpuid, kv_cpu.cpuid_std_function, sizeof(saved_cpuid));
    // A model with VME, DE, PSE, PAE, PGE, FXSR, SSE and PCID.
    for (auto &f : kv_cpu.cpuid_std_function) f = cpuid_function_t{0, 0, 0, 0};
    kv_cpu.cpuid_std_function[1].edx = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 6) |
                                       (1u << 13) | (1u << 24) | (1u << 25);
    kv_cpu.cpuid_std_function[1].ecx = 1u << 17;
  }
  void TearDown() override {
    memcpy(kv_cpu.cpuid_std_function, saved_cpuid, sizeof(saved_cpuid));
    kv_cpu.in_smm = 0;
    kv_cpu.pending_SMI = kv_cpu.pending_NMI = 0;
    kv_cpu.disable_NMI = 0;
    for (unsigned t = 1; t < KV_MAX_TIMERS; t++)
      if (kv_pc_system.timer[t].inUse) kv_pc_system.deactivate_timer(t);
    LoopFixture::TearDown();
  }

  // 64-bit mode at ring 0 with 4-level paging: the first 32 MiB identity
  // mapped by 2 MiB pages, and mapped once more at kHigh.
  void long_mode(uint64_t rip) {
    const uint64_t pml4 = 0x10000, pdpt = 0x11000, pd = 0x12000;
    poke64(pml4, pdpt | 3);
    poke64(pml4 + 8, pdpt | 3);
    poke64(pdpt, pd | 3);
    for (uint64_t n = 0; n < 16; n++) poke64(pd + 8 * n, (n << 21) | 0x83);
    kv_cpu.cr3 = pml4;
    kv_cpu.cr4.val32 = KV_CR4_PAE_MASK | KV_CR4_OSFXSR_MASK | KV_CR4_PGE_MASK;
    kv_cpu.efer.val32 = KV_EFER_SCE_MASK | KV_EFER_LME_MASK | KV_EFER_LMA_MASK | KV_EFER_NXE_MASK;
    kv_cpu.cr0.val32 = KV_CR0_PE_MASK | KV_CR0_MP_MASK | KV_CR0_ET_MASK | KV_CR0_NE_MASK |
                       KV_CR0_WP_MASK | KV_CR0_PG_MASK;
    for (unsigned s = 0; s < 6; s++) {
      if (s == KV_SEG_REG_CS)
        set_seg(kv_cpu.sregs[s], 0x08, 0, 0xFFFFFFFF, 1, 0xB, 1, 0, 1, 7);
      else
        set_seg(kv_cpu.sregs[s], 0x10, 0, 0xFFFFFFFF, 1, 0x3, 0, 1, 1, 7);
    }
    set_seg(kv_cpu.tr, 0x18, kHigh + 0x2000, 0x67, 0, KV_SYS_SEGMENT_BUSY_386_TSS, 0, 0, 0, 1);
    set_seg(kv_cpu.ldtr, 0x20, kHigh + 0x3000, 0xFF, 0, KV_SYS_SEGMENT_LDT, 0, 0, 0, 1);
    kv_cpu.gdtr.base = kHigh + 0x1000;
    kv_cpu.gdtr.limit = 0x7F;
    kv_cpu.idtr.base = kHigh + 0x4000;
    kv_cpu.idtr.limit = 0xFFF;
    kv_cpu_c::setEFlags(0x2);
    kv_cpu_c::handleCpuModeChange();
    kv_cpu_c::handleSseModeChange();
    kv_cpu_c::TLB_flush();
    kv_cpu.set_rip(rip);
    kv_cpu.prev_rip = rip;
    kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = kHigh + 0x80000;
  }
  void poke64(uint64_t a, uint64_t v) {
    poke(a, std::vector<uint8_t>((uint8_t *)&v, (uint8_t *)&v + 8));
  }
  void poke32(uint64_t a, uint32_t v) {
    poke(a, std::vector<uint8_t>((uint8_t *)&v, (uint8_t *)&v + 4));
  }
  void take_smi() {
    kv_cpu_c::deliver_SMI();
    ASSERT_EQ(-1, events());
    ASSERT_EQ(1u, kv_cpu.in_smm);
  }
  int rsm() { return kv_harness::step(kRsm, sizeof(kRsm)); }
  std::vector<unsigned> marks() const {
    std::vector<unsigned> v;
    for (const hook_event_t &e : loop_rec.events)
      if (e.kind == 'H') v.push_back(e.arg);
    return v;
  }
  void at_tick(uint64_t ticks, kv_timer_handler_t f) {
    kv_pc_system.register_timer_ticks(nullptr, f, ticks, false, true, "smm test");
  }

  // SMRAM at 0xA0000 behind the display window, SMBASE there: the handler
  // placed at its 0x8000 while SMRAM is open to everybody, then SMM only.
  void smram_behind_display(const std::vector<uint8_t> &handler) {
    ASSERT_TRUE(kv_mem.registerMemoryHandlers(nullptr, vga_read, vga_write, 0xA0000, 0xBFFFF));
    vga_writes = 0;
    kv_mem.enable_smram(true, false);
    poke(0xA0000 + 0x8000, handler);
    kv_mem.enable_smram(false, false);
    kv_cpu.smbase = 0xA0000;
  }
  void drop_display_window() {
    kv_mem.disable_smram();
    EXPECT_TRUE(kv_mem.unregisterMemoryHandlers(nullptr, vga_read, vga_write, 0xA0000, 0xBFFFF));
  }

  cpuid_function_t saved_cpuid[MAX_STD_CPUID_FUNCTION];
};

// The whole road through the main loop: the SMI arrives while the guest spins
// on RBX == RAX, the handler inverts the saved RBX, RSM returns to 64-bit mode
// at the interrupted high RIP, and the guest leaves its loop with the new RBX.
TEST_F(Smm, HandlerEditsSavedRbxAndTheInterruptedLongModeCodeSeesIt) {
  long_mode(kCodeLinear);
  poke(kCode, kGuest64);
  poke(kSmbase + 0x8000, kHandler16);
  at_tick(200, raise_smi);
  at_tick(2000000, stop_run);  // watchdog
  run();

  EXPECT_EQ((std::vector<unsigned>{2, 3}), marks());
  EXPECT_EQ(~kMagic, peek(0x7000, 8));
  EXPECT_EQ(~kMagic, reg(KV_64BIT_REG_RBX));
  EXPECT_EQ((kMagic & ~0xFFull) | 3, reg(KV_64BIT_REG_RAX));  // AL = the last mark
  // What the handler read inside SMM: the revision and the interrupted RIP
  // (the CMP or the JE of the loop), full 64 bits.
  EXPECT_EQ(0x00020064u, peek(0x6000, 4));
  const uint64_t saved_rip = peek(0x6004, 4) | (peek(0x6008, 4) << 32);
  EXPECT_TRUE(saved_rip == kCodeLinear + 0xD || saved_rip == kCodeLinear + 0x10)
      << std::hex << saved_rip;
  EXPECT_EQ(kCodeLinear + 0x20, reg(KV_64BIT_REG_RIP));
  EXPECT_EQ((unsigned)KV_MODE_LONG_64, kv_cpu.cpu_mode);
  EXPECT_EQ(0u, kv_cpu.in_smm);
  EXPECT_EQ(0u, kv_cpu.disable_NMI);
  EXPECT_EQ(0x10000u, kv_cpu.cr3);
  EXPECT_TRUE(kv_cpu.cr0.get_PG());
  EXPECT_EQ(kHigh + 0x80000, reg(KV_64BIT_REG_RSP));
}

// SMRAM behind the display window, opened for SMM only: the save area and
// the handler's fetches reach RAM while in SMM, the display window gets
// none of them, and outside SMM the processor sees the display again.
TEST_F(Smm, SmramBehindTheDisplayWindowServesOnlySmm) {
  const uint64_t smram = 0xA0000;
  ASSERT_NO_FATAL_FAILURE(smram_behind_display(kHandler16));
  long_mode(kCodeLinear);
  poke(kCode, kGuest64);
  at_tick(200, raise_smi);
  at_tick(2000000, stop_run);  // watchdog
  run();

  EXPECT_EQ((std::vector<unsigned>{2, 3}), marks());
  EXPECT_EQ(~kMagic, peek(0x7000, 8));
  EXPECT_EQ(0x00020064u, peek(0x6000, 4));
  EXPECT_EQ(0u, vga_writes);
  uint32_t seen = 0;
  kv_mem.readPhysicalPage(&kv_cpu, smram + 0xFEFC, 4, &seen);
  EXPECT_EQ(0x5A5A5A5Au, seen);
  kv_mem.enable_smram(true, false);
  EXPECT_EQ(0x00020064u, peek(smram + 0xFEFC, 4));
  EXPECT_EQ(smram, peek(smram + 0xFF00, 4));
  drop_display_window();
}

// Real mode in and out of SMM with SMRAM at 0xA0000: the handler's fetches
// reach SMRAM, and once RSM has left SMM a data read of the same addresses
// sees the display window again, not what a translation made in SMM cached.
//    0: b9 c8 00          mov    $0xc8,%cx
//    3: e2 fe             loop   0x3            (the SMI comes in here)
//    5: b8 00 a0          mov    $0xa000,%ax
//    8: 8e c0             mov    %ax,%es
//    a: 26 66 a1 00 80    mov    %es:0x8000,%eax
//    f: 66 a3 00 70       mov    %eax,0x7000
//   13: e6 f4             out    %al,$0xf4
TEST_F(Smm, SmramIsHiddenAgainAfterRsmToRealMode) {
  ASSERT_NO_FATAL_FAILURE(smram_behind_display({0x0F, 0xAA}));  // the handler: rsm
  real_mode(0x1000);
  poke(0x1000, {0xB9, 0xC8, 0x00, 0xE2, 0xFE, 0xB8, 0x00, 0xA0, 0x8E, 0xC0, 0x26, 0x66, 0xA1,
                0x00, 0x80, 0x66, 0xA3, 0x00, 0x70, 0xE6, 0xF4});
  at_tick(20, raise_smi);
  at_tick(2000000, stop_run);  // watchdog
  run();
  EXPECT_EQ(0u, kv_cpu.in_smm);
  EXPECT_EQ(0x1015u, reg(KV_64BIT_REG_RIP));
  EXPECT_EQ(0x5A5A5A5Au, peek(0x7000, 4));
  drop_display_window();
}

// The handler's decoded trace at 0xA8000 is never run outside SMM: once RSM
// has left SMM, a fetch from that address is refused (code cannot run from
// the display window) before any cached trace is looked up.
//    0: b9 c8 00          mov    $0xc8,%cx
//    3: e2 fe             loop   0x3            (the SMI comes in here)
//    5: e6 f4             out    %al,$0xf4
TEST_F(Smm, TraceFetchedFromSmramIsNotRunAfterRsm) {
  ASSERT_NO_FATAL_FAILURE(smram_behind_display(cat({mark(2), {0x0F, 0xAA}})));  // mark 2; rsm
  real_mode(0x1000);
  poke(0x1000, {0xB9, 0xC8, 0x00, 0xE2, 0xFE, 0xE6, 0xF4});
  at_tick(20, raise_smi);
  at_tick(2000000, stop_run);  // watchdog
  run();
  ASSERT_EQ(std::vector<unsigned>{2}, marks());
  ASSERT_EQ(0u, kv_cpu.in_smm);

  // CS:IP = A800:0000, the handler's physical address, outside SMM.
  kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_CS], 0xA800);
  kv_cpu.set_rip(0);
  kv_cpu.eipPageWindowSize = 0;
  kv_log_capture_c log(&kv_cpu);
  kvICacheEntry_c *entry = nullptr;
  kvtest::guarded([&] { entry = kv_cpu_c::getICacheEntry(); });
  EXPECT_EQ(nullptr, entry);
  EXPECT_EQ((unsigned)KV_GP_EXCEPTION, kv_cpu.pending_exception_vector);
  EXPECT_TRUE(log.has("prefetch: getHostMemAddr vetoed direct read, pAddr=0x00000000000a8000"))
      << log.text();
  drop_display_window();
}

// Every field of the save area after an SMI from 64-bit mode, read back from
// guest memory at the documented offsets, and the state the handler starts in.
TEST_F(Smm, SaveAreaLayoutAndEntryState) {
  long_mode(kCodeLinear + 0x123);
  for (unsigned r = 0; r < 16; r++)
    kv_cpu.gen_reg[r].rrx = 0x0101010101010101ull * (r + 1) + 0xF0000000F0000000ull;
  kv_cpu_c::setEFlags(0x00200ED7);
  kv_cpu.dr6 = 0xFFFF4FF1;
  kv_cpu.dr7 = 0x00000455;
  kv_cpu.sregs[KV_SEG_REG_FS].cache.u.segment.base = 0xFFFF800012345000ull;
  kv_cpu.sregs[KV_SEG_REG_GS].cache.u.segment.base = 0x00007F0000001000ull;
  kv_cpu.cr2 = 0xDEAD000;
  const snapshot_t before = snapshot();

  take_smi();

  struct field_t {
    const char *name;
    uint32_t offset;
    unsigned width;
    uint64_t value;
  };
  const uint64_t *g = before.gpr;
  const field_t fields[] = {
      {"ES sel/AR", 0xFE00, 4, 0xC7930010}, {"ES limit", 0xFE04, 4, 0xFFFFFFFF},
      {"ES base", 0xFE08, 8, 0},
      {"CS sel/AR", 0xFE10, 4, 0xA79B0008}, {"CS limit", 0xFE14, 4, 0xFFFFFFFF},
      {"CS base", 0xFE18, 8, 0},
      {"SS sel/AR", 0xFE20, 4, 0xC7930010}, {"DS sel/AR", 0xFE30, 4, 0xC7930010},
      {"FS sel/AR", 0xFE40, 4, 0xC7930010}, {"FS base", 0xFE48, 8, 0xFFFF800012345000ull},
      {"GS sel/AR", 0xFE50, 4, 0xC7930010}, {"GS limit", 0xFE54, 4, 0xFFFFFFFF},
      {"GS base", 0xFE58, 8, 0x00007F0000001000ull},
      {"unused FE60", 0xFE60, 4, 0},
      {"GDTR limit", 0xFE64, 4, 0x7F}, {"GDTR base", 0xFE68, 8, kHigh + 0x1000},
      {"LDTR sel/AR", 0xFE70, 4, 0x01820020}, {"LDTR limit", 0xFE74, 4, 0xFF},
      {"LDTR base", 0xFE78, 8, kHigh + 0x3000},
      {"IDTR limit", 0xFE84, 4, 0xFFF}, {"IDTR base", 0xFE88, 8, kHigh + 0x4000},
      {"TR sel/AR", 0xFE90, 4, 0x018B0018}, {"TR limit", 0xFE94, 4, 0x67},
      {"TR base", 0xFE98, 8, kHigh + 0x2000},
      {"restart/NMI word", 0xFEC8, 4, 0},
      {"EFER", 0xFED0, 8, KV_EFER_SCE_MASK | KV_EFER_LME_MASK | KV_EFER_LMA_MASK |
                              KV_EFER_NXE_MASK},
      {"revision", 0xFEFC, 4, 0x00020064}, {"SMBASE", 0xFF00, 4, kSmbase},
      {"CR4", 0xFF48, 8, before.cr4}, {"CR3", 0xFF50, 8, 0x10000},
      {"CR0", 0xFF58, 8, before.cr0}, {"DR7", 0xFF60, 8, 0x455},
      {"DR6", 0xFF68, 8, 0xFFFF4FF1}, {"RFLAGS", 0xFF70, 8, 0x00200ED7},
      {"RIP", 0xFF78, 8, kCodeLinear + 0x123},
      {"R15", 0xFF80, 8, g[15]}, {"R14", 0xFF88, 8, g[14]}, {"R13", 0xFF90, 8, g[13]},
      {"R12", 0xFF98, 8, g[12]}, {"R11", 0xFFA0, 8, g[11]}, {"R10", 0xFFA8, 8, g[10]},
      {"R9", 0xFFB0, 8, g[9]}, {"R8", 0xFFB8, 8, g[8]}, {"RDI", 0xFFC0, 8, g[7]},
      {"RSI", 0xFFC8, 8, g[6]}, {"RBP", 0xFFD0, 8, g[5]}, {"RSP", 0xFFD8, 8, g[4]},
      {"RBX", 0xFFE0, 8, g[3]}, {"RDX", 0xFFE8, 8, g[2]}, {"RCX", 0xFFF0, 8, g[1]},
      {"RAX", 0xFFF8, 8, g[0]},
  };
  for (const field_t &f : fields)
    EXPECT_EQ(f.value, peek(kSmbase + f.offset, f.width))
        << f.name << " at SMBASE+0x" << std::hex << f.offset;

  // The handler's environment: real mode, CS = SMBASE >> 4 with base SMBASE
  // and 4 GiB limits, IP 0x8000, flags clear, paging and protection off.
  const kv_segment_reg_t &cs = kv_cpu.sregs[KV_SEG_REG_CS];
  EXPECT_EQ(0x3000u, cs.selector.value);
  EXPECT_EQ(kSmbase, cs.cache.u.segment.base);
  EXPECT_EQ(0xFFFFFFFFu, cs.cache.u.segment.limit_scaled);
  EXPECT_EQ(0u, cs.cache.u.segment.d_b);
  EXPECT_EQ(0u, cs.cache.u.segment.l);
  EXPECT_EQ(0x8000u, reg(KV_64BIT_REG_RIP));
  EXPECT_EQ(0x8000u, kv_cpu.prev_rip);
  EXPECT_EQ(0x2u, kv_cpu_c::force_flags());
  EXPECT_EQ(before.cr0 & 0x7FFFFFF2u, kv_cpu.cr0.val32);
  EXPECT_EQ(0u, kv_cpu.cr4.val32);
  EXPECT_EQ(0u, kv_cpu.efer.val32);
  EXPECT_EQ(0x400u, kv_cpu.dr7);
  EXPECT_EQ((unsigned)KV_MODE_IA32_REAL, kv_cpu.cpu_mode);
  EXPECT_EQ(1u, kv_cpu.disable_NMI);
  for (unsigned s : {KV_SEG_REG_ES, KV_SEG_REG_SS, KV_SEG_REG_DS, KV_SEG_REG_FS, KV_SEG_REG_GS}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(0u, kv_cpu.sregs[s].selector.value);
    EXPECT_EQ(0u, kv_cpu.sregs[s].cache.u.segment.base);
    EXPECT_EQ(0xFFFFFFFFu, kv_cpu.sregs[s].cache.u.segment.limit_scaled);
  }
  // Kept: CR2, CR3, DR6, the descriptor tables and the general registers.
  EXPECT_EQ(0xDEAD000u, kv_cpu.cr2);
  EXPECT_EQ(0x10000u, kv_cpu.cr3);
  EXPECT_EQ(0xFFFF4FF1u, kv_cpu.dr6);
  EXPECT_EQ(kHigh + 0x1000, kv_cpu.gdtr.base);
  EXPECT_EQ(0x18u, kv_cpu.tr.selector.value);
  for (unsigned r = 0; r < 16; r++) EXPECT_EQ(g[r], reg(r)) << r;
}

// An unchanged image brings the processor back exactly; handler edits of a
// selector and of an invalid LDTR's type are taken as they are.
TEST_F(Smm, RsmOfTheUnchangedImageRestoresLongModeAndAcceptsEdits) {
  long_mode(kCodeLinear + 0x40);
  for (unsigned r = 0; r < 16; r++) kv_cpu.gen_reg[r].rrx = 0xA5A5000000000000ull | (r << 8);
  kv_cpu_c::setEFlags(0x00000A93);
  snapshot_t before = snapshot();
  take_smi();
  ASSERT_EQ(-1, rsm());
  const snapshot_t after = snapshot();
  for (unsigned r = 0; r < 17; r++) EXPECT_EQ(before.gpr[r], after.gpr[r]) << r;
  EXPECT_EQ(before.eflags, after.eflags);
  EXPECT_EQ(before.cr0, after.cr0);
  EXPECT_EQ(before.cr3, after.cr3);
  EXPECT_EQ(before.cr4, after.cr4);
  EXPECT_EQ(before.efer, after.efer);
  EXPECT_EQ(before.dr6, after.dr6);
  EXPECT_EQ(before.dr7, after.dr7);
  EXPECT_EQ((unsigned)KV_MODE_LONG_64, after.mode);
  for (unsigned s = 0; s < 6; s++) expect_same_segment(before.sregs[s], after.sregs[s], "sreg");
  expect_same_segment(before.ldtr, after.ldtr, "LDTR");
  expect_same_segment(before.tr, after.tr, "TR");
  EXPECT_EQ(before.gdtr.base, after.gdtr.base);
  EXPECT_EQ(before.gdtr.limit, after.gdtr.limit);
  EXPECT_EQ(before.idtr.base, after.idtr.base);
  EXPECT_EQ(before.idtr.limit, after.idtr.limit);
  EXPECT_EQ(0u, kv_cpu.in_smm);
  EXPECT_EQ(kSmbase, kv_cpu.smbase);

  // Second round: FS selector 0x0F08, LDTR marked invalid with type 9.
  take_smi();
  poke32(kSmbase + 0xFE40, 0xC7930F08);
  poke32(kSmbase + 0xFE70, 0x00890020);
  ASSERT_EQ(-1, rsm());
  EXPECT_EQ(0u, kv_cpu.in_smm);
  EXPECT_EQ(0x0F08u, kv_cpu.sregs[KV_SEG_REG_FS].selector.value);
  EXPECT_EQ(0x1E1u, kv_cpu.sregs[KV_SEG_REG_FS].selector.index);
  EXPECT_EQ(0u, kv_cpu.ldtr.cache.valid);
  EXPECT_EQ(9u, kv_cpu.ldtr.cache.type);
}

// A long-mode image with CR4.PCIDE and a non-zero PCID in CR3 comes back.
TEST_F(Smm, RsmRestoresPcideInLongMode) {
  long_mode(kCodeLinear);
  kv_cpu.cr4.val32 |= KV_CR4_PCIDE_MASK;
  kv_cpu.cr3 = 0x10000 | 5;
  take_smi();
  ASSERT_EQ(-1, rsm());
  EXPECT_EQ(0u, kv_cpu.in_smm);
  EXPECT_TRUE(kv_cpu.cr4.get_PCIDE());
  EXPECT_EQ(0x10005u, kv_cpu.cr3);
  EXPECT_EQ((unsigned)KV_MODE_LONG_64, kv_cpu.cpu_mode);
}

TEST_F(Smm, RsmOutsideSmmIsUndefinedAndChangesNothing) {
  long_mode(kCodeLinear);
  kv_log_capture_c log(&kv_cpu);
  const snapshot_t before = snapshot();
  EXPECT_EQ(KV_UD_EXCEPTION, rsm());
  EXPECT_TRUE(log.has("RSM not in System Management Mode !"));
  const snapshot_t after = snapshot();
  EXPECT_EQ(before.cr0, after.cr0);
  EXPECT_EQ(before.efer, after.efer);
  EXPECT_EQ(before.mode, after.mode);
  EXPECT_EQ(before.sregs[KV_SEG_REG_CS].selector.value, after.sregs[KV_SEG_REG_CS].selector.value);
  EXPECT_EQ(0u, kv_cpu.in_smm);
}

// VMX operation is parked across SMM: entry turns it off and saves CR4
// without VMXE, RSM turns it back on with VMXE; RSM itself is refused in VMX
// root operation.
TEST_F(Smm, VmxIsParkedAcrossSmm) {
  long_mode(kCodeLinear);
  kv_cpu.cr4.val32 |= KV_CR4_VMXE_MASK;
  kv_cpu.in_vmx = 1;
  take_smi();
  EXPECT_EQ(0u, kv_cpu.in_vmx);
  EXPECT_EQ(1u, kv_cpu.in_smm_vmx);
  EXPECT_EQ(0u, peek(kSmbase + 0xFF48, 4) & KV_CR4_VMXE_MASK);
  {
    kv_log_capture_c log(&kv_cpu);
    ASSERT_EQ(-1, rsm());
    EXPECT_TRUE(log.has("SMM Restore: enable VMX host mode")) << log.text();
  }
  EXPECT_EQ(1u, kv_cpu.in_vmx);
  EXPECT_EQ(0u, kv_cpu.in_vmx_guest);
  EXPECT_TRUE(kv_cpu.cr4.get_VMXE());
  EXPECT_EQ((unsigned)KV_MODE_LONG_64, kv_cpu.cpu_mode);

  // In SMM with VMX root operation on (entered some other way): #UD.
  kv_cpu.in_smm = 1;
  {
    kv_log_capture_c log(&kv_cpu);
    EXPECT_EQ(KV_UD_EXCEPTION, rsm());
    EXPECT_TRUE(log.has("RSM in VMX root operation !"));
  }
  EXPECT_EQ(1u, kv_cpu.in_smm);
  kv_cpu.in_vmx = kv_cpu.in_smm_vmx = 0;
  kv_cpu.cr4.val32 &= ~KV_CR4_VMXE_MASK;
}

// An SMI wakes a halted processor; RSM resumes after the HLT, not in it.
TEST_F(Smm, SmiWakesAHaltAndRsmResumesAfterIt) {
  long_mode(kCodeLinear + 1);  // as after a HLT at kCodeLinear
  kv_cpu.activity_state = KV_ACTIVITY_STATE_HLT;
  take_smi();
  EXPECT_EQ((unsigned)KV_ACTIVITY_STATE_ACTIVE, kv_cpu.activity_state);
  EXPECT_EQ(kCodeLinear + 1, peek(kSmbase + 0xFF78, 8));
  ASSERT_EQ(-1, rsm());
  EXPECT_EQ((unsigned)KV_ACTIVITY_STATE_ACTIVE, kv_cpu.activity_state);
  EXPECT_EQ(kCodeLinear + 1, reg(KV_64BIT_REG_RIP));
}

// A handler that leaves an inconsistent image makes RSM shut the processor
// down, outside SMM, with the reason logged.
TEST_F(Smm, RsmRefusesInconsistentImagesAndShutsDown) {
  struct bad_t {
    const char *name;
    uint32_t offset;
    uint32_t and_mask, or_mask;
    const char *message;
  };
  const uint32_t all = 0xFFFFFFFF;
  const bad_t cases[] = {
      {"CR4.VMXE", 0xFF48, all, KV_CR4_VMXE_MASK,
       "SMM restore: CR4.VMXE is set in restore image !"},
      {"CR0.PG without PE", 0xFF58, ~KV_CR0_PE_MASK, 0,
       "SMM restore: CR0 consistency check failed !"},
      {"EFER reserved bit", 0xFED0, all, 0x2,
       "SMM restore: Attemp to set EFER reserved bits: 0x00000d03 !"},
      {"LMA with RFLAGS.VM", 0xFF70, all, EFlagsVMMask,
       "SMM restore: If EFER.LMA = 1 => RFLAGS.VM=0 !"},
      {"LMA without PAE", 0xFF48, ~KV_CR4_PAE_MASK, 0,
       "SMM restore: If EFER.LMA = 1 <=> CR4.PAE, CR0.PG, CR0.PE, EFER.LME=1 !"},
      {"paging bits without LMA", 0xFED0, ~KV_EFER_LMA_MASK, 0,
       "SMM restore: If EFER.LMA = 1 <=> CR4.PAE, CR0.PG, CR0.PE, EFER.LME=1 !"},
      {"CR3 reserved bits", 0xFF54, all, 0x100,
       "SMM restore: failed to restore CR3 !"},
      {"CS valid system descriptor", 0xFE10, ~(0x10u << 16), 0,
       "SMM restore: restored valid non segment 1 !"},
      {"LDTR valid TSS type", 0xFE70, ~(0xFu << 16), 0x9u << 16,
       "SMM restore: LDTR is not LDT descriptor type !"},
      {"TR LDT type", 0xFE90, ~(0xFu << 16), 0x2u << 16,
       "SMM restore: TR is not TSS descriptor type !"},
  };
  for (const bad_t &c : cases) {
    SCOPED_TRACE(c.name);
    long_mode(kCodeLinear);
    kv_cpu.activity_state = KV_ACTIVITY_STATE_ACTIVE;
    take_smi();
    const uint64_t a = kSmbase + c.offset;
    poke32(a, ((uint32_t)peek(a, 4) & c.and_mask) | c.or_mask);
    kv_log_capture_c log(&kv_cpu);
    rsm();
    EXPECT_TRUE(log.has(c.message)) << log.text();
    EXPECT_TRUE(log.has("RSM: Incorrect state when restoring CPU state - shutdown !"));
    EXPECT_EQ((unsigned)KV_ACTIVITY_STATE_HLT, kv_cpu.activity_state);
    EXPECT_EQ(0u, kv_cpu.in_smm);
  }
  kv_cpu.activity_state = KV_ACTIVITY_STATE_ACTIVE;
}

// A handler that writes a new SMBASE moves the next save area and entry point.
TEST_F(Smm, RsmRelocatesSmbase) {
  const uint64_t next = 0x50000;
  long_mode(kCodeLinear);
  kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = 0x1234567890ABCDEFull;
  take_smi();
  poke32(kSmbase + 0xFF00, (uint32_t)next);
  ASSERT_EQ(-1, rsm());
  EXPECT_EQ(next, kv_cpu.smbase);
  EXPECT_EQ((unsigned)KV_MODE_LONG_64, kv_cpu.cpu_mode);

  take_smi();
  EXPECT_EQ(0x5000u, kv_cpu.sregs[KV_SEG_REG_CS].selector.value);
  EXPECT_EQ(next, kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.base);
  EXPECT_EQ(next, peek(next + 0xFF00, 4));
  EXPECT_EQ(0x1234567890ABCDEFull, peek(next + 0xFFF8, 8));
  EXPECT_EQ(0x00020064u, peek(next + 0xFEFC, 4));
}

// In SMM a further SMI waits; the event word is let go meanwhile, so RSM
// raises it again and the latched SMI is taken at the next boundary.
TEST_F(Smm, SmiLatchedInSmmIsTakenAfterRsm) {
  long_mode(kCodeLinear);
  take_smi();
  poke32(kSmbase + 0xFFF8, 0xCAFE);  // saved RAX, to tell the second save apart
  kv_cpu_c::deliver_SMI();
  ASSERT_EQ(-1, events());
  EXPECT_EQ(1u, kv_cpu.pending_SMI);
  EXPECT_EQ(0u, kv_cpu.async_event);
  EXPECT_EQ(0xCAFEu, peek(kSmbase + 0xFFF8, 4));

  ASSERT_EQ(-1, rsm());
  EXPECT_EQ(0u, kv_cpu.in_smm);
  // More than the stop-trace bit: the main loop runs the event handler.
  EXPECT_NE(0u, kv_cpu.async_event & ~KV_ASYNC_EVENT_STOP_TRACE);
  ASSERT_EQ(-1, events());
  EXPECT_EQ(1u, kv_cpu.in_smm);
  EXPECT_EQ(0u, kv_cpu.pending_SMI);
  EXPECT_EQ(0xCAFEu, peek(kSmbase + 0xFFF8, 8));
}

// NMIs are blocked in SMM and delivered once RSM has unblocked them.
TEST_F(Smm, NmiIsHeldUntilRsm) {
  long_mode(kCodeLinear);
  take_smi();
  kv_cpu_c::deliver_NMI();
  ASSERT_EQ(-1, events());
  EXPECT_EQ(1u, kv_cpu.pending_NMI);
  EXPECT_EQ(0u, loop_rec.count('I'));
  ASSERT_EQ(-1, rsm());
  EXPECT_EQ(0u, kv_cpu.disable_NMI);
  ASSERT_EQ(-1, events());
  EXPECT_EQ(1u, loop_rec.count('I'));
  EXPECT_EQ(0u, kv_cpu.pending_NMI);
}

// ------------------------------------------------------------ kavro runs

const std::string kSmmGuest = std::string(KV_TEST_GUEST_DIR) + "/smm_lm";

const char kSmmGuestChecks[] = "smi rbx ok\nrevision ok\nsaved rip ok\n";

// The guest sends itself an SMI through the local APIC from 64-bit mode; its
// handler edits the saved RBX and the guest sees the edit after RSM.
TEST(SmmGuest, SelfSmiFromLongModeAndRsm) {
  const std::string dir = kvtest::make_temp_dir("smm_guest");
  // Start and end points the guest never reaches keep the run untraced.
  kvtest::run_result_t r = kvtest::run_guest(dir, "smm_lm.bin");
  EXPECT_EQ(1, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find(std::string(kSmmGuestChecks) + "done")) << r.out;
  EXPECT_NE(std::string::npos, r.err.find("Shutdown")) << r.err;
  const std::string log = kvtest::read_file(dir + "/kavro.log");
  EXPECT_NE(std::string::npos, log.find("RSM: Resuming from System Management Mode")) << log;
}

// Saved and restored at once inside the SMI handler (IP 0x8011, after it
// has read the saved RBX): the rebuilt machine is still in SMM, finishes the
// handler and returns to 64-bit mode.
TEST(SmmGuest, SaveAndRestoreInsideTheHandler) {
  const std::string dir = kvtest::make_temp_dir("smm_guest_restore");
  const std::string rc = dir + "/kavrorc";
  kvtest::write_file(rc, kvtest::nullkernel_options(kSmmGuest + ".bin", dir));
  kvtest::run_result_t r = kvtest::run_process(
      {"timeout", "-s", "KILL", "60", KV_TEST_BINARY, "-Wt,--elf-file=" + kSmmGuest + ".elf",
       "-Wt,--start-address=0x8011", "-Wt,-e", "-Wt,smm_end", "-Wt,--restore",
       "-Wt,--trace-file=" + dir + "/trace.pb", "-Wt,--state-file=" + dir + "/state", "-q", "-f",
       rc},
      "", dir, {"HOME=" + dir});
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  const size_t restored = r.out.find("[TESK] Restore finished");
  ASSERT_NE(std::string::npos, restored) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(kSmmGuestChecks, restored)) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("bad")) << r.out;
  const std::string saved = kvtest::read_file(dir + "/state/cpu0");
  EXPECT_NE(std::string::npos, saved.find("in_smm = true")) << saved.substr(0, 200);
  EXPECT_NE(std::string::npos, saved.find("smbase = 0x00030000")) << saved.substr(0, 200);
}

}  // namespace
}  // namespace looptest
