// Operand printers named by the instruction records.
#include "disasm/disasm.h"

void kv_disassembler_c::print_reg(unsigned regsize, unsigned reg, bool extend8b) {
  switch (regsize) {
    case KV_DISASM_B_SIZE:
      if (reg < 4 || reg >= 8 || extend8b) dis_sprintf("%s", general_8bit_regname_rex[reg & 15]);
      else dis_sprintf("%s", general_8bit_regname[reg]);
      break;
    case KV_DISASM_W_SIZE: dis_sprintf("%s", general_16bit_regname[reg & 15]); break;
    case KV_DISASM_D_SIZE: dis_sprintf("%s", general_32bit_regname[reg & 15]); break;
    default: dis_sprintf("%s", general_64bit_regname[reg & 15]); break;
  }
}

void kv_disassembler_c::print_xmm(unsigned reg) {
  dis_sprintf(intel_mode ? "xmm%d" : "%%xmm%d", reg & 15);
}

// Fixed registers and segments.
void kv_disassembler_c::AL_Reg(const x86_insn *) { dis_sprintf("%s", general_8bit_regname[0]); }
void kv_disassembler_c::CL_Reg(const x86_insn *) { dis_sprintf("%s", general_8bit_regname[1]); }
void kv_disassembler_c::AX_Reg(const x86_insn *) { dis_sprintf("%s", general_16bit_regname[0]); }
void kv_disassembler_c::DX_Reg(const x86_insn *) { dis_sprintf("%s", general_16bit_regname[2]); }
void kv_disassembler_c::EAX_Reg(const x86_insn *) { dis_sprintf("%s", general_32bit_regname[0]); }
void kv_disassembler_c::RAX_Reg(const x86_insn *) { dis_sprintf("%s", general_64bit_regname[0]); }
void kv_disassembler_c::ES(const x86_insn *) { dis_sprintf("%s", segment_name[0]); }
void kv_disassembler_c::CS(const x86_insn *) { dis_sprintf("%s", segment_name[1]); }
void kv_disassembler_c::SS(const x86_insn *) { dis_sprintf("%s", segment_name[2]); }
void kv_disassembler_c::DS(const x86_insn *) { dis_sprintf("%s", segment_name[3]); }
void kv_disassembler_c::FS(const x86_insn *) { dis_sprintf("%s", segment_name[4]); }
void kv_disassembler_c::GS(const x86_insn *) { dis_sprintf("%s", segment_name[5]); }
void kv_disassembler_c::Sw(const x86_insn *insn) { dis_sprintf("%s", segment_name[insn->nnn & 7]); }

// Control, debug and test registers.
void kv_disassembler_c::Cd(const x86_insn *insn) {
  dis_sprintf(intel_mode ? "cr%d" : "%%cr%d", insn->nnn);
}
void kv_disassembler_c::Cq(const x86_insn *insn) { Cd(insn); }
void kv_disassembler_c::Dd(const x86_insn *insn) {
  dis_sprintf(intel_mode ? "dr%d" : "%%dr%d", insn->nnn);
}
void kv_disassembler_c::Dq(const x86_insn *insn) { Dd(insn); }
void kv_disassembler_c::Td(const x86_insn *insn) {
  dis_sprintf(intel_mode ? "tr%d" : "%%tr%d", insn->nnn);
}

// Register in the low three opcode bits.
void kv_disassembler_c::Reg8(const x86_insn *insn) {
  print_reg(KV_DISASM_B_SIZE, (insn->b1 & 7) | insn->rex_b, insn->extend8b);
}
void kv_disassembler_c::RX(const x86_insn *insn) {
  print_reg(KV_DISASM_W_SIZE, (insn->b1 & 7) | insn->rex_b, false);
}
void kv_disassembler_c::ERX(const x86_insn *insn) {
  print_reg(KV_DISASM_D_SIZE, (insn->b1 & 7) | insn->rex_b, false);
}
void kv_disassembler_c::RRX(const x86_insn *insn) {
  print_reg(KV_DISASM_Q_SIZE, (insn->b1 & 7) | insn->rex_b, false);
}

