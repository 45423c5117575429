// The inline common case of the soft-float operations (fpu/softfloat-fast.h)
// against the full operations and against the host processor, on operands
// chosen where a shortcut goes wrong: random normal operands over the whole
// exponent range, results at the edges of overflow and underflow, exact
// ties at every precision, exponent gaps at the alignment limits, and
// cancellation. Every rounding mode; flush-to-zero and the masks for
// float32/float64; precision control 32/64/80, unmasked underflow and
// overflow and a record that already holds flags for floatx80. The full
// operations match the host in softfloat_host_test and softfloatx80_host_test,
// so here the value and the whole flag word (the rounded-up flag 0x200
// included) must equal theirs, and the host's where it shows them.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fp_values.h"
#include "fpu/softfloat-fast.h"
#include "sse_host.h"
#include "x87_host.h"

namespace {

using kv_harness::fp_random_c;

// ------------------------------------------------------------ operands
// Encodings by fields: W 32 or 64, or 80 with the integer bit explicit.
struct width_t {
  int frac, emax, bias;
};
const width_t k32 = {23, 0xFF, 0x7F}, k64 = {52, 0x7FF, 0x3FF};

uint64_t pack(const width_t &w, uint64_t sign, int e, uint64_t frac) {
  return sign << (w.frac + (w.frac == 23 ? 8 : 11)) | (uint64_t)e << w.frac | (frac & ((1ull << w.frac) - 1));
}

// Pairs of normal operands; the kinds of pair in turn.
struct pair_gen_c {
  fp_random_c &r;
  explicit pair_gen_c(fp_random_c &rng) : r(rng) {}

  int normal_exp(const width_t &w) { return 1 + (int)r.below((unsigned)w.emax - 1); }
  uint64_t frac(const width_t &w) {
    const uint64_t m = (1ull << w.frac) - 1;
    switch (r.below(4)) {
      case 0: return m;
      case 1: return r.next() & m & ~1ull;
      case 2: return r.next() & m & ~((1ull << r.below((unsigned)w.frac)) - 1);
      default: return r.next() & m;
    }
  }
  int clamp(const width_t &w, int e) { return e < 1 ? 1 : e > w.emax - 1 ? w.emax - 1 : e; }

  // Exponents (1 to top, the largest normal one) of a pair of kind 1 to 5:
  // 1 a gap at the alignment limits; 2 both near overflow (sums); 3 both
  // near underflow; 4 and 5 a product or a quotient near overflow or
  // underflow.
  void exps(unsigned kind, int top, int bias, int *ea, int *eb) {
    auto clamp = [top](int e) { return e < 1 ? 1 : e > top ? top : e; };
    const int e = 1 + (int)r.below((unsigned)top);
    switch (kind) {
      case 1: {
        const int gaps[] = {0, 1, 2, 3, 23, 24, 25, 52, 53, 54, 61, 62, 63, 64, 65, 300};
        const int g = gaps[r.below(16)];
        *ea = clamp(e > g ? e : g + 1);
        *eb = clamp(*ea - g);
        return;
      }
      case 2: *ea = top - (int)r.below(3), *eb = top - (int)r.below(4); return;
      case 3: *ea = 1 + (int)r.below(3), *eb = 1 + (int)r.below(3); return;
      default: {
        const int target = (kind == 4 ? top : 1) + (int)r.below(5) - 2;
        *ea = e;
        *eb = clamp(r.below(2) ? target - e + bias : e - target + bias);
        return;
      }
    }
  }

  // A quotient's operands: integers q (qbits, the top and the last set) and d
  // whose product p fits in `room' bits, so that p / d is exactly q; *p and
  // *d hold them with their top bits at bit 63. One time in three p is an
  // ulp (at room bits) off, so that the quotient is just off an exact one
  // (its remainder next to zero or to the divisor). qbits one more than the
  // precision with the last bit set makes the exact quotient a tie.
  void quotient(int room, int qbits, uint64_t *p, uint64_t *d) {
    const int dbits = room - qbits;
    const uint64_t q = ((r.next() | 1ull << 63) >> (64 - qbits)) | 1;
    const uint64_t dv = (r.next() | 1ull << 63) >> (64 - dbits);
    const uint64_t prod = q * dv;  // below 2^room
    uint64_t top = prod << __builtin_clzll(prod);
    const uint64_t ulp = 1ull << (64 - room);
    const unsigned off = r.below(3);
    if (off == 1 && top != ~0ull << (64 - room)) top += ulp;
    if (off == 2 && top != 1ull << 63) top -= ulp;
    *p = top;
    *d = dv << (64 - dbits);
  }
  // The quotient's bits: one more than the precision (a tie) or any count
  // that leaves the divisor a bit.
  int quotient_bits(int bits, int room) {
    return bits < room - 1 && r.below(2) ? bits + 1 : 1 + (int)r.below((unsigned)(room < 40 ? room - 1 : 40));
  }

