// Model-specific registers: RDMSR and WRMSR, the rules of the architectural
// MSRs, APIC relocation and the user MSRs of the MSR definition file.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cpu/access.h"
#include "cpu/cpu.h"
#include "cpu/vmcs.h"

namespace {

// Serves guest RDMSR and WRMSR by checking privilege and VMX interception, then passing the ECX
// index to rdmsr or wrmsr, which return false where the instruction must raise #GP. Both search in
// the same order: built-in registers, MTRR and VMX ranges, entries loaded by load_MSRs, then the
// fixed model registers. State lives in the global CPU object, partly in fields that other code
// also uses, such as the FS and GS descriptor caches. load_MSRs has to run before the guest
// touches the MSRs it defines.
kv_cpu_c &cpu() { return kv_cpu; }

// Several names mark only the first or last index of a range; the code subtracts the first to get
// an array slot, so the ranges must stay contiguous.
enum : uint32_t {
  KV_MSR_TSC = 0x10,
  KV_MSR_APICBASE = 0x1B,
  KV_MSR_IA32_PLATFORM_ID = 0x17,
  KV_MSR_IA32_FEATURE_CONTROL = 0x3A,
  KV_MSR_IA32_BIOS_SIGN_ID = 0x8B,
  KV_MSR_MTRRCAP = 0xFE,
  KV_MSR_SYSENTER_CS = 0x174,
  KV_MSR_SYSENTER_ESP = 0x175,
  KV_MSR_SYSENTER_EIP = 0x176,
  KV_MSR_MCG_CAP = 0x179,
  KV_MSR_MCG_STATUS = 0x17A,
  KV_MSR_IA32_MISC_ENABLE = 0x1A0,
  KV_MSR_MTRRPHYSBASE0 = 0x200,
  KV_MSR_MTRRPHYSMASK7 = 0x20F,
  KV_MSR_MTRRFIX64K_00000 = 0x250,
  KV_MSR_MTRRFIX16K_80000 = 0x258,
  KV_MSR_MTRRFIX16K_A0000 = 0x259,
  KV_MSR_MTRRFIX4K_C0000 = 0x268,
  KV_MSR_MTRRFIX4K_F8000 = 0x26F,
  KV_MSR_PAT = 0x277,
  KV_MSR_MTRR_DEFTYPE = 0x2FF,
  KV_MSR_VMX_FIRST = 0x480,
  KV_MSR_VMX_CR4_FIXED1 = 0x489,
  KV_MSR_VMX_LAST = 0x490,
  KV_MSR_EFER = 0xC0000080,
  KV_MSR_STAR = 0xC0000081,
  KV_MSR_LSTAR = 0xC0000082,
  KV_MSR_CSTAR = 0xC0000083,
  KV_MSR_FMASK = 0xC0000084,
  KV_MSR_FSBASE = 0xC0000100,
  KV_MSR_GSBASE = 0xC0000101,
  KV_MSR_KERNELGSBASE = 0xC0000102,
  KV_MSR_TSC_AUX = 0xC0000103,
};

// Bits 0, 8, 10, 11 and 14; a WRMSR to EFER with any other bit set is refused.
const uint32_t KV_EFER_SUPPORTED_BITS = 0x4D01;
// Values of the type column in the definition file. Type 0 has no name here and selects the
// reserved-bit check in wrmsr.
const uint32_t KV_LIN_ADDRESS_MSR = 1;
const uint32_t KV_PHY_ADDRESS_MSR = 2;

// The low word holds control bits that must be 1, the high word those that may be 1. For example
// allowed1 0x7F and must1 0x16 give 0x0000007F00000016.
constexpr uint64_t vmx_ctrls(uint32_t allowed1, uint32_t must1) {
  return ((uint64_t)allowed1 << 32) | must1;
}

// Read-only VMX capabilities, 0x480 onwards (0x489 is computed). The control
// words come from the VMCS constants, so RDMSR and the VM-entry checks cannot
// drift apart.
const uint64_t kVmxCaps[17] = {
    0x00D8100000000000ull | VMX_VMCS_REVISION_ID,
    vmx_ctrls(VMX_MSR_VMX_PINBASED_CTRLS_HI, VMX_MSR_VMX_PINBASED_CTRLS_LO),
    vmx_ctrls(VMX_MSR_VMX_PROCBASED_CTRLS_HI, VMX_MSR_VMX_PROCBASED_CTRLS_LO),
    vmx_ctrls(VMX_MSR_VMX_VMEXIT_CTRLS_HI, VMX_MSR_VMX_VMEXIT_CTRLS_LO),
    vmx_ctrls(VMX_MSR_VMX_VMENTRY_CTRLS_HI, VMX_MSR_VMX_VMENTRY_CTRLS_LO),
    VMX_MSR_MISC,
    0x80000021ull,
    0xFFFFFFFFull,
    0x2000ull,
    0,
    VMX_MSR_VMCS_ENUM,
    vmx_ctrls(VMX_MSR_VMX_PROCBASED_CTRLS2_HI, VMX_MSR_VMX_PROCBASED_CTRLS2_LO),
    0x00000F0106114141ull,
    vmx_ctrls(VMX_MSR_VMX_TRUE_PINBASED_CTRLS_HI, VMX_MSR_VMX_TRUE_PINBASED_CTRLS_LO),
    vmx_ctrls(VMX_MSR_VMX_TRUE_PROCBASED_CTRLS_HI, VMX_MSR_VMX_TRUE_PROCBASED_CTRLS_LO),
    vmx_ctrls(VMX_MSR_VMX_TRUE_VMEXIT_CTRLS_HI, VMX_MSR_VMX_TRUE_VMEXIT_CTRLS_LO),
    vmx_ctrls(VMX_MSR_VMX_TRUE_VMENTRY_CTRLS_HI, VMX_MSR_VMX_TRUE_VMENTRY_CTRLS_LO)};

uint32_t hi(uint64_t v) { return (uint32_t)(v >> 32); }
uint32_t lo(uint64_t v) { return (uint32_t)v; }

// Logs the reason and returns false, so a caller can reject a write in one return statement.
bool refuse(const char *msg) {
  cpu().error("%s", msg);
  return false;
}

// SYSENTER MSRs need the SEP feature unless bad MSRs are ignored.
bool sep_ok(const char *msg) {
  if (cpu().cpuid_std_function[1].edx & (1u << 11)) return true;
  cpu().error("%s", msg);
  // With bad MSRs ignored the access is logged but still goes through to the real SYSENTER field.
  return cpu().ignore_bad_msrs != 0;
}

bool canonical_or(uint64_t v, const char *msg) {
  return kv_access::is_canonical(v) ? true : refuse(msg);
}

// Null means either an index beyond the table or a slot the definition file did not fill.
MSR *user_msr(uint32_t index) { return index < KV_MSR_MAX_INDEX ? cpu().msrs[index] : nullptr; }

// IA32_MISC_ENABLE of the emulated model: fast strings on, no branch trace
// store and no PEBS (bits 11, 12: "unavailable"), the MONITOR state machine
// as CPUID reports MONITOR; no thermal control, no SpeedStep, CPUID not
// limited, XD not disabled, no performance counters.
uint64_t misc_enable() {
  // The base value is 0x1801; with MONITOR reported by CPUID it becomes 0x41801. model_wrmsr
  // accepts only this same value, so a guest may write back what it read.
  uint64_t v = (1u << 0) | (1u << 11) | (1u << 12);
  if (cpu().cpuid_std_function[1].ecx & (1u << 3)) v |= 1u << 18;
  return v;
}

// The registers of the emulated model whose contents are fixed; a
// definition-file entry for the same index takes their place. Machine
// checks: no banks and no MCG_CTL (CPUID offers MCE and MCA, and zero banks
// is what MCG_CAP then reports); nothing ever pending in MCG_STATUS.
bool model_rdmsr(uint32_t index, uint64_t *v) {
  switch (index) {
    case KV_MSR_IA32_PLATFORM_ID: *v = 0; return true;
    case KV_MSR_IA32_BIOS_SIGN_ID: *v = 0; return true;  // no microcode update loaded
    case KV_MSR_MCG_CAP: *v = 0; return true;
    case KV_MSR_MCG_STATUS: *v = 0; return true;
    case KV_MSR_IA32_MISC_ENABLE: *v = misc_enable(); return true;
    // *v stays untouched here, which lets rdmsr keep its initial 0 for an unknown register.
    default: return false;
  }
}

// True when index is one of them; *ok says whether the write is accepted.
bool model_wrmsr(uint32_t index, uint64_t v, bool *ok) {
  switch (index) {
    case KV_MSR_IA32_PLATFORM_ID: *ok = refuse("WRMSR: IA32_PLATFORM_ID is read only MSR"); return true;
    // A write (of 0, before CPUID) asks for the update signature, which
    // stays 0.
    case KV_MSR_IA32_BIOS_SIGN_ID: *ok = true; return true;
    case KV_MSR_MCG_CAP: *ok = refuse("WRMSR: MCG_CAP is read only MSR"); return true;
    // Returning true only says the index was recognised; the verdict is in *ok. refuse runs, and
    // logs, only when v is not 0.
    case KV_MSR_MCG_STATUS:
      *ok = v == 0 || refuse("WRMSR: attempt to set bits of MCG_STATUS, which takes only 0");
      return true;
    case KV_MSR_IA32_MISC_ENABLE:
      *ok = v == misc_enable() || refuse("WRMSR: attempt to change fixed bits of IA32_MISC_ENABLE");
      return true;
    default: return false;
  }
}

bool is_mtrr_base_valid_type(uint64_t v) { return kv_cpu_c::isMemTypeValidMTRR(v & 0xFF); }

}  // namespace

