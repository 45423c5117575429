// Integer add and subtract: ADD, ADC, SUB, SBB, CMP in every form, INC, DEC,
// NEG, XADD, CMPXCHG, CMPXCHG8B/16B, the accumulator sign extensions and the
// two #UD opcodes 0F A6/A7. No flag is computed here: each handler records
// operands, result and an operation code for the lazy flags.
//
// The two-operand bodies are written once per shape and instantiated per
// width; the macros below give them the names the opcode table binds.
#include "cpu/cpu.h"
#include "cpu/instr.h"
#include "cpu/alu_shapes.h"
#include "cpu/operands.h"

using namespace kv_ops;

namespace {

// One operation: its result from the operands and the incoming carry, and
// its record. ADC and SBB add the carry to the code only when it is 1; CMP
// is SUB without the write.
template <class W, bool kSub, bool kCarry, bool kWrites>
struct op_arith {
  static const bool writes = kWrites, uses_cf = kCarry;
  static typename W::T run(typename W::T a, typename W::T b, unsigned cf) {
    const unsigned c = kCarry ? cf : 0;
    typename W::T r = (typename W::T)(kSub ? a - b - c : a + b + c);
    W::flags(a, b, r, (kSub ? W::lf_sub : W::lf_add) + c);
    return r;
  }
};
template <class W>
using op_add = op_arith<W, false, false, true>;
template <class W>
using op_adc = op_arith<W, false, true, true>;
template <class W>
using op_sub = op_arith<W, true, false, true>;
template <class W>
using op_sbb = op_arith<W, true, true, true>;
template <class W>
using op_cmp = op_arith<W, true, false, false>;

}  // namespace


// kv-handlers: ADD_EbGbM ADD_EwGwM ADD_EdGdM ADD_EqGqM ADD_GbEbR ADD_GwEwR ADD_GdEdR ADD_GqEqR
// kv-handlers: ADD_EbIbM ADD_EwIwM ADD_EdIdM ADD_EqIdM ADD_EbIbR ADD_EwIwR ADD_EdIdR ADD_EqIdR
// kv-handlers: ADD_ALIb ADD_AXIw ADD_EAXId ADD_RAXId
KV_ALU_HANDLERS(ADD, op_add)
// kv-handlers: ADC_EbGbM ADC_EwGwM ADC_EdGdM ADC_EqGqM ADC_GbEbR ADC_GwEwR ADC_GdEdR ADC_GqEqR
// kv-handlers: ADC_EbIbM ADC_EwIwM ADC_EdIdM ADC_EqIdM ADC_EbIbR ADC_EwIwR ADC_EdIdR ADC_EqIdR
// kv-handlers: ADC_ALIb ADC_AXIw ADC_EAXId ADC_RAXId
KV_ALU_HANDLERS(ADC, op_adc)
// kv-handlers: SUB_EbGbM SUB_EwGwM SUB_EdGdM SUB_EqGqM SUB_GbEbR SUB_GwEwR SUB_GdEdR SUB_GqEqR
// kv-handlers: SUB_EbIbM SUB_EwIwM SUB_EdIdM SUB_EqIdM SUB_EbIbR SUB_EwIwR SUB_EdIdR SUB_EqIdR
// kv-handlers: SUB_ALIb SUB_AXIw SUB_EAXId SUB_RAXId
KV_ALU_HANDLERS(SUB, op_sub)
// kv-handlers: SBB_EbGbM SBB_EwGwM SBB_EdGdM SBB_EqGqM SBB_GbEbR SBB_GwEwR SBB_GdEdR SBB_GqEqR
// kv-handlers: SBB_EbIbM SBB_EwIwM SBB_EdIdM SBB_EqIdM SBB_EbIbR SBB_EwIwR SBB_EdIdR SBB_EqIdR
// kv-handlers: SBB_ALIb SBB_AXIw SBB_EAXId SBB_RAXId
KV_ALU_HANDLERS(SBB, op_sbb)
// kv-handlers: CMP_EbGbM CMP_EwGwM CMP_EdGdM CMP_EqGqM CMP_GbEbR CMP_GwEwR CMP_GdEdR CMP_GqEqR
// kv-handlers: CMP_EbIbM CMP_EwIwM CMP_EdIdM CMP_EqIdM CMP_EbIbR CMP_EwIwR CMP_EdIdR CMP_EqIdR
// kv-handlers: CMP_ALIb CMP_AXIw CMP_EAXId CMP_RAXId
KV_ALU_HANDLERS(CMP, op_cmp)

