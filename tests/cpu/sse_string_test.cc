// SSE4.2 string compares against the host: every immediate (bit 7 too) of
// the four instructions, byte and word elements, strings with embedded zeros
// from a small alphabet (so that matches happen), explicit lengths at and
// beyond the element count with and without REX.W, memory operands at odd
// addresses; RCX, XMM0 and the flags compared. The Part's worked examples
// run on the fixture whatever the host has.
#include <gtest/gtest.h>
#include <cpuid.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "cpu_harness.h"
#include "fp_oracle.h"
#include "fp_values.h"

namespace {

using kv_harness::fp_case_t;

// Reads CPUID leaf 1. __get_cpuid returns 0 when the leaf is not available, and the && then keeps
// the unset c from being read.
bool host_has(unsigned leaf1_ecx_bit) {
  unsigned a, b, c, d;
  return __get_cpuid(1, &a, &b, &c, &d) && (c >> leaf1_ecx_bit) & 1;
}

// Chosen around the clamping rules: 8 and 9 straddle the word element count, 15 to 17 the byte
// count. INT64_MIN has no positive counterpart, and 0x100000000 has a zero low half, so it counts
// as 0 without REX.W and as a full operand with it.
const int64_t kLengths[] = {INT64_MIN, -17, -5, 0, 5, 16, 17, 0x100000000ll, -1, 8, 9, 15, 3};

// zero_at values of 16 to 19 fall outside the register and force no terminator, though the
// alphabet can still supply a zero. 0x80 and 0xFF are negative as signed bytes, so signed and
// unsigned range compares give different answers.
void fill_string(kv_xmm_reg_t *v, kv_harness::fp_random_c &rng) {
  static const uint8_t alphabet[] = {0, 'a', 'b', 'c', 'z', 0x80, 0xFF, 'a', 'b'};
  const unsigned zero_at = rng.below(20);  // often none within 16
  for (unsigned k = 0; k < 16; k++) v->xmm_ubyte[k] = k == zero_at ? 0 : alphabet[rng.below(sizeof(alphabet))];
}

TEST(SseString, EveryImmediateMatchesTheHost) {
  if (!host_has(20)) GTEST_SKIP() << "host has no SSE4.2: the host comparison is skipped";
  kv_harness::fp_random_c rng(kv_harness::fp_seed());
  unsigned failures = 0, cases = 0;
  std::string text;
  const uint8_t opcodes[4] = {0x60, 0x61, 0x62, 0x63};  // ESTRM, ESTRI, ISTRM, ISTRI
  for (unsigned imm = 0; imm < 256; imm++)
    for (uint8_t opc : opcodes)
      for (unsigned k = 0; k < 12; k++) {
        // 0x60 and 0x61 take their lengths from RAX and RDX, while 0x62 and 0x63 end each string
        // at its first zero element.
        const bool explicit_len = opc < 0x62;
        // Odd k sets REX.W and k % 3 == 2 picks memory, so twelve rounds reach all four pairings:
        // k = 5 has both, k = 2 only memory, k = 1 only REX.W, k = 0 neither.
        const bool rex_w = explicit_len && (k & 1);
        const bool mem = k % 3 == 2;
        fp_case_t c;
        kv_harness::fp_state_init(&c.in);
        for (unsigned n = 0; n < 16; n++)
          for (unsigned q = 0; q < 2; q++) c.in.xmm[n].xmm_u64[q] = rng.next();
        for (unsigned r = 0; r < 16; r++) c.in.r[r] = rng.next();
        c.in.rflags = rng.next() & 0x8D5;
        fill_string(&c.in.xmm[1], rng);
        kv_xmm_reg_t op2;
        fill_string(&op2, rng);
        if (rng.below(3) == 0) op2 = c.in.xmm[1];  // equal strings, substrings at 0
        // The second operand goes both to XMM2 and to memory, so the register and memory encodings
        // compare the same data.
        c.in.xmm[2] = op2;
        const unsigned at = 0x40 + rng.below(64);  // any alignment
        memcpy(c.in.mem + at, &op2, 16);
        c.in.r[3] = at;
        c.in.r[0] = (uint64_t)kLengths[rng.below(sizeof(kLengths) / sizeof(kLengths[0]))];
        c.in.r[2] = (uint64_t)kLengths[rng.below(sizeof(kLengths) / sizeof(kLengths[0]))];
        // The casts bind before the subtraction, which wraps in 64 bits: a draw of 3 gives -17 as
        // a 64-bit value. This adds small lengths from -20 to 19 to those of the table.
        if (rng.below(4) == 0) c.in.r[0] = (uint64_t)(int64_t)(int32_t)rng.below(40) - 20;
        c.code = {0x66};
        // REX has to stand between the 66 prefix and the 0F byte; anywhere earlier the processor
        // ignores it.
        if (rex_w) c.code.push_back(0x48);
        c.code.insert(c.code.end(), {0x0F, 0x3A, opc, (uint8_t)(mem ? 0x0B : 0xCA), (uint8_t)imm});
        // The memory form through REG: rdx stays a length, rbx the window.
        ++cases;
        const std::string d = kv_harness::fp_oracle_compare(c, kv_harness::KV_H_LONG64);
        // The oracle returns an empty string on agreement. The short circuit counts mismatches
        // only, and the count goes on after the first 20 have been written out.
        if (!d.empty() && failures++ < 20) {
          char head[160];
          snprintf(head, sizeof(head), "opcode %02x imm %02x%s%s rax %llx rdx %llx: ", opc, imm, rex_w ? " REX.W" : "",
                   mem ? " memory" : "", (unsigned long long)c.in.r[0], (unsigned long long)c.in.r[2]);
          text += head + d + "\n";
        }
      }
  printf("string compares: %u cases\n", cases);
  EXPECT_EQ(failures, 0u) << text;
}

// ------------------------------------------------------------ worked examples
struct example_t {
  const char *name;
  uint8_t opcode, imm;
  const char *op1, *op2;
  // Lengths for the explicit forms; the rows with implicit lengths leave them 0.
  int64_t rax, rdx;
  bool rex_w;
  uint64_t rcx;      // index forms
  uint16_t xmm0;     // mask forms: the low word of XMM0
  uint32_t flags;    // CF ZF SF OF
};

// The rest of the register stays zero, which ends a short string for the implicit forms. Sixteen
// characters fill the register and leave no terminator; s must not be longer.
kv_xmm_reg_t text(const char *s) {
  kv_xmm_reg_t v = {};
  memcpy(v.xmm_ubyte, s, strlen(s));
  return v;
}

TEST(SseString, WorkedExamples) {
  // CF means the result mask is not empty, ZF that op2 is shorter than the register, SF that op1
  // is, and OF copies bit 0 of the mask.
  const uint32_t CF = 0x1, ZF = 0x40, SF = 0x80, OF = 0x800;
  // For abc against abd, equal each gives 0xFFFB: only position 2 differs, and positions past both
  // ends count as equal. Negating everything leaves 0x0004. The masked form flips just the three
  // valid positions of op2, giving 0xFFFC.
  const example_t rows[] = {
      {"equal any", 0x63, 0x00, "aeiou", "hello world", 0, 0, false, 1, 0, CF | ZF | SF},
      {"equal any, highest", 0x63, 0x40, "aeiou", "hello world", 0, 0, false, 7, 0, CF | ZF | SF},
      {"equal ordered", 0x63, 0x0C, "lo", "hello", 0, 0, false, 3, 0, CF | ZF | SF},
      {"equal ordered, empty op1", 0x63, 0x0C, "", "hello", 0, 0, false, 0, 0, CF | ZF | SF | OF},
      {"ranges", 0x62, 0x04, "az", "Hi There", 0, 0, false, 0, 0xF2, CF | ZF | SF},
      {"equal each", 0x63, 0x08, "abc", "abd", 0, 0, false, 0, 0, CF | ZF | SF | OF},
      {"equal each, negative", 0x62, 0x18, "abc", "abd", 0, 0, false, 0, 0x0004, CF | ZF | SF},
      {"equal each, masked negative", 0x62, 0x38, "abc", "abd", 0, 0, false, 0, 0xFFFC, CF | ZF | SF},
      {"explicit -5", 0x61, 0x00, "aaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbb", -5, 16, false, 16, 0, SF},
      {"explicit 17", 0x61, 0x00, "aaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbb", 17, 16, false, 16, 0, 0},
      {"explicit 2^32 with REX.W", 0x61, 0x00, "aaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbb", 0x100000000ll, 16, true, 16, 0,
       0},
      {"explicit 2^32 without REX.W", 0x61, 0x00, "aaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbb", 0x100000000ll, 16, false, 16,
       0, SF},
      {"explicit -2^63", 0x61, 0x00, "aaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbb", INT64_MIN, 16, true, 16, 0, 0},
      {"words, explicit 9", 0x61, 0x01, "aaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbb", 9, 8, false, 8, 0, 0},
  };
  for (const example_t &r : rows) {
    kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
    // Without CR4.OSFXSR these instructions raise #UD instead of executing.
    kv_cpu.cr4.val32 |= KV_CR4_OSFXSR_MASK;
    kv_cpu.xmm[1] = text(r.op1);
    kv_cpu.xmm[2] = text(r.op2);
    kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = (uint64_t)r.rax;
    kv_cpu.gen_reg[KV_64BIT_REG_RDX].rrx = (uint64_t)r.rdx;
    kv_cpu.eflags |= 0x8D5;  // every arithmetic flag set before
    std::vector<uint8_t> code = {0x66};
    if (r.rex_w) code.push_back(0x48);
    code.insert(code.end(), {0x0F, 0x3A, r.opcode, 0xCA, r.imm});
    ASSERT_EQ(kv_harness::step(code.data(), (unsigned)code.size()), -1) << r.name;
    // Odd opcodes return an index in ECX, even ones a mask in XMM0.
    if (r.opcode & 1)
      EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx, r.rcx) << r.name;
    else
      EXPECT_EQ(kv_cpu.xmm[0].xmm_u16[0], r.xmm0) << r.name;
    // No row lists AF or PF, so both must have been cleared from their preset 1.
    EXPECT_EQ(kv_cpu_c::force_flags() & 0x8D5, r.flags) << r.name;
  }
}

}  // namespace
