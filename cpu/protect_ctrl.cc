// The system-descriptor instructions: ARPL, LAR, LSL, VERR, VERW inspect a
// selector and answer through ZF; SLDT, STR, LLDT, LTR move the LDT and task
// registers; SGDT, SIDT, LGDT, LIDT move the descriptor-table registers.
#include "cpu/access.h"
#include "cpu/cpu.h"
#include "cpu/instr.h"
#include "cpu/operands.h"

using namespace kv_ops;

namespace {

// Exit reasons handed to vmx_descriptor_exit: 46 for the GDTR and IDTR instructions, 47 for the
// LDTR and TR ones.
const uint32_t KV_VMX_EXIT_GDTR_IDTR_ACCESS = 46;
const uint32_t KV_VMX_EXIT_LDTR_TR_ACCESS = 47;

// Descriptor-table exiting of a VMX guest.
void vmx_descriptor_exit(kvInstruction_c *i, uint32_t reason) {
  // Bit 2 of vmexec_ctrls3 is the descriptor-table exiting control. Callers place this check ahead
  // of their load or store and go straight on after it, so they rely on VMexit_Instruction not
  // returning to them.
  if (kv_cpu.in_vmx_guest && (kv_cpu.vmcs.vmexec_ctrls3 & (1u << 2)))
    kv_cpu_c::VMexit_Instruction(i, reason);
}

bool real_or_v86() {
  return kv_cpu.cpu_mode == KV_MODE_IA32_REAL || kv_cpu.cpu_mode == KV_MODE_IA32_V8086;
}

// Raises #UD for instructions that exist only in protected mode. No caller tests a result, so the
// instruction is abandoned only because exception() does not come back; this must run before any
// operand is read.
void refuse_outside_protected(const char *name) {
  if (!real_or_v86()) return;
  kv_cpu.error("%s: not recognized in real or virtual-8086 mode", name);
  kv_cpu_c::exception(KV_UD_EXCEPTION, 0);
}

// The selector operand: the register's low 16 bits or a word in memory.
uint16_t selector_operand(kvInstruction_c *i) {
  if (i->modC0()) return kv_cpu_c::get_reg16(i->rm());
  return w16::read(i->seg(), i->ResolveModrm(i));
}

// 32- and 64-bit operand sizes write the whole register zero-extended.
void write_gv(kvInstruction_c *i, uint32_t value) {
  if (i->os32L() || i->os64L())
    kv_cpu_c::set_reg32(i->nnn(), value);
  else
    kv_cpu_c::set_reg16(i->nnn(), (uint16_t)value);
}

// Operand size matters only for a register destination, where the 32- and 64-bit forms also clear
// the upper bits. A memory destination gets exactly 16 bits whatever the operand size.
void write_ew(kvInstruction_c *i, uint16_t value) {
  if (i->modC0()) {
    if (i->os32L() || i->os64L())
      kv_cpu_c::set_reg32(i->rm(), value);
    else
      kv_cpu_c::set_reg16(i->rm(), value);
  } else {
    w16::write(i->seg(), i->ResolveModrm(i), value);
  }
}

inline bool canonical(uint64_t a) { return kv_access::is_canonical(a); }

// The sum is masked to the address size so that the second field of a pseudo-descriptor wraps as
// the address does: with a mask of 0xFFFF, ea 0xFFFF plus 2 gives 0x0001.
inline uint64_t ea_plus(kvInstruction_c *i, uint64_t ea, unsigned n) {
  return (ea + n) & kv_asize_mask[i->asize()];
}

// Raw descriptor fields.
inline unsigned raw_type(uint32_t dword2) { return (dword2 >> 8) & 0xF; }
// The S bit: 1 for a code or data segment, 0 for a system descriptor such as an LDT, TSS or gate.
inline bool raw_s(uint32_t dword2) { return (dword2 >> 12) & 1; }
inline unsigned raw_dpl(uint32_t dword2) { return (dword2 >> 13) & 3; }

// Larger numbers mean less privilege, so the descriptor must be no more privileged than both the
// current level and the selector's RPL. With DPL 2, CPL 0 and RPL 3 the result is false, because 2
// < 3.
inline bool priv_ok(unsigned dpl, unsigned rpl) {
  return dpl >= kv_cpu_c::get_cpl() && dpl >= rpl;
}

// The common start of VERR and VERW: ZF cleared, false when the selector
// names no descriptor.
bool verify_start(kvInstruction_c *i, const char *name, kv_selector_t *selector,
                  kv_descriptor_t *d) {
  refuse_outside_protected(name);
  const uint16_t raw = selector_operand(i);
  // Clearing ZF here lets VERR and VERW refuse with a plain return; they set it only on success.
  // It comes after the operand read, so a fault on that read leaves ZF as it was.
  kv_cpu_c::set_ZF(0);
  // The low two bits are the RPL, so selectors 0 to 3 all count as null.
  if ((raw & 0xFFFC) == 0) {
    kv_cpu.ldebug("%s: null selector", name);
    return false;
  }
  uint32_t dword1, dword2;
  kv_cpu_c::parse_selector(raw, selector);
  // This fetch reports failure through its result instead of raising a fault, as a bad selector
  // must only show up as ZF = 0.
  if (!kv_cpu_c::fetch_raw_descriptor2(selector, &dword1, &dword2)) {
    kv_cpu.ldebug("%s: not within descriptor table", name);
    return false;
  }
  kv_cpu_c::parse_descriptor(dword1, dword2, d);
  return true;
}

}  // namespace

