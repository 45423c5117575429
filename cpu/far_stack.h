// Stack reads relative to the current stack pointer for the far returns and
// IRET: nothing is popped until every check has passed.
#ifndef KV_CPU_FAR_STACK_H
#define KV_CPU_FAR_STACK_H

#include "cpu/access.h"
#include "cpu/cpu.h"
#include "cpu/instr.h"

namespace kv_far {

inline unsigned op_bytes(kvInstruction_c *i) { return i->os64L() ? 8 : i->os32L() ? 4 : 2; }

inline bool ss_big() { return kv_cpu.sregs[KV_SEG_REG_SS].cache.u.segment.d_b != 0; }

// RSP in 64-bit mode; ESP with SS.B; SP otherwise.
inline uint64_t sp_now() {
  if (kv_cpu_c::long64_mode()) return kv_cpu_c::get_reg64(KV_64BIT_REG_RSP);
  return ss_big() ? kv_cpu_c::get_reg32(KV_64BIT_REG_RSP) : kv_cpu_c::get_reg16(KV_64BIT_REG_RSP);
}

// n bytes (2, 4 or 8) at stack pointer + off through SS.
inline uint64_t stack_read(uint64_t off, unsigned n) {
  if (kv_cpu_c::long64_mode()) {
    const uint64_t a = kv_cpu_c::get_reg64(KV_64BIT_REG_RSP) + off;
    if (n == 2) return kv_cpu_c::read_virtual_word_64(KV_SEG_REG_SS, a);
    if (n == 4) return kv_cpu_c::read_virtual_dword_64(KV_SEG_REG_SS, a);
    return kv_cpu_c::read_virtual_qword_64(KV_SEG_REG_SS, a);
  }
  const uint32_t a = (uint32_t)(sp_now() + off);
  if (n == 2) return kv_cpu_c::read_virtual_word_32(KV_SEG_REG_SS, a);
  if (n == 4) return kv_cpu_c::read_virtual_dword_32(KV_SEG_REG_SS, a);
  return kv_cpu_c::read_virtual_qword_32(KV_SEG_REG_SS, a);
}

// Sets the stack pointer the way the current mode and SS size write it.
inline void sp_set(uint64_t v) {
  if (kv_cpu_c::long64_mode())
    kv_cpu_c::set_reg64(KV_64BIT_REG_RSP, v);
  else if (ss_big())
    kv_cpu_c::set_reg32(KV_64BIT_REG_RSP, (uint32_t)v);
  else
    kv_cpu_c::set_reg16(KV_64BIT_REG_RSP, (uint16_t)v);
}

// The flags IRET may change, by the privilege before it.
inline uint32_t iret_mask(unsigned cpl) {
  if (cpl == 0) return 0x3D7FD5;
  if (kv_cpu_c::get_IOPL() >= cpl) return 0x254FD5;
  return 0x254DD5;
}

inline bool canonical48(uint64_t a) { return kv_access::is_canonical(a); }

}  // namespace kv_far

#endif
