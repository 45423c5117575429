#include "core/util/gzstream/gzstream.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

// Blocks of the record stream in flight between the writer, the compressor
// threads and the file. Block number n lives in slot n % slots; the writer
// fills block `submitted`, the threads take blocks from `taken` on, and
// whichever thread finds the next block to write compressed writes it and
// the ones after it that are ready, so the file gets them in order.
struct gzstreambuf::block_pool {
  // Large enough that a member's fresh dictionary costs next to nothing,
  // small enough that the writer's block stays in the caches for a while.
  static const unsigned kBlockSize = 256 * 1024;
  static const unsigned kMaxThreads = 16;

  struct slot_t {
    char *in = nullptr;
    unsigned in_len = 0;
    unsigned char *out = nullptr;
    unsigned out_len = 0;
    bool compressed = false;
  };

  // A compressor thread and its stream; the first one's stream is the
  // writer's own when no thread runs.
  struct worker_t {
    block_pool *pool;
    pthread_t id;
    z_stream z;
    bool ready = false;  // z initialised
  };

  int fd = -1;
  unsigned threads = 0;  // running; none: the writer compresses each block
  unsigned slots = 0;
  unsigned out_size = 0;
  slot_t slot[2 * kMaxThreads + 2];
  worker_t worker[kMaxThreads];

  std::mutex lock;
  std::condition_variable work;  // a block to take, or stopping
  std::condition_variable freed;  // a block written
  uint64_t submitted = 0, taken = 0, written = 0;
  bool writing = false;  // a thread is writing blocks out
  bool stopping = false;
  bool failed = false;  // a compression or a write failed

  ~block_pool() {
    for (slot_t &s : slot) {
      delete[] s.in;
      delete[] s.out;
    }
    for (worker_t &w : worker)
      if (w.ready) deflateEnd(&w.z);
  }

  static bool init_stream(z_stream *z) {
    memset(z, 0, sizeof *z);
    // The gzip library's own parameters for "wb": default level, a gzip
    // header and trailer around each member.
    return deflateInit2(z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }

  // One complete gzip member for the block; false when zlib refused.
  bool compress(z_stream *z, slot_t *s) {
    if (deflateReset(z) != Z_OK) return false;
    z->next_in = reinterpret_cast<Bytef *>(s->in);
    z->avail_in = s->in_len;
    z->next_out = s->out;
    z->avail_out = out_size;
    const int rc = deflate(z, Z_FINISH);
    s->out_len = out_size - z->avail_out;
    return rc == Z_STREAM_END;
  }

  bool write_all(const unsigned char *p, size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }

  // With the lock held: writes the compressed blocks that are next in
  // order, unless another thread is at it already (it writes these too).
  void write_ready(std::unique_lock<std::mutex> &hold) {
    if (writing) return;
    writing = true;
    while (written < taken && slot[written % slots].compressed) {
      slot_t &s = slot[written % slots];
      const bool skip = failed;
      hold.unlock();
      const bool ok = skip || write_all(s.out, s.out_len);
      hold.lock();
      if (!ok) failed = true;
      s.compressed = false;
      ++written;
      freed.notify_all();
    }
    writing = false;
  }

  // With the lock held: compresses the next block there is to take and
  // writes what is ready.
  void take_one(std::unique_lock<std::mutex> &hold, z_stream *z) {
    slot_t &s = slot[taken++ % slots];
    hold.unlock();
    const bool ok = compress(z, &s);
    hold.lock();
    if (!ok) failed = true;
    s.compressed = true;
    write_ready(hold);
  }

  static void *thread_main(void *self) {
    worker_t *w = static_cast<worker_t *>(self);
    block_pool *p = w->pool;
    std::unique_lock<std::mutex> hold(p->lock);
    for (;;) {
      p->work.wait(hold, [p] { return p->taken < p->submitted || p->stopping; });
      if (p->taken == p->submitted) return nullptr;  // stopping, nothing left
      p->take_one(hold, &w->z);
    }
  }

  // The block the writer fills next, once it has been written out.
  slot_t &next_for_writer(std::unique_lock<std::mutex> &hold) {
    freed.wait(hold, [this] { return submitted - written < slots; });
    return slot[submitted % slots];
  }

  // Hands the writer's block over with len bytes.
  void submit(std::unique_lock<std::mutex> &hold, unsigned len) {
    slot[submitted % slots].in_len = len;
    ++submitted;
    if (threads == 0) {
      take_one(hold, &worker[0].z);
    } else {
      work.notify_one();
    }
  }
};

// The read side: the file, its read-ahead and the gzip members' inflater.
// Each member is inflated to its end (its trailer checked) before the next
// one starts, and a fill of the stream's buffer stops at a member's end, so
// that the reader sees where each member's data begins.
struct gzstreambuf::inflater {
  static const unsigned kInSize = 1 << 16;
  enum state_t { AT_MEMBER, IN_MEMBER, DIRECT, DONE };

