// The hooks the emulator calls at instruction boundaries, on guest data
// accesses, on port I/O and on exceptions and interrupts. The emulator binding
// turns each into an event for the controller; until that binding is in place
// every hook is the real entry point with nothing behind it, so the emulator
// links and runs untraced.
#include "core/sal/kavro/kavro_hooks.h"

namespace tesk {

// Linear address of the last read-modify-write read, reused by its write half.
uint64_t rmw_address = 0;

void fire_interrupt() {}
void trigger_breakpoint(kv_cpu_c *, kvInstruction_c *) {}
void save_state() {}
void restore_state() {}
void reboot_trigger() {}
void reset_async_event(kv_cpu_c *) {}

void kavro_before_read_methods(kv_cpu_c *, unsigned, uint64_t, unsigned) {}
void kavro_before_read_methods_dqword(kv_cpu_c *, unsigned, uint64_t) {}
void kavro_before_read_methods_RMW(kv_cpu_c *, unsigned, uint64_t, unsigned) {}
void kavro_after_write_methods(kv_cpu_c *, unsigned, uint64_t, unsigned) {}
void kavro_after_write_methods_RMW(kv_cpu_c *, unsigned) {}
void kavro_after_write_methods_new_stack(kv_cpu_c *, kv_segment_reg_t *, uint64_t, unsigned) {}
void kavro_after_write_methods_new_stack_64(kv_cpu_c *, uint64_t, unsigned) {}

uint32_t devices_inp(uint16_t, uint32_t data, kv_cpu_c *) { return data; }
void devices_outp(uint16_t, uint32_t, kv_cpu_c *) {}
void outInstructions() {}

void exception_method(unsigned, kv_cpu_c *) {}
bool is_suppressed_interrupts(unsigned, kv_cpu_c *) { return false; }
void handle_interrupt(unsigned, unsigned, kv_cpu_c *) {}
void fire_interrupt_done(unsigned) {}

}  // namespace tesk
