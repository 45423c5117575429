// Disk images: the interface every emulated disk reaches its backing store
// through, the factory that makes an image from a mode number, and the image
// kinds kept in plain host files (flat, concatenated, sparse) and in journal
// files (growing, undoable, volatile).
#ifndef KV_IODEV_HDIMAGE_H
#define KV_IODEV_HDIMAGE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "config.h"
#include "iodev/iodev.h"

#define KV_HDIMAGE_CAP_OWN_GEOMETRY 2
#define KV_HDIMAGE_CAP_SIZE_GEOMETRY 4

// The logger every image kind writes through: the factory's, or one of the
// same prefix while no factory exists.
logfunctions *kv_hdimage_log();

class device_image_t {
 public:
  device_image_t();
  // Each kind's destructor closes its backing store.
  virtual ~device_image_t() {}
  virtual int open(const char *pathname) = 0;
  // Releases the backing store; calling it again does nothing.
  virtual void close() = 0;
  virtual int64_t lseek(int64_t offset, int whence) = 0;
  virtual ssize_t read(void *buf, size_t count) = 0;
  virtual ssize_t write(const void *buf, size_t count) = 0;
  virtual uint32_t get_capabilities();

  uint32_t cylinders;
  uint32_t heads;
  uint32_t sectors;
  uint64_t hd_size;
};

// The whole count at the file offset, or false (short or failed I/O).
bool kv_pread_full(int fd, void *buf, size_t count, int64_t offset);
bool kv_pwrite_full(int fd, const void *buf, size_t count, int64_t offset);

// ------------------------------------------------------------ factory

class kv_hdimage_ctl_c : public kv_hdimage_ctl_stub_c, public logfunctions {
 public:
  kv_hdimage_ctl_c();
  virtual ~kv_hdimage_ctl_c();
  virtual device_image_t *init_image(uint8_t image_mode, uint64_t disk_size,
                                     const char *journal) override;
};

extern kv_hdimage_ctl_c *theHDImageCtl;

int libhdimage_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libhdimage_LTX_plugin_fini();

// ------------------------------------------------------------ flat

class default_image_t : public device_image_t {
 public:
  default_image_t();
  virtual ~default_image_t();
  virtual int open(const char *pathname) override;
  int open(const char *pathname, int flags);
  virtual void close() override;
  virtual int64_t lseek(int64_t offset, int whence) override;
  virtual ssize_t read(void *buf, size_t count) override;
  virtual ssize_t write(const void *buf, size_t count) override;

  int fd;
};

// ------------------------------------------------------------ concatenated

#define KV_CONCAT_MAX_FILES 8

class concat_image_t : public device_image_t {
 public:
  concat_image_t();
  virtual ~concat_image_t();
  virtual int open(const char *pathname) override;
  virtual void close() override;
  virtual int64_t lseek(int64_t offset, int whence) override;
  virtual ssize_t read(void *buf, size_t count) override;
  virtual ssize_t write(const void *buf, size_t count) override;

  int fd_table[KV_CONCAT_MAX_FILES];
  int64_t start_offset_table[KV_CONCAT_MAX_FILES];
  int64_t length_table[KV_CONCAT_MAX_FILES];
  int maxfd;
  int seek_was_last_op;
  int index;
  int fd;
  int64_t thismin, thismax;
  int64_t position;  // disk offset of the next transfer

 private:
  void select_file(int i);
  bool next_file();
  ssize_t transfer(char *buf, size_t count, bool writing);
};

// ------------------------------------------------------------ sparse

#define KV_SPARSE_HEADER_MAGIC 0x02468ACEu
#define KV_SPARSE_HEADER_VERSION 2
#define KV_SPARSE_HEADER_V1 1
#define KV_SPARSE_HEADER_SIZE 256
#define KV_SPARSE_PAGE_NOT_ALLOCATED 0xFFFFFFFFu

struct sparse_header_t {
  uint32_t magic;
  uint32_t version;
  uint32_t pagesize;
  uint32_t numpages;
  uint64_t disk;
  uint32_t padding[58];
};

class sparse_image_t : public device_image_t {
 public:
  sparse_image_t();
  virtual ~sparse_image_t();
  virtual int open(const char *pathname) override;
  virtual void close() override;
  virtual int64_t lseek(int64_t offset, int whence) override;
  virtual ssize_t read(void *buf, size_t count) override;
  virtual ssize_t write(const void *buf, size_t count) override;

  // Off: header and page table are read into memory and written back with
  // plain writes instead of through the shared mapping.
  static bool use_mmap;

  int fd;
  char *pathname;
  void *mmap_header;
  size_t mmap_length;
  size_t system_pagesize_mask;
  uint32_t *pagetable;
  sparse_header_t header;
  uint32_t pagesize;
  int pagesize_shift;
  uint32_t pagesize_mask;
  int64_t data_start;
  int64_t underlying_filesize;
  int64_t underlying_current_filepos;
  int64_t position;
  uint32_t position_virtual_page;
  uint32_t position_physical_page;
  uint32_t position_page_offset;
  int64_t total_size;
  sparse_image_t *parent_image;

