// Exceptions and interrupt delivery: the one road of every guest event.
// exception() classifies, escalates nested faults to #DF and a triple fault,
// reports to the framework, delivers and unwinds to the main loop;
// interrupt() delivers one event through the IVT (real mode), the 8-byte IDT
// gates (protected and virtual-8086 mode) or the 16-byte gates (long mode).
#include <csetjmp>
#include <cstdlib>

#include "core/sal/kavro/kavro_hooks.h"
#include "cpu/cpu.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "iodev/iodev.h"
#include "pc_system.h"

// Operations of the far transfers, task switching, processor control and
// VMX, referenced weakly: null while their part is not linked. The caller
// says what it cannot do.
#define KV_WEAK(ret, name, sym, ...) \
  extern "C" ret name(__VA_ARGS__) __asm__(sym) __attribute__((weak));
// Each symbol is the mangled name of a static member, called here as a plain function. The name
// encodes the parameter types, so a changed signature no longer matches and the pointer silently
// reads as null; name and prototype must change together.
KV_WEAK(void, kv_weak_load_cs, "_ZN8kv_cpu_c7load_csEP13kv_selector_tP15kv_descriptor_th",
        kv_selector_t *, kv_descriptor_t *, uint8_t)
KV_WEAK(void, kv_weak_branch_far64,
        "_ZN8kv_cpu_c12branch_far64EP13kv_selector_tP15kv_descriptor_tmh", kv_selector_t *,
        kv_descriptor_t *, uint64_t, uint8_t)
KV_WEAK(void, kv_weak_task_switch,
        "_ZN8kv_cpu_c11task_switchEP15kvInstruction_cP13kv_selector_tP15kv_descriptor_tjjj",
        kvInstruction_c *, kv_selector_t *, kv_descriptor_t *, unsigned, uint32_t, uint32_t)
KV_WEAK(void, kv_weak_get_SS_ESP_from_TSS, "_ZN8kv_cpu_c19get_SS_ESP_from_TSSEjPtPj", unsigned,
        uint16_t *, uint32_t *)
KV_WEAK(uint64_t, kv_weak_get_RSP_from_TSS, "_ZN8kv_cpu_c16get_RSP_from_TSSEj", unsigned)
KV_WEAK(void, kv_weak_shutdown, "_ZN8kv_cpu_c8shutdownEv", void)
#undef KV_WEAK

const KvExceptionInfo exceptions_info[20] = {
    {KV_ET_CONTRIBUTORY, KV_EXCEPTION_CLASS_FAULT, false},  // 0 #DE
    {KV_ET_BENIGN, KV_EXCEPTION_CLASS_FAULT, false},        // 1 #DB
    {KV_ET_BENIGN, KV_EXCEPTION_CLASS_FAULT, false},        // 2 NMI
    {KV_ET_BENIGN, KV_EXCEPTION_CLASS_TRAP, false},         // 3 #BP
    {KV_ET_BENIGN, KV_EXCEPTION_CLASS_TRAP, false},         // 4 #OF
    {KV_ET_BENIGN, KV_EXCEPTION_CLASS_FAULT, false},        // 5 #BR
    {KV_ET_BENIGN, KV_EXCEPTION_CLASS_FAULT, false},        // 6 #UD
    {KV_ET_BENIGN, KV_EXCEPTION_CLASS_FAULT, false},        // 7 #NM
    {KV_ET_DOUBLE_FAULT, KV_EXCEPTION_CLASS_FAULT, true},   // 8 #DF
    {KV_ET_BENIGN, KV_EXCEPTION_CLASS_FAULT, false},        // 9 coprocessor segment overrun
    {KV_ET_CONTRIBUTORY, KV_EXCEPTION_CLASS_FAULT, true},   // 10 #TS
    {KV_ET_CONTRIBUTORY, KV_EXCEPTION_CLASS_FAULT, true},   // 11 #NP
    {KV_ET_CONTRIBUTORY, KV_EXCEPTION_CLASS_FAULT, true},   // 12 #SS
    {KV_ET_CONTRIBUTORY, KV_EXCEPTION_CLASS_FAULT, true},   // 13 #GP
    {KV_ET_PAGE_FAULT, KV_EXCEPTION_CLASS_FAULT, true},     // 14 #PF
    {KV_ET_BENIGN, KV_EXCEPTION_CLASS_FAULT, false},        // 15 reserved
    {KV_ET_BENIGN, KV_EXCEPTION_CLASS_FAULT, false},        // 16 #MF
    {KV_ET_BENIGN, KV_EXCEPTION_CLASS_FAULT, true},         // 17 #AC
    {KV_ET_BENIGN, KV_EXCEPTION_CLASS_ABORT, false},        // 18 #MC
    {KV_ET_BENIGN, KV_EXCEPTION_CLASS_FAULT, false},        // 19 #XM
};

