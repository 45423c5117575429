// The register dump and the one-line instruction log of the processor.
#include <cstdio>
#include <cstring>

#include "cpu/cpu.h"
#include "disasm/disasm.h"
#include "memory/memory.h"

// Maps a mode number to its text by position in names, so the order of the strings must match the
// KV_MODE_ values. A number of 5 or more is not used as an index and gives "unknown mode".
const char *kv_cpu_c::cpu_mode_string(unsigned mode) {
  static const char *const names[5] = {"real mode", "v8086 mode", "protected mode",
                                       "compatibility mode", "long mode"};
  return mode < 5 ? names[mode] : "unknown mode";
}

// Works like cpu_mode_string with activity_state as the index. A state added to the enumeration
// needs a string at the same position, and the bound of 6 must grow with it.
const char *kv_cpu_c::cpu_state_string(unsigned state) {
  static const char *const names[6] = {"active",          "halted",
                                       "in shutdown",     "waiting for SIPI",
                                       "executing mwait", "executing mwait inhibit interrups"};
  return state < 6 ? names[state] : "unknown state";
}

namespace {

// Hands out the shared disassembler object and sets it to Intel syntax on the first call. The
// ready flag makes this a one-time step, so a syntax change made elsewhere later is not undone
// here.
kv_disassembler_c *log_disassembler() {
  static bool ready = false;
  if (!ready) {
    disassembler.offset_mode_hex = false;
    disassembler.set_syntax_intel();
    ready = true;
  }
  return &disassembler;
}

}  // namespace

// Logs one instruction at offset within CS: translate the address, copy bytes, disassemble, then
// append the raw bytes in hex. Each failure logs a line of its own and returns. Like debug, it
// reads the global kv_cpu and not the object it is called on.
void kv_cpu_c::debug_disasm_instruction(uint64_t offset) {
  kv_cpu_c &c = kv_cpu;
  const bool is64 = c.cpu_mode == KV_MODE_LONG_64;
  const kv_descriptor_t &cs = c.sregs[KV_SEG_REG_CS].cache;
  // Long mode takes the offset as the linear address and ignores the CS base. In the other modes
  // the sum is cut to 32 bits: base 0xFFFF0000 plus offset 0xFFF0 gives 0xFFFFFFF0, and a larger
  // sum wraps round to low addresses.
  const uint64_t laddr = is64 ? offset : (uint32_t)(cs.u.segment.base + offset);
  kv_phy_address phy;
  if (!dbg_xlate_linear2phy(laddr, &phy, false)) {
    c.info("0x%016lx: (instruction unavailable) page not present", (unsigned long)offset);
    return;
  }
  uint8_t bytes[16];
  memset(bytes, 0, sizeof(bytes));
  // The length is known only after disassembly, so a fixed 16 bytes are taken, one more than the
  // longest x86 instruction of 15.
  kv_mem.dbg_fetch_mem(&c, phy, sizeof(bytes), bytes);
  // Room for the disassembly plus the suffix: " : " takes 3 characters, 16 bytes in hex take 32,
  // and the terminator takes 1, which is 36 of the 52 extra bytes.
  char text[KV_DISASM_TEXT_SIZE + 3 * 16 + 4];
  const unsigned len = log_disassembler()->disasm(cs.u.segment.d_b != 0, is64,
                                                  is64 ? 0 : cs.u.segment.base, offset, bytes,
                                                  text);
  if (4096 - (offset & 0xFFF) < len) {
    c.info("0x%016lx: (instruction unavailable) page split instruction", (unsigned long)offset);
    return;
  }
  size_t pos = strlen(text);
  pos += snprintf(text + pos, sizeof(text) - pos, " : ");
  // Two digits and the terminator need three places, so the loop stops before snprintf could
  // truncate and push pos past the end of text.
  for (unsigned n = 0; n < len && n < 16 && pos + 3 < sizeof(text); n++)
    pos += snprintf(text + pos, sizeof(text) - pos, "%02X", bytes[n]);
  c.info("0x%016lx>> %s", (unsigned long)offset, text);
}

