// Requests a listener's flow raises from inside a guest access, while the
// main loop runs in its quiet form (nothing listens per instruction): a
// breakpoint added there is met at the very next instruction.
#include <gtest/gtest.h>

#include <string>

#include "core/sal/SALInst.h"
#include "efw/flow_support.h"
#include "listener_machine.h"

using namespace tesk;
using namespace probetest;

namespace {

const uint64_t kEntry = 0x100000;
const uint32_t kCell = 0x180000;
// mov ecx, 8; 1: add eax, ecx; mov [kCell], eax; out 0xE9, al; dec ecx
// (kNext); jnz 1b; then a jump to itself until the watchdog.
const std::string kGuest = std::string("\xB9\x08\x00\x00\x00", 5) + "\x01\xC8" +
                           std::string("\xA3\x00\x00\x18\x00", 5) + "\xE6\xE9" + "\x49" +
                           "\x75\xF4" + "\xEB\xFE";
const uint64_t kNext = kEntry + 14;

typedef ListenerMachine ListenerRequests;

TEST_F(ListenerRequests, BreakpointAddedInAListenersFlowIsMetAtTheNextInstruction) {
  struct case_t {
    const char *name;
    bool port;  // the OUT's port listener, else the store's memory listener
  };
  for (const case_t &c : {case_t{"port listener", true}, case_t{"memory listener", false}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    place(kEntry, kGuest);
    flat32(kEntry);
    const int timer = watchdog(100000);
    uint32_t ecx_at_access = 0, ecx_at_breakpoint = 0;
    uint64_t ticks_at_access = 0, ticks_at_breakpoint = 0;
    ScriptFlow flow([&] {
      IOPortListener out(0xE9, true);
      MemAccessListener store(kCell, MemAccessEvent::MEM_WRITE);
      // Past the first iterations, which the plain form runs while the
      // listener's own arrival is served.
      do {
        if (c.port)
          simulator.addListenerAndResume(&out);
        else
          simulator.addListenerAndResume(&store);
        ecx_at_access = kv_cpu.gen_reg[KV_64BIT_REG_RCX].dword.erx;
      } while (ecx_at_access != 5);
      ticks_at_access = kv_pc_system.time_ticks();
      BPSingleListener next(c.port ? kNext : kNext - 2);
      simulator.addListenerAndResume(&next);
      ecx_at_breakpoint = kv_cpu.gen_reg[KV_64BIT_REG_RCX].dword.erx;
      ticks_at_breakpoint = kv_pc_system.time_ticks();
      simulator.restore("unused");  // ends the run
      return true;
    });
    simulator.addFlow(&flow);
    kv_cpu_c::cpu_loop(0);
    EXPECT_EQ(5u, ecx_at_access);
    EXPECT_EQ(5u, ecx_at_breakpoint) << "the breakpoint was met only in a later iteration";
    EXPECT_EQ(ticks_at_access + 1, ticks_at_breakpoint);
    end_watchdog(timer);
    simulator.removeFlow(&flow);
    TearDown();
  }
}

}  // namespace
