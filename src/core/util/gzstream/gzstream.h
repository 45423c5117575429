// Standard-library streams over a gzip file: ogzstream writes compressed
// data, igzstream reads it back. Writing hands every full buffer to a
// compressor thread of the stream's own, which makes exactly the gzip calls
// the writer would make itself, in the same order, while the writer fills
// the next of a small ring of buffers; the writer waits when all are taken,
// and close() waits for the thread and ends it.
#ifndef TESK_UTIL_GZSTREAM_H
#define TESK_UTIL_GZSTREAM_H

#include <pthread.h>
#include <zlib.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <istream>
#include <ostream>
#include <streambuf>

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
  // 4 bytes put-back, then the read-ahead or the pending output: large enough
  // that the gzip library sees few, big writes, and that the tracer and the
  // compressor each keep the caches to themselves for a while.
  static const int bufferSize = 4 + 65536;
  // Writes the put area's bytes (through the compressor when it runs) and
  // starts it afresh; EOF when a write failed, this one or an earlier one.
  int flush_buffer();
  // The compressor thread: started by open for writing (without it the
  // writer compresses itself), stopped by close after its last write.
  void start_compressor();
  void stop_compressor();
  static void *compressor_main(void *self);
  void compress_loop();

  // Output buffers: `buffer` and the rest of the ring (allocated while the
  // compressor runs). Enough of them that a compressor kept off a core for
  // a few milliseconds on a busy host does not stop the writer.
  static const unsigned kOutputBuffers = 8;
  char *ring(unsigned n) { return n == 0 ? buffer : spare + (n - 1) * bufferSize; }

  gzFile file;
  char buffer[bufferSize];
  char *spare = nullptr;
  unsigned writing = 0;  // the ring buffer the writer fills
  bool opened;
  int mode;
  bool threaded = false;
  pthread_t compressor;
  std::mutex lock;
  std::condition_variable changed;
  // Handed over, not taken yet, in ring order from queued_first.
  unsigned queued_first = 0, queued = 0;
  unsigned queued_len[kOutputBuffers] = {};
  bool busy = false;      // the compressor is writing a buffer
  bool stopping = false;
  bool failed = false;    // a write of the compressor failed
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