namespace {

// Row: kind being delivered, column: kind of the new exception; 0 means
// the pair escalates to a double fault.
const uint8_t is_exception_OK[3][3] = {
    {1, 1, 1},  // benign
    {1, 0, 1},  // contributory
    {1, 0, 0},  // page fault
};

// longjmp runs no destructors, so code that can reach exception() must not hold objects that need
// theirs.
[[noreturn]] void back_to_loop() {
  if (kv_cpu.jmp_buf_armed) longjmp(kv_cpu.jmp_buf_env, 1);
  // No return point: nothing can resume the faulting instruction.
  kv_cpu.panic("exception(): no return point armed");
  // Keeps the noreturn promise even if panic() comes back.
  abort();
}

// The answer is to reset unless a parameter exists and says otherwise.
bool reset_on_triple_fault() {
  if (!SIM) return true;
  kv_param_bool_c *p = SIM->get_param_bool("cpu.reset_on_triple_fault");
  return !p || p->get();
}

// Ends a fault that could not be delivered. rip and rsp go back to the start of the instruction
// first, so the debug output and the VM exit see that state and not a half-finished delivery.
[[noreturn]] void triple_fault(unsigned vector) {
  kv_cpu_c &c = kv_cpu;
  c.set_rip(c.prev_rip);
  if (c.speculative_rsp) c.gen_reg[KV_64BIT_REG_RSP].rrx = c.prev_rsp;
  kv_cpu_c::debug(c.prev_rip);
  kv_cpu_c::VMexit_TripleFault();
  // The machine starts afresh either way: no delivery is in progress.
  c.errorno = 0;
  // Both are cleared by hand because the jump below skips the ends of exception() and interrupt()
  // that normally do it.
  c.in_event = 0;
  if (!reset_on_triple_fault()) {
    c.panic("exception(): 3rd (%d) exception with no resolution", (int)vector);
    c.error("WARNING: Any simulation after this point is completely bogus !");
    if (kv_weak_shutdown) kv_weak_shutdown();
    // Without processor control: the halted state shutdown() leaves.
    c.clear_IF();
    c.activity_state = KV_ACTIVITY_STATE_HLT;
    c.async_event = 1;
  } else {
    // The CMOS status is read before the reset and serves only the message; without a CMOS device
    // it shows as 0.
    const unsigned status = DEV_cmos_present() ? DEV_cmos_get_reg(0x0F) & 0xFF : 0;
    c.error("exception(): 3rd (%d) exception with no resolution, shutdown status is %02xh, "
            "resetting",
            (int)vector, status);
    kv_pc_system.Reset(KV_RESET_HARDWARE);
  }
  // Reached after the halt as well as after the reset, so the failed delivery is never resumed.
  back_to_loop();
}

}  // namespace

