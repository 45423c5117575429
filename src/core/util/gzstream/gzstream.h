// Standard-library streams over a gzip file: ogzstream writes compressed
// data, igzstream reads it back. Writing fills blocks of the record stream
// that a pool of compressor threads turns into complete gzip members, each
// on its own, and writes to the file in stream order: the file is one gzip
// stream of several members, which every gzip reader reads as one, and the
// bytes it decompresses to are the bytes written. The writer waits only
// when every block is taken; close() writes the last block and ends the
// pool. With no compressor threads the writer makes the gzip library's
// calls itself, into a single member.
// Reading inflates member after member in a fixed amount of memory, and
// tells why the data ended early (error()): a file cut inside a member, a
// damaged member, or bytes after the last member that are no gzip data.
// A file that is no gzip data at all reads as it is, as the gzip library's
// reader does.
#ifndef TESK_UTIL_GZSTREAM_H
#define TESK_UTIL_GZSTREAM_H

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>

class gzstreambuf : public std::streambuf {
 public:
  gzstreambuf() : file(nullptr), opened(false), mode(0) {
    setp(buffer, buffer + (bufferSize - 1));
    setg(buffer + 4, buffer + 4, buffer + 4);
  }
  ~gzstreambuf() override { close(); }

  gzstreambuf(const gzstreambuf &) = delete;
  gzstreambuf &operator=(const gzstreambuf &) = delete;

  // Opens name for reading or for writing (not both, no append). Null on
  // failure, and always when a file is open already.
  gzstreambuf *open(const char *name, int open_mode);
  // Writes what is pending and closes the file; null when none was open or
  // the gzip library reported an error.
  gzstreambuf *close();
  bool is_open() const { return opened; }

  // Why reading ended before the end of the file, if it did.
  enum class read_error {
    none,
    cut,       // the file ends inside a gzip member
    damaged,   // a member's compressed data, header or check values are wrong
    trailing,  // after the last whole member come bytes that are no gzip member
    io,        // reading the file failed
  };
  read_error error() const;
  // The error in words ("" for none): zlib's reason for a damaged member,
  // the system's for a failed read.
  std::string error_text() const;
  // Gzip members begun so far; where the current one starts in the file and
  // in the data read from it. The data a damaged member gave before its
  // fault was found cannot be trusted: it starts at member_data_offset().
  uint64_t members() const;
  uint64_t member_offset() const;
  uint64_t member_data_offset() const;

 protected:
  int overflow(int c = EOF) override;
  // A write that fits the put area is one copy (the trace writer's records
  // all do); the rest go the general way, through overflow.
  std::streamsize xsputn(const char *s, std::streamsize n) override {
    if (__builtin_expect(n > 0 && n <= epptr() - pptr(), 1)) {
      memcpy(pptr(), s, static_cast<size_t>(n));
      pbump(static_cast<int>(n));
      return n;
    }
    return std::streambuf::xsputn(s, n);
  }
  int underflow() override;
  int sync() override;
  // Input files can be rewound to their start (and only that), so a reader
  // can go over a trace again.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

 private:
  // 4 bytes put-back, then the read-ahead, or the pending output when the
  // writer compresses itself: large enough that the gzip library sees few,
  // big writes.
  static const int bufferSize = 4 + 65536;
  // Hands the put area's bytes on (to the gzip library, or as a full block
  // to the pool) and starts it afresh; EOF when a write failed, this one or
  // an earlier one.
  int flush_buffer();
  // Writes the put area as the pool's last block, waits for every block to
  // be written and ends the pool; false when a write failed.
  bool finish_blocks();
  // Opens name for writing through the compressor threads.
  bool open_pool(const char *name);

  gzFile file;
  char buffer[bufferSize];
  bool opened;
  int mode;
  // The compressor threads and their blocks, while writing through them.
  struct block_pool;
  block_pool *pool = nullptr;
  // The file and the decompressor, while reading.
  struct inflater;
  inflater *in = nullptr;

 public:
  // Compressor threads of the streams opened for writing from now on; 0
  // makes the writer compress itself. The default suits the host.
  static void set_compressor_threads(unsigned n);
  static unsigned compressor_threads();
};

class gzstreambase : virtual public std::ios {
 public:
  gzstreambase() { init(&buf); }
  gzstreambase(const char *name, int open_mode);
  ~gzstreambase() override;
  void open(const char *name, int open_mode);
  void close();
  gzstreambuf *rdbuf() { return &buf; }

 protected:
  gzstreambuf buf;
};

class igzstream : public gzstreambase, public std::istream {
 public:
  igzstream() : std::istream(&buf) {}
  // Opened only once the stream is built: its constructor resets the state.
  explicit igzstream(const char *name, int open_mode = std::ios::in) : std::istream(&buf) {
    gzstreambase::open(name, open_mode);
  }
  gzstreambuf *rdbuf() { return gzstreambase::rdbuf(); }
  void open(const char *name, int open_mode = std::ios::in) { gzstreambase::open(name, open_mode); }
};

class ogzstream : public gzstreambase, public std::ostream {
 public:
  ogzstream() : std::ostream(&buf) {}
  explicit ogzstream(const char *name, int open_mode = std::ios::out) : std::ostream(&buf) {
    gzstreambase::open(name, open_mode);
  }
  gzstreambuf *rdbuf() { return gzstreambase::rdbuf(); }
  void open(const char *name, int open_mode = std::ios::out) { gzstreambase::open(name, open_mode); }
};

#endif