  int fd = -1;
  z_stream z;
  bool z_ready = false;
  unsigned char buf[kInSize];
  bool eof = false;        // the file has no more bytes
  uint64_t read_total = 0;  // bytes read from the file
  state_t state = AT_MEMBER;
  uint64_t data_total = 0;  // bytes handed to the stream
  uint64_t members = 0, member_at = 0, member_data_at = 0;
  read_error error = read_error::none;
  std::string error_text;

  ~inflater() {
    if (z_ready) inflateEnd(&z);
    if (fd >= 0) ::close(fd);
  }

  uint64_t file_offset() const { return read_total - z.avail_in; }

  // Reads more of the file behind what is left; false at its end or on a
  // failed read (recorded).
  bool fill() {
    if (eof) return false;
    if (z.avail_in > 0 && z.next_in != buf) memmove(buf, z.next_in, z.avail_in);
    z.next_in = buf;
    for (;;) {
      const ssize_t n = ::read(fd, buf + z.avail_in, kInSize - z.avail_in);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail(read_error::io, strerror(errno));
      if (n <= 0) {
        eof = true;
        return false;
      }
      z.avail_in += static_cast<uInt>(n);
      read_total += static_cast<uint64_t>(n);
      return true;
    }
  }

  void fail(read_error e, const char *text) {
    if (error == read_error::none) {
      error = e;
      error_text = text;
    }
    state = DONE;
  }

  void rewind() {
    if (lseek(fd, 0, SEEK_SET) != 0) {
      fail(read_error::io, strerror(errno));
      return;
    }
    z.next_in = buf;
    z.avail_in = 0;
    eof = false;
    read_total = data_total = members = member_at = member_data_at = 0;
    state = AT_MEMBER;
    error = read_error::none;
    error_text.clear();
  }

  // Up to cap bytes of data into out; 0 at the end of the data or on an
  // error (error tells which).
  unsigned produce(char *out, unsigned cap) {
    for (;;) {
      switch (state) {
        case AT_MEMBER: {
          while (z.avail_in < 2 && fill()) {
          }
          if (state == DONE) return 0;  // the read failed
          if (z.avail_in == 0) {
            state = DONE;
            return 0;
          }
          const bool magic = z.next_in[0] == 0x1f && (z.avail_in < 2 || z.next_in[1] == 0x8b);
          if (!magic) {
            // As the gzip library does: a file of other data reads as it is.
            if (members == 0) {
              state = DIRECT;
              continue;
            }
            fail(read_error::trailing, ("the file goes on after the last gzip member with data that is no gzip member"
                                        " (from byte " + std::to_string(file_offset()) + ")").c_str());
            return 0;
          }
          if (z_ready ? inflateReset(&z) != Z_OK : inflateInit2(&z, MAX_WBITS + 16) != Z_OK) {
            fail(read_error::damaged, "the gzip library cannot start inflating");
            return 0;
          }
          z_ready = true;
          ++members;
          member_at = file_offset();
          member_data_at = data_total;
          state = IN_MEMBER;
          continue;
        }
        case IN_MEMBER: {
          z.next_out = reinterpret_cast<Bytef *>(out);
          z.avail_out = cap;
          while (z.avail_out > 0) {
            if (z.avail_in == 0 && !fill()) {
              if (state != DONE) fail(read_error::cut, "the file ends inside a gzip member");
              break;
            }
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
              state = AT_MEMBER;
              break;
            }
            if (rc != Z_OK) {
              // What came out of this fill is the damaged member's: none of it.
              fail(read_error::damaged, z.msg != nullptr ? z.msg : "inflating failed");
              return 0;
            }
          }
          const unsigned got = cap - z.avail_out;
          data_total += got;
          if (got > 0 || state == DONE) return got;
          continue;  // an empty member
        }
        case DIRECT: {
          if (z.avail_in == 0 && !fill()) {
            state = DONE;
            return 0;
          }
          const unsigned got = z.avail_in < cap ? z.avail_in : cap;
          memcpy(out, z.next_in, got);
          z.next_in += got;
          z.avail_in -= got;
          data_total += got;
          return got;
        }
        case DONE:
          return 0;
      }
    }
  }
};

