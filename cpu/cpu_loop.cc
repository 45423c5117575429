// The processor's main loop, the asynchronous-event handler, the REP drivers,
// the instruction window and the entry points of the interrupt lines.
#include <csetjmp>
#include <cstring>

#include "core/sal/kavro/kavro_hooks.h"
#include "cpu/access.h"
#include "cpu/cpu.h"
#include "cpu/decoder.h"
#include "cpu/icache.h"
#include "cpu/optional_parts.h"
#include "cpu/rep_boundary.h"
#include "cpu/tlb.h"
#include "gdbstub.h"
#include "iodev/iodev.h"
#include "kv_main.h"
#include "memory/memory.h"
#include "pc_system.h"

namespace {

// Answers of the remote debugger at an instruction boundary: true to return.
inline bool debugger_stops() {
  if (KV_LIKELY(!kv_dbg.gdbstub_enabled)) return false;
  return kv_gdbstub_check(kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx) != GDBSTUB_STOP_NO_REASON;
}

// The local APIC's INTR output.
inline bool lapic_intr() { return kv_cpu_c::lapic_INTR(); }

inline bool interrupt_line() { return kv_cpu.INTR || lapic_intr(); }

void raise_HLDA() {
  if (kv_devices.pluginDmaDevice) kv_devices.pluginDmaDevice->raise_HLDA();
}

// Hands an event to interrupt delivery; without it the event is reported
// and dropped, since nothing could run the guest's handler.
void deliver(uint8_t vector, unsigned type) {
  if (kv_part_interrupt) {
    kv_part_interrupt(vector, type, 0, 0);
    return;
  }
  kv_cpu.panic("handleAsyncEvent: no interrupt delivery built; vector 0x%02x (type %u) dropped",
               vector, type);
}

void vmexit_reason(unsigned reason) { kv_cpu_c::VMexit(nullptr, reason, 0); }

// The trace of RIP: one index and one compare while RIP stays in the window.
inline kvICacheEntry_c *trace_of_rip() {
  const uint64_t offset = kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx + kv_cpu.eipPageBias;
  if (KV_LIKELY(offset < kv_cpu.eipPageWindowSize)) {
    const kv_phy_address pAddr = kv_cpu.pAddrPage + offset;
    kvICacheEntry_c *entry = kv_cpu.iCache.get_entry(pAddr, kv_cpu.fetchModeMask);
    if (KV_LIKELY(entry->pAddr == pAddr)) return entry;
  }
  return kv_cpu_c::getICacheEntry();
}

// The hooks before a handler when some request is pending: each in the
// loop's order, each testing its own flag again.
__attribute__((noinline)) void requests_before_instruction(kvInstruction_c *i) {
  tesk::instruction_request_flags.breakpoints_changed = 0;
  tesk::fire_interrupt();
  tesk::trigger_breakpoint(&kv_cpu, i, kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx);
  tesk::save_state();
  tesk::restore_state();
}

// The per-instruction hooks before the handler. The request bytes and the
// breakpoint kind are one test; a waiting breakpoint alone keeps its
// prefilter inline. Whatever may reach the framework takes the whole
// sequence, so that a request a listener raises is served at once.
inline void before_instruction(kvInstruction_c *i) {
  const uint64_t requests = tesk::instruction_requests();
  const uint32_t kinds = tesk::listening_kinds;
  if (KV_LIKELY((requests | (kinds & tesk::LISTENING_BREAKPOINT)) == 0)) return;
  if (requests == 0 && !tesk::breakpointMayMatch(kinds, kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx)) {
    tesk::breakpoint_instruction = i;
    return;
  }
  requests_before_instruction(i);
}

// The prefilter over a whole trace: whether no instruction of it, run from
// ip, falls in a slot that counts a waiting breakpoint. Remembered per cache
// entry until the waiting breakpoints change or the cache is emptied: within
// one emptying a pool place holds the instructions of one built trace only.
// As many marks as entries: a kernel's working set of traces is far larger
// than a small table holds, and each mark lost costs a walk of its trace.
struct breakpoint_mark_t {
  const kvInstruction_c *i;
  uint64_t ip;
  uint64_t stamp;
  bool clear;
};
const unsigned kBreakpointMarks = KvICacheEntries;
breakpoint_mark_t breakpoint_marks[kBreakpointMarks];

inline uint64_t breakpoint_mark_stamp() {
  return (uint64_t)kv_cpu.iCache.generation << 32 | tesk::breakpoint_filter_epoch;
}

__attribute__((noinline)) bool mark_trace(breakpoint_mark_t &m, const kvICacheEntry_c *entry,
                                          uint64_t ip) {
  bool clear = true;
  uint64_t a = ip;
  for (uint32_t n = 0; n < entry->tlen && clear; n++) {
    clear = tesk::breakpoint_filter[tesk::breakpointFilterSlot(a)] == 0;
    a += entry->i[n].ilen();
  }
  m = {entry->i, ip, breakpoint_mark_stamp(), clear};
  return clear;
}

// One mark per entry.
inline bool trace_clear_of_breakpoints(const kvICacheEntry_c *entry, uint64_t ip) {
  breakpoint_mark_t &m = breakpoint_marks[(entry - kv_cpu.iCache.entry) & (kBreakpointMarks - 1)];
  if (KV_LIKELY(m.i == entry->i && m.ip == ip && m.stamp == breakpoint_mark_stamp())) return m.clear;
  return mark_trace(m, entry, ip);
}

// A trace's link to the trace that followed it (the entry's `link`): the
// lookup's answer at RIP `rip`, so that the quiet form reaches the
// successor without the lookup. The answer holds while the instruction
// window and every entry are as they were (the window word: its size and
// the stamp that each new window and each changed entry bump) and the
// fetch mode is the same. A link made with breakpoints waiting also holds
// the waiting breakpoints' epoch under which the successor was found clear
// of them, and kKnownClear in its fetch mode.
const uint32_t kKnownClear = 0x80000000u;
// In a link's fetch mode: the successor is in another page (cross_link_t).
const uint32_t kAcross = 0x40000000u;

// eipPageWindowSize and eipPageWindowStamp as one word; a zero size (the
// window emptied) never matches a link, which is made after a lookup.
inline uint64_t window_word() {
  static_assert(sizeof(kv_cpu.eipPageWindowSize) == 4 && sizeof(kv_cpu.eipPageWindowStamp) == 4,
                "the window word is two 32-bit halves");
  uint64_t word;
  memcpy(&word, reinterpret_cast<const char *>(&kv_cpu.eipPageWindowSize), sizeof(word));
  return word;
}

// How a trace's run ended. TRACE_NEXT_PLAIN: at its end with a request
// pending, which the next trace's plain form serves. TRACE_ON: not ended,
// the quiet form goes on.
enum trace_end_t { TRACE_NEXT, TRACE_LEFT, TRACE_RETURN, TRACE_NEXT_PLAIN, TRACE_ON };

// Step 12 of an instruction that left only KV_ASYNC_EVENT_STOP_TRACE: one
// read-modify-write, so that a bit a signal handler sets stays.
inline void clear_stop_trace() { kv_cpu_c::lower_event_bits<KV_ASYNC_EVENT_STOP_TRACE>(); }

// The event word but for the request bit: what the event handler serves.
inline uint32_t events() { return kv_cpu.async_event & ~KV_ASYNC_EVENT_REQUEST; }

// Step 12 of an instruction that left an event set. The request bit stays
// for the loop to lower.
inline trace_end_t leave_trace() {
  // A bit a signal handler sets after this read is seen at the next test.
  const uint32_t left = kv_cpu.async_event & ~KV_ASYNC_EVENT_STOP_TRACE;
  kv_cpu.async_event = left;
  if ((left & ~KV_ASYNC_EVENT_REQUEST) && kv_cpu_c::handleAsyncEvent()) return TRACE_RETURN;
  return TRACE_LEFT;
}

// The debugger's check once more after an event between instructions moved
// RIP (an interrupt, SMI or INIT delivered), so that a breakpoint on a
// handler's first instruction stops there.
inline bool debugger_stops_after_event(uint64_t rip_before) {
  return kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx != rip_before && debugger_stops();
}

// leave_trace with the debugger attached.
__attribute__((noinline)) trace_end_t leave_trace_to_debugger() {
  const uint64_t rip = kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx;
  const trace_end_t end = leave_trace();
  return end == TRACE_LEFT && debugger_stops_after_event(rip) ? TRACE_RETURN : end;
}

// Runs the trace from i on with every per-instruction step of its own.
__attribute__((noinline)) trace_end_t run_trace_plain(kvInstruction_c *i, kvInstruction_c *last,
                                                      bool debugger) {
  for (;;) {
    if (KV_UNLIKELY(kv_cpu.trace)) kv_cpu_c::debug_disasm_instruction(kv_cpu.prev_rip);
    before_instruction(i);
    kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx += i->ilen();
    i->execute(i);
    kv_cpu.prev_rip = kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx;
    tesk::reboot_trigger();
    kv_pc_system.tick1();
    if (KV_UNLIKELY(debugger) && debugger_stops()) return TRACE_RETURN;
    if (KV_UNLIKELY(events())) return debugger ? leave_trace_to_debugger() : leave_trace();
    if (++i == last) return TRACE_NEXT;
  }
}

// RIP past the instruction, as one add to memory: left to itself the
// compiler keeps RIP in a register between the handlers, which must reload
// it after each call anyway.
inline void advance_rip(const kvInstruction_c *i) {
#if defined(__x86_64__)
  __asm__("addq %1, %0" : "+m"(kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx) : "r"((uint64_t)i->ilen()));
#else
  kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx += i->ilen();
#endif
}

// Whether the event word is other than `value`, by one compare with memory,
// where the volatile word would take a load and a test.
inline bool event_word_is_not(uint32_t value) {
#if defined(__x86_64__) || defined(__i386__)
  bool differs;
  __asm__ volatile("cmpl %2, %1" : "=@ccnz"(differs) : "m"(kv_cpu.async_event), "ir"(value));
  return differs;
#else
  return kv_cpu.async_event != value;
#endif
}

// Past the tick of an instruction boundary in the quiet form at which the
// event word was set or timers ran, and which no trace end alone explains:
// what the form does next.
__attribute__((noinline)) trace_end_t quiet_boundary(kvInstruction_c *i, kvInstruction_c *end,
                                                     bool timers) {
  const uint64_t requests = tesk::instruction_requests();
  // Every request served and lowered: the mark goes.
  if (requests == 0 && (kv_cpu.async_event & KV_ASYNC_EVENT_REQUEST)) kv_cpu_c::unmark_request();
  const uint32_t event = events();
  if (event) {
    // A mark with nothing left behind it, beside a trace end alone.
    if (!timers && event == KV_ASYNC_EVENT_STOP_TRACE && requests == 0 &&
        tesk::restore_kavro_request == 0) {
      clear_stop_trace();
      return TRACE_NEXT;
    }
    return leave_trace();
  }
  if (requests != 0 || (timers && kv_cpu.trace))
    return i == end ? TRACE_NEXT_PLAIN : run_trace_plain(i, end, false);
  return TRACE_ON;
}

// Runs the trace from i on while no debugger is attached, no instruction is
// logged, no request is pending and no breakpoint can match in it
// (kBreakpointsWait: some wait elsewhere). The steps that cannot act then
// cost nothing:
// - requests arise only in a handler (a port handler, a listener's flow) or
//   in the timers, and each raises the event word's request bit, so one test
//   of that word after the handler and another after timers that ran stand
//   for the test before each instruction; a request hands the rest of the
//   trace to the plain form, whose hooks serve it before the next
//   instruction. Of the emulator's own writes of the word, those of a
//   handler or timer only add bits or store 1, which leaves it set; only the
//   loop's own event steps lower it, and the loop tests the request bytes
//   after them;
// - a request raised with async_event set has the reboot hook run before
//   the tick as usual;
// - the timers are the only other code that runs between two instructions:
//   after them async_event is tested, and a switched-on instruction log
//   takes the plain form from the next instruction on.
template <bool kBreakpointsWait>
__attribute__((always_inline)) inline trace_end_t run_trace_quiet(kvInstruction_c *i,
                                                                  kvInstruction_c *const end) {
  for (;;) {
    if (kBreakpointsWait) tesk::breakpoint_instruction = i;
    advance_rip(i);
    i->execute(i);
    kv_cpu.prev_rip = kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx;
    ++i;
    if (KV_UNLIKELY(event_word_is_not(0))) {
      trace_end_t left;
      if (KV_LIKELY(!event_word_is_not(KV_ASYNC_EVENT_STOP_TRACE))) {
        // A trace end alone (a taken branch): no request is pending, which
        // would have left the request bit, so the reboot hook has nothing
        // to do. With no timer run at the tick it changes nothing the pass
        // would look at: step 12 clears the bit and the next trace follows
        // as after a trace's last instruction.
        if (KV_UNLIKELY(kv_pc_system.tick1())) {
          left = quiet_boundary(i, end, true);
        } else if (KV_LIKELY(tesk::restore_kavro_request == 0)) {
          clear_stop_trace();
          return TRACE_NEXT;
        } else {
          left = quiet_boundary(i, end, false);
        }
      } else {
        tesk::reboot_trigger();
        const bool timers = kv_pc_system.tick1();
        left = quiet_boundary(i, end, timers);
      }
      if (left != TRACE_ON) return left;
    } else if (KV_UNLIKELY(kv_pc_system.tick1())) {
      const trace_end_t left = quiet_boundary(i, end, true);
      if (left != TRACE_ON) return left;
    }
    if (i == end) return TRACE_NEXT;
  }
}

// Whether the link answers for RIP now as the lookup would.
template <bool kBreakpointsWait>
inline bool link_holds(const kvICacheEntry_c::link_t &link) {
  if (link.rip != kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx || link.window != window_word()) return false;
  if (!kBreakpointsWait) return link.fetch_mode == kv_cpu.fetchModeMask;
  return link.fetch_mode == (kv_cpu.fetchModeMask | kKnownClear) &&
         link.clear_epoch == tesk::breakpoint_filter_epoch;
}

// A link to a successor in another page: what prefetch built for it, so
// that the quiet form sets the successor's window in place of prefetch.
// prefetch's answer for the same RIP is a function of the CS base and
// limit, the mode and the privilege level, and the TLB entry it read.
// The first three change only with the window emptied, which the link
// sees twice: an emptied window has size 0, which no link's `from` has,
// and prefetch counts the emptied windows it rebuilds. The TLB entry
// (refilled after an eviction, perhaps from page tables written since) is
// compared with what prefetch read from it. One per entry, beside the
// entries, so that a link within one page reads no second line.
struct cross_link_t {
  uint64_t from;  // the window word the predecessor ended in
  uint64_t bias;  // the successor's window: eipPageBias, eipFetchPtr, pAddrPage
  const uint8_t *fetch;
  uint64_t page;
  const kv_TLB_entry *tlb;  // the entry prefetch answered from, and its lpf
  uint64_t lpf;
  uint32_t emptied;
};
cross_link_t cross_links[KvICacheEntries];
// Emptied windows that prefetch has rebuilt.
uint32_t windows_emptied;
// The TLB entry and linear page of prefetch's last answer from the TLB with
// a host pointer; null once the caller has taken it, or when prefetch walked
// the page tables.
const kv_TLB_entry *prefetch_tlb;
uint64_t prefetch_lpf;

inline uint32_t fetch_refusals() {
  return KV_TLB_REFUSE_FETCH | (kv_cpu.user_pl ? KV_TLB_REFUSE_USER : 0);
}

// The link across pages, when prefetch would answer for RIP now as it did
// then: the window is set from it. Only a link marked kAcross in its fetch
// mode (which the link within one page then never matches) reads its
// cross_link_t.
template <bool kBreakpointsWait>
inline bool link_holds_across(const kvICacheEntry_c *entry) {
  const kvICacheEntry_c::link_t &link = entry->link;
  const uint32_t clear = kBreakpointsWait ? kKnownClear : 0;
  if (link.rip != kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx ||
      link.fetch_mode != (kv_cpu.fetchModeMask | kAcross | clear) ||
      (kBreakpointsWait && link.clear_epoch != tesk::breakpoint_filter_epoch))
    return false;
  const cross_link_t &x = cross_links[entry - kv_cpu.iCache.entry];
  if (x.from != window_word() || x.emptied != windows_emptied) return false;
  const kv_TLB_entry *tlb = x.tlb;
  if (tlb->lpf != x.lpf || tlb->ppf != x.page || tlb->hostPageAddr != (uintptr_t)x.fetch ||
      (tlb->accessBits & fetch_refusals()))
    return false;
  kv_cpu.eipPageBias = x.bias;
  memcpy(reinterpret_cast<char *>(&kv_cpu.eipPageWindowSize), &link.window, sizeof(link.window));
  kv_cpu.eipFetchPtr = x.fetch;
  kv_cpu.pAddrPage = x.page;
  return true;
}

// After the lookup made the link: when it took the window to another page
// that prefetch answered from the TLB, what the link needs to set it.
inline void make_cross_link(kvICacheEntry_c *entry, uint64_t from) {
  const kv_TLB_entry *tlb = prefetch_tlb;
  prefetch_tlb = nullptr;
  kvICacheEntry_c::link_t &link = entry->link;
  if (!tlb || link.window == 0 || link.window == from || (uint32_t)from == 0) return;
  cross_links[entry - kv_cpu.iCache.entry] = {from, kv_cpu.eipPageBias, kv_cpu.eipFetchPtr,
                                             kv_cpu.pAddrPage, tlb, prefetch_lpf, windows_emptied};
  link.fetch_mode |= kAcross;
}

// Runs traces one after the other in the quiet form, from entry on. Between
// two traces only a listener, the instruction log or a request can change
// the form the next one takes, so while none does the next trace follows at
// once, as the pass would choose it; a request hands the choice back. The
// next trace is the one the trace's link names while the link holds, else
// the lookup's, which the link then remembers.
template <bool kBreakpointsWait>
__attribute__((always_inline)) inline trace_end_t run_traces_quiet(kvICacheEntry_c *entry) {
  const uint32_t waits = kBreakpointsWait ? (uint32_t)tesk::LISTENING_BREAKPOINT : 0u;
  kvInstruction_c *last = entry->i + entry->tlen;
  for (;;) {
    const trace_end_t end = run_trace_quiet<kBreakpointsWait>(entry->i, last);
    // A trace run to its end met no request after any handler or timer: the
    // listeners change only with a request raised (breakpoints_changed), the
    // instruction log only in a timer, both tested there.
    if (KV_UNLIKELY(end != TRACE_NEXT)) {
      if (end == TRACE_NEXT_PLAIN) return TRACE_NEXT;
      if (end == TRACE_RETURN) return end;
      // The event handler's hooks may have raised a request and cleared the
      // event; the handler may have raised one with a trace end alone.
      if (tesk::restore_kavro_request || tesk::instruction_requests() != 0) return end;
      const uint32_t waiting =
          tesk::listening_kinds & (tesk::LISTENING_BREAKPOINT | tesk::LISTENING_ANY_INSTRUCTION);
      if (KV_UNLIKELY(kv_cpu.trace) || KV_UNLIKELY(waiting != waits)) return end;
    }
    kvICacheEntry_c::link_t &link = entry->link;
    if (KV_LIKELY(link_holds<kBreakpointsWait>(link)) || link_holds_across<kBreakpointsWait>(entry)) {
      entry = link.next;
      last = link.next_end;
      continue;
    }
    kvICacheEntry_c *const from_entry = entry;
    const uint64_t from = window_word();
    prefetch_tlb = nullptr;
    entry = trace_of_rip();
    last = entry->i + entry->tlen;
    const uint64_t ip = kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx;
    const bool clear = kBreakpointsWait && trace_clear_of_breakpoints(entry, ip);
    // Building a page-split entry leaves the window on its second page: a
    // link made then would skip the window's rebuild for RIP; it gets a
    // window word no window has.
    const uint64_t window = ip + kv_cpu.eipPageBias < kv_cpu.eipPageWindowSize ? window_word() : 0;
    link = {ip, window, entry, last, kv_cpu.fetchModeMask | (clear ? kKnownClear : 0),
            tesk::breakpoint_filter_epoch};
    make_cross_link(from_entry, from);
    if (kBreakpointsWait && !clear) return run_trace_plain(entry->i, last, false);
  }
}

// The traces of one pass; kDebugger: every trace in the plain form.
template <bool kDebugger>
unsigned run_traces_as() {
  if (events()) {
    const uint64_t rip = kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx;
    if (kv_cpu_c::handleAsyncEvent() || (kDebugger && debugger_stops_after_event(rip))) return 1;
  }
  for (;;) {
    if (tesk::restore_kavro_request) return 1;
    trace_end_t end;
    do {
      // After a trace's last instruction the next trace follows directly.
      kvICacheEntry_c *entry = trace_of_rip();
      kvInstruction_c *first = entry->i;
      const uint32_t waiting =
          tesk::listening_kinds & (tesk::LISTENING_BREAKPOINT | tesk::LISTENING_ANY_INSTRUCTION);
      if (kDebugger || KV_UNLIKELY(kv_cpu.trace) || tesk::instruction_requests() != 0)
        end = run_trace_plain(first, first + entry->tlen, kDebugger);
      else if (KV_LIKELY(waiting == 0))
        end = run_traces_quiet<false>(entry);
      else if (waiting == tesk::LISTENING_BREAKPOINT &&
               trace_clear_of_breakpoints(entry, kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx))
        end = run_traces_quiet<true>(entry);
      else
        end = run_trace_plain(first, first + entry->tlen, false);
    } while (end == TRACE_NEXT);
    if (end == TRACE_RETURN) return 1;
  }
}

}  // namespace

