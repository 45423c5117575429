// IRET in protected, compatibility and 64-bit mode: the nested-task return,
// the return to the same or an outer privilege level and the entry into
// virtual-8086 mode. The frame is read before anything changes.
#include "cpu/cpu.h"
#include "cpu/far_stack.h"
#include "cpu/instr.h"

using namespace kv_far;

namespace {

// Does not return: kv_cpu_c::exception leaves the handler. Callers therefore use a descriptor
// right after its checks without testing a result.
[[noreturn]] void refuse(unsigned vector, uint16_t code, const char *msg) {
  kv_cpu.error("%s", msg);
  kv_cpu_c::exception(vector, code);
}

// A failed descriptor fetch raises #GP here. nested_task_return does the same steps itself because
// it needs #TS and the two raw words.
void fetch_parse(uint16_t raw, kv_selector_t *sel, kv_descriptor_t *d) {
  uint32_t a, b;
  kv_cpu_c::parse_selector(raw, sel);
  kv_cpu_c::fetch_raw_descriptor(sel, &a, &b, KV_GP_EXCEPTION);
  kv_cpu_c::parse_descriptor(a, b, d);
}

// The checks on the SS an outer-level IRET returns to (messages by prefix).
void check_iret_ss(uint16_t ss_raw, unsigned rpl, kv_selector_t *sel, kv_descriptor_t *d,
                   const char *pfx) {
  char msg[96];
  // The error code is the selector without its RPL bits: 0x002B gives 0x0028.
  const uint16_t code = ss_raw & 0xFFFC;
  // Only the selector is parsed first, so an RPL mismatch is reported before the descriptor table
  // is read.
  kv_cpu_c::parse_selector(ss_raw, sel);
  if (sel->rpl != rpl) {
    snprintf(msg, sizeof(msg), "%s: SS.rpl != CS.rpl", pfx);
    refuse(KV_GP_EXCEPTION, code, msg);
  }
  fetch_parse(ss_raw, sel, d);
  // The code bit must be tested as well, since in a code segment the bit that means writable for
  // data means readable.
  if (!d->valid || !d->segment || (d->type & KV_SEGMENT_CODE) ||
      !(d->type & KV_SEGMENT_DATA_WRITE)) {
    snprintf(msg, sizeof(msg), "%s: SS AR byte not writable or code segment", pfx);
    refuse(KV_GP_EXCEPTION, code, msg);
  }
  if (d->dpl != rpl) {
    snprintf(msg, sizeof(msg), "%s: SS.dpl != CS selector RPL", pfx);
    refuse(KV_GP_EXCEPTION, code, msg);
  }
  if (!d->p) {
    snprintf(msg, sizeof(msg), "%s: SS not present!", pfx);
    refuse(KV_NP_EXCEPTION, code, msg);
  }
}

void nested_task_return(kvInstruction_c *i) {
  kv_cpu_c &c = kv_cpu;
  if (kv_cpu_c::get_VM()) c.panic("iret_protected: VM sholdn't be set here !");
  c.ldebug("IRET: nested task return");
  if (!c.tr.cache.valid) c.panic("IRET: TR not valid");
  // The first word of the current TSS is the back link, the selector of the task to resume.
  const uint16_t link = kv_cpu_c::system_read_word(c.tr.cache.u.segment.base);
  const uint16_t code = link & 0xFFFC;
  kv_selector_t sel;
  kv_cpu_c::parse_selector(link, &sel);
  // TSS descriptors live only in the GDT, so a link into the LDT is refused.
  if (sel.ti) refuse(KV_TS_EXCEPTION, code, "iret: link selector.ti=1");
  uint32_t dw1, dw2;
  kv_descriptor_t d;
  kv_cpu_c::fetch_raw_descriptor(&sel, &dw1, &dw2, KV_TS_EXCEPTION);
  kv_cpu_c::parse_descriptor(dw1, dw2, &d);
  // The TSS must be busy, because a task that was left by nesting keeps its busy mark.
  if (!d.valid || d.segment ||
      (d.type != KV_SYS_SEGMENT_BUSY_286_TSS && d.type != KV_SYS_SEGMENT_BUSY_386_TSS))
    refuse(KV_TS_EXCEPTION, code, "iret: TSS selector points to bad TSS");
  if (!d.p) refuse(KV_NP_EXCEPTION, code, "iret: task descriptor.p == 0");
  kv_cpu_c::task_switch(i, &sel, &d, KV_TASK_FROM_IRET, dw1, dw2);
  // The registers now belong to the resumed task, so its own CS chooses between EIP and IP and
  // sets the limit.
  const uint32_t eip = c.sregs[KV_SEG_REG_CS].cache.u.segment.d_b ? kv_cpu_c::get_eip()
                                                                  : kv_cpu_c::get_ip();
  if (eip > c.sregs[KV_SEG_REG_CS].cache.u.segment.limit_scaled)
    refuse(KV_GP_EXCEPTION, 0, "iret: EIP > CS.limit");
}

}  // namespace

