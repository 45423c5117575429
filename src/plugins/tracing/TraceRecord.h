// The plain trace record (no extended part) encoded straight from its values
// into the Protocol Buffers wire form of a Trace_Event. The bytes are exactly
// those Trace_Event's own serializer writes for the same fields: fields in
// field-number order, each as its key and a base-128 varint, the optional
// ones only when present. Spares the message's clear, size pass and
// serializer set-up on every record of the hot path.
#ifndef TESK_PLUGINS_TRACE_RECORD_H
#define TESK_PLUGINS_TRACE_RECORD_H

#include <cstddef>
#include <cstdint>

namespace tesk {

struct TraceRecord {
  // Longest encoding: seven fields, a one-byte key and up to ten varint bytes.
  static constexpr size_t kMaxSize = 7 * 11;

  uint64_t ip = 0;
  uint64_t cr3 = 0;
  int64_t timeDelta = 0;  // absent when 0
  bool hasTimeDelta = false;
  bool isMemory = false;  // the five memory fields below are present
  uint64_t physical = 0;
  uint64_t linear = 0;
  uint32_t width = 0;
  uint32_t accessType = 0;  // Trace_Event::READ or WRITE

  // Writes the encoding at out (at least kMaxSize bytes); returns its length.
  size_t encode(uint8_t *out) const {
    uint8_t *p = out;
    p = field(p, 1, ip);
    if (isMemory) {
      p = field(p, 2, physical);
      p = field(p, 3, width);
      p = field(p, 4, accessType);
    }
    // A negative int64 is sign-extended to ten varint bytes, as the
    // serializer does.
    if (hasTimeDelta) p = field(p, 6, static_cast<uint64_t>(timeDelta));
    if (isMemory) p = field(p, 7, linear);
    p = field(p, 8, cr3);
    return static_cast<size_t>(p - out);
  }

 private:
  static uint8_t *field(uint8_t *p, unsigned number, uint64_t v) {
    *p++ = static_cast<uint8_t>(number << 3);  // wire type 0 (varint)
    while (v >= 0x80) {
      *p++ = static_cast<uint8_t>(v | 0x80);
      v >>= 7;
    }
    *p++ = static_cast<uint8_t>(v);
    return p;
  }
};

}  // namespace tesk

#endif
