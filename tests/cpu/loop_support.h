// Support for the main-loop, trace-cache and reset tests: a guest memory, a
// processor set up in a given mode, guest code placed in RAM or at the reset
// vector, and a recorder of the framework's per-instruction hooks.
//
// The hooks are recorded by link-time interposition: tests/cpu/tests.cmake
// wraps the tesk per-instruction hook symbols and kv_cpu_c::interrupt, and
// loop_hooks_test.cc defines the wrappers. While a test records, every hook
// call is appended to `loop_rec`; otherwise the wrappers call the real hooks.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/sal/ListenerKinds.h"
#include "core/sal/kavro/kavro_hooks.h"
#include "cpu/cpu.h"
#include "cpu/decoder.h"
#include "cpu/icache.h"
#include "cpu/tlb.h"
#include "memory/memory.h"
#include "pc_system.h"
#include "plugin.h"
#include "support/kv_guarded.h"
#include "tests/cpu/loop_machine.h"

namespace looptest {

const uint64_t MiB = 0x100000;

// Ports of the test machine: a write to kStopPort ends the run (as a device
// raising the stop flag), kMarkPort records a handler event, kDmaPort writes
// `dma_byte` to `dma_addr` through the memory object (a device's DMA).
const uint16_t kStopPort = 0xF4;
const uint16_t kMarkPort = 0xF0;
const uint16_t kDmaPort = 0xF8;

struct hook_event_t {
  char kind;      // F fire_interrupt, B breakpoint, S save, R restore, T reboot,
                  // A reset_async_event, H handler mark (OUT kMarkPort), I interrupt
  uint64_t rip;   // RIP when the hook ran (B: RIP of the instruction)
  uint64_t tick;  // emulated ticks
  unsigned arg;   // I: vector * 16 + type; H: AL
};

struct loop_recorder_t {
  bool on = false;
  std::vector<hook_event_t> events;
  // A watchdog on the reboot hook: ends a run that would never stop.
  uint64_t reboot_calls = 0;
  uint64_t reboot_limit = 5000000;
  // Ends the run at the first guest exception that unwinds to the loop.
  bool stop_on_exception = false;
  // Vector handed to interrupt acknowledge.
  uint8_t iac_vector = 0x30;
  unsigned ended_iacs = 0;  // acknowledged interrupts ended without delivery
  kv_phy_address dma_addr = 0;
  uint8_t dma_byte = 0;
  std::string kinds() const {
    std::string s;
    for (const hook_event_t &e : events) s += e.kind;
    return s;
  }
  std::vector<uint64_t> breakpoints() const {
    std::vector<uint64_t> v;
    for (const hook_event_t &e : events)
      if (e.kind == 'B') v.push_back(e.rip);
    return v;
  }
  unsigned count(char kind) const {
    unsigned n = 0;
    for (const hook_event_t &e : events) n += e.kind == kind;
    return n;
  }
};
extern loop_recorder_t loop_rec;

// The test machine's port writes and interrupt acknowledge.
void loop_outp(uint16_t port, uint32_t value, unsigned len);
uint8_t loop_iac();
void loop_end_iac();

// A guest memory and a processor after a hardware reset, recording on (the
// interrupt delivery and the REP hook always; the per-instruction hooks after
// record_hooks(true)).
class LoopFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    kv_cpu_links_t links = {};
    kv_cpu_c::frame_links(&links);
    kv_set_cpu_links(&links);
    kv_registry_links_t reg = {};
    reg.outp = loop_outp;
    reg.IAC = loop_iac;
    reg.end_IAC = loop_end_iac;
    kv_set_registry_links(&reg);
    kv_pc_system.initialize(1000000);
    kv_pc_system.set_enable_a20(1);
    kv_mem.new_init();
    kv_mem.cleanup_memory();
    kv_mem.init_memory(32 * MiB, 32 * MiB);
    kv_cpu.isa_extensions_bitmask = KV_CPU_X87 | KV_CPU_486 | KV_CPU_PENTIUM | KV_CPU_P6 |
                                    KV_CPU_MMX | KV_CPU_SSE | KV_CPU_SSE2 | KV_CPU_X86_64;
    init_FetchDecodeTables();
    kv_cpu_c::reset(KV_RESET_HARDWARE);
    memset(pageWriteStampTable, 0, sizeof(pageWriteStampTable));
    kv_cpu.pending_exception_vector = 0xFFFFFFFFu;
    loop_rec = loop_recorder_t();
    loop_rec.on = true;
  }
  void TearDown() override {
    record_hooks(false);
    loop_rec.on = false;
    kv_cpu.jmp_buf_armed = 0;
    kv_pc_system.kill_kavro_request = 0;
    for (unsigned t = 1; t < KV_MAX_TIMERS; t++)
      if (kv_pc_system.timer[t].inUse) kv_pc_system.unregisterTimer(t);
    kv_cpu.INTR = 0;
    kv_cpu.async_event = 0;
    kv_cpu.activity_state = KV_ACTIVITY_STATE_ACTIVE;
    kv_set_registry_links(nullptr);
    kv_mem.new_init();
    kv_mem.cleanup_memory();
    kv_set_cpu_links(nullptr);
  }

  // Real mode with CS = DS = SS = 0 and IP at `ip`.
  void real_mode(uint16_t ip) {
    kv_cpu.sregs[KV_SEG_REG_CS].selector.value = 0;
    kv_cpu.sregs[KV_SEG_REG_CS].selector.index = 0;
    kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.base = 0;
    kv_cpu.set_rip(ip);
    kv_cpu.prev_rip = ip;
  }
  void protected_mode(uint32_t eip) { flat_protected_mode(eip); }
  void poke(uint64_t a, const std::vector<uint8_t> &bytes) {
    ASSERT_TRUE(kv_mem.dbg_set_mem(a, (unsigned)bytes.size(), bytes.data()));
  }
  uint64_t peek(uint64_t a, unsigned n) {
    uint64_t v = 0;
    EXPECT_TRUE(kv_mem.dbg_fetch_mem(&kv_cpu, a, n, (uint8_t *)&v));
    return v;
  }
  // The hot hooks are inline flag tests: raising their flags sends the loop
  // into the out-of-line work, which the recorder's wrappers replace.
  static void record_hooks(bool on) {
    tesk::interrupt_injection_request = on;
    const uint32_t every_instruction = tesk::LISTENING_BREAKPOINT | tesk::LISTENING_ANY_INSTRUCTION;
    if (on)
      tesk::listening_kinds |= every_instruction;
    else
      tesk::listening_kinds &= ~every_instruction;
    tesk::save_kavro_request = on;
    tesk::restore_kavro_finished = on;
    tesk::reboot_kavro_request = on;
  }
  // Runs the main loop until the stop flag or the watchdog ends it.
  void run() { kv_cpu_c::cpu_loop(0); }
  // The event handler alone, as the main loop calls it after an instruction:
  // -1, or the vector of the exception it raised.
  static int events() {
    const kvtest::guest_fault_t f = kvtest::guarded([] { kv_cpu_c::handleAsyncEvent(); });
    return f.raised ? (int)f.vector : -1;
  }
  uint64_t reg(unsigned r) const { return kv_cpu.gen_reg[r].rrx; }
};

// mov al, imm8; out kMarkPort, al: the handler's own event with AL.
inline std::vector<uint8_t> mark(uint8_t v) { return {0xB0, v, 0xE6, (uint8_t)kMarkPort}; }
// out kStopPort, al: ends the run.
inline std::vector<uint8_t> stop() { return {0xE6, (uint8_t)kStopPort}; }
inline std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Whether the opcode table binds a handler to ia (a row not built yet runs KvError).
inline bool handler_built(unsigned ia) {
  return KvOpcodesTableDefault[ia].execute2 != &kv_cpu_c::KvError &&
         KvOpcodesTableDefault[ia].execute2 != nullptr;
}

}  // namespace looptest
