// The 8254 counter model. Between state changes whole runs of clocks are
// subtracted at once; the exact one-clock state machine runs only on the
// clock where something changes.
#include "iodev/platform/pit82c54.h"

namespace {

// Reads each hex digit as a decimal one: 0x1234 becomes 1234.
uint32_t bcd_to_bin(uint32_t v) {
  return 1000 * ((v >> 12) & 0xF) + 100 * ((v >> 8) & 0xF) + 10 * ((v >> 4) & 0xF) + (v & 0xF);
}

// The inverse of bcd_to_bin(), keeping four digits: 1234 becomes 0x1234, and 10000 would become 0.
uint32_t bin_to_bcd(uint32_t n) {
  return (((n / 1000) % 10) << 12) | (((n / 100) % 10) << 8) | (((n / 10) % 10) << 4) | (n % 10);
}

// A next_change_time of 0 means that no event is pending, so a distance computed as 0 is raised to
// 1. In mode 0 a count of 0 therefore gets an event one clock after loading, where decrement()
// wraps it to 0xFFFF and the real distance is set.
inline uint32_t at_least_one(uint32_t v) { return v ? v : 1; }

}  // namespace

pit_82C54::pit_82C54() : logfunctions() {
  put("PIT81");
  init();
}

void pit_82C54::init() {
  for (int i = 0; i < 3; i++) {
    ldebug("Setting read_state to LSB");
    counter_type &c = counter[i];
    c = counter_type();
    c.GATE = 1;
    // Assigned directly rather than through set_OUT(), so starting up calls no handler.
    c.OUTpin = 1;
    c.rw_mode = 1;
    c.mode = 4;
    c.count_written = 1;
    c.write_state = LSByte;
    c.read_state = LSByte;
    c.out_handler = nullptr;
  }
  controlword = 0;
  seen_problems = 0;
}

void pit_82C54::reset(unsigned) {}

void pit_82C54::register_state(kv_param_c *parent) {
  for (unsigned i = 0; i < 3; i++) {
    char name[4] = {(char)('0' + i), 0};
    counter_type &c = counter[i];
    kv_list_c *tim = new kv_list_c(parent, name, 22);
    new kv_shadow_bool_c(tim, "GATE", &c.GATE);
    new kv_shadow_bool_c(tim, "OUTpin", &c.OUTpin);
    new kv_shadow_num_c(tim, "count", &c.count);
    new kv_shadow_num_c(tim, "outlatch", &c.outlatch);
    new kv_shadow_num_c(tim, "inlatch", &c.inlatch);
    new kv_shadow_num_c(tim, "status_latch", &c.status_latch);
    new kv_shadow_num_c(tim, "rw_mode", &c.rw_mode);
    new kv_shadow_num_c(tim, "mode", &c.mode);
    new kv_shadow_bool_c(tim, "bcd_mode", &c.bcd_mode);
    new kv_shadow_bool_c(tim, "null_count", &c.null_count);
    new kv_shadow_bool_c(tim, "count_LSB_latched", &c.count_LSB_latched);
    new kv_shadow_bool_c(tim, "count_MSB_latched", &c.count_MSB_latched);
    new kv_shadow_bool_c(tim, "status_latched", &c.status_latched);
    new kv_shadow_num_c(tim, "count_binary", &c.count_binary);
    new kv_shadow_bool_c(tim, "triggerGATE", &c.triggerGATE);
    new kv_shadow_num_c(tim, "write_state", &c.write_state, 10, 7, 0);
    new kv_shadow_num_c(tim, "read_state", &c.read_state, 10, 7, 0);
    new kv_shadow_bool_c(tim, "count_written", &c.count_written);
    new kv_shadow_bool_c(tim, "first_pass", &c.first_pass);
    new kv_shadow_bool_c(tim, "state_bit_1", &c.state_bit_1);
    new kv_shadow_bool_c(tim, "state_bit_2", &c.state_bit_2);
    new kv_shadow_num_c(tim, "next_change_time", &c.next_change_time);
  }
}

// ------------------------------------------------------------ helpers

