// Lazy evaluation of CF, AF and OF from the recorded operation, and the three
// operations that write EFLAGS as a whole.
#include "cpu/lazy_flags.h"

#include "cpu/cpu.h"

// 1 where the byte has an even number of set bits (x86 PF).
const uint8_t kv_parity_lookup[256] = {
    1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1,
    0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0,
    0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0,
    1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1,
    0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0,
    1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1,
    1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1,
    0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0,
    0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0,
    1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1,
    1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1,
    0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0,
    1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1,
    0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0,
    0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0,
    1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1,
};

namespace {

// The carry of an ADD, ADC, SUB, SBB or logic record from op1 and op2 alone:
// a carry out of op1 + op2 (+ 1) is ~op1 < op2 (<=), a borrow of op1 - op2
// (- 1) op1 < op2 (<=). Sign extension keeps the unsigned order, so the
// 64-bit comparisons serve every size. -1 for any other code.
int carry_from_operands(uint32_t ins, const kv_lf_flags_entry &f) {
  if (ins - KV_LF_INSTR_LOGIC8 <= KV_LF_INSTR_LOGIC64 - KV_LF_INSTR_LOGIC8) return 0;
  if (ins - KV_LF_INSTR_ADD8 > KV_LF_INSTR_SBB64 - KV_LF_INSTR_ADD8) return -1;
  const uint64_t a = ins >= KV_LF_INSTR_SUB8 ? f.op1 : ~f.op1;
  // ADC and SBB have the even codes.
  return (ins & 1) ? a < f.op2 : a <= f.op2;
}

}  // namespace

unsigned kv_cpu_c::get_CFLazy() {
  const kv_lf_flags_entry &f = kv_cpu.oszapc;
  const uint32_t op1_32 = (uint32_t)f.op1, op2_32 = (uint32_t)f.op2, res_32 = (uint32_t)f.result;
  switch (f.instr) {
    case KV_LF_INSTR_ADD8:
    case KV_LF_INSTR_ADD16:
    case KV_LF_INSTR_ADD32:
      return res_32 < op1_32;
    case KV_LF_INSTR_ADD64:
      return f.result < f.op1;
    case KV_LF_INSTR_ADC8:
    case KV_LF_INSTR_ADC16:
    case KV_LF_INSTR_ADC32:
      return res_32 <= op1_32;
    case KV_LF_INSTR_ADC64:
      return f.result <= f.op1;
    case KV_LF_INSTR_SUB8:
    case KV_LF_INSTR_SUB16:
    case KV_LF_INSTR_SUB32:
      return op1_32 < op2_32;
    case KV_LF_INSTR_SUB64:
      return f.op1 < f.op2;
    case KV_LF_INSTR_SBB8:
      return (uint8_t)f.op1 < (uint8_t)f.result || (uint8_t)f.op2 == 0xFF;
    case KV_LF_INSTR_SBB16:
      return (uint16_t)f.op1 < (uint16_t)f.result || (uint16_t)f.op2 == 0xFFFF;
    case KV_LF_INSTR_SBB32:
      return op1_32 < res_32 || op2_32 == 0xFFFFFFFF;
    case KV_LF_INSTR_SBB64:
      return f.op1 < f.result || f.op2 == ~KV_CONST64(0);
    case KV_LF_INSTR_NEG8:
    case KV_LF_INSTR_NEG16:
    case KV_LF_INSTR_NEG32:
      return res_32 != 0;
    case KV_LF_INSTR_NEG64:
      return f.result != 0;
    case KV_LF_INSTR_LOGIC8:
    case KV_LF_INSTR_LOGIC16:
    case KV_LF_INSTR_LOGIC32:
    case KV_LF_INSTR_LOGIC64:
      return 0;
    case KV_LF_INSTR_INC8: case KV_LF_INSTR_INC16: case KV_LF_INSTR_INC32: case KV_LF_INSTR_INC64:
    case KV_LF_INSTR_DEC8: case KV_LF_INSTR_DEC16: case KV_LF_INSTR_DEC32: case KV_LF_INSTR_DEC64: {
      // CF as the record before the INC or DEC left it.
      const int cf = carry_from_operands(kv_cpu.lf_cf_instr, f);
      if (cf >= 0) return (unsigned)cf;
      kv_cpu.panic("get_CF: OSZAPC: unknown instr %u", f.instr);
      return 0;
    }
    default:
      kv_cpu.panic("get_CF: OSZAPC: unknown instr %u", f.instr);
      return 0;
  }
}

