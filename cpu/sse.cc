// SSE state: the MXCSR fault rule, LDMXCSR and STMXCSR, FXSAVE and FXRSTOR
// with their 512-byte image, and the register dump. Then the SSE integer
// handlers on XMM registers: the logic and unpack handlers the single,
// double and integer rows share, insert and extract, and the XMM members of
// the packed integer families (lane rules in simd_lanes.h). The decoder's
// gate has checked that SSE is usable; a memory operand of a register-form
// handler is the loader's temporary register 16.
#include "cpu/sse.h"

#include <cstring>

#include "cpu/instr.h"
#include "cpu/operands.h"
#include "cpu/simd_lanes.h"
#include "cpu/xsave_area.h"
#include "fpu/fpu_tags.h"

namespace {

kv_cpu_c &cpu() { return kv_cpu; }

// Image offsets.
const unsigned KV_FX_HEAD = 0;  // FCW, FSW, tag byte, FOP, FIP/FCS
const unsigned KV_FX_DP = 16;   // FDP/FDS, MXCSR, MXCSR_MASK
const unsigned KV_FX_ST0 = 32;
const unsigned KV_FX_XMM0 = 160;

const uint16_t KV_FX_SW_TOP = 0x3800;
const uint16_t KV_FX_SW_SUMMARY = 0x8080;  // ES and B

bool model_has_sse() { return (cpu().cpuid_std_function[1].edx >> 25) & 1; }

// Whether the XMM registers travel with the image: not in the fast form
// (EFER.FFXSR at CPL 0 in 64-bit mode), and only once the OS enabled it.
bool xmm_area_transferred() {
  kv_cpu_c &c = cpu();
  if (c.efer.get_FFXSR() && kv_cpu_c::get_cpl() == 0 && kv_cpu_c::long64_mode()) return false;
  return c.cr4.get_OSFXSR() && model_has_sse();
}

unsigned xmm_registers_in_image() { return kv_cpu_c::long64_mode() ? 16 : 8; }

kv_xsave_area_t fx_entry(kvInstruction_c *i) {
  kv_cpu_c &c = cpu();
  if (c.cr0.get_EM() || c.cr0.get_TS()) kv_cpu_c::exception(KV_NM_EXCEPTION, 0);
  kv_xsave_area_t a;
  a.seg = i->seg();
  a.mask = kv_asize_mask[i->asize()];
  a.eaddr = i->ResolveModrm(i) & a.mask;
  return a;
}

}  // namespace

void kv_sse_unmasked_exception(unsigned flags, unsigned unmasked) {
  kv_cpu_c &c = cpu();
  // An unmasked invalid, denormal or divide-by-zero stops the instruction
  // before its result exists: its overflow, underflow and precision flags
  // are not recorded.
  if (unmasked & (MXCSR_IE | MXCSR_DE | MXCSR_ZE))
    c.mxcsr.mxcsr |= flags & (MXCSR_IE | MXCSR_DE | MXCSR_ZE);
  else
    c.mxcsr.mxcsr |= flags;
  kv_cpu_c::exception(c.cr4.get_OSXMMEXCPT() ? KV_XM_EXCEPTION : KV_UD_EXCEPTION, 0);
}

void print_state_SSE() {
  kv_cpu_c &c = cpu();
  c.ldebug("MXCSR: 0x%08x\n", c.mxcsr.mxcsr);
  for (unsigned n = 0; n < KV_XMM_REGISTERS; n++) {
    const kv_xmm_reg_t &r = c.xmm[n];
    c.ldebug("XMM%02u: %08x%08x:%08x%08x\n", n, r.xmm_u32[3], r.xmm_u32[2], r.xmm_u32[1], r.xmm_u32[0]);
  }
}

void kv_cpu_c::LDMXCSR(kvInstruction_c *i) {
  const uint32_t value = kv_ops::w32::read(i->seg(), i->ResolveModrm(i));
  if (value & ~kv_cpu.mxcsr_mask) exception(KV_GP_EXCEPTION, 0);
  kv_cpu.mxcsr.mxcsr = value;
}

void kv_cpu_c::STMXCSR(kvInstruction_c *i) {
  const uint32_t value = kv_cpu.mxcsr.mxcsr & kv_cpu.mxcsr_mask;
  kv_ops::w32::write(i->seg(), i->ResolveModrm(i), value);
}

