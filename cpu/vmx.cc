// The VMX instructions of root operation: VMXON and VMXOFF enter and leave
// VMX operation; VMPTRLD, VMPTRST and VMCLEAR manage the current VMCS;
// VMREAD and VMWRITE move its fields; INVEPT and INVVPID invalidate cached
// translations; VMCALL in root operation only fails. Results are reported
// through the arithmetic flags and the VM-instruction error field.
#include <cstring>

#include "cpu/access.h"
#include "cpu/cpu.h"
#include "cpu/instr.h"
#include "cpu/vmcs.h"
#include "pc_system.h"

namespace {

// Each handler here runs in the same order: check mode, guest state and privilege, read the
// operand, validate it, act, then set the flags. They share state in kv_cpu: in_vmx and
// in_vmx_guest say where the processor is, vmxonptr and vmcsptr hold physical addresses, and
// vmcshostptr is an optional direct pointer to the current VMCS. VMXON has to succeed before the
// others are accepted, and VMPTRLD has to set a current VMCS before VMREAD or VMWRITE can reach a
// field. The all-ones constant means no pointer; it cannot equal an accepted one, which has its
// low 12 bits clear.
const uint64_t KV_VMX_NO_PTR = ~KV_CONST64(0);

enum vmx_insn_t { I_VMCALL, I_VMCLEAR, I_VMPTRLD, I_VMPTRST, I_VMREAD, I_VMWRITE, I_VMXOFF,
                  I_VMXON, I_INVEPT, I_INVVPID };

struct vmx_insn_info_t {
  uint32_t reason;
  const char *non_root;
  const char *privilege;
};

// Indexed directly by vmx_insn_t, so the rows must stay in the order of that enum; a row out of
// place would report another instruction's exit reason and message.
const vmx_insn_info_t kVmxInsn[] = {
    {VMX_VMEXIT_VMCALL, "VMEXIT: VMCALL in VMX non-root operation",
     "VMCALL with CPL!=0 will cause #GP(0)"},
    {VMX_VMEXIT_VMCLEAR, "VMEXIT: VMCLEAR in VMX non-root operation",
     "VMCLEAR with CPL!=0 will cause #GP(0)"},
    {VMX_VMEXIT_VMPTRLD, "VMEXIT: VMPTRLD in VMX non-root operation",
     "VMPTRLD with CPL!=0 will cause #GP(0)"},
    {VMX_VMEXIT_VMPTRST, "VMEXIT: VMPTRST in VMX non-root operation",
     "VMPTRST with CPL!=0 will cause #GP(0)"},
    {VMX_VMEXIT_VMREAD, "VMEXIT: VMREAD in VMX non-root operation",
     "VMREAD with CPL!=0 will cause #GP(0)"},
    {VMX_VMEXIT_VMWRITE, "VMEXIT: VMWRITE in VMX non-root operation",
     "VMWRITE with CPL!=0 will cause #GP(0)"},
    {VMX_VMEXIT_VMXOFF, "VMEXIT: VMXOFF in VMX non-root operation",
     "VMXOFF with CPL!=0 will cause #GP(0)"},
    {VMX_VMEXIT_VMXON, "VMEXIT: VMXON in VMX non-root operation",
     "VMXON with CPL!=0 will cause #GP(0)"},
    {VMX_VMEXIT_INVEPT, "VMEXIT: INVEPT in VMX non-root operation",
     "INVEPT with CPL!=0 will cause #GP(0)"},
    {VMX_VMEXIT_INVVPID, "VMEXIT: INVVPID in VMX non-root operation",
     "INVVPID with CPL!=0 will cause #GP(0)"},
};

bool compat_mode() { return kv_cpu.cpu_mode == KV_MODE_LONG_COMPAT; }

void non_root_exit(kvInstruction_c *i, vmx_insn_t which) {
  kv_cpu.error("%s", kVmxInsn[which].non_root);
  kv_cpu_c::VMexit_Instruction(i, kVmxInsn[which].reason);
}

// Returns only at CPL 0. Callers carry on without testing a result, so they depend on exception()
// not coming back.
void require_cpl0(vmx_insn_t which) {
  if (kv_cpu_c::get_cpl() == 0) return;
  kv_cpu.error("%s", kVmxInsn[which].privilege);
  kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
}

// Steps common to every instruction here but VMXON and VMCALL.
void preamble(kvInstruction_c *i, vmx_insn_t which) {
  // The order decides which event wins. A wrong mode gives #UD even in a guest, and a guest in a
  // proper mode exits before its CPL is looked at, so guest code at CPL 3 causes a VM exit and not
  // #GP.
  if (!kv_cpu.in_vmx || !kv_cpu_c::protected_mode() || kv_cpu_c::v8086_mode() || compat_mode())
    kv_cpu_c::exception(KV_UD_EXCEPTION, 0);
  if (kv_cpu.in_vmx_guest) non_root_exit(i, which);
  require_cpl0(which);
}

// Accepts a 4K-aligned address below 2^VMX_PHY_ADDRESS_WIDTH: 0x5000 passes, 0x5008 fails on its
// low 12 bits. Zero passes too.
bool valid_pointer(uint64_t p) { return (p & 0xFFF) == 0 && (p >> VMX_PHY_ADDRESS_WIDTH) == 0; }

uint64_t read_qword_operand(kvInstruction_c *i) {
  uint64_t off = i->ResolveModrm(i);
  if (kv_cpu_c::long64_mode()) return kv_cpu_c::read_virtual_qword_64(i->seg(), off);
  // Outside 64-bit mode the offset wraps at 4 GB, so a computed 0x100000010 addresses 0x10.
  return kv_cpu_c::read_virtual_qword_32(i->seg(), (uint32_t)off);
}

void write_qword_operand(kvInstruction_c *i, uint64_t v) {
  uint64_t off = i->ResolveModrm(i);
  if (kv_cpu_c::long64_mode())
    kv_cpu_c::write_virtual_qword_64(i->seg(), off, v);
  else
    kv_cpu_c::write_virtual_qword_32(i->seg(), (uint32_t)off, v);
}

void read_descriptor(kvInstruction_c *i, kv_xmm_reg_t *d) {
  uint64_t off = i->ResolveModrm(i);
  if (kv_cpu_c::long64_mode())
    kv_cpu_c::read_virtual_dqword_64(i->seg(), off, d);
  else
    kv_cpu_c::read_virtual_dqword_32(i->seg(), (uint32_t)off, d);
}

// The INVEPT/INVVPID type register: all of it in 64-bit mode.
uint64_t invalidation_type(kvInstruction_c *i) {
  // Outside 64-bit mode the 32-bit register is zero-extended, so callers can compare the full
  // 64-bit value in both modes.
  return kv_cpu_c::long64_mode() ? kv_cpu_c::get_reg64(i->nnn()) : kv_cpu_c::get_reg32(i->nnn());
}

uint32_t revision_at(uint64_t p) {
  uint32_t rev = 0;
  kv_cpu_c::access_read_physical(p + VMCS_REVISION_ID_FIELD_ADDR, 4, &rev);
  return rev;
}

uint32_t current_launch_state() {
  uint32_t state = 0;
  // The direct pointer is used when there is one; otherwise the same four bytes come through a
  // physical read. Whoever drops vmcsptr must null vmcshostptr as well, or this would go on
  // reading the old page.
  if (kv_cpu.vmcshostptr)
    memcpy(&state, kv_cpu.vmcshostptr + VMCS_LAUNCH_STATE_FIELD_ADDR, 4);
  else
    kv_cpu_c::access_read_physical(kv_cpu.vmcsptr + VMCS_LAUNCH_STATE_FIELD_ADDR, 4, &state);
  return state;
}

bool is_access_rights(uint32_t encoding) {
  // Odd encodings inside the range are excluded, so the high-half form of an encoding is not taken
  // for an access-rights field.
  return encoding >= VMCS_32BIT_GUEST_ES_ACCESS_RIGHTS &&
         encoding <= VMCS_32BIT_GUEST_TR_ACCESS_RIGHTS && !(encoding & 1);
}

// Access rights are held rotated left by 8, which puts them where the second dword of a segment
// descriptor has them: a written 0xC09B is stored as 0x00C09B00, and rotr8 turns it back into
// 0xC09B for VMREAD.
uint32_t rotl8(uint32_t v) { return (v << 8) | (v >> 24); }
uint32_t rotr8(uint32_t v) { return (v >> 8) | (v << 24); }

// The field encoding of VMREAD/VMWRITE, or false after the failure.
bool field_encoding(kvInstruction_c *i, const char *name, uint32_t *encoding) {
  uint64_t reg = kv_cpu_c::long64_mode() ? kv_cpu_c::get_reg64(i->nnn())
                                         : kv_cpu_c::get_reg32(i->nnn());
  // Checked before the cast below, which would otherwise turn 0x100000000 plus a valid encoding
  // into that valid encoding.
  if (reg >> 32) {
    kv_cpu.error("%s: not supported field (upper 32-bit not zero)", name);
    kv_cpu_c::VMfail(VMXERR_UNSUPPORTED_VMCS_COMPONENT_ACCESS);
    return false;
  }
  *encoding = (uint32_t)reg;
  // An offset of 0xFFFFFFFF marks an encoding without a place in the VMCS. VMfail has then set the
  // flags already, so the caller must return without touching them.
  if (vmcs_field_offset(*encoding) == 0xFFFFFFFFu) {
    kv_cpu.error("%s: not supported field 0x%08x", name, *encoding);
    kv_cpu_c::VMfail(VMXERR_UNSUPPORTED_VMCS_COMPONENT_ACCESS);
    return false;
  }
  return true;
}

void flush_translations() { kv_cpu_c::TLB_flush(); }

}  // namespace

