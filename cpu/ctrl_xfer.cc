// Near relative jumps and conditional branches.
#include "cpu/access.h"
#include "cpu/cpu.h"

void kv_cpu_c::branch_near16(uint16_t new_IP) {
  if (new_IP > kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.limit_scaled) {
    kv_cpu.error("branch_near16: offset outside of CS limits");
    exception(KV_GP_EXCEPTION, 0);
  }
  kv_cpu.set_eip(new_IP);
}

void kv_cpu_c::branch_near32(uint32_t new_EIP) {
  if (new_EIP > kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.limit_scaled) {
    kv_cpu.error("branch_near32: offset outside of CS limits");
    exception(KV_GP_EXCEPTION, 0);
  }
  kv_cpu.set_eip(new_EIP);
}

void kv_cpu_c::branch_near64(kvInstruction_c *i) {
  const uint64_t new_RIP = kv_cpu.get_rip() + (uint64_t)(int64_t)(int32_t)i->Id();
  if (!kv_access::is_canonical(new_RIP)) {
    kv_cpu.error("branch_near64: canonical RIP violation");
    exception(KV_GP_EXCEPTION, 0);
  }
  kv_cpu.set_rip(new_RIP);
}

namespace {

inline void jump16(kvInstruction_c *i) {
  kv_cpu_c::branch_near16((uint16_t)(kv_cpu.get_ip() + i->Iw()));
  kv_cpu_c::stop_trace();
}

inline void jump32(kvInstruction_c *i) {
  kv_cpu_c::branch_near32(kv_cpu.get_eip() + i->Id());
  kv_cpu_c::stop_trace();
}

}  // namespace

void kv_cpu_c::JMP_Jw(kvInstruction_c *i) { jump16(i); }
void kv_cpu_c::JMP_Jd(kvInstruction_c *i) { jump32(i); }

void kv_cpu_c::JMP_Jq(kvInstruction_c *i) {
  const uint64_t new_RIP = kv_cpu.get_rip() + (uint64_t)(int64_t)(int32_t)i->Id();
  if (!kv_access::is_canonical(new_RIP)) {
    kv_cpu.error("JMP_Jq: canonical RIP violation");
    exception(KV_GP_EXCEPTION, 0);
  }
  kv_cpu.set_rip(new_RIP);
}

// The sixteen conditions in encoding order, with the three widths of each.
// kv-handlers: JO_Jw JNO_Jw JB_Jw JNB_Jw JZ_Jw JNZ_Jw JBE_Jw JNBE_Jw JS_Jw JNS_Jw JP_Jw JNP_Jw JL_Jw JNL_Jw JLE_Jw JNLE_Jw
// kv-handlers: JO_Jd JNO_Jd JB_Jd JNB_Jd JZ_Jd JNZ_Jd JBE_Jd JNBE_Jd JS_Jd JNS_Jd JP_Jd JNP_Jd JL_Jd JNL_Jd JLE_Jd JNLE_Jd
// kv-handlers: JO_Jq JNO_Jq JB_Jq JNB_Jq JZ_Jq JNZ_Jq JBE_Jq JNBE_Jq JS_Jq JNS_Jq JP_Jq JNP_Jq JL_Jq JNL_Jq JLE_Jq JNLE_Jq
namespace {

inline void jump64(kvInstruction_c *i) {
  kv_cpu_c::branch_near64(i);
  kv_cpu_c::stop_trace();
}

// A condition the inline readers cannot decide: the whole jump out of line,
// entered by a tail call.
template <unsigned kCc, void (*kJump)(kvInstruction_c *)>
__attribute__((noinline)) void jcc_lazy(kvInstruction_c *i) {
  if (kv_cpu_c::condition(kCc)) kJump(i);
}

template <unsigned kCc, void (*kJump)(kvInstruction_c *)>
inline void jcc(kvInstruction_c *i) {
  const int taken = kv_cpu_c::condition_inline(kCc);
  if (KV_UNLIKELY(taken < 0)) return jcc_lazy<kCc, kJump>(i);
  if (taken) kJump(i);
}

}  // namespace

#define KV_JCC(name, cc)                                                        \
  void kv_cpu_c::name##_Jw(kvInstruction_c *i) { jcc<cc, jump16>(i); }         \
  void kv_cpu_c::name##_Jd(kvInstruction_c *i) { jcc<cc, jump32>(i); }         \
  void kv_cpu_c::name##_Jq(kvInstruction_c *i) { jcc<cc, jump64>(i); }

KV_JCC(JO, 0)
KV_JCC(JNO, 1)
KV_JCC(JB, 2)
KV_JCC(JNB, 3)
KV_JCC(JZ, 4)
KV_JCC(JNZ, 5)
KV_JCC(JBE, 6)
KV_JCC(JNBE, 7)
KV_JCC(JS, 8)
KV_JCC(JNS, 9)
KV_JCC(JP, 10)
KV_JCC(JNP, 11)
KV_JCC(JL, 12)
KV_JCC(JNL, 13)
KV_JCC(JLE, 14)
KV_JCC(JNLE, 15)
#undef KV_JCC
