// SSE floating-point arithmetic and compares against the host processor:
// every handler in its register form, its memory form, with REX-extended
// registers and in 32-bit code, over table and seeded random lanes, under
// every rounding mode, DAZ, FZ and the exception masks (all masked, each
// flag unmasked, all unmasked). A host SIGFPE must meet the emulator's #XM
// with the MXCSR from the signal context and every register unchanged.
// Where the host flushes an exact tiny result under FZ the library's own
// value is checked instead (fp_deviations.h), lane by lane.
#include <gtest/gtest.h>

#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fp_deviations.h"
#include "fp_oracle.h"
#include "fp_values.h"

namespace {

using kv_harness::fp_case_t;
using kv_harness::fp_fault_t;
using kv_harness::fp_mask_t;
using kv_harness::fp_random_c;
using kv_harness::fp_state_t;

const uint32_t kFZ = 0x8000, kDAZ = 0x40, kOE = 0x08, kUE = 0x10, kPE = 0x20, kUM = 0x800;
const unsigned kWindowOperand = 0x40;  // 16-byte aligned offset of the memory operand

enum imm_kind_t { NO_IMM, IMM_ANY };

struct insn_t {
  const char *name;
  std::vector<uint8_t> op;  // prefix and opcode bytes before ModRM
  unsigned width;           // lane width: 32 or 64
  bool packed;              // all lanes read and written
  imm_kind_t imm;
  int family;               // kv_sse_fp::family_t
};

#define PS(n, o, f) {n "PS", {0x0F, o}, 32, true, NO_IMM, f}
#define PD(n, o, f) {n "PD", {0x66, 0x0F, o}, 64, true, NO_IMM, f}
#define SS(n, o, f) {n "SS", {0xF3, 0x0F, o}, 32, false, NO_IMM, f}
#define SD(n, o, f) {n "SD", {0xF2, 0x0F, o}, 64, false, NO_IMM, f}
#define ALL4(n, o, f) PS(n, o, f), PD(n, o, f), SS(n, o, f), SD(n, o, f)

const insn_t kArith[] = {
    ALL4("ADD", 0x58, 1), ALL4("MUL", 0x59, 0), ALL4("SUB", 0x5C, 1), ALL4("MIN", 0x5D, 0),
    ALL4("DIV", 0x5E, 0), ALL4("MAX", 0x5F, 0), ALL4("SQRT", 0x51, 0),
    {"HADDPS", {0xF2, 0x0F, 0x7C}, 32, true, NO_IMM, 1},
    {"HSUBPS", {0xF2, 0x0F, 0x7D}, 32, true, NO_IMM, 1},
    {"HADDPD", {0x66, 0x0F, 0x7C}, 64, true, NO_IMM, 1},
    {"HSUBPD", {0x66, 0x0F, 0x7D}, 64, true, NO_IMM, 1},
    {"ADDSUBPS", {0xF2, 0x0F, 0xD0}, 32, true, NO_IMM, 1},
    {"ADDSUBPD", {0x66, 0x0F, 0xD0}, 64, true, NO_IMM, 1},
    {"ROUNDPS", {0x66, 0x0F, 0x3A, 0x08}, 32, true, IMM_ANY, 0},
    {"ROUNDPD", {0x66, 0x0F, 0x3A, 0x09}, 64, true, IMM_ANY, 0},
    {"ROUNDSS", {0x66, 0x0F, 0x3A, 0x0A}, 32, false, IMM_ANY, 0},
    {"ROUNDSD", {0x66, 0x0F, 0x3A, 0x0B}, 64, false, IMM_ANY, 0},
    {"DPPS", {0x66, 0x0F, 0x3A, 0x40}, 32, true, IMM_ANY, 2},
    {"DPPD", {0x66, 0x0F, 0x3A, 0x41}, 64, true, IMM_ANY, 2},
    {"CMPPS", {0x0F, 0xC2}, 32, true, IMM_ANY, 0},
    {"CMPPD", {0x66, 0x0F, 0xC2}, 64, true, IMM_ANY, 0},
    {"CMPSS", {0xF3, 0x0F, 0xC2}, 32, false, IMM_ANY, 0},
    {"CMPSD", {0xF2, 0x0F, 0xC2}, 64, false, IMM_ANY, 0},
    {"COMISS", {0x0F, 0x2F}, 32, false, NO_IMM, 0},
    {"UCOMISS", {0x0F, 0x2E}, 32, false, NO_IMM, 0},
    {"COMISD", {0x66, 0x0F, 0x2F}, 64, false, NO_IMM, 0},
    {"UCOMISD", {0x66, 0x0F, 0x2E}, 64, false, NO_IMM, 0},
};

// How a case reaches its operands.
enum form_t { REG64, MEM64, REX64, REG32, MEM32 };
const char *const kFormNames[] = {"xmm1,xmm2", "xmm1,[rbx]", "xmm9,xmm10", "xmm1,xmm2 (32-bit)",
                                  "xmm1,[ebx] (32-bit)"};

std::vector<uint8_t> encode(const insn_t &ins, form_t form, uint8_t imm) {
  std::vector<uint8_t> b;
  size_t at = 0;
  const bool prefix = ins.op[0] == 0x66 || ins.op[0] == 0xF2 || ins.op[0] == 0xF3;
  if (prefix) b.push_back(ins.op[at++]);
  if (form == REX64) b.push_back(0x45);  // REX.R and REX.B
  b.insert(b.end(), ins.op.begin() + (long)at, ins.op.end());
  b.push_back(form == MEM64 || form == MEM32 ? 0x0B : 0xCA);
  if (ins.imm != NO_IMM) b.push_back(imm);
  return b;
}

// The MXCSR settings of the sweep: 4 rounding modes x DAZ x FZ x masks.
std::vector<uint32_t> mxcsr_settings() {
  std::vector<uint32_t> v;
  const uint32_t masks[] = {0x1F80, 0x1F00, 0x1E80, 0x1D80, 0x1B80, 0x1780, 0x0F80, 0x0000};
  for (uint32_t rc = 0; rc < 4; rc++)
    for (uint32_t daz : {0u, kDAZ})
      for (uint32_t fz : {0u, kFZ})
        for (uint32_t m : masks) v.push_back((rc << 13) | daz | fz | m);
  return v;
}

struct lane_values_c {
  fp_random_c rng;
  std::vector<float32> t32 = kv_harness::fp_values32();
  std::vector<float64> t64 = kv_harness::fp_values64();
  explicit lane_values_c(uint64_t seed) : rng(seed) {}