// The MTRR encodings are uncacheable 0, write-combining 1, write-through 4, write-protected 5 and
// write-back 6; 2, 3 and anything above 6 are reserved.
bool kv_cpu_c::isMemTypeValidMTRR(unsigned type) {
  return type == 0 || type == 1 || type == 4 || type == 5 || type == 6;
}

// Each of the eight bytes is one PAT entry. Besides the MTRR types, 7 (UC-) is allowed, so
// 0x0007040600070406 passes while a byte of 2 or 3 fails the whole value.
bool kv_cpu_c::isValidMSR_PAT(uint64_t value) {
  for (unsigned n = 0; n < 8; n++) {
    const unsigned t = (value >> (8 * n)) & 0xFF;
    if (!isMemTypeValidMTRR(t) && t != 7) return false;
  }
  return true;
}

// One byte per sub-range, all eight checked. 0x0606060606060606 passes, but a single byte of 7
// fails, as UC- exists only in the PAT.
bool kv_cpu_c::isValidMSR_FixedMTRR(uint64_t value) {
  for (unsigned n = 0; n < 8; n++)
    if (!isMemTypeValidMTRR((value >> (8 * n)) & 0xFF)) return false;
  return true;
}

// Returns false when the read must fault, and then leaves *value unwritten. It does no privilege
// check; RDMSR does that first.
bool kv_cpu_c::rdmsr(uint32_t index, uint64_t *value) {
  kv_cpu_c &c = cpu();
  // Only the low 12 bits and the top two may be set, so 0x277 and 0xC0000080 pass but 0x1000 does
  // not. This refusal comes before ignore_bad_msrs is looked at, so that option does not soften
  // it.
  if (index & 0x3FFFF000u) return false;
  uint64_t v = 0;
  switch (index) {
    case KV_MSR_TSC: v = get_TSC(); break;
    case KV_MSR_APICBASE:
      v = c.msr.apicbase;
      c.info("RDMSR: Read %08x:%08x from MSR_APICBASE", hi(v), lo(v));
      break;
    case KV_MSR_IA32_FEATURE_CONTROL: v = c.msr.ia32_feature_ctrl; break;
    // Reports 8 variable ranges in the low byte, matching the 16 base and mask registers from
    // 0x200 to 0x20F, plus fixed-range and write-combining support.
    case KV_MSR_MTRRCAP: v = 0x508; break;
    case KV_MSR_SYSENTER_CS:
      if (!sep_ok("RDMSR MSR_SYSENTER_CS: SYSENTER/SYSEXIT feature not enabled !")) return false;
      v = c.msr.sysenter_cs_msr;
      break;
    case KV_MSR_SYSENTER_ESP:
      if (!sep_ok("RDMSR MSR_SYSENTER_ESP: SYSENTER/SYSEXIT feature not enabled !")) return false;
      v = c.msr.sysenter_esp_msr;
      break;
    case KV_MSR_SYSENTER_EIP:
      if (!sep_ok("RDMSR MSR_SYSENTER_EIP: SYSENTER/SYSEXIT feature not enabled !")) return false;
      v = c.msr.sysenter_eip_msr;
      break;
    case KV_MSR_MTRRFIX64K_00000: v = c.msr.mtrrfix64k_00000; break;
    case KV_MSR_MTRRFIX16K_80000:
    case KV_MSR_MTRRFIX16K_A0000: v = c.msr.mtrrfix16k[index - KV_MSR_MTRRFIX16K_80000]; break;
    case KV_MSR_PAT: v = c.msr.pat; break;
    case KV_MSR_MTRR_DEFTYPE: v = c.msr.mtrr_deftype; break;
    case KV_MSR_EFER: v = c.efer.val32; break;
    case KV_MSR_STAR: v = c.msr.star; break;
    case KV_MSR_LSTAR: v = c.msr.lstar; break;
    case KV_MSR_CSTAR: v = c.msr.cstar; break;
    case KV_MSR_FMASK: v = c.msr.fmask; break;
    // The base is kept only in the descriptor cache, so a read also sees changes made there by
    // segment loads.
    case KV_MSR_FSBASE: v = c.sregs[KV_SEG_REG_FS].cache.u.segment.base; break;
    case KV_MSR_GSBASE: v = c.sregs[KV_SEG_REG_GS].cache.u.segment.base; break;
    case KV_MSR_KERNELGSBASE: v = c.msr.kernelgsbase; break;
    case KV_MSR_TSC_AUX: v = c.msr.tsc_aux; break;
    default:
      // Bases and masks alternate in one array: 0x203 is slot 3, the mask of pair 1.
      if (index >= KV_MSR_MTRRPHYSBASE0 && index <= KV_MSR_MTRRPHYSMASK7) {
        v = c.msr.mtrrphys[index - KV_MSR_MTRRPHYSBASE0];
      } else if (index >= KV_MSR_MTRRFIX4K_C0000 && index <= KV_MSR_MTRRFIX4K_F8000) {
        v = c.msr.mtrrfix4k[index - KV_MSR_MTRRFIX4K_C0000];
      } else if (index >= KV_MSR_VMX_FIRST && index <= KV_MSR_VMX_LAST) {
        // 0x489 would be slot 9, which holds only a filler 0; its value is taken from the CR4 mask
        // instead.
        v = index == KV_MSR_VMX_CR4_FIXED1 ? get_cr4_allow_mask() : kVmxCaps[index - KV_MSR_VMX_FIRST];
      } else if (MSR *m = user_msr(index)) {
        v = m->val64;
      } else if (!model_rdmsr(index, &v)) {
        c.error("RDMSR: Unknown register %#x", index);
        // When bad MSRs are ignored, the read succeeds and gives 0.
        if (!c.ignore_bad_msrs) return false;
      }
  }
  c.ldebug("RDMSR: read %08x:%08x from MSR %x", hi(v), lo(v), index);
  *value = v;
  return true;
}

