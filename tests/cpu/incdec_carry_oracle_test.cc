// INC and DEC keep CF, and the handlers keep it pending when the record
// before them can still give it. Against the host processor: every kind of
// flag-setting instruction (after nothing, after a pending CMP and after a
// pending 64-bit ADD), then INC or DEC in each form and width (one INC or DEC,
// or a chain, or none: the readers' shortcuts after SUB and CMP), then each
// kind of flag reader first: SETcc of all sixteen
// conditions, ADC, SBB, PUSHF, CMC, RCL, LAHF, the final flags (as saved
// state and interrupts read them), and the conditional jumps of all sixteen
// conditions (the taken jump's target).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cpu_harness.h"
#include "int2_support.h"

namespace {

using kv_harness::oracle_case_t;
using kv_int2::Bytes;
using kv_int2::cat;

struct piece_t {
  std::string name;
  Bytes code;
  bool rex;  // 64-bit mode only
  // 32-bit code form when it differs from the host's bytes.
  Bytes legacy;
};

// Flag setters on eax/ecx (rbp the CMPXCHG operand), in every width.
std::vector<piece_t> producers() {
  std::vector<piece_t> p;
  struct width_t {
    const char *name;
    Bytes pfx;
    uint8_t lsb;  // 0 for the byte forms
  };
  const width_t widths[] = {{"b", {}, 0}, {"w", {0x66}, 1}, {"d", {}, 1}, {"q", {0x48}, 1}};
  const char *const alu[] = {"ADD", "OR", "ADC", "SBB", "AND", "SUB", "XOR", "CMP"};
  for (const width_t &w : widths) {
    const bool q = w.name[0] == 'q';
    const std::string n = std::string(" ") + w.name;
    for (unsigned op = 0; op < 8; op++)
      p.push_back({alu[op] + n, cat({w.pfx, {(uint8_t)(op * 8 + w.lsb), 0xC8}}), q, {}});
    p.push_back({"TEST" + n, cat({w.pfx, {(uint8_t)(0x84 + w.lsb), 0xC8}}), q, {}});
    p.push_back({"NEG" + n, cat({w.pfx, {(uint8_t)(0xF6 + w.lsb), 0xD8}}), q, {}});
    p.push_back({"MUL" + n, cat({w.pfx, {(uint8_t)(0xF6 + w.lsb), 0xE1}}), q, {}});
    p.push_back({"IMUL1" + n, cat({w.pfx, {(uint8_t)(0xF6 + w.lsb), 0xE9}}), q, {}});
    p.push_back({"CMPXCHG" + n, cat({w.pfx, {0x0F, (uint8_t)(0xB0 + w.lsb), 0xCD}}), q, {}});
    p.push_back({"XADD" + n, cat({w.pfx, {0x0F, (uint8_t)(0xC0 + w.lsb), 0xC8}}), q, {}});
    p.push_back({"INC ecx" + n, cat({w.pfx, {(uint8_t)(0xFE + w.lsb), 0xC1}}), q, {}});
    p.push_back({"DEC ecx" + n, cat({w.pfx, {(uint8_t)(0xFE + w.lsb), 0xC9}}), q, {}});
    if (!w.lsb) continue;
    // Immediate forms: ADD, ADC, SBB, SUB, CMP with a sign-extended byte.
    for (unsigned op : {0u, 2u, 3u, 5u, 7u})
      p.push_back({std::string(alu[op]) + " imm" + n, cat({w.pfx, {0x83, (uint8_t)(0xC0 | op << 3), 0x85}}), q,
                   {}});
    p.push_back({"IMUL2" + n, cat({w.pfx, {0x0F, 0xAF, 0xC1}}), q, {}});
    p.push_back({"IMUL3" + n, cat({w.pfx, {0x6B, 0xC1, 0x85}}), q, {}});
    p.push_back({"BT" + n, cat({w.pfx, {0x0F, 0xA3, 0xC8}}), q, {}});
    p.push_back({"BTS" + n, cat({w.pfx, {0x0F, 0xAB, 0xC8}}), q, {}});
    p.push_back({"BTC imm" + n, cat({w.pfx, {0x0F, 0xBA, 0xF8, 0x03}}), q, {}});
    if (w.name[0] == 'w') continue;
    // Shifts and rotates by CL (any count the grid gives), by 1 and by the
    // immediates 0 and 7; SHLD and SHRD.
    const char *const sh[] = {"ROL", "ROR", "RCL", "RCR", "SHL", "SHR", nullptr, "SAR"};
    for (unsigned op = 0; op < 8; op++) {
      if (!sh[op]) continue;
      const uint8_t m = (uint8_t)(0xC0 | op << 3);
      p.push_back({std::string(sh[op]) + " cl" + n, cat({w.pfx, {0xD3, m}}), q, {}});
      p.push_back({std::string(sh[op]) + " 1" + n, cat({w.pfx, {0xD1, m}}), q, {}});
      p.push_back({std::string(sh[op]) + " 0" + n, cat({w.pfx, {0xC1, m, 0x00}}), q, {}});
      p.push_back({std::string(sh[op]) + " 7" + n, cat({w.pfx, {0xC1, m, 0x07}}), q, {}});
    }
    p.push_back({"SHLD cl" + n, cat({w.pfx, {0x0F, 0xA5, 0xC8}}), q, {}});
    p.push_back({"SHRD 5" + n, cat({w.pfx, {0x0F, 0xAC, 0xC8, 0x05}}), q, {}});
  }
  p.push_back({"SHL 1 b", {0xD0, 0xE0}, false, {}});
  p.push_back({"NOT d", {0xF7, 0xD0}, false, {}});
  p.push_back({"CLC", {0xF8}, false, {}});
  p.push_back({"STC", {0xF9}, false, {}});
  p.push_back({"CMC", {0xF5}, false, {}});
  p.push_back({"SAHF", {0x9E}, false, {}});
  // and ecx, 0x8D5; push rcx; popf
  p.push_back({"POPF", {0x81, 0xE1, 0xD5, 0x08, 0x00, 0x00, 0x51, 0x9D}, false, {}});
  return p;
}

// The pending state before the producer: none, a 32-bit CMP, a 64-bit ADD.
std::vector<piece_t> befores() {
  return {{"", {}, false, {}},
          {"CMP edx,edi; ", {0x39, 0xFA}, false, {}},
          {"ADD rdx,rdi; ", {0x48, 0x01, 0xFA}, true, {}}};
}

// INC and DEC on r11 (esi in 32-bit code, one-byte forms there) and memory.
std::vector<piece_t> incdecs() {
  // None first: the readers straight after the producer (the conditions'
  // shortcuts after SUB and CMP).
  return {{"(none)", {}, false, {}},
          {"INC r11d", {0x41, 0xFF, 0xC3}, true, {}},
          {"DEC r11d", {0x41, 0xFF, 0xCB}, true, {}},
          {"INC r11", {0x49, 0xFF, 0xC3}, true, {}},
          {"DEC r11", {0x49, 0xFF, 0xCB}, true, {}},
          {"DEC r11w", {0x66, 0x41, 0xFF, 0xCB}, true, {}},
          {"INC r11b", {0x41, 0xFE, 0xC3}, true, {}},
          {"DEC esi", {0xFF, 0xCE}, false, {0x4E}},
          {"INC esi", {0xFF, 0xC6}, false, {0x46}},
          {"DEC si", {0x66, 0xFF, 0xCE}, false, {0x66, 0x4E}},
          {"DEC esi; INC esi; DEC esi", {0xFF, 0xCE, 0xFF, 0xC6, 0xFF, 0xCE}, false, {0x4E, 0x46, 0x4E}},
          {"INC dword [rbx]", {0xFF, 0x03}, false, {}},
          {"DEC byte [rbx+1]", {0xFE, 0x4B, 0x01}, false, {}}};
}

Bytes setcc_all() {
  Bytes b;
  for (uint8_t cc = 0; cc < 16; cc++) b.insert(b.end(), {0x0F, (uint8_t)(0x90 + cc), 0x43, (uint8_t)(8 + cc)});
  return b;
}

// The first reader of the flags after INC or DEC (the final comparison reads
// them all again).
std::vector<piece_t> readers() {
  return {{"", {}, false, {}},
          {"; SETcc", setcc_all(), false, {}},
          {"; ADC", {0x11, 0x4B, 0x20}, false, {}},
          {"; SBB", {0x19, 0x4B, 0x20}, false, {}},
          // pushf; pop rdx; and edx, 0x8D5 (IF and the reserved bit differ)
          {"; PUSHF", {0x9C, 0x5A, 0x81, 0xE2, 0xD5, 0x08, 0x00, 0x00}, false, {}},
          {"; CMC", {0xF5}, false, {}},
          {"; RCL", {0xD0, 0x53, 0x28}, false, {}},
          {"; LAHF", {0x9F}, false, {}}};
}

const uint64_t kValues[] = {0, 1, 2, 5, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000,
                            0xFFFFFFFF, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000, ~0ull, 0x123456789ABCDEF0};
const unsigned kNumValues = sizeof(kValues) / sizeof(kValues[0]);

// Input set k of a combination: operands from the value grid, equal pairs
// every fourth set (CMPXCHG equal, SUB to zero), an incoming CF alternating.
oracle_case_t input(unsigned k, unsigned salt) {
  oracle_case_t c;
  memset(&c.in, 0, sizeof(c.in));
  const unsigned a = (k * 7 + salt) % kNumValues, b = (k * 5 + salt * 3 + 1) % kNumValues;
  c.in.r[0] = kValues[a];                                  // rax
  c.in.r[1] = kValues[b];                                  // rcx
  c.in.r[5] = (k % 4 == 0) ? kValues[a] : kValues[b];      // rbp, the CMPXCHG operand
  c.in.r[2] = (k & 1) ? 1 : 2;                             // rdx, rdi: the CMP before
  c.in.r[7] = (k & 1) ? 2 : 1;
  if (k % 4 == 0) c.in.r[1] = c.in.r[0];
  c.in.r[6] = kValues[(k * 3 + salt) % kNumValues];        // rsi, r11: INC and DEC
  c.in.r[11] = kValues[(k * 11 + salt) % kNumValues];
  c.in.r[3] = 0x40;
  c.in.rflags = (k >> 1) & 1;
  for (size_t m = 0; m < kv_harness::kOracleWindow; m++) c.mem[m] = (uint8_t)(m * 37 + k);
  c.mem[0x40] = (uint8_t)c.in.r[6];
  c.mem[0x41] = (uint8_t)c.in.r[11];
  return c;
}

const unsigned kInputs = 6;

// INC and DEC define every flag but CF, and each producer here defines CF
// (shift and rotate counts stay below the width), so the host's flags are
// compared whole.

// Producers after which no flag is undefined (the others are read after INC
// or DEC only, which define all but CF).
bool defines_every_flag(const std::string &name) {
  for (const char *p : {"ADD", "ADC", "SUB", "SBB", "CMP", "NEG", "XADD", "INC", "DEC", "CLC", "STC",
                        "CMC", "SAHF", "POPF"})
    if (name.rfind(p, 0) == 0) return true;
  return false;
}

// Every sequence of a flag state before, a producer and an INC/DEC form, in
// 64-bit mode and, for the bytes that mean the same there, in 32-bit code.
// code is the host's bytes, emu the emulator's (the one-byte INC and DEC of
// 32-bit code); salt numbers the sequence.
void for_each_sequence(
    const std::function<void(kv_harness::cpu_setup_t, const std::string &name, const Bytes &code,
                             const Bytes &emu, unsigned salt)> &fn) {
  unsigned salt = 0;
  for (kv_harness::cpu_setup_t mode : {kv_harness::KV_H_LONG64, kv_harness::KV_H_PROT32}) {
    const bool legacy = mode == kv_harness::KV_H_PROT32;
    for (const piece_t &before : befores()) {
      if (legacy && before.rex) continue;
      for (const piece_t &p : producers()) {
        if (legacy && p.rex) continue;
        for (const piece_t &id : incdecs()) {
          if (legacy && id.rex) continue;
          if (id.code.empty() && !defines_every_flag(p.name)) continue;
          const Bytes code = cat({before.code, p.code, id.code});
          const Bytes emu = legacy && !id.legacy.empty() ? cat({before.code, p.code, id.legacy}) : code;
          fn(mode, before.name + p.name + "; " + id.name + (legacy ? " (32-bit code)" : ""), code, emu, ++salt);
        }
      }
    }
  }
}

class IncDecCarry : public ::testing::Test {
 protected:
  // PUSHF and POPF use the stack below RSP 0x100000, in the legacy area.
  void SetUp() override {
    kv_harness::machine_init();
    kv_harness::legacy_area_as_ram(true);
  }
  void TearDown() override { kv_harness::legacy_area_as_ram(false); }
};

// Each first reader after every sequence.
TEST_F(IncDecCarry, ReadersSeeTheHostFlags) {
  unsigned ran = 0;
  const std::vector<piece_t> first = readers();
  for_each_sequence([&](kv_harness::cpu_setup_t mode, const std::string &name, const Bytes &code,
                        const Bytes &emu, unsigned salt) {
    for (size_t n = 0; n < first.size(); n++) {
      const piece_t &r = first[n];
      for (unsigned k = 0; k < kInputs; k++) {
        oracle_case_t c = input(k, salt * 8 + (unsigned)n);
        c.name = name + r.name + " #" + std::to_string(k);
        c.code = cat({emu, r.code});
        if (emu != code) c.host_code = cat({code, r.code});
        if (r.name == "; PUSHF") c.undefined_mask = EFlagsAFMask;  // the AND after it
        EXPECT_EQ(kv_harness::oracle_compare(c, mode), "") << c.name;
        ran++;
      }
    }
  });
  printf("[ oracle ] %u sequences\n", ran);
}

// The conditional jumps read the flags after INC or DEC: the host's SETcc of
// each condition says whether the emulator's Jcc must reach its target.
TEST_F(IncDecCarry, ConditionalJumpsFollowTheHost) {
  unsigned ran = 0;
  const Bytes setcc = setcc_all();
  for_each_sequence([&](kv_harness::cpu_setup_t mode, const std::string &name, const Bytes &code,
                        const Bytes &emu, unsigned salt) {
    for (unsigned k = 0; k < kInputs; k++) {
      oracle_case_t c = input(k, salt);
      uint8_t host_mem[kv_harness::kOracleWindow];
      memcpy(host_mem, c.mem, sizeof(host_mem));
      kv_harness::native_regs_t nat = c.in;
      ASSERT_TRUE(kv_int2::host_exec(cat({code, setcc}), &nat, host_mem));
      for (uint8_t cc = 0; cc < 16; cc++) {
        c.code = cat({emu, {0x0F, (uint8_t)(0x80 + cc), 0x10, 0x00, 0x00, 0x00}});  // jcc +0x10
        const int vec = kv_harness::oracle_emulate(c, mode);
        const uint64_t next = 0x1000 + c.code.size();
        EXPECT_EQ(vec, -1) << name;
        EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx, host_mem[0x48 + cc] ? next + 0x10 : next)
            << name << "; J" << (unsigned)cc << " #" << k;
        ran++;
      }
    }
  });
  printf("[ oracle ] %u jumps\n", ran);
}

}  // namespace