// ------------------------------------------------------------ INC, DEC, NEG
namespace {

// INC and DEC keep CF. A CF still pending from a record that gives it from
// op1 and op2 alone stays pending: INC and DEC write neither, and cf_instr
// takes that record's code (a chain of INC and DEC passes it on). Any other
// pending CF is materialised first.
inline bool incdec_cf_stays_lazy() {
  const uint32_t ins = kv_cpu.oszapc.instr;
  if (KV_LIKELY(kv_lf_carry_from_operands(ins))) {
    kv_cpu.lf_cf_instr = ins;
    return true;
  }
  return kv_lf_is_incdec(ins);
}

template <class W, bool kInc>
inline void incdec_record(typename W::T r, uint32_t cf_pending) {
  kv_cpu.oszapc.result = (uint64_t)(int64_t)(typename W::S)r;
  kv_cpu.oszapc.instr = kInc ? W::lf_inc : W::lf_dec;
  kv_cpu.lf_flags_status = EFlagsOSZAPMask | cf_pending;
}

template <class W, bool kInc>
inline void incdec_reg_kept(kvInstruction_c *i, uint32_t cf_pending) {
  const unsigned dst = i->rm();
  typename W::T r = (typename W::T)(W::get(i, dst) + (kInc ? 1 : -1));
  W::set(i, dst, r);
  incdec_record<W, kInc>(r, cf_pending);
}

// A carry to materialise goes out of line, as a tail call, so that the
// common path saves no register.
template <class W, bool kInc>
__attribute__((noinline)) void incdec_reg_lazy_cf(kvInstruction_c *i) {
  kv_cpu_c::keep_CF();
  incdec_reg_kept<W, kInc>(i, 0);
}

template <class W, bool kInc>
inline void incdec_reg(kvInstruction_c *i) {
  if (kv_cpu.lf_flags_status & EFlagsCFMask) {
    if (KV_UNLIKELY(!incdec_cf_stays_lazy())) return incdec_reg_lazy_cf<W, kInc>(i);
    return incdec_reg_kept<W, kInc>(i, EFlagsCFMask);
  }
  incdec_reg_kept<W, kInc>(i, 0);
}

// Flags after the write, so that a fault leaves them as they were. A carry
// to materialise goes out of line, as for the register forms.
template <class W, bool kInc>
__attribute__((noinline)) void incdec_mem_record_lazy_cf(typename W::T r) {
  kv_cpu_c::keep_CF();
  incdec_record<W, kInc>(r, 0);
}
template <class W, bool kInc>
inline void incdec_mem_record(typename W::T r) {
  if (kv_cpu.lf_flags_status & EFlagsCFMask) {
    if (KV_UNLIKELY(!incdec_cf_stays_lazy())) return incdec_mem_record_lazy_cf<W, kInc>(r);
    return incdec_record<W, kInc>(r, EFlagsCFMask);
  }
  incdec_record<W, kInc>(r, 0);
}
template <class W, bool kInc>
__attribute__((noinline)) void incdec_mem_full(kvInstruction_c *i, uint64_t off) {
  typename W::T r = (typename W::T)(W::read_rmw(i->seg(), off) + (kInc ? 1 : -1));
  W::write_rmw(r);
  incdec_mem_record<W, kInc>(r);
}
// The accessors' common case inline, the rest out of line by a tail call.
template <class W, bool kInc>
KV_OPS_INLINE void incdec_mem_at(kvInstruction_c *i, uint64_t off) {
  typename W::T v;
  if (KV_UNLIKELY(!W::read_rmw_fast(i->seg(), off, &v))) return incdec_mem_full<W, kInc>(i, off);
  const typename W::T r = (typename W::T)(v + (kInc ? 1 : -1));
  W::write_rmw_fast(r);
  incdec_mem_record<W, kInc>(r);
}
template <class W, bool kInc>
inline void incdec_mem(kvInstruction_c *i) {
  at_offset<incdec_mem_at<W, kInc>>(i);
}

template <class W>
inline void neg_reg(kvInstruction_c *i) {
  typename W::T r = (typename W::T)(0 - W::get(i, i->rm()));
  W::set(i, i->rm(), r);
  W::flags_result(r, W::lf_neg);
}

template <class W>
inline void neg_mem(kvInstruction_c *i) {
  uint64_t off = resolve(i);
  typename W::T r = (typename W::T)(0 - W::read_rmw(i->seg(), off));
  W::write_rmw(r);
  W::flags_result(r, W::lf_neg);
}

}  // namespace

