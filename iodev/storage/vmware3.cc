// The VMware 3 copy-on-write disk.
#include "iodev/storage/vmware3.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Serves a disk spread over a chain of files, each covering the byte range that starts where the
// previous one ends. open() takes the grain size and chain length from the first header, then
// open_file() checks each file and loads its tables into memory. lseek() only records a position;
// read() and write() share transfer(), which has perform_seek() pick the file and load the grain
// for each piece. Writes change the buffered grain until sync() stores it, giving a new grain its
// place in the file. sync() must succeed before the buffer is reused or another file becomes
// current.
#define LOG kv_hdimage_log()

// The header is read and written as the raw bytes of the struct, so the compiler's layout must
// match the file's exactly.
static_assert(sizeof(COW_Header) == 2048, "VMware 3 header layout");
static_assert(offsetof(COW_Header, chain_id) == 1648, "VMware 3 header layout");
static_assert(offsetof(COW_Header, vmware_version) == 1680, "VMware 3 header layout");

namespace {

// File i of the chain: "-NN" (NN = i + 1) before the file name's last ".",
// or appended when the file name has none.
char *chain_name(const char *path, unsigned i) {
  // For i = 1, disk.vmdk becomes disk-02.vmdk. The 8 spare bytes cover the hyphen, the number and
  // the terminator; the caller frees the result.
  size_t len = strlen(path);
  char *name = (char *)malloc(len + 8);
  if (!name) return nullptr;
  // Searching only behind the last slash keeps a dot in a directory name, as in a.b/disk, from
  // being taken for the start of an extension.
  const char *slash = strrchr(path, '/');
  const char *dot = strrchr(slash ? slash + 1 : path, '.');
  if (dot)
    snprintf(name, len + 8, "%.*s-%02u%s", (int)(dot - path), path, i + 1, dot);
  else
    snprintf(name, len + 8, "%s-%02u", path, i + 1);
  return name;
}

}  // namespace

vmware3_image_t::vmware3_image_t()
    : images(nullptr),
      image_count(0),
      current(nullptr),
      requested_offset(0),
      slb_count(0),
      tlb_size(0) {}

vmware3_image_t::~vmware3_image_t() { close(); }

// Logs the reason at debug level only; both callers raise the panic themselves.
bool vmware3_image_t::is_valid_header(const COW_Header &header) {
  if (memcmp(header.id, "COWD", 4) != 0) {
    LOG->ldebug("not a vmware3 COW disk");
    return false;
  }
  if (header.header_version != 3) {
    LOG->ldebug("unsupported vmware3 COW disk header version");
    return false;
  }
  if (header.vmware_version != 2) {
    LOG->ldebug("unsupported vmware3 COW disk version");
    return false;
  }
  return true;
}

