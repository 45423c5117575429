// The journal file and the images built on it: growing (the journal is the
// whole disk), undoable (a persistent journal over a read-only flat disk) and
// volatile (a temporary journal over a read-only flat disk).
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "iodev/storage/hdimage.h"

// Keeps a disk's written sectors in a journal file and builds disk images on it, either alone or
// over a read-only base disk. The file holds a header, a catalog that maps each extent of the disk
// to a slot, and then the slots, each a sector bitmap followed by the extent's data. A seek turns
// a byte position into an extent and a sector, and journal reads and writes then handle that one
// sector. A journal read of 0 bytes means the sector is absent, which the image layer answers with
// zeros or with the base disk's sector. Seeks and transfers need a successful create or open
// first.
static_assert(sizeof(standard_header_t) == 72, "standard header layout");
static_assert(sizeof(redolog_specific_header_t) == 24, "journal header layout");
static_assert(sizeof(redolog_header_t) == KV_STANDARD_HEADER_SIZE, "journal header size");
static_assert(sizeof(redolog_header_v1_t) == KV_STANDARD_HEADER_SIZE, "v1 header size");
// open() reads a header of either version into redolog_header_t and uses specific.disk without
// converting it, so moving the field in one struct alone would give wrong disk sizes for the other
// version.
static_assert(offsetof(redolog_header_t, specific.disk) ==
                  offsetof(redolog_header_v1_t, specific.disk),
              "both versions keep the disk size at the same offset");

#define LOG kv_hdimage_log()

namespace {

// The NUL-terminated string s fills the start of the fixed-size field.
template <size_t N>
bool field_is(const char (&field)[N], const char *s) {
  // The length includes the terminating NUL, so a field that merely begins with s does not match,
  // and neither does an s that has no room for its NUL.
  size_t n = strlen(s) + 1;
  return n <= N && memcmp(field, s, n) == 0;
}

template <size_t N>
void field_set(char (&field)[N], const char *s) {
  // At most N - 1 bytes are copied into a zeroed field, so a text that is too long is cut but
  // still ends in a NUL.
  memset(field, 0, N);
  strncpy(field, s, N - 1);
}

// Copies everything of file descriptor from into file descriptor to.
bool copy_file(int from, int to) {
  static const size_t chunk = 1 << 16;
  char *buf = (char *)malloc(chunk);
  if (!buf) return false;
  bool ok = true;
  for (int64_t off = 0;;) {
    // Offsets are passed explicitly, so copying a journal that is in use does not move the file
    // position of its descriptor.
    ssize_t r = pread(from, buf, chunk, (off_t)off);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      ok = false;
      break;
    }
    if (r == 0) break;
    ssize_t done = 0;
    while (done < r) {
      ssize_t w = pwrite(to, buf + done, (size_t)(r - done), (off_t)(off + done));
      if (w < 0 && errno == EINTR) continue;
      // A write of 0 bytes counts as a failure too, because retrying it could loop without
      // progress.
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
    off += r;
  }
  free(buf);
  return ok;
}

}  // namespace

// ------------------------------------------------------------ journal file

redolog_t::redolog_t()
    : fd(-1),
      header(),
      catalog(nullptr),
      bitmap(nullptr),
      extent_index(0),
      extent_offset(0),
      extent_next(0),
      bitmap_blocks(0),
      extent_blocks(0),
      imagepos(0) {}

redolog_t::~redolog_t() { close(); }

// Resetting the pointers lets close() run repeatedly, and again from the destructor, without
// freeing a table twice.
void redolog_t::free_tables() {
  free(catalog);
  free(bitmap);
  catalog = nullptr;
  bitmap = nullptr;
}

void redolog_t::print_header() {
  const standard_header_t &s = header.standard;
  LOG->info("redolog : Standard Header : magic='%.*s', type='%.*s', subtype='%.*s', version = %d.%d",
            (int)sizeof(s.magic), s.magic, (int)sizeof(s.type), s.type, (int)sizeof(s.subtype),
            s.subtype, s.version >> 16, s.version & 0xffff);
  if (s.version == KV_STANDARD_HEADER_VERSION || s.version == KV_STANDARD_HEADER_V1)
    LOG->info("redolog : Specific Header : #entries=%d, bitmap size=%d, exent size = %d disk size = %ld",
              header.specific.catalog, header.specific.bitmap, header.specific.extent,
              (long)header.specific.disk);
}

