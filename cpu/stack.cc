// Stack instructions: PUSH and POP of registers, immediates, memory and
// segment registers, PUSHA/POPA, ENTER and LEAVE. PUSHF/POPF live with the
// flag instructions (flag_ctrl.cc), near CALL/RET with the branches.
#include "cpu/cpu.h"
#include "cpu/instr.h"
#include "cpu/operands.h"

using namespace kv_ops;

namespace {

inline bool stack32() { return kv_cpu.sregs[KV_SEG_REG_SS].cache.u.segment.d_b != 0; }
inline kv_gen_reg_t &reg(unsigned r) { return kv_cpu.gen_reg[r]; }

// The legacy stack pointer (ESP or SP by SS.d_b) and its update at that
// width: only those bits change.
inline uint32_t sp_now() {
  return stack32() ? reg(KV_64BIT_REG_RSP).dword.erx : reg(KV_64BIT_REG_RSP).word.rx;
}
inline uint32_t sp_at(uint32_t base, int delta) {
  return stack32() ? base + (uint32_t)delta : (uint16_t)(base + delta);
}
inline void set_sp(uint32_t v) {
  if (stack32())
    reg(KV_64BIT_REG_RSP).dword.erx = v;
  else
    reg(KV_64BIT_REG_RSP).word.rx = (uint16_t)v;
}

inline uint16_t selector(unsigned seg) { return kv_cpu.sregs[seg].selector.value; }

// A 32-bit push of a selector writes only the low word of the slot.
inline void push32_selector(unsigned seg) {
  const uint32_t sp = sp_at(sp_now(), -4);
  kv_cpu_c::write_virtual_word_32(KV_SEG_REG_SS, sp, selector(seg));
  set_sp(sp);
}

inline void pop16_sreg(unsigned seg) {
  kv_cpu_c::speculative_rsp_begin();
  const uint16_t sel = kv_cpu_c::pop_16();
  kv_cpu_c::load_sreg(seg, sel);
  kv_cpu_c::speculative_rsp_commit();
}

// The selector is the low word of the slot; ESP moves only after the load.
inline void pop32_sreg(unsigned seg) {
  const uint16_t sel = kv_cpu_c::read_virtual_word_32(KV_SEG_REG_SS, sp_now());
  kv_cpu_c::load_sreg(seg, sel);
  set_sp(sp_at(sp_now(), 4));
}

inline void pop64_sreg(unsigned seg) {
  const uint16_t sel =
      kv_cpu_c::read_virtual_word_64(KV_SEG_REG_SS, reg(KV_64BIT_REG_RSP).rrx);
  kv_cpu_c::load_sreg(seg, sel);
  reg(KV_64BIT_REG_RSP).rrx += 8;
}

// After a POP SS, interrupts and debug traps wait for one more instruction.
inline void ss_shadow() {
  kv_cpu.inhibit_mask |= KV_INHIBIT_INTERRUPTS_BY_MOVSS;
  kv_cpu.async_event = 1;
}

}  // namespace

// ------------------------------------------------------------ registers
void kv_cpu_c::PUSH_RX(kvInstruction_c *i) { push_16(get_reg16(i->rm())); }
void kv_cpu_c::PUSH_ERX(kvInstruction_c *i) { push_32(get_reg32(i->rm())); }
void kv_cpu_c::PUSH_RRX(kvInstruction_c *i) { push_64(get_reg64(i->rm())); }

void kv_cpu_c::POP_RX(kvInstruction_c *i) {
  const uint16_t v = pop_16();
  set_reg16(i->rm(), v);
}
void kv_cpu_c::POP_ERX(kvInstruction_c *i) {
  const uint32_t v = pop_32();
  set_reg32(i->rm(), v);
}
void kv_cpu_c::POP_RRX(kvInstruction_c *i) {
  const uint64_t v = pop_64();
  set_reg64(i->rm(), v);
}

