// System management mode: SMI entry with the state-save area at
// SMBASE + 0xFE00, RSM with its consistency checks, and the layout of the
// saved state.
//
// The state image is 128 dwords; word i lives at SMBASE + 0x10000 - 4 - 4*i,
// so word 0 is the dword at SMBASE + 0xFFFC and word 127 the one at
// SMBASE + 0xFE00. A 64-bit value takes two words, the high half in the
// lower-numbered word, which places it little-endian at the lower address.
#include <cstring>

#include "cpu/cpu.h"
#include "cpu/icache.h"

namespace {

// These are field names, not positions; smram_map gives the position. The order still matters: the
// code steps from a high half to its low half, through the general registers in pairs, and from a
// segment's base to its limit and selector by adding to the field number.
enum SMMRAM_Fields {
  SMRAM_FIELD_SMBASE_OFFSET = 0,
  SMRAM_FIELD_SMM_REVISION_ID,
  SMRAM_FIELD_RAX_HI32,
  SMRAM_FIELD_EAX,
  SMRAM_FIELD_RCX_HI32,
  SMRAM_FIELD_ECX,
  SMRAM_FIELD_RDX_HI32,
  SMRAM_FIELD_EDX,
  SMRAM_FIELD_RBX_HI32,
  SMRAM_FIELD_EBX,
  SMRAM_FIELD_RSP_HI32,
  SMRAM_FIELD_ESP,
  SMRAM_FIELD_RBP_HI32,
  SMRAM_FIELD_EBP,
  SMRAM_FIELD_RSI_HI32,
  SMRAM_FIELD_ESI,
  SMRAM_FIELD_RDI_HI32,
  SMRAM_FIELD_EDI,
  SMRAM_FIELD_R8_HI32,
  SMRAM_FIELD_R8,
  SMRAM_FIELD_R9_HI32,
  SMRAM_FIELD_R9,
  SMRAM_FIELD_R10_HI32,
  SMRAM_FIELD_R10,
  SMRAM_FIELD_R11_HI32,
  SMRAM_FIELD_R11,
  SMRAM_FIELD_R12_HI32,
  SMRAM_FIELD_R12,
  SMRAM_FIELD_R13_HI32,
  SMRAM_FIELD_R13,
  SMRAM_FIELD_R14_HI32,
  SMRAM_FIELD_R14,
  SMRAM_FIELD_R15_HI32,
  SMRAM_FIELD_R15,
  SMRAM_FIELD_RIP_HI32,
  SMRAM_FIELD_EIP,
  SMRAM_FIELD_RFLAGS_HI32,
  SMRAM_FIELD_EFLAGS,
  SMRAM_FIELD_DR6_HI32,
  SMRAM_FIELD_DR6,
  SMRAM_FIELD_DR7_HI32,
  SMRAM_FIELD_DR7,
  SMRAM_FIELD_CR0_HI32,
  SMRAM_FIELD_CR0,
  SMRAM_FIELD_CR3_HI32,
  SMRAM_FIELD_CR3,
  SMRAM_FIELD_CR4_HI32,
  SMRAM_FIELD_CR4,
  SMRAM_FIELD_EFER_HI32,
  SMRAM_FIELD_EFER,
  SMRAM_FIELD_IO_INSTRUCTION_RESTART,
  SMRAM_FIELD_AUTOHALT_RESTART,
  SMRAM_FIELD_NMI_MASK,
  SMRAM_FIELD_TR_BASE_HI32,
  SMRAM_FIELD_TR_BASE,
  SMRAM_FIELD_TR_LIMIT,
  SMRAM_FIELD_TR_SELECTOR_AR,
  SMRAM_FIELD_LDTR_BASE_HI32,
  SMRAM_FIELD_LDTR_BASE,
  SMRAM_FIELD_LDTR_LIMIT,
  SMRAM_FIELD_LDTR_SELECTOR_AR,
  SMRAM_FIELD_IDTR_BASE_HI32,
  SMRAM_FIELD_IDTR_BASE,
  SMRAM_FIELD_IDTR_LIMIT,
  SMRAM_FIELD_GDTR_BASE_HI32,
  SMRAM_FIELD_GDTR_BASE,
  SMRAM_FIELD_GDTR_LIMIT,
  SMRAM_FIELD_ES_BASE_HI32,
  SMRAM_FIELD_ES_BASE,
  SMRAM_FIELD_ES_LIMIT,
  SMRAM_FIELD_ES_SELECTOR_AR,
  SMRAM_FIELD_CS_BASE_HI32,
  SMRAM_FIELD_CS_BASE,
  SMRAM_FIELD_CS_LIMIT,
  SMRAM_FIELD_CS_SELECTOR_AR,
  SMRAM_FIELD_SS_BASE_HI32,
  SMRAM_FIELD_SS_BASE,
  SMRAM_FIELD_SS_LIMIT,
  SMRAM_FIELD_SS_SELECTOR_AR,
  SMRAM_FIELD_DS_BASE_HI32,
  SMRAM_FIELD_DS_BASE,
  SMRAM_FIELD_DS_LIMIT,
  SMRAM_FIELD_DS_SELECTOR_AR,
  SMRAM_FIELD_FS_BASE_HI32,
  SMRAM_FIELD_FS_BASE,
  SMRAM_FIELD_FS_LIMIT,
  SMRAM_FIELD_FS_SELECTOR_AR,
  SMRAM_FIELD_GS_BASE_HI32,
  SMRAM_FIELD_GS_BASE,
  SMRAM_FIELD_GS_LIMIT,
  SMRAM_FIELD_GS_SELECTOR_AR,
  SMRAM_FIELD_LAST
};
// Catches a field added or removed, but not two fields swapped.
static_assert(SMRAM_FIELD_GS_SELECTOR_AR == 90, "state-save field numbering");

const unsigned kSmmWords = 128;
const uint32_t kSmmRevision = 0x00020064;
// Serves both as the test for forbidden EFER bits and as the mask applied when EFER is loaded.
const uint32_t kEferRestoreMask = KV_EFER_SCE_MASK | KV_EFER_LME_MASK | KV_EFER_LMA_MASK |
                                  KV_EFER_NXE_MASK | KV_EFER_FFXSR_MASK;  // 0x4D01

// Word index into the image of each field, filled by init_SMRAM.
uint32_t smram_map[SMRAM_FIELD_LAST];
// Until init_SMRAM has run, each map entry is 0 and all fields would land on word 0, so it must
// come before any save or restore.
bool smram_map_ready = false;

// Expands to an array element, so it can be assigned to; the 64-bit form below can only be read,
// and put64 is its writing counterpart.
#define SMRAM_FIELD(state, field) ((state)[smram_map[field]])
#define SMRAM_FIELD64(state, hi, lo) \
  (((uint64_t)(state)[smram_map[hi]] << 32) | (uint64_t)(state)[smram_map[lo]])

// For RAX = 0x112345678, word 0 gets 1 and word 1 gets 0x12345678.
void put64(uint32_t *state, unsigned hi, unsigned lo, uint64_t v) {
  state[smram_map[hi]] = (uint32_t)(v >> 32);
  state[smram_map[lo]] = (uint32_t)v;
}

// Physical address of image word i: the sum wraps at 4 GiB.
kv_phy_address word_address(unsigned i) {
  // With SMBASE 0x30000, word 0 is at 0x3FFFC and word 127 at 0x3FE00.
  return (uint32_t)(kv_cpu.smbase + 0x10000u - 4u - 4u * i);
}

// Selector in bits 0-15, access rights in bits 16-31: the descriptor's AR
// bits (type, S, DPL, P and AVL, L, D/B, G) with the cache's valid bits in
// bits 8-10 of the rights.
uint32_t selector_ar(const kv_segment_reg_t &seg) {
  // The shift leaves limit bits 16-19 in bits 8-11, and the mask clears them to make room for
  // valid. A high dword of 0x00CF9300 with valid 1 gives rights 0xC193; with selector 0x0010 the
  // word is 0xC1930010.
  const uint32_t ar = ((kv_cpu_c::get_descriptor_h(&seg.cache) >> 8) & 0xF0FF) |
                      ((seg.cache.valid & 7) << 8);
  return (uint32_t)seg.selector.value | (ar << 16);
}

// base_hi is the field number of the base's high half; the low half, the limit and the selector
// word must be the next three fields.
void save_segment(uint32_t *state, unsigned base_hi, const kv_segment_reg_t &seg) {
  put64(state, base_hi, base_hi + 1, seg.cache.u.segment.base);
  state[smram_map[base_hi + 2]] = seg.cache.u.segment.limit_scaled;
  state[smram_map[base_hi + 3]] = selector_ar(seg);
}

// Loads a segment register, LDTR or TR from its four fields.
void restore_segment(const uint32_t *state, unsigned base_hi, kv_segment_reg_t *seg) {
  const uint32_t sel_ar = state[smram_map[base_hi + 3]];
  // Bit 24 of the word is bit 8 of the rights, the lowest saved valid bit: 0xC1930010 restores as
  // valid, selector 0x0010, rights 0xC193. The hidden base and limit come from the image, so no
  // descriptor table is read.
  kv_cpu_c::set_segment_ar_data(seg, (sel_ar >> 24) & 1, (uint16_t)sel_ar,
                                SMRAM_FIELD64(state, base_hi, base_hi + 1),
                                state[smram_map[base_hi + 2]], (uint16_t)(sel_ar >> 16));
}

// Indexed like sregs, so save, restore and layout can loop over the six registers by number.
const unsigned kSegBaseField[6] = {SMRAM_FIELD_ES_BASE_HI32, SMRAM_FIELD_CS_BASE_HI32,
                                   SMRAM_FIELD_SS_BASE_HI32, SMRAM_FIELD_DS_BASE_HI32,
                                   SMRAM_FIELD_FS_BASE_HI32, SMRAM_FIELD_GS_BASE_HI32};

// Drops decoded traces when the x87/SSE bits that decoding looks at change.
void flush_if_decode_bits_changed(uint32_t old_cr0, uint32_t old_cr4) {
  // The old values must be captured before CR0 and CR4 are rewritten, because the comparison is
  // with the live registers.
  const uint32_t cr0_bits = KV_CR0_TS_MASK | KV_CR0_EM_MASK | KV_CR0_MP_MASK;
  const uint32_t cr4_bits = KV_CR4_OSFXSR_MASK | KV_CR4_OSXSAVE_MASK;
  if (((old_cr0 ^ kv_cpu.cr0.val32) & cr0_bits) || ((old_cr4 ^ kv_cpu.cr4.val32) & cr4_bits))
    flushICaches();
}

}  // namespace

