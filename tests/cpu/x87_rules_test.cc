// x87 rules the host cannot show: device-not-available and pending-error
// delivery at x87 instructions, the pointer fields, faulting memory
// operands, the real-mode environment layouts, BCD digits above 9, the
// FPU_exception edge list, the system's values where the host deviates,
// the undefined encodings, and any bit pattern loaded from memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "cpu/cpu.h"
#include "cpu_harness.h"
#include "fp_values.h"
#include "fpu/fpu.h"
#include "iodev/iodev.h"
#include "support/kv_log_capture.h"

namespace {

using kv_harness::fp_x80;
using kv_harness::step;
typedef std::vector<uint8_t> bytes_t;

const int kOk = -1;
const uint64_t kData = 0x3000;  // EBX points here

class RecordingPic : public kv_pic_stub_c {
 public:
  void raise_irq(unsigned irq) override { raised.push_back(irq); }
  void lower_irq(unsigned) override {}
  std::vector<unsigned> raised;
};

i387_t &fpu() { return kv_cpu.the_i387; }

class X87Rules : public ::testing::Test {
 protected:
  void SetUp() override { setup(kv_harness::KV_H_PROT32); }
  void TearDown() override { kv_devices.pluginPicDevice = &kv_devices.stubPic; }
  void setup(kv_harness::cpu_setup_t mode) {
    kv_harness::cpu_setup(mode);
    kv_cpu.cr0.val32 |= KV_CR0_NE_MASK;
    fpu().init();
    kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = kData;
    kv_devices.pluginPicDevice = &pic;
    static const uint8_t zero[0x200] = {};
    kv_harness::guest_write(kData, zero, sizeof zero);
  }
  int exec(const bytes_t &b) { return kv_harness::run(b.data(), (unsigned)b.size()); }
  // ST(k) = vals[k], the rest empty.
  void stack(std::initializer_list<floatx80> vals) {
    fpu().init();
    for (auto it = std::rbegin(vals); it != std::rend(vals); ++it) {
      fpu().FPU_push();
      fpu().FPU_save_regi(*it, 0);
    }
  }
  uint64_t peek(uint64_t a, unsigned n) {
    uint64_t v = 0;
    kv_harness::guest_read(a, &v, n);
    return v;
  }
  void poke(uint64_t a, uint64_t v, unsigned n) { kv_harness::guest_write(a, &v, n); }
  RecordingPic pic;
};

const floatx80 kOne = fp_x80(0x3FFF, 0x8000000000000000ull);
const floatx80 kTwo = fp_x80(0x4000, 0x8000000000000000ull);
const floatx80 kThird = fp_x80(0x3FFD, 0xAAAAAAAAAAAAAAABull);

// ------------------------------------------------------------ entry checks
TEST_F(X87Rules, DeviceNotAvailableForEmOrTs) {
  const bytes_t forms[] = {{0xD9, 0xE8}, {0xDB, 0xE3}, {0xDF, 0xE0}, {0xD9, 0x3B}, {0xDD, 0x33}, {0xD9, 0xD0}};
  for (const bytes_t &f : forms)
    for (uint32_t bits : {0u, KV_CR0_EM_MASK, KV_CR0_TS_MASK, KV_CR0_MP_MASK}) {
      setup(kv_harness::KV_H_PROT32);
      kv_cpu.cr0.val32 |= bits;
      const int want = (bits & (KV_CR0_EM_MASK | KV_CR0_TS_MASK)) ? KV_NM_EXCEPTION : kOk;
      EXPECT_EQ(exec(f), want) << std::hex << (unsigned)f[0] << " " << (unsigned)f[1] << " cr0 " << bits;
      if (want != kOk) {
        EXPECT_EQ(fpu().cwd, 0x037F);  // FNINIT did not run either
      }
    }
}

// NE set: #MF before the instruction changes anything. NE clear: the info
// line, line 13, and the instruction completes. The no-wait forms never
// deliver.
TEST_F(X87Rules, PendingErrorAtX87Instructions) {
  for (bool ne : {true, false}) {
    setup(kv_harness::KV_H_PROT32);
    if (!ne) kv_cpu.cr0.val32 &= ~KV_CR0_NE_MASK;
    stack({kOne});
    fpu().cwd = 0x037E;
    fpu().swd = 0x8081;
    fpu().foo = 0x123;
    fpu().fip = 0x4444;
    const i387_t before = fpu();
    kvtest::module_log_capture_c log(&kv_cpu);
    EXPECT_EQ(exec({0xD9, 0xE8}), ne ? KV_MF_EXCEPTION : kOk);  // FLD1
    if (ne) {
      EXPECT_EQ(memcmp(&before, &fpu(), sizeof before), 0);
      EXPECT_TRUE(pic.raised.empty());
    } else {
      EXPECT_EQ(fpu().tos, (before.tos - 1) & 7);
      EXPECT_EQ(fpu().FPU_read_regi(0).exp, 0x3FFF);
      EXPECT_EQ(pic.raised, std::vector<unsigned>{13});
      EXPECT_TRUE(log.has("math_abort: MSDOS compatibility FPU exception"));
    }
    // FNSTSW AX and FNINIT do not wait.
    pic.raised.clear();
    EXPECT_EQ(exec({0xDF, 0xE0, 0xDB, 0xE3}), kOk);
    EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RAX].word.rx & 0x80FF, 0x8081);
    EXPECT_TRUE(pic.raised.empty());
  }
}

