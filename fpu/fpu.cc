// The x87 instruction frame shared by every x87 handler (the
// device-not-available check, pending-error delivery, the last-instruction
// pointers, the status record from the control word), FWAIT, and the
// control, environment and state-save instructions.
#include "fpu/fpu.h"

#include <cmath>
#include <cstdio>

#include "fpu/fpu_tags.h"
#include "iodev/iodev.h"

using namespace kv_fpu;

// Callers pass 0 for the no-wait instructions, which must work while an error is pending, and 1
// for those that have to deliver it first. The device-not-available check is made either way.
void kv_cpu_c::prepareFPU(kvInstruction_c *, unsigned check_pending_exceptions) { prepare(check_pending_exceptions); }

void kv_cpu_c::FPU_check_pending_exceptions() {
  // Returns at once unless the summary bit is set, so FWAIT can call this without testing anything
  // first.
  if (!(kv_cpu.the_i387.get_partial_status() & FPU_SW_Summary)) return;
  // What follows relies on exception() not returning; otherwise an error reported as #MF would
  // raise IRQ 13 as well.
  if (kv_cpu.cr0.val32 & KV_CR0_NE_MASK) exception(KV_MF_EXCEPTION, 0);
  // Without NE the error goes out on the interrupt controller as on the
  // PC/AT; the line stays up until the guest's handler acknowledges it.
  kv_cpu.info("math_abort: MSDOS compatibility FPU exception");
  // Control goes back to the caller after this, so the waiting instruction still runs once the
  // line is raised.
  DEV_pic_raise_irq(13);
}

// For memory forms the data pointer is taken from rm_addr, so the operand address must be resolved
// before this call. Register forms leave the old data pointer in place.
void kv_cpu_c::FPU_update_last_instruction(kvInstruction_c *i) { update_last(i); }

void kv_cpu_c::FWAIT(kvInstruction_c *) {
  // WAIT looks only at MP with TS, never at EM.
  const uint32_t mp_ts = KV_CR0_MP_MASK | KV_CR0_TS_MASK;
  // Both bits must be set: TS alone lets WAIT through, although prepareFPU would raise #NM for it.
  // That is why FWAIT makes its own test.
  if ((kv_cpu.cr0.val32 & mp_ts) == mp_ts) exception(KV_NM_EXCEPTION, 0);
  FPU_check_pending_exceptions();
}

// ------------------------------------------------------------ control
void kv_cpu_c::FLDCW(kvInstruction_c *i) {
  prepareFPU(i, 1);
  const uint64_t a = i->ResolveModrm(i) & kv_asize_mask[i->asize()];
  // The read comes before any change to the unit, so a faulting operand leaves the old control
  // word in force.
  const uint16_t cw = read_word(i->seg(), a);
  fpu().FPU_load_control_word(cw);
}

void kv_cpu_c::FNSTCW(kvInstruction_c *i) {
  prepareFPU(i, 0);
  const uint64_t a = i->ResolveModrm(i) & kv_asize_mask[i->asize()];
  write_word(i->seg(), a, fpu().cwd);
}

void kv_cpu_c::FNSTSW(kvInstruction_c *i) {
  prepareFPU(i, 0);
  const uint64_t a = i->ResolveModrm(i) & kv_asize_mask[i->asize()];
  // TOP is kept apart in tos, so the raw swd may not show the current stack top; the stored word
  // has to come from get_status_word().
  write_word(i->seg(), a, fpu().get_status_word());
}

void kv_cpu_c::FNSTSW_AX(kvInstruction_c *i) {
  prepareFPU(i, 0);
  // Only the low 16 bits of RAX are written; the rest keeps its value.
  kv_cpu.gen_reg[KV_64BIT_REG_RAX].word.rx = fpu().get_status_word();
}