// Returns 1 on success and -1 on failure. The first file is opened twice: briefly here, to learn
// the grain size and chain length, and again in open_file(), which keeps its descriptor.
int vmware3_image_t::open(const char *pathname) {
  close();
  int fd = ::open(pathname, O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  COW_Header header;
  bool read_ok = kv_pread_full(fd, &header, sizeof(header), 0);
  ::close(fd);
  if (!read_ok) {
    LOG->panic("unable to read vmware3 COW Disk header from file '%s'", pathname);
    return -1;
  }
  if (!is_valid_header(header)) {
    LOG->panic("invalid vmware3 COW Disk image");
    return -1;
  }
  uint32_t grain = header.tlb_size_sectors;
  // The table arithmetic needs a grain that is a power of two, at most the
  // 32 MiB of one first-level entry.
  if (grain == 0 || (grain & (grain - 1)) != 0 || grain > (1u << (FL_SHIFT - 9))) {
    LOG->panic("invalid vmware3 COW Disk image: grain of %u sectors", grain);
    return -1;
  }
  tlb_size = grain * 512;
  // With grains of 128 sectors tlb_size is 65536 and slb_count 512, the number of grains in the 32
  // MiB of one first-level entry.
  slb_count = (1u << FL_SHIFT) / tlb_size;
  // A chain count of 0 means a single file.
  image_count = header.number_of_chains ? header.number_of_chains : 1;
  if (image_count > KV_VMWARE3_MAX_CHAIN) {
    LOG->panic("invalid vmware3 COW Disk image: chain of %u files", image_count);
    image_count = 0;
    return -1;
  }
  images = (COW_Image *)calloc(image_count, sizeof(COW_Image));
  if (!images) {
    image_count = 0;
    return -1;
  }
  // calloc leaves 0, which is a valid descriptor. Without the -1, close() after a failure halfway
  // through the chain would close descriptor 0.
  for (unsigned i = 0; i < image_count; i++) images[i].fd = -1;
  int64_t min_offset = 0;
  for (unsigned i = 0; i < image_count; i++) {
    char *name = i == 0 ? strdup(pathname) : chain_name(pathname, i);
    bool ok = name && open_file(&images[i], name, min_offset);
    free(name);
    if (!ok) {
      close();
      return -1;
    }
    // The next file's part begins where this one ends, so the chain covers the disk without gaps.
    min_offset = images[i].max_offset;
  }
  // Set only once the whole chain is open, so close() on the failure path above finds nothing to
  // sync.
  current = &images[0];
  requested_offset = 0;
  const COW_Header &h = images[0].header;
  // The first header may describe the whole disk; if it does not, the figures of its own part
  // serve as the geometry.
  if (h.total_sectors_in_disk != 0) {
    cylinders = h.cylinders_in_disk;
    heads = h.heads_in_disk;
    sectors = h.sectors_in_disk;
    hd_size = (uint64_t)h.total_sectors_in_disk * 512;
  } else {
    cylinders = h.cylinders;
    heads = h.heads;
    sectors = h.sectors;
    hd_size = (uint64_t)h.total_sectors * 512;
  }
  return 1;
}

// On failure the image keeps what it has acquired so far, and open() has close() release it.
// min_offset is the disk position at which this file's part begins.
bool vmware3_image_t::open_file(COW_Image *image, const char *name, int64_t min_offset) {
  image->fd = ::open(name, O_RDWR | O_CLOEXEC);
  if (image->fd < 0) {
    LOG->panic("unable to open vmware3 COW Disk file '%s'", name);
    return false;
  }
  COW_Header &h = image->header;
  if (!kv_pread_full(image->fd, &h, sizeof(h), 0)) {
    LOG->panic("unable to read header or invalid header in vmware3 COW Disk file '%s'", name);
    return false;
  }
  // tlb_size and slb_count are held once for the whole chain, so every file has to use the same
  // grain size.
  if (!is_valid_header(h) || h.tlb_size_sectors * 512 != tlb_size) {
    LOG->panic("invalid vmware3 COW Disk file '%s'", name);
    return false;
  }
  struct stat st;
  // A failed fstat gives size 0, which the bounds checks further down refuse.
  image->file_size = fstat(image->fd, &st) == 0 ? (uint64_t)st.st_size : 0;
  uint64_t part = (uint64_t)h.total_sectors * 512;
  uint64_t flb_bytes = (uint64_t)h.flb_count * 4;
  // Every position of the file's part needs a first-level entry, and the
  // tables must be in the file.
  if (((part + (1u << FL_SHIFT) - 1) >> FL_SHIFT) > h.flb_count ||
      (uint64_t)h.flb_offset_sectors * 512 + flb_bytes > image->file_size) {
    LOG->panic("invalid vmware3 COW Disk file '%s'", name);
    return false;
  }
  // malloc(0) may return null, which would look like a failed allocation; hence the minimum sizes.
  // The second-level pointers start as null so that close() can free them after a partial load.
  image->flb = (uint32_t *)malloc(flb_bytes ? flb_bytes : 4);
  image->slb = (uint32_t **)calloc(h.flb_count ? h.flb_count : 1, sizeof(uint32_t *));
  image->tlb = (uint8_t *)malloc(tlb_size);
  if (!image->flb || !image->slb || !image->tlb) return false;
  if (!kv_pread_full(image->fd, image->flb, flb_bytes, (uint64_t)h.flb_offset_sectors * 512)) {
    LOG->panic("unable to read flb from vmware3 COW Disk file '%s'", name);
    return false;
  }
  // Only the entries that positions of the part reach get tables, and a
  // table the first level does not name stays unallocated (all zeros).
  uint32_t used = (uint32_t)((part + (1u << FL_SHIFT) - 1) >> FL_SHIFT);
  // The count is rounded up: a part of 40 MiB uses 2 entries of 32 MiB.
  for (uint32_t i = 0; i < used; i++) {
    if (image->flb[i] == 0) continue;
    image->slb[i] = (uint32_t *)malloc((size_t)slb_count * 4);
    if (!image->slb[i]) return false;
    uint64_t at = (uint64_t)image->flb[i] * 512;
    if (at + (uint64_t)slb_count * 4 > image->file_size ||
        !kv_pread_full(image->fd, image->slb[i], (size_t)slb_count * 4, at)) {
      LOG->panic("unable to read slb from vmware3 COW Disk file '%s'", name);
      return false;
    }
  }
  // New tables and grains go at the next free sector: never over what the
  // file holds, nor past its end.
  uint64_t end = (uint64_t)h.flb_offset_sectors * 512 + flb_bytes;
  if (end < sizeof(COW_Header)) end = sizeof(COW_Header);
  for (uint32_t i = 0; i < used; i++) {
    if (!image->slb[i]) continue;
    uint64_t table_end = (uint64_t)image->flb[i] * 512 + (uint64_t)slb_count * 4;
    if (table_end > end) end = table_end;
    // Together with the table ends this leaves end behind the furthest table or grain in use.
    for (uint32_t j = 0; j < slb_count; j++) {
      uint64_t grain_end = (uint64_t)image->slb[i][j] * 512 + tlb_size;
      if (image->slb[i][j] != 0 && grain_end > end) end = grain_end;
    }
  }
  // Rounding the file size up admits a file with a partial last sector: at 5000 bytes, next may be
  // as high as 5120, which is sector 10.
  const uint64_t next = (uint64_t)h.next_sector_to_allocate * 512;
  if (next < end || next > ((image->file_size + 511) & ~(uint64_t)511)) {
    LOG->panic("invalid vmware3 COW Disk file '%s': next free sector %u", name,
               h.next_sector_to_allocate);
    return false;
  }
  // No grain is buffered yet, so the first access has to load one.
  image->offset = -1;
  image->min_offset = min_offset;
  image->max_offset = min_offset + (int64_t)part;
  image->synced = true;
  return true;
}

// Only the current file can hold unsaved data, because perform_seek() syncs before it moves to
// another. If the write fails, the error is logged and the grain is lost. A second call returns at
// once, as images is null by then.
void vmware3_image_t::close() {
  if (!images) return;
  if (current && !current->synced && !sync())
    LOG->error("vmware3: could not write the last grain back");
  for (unsigned i = 0; i < image_count; i++) {
    COW_Image &img = images[i];
    if (img.slb)
      for (uint32_t j = 0; j < img.header.flb_count; j++) free(img.slb[j]);
    free(img.slb);
    free(img.flb);
    free(img.tlb);
    if (img.fd >= 0) ::close(img.fd);
  }
  free(images);
  images = nullptr;
  image_count = 0;
  current = nullptr;
}

// The position is not checked here; one outside the chain fails later, in perform_seek(). An
// unknown whence leaves the position as it was.
int64_t vmware3_image_t::lseek(int64_t offset, int whence) {
  if (whence == SEEK_SET)
    requested_offset = offset;
  else if (whence == SEEK_CUR)
    requested_offset += offset;
  else if (whence == SEEK_END)
    requested_offset = (int64_t)hd_size + offset;
  else {
    LOG->ldebug("unknown 'whence' value (%d) when trying to seek vmware3 COW image", whence);
    return -1;
  }
  return requested_offset;
}

// Entry of the grain at part offset r in its second-level table. The mask is
// taken in 64 bits: parts reach past 4 GiB.
uint32_t vmware3_image_t::grain_index(int64_t r) const {
  // With 64 KiB grains, r = 40 MiB leaves 8 MiB after the mask, which is entry 128.
  return (uint32_t)((r & (((int64_t)1 << FL_SHIFT) - 1)) / tlb_size);
}

// Makes the grain at requested_offset the buffered one and returns the position's byte offset
// within current->tlb, or -1.
int64_t vmware3_image_t::perform_seek() {
  if (!current || requested_offset < 0) return -1;
  if (requested_offset < current->min_offset || requested_offset >= current->max_offset) {
    if (!sync()) {
      LOG->ldebug("could not sync before switching vmware3 COW files");
      return -1;
    }
    // The chain ends at both sides: a position outside it fails.
    while (requested_offset < current->min_offset) {
      if (current == images) return -1;
      current--;
    }
    while (requested_offset >= current->max_offset) {
      if (current == images + image_count - 1) return -1;
      current++;
    }
  }
  // Each file has its own buffer, so a grain loaded earlier can still be used when its file
  // becomes current again.
  if (current->offset >= 0 && requested_offset >= current->offset &&
      requested_offset < current->offset + (int64_t)tlb_size)
    return requested_offset - current->offset;
  if (!sync()) {
    LOG->ldebug("could not sync before seeking vmware3 COW file");
    return -1;
  }
  int64_t r = requested_offset - current->min_offset;
  uint32_t i = (uint32_t)(r >> FL_SHIFT), j = grain_index(r);
  uint32_t sector = current->slb[i] ? current->slb[i][j] : 0;
  // Cleared before the read, since a failed read may leave the buffer half overwritten and it must
  // not pass for the old grain.
  current->offset = -1;
  if (sector != 0) {
    if (!kv_pread_full(current->fd, current->tlb, tlb_size, (uint64_t)sector * 512)) {
      LOG->ldebug("could not read %d bytes from vmware3 COW image", (int)tlb_size);
      return -1;
    }
  } else {
    memset(current->tlb, 0, tlb_size);
  }
  // Grains are counted from the start of the file's part, so the rounding is done on r and
  // min_offset is added afterwards.
  current->offset = current->min_offset + (r - r % tlb_size);
  return requested_offset - current->offset;
}

// Also true when there is nothing to store. A grain without a sector is first entered in the
// tables and header, then its data is written. If that last write fails, synced stays false and a
// retry goes to the same sector.
bool vmware3_image_t::sync() {
  COW_Image *c = current;
  if (!c || c->synced || c->offset < 0) return true;
  int64_t r = c->offset - c->min_offset;
  uint32_t i = (uint32_t)(r >> FL_SHIFT), j = grain_index(r);
  COW_Header &h = c->header;
  if (!c->slb[i]) {
    c->slb[i] = (uint32_t *)calloc(slb_count, 4);
    if (!c->slb[i]) return false;
  }
  if (c->slb[i][j] == 0) {
    uint32_t old_next = h.next_sector_to_allocate, old_flb = c->flb[i];
    bool ok = true;
    // Tested apart from slb[i]: a rolled-back attempt leaves a zeroed table in memory that has no
    // place in the file.
    if (c->flb[i] == 0) {
      c->flb[i] = h.next_sector_to_allocate;
      if (!kv_pwrite_full(c->fd, c->flb, (size_t)h.flb_count * 4, (uint64_t)h.flb_offset_sectors * 512)) {
        LOG->ldebug("could not re-write flb to vmware3 COW image on sync");
        ok = false;
      }
      // With 512 entries a table takes 4 sectors. If the next free sector was 100, the table goes
      // to 100, the grain to 104, and a 128-sector grain leaves 232 as the next free one.
      h.next_sector_to_allocate += (slb_count * 4 + 511) / 512;
    }
    if (ok) {
      c->slb[i][j] = h.next_sector_to_allocate;
      if (!kv_pwrite_full(c->fd, c->slb[i], (size_t)slb_count * 4, (uint64_t)c->flb[i] * 512)) {
        LOG->ldebug("could not re-write slb to vmware3 COW image on sync");
        ok = false;
      }
    }
    h.next_sector_to_allocate += tlb_size / 512;
    if (ok && !kv_pwrite_full(c->fd, &h, sizeof(h), 0)) {
      LOG->ldebug("could not re-write header to vmware3 COW image on sync");
      ok = false;
    }
    if (!ok) {
      // Nothing allocated: the next attempt starts from the same place.
      c->slb[i][j] = 0;
      c->flb[i] = old_flb;
      h.next_sector_to_allocate = old_next;
      return false;
    }
  }
  if (!kv_pwrite_full(c->fd, c->tlb, tlb_size, (uint64_t)c->slb[i][j] * 512)) {
    LOG->ldebug("could not write tlb to vmware3 COW image on sync");
    return false;
  }
  c->synced = true;
  return true;
}

// Loads each grain before changing it, so a partial write keeps the bytes around it. With 64 KiB
// grains, 100 bytes written at 65500 split into 36, stored at once, and 64 that wait in the buffer
// for a later sync().
ssize_t vmware3_image_t::transfer(char *buf, size_t count, bool writing) {
  size_t done = 0;
  while (done < count) {
    int64_t off = perform_seek();
    if (off < 0) {
      LOG->ldebug("vmware3 COW read failed on %u bytes", (unsigned)count);
      return -1;
    }
    size_t n = tlb_size - (size_t)off;
    if (n > count - done) n = count - done;
    if (writing) {
      memcpy(current->tlb + off, buf + done, n);
      current->synced = false;
    } else {
      memcpy(buf + done, current->tlb + off, n);
    }
    // The position advances with each piece, so after a failure midway it stays behind the pieces
    // already copied, although the result is -1.
    requested_offset += (int64_t)n;
    done += n;
    // A grain written to its end goes to the file at once.
    if (writing && (size_t)off + n == tlb_size && !sync()) {
      LOG->ldebug("failed to sync when writing %u bytes", (unsigned)count);
      return -1;
    }
  }
  return (ssize_t)count;
}

ssize_t vmware3_image_t::read(void *buf, size_t count) { return transfer((char *)buf, count, false); }

// The cast drops const only to share transfer(), which does not modify buf when writing is true.
ssize_t vmware3_image_t::write(const void *buf, size_t count) {
  return transfer((char *)buf, count, true);
}