// ------------------------------------------------------------------ the loop

void kv_cpu_c::cpu_loop(uint32_t) {
  if (setjmp(kv_cpu.jmp_buf_env)) {
    // Back from an exception, a VM exit or shutdown: the faulting
    // instruction still counts as one boundary.
    tesk::reboot_trigger();
    kv_pc_system.tick1();
    // The guest runs on into its handler (or the host after a VM exit)
    // unless the debugger stops there: a breakpoint on the handler's first
    // instruction, a single step, the debugger's byte or a stop request.
    if (debugger_stops()) {
      kv_cpu.jmp_buf_armed = 0;
      return;
    }
  }
  kv_cpu.jmp_buf_armed = 1;
  kv_cpu.speculative_rsp = 0;
  kv_cpu.EXT = 0;
  kv_cpu.prev_rip = kv_cpu.get_rip();
  run_traces();
  kv_cpu.jmp_buf_armed = 0;
}

namespace {

// Window stamps: a window built again over the same page with the same
// answers (physical page, bias, size), while no entry changed, takes the
// stamp it had, so that the links made in it hold again after a visit to
// another page. A stamp is never given to two different windows.
struct window_id_t {
  uint64_t pAddrPage, bias;
  uint32_t size, stamp;
  uint32_t entries_epoch;
};
const unsigned kWindowIds = 256;
window_id_t window_ids[kWindowIds];
uint32_t last_stamp;
uint32_t entries_epoch;

// A stamp no window had: a wrapped count could meet an old link again, so
// those go then, and 0, which the emptied links and ids hold, is skipped.
uint32_t new_window_stamp() {
  if (KV_UNLIKELY(++last_stamp == 0)) {
    for (kvICacheEntry_c &e : kv_cpu.iCache.entry) e.link.window = 0;
    for (cross_link_t &x : cross_links) x.from = 0;
    memset(window_ids, 0, sizeof(window_ids));
    last_stamp = 1;
  }
  return last_stamp;
}

// The window prefetch built: its stamp from before, or a new one.
void stamp_window(uint64_t laddr) {
  window_id_t &w = window_ids[(laddr >> 12) & (kWindowIds - 1)];
  if (w.stamp != 0 && w.pAddrPage == kv_cpu.pAddrPage && w.bias == kv_cpu.eipPageBias &&
      w.size == kv_cpu.eipPageWindowSize && w.entries_epoch == entries_epoch) {
    kv_cpu.eipPageWindowStamp = w.stamp;
    return;
  }
  w = {kv_cpu.pAddrPage, kv_cpu.eipPageBias, kv_cpu.eipPageWindowSize, kv_cpu.eipPageWindowStamp,
       entries_epoch};
}

}  // namespace