void kv_cpu_c::FNCLEX(kvInstruction_c *i) {
  // Must not wait: a pending error would be delivered here before the instruction could clear it.
  prepareFPU(i, 0);
  // Keeps C0-C3 (and bits 11-13, which are not read anyway).
  fpu().swd &= 0x7F00;
}

void kv_cpu_c::FNINIT(kvInstruction_c *i) {
  prepareFPU(i, 0);
  fpu().init();
}

void kv_cpu_c::FNOP(kvInstruction_c *i) {
  prepareFPU(i, 1);
  FPU_update_last_instruction(i);
}

void kv_cpu_c::FPLEGACY(kvInstruction_c *i) { prepareFPU(i, 0); }

// ------------------------------------------------------------ environment
namespace {

bool env_real_layout() {
  return kv_cpu.cpu_mode == KV_MODE_IA32_REAL || kv_cpu.cpu_mode == KV_MODE_IA32_V8086;
}
// A 64-bit operand size counts as not 16-bit, so it uses the 28-byte image.
bool env_16bit(const kvInstruction_c *i) { return !i->os32L() && !i->os64L(); }

// Only "empty" survives in the tag word; every other register gets its
// class from its contents.
void fix_up_tags() {
  i387_t &f = fpu();
  for (unsigned p = 0; p < 8; p++) {
    const unsigned shift = 2 * p;
    // Tags are held by physical register, two bits each, not by stack position: register 3 has
    // shift 6 and mask 0x00C0.
    if (((f.twd >> shift) & 3) == FPU_Tag_Empty) continue;
    f.twd = (uint16_t)((f.twd & ~(3u << shift)) | (FPU_tagof(f.st_space[p]) << shift));
  }
}

}  // namespace

// Returns the offset just past the image (14 or 28 bytes on), where FNSAVE starts the register
// area. The layout depends on processor mode and operand size.
uint64_t kv_cpu_c::fpu_save_environment(kvInstruction_c *i) {
  i387_t &f = fpu();
  fix_up_tags();
  const uint64_t a = i->ResolveModrm(i) & kv_asize_mask[i->asize()];
  const unsigned s = i->seg();
  const uint16_t sw = f.get_status_word();
  // Each offset goes through at(), so an image that starts near the end of the address range
  // wraps: with 16-bit addresses, offset 4 from 0xFFFE lands at 0x0002.
  auto w16 = [&](unsigned off, uint32_t v) { write_word(s, at(i, a, off), (uint16_t)v); };
  auto w32 = [&](unsigned off, uint32_t v) { write_dword(s, at(i, a, off), v); };
  if (!env_real_layout()) {
    if (env_16bit(i)) {
      w16(0, f.cwd);
      w16(2, sw);
      w16(4, f.twd);
      w16(6, (uint32_t)f.fip);
      w16(8, f.fcs);
      w16(10, (uint32_t)f.fdp);
      w16(12, f.fds);
      return at(i, a, 14);
    }
    w32(0, 0xFFFF0000u | f.cwd);
    w32(4, 0xFFFF0000u | sw);
    w32(8, 0xFFFF0000u | f.twd);
    w32(12, (uint32_t)f.fip);
    // One dword holds the code selector in bits 0-15 and the 11-bit opcode in bits 16-26.
    w32(16, f.fcs | ((uint32_t)(f.foo & 0x7FF) << 16));
    w32(20, (uint32_t)f.fdp);
    w32(24, 0xFFFF0000u | f.fds);
    return at(i, a, 28);
  }
  // Real and virtual-8086 mode: linear pointers, no selectors.
  const uint32_t fpip = (uint32_t)f.fcs * 16 + (uint32_t)f.fip;
  // Selector 0x1234 with offset 0x5678 gives 0x12340 + 0x5678 = 0x179B8.
  const uint32_t fpdp = (uint32_t)f.fds * 16 + (uint32_t)f.fdp;
  if (env_16bit(i)) {
    w16(0, f.cwd);
    w16(2, sw);
    w16(4, f.twd);
    w16(6, fpip & 0xFFFF);
    // Bits 16-19 of the linear pointer share this word with the opcode: for 0x179B8 the top digit
    // is 1, giving 0x1000 plus the opcode bits.
    w16(8, ((fpip >> 16) & 0xF) << 12 | (f.foo & 0x7FF));
    w16(10, fpdp & 0xFFFF);
    w16(12, ((fpdp >> 16) & 0xF) << 12);
    return at(i, a, 14);
  }
  w32(0, 0xFFFF0000u | f.cwd);
  w32(4, 0xFFFF0000u | sw);
  w32(8, 0xFFFF0000u | f.twd);
  w32(12, 0xFFFF0000u | (fpip & 0xFFFF));
  w32(16, ((fpip >> 16) & 0xFFFF) << 12 | (f.foo & 0x7FF));
  w32(20, 0xFFFF0000u | (fpdp & 0xFFFF));
  w32(24, ((fpdp >> 16) & 0xFFFF) << 12);
  return at(i, a, 28);
}