// Tests the current enable bit, not the new one: once bit 11 has been cleared, further writes are
// dropped yet reported as successful, so the guest cannot turn the APIC on again this way.
bool kv_cpu_c::relocate_apic(uint64_t value) {
  kv_cpu_c &c = cpu();
  if (!(c.msr.apicbase & 0x800)) {
    c.info("WRMSR: MSR_APICBASE APIC global enable bit cleared !");
    return true;
  }
  c.info("WRMSR: wrote %08x:%08x to MSR_APICBASE", hi(value), lo(value));
  // Physical addresses are 40 bits wide here, as in the MTRR and type 2 checks.
  if (value >> 40) return refuse("relocate_apic: invalid physical address");
  // Leaves bit 8 (bootstrap processor) and bit 11 (enable) free. 0xFEE00900 passes; 0xFEE00A00
  // fails on bit 9.
  if (value & 0x6FF) return refuse("relocate_apic: attempt to set reserved bits");
  c.msr.apicbase = value;
  lapic_set_base(value);
  // Translations cached while the APIC was at its old base must not outlive the move.
  TLB_flush();
  if (!(value & 0x800)) {
    // CPUID has to stop advertising the APIC, in both the standard and the extended leaf, once it
    // is disabled.
    c.cpuid_std_function[1].edx &= ~(1u << 9);
    c.cpuid_ext_function[1].edx &= ~(1u << 9);
  }
  return true;
}