// Builds the header and an empty catalog in memory only; create() writes them out. The type lands
// in the subtype field, which open() later compares. On failure the tables are freed and -1 is
// returned.
int redolog_t::make_header(const char *type, uint64_t size) {
  free_tables();
  memset(&header, 0, sizeof(header));
  field_set(header.standard.magic, KV_STANDARD_HEADER_MAGIC);
  field_set(header.standard.type, KV_REDOLOG_TYPE);
  field_set(header.standard.subtype, type);
  header.standard.version = KV_STANDARD_HEADER_VERSION;
  header.standard.header = KV_STANDARD_HEADER_SIZE;

  // bitmap x 4096 x catalog must cover the disk; both grow in turn.
  uint64_t bitmap_size = 1, entries = 512, sectors_of_8 = (size + 4095) / 4096;
  // One bitmap byte stands for eight 512-byte sectors, that is 4096 bytes. A 1 GiB disk needs
  // 262144 such units: doubling in turn from 1 x 512 stops at a bitmap of 32 bytes and 8192
  // entries, so an extent is 131072 bytes.
  for (int flip = 0; bitmap_size * entries < sectors_of_8; flip++) {
    if (flip % 2 == 0)
      bitmap_size *= 2;
    else
      entries *= 2;
  }
  // The header fields are 32 bits wide while the sums above are 64, so this test must come before
  // the casts, which would silently drop the high bits.
  if (entries > 0xFFFFFFFFu || bitmap_size * 4096 > 0xFFFFFFFFu) {
    LOG->panic("redolog : disk of %lu bytes is too large", (unsigned long)size);
    return -1;
  }
  header.specific.catalog = (uint32_t)entries;
  header.specific.bitmap = (uint32_t)bitmap_size;
  header.specific.extent = (uint32_t)(bitmap_size * 4096);
  header.specific.disk = size;
  print_header();

  catalog = (uint32_t *)malloc(entries * 4);
  bitmap = (uint8_t *)malloc(bitmap_size);
  if (!catalog || !bitmap) {
    LOG->panic("redolog : could not malloc catalog or bitmap");
    free_tables();
    return -1;
  }
  // Every entry becomes all one bits, which has to equal KV_REDOLOG_PAGE_NOT_ALLOCATED for a fresh
  // journal to read as empty.
  memset(catalog, 0xff, entries * 4);
  // Both parts of a slot are counted in whole sectors, rounded up: a 32-byte bitmap still occupies
  // one sector, so the data after it starts on a sector boundary within the slot.
  bitmap_blocks = (uint32_t)((bitmap_size + 511) / 512);
  extent_blocks = (header.specific.extent + 511) / 512;
  extent_next = 0;
  imagepos = 0;
  extent_index = 0;
  extent_offset = 0;
  return 0;
}

bool redolog_t::pwrite_all(const void *buf, size_t count, int64_t offset) {
  return kv_pwrite_full(fd, buf, count, offset);
}

