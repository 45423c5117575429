// Shared by the x87 host-oracle sweeps: operand placement, stack shapes,
// the case builder and the sweep runner that groups differences by case.
#ifndef KV_TESTS_CPU_X87_ORACLE_SUPPORT_H
#define KV_TESTS_CPU_X87_ORACLE_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fp_deviations.h"
#include "fp_oracle.h"
#include "fp_values.h"

namespace x87test {

using kv_harness::fp_case_t;
using kv_harness::fp_mask_t;
using kv_harness::fp_state_t;
using kv_harness::fp_x80;
typedef std::vector<uint8_t> bytes_t;

// Operands live at window offset 0x100, images at 0x200: [rbx+disp8] and
// [rbx+disp32].
const unsigned kOp = 0x100;
const unsigned kImg = 0x200;

// ModRM for /reg with [rbx+0x100] (mod 10, rm 011, disp32).
inline bytes_t mem_op(const bytes_t &prefix_and_escape, unsigned reg, unsigned disp = kOp) {
  bytes_t b(prefix_and_escape);
  b.push_back((uint8_t)(0x80 | (reg << 3) | 3));
  for (int k = 0; k < 4; k++) b.push_back((uint8_t)(disp >> (8 * k)));
  return b;
}

// Every field of two x87 states equal, for the states the host cannot show.
inline void expect_same_i387(const i387_t &a, const i387_t &b, const std::string &name) {
  EXPECT_EQ(a.foo, b.foo) << name;
  EXPECT_EQ(a.fip, b.fip) << name;
  EXPECT_EQ(a.fcs, b.fcs) << name;
  EXPECT_EQ(a.fdp, b.fdp) << name;
  EXPECT_EQ(a.fds, b.fds) << name;
  EXPECT_EQ(a.cwd, b.cwd) << name;
  EXPECT_EQ(a.swd, b.swd) << name;
  EXPECT_EQ(a.twd, b.twd) << name;
  EXPECT_EQ(a.tos, b.tos) << name;
  for (unsigned p = 0; p < 8; p++) {
    EXPECT_EQ(a.st_space[p].fraction, b.st_space[p].fraction) << name << " register " << p;
    EXPECT_EQ(a.st_space[p].exp, b.st_space[p].exp) << name << " register " << p;
  }
}

// Stale contents of empty registers: signs alternate, so FXAM's C1 of an
// empty register shows whose sign it reads.
inline floatx80 stale(unsigned k) { return fp_x80((uint16_t)((k & 1) ? 0xBFFE : 0x3FFE), 0xC000000000000000ull | k); }

// ST(k) holds vals[k % n] when bit k of used is set, else it is empty.
inline void set_stack(fp_state_t *s, unsigned used, const std::vector<floatx80> &vals, unsigned top = 5) {
  s->x87.swd = (uint16_t)((s->x87.swd & ~0x3800) | (top << 11));
  s->x87.twd = 0;
  for (unsigned k = 0; k < 8; k++) {
    const bool u = (used >> k) & 1;
    s->x87.st[k] = u ? vals[k % vals.size()] : stale(k);
    s->x87.twd |= (uint16_t)((u ? 0u : 3u) << (2 * ((top + k) & 7)));
  }
}

inline fp_case_t make_case(const std::string &name, const bytes_t &code, uint16_t cwd, uint16_t swd = 0) {
  fp_case_t c;
  c.name = name;
  c.code = code;
  kv_harness::fp_state_init(&c.in);
  c.in.x87.cwd = cwd;
  c.in.x87.swd = swd;
  for (size_t k = 0; k < kv_harness::kFpWindow; k++) c.in.mem[k] = (uint8_t)(0xA5 ^ (k * 7));
  return c;
}

// Runs every case in both modes; reports the first differences by name.
class sweep_c {
 public:
  explicit sweep_c(const char *family) : m_family(family) {}
  ~sweep_c() {
    printf("[ x87 ] %-28s %6u cases, %u differ\n", m_family, m_cases, m_failures);
    std::string report;
    for (const auto &k : m_groups)
      report += std::to_string(k.second.first) + " x " + k.first + " e.g. " + k.second.second + "\n";
    EXPECT_EQ(m_failures, 0u) << m_family << ":\n" << report;
  }
  // The host loads the status word with ES and B recomputed from the
  // masks; the inputs are made the same way.
  static void as_loaded(fp_state_t *s) {
    if (s->x87.swd & ~s->x87.cwd & 0x3F)
      s->x87.swd |= 0x8080;
    else
      s->x87.swd &= (uint16_t)~0x8080;
  }
  void run(const fp_case_t &in, const fp_mask_t &mask = fp_mask_t()) {
    fp_case_t c = in;
    as_loaded(&c.in);
    for (auto mode : {kv_harness::KV_H_LONG64, kv_harness::KV_H_PROT32}) {
      m_cases++;
      const std::string d = kv_harness::fp_oracle_compare(c, mode, mask);
      if (d.empty()) continue;
      m_failures++;
      // Grouped by the first two words of the case name.
      const size_t sp = c.name.find(' ', c.name.find(' ') + 1);
      auto &g = m_groups[c.name.substr(0, sp)];
      if (g.first++ == 0) g.second = c.name + (mode == kv_harness::KV_H_LONG64 ? " [64]: " : " [32]: ") + d;
    }
  }

