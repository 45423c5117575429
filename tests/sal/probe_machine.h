// A machine for running guest code through the real processor loop in the
// test process: guest memory, the timer service and the decoder set up, and
// the state the null-kernel loader leaves (flat 32-bit protected mode at
// ring 0, paging off).
#ifndef TESK_TESTS_SAL_PROBE_MACHINE_H
#define TESK_TESTS_SAL_PROBE_MACHINE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/sal/kavro/kavro_hooks.h"
#include "cpu/cpu.h"
#include "cpu/decoder.h"
#include "cpu/icache.h"
#include "memory/memory.h"
#include "pc_system.h"
#include "plugin.h"
#include "support/kv_test_support.h"
#include "tests/cpu/loop_machine.h"

namespace probetest {

class ProbeMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    kv_cpu_links_t links = {};
    kv_cpu_c::frame_links(&links);
    kv_set_cpu_links(&links);
    kv_set_registry_links(nullptr);
    kv_pc_system.initialize(1000000);
    kv_pc_system.set_enable_a20(1);
    kv_mem.new_init();
    kv_mem.cleanup_memory();
    kv_mem.init_memory(32 * 0x100000, 32 * 0x100000);
    kv_cpu.isa_extensions_bitmask = KV_CPU_X87 | KV_CPU_486 | KV_CPU_PENTIUM | KV_CPU_P6;
    init_FetchDecodeTables();
    kv_cpu_c::reset(KV_RESET_HARDWARE);
    memset(pageWriteStampTable, 0, sizeof(pageWriteStampTable));
  }
  void TearDown() override {
    tesk::restore_kavro_request = 0;
    tesk::restore_kavro_finished = 0;
    kv_cpu.jmp_buf_armed = 0;
    kv_cpu.async_event = 0;
    kv_pc_system.kill_kavro_request = 0;
    kv_mem.new_init();
    kv_mem.cleanup_memory();
    kv_set_cpu_links(nullptr);
  }
  // Guest bytes at a physical address.
  static void place(uint64_t addr, const std::string &bytes) {
    ASSERT_TRUE(kv_mem.dbg_set_mem(addr, (unsigned)bytes.size(),
                                   reinterpret_cast<const uint8_t *>(bytes.data())));
  }
  // Flat 32-bit protected mode at ring 0, about to run the code at entry.
  static void flat32(uint64_t entry) {
    looptest::flat_protected_mode((uint32_t)entry);
    kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x200000;
  }
  // What the null-kernel loader leaves: the image at 1 MiB, entered at entry.
  static void load(const std::string &bin, uint64_t entry) {
    const std::string image = kvtest::read_file(bin);
    ASSERT_FALSE(image.empty()) << bin;
    place(0x100000, image);
    flat32(entry);
  }
};

}  // namespace probetest

#endif
