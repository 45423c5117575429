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
