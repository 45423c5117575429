// Far JMP and CALL in protected, compatibility and 64-bit mode: the code
// segment checks, the loading of CS, the call gates with their stack switch
// and the task gates. Every check comes before CS, SS or RSP change.
#include "cpu/cpu.h"
#include "cpu/far_stack.h"
#include "cpu/instr.h"

using namespace kv_far;

namespace {

// Carries out far jumps, calls and returns through descriptors. A selector is parsed and its
// descriptor fetched; a code segment passes the privilege checks and then branch_far32 or
// branch_far64, which test the new offset and hand over to load_cs, while system descriptors lead
// to the call gate, task gate or TSS paths. Calls store a return frame at the privilege of the
// stack being written, and return_protected reads the same layout back. The methods share the one
// global kv_cpu. A failed check leaves through exception() instead of a return value, so code
// after a check may rely on its result.
inline kv_cpu_c &cpu() { return kv_cpu; }

// Logs the reason, then raises the fault. Callers put no return after it, since [[noreturn]]
// promises that exception() does not come back. The error code is a selector with its two RPL bits
// cleared, so 0x001B is reported as 0x0018, or 0 where no selector is to blame.
[[noreturn]] void refuse(unsigned vector, uint16_t code, const char *msg) {
  kv_cpu.error("%s", msg);
  kv_cpu_c::exception(vector, code);
}

// The valid and segment tests are needed because gates and TSS descriptors encode their type
// differently, and their bits could pass for those of a code segment.
inline bool is_code(const kv_descriptor_t &d) {
  return d.valid && d.segment && (d.type & KV_SEGMENT_CODE);
}
// The code bit must be clear before the write bit means anything: in an x86 code segment the same
// position stands for readable.
inline bool is_writable_data(const kv_descriptor_t &d) {
  return d.valid && d.segment && !(d.type & KV_SEGMENT_CODE) && (d.type & KV_SEGMENT_DATA_WRITE);
}
// Meaningful for code segments only, so callers run is_code first.
inline bool conforming(const kv_descriptor_t &d) {
  return (d.type & KV_SEGMENT_CODE_CONFORMING) != 0;
}

// Fetches and parses the descriptor of raw (not null), raising #GP on a
// table violation.
void fetch_parse(uint16_t raw, kv_selector_t *sel, kv_descriptor_t *d, uint32_t *dw1 = nullptr,
                 uint32_t *dw2 = nullptr) {
  uint32_t a, b;
  // The selector has to be parsed first, because the fetch below looks the descriptor up through
  // sel.
  kv_cpu_c::parse_selector(raw, sel);
  kv_cpu_c::fetch_raw_descriptor(sel, &a, &b, KV_GP_EXCEPTION);
  kv_cpu_c::parse_descriptor(a, b, d);
  // The raw halves are handed out for callers that may go on to task_switch, which takes them
  // beside the parsed form.
  if (dw1) *dw1 = a;
  if (dw2) *dw2 = b;
}

// Writes one stack item of n bytes and cuts v to that size: with n = 2, 0x12345678 is stored as
// 0x5678. An n other than 2 or 4 is taken as 8. The segment is a parameter, so a stack can be
// filled before it is loaded into SS.
void write_stack32(kv_segment_reg_t *ss, uint32_t off, unsigned pl, unsigned n, uint64_t v) {
  if (n == 2)
    kv_cpu_c::write_new_stack_word_32(ss, off, pl, (uint16_t)v);
  else if (n == 4)
    kv_cpu_c::write_new_stack_dword_32(ss, off, pl, (uint32_t)v);
  else
    kv_cpu_c::write_new_stack_qword_32(ss, off, pl, v);
}

// Counterpart for 64-bit stacks, which takes a linear address instead of a segment and offset. The
// rule for n is the same: 2, 4, or else 8.
void write_stack64(uint64_t laddr, unsigned pl, unsigned n, uint64_t v) {
  if (n == 2)
    kv_cpu_c::write_new_stack_word_64(laddr, pl, (uint16_t)v);
  else if (n == 4)
    kv_cpu_c::write_new_stack_dword_64(laddr, pl, (uint32_t)v);
  else
    kv_cpu_c::write_new_stack_qword_64(laddr, pl, v);
}

// Runs after a task switch, when CS and EIP already belong to the new task. D_B picks the width
// compared: with D_B = 0, only the low 16 bits of EIP count. The limit is the last valid offset,
// so an EIP equal to it passes.
void check_new_eip(const char *msg) {
  const uint32_t limit = kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.limit_scaled;
  const uint32_t eip = kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.d_b ? kv_cpu_c::get_eip()
                                                                       : kv_cpu_c::get_ip();
  if (eip > limit) refuse(KV_GP_EXCEPTION, 0, msg);
}

// A TSS named directly by JMP or CALL.
void tss_direct(kvInstruction_c *i, kv_selector_t *sel, kv_descriptor_t *d, uint32_t dw1,
                uint32_t dw2, unsigned source, const char *bad, const char *absent,
                const char *eip_msg) {
  const uint16_t code = sel->value & 0xFFFC;
  // A TSS descriptor has to come from the GDT, so a selector with TI set is refused whatever it
  // points to.
  if (!d->valid || sel->ti) refuse(KV_GP_EXCEPTION, code, bad);
  if (!d->p) refuse(KV_NP_EXCEPTION, code, absent);
  kv_cpu_c::task_switch(i, sel, d, source, dw1, dw2);
  check_new_eip(eip_msg);
}

}  // namespace

