// The MMX and SSE integer frame where the host cannot be the oracle: the
// order of the CR0 and pending-error checks, what a faulting MMX load,
// store or MASKMOVQ leaves of TOP and the tags, alignment faults with the
// destination unchanged, the decoder's SSE gate, the rows that are #UD, and
// the accesses a page fault stops. Alignment faults are also run on the
// host, which must fault the same way.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "cpu_harness.h"
#include "fp_deviations.h"
#include "fp_oracle.h"
#include "iodev/iodev.h"
#include "simd_cases.h"
#include "tests/cpu/paging_test_support.h"

namespace {

using namespace kv_harness;

typedef std::vector<uint8_t> Bytes;

// An interrupt controller that only records the lines raised.
struct recording_pic_t : public kv_pic_stub_c {
  std::vector<unsigned> raised;
  void raise_irq(unsigned irq) override { raised.push_back(irq); }
  void lower_irq(unsigned) override {}
};

class SimdFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    cpu_setup(KV_H_LONG64);
    kv_cpu.cr0.val32 |= KV_CR0_NE_MASK;
    kv_cpu.cr4.val32 |= KV_CR4_OSFXSR_MASK;
    kv_cpu_c::handleSseModeChange();
    i387_t &f = kv_cpu.the_i387;
    f.cwd = 0x037F;
    f.swd = 0;
    f.tos = 5;
    f.twd = 0xFFFF;
    memset(kv_cpu.xmm, 0, sizeof(kv_cpu.xmm));
    for (unsigned n = 0; n < 8; n++) {
      f.st_space[n].fraction = 0x1111111111111111ull * (n + 1);
      f.st_space[n].exp = (uint16_t)(0x4000 + n);
    }
    if (kv_devices.pluginPicDevice != &pic) saved_pic = kv_devices.pluginPicDevice;
    kv_devices.pluginPicDevice = &pic;
    pic.raised.clear();
  }
  void TearDown() override {
    kv_devices.pluginPicDevice = saved_pic;
    kv_cpu.cr0.val32 = KV_CR0_PE_MASK;
    kv_cpu.cr4.val32 = 0;
    kv_cpu_c::handleSseModeChange();
  }
  static int exec(const Bytes &b) { return run(b.data(), (unsigned)b.size()); }
  static uint64_t mm(unsigned n) { return kv_cpu.the_i387.st_space[n].fraction; }
  static uint16_t expw(unsigned n) { return kv_cpu.the_i387.st_space[n].exp; }

  recording_pic_t pic;
  kv_pic_stub_c *saved_pic = nullptr;
};

// CR0.EM, then CR0.TS, then the pending error; nothing changes on a fault.
TEST_F(SimdFrame, ChecksComeInOrderBeforeAnythingChanges) {
  const Bytes pxor = {0x0F, 0xEF, 0xC0};   // pxor mm0, mm0
  const Bytes emms = {0x0F, 0x77};
  const Bytes femms = {0x0F, 0x0E};
  struct row_t {
    uint32_t cr0_set;
    uint16_t swd;
    int vector;
  } const rows[] = {
      {KV_CR0_EM_MASK | KV_CR0_TS_MASK, 0x0081, KV_UD_EXCEPTION},
      {KV_CR0_TS_MASK, 0x0081, KV_NM_EXCEPTION},
      {0, 0x0081, KV_MF_EXCEPTION},
  };
  for (const Bytes &code : {pxor, emms, femms}) {
    for (const row_t &r : rows) {
      SetUp();
      kv_cpu.cr0.val32 |= r.cr0_set;
      kv_cpu.the_i387.swd = r.swd;
      EXPECT_EQ(exec(code), r.vector) << code.size() << " " << r.cr0_set;
      EXPECT_EQ(kv_cpu.the_i387.tos, 5);
      EXPECT_EQ(kv_cpu.the_i387.twd, 0xFFFF);
      EXPECT_EQ(mm(0), 0x1111111111111111ull);
      EXPECT_EQ(expw(0), 0x4000);
      EXPECT_TRUE(pic.raised.empty());
    }
  }
}

