// The virtual timer service: up to 32 timers in microseconds of virtual time,
// multiplexed onto one timer of the system timer service. Virtual time is
// emulated time, or follows the host's real clock with real-time sync.
#ifndef KV_IODEV_VIRT_TIMER_H
#define KV_IODEV_VIRT_TIMER_H

#include <cstdint>

#include "logio.h"
#include "pc_system.h"

#define KV_MAX_VIRTUAL_TIMERS 32
#define KV_VIRT_TIMER_MAX_PERIOD 0x7FFFFFFFull

struct kv_virt_timer_slot_t {
  uint32_t inUse;  // 32-bit words for the saved-state booleans
  uint64_t period;
  uint64_t timeToFire;
  uint32_t active;
  uint32_t continuous;
  kv_timer_handler_t funct;
  void *this_ptr;
  char id[KV_TIMER_ID_LEN];
};

class kv_virt_timer_c : public logfunctions {
 public:
  kv_virt_timer_c();
  virtual ~kv_virt_timer_c();

  void setup();
  void init();
  void register_state();

  int register_timer(void *this_ptr, kv_timer_handler_t funct, uint32_t useconds,
                     bool continuous, bool active, const char *id);
  bool unregisterTimer(unsigned index);
  void activate_timer(unsigned index, uint32_t useconds, bool continuous);
  void deactivate_timer(unsigned index);

  uint64_t time_usec();
  uint64_t time_usec_sequential();
  bool start_timers() { return use_virtual_timers; }

  // The system timer's callback.
  static void timer_handler(void *this_ptr);
  static void nullTimer(void *this_ptr);

  kv_virt_timer_slot_t timer[KV_MAX_VIRTUAL_TIMERS];
  uint32_t numTimers;
  uint64_t current_timers_time;
  uint64_t timers_next_event_time;
  uint64_t last_sequential_time;
  uint32_t in_timer_handler;
  uint64_t virtual_next_event_time;
  uint64_t current_virtual_time;
  uint64_t last_real_time;
  uint64_t total_real_usec;
  uint64_t last_realtime_delta;
  uint64_t last_usec;
  uint64_t usec_per_second;
  uint64_t stored_delta;
  uint64_t last_system_usec;
  uint64_t em_last_realtime;
  uint64_t total_ticks;
  uint64_t last_realtime_ticks;
  uint64_t ticks_per_second;
  uint64_t ips;
  uint32_t init_done;
  int system_timer_id;
  uint32_t use_virtual_timers;
  uint32_t virtual_timers_realtime;

 private:
  void periodic(uint64_t time_passed);
  void advance_virtual_time(uint64_t time_passed);
  void next_event_time_update();
  void handler();
  void handler_realtime();
  void arm_system_timer(uint64_t useconds);
};

extern kv_virt_timer_c kv_virt_timer;

#endif
