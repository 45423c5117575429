// The floating-point host oracle proves itself: state loaded by the native
// runner and by the emulator side compares equal (directly, and after
// XRSTOR of one image on both sides), one differing tag, MXCSR flag or XMM
// bit is reported by name, and host faults come back with the state at the
// fault from the signal context.
#include <gtest/gtest.h>
#include <cpuid.h>

#include <csignal>
#include <cstring>
#include <string>

#include "fp_deviations.h"
#include "fp_oracle.h"
#include "fp_values.h"

namespace {

using kv_harness::fp_case_t;
using kv_harness::fp_fault_t;
using kv_harness::fp_state_t;
using kv_harness::fp_x80;

bool host_has_xsave() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  if ((c & (3u << 26)) != (3u << 26)) return false;
  uint32_t lo, hi;
  asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (lo & 3) == 3;
}

// Registers of every tag class, TOP 5, two registers empty.
void rich_state(fp_state_t *s) {
  kv_harness::fp_state_init(s);
  s->x87.cwd = 0x0E7F;
  s->x87.swd = (uint16_t)(0x4221 | (5 << 11));  // C3, C1, PE, IE... masked
  const floatx80 st[8] = {fp_x80(0x3FFF, 0x8000000000000000ull), fp_x80(0x8000, 0),
                          fp_x80(0x0000, 0x0000000000000001ull), fp_x80(0x7FFF, 0x8000000000000000ull),
                          fp_x80(0x7FFF, 0xA000000000000001ull), fp_x80(0xC00A, 0xC90FDAA22168C235ull),
                          fp_x80(0x4000, 0x4000000000000000ull), fp_x80(0x0000, 0x8000000000000005ull)};
  memcpy(s->x87.st, st, sizeof(st));
  // Full tag word: ST6 and ST7 (physical 3 and 4) empty, the rest as the
  // host would classify them (the load keeps only empty/non-empty).
  s->x87.twd = 0;
  const unsigned tags[8] = {0, 1, 2, 2, 2, 0, 3, 3};
  for (unsigned n = 0; n < 8; n++) s->x87.twd |= (uint16_t)(tags[n] << (2 * ((5 + n) & 7)));
  s->mxcsr = 0x3F80 | 0x21;  // RC down, IE and PE set
  for (unsigned n = 0; n < 16; n++)
    for (unsigned b = 0; b < 16; b++) s->xmm[n].xmm_ubyte[b] = (uint8_t)(0x11 * (n + 1) + 7 * b);
  for (unsigned r = 0; r < 16; r++) s->r[r] = 0x0101010101010101ull * r;
  s->r[3] = 0;  // the window
  s->rflags = 0x8D5 & 0x85;
  for (size_t k = 0; k < kv_harness::kFpWindow; k++) s->mem[k] = (uint8_t)(k * 13);
}

// An XSAVE image of the x87 and SSE components at window offset 0.
void xsave_image(const fp_state_t &src, uint8_t *img) {
  memset(img, 0, 576);
  const unsigned top = (src.x87.swd >> 11) & 7;
  memcpy(img + 0, &src.x87.cwd, 2);
  memcpy(img + 2, &src.x87.swd, 2);
  uint8_t abridged = 0;
  for (unsigned p = 0; p < 8; p++)
    if (((src.x87.twd >> (2 * p)) & 3) != 3) abridged |= (uint8_t)(1u << p);
  img[4] = abridged;
  memcpy(img + 24, &src.mxcsr, 4);
  for (unsigned n = 0; n < 8; n++) {
    memcpy(img + 32 + 16 * n, &src.x87.st[n].fraction, 8);
    memcpy(img + 40 + 16 * n, &src.x87.st[n].exp, 2);
  }
  memcpy(img + 160, src.xmm, 256);
  img[512] = 3;  // XSTATE_BV: x87 and SSE
  (void)top;
}

TEST(FpOracle, LoadedStateComparesEqualOnBothSides) {
  kv_harness::fp_print_deviations(stdout);
  fp_case_t c;
  c.name = "nop";
  c.code = {0x90};
  rich_state(&c.in);
  EXPECT_EQ(kv_harness::fp_oracle_compare(c, kv_harness::KV_H_LONG64), "");
  EXPECT_EQ(kv_harness::fp_oracle_compare(c, kv_harness::KV_H_PROT32), "");
  kv_harness::fp_state_init(&c.in);
  EXPECT_EQ(kv_harness::fp_oracle_compare(c, kv_harness::KV_H_LONG64), "");
}

TEST(FpOracle, XrstorOfOneImageComparesEqual) {
  if (!host_has_xsave()) GTEST_SKIP() << "host has no XSAVE enabled by its OS";
  fp_state_t image_state;
  rich_state(&image_state);
  image_state.x87.swd = (uint16_t)(0x0220 | (3 << 11));
  image_state.mxcsr = 0x5F80 | 0x10;
  for (unsigned n = 0; n < 16; n++) image_state.xmm[n].xmm_u64[1] ^= 0xFFFF0000FFFF0000ull * (n + 1);
  fp_case_t c;
  c.name = "xrstor";
  c.code = {0x0F, 0xAE, 0x2B};  // xrstor [rbx]
  kv_harness::fp_state_init(&c.in);
  c.in.r[0] = 3;  // RFBM: x87 and SSE
  xsave_image(image_state, c.in.mem);
  for (auto mode : {kv_harness::KV_H_LONG64, kv_harness::KV_H_PROT32})
    EXPECT_EQ(kv_harness::fp_oracle_compare(c, mode), "") << (mode == kv_harness::KV_H_LONG64 ? "64-bit" : "32-bit");
}