  // 64-bit significands A and B (B odd) whose quotient A * 2^63 / B leaves
  // the remainder t(B) picked by which: 1 and B - 1 (the quotient just off
  // an exact one), (B - 1) / 2 and (B + 1) / 2 (just off a tie at 64 bits),
  // 2^k (the quotient's last k + 1 bits a one and k zeros: just above a tie
  // at 63 - k bits, so the remainder alone rounds it up; a negative k, for
  // 64 bits, where no quotient is a tie, takes 1).
  // A * 2^63 = q B + t with q from 2^63 to 2^64 holds when q = -t / B
  // modulo 2^63; A lies from B to 2B, and is drawn again when it passes
  // 2^64.
  void remainder_pair(unsigned which, int k, uint64_t *A, uint64_t *B) {
    for (;;) {
      const uint64_t b = r.next() | 1ull << 63 | 1;
      uint64_t inv = b;  // the inverse of b modulo 2^64, by Newton's steps
      for (int n = 0; n < 5; n++) inv *= 2 - b * inv;
      const uint64_t t = which == 0 ? 1 : which == 1 ? b - 1 : which == 2 ? b / 2 : which == 3 ? b / 2 + 1 : k >= 0 ? 1ull << k : 1;
      const uint64_t q = 1ull << 63 | ((0 - t) * inv & ~0ull >> 1);
      const unsigned __int128 n = (unsigned __int128)q * b + t;
      if (n >> 127) continue;
      *A = (uint64_t)(n >> 63);
      *B = b;
      return;
    }
  }

  // kind: 0 random; 1-5 as exps; 6 a half-ulp tie for the sum; 7 a product
  // tie (a times 1.5 with the last bit of a set); 8 cancellation; 9 a
  // quotient that is exact (a tie at the precision among them) or just off
  // an exact one, near 1 or near overflow or underflow; 10 (floatx80) a
  // quotient whose remainder is next to zero, to the divisor or to half of
  // it, or just above a tie at the precision; 11 (float32, float64) a sum
  // whose carry shifts out the sticky bit of the smaller operand alone.
  void pair(const width_t &w, unsigned kind, uint64_t *a, uint64_t *b) {
    const uint64_t sa = r.next() & 1, sb = r.next() & 1;
    const int ea = normal_exp(w);
    switch (kind) {
      case 1: case 2: case 3: case 4: case 5: {
        int e1, e2;
        exps(kind, w.emax - 1, w.bias, &e1, &e2);
        *a = pack(w, sa, e1, frac(w));
        *b = pack(w, sb, e2, frac(w));
        return;
      }
      case 6: {  // b is half an ulp of a (or one and a half)
        const int e = clamp(w, ea < w.frac + 3 ? w.frac + 3 : ea);
        *a = pack(w, sa, e, frac(w));
        *b = pack(w, sb, e - w.frac - 1, r.below(2) ? 0 : 1ull << (w.frac - 1));
        return;
      }
      case 7:
        *a = pack(w, sa, clamp(w, ea), frac(w) | 1);
        *b = pack(w, sb, clamp(w, w.bias + (int)r.below(5) - 2), 1ull << (w.frac - 1));
        return;
      case 9: {
        const int room = w.frac + 1;
        uint64_t p, d;
        quotient(room, quotient_bits(room, room), &p, &d);
        int e1 = w.bias + (int)r.below(40) - 20, e2 = w.bias + (int)r.below(40) - 20;
        if (r.below(4) == 0) exps(4 + r.below(2), w.emax - 1, w.bias, &e1, &e2);
        *a = pack(w, sa, e1, p >> (63 - w.frac));
        *b = pack(w, sb, e2, d >> (63 - w.frac));
        return;
      }
      case 11: {  // a sum that carries, b's last bit shifted out alone (float64: 11 to 51 places)
        const int k = w.frac == 52 ? 11 + (int)r.below(41) : 1 + (int)r.below((unsigned)w.frac - 1);
        const int e = clamp(w, ea < k + 1 ? k + 1 : ea);
        *a = pack(w, sa, e, (1ull << w.frac) - 2);
        *b = pack(w, sa, e - k, 1);
        return;
      }
      case 8: {
        *a = pack(w, sa, clamp(w, ea), frac(w));
        *b = (*a ^ (r.next() & 0xFF) >> r.below(8)) ^ (uint64_t)(sa == sb) << (w.frac + (w.frac == 23 ? 8 : 11));
        if (r.below(2) && (*b >> w.frac & (uint64_t)w.emax) > 1) *b -= 1ull << w.frac;
        return;
      }
      default:
        *a = pack(w, sa, ea, frac(w));
        *b = pack(w, sb, normal_exp(w), frac(w));
        return;
    }
  }