void kv_cpu_c::FXSAVE(kvInstruction_c *i) {
  kv_cpu_c &c = cpu();
  c.ldebug("FXSAVE: save FPU/MMX/SSE state");
  const kv_xsave_area_t a = fx_entry(i);
  const i387_t &f = c.the_i387;
  const bool sse = model_has_sse();

  kv_xmm_reg_t part;
  kv_x87_image_head(f, i->os64L(), &part);
  // The first write checks the alignment before any byte changes.
  kv_area_write_dqword_aligned(a, KV_FX_HEAD, &part);

  if (i->os64L()) {
    part.xmm_u64[0] = f.fdp;
  } else {
    part.xmm_u32[0] = (uint32_t)f.fdp;
    part.xmm_u32[1] = f.fds;
  }
  part.xmm_u32[2] = sse ? c.mxcsr.mxcsr : 0;
  part.xmm_u32[3] = sse ? c.mxcsr_mask : 0;
  kv_area_write_dqword(a, KV_FX_DP, &part);

  for (unsigned j = 0; j < 8; j++) {
    const floatx80 &r = f.st_space[(f.tos + j) & 7];
    part.xmm_u64[0] = r.fraction;
    part.xmm_u64[1] = r.exp;  // six zero bytes behind sign and exponent
    kv_area_write_dqword(a, KV_FX_ST0 + 16 * j, &part);
  }

  if (xmm_area_transferred())
    for (unsigned n = 0; n < xmm_registers_in_image(); n++) kv_area_write_dqword(a, KV_FX_XMM0 + 16 * n, &c.xmm[n]);
}

// Loads as it reads: a fault partway (a bad MXCSR included) leaves what was
// loaded before it.
void kv_cpu_c::FXRSTOR(kvInstruction_c *i) {
  kv_cpu_c &c = cpu();
  c.ldebug("FXRSTOR: restore FPU/MMX/SSE state");
  const kv_xsave_area_t a = fx_entry(i);
  i387_t &f = c.the_i387;

  kv_xmm_reg_t part;
  kv_area_read_dqword_aligned(a, KV_FX_HEAD, &part);
  f.cwd = part.xmm_u16[0];
  f.swd = part.xmm_u16[1];
  f.tos = (uint8_t)((f.swd & KV_FX_SW_TOP) >> 11);
  const uint8_t tag_byte = part.xmm_ubyte[4];
  f.foo = part.xmm_u16[3] & 0x7FF;
  if (i->os64L()) {
    f.fip = part.xmm_u64[1];
    f.fcs = 0;
  } else {
    f.fip = part.xmm_u32[2];
    f.fcs = part.xmm_u16[6];
  }

  kv_area_read_dqword(a, KV_FX_DP, &part);
  if (i->os64L()) {
    f.fdp = part.xmm_u64[0];
    f.fds = 0;
  } else {
    f.fdp = part.xmm_u32[0];
    f.fds = part.xmm_u16[2];
  }
  if (model_has_sse()) {
    const uint32_t mxcsr = part.xmm_u32[2];
    if (mxcsr & ~c.mxcsr_mask) exception(KV_GP_EXCEPTION, 0);
    c.mxcsr.mxcsr = mxcsr;
  }

  for (unsigned j = 0; j < 8; j++) {
    floatx80 &r = f.st_space[(f.tos + j) & 7];
    r.fraction = kv_area_read_qword(a, KV_FX_ST0 + 16 * j);
    r.exp = kv_area_read_word(a, KV_FX_ST0 + 16 * j + 8);
  }
  f.twd = unpack_FPU_TW(tag_byte);
  // A flagged exception the control word leaves unmasked is pending.
  if (f.swd & ~f.cwd & 0x3F)
    f.swd |= KV_FX_SW_SUMMARY;
  else
    f.swd &= (uint16_t)~KV_FX_SW_SUMMARY;

  if (xmm_area_transferred())
    for (unsigned n = 0; n < xmm_registers_in_image(); n++) kv_area_read_dqword(a, KV_FX_XMM0 + 16 * n, &c.xmm[n]);
}

// ============================================================ integer
using namespace kv_ops;
using namespace kv_simd;

