// Near CALL, RET and indirect JMP; LOOP/LOOPcc and JCXZ/JECXZ/JRCXZ; the far
// JMP, CALL and RET forms and IRET with their real- and virtual-8086-mode
// paths. Relative JMP and Jcc are in ctrl_xfer.cc.
#include "cpu/access.h"
#include "cpu/cpu.h"
#include "cpu/instr.h"
#include "cpu/operands.h"

using namespace kv_ops;

namespace {

// Turns a decoded control transfer into a new instruction pointer, stack pointer and, for far
// forms, CS in the shared kv_cpu state. The 16- and 32-bit stack forms open the speculative RSP
// bracket, push or pop, check the target against the CS limit and commit at the end. The 64-bit
// near CALL and RET use no bracket: they work on a local copy of RSP and store it last. Far forms
// first drop the fetch window, then go to the protected-mode routines or load CS directly,
// depending on cpu_mode. The checks depend on exception() not returning to its caller.
inline kv_gen_reg_t &reg(unsigned r) { return kv_cpu.gen_reg[r]; }
// The D/B bit of SS decides whether stack adjustments act on ESP or on SP.
inline bool stack32() { return kv_cpu.sregs[KV_SEG_REG_SS].cache.u.segment.d_b != 0; }
// Callers fault on offsets greater than this value, so an offset equal to the limit is still
// accepted.
inline uint32_t cs_limit() { return kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.limit_scaled; }
inline bool canonical(uint64_t a) { return kv_access::is_canonical(a); }
// RIP already points past the instruction, and the displacement is sign-extended before the add:
// with RIP 0x1005 and Id 0xFFFFFFFB (-5) the target is 0x1000.
inline uint64_t rel64(kvInstruction_c *i) {
  return kv_cpu_c::get_rip() + (uint64_t)(int64_t)(int32_t)i->Id();
}

// RET imm16: the immediate moves ESP or SP by SS.d_b.
inline void release_stack(uint16_t bytes) {
  // With a 16-bit stack the sum wraps inside SP and the upper bits of RSP stay: SP 0xFFFE plus 4
  // gives 0x0002.
  if (stack32())
    reg(KV_64BIT_REG_RSP).dword.erx += bytes;
  else
    reg(KV_64BIT_REG_RSP).word.rx += bytes;
}

// The 16-bit value widens with zeros, so the upper half of EIP is cleared.
inline void set_ip16(uint16_t ip) { kv_cpu_c::set_eip(ip); }

}  // namespace

// ------------------------------------------------------------ near CALL
// The return address is pushed before the target is checked; a failed check
// restores RSP through the bracket.
void kv_cpu_c::CALL_Jw(kvInstruction_c *i) {
  speculative_rsp_begin();
  push_16(get_ip());
  // The push leaves IP alone, so get_ip() is still the return address here. The cast wraps the
  // target at 64 KB: 0xFFF0 + 0x20 gives 0x0010.
  branch_near16((uint16_t)(get_ip() + i->Iw()));
  // Reached when both the push and the limit check succeeded; committing before the branch would
  // make the moved RSP permanent even if the target then faulted.
  speculative_rsp_commit();
  stop_trace();
}

void kv_cpu_c::CALL_Jd(kvInstruction_c *i) {
  speculative_rsp_begin();
  push_32(get_eip());
  // Unsigned 32-bit addition wraps, so a backward displacement needs no sign extension here.
  branch_near32(get_eip() + i->Id());
  speculative_rsp_commit();
  stop_trace();
}

void kv_cpu_c::CALL_EwR(kvInstruction_c *i) {
  speculative_rsp_begin();
  // Read before the push because rm may name SP, whose value the push changes.
  const uint16_t target = get_reg16(i->rm());
  push_16(get_ip());
  branch_near16(target);
  speculative_rsp_commit();
  stop_trace();
}

void kv_cpu_c::CALL_EdR(kvInstruction_c *i) {
  speculative_rsp_begin();
  // As in the 16-bit form, ESP as the operand must supply its value from before the push.
  const uint32_t target = get_reg32(i->rm());
  push_32(get_eip());
  branch_near32(target);
  speculative_rsp_commit();
  stop_trace();
}