void kv_trace_links_stale() {
  ++entries_epoch;
  kv_cpu.eipPageWindowStamp = new_window_stamp();
}

// Kept apart from cpu_loop so that no variable of the hot loop lives in the
// frame that setjmp saved. The debugger attaches before the loop starts,
// never inside it.
unsigned kv_cpu_c::run_traces() {
  return kv_dbg.gdbstub_enabled ? run_traces_as<true>() : run_traces_as<false>();
}

// ------------------------------------------------------- asynchronous events

namespace {

// Halted passes in which no timer fires change nothing that the wake-up
// test reads, so those before the next firing are taken at once: a pass
// fires the timers when 10 ticks reach the countdown. Not while the DMA
// hold line, a request, the stop flag or the debugger's check acts at every
// pass.
inline void skip_quiet_halted_passes() {
  if (kv_pc_system.get_HRQ() || tesk::instruction_requests() != 0 || tesk::restore_kavro_request ||
      kv_pc_system.kill_kavro_request || kv_dbg.gdbstub_enabled)
    return;
  const uint32_t countdown = kv_pc_system.currCountdown;
  if (countdown > 10) kv_pc_system.tick_idle((countdown - 1) / 10 * 10);
}

}  // namespace

unsigned kv_cpu_c::handleAsyncEvent() {
  if (tesk::restore_kavro_request) return 1;
  if (KV_LIKELY(kv_nothing_pending())) {
    kv_cpu.async_event = 0;
    return 0;
  }

  if (kv_cpu.activity_state != KV_ACTIVITY_STATE_ACTIVE) {
    bool reported = false;
    for (;;) {
      const unsigned state = kv_cpu.activity_state;
      if ((interrupt_line() && (kv_cpu.get_IF() || state == KV_ACTIVITY_STATE_MWAIT_IF)) ||
          kv_cpu.pending_NMI || kv_cpu.pending_SMI || kv_cpu.pending_INIT) {
        if (state == KV_ACTIVITY_STATE_MWAIT || state == KV_ACTIVITY_STATE_MWAIT_IF)
          kv_cpu.monitor.armed = 0;
        kv_cpu.activity_state = KV_ACTIVITY_STATE_ACTIVE;
        kv_cpu.inhibit_mask = 0;
        break;
      }
      if (state == KV_ACTIVITY_STATE_ACTIVE) {
        kv_cpu.info("handleAsyncEvent: reset detected in HLT state");
        break;
      }
      // Nothing but an NMI, SMI or INIT can wake a processor that masks
      // interrupts: say so once, and let the stop flag end the run.
      if (!reported && !kv_cpu.get_IF() && state != KV_ACTIVITY_STATE_MWAIT_IF) {
        kv_cpu.info("handleAsyncEvent: halted (%s) with interrupts disabled; only NMI, SMI, "
                    "INIT or the stop flag ends the wait",
                    cpu_state_string(state));
        reported = true;
      }
      if (kv_pc_system.get_HRQ()) raise_HLDA();
      tesk::reboot_trigger();
      skip_quiet_halted_passes();
      kv_pc_system.tick_idle(10);
      if (tesk::restore_kavro_request) return 1;
      if (kv_pc_system.kill_kavro_request) return 1;
      // No instruction boundary comes while halted: the debugger's
      // interrupt still stops the wait, which goes on at the next run.
      if (KV_UNLIKELY(kv_dbg.gdbstub_enabled) && kv_gdbstub_interrupted()) return 1;
    }
  } else if (kv_pc_system.kill_kavro_request) {
    return 1;
  }
  // Shadows of MOV SS and STI last one boundary.
  kv_cpu.inhibit_mask = (kv_cpu.inhibit_mask << 2) & 0xF;

  if (kv_cpu.debug_trap & KV_DEBUG_TRAP_TASK_SWITCH_BIT) exception(KV_DB_EXCEPTION, 0);

  if (kv_cpu.pending_SMI && !kv_cpu.in_smm) {
    kv_cpu.pending_SMI = 0;
    enter_system_management_mode();
  }

  if (kv_cpu.pending_INIT && !kv_cpu.disable_INIT) {
    if (kv_cpu.in_vmx_guest) {
      kv_cpu.error("VMEXIT: INIT pin asserted");
      vmexit_reason(3);
    }
    reset(KV_RESET_SOFTWARE);
  }

  if (kv_cpu.debug_trap && !(kv_cpu.inhibit_mask & KV_INHIBIT_DEBUG_SHADOW))
    exception(KV_DB_EXCEPTION, 0);

  if (!(kv_cpu.inhibit_mask & KV_INHIBIT_INTERRUPTS_SHADOW)) {
    if (!kv_cpu.disable_NMI &&
        (kv_cpu.pending_NMI || (kv_cpu.in_vmx_guest && (kv_cpu.vmcs.vmexec_ctrls2 & (1u << 22))))) {
      if (kv_cpu.in_vmx_guest && (kv_cpu.vmcs.vmexec_ctrls2 & (1u << 22))) {
        kv_cpu.error("VMEXIT: NMI window exiting");
        vmexit_reason(8);
      }
      kv_cpu.pending_NMI = 0;
      kv_cpu.disable_NMI = 1;
      kv_cpu.EXT = 1;
      VMexit_Event(nullptr, KV_NMI, 2, 0, false, 0);
      deliver(2, KV_NMI);
      kv_cpu.EXT = 0;
      kv_cpu.prev_rip = kv_cpu.get_rip();
    } else if (kv_cpu.vmx_interrupt_window && kv_cpu.get_IF()) {
      kv_cpu.error("VMEXIT: interrupt window exiting");
      vmexit_reason(7);
    } else if (interrupt_line() &&
               (kv_cpu.get_IF() || (kv_cpu.in_vmx_guest && (kv_cpu.vmcs.vmexec_ctrls1 & 1)))) {
      VMexit_ExtInterrupt();
      uint8_t vector;
      const bool from_lapic = lapic_intr();
      if (from_lapic)
        vector = lapic_acknowledge_int();
      else
        vector = kv_pc_system.IAC();
      // A vector the framework suppresses is dropped: it is ended at its
      // controller, so that neither its line nor any lower one stays blocked.
      if (tesk::is_suppressed_interrupts(vector, &kv_cpu)) {
        if (from_lapic)
          lapic_end_int(vector);
        else
          kv_pc_system.end_IAC();
      }
      kv_cpu.EXT = 1;
      VMexit_Event(nullptr, KV_EXTERNAL_INTERRUPT, vector, 0, false, 0);
      deliver(vector, KV_EXTERNAL_INTERRUPT);
      kv_cpu.EXT = 0;
      kv_cpu.prev_rip = kv_cpu.get_rip();
    } else if (kv_pc_system.get_HRQ()) {
      raise_HLDA();
    }
  }

  if (kv_cpu.get_RF()) kv_cpu.clear_RF();
  if (kv_cpu.get_TF()) kv_cpu.debug_trap |= KV_DEBUG_SINGLE_STEP_BIT;

  // A pending NMI that is blocked keeps the word set, so that it is served
  // once IRET has unblocked NMIs.
  if (!((interrupt_line() && kv_cpu.get_IF()) || kv_cpu.debug_trap || kv_pc_system.get_HRQ() ||
        kv_cpu.vmx_interrupt_window || kv_cpu.inhibit_mask || kv_cpu.pending_NMI))
    kv_cpu.async_event = 0;
  return 0;
}

