// floatx80 compares and classes against the host's x87: FCOMI and FUCOMI
// of two FLD m80 operands (the 80-bit load takes every encoding as it is,
// unsupported ones included, without raising anything) give the relation in
// ZF/PF/CF and the flags in the status word; FXAM gives the class. The
// value table crossed plus seeded random pairs.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "fp_values.h"
#include "fpu/softfloat.h"

namespace {

// Flags are rebuilt from SETcc bytes rather than copied from the register, so eflags holds no bits
// but these three and can be tested with plain equality against relation_eflags().
struct x87_out_t {
  uint32_t eflags;  // ZF bit 6, PF bit 2, CF bit 0
  uint16_t sw;
};

// ST0 = a, ST1 = b, all exceptions masked.
template <bool quiet>
x87_out_t host_compare(const floatx80 &a, const floatx80 &b) {
  const uint16_t cw = 0x037F;
  uint16_t sw;
  uint8_t z, p, c;
  // The two branches differ only in the mnemonic. b is loaded first so that a ends up in ST0. The
  // SETcc must follow the compare before anything else writes EFLAGS, and the status word is
  // stored before the closing FNINIT clears it. That FNINIT also leaves the x87 in its default
  // state for the code after it.
  if (quiet)
    asm volatile(
        "fninit\n\tfldcw %[cw]\n\tfldt %[b]\n\tfldt %[a]\n\tfucomi %%st(1), %%st\n\t"
        "setz %[z]\n\tsetp %[p]\n\tsetc %[c]\n\tfnstsw %[sw]\n\tfstp %%st(0)\n\tfstp %%st(0)\n\tfninit"
        : [sw] "=m"(sw), [z] "=q"(z), [p] "=q"(p), [c] "=q"(c)
        : [a] "m"(a), [b] "m"(b), [cw] "m"(cw)
        : "cc");
  else
    asm volatile(
        "fninit\n\tfldcw %[cw]\n\tfldt %[b]\n\tfldt %[a]\n\tfcomi %%st(1), %%st\n\t"
        "setz %[z]\n\tsetp %[p]\n\tsetc %[c]\n\tfnstsw %[sw]\n\tfstp %%st(0)\n\tfstp %%st(0)\n\tfninit"
        : [sw] "=m"(sw), [z] "=q"(z), [p] "=q"(p), [c] "=q"(c)
        : [a] "m"(a), [b] "m"(b), [cw] "m"(cw)
        : "cc");
  // Equal operands give z=1 and 0x40; unordered ones set all three bytes and give 0x45.
  return x87_out_t{(uint32_t)(z << 6 | p << 2 | c), sw};
}

// FXAM's C3,C2,C0 as a class; C1 is the sign.
float_class_t host_class(const floatx80 &a) {
  uint16_t sw;
  asm volatile("fninit\n\tfldt %[a]\n\tfxam\n\tfnstsw %[sw]\n\tfstp %%st(0)\n\tfninit"
               : [sw] "=m"(sw)
               : [a] "m"(a));
  // Packs status bits 14, 10 and 8 into one index, skipping the stack-top field between them. An
  // infinity sets C2 and C0, so c is 3 and bit 9 then picks its sign.
  const unsigned c = ((sw >> 14) & 1) << 2 | ((sw >> 10) & 1) << 1 | ((sw >> 8) & 1);
  switch (c) {
    // FXAM tells unsupported encodings from NaNs, but both map to float_NaN here, so
    // floatx80_class() is expected to report them alike.
    case 0: return float_NaN;  // unsupported
    case 1: return float_NaN;
    case 2: return float_normalized;
    case 3: return (sw >> 9) & 1 ? float_negative_inf : float_positive_inf;
    case 4: return float_zero;
    case 6: return float_denormal;
    default: return (float_class_t)-1;  // empty: never for a loaded value
  }
}

// Translates the library's relation of a to b into the flags FCOMI sets for ST0 against ST1: a=1,
// b=2 is less, hence CF alone. Whatever is not less, equal or greater counts as unordered.
uint32_t relation_eflags(int relation) {
  switch (relation) {
    case float_relation_less: return 0x01;
    case float_relation_equal: return 0x40;
    case float_relation_greater: return 0;
    default: return 0x45;
  }
}

// Gathers mismatches for a whole test instead of stopping at the first. Nothing is asserted until
// report(), so a test that doesn't end with it passes whatever was found.
struct x80_sweep_c {
  uint64_t seed = kv_harness::fp_seed();
  unsigned cases = 0, failures = 0;
  std::string text;