void kv_cpu_c::iret_protected(kvInstruction_c *i) {
  kv_cpu_c &c = kv_cpu;
  if (long_mode()) {
    long_iret(i);
    return;
  }
  if (get_NT()) {
    nested_task_return(i);
    return;
  }
  const bool wide = i->os32L() != 0;
  // Frame slots are n bytes wide. With n = 4, EIP is at 0, CS at 4, EFLAGS at 8, and for an outer
  // return ESP at 12 and SS at 16.
  const unsigned n = wide ? 4 : 2;
  const uint32_t flags = (uint32_t)stack_read(2 * n, n);
  const uint16_t cs_raw = (uint16_t)stack_read(n, n);
  const uint32_t eip = (uint32_t)stack_read(0, n);
  const unsigned cpl = get_cpl();
  // VM is bit 17, so a 16-bit frame cannot carry it. This comes before the selector checks because
  // a virtual-8086 CS is not a descriptor selector.
  if (wide && (flags & EFlagsVMMask)) {
    if (cpl == 0) {
      stack_return_to_v86(eip, cs_raw, flags);
      return;
    }
    c.info("iret: VM set on stack, CPL!=0");
  }
  if ((cs_raw & 0xFFFC) == 0) refuse(KV_GP_EXCEPTION, 0, "iret: return CS selector null");
  kv_selector_t cs_sel;
  kv_descriptor_t cs;
  fetch_parse(cs_raw, &cs_sel, &cs);
  // IRET may never gain privilege: at CPL 3 a return CS of 0x0008 has RPL 0 and raises #GP with
  // code 8.
  if (cs_sel.rpl < cpl) refuse(KV_GP_EXCEPTION, cs_raw & 0xFFFC, "iret: return selector RPL < CPL");
  check_cs(&cs, cs_raw, 0, cs_sel.rpl);

  if (cs_sel.rpl == cpl) {
    const uint64_t sp = sp_now();
    branch_far32(&cs_sel, &cs, eip, (uint8_t)cpl);
    if (wide)
      writeEFlags(flags, iret_mask(cpl));
    else
      write_flags((uint16_t)flags, cpl == 0, get_IOPL() >= cpl);
    // Three slots are dropped, 12 bytes or 6, and only after the branch and the flags are done.
    sp_set(sp + 3 * n);
    return;
  }

  const unsigned rpl = cs_sel.rpl;
  const uint16_t ss_raw = (uint16_t)stack_read(4 * n, 2);
  if ((ss_raw & 0xFFFC) == 0) refuse(KV_GP_EXCEPTION, 0, "iret: SS selector null");
  kv_selector_t ss_sel;
  kv_descriptor_t ss;
  check_iret_ss(ss_raw, rpl, &ss_sel, &ss, "iret");
  const uint32_t new_sp = (uint32_t)stack_read(3 * n, n);
  const uint32_t flags2 = (uint32_t)stack_read(2 * n, n);
  const uint32_t eip2 = (uint32_t)stack_read(0, n);
  // The mask comes from the level being left, not from rpl: the code that runs IRET decides which
  // flags may change.
  uint32_t mask = iret_mask(cpl);
  // A 16-bit frame holds no upper flags, so bits 16 to 31 must keep their stored values.
  if (!wide) mask &= 0xFFFF;
  branch_far32(&cs_sel, &cs, eip2, (uint8_t)rpl);
  writeEFlags(flags2, mask);
  load_ss(&ss_sel, &ss, rpl);
  sp_set(new_sp);
  validate_seg_regs();
}

