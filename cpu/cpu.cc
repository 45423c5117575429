// The processor object: the global kv_cpu and its construction.
#include "cpu/cpu.h"

#include <cstdio>

kv_cpu_c kv_cpu(0);

namespace {

// The "%i" escape of the log line prefix.
uint64_t kv_cpu_log_ip() { return kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx; }

}  // namespace

// Storage is zero before construction (the object is a global); only the
// fields whose idle value is not zero are set here. reset() gives the
// power-on state.
kv_cpu_c::kv_cpu_c(unsigned id) {
  char name[16];
  snprintf(name, sizeof(name), "CPU%x", id);
  put(name);
  kv_cpuid = id;
  eflags = EFlagsAlwaysOne;
  mxcsr.mxcsr = MXCSR_RESET;
  monitor.monitor_begin = 0xFFFFFFFF;
  monitor.monitor_end = 0xFFFFFFFF;
  monitor.armed = 0;
  vmcsptr = ~KV_CONST64(0);
  vmxonptr = ~KV_CONST64(0);
  kv_log_set_ip_source(kv_cpu_log_ip);
}

kv_cpu_c::~kv_cpu_c() { ldebug("Exit."); }