  // One lane of a given class: zero, denormal, normal near 1, normal whose
  // square overflows, normal whose square underflows, infinity, quiet NaN,
  // signalling NaN; random sign.
  uint64_t lane_of_class(unsigned cls, unsigned fracBits, unsigned expBits) {
    const uint64_t fracMask = (1ull << fracBits) - 1, sign = (rng.next() & 1) << (fracBits + expBits);
    const unsigned bias = (1u << (expBits - 1)) - 1, expMax = (1u << expBits) - 1;
    uint64_t e, f = rng.next() & fracMask;
    switch (cls) {
      case 0: e = 0, f = 0; break;
      case 1: e = 0, f = f >> rng.below(fracBits) | 1; break;
      case 2: e = bias - 20 + rng.below(40); break;
      case 3: e = bias + bias / 2 + rng.below(bias / 2 + 1); break;
      case 4: e = 1 + rng.below(bias / 2); break;
      case 5: e = expMax, f = 0; break;
      case 6: e = expMax, f |= 1ull << (fracBits - 1); break;
      default: e = expMax, f = (f & (fracMask >> 1)) | 1; break;
    }
    return sign | e << fracBits | f;
  }

  // Dot product lanes: every class, with near-1 lanes most often so that
  // the sums of a product with the others stay in play.
  void fill_classes(kv_xmm_reg_t *a, kv_xmm_reg_t *b, unsigned width) {
    const unsigned lanes = width == 32 ? 4 : 2;
    for (unsigned k = 0; k < lanes; k++)
      for (kv_xmm_reg_t *r : {a, b}) {
        const unsigned cls = rng.below(3) ? 2 : rng.below(8);
        if (width == 32)
          r->xmm_u32[k] = (uint32_t)lane_of_class(cls, 23, 8);
        else
          r->xmm_u64[k] = lane_of_class(cls, 52, 11);
      }
  }

