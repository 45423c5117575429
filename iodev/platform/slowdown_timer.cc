// The slowdown timer.
#include "iodev/platform/slowdown_timer.h"

#include <unistd.h>

#include <ctime>

#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "pc_system.h"

// Holds emulation back to the pace of the host clock by sleeping inside a timer callback. init()
// records a starting point on both clocks and arms the timer; from then on handle_timer() compares
// the clocks, arms its own next call and sleeps if needed. Values are microseconds, but the host
// clock moves in whole seconds.
kv_slowdown_timer_c kv_slowdown_timer;

namespace {
uint64_t host_seconds() { return (uint64_t)time(nullptr); }
void host_sleep(uint64_t usec) { usleep((useconds_t)usec); }
}  // namespace

uint64_t (*kv_slowdown_host_seconds)() = host_seconds;
void (*kv_slowdown_host_sleep)(uint64_t usec) = host_sleep;

kv_slowdown_timer_c::kv_slowdown_timer_c() : logfunctions() {
  put("STIME");
  s.start_time = 0;
  s.start_emulated_time = 0;
  s.lasttime = 0;
  s.timer_handle = KV_NULL_TIMER_HANDLE;
  s.MAXmultiplier = 1.5f;
  s.Q = 1000;
}

void kv_slowdown_timer_c::init() {
  int sync = 0;
  if (SIM) {
    kv_param_enum_c *p = SIM->get_param_enum("clock_cmos.clock_sync");
    if (p) sync = p->get();
  }
  if (sync != 2 && sync != 3) return;
  info("using 'slowdown' timer synchronization method");
  s.MAXmultiplier = 1.5f;
  s.Q = 1000;
  s.start_time = kv_slowdown_host_seconds() * 1000000;
  s.start_emulated_time = kv_pc_system.time_usec();
  s.lasttime = 0;
  if (s.timer_handle == KV_NULL_TIMER_HANDLE)
    s.timer_handle = kv_pc_system.register_timer(this, timer_handler, 100, 1, 1, "slowdown_timer");
  kv_pc_system.deactivate_timer(s.timer_handle);
  kv_pc_system.activate_timer(s.timer_handle, (uint32_t)s.Q, 0);
}

// Dropping the handle makes a later init() register a new timer.
void kv_slowdown_timer_c::exit() { s.timer_handle = KV_NULL_TIMER_HANDLE; }

void kv_slowdown_timer_c::after_restore_state() {
  s.start_emulated_time = kv_pc_system.time_usec();
}

void kv_slowdown_timer_c::timer_handler(void *this_ptr) {
  ((kv_slowdown_timer_c *)this_ptr)->handle_timer();
}

void kv_slowdown_timer_c::handle_timer() {
  uint64_t elapsed = kv_pc_system.time_usec() - s.start_emulated_time;
  uint64_t real = kv_slowdown_host_seconds() * 1000000 - s.start_time;
  uint64_t allowance = s.lasttime + s.Q;
  // While emulated time lags the host, the next check comes after 1500 emulated microseconds
  // instead of 1000.
  if (elapsed < real)
    kv_pc_system.activate_timer(s.timer_handle, (uint32_t)(s.Q * s.MAXmultiplier), 0);
  else
    kv_pc_system.activate_timer(s.timer_handle, (uint32_t)s.Q, 0);
  // The one-second margin absorbs the coarse host clock. With lasttime 5000000 and real 4000000,
  // 5000000 < 5001000, so it sleeps 1 ms.
  if (real + 1000000 < allowance) kv_slowdown_host_sleep(s.Q);
  s.lasttime = allowance > real ? allowance : real;
}