// kv-handlers: INC_EbR INC_RX INC_ERX INC_EqR INC_EbM INC_EwM INC_EdM INC_EqM
void kv_cpu_c::INC_EbR(kvInstruction_c *i) { incdec_reg<w8, true>(i); }
void kv_cpu_c::INC_RX(kvInstruction_c *i) { incdec_reg<w16, true>(i); }
void kv_cpu_c::INC_ERX(kvInstruction_c *i) { incdec_reg<w32, true>(i); }
void kv_cpu_c::INC_EqR(kvInstruction_c *i) { incdec_reg<w64, true>(i); }
void kv_cpu_c::INC_EbM(kvInstruction_c *i) { incdec_mem<w8, true>(i); }
void kv_cpu_c::INC_EwM(kvInstruction_c *i) { incdec_mem<w16, true>(i); }
void kv_cpu_c::INC_EdM(kvInstruction_c *i) { incdec_mem<w32, true>(i); }
void kv_cpu_c::INC_EqM(kvInstruction_c *i) { incdec_mem<w64, true>(i); }
// kv-handlers: DEC_EbR DEC_RX DEC_ERX DEC_EqR DEC_EbM DEC_EwM DEC_EdM DEC_EqM
void kv_cpu_c::DEC_EbR(kvInstruction_c *i) { incdec_reg<w8, false>(i); }
void kv_cpu_c::DEC_RX(kvInstruction_c *i) { incdec_reg<w16, false>(i); }
void kv_cpu_c::DEC_ERX(kvInstruction_c *i) { incdec_reg<w32, false>(i); }
void kv_cpu_c::DEC_EqR(kvInstruction_c *i) { incdec_reg<w64, false>(i); }
void kv_cpu_c::DEC_EbM(kvInstruction_c *i) { incdec_mem<w8, false>(i); }
void kv_cpu_c::DEC_EwM(kvInstruction_c *i) { incdec_mem<w16, false>(i); }
void kv_cpu_c::DEC_EdM(kvInstruction_c *i) { incdec_mem<w32, false>(i); }
void kv_cpu_c::DEC_EqM(kvInstruction_c *i) { incdec_mem<w64, false>(i); }
// kv-handlers: NEG_EbR NEG_EwR NEG_EdR NEG_EqR NEG_EbM NEG_EwM NEG_EdM NEG_EqM
void kv_cpu_c::NEG_EbR(kvInstruction_c *i) { neg_reg<w8>(i); }
void kv_cpu_c::NEG_EwR(kvInstruction_c *i) { neg_reg<w16>(i); }
void kv_cpu_c::NEG_EdR(kvInstruction_c *i) { neg_reg<w32>(i); }
void kv_cpu_c::NEG_EqR(kvInstruction_c *i) { neg_reg<w64>(i); }
void kv_cpu_c::NEG_EbM(kvInstruction_c *i) { neg_mem<w8>(i); }
void kv_cpu_c::NEG_EwM(kvInstruction_c *i) { neg_mem<w16>(i); }
void kv_cpu_c::NEG_EdM(kvInstruction_c *i) { neg_mem<w32>(i); }
void kv_cpu_c::NEG_EqM(kvInstruction_c *i) { neg_mem<w64>(i); }

