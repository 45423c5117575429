// What every image kind promises its owners: sectors written the way the ATA
// controller writes them read back, before and after a reopen, and a FAT file
// system made and read by the host's own tools survives a trip through it.
#include <functional>

#include "hdimage_fixture.h"

using namespace hdtest;

namespace {

// Puts a disk whose content is the file raw into the image kind's files;
// returns the path to open and sets the journal option.
typedef std::function<std::string(ImageTest *, const std::string &raw, std::string *journal)>
    setup_fn;

// One row of the table that drives both parameterised suites. A test calls setup first, because
// setup builds the files, and then opens the returned path with mode. The two flags tell the tests
// which outcome to demand where the kinds differ.
struct kind_t {
  const char *name;
  int mode;
  setup_fn setup;
  bool persistent;      // a reopen sees the writes
  bool seek_end_fails;  // a seek past the end is refused (else the read there)
};

// The copy has the same bytes as raw, so a hash of raw taken by the test can later stand for the
// untouched content of the copy.
std::string copy_of(ImageTest *, const std::string &raw, const std::string &to) {
  kvtest::shell_output("cp '" + raw + "' '" + to + "'");
  return to;
}

// Takes what precedes the last slash. A path without a slash comes back whole, so callers pass
// paths that contain a directory.
std::string dir_of(const std::string &p) { return p.substr(0, p.rfind('/')); }

// The position of a row is the test parameter. A function-local static is built on the first call,
// so the table is complete whenever the suites ask for its size.
const std::vector<kind_t> &kinds() {
  static const std::vector<kind_t> k = {
      {"flat", KV_HDIMAGE_MODE_FLAT,
       [](ImageTest *t, const std::string &raw, std::string *) {
         return copy_of(t, raw, dir_of(raw) + "/flat.img");
       },
       true, false},
      {"concat", KV_HDIMAGE_MODE_CONCAT,
       [](ImageTest *, const std::string &raw, std::string *) {
         // Four parts, so that many-sector transfers cross files.
         int64_t part = size_of(raw) / 4;
         // The suffix options give part0 to part3. The 1 MiB disk yields parts of 512 sectors, so
         // the write of sectors 384 to 639 crosses from part0 into part1. A size not divisible by
         // four would leave a fifth part.
         kvtest::shell_output("cd '" + dir_of(raw) + "' && split -b " + std::to_string(part) +
                              " -d -a 1 '" + raw + "' part");
         return dir_of(raw) + "/part0";
       },
       true, true},
      {"sparse", KV_HDIMAGE_MODE_SPARSE,
       [](ImageTest *, const std::string &raw, std::string *) {
         std::string p = dir_of(raw) + "/sparse.img";
         EXPECT_TRUE(kvtest::write_sparse_image(raw, p, 4096));
         return p;
       },
       true, true},
      {"sparse-child", KV_HDIMAGE_MODE_SPARSE,
       [](ImageTest *, const std::string &raw, std::string *) {
         std::string d = dir_of(raw);
         EXPECT_TRUE(kvtest::write_sparse_image(raw, d + "/sp0", 4096));
         // Both files are made from the same raw content, and only the path of sp1 goes to the
         // open.
         EXPECT_TRUE(kvtest::write_sparse_image(raw, d + "/sp1", 4096, 2, raw));
         return d + "/sp1";
       },
       true, true},
      {"growing", KV_HDIMAGE_MODE_GROWING,
       [](ImageTest *, const std::string &raw, std::string *) {
         std::string p = dir_of(raw) + "/growing.img";
         EXPECT_TRUE(kvtest::write_journal(raw, p));
         return p;
       },
       true, true},
      {"undoable", KV_HDIMAGE_MODE_UNDOABLE,
       [](ImageTest *t, const std::string &raw, std::string *) {
         return copy_of(t, raw, dir_of(raw) + "/base.img");
       },
       true, true},
      {"volatile", KV_HDIMAGE_MODE_VOLATILE,
       [](ImageTest *t, const std::string &raw, std::string *) {
         return copy_of(t, raw, dir_of(raw) + "/base.img");
       },
       false, true},
      {"vmware4", KV_HDIMAGE_MODE_VMWARE4,
       [](ImageTest *, const std::string &raw, std::string *) {
         std::string p = dir_of(raw) + "/disk.vmdk";
         // Starting at -1 makes the check fail if the command never reports a status.
         int rc = -1;
         kvtest::shell_output("qemu-img convert -f raw -O vmdk '" + raw + "' '" + p + "'", &rc);
         EXPECT_EQ(0, rc);
         return p;
       },
       true, false},
      {"vmware3", KV_HDIMAGE_MODE_VMWARE3,
       [](ImageTest *, const std::string &raw, std::string *) {
         // Two files in the chain.
         std::string d = dir_of(raw);
         uint32_t sectors = (uint32_t)(size_of(raw) / 512);
         // The second length is the remainder and not another half, so an odd sector count would
         // still be covered in full. The 2048-sector disk splits at sector 1024.
         EXPECT_TRUE(kvtest::write_cowd(d + "/c.vmdk", raw, 0, sectors / 2, 0, 2, sectors));
         EXPECT_TRUE(kvtest::write_cowd(d + "/c-02.vmdk", raw, sectors / 2, sectors - sectors / 2,
                                        1, 2, sectors));
         return d + "/c.vmdk";
       },
       true, false},
  };
  return k;
}

class Contract : public ImageTest, public ::testing::WithParamInterface<size_t> {
 protected:
  const kind_t &kind() const { return kinds()[GetParam()]; }
};

// Test names may hold only letters, digits and underscores, so sparse-child is registered as
// sparse_child.
std::string kind_name(const ::testing::TestParamInfo<size_t> &info) {
  std::string n = kinds()[info.param].name;
  for (char &c : n)
    if (c == '-') c = '_';
  return n;
}

const int64_t kSectors = 2048;  // a 1 MiB disk
const uint32_t kOld = 0x01d00000, kNew = 0x0e700000;

// Must match the writes in the test below: every third sector, plus the block from 384 up to but
// not including 640. Sector 3 counts as written, 4 does not, and 385 does because of the block.
bool written(int64_t lba) { return lba % 3 == 0 || (lba >= 384 && lba < 640); }

// Every sector of the disk holds its old or its new stamp.
void expect_pattern(device_image_t *img, bool with_writes, const char *when) {
  // Stops after five wrong sectors, so a broken image does not report all 2048. A failed seek or
  // read ends this function at once, but the calling test goes on.
  int bad = 0;
  for (int64_t lba = 0; lba < kSectors && bad < 5; lba++) {
    std::vector<char> got(512);
    ASSERT_LE(0, img->lseek(lba * 512, SEEK_SET)) << when;
    ASSERT_EQ(512, img->read(got.data(), 512)) << when << " lba " << lba;
    if (got != stamp(lba, with_writes && written(lba) ? kNew : kOld)) {
      ADD_FAILURE() << when << ": sector " << lba << " holds the wrong data";
      bad++;
    }
  }
}

// Writes single sectors and one large block, checks the whole disk, probes beyond its end, then
// closes, reopens and checks again. The expected content after the reopen depends on the
// persistent flag of the kind.
TEST_P(Contract, SectorsWrittenOneByOneAndManyAtOnceReadBack) {
  std::string raw = path("raw.img");
  for (int64_t lba = 0; lba < kSectors; lba++)
    put_bytes(raw, lba * 512, stamp(lba, kOld).data(), 512);
  std::string journal;
  std::string p = kind().setup(this, raw, &journal);
  // Hashes raw, not the opened file. For the undoable and volatile kinds the opened file is a
  // plain copy of raw, so the last check can compare the two.
  std::string before = sha256(raw);

  auto img = open_image(kind().mode, p, journal);
  ASSERT_NE(nullptr, img) << log->text();
  EXPECT_EQ((uint64_t)kSectors * 512, img->hd_size);
  for (int64_t lba = 0; lba < kSectors; lba += 3)
    ASSERT_TRUE(write_sector(img.get(), lba, stamp(lba, kNew).data())) << lba;
  // 128 KiB in one call, as USB mass storage moves them, across part files.
  std::vector<char> many;
  for (int64_t lba = 384; lba < 640; lba++) {
    auto s = stamp(lba, kNew);
    many.insert(many.end(), s.begin(), s.end());
  }
  ASSERT_LE(0, img->lseek(384 * 512, SEEK_SET));
  ASSERT_EQ((ssize_t)many.size(), img->write(many.data(), many.size()));
  // The write moved the position on to sector 640, so the read back needs its own seek to the
  // start of the block.
  ASSERT_LE(0, img->lseek(384 * 512, SEEK_SET));
  std::vector<char> back(many.size());
  ASSERT_EQ((ssize_t)back.size(), img->read(back.data(), back.size()));
  EXPECT_TRUE(back == many);
  expect_pattern(img.get(), true, "before the reopen");

  // Gives the refused seek a known position to preserve. Sector 100 is no multiple of three and
  // lies before the block, so it still holds its old stamp.
  ASSERT_LE(0, img->lseek(100 * 512, SEEK_SET));
  std::vector<char> s(512);
  if (kind().seek_end_fails) {
    EXPECT_GT(0, img->lseek((kSectors + 1) * 512, SEEK_SET));
    // The refused seek moved nothing.
    EXPECT_EQ(512, img->read(s.data(), 512));
    EXPECT_EQ(stamp(100, written(100) ? kNew : kOld), s);
  } else {
    // Nothing past the end reads as data.
    ASSERT_LE(0, img->lseek((kSectors + 1) * 512, SEEK_SET));
    // Both an error and a zero count pass; only a positive count would mean that data came from
    // beyond the end.
    EXPECT_GE(0, img->read(s.data(), 512));
  }
  img->close();
  img->close();  // a second close does nothing
  img.reset();

  // The old object is already deleted here, so its destructor has run on an image that was closed
  // before and the files are free to be opened again.
  img = open_image(kind().mode, p, journal);
  ASSERT_NE(nullptr, img) << log->text();
  expect_pattern(img.get(), kind().persistent, "after the reopen");
  img.reset();
  // These two kinds keep writes outside the base file, so its hash must be unchanged even though
  // the test wrote to the disk.
  if (kind().mode == KV_HDIMAGE_MODE_UNDOABLE || kind().mode == KV_HDIMAGE_MODE_VOLATILE) {
    EXPECT_EQ(before, sha256(p)) << "the base file was written";
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Contract, ::testing::Range<size_t>(0, kinds().size()), kind_name);

// ------------------------------------------------------------ real tools

std::string tool(const std::string &cmd, int *rc = nullptr) {
  // The variable makes mtools skip its geometry checks on the image. Error output is merged into
  // the result, so a warning would also show up in the comparisons made with it.
  return kvtest::shell_output("MTOOLS_SKIP_CHECK=1 " + cmd + " 2>&1", rc);
}

// A FAT disk made by mkfs.fat and filled by mcopy.
std::string make_fat(const std::string &dir) {
  std::string fat = dir + "/fat.img";
  int rc = -1;
  // The size counts blocks of 1024 bytes, so the file has 8064 KiB or 16128 sectors. The -C option
  // creates the file and needs the name to be free.
  tool("mkfs.fat -C '" + fat + "' 8064", &rc);
  EXPECT_EQ(0, rc);
  kvtest::write_file(dir + "/hello.txt", "hello from the host\n");
  std::string big;
  // The text comes to 428890 bytes, enough to spread over many clusters, and no two lines are
  // equal, so a misplaced sector changes what is read back.
  for (int i = 0; i < 40000; i++) big += "line " + std::to_string(i) + "\n";
  kvtest::write_file(dir + "/big.txt", big);
  // The directory has to exist before the second mcopy puts a file into it.
  tool("mmd -i '" + fat + "' ::/sub", &rc);
  EXPECT_EQ(0, rc);
  tool("mcopy -i '" + fat + "' '" + dir + "/hello.txt' ::/HELLO.TXT", &rc);
  EXPECT_EQ(0, rc);
  tool("mcopy -i '" + fat + "' '" + dir + "/big.txt' ::/sub/BIG.TXT", &rc);
  EXPECT_EQ(0, rc);
  return fat;
}

// The image's whole content, read sector by sector.
bool dump(device_image_t *img, const std::string &to, int64_t size) {
  int fd = ::open(to.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  std::vector<char> s(512);
  bool ok = fd >= 0;
  for (int64_t off = 0; ok && off < size; off += 512)
    ok = img->lseek(off, SEEK_SET) >= 0 && img->read(s.data(), 512) == 512 &&
         pwrite(fd, s.data(), 512, off) == 512;
  if (fd >= 0) ::close(fd);
  return ok;
}

void expect_same_tree(const std::string &fat, const std::string &copy, const std::string &dir) {
  int rc = -1;
  // With -n the checker changes nothing, and a zero status means it found no errors.
  std::string fsck = tool("fsck.fat -n '" + copy + "'", &rc);
  EXPECT_EQ(0, rc) << fsck;
  std::string tree = tool("mdir -/ -b -i '" + fat + "' ::");
  EXPECT_EQ(tree, tool("mdir -/ -b -i '" + copy + "' ::"));
  // Two failed listings could be equal to each other, so this makes sure the listing really holds
  // the tree.
  EXPECT_NE(std::string::npos, tree.find("BIG.TXT")) << tree;
  EXPECT_EQ(kvtest::read_file(dir + "/big.txt"), tool("mtype -i '" + copy + "' ::/sub/BIG.TXT"));
  EXPECT_EQ("hello from the host\n", tool("mtype -i '" + copy + "' ::/HELLO.TXT"));
}

class RealTools : public Contract {};

// Starts from a zeroed disk of the same size and puts the file system in through the image
// interface, so what the host tools read afterwards has passed through the writes and reads of the
// kind.
TEST_P(RealTools, FatFileSystemCopiedInSectorBySectorReadsTheSame) {
  std::string fat = make_fat(dir);
  int64_t size = size_of(fat);
  ASSERT_EQ(8064 * KiB, size);
  std::string blank = path("blank.img");
  zero_file(blank, size);
  std::string journal;
  std::string p = kind().setup(this, blank, &journal);
  auto img = open_image(kind().mode, p, journal);
  ASSERT_NE(nullptr, img) << log->text();
  {
    int fd = ::open(fat.c_str(), O_RDONLY);
    std::vector<char> s(512);
    for (int64_t off = 0; off < size; off += 512) {
      ASSERT_EQ(512, pread(fd, s.data(), 512, off));
      ASSERT_TRUE(write_sector(img.get(), off / 512, s.data())) << off;
    }
    ::close(fd);
  }
  // A kind that forgets its writes has to be dumped while still open. The others are reopened
  // first, which shows that the data reached their files.
  if (!kind().persistent) {
    ASSERT_TRUE(dump(img.get(), path("dump.img"), size));
  } else {
    // Without this the assignment would open the files a second time before the old image was
    // closed.
    img.reset();
    img = open_image(kind().mode, p, journal);
    ASSERT_NE(nullptr, img);
    ASSERT_TRUE(dump(img.get(), path("dump.img"), size));
  }
  EXPECT_EQ(sha256(fat), sha256(path("dump.img")));
  expect_same_tree(fat, path("dump.img"), dir);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RealTools, ::testing::Range<size_t>(0, kinds().size()), kind_name);

// The parts of split as a concatenated disk: eight files of a megabyte or
// less, a ninth never looked at.
TEST_F(ImageTest, ConcatOverSplitPartsIsTheFatDisk) {
  std::string fat = make_fat(dir);
  kvtest::shell_output("cd '" + dir + "' && split -b 1M -d -a 1 fat.img part");
  // Seven full parts leave 896 KiB for the eighth. The extra part8 would add a megabyte to the
  // disk size if it were used.
  ASSERT_EQ(8064 * KiB - 7 * MiB, size_of(path("part7")));
  zero_file(path("part8"), MiB);
  auto img = open_image(KV_HDIMAGE_MODE_CONCAT, path("part0"));
  ASSERT_NE(nullptr, img);
  concat_image_t *c = (concat_image_t *)img.get();
  EXPECT_EQ(8, c->maxfd);
  EXPECT_EQ((uint64_t)8064 * KiB, img->hd_size);
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(i * MiB, c->start_offset_table[i]);
    EXPECT_EQ(i < 7 ? MiB : 8064 * KiB - 7 * MiB, c->length_table[i]);
  }
  ASSERT_TRUE(dump(img.get(), path("dump.img"), (int64_t)img->hd_size));
  expect_same_tree(fat, path("dump.img"), dir);
}

TEST_F(ImageTest, ConcatSeeksSelectTheFileThatHoldsTheOffset) {
  for (const char *n : {"d0", "d1", "d2"}) zero_file(path(n), MiB);
  put_bytes(path("d2"), 512, "third", 5);
  auto img = open_image(KV_HDIMAGE_MODE_CONCAT, path("d0"));
  ASSERT_NE(nullptr, img);
  concat_image_t *c = (concat_image_t *)img.get();
  EXPECT_EQ(3 * (uint64_t)MiB, img->hd_size);
  EXPECT_EQ(3, c->maxfd);

  char buf[512];
  ASSERT_EQ(512, img->read(buf, 512));  // no seek yet
  EXPECT_TRUE(log->has("no seek before read"));

  struct {
    int64_t offset;
    int index;
    int64_t rel;
  } table[] = {{2 * MiB + 512, 2, 512}, {0, 0, 0}, {MiB, 1, 0}, {MiB - 512, 0, MiB - 512},
               {3 * MiB - 512, 2, MiB - 512}};
  // The seek returns the offset inside the selected file, not on the disk. For 2 MiB + 512 that is
  // file 2 and offset 512, with thismin at 2097152 and thismax, which is inclusive, at 3145727.
  for (auto &t : table) {
    EXPECT_EQ(t.rel, img->lseek(t.offset, SEEK_SET)) << t.offset;
    EXPECT_EQ(t.index, c->index) << t.offset;
    EXPECT_EQ(t.index * MiB, c->thismin);
    EXPECT_EQ((t.index + 1) * MiB - 1, c->thismax);
  }
  ASSERT_EQ(0, img->lseek(2 * MiB, SEEK_SET));
  // Both reads use the same buffer, so it ends up with the second sector of d2, where the text was
  // put. This also shows that a read advances the position.
  ASSERT_EQ(1024, img->read(buf, 512) + img->read(buf, 512));
  EXPECT_EQ(0, memcmp(buf, "third", 5));
  // An offset equal to the disk size is already outside and is refused.
  EXPECT_GT(0, img->lseek(3 * MiB, SEEK_SET));
  EXPECT_TRUE(log->has("concat_image_t.lseek to byte"));
}

TEST_F(ImageTest, ConcatUsesAtMostEightFilesAndNeedsTheFirst) {
  for (char c = '0'; c <= '9'; c++) zero_file(path(std::string("e") + c), 512);
  auto img = open_image(KV_HDIMAGE_MODE_CONCAT, path("e0"));
  ASSERT_NE(nullptr, img);
  // Ten files exist, so the count of eight comes from the limit and not from running out of files.
  EXPECT_EQ(8, ((concat_image_t *)img.get())->maxfd);
  EXPECT_EQ(8 * 512u, img->hd_size);
  EXPECT_EQ(nullptr, open_image(KV_HDIMAGE_MODE_CONCAT, path("missing0")));
}

}  // namespace
