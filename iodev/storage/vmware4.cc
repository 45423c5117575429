// The VMware 4 sparse disk.
#include "iodev/storage/vmware4.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

// Serves a single-file sparse disk through one buffered grain. open() has read_header() and
// check_tables() verify the layout before allocating the buffer. read() and write() go through
// transfer(), which calls perform_seek() for each piece; that looks the grain up in the file's
// directories and tables and loads it. Changes stay in the buffer until flush() writes them, on
// the move to another grain or in close(). flush() relies on the sector, tables and index that
// perform_seek() noted for the buffered grain, so these must change together with the buffer.
#define LOG kv_hdimage_log()

// The header is read straight into the struct, so its size has to match the file's layout.
static_assert(sizeof(VM4_Header) == 72, "VMware 4 header layout");

vmware4_image_t::vmware4_image_t()
    : file_descriptor(-1),
      header(),
      tlb(nullptr),
      tlb_offset(-1),
      current_offset(-1),
      is_dirty(false),
      grain_bytes(0),
      file_size(0),
      directory_entries(0),
      tlb_sector(0),
      tlb_table{0, 0},
      tlb_index(0) {}

vmware4_image_t::~vmware4_image_t() { close(); }

// Returns 1 on success and -1 on failure. The file must be writable, as it is opened for both
// reading and writing.
int vmware4_image_t::open(const char *pathname) {
  close();
  file_descriptor = ::open(pathname, O_RDWR | O_CLOEXEC);
  if (file_descriptor < 0) return -1;
  if (!read_header(pathname)) {
    ::close(file_descriptor);
    file_descriptor = -1;
    return -1;
  }
  tlb = (uint8_t *)malloc(grain_bytes);
  if (!tlb) {
    LOG->panic("vmware4: could not allocate a grain of %lu bytes", (unsigned long)grain_bytes);
    close();
    return -1;
  }
  tlb_offset = -1;
  current_offset = 0;
  is_dirty = false;
  hd_size = header.total_sectors * 512;
  heads = 16;
  sectors = 63;
  // Rounded down: 8388608 sectors give 8322 cylinders of 1008 sectors, and the 32 left over count
  // in hd_size but not in the geometry.
  cylinders = (uint32_t)(header.total_sectors / (16 * 63));
  return 1;
}

bool vmware4_image_t::read_header(const char *pathname) {
  if (!kv_pread_full(file_descriptor, &header, sizeof(header), 0)) {
    LOG->panic("unable to read vmware4 virtual disk header from file '%s'", pathname);
    return false;
  }
  struct stat st;
  // If fstat fails the size is 0, and the directory check below then refuses the file.
  file_size = fstat(file_descriptor, &st) == 0 ? (uint64_t)st.st_size : 0;
  // Stays null while the checks pass. The first failure sets it, and the later groups of checks
  // are skipped.
  const char *bad = nullptr;
  if (header.id != KV_VM4_MAGIC) {
    LOG->ldebug("not a vmware4 image");
    bad = "";
  } else if (header.version != KV_VM4_VERSION) {
    LOG->ldebug("unsupported vmware4 image version");
    bad = "";
  }
  LOG->ldebug("vmware4 header: total_sectors=%lu tlb_size_sectors=%lu slb_count=%u",
              (unsigned long)header.total_sectors, (unsigned long)header.tlb_size_sectors,
              header.slb_count);
  LOG->ldebug("vmware4 header: flb_offset_sectors=%lu flb_copy_offset_sectors=%lu",
              (unsigned long)header.flb_offset_sectors,
              (unsigned long)header.flb_copy_offset_sectors);
  uint64_t g = header.tlb_size_sectors;
  // The layout the grain arithmetic relies on, inside the file.
  if (!bad && (g == 0 || (g & (g - 1)) != 0 || g > (1u << 16)))
    bad = "grain size is not a power of two";
  else if (!bad && header.slb_count == 0)
    bad = "grain table size is 0";
  else if (!bad && header.total_sectors > (1ull << 40))
    bad = "disk too large";
  if (!bad) {
    // Both divisions round up. For 8388608 sectors, grains of 128 sectors and 512 entries a table,
    // there are 65536 grains and 128 directory entries, so each directory takes 512 bytes.
    grain_bytes = g * 512;
    uint64_t grains = (header.total_sectors + g - 1) / g;
    directory_entries = (grains + header.slb_count - 1) / header.slb_count;
    for (uint64_t dir : {header.flb_offset_sectors, header.flb_copy_offset_sectors})
      if (dir == 0 || dir * 512 + directory_entries * 4 > file_size) bad = "grain directory outside the file";
  }
  if (!bad) bad = check_tables();
  if (bad) {
    if (*bad) LOG->error("vmware4: %s", bad);
    LOG->panic("invalid vmware4 virtual disk image");
    return false;
  }
  return true;
}