// With CR0.NE clear a pending error raises line 13 and the instruction
// completes; the status word is left for the guest to clear.
TEST_F(SimdFrame, PendingErrorWithoutNeRaisesLine13AndCompletes) {
  kv_cpu.cr0.val32 &= ~KV_CR0_NE_MASK;
  kv_cpu.the_i387.swd = 0x0081;
  EXPECT_EQ(exec({0x0F, 0xEF, 0xC0}), -1);  // pxor mm0, mm0
  EXPECT_EQ(mm(0), 0u);
  EXPECT_EQ(expw(0), 0xFFFF);
  EXPECT_EQ(kv_cpu.the_i387.tos, 0);
  EXPECT_EQ(kv_cpu.the_i387.twd, 0);
  EXPECT_EQ(kv_cpu.the_i387.swd, 0x0081);
  EXPECT_EQ(pic.raised, (std::vector<unsigned>{13}));
  // Every following MMX instruction raises it again.
  EXPECT_EQ(exec({0x0F, 0x77}), -1);
  EXPECT_EQ(kv_cpu.the_i387.twd, 0xFFFF);
  EXPECT_EQ(pic.raised, (std::vector<unsigned>{13, 13}));
}

// The MMX view: TOP 0, all tags valid, exponent 0xFFFF only where a
// register was written; general-register destinations and stores write no
// exponent word; REX never selects another MMX register.
TEST_F(SimdFrame, FrameTouchesOnlyTopTagsAndTheWrittenRegister) {
  kv_cpu.the_i387.cwd = 0x0362;
  kv_cpu.the_i387.swd = 0x4301;  // C3, C1, C0, IE: no error pending
  ASSERT_EQ(exec({0x0F, 0xFC, 0xC1}), -1);  // paddb mm0, mm1
  EXPECT_EQ(kv_cpu.the_i387.tos, 0);
  EXPECT_EQ(kv_cpu.the_i387.twd, 0);
  EXPECT_EQ(kv_cpu.the_i387.cwd, 0x0362);
  EXPECT_EQ(kv_cpu.the_i387.swd, 0x4301);
  EXPECT_EQ(mm(0), 0x3333333333333333ull);
  EXPECT_EQ(expw(0), 0xFFFF);
  for (unsigned n = 1; n < 8; n++) EXPECT_EQ(expw(n), 0x4000 + n) << n;

  SetUp();
  ASSERT_EQ(exec({0x0F, 0x7E, 0xD8}), -1);  // movd eax, mm3
  EXPECT_EQ(kv_cpu.gen_reg[0].rrx, 0x44444444u);
  EXPECT_EQ(kv_cpu.the_i387.tos, 0);
  EXPECT_EQ(expw(3), 0x4003);
  ASSERT_EQ(exec({0x0F, 0x7F, 0x1C, 0x25, 0x00, 0x30, 0x00, 0x00}), -1);  // movq [0x3000], mm3
  EXPECT_EQ(expw(3), 0x4003);

  SetUp();
  kv_cpu.gen_reg[0].rrx = 0x0123456789ABCDEFull;
  ASSERT_EQ(exec({0x4C, 0x0F, 0x6E, 0xC8}), -1);  // movq mm1, rax with REX.R
  EXPECT_EQ(mm(1), 0x0123456789ABCDEFull);
  ASSERT_EQ(exec({0x49, 0x0F, 0x7E, 0xC9}), -1);  // movq r9, mm1 (REX.B names R9)
  EXPECT_EQ(kv_cpu.gen_reg[9].rrx, 0x0123456789ABCDEFull);
  EXPECT_EQ(kv_cpu.gen_reg[1].rrx, 0u);
}

// PINSRW and PEXTRW take the word index modulo 4 on MMX, modulo 8 on XMM.
TEST_F(SimdFrame, WordIndexIsMasked) {
  kv_cpu.gen_reg[0].rrx = 0xFFFFBEEF;
  ASSERT_EQ(exec({0x0F, 0xC4, 0xC8, 0x06}), -1);  // pinsrw mm1, eax, 6
  EXPECT_EQ(mm(1), 0x2222BEEF22222222ull);
  ASSERT_EQ(exec({0x0F, 0xC5, 0xD1, 0x05}), -1);  // pextrw edx, mm1, 5
  EXPECT_EQ(kv_cpu.gen_reg[2].rrx, 0x2222u);
  kv_cpu.xmm[2].xmm_u64[0] = 0x0706050403020100ull;
  kv_cpu.xmm[2].xmm_u64[1] = 0x0F0E0D0C0B0A0908ull;
  kv_cpu.gen_reg[0].rrx = ~0ull;
  ASSERT_EQ(exec({0x66, 0x0F, 0x3A, 0x14, 0xD0, 0x11}), -1);  // pextrb eax, xmm2, 17
  EXPECT_EQ(kv_cpu.gen_reg[0].rrx, 0x01u);
}

