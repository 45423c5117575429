// AES rounds, AESIMC, AESKEYGENASSIST, PCLMULQDQ and CRC32 against the host
// for random states, keys, immediates and data (skipped with a message on a
// host without the extension), and the FIPS-197 AES-128 example through the
// emulator alone: key expansion by AESKEYGENASSIST, the cipher and the
// equivalent inverse cipher. CRC32: every width, byte registers 4-7 with and
// without REX (not SPL: RSP is no operand of the host runner), the CRC-32C
// check value, and no #NM with CR0.TS set.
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

// Asks CPUID leaf 1 for one feature bit of ECX. __get_cpuid returns 0 when the leaf is not
// available, and the && then keeps the unset c from being read.
bool host_ecx(unsigned bit) {
  unsigned a, b, c, d;
  return __get_cpuid(1, &a, &b, &c, &d) && (c >> bit) & 1;
}
// Bit positions in ECX of CPUID leaf 1, as host_ecx() takes them.
const unsigned kAesBit = 25, kPclmulBit = 1, kSse42Bit = 20;

struct op_t {
  const char *name;
  // ModRM 0xCA is 11 001 010, register 1 with register 2; 0x0B is 00 001 011, register 1 with
  // [rbx].
  std::vector<uint8_t> code;  // xmm1, xmm2 (with an immediate byte to fill in)
  bool imm;
  unsigned cpuid_bit;
};

// The xmm9, xmm9 row makes source and destination the same register, so a handler that writes its
// result before it has finished reading the source would show up here.
const op_t kOps[] = {
    {"AESENC", {0x66, 0x0F, 0x38, 0xDC, 0xCA}, false, kAesBit},
    {"AESENCLAST", {0x66, 0x0F, 0x38, 0xDD, 0xCA}, false, kAesBit},
    {"AESDEC", {0x66, 0x0F, 0x38, 0xDE, 0xCA}, false, kAesBit},
    {"AESDECLAST", {0x66, 0x0F, 0x38, 0xDF, 0xCA}, false, kAesBit},
    {"AESIMC", {0x66, 0x0F, 0x38, 0xDB, 0xCA}, false, kAesBit},
    {"AESKEYGENASSIST", {0x66, 0x0F, 0x3A, 0xDF, 0xCA}, true, kAesBit},
    {"PCLMULQDQ", {0x66, 0x0F, 0x3A, 0x44, 0xCA}, true, kPclmulBit},
    {"AESENC xmm9, xmm9", {0x66, 0x45, 0x0F, 0x38, 0xDC, 0xC9}, false, kAesBit},
    {"AESDEC xmm1, [rbx]", {0x66, 0x0F, 0x38, 0xDE, 0x0B}, false, kAesBit},
    {"PCLMULQDQ xmm1, [rbx]", {0x66, 0x0F, 0x3A, 0x44, 0x0B}, true, kPclmulBit},
};

TEST(SseAes, RoundsKeyAssistAndCarryLessMultiplyMatchTheHost) {
  kv_harness::fp_random_c rng(kv_harness::fp_seed());
  for (const op_t &op : kOps) {
    // Checked per instruction, so a host with AES but without PCLMULQDQ still compares the AES
    // rows.
    if (!host_ecx(op.cpuid_bit)) {
      printf("%s: the host lacks the extension, its comparison is skipped\n", op.name);
      continue;
    }
    for (unsigned k = 0; k < 300; k++) {
      fp_case_t c;
      kv_harness::fp_state_init(&c.in);
      for (unsigned n = 0; n < 16; n++)
        for (unsigned q = 0; q < 2; q++) c.in.xmm[n].xmm_u64[q] = rng.next();
      // Replaces just the low quadword, and does so before the memcpy below, so the [rbx] forms
      // read the same value as the register forms.
      if (k < 8) c.in.xmm[2].xmm_u64[0] = k;  // small multipliers, zero keys
      // r[3] is RBX, here an offset into the memory window. It is a multiple of 16 because these
      // encodings demand an aligned 128-bit operand.
      c.in.r[3] = 0x40;
      memcpy(c.in.mem + 0x40, &c.in.xmm[2], 16);
      c.code = op.code;
      // The immediate is the last byte of the instruction, so appending it completes the encoding.
      // Random values also set the bits PCLMULQDQ ignores; it looks at bits 0 and 4.
      if (op.imm) c.code.push_back((uint8_t)rng.next());
      for (auto mode : {kv_harness::KV_H_LONG64, kv_harness::KV_H_PROT32}) {
        // In 32-bit code 0x45 is INC EBP and not a REX prefix, so the xmm9 row would decode as
        // different instructions there.
        if (mode == kv_harness::KV_H_PROT32 && c.code[1] == 0x45) continue;
        EXPECT_EQ(kv_harness::fp_oracle_compare(c, mode), "") << op.name << " case " << k;
      }
    }
  }
}