// ------------------------------------------------------------ immediates
void kv_cpu_c::PUSH_Iw(kvInstruction_c *i) { push_16(i->Iw()); }
void kv_cpu_c::PUSH_Id(kvInstruction_c *i) { push_32(i->Id()); }
void kv_cpu_c::PUSH64_Id(kvInstruction_c *i) { push_64((uint64_t)(int64_t)(int32_t)i->Id()); }

// ------------------------------------------------------------ memory
void kv_cpu_c::PUSH_EwM(kvInstruction_c *i) {
  const uint64_t off = i->ResolveModrm(i);
  push_16(w16::read(i->seg(), off));
}
void kv_cpu_c::PUSH_EdM(kvInstruction_c *i) {
  const uint64_t off = i->ResolveModrm(i);
  push_32(read_virtual_dword_32(i->seg(), (uint32_t)off));
}
void kv_cpu_c::PUSH_EqM(kvInstruction_c *i) {
  const uint64_t off = i->ResolveModrm(i);
  push_64(read_virtual_qword_64(i->seg(), off));
}

// The address is resolved after the pop, so one formed from RSP sees it
// raised; a fault on the write puts RSP back.
void kv_cpu_c::POP_EwM(kvInstruction_c *i) {
  speculative_rsp_begin();
  const uint16_t v = pop_16();
  const uint64_t off = i->ResolveModrm(i);
  w16::write(i->seg(), off, v);
  speculative_rsp_commit();
}
void kv_cpu_c::POP_EdM(kvInstruction_c *i) {
  speculative_rsp_begin();
  const uint32_t v = pop_32();
  const uint64_t off = i->ResolveModrm(i);
  write_virtual_dword_32(i->seg(), (uint32_t)off, v);
  speculative_rsp_commit();
}
void kv_cpu_c::POP_EqM(kvInstruction_c *i) {
  speculative_rsp_begin();
  const uint64_t v = read_virtual_qword_64(KV_SEG_REG_SS, reg(KV_64BIT_REG_RSP).rrx);
  reg(KV_64BIT_REG_RSP).rrx += 8;
  const uint64_t off = i->ResolveModrm(i);
  write_virtual_qword_64(i->seg(), off, v);
  speculative_rsp_commit();
}

// ------------------------------------------------------------ segment registers
// kv-handlers: PUSH16_CS PUSH16_DS PUSH16_ES PUSH16_FS PUSH16_GS PUSH16_SS
// kv-handlers: PUSH32_CS PUSH32_DS PUSH32_ES PUSH32_FS PUSH32_GS PUSH32_SS
#define KV_PUSH_SREG(name, seg)                                                        \
  void kv_cpu_c::PUSH16_##name(kvInstruction_c *) { push_16(selector(seg)); }          \
  void kv_cpu_c::PUSH32_##name(kvInstruction_c *) { push32_selector(seg); }
KV_PUSH_SREG(CS, KV_SEG_REG_CS)
KV_PUSH_SREG(DS, KV_SEG_REG_DS)
KV_PUSH_SREG(ES, KV_SEG_REG_ES)
KV_PUSH_SREG(FS, KV_SEG_REG_FS)
KV_PUSH_SREG(GS, KV_SEG_REG_GS)
KV_PUSH_SREG(SS, KV_SEG_REG_SS)
#undef KV_PUSH_SREG

void kv_cpu_c::PUSH64_FS(kvInstruction_c *) { push_64(selector(KV_SEG_REG_FS)); }
void kv_cpu_c::PUSH64_GS(kvInstruction_c *) { push_64(selector(KV_SEG_REG_GS)); }

// kv-handlers: POP16_DS POP16_ES POP16_FS POP16_GS POP32_DS POP32_ES POP32_FS POP32_GS
#define KV_POP_SREG(name, seg)                                                         \
  void kv_cpu_c::POP16_##name(kvInstruction_c *) { pop16_sreg(seg); }                  \
  void kv_cpu_c::POP32_##name(kvInstruction_c *) { pop32_sreg(seg); }