  void fill(kv_xmm_reg_t *a, kv_xmm_reg_t *b, unsigned width) {
    if (width == 32) {
      for (unsigned k = 0; k < 4; k++) {
        a->xmm_u32[k] = rng.below(5) < 2 ? t32[rng.below((unsigned)t32.size())] : rng.f32();
        b->xmm_u32[k] = rng.below(5) < 2 ? t32[rng.below((unsigned)t32.size())] : rng.f32_near(a->xmm_u32[k]);
      }
    } else {
      for (unsigned k = 0; k < 2; k++) {
        a->xmm_u64[k] = rng.below(5) < 2 ? t64[rng.below((unsigned)t64.size())] : rng.f64();
        b->xmm_u64[k] = rng.below(5) < 2 ? t64[rng.below((unsigned)t64.size())] : rng.f64_near(a->xmm_u64[k]);
      }
    }
  }
};

}  // namespace

namespace kv_sse_fp {

// Which deviation entries can apply to an instruction.
enum family_t { PLAIN, SUMS, DOT_PRODUCT };

// The outcome check of one case, with the reviewed deviations.
struct checker_c {
  unsigned cases = 0, failures = 0, traps = 0;
  unsigned taken[9] = {};
  std::string text;

  static std::string outcome(const fp_case_t &c, kv_harness::cpu_setup_t mode, const fp_state_t &host,
                             const fp_fault_t &fault, const fp_state_t &emu, int vec, fp_mask_t m) {
    if (mode == kv_harness::KV_H_PROT32) m.xmm &= 0x00FF;
    char buf[200];
    if (fault.signo) {
      if (fault.signo != SIGFPE) return "host: " + fault.describe();
      if (vec != 19) {
        snprintf(buf, sizeof(buf), "host SIGFPE (mxcsr %04x), emulator vector %d", fault.mxcsr, vec);
        return buf;
      }
      static fp_state_t want;
      want = c.in;
      want.mxcsr = fault.mxcsr;
      return kv_harness::fp_compare(want, emu, m);
    }
    if (vec >= 0) {
      snprintf(buf, sizeof(buf), "emulator vector %d, host none", vec);
      return buf + std::string("; ") + kv_harness::fp_compare(host, emu, m);
    }
    return kv_harness::fp_compare(host, emu, m);
  }

  void check(const fp_case_t &c, kv_harness::cpu_setup_t mode, const fp_mask_t &m = fp_mask_t()) {
    static fp_state_t host, emu;
    fp_fault_t fault;
    ++cases;
    if (!kv_harness::fp_native_run(c, &host, &fault)) {
      fail(c, "no executable buffer");
      return;
    }
    const int vec = kv_harness::fp_emulator_run(c, mode, &emu);
    if (fault.signo == SIGFPE) ++traps;
    std::string d = outcome(c, mode, host, fault, emu, vec, m);
    if (d.empty()) return;
    const uint32_t mx = c.in.mxcsr;
    // An unmasked overflow or underflow: the host leaves the precision flag
    // of the inexact result out.
    if (fault.signo == SIGFPE && vec == 19 && (fault.mxcsr & (kOE | kUE) & ~(mx >> 7)) &&
        emu.mxcsr == (fault.mxcsr | kPE)) {
      fp_fault_t f = fault;
      f.mxcsr |= kPE;
      if (outcome(c, mode, host, f, emu, vec, m).empty()) {
        ++taken[kv_harness::KV_FP_DEV_UNMASKED_RANGE_PE];
        return;
      }
    }
    fail(c, d);
  }

  void fail(const fp_case_t &c, const std::string &d) {
    if (failures++ >= 25) return;
    char head[160];
    snprintf(head, sizeof(head), "%s mxcsr=%04x xmm1=%016" PRIx64 "%016" PRIx64 " xmm2=%016" PRIx64 "%016" PRIx64 ": ",
             c.name.c_str(), c.in.mxcsr, c.in.xmm[1].xmm_u64[1], c.in.xmm[1].xmm_u64[0], c.in.xmm[2].xmm_u64[1],
             c.in.xmm[2].xmm_u64[0]);
    text += head + d + "\n";
  }

  void report(const char *what, uint64_t seed) {
    kv_harness::fp_print_deviations(stdout);
    printf("%s: %u cases, %u host traps, seed %#" PRIx64 " (KV_FP_SEED replays it); deviation entries taken:", what,
           cases, traps, seed);
    for (unsigned k = 0; k < sizeof(taken) / sizeof(taken[0]); k++) printf(" [%u] %u", k, taken[k]);
    printf("\n");
    EXPECT_EQ(failures, 0u) << failures << " failures\n" << text;
  }
};

}  // namespace kv_sse_fp

