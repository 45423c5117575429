// Segments of a restored real-mode or virtual-8086 machine follow the rule of
// a segment load: the read and write shortcuts come with the first checked
// access, so a limit below 15 keeps its limit test.
#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "cpu_harness.h"

namespace {

TEST(RestoreSegments, ShortRealModeLimitIsStillTested) {
  for (unsigned mode : {(unsigned)KV_MODE_IA32_REAL, (unsigned)KV_MODE_IA32_V8086}) {
    kv_harness::cpu_setup(kv_harness::KV_H_REAL);
    if (mode == KV_MODE_IA32_V8086) {
      kv_cpu.cr0.val32 |= KV_CR0_PE_MASK;
      kv_cpu.eflags |= EFlagsVMMask;
    }
    kv_cpu.cpu_mode = mode;
    kv_segment_reg_t &ds = kv_cpu.sregs[KV_SEG_REG_DS];
    ds.cache.u.segment.limit_scaled = 10;  // as a saved state may hold it
    ds.cache.valid = SegValidCache | SegAccessROK | SegAccessWOK;
    kv_cpu_c::after_restore_state();
    ASSERT_EQ(mode, kv_cpu.cpu_mode);
    EXPECT_EQ(0u, ds.cache.valid & (SegAccessROK | SegAccessWOK)) << mode;
    kv_cpu.set_rip(0x1000);
    const uint8_t inside[] = {0x8A, 0x06, 0x08, 0x00};   // mov al, [0x0008]
    const uint8_t beyond[] = {0x8A, 0x06, 0x0C, 0x00};   // mov al, [0x000C]
    const uint8_t store[] = {0xC6, 0x06, 0x0C, 0x00, 1};  // mov byte [0x000C], 1
    EXPECT_EQ(-1, kv_harness::step(inside, sizeof(inside))) << mode;
    EXPECT_EQ(KV_GP_EXCEPTION, kv_harness::step(beyond, sizeof(beyond))) << mode;
    EXPECT_EQ(KV_GP_EXCEPTION, kv_harness::step(store, sizeof(store))) << mode;
  }
  kv_harness::cpu_setup(kv_harness::KV_H_REAL);
}

}  // namespace