// --------------------------------------------------------------- REP drivers

namespace {

// The count register by address size; a 32-bit count is written zero-extended.
inline uint64_t rep_count(kvInstruction_c *i) {
  if (i->as64L()) return kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx;
  if (i->as32L()) return kv_cpu.gen_reg[KV_64BIT_REG_RCX].dword.erx;
  return kv_cpu.gen_reg[KV_64BIT_REG_RCX].word.rx;
}

inline uint64_t rep_decrement(kvInstruction_c *i) {
  kv_gen_reg_t &rcx = kv_cpu.gen_reg[KV_64BIT_REG_RCX];
  if (i->as64L()) return --rcx.rrx;
  if (i->as32L()) {
    rcx.rrx = (uint32_t)(rcx.dword.erx - 1);
    return rcx.rrx;
  }
  return --rcx.word.rx;
}

// Another pass of the loop runs the rest: the instruction starts again.
inline void rep_interrupted() {
  kv_cpu.set_rip(kv_cpu.prev_rip);
  kv_cpu.async_event |= KV_ASYNC_EVENT_STOP_TRACE;
}

// Between two iterations the main loop passes one instruction boundary: its
// tick, the asynchronous-event handler, the next trace's lookup and the
// per-instruction hooks. When none of them can act (no request, listener,
// debugger or instruction log; nothing the handler serves, which then only
// clears the event word that the REP driver set itself; no timer due at the
// tick; the same trace next) the next iteration follows at once, after the
// tick. Anything else takes the boundary the long way.
inline bool rep_boundary_is_quiet(kvInstruction_c *i) {
  if (kv_cpu.async_event != 1 || !kv_rep_boundary_unwatched()) return false;
  if (!kv_rep_trace_unchanged(i)) return false;
  if (!kv_pc_system.tick1_without_timers()) return false;
  // The next pass's instruction, and its entry into the driver again.
  if (tesk::listening_kinds & (tesk::LISTENING_BREAKPOINT | tesk::LISTENING_ANY_INSTRUCTION))
    tesk::breakpoint_instruction = i;
  tesk::reset_async_event(&kv_cpu);
  return true;
}

inline unsigned current_ZF() {
  if (kv_cpu.lf_flags_status & EFlagsZFMask) return kv_cpu.oszapc.result == 0;
  return (kv_cpu.eflags & EFlagsZFMask) ? 1 : 0;
}

}  // namespace