// ------------------------------------------------------------ outcomes

void kv_cpu_c::VMsucceed() { setEFlagsOSZAPC(0); }

void kv_cpu_c::VMfailInvalid() { setEFlagsOSZAPC(EFlagsCFMask); }

void kv_cpu_c::VMfailValid(unsigned error) {
  // ZF alone is set and the reason goes into the current VMCS, so a current VMCS must exist.
  // VMfail tests for that and falls back to VMfailInvalid, which sets CF alone and has nowhere to
  // store the error number.
  setEFlagsOSZAPC(EFlagsZFMask);
  VMwrite32(VMCS_32BIT_INSTRUCTION_ERROR, error);
}

void kv_cpu_c::VMfail(unsigned error) {
  if (kv_cpu.vmcsptr != KV_VMX_NO_PTR)
    VMfailValid(error);
  else
    VMfailInvalid();
}

// ------------------------------------------------------------ VMX operation

void kv_cpu_c::VMXON(kvInstruction_c *i) {
  kv_cpu_c &c = kv_cpu;
  // VMXON does not use preamble, because in_vmx is normally still 0 here and preamble would raise
  // #UD for that.
  if (!c.cr4.get_VMXE() || !(c.cpu_mode == KV_MODE_IA32_PROTECTED || long64_mode()))
    exception(KV_UD_EXCEPTION, 0);
  // A second VMXON in root operation is a reported failure that changes no VMX state; in a guest
  // it exits before the CPL check.
  if (c.in_vmx) {
    if (c.in_vmx_guest) non_root_exit(i, I_VMXON);
    require_cpl0(I_VMXON);
    VMfail(VMXERR_VMXON_IN_VMX_ROOT_OPERATION);
    return;
  }
  // Bits 0 and 2 of the feature control MSR must both be set: 0x5 passes, while 0x1 or 0x4 alone
  // gives #GP.
  if (get_cpl() != 0 || !c.cr0.get_PE() || !c.cr0.get_NE() || !kv_pc_system.get_enable_a20() ||
      (c.msr.ia32_feature_ctrl & 0x5) != 0x5) {
    c.error("#GP: VMXON is not allowed !");
    exception(KV_GP_EXCEPTION, 0);
  }
  uint64_t p = read_qword_operand(i);
  if (!valid_pointer(p)) {
    c.error("VMXON: invalid or not page aligned physical address !");
    // VMfailInvalid is called directly, not VMfail: VMXOFF leaves vmcsptr as it was, so a pointer
    // from an earlier VMX session could still be there and must not receive an error number.
    VMfailInvalid();
    return;
  }
  uint32_t rev = revision_at(p);
  if (rev != VMX_VMCS_REVISION_ID) {
    c.error("VMXON: not expected (%d != %d) VMCS revision id !", (int)rev, VMX_VMCS_REVISION_ID);
    VMfailInvalid();
    return;
  }
  VMsucceed();
  // State changes only after the region has passed its checks. Clearing vmcsptr and vmcshostptr
  // together starts the session without a current VMCS.
  c.vmxonptr = p;
  c.in_vmx = 1;
  c.disable_INIT = 1;
  c.monitor.armed = 0;
  c.vmcsptr = KV_VMX_NO_PTR;
  c.vmcshostptr = nullptr;
}