namespace {

inline kv_xmm_reg_t &xr(unsigned n) { return kv_cpu.xmm[n]; }

// Both operands are read before the destination is written.
template <chunk_op_t F>
inline void xmm_binop(kvInstruction_c *i) {
  kv_xmm_reg_t &d = xr(i->nnn());
  const kv_xmm_reg_t &s = xr(i->rm());
  const uint64_t lo = F(d.xmm_u64[0], s.xmm_u64[0]);
  const uint64_t hi = F(d.xmm_u64[1], s.xmm_u64[1]);
  d.xmm_u64[0] = lo;
  d.xmm_u64[1] = hi;
}

// Rules whose lanes cross the 64-bit halves (simd_lanes.h), on 16 bytes.
typedef void (*vec_op_t)(uint8_t *r, const uint8_t *a, const uint8_t *b);
template <vec_op_t F>
inline void xmm_vecop(kvInstruction_c *i) {
  const kv_xmm_reg_t a = xr(i->nnn()), b = xr(i->rm());
  kv_xmm_reg_t r;
  F(r.xmm_ubyte, a.xmm_ubyte, b.xmm_ubyte);
  xr(i->nnn()) = r;
}

// Shifts by the low quadword of the second operand (its high one ignored)
// or by the immediate; the immediate forms shift the register ModRM.rm names.
template <chunk_op_t F>
inline void xmm_shift_by(kv_xmm_reg_t &d, uint64_t count) {
  const uint64_t lo = F(d.xmm_u64[0], count), hi = F(d.xmm_u64[1], count);
  d.xmm_u64[0] = lo;
  d.xmm_u64[1] = hi;
}
template <chunk_op_t F>
inline void xmm_shift(kvInstruction_c *i) {
  xmm_shift_by<F>(xr(i->nnn()), xr(i->rm()).xmm_u64[0]);
}
template <chunk_op_t F>
inline void xmm_shift_imm(kvInstruction_c *i) {
  xmm_shift_by<F>(xr(i->rm()), i->Ib());
}

// Blends: lane k of op2 where bit k of the selector is set.
template <typename T>
inline void xmm_blend(kvInstruction_c *i, unsigned select) {
  const unsigned n = 16 / sizeof(T);
  T a[16 / sizeof(T)], b[16 / sizeof(T)];
  memcpy(a, &xr(i->nnn()), 16);
  memcpy(b, &xr(i->rm()), 16);
  for (unsigned k = 0; k < n; k++)
    if ((select >> k) & 1) a[k] = b[k];
  memcpy(&xr(i->nnn()), a, 16);
}
// The selector from the sign bits of XMM0's lanes, read before anything is
// written (XMM0 may be the destination).
template <typename T>
inline unsigned xmm0_signs() {
  const unsigned n = 16 / sizeof(T);
  T m[16 / sizeof(T)];
  memcpy(m, &xr(0), 16);
  unsigned sel = 0;
  for (unsigned k = 0; k < n; k++) sel |= (unsigned)(m[k] >> (8 * sizeof(T) - 1)) << k;
  return sel;
}

// A memory form computes its value first, then resolves its address.
template <class W>
inline void store_to(kvInstruction_c *i, typename W::T v) {
  W::write(i->seg(), i->ResolveModrm(i), v);
}

}  // namespace

// ------------------------------------------------------------ shared by the PS, PD and integer rows
void kv_cpu_c::ANDPS_VpsWpsR(kvInstruction_c *i) { xmm_binop<pand>(i); }
void kv_cpu_c::ANDNPS_VpsWpsR(kvInstruction_c *i) { xmm_binop<pandn>(i); }
void kv_cpu_c::ORPS_VpsWpsR(kvInstruction_c *i) { xmm_binop<por>(i); }
void kv_cpu_c::XORPS_VpsWpsR(kvInstruction_c *i) { xmm_binop<pxor>(i); }

void kv_cpu_c::UNPCKLPS_VpsWdqR(kvInstruction_c *i) {
  const kv_xmm_reg_t a = xr(i->nnn()), b = xr(i->rm());
  kv_xmm_reg_t &d = xr(i->nnn());
  d.xmm_u32[0] = a.xmm_u32[0];
  d.xmm_u32[1] = b.xmm_u32[0];
  d.xmm_u32[2] = a.xmm_u32[1];
  d.xmm_u32[3] = b.xmm_u32[1];
}
void kv_cpu_c::UNPCKHPS_VpsWdqR(kvInstruction_c *i) {
  const kv_xmm_reg_t a = xr(i->nnn()), b = xr(i->rm());
  kv_xmm_reg_t &d = xr(i->nnn());
  d.xmm_u32[0] = a.xmm_u32[2];
  d.xmm_u32[1] = b.xmm_u32[2];
  d.xmm_u32[2] = a.xmm_u32[3];
  d.xmm_u32[3] = b.xmm_u32[3];
}
void kv_cpu_c::PUNPCKLQDQ_VdqWdqR(kvInstruction_c *i) {
  xr(i->nnn()).xmm_u64[1] = xr(i->rm()).xmm_u64[0];
}
void kv_cpu_c::PUNPCKHQDQ_VdqWdqR(kvInstruction_c *i) {
  const uint64_t hi = xr(i->rm()).xmm_u64[1];
  kv_xmm_reg_t &d = xr(i->nnn());
  d.xmm_u64[0] = d.xmm_u64[1];
  d.xmm_u64[1] = hi;
}