// Fields are read from the top of the image down and each is stored as it
// arrives, so a fault halfway keeps those already read.
uint64_t kv_cpu_c::fpu_load_environment(kvInstruction_c *i) {
  i387_t &f = fpu();
  const uint64_t a = i->ResolveModrm(i) & kv_asize_mask[i->asize()];
  const unsigned s = i->seg();
  auto r16 = [&](unsigned off) -> uint32_t { return read_word(s, at(i, a, off)); };
  auto r32 = [&](unsigned off) -> uint32_t { return read_dword(s, at(i, a, off)); };
  // TOP has to be copied into tos as well, since the stack position is taken from there: a status
  // word of 0x3800 gives tos 7.
  auto load_sw = [&](uint32_t v) {
    f.swd = (uint16_t)v;
    f.tos = (uint8_t)((v >> 11) & 7);
  };
  uint32_t v;
  if (!env_real_layout()) {
    if (env_16bit(i)) {
      f.fds = (uint16_t)r16(12);
      // This layout has no opcode field, so the old opcode is dropped rather than kept beside new
      // pointers.
      f.foo = 0;
      f.fdp = r16(10);
      f.fcs = (uint16_t)r16(8);
      f.fip = r16(6);
      // The tags are stored raw. Both callers then keep only the empty marks and work out the
      // other classes from register contents.
      f.twd = (uint16_t)r16(4);
      load_sw(r16(2));
      f.FPU_load_control_word((uint16_t)r16(0));
      return at(i, a, 14);
    }
    f.fds = (uint16_t)r32(24);
    f.fdp = r32(20);
    v = r32(16);
    f.fcs = (uint16_t)v;
    f.foo = (uint16_t)((v >> 16) & 0x7FF);
    f.fip = r32(12);
    f.twd = (uint16_t)r32(8);
    load_sw(r32(4));
    f.FPU_load_control_word((uint16_t)r32(0));
    return at(i, a, 28);
  }
  // Real-mode images hold linear pointers; the selectors become 0.
  if (env_16bit(i)) {
    // The pointer is rebuilt in two reads, each replacing only its own part. Words 0x1000 and
    // 0x79B8 give back 0x179B8, which with a zero selector is the same linear address.
    f.fdp = (f.fdp & 0xFFFF) | (uint64_t)((r16(12) >> 12) & 0xF) << 16;
    f.fdp = (f.fdp & ~0xFFFFull) | r16(10);
    f.fds = 0;
    v = r16(8);
    f.foo = (uint16_t)(v & 0x7FF);
    f.fip = (f.fip & 0xFFFF) | (uint64_t)((v >> 12) & 0xF) << 16;
    f.fip = (f.fip & ~0xFFFFull) | r16(6);
    f.fcs = 0;
    f.twd = (uint16_t)r16(4);
    load_sw(r16(2));
    f.FPU_load_control_word((uint16_t)r16(0));
    return at(i, a, 14);
  }
  // As in the 16-bit form, but the upper part is 16 bits wide and sits in bits 12-27 of its dword.
  f.fdp = (f.fdp & 0xFFFF) | (uint64_t)((r32(24) >> 12) & 0xFFFF) << 16;
  f.fdp = (f.fdp & ~0xFFFFull) | (r32(20) & 0xFFFF);
  f.fds = 0;
  v = r32(16);
  f.foo = (uint16_t)(v & 0x7FF);
  f.fip = (f.fip & 0xFFFF) | (uint64_t)((v >> 12) & 0xFFFF) << 16;
  f.fip = (f.fip & ~0xFFFFull) | (r32(12) & 0xFFFF);
  f.fcs = 0;
  f.twd = (uint16_t)r32(8);
  load_sw(r32(4));
  f.FPU_load_control_word((uint16_t)r32(0));
  return at(i, a, 28);
}

