// The eight compare predicates per width that the SSE compare instructions
// choose by their immediate: each is one relation test of the quiet or the
// signalling compare and raises exactly that compare's flags.
#ifndef KV_FPU_SOFTFLOAT_COMPARE_H
#define KV_FPU_SOFTFLOAT_COMPARE_H

#include "fpu/softfloat.h"

// Reduces the relation returned by the float32 and float64 compares to a 0 or 1 answer. The
// predicates of one width share the signature declared here, so a caller can hold them in a table
// and pick one by index. Each predicate calls its compare exactly once, and the caller's status,
// passed by reference, collects the flags. A NaN operand gives the unordered relation, which makes
// the negated predicates true and the plain equal and less tests false.
typedef int (*float32_compare_method)(float32, float32, float_status_t &);
typedef int (*float64_compare_method)(float64, float64, float_status_t &);

// W serves both as the operand type and, by token pasting, as the name prefix, so it must be a
// bare type name. The nlt and nle forms are not greater-or-equal and greater: for a = 1 and b =
// NaN, lt gives 0 and nlt gives 1. The two-way tests keep the relation in a local, since a second
// compare call would be redundant.
#define KV_SOFTFLOAT_PREDICATES(W)                                                     \
  inline int W##_eq_ordered_quiet(W a, W b, float_status_t &status) {                  \
    return W##_compare_quiet(a, b, status) == float_relation_equal;                    \
  }                                                                                    \
  inline int W##_lt_ordered_signalling(W a, W b, float_status_t &status) {             \
    return W##_compare(a, b, status) == float_relation_less;                           \
  }                                                                                    \
  inline int W##_le_ordered_signalling(W a, W b, float_status_t &status) {             \
    const int relation = W##_compare(a, b, status);                                    \
    return relation == float_relation_less || relation == float_relation_equal;        \
  }                                                                                    \
  inline int W##_unordered_quiet(W a, W b, float_status_t &status) {                   \
    return W##_compare_quiet(a, b, status) == float_relation_unordered;                \
  }                                                                                    \
  inline int W##_neq_unordered_quiet(W a, W b, float_status_t &status) {               \
    return W##_compare_quiet(a, b, status) != float_relation_equal;                    \
  }                                                                                    \
  inline int W##_nlt_unordered_signalling(W a, W b, float_status_t &status) {          \
    return W##_compare(a, b, status) != float_relation_less;                           \
  }                                                                                    \
  inline int W##_nle_unordered_signalling(W a, W b, float_status_t &status) {          \
    const int relation = W##_compare(a, b, status);                                    \
    return relation != float_relation_less && relation != float_relation_equal;        \
  }                                                                                    \
  inline int W##_ordered_quiet(W a, W b, float_status_t &status) {                     \
    return W##_compare_quiet(a, b, status) != float_relation_unordered;                \
  }

// No semicolon follows, because the expansion ends with a function's closing brace.
KV_SOFTFLOAT_PREDICATES(float32)
KV_SOFTFLOAT_PREDICATES(float64)

#undef KV_SOFTFLOAT_PREDICATES

#endif
