#include "core/util/gzstream/gzstream.h"

#include <csignal>
#include <cstring>

gzstreambuf *gzstreambuf::open(const char *name, int open_mode) {
  if (is_open()) return nullptr;
  // Append and read-write make no sense on a gzip file.
  if ((open_mode & std::ios::ate) || (open_mode & std::ios::app)) return nullptr;
  if ((open_mode & std::ios::in) && (open_mode & std::ios::out)) return nullptr;
  if (!(open_mode & (std::ios::in | std::ios::out))) return nullptr;
  mode = open_mode;
  const char *fmode = (mode & std::ios::in) ? "rb" : "wb";
  file = gzopen(name, fmode);
  if (file == nullptr) return nullptr;
  opened = true;
  if (mode & std::ios::out) {
    setp(buffer, buffer + (bufferSize - 1));
    start_compressor();
  } else {
    setp(nullptr, nullptr);
  }
  setg(buffer + 4, buffer + 4, buffer + 4);
  return this;
}

gzstreambuf *gzstreambuf::close() {
  if (!is_open()) return nullptr;
  int pending_ok = sync();
  stop_compressor();
  if (failed) pending_ok = -1;
  opened = false;
  int rc = gzclose(file);
  file = nullptr;
  return (rc == Z_OK && pending_ok == 0) ? this : nullptr;
}

void gzstreambuf::start_compressor() {
  queued_first = queued = 0;
  writing = 0;
  busy = stopping = failed = false;
  spare = new char[(kOutputBuffers - 1) * bufferSize];
  // Signals stay with the emulator's thread, whose handlers expect them.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  threaded = pthread_create(&compressor, nullptr, &gzstreambuf::compressor_main, this) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!threaded) {
    delete[] spare;
    spare = nullptr;
  }
}

void gzstreambuf::stop_compressor() {
  if (!threaded) return;
  {
    std::lock_guard<std::mutex> hold(lock);
    stopping = true;
  }
  changed.notify_all();
  pthread_join(compressor, nullptr);
  threaded = false;
  delete[] spare;
  spare = nullptr;
}

void *gzstreambuf::compressor_main(void *self) {
  static_cast<gzstreambuf *>(self)->compress_loop();
  return nullptr;
}

void gzstreambuf::compress_loop() {
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    changed.wait(hold, [this] { return queued != 0 || stopping; });
    if (queued == 0) return;  // stopping, and everything written
    const char *data = ring(queued_first);
    const unsigned len = queued_len[queued_first];
    queued_first = (queued_first + 1) % kOutputBuffers;
    --queued;
    busy = true;
    hold.unlock();
    const bool ok = gzwrite(file, data, len) == static_cast<int>(len);
    hold.lock();
    busy = false;
    if (!ok) failed = true;
    changed.notify_all();
  }
}

int gzstreambuf::underflow() {
  if (gptr() && gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (!(mode & std::ios::in) || !opened) return EOF;
  // Keep up to four characters already read as put-back area.
  int n_putback = static_cast<int>(gptr() - eback());
  if (n_putback > 4) n_putback = 4;
  memmove(buffer + (4 - n_putback), gptr() - n_putback, n_putback);
  int num = gzread(file, buffer + 4, bufferSize - 4);
  if (num <= 0) return EOF;
  setg(buffer + (4 - n_putback), buffer + 4, buffer + 4 + num);
  return traits_type::to_int_type(*gptr());
}

int gzstreambuf::flush_buffer() {
  int w = static_cast<int>(pptr() - pbase());
  if (!threaded) {
    if (w > 0 && gzwrite(file, pbase(), static_cast<unsigned>(w)) != w) return EOF;
    pbump(-w);
    return w;
  }
  std::unique_lock<std::mutex> hold(lock);
  if (w > 0) {
    // The compressor takes the buffers in ring order: the one after this
    // is free once at most all but two are still queued or being written.
    changed.wait(hold, [this] { return queued + (busy ? 1 : 0) + 2 <= kOutputBuffers; });
    queued_len[writing] = static_cast<unsigned>(w);
    ++queued;
    writing = (writing + 1) % kOutputBuffers;
    char *next = ring(writing);
    setp(next, next + (bufferSize - 1));
    hold.unlock();
    changed.notify_all();
    hold.lock();
  }
  return failed ? EOF : w;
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
  if (gzrewind(file) != 0) return pos_type(off_type(-1));
  setg(buffer + 4, buffer + 4, buffer + 4);
  return pos;
}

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