void kv_cpu_c::repeat(kvInstruction_c *i, void (*handler)(kvInstruction_c *)) {
  tesk::reset_async_event(&kv_cpu);
  if (!i->repUsedL()) {
    handler(i);
    return;
  }
  for (;;) {
    if (rep_count(i) == 0) return;
    handler(i);
    if (rep_decrement(i) == 0) return;
    if (kv_cpu.async_event) {
      if (rep_boundary_is_quiet(i)) continue;
      break;
    }
    tesk::reboot_trigger();
    kv_pc_system.tick1();
  }
  rep_interrupted();
}

void kv_cpu_c::repeat_ZF(kvInstruction_c *i, void (*handler)(kvInstruction_c *)) {
  tesk::reset_async_event(&kv_cpu);
  const unsigned rep = i->repUsedL();
  if (!rep) {
    handler(i);
    return;
  }
  // F3 (REPE) stops on ZF clear, F2 (REPNE) on ZF set.
  const unsigned stop_zf = rep == 3 ? 0 : 1;
  for (;;) {
    if (rep_count(i) == 0) return;
    handler(i);
    if (rep_decrement(i) == 0 || current_ZF() == stop_zf) return;
    if (kv_cpu.async_event) {
      if (rep_boundary_is_quiet(i)) continue;
      break;
    }
    tesk::reboot_trigger();
    kv_pc_system.tick1();
  }
  rep_interrupted();
}

