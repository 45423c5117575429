// The rounding and packing routines of every width, where tininess,
// underflow, overflow, inexact, the rounded-up flag and flush-to-zero are
// decided, and the normalisation of denormal significands.
#ifndef KV_FPU_SOFTFLOAT_ROUND_PACK_H
#define KV_FPU_SOFTFLOAT_ROUND_PACK_H

#include "fpu/softfloat.h"

// absZ: the magnitude with 7 fraction bits.
int32_t roundAndPackInt32(int zSign, uint64_t absZ, float_status_t &status);
// absZ0: the integer magnitude; absZ1: the fraction, left-aligned.
int64_t roundAndPackInt64(int zSign, uint64_t absZ0, uint64_t absZ1, float_status_t &status);

// zSig: integer bit at bit 30 [62] and 7 [10] rounding bits; zExp one less
// than the biased exponent of a normal result.
float32 roundAndPackFloat32(int zSign, int16_t zExp, uint32_t zSig, float_status_t &status);
float32 normalizeRoundAndPackFloat32(int zSign, int16_t zExp, uint32_t zSig, float_status_t &status);
float64 roundAndPackFloat64(int zSign, int16_t zExp, uint64_t zSig, float_status_t &status);
float64 normalizeRoundAndPackFloat64(int zSign, int16_t zExp, uint64_t zSig, float_status_t &status);

// zSig0: integer bit at bit 63; zSig1: the 64 bits below; zExp the biased
// exponent. The rounding proper, at precision 32, 64 or 80.
floatx80 SoftFloatRoundAndPackFloatx80(int roundingPrecision, int zSign, int32_t zExp, uint64_t zSig0,
                                       uint64_t zSig1, float_status_t &status);
// The entry every floatx80 producer uses: rounds again with the exponent
// re-biased by 0x6000 when the flags then hold an unmasked underflow or
// overflow.
floatx80 roundAndPackFloatx80(int roundingPrecision, int zSign, int32_t zExp, uint64_t zSig0,
                              uint64_t zSig1, float_status_t &status);
floatx80 normalizeRoundAndPackFloatx80(int roundingPrecision, int zSign, int32_t zExp, uint64_t zSig0,
                                       uint64_t zSig1, float_status_t &status);

// Integer bit at bit 48 of zSig0; zExp one less than the biased exponent;
// zSig2 the bits below zSig1. Nearest-even only, masks and flush ignored.
float128 roundAndPackFloat128(int zSign, int32_t zExp, uint64_t zSig0, uint64_t zSig1, uint64_t zSig2,
                              float_status_t &status);
float128 normalizeRoundAndPackFloat128(int zSign, int32_t zExp, uint64_t zSig0, uint64_t zSig1,
                                       float_status_t &status);

// Non-zero denormal significand moved up to the integer-bit position, with
// exponent 1 minus the shift.
void normalizeFloat32Subnormal(uint32_t aSig, int16_t *zExpPtr, uint32_t *zSigPtr);
void normalizeFloat64Subnormal(uint64_t aSig, int16_t *zExpPtr, uint64_t *zSigPtr);
void normalizeFloatx80Subnormal(uint64_t aSig, int32_t *zExpPtr, uint64_t *zSigPtr);
void normalizeFloat128Subnormal(uint64_t aSig0, uint64_t aSig1, int32_t *zExpPtr, uint64_t *zSig0Ptr,
                                uint64_t *zSig1Ptr);

#endif
