// Lazy arithmetic flags. Flag-setting instructions store operands, result and
// an operation code in kv_cpu.oszapc and mark CF, PF, AF, ZF, SF and OF as
// pending in kv_cpu.lf_flags_status; a flag is computed only when read.
//
// Included by cpu/cpu.h; the writer macros below expand to code on kv_cpu and
// may be used wherever cpu/cpu.h is included.
#ifndef KV_CPU_LAZY_FLAGS_H
#define KV_CPU_LAZY_FLAGS_H

#include <cstdint>

// Operands and result are stored sign-extended from the operand size, so bit
// 63 is the sign of the result at every size.
// instr comes first: it then sits next to kv_cpu.lf_flags_status, and a
// writer's two constant words become one store.
struct kv_lf_flags_entry {
  uint32_t instr;
  uint64_t op1;
  uint64_t op2;
  uint64_t result;
};

#define KV_LF_SIGN_BIT 63

enum : uint32_t {
  KV_LF_INSTR_ADD8 = 1,
  KV_LF_INSTR_ADC8 = 2,
  KV_LF_INSTR_ADD16 = 3,
  KV_LF_INSTR_ADC16 = 4,
  KV_LF_INSTR_ADD32 = 5,
  KV_LF_INSTR_ADC32 = 6,
  KV_LF_INSTR_ADD64 = 7,
  KV_LF_INSTR_ADC64 = 8,
  KV_LF_INSTR_SUB8 = 9,
  KV_LF_INSTR_SBB8 = 10,
  KV_LF_INSTR_SUB16 = 11,
  KV_LF_INSTR_SBB16 = 12,
  KV_LF_INSTR_SUB32 = 13,
  KV_LF_INSTR_SBB32 = 14,
  KV_LF_INSTR_SUB64 = 15,
  KV_LF_INSTR_SBB64 = 16,
  KV_LF_INSTR_INC8 = 17,
  KV_LF_INSTR_INC16 = 18,
  KV_LF_INSTR_INC32 = 19,
  KV_LF_INSTR_INC64 = 20,
  KV_LF_INSTR_DEC8 = 21,
  KV_LF_INSTR_DEC16 = 22,
  KV_LF_INSTR_DEC32 = 23,
  KV_LF_INSTR_DEC64 = 24,
  KV_LF_INSTR_NEG8 = 25,
  KV_LF_INSTR_NEG16 = 26,
  KV_LF_INSTR_NEG32 = 27,
  KV_LF_INSTR_NEG64 = 28,
  KV_LF_INSTR_LOGIC8 = 29,
  KV_LF_INSTR_LOGIC16 = 30,
  KV_LF_INSTR_LOGIC32 = 31,
  KV_LF_INSTR_LOGIC64 = 32,
};

// ADC and SBB record their own code only when the incoming carry is 1.
#define KV_LF_INSTR_ADD_ADC8(cf) (KV_LF_INSTR_ADD8 + (cf))
#define KV_LF_INSTR_ADD_ADC16(cf) (KV_LF_INSTR_ADD16 + (cf))
#define KV_LF_INSTR_ADD_ADC32(cf) (KV_LF_INSTR_ADD32 + (cf))
#define KV_LF_INSTR_ADD_ADC64(cf) (KV_LF_INSTR_ADD64 + (cf))
#define KV_LF_INSTR_SUB_SBB8(cf) (KV_LF_INSTR_SUB8 + (cf))
#define KV_LF_INSTR_SUB_SBB16(cf) (KV_LF_INSTR_SUB16 + (cf))
#define KV_LF_INSTR_SUB_SBB32(cf) (KV_LF_INSTR_SUB32 + (cf))
#define KV_LF_INSTR_SUB_SBB64(cf) (KV_LF_INSTR_SUB64 + (cf))

// Records whose carry follows from op1 and op2 alone (ADD, ADC, SUB, SBB and
// the logic codes), and so survives an INC or DEC that replaces the result.
inline bool kv_lf_carry_from_operands(uint32_t ins) {
  return ins - KV_LF_INSTR_ADD8 <= KV_LF_INSTR_SBB64 - KV_LF_INSTR_ADD8 ||
         ins - KV_LF_INSTR_LOGIC8 <= KV_LF_INSTR_LOGIC64 - KV_LF_INSTR_LOGIC8;
}
inline bool kv_lf_is_incdec(uint32_t ins) {
  return ins - KV_LF_INSTR_INC8 <= KV_LF_INSTR_DEC64 - KV_LF_INSTR_INC8;
}

// 1 where the byte has an even number of set bits.
extern const uint8_t kv_parity_lookup[256];

// Sign-extends v from size bits (8, 16, 32 or 64) to 64 bits.
#define KV_LF_SEXT(size, v) ((uint64_t)(int64_t)(int##size##_t)(v))