void pit_82C54::set_OUT(counter_type &c, bool data) {
  // An unchanged level is dropped here, so the handler sees edges only. The pin is stored before
  // the call, so a handler that reads it gets the new level.
  if (c.OUTpin == (uint32_t)data) return;
  c.OUTpin = data;
  if (c.out_handler) c.out_handler(data);
}

// count holds the value as the guest reads it, in BCD digits when bcd_mode is set, while
// count_binary holds the same number for arithmetic. Whoever changes one must bring the other into
// line.
void pit_82C54::set_binary_to_count(counter_type &c) {
  c.count = c.bcd_mode ? bin_to_bcd(c.count_binary) : c.count_binary;
}

void pit_82C54::set_count_to_binary(counter_type &c) {
  c.count_binary = c.bcd_mode ? bcd_to_bin(c.count) : c.count;
}

void pit_82C54::set_count(counter_type &c, uint32_t data) {
  c.count = data & 0xFFFF;
  set_count_to_binary(c);
}

// Stepping below 0 wraps to the maximum, which is how a count of 0 comes to stand for the full
// range.
void pit_82C54::decrement(counter_type &c) {
  if (!c.count) {
    if (c.bcd_mode) {
      c.count = 0x9999;
      c.count_binary = 9999;
    } else {
      c.count = 0xFFFF;
      c.count_binary = 0xFFFF;
    }
  } else {
    c.count_binary--;
    set_binary_to_count(c);
  }
}

// Gives the same count as that many calls of decrement(), but never touches OUT, so
// clock_multiple() must stop short of a state change. For example, 8 cycles from 5 in binary: 6 of
// them reach 0xFFFF and the other 2 give 0xFFFD.
void pit_82C54::decrement_multiple(counter_type &c, uint64_t cycles) {
  if (!cycles) return;
  const uint32_t max = c.bcd_mode ? 9999 : 0xFFFF;
  if (cycles > c.count_binary) {
    // One wrap to the maximum, then whole turns of the counter at once.
    cycles -= (uint64_t)c.count_binary + 1;
    c.count_binary = max;
    cycles %= (uint64_t)max + 1;
  }
  c.count_binary -= (uint32_t)cycles;
  set_binary_to_count(c);
}

void pit_82C54::half_count_warning(counter_type &c) {
  if (c.write_state == MSByte_multiple) error("Undefined behavior when loading a half loaded count.");
}

void pit_82C54::latch_counter(counter_type &c) {
  // A latched count is held until it has been read; a second latch command before that changes
  // nothing.
  if (c.count_LSB_latched || c.count_MSB_latched) return;
  switch (c.read_state) {
    case LSByte:
      // outlatch takes the whole count whatever the mode. The two latched flags decide which of
      // its bytes read() hands out.
      c.outlatch = (uint16_t)(c.count & 0xFFFF);
      c.count_LSB_latched = 1;
      break;
    case MSByte:
      c.outlatch = (uint16_t)(c.count & 0xFFFF);
      c.count_MSB_latched = 1;
      break;
    case LSByte_multiple:
      c.outlatch = (uint16_t)(c.count & 0xFFFF);
      c.count_LSB_latched = 1;
      c.count_MSB_latched = 1;
      break;
    case MSByte_multiple:
      if (!(seen_problems & UNL_2P_READ)) {
        error("Unknown behavior when latching during 2-part read.");
        error("  This message will not be repeated.");
        seen_problems |= UNL_2P_READ;
      }
      ldebug("Setting read_state to LSB_mult");
      // Goes back to the low byte, so that the next two reads return both halves of the newly
      // latched value.
      c.read_state = LSByte_multiple;
      c.outlatch = (uint16_t)(c.count & 0xFFFF);
      c.count_LSB_latched = 1;
      c.count_MSB_latched = 1;
      break;
    default:
      error("Unknown read mode found during latch command.");
      break;
  }
}

// ------------------------------------------------------------ clocking