// ------------------------------------------------------------------ layout

void kv_cpu_c::init_SMRAM() {
  if (smram_map_ready) return;
  smram_map_ready = true;

  // Word 63 is the dword at SMBASE + 0xFF00 and word 64 the one at SMBASE + 0xFEFC.
  smram_map[SMRAM_FIELD_SMBASE_OFFSET] = 63;
  smram_map[SMRAM_FIELD_SMM_REVISION_ID] = 64;
  // RAX..R15, RIP, RFLAGS, DR6, DR7, CR0, CR3, CR4: consecutive pairs from word 0.
  for (unsigned f = SMRAM_FIELD_RAX_HI32; f <= SMRAM_FIELD_CR4; f++)
    smram_map[f] = f - SMRAM_FIELD_RAX_HI32;
  // EFER lies outside the run above, which ends with CR4 at word 45.
  smram_map[SMRAM_FIELD_EFER_HI32] = 74;
  smram_map[SMRAM_FIELD_EFER] = 75;
  // Three fields share one dword, so a write through one of these names replaces the other two.
  smram_map[SMRAM_FIELD_IO_INSTRUCTION_RESTART] = 77;
  smram_map[SMRAM_FIELD_AUTOHALT_RESTART] = 77;
  smram_map[SMRAM_FIELD_NMI_MASK] = 77;
  // Four words each: base high, base low, limit, then selector with rights. TR takes words 88-91
  // and LDTR 96-99.
  for (unsigned k = 0; k < 4; k++) {
    smram_map[SMRAM_FIELD_TR_BASE_HI32 + k] = 88 + k;
    smram_map[SMRAM_FIELD_LDTR_BASE_HI32 + k] = 96 + k;
  }
  // The table registers have no selector or rights, so they take three words each, 92-94 and
  // 100-102.
  for (unsigned k = 0; k < 3; k++) {
    smram_map[SMRAM_FIELD_IDTR_BASE_HI32 + k] = 92 + k;
    smram_map[SMRAM_FIELD_GDTR_BASE_HI32 + k] = 100 + k;
  }
  // ES at the lowest address (words 124-127) up to GS (words 104-107).
  for (unsigned s = 0; s < 6; s++)
    for (unsigned k = 0; k < 4; k++) smram_map[kSegBaseField[s] + k] = 124 - 4 * s + k;

  // The image buffers hold exactly kSmmWords entries, so a larger index would run past their end.
  for (unsigned f = 0; f < SMRAM_FIELD_LAST; f++)
    if (smram_map[f] >= kSmmWords) kv_cpu.panic("smram map[%d] = %d", (int)f, (int)smram_map[f]);
}

