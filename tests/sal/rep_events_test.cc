// REP string instructions through the real processor loop, seen by the probe
// experiment: every iteration is one pass of the loop, so the instruction
// event of the REP instruction comes once per element (once for a zero
// count), each followed by that element's own accesses.
#include <gtest/gtest.h>

#include <string>

#include "probe_machine.h"
#include "probe_flow.h"

using namespace tesk;
using namespace probetest;

namespace {

typedef ProbeMachine RepEvents;

std::string access(const char *kind, uint64_t lin, unsigned width, uint64_t ip) {
  return std::string(kind) + " lin " + hex(lin) + " phys " + hex(lin) + " width " +
         std::to_string(width) + " ip " + hex(ip) + " cr3 0x0";
}

TEST_F(RepEvents, EveryIterationIsOneInstructionEventWithItsAccesses) {
  const uint64_t code = 0x100000, src = 0x200000, dst = 0x300000;
  // 100000 rep movsb (ECX 3, forwards)
  // 100002 mov ecx, 2 / 100007 mov edi, 0x300010 / 10000C mov al, 0x5a / 10000E std
  // 10000F rep stosb (2 elements, backwards) / 100011 cld
  // 100012 rep stosb (ECX 0) / 100014 ud2 (the run ends before it)
  place(code, std::string("\xF3\xA4"
                          "\xB9\x02\x00\x00\x00"
                          "\xBF\x10\x00\x30\x00"
                          "\xB0\x5A"
                          "\xFD"
                          "\xF3\xAA"
                          "\xFC"
                          "\xF3\xAA"
                          "\x0F\x0B",
                          22));
  place(src, "abc");
  flat32(code);
  kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx = 3;
  kv_cpu.gen_reg[KV_64BIT_REG_RSI].rrx = src;
  kv_cpu.gen_reg[KV_64BIT_REG_RDI].rrx = dst;

  Probe probe;
  probe.start();
  probe.endBefore(0x100014);
  kv_cpu_c::cpu_loop(0);

  Lines expected;
  for (unsigned k = 0; k < 3; k++) {
    expected.push_back("instr 0x100000");
    expected.push_back(access("read", src + k, 1, 0x100000));
    expected.push_back(access("write", dst + k, 1, 0x100000));
  }
  for (uint64_t ip : {0x100002, 0x100007, 0x10000C, 0x10000E}) expected.push_back("instr " + hex(ip));
  for (unsigned k = 0; k < 2; k++) {
    expected.push_back("instr 0x10000f");
    expected.push_back(access("write", dst + 0x10 - k, 1, 0x10000F));
  }
  for (uint64_t ip : {0x100011, 0x100012, 0x100014}) expected.push_back("instr " + hex(ip));
  EXPECT_EQ(probe.take(), expected);

  // The elements themselves and the registers after them.
  uint8_t got[0x11] = {};
  ASSERT_TRUE(kv_mem.dbg_fetch_mem(&kv_cpu, dst, sizeof(got), got));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(got), 3), "abc");
  EXPECT_EQ(got[0x0F], 0x5A);
  EXPECT_EQ(got[0x10], 0x5A);
  EXPECT_EQ(got[0x0E], 0);
  EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx, 0u);
  EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RSI].rrx, src + 3);
  EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RDI].rrx, dst + 0x0E);
  EXPECT_EQ(kv_cpu.get_rip(), 0x100014u);
}

}  // namespace