void pit_82C54::mode3_reload(counter_type &c) {
  // The counting element falls by two per clock, so it needs an even start. The odd bit is kept in
  // state_bit_1, which makes the high phase one clock longer. A count of 5 loads 4 and gives 3
  // clocks high and 2 low.
  c.count = c.inlatch & 0xFFFE;
  set_count_to_binary(c);
  c.state_bit_1 = c.inlatch & 1;
  c.null_count = 0;
  // A count of 0 stands for the full range; half of it is the phase length.
  uint32_t cb = c.count_binary ? c.count_binary : (c.bcd_mode ? 10000 : 0x10000);
  c.next_change_time = (cb == 2 || cb == 3) ? 1 : ((cb / 2 - 1) & 0xFFFF);
  if (!c.OUTpin) {
    if (c.inlatch == 1) error("Count of 1 is invalid in pit mode 3.");
    set_OUT(c, 1);
  } else {
    if (c.state_bit_1 && c.inlatch == 1) error("Count of 1 is invalid in pit mode 3.");
    // The output flips at each reload except the first one after programming or a gate drop, where
    // it is already high and that phase is just beginning.
    if (!c.first_pass) set_OUT(c, 0);
  }
  half_count_warning(c);
  c.state_bit_2 = 0;
  c.first_pass = 0;
}

// Doesn't flip OUT itself. It sets state_bit_2 one clock ahead, and the next clock() goes to
// mode3_reload(), which does. A high phase with an odd count runs down to 0, the others stop at 2:
// for a count of 5 the high phase goes 4, 2, 0 and the low phase 4, 2.
void pit_82C54::mode3_step(counter_type &c) {
  decrement(c);
  decrement(c);
  uint32_t cb = c.count_binary;
  if (c.OUTpin && c.state_bit_1) {
    c.next_change_time = (cb / 2) & 0xFFFF;
    if (!c.count) {
      c.state_bit_2 = 1;
      c.next_change_time = 1;
    }
  } else {
    c.next_change_time = (cb / 2 - 1) & 0xFFFF;
    if (!c.count || c.count == 2) {
      c.state_bit_2 = 1;
      c.next_change_time = 1;
    }
  }
}

// Shared by modes 4 and 5. OUT goes low when the count reaches 0, and the set_OUT(c, 1) that opens
// both cases ends the strobe on the following clock. Clearing first_pass keeps later wraps through
// 0 from strobing again.
void pit_82C54::strobe_step(counter_type &c) {
  decrement(c);
  if (c.first_pass) {
    c.next_change_time = c.count_binary & 0xFFFF;
    if (!c.count) {
      set_OUT(c, 0);
      c.next_change_time = 1;
      c.first_pass = 0;
    }
  } else {
    c.next_change_time = 0;
  }
}

