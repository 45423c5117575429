// Hardware task switches and the privilege-level stacks of the current TSS.
// Up to the commit point every fault leaves the outgoing task in place; after
// it faults are taken in the incoming task.
#include "cpu/access.h"
#include "cpu/cpu.h"

namespace {

// Moves the processor from one hardware task to another and looks up inner-ring stack pointers in
// the current TSS. A switch checks both TSS limits, probes the pages it will touch, saves the
// outgoing registers, reads the whole incoming image into locals, and then commits it to the
// shared kv_cpu state. After the commit it loads CR3, LDTR, SS, the data segments and CS in that
// order, each check raising its fault in the new task. The two stack lookups read the TSS cached
// in TR, so they depend on the descriptor that the last switch left there.
const char kAfter[] = "task_switch(exception after commit point): ";

// Logs the reason and raises the fault. The noreturn promise holds because exception() unwinds,
// and callers rely on it: they go on to use the descriptor with no else branch.
[[noreturn]] void refuse_after(unsigned vector, uint16_t code, const char *what) {
  kv_cpu.error("%s%s", kAfter, what);
  kv_cpu_c::exception(vector, code);
}

// Sets or clears the busy bit of a TSS descriptor in the GDT.
void set_busy(uint16_t selector_index, bool busy) {
  // The descriptor is 8 bytes and its type field lies in the upper dword, hence the + 4: index 5
  // gives base + 44.
  const uint64_t laddr = kv_cpu.gdtr.base + (uint64_t)selector_index * 8 + 4;
  uint32_t hi = 0;
  // Reading with KV_RW asks for write permission already at the read, so a page that cannot be
  // written faults before anything is changed.
  kv_cpu_c::access_read_linear(laddr, 4, 0, KV_RW, &hi);
  if (busy)
    hi |= 0x200;
  else
    hi &= ~0x200u;
  kv_cpu_c::access_write_linear(laddr, 4, 0, &hi);
}

// Type bit 3 separates the 32-bit TSS types (9 and 11) from the 16-bit ones (1 and 3).
inline bool tss32(const kv_descriptor_t &d) { return (d.type & 8) != 0; }

// The order of the selector slots in a TSS. A 16-bit TSS has only the first four, so the loops
// over it stop at 4.
const unsigned kSegOrder[6] = {KV_SEG_REG_ES, KV_SEG_REG_CS, KV_SEG_REG_SS,
                               KV_SEG_REG_DS, KV_SEG_REG_FS, KV_SEG_REG_GS};

}  // namespace

