// ModRM, SIB and displacement decoding, and the memory-operand printers of
// 16-, 32- and 64-bit addressing.
#include <cstdio>

#include "disasm/disasm.h"

// Turns a ModRM byte and the bytes after it into memory-operand text in two stages. decode_modrm
// takes ModRM, SIB and displacement from the shared cursor in encoding order and stores the
// matching printer in resolve_modrm; that printer later picks the segment, base and index names,
// and print_memory_access16 or print_memory_access writes them. The address size, the REX fields
// and b1 must be set before decoding starts. The displacement is written only when the encoding
// has one, so it must already be zero.
void kv_disassembler_c::decode_modrm(x86_insn *insn) {
  insn->modrm = fetch_byte();
  insn->mod = insn->modrm >> 6;
  // rex_r and rex_b are 0 or 8, so OR extends the 3-bit fields to 0-15. ModRM 0x44 without REX
  // gives mod 1, nnn 0, rm 4.
  insn->nnn = ((insn->modrm >> 3) & 7) | insn->rex_r;
  insn->rm = (insn->modrm & 7) | insn->rex_b;

  // Moves to and from control, debug and test registers are register forms
  // whatever the mod bits say (no SIB or displacement follows).
  if ((insn->b1 >= 0x120 && insn->b1 <= 0x124) || insn->b1 == 0x126) insn->mod = 3;
  // Register forms leave resolve_modrm as it was, so it must not be called for mod 3.
  if (insn->mod == 3) return;

  // This test comes before as_64 is looked at, so 64-bit addressing needs as_32 set as well.
  if (!insn->as_32) {
    // The byte is sign-extended to 16 bits and the upper half stays clear: 0xfe becomes 0xfffe.
    if (insn->mod == 1) insn->displacement = (uint16_t)(int16_t)(int8_t)fetch_byte();
    else if (insn->mod == 2 || (insn->rm & 7) == 6) insn->displacement = fetch_word();
    resolve_modrm = insn->mod == 0 ? &kv_disassembler_c::resolve16_mod0
                                   : &kv_disassembler_c::resolve16_mod1or2;
    return;
  }

  bool a64 = insn->as_64;
  // Only the low three bits count, so rm 12 (r12) is followed by a SIB byte just like rm 4.
  if ((insn->rm & 7) == 4) {
    insn->sib = fetch_byte();
    insn->scale = insn->sib >> 6;
    insn->index = ((insn->sib >> 3) & 7) | insn->rex_x;
    insn->base = (insn->sib & 7) | insn->rex_b;
    // With mod 0, base 5 or 13 stands for a 32-bit displacement without a base; resolve_sib
    // repeats this test and must agree with it.
    if (insn->mod == 1) insn->displacement = (uint32_t)(int32_t)(int8_t)fetch_byte();
    else if (insn->mod == 2 || (insn->base & 7) == 5) insn->displacement = fetch_dword();
    if (insn->mod == 0)
      resolve_modrm = a64 ? &kv_disassembler_c::resolve64_mod0_rm4
                          : &kv_disassembler_c::resolve32_mod0_rm4;
    else
      resolve_modrm = a64 ? &kv_disassembler_c::resolve64_mod1or2_rm4
                          : &kv_disassembler_c::resolve32_mod1or2_rm4;
  } else {
    // With mod 0, rm 5 or 13 stands for a bare 32-bit displacement, which resolve_no_sib shows as
    // absolute or relative to the instruction pointer.
    if (insn->mod == 1) insn->displacement = (uint32_t)(int32_t)(int8_t)fetch_byte();
    else if (insn->mod == 2 || (insn->rm & 7) == 5) insn->displacement = fetch_dword();
    if (insn->mod == 0)
      resolve_modrm = a64 ? &kv_disassembler_c::resolve64_mod0 : &kv_disassembler_c::resolve32_mod0;
    else
      resolve_modrm = a64 ? &kv_disassembler_c::resolve64_mod1or2
                          : &kv_disassembler_c::resolve32_mod1or2;
  }
}

const char *kv_disassembler_c::default_segment(const x86_insn *insn, const char *fallback) const {
  return insn->seg_override != KV_DISASM_NO_SEG ? segment_name[insn->seg_override] : fallback;
}

