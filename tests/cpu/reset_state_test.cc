// Processor reset (power-on and INIT), a real-mode guest run from the reset
// vector, the saved-state list "cpu0" through a saved-state folder in every
// mode, and the register dump.
#include <string>

#include "config.h"
#include "gui/siminterface.h"
#include "support/kv_test_support.h"
#include "tests/cpu/loop_support.h"
#include "tests/memory/log_capture.h"

namespace looptest {
namespace {

// Timer callback that raises the kill request to end run(), for a guest that halts and does not
// ask to stop by itself.
void stop_run(void *) { kv_pc_system.kill_kavro_request = 1; }

class Reset : public LoopFixture {};

TEST_F(Reset, HardwareResetGivesThePowerOnState) {
  // A known signature in CPUID leaf 1, so that its copy in RDX can be checked after the reset.
  kv_cpu.cpuid_std_function[1].eax = 0x000306A9;
  kv_cpu_c::reset(KV_RESET_HARDWARE);
  const kv_segment_reg_t &cs = kv_cpu.sregs[KV_SEG_REG_CS];
  EXPECT_EQ(0xF000u, cs.selector.value);
  EXPECT_EQ(0x1E00u, cs.selector.index);
  // The hidden base is 0xFFFF0000 and not selector * 16 = 0xF0000. With IP 0xFFF0 it puts the
  // first fetch 16 bytes below 4 GiB.
  EXPECT_EQ(0xFFFF0000u, cs.cache.u.segment.base);
  EXPECT_EQ(0xFFFFu, cs.cache.u.segment.limit_scaled);
  EXPECT_EQ(7u, cs.cache.valid);
  EXPECT_EQ(0xFFF0u, reg(KV_64BIT_REG_RIP));
  EXPECT_EQ(0x000306A9u, reg(KV_64BIT_REG_RDX));
  EXPECT_EQ(0x2u, kv_cpu_c::read_eflags());
  EXPECT_EQ(0x60000010u, kv_cpu.cr0.val32);
  EXPECT_EQ(0xFFFF0FF0u, kv_cpu.dr6);
  EXPECT_EQ(0x400u, kv_cpu.dr7);
  EXPECT_EQ(0x30000u, kv_cpu.smbase);
  EXPECT_EQ(0xFEE00900u, kv_cpu.msr.apicbase);
  EXPECT_EQ(0x20200u, kv_cpu.msr.fmask);
  EXPECT_EQ(0x806u, kv_cpu.msr.mtrr_deftype);
  EXPECT_EQ(0x0007040600070406ull, kv_cpu.msr.pat);
  EXPECT_EQ(0x5555u, kv_cpu.the_i387.twd);
  EXPECT_EQ(0x1F80u, kv_cpu.mxcsr.mxcsr);
  EXPECT_EQ(0xFFFFu, kv_cpu.mxcsr_mask);  // SSE2
  EXPECT_EQ((unsigned)KV_MODE_IA32_REAL, kv_cpu.cpu_mode);
  EXPECT_EQ(2u, kv_cpu.ldtr.cache.type);
  EXPECT_EQ(0xBu, kv_cpu.tr.cache.type);
  EXPECT_EQ(0u, kv_cpu.fetchModeMask);
  // The first fetch is from linear 0xFFFFFFF0.
  kv_cpu_c::prefetch();
  EXPECT_EQ(0xFFFFF000u, kv_cpu.pAddrPage);
  // pAddrPage + RIP is 0xFFFFF000 + 0xFFF0, so the bias must be -0xF000: it turns RIP into the
  // offset 0xFF0 inside the page.
  EXPECT_EQ(0xFFFFFFF0u, kv_cpu.pAddrPage + reg(KV_64BIT_REG_RIP) + kv_cpu.eipPageBias);
}

TEST_F(Reset, InitKeepsWhatOnlyPowerOnClears) {
  kv_cpu.the_i387.cwd = 0x037F;
  kv_cpu.the_i387.st_space[3].fraction = 0x8000000000000001ull;
  kv_cpu.xmm[5].xmm_u64[1] = 0x1234;
  kv_cpu.msr.mtrrphys[3] = 0xABC;
  kv_cpu.msr.pat = 0x1111;
  kv_cpu.msr.tsc_last_reset = 77;
  kv_cpu.smbase = 0xA0000;
  kv_cpu.msr.sysenter_cs_msr = 8;
  kv_cpu_c::reset(KV_RESET_SOFTWARE);
  EXPECT_EQ(0x037Fu, kv_cpu.the_i387.cwd);
  EXPECT_EQ(0x8000000000000001ull, kv_cpu.the_i387.st_space[3].fraction);
  EXPECT_EQ(0x1234u, kv_cpu.xmm[5].xmm_u64[1]);
  EXPECT_EQ(0xABCu, kv_cpu.msr.mtrrphys[3]);
  EXPECT_EQ(0x1111u, kv_cpu.msr.pat);
  EXPECT_EQ(77u, kv_cpu.msr.tsc_last_reset);
  EXPECT_EQ(0xA0000u, kv_cpu.smbase);
  // sysenter_cs_msr is the counterexample: INIT does clear it, so the call has not simply left the
  // whole processor alone.
  EXPECT_EQ(0u, kv_cpu.msr.sysenter_cs_msr);
  EXPECT_EQ(0xFFF0u, reg(KV_64BIT_REG_RIP));
  // The control word, XMM5, the MTRR and smbase now take their power-on values, so the checks
  // above did hold something a reset can change.
  kv_cpu_c::reset(KV_RESET_HARDWARE);
  EXPECT_EQ(0x0040u, kv_cpu.the_i387.cwd);
  EXPECT_EQ(0u, kv_cpu.xmm[5].xmm_u64[1]);
  EXPECT_EQ(0u, kv_cpu.msr.mtrrphys[3]);
  EXPECT_EQ(0x30000u, kv_cpu.smbase);
}

TEST_F(Reset, RealModeGuestAtTheResetVectorRunsToHlt) {
  ASSERT_TRUE(handler_built(KV_IA_MOV_RXIw));
  ASSERT_TRUE(handler_built(KV_IA_ADD_EwGw));
  ASSERT_TRUE(handler_built(KV_IA_MOV_OdAX));
  // F000:FFF0: jmp near F000:E000 (the BIOS area at the top of 4 GiB).
  const uint8_t vec[] = {0xE9, 0x0D, 0xE0};
  // The mask maps the top 2 MiB of the 4 GiB space to ROM offsets: 0xFFFFFFF0 becomes 0x1FFFF0.
  // The jump adds 0xE00D to the next IP 0xFFF3, which wraps in 16 bits to 0xE000.
  memcpy(kv_mem.rom + (0xFFFFFFF0u & 0x1FFFFF), vec, sizeof(vec));
  // F000:E000: mov ax,0x1234; mov bx,0x1111; add ax,bx; mov [0x500],ax; hlt
  const uint8_t code[] = {0xB8, 0x34, 0x12, 0xBB, 0x11, 0x11, 0x01, 0xD8,
                          0xA3, 0x00, 0x05, 0xF4};
  // A near jump keeps the CS base of 0xFFFF0000, so the code must lie at 0xFFFFE000, ROM offset
  // 0x1FE000, and not below 1 MiB.
  memcpy(kv_mem.rom + (0xFFFFE000u & 0x1FFFFF), code, sizeof(code));
  // The guest ends in HLT, so the run is ended by this timer after 10000 ticks; it has to be
  // registered before run().
  kv_pc_system.register_timer_ticks(nullptr, stop_run, 10000, false, true, "stop");
  run();
  EXPECT_EQ(0x2345u, reg(KV_64BIT_REG_RAX) & 0xFFFF);
  EXPECT_EQ(0x1111u, reg(KV_64BIT_REG_RBX));
  EXPECT_EQ(0x2345u, peek(0x500, 2));
  EXPECT_EQ((unsigned)KV_ACTIVITY_STATE_HLT, kv_cpu.activity_state);
  // The program is 12 bytes long, so RIP has passed the HLT: 0xE000 + 12 = 0xE00C.
  EXPECT_EQ(0xE00Cu, reg(KV_64BIT_REG_RIP));
  EXPECT_EQ(0xF000u, kv_cpu.sregs[KV_SEG_REG_CS].selector.value);
}

// ------------------------------------------------------------ saved state

struct mode_case_t {
  const char *name;
  unsigned mode;
};

// WithParamInterface adds the parameter to the existing LoopFixture. GetParam() works only in the
// TEST_P test; the TEST_F test on this class must not call it.
class SavedState : public LoopFixture, public ::testing::WithParamInterface<mode_case_t> {
 protected:
  void SetUp() override {
    LoopFixture::SetUp();
    dir = kvtest::make_temp_dir("c2_cpu_state");
    folder = dir + "/state";
    new_pass();
  }
  void TearDown() override {
    kv_delete_siminterface();
    LoopFixture::TearDown();
  }
  // Replaces SIM with a new interface and registers the processor's entries in it again, after the
  // options and the save/restore root are set up. kv_cpu itself is not replaced, so a test must
  // overwrite its registers to see what a restore brings back.
  void new_pass() {
    kv_delete_siminterface();
    kv_init_siminterface();
    kv_init_options();
    SIM->init_save_restore();
    kv_cpu_c::register_state();
  }
  static void segment(unsigned s, uint16_t sel, uint64_t base, uint32_t limit, uint8_t type,
                      unsigned d_b, unsigned l, unsigned dpl) {
    kv_segment_reg_t &r = kv_cpu.sregs[s];
    r.selector.value = sel;
    r.selector.index = sel >> 3;
    r.selector.ti = (sel >> 2) & 1;
    r.selector.rpl = sel & 3;
    // Selectors 0 to 3 are null in protected mode, so their cache is marked unusable. build()
    // gives such selectors to real-mode segments too, where the restore must make them usable all
    // the same.
    r.cache.valid = (sel > 3) ? SegValidCache : 0;
    r.cache.p = 1;
    r.cache.dpl = (uint8_t)dpl;
    r.cache.segment = 1;
    r.cache.type = type;
    r.cache.u.segment.base = base;
    r.cache.u.segment.limit_scaled = limit;
    // A limit above 20 bits can only come from page granularity. 0xFFFFF is the largest
    // byte-granular one and leaves g at 0.
    r.cache.u.segment.g = limit > 0xFFFFF;
    r.cache.u.segment.d_b = d_b;
    r.cache.u.segment.l = l;
    // Set on one segment only, so that a bit restored into the wrong segment shows.
    r.cache.u.segment.avl = s == KV_SEG_REG_GS;
  }
  // A processor state of the mode with every register distinct.
  static void build(unsigned mode) {
    // Register 0 gets 0x0101010101010101 and register 1 gets 0x0202020202020203, so swapped
    // registers and a lost upper half both show.
    for (unsigned n = 0; n < KV_GENERAL_REGISTERS; n++)
      kv_cpu.gen_reg[n].rrx = 0x0101010101010101ull * (n + 1) + n;
    const bool is64 = mode == KV_MODE_LONG_64;
    kv_cpu.set_rip(is64 ? 0x00007FFF12345678ull : 0x1234);
    kv_cpu.cr0.val32 = mode == KV_MODE_IA32_REAL ? 0x10 : 0x11;
    kv_cpu.efer.val32 = 0;
    uint32_t flags = 0x8D7;  // CF PF AF ZF SF OF set, bit 1
    // The comparison relies on the long modes having the highest mode constants.
    if (mode >= KV_MODE_LONG_COMPAT) {
      kv_cpu.cr0.val32 |= KV_CR0_PG_MASK;
      kv_cpu.cr4.val32 = KV_CR4_PAE_MASK;
      kv_cpu.cr3 = 0x5000;
      kv_cpu.efer.val32 = KV_EFER_LME_MASK | KV_EFER_LMA_MASK | KV_EFER_SCE_MASK;
    }
    if (mode == KV_MODE_IA32_V8086) flags |= EFlagsVMMask | EFlagsIFMask | (3 << 12);
    kv_cpu_c::setEFlags(flags);
    // A pending lazy result as well: ZF from a zero result.
    kv_cpu.oszapc.result = 0;
    // The ZF stored by setEFlags() is 1 too, so the pending result agrees with `flags`.
    kv_cpu.lf_flags_status = EFlagsZFMask;
    if (mode == KV_MODE_IA32_REAL || mode == KV_MODE_IA32_V8086) {
      const unsigned dpl = mode == KV_MODE_IA32_V8086 ? 3 : 0;
      // The bases are selector * 16, as a real-mode load gives: 0x0002 becomes 0x20. Selectors 0
      // to 3 are ordinary values here, not null ones.
      segment(KV_SEG_REG_CS, 0x0002, 0x20, 0xFFFF, 3, 0, 0, dpl);
      segment(KV_SEG_REG_DS, 0x0000, 0, 0xFFFF, 3, 0, 0, dpl);
      segment(KV_SEG_REG_ES, 0x1234, 0x12340, 0xFFFF, 3, 0, 0, dpl);
      segment(KV_SEG_REG_SS, 0x0003, 0x30, 0xFFFF, 3, 0, 0, dpl);
      segment(KV_SEG_REG_FS, 0x0001, 0x10, 0xFFFF, 3, 0, 0, dpl);
      segment(KV_SEG_REG_GS, 0xB800, 0xB8000, 0xFFFF, 3, 0, 0, dpl);
    } else {
      segment(KV_SEG_REG_CS, 0x0008, 0, 0xFFFFFFFF, 0xB, mode == KV_MODE_LONG_64 ? 0 : 1,
              mode == KV_MODE_LONG_64, 0);
      segment(KV_SEG_REG_DS, 0x0000, 0, 0, 0, 0, 0, 0);
      segment(KV_SEG_REG_ES, 0x0010, 0x1000, 0xFFFFF, 3, 1, 0, 0);
      segment(KV_SEG_REG_SS, 0x0010, 0, 0xFFFFFFFF, 3, 1, 0, 0);
      // A base above 4 GiB shows that more than the low 32 bits are saved.
      segment(KV_SEG_REG_FS, 0x0013, 0x7FFF00001000ull, 0xFFFFFFFF, 3, 1, 0, 3);
      segment(KV_SEG_REG_GS, 0x0018, 0x2000, 0xFFFFFFFF, 3, 1, 0, 0);
    }
    kv_cpu.gdtr.base = 0x11000;
    kv_cpu.gdtr.limit = 0x7F;
    kv_cpu.idtr.base = 0x12000;
    kv_cpu.idtr.limit = 0x7FF;
    kv_cpu.ldtr.selector.value = 0x28;
    kv_cpu.ldtr.cache.valid = 1;
    kv_cpu.ldtr.cache.type = 2;
    kv_cpu.ldtr.cache.u.segment.base = 0x13000;
    kv_cpu.tr.selector.value = 0x30;
    kv_cpu.tr.cache.valid = 1;
    kv_cpu.tr.cache.type = 0xB;
    kv_cpu.tr.cache.u.segment.base = 0x14000;
    kv_cpu.tr.cache.u.segment.limit_scaled = 0x67;
    kv_cpu.dr[2] = 0xDEAD;
    kv_cpu.dr7 = 0x455;
    kv_cpu.cr2 = 0xFFFFFFFF80001000ull;
    kv_cpu.msr.lstar = 0xFFFFFFFF81000000ull;
    kv_cpu.msr.mtrrphys[5] = 0x5555;
    kv_cpu.the_i387.st_space[7].exp = 0x3FFF;
    kv_cpu.xmm[15].xmm_u64[0] = 0xF00D;
    kv_cpu.inhibit_mask = KV_INHIBIT_INTERRUPTS;
    kv_cpu.cpu_mode = mode;
    // Comes last, once the control registers, EFER, EFLAGS and CS all describe the mode; the test
    // then asserts that cpu_mode is still the one chosen.
    kv_cpu_c::handleCpuModeChange();
  }
  std::string dir, folder;
};

TEST_P(SavedState, RestoreIntoAFreshProcessorGivesEqualRegisters) {
  const unsigned mode = GetParam().mode;
  build(mode);
  ASSERT_EQ(mode, kv_cpu.cpu_mode);
  const uint32_t flags = kv_cpu_c::read_eflags();
  // Marks ZF as pending again after read_eflags(), so that save_state() meets a lazy flag and has
  // to save its computed value.
  kv_cpu.lf_flags_status = EFlagsZFMask;
  kv_gen_reg_t regs[KV_GEN_REG_COUNT];
  memcpy(regs, kv_cpu.gen_reg, sizeof(regs));
  kv_segment_reg_t sregs[6];
  memcpy(sregs, kv_cpu.sregs, sizeof(sregs));
  const uint32_t fetch_mode = kv_cpu.fetchModeMask;
  ASSERT_TRUE(SIM->save_state(folder.c_str()));
  EXPECT_NE(std::string::npos, kvtest::read_file(folder + "/cpu0").find("RAX"));

  // A new pass with a processor that holds other values.
  new_pass();
  kv_cpu_c::reset(KV_RESET_HARDWARE);
  // All ones is a value build() gives to no register, so one that the restore misses shows.
  for (unsigned n = 0; n < KV_GENERAL_REGISTERS; n++) kv_cpu.gen_reg[n].rrx = ~0ull;
  ASSERT_TRUE(SIM->restore_kavro_param(SIM->get_kavro_root(), folder.c_str(), "cpu0"));
  // Has to run between reading the parameters back and comparing, since the checks also cover
  // derived state such as fetchModeMask and CPL.
  kv_cpu_c::after_restore_state();

  EXPECT_EQ(mode, kv_cpu.cpu_mode);
  for (unsigned n = 0; n <= KV_64BIT_REG_RIP; n++) EXPECT_EQ(regs[n].rrx, reg(n)) << n;
  EXPECT_EQ(flags, kv_cpu_c::read_eflags());
  for (unsigned s = 0; s < 6; s++) {
    const kv_segment_reg_t &a = sregs[s], &b = kv_cpu.sregs[s];
    // In real mode CS keeps its selector value 0x0002 although its rpl field becomes 0, so the two
    // are compared separately.
    EXPECT_EQ(a.selector.value, b.selector.value) << s;
    // In real and virtual-8086 mode the restore sets CPL (CS.rpl) to 0 or 3.
    if (s != KV_SEG_REG_CS || mode > KV_MODE_IA32_V8086) {
      EXPECT_EQ(a.selector.rpl, b.selector.rpl) << s;
    }
    EXPECT_EQ(a.cache.u.segment.base, b.cache.u.segment.base) << s;
    EXPECT_EQ(a.cache.u.segment.limit_scaled, b.cache.u.segment.limit_scaled) << s;
    EXPECT_EQ(a.cache.type, b.cache.type) << s;
    EXPECT_EQ(a.cache.dpl, b.cache.dpl) << s;
    EXPECT_EQ(a.cache.p, b.cache.p) << s;
    EXPECT_EQ(a.cache.u.segment.g, b.cache.u.segment.g) << s;
    EXPECT_EQ(a.cache.u.segment.d_b, b.cache.u.segment.d_b) << s;
    EXPECT_EQ(a.cache.u.segment.l, b.cache.u.segment.l) << s;
    EXPECT_EQ(a.cache.u.segment.avl, b.cache.u.segment.avl) << s;
    // Real-mode and virtual-8086 segments stay usable whatever the
    // selector; elsewhere a null selector leaves the cache invalid.
    if (mode <= KV_MODE_IA32_V8086)
      EXPECT_TRUE(b.cache.valid & SegValidCache) << s;
    else
      EXPECT_EQ(a.selector.value > 3, (b.cache.valid & SegValidCache) != 0) << s;
  }
  EXPECT_EQ(fetch_mode, kv_cpu.fetchModeMask);
  if (mode == KV_MODE_IA32_REAL) {
    EXPECT_EQ(0u, kv_cpu_c::get_cpl());
  }
  if (mode == KV_MODE_IA32_V8086) {
    EXPECT_EQ(3u, kv_cpu_c::get_cpl());
  }
  EXPECT_EQ(0x11000u, kv_cpu.gdtr.base);
  EXPECT_EQ(0x7FFu, kv_cpu.idtr.limit);
  EXPECT_EQ(0x28u, kv_cpu.ldtr.selector.value);
  EXPECT_EQ(0x13000u, kv_cpu.ldtr.cache.u.segment.base);
  EXPECT_EQ(0xBu, kv_cpu.tr.cache.type);
  EXPECT_EQ(0x67u, kv_cpu.tr.cache.u.segment.limit_scaled);
  EXPECT_EQ(0xDEADu, kv_cpu.dr[2]);
  EXPECT_EQ(0x455u, kv_cpu.dr7);
  EXPECT_EQ(0xFFFFFFFF80001000ull, kv_cpu.cr2);
  EXPECT_EQ(0xFFFFFFFF81000000ull, kv_cpu.msr.lstar);
  EXPECT_EQ(0x5555u, kv_cpu.msr.mtrrphys[5]);
  EXPECT_EQ(0x3FFFu, kv_cpu.the_i387.st_space[7].exp);
  EXPECT_EQ(0xF00Du, kv_cpu.xmm[15].xmm_u64[0]);
  EXPECT_EQ((unsigned)KV_INHIBIT_INTERRUPTS, kv_cpu.inhibit_mask);
  // An empty fetch window makes the next fetch look up the page of RIP again instead of using one
  // from before the restore.
  EXPECT_EQ(0u, kv_cpu.eipPageWindowSize);
}

INSTANTIATE_TEST_SUITE_P(Modes, SavedState,
                         ::testing::Values(mode_case_t{"real", KV_MODE_IA32_REAL},
                                           mode_case_t{"v8086", KV_MODE_IA32_V8086},
                                           mode_case_t{"protected", KV_MODE_IA32_PROTECTED},
                                           mode_case_t{"compat", KV_MODE_LONG_COMPAT},
                                           mode_case_t{"long64", KV_MODE_LONG_64}),
                         [](const ::testing::TestParamInfo<mode_case_t> &p) {
                           return std::string(p.param.name);
                         });

TEST_F(SavedState, ComputedEntriesAndTheirMismatchMessages) {
  kv_log_capture_c log(&kv_cpu);
  kv_cpu.cpuid_std_function[1].eax = 0x306A9;
  ASSERT_TRUE(SIM->save_state(folder.c_str()));
  const std::string text = kvtest::read_file(folder + "/cpu0");
  EXPECT_NE(std::string::npos, text.find("0x000306a9")) << text.substr(0, 300);
  new_pass();
  // The saved version 0x306A9 now meets a processor that reports 0x306A8. The mismatch is only
  // logged: the restore still returns true.
  kv_cpu.cpuid_std_function[1].eax = 0x306A8;
  ASSERT_TRUE(SIM->restore_kavro_param(SIM->get_kavro_root(), folder.c_str(), "cpu0"));
  EXPECT_TRUE(log.has("save/restore: CPU version mismatch"));
}

// -------------------------------------------------------------- the dump

TEST_F(Reset, RegisterDumpShowsModeStateFlagsAndSegments) {
  kv_log_capture_c log(&kv_cpu);
  real_mode(0x1000);
  poke(0x1000, {0x90});
  // 9 is no known activity state, so the dump has to fall back to its text for unknown ones.
  kv_cpu.activity_state = 9;
  kv_cpu.oszapc.result = 0;
  kv_cpu.lf_flags_status = EFlagsZFMask;
  kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = 0x1122334455667788ull;
  kv_cpu_c::debug(0x1000);
  EXPECT_EQ((uint32_t)EFlagsZFMask, kv_cpu.lf_flags_status);  // computed, not stored
  EXPECT_TRUE(log.has("CPU is in real mode (unknown state)")) << log.text();
  EXPECT_TRUE(log.has("| RAX=1122334455667788  RBX=0000000000000000"));
  // Capital letters mark set flags: only ZF here, which comes from the pending zero result.
  EXPECT_TRUE(log.has("| IOPL=0 id vip vif ac vm rf nt of df if tf sf ZF af pf cf"));
  EXPECT_TRUE(log.has("|  CS:0000( 0000| 0|  0) 00000000 0000ffff 0 0"));
  // The disassembler's text, then " : " and the bytes.
  EXPECT_TRUE(log.has("0x0000000000001000>> nop")) << log.text();
  EXPECT_TRUE(log.has(" : 90\n")) << log.text();
  EXPECT_STREQ("unknown mode", kv_cpu_c::cpu_mode_string(5));
  EXPECT_STREQ("executing mwait inhibit interrups", kv_cpu_c::cpu_state_string(5));
}

TEST_F(Reset, InstructionLogMarksPageSplitInstructions) {
  kv_log_capture_c log(&kv_cpu);
  real_mode(0x1FFE);
  // Three bytes from 0x1FFE end at 0x2000, in the next page, so the log names the split instead of
  // disassembling.
  poke(0x1FFE, {0xB8, 0x34, 0x12});
  kv_cpu_c::debug_disasm_instruction(0x1FFE);
  EXPECT_TRUE(log.has("0x0000000000001ffe: (instruction unavailable) page split instruction"));
}

}  // namespace
}  // namespace looptest