// Runs exactly one clock of one counter. Each path has to leave next_change_time as the distance
// to the next clock that needs this function, or 0 if none does, because clock_multiple() skips
// everything in between.
void pit_82C54::clock(uint8_t cnum) {
  if (cnum > MAX_COUNTER) {
    error("Counter number too high in clock");
    return;
  }
  counter_type &c = counter[cnum];
  if (c.mode > MAX_MODE) {
    error("Mode not implemented.");
    c.next_change_time = 0;
    c.triggerGATE = 0;
    return;
  }
  // After a control word the counter stands still until a complete count has been written.
  if (!c.count_written) {
    c.next_change_time = 0;
    c.triggerGATE = 0;
    return;
  }
  switch (c.mode) {
    case 0:
      // The clock after a write goes to load_count() and doesn't decrement, so with the gate high
      // a count of 3 raises OUT on the fourth clock: one to load, three to count down.
      if (c.null_count) {
        load_count(c);
        c.next_change_time = c.GATE ? at_least_one(c.count_binary) : 0;
      } else if (!c.GATE || c.write_state == MSByte_multiple) {
        c.next_change_time = 0;
      } else if (!c.OUTpin) {
        decrement(c);
        if (!c.count) set_OUT(c, 1);
        c.next_change_time = c.count_binary & 0xFFFF;
      } else {
        // After OUT has risen the count keeps running and wrapping, but there is no further edge
        // to wait for.
        decrement(c);
        c.next_change_time = 0;
      }
      break;
    case 1:
      // Tested before the countdown, so a gate edge during a pulse starts it over. With a count of
      // 3, OUT falls on the trigger clock and rises three clocks later.
      if (c.triggerGATE) {
        load_count(c);
        set_OUT(c, 0);
        half_count_warning(c);
        c.next_change_time = at_least_one(c.count_binary);
      } else if (!c.OUTpin) {
        decrement(c);
        if (!c.count) set_OUT(c, 1);
        c.next_change_time = at_least_one(c.count_binary & 0xFFFF);
      } else {
        decrement(c);
        c.next_change_time = 0;
      }
      break;
    case 2:
      // Besides marking a fresh start, first_pass here means that the next clock reloads. A count
      // of 4 loads with OUT high, reaches 1 three clocks later, drops OUT for one clock and then
      // reloads, giving a period of 4.
      if (c.triggerGATE || c.first_pass) {
        load_count(c);
        if (c.inlatch == 1) error("ERROR: count of 1 is invalid in pit mode 2.");
        set_OUT(c, 1);
        half_count_warning(c);
        c.first_pass = 0;
        // A count of 0 is the full range, 10000 in BCD.
        c.next_change_time = c.count_binary ? c.count_binary - 1 : (c.bcd_mode ? 9999 : 0xFFFF);
      } else if (c.GATE) {
        decrement(c);
        if (c.count == 1) {
          set_OUT(c, 0);
          c.first_pass = 1;
          c.next_change_time = 1;
        } else {
          c.next_change_time = (c.count_binary - 1) & 0xFFFF;
        }
      } else {
        c.next_change_time = 0;
      }
      break;
    case 3:
      if ((c.triggerGATE || c.first_pass || c.state_bit_2) && c.GATE)
        mode3_reload(c);
      else if (c.GATE)
        mode3_step(c);
      else
        c.next_change_time = 0;
      break;
    case 4:
      set_OUT(c, 1);
      if (c.null_count) {
        load_count(c);
        half_count_warning(c);
        // Arms strobe_step() for one strobe per loaded count.
        c.first_pass = 1;
        c.next_change_time = c.GATE ? at_least_one(c.count_binary) : 0;
      } else if (c.GATE) {
        strobe_step(c);
      } else {
        c.next_change_time = 0;
      }
      break;
    case 5:
      set_OUT(c, 1);
      // Unlike mode 4, the load waits for a rising gate, and a gate that later goes low doesn't
      // stop the countdown.
      if (c.triggerGATE) {
        load_count(c);
        half_count_warning(c);
        c.first_pass = 1;
        c.next_change_time = at_least_one(c.count_binary);
      } else {
        strobe_step(c);
      }
      break;
  }
  // A gate edge counts for one clock only, whether or not the mode made use of it.
  c.triggerGATE = 0;
}

// Subtracts the quiet clocks in bulk and leaves the one where something changes to clock(). With a
// change 5 away and 7 cycles to run, 4 are subtracted, clock() does the fifth, and the loop goes
// on with 2 and the new distance.
void pit_82C54::clock_multiple(uint8_t cnum, uint32_t cycles) {
  if (cnum > MAX_COUNTER) {
    error("Counter number too high in clock");
    return;
  }
  counter_type &c = counter[cnum];
  while (cycles > 0) {
    // No change is pending, so the rest of the cycles can at most move the count. A low gate
    // freezes modes 0, 2, 3 and 4, while modes 1 and 5 count on regardless.
    if (c.next_change_time == 0) {
      if (c.count_written && c.mode <= MAX_MODE) {
        switch (c.mode) {
          case 0:
            if (c.GATE && c.write_state != MSByte_multiple) decrement_multiple(c, cycles);
            break;
          case 1:
          case 5:
            decrement_multiple(c, cycles);
            break;
          case 2:
            // A set first_pass means that a reload is still to come, so the old count is left
            // alone.
            if (!c.first_pass && c.GATE) decrement_multiple(c, cycles);
            break;
          case 3:
            if (!c.first_pass && c.GATE) decrement_multiple(c, 2 * (uint64_t)cycles);
            break;
          case 4:
            if (c.GATE) decrement_multiple(c, cycles);
            break;
        }
      }
      return;
    }
    if (c.mode > MAX_MODE) return;
    // Mode 3 takes two off the counting element per clock.
    const uint64_t per_clock = c.mode == 3 ? 2 : 1;
    // The run ends before the change, so it is enough to shorten the distance.
    if (cycles < c.next_change_time) {
      decrement_multiple(c, per_clock * cycles);
      c.next_change_time -= cycles;
      return;
    }
    decrement_multiple(c, per_clock * (c.next_change_time - 1));
    cycles -= c.next_change_time;
    clock(cnum);
  }
}

