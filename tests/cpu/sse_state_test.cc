// SSE state: LDMXCSR, STMXCSR, FXSAVE and FXRSTOR against the host in the
// 64-bit and 32-bit image layouts (pointer fields and MXCSR_MASK never
// compared), and the rules no host shows: the XMM condition, models without
// SSE or SSE2, OSXMMEXCPT clear, the partial FXRSTOR of a bad MXCSR, the
// flag merge of the fault rule and misaligned images.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "cpu/cpu.h"
#include "cpu/sse.h"
#include "fp_deviations.h"
#include "fp_oracle.h"
#include "fp_values.h"
#include "support/kv_guarded.h"

namespace {

using kv_harness::fp_case_t;
using kv_harness::fp_fault_t;
using kv_harness::fp_mask_t;
using kv_harness::fp_random_c;
using kv_harness::fp_state_t;
using kv_harness::KV_H_LONG64;
using kv_harness::KV_H_PROT32;

const unsigned kImage = 0x100;  // window offset of the 512-byte image (16-byte aligned)
// Bit 25 of EDX in CPUID leaf 1 reports SSE. ModelWithoutSseStoresNoMxcsrAndKeepsItsOwn clears it
// to show that FXSAVE and FXRSTOR treat the MXCSR fields by this bit.
const uint32_t kSseBit = 1u << 25;

void model_with_sse() { kv_cpu.cpuid_std_function[1].edx |= kSseBit; }

// Runs FXSAVE on the host and reads MXCSR_MASK at byte 28 of the image. The tests need it to tell
// which bits above 15 this processor refuses, since FXRSTOR and LDMXCSR fault on a bit outside the
// mask. FXSAVE itself faults unless its area is 16-byte aligned.
uint32_t host_mxcsr_mask() {
  alignas(64) static uint8_t area[512];
  memset(area, 0, sizeof(area));
  asm volatile("fxsave %0" : "=m"(area));
  uint32_t m;
  memcpy(&m, area + 28, 4);
  // A zero field means that the processor reports no mask; the architecture then defines 0xFFBF,
  // which leaves out DAZ (bit 6).
  return m ? m : 0xFFBF;
}

// x87 registers of every class, random XMM registers and MXCSR.
void rich_state(fp_state_t *s, fp_random_c &rng) {
  kv_harness::fp_state_init(s);
  const std::vector<floatx80> vals = kv_harness::fp_valuesx80();
  // Exception masks, precision and rounding are random. Bit 6 is kept at 1, as the host reads it
  // back as 1.
  s->x87.cwd = (uint16_t)(0x0040 | (rng.next() & 0x0F3F));
  const unsigned top = rng.below(8);
  // Exception flags and condition codes are random, SF stays clear, and TOP goes into bits 11-13.
  s->x87.swd = (uint16_t)((rng.next() & 0x473F & ~0x80) | (top << 11));
  // Keeps the state consistent: a recorded exception whose mask is clear needs ES and B (0x8080)
  // set. With IE set and IM clear, for instance, swd & ~cwd has bit 0 and both are added.
  if (s->x87.swd & ~s->x87.cwd & 0x3F) s->x87.swd |= 0x8080;
  s->x87.twd = 0;
  // st[n] is relative to TOP while the tag word is indexed by physical register, hence (top + n) &
  // 7. With TOP 5, ST(4) is physical register 1 and its tag takes bits 2-3. A register in use gets
  // tag 0 here whatever its value; an empty one gets tag 3 and holds zero.
  for (unsigned n = 0; n < 8; n++) {
    const bool empty = rng.below(4) == 0;
    s->x87.st[n] = empty ? kv_harness::fp_x80(0, 0) : rng.below(2) ? vals[rng.below((unsigned)vals.size())] : rng.x80();
    s->x87.twd |= (uint16_t)((empty ? 3u : 0u) << (2 * ((top + n) & 7)));
  }
  // Any of the 16 low bits may be set, so flags can be recorded with their masks clear. That
  // raises nothing by itself: only an SSE arithmetic instruction delivers such a fault.
  s->mxcsr = (uint32_t)(rng.next() & 0xFFFF);
  for (unsigned n = 0; n < 16; n++)
    for (unsigned k = 0; k < 2; k++) s->xmm[n].xmm_u64[k] = rng.next();
  // Random bytes make a store outside the expected fields show up, and show which bytes FXSAVE
  // left alone.
  for (size_t k = 0; k < kv_harness::kFpWindow; k++) s->mem[k] = (uint8_t)rng.next();
  s->r[3] = kImage;
}

// Image bytes never compared: FOP, FIP, FCS, FDP, FDS and MXCSR_MASK.
bool pointer_or_mask_byte(size_t off) { return (off >= 6 && off < 24) || (off >= 28 && off < 32); }

// Compares the whole window, not just the image, so that a store before or after the 512 bytes is
// reported too. Returns an empty string when everything agrees.
std::string compare_image(const fp_state_t &host, const fp_state_t &emu, const fp_state_t &in, bool prot32) {
  std::string d;
  for (size_t k = 0; k < kv_harness::kFpWindow; k++) {
    if (k >= kImage && k < kImage + 512 && pointer_or_mask_byte(k - kImage)) continue;
    // 32-bit code stores XMM0-7 only: the rest keeps its old bytes.
    const bool upper_xmm = k >= kImage + 288 && k < kImage + 416;
    // The native run takes no mode and its image holds XMM8-15 even when the emulator runs 32-bit
    // code. For those bytes, 160 + 16 * 8 = 288 up to 415, the expected value is therefore the
    // input memory.
    const uint8_t want = prot32 && upper_xmm ? in.mem[k] : host.mem[k];
    if (want != emu.mem[k]) {
      char b[80];
      snprintf(b, sizeof(b), "image[%zu]: emulator %02x expected %02x; ", k - kImage, emu.mem[k], want);
      d += b;
    }
  }
  return d;
}

TEST(SseState, FxsaveImagesMatchTheHost) {
  fp_random_c rng(kv_harness::fp_seed());
  static fp_state_t host, emu;
  fp_mask_t m;
  // Memory is left to compare_image, which knows the bytes to skip; fp_compare then checks that
  // FXSAVE changed no register.
  m.mem = false;
  for (unsigned round = 0; round < 200; round++) {
    fp_case_t c;
    rich_state(&c.in, rng);
    const bool rex_w = round & 1;
    // Rounds cycle through four: 0 is FXSAVE in 64-bit code, 1 and 3 are FXSAVE64, 2 is 32-bit
    // code. REX.W is kept out of the 32-bit rounds because 0x48 is DEC EAX there.
    const bool prot32 = (round & 2) && !rex_w;
    c.code = rex_w ? std::vector<uint8_t>{0x48, 0x0F, 0xAE, 0x03} : std::vector<uint8_t>{0x0F, 0xAE, 0x03};
    fp_fault_t fault;
    ASSERT_TRUE(kv_harness::fp_native_run(c, &host, &fault));
    ASSERT_EQ(fault.signo, 0) << fault.describe();
    model_with_sse();
    const int vec = kv_harness::fp_emulator_run(c, prot32 ? KV_H_PROT32 : KV_H_LONG64, &emu);
    ASSERT_EQ(vec, -1);
    EXPECT_EQ(compare_image(host, emu, c.in, prot32), "") << "round " << round << (rex_w ? " FXSAVE64" : " FXSAVE");
    EXPECT_EQ(kv_harness::fp_compare(host, emu, m), "") << "round " << round;
  }
}

TEST(SseState, FxrstorOfAnyImageMatchesTheHost) {
  fp_random_c rng(kv_harness::fp_seed() ^ 0x5A5A);
  const std::vector<floatx80> vals = kv_harness::fp_valuesx80();
  static fp_state_t host, emu;
  const uint32_t host_mask = host_mxcsr_mask();
  unsigned faults = 0;
  for (unsigned round = 0; round < 400; round++) {
    fp_case_t c;
    rich_state(&c.in, rng);
    uint8_t *img = c.in.mem + kImage;
    // Any control word, status word (TOP included) and tag byte.
    // Bit 6 set: the host reads it back as 1 whatever the image holds
    // (KV_FP_DEV_FXRSTOR_CW_BIT6); the verbatim load is a fixture rule.
    const uint16_t cwd = (uint16_t)((rng.next() & 0x1F3F) | 0x40), swd = (uint16_t)rng.next();
    memcpy(img + 0, &cwd, 2);
    memcpy(img + 2, &swd, 2);
    // The abridged tag byte has one bit for each physical register, 1 for in use, so a random byte
    // also marks registers empty whose slots hold values.
    img[4] = (uint8_t)rng.next();
    // Each ST slot is 16 bytes: 8 of significand, 2 of sign and exponent. The other 6 keep their
    // random contents.
    for (unsigned j = 0; j < 8; j++) {
      const floatx80 v = rng.below(2) ? vals[rng.below((unsigned)vals.size())] : rng.x80();
      memcpy(img + 32 + 16 * j, &v.fraction, 8);
      memcpy(img + 40 + 16 * j, &v.exp, 2);
    }
    uint32_t mxcsr = (uint32_t)(rng.next() & 0xFFFF);
    const bool bad = rng.below(8) == 0;
    if (bad) mxcsr |= 1u << (16 + rng.below(16));
    // If the host's mask admits the chosen bit, the host would load the image while the emulator
    // faults. Adding bit 31 makes both refuse it: with a mask of 0x2FFFF, bit 17 alone gives zero
    // here.
    if (bad && (mxcsr & ~host_mask & 0xFFFF0000u) == 0) mxcsr |= 1u << 31;  // deviation bit 17 alone: see below
    memcpy(img + 24, &mxcsr, 4);
    const bool rex_w = round & 1;
    const bool prot32 = (round & 2) && !rex_w;
    c.code = rex_w ? std::vector<uint8_t>{0x48, 0x0F, 0xAE, 0x0B} : std::vector<uint8_t>{0x0F, 0xAE, 0x0B};
    fp_fault_t fault;
    ASSERT_TRUE(kv_harness::fp_native_run(c, &host, &fault));
    model_with_sse();
    const int vec = kv_harness::fp_emulator_run(c, prot32 ? KV_H_PROT32 : KV_H_LONG64, &emu);
    if (bad) {
      ++faults;
      // Linux delivers the processor's #GP to a user process as SIGSEGV.
      EXPECT_EQ(fault.signo, SIGSEGV) << fault.describe();
      EXPECT_EQ(vec, KV_GP_EXCEPTION);
      // Steps 4 and 5 stay loaded; MXCSR, registers, tags and XMM do not.
      const i387_t &f = kv_cpu.the_i387;
      EXPECT_EQ(f.cwd, cwd);
      EXPECT_EQ(f.swd, swd);
      EXPECT_EQ(f.tos, (swd >> 11) & 7);
      EXPECT_EQ(emu.mxcsr, c.in.mxcsr);
      EXPECT_EQ(f.twd, c.in.x87.twd);
      // st_space is indexed by physical register and the input's st[] by distance from TOP, so the
      // old TOP maps one to the other, not the one just loaded. With an old TOP of 3, physical
      // register 1 must still hold ST((1 - 3) & 7), that is ST(6). Ten bytes cover the 80-bit
      // value without padding.
      for (unsigned n = 0; n < 8; n++)
        EXPECT_EQ(memcmp(&f.st_space[n], &c.in.x87.st[(n - ((c.in.x87.swd >> 11) & 7)) & 7], 10), 0) << n;
      for (unsigned n = 0; n < 16; n++) EXPECT_EQ(memcmp(&emu.xmm[n], &c.in.xmm[n], 16), 0) << n;
      continue;
    }
    ASSERT_EQ(fault.signo, 0) << fault.describe();
    ASSERT_EQ(vec, -1);
    fp_mask_t m;
    // The host loads all sixteen XMM registers while 32-bit code loads eight, so the upper eight
    // are checked against the input below instead.
    if (prot32) m.xmm = 0x00FF;
    const std::string d = kv_harness::fp_compare(host, emu, m);
    EXPECT_EQ(d, "") << "round " << round << " cwd " << std::hex << cwd << " swd " << swd << " tags "
                     << (unsigned)img[4];
    if (prot32) {
      for (unsigned n = 8; n < 16; n++) EXPECT_EQ(memcmp(&emu.xmm[n], &c.in.xmm[n], 16), 0) << "xmm" << n;
    }
  }
  // About one round in eight carries a bad MXCSR; this keeps the fault branch from going untested
  // unnoticed.
  EXPECT_GT(faults, 0u);
}

// LDMXCSR then STMXCSR of every writable pattern; a bit above 15 is #GP(0)
// on both sides except where the host's own mask admits it (bit 17 here).
TEST(SseState, LdmxcsrAndStmxcsrMatchTheHost) {
  const uint32_t host_mask = host_mxcsr_mask();
  static fp_state_t host, emu;
  fp_random_c rng(kv_harness::fp_seed());
  std::vector<uint32_t> values = {0x1F80, 0xFFFF, 0x0000, 0x1FC0, 0x7FBF, 0x8040};
  for (unsigned k = 0; k < 60; k++) values.push_back((uint32_t)(rng.next() & 0xFFFF));
  // Each reserved bit alone on top of the default, so that a missing check of a single bit is
  // found.
  for (unsigned b = 16; b < 32; b++) values.push_back(0x1F80u | (1u << b));
  unsigned deviations = 0;
  for (uint32_t value : values) {
    fp_case_t c;
    kv_harness::fp_state_init(&c.in);
    c.in.r[3] = 0x40;
    memcpy(c.in.mem + 0x40, &value, 4);
    // The store goes to a different address than the load, so the value read back cannot be
    // mistaken for the operand. These bytes decode alike in 64-bit and 32-bit code.
    c.code = {0x0F, 0xAE, 0x13, 0x0F, 0xAE, 0x5B, 0x08};  // ldmxcsr [rbx]; stmxcsr [rbx+8]
    for (auto mode : {KV_H_LONG64, KV_H_PROT32}) {
      fp_fault_t fault;
      ASSERT_TRUE(kv_harness::fp_native_run(c, &host, &fault));
      const int vec = kv_harness::fp_emulator_run(c, mode, &emu);
      if (value & 0xFFFF0000u) {
        EXPECT_EQ(vec, KV_GP_EXCEPTION) << std::hex << value;
        EXPECT_EQ(emu.mxcsr, 0x1F80u);
        if (value & ~host_mask) {
          EXPECT_EQ(fault.signo, SIGSEGV) << std::hex << value;
        } else {
          // Counted once for each mode, so a host that admits bit 17 gives 2.
          ++deviations;  // KV_FP_DEV_MXCSR_BIT17
          EXPECT_EQ(value & 0xFFFF0000u, 1u << 17);
        }
        continue;
      }
      ASSERT_EQ(fault.signo, 0) << fault.describe();
      ASSERT_EQ(vec, -1);
      EXPECT_EQ(kv_harness::fp_compare(host, emu), "") << std::hex << value;
    }
  }
  kv_harness::fp_print_deviations(stdout);
  printf("MXCSR bit 17 deviation entries taken: %u\n", deviations);
}

// ------------------------------------------------------------ fixture rules
class SseStateRules : public ::testing::Test {
 protected:
  // Tests with a table call this again for each row, so that control bits and memory changed by
  // one row do not reach the next.
  void SetUp() override {
    kv_harness::cpu_setup(KV_H_LONG64);
    model_with_sse();
    kv_cpu.cr4.val32 |= KV_CR4_OSFXSR_MASK | KV_CR4_OSXMMEXCPT_MASK;
    kv_cpu.mxcsr.mxcsr = 0x1F80;
    kv_cpu.mxcsr_mask = 0xFFFF;
    kv_i387_init(kv_cpu.the_i387, 0x037F, 0xFFFF);
    // A different pattern for each register, none made of 0xA5 bytes, so a stored register can be
    // told from untouched fill. For XMM15 the product wraps to 0x1111111111111110, still unlike
    // XMM0.
    for (unsigned n = 0; n < 16; n++) kv_cpu.xmm[n].xmm_u64[0] = kv_cpu.xmm[n].xmm_u64[1] = 0x1111111111111111ull * (n + 1);
    kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = kArea;
    memset(fill, 0xA5, sizeof(fill));
    // Fills 640 bytes: the 512-byte image with 64 guard bytes on each side.
    kv_harness::guest_write(kArea - 64, fill, sizeof(fill));
  }
  // Executes one instruction and returns its exception vector, or -1 if it raised none.
  static int run(std::initializer_list<uint8_t> b) {
    std::vector<uint8_t> v(b);
    return kv_harness::step(v.data(), (unsigned)v.size());
  }
  static void image(uint8_t *out) { kv_harness::guest_read(kArea, out, 512); }
  static const uint64_t kArea = 0x300000;
  uint8_t fill[640];
};

TEST_F(SseStateRules, XmmConditionKeepsTheXmmAreaButStoresMxcsr) {
  struct row_t {
    const char *name;
    void (*setup)();
    // How many registers, counted from XMM0, must reach the image; the slots after them must keep
    // the fill.
    unsigned xmm_stored;
  } const rows[] = {
      {"64-bit, CPL 0", [] {}, 16},
      {"64-bit, CPL 0, FFXSR", [] { kv_cpu.efer.val32 |= KV_EFER_FFXSR_MASK; }, 0},
      {"64-bit, CPL 3, FFXSR",
       [] {
         kv_cpu.efer.val32 |= KV_EFER_FFXSR_MASK;
         kv_cpu.sregs[KV_SEG_REG_CS].selector.rpl = 3;
       },
       16},
      {"OSFXSR clear", [] { kv_cpu.cr4.val32 &= ~KV_CR4_OSFXSR_MASK; }, 0},
      {"32-bit code", [] { kv_harness::cpu_setup(KV_H_PROT32); kv_cpu.cr4.val32 |= KV_CR4_OSFXSR_MASK; kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = kArea; }, 8},
  };
  for (const row_t &r : rows) {
    SetUp();
    r.setup();
    // Differs from the default 0x1F80, so the check shows that the live MXCSR is stored even in
    // rows that store no XMM register.
    kv_cpu.mxcsr.mxcsr = 0x3FA5;
    ASSERT_EQ(run({0x0F, 0xAE, 0x03}), -1) << r.name;
    uint8_t img[512];
    image(img);
    uint32_t mx, mask;
    memcpy(&mx, img + 24, 4);
    memcpy(&mask, img + 28, 4);
    EXPECT_EQ(mx, 0x3FA5u) << r.name;
    EXPECT_EQ(mask, 0xFFFFu) << r.name;
    for (unsigned n = 0; n < 16; n++) {
      const bool stored = n < r.xmm_stored;
      uint8_t want[16];
      if (stored)
        memcpy(want, &kv_cpu.xmm[n], 16);
      else
        memset(want, 0xA5, 16);
      EXPECT_EQ(memcmp(img + 160 + 16 * n, want, 16), 0) << r.name << " xmm" << n;
    }
    for (unsigned k = 416; k < 512; k++) EXPECT_EQ(img[k], 0xA5) << r.name << " byte " << k;
  }
}

TEST_F(SseStateRules, ModelWithoutSseStoresNoMxcsrAndKeepsItsOwn) {
  kv_cpu.cpuid_std_function[1].edx &= ~kSseBit;
  kv_cpu.mxcsr.mxcsr = 0x1F81;
  ASSERT_EQ(run({0x0F, 0xAE, 0x03}), -1);
  uint8_t img[512];
  image(img);
  uint32_t mx, mask;
  memcpy(&mx, img + 24, 4);
  memcpy(&mask, img + 28, 4);
  // Both fields are written as zero rather than skipped; skipped, they would read 0xA5A5A5A5.
  EXPECT_EQ(mx, 0u);
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(img[160], 0xA5);  // no XMM area either
  // FXRSTOR neither checks nor loads MXCSR: a reserved bit does not fault.
  const uint32_t bad = 0xFFFF0000u;
  kv_harness::guest_write(kArea + 24, &bad, 4);
  ASSERT_EQ(run({0x0F, 0xAE, 0x0B}), -1);
  EXPECT_EQ(kv_cpu.mxcsr.mxcsr, 0x1F81u);
}

TEST_F(SseStateRules, MaskWithoutSse2RefusesDaz) {
  struct row_t {
    uint32_t mask, value;
    int vec;
  } const rows[] = {{0xFFBF, 0x1FC0, KV_GP_EXCEPTION}, {0xFFFF, 0x1FC0, -1}, {0xFFBF, 0x9F80, -1},
                    {0xFFFF, 0x11F80, KV_GP_EXCEPTION}, {0xFFFF, 0x80001F80, KV_GP_EXCEPTION}};
  // A load faults if value & ~mask is nonzero: 0x1FC0 against 0xFFBF leaves 0x40 (DAZ) and faults,
  // while 0x9F80 (FZ) leaves nothing and loads.
  for (const row_t &r : rows) {
    SetUp();
    kv_cpu.mxcsr_mask = r.mask;
    kv_harness::guest_write(kArea, &r.value, 4);
    EXPECT_EQ(run({0x0F, 0xAE, 0x13}), r.vec) << std::hex << r.mask << " " << r.value;
    EXPECT_EQ(kv_cpu.mxcsr.mxcsr, r.vec < 0 ? r.value : 0x1F80u);
    // STMXCSR stores through the mask.
    kv_cpu.mxcsr.mxcsr = 0x1FC0;
    ASSERT_EQ(run({0x0F, 0xAE, 0x5B, 0x10}), -1);
    uint32_t stored;
    kv_harness::guest_read(kArea + 16, &stored, 4);
    EXPECT_EQ(stored, 0x1FC0u & r.mask);
  }
}

TEST_F(SseStateRules, FaultRuleMergesFlagsAndPicksTheVector) {
  // addss xmm1, xmm2 of values raising the flags wanted.
  struct row_t {
    const char *name;
    uint32_t a, b, mxcsr;
    bool osxmmexcpt;
    int vec;
    uint32_t flags;  // MXCSR flags afterwards
  } const rows[] = {
      {"sNaN with IM clear", 0x7F800001, 0x3FC00000, 0x1F00, true, KV_XM_EXCEPTION, 0x01},
      {"exact overflow with OM clear", 0x7F7FFFFF, 0x7F7FFFFF, 0x1B80, true, KV_XM_EXCEPTION, 0x08},
      {"sNaN with IM clear, OSXMMEXCPT clear", 0x7F800001, 0x3FC00000, 0x1F00, false, KV_UD_EXCEPTION, 0x01},
      {"overflow masked", 0x7F7FFFFF, 0x7F7FFFFF, 0x1F80, true, -1, 0x28},
      {"denormal with DM clear drops PE", 0x00000001, 0x3F800001, 0x1E80, true, KV_XM_EXCEPTION, 0x02},
  };
  // Doubling the largest float is exact but for its exponent, so unmasked overflow records OE
  // alone (0x08), while the masked response delivers infinity and adds PE (0x28). An unmasked
  // denormal operand faults before the sum is computed, so PE is not recorded although the sum
  // would be inexact.
  for (const row_t &r : rows) {
    SetUp();
    if (!r.osxmmexcpt) kv_cpu.cr4.val32 &= ~KV_CR4_OSXMMEXCPT_MASK;
    kv_cpu.mxcsr.mxcsr = r.mxcsr;
    kv_cpu.xmm[1].xmm_u32[0] = r.a;
    kv_cpu.xmm[2].xmm_u32[0] = r.b;
    const kv_xmm_reg_t before = kv_cpu.xmm[1];
    EXPECT_EQ(run({0xF3, 0x0F, 0x58, 0xCA}), r.vec) << r.name;
    EXPECT_EQ(kv_cpu.mxcsr.mxcsr & 0x3F, r.flags) << r.name;
    // A faulting instruction must leave its destination as it was, whether it ends in #XM or #UD.
    if (r.vec >= 0) {
      EXPECT_EQ(memcmp(&kv_cpu.xmm[1], &before, 16), 0) << r.name;
    }
  }
  // The fault rule on its own, with the flag sets of the Part.
  SetUp();
  kv_cpu.mxcsr.mxcsr = 0x1F00;  // IM clear
  // A value that is no vector, so the one found afterwards must come from the call.
  kv_cpu.pending_exception_vector = ~0u;
  EXPECT_TRUE(kvtest::guarded([] { check_exceptionsSSE(0x21); }).raised) << "no fault";
  EXPECT_EQ(kv_cpu.pending_exception_vector, (unsigned)KV_XM_EXCEPTION);
  // With the invalid operation unmasked, the PE passed along with it is dropped: 0x21 records only
  // 0x01. Overflow is found after the computation, so below PE is kept beside OE.
  EXPECT_EQ(kv_cpu.mxcsr.mxcsr & 0x3F, 0x01u);
  kv_cpu.mxcsr.mxcsr = 0x1B80;  // OM clear
  EXPECT_TRUE(kvtest::guarded([] { check_exceptionsSSE(0x28 | 0x200); }).raised) << "no fault";
  EXPECT_EQ(kv_cpu.mxcsr.mxcsr & 0x3F, 0x28u);
}

TEST_F(SseStateRules, MisalignedImagesFaultBeforeAnyByte) {
  for (unsigned off : {8u, 4u, 1u, 15u}) {
    SetUp();
    kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = kArea + off;
    EXPECT_EQ(run({0x0F, 0xAE, 0x03}), KV_GP_EXCEPTION) << off;
    uint8_t after[640];
    kv_harness::guest_read(kArea - 64, after, sizeof(after));
    EXPECT_EQ(memcmp(after, fill, sizeof(fill)), 0) << "FXSAVE at +" << off << " wrote memory";
    const i387_t before = kv_cpu.the_i387;
    EXPECT_EQ(run({0x0F, 0xAE, 0x0B}), KV_GP_EXCEPTION) << off;
    // The fill would fail the MXCSR check as well, as 0xA5A5A5A5 has bits above 15, but that fault
    // comes after the control and status words are loaded. An unchanged x87 state thus shows that
    // alignment is checked first.
    EXPECT_EQ(memcmp(&before, &kv_cpu.the_i387, sizeof(before)), 0) << "FXRSTOR at +" << off << " loaded state";
  }
}

TEST_F(SseStateRules, NmWhenEmOrTsAndNothingTouched) {
  // Either bit alone must be enough for #NM, on the save and on the restore.
  for (uint32_t bit : {KV_CR0_EM_MASK, KV_CR0_TS_MASK}) {
    SetUp();
    kv_cpu.cr0.val32 |= bit;
    EXPECT_EQ(run({0x0F, 0xAE, 0x03}), KV_NM_EXCEPTION);
    EXPECT_EQ(run({0x0F, 0xAE, 0x0B}), KV_NM_EXCEPTION);
    uint8_t after[640];
    kv_harness::guest_read(kArea - 64, after, sizeof(after));
    EXPECT_EQ(memcmp(after, fill, sizeof(fill)), 0);
  }
}

// A round trip through the image keeps every field the x87 unit holds; TOP
// 5 puts the ST(0) slot into physical register 5; the abridged bit alone
// decides emptiness; ES and B follow the masks.
TEST_F(SseStateRules, FxrstorRebuildsTopTagsAndSummary) {
  uint8_t img[512];
  memset(img, 0, sizeof(img));
  const uint16_t cwd = 0x033E;  // IM clear, bit 6 clear
  const uint16_t swd = (uint16_t)((5 << 11) | 0x0001);  // TOP 5, IE set, ES/B clear
  memcpy(img, &cwd, 2);
  memcpy(img + 2, &swd, 2);
  img[4] = (uint8_t)((1u << 5) | (1u << 6));  // physical 5 and 6 in use
  const uint32_t mx = 0x1F80;
  memcpy(img + 24, &mx, 4);
  const uint64_t one = 0x8000000000000000ull;
  const uint16_t one_exp = 0x3FFF;
  memcpy(img + 32, &one, 8);  // ST(0) -> physical 5: 1.0
  memcpy(img + 40, &one_exp, 2);
  // ST(1) -> physical 6: zero (tag 1); ST(2) -> physical 7: 1.0 but empty.
  memcpy(img + 64, &one, 8);
  memcpy(img + 72, &one_exp, 2);
  kv_harness::guest_write(kArea, img, sizeof(img));
  ASSERT_EQ(run({0x0F, 0xAE, 0x0B}), -1);
  const i387_t &f = kv_cpu.the_i387;
  EXPECT_EQ(f.tos, 5);
  EXPECT_EQ(f.st_space[5].exp, 0x3FFF);
  // Works out to 0xD3FF: physical 5 valid (0), physical 6 zero (1), the rest empty (3), including
  // physical 7 although its slot holds 1.0.
  EXPECT_EQ(f.twd, (uint16_t)((0xFFFF & ~(3u << 10) & ~(3u << 12)) | (1u << 12)));
  // The image had ES and B clear, but IE is set with IM clear, so the load must work them out as
  // set.
  EXPECT_EQ(f.swd & 0x8080, 0x8080);
  EXPECT_EQ(f.cwd, cwd);  // verbatim, bit 6 not forced
  // Every set flag masked: ES and B cleared even when the image had them.
  const uint16_t swd2 = (uint16_t)(0x8081 | (5 << 11)), cwd2 = 0x037F;
  // Only the control and status words are replaced; the rest of the image is reused. The reference
  // f sees the state of the second load.
  kv_harness::guest_write(kArea, &cwd2, 2);
  kv_harness::guest_write(kArea + 2, &swd2, 2);
  ASSERT_EQ(run({0x0F, 0xAE, 0x0B}), -1);
  EXPECT_EQ(f.swd & 0x8080, 0);
  // Packing turns tag 3 into 0 and other tags into 1. In 0x3FFF only register 7 has a tag other
  // than 3, which gives 0x80.
  EXPECT_EQ(kv_cpu_c::pack_FPU_TW(0xFFFF), 0);
  EXPECT_EQ(kv_cpu_c::pack_FPU_TW(0), 0xFF);
  EXPECT_EQ(kv_cpu_c::pack_FPU_TW(0x3FFF), 0x80);
}

}  // namespace