// An existing file of this name is emptied. The journal held so far is closed first, so its
// descriptor and tables are not lost.
int redolog_t::create(const char *filename, const char *type, uint64_t size) {
  LOG->info("redolog : creating redolog %s", filename);
  close();
  int filedes = ::open(filename, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
  if (filedes < 0) return -1;
  return create(filedes, type, size);
}

// Takes over filedes, which close() will later close. If writing or allocating fails, the
// descriptor stays held, so the caller has to call close() after a -1.
int redolog_t::create(int filedes, const char *type, uint64_t size) {
  if (filedes < 0) return -1;
  if (fd != filedes) close();
  fd = filedes;
  if (make_header(type, size) < 0) return -1;
  // The file starts with just the header and catalog; slots are added behind them by write() when
  // an extent is first touched, so a new journal stays small.
  if (!pwrite_all(&header, sizeof(header), 0) ||
      !pwrite_all(catalog, 4 * (size_t)header.specific.catalog, KV_STANDARD_HEADER_SIZE)) {
    LOG->panic("redolog : could not write header and catalog: %s", strerror(errno));
    return -1;
  }
  return 0;
}

// Accepts both header versions but insists on the given subtype, so a journal made for one kind of
// image is not opened as another. Each failure after the file is open goes through close(),
// leaving no descriptor or table behind.
int redolog_t::open(const char *filename, const char *type) {
  close();
  fd = ::open(filename, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    LOG->info("redolog : could not open image %s", filename);
    return -1;
  }
  LOG->info("redolog : open image %s", filename);
  if (!kv_pread_full(fd, &header, sizeof(header), 0)) {
    LOG->panic("redolog : could not read header");
    close();
    return -1;
  }
  print_header();
  const standard_header_t &s = header.standard;
  const redolog_specific_header_t &h = header.specific;
  const char *bad = nullptr;
  // The first failed test supplies the message. The size tests protect later arithmetic: a nonzero
  // bitmap with a matching extent keeps lseek() from dividing by zero, and the 64-bit products
  // cannot wrap and let a catalog too small for the disk pass.
  if (!field_is(s.magic, KV_STANDARD_HEADER_MAGIC))
    bad = "redolog : Bad header magic";
  else if (!field_is(s.type, KV_REDOLOG_TYPE))
    bad = "redolog : Bad header type";
  else if (!field_is(s.subtype, type))
    bad = "redolog : Bad header subtype";
  else if (s.version != KV_STANDARD_HEADER_VERSION && s.version != KV_STANDARD_HEADER_V1)
    bad = "redolog : Bad header version";
  // The layout the offsets are computed from.
  else if (s.header != KV_STANDARD_HEADER_SIZE)
    bad = "redolog : Bad header size";
  else if (h.bitmap == 0 || h.catalog == 0 || (uint64_t)h.extent != (uint64_t)h.bitmap * 4096)
    bad = "redolog : Bad header extent or bitmap size";
  else if ((uint64_t)h.catalog * h.extent < h.disk)
    bad = "redolog : Bad header catalog size";
  if (bad) {
    LOG->panic("%s", bad);
    close();
    return -1;
  }

  struct stat st;
  size_t catalog_bytes = 4 * (size_t)h.catalog;
  // Comparing with the real file length before allocating means a header that claims a huge
  // catalog is refused without asking for that much memory.
  if (fstat(fd, &st) != 0 || st.st_size < (off_t)(KV_STANDARD_HEADER_SIZE + catalog_bytes)) {
    int64_t have = fstat(fd, &st) == 0 ? (int64_t)st.st_size - KV_STANDARD_HEADER_SIZE : 0;
    LOG->panic("redolog : could not read catalog %d=%d", (int)(have > 0 ? have : 0), h.catalog);
    close();
    return -1;
  }
  catalog = (uint32_t *)malloc(catalog_bytes);
  bitmap = (uint8_t *)malloc(h.bitmap);
  if (!catalog || !bitmap) {
    LOG->panic("redolog : could not malloc catalog or bitmap");
    close();
    return -1;
  }
  if (!kv_pread_full(fd, catalog, catalog_bytes, s.header)) {
    LOG->panic("redolog : could not read catalog %d=%d", 0, h.catalog);
    close();
    return -1;
  }
  extent_next = 0;
  for (uint32_t i = 0; i < h.catalog; i++) {
    if (catalog[i] == KV_REDOLOG_PAGE_NOT_ALLOCATED) continue;
    // Slots are numbered below the catalog size; a larger one is no journal
    // this system wrote.
    if (catalog[i] >= h.catalog) {
      LOG->panic("redolog : bad catalog entry %u=%u", i, catalog[i]);
      close();
      return -1;
    }
    // New slots go behind the highest one in use. Entries of 3, unallocated and 0 give 4 as the
    // next slot; the unused numbers 1 and 2 are not filled in.
    if (catalog[i] >= extent_next) extent_next = catalog[i] + 1;
  }
  LOG->info("redolog : next extent will be at index %d", extent_next);
  bitmap_blocks = (h.bitmap + 511) / 512;
  extent_blocks = (h.extent + 511) / 512;
  imagepos = 0;
  extent_index = 0;
  extent_offset = 0;
  return 0;
}

// Can be called at any time, also on a journal that was never opened. The header is kept, so
// get_size() still reports the last disk size, while fd of -1 makes seeks and transfers fail.
void redolog_t::close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  free_tables();
}