void kv_cpu_c::VMXOFF(kvInstruction_c *i) {
  kv_cpu_c &c = kv_cpu;
  preamble(i, I_VMXOFF);
  VMsucceed();
  c.vmxonptr = KV_VMX_NO_PTR;
  c.in_vmx = 0;
  c.disable_INIT = 0;
  c.monitor.armed = 0;
}

void kv_cpu_c::VMCALL(kvInstruction_c *i) {
  kv_cpu_c &c = kv_cpu;
  // Unlike preamble, the guest exit comes before the mode and CPL checks, so a guest can make this
  // call from compatibility mode or from any CPL.
  if (!c.in_vmx) exception(KV_UD_EXCEPTION, 0);
  if (c.in_vmx_guest) non_root_exit(i, I_VMCALL);
  if (get_VM() || compat_mode()) exception(KV_UD_EXCEPTION, 0);
  require_cpl0(I_VMCALL);
  if (c.in_smm) {
    VMfail(VMXERR_VMCALL_IN_VMX_ROOT_OPERATION);
    return;
  }
  if (c.vmcsptr == KV_VMX_NO_PTR) {
    c.error("VMFAIL: VMCALL with invalid VMCS ptr");
    VMfailInvalid();
    return;
  }
  if (current_launch_state() != VMCS_STATE_CLEAR) {
    c.error("VMFAIL: VMCALL with launched VMCS");
    VMfail(VMXERR_VMCALL_NON_CLEAR_VMCS);
    return;
  }
  // The dual-monitor treatment of SMM is not provided: the flags stay.
  c.panic("VMCALL: not implemented yet");
}