static unsigned g_compressor_threads = [] {
  // One core for the emulator; up to four for compression, which keeps
  // ahead of a busy tracer even on a loaded host.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 2 ? 1u : (cores - 1 < 4 ? cores - 1 : 4u);
}();

void gzstreambuf::set_compressor_threads(unsigned n) {
  g_compressor_threads = n < block_pool::kMaxThreads ? n : block_pool::kMaxThreads;
}

unsigned gzstreambuf::compressor_threads() { return g_compressor_threads; }

gzstreambuf *gzstreambuf::open(const char *name, int open_mode) {
  if (is_open()) return nullptr;
  // Append and read-write make no sense on a gzip file.
  if ((open_mode & std::ios::ate) || (open_mode & std::ios::app)) return nullptr;
  if ((open_mode & std::ios::in) && (open_mode & std::ios::out)) return nullptr;
  if (!(open_mode & (std::ios::in | std::ios::out))) return nullptr;
  mode = open_mode;
  if ((mode & std::ios::out) && g_compressor_threads > 0) {
    if (!open_pool(name)) return nullptr;
    opened = true;
    setg(buffer + 4, buffer + 4, buffer + 4);
    return this;
  }
  if (mode & std::ios::in) {
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    in = new inflater;
    memset(&in->z, 0, sizeof in->z);
    in->z.next_in = in->buf;
    in->fd = fd;
    setp(nullptr, nullptr);
  } else {
    file = gzopen(name, "wb");
    if (file == nullptr) return nullptr;
    setp(buffer, buffer + (bufferSize - 1));
  }
  opened = true;
  setg(buffer + 4, buffer + 4, buffer + 4);
  return this;
}

bool gzstreambuf::open_pool(const char *name) {
  // As the gzip library opens for "wb".
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  block_pool *p = new block_pool;
  p->fd = fd;
  const unsigned want = g_compressor_threads;
  p->slots = 2 * want + 2;
  p->out_size = static_cast<unsigned>(deflateBound(nullptr, block_pool::kBlockSize)) + 64;
  for (unsigned i = 0; i < p->slots; ++i) {
    p->slot[i].in = new char[block_pool::kBlockSize];
    p->slot[i].out = new unsigned char[p->out_size];
  }
  unsigned streams = 0;
  while (streams < (want > 0 ? want : 1) && block_pool::init_stream(&p->worker[streams].z)) {
    p->worker[streams].ready = true;
    p->worker[streams].pool = p;
    ++streams;
  }
  if (streams == 0) {
    ::close(fd);
    delete p;
    return false;
  }
  // Signals stay with the emulator's thread, whose handlers expect them.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  while (p->threads < streams) {
    block_pool::worker_t &w = p->worker[p->threads];
    if (pthread_create(&w.id, nullptr, &block_pool::thread_main, &w) != 0) break;
    ++p->threads;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // Without a thread the writer compresses each block itself.
  pool = p;
  char *first = p->slot[0].in;
  setp(first, first + (block_pool::kBlockSize - 1));
  return true;
}

bool gzstreambuf::finish_blocks() {
  block_pool *p = pool;
  {
    std::unique_lock<std::mutex> hold(p->lock);
    const unsigned len = static_cast<unsigned>(pptr() - pbase());
    // The last block, or an empty member, so that a file with no data is
    // still a gzip file.
    if (len > 0 || p->submitted == 0) p->submit(hold, len);
    p->freed.wait(hold, [p] { return p->written == p->submitted; });
    p->stopping = true;
  }
  p->work.notify_all();
  for (unsigned i = 0; i < p->threads; ++i) pthread_join(p->worker[i].id, nullptr);
  bool ok = !p->failed;
  if (::close(p->fd) != 0) ok = false;
  delete p;
  pool = nullptr;
  setp(buffer, buffer + (bufferSize - 1));
  return ok;
}

