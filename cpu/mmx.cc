// MMX: the frame every MMX handler runs (CR0 checks, pending x87 error,
// operand fetch, TOP and tags reset, result with exponent word 0xFFFF),
// the data moves, EMMS, and the MMX members of the packed integer families
// (lane rules in simd_lanes.h).
#include "cpu/mmx.h"

#include "cpu/cpu.h"
#include "cpu/instr.h"
#include "cpu/operands.h"
#include "cpu/simd_lanes.h"

using namespace kv_ops;
using namespace kv_simd;

void kv_cpu_c::prepareMMX() {
  if (kv_cpu.cr0.val32 & KV_CR0_EM_MASK) exception(KV_UD_EXCEPTION, 0);
  if (kv_cpu.cr0.val32 & KV_CR0_TS_MASK) exception(KV_NM_EXCEPTION, 0);
  FPU_check_pending_exceptions();
}

// Any MMX use leaves a full stack: TOP 0, every tag valid.
void kv_cpu_c::prepareFPU2MMX() {
  kv_cpu.the_i387.tos = 0;
  kv_cpu.the_i387.twd = 0;
}

void kv_cpu_c::print_state_MMX() {
  for (unsigned n = 0; n < 8; n++) {
    const uint64_t v = KV_READ_MMX_REG(n);
    kv_cpu.ldebug("MM%d: %08x%08x\n", n, (unsigned)(v >> 32), (unsigned)v);
  }
}

namespace {

inline uint64_t mmx_read_q(kvInstruction_c *i) {
  const uint64_t off = i->ResolveModrm(i);
  return long64() ? kv_cpu_c::read_virtual_qword_64(i->seg(), off)
                  : kv_cpu_c::read_virtual_qword_32(i->seg(), (uint32_t)off);
}

// The second operand: MMX register rm (REX.B ignored) or 8 bytes of memory.
// A faulting read ends the instruction before TOP and the tags change.
inline uint64_t mmx_op2(kvInstruction_c *i) {
  if (i->modC0()) return KV_READ_MMX_REG(i->rm() & 7);
  return mmx_read_q(i);
}

// op1 = op2 OP op1 into the register named by ModRM.reg.
template <chunk_op_t F>
inline void mmx_binop(kvInstruction_c *i) {
  kv_cpu_c::prepareMMX();
  const uint64_t b = mmx_op2(i);
  kv_cpu_c::prepareFPU2MMX();
  const unsigned d = i->nnn() & 7;
  KV_WRITE_MMX_REG(d, F(KV_READ_MMX_REG(d), b));
}

// Rules whose lanes cross the register (simd_lanes.h), on the 8 bytes.
typedef void (*vec_op_t)(uint8_t *r, const uint8_t *a, const uint8_t *b);
template <vec_op_t F>
inline void mmx_vecop(kvInstruction_c *i) {
  kv_cpu_c::prepareMMX();
  const uint64_t b = mmx_op2(i);
  kv_cpu_c::prepareFPU2MMX();
  const unsigned d = i->nnn() & 7;
  const uint64_t a = KV_READ_MMX_REG(d);
  uint64_t r;
  F((uint8_t *)&r, (const uint8_t *)&a, (const uint8_t *)&b);
  KV_WRITE_MMX_REG(d, r);
}

// Shifts of the register named by ModRM.reg by all 64 bits of the second
// operand. Every count writes the register, 0 included: its exponent word
// becomes all ones as for any MMX write.
template <chunk_op_t F>
inline void mmx_shift(kvInstruction_c *i) {
  kv_cpu_c::prepareMMX();
  const uint64_t count = mmx_op2(i);
  kv_cpu_c::prepareFPU2MMX();
  const unsigned d = i->nnn() & 7;
  KV_WRITE_MMX_REG(d, F(KV_READ_MMX_REG(d), count));
}
// By the immediate: the register named by ModRM.rm (ModRM.reg picks the
// operation), register form only.
template <chunk_op_t F>
inline void mmx_shift_imm(kvInstruction_c *i) {
  kv_cpu_c::prepareMMX();
  kv_cpu_c::prepareFPU2MMX();
  const uint64_t count = i->Ib();
  const unsigned d = i->rm() & 7;
  KV_WRITE_MMX_REG(d, F(KV_READ_MMX_REG(d), count));
}

}  // namespace

