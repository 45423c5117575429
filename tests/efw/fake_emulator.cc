/*
 * Implements the emulator functions the framework calls on top of plain global variables, so a
 * test sets a value, runs framework code and inspects what changed. Registers, flags, time and
 * memory are read and written directly, while requests to the emulator are merely counted.
 * Experiment creation and the page walk are delegated to functions a test may install. The state
 * lives as long as the process, so a test that changes it affects those after it.
 */
#include "fake_emulator.h"

#include "core/sal/SimulatorController.h"
#include "core/sal/kavro/kavro_emulator.h"

namespace fake {
uint64_t regs[81];
uint32_t eflags = 0x2;
bool segmentFaults = false;
int boundaryRequests = 0;
int requestMarks = 0;
uint64_t ticks = 0, usec = 0;
size_t memLength = 4096;
uint8_t memory[4096];
std::function<void()> experiments;
std::function<bool(uint64_t, uint64_t *)> pageWalk;
}  // namespace fake

namespace tesk {

void instantiateExperiment() {
  if (fake::experiments) fake::experiments();
}

namespace kavro {
// Register 17 lives in the separate 32-bit eflags variable, so the flag functions and register
// access see the same value.
regdata_t readRegister(unsigned id) { return id == 17 ? fake::eflags : fake::regs[id]; }
void writeRegister(unsigned id, regdata_t value) {
  if (id == 17)
    fake::eflags = static_cast<uint32_t>(value);
  else
    fake::regs[id] = value;
}
bool writeRegisterFromFlow(unsigned id, regdata_t value, unsigned *) {
  writeRegister(id, value);
  return true;
}
bool segmentLoadMayFault() { return fake::segmentFaults; }
bool getFlag(unsigned bit) { return (fake::eflags >> bit) & 1; }
void setFlag(unsigned bit, bool value) {
  fake::eflags = (fake::eflags & ~(1u << bit)) | (static_cast<uint32_t>(value) << bit);
}
unsigned getIOPL() { return (fake::eflags >> 12) & 3; }
// Level 3 sets both bits of 0x3000; higher bits of the argument are dropped.
void setIOPL(unsigned level) { fake::eflags = (fake::eflags & ~0x3000u) | ((level & 3) << 12); }
void requestInstructionBoundary() { ++fake::boundaryRequests; }
void markInstructionRequest() { ++fake::requestMarks; }
simtime_t timeTicks() { return fake::ticks; }
simtime_t timeUsec() { return fake::usec; }
const char *opcodeName(const kvInstruction_c *) { return nullptr; }
size_t memoryLength() { return fake::memLength; }
host_address_t hostAddress(guest_address_t addr) {
  return addr < fake::memLength ? &fake::memory[addr] : nullptr;
}
bool hasHostLocation(guest_address_t addr) { return addr < fake::memLength; }
bool readPlainRam(guest_address_t addr, size_t n, uint8_t *dest) {
  // Subtracting avoids overflow in addr + n. At address 4094 two bytes remain, so n = 3 fails.
  if (addr >= fake::memLength || n > fake::memLength - addr) return false;
  for (size_t i = 0; i < n; ++i) dest[i] = fake::memory[addr + i];
  return true;
}
bool translateLinear(guest_address_t linear, guest_address_t *physical) {
  if (!((fake::regs[24] >> 31) & 1)) {
    *physical = linear;
    return true;
  }
  // A local result keeps *physical unchanged when the walk fails.
  uint64_t p = 0;
  if (!fake::pageWalk || !fake::pageWalk(linear, &p)) return false;
  *physical = p;
  return true;
}
}  // namespace kavro
}  // namespace tesk
