// The sparse image: a paged file that holds only the pages written so far,
// over an optional chain of parent images named by the path's last digit.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "iodev/storage/hdimage.h"

// Serves a disk from a file whose page table maps virtual pages to data pages, adding a data page
// at the end of the file when a page is first written. open() checks the header, sizes and table
// and then opens the parent image the same way. Seeking caches the current page and offset, and
// reads and writes go on from there in pieces that stay within one page. An absent page is read
// from the parent, or as zeros without one, and a partial write to it first copies the parent's
// page. Transfers share one host file position, tracked to skip needless seeks.
bool sparse_image_t::use_mmap = true;

sparse_image_t::sparse_image_t()
    : fd(-1),
      pathname(nullptr),
      mmap_header(nullptr),
      mmap_length(0),
      system_pagesize_mask(0),
      pagetable(nullptr),
      header(),
      pagesize(0),
      pagesize_shift(0),
      pagesize_mask(0),
      data_start(0),
      underlying_filesize(0),
      underlying_current_filepos(0),
      position(0),
      position_virtual_page(0),
      position_physical_page(KV_SPARSE_PAGE_NOT_ALLOCATED),
      position_page_offset(0),
      total_size(0),
      parent_image(nullptr) {}

sparse_image_t::~sparse_image_t() { close(); }

// Works before a path is set, and cuts messages longer than the buffer. The path is added here, so
// callers pass just the reason.
void sparse_image_t::report(const char *message, ...) {
  char text[1024];
  text[0] = 0;
  if (message) {
    va_list ap;
    va_start(ap, message);
    vsnprintf(text, sizeof(text), message, ap);
    va_end(ap);
  }
  const char *path = pathname ? pathname : "";
  if (text[0])
    kv_hdimage_log()->panic("error with sparse disk image %s - %s", path, text);
  else
    kv_hdimage_log()->panic("error with sparse disk image %s", path);
}

int sparse_image_t::open(const char *path) {
  close();
  pathname = strdup(path);
  fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    report("could not open: %s", strerror(errno));
    close();
    return -1;
  }
  if (read_header() < 0) {
    close();
    return -1;
  }
  // No valid offset equals -1, so the following host_seek(0) really seeks instead of trusting a
  // position left from an earlier file.
  underlying_current_filepos = -1;
  if (!host_seek(0)) {
    report("error while seeking to start of file");
    close();
    return -1;
  }
  position = 0;
  position_page_offset = 0;
  // Looks into the page table, so it has to come after read_header() has loaded it.
  set_virtual_page(0);
  int r = open_parent();
  if (r < 0) {
    close();
    return r;
  }
  // For the older header version no disk size is taken from the header, and hd_size is set to 0.
  hd_size = header.version == KV_SPARSE_HEADER_VERSION ? header.disk : 0;
  return 0;
}