// ------------------------------------------------------------ interrupt lines

void kv_cpu_c::set_INTR(unsigned value) {
  kv_cpu.INTR = value;
  kv_cpu.async_event = 1;
}

void kv_cpu_c::deliver_NMI() {
  kv_cpu.pending_NMI = 1;
  kv_cpu.async_event = 1;
}

void kv_cpu_c::deliver_SMI() {
  kv_cpu.pending_SMI = 1;
  kv_cpu.async_event = 1;
}

void kv_cpu_c::deliver_INIT() {
  if (kv_cpu.disable_INIT) return;
  kv_cpu.pending_INIT = 1;
  kv_cpu.async_event = 1;
}

void kv_cpu_c::deliver_SIPI(unsigned vector) {
  if (kv_cpu.activity_state != KV_ACTIVITY_STATE_WAIT_FOR_SIPI) {
    kv_cpu.info("CPU %d started up by APIC, but was not halted at the time", (int)kv_cpu.kv_cpuid);
    return;
  }
  kv_cpu.activity_state = KV_ACTIVITY_STATE_ACTIVE;
  kv_cpu.set_rip(0);
  const uint16_t selector = (uint16_t)(vector << 8);
  if (kv_part_load_seg_reg)
    kv_part_load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_CS], selector);
  else
    kv_cpu.panic("deliver_SIPI: no segment loading built; CS left unchanged");
  kv_cpu.disable_INIT = 0;
  kv_cpu.info("CPU %d started up at %04X:%08X by APIC", (int)kv_cpu.kv_cpuid, selector,
              kv_cpu.get_eip());
}

