// Prefix rules, table walk and the assembly of the output line.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "disasm/dis_tables.h"
#include "disasm/disasm.h"

// The instruction log's disassembler. Its constructor only points at the
// constant name tables; nothing uses it before main.
kv_disassembler_c disassembler;

// Prefix bytes beyond this are taken as the opcode, so that decoding never
// runs past the padded copy of the caller's bytes.
static const unsigned KV_DISASM_MAX_PREFIXES = 15;

// Appends at disbufptr. When the text is cut, vsnprintf returns the full length, so the pointer
// moves by room - 1 instead and stops on the terminator: with room 5, "abcdef" stores four
// characters and advances by 4. Later calls then find room 1 and add nothing.
void kv_disassembler_c::dis_sprintf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  size_t room = (size_t)(disbufend - disbufptr);
  int n = vsnprintf(disbufptr, room, fmt, ap);
  va_end(ap);
  if (n > 0) disbufptr += ((size_t)n < room) ? (size_t)n : room - 1;
}

void kv_disassembler_c::dis_putc(char ch) {
  // One byte for the character and one for the terminator.
  if (disbufend - disbufptr < 2) return;
  *disbufptr++ = ch;
  *disbufptr = 0;
}

// Returns the instruction length, or 0 with empty text when decode meets an unknown table
// attribute.
unsigned kv_disassembler_c::disasm(bool is_32, bool is_64, kv_address base, kv_address ip,
                                   const uint8_t *bytes, char *text) {
  x86_insn insn = decode(is_32, is_64, base, ip, bytes, text);
  return insn.ilen;
}

// 0x40-0x4F are REX prefixes only in 64-bit mode; elsewhere they are ordinary opcodes.
static bool kv_disasm_is_prefix(uint8_t b, bool is_64) {
  switch (b) {
    case 0x26: case 0x2e: case 0x36: case 0x3e:
    case 0x64: case 0x65: case 0x66: case 0x67:
    case 0xf0: case 0xf2: case 0xf3:
      return true;
    default:
      return is_64 && (b & 0xf0) == 0x40;
  }
}

