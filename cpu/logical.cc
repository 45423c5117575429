// Logical operations: AND, OR, XOR and TEST record only their result with a
// LOGIC code (CF, OF and AF read 0); NOT changes no flag state. The zeroing
// idiom (XOR of a register with itself) runs as any other XOR.
#include "cpu/alu_shapes.h"
#include "cpu/cpu.h"
#include "cpu/instr.h"
#include "cpu/operands.h"

using namespace kv_ops;

namespace {

template <class W, char kOp, bool kWrites>
struct op_logic {
  static const bool writes = kWrites, uses_cf = false;
  static typename W::T run(typename W::T a, typename W::T b, unsigned) {
    typename W::T r = kOp == '&' ? (a & b) : kOp == '|' ? (a | b) : (a ^ b);
    W::flags_result(r, W::lf_logic);
    return r;
  }
};
template <class W>
using op_and = op_logic<W, '&', true>;
template <class W>
using op_or = op_logic<W, '|', true>;
template <class W>
using op_xor = op_logic<W, '^', true>;
template <class W>
using op_test = op_logic<W, '&', false>;

template <class W>
inline void not_reg(kvInstruction_c *i) {
  W::set(i, i->rm(), (typename W::T)~W::get(i, i->rm()));
}

template <class W>
inline void not_mem(kvInstruction_c *i) {
  const uint64_t off = resolve(i);
  W::write_rmw((typename W::T)~W::read_rmw(i->seg(), off));
}

}  // namespace

// kv-handlers: AND_EbGbM AND_EwGwM AND_EdGdM AND_EqGqM AND_GbEbR AND_GwEwR AND_GdEdR AND_GqEqR
// kv-handlers: AND_EbIbM AND_EwIwM AND_EdIdM AND_EqIdM AND_EbIbR AND_EwIwR AND_EdIdR AND_EqIdR
// kv-handlers: AND_ALIb AND_AXIw AND_EAXId AND_RAXId
KV_ALU_HANDLERS(AND, op_and)
// kv-handlers: OR_EbGbM OR_EwGwM OR_EdGdM OR_EqGqM OR_GbEbR OR_GwEwR OR_GdEdR OR_GqEqR
// kv-handlers: OR_EbIbM OR_EwIwM OR_EdIdM OR_EqIdM OR_EbIbR OR_EwIwR OR_EdIdR OR_EqIdR
// kv-handlers: OR_ALIb OR_AXIw OR_EAXId OR_RAXId
KV_ALU_HANDLERS(OR, op_or)
// kv-handlers: XOR_EbGbM XOR_EwGwM XOR_EdGdM XOR_EqGqM XOR_GbEbR XOR_GwEwR XOR_GdEdR XOR_GqEqR
// kv-handlers: XOR_EbIbM XOR_EwIwM XOR_EdIdM XOR_EqIdM XOR_EbIbR XOR_EwIwR XOR_EdIdR XOR_EqIdR
// kv-handlers: XOR_ALIb XOR_AXIw XOR_EAXId XOR_RAXId
KV_ALU_HANDLERS(XOR, op_xor)

// TEST memory forms run the generic loader (a plain read) and then these.
// kv-handlers: TEST_EbGbR TEST_EwGwR TEST_EdGdR TEST_EqGqR TEST_EbIbR TEST_EwIwR TEST_EdIdR TEST_EqIdR
// kv-handlers: TEST_ALIb TEST_AXIw TEST_EAXId TEST_RAXId
void kv_cpu_c::TEST_EbGbR(kvInstruction_c *i) { alu_GE_reg<w8, op_test<w8>>(i); }
void kv_cpu_c::TEST_EwGwR(kvInstruction_c *i) { alu_GE_reg<w16, op_test<w16>>(i); }
void kv_cpu_c::TEST_EdGdR(kvInstruction_c *i) { alu_GE_reg<w32, op_test<w32>>(i); }
void kv_cpu_c::TEST_EqGqR(kvInstruction_c *i) { alu_GE_reg<w64, op_test<w64>>(i); }
void kv_cpu_c::TEST_EbIbR(kvInstruction_c *i) { alu_EI_reg<w8, op_test<w8>>(i); }
void kv_cpu_c::TEST_EwIwR(kvInstruction_c *i) { alu_EI_reg<w16, op_test<w16>>(i); }
void kv_cpu_c::TEST_EdIdR(kvInstruction_c *i) { alu_EI_reg<w32, op_test<w32>>(i); }
void kv_cpu_c::TEST_EqIdR(kvInstruction_c *i) { alu_EI_reg<w64, op_test<w64>>(i); }
void kv_cpu_c::TEST_ALIb(kvInstruction_c *i) { alu_acc<w8, op_test<w8>>(i); }
void kv_cpu_c::TEST_AXIw(kvInstruction_c *i) { alu_acc<w16, op_test<w16>>(i); }
void kv_cpu_c::TEST_EAXId(kvInstruction_c *i) { alu_acc<w32, op_test<w32>>(i); }
void kv_cpu_c::TEST_RAXId(kvInstruction_c *i) { alu_acc<w64, op_test<w64>>(i); }

// kv-handlers: NOT_EbR NOT_EwR NOT_EdR NOT_EqR NOT_EbM NOT_EwM NOT_EdM NOT_EqM
void kv_cpu_c::NOT_EbR(kvInstruction_c *i) { not_reg<w8>(i); }
void kv_cpu_c::NOT_EwR(kvInstruction_c *i) { not_reg<w16>(i); }
void kv_cpu_c::NOT_EdR(kvInstruction_c *i) { not_reg<w32>(i); }
void kv_cpu_c::NOT_EqR(kvInstruction_c *i) { not_reg<w64>(i); }
void kv_cpu_c::NOT_EbM(kvInstruction_c *i) { not_mem<w8>(i); }
void kv_cpu_c::NOT_EwM(kvInstruction_c *i) { not_mem<w16>(i); }
void kv_cpu_c::NOT_EdM(kvInstruction_c *i) { not_mem<w32>(i); }
void kv_cpu_c::NOT_EqM(kvInstruction_c *i) { not_mem<w64>(i); }