uint64_t redolog_t::get_size() { return header.specific.disk; }

// Slots have equal length and follow the catalog directly. With 8192 entries, a 32-byte bitmap and
// 131072-byte extents, a slot takes 1 + 256 sectors or 131584 bytes, so slot 2 begins 32768 +
// 263168 bytes after the header.
int64_t redolog_t::slot_offset(uint32_t slot) const {
  return KV_STANDARD_HEADER_SIZE + 4 * (int64_t)header.specific.catalog +
         (int64_t)slot * ((int64_t)bitmap_blocks + extent_blocks) * 512;
}

// The end of the disk itself is an accepted position, since a transfer of the last sector leaves
// the position there; read() and write() then refuse to go on.
int64_t redolog_t::lseek(int64_t offset, int whence) {
  if ((offset % 512) != 0) {
    LOG->panic("redolog : lseek() offset not multiple of 512");
    return -1;
  }
  int64_t newpos;
  if (whence == SEEK_SET) {
    newpos = offset;
  } else if (whence == SEEK_CUR) {
    newpos = imagepos + offset;
  } else {
    LOG->panic("redolog: lseek() mode not supported yet");
    return -1;
  }
  // A refused seek leaves the position as it was, so no later transfer
  // lands in the extent of an older position.
  if (fd < 0 || newpos < 0 || (uint64_t)newpos > header.specific.disk) {
    LOG->panic("redolog : lseek() to byte %ld failed", (long)offset);
    return -1;
  }
  imagepos = newpos;
  // With 131072-byte extents, byte 200704 gives extent 1 with 69632 bytes left over, which is
  // sector 136 of that extent.
  extent_index = (uint32_t)(imagepos / header.specific.extent);
  extent_offset = (uint32_t)((imagepos % header.specific.extent) / 512);
  return imagepos;
}

// Returns 512 and moves on if the sector is present, returns 0 without moving if it is absent, and
// returns -1 on failure. Callers must therefore seek themselves after a 0.
ssize_t redolog_t::read(void *buf, size_t count) {
  if (count != 512) {
    LOG->panic("redolog : read() with count not 512");
    return -1;
  }
  if (fd < 0) return -1;
  if ((uint64_t)imagepos >= header.specific.disk || extent_index >= header.specific.catalog) {
    LOG->panic("redolog : read() at byte %ld beyond the disk", (long)imagepos);
    return -1;
  }
  uint32_t slot = catalog[extent_index];
  if (slot == KV_REDOLOG_PAGE_NOT_ALLOCATED) return 0;
  int64_t bitmap_offset = slot_offset(slot);
  int64_t block_offset = bitmap_offset + ((int64_t)bitmap_blocks + extent_offset) * 512;
  // There is one bitmap buffer for all extents, so it is loaded again for every access instead of
  // assuming it still belongs to this extent.
  if (!kv_pread_full(fd, bitmap, header.specific.bitmap, bitmap_offset)) {
    LOG->panic("redolog : failed to read bitmap for extent %d", extent_index);
    return -1;
  }
  // Bits count from the lowest in each byte: sector 136 is bit 0 of byte 17. A clear bit means the
  // slot exists for other sectors of the extent but this one was not written.
  if (!(bitmap[extent_offset / 8] & (1 << (extent_offset % 8)))) {
    LOG->ldebug("read not in redolog");
    return 0;
  }
  // A present sector is all there or the read fails: never half of it.
  if (!kv_pread_full(fd, buf, 512, block_offset)) {
    LOG->panic("redolog : failed to read sector %d of extent %d", extent_offset, extent_index);
    return -1;
  }
  lseek(512, SEEK_CUR);
  return 512;
}