// A memory form of a register-only row and the register form of a
// memory-only row are #UD.
TEST_F(SimdFrame, MissingFormsAreUndefined) {
  const Bytes ud[] = {
      {0x0F, 0xC5, 0x03, 0x01},        // pextrw eax, [rbx], 1
      {0x0F, 0xD7, 0x03},              // pmovmskb eax, [rbx]
      {0x0F, 0xF7, 0x03},              // maskmovq mm0, [rbx]
      {0x0F, 0xE7, 0xC1},              // movntq mm1, mm0
      {0x66, 0x0F, 0xE7, 0xC1},        // movntdq xmm1, xmm0
      {0x66, 0x0F, 0x50, 0x03},        // movmskpd eax, [rbx]
      {0xF2, 0x0F, 0xF0, 0xC1},        // lddqu xmm0, xmm1
      {0x66, 0x0F, 0x13, 0xC1},        // movlpd xmm1, xmm0
      {0xF3, 0x0F, 0xD6, 0x03},        // movq2dq xmm0, [rbx]
      {0x66, 0x0F, 0xF7, 0x03},        // maskmovdqu xmm0, [rbx]
      {0x0F, 0xC3, 0xC1},              // movnti ecx, eax
      {0x0F, 0x71, 0x13, 0x02},        // psrlw [rbx], 2
      {0x0F, 0x73, 0x33, 0x01},        // psllq [rbx], 1
      {0x66, 0x0F, 0x72, 0x23, 0x01},  // psrad [rbx], 1 on XMM
      {0x66, 0x0F, 0x73, 0x1B, 0x01},  // psrldq [rbx], 1
  };
  for (const Bytes &b : ud) {
    SetUp();
    kv_cpu.gen_reg[3].rrx = 0x3000;
    EXPECT_EQ(exec(b), KV_UD_EXCEPTION) << (int)b[1] << " " << (int)b[2];
    EXPECT_EQ(kv_cpu.the_i387.tos, 5);
  }
}

// MMX rows are not behind the SSE gate and make their own checks; XMM rows
// are, with #UD when OSFXSR is clear and #NM when only TS is set. MOVNTI
// needs no SSE enabling.
TEST_F(SimdFrame, SseGateCoversXmmRowsOnly) {
  const Bytes paddb_mm = {0x0F, 0xFC, 0xC1}, paddb_xmm = {0x66, 0x0F, 0xFC, 0xC1};
  const Bytes movnti = {0x0F, 0xC3, 0x04, 0x25, 0x00, 0x30, 0x00, 0x00};
  kv_cpu.cr4.val32 &= ~KV_CR4_OSFXSR_MASK;
  kv_cpu_c::handleSseModeChange();
  EXPECT_EQ(exec(paddb_mm), -1);
  EXPECT_EQ(exec(paddb_xmm), KV_UD_EXCEPTION);
  kv_cpu.gen_reg[0].rrx = 0xCAFEF00D;
  EXPECT_EQ(exec(movnti), -1);
  uint32_t got = 0;
  guest_read(0x3000, &got, 4);
  EXPECT_EQ(got, 0xCAFEF00Du);
  kv_cpu.cr4.val32 |= KV_CR4_OSFXSR_MASK;
  kv_cpu.cr0.val32 |= KV_CR0_TS_MASK;
  kv_cpu_c::handleSseModeChange();
  EXPECT_EQ(exec(paddb_xmm), KV_NM_EXCEPTION);
  EXPECT_EQ(exec(paddb_mm), KV_NM_EXCEPTION);
}