// ------------------------------------------------------------ extract
// General-register results are zero-extended to 64 bits in every mode.
void kv_cpu_c::PEXTRB_EbdVdqIbR(kvInstruction_c *i) {
  set_reg64(i->rm(), xr(i->nnn()).xmm_ubyte[i->Ib() & 15]);
}
void kv_cpu_c::PEXTRB_EbdVdqIbM(kvInstruction_c *i) {
  store_to<w8>(i, xr(i->nnn()).xmm_ubyte[i->Ib() & 15]);
}
void kv_cpu_c::PEXTRW_EwdVdqIbR(kvInstruction_c *i) {
  set_reg64(i->rm(), xr(i->nnn()).xmm_u16[i->Ib() & 7]);
}
void kv_cpu_c::PEXTRW_EwdVdqIbM(kvInstruction_c *i) {
  store_to<w16>(i, xr(i->nnn()).xmm_u16[i->Ib() & 7]);
}
// REX.W makes it PEXTRQ.
void kv_cpu_c::PEXTRD_EdVdqIbR(kvInstruction_c *i) {
  if (i->os64L())
    set_reg64(i->rm(), xr(i->nnn()).xmm_u64[i->Ib() & 1]);
  else
    set_reg64(i->rm(), xr(i->nnn()).xmm_u32[i->Ib() & 3]);
}
void kv_cpu_c::PEXTRD_EdVdqIbM(kvInstruction_c *i) {
  if (i->os64L())
    store_to<w64>(i, xr(i->nnn()).xmm_u64[i->Ib() & 1]);
  else
    store_to<w32>(i, xr(i->nnn()).xmm_u32[i->Ib() & 3]);
}
void kv_cpu_c::EXTRACTPS_EdVpsIbR(kvInstruction_c *i) {
  set_reg64(i->rm(), xr(i->nnn()).xmm_u32[i->Ib() & 3]);
}
void kv_cpu_c::EXTRACTPS_EdVpsIbM(kvInstruction_c *i) {
  store_to<w32>(i, xr(i->nnn()).xmm_u32[i->Ib() & 3]);
}
void kv_cpu_c::PEXTRW_GdUdqIb(kvInstruction_c *i) {
  set_reg64(i->nnn(), xr(i->rm()).xmm_u16[i->Ib() & 7]);
}

// ------------------------------------------------------------ insert
// The register form takes bits 0-7 of the register whatever its number
// (never AH to BH).
void kv_cpu_c::PINSRB_VdqEbIb(kvInstruction_c *i) {
  const uint8_t v = i->modC0() ? (uint8_t)get_reg64(i->rm()) : w8::read(i->seg(), i->ResolveModrm(i));
  xr(i->nnn()).xmm_ubyte[i->Ib() & 15] = v;
}
// The memory form arrives through LOAD_Ew in the temporary register.
void kv_cpu_c::PINSRW_VdqEwIbR(kvInstruction_c *i) {
  xr(i->nnn()).xmm_u16[i->Ib() & 7] = get_reg16(i->rm());
}
void kv_cpu_c::PINSRD_VdqEdIbR(kvInstruction_c *i) {
  if (i->os64L())
    xr(i->nnn()).xmm_u64[i->Ib() & 1] = get_reg64(i->rm());
  else
    xr(i->nnn()).xmm_u32[i->Ib() & 3] = get_reg32(i->rm());
}
void kv_cpu_c::PINSRD_VdqEdIbM(kvInstruction_c *i) {
  const uint64_t off = i->ResolveModrm(i);
  if (i->os64L())
    xr(i->nnn()).xmm_u64[i->Ib() & 1] = w64::read(i->seg(), off);
  else
    xr(i->nnn()).xmm_u32[i->Ib() & 3] = w32::read(i->seg(), off);
}
// Ib: bits 7-6 source lane (register form only), 5-4 destination lane,
// 3-0 lanes cleared afterwards.
void kv_cpu_c::INSERTPS_VpsWssIb(kvInstruction_c *i) {
  const unsigned imm = i->Ib();
  const uint32_t v = i->modC0() ? xr(i->rm()).xmm_u32[imm >> 6] : w32::read(i->seg(), i->ResolveModrm(i));
  kv_xmm_reg_t r = xr(i->nnn());
  r.xmm_u32[(imm >> 4) & 3] = v;
  for (unsigned k = 0; k < 4; k++)
    if ((imm >> k) & 1) r.xmm_u32[k] = 0;
  xr(i->nnn()) = r;
}

// ------------------------------------------------------------ add, subtract
void kv_cpu_c::PADDB_VdqWdqR(kvInstruction_c *i) { xmm_binop<padd<uint8_t>>(i); }
void kv_cpu_c::PADDW_VdqWdqR(kvInstruction_c *i) { xmm_binop<padd<uint16_t>>(i); }
void kv_cpu_c::PADDD_VdqWdqR(kvInstruction_c *i) { xmm_binop<padd<uint32_t>>(i); }
void kv_cpu_c::PADDQ_VdqWdqR(kvInstruction_c *i) { xmm_binop<padd<uint64_t>>(i); }
void kv_cpu_c::PSUBB_VdqWdqR(kvInstruction_c *i) { xmm_binop<psub<uint8_t>>(i); }
void kv_cpu_c::PSUBW_VdqWdqR(kvInstruction_c *i) { xmm_binop<psub<uint16_t>>(i); }
void kv_cpu_c::PSUBD_VdqWdqR(kvInstruction_c *i) { xmm_binop<psub<uint32_t>>(i); }
void kv_cpu_c::PSUBQ_VdqWdqR(kvInstruction_c *i) { xmm_binop<psub<uint64_t>>(i); }

