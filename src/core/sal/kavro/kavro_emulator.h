// What the framework reads from and asks of the emulator's objects (the
// processor kv_cpu, guest memory kv_mem, the timer service and the opcode
// names). Every access to an emulator object goes through these functions, so
// the framework's own code stays apart from the emulator's headers; the
// emulator binding (kavro_emulator.cc) implements them on the real objects.
#ifndef TESK_SAL_KAVRO_EMULATOR_H
#define TESK_SAL_KAVRO_EMULATOR_H

#include <cstddef>
#include <cstdint>

#include "core/sal/Memory.h"
#include "core/sal/SALConfig.h"

class kvInstruction_c;

namespace tesk {
namespace kavro {

// Processor registers by register-model id (X86RegisterId). Values are
// zero-extended on reading and cut to the field's width on writing.
regdata_t readRegister(unsigned id);
void writeRegister(unsigned id, regdata_t value);
// The same from an experiment flow: a guest exception that the processor
// raises during the write is caught on the calling stack instead of unwinding
// to the processor loop across it; the processor's pending-exception state is
// left as it was. False, with the vector, when that happened.
bool writeRegisterFromFlow(unsigned id, regdata_t value, unsigned *vector);
// Whether loading a segment register may raise a guest fault (protected mode
// outside virtual-8086 mode). Such a fault unwinds by longjmp to the
// processor loop, which must not happen on an experiment flow's stack.
bool segmentLoadMayFault();

// EFLAGS bits: a lazily kept arithmetic flag is evaluated on reading; setting
// applies the flag's side effects (event check for TF, IF and RF, mode change
// for VM, alignment check for AC).
bool getFlag(unsigned bit);
void setFlag(unsigned bit, bool value);
unsigned getIOPL();
void setIOPL(unsigned level);

// Makes the processor loop reach its next instruction boundary at once.
void requestInstructionBoundary();
// Marks a per-instruction request byte just raised in the processor's event
// word, which the quiet form of its loop tests alone after each instruction.
void markInstructionRequest();

// The display's reset handler: a hardware reset of processor and devices.
void resetHandler();

// Emulated time.
simtime_t timeTicks();
simtime_t timeUsec();

// Name of the decoded instruction's opcode, or null when the table has none.
const char *opcodeName(const kvInstruction_c *instr);

// Guest RAM.
size_t memoryLength();
// Host location of a plain RAM byte for read-write access (allocating its
// block on first use), or null.
host_address_t hostAddress(guest_address_t addr);
// Whether the byte is plain RAM with a read-write host location; never
// allocates.
bool hasHostLocation(guest_address_t addr);
// Reads n bytes of plain RAM without handing out a block: a block the guest
// never touched reads as zeros, whatever room the host buffer has left.
// False, with nothing read, when a byte is no plain RAM.
bool readPlainRam(guest_address_t addr, size_t n, uint8_t *dest);
// The physical address of a linear one through the processor's current
// translation (identity with paging off), walked without touching accessed
// bits, the TLB or any fault state; false when the page has none.
bool translateLinear(guest_address_t linear, guest_address_t *physical);

}  // namespace kavro
}  // namespace tesk

#endif