// Register in ModRM.reg.
void kv_disassembler_c::Gb(const x86_insn *insn) { print_reg(KV_DISASM_B_SIZE, insn->nnn, insn->extend8b); }
void kv_disassembler_c::Gw(const x86_insn *insn) { print_reg(KV_DISASM_W_SIZE, insn->nnn, false); }
void kv_disassembler_c::Gd(const x86_insn *insn) { print_reg(KV_DISASM_D_SIZE, insn->nnn, false); }
void kv_disassembler_c::Gq(const x86_insn *insn) { print_reg(KV_DISASM_Q_SIZE, insn->nnn, false); }
void kv_disassembler_c::Gy(const x86_insn *insn) {
  print_reg(insn->os_64 ? KV_DISASM_Q_SIZE : KV_DISASM_D_SIZE, insn->nnn, false);
}

// Register in ModRM.rm.
void kv_disassembler_c::Rw(const x86_insn *insn) { print_reg(KV_DISASM_W_SIZE, insn->rm, false); }
void kv_disassembler_c::Rd(const x86_insn *insn) { print_reg(KV_DISASM_D_SIZE, insn->rm, false); }
void kv_disassembler_c::Rq(const x86_insn *insn) { print_reg(KV_DISASM_Q_SIZE, insn->rm, false); }
void kv_disassembler_c::Ry(const x86_insn *insn) {
  print_reg(insn->os_64 ? KV_DISASM_Q_SIZE : KV_DISASM_D_SIZE, insn->rm, false);
}

// Register or memory.
void kv_disassembler_c::OP_E(const x86_insn *insn, unsigned size, unsigned regsize) {
  if (insn->mod == 3) print_reg(regsize, insn->rm, insn->extend8b);
  else (this->*resolve_modrm)(insn, size);
}
void kv_disassembler_c::Eb(const x86_insn *insn) { OP_E(insn, KV_DISASM_B_SIZE, KV_DISASM_B_SIZE); }
void kv_disassembler_c::Ew(const x86_insn *insn) { OP_E(insn, KV_DISASM_W_SIZE, KV_DISASM_W_SIZE); }
void kv_disassembler_c::Ed(const x86_insn *insn) { OP_E(insn, KV_DISASM_D_SIZE, KV_DISASM_D_SIZE); }
void kv_disassembler_c::Eq(const x86_insn *insn) { OP_E(insn, KV_DISASM_Q_SIZE, KV_DISASM_Q_SIZE); }
void kv_disassembler_c::Ey(const x86_insn *insn) {
  unsigned size = insn->os_64 ? KV_DISASM_Q_SIZE : KV_DISASM_D_SIZE;
  OP_E(insn, size, size);
}
void kv_disassembler_c::Ebd(const x86_insn *insn) { OP_E(insn, KV_DISASM_B_SIZE, KV_DISASM_D_SIZE); }
void kv_disassembler_c::Ewd(const x86_insn *insn) { OP_E(insn, KV_DISASM_W_SIZE, KV_DISASM_D_SIZE); }

// MMX.
void kv_disassembler_c::Pq(const x86_insn *insn) {
  dis_sprintf(intel_mode ? "mm%d" : "%%mm%d", insn->nnn & 7);
}
void kv_disassembler_c::Nq(const x86_insn *insn) {
  dis_sprintf(intel_mode ? "mm%d" : "%%mm%d", insn->rm & 7);
}
void kv_disassembler_c::OP_Q(const x86_insn *insn, unsigned size) {
  if (insn->mod == 3) Nq(insn);
  else (this->*resolve_modrm)(insn, size);
}
void kv_disassembler_c::Qd(const x86_insn *insn) { OP_Q(insn, KV_DISASM_D_SIZE); }
void kv_disassembler_c::Qq(const x86_insn *insn) { OP_Q(insn, KV_DISASM_Q_SIZE); }