 private:
  const char *m_family;
  unsigned m_cases = 0, m_failures = 0;
  std::map<std::string, std::pair<unsigned, std::string>> m_groups;
};

inline std::string hex(uint64_t v) {
  char b[24];
  snprintf(b, sizeof b, "%llx", (unsigned long long)v);
  return b;
}
inline std::string x80s(const floatx80 &v) { return hex(v.exp) + ":" + hex(v.fraction); }

// Control words: all masked, each mask cleared alone, every RC, PC 32/64.
const uint16_t kControlWords[] = {0x037F, 0x037E, 0x037D, 0x037B, 0x0377, 0x036F, 0x035F,
                                  0x077F, 0x0B7F, 0x0F7F, 0x007F, 0x027F, 0x0B40};
const uint16_t kFewControlWords[] = {0x037F, 0x037E, 0x037D, 0x0F7F};

// Extended values beyond the shared table that the conversions care about.
inline std::vector<floatx80> store_values() {
  std::vector<floatx80> v = kv_harness::fp_valuesx80();
  const floatx80 extra[] = {
      fp_x80(0x43E3, 0xC12B75FA4D6C5000ull),  // ~1e19: out of every integer range
      fp_x80(0x403A, 0xDE0B6B3A763FFFF0ull),  // 999999999999999999
      fp_x80(0x403A, 0xDE0B6B3A76400000ull),  // 1e18
      fp_x80(0xBFFD, 0xCCCCCCCCCCCCCCCDull),  // -0.4
      fp_x80(0x3FFD, 0xCCCCCCCCCCCCCCCDull),  // 0.4
      fp_x80(0xC000, 0xACCCCCCCCCCCCCCDull),  // -2.7
      fp_x80(0x400E, 0x8000000000000000ull),  // 32768
      fp_x80(0xC00E, 0x8000000000000000ull),  // -32768
      fp_x80(0xC00E, 0x8001000000000000ull),  // -32769
      fp_x80(0x400E, 0xFFFF000000000000ull),  // 65535
      fp_x80(0x401E, 0x8000000000000000ull),  // 2^31
      fp_x80(0xC01E, 0x8000000000000000ull),  // -2^31
      fp_x80(0xC01E, 0x8000000100000000ull),  // -2^31 - 1
      fp_x80(0x403E, 0x8000000000000000ull),  // 2^63
      fp_x80(0xC03E, 0x8000000000000000ull),  // -2^63
      fp_x80(0x403D, 0xFFFFFFFFFFFFFFFFull),  // 2^63 - 1/2
      fp_x80(0x43FE, 0x8000000000000000ull),  // 2^1023: double's largest binade
      fp_x80(0x43FF, 0x8000000000000000ull),  // beyond double
      fp_x80(0x3C00, 0x8000000000000000ull),  // double denormal range
      fp_x80(0x3BCC, 0x8000000000000000ull),  // below double's denormals
      fp_x80(0x407E, 0xFFFFFF8000000000ull),  // float's largest, and the tie above it
      fp_x80(0x407E, 0xFFFFFFC000000000ull),
      fp_x80(0x3F80, 0x8000000000000001ull),  // float denormal range
      fp_x80(0x3FFF, 0x8000008000000000ull),  // float ties
      fp_x80(0x3FFF, 0x8000018000000000ull),
      fp_x80(0x3FFF, 0x8000000000000400ull),  // double ties
      fp_x80(0x3FFF, 0x8000000000000C00ull),
      fp_x80(0x4000, 0xA000000000000000ull),  // 2.5 and -2.5: integer ties
      fp_x80(0xC000, 0xA000000000000000ull),
  };
  v.insert(v.end(), std::begin(extra), std::end(extra));
  return v;
}

}  // namespace x87test

#endif