// ------------------------------------------------------------ XADD, CMPXCHG
namespace {

template <class W>
inline void xadd_reg(kvInstruction_c *i) {
  typename W::T op1 = W::get(i, i->rm()), op2 = W::get(i, i->nnn());
  typename W::T sum = (typename W::T)(op1 + op2);
  // Source first, so a shared register ends holding the sum.
  W::set(i, i->nnn(), op1);
  W::set(i, i->rm(), sum);
  W::flags(op1, op2, sum, W::lf_add);
}

template <class W>
inline void xadd_mem(kvInstruction_c *i) {
  uint64_t off = resolve(i);
  typename W::T op1 = W::read_rmw(i->seg(), off), op2 = W::get(i, i->nnn());
  typename W::T sum = (typename W::T)(op1 + op2);
  W::write_rmw(sum);
  W::set(i, i->nnn(), op1);
  W::flags(op1, op2, sum, W::lf_add);
}

template <class W>
inline void cmpxchg_reg(kvInstruction_c *i) {
  typename W::T dest = W::get(i, i->rm()), a = acc<W>(i);
  typename W::T diff = (typename W::T)(a - dest);
  W::flags(a, dest, diff, W::lf_sub);
  if (diff == 0)
    W::set(i, i->rm(), W::get(i, i->nnn()));
  else
    W::set(i, KV_64BIT_REG_RAX, dest);
}

// Unequal: the destination sees the read of the pair and no write.
template <class W>
inline void cmpxchg_mem(kvInstruction_c *i) {
  uint64_t off = resolve(i);
  typename W::T dest = W::read_rmw(i->seg(), off), a = acc<W>(i);
  typename W::T diff = (typename W::T)(a - dest);
  W::flags(a, dest, diff, W::lf_sub);
  if (diff == 0)
    W::write_rmw(W::get(i, i->nnn()));
  else
    W::set(i, KV_64BIT_REG_RAX, dest);
}

}  // namespace

// kv-handlers: XADD_EbGbR XADD_EwGwR XADD_EdGdR XADD_EqGqR XADD_EbGbM XADD_EwGwM XADD_EdGdM XADD_EqGqM
void kv_cpu_c::XADD_EbGbR(kvInstruction_c *i) { xadd_reg<w8>(i); }
void kv_cpu_c::XADD_EwGwR(kvInstruction_c *i) { xadd_reg<w16>(i); }
void kv_cpu_c::XADD_EdGdR(kvInstruction_c *i) { xadd_reg<w32>(i); }
void kv_cpu_c::XADD_EqGqR(kvInstruction_c *i) { xadd_reg<w64>(i); }
void kv_cpu_c::XADD_EbGbM(kvInstruction_c *i) { xadd_mem<w8>(i); }
void kv_cpu_c::XADD_EwGwM(kvInstruction_c *i) { xadd_mem<w16>(i); }
void kv_cpu_c::XADD_EdGdM(kvInstruction_c *i) { xadd_mem<w32>(i); }
void kv_cpu_c::XADD_EqGqM(kvInstruction_c *i) { xadd_mem<w64>(i); }
// kv-handlers: CMPXCHG_EbGbR CMPXCHG_EwGwR CMPXCHG_EdGdR CMPXCHG_EqGqR
// kv-handlers: CMPXCHG_EbGbM CMPXCHG_EwGwM CMPXCHG_EdGdM CMPXCHG_EqGqM
void kv_cpu_c::CMPXCHG_EbGbR(kvInstruction_c *i) { cmpxchg_reg<w8>(i); }
void kv_cpu_c::CMPXCHG_EwGwR(kvInstruction_c *i) { cmpxchg_reg<w16>(i); }
void kv_cpu_c::CMPXCHG_EdGdR(kvInstruction_c *i) { cmpxchg_reg<w32>(i); }
void kv_cpu_c::CMPXCHG_EqGqR(kvInstruction_c *i) { cmpxchg_reg<w64>(i); }
void kv_cpu_c::CMPXCHG_EbGbM(kvInstruction_c *i) { cmpxchg_mem<w8>(i); }
void kv_cpu_c::CMPXCHG_EwGwM(kvInstruction_c *i) { cmpxchg_mem<w16>(i); }
void kv_cpu_c::CMPXCHG_EdGdM(kvInstruction_c *i) { cmpxchg_mem<w32>(i); }
void kv_cpu_c::CMPXCHG_EqGqM(kvInstruction_c *i) { cmpxchg_mem<w64>(i); }