// FLDCW that unmasks a flagged exception creates the pending error; FNOP
// then raises #MF before recording itself; FNCLEX clears it.
TEST_F(X87Rules, ControlWordLoadCreatesPendingError) {
  fpu().swd = 0x0001;
  poke(kData, 0x037E, 2);
  EXPECT_EQ(exec({0xD9, 0x2B}), kOk);  // FLDCW [ebx]
  EXPECT_EQ(fpu().swd, 0x8081);
  fpu().foo = 0;
  EXPECT_EQ(exec({0xD9, 0xD0}), KV_MF_EXCEPTION);
  EXPECT_EQ(fpu().foo, 0);
  EXPECT_EQ(exec({0xDB, 0xE2}), kOk);
  EXPECT_EQ(fpu().swd, 0x0000);
  EXPECT_EQ(exec({0xD9, 0xD0}), kOk);
  EXPECT_EQ(fpu().foo, 0x1D0);
}

// ------------------------------------------------------------ pointers
TEST_F(X87Rules, LastInstructionPointers) {
  kv_cpu.sregs[KV_SEG_REG_CS].selector.value = 0x1B;
  kv_cpu.sregs[KV_SEG_REG_SS].selector.value = 0x2B;
  poke(kData + 0x10, 0x3F800000, 4);
  kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = 0x1234;
  EXPECT_EQ(step((const uint8_t *)"\x36\xD9\x43\x10", 4), kOk);  // FLD dword [ss:ebx+0x10]
  EXPECT_EQ(fpu().foo, 0x143);
  EXPECT_EQ(fpu().fip, 0x1234u);
  EXPECT_EQ(fpu().fcs, 0x1B);
  EXPECT_EQ(fpu().fdp, kData + 0x10);
  EXPECT_EQ(fpu().fds, 0x2B);
  // A register form keeps the data pointer; FNSTCW records nothing.
  EXPECT_EQ(step((const uint8_t *)"\xD9\xE1", 2), kOk);  // FABS at 0x1238
  EXPECT_EQ(fpu().foo, 0x1E1);
  EXPECT_EQ(fpu().fip, 0x1238u);
  EXPECT_EQ(fpu().fdp, kData + 0x10);
  EXPECT_EQ(step((const uint8_t *)"\xD9\x7B\x20", 3), kOk);  // FNSTCW [ebx+0x20]
  EXPECT_EQ(fpu().foo, 0x1E1);
  EXPECT_EQ(fpu().fdp, kData + 0x10);
  // A faulting load leaves them as they were.
  kv_cpu.sregs[KV_SEG_REG_DS].cache.u.segment.limit_scaled = kData + 0x3F;
  EXPECT_EQ(step((const uint8_t *)"\xDD\x43\x40", 3), KV_GP_EXCEPTION);
  EXPECT_EQ(fpu().foo, 0x1E1);
  EXPECT_EQ(fpu().tos, 7);
}