// Raises one exception and never returns to its caller: it ends in the jump to the main loop. A
// fault met while delivering comes back in here recursively, and errorno counts these levels, 0
// meaning that no delivery is under way.
void kv_cpu_c::exception(unsigned vector, uint16_t error_code) {
  kv_cpu_c &c = kv_cpu;
  // The hook runs before classification, so it also sees an exception that is about to escalate.
  tesk::exception_method(vector, &kv_cpu);
  c.ldebug("exception(0x%02x): error_code=%04x", vector, error_code);
  // The exception that started this delivery, for callers that unwind
  // through the main loop's return point and look at what was raised.
  if (c.errorno == 0) {
    // Nested faults have errorno above 0 and leave this record of the first cause alone.
    c.pending_exception_vector = vector;
    c.pending_exception_error_code = error_code;
  }

  // These defaults apply to a vector above 19, which has no table row: should panic() return, it
  // goes on as a benign fault without an error code.
  unsigned kind = KV_ET_BENIGN, klass = KV_EXCEPTION_CLASS_FAULT;
  bool push_error = false;
  if (vector > 19) {
    c.panic("exception(%u): bad vector", vector);
  } else {
    kind = exceptions_info[vector].exception_type;
    klass = exceptions_info[vector].exception_class;
    push_error = exceptions_info[vector].push_error;
  }
  // Bit 0 of most error codes is EXT, so 0x28 becomes 0x29 when the fault arose during delivery of
  // an event. #PF uses bit 0 for its own purpose and #DF always pushes 0, so both are left alone.
  if (vector != KV_DF_EXCEPTION && vector != KV_PF_EXCEPTION)
    error_code = (uint16_t)((error_code & 0xFFFE) | (c.EXT & 1));

  // Comes before any change to rip, rsp, dr6 or the nesting state, so that an exit is judged on
  // the state at the time of the fault.
  VMexit_Event(nullptr, KV_HARDWARE_EXCEPTION, vector, error_code, push_error, 0);

  // curr_exception keeps its value after a delivery has finished, so it means something only while
  // errorno is above 0.
  if (c.errorno > 0 && (c.errorno >= 3 || c.curr_exception == KV_ET_DOUBLE_FAULT))
    triple_fault(vector);

  // Faults restart the instruction, so rip and any partly moved rsp are rewound. Traps such as #BP
  // keep the current rip and return behind the instruction.
  if (klass == KV_EXCEPTION_CLASS_FAULT) {
    c.set_rip(c.prev_rip);
    if (c.speculative_rsp) c.gen_reg[KV_64BIT_REG_RSP].rrx = c.prev_rsp;
    // With RF in the saved flags, the restarted instruction does not hit its own instruction
    // breakpoint again after the handler returns. #DB itself is left out.
    if (vector != KV_DB_EXCEPTION) {
      c.eflags |= EFlagsRFMask;
      c.async_event = 1;
    }
  }
  if (vector == KV_DB_EXCEPTION) {
    const uint32_t from_trap = 0x0000E00F;  // bits 0-3 and 13-15
    // The bits in from_trap are replaced, not accumulated, and bit 12 is cleared: a debug_trap of
    // 0x4001 sets bits 0 and 14 and clears the other bits of the mask. Must run before
    // interrupt(), which zeroes debug_trap.
    c.dr6 = (c.dr6 & ~(from_trap | 0x1000u)) | (c.debug_trap & from_trap);
    // The debug handler could not access the debug registers if general detect stayed on.
    c.dr7 &= ~0x2000u;  // GD
  }
  // From here on a further fault belongs to the delivery and not to the instruction, and its error
  // code must say so.
  c.EXT = 1;

  // Example: #NP while #GP is being delivered is contributory on contributory, which the table
  // marks 0, so #DF takes its place. The tests on both kinds keep the indexes inside the 3 by 3
  // table. The recursive call does not return.
  if (kind != KV_ET_DOUBLE_FAULT && c.errorno > 0 && c.curr_exception < 3 &&
      !is_exception_OK[c.curr_exception][kind])
    exception(KV_DF_EXCEPTION, 0);

  // Both must be set before interrupt(), because a fault inside it re-enters this function and
  // decides on escalation from them.
  c.curr_exception = (uint8_t)kind;
  c.errorno++;
  // Real-mode handlers return with a three-word frame, so an error code on the stack would break
  // their IRET.
  if (c.cpu_mode == KV_MODE_IA32_REAL) {
    push_error = false;
    error_code = 0;
  }
  interrupt((uint8_t)vector, KV_HARDWARE_EXCEPTION, push_error, error_code);
  // Reached only when interrupt() returns; a nested fault leaves through its own call, which
  // clears the count itself.
  c.errorno = 0;
  back_to_loop();
}

// Delivers one event of any type. It returns to the caller when done, unlike exception(), and
// leaves rip at the handler's entry.
void kv_cpu_c::interrupt(uint8_t vector, unsigned type, unsigned push_error,
                         uint16_t error_code) {
  kv_cpu_c &c = kv_cpu;
  // A suppressed vector returns before any processor state is touched, so no frame is pushed and
  // rip stays.
  if (tesk::is_suppressed_interrupts(vector, &kv_cpu)) return;
  tesk::handle_interrupt(vector, type, &kv_cpu);
  // Both hooks run ahead of the delivery: the stack and rip are still those of the interrupted
  // code.
  tesk::fire_interrupt_done(vector);
  c.eipPageWindowSize = 0;

  // Only software events are held to the gate's DPL. Otherwise a level 3 program could be stopped
  // by a hardware interrupt whose gate has DPL 0, or could call that gate itself with INT.
  unsigned soft_int = 0;
  switch (type) {
    case KV_SOFTWARE_INTERRUPT:
    case KV_SOFTWARE_EXCEPTION:
      soft_int = 1;
      break;
    case KV_EXTERNAL_INTERRUPT:
    case KV_NMI:
    case KV_HARDWARE_EXCEPTION:
    case KV_PRIVILEGED_SOFTWARE_INTERRUPT:
      break;
    default:
      c.panic("interrupt(): unknown exception type %d", (int)type);
      break;
  }
  c.ldebug("interrupt(): vector = %02x, TYPE = %u, EXT = %u", vector, type, c.EXT);
  // exception() has already merged these bits into dr6 for a #DB; left set, they could be reported
  // again.
  c.debug_trap = 0;
  c.inhibit_mask = 0;
  c.in_event = 1;

  // Long mode writes its frame relative to a local pointer and stores RSP last, so it needs no
  // rollback. The other modes may move RSP push by push; speculative_rsp tells exception() to
  // restore prev_rsp if one of the steps faults.
  if (long_mode()) {
    long_mode_int(vector, soft_int, push_error, error_code);
  } else {
    c.prev_rsp = c.gen_reg[KV_64BIT_REG_RSP].rrx;
    c.speculative_rsp = 1;
    if (c.cpu_mode == KV_MODE_IA32_REAL)
      real_mode_int(vector, push_error, error_code);
    else
      protected_mode_int(vector, soft_int, push_error, error_code);
    c.speculative_rsp = 0;
  }
  c.in_event = 0;
}