void kv_cpu_c::CMPXCHG8B(kvInstruction_c *i) {
  const uint64_t off = resolve(i);
  const uint64_t old = long64() ? read_RMW_virtual_qword_64(i->seg(), off)
                                : read_RMW_virtual_qword_32(i->seg(), (uint32_t)off);
  const uint64_t expected = ((uint64_t)get_reg32(KV_64BIT_REG_RDX) << 32) | get_reg32(KV_64BIT_REG_RAX);
  if (old == expected) {
    write_RMW_virtual_qword(((uint64_t)get_reg32(KV_64BIT_REG_RCX) << 32) |
                            get_reg32(KV_64BIT_REG_RBX));
    set_ZF(1);
  } else {
    set_reg32(KV_64BIT_REG_RDX, (uint32_t)(old >> 32));
    set_reg32(KV_64BIT_REG_RAX, (uint32_t)old);
    set_ZF(0);
  }
}

void kv_cpu_c::CMPXCHG16B(kvInstruction_c *i) {
  const uint64_t off = resolve(i);
  if (get_laddr64(i->seg(), off) & 0xF) {
    kv_cpu.error("CMPXCHG16B: not aligned memory location (#GP)");
    exception(KV_GP_EXCEPTION, 0);
  }
  const uint64_t lo = read_RMW_virtual_qword_64(i->seg(), off);
  // The second pending address replaces the first.
  const uint64_t hi = read_RMW_virtual_qword_64(i->seg(), (off + 8) & kv_asize_mask[i->asize()]);
  if (lo == get_reg64(KV_64BIT_REG_RAX) && hi == get_reg64(KV_64BIT_REG_RDX)) {
    write_RMW_virtual_qword(get_reg64(KV_64BIT_REG_RCX));
    write_virtual_qword_64(i->seg(), off, get_reg64(KV_64BIT_REG_RBX));
    set_ZF(1);
  } else {
    set_reg64(KV_64BIT_REG_RAX, lo);
    set_reg64(KV_64BIT_REG_RDX, hi);
    set_ZF(0);
  }
}

// ------------------------------------------------------------ sign extensions
void kv_cpu_c::CBW(kvInstruction_c *) {
  set_reg16(KV_64BIT_REG_RAX, (uint16_t)(int16_t)(int8_t)get_reg8l(KV_64BIT_REG_RAX));
}
void kv_cpu_c::CWDE(kvInstruction_c *) {
  set_reg32(KV_64BIT_REG_RAX, (uint32_t)(int32_t)(int16_t)get_reg16(KV_64BIT_REG_RAX));
}
void kv_cpu_c::CDQE(kvInstruction_c *) {
  set_reg64(KV_64BIT_REG_RAX, (uint64_t)(int64_t)(int32_t)get_reg32(KV_64BIT_REG_RAX));
}
void kv_cpu_c::CWD(kvInstruction_c *) {
  set_reg16(KV_64BIT_REG_RDX, (get_reg16(KV_64BIT_REG_RAX) & 0x8000) ? 0xFFFF : 0);
}
void kv_cpu_c::CDQ(kvInstruction_c *) {
  set_reg32(KV_64BIT_REG_RDX, (get_reg32(KV_64BIT_REG_RAX) & 0x80000000u) ? 0xFFFFFFFFu : 0);
}
void kv_cpu_c::CQO(kvInstruction_c *) {
  set_reg64(KV_64BIT_REG_RDX, (get_reg64(KV_64BIT_REG_RAX) >> 63) ? ~KV_CONST64(0) : 0);
}

// ------------------------------------------------------------ 0F A6 / 0F A7
void kv_cpu_c::CMPXCHG_XBTS(kvInstruction_c *) {
  kv_cpu.info("CMPXCHG_XBTS: Generate #UD exception");
  exception(KV_UD_EXCEPTION, 0);
}
void kv_cpu_c::CMPXCHG_IBTS(kvInstruction_c *) {
  kv_cpu.info("CMPXCHG_IBTS: Generate #UD exception");
  exception(KV_UD_EXCEPTION, 0);
}
