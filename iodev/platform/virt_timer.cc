// The virtual timer service.
#include "iodev/platform/virt_timer.h"

#include <cstdio>
#include <cstring>

#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "osdep.h"

// Multiplexes many virtual timers onto one system timer of kv_pc_system. When that timer fires, or
// time_usec() is called, a handler works out how much virtual time to grant,
// advance_virtual_time() applies it, and periodic() runs the due callbacks and finds the next
// event. One handler follows emulated time, the other the host clock. Each of the two next-event
// fields is a distance from its own clock, current_timers_time or current_virtual_time, and must
// be kept in step with it.
kv_virt_timer_c kv_virt_timer;

kv_virt_timer_c::kv_virt_timer_c() : logfunctions() {
  put("VTIME");
  system_timer_id = KV_NULL_TIMER_HANDLE;
  virtual_timers_realtime = 0;
  ips = 0;
  last_real_time = total_real_usec = last_realtime_delta = last_usec = 0;
  usec_per_second = ticks_per_second = 1000000;
  stored_delta = last_system_usec = em_last_realtime = 0;
  total_ticks = last_realtime_ticks = 0;
  setup();
}

kv_virt_timer_c::~kv_virt_timer_c() {}

void kv_virt_timer_c::setup() {
  memset(timer, 0, sizeof(timer));
  numTimers = 0;
  current_timers_time = 0;
  current_virtual_time = 0;
  last_sequential_time = 0;
  timers_next_event_time = KV_VIRT_TIMER_MAX_PERIOD;
  virtual_next_event_time = KV_VIRT_TIMER_MAX_PERIOD;
  in_timer_handler = 0;
  use_virtual_timers = 1;
  init_done = 0;
}

void kv_virt_timer_c::init() {
  int sync = 0;
  if (SIM) {
    kv_param_enum_c *p = SIM->get_param_enum("clock_cmos.clock_sync");
    if (p) sync = p->get();
    kv_param_num_c *n = SIM->get_param_num("cpu.ips");
    ips = n ? (uint64_t)n->get64() : 0;
  }
  virtual_timers_realtime = (sync == 1 || sync == 3);
  if (virtual_timers_realtime) info("using 'realtime pit' synchronization method");

  // A no-op continuous timer, so an active slot remains even when no device has one.
  register_timer(this, nullTimer, (uint32_t)KV_VIRT_TIMER_MAX_PERIOD, 1, 1, "Null Timer");
  // Timers registered before init() have already shortened virtual_next_event_time, so the first
  // wake-up takes them into account.
  system_timer_id = kv_pc_system.register_timer(this, timer_handler,
                                                (uint32_t)virtual_next_event_time, 0, 1,
                                                "Virtual Timer");
  last_real_time = kv_get_realtime64_usec();
  usec_per_second = ticks_per_second = 1000000;
  total_real_usec = last_realtime_delta = last_usec = 0;
  stored_delta = last_system_usec = em_last_realtime = 0;
  total_ticks = last_realtime_ticks = 0;
  init_done = 1;
}

void kv_virt_timer_c::nullTimer(void *) {}

int kv_virt_timer_c::register_timer(void *this_ptr, kv_timer_handler_t funct,
                                    uint32_t useconds, bool continuous, bool active,
                                    const char *id) {
  // Reuses the first hole left by unregisterTimer(), and extends the table only when there is
  // none.
  unsigned i = 0;
  while (i < numTimers && timer[i].inUse) i++;
  if (i >= KV_MAX_VIRTUAL_TIMERS) {
    panic("register_timer: no free virtual timer for '%s'", id ? id : "");
    return -1;
  }
  if (i == numTimers) numTimers++;
  kv_virt_timer_slot_t &t = timer[i];
  t.inUse = 1;
  t.period = useconds;
  t.timeToFire = current_timers_time + useconds;
  t.active = active;
  t.continuous = continuous;
  t.funct = funct;
  t.this_ptr = this_ptr;
  snprintf(t.id, sizeof(t.id), "%s", id ? id : "");
  // Both values count from current_timers_time, so they compare directly; the system timer is
  // re-armed only if this timer is now the earliest.
  if (useconds < timers_next_event_time) {
    timers_next_event_time = useconds;
    next_event_time_update();
  }
  return (int)i;
}