// XMM.
void kv_disassembler_c::Vq(const x86_insn *insn) { print_xmm(insn->nnn); }
void kv_disassembler_c::Vdq(const x86_insn *insn) { print_xmm(insn->nnn); }
void kv_disassembler_c::Vss(const x86_insn *insn) { print_xmm(insn->nnn); }
void kv_disassembler_c::Vsd(const x86_insn *insn) { print_xmm(insn->nnn); }
void kv_disassembler_c::Vps(const x86_insn *insn) { print_xmm(insn->nnn); }
void kv_disassembler_c::Vpd(const x86_insn *insn) { print_xmm(insn->nnn); }
void kv_disassembler_c::Udq(const x86_insn *insn) { print_xmm(insn->rm); }
void kv_disassembler_c::Ups(const x86_insn *insn) { print_xmm(insn->rm); }
void kv_disassembler_c::Upd(const x86_insn *insn) { print_xmm(insn->rm); }
void kv_disassembler_c::OP_W(const x86_insn *insn, unsigned size) {
  if (insn->mod == 3) print_xmm(insn->rm);
  else (this->*resolve_modrm)(insn, size);
}
void kv_disassembler_c::Ww(const x86_insn *insn) { OP_W(insn, KV_DISASM_W_SIZE); }
void kv_disassembler_c::Wd(const x86_insn *insn) { OP_W(insn, KV_DISASM_D_SIZE); }
void kv_disassembler_c::Wq(const x86_insn *insn) { OP_W(insn, KV_DISASM_Q_SIZE); }
void kv_disassembler_c::Wss(const x86_insn *insn) { OP_W(insn, KV_DISASM_D_SIZE); }
void kv_disassembler_c::Wsd(const x86_insn *insn) { OP_W(insn, KV_DISASM_Q_SIZE); }
void kv_disassembler_c::Wdq(const x86_insn *insn) { OP_W(insn, KV_DISASM_O_SIZE); }
void kv_disassembler_c::Wps(const x86_insn *insn) { OP_W(insn, KV_DISASM_O_SIZE); }
void kv_disassembler_c::Wpd(const x86_insn *insn) { OP_W(insn, KV_DISASM_O_SIZE); }

// x87 stack.
void kv_disassembler_c::ST0(const x86_insn *) { dis_sprintf(intel_mode ? "st(0)" : "%%st(0)"); }
void kv_disassembler_c::STi(const x86_insn *insn) {
  dis_sprintf(intel_mode ? "st(%d)" : "%%st(%d)", insn->rm & 7);
}

// Memory only.
void kv_disassembler_c::OP_M(const x86_insn *insn, unsigned size) {
  if (insn->mod == 3) dis_sprintf("(bad)");
  else (this->*resolve_modrm)(insn, size);
}
void kv_disassembler_c::Ma(const x86_insn *insn) { OP_M(insn, KV_DISASM_X_SIZE); }
void kv_disassembler_c::Mp(const x86_insn *insn) { OP_M(insn, KV_DISASM_X_SIZE); }
void kv_disassembler_c::Ms(const x86_insn *insn) { OP_M(insn, KV_DISASM_X_SIZE); }
void kv_disassembler_c::Mx(const x86_insn *insn) { OP_M(insn, KV_DISASM_X_SIZE); }
void kv_disassembler_c::Mb(const x86_insn *insn) { OP_M(insn, KV_DISASM_B_SIZE); }
void kv_disassembler_c::Mw(const x86_insn *insn) { OP_M(insn, KV_DISASM_W_SIZE); }
void kv_disassembler_c::Md(const x86_insn *insn) { OP_M(insn, KV_DISASM_D_SIZE); }
void kv_disassembler_c::Mq(const x86_insn *insn) { OP_M(insn, KV_DISASM_Q_SIZE); }
void kv_disassembler_c::Mt(const x86_insn *insn) { OP_M(insn, KV_DISASM_T_SIZE); }
void kv_disassembler_c::Mdq(const x86_insn *insn) { OP_M(insn, KV_DISASM_O_SIZE); }
void kv_disassembler_c::Mps(const x86_insn *insn) { OP_M(insn, KV_DISASM_O_SIZE); }
void kv_disassembler_c::Mpd(const x86_insn *insn) { OP_M(insn, KV_DISASM_O_SIZE); }
void kv_disassembler_c::Mss(const x86_insn *insn) { OP_M(insn, KV_DISASM_D_SIZE); }
void kv_disassembler_c::Msd(const x86_insn *insn) { OP_M(insn, KV_DISASM_Q_SIZE); }

