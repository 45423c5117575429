// The timer table, emulated time, A20, the system lines and reset.
#include "pc_system.h"

#include <cstdio>
#include <cstring>

#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "kv_main.h"
#include "plugin.h"

// Built before every object of default priority (thePluginLog 1000, then
// kv_pc_system 1001, kv_mem 1003): the processor, built later, registers its
// local APIC timer in slot 1 while it is constructed.
kv_pc_system_c kv_pc_system __attribute__((init_priority(1001)));

// All links start out null, so the functions here test each one before calling it.
kv_cpu_links_t kv_cpu_links = {};

// Copies the table, so the caller's may go away afterwards; null clears all links.
void kv_set_cpu_links(const kv_cpu_links_t *links) {
  if (links)
    kv_cpu_links = *links;
  else
    kv_cpu_links = kv_cpu_links_t{};
}

namespace {

// Marks the period and firing time of a free slot as far in the future.
const uint64_t kFreeTimeToFire = KV_CONST64(0x7FFFFFFFFFFFFFFF);
// The countdown is kept in 32 bits, so this is the longest wait between two events.
const uint32_t kMaxCountdown = 0xFFFFFFFFu;

uint64_t log_tick_source() { return kv_pc_system.time_ticks(); }

void set_timer_id(kv_timer_t *t, const char *id) {
  if (!id) id = "";
  strncpy(t->id, id, KV_TIMER_ID_LEN - 1);
  // strncpy leaves no terminator when the name fills the field.
  t->id[KV_TIMER_ID_LEN - 1] = 0;
}

}  // namespace

// Slot 0 gets a timer that is always running and does nothing, so countdownEvent normally has a
// next firing time even with no other timer active.
kv_pc_system_c::kv_pc_system_c() {
  put("SYS");
  memset(timer, 0, sizeof(timer));
  for (unsigned i = 1; i < KV_MAX_TIMERS; i++) {
    timer[i].period = kFreeTimeToFire;
    timer[i].timeToFire = kFreeTimeToFire;
  }
  kv_timer_t *t = &timer[0];
  t->inUse = 1;
  t->period = kMaxCountdown;
  t->timeToFire = kMaxCountdown;
  t->active = 1;
  t->continuous = 1;
  t->funct = nullTimer;
  t->this_ptr = this;
  set_timer_id(t, "null timer");
  numTimers = 1;
  triggeredTimer = 0;
  currCountdown = currCountdownPeriod = kMaxCountdown;
  ticksTotal = 0;
  lastTimeUsec = usecSinceLast = 0;
  // One tick per microsecond until initialize sets the real rate; timers registered earlier in
  // microseconds are converted with this one.
  m_ips = 1.0;
  HRQ = 0;
  // The hardware reset sets A20; until then the whole address space is seen.
  enable_a20 = 1;
  a20_mask = ~KV_CONST64(0);
  kill_kavro_request = 0;
  kv_log_set_tick_source(log_tick_source);
}

// The tick source reads this object, so the log must let go of it first.
kv_pc_system_c::~kv_pc_system_c() { kv_log_set_tick_source(nullptr); }

void kv_pc_system_c::initialize(uint64_t ips) {
  currCountdown = currCountdownPeriod = kMaxCountdown;
  timer[0].timeToFire = kMaxCountdown;
  ticksTotal = 0;
  lastTimeUsec = 0;
  usecSinceLast = 0;
  triggeredTimer = 0;
  HRQ = 0;
  kill_kavro_request = 0;
  // Ticks per microsecond: 4000000 instructions per second give 4.0.
  m_ips = (double)ips / 1000000.0;
  ldebug("ips = %llu", (unsigned long long)ips);
}

// ------------------------------------------------------------------ timers

void kv_pc_system_c::shorten_countdown(uint64_t ticks) {
  // Now stays the same; the countdown ends at the new timer's tick.
  if (ticks < currCountdown) {
    // Period and countdown shrink by the same amount, so the ticks already elapsed are kept. With
    // period 1000 and 600 left, a timer in 100 ticks gives 500 and 100: still 400 elapsed.
    currCountdownPeriod -= (currCountdown - (uint32_t)ticks);
    currCountdown = (uint32_t)ticks;
  }
}