// ------------------------------------------------------------ EMMS
// Also FEMMS's row.
void kv_cpu_c::EMMS(kvInstruction_c *) {
  prepareMMX();
  kv_cpu.the_i387.tos = 0;
  kv_cpu.the_i387.twd = 0xFFFF;
}

// ------------------------------------------------------------ data movement
void kv_cpu_c::MOVD_PqEdR(kvInstruction_c *i) {
  prepareMMX();
  prepareFPU2MMX();
  KV_WRITE_MMX_REG(i->nnn() & 7, (uint64_t)get_reg32(i->rm()));
}

void kv_cpu_c::MOVD_PqEdM(kvInstruction_c *i) {
  prepareMMX();
  const uint64_t v = w32::read(i->seg(), i->ResolveModrm(i));
  prepareFPU2MMX();
  KV_WRITE_MMX_REG(i->nnn() & 7, v);
}

void kv_cpu_c::MOVQ_PqEqR(kvInstruction_c *i) {
  prepareMMX();
  prepareFPU2MMX();
  KV_WRITE_MMX_REG(i->nnn() & 7, get_reg64(i->rm()));
}

void kv_cpu_c::MOVQ_PqQqR(kvInstruction_c *i) {
  prepareMMX();
  prepareFPU2MMX();
  KV_WRITE_MMX_REG(i->nnn() & 7, KV_READ_MMX_REG(i->rm() & 7));
}

// Also MOVQ Pq, Eq with a memory operand.
void kv_cpu_c::MOVQ_PqQqM(kvInstruction_c *i) {
  prepareMMX();
  const uint64_t v = mmx_read_q(i);
  prepareFPU2MMX();
  KV_WRITE_MMX_REG(i->nnn() & 7, v);
}

// General-register destinations write no exponent word.
void kv_cpu_c::MOVD_EdPdR(kvInstruction_c *i) {
  prepareMMX();
  prepareFPU2MMX();
  set_reg32(i->rm(), (uint32_t)KV_READ_MMX_REG(i->nnn() & 7));
}

// Stores reset TOP and the tags only once the write has succeeded.
void kv_cpu_c::MOVD_EdPdM(kvInstruction_c *i) {
  prepareMMX();
  w32::write(i->seg(), i->ResolveModrm(i), (uint32_t)KV_READ_MMX_REG(i->nnn() & 7));
  prepareFPU2MMX();
}

void kv_cpu_c::MOVQ_EqPqR(kvInstruction_c *i) {
  prepareMMX();
  prepareFPU2MMX();
  set_reg64(i->rm(), KV_READ_MMX_REG(i->nnn() & 7));
}

void kv_cpu_c::MOVQ_QqPqR(kvInstruction_c *i) {
  prepareMMX();
  prepareFPU2MMX();
  KV_WRITE_MMX_REG(i->rm() & 7, KV_READ_MMX_REG(i->nnn() & 7));
}

// Also MOVQ Eq, Pq with a memory operand.
void kv_cpu_c::MOVQ_QqPqM(kvInstruction_c *i) {
  prepareMMX();
  const uint64_t off = i->ResolveModrm(i);
  const uint64_t v = KV_READ_MMX_REG(i->nnn() & 7);
  if (long64())
    write_virtual_qword_64(i->seg(), off, v);
  else
    write_virtual_qword_32(i->seg(), (uint32_t)off, v);
  prepareFPU2MMX();
}

// The non-temporal hint changes nothing here.
void kv_cpu_c::MOVNTQ_MqPq(kvInstruction_c *i) { MOVQ_QqPqM(i); }