// Tests whether code segment d may run at privilege check_cpl. Jumps pass the current level,
// returns the RPL of the selector on the stack. Callers that reach the segment through a gate, and
// returns, pass 0 as check_rpl, which switches the RPL test off.
void kv_cpu_c::check_cs(kv_descriptor_t *d, uint16_t cs_raw, uint8_t check_rpl,
                        uint8_t check_cpl) {
  kv_cpu_c &c = cpu();
  const uint16_t code = cs_raw & 0xFFFC;
  if (!is_code(*d)) {
    c.error("check_cs(0x%04x): not a valid code segment !", cs_raw);
    exception(KV_GP_EXCEPTION, code);
  }
  // L and D_B set together are a reserved combination in long mode. Outside long mode the L bit is
  // ignored here.
  if (long_mode() && d->u.segment.l && d->u.segment.d_b) {
    c.error("check_cs(0x%04x): Both CS.L and CS.D_B bits enabled !", cs_raw);
    exception(KV_GP_EXCEPTION, code);
  }
  if (conforming(*d)) {
    // Conforming code can be entered from an equal or less privileged level, and the caller keeps
    // its own level: DPL 0 passes with check_cpl 3, while DPL 3 fails with check_cpl 0.
    if (d->dpl > check_cpl) {
      c.error("check_cs(0x%04x): conforming code seg descriptor dpl > cpl, dpl=%d, cpl=%d", cs_raw,
              d->dpl, check_cpl);
      exception(KV_GP_EXCEPTION, code);
    }
  } else {
    // Non-conforming code needs an exact match, so a change of level has to go through a call gate
    // or a return, never through a plain far jump.
    if (d->dpl != check_cpl) {
      c.error("check_cs(0x%04x): non-conforming code seg descriptor dpl != cpl, dpl=%d, cpl=%d",
              cs_raw, d->dpl, check_cpl);
      exception(KV_GP_EXCEPTION, code);
    }
    // A selector may not ask with less privilege than the level it is used at: RPL 3 at level 0 is
    // refused, RPL 0 at level 3 passes.
    if (check_rpl > check_cpl) {
      c.error("check_cs(0x%04x): non-conforming code seg selector rpl > cpl, rpl=%d, cpl=%d",
              cs_raw, check_rpl, check_cpl);
      exception(KV_GP_EXCEPTION, code);
    }
  }
  // Presence is tested last, so a segment that also fails on type or privilege gives #GP and not
  // #NP.
  if (!d->p) {
    c.error("check_cs(0x%04x): code segment not present !", cs_raw);
    exception(KV_NP_EXCEPTION, code);
  }
}

