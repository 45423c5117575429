// What every integer handler shares beyond the resolvers (decoder_resolve.cc):
// the address-size masks, the generic operand loaders
// and the stack primitives.
#include "cpu/cpu.h"
#include "cpu/instr.h"
#include "cpu/operands.h"

using namespace kv_ops;

const uint64_t kv_asize_mask[4] = {0xFFFF, 0xFFFFFFFF, ~KV_CONST64(0), ~KV_CONST64(0)};

// ------------------------------------------------------------ generic loaders
// Each reads the memory operand into the temporary register (or XMM entry
// 16) and runs the register form, whose rm() names that register.
namespace {
// Only the operand's width: the register form decides how the value extends.
inline void set_tmp(uint8_t v) { kv_cpu.gen_reg[KV_TMP_REGISTER].byte.rl = v; }
inline void set_tmp(uint16_t v) { kv_cpu.gen_reg[KV_TMP_REGISTER].word.rx = v; }
inline void set_tmp(uint32_t v) { kv_cpu.gen_reg[KV_TMP_REGISTER].dword.erx = v; }
inline void set_tmp(uint64_t v) { kv_cpu.gen_reg[KV_TMP_REGISTER].rrx = v; }
template <class W>
__attribute__((noinline)) void load_full(kvInstruction_c *i, uint64_t off) {
  set_tmp(W::read(i->seg(), off));
  i->execute2(i);
}
// The accessor's common case inline, the rest out of line by a tail call,
// so that the common path keeps no register across a call.
template <class W>
KV_OPS_INLINE void load_at(kvInstruction_c *i, uint64_t off) {
  typename W::T v;
  if (KV_UNLIKELY(!W::read_fast(i->seg(), off, &v))) return load_full<W>(i, off);
  set_tmp(v);
  i->execute2(i);
}
}  // namespace
void kv_cpu_c::LOAD_Eb(kvInstruction_c *i) { load_at<w8>(i, resolve(i)); }
void kv_cpu_c::LOAD_Ew(kvInstruction_c *i) { load_at<w16>(i, resolve(i)); }
void kv_cpu_c::LOAD_Ed(kvInstruction_c *i) { load_at<w32>(i, resolve(i)); }
void kv_cpu_c::LOAD_Eq(kvInstruction_c *i) { load_at<w64>(i, resolve(i)); }
void kv_cpu_c::LOAD_Ww(kvInstruction_c *i) {
  const uint64_t off = i->ResolveModrm(i);
  kv_cpu.xmm[KV_XMM_REGISTERS].xmm_u16[0] = w16::read(i->seg(), off);
  i->execute2(i);
}
void kv_cpu_c::LOAD_Wss(kvInstruction_c *i) {
  const uint64_t off = i->ResolveModrm(i);
  kv_cpu.xmm[KV_XMM_REGISTERS].xmm_u32[0] = w32::read(i->seg(), off);
  i->execute2(i);
}
void kv_cpu_c::LOAD_Wsd(kvInstruction_c *i) {
  const uint64_t off = i->ResolveModrm(i);
  kv_cpu.xmm[KV_XMM_REGISTERS].xmm_u64[0] =
      long64() ? read_virtual_qword_64(i->seg(), off) : read_virtual_qword_32(i->seg(), (uint32_t)off);
  i->execute2(i);
}
// A misaligned address raises #GP(0) in the accessor, before execute2.
void kv_cpu_c::LOAD_Wdq(kvInstruction_c *i) {
  const uint64_t off = i->ResolveModrm(i);
  if (long64())
    read_virtual_dqword_aligned_64(i->seg(), off, &kv_cpu.xmm[KV_XMM_REGISTERS]);
  else
    read_virtual_dqword_aligned_32(i->seg(), (uint32_t)off, &kv_cpu.xmm[KV_XMM_REGISTERS]);
  i->execute2(i);
}
void kv_cpu_c::LOADU_Wdq(kvInstruction_c *i) {
  const uint64_t off = i->ResolveModrm(i);
  if (long64())
    read_virtual_dqword_64(i->seg(), off, &kv_cpu.xmm[KV_XMM_REGISTERS]);
  else
    read_virtual_dqword_32(i->seg(), (uint32_t)off, &kv_cpu.xmm[KV_XMM_REGISTERS]);
  i->execute2(i);
}

namespace kv_ops {
const kv_form_handlers_t loader_forms[] = {
    KV_FORM_HANDLERS(LOAD_Eb, load_at<w8>),
    KV_FORM_HANDLERS(LOAD_Ew, load_at<w16>),
    KV_FORM_HANDLERS(LOAD_Ed, load_at<w32>),
    KV_FORM_HANDLERS(LOAD_Eq, load_at<w64>),
};
const unsigned loader_form_count = sizeof(loader_forms) / sizeof(loader_forms[0]);
}  // namespace kv_ops

// ------------------------------------------------------------ stack primitives
namespace {

inline bool stack32() { return kv_cpu.sregs[KV_SEG_REG_SS].cache.u.segment.d_b != 0; }
inline kv_gen_reg_t &rsp() { return kv_cpu.gen_reg[KV_64BIT_REG_RSP]; }

// The legacy stack pointer after moving by delta, at the stack width; only
// those bits change.
inline uint32_t legacy_sp(int delta) {
  if (stack32()) return rsp().dword.erx + (uint32_t)delta;
  return (uint16_t)(rsp().word.rx + delta);
}
inline void set_legacy_sp(uint32_t v) {
  if (stack32())
    rsp().dword.erx = v;
  else
    rsp().word.rx = (uint16_t)v;
}

}  // namespace

void kv_cpu_c::push_16(uint16_t value) {
  if (long64()) {
    write64<uint16_t>(KV_SEG_REG_SS, rsp().rrx - 2, value);
    rsp().rrx -= 2;
    return;
  }
  const uint32_t sp = legacy_sp(-2);
  write_virtual_word_32(KV_SEG_REG_SS, sp, value);
  set_legacy_sp(sp);
}

void kv_cpu_c::push_32(uint32_t value) {
  if (long64()) {
    write64<uint32_t>(KV_SEG_REG_SS, rsp().rrx - 4, value);
    rsp().rrx -= 4;
    return;
  }
  const uint32_t sp = legacy_sp(-4);
  write_virtual_dword_32(KV_SEG_REG_SS, sp, value);
  set_legacy_sp(sp);
}

void kv_cpu_c::push_64(uint64_t value) {
  write64<uint64_t>(KV_SEG_REG_SS, rsp().rrx - 8, value);
  rsp().rrx -= 8;
}

uint16_t kv_cpu_c::pop_16() {
  if (long64()) {
    const uint16_t v = read64<uint16_t>(KV_SEG_REG_SS, rsp().rrx);
    rsp().rrx += 2;
    return v;
  }
  const uint16_t v = read_virtual_word_32(KV_SEG_REG_SS, legacy_sp(0));
  set_legacy_sp(legacy_sp(2));
  return v;
}

uint32_t kv_cpu_c::pop_32() {
  if (long64()) {
    const uint32_t v = read64<uint32_t>(KV_SEG_REG_SS, rsp().rrx);
    rsp().rrx += 4;
    return v;
  }
  const uint32_t v = read_virtual_dword_32(KV_SEG_REG_SS, legacy_sp(0));
  set_legacy_sp(legacy_sp(4));
  return v;
}

uint64_t kv_cpu_c::pop_64() {
  const uint64_t v = read64<uint64_t>(KV_SEG_REG_SS, rsp().rrx);
  rsp().rrx += 8;
  return v;
}
