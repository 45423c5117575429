// SSE and SSE2 conversions between integers (general, MMX and XMM
// registers, memory) and single- or double-precision lanes, and between the
// two precisions. Rounding ones run the frame of cpu/sse.h; the exact
// int32-to-double forms take no status and cannot fault. The forms that read
// an MMX register or write one make the x87 pending check first and switch
// the x87 unit to MMX use only once nothing can fault any more.
#include "cpu/instr.h"
#include "cpu/mmx.h"
#include "cpu/sse.h"

namespace {

// Returns a reference into the guest's register file, so a store through it is visible at once.
// Handlers that can fault therefore build their result in a local and store it last.
inline kv_xmm_reg_t &reg(unsigned n) { return kv_cpu.xmm[n]; }

// Each instruction starts from a new status with no flags raised, so the later check merges only
// what this instruction did, not what MXCSR had already recorded.
inline float_status_t sse_status() {
  float_status_t status;
  mxcsr_to_softfloat_status_word(status, kv_cpu.mxcsr);
  return status;
}

// With DAZ set, a denormal source becomes a zero of the same sign before the library sees it:
// 0x80000001 turns into 0x80000000. With DAZ clear the encoding passes through unchanged.
inline float32 daz32(float32 a) { return kv_cpu.mxcsr.get_DAZ() ? float32_denormal_to_zero(a) : a; }
inline float64 daz64(float64 a) { return kv_cpu.mxcsr.get_DAZ() ? float64_denormal_to_zero(a) : a; }

inline bool long64() { return kv_cpu.cpu_mode == KV_MODE_LONG_64; }

// Outside 64-bit mode the resolved offset is cut to its low 32 bits, so an address sum that passes
// 4 GB wraps round to the bottom.
uint64_t read_qword(kvInstruction_c *i) {
  const uint64_t off = i->ResolveModrm(i);
  return long64() ? kv_cpu_c::read_virtual_qword_64(i->seg(), off)
                  : kv_cpu_c::read_virtual_qword_32(i->seg(), (uint32_t)off);
}

void read_dqword_aligned(kvInstruction_c *i, kv_xmm_reg_t *v) {
  const uint64_t off = i->ResolveModrm(i);
  if (long64())
    kv_cpu_c::read_virtual_dqword_aligned_64(i->seg(), off, v);
  else
    kv_cpu_c::read_virtual_dqword_aligned_32(i->seg(), (uint32_t)off, v);
}

// Two int32 to single lanes 0-1 of nnn, lanes 2-3 kept.
void pi2ps(kvInstruction_c *i, uint64_t src, bool from_mmx) {
  float_status_t status = sse_status();
  // A copy, not a reference: it carries lanes 2-3 through to the final store, and the guest
  // register stays untouched if the exception check does not return.
  kv_xmm_reg_t r = reg(i->nnn());
  // The inner cast picks the low half of src and the outer one gives it its sign, so 0xFFFFFFFF
  // converts as -1 and not as 4294967295.
  r.xmm_u32[0] = int32_to_float32((int32_t)(uint32_t)src, status);
  r.xmm_u32[1] = int32_to_float32((int32_t)(uint32_t)(src >> 32), status);
  check_exceptionsSSE(status.float_exception_flags);
  // Has to follow the check, since a faulting instruction must not have switched the x87 unit. The
  // memory form reads no MMX register and skips the switch.
  if (from_mmx) kv_cpu_c::prepareFPU2MMX();
  reg(i->nnn()) = r;
}

// A double's 53-bit significand holds any int32 exactly, so no flag can arise and the lanes are
// written straight into the destination without a check.
void pi2pd(kvInstruction_c *i, uint64_t src) {
  kv_xmm_reg_t &r = reg(i->nnn());
  r.xmm_u64[0] = int32_to_float64((int32_t)(uint32_t)src);
  r.xmm_u64[1] = int32_to_float64((int32_t)(uint32_t)(src >> 32));
}

// The conversion is a template argument, so the rounding and truncating instructions share one
// body and differ only in the library function named at the instantiation.
typedef int32_t (*f32_to_i32_t)(float32, float_status_t &);
typedef int32_t (*f64_to_i32_t)(float64, float_status_t &);

// Single lanes 0-1 of XMM rm or 8 bytes of memory to MMX register nnn.
template <f32_to_i32_t CONVERT>
void ps2pi(kvInstruction_c *i) {
  // Comes before the operand is fetched, so a pending x87 error is reported ahead of a memory
  // fault or an SSE exception.
  kv_cpu_c::FPU_check_pending_exceptions();
  uint64_t src;
  if (i->modC0())
    src = reg(i->rm()).xmm_u64[0];
  else
    src = read_qword(i);
  float_status_t status = sse_status();
  // float32 holds the encoding as an integer, so these casts split the 64 bits into two lanes and
  // convert nothing numerically.
  const float32 a0 = daz32((float32)src), a1 = daz32((float32)(src >> 32));
  // Both lanes share one status, so a single check covers them and neither result is stored if
  // either lane raises something unmasked.
  const uint32_t r0 = (uint32_t)CONVERT(a0, status), r1 = (uint32_t)CONVERT(a1, status);
  check_exceptionsSSE(status.float_exception_flags);
  kv_cpu_c::prepareFPU2MMX();
  // The results are unsigned so that a negative low lane cannot sign-extend over the high one: r1
  // = 1 and r0 = 0xFFFFFFFF give 0x00000001FFFFFFFF. There are eight MMX registers, hence the
  // mask: 9 selects register 1.
  KV_WRITE_MMX_REG(i->nnn() & 7, ((uint64_t)r1 << 32) | r0);
}

// Double lanes of XMM rm or 16 aligned bytes of memory to MMX register nnn.
template <f64_to_i32_t CONVERT>
void pd2pi(kvInstruction_c *i) {
  kv_cpu_c::FPU_check_pending_exceptions();
  kv_xmm_reg_t src;
  if (i->modC0())
    src = reg(i->rm());
  else
    read_dqword_aligned(i, &src);
  float_status_t status = sse_status();
  const float64 a0 = daz64(src.xmm_u64[0]), a1 = daz64(src.xmm_u64[1]);
  const uint32_t r0 = (uint32_t)CONVERT(a0, status), r1 = (uint32_t)CONVERT(a1, status);
  check_exceptionsSSE(status.float_exception_flags);
  kv_cpu_c::prepareFPU2MMX();
  KV_WRITE_MMX_REG(i->nnn() & 7, ((uint64_t)r1 << 32) | r0);
}

// Scalar lane 0 to a general register: 32-bit results zero-extended.
template <typename R, R (*CONVERT)(float32, float_status_t &)>
void ss2si(kvInstruction_c *i) {
  float_status_t status = sse_status();
  const R r = CONVERT(daz32(reg(i->rm()).xmm_u32[0]), status);
  check_exceptionsSSE(status.float_exception_flags);
  // sizeof(R) is fixed for each instantiation, so it picks the register width at compile time. A
  // 32-bit result goes through uint32_t, so -1 is passed as 0xFFFFFFFF.
  if (sizeof(R) == 4)
    kv_cpu_c::set_reg32(i->nnn(), (uint32_t)r);
  else
    kv_cpu_c::set_reg64(i->nnn(), (uint64_t)r);
}
template <typename R, R (*CONVERT)(float64, float_status_t &)>
void sd2si(kvInstruction_c *i) {
  float_status_t status = sse_status();
  const R r = CONVERT(daz64(reg(i->rm()).xmm_u64[0]), status);
  check_exceptionsSSE(status.float_exception_flags);
  if (sizeof(R) == 4)
    kv_cpu_c::set_reg32(i->nnn(), (uint32_t)r);
  else
    kv_cpu_c::set_reg64(i->nnn(), (uint64_t)r);
}

template <f32_to_i32_t CONVERT>
void ps2dq(kvInstruction_c *i) {
  kv_xmm_reg_t r;
  // May be the destination register itself. Collecting all lanes in r keeps the source whole until
  // the last one is read.
  const kv_xmm_reg_t &b = reg(i->rm());
  float_status_t status = sse_status();
  for (unsigned k = 0; k < 4; k++) r.xmm_u32[k] = (uint32_t)CONVERT(daz32(b.xmm_u32[k]), status);
  check_exceptionsSSE(status.float_exception_flags);
  reg(i->nnn()) = r;
}
template <f64_to_i32_t CONVERT>
void pd2dq(kvInstruction_c *i) {
  kv_xmm_reg_t r;
  const kv_xmm_reg_t &b = reg(i->rm());
  float_status_t status = sse_status();
  r.xmm_u32[0] = (uint32_t)CONVERT(daz64(b.xmm_u64[0]), status);
  r.xmm_u32[1] = (uint32_t)CONVERT(daz64(b.xmm_u64[1]), status);
  // Two doubles yield only two int32 lanes; the upper half of the destination is cleared, not
  // kept.
  r.xmm_u64[1] = 0;
  check_exceptionsSSE(status.float_exception_flags);
  reg(i->nnn()) = r;
}

}  // namespace

