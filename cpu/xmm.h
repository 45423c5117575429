// SSE register file types: the 128-bit XMM register with its lane views and
// MXCSR with its bit accessors.
#ifndef KV_CPU_XMM_H
#define KV_CPU_XMM_H

#include <cstdint>

#define KV_XMM_REGISTERS 16

// One 128-bit value; element 0 is the least significant (lowest address).
union kv_xmm_reg_t {
  // All views share the same 16 bytes. On a little-endian host, storing 0x1122334455667788 in
  // xmm_u64[0] makes xmm_ubyte[0] 0x88, xmm_u16[0] 0x7788 and xmm_u32[1] 0x11223344.
  int8_t xmm_sbyte[16];
  int16_t xmm_s16[8];
  int32_t xmm_s32[4];
  int64_t xmm_s64[2];
  uint8_t xmm_ubyte[16];
  uint16_t xmm_u16[8];
  uint32_t xmm_u32[4];
  uint64_t xmm_u64[2];
};
typedef kv_xmm_reg_t KvPackedXmmRegister;

static_assert(sizeof(kv_xmm_reg_t) == 16, "XMM register is 128 bits");

// Flags sit in bits 0-5 and their masks in bits 7-12 in the same order, so a mask is its flag
// shifted left by 7: MXCSR_ZE 0x004 gives MXCSR_ZM 0x200.
#define MXCSR_IE 0x00000001
#define MXCSR_DE 0x00000002
#define MXCSR_ZE 0x00000004
#define MXCSR_OE 0x00000008
#define MXCSR_UE 0x00000010
#define MXCSR_PE 0x00000020
#define MXCSR_DAZ 0x00000040
#define MXCSR_IM 0x00000080
#define MXCSR_DM 0x00000100
#define MXCSR_ZM 0x00000200
#define MXCSR_OM 0x00000400
#define MXCSR_UM 0x00000800
#define MXCSR_PM 0x00001000
#define MXCSR_ROUNDING_CONTROL 0x00006000
#define MXCSR_FLUSH_MASKED_UNDERFLOW 0x00008000
#define MXCSR_EXCEPTIONS 0x0000003F
#define MXCSR_MASKED_EXCEPTIONS 0x00001F80
// Every exception masked, no flag set, and rounding control 0.
#define MXCSR_RESET 0x00001F80

struct kv_mxcsr_t {
  uint32_t mxcsr;

  unsigned get_IE() const { return mxcsr & 1; }
  unsigned get_DE() const { return (mxcsr >> 1) & 1; }
  unsigned get_ZE() const { return (mxcsr >> 2) & 1; }
  unsigned get_OE() const { return (mxcsr >> 3) & 1; }
  unsigned get_UE() const { return (mxcsr >> 4) & 1; }
  unsigned get_PE() const { return (mxcsr >> 5) & 1; }
  unsigned get_DAZ() const { return (mxcsr >> 6) & 1; }
  unsigned get_IM() const { return (mxcsr >> 7) & 1; }
  unsigned get_DM() const { return (mxcsr >> 8) & 1; }
  unsigned get_ZM() const { return (mxcsr >> 9) & 1; }
  unsigned get_OM() const { return (mxcsr >> 10) & 1; }
  unsigned get_UM() const { return (mxcsr >> 11) & 1; }
  unsigned get_PM() const { return (mxcsr >> 12) & 1; }
  unsigned get_rounding_mode() const { return (mxcsr >> 13) & 3; }
  // Moves the masks down onto the flag positions, so the result can be combined directly with flag
  // bits; 0x1F80 gives 0x3F.
  unsigned get_exceptions_masks() const { return (mxcsr >> 7) & 0x3F; }
  unsigned get_flush_masked_underflow() const { return (mxcsr >> 15) & 1; }
  // Flags are sticky: they are only added here. The AND keeps stray bits from changing the masks
  // or the rounding control.
  void set_exceptions(unsigned flags) { mxcsr |= flags & MXCSR_EXCEPTIONS; }
};

#endif
