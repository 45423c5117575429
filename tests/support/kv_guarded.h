// A call that a guest exception may unwind: the processor's fault return
// point armed around it, the way the main loop arms it.
#pragma once
#include <csetjmp>

#include "cpu/cpu.h"

namespace kvtest {

// What a guarded call ended with.
struct guest_fault_t {
  bool raised;
  unsigned vector;
  unsigned error_code;
};

// Runs f; a guest exception unwinds back here. f must hold no object with a
// destructor across the access.
template <class F>
guest_fault_t guarded(F &&f) {
  kv_cpu.jmp_buf_armed = 1;
  if (setjmp(kv_cpu.jmp_buf_env) == 0) {
    f();
    kv_cpu.jmp_buf_armed = 0;
    return {false, 0, 0};
  }
  kv_cpu.jmp_buf_armed = 0;
  return {true, kv_cpu.pending_exception_vector, kv_cpu.pending_exception_error_code};
}

}  // namespace kvtest