// ------------------------------------------------------------ current VMCS

void kv_cpu_c::VMPTRLD(kvInstruction_c *i) {
  kv_cpu_c &c = kv_cpu;
  preamble(i, I_VMPTRLD);
  uint64_t p = read_qword_operand(i);
  if (!valid_pointer(p)) {
    c.error("VMFAIL: invalid or not page aligned physical address !");
    VMfail(VMXERR_VMPTRLD_INVALID_PHYSICAL_ADDRESS);
    return;
  }
  // The VMXON region may not double as a VMCS. On this and the other failures the previous VMCS
  // stays current, and VMfail writes the error number into that one, not into the page named by
  // the operand.
  if (p == c.vmxonptr) {
    c.error("VMFAIL: VMPTRLD with VMXON ptr !");
    VMfail(VMXERR_VMPTRLD_WITH_VMXON_PTR);
    return;
  }
  uint32_t rev = revision_at(p);
  if (rev != VMX_VMCS_REVISION_ID) {
    c.error("VMPTRLD: not expected (%d != %d) VMCS revision id !", (int)rev, VMX_VMCS_REVISION_ID);
    VMfail(VMXERR_VMPTRLD_INCORRECT_VMCS_REVISION_ID);
    return;
  }
  set_VMCSPTR(p);
  VMsucceed();
}

void kv_cpu_c::VMPTRST(kvInstruction_c *i) {
  preamble(i, I_VMPTRST);
  // With no current VMCS this stores all ones. The store comes before the flags, so a faulting
  // write leaves them unchanged.
  write_qword_operand(i, kv_cpu.vmcsptr);
  VMsucceed();
}