// ------------------------------------------------------------------- ARPL

void kv_cpu_c::ARPL_EwGw(kvInstruction_c *i) {
  if (real_or_v86()) {
    kv_cpu.ldebug("ARPL: not recognized in real or virtual-8086 mode");
    exception(KV_UD_EXCEPTION, 0);
  }
  const uint16_t src_rpl = get_reg16(i->nnn()) & 3;
  if (i->modC0()) {
    const uint16_t dst = get_reg16(i->rm());
    if ((dst & 3) < src_rpl) {
      set_reg16(i->rm(), (uint16_t)((dst & ~3) | src_rpl));
      set_ZF(1);
    } else {
      set_ZF(0);
    }
    return;
  }
  // The read-modify-write pair keeps the address from this read, so write_rmw takes only the
  // value. When the RPL is already high enough, nothing is written back.
  const uint16_t dst = w16::read_rmw(i->seg(), i->ResolveModrm(i));
  if ((dst & 3) < src_rpl) {
    w16::write_rmw((uint16_t)((dst & ~3) | src_rpl));
    set_ZF(1);
  } else {
    set_ZF(0);
  }
}

// ------------------------------------------------------------ LAR and LSL

void kv_cpu_c::LAR_GvEw(kvInstruction_c *i) {
  // From here on a refused selector ends with ZF = 0 and the destination register untouched;
  // write_gv is reached only after every check has passed.
  refuse_outside_protected("LAR");
  const uint16_t raw = selector_operand(i);
  if ((raw & 0xFFFC) == 0) {
    set_ZF(0);
    return;
  }
  kv_selector_t selector;
  kv_descriptor_t d;
  uint32_t dword1, dword2, dword3;
  parse_selector(raw, &selector);
  if (!fetch_raw_descriptor2(&selector, &dword1, &dword2)) {
    kv_cpu.ldebug("LAR: failed to fetch descriptor");
    set_ZF(0);
    return;
  }
  parse_descriptor(dword1, dword2, &d);
  if (!d.valid) {
    kv_cpu.ldebug("LAR: descriptor not valid");
    set_ZF(0);
    return;
  }
  if (d.segment) {
    // Conforming code can be entered from less privileged levels, so it skips the DPL test that
    // other segments must pass.
    const bool conforming_code =
        (d.type & KV_SEGMENT_CODE) && (d.type & KV_SEGMENT_CODE_CONFORMING);
    if (!conforming_code && !priv_ok(d.dpl, selector.rpl)) {
      set_ZF(0);
      return;
    }
  } else {
    switch (d.type) {
      case KV_SYS_SEGMENT_AVAIL_286_TSS:
      case KV_SYS_SEGMENT_BUSY_286_TSS:
      case KV_286_CALL_GATE:
      case KV_TASK_GATE:
        // The 16-bit TSS and call gate types and the task gate are not valid in long mode, so they
        // are refused there and accepted in legacy protected mode.
        if (long_mode()) {
          kv_cpu.ldebug("LAR: descriptor type in not accepted in long mode");
          set_ZF(0);
          return;
        }
        break;
      case KV_SYS_SEGMENT_LDT:
      case KV_SYS_SEGMENT_AVAIL_386_TSS:
      case KV_SYS_SEGMENT_BUSY_386_TSS:
      case KV_386_CALL_GATE:
        // Call gates are 16 bytes throughout long mode, compatibility mode included, while LDT and
        // TSS descriptors are read as 16 bytes only in 64-bit mode. The second fetch confirms that
        // the whole descriptor can be read; failing it clears ZF.
        if (long64_mode() || (d.type == KV_386_CALL_GATE && long_mode())) {
          if (!fetch_raw_descriptor2_64(&selector, &dword1, &dword2, &dword3)) {
            kv_cpu.error("LAR: failed to fetch 64-bit descriptor");
            set_ZF(0);
            return;
          }
        }
        break;
      default:
        kv_cpu.ldebug("LAR: not accepted descriptor type");
        set_ZF(0);
        return;
    }
    // System descriptors have no conforming exception, so the DPL test applies to all the accepted
    // types.
    if (!priv_ok(d.dpl, selector.rpl)) {
      set_ZF(0);
      return;
    }
  }
  set_ZF(1);
  // The mask keeps the attribute bytes and drops the base bits at both ends. A dword2 of
  // 0x12CF9A34 yields 0x00CF9A00 for 32- and 64-bit operands, and 0x9A00 for 16-bit ones, which
  // lose the granularity and upper limit bits.
  write_gv(i, (i->os32L() || i->os64L()) ? dword2 & 0x00FFFF00 : dword2 & 0xFF00);
}

