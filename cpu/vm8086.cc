// Software interrupts (INT n, INT1, INT3, INTO, BOUND) and virtual-8086
// mode: INT n redirection with CR4.VME, IRET inside virtual-8086 mode and
// the entry into it from a 32-bit IRET at CPL 0.
#include "cpu/cpu.h"
#include "cpu/far_stack.h"
#include "cpu/instr.h"
#include "cpu/operands.h"

using namespace kv_far;

namespace {

// Marked noreturn because the exception call does not come back, so callers can write the
// statements after a failed check as if the check had passed.
[[noreturn]] void gp0_debug(const char *msg) {
  kv_cpu.ldebug("%s", msg);
  kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
}

}  // namespace

// ------------------------------------------------------------- BOUND, INT
namespace {

// Lower bound at the operand, upper bound one element further; signed.
template <typename S, typename U>
void bound_check(kvInstruction_c *i, S v, U (*read)(unsigned, uint32_t)) {
  const uint64_t ea = i->ResolveModrm(i);
  const S lo = (S)read(i->seg(), (uint32_t)ea);
  // The second bound's address wraps at the address size: with a 16-bit mask and word operands, an
  // operand at 0xFFFE has its upper bound at (0xFFFE + 2) & 0xFFFF = 0.
  const S hi = (S)read(i->seg(), (uint32_t)((ea + sizeof(S)) & kv_asize_mask[i->asize()]));
  // Both bounds are inclusive, so a value equal to either one passes.
  if (v < lo || v > hi) {
    kv_cpu.info("BOUND_GdMa: fails bounds test");
    kv_cpu_c::exception(KV_BR_EXCEPTION, 0);
  }
}

}  // namespace

void kv_cpu_c::BOUND_GwMa(kvInstruction_c *i) {
  bound_check<int16_t, uint16_t>(i, (int16_t)get_reg16(i->nnn()), &read_virtual_word_32);
}

void kv_cpu_c::BOUND_GdMa(kvInstruction_c *i) {
  bound_check<int32_t, uint32_t>(i, (int32_t)get_reg32(i->nnn()), &read_virtual_dword_32);
}

void kv_cpu_c::INT1(kvInstruction_c *i) {
  // The intercept test comes before any delivery work. If the guest's event is intercepted, this
  // call does not return and nothing has been pushed yet.
  VMexit_Event(i, KV_PRIVILEGED_SOFTWARE_INTERRUPT, 1, 0, false, 0);
  // EXT is held at 1 for the length of the delivery; the INT3, INTO and INT n handlers leave it
  // alone.
  kv_cpu.EXT = 1;
  interrupt(1, KV_PRIVILEGED_SOFTWARE_INTERRUPT, 0, 0);
  kv_cpu.EXT = 0;
}

void kv_cpu_c::INT3(kvInstruction_c *i) {
  VMexit_Event(i, KV_SOFTWARE_EXCEPTION, 3, 0, false, 0);
  interrupt(3, KV_SOFTWARE_EXCEPTION, 0, 0);
}

void kv_cpu_c::INTO(kvInstruction_c *i) {
  // With OF clear, INTO does nothing, so not even the intercept test may run.
  if (!get_OF()) return;
  VMexit_Event(i, KV_SOFTWARE_EXCEPTION, 4, 0, false, 0);
  interrupt(4, KV_SOFTWARE_EXCEPTION, 0, 0);
}

void kv_cpu_c::INT_Ib(kvInstruction_c *i) {
  const uint8_t vector = i->Ib();
  VMexit_Event(i, KV_SOFTWARE_INTERRUPT, vector, 0, false, 0);
  // Opened before either path pushes anything and committed on both paths that complete. A fault
  // part way through leaves without reaching a commit.
  speculative_rsp_begin();
  if (v8086_mode() && v86_redirect_interrupt(vector)) {
    speculative_rsp_commit();
    return;
  }
  interrupt(vector, KV_SOFTWARE_INTERRUPT, 0, 0);
  speculative_rsp_commit();
}

