// The x87's own floatx80 operations beyond IEEE arithmetic: FSCALE, FXTRACT
// and the partial remainders of FPREM and FPREM1.
#ifndef KV_FPU_SOFTFLOATX80_H
#define KV_FPU_SOFTFLOATX80_H

#include "fpu/softfloat.h"

// a x 2^trunc(b), rounded at precision 80.
floatx80 floatx80_scale(floatx80 a, floatx80 b, float_status_t &status);
// Returns the unbiased exponent of a and replaces a by its significand
// (exponent 0x3FFF, a's sign).
floatx80 floatx80_extract(floatx80 &a, float_status_t &status);

// One step of the partial remainder of a by b into r, with the quotient's
// low bits in q. Returns -1 when r is a NaN result, 0 when the remainder is
// complete and 1 when the reduction is partial (call again with r).
// FPREM truncates the quotient, FPREM1 rounds it to nearest-even.
int floatx80_remainder(floatx80 a, floatx80 b, floatx80 &r, uint64_t &q, float_status_t &status);
int floatx80_ieee754_remainder(floatx80 a, floatx80 b, floatx80 &r, uint64_t &q, float_status_t &status);
int do_fprem(floatx80 a, floatx80 b, floatx80 &r, uint64_t &q, int rounding_mode, float_status_t &status);


// Transcendental kernels, computed in float128 and rounded once at
// precision 80. The trigonometric ones return -1 for |a| >= 2^63 (nothing
// stored, no flag), else 0.
int fsincos(floatx80 a, floatx80 *sin_a, floatx80 *cos_a, float_status_t &status);
int fsin(floatx80 &a, float_status_t &status);
int fcos(floatx80 &a, float_status_t &status);
int ftan(floatx80 &a, float_status_t &status);
floatx80 f2xm1(floatx80 a, float_status_t &status);
// b * log2(a); b * log2(a + 1); arctan(b / a) in the quadrant of (a, b).
floatx80 fyl2x(floatx80 a, floatx80 b, float_status_t &status);
floatx80 fyl2xp1(floatx80 a, floatx80 b, float_status_t &status);
floatx80 fpatan(floatx80 a, floatx80 b, float_status_t &status);

#endif
