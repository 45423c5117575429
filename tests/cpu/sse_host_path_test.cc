// The SSE arithmetic handlers take the host's own SSE unit where nothing is
// left to decide (cpu/sse_host.h) and the soft-float library otherwise. Both
// ways must give the same registers, MXCSR and exception: every handler
// that has the host way runs each case twice, with the host way on and off,
// under MXCSR settings that reach both of its forms (flags already recorded
// or not, every rounding mode, DAZ, FZ, one exception unmasked), over lanes
// that sit where a shortcut goes wrong: ties in every rounding mode, sums
// and products at the edges of the normal range, denormals, zeros,
// infinities and NaNs, each lane on its own. Where the precision flag is
// already recorded the host processor runs the case too (the plain oracle
// sweep starts from clear flags).
#include <gtest/gtest.h>

#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cpu/sse_host.h"
#include "fp_oracle.h"
#include "fp_values.h"

namespace {

using kv_harness::fp_case_t;
using kv_harness::fp_fault_t;
using kv_harness::fp_random_c;
using kv_harness::fp_state_t;

struct insn_t {
  const char *name;
  uint8_t prefix;  // 0, 0x66, 0xF2 or 0xF3
  uint8_t opcode;  // 0F xx
  unsigned width;
  bool packed;
};

#define KV_ROW(n, o) {n "PS", 0, o, 32, true}, {n "PD", 0x66, o, 64, true}, {n "SS", 0xF3, o, 32, false}, \
                     {n "SD", 0xF2, o, 64, false}
const insn_t kInsns[] = {KV_ROW("ADD", 0x58), KV_ROW("SUB", 0x5C), KV_ROW("MUL", 0x59), KV_ROW("DIV", 0x5E),
                         KV_ROW("SQRT", 0x51), KV_ROW("MIN", 0x5D), KV_ROW("MAX", 0x5F)};
#undef KV_ROW

// Lanes of one width: fraction bits, exponent bits.
struct fmt_t {
  unsigned frac, exp;
  uint64_t sign() const { return 1ull << (frac + exp); }
  uint64_t max_exp() const { return (1ull << exp) - 1; }
  uint64_t bias() const { return (1ull << (exp - 1)) - 1; }
  uint64_t make(uint64_t s, uint64_t e, uint64_t f) const {
    return (s ? sign() : 0) | e << frac | (f & ((1ull << frac) - 1));
  }
};

// One lane pair (a op b) of the class given, or of a class chosen at random.
void lane_pair(fp_random_c &rng, const fmt_t &t, uint64_t *a, uint64_t *b, int cls = -1) {
  const uint64_t fm = (1ull << t.frac) - 1, bias = t.bias(), top = t.max_exp();
  auto sgn = [&] { return rng.next() & 1; };
  auto frac = [&] { return rng.next() & fm; };
  switch (cls >= 0 ? (unsigned)cls : rng.below(12)) {
    case 0:
    case 1:  // normal, near one another
      *a = t.make(sgn(), bias - 20 + rng.below(40), frac());
      *b = t.make(sgn(), bias - 20 + rng.below(40), frac());
      break;
    case 2: {  // b is exactly half an ulp of a (or a quarter, three quarters): sums tie
      const uint64_t e = bias - 10 + rng.below(20);
      *a = t.make(sgn(), e, frac());
      const unsigned k = t.frac + 1 + rng.below(2);
      *b = t.make(sgn(), e - k, rng.below(2) ? 0 : 1ull << (t.frac - 1));
      break;
    }
    case 3: {  // products with a dropped part of exactly one half
      const unsigned k = t.frac == 23 ? 12 : 26;
      *a = t.make(sgn(), bias - 5 + rng.below(10), 1ull << (t.frac - k));
      *b = t.make(sgn(), bias - 5 + rng.below(10), 1ull << (t.frac - k - (t.frac == 23 ? 0 : 1)));
      break;
    }
    case 4:  // near overflow: the largest binades, sums and products over or just under the top
      *a = t.make(sgn(), top - 1 - rng.below(2), rng.below(4) ? frac() : fm);
      *b = rng.below(2) ? t.make(sgn(), top - 1 - rng.below(2), frac()) : t.make(0, bias + rng.below(2), frac());
      break;
    case 5:  // near underflow: just above the smallest normal, products and differences below it
      *a = t.make(sgn(), 1 + rng.below(3), rng.below(4) ? frac() : 0);
      *b = rng.below(2) ? t.make(sgn(), 1 + rng.below(3), frac()) : t.make(0, bias - 1 - rng.below(2), frac());
      break;
    case 6:  // denormals, on one side or both
      *a = t.make(sgn(), 0, frac() >> rng.below(t.frac) | 1);
      *b = rng.below(2) ? t.make(sgn(), 0, frac() >> rng.below(t.frac)) : t.make(sgn(), bias, frac());
      if (rng.below(2)) std::swap(*a, *b);
      break;
    case 7:  // zeros
      *a = t.make(sgn(), 0, 0);
      *b = rng.below(2) ? t.make(sgn(), 0, 0) : t.make(sgn(), bias - 3 + rng.below(6), frac());
      if (rng.below(2)) std::swap(*a, *b);
      break;
    case 8:  // infinities beside zeros, normals and infinities
      *a = t.make(sgn(), top, 0);
      *b = rng.below(3) == 0 ? t.make(sgn(), top, 0) : rng.below(2) ? t.make(sgn(), 0, 0) : t.make(sgn(), bias, frac());
      if (rng.below(2)) std::swap(*a, *b);
      break;
    case 9: {  // quiet and signalling NaNs, on one side or both
      auto nan = [&] { return rng.below(2) ? t.make(sgn(), top, frac() | 1ull << (t.frac - 1))
                                           : t.make(sgn(), top, (frac() & (fm >> 1)) | 1); };
      *a = nan();
      *b = rng.below(2) ? nan() : t.make(sgn(), bias, frac());
      if (rng.below(2)) std::swap(*a, *b);
      break;
    }
    case 10:  // the exact edges: smallest normal, largest finite
      *a = rng.below(2) ? t.make(sgn(), 1, 0) : t.make(sgn(), top - 1, fm);
      *b = rng.below(2) ? t.make(sgn(), bias, rng.below(2) ? 0 : 1) : t.make(sgn(), 1, 0);
      break;
    default:  // equal or opposite operands: exact zeros and doublings
      *a = t.make(sgn(), 1 + rng.below((unsigned)top - 1), frac());
      *b = rng.below(2) ? *a : *a ^ t.sign();
      break;
  }
}

// MXCSR settings: rounding x DAZ x FZ x masks x flags already recorded.
std::vector<uint32_t> settings() {
  std::vector<uint32_t> v;
  const uint32_t masks[] = {0x1F80, 0x0F80, 0x1780, 0x1B80, 0x1D80, 0x1E80, 0x1F00};
  const uint32_t recorded[] = {0, 0x20, 0x22, 0x30, 0x32, 0x3F};
  for (uint32_t rc = 0; rc < 4; rc++)
    for (uint32_t daz : {0u, 0x40u})
      for (uint32_t fz : {0u, 0x8000u})
        for (uint32_t m : masks)
          for (uint32_t f : recorded) v.push_back(rc << 13 | daz | fz | m | f);
  return v;
}

fp_case_t make_case(const insn_t &ins, bool memory, uint32_t mxcsr, fp_random_c &rng) {
  fp_case_t c;
  kv_harness::fp_state_init(&c.in);
  for (unsigned n = 0; n < 16; n++)
    for (unsigned k = 0; k < 2; k++) c.in.xmm[n].xmm_u64[k] = rng.next();
  const fmt_t t = ins.width == 32 ? fmt_t{23, 8} : fmt_t{52, 11};
  kv_xmm_reg_t a = c.in.xmm[1], b = c.in.xmm[2];
  const unsigned lanes = ins.width == 32 ? 4 : 2;
  // Most cases keep every lane plain but one, so that a single lane decides.
  const unsigned odd = rng.below(2) ? rng.below(lanes) : lanes;
  for (unsigned k = 0; k < lanes; k++) {
    uint64_t x, y;
    lane_pair(rng, t, &x, &y, odd < lanes && k != odd ? 0 : -1);
    if (ins.width == 32) {
      a.xmm_u32[k] = (uint32_t)x;
      b.xmm_u32[k] = (uint32_t)y;
    } else {
      a.xmm_u64[k] = x;
      b.xmm_u64[k] = y;
    }
  }
  c.in.xmm[1] = a;
  c.in.xmm[2] = b;
  memcpy(c.in.mem + 0x40, &b, 16);
  c.in.r[3] = 0x40;
  c.in.mxcsr = mxcsr;
  if (ins.prefix) c.code.push_back(ins.prefix);
  c.code.insert(c.code.end(), {0x0F, ins.opcode, (uint8_t)(memory ? 0x0B : 0xCA)});
  c.name = std::string(ins.name) + (memory ? " xmm1,[rbx]" : " xmm1,xmm2");
  return c;
}

std::string describe(const fp_case_t &c) {
  char buf[160];
  snprintf(buf, sizeof(buf), "%s mxcsr=%04x a=%016" PRIx64 "%016" PRIx64 " b=%016" PRIx64 "%016" PRIx64 ": ",
           c.name.c_str(), c.in.mxcsr, c.in.xmm[1].xmm_u64[1], c.in.xmm[1].xmm_u64[0], c.in.xmm[2].xmm_u64[1],
           c.in.xmm[2].xmm_u64[0]);
  return buf;
}

TEST(SseHostPath, SameAsTheLibraryAndTheHostOverEveryLaneClass) {
#if !KV_SSE_HOST
  GTEST_SKIP() << "no host SSE path on this host";
#endif
  const uint64_t seed = kv_harness::fp_seed();
  fp_random_c rng(seed ^ 0x5E);
  const std::vector<uint32_t> mx = settings();
  const unsigned per_setting = kv_harness::fp_random_cases(6);
  unsigned cases = 0, host_cases = 0, failures = 0;
  std::string text;
  static fp_state_t fast, lib, host;
  for (const insn_t &ins : kInsns)
    for (uint32_t mxcsr : mx)
      for (unsigned k = 0; k < per_setting; k++) {
        const fp_case_t c = make_case(ins, k & 1, mxcsr, rng);
        kv_sse_host_enable(true);
        const int vf = kv_harness::fp_emulator_run(c, kv_harness::KV_H_LONG64, &fast);
        kv_sse_host_enable(false);
        const int vl = kv_harness::fp_emulator_run(c, kv_harness::KV_H_LONG64, &lib);
        kv_sse_host_enable(true);
        ++cases;
        std::string d = kv_harness::fp_compare(lib, fast);
        if (vf != vl) d += " vector " + std::to_string(vf) + " against the library's " + std::to_string(vl);
        // With precision recorded the host's fault rule has no deviation to
        // allow for: compare with the processor itself.
        if (d.empty() && (mxcsr & 0x20)) {
          fp_fault_t fault;
          ++host_cases;
          ASSERT_TRUE(kv_harness::fp_native_run(c, &host, &fault));
          if (fault.signo == SIGFPE) {
            host = c.in;
            host.mxcsr = fault.mxcsr;
            if (vf != KV_XM_EXCEPTION) d = "host #XM, emulator vector " + std::to_string(vf);
          } else if (fault.signo) {
            d = "host: " + fault.describe();
          } else if (vf >= 0) {
            d = "emulator vector " + std::to_string(vf) + ", host none";
          }
          if (d.empty()) d = kv_harness::fp_compare(host, fast);
          if (!d.empty()) d = "host: " + d;
        }
        if (!d.empty() && failures++ < 25) text += describe(c) + d + "\n";
      }
  printf("SSE host path: %u cases, %u against the host, seed %#" PRIx64 " (KV_FP_SEED replays it)\n", cases,
         host_cases, seed);
  EXPECT_EQ(failures, 0u) << failures << " failures\n" << text;
}

}  // namespace