void kv_cpu_c::PADDSB_VdqWdqR(kvInstruction_c *i) { xmm_binop<padds<int8_t>>(i); }
void kv_cpu_c::PADDSW_VdqWdqR(kvInstruction_c *i) { xmm_binop<padds<int16_t>>(i); }
void kv_cpu_c::PADDUSB_VdqWdqR(kvInstruction_c *i) { xmm_binop<padds<uint8_t>>(i); }
void kv_cpu_c::PADDUSW_VdqWdqR(kvInstruction_c *i) { xmm_binop<padds<uint16_t>>(i); }
void kv_cpu_c::PSUBSB_VdqWdqR(kvInstruction_c *i) { xmm_binop<psubs<int8_t>>(i); }
void kv_cpu_c::PSUBSW_VdqWdqR(kvInstruction_c *i) { xmm_binop<psubs<int16_t>>(i); }
void kv_cpu_c::PSUBUSB_VdqWdqR(kvInstruction_c *i) { xmm_binop<psubs<uint8_t>>(i); }
void kv_cpu_c::PSUBUSW_VdqWdqR(kvInstruction_c *i) { xmm_binop<psubs<uint16_t>>(i); }

// ------------------------------------------------------------ compares
void kv_cpu_c::PCMPEQB_VdqWdqR(kvInstruction_c *i) { xmm_binop<pcmpeq<uint8_t>>(i); }
void kv_cpu_c::PCMPEQW_VdqWdqR(kvInstruction_c *i) { xmm_binop<pcmpeq<uint16_t>>(i); }
void kv_cpu_c::PCMPEQD_VdqWdqR(kvInstruction_c *i) { xmm_binop<pcmpeq<uint32_t>>(i); }
void kv_cpu_c::PCMPEQQ_VdqWdqR(kvInstruction_c *i) { xmm_binop<pcmpeq<uint64_t>>(i); }
void kv_cpu_c::PCMPGTB_VdqWdqR(kvInstruction_c *i) { xmm_binop<pcmpgt<int8_t>>(i); }
void kv_cpu_c::PCMPGTW_VdqWdqR(kvInstruction_c *i) { xmm_binop<pcmpgt<int16_t>>(i); }
void kv_cpu_c::PCMPGTD_VdqWdqR(kvInstruction_c *i) { xmm_binop<pcmpgt<int32_t>>(i); }
void kv_cpu_c::PCMPGTQ_VdqWdqR(kvInstruction_c *i) { xmm_binop<pcmpgt<int64_t>>(i); }

// ------------------------------------------------------------ minimum, maximum, average
void kv_cpu_c::PMINUB_VdqWdqR(kvInstruction_c *i) { xmm_binop<pmin<uint8_t>>(i); }
void kv_cpu_c::PMAXUB_VdqWdqR(kvInstruction_c *i) { xmm_binop<pmax<uint8_t>>(i); }
void kv_cpu_c::PMINSB_VdqWdqR(kvInstruction_c *i) { xmm_binop<pmin<int8_t>>(i); }
void kv_cpu_c::PMAXSB_VdqWdqR(kvInstruction_c *i) { xmm_binop<pmax<int8_t>>(i); }
void kv_cpu_c::PMINSW_VdqWdqR(kvInstruction_c *i) { xmm_binop<pmin<int16_t>>(i); }
void kv_cpu_c::PMAXSW_VdqWdqR(kvInstruction_c *i) { xmm_binop<pmax<int16_t>>(i); }
void kv_cpu_c::PMINUW_VdqWdqR(kvInstruction_c *i) { xmm_binop<pmin<uint16_t>>(i); }
void kv_cpu_c::PMAXUW_VdqWdqR(kvInstruction_c *i) { xmm_binop<pmax<uint16_t>>(i); }
void kv_cpu_c::PMINSD_VdqWdqR(kvInstruction_c *i) { xmm_binop<pmin<int32_t>>(i); }
void kv_cpu_c::PMAXSD_VdqWdqR(kvInstruction_c *i) { xmm_binop<pmax<int32_t>>(i); }
void kv_cpu_c::PMINUD_VdqWdqR(kvInstruction_c *i) { xmm_binop<pmin<uint32_t>>(i); }
void kv_cpu_c::PMAXUD_VdqWdqR(kvInstruction_c *i) { xmm_binop<pmax<uint32_t>>(i); }
void kv_cpu_c::PAVGB_VdqWdqR(kvInstruction_c *i) { xmm_binop<pavg<uint8_t>>(i); }
void kv_cpu_c::PAVGW_VdqWdqR(kvInstruction_c *i) { xmm_binop<pavg<uint16_t>>(i); }

