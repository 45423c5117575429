// The VMCS field map and its accessors: slots of the published encodings,
// the supported set, the capability MSRs against the control constants, the
// host-pointer and physical paths, and decoded code in the VMCS page.
#include <cstring>
#include <vector>

#include "cpu/vmcs.h"
#include "tests/cpu/loop_support.h"
#include "tests/memory/log_capture.h"

namespace looptest {
namespace {

const uint64_t kVmcs = 0x20000;

unsigned width_bytes(uint32_t encoding) {
  switch (VMCS_FIELD_WIDTH(encoding)) {
    case VMCS_FIELD_WIDTH_16BIT: return 2;
    case VMCS_FIELD_WIDTH_32BIT: return 4;
    case VMCS_FIELD_WIDTH_64BIT: return (encoding & 1) ? 4 : 8;
    default: return 8;
  }
}

class Vmcs : public LoopFixture {
 protected:
  void SetUp() override {
    LoopFixture::SetUp();
    kv_cpu_c::init_VMCS();
  }
  void TearDown() override {
    kv_cpu_c::set_VMCSPTR(~KV_CONST64(0));
    LoopFixture::TearDown();
  }
  std::vector<uint8_t> page(uint64_t a) {
    std::vector<uint8_t> v(4096);
    kv_mem.readPhysicalPage(nullptr, a, 4096, v.data());
    return v;
  }
};

TEST_F(Vmcs, PublishedEncodingsHaveTheirSlots) {
  const struct {
    uint32_t encoding, offset;
  } cases[] = {
      {VMCS_16BIT_CONTROL_VPID, 16},           {VMCS_16BIT_GUEST_ES_SELECTOR, 528},
      {VMCS_16BIT_HOST_ES_SELECTOR, 784},      {VMCS_64BIT_CONTROL_IO_BITMAP_A, 1040},
      {VMCS_64BIT_CONTROL_IO_BITMAP_A_HI, 1044}, {VMCS_32BIT_CONTROL_PIN_BASED_EXEC_CONTROLS, 2064},
      {VMCS_32BIT_INSTRUCTION_ERROR, 2320},    {VMCS_32BIT_VMEXIT_REASON, 2328},
      {VMCS_32BIT_GUEST_ES_LIMIT, 2576},       {VMCS_32BIT_HOST_IA32_SYSENTER_CS_MSR, 2832},
      {VMCS_CONTROL_CR0_GUEST_HOST_MASK, 3088}, {VMCS_VMEXIT_QUALIFICATION, 3344},
      {VMCS_GUEST_CR0, 3600},                  {VMCS_GUEST_IA32_SYSENTER_EIP_MSR, 3752},
      {VMCS_HOST_RIP, 3944},
  };
  for (const auto &c : cases) EXPECT_EQ(c.offset, vmcs_field_offset(c.encoding)) << std::hex << c.encoding;
}

TEST_F(Vmcs, SupportedEncodingsFollowTheSlotRuleWithoutOverlap) {
  std::vector<uint32_t> owner(VMX_VMCS_AREA_SIZE, 0xFFFFFFFFu);
  unsigned supported = 0;
  for (uint32_t e = 0; e < 0x10000; e++) {
    const uint32_t off = vmcs_field_offset(e);
    EXPECT_EQ(kv_cpu_c::vmcs_field_supported(e), off != 0xFFFFFFFFu) << std::hex << e;
    if (off == 0xFFFFFFFFu) continue;
    supported++;
    EXPECT_EQ(VMCS_DATA_OFFSET + (VMCS_FIELD_INDEX(e) * 64 + VMCS_FIELD(e)) * 4, off) << std::hex << e;
    ASSERT_LE(off + width_bytes(e), (uint32_t)VMX_VMCS_AREA_SIZE) << std::hex << e;
    for (uint32_t b = off; b < off + width_bytes(e); b++) {
      const uint32_t prev = owner[b];
      // Only a 64-bit field and its high half share bytes.
      const bool high_half = VMCS_FIELD_WIDTH(e) == VMCS_FIELD_WIDTH_64BIT && (e & 1) && prev == e - 1;
      EXPECT_TRUE(prev == 0xFFFFFFFFu || high_half) << std::hex << e << " overlaps " << prev;
      owner[b] = e;
    }
  }
  // 1 + 8 + 7 + 14 + 6 + 2 + 2 + 8 + 8 + 4 + 16 + 8 + 22 + 1 + 8 + 6 + 20 + 12
  EXPECT_EQ(153u, supported);
}

TEST_F(Vmcs, UnsupportedEncodings) {
  const struct {
    uint32_t encoding;
    const char *why;
  } cases[] = {
      {0x4001, "odd encoding of a 32-bit field"},
      {VMCS_64BIT_GUEST_IA32_PERF_GLOBAL_CTRL, "guest PERF_GLOBAL_CTRL"},
      {VMCS_64BIT_HOST_IA32_PERF_GLOBAL_CTRL, "host PERF_GLOBAL_CTRL"},
      {0x4020, "past the 32-bit controls"},
      {0x1000 | VMCS_32BIT_CONTROL_PIN_BASED_EXEC_CONTROLS, "bit 12"},
      {0x8000 | VMCS_GUEST_RIP, "bit 15"},
      {0x10000 | VMCS_16BIT_CONTROL_VPID, "bit 16"},
      {0x482C, "index 44"},
      {0x6C2C, "index 44, natural host"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(0xFFFFFFFFu, vmcs_field_offset(c.encoding)) << c.why;
    EXPECT_FALSE(kv_cpu_c::vmcs_field_supported(c.encoding)) << c.why;
  }
}

TEST_F(Vmcs, CapabilityMsrsReportTheControlConstants) {
  // Control MSRs: must-be-one in the low half, allowed-one in the high half.
  // NMI-window exiting (bit 22) is not allowed while virtual NMIs are not,
  // nor entry to SMM (entry bit 10) without an SMM monitor.
  const struct {
    uint32_t index, lo, hi;
    bool control;
  } cases[] = {
      {0x481, VMX_MSR_VMX_PINBASED_CTRLS_LO, 0x1F, true},
      {0x482, VMX_MSR_VMX_PROCBASED_CTRLS_LO, ~0x08460001u, true},
      {0x483, VMX_MSR_VMX_VMEXIT_CTRLS_LO, ~0xFFC01000u, true},
      {0x484, VMX_MSR_VMX_VMENTRY_CTRLS_LO, 0xDBFF, true},
      {0x485, 0x40020, 0, false},  // no activity state beyond active
      {0x48A, 0x2A, 0, false},     // highest index in use 21 (0x482A)
      {0x48B, 0, 0xFF, true},
      {0x48D, 0x16, 0x1F, true},
      {0x48E, 0x04006172, ~0x08460001u, true},
      {0x48F, 0x00036DFB, ~0xFFC01000u, true},
      {0x490, 0x000011FB, 0xDBFF, true},
  };
  for (const auto &c : cases) {
    uint64_t v = 0;
    ASSERT_TRUE(kv_cpu_c::rdmsr(c.index, &v)) << std::hex << c.index;
    EXPECT_EQ(c.lo, (uint32_t)v) << std::hex << c.index;
    EXPECT_EQ(c.hi, (uint32_t)(v >> 32)) << std::hex << c.index;
    // Every must-be-one bit is also allowed.
    if (c.control) {
      EXPECT_EQ(c.lo, c.lo & c.hi) << std::hex << c.index;
    }
  }
  uint64_t basic = 0;
  ASSERT_TRUE(kv_cpu_c::rdmsr(0x480, &basic));
  EXPECT_EQ((uint32_t)VMX_VMCS_REVISION_ID, (uint32_t)basic);
}

TEST_F(Vmcs, HostPointerAndPhysicalPathsMoveTheSameBytes) {
  for (bool host : {true, false}) {
    SCOPED_TRACE(host ? "host pointer" : "physical path");
    std::vector<uint8_t> zero(4096, 0);
    kv_mem.writePhysicalPage(nullptr, kVmcs, 4096, zero.data());
    kv_cpu_c::set_VMCSPTR(kVmcs);
    ASSERT_NE(nullptr, kv_cpu.vmcshostptr);
    if (!host) kv_cpu.vmcshostptr = nullptr;
    kv_cpu_c::VMwrite64(VMCS_64BIT_CONTROL_IO_BITMAP_A, 0x1122334455667788ull);
    kv_cpu_c::VMwrite16(VMCS_16BIT_GUEST_CS_SELECTOR, 0xABCD);
    kv_cpu_c::VMwrite32(VMCS_32BIT_GUEST_TR_ACCESS_RIGHTS, 0x01C08B00);
    kv_cpu_c::VMwrite64(VMCS_HOST_RIP, 0xFFFF800012345678ull);
    EXPECT_EQ(0x11223344u, kv_cpu_c::VMread32(VMCS_64BIT_CONTROL_IO_BITMAP_A_HI));
    EXPECT_EQ(0x55667788u, kv_cpu_c::VMread32(VMCS_64BIT_CONTROL_IO_BITMAP_A));
    EXPECT_EQ(0xABCDu, kv_cpu_c::VMread16(VMCS_16BIT_GUEST_CS_SELECTOR));
    EXPECT_EQ(0xFFFF800012345678ull, kv_cpu_c::VMread64(VMCS_HOST_RIP));
    std::vector<uint8_t> p = page(kVmcs);
    uint64_t q;
    memcpy(&q, &p[1040], 8);
    EXPECT_EQ(0x1122334455667788ull, q);
    EXPECT_EQ(0xCD, p[536]);  // guest CS selector 0x0802: slot 2 of type 2
    EXPECT_EQ(0xAB, p[537]);
    EXPECT_EQ(0x00, p[538]);
    uint32_t d;
    memcpy(&d, &p[vmcs_field_offset(VMCS_32BIT_GUEST_TR_ACCESS_RIGHTS)], 4);
    EXPECT_EQ(0x01C08B00u, d);
    memcpy(&q, &p[3944], 8);
    EXPECT_EQ(0xFFFF800012345678ull, q);
  }
}

TEST_F(Vmcs, UnsupportedEncodingReadsZeroAndWritesNothing) {
  std::vector<uint8_t> fill(4096, 0x5A);
  kv_mem.writePhysicalPage(nullptr, kVmcs, 4096, fill.data());
  kv_mem.writePhysicalPage(nullptr, kVmcs + 4096, 4096, fill.data());
  kv_cpu_c::set_VMCSPTR(kVmcs);
  kv_log_capture_c log(&kv_cpu);
  EXPECT_EQ(0u, kv_cpu_c::VMread32(0x4001));
  EXPECT_EQ(0u, kv_cpu_c::VMread64(0x8000));
  kv_cpu_c::VMwrite64(0x2808, ~KV_CONST64(0));
  kv_cpu_c::VMwrite16(0xFFFFFFFF, 0);
  EXPECT_TRUE(log.has("VMread32: can't access encoding 0x00004001, offset=0xffffffff")) << log.text();
  EXPECT_TRUE(log.has("VMwrite64: can't access encoding 0x00002808")) << log.text();
  EXPECT_EQ(fill, page(kVmcs));
  EXPECT_EQ(fill, page(kVmcs + 4096));
}

TEST_F(Vmcs, HostPointerCoversTheWholePageOfAnUnalignedPointer) {
  // A restored state may name any address: the host page is that of the
  // pointer's own page.
  kv_cpu_c::set_VMCSPTR(kVmcs + 0x10);
  uint8_t *page_ptr = kv_cpu.vmcshostptr;
  kv_cpu_c::set_VMCSPTR(kVmcs);
  EXPECT_EQ(kv_cpu.vmcshostptr, page_ptr);
  kv_cpu_c::set_VMCSPTR(~KV_CONST64(0));
  EXPECT_EQ(nullptr, kv_cpu.vmcshostptr);
  // Above guest RAM there is no host page; accesses take the physical path.
  kv_cpu_c::set_VMCSPTR(0xFF000000000ull);
  EXPECT_EQ(nullptr, kv_cpu.vmcshostptr);
  EXPECT_EQ(0xFFFFFFFFu, kv_cpu_c::VMread32(VMCS_32BIT_VMEXIT_REASON));
}

TEST_F(Vmcs, WriteThroughTheHostPointerInvalidatesDecodedCode) {
  // Code in block 30 of the page (0xF00-0xF7F), where host RIP's slot lies.
  real_mode(0x1F60);
  poke(0x1F60, {0x40, 0x40, 0xEB, 0xFE});  // inc ax; inc ax; jmp $
  kvICacheEntry_c *e = kv_cpu_c::getICacheEntry();
  ASSERT_EQ(0x1F60u, e->pAddr);
  ASSERT_EQ(1u << 30, *kv_page_write_stamp(0x1000));
  kv_cpu_c::set_VMCSPTR(0x1000);
  ASSERT_NE(nullptr, kv_cpu.vmcshostptr);
  kv_cpu.async_event = 0;
  // A field in another block leaves the trace alone.
  kv_cpu_c::VMwrite16(VMCS_16BIT_CONTROL_VPID, 0x1234);
  EXPECT_EQ(0x1F60u, e->pAddr);
  EXPECT_EQ(1u << 30, *kv_page_write_stamp(0x1000));
  ASSERT_EQ(0xF68u, vmcs_field_offset(VMCS_HOST_RIP));
  kv_cpu_c::VMwrite64(VMCS_HOST_RIP, 0x4242424242424242ull);
  EXPECT_NE(0x1F60u, e->pAddr);
  EXPECT_EQ(0u, *kv_page_write_stamp(0x1000));
  EXPECT_EQ(0x4242424242424242ull, peek(0x1F68, 8));
}

}  // namespace
}  // namespace looptest
