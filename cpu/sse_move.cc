// SSE data movement: whole-register, scalar and half moves, the duplicating
// moves, moves between XMM and general or MMX registers, the sign masks,
// MASKMOVDQU, MOVNTI, the extending moves and PALIGNR. Bits are copied as
// they are: nothing here reads MXCSR or changes EFLAGS.
#include <cstring>

#include "cpu/cpu.h"
#include "cpu/instr.h"
#include "cpu/mmx.h"
#include "cpu/operands.h"

using namespace kv_ops;

namespace {

inline kv_xmm_reg_t &xr(unsigned n) { return kv_cpu.xmm[n]; }

// 16-byte accesses at the instruction's memory operand. A faulting load
// leaves the destination as it was: the value lands in a copy first.
inline void load16(kvInstruction_c *i, uint64_t off, bool aligned, kv_xmm_reg_t *out) {
  if (long64()) {
    if (aligned)
      kv_cpu_c::read_virtual_dqword_aligned_64(i->seg(), off, out);
    else
      kv_cpu_c::read_virtual_dqword_64(i->seg(), off, out);
  } else if (aligned) {
    kv_cpu_c::read_virtual_dqword_aligned_32(i->seg(), (uint32_t)off, out);
  } else {
    kv_cpu_c::read_virtual_dqword_32(i->seg(), (uint32_t)off, out);
  }
}
inline void store16(kvInstruction_c *i, uint64_t off, bool aligned, const kv_xmm_reg_t *v) {
  if (long64()) {
    if (aligned)
      kv_cpu_c::write_virtual_dqword_aligned_64(i->seg(), off, v);
    else
      kv_cpu_c::write_virtual_dqword_64(i->seg(), off, v);
  } else if (aligned) {
    kv_cpu_c::write_virtual_dqword_aligned_32(i->seg(), (uint32_t)off, v);
  } else {
    kv_cpu_c::write_virtual_dqword_32(i->seg(), (uint32_t)off, v);
  }
}
inline uint64_t read_q(kvInstruction_c *i) {
  const uint64_t off = i->ResolveModrm(i);
  return long64() ? kv_cpu_c::read_virtual_qword_64(i->seg(), off)
                  : kv_cpu_c::read_virtual_qword_32(i->seg(), (uint32_t)off);
}
inline void write_q(kvInstruction_c *i, uint64_t v) {
  const uint64_t off = i->ResolveModrm(i);
  if (long64())
    kv_cpu_c::write_virtual_qword_64(i->seg(), off, v);
  else
    kv_cpu_c::write_virtual_qword_32(i->seg(), (uint32_t)off, v);
}

inline void set_zero_extended(unsigned n, uint64_t lo) {
  xr(n).xmm_u64[0] = lo;
  xr(n).xmm_u64[1] = 0;
}

}  // namespace

// ------------------------------------------------------------ whole register
// The store rows' decoder swaps the register fields: nnn is the destination.
void kv_cpu_c::MOVAPS_VpsWpsR(kvInstruction_c *i) { xr(i->nnn()) = xr(i->rm()); }

void kv_cpu_c::MOVAPS_VpsWpsM(kvInstruction_c *i) {
  kv_xmm_reg_t v;
  load16(i, i->ResolveModrm(i), true, &v);
  xr(i->nnn()) = v;
}
void kv_cpu_c::MOVAPS_WpsVpsM(kvInstruction_c *i) { store16(i, i->ResolveModrm(i), true, &xr(i->nnn())); }
void kv_cpu_c::MOVUPS_VpsWpsM(kvInstruction_c *i) {
  kv_xmm_reg_t v;
  load16(i, i->ResolveModrm(i), false, &v);
  xr(i->nnn()) = v;
}
void kv_cpu_c::MOVUPS_WpsVpsM(kvInstruction_c *i) { store16(i, i->ResolveModrm(i), false, &xr(i->nnn())); }