int kv_pc_system_c::register_timer(void *this_ptr, kv_timer_handler_t funct, uint32_t useconds,
                                   bool continuous, bool active, const char *id) {
  uint64_t ticks = (uint64_t)((double)useconds * m_ips);
  return register_timer_ticks(this_ptr, funct, ticks, continuous, active, id);
}

int kv_pc_system_c::register_timer_ticks(void *this_ptr, kv_timer_handler_t funct,
                                         uint64_t ticks, bool continuous, bool active,
                                         const char *id) {
  // The conversion from microseconds can round down to 0; a timer must lie at least one tick
  // ahead.
  if (ticks == 0) ticks = 1;
  // The search skips the null timer in slot 0 and takes the first free slot, or the one just past
  // the end, which then raises numTimers.
  unsigned i = 1;
  while (i < numTimers && timer[i].inUse) i++;
  if (i >= KV_MAX_TIMERS) {
    panic("register_timer: timer table full, timer '%s' not registered", id ? id : "");
    return KV_NULL_TIMER_HANDLE;
  }
  kv_timer_t *t = &timer[i];
  t->inUse = 1;
  t->period = ticks;
  t->timeToFire = time_ticks() + ticks;
  t->active = active;
  t->continuous = continuous;
  t->funct = funct;
  t->this_ptr = this_ptr;
  set_timer_id(t, id);
  if (active) shorten_countdown(ticks);
  ldebug("timer id %d registered for '%s'", (int)i, t->id);
  if (i == numTimers) numTimers++;
  return (int)i;
}

void kv_pc_system_c::activate_timer(unsigned index, uint32_t useconds, bool continuous) {
  if (index >= KV_MAX_TIMERS) return;
  uint64_t ticks =
      useconds == 0 ? timer[index].period : (uint64_t)((double)useconds * m_ips);
  activate_timer_ticks(index, ticks, continuous);
}

void kv_pc_system_c::activate_timer_ticks(unsigned index, uint64_t ticks, bool continuous) {
  if (index >= KV_MAX_TIMERS) return;
  if (ticks == 0) ticks = 1;
  kv_timer_t *t = &timer[index];
  t->period = ticks;
  t->continuous = continuous;
  // The wait starts afresh from now, even if the timer was already running.
  t->timeToFire = time_ticks() + ticks;
  t->active = 1;
  shorten_countdown(ticks);
}

void kv_pc_system_c::deactivate_timer(unsigned index) {
  if (index >= KV_MAX_TIMERS) return;
  // The countdown is left alone; if it was set for this timer, countdownEvent just finds nothing
  // due and sets the next one.
  timer[index].active = 0;
}

bool kv_pc_system_c::unregisterTimer(unsigned index) {
  if (index >= KV_MAX_TIMERS) return false;
  kv_timer_t *t = &timer[index];
  // Deactivate a running timer first. A one-shot timer is already inactive once it has fired.
  if (t->active) {
    panic("unregisterTimer: timer '%s' is still active!", t->id);
    return false;
  }
  t->inUse = 0;
  t->period = kFreeTimeToFire;
  t->timeToFire = kFreeTimeToFire;
  t->continuous = 0;
  t->funct = nullptr;
  t->this_ptr = nullptr;
  t->id[0] = 0;
  // Only the last slot shortens the table; a gap further down is reused by register_timer_ticks.
  if (index + 1 == numTimers) numTimers--;
  return true;
}