// Works from the raw dwords instead of a parsed descriptor, and like LAR leaves the destination
// register alone when it clears ZF. Gates have no limit, so the system types accepted here are
// fewer than in LAR.
void kv_cpu_c::LSL_GvEw(kvInstruction_c *i) {
  refuse_outside_protected("LSL");
  const uint16_t raw = selector_operand(i);
  if ((raw & 0xFFFC) == 0) {
    set_ZF(0);
    return;
  }
  kv_selector_t selector;
  uint32_t dword1, dword2, dword3;
  parse_selector(raw, &selector);
  if (!fetch_raw_descriptor2(&selector, &dword1, &dword2)) {
    kv_cpu.ldebug("LSL: failed to fetch descriptor");
    set_ZF(0);
    return;
  }
  uint32_t limit = (dword1 & 0xFFFF) | (dword2 & 0x000F0000);
  // With the granularity bit set the limit counts 4 KiB pages, and the low 12 bits are filled with
  // ones to give the last valid byte: 0x00010 becomes 0x10FFF, and 0xFFFFF becomes 0xFFFFFFFF.
  if (dword2 & 0x00800000) limit = (limit << 12) | 0xFFF;
  const unsigned type = raw_type(dword2), dpl = raw_dpl(dword2);
  if (raw_s(dword2)) {
    const bool conforming_code = (type & KV_SEGMENT_CODE) && (type & KV_SEGMENT_CODE_CONFORMING);
    if (!conforming_code && !priv_ok(dpl, selector.rpl)) {
      set_ZF(0);
      return;
    }
  } else {
    switch (type) {
      case KV_SYS_SEGMENT_LDT:
      case KV_SYS_SEGMENT_AVAIL_386_TSS:
      case KV_SYS_SEGMENT_BUSY_386_TSS:
        break;
      case KV_SYS_SEGMENT_AVAIL_286_TSS:
      case KV_SYS_SEGMENT_BUSY_286_TSS:
        if (!long_mode()) break;
        set_ZF(0);
        return;
      default:
        set_ZF(0);
        return;
    }
    // limit, type and dpl were taken from the first fetch, so overwriting dword1 and dword2 here
    // does not affect the result. The fetch serves to check that all 16 bytes can be read.
    if (long64_mode() && !fetch_raw_descriptor2_64(&selector, &dword1, &dword2, &dword3)) {
      kv_cpu.error("LSL: failed to fetch 64-bit descriptor");
      set_ZF(0);
      return;
    }
    if (!priv_ok(dpl, selector.rpl)) {
      set_ZF(0);
      return;
    }
  }
  set_ZF(1);
  write_gv(i, limit);
}