// Direct offset (moffs): its width is the address size.
void kv_disassembler_c::OP_O(const x86_insn *insn, unsigned size) {
  const char *seg = default_segment(insn, segment_name[3]);
  print_datasize(size);
  if (insn->as_64) {
    uint64_t off = fetch_qword();
    dis_sprintf("%s:0x%08x%08x", seg, (unsigned)(off >> 32), (unsigned)off);
  } else if (insn->as_32) {
    dis_sprintf("%s:0x%x", seg, (unsigned)fetch_dword());
  } else {
    dis_sprintf("%s:0x%x", seg, (unsigned)fetch_word());
  }
}
void kv_disassembler_c::Ob(const x86_insn *insn) { OP_O(insn, KV_DISASM_B_SIZE); }
void kv_disassembler_c::Ow(const x86_insn *insn) { OP_O(insn, KV_DISASM_W_SIZE); }
void kv_disassembler_c::Od(const x86_insn *insn) { OP_O(insn, KV_DISASM_D_SIZE); }
void kv_disassembler_c::Oq(const x86_insn *insn) { OP_O(insn, KV_DISASM_Q_SIZE); }

// String operands: the index register follows the address size.
static const char *kv_disasm_string_reg(const kv_disassembler_c *d, const x86_insn *insn,
                                        unsigned reg) {
  if (insn->as_64) return d->general_64bit_regname[reg];
  if (insn->as_32) return d->general_32bit_regname[reg];
  return d->general_16bit_regname[reg];
}

void kv_disassembler_c::OP_X(const x86_insn *insn, unsigned size) {
  const char *seg = default_segment(insn, segment_name[3]);
  print_datasize(size);
  dis_sprintf(intel_mode ? "%s:[%s]" : "%s:(%s)", seg, kv_disasm_string_reg(this, insn, 6));
}
void kv_disassembler_c::OP_Y(const x86_insn *insn, unsigned size) {
  print_datasize(size);
  dis_sprintf(intel_mode ? "%s:[%s]" : "%s:(%s)", segment_name[0],
              kv_disasm_string_reg(this, insn, 7));
}
void kv_disassembler_c::OP_sY(const x86_insn *insn, unsigned size) {
  const char *seg = default_segment(insn, segment_name[3]);
  print_datasize(size);
  dis_sprintf(intel_mode ? "%s:[%s]" : "%s:(%s)", seg, kv_disasm_string_reg(this, insn, 7));
}
void kv_disassembler_c::Xb(const x86_insn *insn) { OP_X(insn, KV_DISASM_B_SIZE); }
void kv_disassembler_c::Xw(const x86_insn *insn) { OP_X(insn, KV_DISASM_W_SIZE); }
void kv_disassembler_c::Xd(const x86_insn *insn) { OP_X(insn, KV_DISASM_D_SIZE); }
void kv_disassembler_c::Xq(const x86_insn *insn) { OP_X(insn, KV_DISASM_Q_SIZE); }
void kv_disassembler_c::Yb(const x86_insn *insn) { OP_Y(insn, KV_DISASM_B_SIZE); }
void kv_disassembler_c::Yw(const x86_insn *insn) { OP_Y(insn, KV_DISASM_W_SIZE); }
void kv_disassembler_c::Yd(const x86_insn *insn) { OP_Y(insn, KV_DISASM_D_SIZE); }
void kv_disassembler_c::Yq(const x86_insn *insn) { OP_Y(insn, KV_DISASM_Q_SIZE); }
void kv_disassembler_c::sYq(const x86_insn *insn) { OP_sY(insn, KV_DISASM_Q_SIZE); }
void kv_disassembler_c::sYdq(const x86_insn *insn) { OP_sY(insn, KV_DISASM_O_SIZE); }

