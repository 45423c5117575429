// The reviewed list of places where the floating-point tests do not take
// the host processor's answer: the system's defined value is checked there
// instead, and every sweep prints the list so the exceptions stay visible.
// Never compared at all, whichever x86-64 vendor runs the tests: the
// pointer fields of FXSAVE/FNSAVE images (FIP, FDP, FCS, FDS, FOP),
// MXCSR_MASK, and whatever else the architecture leaves to the
// implementation.
#ifndef KV_TESTS_CPU_HARNESS_FP_DEVIATIONS_H
#define KV_TESTS_CPU_HARNESS_FP_DEVIATIONS_H

#include <cstdio>

namespace kv_harness {

// Holds the list of cases where a floating-point result is checked against a defined value instead
// of the host's answer, and prints it. The rows are plain text for the reader of a test log, so
// editing them does not change a comparison or a mask. The enum names a row by its index, so the
// two have to grow in step, while fp_print_deviations walks the array and picks up a new row
// without a change.
struct fp_deviation_t {
  const char *family;
  const char *condition;
  // The value or behaviour the tests hold the emulator to in place of the host's answer.
  const char *checked;
  // How the host's answer differs. Like the other three fields it is printed with %s, so it must
  // not be null.
  const char *reason;
};

// Each value is the index of its row in fp_deviations: KV_FP_DEV_RCP_BITS is 8, and row 8 is the
// RCPPS family. Nothing here checks the match at compile time, so a row inserted in the middle
// means renumbering those after it.
enum fp_deviation_id_t {
  KV_FP_DEV_FSCALE_BEYOND_RANGE = 0,
  KV_FP_DEV_FPREM_DENORMAL_AS_IS = 1,
  KV_FP_DEV_MXCSR_BIT17 = 2,
  KV_FP_DEV_UNMASKED_RANGE_PE = 3,
  KV_FP_DEV_FXRSTOR_CW_BIT6 = 4,
  KV_FP_DEV_FCOMI_C1 = 5,
  KV_FP_DEV_FLD_EMPTY_INTO_FULL = 6,
  KV_FP_DEV_FSTP_ALIAS_EMPTY = 7,
  KV_FP_DEV_RCP_BITS = 8,
  KV_FP_DEV_MASKMOVDQU_ZERO_MASK = 9,
  KV_FP_DEV_TRANS_RESULT_BITS = 10,
  KV_FP_DEV_TRANS_TINY_TAN_C1 = 11
};

// The row order is tied to fp_deviation_id_t. Being inline, the array is one object however many
// test sources include this header.
inline const fp_deviation_t fp_deviations[] = {
    {"FSCALE", "scale of 2^16 or more in magnitude with overflow (up) or underflow (down) unmasked",
     "the library's own value is checked",
     "the host gives infinity or 0 as if masked; the operand is rounded at exponent 0x7FFF or -0x3FFF "
     "and re-biased by 0x6000 with OE or UE"},
    {"FPREM/FPREM1", "a denormal dividend returned as the remainder (divisor infinite or more than twice "
     "as large) with underflow unmasked", "the library's own value is checked",
     "the host re-biases it by 0x6000 with UE; it is returned as it is with DE"},
    {"LDMXCSR/FXRSTOR", "an MXCSR value with bit 17 set", "the #GP(0) of the 0xFFFF mask is checked",
     "this host's MXCSR_MASK (0x2FFFF) lets it set the bit"},
    {"SSE arithmetic", "an inexact result that overflows or underflows with OM or UM clear",
     "the library's flags are checked: the precision flag is merged beside OE or UE",
     "the host faults with OE or UE alone"},
    {"FXRSTOR", "an image control word with bit 6 clear", "the word is loaded verbatim",
     "the host reads bit 6 back as 1"},
    {"FCOMI/FCOMIP/FUCOMI/FUCOMIP", "C1 after the compare", "C1 cleared is checked (fixture)",
     "vendors differ: some processors keep C1 as it was"},
    {"FLD ST(i)", "ST(i) empty while ST(7) is in use", "the stack overflow (SF with C1) is checked (fixture)",
     "the full check comes first and the source is not read; the host reports the empty source (SF without C1)"},
    {"FSTP ST(i), undocumented D9 D8-DF", "ST(0) empty", "the stack underflow of DD D8-DF is checked (fixture)",
     "the host pops without writing or faulting on this alias"},
    {"RCPPS/RCPSS/RSQRTPS/RSQRTSS", "every normal operand", "the table rule bit for bit; the host for the class "
     "and the bound |error| <= 1.5 x 2^-12", "the host's approximation bits are its own (RCPSS(3.0) = 0x3EAAA800, the "
     "table gives 0x3EAAA000)"},
    {"MASKMOVDQU", "an all-zero mask on a page that is not writable",
     "the 16-byte read without a fault and without a write is checked",
     "the host faults for the missing write permission; the instruction only reads when it writes no byte"},
    {"F2XM1/FYL2X/FYL2XP1/FPATAN/FPTAN/FSIN/FCOS/FSINCOS", "a finite non-zero operand (a computed result)",
     "the result within an ulp of the exact value (MPFR) and of the host's (or of the exact value alone where "
     "the host reduces a large argument by its 66-bit pi/2), C1 where the result is the correctly rounded one; "
     "flags and stack against the host",
     "the kernels round their own 113-bit approximation: the result bits and C1 may differ from the host's by an "
     "ulp, and the underflow of an intermediate step and a true denormal sine or tangent returned as it is (not "
     "re-biased with UE unmasked) differ from the host"},
    {"FPTAN", "a normal argument below 2^-67, returned as its own tangent", "C1 clear (the tangent is above it)",
     "the host sets C1 for some significands (8000000000000001 but not 8000000000000000 or C000000000000000)"},
};

inline void fp_print_deviations(FILE *out) {
  // The count is taken from the array itself, so it follows the rows; it is 12 for the list as it
  // stands.
  fprintf(out, "floating-point deviations from the host (%zu):\n",
          sizeof(fp_deviations) / sizeof(fp_deviations[0]));
  for (const fp_deviation_t &d : fp_deviations)
    fprintf(out, "  %s | %s | %s | %s\n", d.family, d.condition, d.checked, d.reason);
}

}  // namespace kv_harness

#endif