// ------------------------------------------------------------- virtual-8086
bool kv_cpu_c::v86_redirect_interrupt(uint8_t vector) {
  kv_cpu_c &c = kv_cpu;
  const unsigned iopl = get_IOPL();
  if (c.cr4.get_VME()) {
    const uint64_t base = c.tr.cache.u.segment.base;
    const uint32_t limit = c.tr.cache.u.segment.limit_scaled;
    // The limit is the last valid offset, and the word read at offset 102 ends at byte 103.
    if (limit < 103) {
      c.error("INT_Ib(): TR.limit < 103 in VME");
      exception(KV_GP_EXCEPTION, 0);
    }
    // The 32-byte redirection bitmap lies just below the I/O bitmap, whose offset is the word at
    // 102. With that word 136 and vector 0x21, the byte is at 136 - 32 + 4 = 108 and the bit is 1.
    const uint32_t offset = (uint32_t)system_read_word(base + 102) - 32 + vector / 8;
    if (limit < offset) {
      c.error("INT_Ib(): failed to fetch VME redirection bitmap");
      exception(KV_GP_EXCEPTION, 0);
    }
    const uint8_t bits = system_read_byte(base + offset);
    // A clear bit sends the interrupt to the 8086 handler. A set bit falls through to the IOPL
    // test at the end.
    if (!(bits & (1u << (vector & 7)))) {
      uint16_t flags = (uint16_t)force_flags();
      // Below IOPL 3 the program runs on the virtual interrupt flag, so the pushed image shows VIF
      // in the place of IF and an IOPL of 3.
      if (iopl < 3) {
        flags = (uint16_t)((flags & ~EFlagsIFMask) | EFlagsIOPLMask);
        if (get_VIF()) flags |= EFlagsIFMask;
      }
      const uint16_t cs = system_read_word((uint64_t)vector * 4 + 2);
      const uint16_t ip = system_read_word((uint64_t)vector * 4);
      push_16(flags);
      push_16(c.sregs[KV_SEG_REG_CS].selector.value);
      push_16(get_ip());
      load_seg_reg(&c.sregs[KV_SEG_REG_CS], cs);
      set_eip(ip);
      // The flag that the pushed image reported as IF is the one cleared; below IOPL 3 the real IF
      // stays as it was.
      if (iopl < 3)
        clear_VIF();
      else
        clear_IF();
      clear_TF();
      clear_RF();
      return true;
    }
  }
  if (iopl < 3) gp0_debug("INT_Ib(): Interrupt cannot be redirected, generate #GP(0)");
  return false;
}

void kv_cpu_c::iret16_stack_return_from_v86(kvInstruction_c *) {
  kv_cpu_c &c = kv_cpu;
  const bool vme = c.cr4.get_VME() != 0;
  if (get_IOPL() < 3 && !vme) gp0_debug("IRET in vm86 with IOPL != 3, VME = 0");
  const uint16_t ip = pop_16();
  const uint16_t cs = pop_16();
  uint32_t flags = pop_16();
  if (vme && get_IOPL() < 3) {
    const bool pif = (flags & EFlagsIFMask) != 0, ptf = (flags & EFlagsTFMask) != 0;
    // This reduces to two cases: a popped TF faults whatever IF is, and a popped IF faults while
    // VIP is pending. The test precedes the CS load, so CS, IP and the flags are still the old
    // ones.
    if ((pif && (get_VIP() || ptf)) || (!pif && ptf))
      gp0_debug("iret16_stack_return_from_v86(): #GP(0) in VME mode");
    load_seg_reg(&c.sregs[KV_SEG_REG_CS], cs);
    set_eip(ip);
    // The popped IF is moved into VIF. The mask below includes bit 19 (VIF) but not bit 9 (IF) or
    // bits 12-13 (IOPL), so those two survive.
    flags = (flags & ~EFlagsVIFMask) | (pif ? EFlagsVIFMask : 0);
    writeEFlags(flags, 0x84DD5);
    return;
  }
  load_seg_reg(&c.sregs[KV_SEG_REG_CS], cs);
  set_eip(ip);
  write_flags((uint16_t)flags, 0, 1);
}