namespace {

// 64-bit CALL: the return RIP is written below RSP first; RSP moves only
// when the target is canonical.
__attribute__((noinline)) void call64_full(uint64_t target, const char *msg) {
  // Starts the CALL from scratch. A fault in the stack write comes before the target check and
  // leaves RIP and RSP unchanged, so the instruction can be restarted.
  const uint64_t rsp = reg(KV_64BIT_REG_RSP).rrx;
  kv_ops::write64<uint64_t>(KV_SEG_REG_SS, rsp - 8, kv_cpu_c::get_rip());
  if (!canonical(target)) {
    kv_cpu.error("%s", msg);
    kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
  }
  kv_cpu_c::set_rip(target);
  reg(KV_64BIT_REG_RSP).rrx = rsp - 8;
}
// The accessor's common case and a canonical target inline; anything else
// takes the whole body out of line by a tail call (a failed fast write
// wrote nothing), so that the common path keeps no register across a call.
inline void call64(uint64_t target, const char *msg) {
  const uint64_t rsp = reg(KV_64BIT_REG_RSP).rrx;
  // The canonical test stands first, so a bad target skips the fast write and call64_full decides
  // which fault is raised. The return address has to be stored before set_rip() overwrites RIP.
  if (KV_UNLIKELY(!canonical(target) ||
                  !kv_access::write64_fast<uint64_t>(KV_SEG_REG_SS, rsp - 8, kv_cpu_c::get_rip())))
    return call64_full(target, msg);
  kv_cpu_c::set_rip(target);
  reg(KV_64BIT_REG_RSP).rrx = rsp - 8;
}

}  // namespace

void kv_cpu_c::CALL_Jq(kvInstruction_c *i) { call64(rel64(i), "CALL_Jq: canonical RIP violation"); }
void kv_cpu_c::CALL_EqR(kvInstruction_c *i) {
  // The register is read before call64 changes RSP, so CALL RSP jumps to the old value.
  call64(get_reg64(i->rm()), "CALL_Eq: canonical RIP violation");
}

// ------------------------------------------------------------ indirect JMP
void kv_cpu_c::JMP_EwR(kvInstruction_c *i) {
  branch_near16(get_reg16(i->rm()));
  stop_trace();
}
void kv_cpu_c::JMP_EdR(kvInstruction_c *i) {
  branch_near32(get_reg32(i->rm()));
  stop_trace();
}
void kv_cpu_c::JMP_EqR(kvInstruction_c *i) {
  const uint64_t target = get_reg64(i->rm());
  // The 64-bit forms test for a canonical address where the narrower ones compare with the CS
  // limit.
  if (!canonical(target)) {
    kv_cpu.error("JMP_Eq: canonical RIP violation");
    exception(KV_GP_EXCEPTION, 0);
  }
  set_rip(target);
}

// ------------------------------------------------------------ near RET
// The RET rows of the opcode table end the trace.
namespace {

// Imm is fixed at compile time, so the plain RET does not read an immediate at all.
template <bool Imm>
inline void ret16(kvInstruction_c *i, const char *msg) {
  kv_cpu_c::speculative_rsp_begin();
  const uint16_t ip = kv_cpu_c::pop_16();
  if (ip > cs_limit()) {
    kv_cpu.error("%s", msg);
    kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
  }
  set_ip16(ip);
  // The release comes on top of the popped return address: RET 4 with SP 0x0100 ends with SP
  // 0x0106, 2 bytes for IP and 4 released.
  if (Imm) release_stack(i->Iw());
  kv_cpu_c::speculative_rsp_commit();
}

template <bool Imm>
inline void ret32(kvInstruction_c *i, const char *msg) {
  kv_cpu_c::speculative_rsp_begin();
  const uint32_t eip = kv_cpu_c::pop_32();
  // A target past the limit faults before EIP changes and before the immediate is released, and
  // the open bracket brings ESP back to its value before the pop.
  if (eip > cs_limit()) {
    kv_cpu.error("%s", msg);
    kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
  }
  kv_cpu_c::set_eip(eip);
  if (Imm) release_stack(i->Iw());
  kv_cpu_c::speculative_rsp_commit();
}

}  // namespace