// Commits a code segment and makes no checks of its own, so callers must have finished theirs. The
// cpl argument becomes the new privilege level by way of the RPL stored in CS.
void kv_cpu_c::load_cs(kv_selector_t *selector, kv_descriptor_t *d, uint8_t cpl) {
  kv_cpu_c &c = cpu();
  // The RPL the program supplied is replaced by the real level: selector 0x0018 loaded at level 3
  // is stored as 0x001B.
  selector->value = (uint16_t)((selector->value & 0xFFFC) | (cpl & 3));
  selector->rpl = cpl & 3;
  // Comes before the copy into cs.cache, so a change made to *d here reaches the cache as well.
  touch_segment(selector, d);
  kv_segment_reg_t &cs = c.sregs[KV_SEG_REG_CS];
  cs.selector = *selector;
  cs.cache = *d;
  cs.cache.valid = SegValidCache;
  // The L bit of the new CS decides between 64-bit and compatibility mode, so the mode is worked
  // out after the cache is filled and before cpu_mode is read below.
  if (long_mode()) handleCpuModeChange();
  // Bit 0 is D_B, bit 1 is 64-bit mode and sse_ok starts at bit 2. With sse_ok = 1, 64-bit code
  // gives 6 and 32-bit compatibility code gives 5.
  c.fetchModeMask = (c.sse_ok << 2) | (c.cpu_mode == KV_MODE_LONG_64 ? 2 : 0) |
                    (cs.cache.u.segment.d_b ? 1 : 0);
  // Must follow the selector load, since it depends on the new privilege level.
  c.user_pl = get_cpl() == 3;
  handleAlignmentCheck();
  // Empties the fetch window, so that nothing worked out under the previous CS is used for the
  // next fetch.
  c.eipPageWindowSize = 0;
}

// The offset is tested against the incoming descriptor before load_cs, so a refused branch leaves
// CS and EIP as they were.
void kv_cpu_c::branch_far32(kv_selector_t *selector, kv_descriptor_t *d, uint32_t eip,
                            uint8_t cpl) {
  if (eip > d->u.segment.limit_scaled) refuse(KV_GP_EXCEPTION, 0, "branch_far32: EIP > limit");
  load_cs(selector, d, cpl);
  set_eip(eip);
}

// Handles every kind of target segment, and goes by the L bit of the incoming descriptor because
// CS still holds the old one. As in branch_far32, the offset test precedes load_cs.
void kv_cpu_c::branch_far64(kv_selector_t *selector, kv_descriptor_t *d, uint64_t rip,
                            uint8_t cpl) {
  // A 64-bit segment has no limit check, only the canonical test. For other segments the offset is
  // first cut to 32 bits, so 0x100001000 becomes 0x1000 and is then held against the limit.
  if (long_mode() && d->u.segment.l) {
    if (!canonical48(rip)) refuse(KV_GP_EXCEPTION, 0, "branch_far64: canonical RIP violation");
  } else {
    rip = (uint32_t)rip;
    if (rip > d->u.segment.limit_scaled) refuse(KV_GP_EXCEPTION, 0, "branch_far64: RIP > limit");
  }
  load_cs(selector, d, cpl);
  set_rip(rip);
}

// ------------------------------------------------------------- far JMP
void kv_cpu_c::jump_protected(kvInstruction_c *i, uint16_t cs, uint64_t offset) {
  kv_cpu_c &c = cpu();
  if ((cs & 0xFFFC) == 0) refuse(KV_GP_EXCEPTION, 0, "jump_protected: cs == 0");
  kv_selector_t sel;
  kv_descriptor_t d;
  uint32_t dw1, dw2;
  fetch_parse(cs, &sel, &d, &dw1, &dw2);
  const uint16_t code = cs & 0xFFFC;
  const unsigned cpl = get_cpl();
  // A direct jump to a code segment never changes the privilege level; check_cs gets the current
  // one and so does the branch.
  if (d.segment) {
    check_cs(&d, cs, cs & 3, (uint8_t)cpl);
    branch_far64(&sel, &d, offset, (uint8_t)cpl);
    return;
  }
  // A system descriptor has to be reachable from both CPL and RPL, so its DPL must be at least the
  // larger of the two: with CPL 0 and RPL 3, a gate of DPL 0 is refused by the second test.
  if (d.dpl < cpl) refuse(KV_GP_EXCEPTION, code, "jump_protected: call gate.dpl < CPL");
  if (d.dpl < sel.rpl) refuse(KV_GP_EXCEPTION, code, "jump_protected: call gate.dpl < selector.rpl");
  if (long_mode()) {
    // Long mode has no hardware task switch, so task gates and TSS descriptors are refused here.
    // The 386 call gate type denotes the 16-byte gate in this mode.
    if (d.type != KV_386_CALL_GATE) {
      c.error("jump_protected: gate type %u unsupported in long mode", d.type);
      exception(KV_GP_EXCEPTION, code);
    }
    if (!d.p) refuse(KV_NP_EXCEPTION, code, "jump_protected: call gate not present!");
    jmp_call_gate64(&sel);
    return;
  }
  switch (d.type) {
    case KV_286_CALL_GATE:
    case KV_386_CALL_GATE:
      jmp_call_gate(&sel, &d);
      return;
    case KV_TASK_GATE:
      task_gate(i, &sel, &d, KV_TASK_FROM_JUMP);
      return;
    case KV_SYS_SEGMENT_AVAIL_286_TSS:
    case KV_SYS_SEGMENT_AVAIL_386_TSS:
      c.ldebug(d.type == KV_SYS_SEGMENT_AVAIL_286_TSS ? "jump_protected: jump to 286 TSS"
                                                      : "jump_protected: jump to 386 TSS");
      tss_direct(i, &sel, &d, dw1, dw2, KV_TASK_FROM_JUMP, "jump_protected: jump to bad TSS selector !",
                 "jump_protected: jump to not present TSS !",
                 "jump_protected: EIP not within CS limits");
      return;
    default:
      c.error("jump_protected: gate type %u unsupported", d.type);
      exception(KV_GP_EXCEPTION, code);
  }
}