void kv_cpu_c::iret32_stack_return_from_v86(kvInstruction_c *) {
  kv_cpu_c &c = kv_cpu;
  // The 32-bit form has no VME path, so IOPL 3 is required whatever CR4 says.
  if (get_IOPL() < 3) gp0_debug("IRET in vm86 with IOPL != 3, VME = 0");
  const uint32_t eip = pop_32();
  const uint16_t cs = (uint16_t)pop_32();
  const uint32_t flags = pop_32();
  load_seg_reg(&c.sregs[KV_SEG_REG_CS], cs);
  set_eip(eip);
  writeEFlags(flags, 0x254FD5);
}

void kv_cpu_c::stack_return_to_v86(uint32_t new_eip, uint16_t cs_raw, uint32_t flags32) {
  kv_cpu_c &c = kv_cpu;
  // The values from offset 12 up follow EIP, CS and EFLAGS in the frame. All are read before any
  // register changes, so a fault on a read leaves the old state whole.
  const uint32_t esp = stack_read(12, 4);
  const uint16_t ss = (uint16_t)stack_read(16, 4);
  const uint16_t es = (uint16_t)stack_read(20, 4);
  const uint16_t ds = (uint16_t)stack_read(24, 4);
  const uint16_t fs = (uint16_t)stack_read(28, 4);
  const uint16_t gs = (uint16_t)stack_read(32, 4);
  writeEFlags(flags32, 0x3F7FD5);
  // Just the raw selector values are stored here, with no descriptor lookup; init_v8086_mode at
  // the end derives the caches from them.
  c.sregs[KV_SEG_REG_CS].selector.value = cs_raw;
  c.sregs[KV_SEG_REG_DS].selector.value = ds;
  c.sregs[KV_SEG_REG_FS].selector.value = fs;
  c.sregs[KV_SEG_REG_SS].selector.value = ss;
  c.sregs[KV_SEG_REG_ES].selector.value = es;
  c.sregs[KV_SEG_REG_GS].selector.value = gs;
  set_eip(new_eip & 0xFFFF);
  set_reg32(KV_64BIT_REG_RSP, esp);
  init_v8086_mode();
}

void kv_cpu_c::init_v8086_mode() {
  kv_cpu_c &c = kv_cpu;
  for (unsigned s = 0; s < 6; s++) {
    kv_segment_reg_t &seg = c.sregs[s];
    const uint16_t value = seg.selector.value;
    // The raw value was copied first because parsing writes into the same selector. RPL is then
    // forced to 3, whatever the low two bits of the value were.
    parse_selector(value, &seg.selector);
    seg.selector.rpl = 3;
    kv_descriptor_t &d = seg.cache;
    d.valid = SegValidCache | SegAccessROK | SegAccessWOK;
    d.p = 1;
    d.dpl = 3;
    d.segment = 1;
    d.type = KV_SEGMENT_DATA_WRITE | KV_SEGMENT_ACCESSED;
    // The base is the selector times 16, so 0x1234 gives 0x12340.
    d.u.segment.base = (uint64_t)value << 4;
    d.u.segment.limit_scaled = 0xFFFF;
    d.u.segment.g = 0;
    d.u.segment.d_b = 0;
    d.u.segment.l = 0;
    d.u.segment.avl = 0;
  }
  handleCpuModeChange();
  handleAlignmentCheck();
  c.fetchModeMask = (c.sse_ok << 2);
  c.user_pl = 1;
  // A zero window makes the next fetch work out its page again, as the CS base has changed.
  c.eipPageWindowSize = 0;
}