  void note(const char *what, const floatx80 &a, const floatx80 &b, const char *detail) {
    // Counting goes on past the limit while the text stops after 30 entries, so the total in the
    // report stays true.
    if (failures++ >= 30) return;
    char line[300];
    snprintf(line, sizeof(line), "%s a=%04x:%016" PRIx64 " b=%04x:%016" PRIx64 ": %s\n", what, a.exp,
             a.fraction, b.exp, b.fraction, detail);
    text += line;
  }

  void pair(const floatx80 &a, const floatx80 &b) {
    for (int quiet = 0; quiet < 2; quiet++) {
      ++cases;
      // The status is built anew for each compare because exception flags accumulate in it. 0x1F80
      // has all exceptions masked, as the host's control word does.
      float_status_t st = kv_harness::fp_sse_status(0x1F80);
      const int rel = quiet ? floatx80_compare_quiet(a, b, st) : floatx80_compare(a, b, st);
      const x87_out_t h = quiet ? host_compare<true>(a, b) : host_compare<false>(a, b);
      // The low six bits of the status word are the exception flags; the mask drops the stack
      // fault bit, the condition codes and the stack top.
      if (relation_eflags(rel) != h.eflags || (st.float_exception_flags & 0x3F) != (h.sw & 0x3F)) {
        char d[120];
        snprintf(d, sizeof(d), "library relation %d flags %02x, host eflags %02x status %04x", rel,
                 st.float_exception_flags, h.eflags, h.sw);
        note(quiet ? "FUCOMI" : "FCOMI", a, b, d);
      }
    }
  }

  void one(const floatx80 &a) {
    ++cases;
    const float_class_t lib = floatx80_class(a), host = host_class(a);
    if (lib != host) {
      char d[80];
      snprintf(d, sizeof(d), "library class %d, host %d", lib, host);
      note("FXAM", a, a, d);
    }
  }

  void report(const char *what) {
    printf("%s: %u cases, seed %#" PRIx64 " (KV_FP_SEED replays it)\n", what, cases, seed);
    EXPECT_EQ(failures, 0u) << failures << " failures; seed " << std::hex << seed << "\n" << text;
  }
};

TEST(SoftfloatX80Host, ComparesMatchFcomiAndFucomi) {
  x80_sweep_c s;
  const std::vector<floatx80> table = kv_harness::fp_valuesx80();
  for (const floatx80 &a : table)
    for (const floatx80 &b : table) s.pair(a, b);
  kv_harness::fp_random_c rng(s.seed);
  const unsigned n = kv_harness::fp_random_cases(100000);
  for (unsigned k = 0; k < n; k++) {
    // Drawn in a statement of its own since the second operand is derived from it, which also
    // fixes the order of draws that a replayed seed relies on.
    const floatx80 a = rng.x80();
    s.pair(a, rng.x80_near(a));
  }
  s.report("floatx80 compares");
}

TEST(SoftfloatX80Host, ClassesMatchFxam) {
  x80_sweep_c s;
  for (const floatx80 &a : kv_harness::fp_valuesx80()) s.one(a);
  kv_harness::fp_random_c rng(s.seed);
  const unsigned n = kv_harness::fp_random_cases(100000);
  for (unsigned k = 0; k < n; k++) s.one(rng.x80());
  s.report("floatx80 classes");
}

}  // namespace