// Takes the target offset from the gate, so the one in the instruction is not used. A jump cannot
// raise privilege even through a gate: check_cs is given the current level, and a non-conforming
// target must match it.
void kv_cpu_c::jmp_call_gate(kv_selector_t *selector, kv_descriptor_t *gate) {
  kv_cpu_c &c = cpu();
  c.ldebug(gate->type == KV_286_CALL_GATE ? "jmp_call_gate: jump to 286 CALL GATE"
                                          : "jmp_call_gate: jump to 386 CALL GATE");
  if (!gate->p)
    refuse(KV_NP_EXCEPTION, selector->value & 0xFFFC, "jmp_call_gate: call gate not present!");
  const uint16_t raw = gate->u.gate.dest_selector;
  if ((raw & 0xFFFC) == 0) refuse(KV_GP_EXCEPTION, 0, "jmp_call_gate: CS selector null");
  kv_selector_t sel;
  kv_descriptor_t d;
  fetch_parse(raw, &sel, &d);
  check_cs(&d, raw, 0, (uint8_t)get_cpl());
  branch_far32(&sel, &d, gate->u.gate.dest_offset, (uint8_t)get_cpl());
}

namespace {

// The 16-byte gate of 64-bit mode and the 64-bit code segment it names.
void gate64_target(kv_selector_t *gate_sel, kv_selector_t *sel, kv_descriptor_t *d, uint64_t *rip,
                   const char *null_msg, const char *not_code, const char *not64, bool dpl_test) {
  // The wider fetch brings in a third dword with the upper half of the offset; the first two are
  // parsed like an ordinary gate. The offset is put together from three pieces: dw1 = 0x00105678,
  // dw2 = 0x12348C00 and dw3 = 0xFFFF8000 give 0xFFFF800012345678.
  uint32_t dw1, dw2, dw3;
  kv_cpu_c::fetch_raw_descriptor_64(gate_sel, &dw1, &dw2, &dw3, KV_GP_EXCEPTION);
  kv_descriptor_t gate;
  kv_cpu_c::parse_descriptor(dw1, dw2, &gate);
  const uint16_t raw = gate.u.gate.dest_selector;
  if ((raw & 0xFFFC) == 0) refuse(KV_GP_EXCEPTION, 0, null_msg);
  fetch_parse(raw, sel, d);
  const uint16_t code = raw & 0xFFFC;
  // dpl_test is set by the call path, which accepts a more privileged target. The jump path leaves
  // it off because check_cs applies the stricter rule afterwards.
  if (!is_code(*d) || (dpl_test && d->dpl > kv_cpu_c::get_cpl()))
    refuse(KV_GP_EXCEPTION, code, not_code);
  // A gate in long mode may only lead to 64-bit code, that is L = 1 and D_B = 0.
  if (!d->u.segment.l || d->u.segment.d_b) refuse(KV_GP_EXCEPTION, code, not64);
  *rip = ((uint64_t)dw3 << 32) | (dw2 & 0xFFFF0000) | (dw1 & 0xFFFF);
}

}  // namespace

void kv_cpu_c::jmp_call_gate64(kv_selector_t *selector) {
  cpu().ldebug("jmp_call_gate64: jump to CALL GATE 64");
  kv_selector_t sel;
  kv_descriptor_t d;
  uint64_t rip;
  gate64_target(selector, &sel, &d, &rip, "jmp_call_gate64: selector in gate null",
                "jmp_call_gate64: not code segment in 64-bit call gate",
                "jmp_call_gate64: not 64-bit code segment in 64-bit call gate", false);
  // Still needed after gate64_target, which has not looked at privilege or presence for a jump.
  check_cs(&d, sel.value, 0, (uint8_t)get_cpl());
  branch_far64(&sel, &d, rip, (uint8_t)get_cpl());
}

