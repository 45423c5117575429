// The slowdown timer: keeps emulated time from running more than a second
// ahead of the host's real time by sleeping a millisecond at a time.
#ifndef KV_IODEV_SLOWDOWN_TIMER_H
#define KV_IODEV_SLOWDOWN_TIMER_H

#include <cstdint>

#include "logio.h"

class kv_slowdown_timer_c : public logfunctions {
 public:
  kv_slowdown_timer_c();

  void init();
  void exit();
  void after_restore_state();
  static void timer_handler(void *this_ptr);
  void handle_timer();

  struct {
    uint64_t start_time;
    uint64_t start_emulated_time;
    uint64_t lasttime;
    int timer_handle;
    float MAXmultiplier;
    uint64_t Q;
  } s;
};

extern kv_slowdown_timer_c kv_slowdown_timer;

// Host clock and sleep of the slowdown timer; tests replace them.
extern uint64_t (*kv_slowdown_host_seconds)();
extern void (*kv_slowdown_host_sleep)(uint64_t usec);

#endif