// Works in stages: collect prefixes, pick the opcode table, walk it to an info record, then print
// name and operands. The caller must supply 16 readable bytes and a text buffer of
// KV_DISASM_TEXT_SIZE. The cursors live in the object, so one disassembler cannot run two decodes
// at once.
x86_insn kv_disassembler_c::decode(bool is_32, bool is_64, kv_address base, kv_address ip,
                                   const uint8_t *bytes, char *text) {
  // 64-bit code defaults to 32-bit operands, so the size defaults below rely on this.
  if (is_64) is_32 = true;

  x86_insn insn;
  memset(&insn, 0, sizeof(insn));
  insn.is_32 = is_32;
  insn.is_64 = is_64;
  insn.as_32 = insn.os_32 = is_32;
  insn.as_64 = is_64;
  insn.os_64 = false;
  insn.seg_override = KV_DISASM_NO_SEG;

  memcpy(ibuf, bytes, 16);
  memset(ibuf + 16, 0, sizeof(ibuf) - 16);
  db_eip = ip;
  db_base = base;
  instruction = ibuf;
  disbufptr = text;
  disbufend = text + KV_DISASM_TEXT_SIZE;
  *disbufptr = 0;
  resolve_modrm = nullptr;

  unsigned sse_prefix = KV_DISASM_SSE_PREFIX_NONE;
  int rex = -1;
  uint8_t prefixes[KV_DISASM_MAX_PREFIXES];
  unsigned n_prefixes = 0;

  for (;;) {
    uint8_t b = fetch_byte();
    if (n_prefixes >= KV_DISASM_MAX_PREFIXES || !kv_disasm_is_prefix(b, is_64)) {
      // Two-byte opcodes use the second half of the tables: 0F AF becomes index 0x1AF.
      insn.b1 = (b == 0x0f) ? 0x100u | fetch_byte() : b;
      break;
    }
    prefixes[n_prefixes++] = b;
    if (is_64 && (b & 0xf0) == 0x40) {
      rex = b;
      continue;
    }
    // REX counts only directly before the opcode, so a later legacy prefix cancels it: in 48 66 90
    // the 48 has no effect.
    rex = -1;
    switch (b) {
      case 0x26: case 0x2e: case 0x36: case 0x3e:
        // Bits 3-4 hold the segment number: 0x26 gives 0, 0x2E 1, 0x36 2 and 0x3E 3. In 64-bit
        // mode these four do not override, while 0x64 and 0x65 still do.
        if (!is_64) insn.seg_override = (b >> 3) & 3;
        break;
      case 0x64: insn.seg_override = 4; break;
      case 0x65: insn.seg_override = 5; break;
      case 0x66:
        insn.os_32 = !is_32;
        // 0x66 never displaces F2 or F3, yet either of those replaces it; between F2 and F3 the
        // last one wins.
        if (sse_prefix == KV_DISASM_SSE_PREFIX_NONE) sse_prefix = KV_DISASM_SSE_PREFIX_66;
        break;
      case 0x67:
        // In 64-bit mode as_32 stays true, so clearing as_64 leaves 32-bit addressing.
        if (!is_64) insn.as_32 = !is_32;
        insn.as_64 = false;
        break;
      case 0xf2: sse_prefix = KV_DISASM_SSE_PREFIX_F2; break;
      case 0xf3: sse_prefix = KV_DISASM_SSE_PREFIX_F3; break;
      default: break;  // lock
    }
  }

  if (rex >= 0) {
    // Set by any REX, even a plain 0x40. REX.W is applied after the prefix loop and so overrides
    // 0x66.
    insn.extend8b = 1;
    if (rex & 0x8) insn.os_64 = insn.os_32 = true;
    if (rex & 0x4) insn.rex_r = 8;
    if (rex & 0x2) insn.rex_x = 8;
    if (rex & 0x1) insn.rex_b = 8;
  }

  const KvDisasmOpcodeTable_t *table;
  if (is_64) {
    table = insn.os_64 ? KvDisasmOpcodes64q : insn.os_32 ? KvDisasmOpcodes64d : KvDisasmOpcodes64w;
  } else {
    table = insn.os_32 ? KvDisasmOpcodes32 : KvDisasmOpcodes16;
  }
  const KvDisasmOpcodeTable_t *main_table = table;
  const KvDisasmOpcodeTable_t *entry = table + insn.b1;

  if (instruction_has_modrm[insn.b1]) {
    // The third opcode byte comes before ModRM, so it must be fetched before decode_modrm reads
    // on.
    if (entry->Attr == KV_DISASM_3BYTE_OP) {
      entry = (const KvDisasmOpcodeTable_t *)entry->OpcodeInfo + fetch_byte();
    }
    decode_modrm(&insn);
  }

  bool sse_taken = false;
  const KvDisasmOpcodeInfo_t *info = nullptr;
  // Each continue descends one table level using ModRM fields, prefixes or operand size; a plain
  // break from the switch means info is set and ends the walk.
  for (;;) {
    const KvDisasmOpcodeTable_t *sub = (const KvDisasmOpcodeTable_t *)entry->OpcodeInfo;
    switch (entry->Attr) {
      case KV_DISASM_FINAL:
        info = (const KvDisasmOpcodeInfo_t *)entry->OpcodeInfo;
        break;
      case KV_DISASM_GROUPN:
        entry = sub + (insn.nnn & 7);
        continue;
      case KV_DISASM_SPLIT_MOD:
        entry = sub + (insn.mod == 3 ? 0 : 1);
        continue;
      case KV_DISASM_FPGROUP:
        if (insn.mod == 3) {
          // Register forms have 64 entries per opcode: D9 C8 gives 1 * 64 + 8 = 72.
          info = &KvDisasmOpcodeInfoFP[(insn.b1 - 0xd8) * 64 + (insn.modrm & 0x3f)];
          break;
        }
        entry = sub + (insn.nnn & 7);
        continue;
      case KV_DISASM_3DNOW:
        // Only peeked at, because the operands have yet to be printed; the suffix is consumed at
        // the end.
        entry = KvDisasm3DNowGroup + peek_byte();
        continue;
      case KV_DISASM_PREFIX_SSE:
        // The prefix is now part of the opcode, so F2 or F3 must not be printed as a repeat prefix
        // as well.
        sse_taken = true;
        entry = sub + sse_prefix;
        continue;
      case KV_DISASM_PREFIX_66:
      case KV_DISASM_PREFIX_F2:
      case KV_DISASM_PREFIX_F3: {
        static const unsigned wanted[3] = {KV_DISASM_SSE_PREFIX_66, KV_DISASM_SSE_PREFIX_F2,
                                           KV_DISASM_SSE_PREFIX_F3};
        sse_taken = true;
        if (sse_prefix == wanted[entry->Attr - KV_DISASM_PREFIX_66]) {
          info = (const KvDisasmOpcodeInfo_t *)entry->OpcodeInfo;
        } else {
          info = (const KvDisasmOpcodeInfo_t *)KvDisasmGroupSSE_ERR[sse_prefix].OpcodeInfo;
        }
        break;
      }
      case KV_DISASM_GROUP_RM:
        entry = sub + (insn.rm & 7);
        continue;
      case KV_DISASM_OS64B:
        entry = sub + (insn.os_64 ? 2 : insn.os_32 ? 1 : 0);
        continue;
      default:
        // Kind 10 below the top level, or an unknown kind: a table fault.
        printf("Internal disassembler error - unknown attribute !\n");
        *text = 0;
        insn.ilen = 0;
        return insn;
    }
    break;
  }

  if (insn.b1 == 0x90) {
    // With REX.B and no F3, opcode 0x90 keeps its table entry, as it then names a real register
    // exchange.
    if (sse_prefix == KV_DISASM_SSE_PREFIX_F3) info = &Ia_pause;
    else if (!insn.rex_b) info = &Ia_nop;
  } else if (insn.b1 == 0xe3) {
    if (insn.as_32 && !insn.as_64) info = &Ia_jecxz_Jb;
  }

  // Prefix names, then the branch hint.
  int hint = -1;
  for (unsigned n = 0; n < n_prefixes; n++) {
    uint8_t p = prefixes[n];
    bool print = false;
    if (p == 0xf0) print = true;
    else if (p == 0xf2) print = !sse_taken;
    else if (p == 0xf3) print = !sse_taken && !(insn.b1 == 0x90 && !insn.rex_b);
    else if (p == 0x2e || p == 0x3e) hint = p;
    if (print) {
      // Names come from main_table because entry has moved down into subtables by now.
      const KvDisasmOpcodeInfo_t *pi = (const KvDisasmOpcodeInfo_t *)main_table[p].OpcodeInfo;
      dis_sprintf("%s ", intel_mode ? pi->IntelOpcode : pi->AttOpcode);
    }
  }
  // Covers the short forms 70-7F and the near forms 0F 80-8F; a hint prefix is shown for these
  // alone.
  bool is_jcc = (insn.b1 >= 0x70 && insn.b1 <= 0x7f) || (insn.b1 >= 0x180 && insn.b1 <= 0x18f);

  // Intel syntax prints operands first to last, AT&T last to first.
  if (intel_mode) {
    dis_sprintf("%s ", info->IntelOpcode);
    if (info->Operand1) (this->*info->Operand1)(&insn);
    if (info->Operand2) { dis_sprintf(", "); (this->*info->Operand2)(&insn); }
    if (info->Operand3) { dis_sprintf(", "); (this->*info->Operand3)(&insn); }
    if (info->Operand4) { dis_sprintf(", "); (this->*info->Operand4)(&insn); }
  } else {
    dis_sprintf("%s ", info->AttOpcode);
    if (info->Operand4) { (this->*info->Operand4)(&insn); dis_sprintf(", "); }
    if (info->Operand3) { (this->*info->Operand3)(&insn); dis_sprintf(", "); }
    if (info->Operand2) { (this->*info->Operand2)(&insn); dis_sprintf(", "); }
    if (info->Operand1) (this->*info->Operand1)(&insn);
  }

  if (is_jcc && hint >= 0) dis_sprintf(hint == 0x2e ? ", not taken" : ", taken");

  // The 3DNow! suffix follows the operands.
  if (insn.b1 == 0x10f) fetch_byte();

  // Taken last, so that bytes fetched by operand routines and the 3DNow! suffix are counted.
  insn.ilen = (uint32_t)(instruction - ibuf);
  return insn;
}
