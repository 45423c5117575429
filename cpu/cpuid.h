// CPUID leaf selection shared by the instruction and by callers that want one
// leaf's answer in the general registers (subleaf rules of leaves 7 and 0xD).
#ifndef KV_CPU_CPUID_H
#define KV_CPU_CPUID_H

#include <cstdint>

// Leaf 7 for `subfunction` into RAX, RBX, RCX and RDX (zeros for subleaf 1 and up).
void kv_cpuid_extended_cpuid_leaf(uint32_t subfunction);
// Leaf 0xD for `subfunction` into RAX, RBX, RCX and RDX (zeros for subleaf 1 and up).
void kv_cpuid_xsave_leaf(uint32_t subfunction);

#endif