// ------------------------------------------------------------------ saving

void kv_cpu_c::smram_save_state(uint32_t *saved_state) {
  // Fills only the caller's buffer. The high halves of RFLAGS, DR6, DR7, CR0, CR4 and EFER are not
  // written, so the caller must have zeroed it.
  kv_cpu_c &c = kv_cpu;
  // Register number r maps to field pair 2 + 2r: r = 2 lands on RDX. This needs the enum to keep
  // the register numbering.
  for (unsigned r = 0; r < KV_GENERAL_REGISTERS; r++)
    put64(saved_state, SMRAM_FIELD_RAX_HI32 + 2 * r, SMRAM_FIELD_EAX + 2 * r, c.gen_reg[r].rrx);
  put64(saved_state, SMRAM_FIELD_RIP_HI32, SMRAM_FIELD_EIP, c.gen_reg[KV_64BIT_REG_RIP].rrx);
  // Arithmetic flags may exist only as a lazy record of the last result, so the raw eflags field
  // would not be enough.
  SMRAM_FIELD(saved_state, SMRAM_FIELD_EFLAGS) = force_flags();
  SMRAM_FIELD(saved_state, SMRAM_FIELD_DR6) = c.dr6;
  SMRAM_FIELD(saved_state, SMRAM_FIELD_DR7) = c.dr7;
  SMRAM_FIELD(saved_state, SMRAM_FIELD_CR0) = c.cr0.val32;
  put64(saved_state, SMRAM_FIELD_CR3_HI32, SMRAM_FIELD_CR3, c.cr3);
  SMRAM_FIELD(saved_state, SMRAM_FIELD_CR4) = c.cr4.val32;
  SMRAM_FIELD(saved_state, SMRAM_FIELD_EFER) = c.efer.val32;
  SMRAM_FIELD(saved_state, SMRAM_FIELD_SMBASE_OFFSET) = c.smbase;
  SMRAM_FIELD(saved_state, SMRAM_FIELD_SMM_REVISION_ID) = kSmmRevision;

  // The cached base, limit and rights are saved, not just selectors, so the interrupted code
  // resumes with its segments even if the descriptor tables have changed since.
  save_segment(saved_state, SMRAM_FIELD_TR_BASE_HI32, c.tr);
  save_segment(saved_state, SMRAM_FIELD_LDTR_BASE_HI32, c.ldtr);
  put64(saved_state, SMRAM_FIELD_IDTR_BASE_HI32, SMRAM_FIELD_IDTR_BASE, c.idtr.base);
  SMRAM_FIELD(saved_state, SMRAM_FIELD_IDTR_LIMIT) = c.idtr.limit;
  put64(saved_state, SMRAM_FIELD_GDTR_BASE_HI32, SMRAM_FIELD_GDTR_BASE, c.gdtr.base);
  SMRAM_FIELD(saved_state, SMRAM_FIELD_GDTR_LIMIT) = c.gdtr.limit;
  for (unsigned s = 0; s < 6; s++) save_segment(saved_state, kSegBaseField[s], c.sregs[s]);
}