// Runs when the countdown has ended: moves time on by the full period, collects the timers due,
// starts the next countdown and only then calls the handlers.
void kv_pc_system_c::countdownEvent() {
  ticksTotal += currCountdownPeriod;
  // A stop asked for from signal context may have lost its event bit to the
  // processor's own update of the word: ask again.
  if (kill_kavro_request && kv_cpu_links.signal_async_event) kv_cpu_links.signal_async_event();
  unsigned due[KV_MAX_TIMERS];
  unsigned ndue = 0;
  uint64_t next = ~KV_CONST64(0);
  unsigned n = numTimers < KV_MAX_TIMERS ? numTimers : KV_MAX_TIMERS;
  for (unsigned i = 0; i < n; i++) {
    kv_timer_t *t = &timer[i];
    if (!t->active) continue;
    // A firing time already passed (a table restored from elsewhere) counts
    // as due now rather than never.
    if (t->timeToFire <= ticksTotal) {
      // A late timer restarts from now and does not catch up: due at 100 with period 10 and seen
      // at 135, it fires next at 145.
      if (t->continuous)
        t->timeToFire = ticksTotal + t->period;
      else
        t->active = 0;
      due[ndue++] = i;
    }
    if (t->active && t->timeToFire < next) next = t->timeToFire;
  }
  uint64_t left = next == ~KV_CONST64(0) ? kMaxCountdown : next - ticksTotal;
  // A timer further away than 32 bits is reached through several events, the earlier ones finding
  // it not yet due.
  if (left > kMaxCountdown) left = kMaxCountdown;
  // A continuous timer with period 0, as a restored table might hold, would otherwise give an
  // empty countdown.
  if (left == 0) left = 1;
  currCountdown = currCountdownPeriod = (uint32_t)left;
  // Handlers may register or activate timers; time and countdown are already up to date, so
  // shorten_countdown works on the new period.
  for (unsigned k = 0; k < ndue; k++) {
    kv_timer_t *t = &timer[due[k]];
    if (!t->funct) continue;
    // The handler gets only its object, so this tells it which timer fired.
    triggeredTimer = due[k];
    t->funct(t->this_ptr);
    triggeredTimer = 0;
  }
}

// Returns a later time on each call even while emulated time stands still. At time 100 two calls
// may give 101 and 102; when time moves to 101 the lead of 2 drops to 1, is raised again to 2, and
// the result is 103.
uint64_t kv_pc_system_c::time_usec_sequential() {
  uint64_t t = time_usec();
  if (t != lastTimeUsec) {
    uint64_t d = t - lastTimeUsec;
    lastTimeUsec = t;
    usecSinceLast = d >= usecSinceLast ? 0 : usecSinceLast - d;
  }
  usecSinceLast++;
  return t + usecSinceLast;
}

void kv_pc_system_c::benchmarkTimer(void *this_ptr) {
  kv_pc_system_c *sys = (kv_pc_system_c *)this_ptr;
  if (!sys) sys = &kv_pc_system;
  sys->kill_kavro_request = 1;
  kv_user_quit = 1;
}

void kv_pc_system_c::nullTimer(void *this_ptr) { (void)this_ptr; }

// ---------------------------------------------------------- A20 and lines

void kv_pc_system_c::set_enable_a20(uint8_t value) {
  uint32_t old = enable_a20;
  enable_a20 = value != 0;
  // With A20 off, bit 20 is cleared, so 0x100000 wraps to 0 and 0x10FFEF to 0xFFEF.
  a20_mask = enable_a20 ? ~KV_CONST64(0) : KV_CONST64(0xFFFFFFFFFFEFFFFF);
  ldebug("A20: set() = %u", (unsigned)enable_a20);
  // Cached translations were made under the old mask; an unchanged line needs no flush.
  if (old != enable_a20) MemoryMappingChanged();
}

bool kv_pc_system_c::get_enable_a20() {
  ldebug("A20: get() = %u", (unsigned)enable_a20);
  return enable_a20 != 0;
}

void kv_pc_system_c::MemoryMappingChanged() {
  if (kv_cpu_links.tlb_flush) kv_cpu_links.tlb_flush();
}

void kv_pc_system_c::invlpg(kv_address laddr) {
  if (kv_cpu_links.tlb_invlpg) kv_cpu_links.tlb_invlpg(laddr);
}

