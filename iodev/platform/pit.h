// The interval timer on the PC's ports: one 8254 counter model at
// 0x40-0x43 and the system control port 0x61. Counter 0 drives ISA line 0,
// counter 2 the speaker. The counters run at 1,193,181 clocks per second of
// virtual time; one virtual timer is kept armed for the next state change.
#ifndef KV_IODEV_PIT_H
#define KV_IODEV_PIT_H

#include <cstdint>

#include "iodev/iodev.h"
#include "iodev/platform/pit82c54.h"

#define KV_PIT_TICKS_PER_SECOND 1193181u
#define KV_PIT_SPEAKER_BASE 1193180.0f
#define KV_PIT_NO_TIMER 10000

class kv_pit_c : public kv_devmodel_c, public logfunctions {
 public:
  kv_pit_c();
  virtual ~kv_pit_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual void register_state() override;

  uint16_t get_timer(int n) { return s.timer.get_inlatch(n); }

  static uint32_t read_handler(void *this_ptr, uint32_t address, unsigned io_len);
  static void write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len);
  static void timer_handler(void *this_ptr);
  static void irq_handler(unsigned value);

  struct {
    pit_82C54 timer;
    uint8_t speaker_data_on;
    uint32_t refresh_clock_div2;
    uint64_t last_usec;
    uint32_t last_next_event_time;
    uint64_t total_ticks;
    uint64_t total_usec;
    int timer_handle[3];
  } s;

 private:
  uint32_t read(uint32_t address);
  void write(uint32_t address, uint32_t value);
  void handle_timer();
  void periodic(uint32_t usec_delta);
  void rearm_timer(bool in_init);
  void status_lines(bool in_init);
};

extern kv_pit_c *thePit;

int libpit_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libpit_LTX_plugin_fini();

#endif
