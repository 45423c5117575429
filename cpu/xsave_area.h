// Guest save areas of the state instructions (FXSAVE/FXRSTOR, XSAVE/XRSTOR):
// the area's segment, effective address and address-size mask, and field
// accesses at an offset from its start. Every access goes through the hooked
// guest accessors of the processor's mode, so the framework sees each one.
#ifndef KV_CPU_XSAVE_AREA_H
#define KV_CPU_XSAVE_AREA_H

#include <cstdint>

#include "cpu/cpu.h"

struct kv_xsave_area_t {
  unsigned seg;
  uint64_t eaddr;
  uint64_t mask;  // every offset is wrapped with the address size
};

inline uint64_t kv_area_at(const kv_xsave_area_t &a, unsigned off) { return (a.eaddr + off) & a.mask; }

inline uint16_t kv_area_read_word(const kv_xsave_area_t &a, unsigned off) {
  return kv_cpu_c::long64_mode() ? kv_cpu_c::read_virtual_word_64(a.seg, kv_area_at(a, off))
                                 : kv_cpu_c::read_virtual_word_32(a.seg, (uint32_t)kv_area_at(a, off));
}
inline uint32_t kv_area_read_dword(const kv_xsave_area_t &a, unsigned off) {
  return kv_cpu_c::long64_mode() ? kv_cpu_c::read_virtual_dword_64(a.seg, kv_area_at(a, off))
                                 : kv_cpu_c::read_virtual_dword_32(a.seg, (uint32_t)kv_area_at(a, off));
}
inline uint64_t kv_area_read_qword(const kv_xsave_area_t &a, unsigned off) {
  return kv_cpu_c::long64_mode() ? kv_cpu_c::read_virtual_qword_64(a.seg, kv_area_at(a, off))
                                 : kv_cpu_c::read_virtual_qword_32(a.seg, (uint32_t)kv_area_at(a, off));
}
inline void kv_area_read_dqword(const kv_xsave_area_t &a, unsigned off, kv_xmm_reg_t *data) {
  if (kv_cpu_c::long64_mode())
    kv_cpu_c::read_virtual_dqword_64(a.seg, kv_area_at(a, off), data);
  else
    kv_cpu_c::read_virtual_dqword_32(a.seg, (uint32_t)kv_area_at(a, off), data);
}
// #GP(0) for a linear address that is not a multiple of 16.
inline void kv_area_read_dqword_aligned(const kv_xsave_area_t &a, unsigned off, kv_xmm_reg_t *data) {
  if (kv_cpu_c::long64_mode())
    kv_cpu_c::read_virtual_dqword_aligned_64(a.seg, kv_area_at(a, off), data);
  else
    kv_cpu_c::read_virtual_dqword_aligned_32(a.seg, (uint32_t)kv_area_at(a, off), data);
}
inline void kv_area_write_dword(const kv_xsave_area_t &a, unsigned off, uint32_t data) {
  if (kv_cpu_c::long64_mode())
    kv_cpu_c::write_virtual_dword_64(a.seg, kv_area_at(a, off), data);
  else
    kv_cpu_c::write_virtual_dword_32(a.seg, (uint32_t)kv_area_at(a, off), data);
}
inline void kv_area_write_qword(const kv_xsave_area_t &a, unsigned off, uint64_t data) {
  if (kv_cpu_c::long64_mode())
    kv_cpu_c::write_virtual_qword_64(a.seg, kv_area_at(a, off), data);
  else
    kv_cpu_c::write_virtual_qword_32(a.seg, (uint32_t)kv_area_at(a, off), data);
}
inline void kv_area_write_dqword(const kv_xsave_area_t &a, unsigned off, const kv_xmm_reg_t *data) {
  if (kv_cpu_c::long64_mode())
    kv_cpu_c::write_virtual_dqword_64(a.seg, kv_area_at(a, off), data);
  else
    kv_cpu_c::write_virtual_dqword_32(a.seg, (uint32_t)kv_area_at(a, off), data);
}
inline void kv_area_write_dqword_aligned(const kv_xsave_area_t &a, unsigned off, const kv_xmm_reg_t *data) {
  if (kv_cpu_c::long64_mode())
    kv_cpu_c::write_virtual_dqword_aligned_64(a.seg, kv_area_at(a, off), data);
  else
    kv_cpu_c::write_virtual_dqword_aligned_32(a.seg, (uint32_t)kv_area_at(a, off), data);
}

// Bytes 0-15 of the legacy x87 image (FXSAVE, XSAVE): control and status
// words with TOP, the abridged tag byte, the opcode and the instruction
// pointer, 64-bit with REX.W, else 32-bit with the code selector.
inline void kv_x87_image_head(const i387_t &f, bool rex_w, kv_xmm_reg_t *head) {
  head->xmm_u16[0] = f.cwd;
  head->xmm_u16[1] = (uint16_t)((f.swd & ~0x3800) | ((f.tos & 7u) << 11));
  head->xmm_ubyte[4] = kv_cpu_c::pack_FPU_TW(f.twd);
  head->xmm_ubyte[5] = 0;
  head->xmm_u16[3] = f.foo;
  if (rex_w) {
    head->xmm_u64[1] = f.fip;
  } else {
    head->xmm_u32[2] = (uint32_t)f.fip;
    head->xmm_u32[3] = f.fcs;
  }
}

#endif
