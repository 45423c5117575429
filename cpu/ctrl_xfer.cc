// Near relative jumps and conditional branches.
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
  if ((uint64_t)(((int64_t)new_RIP << 16) >> 16) != new_RIP) {
    kv_cpu.error("branch_near64: canonical RIP violation");
    exception(KV_GP_EXCEPTION, 0);
  }
  kv_cpu.set_rip(new_RIP);
}

namespace {

// A taken branch leaves the decoded trace.
inline void end_trace() { kv_cpu.async_event |= KV_ASYNC_EVENT_STOP_TRACE; }

inline void jump16(kvInstruction_c *i) {
  kv_cpu_c::branch_near16((uint16_t)(kv_cpu.get_ip() + i->Iw()));
  end_trace();
}

inline void jump32(kvInstruction_c *i) {
  kv_cpu_c::branch_near32(kv_cpu.get_eip() + i->Id());
  end_trace();
}

}  // namespace

void kv_cpu_c::JMP_Jw(kvInstruction_c *i) { jump16(i); }
void kv_cpu_c::JMP_Jd(kvInstruction_c *i) { jump32(i); }

void kv_cpu_c::JMP_Jq(kvInstruction_c *i) {
  const uint64_t new_RIP = kv_cpu.get_rip() + (uint64_t)(int64_t)(int32_t)i->Id();
  if ((uint64_t)(((int64_t)new_RIP << 16) >> 16) != new_RIP) {
    kv_cpu.error("JMP_Jq: canonical RIP violation");
    exception(KV_GP_EXCEPTION, 0);
  }
  kv_cpu.set_rip(new_RIP);
}

// The sixteen conditions, with the three widths of each.
// kv-handlers: JO_Jw JNO_Jw JB_Jw JNB_Jw JZ_Jw JNZ_Jw JBE_Jw JNBE_Jw JS_Jw JNS_Jw JP_Jw JNP_Jw JL_Jw JNL_Jw JLE_Jw JNLE_Jw
// kv-handlers: JO_Jd JNO_Jd JB_Jd JNB_Jd JZ_Jd JNZ_Jd JBE_Jd JNBE_Jd JS_Jd JNS_Jd JP_Jd JNP_Jd JL_Jd JNL_Jd JLE_Jd JNLE_Jd
// kv-handlers: JO_Jq JNO_Jq JB_Jq JNB_Jq JZ_Jq JNZ_Jq JBE_Jq JNBE_Jq JS_Jq JNS_Jq JP_Jq JNP_Jq JL_Jq JNL_Jq JLE_Jq JNLE_Jq
#define KV_JCC(name, cond)                                 \
  void kv_cpu_c::name##_Jw(kvInstruction_c *i) {           \
    if (cond) jump16(i);                                   \
  }                                                        \
  void kv_cpu_c::name##_Jd(kvInstruction_c *i) {           \
    if (cond) jump32(i);                                   \
  }                                                        \
  void kv_cpu_c::name##_Jq(kvInstruction_c *i) {           \
    if (cond) {                                            \
      branch_near64(i);                                    \
      end_trace();                                         \
    }                                                      \
  }

KV_JCC(JO, get_OF())
KV_JCC(JNO, !get_OF())
KV_JCC(JB, get_CF())
KV_JCC(JNB, !get_CF())
KV_JCC(JZ, get_ZF())
KV_JCC(JNZ, !get_ZF())
KV_JCC(JBE, get_CF() || get_ZF())
KV_JCC(JNBE, !get_CF() && !get_ZF())
KV_JCC(JS, get_SF())
KV_JCC(JNS, !get_SF())
KV_JCC(JP, get_PF())
KV_JCC(JNP, !get_PF())
KV_JCC(JL, getB_SF() != getB_OF())
KV_JCC(JNL, getB_SF() == getB_OF())
KV_JCC(JLE, get_ZF() || getB_SF() != getB_OF())
KV_JCC(JNLE, !get_ZF() && getB_SF() == getB_OF())
#undef KV_JCC
