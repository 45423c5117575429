// The hooks the emulator calls at instruction boundaries, on guest data
// accesses, on port I/O and on exceptions and interrupts: each turns its call
// into an event for the controller. The inline tests in kavro_hooks.h let
// only calls through that a waiting listener could match.
#include "core/sal/kavro/kavro_hooks.h"

#include <csetjmp>

#include "core/sal/SALInst.h"
#include "core/sal/kavro/kavro_hook_work.h"
#include "cpu/cpu.h"

namespace tesk {

// Linear address of the last read-modify-write read, reused by its write half.
uint64_t rmw_address = 0;

namespace hook_work {

ConcreteCPU &view() { return simulator.getCPU(0); }

void leaveForRestore() {
  if (restore_kavro_request && kv_cpu.jmp_buf_armed) longjmp(kv_cpu.jmp_buf_env, 1);
}

namespace {

// Outside 64-bit mode every segment's base counts and the address wraps at
// 4 GiB; in 64-bit mode only FS and GS have a base.
uint64_t linearOf(unsigned seg, uint64_t offset) { return kv_cpu_c::get_laddr(seg, offset); }

address_t physicalOf(uint64_t laddr) {
  kv_phy_address phy = 0;
  return kv_cpu_c::dbg_xlate_linear2phy(laddr, &phy, false) ? phy : ANY_ADDR;
}

void reportAccess(uint64_t laddr, address_t paddr, unsigned size, bool write) {
  // prev_rip is the instruction doing the access; RIP already points past it.
  simulator.onMemoryAccess(&view(), laddr, paddr, size, write, kv_cpu.prev_rip, kv_cpu.cr3);
  leaveForRestore();
}

}  // namespace

void trigger_breakpoint(kv_cpu_c *cpu, kvInstruction_c *instr) {
  simulator.updateBPEventInfo(cpu, instr);
  // RIP is not advanced yet: the instruction about to execute.
  simulator.onBreakpoint(&view(), kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx, kv_cpu.cr3);
  leaveForRestore();
}

void memory_access(unsigned seg, uint64_t offset, unsigned size, bool write) {
  const uint64_t laddr = linearOf(seg, offset);
  reportAccess(laddr, physicalOf(laddr), size, write);
}

void before_read_RMW(unsigned seg, uint64_t offset, unsigned size) {
  rmw_address = linearOf(seg, offset);
  reportAccess(rmw_address, physicalOf(rmw_address), size, false);
}

void after_write_RMW(unsigned size) {
  reportAccess(rmw_address, physicalOf(rmw_address), size, true);
}

void after_write_new_stack(kv_segment_reg_t *seg, uint64_t offset, unsigned size) {
  // Legacy-mode stacks: 32-bit linear addresses, as the push itself computes.
  const uint64_t laddr = static_cast<uint32_t>(seg->cache.u.segment.base + offset);
  reportAccess(laddr, physicalOf(laddr), size, true);
}

void after_write_new_stack_64(uint64_t laddr, unsigned size) {
  // The push's real physical address, translated like every other access.
  reportAccess(laddr, physicalOf(laddr), size, true);
}

void io_port(uint16_t port, uint32_t data, bool out) {
  simulator.onIOPort(&view(), static_cast<unsigned char>(data), port, out);
  leaveForRestore();
}

void out_instructions() {
  const unsigned kGuestSystemPort = 0x378;
  if (kv_cpu.gen_reg[KV_64BIT_REG_RDX].word.rx != kGuestSystemPort) return;
  simulator.onGuestSystem(static_cast<char>(kv_cpu.gen_reg[KV_64BIT_REG_RAX].byte.rl),
                          kGuestSystemPort);
  leaveForRestore();
}

void exception_method(unsigned vector) {
  simulator.onTrap(&view(), vector);
  leaveForRestore();
}

}  // namespace hook_work

void trigger_breakpoint(kv_cpu_c *cpu, kvInstruction_c *instr) {
  trigger_breakpoint(cpu, instr, kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx);
}

void reset_async_event(kv_cpu_c *) { kv_cpu.async_event |= 1; }

bool is_suppressed_interrupts(unsigned vector, kv_cpu_c *) {
  return hook_work::view().isSuppressedInterrupt(vector);
}

}  // namespace tesk