// Returns false when the write must fault. Each register is stored only after its checks have
// passed, so a refused write leaves the old value in place.
bool kv_cpu_c::wrmsr(uint32_t index, uint64_t value) {
  kv_cpu_c &c = cpu();
  c.ldebug("WRMSR: write %08x:%08x to MSR %x", hi(value), lo(value), index);
  if (index & 0x3FFFF000u) return false;
  switch (index) {
    case KV_MSR_TSC:
      c.info("WRMSR: write 0x%08x%08x to MSR_TSC", hi(value), lo(value));
      set_TSC(value);
      return true;
    case KV_MSR_APICBASE: return relocate_apic(value);
    case KV_MSR_IA32_FEATURE_CONTROL:
      // Bit 0 locks the register. Writing 5 sets it along with bit 2, and every later write is
      // refused; writing 4 leaves it open.
      if (c.msr.ia32_feature_ctrl & 1)
        return refuse("WRMSR: IA32_FEATURE_CONTROL_MSR VMX lock bit is set !");
      c.msr.ia32_feature_ctrl = lo(value);
      return true;
    case KV_MSR_MTRRCAP: return refuse("WRMSR: MTRRCAP is read only MSR");
    case KV_MSR_SYSENTER_CS:
      if (!sep_ok("WRMSR MSR_SYSENTER_CS: SYSENTER/SYSEXIT feature not enabled !")) return false;
      c.msr.sysenter_cs_msr = lo(value);
      return true;
    case KV_MSR_SYSENTER_ESP:
      if (!sep_ok("WRMSR MSR_SYSENTER_ESP: SYSENTER/SYSEXIT feature not enabled !")) return false;
      if (!canonical_or(value, "WRMSR: attempt to write non-canonical value to MSR_SYSENTER_ESP !"))
        return false;
      c.msr.sysenter_esp_msr = value;
      return true;
    case KV_MSR_SYSENTER_EIP:
      if (!sep_ok("WRMSR MSR_SYSENTER_EIP: SYSENTER/SYSEXIT feature not enabled !")) return false;
      if (!canonical_or(value, "WRMSR: attempt to write non-canonical value to MSR_SYSENTER_EIP !"))
        return false;
      c.msr.sysenter_eip_msr = value;
      return true;
    case KV_MSR_MTRRFIX64K_00000:
      if (!isValidMSR_FixedMTRR(value))
        return refuse("WRMSR: attempt to write invalid Memory Type to MSR_MTRRFIX64K_00000 !");
      c.msr.mtrrfix64k_00000 = value;
      return true;
    case KV_MSR_MTRRFIX16K_80000:
    case KV_MSR_MTRRFIX16K_A0000:
      if (!isValidMSR_FixedMTRR(value))
        return refuse("WRMSR: attempt to write invalid Memory Type to MSR_MTRRFIX16K regsiter !");
      c.msr.mtrrfix16k[index - KV_MSR_MTRRFIX16K_80000] = value;
      return true;
    case KV_MSR_PAT:
      if (!isValidMSR_PAT(value))
        return refuse("WRMSR: attempt to write invalid Memory Type to MSR_PAT");
      c.msr.pat = value;
      return true;
    case KV_MSR_MTRR_DEFTYPE:
      if (!isMemTypeValidMTRR(value & 0xFF))
        return refuse("WRMSR: attempt to write invalid Memory Type to MSR_MTRR_DEFTYPE");
      // Allows the type byte and bits 10 and 11. 0xC06 is accepted, 0x106 is refused for bit 8.
      if (value & ~0xCFFull) return refuse("WRMSR: attempt to reserved bits in MSR_MTRR_DEFTYPE");
      c.msr.mtrr_deftype = (uint16_t)value;
      return true;
    case KV_MSR_EFER: {
      if (value & ~(uint64_t)KV_EFER_SUPPORTED_BITS)
        return refuse("WRMSR: attempt to set reserved bits of EFER MSR !");
      // LME may not change while paging is on, because long mode is entered and left through
      // CR0.PG. Rewriting the same LME value is fine.
      const bool lme = (value >> 8) & 1;
      if (c.cr0.get_PG() && lme != (bool)c.efer.get_LME())
        return refuse("WRMSR: attempt to change LME when CR0.PG=1");
      // LMA (bit 10) is status, not a setting: the written bit is accepted but dropped and the
      // current one kept. With EFER at 0x500, writing 0x901 gives 0x400 | 0x901 = 0xD01.
      c.efer.val32 = (c.efer.val32 & (1u << 10)) | (lo(value) & 0x4901);
      return true;
    }
    case KV_MSR_STAR: c.msr.star = value; return true;
    case KV_MSR_LSTAR:
      if (!canonical_or(value, "WRMSR: attempt to write non-canonical value to MSR_LSTAR !"))
        return false;
      c.msr.lstar = value;
      return true;
    case KV_MSR_CSTAR:
      if (!canonical_or(value, "WRMSR: attempt to write non-canonical value to MSR_CSTAR !"))
        return false;
      c.msr.cstar = value;
      return true;
    case KV_MSR_FMASK: c.msr.fmask = lo(value); return true;
    case KV_MSR_FSBASE:
      if (!canonical_or(value, "WRMSR: attempt to write non-canonical value to MSR_FSBASE !"))
        return false;
      // Only the cached base changes; the selector and the other descriptor fields stay as they
      // were.
      c.sregs[KV_SEG_REG_FS].cache.u.segment.base = value;
      return true;
    case KV_MSR_GSBASE:
      if (!canonical_or(value, "WRMSR: attempt to write non-canonical value to MSR_GSBASE !"))
        return false;
      c.sregs[KV_SEG_REG_GS].cache.u.segment.base = value;
      return true;
    case KV_MSR_KERNELGSBASE:
      if (!canonical_or(value, "WRMSR: attempt to write non-canonical value to MSR_KERNELGSBASE !"))
        return false;
      c.msr.kernelgsbase = value;
      return true;
    case KV_MSR_TSC_AUX: c.msr.tsc_aux = lo(value); return true;
    default: break;
  }
  if (index >= KV_MSR_MTRRPHYSBASE0 && index <= KV_MSR_MTRRPHYSMASK7) {
    if (value >> 40) {
      c.error("WRMSR[0x%08x]: attempt to write invalid phy addr to variable range MTRR %08x:%08x",
              index, hi(value), lo(value));
      return false;
    }
    // Even indexes are bases: a valid type in the low byte and bits 8 to 11 clear. Odd ones are
    // masks, where only bit 11, the valid bit, may be set below bit 12, so 0xFF80000800 is
    // accepted.
    if (!(index & 1)) {
      if (!is_mtrr_base_valid_type(value) || (value & 0xF00))
        return refuse("WRMSR: attempt to write invalid Memory Type to KV_MSR_MTRRPHYSBASE");
    } else if (value & 0x7FF) {
      c.error("WRMSR[0x%08x]: variable range MTRR reserved bits violation %08x:%08x", index,
              hi(value), lo(value));
      return false;
    }
    c.msr.mtrrphys[index - KV_MSR_MTRRPHYSBASE0] = value;
    return true;
  }
  if (index >= KV_MSR_MTRRFIX4K_C0000 && index <= KV_MSR_MTRRFIX4K_F8000) {
    if (!isValidMSR_FixedMTRR(value))
      return refuse("WRMSR: attempt to write invalid Memory Type to fixed memory range MTRR !");
    c.msr.mtrrfix4k[index - KV_MSR_MTRRFIX4K_C0000] = value;
    return true;
  }
  if (index >= KV_MSR_VMX_FIRST && index <= KV_MSR_VMX_LAST)
    return refuse("WRMSR: VMX read only MSR");
  if (MSR *m = user_msr(index)) {
    // Ignored bits keep their old value before any check sees them. With val64 5, ignored 1 and
    // reserved 4, writing 6 gives 7 and is stored; writing 2 gives 3, which would clear reserved
    // bit 2, and is refused.
    value = (value & ~m->ignored) | (m->val64 & m->ignored);
    bool ok = true;
    // The address types check only the form of the value; the reserved mask counts for type 0
    // alone, where it means "must not change".
    switch (m->type) {
      case KV_LIN_ADDRESS_MSR: ok = kv_access::is_canonical(value); break;
      case KV_PHY_ADDRESS_MSR: ok = (value >> 40) == 0; break;
      default: ok = ((value ^ m->val64) & m->reserved) == 0; break;
    }
    if (!ok) {
      c.error("WRMSR: Write failed to MSR %#x - #GP fault", index);
      return false;
    }
    m->val64 = value;
    return true;
  }
  // Reached only if the definition file has no entry for this index, so such an entry replaces the
  // model's write rules too.
  bool ok = false;
  if (model_wrmsr(index, value, &ok)) return ok;
  c.error("WRMSR: Unknown register %#x", index);
  // An ignored unknown write reports success but stores nothing.
  return c.ignore_bad_msrs != 0;
}

