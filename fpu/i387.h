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
};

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

#endif