void kv_cpu_c::RETnear16(kvInstruction_c *i) { ret16<false>(i, "RETnear16: IP > limit"); }
void kv_cpu_c::RETnear16_Iw(kvInstruction_c *i) { ret16<true>(i, "RETnear16_Iw: IP > limit"); }
void kv_cpu_c::RETnear32(kvInstruction_c *i) {
  ret32<false>(i, "RETnear32: offset outside of CS limits");
}
void kv_cpu_c::RETnear32_Iw(kvInstruction_c *i) {
  ret32<true>(i, "RETnear32_Iw: offset outside of CS limits");
}

namespace {
// Entered from ret64 before RIP or RSP has changed, so the read can simply be repeated, this time
// with its faults raised.
__attribute__((noinline)) void ret64_full(kvInstruction_c *) {
  const uint64_t rsp = reg(KV_64BIT_REG_RSP).rrx;
  const uint64_t target = kv_ops::read64<uint64_t>(KV_SEG_REG_SS, rsp);
  if (!canonical(target)) {
    kv_cpu.error("RETnear64: canonical RIP violation %08x%08x", (unsigned)(target >> 32),
                 (unsigned)target);
    kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
  }
  kv_cpu_c::set_rip(target);
  reg(KV_64BIT_REG_RSP).rrx = rsp + 8;
}

// Separate from ret64_full because the fallback takes just the instruction; the release count is
// read again from Iw.
__attribute__((noinline)) void ret64_iw_full(kvInstruction_c *i) {
  const uint64_t rsp = reg(KV_64BIT_REG_RSP).rrx;
  const uint64_t target = kv_ops::read64<uint64_t>(KV_SEG_REG_SS, rsp);
  if (!canonical(target)) {
    kv_cpu.error("RETnear64_Iw: canonical RIP violation");
    kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
  }
  kv_cpu_c::set_rip(target);
  // Eight bytes for the return address plus the immediate: RSP 0x1000 with Iw 0x10 becomes 0x1018.
  reg(KV_64BIT_REG_RSP).rrx = rsp + 8 + i->Iw();
}

// The accessor's common case and a canonical target inline, else the whole
// body out of line by a tail call (a failed fast read has no effect).
template <void (*Full)(kvInstruction_c *)>
inline void ret64(kvInstruction_c *i, uint64_t release) {
  // Full must release the same number of bytes as the release argument, or the fast and slow paths
  // would leave different stack pointers.
  const uint64_t rsp = reg(KV_64BIT_REG_RSP).rrx;
  uint64_t target;
  if (KV_UNLIKELY(!kv_access::read64_fast<uint64_t>(KV_SEG_REG_SS, rsp, KV_READ, &target) ||
                  !canonical(target)))
    return Full(i);
  kv_cpu_c::set_rip(target);
  reg(KV_64BIT_REG_RSP).rrx = rsp + 8 + release;
}
}  // namespace

void kv_cpu_c::RETnear64(kvInstruction_c *i) { ret64<ret64_full>(i, 0); }
void kv_cpu_c::RETnear64_Iw(kvInstruction_c *i) { ret64<ret64_iw_full>(i, i->Iw()); }