// ------------------------------------------------------------ FIPS-197
kv_xmm_reg_t bytes(const char *hex) {
  // Text order is memory order: "69c4..." puts 0x69 in byte 0. The string must hold 32 hex digits,
  // as neither its length nor the sscanf result is checked.
  kv_xmm_reg_t v;
  for (unsigned b = 0; b < 16; b++) {
    unsigned x;
    sscanf(hex + 2 * b, "%2x", &x);
    v.xmm_ubyte[b] = (uint8_t)x;
  }
  return v;
}

// One instruction on xmm1 (state) and xmm2 (key or source).
kv_xmm_reg_t run2(std::initializer_list<uint8_t> code, const kv_xmm_reg_t &a, const kv_xmm_reg_t &b) {
  kv_cpu.xmm[1] = a;
  kv_cpu.xmm[2] = b;
  std::vector<uint8_t> v(code);
  // -1 means the step raised no exception. EXPECT is used because ASSERT returns without a value
  // and so does not compile in a function that returns one.
  EXPECT_EQ(kv_harness::step(v.data(), (unsigned)v.size()), -1);
  return kv_cpu.xmm[1];
}

bool same(const kv_xmm_reg_t &a, const kv_xmm_reg_t &b) { return memcmp(&a, &b, 16) == 0; }