void kv_cpu_c::PINSRW_PqEwIb(kvInstruction_c *i) {
  prepareMMX();
  const uint16_t v = i->modC0() ? get_reg16(i->rm()) : w16::read(i->seg(), i->ResolveModrm(i));
  prepareFPU2MMX();
  const unsigned d = i->nnn() & 7;
  kv_packed_mmx_reg_t r;
  r.mmx_u64 = KV_READ_MMX_REG(d);
  r.mmx_u16[i->Ib() & 3] = v;
  KV_WRITE_MMX_REG(d, r.mmx_u64);
}

void kv_cpu_c::PEXTRW_GdPqIb(kvInstruction_c *i) {
  prepareMMX();
  prepareFPU2MMX();
  kv_packed_mmx_reg_t r;
  r.mmx_u64 = KV_READ_MMX_REG(i->rm() & 7);
  set_reg64(i->nnn(), r.mmx_u16[i->Ib() & 3]);
}

void kv_cpu_c::PMOVMSKB_GdPRq(kvInstruction_c *i) {
  prepareMMX();
  prepareFPU2MMX();
  const uint64_t v = KV_READ_MMX_REG(i->rm() & 7);
  uint32_t mask = 0;
  for (unsigned j = 0; j < 8; j++) mask |= (uint32_t)((v >> (8 * j + 7)) & 1) << j;
  set_reg64(i->nnn(), mask);
}

// TOP and the tags are reset before the access, so a fault finds them reset.
// The read checks write access; a zero mask writes nothing.
void kv_cpu_c::MASKMOVQ_PqPRq(kvInstruction_c *i) {
  prepareMMX();
  prepareFPU2MMX();
  const uint64_t addr = kv_cpu.gen_reg[KV_64BIT_REG_RDI].rrx & kv_asize_mask[i->asize()];
  const uint64_t old = long64() ? read_RMW_virtual_qword_64(i->seg(), addr)
                                : read_RMW_virtual_qword_32(i->seg(), (uint32_t)addr);
  const uint64_t mask = KV_READ_MMX_REG(i->rm() & 7);
  if (mask == 0) return;
  const uint64_t data = KV_READ_MMX_REG(i->nnn() & 7);
  uint64_t sel = 0;
  for (unsigned j = 0; j < 8; j++)
    if ((mask >> (8 * j + 7)) & 1) sel |= (uint64_t)0xFF << (8 * j);
  write_RMW_virtual_qword((data & sel) | (old & ~sel));
}

// ------------------------------------------------------------ add, subtract
void kv_cpu_c::PADDB_PqQq(kvInstruction_c *i) { mmx_binop<padd<uint8_t>>(i); }
void kv_cpu_c::PADDW_PqQq(kvInstruction_c *i) { mmx_binop<padd<uint16_t>>(i); }
void kv_cpu_c::PADDD_PqQq(kvInstruction_c *i) { mmx_binop<padd<uint32_t>>(i); }
void kv_cpu_c::PADDQ_PqQq(kvInstruction_c *i) { mmx_binop<padd<uint64_t>>(i); }
void kv_cpu_c::PSUBB_PqQq(kvInstruction_c *i) { mmx_binop<psub<uint8_t>>(i); }
void kv_cpu_c::PSUBW_PqQq(kvInstruction_c *i) { mmx_binop<psub<uint16_t>>(i); }
void kv_cpu_c::PSUBD_PqQq(kvInstruction_c *i) { mmx_binop<psub<uint32_t>>(i); }
void kv_cpu_c::PSUBQ_PqQq(kvInstruction_c *i) { mmx_binop<psub<uint64_t>>(i); }

