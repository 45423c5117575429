// The tests the memory module's access paths share (memory.cc and
// misc_mem.cc): the SMRAM window, whether a processor is in SMM, and the PCI
// host bridge's memory types of the legacy window (0 without a bridge).
#ifndef KV_MEMORY_MEM_PATHS_H
#define KV_MEMORY_MEM_PATHS_H

#include "memory/memory.h"
#include "pc_system.h"

inline bool kv_mem_in_smram_window(kv_phy_address a) { return a >= 0xA0000 && a <= 0xBFFFF; }

inline bool kv_mem_cpu_in_smm(const kv_cpu_c *cpu) {
  return cpu && kv_cpu_links.in_smm && kv_cpu_links.in_smm(cpu);
}

inline unsigned kv_mem_rd_type(kv_phy_address a) {
  return kv_mem_device_links.rd_memType ? kv_mem_device_links.rd_memType((uint32_t)a) : 0;
}
inline unsigned kv_mem_wr_type(kv_phy_address a) {
  return kv_mem_device_links.wr_memType ? kv_mem_device_links.wr_memType((uint32_t)a) : 0;
}

#endif
