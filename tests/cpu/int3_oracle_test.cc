// Host-oracle grids of the stack, branch, loop and string handlers: each case
// runs natively and in the emulator (harness/cpu_harness.h) and every
// general register, the defined flags and the memory window must agree.
//
// The oracle keeps RSP out of the comparison, so the stack cases move the
// stack into the window: R12 = window + 0x100 is exchanged with RSP around
// the instruction, and afterwards R12 holds the final stack pointer relative
// to the window. ENTER stores frame pointers, which are absolute addresses on
// both sides: those slots are made window-relative before the comparison
// (levels up to 16, so no copied slot reaches the saved RBP).
// The string cases point RSI and RDI into the window the same way, with STD
// before and CLD after the instruction when DF is set.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cpu_harness.h"

namespace {

using kv_harness::oracle_case_t;
using Bytes = std::vector<uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes &p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

const Bytes kStackIn = {0x4C, 0x8D, 0xA3, 0x00, 0x01, 0x00, 0x00,  // lea r12,[rbx+0x100]
                        0x4C, 0x87, 0xE4};                         // xchg rsp,r12
const Bytes kStackOut = {0x4C, 0x87, 0xE4,                         // xchg rsp,r12
                         0x49, 0x29, 0xDC};                        // sub r12,rbx
const Bytes kRbpIn = {0x48, 0x8D, 0xAB, 0x80, 0x01, 0x00, 0x00};   // lea rbp,[rbx+0x180]
const Bytes kRbpOut = {0x48, 0x29, 0xDD};                          // sub rbp,rbx

oracle_case_t base_case(const std::string &name, const Bytes &code) {
  oracle_case_t c;
  c.name = name;
  c.code = code;
  memset(&c.in, 0, sizeof(c.in));
  static const uint64_t kRegs[16] = {0x1122334455667788, 0x0000000000000003, 0x8000000000000001,
                                     0,                  0,                  0x00000000000001F0,
                                     0x0000000000000020, 0x0000000000000060, 0xFEDCBA9876543210,
                                     0x7FFFFFFFFFFFFFFF, 0x00000000FFFF0000, 0x5555AAAA5555AAAA,
                                     0,                  0x0123456789ABCDEF, 0xFFFFFFFF00000000,
                                     0x00000000DEADBEEF};
  for (unsigned r = 0; r < 16; r++) c.in.r[r] = kRegs[r];
  c.in.rflags = 0x2;
  for (size_t k = 0; k < kv_harness::kOracleWindow; k++) c.mem[k] = (uint8_t)(k * 37 + 11);
  return c;
}

// The harness's oracle steps through the bytes in order; branches and
// repeated string instructions need a runner that follows RIP (a REP
// iteration that hands back to the main loop leaves RIP on the instruction).
std::string compare_following_rip(const oracle_case_t &c, kv_harness::cpu_setup_t mode) {
  alignas(16) static uint8_t host_mem[kv_harness::kOracleWindow];
  memcpy(host_mem, c.mem, sizeof(host_mem));
  kv_harness::native_regs_t nat = c.in;
  const unsigned base = c.base_reg;
  nat.r[base] = c.in.r[base] + (uint64_t)(uintptr_t)host_mem;
  if (!kv_harness::native_run(c.host_code.empty() ? c.code : c.host_code, &nat))
    return "no executable buffer";
  nat.r[base] -= (uint64_t)(uintptr_t)host_mem;

  kv_harness::cpu_setup(mode);
  for (unsigned r = 0; r < 16; r++) kv_cpu.gen_reg[r].rrx = c.in.r[r];
  kv_cpu.gen_reg[base].rrx = c.in.r[base] + kv_harness::kOracleGuestData;
  kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x100000;
  kv_cpu.eflags = (uint32_t)((c.in.rflags & 0x8D5) | 0x2);
  const uint64_t start = 0x1000;
  kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = start;
  kv_harness::guest_write(kv_harness::kOracleGuestData, c.mem, sizeof(host_mem));
  std::string diff;
  for (unsigned guard = 0; guard < 10000; guard++) {
    const uint64_t at = kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx - start;
    if (at >= c.code.size()) break;
    const int v = kv_harness::step(c.code.data() + at, (unsigned)(c.code.size() - at));
    if (v >= 0) {
      diff += "emulator raised vector " + std::to_string(v) + "; ";
      break;
    }
  }
  kv_cpu.gen_reg[base].rrx -= kv_harness::kOracleGuestData;
  char buf[160];
  for (unsigned r = 0; r < 16; r++) {
    if (r == KV_64BIT_REG_RSP || kv_cpu.gen_reg[r].rrx == nat.r[r]) continue;
    snprintf(buf, sizeof(buf), "r%u: emulator %016llx host %016llx; ", r,
             (unsigned long long)kv_cpu.gen_reg[r].rrx, (unsigned long long)nat.r[r]);
    diff += buf;
  }
  const uint32_t emu_flags = kv_cpu_c::force_flags() & 0x8D5;
  if (emu_flags != ((uint32_t)nat.rflags & 0x8D5)) {
    snprintf(buf, sizeof(buf), "flags: emulator %03x host %03x; ", emu_flags,
             (unsigned)nat.rflags & 0x8D5);
    diff += buf;
  }
  uint8_t emu_mem[kv_harness::kOracleWindow];
  kv_harness::guest_read(kv_harness::kOracleGuestData, emu_mem, sizeof(emu_mem));
  for (size_t k = 0; k < sizeof(emu_mem); k++) {
    if (emu_mem[k] == host_mem[k]) continue;
    snprintf(buf, sizeof(buf), "mem[%zu]: emulator %02x host %02x; ", k, emu_mem[k], host_mem[k]);
    diff += buf;
  }
  return diff;
}

void expect_agree(const oracle_case_t &c, kv_harness::cpu_setup_t mode) {
  const std::string d = compare_following_rip(c, mode);
  if (d == "no executable buffer") GTEST_SKIP() << d;
  EXPECT_EQ("", d) << c.name << (mode == kv_harness::KV_H_LONG64 ? " (64-bit)" : " (32-bit)");
}

class Int3Oracle : public ::testing::Test {
 protected:
  void SetUp() override { kv_harness::machine_init(); }
};

// ------------------------------------------------------------ stack
TEST_F(Int3Oracle, PushPopIn64BitMode) {
  struct sc_t {
    const char *name;
    Bytes insn;
  };
  const sc_t cases[] = {
      {"push rax", {0x50}},
      {"push r9", {0x41, 0x51}},
      {"push ax (66)", {0x66, 0x50}},
      {"push imm8", {0x6A, 0x85}},
      {"push imm32", {0x68, 0x78, 0x56, 0x34, 0xF2}},
      {"push imm16 (66)", {0x66, 0x68, 0x34, 0x12}},
      {"push [rbx+8]", {0xFF, 0x73, 0x08}},
      {"push word [rbx+8]", {0x66, 0xFF, 0x73, 0x08}},
      {"pop rax", {0x58}},
      {"pop r10", {0x41, 0x5A}},
      {"pop ax (66)", {0x66, 0x58}},
      {"pop [rbx+0x10]", {0x8F, 0x43, 0x10}},
      {"pop word [rbx+0x10]", {0x66, 0x8F, 0x43, 0x10}},
      // The address is formed with RSP already raised.
      {"pop [rsp+8]", {0x8F, 0x44, 0x24, 0x08}},
      {"pop [rsp]", {0x8F, 0x04, 0x24}},
      {"push then pop r15", {0x41, 0x57, 0x41, 0x5F}},
  };
  for (const sc_t &s : cases) expect_agree(base_case(s.name, cat({kStackIn, s.insn, kStackOut})),
                                           kv_harness::KV_H_LONG64);
}

TEST_F(Int3Oracle, EnterLeaveIn64BitMode) {
  struct ec_t {
    const char *name;
    uint16_t frame;
    uint8_t level;
  };
  const ec_t cases[] = {{"enter 0,0", 0, 0},      {"enter 8,0", 8, 0},   {"enter 0x10,1", 0x10, 1},
                        {"enter 0x18,2", 0x18, 2}, {"enter 0,4", 0, 4},  {"enter 8,33", 8, 33},
                        {"enter 0x20,16", 0x20, 16}};
  for (const ec_t &e : cases) {
    const unsigned level = e.level & 31;
    Bytes fix = {0x48, 0x29, 0x5D, 0x00};  // sub [rbp],rbx: the saved RBP
    if (level > 0) fix = cat({fix, {0x48, 0x29, 0x5D, (uint8_t)(-8 * (int)level)}});  // the FP slot
    const Bytes insn = {0xC8, (uint8_t)e.frame, (uint8_t)(e.frame >> 8), e.level};
    oracle_case_t c = base_case(e.name, cat({kRbpIn, kStackIn, insn, kStackOut, fix, kRbpOut}));
    expect_agree(c, kv_harness::KV_H_LONG64);
  }
  // LEAVE reads the saved RBP from the window.
  expect_agree(base_case("leave", cat({kRbpIn, kStackIn, {0xC9}, kStackOut})),
               kv_harness::KV_H_LONG64);
}

// ------------------------------------------------------------ branches
TEST_F(Int3Oracle, JccDecisionsForEveryConditionAndFlagSet) {
  for (unsigned cc = 0; cc < 16; cc++) {
    for (unsigned combo = 0; combo < 64; combo++) {
      static const uint32_t kBits[6] = {0x1, 0x4, 0x10, 0x40, 0x80, 0x800};
      uint32_t fl = 0x2;
      for (unsigned b = 0; b < 6; b++)
        if (combo & (1u << b)) fl |= kBits[b];
      const Bytes rel8 = {(uint8_t)(0x70 + cc), 0x02, 0xB0, 0x01};                 // jcc +2; mov al,1
      const Bytes rel32 = {0x0F, (uint8_t)(0x80 + cc), 2, 0, 0, 0, 0xB0, 0x01};
      for (const Bytes &code : {rel8, rel32}) {
        oracle_case_t c = base_case("jcc " + std::to_string(cc) + " flags " + std::to_string(fl),
                                    code);
        c.in.rflags = fl;
        c.in.r[0] = 0;
        expect_agree(c, kv_harness::KV_H_LONG64);
        expect_agree(c, kv_harness::KV_H_PROT32);
        if (HasFailure()) return;
      }
    }
  }
}

TEST_F(Int3Oracle, LoopAndJcxzCounts) {
  const uint64_t counts[] = {0, 1, 2, 0x10000, 0x100000000ull, 0x1FFFFFFFFull, 0x80000001ull};
  struct lc_t {
    const char *name;
    Bytes code;      // 64-bit: RCX, or ECX with 67
    bool legacy;     // also in 32-bit code, where the host runs the 67 form
  };
  const lc_t forms[] = {
      {"loop", {0xE2, 0x02, 0xB0, 0x01}, true},
      {"loope", {0xE1, 0x02, 0xB0, 0x01}, true},
      {"loopne", {0xE0, 0x02, 0xB0, 0x01}, true},
      {"jrcxz", {0xE3, 0x02, 0xB0, 0x01}, true},
      {"loop a32", {0x67, 0xE2, 0x02, 0xB0, 0x01}, false},
      {"loope a32", {0x67, 0xE1, 0x02, 0xB0, 0x01}, false},
      {"loopne a32", {0x67, 0xE0, 0x02, 0xB0, 0x01}, false},
      {"jecxz a32", {0x67, 0xE3, 0x02, 0xB0, 0x01}, false},
  };
  for (const lc_t &f : forms) {
    for (uint64_t n : counts) {
      for (uint32_t zf : {0u, 0x40u}) {
        oracle_case_t c = base_case(std::string(f.name) + " rcx=" + std::to_string(n) +
                                        (zf ? " zf" : ""),
                                    f.code);
        c.in.r[1] = n;
        c.in.r[0] = 0;
        c.in.rflags = 0x2 | zf;
        expect_agree(c, kv_harness::KV_H_LONG64);
        // 32-bit code counts in ECX and keeps bits 32-63 (zero here).
        if (f.legacy && (n >> 32) == 0) {
          c.host_code = cat({{0x67}, f.code});
          expect_agree(c, kv_harness::KV_H_PROT32);
        }
      }
    }
  }
}

// ------------------------------------------------------------ strings
TEST_F(Int3Oracle, StringInstructionsByDirectionAndRepeat) {
  const Bytes si_di = {0x48, 0x8D, 0xB3, 0x00, 0x01, 0x00, 0x00,   // lea rsi,[rbx+0x100]
                       0x48, 0x8D, 0xBB, 0x80, 0x01, 0x00, 0x00};  // lea rdi,[rbx+0x180]
  const Bytes rel = {0x48, 0x29, 0xDE, 0x48, 0x29, 0xDF};          // sub rsi,rbx; sub rdi,rbx
  struct op_t {
    const char *name;
    uint8_t opcode;  // byte form; +1 for the wider ones
  };
  const op_t ops[] = {{"movs", 0xA4}, {"cmps", 0xA6}, {"stos", 0xAA}, {"lods", 0xAC},
                      {"scas", 0xAE}};
  struct size_t_ {
    const char *name;
    Bytes pfx;
    unsigned plus;
  };
  const size_t_ sizes[] = {{"b", {}, 0}, {"w", {0x66}, 1}, {"d", {}, 1}, {"q", {0x48}, 1}};
  struct rep_t {
    const char *name;
    Bytes pfx;
  };
  const rep_t reps[] = {{"", {}}, {"rep ", {0xF3}}, {"repne ", {0xF2}}};
  for (const op_t &op : ops)
    for (const size_t_ &sz : sizes)
      for (const rep_t &rp : reps)
        for (bool df : {false, true})
          for (uint64_t rcx : {0ull, 1ull, 5ull, 12ull}) {
            if (rp.pfx.empty() && rcx != 1) continue;
            Bytes insn = cat({rp.pfx, sz.pfx, {(uint8_t)(op.opcode + sz.plus)}});
            Bytes code = cat({si_di, df ? Bytes{0xFD} : Bytes{}, insn,
                              df ? Bytes{0xFC} : Bytes{}, rel});
            oracle_case_t c = base_case(rp.name + std::string(op.name) + sz.name +
                                            (df ? " DF=1" : " DF=0") + " rcx=" +
                                            std::to_string(rcx),
                                        code);
            // Source and destination agree where the offset's low nibble is
            // below 9, so REPE and REPNE stop at different elements.
            for (size_t k = 0; k < kv_harness::kOracleWindow; k++)
              c.mem[k] = (k % 16) < 9 ? 0x5A : (uint8_t)k;
            c.in.r[0] = 0x5A5A5A5A5A5A5A5Aull;
            c.in.r[1] = rcx;
            c.in.rflags = 0x2;
            expect_agree(c, kv_harness::KV_H_LONG64);
          }
}

}  // namespace