// Every grain table that a directory names, and every grain that a table
// names, lies inside the file: a file that points past its end is refused
// here rather than failing each read later.
const char *vmware4_image_t::check_tables() {
  const uint64_t per_table = header.slb_count;
  std::vector<uint32_t> dir(directory_entries), table;
  for (uint64_t dir_sector : {header.flb_offset_sectors, header.flb_copy_offset_sectors}) {
    if (!kv_pread_full(file_descriptor, dir.data(), dir.size() * 4, dir_sector * 512))
      return "grain directory outside the file";
    for (uint32_t t : dir) {
      if (t == 0) continue;
      // Tested before the resize, so the table buffer never grows beyond the size of the file,
      // whatever slb_count says.
      if ((uint64_t)t * 512 + per_table * 4 > file_size) return "grain table outside the file";
      table.resize(per_table);
      if (!kv_pread_full(file_descriptor, table.data(), per_table * 4, (uint64_t)t * 512))
        return "grain table outside the file";
      for (uint32_t g : table)
        if (g != 0 && (uint64_t)g * 512 + grain_bytes > file_size) return "grain outside the file";
    }
  }
  return nullptr;
}

// The descriptor tells whether an image is open, so a repeated call does nothing. The flush has to
// come before the buffer and the descriptor go.
void vmware4_image_t::close() {
  if (file_descriptor < 0) return;
  if (is_dirty && !flush()) LOG->error("vmware4: could not write the last grain back");
  free(tlb);
  tlb = nullptr;
  ::close(file_descriptor);
  file_descriptor = -1;
  tlb_offset = -1;
  current_offset = -1;
}

// Only records the position; perform_seek() rejects one outside the disk when data is next moved.
int64_t vmware4_image_t::lseek(int64_t offset, int whence) {
  if (whence == SEEK_SET)
    current_offset = offset;
  else if (whence == SEEK_CUR)
    current_offset += offset;
  else if (whence == SEEK_END)
    current_offset = (int64_t)(header.total_sectors * 512) + offset;
  else {
    LOG->ldebug("unknown 'whence' value (%d) when trying to seek vmware4 image", whence);
    return -1;
  }
  return current_offset;
}

bool vmware4_image_t::read_entry(uint64_t table_sector, uint64_t index, uint32_t *value) {
  // A sector holds 128 entries of 4 bytes: entry 5 of the table at sector 20 is at byte (2560 + 5)
  // * 4 = 10260.
  return kv_pread_full(file_descriptor, value, 4, (table_sector * 128 + index) * 4);
}

bool vmware4_image_t::write_entry(uint64_t table_sector, uint64_t index, uint32_t value) {
  return kv_pwrite_full(file_descriptor, &value, 4, (table_sector * 128 + index) * 4);
}