TEST(SseAes, Fips197ExampleThroughKeyExpansionCipherAndInverseCipher) {
  kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
  // Without CR4.OSFXSR the SSE instructions below would raise #UD. run2() relies on this setup
  // too.
  kv_cpu.cr4.val32 |= KV_CR4_OSFXSR_MASK;
  const kv_xmm_reg_t key = bytes("000102030405060708090a0b0c0d0e0f");
  const kv_xmm_reg_t plain = bytes("00112233445566778899aabbccddeeff");
  const kv_xmm_reg_t cipher = bytes("69c4e0d86a7b0430d8cdb78070b4c55a");
  // Each constant is the one before doubled in GF(2^8): after 0x80 the doubling gives 0x100, which
  // reduces by 0x11B to 0x1B, and then 0x36.
  static const uint8_t rcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};
  kv_xmm_reg_t w[11];
  w[0] = key;
  for (unsigned r = 1; r <= 10; r++) {
    kv_xmm_reg_t zero = {};
    kv_cpu.xmm[2] = w[r - 1];
    kv_cpu.xmm[1] = zero;
    // The round constant is an immediate, part of the instruction itself, so the code bytes are
    // built anew for each round.
    const uint8_t kga[] = {0x66, 0x0F, 0x3A, 0xDF, 0xCA, rcon[r - 1]};
    ASSERT_EQ(kv_harness::step(kga, sizeof(kga)), -1);
    // Dword 3 of the result is the source's top word after the S-box and a rotation by one byte,
    // XORed with the round constant.
    const uint32_t t = kv_cpu.xmm[1].xmm_u32[3];
    uint32_t prev = t;
    // Each new word is the old word XORed with the new word before it; t stands in for the first.
    // In round 1 the key's last word 0c0d0e0f gives t = d6ab76fe in byte order, and 00010203 ^ t =
    // d6aa74fd, the start of w[1].
    for (unsigned k = 0; k < 4; k++) prev = w[r].xmm_u32[k] = w[r - 1].xmm_u32[k] ^ prev;
  }
  EXPECT_TRUE(same(w[10], bytes("13111d7fe3944a17f307a78b4d2b30c5"))) << "last round key";
  EXPECT_TRUE(same(w[1], bytes("d6aa74fdd2af72fadaa678f1d6ab76fe"))) << "first round key";

  // Cipher: the state after each round, also against the host when it can.
  const bool host = host_ecx(kAesBit);
  kv_xmm_reg_t s = plain;
  // AESENC adds its key at the end of a round, so the first key addition has to be done by hand.
  // Byte 1 becomes 0x11 ^ 0x01 = 0x10.
  s.xmm_u64[0] ^= key.xmm_u64[0];
  s.xmm_u64[1] ^= key.xmm_u64[1];
  EXPECT_TRUE(same(s, bytes("00102030405060708090a0b0c0d0e0f0"))) << "round 1 input";
  for (unsigned r = 1; r <= 10; r++) {
    const kv_xmm_reg_t before = s;
    // Round 10 uses AESENCLAST, which leaves out MixColumns.
    s = r < 10 ? run2({0x66, 0x0F, 0x38, 0xDC, 0xCA}, s, w[r]) : run2({0x66, 0x0F, 0x38, 0xDD, 0xCA}, s, w[r]);
    if (host) {
      // The host starts from the emulator's state before this round, so a mismatch points to this
      // round and not to an earlier one.
      kv_xmm_reg_t h = before;
      if (r < 10)
        asm("movdqu %0, %%xmm0\n\tmovdqu %1, %%xmm1\n\taesenc %%xmm1, %%xmm0\n\tmovdqu %%xmm0, %0"
            : "+m"(h) : "m"(w[r]) : "xmm0", "xmm1");
      else
        asm("movdqu %0, %%xmm0\n\tmovdqu %1, %%xmm1\n\taesenclast %%xmm1, %%xmm0\n\tmovdqu %%xmm0, %0"
            : "+m"(h) : "m"(w[r]) : "xmm0", "xmm1");
      EXPECT_TRUE(same(h, s)) << "cipher round " << r << " against the host";
    }
  }
  EXPECT_TRUE(same(s, cipher)) << "ciphertext";
  EXPECT_TRUE(same(run2({0x66, 0x0F, 0x38, 0xDC, 0xCA}, bytes("00102030405060708090a0b0c0d0e0f0"), w[1]),
                   bytes("89d810e8855ace682d1843d8cb128fe4")))
      << "round 2 input";

  // Equivalent inverse cipher: AESIMC on the middle round keys.
  s = cipher;
  s.xmm_u64[0] ^= w[10].xmm_u64[0];
  s.xmm_u64[1] ^= w[10].xmm_u64[1];
  // r is unsigned, so the loop must end at r >= 1; w[0] is left for the last round.
  for (unsigned r = 9; r >= 1; r--) {
    // AESDEC applies InvMixColumns before it adds the key, so the key needs the same transform
    // first. AESIMC overwrites xmm1 without reading it: s is a filler here and the local copy
    // stays intact for the next line.
    const kv_xmm_reg_t dk = run2({0x66, 0x0F, 0x38, 0xDB, 0xCA}, s, w[r]);
    s = run2({0x66, 0x0F, 0x38, 0xDE, 0xCA}, s, dk);
  }
  // The last round has no InvMixColumns, so w[0] goes in untransformed, as w[10] did above.
  s = run2({0x66, 0x0F, 0x38, 0xDF, 0xCA}, s, w[0]);
  EXPECT_TRUE(same(s, plain)) << "inverse cipher";

  // The Part's small cases.
  kv_xmm_reg_t zero = {};
  EXPECT_TRUE(same(run2({0x66, 0x0F, 0x38, 0xDB, 0xCA}, plain, zero), zero)) << "AESIMC of zero";
  // The S-box maps 0 to 0x63 in each byte; rotation changes nothing and the zero constant adds
  // nothing.
  const kv_xmm_reg_t kga0 = run2({0x66, 0x0F, 0x3A, 0xDF, 0xCA, 0x00}, plain, zero);
  for (unsigned k = 0; k < 4; k++) EXPECT_EQ(kga0.xmm_u32[k], 0x63636363u);
  kv_xmm_reg_t three = {}, hi = {}, two = {};
  three.xmm_u64[0] = 3;
  // Without carries (x + 1)(x + 1) = x^2 + 1, since the two middle terms cancel: 5 and not 9.
  EXPECT_EQ(run2({0x66, 0x0F, 0x3A, 0x44, 0xCA, 0x00}, three, three).xmm_u64[0], 5u);
  hi.xmm_u64[0] = 0x8000000000000000ull;
  two.xmm_u64[0] = 2;
  // Bit 63 times bit 1 gives bit 64, the lowest bit of the high quadword.
  const kv_xmm_reg_t p = run2({0x66, 0x0F, 0x3A, 0x44, 0xCA, 0x00}, hi, two);
  EXPECT_EQ(p.xmm_u64[0], 0u);
  EXPECT_EQ(p.xmm_u64[1], 1u);
  kv_xmm_reg_t a = {}, b = {};
  a.xmm_u64[1] = 3;
  b.xmm_u64[1] = 3;
  // Immediate 0x11 selects the high quadword of both operands. The low ones are zero, so a wrong
  // choice on either side gives 0.
  EXPECT_EQ(run2({0x66, 0x0F, 0x3A, 0x44, 0xCA, 0x11}, a, b).xmm_u64[0], 5u);
  // A memory operand at 8 modulo 16.
  kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = 0x300008;
  const uint8_t mem[] = {0x66, 0x0F, 0x38, 0xDC, 0x0B};
  EXPECT_EQ(kv_harness::step(mem, sizeof(mem)), KV_GP_EXCEPTION);
}

