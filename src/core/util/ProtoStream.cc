#include "core/util/ProtoStream.h"

#include <algorithm>

namespace tesk {

ProtoOStream::ProtoOStream(std::ostream *outfile)
    : m_log("TESK*", true, std::cout), m_outfile(outfile), m_state(outfile) {
  m_log.setDescription("ProtoStream");
  m_log.showTime(false);
}

bool ProtoOStream::writeMessage(const google::protobuf::MessageLite *m) {
  const size_t size = m->ByteSizeLong();
  if (!ready(size)) return false;
  if (m_buffer.size() < 4 + size) m_buffer.resize(4 + size);
  // ByteSizeLong() above cached the sizes that this serializer relies on.
  m->SerializeWithCachedSizesToArray(m_buffer.data() + 4);
  return writeEncoded(m_buffer.data(), size);
}

bool ProtoOStream::ready(size_t size) {
  if (size > UINT32_MAX) {
    m_log << "Message too large for a record: " << size << " bytes" << std::endl;
    return false;
  }
  // A stream that is no longer good takes nothing (as the stream's own write
  // would); one gone bad is reported.
  if (!m_outfile->good()) {
    m_log << "Could not write to file!" << std::endl;
    return false;
  }
  return true;
}

bool ProtoOStream::failedWrite() {
  m_outfile->setstate(std::ios::badbit);
  m_log << "Could not write to file!" << std::endl;
  return false;
}

ProtoIStream::ProtoIStream(std::istream *infile) : m_log("TESK*", true, std::cout), m_infile(infile) {
  m_log.setDescription("ProtoStream");
  m_log.showTime(false);
}

bool ProtoIStream::getNext(google::protobuf::MessageLite *m) {
  unsigned char len[4];
  m_length = 0;
  m_infile->read(reinterpret_cast<char *>(len), 4);
  m_have = static_cast<uint64_t>(m_infile->gcount());
  if (!m_infile->good()) {
    m_status = m_have == 0 ? Status::End : Status::CutLength;
    return false;
  }
  const uint32_t size = (uint32_t(len[0]) << 24) | (uint32_t(len[1]) << 16) | (uint32_t(len[2]) << 8) | len[3];
  m_length = size;
  m_have = 0;
  if (size > m_maxLength) {
    m_status = Status::TooLong;
    return false;
  }
  // Grow the buffer only as far as data actually arrives, so a damaged length
  // cannot make us reserve gigabytes for a record that is not there.
  const size_t chunk = 1 << 16;
  while (m_have < size) {
    size_t want = std::min<size_t>(chunk, size - m_have);
    if (m_buffer.size() < m_have + want) m_buffer.resize(m_have + want);
    m_infile->read(m_buffer.data() + m_have, static_cast<std::streamsize>(want));
    m_have += static_cast<uint64_t>(m_infile->gcount());
    if (!m_infile->good()) {
      m_status = Status::CutRecord;
      return false;
    }
  }
  if (!m->ParseFromArray(m_buffer.data(), static_cast<int>(size))) {
    m_status = Status::BadMessage;
    return false;
  }
  m_position += 4 + uint64_t(size);
  m_status = Status::Record;
  return true;
}

void ProtoIStream::reset() {
  m_infile->clear();
  m_infile->seekg(0, std::ios::beg);
  m_status = Status::End;
  m_position = 0;
  m_length = 0;
  m_have = 0;
}

}  // namespace tesk
