// Decoder edge cases: prefix rules, REX placement, segment defaults and
// overrides, RIP-relative and SIB forms, the 15-byte limit, LOCK rules, the
// fetch window, immediates, escapes and groups, the SSE gate, feature
// removal, names, and that every byte sequence decodes.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/decoder.h"
#include "cpu/instr.h"
#include "cpu/kv_ia_opcodes.h"

#include "decoder_test_util.h"

namespace {

using kv_decoder_test::DecoderFixture;
using Bytes = std::vector<uint8_t>;

// Marks an expectation as not checked. It is negative, so it cannot equal a register number or a
// 32-bit value widened to int64_t.
const int kAny = -1;

// One encoding and what it must decode to. Length, result and opcode are compared for each row,
// the fields after them only when they differ from kAny.
struct EdgeCase {
  const char *what;
  int bits;
  Bytes bytes;
  int rc;           // fetchDecode's result with exactly these bytes available
  unsigned opcode;  // KV_IA_...
  int seg = kAny, nnn = kAny, rm = kAny, base = kAny, index = kAny, scale = kAny;
  // Held in 64 bits so an unsigned displacement stays positive: a disp8 of F8 is expected as
  // 0xFFFFFFF8, not as -8.
  int64_t displ = kAny;  // displ32u (displ16u in 16-bit addressing)
  int64_t imm = kAny;    // Id (Iq with imm_q)
  bool imm_q = false;
};

// Fills the mandatory fields and leaves the rest at kAny. It returns by value, so the with_
// helpers can wrap the call and add expectations.
EdgeCase C(const char *what, int bits, Bytes b, int rc, unsigned op) {
  EdgeCase e;
  e.what = what;
  e.bits = bits;
  e.bytes = std::move(b);
  e.rc = rc;
  e.opcode = op;
  return e;
}
// Sets a base other than kAny, which also makes Table demand a resolver and KV_TMP_REGISTER in rm.
// That is why no rm is passed here.
EdgeCase with_mem(EdgeCase e, int seg, int base, int index, int64_t displ, int scale = kAny) {
  e.seg = seg;
  e.base = base;
  e.index = index;
  e.displ = displ;
  e.scale = scale;
  return e;
}
// Either argument may be kAny, as in the FLD and XCHG rows, where only rm is checked.
EdgeCase with_regs(EdgeCase e, int nnn, int rm) {
  e.nnn = nnn;
  e.rm = rm;
  return e;
}
// Without q the value is compared with the zero-extended Id, so a sign-extended byte FF is written
// as 0xFFFFFFFF. With q it is compared with all 64 bits of Iq.
EdgeCase with_imm(EdgeCase e, int64_t imm, bool q = false) {
  e.imm = imm;
  e.imm_q = q;
  return e;
}

const unsigned DS = KV_SEG_REG_DS, SS = KV_SEG_REG_SS, ES = KV_SEG_REG_ES, FS = KV_SEG_REG_FS,
               GS = KV_SEG_REG_GS;
// NIL is a real expectation, that the decoder reports no base or index, whereas kAny would skip
// the check.
const int NIL = KV_NIL_REGISTER, RIP = KV_64BIT_REG_RIP;

// The bytes of a row must form exactly one instruction: Table expects the length to equal their
// count and the decode to fail with one byte less.
std::vector<EdgeCase> edge_cases() {
  std::vector<EdgeCase> v;
  // Mandatory prefixes: F2/F3 override 66, the first 66 stays otherwise.
  v.push_back(C("66 F3 0F 10: F3 wins", 32, {0x66, 0xF3, 0x0F, 0x10, 0xC1}, 0, KV_IA_MOVSS_VssWss));
  // The same prefixes in the other order pick the same opcode, so the choice does not depend on
  // which of 66 and F3 comes last.
  v.push_back(C("F3 66 0F 10: F3 wins", 32, {0xF3, 0x66, 0x0F, 0x10, 0xC1}, 0, KV_IA_MOVSS_VssWss));
  v.push_back(C("66 0F 10", 32, {0x66, 0x0F, 0x10, 0xC1}, 0, KV_IA_MOVUPD_VpdWpd));
  v.push_back(C("F2 66 0F 10", 64, {0xF2, 0x66, 0x0F, 0x10, 0xC1}, 0, KV_IA_MOVSD_VsdWsd));
  v.push_back(C("0F 10 without prefix", 64, {0x0F, 0x10, 0xC1}, 0, KV_IA_MOVUPS_VpsWps));
  v.push_back(C("66 0F 38 F0 (no MOVBE form with 66 is refused)", 32,
                {0x66, 0x0F, 0x38, 0xF0, 0x00}, 0, KV_IA_MOVBE_GwEw));
  // Here both prefixes count: F2 selects CRC32 and 66 still narrows the source to Ew.
  v.push_back(C("66 F2 0F 38 F1: CRC32 with 16-bit operand", 32,
                {0x66, 0xF2, 0x0F, 0x38, 0xF1, 0xC1}, 0, KV_IA_CRC32_GdEw));
  v.push_back(C("0F 7F without prefix: MMX store", 32, {0x0F, 0x7F, 0x08}, 0, KV_IA_MOVQ_QqPq));
  v.push_back(C("F3 0F 7F: store, swapped register form", 32, {0xF3, 0x0F, 0x7F, 0xCA}, 0,
                KV_IA_MOVDQU_WdqVdq));
  // ModRM CA holds reg 1 and rm 2, but the register form of this store is decoded with the two
  // exchanged. The destination register 2 therefore lands in nnn and the source 1 in rm.
  v.back() = with_regs(v.back(), 2, 1);
  // REX only directly before the opcode; a later REX replaces an earlier one.
  v.push_back(with_regs(C("66 48 89 C0: 64-bit MOV", 64, {0x66, 0x48, 0x89, 0xC0}, 0, KV_IA_MOV_EqGq), 0, 0));
  // The 66 between REX and the opcode voids REX.W, and then acts itself as the operand-size
  // prefix.
  v.push_back(C("48 66 89 C0: REX cancelled, 16-bit MOV", 64, {0x48, 0x66, 0x89, 0xC0}, 0, KV_IA_MOV_EwGw));
  // The ES override has no effect on the segment in 64-bit mode but still separates REX from the
  // opcode, so the operand falls back to 32 bits.
  v.push_back(C("48 26 89 C0: REX cancelled by an ignored override", 64, {0x48, 0x26, 0x89, 0xC0}, 0,
                KV_IA_MOV64_EdGd));
  // 41 replaces 48, so W is lost and B remains. ModRM C0 with REX.B gives reg 0 and rm 8, which
  // the exchange for this store opcode turns into nnn 8 and rm 0.
  v.push_back(with_regs(C("48 41 89 C0: only REX.B counts", 64, {0x48, 0x41, 0x89, 0xC0}, 0,
                          KV_IA_MOV64_EdGd), 8, 0));
  // REX.R makes reg 8 and leaves rm 0; after the exchange the destination 0 is in nnn and r8 in
  // rm.
  v.push_back(with_regs(C("4C 89 C0: REX.R with the operand exchange", 64, {0x4C, 0x89, 0xC0}, 0,
                          KV_IA_MOV_EqGq), 0, 8));
  // ModRM C8 is reg 1, rm 0. In a load, reg is already the destination, so nothing is exchanged.
  v.push_back(with_regs(C("8B C8: load form keeps nnn and rm", 32, {0x8B, 0xC8}, 0, KV_IA_MOV32_GdEd), 1, 0));
  v.push_back(C("48 0F AF: REX before the 0F escape counts", 64, {0x48, 0x0F, 0xAF, 0xC1}, 0, KV_IA_IMUL_GqEq));
  // Segments: ignored overrides in 64-bit mode, FS and GS kept, defaults.
  v.push_back(with_mem(C("26 8B 00 in 64-bit mode: ES ignored", 64, {0x26, 0x8B, 0x00}, 0, KV_IA_MOV64_GdEd),
                       DS, 0, NIL, 0));
  // The CS override must be dropped without disturbing the default segment, which a base of rbp
  // sets to SS.
  v.push_back(with_mem(C("2E 8B 45 00: [rbp] keeps SS", 64, {0x2E, 0x8B, 0x45, 0x00}, 0, KV_IA_MOV64_GdEd),
                       SS, 5, NIL, 0));
  v.push_back(with_mem(C("64 8B 00: FS", 64, {0x64, 0x8B, 0x00}, 0, KV_IA_MOV64_GdEd), FS, 0, NIL, 0));
  v.push_back(with_mem(C("65 8B 00: GS", 64, {0x65, 0x8B, 0x00}, 0, KV_IA_MOV64_GdEd), GS, 0, NIL, 0));
  // r13 shares its low three bits with rbp, so the default segment has to be chosen from the full
  // number, 13, and not from the ModRM field, 5.
  v.push_back(with_mem(C("41 8B 45 00: [r13] is DS", 64, {0x41, 0x8B, 0x45, 0x00}, 0, KV_IA_MOV64_GdEd),
                       DS, 13, NIL, 0));
  v.push_back(with_mem(C("26 8B 00 in 32-bit mode: ES", 32, {0x26, 0x8B, 0x00}, 0, KV_IA_MOV32_GdEd),
                       ES, 0, NIL, 0));
  v.push_back(with_mem(C("26 64 8B 00: the last override wins", 32, {0x26, 0x64, 0x8B, 0x00}, 0,
                         KV_IA_MOV32_GdEd), FS, 0, NIL, 0));
  v.push_back(with_mem(C("8B 45 08: [ebp+8] is SS", 32, {0x8B, 0x45, 0x08}, 0, KV_IA_MOV32_GdEd), SS, 5, NIL, 8));
  v.push_back(with_mem(C("3E 8B 45 08: DS override", 32, {0x3E, 0x8B, 0x45, 0x08}, 0, KV_IA_MOV32_GdEd),
                       DS, 5, NIL, 8));
  v.push_back(with_mem(C("8B 04 24: [esp] is SS", 32, {0x8B, 0x04, 0x24}, 0, KV_IA_MOV32_GdEd), SS, 4, NIL, 0));
  // RIP-relative and absolute forms.
  v.push_back(with_mem(C("8B 05 disp32: RIP-relative", 64, {0x8B, 0x05, 0x10, 0, 0, 0}, 0, KV_IA_MOV64_GdEd),
                       DS, RIP, NIL, 0x10));
  // REX.B does not turn mod 0, rm 5 into r13, since that test uses the three-bit field. The
  // displacement of -16 is compared as its raw 32 bits.
  v.push_back(with_mem(C("41 8B 05: RIP-relative with REX.B", 64, {0x41, 0x8B, 0x05, 0xF0, 0xFF, 0xFF, 0xFF}, 0,
                         KV_IA_MOV64_GdEd), DS, RIP, NIL, 0xFFFFFFF0));
  // The same ModRM byte as the RIP-relative rows, but outside 64-bit mode it means a bare disp32
  // with no base.
  v.push_back(with_mem(C("8B 05 in 32-bit mode: absolute", 32, {0x8B, 0x05, 0x78, 0x56, 0x34, 0x12}, 0,
                         KV_IA_MOV32_GdEd), DS, NIL, NIL, 0x12345678));
  // SIB: base 5 with mod 0 has no base; index 4 without REX.X has no index.
  v.push_back(with_mem(C("8B 04 25 disp32", 64, {0x8B, 0x04, 0x25, 0x78, 0x56, 0x34, 0x12}, 0,
                         KV_IA_MOV64_GdEd), DS, NIL, NIL, 0x12345678));
  // As with RIP-relative, the no-base test looks at the three-bit field, so base 13 is dropped
  // just as base 5 is.
  v.push_back(with_mem(C("41 8B 04 25: base 13, mod 0", 64, {0x41, 0x8B, 0x04, 0x25, 1, 0, 0, 0}, 0,
                         KV_IA_MOV64_GdEd), DS, NIL, NIL, 1));
  // Index field 4 means no index only while REX.X is clear. With it the number becomes 4 + 8 = 12,
  // a usable register.
  v.push_back(with_mem(C("42 8B 04 25: REX.X makes index 12", 64, {0x42, 0x8B, 0x04, 0x25, 1, 0, 0, 0}, 0,
                         KV_IA_MOV64_GdEd), DS, NIL, 12, 1, 0));
  // SIB AD is scale 2, index 5 and base 5, which under mod 0 means no base. ebp used as an index
  // does not select SS.
  v.push_back(with_mem(C("8B 04 AD: [ebp*4+disp32], DS", 32, {0x8B, 0x04, 0xAD, 0, 1, 0, 0}, 0,
                         KV_IA_MOV32_GdEd), DS, NIL, 5, 0x100, 2));
  // SIB 25 again has base field 5, but mod is 1 here, so rbp is a true base and brings SS with it.
  v.push_back(with_mem(C("8B 44 25 08: [rbp+8] via SIB is SS", 64, {0x8B, 0x44, 0x25, 0x08}, 0,
                         KV_IA_MOV64_GdEd), SS, 5, NIL, 8));
  // SIB 8E splits into scale 2, index 1 and base 6. The scale is kept as a shift count, so 2 means
  // times four.
  v.push_back(with_mem(C("8B 44 8E F8: index, scale, negative disp8", 32, {0x8B, 0x44, 0x8E, 0xF8}, 0,
                         KV_IA_MOV32_GdEd), DS, 6, 1, 0xFFFFFFF8, 2));
  v.push_back(with_mem(C("67 8B 00: 32-bit addressing in 64-bit mode", 64, {0x67, 0x8B, 0x00}, 0,
                         KV_IA_MOV64_GdEd), DS, 0, NIL, 0));
  // 16-bit addressing.
  v.push_back(with_mem(C("8B 06 disp16: no base", 16, {0x8B, 0x06, 0x34, 0x12}, 0, KV_IA_MOV_GwEw),
                       DS, NIL, NIL, 0x1234));
  // rm 6 means a bare disp16 only with mod 0. With mod 1 it is bp, register 5.
  v.push_back(with_mem(C("8B 46 02: [bp+2] is SS", 16, {0x8B, 0x46, 0x02}, 0, KV_IA_MOV_GwEw), SS, 5, NIL, 2));
  v.push_back(with_mem(C("8B 00: [bx+si]", 16, {0x8B, 0x00}, 0, KV_IA_MOV_GwEw), DS, 3, 6, 0));
  v.push_back(with_mem(C("8B 02: [bp+si] is SS", 16, {0x8B, 0x02}, 0, KV_IA_MOV_GwEw), SS, 5, 6, 0));
  // The byte FF is sign-extended to the 16-bit address size, so the expected displacement is
  // 0xFFFF.
  v.push_back(with_mem(C("8B 43 FF: [bp+di-1]", 16, {0x8B, 0x43, 0xFF}, 0, KV_IA_MOV_GwEw), SS, 5, 7, 0xFFFF));
  // In 16-bit code the prefix works the other way round and widens the operand to 32 bits; the
  // address stays [bx+si].
  v.push_back(C("66 8B 00 in 16-bit code: 32-bit operand", 16, {0x66, 0x8B, 0x00}, 0, KV_IA_MOV32_GdEd));
  // LOCK.
  v.push_back(C("F0 01 C0: LOCK with a register destination", 32, {0xF0, 0x01, 0xC0}, 1, KV_IA_ERROR));
  // ModRM 00 names memory where C0 above named a register, and only that difference makes the LOCK
  // acceptable.
  v.push_back(C("F0 01 00: LOCK ADD to memory", 32, {0xF0, 0x01, 0x00}, 0, KV_IA_ADD_EdGd));
  v.push_back(C("F0 8B 00: MOV is not lockable", 32, {0xF0, 0x8B, 0x00}, 1, KV_IA_ERROR));
  v.push_back(C("F0 90: no ModRM", 64, {0xF0, 0x90}, 1, KV_IA_ERROR));
  v.push_back(C("F0 0F C7 08: LOCK CMPXCHG8B", 32, {0xF0, 0x0F, 0xC7, 0x08}, 0, KV_IA_CMPXCHG8B));
  v.push_back(C("F0 48 0F C7 08: LOCK CMPXCHG16B", 64, {0xF0, 0x48, 0x0F, 0xC7, 0x08}, 0, KV_IA_CMPXCHG16B));
  // ModRM 38 selects /7, CMP, in a group whose other members can be locked, so the rule must be
  // applied after the group is resolved. The refused form still has its full length of four bytes.
  v.push_back(C("F0 80 38 01: CMP is not lockable", 32, {0xF0, 0x80, 0x38, 0x01}, 1, KV_IA_ERROR));
  // Escapes and groups.
  v.push_back(C("0F 01 C1: VMCALL", 64, {0x0F, 0x01, 0xC1}, 1, KV_IA_VMCALL));
  v.push_back(C("0F 01 C3: VMRESUME", 32, {0x0F, 0x01, 0xC3}, 1, KV_IA_VMRESUME));
  v.push_back(C("0F 01 38: INVLPG", 32, {0x0F, 0x01, 0x38}, 0, KV_IA_INVLPG));
  v.push_back(C("0F 01 00 in 64-bit mode: SGDT64", 64, {0x0F, 0x01, 0x00}, 0, KV_IA_SGDT64_Ms));
  v.push_back(C("0F 01 F8 outside 64-bit mode", 32, {0x0F, 0x01, 0xF8}, 1, KV_IA_ERROR));
  // ModRM F8 is the register form of /7, whose memory form, 38, is INVLPG above. The mode decides
  // whether it is SWAPGS or undefined.
  v.push_back(C("0F 01 F8: SWAPGS", 64, {0x0F, 0x01, 0xF8}, 0, KV_IA_SWAPGS));
  v.push_back(C("0F AE E8: LFENCE", 64, {0x0F, 0xAE, 0xE8}, 0, KV_IA_LFENCE));
  // E8 and 28 are both /5: the register form is LFENCE and the memory form XRSTOR.
  v.push_back(C("0F AE 28: XRSTOR", 64, {0x0F, 0xAE, 0x28}, 0, KV_IA_XRSTOR));
  v.push_back(C("0F AE 30: /6 memory is undefined", 64, {0x0F, 0xAE, 0x30}, 1, KV_IA_ERROR));
  v.push_back(C("F3 0F AE C0: RDFSBASE", 64, {0xF3, 0x0F, 0xAE, 0xC0}, 0, KV_IA_RDFSBASE));
  v.push_back(C("0F AE C0 without F3", 64, {0x0F, 0xAE, 0xC0}, 1, KV_IA_ERROR));
  // ModRM 00 would normally address memory, but the mod bits are ignored for these moves, so rm is
  // register 0.
  v.push_back(with_regs(C("0F 20 00: CR moves are register forms", 32, {0x0F, 0x20, 0x00}, 0, KV_IA_MOV_RdCR0),
                        0, 0));
  v.push_back(C("0F 22 D8 in 64-bit mode", 64, {0x0F, 0x22, 0xD8}, 0, KV_IA_MOV_CR3Rq));
  // so are test register moves: no displacement after a mod of 2
  v.push_back(with_regs(C("0F 26 80: TR moves too", 32, {0x0F, 0x26, 0x80}, 0, KV_IA_MOV_TdRd), 0, 0));
  // 47 has mod 1, which would take a disp8 in an ordinary instruction. The expected length of
  // three bytes shows that none is read.
  v.push_back(C("0F 24 47 in 16-bit code", 16, {0x0F, 0x24, 0x47}, 0, KV_IA_MOV_RdTd));
  v.push_back(C("0F 71 D1 03: MMX shift by immediate", 32, {0x0F, 0x71, 0xD1, 0x03}, 0, KV_IA_PSRLW_PqIb));
  v.push_back(C("66 0F 73 D9 04: PSRLDQ", 32, {0x66, 0x0F, 0x73, 0xD9, 0x04}, 0, KV_IA_PSRLDQ_UdqIb));
  // The undefined form still consumes its immediate, so its length is four bytes, the same as with
  // 66.
  v.push_back(C("0F 73 D9 04: /3 needs 66", 32, {0x0F, 0x73, 0xD9, 0x04}, 1, KV_IA_ERROR));
  v.push_back(C("0F C7 30: VMPTRLD", 64, {0x0F, 0xC7, 0x30}, 0, KV_IA_VMPTRLD_Mq));
  v.push_back(C("66 0F C7 30: VMCLEAR", 64, {0x66, 0x0F, 0xC7, 0x30}, 0, KV_IA_VMCLEAR_Mq));
  // One ModRM byte, 30, gives VMPTRLD, VMCLEAR or VMXON depending on the mandatory prefix alone.
  v.push_back(C("F3 0F C7 30: VMXON", 64, {0xF3, 0x0F, 0xC7, 0x30}, 0, KV_IA_VMXON_Mq));
  // x87 escapes.
  v.push_back(with_regs(C("D9 C1: FLD ST(1)", 32, {0xD9, 0xC1}, 0, KV_IA_FLD_STi), kAny, 1));
  v.push_back(C("DE C1: FADDP", 32, {0xDE, 0xC1}, 0, KV_IA_FADD_STi_ST0));
  v.push_back(C("D9 E8: FLD1", 64, {0xD9, 0xE8}, 0, KV_IA_FLD1));
  v.push_back(C("DD 18: FSTP m64", 32, {0xDD, 0x18}, 0, KV_IA_FSTP_DOUBLE_REAL));
  v.push_back(C("DB E3: FNINIT", 32, {0xDB, 0xE3}, 0, KV_IA_FNINIT));
  v.push_back(C("DF E0: FNSTSW AX", 64, {0xDF, 0xE0}, 0, KV_IA_FNSTSW_AX));
  v.push_back(C("D9 08: D9 /1 is undefined", 32, {0xD9, 0x08}, 1, KV_IA_ERROR));
  v.push_back(C("D9 D1: undefined register form", 32, {0xD9, 0xD1}, 1, KV_IA_ERROR));
  v.push_back(C("DA E9: FUCOMPP", 32, {0xDA, 0xE9}, 0, KV_IA_FUCOMPP));
  // ModRM 2C has rm 4, so escape opcodes must fetch a SIB byte like other memory forms.
  v.push_back(C("DB 2C 24: FLD m80 via SIB", 32, {0xDB, 0x2C, 0x24}, 0, KV_IA_FLD_EXTENDED_REAL));
  // Opcodes the host disassembler has no name for.
  v.push_back(C("D6: SALC", 32, {0xD6}, 0, KV_IA_SALC));
  v.push_back(C("D6 in 64-bit mode", 64, {0xD6}, 1, KV_IA_ERROR));
  v.push_back(C("0F A6 C0", 32, {0x0F, 0xA6, 0xC0}, 0, KV_IA_CMPXCHG_XBTS));
  v.push_back(C("0F A7 00", 32, {0x0F, 0xA7, 0x00}, 0, KV_IA_CMPXCHG_IBTS));
  v.push_back(C("DB E4: FSETPM", 32, {0xDB, 0xE4}, 0, KV_IA_FPLEGACY));
  // 90 in its forms.
  v.push_back(C("90: NOP", 64, {0x90}, 0, KV_IA_NOP));
  v.push_back(C("F3 90: PAUSE", 64, {0xF3, 0x90}, 0, KV_IA_PAUSE));
  v.push_back(C("F3 41 90: PAUSE", 64, {0xF3, 0x41, 0x90}, 0, KV_IA_PAUSE));
  // REX.B changes the register from 0 to 8, so this is a real exchange and must not be taken for
  // NOP.
  v.push_back(with_regs(C("41 90: XCHG r8d, eax", 64, {0x41, 0x90}, 0, KV_IA_XCHG_ERXEAX), kAny, 8));
  v.push_back(with_regs(C("49 90: XCHG r8, rax", 64, {0x49, 0x90}, 0, KV_IA_XCHG_RRXRAX), kAny, 8));
  // REX.W alone leaves register 0, so there is still nothing to exchange.
  v.push_back(C("48 90: still NOP", 64, {0x48, 0x90}, 0, KV_IA_NOP));
  v.push_back(C("F3 90 in 32-bit code: PAUSE", 32, {0xF3, 0x90}, 0, KV_IA_PAUSE));
  // Immediates.
  v.push_back(with_imm(C("83 C0 FF: sign-extended to 32 bits", 32, {0x83, 0xC0, 0xFF}, 0, KV_IA_ADD_EdId),
                       0xFFFFFFFF));
  // The byte is extended only to the operand size, and the upper half of Id stays zero.
  v.push_back(with_imm(C("83 C0 FF in 16-bit code", 16, {0x83, 0xC0, 0xFF}, 0, KV_IA_ADD_EwIw), 0xFFFF));
  v.push_back(with_imm(C("48 B8 imm64", 64, {0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8}, 0, KV_IA_MOV_RRXIq),
                       0x0807060504030201, true));
  v.push_back(with_imm(C("A1 moffs64", 64, {0xA1, 1, 2, 3, 4, 5, 6, 7, 8}, 0, KV_IA_MOV_EAXOq),
                       0x0807060504030201, true));
  // The address-size prefix cuts the offset to four bytes. Its top bit is set on purpose: the
  // result must be zero-extended, not 0xFFFFFFFF84030201.
  v.push_back(with_imm(C("67 A1 moffs32", 64, {0x67, 0xA1, 1, 2, 3, 0x84}, 0, KV_IA_MOV_EAXOq), 0x84030201,
                       true));
  v.push_back(with_imm(C("A1 moffs16 in 16-bit code", 16, {0xA1, 0x34, 0x12}, 0, KV_IA_MOV_AXOd), 0x1234));
  // The offset of -2 is kept in Id as 32 bits even in 64-bit mode. The result is 1 because an
  // unconditional jump ends the trace.
  v.push_back(with_imm(C("EB FE: branch offset into Id", 64, {0xEB, 0xFE}, 1, KV_IA_JMP_Jq), 0xFFFFFFFE));
  v.push_back(with_imm(C("74 FE in 16-bit code", 16, {0x74, 0xFE}, 0, KV_IA_JZ_Jw), 0xFFFE));
  // Id holds the 32 immediate bits as fetched, so this row does not show their extension to the
  // 64-bit operand.
  v.push_back(with_imm(C("48 81 C0: 32-bit immediate of a 64-bit ADD", 64, {0x48, 0x81, 0xC0, 1, 0, 0, 0x80}, 0,
                         KV_IA_ADD_EqId), 0x80000001));
  v.push_back(C("C8 10 00 02: ENTER", 32, {0xC8, 0x10, 0x00, 0x02}, 0, KV_IA_ENTER32_IwIb));
  v.push_back(C("9A: far CALL", 32, {0x9A, 0x78, 0x56, 0x34, 0x12, 0x10, 0x00}, 1, KV_IA_CALL32_Ap));
  // Trace ends.
  v.push_back(C("E8: CALL ends the trace", 64, {0xE8, 0, 0, 0, 0}, 1, KV_IA_CALL_Jq));
  v.push_back(C("C3: RET ends the trace", 32, {0xC3}, 1, KV_IA_RETnear32));
  v.push_back(C("CD 80: INT ends the trace", 32, {0xCD, 0x80}, 1, KV_IA_INT_Ib));
  v.push_back(C("E2 FE: LOOP ends the trace", 64, {0xE2, 0xFE}, 1, KV_IA_LOOP64_Jb));
  // Conditional jumps return 0 and let the trace run on, unlike LOOP, which returns 1.
  v.push_back(C("0F 84: Jcc does not", 32, {0x0F, 0x84, 0, 0, 0, 0}, 0, KV_IA_JZ_Jd));
  // The 15-byte limit.
  v.push_back(C("14 prefixes and NOP: 15 bytes", 32,
                {0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x90}, 0,
                KV_IA_NOP));
  // The count is four prefixes, opcode, ModRM, SIB, four displacement and four immediate bytes: 4
  // + 3 + 4 + 4 = 15. REX.W outranks 66, otherwise the immediate would take only two bytes.
  v.push_back(C("66 67 2E 48 81 84 88 ...: a full 15-byte instruction", 64,
                {0x66, 0x67, 0x2E, 0x48, 0x81, 0x84, 0x88, 0x78, 0x56, 0x34, 0x12, 0x01, 0x00, 0x00, 0x00}, 0,
                KV_IA_ADD_EqId));
  return v;
}

class DecoderEdgeTest : public DecoderFixture {};

// A wrong result stops the whole table at that row because of the ASSERT. The other mismatches are
// reported and the loop goes on.
TEST_F(DecoderEdgeTest, Table) {
  for (const EdgeCase &e : edge_cases()) {
    SCOPED_TRACE(e.what);
    kvInstruction_c i;
    const unsigned n = (unsigned)e.bytes.size();
    ASSERT_EQ(decode(e.bits, e.bytes, &i), e.rc);
    EXPECT_EQ(i.ilen(), n);
    // Names are compared instead of numbers so that a failure prints which opcode was decoded.
    EXPECT_STREQ(get_kv_opcode_name((uint16_t)i.getIaOpcode()), get_kv_opcode_name((uint16_t)e.opcode));
    if (e.seg != kAny) {
      EXPECT_EQ((int)i.seg(), e.seg);
    }
    if (e.nnn != kAny) {
      EXPECT_EQ((int)i.nnn(), e.nnn);
    }
    if (e.rm != kAny) {
      EXPECT_EQ((int)i.rm(), e.rm);
    }
    // A row with NIL as its base enters here too: a memory operand without a base still needs a
    // resolver.
    if (e.base != kAny) {
      EXPECT_EQ((int)i.sibBase(), e.base);
      EXPECT_EQ((int)i.rm(), KV_TMP_REGISTER);
      EXPECT_NE(i.ResolveModrm, nullptr);
    }
    if (e.index != kAny) {
      EXPECT_EQ((int)i.sibIndex(), e.index);
    }
    if (e.scale != kAny) {
      EXPECT_EQ((int)i.sibScale(), e.scale);
    }
    if (e.displ != kAny) {
      // The 16-bit displacement applies only to 16-bit code that has no address-size override.
      const bool as16 = e.bits == 16 && !i.as32L();
      EXPECT_EQ(as16 ? (int64_t)i.displ16u() : (int64_t)i.displ32u(), e.displ);
    }
    if (e.imm != kAny) {
      EXPECT_EQ(e.imm_q ? (int64_t)i.Iq() : (int64_t)i.Id(), e.imm);
    }
    // One byte less is always an instruction crossing the end of the window.
    kvInstruction_c j;
    // This holds for refused encodings and trace ends as well: the decoder must read a whole
    // instruction before it may return 1.
    EXPECT_EQ(decode(e.bits, e.bytes.data(), n - 1, &j), -1);
  }
}

TEST_F(DecoderEdgeTest, SixteenBytesNeverDecode) {
  Bytes b(15, 0x2E);
  b.push_back(0x90);
  kvInstruction_c i;
  // The window is given as 32 bytes, so -1 has to come from the length limit and not from the end
  // of the window.
  for (int bits : {16, 32, 64}) EXPECT_EQ(decode(bits, b.data(), 32, &i), -1) << bits;
  Bytes add = {0x66, 0x67, 0x2E, 0x48, 0x81, 0x84, 0x88, 0x78, 0x56, 0x34, 0x12, 0x01, 0x00, 0x00, 0x00};
  // The prefix goes in front so that REX stays next to the opcode. The last immediate byte becomes
  // the sixteenth.
  add.insert(add.begin(), 0x3E);  // one prefix more: 16 bytes
  EXPECT_EQ(decode(64, add.data(), 32, &i), -1);
}

TEST_F(DecoderEdgeTest, ResolversComputeOffsets) {
  kv_gen_reg_t regs[KV_GEN_REG_COUNT];
  // The cases need fixed register values, so the registers are copied here and put back after the
  // loop.
  memcpy(regs, kv_cpu.gen_reg, sizeof(regs));
  kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = 0x1000;
  // High bits are set so that 64-bit and 32-bit addressing differ. rcx*4 is 0xFFFFFFFC00000040, or
  // 0x40 when cut to 32 bits; adding 0x1000 - 0x10 gives the two expected offsets.
  kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx = 0xFFFFFFFF00000010ull;
  // bx + si + 0x20 is 0xFFF0 + 0x20 + 0x20 = 0x10030, which must be cut to 0x0030.
  kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = 0xFFF0;
  kv_cpu.gen_reg[KV_64BIT_REG_RSI].rrx = 0x20;
  // The resolver adds the displacement to RIP as stored, without the instruction's own six bytes.
  // RIP must therefore already point past the instruction when an address is resolved.
  kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = 0x400000;
  // An absent base or index decodes to this register number, which has its own slot. Zero there
  // means it adds nothing to an address.
  kv_cpu.gen_reg[KV_NIL_REGISTER].rrx = 0;
  struct {
    int bits;
    Bytes bytes;
    uint64_t offset;
  } cases[] = {
      {64, {0x8B, 0x44, 0x88, 0xF0}, 0xFFFFFFFC00001030ull},  // [rax+rcx*4-0x10]
      {64, {0x8B, 0x05, 0x00, 0x01, 0x00, 0x00}, 0x400100},    // [rip+0x100]
      {64, {0x67, 0x8B, 0x44, 0x88, 0xF0}, 0x1030},           // [eax+ecx*4-0x10]
      {32, {0x8B, 0x80, 0x00, 0xF0, 0xFF, 0xFF}, 0},  // [eax-0x1000] wraps in 32 bits
      {16, {0x8B, 0x40, 0x20}, 0x0030},                       // [bx+si+0x20] wraps in 16 bits
      {16, {0x8B, 0x06, 0x34, 0x12}, 0x1234},                 // [0x1234]
  };
  for (const auto &c : cases) {
    kvInstruction_c i;
    ASSERT_EQ(decode(c.bits, c.bytes, &i), 0);
    ASSERT_NE(i.ResolveModrm, nullptr);
    EXPECT_EQ(i.ResolveModrm(&i), c.offset) << kv_decoder_test::hex(c.bytes);
  }
  memcpy(kv_cpu.gen_reg, regs, sizeof(regs));
}

// Every opcode byte, ModRM byte and mandatory prefix decodes in both
// decoders: a result, a length within 15 bytes, a known opcode and a handler.
TEST_F(DecoderEdgeTest, EveryByteSequenceDecodes) {
  // A zero stands for no prefix and is skipped when the buffer is built. Outside 64-bit mode 48
  // and 41 are one-byte opcodes, so those passes decode just DEC or INC.
  const uint8_t prefixes[][2] = {{0, 0}, {0x66, 0}, {0xF3, 0}, {0xF2, 0}, {0x48, 0}, {0x66, 0x41}};
  unsigned bad = 0;
  const int info = kv_cpu.getonoff(LOGLEV_INFO);
  kv_cpu.setonoff(LOGLEV_INFO, ACT_IGNORE);  // LOCK refusals are logged
  for (int bits : {16, 32, 64}) {
    for (unsigned op = 0; op < 512; op++) {
      for (unsigned modrm = 0; modrm < 256; modrm++) {
        for (const auto &pfx : prefixes) {
          // The zero fill supplies any displacement or immediate, and 32 bytes exceed the length
          // limit, so a negative result cannot be blamed on a short window.
          uint8_t buf[32] = {};
          unsigned n = 0;
          for (uint8_t p : pfx)
            if (p) buf[n++] = p;
          // Bit 8 of op stands for the 0F escape: 0x1AF is written as 0F AF.
          if (op >= 0x100) buf[n++] = 0x0F;
          buf[n++] = (uint8_t)op;
          // after 0F 38 / 0F 3A the sweep byte is the third opcode byte
          buf[n++] = (uint8_t)modrm;
          // For 0F 38 and 0F 3A this copy is the ModRM byte. Otherwise it is there for a SIB,
          // displacement or immediate byte to use.
          buf[n++] = (uint8_t)modrm;
          kvInstruction_c i;
          const int rc = decode(bits, buf, sizeof(buf), &i);
          // An undefined encoding passes as KV_IA_ERROR, provided it has a length and a handler,
          // since callers may call execute without a null check.
          if (rc < 0 || i.ilen() == 0 || i.ilen() > 15 || i.getIaOpcode() >= KV_IA_LAST ||
              i.execute == nullptr) {
            // The sweep makes over two million decodes, so only the first ten failures are printed
            // while all are counted.
            if (bad++ < 10)
              ADD_FAILURE() << bits << "-bit opcode 0x" << std::hex << op << " modrm 0x" << modrm;
          }
        }
      }
    }
  }
  kv_cpu.setonoff(LOGLEV_INFO, info);
  EXPECT_EQ(bad, 0u);
}

TEST_F(DecoderEdgeTest, SseGate) {
  kvInstruction_c i;
  // The flag is read while decoding: it takes effect here with no call to init_FetchDecodeTables.
  kv_cpu.sse_ok = 0;
  ASSERT_EQ(decode(32, {0x0F, 0x58, 0xC1}, &i), 1);  // ADDPS: the trace ends
  EXPECT_EQ(i.getIaOpcode(), (unsigned)KV_IA_ADDPS_VpsWps);
  // KvError is accepted too, because a row whose handler no source defines is bound to it.
  EXPECT_TRUE(i.execute == kv_no_sse_handler || i.execute == &kv_cpu_c::KvError);
  EXPECT_EQ(decode(32, {0x0F, 0xFC, 0xC1}, &i), 0);  // MMX PADDB is not gated
  EXPECT_EQ(decode(64, {0xF3, 0x0F, 0x38, 0xF1, 0xC1}, &i), 1);  // nothing with F3
  EXPECT_EQ(decode(64, {0xF2, 0x0F, 0x38, 0xF1, 0xC1}, &i), 0);  // CRC32 needs no SSE
  kv_cpu.sse_ok = 1;
  // The same bytes now return 0, which shows that the earlier trace end came from the gate.
  EXPECT_EQ(decode(32, {0x0F, 0x58, 0xC1}, &i), 0);
}

TEST_F(DecoderEdgeTest, FeatureRemovalKeepsRowsWithAnyFeature) {
  const KvExecutePtr_tR err = &kv_cpu_c::KvError;
  // A removed row keeps its place in the table. Both handlers become KvError and the flags are
  // cleared, so no SSE check is left on it.
  auto removed = [&](unsigned op) {
    return KvOpcodesTable[op].execute1 == err && KvOpcodesTable[op].execute2 == err &&
           KvOpcodesTable[op].flags == 0;
  };
  kv_cpu.isa_extensions_bitmask = KV_CPU_X87;
  // The mask is applied only when the tables are built, so each change to it needs this call
  // before it shows.
  init_FetchDecodeTables();
  EXPECT_TRUE(removed(KV_IA_MOVQ_EqPq));
  EXPECT_TRUE(removed(KV_IA_CPUID));
  EXPECT_TRUE(removed(KV_IA_ADDPS_VpsWps));
  EXPECT_EQ(KvOpcodesTable[KV_IA_FLD1].execute2, KvOpcodesTableDefault[KV_IA_FLD1].execute2);
  // This opcode's feature word is 0, meaning it requires nothing, so no mask removes it.
  EXPECT_EQ(KvOpcodesTable[KV_IA_ADD_EbGb].execute1, KvOpcodesTableDefault[KV_IA_ADD_EbGb].execute1);
  kvInstruction_c i;
  decode(32, {0x0F, 0xA2}, &i);
  // Removal changes the handler and not the decoding: the opcode is still reported as CPUID, but
  // running it goes to KvError.
  EXPECT_EQ(i.getIaOpcode(), (unsigned)KV_IA_CPUID);
  EXPECT_EQ(i.execute, err);

  // One matching feature bit is enough. MOVQ_EqPq was removed under x87 alone and stays with
  // either of these two by itself.
  for (uint32_t one : {KV_CPU_MMX, KV_CPU_X86_64}) {
    kv_cpu.isa_extensions_bitmask = one;
    init_FetchDecodeTables();
    EXPECT_EQ(KvOpcodesTable[KV_IA_MOVQ_EqPq].execute1, KvOpcodesTableDefault[KV_IA_MOVQ_EqPq].execute1);
    EXPECT_EQ(KvOpcodesTable[KV_IA_MOVQ_EqPq].execute2, KvOpcodesTableDefault[KV_IA_MOVQ_EqPq].execute2);
  }
  // A later machine with more features gets its rows back.
  kv_cpu.isa_extensions_bitmask = 0x0FFFFFFF;
  // Rebuilding has to start from the default table and not from the current one, or rows removed
  // above would stay lost.
  init_FetchDecodeTables();
  EXPECT_EQ(memcmp(KvOpcodesTable, KvOpcodesTableDefault, sizeof(KvOpcodesTable)), 0);
  EXPECT_EQ(KvOpcodesTable[KV_IA_ADDPS_VpsWps].flags, (uint32_t)KV_OPCODE_NEEDS_SSE);
}

TEST_F(DecoderEdgeTest, NamesAndFeatureWords) {
  EXPECT_STREQ(get_kv_opcode_name(0), "KV_IA_ERROR");
  EXPECT_STREQ(get_kv_opcode_name(1), "KV_IA_AAA");
  EXPECT_STREQ(get_kv_opcode_name(1218), "KV_IA_INVVPID");
  // 1218 is the last number with a name. Past it the result is a null pointer, so a caller must
  // check before printing, and an opcode added at the end moves both bounds.
  EXPECT_EQ(get_kv_opcode_name(1219), nullptr);
  EXPECT_EQ(KvOpcodeFeatures[KV_IA_FISTTP16], (uint32_t)(KV_CPU_X87 | KV_CPU_SSE3));
  EXPECT_EQ(KvOpcodeFeatures[KV_IA_ADD_EbGb], 0u);
  // execute1 serves the memory form and execute2 the register form. The error row fills both, so a
  // refused encoding has a handler whichever form it had.
  EXPECT_EQ(KvOpcodesTableDefault[KV_IA_ERROR].execute1, &kv_cpu_c::KvError);
  EXPECT_EQ(KvOpcodesTableDefault[KV_IA_ERROR].execute2, &kv_cpu_c::KvError);
  // Register-only rows have no memory form.
  EXPECT_EQ(KvOpcodesTableDefault[KV_IA_AAA].execute1, nullptr);
}

TEST_F(DecoderEdgeTest, KvErrorRaisesUndefinedOpcode) {
  kvInstruction_c i;
  decode(32, {0x0F, 0xFF, 0xC0}, &i);  // UD0 is undefined here
  ASSERT_EQ(i.getIaOpcode(), 0u);
  const uint32_t armed = kv_cpu.jmp_buf_armed;
  // A value preset to something other than the expected vector, so the check below cannot pass on
  // a leftover.
  kv_cpu.pending_exception_vector = 0xFF;
  // KvError does not return: it jumps back here, setjmp then yields nonzero and the block is
  // skipped.
  if (setjmp(kv_cpu.jmp_buf_env) == 0) {
    kv_cpu.jmp_buf_armed = 1;
    i.execute(&i);
    ADD_FAILURE() << "KvError returned";
  }
  // Reached after the jump as well as after a plain return, so the flag does not stay set once
  // this frame's buffer is gone. armed is not changed after setjmp, so its value survives the
  // jump.
  kv_cpu.jmp_buf_armed = armed;
  EXPECT_EQ(kv_cpu.pending_exception_vector, (uint32_t)KV_UD_EXCEPTION);
  EXPECT_EQ(kv_cpu.pending_exception_error_code, 0);
}

}  // namespace