void kv_cpu_c::FLDENV(kvInstruction_c *i) {
  prepareFPU(i, 1);
  fpu_load_environment(i);
  // Only empty or not empty is taken from the image.
  fix_up_tags();
}

void kv_cpu_c::FNSTENV(kvInstruction_c *i) {
  prepareFPU(i, 0);
  fpu_save_environment(i);
  // Masked and without a pending error, so a handler can use the unit.
  i387_t &f = fpu();
  // Done after the store, so the image holds the guest's own masks and a fault during the store
  // leaves them unchanged.
  f.cwd |= FPU_CW_Exceptions_Mask;
  f.swd &= 0x7F7F;
}

void kv_cpu_c::FRSTOR(kvInstruction_c *i) {
  prepareFPU(i, 1);
  // This has to come before the loop, because the TOP it loads decides which physical register
  // each ST(n) is.
  const uint64_t regs = fpu_load_environment(i);
  i387_t &f = fpu();
  const unsigned s = i->seg();
  for (unsigned n = 0; n < 8; n++) {
    floatx80 v;
    v.fraction = read_qword(s, at(i, regs, 10 * n));
    v.exp = read_word(s, at(i, regs, 10 * n + 8));
    // Register images are in stack order but tags in physical order: with TOP 6, ST(3) is physical
    // register 1, whose tag is in bits 2-3.
    const unsigned p = f.phys((int)n);
    const int tag = ((f.twd >> (2 * p)) & 3) == FPU_Tag_Empty ? FPU_Tag_Empty : (int)FPU_tagof(v);
    f.FPU_save_regi(v, tag, (int)n);
  }
}

void kv_cpu_c::FNSAVE(kvInstruction_c *i) {
  prepareFPU(i, 0);
  const uint64_t regs = fpu_save_environment(i);
  i387_t &f = fpu();
  const unsigned s = i->seg();
  for (unsigned n = 0; n < 8; n++) {
    const floatx80 v = f.FPU_read_regi((int)n);
    write_qword(s, at(i, regs, 10 * n), v.fraction);
    write_word(s, at(i, regs, 10 * n + 8), v.exp);
  }
  // Resetting only after the last write means a fault on any store leaves the register contents
  // intact for a restart.
  f.init();
}