// Follows the gate to its TSS. The privilege needed was settled by the caller on the gate's own
// DPL, so the DPL of the TSS descriptor is not tested.
void kv_cpu_c::task_gate(kvInstruction_c *i, kv_selector_t *selector, kv_descriptor_t *gate,
                         unsigned source) {
  if (!gate->p)
    refuse(KV_NP_EXCEPTION, selector->value & 0xFFFC, "task_gate: task gate not present");
  const uint16_t raw = gate->u.taskgate.tss_selector;
  const uint16_t code = raw & 0xFFFC;
  kv_selector_t sel;
  parse_selector(raw, &sel);
  if (sel.ti) refuse(KV_GP_EXCEPTION, code, "task_gate: tss_selector.ti=1");
  uint32_t dw1, dw2;
  kv_descriptor_t d;
  fetch_raw_descriptor(&sel, &dw1, &dw2, KV_GP_EXCEPTION);
  parse_descriptor(dw1, dw2, &d);
  // Only an available TSS qualifies. A busy one is refused, which keeps a task from being entered
  // a second time.
  if (!d.valid || d.segment ||
      (d.type != KV_SYS_SEGMENT_AVAIL_286_TSS && d.type != KV_SYS_SEGMENT_AVAIL_386_TSS))
    refuse(KV_GP_EXCEPTION, code, "task_gate: TSS selector points to bad TSS");
  if (!d.p) refuse(KV_NP_EXCEPTION, code, "task_gate: TSS descriptor.p == 0");
  task_switch(i, &sel, &d, source, dw1, dw2);
  check_new_eip("task_gate: EIP > CS.limit");
}

// ------------------------------------------------------------- far CALL
void kv_cpu_c::call_protected(kvInstruction_c *i, uint16_t cs, uint64_t offset) {
  kv_cpu_c &c = cpu();
  if ((cs & 0xFFFC) == 0) refuse(KV_GP_EXCEPTION, 0, "call_protected: CS selector null");
  kv_selector_t sel;
  kv_descriptor_t d;
  uint32_t dw1, dw2;
  fetch_parse(cs, &sel, &d, &dw1, &dw2);
  const uint16_t code = cs & 0xFFFC;
  if (!d.valid) refuse(KV_GP_EXCEPTION, code, "call_protected: invalid CS descriptor");
  const unsigned cpl = get_cpl();
  if (d.segment) {
    check_cs(&d, cs, cs & 3, (uint8_t)cpl);
    const unsigned n = op_bytes(i);
    const uint16_t old_cs = c.sregs[KV_SEG_REG_CS].selector.value;
    const uint64_t ret = n == 8 ? get_rip() : n == 4 ? get_eip() : get_ip();
    // The return frame is written at the caller's privilege: the target may
    // be a conforming segment of a lower DPL.
    if (long_mode() && d.u.segment.l) {
      // The frame is written below RSP while RSP itself stays put, so a fault in these writes or
      // in branch_far64 leaves it unchanged. With n = 4 and RSP = 0x1000, CS goes to 0xFFC and the
      // return offset to 0xFF8.
      const uint64_t rsp = get_reg64(KV_64BIT_REG_RSP);
      write_stack64(rsp - n, cpl, n, old_cs);
      write_stack64(rsp - 2 * n, cpl, n, ret);
    } else {
      const uint32_t sp = (uint32_t)sp_now();
      write_stack32(&c.sregs[KV_SEG_REG_SS], sp - n, cpl, n, old_cs);
      write_stack32(&c.sregs[KV_SEG_REG_SS], sp - 2 * n, cpl, n, ret);
    }
    const uint64_t sp = sp_now();
    const bool was64 = long64_mode();
    branch_far64(&sel, &d, offset, (uint8_t)cpl);
    if (was64 || long64_mode())
      set_reg64(KV_64BIT_REG_RSP, get_reg64(KV_64BIT_REG_RSP) - 2 * n);
    else
      sp_set(sp - 2 * n);
    return;
  }
  if (d.dpl < cpl) refuse(KV_GP_EXCEPTION, code, "call_protected: descriptor.dpl < CPL");
  if (d.dpl < sel.rpl) refuse(KV_GP_EXCEPTION, code, "call_protected: descriptor.dpl < selector.rpl");
  if (long_mode()) {
    if (d.type != KV_386_CALL_GATE) {
      c.error("call_protected: gate type %u unsupported in long mode", d.type);
      exception(KV_GP_EXCEPTION, code);
    }
    if (!d.p) refuse(KV_NP_EXCEPTION, code, "call_protected: call gate not present");
    call_gate64(&sel);
    return;
  }
  switch (d.type) {
    case KV_286_CALL_GATE:
    case KV_386_CALL_GATE:
      if (!d.p) refuse(KV_NP_EXCEPTION, code, "call_protected: gate not present");
      call_gate(&d);
      return;
    case KV_TASK_GATE:
      task_gate(i, &sel, &d, KV_TASK_FROM_CALL);
      return;
    case KV_SYS_SEGMENT_AVAIL_286_TSS:
    case KV_SYS_SEGMENT_AVAIL_386_TSS:
      c.ldebug(d.type == KV_SYS_SEGMENT_AVAIL_286_TSS ? "call_protected: 16bit available TSS"
                                                      : "call_protected: 32bit available TSS");
      tss_direct(i, &sel, &d, dw1, dw2, KV_TASK_FROM_CALL, "call_protected: call bad TSS selector !",
                 "call_protected: call not present TSS !",
                 "call_protected: EIP not within CS limits");
      return;
    default:
      c.error("call_protected(): gate.type(%u) unsupported", d.type);
      exception(KV_GP_EXCEPTION, code);
  }
}

