// NaN rules of the soft-float library: quieting, which operand's NaN a
// two-operand operation returns, and NaNs across widths (through
// commonNaNT). Every form raises invalid for a signalling NaN it meets.
#ifndef KV_FPU_SOFTFLOAT_SPECIALIZE_H
#define KV_FPU_SOFTFLOAT_SPECIALIZE_H

#include "fpu/softfloat.h"

// Two operands, at least one a NaN: the choice follows
// float_nan_handling_mode.
float32 propagateFloat32NaN(float32 a, float32 b, float_status_t &status);
float64 propagateFloat64NaN(float64 a, float64 b, float_status_t &status);
// One NaN operand, quieted.
float32 propagateFloat32NaN(float32 a, float_status_t &status);
float64 propagateFloat64NaN(float64 a, float_status_t &status);
floatx80 propagateFloatx80NaN(floatx80 a, float_status_t &status);
// Always the larger-significand choice.
floatx80 propagateFloatx80NaN(floatx80 a, floatx80 b, float_status_t &status);
float128 propagateFloat128NaN(float128 a, float128 b, float_status_t &status);

commonNaNT float32ToCommonNaN(float32 a, float_status_t &status);
commonNaNT float64ToCommonNaN(float64 a, float_status_t &status);
commonNaNT floatx80ToCommonNaN(floatx80 a, float_status_t &status);
commonNaNT float128ToCommonNaN(float128 a, float_status_t &status);
float32 commonNaNToFloat32(commonNaNT a);
float64 commonNaNToFloat64(commonNaNT a);
floatx80 commonNaNToFloatx80(commonNaNT a);
float128 commonNaNToFloat128(commonNaNT a);

#endif