// ------------------------------------------------------------ scalar and half moves
void kv_cpu_c::MOVSS_VssWssR(kvInstruction_c *i) { xr(i->nnn()).xmm_u32[0] = xr(i->rm()).xmm_u32[0]; }
// Also MOVD xmm, m32.
void kv_cpu_c::MOVSS_VssWssM(kvInstruction_c *i) {
  set_zero_extended(i->nnn(), w32::read(i->seg(), i->ResolveModrm(i)));
}
// Also MOVD m32, xmm.
void kv_cpu_c::MOVSS_WssVssM(kvInstruction_c *i) {
  w32::write(i->seg(), i->ResolveModrm(i), xr(i->nnn()).xmm_u32[0]);
}
void kv_cpu_c::MOVSD_VsdWsdR(kvInstruction_c *i) { xr(i->nnn()).xmm_u64[0] = xr(i->rm()).xmm_u64[0]; }
void kv_cpu_c::MOVQ_VqWqM(kvInstruction_c *i) { set_zero_extended(i->nnn(), read_q(i)); }
void kv_cpu_c::MOVQ_VqWqR(kvInstruction_c *i) { set_zero_extended(i->nnn(), xr(i->rm()).xmm_u64[0]); }
void kv_cpu_c::MOVLPS_MqVps(kvInstruction_c *i) { write_q(i, xr(i->nnn()).xmm_u64[0]); }
void kv_cpu_c::MOVLPS_VpsMq(kvInstruction_c *i) { xr(i->nnn()).xmm_u64[0] = read_q(i); }
void kv_cpu_c::MOVHLPS_VpsWpsR(kvInstruction_c *i) { xr(i->nnn()).xmm_u64[0] = xr(i->rm()).xmm_u64[1]; }
void kv_cpu_c::MOVHPS_VpsMq(kvInstruction_c *i) { xr(i->nnn()).xmm_u64[1] = read_q(i); }
void kv_cpu_c::MOVLHPS_VpsWpsR(kvInstruction_c *i) { xr(i->nnn()).xmm_u64[1] = xr(i->rm()).xmm_u64[0]; }
void kv_cpu_c::MOVHPS_MqVps(kvInstruction_c *i) { write_q(i, xr(i->nnn()).xmm_u64[1]); }

// ------------------------------------------------------------ duplicating moves
void kv_cpu_c::MOVDDUP_VpdWqR(kvInstruction_c *i) {
  const uint64_t q = xr(i->rm()).xmm_u64[0];
  xr(i->nnn()).xmm_u64[0] = q;
  xr(i->nnn()).xmm_u64[1] = q;
}
void kv_cpu_c::MOVSLDUP_VpsWpsR(kvInstruction_c *i) {
  const kv_xmm_reg_t s = xr(i->rm());
  kv_xmm_reg_t &d = xr(i->nnn());
  d.xmm_u32[0] = d.xmm_u32[1] = s.xmm_u32[0];
  d.xmm_u32[2] = d.xmm_u32[3] = s.xmm_u32[2];
}
void kv_cpu_c::MOVSHDUP_VpsWpsR(kvInstruction_c *i) {
  const kv_xmm_reg_t s = xr(i->rm());
  kv_xmm_reg_t &d = xr(i->nnn());
  d.xmm_u32[0] = d.xmm_u32[1] = s.xmm_u32[1];
  d.xmm_u32[2] = d.xmm_u32[3] = s.xmm_u32[3];
}

// ------------------------------------------------------------ XMM and general registers
void kv_cpu_c::MOVD_VdqEdR(kvInstruction_c *i) { set_zero_extended(i->nnn(), get_reg32(i->rm())); }
void kv_cpu_c::MOVQ_VdqEqR(kvInstruction_c *i) { set_zero_extended(i->nnn(), get_reg64(i->rm())); }
void kv_cpu_c::MOVD_EdVdR(kvInstruction_c *i) { set_reg64(i->rm(), xr(i->nnn()).xmm_u32[0]); }
void kv_cpu_c::MOVQ_EqVqR(kvInstruction_c *i) { set_reg64(i->rm(), xr(i->nnn()).xmm_u64[0]); }

// ------------------------------------------------------------ sign masks
void kv_cpu_c::MOVMSKPS_GdVRps(kvInstruction_c *i) {
  const kv_xmm_reg_t &s = xr(i->rm());
  uint32_t m = 0;
  for (unsigned k = 0; k < 4; k++) m |= (s.xmm_u32[k] >> 31) << k;
  set_reg64(i->nnn(), m);
}
void kv_cpu_c::MOVMSKPD_GdVRpd(kvInstruction_c *i) {
  const kv_xmm_reg_t &s = xr(i->rm());
  set_reg64(i->nnn(), (s.xmm_u64[0] >> 63) | ((s.xmm_u64[1] >> 63) << 1));
}
void kv_cpu_c::PMOVMSKB_GdUdq(kvInstruction_c *i) {
  const kv_xmm_reg_t &s = xr(i->rm());
  uint32_t m = 0;
  for (unsigned k = 0; k < 16; k++) m |= (uint32_t)(s.xmm_ubyte[k] >> 7) << k;
  set_reg64(i->nnn(), m);
}

// ------------------------------------------------------------ XMM and MMX registers
// A pending x87 error is delivered before anything changes.
void kv_cpu_c::MOVDQ2Q_PqVRq(kvInstruction_c *i) {
  FPU_check_pending_exceptions();
  prepareFPU2MMX();
  KV_WRITE_MMX_REG(i->nnn() & 7, xr(i->rm()).xmm_u64[0]);
}
// No x87 register is written, so every exponent word stays.
void kv_cpu_c::MOVQ2DQ_VdqQq(kvInstruction_c *i) {
  FPU_check_pending_exceptions();
  prepareFPU2MMX();
  set_zero_extended(i->nnn(), KV_READ_MMX_REG(i->rm() & 7));
}

