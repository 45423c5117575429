// The five shapes of a two-operand integer handler, written once for the
// arithmetic (arith.cc) and logical (logical.cc) operations. Op gives the
// operation (run: result and flag record) and whether it writes its
// destination (CMP and TEST do not) and takes the incoming carry first
// (ADC, SBB). W is a width trait of cpu/operands.h.
#ifndef KV_CPU_ALU_SHAPES_H
#define KV_CPU_ALU_SHAPES_H

#include "cpu/operands.h"

namespace kv_ops {

template <class Op>
inline unsigned alu_carry_in() {
  return Op::uses_cf ? kv_cpu_c::getB_CF() : 0;
}

// E,G with a memory destination. A writing operation reads through the
// read-modify-write pair (write permission checked at the read); the others
// read plainly and write nothing, so a read-only page does not fault.
template <class W, class Op>
__attribute__((noinline)) void alu_EG_mem_full(kvInstruction_c *i, uint64_t off) {
  const unsigned cf = alu_carry_in<Op>();
  if (Op::writes) {
    typename W::T op1 = W::read_rmw(i->seg(), off);
    W::write_rmw(Op::run(op1, W::get(i, i->nnn()), cf));
  } else {
    typename W::T op1 = W::read(i->seg(), off);
    Op::run(op1, W::get(i, i->nnn()), cf);
  }
}
// The accessors' common case inline; anything else runs the whole body out
// of line, entered by a tail call.
template <class W, class Op>
inline void alu_EG_mem_at(kvInstruction_c *i, uint64_t off) {
  typename W::T op1;
  if (Op::writes) {
    if (KV_UNLIKELY(!W::read_rmw_fast(i->seg(), off, &op1))) return alu_EG_mem_full<W, Op>(i, off);
    W::write_rmw_fast(Op::run(op1, W::get(i, i->nnn()), alu_carry_in<Op>()));
  } else {
    if (KV_UNLIKELY(!W::read_fast(i->seg(), off, &op1))) return alu_EG_mem_full<W, Op>(i, off);
    Op::run(op1, W::get(i, i->nnn()), alu_carry_in<Op>());
  }
}
template <class W, class Op>
inline void alu_EG_mem(kvInstruction_c *i) {
  at_offset<alu_EG_mem_at<W, Op>>(i);
}

// Register to register, both directions: the decoder exchanges nnn() and
// rm() for the E,G encodings, so the destination is always nnn().
// The register numbers are read once: the flag record's stores could
// alias the instruction for the compiler.
template <class W, class Op>
inline void alu_GE_reg(kvInstruction_c *i) {
  const unsigned cf = alu_carry_in<Op>();
  const unsigned dst = i->nnn();
  typename W::T r = Op::run(W::get(i, dst), W::get(i, i->rm()), cf);
  if (Op::writes) W::set(i, dst, r);
}

template <class W, class Op>
__attribute__((noinline)) void alu_EI_mem_full(kvInstruction_c *i, uint64_t off) {
  const unsigned cf = alu_carry_in<Op>();
  if (Op::writes) {
    typename W::T op1 = W::read_rmw(i->seg(), off);
    W::write_rmw(Op::run(op1, W::imm(i), cf));
  } else {
    typename W::T op1 = W::read(i->seg(), off);
    Op::run(op1, W::imm(i), cf);
  }
}
template <class W, class Op>
inline void alu_EI_mem_at(kvInstruction_c *i, uint64_t off) {
  typename W::T op1;
  if (Op::writes) {
    if (KV_UNLIKELY(!W::read_rmw_fast(i->seg(), off, &op1))) return alu_EI_mem_full<W, Op>(i, off);
    W::write_rmw_fast(Op::run(op1, W::imm(i), alu_carry_in<Op>()));
  } else {
    if (KV_UNLIKELY(!W::read_fast(i->seg(), off, &op1))) return alu_EI_mem_full<W, Op>(i, off);
    Op::run(op1, W::imm(i), alu_carry_in<Op>());
  }
}
template <class W, class Op>
inline void alu_EI_mem(kvInstruction_c *i) {
  at_offset<alu_EI_mem_at<W, Op>>(i);
}
template <class W, class Op>
inline void alu_EI_reg(kvInstruction_c *i) {
  const unsigned cf = alu_carry_in<Op>();
  const unsigned dst = i->rm();
  typename W::T r = Op::run(W::get(i, dst), W::imm(i), cf);
  if (Op::writes) W::set(i, dst, r);
}

template <class W, class Op>
inline void alu_acc(kvInstruction_c *i) {
  const unsigned cf = alu_carry_in<Op>();
  typename W::T r = Op::run(acc<W>(i), W::imm(i), cf);
  if (Op::writes) W::set(i, KV_64BIT_REG_RAX, r);
}

}  // namespace kv_ops

