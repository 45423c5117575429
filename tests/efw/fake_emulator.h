// A scripted stand-in for the emulator side of the framework: registers,
// flags, time and memory live in plain variables the tests set and inspect.
#ifndef TESK_TESTS_FAKE_EMULATOR_H
#define TESK_TESTS_FAKE_EMULATOR_H

#include <cstddef>
#include <cstdint>
#include <functional>

namespace fake {

extern uint64_t regs[81];
extern uint32_t eflags;
extern bool segmentFaults;         // what segmentLoadMayFault answers
extern int boundaryRequests;       // requestInstructionBoundary calls
extern int requestMarks;           // markInstructionRequest calls
extern uint64_t ticks, usec;
extern size_t memLength;
extern uint8_t memory[4096];       // guest RAM of memLength <= 4096 bytes
extern std::function<void()> experiments;  // what instantiateExperiment does
// The page walk behind the linear-to-physical translation while CR0.PG
// (regs[24] bit 31) is set; none: no page has a translation.
extern std::function<bool(uint64_t linear, uint64_t *physical)> pageWalk;

}  // namespace fake

#endif
