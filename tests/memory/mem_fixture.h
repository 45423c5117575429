// A guest memory set up for one test, with the processor and the PCI host
// bridge replaced by small fakes installed through the link tables.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "memory/memory.h"
#include "pc_system.h"
#include "plugin.h"
#include "tests/memory/log_capture.h"

namespace memtest {

const uint64_t MiB = 0x100000;

// State behind the link functions below. A test changes a field and the next call through the
// links sees it; the vectors collect what the memory code reported.
struct fake_machine_t {
  bool smm = false;
  unsigned rd_type = 0, wr_type = 0;
  int tlb_flushes = 0;
  // One entry per 4 KiB page, indexed by address >> 12: 0xEC000 uses entry 0xEC, and 0x100000
  // entries span 4 GiB. Don't resize it after init(), which hands out its data pointer.
  std::vector<uint32_t> stamps = std::vector<uint32_t>(0x100000, 0);
  std::vector<std::pair<uint64_t, uint32_t>> smc;
  uint64_t monitor_page = ~0ull;  // page armed by MONITOR
  std::vector<uint64_t> monitor_checks;
};
// The link functions get no context argument, so they find the current test's machine here. Null
// outside init() to TearDown().
inline fake_machine_t *fake = nullptr;

// Any non-null pointer stands for the processor as caller.
inline kv_cpu_c *cpu_caller() {
  static int token;
  return reinterpret_cast<kv_cpu_c *>(&token);
}

inline bool fake_in_smm(const kv_cpu_c *) { return fake->smm; }
inline void fake_tlb_flush() { fake->tlb_flushes++; }
// Rounds the start down to its page, so a write into the middle of the armed page still matches:
// 64 bytes at 0x300020 cover 0x300000 up to 0x300060, which holds page 0x300000.
inline bool fake_is_monitor(kv_phy_address begin, unsigned len) {
  return fake->monitor_page >= (begin & ~0xFFFull) && fake->monitor_page < begin + len;
}
inline void fake_check_monitor(kv_phy_address begin, unsigned) {
  fake->monitor_checks.push_back(begin);
}
inline void fake_handle_smc(kv_phy_address a, uint32_t mask) { fake->smc.push_back({a, mask}); }
inline unsigned fake_rd_type(uint32_t) { return fake->rd_type; }
inline unsigned fake_wr_type(uint32_t) { return fake->wr_type; }

class MemFixture : public ::testing::Test {
 protected:
  // Sizes are in bytes, and host may be smaller than guest. The fake is set before the links that
  // dereference it.
  void init(uint64_t guest, uint64_t host) {
    fake = &machine;
    kv_cpu_links_t cpu = {};
    cpu.tlb_flush = fake_tlb_flush;
    cpu.in_smm = fake_in_smm;
    cpu.is_monitor = fake_is_monitor;
    cpu.check_monitor = fake_check_monitor;
    cpu.handle_smc = fake_handle_smc;
    cpu.page_write_stamps = machine.stamps.data();
    kv_set_cpu_links(&cpu);
    kv_mem_device_links_t dev = {};
    dev.rd_memType = fake_rd_type;
    dev.wr_memType = fake_wr_type;
    kv_set_mem_device_links(&dev);
    kv_pc_system.set_enable_a20(1);
    log.reset(new kv_log_capture_c(&kv_mem));
    plugin_log.reset(new kv_log_capture_c(pluginlog));
    kv_mem.new_init();
    kv_mem.cleanup_memory();
    kv_mem.init_memory(guest, host);
  }
  void SetUp() override { init(32 * MiB, 32 * MiB); }
  void TearDown() override {
    kv_mem.new_init();
    kv_mem.cleanup_memory();
    kv_pc_system.set_enable_a20(1);
    kv_set_cpu_links(nullptr);
    kv_set_mem_device_links(nullptr);
    log.reset();
    plugin_log.reset();
    // Cleared last, after the links that lead to it are gone.
    fake = nullptr;
  }

  // The result of the read is ignored: if nothing stores a byte, the caller gets init back, which
  // by default differs from the 0xFF of absent RAM.
  uint8_t read8(kv_cpu_c *cpu, uint64_t a, uint8_t init = 0xEE) {
    uint8_t v = init;
    kv_mem.readPhysicalPage(cpu, a, 1, &v);
    return v;
  }
  void write8(kv_cpu_c *cpu, uint64_t a, uint8_t v) { kv_mem.writePhysicalPage(cpu, a, 1, &v); }

  fake_machine_t machine;
  std::unique_ptr<kv_log_capture_c> log;
  std::unique_ptr<kv_log_capture_c> plugin_log;
};

}  // namespace memtest
