// The main loop runs a trace in one of three forms: every step of its own
// (a debugger, the instruction log, a breakpoint that may match), quiet with
// nothing listening, and quiet with breakpoints waiting elsewhere. Each guest
// below runs in each form, and once more with a memory listener, whose
// accesses no fast path or string block may take; what the guest and the
// framework observe (results, RDTSC values, timer firings, interrupts,
// exceptions, the requests' hooks, each with its tick) must be the same.
#include <ostream>
#include <vector>

#include "core/sal/ListenerKinds.h"
#include "core/sal/kavro/kavro_hooks.h"
#include "tests/cpu/loop_support.h"

namespace looptest {
namespace {

enum loop_form_t { FORM_PLAIN, FORM_QUIET, FORM_QUIET_BREAKPOINTS, FORM_MEMORY_WATCHED };

// Ports of these guests: kTimerPort arms a one-shot timer kShotTicks ahead
// (the countdown shortened in the middle of a trace), kRebootPort asks for
// a reboot as the framework's controller does, from inside the handler, and
// kInjectPort for the case's request (an interrupt injection unless it says
// otherwise), which comes without an event.
const uint16_t kTimerPort = 0xF2;
const uint16_t kRebootPort = 0xF3;
const uint16_t kInjectPort = 0xF5;
// Arms a breakpoint at kArmedAt while the guest runs, as the listener
// manager arms one.
const uint16_t kArmPort = 0xF6;
// Raises the interrupt line, as a device does on a port write.
const uint16_t kIntrPort = 0xF7;
const uint64_t kArmedAt = 0x10000E;
bool g_armed = false;
const uint64_t kShotTicks = 5;
const uint32_t kNeverReached = 0xFFFFF000;

struct tick_event_t {
  char kind;
  uint64_t rip, tick;
  unsigned arg;
  bool operator==(const tick_event_t &o) const {
    return kind == o.kind && rip == o.rip && tick == o.tick && arg == o.arg;
  }
};

struct form_run_t {
  std::vector<tick_event_t> events;  // hook and timer events, breakpoints left out
  uint64_t regs[8];
  uint64_t rip, ticks;
  std::vector<uint8_t> data;  // guest memory the guest wrote
  unsigned armed_hits = 0;    // breakpoint hooks at kArmedAt once armed
};

struct guest_case_t {
  const char *name;
  std::vector<uint8_t> code;
  uint64_t period;  // continuous timer period in ticks, 0 for none
  unsigned intr_every;  // every n-th firing raises INTR (IF set by the guest)
  unsigned save_at;     // the firing that asks for a save, 0 for none
  // The request kInjectPort and the save_at firing raise (raise_request).
  char port_request = 'F';
  char timer_request = 'S';
};

void PrintTo(const guest_case_t &c, std::ostream *os) { *os << c.name; }

int g_periodic = -1, g_shot = -1, g_stop = -1;
unsigned g_firings, g_intr_every, g_save_at;
char g_port_request, g_timer_request;

// Arms a breakpoint at kArmedAt as the listener manager does.
void arm_breakpoint() {
  loop_rec.events.push_back({'K', kv_cpu.get_rip(), kv_pc_system.time_ticks(), 0});
  if (!g_armed) ++tesk::breakpoint_filter[tesk::breakpointFilterSlot(kArmedAt)];
  g_armed = true;
  tesk::listening_kinds |= tesk::LISTENING_BREAKPOINT;
  ++tesk::breakpoint_filter_epoch;
  tesk::breakpoints_changed = 1;
}

// A request as the framework raises it, by its byte alone (the reboot here
// without the event its controller adds): F an interrupt injection, S a
// save, T a reboot, K a breakpoint armed.
void raise_request(char kind) {
  switch (kind) {
    case 'F': tesk::interrupt_injection_request = 1; break;
    case 'S': tesk::save_kavro_request = 1; break;
    case 'T': tesk::reboot_kavro_request = 1; break;
    case 'K': arm_breakpoint(); break;
  }
}

void periodic_timer(void *) {
  loop_rec.events.push_back({'C', kv_cpu.get_rip(), kv_pc_system.time_ticks(), 0});
  ++g_firings;
  if (g_intr_every && g_firings % g_intr_every == 0) kv_pc_system.set_INTR(true);
  if (g_firings == g_save_at) raise_request(g_timer_request);
}
void shot_timer(void *) {
  loop_rec.events.push_back({'O', kv_cpu.get_rip(), kv_pc_system.time_ticks(), 0});
}
// The watchdog: ends a guest that faults for ever.
void stop_timer(void *) {
  kv_pc_system.kill_kavro_request = 1;
  kv_cpu.async_event = 1;
}

void forms_outp(uint16_t port, uint32_t value, unsigned len) {
  if (port == kTimerPort) {
    loop_rec.events.push_back({'P', kv_cpu.get_rip(), kv_pc_system.time_ticks(), 0});
    kv_pc_system.activate_timer_ticks((unsigned)g_shot, kShotTicks, false);
  } else if (port == kInjectPort) {
    raise_request(g_port_request);
  } else if (port == kArmPort) {
    arm_breakpoint();
  } else if (port == kIntrPort) {
    kv_pc_system.set_INTR(true);
  } else if (port == kRebootPort) {
    tesk::reboot_kavro_request = 1;
    kv_cpu.async_event |= 1;
  } else {
    loop_outp(port, value, len);
  }
}

class LoopForms : public LoopFixture, public ::testing::WithParamInterface<guest_case_t> {
 protected:
  void TearDown() override {
    for (int *t : {&g_periodic, &g_shot, &g_stop})
      if (*t >= 0) {
        kv_pc_system.deactivate_timer((unsigned)*t);
        kv_pc_system.unregisterTimer((unsigned)*t);
        *t = -1;
      }
    leave_form();
    LoopFixture::TearDown();
  }