// ------------------------------------------------------------ faulting memory
TEST_F(X87Rules, FaultingStoresAndLoads) {
  kv_segment_reg_t &ds = kv_cpu.sregs[KV_SEG_REG_DS];
  ds.cache.u.segment.limit_scaled = kData + 0x107;  // [ebx+0x100] has 8 bytes
  struct {
    const char *name;
    bytes_t code;
  } const stores[] = {
      {"fst m64 at the edge", {0xDD, 0x93, 0x01, 0x01, 0, 0}},  // [ebx+0x101]
      {"fistp m32 beyond", {0xDB, 0x9B, 0x08, 0x01, 0, 0}},
      {"fbstp", {0xDF, 0xB3, 0x00, 0x01, 0, 0}},
  };
  for (const auto &s : stores) {
    stack({kThird, kTwo});
    fpu().swd = 0x0200 | 0x0004;  // C1 and ZE from before
    const uint16_t sw = fpu().swd;
    EXPECT_EQ(exec(s.code), KV_GP_EXCEPTION) << s.name;
    EXPECT_EQ(fpu().swd, sw) << s.name;
    EXPECT_EQ(fpu().tos, 6) << s.name;
    EXPECT_EQ(fpu().foo & 0x7FF, ((s.code[0] << 8) | s.code[1]) & 0x7FF) << s.name;
  }
  // FSTP m80: the fraction fits, the exponent word does not; C1 stays
  // cleared and nothing pops.
  stack({kThird});
  fpu().swd = 0x0200;
  EXPECT_EQ(exec({0xDB, 0xBB, 0x00, 0x01, 0, 0}), KV_GP_EXCEPTION);
  EXPECT_EQ(fpu().swd, 0x0000);
  EXPECT_EQ(fpu().tos, 7);
  EXPECT_EQ(peek(kData + 0x100, 8), kThird.fraction);
  // A faulting FLD changes nothing.
  stack({kOne});
  const i387_t before = fpu();
  EXPECT_EQ(exec({0xDB, 0xAB, 0x00, 0x01, 0, 0}), KV_GP_EXCEPTION);  // FLD m80
  EXPECT_EQ(memcmp(&before, &fpu(), sizeof before), 0);
}

// FLDENV and FRSTOR read from the top down: a fault at a low field keeps
// the higher ones. An expand-down segment refuses the low part.
TEST_F(X87Rules, EnvironmentLoadFaultingHalfway) {
  const uint32_t img = kData + 0x100;
  const uint32_t env[7] = {0xFFFF037A, 0xFFFF3800, 0xFFFF0000, 0x11112222, 0x0155001B, 0x33334444, 0xFFFF002B};
  for (unsigned k = 0; k < 7; k++) poke(img + 4 * k, env[k], 4);
  kv_segment_reg_t &ds = kv_cpu.sregs[KV_SEG_REG_DS];
  ds.cache.type = 7;  // expand-down, writable
  ds.cache.valid = SegValidCache;
  ds.cache.u.segment.limit_scaled = img + 11;  // offsets 12 and up are valid
  EXPECT_EQ(exec({0xD9, 0xA3, 0x00, 0x01, 0, 0}), KV_GP_EXCEPTION);  // FLDENV [ebx+0x100]
  EXPECT_EQ(fpu().fds, 0x2B);
  EXPECT_EQ(fpu().fdp, 0x33334444u);
  EXPECT_EQ(fpu().fcs, 0x1B);
  EXPECT_EQ(fpu().foo, 0x155);
  EXPECT_EQ(fpu().fip, 0x11112222u);
  EXPECT_EQ(fpu().twd, 0xFFFF);  // not reached
  EXPECT_EQ(fpu().cwd, 0x037F);
  // FRSTOR with the registers beyond the limit: the whole environment is
  // in, the registers before the faulting one too.
  fpu().init();
  ds.cache.type = 3;
  ds.cache.valid = SegValidCache;
  ds.cache.u.segment.limit_scaled = img + 28 + 2 * 10 - 1;  // registers 0 and 1
  for (unsigned n = 0; n < 3; n++) {
    poke(img + 28 + 10 * n, 0x8000000000000000ull | n, 8);
    poke(img + 28 + 10 * n + 8, 0x3FFF, 2);
  }
  EXPECT_EQ(exec({0xDD, 0xA3, 0x00, 0x01, 0, 0}), KV_GP_EXCEPTION);  // FRSTOR
  EXPECT_EQ(fpu().cwd, 0x037A | 0x0040);
  EXPECT_EQ(fpu().tos, 7);
  EXPECT_EQ(fpu().st_space[7].fraction, 0x8000000000000000ull);
  EXPECT_EQ(fpu().st_space[0].fraction, 0x8000000000000001ull);
  EXPECT_EQ(fpu().twd, 0x0000);
}