// ------------------------------------------------------------ absolute value, sign
void kv_cpu_c::PABSB_VdqWdqR(kvInstruction_c *i) { xmm_binop<pabs<int8_t>>(i); }
void kv_cpu_c::PABSW_VdqWdqR(kvInstruction_c *i) { xmm_binop<pabs<int16_t>>(i); }
void kv_cpu_c::PABSD_VdqWdqR(kvInstruction_c *i) { xmm_binop<pabs<int32_t>>(i); }
void kv_cpu_c::PSIGNB_VdqWdqR(kvInstruction_c *i) { xmm_binop<psign<int8_t>>(i); }
void kv_cpu_c::PSIGNW_VdqWdqR(kvInstruction_c *i) { xmm_binop<psign<int16_t>>(i); }
void kv_cpu_c::PSIGND_VdqWdqR(kvInstruction_c *i) { xmm_binop<psign<int32_t>>(i); }

// ------------------------------------------------------------ PTEST
// ZF and CF from the two masked tests, the other four arithmetic flags 0;
// written eagerly, so no earlier lazy result is evaluated for them.
void kv_cpu_c::PTEST_VdqWdqR(kvInstruction_c *i) {
  const kv_xmm_reg_t &a = xr(i->nnn()), &b = xr(i->rm());
  uint32_t f = 0;
  if (((a.xmm_u64[0] & b.xmm_u64[0]) | (a.xmm_u64[1] & b.xmm_u64[1])) == 0) f |= EFlagsZFMask;
  if (((~a.xmm_u64[0] & b.xmm_u64[0]) | (~a.xmm_u64[1] & b.xmm_u64[1])) == 0) f |= EFlagsCFMask;
  setEFlagsOSZAPC(f);
}

// ------------------------------------------------------------ multiplies, sums of differences
void kv_cpu_c::PMULLW_VdqWdqR(kvInstruction_c *i) { xmm_binop<pmullw>(i); }
void kv_cpu_c::PMULHW_VdqWdqR(kvInstruction_c *i) { xmm_binop<pmulhw>(i); }
void kv_cpu_c::PMULHUW_VdqWdqR(kvInstruction_c *i) { xmm_binop<pmulhuw>(i); }
void kv_cpu_c::PMULHRSW_VdqWdqR(kvInstruction_c *i) { xmm_binop<pmulhrsw>(i); }
void kv_cpu_c::PMULUDQ_VdqWdqR(kvInstruction_c *i) { xmm_binop<pmuludq>(i); }
void kv_cpu_c::PMULDQ_VdqWdqR(kvInstruction_c *i) { xmm_binop<pmuldq>(i); }
void kv_cpu_c::PMULLD_VdqWdqR(kvInstruction_c *i) { xmm_binop<pmulld>(i); }
void kv_cpu_c::PMADDWD_VdqWdqR(kvInstruction_c *i) { xmm_binop<pmaddwd>(i); }
void kv_cpu_c::PMADDUBSW_VdqWdqR(kvInstruction_c *i) { xmm_binop<pmaddubsw>(i); }
void kv_cpu_c::PSADBW_VdqWdqR(kvInstruction_c *i) { xmm_binop<psadbw>(i); }

// ------------------------------------------------------------ horizontal add and subtract
void kv_cpu_c::PHADDW_VdqWdqR(kvInstruction_c *i) { xmm_vecop<phorizontal<uint16_t, 16, false, false>>(i); }
void kv_cpu_c::PHADDD_VdqWdqR(kvInstruction_c *i) { xmm_vecop<phorizontal<uint32_t, 16, false, false>>(i); }
void kv_cpu_c::PHADDSW_VdqWdqR(kvInstruction_c *i) { xmm_vecop<phorizontal<int16_t, 16, false, true>>(i); }
void kv_cpu_c::PHSUBW_VdqWdqR(kvInstruction_c *i) { xmm_vecop<phorizontal<uint16_t, 16, true, false>>(i); }
void kv_cpu_c::PHSUBD_VdqWdqR(kvInstruction_c *i) { xmm_vecop<phorizontal<uint32_t, 16, true, false>>(i); }
void kv_cpu_c::PHSUBSW_VdqWdqR(kvInstruction_c *i) { xmm_vecop<phorizontal<int16_t, 16, true, true>>(i); }