void kv_cpu_c::PADDSB_PqQq(kvInstruction_c *i) { mmx_binop<padds<int8_t>>(i); }
void kv_cpu_c::PADDSW_PqQq(kvInstruction_c *i) { mmx_binop<padds<int16_t>>(i); }
void kv_cpu_c::PADDUSB_PqQq(kvInstruction_c *i) { mmx_binop<padds<uint8_t>>(i); }
void kv_cpu_c::PADDUSW_PqQq(kvInstruction_c *i) { mmx_binop<padds<uint16_t>>(i); }
void kv_cpu_c::PSUBSB_PqQq(kvInstruction_c *i) { mmx_binop<psubs<int8_t>>(i); }
void kv_cpu_c::PSUBSW_PqQq(kvInstruction_c *i) { mmx_binop<psubs<int16_t>>(i); }
void kv_cpu_c::PSUBUSB_PqQq(kvInstruction_c *i) { mmx_binop<psubs<uint8_t>>(i); }
void kv_cpu_c::PSUBUSW_PqQq(kvInstruction_c *i) { mmx_binop<psubs<uint16_t>>(i); }

// ------------------------------------------------------------ compares
void kv_cpu_c::PCMPEQB_PqQq(kvInstruction_c *i) { mmx_binop<pcmpeq<uint8_t>>(i); }
void kv_cpu_c::PCMPEQW_PqQq(kvInstruction_c *i) { mmx_binop<pcmpeq<uint16_t>>(i); }
void kv_cpu_c::PCMPEQD_PqQq(kvInstruction_c *i) { mmx_binop<pcmpeq<uint32_t>>(i); }
void kv_cpu_c::PCMPGTB_PqQq(kvInstruction_c *i) { mmx_binop<pcmpgt<int8_t>>(i); }
void kv_cpu_c::PCMPGTW_PqQq(kvInstruction_c *i) { mmx_binop<pcmpgt<int16_t>>(i); }
void kv_cpu_c::PCMPGTD_PqQq(kvInstruction_c *i) { mmx_binop<pcmpgt<int32_t>>(i); }

// ------------------------------------------------------------ minimum, maximum, average
void kv_cpu_c::PMINUB_PqQq(kvInstruction_c *i) { mmx_binop<pmin<uint8_t>>(i); }
void kv_cpu_c::PMAXUB_PqQq(kvInstruction_c *i) { mmx_binop<pmax<uint8_t>>(i); }
void kv_cpu_c::PMINSW_PqQq(kvInstruction_c *i) { mmx_binop<pmin<int16_t>>(i); }
void kv_cpu_c::PMAXSW_PqQq(kvInstruction_c *i) { mmx_binop<pmax<int16_t>>(i); }
void kv_cpu_c::PAVGB_PqQq(kvInstruction_c *i) { mmx_binop<pavg<uint8_t>>(i); }
void kv_cpu_c::PAVGW_PqQq(kvInstruction_c *i) { mmx_binop<pavg<uint16_t>>(i); }

// ------------------------------------------------------------ absolute value, sign
void kv_cpu_c::PABSB_PqQq(kvInstruction_c *i) { mmx_binop<pabs<int8_t>>(i); }
void kv_cpu_c::PABSW_PqQq(kvInstruction_c *i) { mmx_binop<pabs<int16_t>>(i); }
void kv_cpu_c::PABSD_PqQq(kvInstruction_c *i) { mmx_binop<pabs<int32_t>>(i); }
void kv_cpu_c::PSIGNB_PqQq(kvInstruction_c *i) { mmx_binop<psign<int8_t>>(i); }
void kv_cpu_c::PSIGNW_PqQq(kvInstruction_c *i) { mmx_binop<psign<int16_t>>(i); }
void kv_cpu_c::PSIGND_PqQq(kvInstruction_c *i) { mmx_binop<psign<int32_t>>(i); }

// ------------------------------------------------------------ logic
void kv_cpu_c::PAND_PqQq(kvInstruction_c *i) { mmx_binop<pand>(i); }
void kv_cpu_c::PANDN_PqQq(kvInstruction_c *i) { mmx_binop<pandn>(i); }
void kv_cpu_c::POR_PqQq(kvInstruction_c *i) { mmx_binop<por>(i); }
void kv_cpu_c::PXOR_PqQq(kvInstruction_c *i) { mmx_binop<pxor>(i); }