// ------------------------------------------------------------ real-mode layouts
TEST_F(X87Rules, RealModeEnvironmentLayouts) {
  for (unsigned mode : {KV_MODE_IA32_REAL, KV_MODE_IA32_V8086}) {
    setup(kv_harness::KV_H_REAL);
    kv_cpu.cpu_mode = mode;
    kv_harness::load_real_segment(KV_SEG_REG_CS, 0x1234);
    kv_harness::load_real_segment(KV_SEG_REG_DS, 0x0100);
    kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = 0x0050;
    // FLD m32 at CS:IP 1234:0010 with DS:0x0050 (linear 0x1050).
    poke(0x1050, 0x40490FDB, 4);
    kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = 0x0010;
    ASSERT_EQ(step((const uint8_t *)"\xD9\x07", 2), kOk);  // FLD dword [bx]
    // 16-bit layout: FPIP 0x12350, FPDP 0x1050.
    ASSERT_EQ(step((const uint8_t *)"\xD9\x77\x20", 3), kOk);  // FNSTENV [bx+0x20]
    const uint64_t e = 0x1070;
    EXPECT_EQ(peek(e + 0, 2), 0x037Fu);
    EXPECT_EQ(peek(e + 2, 2), 0x3800u);
    EXPECT_EQ(peek(e + 4, 2), 0x3FFFu);  // ST(0) valid, the rest empty
    EXPECT_EQ(peek(e + 6, 2), 0x2350u);
    EXPECT_EQ(peek(e + 8, 2), 0x1000u | 0x107);
    EXPECT_EQ(peek(e + 10, 2), 0x1050u);
    EXPECT_EQ(peek(e + 12, 2), 0x0000u);
    // 32-bit layout (0x66).
    ASSERT_EQ(step((const uint8_t *)"\x66\xD9\x77\x40", 4), kOk);
    const uint64_t f = 0x1090;
    EXPECT_EQ(peek(f + 12, 4), 0xFFFF2350u);
    EXPECT_EQ(peek(f + 16, 4), (0x0001u << 12) | 0x107);
    EXPECT_EQ(peek(f + 20, 4), 0xFFFF1050u);
    EXPECT_EQ(peek(f + 24, 4), 0x00000000u);
    // Loading the image back gives linear pointers and null selectors;
    // storing again reproduces it.
    ASSERT_EQ(step((const uint8_t *)"\xD9\x67\x20", 3), kOk);  // FLDENV [bx+0x20]
    EXPECT_EQ(fpu().fip, 0x12350u);
    EXPECT_EQ(fpu().fcs, 0);
    EXPECT_EQ(fpu().fdp, 0x1050u);
    EXPECT_EQ(fpu().fds, 0);
    EXPECT_EQ(fpu().foo, 0x107);
    ASSERT_EQ(step((const uint8_t *)"\xD9\x77\x60", 3), kOk);
    for (unsigned k = 0; k < 14; k += 2) EXPECT_EQ(peek(0x10B0 + k, 2), peek(e + k, 2)) << "offset " << k;
  }
}

// ------------------------------------------------------------ values
TEST_F(X87Rules, PackedBcdNibblesAboveNine) {
  struct {
    uint64_t lo;
    uint16_t hi;
    int64_t value;
  } const cases[] = {
      {0xF, 0, 15},
      {0xA0, 0x8000, -100},
      {0xFFFFFFFFFFFFFFFFull, 0xFF, 1666666666666666665ll},
      {0, 0x8000, 0},  // -0
  };
  for (const auto &c : cases) {
    fpu().init();
    poke(kData, c.lo, 8);
    poke(kData + 8, c.hi, 2);
    ASSERT_EQ(exec({0xDF, 0x23}), kOk);  // FBLD [ebx]
    floatx80 want = int64_to_floatx80(c.value);
    if (c.hi & 0x8000) want.exp |= 0x8000;
    EXPECT_EQ(fpu().FPU_read_regi(0).fraction, want.fraction) << c.value;
    EXPECT_EQ(fpu().FPU_read_regi(0).exp, want.exp) << c.value;
    EXPECT_EQ(fpu().swd & 0x3F, 0) << c.value;
  }
}