void kv_cpu_c::VMCLEAR(kvInstruction_c *i) {
  kv_cpu_c &c = kv_cpu;
  preamble(i, I_VMCLEAR);
  uint64_t p = read_qword_operand(i);
  if (!valid_pointer(p)) {
    c.error("VMFAIL: VMCLEAR with invalid physical address!");
    VMfail(VMXERR_VMCLEAR_WITH_INVALID_ADDR);
    return;
  }
  if (p == c.vmxonptr) {
    c.error("VMFAIL: VMLEAR with VMXON ptr !");
    VMfail(VMXERR_VMCLEAR_WITH_VMXON_VMCS_PTR);
    return;
  }
  uint32_t state = VMCS_STATE_CLEAR;
  // The state is written straight to the given page, whether or not it is the current VMCS, and
  // its revision id is not read. VMLAUNCH accepts only a VMCS in this clear state.
  access_write_physical(p + VMCS_LAUNCH_STATE_FIELD_ADDR, 4, &state);
  // Clearing the current VMCS also ends its being current, so a VMPTRLD is needed before the next
  // VMREAD, VMWRITE or VMLAUNCH.
  if (p == c.vmcsptr) {
    c.vmcsptr = KV_VMX_NO_PTR;
    c.vmcshostptr = nullptr;
  }
  VMsucceed();
}

// ------------------------------------------------------------ fields

void kv_cpu_c::VMREAD(kvInstruction_c *i) {
  kv_cpu_c &c = kv_cpu;
  preamble(i, I_VMREAD);
  if (c.vmcsptr == KV_VMX_NO_PTR) {
    c.error("VMFAIL: VMREAD with invalid VMCS ptr !");
    VMfailInvalid();
    return;
  }
  uint32_t encoding;
  if (!field_encoding(i, "VMREAD", &encoding)) return;
  uint64_t v;
  // The width comes from the encoding and selects the accessor. Access rights are rotated back to
  // the layout software expects, and an odd encoding of a 64-bit field is read as a 32-bit half.
  switch (VMCS_FIELD_WIDTH(encoding)) {
    case VMCS_FIELD_WIDTH_16BIT: v = VMread16(encoding); break;
    case VMCS_FIELD_WIDTH_32BIT:
      v = VMread32(encoding);
      if (is_access_rights(encoding)) v = rotr8((uint32_t)v);
      break;
    case VMCS_FIELD_WIDTH_64BIT:
      v = (encoding & 1) ? VMread32(encoding) : VMread64(encoding);
      break;
    default: v = VMread64(encoding); break;
  }
  // The operand size follows the mode, not the field: 64-bit mode writes 8 bytes even for a 16-bit
  // field, and other modes keep just the low 32 bits.
  if (long64_mode()) {
    if (i->modC0())
      set_reg64(i->rm(), v);
    else
      write_virtual_qword_64(i->seg(), i->ResolveModrm(i), v);
  } else {
    if (i->modC0())
      set_reg32(i->rm(), (uint32_t)v);
    else
      write_virtual_dword_32(i->seg(), (uint32_t)i->ResolveModrm(i), (uint32_t)v);
  }
  VMsucceed();
}

