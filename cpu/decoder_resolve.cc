// The effective-address resolvers the decoder stores in ResolveModrm.
// Missing base or index registers are KV_NIL_REGISTER, which reads 0;
// RIP-relative operands use register 17, the next instruction's address.
#include "cpu/cpu.h"
#include "cpu/instr.h"

uint64_t kv_cpu_c::KvResolve16BaseIndex(kvInstruction_c *i) {
  return (uint16_t)(kv_cpu.gen_reg[i->sibBase()].word.rx + kv_cpu.gen_reg[i->sibIndex()].word.rx +
                    i->displ16u());
}

uint64_t kv_cpu_c::KvResolve32Base(kvInstruction_c *i) {
  return (uint32_t)(kv_cpu.gen_reg[i->sibBase()].dword.erx + i->displ32u());
}

uint64_t kv_cpu_c::KvResolve32BaseIndex(kvInstruction_c *i) {
  return (uint32_t)(kv_cpu.gen_reg[i->sibBase()].dword.erx +
                    (kv_cpu.gen_reg[i->sibIndex()].dword.erx << i->sibScale()) + i->displ32u());
}

uint64_t kv_cpu_c::KvResolve64Base(kvInstruction_c *i) {
  return kv_cpu.gen_reg[i->sibBase()].rrx + (uint64_t)(int64_t)(int32_t)i->displ32u();
}

uint64_t kv_cpu_c::KvResolve64BaseIndex(kvInstruction_c *i) {
  return kv_cpu.gen_reg[i->sibBase()].rrx + (kv_cpu.gen_reg[i->sibIndex()].rrx << i->sibScale()) +
         (uint64_t)(int64_t)(int32_t)i->displ32u();
}