// The FPU_exception edge list, one row each: status before, control word,
// flags, is_store -> status after, returned.
TEST_F(X87Rules, ExceptionFolding) {
  struct {
    const char *name;
    uint16_t swd, cwd;
    unsigned flags, is_store;
    uint16_t swd_after;
    unsigned ret;
  } const rows[] = {
      {"underflow, IM clear", 0x0200, 0x037E, 0x0041, 0, 0x80C1, 1},
      {"underflow, IM set", 0x0200, 0x037F, 0x0041, 0, 0x0041, 0},
      {"overflow, IM set", 0x0000, 0x037F, 0x0241, 0, 0x0241, 0},
      {"inexact rounded up", 0x0000, 0x037F, 0x0220, 0, 0x0220, 0},
      {"inexact rounded down", 0x0200, 0x037F, 0x0020, 0, 0x0020, 0},
      {"OE|PE, OM clear, register", 0x0000, 0x0377, 0x0028, 0, 0x80A8, 0},
      {"OE|PE, OM clear, store", 0x0200, 0x0377, 0x0228, 1, 0x8088, 0x08},
      {"OE|PE, OM clear, store, PE before", 0x0020, 0x0377, 0x0028, 1, 0x80A8, 0x08},
      {"UE|PE, UM clear, store", 0x0000, 0x036F, 0x0030, 1, 0x8090, 0x10},
      {"DE|PE, DM clear", 0x0000, 0x037D, 0x0022, 0, 0x8082, 0x02},
      {"DE|PE, DM clear, PE before", 0x0020, 0x037D, 0x0022, 0, 0x80A2, 0x02},
      {"ZE|PE, ZM set", 0x0000, 0x037F, 0x0024, 0, 0x0004, 0},
      {"ZE, ZM clear", 0x0000, 0x037B, 0x0004, 0, 0x8084, 0x04},
      {"IE|DE, IM clear", 0x0000, 0x037E, 0x0003, 0, 0x8083, 0x01},
      {"PE alone, PM clear", 0x0000, 0x035F, 0x0020, 1, 0x80A0, 0},
      {"DE masked, OE unmasked", 0x0000, 0x0377, 0x000A, 0, 0x808A, 0},
  };
  for (const auto &r : rows) {
    fpu().swd = r.swd;
    fpu().cwd = r.cwd;
    EXPECT_EQ(kv_cpu_c::FPU_exception(nullptr, r.flags, r.is_store), r.ret) << r.name;
    EXPECT_EQ(fpu().swd, r.swd_after) << r.name;
  }
}

TEST_F(X87Rules, StackFaultResponses) {
  // Underflow with IM set and a pop from ST(0): the NaN lands in the
  // register that the pop empties.
  stack({kOne, kTwo});
  kv_cpu_c::FPU_stack_underflow(nullptr, 0, 1);
  EXPECT_EQ(fpu().tos, 7);
  EXPECT_EQ(fpu().st_space[6].exp, 0xFFFF);
  EXPECT_EQ((fpu().twd >> 12) & 3, 3);
  EXPECT_EQ(fpu().swd, 0x0041);
  // Overflow with IM clear changes nothing but the status word.
  stack({kOne});
  fpu().cwd = 0x037E;
  kv_cpu_c::FPU_stack_overflow(nullptr);
  EXPECT_EQ(fpu().swd, 0x82C1);
  EXPECT_EQ(fpu().tos, 7);
}

// Where the host deviates (fp_deviations.h), the system's values.
TEST_F(X87Rules, ValuesWhereTheHostDeviates) {
  // FCOMIP of equal values: ZF, no PF or CF, C1 cleared, one pop.
  stack({kOne, kOne});
  fpu().swd = 0x4700;
  kv_cpu.eflags = 0x8D7;
  ASSERT_EQ(exec({0xDF, 0xF1}), kOk);
  EXPECT_EQ(kv_cpu_c::read_eflags() & 0x8D5, 0x040u);
  EXPECT_EQ(fpu().swd, 0x4500 | (0 << 11));
  EXPECT_EQ(fpu().tos, 7);
  // FLD ST(0) with ST(0) empty and ST(7) in use: the overflow, C1 set, and
  // the default NaN pushed.
  stack({kOne});
  fpu().FPU_settagi(FPU_Tag_Empty, 0);
  fpu().FPU_settagi_valid(7);
  ASSERT_EQ(exec({0xD9, 0xC0}), kOk);
  EXPECT_EQ(fpu().swd & 0x3FFF & ~0x3800, 0x0241);
  EXPECT_EQ(fpu().FPU_read_regi(0).exp, 0xFFFF);
  // D9 D9 with ST(0) empty: the stack underflow of FSTP ST(1).
  fpu().init();
  ASSERT_EQ(exec({0xD9, 0xD9}), kOk);
  EXPECT_EQ(fpu().swd, 0x0041);
  EXPECT_EQ(fpu().tos, 1);
  EXPECT_EQ(fpu().FPU_read_regi(0).exp, 0xFFFF);
}

