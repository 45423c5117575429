// MUL, IMUL (one-, two- and three-operand forms), DIV and IDIV against the
// host at every size, register and memory operand, over a pool of edge
// values. A host divide error (SIGFPE) must be #DE in the emulator with the
// registers and memory unchanged. Flags x86 leaves undefined are compared
// with the fixed values: after a multiply SF, ZF and PF from the low part
// and AF 0; after a division every flag as it was. The 128-bit routines are
// checked against the compiler's unsigned __int128.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cpu/cpu.h"
#include "cpu/int128.h"
#include "int2_native_fault.h"
#include "int2_support.h"

namespace {

using namespace kv_int2;
using kv_harness::native_regs_t;
using kv_harness::oracle_case_t;

const uint64_t kPool[] = {0,
                          1,
                          2,
                          3,
                          7,
                          0x7F,
                          0x80,
                          0xFF,
                          0x7FFF,
                          0x8000,
                          0xFFFF,
                          0x7FFFFFFF,
                          0x80000000,
                          0xFFFFFFFF,
                          0x7FFFFFFFFFFFFFFFull,
                          0x8000000000000000ull,
                          ~0ull,
                          ~1ull,
                          (uint64_t)-7,
                          0x123456789ABCDEF0ull,
                          0xFEDCBA9876543211ull};

inline unsigned parity8(uint64_t v) { return !__builtin_parity((unsigned)(v & 0xFF)); }

// The fixed SF, ZF, AF and PF of a multiply whose low part is `low`.
uint32_t mul_fixed(uint64_t low, unsigned n) {
  low &= width_mask(n);
  return (low == 0 ? 0x40 : 0) | ((low >> (n - 1)) & 1 ? 0x80 : 0) | (parity8(low) ? 0x04 : 0);
}

// A host divide error: the emulator must raise #DE and change nothing.
std::string expect_de(const oracle_case_t &c) {
  kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
  long_mode_tables();
  for (unsigned r = 0; r < 16; r++) kv_cpu.gen_reg[r].rrx = c.in.r[r];
  kv_cpu.gen_reg[3].rrx = c.in.r[3] + kv_harness::kOracleGuestData;
  kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x100000;
  kv_cpu.eflags = (uint32_t)((c.in.rflags & 0x8D5) | 2);
  kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = 0x1000;
  kv_harness::guest_write(kv_harness::kOracleGuestData, c.mem, kv_harness::kOracleWindow);
  std::string d;
  const int v = kv_harness::run(c.code.data(), (unsigned)c.code.size());
  if (v != KV_DE_EXCEPTION) d += "vector " + std::to_string(v) + " instead of #DE; ";
  kv_cpu.gen_reg[3].rrx -= kv_harness::kOracleGuestData;
  for (unsigned r = 0; r < 16; r++)
    if (r != KV_64BIT_REG_RSP && kv_cpu.gen_reg[r].rrx != c.in.r[r])
      d += "register " + std::to_string(r) + " changed; ";
  if ((kv_cpu_c::force_flags() & 0x8D5) != (c.in.rflags & 0x8D5)) d += "flags changed; ";
  uint8_t m[kv_harness::kOracleWindow];
  kv_harness::guest_read(kv_harness::kOracleGuestData, m, sizeof(m));
  if (memcmp(m, c.mem, sizeof(m)) != 0) d += "memory changed; ";
  return d;
}

// Runs one case: the host first (catching its divide error), then the
// emulator through the oracle with the fixed undefined flags.
std::string run_case(oracle_case_t &c, bool divide, unsigned n, unsigned low_reg, bool *faulted) {
  native_regs_t h = c.in;
  alignas(16) uint8_t hmem[kv_harness::kOracleWindow];
  memcpy(hmem, c.mem, sizeof(hmem));
  const uint64_t rbx = h.r[3];
  h.r[3] = rbx + (uint64_t)(uintptr_t)hmem;
  if (!kv_harness::native_run_catching_de(c.code, &h, faulted)) return "no executable buffer";
  h.r[3] -= (uint64_t)(uintptr_t)hmem;
  if (*faulted) return expect_de(c);
  c.undefined_mask = divide ? 0x8D5 : 0x0D4;
  c.undefined_value = divide ? (uint32_t)c.in.rflags & 0x8D5 : mul_fixed(h.r[low_reg], n);
  return kv_harness::oracle_compare(c, kv_harness::KV_H_LONG64);
}

oracle_case_t base_case(const Bytes &code, uint64_t rax, uint64_t rdx, uint64_t src, uint32_t fl) {
  oracle_case_t c;
  memset(c.in.r, 0, sizeof(c.in.r));
  c.in.r[0] = rax;
  c.in.r[1] = src;
  c.in.r[2] = rdx;
  c.in.r[6] = 0x0123456789ABCDEFull;
  c.in.rflags = fl;
  memset(c.mem, 0x5C, sizeof(c.mem));
  memcpy(c.mem + 8, &src, 8);
  c.code = code;
  return c;
}

TEST(Int2MulDiv, OneOperandFormsAgainstHost) {
  static const char *const kName[4] = {"MUL", "IMUL", "DIV", "IDIV"};
  sweep_stats_t st;
  for (unsigned op = 0; op < 4; op++) {
    for (unsigned n : {8u, 16u, 32u, 64u}) {
      for (bool mem : {false, true}) {
        const Bytes code = cat({pfx(n), {(uint8_t)(n == 8 ? 0xF6 : 0xF7)},
                                mem ? modrm_mem8(4 + op) : Bytes{modrm_reg(4 + op, 1)}});
        unsigned k = 0;
        for (uint64_t a : kPool) {
          for (uint64_t b : kPool) {
            // High halves: zero, all ones, just below the divisor, and a sign copy.
            const uint64_t highs[4] = {0, ~0ull, b - 1, (uint64_t)((int64_t)a >> 63)};
            for (uint64_t hi : highs) {
              const uint64_t rax = n == 8 ? (a & 0xFF) | ((hi & 0xFF) << 8) : a;
              oracle_case_t c = base_case(code, rax, hi, b, (k++ & 1) ? 0x8D5 : 0x000);
              bool faulted = false;
              char name[96];
              snprintf(name, sizeof(name), "%s%u %s rax %llx rdx %llx src %llx", kName[op], n,
                       mem ? "mem" : "reg", (unsigned long long)rax, (unsigned long long)hi,
                       (unsigned long long)b);
              st.add(name, run_case(c, op >= 2, n, 0, &faulted));
              st.faults += faulted;
              if (n < 64 && !faulted) {
                // The same bytes in 32-bit code, through the _32 loaders.
                st.add(std::string(name) + " (32-bit code)",
                       kv_harness::oracle_compare(c, kv_harness::KV_H_PROT32));
              }
            }
          }
        }
      }
    }
  }
  printf("[ muldiv ] %u host cases, %u divide errors\n", st.cases, st.faults);
  EXPECT_GT(st.faults, 100u);
  EXPECT_EQ(st.failures, 0u) << st.first;
}

TEST(Int2MulDiv, TwoAndThreeOperandImulAgainstHost) {
  sweep_stats_t st;
  for (unsigned n : {16u, 32u, 64u}) {
    for (bool mem : {false, true}) {
      const Bytes rm = mem ? modrm_mem8(2) : Bytes{modrm_reg(2, 1)};
      for (unsigned form = 0; form < 3; form++) {
        for (uint64_t a : kPool) {
          for (uint64_t b : kPool) {
            Bytes code;
            if (form == 0) {
              code = cat({pfx(n), {0x0F, 0xAF}, rm});
            } else if (form == 1) {
              code = cat({pfx(n), {0x69}, rm});
              for (unsigned k = 0; k < (n == 16 ? 2u : 4u); k++) code.push_back((uint8_t)(a >> (8 * k)));
            } else {
              code = cat({pfx(n), {0x6B}, rm, {(uint8_t)a}});
            }
            oracle_case_t c = base_case(code, 0x1111, a, b, 0x8D5 * (a & 1));
            bool faulted = false;
            char name[96];
            snprintf(name, sizeof(name), "IMUL%u form %u %s dst %llx src %llx", n, form,
                     mem ? "mem" : "reg", (unsigned long long)a, (unsigned long long)b);
            st.add(name, run_case(c, false, n, 2, &faulted));
          }
        }
      }
    }
  }
  printf("[ muldiv ] %u IMUL host cases\n", st.cases);
  EXPECT_EQ(st.failures, 0u) << st.first;
}

// A 32-bit division that faults leaves the upper halves of RAX and RDX as
// they were (nothing is written before the checks pass).
TEST(Int2MulDiv, DivideErrorWritesNothing) {
  oracle_case_t c = base_case({0xF7, 0xF1}, 0xAAAAAAAA00000000ull, 0xBBBBBBBB00000005ull, 5, 0x0C1);
  EXPECT_EQ(expect_de(c), "");
  // idiv r/m8 with AX = 0x8000 and divisor -1.
  c = base_case({0xF6, 0xF9}, 0x8000, 0, 0xFF, 0);
  EXPECT_EQ(expect_de(c), "");
}

// ------------------------------------------------------------ 128-bit routines
typedef unsigned __int128 u128;
typedef __int128 s128;
u128 U(const Bit128u &v) { return ((u128)v.hi << 64) | v.lo; }
s128 S(const Bit128s &v) { return (s128)(((u128)(uint64_t)v.hi << 64) | v.lo); }

struct rng_t {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // Mostly random, sometimes an edge value.
  uint64_t word() {
    const uint64_t r = next();
    switch (r & 7) {
      case 0: return kPool[(r >> 8) % (sizeof(kPool) / sizeof(kPool[0]))];
      case 1: return next() >> (r >> 58);
      default: return next();
    }
  }
};

TEST(Int2Int128, RoutinesMatchTheCompiler) {
  rng_t g;
  for (unsigned k = 0; k < 200000; k++) {
    const uint64_t a = g.word(), b = g.word(), c = g.word(), d = g.word();
    Bit128u p;
    long_mul(&p, a, b);
    ASSERT_EQ(U(p), (u128)a * b) << std::hex << a << " " << b;
    Bit128s sp;
    long_imul(&sp, (int64_t)a, (int64_t)b);
    ASSERT_TRUE(S(sp) == (s128)(int64_t)a * (int64_t)b) << std::hex << a << " " << b;
    Bit128s n = {a, (int64_t)b};
    long_neg(&n);
    ASSERT_TRUE((u128)S(n) == (u128)0 - (((u128)b << 64) | a));
    Bit128u x = {a, b}, y = {c, d};
    Bit128u t = x;
    long_shl(&t);
    ASSERT_TRUE(U(t) == U(x) << 1);
    t = x;
    long_shr(&t);
    ASSERT_TRUE(U(t) == U(x) >> 1);
    ASSERT_EQ(long_le(&x, &y), U(x) <= U(y));
    t = x;
    const unsigned borrow = long_sub(&t, &y);
    ASSERT_TRUE(U(t) == U(x) - U(y));
    ASSERT_EQ(borrow, U(y) > U(x) ? 1u : 0u) << std::hex << a << ":" << b << " - " << c << ":" << d;
    if (c != 0) {
      Bit128u q;
      uint64_t r;
      long_div(&q, &r, &x, c);
      ASSERT_TRUE(U(q) == U(x) / c) << std::hex << b << ":" << a << " / " << c;
      ASSERT_EQ(r, (uint64_t)(U(x) % c));
      const Bit128s sx = {a, (int64_t)b};
      if (!(S(sx) == (s128)((u128)1 << 127) && (int64_t)c == -1)) {
        Bit128s sq;
        int64_t sr;
        long_idiv(&sq, &sr, &sx, (int64_t)c);
        ASSERT_TRUE(S(sq) == S(sx) / (int64_t)c) << std::hex << b << ":" << a << " / " << c;
        ASSERT_EQ(sr, (int64_t)(S(sx) % (int64_t)c));
      }
    }
  }
}

// The borrow of a subtraction whose subtrahend's high word is all ones: the
// new high word equals the old one, yet the subtraction borrowed.
TEST(Int2Int128, SubtractBorrowWithAllOnesHighWord) {
  struct {
    Bit128u a, b;
    unsigned borrow;
  } cases[] = {
      {{0, 5}, {1, ~0ull}, 1},
      {{5, 5}, {1, ~0ull}, 1},
      {{0, ~0ull}, {1, ~0ull}, 1},
      {{1, ~0ull}, {1, ~0ull}, 0},
      {{2, ~0ull}, {1, ~0ull}, 0},
      {{0, 0}, {0, ~0ull}, 1},
      {{~0ull, ~0ull}, {~0ull, ~0ull}, 0},
  };
  for (auto &c : cases) {
    Bit128u t = c.a;
    EXPECT_EQ(long_sub(&t, &c.b), c.borrow) << std::hex << c.a.hi << ":" << c.a.lo;
    EXPECT_TRUE(U(t) == U(c.a) - U(c.b));
  }
  // Division with dividends that have bit 127 set returns the full quotient.
  const Bit128u big = {~0ull, ~0ull};
  Bit128u q;
  uint64_t r;
  long_div(&q, &r, &big, 2);
  EXPECT_TRUE(U(q) == U(big) / 2);
  EXPECT_EQ(r, 1u);
}

}  // namespace