// MOVDQ2Q and MOVQ2DQ deliver a pending x87 error before changing anything;
// MOVQ2DQ resets TOP and the tags but writes no x87 register.
TEST_F(SimdFrame, XmmMmxMovesDeliverThePendingErrorFirst) {
  kv_cpu.xmm[1].xmm_u64[0] = 0xAAAA;
  kv_cpu.the_i387.swd = 0x0081;
  EXPECT_EQ(exec({0xF2, 0x0F, 0xD6, 0xC1}), KV_MF_EXCEPTION);  // movdq2q mm0, xmm1
  EXPECT_EQ(exec({0xF3, 0x0F, 0xD6, 0xC1}), KV_MF_EXCEPTION);  // movq2dq xmm0, mm1
  EXPECT_EQ(kv_cpu.the_i387.tos, 5);
  EXPECT_EQ(mm(0), 0x1111111111111111ull);
  EXPECT_EQ(kv_cpu.xmm[0].xmm_u64[0], 0u);
  kv_cpu.the_i387.swd = 0;
  EXPECT_EQ(exec({0xF3, 0x0F, 0xD6, 0xC1}), -1);
  EXPECT_EQ(kv_cpu.xmm[0].xmm_u64[0], 0x2222222222222222ull);
  EXPECT_EQ(kv_cpu.the_i387.tos, 0);
  EXPECT_EQ(kv_cpu.the_i387.twd, 0);
  for (unsigned n = 0; n < 8; n++) EXPECT_EQ(expw(n), 0x4000 + n);
  EXPECT_EQ(exec({0xF2, 0x0F, 0xD6, 0xC1}), -1);
  EXPECT_EQ(mm(0), 0xAAAAu);
  EXPECT_EQ(expw(0), 0xFFFF);
}

// Aligned forms at 8 mod 16 fault #GP(0) with the destination as it was, on
// the host (SIGSEGV) as here; the unaligned forms and PINSRW do not.
TEST(SimdAlignment, AlignedFormsFaultUnalignedOnesDoNot) {
  struct row_t {
    const char *name;
    Bytes code;  // operand at [rbx+0x18]
    bool faults;
  } const rows[] = {
      {"pand xmm1, m128", {0x66, 0x0F, 0xDB, 0x4B, 0x18}, true},
      {"paddb xmm1, m128", {0x66, 0x0F, 0xFC, 0x4B, 0x18}, true},
      {"ptest xmm1, m128", {0x66, 0x0F, 0x38, 0x17, 0x4B, 0x18}, true},
      {"movaps xmm1, m128", {0x0F, 0x28, 0x4B, 0x18}, true},
      {"movaps m128, xmm1", {0x0F, 0x29, 0x4B, 0x18}, true},
      {"movntdqa xmm1, m128", {0x66, 0x0F, 0x38, 0x2A, 0x4B, 0x18}, true},
      {"movups xmm1, m128", {0x0F, 0x10, 0x4B, 0x18}, false},
      {"lddqu xmm1, m128", {0xF2, 0x0F, 0xF0, 0x4B, 0x18}, false},
      {"pinsrw xmm1, m16, 3", {0x66, 0x0F, 0xC4, 0x4B, 0x19, 0x03}, false},
      {"paddb mm1, m64", {0x0F, 0xFC, 0x4B, 0x19}, false},
  };
  static fp_case_t c;
  static fp_state_t host, emu;
  for (const row_t &r : rows) {
    simd_state(&c.in, 0xA11C, 0);
    c.name = r.name;
    c.code = r.code;
    fp_fault_t fault;
    ASSERT_TRUE(fp_native_run(c, &host, &fault));
    const int vec = fp_emulator_run(c, KV_H_LONG64, &emu);
    if (r.faults) {
      EXPECT_EQ(fault.signo, SIGSEGV) << r.name;
      EXPECT_EQ(vec, KV_GP_EXCEPTION) << r.name;
      EXPECT_EQ(kv_cpu.pending_exception_error_code, 0) << r.name;
      fp_mask_t m;
      m.twd = 0;  // the input's tags are not classes
      EXPECT_EQ(fp_compare(c.in, emu, m), "") << r.name << ": the destination is unchanged";
    } else {
      EXPECT_EQ(fault.signo, 0) << r.name;
      EXPECT_EQ(vec, -1) << r.name;
      EXPECT_EQ(fp_compare(host, emu), "") << r.name;
    }
  }
}