// ------------------------------------------------------------ diagnostics
void kv_cpu_c::print_state_FPU() {
  const i387_t &f = fpu();
  const uint16_t sw = f.get_status_word(), cw = f.cwd;
  auto b = [](unsigned word, unsigned bit, const char *on, const char *off) {
    return (word & bit) ? on : off;
  };
  fprintf(stderr, "status  word: 0x%04x: ", sw);
  fprintf(stderr, "%s %s TOS%d %s %s %s %s %s %s %s %s %s %s %s\n", b(sw, 0x8000, "B", "b"),
          b(sw, 0x4000, "C3", "c3"), (sw >> 11) & 7, b(sw, 0x0400, "C2", "c2"),
          b(sw, 0x0200, "C1", "c1"), b(sw, 0x0100, "C0", "c0"), b(sw, 0x0080, "ES", "es"),
          b(sw, 0x0040, "SF", "sf"), b(sw, 0x0020, "PE", "pe"), b(sw, 0x0010, "UE", "ue"),
          b(sw, 0x0008, "OE", "oe"), b(sw, 0x0004, "ZE", "ze"), b(sw, 0x0002, "DE", "de"),
          b(sw, 0x0001, "IE", "ie"));
  // Both tables are indexed by two-bit fields: control word 0x037F prints RC_NEAREST and PC_80.
  static const char *const rc[] = {"NEAREST", "DOWN", "UP", "CHOP"};
  static const char *const pc[] = {"32", "RES", "64", "80"};
  fprintf(stderr, "control word: 0x%04x: ", cw);
  fprintf(stderr, "%s RC_%s PC_%s %s %s %s %s %s %s\n", b(cw, 0x1000, "INF", "inf"),
          rc[(cw >> 10) & 3], pc[(cw >> 8) & 3], b(cw, 0x0020, "PM", "pm"),
          b(cw, 0x0010, "UM", "um"), b(cw, 0x0008, "OM", "om"), b(cw, 0x0004, "ZM", "zm"),
          b(cw, 0x0002, "DM", "dm"), b(cw, 0x0001, "IM", "im"));
  fprintf(stderr, "tag word:     0x%04x\n", f.twd);
  fprintf(stderr, "operand:      0x%04x\n", f.foo);
  fprintf(stderr, "fip:          0x%016lx\n", (unsigned long)f.fip);
  fprintf(stderr, "fcs:          0x%04x\n", f.fcs);
  fprintf(stderr, "fdp:          0x%016lx\n", (unsigned long)f.fdp);
  fprintf(stderr, "fds:          0x%04x\n", f.fds);
  for (unsigned p = 0; p < 8; p++) {
    const floatx80 &r = f.st_space[p];
    // The class is recomputed for display, as twd is only sure to be right about empty registers;
    // the state itself is not changed.
    const unsigned tag =
        ((f.twd >> (2 * p)) & 3) == FPU_Tag_Empty ? (unsigned)FPU_Tag_Empty : FPU_tagof(r);
    // The significand is an integer with 63 fraction bits, so 2^63 with exponent 0x3FFF prints as
    // 1.0. A double is narrower than the register, so only the raw fields are exact.
    double d = ldexp((double)r.fraction, (r.exp & 0x7FFF) - 0x3FFF - 63);
    if (r.exp & 0x8000) d = -d;
    const char *cls;
    switch (floatx80_class(r)) {
      case float_NaN:
        // A signalling NaN has bit 62 clear and at least one lower bit set.
        cls = ((r.exp & 0x7FFF) == 0x7FFF && !(r.fraction & 0x4000000000000000ull) &&
               (r.fraction & 0x3FFFFFFFFFFFFFFFull))
                  ? "SNAN"
                  : "QNAN";
        break;
      case float_zero: cls = "ZERO"; break;
      case float_negative_inf: cls = "-INF"; break;
      case float_positive_inf: cls = "+INF"; break;
      case float_denormal: cls = "DENORMAL"; break;
      default: cls = "NORMAL"; break;
    }
    // The stack number wraps modulo 8: with TOP 6, physical register 1 is ST3. The tag picks its
    // letter by value, 0 to 3: valid, zero, special, empty.
    fprintf(stderr, "%sFP%d ST%d(%c):        raw 0x%04x:%08lx%08lx (%.10f) (%s)\n",
            p == f.tos ? "=>" : "  ", p, (p - f.tos) & 7, "v0se"[tag], r.exp,
            (unsigned long)(r.fraction >> 32), (unsigned long)(r.fraction & 0xFFFFFFFF), d, cls);
  }
}