void kv_pc_system_c::set_HRQ(bool value) {
  HRQ = value;
  // Only a raised request has to be brought to the processor's attention.
  if (value && kv_cpu_links.signal_async_event) kv_cpu_links.signal_async_event();
}

void kv_pc_system_c::set_INTR(bool value) {
  if (kv_dbg.interrupts) info("pc_system: Setting INTR=%d on bootstrap processor %d", (int)value, 0);
  if (kv_cpu_links.set_INTR) kv_cpu_links.set_INTR(value);
}

uint8_t kv_pc_system_c::IAC() { return kv_registry_links.IAC ? kv_registry_links.IAC() : 0; }
void kv_pc_system_c::end_IAC() {
  if (kv_registry_links.end_IAC) kv_registry_links.end_IAC();
}

uint32_t kv_pc_system_c::inp(uint16_t port, unsigned len) {
  if (kv_registry_links.inp) return kv_registry_links.inp(port, len);
  // Without a port handler all bits read as ones, at the width asked for.
  return len >= 4 ? 0xFFFFFFFFu : len == 2 ? 0xFFFFu : 0xFFu;
}

void kv_pc_system_c::outp(uint16_t port, uint32_t value, unsigned len) {
  if (kv_registry_links.outp) kv_registry_links.outp(port, value, len);
}

// ------------------------------------------------------------ reset, state

void kv_pc_system_c::Reset(unsigned type) {
  info("kv_pc_system_c::Reset(%s) called", type == KV_RESET_HARDWARE ? "HARDWARE" : "SOFTWARE");
  set_enable_a20(1);
  if (kv_cpu_links.reset) kv_cpu_links.reset(type);
  if (type == KV_RESET_HARDWARE && kv_registry_links.reset) kv_registry_links.reset(type);
}

void kv_pc_system_c::register_state() {
  if (!SIM) return;
  kv_list_c *root = SIM->get_kavro_root();
  if (!root) return;
  kv_list_c *list = new kv_list_c(root, "pc_system", "PC System State", 9);
  new kv_shadow_bool_c(list, "enable_a20", &enable_a20);
  new kv_shadow_num_c(list, "a20_mask", &a20_mask, 16);
  new kv_shadow_num_c(list, "currCountdown", &currCountdown);
  new kv_shadow_num_c(list, "currCountdownPeriod", &currCountdownPeriod);
  new kv_shadow_num_c(list, "ticksTotal", &ticksTotal);
  new kv_shadow_num_c(list, "lastTimeUsec", &lastTimeUsec);
  new kv_shadow_num_c(list, "usecSinceLast", &usecSinceLast);
  new kv_shadow_bool_c(list, "HRQ", &HRQ);
  // Only slots present now are registered, so timers must be set up before this call. Handler and
  // object pointers are not saved; the new run's own registrations supply them.
  unsigned n = numTimers < KV_MAX_TIMERS ? numTimers : KV_MAX_TIMERS;
  kv_list_c *tlist = new kv_list_c(list, "timer", (int)(n ? n : 1));
  for (unsigned i = 0; i < n; i++) {
    char name[16];
    snprintf(name, sizeof(name), "%u", i);
    kv_list_c *slot = new kv_list_c(tlist, name, 5);
    new kv_shadow_bool_c(slot, "inUse", &timer[i].inUse);
    new kv_shadow_num_c(slot, "period", &timer[i].period);
    new kv_shadow_num_c(slot, "timeToFire", &timer[i].timeToFire);
    new kv_shadow_bool_c(slot, "active", &timer[i].active);
    new kv_shadow_bool_c(slot, "continuous", &timer[i].continuous);
  }
}

void (*kv_display_shutdown)() = nullptr;

void kv_pc_system_c::exit() {
  // Keeps the null timer and the processor's timer in slot 1; the device timers above them are no
  // longer visited by countdownEvent.
  numTimers = 2;
  if (kv_registry_links.exit) kv_registry_links.exit();
  if (kv_display_shutdown) kv_display_shutdown();
}
