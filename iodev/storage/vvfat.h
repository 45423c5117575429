// The virtual FAT image: a host directory tree shown as a FAT12, FAT16 or
// FAT32 disk or floppy. The first sectors, the FAT and the directories are
// made in memory at open; file clusters are read from the host files when
// the guest reads them. Guest writes go to a temporary journal and are
// written back to the directory at close, when the user agrees.
#ifndef KV_IODEV_VVFAT_H
#define KV_IODEV_VVFAT_H

#include <cstdint>
#include <string>
#include <unordered_set>

#include "iodev/storage/hdimage.h"

#define KV_VVFAT_FIRST_SECTORS 96

struct array_t {
  char *pointer;
  unsigned size;  // bytes allocated
  unsigned next;  // items in use
  unsigned item_size;
};

#pragma pack(push, 1)
struct direntry_t {
  uint8_t name[8];
  uint8_t extension[3];
  uint8_t attributes;
  uint8_t reserved[2];
  uint16_t ctime;
  uint16_t cdate;
  uint16_t adate;
  uint16_t begin_hi;
  uint16_t mtime;
  uint16_t mdate;
  uint16_t begin;
  uint32_t size;
};
#pragma pack(pop)

enum {
  MODE_UNDEFINED = 0,
  MODE_NORMAL = 1,
  MODE_MODIFIED = 2,
  MODE_DIRECTORY = 4,
  MODE_FAKED = 8,
  MODE_DELETED = 16,
  MODE_RENAMED = 32,
};

struct mapping_t {
  uint32_t begin;
  uint32_t end;  // a file's size in bytes while the tree is read
  unsigned dir_index;
  int first_mapping_index;
  union {
    struct {
      uint32_t offset;
    } file;
    struct {
      int parent_mapping_index;
      int first_dir_index;
    } dir;
  } info;
  char *path;
  uint8_t mode;
  int read_only;
};

class redolog_t;

class vvfat_image_t : public device_image_t {
 public:
  vvfat_image_t(uint64_t size, const char *redolog_name);
  virtual ~vvfat_image_t();
  virtual int open(const char *dirname) override;
  virtual void close() override;
  virtual int64_t lseek(int64_t offset, int whence) override;
  virtual ssize_t read(void *buf, size_t count) override;
  virtual ssize_t write(const void *buf, size_t count) override;
  virtual uint32_t get_capabilities() override { return KV_HDIMAGE_CAP_OWN_GEOMETRY; }

  // The guest's writes as they stand, copied to a named file (for a saved
  // state); 0 or -1.
  int save_journal(const char *path);
  // The next open takes its journal from such a copy, so a restored machine
  // sees what the guest had written; the host folder must be as it was.
  void start_from_journal(const char *path);

  uint8_t *first_sectors;
  uint32_t offset_to_bootsector;
  uint32_t offset_to_fat;
  uint32_t offset_to_root_dir;
  uint32_t offset_to_data;
  uint32_t sector_count;
  uint16_t reserved_sectors;
  uint32_t sectors_per_fat;
  uint16_t root_entries;
  uint16_t cluster_size;
  uint8_t sectors_per_cluster;
  uint32_t cluster_count;
  uint32_t max_fat_value;
  uint32_t first_cluster_of_root_dir;
  uint8_t fat_type;

  array_t fat, directory, mapping;
  int current_fd;  // -1 when none
  mapping_t *current_mapping;
  uint8_t *cluster;
  uint8_t *cluster_buffer;
  uint32_t current_cluster;

  char *vvfat_path;
  uint32_t sector_num;
  bool use_mbr_file;
  bool use_boot_file;
  FILE *vvfat_attr_fd;
  bool vvfat_modified;
  uint8_t *fat2;
  redolog_t *redolog;
  char *redolog_name;
  char *redolog_temp;
  char *journal_source;

 private:
  bool read_sector_file(const char *name, uint8_t *sector);
  bool use_mbr(const uint8_t *mbr);
  int use_boot(const uint8_t *boot);
  void set_fat_parameters(uint8_t type);
  void compute_layout();
  void init_mbr();
  void init_fat();
  int read_directory(int mapping_index);
  int init_directories(const char *dirname);
  void add_long_name(const char *name);
  direntry_t *create_short_and_long_name(unsigned directory_start, const char *filename,
                                         bool is_dot, std::unordered_set<std::string> *short_names);
  void set_fat(uint32_t cluster, uint32_t value);
  uint32_t fat_get(const uint8_t *table, uint32_t cluster) const;
  mapping_t *find_mapping_for_cluster(uint32_t cluster);
  int open_file(mapping_t *m);
  int read_cluster(uint32_t cluster_num);
  void read_sector(uint32_t sector, uint8_t *buf);
  void set_file_attributes();
  void close_current_file();
  void free_arrays();

  // Write-back of the guest's changes.
  void commit_changes();
  bool parse_directory(const char *path, uint32_t start_cluster, int depth);
  bool write_file(const char *path, const direntry_t *entry, bool create);
  bool read_image_sectors(uint32_t sector, uint8_t *buf, uint32_t count);
  bool sector_in_journal(uint32_t sector);
  bool file_clusters_written(const mapping_t *m, uint32_t first, uint32_t size);
  bool safe_host_name(const char *name) const;
};

#endif