// ------------------------------------------------------------ multiplies, sums of differences
void kv_cpu_c::PMULLW_PqQq(kvInstruction_c *i) { mmx_binop<pmullw>(i); }
void kv_cpu_c::PMULHW_PqQq(kvInstruction_c *i) { mmx_binop<pmulhw>(i); }
void kv_cpu_c::PMULHUW_PqQq(kvInstruction_c *i) { mmx_binop<pmulhuw>(i); }
void kv_cpu_c::PMULHRSW_PqQq(kvInstruction_c *i) { mmx_binop<pmulhrsw>(i); }
void kv_cpu_c::PMULUDQ_PqQq(kvInstruction_c *i) { mmx_binop<pmuludq>(i); }
void kv_cpu_c::PMADDWD_PqQq(kvInstruction_c *i) { mmx_binop<pmaddwd>(i); }
void kv_cpu_c::PMADDUBSW_PqQq(kvInstruction_c *i) { mmx_binop<pmaddubsw>(i); }
void kv_cpu_c::PSADBW_PqQq(kvInstruction_c *i) { mmx_binop<psadbw>(i); }

// ------------------------------------------------------------ horizontal add and subtract
void kv_cpu_c::PHADDW_PqQq(kvInstruction_c *i) { mmx_vecop<phorizontal<uint16_t, 8, false, false>>(i); }
void kv_cpu_c::PHADDD_PqQq(kvInstruction_c *i) { mmx_vecop<phorizontal<uint32_t, 8, false, false>>(i); }
void kv_cpu_c::PHADDSW_PqQq(kvInstruction_c *i) { mmx_vecop<phorizontal<int16_t, 8, false, true>>(i); }
void kv_cpu_c::PHSUBW_PqQq(kvInstruction_c *i) { mmx_vecop<phorizontal<uint16_t, 8, true, false>>(i); }
void kv_cpu_c::PHSUBD_PqQq(kvInstruction_c *i) { mmx_vecop<phorizontal<uint32_t, 8, true, false>>(i); }
void kv_cpu_c::PHSUBSW_PqQq(kvInstruction_c *i) { mmx_vecop<phorizontal<int16_t, 8, true, true>>(i); }

// ------------------------------------------------------------ pack, unpack
void kv_cpu_c::PACKSSWB_PqQq(kvInstruction_c *i) { mmx_vecop<ppack<int16_t, int8_t, 8>>(i); }
void kv_cpu_c::PACKUSWB_PqQq(kvInstruction_c *i) { mmx_vecop<ppack<int16_t, uint8_t, 8>>(i); }
void kv_cpu_c::PACKSSDW_PqQq(kvInstruction_c *i) { mmx_vecop<ppack<int32_t, int16_t, 8>>(i); }
// The low forms use 4 bytes of op2 but read all 8 of a memory operand.
void kv_cpu_c::PUNPCKLBW_PqQd(kvInstruction_c *i) { mmx_vecop<punpck<uint8_t, 8, false>>(i); }
void kv_cpu_c::PUNPCKLWD_PqQd(kvInstruction_c *i) { mmx_vecop<punpck<uint16_t, 8, false>>(i); }
void kv_cpu_c::PUNPCKLDQ_PqQd(kvInstruction_c *i) { mmx_vecop<punpck<uint32_t, 8, false>>(i); }
void kv_cpu_c::PUNPCKHBW_PqQq(kvInstruction_c *i) { mmx_vecop<punpck<uint8_t, 8, true>>(i); }
void kv_cpu_c::PUNPCKHWD_PqQq(kvInstruction_c *i) { mmx_vecop<punpck<uint16_t, 8, true>>(i); }
void kv_cpu_c::PUNPCKHDQ_PqQq(kvInstruction_c *i) { mmx_vecop<punpck<uint32_t, 8, true>>(i); }

