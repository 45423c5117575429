// The emulator binding of the framework: registers, flags, time and guest
// memory of the real processor kv_cpu and memory kv_mem.
#include "core/sal/kavro/kavro_emulator.h"

#include <csetjmp>
#include <cstring>

#include "core/sal/x86/X86Architecture.h"
#include "cpu/cpu.h"
#include "cpu/decoder.h"
#include "gui/gui.h"
#include "memory/memory.h"
#include "pc_system.h"

namespace tesk {
namespace kavro {

namespace {

// Register-model segment ids (CS, DS, ES, FS, GS, SS) to the processor's
// segment-register numbers.
const unsigned kSegOfId[6] = {KV_SEG_REG_CS, KV_SEG_REG_DS, KV_SEG_REG_ES,
                              KV_SEG_REG_FS, KV_SEG_REG_GS, KV_SEG_REG_SS};

// Bits 11 to 13, matching the shifts by 11 where the status word is put together and taken apart.
const uint16_t kTopMask = 0x3800;  // TOP in the x87 status word

// Writes the stored bit and nothing else. Callers add whatever the processor must learn of the
// change, such as an event or a mode update.
void setEFlagsBit(unsigned bit, bool value) {
  kv_cpu.eflags = (kv_cpu.eflags & ~(1u << bit)) | (static_cast<uint32_t>(value) << bit);
}

}  // namespace

regdata_t readRegister(unsigned id) {
  // CR3 first: the tracer reads it for every instruction record.
  if (id == RID_CR3) return kv_cpu.cr3;
  if (id <= RID_R15) return kv_cpu.gen_reg[id].rrx;
  // Each x87 register takes two consecutive ids, fraction first and then sign and exponent: offset
  // 5 gives register 5 / 2 = 2 and, being odd, its exp field. The XMM ids below pair up the same
  // way, as low and high 64 bits.
  if (id >= RID_FPR0_LO && id <= RID_FPR7_HI) {
    const floatx80 &r = kv_cpu.the_i387.st_space[(id - RID_FPR0_LO) / 2];
    return (id - RID_FPR0_LO) % 2 == 0 ? r.fraction : r.exp;
  }
  if (id >= RID_XMM0_LO && id <= RID_XMM15_HI)
    return kv_cpu.xmm[(id - RID_XMM0_LO) / 2].xmm_u64[(id - RID_XMM0_LO) % 2];
  if (id >= RID_CS && id <= RID_SS) return kv_cpu.sregs[kSegOfId[id - RID_CS]].selector.value;
  switch (id) {
    case RID_RIP:
      return kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx;
    case RID_FLAGS:
      // Not a plain read of eflags, because arithmetic flags may still be held lazily and the
      // stored bits would then be stale.
      return kv_cpu_c::force_flags();
    case RID_CR0:
      return kv_cpu_c::read_CR0();
    case RID_CR2:
      return kv_cpu.cr2;
    case RID_CR3:
      return kv_cpu.cr3;
    case RID_CR4:
      return kv_cpu_c::read_CR4();
    case RID_FSW:
      // The processor keeps TOP apart from the status word.
      return (kv_cpu.the_i387.swd & ~kTopMask) | ((kv_cpu.the_i387.tos & 7u) << 11);
    case RID_FCW:
      return kv_cpu.the_i387.cwd;
    case RID_FTW:
      return kv_cpu.the_i387.twd;
    case RID_MXCSR:
      return kv_cpu.mxcsr.mxcsr;
  }
  // An id outside the model reads as 0; writeRegister likewise ignores one.
  return 0;
}

// Segment, flag and control registers go through the processor's own functions, the rest are
// stored directly. A segment load may leave by longjmp instead of returning, so code on a flow's
// stack uses writeRegisterFromFlow.
void writeRegister(unsigned id, regdata_t value) {
  if (id <= RID_R15) {
    kv_cpu.gen_reg[id].rrx = value;
    return;
  }
  if (id >= RID_FPR0_LO && id <= RID_FPR7_HI) {
    floatx80 &r = kv_cpu.the_i387.st_space[(id - RID_FPR0_LO) / 2];
    if ((id - RID_FPR0_LO) % 2 == 0)
      r.fraction = value;
    else
      r.exp = static_cast<uint16_t>(value);
    return;
  }
  if (id >= RID_XMM0_LO && id <= RID_XMM15_HI) {
    kv_cpu.xmm[(id - RID_XMM0_LO) / 2].xmm_u64[(id - RID_XMM0_LO) % 2] = value;
    return;
  }
  if (id >= RID_CS && id <= RID_SS) {
    kv_cpu_c::load_seg_reg(&kv_cpu.sregs[kSegOfId[id - RID_CS]], static_cast<uint16_t>(value));
    return;
  }
  switch (id) {
    case RID_RIP:
      kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = value;
      return;
    case RID_FLAGS:
      // The full mask offers all the flag bits for change. force_flags is then called for its
      // effect alone; its result is dropped.
      kv_cpu_c::writeEFlags(static_cast<uint32_t>(value), 0xFFFFFFFFu);
      kv_cpu_c::force_flags();
      return;
    // A refused control-register value leaves the register unchanged.
    case RID_CR0:
      kv_cpu_c::SetCR0(static_cast<uint32_t>(value));
      return;
    case RID_CR2:
      kv_cpu.cr2 = value;
      return;
    case RID_CR3:
      kv_cpu_c::SetCR3(value);
      return;
    case RID_CR4:
      kv_cpu_c::SetCR4(static_cast<uint32_t>(value));
      return;
    case RID_FSW:
      // Splits the value the way the read joins it: 0x2800 leaves 0 in swd and puts 5 in tos.
      kv_cpu.the_i387.swd = static_cast<uint16_t>(value) & ~kTopMask;
      kv_cpu.the_i387.tos = static_cast<uint8_t>((value >> 11) & 7);
      return;
    case RID_FCW:
      kv_cpu.the_i387.cwd = static_cast<uint16_t>(value);
      return;
    case RID_FTW:
      kv_cpu.the_i387.twd = static_cast<uint16_t>(value);
      return;
    case RID_MXCSR:
      kv_cpu.mxcsr.mxcsr = static_cast<uint32_t>(value);
      return;
  }
}

// Borrows the processor's exception return point for the length of one write. The loop's jump
// buffer, its armed mark and the pending exception are saved first and put back on both paths. The
// locals saved here do not change after setjmp, so they still hold their values when longjmp
// returns to this frame. *vector is set only on failure.
bool writeRegisterFromFlow(unsigned id, regdata_t value, unsigned *vector) {
  jmp_buf loopReturn;
  memcpy(loopReturn, kv_cpu.jmp_buf_env, sizeof(jmp_buf));
  const uint32_t armed = kv_cpu.jmp_buf_armed;
  const uint32_t pendingVector = kv_cpu.pending_exception_vector;
  const uint16_t pendingError = kv_cpu.pending_exception_error_code;
  bool written = true;
  kv_cpu.jmp_buf_armed = 1;
  if (setjmp(kv_cpu.jmp_buf_env) == 0) {
    writeRegister(id, value);
  } else {
    written = false;
    *vector = kv_cpu.pending_exception_vector;
  }
  // Must run before returning: a later guest exception would otherwise jump into this finished
  // frame. The vector has already been copied out, so restoring the pending fields does not lose
  // it.
  memcpy(kv_cpu.jmp_buf_env, loopReturn, sizeof(jmp_buf));
  kv_cpu.jmp_buf_armed = armed;
  kv_cpu.pending_exception_vector = pendingVector;
  kv_cpu.pending_exception_error_code = pendingError;
  return written;
}

bool segmentLoadMayFault() { return kv_cpu_c::protected_mode(); }

bool getFlag(unsigned bit) {
  const uint32_t mask = 1u << bit;
  // A clear status bit means eflags holds the current value. Evaluating a lazy flag here leaves
  // the lazy state as it is.
  if ((kv_cpu.lf_flags_status & mask) == 0) return (kv_cpu.eflags & mask) != 0;
  // Still kept lazily: evaluated from the last flag-setting result.
  const uint64_t result = kv_cpu.oszapc.result;
  switch (bit) {
    case 0:
      return kv_cpu_c::get_CFLazy() != 0;
    case 2:
      // PF looks at the low byte only and is set for an even number of ones: a result of 0x103 has
      // low byte 0x03, two ones, so PF is true.
      return !__builtin_parity(static_cast<uint8_t>(result));
    case 6:
      return result == 0;
    case 7:
      return (result >> KV_LF_SIGN_BIT) & 1;
    case 11:
      return kv_cpu_c::get_OFLazy() != 0;
  }
  return (kv_cpu.eflags & mask) != 0;
}

// The arithmetic flags below use the processor's setters: a bit stored straight into eflags would
// be passed over by getFlag while the flag is still marked lazy.
void setFlag(unsigned bit, bool value) {
  switch (bit) {
    case 0:
      kv_cpu_c::set_CF(value);
      return;
    case 2:
      kv_cpu_c::set_PF(value);
      return;
    case 6:
      kv_cpu_c::set_ZF(value);
      return;
    case 7:
      kv_cpu_c::set_SF(value);
      return;
    case 11:
      kv_cpu_c::set_OF(value);
      return;
    case 8:   // TF
    case 9:   // IF
    case 16:  // RF
      if (value) kv_cpu.async_event = 1;
      setEFlagsBit(bit, value);
      return;
    case 17:  // VM: never in long mode
      if (kv_cpu_c::long_mode()) return;
      // Stored before the mode update, so that the update works from the new bit; AC below keeps
      // the same order.
      setEFlagsBit(bit, value);
      kv_cpu_c::handleCpuModeChange();
      return;
    case 18:  // AC
      setEFlagsBit(bit, value);
      kv_cpu_c::handleAlignmentCheck();
      return;
  }
  setEFlagsBit(bit, value);
}

unsigned getIOPL() { return kv_cpu_c::get_IOPL(); }
// Two bits wide, so a level of 5 is stored as 1.
void setIOPL(unsigned level) { kv_cpu_c::set_IOPL(level & 3); }

// OR keeps events that are already pending in the word.
void requestInstructionBoundary() { kv_cpu.async_event |= 1; }
void markInstructionRequest() { kv_cpu_c::mark_request(); }

void resetHandler() { kv_gui_c::reset_handler(); }

simtime_t timeTicks() { return kv_pc_system.time_ticks(); }
simtime_t timeUsec() { return kv_pc_system.time_usec(); }

const char *opcodeName(const kvInstruction_c *instr) {
  return get_kv_opcode_name(static_cast<uint16_t>(instr->getIaOpcode()));
}

size_t memoryLength() { return kv_mem.get_memory_len(); }

host_address_t hostAddress(guest_address_t addr) { return kv_mem.getHostMemAddr(&kv_cpu, addr, 3); }

// The same answer as hostAddress for read-write access, taken from the
// memory's tables without handing out a RAM block.
namespace {

// Plain RAM: inside guest memory, no BIOS or legacy window, no device
// handler or armed monitor on its page.
bool plainRam(kv_phy_address a) {
  if (a >= kv_mem.len || kv_mem_c::is_bios(a) || (a >= 0xA0000 && a <= 0xFFFFF)) return false;
  // Monitors and handlers are judged by whole 4 KiB page: for 0x12345 the range is 0x12000 to
  // 0x12FFF, and a handler touching any part of it rules the byte out.
  if (kv_mem.is_monitor(a & ~KV_CONST64(0xFFF), 0x1000)) return false;
  kv_phy_address pageFirst = a & ~KV_CONST64(0xFFF), pageLast = a | 0xFFF;
  for (memory_handler_struct *h = kv_mem.handlers_of(a); h != nullptr; h = h->next)
    if (h->begin <= pageLast && pageFirst <= h->end) return false;
  // Callers index the block table with this number, so it has to lie within the table.
  return (a >> KV_MEM_BLOCK_SHIFT) < kv_mem.num_blocks;
}

}  // namespace

// The whole range is checked before the first byte is copied, which keeps dest untouched on
// failure. The A20 mask is applied per byte, since neighbouring addresses may stop being
// neighbours after it: with bit 20 masked off, 0x100000 becomes 0. A count of 0 succeeds.
bool readPlainRam(guest_address_t addr, size_t n, uint8_t *dest) {
  for (size_t i = 0; i < n; ++i)
    if (!plainRam((addr + i) & kv_pc_system.a20_mask)) return false;
  for (size_t i = 0; i < n; ++i) {
    const kv_phy_address a = (addr + i) & kv_pc_system.a20_mask;
    // A missing table is treated like a missing block.
    const uint8_t *block = kv_mem.blocks != nullptr ? kv_mem.blocks[a >> KV_MEM_BLOCK_SHIFT] : nullptr;
    dest[i] = block != nullptr ? block[a & (KV_MEM_BLOCK_SIZE - 1)] : 0;
  }
  return true;
}

bool hasHostLocation(guest_address_t addr) {
  kv_phy_address a = addr & kv_pc_system.a20_mask;
  if (!plainRam(a)) return false;
  uint64_t index = a >> KV_MEM_BLOCK_SHIFT;
  if (kv_mem.blocks != nullptr && kv_mem.blocks[index] != nullptr) return true;
  // A block not yet touched is handed out on first use, while the host
  // buffer has room for it.
  uint64_t hostBlocks = (kv_mem.allocated < kv_mem.host_capacity ? kv_mem.allocated
                                                                  : kv_mem.host_capacity) >>
                        KV_MEM_BLOCK_SHIFT;
  // The smaller limit is rounded down to whole blocks: room for five and a half blocks counts as
  // 5, so with 5 in use the answer is false.
  return kv_mem.used_blocks < hostBlocks;
}

// On failure *physical keeps its old value, because the walk fills a local first.
bool translateLinear(guest_address_t linear, guest_address_t *physical) {
  kv_phy_address phy = 0;
  if (!kv_cpu_c::dbg_xlate_linear2phy(linear, &phy, false)) return false;
  *physical = phy;
  return true;
}

}  // namespace kavro
}  // namespace tesk
