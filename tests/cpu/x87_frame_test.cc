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
#include "x87_oracle_support.h"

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

// A pending error is #MF before any change from every instruction that has
// a common case of its own, under the control word FNINIT sets (which those
// shortcuts test together with the pending error) and under another one.
// All exceptions masked with ES set is no state a guest's own loads make,
// but a debugger's register write does. Memory operands through EBX, their
// page first put in the TLB, so that the shortcut is the path taken.
TEST_F(X87Frame, PendingErrorBeforeEveryShortcut) {
  const uint8_t kWarm[] = {0x8B, 0x03, 0x89, 0x03};  // mov eax, [ebx]; mov [ebx], eax
  const struct {
    const char *name;
    std::vector<uint8_t> bytes;
  } insns[] = {
      {"fadd st0, st1", {0xD8, 0xC1}},      {"fmul st0, st2", {0xD8, 0xCA}},
      {"fsub st0, st1", {0xD8, 0xE1}},      {"fdivr st0, st1", {0xD8, 0xF9}},
      {"fadd st1, st0", {0xDC, 0xC1}},      {"fdivp st1, st0", {0xDE, 0xF9}},
      {"fxch st1", {0xD9, 0xC9}},           {"fld st1", {0xD9, 0xC1}},
      {"fstp st1", {0xDD, 0xD9}},           {"fcomi st0, st1", {0xDB, 0xF1}},
      {"fucomip st0, st1", {0xDF, 0xE9}},   {"fcom st1", {0xD8, 0xD1}},
      {"fld qword [ebx]", {0xDD, 0x03}},    {"fld dword [ebx]", {0xD9, 0x03}},
      {"fild dword [ebx]", {0xDB, 0x03}},   {"fadd qword [ebx]", {0xDC, 0x03}},
      {"fimul dword [ebx]", {0xDA, 0x0B}},  {"fst qword [ebx]", {0xDD, 0x13}},
      {"fstp dword [ebx]", {0xD9, 0x1B}},   {"fistp dword [ebx]", {0xDB, 0x1B}},
      {"fist word [ebx]", {0xDF, 0x13}},
  };
  const uint32_t kData = 0x8000;
  for (uint16_t cw : {(uint16_t)0x037F, (uint16_t)0x027F, (uint16_t)0x1F7F}) {
    for (const auto &c : insns) {
      for (bool pending : {true, false}) {
        kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
        kv_cpu.cr0.val32 |= KV_CR0_NE_MASK;
        i387_t &f = kv_cpu.the_i387;
        f.init();
        f.cwd = cw;
        f.tos = 5;  // ST(0)-ST(2) in use: 1.5, 2.0, 3.0; ST(7) free
        f.twd = 0x03FF;
        f.st_space[5] = {0xC000000000000000ull, 0x3FFF};
        f.st_space[6] = {0x8000000000000000ull, 0x4000};
        f.st_space[7] = {0xC000000000000000ull, 0x4000};
        f.swd = pending ? 0x8081 : 0x0001;
        const uint64_t operand = 0x4004000000000000ull;  // 2.5 as a double; a dword of zero
        kv_harness::guest_write(kData, &operand, sizeof operand);
        kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = kData;
        std::vector<uint8_t> code(std::begin(kWarm), std::end(kWarm));
        code.insert(code.end(), c.bytes.begin(), c.bytes.end());
        const i387_t before = f;
        const std::string what = std::string(c.name) + " cw " + std::to_string(cw) + (pending ? " pending" : "");
        const int vector = kv_harness::run(code.data(), (unsigned)code.size());
        if (!pending) {
          // The same instruction runs when nothing is pending.
          EXPECT_EQ(vector, kOk) << what;
          EXPECT_TRUE(f.fip != before.fip || f.foo != before.foo) << what;
          continue;
        }
        EXPECT_EQ(vector, KV_MF_EXCEPTION) << what;
        x87test::expect_same_i387(f, before, what);
        uint64_t after = 0;
        kv_harness::guest_read(kData, &after, sizeof after);
        EXPECT_EQ(after, operand) << what;
      }
    }
  }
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
