// Host-oracle sweep of the MMX and SSE integer handlers and the SSE data
// moves: every register and memory form, in 64-bit code (also with REX
// bits, which name the same MMX register) and in 32-bit code, over states
// whose lanes are the edge values of each width or random bits. The x87
// image (TOP, tags, every exponent word), the XMM and general registers,
// the flags and the memory window must agree with the host. The loader
// temporaries hold junk, so a handler that reads beyond its operand shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fp_deviations.h"
#include "fp_oracle.h"
#include "simd_cases.h"

namespace {

using namespace kv_harness;

// Register classes for the ModRM reg and rm fields of a table row.
const simd_opnd_t MM = KV_S_MM, XX = KV_S_XMM, GP = KV_S_GPR;
// NOMEM rows have no memory form. AL rows get a 16-byte aligned operand, as legacy SSE faults on a
// misaligned one, and UN rows get an unaligned one.
const simd_mem_t NOMEM = KV_S_NOMEM, AL = KV_S_ALIGNED, UN = KV_S_UNALIGNED;

// Shorthands: a two-operand MMX row (0F op), the same row on XMM (66 0F
// op, aligned 16-byte memory operand), and the 0F 38 rows.
simd_insn_t mmx2(const char *n, simd_bytes_t op, unsigned feat = 0) {
  // The initialiser is positional: name, prefix, opcode, reg class, rm class, register form,
  // memory form, Ib, REX.W, RDI operand, feature. A field added in the middle of simd_insn_t would
  // shift these values and those of the tables below.
  return {n, 0, op, MM, MM, true, UN, false, false, false, feat};
}
simd_insn_t xmm2(const char *n, simd_bytes_t op, unsigned feat = 0, uint8_t pfx = 0x66) {
  // The prefix defaults to 0x66, the usual one for integer operations on XMM; the PS rows pass 0
  // instead.
  return {n, pfx, op, XX, XX, true, AL, false, false, false, feat};
}

// The packed integer families: each as MMX and as XMM where both exist.
std::vector<simd_insn_t> arithmetic() {
  struct row_t {
    const char *name;
    simd_bytes_t op;
    // False where the opcode is defined for XMM registers only, so that no MMX encoding is made
    // from the row.
    bool mmx;
    unsigned feat;
  };
  const row_t rows[] = {
      {"paddb", {0x0F, 0xFC}, true, 0},        {"paddw", {0x0F, 0xFD}, true, 0},
      {"paddd", {0x0F, 0xFE}, true, 0},        {"paddq", {0x0F, 0xD4}, true, 0},
      {"psubb", {0x0F, 0xF8}, true, 0},        {"psubw", {0x0F, 0xF9}, true, 0},
      {"psubd", {0x0F, 0xFA}, true, 0},        {"psubq", {0x0F, 0xFB}, true, 0},
      {"paddsb", {0x0F, 0xEC}, true, 0},       {"paddsw", {0x0F, 0xED}, true, 0},
      {"paddusb", {0x0F, 0xDC}, true, 0},      {"paddusw", {0x0F, 0xDD}, true, 0},
      {"psubsb", {0x0F, 0xE8}, true, 0},       {"psubsw", {0x0F, 0xE9}, true, 0},
      {"psubusb", {0x0F, 0xD8}, true, 0},      {"psubusw", {0x0F, 0xD9}, true, 0},
      {"pcmpeqb", {0x0F, 0x74}, true, 0},      {"pcmpeqw", {0x0F, 0x75}, true, 0},
      {"pcmpeqd", {0x0F, 0x76}, true, 0},      {"pcmpgtb", {0x0F, 0x64}, true, 0},
      {"pcmpgtw", {0x0F, 0x65}, true, 0},      {"pcmpgtd", {0x0F, 0x66}, true, 0},
      {"pminub", {0x0F, 0xDA}, true, 0},       {"pmaxub", {0x0F, 0xDE}, true, 0},
      {"pminsw", {0x0F, 0xEA}, true, 0},       {"pmaxsw", {0x0F, 0xEE}, true, 0},
      {"pavgb", {0x0F, 0xE0}, true, 0},        {"pavgw", {0x0F, 0xE3}, true, 0},
      {"pand", {0x0F, 0xDB}, true, 0},         {"pandn", {0x0F, 0xDF}, true, 0},
      {"por", {0x0F, 0xEB}, true, 0},          {"pxor", {0x0F, 0xEF}, true, 0},
      {"pabsb", {0x0F, 0x38, 0x1C}, true, KV_S_SSSE3},   {"pabsw", {0x0F, 0x38, 0x1D}, true, KV_S_SSSE3},
      {"pabsd", {0x0F, 0x38, 0x1E}, true, KV_S_SSSE3},   {"psignb", {0x0F, 0x38, 0x08}, true, KV_S_SSSE3},
      {"psignw", {0x0F, 0x38, 0x09}, true, KV_S_SSSE3},  {"psignd", {0x0F, 0x38, 0x0A}, true, KV_S_SSSE3},
      {"pcmpeqq", {0x0F, 0x38, 0x29}, false, KV_S_SSE41}, {"pcmpgtq", {0x0F, 0x38, 0x37}, false, KV_S_SSE42},
      {"pminsb", {0x0F, 0x38, 0x38}, false, KV_S_SSE41},  {"pminsd", {0x0F, 0x38, 0x39}, false, KV_S_SSE41},
      {"pminuw", {0x0F, 0x38, 0x3A}, false, KV_S_SSE41},  {"pminud", {0x0F, 0x38, 0x3B}, false, KV_S_SSE41},
      {"pmaxsb", {0x0F, 0x38, 0x3C}, false, KV_S_SSE41},  {"pmaxsd", {0x0F, 0x38, 0x3D}, false, KV_S_SSE41},
      {"pmaxuw", {0x0F, 0x38, 0x3E}, false, KV_S_SSE41},  {"pmaxud", {0x0F, 0x38, 0x3F}, false, KV_S_SSE41},
      {"ptest", {0x0F, 0x38, 0x17}, false, KV_S_SSE41},
      // Multiplies, horizontal operations, sums of differences
      {"pmullw", {0x0F, 0xD5}, true, 0},       {"pmulhw", {0x0F, 0xE5}, true, 0},
      {"pmulhuw", {0x0F, 0xE4}, true, 0},      {"pmuludq", {0x0F, 0xF4}, true, 0},
      {"pmaddwd", {0x0F, 0xF5}, true, 0},      {"psadbw", {0x0F, 0xF6}, true, 0},
      {"pmulhrsw", {0x0F, 0x38, 0x0B}, true, KV_S_SSSE3}, {"pmaddubsw", {0x0F, 0x38, 0x04}, true, KV_S_SSSE3},
      {"phaddw", {0x0F, 0x38, 0x01}, true, KV_S_SSSE3},   {"phaddd", {0x0F, 0x38, 0x02}, true, KV_S_SSSE3},
      {"phaddsw", {0x0F, 0x38, 0x03}, true, KV_S_SSSE3},  {"phsubw", {0x0F, 0x38, 0x05}, true, KV_S_SSSE3},
      {"phsubd", {0x0F, 0x38, 0x06}, true, KV_S_SSSE3},   {"phsubsw", {0x0F, 0x38, 0x07}, true, KV_S_SSSE3},
      {"pmuldq", {0x0F, 0x38, 0x28}, false, KV_S_SSE41},  {"pmulld", {0x0F, 0x38, 0x40}, false, KV_S_SSE41},
      {"phminposuw", {0x0F, 0x38, 0x41}, false, KV_S_SSE41},
      // Pack, unpack, byte shuffle
      {"packsswb", {0x0F, 0x63}, true, 0},     {"packuswb", {0x0F, 0x67}, true, 0},
      {"packssdw", {0x0F, 0x6B}, true, 0},     {"packusdw", {0x0F, 0x38, 0x2B}, false, KV_S_SSE41},
      {"punpcklbw", {0x0F, 0x60}, true, 0},    {"punpcklwd", {0x0F, 0x61}, true, 0},
      {"punpckhbw", {0x0F, 0x68}, true, 0},    {"punpckhwd", {0x0F, 0x69}, true, 0},
      {"pshufb", {0x0F, 0x38, 0x00}, true, KV_S_SSSE3},
  };
  std::vector<simd_insn_t> v;
  for (const row_t &r : rows) {
    // One row gives up to two encodings that differ in prefix and operand class: paddb becomes 0F
    // FC on MMX and 66 0F FC on XMM. Both are gated by the same feature.
    if (r.mmx) v.push_back(mmx2(r.name, r.op, r.feat));
    v.push_back(xmm2(r.name, r.op, r.feat));
  }
  // The logic and unpack rows that share the integer rows' handlers.
  const row_t shared[] = {{"andps", {0x0F, 0x54}, false, 0}, {"andnps", {0x0F, 0x55}, false, 0},
                          {"orps", {0x0F, 0x56}, false, 0},  {"xorps", {0x0F, 0x57}, false, 0},
                          {"unpcklps", {0x0F, 0x14}, false, 0}, {"unpckhps", {0x0F, 0x15}, false, 0}};
  // Both encodings carry the PS name. The code bytes in a failure line tell them apart: 0F 57 is
  // XORPS and 66 0F 57 is XORPD.
  for (const row_t &r : shared) {
    v.push_back(xmm2(r.name, r.op, 0, 0));
    v.push_back(xmm2(r.name, r.op, 0, 0x66));  // the PD row
  }
  // The MMX doubleword unpacks (their XMM rows share the UNPCKxPS handlers).
  v.push_back(mmx2("punpckldq", {0x0F, 0x62}));
  v.push_back(mmx2("punpckhdq", {0x0F, 0x6A}));
  // Blends by XMM0, with XMM0 as destination and source too.
  for (uint8_t op : {0x10, 0x14, 0x15}) {
    simd_insn_t b = xmm2(op == 0x10 ? "pblendvb" : op == 0x14 ? "blendvps" : "blendvpd", {0x0F, 0x38, op}, KV_S_SSE41);
    // The mask in XMM0 is implicit in these opcodes and xmm2 has no argument for it, so the flag
    // is set on the finished row.
    b.xmm0 = true;
    v.push_back(b);
  }
  // Every immediate of the shuffles, PALIGNR, blends and MPSADBW.
  const unsigned S3 = KV_S_SSSE3, S41 = KV_S_SSE41;
  // These rows set Ib, which makes sweep run 256 states per operand form instead of 30, one for
  // each immediate value. PALIGNR on XMM registers is in the moves table.
  const simd_insn_t imm[] = {
      {"pshufw", 0, {0x0F, 0x70}, MM, MM, true, UN, true, false},
      {"pshufd", 0x66, {0x0F, 0x70}, XX, XX, true, AL, true, false},
      {"pshuflw", 0xF2, {0x0F, 0x70}, XX, XX, true, AL, true, false},
      {"pshufhw", 0xF3, {0x0F, 0x70}, XX, XX, true, AL, true, false},
      {"shufps", 0, {0x0F, 0xC6}, XX, XX, true, AL, true, false},
      {"shufpd", 0x66, {0x0F, 0xC6}, XX, XX, true, AL, true, false},
      {"palignr mm", 0, {0x0F, 0x3A, 0x0F}, MM, MM, true, UN, true, false, false, S3},
      {"blendps", 0x66, {0x0F, 0x3A, 0x0C}, XX, XX, true, AL, true, false, false, S41},
      {"blendpd", 0x66, {0x0F, 0x3A, 0x0D}, XX, XX, true, AL, true, false, false, S41},
      {"pblendw", 0x66, {0x0F, 0x3A, 0x0E}, XX, XX, true, AL, true, false, false, S41},
      {"mpsadbw", 0x66, {0x0F, 0x3A, 0x42}, XX, XX, true, AL, true, false, false, S41},
  };
  v.insert(v.end(), std::begin(imm), std::end(imm));
  v.push_back(xmm2("punpckldq", {0x0F, 0x62}));
  v.push_back(xmm2("punpckhdq", {0x0F, 0x6A}));
  // The quadword unpacks exist for XMM only, so they have no MMX counterpart above.
  v.push_back(xmm2("punpcklqdq", {0x0F, 0x6C}));
  v.push_back(xmm2("punpckhqdq", {0x0F, 0x6D}));
  return v;
}

// Data moves, inserts and extracts: {name, prefix, opcode, reg class, rm
// class, register form, memory form, Ib, REX.W, RDI operand, feature}.
std::vector<simd_insn_t> moves() {
  const unsigned S3 = KV_S_SSSE3, S41 = KV_S_SSE41;
  // The two classes follow the ModRM fields, not the direction of the data. MOVD to and from an
  // MMX register are both MM, GP, since the MMX register sits in the reg field either way; PEXTRW
  // by 0F C5 is GP, MM because there the general register does. Swapping the classes to match the
  // mnemonic would encode other registers.
  return {
      // MMX
      {"movd mm, r/m32", 0, {0x0F, 0x6E}, MM, GP, true, UN, false, false},
      {"movq mm, r/m64", 0, {0x0F, 0x6E}, MM, GP, true, UN, false, true},
      {"movq mm, mm/m64", 0, {0x0F, 0x6F}, MM, MM, true, UN, false, false},
      {"movd r/m32, mm", 0, {0x0F, 0x7E}, MM, GP, true, UN, false, false},
      {"movq r/m64, mm", 0, {0x0F, 0x7E}, MM, GP, true, UN, false, true},
      {"movq mm/m64, mm", 0, {0x0F, 0x7F}, MM, MM, true, UN, false, false},
      {"movntq", 0, {0x0F, 0xE7}, MM, MM, false, UN, false, false},
      {"pinsrw mm", 0, {0x0F, 0xC4}, MM, GP, true, UN, true, false},
      {"pextrw mm", 0, {0x0F, 0xC5}, GP, MM, true, NOMEM, true, false},
      {"pmovmskb mm", 0, {0x0F, 0xD7}, GP, MM, true, NOMEM, false, false},
      {"maskmovq", 0, {0x0F, 0xF7}, MM, MM, true, NOMEM, false, false, true},
      // Whole register
      {"movups load", 0, {0x0F, 0x10}, XX, XX, true, UN, false, false},
      {"movups store", 0, {0x0F, 0x11}, XX, XX, true, UN, false, false},
      {"movupd load", 0x66, {0x0F, 0x10}, XX, XX, true, UN, false, false},
      {"movupd store", 0x66, {0x0F, 0x11}, XX, XX, true, UN, false, false},
      {"movaps load", 0, {0x0F, 0x28}, XX, XX, true, AL, false, false},
      {"movaps store", 0, {0x0F, 0x29}, XX, XX, true, AL, false, false},
      {"movapd load", 0x66, {0x0F, 0x28}, XX, XX, true, AL, false, false},
      {"movapd store", 0x66, {0x0F, 0x29}, XX, XX, true, AL, false, false},
      {"movdqa load", 0x66, {0x0F, 0x6F}, XX, XX, true, AL, false, false},
      {"movdqa store", 0x66, {0x0F, 0x7F}, XX, XX, true, AL, false, false},
      {"movdqu load", 0xF3, {0x0F, 0x6F}, XX, XX, true, UN, false, false},
      {"movdqu store", 0xF3, {0x0F, 0x7F}, XX, XX, true, UN, false, false},
      {"movntps", 0, {0x0F, 0x2B}, XX, XX, false, AL, false, false},
      {"movntpd", 0x66, {0x0F, 0x2B}, XX, XX, false, AL, false, false},
      {"movntdq", 0x66, {0x0F, 0xE7}, XX, XX, false, AL, false, false},
      {"lddqu", 0xF2, {0x0F, 0xF0}, XX, XX, false, UN, false, false},
      {"movntdqa", 0x66, {0x0F, 0x38, 0x2A}, XX, XX, false, AL, false, false, false, S41},
      // Scalar and half
      {"movss load", 0xF3, {0x0F, 0x10}, XX, XX, true, UN, false, false},
      {"movss store", 0xF3, {0x0F, 0x11}, XX, XX, true, UN, false, false},
      {"movsd load", 0xF2, {0x0F, 0x10}, XX, XX, true, UN, false, false},
      {"movsd store", 0xF2, {0x0F, 0x11}, XX, XX, true, UN, false, false},
      {"movlps/movhlps", 0, {0x0F, 0x12}, XX, XX, true, UN, false, false},
      {"movlps store", 0, {0x0F, 0x13}, XX, XX, false, UN, false, false},
      {"movlpd load", 0x66, {0x0F, 0x12}, XX, XX, false, UN, false, false},
      {"movlpd store", 0x66, {0x0F, 0x13}, XX, XX, false, UN, false, false},
      {"movhps/movlhps", 0, {0x0F, 0x16}, XX, XX, true, UN, false, false},
      {"movhps store", 0, {0x0F, 0x17}, XX, XX, false, UN, false, false},
      {"movhpd load", 0x66, {0x0F, 0x16}, XX, XX, false, UN, false, false},
      {"movhpd store", 0x66, {0x0F, 0x17}, XX, XX, false, UN, false, false},
      {"movq xmm, xmm/m64", 0xF3, {0x0F, 0x7E}, XX, XX, true, UN, false, false},
      {"movq xmm/m64, xmm", 0x66, {0x0F, 0xD6}, XX, XX, true, UN, false, false},
      {"movddup", 0xF2, {0x0F, 0x12}, XX, XX, true, UN, false, false},
      {"movsldup", 0xF3, {0x0F, 0x12}, XX, XX, true, AL, false, false},
      {"movshdup", 0xF3, {0x0F, 0x16}, XX, XX, true, AL, false, false},
      // General registers, masks, MMX
      {"movd xmm, r/m32", 0x66, {0x0F, 0x6E}, XX, GP, true, UN, false, false},
      {"movq xmm, r/m64", 0x66, {0x0F, 0x6E}, XX, GP, true, UN, false, true},
      {"movd r/m32, xmm", 0x66, {0x0F, 0x7E}, XX, GP, true, UN, false, false},
      {"movq r/m64, xmm", 0x66, {0x0F, 0x7E}, XX, GP, true, UN, false, true},
      {"movmskps", 0, {0x0F, 0x50}, GP, XX, true, NOMEM, false, false},
      {"movmskpd", 0x66, {0x0F, 0x50}, GP, XX, true, NOMEM, false, false},
      {"pmovmskb xmm", 0x66, {0x0F, 0xD7}, GP, XX, true, NOMEM, false, false},
      {"movdq2q", 0xF2, {0x0F, 0xD6}, MM, XX, true, NOMEM, false, false},
      {"movq2dq", 0xF3, {0x0F, 0xD6}, XX, MM, true, NOMEM, false, false},
      {"movnti", 0, {0x0F, 0xC3}, GP, GP, false, UN, false, false},
      {"movnti r64", 0, {0x0F, 0xC3}, GP, GP, false, UN, false, true},
      {"maskmovdqu", 0x66, {0x0F, 0xF7}, XX, XX, true, NOMEM, false, false, true},
      // Extending moves, PALIGNR
      {"pmovsxbw", 0x66, {0x0F, 0x38, 0x20}, XX, XX, true, UN, false, false, false, S41},
      {"pmovsxbd", 0x66, {0x0F, 0x38, 0x21}, XX, XX, true, UN, false, false, false, S41},
      {"pmovsxbq", 0x66, {0x0F, 0x38, 0x22}, XX, XX, true, UN, false, false, false, S41},
      {"pmovsxwd", 0x66, {0x0F, 0x38, 0x23}, XX, XX, true, UN, false, false, false, S41},
      {"pmovsxwq", 0x66, {0x0F, 0x38, 0x24}, XX, XX, true, UN, false, false, false, S41},
      {"pmovsxdq", 0x66, {0x0F, 0x38, 0x25}, XX, XX, true, UN, false, false, false, S41},
      {"pmovzxbw", 0x66, {0x0F, 0x38, 0x30}, XX, XX, true, UN, false, false, false, S41},
      {"pmovzxbd", 0x66, {0x0F, 0x38, 0x31}, XX, XX, true, UN, false, false, false, S41},
      {"pmovzxbq", 0x66, {0x0F, 0x38, 0x32}, XX, XX, true, UN, false, false, false, S41},
      {"pmovzxwd", 0x66, {0x0F, 0x38, 0x33}, XX, XX, true, UN, false, false, false, S41},
      {"pmovzxwq", 0x66, {0x0F, 0x38, 0x34}, XX, XX, true, UN, false, false, false, S41},
      {"pmovzxdq", 0x66, {0x0F, 0x38, 0x35}, XX, XX, true, UN, false, false, false, S41},
      {"palignr xmm", 0x66, {0x0F, 0x3A, 0x0F}, XX, XX, true, AL, true, false, false, S3},
      // Insert and extract
      {"pextrb", 0x66, {0x0F, 0x3A, 0x14}, XX, GP, true, UN, true, false, false, S41},
      {"pextrw r/m16", 0x66, {0x0F, 0x3A, 0x15}, XX, GP, true, UN, true, false, false, S41},
      {"pextrd", 0x66, {0x0F, 0x3A, 0x16}, XX, GP, true, UN, true, false, false, S41},
      {"pextrq", 0x66, {0x0F, 0x3A, 0x16}, XX, GP, true, UN, true, true, false, S41},
      {"extractps", 0x66, {0x0F, 0x3A, 0x17}, XX, GP, true, UN, true, false, false, S41},
      {"pextrw xmm", 0x66, {0x0F, 0xC5}, GP, XX, true, NOMEM, true, false},
      {"pinsrb", 0x66, {0x0F, 0x3A, 0x20}, XX, GP, true, UN, true, false, false, S41},
      {"pinsrw xmm", 0x66, {0x0F, 0xC4}, XX, GP, true, UN, true, false},
      {"pinsrd", 0x66, {0x0F, 0x3A, 0x22}, XX, GP, true, UN, true, false, false, S41},
      {"pinsrq", 0x66, {0x0F, 0x3A, 0x22}, XX, GP, true, UN, true, true, false, S41},
      {"insertps", 0x66, {0x0F, 0x3A, 0x21}, XX, XX, true, UN, true, false, false, S41},
  };
}

// Lane widths of the edge states (0: random bits) and states per width.
const unsigned kWidths[5] = {8, 16, 32, 64, 0};
// Five widths of six states make 30 runs for an operand form without an immediate. State k uses
// width kWidths[(k / 6) % 5], so k = 13 gives 32-bit lanes.
const unsigned kStatesPerWidth = 6;

// Runs one encoding over every state, both code sizes where it is valid.
// Immediates walk through 0-255 across the runs, so every value is met.
void sweep(const simd_insn_t &in, std::string *failures, unsigned *runs) {
  // One case object serves all runs, so whatever a run depends on has to be written again before
  // the compare; nothing resets it in between.
  static fp_case_t c;
  for (int mode = 0; mode < 2; mode++) {
    const bool l64 = mode == 0;
    // REX.W cannot be encoded in 32-bit code, where the bytes 0x40 to 0x4F are INC and DEC.
    if (!l64 && in.rexw) continue;
    const cpu_setup_t setup = l64 ? KV_H_LONG64 : KV_H_PROT32;
    // Pairs of reg and rm numbers; an rm of -1 asks simd_encode for the memory operand.
    std::vector<std::pair<unsigned, int>> forms;
    if (in.reg_form)
      for (auto p : simd_reg_pairs(in, l64)) forms.push_back({p.first, (int)p.second});
    if (in.mem != KV_S_NOMEM) forms.push_back({1, -1});
    // Each operand form takes 256 steps and the cast to uint8_t wraps, so each form starts again
    // at 0 and meets every immediate once. The count also starts again for the 32-bit pass.
    unsigned imm = 0;
    for (auto f : forms) {
      const unsigned nstates = in.ib ? 256 : 5 * kStatesPerWidth;
      for (unsigned k = 0; k < nstates; k++) {
        // The modulo matters for the 256 states of the immediate forms: k = 200 gives 33 % 5 = 3,
        // so 64-bit lanes, where 33 alone would run past the array.
        const unsigned w = kWidths[(k / kStatesPerWidth) % 5];
        c.name = in.name;
        c.code = simd_encode(in, f.first, f.second, (uint8_t)(in.ib ? imm++ : 0));
        // The seed depends only on the state number and the operand form, so a failure comes back
        // on the next run and different instructions meet the same states. State 2 of the memory
        // form with reg 1 gives 0x5EED0000 + 1954 + 31 + 0 = 0x5EED07C1.
        simd_state(&c.in, 0x5EED0000u + k * 977 + f.first * 31 + (unsigned)(f.second + 1), w);
        // Register numbers as the encoding has them: 7 is RDI, the implicit address of MASKMOVQ
        // and MASKMOVDQU, and 3 is RBX.
        c.base_reg = in.rdi ? 7 : 3;
        // Has to follow simd_state, which fills c.in, or the store address would be lost.
        if (in.rdi) c.in.r[7] = kSimdRdi;
        const std::string d = fp_oracle_compare(c, setup);
        ++*runs;
        // Once the text reaches 4000 characters no more is added, but the remaining encodings
        // still run and count. An empty result means that host and emulator agree.
        if (!d.empty() && failures->size() < 4000) {
          // An x86 instruction has at most 15 bytes, at three characters each, so 45 and the
          // terminator fit. The size of 4 passed to snprintf is two digits, the space and the
          // terminator, which the next byte overwrites.
          char hex[64] = "";
          for (size_t b = 0; b < c.code.size() && b < 15; b++) snprintf(hex + 3 * b, 4, "%02x ", c.code[b]);
          *failures += std::string(in.name) + (l64 ? " [64] " : " [32] ") + hex + ": " + d + "\n";
        }
      }
    }
  }
}

void sweep_all(const std::vector<simd_insn_t> &table) {
  fp_print_deviations(stdout);
  std::string failures;
  unsigned runs = 0, skipped = 0;
  for (const simd_insn_t &in : table) {
    // The host executes each encoding itself, so one it lacks would fault there and give no result
    // to compare with.
    if (!host_has(in.feature)) {
      skipped++;
      continue;
    }
    sweep(in, &failures, &runs);
  }
  // Comparing with the empty string makes gtest print the whole list of differences in one
  // message.
  EXPECT_EQ(failures, "");
  // Keeps the test from passing when every row was skipped.
  EXPECT_GT(runs, 0u);
  if (skipped) printf("%u encodings skipped: the host lacks their extension\n", skipped);
}

TEST(SimdIntOracle, PackedArithmeticLogicCompareAndTest) { sweep_all(arithmetic()); }

TEST(SimdIntOracle, MovesInsertsAndExtracts) { sweep_all(moves()); }

// Shifts: counts 0 to 70, 2^32, 2^32 + 1, 2^63 and all ones in a register
// and in memory (all 64 bits compared unsigned; an XMM count's high
// quadword holds junk), every immediate 0-255 for the immediate forms. A
// shift by 0 writes its MMX register too (exponent word 0xFFFF), as every
// other count does.
TEST(SimdIntOracle, ShiftCountsAndImmediates) {
  fp_print_deviations(stdout);
  struct shift_t {
    const char *name;
    bool mmx;
    uint8_t op;   // count-operand form 0F op
    uint8_t imm;  // immediate form 0F imm /ext
    // Goes into the reg field of ModRM, where it selects the operation: for 0F 71, /2 is the
    // logical right shift, /4 the arithmetic right shift and /6 the left shift. Quadwords have no
    // arithmetic right shift here, so 0F 73 has no /4 row.
    unsigned ext;
  } const shifts[] = {
      {"psrlw", true, 0xD1, 0x71, 2}, {"psraw", true, 0xE1, 0x71, 4},
      {"psllw", true, 0xF1, 0x71, 6}, {"psrld", true, 0xD2, 0x72, 2},
      {"psrad", true, 0xE2, 0x72, 4},  {"pslld", true, 0xF2, 0x72, 6},
      {"psrlq", true, 0xD3, 0x73, 2}, {"psllq", true, 0xF3, 0x73, 6},
  };
  std::vector<uint64_t> counts;
  // The range crosses the lane width of words (16), doublewords (32) and quadwords (64), with
  // counts just below, at and above each.
  for (uint64_t c = 0; c <= 70; c++) counts.push_back(c);
  // Large counts that look small if cut short: the low 32 bits of 2^32 + 1 are 1, so a handler
  // that reads only those would shift by 1 instead of clearing the lanes. 2^63 and all ones would
  // be negative if taken as signed.
  counts.insert(counts.end(), {1ull << 32, (1ull << 32) + 1, 1ull << 63, ~0ull});
  std::string failures;
  static fp_case_t c;
  unsigned runs = 0;
  // Runs the current c on the host and in the emulator and adds any difference to the list. The
  // caller must have filled c first. ASSERT_TRUE returns from the lambda only, so after a failed
  // host run the sweep goes on with the next case, and that run is not counted.
  auto check = [&](const std::string &what, cpu_setup_t mode) {
    static fp_state_t host, emu;
    fp_fault_t fault;
    ASSERT_TRUE(fp_native_run(c, &host, &fault));
    const int vec = fp_emulator_run(c, mode, &emu);
    fp_mask_t m;
    // One bit per register: 32-bit code reaches only XMM0 to XMM7, so the upper eight are left out
    // of the comparison.
    if (mode == KV_H_PROT32) m.xmm = 0x00FF;
    std::string d;
    // A fault on either side is a failure even if both sides fault, because no operand used here
    // should raise one. fp_emulator_run gives a negative value when there was no exception.
    if (fault.signo || vec >= 0) d = "fault";
    d += fp_compare(host, emu, m);
    runs++;
    if (!d.empty() && failures.size() < 4000) failures += what + ": " + d + "\n";
  };
  for (int l = 0; l < 2; l++) {
    const cpu_setup_t mode = l == 0 ? KV_H_LONG64 : KV_H_PROT32;
    for (const shift_t &sh : shifts) {
      for (int xmm = 0; xmm < 2; xmm++) {
        // Shaped like an mmx2 or xmm2 row, with the count as the rm operand: MMX takes it from
        // unaligned memory, while the XMM form needs an aligned 16-byte operand although only the
        // low 8 bytes are the count.
        const simd_insn_t reg = {sh.name, (uint8_t)(xmm ? 0x66 : 0), {0x0F, sh.op}, xmm ? XX : MM, xmm ? XX : MM,
                                 true, xmm ? AL : UN, false, false};
        for (size_t k = 0; k < counts.size(); k++) {
          for (int mem = 0; mem < 2; mem++) {
            // The state comes first because the count is then written over part of it; the other
            // way round, the count would be replaced by state data.
            simd_state(&c.in, 0x5A1F7000u + k * 7 + mem, kWidths[k % 5]);
            // The value to shift is in register 1 and the count in register 2 or in memory, so the
            // two never share a register.
            c.code = simd_encode(reg, 1, mem ? -1 : 2, 0);
            // For the MMX register count, st[] is indexed from TOP while MM2 is a fixed physical
            // register, so its place is (2 - TOP) & 7: with TOP 5 that is st[5], with TOP 0 it is
            // st[2].
            c.base_reg = 3;
            // The count: MM2 (physical 2), XMM2's low quadword, or the
            // memory operand's first 8 bytes.
            if (mem)
              memcpy(c.in.mem + kSimdBase + (xmm ? kSimdAligned : kSimdUnaligned), &counts[k], 8);
            else if (xmm)
              c.in.xmm[2].xmm_u64[0] = counts[k];
            else
              c.in.x87.st[(2 - ((c.in.x87.swd >> 11) & 7)) & 7].fraction = counts[k];
            char what[96];
            snprintf(what, sizeof(what), "%s %s %s count %llx [%d]", sh.name, xmm ? "xmm" : "mm",
                     mem ? "m64" : "reg", (unsigned long long)counts[k], l ? 32 : 64);
            check(what, mode);
          }
        }
        // The register shifted is the rm operand here, and the reg class is only a filler, as that
        // field holds the opcode extension. There is no memory form.
        const simd_insn_t imm = {sh.name, (uint8_t)(xmm ? 0x66 : 0), {0x0F, sh.imm}, MM, xmm ? XX : MM,
                                 true, NOMEM, true, false};
        for (unsigned n = 0; n < 256; n++) {
          const unsigned rm = l == 0 && (n & 1) ? 10 : 2;  // REX.B: MM2 again, or XMM10
          simd_state(&c.in, 0x1AA70000u + n, kWidths[n % 5]);
          // The extension is passed in the place of the reg number: psrlw mm2, 5 comes out as 0F
          // 71 D2 05, with /2 in the reg field and MM2 in rm.
          c.code = simd_encode(imm, sh.ext, (int)rm, (uint8_t)n);
          char what[96];
          snprintf(what, sizeof(what), "%s %s imm %u [%d]", sh.name, xmm ? "xmm" : "mm", n, l ? 32 : 64);
          check(what, mode);
        }
      }
    }
    // The whole-register byte shifts.
    for (unsigned ext : {3u, 7u}) {
      // Both share 66 0F 73 with the quadword shifts and differ only in the extension, /3 to the
      // right and /7 to the left. The immediate counts bytes, and from 16 on the result is zero.
      const simd_insn_t imm = {ext == 3 ? "psrldq" : "pslldq", 0x66, {0x0F, 0x73}, MM, XX, true, NOMEM, true, false};
      for (unsigned n = 0; n < 256; n++) {
        simd_state(&c.in, 0xB17E0000u + n, kWidths[n % 5]);
        // Odd immediates in 64-bit code use XMM11, which needs REX.B; the others use XMM3.
        c.code = simd_encode(imm, ext, l == 0 && (n & 1) ? 11 : 3, (uint8_t)n);
        char what[64];
        snprintf(what, sizeof(what), "%s imm %u [%d]", imm.name, n, l ? 32 : 64);
        check(what, mode);
      }
    }
  }
  EXPECT_EQ(failures, "");
  // A full sweep makes 14016 runs: 8 shifts * 2 register classes * (75 counts * 2 + 256
  // immediates) + 2 * 256 byte shifts is 7008 for each code size. One code size alone would stay
  // below the bound.
  EXPECT_GT(runs, 10000u);
}

// EMMS empties every tag whatever TOP was; the MMX instructions after it
// refill them.
TEST(SimdIntOracle, EmmsAfterMmxCode) {
  static fp_case_t c;
  for (unsigned k = 0; k < 8; k++) {
    simd_state(&c.in, 0xE3350000u + k, 0);
    // ModRM 0xCA is register form with reg 1 and rm 2. None of the bytes is a REX prefix, so the
    // same code is valid for both code sizes below.
    c.code = {0x0F, 0xFC, 0xCA, 0x0F, 0x77};  // paddb mm1, mm2; emms
    // On odd rounds an MMX instruction follows EMMS, and even one that only reads MM1 marks all
    // tags valid again. Even rounds end with the tags empty, so both outcomes are compared.
    if (k & 1) c.code.insert(c.code.end(), {0x0F, 0x7E, 0xC8});  // movd eax, mm1
    EXPECT_EQ(fp_oracle_compare(c, KV_H_LONG64), "") << k;
    EXPECT_EQ(fp_oracle_compare(c, KV_H_PROT32), "") << k;
  }
}

}  // namespace