// The descriptor d must be the one selector refers to, as read before the switch: its type still
// shows whether the incoming TSS was busy, and it becomes the TR cache at the commit.
void kv_cpu_c::task_switch(kvInstruction_c *i, kv_selector_t *selector, kv_descriptor_t *d,
                           unsigned source, uint32_t, uint32_t) {
  kv_cpu_c &c = kv_cpu;
  c.ldebug("TASKING: ENTER");
  c.eipPageWindowSize = 0;
  c.debug_trap = 0;
  c.inhibit_mask = 0;

  const bool new32 = tss32(*d);
  // Limits name the last valid byte: a 32-bit TSS takes 104 bytes, a 16-bit one 44.
  const uint32_t new_min = new32 ? 103 : 43;
  if (d->u.segment.limit_scaled < new_min) {
    c.error("task_switch(): new TSS limit < %u", new_min);
    exception(KV_TS_EXCEPTION, selector->value & 0xFFFC);
  }
  // Comes before the first write to either TSS or to the GDT.
  VMexit_TaskSwitch(i, selector->value, source);

  const bool old32 = tss32(c.tr.cache);
  // The outgoing TSS needs to reach only the end of its selector slots, as nothing beyond them is
  // saved: for 16 bits the last one is at 0x22 + 2 * 3 = 40 and ends at byte 41.
  const uint32_t old_last = old32 ? 95 : 41;
  if (c.tr.cache.u.segment.limit_scaled < old_last) {
    c.error("task_switch(): old TSS limit < %u", old_last);
    exception(KV_TS_EXCEPTION, c.tr.selector.value & 0xFFFC);
  }
  const uint32_t nbase = (uint32_t)d->u.segment.base;
  const uint32_t obase = (uint32_t)c.tr.cache.u.segment.base;
  if (nbase == obase) c.info("TASK SWITCH: switching to the same TSS !");
  const bool nesting = source == KV_TASK_FROM_CALL || source == KV_TASK_FROM_INT;
  const bool paging = c.cr0.get_PG() != 0;
  // Walking the first and last byte covers every page of the TSS, since 104 bytes cross at most
  // one page boundary. A page fault is thus taken before any state changes. The back link is a
  // word that may itself straddle two pages, so both its bytes are probed for writing.
  if (paging) {
    translate_linear(nbase, 0, KV_READ);
    translate_linear((uint32_t)(nbase + new_min), 0, KV_READ);
    if (nesting) {
      translate_linear(nbase, 0, KV_WRITE);
      translate_linear((uint32_t)(nbase + 1), 0, KV_WRITE);
    }
  }
  // IRET and JMP leave the old task for good, so it becomes available again. CALL and interrupts
  // keep it busy because the new task will return to it.
  if (source == KV_TASK_FROM_IRET || source == KV_TASK_FROM_JUMP) set_busy(c.tr.selector.index, false);

  uint32_t old_flags = force_flags();
  // Type bit 1 is the busy bit. An incoming TSS that is already busy means a return by IRET, and
  // the task being left must not be saved as still nested.
  if (d->type & 2) old_flags &= ~EFlagsNTMask;

  // Save the outgoing task.
  if (paging) {
    translate_linear((uint32_t)(obase + (old32 ? 0x20 : 0x0E)), 0, KV_WRITE);
    translate_linear((uint32_t)(obase + old_last), 0, KV_WRITE);
  }
  if (old32) {
    system_write_dword(obase + 0x20, get_eip());
    system_write_dword(obase + 0x24, old_flags);
    // Slots follow the register numbers, so ESP (r = 4) goes to 0x28 + 16 = 0x38.
    for (unsigned r = 0; r < 8; r++) system_write_dword(obase + 0x28 + 4 * r, get_reg32(r));
    // Only the selector word of each 4-byte slot is written; the upper half keeps its contents.
    for (unsigned s = 0; s < 6; s++)
      system_write_word(obase + 0x48 + 4 * s, c.sregs[kSegOrder[s]].selector.value);
  } else {
    system_write_word(obase + 0x0E, get_ip());
    system_write_word(obase + 0x10, (uint16_t)old_flags);
    for (unsigned r = 0; r < 8; r++) system_write_word(obase + 0x12 + 2 * r, get_reg16(r));
    for (unsigned s = 0; s < 4; s++)
      system_write_word(obase + 0x22 + 2 * s, c.sregs[kSegOrder[s]].selector.value);
  }
  // The back link at offset 0 of the new TSS, which a later IRET with NT set follows to this task.
  if (nesting) system_write_word(nbase, c.tr.selector.value);

  // Read the incoming task.
  uint32_t new_cr3 = 0, new_eip, new_flags, regs[8];
  uint16_t sel_raw[6], ldt_raw;
  bool trap = false;
  if (new32) {
    // Without paging CR3 is neither read nor loaded, so the zero is never used.
    if (paging) new_cr3 = system_read_dword(nbase + 0x1C);
    new_eip = system_read_dword(nbase + 0x20);
    new_flags = system_read_dword(nbase + 0x24);
    for (unsigned r = 0; r < 8; r++) regs[r] = system_read_dword(nbase + 0x28 + 4 * r);
    for (unsigned s = 0; s < 6; s++) sel_raw[s] = system_read_word(nbase + 0x48 + 4 * s);
    ldt_raw = system_read_word(nbase + 0x60);
    trap = (system_read_word(nbase + 0x64) & 1) != 0;
  } else {
    new_eip = system_read_word(nbase + 0x0E);
    new_flags = system_read_word(nbase + 0x10);
    // A 16-bit TSS holds no upper halves; they are filled with ones, so a stored 0x1234 becomes
    // 0xFFFF1234.
    for (unsigned r = 0; r < 8; r++) regs[r] = 0xFFFF0000u | system_read_word(nbase + 0x12 + 2 * r);
    for (unsigned s = 0; s < 4; s++) sel_raw[s] = system_read_word(nbase + 0x22 + 2 * s);
    sel_raw[4] = sel_raw[5] = 0;
    ldt_raw = system_read_word(nbase + 0x2A);
  }
  // On IRET the TSS being returned to is busy already.
  if (source != KV_TASK_FROM_IRET) set_busy(selector->index, true);

  // Commit: from here on a fault belongs to the new task.
  c.tr.selector = *selector;
  // The descriptor was read before set_busy changed the GDT, so the busy bit is added to the
  // cached copy by hand.
  c.tr.cache = *d;
  c.tr.cache.type |= 2;
  c.prev_rip = new_eip;
  // TS makes the next FPU or SSE instruction trap, which lets the system switch that state lazily.
  c.cr0.set_TS(1);
  for (unsigned r = 0; r < 8; r++) set_reg32(r, regs[r]);
  // Clears the local breakpoint enables L0 to L3 and LE, which belong to one task; the global
  // enables stay.
  c.dr7 &= ~0x155u;
  set_eip(new_eip);
  c.speculative_rsp = 0;
  writeEFlags(new_flags | (nesting ? EFlagsNTMask : 0), 0x3F7FD5);

  // All selectors are in place but every cache is invalid until its own load succeeds, so a fault
  // midway leaves no descriptor of the old task in use.
  for (unsigned s = 0; s < 6; s++) {
    kv_segment_reg_t &seg = c.sregs[kSegOrder[s]];
    parse_selector(sel_raw[s], &seg.selector);
    seg.cache.valid = 0;
  }
  parse_selector(ldt_raw, &c.ldtr.selector);
  c.ldtr.cache.valid = 0;

  if (new32 && paging && new_cr3 != c.cr3) {
    c.ldebug("task_switch changing CR3 to 0x%08x", new_cr3);
    if (c.cr4.get_PAE() && !CheckPDPTR((uint64_t)new_cr3)) {
      c.error("%sPDPTR check failed !", kAfter);
      exception(KV_GP_EXCEPTION, 0);
    }
    if (!SetCR3(new_cr3)) exception(KV_GP_EXCEPTION, 0);
  }

  kv_segment_reg_t &cs = c.sregs[KV_SEG_REG_CS];
  const uint8_t cs_rpl = cs.selector.rpl;
  // CPL reads as 3 until SS is loaded, so a fault handler in an inner ring switches to a stack
  // from the TSS instead of pushing through the invalid SS. The real RPL returns once SS is valid;
  // in virtual-8086 mode 3 is the right level and stays.
  cs.selector.rpl = 3;

  uint32_t dw1, dw2;
  if (c.ldtr.selector.ti) {
    c.info("%sbad LDT selector TI=1", kAfter);
    exception(KV_TS_EXCEPTION, ldt_raw & 0xFFFC);
  }
  // A null LDT selector is legal and leaves LDTR invalid.
  if ((ldt_raw & 0xFFFC) != 0) {
    kv_descriptor_t ldt;
    if (!fetch_raw_descriptor2(&c.ldtr.selector, &dw1, &dw2))
      refuse_after(KV_TS_EXCEPTION, ldt_raw & 0xFFFC, "bad LDT fetch");
    parse_descriptor(dw1, dw2, &ldt);
    if (!ldt.valid || ldt.type != KV_SYS_SEGMENT_LDT || ldt.segment)
      refuse_after(KV_TS_EXCEPTION, ldt_raw & 0xFFFC, "bad LDT segment");
    if (!ldt.p) refuse_after(KV_TS_EXCEPTION, ldt_raw & 0xFFFC, "LDT not present");
    c.ldtr.cache = ldt;
    c.ldtr.cache.valid = SegValidCache;
  }

  if (v8086_mode()) {
    static const unsigned v86_order[6] = {KV_SEG_REG_SS, KV_SEG_REG_DS, KV_SEG_REG_ES,
                                          KV_SEG_REG_FS, KV_SEG_REG_GS, KV_SEG_REG_CS};
    for (unsigned s : v86_order) load_seg_reg(&c.sregs[s], c.sregs[s].selector.value);
  } else {
    kv_segment_reg_t &ss = c.sregs[KV_SEG_REG_SS];
    const uint16_t ss_raw = ss.selector.value;
    const uint16_t ss_code = ss_raw & 0xFFFC;
    if (ss_code == 0) refuse_after(KV_TS_EXCEPTION, 0, "SS NULL");
    kv_descriptor_t ssd;
    if (!fetch_raw_descriptor2(&ss.selector, &dw1, &dw2))
      refuse_after(KV_TS_EXCEPTION, ss_code, "bad SS fetch");
    parse_descriptor(dw1, dw2, &ssd);
    if (!ssd.valid || !ssd.segment || (ssd.type & KV_SEGMENT_CODE) ||
        !(ssd.type & KV_SEGMENT_DATA_WRITE))
      refuse_after(KV_TS_EXCEPTION, ss_code, "SS not valid or writeable segment");
    if (!ssd.p) refuse_after(KV_SS_EXCEPTION, ss_code, "SS not present");
    // Together with the next test this demands that SS DPL, SS RPL and CS RPL are all equal.
    if (ssd.dpl != cs_rpl) refuse_after(KV_TS_EXCEPTION, ss_code, "SS.rpl != CS.RPL");
    if (ssd.dpl != ss.selector.rpl) refuse_after(KV_TS_EXCEPTION, ss_code, "SS.dpl != SS.rpl");
    touch_segment(&ss.selector, &ssd);
    ss.cache = ssd;
    ss.cache.valid = SegValidCache;
    cs.selector.rpl = cs_rpl;

    static const unsigned data_order[4] = {KV_SEG_REG_DS, KV_SEG_REG_ES, KV_SEG_REG_FS,
                                           KV_SEG_REG_GS};
    // Null selectors are legal here and keep their invalid cache.
    for (unsigned s : data_order) {
      kv_segment_reg_t &seg = c.sregs[s];
      if (seg.selector.value & 0xFFFC)
        task_switch_load_selector(&seg, &seg.selector, seg.selector.value, cs_rpl);
    }

    const uint16_t cs_raw = cs.selector.value;
    const uint16_t cs_code = cs_raw & 0xFFFC;
    if (cs_code == 0) refuse_after(KV_TS_EXCEPTION, 0, "CS NULL");
    kv_descriptor_t csd;
    if (!fetch_raw_descriptor2(&cs.selector, &dw1, &dw2))
      refuse_after(KV_TS_EXCEPTION, cs_code, "bad CS fetch");
    parse_descriptor(dw1, dw2, &csd);
    if (!csd.valid || !csd.segment || !(csd.type & KV_SEGMENT_CODE))
      refuse_after(KV_TS_EXCEPTION, cs_code, "CS not valid executable seg");
    // Conforming code may be more privileged than the RPL: DPL 0 with RPL 3 passes, DPL 3 with RPL
    // 0 does not.
    if ((csd.type & KV_SEGMENT_CODE_CONFORMING) && csd.dpl > cs_rpl)
      refuse_after(KV_TS_EXCEPTION, cs_code, "conforming: CS.dpl>RPL");
    if (!(csd.type & KV_SEGMENT_CODE_CONFORMING) && csd.dpl != cs_rpl)
      refuse_after(KV_TS_EXCEPTION, cs_code, "non-conforming: CS.dpl!=CS.RPL");
    if (!csd.p) refuse_after(KV_NP_EXCEPTION, cs_code, "CS.p==0");
    touch_segment(&cs.selector, &csd);
    cs.cache = csd;
    cs.cache.valid = SegValidCache;
    c.fetchModeMask = (c.sse_ok << 2) | (c.cpu_mode == KV_MODE_LONG_64 ? 2 : 0) |
                      (csd.u.segment.d_b ? 1 : 0);
    c.user_pl = get_cpl() == 3;
    handleAlignmentCheck();
  }

  // Raised only after every load has succeeded, so a fault in the new task comes first. The event
  // word makes the main loop notice the trap.
  if (trap) {
    c.debug_trap |= KV_DEBUG_TRAP_TASK_SWITCH_BIT;
    c.async_event = 1;
    c.info("task_switch: T bit set in new TSS");
  }
  handleSseModeChange();
  c.ldebug("TASKING: LEAVE");
}