// ------------------------------------------------------------------ entry

void kv_cpu_c::enter_system_management_mode() {
  kv_cpu_c &c = kv_cpu;
  // CS and RIP are both about to change, so the current fetch window must not be used again.
  c.eipPageWindowSize = 0;
  c.info("Enter to System Management Mode");

  // VMX is parked while in SMM; the saved CR4 never has VMXE.
  c.cr4.val32 &= ~KV_CR4_VMXE_MASK;
  // The flags are copied before the next line clears them; smram_restore_state turns VMX back on
  // from these copies, not from the image.
  c.in_smm_vmx = c.in_vmx;
  c.in_smm_vmx_guest = c.in_vmx_guest;
  c.in_vmx = c.in_vmx_guest = 0;
  c.info("enter_system_management_mode: temporary disable VMX while in SMM mode");

  uint32_t saved_state[kSmmWords];
  // Words that no field writes reach SMRAM as 0 instead of stack contents.
  memset(saved_state, 0, sizeof(saved_state));
  // Set before the writes, so that they reach SMRAM.
  c.in_smm = 1;
  // NMIs stay blocked for the whole handler; RSM lifts this.
  c.disable_NMI = 1;
  smram_save_state(saved_state);
  for (unsigned i = 0; i < kSmmWords; i++) access_write_physical(word_address(i), 4, &saved_state[i]);

  // Taken before the resets below, for flush_if_decode_bits_changed.
  const uint32_t old_cr0 = c.cr0.val32, old_cr4 = c.cr4.val32;
  setEFlags(EFlagsAlwaysOne);
  // MP and the remaining bits stay: 0x80050033 becomes 0x00050032.
  c.cr0.val32 &= 0x7FFFFFF2;  // PG, TS, EM and PE off
  // With CS based at SMBASE, the handler starts at SMBASE + 0x8000, for example 0x38000.
  c.gen_reg[KV_64BIT_REG_RIP].rrx = c.prev_rip = 0x8000;
  c.dr7 = 0x400;
  c.cr4.val32 = 0;
  // Paging has just been turned off, so cached translations no longer apply.
  TLB_flush();
  c.efer.val32 = 0;

  kv_segment_reg_t &cs = c.sregs[KV_SEG_REG_CS];
  // The selector keeps only 16 bits: SMBASE 0x30000 gives 0x3000, but 0x7FF80000 gives 0x8000.
  // Fetches still go to the right place because the base below is the full SMBASE.
  parse_selector((uint16_t)(c.smbase >> 4), &cs.selector);
  cs.cache.p = 1;
  cs.cache.dpl = 0;
  cs.cache.segment = 1;
  cs.cache.type = KV_SEGMENT_DATA_WRITE | KV_SEGMENT_ACCESSED;
  cs.cache.u.segment.base = c.smbase;
  // The limit is already in bytes, so this is the full 4 GiB although PE is off.
  cs.cache.u.segment.limit_scaled = 0xFFFFFFFF;
  cs.cache.u.segment.g = 1;
  cs.cache.u.segment.d_b = 0;
  cs.cache.u.segment.l = 0;
  cs.cache.u.segment.avl = 0;
  // Worked out last, when type, base and limit are final.
  cs.cache.valid = SegValidCache | kv_seg_rights(&cs, SegAccessROK | SegAccessWOK);

  // The mode is derived from CR0, EFER, EFLAGS and CS, so these calls must follow all of those
  // writes.
  handleCpuModeChange();
  handleAlignmentCheck();
  handleSseModeChange();
  flush_if_decode_bits_changed(old_cr0, old_cr4);

  kv_segment_reg_t &ds = c.sregs[KV_SEG_REG_DS];
  parse_selector(0, &ds.selector);
  ds.cache = cs.cache;
  ds.cache.u.segment.base = 0;
  // Recomputed instead of copied from CS, because the base is now 0 and not SMBASE.
  ds.cache.valid = SegValidCache | kv_seg_rights(&ds, SegAccessROK | SegAccessWOK);
  c.sregs[KV_SEG_REG_SS] = ds;
  c.sregs[KV_SEG_REG_ES] = ds;
  // FS and GS: the rights without the flat bits.
  c.sregs[KV_SEG_REG_FS] = ds;
  c.sregs[KV_SEG_REG_FS].cache.valid = SegValidCache | SegAccessROK | SegAccessWOK;
  c.sregs[KV_SEG_REG_GS] = c.sregs[KV_SEG_REG_FS];
}