// ------------------------------------------------------------ shuffle, align
void kv_cpu_c::PSHUFB_PqQq(kvInstruction_c *i) { mmx_vecop<pshufb<8>>(i); }

// op1 is not read.
void kv_cpu_c::PSHUFW_PqQqIb(kvInstruction_c *i) {
  prepareMMX();
  kv_packed_mmx_reg_t b, r;
  b.mmx_u64 = mmx_op2(i);
  prepareFPU2MMX();
  const unsigned imm = i->Ib();
  for (unsigned k = 0; k < 4; k++) r.mmx_u16[k] = b.mmx_u16[(imm >> (2 * k)) & 3];
  KV_WRITE_MMX_REG(i->nnn() & 7, r.mmx_u64);
}

// The 64 bits at byte offset n of op1:op2 (op2 the low half), zeros above.
void kv_cpu_c::PALIGNR_PqQqIb(kvInstruction_c *i) {
  prepareMMX();
  const uint64_t b = mmx_op2(i);
  prepareFPU2MMX();
  const unsigned d = i->nnn() & 7, n = i->Ib();
  const uint64_t a = KV_READ_MMX_REG(d);
  uint64_t r;
  if (n == 0)
    r = b;
  else if (n < 8)
    r = (b >> (8 * n)) | (a << (64 - 8 * n));
  else if (n < 16)
    r = a >> (8 * (n - 8));
  else
    r = 0;
  KV_WRITE_MMX_REG(d, r);
}

// ------------------------------------------------------------ shifts
void kv_cpu_c::PSRLW_PqQq(kvInstruction_c *i) { mmx_shift<psrl<uint16_t>>(i); }
void kv_cpu_c::PSRLD_PqQq(kvInstruction_c *i) { mmx_shift<psrl<uint32_t>>(i); }
void kv_cpu_c::PSRLQ_PqQq(kvInstruction_c *i) { mmx_shift<psrl<uint64_t>>(i); }
void kv_cpu_c::PSLLW_PqQq(kvInstruction_c *i) { mmx_shift<psll<uint16_t>>(i); }
void kv_cpu_c::PSLLD_PqQq(kvInstruction_c *i) { mmx_shift<psll<uint32_t>>(i); }
void kv_cpu_c::PSLLQ_PqQq(kvInstruction_c *i) { mmx_shift<psll<uint64_t>>(i); }
void kv_cpu_c::PSRAW_PqQq(kvInstruction_c *i) { mmx_shift<psra<int16_t>>(i); }
void kv_cpu_c::PSRAD_PqQq(kvInstruction_c *i) { mmx_shift<psra<int32_t>>(i); }
void kv_cpu_c::PSRLW_PqIb(kvInstruction_c *i) { mmx_shift_imm<psrl<uint16_t>>(i); }
void kv_cpu_c::PSRLD_PqIb(kvInstruction_c *i) { mmx_shift_imm<psrl<uint32_t>>(i); }
void kv_cpu_c::PSRLQ_PqIb(kvInstruction_c *i) { mmx_shift_imm<psrl<uint64_t>>(i); }
void kv_cpu_c::PSLLW_PqIb(kvInstruction_c *i) { mmx_shift_imm<psll<uint16_t>>(i); }
void kv_cpu_c::PSLLD_PqIb(kvInstruction_c *i) { mmx_shift_imm<psll<uint32_t>>(i); }
void kv_cpu_c::PSLLQ_PqIb(kvInstruction_c *i) { mmx_shift_imm<psll<uint64_t>>(i); }
void kv_cpu_c::PSRAW_PqIb(kvInstruction_c *i) { mmx_shift_imm<psra<int16_t>>(i); }
void kv_cpu_c::PSRAD_PqIb(kvInstruction_c *i) { mmx_shift_imm<psra<int32_t>>(i); }