void pit_82C54::clock_all(uint32_t cycles) {
  ldebug("clock_all:  cycles=%d", (int)cycles);
  clock_multiple(0, cycles);
  clock_multiple(1, cycles);
  clock_multiple(2, cycles);
}

// ------------------------------------------------------------ access

uint8_t pit_82C54::read(uint8_t address) {
  if (address > MAX_ADDRESS) {
    error("Counter address incorrect in data read.");
    return 0;
  }
  if (address == CONTROL_ADDRESS) {
    ldebug("PIT Read: Control Word Register.");
    error("Read from control word register not defined.");
    return 0;
  }
  ldebug("PIT Read: Counter %d.", address);
  counter_type &c = counter[address];
  // Latched status goes out first, then a latched low byte, then a latched high byte, and only
  // then the live count. After a read-back of both status and count, the first read therefore
  // gives the status.
  if (c.status_latched) {
    if (c.count_MSB_latched && c.read_state == MSByte_multiple) {
      error("Undefined output when status latched and count half read.");
      return 0;
    }
    c.status_latched = 0;
    return c.status_latch;
  }
  if (c.count_LSB_latched) {
    if (c.read_state == LSByte_multiple) {
      // The byte order advances on latched reads as well, so that a later unlatched read starts
      // with the right half.
      ldebug("Setting read_state to MSB_mult");
      c.read_state = MSByte_multiple;
    }
    c.count_LSB_latched = 0;
    return (uint8_t)(c.outlatch & 0xFF);
  }
  if (c.count_MSB_latched) {
    if (c.read_state == MSByte_multiple) {
      ldebug("Setting read_state to LSB_mult");
      c.read_state = LSByte_multiple;
    }
    c.count_MSB_latched = 0;
    return (uint8_t)(c.outlatch >> 8);
  }
  // Nothing is latched, so the byte comes from the running count, which may move on between the
  // two halves of a two-byte read.
  if (c.read_state == MSByte || c.read_state == MSByte_multiple) {
    if (c.read_state == MSByte_multiple) {
      ldebug("Setting read_state to LSB_mult");
      c.read_state = LSByte_multiple;
    }
    return (uint8_t)((c.count >> 8) & 0xFF);
  }
  if (c.read_state == LSByte_multiple) {
    ldebug("Setting read_state to MSB_mult");
    c.read_state = MSByte_multiple;
  }
  return (uint8_t)(c.count & 0xFF);
}

