// The virtual FAT image.
#include "iodev/storage/vvfat.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/sal/kavro/kavro_hooks.h"
#include "gui/siminterface.h"

// Presents a host directory as a FAT12, FAT16 or FAT32 disk whose sectors are made up on demand.
// On open the layout is fixed first, then the folder is walked into three arrays: the FAT, the
// directory entries, and mappings that tie cluster ranges to host paths. Reads ask the redolog
// first and fall back to those arrays or the host files; guest writes go to the redolog, so host
// files stay untouched while the disk runs. On close, if the user agrees, the guest's FAT and
// directories are read back through the same read path and compared with the mappings. Files are
// then renamed, written, created or removed on the host, which is why the arrays and the redolog
// must outlive the commit.
#define LOG kv_hdimage_log()

namespace {

// The unit of sector_num and of the layout offsets. One sector holds 16 directory entries of 32
// bytes, which is where the divisions and products by 16 come from.
const uint32_t SECTOR = 512;

// ------------------------------------------------------------ arrays

void array_init(array_t *a, unsigned item_size) {
  a->pointer = nullptr;
  a->size = 0;
  a->next = 0;
  a->item_size = item_size;
}

void array_free(array_t *a) {
  free(a->pointer);
  a->pointer = nullptr;
  a->size = a->next = 0;
}

// Room for index; grows by 32 items at a time. False when out of memory.
bool array_ensure_allocated(array_t *a, unsigned index) {
  // size counts bytes while index and next count items. With 32-byte items, index 0 allocates 1024
  // bytes; index 32 needs 1056, so the array grows to 64 items, 2048 bytes.
  if ((index + 1) * a->item_size <= a->size) return true;
  unsigned new_size = (index + 32) * a->item_size;
  // realloc may move the block, so a pointer taken from the array before a growth is stale
  // afterwards; callers keep indexes and fetch the item again. On failure the old block and its
  // size stay valid.
  char *p = (char *)realloc(a->pointer, new_size);
  if (!p) return false;
  memset(p + a->size, 0, new_size - a->size);
  a->pointer = p;
  a->size = new_size;
  return true;
}

// There is no bounds check: index must be below what has been allocated. The pointer holds only
// until the array next grows.
void *array_get(array_t *a, unsigned index) { return a->pointer + index * a->item_size; }

void *array_get_next(array_t *a) {
  if (!array_ensure_allocated(a, a->next)) return nullptr;
  void *p = array_get(a, a->next);
  a->next++;
  return p;
}

uint16_t le16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t *p) { return (uint32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24); }
void put16(uint8_t *p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// Packs local time as hours, minutes and two-second steps in 5, 6 and 5 bits. 13:45:30 gives 13 <<
// 11 | 45 << 5 | 15 = 0x6DAF; an odd second is lost.
uint16_t fat_time(time_t t) {
  struct tm tm;
  localtime_r(&t, &tm);
  return (uint16_t)((tm.tm_sec / 2) | (tm.tm_min << 5) | (tm.tm_hour << 11));
}

uint16_t fat_date(time_t t) {
  struct tm tm;
  localtime_r(&t, &tm);
  // FAT years count from 1980 in the bits above month and day. 1 December 2010 packs as 30 << 9 |
  // 12 << 5 | 1 = 0x3D81; an earlier year is raised to 1980 with its month and day kept.
  int year = tm.tm_year + 1900 - 1980;
  if (year < 0) year = 0;
  return (uint16_t)(tm.tm_mday | ((tm.tm_mon + 1) << 5) | (year << 9));
}

time_t fat_to_time(uint16_t date, uint16_t time_of_day) {
  struct tm tm;
  memset(&tm, 0, sizeof(tm));
  tm.tm_sec = (time_of_day & 0x1F) * 2;
  tm.tm_min = (time_of_day >> 5) & 0x3F;
  tm.tm_hour = time_of_day >> 11;
  tm.tm_mday = date & 0x1F;
  tm.tm_mon = ((date >> 5) & 0x0F) - 1;
  tm.tm_year = (date >> 9) + 1980 - 1900;
  // Lets mktime work out whether daylight saving applied on that date, since the FAT fields are
  // local time without that information.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// Rotates the running byte right by one bit and adds the next of the 11 name bytes, modulo 256.
// Each long-name entry carries the result, which ties it to the short entry that follows.
uint8_t lfn_checksum(const uint8_t *short_name) {
  uint8_t chksum = 0;
  for (int i = 0; i < 11; i++) chksum = (uint8_t)(((chksum & 1) << 7) + (chksum >> 1) + short_name[i]);
  return chksum;
}


}  // namespace

// No disk exists until open; this only sets empty state. An empty redolog name is stored as null
// so that open puts the journal beside the shared files instead. The item sizes given to the
// arrays here are what their index arithmetic relies on.
vvfat_image_t::vvfat_image_t(uint64_t size, const char *redolog_name_in)
    : first_sectors((uint8_t *)calloc(KV_VVFAT_FIRST_SECTORS, SECTOR)),
      offset_to_bootsector(0),
      offset_to_fat(0),
      offset_to_root_dir(0),
      offset_to_data(0),
      sector_count(0),
      reserved_sectors(0),
      sectors_per_fat(0),
      root_entries(0),
      cluster_size(0),
      sectors_per_cluster(0),
      cluster_count(0),
      max_fat_value(0),
      first_cluster_of_root_dir(0),
      fat_type(0),
      current_fd(-1),
      current_mapping(nullptr),
      cluster(nullptr),
      cluster_buffer(nullptr),
      current_cluster(0xFFFF),
      vvfat_path(nullptr),
      sector_num(0),
      use_mbr_file(false),
      use_boot_file(false),
      vvfat_attr_fd(nullptr),
      vvfat_modified(false),
      fat2(nullptr),
      redolog(new redolog_t()),
      redolog_name(redolog_name_in && redolog_name_in[0] ? strdup(redolog_name_in) : nullptr),
      redolog_temp(nullptr),
      journal_source(nullptr) {
  hd_size = size;
  array_init(&fat, 1);
  array_init(&directory, sizeof(direntry_t));
  array_init(&mapping, sizeof(mapping_t));
}

vvfat_image_t::~vvfat_image_t() {
  // Must come first: close may commit changes, which needs the redolog, the folder path and the
  // first sectors that are released below.
  close();
  delete redolog;
  free(redolog_name);
  free(redolog_temp);
  free(journal_source);
  free(vvfat_path);
  free(first_sectors);
}

int vvfat_image_t::save_journal(const char *path) { return redolog->save_copy(path); }

// Keeps its own copy of the path, to be used by the next open in place of an empty journal. Null
// goes back to starting empty.
void vvfat_image_t::start_from_journal(const char *path) {
  free(journal_source);
  journal_source = path ? strdup(path) : nullptr;
}

// ------------------------------------------------------------ open

bool vvfat_image_t::read_sector_file(const char *name, uint8_t *sector) {
  std::string path = std::string(vvfat_path) + "/" + name;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = kv_pread_full(fd, sector, SECTOR, 0);
  ::close(fd);
  return ok && sector[510] == 0x55 && sector[511] == 0xAA;
}

// For FAT12 and FAT16 the root folder is a fixed area of 512 entries (32 sectors) outside the
// clusters, marked by root cluster 0. That branch leaves sectors_per_cluster alone, so the caller
// must choose it.
void vvfat_image_t::set_fat_parameters(uint8_t type) {
  fat_type = type;
  if (type == 32) {
    sectors_per_cluster = 8;
    reserved_sectors = 32;
    root_entries = 0;
    first_cluster_of_root_dir = 2;
  } else {
    root_entries = 512;
    reserved_sectors = 1;
    first_cluster_of_root_dir = 0;
  }
}

// Takes the disk layout from the first partition entry. All checks run before any member is set,
// so a refused MBR leaves the object as it was and open carries on without it.
bool vvfat_image_t::use_mbr(const uint8_t *mbr) {
  const uint8_t *pt = mbr + 0x1BE;
  uint32_t start = le32(pt + 8), length = le32(pt + 12);
  if (pt[4] == 0 || length == 0) return false;
  uint8_t type;
  switch (pt[4]) {
    case 0x06: case 0x0E: type = 16; break;
    case 0x0B: case 0x0C: type = 32; break;
    default:
      LOG->error("MBR file: unsupported FS type = 0x%02x", pt[4]);
      return false;
  }
  // The entry's ending head, counted from 0, gives the number of heads, held to 16.
  unsigned h = (unsigned)pt[5] + 1;
  if (h > 16) h = 16;
  // start is used as the sectors per track and as a divisor, so it can't be 0. It must also lie
  // within the sectors held in memory, because the boot sector is stored there, and the end must
  // fit in 32 bits.
  if (start == 0 || start >= KV_VVFAT_FIRST_SECTORS || (uint64_t)start + length > 0xFFFFFFFFu) {
    LOG->error("MBR file: partition start %u is outside the first %d sectors", start,
               KV_VVFAT_FIRST_SECTORS);
    return false;
  }
  fat_type = type;
  offset_to_bootsector = start;
  sectors = start;
  sector_count = start + length;
  heads = h;
  // The gap before the partition counts as one track. Start 63, length 1032129 and 16 heads give
  // 1032192 sectors and 1032192 / (63 * 16) = 1024 cylinders.
  cylinders = sector_count / (start * heads);
  memcpy(first_sectors, mbr, SECTOR);
  use_mbr_file = true;
  LOG->info("VVFAT: using MBR from file");
  return true;
}

// 1 used, 0 not used, -1 the open fails.
int vvfat_image_t::use_boot(const uint8_t *boot) {
  uint16_t total16 = le16(boot + 19);
  uint32_t hidden = le32(boot + 28), total32 = le32(boot + 32);
  uint8_t nfats = boot[16];
  uint8_t type;
  // An accepted MBR has already fixed type and size, so the boot sector must agree with it: same
  // type string, and hidden plus total sectors equal to the whole disk. Otherwise it is ignored
  // and one is generated.
  if (use_mbr_file) {
    const char *want = fat_type == 32 ? "FAT32   " : "FAT16   ";
    const uint8_t *name = boot + (fat_type == 32 ? 82 : 54);
    if (memcmp(name, want, 8) != 0 || (uint64_t)hidden + total32 + total16 != sector_count ||
        nfats != 2)
      return 0;
    type = fat_type;
  } else {
    if (memcmp(boot + 54, "FAT12   ", 8) == 0)
      type = 12;
    else if (memcmp(boot + 54, "FAT16   ", 8) == 0)
      type = 16;
    else if (memcmp(boot + 82, "FAT32   ", 8) == 0)
      type = 32;
    else {
      LOG->panic("boot sector file: unsupported FS type = '%.8s'", (const char *)boot + 54);
      return -1;
    }
    // Set before the remaining checks, so it survives a refusal. open uses this to make the
    // default disk FAT32 when a FAT32 boot sector was turned down.
    fat_type = type;
    if (nfats != 2) return 0;
  }
  uint16_t spt = le16(boot + 24), nheads = le16(boot + 26), reserved = le16(boot + 14);
  uint8_t spc = boot[13];
  uint32_t spf = type == 32 ? le32(boot + 36) : le16(boot + 22);
  uint32_t bootsector = use_mbr_file ? offset_to_bootsector : hidden;
  // The fields divide and index the in-memory first sectors; the FAT is
  // held in memory, so it must be one the type can address and, with the
  // reserved sectors and the root folder, fit inside the volume.
  static const uint32_t kMaxFatSectors[3] = {12, 256, 1u << 21};  // FAT12, FAT16, FAT32
  const uint64_t volume = use_mbr_file ? sector_count - offset_to_bootsector : (uint64_t)total16 + total32;
  // Checked before any member takes these values, as later code divides by them. Sectors per
  // cluster must be a power of two. The FAT limits are the type's entry count times entry size:
  // FAT16 has 65536 entries of 2 bytes, which is 256 sectors.
  if (spt == 0 || nheads == 0 || spc == 0 || (spc & (spc - 1)) != 0 || spf == 0 ||
      le16(boot + 11) != SECTOR ||
      (uint64_t)bootsector + reserved > KV_VVFAT_FIRST_SECTORS || reserved == 0 ||
      spf > kMaxFatSectors[type == 12 ? 0 : type == 16 ? 1 : 2] ||
      reserved + 2ull * spf + le16(boot + 17) / 16 >= volume) {
    LOG->error("boot sector file: geometry or layout not usable, file ignored");
    return 0;
  }
  // Without an MBR the geometry comes from the boot sector. Its hidden sectors become the gap
  // before the volume, and the two size fields are added because a volume normally fills one and
  // leaves the other 0.
  if (!use_mbr_file) {
    offset_to_bootsector = hidden;
    sector_count = hidden + total16 + total32;
    sectors = spt;
    heads = nheads > 16 ? 16 : nheads;
    cylinders = sector_count / (sectors * heads);
  }
  sectors_per_cluster = spc;
  root_entries = le16(boot + 17);
  reserved_sectors = reserved;
  first_cluster_of_root_dir = type == 32 ? le32(boot + 44) : 0;
  sectors_per_fat = spf;
  memcpy(first_sectors + offset_to_bootsector * SECTOR, boot, SECTOR);
  use_boot_file = true;
  LOG->info("VVFAT: using boot sector from file");
  return 1;
}

// Places the regions in disk order: reserved sectors, two FAT copies, the fixed root folder, then
// data. Needs the type, cluster size, reserved count and root size decided, and open must have
// checked that the volume is larger than these fixed parts.
void vvfat_image_t::compute_layout() {
  offset_to_fat = offset_to_bootsector + reserved_sectors;
  if (!use_boot_file) {
    uint32_t volume = sector_count - offset_to_bootsector;
    for (;;) {
      uint64_t avail = (uint64_t)(volume - reserved_sectors - root_entries / 16) * SECTOR;
      // Each cluster costs its data plus one entry in both FATs, fat_type / 4 bytes: 4 for FAT16.
      // The default disk has 1032129 - 1 - 32 sectors for this, and 528433152 / (8192 + 4) gives
      // 64474 clusters.
      cluster_count = (uint32_t)(avail / ((uint64_t)sectors_per_cluster * SECTOR + fat_type / 4));
      // Readers take a FAT with fewer than 4085 clusters for FAT12.
      if (fat_type == 16 && cluster_count < 4085) {
        fat_type = 12;
        continue;
      }
      break;
    }
    // The size is in bits, 4096 to a sector, rounded up. For 64474 clusters plus the two reserved
    // entries, 16 * 64476 = 1031616 bits is 251 sectors and a remainder, so 252.
    uint64_t b = (uint64_t)fat_type * (cluster_count + 2);
    sectors_per_fat = (uint32_t)(b >> 12) + ((b & 0xFF8) ? 1 : 0);
  }
  // On the default disk the FAT starts at 64, the root folder at 64 + 2 * 252 = 568 and the data
  // at 568 + 32 = 600.
  offset_to_root_dir = offset_to_fat + 2 * sectors_per_fat;
  offset_to_data = offset_to_root_dir + root_entries / 16;
  if (use_boot_file)
    cluster_count = sector_count > offset_to_data
                        ? (sector_count - offset_to_data) / sectors_per_cluster
                        : 0;
  cluster_size = (uint16_t)(sectors_per_cluster * SECTOR);
  // Doubles as the end-of-chain mark and as the base from which the special FAT values are
  // measured when chains are followed.
  max_fat_value = fat_type == 12 ? 0xFFF : fat_type == 16 ? 0xFFFF : 0x0FFFFFFF;
}

// Settles the disk's size and type, builds the FAT and directories from the folder, then creates
// the journal. Returns -1 with the disk closed on failure. It starts with close, so reopening an
// image with changes first asks about those.
int vvfat_image_t::open(const char *dirname) {
  close();
  fat_type = 0;
  use_mbr_file = use_boot_file = false;
  sectors_per_cluster = 0;
  memset(first_sectors, 0, KV_VVFAT_FIRST_SECTORS * SECTOR);
  free(vvfat_path);
  vvfat_path = strdup(dirname);
  size_t len = strlen(vvfat_path);
  if (len > 1 && vvfat_path[len - 1] == '/') vvfat_path[len - 1] = 0;

  uint8_t sector[SECTOR];
  // The MBR goes first because use_boot checks its sector against the partition the MBR set up.
  if (read_sector_file("vvfat_mbr.bin", sector)) use_mbr(sector);
  bool unused_fat32_boot = false;
  if (read_sector_file("vvfat_boot.bin", sector)) {
    int r = use_boot(sector);
    if (r < 0) return -1;
    if (r == 0 && !use_mbr_file && fat_type == 32) unused_fat32_boot = true;
  }

  if (use_mbr_file) {
    hd_size = (uint64_t)sector_count * SECTOR;
  } else if (use_boot_file) {
    // A size of 1474560 bytes, tested next, is the 1.44 MB floppy: 80 * 2 * 18 = 2880 sectors,
    // with no MBR and the boot sector at 0.
    hd_size = (uint64_t)sector_count * SECTOR;
  } else if (hd_size == 1474560) {
    cylinders = 80;
    heads = 2;
    sectors = 18;
    offset_to_bootsector = 0;
    sector_count = 2880;
    sectors_per_cluster = 1;
    fat_type = 12;
    root_entries = 224;
    reserved_sectors = 1;
    first_cluster_of_root_dir = 0;
  } else if (cylinders != 0 && heads != 0 && sectors != 0) {
    offset_to_bootsector = sectors;
    sector_count = cylinders * heads * sectors;
    hd_size = (uint64_t)sector_count * SECTOR;
  } else {
    // With no size source at all: 1024 * 16 * 63 = 1032192 sectors, 504 MiB.
    cylinders = 1024;
    heads = 16;
    sectors = 63;
    offset_to_bootsector = 63;
    sector_count = 1032192;
    hd_size = 528482304;
    if (unused_fat32_boot) {
      set_fat_parameters(32);
    } else {
      set_fat_parameters(16);
      sectors_per_cluster = 16;
    }
  }
  // Zero means that no branch above chose a cluster size. Disks from 2047 MiB become FAT32; below
  // that the cluster grows with the disk to keep the count within FAT16. A 300 MiB disk gets 16
  // sectors, 8 KiB.
  if (sectors_per_cluster == 0) {
    if (hd_size >= 0x7FF00000ull || fat_type == 32) {
      set_fat_parameters(32);
    } else {
      set_fat_parameters(16);
      uint64_t mib = hd_size >> 20;
      sectors_per_cluster = mib < 127 ? 4 : mib < 255 ? 8 : mib < 511 ? 16 : mib < 1023 ? 32 : 64;
    }
  }
  // compute_layout subtracts these fixed parts from the volume in unsigned arithmetic, so a disk
  // no larger than them must be refused before it would wrap.
  if (sector_count <= offset_to_bootsector + reserved_sectors + root_entries / 16 + 2) {
    LOG->error("VVFAT: a disk of %u sectors is too small", sector_count);
    return -1;
  }
  compute_layout();
  // A file-supplied MBR is already in place, and a volume at sector 0 has no room for one.
  if (!use_mbr_file && offset_to_bootsector != 0) init_mbr();

  if (init_directories(vvfat_path) != 0) {
    close();
    return -1;
  }
  // Runs after the tree is built, as it changes entries found through the mappings.
  set_file_attributes();

  const char *stem_src = redolog_name;
  std::string stem = stem_src ? std::string(stem_src) : std::string(vvfat_path) + "/vvfat.dir";
  free(redolog_temp);
  // mkostemp replaces the X's in this string in place, so redolog_temp must be a writable copy and
  // afterwards holds the real name.
  redolog_temp = strdup((stem + ".XXXXXX").c_str());
  int tfd = mkostemp(redolog_temp, O_CLOEXEC);
  int r = -1;
  if (tfd < 0)
    LOG->panic("Can't create volatile redolog '%s'", redolog_temp);
  else if (journal_source)
    r = kv_journal_open_copy(redolog, journal_source, tfd, redolog_temp, hd_size);
  else if ((r = redolog->create(tfd, KV_REDOLOG_SUBTYPE_VOLATILE, hd_size)) < 0)
    LOG->panic("Can't create volatile redolog '%s'", redolog_temp);
  // The journal lives on through its open descriptor only, so its space is released when that is
  // closed, even if the program dies.
  if (tfd >= 0) unlink(redolog_temp);
  if (r < 0) {
    // tfd is closed here only when creating an empty journal failed and the redolog doesn't hold a
    // descriptor.
    if (tfd >= 0 && !journal_source && redolog->fd < 0) ::close(tfd);
    close();
    return -1;
  }
  // A journal taken over from a saved state holds writes still to commit.
  vvfat_modified = journal_source && redolog->extent_next != 0;
  LOG->info("'vvfat' disk opened: directory is '%s', redolog is '%s'", vvfat_path, redolog_temp);
  return 0;
}

// Writes one active partition covering everything from the boot sector to the end of the disk. It
// uses the geometry and fat_type, so it follows compute_layout, which may have turned FAT16 into
// FAT12.
void vvfat_image_t::init_mbr() {
  uint8_t *mbr = first_sectors;
  put32(mbr + 440, 0xBE1AFDFA);
  uint8_t *pt = mbr + 0x1BE;
  pt[0] = 0x80;
  bool lba = false;
  uint32_t ends[2] = {offset_to_bootsector, sector_count - 1};
  for (int i = 0; i < 2; i++) {
    uint32_t s = ends[i];
    uint8_t *chs = pt + (i == 0 ? 1 : 5);
    // The default disk's last sector, 1032191, becomes cylinder 1023, head 15, sector 63; its
    // first, 63, becomes cylinder 0, head 1, sector 1. Sectors count from 1, cylinders and heads
    // from 0.
    uint32_t cyl = s / sectors / heads;
    uint32_t head = (s / sectors) % heads;
    uint32_t sec = s % sectors + 1;
    // The cylinder has 10 bits, so a later one can't be expressed: the address is filled with FF
    // and the partition type below switches to its LBA form.
    if (cyl > 1023) {
      chs[0] = chs[1] = chs[2] = 0xFF;
      lba = true;
    } else {
      chs[0] = (uint8_t)head;
      // Cylinder bits 8 and 9 share this byte with the 6-bit sector: cylinder 1023 and sector 63
      // give 0x3F | 0xC0 = 0xFF.
      chs[1] = (uint8_t)(sec | ((cyl >> 8) << 6));
      chs[2] = (uint8_t)cyl;
    }
  }
  pt[4] = fat_type == 12 ? 0x01 : fat_type == 16 ? (lba ? 0x0E : 0x06) : (lba ? 0x0C : 0x0B);
  put32(pt + 8, offset_to_bootsector);
  put32(pt + 12, sector_count - offset_to_bootsector);
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
}

// Writes one entry of the FAT built from the folder; a cluster beyond the table is ignored. One
// table is enough, since read_sector serves it for both copies.
void vvfat_image_t::set_fat(uint32_t cl, uint32_t value) {
  uint8_t *p = (uint8_t *)fat.pointer;
  if (fat_type == 32) {
    if ((cl + 1) * 4 > fat.size) return;
    put32(p + cl * 4, value);
  } else if (fat_type == 16) {
    if ((cl + 1) * 2 > fat.size) return;
    put16(p + cl * 2, (uint16_t)value);
  } else {
    // Two FAT12 entries share three bytes, so the neighbour's half byte must be kept. Cluster 2
    // uses byte 3 and the low half of byte 4; cluster 3 uses the high half of byte 4 and byte 5.
    uint32_t off = cl * 3 / 2;
    if (off + 2 > fat.size) return;
    if (cl & 1) {
      p[off] = (uint8_t)((p[off] & 0x0F) | ((value & 0x0F) << 4));
      p[off + 1] = (uint8_t)(value >> 4);
    } else {
      p[off] = (uint8_t)value;
      p[off + 1] = (uint8_t)((p[off + 1] & 0xF0) | ((value >> 8) & 0x0F));
    }
  }
}

// Reads an entry from the given table, which must hold sectors_per_fat sectors. A cluster beyond
// it reads as end of chain, so a walk stops there. FAT32 entries have 28 useful bits, so the top
// four are masked off.
uint32_t vvfat_image_t::fat_get(const uint8_t *table, uint32_t cl) const {
  uint32_t bytes = sectors_per_fat * SECTOR;
  if (fat_type == 32) return (cl + 1) * 4 <= bytes ? le32(table + cl * 4) & 0x0FFFFFFF : max_fat_value;
  if (fat_type == 16) return (cl + 1) * 2 <= bytes ? le16(table + cl * 2) : max_fat_value;
  uint32_t off = cl * 3 / 2;
  if (off + 2 > bytes) return max_fat_value;
  uint16_t v = le16(table + off);
  return cl & 1 ? v >> 4 : v & 0xFFF;
}

// Long-name entries for name, last part first.
void vvfat_image_t::add_long_name(const char *name) {
  size_t len = strlen(name);
  // Limits a name to 129 bytes, which is ten entries of 13. parse_directory compares against the
  // same limit to recognise a host file whose name was cut here.
  if (len > 129) len = 129;
  // A terminating zero only when the last entry has room for it.
  unsigned n = (unsigned)((len + 12) / 13);
  static const int offs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  unsigned first = directory.next;
  // All the entries are appended before any is filled, because each append may move the array.
  for (unsigned i = 0; i < n; i++) {
    direntry_t *e = (direntry_t *)array_get_next(&directory);
    if (!e) return;
    memset(e, 0, sizeof(*e));
  }
  for (unsigned i = 0; i < n; i++) {
    // The entries are stored in reverse, with 0x40 marking the one that holds the end of the name.
    // A 20-byte name takes two: first number 0x42 with bytes 13 to 19, then number 0x01 with bytes
    // 0 to 12.
    uint8_t *e = (uint8_t *)array_get(&directory, first + (n - 1 - i));
    e[0] = (uint8_t)(i + 1);
    if (i == n - 1) e[0] |= 0x40;
    e[11] = 0x0F;
    for (int k = 0; k < 13; k++) {
      size_t pos = i * 13 + k;
      uint16_t ch;
      if (pos < len)
        ch = (uint8_t)name[pos];
      else if (pos == len)
        ch = 0;
      else
        ch = 0xFFFF;
      put16(e + offs[k], ch);
    }
  }
}

// Appends the long-name entries followed by the short entry, and returns the short one with only
// its name set, or null when memory runs out. The pointer is valid until the directory array next
// grows. short_names must hold the names already used in this directory.
direntry_t *vvfat_image_t::create_short_and_long_name(unsigned directory_start,
                                                      const char *filename, bool is_dot,
                                                      std::unordered_set<std::string> *short_names) {
  // The dot entries get no long name, and their dots must stay, which the cleaning below would
  // turn into underscores.
  if (is_dot) {
    direntry_t *e = (direntry_t *)array_get_next(&directory);
    if (!e) return nullptr;
    memset(e, 0, sizeof(*e));
    memset((uint8_t *)e, ' ', 11);
    memcpy((uint8_t *)e, filename, strlen(filename));
    short_names->insert(std::string((const char *)e, 11));
    return e;
  }
  unsigned long_index = directory.next;
  add_long_name(filename);
  unsigned long_count = directory.next - long_index;
  direntry_t *entry = (direntry_t *)array_get_next(&directory);
  if (!entry) return nullptr;
  memset(entry, 0, sizeof(*entry));
  uint8_t *sn = (uint8_t *)entry;  // name and extension, 11 bytes
  memset(sn, ' ', 11);

  size_t len = strlen(filename);
  const char *dot = strrchr(filename, '.');
  // A dot at the very start is part of the base and not an extension: ".bashrc" has no extension
  // and ends up as "_BASHRC".
  size_t base_len = dot && dot != filename ? (size_t)(dot - filename) : len;
  memcpy(entry->name, filename, base_len > 8 ? 8 : base_len);
  if (dot && dot != filename) {
    size_t ext_len = strlen(dot + 1);
    memcpy(entry->extension, dot + 1, ext_len > 3 ? 3 : ext_len);
  }
  for (int i = 0; i < 11; i++) {
    uint8_t &c = sn[i];
    // A blank is padding only when the rest of its field is blank too; one inside a name becomes
    // an underscore. "my file.text" turns into base "MY_FILE" with extension "TEX".
    if (c == ' ') {
      // trailing blanks stay blanks
      bool trailing = true;
      int end = i < 8 ? 8 : 11;
      for (int k = i; k < end; k++)
        if (sn[k] != ' ') trailing = false;
      if (trailing) continue;
    }
    if (c < '!' || strchr(".*?<>|\":/\\[];,+='", c))
      c = '_';
    else if (c >= 'a' && c <= 'z')
      c = (uint8_t)(c - 'a' + 'A');
  }
  // A first byte of 0xE5 marks a deleted entry, so a name that really starts with it is stored
  // with 0x05; short_host_name turns it back.
  if (entry->name[0] == 0xE5) entry->name[0] = 0x05;

  // A unique short name within this directory.
  (void)directory_start;
  // Counts in the last characters of the base until the name is free. A second "README" becomes
  // "README~0", the third "README~1"; after "README~9" the carry gives "README00". The first
  // character is not touched, so the loop ends when the other seven are used up.
  for (;;) {
    if (!short_names->count(std::string((const char *)sn, 11))) break;
    int j;
    if (entry->name[7] == ' ')
      for (j = 6; j > 0 && entry->name[j] == ' '; j--) entry->name[j] = '~';
    for (j = 7; j > 0; j--) {
      uint8_t &c = entry->name[j];
      if (c == '9') {
        c = '0';
      } else if (c >= '0' && c <= '8') {
        c++;
        break;
      } else {
        c = '0';
        break;
      }
    }
    if (j == 0) break;  // every name tried
  }
  short_names->insert(std::string((const char *)sn, 11));
  // The checksum covers the final short name, so it can be filled in only after the name has been
  // made unique.
  uint8_t chk = lfn_checksum(sn);
  for (unsigned i = 0; i < long_count; i++) {
    uint8_t *e = (uint8_t *)array_get(&directory, long_index + i);
    e[13] = chk;
  }
  return entry;
}

// Appends the entries of one host directory and queues a mapping for each subdirectory and
// non-empty file. It doesn't descend: init_directories reaches the queued ones later. The
// mapping's begin must be set already. Returns 0, or a negative value that makes the whole open
// fail.
int vvfat_image_t::read_directory(int mapping_index) {
  mapping_t *m = (mapping_t *)array_get(&mapping, mapping_index);
  std::string dirpath = m->path;
  DIR *dir = opendir(dirpath.c_str());
  bool is_root = mapping_index == 0;
  if (!dir) {
    m->end = m->begin;
    LOG->error("Could not read directory %s", dirpath.c_str());
    return -2;
  }
  int first_cluster = (int)m->begin;
  int parent_index = m->info.dir.parent_mapping_index;
  // The root's entries begin at 0 because init_directories has already put the volume label there.
  unsigned first_dir_index = is_root ? 0 : directory.next;
  m->info.dir.first_dir_index = (int)first_dir_index;
  // Stays 0 for a directory directly below the root, which is how FAT names the root in a ".."
  // entry, on FAT32 as well. Deeper parents have their cluster by now, as they are handled before
  // their children.
  uint32_t parent_begin = 0;
  if (parent_index > 0) parent_begin = ((mapping_t *)array_get(&mapping, parent_index))->begin;

  // The short names taken in this directory (the root's label among them).
  std::unordered_set<std::string> short_names;
  if (is_root) short_names.insert(std::string(directory.pointer, 11));
  if (!is_root) {
    direntry_t *e = create_short_and_long_name(first_dir_index, ".", true, &short_names);
    e->attributes = 0x10;
    e = create_short_and_long_name(first_dir_index, "..", true, &short_names);
    e->attributes = 0x10;
  }
  int count = 0;
  struct dirent *ent;
  while ((ent = readdir(dir)) != nullptr) {
    const char *name = ent->d_name;
    bool is_dot = strcmp(name, ".") == 0, is_dotdot = strcmp(name, "..") == 0;
    if (is_dot || is_dotdot) continue;  // made above
    std::string path = dirpath + "/" + name;
    struct stat st;
    // stat follows links, so a link to a file appears as that file. A dangling link is left out,
    // and so are devices, pipes and sockets.
    if (stat(path.c_str(), &st) != 0) continue;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    if (is_root) {
      if (strcmp(name, "vvfat_attr.cfg") == 0) continue;
      // These two are hidden only at exactly 512 bytes; with another size they show up as ordinary
      // files.
      if ((strcmp(name, "vvfat_mbr.bin") == 0 || strcmp(name, "vvfat_boot.bin") == 0) &&
          st.st_size == SECTOR)
        continue;
      // The FAT12/16 root can't grow. The estimate covers the long-name entries plus the short
      // one, and is one too many when the length is a multiple of 13. Once a name doesn't fit, the
      // rest of the folder is left out and open goes on.
      if (fat_type != 32) {
        size_t nlen = strlen(name) > 129 ? 129 : strlen(name);
        unsigned need = (unsigned)(nlen / 13 + 2);
        if (directory.next + need > root_entries) {
          LOG->error("Too many entries in root directory, using only %d", count);
          break;
        }
      }
    }
    // A single file this large makes the open fail as a whole rather than appear cut short.
    if (!S_ISDIR(st.st_mode) && (uint64_t)st.st_size > 0x7FFFFFFF) {
      LOG->error("File %s is larger than 2GB", path.c_str());
      closedir(dir);
      return -2;
    }
    direntry_t *e = create_short_and_long_name(first_dir_index, name, false, &short_names);
    if (!e) break;
    count++;
    e->attributes = S_ISDIR(st.st_mode) ? 0x10 : 0x20;
    e->ctime = fat_time(st.st_ctime);
    e->cdate = fat_date(st.st_ctime);
    e->adate = fat_date(st.st_atime);
    e->mtime = fat_time(st.st_mtime);
    e->mdate = fat_date(st.st_mtime);
    e->size = S_ISDIR(st.st_mode) ? 0 : (uint32_t)st.st_size;
    // Kept as an index because the directory array may move before the start cluster is filled in.
    unsigned entry_index = directory.next - 1;
    // An empty file owns no clusters, so it gets no mapping and its entry keeps start cluster 0.
    if (S_ISDIR(st.st_mode) || st.st_size > 0) {
      mapping_t *nm = (mapping_t *)array_get_next(&mapping);
      if (!nm) break;
      memset(nm, 0, sizeof(*nm));
      nm->begin = 0;
      // For a file, end holds the size in bytes for now; init_directories turns it into the end
      // cluster once begin is known.
      nm->end = S_ISDIR(st.st_mode) ? 0 : (uint32_t)st.st_size;
      nm->dir_index = entry_index;
      nm->first_mapping_index = -1;
      if (S_ISDIR(st.st_mode)) {
        nm->mode = MODE_DIRECTORY;
        nm->info.dir.parent_mapping_index = mapping_index;
      } else {
        nm->mode = MODE_UNDEFINED;
        nm->info.file.offset = 0;
      }
      nm->path = strdup(path.c_str());
      nm->read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    }
  }
  closedir(dir);

  // Fetched again because the appends above may have moved the mapping array.
  m = (mapping_t *)array_get(&mapping, mapping_index);
  if (!is_root) {
    direntry_t *dot = (direntry_t *)array_get(&directory, first_dir_index);
    direntry_t *dotdot = (direntry_t *)array_get(&directory, first_dir_index + 1);
    // The start cluster is split into two 16-bit halves; the dot entries are found by index since
    // the array may have moved.
    dot->begin = (uint16_t)first_cluster;
    dot->begin_hi = (uint16_t)(first_cluster >> 16);
    dotdot->begin = (uint16_t)parent_begin;
    dotdot->begin_hi = (uint16_t)(parent_begin >> 16);
  }
  // Whole clusters; the FAT12/16 root has exactly its entry count.
  if (is_root && fat_type != 32) {
    while (directory.next < root_entries) {
      direntry_t *e = (direntry_t *)array_get_next(&directory);
      if (!e) return -1;
      memset(e, 0, sizeof(*e));
    }
    // The fixed root owns no clusters. Its end of 2 hands the first data cluster to the next
    // mapping, and its begin of 0 keeps init_directories from writing a chain.
    m->end = 2;
  } else {
    // read_cluster serves directories straight from the array, so each must fill whole clusters.
    // With 8 KiB clusters, 256 entries each, a directory of 300 entries is padded to 512 and takes
    // two.
    unsigned per_cluster = sectors_per_cluster * 16u;
    while ((directory.next - first_dir_index) % per_cluster != 0) {
      direntry_t *e = (direntry_t *)array_get_next(&directory);
      if (!e) return -1;
      memset(e, 0, sizeof(*e));
    }
    if (directory.next == first_dir_index) {  // an empty FAT32 root
      for (unsigned i = 0; i < per_cluster; i++) {
        direntry_t *e = (direntry_t *)array_get_next(&directory);
        if (!e) return -1;
        memset(e, 0, sizeof(*e));
      }
    }
    m->end = m->begin + ((directory.next - first_dir_index) * 32u) / cluster_size;
  }
  if (!is_root) {
    // dir_index points at this directory's entry in its parent, which was written before the start
    // cluster was known.
    direntry_t *own = (direntry_t *)array_get(&directory, m->dir_index);
    own->begin = (uint16_t)m->begin;
    own->begin_hi = (uint16_t)(m->begin >> 16);
  }
  return 0;
}

// Builds the FAT, the directories and the mappings from the folder, then the boot sector and, for
// FAT32, the information sector. compute_layout must have run. Returns 0 or -1; after a failure
// the caller's close releases what was built.
int vvfat_image_t::init_directories(const char *dirname) {
  array_free(&fat);
  array_free(&directory);
  array_free(&mapping);
  array_init(&fat, 1);
  array_init(&directory, sizeof(direntry_t));
  array_init(&mapping, sizeof(mapping_t));
  // Zeroed at once: a large FAT costs only the pages its entries touch.
  fat.pointer = (char *)calloc(sectors_per_fat, SECTOR);
  if (!fat.pointer) return -1;
  fat.size = sectors_per_fat * SECTOR;

  direntry_t *label = (direntry_t *)array_get_next(&directory);
  if (!label) return -1;
  memset(label, 0, sizeof(*label));
  memcpy((uint8_t *)label, "KAVRO VVFAT", 11);
  // Volume label and archive bits together; parse_directory skips the entry because of the label
  // bit.
  label->attributes = 0x28;
  label->mtime = (uint16_t)(12 << 11);
  label->mdate = (uint16_t)(1 | (12 << 5) | ((2010 - 1980) << 9));

  mapping_t *root = (mapping_t *)array_get_next(&mapping);
  if (!root) return -1;
  memset(root, 0, sizeof(*root));
  root->dir_index = 0;
  root->first_mapping_index = -1;
  root->info.dir.parent_mapping_index = -1;
  root->info.dir.first_dir_index = 0;
  root->path = strdup(dirname);
  root->mode = MODE_DIRECTORY;

  uint32_t cl = first_cluster_of_root_dir;
  // The list grows while it is walked, as read_directory appends what it finds. Clusters are
  // handed out in the same order without gaps, so the mappings stay sorted for
  // find_mapping_for_cluster, and a parent has a lower index than its children.
  for (unsigned i = 0; i < mapping.next; i++) {
    mapping_t *m = (mapping_t *)array_get(&mapping, i);
    m->begin = cl;
    if (m->mode & MODE_DIRECTORY) {
      if (read_directory((int)i) != 0) return -1;
      m = (mapping_t *)array_get(&mapping, i);
    } else {
      m->mode = MODE_NORMAL;
      uint32_t size = m->end;
      // Rounds the byte size up to whole clusters: 10000 bytes in 8 KiB clusters take 2, so a file
      // starting at 5 gets end 7, one past its last cluster.
      m->end = m->begin + (size + cluster_size - 1) / cluster_size;
      direntry_t *e = (direntry_t *)array_get(&directory, m->dir_index);
      e->begin = (uint16_t)m->begin;
      e->begin_hi = (uint16_t)(m->begin >> 16);
    }
    // Data clusters are numbered 2 to cluster_count + 1, so an end of cluster_count + 2 still fits
    // exactly.
    if (m->end > cluster_count + 2) {
      char capacity[16];
      if (fat_type == 12)
        snprintf(capacity, sizeof(capacity), "%s", sector_count == 2880 ? "1.44 MB" : "2.88 MB");
      else
        snprintf(capacity, sizeof(capacity), "%dMB", (int)(sector_count >> 11));
      LOG->error("Directory does not fit in FAT%d (capacity %s)", fat_type, capacity);
      return -1;
    }
    if (m->begin != 0) {
      // Files are laid out in one run, so each entry names the next cluster. A file in 5 to 7 gets
      // 5 -> 6, 6 -> 7 and 7 -> end of chain.
      for (uint32_t c = m->begin; c + 1 < m->end; c++) set_fat(c, c + 1);
      if (m->end > m->begin) set_fat(m->end - 1, max_fat_value);
    }
    cl = m->end;
  }
  // Entries 0 and 1 stand for no cluster. The first byte of the table then takes the media byte,
  // which has to match the one at offset 21 of the boot sector.
  set_fat(0, max_fat_value);
  set_fat(1, max_fat_value);
  ((uint8_t *)fat.pointer)[0] = fat_type == 12 ? 0xF0 : 0xF8;

  if (!use_boot_file) {
    uint8_t *bs = first_sectors + offset_to_bootsector * SECTOR;
    memset(bs, 0, SECTOR);
    bs[0] = 0xEB;
    bs[1] = fat_type == 32 ? 0x58 : 0x3E;
    bs[2] = 0x90;
    memcpy(bs + 3, "MSWIN4.1", 8);
    put16(bs + 11, SECTOR);
    bs[13] = sectors_per_cluster;
    put16(bs + 14, reserved_sectors);
    bs[16] = 2;
    put16(bs + 17, fat_type == 32 ? 0 : root_entries);
    uint32_t volume = sector_count - offset_to_bootsector;
    // Only one of the two size fields is filled, depending on whether the volume fits 16 bits; the
    // sector was cleared, so the other stays 0.
    if (volume < 0x10000)
      put16(bs + 19, (uint16_t)volume);
    else
      put32(bs + 32, volume);
    bs[21] = fat_type == 12 ? 0xF0 : 0xF8;
    if (fat_type != 32) put16(bs + 22, (uint16_t)sectors_per_fat);
    put16(bs + 24, (uint16_t)sectors);
    put16(bs + 26, (uint16_t)heads);
    put32(bs + 28, offset_to_bootsector);
    // FAT32 has extra fields from offset 36 on, which moves the common tail of the boot sector to
    // 64.
    uint8_t *ext = bs + (fat_type == 32 ? 64 : 36);
    if (fat_type == 32) {
      put32(bs + 36, sectors_per_fat);
      put32(bs + 44, first_cluster_of_root_dir);
      // Points at the information sector (1) and the backup boot sector (6), both filled in
      // further down.
      put16(bs + 48, 1);
      put16(bs + 50, 6);
    }
    ext[0] = fat_type == 12 ? 0x00 : 0x80;
    ext[2] = 0x29;
    put32(ext + 3, 0xFABE1AFD);
    memcpy(ext + 7, "KAVRO VVFAT", 11);
    memcpy(ext + 18, fat_type == 12 ? "FAT12   " : fat_type == 16 ? "FAT16   " : "FAT32   ", 8);
    bs[510] = 0x55;
    bs[511] = 0xAA;
  }
  if (fat_type == 32) {
    uint8_t *bs = first_sectors + offset_to_bootsector * SECTOR;
    // The backup is made only when sector 6 is within the reserved area and held in memory.
    if (offset_to_bootsector + 6 < KV_VVFAT_FIRST_SECTORS && reserved_sectors > 6)
      memcpy(bs + 6 * SECTOR, bs, SECTOR);
    if (reserved_sectors > 1) {
      uint8_t *fsinfo = bs + SECTOR;
      memset(fsinfo, 0, SECTOR);
      put32(fsinfo, 0x41615252);
      put32(fsinfo + 484, 0x61417272);
      // cl is the first cluster not handed out, so this is the number of free ones.
      put32(fsinfo + 488, cluster_count + 2 - cl);
      put32(fsinfo + 492, 2);
      fsinfo[510] = 0x55;
      fsinfo[511] = 0xAA;
    }
  }
  free(cluster_buffer);
  cluster_buffer = (uint8_t *)malloc(cluster_size);
  // The buffer is new, so no cluster may be taken as already loaded.
  current_cluster = 0xFFFF;
  return cluster_buffer ? 0 : -1;
}

// Applies lines of the form "path":flags, the form parse_directory produces. Only objects with a
// mapping can match, so empty files and the root are passed over. A missing file changes nothing.
void vvfat_image_t::set_file_attributes() {
  std::string path = std::string(vvfat_path) + "/vvfat_attr.cfg";
  FILE *f = fopen(path.c_str(), "r");
  if (!f) return;
  char line[512];
  while (fgets(line, sizeof(line), f)) {
    size_t len = strlen(line);
    if (len == sizeof(line) - 1 && line[len - 1] != '\n') {
      // An over-long line: the rest of it is skipped.
      int c;
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
      continue;
    }
    while (len > 0 && (unsigned char)line[len - 1] < 0x20) line[--len] = 0;
    // Splits at the last colon, so a path may contain colons itself.
    char *colon = strrchr(line, ':');
    if (!colon) continue;
    *colon = 0;
    char *p = line;
    if (*p == '"') p++;
    size_t plen = strlen(p);
    if (plen > 0 && p[plen - 1] == '"') p[plen - 1] = 0;
    for (unsigned i = 1; i < mapping.next; i++) {
      mapping_t *m = (mapping_t *)array_get(&mapping, i);
      // The path must equal the mapping's host path byte for byte, folder prefix included.
      if (strcmp(m->path, p) != 0) continue;
      direntry_t *e = (direntry_t *)array_get(&directory, m->dir_index);
      for (const char *fl = colon + 1; *fl; fl++) {
        if (*fl == 'S') e->attributes |= 0x04;
        if (*fl == 'H') e->attributes |= 0x02;
        if (*fl == 'R') e->attributes |= 0x01;
        // The lower-case letter removes the archive bit, which files have by default; the capital
        // ones add system, hidden and read-only.
        if (*fl == 'a') e->attributes &= (uint8_t)~0x20;
      }
      break;
    }
  }
  fclose(f);
}

// ------------------------------------------------------------ sectors

mapping_t *vvfat_image_t::find_mapping_for_cluster(uint32_t cl) {
  // Binary search over ranges that include begin and exclude end. It relies on the mappings being
  // in cluster order without overlap, as built by init_directories. Null means a cluster that no
  // host object owned at open.
  int lo = 0, hi = (int)mapping.next - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    mapping_t *m = (mapping_t *)array_get(&mapping, mid);
    if (cl < m->begin)
      hi = mid - 1;
    else if (cl >= m->end)
      lo = mid + 1;
    else
      return m;
  }
  return nullptr;
}