bool kv_virt_timer_c::unregisterTimer(unsigned index) {
  if (index >= KV_MAX_VIRTUAL_TIMERS) return 0;
  // An active timer is refused: the caller must deactivate it first.
  if (timer[index].active) {
    panic("unregisterTimer: timer '%s' is still active!", timer[index].id);
    return 0;
  }
  timer[index].inUse = 0;
  timer[index].id[0] = 0;
  if (index + 1 == numTimers) numTimers--;
  return 1;
}

void kv_virt_timer_c::activate_timer(unsigned index, uint32_t useconds, bool continuous) {
  if (index >= KV_MAX_VIRTUAL_TIMERS) return;
  kv_virt_timer_slot_t &t = timer[index];
  t.period = useconds;
  t.active = 1;
  t.continuous = continuous;
  t.timeToFire = current_timers_time + useconds;
  if (useconds < timers_next_event_time) {
    timers_next_event_time = useconds;
    next_event_time_update();
  }
}

void kv_virt_timer_c::deactivate_timer(unsigned index) {
  // The next-event time is left alone, so a wake-up with nothing due may follow; periodic() then
  // recomputes it.
  if (index < KV_MAX_VIRTUAL_TIMERS) timer[index].active = 0;
}

uint64_t kv_virt_timer_c::time_usec() {
  // Catch up before reporting the time. Inside a callback this is skipped, as it would re-enter
  // periodic(); the caller then sees the time of the event being run.
  if (!in_timer_handler) timer_handler(this);
  return current_timers_time;
}

uint64_t kv_virt_timer_c::time_usec_sequential() {
  // Polling code must see time move even if the system clock has not: with both values at 1000
  // this steps to 1001. The timers' clock may thus run ahead of current_virtual_time.
  if (current_timers_time <= last_sequential_time) {
    periodic(1);
    last_sequential_time = current_timers_time;
  }
  return current_timers_time;
}

void kv_virt_timer_c::arm_system_timer(uint64_t useconds) {
  if (useconds > KV_VIRT_TIMER_MAX_PERIOD) useconds = KV_VIRT_TIMER_MAX_PERIOD;
  if (useconds < 1) useconds = 1;
  kv_pc_system.deactivate_timer(system_timer_id);
  kv_pc_system.activate_timer(system_timer_id, (uint32_t)useconds, 0);
}

void kv_virt_timer_c::next_event_time_update() {
  // The event's absolute time is on the timers' clock; subtracting current_virtual_time gives the
  // distance on the other. With 100 to go, 1005 and 1000, the result is 105.
  virtual_next_event_time = timers_next_event_time + current_timers_time - current_virtual_time;
  // Until init() has registered the system timer there is no handle to arm.
  if (!init_done) return;
  // Converts virtual to system microseconds. A distance of 1000 with rates 1000000 and 1250000
  // arms 800; a result below 1 is raised to 1.
  uint64_t product = virtual_next_event_time * usec_per_second;
  arm_system_timer(product < ticks_per_second ? 1 : product / ticks_per_second);
}

void kv_virt_timer_c::periodic(uint64_t time_passed) {
  // No event is reached yet, so only the clock and the distance move.
  if (time_passed < timers_next_event_time) {
    current_timers_time += time_passed;
    timers_next_event_time -= time_passed;
    return;
  }
  current_timers_time += time_passed;
  in_timer_handler = 1;
  for (unsigned i = 0; i < numTimers; i++) {
    kv_virt_timer_slot_t &t = timer[i];
    // The match is exact, so a step that jumped past timeToFire would miss the timer. Callers
    // therefore advance at most to the next event.
    if (t.inUse && t.active && t.timeToFire == current_timers_time) {
      // The slot is updated before the callback runs, so a callback that re-arms or stops its own
      // timer has the last word.
      if (t.continuous)
        t.timeToFire += t.period;
      else
        t.active = 0;
      if (t.funct) t.funct(t.this_ptr);
    }
  }
  in_timer_handler = 0;
  // Callbacks may have changed any slot, so the minimum is searched afresh, capped at the maximum
  // period.
  uint64_t next = current_timers_time + KV_VIRT_TIMER_MAX_PERIOD;
  for (unsigned i = 0; i < numTimers; i++)
    if (timer[i].inUse && timer[i].active && timer[i].timeToFire < next)
      next = timer[i].timeToFire;
  timers_next_event_time = next - current_timers_time;
  next_event_time_update();
}