// Calls through a 286 or 386 gate outside long mode. The target's DPL decides whether the caller's
// stack is kept or a new one is taken from the TSS, with the old SS:ESP and the parameters copied
// onto it.
void kv_cpu_c::call_gate(kv_descriptor_t *gate) {
  kv_cpu_c &c = cpu();
  c.ldebug("call_protected: call gate");
  const uint16_t raw = gate->u.gate.dest_selector;
  if ((raw & 0xFFFC) == 0) refuse(KV_GP_EXCEPTION, 0, "call_protected: selector in gate null");
  kv_selector_t cs_sel;
  kv_descriptor_t cs;
  fetch_parse(raw, &cs_sel, &cs);
  const uint16_t code = raw & 0xFFFC;
  const unsigned cpl = get_cpl();
  // check_cs does not fit here, as it demands DPL equal to CPL for non-conforming code. A gate
  // call may also go to a more privileged segment, so only a DPL above CPL is refused.
  if (!is_code(cs) || cs.dpl > cpl)
    refuse(KV_GP_EXCEPTION, code, "call_protected: selected descriptor is not code");
  if (!cs.p) refuse(KV_NP_EXCEPTION, code, "call_protected: code segment not present !");

  const bool wide = gate->type == KV_386_CALL_GATE;
  const uint32_t new_eip = wide ? gate->u.gate.dest_offset : (gate->u.gate.dest_offset & 0xFFFF);
  const uint16_t old_cs = c.sregs[KV_SEG_REG_CS].selector.value;

  // Conforming code runs at the caller's level even when its DPL is lower, so it needs no stack
  // switch.
  if (conforming(cs) || cs.dpl == cpl) {
    c.ldebug("CALL GATE TO SAME PRIVILEGE");
    if (wide) {
      push_32(old_cs);
      push_32(get_eip());
    } else {
      push_16(old_cs);
      push_16(get_ip());
    }
    branch_far32(&cs_sel, &cs, new_eip, (uint8_t)cpl);
    return;
  }

  c.ldebug("CALL GATE TO MORE PRIVILEGE LEVEL");
  const unsigned dpl = cs.dpl;
  uint16_t ss_raw = 0;
  uint32_t esp = 0;
  get_SS_ESP_from_TSS(dpl, &ss_raw, &esp);
  // Faults in the stack taken from the TSS are reported as #TS, except for a segment that is not
  // present, which gives #SS.
  if ((ss_raw & 0xFFFC) == 0) refuse(KV_TS_EXCEPTION, 0, "call_protected: new SS null");
  kv_selector_t ss_sel;
  kv_descriptor_t ss;
  uint32_t dw1, dw2;
  parse_selector(ss_raw, &ss_sel);
  fetch_raw_descriptor(&ss_sel, &dw1, &dw2, KV_TS_EXCEPTION);
  parse_descriptor(dw1, dw2, &ss);
  const uint16_t ss_code = ss_raw & 0xFFFC;
  if (ss_sel.rpl != dpl)
    refuse(KV_TS_EXCEPTION, ss_code, "call_protected: SS selector.rpl != CS descr.dpl");
  if (ss.dpl != dpl) refuse(KV_TS_EXCEPTION, ss_code, "call_protected: SS descr.rpl != CS descr.dpl");
  if (!is_writable_data(ss))
    refuse(KV_TS_EXCEPTION, ss_code, "call_protected: ss descriptor is not writable data seg");
  if (!ss.p) refuse(KV_SS_EXCEPTION, ss_code, "call_protected: ss descriptor not present");

  // The count is in items of n bytes, at most 31: 3 parameters take 12 bytes with a 386 gate and 6
  // with a 286 gate.
  const unsigned k = gate->u.gate.param_count & 0x1F;
  const unsigned n = wide ? 4 : 2;
  // A local copy describes the new stack, because SS must keep naming the old one while the
  // parameters are read through it below.
  kv_segment_reg_t new_ss;
  parse_selector((uint16_t)(ss_code | dpl), &new_ss.selector);
  new_ss.cache = ss;
  new_ss.cache.valid = SegValidCache;
  const bool new_big = ss.u.segment.d_b != 0;
  // A 16-bit stack wraps within 64 KB: a push of 2 bytes at offset 0 lands at 0xFFFE.
  const uint32_t wrap = new_big ? 0xFFFFFFFFu : 0xFFFFu;
  uint32_t top = new_big ? esp : (esp & 0xFFFF);
  const uint32_t old_sp = (uint32_t)sp_now();
  auto put = [&](uint64_t v) {
    top = (top - n) & wrap;
    write_stack32(&new_ss, top, dpl, n, v);
  };
  put(c.sregs[KV_SEG_REG_SS].selector.value);
  put(old_sp);
  // The old stack has its own width, which may differ from the new one, so reads and writes wrap
  // separately.
  const uint32_t old_wrap = ss_big() ? 0xFFFFFFFFu : 0xFFFFu;
  // Copies from the highest parameter down, which keeps their order in memory. With k = 2, n = 4,
  // old ESP 0x1000 and new ESP 0x2000, SS and ESP go to 0x1FFC and 0x1FF8, the dwords at 0x1004
  // and 0x1000 go to 0x1FF4 and 0x1FF0, then CS and EIP to 0x1FEC and 0x1FE8.
  for (unsigned j = k; j-- > 0;) {
    const uint32_t a = (old_sp + j * n) & old_wrap;
    put(wide ? read_virtual_dword_32(KV_SEG_REG_SS, a) : read_virtual_word_32(KV_SEG_REG_SS, a));
  }
  put(old_cs);
  put(wide ? get_eip() : get_ip());

  if (new_big)
    set_reg32(KV_64BIT_REG_RSP, top);
  else
    set_reg16(KV_64BIT_REG_RSP, (uint16_t)top);
  if (new_eip > cs.u.segment.limit_scaled)
    refuse(KV_GP_EXCEPTION, 0, "call_protected: EIP not within CS limits");
  load_ss(&ss_sel, &ss, dpl);
  load_cs(&cs_sel, &cs, (uint8_t)dpl);
  set_eip(new_eip);
}