// ------------------------------------------------------------ loops
// The target is checked before the count is written back, so a failed
// check leaves the count as it was.
namespace {

// cond: 0 LOOP, 1 LOOPE, 2 LOOPNE.
inline bool loop_taken(uint64_t left, unsigned cond) {
  // left is the count after the decrement. A starting count of 1 therefore falls through, while 0
  // has wrapped to all ones and still branches.
  if (left == 0) return false;
  if (cond == 1) return kv_cpu_c::get_ZF() != 0;
  if (cond == 2) return kv_cpu_c::get_ZF() == 0;
  return true;
}

// 16- and 32-bit code: ECX (bits 32-63 kept) or CX.
inline void loop_legacy(kvInstruction_c *i, unsigned cond, bool eip32) {
  kv_gen_reg_t &rcx = reg(KV_64BIT_REG_RCX);
  // The address size picks the counter. The cast keeps the 16-bit count in range, so CX 0 becomes
  // 0xFFFF.
  const uint32_t left = i->as32L() ? rcx.dword.erx - 1 : (uint16_t)(rcx.word.rx - 1);
  if (loop_taken(left, cond)) {
    // The branch width comes from the handler and is independent of the counter width, so a 16-bit
    // jump may count in ECX.
    if (eip32)
      kv_cpu_c::branch_near32(kv_cpu_c::get_eip() + i->Id());
    else
      kv_cpu_c::branch_near16((uint16_t)(kv_cpu_c::get_ip() + i->Iw()));
    // Not called when the loop falls through, as execution then goes on in sequence.
    kv_cpu_c::stop_trace();
  }
  if (i->as32L())
    rcx.dword.erx = left;
  else
    rcx.word.rx = (uint16_t)left;
}

// 64-bit mode: RCX, or ECX written zero-extended.
inline void loop64(kvInstruction_c *i, unsigned cond) {
  kv_gen_reg_t &rcx = reg(KV_64BIT_REG_RCX);
  // With a 32-bit address size the upper half of RCX plays no part: RCX 0x100000001 gives left 0,
  // so the loop ends and RCX is written as 0.
  const uint64_t left = i->as64L() ? rcx.rrx - 1 : (uint32_t)(rcx.dword.erx - 1);
  if (loop_taken(left, cond)) {
    kv_cpu_c::branch_near64(i);
    kv_cpu_c::stop_trace();
  }
  rcx.rrx = left;
}

}  // namespace

void kv_cpu_c::LOOP16_Jb(kvInstruction_c *i) { loop_legacy(i, 0, false); }
void kv_cpu_c::LOOPE16_Jb(kvInstruction_c *i) { loop_legacy(i, 1, false); }
void kv_cpu_c::LOOPNE16_Jb(kvInstruction_c *i) { loop_legacy(i, 2, false); }
void kv_cpu_c::LOOP32_Jb(kvInstruction_c *i) { loop_legacy(i, 0, true); }
void kv_cpu_c::LOOPE32_Jb(kvInstruction_c *i) { loop_legacy(i, 1, true); }
void kv_cpu_c::LOOPNE32_Jb(kvInstruction_c *i) { loop_legacy(i, 2, true); }
void kv_cpu_c::LOOP64_Jb(kvInstruction_c *i) { loop64(i, 0); }
void kv_cpu_c::LOOPE64_Jb(kvInstruction_c *i) { loop64(i, 1); }
void kv_cpu_c::LOOPNE64_Jb(kvInstruction_c *i) { loop64(i, 2); }

void kv_cpu_c::JCXZ_Jb(kvInstruction_c *i) {
  // The address size, not the operand size in the handler's name, selects CX or ECX. The count is
  // tested without being changed, and a nonzero one leaves all state as it was.
  const uint32_t count = i->as32L() ? get_reg32(KV_64BIT_REG_RCX) : get_reg16(KV_64BIT_REG_RCX);
  if (count) return;
  branch_near16((uint16_t)(get_ip() + i->Iw()));
  stop_trace();
}

void kv_cpu_c::JECXZ_Jb(kvInstruction_c *i) {
  const uint32_t count = i->as32L() ? get_reg32(KV_64BIT_REG_RCX) : get_reg16(KV_64BIT_REG_RCX);
  if (count) return;
  branch_near32(get_eip() + i->Id());
  stop_trace();
}

void kv_cpu_c::JRCXZ_Jb(kvInstruction_c *i) {
  // With a 32-bit address size just ECX is tested, so RCX 0x100000000 counts as zero and the jump
  // is taken.
  const uint64_t count = i->as64L() ? get_reg64(KV_64BIT_REG_RCX) : get_reg32(KV_64BIT_REG_RCX);
  if (count) return;
  branch_near64(i);
  stop_trace();
}