// ------------------------------------------------------------ integer to floating point
void kv_cpu_c::CVTPI2PS_VpsQqR(kvInstruction_c *i) {
  FPU_check_pending_exceptions();
  pi2ps(i, KV_READ_MMX_REG(i->rm() & 7), true);
}
void kv_cpu_c::CVTPI2PS_VpsQqM(kvInstruction_c *i) { pi2ps(i, read_qword(i), false); }

void kv_cpu_c::CVTPI2PD_VpdQqR(kvInstruction_c *i) {
  FPU_check_pending_exceptions();
  // Can directly follow the pending check, because the conversion after it is exact and has no way
  // to fault.
  prepareFPU2MMX();
  pi2pd(i, KV_READ_MMX_REG(i->rm() & 7));
}
// The operand is read before pi2pd is entered, so a memory fault leaves the destination as it was.
void kv_cpu_c::CVTPI2PD_VpdQqM(kvInstruction_c *i) { pi2pd(i, read_qword(i)); }

void kv_cpu_c::CVTSI2SS_VssEdR(kvInstruction_c *i) {
  float_status_t status = sse_status();
  // Not every int32 fits a single's 24-bit significand: 16777217 becomes 16777216 under
  // round-to-nearest and raises precision, so this form needs the status and the check.
  const float32 r = int32_to_float32((int32_t)get_reg32(i->rm()), status);
  check_exceptionsSSE(status.float_exception_flags);
  reg(i->nnn()).xmm_u32[0] = r;
}
void kv_cpu_c::CVTSI2SS_VssEqR(kvInstruction_c *i) {
  float_status_t status = sse_status();
  const float32 r = int64_to_float32((int64_t)get_reg64(i->rm()), status);
  check_exceptionsSSE(status.float_exception_flags);
  reg(i->nnn()).xmm_u32[0] = r;
}
void kv_cpu_c::CVTSI2SD_VsdEdR(kvInstruction_c *i) {
  reg(i->nnn()).xmm_u64[0] = int32_to_float64((int32_t)get_reg32(i->rm()));
}
void kv_cpu_c::CVTSI2SD_VsdEqR(kvInstruction_c *i) {
  float_status_t status = sse_status();
  // Unlike the int32 form, this one can round: 9007199254740993 (2^53 + 1) becomes
  // 9007199254740992 under round-to-nearest.
  const float64 r = int64_to_float64((int64_t)get_reg64(i->rm()), status);
  check_exceptionsSSE(status.float_exception_flags);
  reg(i->nnn()).xmm_u64[0] = r;
}