// ------------------------------------------------------------ MOVNTI
void kv_cpu_c::MOVNTI_MdGd(kvInstruction_c *i) {
  w32::write(i->seg(), i->ResolveModrm(i), get_reg32(i->nnn()));
}
void kv_cpu_c::MOVNTI_MqGq(kvInstruction_c *i) {
  write_virtual_qword_64(i->seg(), i->ResolveModrm(i), get_reg64(i->nnn()));
}

// ------------------------------------------------------------ sign and zero extension
namespace {

// Result lane k (type D) = source element k (type S) of register rm, whose
// low bits the memory form's loader has filled to exactly the source width.
template <typename D, typename S>
inline void pmovx(kvInstruction_c *i) {
  const unsigned n = 16 / sizeof(D);
  S src[16 / sizeof(S)];
  memcpy(src, &xr(i->rm()), sizeof(src));
  D out[n];
  for (unsigned k = 0; k < n; k++) out[k] = (D)src[k];
  memcpy(&xr(i->nnn()), out, 16);
}

}  // namespace

void kv_cpu_c::PMOVSXBW_VdqWqR(kvInstruction_c *i) { pmovx<int16_t, int8_t>(i); }
void kv_cpu_c::PMOVSXBD_VdqWdR(kvInstruction_c *i) { pmovx<int32_t, int8_t>(i); }
void kv_cpu_c::PMOVSXBQ_VdqWwR(kvInstruction_c *i) { pmovx<int64_t, int8_t>(i); }
void kv_cpu_c::PMOVSXWD_VdqWqR(kvInstruction_c *i) { pmovx<int32_t, int16_t>(i); }
void kv_cpu_c::PMOVSXWQ_VdqWdR(kvInstruction_c *i) { pmovx<int64_t, int16_t>(i); }
void kv_cpu_c::PMOVSXDQ_VdqWqR(kvInstruction_c *i) { pmovx<int64_t, int32_t>(i); }
void kv_cpu_c::PMOVZXBW_VdqWqR(kvInstruction_c *i) { pmovx<uint16_t, uint8_t>(i); }
void kv_cpu_c::PMOVZXBD_VdqWdR(kvInstruction_c *i) { pmovx<uint32_t, uint8_t>(i); }
void kv_cpu_c::PMOVZXBQ_VdqWwR(kvInstruction_c *i) { pmovx<uint64_t, uint8_t>(i); }
void kv_cpu_c::PMOVZXWD_VdqWqR(kvInstruction_c *i) { pmovx<uint32_t, uint16_t>(i); }
void kv_cpu_c::PMOVZXWQ_VdqWdR(kvInstruction_c *i) { pmovx<uint64_t, uint16_t>(i); }
void kv_cpu_c::PMOVZXDQ_VdqWqR(kvInstruction_c *i) { pmovx<uint64_t, uint32_t>(i); }

// ------------------------------------------------------------ MASKMOVDQU
// The 16 bytes at DS:RDI (or the prefix's segment) are read whatever the
// mask; unless the mask is zero all 16 are written back, the unselected
// ones as they were read.
void kv_cpu_c::MASKMOVDQU_VdqUdq(kvInstruction_c *i) {
  const kv_xmm_reg_t data = xr(i->nnn()), mask = xr(i->rm());
  const uint64_t addr = kv_cpu.gen_reg[KV_64BIT_REG_RDI].rrx & kv_asize_mask[i->asize()];
  kv_xmm_reg_t mem;
  load16(i, addr, false, &mem);
  if ((mask.xmm_u64[0] | mask.xmm_u64[1]) == 0) return;
  for (unsigned j = 0; j < 16; j++)
    if (mask.xmm_ubyte[j] & 0x80) mem.xmm_ubyte[j] = data.xmm_ubyte[j];
  store16(i, addr, false, &mem);
}

// ------------------------------------------------------------ PALIGNR
// The destination:source pair as 32 bytes, shifted right by Ib bytes.
void kv_cpu_c::PALIGNR_VdqWdqIbR(kvInstruction_c *i) {
  uint8_t pair[32];
  memcpy(pair, &xr(i->rm()), 16);
  memcpy(pair + 16, &xr(i->nnn()), 16);
  const unsigned n = i->Ib();
  kv_xmm_reg_t r;
  for (unsigned j = 0; j < 16; j++) r.xmm_ubyte[j] = j + n < 32 ? pair[j + n] : 0;
  xr(i->nnn()) = r;
}
