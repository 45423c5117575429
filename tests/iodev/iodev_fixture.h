// A machine's device layer built inside the test process: the parameter tree
// with its defaults, the timer service, guest memory, a fake processor INTR
// line, and the whole log output captured.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "iodev/iodev.h"
#include "memory/memory.h"
#include "pc_system.h"
#include "plugin.h"
#include "support/kv_log_capture.h"

namespace iodevtest {

const uint64_t MiB = 0x100000;

// Everything every log module writes to the shared output.
typedef kvtest::shared_log_capture_c io_capture_c;

struct fake_cpu_t {
  std::vector<int> intr;  // every level set on the INTR line
  int resets = 0;
  int level() const { return intr.empty() ? 0 : intr.back(); }
};
inline fake_cpu_t fake_cpu;
inline void fake_set_intr(bool v) { fake_cpu.intr.push_back(v ? 1 : 0); }
inline void fake_reset(unsigned) { fake_cpu.resets++; }

inline void clear_pc_timers() {
  for (unsigned i = kv_pc_system.numTimers; i-- > 1;) {
    kv_pc_system.deactivate_timer(i);
    kv_pc_system.unregisterTimer(i);
  }
}

inline void set_bool(const char *path, bool v) { SIM->get_param_bool(path)->set(v); }
inline void set_num(const char *path, int64_t v) { SIM->get_param_num(path)->set(v); }

// A driver's DMA channel set-up (0-3 8-bit, 5-7 16-bit): mode byte, address
// and count in units of the channel, then the channel unmasked.
inline void program_dma_channel(unsigned ch, uint8_t mode, uint32_t addr, uint16_t count) {
  auto out = [](uint16_t port, uint8_t v) { kv_devices.outp(port, v, 1); };
  bool hi = ch > 3;
  unsigned c = ch & 3;
  static const uint16_t page8[4] = {0x87, 0x83, 0x81, 0x82};
  static const uint16_t page16[4] = {0x8F, 0x8B, 0x89, 0x8A};
  uint16_t a = hi ? (uint16_t)((addr >> 1) & 0xFFFF) : (uint16_t)(addr & 0xFFFF);
  uint16_t base = hi ? 0xC0 : 0;
  unsigned step = hi ? 2 : 1;
  out((uint16_t)(base + 0x0C * step), 0);  // flip-flop
  out((uint16_t)(base + 0x0B * step), (uint8_t)(mode | c));
  out((uint16_t)(base + 2 * c * step), (uint8_t)a);
  out((uint16_t)(base + 2 * c * step), (uint8_t)(a >> 8));
  out((uint16_t)(base + (2 * c + 1) * step), (uint8_t)count);
  out((uint16_t)(base + (2 * c + 1) * step), (uint8_t)(count >> 8));
  out(hi ? page16[c] : page8[c], (uint8_t)(addr >> 16));
  out((uint16_t)(base + 0x0A * step), (uint8_t)c);  // unmask
}

class DeviceMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    kv_delete_siminterface();
    kv_init_siminterface();
    kv_init_options();
    SIM->init_save_restore();
    log = new io_capture_c();
    clear_pc_timers();
    kv_pc_system.initialize(1000000);
    kv_pc_system.set_enable_a20(1);
    kv_mem.cleanup_memory();
    kv_mem.init_memory(ram, ram);
    fake_cpu = fake_cpu_t();
    kv_cpu_links_t cpu = {};
    cpu.set_INTR = fake_set_intr;
    cpu.reset = fake_reset;
    kv_set_cpu_links(&cpu);
  }
  void TearDown() override {
    teardown();
    delete log;
    log = nullptr;
    kv_set_cpu_links(nullptr);
    kv_set_registry_links(nullptr);
    kv_set_mem_device_links(nullptr);
    kv_config_set_media_ops(nullptr);
    kv_mem.cleanup_memory();
    kv_delete_siminterface();
  }
  void build() {
    DEV_init_devices();
    built = true;
  }
  // The registry's part of the machine teardown, then the timer table.
  void teardown() {
    if (built) kv_devices.exit();
    built = false;
    clear_pc_timers();
  }

  uint64_t ram = 32 * MiB;
  bool built = false;
  io_capture_c *log = nullptr;
};

}  // namespace iodevtest