// Keeps the compiler from pairing neighbouring stores of the record into one
// vector store: moving the values into a vector register first costs more
// than the second store (it reads the field in place, so that field is
// stored before it).
#define KV_LF_STORE_APART(field) __asm__("" : : "m"(field))

// Writers. size is the literal operand size 8, 16, 32 or 64.
#define SET_FLAGS_OSZAPC_SIZE(size, lf_op1, lf_op2, lf_result, ins) \
  do {                                                              \
    kv_cpu.oszapc.op1 = KV_LF_SEXT(size, lf_op1);                   \
    KV_LF_STORE_APART(kv_cpu.oszapc.op1);                           \
    kv_cpu.oszapc.op2 = KV_LF_SEXT(size, lf_op2);                   \
    KV_LF_STORE_APART(kv_cpu.oszapc.op2);                           \
    kv_cpu.oszapc.result = KV_LF_SEXT(size, lf_result);             \
    kv_cpu.oszapc.instr = (ins);                                    \
    kv_cpu.lf_flags_status = EFlagsOSZAPCMask;                      \
  } while (0)

#define SET_FLAGS_OSZAPC_S1_SIZE(size, lf_op1, lf_result, ins) \
  do {                                                         \
    kv_cpu.oszapc.op1 = KV_LF_SEXT(size, lf_op1);              \
    KV_LF_STORE_APART(kv_cpu.oszapc.op1);                      \
    kv_cpu.oszapc.result = KV_LF_SEXT(size, lf_result);        \
    kv_cpu.oszapc.instr = (ins);                               \
    kv_cpu.lf_flags_status = EFlagsOSZAPCMask;                 \
  } while (0)

#define SET_FLAGS_OSZAPC_S2_SIZE(size, lf_op2, lf_result, ins) \
  do {                                                         \
    kv_cpu.oszapc.op2 = KV_LF_SEXT(size, lf_op2);              \
    KV_LF_STORE_APART(kv_cpu.oszapc.op2);                      \
    kv_cpu.oszapc.result = KV_LF_SEXT(size, lf_result);        \
    kv_cpu.oszapc.instr = (ins);                               \
    kv_cpu.lf_flags_status = EFlagsOSZAPCMask;                 \
  } while (0)

#define SET_FLAGS_OSZAPC_RESULT_SIZE(size, lf_result, ins) \
  do {                                                     \
    kv_cpu.oszapc.result = KV_LF_SEXT(size, lf_result);    \
    kv_cpu.oszapc.instr = (ins);                           \
    kv_cpu.lf_flags_status = EFlagsOSZAPCMask;             \
  } while (0)

// INC and DEC keep CF: it is materialised first and left out of the pending
// mask.
#define SET_FLAGS_OSZAP_RESULT_SIZE(size, lf_result, ins) \
  do {                                                    \
    kv_cpu_c::keep_CF();                                  \
    SET_FLAGS_OSZAP_KEPT_SIZE(size, lf_result, ins);      \
  } while (0)

// The same once keep_CF has run (before anything else of the handler, so
// that nothing of it lives across the call of its rare path).
#define SET_FLAGS_OSZAP_KEPT_SIZE(size, lf_result, ins) \
  do {                                                  \
    kv_cpu.oszapc.result = KV_LF_SEXT(size, lf_result); \
    kv_cpu.oszapc.instr = (ins);                        \
    kv_cpu.lf_flags_status = EFlagsOSZAPMask;           \
  } while (0)

#define SET_FLAGS_OSZAPC_8(op1, op2, result, ins) SET_FLAGS_OSZAPC_SIZE(8, op1, op2, result, ins)
#define SET_FLAGS_OSZAPC_16(op1, op2, result, ins) SET_FLAGS_OSZAPC_SIZE(16, op1, op2, result, ins)
#define SET_FLAGS_OSZAPC_32(op1, op2, result, ins) SET_FLAGS_OSZAPC_SIZE(32, op1, op2, result, ins)
#define SET_FLAGS_OSZAPC_64(op1, op2, result, ins) SET_FLAGS_OSZAPC_SIZE(64, op1, op2, result, ins)

#define SET_FLAGS_OSZAPC_S1_8(op1, result, ins) SET_FLAGS_OSZAPC_S1_SIZE(8, op1, result, ins)
#define SET_FLAGS_OSZAPC_S1_16(op1, result, ins) SET_FLAGS_OSZAPC_S1_SIZE(16, op1, result, ins)
#define SET_FLAGS_OSZAPC_S1_32(op1, result, ins) SET_FLAGS_OSZAPC_S1_SIZE(32, op1, result, ins)
#define SET_FLAGS_OSZAPC_S1_64(op1, result, ins) SET_FLAGS_OSZAPC_S1_SIZE(64, op1, result, ins)