// Writes one sector, giving its extent a slot if it has none. Rewriting a sector that is already
// present replaces the data in place and leaves the bitmap and catalog in the file alone.
ssize_t redolog_t::write(const void *buf, size_t count) {
  if (count != 512) {
    LOG->panic("redolog : write() with count not 512");
    return -1;
  }
  if (fd < 0) return -1;
  if ((uint64_t)imagepos >= header.specific.disk || extent_index >= header.specific.catalog) {
    LOG->panic("redolog : write() at byte %ld beyond the disk", (long)imagepos);
    return -1;
  }
  bool allocated = false;
  uint32_t slot = catalog[extent_index];
  if (slot == KV_REDOLOG_PAGE_NOT_ALLOCATED) {
    if (extent_next >= header.specific.catalog) {
      LOG->panic("redolog : can't allocate new extent... catalog is full");
      return -1;
    }
    slot = extent_next;
    // The new slot in full, bitmap and data, as zeros.
    int64_t offset = slot_offset(slot);
    // The zeros also wipe whatever an abandoned allocation left in the same slot. Stale bitmap
    // bits there would make sectors look present that were never written.
    size_t slot_bytes = ((size_t)bitmap_blocks + extent_blocks) * 512;
    static const char zeros[1 << 16] = {};
    for (size_t done = 0; done < slot_bytes;) {
      size_t n = slot_bytes - done < sizeof(zeros) ? slot_bytes - done : sizeof(zeros);
      if (!pwrite_all(zeros, n, offset + (int64_t)done)) {
        LOG->panic("redolog : could not write new extent %d: %s", slot, strerror(errno));
        return -1;
      }
      done += n;
    }
    catalog[extent_index] = slot;
    extent_next++;
    allocated = true;
  }
  int64_t bitmap_offset = slot_offset(slot);
  int64_t block_offset = bitmap_offset + ((int64_t)bitmap_blocks + extent_offset) * 512;
  bool ok = true;
  // The data first: its bit and catalog entry never point at unwritten data.
  if (!pwrite_all(buf, 512, block_offset)) {
    LOG->panic("redolog : could not write sector %d of extent %d", extent_offset, extent_index);
    ok = false;
  } else if (!kv_pread_full(fd, bitmap, header.specific.bitmap, bitmap_offset)) {
    LOG->panic("redolog : failed to read bitmap for extent %d", extent_index);
    ok = false;
  } else if (!(bitmap[extent_offset / 8] & (1 << (extent_offset % 8)))) {
    bitmap[extent_offset / 8] |= (uint8_t)(1 << (extent_offset % 8));
    if (!pwrite_all(bitmap, header.specific.bitmap, bitmap_offset)) {
      LOG->panic("redolog : could not write bitmap for extent %d", extent_index);
      ok = false;
    }
  }
  // The catalog entry reaches the file last. If the run stops before this write, the file still
  // lists the extent as unallocated, and reopening it hands out the same slot number again.
  if (ok && allocated &&
      !pwrite_all(&catalog[extent_index], 4, KV_STANDARD_HEADER_SIZE + 4 * (int64_t)extent_index)) {
    LOG->panic("redolog : could not write catalog entry %d", extent_index);
    ok = false;
  }
  if (!ok) {
    // The slot is taken again by the next allocation.
    if (allocated) {
      // Stepping back by one is enough because the slot taken in this call is the highest one.
      catalog[extent_index] = KV_REDOLOG_PAGE_NOT_ALLOCATED;
      extent_next--;
    }
    return -1;
  }
  lseek(512, SEEK_CUR);
  return 512;
}