// ------------------------------------------------------------------ real mode

void kv_cpu_c::real_mode_int(uint8_t vector, unsigned, uint16_t) {
  kv_cpu_c &c = kv_cpu;
  // Each vector takes 4 bytes, so vector 8 uses offsets 32 to 35 and needs a limit of at least 35.
  if ((unsigned)vector * 4 + 3 > c.idtr.limit) {
    c.error("interrupt(real mode) vector > idtr.limit");
    exception(KV_GP_EXCEPTION, 0);
  }
  // Flags, CS and IP go down in this order because IRET pops them in reverse.
  push_16((uint16_t)force_flags());
  push_16(c.sregs[KV_SEG_REG_CS].selector.value);
  push_16(get_ip());
  const uint64_t entry = c.idtr.base + (uint64_t)vector * 4;
  const uint16_t new_ip = system_read_word(entry);
  // The frame is already written at this point. A #GP here gets RSP back through speculative_rsp,
  // but the pushed words stay in memory.
  if (new_ip > c.sregs[KV_SEG_REG_CS].cache.u.segment.limit_scaled) {
    c.error("interrupt(real mode): instruction pointer not within code segment limits");
    exception(KV_GP_EXCEPTION, 0);
  }
  const uint16_t cs = system_read_word(entry + 2);
  load_seg_reg(&c.sregs[KV_SEG_REG_CS], cs);
  c.set_eip(new_ip);
  // The flags were saved with the old IF and TF, so IRET brings them back. Until then the handler
  // runs without maskable interrupts or single stepping.
  c.eflags &= ~(EFlagsTFMask | EFlagsIFMask | EFlagsRFMask | EFlagsACMask);
  set_alignment_check(0);
}

// ------------------------------------------------- protected and virtual-8086

namespace {

// The far-transfer operations delivery needs, with a report while they are
// not linked (the delivery then stops where it is).
bool have_far_transfers(const char *what) {
  // Callers ask before they write to the stack, so a missing operation does not leave a partial
  // frame.
  if (kv_weak_load_cs && kv_weak_branch_far64) return true;
  kv_cpu.panic("%s: far control transfers are not built; delivery stopped", what);
  return false;
}

// The frame of an inner-privilege delivery on the new stack: each write
// reported to the framework's new-stack hook.
struct new_stack_frame_t {
  kv_segment_reg_t *seg;
  // The new stack pointer before the first push; it stays fixed while written grows.
  uint32_t top;
  unsigned pl;
  bool wide;  // 386 gate: zero-extended dwords, else words
  bool b32;   // 32-bit offsets, else wrapped to 16 bits
  unsigned written;

  // Offset k bytes below top. On a 16-bit stack it wraps: top 2 and k 4 give 0xFFFE.
  uint32_t at(unsigned k) const {
    const uint32_t off = top - k;
    return b32 ? off : (uint16_t)off;
  }
  // Counts first, then writes at the new lowest offset. The guest's own SS and ESP are not
  // touched, so a fault in the middle of the frame leaves them as they were.
  void push(uint32_t value) {
    written += wide ? 4 : 2;
    if (wide)
      kv_cpu_c::write_new_stack_dword_32(seg, at(written), pl, value);
    else
      kv_cpu_c::write_new_stack_word_32(seg, at(written), pl, (uint16_t)value);
  }
};

// The code segment an interrupt or trap gate names: not null, a present
// code segment the current level may enter (#GP, or #NP when absent is
// left to the caller, whose messages differ).
void gate_code_segment(uint16_t cs_raw, const char *null_msg, const char *bad_msg,
                       kv_selector_t *cs_sel, kv_descriptor_t *cs) {
  // The mask ignores rpl, so the values 0 to 3 are all null selectors.
  if ((cs_raw & 0xFFFC) == 0) {
    kv_cpu.error("%s", null_msg);
    kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
  }
  uint32_t dword1, dword2;
  kv_cpu_c::parse_selector(cs_raw, cs_sel);
  kv_cpu_c::fetch_raw_descriptor(cs_sel, &dword1, &dword2, KV_GP_EXCEPTION);
  kv_cpu_c::parse_descriptor(dword1, dword2, cs);
  // A DPL above the current level number is refused because an interrupt may keep or raise
  // privilege but never lower it.
  if (!cs->valid || !cs->segment || !(cs->type & KV_SEGMENT_CODE) ||
      cs->dpl > kv_cpu_c::get_cpl()) {
    // bad_msg is itself the format string and gets cs_raw as its one argument, so it may hold at
    // most one matching conversion.
    kv_cpu.error(bad_msg, cs_raw);
    kv_cpu_c::exception(KV_GP_EXCEPTION, cs_raw & 0xFFFC);
  }
}

}  // namespace