KV_POP_SREG(DS, KV_SEG_REG_DS)
KV_POP_SREG(ES, KV_SEG_REG_ES)
KV_POP_SREG(FS, KV_SEG_REG_FS)
KV_POP_SREG(GS, KV_SEG_REG_GS)
#undef KV_POP_SREG

void kv_cpu_c::POP16_SS(kvInstruction_c *) {
  pop16_sreg(KV_SEG_REG_SS);
  ss_shadow();
}
void kv_cpu_c::POP32_SS(kvInstruction_c *) {
  pop32_sreg(KV_SEG_REG_SS);
  ss_shadow();
}
void kv_cpu_c::POP64_FS(kvInstruction_c *) { pop64_sreg(KV_SEG_REG_FS); }
void kv_cpu_c::POP64_GS(kvInstruction_c *) { pop64_sreg(KV_SEG_REG_GS); }

// ------------------------------------------------------------ PUSHA / POPA
// All slots are written below the unchanged stack pointer first; it moves
// once at the end, so a fault leaves it as it was.
void kv_cpu_c::PUSHAD16(kvInstruction_c *) {
  const uint32_t t = sp_now();
  uint16_t v[8];
  for (unsigned r = 0; r < 8; r++) v[r] = get_reg16(r);
  for (unsigned r = 0; r < 8; r++)
    write_virtual_word_32(KV_SEG_REG_SS, sp_at(t, -2 * (int)(r + 1)), v[r]);
  set_sp(sp_at(t, -16));
}

void kv_cpu_c::PUSHAD32(kvInstruction_c *) {
  const uint32_t t = sp_now();
  uint32_t v[8];
  for (unsigned r = 0; r < 8; r++) v[r] = get_reg32(r);
  for (unsigned r = 0; r < 8; r++)
    write_virtual_dword_32(KV_SEG_REG_SS, sp_at(t, -4 * (int)(r + 1)), v[r]);
  set_sp(sp_at(t, -32));
}

// Slots from the top of the stack: DI SI BP (SP) BX DX CX AX. The SP slot is
// read like the others, its value dropped.
void kv_cpu_c::POPAD16(kvInstruction_c *) {
  const uint32_t t = sp_now();
  uint16_t v[8];
  for (unsigned k = 0; k < 8; k++) v[7 - k] = read_virtual_word_32(KV_SEG_REG_SS, sp_at(t, 2 * k));
  set_sp(sp_at(t, 16));
  for (unsigned r = 0; r < 8; r++)
    if (r != KV_64BIT_REG_RSP) reg(r).word.rx = v[r];
}

void kv_cpu_c::POPAD32(kvInstruction_c *) {
  const uint32_t t = sp_now();
  uint32_t v[8];
  for (unsigned k = 0; k < 8; k++)
    v[7 - k] = read_virtual_dword_32(KV_SEG_REG_SS, sp_at(t, 4 * k));
  set_sp(sp_at(t, 32));
  for (unsigned r = 0; r < 8; r++)
    if (r != KV_64BIT_REG_RSP) reg(r).dword.erx = v[r];
}

