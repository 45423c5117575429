// The framework entry points the emulator calls: start-up, the per-instruction
// hooks, the guest data-access and port hooks, the exception and interrupt
// hooks, and the save/restore requests with the compressed data blocks.
// Every hook must cost a flag test when nothing of its kind is pending.
#ifndef TESK_KAVRO_HOOKS_H
#define TESK_KAVRO_HOOKS_H

#include <cstdint>
#include <cstdio>
#include <string>

class kv_cpu_c;
class kvInstruction_c;
struct kv_segment_reg_t;

namespace tesk {

// Start-up (program entry) and the banner's credit line (128-byte buffer).
void simulator_startup();
void credits(char *line);

// Per-instruction hooks (main loop and REP drivers).
void fire_interrupt();
void trigger_breakpoint(kv_cpu_c *cpu, kvInstruction_c *instr);
void save_state();
void restore_state();
void reboot_trigger();
void reset_async_event(kv_cpu_c *cpu);

// Guest data-access hooks (processor accessors). seg is a segment-register index.
void kavro_before_read_methods(kv_cpu_c *cpu, unsigned seg, uint64_t offset, unsigned size);
void kavro_before_read_methods_dqword(kv_cpu_c *cpu, unsigned seg, uint64_t offset);
void kavro_before_read_methods_RMW(kv_cpu_c *cpu, unsigned seg, uint64_t offset, unsigned size);
void kavro_after_write_methods(kv_cpu_c *cpu, unsigned seg, uint64_t offset, unsigned size);
void kavro_after_write_methods_RMW(kv_cpu_c *cpu, unsigned size);
void kavro_after_write_methods_new_stack(kv_cpu_c *cpu, kv_segment_reg_t *seg, uint64_t offset,
                                         unsigned size);
void kavro_after_write_methods_new_stack_64(kv_cpu_c *cpu, uint64_t laddr, unsigned size);

// Port hooks (I/O instructions).
uint32_t devices_inp(uint16_t port, uint32_t data, kv_cpu_c *cpu);
void devices_outp(uint16_t port, uint32_t data, kv_cpu_c *cpu);
void outInstructions();

// Exception and interrupt hooks.
void exception_method(unsigned vector, kv_cpu_c *cpu);
bool is_suppressed_interrupts(unsigned vector, kv_cpu_c *cpu);
void handle_interrupt(unsigned vector, unsigned type, kv_cpu_c *cpu);
void fire_interrupt_done(unsigned vector);

// Save, restore, reboot and interrupt-injection requests.
extern int save_kavro_request;
extern int restore_kavro_request;
extern int restore_kavro_finished;
extern int reboot_kavro_request;
extern int interrupt_injection_request;
extern int interrupt_to_fire;
extern std::string sr_path;
extern uint64_t rmw_address;  // linear address of the last read-modify-write read
int after_restore_state();

// Compressed data blocks of the saved-state folder. The caller's FILE stays open.
size_t fwrite_compressed(const void *data, size_t size, size_t count, FILE *file);
size_t fread_compressed(void *data, size_t size, size_t count, FILE *file);

}  // namespace tesk

#endif