// ------------------------------------------------------------ CRC32
TEST(SseCrc32, EveryWidthAndByteRegisterMatchesTheHost) {
  if (!host_ecx(kSse42Bit)) GTEST_SKIP() << "host has no SSE4.2: the host comparison is skipped";
  kv_harness::fp_random_c rng(kv_harness::fp_seed());
  struct form_t {
    const char *name;
    // The last byte must stay the ModRM byte: the loop below recognises the memory forms by 0x0B
    // there.
    std::vector<uint8_t> code;
    bool long_only;
  } const forms[] = {
      {"crc32 ecx, dl", {0xF2, 0x0F, 0x38, 0xF0, 0xCA}, false},
      {"crc32 ecx, ah", {0xF2, 0x0F, 0x38, 0xF0, 0xCC}, false},
      {"crc32 ecx, bh", {0xF2, 0x0F, 0x38, 0xF0, 0xCF}, false},
      {"crc32 ecx, bpl (REX)", {0xF2, 0x40, 0x0F, 0x38, 0xF0, 0xCD}, true},
      {"crc32 ecx, sil (REX)", {0xF2, 0x40, 0x0F, 0x38, 0xF0, 0xCE}, true},
      {"crc32 ecx, dil (REX)", {0xF2, 0x40, 0x0F, 0x38, 0xF0, 0xCF}, true},
      {"crc32 r9d, r10b", {0xF2, 0x45, 0x0F, 0x38, 0xF0, 0xCA}, true},
      {"crc32 ecx, dx", {0x66, 0xF2, 0x0F, 0x38, 0xF1, 0xCA}, false},
      {"crc32 ecx, edx", {0xF2, 0x0F, 0x38, 0xF1, 0xCA}, false},
      {"crc32 rcx, rdx", {0xF2, 0x48, 0x0F, 0x38, 0xF1, 0xCA}, true},
      {"crc32 ecx, byte [rbx]", {0xF2, 0x0F, 0x38, 0xF0, 0x0B}, false},
      {"crc32 ecx, word [rbx]", {0x66, 0xF2, 0x0F, 0x38, 0xF1, 0x0B}, false},
      {"crc32 ecx, dword [rbx]", {0xF2, 0x0F, 0x38, 0xF1, 0x0B}, false},
      {"crc32 rcx, qword [rbx]", {0xF2, 0x48, 0x0F, 0x38, 0xF1, 0x0B}, true},
  };
  for (const form_t &f : forms)
    for (unsigned k = 0; k < 200; k++) {
      kv_harness::oracle_case_t c = {};
      c.code = f.code;
      for (unsigned r = 0; r < 16; r++) c.in.r[r] = rng.next();
      // 0x8D5 covers CF, PF, AF, ZF, SF and OF, which CRC32 leaves unchanged.
      c.in.rflags = rng.next() & 0x8D5;
      // CRC32 has no alignment rule, so odd offsets are valid for the wider operands too.
      const unsigned at = rng.below(64);
      for (size_t b = 0; b < kv_harness::kOracleWindow; b++) c.mem[b] = (uint8_t)rng.next();
      // The window's base register is relocated on each side: BH must be
      // another register's byte.
      c.base_reg = f.code.back() == 0x0B ? 3 : 13;
      // Must come after the random fill of r[], which would overwrite the offset. For the register
      // forms it goes into r13, which none of the encodings above names.
      c.in.r[c.base_reg] = at;
      EXPECT_EQ(kv_harness::oracle_compare(c, kv_harness::KV_H_LONG64), "") << f.name << " case " << k;
      if (!f.long_only) {
        EXPECT_EQ(kv_harness::oracle_compare(c, kv_harness::KV_H_PROT32), "") << f.name << " (32-bit)";
      }
    }
}

