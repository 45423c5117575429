// What the x87 handlers share beyond the register file: the control word as
// a soft-float status record, the constants, and guest-memory access by
// width with the accessor chosen by processor mode.
#ifndef KV_FPU_FPU_H
#define KV_FPU_FPU_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cpu/cpu.h"
#include "cpu/operands.h"
#include "fpu/softfloat.h"

// The rounding mode and precision of a control word, as
// FPU_pre_exception_handling puts them in the record.
inline int x87_rounding_mode(uint16_t control_word) { return (control_word >> 10) & 3; }
inline int x87_rounding_precision(uint16_t control_word) {
  return (control_word & 0x0300) == 0 ? 32 : (control_word & 0x0300) == 0x0200 ? 64 : 80;
}

// Precision 32/64/80 from PC (the reserved 01 as 80), RC, the six masks,
// first-operand NaN choice, no flush to zero. Inline: every computational
// handler builds one.
inline float_status_t FPU_pre_exception_handling(uint16_t control_word) {
  float_status_t status;
  status.float_rounding_precision = x87_rounding_precision(control_word);
  status.float_rounding_mode = x87_rounding_mode(control_word);
  status.float_exception_flags = 0;
  status.float_exception_masks = control_word & 0x3F;
  status.float_nan_handling_mode = float_first_operand_nan;
  status.flush_underflow_to_zero = 0;
  return status;
}

// The constant loads' values; FLDZ's is also FTST's operand and FLD1's the
// value FPTAN pushes.
extern const floatx80 Const_Z, Const_1, Const_L2T, Const_L2E, Const_PI, Const_LG2, Const_LN2;
// The constant with its fraction moved by adj units in the last place.
floatx80 FPU_round_const(const floatx80 &a, int adj);

// The x87 choice of result when ST(0) (a) or a real memory operand (b)
// decides it alone: 1 with the result in r, 0 when the operation must run.
int FPU_handle_NaN(floatx80 a, float32 b, floatx80 &r, float_status_t &status);
int FPU_handle_NaN(floatx80 a, float64 b, floatx80 &r, float_status_t &status);
// The NaN choice between them (a quiet NaN beats a signalling one, then the
// larger significand).
floatx80 FPU_handle_NaN(floatx80 a, int aIsNaN, float32 b, int bIsNaN, float_status_t &status);
floatx80 FPU_handle_NaN(floatx80 a, int aIsNaN, float64 b, int bIsNaN, float_status_t &status);