bool kv_cpu_c::dbg_instruction_epilog() { return debugger_stops(); }

// ---------------------------------------------------------- instruction window

void kv_cpu_c::prefetch() {
  // Until the window is built, no link made before holds; after a window
  // was emptied, no link across pages made before holds either.
  if (kv_cpu.eipPageWindowSize == 0) ++windows_emptied;
  prefetch_tlb = nullptr;
  kv_cpu.eipPageWindowStamp = new_window_stamp();
  uint64_t laddr;
  const uint64_t rip = kv_cpu.get_rip();
  if (kv_cpu.cpu_mode == KV_MODE_LONG_64) {
    if (!kv_access::is_canonical(rip)) {
      kv_cpu.error("prefetch: #GP(0): RIP crossed canonical boundary");
      exception(KV_GP_EXCEPTION, 0);
    }
    laddr = rip;
    kv_cpu.eipPageBias = (rip & 0xFFF) - rip;
    kv_cpu.eipPageWindowSize = 4096;
  } else {
    const uint32_t eip = (uint32_t)rip;
    kv_cpu.set_rip(eip);
    kv_descriptor_t &cs = kv_cpu.sregs[KV_SEG_REG_CS].cache;
    laddr = (uint32_t)(cs.u.segment.base + eip);
    kv_cpu.eipPageBias = (laddr & 0xFFF) - (uint64_t)eip;
    const uint32_t limit = cs.u.segment.limit_scaled;
    if (eip > limit) {
      kv_cpu.error("prefetch: EIP [%08x] > CS.limit [%08x]", eip, limit);
      exception(KV_GP_EXCEPTION, 0);
    }
    const uint64_t end = (uint64_t)limit + kv_cpu.eipPageBias;  // last offset in this page
    kv_cpu.eipPageWindowSize = ((end & 0xFFFFFFFF) <= 0xFFF) ? (uint32_t)(end & 0xFFF) + 1 : 4096;
  }

  const uint64_t lpf = laddr & ~(uint64_t)0xFFF;
  kv_TLB_entry *tlbEntry = &kv_cpu.TLB.entry[(laddr >> 12) & (KV_TLB_SIZE - 1)];
  const uint32_t refuse = KV_TLB_REFUSE_FETCH | (kv_cpu.user_pl ? KV_TLB_REFUSE_USER : 0);
  if (tlbEntry->lpf == lpf && !(tlbEntry->accessBits & refuse)) {
    kv_cpu.pAddrPage = tlbEntry->ppf;
    if (tlbEntry->hostPageAddr) {
      kv_cpu.eipFetchPtr = (const uint8_t *)tlbEntry->hostPageAddr;
      stamp_window(laddr);
      prefetch_tlb = tlbEntry;
      prefetch_lpf = lpf;
      return;
    }
  } else {
    kv_cpu.pAddrPage = translate_linear(laddr, get_cpl(), KV_EXECUTE) & ~(kv_phy_address)0xFFF;
  }
  kv_cpu.eipFetchPtr = getHostMemAddr(kv_cpu.pAddrPage, KV_EXECUTE);
  if (!kv_cpu.eipFetchPtr) {
    const kv_phy_address pAddr = kv_cpu.pAddrPage + (laddr & 0xFFF);
    if (pAddr < kv_mem.get_memory_len())
      kv_cpu.panic("prefetch: getHostMemAddr vetoed direct read, pAddr=0x%016lx",
                   (unsigned long)pAddr);
    else
      kv_cpu.panic("prefetch: running in bogus memory, pAddr=0x%016lx", (unsigned long)pAddr);
    kv_cpu.eipPageWindowSize = 0;
    exception(KV_GP_EXCEPTION, 0);
  }
  stamp_window(laddr);
}

kvICacheEntry_c *kv_cpu_c::getICacheEntry() {
  uint64_t offset = kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx + kv_cpu.eipPageBias;
  if (KV_UNLIKELY(offset >= kv_cpu.eipPageWindowSize)) {
    prefetch();
    offset = kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx + kv_cpu.eipPageBias;
  }
  const kv_phy_address pAddr = kv_cpu.pAddrPage + offset;
  kvICacheEntry_c *entry = kv_cpu.iCache.get_entry(pAddr, kv_cpu.fetchModeMask);
  if (KV_UNLIKELY(entry->pAddr != pAddr)) serveICacheMiss(entry, (uint32_t)offset, pAddr);
  return entry;
}