void kv_virt_timer_c::advance_virtual_time(uint64_t time_passed) {
  // time_passed must not exceed this distance, or the unsigned value wraps.
  virtual_next_event_time -= time_passed;
  current_virtual_time += time_passed;
  // Only time beyond the timers' clock is passed on. If time_usec_sequential() pushed that clock
  // to 1003, moving virtual time from 1000 to 1010 passes 7.
  if (current_virtual_time > current_timers_time)
    periodic(current_virtual_time - current_timers_time);
  else if (timers_next_event_time == 0)
    periodic(0);  // an event due now (a period of 0) must run, or time stands still
}

void kv_virt_timer_c::timer_handler(void *this_ptr) {
  kv_virt_timer_c *self = (kv_virt_timer_c *)this_ptr;
  if (self->virtual_timers_realtime)
    self->handler_realtime();
  else
    self->handler();
}

void kv_virt_timer_c::handler() {
  uint64_t now = kv_pc_system.time_usec();
  if (now > current_virtual_time) {
    uint64_t d = now - current_virtual_time;
    // Stop at every event on the way, so each fires at its exact time; the remainder cannot
    // overshoot the next one.
    while (virtual_next_event_time < d) {
      d -= virtual_next_event_time;
      advance_virtual_time(virtual_next_event_time);
    }
    advance_virtual_time(d);
  }
  // Wakes 2 microseconds early, then in steps of 1: an event 100 away is approached by wake-ups at
  // 98, 99 and 100.
  uint64_t vnet = virtual_next_event_time < 3 ? 3 : virtual_next_event_time;
  arm_system_timer(vnet - 2);
}

void kv_virt_timer_c::handler_realtime() {
  uint64_t t = kv_pc_system.time_usec();
  uint64_t grant = 0;
  if (t != last_usec) {
    // System time not yet turned into virtual time, including what earlier calls stored.
    uint64_t s = stored_delta + t - last_usec;
    uint64_t now = kv_get_realtime64_usec();
    uint64_t r = now - last_real_time;
    uint64_t total = total_real_usec + r;
    bool ahead_of_real = false;
    if (r) {
      last_realtime_delta = r;
      last_realtime_ticks = total_ticks;
      // Virtual time already leads the host: grant nothing, keep s for later and return to the
      // normal rate.
      if (total < total_ticks) {
        ticks_per_second = 1000000;
        stored_delta = s;
        ahead_of_real = true;
      }
    }
    if (!ahead_of_real) {
      uint64_t ahead = total > total_ticks ? total - total_ticks : 0;
      uint64_t lag = r ? ahead : (total_ticks - last_realtime_ticks) + ahead;
      uint64_t step = r ? r : last_realtime_delta;
      // Well behind the host, wake-ups come sooner. With r = 1000 and a lag of 2000, 1250 < 2000
      // selects 1250000.
      ticks_per_second = (uint64_t)(1.25 * (double)step) < lag ? 1250000 : 1000000;
      // Limits virtual time per system microsecond by the configured speed: at 50000000 ips the
      // divisor is 4001, so s = 1 allows 249. The + 1 keeps the divisor nonzero.
      uint64_t rate_limit = s * 1000000 / ((ips ? 200000000000ull / ips : 0) + 1);
      grant = rate_limit;
      // The grant stops at the next event, which periodic() needs, and never passes the host
      // clock.
      if (virtual_next_event_time < grant) grant = virtual_next_event_time;
      if (ahead < grant) grant = ahead;
      // The baselines move only with a real grant; otherwise s and the host interval carry over to
      // the next call.
      if (grant > 0) {
        total_ticks += grant;
        last_real_time = now;
        total_real_usec = total;
        last_system_usec += s;
        s = 0;
      }
      stored_delta = s;
    }
    if (r) {
      uint64_t e = s + last_system_usec;
      // System microseconds per host second, averaged into usec_per_second. A drop counts for
      // half, a rise for about a fifth: from 1000000, a rate of 500000 gives 750000 and 2000000
      // gives about 1200000.
      uint64_t rate = (e - em_last_realtime) * 1000000 / r;
      em_last_realtime = e;
      if (usec_per_second >= rate)
        usec_per_second = (uint64_t)(0.5 * (double)usec_per_second + 0.5 * (double)rate);
      else
        usec_per_second =
            (uint64_t)(0.8 * (double)usec_per_second + 0.19999999999999996 * (double)rate);
    }
    advance_virtual_time(grant);
    last_usec = t;
  }
  uint64_t product = virtual_next_event_time * usec_per_second;
  arm_system_timer(product < ticks_per_second ? 1 : product / ticks_per_second);
}