unsigned kv_cpu_c::get_AFLazy() {
  const kv_lf_flags_entry &f = kv_cpu.oszapc;
  switch (f.instr) {
    case KV_LF_INSTR_ADD8: case KV_LF_INSTR_ADC8: case KV_LF_INSTR_ADD16: case KV_LF_INSTR_ADC16:
    case KV_LF_INSTR_ADD32: case KV_LF_INSTR_ADC32: case KV_LF_INSTR_ADD64: case KV_LF_INSTR_ADC64:
    case KV_LF_INSTR_SUB8: case KV_LF_INSTR_SBB8: case KV_LF_INSTR_SUB16: case KV_LF_INSTR_SBB16:
    case KV_LF_INSTR_SUB32: case KV_LF_INSTR_SBB32: case KV_LF_INSTR_SUB64: case KV_LF_INSTR_SBB64:
      return ((f.op1 ^ f.op2 ^ f.result) >> 4) & 1;
    case KV_LF_INSTR_INC8: case KV_LF_INSTR_INC16: case KV_LF_INSTR_INC32: case KV_LF_INSTR_INC64:
      return (f.result & 0xF) == 0;
    case KV_LF_INSTR_DEC8: case KV_LF_INSTR_DEC16: case KV_LF_INSTR_DEC32: case KV_LF_INSTR_DEC64:
      return (f.result & 0xF) == 0xF;
    case KV_LF_INSTR_NEG8: case KV_LF_INSTR_NEG16: case KV_LF_INSTR_NEG32: case KV_LF_INSTR_NEG64:
      return (f.result & 0xF) != 0;
    case KV_LF_INSTR_LOGIC8: case KV_LF_INSTR_LOGIC16: case KV_LF_INSTR_LOGIC32:
    case KV_LF_INSTR_LOGIC64:
      return 0;
    default:
      kv_cpu.panic("get_AF: OSZAPC: unknown instr %u", f.instr);
      return 0;
  }
}

unsigned kv_cpu_c::get_OFLazy() {
  const kv_lf_flags_entry &f = kv_cpu.oszapc;
  const uint64_t add_of = (f.op1 ^ f.result) & (f.op2 ^ f.result);
  const uint64_t sub_of = (f.op1 ^ f.op2) & (f.op1 ^ f.result);
  switch (f.instr) {
    case KV_LF_INSTR_ADD8: case KV_LF_INSTR_ADC8: case KV_LF_INSTR_ADD16: case KV_LF_INSTR_ADC16:
    case KV_LF_INSTR_ADD32: case KV_LF_INSTR_ADC32:
      return (add_of >> 31) & 1;
    case KV_LF_INSTR_ADD64: case KV_LF_INSTR_ADC64:
      return (add_of >> 63) & 1;
    case KV_LF_INSTR_SUB8: case KV_LF_INSTR_SBB8: case KV_LF_INSTR_SUB16: case KV_LF_INSTR_SBB16:
    case KV_LF_INSTR_SUB32: case KV_LF_INSTR_SBB32:
      return (sub_of >> 31) & 1;
    case KV_LF_INSTR_SUB64: case KV_LF_INSTR_SBB64:
      return (sub_of >> 63) & 1;
    case KV_LF_INSTR_INC8: case KV_LF_INSTR_NEG8:
      return (uint8_t)f.result == 0x80;
    case KV_LF_INSTR_INC16: case KV_LF_INSTR_NEG16:
      return (uint16_t)f.result == 0x8000;
    case KV_LF_INSTR_INC32: case KV_LF_INSTR_NEG32:
      return (uint32_t)f.result == 0x80000000;
    case KV_LF_INSTR_INC64: case KV_LF_INSTR_NEG64:
      return f.result == KV_CONST64(0x8000000000000000);
    case KV_LF_INSTR_DEC8:
      return (uint8_t)f.result == 0x7F;
    case KV_LF_INSTR_DEC16:
      return (uint16_t)f.result == 0x7FFF;
    case KV_LF_INSTR_DEC32:
      return (uint32_t)f.result == 0x7FFFFFFF;
    case KV_LF_INSTR_DEC64:
      return f.result == KV_CONST64(0x7FFFFFFFFFFFFFFF);
    case KV_LF_INSTR_LOGIC8: case KV_LF_INSTR_LOGIC16: case KV_LF_INSTR_LOGIC32:
    case KV_LF_INSTR_LOGIC64:
      return 0;
    default:
      kv_cpu.panic("get_OF: OSZAPC: unknown instr");
      return 0;
  }
}