// Delivers through an 8-byte gate: the gate is checked first, then the code segment, then the
// stack, and only then is anything pushed or loaded. The order of the checks matters, as it
// decides which exception the guest sees when several things are wrong.
void kv_cpu_c::protected_mode_int(uint8_t vector, unsigned soft_int, unsigned push_error,
                                  uint16_t error_code) {
  kv_cpu_c &c = kv_cpu;
  const unsigned cpl = get_cpl();
  // Bit 1 marks an error code that refers to the IDT and the vector sits above bit 2: vector 13
  // gives 0x6A. Bit 0 is filled in by exception().
  const uint16_t idt_error = (uint16_t)(vector * 8 + 2);
  if ((unsigned)vector * 8 + 7 > c.idtr.limit) {
    c.error("interrupt(): vector must be within IDT table limits, IDT.limit = 0x%x", c.idtr.limit);
    exception(KV_GP_EXCEPTION, idt_error);
  }
  const uint64_t raw = system_read_qword(c.idtr.base + (uint64_t)vector * 8);
  kv_descriptor_t gate;
  parse_descriptor((uint32_t)raw, (uint32_t)(raw >> 32), &gate);
  if (!gate.valid || gate.segment) {
    c.error("interrupt(): gate descriptor is not valid sys seg (vector=0x%02x)", vector);
    exception(KV_GP_EXCEPTION, idt_error);
  }
  // parse_descriptor() also accepts call gates, TSS and LDT entries, so valid alone is not enough
  // here.
  switch (gate.type) {
    case KV_TASK_GATE:
    case KV_286_INTERRUPT_GATE:
    case KV_286_TRAP_GATE:
    case KV_386_INTERRUPT_GATE:
    case KV_386_TRAP_GATE:
      break;
    default:
      c.error("interrupt(): gate.type(%u) != {5,6,7,14,15}", gate.type);
      exception(KV_GP_EXCEPTION, idt_error);
  }
  // Tested before the present bit: a program that may not use the gate gets #GP and does not learn
  // that it is absent.
  if (soft_int && gate.dpl < cpl) {
    c.error("interrupt(): soft_int && (gate.dpl < CPL)");
    exception(KV_GP_EXCEPTION, idt_error);
  }
  if (!gate.p) {
    c.error("interrupt(): gate not present");
    exception(KV_NP_EXCEPTION, idt_error);
  }

  if (gate.type == KV_TASK_GATE) {
    kv_selector_t tss_sel;
    kv_descriptor_t tss;
    uint32_t dword1, dword2;
    parse_selector(gate.u.taskgate.tss_selector, &tss_sel);
    const uint16_t tss_error = tss_sel.value & 0xFFFC;
    // A TSS descriptor may live only in the GDT.
    if (tss_sel.ti) {
      c.error("interrupt(): tss_selector.ti=1 from gate descriptor - #GP(tss_selector)");
      exception(KV_GP_EXCEPTION, tss_error);
    }
    fetch_raw_descriptor(&tss_sel, &dword1, &dword2, KV_GP_EXCEPTION);
    parse_descriptor(dword1, dword2, &tss);
    if (!tss.valid || tss.segment) {
      c.error("interrupt(): TSS selector points to invalid or bad TSS - #GP(tss_selector)");
      exception(KV_GP_EXCEPTION, tss_error);
    }
    // A busy TSS fails here, since a task cannot be entered again while it is active.
    if (tss.type != KV_SYS_SEGMENT_AVAIL_286_TSS && tss.type != KV_SYS_SEGMENT_AVAIL_386_TSS) {
      c.error("interrupt(): TSS selector points to bad TSS - #GP(tss_selector)");
      exception(KV_GP_EXCEPTION, tss_error);
    }
    if (!tss.p) {
      c.error("interrupt(): TSS descriptor.p == 0");
      exception(KV_NP_EXCEPTION, tss_error);
    }
    if (!kv_weak_task_switch) {
      c.panic("interrupt(): task switching is not built; task gate 0x%02x not taken", vector);
      return;
    }
    kv_weak_task_switch(nullptr, &tss_sel, &tss, KV_TASK_FROM_INT, dword1, dword2);
    // The registers now belong to the new task. A fault below must roll back to its stack pointer,
    // not to the one interrupt() saved for the old task.
    c.prev_rsp = c.gen_reg[KV_64BIT_REG_RSP].rrx;
    c.speculative_rsp = 1;
    if (push_error) {
      // The width follows the kind of TSS, because a task gate has no size of its own.
      if (tss.type == KV_SYS_SEGMENT_AVAIL_286_TSS)
        push_16(error_code);
      else
        push_32(error_code);
    }
    if (c.get_eip() > c.sregs[KV_SEG_REG_CS].cache.u.segment.limit_scaled) {
      c.error("interrupt(): EIP > CS.limit");
      exception(KV_GP_EXCEPTION, 0);
    }
    c.speculative_rsp = 0;
    return;
  }

  // Interrupt or trap gate.
  const uint16_t cs_raw = gate.u.gate.dest_selector;
  const uint32_t offset = gate.u.gate.dest_offset;
  kv_selector_t cs_sel;
  kv_descriptor_t cs;
  uint32_t dword1, dword2;
  gate_code_segment(cs_raw, "int_trap_gate(): selector null",
                    "interrupt(): not accessible or not code segment cs=0x%04x", &cs_sel, &cs);
  const uint16_t cs_error = cs_raw & 0xFFFC;
  if (!cs.p) {
    c.error("interrupt(): segment not present");
    exception(KV_NP_EXCEPTION, cs_error);
  }

  // The gate type, not the code segment, sets the size of each frame slot: 4 bytes for a 386 gate,
  // 2 for a 286 gate.
  const bool wide = gate.type == KV_386_INTERRUPT_GATE || gate.type == KV_386_TRAP_GATE;
  const bool v86 = c.cpu_mode == KV_MODE_IA32_V8086;
  const bool conforming = (cs.type & KV_SEGMENT_CODE_CONFORMING) != 0;
  const uint32_t flags = force_flags();

  // gate_code_segment() has ruled out a DPL above cpl, so the other branch handles a conforming
  // segment or an equal level. Only this branch changes stacks.
  if (!conforming && cs.dpl < cpl) {
    c.ldebug("interrupt(): INTERRUPT TO INNER PRIVILEGE");
    if (!kv_weak_get_SS_ESP_from_TSS) {
      c.panic("interrupt(): task switching is not built; no inner stack for vector 0x%02x",
              vector);
      return;
    }
    uint16_t ss_raw = 0;
    uint32_t esp = 0;
    kv_weak_get_SS_ESP_from_TSS(cs.dpl, &ss_raw, &esp);
    // An interrupt out of virtual-8086 mode may only enter level 0.
    if (v86 && cs.dpl != 0) {
      c.error("interrupt(): code segment DPL(%d) != 0 in v8086 mode", cs.dpl);
      exception(KV_GP_EXCEPTION, cs_error);
    }
    if ((ss_raw & 0xFFFC) == 0) {
      c.error("interrupt(): SS selector null");
      exception(KV_TS_EXCEPTION, 0);
    }
    kv_selector_t ss_sel;
    kv_descriptor_t ss;
    parse_selector(ss_raw, &ss_sel);
    // Faults over the new stack segment are #TS because the selector came from the TSS; only an
    // absent segment is #SS.
    fetch_raw_descriptor(&ss_sel, &dword1, &dword2, KV_TS_EXCEPTION);
    parse_descriptor(dword1, dword2, &ss);
    const uint16_t ss_error = ss_raw & 0xFFFC;
    if (ss_sel.rpl != cs.dpl) {
      c.error("interrupt(): SS.rpl != CS.dpl");
      exception(KV_TS_EXCEPTION, ss_error);
    }
    if (ss.dpl != cs.dpl) {
      c.error("interrupt(): SS.dpl != CS.dpl");
      exception(KV_TS_EXCEPTION, ss_error);
    }
    if (!ss.valid || !ss.segment || (ss.type & KV_SEGMENT_CODE) ||
        !(ss.type & KV_SEGMENT_DATA_WRITE)) {
      c.error("interrupt(): SS is not writable data segment");
      exception(KV_TS_EXCEPTION, ss_error);
    }
    if (!ss.p) {
      c.error("interrupt(): SS not present");
      exception(KV_SS_EXCEPTION, ss_error);
    }
    // Checked ahead of the pushes, so a bad offset faults with the old stack and registers intact.
    if (offset > cs.u.segment.limit_scaled) {
      c.error("interrupt(): gate EIP > CS.limit");
      exception(KV_GP_EXCEPTION, 0);
    }

    if (!have_far_transfers("interrupt()")) return;

    kv_segment_reg_t new_ss;
    // The rpl was found equal to cs.dpl above, so this rebuilds the selector as the TSS holds it.
    parse_selector((uint16_t)(ss_error | cs.dpl), &new_ss.selector);
    new_ss.cache = ss;
    new_ss.cache.valid = SegValidCache;

    // Slot size comes from the gate and offset width from the new stack segment; the two are
    // independent.
    new_stack_frame_t frame = {&new_ss, esp, cs.dpl, wide, ss.u.segment.d_b != 0, 0};
    // The data segments go in first, at the highest addresses, because an IRET back to
    // virtual-8086 mode pops them last.
    if (v86) {
      frame.push(c.sregs[KV_SEG_REG_GS].selector.value);
      frame.push(c.sregs[KV_SEG_REG_FS].selector.value);
      frame.push(c.sregs[KV_SEG_REG_DS].selector.value);
      frame.push(c.sregs[KV_SEG_REG_ES].selector.value);
    }
    frame.push(c.sregs[KV_SEG_REG_SS].selector.value);
    // Still the interrupted code's ESP, since the pushes above moved only the frame's own counter.
    frame.push(c.get_reg32(KV_64BIT_REG_RSP));
    frame.push(flags);
    frame.push(c.sregs[KV_SEG_REG_CS].selector.value);
    frame.push(c.get_eip());
    if (push_error) frame.push(error_code);

    // All writes have succeeded, so the switch can be committed. A 386 gate taken from
    // virtual-8086 mode with an error code pushes ten dwords: top 0x1000 ends at 0xFD8.
    const uint32_t lowest = frame.at(frame.written);
    if (frame.b32)
      c.set_reg32(KV_64BIT_REG_RSP, lowest);
    else
      c.set_reg16(KV_64BIT_REG_RSP, (uint16_t)lowest);
    kv_weak_load_cs(&cs_sel, &cs, cs.dpl);
    load_ss(&ss_sel, &ss, cs.dpl);
    // Virtual-8086 segment values are paragraph numbers, not selectors, so protected-mode code
    // must not inherit them. Their old values are in the frame.
    if (v86) {
      load_null_selector(&c.sregs[KV_SEG_REG_GS], 0);
      load_null_selector(&c.sregs[KV_SEG_REG_FS], 0);
      load_null_selector(&c.sregs[KV_SEG_REG_DS], 0);
      load_null_selector(&c.sregs[KV_SEG_REG_ES], 0);
    }
  } else {
    c.ldebug("interrupt(): INTERRUPT TO SAME PRIVILEGE");
    // Virtual-8086 code runs at level 3 and must move to level 0, so a conforming segment or one
    // at level 3 is refused here.
    if (v86 && (conforming || cs.dpl != 0)) {
      c.error("interrupt(): code segment conforming or DPL(%d) != 0 in v8086 mode", cs.dpl);
      exception(KV_GP_EXCEPTION, cs_error);
    }
    if (offset > cs.u.segment.limit_scaled) {
      c.error("interrupt(): IP > CS descriptor limit");
      exception(KV_GP_EXCEPTION, 0);
    }
    if (!have_far_transfers("interrupt()")) return;
    // Kept before kv_weak_load_cs() replaces it.
    const uint16_t old_cs = c.sregs[KV_SEG_REG_CS].selector.value;
    if (wide) {
      push_32(flags);
      push_32(old_cs);
      push_32(c.get_eip());
      if (push_error) push_32(error_code);
    } else {
      push_16((uint16_t)flags);
      push_16(old_cs);
      push_16(get_ip());
      if (push_error) push_16(error_code);
    }
    // The current level is passed on, not cs.dpl: a conforming level 0 segment entered from level
    // 3 still runs at level 3.
    kv_weak_load_cs(&cs_sel, &cs, (uint8_t)cpl);
  }

  c.set_eip(offset);
  // Trap gates leave IF as it was; interrupt gates mask further interrupts until the handler
  // allows them.
  if (gate.type == KV_286_INTERRUPT_GATE || gate.type == KV_386_INTERRUPT_GATE) c.clear_IF();
  c.eflags &= ~(EFlagsTFMask | EFlagsNTMask | EFlagsVMMask | EFlagsRFMask);
  // Clearing VM may have ended virtual-8086 mode, so the mode is worked out again after the flags
  // change.
  handleCpuModeChange();
}