// Also forgets the cached cluster, so the next read_cluster loads its data afresh.
void vvfat_image_t::close_current_file() {
  if (current_fd >= 0) ::close(current_fd);
  current_fd = -1;
  current_mapping = nullptr;
  current_cluster = 0xFFFF;
}

// Keeps a single host file open, which spares reopening it for each cluster of a sequential read.
// Read-only is enough, as guest writes go to the journal.
int vvfat_image_t::open_file(mapping_t *m) {
  if (!m) return -1;
  if (current_mapping == m && current_fd >= 0) return 0;
  close_current_file();
  int fd = ::open(m->path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  current_fd = fd;
  current_mapping = m;
  return 0;
}

// Points cluster at the bytes of cluster_num; zeros when it has no data.
int vvfat_image_t::read_cluster(uint32_t cluster_num) {
  if (current_cluster == cluster_num && cluster) return 0;
  mapping_t *m = find_mapping_for_cluster(cluster_num);
  if (m && (m->mode & MODE_DIRECTORY)) {
    close_current_file();
    // Directory data needs no copy: cluster points into the array itself, at the directory's first
    // entry of 32 bytes plus the clusters before this one.
    size_t off = (size_t)m->info.dir.first_dir_index * 32 +
                 (size_t)(cluster_num - m->begin) * cluster_size;
    if (off + cluster_size <= directory.next * sizeof(direntry_t)) {
      cluster = (uint8_t *)directory.pointer + off;
    } else {
      memset(cluster_buffer, 0, cluster_size);
      cluster = cluster_buffer;
    }
    current_cluster = cluster_num;
    return 0;
  }
  // Cleared first, so that the tail of a file's last cluster, a free cluster and a host file that
  // can't be opened or read all come out as zeros.
  memset(cluster_buffer, 0, cluster_size);
  cluster = cluster_buffer;
  if (m && open_file(m) == 0) {
    off_t off = (off_t)(cluster_num - m->begin) * cluster_size + m->info.file.offset;
    // A host file that grew since the open is served at the size recorded
    // in its entry: nothing past it.
    const direntry_t *e = (const direntry_t *)array_get(&directory, m->dir_index);
    // For a 10000-byte file in 8 KiB clusters, the second cluster starts at 8192 and asks for 1808
    // bytes; the rest of the buffer stays zero.
    ssize_t want = off >= (off_t)e->size ? 0
                   : (off_t)e->size - off < (off_t)cluster_size ? (ssize_t)(e->size - off)
                                                                : (ssize_t)cluster_size;
    ssize_t done = 0;
    while (done < want) {
      ssize_t r = pread(current_fd, cluster_buffer + done, want - done, off + done);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += r;
    }
    current_mapping = m;
  }
  current_cluster = cluster_num;
  return 0;
}

// Produces a sector as it was when the disk was built, without looking at guest writes; read
// consults the journal before coming here.
void vvfat_image_t::read_sector(uint32_t sector, uint8_t *buf) {
  if (sector < offset_to_data) {
    if (sector < offset_to_bootsector + reserved_sectors) {
      // A boot sector file may reserve sectors up to the limit of the in-memory area; any reserved
      // sector outside it reads as zeros.
      if (sector < KV_VVFAT_FIRST_SECTORS)
        memcpy(buf, first_sectors + sector * SECTOR, SECTOR);
      else
        memset(buf, 0, SECTOR);
    } else if (sector < offset_to_fat + 2 * sectors_per_fat) {
      // The remainder maps the second FAT copy onto the first, so both read the same.
      uint32_t fs = (sector - offset_to_fat) % sectors_per_fat;
      memcpy(buf, fat.pointer + fs * SECTOR, SECTOR);
    } else {
      size_t off = (size_t)(sector - offset_to_root_dir) * SECTOR;
      if (off + SECTOR <= directory.next * sizeof(direntry_t))
        memcpy(buf, directory.pointer + off, SECTOR);
      else
        memset(buf, 0, SECTOR);
    }
    return;
  }
  uint32_t rel = sector - offset_to_data;
  // Data clusters are numbered from 2. With 16 sectors per cluster, sector 35 of the data area is
  // sector 3 of cluster 4.
  read_cluster(rel / sectors_per_cluster + 2);
  memcpy(buf, cluster + (rel % sectors_per_cluster) * SECTOR, SECTOR);
}

// Positions by whole sectors, dropping any remainder, and returns 0 rather than the new position.
// A position past the end returns -1 but is still stored.
int64_t vvfat_image_t::lseek(int64_t offset, int whence) {
  if (whence == SEEK_SET) {
    sector_num = (uint32_t)(offset / SECTOR);
  } else if (whence == SEEK_CUR) {
    sector_num += (uint32_t)(offset / SECTOR);
  } else {
    LOG->error("lseek: mode not supported yet");
    return -1;
  }
  if (sector_num >= sector_count) return -1;
  return 0;
}

ssize_t vvfat_image_t::read(void *buf, size_t count) {
  uint8_t *out = (uint8_t *)buf;
  size_t n = count / SECTOR;
  for (size_t k = 0; k < n; k++, sector_num++) {
    uint8_t *dst = out + k * SECTOR;
    // Sectors past the end read as zeros without an error, so a request that runs over the end
    // still returns its full count.
    if (sector_num >= sector_count) {
      memset(dst, 0, SECTOR);
      continue;
    }
    ssize_t r = -1;
    if (redolog->fd >= 0 && redolog->lseek((int64_t)sector_num * SECTOR, SEEK_SET) >= 0)
      r = redolog->read(dst, SECTOR);
    // Anything but a full sector from the journal means that the guest hasn't written it, so the
    // contents built from the folder are used.
    if (r != (ssize_t)SECTOR) read_sector(sector_num, dst);
  }
  return (ssize_t)count;
}

ssize_t vvfat_image_t::write(const void *buf, size_t count) {
  const uint8_t *in = (const uint8_t *)buf;
  size_t n = count / SECTOR;
  for (size_t k = 0; k < n; k++, sector_num++) {
    const uint8_t *src = in + k * SECTOR;
    // The FAT32 information sector is updated in memory only. It doesn't count as a change, so it
    // alone won't bring up the write-back question at close.
    if (fat_type == 32 && sector_num == offset_to_bootsector + 1) {
      if (sector_num < KV_VVFAT_FIRST_SECTORS) memcpy(first_sectors + sector_num * SECTOR, src, SECTOR);
      continue;
    }
    // The MBR and the other reserved sectors can't be changed by the guest. The request stops here
    // with an error, but sectors already handled in the same call stay written.
    if (sector_num < offset_to_bootsector + reserved_sectors || sector_num >= sector_count) {
      LOG->error("VVFAT write ignored: sector=%d, count=%d", (int)sector_num, (int)(n - k));
      return -1;
    }
    if (redolog->lseek((int64_t)sector_num * SECTOR, SEEK_SET) < 0) return -1;
    ssize_t r = redolog->write(src, SECTOR);
    if (r < 0) return r;
    vvfat_modified = true;
  }
  return (ssize_t)count;
}

// ------------------------------------------------------------ close

void vvfat_image_t::free_arrays() {
  // Each mapping owns its path, so these are released before the array that holds them.
  for (unsigned i = 0; i < mapping.next; i++) free(((mapping_t *)array_get(&mapping, i))->path);
  array_free(&fat);
  array_free(&directory);
  array_free(&mapping);
  free(cluster_buffer);
  cluster_buffer = nullptr;
  cluster = nullptr;
}

void vvfat_image_t::close() {
  // A machine taken down to be rebuilt from a saved state commits nothing:
  // the rebuilt one carries on from the saved journal over the same folder
  // and asks at its own close.
  if (vvfat_modified && tesk::restore_kavro_request)
    LOG->info("VVFAT: changes to '%s' left to the restored machine", vvfat_path ? vvfat_path : "");
  else if (vvfat_modified && redolog->fd >= 0 && vvfat_path) {
    char text[1200];
    snprintf(text, sizeof(text),
             "Write back changes to directory '%s'?\n\nWARNING: This feature is still experimental!",
             vvfat_path);
    // Only an explicit yes writes the host directory; a question that
    // could not be asked leaves it alone.
    int answer = SIM ? SIM->ask_yes_no("Kavro VVFAT modified", text, 0) : 0;
    if (answer == 1) commit_changes();
  }
  vvfat_modified = false;
  // The order matters: the commit above still reads through the mappings, the directory array and
  // the journal, so they go only now. Everything is reset, which makes a second close harmless to
  // repeat.
  close_current_file();
  free_arrays();
  redolog->close();
}

// ------------------------------------------------------------ write-back

namespace {

// The short name of entry e as a host name: base and extension without
// their blanks, lower case.
std::string short_host_name(const direntry_t *e) {
  std::string base, ext;
  for (int i = 0; i < 8; i++) base += (char)(i == 0 && e->name[0] == 0x05 ? 0xE5 : e->name[i]);
  for (int i = 0; i < 3; i++) ext += (char)e->extension[i];
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  std::string name = base;
  if (e->extension[0] != ' ') name += "." + ext;
  for (char &c : name)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return name;
}

std::string parent_of(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string base_of(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// A guest's name must be a single component of a host path, so empty and dot names, either kind of
// slash and control characters are refused.
bool vvfat_image_t::safe_host_name(const char *name) const {
  if (!name[0] || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  for (const char *p = name; *p; p++)
    if (*p == '/' || *p == '\\' || (unsigned char)*p < 0x20 || *p == 0x7F) return false;
  return true;
}

// Reads the disk as the guest sees it, with journal sectors over the original ones. It moves
// sector_num, the position shared with guest transfers.
bool vvfat_image_t::read_image_sectors(uint32_t sector, uint8_t *buf, uint32_t count) {
  if (lseek((int64_t)sector * SECTOR, SEEK_SET) < 0) return false;
  return read(buf, (size_t)count * SECTOR) == (ssize_t)count * (ssize_t)SECTOR;
}

// Whether the guest wrote the sector: the journal holds it.
bool vvfat_image_t::sector_in_journal(uint32_t sector) {
  uint8_t scratch[SECTOR];
  return redolog->fd >= 0 && redolog->lseek((int64_t)sector * SECTOR, SEEK_SET) >= 0 &&
         redolog->read(scratch, SECTOR) == (ssize_t)SECTOR;
}

// Whether the data of a file the disk was built with changed although its
// entry may not have: its chain in the guest's FAT is no longer the one
// the disk was built with, or a sector of one of its clusters was written
// (a file rewritten in place keeps its entry as it was).
bool vvfat_image_t::file_clusters_written(const mapping_t *m, uint32_t first, uint32_t size) {
  uint32_t c = first;
  // An empty file has no clusters to check and counts as unchanged. The original chain was one
  // run, so cluster k must be begin + k: a file built in 5 to 7 whose chain now goes 5, 6, 9 is
  // caught at k = 2.
  for (uint32_t k = 0; (uint64_t)k * cluster_size < size; k++) {
    if (c < 2 || c > cluster_count + 1 || c != m->begin + k || c >= m->end) return true;
    for (uint32_t s = 0; s < sectors_per_cluster; s++)
      if (sector_in_journal(offset_to_data + (c - 2) * sectors_per_cluster + s)) return true;
    c = fat_get(fat2, c);
  }
  return false;
}

namespace {

struct commit_ctx_t {
  std::string root_real;         // the folder, resolved
  std::vector<bool> dir_seen;    // directory clusters already parsed
  bool clean = true;             // every entry understood
  std::string attributes;        // the attribute file's lines
};

// Set only while commit_changes runs and points at its local context. inside_folder, write_file
// and parse_directory use it without a check, so they must not be called at other times.
commit_ctx_t *g_commit = nullptr;

// Whether changing path stays inside the shared folder: its parent,
// resolved, is the folder or below it, and path itself is no link.
bool inside_folder(const std::string &path) {
  char *real = realpath(parent_of(path).c_str(), nullptr);
  if (!real) return false;
  std::string r = real;
  free(real);
  const std::string &root = g_commit->root_real;
  // Comparing with the slash included keeps "/srv/share2" from passing as part of "/srv/share". A
  // path that doesn't exist yet passes as long as its parent does.
  if (r != root && r.compare(0, root.size() + 1, root + "/") != 0) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
  return true;
}

}  // namespace

// Copies a guest file to the host through a temporary file in the same directory, which then
// replaces the target by rename. The old file therefore stays whole until the new one is complete.
// Needs fat2 and g_commit; create demands that the target doesn't exist.
bool vvfat_image_t::write_file(const char *path, const direntry_t *entry, bool create) {
  if (!inside_folder(path)) {
    LOG->error("VVFAT: '%s' is outside the shared folder or a link: not written", path);
    return false;
  }
  struct stat old;
  bool existed = stat(path, &old) == 0;
  if (create && existed) return false;
  std::string tmp = std::string(path) + ".vvfat-XXXXXX";
  int fd = mkostemp(&tmp[0], O_CLOEXEC);
  if (fd < 0) return false;
  // mkostemp makes a file for the owner only, so the old file's permissions are carried over, or
  // 0644 is used for a new one.
  fchmod(fd, existed ? (old.st_mode & 07777) : 0644);
  uint32_t c = entry->begin | (fat_type == 32 ? (uint32_t)entry->begin_hi << 16 : 0);
  uint32_t remaining = entry->size;
  uint8_t *buf = (uint8_t *)malloc(cluster_size);
  bool ok = buf != nullptr;
  // The step limit ends a chain that loops back on itself, as no chain can have more links than
  // there are clusters.
  for (uint32_t steps = 0; ok && c != 0 && remaining > 0 && steps < cluster_count; steps++) {
    if (c < 2 || c > cluster_count + 1) {
      LOG->error("VVFAT: file '%s' has a bad cluster %u in its chain", path, c);
      break;
    }
    if (!read_image_sectors(offset_to_data + (c - 2) * sectors_per_cluster, buf,
                            sectors_per_cluster)) {
      ok = false;
      break;
    }
    uint32_t n = remaining < cluster_size ? remaining : cluster_size;
    // The file offset is what has been copied so far. A 10000-byte file is written as 8192 bytes
    // at 0, then 1808 at 8192.
    if (!kv_pwrite_full(fd, buf, n, (int64_t)(entry->size - remaining))) ok = false;
    remaining -= n;
    uint32_t next = fat_get(fat2, c);
    // On FAT16 the values 0xFFF0 to 0xFFF6 stop the copy with a message, and 0xFFF7 and above end
    // the chain.
    if (next >= max_fat_value - 15 && next <= max_fat_value - 9) {
      LOG->error("reserved clusters not supported");
      break;
    }
    if (next > max_fat_value - 9) break;
    c = next;
  }
  free(buf);
  ::close(fd);
  if (!ok || rename(tmp.c_str(), path) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  struct utimbuf times;
  times.modtime = fat_to_time(entry->mdate, entry->mtime);
  // FAT keeps only a date for the last access, so it becomes midnight; without one the
  // modification time is used.
  times.actime = entry->adate ? fat_to_time(entry->adate, 0) : times.modtime;
  utime(path, &times);
  return true;
}

// Compares one guest directory with the host and applies the differences, calling itself for
// subdirectories. The directory is read in full before any entry is acted on. False means that
// something wasn't understood or failed, and makes commit_changes keep all files.
bool vvfat_image_t::parse_directory(const char *path, uint32_t start_cluster, int depth) {
  if (depth > 64) {
    LOG->error("VVFAT: directories nested too deeply below '%s'", path);
    return false;
  }
  std::vector<uint8_t> bytes;
  // Start cluster 0 means the fixed root area of FAT12/16, which has no chain in the FAT.
  if (start_cluster == 0 && fat_type != 32) {
    bytes.resize((size_t)root_entries * 32);
    if (!read_image_sectors(offset_to_root_dir, bytes.data(), root_entries / 16)) return false;
  } else {
    uint32_t c = start_cluster;
    for (uint32_t steps = 0;; steps++) {
      if (c < 2 || c > cluster_count + 1 || steps >= cluster_count) {
        LOG->error("VVFAT: directory '%s' has a bad cluster %u in its chain", path, c);
        return false;
      }
      // Each directory cluster may be read once in a whole commit. This ends chains that loop and
      // directories that contain themselves.
      if (g_commit->dir_seen[c]) {
        LOG->error("VVFAT: directory '%s' reaches cluster %u a second time", path, c);
        return false;
      }
      g_commit->dir_seen[c] = true;
      size_t at = bytes.size();
      bytes.resize(at + cluster_size);
      if (!read_image_sectors(offset_to_data + (c - 2) * sectors_per_cluster, &bytes[at],
                              sectors_per_cluster))
        return false;
      uint32_t next = fat_get(fat2, c);
      if (next >= max_fat_value - 15) break;
      c = next;
    }
  }

  bool clean = true;
  std::string lfn;
  static const int offs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  for (size_t at = 0; at + 32 <= bytes.size(); at += 32) {
    direntry_t e;
    memcpy(&e, &bytes[at], sizeof(e));
    if (e.name[0] == 0x00) break;
    // Long-name entries come with the last part first, so each part is put in front of what was
    // gathered. A 20-byte name arrives as bytes 13 to 19, then 0 to 12.
    if (e.attributes == 0x0F) {
      std::string part;
      for (int k = 0; k < 13; k++) {
        uint16_t ch = le16(&bytes[at] + offs[k]);
        if (ch == 0) break;
        part += (char)(ch & 0xFF);
      }
      lfn = part + lfn;
      continue;
    }
    // Skips deleted entries, the dot entries and the volume label. The gathered long name is
    // dropped as well, or it would be given to the next entry.
    if (e.name[0] == 0xE5 || e.name[0] == '.' || (e.attributes & 0x0F) == 0x08) {
      lfn.clear();
      continue;
    }
    std::string name = lfn.empty() ? short_host_name(&e) : lfn;
    lfn.clear();
    if (!safe_host_name(name.c_str())) {
      LOG->error("VVFAT: entry '%s' in '%s' is no usable host name: skipped", name.c_str(), path);
      clean = false;
      continue;
    }
    std::string hostpath = std::string(path) + "/" + name;
    // Plain files (0x20) and plain directories (0x10) need no line. A read-only file, 0x21, gets
    // the flag R; a hidden file without the archive bit, 0x02, gets aH.
    if (e.attributes != 0x20 && e.attributes != 0x10) {
      std::string flags;
      if (!(e.attributes & 0x30)) flags += "a";
      if (e.attributes & 0x04) flags += "S";
      if (e.attributes & 0x02) flags += "H";
      if (e.attributes & 0x01) flags += "R";
      g_commit->attributes += "\"" + hostpath + "\":" + flags + "\n";
    }
    bool is_dir = (e.attributes & 0x10) != 0;
    uint32_t first = e.begin | (fat_type == 32 ? (uint32_t)e.begin_hi << 16 : 0);
    int mi = -1;
    // An entry is recognised by its start cluster: if a mapping of the same kind begins exactly
    // there, it is taken to be that host object, whatever its name is now.
    if (first >= 2) {
      mapping_t *m = find_mapping_for_cluster(first);
      // A cluster freed and taken again by an object of the other kind
      // (a new directory in a deleted file's place) is no rename.
      if (m && m->begin == first && m != (mapping_t *)mapping.pointer &&
          ((m->mode & MODE_DIRECTORY) != 0) == is_dir)
        mi = (int)(m - (mapping_t *)mapping.pointer);
    }
    bool new_object = mi < 0;
    if (mi >= 0) {
      mapping_t *m = (mapping_t *)array_get(&mapping, (unsigned)mi);
      const direntry_t *orig = (const direntry_t *)array_get(&directory, m->dir_index);
      std::string old = m->path;
      // A name cut to its long-name limit at open is the same name.
      bool same = old == hostpath ||
                  (parent_of(old) == path && base_of(old).substr(0, 129) == name);
      if (!same) {
        // A different name on the same start cluster is a rename only if the creation time and
        // date also match. Otherwise the cluster was reused, and the entry is treated as a new
        // object, as it is when the host object is read-only.
        if (orig->ctime == e.ctime && orig->cdate == e.cdate && !m->read_only) {
          struct stat st;
          if (!inside_folder(old) || !inside_folder(hostpath) || lstat(hostpath.c_str(), &st) == 0 ||
              rename(old.c_str(), hostpath.c_str()) != 0) {
            LOG->error("VVFAT: could not rename '%s' to '%s'", old.c_str(), hostpath.c_str());
            clean = false;
            continue;
          }
          // Whatever lay below a renamed directory moved with it.
          for (unsigned i = 1; i < mapping.next; i++) {
            mapping_t *o = (mapping_t *)array_get(&mapping, i);
            std::string p = o->path;
            if (p == old || p.compare(0, old.size() + 1, old + "/") == 0) {
              // With "/d/old" renamed to "/d/new", a mapping for "/d/old/a.txt" becomes
              // "/d/new/a.txt". Without this, the entries below would look renamed too and their
              // host paths would not exist.
              std::string np = hostpath + p.substr(old.size());
              free(o->path);
              o->path = strdup(np.c_str());
            }
          }
        } else {
          new_object = true;
        }
      }
      if (!new_object) {
        m = (mapping_t *)array_get(&mapping, (unsigned)mi);
        orig = (const direntry_t *)array_get(&directory, m->dir_index);
        // Takes back the mark that commit_changes put on every mapping, so the final sweep leaves
        // this object in place.
        m->mode &= (uint8_t)~MODE_DELETED;
        if (is_dir) {
          // A changed file is rewritten below only if its date, time, size or data differ from the
          // time of opening, so untouched host files aren't replaced.
          if (!parse_directory(m->path, first, depth + 1)) clean = false;
        } else if (!m->read_only &&
                   (orig->mdate != e.mdate || orig->mtime != e.mtime || orig->size != e.size ||
                    file_clusters_written(m, first, e.size))) {
          if (!write_file(m->path, &e, false)) clean = false;
        }
        continue;
      }
    }
    if (is_dir) {
      struct stat st;
      if (!inside_folder(hostpath) ||
          (mkdir(hostpath.c_str(), 0755) != 0 && !(errno == EEXIST && stat(hostpath.c_str(), &st) == 0 &&
                                                  S_ISDIR(st.st_mode)))) {
        LOG->error("VVFAT: could not make directory '%s'", hostpath.c_str());
        clean = false;
        continue;
      }
      for (unsigned i = 1; i < mapping.next; i++) {
        mapping_t *o = (mapping_t *)array_get(&mapping, i);
        if (hostpath == o->path) o->mode &= (uint8_t)~MODE_DELETED;
      }
      if (first != 0 && !parse_directory(hostpath.c_str(), first, depth + 1)) clean = false;
      continue;
    }
    struct stat st;
    // Reached by new files, by files that moved to another start cluster and by empty ones, which
    // have no cluster to be recognised by. If the name is free the file is created, otherwise the
    // host file is replaced unless it was read-only at open.
    if (lstat(hostpath.c_str(), &st) != 0) {
      if (!write_file(hostpath.c_str(), &e, true)) clean = false;
      continue;
    }
    bool read_only = false;
    for (unsigned i = 1; i < mapping.next; i++) {
      mapping_t *o = (mapping_t *)array_get(&mapping, i);
      if (hostpath == o->path) {
        o->mode &= (uint8_t)~MODE_DELETED;
        read_only = o->read_only != 0;
      }
    }
    if (!read_only && !write_file(hostpath.c_str(), &e, false)) clean = false;
  }
  return clean;
}

// Works by elimination: every mapping is marked as deleted, parse_directory clears the mark on
// each object it meets, and what is still marked at the end is removed from the host.
void vvfat_image_t::commit_changes() {
  commit_ctx_t ctx;
  char *real = realpath(vvfat_path, nullptr);
  if (!real) {
    LOG->error("VVFAT: directory '%s' is gone: changes not written back", vvfat_path);
    return;
  }
  ctx.root_real = real;
  free(real);
  // Indexed by cluster number directly, so it needs the two unused places for 0 and 1.
  ctx.dir_seen.assign(cluster_count + 2, false);
  g_commit = &ctx;
  // Holds the FAT as the guest left it, read through the journal, while the fat array keeps the
  // one built at open. Both are needed to notice changed chains.
  fat2 = (uint8_t *)malloc((size_t)sectors_per_fat * SECTOR);
  if (!fat2 || !read_image_sectors(offset_to_fat, fat2, sectors_per_fat)) {
    free(fat2);
    fat2 = nullptr;
    g_commit = nullptr;
    return;
  }
  for (unsigned i = 1; i < mapping.next; i++)
    ((mapping_t *)array_get(&mapping, i))->mode |= MODE_DELETED;
  bool clean = parse_directory(vvfat_path, fat_type == 32 ? first_cluster_of_root_dir : 0, 0);
  // The attribute file is written afresh when it has lines or was there
  // before; an empty one is not left in a folder that had none.
  std::string attr = std::string(vvfat_path) + "/vvfat_attr.cfg";
  struct stat st;
  if (!ctx.attributes.empty() || lstat(attr.c_str(), &st) == 0) {
    vvfat_attr_fd = inside_folder(attr) ? fopen(attr.c_str(), "w") : nullptr;
    if (vvfat_attr_fd) {
      fputs(ctx.attributes.c_str(), vvfat_attr_fd);
      fclose(vvfat_attr_fd);
    }
    vvfat_attr_fd = nullptr;
  }
  // Removal requires that every directory was read without trouble; otherwise a file could be
  // missing only because its directory couldn't be parsed.
  if (clean) {
    // Goes backwards because children have higher indexes than their parents, and rmdir works only
    // on a directory that is already empty. Index 0, the shared folder itself, is left out.
    for (unsigned i = mapping.next; i-- > 1;) {
      mapping_t *m = (mapping_t *)array_get(&mapping, i);
      if (!(m->mode & MODE_DELETED) || m->read_only) continue;
      if (!inside_folder(m->path)) continue;
      const direntry_t *e = (const direntry_t *)array_get(&directory, m->dir_index);
      if (e->attributes & 0x10)
        rmdir(m->path);
      else
        unlink(m->path);
    }
  } else {
    LOG->error("VVFAT: the guest's directories were not all understood: no file is removed");
  }
  free(fat2);
  fat2 = nullptr;
  // ctx goes out of scope on return, so the pointer to it must not stay behind.
  g_commit = nullptr;
}
