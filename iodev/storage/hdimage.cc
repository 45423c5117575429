// The disk image interface, the image factory, and the flat and concatenated
// images.
#include "iodev/storage/hdimage.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "gui/siminterface.h"
#include "iodev/storage/vmware3.h"
#include "iodev/storage/vmware4.h"
#include "iodev/storage/vvfat.h"

// Makes disk images from a mode number and implements the two kinds that map directly onto host
// files. The factory registers itself as the plugin's image controller and doubles as the logger
// of the image classes. default_image_t hands its calls to one descriptor. concat_image_t joins up
// to eight files into one disk, tracking a disk offset and the currently selected file, and wants
// an lseek after open before the first transfer.
kv_hdimage_ctl_c *theHDImageCtl = nullptr;

// The factory is preferred whenever it exists. The fallback is made at the first need and then
// kept for the life of the process.
logfunctions *kv_hdimage_log() {
  if (theHDImageCtl) return theHDImageCtl;
  // Images made without a factory (tools, tests) still report somewhere.
  static logfunctions *fallback = nullptr;
  if (!fallback) {
    fallback = new logfunctions();
    fallback->put("IMG");
  }
  return fallback;
}

// Repeats pread until the count is complete, since one call may return less. Reaching the end of
// the file counts as failure, and the buffer may then be partly filled. The descriptor's own
// offset does not move.
bool kv_pread_full(int fd, void *buf, size_t count, int64_t offset) {
  size_t done = 0;
  while (done < count) {
    ssize_t r = pread(fd, (char *)buf + done, count - done, (off_t)(offset + (int64_t)done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += (size_t)r;
  }
  return true;
}

// The same loop for writing. On false, the first part of the data may already be in the file.
bool kv_pwrite_full(int fd, const void *buf, size_t count, int64_t offset) {
  size_t done = 0;
  while (done < count) {
    ssize_t r = pwrite(fd, (const char *)buf + done, count - done, (off_t)(offset + (int64_t)done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += (size_t)r;
  }
  return true;
}

device_image_t::device_image_t() : cylinders(0), heads(0), sectors(0), hd_size(0) {}

uint32_t device_image_t::get_capabilities() {
  // Zero cylinders stand for a geometry that has not been set.
  return cylinders == 0 ? KV_HDIMAGE_CAP_SIZE_GEOMETRY : 0;
}

// ------------------------------------------------------------ factory

int libhdimage_LTX_plugin_init(plugin_t *, plugintype_t, int, char *[]) {
  // A second call keeps the existing factory, so pointers to it stay valid.
  if (theHDImageCtl) return 0;
  theHDImageCtl = new kv_hdimage_ctl_c();
  kv_devices.pluginHDImageCtl = theHDImageCtl;
  return 0;
}

void libhdimage_LTX_plugin_fini() {
  if (!theHDImageCtl) return;
  // The destructor clears theHDImageCtl and restores the stub, so nothing is reset here.
  delete theHDImageCtl;
}

kv_hdimage_ctl_c::kv_hdimage_ctl_c() : logfunctions() { put("IMG"); }

kv_hdimage_ctl_c::~kv_hdimage_ctl_c() {
  // Puts the stub back, so that later calls through kv_devices do not reach a deleted object. Both
  // tests leave another factory's registration alone.
  if (kv_devices.pluginHDImageCtl == this) kv_devices.pluginHDImageCtl = &kv_devices.stubHDImage;
  if (theHDImageCtl == this) theHDImageCtl = nullptr;
}

// Returns a new image that is not opened yet, or null after a panic. disk_size matters only for
// vvfat; journal goes to the undoable, volatile and vvfat kinds.
device_image_t *kv_hdimage_ctl_c::init_image(uint8_t image_mode, uint64_t disk_size,
                                             const char *journal) {
  if (image_mode > KV_HDIMAGE_MODE_LAST) {
    panic("unsupported HD mode : '%u'", image_mode);
    return nullptr;
  }
  switch (image_mode) {
    case KV_HDIMAGE_MODE_FLAT:
      return new default_image_t();
    case KV_HDIMAGE_MODE_CONCAT:
      return new concat_image_t();
    case KV_HDIMAGE_MODE_SPARSE:
      return new sparse_image_t();
    case KV_HDIMAGE_MODE_UNDOABLE:
      return new undoable_image_t(journal);
    case KV_HDIMAGE_MODE_GROWING:
      return new growing_image_t();
    case KV_HDIMAGE_MODE_VOLATILE:
      return new volatile_image_t(journal);
    case KV_HDIMAGE_MODE_VMWARE3:
      return new vmware3_image_t();
    case KV_HDIMAGE_MODE_VMWARE4:
      return new vmware4_image_t();
    case KV_HDIMAGE_MODE_VVFAT:
      return new vvfat_image_t(disk_size, journal);
    default:
      // Reached by mode numbers within the range that have no case above.
      panic("unsupported HD mode : '%s'", hdimage_mode_names[image_mode]);
      return nullptr;
  }
}

// ------------------------------------------------------------ flat

default_image_t::default_image_t() : fd(-1) {}

default_image_t::~default_image_t() { close(); }

int default_image_t::open(const char *pathname) { return open(pathname, O_RDWR); }

int default_image_t::open(const char *pathname, int flags) {
  // Reopening drops the previous descriptor first, so it does not leak.
  close();
  fd = ::open(pathname, flags | O_CLOEXEC);
  if (fd < 0) return fd;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    kv_hdimage_log()->panic("fstat() returns error!");
    ::close(fd);
    fd = -1;
    return -1;
  }
  hd_size = (uint64_t)st.st_size;
  // Disks are made of 512-byte sectors: a file of 1000 bytes would leave 488 over.
  if (hd_size % 512 != 0)
    kv_hdimage_log()->panic("size of disk image must be multiple of 512 bytes");
  return fd;
}

void default_image_t::close() {
  if (fd >= 0) ::close(fd);
  // Marks the image closed, which makes a second close, such as the destructor's, harmless.
  fd = -1;
}

int64_t default_image_t::lseek(int64_t offset, int whence) {
  return (int64_t)::lseek(fd, (off_t)offset, whence);
}

// Works at the descriptor's own offset, as left by lseek, and may return fewer bytes than asked.
ssize_t default_image_t::read(void *buf, size_t count) { return ::read(fd, buf, count); }

ssize_t default_image_t::write(const void *buf, size_t count) { return ::write(fd, buf, count); }

// ------------------------------------------------------------ concatenated

concat_image_t::concat_image_t()
    : maxfd(0), seek_was_last_op(0), index(0), fd(-1), thismin(0), thismax(-1), position(0) {
  for (int i = 0; i < KV_CONCAT_MAX_FILES; i++) {
    fd_table[i] = -1;
    start_offset_table[i] = 0;
    length_table[i] = 0;
  }
}

concat_image_t::~concat_image_t() { close(); }

int concat_image_t::open(const char *pathname0) {
  close();
  size_t len = strlen(pathname0);
  if (len == 0) return -1;
  // A private copy, because the name is changed in place to find the following files.
  char *pathname = strdup(pathname0);
  int64_t start_offset = 0;
  for (int i = 0; i < KV_CONCAT_MAX_FILES; i++) {
    // The files are found by trying names in turn: after hd1 come hd2 and hd3. The first name that
    // does not open ends the list, but the very first file must exist.
    int f = ::open(pathname, O_RDWR | O_CLOEXEC);
    if (f < 0) {
      if (i == 0) {
        free(pathname);
        return -1;
      }
      break;
    }
    fd_table[i] = f;
    // Raised as soon as the file is open, so that close() also releases it on the error path
    // below.
    maxfd = i + 1;
    struct stat st;
    if (fstat(f, &st) != 0) {
      kv_hdimage_log()->panic("fstat() returns error!");
      free(pathname);
      close();
      return -1;
    }
    if (S_ISBLK(st.st_mode))
      kv_hdimage_log()->panic("block devices should REALLY NOT be used as concat images");
    if (st.st_size % 512 != 0)
      kv_hdimage_log()->panic("size of disk image must be multiple of 512 bytes");
    length_table[i] = st.st_size;
    // Each file starts where the one before it ends: sizes of 1024 and 2048 give starts 0 and 1024
    // and a disk of 3072 bytes.
    start_offset_table[i] = start_offset;
    start_offset += st.st_size;
    // The next file's name: the last character one higher.
    pathname[len - 1]++;
  }
  free(pathname);
  hd_size = (uint64_t)start_offset;
  select_file(0);
  seek_was_last_op = 0;
  position = 0;
  return 0;
}

void concat_image_t::close() {
  for (int i = 0; i < maxfd; i++) {
    if (fd_table[i] >= 0) ::close(fd_table[i]);
    fd_table[i] = -1;
  }
  maxfd = 0;
  fd = -1;
}

// Caches the inclusive range of disk offsets the file covers, 1024 to 3071 for the second file
// above; an empty file gets thismax = thismin - 1. The host offset is not moved, so the caller has
// to seek.
void concat_image_t::select_file(int i) {
  index = i;
  fd = fd_table[i];
  thismin = start_offset_table[i];
  thismax = thismin + length_table[i] - 1;
}

int64_t concat_image_t::lseek(int64_t offset, int whence) {
  if (maxfd == 0) return -1;
  if (offset % 512 != 0) kv_hdimage_log()->panic("lseek HD with offset not multiple of 512");
  // Offsets are disk offsets; the host file is then positioned absolutely.
  if (whence == SEEK_CUR)
    offset += position;
  else if (whence == SEEK_END)
    offset += (int64_t)hd_size;
  if (offset < thismin) {
    // Going down, the nearest file that starts at or before the offset is the right one.
    for (int i = index - 1; i >= 0; i--) {
      if (start_offset_table[i] <= offset) {
        select_file(i);
        break;
      }
    }
  } else if (offset > thismax) {
    // Going up, the first file that ends beyond the offset is taken, which also passes over empty
    // files.
    for (int i = index + 1; i < maxfd; i++) {
      if (start_offset_table[i] + length_table[i] > offset) {
        select_file(i);
        break;
      }
    }
  }
  // With those sizes, disk offset 1536 falls in the second file at 512.
  int64_t rel = offset - thismin;
  // Offsets outside the disk matched no file above. They fail with position unchanged.
  if (rel < 0 || rel >= length_table[index]) {
    kv_hdimage_log()->panic("concat_image_t.lseek to byte %ld failed", (long)rel);
    return -1;
  }
  seek_was_last_op = 1;
  off_t r = ::lseek(fd, (off_t)rel, SEEK_SET);
  if (r < 0) return -1;
  position = offset;
  return r;
}

// Moves to the start of the next non-empty file, if there is one.
bool concat_image_t::next_file() {
  for (int i = index + 1; i < maxfd; i++) {
    // An empty file has no bytes to give, and a read from it would look like the end of the disk.
    if (length_table[i] == 0) continue;
    select_file(i);
    // The file may have been used before, so its host offset must go back to the start.
    return ::lseek(fd, 0, SEEK_SET) == 0;
  }
  return false;
}

// A transfer that reaches the end of one file goes on in the next one, so a
// many-sector transfer may span files.
ssize_t concat_image_t::transfer(char *buf, size_t count, bool writing) {
  if (maxfd == 0) return -1;
  if (!seek_was_last_op) kv_hdimage_log()->panic(writing ? "no seek before write" : "no seek before read");
  size_t done = 0;
  while (done < count) {
    // Past the last file the transfer stops and returns what it has, which may be 0.
    if (position > thismax && !next_file()) break;
    size_t chunk = count - done;
    int64_t left = thismax + 1 - position;
    // Cuts the piece at the file's end: in the example, 1024 bytes from disk offset 512 are 512
    // from the first file and 512 from the second.
    if ((int64_t)chunk > left) chunk = (size_t)left;
    ssize_t r = writing ? ::write(fd, buf + done, chunk) : ::read(fd, buf + done, chunk);
    // An error after some progress returns the bytes already moved; only a failure on the first
    // piece is returned as negative.
    if (r < 0) return done ? (ssize_t)done : r;
    if (r == 0) break;
    done += (size_t)r;
    position += r;
  }
  return (ssize_t)done;
}

ssize_t concat_image_t::read(void *buf, size_t count) { return transfer((char *)buf, count, false); }

ssize_t concat_image_t::write(const void *buf, size_t count) {
  // The cast drops const only to share the code; with writing set, the buffer is only read from.
  return transfer((char *)buf, count, true);
}
