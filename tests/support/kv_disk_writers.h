// Writers that turn a raw disk image into the emulator's sparse and journal
// formats, written from the file layouts alone so that tests can check the
// image kinds against files they did not make themselves.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kvtest {

namespace detail {

inline bool read_at(int fd, void *buf, size_t n, int64_t off) {
  memset(buf, 0, n);  // past the end reads as zeros
  ssize_t r = pread(fd, buf, n, off);
  return r >= 0;
}

inline bool write_at(int fd, const void *buf, size_t n, int64_t off) {
  return pwrite(fd, buf, n, off) == (ssize_t)n;
}

inline bool all_zero(const std::vector<char> &b) {
  for (char c : b)
    if (c) return false;
  return true;
}

inline int64_t file_size(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (int64_t)st.st_size : -1;
}

}  // namespace detail

// raw as a sparse file at out: version 1 or 2, page size a power of two.
// Without parent_raw only the pages that are not all zeros are stored; with
// it (the raw content of the parent sparse image), only those that differ
// from the parent's. Returns false on any I/O error.
inline bool write_sparse_image(const std::string &raw, const std::string &out,
                               uint32_t pagesize, uint32_t version = 2,
                               const std::string &parent_raw = "") {
  int64_t size = detail::file_size(raw);
  if (size < 0 || pagesize == 0) return false;
  uint32_t numpages = (uint32_t)((size + pagesize - 1) / pagesize);
  int in = open(raw.c_str(), O_RDONLY);
  int par = parent_raw.empty() ? -1 : open(parent_raw.c_str(), O_RDONLY);
  int o = open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  bool ok = in >= 0 && o >= 0 && (parent_raw.empty() || par >= 0);
  uint8_t header[256] = {};
  uint32_t magic = 0x02468ACE;
  uint64_t disk = (uint64_t)size;
  memcpy(header + 0, &magic, 4);
  memcpy(header + 4, &version, 4);
  memcpy(header + 8, &pagesize, 4);
  memcpy(header + 12, &numpages, 4);
  if (version >= 2) memcpy(header + 16, &disk, 8);
  int64_t data_start = ((256 + 4 * (int64_t)numpages) + pagesize - 1) / pagesize * pagesize;
  std::vector<uint32_t> table(numpages, 0xFFFFFFFFu);
  std::vector<char> page(pagesize), base(pagesize);
  uint32_t next = 0;
  for (uint32_t i = 0; ok && i < numpages; i++) {
    ok = detail::read_at(in, page.data(), pagesize, (int64_t)i * pagesize);
    bool store;
    if (par >= 0) {
      ok = ok && detail::read_at(par, base.data(), pagesize, (int64_t)i * pagesize);
      store = page != base;
    } else {
      store = !detail::all_zero(page);
    }
    if (!ok || !store) continue;
    table[i] = next;
    ok = detail::write_at(o, page.data(), pagesize, data_start + (int64_t)next * pagesize);
    next++;
  }
  ok = ok && detail::write_at(o, header, 256, 0) &&
       detail::write_at(o, table.data(), 4 * (size_t)numpages, 256) &&
       ftruncate(o, data_start + (int64_t)next * pagesize) == 0;
  if (in >= 0) close(in);
  if (par >= 0) close(par);
  if (o >= 0) close(o);
  return ok;
}

// The journal layout's sizing of a disk: bitmap bytes and catalog entries.
inline void journal_sizing(uint64_t size, uint32_t *bitmap, uint32_t *catalog) {
  uint64_t b = 1, c = 512;
  for (int flip = 0; b * 4096 * c < size; flip++) (flip % 2 == 0 ? b : c) *= 2;
  *bitmap = (uint32_t)b;
  *catalog = (uint32_t)c;
}