// Page faults, on a 32-bit paged machine: the page at 0x400000 is mapped
// (at 0x300000), the one after it is not, the one at 0x500000 is read-only.
class SimdPaging : public pgtest::PagingFixture {
 protected:
  void SetUp() override {
    pgtest::PagingFixture::SetUp();
    legacy_mode();
    map2(0x400000, 0x300000, pgtest::P | pgtest::RW);
    map2(0x500000, 0x380000, pgtest::P);
    reset();
  }
  // The per-case state: x87, XMM0-1 and the two data pages.
  void reset() {
    kv_cpu.cr0.val32 |= KV_CR0_WP_MASK | KV_CR0_NE_MASK;
    kv_cpu.cr4.val32 |= KV_CR4_OSFXSR_MASK;
    kv_cpu.sse_ok = 1;
    i387_t &f = kv_cpu.the_i387;
    f.swd = 0;
    f.tos = 5;
    f.twd = 0xFFFF;
    for (unsigned n = 0; n < 8; n++) f.st_space[n] = {0x0101010101010101ull * (n + 1), (uint16_t)(0x4000 + n)};
    for (unsigned b = 0; b < 16; b++) {
      kv_cpu.xmm[0].xmm_ubyte[b] = (uint8_t)(0xA0 + b);
      kv_cpu.xmm[1].xmm_ubyte[b] = 0;
    }
    for (unsigned k = 0; k < 0x1000; k += 8) {
      pgtest::poke64(0x300000 + k, 0x5555555555555555ull);
      pgtest::poke64(0x380000 + k, 0x6666666666666666ull);
    }
  }
  static int exec(const Bytes &b) { return run(b.data(), (unsigned)b.size()); }
};

TEST_F(SimdPaging, FaultingLoadsLeaveTopTagsAndDestination) {
  struct row_t {
    const char *name;
    Bytes code;
    uint32_t ebx;
  } const rows[] = {
      {"movq mm0, [ebx]", {0x0F, 0x6F, 0x03}, 0x400ffc},
      {"paddb mm0, [ebx]", {0x0F, 0xFC, 0x03}, 0x400ff9},
      {"movd mm0, [ebx]", {0x0F, 0x6E, 0x03}, 0x400ffe},
      {"punpcklbw mm0, [ebx]: 8 bytes read, 4 used", {0x0F, 0x60, 0x03}, 0x400ffc},
      {"psrad mm0, [ebx]", {0x0F, 0xE2, 0x03}, 0x400ff9},
      {"pinsrw mm0, [ebx], 1", {0x0F, 0xC4, 0x03, 0x01}, 0x400fff},
      {"movdqu xmm0, [ebx]", {0xF3, 0x0F, 0x6F, 0x03}, 0x400ff8},
      {"pinsrd xmm0, [ebx], 1", {0x66, 0x0F, 0x3A, 0x22, 0x03, 0x01}, 0x400ffd},
      {"pmovzxbd xmm0, [ebx]", {0x66, 0x0F, 0x38, 0x31, 0x03}, 0x400ffd},
  };
  for (const row_t &r : rows) {
    reset();
    kv_cpu.gen_reg[3].rrx = r.ebx;
    EXPECT_EQ(exec(r.code), KV_PF_EXCEPTION) << r.name;
    EXPECT_EQ(kv_cpu.cr2, 0x401000u) << r.name;
    EXPECT_EQ(kv_cpu.the_i387.tos, 5) << r.name;
    EXPECT_EQ(kv_cpu.the_i387.twd, 0xFFFF) << r.name;
    EXPECT_EQ(kv_cpu.the_i387.st_space[0].fraction, 0x0101010101010101ull) << r.name;
    EXPECT_EQ(kv_cpu.the_i387.st_space[0].exp, 0x4000) << r.name;
    EXPECT_EQ(kv_cpu.xmm[0].xmm_ubyte[15], 0xAF) << r.name;
  }
  // The same loads inside the page succeed.
  reset();
  kv_cpu.gen_reg[3].rrx = 0x400ff8;
  EXPECT_EQ(exec({0x0F, 0x6F, 0x03}), -1);
  EXPECT_EQ(kv_cpu.the_i387.st_space[0].fraction, 0x5555555555555555ull);
}