  void enter_form(loop_form_t form) {
    form_ = form;
    // A range-like breakpoint the prefilter cannot narrow down: every trace
    // takes the plain form, and the recorder stands in for the listener.
    if (form == FORM_PLAIN)
      tesk::listening_kinds = tesk::LISTENING_BREAKPOINT | tesk::LISTENING_ANY_INSTRUCTION;
    if (form == FORM_QUIET_BREAKPOINTS) {
      tesk::listening_kinds = tesk::LISTENING_BREAKPOINT;
      ++tesk::breakpoint_filter[tesk::breakpointFilterSlot(kNeverReached)];
      ++tesk::breakpoint_filter_epoch;
    }
    // The accessors report to the framework, which has no listener to fire.
    if (form == FORM_MEMORY_WATCHED) tesk::listening_kinds = tesk::LISTENING_MEMORY;
  }
  void leave_form() {
    if (g_armed) {
      --tesk::breakpoint_filter[tesk::breakpointFilterSlot(kArmedAt)];
      ++tesk::breakpoint_filter_epoch;
      g_armed = false;
    }
    if (form_ == FORM_QUIET_BREAKPOINTS) {
      --tesk::breakpoint_filter[tesk::breakpointFilterSlot(kNeverReached)];
      ++tesk::breakpoint_filter_epoch;
    }
    tesk::listening_kinds = 0;
    tesk::reboot_kavro_request = 0;
    tesk::interrupt_injection_request = 0;
    tesk::save_kavro_request = 0;
    form_ = FORM_QUIET;
  }

  form_run_t run_in(loop_form_t form) {
    const guest_case_t &c = GetParam();
    SetUp();
    // CR4.OSFXSR can be set (a guest switches SSE on and off).
    kv_cpu.cpuid_std_function[1].edx |= 1u << 24;
    kv_registry_links_t links = {};
    links.outp = forms_outp;
    links.IAC = loop_iac;
    links.end_IAC = loop_end_iac;
    kv_set_registry_links(&links);
    g_firings = 0;
    g_intr_every = c.intr_every;
    g_save_at = c.save_at;
    g_port_request = c.port_request;
    g_timer_request = c.timer_request;
    if (c.period)
      g_periodic = kv_pc_system.register_timer_ticks(nullptr, periodic_timer, c.period, true, true,
                                                     "forms periodic");
    g_shot = kv_pc_system.register_timer_ticks(nullptr, shot_timer, kShotTicks, false, false,
                                               "forms shot");
    g_stop = kv_pc_system.register_timer_ticks(nullptr, stop_timer, 30000, false, true,
                                               "forms stop");
    protected_mode(0x100000);
    kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x300000;
    poke(0x100000, c.code);
    enter_form(form);
    run();
    form_run_t r;
    bool armed = false;
    for (const hook_event_t &e : loop_rec.events) {
      if (e.kind == 'K') armed = true;
      if (e.kind != 'B') r.events.push_back({e.kind, e.rip, e.tick, e.arg});
      else if (armed && e.rip == kArmedAt) ++r.armed_hits;
    }
    for (unsigned n = 0; n < 8; n++) r.regs[n] = reg(n);
    r.rip = reg(KV_64BIT_REG_RIP);
    r.ticks = kv_pc_system.time_ticks();
    r.data.resize(0x2000);
    EXPECT_TRUE(kv_mem.dbg_fetch_mem(&kv_cpu, 0x200000, (unsigned)r.data.size(), r.data.data()));
    TearDown();
    return r;
  }

