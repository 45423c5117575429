// The x87 instruction frame: device-not-available checks, pending-error
// delivery as #MF or as interrupt line 13, and the EFLAGS form of a
// floating-point compare relation.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "cpu_harness.h"
#include "fpu/softfloat.h"
#include "iodev/iodev.h"
#include "support/kv_log_capture.h"

namespace {

using kv_harness::step;

const int kOk = -1;
const uint8_t kFwait[] = {0x9B};

class RecordingPic : public kv_pic_stub_c {
 public:
  void raise_irq(unsigned irq) override { raised.push_back(irq); }
  void lower_irq(unsigned) override {}
  std::vector<unsigned> raised;
};

class X87Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
    kv_cpu.the_i387.init();
    kv_devices.pluginPicDevice = &pic;
  }
  void TearDown() override { kv_devices.pluginPicDevice = &kv_devices.stubPic; }
  RecordingPic pic;
};

// FWAIT: #NM only for MP together with TS; EM is not its business.
TEST_F(X87Frame, FwaitDeviceNotAvailable) {
  struct {
    uint32_t cr0_bits;
    int vector;
  } const cases[] = {
      {0, kOk},
      {KV_CR0_TS_MASK, kOk},
      {KV_CR0_MP_MASK, kOk},
      {KV_CR0_EM_MASK, kOk},
      {KV_CR0_EM_MASK | KV_CR0_TS_MASK, kOk},
      {KV_CR0_MP_MASK | KV_CR0_TS_MASK, KV_NM_EXCEPTION},
      {KV_CR0_MP_MASK | KV_CR0_TS_MASK | KV_CR0_EM_MASK, KV_NM_EXCEPTION},
  };
  for (const auto &c : cases) {
    kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
    kv_cpu.cr0.val32 |= c.cr0_bits;
    EXPECT_EQ(step(kFwait, 1), c.vector) << "cr0 bits " << c.cr0_bits;
  }
}

// A pending error (ES) with CR0.NE is #MF before the instruction changes
// anything; without NE it is the info line and line 13, and the
// instruction completes. ES itself is never cleared by delivery.
TEST_F(X87Frame, PendingErrorDelivery) {
  struct {
    bool ne;
    uint16_t swd;
    int vector;
    bool line13;
  } const cases[] = {
      {true, 0x0000, kOk, false},
      {false, 0x0000, kOk, false},
      {true, 0x0081, KV_MF_EXCEPTION, false},
      {false, 0x0081, kOk, true},
      // Exception bits without ES are not a pending error.
      {true, 0x003F, kOk, false},
  };
  for (const auto &c : cases) {
    kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
    if (c.ne) kv_cpu.cr0.val32 |= KV_CR0_NE_MASK;
    kv_cpu.the_i387.swd = c.swd;
    pic.raised.clear();
    kvtest::module_log_capture_c log(&kv_cpu);
    EXPECT_EQ(step(kFwait, 1), c.vector) << "ne " << c.ne << " swd " << c.swd;
    EXPECT_EQ(pic.raised, c.line13 ? std::vector<unsigned>{13} : std::vector<unsigned>{});
    EXPECT_EQ(log.has("math_abort: MSDOS compatibility FPU exception"), c.line13);
    EXPECT_EQ(kv_cpu.the_i387.swd, c.swd);
  }
}

// With NE clear every waiting instruction raises the line again until the
// guest clears ES; nothing stalls.
TEST_F(X87Frame, LineThirteenAtEveryWaitingInstruction) {
  kv_cpu.the_i387.swd = 0x8084;
  for (int n = 0; n < 3; n++) EXPECT_EQ(step(kFwait, 1), kOk);
  EXPECT_EQ(pic.raised, (std::vector<unsigned>{13, 13, 13}));
}

// The shared helper: called directly as the MMX and SSE handlers do.
TEST_F(X87Frame, CheckPendingCalledDirectly) {
  kv_cpu.the_i387.swd = 0x8081;
  kv_cpu_c::FPU_check_pending_exceptions();
  EXPECT_EQ(pic.raised, std::vector<unsigned>{13});
}

// Relation to EFLAGS: OF, SF, ZF, AF, PF, CF cleared, then set by the
// relation; the lazily pending flags are dropped; other bits stay.
TEST_F(X87Frame, CompareRelationToEflags) {
  struct {
    int relation;
    uint32_t flags;
  } const cases[] = {
      {float_relation_greater, 0x000},
      {float_relation_less, 0x001},
      {float_relation_equal, 0x040},
      {float_relation_unordered, 0x045},
  };
  for (const auto &c : cases) {
    for (uint32_t before : {0x000u, 0x8D5u}) {
      kv_cpu.eflags = 0x402 | before;  // DF set throughout
      kv_cpu.lf_flags_status = 0x8D5;  // as after an ADD
      kv_cpu_c::write_eflags_fpu_compare(c.relation);
      EXPECT_EQ(kv_cpu.lf_flags_status, 0u);
      EXPECT_EQ(kv_cpu_c::read_eflags(), 0x402u | c.flags) << "relation " << c.relation;
    }
  }
}

TEST_F(X87Frame, CompareUnknownRelationLeavesEflags) {
  kv_cpu.eflags = 0x8D7;
  kv_cpu.lf_flags_status = 0;
  kvtest::module_log_capture_c log(&kv_cpu);
  kv_cpu_c::write_eflags_fpu_compare(3);
  EXPECT_EQ(kv_cpu.eflags, 0x8D7u);
  EXPECT_TRUE(log.has("write_eflags: unknown floating point compare relation"));
}

}  // namespace