void kv_cpu_c::VMWRITE(kvInstruction_c *i) {
  kv_cpu_c &c = kv_cpu;
  preamble(i, I_VMWRITE);
  if (c.vmcsptr == KV_VMX_NO_PTR) {
    c.error("VMFAIL: VMWRITE with invalid VMCS ptr !");
    VMfailInvalid();
    return;
  }
  uint64_t v;
  // The source is read before the encoding is checked, so a fault on the memory operand comes
  // ahead of an unsupported-field failure.
  if (long64_mode())
    v = i->modC0() ? get_reg64(i->rm()) : read_virtual_qword_64(i->seg(), i->ResolveModrm(i));
  else
    v = i->modC0() ? get_reg32(i->rm())
                   : read_virtual_dword_32(i->seg(), (uint32_t)i->ResolveModrm(i));
  uint32_t encoding;
  if (!field_encoding(i, "VMWRITE", &encoding)) return;
  if (VMCS_FIELD_TYPE(encoding) == VMCS_FIELD_TYPE_READ_ONLY) {
    c.error("VMWRITE: write to read only field 0x%08x", encoding);
    VMfail(VMXERR_VMWRITE_READ_ONLY_VMCS_COMPONENT);
    return;
  }
  switch (VMCS_FIELD_WIDTH(encoding)) {
    case VMCS_FIELD_WIDTH_16BIT: VMwrite16(encoding, (uint16_t)v); break;
    case VMCS_FIELD_WIDTH_32BIT:
      // Stored rotated, matching the rotation VMREAD undoes; the two must change together.
      VMwrite32(encoding, is_access_rights(encoding) ? rotl8((uint32_t)v) : (uint32_t)v);
      break;
    case VMCS_FIELD_WIDTH_64BIT:
      if (encoding & 1)
        VMwrite32(encoding, (uint32_t)v);
      else
        VMwrite64(encoding, v);
      break;
    default: VMwrite64(encoding, v); break;
  }
  VMsucceed();
}

// ------------------------------------------------------------ invalidation

void kv_cpu_c::INVEPT(kvInstruction_c *i) {
  kv_cpu_c &c = kv_cpu;
  preamble(i, I_INVEPT);
  uint64_t type = invalidation_type(i);
  kv_xmm_reg_t desc;
  read_descriptor(i, &desc);
  // Type 1 names one EPTP, which must pass the same test as at VM entry. For example 0x501E gives
  // memory type 6, (0x501E >> 3) & 7 = 3 and zero in bits 6 to 11. Type 2 ignores the descriptor's
  // contents, though it has been read by then and may have faulted.
  if (type == 1) {
    uint64_t eptp = desc.xmm_u64[0];
    unsigned memtype = eptp & 7;
    bool valid = (memtype == 0 || memtype == 6) && ((eptp >> 3) & 7) == 3 &&
                 ((eptp >> 6) & 0x3F) == 0 && (eptp >> VMX_PHY_ADDRESS_WIDTH) == 0;
    if (!valid) {
      c.error("INVEPT: invalid EPTPTR value !");
      VMfail(VMXERR_INVALID_INVEPT_INVVPID);
      return;
    }
    flush_translations();
    VMsucceed();
  } else if (type == 2) {
    flush_translations();
    VMsucceed();
  } else {
    c.error("INVEPT: not supported type !");
    VMfail(VMXERR_INVALID_INVEPT_INVVPID);
  }
}

void kv_cpu_c::INVVPID(kvInstruction_c *i) {
  kv_cpu_c &c = kv_cpu;
  preamble(i, I_INVVPID);
  uint64_t type = invalidation_type(i);
  kv_xmm_reg_t desc;
  read_descriptor(i, &desc);
  if (desc.xmm_u64[0] >> 16) {
    c.error("INVVPID: INVVPID_DESC reserved bits are set");
    VMfail(VMXERR_INVALID_INVEPT_INVVPID);
    return;
  }
  uint16_t vpid = (uint16_t)desc.xmm_u64[0];
  // VPID 0 is refused except for type 2, which does not use the VPID.
  if (vpid == 0 && type != 2) {
    c.error("INVVPID with VPID=0");
    VMfail(VMXERR_INVALID_INVEPT_INVVPID);
    return;
  }
  switch (type) {
    case 0:
      // Only type 0 uses the address, so only it checks the second quadword. The flush itself is
      // the same for each accepted type and is not narrowed by address or VPID.
      if (!kv_access::is_canonical(desc.xmm_u64[1])) {
        c.error("INVVPID: non canonical LADDR single context invalidation");
        VMfail(VMXERR_INVALID_INVEPT_INVVPID);
        return;
      }
      flush_translations();
      VMsucceed();
      break;
    case 1:
    case 2:
    case 3:
      flush_translations();
      VMsucceed();
      break;
    default:
      c.error("INVVPID: not supported type !");
      VMfail(VMXERR_INVALID_INVEPT_INVVPID);
  }
}