// Dumps the processor state through info and ends with the instruction at offset. The offset
// serves only that last line; the registers shown are the current ones.
void kv_cpu_c::debug(uint64_t offset) {
  kv_cpu_c &c = kv_cpu;
  c.info("CPU is in %s (%s)", cpu_mode_string(c.cpu_mode), cpu_state_string(c.activity_state));
  c.info("CS.d_b = %u bit", c.sregs[KV_SEG_REG_CS].cache.u.segment.d_b ? 32u : 16u);
  c.info("SS.d_b = %u bit", c.sregs[KV_SEG_REG_SS].cache.u.segment.d_b ? 32u : 16u);
  c.info("EFER   = 0x%08x", c.efer.val32);
// Expands to two arguments, the high and low halves of a register, to match a %08x%08x pair in the
// format string.
#define KV_HL(r) (uint32_t)(c.gen_reg[r].rrx >> 32), (uint32_t)c.gen_reg[r].rrx
  c.info("| RAX=%08x%08x  RBX=%08x%08x", KV_HL(KV_64BIT_REG_RAX), KV_HL(KV_64BIT_REG_RBX));
  c.info("| RCX=%08x%08x  RDX=%08x%08x", KV_HL(KV_64BIT_REG_RCX), KV_HL(KV_64BIT_REG_RDX));
  c.info("| RSP=%08x%08x  RBP=%08x%08x", KV_HL(KV_64BIT_REG_RSP), KV_HL(KV_64BIT_REG_RBP));
  c.info("| RSI=%08x%08x  RDI=%08x%08x", KV_HL(KV_64BIT_REG_RSI), KV_HL(KV_64BIT_REG_RDI));
  c.info("|  R8=%08x%08x   R9=%08x%08x", KV_HL(KV_64BIT_REG_R8), KV_HL(KV_64BIT_REG_R9));
  c.info("| R10=%08x%08x  R11=%08x%08x", KV_HL(KV_64BIT_REG_R10), KV_HL(KV_64BIT_REG_R11));
  c.info("| R12=%08x%08x  R13=%08x%08x", KV_HL(KV_64BIT_REG_R12), KV_HL(KV_64BIT_REG_R13));
  c.info("| R14=%08x%08x  R15=%08x%08x", KV_HL(KV_64BIT_REG_R14), KV_HL(KV_64BIT_REG_R15));

  // The arithmetic flags from the lazy record without storing them.
  uint32_t f = c.eflags;
  // A bit set in lf_flags_status means that the eflags copy of that flag is stale and the value
  // must come from its lazy getter.
  const uint32_t pending = c.lf_flags_status;
// Replaces one flag in the local copy f only. The lazy record and the stored eflags stay as they
// were, so taking a dump does not disturb execution.
#define KV_LAZY(mask, getter) \
  if (pending & (mask)) f = (f & ~(mask)) | (getter() ? (mask) : 0);
  KV_LAZY(EFlagsCFMask, get_CFLazy)
  KV_LAZY(EFlagsPFMask, get_PFLazy)
  KV_LAZY(EFlagsAFMask, get_AFLazy)
  KV_LAZY(EFlagsZFMask, get_ZFLazy)
  KV_LAZY(EFlagsSFMask, get_SFLazy)
  KV_LAZY(EFlagsOFMask, get_OFLazy)
#undef KV_LAZY
#define KV_FL(mask, up, low) ((f & (mask)) ? up : low)
  c.info("| IOPL=%1u %s %s %s %s %s %s %s %s %s %s %s %s %s %s %s %s", (f >> 12) & 3,
         KV_FL(EFlagsIDMask, "ID", "id"), KV_FL(EFlagsVIPMask, "VIP", "vip"),
         KV_FL(EFlagsVIFMask, "VIF", "vif"), KV_FL(EFlagsACMask, "AC", "ac"),
         KV_FL(EFlagsVMMask, "VM", "vm"), KV_FL(EFlagsRFMask, "RF", "rf"),
         KV_FL(EFlagsNTMask, "NT", "nt"), KV_FL(EFlagsOFMask, "OF", "of"),
         KV_FL(EFlagsDFMask, "DF", "df"), KV_FL(EFlagsIFMask, "IF", "if"),
         KV_FL(EFlagsTFMask, "TF", "tf"), KV_FL(EFlagsSFMask, "SF", "sf"),
         KV_FL(EFlagsZFMask, "ZF", "zf"), KV_FL(EFlagsAFMask, "AF", "af"),
         KV_FL(EFlagsPFMask, "PF", "pf"), KV_FL(EFlagsCFMask, "CF", "cf"));
#undef KV_FL
  c.info("| SEG selector     base    limit G D");
  c.info("| SEG sltr(index|ti|rpl)     base    limit G D");
  static const unsigned order[6] = {KV_SEG_REG_CS, KV_SEG_REG_DS, KV_SEG_REG_SS,
                                    KV_SEG_REG_ES, KV_SEG_REG_FS, KV_SEG_REG_GS};
  for (unsigned n = 0; n < 6; n++) {
    const kv_segment_reg_t &s = c.sregs[order[n]];
    // The selector is shown whole and split: 0x002B prints as index 5, ti 0, rpl 3. The base
    // column holds only the low 32 bits.
    c.info("|  %s:%04x( %04x| %01u|  %1u) %08x %08x %1u %1u", strseg(&s), s.selector.value,
           s.selector.index, (unsigned)s.selector.ti, (unsigned)s.selector.rpl,
           (uint32_t)s.cache.u.segment.base, s.cache.u.segment.limit_scaled,
           s.cache.u.segment.g, s.cache.u.segment.d_b);
  }
  // FS and GS can have bases above 4 GB in long mode, so their full 64 bits are printed here,
  // beyond what the segment table shows.
  const uint64_t fs = c.sregs[KV_SEG_REG_FS].cache.u.segment.base;
  const uint64_t gs = c.sregs[KV_SEG_REG_GS].cache.u.segment.base;
  c.info("|  MSR_FS_BASE:%08x%08x", (uint32_t)(fs >> 32), (uint32_t)fs);
  c.info("|  MSR_GS_BASE:%08x%08x", (uint32_t)(gs >> 32), (uint32_t)gs);
  c.info("| RIP=%08x%08x (%08x%08x)", KV_HL(KV_64BIT_REG_RIP), (uint32_t)(c.prev_rip >> 32),
         (uint32_t)c.prev_rip);
#undef KV_HL
  c.info("| CR0=0x%08x CR2=0x%08x%08x", c.cr0.val32, (uint32_t)(c.cr2 >> 32), (uint32_t)c.cr2);
  c.info("| CR3=0x%08x CR4=0x%08x", (uint32_t)c.cr3, c.cr4.val32);
  debug_disasm_instruction(offset);
}

// Uses prev_rip, the value that the RIP line shows in parentheses, so the disassembled instruction
// is the one at that address and not at the current RIP.
void kv_cpu_c::atexit() { debug(kv_cpu.prev_rip); }
