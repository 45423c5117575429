// Gzip streams and length-prefixed trace records: the wire bytes against a
// golden string (length prefix, field order, group tags), the gzip file
// against the host gzip, reading back, and the failure paths.
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <string>

#include "core/comm/TracePlugin.pb.h"
#include "core/util/ProtoStream.h"
#include "core/util/gzstream/gzstream.h"
#include "support/kv_test_support.h"

// Counts every allocation of the test binary, so a test can show that a code
// path allocates nothing.
static unsigned long g_allocations = 0;
void *operator new(size_t n) {
  ++g_allocations;
  if (void *p = malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }

namespace {

std::string hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The three known records: an instruction with a tick delta, a memory write
// in the same tick, and a full-trace read of an unmapped address.
std::vector<Trace_Event> knownRecords() {
  std::vector<Trace_Event> r(3);
  r[0].set_ip(0x100000);
  r[0].set_time_delta(5);
  r[0].set_cr3(0x1000);

  r[1].set_ip(0x100005);
  r[1].set_linear_memory_address(0x2000);
  r[1].set_physical_memory_address(0x2000);
  r[1].set_width(4);
  r[1].set_accesstype(Trace_Event::WRITE);
  r[1].set_cr3(0x1000);

  r[2].set_ip(0x100007);
  r[2].set_time_delta(1);
  r[2].set_linear_memory_address(0x2004);
  r[2].set_physical_memory_address(~uint64_t(0));
  r[2].set_width(8);
  r[2].set_accesstype(Trace_Event::READ);
  r[2].set_cr3(0x1000);
  Trace_Event_Extended *ext = r[2].mutable_trace_ext();
  ext->set_data(0x1122);
  Trace_Event_Extended::Registers *rax = ext->add_registers();
  rax->set_id(0);
  rax->set_value(0x2004);
  rax->set_value_deref(0x44332211);
  Trace_Event_Extended::Registers *flags = ext->add_registers();
  flags->set_id(17);
  flags->set_value(0x202);
  return r;
}

// Each record: 4-byte big-endian length, then the fields in field-number
// order (ip 1, physical 2, width 3, accesstype 4, trace_ext 5, time_delta 6,
// linear 7, cr3 8); registers entries framed by the group tags 0x33 / 0x34.
const char kGoldenHex[] =
    "00000009"
    "088080403005408020"
    "00000011"
    "08858040" "108040" "1804" "2002" "388040" "408020"
    "00000034"
    "08878040" "10ffffffffffffffffff01" "1808" "2001"
    "2a17" "28a222" "33" "0800" "108440" "1891c4cca104" "34" "33" "0811" "108204" "34"
    "3001" "388440" "408020";

TEST(ProtoStream, KnownRecordsGoldenBytesGzipFileAndReadBack) {
  const std::string dir = kvtest::make_temp_dir("core_trace");
  const std::string path = dir + "/trace.pb";
  const std::vector<Trace_Event> records = knownRecords();
  {
    ogzstream out(path.c_str());
    ASSERT_TRUE(out.good());
    tesk::ProtoOStream ps(&out);
    for (const Trace_Event &e : records) EXPECT_TRUE(ps.writeMessage(&e));
    out.close();
    EXPECT_TRUE(out.good());
  }
  int rc = -1;
  kvtest::shell_output("gzip -t '" + path + "'", &rc);
  EXPECT_EQ(rc, 0) << "gzip -t rejects the trace";
  const std::string raw = kvtest::shell_output("gzip -dc '" + path + "'", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(hex(raw), kGoldenHex);

  igzstream in(path.c_str());
  ASSERT_TRUE(in.good());
  tesk::ProtoIStream reader(&in);
  for (int pass = 0; pass < 2; ++pass) {  // the second pass after reset()
    Trace_Event e;
    for (const Trace_Event &want : records) {
      ASSERT_TRUE(reader.getNext(&e)) << "pass " << pass;
      EXPECT_EQ(e.SerializeAsString(), want.SerializeAsString());
      EXPECT_EQ(e.DebugString(), want.DebugString());
    }
    EXPECT_FALSE(reader.getNext(&e));
    reader.reset();
  }
}

TEST(ProtoStream, FramingOfEmptyAnd300ByteMessages) {
  std::stringstream s;
  tesk::ProtoOStream ps(&s);
  Trace_Event_Extended empty;
  ASSERT_TRUE(ps.writeMessage(&empty));
  Trace_Event_Extended big;
  while (big.ByteSizeLong() < 300) big.add_registers()->set_id(1);  // 4 bytes per entry
  ASSERT_EQ(big.ByteSizeLong(), 300u);
  ASSERT_TRUE(ps.writeMessage(&big));
  const std::string bytes = s.str();
  ASSERT_EQ(bytes.size(), 4u + 4u + 300u);
  EXPECT_EQ(hex(bytes.substr(0, 8)), "000000000000012c");
  EXPECT_EQ(hex(bytes.substr(8, 4)), "33080134");

  tesk::ProtoIStream reader(&s);
  Trace_Event_Extended e;
  e.set_data(7);
  ASSERT_TRUE(reader.getNext(&e));
  EXPECT_EQ(e.ByteSizeLong(), 0u);
  ASSERT_TRUE(reader.getNext(&e));
  EXPECT_EQ(e.registers_size(), 75);
  EXPECT_FALSE(reader.getNext(&e));
  reader.reset();
  ASSERT_TRUE(reader.getNext(&e));
  EXPECT_EQ(e.ByteSizeLong(), 0u);
}

TEST(ProtoStream, ShortAndDamagedInputEndsTheRecordsSayingWhy) {
  using Status = tesk::ProtoIStream::Status;
  Trace_Event ev = knownRecords()[1];
  std::string one;
  {
    std::ostringstream s;
    tesk::ProtoOStream ps(&s);
    ps.writeMessage(&ev);
    one = s.str();
  }
  const uint64_t n1 = one.size(), body = n1 - 4;
  struct {
    const char *what;
    std::string bytes;
    int good;  // records read before getNext says false
    Status status;
    uint32_t length;  // of the record that failed
    uint64_t have;    // of its bytes (of the length's, cut inside it)
  } cases[] = {
      {"empty input", "", 0, Status::End, 0, 0},
      {"two whole records", one + one, 2, Status::End, 0, 0},
      {"three bytes of a length", one.substr(0, 3), 0, Status::CutLength, 0, 3},
      {"last record cut short", one + one.substr(0, n1 - 1), 1, Status::CutRecord, uint32_t(body), body - 1},
      {"length far beyond the data", one + std::string("\xff\xff\xff\xf0\x08\x01", 6), 1, Status::TooLong,
       0xfffffff0u, 0},
      {"length beyond the limit", one + std::string("\x00\x01\x00\x01", 4) + std::string(65537, '\0'), 1,
       Status::TooLong, 65537, 0},
      {"bytes that are no record (required ip missing)", std::string("\x00\x00\x00\x02\x18\x04", 6), 0,
       Status::BadMessage, 2, 2},
  };
  for (const auto &c : cases) {
    std::istringstream in(c.bytes);
    tesk::ProtoIStream reader(&in);
    reader.setMaxLength(65536);
    google::protobuf::LogSilencer quiet;  // the record that does not parse is expected
    Trace_Event e;
    int n = 0;
    while (n < 5 && reader.getNext(&e)) ++n;
    EXPECT_EQ(n, c.good) << c.what;
    EXPECT_EQ(reader.status(), c.status) << c.what;
    EXPECT_EQ(reader.position(), c.good * n1) << c.what;
    EXPECT_EQ(reader.lastLength(), c.length) << c.what;
    EXPECT_EQ(reader.lastHave(), c.have) << c.what;
  }
}

// Reading a gzip file tells a clean end from one cut short, a damaged
// member and bytes after the last member; a damaged member's data starts
// where that member does. The files are made by the host gzip.
TEST(GzStream, ReadingTellsWhyTheDataEnded) {
  const std::string dir = kvtest::make_temp_dir("core_gz_read");
  std::string a(100000, 'a'), b;
  uint32_t x = 7;
  for (int i = 0; i < 100000; ++i) b += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  kvtest::write_file(dir + "/a", a);
  kvtest::write_file(dir + "/b", b);
  // Two members: a's, then b's, which is long and does not compress.
  kvtest::shell_output("cd '" + dir + "' && gzip -c a > two.gz && gzip -c b >> two.gz && gzip -c a > one.gz");
  const uint64_t first = kvtest::read_file(dir + "/one.gz").size();
  const uint64_t size = kvtest::read_file(dir + "/two.gz").size();
  using E = gzstreambuf::read_error;
  const struct {
    const char *what;
    std::string make;  // bad from two.gz
    E error;
    uint64_t data;      // bytes read; 0: all of the first member, part of the second
    uint64_t members;   // begun
  } cases[] = {
      {"two whole members", "cp two.gz bad", E::none, 200000, 2},
      {"cut inside the second", "head -c " + std::to_string(size - 1000) + " two.gz > bad", E::cut, 0, 2},
      {"cut after a member's first byte", "head -c " + std::to_string(first + 1) + " two.gz > bad", E::cut, 100000, 2},
      {"second member's data check", "cp two.gz bad && printf '\\377' | dd of=bad bs=1 seek=" +
       std::to_string(size - 8) + " conv=notrunc", E::damaged, 0, 2},
      {"garbage behind", "{ cat two.gz; printf 'xyz'; } > bad", E::trailing, 200000, 2},
      {"no gzip data at all", "cp b bad", E::none, 100000, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    int rc = -1;
    kvtest::shell_output("cd '" + dir + "' && { " + c.make + "; } 2>/dev/null", &rc);
    ASSERT_EQ(rc, 0);
    igzstream in((dir + "/bad").c_str());
    ASSERT_TRUE(in.good());
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(in.rdbuf()->error(), c.error) << in.rdbuf()->error_text();
    EXPECT_EQ(in.rdbuf()->error_text().empty(), c.error == E::none) << in.rdbuf()->error_text();
    EXPECT_EQ(in.rdbuf()->members(), c.members);
    if (c.data == 0) {
      // What came of the cut or damaged member before the end was found.
      EXPECT_GT(got.size(), 100000u);
      EXPECT_LT(got.size(), 200000u);
    } else {
      EXPECT_EQ(got.size(), c.data);
    }
    EXPECT_TRUE(got.compare(0, std::min<size_t>(got.size(), 100000), c.members == 0 ? b : a, 0,
                            std::min<size_t>(got.size(), 100000)) == 0);
    if (c.members == 2) {
      EXPECT_EQ(in.rdbuf()->member_offset(), first);
      EXPECT_EQ(in.rdbuf()->member_data_offset(), 100000u);
      EXPECT_TRUE(got.size() <= 100000 || got.compare(100000, std::string::npos, b, 0, got.size() - 100000) == 0);
    }
    // Rewinding starts afresh, the error gone until it is met again.
    in.clear();
    in.seekg(0);
    EXPECT_EQ(in.rdbuf()->error(), E::none);
    EXPECT_EQ(in.rdbuf()->members(), 0u);
    EXPECT_EQ(in.get(), c.members == 0 ? b[0] & 0xff : 'a');
  }
}

TEST(ProtoStream, WriteToABadStreamIsReported) {
  std::ostringstream s;
  s.setstate(std::ios::badbit);
  tesk::ProtoOStream ps(&s);
  Trace_Event ev = knownRecords()[0];
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ps.writeMessage(&ev));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ProtoStream] Could not write to file!\n");
}

TEST(ProtoStream, WritingARecordAllocatesNothing) {
  const std::string dir = kvtest::make_temp_dir("core_trace_alloc");
  ogzstream out((dir + "/t.pb").c_str());
  tesk::ProtoOStream ps(&out);
  std::vector<Trace_Event> records = knownRecords();
  for (const Trace_Event &e : records) ps.writeMessage(&e);  // the buffer reaches its size
  const unsigned long before = g_allocations;
  for (int i = 0; i < 20000; ++i) {
    Trace_Event &e = records[i % 3];
    e.set_ip(0x100000 + i);
    ps.writeMessage(&e);
  }
  EXPECT_EQ(g_allocations - before, 0u);
  out.close();
  EXPECT_TRUE(out.good());
}

TEST(GzStream, OpenFailuresLeaveTheStreamBadAndTheFileUntouched) {
  const std::string dir = kvtest::make_temp_dir("core_gz");
  ogzstream nodir((dir + "/missing/trace.pb").c_str());
  EXPECT_TRUE(nodir.bad());

  const std::string keep = dir + "/keep.pb";
  kvtest::write_file(keep, "precious");
  const std::ios::openmode bad_modes[] = {std::ios::in | std::ios::out, std::ios::out | std::ios::app,
                                          std::ios::out | std::ios::ate};
  for (std::ios::openmode m : bad_modes) {
    ogzstream s(keep.c_str(), m);
    EXPECT_TRUE(s.bad()) << m;
    EXPECT_FALSE(s.rdbuf()->is_open());
  }
  EXPECT_EQ(kvtest::read_file(keep), "precious");

  ogzstream twice(keep.c_str());
  ASSERT_TRUE(twice.good());
  twice.open(keep.c_str());  // already open
  EXPECT_TRUE(twice.bad());
}

TEST(GzStream, LargeTextRoundTripThroughTheHostGzip) {
  const std::string dir = kvtest::make_temp_dir("core_gz_text");
  const std::string path = dir + "/text.gz";
  // Several times the stream's buffer: small writes that straddle its end,
  // then one write far larger than the buffer.
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "line " + std::to_string(i) + "\n";
  const size_t half = text.size() / 2;
  {
    ogzstream out(path.c_str());
    for (size_t at = 0; at < half; at += 7) out.write(text.data() + at, std::min<size_t>(7, half - at));
    out.write(text.data() + half, static_cast<std::streamsize>(text.size() - half));
    out.close();
    ASSERT_TRUE(out.good());
  }
  int rc = -1;
  EXPECT_EQ(kvtest::shell_output("gzip -dc '" + path + "'", &rc), text);
  EXPECT_EQ(rc, 0);
  kvtest::shell_output("printf 'abc\\ndef' | gzip -c > '" + dir + "/host.gz'", &rc);
  igzstream in((dir + "/host.gz").c_str());
  std::string a, b;
  std::getline(in, a);
  std::getline(in, b);
  EXPECT_EQ(a, "abc");
  EXPECT_EQ(b, "def");
  EXPECT_TRUE(in.eof());
}

// A stream of records of every size, with partial flushes and single
// characters between them, written to path with the given number of
// compressor threads; returns the bytes written.
std::string write_records(const std::string &path, unsigned threads, size_t size) {
  const unsigned keep = gzstreambuf::compressor_threads();
  gzstreambuf::set_compressor_threads(threads);
  std::string data;
  uint32_t x = 12345;
  ogzstream out(path.c_str());
  gzstreambuf::set_compressor_threads(keep);
  EXPECT_TRUE(out.good());
  for (int record = 0; data.size() < size; ++record) {
    x = x * 1103515245u + 12345u;
    const size_t n = 1 + (x >> 16) % 300;
    std::string r(n, static_cast<char>('a' + record % 7));
    for (size_t k = 0; k < n; k += 9) r[k] = static_cast<char>(x >> (k % 24));
    out.write(r.data(), static_cast<std::streamsize>(n));
    data += r;
    if (record % 97 == 0) out.flush();
    if (record % 13 == 0) {
      out.put('\n');
      data += '\n';
    }
  }
  out.close();
  EXPECT_TRUE(out.good());
  return data;
}

// Gzip members in a file, each header to its trailer (zlib's inflate stops
// at a member's end).
unsigned count_members(const std::string &file) {
  unsigned members = 0;
  size_t at = 0;
  while (at < file.size()) {
    z_stream z = {};
    if (inflateInit2(&z, MAX_WBITS + 16) != Z_OK) return 0;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(file.data() + at));
    z.avail_in = static_cast<uInt>(file.size() - at);
    char sink[1 << 14];
    int rc;
    do {
      z.next_out = reinterpret_cast<Bytef *>(sink);
      z.avail_out = sizeof sink;
      rc = inflate(&z, Z_NO_FLUSH);
    } while (rc == Z_OK);
    at = file.size() - z.avail_in;
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return 0;
    ++members;
  }
  return members;
}

// Without compressor threads the writer's gzip calls give exactly the bytes
// zlib writes for the same data in one call.
TEST(GzStream, TheWritersOwnCompressionGivesTheBytesOfOneGzipWrite) {
  const std::string dir = kvtest::make_temp_dir("core_gz_own");
  const std::string path = dir + "/own.gz", ref = dir + "/reference.gz";
  const std::string data = write_records(path, 0, 20u << 16);
  gzFile f = gzopen(ref.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(gzwrite(f, data.data(), static_cast<unsigned>(data.size())), static_cast<int>(data.size()));
  ASSERT_EQ(gzclose(f), Z_OK);
  EXPECT_TRUE(kvtest::read_file(path) == kvtest::read_file(ref));
}

// Through the compressor threads the file is a row of complete gzip members
// which every reader takes as one stream, decompressing to the bytes the
// writer's own compression gives: zcat and gzip -t, python's gzip, and this
// project's reader. Sizes: nothing at all, less than a block, a block's
// worth exactly around its edge, and many blocks.
TEST(GzStream, CompressorThreadsWriteOneGzipStreamOfTheSameBytes) {
  const std::string dir = kvtest::make_temp_dir("core_gz_pool");
  const std::string ref = dir + "/reference.gz";
  const size_t sizes[] = {0, 1000, 256 * 1024 - 1, 256 * 1024 + 1, 2u << 20};
  for (size_t size : sizes) {
    const std::string data = write_records(ref, 0, size);
    for (unsigned threads : {1u, 3u, 8u}) {
      SCOPED_TRACE("size " + std::to_string(size) + ", threads " + std::to_string(threads));
      const std::string path = dir + "/pool.gz";
      EXPECT_TRUE(write_records(path, threads, size) == data);
      const std::string file = kvtest::read_file(path);
      const unsigned members = count_members(file);
      EXPECT_GE(members, 1u);
      if (size > (1u << 20)) {
        EXPECT_GT(members, 4u);
      }
      int rc = -1;
      kvtest::shell_output("gzip -t '" + path + "'", &rc);
      EXPECT_EQ(rc, 0);
      EXPECT_TRUE(kvtest::shell_output("zcat '" + path + "'", &rc) == data);
      EXPECT_EQ(rc, 0);
      const std::string py = kvtest::shell_output(
          "python3 -c 'import gzip,hashlib,sys; d=gzip.open(sys.argv[1]).read(); print(len(d), "
          "hashlib.sha256(d).hexdigest())' '" +
              path + "'",
          &rc);
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(py, kvtest::shell_output("zcat '" + ref + "' | python3 -c 'import hashlib,sys; d=sys.stdin.buffer.read(); "
                                         "print(len(d), hashlib.sha256(d).hexdigest())'"));
      igzstream in(path.c_str());
      std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_TRUE(back == data);
    }
  }
}

// A write that could not be made fails the stream by its close at the
// latest, and the stream is closed all the same: whether the file fills in
// the middle of the stream or only the last block's write at the close
// fails, with the writer compressing itself or through threads.
TEST(GzStream, AFailedWriteFailsTheStreamByItsClose) {
  std::string noise(1 << 16, '\0');
  uint32_t x = 1;
  for (char &c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  const unsigned keep = gzstreambuf::compressor_threads();
  for (unsigned threads : {0u, 1u, 4u}) {
    for (int blocks : {32, 1}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", buffers " + std::to_string(blocks));
      gzstreambuf::set_compressor_threads(threads);
      ogzstream out("/dev/full");
      gzstreambuf::set_compressor_threads(keep);
      ASSERT_TRUE(out.good());
      for (int i = 0; i < blocks && out.good(); ++i)
        out.write(noise.data(), static_cast<std::streamsize>(blocks == 1 ? 100 : noise.size()));
      out.close();
      EXPECT_TRUE(out.fail());
      EXPECT_FALSE(out.rdbuf()->is_open());
    }
  }
}

}  // namespace
