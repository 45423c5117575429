// Support for the processor-state tests: a clean register state per test and
// stand-ins for the mode-tracking operations, used only while the processor
// library does not provide them yet (a real definition overrides these).
#include <cstring>

#include "cpu/cpu.h"

__attribute__((weak)) void kv_cpu_c::handleCpuModeChange() {}
__attribute__((weak)) void kv_cpu_c::handleAlignmentCheck() {}

void kv_test_reset_cpu_state() {
  memset(kv_cpu.gen_reg, 0, sizeof(kv_cpu.gen_reg));
  memset(&kv_cpu.oszapc, 0, sizeof(kv_cpu.oszapc));
  memset(kv_cpu.sregs, 0, sizeof(kv_cpu.sregs));
  kv_cpu.eflags = EFlagsAlwaysOne;
  kv_cpu.lf_flags_status = 0;
  kv_cpu.cr0.val32 = 0;
  kv_cpu.efer.val32 = 0;
  kv_cpu.cpu_mode = KV_MODE_IA32_REAL;
  kv_cpu.async_event = 0;
  kv_cpu.jmp_buf_armed = 0;
  kv_cpu.pending_exception_vector = 0;
  kv_cpu.pending_exception_error_code = 0;
}