// Makes the grain at current_offset the buffered one and returns how many bytes remain from there
// to the grain's end, or -1. With 64 KiB grains, position 70000 loads the grain at 65536 and
// returns 61072.
int64_t vmware4_image_t::perform_seek() {
  if (file_descriptor < 0 || current_offset < 0 || (uint64_t)current_offset >= hd_size) {
    LOG->ldebug("invalid offset specified in vmware4 seek");
    return -1;
  }
  if (tlb_offset >= 0 && current_offset >= tlb_offset &&
      (uint64_t)(current_offset - tlb_offset) < grain_bytes)
    return (int64_t)grain_bytes + tlb_offset - current_offset;
  // flush() still needs the old grain's position and table details, so it runs before they are
  // replaced. Marking the buffer empty next keeps a failed load from passing for valid data.
  if (is_dirty && !flush()) return -1;
  tlb_offset = -1;

  uint64_t grain = (uint64_t)current_offset / grain_bytes;
  uint64_t dir_index = grain / header.slb_count, index = grain % header.slb_count;
  uint32_t primary = 0, copy = 0;
  if (!kv_pread_full(file_descriptor, &primary, 4, header.flb_offset_sectors * 512 + dir_index * 4) ||
      !kv_pread_full(file_descriptor, &copy, 4, header.flb_copy_offset_sectors * 512 + dir_index * 4)) {
    LOG->ldebug("vmware4: could not read the grain directory");
    return -1;
  }
  // With no grain table in either directory the access fails, for reads as well as writes; tables
  // are not created here.
  if (primary == 0 && copy == 0) {
    LOG->ldebug("loaded vmware4 disk image requires un-implemented feature");
    return -1;
  }
  uint32_t sector = 0;
  // The copy's table is consulted only where the first directory has no entry.
  uint64_t table = primary ? primary : copy;
  if ((table * 128 + index) * 4 + 4 > file_size || !read_entry(table, index, &sector)) {
    LOG->ldebug("vmware4: grain table at sector %lu outside the file", (unsigned long)table);
    return -1;
  }
  if (sector != 0) {
    if ((uint64_t)sector * 512 + grain_bytes > file_size ||
        !kv_pread_full(file_descriptor, tlb, grain_bytes, (uint64_t)sector * 512)) {
      LOG->ldebug("vmware4: grain at sector %u outside the file", sector);
      return -1;
    }
  } else {
    // Never written: zeros, given a place only when written back.
    memset(tlb, 0, grain_bytes);
  }
  tlb_offset = (int64_t)(grain * grain_bytes);
  // Kept for flush(): a sector of 0 tells it to allocate, and the tables and index tell it where
  // to enter the new grain.
  tlb_sector = sector;
  tlb_table[0] = primary;
  tlb_table[1] = copy;
  tlb_index = index;
  return (int64_t)grain_bytes + tlb_offset - current_offset;
}

// An unplaced grain is appended at the end of the file, rounded up to a sector: a size of 1000
// bytes puts it at sector 2. A placed one is overwritten where it is, with no table change.
bool vmware4_image_t::flush() {
  if (!is_dirty || tlb_offset < 0) return true;
  bool fresh = tlb_sector == 0;
  if (fresh) {
    uint64_t end = (file_size + 511) & ~511ull;
    // Table entries are 32 bits wide, so a sector number beyond that could not be recorded.
    if (end / 512 > 0xFFFFFFFFu) return false;
    tlb_sector = end / 512;
  }
  // The grain's data first, then the tables that name it.
  if (!kv_pwrite_full(file_descriptor, tlb, grain_bytes, tlb_sector * 512)) {
    LOG->ldebug("vmware4: could not write the grain at sector %lu", (unsigned long)tlb_sector);
    // Back to 0, so that the next attempt allocates again.
    if (fresh) tlb_sector = 0;
    return false;
  }
  if (fresh) {
    // Counted as soon as the data is written, so a later grain is not placed over it.
    file_size = tlb_sector * 512 + grain_bytes;
    // The same sector is entered in the tables of both directories; a directory without a table
    // here is passed over.
    for (uint32_t table : tlb_table) {
      if (table && !write_entry(table, tlb_index, (uint32_t)tlb_sector)) {
        LOG->ldebug("vmware4: could not write the grain table at sector %u", table);
        return false;
      }
    }
  }
  is_dirty = false;
  return true;
}

// Works grain by grain and returns count or -1. After a failure midway, current_offset stays
// behind the pieces already copied. A write that fills a grain is not flushed at once; it waits
// for the next grain change or close().
ssize_t vmware4_image_t::transfer(char *buf, size_t count, bool writing) {
  size_t done = 0;
  while (done < count) {
    int64_t left = perform_seek();
    if (left < 0) {
      LOG->ldebug(writing ? "vmware4 disk image write failed on %u bytes at %ld"
                          : "vmware4 disk image read failed on %u bytes at %ld",
                  (unsigned)count, (long)current_offset);
      return -1;
    }
    // A piece ends at the grain's end or the request's, whichever comes first.
    size_t n = count - done < (uint64_t)left ? count - done : (size_t)left;
    uint8_t *at = tlb + (current_offset - tlb_offset);
    if (writing) {
      memcpy(at, buf + done, n);
      is_dirty = true;
    } else {
      memcpy(buf + done, at, n);
    }
    current_offset += (int64_t)n;
    done += n;
  }
  return (ssize_t)count;
}

ssize_t vmware4_image_t::read(void *buf, size_t count) { return transfer((char *)buf, count, false); }

ssize_t vmware4_image_t::write(const void *buf, size_t count) {
  return transfer((char *)buf, count, true);
}
