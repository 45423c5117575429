// Table-driven x86 disassembler: one instruction of 16-, 32- or 64-bit code
// to one line of Intel or AT&T text, plus its length.
#ifndef KV_DISASM_DISASM_H
#define KV_DISASM_DISASM_H

#include <cstdint>

#include "kavro.h"

class kv_disassembler_c;

// The decoded instruction, handed to every operand printer.
struct x86_insn {
  bool is_32, is_64;  // code mode
  bool as_32, as_64;  // address size
  bool os_32, os_64;  // operand size
  uint8_t extend8b;   // a REX prefix is present: byte regs 4-7 are spl..dil
  uint8_t rex_r, rex_x, rex_b;  // 0 or 8
  uint8_t seg_override;         // 0-5, or KV_DISASM_NO_SEG
  uint32_t b1;                  // opcode: 0x000-0x0ff, 0x100-0x1ff for 0F xx
  uint32_t ilen;                // length in bytes
  uint8_t modrm, mod, nnn, rm;
  uint8_t sib, scale, index, base;
  uint32_t displacement;  // 16 significant bits with 16-bit addressing
};

// Operand printer: consumes immediate bytes, appends its text.
typedef void (kv_disassembler_c::*kv_disasm_operand_t)(const x86_insn *insn);
// Memory-operand printer chosen by the ModRM decoding.
typedef void (kv_disassembler_c::*kv_disasm_resolve_t)(const x86_insn *insn, unsigned datasize);

// Instruction record.
struct KvDisasmOpcodeInfo_t {
  const char *IntelOpcode;
  const char *AttOpcode;
  kv_disasm_operand_t Operand1, Operand2, Operand3, Operand4;
  uint32_t Attr;  // feature word; not used by the disassembler
};

// Table row: the kind says what Opcode points to (a record or a sub-table).
struct KvDisasmOpcodeTable_t {
  uint32_t Attr;
  const void *OpcodeInfo;
};

enum {
  KV_DISASM_FINAL = 0,
  KV_DISASM_GROUPN = 1,       // by ModRM.reg
  KV_DISASM_SPLIT_MOD = 2,    // row 0 register form, row 1 memory form
  KV_DISASM_FPGROUP = 3,      // x87 escape
  KV_DISASM_3DNOW = 4,        // by the suffix byte
  KV_DISASM_PREFIX_SSE = 5,   // by SSE prefix: none, 66, F3, F2
  KV_DISASM_PREFIX_66 = 6,    // valid only with 66
  KV_DISASM_PREFIX_F2 = 7,
  KV_DISASM_PREFIX_F3 = 8,
  KV_DISASM_GROUP_RM = 9,     // by ModRM.rm
  KV_DISASM_3BYTE_OP = 10,    // 0F 38, 0F 3A
  KV_DISASM_OS64B = 11        // by operand size: 16, 32, 64
};

enum {
  KV_DISASM_SSE_PREFIX_NONE = 0,
  KV_DISASM_SSE_PREFIX_66 = 1,
  KV_DISASM_SSE_PREFIX_F3 = 2,
  KV_DISASM_SSE_PREFIX_F2 = 3
};

// Memory operand sizes.
enum {
  KV_DISASM_B_SIZE = 0,
  KV_DISASM_W_SIZE,
  KV_DISASM_D_SIZE,
  KV_DISASM_Q_SIZE,
  KV_DISASM_O_SIZE,  // dqword
  KV_DISASM_T_SIZE,  // tbyte
  KV_DISASM_X_SIZE   // no size printed
};

#define KV_DISASM_NO_SEG 0xff
#define KV_DISASM_NO_BASE (~(kv_address)0)

// Longest line the printers can produce, with margin.
#define KV_DISASM_TEXT_SIZE 512

class kv_disassembler_c {
 public:
  kv_disassembler_c();

  // Disassembles the instruction at bytes into text (which must hold
  // KV_DISASM_TEXT_SIZE bytes) and returns its length (0 on an internal table
  // error). Exactly 16 bytes are read. A length above 15 marks an over-long
  // encoding (a run of prefixes) that the processor would refuse; it can
  // exceed the 16 bytes given, so a caller dumping the bytes stops at 16.
  // base is the CS base for branch targets, or KV_DISASM_NO_BASE for none.
  unsigned disasm(bool is_32, bool is_64, kv_address base, kv_address ip, const uint8_t *bytes,
                  char *text);
  x86_insn decode(bool is_32, bool is_64, kv_address base, kv_address ip, const uint8_t *bytes,
                  char *text);