// On failure whatever was mapped or allocated so far stays in the fields, and open() releases it
// through close().
int sparse_image_t::read_header() {
  ssize_t r = pread(fd, &header, sizeof(header), 0);
  if (r != (ssize_t)sizeof(header)) {
    if (r < 0) report("%s", strerror(errno));
    report("could not read entire header");
    return -1;
  }
  if (header.magic != KV_SPARSE_HEADER_MAGIC) {
    report("failed header magic check");
    return -1;
  }
  if (header.version != KV_SPARSE_HEADER_VERSION && header.version != KV_SPARSE_HEADER_V1) {
    report("unknown version in header");
    return -1;
  }
  pagesize = header.pagesize;
  pagesize_shift = 0;
  // Finds the position of the highest set bit, and the test below then accepts powers of two
  // alone: 4096 gives 12 and passes, while 5000 also gives 12 but differs from 4096. The shifts
  // and masks used everywhere else depend on this.
  for (uint32_t p = pagesize; p > 1; p >>= 1) pagesize_shift++;
  if (pagesize == 0 || (1u << pagesize_shift) != pagesize) {
    report("failed block size header check");
    return -1;
  }
  pagesize_mask = pagesize - 1;
  total_size = (int64_t)header.numpages * pagesize;
  int64_t table_end = KV_SPARSE_HEADER_SIZE + 4 * (int64_t)header.numpages;
  // Rounds the end of the table up to a page boundary: with 4096-byte pages, a table ending at
  // byte 5000 puts the first data page at 8192.
  data_start = (table_end + pagesize_mask) & ~(int64_t)pagesize_mask;
  if (header.version == KV_SPARSE_HEADER_VERSION && header.disk > (uint64_t)total_size) {
    report("disk size in header is larger than its pages");
    return -1;
  }

  struct stat st;
  if (fstat(fd, &st) != 0) {
    kv_hdimage_log()->panic("fstat() returns error!");
    return -1;
  }
  underlying_filesize = st.st_size;
  // Mapping or reading past the end of a short file would fault or read
  // garbage: the header and the table must be there in full.
  if (underlying_filesize < data_start) {
    report("file is shorter than its header and page table");
    return -1;
  }
  if ((underlying_filesize & pagesize_mask) != 0) {
    report("size of sparse disk image is not multiple of page size");
    return -1;
  }

  size_t table_bytes = 4 * (size_t)header.numpages;
  system_pagesize_mask = (size_t)getpagesize() - 1;
  if (use_mmap) {
    // The mapping covers the header and table and is shared, so storing into pagetable changes the
    // file's own table.
    mmap_length = (size_t)table_end;
    void *m = mmap(nullptr, mmap_length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
      kv_hdimage_log()->info("failed to mmap sparse disk file - using conventional file access");
      mmap_length = 0;
    } else {
      mmap_header = m;
      pagetable = (uint32_t *)((char *)m + KV_SPARSE_HEADER_SIZE);
    }
  }
  if (!mmap_header) {
    // malloc(0) may return null, which would look like a lack of memory, so an empty table still
    // asks for one byte.
    pagetable = (uint32_t *)malloc(table_bytes ? table_bytes : 1);
    if (!pagetable) {
      report("could not allocate the block table");
      return -1;
    }
    r = pread(fd, pagetable, table_bytes, KV_SPARSE_HEADER_SIZE);
    if (r != (ssize_t)table_bytes) {
      if (r < 0) report("%s", strerror(errno));
      report("could not read entire block table");
      return -1;
    }
  }
  // With data starting at 8192, 4096-byte pages and a file of 20480 bytes there are 3 data pages,
  // so entries 0 to 2 are valid. A larger one would send reads past the end of the file.
  int64_t data_pages = (underlying_filesize - data_start) >> pagesize_shift;
  for (uint32_t i = 0; i < header.numpages; i++) {
    if (pagetable[i] != KV_SPARSE_PAGE_NOT_ALLOCATED && (int64_t)pagetable[i] >= data_pages) {
      report("page table entry %u points beyond the data pages", i);
      return -1;
    }
  }
  return 0;
}

// A path ending in 1 to 9 has its last digit lowered by one, so disk3 looks for disk2. That
// image's open() does the same in turn, which builds the chain down to disk0 or to the first name
// that does not exist. A missing parent is no error.
int sparse_image_t::open_parent() {
  size_t len = strlen(pathname);
  char last = len ? pathname[len - 1] : 0;
  // disk0 is the bottom of a chain.
  if (last < '1' || last > '9') return 0;
  char *parent_path = strdup(pathname);
  parent_path[len - 1]--;
  if (access(parent_path, F_OK) != 0) {
    free(parent_path);
    return 0;
  }
  parent_image = new sparse_image_t();
  int r = parent_image->open(parent_path);
  free(parent_path);
  if (r < 0) {
    delete parent_image;
    parent_image = nullptr;
    return r;
  }
  // The parent stays attached on this failure; open() closes this image, which deletes the parent
  // too.
  if (parent_image->pagesize != pagesize || parent_image->total_size != total_size) {
    // Pages of another layout would be read as this image's pages.
    report("child drive image does not have same page count/page size configuration");
    return -1;
  }
  return 0;
}

// A mapped page table points inside the mapping and must not be passed to free(); a table read
// conventionally must be. Fields are reset so that a second call does nothing.
void sparse_image_t::close() {
  if (mmap_header) {
    if (munmap(mmap_header, mmap_length) != 0)
      kv_hdimage_log()->info("failed to un-memory map sparse disk file");
    mmap_header = nullptr;
    mmap_length = 0;
  } else {
    free(pagetable);
  }
  pagetable = nullptr;
  if (fd >= 0) ::close(fd);
  fd = -1;
  free(pathname);
  pathname = nullptr;
  if (parent_image) {
    parent_image->close();
    delete parent_image;
    parent_image = nullptr;
  }
}

// Keeps position_virtual_page and position_physical_page in step. Changing one without the other
// would direct transfers to the wrong data page.
void sparse_image_t::set_virtual_page(uint32_t new_virtual_page) {
  position_virtual_page = new_virtual_page;
  // The end of the disk has no table entry.
  position_physical_page = new_virtual_page < header.numpages ? pagetable[new_virtual_page]
                                                               : KV_SPARSE_PAGE_NOT_ALLOCATED;
}

// n must not reach past the end of the current page, as the page changes only when the offset
// equals pagesize exactly. read() and write() cap their pieces accordingly.
void sparse_image_t::advance(size_t n) {
  position += (int64_t)n;
  position_page_offset += (uint32_t)n;
  if (position_page_offset == pagesize) {
    position_page_offset = 0;
    set_virtual_page(position_virtual_page + 1);
  }
}

