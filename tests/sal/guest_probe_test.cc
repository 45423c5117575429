// The probe experiment on a null-kernel guest run by the real processor loop:
// the events must follow the guest's code as the host disassembler lists it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "kv_test_paths.h"
#include "probe_machine.h"
#include "probe_flow.h"
#include "support/kv_test_support.h"

using namespace tesk;
using namespace probetest;

namespace {

uint64_t symbol(const std::string &elf, const std::string &name) {
  std::istringstream in(kvtest::shell_output("nm '" + elf + "'"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string value, type, sym;
    if (f >> value >> type >> sym && sym == name) return std::stoull(value, nullptr, 16);
  }
  ADD_FAILURE() << "no symbol " << name << " in " << elf;
  return 0;
}

// The instructions of [from, to] as "address text" pairs, from objdump.
std::vector<std::pair<uint64_t, std::string>> disassembly(const std::string &elf, uint64_t from,
                                                          uint64_t to) {
  char range[96];
  snprintf(range, sizeof(range), "--start-address=0x%llx --stop-address=0x%llx",
           (unsigned long long)from, (unsigned long long)to + 1);
  std::istringstream in(kvtest::shell_output("objdump -d --no-show-raw-insn " + std::string(range) +
                                             " '" + elf + "'"));
  std::vector<std::pair<uint64_t, std::string>> out;
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    out.push_back({std::stoull(line.substr(0, colon), nullptr, 16), line.substr(colon + 2)});
  }
  return out;
}

typedef ProbeMachine GuestProbe;

// The probe guest's events as its disassembly predicts them: each instruction
// of main up to the UD2, followed by what it does outside the processor.
Lines expectedEvents(const std::string &elf) {
  const uint64_t main = symbol(elf, "main"), trap = symbol(elf, "probe_trap"),
                 cell = symbol(elf, "probe_cell");
  Lines expected;
  for (const auto &insn : disassembly(elf, main, trap)) {
    expected.push_back("instr " + hex(insn.first));
    const std::string &text = insn.second;
    if (text.find("$0x600df00d") != std::string::npos)
      expected.push_back("write lin " + hex(cell) + " phys " + hex(cell) + " width 4 ip " +
                         hex(insn.first) + " cr3 0x0");
    if (text.find("out") == 0 && text.find("$0xe9") != std::string::npos)
      expected.push_back("out 0xe9 0x4b");
    if (text.find("out") == 0 && text.find("(%dx)") != std::string::npos) {
      expected.push_back("out 0x378 0x50");
      expected.push_back("guest 0x378 0x50");
    }
  }
  EXPECT_EQ(expected.back(), "instr " + hex(trap));
  EXPECT_EQ(expected.size(), 11u) << "the guest's code changed shape";
  return expected;
}

const std::string kProbeElf = std::string(KV_TEST_GUEST_DIR) + "/probe.elf";
const std::string kProbeBin = std::string(KV_TEST_GUEST_DIR) + "/probe.bin";

// Ended by a restore asked for at the UD2's breakpoint: the UD2 must not run
// in the machine being discarded (no trap, RIP still on it).
TEST_F(GuestProbe, EventsFollowTheGuestsCode) {
  const Lines expected = expectedEvents(kProbeElf);
  const uint64_t trap = symbol(kProbeElf, "probe_trap"), cell = symbol(kProbeElf, "probe_cell");
  load(kProbeBin, symbol(kProbeElf, "main"));
  Probe probe;
  probe.start();
  probe.endBefore(trap);
  kv_cpu_c::cpu_loop(0);
  EXPECT_EQ(probe.take(), expected);
  uint32_t stored = 0;
  EXPECT_TRUE(kv_mem.dbg_fetch_mem(&kv_cpu, cell, 4, reinterpret_cast<uint8_t *>(&stored)));
  EXPECT_EQ(stored, 0x600DF00Du);
  EXPECT_EQ(kv_cpu.get_rip(), trap) << "the UD2 ran in the machine being discarded";
}

// Run on: the UD2 is reported as trap 6 before it is delivered.
TEST_F(GuestProbe, UndefinedOpcodeIsATrap) {
  Lines expected = expectedEvents(kProbeElf);
  expected.push_back("trap 6");
  load(kProbeBin, symbol(kProbeElf, "main"));
  Probe probe;
  probe.start();
  probe.endAtTrap();
  probe.endBefore(symbol(kProbeElf, "probe_trap") + 2);  // no trap reported: stop after the UD2
  kv_cpu_c::cpu_loop(0);
  EXPECT_EQ(probe.take(), expected);
}

}  // namespace