// ------------------------------------------------------------------ long mode

void kv_cpu_c::long_mode_int(uint8_t vector, unsigned soft_int, unsigned push_error,
                             uint16_t error_code) {
  kv_cpu_c &c = kv_cpu;
  const unsigned cpl = get_cpl();
  const uint16_t idt_error = (uint16_t)(vector * 8 + 2);
  // Entries are 16 bytes here: vector 14 covers offsets 224 to 239.
  if ((unsigned)vector * 16 + 15 > c.idtr.limit) {
    c.error("interrupt(long mode): vector must be within IDT table limits, IDT.limit = 0x%x",
            c.idtr.limit);
    exception(KV_GP_EXCEPTION, idt_error);
  }
  const uint64_t entry = c.idtr.base + (uint64_t)vector * 16;
  const uint64_t lo = system_read_qword(entry);
  const uint64_t hi = system_read_qword(entry + 8);
  if (hi & 0x00001F0000000000ull) {
    c.error("interrupt(long mode): IDT entry extended attributes DWORD4 TYPE != 0");
    exception(KV_GP_EXCEPTION, idt_error);
  }
  kv_descriptor_t gate;
  parse_descriptor((uint32_t)lo, (uint32_t)(lo >> 32), &gate);
  if (!gate.valid || gate.segment) {
    c.error("interrupt(long mode): gate descriptor is not valid sys seg");
    exception(KV_GP_EXCEPTION, idt_error);
  }
  // Task gates and 286 gates parse as valid but do not exist in long mode.
  if (gate.type != KV_386_INTERRUPT_GATE && gate.type != KV_386_TRAP_GATE) {
    c.error("interrupt(long mode): unsupported gate type %u", gate.type);
    exception(KV_GP_EXCEPTION, idt_error);
  }
  if (soft_int && gate.dpl < cpl) {
    c.error("interrupt(long mode): soft_int && gate.dpl < CPL");
    exception(KV_GP_EXCEPTION, idt_error);
  }
  if (!gate.p) {
    c.error("interrupt(long mode): gate.p == 0");
    exception(KV_NP_EXCEPTION, idt_error);
  }
  // The second qword supplies offset bits 32 to 63: 0xFFFFFFFF there and 0x81000000 in the gate
  // give 0xFFFFFFFF81000000.
  const uint64_t target = ((uint64_t)(uint32_t)hi << 32) | gate.u.gate.dest_offset;
  const unsigned ist = gate.u.gate.param_count & 7;

  const uint16_t cs_raw = gate.u.gate.dest_selector;
  kv_selector_t cs_sel;
  kv_descriptor_t cs;
  gate_code_segment(cs_raw, "int_trap_gate(long mode): selector null",
                    "interrupt(long mode): not accessible or not code segment", &cs_sel, &cs);
  const uint16_t cs_error = cs_raw & 0xFFFC;
  // l set together with d_b is a reserved combination, so both are tested.
  if (!cs.u.segment.l || cs.u.segment.d_b) {
    c.error("interrupt(long mode): must be 64 bit segment");
    exception(KV_GP_EXCEPTION, cs_error);
  }
  if (!cs.p) {
    c.error("interrupt(long mode): segment not present");
    exception(KV_NP_EXCEPTION, cs_error);
  }
  if (!have_far_transfers("interrupt(long mode)")) return;

  // A conforming segment keeps the current level even when its DPL is lower, so it does not count
  // as an inner entry.
  const bool inner = !(cs.type & KV_SEGMENT_CODE_CONFORMING) && cs.dpl < cpl;
  const unsigned new_cpl = inner ? cs.dpl : cpl;
  uint64_t rsp;
  if (inner || ist) {
    if (!kv_weak_get_RSP_from_TSS) {
      c.panic("interrupt(long mode): task switching is not built; no stack for vector 0x%02x",
              vector);
      return;
    }
  }
  // With an IST the level's RSPn is never read: a bad one must not fault.
  if (inner) {
    c.ldebug("interrupt(long mode): INTERRUPT TO INNER PRIVILEGE");
    rsp = ist ? 0 : kv_weak_get_RSP_from_TSS(cs.dpl);
  } else {
    c.ldebug("interrupt(long mode): INTERRUPT TO SAME PRIVILEGE");
    rsp = c.gen_reg[KV_64BIT_REG_RSP].rrx;
  }
  if (ist) {
    c.ldebug("interrupt(long mode): trap to IST, vector = %d", (int)ist);
    // The TSS lookup numbers its stacks from RSP0, and the first IST slot has index 4, hence the
    // 3. An IST replaces the stack even without a change of level.
    rsp = kv_weak_get_RSP_from_TSS(ist + 3);
  }
  // Rounds down for every entry, so 0x7FF8 becomes 0x7FF0. The frame below stores the unrounded
  // RSP, which IRET restores.
  rsp &= ~(uint64_t)0xF;

  // SS and RSP are saved even at the same level, unlike in protected mode, so the frame always has
  // five slots plus an optional error code.
  write_new_stack_qword_64(rsp - 8, cs.dpl, c.sregs[KV_SEG_REG_SS].selector.value);
  write_new_stack_qword_64(rsp - 16, cs.dpl, c.gen_reg[KV_64BIT_REG_RSP].rrx);
  write_new_stack_qword_64(rsp - 24, cs.dpl, (uint32_t)force_flags());
  write_new_stack_qword_64(rsp - 32, cs.dpl, c.sregs[KV_SEG_REG_CS].selector.value);
  write_new_stack_qword_64(rsp - 40, cs.dpl, c.get_rip());
  // The register itself waits until the end; a fault in one of these writes still finds the
  // interrupted RSP.
  uint64_t lowest = rsp - 40;
  if (push_error) {
    lowest = rsp - 48;
    write_new_stack_qword_64(lowest, cs.dpl, error_code);
  }

  kv_weak_branch_far64(&cs_sel, &cs, target, (uint8_t)new_cpl);
  // 64-bit code runs with a null SS after a change of level; its rpl carries the new level.
  if (inner) load_null_selector(&c.sregs[KV_SEG_REG_SS], cs.dpl);
  c.gen_reg[KV_64BIT_REG_RSP].rrx = lowest;
  if (gate.type == KV_386_INTERRUPT_GATE) c.clear_IF();
  c.eflags &= ~(EFlagsTFMask | EFlagsNTMask | EFlagsRFMask);
}