// ------------------------------------------------------------------ RSM

void kv_cpu_c::RSM(kvInstruction_c *i) {
  kv_cpu_c &c = kv_cpu;
  // in_smm is the only sign that a saved image exists, so RSM elsewhere is an undefined opcode.
  if (!c.in_smm) {
    c.info("RSM not in System Management Mode !");
    exception(KV_UD_EXCEPTION, 0);
  }
  // Entry to SMM clears both VMX flags, so finding one set means VMX was entered again inside the
  // handler.
  if (c.in_vmx) {
    if (c.in_vmx_guest) {
      c.error("VMEXIT: RSM in VMX non-root operation");
      VMexit(i, 17, 0);
    }
    c.error("RSM in VMX root operation !");
    exception(KV_UD_EXCEPTION, 0);
  }

  c.eipPageWindowSize = 0;
  c.info("RSM: Resuming from System Management Mode");
  uint32_t saved_state[kSmmWords];
  memset(saved_state, 0, sizeof(saved_state));
  c.disable_NMI = 0;
  // Read while still in SMM, so that the reads reach SMRAM.
  for (unsigned n = 0; n < kSmmWords; n++) access_read_physical(word_address(n), 4, &saved_state[n]);
  // Cleared before the restore, so the control-register loads already run as outside SMM.
  c.in_smm = 0;

  // A failed restore may have replaced part of the state with no way back, so the processor shuts
  // down instead of resuming.
  if (!smram_restore_state(saved_state)) {
    c.panic("RSM: Incorrect state when restoring CPU state - shutdown !");
    shutdown();
  }
  // An SMI latched inside SMM is taken at the next boundary.
  if (c.pending_SMI) c.async_event = 1;
}

