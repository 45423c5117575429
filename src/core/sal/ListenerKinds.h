// Which kinds of listeners are waiting, kept up to date by the listener
// manager. The emulator's hot hooks test this word and enter the framework
// only when a listener of their kind could match.
#ifndef TESK_SAL_LISTENER_KINDS_H
#define TESK_SAL_LISTENER_KINDS_H

#include <cstdint>

#include "core/sal/RequestByte.h"

namespace tesk {

enum : uint32_t {
  LISTENING_BREAKPOINT = 1u << 0,  // single-address or range breakpoints
  LISTENING_MEMORY = 1u << 1,      // memory-access listeners
  LISTENING_OTHER = 1u << 2,       // anything only the general list holds (ports, traps, ...)
  // A breakpoint the address prefilter cannot narrow down (any address, a range).
  LISTENING_ANY_INSTRUCTION = 1u << 3,
};

extern uint32_t listening_kinds;

// The breakpoint prefilter: the armed single-address breakpoint listeners
// counted by a hash of their address, kept in step by the listener manager.
// An instruction whose slot counts none cannot match any of them, so the
// per-instruction hook stays inline for it.
const unsigned BREAKPOINT_FILTER_SLOTS = 4096;
extern uint32_t breakpoint_filter[BREAKPOINT_FILTER_SLOTS];

// Counts every change of the waiting breakpoints; each change also raises
// breakpoints_changed, which the emulator's main loop tests with its
// per-instruction requests and lowers. What the loop concluded about a
// decoded trace from the filter holds only while both stay as they were.
extern uint32_t breakpoint_filter_epoch;
extern RequestByte &breakpoints_changed;

inline unsigned breakpointFilterSlot(uint64_t ip) {
  return static_cast<unsigned>(ip ^ (ip >> 12)) & (BREAKPOINT_FILTER_SLOTS - 1);
}
// Whether a breakpoint listener may match the instruction at ip, with kinds
// the published listening_kinds.
inline bool breakpointMayMatch(uint32_t kinds, uint64_t ip) {
  return (kinds & LISTENING_ANY_INSTRUCTION) != 0 || breakpoint_filter[breakpointFilterSlot(ip)] != 0;
}

}  // namespace tesk

#endif