// ------------------------------------------------------------ far transfers
// CS or the code page may change: the next fetch builds a new window.
namespace {

// Compares with the limit of the CS still loaded, so it has to run before far_load replaces that
// segment.
inline void far_check(uint32_t offset, const char *msg) {
  if (offset > cs_limit()) {
    kv_cpu.error("%s", msg);
    kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
  }
}

// Serves the real and virtual-8086 paths. EIP is set second, so it keeps its old value if loading
// CS faults.
inline void far_load(uint16_t cs, uint32_t offset) {
  kv_cpu_c::load_sreg(KV_SEG_REG_CS, cs);
  kv_cpu_c::set_eip(offset);
}

inline void seam_jump_protected(kvInstruction_c *i, uint16_t cs, uint64_t offset) {
  kv_cpu_c::jump_protected(i, cs, offset);
}

inline void seam_call_protected(kvInstruction_c *i, uint16_t cs, uint64_t offset) {
  kv_cpu_c::call_protected(i, cs, offset);
}

inline void seam_return_protected(kvInstruction_c *i, uint16_t pop) {
  kv_cpu_c::return_protected(i, pop);
}

inline void far_jump(kvInstruction_c *i, uint16_t cs, uint32_t offset, const char *msg) {
  // Relies on the order of the mode constants: values up to and including KV_MODE_IA32_V8086 take
  // the direct path below, higher ones the protected one, which does not use msg.
  if (kv_cpu.cpu_mode > KV_MODE_IA32_V8086) {
    seam_jump_protected(i, cs, offset);
    return;
  }
  far_check(offset, msg);
  far_load(cs, offset);
}

// Offset first, then the selector after it (wrapping at the address size).
template <class W>
inline void read_far_pointer(kvInstruction_c *i, uint32_t *offset, uint16_t *cs) {
  // The address is resolved once and both parts are read before any transfer state changes. With
  // 16-bit addressing and a 16-bit offset stored at 0xFFFE, the selector is read from 0x0000.
  const uint64_t off = i->ResolveModrm(i);
  *offset = W::read(i->seg(), off);
  *cs = w16::read(i->seg(), (off + sizeof(typename W::T)) & kv_asize_mask[i->asize()]);
}

template <class W>
inline void far_jump_ep(kvInstruction_c *i, const char *msg) {
  // Cleared before the memory reads, so it takes effect even if one of them faults.
  kv_cpu.eipPageWindowSize = 0;
  uint32_t offset;
  uint16_t cs;
  read_far_pointer<W>(i, &offset, &cs);
  far_jump(i, cs, offset, msg);
}

// 64-bit far pointers: qword offset, selector at +8.
inline void read_far_pointer64(kvInstruction_c *i, uint64_t *offset, uint16_t *cs) {
  const uint64_t off = i->ResolveModrm(i);
  *offset = kv_cpu_c::read_virtual_qword_64(i->seg(), off);
  *cs = kv_cpu_c::read_virtual_word_64(i->seg(), (off + 8) & kv_asize_mask[i->asize()]);
}

// 16-bit far CALL: CS and IP pushed, then the limit checked.
inline void far_call16(kvInstruction_c *i, uint16_t cs, uint16_t offset, const char *msg) {
  // The bracket also covers the protected-mode call, which pushes through a different routine.
  kv_cpu_c::speculative_rsp_begin();
  if (kv_cpu.cpu_mode > KV_MODE_IA32_V8086) {
    seam_call_protected(i, cs, offset);
  } else {
    // CS goes first and so ends up above IP, the order far_ret pops: from SP 0x0100, CS lands at
    // 0x00FE and IP at 0x00FC.
    kv_cpu_c::push_16(kv_cpu.sregs[KV_SEG_REG_CS].selector.value);
    kv_cpu_c::push_16(kv_cpu_c::get_ip());
    far_check(offset, msg);
    far_load(cs, offset);
  }
  kv_cpu_c::speculative_rsp_commit();
}

// 32-bit far CALL: the limit first, so a failure pushes nothing.
inline void far_call32(kvInstruction_c *i, uint16_t cs, uint32_t offset, const char *msg) {
  kv_cpu_c::speculative_rsp_begin();
  if (kv_cpu.cpu_mode > KV_MODE_IA32_V8086) {
    seam_call_protected(i, cs, offset);
  } else {
    far_check(offset, msg);
    // The selector takes a full 4-byte slot to match the 32-bit far RET, which pops 32 bits and
    // keeps the low 16.
    kv_cpu_c::push_32(kv_cpu.sregs[KV_SEG_REG_CS].selector.value);
    kv_cpu_c::push_32(kv_cpu_c::get_eip());
    far_load(cs, offset);
  }
  kv_cpu_c::speculative_rsp_commit();
}

template <bool Op32>
inline void far_ret(kvInstruction_c *i, uint16_t pop, const char *msg) {
  kv_cpu.eipPageWindowSize = 0;
  if (kv_cpu.cpu_mode > KV_MODE_IA32_V8086) {
    // The release count is passed along because release_stack() below is not reached on this path.
    seam_return_protected(i, pop);
    return;
  }
  kv_cpu_c::speculative_rsp_begin();
  uint32_t offset;
  uint16_t cs;
  if (Op32) {
    offset = kv_cpu_c::pop_32();
    cs = (uint16_t)kv_cpu_c::pop_32();
  } else {
    offset = kv_cpu_c::pop_16();
    cs = kv_cpu_c::pop_16();
  }
  // Both values are already popped here; if the check faults, the open bracket undoes those pops.
  far_check(offset, msg);
  far_load(cs, offset);
  release_stack(pop);
  kv_cpu_c::speculative_rsp_commit();
}

}  // namespace