  void set_syntax_intel();
  void set_syntax_att();
  void toggle_syntax_mode();

  bool intel_mode;
  bool offset_mode_hex;

  const char *const *general_16bit_regname;
  const char *const *general_8bit_regname;
  const char *const *general_32bit_regname;
  const char *const *general_8bit_regname_rex;
  const char *const *general_64bit_regname;
  const char *const *segment_name;
  const char *const *index16;

  const char *sreg_mod00_base32[16];
  const char *sreg_mod01or10_base32[16];
  const char *sreg_mod00_rm16[8];
  const char *sreg_mod01or10_rm16[8];

 private:
  kv_address db_eip;
  kv_address db_base;
  const uint8_t *instruction;
  char *disbufptr;
  char *disbufend;  // the caller's buffer holds KV_DISASM_TEXT_SIZE bytes
  kv_disasm_resolve_t resolve_modrm;

  // The caller's bytes, padded so that no encoding can read past them.
  uint8_t ibuf[64];

  void initialize_modrm_segregs();

  // Byte fetch (advances db_eip together with the cursor).
  uint8_t fetch_byte() {
    db_eip++;
    return *instruction++;
  }
  uint8_t peek_byte() const { return *instruction; }
  uint16_t fetch_word() {
    uint16_t lo = fetch_byte();
    return (uint16_t)(lo | (fetch_byte() << 8));
  }
  uint32_t fetch_dword() {
    uint32_t lo = fetch_word();
    return lo | ((uint32_t)fetch_word() << 16);
  }
  uint64_t fetch_qword() {
    uint64_t lo = fetch_dword();
    return lo | ((uint64_t)fetch_dword() << 32);
  }

  void dis_sprintf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  void dis_putc(char ch);

  void decode_modrm(x86_insn *insn);

  // Memory printers (resolve.cc).
  void resolve16_mod0(const x86_insn *insn, unsigned datasize);
  void resolve16_mod1or2(const x86_insn *insn, unsigned datasize);
  void resolve32_mod0(const x86_insn *insn, unsigned datasize);
  void resolve32_mod1or2(const x86_insn *insn, unsigned datasize);
  void resolve32_mod0_rm4(const x86_insn *insn, unsigned datasize);
  void resolve32_mod1or2_rm4(const x86_insn *insn, unsigned datasize);
  void resolve64_mod0(const x86_insn *insn, unsigned datasize);
  void resolve64_mod1or2(const x86_insn *insn, unsigned datasize);
  void resolve64_mod0_rm4(const x86_insn *insn, unsigned datasize);
  void resolve64_mod1or2_rm4(const x86_insn *insn, unsigned datasize);
  void print_datasize(unsigned size);
  void print_memory_access16(unsigned datasize, const char *seg, const char *index, uint16_t disp);
  void resolve_no_sib(const x86_insn *insn, unsigned datasize, bool a64);
  void resolve_sib(const x86_insn *insn, unsigned datasize, bool a64);
  // 32-bit (wide = 0) and 64-bit addressing.
  void print_memory_access(unsigned datasize, const char *seg, const char *base,
                           const char *index, unsigned scale, int32_t disp, bool wide);
  const char *default_segment(const x86_insn *insn, const char *fallback) const;

  // Shared bodies of the operand families (dis_groups.cc).
  void OP_O(const x86_insn *insn, unsigned size);
  void OP_M(const x86_insn *insn, unsigned size);
  void OP_X(const x86_insn *insn, unsigned size);
  void OP_Y(const x86_insn *insn, unsigned size);
  void OP_sY(const x86_insn *insn, unsigned size);
  void OP_E(const x86_insn *insn, unsigned size, unsigned regsize);
  void OP_W(const x86_insn *insn, unsigned size);
  void OP_Q(const x86_insn *insn, unsigned size);
  void print_reg(unsigned regsize, unsigned reg, bool extend8b);
  void print_xmm(unsigned reg);
  void print_relative(const x86_insn *insn, int64_t disp);

