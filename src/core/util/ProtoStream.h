// Length-prefixed message streams: each record is a 4-byte big-endian length
// followed by that many bytes of one serialized Protocol Buffers message.
#ifndef TESK_UTIL_PROTOSTREAM_H
#define TESK_UTIL_PROTOSTREAM_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

#include <google/protobuf/message_lite.h>

#include "core/util/Logger.h"

namespace tesk {

class ProtoOStream {
 public:
  explicit ProtoOStream(std::ostream *outfile);
  virtual ~ProtoOStream() {}

  // Writes one record. False (with "Could not write to file!") when the
  // stream was not good or did not take the whole record (it is bad then).
  // The message is serialized into a buffer that is kept between records, so
  // a record allocates nothing once the buffer has reached its largest size.
  bool writeMessage(const google::protobuf::MessageLite *m);
  // Writes one record whose message the caller encoded itself: frame holds
  // four free bytes for the length, then the size bytes of the message.
  // Same results and messages as writeMessage.
  // Inline for the tracer's per-record path; the checks and failures are the
  // same as writeMessage's.
  // Writes one record that encode(out) encodes at out (room for maxSize
  // bytes; it returns the length): straight into the stream buffer's put
  // area while that has room, as the buffer's own sputc would store, and
  // otherwise through writeEncoded.
  template <size_t maxSize, class Encode>
  bool writeWith(Encode encode) {
    std::streambuf *sb = m_state->rdbuf();
    if (__builtin_expect(sb != nullptr && m_state->good(), 1)) {
      char *p = PutArea::next(sb);
      if (__builtin_expect(PutArea::end(sb) - p >= static_cast<std::ptrdiff_t>(4 + maxSize), 1)) {
        uint8_t *frame = reinterpret_cast<uint8_t *>(p);
        const size_t size = encode(frame + 4);
        setLength(frame, size);
        PutArea::bump(sb, static_cast<int>(4 + size));
        return true;
      }
    }
    uint8_t frame[4 + maxSize];
    return writeEncoded(frame, encode(frame + 4));
  }
  bool writeEncoded(uint8_t *frame, size_t size) {
    if (__builtin_expect(size > UINT32_MAX || !m_outfile->good(), 0)) return ready(size);
    setLength(frame, size);
    // Length and message in one call straight into the buffer: no sentry and
    // no second pass through the stream per record.
    const std::streamsize n = static_cast<std::streamsize>(4 + size);
    std::streambuf *sb = m_outfile->rdbuf();
    if (__builtin_expect(sb != nullptr && sb->sputn(reinterpret_cast<const char *>(frame), n) == n, 1))
      return true;
    return failedWrite();
  }

 private:
  // The put area of any stream buffer, as its own inline writes use it.
  struct PutArea : std::streambuf {
    static char *next(std::streambuf *b) { return (b->*&PutArea::pptr)(); }
    static char *end(std::streambuf *b) { return (b->*&PutArea::epptr)(); }
    static void bump(std::streambuf *b, int n) { (b->*&PutArea::pbump)(n); }
  };
  // Whether a record of size bytes can be written (reported when not).
  bool ready(size_t size);
  static void setLength(uint8_t *p, size_t size) {
    p[0] = static_cast<uint8_t>(size >> 24);
    p[1] = static_cast<uint8_t>(size >> 16);
    p[2] = static_cast<uint8_t>(size >> 8);
    p[3] = static_cast<uint8_t>(size);
  }
  // Marks the stream bad and reports it; false.
  bool failedWrite();


  Logger m_log;
  std::ostream *m_outfile;
  // The stream's state and buffer, found once (a virtual base of the
  // stream).
  std::ios *m_state;
  std::vector<uint8_t> m_buffer;
};

class ProtoIStream {
 public:
  explicit ProtoIStream(std::istream *infile);
  virtual ~ProtoIStream() {}

  // What the last getNext found.
  enum class Status {
    Record,      // a whole record, parsed
    End,         // the end of the input, between two records
    CutLength,   // the input ends inside a record's length
    CutRecord,   // the input ends inside a record's message
    TooLong,     // the length is above the limit (setMaxLength)
    BadMessage,  // the message's bytes do not parse
  };

  // Reads the next record into m; false at the end, on a short record, on a
  // length above the limit or on a record whose bytes do not parse (status()
  // tells which). Memory grows with the largest record read, never with the
  // input.
  bool getNext(google::protobuf::MessageLite *m);
  // Starts again with the first record.
  void reset();

  Status status() const { return m_status; }
  // Bytes of the whole records read so far: where the next record starts.
  uint64_t position() const { return m_position; }
  // The length of the last record read, or of the one that failed, and how
  // many of its bytes (or, cut inside the length, of the length's) came.
  uint32_t lastLength() const { return m_length; }
  uint64_t lastHave() const { return m_have; }
  // Records longer than this are refused without being read (TooLong).
  void setMaxLength(uint32_t n) { m_maxLength = n; }

 private:
  Logger m_log;
  std::istream *m_infile;
  std::vector<char> m_buffer;
  Status m_status = Status::End;
  uint64_t m_position = 0;
  uint32_t m_length = 0;
  uint64_t m_have = 0;
  // A message of more bytes than an int holds cannot be parsed.
  uint32_t m_maxLength = INT32_MAX;
};

}  // namespace tesk

#endif
