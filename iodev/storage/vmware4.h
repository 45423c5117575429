// The VMware 4 sparse disk ("KDMV"): grains found through a grain directory
// (kept twice) and grain tables; one grain cached and written back when
// another is needed or at close.
#ifndef KV_IODEV_VMWARE4_H
#define KV_IODEV_VMWARE4_H

#include "iodev/storage/hdimage.h"

#pragma pack(push, 1)
struct VM4_Header {
  uint32_t id;
  uint32_t version;
  uint32_t flags;
  uint64_t total_sectors;
  uint64_t tlb_size_sectors;
  uint64_t description_offset_sectors;
  uint64_t description_size_sectors;
  uint32_t slb_count;
  uint64_t flb_offset_sectors;
  uint64_t flb_copy_offset_sectors;
  uint64_t tlb_offset_sectors;
};
#pragma pack(pop)

#define KV_VM4_MAGIC 0x564D444Bu  // "KDMV"
#define KV_VM4_VERSION 1

class vmware4_image_t : public device_image_t {
 public:
  vmware4_image_t();
  virtual ~vmware4_image_t();
  virtual int open(const char *pathname) override;
  virtual void close() override;
  virtual int64_t lseek(int64_t offset, int whence) override;
  virtual ssize_t read(void *buf, size_t count) override;
  virtual ssize_t write(const void *buf, size_t count) override;
  virtual uint32_t get_capabilities() override { return KV_HDIMAGE_CAP_OWN_GEOMETRY; }

  int file_descriptor;
  VM4_Header header;
  uint8_t *tlb;
  int64_t tlb_offset;
  int64_t current_offset;
  bool is_dirty;

 private:
  bool read_header(const char *pathname);
  // Bytes left in the cached grain from the position, or -1.
  int64_t perform_seek();
  const char *check_tables();
  bool flush();
  ssize_t transfer(char *buf, size_t count, bool writing);
  bool read_entry(uint64_t table_sector, uint64_t index, uint32_t *value);
  bool write_entry(uint64_t table_sector, uint64_t index, uint32_t value);

  uint64_t grain_bytes;
  uint64_t file_size;
  uint64_t directory_entries;
  // Where the cached grain lives: its sector (0: none yet), and the grain
  // tables that name it.
  uint64_t tlb_sector;
  uint32_t tlb_table[2];
  uint64_t tlb_index;
};

#endif