void pit_82C54::write(uint8_t address, uint8_t data) {
  if (address > MAX_ADDRESS) {
    error("Counter address incorrect in data write.");
    return;
  }
  if (address == CONTROL_ADDRESS) {
    controlword = data;
    ldebug("Control Word Write.");
    unsigned SC = (data >> 6) & 3, RW = (data >> 4) & 3, M = (data >> 1) & 7, BCD = data & 1;
    // Read-back: bits 1 to 3 select the counters, and bits 5 and 4 ask for count and status when
    // they are 0. 0xE2 thus latches just the status of counter 0.
    if (SC == 3) {
      ldebug("READ_BACK command.");
      for (int i = 0; i <= (int)MAX_COUNTER; i++) {
        if (!((data >> (i + 1)) & 1)) continue;
        counter_type &c = counter[i];
        if (!(data & 0x20)) latch_counter(c);
        if (!(data & 0x10) && !c.status_latched) {
          c.status_latched = 1;
          // The low six bits are laid out as in the control word, with OUT in bit 7 and null_count
          // in bit 6. Mode 3 with two-byte access, binary, OUT high and the count loaded reads as
          // 0xB6.
          c.status_latch = (uint8_t)(((c.OUTpin & 1) << 7) | ((c.null_count & 1) << 6) |
                                     ((c.rw_mode & 3) << 4) | ((c.mode & 7) << 1) | (c.bcd_mode & 1));
        }
      }
      return;
    }
    counter_type &c = counter[SC];
    // A latch command leaves the mode, the count and the output as they are.
    if (RW == 0) {
      ldebug("Counter Latch command.  SC=%d", SC);
      latch_counter(c);
      return;
    }
    ldebug("Counter Program command.  SC=%d, RW=%d, M=%d, BCD=%d", SC, RW, M, BCD);
    // Programming discards pending latches and the previous count. For example, 0x36 sets counter
    // 0 to two-byte access, mode 3, binary.
    c.null_count = 1;
    c.count_LSB_latched = 0;
    c.count_MSB_latched = 0;
    c.status_latched = 0;
    c.inlatch = 0;
    c.count_written = 0;
    c.first_pass = 1;
    c.rw_mode = (uint8_t)RW;
    c.bcd_mode = BCD;
    c.mode = (uint8_t)M;
    if (RW == 2) {
      ldebug("Setting read_state to MSB");
      c.read_state = c.write_state = MSByte;
    } else if (RW == 3) {
      ldebug("Setting read_state to LSB_mult");
      c.read_state = c.write_state = LSByte_multiple;
    } else {
      ldebug("Setting read_state to LSB");
      c.read_state = c.write_state = LSByte;
    }
    // Mode 0 waits with OUT low, so that reaching zero makes a rising edge. The other modes idle
    // high.
    set_OUT(c, M != 0);
    c.next_change_time = 0;
    return;
  }
  counter_type &c = counter[address];
  ldebug("Write Initial Count: counter=%d, count=%d", address, data);
  // Modes 1 and 5 start on a gate edge, so a write schedules no clock for them unless such an edge
  // is already waiting in triggerGATE.
  bool gated_start = c.mode == 1 || c.mode == 5;
  switch (c.write_state) {
    case LSByte:
      // One-byte access sets the other half to zero: 0x12 gives 0x0012 here and 0x1200 in the
      // MSByte case.
      c.inlatch = data;
      c.count_written = 1;
      break;
    case MSByte:
      c.inlatch = (uint16_t)(data << 8);
      c.count_written = 1;
      break;
    case MSByte_multiple:
      c.write_state = LSByte_multiple;
      c.inlatch = (uint16_t)(c.inlatch | (data << 8));
      c.count_written = 1;
      break;
    case LSByte_multiple:
      c.write_state = MSByte_multiple;
      c.inlatch = data;
      // In mode 0 the first byte already pulls OUT low.
      if (c.mode == 0) set_OUT(c, 0);
      // Forces a clock() so that the distance is worked out again. In mode 0, with an earlier
      // count already loaded, it finds the half-written state and stores 0, which halts counting
      // until the second byte. The return skips set_count(), so half a value never reaches count
      // from here.
      if (!gated_start || c.triggerGATE) c.next_change_time = 1;
      return;
    default:
      error("write counter in invalid write state.");
      return;
  }
  set_count(c, c.inlatch);
  c.null_count = 1;
  // The old distance belonged to the former count, so the next clock has to set a new one.
  if (!gated_start || c.triggerGATE) c.next_change_time = 1;
}