void kv_cpu_c::CVTDQ2PS_VpsWdqR(kvInstruction_c *i) {
  kv_xmm_reg_t r;
  const kv_xmm_reg_t &b = reg(i->rm());
  float_status_t status = sse_status();
  for (unsigned k = 0; k < 4; k++) r.xmm_u32[k] = int32_to_float32(b.xmm_s32[k], status);
  check_exceptionsSSE(status.float_exception_flags);
  reg(i->nnn()) = r;
}
void kv_cpu_c::CVTDQ2PD_VpdWqR(kvInstruction_c *i) {
  // Must be a copy. When rm and nnn name the same register, the first 64-bit store overwrites
  // int32 lane 1 before the next line reads it.
  const kv_xmm_reg_t b = reg(i->rm());
  reg(i->nnn()).xmm_u64[0] = int32_to_float64(b.xmm_s32[0]);
  reg(i->nnn()).xmm_u64[1] = int32_to_float64(b.xmm_s32[1]);
}

// ------------------------------------------------------------ floating point to integer
void kv_cpu_c::CVTPS2PI_PqWps(kvInstruction_c *i) { ps2pi<float32_to_int32>(i); }
// The round_to_zero variants ignore the rounding mode in MXCSR: 2.7 gives 2 here, but 3 in the
// form above under round-to-nearest.
void kv_cpu_c::CVTTPS2PI_PqWps(kvInstruction_c *i) { ps2pi<float32_to_int32_round_to_zero>(i); }
void kv_cpu_c::CVTPD2PI_PqWpd(kvInstruction_c *i) { pd2pi<float64_to_int32>(i); }
void kv_cpu_c::CVTTPD2PI_PqWpd(kvInstruction_c *i) { pd2pi<float64_to_int32_round_to_zero>(i); }

