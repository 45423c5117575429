// Disk images made through the factory in a fresh folder, with the factory's
// log captured, and the small file helpers the image tests share.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config.h"
#include "iodev/storage/hdimage.h"
#include "support/kv_disk_writers.h"
#include "support/kv_log_capture.h"
#include "support/kv_test_support.h"

namespace hdtest {

const int64_t KiB = 1024, MiB = 1024 * 1024, GiB = 1024 * MiB;

// Sector lba of a test pattern: its number and a tag in every 8 bytes.
inline std::vector<char> stamp(int64_t lba, uint32_t tag = 0x5ec70000) {
  std::vector<char> s(512);
  for (int i = 0; i < 512; i += 8) {
    uint32_t w[2] = {(uint32_t)lba, tag ^ (uint32_t)i};
    memcpy(&s[i], w, 8);
  }
  return s;
}

inline std::string bytes_at(const std::string &path, int64_t off, size_t n) {
  std::string s(n, '\0');
  int fd = ::open(path.c_str(), O_RDONLY);
  ssize_t r = fd >= 0 ? pread(fd, &s[0], n, off) : -1;
  if (fd >= 0) ::close(fd);
  s.resize(r > 0 ? (size_t)r : 0);
  return s;
}

inline void put_bytes(const std::string &path, int64_t off, const void *p, size_t n) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ((ssize_t)n, pwrite(fd, p, n, off));
  ::close(fd);
}

inline int64_t size_of(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (int64_t)st.st_size : -1;
}

// A file of size bytes that reads as zeros (a hole, no space used).
inline void zero_file(const std::string &path, int64_t size) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(0, ftruncate(fd, size));
  ::close(fd);
}

inline std::string sha256(const std::string &path) {
  return kvtest::shell_output("sha256sum '" + path + "' | cut -d' ' -f1");
}

// One damage to a good file: bytes put at offset, then cut to truncate_to
// (-1: not cut).
struct damage_t {
  const char *what;
  int64_t offset;
  std::string bytes;
  int64_t truncate_to;
  const char *message;  // what the open reports
};

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    libhdimage_LTX_plugin_init(nullptr, PLUGTYPE_CORE, 0, nullptr);
    ASSERT_NE(nullptr, theHDImageCtl);
    log = std::make_unique<kvtest::module_log_capture_c>(theHDImageCtl);
    dir = kvtest::make_temp_dir("hdimage");
    sparse_image_t::use_mmap = true;
  }
  void TearDown() override {
    sparse_image_t::use_mmap = true;
    log.reset();
    libhdimage_LTX_plugin_fini();
    std::error_code ec;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir, ec);
  }
  std::string path(const std::string &name) const { return dir + "/" + name; }

  // An image of the mode, opened on path; null when the open failed.
  std::unique_ptr<device_image_t> open_image(int mode, const std::string &p,
                                             const std::string &journal = "") {
    std::unique_ptr<device_image_t> img(theHDImageCtl->init_image(mode, 0, journal.c_str()));
    if (!img || img->open(p.c_str()) < 0) return nullptr;
    return img;
  }

  // Sector-wise transfers the way the ATA controller makes them.
  static bool write_sector(device_image_t *img, int64_t lba, const void *buf) {
    return img->lseek(lba * 512, SEEK_SET) >= 0 && img->write(buf, 512) == 512;
  }
  static std::vector<char> read_sector(device_image_t *img, int64_t lba) {
    std::vector<char> s(512, '\x5a');
    if (img->lseek(lba * 512, SEEK_SET) < 0 || img->read(s.data(), 512) != 512) s.clear();
    return s;
  }

  // A copy of good with the damage, as path("bad.img"); the log cleared.
  std::string damaged_copy(const std::string &good, const damage_t &d) {
    log->clear();
    std::string p = path("bad.img");
    kvtest::shell_output("cp '" + good + "' '" + p + "'");
    if (!d.bytes.empty()) put_bytes(p, d.offset, d.bytes.data(), d.bytes.size());
    if (d.truncate_to >= 0) {
      EXPECT_EQ(0, truncate(p.c_str(), d.truncate_to));
    }
    return p;
  }

  std::unique_ptr<kvtest::module_log_capture_c> log;
  std::string dir;
};

}  // namespace hdtest