TEST(FpOracle, OneDifferenceIsReportedByName) {
  if (!host_has_xsave()) GTEST_SKIP() << "host has no XSAVE enabled by its OS";
  fp_state_t image_state;
  rich_state(&image_state);
  fp_case_t c;
  c.code = {0x0F, 0xAE, 0x2B};
  kv_harness::fp_state_init(&c.in);
  c.in.r[0] = 3;
  xsave_image(image_state, c.in.mem);
  static fp_state_t host, emu;
  fp_fault_t fault;
  ASSERT_TRUE(kv_harness::fp_native_run(c, &host, &fault));
  ASSERT_EQ(fault.signo, 0) << fault.describe();

  // The emulator gets the image with one change; the window itself is
  // masked, since the images differ there by construction.
  struct change_t {
    const char *name;
    void (*apply)(uint8_t *img);
    const char *want;
  } const changes[] = {
      {"one register empty", [](uint8_t *img) { img[4] &= (uint8_t)~(1u << 5); }, "twd: "},
      {"one MXCSR flag", [](uint8_t *img) { img[24] |= 0x04; }, "(differs in ZE)"},
      {"one XMM bit", [](uint8_t *img) { img[160 + 16 * 5 + 9] ^= 0x20; }, "xmm5: "},
  };
  kv_harness::fp_mask_t mask;
  mask.mem = false;
  for (const change_t &ch : changes) {
    fp_case_t e = c;
    ch.apply(e.in.mem);
    ASSERT_EQ(kv_harness::fp_emulator_run(e, kv_harness::KV_H_LONG64, &emu), -1) << ch.name;
    const std::string d = kv_harness::fp_compare(host, emu, mask);
    EXPECT_NE(d.find(ch.want), std::string::npos) << ch.name << ": " << d;
    EXPECT_EQ(d.find("; ", 0), d.size() - 2) << ch.name << ": one difference only: " << d;
  }
  // A tag reports the physical register and both classes.
  fp_case_t e = c;
  e.in.mem[4] &= (uint8_t)~(1u << 5);
  kv_harness::fp_emulator_run(e, kv_harness::KV_H_LONG64, &emu);
  EXPECT_NE(kv_harness::fp_compare(host, emu, mask).find("physical 5 emulator empty host valid"), std::string::npos)
      << kv_harness::fp_compare(host, emu, mask);
}

TEST(FpOracle, HostFaultsComeBackWithTheirState) {
  struct fault_case_t {
    const char *name;
    std::vector<uint8_t> code;
    uint32_t mxcsr;
    uint16_t cwd;
    int signo;
    uint64_t rip_offset;
  } const cases[] = {
      {"ud2", {0x90, 0x0F, 0x0B}, 0x1F80, 0x037F, SIGILL, 1},
      // divss xmm0, xmm1 with 1/0 and ZM clear: #XM
      {"unmasked SSE divide by zero", {0xF3, 0x0F, 0x5E, 0xC1}, 0x1D80, 0x037F, SIGFPE, 0},
      // fld1; fldz; fdivp; fwait: #MF at the waiting instruction
      {"unmasked x87 divide by zero", {0xD9, 0xE8, 0xD9, 0xEE, 0xDE, 0xF9, 0x9B}, 0x1F80, 0x037B, SIGFPE, 6},
      // mov eax, [0]
      {"load from address 0", {0x8B, 0x04, 0x25, 0, 0, 0, 0}, 0x1F80, 0x037F, SIGSEGV, 0},
  };
  uint32_t before, after;
  asm volatile("stmxcsr %0" : "=m"(before));
  for (const fault_case_t &fc : cases) {
    fp_case_t c;
    c.code = fc.code;
    kv_harness::fp_state_init(&c.in);
    c.in.mxcsr = fc.mxcsr;
    c.in.x87.cwd = fc.cwd;
    c.in.xmm[0].xmm_u32[0] = 0x3F800000;
    static fp_state_t out;
    fp_fault_t fault;
    ASSERT_TRUE(kv_harness::fp_native_run(c, &out, &fault));
    EXPECT_EQ(fault.signo, fc.signo) << fc.name << ": " << fault.describe();
    EXPECT_EQ(fault.rip_offset, fc.rip_offset) << fc.name << ": " << fault.describe();
    if (fc.signo == SIGFPE && fc.mxcsr != 0x1F80) {
      EXPECT_EQ(fault.mxcsr & 0x3F, 0x04u) << fault.describe();
    }
    if (fc.signo == SIGFPE && fc.cwd != 0x037F) {
      EXPECT_EQ(fault.fsw & 0x8084, 0x8084) << fault.describe();  // ZE, ES, B
    }
  }
  asm volatile("stmxcsr %0" : "=m"(after));
  EXPECT_EQ(before, after);
  // And the next run is a normal one.
  fp_case_t c;
  c.code = {0x90};
  rich_state(&c.in);
  EXPECT_EQ(kv_harness::fp_oracle_compare(c, kv_harness::KV_H_LONG64), "");
}

}  // namespace
