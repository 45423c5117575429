// Length-prefixed message streams: each record is a 4-byte big-endian length
// followed by that many bytes of one serialized Protocol Buffers message.
#ifndef TESK_UTIL_PROTOSTREAM_H
#define TESK_UTIL_PROTOSTREAM_H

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
  bool writeEncoded(uint8_t *frame, size_t size);

 private:
  // Whether a record of size bytes can be written (reported when not).
  bool ready(size_t size);
  bool writeFrame(uint8_t *frame, size_t size);


  Logger m_log;
  std::ostream *m_outfile;
  std::vector<uint8_t> m_buffer;
};

class ProtoIStream {
 public:
  explicit ProtoIStream(std::istream *infile);
  virtual ~ProtoIStream() {}

  // Reads the next record into m; false at the end, on a short record or on a
  // record whose bytes do not parse.
  bool getNext(google::protobuf::MessageLite *m);
  // Starts again with the first record.
  void reset();

 private:
  Logger m_log;
  std::istream *m_infile;
  std::vector<char> m_buffer;
};

}  // namespace tesk

#endif
