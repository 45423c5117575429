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
  m_infile->read(reinterpret_cast<char *>(len), 4);
  if (!m_infile->good()) return false;
  const uint32_t size = (uint32_t(len[0]) << 24) | (uint32_t(len[1]) << 16) | (uint32_t(len[2]) << 8) | len[3];
  // Grow the buffer only as far as data actually arrives, so a damaged length
  // cannot make us reserve gigabytes for a record that is not there.
  const size_t chunk = 1 << 16;
  size_t have = 0;
  while (have < size) {
    size_t want = std::min<size_t>(chunk, size - have);
    if (m_buffer.size() < have + want) m_buffer.resize(have + want);
    m_infile->read(m_buffer.data() + have, static_cast<std::streamsize>(want));
    if (!m_infile->good()) return false;
    have += want;
  }
  return m->ParseFromArray(m_buffer.data(), static_cast<int>(size));
}

void ProtoIStream::reset() {
  m_infile->clear();
  m_infile->seekg(0, std::ios::beg);
}

}  // namespace tesk
