// The framework entry points the emulator calls: start-up, the per-instruction
// hooks, the guest data-access and port hooks, the exception and interrupt
// hooks, and the save/restore requests with the compressed data blocks.
// Every hook must cost a flag test when nothing of its kind is pending: the
// hot ones are inline tests here, their work is out of line (namespace
// tesk::hook_work, kavro_hooks.cc and kavro_machine_requests.cc).
#ifndef TESK_KAVRO_HOOKS_H
#define TESK_KAVRO_HOOKS_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/sal/ListenerKinds.h"
#include "core/sal/RequestByte.h"

class kv_cpu_c;
class kvInstruction_c;
struct kv_segment_reg_t;

namespace tesk {

// The requests the main loop serves at instruction boundaries, one byte each
// so that the loop tests them all as one word (instruction_requests).
// The fifth byte is the listener manager's mark that the waiting breakpoints
// changed (breakpoints_changed). Each raised also marks the event word.
struct alignas(uint64_t) instruction_requests_t {
  RequestByte interrupt_injection;
  RequestByte save;
  RequestByte restore_finished;
  RequestByte reboot;
  RequestByte breakpoints_changed;
  uint8_t unused[3];
};
static_assert(sizeof(instruction_requests_t) == sizeof(uint64_t), "the request word is one word");
extern instruction_requests_t instruction_request_flags;
inline uint64_t instruction_requests() {
  uint64_t word;
  memcpy(&word, &instruction_request_flags, sizeof(word));
  return word;
}

// Save, restore, reboot and interrupt-injection requests; the per-instruction
// ones are the bytes above under their own names.
extern RequestByte &save_kavro_request;
extern int restore_kavro_request;
extern RequestByte &restore_kavro_finished;
extern RequestByte &reboot_kavro_request;
extern RequestByte &interrupt_injection_request;
extern int interrupt_to_fire;
extern std::string sr_path;
extern uint64_t rmw_address;  // linear address of the last read-modify-write read
int after_restore_state();

// The work behind the inline hooks; called only when their test passes.
namespace hook_work {
void fire_interrupt();
void trigger_breakpoint(kv_cpu_c *cpu, kvInstruction_c *instr);
void save_state();
void restore_state();
void reboot_trigger();
void memory_access(unsigned seg, uint64_t offset, unsigned size, bool write);
void before_read_RMW(unsigned seg, uint64_t offset, unsigned size);
void after_write_RMW(unsigned size);
void after_write_new_stack(kv_segment_reg_t *seg, uint64_t offset, unsigned size);
void after_write_new_stack_64(uint64_t laddr, unsigned size);
void io_port(uint16_t port, uint32_t data, bool out);
void out_instructions();
void exception_method(unsigned vector);
void handle_interrupt(unsigned vector, unsigned type);
void fire_interrupt_done(unsigned vector);
}  // namespace hook_work

inline bool listening(uint32_t kinds) {
  return __builtin_expect((listening_kinds & kinds) != 0, 0);
}
inline bool requested(int flag) { return __builtin_expect(flag != 0, 0); }

// Start-up (program entry) and the banner's credit line (128-byte buffer).
void simulator_startup();
void credits(char *line);

// Per-instruction hooks (main loop and REP drivers).
inline void fire_interrupt() {
  if (requested(instruction_request_flags.interrupt_injection)) hook_work::fire_interrupt();
}
// The instruction the breakpoint hook saw last (the controller's current
// instruction), kept also for the instructions the prefilter lets pass.
extern kvInstruction_c *breakpoint_instruction;
// ip: the instruction's address (RIP, not advanced yet). Only an instruction
// that some waiting breakpoint may match enters the framework.
inline void trigger_breakpoint(kv_cpu_c *cpu, kvInstruction_c *instr, uint64_t ip) {
  const uint32_t kinds = listening_kinds;
  if (__builtin_expect((kinds & LISTENING_BREAKPOINT) != 0, 0)) {
    breakpoint_instruction = instr;
    if (breakpointMayMatch(kinds, ip)) hook_work::trigger_breakpoint(cpu, instr);
  }
}
// The same at the processor's RIP.
void trigger_breakpoint(kv_cpu_c *cpu, kvInstruction_c *instr);
inline void save_state() {
  if (requested(instruction_request_flags.save)) hook_work::save_state();
}
inline void restore_state() {
  if (requested(instruction_request_flags.restore_finished)) hook_work::restore_state();
}
inline void reboot_trigger() {
  if (requested(instruction_request_flags.reboot)) hook_work::reboot_trigger();
}
void reset_async_event(kv_cpu_c *cpu);

// Guest data-access hooks (processor accessors). seg is a segment-register
// index (ES 0, CS 1, SS 2, DS 3, FS 4, GS 5).
inline void kavro_before_read_methods(kv_cpu_c *, unsigned seg, uint64_t offset, unsigned size) {
  if (listening(LISTENING_MEMORY)) hook_work::memory_access(seg, offset, size, false);
}
inline void kavro_before_read_methods_dqword(kv_cpu_c *, unsigned seg, uint64_t offset) {
  if (listening(LISTENING_MEMORY)) hook_work::memory_access(seg, offset, 16, false);
}
inline void kavro_before_read_methods_RMW(kv_cpu_c *, unsigned seg, uint64_t offset,
                                          unsigned size) {
  if (listening(LISTENING_MEMORY)) hook_work::before_read_RMW(seg, offset, size);
}
inline void kavro_after_write_methods(kv_cpu_c *, unsigned seg, uint64_t offset, unsigned size) {
  if (listening(LISTENING_MEMORY)) hook_work::memory_access(seg, offset, size, true);
}
inline void kavro_after_write_methods_RMW(kv_cpu_c *, unsigned size) {
  if (listening(LISTENING_MEMORY)) hook_work::after_write_RMW(size);
}
inline void kavro_after_write_methods_new_stack(kv_cpu_c *, kv_segment_reg_t *seg, uint64_t offset,
                                                unsigned size) {
  if (listening(LISTENING_MEMORY)) hook_work::after_write_new_stack(seg, offset, size);
}
inline void kavro_after_write_methods_new_stack_64(kv_cpu_c *, uint64_t laddr, unsigned size) {
  if (listening(LISTENING_MEMORY)) hook_work::after_write_new_stack_64(laddr, size);
}
// Never called: system accesses are not reported.
inline void kavro_before_read_methods_system() {}
inline void kavro_after_write_methods_system() {}

// Port hooks (I/O instructions). devices_inp returns the value the guest gets.
inline uint32_t devices_inp(uint16_t port, uint32_t data, kv_cpu_c *) {
  if (listening(LISTENING_OTHER)) hook_work::io_port(port, data, false);
  return data;
}
inline void devices_outp(uint16_t port, uint32_t data, kv_cpu_c *) {
  if (listening(LISTENING_OTHER)) hook_work::io_port(port, data, true);
}
inline void outInstructions() {
  if (listening(LISTENING_OTHER)) hook_work::out_instructions();
}

// Exception and interrupt hooks. A suppressed vector is not delivered.
inline void exception_method(unsigned vector, kv_cpu_c *) {
  if (listening(LISTENING_OTHER)) hook_work::exception_method(vector);
}
bool is_suppressed_interrupts(unsigned vector, kv_cpu_c *cpu);
inline void handle_interrupt(unsigned vector, unsigned type, kv_cpu_c *) {
  // The injection needs the event type to recognise its own delivery.
  if (listening(LISTENING_OTHER) || requested(instruction_request_flags.interrupt_injection))
    hook_work::handle_interrupt(vector, type);
}
inline void fire_interrupt_done(unsigned vector) {
  if (requested(instruction_request_flags.interrupt_injection)) hook_work::fire_interrupt_done(vector);
}

// Compressed data blocks of the saved-state folder. The caller's FILE stays open.
size_t fwrite_compressed(const void *data, size_t size, size_t count, FILE *file);
size_t fread_compressed(void *data, size_t size, size_t count, FILE *file);

}  // namespace tesk

#endif