// Skips the system call if the descriptor already stands at offset. This holds as long as each
// transfer updates underlying_current_filepos, or sets it to -1 when the real position is
// uncertain.
bool sparse_image_t::host_seek(int64_t offset) {
  if (underlying_current_filepos == offset) return true;
  off_t r = ::lseek(fd, (off_t)offset, SEEK_SET);
  if (r != (off_t)offset) {
    if (r < 0) report("%s", strerror(errno));
    underlying_current_filepos = -1;
    return false;
  }
  underlying_current_filepos = offset;
  return true;
}

// Returns 0 on success, not the new position. The end of the disk is accepted. With 4096-byte
// pages, offset 9728 becomes page 2, offset 1536.
int64_t sparse_image_t::lseek(int64_t offset, int whence) {
  if ((offset % 512) != 0) kv_hdimage_log()->panic("lseek HD with offset not multiple of 512");
  if (whence != SEEK_SET) kv_hdimage_log()->panic("lseek HD with whence not SEEK_SET");
  if (fd < 0 || offset < 0 || offset > total_size) {
    kv_hdimage_log()->panic("sparse_image_t.lseek to byte %ld failed", (long)offset);
    return -1;
  }
  position = offset;
  position_page_offset = (uint32_t)(offset & pagesize_mask);
  set_virtual_page((uint32_t)(offset >> pagesize_shift));
  return 0;
}

// Also called by a child image on its parent, so it takes the page and offset as arguments and
// moves the cached page to match. An absent page is passed down the chain until an image holds it;
// at the bottom it reads as zeros. The fragment must lie within one page.
ssize_t sparse_image_t::read_page_fragment(uint32_t read_virtual_page,
                                           uint32_t read_page_offset, size_t read_size,
                                           void *buf) {
  if (read_virtual_page != position_virtual_page) set_virtual_page(read_virtual_page);
  position_page_offset = read_page_offset;
  if (position_physical_page != KV_SPARSE_PAGE_NOT_ALLOCATED) {
    int64_t physical_offset =
        data_start + ((int64_t)position_physical_page << pagesize_shift) + read_page_offset;
    if (!host_seek(physical_offset)) return -1;
    ssize_t r = ::read(fd, buf, read_size);
    if (r != (ssize_t)read_size) {
      if (r < 0)
        report("%s", strerror(errno));
      else
        report("could not read block contents from file");
      underlying_current_filepos = -1;
      return -1;
    }
    underlying_current_filepos = physical_offset + (int64_t)read_size;
    return (ssize_t)read_size;
  }
  if (parent_image)
    return parent_image->read_page_fragment(read_virtual_page, read_page_offset, read_size, buf);
  memset(buf, 0, read_size);
  return (ssize_t)read_size;
}

ssize_t sparse_image_t::read(void *buf, size_t count) {
  if (fd < 0) return -1;
  if (position + (int64_t)count > total_size) {
    report("read of %zu bytes at byte %ld is beyond the end of the disk", count, (long)position);
    return -1;
  }
  size_t done = 0;
  while (done < count) {
    // A piece ends at the page boundary or at the end of the request: 1024 bytes from offset 3584
    // of a 4096-byte page become two pieces of 512.
    size_t can = pagesize - position_page_offset;
    if (can > count - done) can = count - done;
    if (read_page_fragment(position_virtual_page, position_page_offset, can, (char *)buf + done) <
        0)
      return -1;
    done += can;
    advance(can);
  }
  return (ssize_t)count;
}