// The twenty handlers of one two-operand operation, named as the opcode
// table binds them; op is the operation template.
#define KV_ALU_HANDLERS(OP, op)                                                          \
  void kv_cpu_c::OP##_EbGbM(kvInstruction_c *i) { alu_EG_mem<w8, op<w8>>(i); }             \
  void kv_cpu_c::OP##_EwGwM(kvInstruction_c *i) { alu_EG_mem<w16, op<w16>>(i); }           \
  void kv_cpu_c::OP##_EdGdM(kvInstruction_c *i) { alu_EG_mem<w32, op<w32>>(i); }           \
  void kv_cpu_c::OP##_EqGqM(kvInstruction_c *i) { alu_EG_mem<w64, op<w64>>(i); }           \
  void kv_cpu_c::OP##_GbEbR(kvInstruction_c *i) { alu_GE_reg<w8, op<w8>>(i); }             \
  void kv_cpu_c::OP##_GwEwR(kvInstruction_c *i) { alu_GE_reg<w16, op<w16>>(i); }           \
  void kv_cpu_c::OP##_GdEdR(kvInstruction_c *i) { alu_GE_reg<w32, op<w32>>(i); }           \
  void kv_cpu_c::OP##_GqEqR(kvInstruction_c *i) { alu_GE_reg<w64, op<w64>>(i); }           \
  void kv_cpu_c::OP##_EbIbM(kvInstruction_c *i) { alu_EI_mem<w8, op<w8>>(i); }             \
  void kv_cpu_c::OP##_EwIwM(kvInstruction_c *i) { alu_EI_mem<w16, op<w16>>(i); }           \
  void kv_cpu_c::OP##_EdIdM(kvInstruction_c *i) { alu_EI_mem<w32, op<w32>>(i); }           \
  void kv_cpu_c::OP##_EqIdM(kvInstruction_c *i) { alu_EI_mem<w64, op<w64>>(i); }           \
  void kv_cpu_c::OP##_EbIbR(kvInstruction_c *i) { alu_EI_reg<w8, op<w8>>(i); }             \
  void kv_cpu_c::OP##_EwIwR(kvInstruction_c *i) { alu_EI_reg<w16, op<w16>>(i); }           \
  void kv_cpu_c::OP##_EdIdR(kvInstruction_c *i) { alu_EI_reg<w32, op<w32>>(i); }           \
  void kv_cpu_c::OP##_EqIdR(kvInstruction_c *i) { alu_EI_reg<w64, op<w64>>(i); }           \
  void kv_cpu_c::OP##_ALIb(kvInstruction_c *i) { alu_acc<w8, op<w8>>(i); }                 \
  void kv_cpu_c::OP##_AXIw(kvInstruction_c *i) { alu_acc<w16, op<w16>>(i); }               \
  void kv_cpu_c::OP##_EAXId(kvInstruction_c *i) { alu_acc<w32, op<w32>>(i); }              \
  void kv_cpu_c::OP##_RAXId(kvInstruction_c *i) { alu_acc<w64, op<w64>>(i); }

#endif