namespace {

using kv_sse_fp::checker_c;

// One case of an instruction: a = xmm1 (xmm9), b = xmm2 (xmm10) and the
// memory operand, the other registers random bits.
fp_case_t make_case(const insn_t &ins, form_t form, uint32_t mxcsr, lane_values_c &v, uint8_t imm) {
  fp_case_t c;
  kv_harness::fp_state_init(&c.in);
  for (unsigned n = 0; n < 16; n++)
    for (unsigned k = 0; k < 2; k++) c.in.xmm[n].xmm_u64[k] = v.rng.next();
  kv_xmm_reg_t a, b;
  if (ins.family == kv_sse_fp::DOT_PRODUCT)
    v.fill_classes(&a, &b, ins.width);
  else
    v.fill(&a, &b, ins.width);
  const unsigned da = form == REX64 ? 9 : 1, db = form == REX64 ? 10 : 2;
  c.in.xmm[da] = a;
  c.in.xmm[db] = b;
  memcpy(c.in.mem + kWindowOperand, &b, 16);
  c.in.r[3] = kWindowOperand;
  c.in.mxcsr = mxcsr;
  c.in.rflags = v.rng.next() & 0x8D5;  // COMIS forms clear OF, SF and AF
  c.code = encode(ins, form, imm);
  char name[96];
  snprintf(name, sizeof(name), "%s %s imm %02x", ins.name, kFormNames[form], imm);
  c.name = name;
  return c;
}

void sweep(const insn_t *set, size_t n, const char *what, unsigned cases = 30) {
  const uint64_t seed = kv_harness::fp_seed();
  lane_values_c v(seed);
  checker_c chk;
  const std::vector<uint32_t> settings = mxcsr_settings();
  const unsigned per_setting = kv_harness::fp_random_cases(cases);
  for (size_t s = 0; s < n; s++) {
    const insn_t &ins = set[s];
    for (uint32_t mxcsr : settings)
      for (unsigned k = 0; k < per_setting; k++) {
        const form_t form = k < 5 ? REG64 : (form_t)(1 + k % 4);
        const uint8_t imm = (uint8_t)v.rng.next();
        const fp_case_t c = make_case(ins, form, mxcsr, v, imm);
        const bool prot = form == REG32 || form == MEM32;
        chk.check(c, prot ? kv_harness::KV_H_PROT32 : kv_harness::KV_H_LONG64);
      }
  }
  chk.report(what, seed);
}

TEST(SseFpOracle, ArithmeticRoundingDotProductsAndCompares) {
  sweep(kArith, sizeof(kArith) / sizeof(kArith[0]), "SSE floating point");
}

// The dot products once more, longer: their products and three rounded sums
// over every lane class meet the host's own flag rules. The table splits the
// stages (products, the two partial sums together, the final sum) under
// every MXCSR setting: each stage merges its flags and faults on its own.
TEST(SseFpOracle, DotProductsOverEveryLaneClass) {
  const insn_t dot[] = {{"DPPS", {0x66, 0x0F, 0x3A, 0x40}, 32, true, IMM_ANY, 2},
                        {"DPPD", {0x66, 0x0F, 0x3A, 0x41}, 64, true, IMM_ANY, 2}};
  sweep(dot, 2, "SSE dot products", 300);

  const uint32_t one = 0x3F800000, inf = 0x7F800000, ninf = 0xFF800000, big = 0x7F000000, tiny = 0x00800000,
                 half = 0x3F000000;
  const uint64_t one64 = 0x3FF0000000000000ull, big64 = 0x7FE0000000000000ull, tiny64 = 0x0010000000000000ull,
                 half64 = 0x3FE0000000000000ull, ninf64 = 0xFFF0000000000000ull;
  struct row_t {
    const char *name;
    unsigned dot;  // 0 DPPS, 1 DPPD
    uint8_t imm;
    uint64_t a[2], b[2];
  } const rows[] = {
      {"p0 + p1 overflows, p2 + p3 invalid", 0, 0xFF, {(uint64_t)big << 32 | big, (uint64_t)ninf << 32 | inf},
       {(uint64_t)one << 32 | one, (uint64_t)one << 32 | one}},
      {"p0 + p1 invalid, p2 + p3 overflows", 0, 0xFF, {(uint64_t)ninf << 32 | inf, (uint64_t)big << 32 | big},
       {(uint64_t)one << 32 | one, (uint64_t)one << 32 | one}},
      {"products overflow, their sum invalid", 0, 0xF1, {(uint64_t)big << 32 | big, (uint64_t)big << 32 | big},
       {(uint64_t)big << 32 | big, (uint64_t)0xFF000000 << 32 | 0xFF000000}},
      {"partial sums overflow, the final sum invalid", 0, 0xF1, {(uint64_t)big << 32 | big, (uint64_t)big << 32 | big},
       {(uint64_t)one << 32 | one, (uint64_t)0xBF800000 << 32 | 0xBF800000}},
      {"denormal products into the sums", 0, 0xFF, {(uint64_t)tiny << 32 | tiny, (uint64_t)one << 32 | tiny},
       {(uint64_t)half << 32 | half, (uint64_t)one << 32 | half}},
      {"a denormal partial sum", 0, 0x3F, {(uint64_t)0x80800000 << 32 | 0x01000000, 0}, {(uint64_t)half << 32 | half, 0}},
      {"DPPD: products overflow, their sum invalid", 1, 0x33, {big64, big64}, {big64, 0xFFE0000000000000ull}},
      {"DPPD: a denormal product into the sum", 1, 0x33, {tiny64, one64}, {half64, one64}},
      {"DPPD: an overflowing product and -inf", 1, 0x31, {big64, ninf64}, {big64, one64}},
  };
  const uint64_t seed = kv_harness::fp_seed();
  lane_values_c v(seed ^ 0xD0);
  checker_c chk;
  for (const row_t &r : rows)
    for (uint32_t mxcsr : mxcsr_settings()) {
      fp_case_t c = make_case(dot[r.dot], REG64, mxcsr, v, r.imm);
      for (unsigned k = 0; k < 2; k++) c.in.xmm[1].xmm_u64[k] = r.a[k], c.in.xmm[2].xmm_u64[k] = r.b[k];
      c.name = r.name;
      chk.check(c, kv_harness::KV_H_LONG64);
    }
  chk.report("SSE dot product stages", seed);
}

// ------------------------------------------------------------ conversions
// The source of a conversion: float lanes of xmm2 (xmm10) or memory, int32
// lanes, a general register (rdx, r10) or memory, an MMX register (mm2) or
// memory. The destination XMM, general (rcx, r9) or MMX (mm1) register.
enum cvt_src_t { SRC_FLOAT, SRC_INT_LANES, SRC_GPR, SRC_MMX };
enum cvt_dst_t { DST_XMM, DST_GPR, DST_MMX };

struct cvt_t {
  const char *name;
  std::vector<uint8_t> op;
  bool rex_w;
  cvt_src_t src;
  unsigned src_width;  // float source lanes: 32 or 64
  cvt_dst_t dst;
  unsigned dst_width;  // XMM destination lanes: 32 or 64 (0: integer lanes)
};

const cvt_t kConvert[] = {
    {"CVTPI2PS", {0x0F, 0x2A}, false, SRC_MMX, 0, DST_XMM, 32},
    {"CVTPI2PD", {0x66, 0x0F, 0x2A}, false, SRC_MMX, 0, DST_XMM, 64},
    {"CVTSI2SS", {0xF3, 0x0F, 0x2A}, false, SRC_GPR, 0, DST_XMM, 32},
    {"CVTSI2SS REX.W", {0xF3, 0x0F, 0x2A}, true, SRC_GPR, 0, DST_XMM, 32},
    {"CVTSI2SD", {0xF2, 0x0F, 0x2A}, false, SRC_GPR, 0, DST_XMM, 64},
    {"CVTSI2SD REX.W", {0xF2, 0x0F, 0x2A}, true, SRC_GPR, 0, DST_XMM, 64},
    {"CVTDQ2PS", {0x0F, 0x5B}, false, SRC_INT_LANES, 0, DST_XMM, 32},
    {"CVTDQ2PD", {0xF3, 0x0F, 0xE6}, false, SRC_INT_LANES, 0, DST_XMM, 64},
    {"CVTTPS2PI", {0x0F, 0x2C}, false, SRC_FLOAT, 32, DST_MMX, 0},
    {"CVTPS2PI", {0x0F, 0x2D}, false, SRC_FLOAT, 32, DST_MMX, 0},
    {"CVTTPD2PI", {0x66, 0x0F, 0x2C}, false, SRC_FLOAT, 64, DST_MMX, 0},
    {"CVTPD2PI", {0x66, 0x0F, 0x2D}, false, SRC_FLOAT, 64, DST_MMX, 0},
    {"CVTTSS2SI", {0xF3, 0x0F, 0x2C}, false, SRC_FLOAT, 32, DST_GPR, 0},
    {"CVTTSS2SI REX.W", {0xF3, 0x0F, 0x2C}, true, SRC_FLOAT, 32, DST_GPR, 0},
    {"CVTSS2SI", {0xF3, 0x0F, 0x2D}, false, SRC_FLOAT, 32, DST_GPR, 0},
    {"CVTSS2SI REX.W", {0xF3, 0x0F, 0x2D}, true, SRC_FLOAT, 32, DST_GPR, 0},
    {"CVTTSD2SI", {0xF2, 0x0F, 0x2C}, false, SRC_FLOAT, 64, DST_GPR, 0},
    {"CVTTSD2SI REX.W", {0xF2, 0x0F, 0x2C}, true, SRC_FLOAT, 64, DST_GPR, 0},
    {"CVTSD2SI", {0xF2, 0x0F, 0x2D}, false, SRC_FLOAT, 64, DST_GPR, 0},
    {"CVTSD2SI REX.W", {0xF2, 0x0F, 0x2D}, true, SRC_FLOAT, 64, DST_GPR, 0},
    {"CVTPS2DQ", {0x66, 0x0F, 0x5B}, false, SRC_FLOAT, 32, DST_XMM, 0},
    {"CVTTPS2DQ", {0xF3, 0x0F, 0x5B}, false, SRC_FLOAT, 32, DST_XMM, 0},
    {"CVTPD2DQ", {0xF2, 0x0F, 0xE6}, false, SRC_FLOAT, 64, DST_XMM, 0},
    {"CVTTPD2DQ", {0x66, 0x0F, 0xE6}, false, SRC_FLOAT, 64, DST_XMM, 0},
    {"CVTPS2PD", {0x0F, 0x5A}, false, SRC_FLOAT, 32, DST_XMM, 64},
    {"CVTPD2PS", {0x66, 0x0F, 0x5A}, false, SRC_FLOAT, 64, DST_XMM, 32},
    {"CVTSS2SD", {0xF3, 0x0F, 0x5A}, false, SRC_FLOAT, 32, DST_XMM, 64},
    {"CVTSD2SS", {0xF2, 0x0F, 0x5A}, false, SRC_FLOAT, 64, DST_XMM, 32},
};

std::vector<uint8_t> encode_cvt(const cvt_t &cv, form_t form) {
  std::vector<uint8_t> b;
  size_t at = 0;
  if (cv.op[0] == 0x66 || cv.op[0] == 0xF2 || cv.op[0] == 0xF3) b.push_back(cv.op[at++]);
  const uint8_t rex = (uint8_t)((cv.rex_w ? 0x48 : 0) | (form == REX64 ? 0x45 : 0));
  if (rex) b.push_back(rex);
  b.insert(b.end(), cv.op.begin() + (long)at, cv.op.end());
  b.push_back(form == MEM64 || form == MEM32 ? 0x0B : 0xCA);
  return b;
}

fp_case_t make_cvt_case(const cvt_t &cv, form_t form, uint32_t mxcsr, lane_values_c &v) {
  fp_case_t c;
  kv_harness::fp_state_init(&c.in);
  for (unsigned n = 0; n < 16; n++)
    for (unsigned k = 0; k < 2; k++) c.in.xmm[n].xmm_u64[k] = v.rng.next();
  for (unsigned r = 0; r < 16; r++) c.in.r[r] = v.rng.next();
  // MMX registers 1 and 2 (physical, TOP 0) in use: exponent all ones,
  // so the tag a save image shows is special.
  c.in.x87.twd = 0xFFEB;
  c.in.x87.st[1] = kv_harness::fp_x80(0xFFFF, v.rng.next());
  kv_xmm_reg_t a, b;
  v.fill(&a, &b, cv.src_width ? cv.src_width : 32);
  if (cv.src == SRC_INT_LANES || cv.src == SRC_GPR || cv.src == SRC_MMX)
    for (unsigned k = 0; k < 2; k++) b.xmm_u64[k] = (uint64_t)v.rng.i64();
  if (cv.src == SRC_INT_LANES || cv.src == SRC_MMX)
    for (unsigned k = 0; k < 4; k++)
      if (v.rng.below(4) == 0) b.xmm_u32[k] = (uint32_t)v.rng.i64();
  const unsigned hi = form == REX64 ? 8 : 0;
  c.in.xmm[1 + hi] = a;
  c.in.xmm[2 + hi] = b;
  c.in.r[2 + hi] = b.xmm_u64[0];
  c.in.x87.st[2] = kv_harness::fp_x80(0xFFFF, b.xmm_u64[0]);
  memcpy(c.in.mem + kWindowOperand, &b, 16);
  c.in.r[3] = kWindowOperand;
  c.in.mxcsr = mxcsr;
  c.in.rflags = v.rng.next() & 0x8D5;
  c.code = encode_cvt(cv, form);
  c.name = std::string(cv.name) + " " + kFormNames[form];
  return c;
}

TEST(SseFpOracle, ConversionsOfEveryForm) {
  const uint64_t seed = kv_harness::fp_seed();
  lane_values_c v(seed ^ 0xC0);
  checker_c chk;
  const std::vector<uint32_t> settings = mxcsr_settings();
  const unsigned per_setting = kv_harness::fp_random_cases(30);
  for (const cvt_t &cv : kConvert)
    for (uint32_t mxcsr : settings)
      for (unsigned k = 0; k < per_setting; k++) {
        form_t form = k < 5 ? REG64 : (form_t)(1 + k % 4);
        if (cv.rex_w && (form == REG32 || form == MEM32)) form = REG64;
        const fp_case_t c = make_cvt_case(cv, form, mxcsr, v);
        const bool prot = form == REG32 || form == MEM32;
        chk.check(c, prot ? kv_harness::KV_H_PROT32 : kv_harness::KV_H_LONG64);
      }
  chk.report("SSE conversions", seed);
}

// The PD-to-PI forms read 16 aligned bytes, the PS-to-PI forms 8 without a
// rule; a fault leaves the x87 unit as it was (no switch to MMX use).
TEST(SseConvertRules, MmxDestinationsAlignmentAndX87State) {
  struct row_t {
    const char *name;
    std::vector<uint8_t> code;  // mm1, [rbx]
    int vec;
  } const rows[] = {
      {"cvttpd2pi", {0x66, 0x0F, 0x2C, 0x0B}, KV_GP_EXCEPTION},
      {"cvtpd2pi", {0x66, 0x0F, 0x2D, 0x0B}, KV_GP_EXCEPTION},
      {"cvttps2pi", {0x0F, 0x2C, 0x0B}, -1},
      {"cvtps2pi", {0x0F, 0x2D, 0x0B}, -1},
  };
  for (const row_t &r : rows) {
    kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
    kv_cpu.cr4.val32 |= KV_CR4_OSFXSR_MASK;
    kv_cpu.mxcsr.mxcsr = 0x1F80;
    kv_i387_init(kv_cpu.the_i387, 0x037F, 0xFFFF);
    kv_cpu.the_i387.tos = 3;
    const float v[4] = {2.7f, -2.5f, 0, 0};
    kv_harness::guest_write(0x300008, v, sizeof(v));
    kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = 0x300008;
    EXPECT_EQ(kv_harness::step(r.code.data(), (unsigned)r.code.size()), r.vec) << r.name;
    if (r.vec >= 0) {
      EXPECT_EQ(kv_cpu.the_i387.tos, 3) << r.name;
      EXPECT_EQ(kv_cpu.the_i387.twd, 0xFFFF) << r.name;
    } else {
      EXPECT_EQ(kv_cpu.the_i387.tos, 0) << r.name;
      EXPECT_EQ(kv_cpu.the_i387.twd, 0) << r.name;
      EXPECT_EQ(kv_cpu.the_i387.st_space[1].exp, 0xFFFF) << r.name;
      const uint64_t want = r.code[r.code.size() - 2] == 0x2C ? 0xFFFFFFFE00000002ull : 0xFFFFFFFE00000003ull;
      EXPECT_EQ(kv_cpu.the_i387.st_space[1].fraction, want) << r.name;
    }
  }
}

}  // namespace