// ---------------------------------------------------------- VERR and VERW

void kv_cpu_c::VERR_Ew(kvInstruction_c *i) {
  kv_selector_t selector;
  kv_descriptor_t d;
  if (!verify_start(i, "VERR", &selector, &d)) return;
  if (!d.segment) {
    kv_cpu.ldebug("VERR: system descriptor");
    return;
  }
  if (!d.valid) {
    kv_cpu.ldebug("VERR: valid bit cleared");
    return;
  }
  if (d.type & KV_SEGMENT_CODE) {
    if (!(d.type & KV_SEGMENT_CODE_READ)) {
      kv_cpu.ldebug("VERR: code not readable");
      return;
    }
    // Readable conforming code is accepted without comparing DPL to CPL or RPL.
    if (d.type & KV_SEGMENT_CODE_CONFORMING) {
      kv_cpu.ldebug("VERR: conforming code, OK");
      set_ZF(1);
      return;
    }
    if (!priv_ok(d.dpl, selector.rpl)) {
      kv_cpu.ldebug("VERR: non-conforming code not withing priv level");
      return;
    }
  } else if (!priv_ok(d.dpl, selector.rpl)) {
    kv_cpu.ldebug("VERR: data seg not withing priv level");
    return;
  }
  set_ZF(1);
}

void kv_cpu_c::VERW_Ew(kvInstruction_c *i) {
  kv_selector_t selector;
  kv_descriptor_t d;
  if (!verify_start(i, "VERW", &selector, &d)) return;
  // Code must be ruled out before the write bit is tested: in x86 type fields the same bit means
  // writable for data but readable for code.
  if (!d.segment || (d.type & KV_SEGMENT_CODE)) {
    kv_cpu.ldebug("VERW: system seg or code");
    return;
  }
  if (!d.valid) {
    kv_cpu.ldebug("VERW: valid bit cleared");
    return;
  }
  if (!(d.type & KV_SEGMENT_DATA_WRITE)) {
    kv_cpu.ldebug("VERW: data seg not writable");
    return;
  }
  if (!priv_ok(d.dpl, selector.rpl)) {
    kv_cpu.ldebug("VERW: writable data seg not within priv level");
    return;
  }
  set_ZF(1);
}

// ------------------------------------------------- LDT and task registers

void kv_cpu_c::SLDT_Ew(kvInstruction_c *i) {
  refuse_outside_protected("SLDT");
  vmx_descriptor_exit(i, KV_VMX_EXIT_LDTR_TR_ACCESS);
  write_ew(i, kv_cpu.ldtr.selector.value);
}

void kv_cpu_c::STR_Ew(kvInstruction_c *i) {
  refuse_outside_protected("STR");
  vmx_descriptor_exit(i, KV_VMX_EXIT_LDTR_TR_ACCESS);
  write_ew(i, kv_cpu.tr.selector.value);
}