void kv_virt_timer_c::register_state() {
  if (!SIM) return;
  kv_list_c *root = SIM->get_kavro_root();
  if (!root) return;
  kv_list_c *list = new kv_list_c(root, "virt_timer", "Virtual Timer State", 17);
  // Only slots below numTimers at this moment are saved. Callback pointers are not, so each timer
  // must be registered in the same slot before a restore.
  unsigned n = numTimers < KV_MAX_VIRTUAL_TIMERS ? numTimers : KV_MAX_VIRTUAL_TIMERS;
  kv_list_c *tlist = new kv_list_c(list, "timer", (int)(n ? n : 1));
  for (unsigned i = 0; i < n; i++) {
    char name[8];
    snprintf(name, sizeof(name), "%d", (int)i);
    kv_list_c *slot = new kv_list_c(tlist, name, 5);
    new kv_shadow_bool_c(slot, "inUse", &timer[i].inUse);
    new kv_shadow_num_c(slot, "period", &timer[i].period);
    new kv_shadow_num_c(slot, "timeToFire", &timer[i].timeToFire);
    new kv_shadow_bool_c(slot, "active", &timer[i].active);
    new kv_shadow_bool_c(slot, "continuous", &timer[i].continuous);
  }
  new kv_shadow_num_c(list, "current_timers_time", &current_timers_time);
  new kv_shadow_num_c(list, "timers_next_event_time", &timers_next_event_time);
  new kv_shadow_num_c(list, "last_sequential_time", &last_sequential_time);
  new kv_shadow_num_c(list, "virtual_next_event_time", &virtual_next_event_time);
  new kv_shadow_num_c(list, "current_virtual_time", &current_virtual_time);
  new kv_shadow_num_c(list, "last_real_time", &last_real_time);
  new kv_shadow_num_c(list, "total_real_usec", &total_real_usec);
  new kv_shadow_num_c(list, "last_realtime_delta", &last_realtime_delta);
  new kv_shadow_num_c(list, "last_usec", &last_usec);
  new kv_shadow_num_c(list, "usec_per_second", &usec_per_second);
  new kv_shadow_num_c(list, "stored_delta", &stored_delta);
  new kv_shadow_num_c(list, "last_system_usec", &last_system_usec);
  new kv_shadow_num_c(list, "em_last_realtime", &em_last_realtime);
  new kv_shadow_num_c(list, "total_ticks", &total_ticks);
  new kv_shadow_num_c(list, "last_realtime_ticks", &last_realtime_ticks);
  // It divides: a saved 0 is refused on restore.
  (new kv_shadow_num_c(list, "ticks_per_second", &ticks_per_second))->set_range(1, INT64_MAX);
}
