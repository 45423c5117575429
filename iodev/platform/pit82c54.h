// One 8254 programmable interval timer chip: three 16-bit down-counters
// with GATE inputs and OUT outputs. It knows nothing of time or ports; the
// owner feeds it byte accesses, GATE levels and runs of input clocks, and
// asks it how far away the next state change is.
#ifndef KV_IODEV_PIT82C54_H
#define KV_IODEV_PIT82C54_H

#include <cstdint>

#include "gui/paramtree.h"
#include "logio.h"

class pit_82C54 : public logfunctions {
 public:
  typedef void (*out_handler_t)(unsigned value);

  enum rw_status { LSByte = 0, MSByte = 1, LSByte_multiple = 2, MSByte_multiple = 3 };
  static const unsigned MAX_COUNTER = 2;
  static const unsigned MAX_ADDRESS = 3;
  static const unsigned CONTROL_ADDRESS = 3;
  static const unsigned MAX_MODE = 5;
  static const unsigned UNL_2P_READ = 1;

  // Booleans are 32-bit words for the saved state.
  struct counter_type {
    uint32_t GATE;
    uint32_t OUTpin;
    uint32_t count;
    uint16_t outlatch;
    uint16_t inlatch;
    uint8_t status_latch;
    uint8_t rw_mode;
    uint8_t mode;
    uint32_t bcd_mode;
    uint32_t null_count;
    uint32_t count_LSB_latched;
    uint32_t count_MSB_latched;
    uint32_t status_latched;
    uint32_t count_binary;
    uint32_t triggerGATE;
    uint32_t write_state;
    uint32_t read_state;
    uint32_t count_written;
    uint32_t first_pass;
    uint32_t state_bit_1;
    uint32_t state_bit_2;
    uint32_t next_change_time;
    out_handler_t out_handler;
  };

  pit_82C54();
  void init();
  void reset(unsigned type);
  void register_state(kv_param_c *parent);

  void write(uint8_t address, uint8_t data);
  uint8_t read(uint8_t address);

  void set_GATE(uint8_t cnum, bool data);
  bool read_OUT(uint8_t cnum);
  bool read_GATE(uint8_t cnum);

  void clock_all(uint32_t cycles);
  void clock_multiple(uint8_t cnum, uint32_t cycles);
  void clock(uint8_t cnum);

  uint32_t get_clock_event_time(uint8_t cnum);
  uint32_t get_next_event_time();
  uint16_t get_inlatch(int cnum);
  void set_OUT_handler(uint8_t cnum, out_handler_t handler);

  void print_cnum(uint8_t cnum);

  counter_type counter[3];
  uint8_t controlword;
  int seen_problems;

 private:
  void print_counter(counter_type &thisctr);
  void latch_counter(counter_type &thisctr);
  void set_OUT(counter_type &thisctr, bool data);
  void set_count(counter_type &thisctr, uint32_t data);
  void set_binary_to_count(counter_type &thisctr);
  void set_count_to_binary(counter_type &thisctr);
  void decrement(counter_type &thisctr);
  void decrement_multiple(counter_type &thisctr, uint64_t cycles);
  void load_count(counter_type &thisctr) { set_count(thisctr, thisctr.inlatch); thisctr.null_count = 0; }
  void half_count_warning(counter_type &thisctr);
  void mode3_reload(counter_type &thisctr);
  void mode3_step(counter_type &thisctr);
  void strobe_step(counter_type &thisctr);
};

#endif