// AT&T syntax has no size keyword before the operand, so nothing is written there.
void kv_disassembler_c::print_datasize(unsigned size) {
  if (!intel_mode) return;
  // Indexed by the KV_DISASM_*_SIZE values; the order must follow that enum.
  static const char *const text[] = {"byte ptr ",  "word ptr ",  "dword ptr ", "qword ptr ",
                                     "dqword ptr ", "tbyte ptr ", ""};
  if (size <= KV_DISASM_X_SIZE) dis_sprintf("%s", text[size]);
}

// With mod 0, rm 6 is a plain 16-bit address, not bp; the null index tells print_memory_access16
// so.
void kv_disassembler_c::resolve16_mod0(const x86_insn *insn, unsigned datasize) {
  const char *seg = default_segment(insn, sreg_mod00_rm16[insn->rm & 7]);
  if ((insn->rm & 7) == 6)
    print_memory_access16(datasize, seg, nullptr, (uint16_t)insn->displacement);
  else
    print_memory_access16(datasize, seg, index16[insn->rm & 7], 0);
}

void kv_disassembler_c::resolve16_mod1or2(const x86_insn *insn, unsigned datasize) {
  const char *seg = default_segment(insn, sreg_mod01or10_rm16[insn->rm & 7]);
  print_memory_access16(datasize, seg, index16[insn->rm & 7], (uint16_t)insn->displacement);
}

// The 32- and 64-bit forms share their bodies: they differ in the register
// names, the RIP/EIP base and how a hexadecimal displacement is written.
void kv_disassembler_c::resolve_no_sib(const x86_insn *insn, unsigned datasize, bool a64) {
  const char *const *regs = a64 ? general_64bit_regname : general_32bit_regname;
  const char *seg, *base;
  if (insn->mod == 0) {
    // rm 4 goes to resolve_sib and rm 5 has no base register here, so no stack-based form is left
    // and DS always fits.
    seg = default_segment(insn, segment_name[3]);
    if ((insn->rm & 7) != 5) base = regs[insn->rm];
    else if (a64) base = intel_mode ? "rip" : "%rip";
    else if (insn->is_64) base = intel_mode ? "eip" : "%eip";
    else base = nullptr;  // absolute address
  } else {
    // Indexed with the full four bits: ebp (5) defaults to SS, r13 (13) to DS.
    seg = default_segment(insn, sreg_mod01or10_base32[insn->rm]);
    base = regs[insn->rm];
  }
  print_memory_access(datasize, seg, base, nullptr, 0, (int32_t)insn->displacement, a64);
}

void kv_disassembler_c::resolve_sib(const x86_insn *insn, unsigned datasize, bool a64) {
  const char *const *regs = a64 ? general_64bit_regname : general_32bit_regname;
  const char *seg, *base;
  if (insn->mod == 0) {
    seg = default_segment(insn, sreg_mod00_base32[insn->base]);
    base = (insn->base & 7) == 5 ? nullptr : regs[insn->base];
  } else {
    seg = default_segment(insn, sreg_mod01or10_base32[insn->base]);
    base = regs[insn->base];
  }
  // Index 4 means no index. The full value is compared, so 12 still selects r12.
  const char *index = insn->index != 4 ? regs[insn->index] : nullptr;
  print_memory_access(datasize, seg, base, index, insn->scale, (int32_t)insn->displacement, a64);
}

void kv_disassembler_c::resolve32_mod0(const x86_insn *insn, unsigned datasize) {
  resolve_no_sib(insn, datasize, false);
}
void kv_disassembler_c::resolve32_mod1or2(const x86_insn *insn, unsigned datasize) {
  resolve_no_sib(insn, datasize, false);
}
void kv_disassembler_c::resolve32_mod0_rm4(const x86_insn *insn, unsigned datasize) {
  resolve_sib(insn, datasize, false);
}
void kv_disassembler_c::resolve32_mod1or2_rm4(const x86_insn *insn, unsigned datasize) {
  resolve_sib(insn, datasize, false);
}
void kv_disassembler_c::resolve64_mod0(const x86_insn *insn, unsigned datasize) {
  resolve_no_sib(insn, datasize, true);
}
void kv_disassembler_c::resolve64_mod1or2(const x86_insn *insn, unsigned datasize) {
  resolve_no_sib(insn, datasize, true);
}
void kv_disassembler_c::resolve64_mod0_rm4(const x86_insn *insn, unsigned datasize) {
  resolve_sib(insn, datasize, true);
}
void kv_disassembler_c::resolve64_mod1or2_rm4(const x86_insn *insn, unsigned datasize) {
  resolve_sib(insn, datasize, true);
}