uint32_t kv_cpu_c::force_flags() {
  const uint32_t pending = kv_cpu.lf_flags_status;
  if (!pending) return kv_cpu.eflags;
  uint32_t flags = kv_cpu.eflags & EFlagsOSZAPCMask;
  // Fixed order CF, PF, AF, ZF, SF, OF: the panics of unknown codes come out
  // in that order too.
  if (pending & EFlagsCFMask) flags = (flags & ~EFlagsCFMask) | (get_CFLazy() ? EFlagsCFMask : 0);
  if (pending & EFlagsPFMask) flags = (flags & ~EFlagsPFMask) | (get_PFLazy() ? EFlagsPFMask : 0);
  if (pending & EFlagsAFMask) flags = (flags & ~EFlagsAFMask) | (get_AFLazy() ? EFlagsAFMask : 0);
  if (pending & EFlagsZFMask) flags = (flags & ~EFlagsZFMask) | (get_ZFLazy() ? EFlagsZFMask : 0);
  if (pending & EFlagsSFMask) flags = (flags & ~EFlagsSFMask) | (get_SFLazy() ? EFlagsSFMask : 0);
  if (pending & EFlagsOFMask) flags = (flags & ~EFlagsOFMask) | (get_OFLazy() ? EFlagsOFMask : 0);
  kv_cpu.eflags = (kv_cpu.eflags & ~EFlagsOSZAPCMask) | flags;
  kv_cpu.lf_flags_status = 0;
  return kv_cpu.eflags;
}

void kv_cpu_c::setEFlags(uint32_t val) {
  if (kv_cpu.efer.get_LMA()) {
    if (kv_cpu.eflags & EFlagsVMMask) kv_cpu.panic("VM is set in long mode !");
    val &= ~EFlagsVMMask;
  }
  if (val & (EFlagsRFMask | EFlagsTFMask)) kv_cpu.async_event = 1;
  if ((val & EFlagsIFMask) && !(kv_cpu.eflags & EFlagsIFMask)) kv_cpu.async_event = 1;
  kv_cpu.eflags = val | EFlagsAlwaysOne;
  kv_cpu.lf_flags_status = 0;
  handleAlignmentCheck();
  handleCpuModeChange();
}

// Bits outside the mask keep their stored value; pending arithmetic flags are
// not forced first, so a pending flag outside the mask is lost.
void kv_cpu_c::writeEFlags(uint32_t flags, uint32_t changeMask) {
  const uint32_t mask = changeMask & EFlagsValidMask;
  setEFlags((kv_cpu.eflags & ~mask) | (flags & mask));
}

void kv_cpu_c::write_flags(uint16_t flags, unsigned change_IOPL, unsigned change_IF) {
  uint32_t mask = 0x7DD5;  // CF PF AF ZF SF TF DF OF IOPL NT
  if (!change_IOPL) mask &= ~EFlagsIOPLMask;
  if (change_IF) mask |= EFlagsIFMask;
  setEFlags((kv_cpu.eflags & ~mask) | ((uint32_t)flags & mask));
}
