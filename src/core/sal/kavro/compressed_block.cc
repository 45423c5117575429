// Compressed data blocks of the saved-state folder: one gzip stream written or
// read on a duplicate of the caller's descriptor, so closing the stream leaves
// the caller's FILE open. Afterwards the FILE is positioned just past the
// compressed data, so the caller can go on using it.
#include <sys/types.h>
#include <unistd.h>
#include <zlib.h>

#include <climits>
#include <cstdint>
#include <cstdio>

#include "core/sal/kavro/kavro_hooks.h"

namespace tesk {

namespace {

const unsigned kGzBufferSize = 1u << 20;
// Largest piece handed to one gzread/gzwrite call (their length is unsigned,
// their result int).
const size_t kChunk = 1u << 30;

// Opens a gzip stream on a duplicate of file's descriptor, positioned at the
// FILE's logical position (its own buffer is flushed or dropped first).
gzFile open_dup(FILE *file, const char *mode) {
  if (!file) return nullptr;
  if (fflush(file) != 0) return nullptr;
  int fd = fileno(file);
  if (fd < 0) return nullptr;
  off_t pos = ftello(file);
  if (pos >= 0) lseek(fd, pos, SEEK_SET);
  int dupfd = dup(fd);
  if (dupfd < 0) return nullptr;
  gzFile gz = gzdopen(dupfd, mode);
  if (!gz) {
    close(dupfd);
    return nullptr;
  }
  gzbuffer(gz, kGzBufferSize);
  return gz;
}

// Moves the caller's FILE to end (when the file is seekable).
void reposition(FILE *file, off_t end) {
  if (end >= 0) fseeko(file, end, SEEK_SET);
}

bool total_bytes(size_t size, size_t count, size_t *total) {
  if (size == 0 || count == 0) {
    *total = 0;
    return true;
  }
  if (count > SIZE_MAX / size) return false;
  *total = size * count;
  return true;
}

// Runs op(offset, length) on pieces of total bytes until all are done or op
// returns 0 or less; returns the bytes done.
template <typename Op>
size_t transfer(size_t total, Op op) {
  size_t done = 0;
  while (done < total) {
    size_t n = total - done < kChunk ? total - done : kChunk;
    int r = op(done, (unsigned)n);
    if (r <= 0) break;
    done += (size_t)r;
  }
  return done;
}

}  // namespace

size_t fwrite_compressed(const void *data, size_t size, size_t count, FILE *file) {
  size_t total;
  if (!total_bytes(size, count, &total)) return 0;
  gzFile gz = open_dup(file, "wb9");
  if (!gz) return 0;
  const char *p = static_cast<const char *>(data);
  size_t done = transfer(total, [&](size_t at, unsigned n) { return gzwrite(gz, p + at, n); });
  bool ok = gzclose(gz) == Z_OK;
  // The descriptor offset is shared with the duplicate: the data ends there.
  reposition(file, lseek(fileno(file), 0, SEEK_CUR));
  if (!ok) return 0;  // the stream's tail did not reach the file
  return size ? done / size : 0;
}

size_t fread_compressed(void *data, size_t size, size_t count, FILE *file) {
  size_t total;
  if (!total_bytes(size, count, &total)) return 0;
  gzFile gz = open_dup(file, "rb");
  if (!gz) return 0;
  char *p = static_cast<char *>(data);
  size_t done = transfer(total, [&](size_t at, unsigned n) { return gzread(gz, p + at, n); });
  // The reader buffers ahead; gzoffset is where its consumed input ends.
  off_t end = gzoffset(gz);
  gzclose(gz);
  reposition(file, end);
  return size ? done / size : 0;
}

}  // namespace tesk