namespace {

// LLDT and LTR: CPL 0, then the VMX exit, then the selector operand.
uint16_t system_selector_operand(kvInstruction_c *i, const char *name) {
  refuse_outside_protected(name);
  if (kv_cpu_c::get_cpl() != 0) {
    kv_cpu.error("%s: The current priveledge level is not 0", name);
    kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
  }
  // The exit is taken before the operand is fetched, so an intercepted guest instruction never
  // faults on its memory operand.
  vmx_descriptor_exit(i, KV_VMX_EXIT_LDTR_TR_ACCESS);
  return selector_operand(i);
}

// The GDT descriptor of a non-null LDT or TSS selector: 16 bytes in 64-bit
// mode. Returns the third dword (0 outside 64-bit mode).
uint32_t fetch_system_descriptor(const char *name, uint16_t raw, kv_selector_t *selector,
                                 kv_descriptor_t *d, uint32_t *dword2) {
  uint32_t dword1, dword3 = 0;
  kv_cpu_c::parse_selector(raw, selector);
  // TI set means the selector points into the LDT, but LDT and TSS descriptors may live only in
  // the GDT. The error code is the selector without its RPL, for example 0x002F gives 0x002C.
  if (selector->ti) {
    kv_cpu.error("%s: selector.ti != 0", name);
    kv_cpu_c::exception(KV_GP_EXCEPTION, raw & 0xFFFC);
  }
  // Unlike fetch_raw_descriptor2, these calls are given the fault to use and their result is not
  // tested, so the code below depends on dword1 and dword2 being filled in whenever they return.
  if (kv_cpu_c::long64_mode())
    kv_cpu_c::fetch_raw_descriptor_64(selector, &dword1, dword2, &dword3, KV_GP_EXCEPTION);
  else
    kv_cpu_c::fetch_raw_descriptor(selector, &dword1, dword2, KV_GP_EXCEPTION);
  kv_cpu_c::parse_descriptor(dword1, *dword2, d);
  return dword3;
}

// 64-bit mode: the base's upper half from the third dword, canonical.
void extend_base64(const char *name, const char *what, uint16_t raw, kv_descriptor_t *d,
                   uint32_t dword3) {
  if (!kv_cpu_c::long64_mode()) return;
  // The parsed base holds the low 32 bits and dword3 supplies the high ones: dword3 0xFFFF8000
  // with low half 0x00001000 gives 0xFFFF800000001000.
  d->u.segment.base |= (uint64_t)dword3 << 32;
  kv_cpu.ldebug("64 bit %s base = 0x%08x%08x", what, dword3, (uint32_t)d->u.segment.base);
  if (!canonical(d->u.segment.base)) {
    kv_cpu.error("%s: non-canonical %s descriptor base!", name, what);
    kv_cpu_c::exception(KV_GP_EXCEPTION, raw & 0xFFFC);
  }
}

}  // namespace

void kv_cpu_c::LLDT_Ew(kvInstruction_c *i) {
  const uint16_t raw = system_selector_operand(i, "LLDT");
  // A null selector is legal for LLDT and means "no LDT". The selector is still recorded, and only
  // the cache is marked invalid.
  if ((raw & 0xFFFC) == 0) {
    parse_selector(raw, &kv_cpu.ldtr.selector);
    kv_cpu.ldtr.cache.valid = 0;
    return;
  }
  kv_selector_t selector;
  kv_descriptor_t d;
  uint32_t dword2;
  const uint32_t dword3 = fetch_system_descriptor("LLDT", raw, &selector, &d, &dword2);
  if (!d.valid || d.segment || d.type != KV_SYS_SEGMENT_LDT) {
    kv_cpu.error("LLDT: doesn't point to an LDT descriptor!");
    exception(KV_GP_EXCEPTION, raw & 0xFFFC);
  }
  if (!d.p) {
    kv_cpu.error("LLDT: LDT descriptor not present!");
    exception(KV_NP_EXCEPTION, raw & 0xFFFC);
  }
  extend_base64("LLDT", "LDT", raw, &d, dword3);
  // The checks above work on local copies, so a faulting LLDT leaves the old LDTR in place. Keep
  // the assignments after the last check that can raise an exception.
  kv_cpu.ldtr.selector = selector;
  kv_cpu.ldtr.cache = d;
  kv_cpu.ldtr.cache.valid = SegValidCache;
}

