// The sparse image: its file layout, parent chains, the mapped and the plain
// page table, and damaged files.
#include "hdimage_fixture.h"

using namespace hdtest;

namespace {

// The header values for empty_sparse. disk is written as given and not derived from pagesize *
// numpages, so a test can make the two disagree.
struct sparse_file_t {
  uint32_t pagesize, numpages, version;
  uint64_t disk;
};

// A sparse file with no page present.
void empty_sparse(const std::string &p, sparse_file_t f) {
  // The header takes 256 bytes: magic, version, page size and page count in the first 16, in the
  // host's byte order, then the disk size. The rest stays zero.
  uint8_t h[256] = {};
  uint32_t words[4] = {0x02468ACE, f.version, f.pagesize, f.numpages};
  memcpy(h, words, 16);
  memcpy(h + 16, &f.disk, 8);
  zero_file(p, 0);
  put_bytes(p, 0, h, 256);
  std::vector<uint32_t> table(f.numpages, 0xFFFFFFFFu);
  if (f.numpages) put_bytes(p, 256, table.data(), 4 * table.size());
  // Data starts at the first page boundary behind the table. With 16 pages of 4096 bytes the table
  // ends at 256 + 64 = 320 and data starts at 4096. pagesize must not be 0.
  int64_t data_start = (256 + 4 * (int64_t)f.numpages + f.pagesize - 1) / f.pagesize * f.pagesize;
  ASSERT_EQ(0, truncate(p.c_str(), data_start));
}

uint32_t entry(const std::string &p, uint32_t page) {
  uint32_t v = 0;
  std::string s = bytes_at(p, 256 + 4 * (int64_t)page, 4);
  memcpy(&v, s.data(), 4);
  return v;
}

class Sparse : public ImageTest {};

TEST_F(Sparse, FreshImageReadsZerosAndOneWriteAddsOnePage) {
  const uint32_t ps = 64 * 1024;
  std::string p = path("s.img");
  empty_sparse(p, {ps, 64, 2, 64ull * ps});
  int64_t start = size_of(p);
  EXPECT_EQ(ps, start);  // header and table fit in the first page
  auto img = open_image(KV_HDIMAGE_MODE_SPARSE, p);
  ASSERT_NE(nullptr, img) << log->text();
  EXPECT_EQ(64ull * ps, img->hd_size);
  std::vector<char> zeros(512, 0);
  for (int64_t lba : {0, 640, 8191}) EXPECT_EQ(zeros, read_sector(img.get(), lba));

  int64_t lba = 5 * ps / 512 + 3;  // inside page 5
  ASSERT_TRUE(write_sector(img.get(), lba, stamp(lba).data()));
  // One sector costs a whole page in the file. A table entry holds the page's place among the data
  // pages, in the order they were added: page 5 gets 0, and page 0, written later, gets 1.
  EXPECT_EQ(start + ps, size_of(p));
  EXPECT_EQ(0u, entry(p, 5));
  EXPECT_EQ(0xFFFFFFFFu, entry(p, 4));
  EXPECT_EQ(stamp(lba), read_sector(img.get(), lba));
  for (int64_t other = 5 * ps / 512; other < 6 * ps / 512; other++)
    if (other != lba) {
      ASSERT_EQ(zeros, read_sector(img.get(), other)) << other;
    }
  // A second page goes behind the first.
  ASSERT_TRUE(write_sector(img.get(), 0, stamp(0).data()));
  EXPECT_EQ(1u, entry(p, 0));
  EXPECT_EQ(start + 2 * ps, size_of(p));
  auto s = stamp(lba);
  EXPECT_EQ(std::string(s.begin(), s.end()), bytes_at(p, start + 3 * 512, 512));

  // Transfers that span pages, and the end of the disk.
  std::vector<char> span(3 * 512);
  for (size_t i = 0; i < span.size(); i++) span[i] = (char)(i * 7);
  // The three sectors are the last of page 0, which is present, and the first two of page 1, which
  // the write has to add. A sparse seek returns 0 on success, not the position.
  ASSERT_EQ(0, img->lseek(ps - 512, SEEK_SET));
  ASSERT_EQ(1536, img->write(span.data(), span.size()));
  ASSERT_EQ(0, img->lseek(ps - 512, SEEK_SET));
  std::vector<char> back(span.size());
  ASSERT_EQ(1536, img->read(back.data(), back.size()));
  EXPECT_TRUE(span == back);
  EXPECT_EQ(0, img->lseek(64ll * ps, SEEK_SET));
  EXPECT_GT(0, img->read(back.data(), 512));
  EXPECT_GT(0, img->lseek(64ll * ps + 512, SEEK_SET));
  EXPECT_TRUE(log->has("sparse_image_t.lseek to byte"));
}

TEST_F(Sparse, ChildReadsAndMergesItsParentsPages) {
  const uint32_t ps = 4096;
  std::string raw = path("raw.img");
  for (int64_t lba = 0; lba < 256; lba++) put_bytes(raw, lba * 512, stamp(lba, 0xa).data(), 512);
  std::string parent = path("img0"), child = path("img1");
  ASSERT_TRUE(kvtest::write_sparse_image(raw, parent, ps));
  ASSERT_TRUE(kvtest::write_sparse_image(raw, child, ps, 2, raw));
  std::string parent_sum = sha256(parent);
  int64_t child_size = size_of(child);
  auto img = open_image(KV_HDIMAGE_MODE_SPARSE, child);
  ASSERT_NE(nullptr, img) << log->text();
  ASSERT_NE(nullptr, ((sparse_image_t *)img.get())->parent_image);
  EXPECT_EQ(stamp(17, 0xa), read_sector(img.get(), 17));

  ASSERT_TRUE(write_sector(img.get(), 17, stamp(17, 0xc).data()));
  // A page has 8 sectors, so writing sector 17 adds the page with sectors 16 to 23. The other
  // seven must be copied from the parent, or the new page would hide them.
  EXPECT_EQ(child_size + ps, size_of(child));
  img.reset();
  // The merged page is whole in the child, without the parent.
  ASSERT_EQ(0, rename(parent.c_str(), path("elsewhere").c_str()));
  img = open_image(KV_HDIMAGE_MODE_SPARSE, child);
  ASSERT_NE(nullptr, img);
  // The parent is looked up by name, img0 below img1. With img0 renamed, the child opens without
  // one instead of failing.
  EXPECT_EQ(nullptr, ((sparse_image_t *)img.get())->parent_image);
  for (int64_t lba = 16; lba < 24; lba++)
    EXPECT_EQ(stamp(lba, lba == 17 ? 0xc : 0xa), read_sector(img.get(), lba)) << lba;
  img.reset();
  EXPECT_EQ(parent_sum, sha256(path("elsewhere")));

  // disk0 is the bottom of its chain; disk1 over a mismatched disk0 fails.
  ASSERT_EQ(0, rename(path("elsewhere").c_str(), parent.c_str()));
  empty_sparse(path("img2"), {8192, 128, 2, 128 * 8192ull});
  empty_sparse(path("img3"), {8192, 128, 2, 128 * 8192ull});
  EXPECT_NE(nullptr, open_image(KV_HDIMAGE_MODE_SPARSE, path("img0")));
  log->clear();
  // img3 and img2 agree with each other. The mismatch is one step down, 8192-byte pages of img2
  // over 4096-byte pages of img1, and it has to fail the open of the top image too.
  EXPECT_EQ(nullptr, open_image(KV_HDIMAGE_MODE_SPARSE, path("img3")));
  EXPECT_TRUE(log->has("child drive image does not have same page count/page size configuration"));
}

// Whatever the page table goes through, the file comes out the same.
TEST_F(Sparse, MappedAndPlainTableWritesGiveTheSameFile) {
  std::string raw = path("raw.img");
  zero_file(raw, 2 * MiB);
  for (int64_t lba : {3, 900}) put_bytes(raw, lba * 512, stamp(lba, 1).data(), 512);
  std::string parent_raw = raw;
  std::string sums[2];
  for (int mapped = 0; mapped < 2; mapped++) {
    sparse_image_t::use_mmap = mapped;
    // The names end in 0 and 1 so that each top image finds its own base as parent.
    std::string base = path(mapped ? "m0" : "p0"), top = path(mapped ? "m1" : "p1");
    ASSERT_TRUE(kvtest::write_sparse_image(raw, base, 8192));
    ASSERT_TRUE(kvtest::write_sparse_image(raw, top, 8192, 2, raw));
    auto img = open_image(KV_HDIMAGE_MODE_SPARSE, top);
    ASSERT_NE(nullptr, img);
    EXPECT_EQ(mapped != 0, ((sparse_image_t *)img.get())->mmap_header != nullptr);
    // Pages have 16 sectors. 0 and 4 share page 0, 16 and 17 share page 1, and 901 falls in page
    // 56, where the base holds sector 900. Both rounds must write in the same order, because the
    // places of the pages in the file depend on it.
    for (int64_t lba : {0, 4, 16, 17, 1000, 4095, 2000, 901})
      ASSERT_TRUE(write_sector(img.get(), lba, stamp(lba, 2).data()));
    std::vector<char> run(64 * 512, 'r');
    // The run starts halfway into page 187 and ends halfway through page 191, with three whole
    // pages between.
    ASSERT_EQ(0, img->lseek(3000 * 512, SEEK_SET));
    ASSERT_EQ((ssize_t)run.size(), img->write(run.data(), run.size()));
    img.reset();
    sums[mapped] = sha256(top);
  }
  EXPECT_EQ(sums[0], sums[1]);
  EXPECT_FALSE(log->has("failed to mmap"));
}

TEST_F(Sparse, VersionOneOpensWithoutASize) {
  std::string p = path("v1.img");
  empty_sparse(p, {4096, 16, 1, 0x7777});
  auto img = open_image(KV_HDIMAGE_MODE_SPARSE, p);
  ASSERT_NE(nullptr, img) << log->text();
  // With version 1 the 0x7777 at the place of the disk size is ignored and hd_size stays 0.
  // Transfers still work within the 16 pages of the table.
  EXPECT_EQ(0u, img->hd_size);
  EXPECT_EQ(KV_HDIMAGE_CAP_SIZE_GEOMETRY, img->get_capabilities());
  ASSERT_TRUE(write_sector(img.get(), 9, stamp(9).data()));
  EXPECT_EQ(stamp(9), read_sector(img.get(), 9));
}

// A disk above 4 GiB whose data pages lie beyond 4 GiB in the file (holes).
TEST_F(Sparse, PagesBeyondFourGigabytesAreAddressedExactly) {
  const uint32_t ps = 1 << 20;
  const uint32_t pages = 6 * 1024;  // 6 GiB
  std::string p = path("big.img");
  // The cast has to come before the product: 6144 * 1 MiB is 6 GiB and would wrap to 2 GiB in 32
  // bits.
  empty_sparse(p, {ps, pages, 2, (uint64_t)pages * ps});
  // Pages 0..4999 present and in order, all zeros.
  std::vector<uint32_t> table(5000);
  for (uint32_t i = 0; i < 5000; i++) table[i] = i;
  put_bytes(p, 256, table.data(), 4 * table.size());
  int64_t data_start = size_of(p);
  ASSERT_EQ(0, truncate(p.c_str(), data_start + 5000LL * ps));

  auto img = open_image(KV_HDIMAGE_MODE_SPARSE, p);
  ASSERT_NE(nullptr, img) << log->text();
  EXPECT_EQ((uint64_t)pages * ps, img->hd_size);
  // present is the second sector of page 4999, which is overwritten in place. fresh is the last
  // sector of the disk, in page 6143, which has no data yet: it gets place 5000, and the file
  // grows to 5001 data pages.
  int64_t present = 4999LL * ps / 512 + 1, fresh = (int64_t)pages * ps / 512 - 1;
  ASSERT_TRUE(write_sector(img.get(), present, stamp(present).data()));
  ASSERT_TRUE(write_sector(img.get(), fresh, stamp(fresh).data()));
  EXPECT_EQ(stamp(present), read_sector(img.get(), present));
  EXPECT_EQ(stamp(fresh), read_sector(img.get(), fresh));
  img.reset();
  EXPECT_EQ(data_start + 5001LL * ps, size_of(p));
  EXPECT_EQ(5000u, entry(p, pages - 1));
  auto a = stamp(present), b = stamp(fresh);
  EXPECT_EQ(std::string(a.begin(), a.end()), bytes_at(p, data_start + 4999LL * ps + 512, 512));
  EXPECT_EQ(std::string(b.begin(), b.end()), bytes_at(p, data_start + 5001LL * ps - 512, 512));
}

// Damaged and foreign files are refused with a message: no fault, no
// division by zero, nothing read beyond the file.
TEST_F(Sparse, DamagedHeadersAndTablesAreRefused) {
  std::string good = path("good.img");
  std::string raw = path("raw.img");
  zero_file(raw, 64 * 4096);
  put_bytes(raw, 4096 * 3, "data", 4);
  ASSERT_TRUE(kvtest::write_sparse_image(raw, good, 4096));
  // good.img has 64 pages of 4096 bytes, a table that ends at 512 and one stored data page from
  // 4096 on. So entry value 1 is the first out of range, and 0xFFFFFFFE is the largest that does
  // not mean an absent page.
  damage_t cases[] = {
      {"magic", 0, std::string("\xcf\x8a\x46\x02", 4), -1, "failed header magic check"},
      {"version 3", 4, std::string("\x03\0\0\0", 4), -1, "unknown version in header"},
      {"page size 3000", 8, std::string("\xb8\x0b\0\0", 4), -1, "failed block size header check"},
      {"page size 0", 8, std::string(4, '\0'), -1, "failed block size header check"},
      {"more pages than the file holds", 12, std::string("\0\0\0\x40", 4), -1,
       "file is shorter than its header and page table"},
      {"disk beyond the pages", 16, std::string("\0\0\0\0\x01\0\0\0", 8), -1,
       "disk size in header is larger than its pages"},
      {"entry beyond the data", 256, std::string("\x01\0\0\0", 4), -1,
       "page table entry 0 points beyond the data pages"},
      {"entry huge", 260, std::string("\xfe\xff\xff\xff", 4), -1, "page table entry 1 points beyond the data pages"},
      {"short header", 0, "", 100, "could not read entire header"},
      {"empty", 0, "", 0, "could not read entire header"},
      {"short table", 0, "", 300, "file is shorter than its header and page table"},
      {"size not whole pages", 0, "", 4096 + 4096 + 100,
       "size of sparse disk image is not multiple of page size"},
  };
  // The cases run without and with the mapping, and the outcome must not depend on it.
  for (int mapped = 0; mapped < 2; mapped++) {
    sparse_image_t::use_mmap = mapped;
    for (auto &c : cases) {
      std::string p = damaged_copy(good, c);
      EXPECT_EQ(nullptr, open_image(KV_HDIMAGE_MODE_SPARSE, p)) << c.what;
      EXPECT_TRUE(log->has(std::string("error with sparse disk image ") + p + " - " + c.message))
          << c.what << "\n"
          << log->text();
    }
  }
  EXPECT_EQ(nullptr, open_image(KV_HDIMAGE_MODE_SPARSE, path("missing")));
}

}  // namespace
