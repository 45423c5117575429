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
extern uint64_t ticks, usec;
extern size_t memLength;
extern uint8_t memory[4096];       // guest RAM of memLength <= 4096 bytes
extern std::function<void()> experiments;  // what instantiateExperiment does

}  // namespace fake

#endif