// Copies the whole file through the open descriptor, so it also works for a journal whose name has
// been removed.
int redolog_t::save_copy(const char *filename) {
  if (fd < 0) return -1;
  int to = ::open(filename, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
  if (to < 0) {
    LOG->error("redolog : could not create copy %s: %s", filename, strerror(errno));
    return -1;
  }
  bool ok = copy_file(fd, to);
  // An error held back from earlier writes may surface when the file is closed, so a failing close
  // makes the copy count as failed.
  if (::close(to) != 0) ok = false;
  if (!ok) {
    LOG->error("redolog : could not write copy %s", filename);
    return -1;
  }
  return 0;
}

// ------------------------------------------------------------ journal images

journal_image_t::journal_image_t(bool over_base_disk)
    : redolog(new redolog_t()), ro_disk(over_base_disk ? new default_image_t() : nullptr) {}

journal_image_t::~journal_image_t() {
  journal_image_t::close();
  delete redolog;
  delete ro_disk;
}

void journal_image_t::close() {
  redolog->close();
  if (ro_disk) ro_disk->close();
}

// The base disk follows the journal, whose position is the image's: a seek
// the journal refuses is refused as a whole.
int64_t journal_image_t::lseek(int64_t offset, int whence) {
  // The journal resolves whence and the base disk gets the resulting absolute position, so the two
  // cannot drift apart through separate relative seeks.
  int64_t r = redolog->lseek(offset, whence);
  if (r < 0 || !ro_disk) return r;
  return ro_disk->lseek(r, SEEK_SET);
}

ssize_t journal_image_t::read(void *buf, size_t count) {
  if (redolog->fd < 0) return -1;
  if (count % 512 != 0) {
    LOG->panic("redolog : read() with count not 512");
    return -1;
  }
  // The journal moves after a present sector and stays put after an absent one, so each sector's
  // position is computed from the start. Reading 1536 bytes at 4096 seeks to 4096, 4608 and 5120.
  const int64_t pos = redolog->imagepos;
  // Without a base disk nothing else fills an absent sector, so the buffer must be zero
  // beforehand.
  if (!ro_disk) memset(buf, 0, count);
  for (size_t k = 0; k < count; k += 512) {
    char *sector = (char *)buf + k;
    int64_t p = pos + (int64_t)k;
    if (redolog->lseek(p, SEEK_SET) < 0) return -1;
    ssize_t r = redolog->read(sector, 512);
    if (r < 0) return r;
    if (r == 0 && ro_disk) {
      // Absent from the journal: the base disk's sector, all of it.
      if (ro_disk->lseek(p, SEEK_SET) != p) return -1;
      if (ro_disk->read(sector, 512) != 512) return -1;
    }
  }
  // Needed when the last sector was absent, since the journal would otherwise still stand at its
  // beginning.
  redolog->lseek(pos + (int64_t)count, SEEK_SET);
  return (ssize_t)count;
}

// Data goes to the journal alone and the base disk is left untouched. Each journal write moves the
// position, so no closing seek is needed. If a sector fails, those before it remain written.
ssize_t journal_image_t::write(const void *buf, size_t count) {
  if (redolog->fd < 0) return -1;
  if (count % 512 != 0) {
    LOG->panic("redolog : write() with count not 512");
    return -1;
  }
  const int64_t pos = redolog->imagepos;
  for (size_t k = 0; k < count; k += 512) {
    if (redolog->lseek(pos + (int64_t)k, SEEK_SET) < 0) return -1;
    ssize_t r = redolog->write((const char *)buf + k, 512);
    if (r < 0) return r;
    if (r != 512) return -1;
  }
  return (ssize_t)count;
}

// ------------------------------------------------------------ growing

growing_image_t::growing_image_t() : journal_image_t(false) {}

int growing_image_t::open(const char *pathname) {
  close();
  int r = redolog->open(pathname, KV_REDOLOG_SUBTYPE_GROWING);
  if (r < 0) return r;
  // With no base disk, the journal header is the source of the disk size.
  hd_size = redolog->get_size();
  LOG->info("'growing' disk opened, growing file is '%s'", pathname);
  return r;
}

// ------------------------------------------------------------ undoable

undoable_image_t::undoable_image_t(const char *name)
    : journal_image_t(true), redolog_name(name && name[0] ? strdup(name) : nullptr) {}

undoable_image_t::~undoable_image_t() {
  free(redolog_name);
}

int undoable_image_t::open(const char *pathname) {
  close();
  // The base disk comes first because its size is needed both to create a journal and to check an
  // existing one.
  if (ro_disk->open(pathname, O_RDONLY) < 0) return -1;
  hd_size = ro_disk->hd_size;
  char *logname;
  if (redolog_name) {
    logname = strdup(redolog_name);
  } else {
    // sizeof of the literal counts its NUL, so the buffer holds the path, the suffix and the
    // terminator exactly.
    logname = (char *)malloc(strlen(pathname) + sizeof(".redolog"));
    if (logname) sprintf(logname, "%s.redolog", pathname);
  }
  if (!logname) {
    close();
    return -1;
  }
  // Only a journal that is not there is made afresh; one that fails its
  // checks keeps its content and the open fails.
  int r;
  struct stat st;
  if (stat(logname, &st) == 0)
    r = redolog->open(logname, KV_REDOLOG_SUBTYPE_UNDOABLE);
  else if (errno == ENOENT)
    r = redolog->create(logname, KV_REDOLOG_SUBTYPE_UNDOABLE, hd_size);
  else
    r = -1;
  if (r < 0) {
    LOG->panic("Can't open or create redolog '%s'", logname);
    free(logname);
    close();
    return -1;
  }
  // A journal made for a disk of another size would place its sectors over an unrelated base, or
  // reach positions the base does not have.
  if (redolog->get_size() != hd_size) {
    LOG->panic("size reported by redolog doesn't match r/o disk size");
    free(logname);
    close();
    return -1;
  }
  LOG->info("'undoable' disk opened: ro-file is '%s', redolog is '%s'", pathname, logname);
  free(logname);
  return 0;
}

// Consumes tfd, closing it whether or not the copy worked, and then opens the journal again by
// name. The file temp must therefore still exist during this call; the caller unlinks it
// afterwards.
int kv_journal_open_copy(redolog_t *redolog, const char *source, int tfd, const char *temp,
                         uint64_t size) {
  int from = ::open(source, O_RDONLY | O_CLOEXEC);
  bool copied = from >= 0 && copy_file(from, tfd);
  if (from >= 0) ::close(from);
  ::close(tfd);
  if (!copied) {
    LOG->panic("could not read the saved volatile redolog '%s'", source);
    return -1;
  }
  if (redolog->open(temp, KV_REDOLOG_SUBTYPE_VOLATILE) < 0) return -1;
  if (redolog->get_size() != size) {
    LOG->panic("size reported by redolog doesn't match r/o disk size");
    redolog->close();
    return -1;
  }
  return 0;
}

// ------------------------------------------------------------ volatile

volatile_image_t::volatile_image_t(const char *name)
    : journal_image_t(true),
      redolog_name(name && name[0] ? strdup(name) : nullptr),
      redolog_temp(nullptr),
      journal_source(nullptr) {}

volatile_image_t::~volatile_image_t() {
  free(redolog_name);
  free(redolog_temp);
  free(journal_source);
}

// Keeps its own copy of the path, which takes effect at the next open(). Null goes back to
// starting with an empty journal.
void volatile_image_t::start_from_journal(const char *path) {
  free(journal_source);
  journal_source = path ? strdup(path) : nullptr;
}

// The temporary file has no name once open() is done, so this has to happen while the image is
// open; after close() its content is gone and the result is -1.
int volatile_image_t::save_journal(const char *path) { return redolog->save_copy(path); }

int volatile_image_t::open(const char *pathname) {
  close();
  if (ro_disk->open(pathname, O_RDONLY) < 0) return -1;
  hd_size = ro_disk->hd_size;
  const char *base = redolog_name ? redolog_name : pathname;
  free(redolog_temp);
  // mkostemp() replaces the X characters in place, so the template needs a writable buffer of its
  // own.
  redolog_temp = (char *)malloc(strlen(base) + sizeof(".XXXXXX"));
  if (!redolog_temp) {
    close();
    return -1;
  }
  sprintf(redolog_temp, "%s.XXXXXX", base);
  int tfd = mkostemp(redolog_temp, O_CLOEXEC);
  if (tfd < 0) {
    LOG->panic("Can't create volatile redolog '%s'", redolog_temp);
    close();
    return -1;
  }
  // A saved copy becomes this run's journal, so a restored machine sees the
  // disk as it was saved.
  int r = journal_source
              ? kv_journal_open_copy(redolog, journal_source, tfd, redolog_temp, hd_size)
              : redolog->create(tfd, KV_REDOLOG_SUBTYPE_VOLATILE, hd_size);
  // The file lives as long as it is open, and no longer.
  unlink(redolog_temp);
  if (r < 0) {
    if (!journal_source) LOG->panic("Can't create volatile redolog '%s'", redolog_temp);
    close();
    return -1;
  }
  LOG->info("'volatile' disk opened: ro-file is '%s', redolog is '%s'", pathname, redolog_temp);
  return 0;
}