void kv_cpu_c::LTR_Ew(kvInstruction_c *i) {
  const uint16_t raw = system_selector_operand(i, "LTR");
  // Unlike LLDT, a null selector is an error here, reported with error code 0.
  if ((raw & 0xFFFC) == 0) {
    kv_cpu.error("LTR: loading with NULL selector!");
    exception(KV_GP_EXCEPTION, 0);
  }
  kv_selector_t selector;
  kv_descriptor_t d;
  uint32_t dword2;
  const uint32_t dword3 = fetch_system_descriptor("LTR", raw, &selector, &d, &dword2);
  // Only an available TSS is accepted. A successful LTR marks the descriptor busy, so a second LTR
  // with the same selector raises #GP here unless the busy bit is cleared in between.
  if (!d.valid || d.segment ||
      (d.type != KV_SYS_SEGMENT_AVAIL_286_TSS && d.type != KV_SYS_SEGMENT_AVAIL_386_TSS)) {
    kv_cpu.error("LTR: doesn't point to an available TSS descriptor!");
    exception(KV_GP_EXCEPTION, raw & 0xFFFC);
  }
  // A 16-bit TSS passes the test above but cannot be used in long mode.
  if (long_mode() && d.type != KV_SYS_SEGMENT_AVAIL_386_TSS) {
    kv_cpu.error("LTR: doesn't point to an available TSS386 descriptor in long mode!");
    exception(KV_GP_EXCEPTION, raw & 0xFFFC);
  }
  if (!d.p) {
    kv_cpu.error("LTR: TSS descriptor not present!");
    exception(KV_NP_EXCEPTION, raw & 0xFFFC);
  }
  extend_base64("LTR", "TSS", raw, &d, dword3);
  kv_cpu.tr.selector = selector;
  kv_cpu.tr.cache = d;
  // Type bit 1 is the busy flag, turning type 9 into 0xB. The cached copy is changed here, and the
  // descriptor in memory separately below.
  kv_cpu.tr.cache.type |= 2;  // busy
  kv_cpu.tr.cache.valid = SegValidCache;
  // Bit 9 of dword2 is that same type bit, since the type field starts at bit 8. Only the second
  // dword is written back, at offset index * 8 + 4 from the GDT base: index 5 gives base + 44.
  if (!(dword2 & 0x200)) {
    dword2 |= 0x200;
    access_write_linear(kv_cpu.gdtr.base + (uint64_t)selector.index * 8 + 4, 4, 0, &dword2);
  }
}

// ------------------------------------------------ descriptor-table registers

