// The words the main loop tests after every instruction: the processor's
// event word and the framework's per-instruction request bytes, side by
// side, so that the quiet form of the loop reads the event word and every
// request a handler or a timer can raise with one load.
#ifndef TESK_KAVRO_BOUNDARY_H
#define TESK_KAVRO_BOUNDARY_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tesk {

// The requests the main loop serves at instruction boundaries, one byte each
// so that the loop tests them all as one word (instruction_requests).
// breakpoints_changed is the listener manager's mark that the waiting
// breakpoints changed. The first four follow the event word within its
// aligned 8 bytes; restore_finished is raised only before a run starts.
struct instruction_requests_t {
  uint8_t interrupt_injection;
  uint8_t save;
  uint8_t reboot;
  uint8_t breakpoints_changed;
  uint8_t restore_finished;
  uint8_t unused[3];
};

}  // namespace tesk

struct alignas(16) kv_boundary_t {
  volatile uint32_t async_event;  // the processor's (kv_cpu_c::async_event)
  tesk::instruction_requests_t requests;
};
static_assert(offsetof(kv_boundary_t, requests) == 4, "the requests follow the event word");
extern kv_boundary_t kv_boundary;

// The event word and the requests a run can raise, as one word.
inline uint64_t kv_boundary_word() {
  uint64_t word;
  memcpy(&word, &kv_boundary, sizeof(word));
  return word;
}

#endif
