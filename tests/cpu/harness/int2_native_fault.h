// Harness extension for the divide tests: a host run (kv_harness::native_run)
// that survives the host's divide error. SIGFPE is caught on an alternate
// stack and unwinds back here, so a faulting instruction reports `faulted`
// and leaves the registers as they were given. Header-only, so the harness
// sources and the suite's build stay as they are.
#ifndef KV_TESTS_CPU_HARNESS_INT2_NATIVE_FAULT_H
#define KV_TESTS_CPU_HARNESS_INT2_NATIVE_FAULT_H

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <vector>

#include "cpu_harness.h"

namespace kv_harness {

namespace native_fault_detail {
inline sigjmp_buf &env() {
  static sigjmp_buf e;
  return e;
}
inline void on_sigfpe(int) { siglongjmp(env(), 1); }
}  // namespace native_fault_detail

// Returns false when no executable buffer can be had. On a host divide error
// *faulted is true and *regs is unchanged.
inline bool native_run_catching_de(const std::vector<uint8_t> &code, native_regs_t *regs,
                                   bool *faulted) {
  static uint8_t alt_stack[1 << 16];
  static bool installed = false;
  if (!installed) {
    stack_t ss = {};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof(alt_stack);
    sigaltstack(&ss, nullptr);
    struct sigaction sa = {};
    sa.sa_handler = native_fault_detail::on_sigfpe;
    sa.sa_flags = SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGFPE, &sa, nullptr);
    installed = true;
  }
  const native_regs_t saved = *regs;
  *faulted = false;
  // The run's own frame is abandoned by the jump (its code buffer is not
  // freed): acceptable for a test process.
  if (sigsetjmp(native_fault_detail::env(), 1)) {
    *regs = saved;
    *faulted = true;
    return true;
  }
  return native_run(code, regs);
}

}  // namespace kv_harness

#endif