  loop_form_t form_ = FORM_QUIET;
};

TEST_P(LoopForms, EveryFormObservesTheSame) {
  const form_run_t plain = run_in(FORM_PLAIN);
  ASSERT_FALSE(plain.events.empty()) << "the guest raised no event to compare";
  for (loop_form_t form : {FORM_QUIET, FORM_QUIET_BREAKPOINTS, FORM_MEMORY_WATCHED}) {
    SCOPED_TRACE(form == FORM_QUIET               ? "quiet"
                 : form == FORM_QUIET_BREAKPOINTS ? "quiet, breakpoints waiting"
                                                  : "memory watched");
    const form_run_t r = run_in(form);
    EXPECT_EQ(plain.ticks, r.ticks);
    EXPECT_EQ(plain.rip, r.rip);
    for (unsigned n = 0; n < 8; n++) EXPECT_EQ(plain.regs[n], r.regs[n]) << "register " << n;
    EXPECT_TRUE(plain.data == r.data) << "guest memory differs";
    EXPECT_EQ(plain.armed_hits, r.armed_hits) << "a breakpoint armed on the next trace";
    ASSERT_EQ(plain.events.size(), r.events.size());
    for (size_t k = 0; k < r.events.size(); k++)
      EXPECT_TRUE(plain.events[k] == r.events[k])
          << "event " << k << ": " << plain.events[k].kind << " at tick " << plain.events[k].tick
          << " / " << r.events[k].kind << " at tick " << r.events[k].tick;
  }
}

// 32-bit code, entered at 0x100000 with ESP 0x300000; data at 0x200000.
const std::vector<uint8_t> kTimeReader = {
    0xFB,                          // sti
    0xB9, 0xD0, 0x07, 0x00, 0x00,  // mov ecx, 2000
    0xBF, 0x00, 0x00, 0x20, 0x00,  // mov edi, 0x200000
    0x0F, 0x31,                    // 1: rdtsc
    0x89, 0x07,                    // mov [edi], eax
    0x83, 0xC7, 0x04,              // add edi, 4
    0x81, 0xE7, 0xFF, 0x1F, 0x20, 0x00,  // and edi, 0x201FFF
    0x01, 0xC3,                    // add ebx, eax
    0x49,                          // dec ecx
    0x75, 0xEE,                    // jnz 1b
    0xE6, 0xF4};                   // out kStopPort: the end

const std::vector<uint8_t> kTimerArmer = {
    0xB9, 0x32, 0x00, 0x00, 0x00,  // mov ecx, 50
    0xE6, 0xF2,                    // 1: out kTimerPort (a one-shot timer 5 ticks ahead)
    0x90, 0x90, 0x90,              // nop x3
    0xBE, 0x00, 0x00, 0x20, 0x00,  // mov esi, 0x200000
    0xBF, 0x00, 0x10, 0x20, 0x00,  // mov edi, 0x201000
    0x51,                          // push ecx
    0xB9, 0x28, 0x00, 0x00, 0x00,  // mov ecx, 40
    0xF3, 0xA4,                    // rep movsb
    0x59,                          // pop ecx
    0x01, 0x0D, 0x00, 0x00, 0x20, 0x00,  // add [0x200000], ecx
    0x49,                          // dec ecx
    0x75, 0xDF,                    // jnz 1b
    0xE6, 0xF3,                    // out kRebootPort: a reboot asked for by the handler
    0x90, 0x90, 0x90,              // nop x3
    0xE6, 0xF4};                   // out kStopPort

const std::vector<uint8_t> kFaulter = {
    0xB9, 0x1E, 0x00, 0x00, 0x00,  // mov ecx, 30
    0x90,                          // 1: nop
    0x01, 0xC8,                    // add eax, ecx
    0x49,                          // dec ecx
    0x75, 0xFA,                    // jnz 1b
    0xF7, 0xF1};                   // div ecx: #DE, with no IDT a shutdown, until the watchdog

// Requests without an event: from a handler (the OUT, whose next
// instruction, the DEC, is kArmedAt) and from a timer, of each kind.
const std::vector<uint8_t> kRequester = {
    0xB9, 0x40, 0x00, 0x00, 0x00,  // mov ecx, 64
    0x01, 0xC8,                    // 1: add eax, ecx
    0x83, 0xF9, 0x20,              // cmp ecx, 32
    0x75, 0x02,                    // jne 2f
    0xE6, 0xF5,                    // out kInjectPort
    0x49,                          // 2: dec ecx
    0x75, 0xF4,                    // jnz 1b
    0xE6, 0xF4};                   // out kStopPort

// The next trace after a trace's end, found again where it changed:
// rewritten by the trace before it,
const std::vector<uint8_t> kSuccessorRewriter = {
    0xB9, 0x28, 0x00, 0x00, 0x00,        // mov ecx, 40
    0x89, 0x0D, 0x0F, 0x00, 0x10, 0x00,  // 1: mov [2f + 2], ecx
    0xEB, 0x00,                          // jmp 2f
    0x81, 0xC3, 0x11, 0x11, 0x11, 0x11,  // 2: add ebx, imm32 (the rewritten immediate)
    0x49,                                // dec ecx
    0x75, 0xEF,                          // jnz 1b
    0xE6, 0xF4};                         // out kStopPort

// decoded under another fetch mode (SSE switched off: the next XORPS faults),
const std::vector<uint8_t> kSseDropper = {
    0x0F, 0x20, 0xE0,              // mov eax, cr4
    0x0D, 0x00, 0x02, 0x00, 0x00,  // or eax, OSFXSR
    0x0F, 0x22, 0xE0,              // mov cr4, eax
    0xB9, 0x14, 0x00, 0x00, 0x00,  // mov ecx, 20
    0x83, 0xF9, 0x0A,              // 1: cmp ecx, 10
    0x75, 0x09,                    // jne 2f
    0x25, 0xFF, 0xFD, 0xFF, 0xFF,  // and eax, ~OSFXSR
    0x0F, 0x22, 0xE0,              // mov cr4, eax
    0x90,                          // nop
    0xEB, 0x00,                    // 2: jmp 3f
    0x0F, 0x57, 0xC0,              // 3: xorps xmm0, xmm0
    0x01, 0xCB,                    // add ebx, ecx
    0x49,                          // dec ecx
    0x75, 0xE8,                    // jnz 1b
    0xE6, 0xF4};                   // out kStopPort

// or given a breakpoint (at kArmedAt) while the loop runs.
const std::vector<uint8_t> kBreakpointArmer = {
    0xB9, 0x0A, 0x00, 0x00, 0x00,  // mov ecx, 10
    0x83, 0xF9, 0x05,              // 1: cmp ecx, 5
    0x75, 0x02,                    // jne 2f
    0xE6, 0xF6,                    // out kArmPort
    0xEB, 0x00,                    // 2: jmp 3f
    0x01, 0xC8,                    // 3: add eax, ecx (kArmedAt)
    0x49,                          // dec ecx
    0x75, 0xF2,                    // jnz 1b
    0xE6, 0xF4};                   // out kStopPort

// The string forms, their iterations among timer firings and interrupts:
// port output (each byte a mark with its tick), a copy, compares that stop
// on ZF, a store that overwrites its own instruction at its third
// iteration (what follows in its place runs next), and port output whose
// device raises the interrupt line at once.
const std::vector<uint8_t> kRepStrings = {
    0xFB,                                      // sti
    0xBE, 0x00, 0x00, 0x20, 0x00,              // mov esi, 0x200000
    0xBA, 0xF0, 0x00, 0x00, 0x00,              // mov edx, kMarkPort
    0xB9, 0x30, 0x00, 0x00, 0x00,              // mov ecx, 48
    0xF3, 0x6E,                                // rep outsb
    0xBE, 0x00, 0x00, 0x20, 0x00,              // mov esi, 0x200000
    0xBF, 0x00, 0x08, 0x20, 0x00,              // mov edi, 0x200800
    0xB9, 0x40, 0x00, 0x00, 0x00,              // mov ecx, 64
    0xF3, 0xA4,                                // rep movsb
    0xC6, 0x05, 0x20, 0x08, 0x20, 0x00, 0x55,  // mov byte [0x200820], 0x55
    0xBE, 0x00, 0x00, 0x20, 0x00,              // mov esi, 0x200000
    0xBF, 0x00, 0x08, 0x20, 0x00,              // mov edi, 0x200800
    0xB9, 0x40, 0x00, 0x00, 0x00,              // mov ecx, 64
    0xF3, 0xA6,                                // repe cmpsb: stops at the 0x55
    0x89, 0x0D, 0x00, 0x10, 0x20, 0x00,        // mov [0x201000], ecx
    0xB0, 0x55,                                // mov al, 0x55
    0xBF, 0x00, 0x08, 0x20, 0x00,              // mov edi, 0x200800
    0xB9, 0x40, 0x00, 0x00, 0x00,              // mov ecx, 64
    0xF2, 0xAE,                                // repne scasb: finds it
    0x89, 0x0D, 0x04, 0x10, 0x20, 0x00,        // mov [0x201004], ecx
    0xB0, 0x90,                                // mov al, 0x90 (nop)
    0xBF, 0x5F, 0x00, 0x10, 0x00,              // mov edi, 1f - 2
    0xB9, 0x06, 0x00, 0x00, 0x00,              // mov ecx, 6
    0xF3, 0xAA,                                // 1: rep stosb (its third byte on itself)
    0x01, 0xCB,                                // add ebx, ecx
    0xBA, 0xF7, 0x00, 0x00, 0x00,              // mov edx, kIntrPort
    0xB9, 0x08, 0x00, 0x00, 0x00,              // mov ecx, 8
    0xF3, 0x6E,                                // rep outsb: the line rises at the first
    0x01, 0xCB,                                // add ebx, ecx
    0xE6, 0xF4};                               // out kStopPort

// REP MOVS and STOS whose boundaries nothing watches run as blocks; these
// are the cases where a block could go wrong: a copy into the next page, a
// dword crossing pages, overlaps that replicate (destination just above the
// source) and that do not (just below), a copy downwards (DF set), word
// stores at an odd address, 16-bit addressing whose DI wraps, a copy into
// the page of the running code (cached code: element by element) and back,
// a long copy across timer firings, copies between pages that share a TLB
// entry, downwards across a page and overlapping, and a count of 0.
const std::vector<uint8_t> kRepBlocks = {
    0xFB,                                // sti
    0xBF, 0x00, 0x00, 0x20, 0x00,        // mov edi, 0x200000
    0x31, 0xC0,                          // xor eax, eax
    0xB9, 0x00, 0x08, 0x00, 0x00,        // mov ecx, 0x800
    0x88, 0x07,                          // 1: mov [edi], al
    0x47,                                // inc edi
    0x83, 0xC0, 0x07,                    // add eax, 7
    0x49,                                // dec ecx
    0x75, 0xF7,                          // jnz 1b
    0xBE, 0x00, 0x00, 0x20, 0x00,        // mov esi, 0x200000
    0xBF, 0x80, 0x0F, 0x20, 0x00,        // mov edi, 0x200F80
    0xB9, 0x00, 0x01, 0x00, 0x00,        // mov ecx, 0x100
    0xF3, 0xA4,                          // rep movsb: on into the next page
    0xBE, 0x01, 0x00, 0x20, 0x00,        // mov esi, 0x200001
    0xBF, 0xFE, 0x0F, 0x20, 0x00,        // mov edi, 0x200FFE
    0xB9, 0x08, 0x00, 0x00, 0x00,        // mov ecx, 8
    0xF3, 0xA5,                          // rep movsd: its first dword crosses
    0xBE, 0x00, 0x01, 0x20, 0x00,        // mov esi, 0x200100
    0xBF, 0x01, 0x01, 0x20, 0x00,        // mov edi, 0x200101
    0xB9, 0x80, 0x00, 0x00, 0x00,        // mov ecx, 0x80
    0xF3, 0xA4,                          // rep movsb: replicates the first byte
    0xBE, 0x01, 0x02, 0x20, 0x00,        // mov esi, 0x200201
    0xBF, 0x00, 0x02, 0x20, 0x00,        // mov edi, 0x200200
    0xB9, 0x80, 0x00, 0x00, 0x00,        // mov ecx, 0x80
    0xF3, 0xA4,                          // rep movsb: shifts down by one
    0xFD,                                // std
    0xBE, 0xFF, 0x03, 0x20, 0x00,        // mov esi, 0x2003FF
    0xBF, 0xFF, 0x06, 0x20, 0x00,        // mov edi, 0x2006FF
    0xB9, 0x00, 0x01, 0x00, 0x00,        // mov ecx, 0x100
    0xF3, 0xA4,                          // rep movsb, downwards
    0xFC,                                // cld
    0xB8, 0xB6, 0xA5, 0x00, 0x00,        // mov eax, 0xA5B6
    0xBF, 0x01, 0x07, 0x20, 0x00,        // mov edi, 0x200701
    0xB9, 0x50, 0x00, 0x00, 0x00,        // mov ecx, 0x50
    0x66, 0xF3, 0xAB,                    // rep stosw
    0xBF, 0xFC, 0xFF, 0x00, 0x00,        // mov edi, 0xFFFC
    0xB9, 0x04, 0x00, 0x00, 0x00,        // mov ecx, 4
    0x67, 0xF3, 0xAB,                    // rep stosd [di]: DI wraps to 0
    0xBE, 0xF0, 0xFF, 0x00, 0x00,        // mov esi, 0xFFF0
    0xBF, 0x00, 0x08, 0x20, 0x00,        // mov edi, 0x200800
    0xB9, 0x0C, 0x00, 0x00, 0x00,        // mov ecx, 12
    0xF3, 0xA5,                          // rep movsd: what it stored
    0xBE, 0x00, 0x00, 0x20, 0x00,        // mov esi, 0x200000
    0xBF, 0x00, 0x0F, 0x10, 0x00,        // mov edi, 0x100F00
    0xB9, 0x40, 0x00, 0x00, 0x00,        // mov ecx, 0x40
    0xF3, 0xA4,                          // rep movsb into the code's page
    0xBE, 0x00, 0x0F, 0x10, 0x00,        // mov esi, 0x100F00
    0xBF, 0x00, 0x09, 0x20, 0x00,        // mov edi, 0x200900
    0xB9, 0x10, 0x00, 0x00, 0x00,        // mov ecx, 0x10
    0xF3, 0xA5,                          // rep movsd back
    0xBE, 0x00, 0x00, 0x20, 0x00,        // mov esi, 0x200000
    0xBF, 0x00, 0x10, 0x20, 0x00,        // mov edi, 0x201000
    0xB9, 0xF0, 0x03, 0x00, 0x00,        // mov ecx, 0x3F0
    0xF3, 0xA5,                          // rep movsd
    0xBE, 0x00, 0x00, 0x20, 0x00,        // mov esi, 0x200000
    0xBF, 0x00, 0x00, 0x60, 0x00,        // mov edi, 0x600000
    0xB9, 0x00, 0x03, 0x00, 0x00,        // mov ecx, 0x300
    0xF3, 0xA5,                          // rep movsd: both pages share a TLB entry
    0xFD,                                // std
    0xBE, 0xFC, 0x08, 0x60, 0x00,        // mov esi, 0x6008FC
    0xBF, 0xFC, 0x13, 0x20, 0x00,        // mov edi, 0x2013FC
    0xB9, 0x40, 0x02, 0x00, 0x00,        // mov ecx, 0x240
    0xF3, 0xA5,                          // rep movsd back, downwards into the page below
    0xBE, 0xFF, 0x05, 0x20, 0x00,        // mov esi, 0x2005FF
    0xBF, 0xF0, 0x05, 0x20, 0x00,        // mov edi, 0x2005F0
    0xB9, 0x80, 0x00, 0x00, 0x00,        // mov ecx, 0x80
    0xF3, 0xA4,                          // rep movsb downwards: replicates
    0xFC,                                // cld
    0x31, 0xC9,                          // xor ecx, ecx
    0xF3, 0xA4,                          // rep movsb: nothing
    0xE6, 0xF4};                         // out kStopPort

// The same under paging, where linear neighbours are not physical ones:
// linear 0x400000 maps 0x201000, 0x401000 maps 0x200000 and 0x402000 is
// absent. A copy upwards across the two pages, one downwards across them,
// and stores that fault at the absent page in the middle of the count.
const std::vector<uint8_t> kRepBlocksPaged = {
    0xBF, 0x00, 0x10, 0x30, 0x00,        // mov edi, 0x301000 (page table 0)
    0xB8, 0x03, 0x00, 0x00, 0x00,        // mov eax, 3
    0xB9, 0x00, 0x04, 0x00, 0x00,        // mov ecx, 0x400
    0xAB,                                // 1: stosd (identity below 4 MiB)
    0x05, 0x00, 0x10, 0x00, 0x00,        // add eax, 0x1000
    0xE2, 0xF8,                          // loop 1b
    0xC7, 0x05, 0x00, 0x00, 0x30, 0x00, 0x03, 0x10, 0x30, 0x00,  // mov dword [0x300000], 0x301003
    0xC7, 0x05, 0x04, 0x00, 0x30, 0x00, 0x03, 0x20, 0x30, 0x00,  // mov dword [0x300004], 0x302003
    0xC7, 0x05, 0x00, 0x20, 0x30, 0x00, 0x03, 0x10, 0x20, 0x00,  // mov dword [0x302000], 0x201003
    0xC7, 0x05, 0x04, 0x20, 0x30, 0x00, 0x03, 0x00, 0x20, 0x00,  // mov dword [0x302004], 0x200003
    0xB8, 0x00, 0x00, 0x30, 0x00,        // mov eax, 0x300000
    0x0F, 0x22, 0xD8,                    // mov cr3, eax
    0x0F, 0x20, 0xC0,                    // mov eax, cr0
    0x0D, 0x00, 0x00, 0x00, 0x80,        // or eax, PG
    0x0F, 0x22, 0xC0,                    // mov cr0, eax
    0xEB, 0x00,                          // jmp 2f
    0xFB,                                // 2: sti
    0xBF, 0x00, 0x00, 0x20, 0x00,        // mov edi, 0x200000
    0xB8, 0x01, 0x02, 0x03, 0x04,        // mov eax, 0x04030201
    0xB9, 0x00, 0x01, 0x00, 0x00,        // mov ecx, 0x100
    0xAB,                                // 3: stosd
    0x05, 0x07, 0x05, 0x03, 0x01,        // add eax, 0x01030507
    0xE2, 0xF8,                          // loop 3b
    0xBE, 0x00, 0x00, 0x20, 0x00,        // mov esi, 0x200000
    0xBF, 0x00, 0x0F, 0x40, 0x00,        // mov edi, 0x400F00
    0xB9, 0x80, 0x00, 0x00, 0x00,        // mov ecx, 0x80
    0xF3, 0xA5,                          // rep movsd: on into linear 0x401000
    0xFD,                                // std
    0xBE, 0xFC, 0x10, 0x40, 0x00,        // mov esi, 0x4010FC
    0xBF, 0xFC, 0x17, 0x20, 0x00,        // mov edi, 0x2017FC
    0xB9, 0x80, 0x00, 0x00, 0x00,        // mov ecx, 0x80
    0xF3, 0xA5,                          // rep movsd, downwards into linear 0x400000
    0xFC,                                // cld
    0xB8, 0x44, 0x33, 0x22, 0x11,        // mov eax, 0x11223344
    0xBF, 0xF0, 0x1F, 0x40, 0x00,        // mov edi, 0x401FF0
    0xB9, 0x10, 0x00, 0x00, 0x00,        // mov ecx, 0x10
    0xF3, 0xAB,                          // rep stosd: #PF at 0x402000, no IDT: shutdown
    0xE6, 0xF4};                         // out kStopPort (not reached)

// The 64-bit forms in long mode (identity-mapped 2 MiB pages over the
// first 32 MiB): qword copies up and down across pages, qword stores at an
// odd address, a byte copy with 32-bit addresses, and stores that fault
// where the mapping ends, in the middle of the count.
const std::vector<uint8_t> kRepBlocksLong = {
    0xC7, 0x05, 0x00, 0x00, 0x30, 0x00, 0x03, 0x10, 0x30, 0x00,  // mov dword [0x300000], 0x301003 (PML4)
    0xC7, 0x05, 0x00, 0x10, 0x30, 0x00, 0x03, 0x20, 0x30, 0x00,  // mov dword [0x301000], 0x302003 (PDPT)
    0xBF, 0x00, 0x20, 0x30, 0x00,             // mov edi, 0x302000 (PD: 16 pages of 2 MiB)
    0xB8, 0x83, 0x00, 0x00, 0x00,             // mov eax, 0x83
    0xB9, 0x10, 0x00, 0x00, 0x00,             // mov ecx, 16
    0x89, 0x07,                               // 1: mov [edi], eax
    0x05, 0x00, 0x00, 0x20, 0x00,             // add eax, 0x200000
    0x83, 0xC7, 0x08,                         // add edi, 8
    0xE2, 0xF4,                               // loop 1b
    0xB8, 0x00, 0x00, 0x30, 0x00,             // mov eax, 0x300000
    0x0F, 0x22, 0xD8,                         // mov cr3, eax
    0x0F, 0x20, 0xE0,                         // mov eax, cr4
    0x83, 0xC8, 0x20,                         // or eax, PAE
    0x0F, 0x22, 0xE0,                         // mov cr4, eax
    0xB9, 0x80, 0x00, 0x00, 0xC0,             // mov ecx, EFER
    0x0F, 0x32,                               // rdmsr
    0x0D, 0x00, 0x01, 0x00, 0x00,             // or eax, LME
    0x0F, 0x30,                               // wrmsr
    0x0F, 0x20, 0xC0,                         // mov eax, cr0
    0x0D, 0x00, 0x00, 0x00, 0x80,             // or eax, PG
    0x0F, 0x22, 0xC0,                         // mov cr0, eax
    0x0F, 0x01, 0x15, 0x00, 0x01, 0x10, 0x00,  // lgdt [gdtr]
    0xEA, 0x67, 0x00, 0x10, 0x00, 0x08, 0x00,  // jmp 0x08:lm64
    0xBF, 0x00, 0x00, 0x20, 0x00,             // lm64: mov edi, 0x200000
    0x48, 0xB8, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // mov rax, 0x0807060504030201
    0x48, 0xBA, 0x15, 0x13, 0x11, 0x09, 0x07, 0x05, 0x03, 0x01,  // mov rdx, 0x0103050709111315
    0xB9, 0x00, 0x01, 0x00, 0x00,             // mov ecx, 0x100
    0x48, 0x89, 0x07,                         // 2: mov [rdi], rax
    0x48, 0x01, 0xD0,                         // add rax, rdx
    0x48, 0x83, 0xC7, 0x08,                   // add rdi, 8
    0xFF, 0xC9,                               // dec ecx
    0x75, 0xF2,                               // jnz 2b
    0xBE, 0x00, 0x00, 0x20, 0x00,             // mov esi, 0x200000
    0xBF, 0x00, 0x0F, 0x20, 0x00,             // mov edi, 0x200F00
    0xB9, 0x40, 0x00, 0x00, 0x00,             // mov ecx, 0x40
    0xF3, 0x48, 0xA5,                         // rep movsq: on into the next page
    0xFD,                                     // std
    0xBE, 0xF8, 0x07, 0x20, 0x00,             // mov esi, 0x2007F8
    0xBF, 0xF8, 0x13, 0x20, 0x00,             // mov edi, 0x2013F8
    0xB9, 0x00, 0x01, 0x00, 0x00,             // mov ecx, 0x100
    0xF3, 0x48, 0xA5,                         // rep movsq, downwards across a page
    0xFC,                                     // cld
    0xBF, 0x01, 0x15, 0x20, 0x00,             // mov edi, 0x201501
    0xB9, 0x30, 0x00, 0x00, 0x00,             // mov ecx, 0x30
    0xF3, 0x48, 0xAB,                         // rep stosq at an odd address
    0xBE, 0x03, 0x00, 0x20, 0x00,             // mov esi, 0x200003
    0xBF, 0x01, 0x18, 0x20, 0x00,             // mov edi, 0x201801
    0xB9, 0x00, 0x03, 0x00, 0x00,             // mov ecx, 0x300
    0x67, 0xF3, 0xA4,                         // rep movsb [esi], [edi] (32-bit addresses)
    0xBF, 0xF0, 0xFF, 0xFF, 0x01,             // mov edi, 0x1FFFFF0
    0xB9, 0x04, 0x00, 0x00, 0x00,             // mov ecx, 4
    0xF3, 0x48, 0xAB,                         // rep stosq: #PF at 32 MiB after two, shutdown
    0xE6, 0xF4,                               // out kStopPort (not reached)
    0x90,                                     // (padding)
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // gdt: null
    0x00, 0x00, 0x00, 0x00, 0x00, 0x9A, 0x20, 0x00,  // 64-bit code
    0x00, 0x00, 0x00, 0x00, 0x00, 0x92, 0x00, 0x00,  // data
    0x17, 0x00,                               // gdtr: limit
    0xE8, 0x00, 0x10, 0x00};                  // base

// String instructions without REP, which take the accessors' fast paths
// and leave the trace running where nothing else would end it: each family
// and size among timer firings and interrupts, compares whose flags are
// kept, page crossings downwards (DF set), 16-bit addresses whose word
// spans the 64 KiB end and whose indexes wrap, a store over the next
// instruction of the same trace (a NOP runs in its place), and a store
// through a null ES (#GP, with no IDT a shutdown, until the watchdog).
// It starts as kRepBlocks does (sti and the data fill, 22 bytes).
std::vector<uint8_t> lone_strings() {
  const size_t filled = 22;
  std::vector<uint8_t> code(kRepBlocks.begin(), kRepBlocks.begin() + filled);
  const std::vector<uint8_t> rest = {
      0xBE, 0x00, 0x00, 0x20, 0x00,        // mov esi, 0x200000
      0xBF, 0x00, 0x04, 0x20, 0x00,        // mov edi, 0x200400
      0xB9, 0x40, 0x00, 0x00, 0x00,        // mov ecx, 0x40
      0xA4,                                // 2: movsb
      0x66, 0xA5,                          // movsw
      0xA5,                                // movsd
      0xAC,                                // lodsb
      0x01, 0xC3,                          // add ebx, eax
      0xAA,                                // stosb
      0xAE,                                // scasb
      0x9C, 0x58, 0x01, 0xC3,              // pushfd; pop eax; add ebx, eax
      0xA6,                                // cmpsb
      0x9C, 0x58, 0x01, 0xC3,              // pushfd; pop eax; add ebx, eax
      0xAD,                                // lodsd
      0xAF,                                // scasd
      0x9C, 0x58, 0x01, 0xC3,              // pushfd; pop eax; add ebx, eax
      0x49,                                // dec ecx
      0x75, 0xE5,                          // jnz 2b
      0xFD,                                // std
      0xBE, 0x01, 0x01, 0x20, 0x00,        // mov esi, 0x200101
      0xBF, 0xFE, 0x0F, 0x20, 0x00,        // mov edi, 0x200FFE
      0xA5,                                // movsd: the store crosses into the next page
      0xBE, 0xFD, 0x0F, 0x20, 0x00,        // mov esi, 0x200FFD
      0xAD,                                // lodsd: the load crosses
      0x01, 0xC3,                          // add ebx, eax
      0x66, 0xB8, 0xA5, 0x5A,              // mov ax, 0x5AA5
      0xBF, 0x01, 0x10, 0x20, 0x00,        // mov edi, 0x201001
      0x66, 0xAB,                          // stosw
      0x66, 0xA7,                          // cmpsw
      0x9C, 0x58, 0x01, 0xC3,              // pushfd; pop eax; add ebx, eax
      0xFC,                                // cld
      0xA1, 0x00, 0x00, 0x00, 0x00,        // mov eax, [0] (the pages the next ones
      0xA1, 0xF0, 0xFF, 0x00, 0x00,        // mov eax, [0xFFF0]   reach, in the TLB)
      0xA3, 0xF0, 0xFF, 0x00, 0x00,        // mov [0xFFF0], eax
      0xA1, 0xF0, 0xFF, 0x20, 0x00,        // mov eax, [0x20FFF0]
      0xA3, 0xF0, 0xFF, 0x30, 0x00,        // mov [0x30FFF0], eax
      0xBE, 0xFE, 0xFF, 0x20, 0x00,        // mov esi, 0x20FFFE
      0xBF, 0xFF, 0xFF, 0x30, 0x00,        // mov edi, 0x30FFFF
      0x67, 0x66, 0xAD,                    // lodsw [si]: SI wraps to 0
      0x01, 0xC3,                          // add ebx, eax
      0x67, 0xA4,                          // movsb [si], [di]: DI wraps to 0
      0x89, 0x35, 0x0C, 0x18, 0x20, 0x00,  // mov [0x20180C], esi
      0x89, 0x3D, 0x10, 0x18, 0x20, 0x00,  // mov [0x201810], edi
      0xBE, 0xFF, 0xFF, 0x20, 0x00,        // mov esi, 0x20FFFF
      0x67, 0x66, 0xAD,                    // lodsw [si]: the word spans 0xFFFF and 0x10000
      0x01, 0xC3,                          // add ebx, eax
      0xBF, 0xAE, 0x00, 0x10, 0x00,        // mov edi, 3f
      0xB0, 0x90,                          // mov al, 0x90 (nop)
      0xAA,                                // stosb over the next instruction
      0x43,                                // 3: inc ebx (not run)
      0x89, 0x1D, 0x00, 0x18, 0x20, 0x00,  // mov [0x201800], ebx
      0x89, 0x35, 0x04, 0x18, 0x20, 0x00,  // mov [0x201804], esi
      0x89, 0x3D, 0x08, 0x18, 0x20, 0x00,  // mov [0x201808], edi
      0x31, 0xC0,                          // xor eax, eax
      0x8E, 0xC0,                          // mov es, ax
      0xAA};                               // stosb: #GP(0)
  code.insert(code.end(), rest.begin(), rest.end());
  return code;
}

// The lone forms in long mode, on the way into it of kRepBlocksLong (the
// code up to its 64-bit part at 0x100067, its GDT at 0x1000E8): qword
// stores, copies, loads and compares, a dword compare, then 32-bit
// addresses in registers whose upper halves are set, which clear them.
std::vector<uint8_t> lone_strings_long() {
  const std::vector<uint8_t> body = {
      0xBF, 0x00, 0x00, 0x20, 0x00,                                // mov edi, 0x200000
      0x48, 0xB8, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // mov rax, 0x0807060504030201
      0x48, 0xBA, 0x15, 0x13, 0x11, 0x09, 0x07, 0x05, 0x03, 0x01,  // mov rdx, 0x0103050709111315
      0xB9, 0x00, 0x02, 0x00, 0x00,                                // mov ecx, 0x200
      0x48, 0xAB,                                                  // 1: stosq
      0x48, 0x01, 0xD0,                                            // add rax, rdx
      0xFF, 0xC9,                                                  // dec ecx
      0x75, 0xF7,                                                  // jnz 1b
      0xBE, 0x00, 0x00, 0x20, 0x00,                                // mov esi, 0x200000
      0xBF, 0x00, 0x08, 0x20, 0x00,                                // mov edi, 0x200800
      0xB9, 0x20, 0x00, 0x00, 0x00,                                // mov ecx, 0x20
      0x48, 0xA5,                                                  // 2: movsq
      0x48, 0xAD,                                                  // lodsq
      0x48, 0x01, 0xC3,                                            // add rbx, rax
      0x48, 0xAF,                                                  // scasq
      0x9C, 0x58, 0x48, 0x01, 0xC3,  // pushfq; pop rax; add rbx, rax
      0xA7,                          // cmpsd
      0x9C, 0x58, 0x48, 0x01, 0xC3,  // pushfq; pop rax; add rbx, rax
      0xAA,                          // stosb
      0xFF, 0xC9,                    // dec ecx
      0x75, 0xE7,                    // jnz 2b
      0x48, 0xBE, 0xFD, 0x0F, 0x20, 0x00, 0x00, 0x00, 0xCD, 0xAB,  // mov rsi, 0xABCD000000200FFD
      0x48, 0xBF, 0x00, 0x10, 0x20, 0x00, 0x00, 0x00, 0x34, 0x12,  // mov rdi, 0x1234000000201000
      0x67, 0xA4,                                        // movsb [esi], [edi]
      0x67, 0xAD,                                        // lodsd [esi]: crosses a page
      0x48, 0x01, 0xC3,                                  // add rbx, rax
      0x48, 0x89, 0x1C, 0x25, 0x00, 0x18, 0x20, 0x00,    // mov [0x201800], rbx
      0x48, 0x89, 0x34, 0x25, 0x08, 0x18, 0x20, 0x00,    // mov [0x201808], rsi
      0xE6, 0xF4};                                       // out kStopPort
  const size_t lm64 = 0x67, gdt = 0xE8;
  std::vector<uint8_t> code(kRepBlocksLong.begin(), kRepBlocksLong.begin() + lm64);
  code.insert(code.end(), body.begin(), body.end());
  EXPECT_LE(code.size(), gdt);
  code.resize(gdt, 0x90);
  code.insert(code.end(), kRepBlocksLong.begin() + gdt, kRepBlocksLong.end());
  return code;
}

// A breakpoint armed on a string form: each iteration meets it.
const std::vector<uint8_t> kRepBreakpointArmer = {
    0xBE, 0x00, 0x00, 0x20, 0x00,  // mov esi, 0x200000
    0xBF, 0x00, 0x10, 0x20, 0x00,  // mov edi, 0x201000
    0xE6, 0xF6,                    // out kArmPort
    0xB1, 0x14,                    // mov cl, 20
    0xF3, 0xA4,                    // rep movsb (kArmedAt)
    0xE6, 0xF4};                   // out kStopPort

// Traces of every length from 1 to 32, each instruction of them at each
// position among the timer firings and interrupts: the loop jumps into a
// slide of 31 NOPs at offset ECX & 31, and the trace from there (ended by
// the jump back) holds 33 - offset instructions, split at 32 (which leaves
// a trace of the jump alone).
std::vector<uint8_t> every_trace_length() {
  std::vector<uint8_t> code = {
      0xFB,                                // sti
      0xB9, 0x00, 0x01, 0x00, 0x00,        // mov ecx, 256
      0x89, 0xC8,                          // 1: mov eax, ecx
      0x83, 0xE0, 0x1F,                    // and eax, 31
      0x8D, 0x80, 0x16, 0x00, 0x10, 0x00,  // lea eax, [eax + 2f]
      0x49,                                // dec ecx
      0x74, 0x25,                          // jz 3f
      0xFF, 0xE0};                         // jmp eax
  EXPECT_EQ(0x16u, code.size());
  code.insert(code.end(), 31, 0x90);  // 2: nop x31
  EXPECT_EQ(0x35u, code.size());
  const std::vector<uint8_t> tail = {
      0x01, 0xCB,                          // add ebx, ecx
      0xEB, 0xCD,                          // jmp 1b
      0x89, 0x1D, 0x00, 0x00, 0x20, 0x00,  // 3: mov [0x200000], ebx
      0xE6, 0xF4};                         // out kStopPort
  code.insert(code.end(), tail.begin(), tail.end());
  return code;
}

INSTANTIATE_TEST_SUITE_P(
    Guests, LoopForms,
    ::testing::Values(guest_case_t{"TimeReader", kTimeReader, 7, 3, 0},
                      guest_case_t{"TimeReaderLongPeriod", kTimeReader, 1000, 1, 0},
                      guest_case_t{"TimerArmer", kTimerArmer, 13, 0, 0},
                      guest_case_t{"Faulter", kFaulter, 3, 0, 0},
                      guest_case_t{"RequestFromHandler", kRequester, 0, 0, 0},
                      guest_case_t{"RequestFromTimer", kRequester, 13, 0, 9},
                      guest_case_t{"SaveFromHandler", kRequester, 0, 0, 0, 'S'},
                      guest_case_t{"RebootFromHandler", kRequester, 0, 0, 0, 'T'},
                      guest_case_t{"BreakpointArmedFromHandler", kRequester, 0, 0, 0, 'K'},
                      guest_case_t{"InjectionFromTimer", kRequester, 13, 0, 9, 'F', 'F'},
                      guest_case_t{"RebootFromTimer", kRequester, 13, 0, 9, 'F', 'T'},
                      guest_case_t{"BreakpointArmedFromTimer", kRequester, 13, 0, 9, 'F', 'K'},
                      guest_case_t{"SuccessorRewritten", kSuccessorRewriter, 7, 0, 0},
                      guest_case_t{"SuccessorInAnotherFetchMode", kSseDropper, 7, 0, 0},
                      guest_case_t{"BreakpointArmedOnTheSuccessor", kBreakpointArmer, 0, 0, 0},
                      guest_case_t{"BreakpointArmedOnARepString", kRepBreakpointArmer, 0, 0, 0},
                      guest_case_t{"RepStrings", kRepStrings, 7, 2, 0},
                      guest_case_t{"RepStringsLongPeriod", kRepStrings, 1000, 1, 0},
                      guest_case_t{"RepBlocks", kRepBlocks, 7, 2, 0},
                      guest_case_t{"RepBlocksLongPeriod", kRepBlocks, 1000, 1, 0},
                      guest_case_t{"RepBlocksPaged", kRepBlocksPaged, 7, 0, 0},
                      guest_case_t{"RepBlocksPagedLongPeriod", kRepBlocksPaged, 1000, 0, 0},
                      guest_case_t{"RepBlocksLongMode", kRepBlocksLong, 7, 0, 0},
                      guest_case_t{"RepBlocksLongModeLongPeriod", kRepBlocksLong, 1000, 0, 0},
                      guest_case_t{"LoneStrings", lone_strings(), 7, 2, 0},
                      guest_case_t{"LoneStringsLongPeriod", lone_strings(), 1000, 1, 0},
                      guest_case_t{"LoneStringsLongMode", lone_strings_long(), 7, 0, 0},
                      guest_case_t{"EveryTraceLength", every_trace_length(), 7, 3, 0},
                      guest_case_t{"EveryTraceLengthOtherPeriod", every_trace_length(), 13, 2, 0},
                      guest_case_t{"EveryTraceLengthRequests", every_trace_length(), 11, 0, 40, 'F',
                                   'K'}),
    [](const ::testing::TestParamInfo<guest_case_t> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace looptest
