// The VMware 3 copy-on-write disk ("COWD"): a chain of files, each holding a
// range of the disk as grains found through a two-level table; one grain of
// the current file cached and written back when another is needed.
#ifndef KV_IODEV_VMWARE3_H
#define KV_IODEV_VMWARE3_H

#include "iodev/storage/hdimage.h"

// Lays out the file header and the state that serves a chain of such files as one disk. The header
// is copied to and from the file as it stands, so its fields and padding must keep their sizes.
// Each COW_Image owns a descriptor, its tables and one grain buffer, while the class tracks the
// current file and the position.
struct COW_Header {
  uint8_t id[4];
  uint32_t header_version;
  uint32_t flags;
  uint32_t total_sectors;
  uint32_t tlb_size_sectors;
  uint32_t flb_offset_sectors;
  uint32_t flb_count;
  uint32_t next_sector_to_allocate;
  uint32_t cylinders;
  uint32_t heads;
  uint32_t sectors;
  uint8_t PAD0[1016];
  uint32_t last_modified_time;
  uint8_t PAD1[572];
  uint32_t last_modified_time_save;
  uint8_t label[8];
  uint32_t chain_id;
  uint32_t number_of_chains;
  uint32_t cylinders_in_disk;
  uint32_t heads_in_disk;
  uint32_t sectors_in_disk;
  uint32_t total_sectors_in_disk;
  uint8_t PAD2[8];
  uint32_t vmware_version;
  uint8_t PAD3[364];
};

// chain_name() allows two digits for the file number.
#define KV_VMWARE3_MAX_CHAIN 99

class vmware3_image_t : public device_image_t {
 public:
  vmware3_image_t();
  virtual ~vmware3_image_t();
  virtual int open(const char *pathname) override;
  virtual void close() override;
  virtual int64_t lseek(int64_t offset, int whence) override;
  virtual ssize_t read(void *buf, size_t count) override;
  virtual ssize_t write(const void *buf, size_t count) override;
  virtual uint32_t get_capabilities() override { return KV_HDIMAGE_CAP_OWN_GEOMETRY; }

  struct COW_Image {
    int fd;
    COW_Header header;
    // Sector of each second-level table; 0 means none yet.
    uint32_t *flb;
    // Sector of each grain; 0 means it reads as zeros.
    uint32_t **slb;
    uint8_t *tlb;
    // Disk position of the buffered grain, or -1 for none.
    int64_t offset;
    int64_t min_offset;
    // Exclusive end of the file's part.
    int64_t max_offset;
    bool synced;
    uint64_t file_size;
  };

  static const unsigned FL_SHIFT = 25;
  static const uint32_t FL_MASK = 0xFE000000;

  COW_Image *images;
  unsigned image_count;
  COW_Image *current;
  int64_t requested_offset;
  uint32_t slb_count;
  uint32_t tlb_size;

  static bool is_valid_header(const COW_Header &header);

 private:
  bool open_file(COW_Image *image, const char *name, int64_t min_offset);
  int64_t perform_seek();
  uint32_t grain_index(int64_t r) const;
  bool sync();
  ssize_t transfer(char *buf, size_t count, bool writing);
};

#endif