// ------------------------------------------------------------ ENTER / LEAVE
namespace {

// ENTER outside 64-bit mode at operand size 2 or 4. BP/EBP is written last,
// so a fault (the bracket restores RSP) changes nothing.
template <unsigned S>
inline void enter_legacy(kvInstruction_c *i) {
  const uint16_t frame = i->Iw();
  const unsigned level = i->Ib2() & 0x1F;
  kv_cpu_c::speculative_rsp_begin();
  if (S == 2)
    kv_cpu_c::push_16(reg(KV_64BIT_REG_RBP).word.rx);
  else
    kv_cpu_c::push_32(reg(KV_64BIT_REG_RBP).dword.erx);
  const uint32_t fp = S == 2 ? (uint16_t)sp_now() : sp_now();
  if (level > 0) {
    uint32_t p = stack32() ? reg(KV_64BIT_REG_RBP).dword.erx : reg(KV_64BIT_REG_RBP).word.rx;
    for (unsigned k = 1; k < level; k++) {
      p = sp_at(p, -(int)S);
      if (S == 2)
        kv_cpu_c::push_16(kv_cpu_c::read_virtual_word_32(KV_SEG_REG_SS, p));
      else
        kv_cpu_c::push_32(kv_cpu_c::read_virtual_dword_32(KV_SEG_REG_SS, p));
    }
    if (S == 2)
      kv_cpu_c::push_16((uint16_t)fp);
    else
      kv_cpu_c::push_32(fp);
  }
  set_sp(sp_at(sp_now(), -(int)frame));
  // The new stack top must be writable; nothing is written there.
  if (S == 2)
    kv_cpu_c::read_RMW_virtual_word_32(KV_SEG_REG_SS, sp_now());
  else
    kv_cpu_c::read_RMW_virtual_dword_32(KV_SEG_REG_SS, sp_now());
  if (S == 2)
    reg(KV_64BIT_REG_RBP).word.rx = (uint16_t)fp;
  else
    reg(KV_64BIT_REG_RBP).dword.erx = fp;
  kv_cpu_c::speculative_rsp_commit();
}

}  // namespace

void kv_cpu_c::ENTER16_IwIb(kvInstruction_c *i) { enter_legacy<2>(i); }
void kv_cpu_c::ENTER32_IwIb(kvInstruction_c *i) { enter_legacy<4>(i); }

// Every operand size in 64-bit mode: temporaries only, RBP and RSP written
// at the end.
void kv_cpu_c::ENTER64_IwIb(kvInstruction_c *i) {
  const uint64_t frame = i->Iw();
  const unsigned level = i->Ib2() & 0x1F;
  const uint64_t rbp = reg(KV_64BIT_REG_RBP).rrx;
  const uint64_t fp = reg(KV_64BIT_REG_RSP).rrx - 8;
  write_virtual_qword_64(KV_SEG_REG_SS, fp, rbp);
  uint64_t t = fp;
  if (level > 0) {
    for (unsigned k = 1; k < level; k++)
      write_virtual_qword_64(KV_SEG_REG_SS, fp - 8 * k,
                             read_virtual_qword_64(KV_SEG_REG_SS, rbp - 8 * k));
    t = fp - 8 * (level - 1) - 8;
    write_virtual_qword_64(KV_SEG_REG_SS, t, fp);
  }
  t -= frame;
  read_RMW_virtual_qword_64(KV_SEG_REG_SS, t);
  reg(KV_64BIT_REG_RBP).rrx = fp;
  reg(KV_64BIT_REG_RSP).rrx = t;
}

// The read is the only possible fault and comes before any change.
void kv_cpu_c::LEAVE16(kvInstruction_c *) {
  const uint32_t fp = stack32() ? reg(KV_64BIT_REG_RBP).dword.erx : reg(KV_64BIT_REG_RBP).word.rx;
  const uint16_t v = read_virtual_word_32(KV_SEG_REG_SS, fp);
  reg(KV_64BIT_REG_RBP).word.rx = v;
  set_sp(sp_at(fp, 2));
}

void kv_cpu_c::LEAVE32(kvInstruction_c *) {
  const uint32_t fp = stack32() ? reg(KV_64BIT_REG_RBP).dword.erx : reg(KV_64BIT_REG_RBP).word.rx;
  const uint32_t v = read_virtual_dword_32(KV_SEG_REG_SS, fp);
  reg(KV_64BIT_REG_RBP).dword.erx = v;
  set_sp(sp_at(fp, 4));
}

void kv_cpu_c::LEAVE64(kvInstruction_c *) {
  const uint64_t fp = reg(KV_64BIT_REG_RBP).rrx;
  const uint64_t v = read_virtual_qword_64(KV_SEG_REG_SS, fp);
  reg(KV_64BIT_REG_RBP).rrx = v;
  reg(KV_64BIT_REG_RSP).rrx = fp + 8;
}
