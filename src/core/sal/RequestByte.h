// A per-instruction request flag of the main loop (one byte of the request
// word). Raising it also marks the processor's event word, which the quiet
// form of the loop tests alone after each instruction: so no writer, in a
// handler, a timer or a listener's flow, can raise a request the loop does
// not see. Lowering it leaves the mark, which the loop drops once no
// request is left.
#ifndef TESK_SAL_REQUEST_BYTE_H
#define TESK_SAL_REQUEST_BYTE_H

#include <cstdint>

namespace tesk {
namespace kavro {
void markInstructionRequest();
}  // namespace kavro

struct RequestByte {
  uint8_t m_value;
  RequestByte &operator=(uint8_t value) {
    m_value = value;
    if (value != 0) kavro::markInstructionRequest();
    return *this;
  }
  operator uint8_t() const { return m_value; }
};

}  // namespace tesk

#endif
