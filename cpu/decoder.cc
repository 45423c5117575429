// fetchDecode32 and fetchDecode64: one x86 instruction from its bytes to a
// kvInstruction_c. Table walks only: no allocation, no virtual calls.
#include "cpu/decoder.h"

#include <cstdlib>
#include <cstring>

#include "cpu/cpu.h"

namespace {

// Encodings of the SSE prefix; entry (prefix - 1) of a KvPrefixSSE table.
enum : unsigned { SSE_NONE = 0, SSE_66 = 1, SSE_F3 = 2, SSE_F2 = 3 };

// Default segments for 16-bit addressing, indexed by rm. The BP forms use SS, but rm 6 with mod 0
// is a bare 16-bit displacement and so stays with DS.
const uint8_t sreg_mod00_rm16[8] = {KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_SS, KV_SEG_REG_SS,
                                    KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_DS};
// With mod 1 or 2, rm 6 really is BP plus displacement, so it moves to SS.
const uint8_t sreg_mod01or10_rm16[8] = {KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_SS, KV_SEG_REG_SS,
                                        KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_SS, KV_SEG_REG_DS};
// SIB base with mod 0: base 5 means no base and keeps DS.
const uint8_t sreg_mod0_base32[16] = {
    KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_SS, KV_SEG_REG_DS,
    KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_DS,
    KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_DS};
// With a displacement, both ESP (4) and EBP (5) as base default to SS. Entries 8 to 15 are reached
// only with REX.B: R12 and R13 share the low bits of 4 and 5 but keep DS.
const uint8_t sreg_mod1or2_base32[16] = {
    KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_SS, KV_SEG_REG_SS,
    KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_DS,
    KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_DS, KV_SEG_REG_DS};
// Base register for each 16-bit rm, paired with the index table below: rm 2 gives BP + SI. The
// entry for rm 6 holds BP, and fetchDecode32 replaces it with the nil register when mod is 0.
const uint8_t Resolve16BaseReg[8] = {KV_64BIT_REG_RBX, KV_64BIT_REG_RBX, KV_64BIT_REG_RBP,
                                     KV_64BIT_REG_RBP, KV_64BIT_REG_RSI, KV_64BIT_REG_RDI,
                                     KV_64BIT_REG_RBP, KV_64BIT_REG_RBX};
const uint8_t Resolve16IndexReg[8] = {KV_64BIT_REG_RSI, KV_64BIT_REG_RDI, KV_64BIT_REG_RSI,
                                      KV_64BIT_REG_RDI, KV_NIL_REGISTER,  KV_NIL_REGISTER,
                                      KV_NIL_REGISTER,  KV_NIL_REGISTER};

// The fetch helpers use memcpy because instruction bytes have no alignment. They do no bounds
// check, so the caller must first compare with end. The value comes out in host byte order, which
// matches x86 only on a little-endian host.
inline uint16_t fetch16(const uint8_t *p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
inline uint32_t fetch32(const uint8_t *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline uint64_t fetch64(const uint8_t *p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

// Follows the group kinds below a row; returns the final row and ORs the
// attributes into *attr. An SSE-prefix row with the wrong prefix gives 0.
inline unsigned resolve_groups(const KvOpcodeInfo_t *entry, unsigned *attr, unsigned nnn3,
                               unsigned modrm, bool mem_form, unsigned sse_prefix,
                               unsigned osize_index) {
  unsigned a = *attr;
  // Each pass drops the group kind just handled and ORs in the attributes of the chosen row.
  // Attributes set on an outer row therefore hold for the whole group, and the loop ends when a
  // row brings no further table.
  for (;;) {
    unsigned kind = a & KvGroupKindMask;
    const KvOpcodeInfo_t *next;
    switch (kind) {
      case 0:
        *attr = a;
        return entry->IA;
      case KvPrefixSSE66:
      case KvPrefixSSEF3:
      case KvPrefixSSEF2:
        *attr = a;
        // The row is valid for a single mandatory prefix. The kind shifted right by 4 has to equal
        // the SSE_ code, so those constants and the enum above must change together.
        return (kind >> 4) == sse_prefix ? entry->IA : 0;
      case KvPrefixSSE:
        // Without a prefix the row's own IA is the answer. With one, the table has three entries:
        // 66 takes 0, F3 takes 1, F2 takes 2.
        if (sse_prefix == SSE_NONE) {
          *attr = a;
          return entry->IA;
        }
        next = &entry->AnotherArray[sse_prefix - 1];
        break;
      case KvGroupN:
        next = &entry->AnotherArray[nnn3];
        break;
      case KvSplitGroupN:
        // Sixteen entries: 0 to 7 for the register form, 8 to 15 for the memory form of the same
        // nnn.
        next = &entry->AnotherArray[nnn3 + (mem_form ? 8 : 0)];
        break;
      case KvFPEscape:
        // Memory forms depend on nnn alone and use entries 0 to 7. Register forms have one entry
        // for each low six bits of ModRM, from 8 on: C0 gives entry 8 and FF gives 63 + 8 = 71.
        next = &entry->AnotherArray[mem_form ? nnn3 : (modrm & 0x3F) + 8];
        break;
      case KvOSizeGrp:
        // osize_index is 0 or 1 from fetchDecode32 and 0 to 2 from fetchDecode64, so a table used
        // by the 64-bit rows needs three entries.
        next = &entry->AnotherArray[osize_index];
        break;
      default:  // Kv3ByteOp is taken before the ModRM byte
        *attr = a;
        return 0;
    }
    entry = next;
    a = (a & ~KvGroupKindMask) | entry->Attr;
  }
}

// Handlers from the opcode table, the operand exchange, the SSE gate.
inline int finish(kvInstruction_c *i, unsigned ia, unsigned attr, bool mem_form) {
  const kvIAOpcodeTable *op = &KvOpcodesTable[ia];
  if (mem_form) {
    // A memory form runs execute1 first and keeps execute2 for the second step. An opcode without
    // execute1 has no memory form and raises #UD through KvError.
    i->execute = op->execute1 ? kv_form_handler(op->execute1, i->ResolveModrm, i->seg()) : &kv_cpu_c::KvError;
    i->execute2 = op->execute2;
  } else {
    // Register forms have nothing to load, so execute2 becomes the only handler.
    i->execute = op->execute2;
    i->execute2 = nullptr;
    // Rows with this attribute have rm as destination. Exchanging the two numbers lets one
    // register handler serve both directions: with nnn 3 and rm 1, NNN becomes 1 and RM becomes 3.
    if (attr & KvArithDstRM) {
      uint8_t t = i->metaData[KV_INSTR_METADATA_NNN];
      i->metaData[KV_INSTR_METADATA_NNN] = i->metaData[KV_INSTR_METADATA_RM];
      i->metaData[KV_INSTR_METADATA_RM] = t;
    }
  }
  // The gate is applied at decode time, so the result depends on sse_ok at that moment. KvError is
  // left in place, which keeps #UD ahead of the no-SSE handler.
  if (!kv_cpu.sse_ok && (op->flags & KV_OPCODE_NEEDS_SSE)) {
    if (i->execute != &kv_cpu_c::KvError) i->execute = kv_no_sse_handler;
    return 1;
  }
  // Opcode 0 stands for an undecodable instruction and ends the trace too.
  return (ia == 0 || (attr & KvTraceEnd)) ? 1 : 0;
}

// Only logs. The decoders themselves turn the instruction into opcode 0 afterwards.
void lock_refused(unsigned b1, unsigned modrm) {
  kv_cpu.info("LOCK prefix unallowed (op1=0x%x, modrm=0x%02x)", b1, modrm);
}

// Moves to and from control, debug and test registers (0F 20-24, 0F 26)
// ignore mod: always a register form, with no displacement to fetch.
inline bool kv_modrm_always_register(unsigned b1) {
  return (b1 >= 0x120 && b1 <= 0x124) || b1 == 0x126;
}

// For an immediate kind in the tables that the running decoder cannot read, which is a table error
// and not a guest error. The abort keeps the noreturn promise even if panic comes back.
[[noreturn]] void bad_imm_mode(unsigned b1, const char *what, unsigned mode) {
  kv_cpu.info("b1 was %x", b1);
  kv_cpu.panic("fetchdecode: %s = %u", what, mode);
  abort();
}

// Reads the immediates of attr. os_wide: operand size 32 or 64; as_wide:
// address size 32 (legacy decoder) or 64 (64-bit decoder). False when the
// bytes run past end.
template <bool kLong>
inline bool read_immediates(const uint8_t *&p, const uint8_t *end, kvInstruction_c *i,
                            unsigned attr, unsigned b1, bool os_wide, bool as_wide) {
  i->modRMForm.Id = 0;
  const unsigned mode = attr & KvImmediateMask;
  switch (mode) {
    case KvImmediate_None:
      break;
    case KvImmediate_I1:
      i->modRMForm.Ib = 1;
      break;
    case KvImmediate_Ib:
      if (p + 1 > end) return false;
      i->modRMForm.Ib = *p++;
      break;
    case KvImmediate_Ib_SE:
    case KvImmediate_BrOff8:
      if (p + 1 > end) return false;
      // The byte is sign-extended to the operand size: FE becomes 0xFFFFFFFE in Id, or 0xFFFE in
      // Iw for 16-bit operands. Short branches in the 64-bit decoder take the wide form even after
      // a 66 prefix.
      if (os_wide || (kLong && mode == KvImmediate_BrOff8))
        i->modRMForm.Id = (uint32_t)(int32_t)(int8_t)*p++;
      else
        i->modRMForm.Iw = (uint16_t)(int16_t)(int8_t)*p++;
      break;
    case KvImmediate_Iw:
      if (p + 2 > end) return false;
      i->modRMForm.Iw = fetch16(p);
      p += 2;
      break;
    case KvImmediate_Id:
      if (p + 4 > end) return false;
      i->modRMForm.Id = fetch32(p);
      p += 4;
      break;
    case KvImmediate_O:
      // 64-bit decoder: 8 or 4 bytes into Iq; legacy: 4 or 2 bytes into Id.
      if (kLong) {
        // The size of a direct memory offset follows the address size and not the operand size.
        // The 4-byte form is zero-extended into Iq.
        const unsigned n = as_wide ? 8 : 4;
        if (p + n > end) return false;
        i->IqForm.Iq = n == 8 ? fetch64(p) : fetch32(p);
        p += n;
      } else {
        const unsigned n = as_wide ? 4 : 2;
        if (p + n > end) return false;
        i->modRMForm.Id = n == 4 ? fetch32(p) : fetch16(p);
        p += n;
      }
      break;
    case KvImmediate_Iq:
      // A 64-bit immediate exists only in the 64-bit decoder; in the legacy tables this kind is an
      // error.
      if (!kLong) bad_imm_mode(b1, "imm_mode", mode);
      if (p + 8 > end) return false;
      i->IqForm.Iq = fetch64(p);
      p += 8;
      break;
    default:
      bad_imm_mode(b1, "imm_mode", mode);
  }
  switch (attr & KvImmediate2Mask) {
    case 0:
      break;
    case KvImmediate_Ib2:
      if (p + 1 > end) return false;
      i->modRMForm.Ib2 = *p++;
      break;
    case KvImmediate_Iw2:
      if (!kLong) {
        if (p + 2 > end) return false;
        i->modRMForm.Iw2 = fetch16(p);
        p += 2;
        break;
      }
      // the 64-bit decoder has no 16-bit second immediate
      [[fallthrough]];
    default:
      bad_imm_mode(b1, "imm_mode2", (attr & KvImmediate2Mask) >> 8);
  }
  return true;
}

// Last steps of both decoders: opcode, length, segment, handlers.
inline int complete(kvInstruction_c *i, const uint8_t *iptr, const uint8_t *p, unsigned ia,
                    unsigned attr, bool mem_form, unsigned seg_override, unsigned seg) {
  i->metaInfo.ia_opcode = (uint16_t)ia;
  i->metaInfo.ilen = (uint8_t)(p - iptr);
  i->metaData[KV_INSTR_METADATA_SEG] =
      (uint8_t)(seg_override != KV_SEG_REG_NULL ? seg_override : seg);
  return finish(i, ia, attr, mem_form);
}

}  // namespace

// Decodes for 16-bit and 32-bit code, with CS.d_b giving the default sizes. The steps follow the
// byte order of an instruction: prefixes, opcode, ModRM, SIB, displacement, immediates. Returns -1
// if the bytes run out, with *i only partly filled; otherwise 0, or 1 when the trace must end.
int fetchDecode32(const uint8_t *iptr, kvInstruction_c *i, unsigned remainingInPage) {
  // 15 bytes is the architectural maximum, so an overlong run of prefixes also ends in -1, just
  // like the end of the page.
  const unsigned limit = remainingInPage < 15 ? remainingInPage : 15;
  const uint8_t *p = iptr;
  const uint8_t *const end = iptr + limit;
  const unsigned is32 = kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.d_b ? 1 : 0;
  unsigned os32 = is32, as32 = is32;
  unsigned seg_override = KV_SEG_REG_NULL, sse_prefix = SSE_NONE, rep = 0;
  bool lock = false;
  unsigned b1;

  i->ResolveModrm = nullptr;
  for (;;) {
    if (p >= end) return -1;
    b1 = *p++;
    switch (b1) {
      case 0x26: case 0x2E: case 0x36: case 0x3E:
        // Bits 3 and 4 hold the segment number: 26 gives 0, 2E gives 1, 36 gives 2, 3E gives 3. A
        // later segment prefix replaces an earlier one.
        seg_override = (b1 >> 3) & 3;
        continue;
      case 0x64: case 0x65:
        seg_override = b1 - 0x60;
        continue;
      case 0x66:
        // Set from the default and not toggled, so a repeated 66 has no further effect.
        os32 = !is32;
        // F2 and F3 take precedence over 66 as SSE prefix in whatever order they come: 66 fills
        // only an empty slot, while the others overwrite.
        if (sse_prefix == SSE_NONE) sse_prefix = SSE_66;
        continue;
      case 0x67:
        as32 = !is32;
        continue;
      case 0xF0:
        lock = true;
        continue;
      case 0xF2: case 0xF3:
        rep = b1 & 3;
        sse_prefix = b1 == 0xF2 ? SSE_F2 : SSE_F3;
        continue;
      case 0x0F:
        if (p >= end) return -1;
        // Two-byte opcodes are numbered from 0x100: 0F AF becomes 0x1AF.
        b1 = 0x100 | *p++;
        break;
      default:
        break;
    }
    break;
  }

  i->metaInfo.metaInfo1 = (uint8_t)(as32 | (os32 << 2) | (rep << KV_INSTR_REP_SHIFT));
  // Only the low byte is kept here, so the 0x100 of a two-byte opcode is lost. Table lookups below
  // must use the local b1.
  i->metaData[KV_INSTR_METADATA_B1] = (uint8_t)b1;
  // Each operand size has its own block of 512 rows: 0F AF with 32-bit operands is row 0x1AF +
  // 0x200 = 0x3AF.
  const KvOpcodeInfo_t *entry = &KvOpcodeInfo32[b1 + (os32 << 9)];
  unsigned attr = entry->Attr, ia, seg = KV_SEG_REG_DS;
  bool mem_form = false;

  if (KvOpcodeHasModrm32[b1]) {
    // The third opcode byte lies before ModRM, so this group has to be resolved here and cannot
    // wait for resolve_groups.
    if ((attr & KvGroupKindMask) == Kv3ByteOp) {
      if (p >= end) return -1;
      entry = &entry->AnotherArray[*p++];
      attr = (attr & ~KvGroupKindMask) | entry->Attr;
    }
    if (p >= end) return -1;
    const unsigned modrm = *p++;
    const unsigned mod = modrm >> 6, nnn = (modrm >> 3) & 7, rm = modrm & 7;
    i->metaData[KV_INSTR_METADATA_MODRM] = (uint8_t)modrm;
    i->metaData[KV_INSTR_METADATA_NNN] = (uint8_t)nnn;
    // The 11-bit x87 opcode, useful only for D8 to DF: D9 C0 gives 0x1C0.
    i->x87_fop = (uint16_t)(((b1 & 7) << 8) | modrm);
    if (mod != 3 && !kv_modrm_always_register(b1)) {
      mem_form = true;
      // In a memory form RM names the temporary register instead of a guest register.
      i->metaData[KV_INSTR_METADATA_RM] = KV_TMP_REGISTER;
      i->metaData[KV_INSTR_METADATA_INDEX] = KV_NIL_REGISTER;
      i->metaData[KV_INSTR_METADATA_SCALE] = 0;
      i->modRMForm.displ32u = 0;
      unsigned disp_bytes = 0;  // 1 sign-extended, 2 or 4
      if (as32) {
        i->ResolveModrm = &kv_cpu_c::KvResolve32Base;
        unsigned base = rm;
        // rm 4 announces a SIB byte. Example: 8B 44 24 08 has mod 1 and rm 4; SIB 24 has index 4
        // (none) and base 4 (ESP), so the segment is SS and the displacement is 8.
        if (rm == 4) {
          if (p >= end) return -1;
          const unsigned sib = *p++;
          base = sib & 7;
          const unsigned index = (sib >> 3) & 7;
          i->metaData[KV_INSTR_METADATA_SCALE] = (uint8_t)(sib >> 6);
          if (index != 4) {
            i->metaData[KV_INSTR_METADATA_INDEX] = (uint8_t)index;
            i->ResolveModrm = &kv_cpu_c::KvResolve32BaseIndex;
          }
          if (mod == 0) {
            seg = sreg_mod0_base32[base];
            // Base 5 with mod 0 means no base but a 32-bit displacement.
            if (base == 5) {
              base = KV_NIL_REGISTER;
              disp_bytes = 4;
            }
          } else {
            seg = sreg_mod1or2_base32[base];
          }
        } else if (mod == 0) {
          // rm 5 with mod 0 is a bare 32-bit address; the segment stays DS.
          if (rm == 5) {
            base = KV_NIL_REGISTER;
            disp_bytes = 4;
          }
        } else {
          seg = sreg_mod1or2_base32[rm];
        }
        i->metaData[KV_INSTR_METADATA_BASE] = (uint8_t)base;
        // mod 0 keeps what the special cases above chose: 4 for the forms without a base,
        // otherwise 0.
        if (mod == 1) disp_bytes = 1;
        if (mod == 2) disp_bytes = 4;
        if (disp_bytes) {
          if (p + disp_bytes > end) return -1;
          i->modRMForm.displ32u = disp_bytes == 1 ? (uint32_t)(int32_t)(int8_t)*p : fetch32(p);
          p += disp_bytes;
        }
      } else {
        i->ResolveModrm = &kv_cpu_c::KvResolve16BaseIndex;
        i->metaData[KV_INSTR_METADATA_BASE] = Resolve16BaseReg[rm];
        i->metaData[KV_INSTR_METADATA_INDEX] = Resolve16IndexReg[rm];
        if (mod == 0) {
          seg = sreg_mod00_rm16[rm];
          if (rm == 6) {
            i->metaData[KV_INSTR_METADATA_BASE] = KV_NIL_REGISTER;
            disp_bytes = 2;
          }
        } else {
          seg = sreg_mod01or10_rm16[rm];
          disp_bytes = mod == 1 ? 1 : 2;
        }
        if (disp_bytes) {
          if (p + disp_bytes > end) return -1;
          // The 8-bit displacement is extended to 16 bits only: FE is stored as 0xFFFE.
          i->modRMForm.displ16u = disp_bytes == 1 ? (uint16_t)(int16_t)(int8_t)*p : fetch16(p);
          p += disp_bytes;
        }
      }
    } else {
      i->metaData[KV_INSTR_METADATA_RM] = (uint8_t)rm;
      i->metaInfo.metaInfo1 |= KV_INSTR_MODC0;
    }
    // Has to follow the ModRM decoding, since nnn, the form and the prefix select the row. It also
    // completes attr, which the LOCK test and read_immediates rely on.
    ia = resolve_groups(entry, &attr, nnn, modrm, mem_form, sse_prefix, os32);
    // LOCK needs a memory form of a lockable opcode. A refusal sets ia to 0 but decoding goes on,
    // so the length still includes the immediates.
    if (lock && (!mem_form || !(attr & KvLockable))) {
      lock_refused(b1, modrm);
      ia = 0;
    }
  } else {
    ia = resolve_groups(entry, &attr, 0, 0, false, sse_prefix, os32);
    i->metaData[KV_INSTR_METADATA_MODRM] = 0;
    i->metaData[KV_INSTR_METADATA_NNN] = 0;
    // Without ModRM the low three opcode bits serve as register number: 53 gives 3, which is EBX
    // for PUSH.
    i->metaData[KV_INSTR_METADATA_RM] = (uint8_t)(b1 & 7);
    if (lock) {
      lock_refused(b1, 0);
      ia = 0;
    }
  }

  if (!read_immediates<false>(p, end, i, attr, b1, os32, as32)) return -1;
  return complete(i, iptr, p, ia, attr, mem_form, seg_override, seg);
}

// The long mode counterpart of fetchDecode32, with the same return values and the same byte order.
// It adds REX, 64-bit sizes and RIP-relative addresses, and does not look at CS.d_b.
int fetchDecode64(const uint8_t *iptr, kvInstruction_c *i, unsigned remainingInPage) {
  const unsigned limit = remainingInPage < 15 ? remainingInPage : 15;
  const uint8_t *p = iptr;
  const uint8_t *const end = iptr + limit;
  unsigned os16 = 0, as32only = 0;
  unsigned seg_override = KV_SEG_REG_NULL, sse_prefix = SSE_NONE, rep = 0, rex = 0;
  bool lock = false;
  unsigned b1;

  i->ResolveModrm = nullptr;
  for (;;) {
    if (p >= end) return -1;
    b1 = *p++;
    if ((b1 & 0xF0) == 0x40) {
      // REX counts only directly before the opcode, so each legacy prefix below clears it again:
      // 48 66 89 is decoded without REX.W.
      rex = b1;
      continue;
    }
    switch (b1) {
      case 0x26: case 0x2E: case 0x36: case 0x3E:
        // ES, CS, SS and DS overrides have no effect in long mode. An FS or GS override seen
        // earlier stays in force.
        rex = 0;
        continue;
      case 0x64: case 0x65:
        seg_override = b1 - 0x60;
        rex = 0;
        continue;
      case 0x66:
        os16 = 1;
        if (sse_prefix == SSE_NONE) sse_prefix = SSE_66;
        rex = 0;
        continue;
      case 0x67:
        as32only = 1;
        rex = 0;
        continue;
      case 0xF0:
        lock = true;
        rex = 0;
        continue;
      case 0xF2: case 0xF3:
        rep = b1 & 3;
        sse_prefix = b1 == 0xF2 ? SSE_F2 : SSE_F3;
        rex = 0;
        continue;
      case 0x0F:
        if (p >= end) return -1;
        b1 = 0x100 | *p++;
        break;
      default:
        break;
    }
    break;
  }

  const unsigned rex_w = (rex >> 3) & 1, rex_r = (rex >> 2) & 1, rex_x = (rex >> 1) & 1,
                 rex_b = rex & 1;
  const unsigned as64 = !as32only;
  // Operand size 0 is 16-bit, 1 is 32-bit, 2 is 64-bit. REX.W wins over a 66 prefix.
  unsigned osize_index = rex_w ? 2 : (os16 ? 0 : 1);
  unsigned mi = KV_INSTR_AS32 | (as64 << 1) | (rep << KV_INSTR_REP_SHIFT);
  if (osize_index) mi |= KV_INSTR_OS32;
  if (rex_w) mi |= KV_INSTR_OS64;
  // Even a plain 40 sets this bit: with a REX prefix present, byte registers 4 to 7 mean SPL, BPL,
  // SIL and DIL and not AH, CH, DH and BH.
  if (rex) mi |= KV_INSTR_EXTEND8BIT;
  i->metaInfo.metaInfo1 = (uint8_t)mi;
  i->metaData[KV_INSTR_METADATA_B1] = (uint8_t)b1;

  // 90 with REX.B is XCHG with R8 (F3 90 stays PAUSE).
  unsigned row = b1;
  // Only the table row changes. b1 stays 0x90, and the RM computed below becomes 8, which is R8.
  if (b1 == 0x90 && rex_b && sse_prefix != SSE_F3) row = 0x91;
  const KvOpcodeInfo_t *entry = &KvOpcodeInfo64[row + (osize_index << 9)];
  unsigned attr = entry->Attr, ia, seg = KV_SEG_REG_DS;
  bool mem_form = false;

  if (KvOpcodeHasModrm64[b1]) {
    if ((attr & KvGroupKindMask) == Kv3ByteOp) {
      if (p >= end) return -1;
      entry = &entry->AnotherArray[*p++];
      attr = (attr & ~KvGroupKindMask) | entry->Attr;
    }
    if (p >= end) return -1;
    const unsigned modrm = *p++;
    const unsigned mod = modrm >> 6, nnn3 = (modrm >> 3) & 7, rm3 = modrm & 7;
    i->metaData[KV_INSTR_METADATA_MODRM] = (uint8_t)modrm;
    i->metaData[KV_INSTR_METADATA_NNN] = (uint8_t)(nnn3 | (rex_r << 3));
    i->x87_fop = (uint16_t)(((b1 & 7) << 8) | modrm);
    if (mod != 3 && !kv_modrm_always_register(b1)) {
      mem_form = true;
      i->metaData[KV_INSTR_METADATA_RM] = KV_TMP_REGISTER;
      i->metaData[KV_INSTR_METADATA_INDEX] = KV_NIL_REGISTER;
      i->metaData[KV_INSTR_METADATA_SCALE] = 0;
      i->modRMForm.displ32u = 0;
      unsigned disp_bytes = 0;
      bool with_index = false;
      unsigned base;
      if (rm3 == 4) {
        if (p >= end) return -1;
        const unsigned sib = *p++;
        base = (sib & 7) | (rex_b << 3);
        const unsigned index = ((sib >> 3) & 7) | (rex_x << 3);
        i->metaData[KV_INSTR_METADATA_SCALE] = (uint8_t)(sib >> 6);
        // The test includes REX.X: index 4 means none, but 12 is R12 and a valid index.
        if (index != 4) {
          i->metaData[KV_INSTR_METADATA_INDEX] = (uint8_t)index;
          with_index = true;
        }
        if (mod == 0) {
          seg = sreg_mod0_base32[base];
          // The low three bits decide, so R13 as base with mod 0 also means no base and a 32-bit
          // displacement.
          if ((base & 7) == 5) {
            base = KV_NIL_REGISTER;
            disp_bytes = 4;
          }
        } else {
          seg = sreg_mod1or2_base32[base];
        }
      } else {
        base = rm3 | (rex_b << 3);
        if (mod == 0) {
          // Unlike in 32-bit code, rm 5 with mod 0 is relative to RIP. REX.B makes no difference,
          // as only rm3 is tested.
          if (rm3 == 5) {
            base = KV_64BIT_REG_RIP;
            disp_bytes = 4;
          }
        } else {
          seg = sreg_mod1or2_base32[base];
        }
      }
      // A 67 prefix switches to the 32-bit resolvers; the register numbers, R8 to R15 included,
      // are stored the same way.
      if (as64)
        i->ResolveModrm = with_index ? &kv_cpu_c::KvResolve64BaseIndex : &kv_cpu_c::KvResolve64Base;
      else
        i->ResolveModrm = with_index ? &kv_cpu_c::KvResolve32BaseIndex : &kv_cpu_c::KvResolve32Base;
      i->metaData[KV_INSTR_METADATA_BASE] = (uint8_t)base;
      if (mod == 1) disp_bytes = 1;
      if (mod == 2) disp_bytes = 4;
      if (disp_bytes) {
        if (p + disp_bytes > end) return -1;
        i->modRMForm.displ32u = disp_bytes == 1 ? (uint32_t)(int32_t)(int8_t)*p : fetch32(p);
        p += disp_bytes;
      }
    } else {
      i->metaData[KV_INSTR_METADATA_RM] = (uint8_t)(rm3 | (rex_b << 3));
      i->metaInfo.metaInfo1 |= KV_INSTR_MODC0;
    }
    // Groups are selected by the three-bit nnn3, because REX.R must not change the opcode; it
    // widens only the stored register number.
    ia = resolve_groups(entry, &attr, nnn3, modrm, mem_form, sse_prefix, osize_index);
    if (lock && (!mem_form || !(attr & KvLockable))) {
      lock_refused(b1, modrm);
      ia = 0;
    }
  } else {
    ia = resolve_groups(entry, &attr, 0, 0, false, sse_prefix, osize_index);
    i->metaData[KV_INSTR_METADATA_MODRM] = 0;
    i->metaData[KV_INSTR_METADATA_NNN] = 0;
    i->metaData[KV_INSTR_METADATA_RM] = (uint8_t)((b1 & 7) | (rex_b << 3));
    if (lock) {
      lock_refused(b1, 0);
      ia = 0;
    }
  }

  if (!read_immediates<true>(p, end, i, attr, b1, osize_index != 0, as64)) return -1;
  return complete(i, iptr, p, ia, attr, mem_form, seg_override, seg);
}

// Builds the working handler table that finish reads, so it must run before the first decode and
// after isa_extensions_bitmask is set. An empty bitmask is taken as a setup error and panics.
void init_FetchDecodeTables() {
  const uint32_t features = kv_cpu.isa_extensions_bitmask;
  if (features == 0) kv_cpu.panic("init_FetchDecodeTables: CPU features bitmask is empty !");
  // Start from the full table each time: a later machine may have more features.
  memcpy(KvOpcodesTable, KvOpcodesTableDefault, sizeof(KvOpcodesTable));
  for (unsigned n = 0; n < KV_IA_LAST; n++) {
    // No feature bits means that the opcode is always available. With several bits, one match is
    // enough: 0x6 against a mask of 0x2 stays enabled, against 0x1 it does not.
    if (KvOpcodeFeatures[n] && !(KvOpcodeFeatures[n] & features)) {
      KvOpcodesTable[n].execute1 = &kv_cpu_c::KvError;
      KvOpcodesTable[n].execute2 = &kv_cpu_c::KvError;
      // Without this, the SSE gate in finish could put its own handler in place of KvError, and a
      // missing feature would no longer give #UD.
      KvOpcodesTable[n].flags = 0;
    }
  }
}

// Gives a null pointer for numbers outside the table, so callers must check before printing when
// the number may be out of range.
const char *get_kv_opcode_name(uint16_t ia_opcode) {
  return ia_opcode < KV_IA_LAST ? KvOpcodeNamesTable[ia_opcode] : nullptr;
}

// The handler for whatever cannot run; it logs the reason and raises #UD. A nonzero opcode was
// recognised but is not available. Zero means that no table row matched or that LOCK was refused,
// so the raw bytes are logged instead of a name.
void kv_cpu_c::KvError(kvInstruction_c *i) {
  const unsigned ia = i->getIaOpcode();
  if (ia != 0) {
    kv_cpu.ldebug("%s: instruction not supported - signalling #UD (features bitmask: 0x%08x)",
                  get_kv_opcode_name((uint16_t)ia), kv_cpu.isa_extensions_bitmask);
  } else {
    kv_cpu.ldebug("KvError: Encountered an unknown instruction b1=0x%02x (signalling #UD)", i->b1());
    kv_cpu.ldebug("modrm was 0x%02x, nnn was %u, rm was %u", i->modrm(), i->nnn(), i->rm());
  }
  exception(KV_UD_EXCEPTION, 0);
}