namespace {

// Stores six bytes: the 16-bit limit, then the low 32 bits of the base at offset 2.
void store_table(kvInstruction_c *i, const kv_global_segment_reg_t &r) {
  const uint64_t ea = i->ResolveModrm(i);
  w16::write(i->seg(), ea, r.limit);
  w32::write(i->seg(), ea_plus(i, ea, 2), (uint32_t)r.base);
}

// The 64-bit layout is ten bytes, the limit followed by the full 64-bit base.
void store_table64(kvInstruction_c *i, const kv_global_segment_reg_t &r) {
  const uint64_t ea = i->ResolveModrm(i);
  kv_cpu_c::write_virtual_word_64(i->seg(), ea, r.limit);
  kv_cpu_c::write_virtual_qword_64(i->seg(), ea_plus(i, ea, 2), r.base);
}

void load_table(kvInstruction_c *i, kv_global_segment_reg_t &r, const char *name) {
  if (kv_cpu.cpu_mode == KV_MODE_IA32_V8086) {
    kv_cpu.error("%s: not recognized in virtual-8086 mode", name);
    kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
  }
  // Real mode has no privilege levels to enforce, so the CPL test is skipped there; this lets
  // startup code load the GDT before it enters protected mode.
  if (kv_cpu.cpu_mode != KV_MODE_IA32_REAL && kv_cpu_c::get_cpl() != 0) {
    kv_cpu.error("%s: CPL!=0 in protected mode", name);
    kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
  }
  vmx_descriptor_exit(i, KV_VMX_EXIT_GDTR_IDTR_ACCESS);
  const uint64_t ea = i->ResolveModrm(i);
  const uint16_t limit = w16::read(i->seg(), ea);
  uint32_t base = w32::read(i->seg(), ea_plus(i, ea, 2));
  // A 16-bit operand size loads only a 24-bit base. All four bytes are still read from memory, and
  // 0x12345678 ends up as 0x00345678.
  if (!i->os32L()) base &= 0x00FFFFFF;
  // r refers to the live GDTR or IDTR, so it is written only after both reads have succeeded; a
  // page fault on either one leaves the old table in force.
  r.limit = limit;
  r.base = base;
}

void load_table64(kvInstruction_c *i, kv_global_segment_reg_t &r, const char *name) {
  if (kv_cpu_c::get_cpl() != 0) {
    kv_cpu.error("%s: CPL != 0 in long mode", name);
    kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
  }
  vmx_descriptor_exit(i, KV_VMX_EXIT_GDTR_IDTR_ACCESS);
  const uint64_t ea = i->ResolveModrm(i);
  // The base is read and checked before the limit, so a non-canonical base raises #GP(0) without
  // the limit being read. As in load_table, the register changes only once both values are in
  // hand.
  const uint64_t base = kv_cpu_c::read_virtual_qword_64(i->seg(), ea_plus(i, ea, 2));
  if (!canonical(base)) {
    kv_cpu.error("%s: loaded base64 address is not in canonical form!", name);
    kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
  }
  const uint16_t limit = kv_cpu_c::read_virtual_word_64(i->seg(), ea);
  r.limit = limit;
  r.base = base;
}

}  // namespace

void kv_cpu_c::SGDT_Ms(kvInstruction_c *i) {
  // The exit check comes before any store, so an intercepted SGDT writes nothing to guest memory.
  // The other three store handlers keep the same order.
  vmx_descriptor_exit(i, KV_VMX_EXIT_GDTR_IDTR_ACCESS);
  store_table(i, kv_cpu.gdtr);
}

void kv_cpu_c::SIDT_Ms(kvInstruction_c *i) {
  vmx_descriptor_exit(i, KV_VMX_EXIT_GDTR_IDTR_ACCESS);
  store_table(i, kv_cpu.idtr);
}

void kv_cpu_c::SGDT64_Ms(kvInstruction_c *i) {
  vmx_descriptor_exit(i, KV_VMX_EXIT_GDTR_IDTR_ACCESS);
  store_table64(i, kv_cpu.gdtr);
}

void kv_cpu_c::SIDT64_Ms(kvInstruction_c *i) {
  vmx_descriptor_exit(i, KV_VMX_EXIT_GDTR_IDTR_ACCESS);
  store_table64(i, kv_cpu.idtr);
}

void kv_cpu_c::LGDT_Ms(kvInstruction_c *i) { load_table(i, kv_cpu.gdtr, "LGDT"); }
void kv_cpu_c::LIDT_Ms(kvInstruction_c *i) { load_table(i, kv_cpu.idtr, "LIDT"); }
void kv_cpu_c::LGDT64_Ms(kvInstruction_c *i) { load_table64(i, kv_cpu.gdtr, "LGDT64_Ms"); }
void kv_cpu_c::LIDT64_Ms(kvInstruction_c *i) { load_table64(i, kv_cpu.idtr, "LIDT64_Ms"); }
