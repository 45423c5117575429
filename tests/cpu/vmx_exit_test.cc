// The host-state half of the VM exit on the processor object: the segment
// caches it builds for a 64-bit and a 32-bit PAE host, and the VMX aborts
// whose code lands at offset 4 of the region (a corrupt host PDPT, a
// refused MSR-store index); and what hostile saved state or guests give the
// intercepts (a restored VMCS pointer, CR3-target count, a 3-byte read of
// the virtual TPR).

#include "cpu/instr.h"
#include "cpu/vmcs.h"
#include "tests/cpu/loop_support.h"
#include "tests/memory/log_capture.h"
#include "support/kv_guarded.h"

namespace looptest {
namespace {

const uint64_t kVmcs = 0x20000;
const uint64_t kPdpt = 0x21000;
const uint64_t kMsrList = 0x22000;

class VmxExit : public LoopFixture {
 protected:
  void SetUp() override {
    LoopFixture::SetUp();
    kv_cpu_c::init_VMCS();
    poke(kVmcs, {0x10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    kv_cpu_c::set_VMCSPTR(kVmcs);
    kv_cpu.in_vmx = 1;
    VMCS_HOST_STATE &h = kv_cpu.vmcs.host_state;
    h.cr0 = 0x80000031;
    h.cr3 = kPdpt;
    h.cr4 = 0x2020;  // VMXE, PAE
    const uint16_t sel[6] = {0x10, 0x08, 0x10, 0x10, 0, 0x10};
    for (unsigned n = 0; n < 6; n++) h.segreg_selector[n] = sel[n];
    h.fs_base = 0x1111000;
    h.gs_base = 0x2222000;
    h.tr_selector = 0x20;
    h.tr_base = 0x3000;
    h.gdtr_base = 0x4000;
    h.idtr_base = 0x5000;
    h.rip = 0x101000;
    h.rsp = 0x9000;
    // A valid PDPT: one present entry.
    poke(kPdpt, {0x01, 0x30, 0x02, 0});
  }
  void TearDown() override {
    kv_cpu.in_vmx = kv_cpu.in_vmx_guest = 0;
    kv_cpu_c::set_VMCSPTR(~KV_CONST64(0));
    LoopFixture::TearDown();
  }
  // Runs f; true when it unwound to the main loop's return point.
  template <typename F>
  bool unwinds(F f) {
    return kvtest::guarded(f).raised;
  }
  uint32_t abort_code() { return (uint32_t)peek(kVmcs + VMCS_VMX_ABORT_FIELD_ADDR, 4); }
};

TEST_F(VmxExit, HostSegmentsFollowTheAddressSpaceSize) {
  const struct {
    bool x86_64;
    unsigned l, d_b, mode;
  } cases[] = {
      {true, 1, 0, KV_MODE_LONG_64},
      {false, 0, 1, KV_MODE_IA32_PROTECTED},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.x86_64 ? "x86-64 host" : "32-bit PAE host");
    kv_cpu.vmcs.vmexit_ctrls = c.x86_64 ? VMX_VMEXIT_CTRL1_HOST_ADDR_SPACE_SIZE : 0;
    kv_cpu.PDPTR_CACHE.valid = 0;
    kv_cpu.eflags = 0x202;
    kv_cpu.dr7 = 0x4FF;
    kv_cpu_c::VMexitLoadHostState();
    const kv_descriptor_t &cs = kv_cpu.sregs[KV_SEG_REG_CS].cache;
    EXPECT_EQ(c.l, cs.u.segment.l);
    EXPECT_EQ(c.d_b, cs.u.segment.d_b);
    EXPECT_EQ(11u, cs.type);
    EXPECT_EQ(0xFFFFFFFFu, cs.u.segment.limit_scaled);
    EXPECT_EQ(c.mode, kv_cpu.cpu_mode);
    EXPECT_EQ(c.x86_64, kv_cpu.efer.get_LMA() != 0);
    // A null selector gives an unusable register; FS's base stays the
    // host's only for an x86-64 host.
    EXPECT_FALSE(kv_cpu.sregs[KV_SEG_REG_FS].cache.valid);
    EXPECT_EQ(c.x86_64 ? 0x1111000u : 0u, kv_cpu.sregs[KV_SEG_REG_FS].cache.u.segment.base);
    EXPECT_TRUE(kv_cpu.sregs[KV_SEG_REG_GS].cache.valid);
    EXPECT_EQ(0x2222000u, kv_cpu.sregs[KV_SEG_REG_GS].cache.u.segment.base);
    EXPECT_EQ(11u, kv_cpu.tr.cache.type) << "busy TSS";
    EXPECT_EQ(0x67u, kv_cpu.tr.cache.u.segment.limit_scaled);
    EXPECT_EQ(0u, kv_cpu.tr.cache.u.segment.g);
    EXPECT_EQ(0x3000u, kv_cpu.tr.cache.u.segment.base);
    EXPECT_FALSE(kv_cpu.ldtr.cache.valid);
    EXPECT_EQ(0xFFFFu, kv_cpu.gdtr.limit);
    EXPECT_EQ(0xFFFFu, kv_cpu.idtr.limit);
    EXPECT_EQ(0x400u, kv_cpu.dr7);
    EXPECT_EQ(2u, kv_cpu.eflags);
    EXPECT_EQ(0x101000u, kv_cpu.get_rip());
    // Only the PAE host reloads its PDPTEs from CR3.
    EXPECT_EQ(!c.x86_64, kv_cpu.PDPTR_CACHE.valid != 0);
    if (!c.x86_64) {
      EXPECT_EQ(0x23001u, kv_cpu.PDPTR_CACHE.entry[0]);
    }
  }
}

TEST_F(VmxExit, ACorruptHostPdptAbortsWithCode1) {
  poke(kPdpt + 8, {0x03, 0, 0, 0});  // present with reserved bit 1
  kv_cpu.vmcs.vmexit_ctrls = 0;
  EXPECT_TRUE(unwinds([] { kv_cpu_c::VMexitLoadHostState(); }));
  EXPECT_EQ((uint32_t)VMABORT_HOST_PDPTR_CORRUPTED, abort_code());
  EXPECT_EQ((unsigned)KV_ACTIVITY_STATE_HLT, kv_cpu.activity_state) << "shutdown";
}

TEST_F(VmxExit, ARefusedStoreIndexAbortsBeforeTheHostIsLoaded) {
  poke(kMsrList, {0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0});  // RDMSR refuses 0x12345678
  kv_cpu.vmcs.vmexit_ctrls = VMX_VMEXIT_CTRL1_HOST_ADDR_SPACE_SIZE;
  kv_cpu.vmcs.vmexit_msr_store_cnt = 1;
  kv_cpu.vmcs.vmexit_msr_store_addr = kMsrList;
  kv_cpu.in_vmx_guest = 1;
  const uint64_t guest_rip = kv_cpu.get_rip();
  kv_cpu.prev_rip = guest_rip;
  EXPECT_TRUE(unwinds([] { kv_cpu_c::VMexit(nullptr, VMX_VMEXIT_CPUID, 0); }));
  EXPECT_EQ((uint32_t)VMABORT_SAVING_GUEST_MSRS_FAILURE, abort_code());
  EXPECT_EQ(0u, kv_cpu.in_vmx_guest);
  EXPECT_EQ(guest_rip, kv_cpu.get_rip()) << "the host state was not loaded";
  EXPECT_EQ((uint32_t)VMX_VMEXIT_CPUID, kv_cpu_c::VMread32(VMCS_32BIT_VMEXIT_REASON));
}

TEST_F(VmxExit, ARestoredVmcsPointerVmptrldWouldRefuseBecomesNone) {
  const uint64_t cases[] = {kVmcs + 8, KV_CONST64(1) << 40};
  for (uint64_t p : cases) {
    kv_cpu.vmcsptr = p;
    kv_log_capture_c log(&kv_cpu);
    kv_cpu_c::vmx_after_restore();
    EXPECT_EQ(~KV_CONST64(0), kv_cpu.vmcsptr) << std::hex << p;
    EXPECT_EQ(nullptr, kv_cpu.vmcshostptr);
    EXPECT_TRUE(log.has("is not a valid VMCS address")) << log.text();
  }
  kv_cpu.vmcsptr = kVmcs;
  kv_cpu_c::vmx_after_restore();
  EXPECT_EQ(kVmcs, kv_cpu.vmcsptr);
  EXPECT_NE(nullptr, kv_cpu.vmcshostptr);
}

TEST_F(VmxExit, Cr3TargetsBeyondTheFourAreNeverCompared) {
  kvInstruction_c i;
  memset((void *)&i, 0, sizeof(i));
  VMCS_CACHE &vm = kv_cpu.vmcs;
  vm.vmexec_ctrls2 = VMX_VM_EXEC_CTRL2_CR3_WRITE_VMEXIT;
  vm.vm_cr3_target_cnt = 0xFFFFFFFFu;  // as a saved state may hold it
  vm.vm_cr3_target_value[3] = 0x5000;
  vm.virtual_apic_page_addr = 0x7000;  // the field after the four values
  vm.vmexit_ctrls = VMX_VMEXIT_CTRL1_HOST_ADDR_SPACE_SIZE;
  kv_cpu.in_vmx_guest = 1;
  EXPECT_FALSE(unwinds([&] { kv_cpu_c::VMexit_CR3_Write(&i, 0x5000); })) << "the fourth target";
  kv_cpu.in_vmx_guest = 1;
  EXPECT_TRUE(unwinds([&] { kv_cpu_c::VMexit_CR3_Write(&i, 0x7000); }));
  EXPECT_EQ((uint32_t)VMX_VMEXIT_CR_ACCESS, kv_cpu_c::VMread32(VMCS_32BIT_VMEXIT_REASON));
}

TEST_F(VmxExit, AThreeByteVirtualTprReadFillsTheBuffer) {
  const uint64_t vapic = 0x23000;
  poke(vapic + 0x80, {0x40, 0, 0, 0});
  kv_cpu.vmcs.vmexec_ctrls2 = VMX_VM_EXEC_CTRL2_TPR_SHADOW;
  kv_cpu.vmcs.virtual_apic_page_addr = vapic;
  kv_cpu.in_vmx_guest = 1;
  uint8_t buf[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  kv_log_capture_c log(&kv_cpu);
  kv_cpu_c::VMX_Virtual_Apic_Read(0x30080, 3, buf);
  EXPECT_TRUE(log.has("PANIC: Unsupported Virtual APIC access len = 3 !")) << log.text();
  EXPECT_EQ(0x40, buf[0]);
  EXPECT_EQ(0x00, buf[1]);
  EXPECT_EQ(0x00, buf[2]);
  EXPECT_EQ(0xAA, buf[3]) << "only the three bytes asked for";
}

}  // namespace
}  // namespace looptest
