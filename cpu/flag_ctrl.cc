// Flag instructions: CLC, STC, CMC, CLD, STD, SAHF, LAHF, SALC, and CLI, STI,
// PUSHF, POPF with the privilege rules of protected mode and of virtual-8086
// mode with and without the virtual-interrupt extensions (CR4.VME, CR4.PVI).
#include "cpu/cpu.h"
#include "cpu/instr.h"

namespace {

inline unsigned iopl() { return kv_cpu_c::get_IOPL(); }
inline unsigned cpl() { return kv_cpu_c::get_cpl(); }
inline bool vme() { return kv_cpu.cr4.get_VME() != 0; }
inline bool pvi() { return kv_cpu.cr4.get_PVI() != 0; }

[[noreturn]] inline void gp0() { kv_cpu_c::exception(KV_GP_EXCEPTION, 0); }

}  // namespace

void kv_cpu_c::CLC(kvInstruction_c *) { clear_CF(); }
void kv_cpu_c::STC(kvInstruction_c *) { assert_CF(); }
void kv_cpu_c::CMC(kvInstruction_c *) { set_CF(!getB_CF()); }
void kv_cpu_c::CLD(kvInstruction_c *) { clear_DF(); }
void kv_cpu_c::STD(kvInstruction_c *) { assert_DF(); }

// OF keeps its value, pending or not.
void kv_cpu_c::SAHF(kvInstruction_c *) {
  const uint8_t ah = kv_cpu.gen_reg[KV_64BIT_REG_RAX].byte.rh;
  set_SF((ah >> 7) & 1);
  set_ZF((ah >> 6) & 1);
  set_AF((ah >> 4) & 1);
  set_PF((ah >> 2) & 1);
  set_CF(ah & 1);
}

void kv_cpu_c::LAHF(kvInstruction_c *) {
  kv_cpu.gen_reg[KV_64BIT_REG_RAX].byte.rh = (uint8_t)force_flags();
}

void kv_cpu_c::SALC(kvInstruction_c *) {
  kv_cpu.gen_reg[KV_64BIT_REG_RAX].byte.rl = get_CF() ? 0xFF : 0x00;
}

// No operation at all (also the PREFETCH and fence rows' register form).
void kv_cpu_c::NOP(kvInstruction_c *) {}

// ------------------------------------------------------------ CLI / STI
void kv_cpu_c::CLI(kvInstruction_c *) {
  if (protected_mode()) {
    if (pvi() && cpl() == 3 && iopl() != 3) {
      clear_VIF();
      return;
    }
    if (iopl() < cpl()) {
      kv_cpu.ldebug("CLI: IOPL < CPL in protected mode");
      gp0();
    }
  } else if (v8086_mode() && iopl() != 3) {
    if (vme()) {
      clear_VIF();
      return;
    }
    kv_cpu.ldebug("CLI: IOPL != 3 in v8086 mode");
    gp0();
  }
  clear_IF();
}

// Setting IF opens a one-instruction interrupt shadow; the main loop visits
// its event handler after the next instruction.
void kv_cpu_c::STI(kvInstruction_c *) {
  if (protected_mode()) {
    if (pvi() && iopl() != 3 && cpl() == 3) {
      if (get_VIP()) {
        kv_cpu.ldebug("STI: #GP(0) in VME mode");
        gp0();
      }
      assert_VIF();
      return;
    }
    if (iopl() < cpl()) {
      kv_cpu.ldebug("STI: CPL > IOPL in protected mode");
      gp0();
    }
  } else if (v8086_mode() && iopl() != 3) {
    if (vme() && !get_VIP()) {
      assert_VIF();
      return;
    }
    kv_cpu.ldebug("STI: IOPL != 3 in v8086 mode");
    gp0();
  }
  if (get_IF()) return;
  kv_cpu.inhibit_mask |= KV_INHIBIT_INTERRUPTS;
  kv_cpu.async_event = 1;
  kv_cpu.eflags |= EFlagsIFMask;
}

// ------------------------------------------------------------ PUSHF
void kv_cpu_c::PUSHF_Fw(kvInstruction_c *) {
  uint16_t flags = (uint16_t)force_flags();
  if (v8086_mode() && iopl() != 3) {
    if (!vme()) {
      kv_cpu.ldebug("PUSHFW: #GP(0) in v8086 (no VME) mode");
      gp0();
    }
    // The guest sees IOPL 3 and its virtual IF.
    flags = (uint16_t)((flags & ~EFlagsIFMask) | EFlagsIOPLMask | (get_VIF() ? EFlagsIFMask : 0));
  }
  push_16(flags);
}

// VM and RF always read as 0 in the pushed image.
void kv_cpu_c::PUSHF_Fd(kvInstruction_c *) {
  if (v8086_mode() && iopl() != 3) {
    kv_cpu.ldebug("PUSHFD: #GP(0) in v8086 mode");
    gp0();
  }
  push_32(force_flags() & 0xFCFFFF);
}

void kv_cpu_c::PUSHF_Fq(kvInstruction_c *) { push_64(force_flags() & 0xFCFFFF); }

// ------------------------------------------------------------ POPF
namespace {

// The POPF change masks outside virtual-8086 mode with IOPL below 3.
inline uint32_t popf_mask(uint32_t all, uint32_t no_if_iopl, uint32_t no_iopl) {
  if (kv_cpu_c::real_mode() || (kv_cpu_c::protected_mode() && cpl() == 0)) return all;
  if (kv_cpu_c::protected_mode() && iopl() < cpl()) return no_if_iopl;
  return no_iopl;
}

}  // namespace

void kv_cpu_c::POPF_Fw(kvInstruction_c *) {
  speculative_rsp_begin();
  uint32_t flags = pop_16();
  uint32_t mask;
  if (v8086_mode() && iopl() != 3) {
    if (!vme()) {
      kv_cpu.ldebug("POPFW: #GP(0) in v8086 (no VME) mode");
      gp0();
    }
    if (((flags & EFlagsIFMask) && get_VIP()) || (flags & EFlagsTFMask)) {
      kv_cpu.error("POPFW: #GP(0) in VME mode");
      gp0();
    }
    // The popped IF goes to VIF; IF and IOPL stay.
    mask = 0x84DD5;
    if (flags & EFlagsIFMask) flags |= EFlagsVIFMask;
  } else {
    mask = popf_mask(0x7FD5, 0x4DD5, 0x4FD5);
  }
  writeEFlags(flags, mask);
  speculative_rsp_commit();
}

void kv_cpu_c::POPF_Fd(kvInstruction_c *) {
  speculative_rsp_begin();
  const uint32_t flags = pop_32();
  if (v8086_mode() && iopl() != 3) {
    kv_cpu.error("POPFD: #GP(0) in v8086 mode");
    gp0();
  }
  writeEFlags(flags, popf_mask(0x257FD5, 0x254DD5, 0x254FD5));
  speculative_rsp_commit();
}

void kv_cpu_c::POPF_Fq(kvInstruction_c *) {
  const uint32_t flags = (uint32_t)pop_64();
  writeEFlags(flags, popf_mask(0x257FD5, 0x254DD5, 0x254FD5));
}