void kv_cpu_c::JMP_Ap(kvInstruction_c *i) {
  kv_cpu.eipPageWindowSize = 0;
  // A 16-bit offset is zero-extended, so the shared far_jump can take either size as 32 bits.
  const uint32_t offset = i->os32L() ? i->Id() : i->Iw();
  far_jump(i, i->Iw2(), offset, "JMP_Ap: instruction pointer not within code segment limits");
}

void kv_cpu_c::JMP16_Ep(kvInstruction_c *i) {
  far_jump_ep<w16>(i, "JMP16_Ep: instruction pointer not within code segment limits");
}
void kv_cpu_c::JMP32_Ep(kvInstruction_c *i) {
  far_jump_ep<w32>(i, "JMP32_Ep: instruction pointer not within code segment limits");
}

void kv_cpu_c::JMP64_Ep(kvInstruction_c *i) {
  kv_cpu.eipPageWindowSize = 0;
  uint64_t offset;
  uint16_t cs;
  read_far_pointer64(i, &offset, &cs);
  // No mode test is needed: 64-bit code cannot run in real or virtual-8086 mode. The offset keeps
  // its full 64 bits.
  seam_jump_protected(i, cs, offset);
}

void kv_cpu_c::CALL16_Ap(kvInstruction_c *i) {
  kv_cpu.eipPageWindowSize = 0;
  far_call16(i, i->Iw2(), i->Iw(), "CALL16_Ap: instruction pointer not within code segment limits");
}

void kv_cpu_c::CALL32_Ap(kvInstruction_c *i) {
  kv_cpu.eipPageWindowSize = 0;
  far_call32(i, i->Iw2(), i->Id(), "CALL32_Ap: instruction pointer not within code segment limits");
}

void kv_cpu_c::CALL16_Ep(kvInstruction_c *i) {
  kv_cpu.eipPageWindowSize = 0;
  uint32_t offset;
  uint16_t cs;
  read_far_pointer<w16>(i, &offset, &cs);
  far_call16(i, cs, (uint16_t)offset,
             "CALL16_Ep: instruction pointer not within code segment limits");
}
void kv_cpu_c::CALL32_Ep(kvInstruction_c *i) {
  kv_cpu.eipPageWindowSize = 0;
  uint32_t offset;
  uint16_t cs;
  read_far_pointer<w32>(i, &offset, &cs);
  far_call32(i, cs, offset, "CALL32_Ep: instruction pointer not within code segment limits");
}