// ------------------------------------------------------------ dot products
// The fixed order of the sums and the lane selection on exact values (the
// sweeps above compare every lane class with the host).
namespace {

struct dp_row_t {
  const char *name;
  uint8_t opcode, imm;  // 66 0F 3A opcode /r ib, xmm1, xmm2
  kv_xmm_reg_t a, b;
  kv_xmm_reg_t want;
  uint32_t mxcsr_after;
};

kv_xmm_reg_t ps(uint32_t l0, uint32_t l1, uint32_t l2, uint32_t l3) {
  kv_xmm_reg_t r;
  r.xmm_u32[0] = l0, r.xmm_u32[1] = l1, r.xmm_u32[2] = l2, r.xmm_u32[3] = l3;
  return r;
}
kv_xmm_reg_t pd(uint64_t l0, uint64_t l1) {
  kv_xmm_reg_t r;
  r.xmm_u64[0] = l0, r.xmm_u64[1] = l1;
  return r;
}

const uint32_t k1 = 0x3F800000, k2 = 0x40000000, k3 = 0x40400000, k4 = 0x40800000, k6 = 0x40C00000,
               k10 = 0x41200000, kBig = 0x60800000, kNegBig = 0xE0800000, kSnan = 0x7F800001;

TEST(SseDotProduct, FixedOrderSelectionAndUnselectedLanes) {
  const dp_row_t rows[] = {
      {"DPPS 0xF1: sum to lane 0", 0x40, 0xF1, ps(k1, k2, k3, k4), ps(k1, k1, k1, k1), ps(k10, 0, 0, 0), 0x1F80},
      {"DPPS 0x0F: no product selected", 0x40, 0x0F, ps(k1, k2, k3, k4), ps(k1, k1, k1, k1), ps(0, 0, 0, 0), 0x1F80},
      {"DPPS unselected sNaN raises nothing", 0x40, 0x7F, ps(k1, k2, k3, kSnan), ps(k1, k1, k1, k1), ps(k6, k6, k6, k6),
       0x1F80},
      {"DPPS (p0 + p1) + (p2 + p3)", 0x40, 0xF2, ps(kBig, k1, kNegBig, k1), ps(k1, k1, k1, k1), ps(0, 0, 0, 0), 0x1FA0},
      {"DPPD 0x31", 0x41, 0x31, pd(0x3FF8000000000000ull, 0x4000000000000000ull),
       pd(0x4000000000000000ull, 0x3FD0000000000000ull), pd(0x400C000000000000ull, 0), 0x1F80},
      {"DPPD ignores bits 2, 3, 6, 7", 0x41, 0xFD, pd(0x3FF8000000000000ull, 0x4000000000000000ull),
       pd(0x4000000000000000ull, 0x3FD0000000000000ull), pd(0x400C000000000000ull, 0), 0x1F80},
      {"DPPD 0x12: lane 1 only", 0x41, 0x12, pd(0x3FF8000000000000ull, 0x4000000000000000ull),
       pd(0x4000000000000000ull, 0x3FD0000000000000ull), pd(0, 0x4008000000000000ull), 0x1F80},
  };
  for (const dp_row_t &r : rows) {
    kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
    kv_cpu.cr4.val32 |= KV_CR4_OSFXSR_MASK | KV_CR4_OSXMMEXCPT_MASK;
    kv_cpu.mxcsr.mxcsr = 0x1F80;
    kv_cpu.xmm[1] = r.a;
    kv_cpu.xmm[2] = r.b;
    const uint8_t code[] = {0x66, 0x0F, 0x3A, r.opcode, 0xCA, r.imm};
    ASSERT_EQ(kv_harness::step(code, sizeof(code)), -1) << r.name;
    EXPECT_EQ(kv_cpu.xmm[1].xmm_u64[0], r.want.xmm_u64[0]) << r.name;
    EXPECT_EQ(kv_cpu.xmm[1].xmm_u64[1], r.want.xmm_u64[1]) << r.name;
    EXPECT_EQ(kv_cpu.mxcsr.mxcsr, r.mxcsr_after) << r.name;
  }
}

}  // namespace