void kv_cpu_c::CVTSS2SI_GdWssR(kvInstruction_c *i) { ss2si<int32_t, float32_to_int32>(i); }
void kv_cpu_c::CVTSS2SI_GqWssR(kvInstruction_c *i) { ss2si<int64_t, float32_to_int64>(i); }
void kv_cpu_c::CVTTSS2SI_GdWssR(kvInstruction_c *i) { ss2si<int32_t, float32_to_int32_round_to_zero>(i); }
void kv_cpu_c::CVTTSS2SI_GqWssR(kvInstruction_c *i) { ss2si<int64_t, float32_to_int64_round_to_zero>(i); }
void kv_cpu_c::CVTSD2SI_GdWsdR(kvInstruction_c *i) { sd2si<int32_t, float64_to_int32>(i); }
void kv_cpu_c::CVTSD2SI_GqWsdR(kvInstruction_c *i) { sd2si<int64_t, float64_to_int64>(i); }
void kv_cpu_c::CVTTSD2SI_GdWsdR(kvInstruction_c *i) { sd2si<int32_t, float64_to_int32_round_to_zero>(i); }
void kv_cpu_c::CVTTSD2SI_GqWsdR(kvInstruction_c *i) { sd2si<int64_t, float64_to_int64_round_to_zero>(i); }

void kv_cpu_c::CVTPS2DQ_VdqWpsR(kvInstruction_c *i) { ps2dq<float32_to_int32>(i); }
void kv_cpu_c::CVTTPS2DQ_VdqWpsR(kvInstruction_c *i) { ps2dq<float32_to_int32_round_to_zero>(i); }
void kv_cpu_c::CVTPD2DQ_VqWpdR(kvInstruction_c *i) { pd2dq<float64_to_int32>(i); }
void kv_cpu_c::CVTTPD2DQ_VqWpdR(kvInstruction_c *i) { pd2dq<float64_to_int32_round_to_zero>(i); }

// ------------------------------------------------------------ between precisions
void kv_cpu_c::CVTPS2PD_VpsWpsR(kvInstruction_c *i) {
  const kv_xmm_reg_t &b = reg(i->rm());
  float_status_t status = sse_status();
  kv_xmm_reg_t r;
  // Widening loses no bits, yet the status is still needed, because a signaling NaN raises
  // invalid.
  r.xmm_u64[0] = float32_to_float64(daz32(b.xmm_u32[0]), status);
  r.xmm_u64[1] = float32_to_float64(daz32(b.xmm_u32[1]), status);
  check_exceptionsSSE(status.float_exception_flags);
  reg(i->nnn()) = r;
}
void kv_cpu_c::CVTPD2PS_VpdWpdR(kvInstruction_c *i) {
  const kv_xmm_reg_t &b = reg(i->rm());
  float_status_t status = sse_status();
  kv_xmm_reg_t r;
  // Narrowing can round, overflow or underflow: 1e300 is beyond the single range and becomes
  // infinity under round-to-nearest, with overflow raised.
  r.xmm_u32[0] = float64_to_float32(daz64(b.xmm_u64[0]), status);
  r.xmm_u32[1] = float64_to_float32(daz64(b.xmm_u64[1]), status);
  r.xmm_u64[1] = 0;
  check_exceptionsSSE(status.float_exception_flags);
  reg(i->nnn()) = r;
}
void kv_cpu_c::CVTSS2SD_VssWssR(kvInstruction_c *i) {
  float_status_t status = sse_status();
  const float64 r = float32_to_float64(daz32(reg(i->rm()).xmm_u32[0]), status);
  check_exceptionsSSE(status.float_exception_flags);
  // Replaces the whole low 64 bits, so the old single lane 1 is lost too; the upper 64 bits stay.
  reg(i->nnn()).xmm_u64[0] = r;
}
void kv_cpu_c::CVTSD2SS_VsdWsdR(kvInstruction_c *i) {
  float_status_t status = sse_status();
  const float32 r = float64_to_float32(daz64(reg(i->rm()).xmm_u64[0]), status);
  check_exceptionsSSE(status.float_exception_flags);
  // Only the low 32 bits change; the rest of the destination, including the upper half of its old
  // low double, is kept.
  reg(i->nnn()).xmm_u32[0] = r;
}