// The forms the opcode map leaves undefined raise #UD.
TEST_F(X87Rules, UndefinedFormsRaiseInvalidOpcode) {
  std::vector<bytes_t> forms = {{0xD9, 0x0B}, {0xDB, 0x23}, {0xDB, 0x33}, {0xDD, 0x2B}};
  for (uint8_t m : {0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xE2, 0xE3, 0xE6, 0xE7, 0xEF}) forms.push_back({0xD9, m});
  for (unsigned m = 0xE0; m <= 0xFF; m++)
    if (m != 0xE9) forms.push_back({0xDA, (uint8_t)m});
  for (unsigned m = 0xE5; m <= 0xE7; m++) forms.push_back({0xDB, (uint8_t)m});
  for (unsigned m = 0xF8; m <= 0xFF; m++) forms.push_back({0xDB, (uint8_t)m});
  for (unsigned m = 0xF0; m <= 0xFF; m++) forms.push_back({0xDD, (uint8_t)m});
  forms.push_back({0xDE, 0xD8});
  for (unsigned m = 0xDA; m <= 0xDF; m++) forms.push_back({0xDE, (uint8_t)m});
  for (unsigned m = 0xE1; m <= 0xE7; m++) forms.push_back({0xDF, (uint8_t)m});
  for (unsigned m = 0xF8; m <= 0xFF; m++) forms.push_back({0xDF, (uint8_t)m});
  for (auto mode : {kv_harness::KV_H_PROT32, kv_harness::KV_H_LONG64})
    for (const bytes_t &f : forms) {
      setup(mode);
      EXPECT_EQ(exec(f), KV_UD_EXCEPTION) << std::hex << (unsigned)f[0] << " " << (unsigned)f[1];
    }
  // Every other form of D8-DF runs: register forms by ModRM, memory forms
  // by the reg field ([ebx]).
  std::vector<bytes_t> defined;
  for (unsigned esc = 0xD8; esc <= 0xDF; esc++) {
    for (unsigned m = 0xC0; m <= 0xFF; m++) defined.push_back({(uint8_t)esc, (uint8_t)m});
    for (unsigned reg = 0; reg < 8; reg++) defined.push_back({(uint8_t)esc, (uint8_t)(reg << 3 | 3)});
  }
  for (const bytes_t &f : defined) {
    bool undefined = false;
    for (const bytes_t &u : forms) undefined |= u == f;
    if (undefined) continue;
    setup(kv_harness::KV_H_PROT32);
    stack({kOne, kTwo});
    EXPECT_NE(exec(f), KV_UD_EXCEPTION) << std::hex << (unsigned)f[0] << " " << (unsigned)f[1];
  }
}

// Any bit pattern through FLD m80, FLDENV and FRSTOR: no crash, TOP and
// the tags stay in range, and the image stores back.
TEST_F(X87Rules, AnyBitPatternLoads) {
  kv_harness::fp_random_c rnd(kv_harness::fp_seed());
  for (unsigned n = 0; n < 2000; n++) {
    for (unsigned k = 0; k < 0x80; k += 8) poke(kData + k, rnd.next(), 8);
    const bytes_t forms[] = {{0xDB, 0x2B}, {0xD9, 0x23}, {0x66, 0xD9, 0x23}, {0xDD, 0x23}, {0x66, 0xDD, 0x23}};
    ASSERT_EQ(exec(forms[n % 5]), kOk) << n;
    EXPECT_LE(fpu().tos, 7);
    ASSERT_EQ(exec({0xDB, 0xE2, 0xD9, 0x73, 0x80, 0xDD, 0xB3, 0xA0, 0, 0, 0}), kOk) << n;  // FNCLEX; FNSTENV; FNSAVE
  }
}

// A saved state whose TOP exceeds 7 is used masked, and says so.
TEST_F(X87Rules, RestoredTopOutOfRange) {
  stack({kOne});
  fpu().tos = 13;
  kvtest::module_log_capture_c log(&kv_cpu);
  kv_cpu_c::after_restore_state();
  EXPECT_EQ(fpu().tos, 5);
  EXPECT_TRUE(log.has("x87 TOP 13 out of range, 5 used"));
  ASSERT_EQ(exec({0xD9, 0xE8}), kOk);
  EXPECT_EQ(fpu().tos, 4);
}

}  // namespace