void pit_82C54::set_GATE(uint8_t cnum, bool data) {
  if (cnum > MAX_COUNTER) {
    error("Counter number incorrect in 82C54 set_GATE");
    return;
  }
  counter_type &c = counter[cnum];
  // Only a change of level acts; writing the same gate value again must not count as a new
  // trigger.
  if (c.GATE == (uint32_t)data) return;
  info("Changing GATE %d to: %d", cnum, data);
  c.GATE = data;
  if (!data) {
    switch (c.mode) {
      case 0:
        // Counting pauses, but a count not yet loaded still needs one clock to be taken over.
        c.next_change_time = c.null_count ? 1 : 0;
        break;
      case 2:
        // A low gate raises OUT at once, without waiting for a clock.
        set_OUT(c, 1);
        c.next_change_time = 0;
        break;
      case 3:
        set_OUT(c, 1);
        // Makes the next start reload and begin with a full high phase.
        c.first_pass = 1;
        c.next_change_time = 0;
        break;
      case 4:
        // If the strobe is in progress, one more clock is needed to bring OUT back high; a pending
        // load also needs its clock.
        c.next_change_time = (!c.OUTpin || c.null_count) ? 1 : 0;
        break;
      default:
        break;
    }
    return;
  }
  // Remembered until the next clock(). If modes 1 and 5 have no count yet, write() finds the flag
  // and starts them when the count arrives.
  c.triggerGATE = 1;
  switch (c.mode) {
    case 0:
      // Mode 0 resumes rather than restarts: with 40 left when the gate rises, the next change is
      // 40 clocks away.
      if (!c.count_written)
        c.next_change_time = c.null_count ? 1 : 0;
      else if (c.null_count)
        c.next_change_time = 1;
      else if (c.OUTpin || c.write_state == MSByte_multiple)
        c.next_change_time = 0;
      else
        c.next_change_time = at_least_one(c.count_binary & 0xFFFF);
      break;
    case 1:
    case 5:
      if (c.count_written) c.next_change_time = 1;
      break;
    case 2:
    case 3:
      // The edge restarts modes 2 and 3, so the reload is due on the very next clock.
      c.next_change_time = c.count_written ? 1 : 0;
      break;
    case 4:
      if (!c.OUTpin || c.null_count)
        c.next_change_time = 1;
      else if (!c.count_written)
        c.next_change_time = 0;
      else if (c.first_pass)
        c.next_change_time = at_least_one(c.count_binary & 0xFFFF);
      else
        c.next_change_time = 0;
      break;
    default:
      break;
  }
}

bool pit_82C54::read_OUT(uint8_t cnum) {
  if (cnum > MAX_COUNTER) {
    error("Counter number incorrect in 82C54 read_OUT");
    return 0;
  }
  return counter[cnum].OUTpin != 0;
}

bool pit_82C54::read_GATE(uint8_t cnum) {
  if (cnum > MAX_COUNTER) {
    error("Counter number incorrect in 82C54 read_GATE");
    return 0;
  }
  return counter[cnum].GATE != 0;
}

uint32_t pit_82C54::get_clock_event_time(uint8_t cnum) {
  return cnum > MAX_COUNTER ? 0 : counter[cnum].next_change_time;
}

// Zeros mean no event and are skipped: distances of 0, 30 and 12 give 12. A result of 0 means that
// no counter is waiting for a change.
uint32_t pit_82C54::get_next_event_time() {
  uint32_t best = 0;
  for (int i = 0; i <= (int)MAX_COUNTER; i++) {
    uint32_t t = counter[i].next_change_time;
    if (t && (!best || t < best)) best = t;
  }
  return best;
}

// Returns the count as the guest wrote it, not the running value. It is 0 for a bad index too,
// which a caller can't tell from a written 0.
uint16_t pit_82C54::get_inlatch(int cnum) { return (cnum < 0 || cnum > 2) ? 0 : counter[cnum].inlatch; }

void pit_82C54::set_OUT_handler(uint8_t cnum, out_handler_t handler) {
  if (cnum <= MAX_COUNTER) counter[cnum].out_handler = handler;
}

void pit_82C54::print_counter(counter_type &c) {
  info("Printing Counter");
  info("count: %d", c.count);
  info("count_binary: %x", c.count_binary);
  info("counter gate: %x", c.GATE);
  info("counter OUT: %x", c.OUTpin);
  info("next_change_time: %d", c.next_change_time);
  info("End Counter Printout");
}

void pit_82C54::print_cnum(uint8_t cnum) {
  if (cnum > MAX_COUNTER) {
    error("Bad counter index to print_cnum");
    return;
  }
  print_counter(counter[cnum]);
}