TEST_F(SimdPaging, FaultingStoresWriteNothingAndKeepTopAndTags) {
  kv_cpu.gen_reg[3].rrx = 0x400ffc;
  EXPECT_EQ(exec({0x0F, 0x7F, 0x03}), KV_PF_EXCEPTION);  // movq [ebx], mm0
  EXPECT_EQ(kv_cpu.the_i387.tos, 5);
  EXPECT_EQ(kv_cpu.the_i387.twd, 0xFFFF);
  EXPECT_EQ(pgtest::peek64(0x300ff8), 0x5555555555555555ull);
  kv_cpu.gen_reg[3].rrx = 0x500000;
  EXPECT_EQ(exec({0x0F, 0x7E, 0x03}), KV_PF_EXCEPTION);  // movd [ebx], mm0: read-only
  EXPECT_EQ(exec({0x66, 0x0F, 0x3A, 0x16, 0x03, 0x00}), KV_PF_EXCEPTION);  // pextrd [ebx], xmm0, 0
  EXPECT_EQ(kv_cpu.the_i387.tos, 5);
  EXPECT_EQ(pgtest::peek64(0x380000), 0x6666666666666666ull);
}

// MASKMOVQ resets TOP and the tags before its access and checks write
// access even with a zero mask; MASKMOVDQU reads only when its mask is zero
// (so a read-only page does not fault) and otherwise writes all 16 bytes.
TEST_F(SimdPaging, MaskedStores) {
  kv_cpu.gen_reg[7].rrx = 0x400ffc;
  EXPECT_EQ(exec({0x0F, 0xF7, 0xC1}), KV_PF_EXCEPTION);  // maskmovq mm0, mm1
  EXPECT_EQ(kv_cpu.the_i387.tos, 0);
  EXPECT_EQ(kv_cpu.the_i387.twd, 0);
  EXPECT_EQ(pgtest::peek64(0x300ff8), 0x5555555555555555ull);

  reset();
  kv_cpu.the_i387.st_space[1].fraction = 0;  // zero mask
  kv_cpu.gen_reg[7].rrx = 0x500010;
  EXPECT_EQ(exec({0x0F, 0xF7, 0xC1}), KV_PF_EXCEPTION);
  EXPECT_EQ(pgtest::peek64(0x380010), 0x6666666666666666ull);
  kv_cpu.gen_reg[7].rrx = 0x400010;
  EXPECT_EQ(exec({0x0F, 0xF7, 0xC1}), -1);
  EXPECT_EQ(pgtest::peek64(0x300010), 0x5555555555555555ull);
  kv_cpu.the_i387.st_space[1].fraction = 0x8000000000000080ull;  // bytes 0 and 7
  EXPECT_EQ(exec({0x0F, 0xF7, 0xC1}), -1);
  EXPECT_EQ(pgtest::peek64(0x300010), 0x0155555555555501ull);

  // MASKMOVDQU xmm0, xmm1 with a zero mask on the read-only page: no fault.
  SCOPED_TRACE(fp_deviations[KV_FP_DEV_MASKMOVDQU_ZERO_MASK].reason);
  kv_cpu.gen_reg[7].rrx = 0x500020;
  EXPECT_EQ(exec({0x66, 0x0F, 0xF7, 0xC1}), -1);
  EXPECT_EQ(pgtest::peek64(0x380020), 0x6666666666666666ull);
  kv_cpu.xmm[1].xmm_ubyte[9] = 0x80;
  EXPECT_EQ(exec({0x66, 0x0F, 0xF7, 0xC1}), KV_PF_EXCEPTION);
  EXPECT_EQ(pgtest::peek64(0x380028), 0x6666666666666666ull);
  // A read across into the missing page faults whatever the mask.
  kv_cpu.xmm[1].xmm_ubyte[9] = 0;
  kv_cpu.gen_reg[7].rrx = 0x400ff8;
  EXPECT_EQ(exec({0x66, 0x0F, 0xF7, 0xC1}), KV_PF_EXCEPTION);
  EXPECT_EQ(kv_cpu.cr2, 0x401000u);
  // 16-bit addressing takes DI only.
  kv_cpu.gen_reg[7].rrx = 0x12340020;
  kv_cpu.xmm[1].xmm_ubyte[2] = 0x80;
  EXPECT_EQ(exec({0x67, 0x66, 0x0F, 0xF7, 0xC1}), KV_PF_EXCEPTION);  // 0x0020 is not mapped
  EXPECT_EQ(kv_cpu.cr2, 0x20u);
}

}  // namespace