void kv_cpu_c::long_iret(kvInstruction_c *i) {
  kv_cpu_c &c = kv_cpu;
  c.ldebug("LONG MODE IRET");
  // Long mode has no task switch, so NT raises #GP here where iret_protected would follow the back
  // link.
  if (get_NT()) refuse(KV_GP_EXCEPTION, 0, "iret64: return from nested task in x86-64 mode !");
  const unsigned n = op_bytes(i);
  uint32_t flags = (uint32_t)stack_read(2 * n, n);
  const uint16_t cs_raw = (uint16_t)stack_read(n, n);
  uint64_t rip = stack_read(0, n);
  // Virtual-8086 mode cannot be entered from long mode; a 2-byte image has no VM bit to clear.
  if (n != 2) flags &= ~EFlagsVMMask;
  if ((cs_raw & 0xFFFC) == 0) refuse(KV_GP_EXCEPTION, 0, "iret64: return CS selector null");
  kv_selector_t cs_sel;
  kv_descriptor_t cs;
  fetch_parse(cs_raw, &cs_sel, &cs);
  const unsigned cpl = get_cpl();
  if (cs_sel.rpl < cpl)
    refuse(KV_GP_EXCEPTION, cs_raw & 0xFFFC, "iret64: return selector RPL < CPL");
  check_cs(&cs, cs_raw, 0, cs_sel.rpl);
  uint32_t mask = iret_mask(cpl);
  if (n == 2) mask &= 0xFFFF;

  // Outside 64-bit mode a same-level IRET leaves SS:ESP alone; in 64-bit
  // mode every form pops SS:RSP.
  if (cs_sel.rpl == cpl && !long64_mode()) {
    const uint64_t sp = sp_now();
    if (cs.u.segment.l)
      branch_far64(&cs_sel, &cs, rip, (uint8_t)cpl);
    else
      branch_far32(&cs_sel, &cs, (uint32_t)rip, (uint8_t)cpl);
    writeEFlags(flags, mask);
    sp_set(sp + 3 * n);
    return;
  }

  // From 64-bit mode rpl may equal cpl here, as SS:RSP is popped at every level.
  const unsigned rpl = cs_sel.rpl;
  const uint16_t ss_raw = (uint16_t)stack_read(4 * n, n);
  const uint64_t new_sp = stack_read(3 * n, n);
  kv_selector_t ss_sel;
  kv_descriptor_t ss;
  const bool null_ss = (ss_raw & 0xFFFC) == 0;
  if (null_ss) {
    // A null SS is accepted only when returning to 64-bit code at a level below 3.
    if (!cs.u.segment.l || rpl == 3) refuse(KV_GP_EXCEPTION, 0, "iret64: SS selector null");
  } else {
    check_iret_ss(ss_raw, rpl, &ss_sel, &ss, "iret64");
  }
  branch_far64(&cs_sel, &cs, rip, (uint8_t)rpl);
  writeEFlags(flags, mask);
  if (null_ss)
    load_null_selector(&c.sregs[KV_SEG_REG_SS], ss_raw);
  else
    load_ss(&ss_sel, &ss, rpl);
  sp_set(new_sp);
  // A same-level return from 64-bit mode also gets here and has no new privilege level to check
  // the segment registers against.
  if (rpl != cpl) validate_seg_regs();
}