// Immediates.
void kv_disassembler_c::I1(const x86_insn *) { dis_sprintf(intel_mode ? "1" : "$1"); }
void kv_disassembler_c::Ib(const x86_insn *) {
  dis_sprintf(intel_mode ? "0x%02x" : "$0x%02x", (unsigned)fetch_byte());
}
void kv_disassembler_c::Iw(const x86_insn *) {
  dis_sprintf(intel_mode ? "0x%04x" : "$0x%04x", (unsigned)fetch_word());
}
void kv_disassembler_c::Id(const x86_insn *) {
  dis_sprintf(intel_mode ? "0x%08x" : "$0x%08x", (unsigned)fetch_dword());
}
void kv_disassembler_c::Iq(const x86_insn *) {
  uint64_t v = fetch_qword();
  dis_sprintf(intel_mode ? "0x%08x%08x" : "$0x%08x%08x", (unsigned)(v >> 32), (unsigned)v);
}
void kv_disassembler_c::sIbw(const x86_insn *) {
  uint16_t v = (uint16_t)(int16_t)(int8_t)fetch_byte();
  dis_sprintf(intel_mode ? "0x%04x" : "$0x%04x", (unsigned)v);
}
void kv_disassembler_c::sIbd(const x86_insn *) {
  uint32_t v = (uint32_t)(int32_t)(int8_t)fetch_byte();
  dis_sprintf(intel_mode ? "0x%08x" : "$0x%08x", (unsigned)v);
}
void kv_disassembler_c::sIbq(const x86_insn *) {
  uint64_t v = (uint64_t)(int64_t)(int8_t)fetch_byte();
  dis_sprintf(intel_mode ? "0x%08x%08x" : "$0x%08x%08x", (unsigned)(v >> 32), (unsigned)v);
}
void kv_disassembler_c::sIdq(const x86_insn *) {
  uint64_t v = (uint64_t)(int64_t)(int32_t)fetch_dword();
  dis_sprintf(intel_mode ? "0x%08x%08x" : "$0x%08x%08x", (unsigned)(v >> 32), (unsigned)v);
}
void kv_disassembler_c::IbIb(const x86_insn *) {
  unsigned a = fetch_byte(), b = fetch_byte();
  if (intel_mode) dis_sprintf("0x%02x, 0x%02x", a, b);
  else dis_sprintf("$0x%02x, $0x%02x", b, a);
}
void kv_disassembler_c::IwIb(const x86_insn *) {
  unsigned a = fetch_word(), b = fetch_byte();
  if (intel_mode) dis_sprintf("0x%04x, 0x%02x", a, b);
  else dis_sprintf("$0x%02x, $0x%04x", b, a);
}

// Far pointers: the offset comes first in the bytes, the selector after it.
void kv_disassembler_c::Apw(const x86_insn *) {
  unsigned off = fetch_word(), sel = fetch_word();
  dis_sprintf("%04x:%04x", sel, off);
}
void kv_disassembler_c::Apd(const x86_insn *) {
  unsigned off = fetch_dword(), sel = fetch_word();
  dis_sprintf("%04x:%08x", sel, off);
}

// Relative branches.
void kv_disassembler_c::print_relative(const x86_insn *insn, int64_t disp) {
  if (offset_mode_hex) {
    uint64_t v = (uint64_t)disp;
    if (insn->is_64) dis_sprintf(".+0x%08x%08x", (unsigned)(v >> 32), (unsigned)v);
    else if (insn->os_32) dis_sprintf(".+0x%08x", (unsigned)v);
    else dis_sprintf(".+0x%04x", (unsigned)(v & 0xffff));
  } else {
    dis_sprintf(".%+d", (int)disp);
  }
  if (db_base == KV_DISASM_NO_BASE) return;
  if (insn->is_64) {
    uint64_t t = db_base + db_eip + (uint64_t)disp;
    dis_sprintf(" (0x%08x%08x)", (unsigned)(t >> 32), (unsigned)t);
  } else if (insn->os_32) {
    dis_sprintf(" (0x%08x)", (unsigned)(db_base + db_eip + (uint64_t)disp));
  } else {
    dis_sprintf(" (0x%08x)", (unsigned)(db_base + ((db_eip + (uint64_t)disp) & 0xffff)));
  }
}
void kv_disassembler_c::Jb(const x86_insn *insn) {
  int8_t d = (int8_t)fetch_byte();
  print_relative(insn, d);
}
void kv_disassembler_c::Jw(const x86_insn *insn) {
  int16_t d = (int16_t)fetch_word();
  print_relative(insn, d);
}
void kv_disassembler_c::Jd(const x86_insn *insn) {
  int32_t d = (int32_t)fetch_dword();
  print_relative(insn, d);
}
