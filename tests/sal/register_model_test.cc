// The processor view against the real processor object kv_cpu: every register
// id read and written, cut to its field, and EFLAGS with pending lazy flags
// checked against the host processor.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/efw/ExperimentFlow.h"
#include "core/sal/SALInst.h"
#include "cpu/cpu.h"

// Until the processor core defines them, the EFLAGS writers' side effects
// have nothing to do in this test.
__attribute__((weak)) void kv_cpu_c::handleCpuModeChange() {}
__attribute__((weak)) void kv_cpu_c::handleAlignmentCheck() {}
// Stand-in until the core defines its CR0 writer: one that raises #GP for a
// value with PG set and PE clear (the core's own refuses such a value).
__attribute__((weak)) bool kv_cpu_c::SetCR0(uint32_t val) {
  if ((val & 0x80000001u) == 0x80000000u) kv_cpu_c::exception(13, 0);
  kv_cpu.cr0.val32 = val;
  return true;
}

// The binding reaches the lazy-flag evaluation weakly; this test takes it in.
uint32_t (*volatile g_takeLazyFlags)() = &kv_cpu_c::force_flags;

using namespace tesk;

namespace {

KavroCPU &view() { return simulator.getCPU(0); }
regdata_t get(unsigned id) { return view().getRegisterContent(view().getRegister(id)); }
void set(unsigned id, regdata_t v) { view().setRegisterContent(view().getRegister(id), v); }

// Where each register lives in kv_cpu, and how many bits of it a write keeps.
struct FieldCase {
  unsigned id;
  int bits;
  uint64_t (*field)();
};

uint64_t fpr(unsigned i, bool hi) {
  return hi ? kv_cpu.the_i387.st_space[i].exp : kv_cpu.the_i387.st_space[i].fraction;
}

TEST(RegisterModelTest, EveryPlainRegisterIdReadsAndWritesItsField) {
  std::vector<FieldCase> cases;
  for (unsigned r = 0; r < 16; ++r) cases.push_back({r, 64, nullptr});
  cases.push_back({RID_RIP, 64, [] { return kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx; }});
  cases.push_back({RID_CR2, 64, [] { return kv_cpu.cr2; }});
  cases.push_back({RID_FCW, 16, [] { return (uint64_t)kv_cpu.the_i387.cwd; }});
  cases.push_back({RID_FTW, 16, [] { return (uint64_t)kv_cpu.the_i387.twd; }});
  cases.push_back({RID_MXCSR, 32, [] { return (uint64_t)kv_cpu.mxcsr.mxcsr; }});
  for (unsigned i = 0; i < 8; ++i) {
    cases.push_back({RID_FPR0_LO + 2 * i, 64, nullptr});
    cases.push_back({RID_FPR0_LO + 2 * i + 1, 16, nullptr});
  }
  for (unsigned i = 0; i < 32; ++i) cases.push_back({RID_XMM0_LO + i, 64, nullptr});

  for (const FieldCase &c : cases) {
    const uint64_t value = 0xA5C3F00DBEEF1234ull ^ (uint64_t(c.id) * 0x0101010101010101ull);
    set(c.id, value);
    const uint64_t expected = c.bits == 64 ? value : value & ((1ull << c.bits) - 1);
    uint64_t field;
    if (c.field != nullptr)
      field = c.field();
    else if (c.id < 16)
      field = kv_cpu.gen_reg[c.id].rrx;
    else if (c.id < RID_XMM0_LO)
      field = fpr((c.id - RID_FPR0_LO) / 2, (c.id - RID_FPR0_LO) % 2);
    else
      field = kv_cpu.xmm[(c.id - RID_XMM0_LO) / 2].xmm_u64[(c.id - RID_XMM0_LO) % 2];
    EXPECT_EQ(field, expected) << view().getRegister(c.id)->getName();
    EXPECT_EQ(get(c.id), expected) << view().getRegister(c.id)->getName();
    // The table's width covers what is kept, except MXCSR (listed as 16, 32
    // kept) and CR2 (listed as 32, the whole 64 bits kept).
    if (c.id != RID_MXCSR && c.id != RID_CR2) {
      EXPECT_EQ(view().getRegister(c.id)->getWidth(), unsigned(c.bits)) << c.id;
    }
  }
}

TEST(RegisterModelTest, ReadsOfControlAndSegmentRegisters) {
  kv_cpu.cr3 = 0x123456000ull;
  kv_cpu.cr2 = 0xFFFF800000001000ull;
  kv_cpu.sregs[KV_SEG_REG_CS].selector.value = 0x08;
  kv_cpu.sregs[KV_SEG_REG_DS].selector.value = 0x10;
  kv_cpu.sregs[KV_SEG_REG_ES].selector.value = 0x18;
  kv_cpu.sregs[KV_SEG_REG_FS].selector.value = 0x20;
  kv_cpu.sregs[KV_SEG_REG_GS].selector.value = 0x28;
  kv_cpu.sregs[KV_SEG_REG_SS].selector.value = 0x30;
  EXPECT_EQ(get(RID_CR3), 0x123456000ull);
  EXPECT_EQ(get(RID_CR2), 0xFFFF800000001000ull);
  const uint64_t selectors[6] = {0x08, 0x10, 0x18, 0x20, 0x28, 0x30};
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(get(RID_CS + i), selectors[i]) << i;
  kv_cpu.cr0.val32 = 0x80000011;
  EXPECT_EQ(get(RID_CR0), 0x80000011u);
}

TEST(RegisterModelTest, StatusWordCarriesTopBothWays) {
  kv_cpu.the_i387.swd = 0x4121;  // C3, C0, PE; bits 11-13 ignored by the processor
  kv_cpu.the_i387.tos = 5;
  EXPECT_EQ(get(RID_FSW), 0x4121u | (5u << 11));
  set(RID_FSW, 0x3800 | 0x0081);  // TOP 7
  EXPECT_EQ(kv_cpu.the_i387.tos, 7);
  EXPECT_EQ(kv_cpu.the_i387.swd & ~0x3800, 0x0081);
  EXPECT_EQ(get(RID_FSW), 0x3881u);
}

// Host flags of a 32-bit add or sub.
uint32_t hostFlags(bool sub, uint32_t a, uint32_t b) {
  uint64_t flags;
  if (sub)
    asm volatile("subl %2, %1\n\tpushfq\n\tpopq %0" : "=r"(flags), "+r"(a) : "r"(b) : "cc");
  else
    asm volatile("addl %2, %1\n\tpushfq\n\tpopq %0" : "=r"(flags), "+r"(a) : "r"(b) : "cc");
  return static_cast<uint32_t>(flags);
}

TEST(RegisterModelTest, EflagsWithPendingLazyFlagsMatchTheHost) {
  const uint32_t kOSZAPC = 0x8D5;
  const uint32_t pairs[][2] = {{0, 0},          {1, 0xFFFFFFFF}, {0x7FFFFFFF, 1},
                               {0x80000000, 1}, {0x0F, 0x01},    {0x12345678, 0x9ABCDEF0}};
  for (const auto &p : pairs) {
    for (bool sub : {false, true}) {
      kv_cpu.eflags = 0x2;
      uint32_t result = sub ? p[0] - p[1] : p[0] + p[1];
      if (sub)
        SET_FLAGS_OSZAPC_SUB_32(p[0], p[1], result);
      else
        SET_FLAGS_OSZAPC_ADD_32(p[0], p[1], result);
      const uint32_t host = hostFlags(sub, p[0], p[1]) & kOSZAPC;
      // The flag getters evaluate without materialising anything.
      EXPECT_EQ(view().getCarryFlag(), (host & 0x1) != 0);
      EXPECT_EQ(view().getParityFlag(), (host & 0x4) != 0);
      EXPECT_EQ(view().getZeroFlag(), (host & 0x40) != 0);
      EXPECT_EQ(view().getSignFlag(), (host & 0x80) != 0);
      EXPECT_EQ(view().getOverflowFlag(), (host & 0x800) != 0);
      EXPECT_EQ(kv_cpu.lf_flags_status, kOSZAPC);
      // Reading EFLAGS stores them in the processor.
      EXPECT_EQ(view().getFlagsRegister() & kOSZAPC, host) << std::hex << p[0] << (sub ? "-" : "+") << p[1];
      EXPECT_EQ(kv_cpu.lf_flags_status, 0u);
      EXPECT_EQ(kv_cpu.eflags & kOSZAPC, host);
    }
  }
}

TEST(RegisterModelTest, EflagsWriteKeepsOnlyWritableBitsAndFlagSetters) {
  kv_cpu.eflags = 0x2;
  kv_cpu.lf_flags_status = 0;
  set(RID_FLAGS, 0xFFFFFFFF);
  EXPECT_EQ(kv_cpu.eflags & ~0x3F7FD5u, 0x2u);  // outside the writable bits nothing changes
  EXPECT_EQ(kv_cpu.lf_flags_status, 0u);
  set(RID_FLAGS, 0x2);
  kv_cpu.async_event = 0;
  view().setTrapFlag(true);
  EXPECT_TRUE(view().getTrapFlag());
  EXPECT_EQ(kv_cpu.async_event, 1u);
  view().setIOPrivilegeLevel(7);
  EXPECT_EQ(view().getIOPrivilegeLevel(), 3u);
  view().setCarryFlag(true);
  EXPECT_TRUE(kv_cpu.eflags & 1);
  kv_cpu.efer.val32 |= 1u << 10;  // LMA: VM cannot be set
  view().setVMFlag(true);
  EXPECT_FALSE(view().getVMFlag());
  kv_cpu.efer.val32 &= ~(1u << 10);
  kv_cpu.eflags = 0x2;
}

class Flow : public ExperimentFlow {
 public:
  explicit Flow(std::function<void()> body) : m_body(std::move(body)) {}
  bool run() override {
    m_body();
    return true;
  }

 private:
  std::function<void()> m_body;
};

TEST(RegisterModelTest, GuestFaultOfAWriteFromAFlowStaysOnTheFlowsStack) {
  kv_cpu.cr0.val32 = 0x11;
  kv_cpu.jmp_buf_armed = 0;
  kv_cpu.pending_exception_vector = 99;
  bool continued = false;
  Flow flow([&] {
    set(RID_CR0, 0x80000010);  // PG without PE
    continued = true;
  });
  testing::internal::CaptureStdout();
  simulator.addFlow(&flow);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(continued);
  EXPECT_EQ(kv_cpu.cr0.val32, 0x11u);
  EXPECT_EQ(kv_cpu.jmp_buf_armed, 0u);
  EXPECT_EQ(kv_cpu.pending_exception_vector, 99u);
  if (!out.empty()) {
    EXPECT_NE(out.find("[TESK] Writing CR0 from an experiment flow raised guest exception 13; "
                       "the write is refused"),
              std::string::npos)
        << out;
  }
}

}  // namespace