// Loads one data segment register after the commit. seg must point into c.sregs, because its
// position there selects the name for the log.
void kv_cpu_c::task_switch_load_selector(kv_segment_reg_t *seg, kv_selector_t *selector,
                                         uint16_t raw, uint8_t cs_rpl) {
  kv_cpu_c &c = kv_cpu;
  if ((raw & 0xFFFC) == 0) return;
  static const char *const names[6] = {"ES", "CS", "SS", "DS", "FS", "GS"};
  const char *name = names[seg - c.sregs];
  const uint16_t code = raw & 0xFFFC;
  uint32_t dw1, dw2;
  kv_descriptor_t d;
  if (!fetch_raw_descriptor2(selector, &dw1, &dw2)) {
    c.error("task_switch(%s): bad selector fetch !", name);
    exception(KV_TS_EXCEPTION, code);
  }
  parse_descriptor(dw1, dw2, &d);
  const bool code_seg = (d.type & KV_SEGMENT_CODE) != 0;
  if (!d.valid || !d.segment || (code_seg && !(d.type & KV_SEGMENT_CODE_READ))) {
    c.error("task_switch(%s): not data or readable code !", name);
    exception(KV_TS_EXCEPTION, code);
  }
  // The weaker of the two levels counts: CS RPL 3 with selector RPL 0 needs DPL 3. Conforming code
  // is exempt.
  const unsigned need = cs_rpl > selector->rpl ? cs_rpl : selector->rpl;
  if ((!code_seg || !(d.type & KV_SEGMENT_CODE_CONFORMING)) && d.dpl < need) {
    c.error("load_seg_reg(%s): RPL & CPL must be <= DPL", name);
    exception(KV_TS_EXCEPTION, code);
  }
  if (!d.p) {
    c.error("task_switch(%s): descriptor not present !", name);
    exception(KV_NP_EXCEPTION, code);
  }
  touch_segment(selector, &d);
  seg->cache = d;
  seg->cache.valid = SegValidCache;
}