 public:
  // Operand printers named by the instruction records.
  void AL_Reg(const x86_insn *insn);
  void CL_Reg(const x86_insn *insn);
  void AX_Reg(const x86_insn *insn);
  void DX_Reg(const x86_insn *insn);
  void EAX_Reg(const x86_insn *insn);
  void RAX_Reg(const x86_insn *insn);
  void CS(const x86_insn *insn);
  void DS(const x86_insn *insn);
  void ES(const x86_insn *insn);
  void SS(const x86_insn *insn);
  void FS(const x86_insn *insn);
  void GS(const x86_insn *insn);
  void Sw(const x86_insn *insn);
  void Cd(const x86_insn *insn);
  void Cq(const x86_insn *insn);
  void Dd(const x86_insn *insn);
  void Dq(const x86_insn *insn);
  void Td(const x86_insn *insn);
  void Reg8(const x86_insn *insn);
  void RX(const x86_insn *insn);
  void ERX(const x86_insn *insn);
  void RRX(const x86_insn *insn);
  void Gb(const x86_insn *insn);
  void Gw(const x86_insn *insn);
  void Gd(const x86_insn *insn);
  void Gq(const x86_insn *insn);
  void Gy(const x86_insn *insn);
  void Rw(const x86_insn *insn);
  void Rd(const x86_insn *insn);
  void Rq(const x86_insn *insn);
  void Ry(const x86_insn *insn);
  void Eb(const x86_insn *insn);
  void Ew(const x86_insn *insn);
  void Ed(const x86_insn *insn);
  void Eq(const x86_insn *insn);
  void Ey(const x86_insn *insn);
  void Ebd(const x86_insn *insn);
  void Ewd(const x86_insn *insn);
  void Pq(const x86_insn *insn);
  void Nq(const x86_insn *insn);
  void Qd(const x86_insn *insn);
  void Qq(const x86_insn *insn);
  void Vq(const x86_insn *insn);
  void Vdq(const x86_insn *insn);
  void Vss(const x86_insn *insn);
  void Vsd(const x86_insn *insn);
  void Vps(const x86_insn *insn);
  void Vpd(const x86_insn *insn);
  void Udq(const x86_insn *insn);
  void Ups(const x86_insn *insn);
  void Upd(const x86_insn *insn);
  void Ww(const x86_insn *insn);
  void Wd(const x86_insn *insn);
  void Wq(const x86_insn *insn);
  void Wss(const x86_insn *insn);
  void Wsd(const x86_insn *insn);
  void Wdq(const x86_insn *insn);
  void Wps(const x86_insn *insn);
  void Wpd(const x86_insn *insn);
  void ST0(const x86_insn *insn);
  void STi(const x86_insn *insn);
  void Ma(const x86_insn *insn);
  void Mp(const x86_insn *insn);
  void Ms(const x86_insn *insn);
  void Mx(const x86_insn *insn);
  void Mb(const x86_insn *insn);
  void Mw(const x86_insn *insn);
  void Md(const x86_insn *insn);
  void Mq(const x86_insn *insn);
  void Mt(const x86_insn *insn);
  void Mdq(const x86_insn *insn);
  void Mps(const x86_insn *insn);
  void Mpd(const x86_insn *insn);
  void Mss(const x86_insn *insn);
  void Msd(const x86_insn *insn);
  void Ob(const x86_insn *insn);
  void Ow(const x86_insn *insn);
  void Od(const x86_insn *insn);
  void Oq(const x86_insn *insn);
  void Xb(const x86_insn *insn);
  void Xw(const x86_insn *insn);
  void Xd(const x86_insn *insn);
  void Xq(const x86_insn *insn);
  void Yb(const x86_insn *insn);
  void Yw(const x86_insn *insn);
  void Yd(const x86_insn *insn);
  void Yq(const x86_insn *insn);
  void sYq(const x86_insn *insn);
  void sYdq(const x86_insn *insn);
  void I1(const x86_insn *insn);
  void Ib(const x86_insn *insn);
  void Iw(const x86_insn *insn);
  void Id(const x86_insn *insn);
  void Iq(const x86_insn *insn);
  void sIbw(const x86_insn *insn);
  void sIbd(const x86_insn *insn);
  void sIbq(const x86_insn *insn);
  void sIdq(const x86_insn *insn);
  void IbIb(const x86_insn *insn);
  void IwIb(const x86_insn *insn);
  void Apw(const x86_insn *insn);
  void Apd(const x86_insn *insn);
  void Jb(const x86_insn *insn);
  void Jw(const x86_insn *insn);
  void Jd(const x86_insn *insn);
};

// The instruction log's disassembler (Intel syntax, decimal offsets once
// the processor's log first uses it).
extern kv_disassembler_c disassembler;

#endif