 private:
  int open_file(const char *path);
  int read_header();
  int open_parent();
  void set_virtual_page(uint32_t new_virtual_page);
  // Moves the position on by n bytes, to the next page at a page's end.
  void advance(size_t n);
  // The page-fragment read: size bytes at offset in the virtual page, from
  // this image or down its parent chain. Result size or -1.
  ssize_t read_page_fragment(uint32_t read_virtual_page, uint32_t read_page_offset,
                             size_t read_size, void *buf);
  bool host_seek(int64_t offset);
  // count bytes at file offset; a short write is reported with the message.
  bool write_at(const void *buf, size_t count, int64_t offset, const char *short_message);
  int flush_table_entries(uint32_t first, uint32_t count);
  // "error with sparse disk image %s - %s"
  void report(const char *message, ...) KV_LOG_PRINTF(2, 3);
};

// ------------------------------------------------------------ journal

#define KV_STANDARD_HEADER_MAGIC "Kavro Virtual HD Image"
#define KV_STANDARD_HEADER_V1 0x00010000u
#define KV_STANDARD_HEADER_VERSION 0x00020000u
#define KV_STANDARD_HEADER_SIZE 512

#define KV_REDOLOG_TYPE "Redolog"
#define KV_REDOLOG_SUBTYPE_UNDOABLE "Undoable"
#define KV_REDOLOG_SUBTYPE_VOLATILE "Volatile"
#define KV_REDOLOG_SUBTYPE_GROWING "Growing"
#define KV_REDOLOG_PAGE_NOT_ALLOCATED 0xFFFFFFFFu

struct standard_header_t {
  char magic[32];
  char type[16];
  char subtype[16];
  uint32_t version;
  uint32_t header;
};

struct redolog_specific_header_t {
  uint32_t catalog;
  uint32_t bitmap;
  uint32_t extent;
  uint32_t reserved;
  uint64_t disk;
};

struct redolog_specific_header_v1_t {
  uint32_t catalog;
  uint32_t bitmap;
  uint32_t extent;
  uint64_t disk;
};

struct redolog_header_t {
  standard_header_t standard;
  redolog_specific_header_t specific;
  uint8_t padding[KV_STANDARD_HEADER_SIZE - sizeof(standard_header_t) -
                  sizeof(redolog_specific_header_t)];
};

struct redolog_header_v1_t {
  standard_header_t standard;
  redolog_specific_header_v1_t specific;
  uint8_t padding[KV_STANDARD_HEADER_SIZE - sizeof(standard_header_t) -
                  sizeof(redolog_specific_header_v1_t)];
};

class redolog_t {
 public:
  redolog_t();
  ~redolog_t();
  int make_header(const char *type, uint64_t size);
  int create(const char *filename, const char *type, uint64_t size);
  int create(int filedes, const char *type, uint64_t size);
  int open(const char *filename, const char *type);
  void close();
  uint64_t get_size();
  int64_t lseek(int64_t offset, int whence);
  ssize_t read(void *buf, size_t count);
  ssize_t write(const void *buf, size_t count);
  void print_header();
  // A byte copy of the whole journal file at filename (created or emptied).
  int save_copy(const char *filename);

  int fd;
  redolog_header_t header;
  uint32_t *catalog;
  uint8_t *bitmap;
  uint32_t extent_index;
  uint32_t extent_offset;
  uint32_t extent_next;
  uint32_t bitmap_blocks;
  uint32_t extent_blocks;
  int64_t imagepos;

 private:
  int64_t slot_offset(uint32_t slot) const;
  bool pwrite_all(const void *buf, size_t count, int64_t offset);
  void free_tables();
};

// The images kept in a journal, over a read-only base disk or (growing)
// none: seeks, reads and writes go through the journal alike.
class journal_image_t : public device_image_t {
 public:
  explicit journal_image_t(bool over_base_disk);
  virtual ~journal_image_t();
  virtual void close() override;
  virtual int64_t lseek(int64_t offset, int whence) override;
  virtual ssize_t read(void *buf, size_t count) override;
  virtual ssize_t write(const void *buf, size_t count) override;

  redolog_t *redolog;
  default_image_t *ro_disk;
};

class growing_image_t : public journal_image_t {
 public:
  growing_image_t();
  virtual int open(const char *pathname) override;
};

class undoable_image_t : public journal_image_t {
 public:
  explicit undoable_image_t(const char *redolog_name);
  virtual ~undoable_image_t();
  virtual int open(const char *pathname) override;

  char *redolog_name;
};

class volatile_image_t : public journal_image_t {
 public:
  explicit volatile_image_t(const char *redolog_name);
  virtual ~volatile_image_t();
  virtual int open(const char *pathname) override;

  // The temporary journal as it stands, copied to a named file.
  int save_journal(const char *path);
  // The next open starts its temporary journal from such a copy instead of
  // an empty one; null starts empty again.
  void start_from_journal(const char *path);

  char *redolog_name;
  char *redolog_temp;
  char *journal_source;
};

// Opens redolog on a copy of the saved journal source, written into the
// temporary file tfd (named temp), which it closes either way; the copy must
// be a volatile journal of size bytes. 0, or -1 after a panic.
int kv_journal_open_copy(redolog_t *redolog, const char *source, int tfd, const char *temp,
                         uint64_t size);

#endif