// Level pl must be 0 to 2: a 32-bit slot 3 would start at 28, where CR3 is stored.
void kv_cpu_c::get_SS_ESP_from_TSS(unsigned pl, uint16_t *ss, uint32_t *esp) {
  kv_cpu_c &c = kv_cpu;
  if (!c.tr.cache.valid) c.panic("get_SS_ESP_from_TSS: TR.cache invalid");
  const uint64_t base = c.tr.cache.u.segment.base;
  const uint32_t limit = c.tr.cache.u.segment.limit_scaled;
  const unsigned type = c.tr.cache.type;
  if (type == KV_SYS_SEGMENT_AVAIL_386_TSS || type == KV_SYS_SEGMENT_BUSY_386_TSS) {
    // ESP dword and SS word: the last byte read is at pl*8 + 9.
    if (limit < pl * 8 + 9) {
      c.ldebug("get_SS_ESP_from_TSS(386): TSSstackaddr > TSS.LIMIT");
      exception(KV_TS_EXCEPTION, c.tr.selector.value & 0xFFFC);
    }
    *ss = system_read_word(base + pl * 8 + 8);
    *esp = system_read_dword(base + pl * 8 + 4);
  } else if (type == KV_SYS_SEGMENT_AVAIL_286_TSS || type == KV_SYS_SEGMENT_BUSY_286_TSS) {
    // SP and SS are words here: level 1 reads bytes 6 to 9, so the limit must be at least 9.
    if (limit < pl * 4 + 5) {
      c.ldebug("get_SS_ESP_from_TSS(286): TSSstackaddr > TSS.LIMIT");
      exception(KV_TS_EXCEPTION, c.tr.selector.value & 0xFFFC);
    }
    *ss = system_read_word(base + pl * 4 + 4);
    *esp = system_read_word(base + pl * 4 + 2);
  } else {
    c.panic("get_SS_ESP_from_TSS: TR is bogus type (%u)", type);
  }
}

// Entries are 8 bytes from offset 4, so level 0 ends at byte 11. The same formula lands on the
// first IST entry, at 36, for pl = 4.
uint64_t kv_cpu_c::get_RSP_from_TSS(unsigned pl) {
  kv_cpu_c &c = kv_cpu;
  if (!c.tr.cache.valid) c.panic("get_RSP_from_TSS: TR.cache invalid");
  if (c.tr.cache.u.segment.limit_scaled < pl * 8 + 11) {
    c.ldebug("get_RSP_from_TSS(): TSSstackaddr > TSS.LIMIT");
    exception(KV_TS_EXCEPTION, c.tr.selector.value & 0xFFFC);
  }
  const uint64_t rsp = system_read_qword(c.tr.cache.u.segment.base + pl * 8 + 4);
  if (!kv_access::is_canonical(rsp)) {
    c.error("get_RSP_from_TSS: canonical address failure 0x%08x%08x", (uint32_t)(rsp >> 32),
            (uint32_t)rsp);
    exception(KV_SS_EXCEPTION, c.sregs[KV_SEG_REG_SS].selector.value & 0xFFFC);
  }
  return rsp;
}