// raw as a journal file at out (subtype "Growing" for a growing image,
// "Undoable" for the journal of an undoable image over base_raw). Sectors
// that are all zeros (growing) or equal to base_raw's are left out.
inline bool write_journal(const std::string &raw, const std::string &out,
                          const std::string &subtype = "Growing",
                          const std::string &base_raw = "", uint32_t version = 0x00020000) {
  int64_t size = detail::file_size(raw);
  if (size < 0) return false;
  uint32_t bitmap, catalog;
  journal_sizing((uint64_t)size, &bitmap, &catalog);
  uint32_t extent = bitmap * 4096;
  uint32_t bitmap_blocks = (bitmap + 511) / 512, extent_blocks = (extent + 511) / 512;
  int64_t slot_bytes = ((int64_t)bitmap_blocks + extent_blocks) * 512;
  int64_t slots_start = 512 + 4 * (int64_t)catalog;

  int in = open(raw.c_str(), O_RDONLY);
  int base = base_raw.empty() ? -1 : open(base_raw.c_str(), O_RDONLY);
  int o = open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  bool ok = in >= 0 && o >= 0 && (base_raw.empty() || base >= 0);
  std::vector<uint32_t> table(catalog, 0xFFFFFFFFu);
  std::vector<char> sector(512), other(512), map(bitmap_blocks * 512);
  uint32_t next = 0;
  int64_t extents = (size + extent - 1) / extent;
  for (int64_t e = 0; ok && e < extents; e++) {
    std::fill(map.begin(), map.end(), 0);
    bool any = false;
    int64_t slot_start = slots_start + (int64_t)next * slot_bytes;
    for (uint32_t j = 0; ok && j < extent / 512; j++) {
      int64_t off = e * extent + (int64_t)j * 512;
      if (off >= size) break;
      ok = detail::read_at(in, sector.data(), 512, off);
      bool store;
      if (base >= 0) {
        ok = ok && detail::read_at(base, other.data(), 512, off);
        store = sector != other;
      } else {
        store = !detail::all_zero(sector);
      }
      if (!ok || !store) continue;
      map[j / 8] |= (char)(1 << (j % 8));
      any = true;
      ok = detail::write_at(o, sector.data(), 512,
                            slot_start + ((int64_t)bitmap_blocks + j) * 512);
    }
    if (!any) continue;
    table[e] = next++;
    ok = ok && detail::write_at(o, map.data(), map.size(), slot_start) &&
         ftruncate(o, slot_start + slot_bytes) == 0;
  }
  char header[512] = {};
  strcpy(header, "Kavro Virtual HD Image");
  strcpy(header + 32, "Redolog");
  strncpy(header + 48, subtype.c_str(), 15);
  uint32_t fields[5] = {version, 512, catalog, bitmap, extent};
  memcpy(header + 64, fields, sizeof(fields));
  uint64_t disk = (uint64_t)size;
  memcpy(header + 88, &disk, 8);
  ok = ok && detail::write_at(o, header, 512, 0) &&
       detail::write_at(o, table.data(), 4 * (size_t)catalog, 512);
  if (ok && next == 0) ok = ftruncate(o, slots_start) == 0;
  if (in >= 0) close(in);
  if (base >= 0) close(base);
  if (o >= 0) close(o);
  return ok;
}

// The sectors of raw from first_sector on as file chain_id of a VMware 3
// chain of chains files for a disk of disk_sectors: 2048-byte header,
// first-level table at sector 4, second-level tables and grains of 16
// sectors behind it; only grains that hold data are stored.
inline bool write_cowd(const std::string &p, const std::string &raw, int64_t first_sector,
                       uint32_t sectors, uint32_t chain_id, uint32_t chains,
                       uint32_t disk_sectors) {
  const uint32_t grain = 16, slb_count = (1u << 25) / (grain * 512), slb_sectors = slb_count / 128;
  uint32_t flb_count = (uint32_t)(((uint64_t)sectors * 512 + (1u << 25) - 1) >> 25);
  std::vector<uint32_t> flb(flb_count, 0);
  std::vector<std::vector<uint32_t>> slb(flb_count, std::vector<uint32_t>(slb_count, 0));
  uint32_t next = 4 + (flb_count * 4 + 511) / 512;
  int in = open(raw.c_str(), O_RDONLY);
  int o = open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  bool ok = in >= 0 && o >= 0;
  std::vector<char> data(grain * 512);
  for (uint32_t g = 0; ok && g * grain < sectors; g++) {
    ok = detail::read_at(in, data.data(), data.size(), (first_sector + g * grain) * 512);
    if (!ok || detail::all_zero(data)) continue;
    uint32_t i = g / slb_count, j = g % slb_count;
    if (!flb[i]) {
      flb[i] = next;
      next += slb_sectors;
    }
    slb[i][j] = next;
    ok = detail::write_at(o, data.data(), data.size(), (int64_t)next * 512);
    next += grain;
  }
  uint32_t h[512] = {};  // 2048 bytes as 32-bit words
  memcpy(h, "COWD", 4);
  uint32_t fields[] = {3, 0, sectors, grain, 4, flb_count, next, sectors / 1008, 16, 63};
  memcpy(&h[1], fields, sizeof(fields));
  uint32_t chain[] = {chain_id, chains, disk_sectors / 1008, 16, 63, disk_sectors};
  memcpy(&h[1648 / 4], chain, sizeof(chain));
  h[1680 / 4] = 2;
  ok = ok && detail::write_at(o, h, sizeof(h), 0) &&
       detail::write_at(o, flb.data(), flb.size() * 4, 4 * 512);
  for (uint32_t i = 0; ok && i < flb_count; i++)
    if (flb[i]) ok = detail::write_at(o, slb[i].data(), slb_count * 4, (int64_t)flb[i] * 512);
  ok = ok && ftruncate(o, (int64_t)next * 512) == 0;
  if (in >= 0) close(in);
  if (o >= 0) close(o);
  return ok;
}

}  // namespace kvtest