// ------------------------------------------------------------------ restoring

bool kv_cpu_c::smram_restore_state(const uint32_t *saved_state) {
  // Control registers come first, then general registers and segments, and SMBASE last. Each false
  // return leaves what was loaded so far in place.
  kv_cpu_c &c = kv_cpu;
  uint32_t cr4 = SMRAM_FIELD(saved_state, SMRAM_FIELD_CR4);
  // Entry clears VMXE before saving, so a set bit was put there by something that changed the
  // image. The test must precede the block that adds the bit itself.
  if (cr4 & KV_CR4_VMXE_MASK) {
    c.panic("SMM restore: CR4.VMXE is set in restore image !");
    return false;
  }
  const uint32_t eflags = SMRAM_FIELD(saved_state, SMRAM_FIELD_EFLAGS);
  uint32_t cr0 = SMRAM_FIELD(saved_state, SMRAM_FIELD_CR0);
  const uint32_t efer = SMRAM_FIELD(saved_state, SMRAM_FIELD_EFER);

  // The forced bits go into the local copies before check_CR0 and check_CR4, so the checks judge
  // the values that will really be loaded.
  if (c.in_smm_vmx) {
    c.in_vmx = 1;
    c.in_vmx_guest = c.in_smm_vmx_guest;
    c.info("SMM Restore: enable VMX %s mode", c.in_vmx_guest ? "guest" : "host");
    cr4 |= KV_CR4_VMXE_MASK;
    cr0 |= KV_CR0_PG_MASK | KV_CR0_NE_MASK | KV_CR0_PE_MASK;
  }

  // CR4 is checked and loaded while EFER still holds its value from inside
  // SMM, which refuses PCIDE; a long-mode image gets PCIDE back once EFER
  // and CR3 are restored.
  const bool pcide_late = (cr4 & KV_CR4_PCIDE_MASK) && (efer & KV_EFER_LMA_MASK);
  // CR4 0x20020 with EFER 0x500 is first loaded as 0x20. Without LMA the PCIDE bit is left in and
  // faces the checks directly.
  const uint32_t cr4_first = pcide_late ? cr4 & ~KV_CR4_PCIDE_MASK : cr4;

  if (!check_CR0(cr0)) {
    c.panic("SMM restore: CR0 consistency check failed !");
    return false;
  }
  if (!check_CR4(cr4_first)) {
    c.panic("SMM restore: CR4 consistency check failed !");
    return false;
  }
  if (!SetCR4(cr4_first)) {
    c.panic("SMM restore: incorrect CR4 state !");
    return false;
  }

  // One bit outside the mask refuses the whole image: 0x1000 fails, 0x500 passes.
  if (efer & ~kEferRestoreMask) {
    c.panic("SMM restore: Attemp to set EFER reserved bits: 0x%08x !", efer);
    return false;
  }
  c.efer.val32 = efer & kEferRestoreMask;

  // Uses the image's cr0, as the live CR0 is not loaded yet. LMA must agree with these four bits
  // both ways: LMA set with one missing fails, and so does LMA clear with all four set.
  const bool paging_bits = (cr4 & KV_CR4_PAE_MASK) && (cr0 & KV_CR0_PG_MASK) &&
                           (cr0 & KV_CR0_PE_MASK) && (efer & KV_EFER_LME_MASK);
  if (c.efer.get_LMA()) {
    if (eflags & EFlagsVMMask) {
      c.panic("SMM restore: If EFER.LMA = 1 => RFLAGS.VM=0 !");
      return false;
    }
    if (!paging_bits) {
      c.panic("SMM restore: If EFER.LMA = 1 <=> CR4.PAE, CR0.PG, CR0.PE, EFER.LME=1 !");
      return false;
    }
  } else {
    if (c.cr4.get_PCIDE()) {
      c.panic("SMM restore: CR4.PCIDE must be clear when not in long mode !");
      return false;
    }
    if (paging_bits) {
      c.panic("SMM restore: If EFER.LMA = 1 <=> CR4.PAE, CR0.PG, CR0.PE, EFER.LME=1 !");
      return false;
    }
  }

  // Clears PG and PE, so SetCR0 starts from paging and protection off whatever the handler had
  // enabled.
  c.cr0.val32 &= 0x7FFFFFFE;
  if (!SetCR0(cr0)) {
    c.panic("SMM restore: failed to restore CR0 !");
    return false;
  }
  // Follows CR0 because the image may set VM, which has a meaning only with PE on.
  setEFlags(eflags);

  const uint64_t cr3 = SMRAM_FIELD64(saved_state, SMRAM_FIELD_CR3_HI32, SMRAM_FIELD_CR3);
  if (!SetCR3(cr3)) {
    c.panic("SMM restore: failed to restore CR3 !");
    return false;
  }
  // Only PAE paging outside long mode takes its top-level entries from the PDPTRs, so only then
  // are they checked against the new CR3.
  if (c.cr0.get_PG() && c.cr4.get_PAE() && !c.efer.get_LMA() && !CheckPDPTR(cr3)) {
    c.error("SMM restore: PDPTR check failed !");
    return false;
  }
  if (pcide_late) {
    // The full CR4 is checked again now that EFER shows long mode. It is then stored directly, and
    // the flush drops translations cached while PCIDE was off.
    if (!check_CR4(cr4)) {
      c.panic("SMM restore: CR4 consistency check failed !");
      return false;
    }
    c.cr4.val32 = cr4;
    TLB_flush();
  }

  for (unsigned r = 0; r < KV_GENERAL_REGISTERS; r++)
    c.gen_reg[r].rrx =
        SMRAM_FIELD64(saved_state, SMRAM_FIELD_RAX_HI32 + 2 * r, SMRAM_FIELD_EAX + 2 * r);
  c.gen_reg[KV_64BIT_REG_RIP].rrx = SMRAM_FIELD64(saved_state, SMRAM_FIELD_RIP_HI32, SMRAM_FIELD_EIP);
  c.dr6 = SMRAM_FIELD(saved_state, SMRAM_FIELD_DR6);
  c.dr7 = SMRAM_FIELD(saved_state, SMRAM_FIELD_DR7);
  c.gdtr.base = SMRAM_FIELD64(saved_state, SMRAM_FIELD_GDTR_BASE_HI32, SMRAM_FIELD_GDTR_BASE);
  // The image holds a dword, but a table limit has 16 bits; the upper half is ignored.
  c.gdtr.limit = (uint16_t)SMRAM_FIELD(saved_state, SMRAM_FIELD_GDTR_LIMIT);
  c.idtr.base = SMRAM_FIELD64(saved_state, SMRAM_FIELD_IDTR_BASE_HI32, SMRAM_FIELD_IDTR_BASE);
  c.idtr.limit = (uint16_t)SMRAM_FIELD(saved_state, SMRAM_FIELD_IDTR_LIMIT);

  for (unsigned s = 0; s < 6; s++) {
    restore_segment(saved_state, kSegBaseField[s], &c.sregs[s]);
    const kv_descriptor_t &d = c.sregs[s].cache;
    // An unusable register, such as a null DS, passes. Only one marked valid with the S bit clear,
    // meaning a system descriptor, is refused.
    if (d.valid && !d.segment) {
      c.panic("SMM restore: restored valid non segment %d !", (int)s);
      return false;
    }
  }
  // Waits for the segment loop because CS.L chooses between 64-bit and compatibility mode.
  handleCpuModeChange();
  handleSseModeChange();

  restore_segment(saved_state, SMRAM_FIELD_LDTR_BASE_HI32, &c.ldtr);
  // A null LDTR is legal, so the type counts only when the cache is valid.
  if (c.ldtr.cache.valid && c.ldtr.cache.type != KV_SYS_SEGMENT_LDT) {
    c.panic("SMM restore: LDTR is not LDT descriptor type !");
    return false;
  }
  restore_segment(saved_state, SMRAM_FIELD_TR_BASE_HI32, &c.tr);
  // The mask ignores bits 1 and 3, so types 1, 3, 9 and 11 pass: available or busy, 16-bit or
  // 32-bit TSS. Type 5 stays 5 and fails.
  if (c.tr.cache.valid && (c.tr.cache.type & 0xF5) != 1) {
    c.panic("SMM restore: TR is not TSS descriptor type !");
    return false;
  }

  // A handler relocates SMRAM by changing this field in the image; the new base serves from the
  // next SMI on. It is taken only after the checks above have passed.
  c.smbase = SMRAM_FIELD(saved_state, SMRAM_FIELD_SMBASE_OFFSET);
  return true;
}
