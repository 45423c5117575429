// x87 register file as the processor object holds it. The x87 unit, reset,
// saved state and XSAVE read and write these fields directly.
#ifndef KV_FPU_I387_H
#define KV_FPU_I387_H

#include <cstdint>

// 80-bit extended value: sign in exp bit 15, biased exponent in bits 14-0,
// significand with an explicit integer bit 63.
#ifndef KV_FLOATX80_DEFINED
#define KV_FLOATX80_DEFINED
struct floatx80 {
  uint64_t fraction;
  uint16_t exp;
};
#endif

// Tags, two bits per physical register in twd.
#define FPU_Tag_Valid 0
#define FPU_Tag_Zero 1
#define FPU_Tag_Special 2
#define FPU_Tag_Empty 3

// Control word.
#define FPU_CW_Invalid 0x0001
#define FPU_CW_Denormal 0x0002
#define FPU_CW_Zero_Div 0x0004
#define FPU_CW_Overflow 0x0008
#define FPU_CW_Underflow 0x0010
#define FPU_CW_Precision 0x0020
#define FPU_CW_Exceptions_Mask 0x003F
#define FPU_CW_Reserved_Bits 0xE0C0
#define FPU_CW_PC 0x0300
#define FPU_CW_RC 0x0C00
#define FPU_CW_Inf 0x1000
#define FPU_PR_32_BITS 0x000
#define FPU_PR_RESERVED_BITS 0x100
#define FPU_PR_64_BITS 0x200
#define FPU_PR_80_BITS 0x300
#define FPU_RC_RND 0x0000
#define FPU_RC_DOWN 0x0400
#define FPU_RC_UP 0x0800
#define FPU_RC_CHOP 0x0C00

// Status word.
#define FPU_SW_Invalid 0x0001
#define FPU_SW_Denormal_Op 0x0002
#define FPU_SW_Zero_Div 0x0004
#define FPU_SW_Overflow 0x0008
#define FPU_SW_Underflow 0x0010
#define FPU_SW_Precision 0x0020
#define FPU_SW_Stack_Fault 0x0040
#define FPU_SW_Summary 0x0080
#define FPU_SW_C0 0x0100
#define FPU_SW_C1 0x0200
#define FPU_SW_C2 0x0400
#define FPU_SW_Top 0x3800
#define FPU_SW_C3 0x4000
#define FPU_SW_Backward 0x8000
#define FPU_SW_CC 0x4700
#define FPU_SW_Exceptions_Mask 0x027F

// Pseudo-flags for FPU_exception: stack underflow is IE|SF, overflow adds C1.
#define FPU_EX_Stack_Underflow 0x0041
#define FPU_EX_Stack_Overflow 0x0241

struct i387_t {
  uint16_t cwd;  // control word
  uint16_t swd;  // status word; TOP lives in tos, bits 11-13 here are ignored
  uint16_t twd;  // tag word, register p in bits 2p+1..2p
  uint16_t foo;  // last opcode, 11 bits
  uint64_t fip;  // last instruction offset
  uint64_t fdp;  // last data offset
  uint16_t fcs;
  uint16_t fds;
  floatx80 st_space[8];  // physical register order
  uint8_t tos;           // top of stack, 0-7

  // Hardware reset: every register +0 and tagged zero.
  void reset();
  // FNINIT and the end of FNSAVE: all empty, the registers keep their bits.
  void init();

  // Stack-relative access: ST(i) is physical register (tos + i) & 7.
  unsigned phys(int i) const { return (unsigned)(tos + i) & 7; }
  void FPU_push() { tos = (uint8_t)((tos - 1) & 7); }
  void FPU_pop() {
    FPU_settagi(FPU_Tag_Empty, 0);
    tos = (uint8_t)((tos + 1) & 7);
  }
  // Every register write tags the register valid, whatever the value; only
  // the environment store and a tag-word load classify by FPU_tagof.
  void FPU_save_regi(floatx80 value, int i) {
    st_space[phys(i)] = value;
    FPU_settagi_valid(i);
  }
  void FPU_save_regi(floatx80 value, int tag, int i) {
    st_space[phys(i)] = value;
    FPU_settagi(tag, i);
  }
  floatx80 FPU_read_regi(int i) const { return st_space[phys(i)]; }
  int FPU_gettagi(int i) const { return (twd >> (2 * phys(i))) & 3; }
  void FPU_settagi(int tag, int i) {
    const unsigned p = phys(i);
    twd = (uint16_t)((twd & ~(3u << (2 * p))) | ((unsigned)(tag & 3) << (2 * p)));
  }
  void FPU_settagi_valid(int i) { twd = (uint16_t)(twd & ~(3u << (2 * phys(i)))); }
  bool IS_TAG_EMPTY(int i) const { return FPU_gettagi(i) == FPU_Tag_Empty; }
  bool is_IA_masked() const { return (cwd & FPU_CW_Invalid) != 0; }

  uint16_t get_status_word() const {
    return (uint16_t)((swd & ~FPU_SW_Top) | ((tos << 11) & FPU_SW_Top));
  }
  uint16_t get_partial_status() const { return swd; }
  uint16_t get_tag_word() const { return twd; }
  void clear_C1() { swd &= (uint16_t)~FPU_SW_C1; }
  void clear_C2() { swd &= (uint16_t)~FPU_SW_C2; }
  // The control-word load rule of FLDCW, FLDENV and FRSTOR: reserved bits
  // dropped, bit 6 forced, then the pending error recomputed.
  void FPU_load_control_word(uint16_t value) {
    cwd = (uint16_t)((value & 0x1F3F) | 0x0040);
    FPU_update_summary();
  }
  // ES and B exactly when a flagged exception is unmasked (FXRSTOR too).
  void FPU_update_summary() {
    if (swd & ~cwd & FPU_CW_Exceptions_Mask)
      swd |= FPU_SW_Backward | FPU_SW_Summary;
    else
      swd &= (uint16_t)~(FPU_SW_Backward | FPU_SW_Summary);
  }
  // Replaces all four condition bits.
  void setcc(uint16_t cc) { swd = (uint16_t)((swd & ~FPU_SW_CC) | (cc & FPU_SW_CC)); }
};

#define KV_FPU_REG(i) (kv_cpu.the_i387.st_space[kv_cpu.the_i387.phys(i)])
#define KV_READ_FPU_REG(i) (kv_cpu.the_i387.FPU_read_regi(i))
#define KV_WRITE_FPU_REG(value, i) (kv_cpu.the_i387.FPU_save_regi((value), (i)))

// Clears status, pointers, TOP and the eight registers (+0) and sets the
// control and tag words: the hardware reset and the XSAVE initial state
// differ only in those two words.
inline void kv_i387_init(i387_t &f, uint16_t cwd, uint16_t twd) {
  f.cwd = cwd;
  f.swd = 0;
  f.twd = twd;
  f.foo = 0;
  f.fip = f.fdp = 0;
  f.fcs = f.fds = 0;
  f.tos = 0;
  for (unsigned n = 0; n < 8; n++) {
    f.st_space[n].fraction = 0;
    f.st_space[n].exp = 0;
  }
}

inline void i387_t::reset() { kv_i387_init(*this, 0x0040, 0x5555); }

inline void i387_t::init() {
  cwd = 0x037F;
  swd = 0;
  twd = 0xFFFF;
  foo = 0;
  fip = fdp = 0;
  fcs = fds = 0;
  tos = 0;
}

#endif