TEST(SseCrc32, CheckValueAtEveryWidthAndNoSseGate) {
  const char *data = "123456789";
  struct width_t {
    const char *name;
    unsigned bytes;
    std::vector<uint8_t> code;  // crc32 ecx, [rbx]
  } const widths[] = {
      {"byte", 1, {0xF2, 0x0F, 0x38, 0xF0, 0x0B}},
      {"word", 2, {0x66, 0xF2, 0x0F, 0x38, 0xF1, 0x0B}},
      {"dword", 4, {0xF2, 0x0F, 0x38, 0xF1, 0x0B}},
      {"qword", 8, {0xF2, 0x48, 0x0F, 0x38, 0xF1, 0x0B}},
  };
  const uint64_t kData = 0x300000;
  for (const width_t &w : widths) {
    kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
    kv_cpu.cr0.val32 |= KV_CR0_TS_MASK | KV_CR0_EM_MASK;  // no SSE gate for CRC32
    kv_harness::guest_write(kData, data, 9);
    // The low half is the all-ones start value of CRC-32C. The high half is junk that the first
    // step has to clear.
    kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx = 0xABCDEF01FFFFFFFFull;
    // Nine bytes take nine byte steps, four words and one byte, two dwords and one byte, or one
    // qword and one byte. RCX carries the running value through both loops.
    unsigned done = 0;
    // Whole units of the width, then the rest byte by byte.
    for (; done + w.bytes <= 9; done += w.bytes) {
      kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = kData + done;
      ASSERT_EQ(kv_harness::step(w.code.data(), (unsigned)w.code.size()), -1) << w.name;
      EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx >> 32, 0u) << w.name << ": zero-extended";
    }
    for (; done < 9; done++) {
      kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = kData + done;
      ASSERT_EQ(kv_harness::step(widths[0].code.data(), (unsigned)widths[0].code.size()), -1);
    }
    // CRC-32C inverts the final value, which the instruction leaves to software: the register
    // holds 0x1CF96D7C here.
    EXPECT_EQ(~kv_cpu.gen_reg[KV_64BIT_REG_RCX].dword.erx, 0xE3069283u) << w.name;
  }
  // SPL with REX, AH without: the byte-register rule on the fixture.
  for (auto [rex, want_reg] : {std::pair<bool, unsigned>{true, KV_64BIT_REG_RSP}, {false, KV_64BIT_REG_RAX}}) {
    kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
    kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x61;
    kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = 0x6100;
    std::vector<uint8_t> code = {0xF2, 0x0F, 0x38, 0xF0, 0xCC};
    // REX must stand directly before the opcode, hence after the mandatory F2. With it register
    // code 4 means SPL, without it AH.
    if (rex) code.insert(code.begin() + 1, 0x40);
    ASSERT_EQ(kv_harness::step(code.data(), (unsigned)code.size()), -1);
    EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx, 0x93AD1061u) << (rex ? "spl" : "ah") << " " << want_reg;
  }
  // The byte form from 0 and from all ones with 0x61.
  for (auto [start, want] : {std::pair<uint32_t, uint32_t>{0, 0x93AD1061}, {0xFFFFFFFF, 0x3E2FBCCF}}) {
    kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
    kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx = start;
    kv_cpu.gen_reg[KV_64BIT_REG_RDX].rrx = 0x61;
    const uint8_t code[] = {0xF2, 0x0F, 0x38, 0xF0, 0xCA};
    ASSERT_EQ(kv_harness::step(code, sizeof(code)), -1);
    // Compares all 64 bits, so a high half that is not zero fails as well.
    EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx, want);
  }
}

}  // namespace
