// Which kinds of listeners are waiting, kept up to date by the listener
// manager. The emulator's hot hooks test this word and enter the framework
// only when a listener of their kind could match.
#ifndef TESK_SAL_LISTENER_KINDS_H
#define TESK_SAL_LISTENER_KINDS_H

#include <cstdint>

namespace tesk {

enum : uint32_t {
  LISTENING_BREAKPOINT = 1u << 0,  // single-address or range breakpoints
  LISTENING_MEMORY = 1u << 1,      // memory-access listeners
  LISTENING_OTHER = 1u << 2,       // anything only the general list holds (ports, traps, ...)
};

extern uint32_t listening_kinds;

}  // namespace tesk

#endif