// A null index marks an absolute address, which is written in hexadecimal whatever offset_mode_hex
// says. Otherwise a zero displacement is dropped, even if the encoding carried one.
void kv_disassembler_c::print_memory_access16(unsigned datasize, const char *seg,
                                              const char *index, uint16_t disp) {
  print_datasize(datasize);
  if (!index) {
    dis_sprintf("%s:0x%x", seg, (unsigned)disp);
    return;
  }
  if (intel_mode) {
    if (disp == 0) dis_sprintf("%s:[%s]", seg, index);
    else if (offset_mode_hex) dis_sprintf("%s:[%s+0x%x]", seg, index, (unsigned)disp);
    else dis_sprintf("%s:[%s%+d]", seg, index, (int)(int16_t)disp);
  } else {
    if (disp == 0) dis_sprintf("%s:(%s,1)", seg, index);
    else if (offset_mode_hex) dis_sprintf("%s:0x%x(%s,1)", seg, (unsigned)disp, index);
    else dis_sprintf("%s:%d(%s,1)", seg, (int)(int16_t)disp, index);
  }
}

// A hexadecimal displacement: 64-bit addressing writes it sign-extended to
// 64 bits as two 32-bit halves.
namespace {
// Wrapping the array in a struct lets it be returned by value. The longest text, 0x with 16 digits
// and the terminator, takes 19 bytes.
struct kv_disp_text_t {
  char text[24];
};

// A displacement of -8 gives 0xfffffffffffffff8 when wide and 0xfffffff8 otherwise.
kv_disp_text_t kv_disasm_hex_disp(int32_t disp, bool wide) {
  kv_disp_text_t t;
  if (wide) {
    uint64_t v = (uint64_t)(int64_t)disp;
    snprintf(t.text, sizeof(t.text), "0x%08x%08x", (unsigned)(v >> 32), (unsigned)v);
  } else {
    snprintf(t.text, sizeof(t.text), "0x%x", (unsigned)disp);
  }
  return t;
}
}  // namespace

// Builds the operand from whichever parts are present. Base eax, index ecx, scale 2 and
// displacement 16 give [eax+ecx*4+16] in Intel syntax with decimal offsets, and 16(%eax,%ecx,4) in
// AT&T, each after its segment.
void kv_disassembler_c::print_memory_access(unsigned datasize, const char *seg, const char *base,
                                            const char *index, unsigned scale, int32_t disp,
                                            bool wide) {
  int factor = 1 << scale;
  kv_disp_text_t hex = kv_disasm_hex_disp(disp, wide);
  print_datasize(datasize);

  // An absolute address is printed even when it is zero, and in hexadecimal in both offset modes.
  if (!base && !index) {
    dis_sprintf("%s:%s", seg, hex.text);
    return;
  }

  if (intel_mode) {
    if (!base && factor == 1) base = index, index = nullptr;
    dis_sprintf("%s:[", seg);
    if (base) dis_sprintf("%s", base);
    if (index) {
      if (base) dis_putc('+');
      if (factor == 1) dis_sprintf("%s", index);
      else dis_sprintf("%s*%d", index, factor);
    }
    if (disp != 0) {
      if (offset_mode_hex) dis_sprintf("+%s", hex.text);
      else dis_sprintf("%+d", disp);
    }
    dis_putc(']');
  } else {
    dis_sprintf("%s:", seg);
    if (disp != 0) {
      if (offset_mode_hex) dis_sprintf("%s", hex.text);
      else dis_sprintf("%d", disp);
    }
    // Without a base the first slot stays empty, as in (,%ecx,4). In the branch without an index
    // the base cannot be null, because the absolute case has already returned.
    if (index) dis_sprintf("(%s,%s,%d)", base ? base : "", index, factor);
    else dis_sprintf("(%s)", base);
  }
}
