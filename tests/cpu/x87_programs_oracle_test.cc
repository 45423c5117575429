// The instruction sequences that x87 builds of numeric code (-m32
// -mfpmath=387, the C library's atan2, log, log1p and exp2) run on double
// arguments: the same bytes on the host processor and in the emulator, the
// 80-bit results within an ulp of the host's and, for atan2 and log, the
// double results the program would store equal to the host's for nearly
// every argument.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cpu/cpu.h"
#include "cpu_harness.h"
#include "fp_values.h"
#include "x87_mpfr_ref.h"

namespace {

using kv_harness::fp_x80;

// The sequences, each from ST(0) = x (and ST(1) = y) to the result in
// ST(0) with nothing else on the stack.
const std::vector<uint8_t> kAtan2 = {0xD9, 0xF3};                            // fpatan
const std::vector<uint8_t> kLog = {0xD9, 0xED, 0xD9, 0xC9, 0xD9, 0xF1};      // fldln2; fxch; fyl2x
const std::vector<uint8_t> kLog1pSmall = {0xD9, 0xED, 0xD9, 0xC9, 0xD9, 0xF9};  // fldln2; fxch; fyl2xp1
const std::vector<uint8_t> kLog1pLarge = {0xD9, 0xE8, 0xDE, 0xC1,               // fld1; faddp
                                          0xD9, 0xED, 0xD9, 0xC9, 0xD9, 0xF1};  // fldln2; fxch; fyl2x
// fld st0; frndint; fsub st1, st0; fxch; f2xm1; fld1; faddp; fscale;
// fstp st1: 2^x = 2^(x - n) * 2^n.
const std::vector<uint8_t> kExp2 = {0xD9, 0xC0, 0xD9, 0xFC, 0xDC, 0xE9, 0xD9, 0xC9, 0xD9,
                                    0xF0, 0xD9, 0xE8, 0xDE, 0xC1, 0xD9, 0xFD, 0xDD, 0xD9};

// The host runs the bytes from a buffer it jumps to: x in ST(0), y below.
typedef void (*host_fn_t)(const long double *in, long double *out);

class host_code_c {
 public:
  host_code_c() {
    void *p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    m_buf = p == MAP_FAILED ? nullptr : (uint8_t *)p;
  }
  ~host_code_c() {
    if (m_buf) munmap(m_buf, 4096);
  }
  bool ok() const { return m_buf != nullptr; }
  long double run(const std::vector<uint8_t> &body, long double x, long double y) {
    // fninit; fldt 16(%rdi); fldt (%rdi); body; fstpt (%rsi); fninit; ret
    std::vector<uint8_t> code = {0xDB, 0xE3, 0xDB, 0x6F, 0x10, 0xDB, 0x2F};
    code.insert(code.end(), body.begin(), body.end());
    code.insert(code.end(), {0xDB, 0x3E, 0xDB, 0xE3, 0xC3});
    memcpy(m_buf, code.data(), code.size());
    alignas(16) long double in[2] = {x, y};
    long double out = 0;
    ((host_fn_t)m_buf)(in, &out);
    return out;
  }

 private:
  uint8_t *m_buf = nullptr;
};

floatx80 x80(long double v) {
  floatx80 r = {};
  memcpy(&r, &v, 10);
  return r;
}
long double ld(const floatx80 &v) {
  long double r = 0;
  memcpy(&r, &v, 10);
  return r;
}

long double emulate(const std::vector<uint8_t> &body, long double x, long double y) {
  i387_t &fpu = kv_cpu.the_i387;
  fpu.init();
  fpu.FPU_push();
  fpu.FPU_save_regi(x80(y), 0);
  fpu.FPU_push();
  fpu.FPU_save_regi(x80(x), 0);
  EXPECT_EQ(kv_harness::run(body.data(), (unsigned)body.size()), -1);
  return ld(fpu.FPU_read_regi(0));
}

struct program_t {
  const char *name;
  double (*arg)(kv_harness::fp_random_c &, double *y);
  const std::vector<uint8_t> &(*code)(double x);
  bool doubles;  // the double results are held to the host's
};

// A double with a random significand and sign, its exponent in [lo, hi].
double random_double(kv_harness::fp_random_c &r, int lo, int hi, bool any_sign = true) {
  const double m = 1.0 + (double)(r.next() >> 12) * 0x1p-52;
  const double v = ldexp(m, lo + (int)r.below(hi - lo + 1));
  return any_sign && r.below(2) ? -v : v;
}

const program_t kPrograms[] = {
    {"atan2",
     [](kv_harness::fp_random_c &r, double *y) {
       const double x = random_double(r, -30, 30);
       *y = r.below(4) ? x * random_double(r, -12, 12) : random_double(r, -60, 60);
       return x;
     },
     [](double) -> const std::vector<uint8_t> & { return kAtan2; }, true},
    {"log",
     [](kv_harness::fp_random_c &r, double *y) {
       *y = 0;
       return r.below(4) ? random_double(r, -1, 0, false) : random_double(r, -1000, 1000, false);
     },
     [](double) -> const std::vector<uint8_t> & { return kLog; }, true},
    {"log1p",
     [](kv_harness::fp_random_c &r, double *y) {
       *y = 0;
       return r.below(2) ? random_double(r, -60, -2) : random_double(r, -2, 20, false);
     },
     [](double x) -> const std::vector<uint8_t> & { return fabs(x) < 0.29 ? kLog1pSmall : kLog1pLarge; }, false},
    {"exp2",
     [](kv_harness::fp_random_c &r, double *y) {
       *y = 0;
       return r.below(4) ? random_double(r, -60, 3) : random_double(r, 3, 9);
     },
     [](double) -> const std::vector<uint8_t> & { return kExp2; }, false},
};

TEST(X87Programs, ResultsFollowTheHost) {
  kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
  kv_cpu.cr0.val32 |= KV_CR0_NE_MASK;
  host_code_c host;
  ASSERT_TRUE(host.ok()) << "no executable buffer";
  kv_harness::fp_random_c rnd(kv_harness::fp_seed());
  for (const program_t &p : kPrograms) {
    const unsigned n = kv_harness::fp_random_cases(p.doubles ? 100000 : 20000);
    unsigned far = 0, doubles_differ = 0, same80 = 0;
    for (unsigned k = 0; k < n; k++) {
      double y;
      const double x = p.arg(rnd, &y);
      const std::vector<uint8_t> &code = p.code(x);
      const long double h = host.run(code, x, y), e = emulate(code, x, y);
      const uint64_t d = x87ref::ulp_distance(x80(h), x80(e));
      if (d == 0) same80++;
      if (d > 1 && ++far <= 8)
        ADD_FAILURE() << p.name << "(" << x << ", " << y << "): emulator " << (double)e << " host " << (double)h
                      << " (" << std::hexfloat << e << " " << h << std::defaultfloat << ")";
      if ((double)e != (double)h) doubles_differ++;
    }
    printf("[ x87 ] %-6s %6u arguments: 80-bit equal %.3f%%, double results differ %u (%.4f%%)\n", p.name, n,
           100.0 * same80 / n, doubles_differ, 100.0 * doubles_differ / n);
    EXPECT_EQ(far, 0u) << p.name << " (seed " << kv_harness::fp_seed() << ")";
    if (p.doubles) {
      EXPECT_LE(doubles_differ, n / 1000) << p.name;
    }
  }
}

}  // namespace
