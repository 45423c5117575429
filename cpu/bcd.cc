// Decimal adjust: AAA, AAS, DAA and DAS write all six arithmetic flags
// eagerly; AAM and AAD record AL as a LOGIC result. None of them exists in
// 64-bit mode (the decoder gives #UD there).
#include "cpu/cpu.h"
#include "cpu/instr.h"
#include "cpu/operands.h"

namespace {

// The six flags with OF = 0 and SF, ZF, PF from al.
inline void set_adjust_flags(uint8_t al, unsigned af, unsigned cf) {
  const uint32_t f = (cf ? EFlagsCFMask : 0) | (kv_parity_lookup[al] ? EFlagsPFMask : 0) |
                     (af ? EFlagsAFMask : 0) | (al == 0 ? EFlagsZFMask : 0) |
                     (al & 0x80 ? EFlagsSFMask : 0);
  kv_cpu_c::setEFlagsOSZAPC(f);
}

// AAA and AAS adjust all of AX (the carry out of AL reaches AH).
inline void ascii_adjust(int delta) {
  uint16_t ax = kv_cpu_c::get_reg16(KV_64BIT_REG_RAX);
  unsigned adjust = 0;
  if ((ax & 0x0F) > 9 || kv_cpu_c::getB_AF()) {
    ax = (uint16_t)(ax + delta);
    adjust = 1;
  }
  ax &= 0xFF0F;
  kv_cpu_c::set_reg16(KV_64BIT_REG_RAX, ax);
  // SF: AL is at most 0x0F now, so its sign is 0.
  set_adjust_flags((uint8_t)ax, adjust, adjust);
}

}  // namespace

void kv_cpu_c::AAA(kvInstruction_c *) { ascii_adjust(0x106); }
void kv_cpu_c::AAS(kvInstruction_c *) { ascii_adjust(-0x106); }

void kv_cpu_c::AAM(kvInstruction_c *i) {
  const uint8_t base = i->Ib();
  if (base == 0) exception(KV_DE_EXCEPTION, 0);
  const uint8_t al = get_reg8l(KV_64BIT_REG_RAX);
  set_reg8h(KV_64BIT_REG_RAX, al / base);
  set_reg8l(KV_64BIT_REG_RAX, al % base);
  SET_FLAGS_OSZAPC_LOGIC_8(al % base);
}

void kv_cpu_c::AAD(kvInstruction_c *i) {
  const uint8_t al =
      (uint8_t)(get_reg8l(KV_64BIT_REG_RAX) + get_reg8h(KV_64BIT_REG_RAX) * i->Ib());
  set_reg16(KV_64BIT_REG_RAX, al);
  SET_FLAGS_OSZAPC_LOGIC_8(al);
}

void kv_cpu_c::DAA(kvInstruction_c *) {
  const uint8_t old_al = get_reg8l(KV_64BIT_REG_RAX);
  const unsigned old_cf = getB_CF();
  uint8_t al = old_al;
  unsigned af = 0, cf = 0;
  if ((old_al & 0x0F) > 9 || getB_AF()) {
    al = (uint8_t)(al + 6);
    af = 1;
  }
  if (old_al > 0x99 || old_cf) {
    al = (uint8_t)(al + 0x60);
    cf = 1;
  }
  set_reg8l(KV_64BIT_REG_RAX, al);
  set_adjust_flags(al, af, cf);
}

void kv_cpu_c::DAS(kvInstruction_c *) {
  const uint8_t old_al = get_reg8l(KV_64BIT_REG_RAX);
  const unsigned old_cf = getB_CF();
  uint8_t al = old_al;
  unsigned af = 0, cf = 0;
  if ((old_al & 0x0F) > 9 || getB_AF()) {
    cf = old_al < 6 || old_cf;
    al = (uint8_t)(al - 6);
    af = 1;
  }
  if (old_al > 0x99 || old_cf) {
    al = (uint8_t)(al - 0x60);
    cf = 1;
  }
  set_reg8l(KV_64BIT_REG_RAX, al);
  set_adjust_flags(al, af, cf);
}