  // floatx80 pairs by the same kinds; prec sets where the ties fall.
  floatx80 x80(uint16_t sign, int e, uint64_t sig) {
    floatx80 v;
    v.fraction = sig | 0x8000000000000000ull;
    v.exp = (uint16_t)(sign << 15 | (e < 1 ? 1 : e > 0x7FFE ? 0x7FFE : e));
    return v;
  }
  uint64_t sig() {
    switch (r.below(4)) {
      case 0: return ~0ull;
      case 1: return r.next() & ~((1ull << r.below(64)) - 1);
      default: return r.next();
    }
  }
  void pair80(unsigned kind, int prec, floatx80 *a, floatx80 *b) {
    const uint16_t sa = r.next() & 1, sb = r.next() & 1;
    const int ea = 1 + (int)r.below(0x7FFE);
    const int bits = prec == 32 ? 24 : prec == 64 ? 53 : 64;
    switch (kind) {
      case 1: case 2: case 3: case 4: case 5: {
        int e1, e2;
        exps(kind, 0x7FFE, 0x3FFF, &e1, &e2);
        *a = x80(sa, e1, sig());
        *b = x80(sb, e2, sig());
        return;
      }
      case 6: {  // half an ulp at the precision (or one and a half)
        const int e = ea < 70 ? 70 : ea;
        *a = x80(sa, e, sig() & ~0ull << (64 - bits));
        *b = x80(sb, e - bits, r.below(2) ? 0 : 0x4000000000000000ull);
        return;
      }
      case 7: {  // a times 1.5 with a's last kept bit set
        const uint64_t last = 1ull << (64 - bits);
        *a = x80(sa, ea, (sig() & ~(last - 1)) | last);
        *b = x80(sb, 0x3FFF + (int)r.below(5) - 2, 0xC000000000000000ull);
        return;
      }
      case 9: {
        uint64_t p, d;
        quotient(64, quotient_bits(bits, 64), &p, &d);
        int e1 = 0x3FFF + (int)r.below(40) - 20, e2 = 0x3FFF + (int)r.below(40) - 20;
        if (r.below(4) == 0) exps(4 + r.below(2), 0x7FFE, 0x3FFF, &e1, &e2);
        *a = x80(sa, e1, p);
        *b = x80(sb, e2, d);
        return;
      }
      case 10: {
        uint64_t A, B;
        remainder_pair(r.below(5), 63 - bits, &A, &B);
        *a = x80(sa, 0x3FFF + (int)r.below(40) - 20, A);
        *b = x80(sb, 0x3FFF + (int)r.below(40) - 20, B);
        return;
      }
      case 8:
        *a = x80(sa, ea, sig());
        *b = *a;
        b->fraction ^= (r.next() & 0xFF) >> r.below(8);
        b->fraction |= 0x8000000000000000ull;
        b->exp ^= (uint16_t)((sa == sb) << 15);
        if (r.below(2) && (b->exp & 0x7FFF) > 1) b->exp--;
        return;
      default:
        *a = x80(sa, ea, sig());
        *b = x80(sb, 1 + (int)r.below(0x7FFE), sig());
        return;
    }
  }
};

const unsigned kKinds = 12;

// ------------------------------------------------------------ float32, float64
struct op_t {
  const char *name;
  int width;
  uint64_t (*inline_op)(uint64_t, uint64_t, float_status_t &);
  uint64_t (*full_op)(uint64_t, uint64_t, float_status_t &);
  kv_sse_host::out_t (*host)(uint64_t, uint64_t, uint32_t);
};
#define OP(name, w, fn, host)                                                                                  \
  {name, w, [](uint64_t a, uint64_t b, float_status_t &s) -> uint64_t { return fn##_inline(a, b, s); },       \
   [](uint64_t a, uint64_t b, float_status_t &s) -> uint64_t { return fn(a, b, s); }, kv_sse_host::host}
#define CMP(name, w, fn, host)                                                                                 \
  {name, w, [](uint64_t a, uint64_t b, float_status_t &s) -> uint64_t { return (uint64_t)fn##_inline(a, b, s); }, \
   [](uint64_t a, uint64_t b, float_status_t &s) -> uint64_t { return (uint64_t)fn(a, b, s); }, nullptr}
const op_t kOps[] = {
    OP("float32_add", 32, float32_add, addss),       OP("float32_sub", 32, float32_sub, subss),
    OP("float32_mul", 32, float32_mul, mulss),       OP("float32_div", 32, float32_div, divss),
    OP("float64_add", 64, float64_add, addsd),       OP("float64_sub", 64, float64_sub, subsd),
    OP("float64_mul", 64, float64_mul, mulsd),       OP("float64_div", 64, float64_div, divsd),
    CMP("float32_compare", 32, float32_compare, _),  CMP("float32_compare_quiet", 32, float32_compare_quiet, _),
    CMP("float64_compare", 64, float64_compare, _),  CMP("float64_compare_quiet", 64, float64_compare_quiet, _),
};
#undef OP
#undef CMP

struct failures_c {
  unsigned cases = 0, count = 0;
  std::string text;
  void fail(const std::string &line) {
    if (count++ < 30) text += line + "\n";
  }
};

std::string hex(uint64_t v) {
  char b[24];
  snprintf(b, sizeof(b), "%" PRIx64, v);
  return b;
}

TEST(SoftfloatFast, Float32AndFloat64EqualTheFullOperationsAndTheHost) {
  const uint64_t seed = kv_harness::fp_seed();
  fp_random_c rng(seed);
  pair_gen_c gen(rng);
  failures_c f;
  const unsigned n = kv_harness::fp_random_cases(400);
  for (const op_t &op : kOps)
    for (uint32_t rc : {0x0000u, 0x2000u, 0x4000u, 0x6000u})
      for (uint32_t extra : {0x1F80u, 0x9F80u, 0x1780u, 0x1B80u}) {  // masked, FZ, UM clear, OM clear
        const uint32_t csr = extra | rc;
        for (unsigned kind = 0; kind < kKinds; kind++)
          for (unsigned k = 0; k < n; k++) {
            uint64_t a, b;
            gen.pair(op.width == 32 ? k32 : k64, kind, &a, &b);
            ++f.cases;
            float_status_t s1 = kv_harness::fp_sse_status(csr), s2 = s1;
            const uint64_t r1 = op.inline_op(a, b, s1), r2 = op.full_op(a, b, s2);
            const std::string where = std::string(op.name) + " a=" + hex(a) + " b=" + hex(b) + " mxcsr=" + hex(csr);
            if (r1 != r2 || s1.float_exception_flags != s2.float_exception_flags)
              f.fail(where + ": inline " + hex(r1) + " flags " + hex((unsigned)s1.float_exception_flags) +
                     ", full " + hex(r2) + " flags " + hex((unsigned)s2.float_exception_flags));
            // The host where all exceptions are masked (an unmasked one
            // would trap).
            if (op.host && (csr & 0x1F80) == 0x1F80) {
              const kv_sse_host::out_t h = op.host(a, b, csr);
              const uint64_t mask = op.width == 32 ? 0xFFFFFFFFull : ~0ull;
              if ((h.bits & mask) != (r1 & mask) || h.flags != (uint32_t)(s1.float_exception_flags & 0x3F))
                f.fail(where + ": inline " + hex(r1) + " flags " + hex((unsigned)s1.float_exception_flags) +
                       ", host " + hex(h.bits & mask) + " flags " + hex(h.flags));
            }
          }
      }
  printf("float32/float64 common case: %u cases, seed %#" PRIx64 "\n", f.cases, seed);
  EXPECT_EQ(f.count, 0u) << f.count << " failures; seed " << std::hex << seed << "\n" << f.text;
}

// ------------------------------------------------------------ floatx80
struct x80_op_t {
  const char *name;
  floatx80 (*inline_op)(floatx80, floatx80, float_status_t &);
  floatx80 (*full_op)(floatx80, floatx80, float_status_t &);
  kv_x87_host::x87_out_t (*host)(const floatx80 &, const floatx80 &, uint16_t);
};
const x80_op_t kX80Ops[] = {
    {"floatx80_add", floatx80_add_inline, floatx80_add, kv_x87_host::host_fadd},
    {"floatx80_sub", floatx80_sub_inline, floatx80_sub, kv_x87_host::host_fsub},
    {"floatx80_mul", floatx80_mul_inline, floatx80_mul, kv_x87_host::host_fmul},
    {"floatx80_div", floatx80_div_inline, floatx80_div, kv_x87_host::host_fdiv},
};

std::string show(const floatx80 &v) {
  char b[32];
  snprintf(b, sizeof(b), "%04x:%016" PRIx64, v.exp, v.fraction);
  return b;
}

TEST(SoftfloatFast, Floatx80EqualsTheFullOperationsAndTheX87) {
  const uint64_t seed = kv_harness::fp_seed();
  fp_random_c rng(seed);
  pair_gen_c gen(rng);
  failures_c f;
  const unsigned n = kv_harness::fp_random_cases(300);
  for (const x80_op_t &op : kX80Ops)
    for (unsigned pc : {0u, 2u, 3u})
      for (unsigned rc = 0; rc < 4; rc++)
        for (unsigned masks : {0x3Fu, 0x2Fu, 0x37u}) {  // all masked, UM clear, OM clear
          const uint16_t cw = (uint16_t)(0x40 | masks | pc << 8 | rc << 10);
          const int prec = pc == 0 ? 32 : pc == 2 ? 64 : 80;
          for (unsigned kind = 0; kind < kKinds; kind++)
            for (unsigned k = 0; k < n; k++) {
              floatx80 a, b;
              gen.pair80(kind, prec, &a, &b);
              ++f.cases;
              const std::string where =
                  std::string(op.name) + " a=" + show(a) + " b=" + show(b) + " cw=" + hex(cw);
              // A fresh record, and one that already holds flags (a kernel's
              // earlier steps): an unmasked underflow or overflow among them
              // re-biases in the full operation.
              const int before[] = {0, float_flag_inexact, float_flag_underflow, float_flag_overflow};
              for (int pre : before) {
                float_status_t s1 = kv_x87_host::x87_status(cw);
                s1.float_exception_flags = pre;
                float_status_t s2 = s1;
                const floatx80 r1 = op.inline_op(a, b, s1), r2 = op.full_op(a, b, s2);
                if (!kv_x87_host::same(r1, r2) || s1.float_exception_flags != s2.float_exception_flags)
                  f.fail(where + " flags before " + hex((unsigned)pre) + ": inline " + show(r1) + " flags " +
                         hex((unsigned)s1.float_exception_flags) + ", full " + show(r2) + " flags " +
                         hex((unsigned)s2.float_exception_flags));
                if (pre) continue;
                const kv_x87_host::x87_out_t h = op.host(a, b, cw);
                const int hflags = (h.sw & 0x3F) | ((h.sw & 0x200) ? RAISE_SW_C1 : 0);
                if (!kv_x87_host::same(r1, h.st0) || (s1.float_exception_flags & (0x3F | RAISE_SW_C1)) != hflags)
                  f.fail(where + ": inline " + show(r1) + " flags " + hex((unsigned)s1.float_exception_flags) +
                         ", x87 " + show(h.st0) + " flags " + hex((unsigned)hflags));
              }
            }
        }
  printf("floatx80 common case: %u cases, seed %#" PRIx64 "\n", f.cases, seed);
  EXPECT_EQ(f.count, 0u) << f.count << " failures; seed " << std::hex << seed << "\n" << f.text;
}

// One conversion's inline case against the full one and the host's x87:
// the value and the whole flag word (C1 included).
int x87_flags(const kv_x87_host::x87_out_t &h) { return (h.sw & 0x3F) | ((h.sw & 0x200) ? RAISE_SW_C1 : 0); }

void check_store(failures_c &f, const floatx80 &x, int w, uint16_t cw) {
  ++f.cases;
  float_status_t s1 = kv_x87_host::x87_status(cw), s2 = s1;
  const uint64_t r1 = w == 32 ? floatx80_to_float32_inline(x, s1) : floatx80_to_float64_inline(x, s1);
  const uint64_t r2 = w == 32 ? floatx80_to_float32(x, s2) : floatx80_to_float64(x, s2);
  const kv_x87_host::x87_out_t h = w == 32 ? kv_x87_host::host_fst32(x, cw) : kv_x87_host::host_fst64(x, cw);
  const int hflags = x87_flags(h);
  const uint64_t mask = w == 32 ? 0xFFFFFFFFull : ~0ull;
  if (r1 != r2 || s1.float_exception_flags != s2.float_exception_flags || (h.mem & mask) != r1 ||
      (s1.float_exception_flags & (0x3F | RAISE_SW_C1)) != hflags)
    f.fail(std::string(w == 32 ? "FST m32 " : "FST m64 ") + show(x) + " cw=" + hex(cw) + ": inline " + hex(r1) +
           " flags " + hex((unsigned)s1.float_exception_flags) + ", full " + hex(r2) + ", x87 " + hex(h.mem & mask) +
           " flags " + hex((unsigned)hflags));
}

void check_fist32(failures_c &f, const floatx80 &x, uint16_t cw) {
  float_status_t s1 = kv_x87_host::x87_status(cw), s2 = s1;
  const int32_t r1 = floatx80_to_int32_inline(x, s1), r2 = floatx80_to_int32(x, s2);
  const kv_x87_host::x87_out_t h = kv_x87_host::host_fist32(x, cw);
  const int hflags = x87_flags(h);
  ++f.cases;
  if (r1 != r2 || s1.float_exception_flags != s2.float_exception_flags || (uint32_t)h.mem != (uint32_t)r1 ||
      (s1.float_exception_flags & (0x3F | RAISE_SW_C1)) != hflags)
    f.fail("FIST m32 " + show(x) + " cw=" + hex(cw) + ": inline " + hex((uint32_t)r1) + " flags " +
           hex((unsigned)s1.float_exception_flags) + ", full " + hex((uint32_t)r2) + ", x87 " + hex((uint32_t)h.mem) +
           " flags " + hex((unsigned)hflags));
}

void check_fild32(failures_c &f, int32_t n, uint16_t cw) {
  const floatx80 l = int32_to_floatx80_inline(n);
  ++f.cases;
  if (!kv_x87_host::same(l, int32_to_floatx80(n)) || !kv_x87_host::same(l, kv_x87_host::host_fild32((uint32_t)n, cw).st0))
    f.fail("FILD m32 " + hex((uint32_t)n) + ": inline " + show(l));
}

void check_compare(failures_c &f, const floatx80 &a, const floatx80 &b, uint16_t cw) {
  for (bool quiet : {false, true}) {
    float_status_t s1 = kv_x87_host::x87_status(cw), s2 = s1;
    const int r1 = quiet ? floatx80_compare_quiet_inline(a, b, s1) : floatx80_compare_inline(a, b, s1);
    const int r2 = quiet ? floatx80_compare_quiet(a, b, s2) : floatx80_compare(a, b, s2);
    ++f.cases;
    if (r1 != r2 || s1.float_exception_flags != s2.float_exception_flags)
      f.fail(std::string(quiet ? "FUCOM " : "FCOM ") + show(a) + " " + show(b) + ": inline " + std::to_string(r1) +
             ", full " + std::to_string(r2));
  }
}

void check_loads(failures_c &f, uint32_t a32, uint64_t a64, uint16_t cw) {
  float_status_t s1 = kv_x87_host::x87_status(cw), s2 = s1, s3 = s1, s4 = s1;
  const floatx80 l32 = float32_to_floatx80_inline((float32)a32, s1), m32 = float32_to_floatx80((float32)a32, s2);
  const floatx80 l64 = float64_to_floatx80_inline(a64, s3), m64 = float64_to_floatx80(a64, s4);
  const kv_x87_host::x87_out_t h32 = kv_x87_host::host_fld32(a32, cw), h64 = kv_x87_host::host_fld64(a64, cw);
  f.cases += 2;
  if (!kv_x87_host::same(l32, m32) || !kv_x87_host::same(l32, h32.st0) || s1.float_exception_flags != s2.float_exception_flags)
    f.fail("FLD m32 " + hex(a32) + ": inline " + show(l32) + ", full " + show(m32) + ", x87 " + show(h32.st0));
  if (!kv_x87_host::same(l64, m64) || !kv_x87_host::same(l64, h64.st0) || s3.float_exception_flags != s4.float_exception_flags)
    f.fail("FLD m64 " + hex(a64) + ": inline " + show(l64) + ", full " + show(m64) + ", x87 " + show(h64.st0));
}

// The conversions between floatx80 and float32/float64 (loads of normal
// reals, exact; stores of normal values whose results land anywhere from
// overflow to underflow of the narrower format), int32 both ways around
// the int32 range and its rounding halves, and the compares.
TEST(SoftfloatFast, ConversionsEqualTheFullOperationsAndTheX87) {
  const uint64_t seed = kv_harness::fp_seed();
  fp_random_c rng(seed);
  pair_gen_c gen(rng);
  failures_c f;
  const unsigned n = kv_harness::fp_random_cases(3000);
  for (unsigned rc = 0; rc < 4; rc++) {
    const uint16_t cw = (uint16_t)(0x37F | rc << 10);
    for (unsigned k = 0; k < n; k++) {
      // Stores: exponents spread over the float64 range and its edges, and
      // the float32 one.
      const int span = k % 2 ? 0x420 : 0x90;
      const floatx80 x = gen.x80((uint16_t)(rng.next() & 1), 0x3FFF - span + (int)rng.below(2 * (unsigned)span), gen.sig());
      for (int w : {32, 64}) check_store(f, x, w, cw);
      // FIST m32 around the int32 range and its halves, and FILD m32.
      floatx80 xi = gen.x80((uint16_t)(rng.next() & 1), 0x3FFF - 1 + (int)rng.below(34), gen.sig());
      const int ie = (xi.exp & 0x7FFF) - 0x3FFF;
      if (ie >= 0 && ie < 62 && rng.below(3) == 0)  // an exact half
        xi.fraction = (xi.fraction & ~0ull << (63 - ie)) | 1ull << (62 - ie);
      check_fist32(f, xi, cw);
      check_fild32(f, (int32_t)rng.i64(), cw);
      // Compares of every kind of pair (the full compare meets the host in
      // softfloatx80_compare_test).
      {
        floatx80 a, b;
        gen.pair80(k % kKinds, 80, &a, &b);
        if (k % 3 == 0) b = a;
        check_compare(f, a, b, cw);
      }
      // Loads.
      uint64_t a32, a64, unused;
      gen.pair(k32, k % kKinds, &a32, &unused);
      gen.pair(k64, k % kKinds, &a64, &unused);
      check_loads(f, (uint32_t)a32, a64, cw);
    }
  }
  printf("conversions common case: %u cases, seed %#" PRIx64 "\n", f.cases, seed);
  EXPECT_EQ(f.count, 0u) << f.count << " failures; seed " << std::hex << seed << "\n" << f.text;
}

// The classes the common cases refuse and the edges they must get right,
// each against the full operation and the host's x87: every kind of
// non-normal operand (zeros, denormals, pseudo-denormals, unnormals,
// infinities and pseudo-infinities, quiet, signalling and pseudo NaNs)
// paired with each other and with normals; stores whose results sit at the
// narrower format's underflow and overflow edges (with and without a
// rounding carry), exact ties at 24 and 53 bits on odd and even kept parts;
// integer stores at the int32 edges; and loads of every int32 edge and of
// non-normal reals.
TEST(SoftfloatFast, RefusedClassesAndEdgesEqualTheFullOperationsAndTheX87) {
  const uint64_t seed = kv_harness::fp_seed();
  fp_random_c rng(seed);
  pair_gen_c gen(rng);
  failures_c f;
  auto x80 = [](uint16_t exp, uint64_t fraction) {
    floatx80 v;
    v.exp = exp;
    v.fraction = fraction;
    return v;
  };
  std::vector<floatx80> specials;
  for (uint16_t sign : {0, 0x8000}) {
    const floatx80 kinds[] = {
        x80(0, 0),                                    // zero
        x80(0, 1),                x80(0, ~0ull >> 1),  // denormals
        x80(0, 0x8000000000000001ull),                // pseudo-denormal
        x80(0x3FFF, 0x4000000000000000ull),           // unnormal
        x80(1, 0x8000000000000000ull),                // smallest normal
        x80(0x7FFE, ~0ull),                           // largest normal
        x80(0x7FFF, 0x8000000000000000ull),           // infinity
        x80(0x7FFF, 0),                               // pseudo-infinity
        x80(0x7FFF, 0xC000000000000000ull),           // quiet NaN
        x80(0x7FFF, 0xA000000000000000ull),           // signalling NaN
        x80(0x7FFF, 0x4000000000000000ull),           // pseudo-NaN
    };
    for (floatx80 v : kinds) {
      v.exp |= sign;
      specials.push_back(v);
    }
  }
  for (unsigned rc = 0; rc < 4; rc++)
    for (unsigned pc : {0u, 2u, 3u}) {
      const uint16_t cw = (uint16_t)(0x40 | 0x3F | pc << 8 | rc << 10);
      const int prec = pc == 0 ? 32 : pc == 2 ? 64 : 80;
      // Arithmetic: specials with specials and with normals, both ways.
      for (const x80_op_t &op : kX80Ops)
        for (size_t i = 0; i < specials.size(); i++)
          for (size_t j = 0; j < specials.size() + 4; j++) {
            floatx80 a = specials[i], b, n1, n2;
            gen.pair80(0, prec, &n1, &n2);
            b = j < specials.size() ? specials[j] : n1;
            for (int turn = 0; turn < 2; turn++) {
              if (turn) std::swap(a, b);
              ++f.cases;
              float_status_t s1 = kv_x87_host::x87_status(cw), s2 = s1;
              const floatx80 r1 = op.inline_op(a, b, s1), r2 = op.full_op(a, b, s2);
              const kv_x87_host::x87_out_t h = op.host(a, b, cw);
              const int hflags = (h.sw & 0x3F) | ((h.sw & 0x200) ? RAISE_SW_C1 : 0);
              if (!kv_x87_host::same(r1, r2) || s1.float_exception_flags != s2.float_exception_flags ||
                  !kv_x87_host::same(r1, h.st0) || (s1.float_exception_flags & (0x3F | RAISE_SW_C1)) != hflags)
                f.fail(std::string(op.name) + " a=" + show(a) + " b=" + show(b) + " cw=" + hex(cw) + ": inline " +
                       show(r1) + " flags " + hex((unsigned)s1.float_exception_flags) + ", full " + show(r2) +
                       " flags " + hex((unsigned)s2.float_exception_flags) + ", x87 " + show(h.st0) + " flags " +
                       hex((unsigned)hflags));
            }
          }
      if (pc != 3) continue;
      // Compares of specials with specials and normals.
      for (size_t i = 0; i < specials.size(); i++)
        for (size_t j = 0; j < specials.size() + 2; j++) {
          floatx80 b, unused;
          gen.pair80(0, 80, &b, &unused);
          if (j < specials.size()) b = specials[j];
          check_compare(f, specials[i], b, cw);
        }
      // Stores: the specials, the edges of the float32 and float64 ranges
      // (the biased result exponent 0, 1, the largest but one, the largest
      // and one above, each with an all-ones significand that carries on
      // rounding and a random one), and exact ties at 24 and 53 bits.
      std::vector<floatx80> stores = specials;
      for (int w : {32, 64}) {
        const int bias = w == 32 ? 0x7F : 0x3FF, emax = w == 32 ? 0xFF : 0x7FF, bits = w == 32 ? 24 : 53;
        for (int e : {-1, 0, 1, 2, emax - 3, emax - 2, emax - 1, emax})
          for (uint64_t sig : {(uint64_t)~0ull, (uint64_t)0x8000000000000000ull, gen.sig()})
            for (uint16_t sign : {0, 0x8000})
              stores.push_back(x80((uint16_t)(sign | (e - bias + 0x3FFF)), sig | 0x8000000000000000ull));
        for (int k = 0; k < 40; k++) {
          const uint64_t half = 1ull << (63 - bits);
          const uint64_t kept = (gen.sig() | 0x8000000000000000ull) & ~(2 * half - 1);
          const int e = 1 + (int)rng.below((unsigned)emax - 1);
          stores.push_back(x80((uint16_t)((rng.next() & 0x8000) | (e - bias + 0x3FFF)), kept | half | (k & 1 ? 2 * half : 0)));
        }
      }
      for (const floatx80 &x : stores)
        for (int w : {32, 64}) check_store(f, x, w, cw);
      // Integer stores: the specials and the int32 edges, halves included.
      std::vector<floatx80> ints = specials;
      for (const double d : {0.5, 1.0, 1.5, 2.5, 2147483647.0, 2147483647.5, 2147483648.0, 2147483646.5,
                             2147483648.5, 4294967296.0, 0.25, 0.75})
        for (const double sd : {d, -d}) {
          float_status_t s = kv_x87_host::x87_status(0x37F);
          uint64_t bits64;
          memcpy(&bits64, &sd, 8);
          ints.push_back(float64_to_floatx80(bits64, s));
        }
      for (const floatx80 &x : ints) check_fist32(f, x, cw);
      // Loads: the int32 edges and non-normal reals.
      for (const int32_t n : {0, 1, -1, 2, -2, 3, INT32_MAX, INT32_MIN, INT32_MIN + 1, 0x40000000, 0x7FFFFFFE}) {
        check_fild32(f, n, cw);
      }
      for (const uint64_t m : {0ull, 1ull, 0x000FFFFFFFFFFFFFull, 0x0010000000000000ull, 0x7FEFFFFFFFFFFFFFull,
                               0x7FF0000000000000ull, 0x7FF8000000000000ull, 0x7FF4000000000000ull}) {
        for (const uint64_t sign : {0ull, 1ull << 63}) {
          const uint64_t a64 = m | sign;
          const uint32_t a32 = (uint32_t)(m >> 32 | sign >> 32);
          check_loads(f, a32, a64, cw);
        }
      }
    }
  printf("refused classes and edges: %u cases, seed %#" PRIx64 "\n", f.cases, seed);
  EXPECT_EQ(f.count, 0u) << f.count << " failures; seed " << std::hex << seed << "\n" << f.text;
}

}  // namespace