// The privilege check precedes the VM exit, so guest code outside ring 0 gets #GP rather than an
// exit. The lines after each exception() count on it not returning: v is set only when rdmsr
// succeeds.
void kv_cpu_c::RDMSR(kvInstruction_c *i) {
  kv_cpu_c &c = cpu();
  if (!real_mode() && get_cpl() != 0) {
    c.error("RDMSR: CPL != 0 not in real mode");
    exception(KV_GP_EXCEPTION, 0);
  }
  const uint32_t index = get_reg32(KV_64BIT_REG_RCX);
  if (c.in_vmx_guest) {
    // Interception is offered first, with exit reason 31; the virtual TPR is used only if the
    // guest carries on.
    VMexit_MSR(i, 31, index);
    if (index == 0x808 && (c.vmcs.vmexec_ctrls3 & (1u << 4))) {
      set_reg64(KV_64BIT_REG_RAX, VMX_Read_VTPR() & 0xFF);
      set_reg64(KV_64BIT_REG_RDX, 0);
      return;
    }
  }
  uint64_t v;
  if (!rdmsr(index, &v)) exception(KV_GP_EXCEPTION, 0);
  // The 64-bit register writes of 32-bit halves also clear the upper halves of RAX and RDX.
  set_reg64(KV_64BIT_REG_RAX, lo(v));
  set_reg64(KV_64BIT_REG_RDX, hi(v));
}