// Ib bit 2: op1 byte offset 4, bits 1-0: op2 block at 4 x bits; word k is
// the sum of |op1[a+k+t] - op2[b+t]| for t = 0 to 3.
void kv_cpu_c::MPSADBW_VdqWdqIbR(kvInstruction_c *i) {
  const kv_xmm_reg_t x = xr(i->nnn()), y = xr(i->rm());
  const unsigned a = 4 * ((i->Ib() >> 2) & 1), b = 4 * (i->Ib() & 3);
  kv_xmm_reg_t r;
  for (unsigned k = 0; k < 8; k++) {
    unsigned sum = 0;
    for (unsigned t = 0; t < 4; t++) {
      const int d = (int)x.xmm_ubyte[a + k + t] - (int)y.xmm_ubyte[b + t];
      sum += (unsigned)(d < 0 ? -d : d);
    }
    r.xmm_u16[k] = (uint16_t)sum;
  }
  xr(i->nnn()) = r;
}

// The smallest unsigned word of op2 and its index; the lowest index wins a tie.
void kv_cpu_c::PHMINPOSUW_VdqWdqR(kvInstruction_c *i) {
  const kv_xmm_reg_t y = xr(i->rm());
  unsigned best = 0;
  for (unsigned k = 1; k < 8; k++)
    if (y.xmm_u16[k] < y.xmm_u16[best]) best = k;
  kv_xmm_reg_t &d = xr(i->nnn());
  d.xmm_u64[0] = y.xmm_u16[best] | (best << 16);
  d.xmm_u64[1] = 0;
}

// ------------------------------------------------------------ pack, unpack
void kv_cpu_c::PACKSSWB_VdqWdqR(kvInstruction_c *i) { xmm_vecop<ppack<int16_t, int8_t, 16>>(i); }
void kv_cpu_c::PACKUSWB_VdqWdqR(kvInstruction_c *i) { xmm_vecop<ppack<int16_t, uint8_t, 16>>(i); }
void kv_cpu_c::PACKSSDW_VdqWdqR(kvInstruction_c *i) { xmm_vecop<ppack<int32_t, int16_t, 16>>(i); }
void kv_cpu_c::PACKUSDW_VdqWdqR(kvInstruction_c *i) { xmm_vecop<ppack<int32_t, uint16_t, 16>>(i); }
void kv_cpu_c::PUNPCKLBW_VdqWdqR(kvInstruction_c *i) { xmm_vecop<punpck<uint8_t, 16, false>>(i); }
void kv_cpu_c::PUNPCKLWD_VdqWdqR(kvInstruction_c *i) { xmm_vecop<punpck<uint16_t, 16, false>>(i); }
void kv_cpu_c::PUNPCKHBW_VdqWdqR(kvInstruction_c *i) { xmm_vecop<punpck<uint8_t, 16, true>>(i); }
void kv_cpu_c::PUNPCKHWD_VdqWdqR(kvInstruction_c *i) { xmm_vecop<punpck<uint16_t, 16, true>>(i); }

// ------------------------------------------------------------ shuffles
void kv_cpu_c::PSHUFB_VdqWdqR(kvInstruction_c *i) { xmm_vecop<pshufb<16>>(i); }

// Selector k is Ib bits 2k+1..2k. op1 is not read by the PSHUF forms.
void kv_cpu_c::PSHUFD_VdqWdqIbR(kvInstruction_c *i) {
  const kv_xmm_reg_t s = xr(i->rm());
  const unsigned imm = i->Ib();
  kv_xmm_reg_t &d = xr(i->nnn());
  for (unsigned k = 0; k < 4; k++) d.xmm_u32[k] = s.xmm_u32[(imm >> (2 * k)) & 3];
}
void kv_cpu_c::PSHUFLW_VdqWdqIbR(kvInstruction_c *i) {
  const kv_xmm_reg_t s = xr(i->rm());
  const unsigned imm = i->Ib();
  kv_xmm_reg_t &d = xr(i->nnn());
  for (unsigned k = 0; k < 4; k++) d.xmm_u16[k] = s.xmm_u16[(imm >> (2 * k)) & 3];
  d.xmm_u64[1] = s.xmm_u64[1];
}
void kv_cpu_c::PSHUFHW_VdqWdqIbR(kvInstruction_c *i) {
  const kv_xmm_reg_t s = xr(i->rm());
  const unsigned imm = i->Ib();
  kv_xmm_reg_t &d = xr(i->nnn());
  d.xmm_u64[0] = s.xmm_u64[0];
  for (unsigned k = 0; k < 4; k++) d.xmm_u16[4 + k] = s.xmm_u16[4 + ((imm >> (2 * k)) & 3)];
}
void kv_cpu_c::SHUFPS_VpsWpsIbR(kvInstruction_c *i) {
  const kv_xmm_reg_t a = xr(i->nnn()), b = xr(i->rm());
  const unsigned imm = i->Ib();
  kv_xmm_reg_t &d = xr(i->nnn());
  d.xmm_u32[0] = a.xmm_u32[imm & 3];
  d.xmm_u32[1] = a.xmm_u32[(imm >> 2) & 3];
  d.xmm_u32[2] = b.xmm_u32[(imm >> 4) & 3];
  d.xmm_u32[3] = b.xmm_u32[(imm >> 6) & 3];
}
void kv_cpu_c::SHUFPD_VpdWpdIbR(kvInstruction_c *i) {
  const kv_xmm_reg_t a = xr(i->nnn()), b = xr(i->rm());
  kv_xmm_reg_t &d = xr(i->nnn());
  d.xmm_u64[0] = a.xmm_u64[i->Ib() & 1];
  d.xmm_u64[1] = b.xmm_u64[(i->Ib() >> 1) & 1];
}

