// Segment-register instructions: MOV to a segment register and the
// far-pointer loads LDS, LES, LFS, LGS and LSS.
#include "cpu/cpu.h"
#include "cpu/instr.h"
#include "cpu/operands.h"

using namespace kv_ops;

void kv_cpu_c::load_sreg(unsigned seg, uint16_t selector) {
  load_seg_reg(&kv_cpu.sregs[seg], selector);
}

// One handler for both forms. Loading SS holds interrupts and debug traps
// back for one instruction, so SS:SP can be loaded as a pair.
void kv_cpu_c::MOV_SwEw(kvInstruction_c *i) {
  if (i->nnn() == KV_SEG_REG_CS || i->nnn() > KV_SEG_REG_GS) {
    kv_cpu.info("MOV_EwSw: can't use this segment register %d", i->nnn());
    exception(KV_UD_EXCEPTION, 0);
  }
  uint16_t sel;
  if (i->modC0()) {
    sel = get_reg16(i->rm());
  } else {
    const uint64_t off = i->ResolveModrm(i);
    sel = w16::read(i->seg(), off);
  }
  load_sreg(i->nnn(), sel);
  if (i->nnn() == KV_SEG_REG_SS) {
    kv_cpu.inhibit_mask |= KV_INHIBIT_INTERRUPTS_BY_MOVSS;
    kv_cpu.async_event = 1;
  }
}

// ------------------------------------------------------------ far-pointer loads
// The segment register is loaded before the general register is written, so
// a fault on the selector leaves the destination as it was. LSS opens no
// interrupt shadow.
namespace {

// LES and LDS exist only outside 64-bit mode: the 32-bit-offset accessors.
struct acc32 {
  static uint16_t word(unsigned s, uint64_t off) {
    return kv_cpu_c::read_virtual_word_32(s, (uint32_t)off);
  }
  static uint32_t dword(unsigned s, uint64_t off) {
    return kv_cpu_c::read_virtual_dword_32(s, (uint32_t)off);
  }
};
// LFS, LGS and LSS: the accessor of the mode.
struct acc_mode {
  static uint16_t word(unsigned s, uint64_t off) { return w16::read(s, off); }
  static uint32_t dword(unsigned s, uint64_t off) { return w32::read(s, off); }
};

inline uint64_t after(kvInstruction_c *i, uint64_t off, unsigned n) {
  return (off + n) & kv_asize_mask[i->asize()];
}

// Gw: the offset first, then the selector.
template <class A>
inline void load_far_w(kvInstruction_c *i, unsigned seg) {
  const uint64_t off = i->ResolveModrm(i);
  const uint16_t offset = A::word(i->seg(), off);
  const uint16_t sel = A::word(i->seg(), after(i, off, 2));
  kv_cpu_c::load_sreg(seg, sel);
  kv_cpu_c::set_reg16(i->nnn(), offset);
}

// Gd: the selector first, then the offset.
template <class A>
inline void load_far_d(kvInstruction_c *i, unsigned seg) {
  const uint64_t off = i->ResolveModrm(i);
  const uint16_t sel = A::word(i->seg(), after(i, off, 4));
  const uint32_t offset = A::dword(i->seg(), off);
  kv_cpu_c::load_sreg(seg, sel);
  kv_cpu_c::set_reg32(i->nnn(), offset);
}

inline void load_far_q(kvInstruction_c *i, unsigned seg) {
  const uint64_t off = i->ResolveModrm(i);
  const uint16_t sel = kv_cpu_c::read_virtual_word_64(i->seg(), after(i, off, 8));
  const uint64_t offset = kv_cpu_c::read_virtual_qword_64(i->seg(), off);
  kv_cpu_c::load_sreg(seg, sel);
  kv_cpu_c::set_reg64(i->nnn(), offset);
}

}  // namespace

void kv_cpu_c::LES_GwMp(kvInstruction_c *i) { load_far_w<acc32>(i, KV_SEG_REG_ES); }
void kv_cpu_c::LES_GdMp(kvInstruction_c *i) { load_far_d<acc32>(i, KV_SEG_REG_ES); }
void kv_cpu_c::LDS_GwMp(kvInstruction_c *i) { load_far_w<acc32>(i, KV_SEG_REG_DS); }
void kv_cpu_c::LDS_GdMp(kvInstruction_c *i) { load_far_d<acc32>(i, KV_SEG_REG_DS); }
void kv_cpu_c::LFS_GwMp(kvInstruction_c *i) { load_far_w<acc_mode>(i, KV_SEG_REG_FS); }
void kv_cpu_c::LFS_GdMp(kvInstruction_c *i) { load_far_d<acc_mode>(i, KV_SEG_REG_FS); }
void kv_cpu_c::LFS_GqMp(kvInstruction_c *i) { load_far_q(i, KV_SEG_REG_FS); }
void kv_cpu_c::LGS_GwMp(kvInstruction_c *i) { load_far_w<acc_mode>(i, KV_SEG_REG_GS); }
void kv_cpu_c::LGS_GdMp(kvInstruction_c *i) { load_far_d<acc_mode>(i, KV_SEG_REG_GS); }
void kv_cpu_c::LGS_GqMp(kvInstruction_c *i) { load_far_q(i, KV_SEG_REG_GS); }
void kv_cpu_c::LSS_GwMp(kvInstruction_c *i) { load_far_w<acc_mode>(i, KV_SEG_REG_SS); }
void kv_cpu_c::LSS_GdMp(kvInstruction_c *i) { load_far_d<acc_mode>(i, KV_SEG_REG_SS); }
void kv_cpu_c::LSS_GqMp(kvInstruction_c *i) { load_far_q(i, KV_SEG_REG_SS); }