// Allocates missing pages as it goes and writes the changed table entries once at the end. On
// failure it returns -1, though earlier pieces may already be stored and the position has moved
// past them.
ssize_t sparse_image_t::write(const void *buf, size_t count) {
  if (fd < 0) return -1;
  if (position + (int64_t)count > total_size) {
    report("write of %zu bytes at byte %ld is beyond the end of the disk", count, (long)position);
    return -1;
  }
  // Start and count describe one range of table entries from the first page of the request to the
  // last page allocated. If the request starts at page 7 and allocates 7 and 9, entries 7 to 9 are
  // flushed, including the unchanged 8.
  uint32_t update_pagetable_start = position_virtual_page;
  uint32_t update_pagetable_count = 0;
  bool failed = false;
  size_t done = 0;
  while (done < count) {
    const char *src = (const char *)buf + done;
    size_t can = pagesize - position_page_offset;
    if (can > count - done) can = count - done;
    bool fragment_written = false;

    if (position_physical_page == KV_SPARSE_PAGE_NOT_ALLOCATED) {
      // The new page goes right behind the last one, so its number is the count of data pages in
      // the file. This relies on the file length staying a whole number of pages after data_start.
      int64_t data_page = (underlying_filesize - data_start) >> pagesize_shift;
      if (data_page >= (int64_t)KV_SPARSE_PAGE_NOT_ALLOCATED) {
        report("no page left for a new page");
        failed = true;
        break;
      }
      int64_t page_file_start = data_start + (data_page << pagesize_shift);
      bool ok;
      if (parent_image) {
        // A piece that covers the whole page replaces everything the parent holds there, so
        // reading the parent would be wasted.
        if (can == pagesize) {
          ok = write_at(src, can, page_file_start, "failed to write entire merged page to disk");
          fragment_written = true;
        } else {
          char *merge = (char *)malloc(pagesize);
          if (!merge) {
            report("Cannot allocate sufficient memory for page-merge in write");
            failed = true;
            break;
          }
          // The whole parent page is needed: once the table has an entry, reads of this page no
          // longer reach the parent, and the bytes outside the written piece would be lost.
          ok = parent_image->read_page_fragment(position_virtual_page, 0, pagesize, merge) >= 0;
          if (ok) {
            memcpy(merge + position_page_offset, src, can);
            ok = write_at(merge, pagesize, page_file_start, "failed to write entire merged page to disk");
          }
          free(merge);
          fragment_written = true;
        }
      } else {
        // The last bytes of the new page make the file a whole page longer,
        // all of it reading as zeros.
        static const char zeros[4] = {0, 0, 0, 0};
        // Writing just the tail is enough because the skipped part of the file reads as zeros. The
        // piece itself is written further below, as fragment_written is still false.
        size_t z = pagesize < 4 ? pagesize : 4;
        int64_t at = page_file_start + pagesize - (int64_t)z;
        ok = write_at(zeros, z, at, "failed to write entire blank page to disk");
      }
      if (!ok) {
        // Nothing entered: the page stays absent and reads as before.
        underlying_current_filepos = -1;
        failed = true;
        break;
      }
      // The entry is made after the page is in the file, so a failed write above leaves no entry
      // pointing at it.
      pagetable[position_virtual_page] = (uint32_t)data_page;
      position_physical_page = (uint32_t)data_page;
      underlying_filesize = page_file_start + pagesize;
      underlying_current_filepos = underlying_filesize;
      update_pagetable_count = (position_virtual_page - update_pagetable_start) + 1;
    }

    if (!fragment_written) {
      int64_t physical_offset =
          data_start + ((int64_t)position_physical_page << pagesize_shift) + position_page_offset;
      if (!write_at(src, can, physical_offset, "could not write block contents to file")) {
        underlying_current_filepos = -1;
        failed = true;
        break;
      }
    }
    done += can;
    advance(can);
  }
  // Pages entered before a failure are in the file and must be in its table.
  if (update_pagetable_count != 0 &&
      flush_table_entries(update_pagetable_start, update_pagetable_count) < 0)
    failed = true;
  return failed ? -1 : (ssize_t)count;
}

int sparse_image_t::flush_table_entries(uint32_t first, uint32_t count) {
  int64_t start = KV_SPARSE_HEADER_SIZE + 4 * (int64_t)first;
  int64_t end = start + 4 * (int64_t)count;
  if (mmap_header) {
    // msync() needs an address aligned to the system page. With 4096-byte system pages, a range
    // starting at byte 5000 is synced from 4096, and the length grows by the 904 bytes in front.
    int64_t page_start = start & ~(int64_t)system_pagesize_mask;
    // MS_ASYNC does not wait for the data to reach the disk, so a return of 0 does not mean the
    // entries are already on stable storage.
    if (msync((char *)mmap_header + page_start, (size_t)(end - page_start), MS_ASYNC) != 0) {
      report("%s", strerror(errno));
      return -1;
    }
    return 0;
  }
  // Without a mapping the table is a private copy in memory, so the changed entries must be
  // written to the file explicitly.
  if (!write_at(&pagetable[first], (size_t)(end - start), start, "could not write entire updated block header")) {
    underlying_current_filepos = -1;
    return -1;
  }
  return 0;
}

// A short write counts as a failure and is not continued. Success records where the descriptor now
// stands, so a write directly behind this one needs no seek.
bool sparse_image_t::write_at(const void *buf, size_t count, int64_t offset,
                              const char *short_message) {
  if (!host_seek(offset)) return false;
  ssize_t r = ::write(fd, buf, count);
  if (r != (ssize_t)count) {
    if (r < 0) report("%s", strerror(errno));
    report("%s", short_message);
    underlying_current_filepos = -1;
    return false;
  }
  underlying_current_filepos = offset + (int64_t)count;
  return true;
}