// ------------------------------------------------------------ blends
void kv_cpu_c::BLENDPS_VpsWpsIbR(kvInstruction_c *i) { xmm_blend<uint32_t>(i, i->Ib()); }
void kv_cpu_c::BLENDPD_VpdWpdIbR(kvInstruction_c *i) { xmm_blend<uint64_t>(i, i->Ib()); }
void kv_cpu_c::PBLENDW_VdqWdqIbR(kvInstruction_c *i) { xmm_blend<uint16_t>(i, i->Ib()); }
void kv_cpu_c::PBLENDVB_VdqWdqR(kvInstruction_c *i) { xmm_blend<uint8_t>(i, xmm0_signs<uint8_t>()); }
void kv_cpu_c::BLENDVPS_VpsWpsR(kvInstruction_c *i) { xmm_blend<uint32_t>(i, xmm0_signs<uint32_t>()); }
void kv_cpu_c::BLENDVPD_VpdWpdR(kvInstruction_c *i) { xmm_blend<uint64_t>(i, xmm0_signs<uint64_t>()); }

// ------------------------------------------------------------ shifts
void kv_cpu_c::PSRLW_VdqWdqR(kvInstruction_c *i) { xmm_shift<psrl<uint16_t>>(i); }
void kv_cpu_c::PSRLD_VdqWdqR(kvInstruction_c *i) { xmm_shift<psrl<uint32_t>>(i); }
void kv_cpu_c::PSRLQ_VdqWdqR(kvInstruction_c *i) { xmm_shift<psrl<uint64_t>>(i); }
void kv_cpu_c::PSLLW_VdqWdqR(kvInstruction_c *i) { xmm_shift<psll<uint16_t>>(i); }
void kv_cpu_c::PSLLD_VdqWdqR(kvInstruction_c *i) { xmm_shift<psll<uint32_t>>(i); }
void kv_cpu_c::PSLLQ_VdqWdqR(kvInstruction_c *i) { xmm_shift<psll<uint64_t>>(i); }
void kv_cpu_c::PSRAW_VdqWdqR(kvInstruction_c *i) { xmm_shift<psra<int16_t>>(i); }
void kv_cpu_c::PSRAD_VdqWdqR(kvInstruction_c *i) { xmm_shift<psra<int32_t>>(i); }
void kv_cpu_c::PSRLW_UdqIb(kvInstruction_c *i) { xmm_shift_imm<psrl<uint16_t>>(i); }
void kv_cpu_c::PSRLD_UdqIb(kvInstruction_c *i) { xmm_shift_imm<psrl<uint32_t>>(i); }
void kv_cpu_c::PSRLQ_UdqIb(kvInstruction_c *i) { xmm_shift_imm<psrl<uint64_t>>(i); }
void kv_cpu_c::PSLLW_UdqIb(kvInstruction_c *i) { xmm_shift_imm<psll<uint16_t>>(i); }
void kv_cpu_c::PSLLD_UdqIb(kvInstruction_c *i) { xmm_shift_imm<psll<uint32_t>>(i); }
void kv_cpu_c::PSLLQ_UdqIb(kvInstruction_c *i) { xmm_shift_imm<psll<uint64_t>>(i); }
void kv_cpu_c::PSRAW_UdqIb(kvInstruction_c *i) { xmm_shift_imm<psra<int16_t>>(i); }
void kv_cpu_c::PSRAD_UdqIb(kvInstruction_c *i) { xmm_shift_imm<psra<int32_t>>(i); }

// Whole-register byte shifts by the immediate; 16 or more clears it.
void kv_cpu_c::PSRLDQ_UdqIb(kvInstruction_c *i) {
  const kv_xmm_reg_t s = xr(i->rm());
  const unsigned c = i->Ib();
  kv_xmm_reg_t &d = xr(i->rm());
  for (unsigned j = 0; j < 16; j++) d.xmm_ubyte[j] = j + c < 16 ? s.xmm_ubyte[j + c] : 0;
}
void kv_cpu_c::PSLLDQ_UdqIb(kvInstruction_c *i) {
  const kv_xmm_reg_t s = xr(i->rm());
  const unsigned c = i->Ib();
  kv_xmm_reg_t &d = xr(i->rm());
  for (unsigned j = 0; j < 16; j++) d.xmm_ubyte[j] = j >= c ? s.xmm_ubyte[j - c] : 0;
}
