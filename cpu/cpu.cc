// The processor object: the global kv_cpu and its construction.
#include "cpu/cpu.h"

#include <cstdio>

#include "cpu/icache.h"
#include "pc_system.h"

kv_cpu_c kv_cpu(0);

namespace {

// The "%i" escape of the log line prefix.
uint64_t kv_cpu_log_ip() { return kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx; }

void link_set_INTR(bool value) { kv_cpu_c::set_INTR(value ? 1 : 0); }
void link_async_event() { kv_cpu.async_event = 1; }
bool link_in_smm(const kv_cpu_c *cpu) { return cpu->in_smm != 0; }

}  // namespace

// Storage is zero before construction (the object is a global); only the
// fields whose idle value is not zero are set here. reset() gives the
// power-on state.
kv_cpu_c::kv_cpu_c(unsigned id) : lapic(this, id) {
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
  set_alignment_check(0);
  kv_log_set_ip_source(kv_cpu_log_ip);
  iCache.empty();
  kv_cpu_links_t links = kv_cpu_links;
  frame_links(&links);
  kv_set_cpu_links(&links);
}

void kv_cpu_c::frame_links(kv_cpu_links_t *links) {
  paging_links(links);
  links->reset = reset;
  links->set_INTR = link_set_INTR;
  links->signal_async_event = link_async_event;
  links->in_smm = link_in_smm;
  links->is_monitor = is_monitor;
  links->check_monitor = check_monitor;
  links->handle_smc = handleSMC;
  links->page_write_stamps = pageWriteStampTable;
}

kv_cpu_c::~kv_cpu_c() { ldebug("Exit."); }