void kv_cpu_c::CALL64_Ep(kvInstruction_c *i) {
  kv_cpu.eipPageWindowSize = 0;
  uint64_t offset;
  uint16_t cs;
  read_far_pointer64(i, &offset, &cs);
  // Opened after the pointer has been read, since a fault in that read has no stack change to
  // undo.
  speculative_rsp_begin();
  seam_call_protected(i, cs, offset);
  speculative_rsp_commit();
}

void kv_cpu_c::RETfar16(kvInstruction_c *i) {
  far_ret<false>(i, 0, "RETfar16: instruction pointer not within code segment limits");
}
void kv_cpu_c::RETfar16_Iw(kvInstruction_c *i) {
  far_ret<false>(i, i->Iw(), "RETfar16_Iw: instruction pointer not within code segment limits");
}
void kv_cpu_c::RETfar32(kvInstruction_c *i) {
  far_ret<true>(i, 0, "RETfar32: instruction pointer not within code segment limits");
}
void kv_cpu_c::RETfar32_Iw(kvInstruction_c *i) {
  far_ret<true>(i, i->Iw(), "RETfar32_Iw: instruction pointer not within code segment limits");
}
void kv_cpu_c::RETfar64_Iw(kvInstruction_c *i) {
  kv_cpu.eipPageWindowSize = 0;
  seam_return_protected(i, i->Iw());
}

// ------------------------------------------------------------ IRET
namespace {

// IRET unblocks NMIs, even when it then faults, unless a VMX guest has NMI
// exiting on (pin-based control bit 3).
inline void iret_unblock_nmi() {
  kv_cpu.eipPageWindowSize = 0;
  if (!(kv_cpu.in_vmx_guest && (kv_cpu.vmcs.vmexec_ctrls1 & 0x8))) kv_cpu.disable_NMI = 0;
}

// True means the protected-mode routine has done the whole IRET and the caller must return at
// once; false leaves real and virtual-8086 mode to the caller.
inline bool seam_iret_protected(kvInstruction_c *i) {
  if (kv_cpu.cpu_mode <= KV_MODE_IA32_V8086) return false;
  kv_cpu_c::iret_protected(i);
  return true;
}

}  // namespace

void kv_cpu_c::IRET16(kvInstruction_c *i) {
  iret_unblock_nmi();
  if (seam_iret_protected(i)) return;
  speculative_rsp_begin();
  // Virtual-8086 mode has its own stack return, but the bracket is still committed here, after the
  // helper comes back.
  if (v8086_mode()) {
    iret16_stack_return_from_v86(i);
    speculative_rsp_commit();
    return;
  }
  // All three words are popped before CS, IP or FLAGS changes, so a fault on a later pop leaves
  // them intact. A complete return moves SP by 6.
  const uint16_t ip = pop_16();
  const uint16_t cs = pop_16();
  const uint16_t flags = pop_16();
  far_check(ip, "IRET16: instruction pointer not within code segment limits");
  far_load(cs, ip);
  // FLAGS come last, so a failed limit check or CS load leaves the old flags in place.
  write_flags(flags, 1, 1);
  speculative_rsp_commit();
}

void kv_cpu_c::IRET32(kvInstruction_c *i) {
  iret_unblock_nmi();
  if (seam_iret_protected(i)) return;
  speculative_rsp_begin();
  if (v8086_mode()) {
    iret32_stack_return_from_v86(i);
    speculative_rsp_commit();
    return;
  }
  const uint32_t eip = pop_32();
  // CS occupies a 4-byte slot and its upper half is dropped; the three pops together take 12
  // bytes.
  const uint16_t cs = (uint16_t)pop_32();
  const uint32_t eflags = pop_32();
  far_check(eip, "IRET32: instruction pointer not within code segment limits");
  far_load(cs, eip);
  writeEFlags(eflags, 0x257FD5);
  speculative_rsp_commit();
}

void kv_cpu_c::IRET64(kvInstruction_c *i) {
  iret_unblock_nmi();
  // long_iret() gets the whole return, with no mode test or RSP bracket on this side; the NMI step
  // above has already been done.
  long_iret(i);
}