// The frame always consists of 8-byte items, and no parameters are copied, unlike in call_gate.
void kv_cpu_c::call_gate64(kv_selector_t *selector) {
  kv_cpu_c &c = cpu();
  c.ldebug("call_gate64: CALL 64bit call gate");
  kv_selector_t sel;
  kv_descriptor_t d;
  uint64_t rip;
  gate64_target(selector, &sel, &d, &rip, "call_gate64: selector in gate null",
                "call_gate64: selected descriptor is not code",
                "call_gate64: not 64-bit code segment in call gate 64", true);
  if (!d.p) refuse(KV_NP_EXCEPTION, sel.value & 0xFFFC, "call_gate64: code segment not present !");
  const unsigned cpl = get_cpl();
  const uint16_t old_cs = c.sregs[KV_SEG_REG_CS].selector.value;
  const uint64_t old_rip = get_rip();
  if (conforming(d) || d.dpl == cpl) {
    c.ldebug("CALL GATE TO SAME PRIVILEGE");
    const uint64_t rsp = get_reg64(KV_64BIT_REG_RSP);
    write_new_stack_qword_64(rsp - 8, cpl, old_cs);
    write_new_stack_qword_64(rsp - 16, cpl, old_rip);
    branch_far64(&sel, &d, rip, (uint8_t)cpl);
    set_reg64(KV_64BIT_REG_RSP, rsp - 16);
    return;
  }
  c.ldebug("CALL GATE TO MORE PRIVILEGE LEVEL");
  const unsigned dpl = d.dpl;
  // The frame is addressed from the TSS stack pointer at the target's level, with RSP still
  // holding the caller's value to be saved. From t = 0x2000 the four items end at 0x1FE0, which
  // becomes RSP after the branch.
  const uint64_t t = get_RSP_from_TSS(dpl);
  write_new_stack_qword_64(t - 8, dpl, c.sregs[KV_SEG_REG_SS].selector.value);
  write_new_stack_qword_64(t - 16, dpl, get_reg64(KV_64BIT_REG_RSP));
  write_new_stack_qword_64(t - 24, dpl, old_cs);
  write_new_stack_qword_64(t - 32, dpl, old_rip);
  branch_far64(&sel, &d, rip, (uint8_t)dpl);
  // In 64-bit mode the inner stack gets a null SS carrying the new level, so there is no stack
  // descriptor to fetch or check.
  load_null_selector(&c.sregs[KV_SEG_REG_SS], dpl);
  set_reg64(KV_64BIT_REG_RSP, t - 32);
}

