// A memory listener switched on and off while the guest runs: the
// accessors' fast forms stand aside from the next access on, of every kind
// (loads, stores, read-modify-writes, string elements, REP blocks, x87 and
// SSE memory forms), and take over again once it is gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sal/SALInst.h"
#include "efw/flow_support.h"
#include "probe_flow.h"
#include "listener_machine.h"

using namespace tesk;
using namespace probetest;

namespace {

const uint64_t kEntry = 0x100000;

std::string le32(uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); }

// One access of each kind at its own cell, between two OUTs to port 0xE9.
struct access_kind_t {
  const char *name;
  std::string code;        // the access
  std::vector<std::string> seen;  // what a memory listener sees of it
};

std::string cell_line(const char *what, uint32_t at, unsigned width) {
  return std::string(what) + " " + hex(at) + " " + std::to_string(width);
}

std::vector<access_kind_t> kinds() {
  return {
      {"load", "\x8B\x05" + le32(0x180000), {cell_line("read", 0x180000, 4)}},
      {"store", "\x89\x05" + le32(0x180010), {cell_line("write", 0x180010, 4)}},
      {"read-modify-write", "\x01\x05" + le32(0x180020),
       {cell_line("read", 0x180020, 4), cell_line("write", 0x180020, 4)}},
      {"string element", "\xBE" + le32(0x180030) + "\xAD", {cell_line("read", 0x180030, 4)}},
      {"REP block",
       "\xBE" + le32(0x180040) + "\xBF" + le32(0x180050) + "\xB9" + le32(2) + "\xF3\xA4",
       {cell_line("read", 0x180040, 1), cell_line("write", 0x180050, 1),
        cell_line("read", 0x180041, 1), cell_line("write", 0x180051, 1)}},
      {"x87 load", "\xD9\x05" + le32(0x180060), {cell_line("read", 0x180060, 4)}},
      {"x87 store", "\xD9\x1D" + le32(0x180070), {cell_line("write", 0x180070, 4)}},
      {"SSE load", "\x0F\x10\x05" + le32(0x180080), {cell_line("read", 0x180080, 16)}},
  };
}

class ListenerSwitch : public ListenerMachine {
 protected:
  void SetUp() override {
    ListenerMachine::SetUp();
    kv_cpu.isa_extensions_bitmask |= KV_CPU_MMX | KV_CPU_SSE | KV_CPU_SSE2;
    kv_cpu.cpuid_std_function[1].edx |= 1u << 24;
    init_FetchDecodeTables();
  }
};

// Each kind's access runs twice: once after the switch that adds the
// listener (seen) and once after the one that takes it away (not seen).
// The switch comes from a port listener's flow (inside the OUT's handler),
// or, switching off, from the memory listener's own flow at its first
// access.
TEST_F(ListenerSwitch, EveryAccessAfterTheSwitchIsSeenAndNoneAfterItsEnd) {
  for (bool off_by_itself : {false, true}) {
    SCOPED_TRACE(off_by_itself ? "switched off by the memory listener's flow"
                               : "switched by the port listener's flow");
    SetUp();
    // CR4.OSFXSR for the SSE form; FNINIT for the x87 ones.
    std::string code = "\x0F\x20\xE0\x0D" + le32(0x200) + "\x0F\x22\xE0" + "\xDB\xE3";
    std::vector<std::string> expected;
    for (const access_kind_t &k : kinds()) {
      code += "\xE6\xE9" + k.code;  // on
      if (!off_by_itself) code += "\xE6\xE9";  // off
      code += k.code;
      expected.push_back(std::string("on ") + k.name);
      for (const std::string &s : k.seen) {
        expected.push_back(s);
        if (off_by_itself) break;
      }
    }
    const uint64_t end = kEntry + code.size();
    code += "\xEB\xFE";
    place(kEntry, code);
    flat32(kEntry);
    const int timer = watchdog(200000);
    std::vector<std::string> seen;
    ScriptFlow flow([&] {
      IOPortListener toggle(0xE9, true);
      MemAccessListener memory(MemAccessEvent::MEM_READWRITE);
      BPSingleListener last(end);
      simulator.addListener(&toggle);
      simulator.addListener(&last);
      bool on = false;
      size_t kind = 0;
      for (;;) {
        BaseListener *fired = simulator.resume();
        if (fired == &last) break;
        if (fired == &toggle) {
          simulator.addListener(&toggle);
          on = !on;
          if (off_by_itself) on = true;
          if (on) {
            seen.push_back(std::string("on ") + kinds()[kind++].name);
            simulator.addListener(&memory);
          } else {
            simulator.removeListener(&memory);
          }
          continue;
        }
        seen.push_back(cell_line(memory.getTriggerAccessType() == MemAccessEvent::MEM_WRITE
                                     ? "write"
                                     : "read",
                                 (uint32_t)memory.getLinearTriggerAddress(),
                                 (unsigned)memory.getTriggerWidth()));
        if (!off_by_itself) simulator.addListener(&memory);
      }
      simulator.restore("unused");  // ends the run
      return true;
    });
    simulator.addFlow(&flow);
    kv_cpu_c::cpu_loop(0);
    EXPECT_EQ(expected, seen);
    end_watchdog(timer);
    simulator.removeFlow(&flow);
    TearDown();
  }
}

}  // namespace