gzstreambuf *gzstreambuf::close() {
  if (!is_open()) return nullptr;
  if (pool != nullptr) {
    opened = false;
    return finish_blocks() ? this : nullptr;
  }
  if (in != nullptr) {
    opened = false;
    delete in;
    in = nullptr;
    return this;
  }
  int pending_ok = sync();
  opened = false;
  int rc = gzclose(file);
  file = nullptr;
  return (rc == Z_OK && pending_ok == 0) ? this : nullptr;
}

int gzstreambuf::underflow() {
  if (gptr() && gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (!(mode & std::ios::in) || !opened) return EOF;
  // Keep up to four characters already read as put-back area.
  int n_putback = static_cast<int>(gptr() - eback());
  if (n_putback > 4) n_putback = 4;
  memmove(buffer + (4 - n_putback), gptr() - n_putback, n_putback);
  const int num = static_cast<int>(in->produce(buffer + 4, bufferSize - 4));
  if (num <= 0) return EOF;
  setg(buffer + (4 - n_putback), buffer + 4, buffer + 4 + num);
  return traits_type::to_int_type(*gptr());
}

int gzstreambuf::flush_buffer() {
  const int w = static_cast<int>(pptr() - pbase());
  if (pool == nullptr) {
    if (w > 0 && gzwrite(file, pbase(), static_cast<unsigned>(w)) != w) return EOF;
    pbump(-w);
    return w;
  }
  block_pool *p = pool;
  std::unique_lock<std::mutex> hold(p->lock);
  if (w > 0) {
    p->submit(hold, static_cast<unsigned>(w));
    char *next = p->next_for_writer(hold).in;
    setp(next, next + (block_pool::kBlockSize - 1));
  }
  return p->failed ? EOF : w;
}

int gzstreambuf::overflow(int c) {
  if (!(mode & std::ios::out) || !opened) return EOF;
  if (c != EOF) {
    // The put area is one short of the buffer, so this always fits.
    *pptr() = static_cast<char>(c);
    pbump(1);
  }
  if (flush_buffer() == EOF) return EOF;
  return c == EOF ? traits_type::not_eof(c) : c;
}

int gzstreambuf::sync() {
  if (pool != nullptr) {
    // A partial block stays where it is: the bytes are handed on either
    // way, and full blocks compress best. A failed write shows here.
    std::lock_guard<std::mutex> hold(pool->lock);
    return pool->failed ? -1 : 0;
  }
  if (pptr() && pptr() > pbase()) {
    if (flush_buffer() == EOF) return -1;
  }
  return 0;
}

gzstreambuf::pos_type gzstreambuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                           std::ios_base::openmode which) {
  if (off == 0 && dir == std::ios_base::beg) return seekpos(pos_type(off_type(0)), which);
  return pos_type(off_type(-1));
}

gzstreambuf::pos_type gzstreambuf::seekpos(pos_type pos, std::ios_base::openmode which) {
  if (!opened || !(mode & std::ios::in) || !(which & std::ios::in) || pos != pos_type(off_type(0)))
    return pos_type(off_type(-1));
  in->rewind();
  if (in->error != read_error::none) return pos_type(off_type(-1));
  setg(buffer + 4, buffer + 4, buffer + 4);
  return pos;
}

gzstreambuf::read_error gzstreambuf::error() const { return in != nullptr ? in->error : read_error::none; }

std::string gzstreambuf::error_text() const { return in != nullptr ? in->error_text : std::string(); }

uint64_t gzstreambuf::members() const { return in != nullptr ? in->members : 0; }

uint64_t gzstreambuf::member_offset() const { return in != nullptr ? in->member_at : 0; }

uint64_t gzstreambuf::member_data_offset() const { return in != nullptr ? in->member_data_at : 0; }

gzstreambase::gzstreambase(const char *name, int open_mode) {
  init(&buf);
  open(name, open_mode);
}

gzstreambase::~gzstreambase() { buf.close(); }

void gzstreambase::open(const char *name, int open_mode) {
  if (!buf.open(name, open_mode)) clear(rdstate() | std::ios::badbit);
}

void gzstreambase::close() {
  if (buf.is_open())
    if (!buf.close()) clear(rdstate() | std::ios::badbit);
}