// ------------------------------------------------------------- far RET
void kv_cpu_c::return_protected(kvInstruction_c *i, uint16_t pop) {
  kv_cpu_c &c = cpu();
  const unsigned n = op_bytes(i);
  // From the stack pointer up lie the offset, CS, pop bytes of parameters and, for an outer return
  // only, the outer SP and SS. With n = 4 and pop = 8 those are at +0, +4, +8, +16 and +20.
  const uint16_t cs_raw = (uint16_t)stack_read(n, n);
  const uint64_t ret = stack_read(0, n);
  if ((cs_raw & 0xFFFC) == 0) refuse(KV_GP_EXCEPTION, 0, "return_protected: CS selector null");
  kv_selector_t cs_sel;
  kv_descriptor_t cs;
  fetch_parse(cs_raw, &cs_sel, &cs);
  const unsigned cpl = get_cpl();
  // A return can stay at its level or go outward, never inward.
  if (cs_sel.rpl < cpl) refuse(KV_GP_EXCEPTION, cs_raw & 0xFFFC, "return_protected: CS.rpl < CPL");
  // The RPL of the stacked CS is the level being returned to, so it stands in for the CPL.
  check_cs(&cs, cs_raw, 0, cs_sel.rpl);

  if (cs_sel.rpl == cpl) {
    c.ldebug("return_protected: return to SAME PRIVILEGE LEVEL");
    const uint64_t sp = sp_now();
    branch_far64(&cs_sel, &cs, ret, (uint8_t)cpl);
    sp_set(sp + 2 * n + pop);
    return;
  }

  c.ldebug("return_protected: return to OUTER PRIVILEGE LEVEL");
  const uint16_t ss_raw = (uint16_t)stack_read(3 * n + pop, 2);
  const uint64_t new_sp = stack_read(2 * n + pop, n);
  const unsigned rpl = cs_sel.rpl;
  if ((ss_raw & 0xFFFC) != 0) {
    kv_selector_t ss_sel;
    kv_descriptor_t ss;
    fetch_parse(ss_raw, &ss_sel, &ss);
    const uint16_t code = ss_raw & 0xFFFC;
    if (ss_sel.rpl != rpl) refuse(KV_GP_EXCEPTION, code, "return_protected: ss.rpl != cs.rpl");
    if (!is_writable_data(ss))
      refuse(KV_GP_EXCEPTION, code, "return_protected: SS.AR byte not writable data");
    if (ss.dpl != rpl) refuse(KV_GP_EXCEPTION, code, "return_protected: SS.dpl != cs.rpl");
    if (!ss.p) refuse(KV_SS_EXCEPTION, code, "return_protected: ss.present == 0");
    branch_far64(&cs_sel, &cs, ret, (uint8_t)rpl);
    load_ss(&ss_sel, &ss, rpl);
  } else {
    // A null SS is accepted only when returning to 64-bit code at level 0, 1 or 2.
    if (!(long_mode() && cs.u.segment.l && rpl != 3))
      refuse(KV_GP_EXCEPTION, 0, "return_protected: SS selector null");
    branch_far64(&cs_sel, &cs, ret, (uint8_t)rpl);
    load_null_selector(&c.sregs[KV_SEG_REG_SS], ss_raw);
  }
  // The parameters are dropped a second time, from the outer stack, because a gate call copied
  // them and left the originals there.
  sp_set(new_sp + pop);
  validate_seg_regs();
}
