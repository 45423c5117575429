// Unwinding seam of kv_cpu_c::exception. It only records the exception and
// unwinds to the main loop's return point; classification, escalation, the
// framework report and delivery replace this file when exception delivery
// is built.
#include <csetjmp>

#include "cpu/cpu.h"

void kv_cpu_c::exception(unsigned vector, uint16_t error_code) {
  kv_cpu.pending_exception_vector = vector;
  kv_cpu.pending_exception_error_code = error_code;
  if (kv_cpu.jmp_buf_armed) longjmp(kv_cpu.jmp_buf_env, 1);
  // No return point: nothing can resume the faulting instruction.
  kv_cpu.panic("exception(%u, 0x%04x): no return point armed", vector, error_code);
  abort();
}