namespace kv_fpu {

inline i387_t &fpu() { return kv_cpu.the_i387; }
inline bool long64() { return kv_cpu.cpu_mode == KV_MODE_LONG_64; }

// The frame's first steps inline, in the frame's order (prepareFPU and
// FPU_update_last_instruction are these): #NM for EM or TS, then a pending
// error when the instruction waits.
inline void prepare(unsigned check_pending_exceptions) {
  if (kv_cpu.cr0.val32 & (KV_CR0_EM_MASK | KV_CR0_TS_MASK)) kv_cpu_c::exception(KV_NM_EXCEPTION, 0);
  if (check_pending_exceptions && (kv_cpu.the_i387.swd & FPU_SW_Summary)) kv_cpu_c::FPU_check_pending_exceptions();
}
inline void update_last(kvInstruction_c *i) {
  i387_t &f = kv_cpu.the_i387;
  f.foo = (uint16_t)(((i->b1() << 8) | i->modrm()) & 0x7FF);
  f.fcs = kv_cpu.sregs[KV_SEG_REG_CS].selector.value;
  f.fip = kv_cpu.prev_rip;
  if (!i->modC0()) {
    f.fds = kv_cpu.sregs[i->seg()].selector.value;
    f.fdp = kv_cpu.address_xlation.rm_addr;
  }
}
// The common case of the frame, which every fast path takes before it
// changes anything: neither #NM to raise nor a pending error to deliver.
// Anything else runs the whole handler from the start.
inline bool quiet() {
  return !(kv_cpu.cr0.val32 & (KV_CR0_EM_MASK | KV_CR0_TS_MASK)) && !(kv_cpu.the_i387.swd & FPU_SW_Summary);
}
// quiet() less the pending-error test, for callers that made it already.
inline bool cr0_quiet() { return !(kv_cpu.cr0.val32 & (KV_CR0_EM_MASK | KV_CR0_TS_MASK)); }

// The control word and the status word side by side, as one 32-bit value
// (the status word above): the shortcuts that look at both test them in
// one load, and every shortcut writes the status word back in that width,
// with the control word as it was. A narrower store ahead of the wider
// load would not be forwarded to it, and the load would wait for the store
// to reach the cache.
static_assert(offsetof(i387_t, swd) == offsetof(i387_t, cwd) + 2, "the control and status words are neighbours");
inline char *control_status_bytes() { return (char *)&kv_cpu.the_i387 + offsetof(i387_t, cwd); }
inline uint32_t control_status() {
  uint32_t v;
  memcpy(&v, control_status_bytes(), sizeof v);
  return v;
}
inline void set_control_status(uint32_t v) { memcpy(control_status_bytes(), &v, sizeof v); }
// The status word sw written as every shortcut writes it.
inline void set_status_paired(uint32_t sw) { set_control_status((control_status() & 0xFFFFu) | sw << 16); }
// The status word's C1 cleared, the control word rewritten as it is.
inline void clear_C1_paired() { set_control_status(control_status() & ~((uint32_t)FPU_SW_C1 << 16)); }

// The record of update_last for a register form and for a memory form
// whose effective address is already in RMAddr, FOP from the decoder's
// field (one load; update_last, the whole frame's, computes it).
inline void record_register(kvInstruction_c *i) {
  i387_t &f = kv_cpu.the_i387;
  f.foo = (uint16_t)i->x87_opcode();
  f.fcs = kv_cpu.sregs[KV_SEG_REG_CS].selector.value;
  f.fip = kv_cpu.prev_rip;
}
inline void record_memory(kvInstruction_c *i, uint64_t a) {
  record_register(i);
  kv_cpu.the_i387.fds = kv_cpu.sregs[i->seg()].selector.value;
  kv_cpu.the_i387.fdp = a;
}
// The words the checks read (tags, status, control) are read again after
// this point rather than kept in registers through the operation, whose
// registers would otherwise be pushed and popped.
inline void reload_after() { asm volatile("" ::: "memory"); }
// Physical register p (0 to 7). The shortcuts keep p as a 64-bit value:
// computed in 8 bits from TOP, it was widened again for every address.
inline floatx80 &phys_reg(uint64_t p) {
  return *(floatx80 *)((char *)kv_cpu.the_i387.st_space + (p << 4));
}
// The tag field of physical register p in twd, from a table: a shift by
// twice a register number costs the moves into CL and the doubling.
inline constexpr uint16_t kTagField[8] = {0x0003, 0x000C, 0x0030, 0x00C0, 0x0300, 0x0C00, 0x3000, 0xC000};
// The tag fields of p and q as one mask: one of them is empty when
// any_empty, and twd AND NOT fields tags both valid.
inline unsigned tag_fields(uint64_t p, uint64_t q) { return (unsigned)kTagField[p] | kTagField[q]; }
inline bool any_empty(unsigned twd, unsigned fields) { return (twd & (twd >> 1) & fields & 0x5555u) != 0; }
inline bool is_empty(unsigned twd, uint64_t p) { return (twd & kTagField[p]) == kTagField[p]; }
// The flags of a result computed in the common case (inexact and C1 at
// most) may be recorded without FPU_exception when none of them is
// unmasked: the new status word, else -1.
inline int masked_status(uint16_t swd, uint16_t cwd, int flags) {
  const unsigned e = (unsigned)flags & FPU_SW_Exceptions_Mask;
  if (e & (FPU_SW_Invalid | FPU_SW_Zero_Div | (~cwd & FPU_CW_Exceptions_Mask))) return -1;
  return (int)((swd & ~FPU_SW_C1) | e);
}

// The control word FNINIT sets as the operations read it: nearest,
// 64-bit significands, every exception masked (IC and the reserved bits
// may be anything).
inline bool fninit_control(uint16_t cw) { return (cw & 0x0F3F) == 0x033F; }
// The same of control_status(), with no pending error besides.
inline bool fninit_control_quiet(uint32_t cs) {
  return (cs & (0x0F3Fu | ((uint32_t)FPU_SW_Summary << 16))) == 0x033Fu;
}
// masked_status under such a control word: the common case's flags
// (inexact and C1 at most) are all masked, so there is nothing to test.
inline int all_masked_status(uint16_t swd, int flags) {
  return (int)((swd & ~FPU_SW_C1) | ((unsigned)flags & FPU_SW_Exceptions_Mask));
}
// all_masked_status written as the shortcuts write the status word.
inline void set_all_masked_status(int flags) {
  set_control_status((control_status() & ~((uint32_t)FPU_SW_C1 << 16)) |
                     (((uint32_t)flags & FPU_SW_Exceptions_Mask) << 16));
}

// FPU_exception with its common case inline: no unmasked bit and neither
// invalid nor divide-by-zero, so the flags are recorded and nothing stops
// the write.
inline unsigned exception_flags(kvInstruction_c *i, unsigned exception, unsigned is_store) {
  i387_t &f = kv_cpu.the_i387;
  const unsigned e = exception & FPU_SW_Exceptions_Mask;
  if (e & (FPU_SW_Invalid | FPU_SW_Zero_Div | (~f.cwd & FPU_CW_Exceptions_Mask)))
    return kv_cpu_c::FPU_exception(i, exception, is_store);
  f.swd |= (uint16_t)e;
  if ((e & FPU_SW_Precision) && !(e & FPU_SW_C1)) f.clear_C1();
  return 0;
}

// The operand's effective address, kept where FPU_update_last_instruction
// finds it.
inline uint64_t resolve(kvInstruction_c *i) {
  const uint64_t a = i->ResolveModrm(i) & kv_asize_mask[i->asize()];
  kv_cpu.address_xlation.rm_addr = a;
  return a;
}
// The fast paths' memory access: the operand's offset for the forms that
// kv_ops::base_offset computes (its sums are the resolvers' own, already
// within the address size) and the accessors' common case alone. False
// changes nothing, and the caller then runs its whole frame, whose public
// accessor does the access from the start. Always inline: as calls of
// their own they cost a call and the caller's saved registers.
inline bool offset_quiet(kvInstruction_c *i, uint64_t *a) { return kv_ops::base_offset(i, a); }
// In the legacy modes a flat segment is tested first, from the segment
// number as it is (the accessor's own test holds the segment's address in
// a register for its other case), and the TLB probe follows; any other
// segment takes the accessor's whole common case.
template <class T>
KV_ACCESS_INLINE bool read_quiet(unsigned s, uint64_t a, T *v) {
  if (long64()) return kv_access::read64_fast<T>(s, a, KV_READ, v);
  if (KV_LIKELY(!kv_access::memory_listened() && (kv_cpu.sregs[s].cache.valid & KV_SEG_FLAT_ROK)))
    return kv_access::read_fast<T, false>((uint32_t)a, KV_READ, v);
  return kv_access::read32_fast<T>(s, (uint32_t)a, KV_READ, v);
}
template <class T>
KV_ACCESS_INLINE bool write_quiet(unsigned s, uint64_t a, T v) {
  if (long64()) return kv_access::write64_fast<T>(s, a, v);
  if (KV_LIKELY(!kv_access::memory_listened() && (kv_cpu.sregs[s].cache.valid & KV_SEG_FLAT_WOK)))
    return kv_access::write_fast<T, false>((uint32_t)a, v);
  return kv_access::write32_fast<T>(s, (uint32_t)a, v);
}
// A later field of a multi-part operand wraps within the address size.
inline uint64_t at(kvInstruction_c *i, uint64_t a, unsigned offset) {
  return (a + offset) & kv_asize_mask[i->asize()];
}

#define KV_FPU_MEMORY(T, acc)                                                       \
  inline T read_##acc(unsigned s, uint64_t off) {                                   \
    return long64() ? kv_cpu_c::read_virtual_##acc##_64(s, off)                     \
                    : kv_cpu_c::read_virtual_##acc##_32(s, (uint32_t)off);          \
  }                                                                                 \
  inline void write_##acc(unsigned s, uint64_t off, T v) {                          \
    if (long64())                                                                   \
      kv_cpu_c::write_virtual_##acc##_64(s, off, v);                                \
    else                                                                            \
      kv_cpu_c::write_virtual_##acc##_32(s, (uint32_t)off, v);                      \
  }
KV_FPU_MEMORY(uint16_t, word)
KV_FPU_MEMORY(uint32_t, dword)
KV_FPU_MEMORY(uint64_t, qword)
#undef KV_FPU_MEMORY

}  // namespace kv_fpu

#endif