void kv_cpu_c::WRMSR(kvInstruction_c *i) {
  kv_cpu_c &c = cpu();
  if (!real_mode() && get_cpl() != 0) {
    c.error("WRMSR: CPL != 0 not in real mode");
    exception(KV_GP_EXCEPTION, 0);
  }
  const uint32_t index = get_reg32(KV_64BIT_REG_RCX);
  // EDX is the high half: EDX 1 and EAX 2 make 0x100000002. The upper halves of both registers are
  // ignored.
  const uint64_t value =
      (uint64_t)get_reg32(KV_64BIT_REG_RDX) << 32 | get_reg32(KV_64BIT_REG_RAX);
  if (c.in_vmx_guest) {
    VMexit_MSR(i, 32, index);
    if (index == 0x808 && (c.vmcs.vmexec_ctrls3 & (1u << 4))) {
      // Only the low byte reaches the virtual TPR, and wrmsr is bypassed.
      VMX_Write_VTPR((uint8_t)value);
      return;
    }
  }
  if (!wrmsr(index, value)) exception(KV_GP_EXCEPTION, 0);
}

// Returns -1 if the file cannot be opened, parsed or read. Otherwise the result is the field count
// of the last parsed line, 8, or 0 if there was none, so callers should test for a negative value
// and not read it as a number of MSRs.
int kv_cpu_c::load_MSRs(const char *file) {
  kv_cpu_c &c = cpu();
  FILE *f = fopen(file, "r");
  // A file named in the options that gives nothing is said so.
  if (!f) {
    c.panic("cannot open the MSR definition file '%s': %s", file, strerror(errno));
    return -1;
  }
  char line[512];
  int linenum = 0, retval = 0;
  while (fgets(line, 511, f)) {
    linenum++;
    size_t len = strlen(line);
    // Cutting the newline brings a blank line to length 0, so it is skipped like a # line.
    if (len && (unsigned char)line[len - 1] < 32) line[--len] = 0;
    if (!len || line[0] == '#') continue;
    unsigned index, type, rh, rl, mh, ml, ih, il;
    // The index is hexadecimal and the type decimal, followed by high and low words of the reset
    // value, reserved mask and ignored mask.
    retval = sscanf(line, "%x %u %08x %08x %08x %08x %08x %08x", &index, &type, &rh, &rl, &mh,
                    &ml, &ih, &il);
    // A malformed line ends the load, but entries already taken from earlier lines stay in the
    // table.
    if (retval < 8) {
      c.panic("%s:%d > error parsing MSRs config file!", file, linenum);
      fclose(f);
      return -1;
    }
    if (index >= KV_MSR_MAX_INDEX) {
      c.panic("%s:%d > MSR index is too big !", file, linenum);
      continue;
    }
    // The first definition of an index wins; a duplicate is reported and skipped, which also keeps
    // the existing object from being lost.
    if (c.msrs[index]) {
      c.panic("%s:%d > MSR[0x%03x] is already defined!", file, linenum, index);
      continue;
    }
    if (type > 2) {
      c.panic("%s:%d > MSR[0x%03x] unknown type !", file, linenum, index);
      continue;
    }
    c.info("loaded MSR[0x%03x] type=%d %08x:%08x %08x:%08x %08x:%08x", index, type, rh, rl, mh,
           ml, ih, il);
    MSR *m = new MSR;
    m->index = index;
    m->type = type;
    // The register starts at its reset value, which is kept apart because wrmsr later changes
    // val64.
    m->val64 = m->reset_value = (uint64_t)rh << 32 | rl;
    m->reserved = (uint64_t)mh << 32 | ml;
    m->ignored = (uint64_t)ih << 32 | il;
    c.msrs[index] = m;
  }
  // fgets returns null both at end of file and on a read error; only ferror tells them apart.
  if (ferror(f)) {
    c.panic("cannot read the MSR definition file '%s': %s", file, strerror(errno));
    retval = -1;
  }
  fclose(f);
  return retval;
}
