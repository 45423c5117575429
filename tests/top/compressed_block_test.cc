// The compressed data blocks of the saved-state folder: gzip streams written
// and read on a duplicate of the caller's descriptor. The host gzip is the
// oracle for the file format.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/sal/kavro/kavro_hooks.h"
#include "support/kv_test_support.h"

namespace {

std::vector<unsigned char> pattern(size_t n) {
  std::vector<unsigned char> v(n);
  uint32_t s = 7;
  // Half noise, half runs, so the compressor has work of both kinds.
  for (size_t i = 0; i < n; i++) {
    s = s * 1664525u + 1013904223u;
    v[i] = (i / 4096) % 2 ? (unsigned char)(i / 4096) : (unsigned char)(s >> 24);
  }
  return v;
}

struct CompressedFixture : ::testing::Test {
  std::string dir;
  void SetUp() override { dir = kvtest::make_temp_dir("compressed"); }
  std::string path(const char *name) { return dir + "/" + name; }
  // One block written to a new file; returns the items written.
  size_t write_block(const std::string &p, const void *data, size_t size, size_t count) {
    FILE *f = fopen(p.c_str(), "wb");
    if (!f) return 0;
    size_t n = tesk::fwrite_compressed(data, size, count, f);
    fclose(f);
    return n;
  }
  // One block read from the start of a file; returns the items read.
  size_t read_block(const std::string &p, void *data, size_t size, size_t count) {
    FILE *f = fopen(p.c_str(), "rb");
    if (!f) return 0;
    size_t n = tesk::fread_compressed(data, size, count, f);
    fclose(f);
    return n;
  }
};

TEST_F(CompressedFixture, RoundTripsEmptyAndOneMebibyteAsValidGzip) {
  for (size_t n : {size_t(0), size_t(1) << 20}) {
    std::string p = path(n ? "big.gz" : "empty.gz");
    std::vector<unsigned char> data = pattern(n);
    EXPECT_EQ(write_block(p, data.data(), 1, n), n);
    int rc = -1;
    kvtest::shell_output("gzip -t " + p, &rc);
    EXPECT_EQ(rc, 0) << p;
    std::string raw = kvtest::read_file(p);
    ASSERT_GE(raw.size(), 10u);
    EXPECT_EQ((unsigned char)raw[0], 0x1f);
    EXPECT_EQ((unsigned char)raw[1], 0x8b);
    EXPECT_EQ((unsigned char)raw[8], 2) << "written at the highest compression level";
    std::string plain = kvtest::shell_output("gzip -dc " + p);
    EXPECT_EQ(plain, std::string(data.begin(), data.end()));

    std::vector<unsigned char> back(n + 1, 0x55);
    EXPECT_EQ(read_block(p, back.data(), 1, n), n);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    EXPECT_EQ(back[n], 0x55);
  }
}

TEST_F(CompressedFixture, CountsWholeItems) {
  std::vector<unsigned char> data = pattern(4096);
  std::string p = path("items.gz");
  EXPECT_EQ(write_block(p, data.data(), 16, 256), 256u);
  std::vector<unsigned char> back(8192, 0);
  // 4096 bytes hold 409 whole items of 10 bytes; 6 bytes of a 410th arrive.
  EXPECT_EQ(read_block(p, back.data(), 10, 800), 409u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
}

TEST_F(CompressedFixture, CallerFileStaysOpenAndUsable) {
  std::vector<unsigned char> data = pattern(100000);
  std::string p = path("mixed.bin");
  FILE *f = fopen(p.c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  fputs("header line\n", f);  // still in the FILE's buffer when the block starts
  EXPECT_EQ(tesk::fwrite_compressed(data.data(), 1, data.size(), f), data.size());
  EXPECT_EQ(fputs("trailer line\n", f), 1);
  EXPECT_EQ(fflush(f), 0);

  rewind(f);
  char line[64];
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);  // reads ahead into the FILE buffer
  EXPECT_STREQ(line, "header line\n");
  std::vector<unsigned char> back(data.size());
  EXPECT_EQ(tesk::fread_compressed(back.data(), 1, back.size(), f), back.size());
  EXPECT_EQ(back, data);
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "trailer line\n");
  EXPECT_EQ(fclose(f), 0);
}

TEST_F(CompressedFixture, ShortFileLeavesRestOfBufferUnchanged) {
  std::vector<unsigned char> data = pattern(100);
  std::string p = path("short.gz");
  EXPECT_EQ(write_block(p, data.data(), 1, 100), 100u);
  std::vector<unsigned char> back(300, 0xAA);
  EXPECT_EQ(read_block(p, back.data(), 1, 300), 100u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
  for (size_t i = 100; i < back.size(); i++) ASSERT_EQ(back[i], 0xAA) << i;

  // A truncated stream: what arrived is kept, the rest is untouched.
  std::vector<unsigned char> big = pattern(1 << 16);
  p = path("cut.gz");
  EXPECT_EQ(write_block(p, big.data(), 1, big.size()), big.size());
  std::string raw = kvtest::read_file(p);
  kvtest::write_file(p, raw.substr(0, raw.size() / 2));
  std::vector<unsigned char> part(big.size(), 0xAA);
  size_t got = read_block(p, part.data(), 1, part.size());
  EXPECT_LT(got, big.size());
  EXPECT_TRUE(std::equal(part.begin(), part.begin() + got, big.begin()));
  EXPECT_EQ(part.back(), 0xAA);
}

TEST_F(CompressedFixture, NullFileIsRefused) {
  char b[4] = {1, 2, 3, 4};
  EXPECT_EQ(tesk::fwrite_compressed(b, 1, 4, nullptr), 0u);
  EXPECT_EQ(tesk::fread_compressed(b, 1, 4, nullptr), 0u);
}

}  // namespace