#define SET_FLAGS_OSZAPC_S2_8(op2, result, ins) SET_FLAGS_OSZAPC_S2_SIZE(8, op2, result, ins)
#define SET_FLAGS_OSZAPC_S2_16(op2, result, ins) SET_FLAGS_OSZAPC_S2_SIZE(16, op2, result, ins)
#define SET_FLAGS_OSZAPC_S2_32(op2, result, ins) SET_FLAGS_OSZAPC_S2_SIZE(32, op2, result, ins)
#define SET_FLAGS_OSZAPC_S2_64(op2, result, ins) SET_FLAGS_OSZAPC_S2_SIZE(64, op2, result, ins)

#define SET_FLAGS_OSZAPC_ADD_8(op1, op2, sum) SET_FLAGS_OSZAPC_8(op1, op2, sum, KV_LF_INSTR_ADD8)
#define SET_FLAGS_OSZAPC_ADD_16(op1, op2, sum) SET_FLAGS_OSZAPC_16(op1, op2, sum, KV_LF_INSTR_ADD16)
#define SET_FLAGS_OSZAPC_ADD_32(op1, op2, sum) SET_FLAGS_OSZAPC_32(op1, op2, sum, KV_LF_INSTR_ADD32)
#define SET_FLAGS_OSZAPC_ADD_64(op1, op2, sum) SET_FLAGS_OSZAPC_64(op1, op2, sum, KV_LF_INSTR_ADD64)

#define SET_FLAGS_OSZAPC_SUB_8(op1, op2, diff) SET_FLAGS_OSZAPC_8(op1, op2, diff, KV_LF_INSTR_SUB8)
#define SET_FLAGS_OSZAPC_SUB_16(op1, op2, diff) SET_FLAGS_OSZAPC_16(op1, op2, diff, KV_LF_INSTR_SUB16)
#define SET_FLAGS_OSZAPC_SUB_32(op1, op2, diff) SET_FLAGS_OSZAPC_32(op1, op2, diff, KV_LF_INSTR_SUB32)
#define SET_FLAGS_OSZAPC_SUB_64(op1, op2, diff) SET_FLAGS_OSZAPC_64(op1, op2, diff, KV_LF_INSTR_SUB64)

#define SET_FLAGS_OSZAPC_LOGIC_8(result) SET_FLAGS_OSZAPC_RESULT_SIZE(8, result, KV_LF_INSTR_LOGIC8)
#define SET_FLAGS_OSZAPC_LOGIC_16(result) SET_FLAGS_OSZAPC_RESULT_SIZE(16, result, KV_LF_INSTR_LOGIC16)
#define SET_FLAGS_OSZAPC_LOGIC_32(result) SET_FLAGS_OSZAPC_RESULT_SIZE(32, result, KV_LF_INSTR_LOGIC32)
#define SET_FLAGS_OSZAPC_LOGIC_64(result) SET_FLAGS_OSZAPC_RESULT_SIZE(64, result, KV_LF_INSTR_LOGIC64)

#define SET_FLAGS_OSZAPC_INC_8(result) SET_FLAGS_OSZAP_RESULT_SIZE(8, result, KV_LF_INSTR_INC8)
#define SET_FLAGS_OSZAPC_INC_16(result) SET_FLAGS_OSZAP_RESULT_SIZE(16, result, KV_LF_INSTR_INC16)
#define SET_FLAGS_OSZAPC_INC_32(result) SET_FLAGS_OSZAP_RESULT_SIZE(32, result, KV_LF_INSTR_INC32)
#define SET_FLAGS_OSZAPC_INC_64(result) SET_FLAGS_OSZAP_RESULT_SIZE(64, result, KV_LF_INSTR_INC64)

#define SET_FLAGS_OSZAPC_DEC_8(result) SET_FLAGS_OSZAP_RESULT_SIZE(8, result, KV_LF_INSTR_DEC8)
#define SET_FLAGS_OSZAPC_DEC_16(result) SET_FLAGS_OSZAP_RESULT_SIZE(16, result, KV_LF_INSTR_DEC16)
#define SET_FLAGS_OSZAPC_DEC_32(result) SET_FLAGS_OSZAP_RESULT_SIZE(32, result, KV_LF_INSTR_DEC32)
#define SET_FLAGS_OSZAPC_DEC_64(result) SET_FLAGS_OSZAP_RESULT_SIZE(64, result, KV_LF_INSTR_DEC64)

// OF and CF written directly (shifts, multiplies, bit operations); the other
// four stay as recorded.
#define SET_FLAGS_OxxxxC(new_of, new_cf)                                             \
  do {                                                                               \
    kv_cpu.eflags = (kv_cpu.eflags & ~(EFlagsOFMask | EFlagsCFMask)) |               \
                    (((uint32_t)(new_of) & 1) << 11) | ((uint32_t)(new_cf) & 1);     \
    kv_cpu.lf_flags_status &= ~(EFlagsOFMask | EFlagsCFMask);                        \
  } while (0)

#define ASSERT_FLAGS_OxxxxC() SET_FLAGS_OxxxxC(1, 1)

#endif
