// The journal file byte by byte, and the growing, undoable and volatile
// images built on it.
#include <dirent.h>

#include <set>

#include "hdimage_fixture.h"

using namespace hdtest;

namespace {

uint32_t u32_at(const std::string &s, size_t off) {
  uint32_t v;
  memcpy(&v, s.data() + off, 4);
  return v;
}

std::set<std::string> names_in(const std::string &dir) {
  std::set<std::string> n;
  DIR *d = opendir(dir.c_str());
  while (struct dirent *e = d ? readdir(d) : nullptr)
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) n.insert(e->d_name);
  if (d) closedir(d);
  return n;
}

// The sector number in each stamp shows where a sector belongs, and tag shows who wrote it. The
// tests give the base one tag and later writes another, so data from the wrong layer compares
// unequal.
void stamp_file(const std::string &p, int64_t sectors, uint32_t tag) {
  for (int64_t lba = 0; lba < sectors; lba++) put_bytes(p, lba * 512, stamp(lba, tag).data(), 512);
}

class Journal : public ImageTest {};

// Follows a single sector write through an otherwise empty journal. Sector 40 falls in extent 1,
// so the extent number and the slot number differ: extent 1 gets slot 0, the first one handed out.
TEST_F(Journal, TenMegabyteVolatileWriteLandsWhereTheLayoutSays) {
  const uint32_t base_tag = 0xba5e0000;
  std::string base = path("base.img");
  stamp_file(base, 10 * MiB / 512, base_tag);
  auto img = open_image(KV_HDIMAGE_MODE_VOLATILE, base);
  ASSERT_NE(nullptr, img) << log->text();
  redolog_t *r = ((volatile_image_t *)img.get())->redolog;
  // A bitmap of 4 bytes has 32 bits, one for each sector of an extent, and 32 * 512 = 16384 bytes.
  // The 1024 catalog entries then span 16 MiB, enough for the 10 MiB disk.
  EXPECT_EQ(4u, r->header.specific.bitmap);
  EXPECT_EQ(1024u, r->header.specific.catalog);
  EXPECT_EQ(16384u, r->header.specific.extent);
  for (int64_t lba : {0, 40, 41, 20479}) EXPECT_EQ(stamp(lba, base_tag), read_sector(img.get(), lba));

  ASSERT_TRUE(write_sector(img.get(), 40, stamp(40, 1).data()));
  // The file as it stands, through the journal's own descriptor.
  std::string file = "/proc/self/fd/" + std::to_string(r->fd);
  // The journal of a volatile image has no name in its folder, so it can be read this way only
  // while the image keeps the descriptor open.
  std::string head = bytes_at(file, 0, 512);
  EXPECT_EQ(0, memcmp(head.data(), "Kavro Virtual HD Image\0", 23));
  EXPECT_EQ(0, memcmp(head.data() + 32, "Redolog\0", 8));
  EXPECT_EQ(0, memcmp(head.data() + 48, "Volatile\0", 9));
  EXPECT_EQ(0x00020000u, u32_at(head, 64));
  EXPECT_EQ(512u, u32_at(head, 68));
  EXPECT_EQ(1024u, u32_at(head, 72));
  EXPECT_EQ(4u, u32_at(head, 76));
  EXPECT_EQ(16384u, u32_at(head, 80));
  EXPECT_EQ((uint64_t)10 * MiB, *(const uint64_t *)(head.data() + 88));

  // The catalog ends at 512 + 1024 * 4 = 4608. The slot behind it is a bitmap block and 32 data
  // sectors, and the file has room for all of it after one sector write.
  EXPECT_EQ(4608 + 33 * 512, size_of(file));
  EXPECT_EQ(0xFFFFFFFFu, u32_at(bytes_at(file, 512, 4), 0));
  EXPECT_EQ(0u, u32_at(bytes_at(file, 516, 4), 0));
  // Sector 40 is number 40 - 32 = 8 in its extent, so its bit is bit 0 of bitmap byte 1. The rest
  // of the 512-byte block stays zero.
  std::string map = bytes_at(file, 4608, 512);
  EXPECT_EQ(std::string("\0\x01\0\0", 4), map.substr(0, 4));
  EXPECT_EQ(std::string(508, '\0'), map.substr(4));
  auto s = stamp(40, 1);
  // Data sector 8 lies behind the bitmap block, hence 9 blocks into the slot. Block 8 is the place
  // of sector 39, which was not written.
  EXPECT_EQ(std::string(s.begin(), s.end()), bytes_at(file, 4608 + 9 * 512, 512));
  EXPECT_EQ(std::string(512, '\0'), bytes_at(file, 4608 + 8 * 512, 512));

  // Bit 8 set, bits 7 and 9 clear: the neighbours come from the base.
  EXPECT_EQ(stamp(40, 1), read_sector(img.get(), 40));
  EXPECT_EQ(stamp(39, base_tag), read_sector(img.get(), 39));
  EXPECT_EQ(stamp(41, base_tag), read_sector(img.get(), 41));
}

// In each row the extent is bitmap * 4096 bytes, and catalog * extent is at least the disk size.
// 512 entries of 4096 bytes reach exactly 2 MiB, so one sector more moves to a 2-byte bitmap,
// while a 1-byte disk still gets the smallest sizes.
TEST_F(Journal, SizingRuleRows) {
  struct {
    uint64_t disk;
    uint32_t bitmap, catalog, extent;
  } rows[] = {{1474560, 1, 512, 4096},
              {10 * MiB, 4, 1024, 16384},
              {512 * MiB, 16, 8192, 65536},
              {1, 1, 512, 4096},
              {2 * MiB, 1, 512, 4096},
              {2 * MiB + 512, 2, 512, 8192}};
  for (auto &row : rows) {
    redolog_t r;
    ASSERT_EQ(0, r.make_header("Growing", row.disk));
    EXPECT_EQ(row.bitmap, r.header.specific.bitmap) << row.disk;
    EXPECT_EQ(row.catalog, r.header.specific.catalog) << row.disk;
    EXPECT_EQ(row.extent, r.header.specific.extent) << row.disk;
    EXPECT_EQ(row.disk, r.get_size());
  }
  EXPECT_TRUE(log->has("redolog : Specific Header : #entries=8192, bitmap size=16, exent size = "
                       "65536 disk size = 536870912"));
}

// Both 0x00010000 and 0x00020000 open, and the subtype must match the mode. Growingx shows that
// the comparison goes past the seven letters of Growing, so a longer name with the same start is
// refused.
TEST_F(Journal, VersionsAndSubtypesAreChecked) {
  std::string raw = path("raw.img");
  stamp_file(raw, 64, 7);
  struct {
    uint32_t version;
    const char *subtype;
    int mode;
    bool opens;
    const char *message;
  } rows[] = {
      {0x00020000, "Growing", KV_HDIMAGE_MODE_GROWING, true, nullptr},
      {0x00010000, "Growing", KV_HDIMAGE_MODE_GROWING, true, nullptr},
      {0x00030000, "Growing", KV_HDIMAGE_MODE_GROWING, false, "redolog : Bad header version"},
      {0x00020000, "Volatile", KV_HDIMAGE_MODE_GROWING, false, "redolog : Bad header subtype"},
      {0x00020000, "Growingx", KV_HDIMAGE_MODE_GROWING, false, "redolog : Bad header subtype"},
  };
  for (auto &row : rows) {
    log->clear();
    std::string p = path("j.img");
    ASSERT_TRUE(kvtest::write_journal(raw, p, row.subtype, "", row.version));
    auto img = open_image(row.mode, p);
    EXPECT_EQ(row.opens, img != nullptr) << row.version << " " << row.subtype;
    if (img) {
      EXPECT_EQ(64 * 512u, img->hd_size);
      for (int64_t lba : {0, 17, 63}) EXPECT_EQ(stamp(lba, 7), read_sector(img.get(), lba));
    } else {
      EXPECT_TRUE(log->has(row.message)) << log->text();
    }
  }
}

// Foreign and damaged journal headers and catalogs: the open fails with a
// message, and nothing is read out of bounds.
TEST_F(Journal, DamagedHeadersAndCatalogsAreRefused) {
  std::string raw = path("raw.img");
  stamp_file(raw, 2048, 9);
  std::string good = path("good.img");
  ASSERT_TRUE(kvtest::write_journal(raw, good));
  int64_t good_size = size_of(good);
  // The good file describes a 1 MiB disk with 512 catalog entries, a 1-byte bitmap and extents of
  // 4096 bytes. Against that, an extent of 0x2000 bytes no longer fits the bitmap, and a catalog
  // of one entry spans just 4096 bytes of the disk.
  damage_t cases[] = {
      {"magic", 0, "Kavro Virtual HD Imagf", -1, "redolog : Bad header magic"},
      {"magic without its NUL", 22, std::string(10, 'x'), -1, "redolog : Bad header magic"},
      {"type", 32, "Redolob", -1, "redolog : Bad header type"},
      {"header size", 68, std::string("\x00\x01\x00\x00", 4), -1, "redolog : Bad header size"},
      {"bitmap 0", 76, std::string(4, '\0'), -1, "extent or bitmap size"},
      {"extent not bitmap x 4096", 80, std::string("\x00\x20\x00\x00", 4), -1,
       "extent or bitmap size"},
      {"catalog too small", 72, std::string("\x01\x00\x00\x00", 4), -1,
       "redolog : Bad header catalog size"},
      {"catalog huge", 72, std::string("\x00\x00\x00\x40", 4), -1, "redolog : could not read catalog"},
      {"disk huge", 88, std::string(8, '\xff'), -1, "redolog : Bad header catalog size"},
      {"catalog entry past the catalog", 512, std::string("\x00\x00\x00\x7f", 4), -1,
       "redolog : bad catalog entry"},
      {"short header", 0, "", 300, "redolog : could not read header"},
      {"empty file", 0, "", 0, "redolog : could not read header"},
      {"short catalog", 0, "", 512 + 100, "redolog : could not read catalog"},
  };
  for (auto &c : cases) {
    // damaged_copy runs before the open and clears the log, so a message found afterwards was
    // reported for this case.
    EXPECT_EQ(nullptr, open_image(KV_HDIMAGE_MODE_GROWING, damaged_copy(good, c))) << c.what;
    EXPECT_TRUE(log->has(c.message)) << c.what << "\n" << log->text();
  }
  // A slot that the file does not hold: the open succeeds, the read fails.
  std::string p = path("cut.img");
  kvtest::shell_output("cp '" + good + "' '" + p + "'");
  // The cut takes 1024 sectors off the end. Header and catalog stay whole, so the open finds
  // nothing to refuse and sector 0 can still be read, but the slot with sector 2047 is gone.
  ASSERT_EQ(0, truncate(p.c_str(), good_size - 1024 * 512));
  auto img = open_image(KV_HDIMAGE_MODE_GROWING, p);
  ASSERT_NE(nullptr, img);
  EXPECT_TRUE(read_sector(img.get(), 0).size() == 512);
  EXPECT_TRUE(read_sector(img.get(), 2047).empty());
}

// New slots are taken upward from extent_next, with no search for gaps. Once entry 511 names slot
// 511, extent_next is 512, the number of entries, and a write to an extent without a slot must
// fail even though lower slots are unused.
TEST_F(Journal, FullCatalogRefusesTheWrite) {
  std::string raw = path("raw.img");
  zero_file(raw, 1474560);
  std::string p = path("g.img");
  ASSERT_TRUE(kvtest::write_journal(raw, p));
  // The last entry names the last slot: no slot is left for extent 0.
  uint32_t last = 511;
  put_bytes(p, 512 + 4 * 511, &last, 4);
  auto img = open_image(KV_HDIMAGE_MODE_GROWING, p);
  ASSERT_NE(nullptr, img) << log->text();
  EXPECT_EQ(512u, ((growing_image_t *)img.get())->redolog->extent_next);
  EXPECT_FALSE(write_sector(img.get(), 0, stamp(0).data()));
  EXPECT_TRUE(log->has("redolog : can't allocate new extent... catalog is full"));
  EXPECT_EQ(std::vector<char>(512, 0), read_sector(img.get(), 0));
}

// Refusals are negative results, hence EXPECT_GT(0, ...). The disk has 64 sectors, 32768 bytes,
// and sector 3 is written first so that a later read can tell where the position stands.
TEST_F(Journal, SeeksAndTransfersOutsideTheDiskAreRefused) {
  std::string raw = path("raw.img");
  zero_file(raw, 64 * 512);
  std::string p = path("g.img");
  ASSERT_TRUE(kvtest::write_journal(raw, p));
  auto img = open_image(KV_HDIMAGE_MODE_GROWING, p);
  ASSERT_NE(nullptr, img);
  ASSERT_TRUE(write_sector(img.get(), 3, stamp(3).data()));
  EXPECT_GT(0, img->lseek(511, SEEK_SET));
  EXPECT_TRUE(log->has("redolog : lseek() offset not multiple of 512"));
  EXPECT_GT(0, img->lseek(0, SEEK_END));
  EXPECT_TRUE(log->has("redolog: lseek() mode not supported yet"));
  // The end itself may be reached, but nothing moves there.
  EXPECT_EQ(64 * 512, img->lseek(64 * 512, SEEK_SET));
  char buf[512];
  EXPECT_GT(0, img->read(buf, 512));
  EXPECT_GT(0, img->write(buf, 512));
  // A refused seek keeps the old position.
  ASSERT_EQ(3 * 512, img->lseek(3 * 512, SEEK_SET));
  EXPECT_GT(0, img->lseek(65 * 512, SEEK_SET));
  EXPECT_TRUE(log->has("redolog : lseek() to byte 33280 failed"));
  ASSERT_EQ(512, img->read(buf, 512));
  EXPECT_EQ(0, memcmp(buf, stamp(3).data(), 512));
  EXPECT_GT(0, img->read(buf, 100));
}

TEST_F(Journal, UndoableChangesPersistAndDeletingTheJournalUndoesThem) {
  std::string base = path("base.img");
  stamp_file(base, 256, 0xb);
  std::string sum = sha256(base);
  {
    // The braces end the image's life and close its journal, so the second open has to find the
    // change in the file and not in memory.
    auto img = open_image(KV_HDIMAGE_MODE_UNDOABLE, base);
    ASSERT_NE(nullptr, img) << log->text();
    EXPECT_TRUE(log->has("redolog : creating redolog " + base + ".redolog"));
    EXPECT_TRUE(log->has("'undoable' disk opened: ro-file is '" + base + "', redolog is '" + base +
                         ".redolog'"));
    ASSERT_TRUE(write_sector(img.get(), 100, stamp(100, 1).data()));
  }
  {
    auto img = open_image(KV_HDIMAGE_MODE_UNDOABLE, base);
    ASSERT_NE(nullptr, img);
    EXPECT_EQ(stamp(100, 1), read_sector(img.get(), 100));
    EXPECT_EQ(stamp(101, 0xb), read_sector(img.get(), 101));
  }
  EXPECT_EQ(sum, sha256(base));
  ASSERT_EQ(0, unlink((base + ".redolog").c_str()));
  auto img = open_image(KV_HDIMAGE_MODE_UNDOABLE, base);
  ASSERT_NE(nullptr, img);
  EXPECT_EQ(stamp(100, 0xb), read_sector(img.get(), 100));
  img.reset();

  // A journal named by the option.
  std::string named = path("changes.log");
  img = open_image(KV_HDIMAGE_MODE_UNDOABLE, base, named);
  ASSERT_NE(nullptr, img);
  ASSERT_TRUE(write_sector(img.get(), 7, stamp(7, 2).data()));
  img.reset();
  EXPECT_GT(size_of(named), 512);
  EXPECT_EQ(sum, sha256(base));
}

TEST_F(Journal, UndoableKeepsAJournalThatFailsItsChecks) {
  std::string base = path("base.img");
  zero_file(base, 64 * 512);
  std::string j = base + ".redolog";
  // 600 bytes are enough for the 512-byte header to be read, so it is the magic that fails and not
  // the length.
  kvtest::write_file(j, std::string(600, 'q'));
  std::string sum = sha256(j);
  EXPECT_EQ(nullptr, open_image(KV_HDIMAGE_MODE_UNDOABLE, base));
  EXPECT_TRUE(log->has("redolog : Bad header magic"));
  EXPECT_TRUE(log->has("Can't open or create redolog '" + j + "'"));
  // An undoable open creates a missing journal but must not replace one it cannot use, since that
  // file may hold the user's changes. The equal hash shows it was left alone.
  EXPECT_EQ(sum, sha256(j));

  // A journal of another disk.
  std::string other = path("other.img");
  zero_file(other, 128 * 512);
  ASSERT_TRUE(kvtest::write_journal(other, j, "Undoable"));
  EXPECT_EQ(nullptr, open_image(KV_HDIMAGE_MODE_UNDOABLE, base));
  EXPECT_TRUE(log->has("size reported by redolog doesn't match r/o disk size"));
}

// A sector marked present whose data the file lacks fails the read instead
// of reading the base disk's older sector.
TEST_F(Journal, PresentSectorThatCannotBeReadFailsTheRead) {
  std::string base = path("base.img");
  stamp_file(base, 64, 0xb);
  {
    auto img = open_image(KV_HDIMAGE_MODE_UNDOABLE, base);
    ASSERT_NE(nullptr, img);
    ASSERT_TRUE(write_sector(img.get(), 5, stamp(5, 1).data()));
  }
  // Header, catalog (512 entries), bitmap block, sectors 0-4 of the slot.
  ASSERT_EQ(0, truncate((base + ".redolog").c_str(), 512 + 2048 + 512 + 5 * 512 + 100));
  auto img = open_image(KV_HDIMAGE_MODE_UNDOABLE, base);
  ASSERT_NE(nullptr, img);
  // The data of sector 5 starts at 512 + 2048 + 512 + 5 * 512 = 5632, so the cut leaves 100 bytes
  // of it while its bitmap bit still says present. The bit of sector 6 is clear, and that read
  // goes to the base.
  EXPECT_TRUE(read_sector(img.get(), 5).empty());
  EXPECT_EQ(stamp(6, 0xb), read_sector(img.get(), 6));
}

TEST_F(Journal, VolatileLeavesNoFileAndItsSavedJournalRestarts) {
  std::string base = path("base.img");
  stamp_file(base, 512, 0xb);
  std::string sum = sha256(base);
  std::set<std::string> before = names_in(dir);
  auto img = open_image(KV_HDIMAGE_MODE_VOLATILE, base);
  ASSERT_NE(nullptr, img) << log->text();
  volatile_image_t *v = (volatile_image_t *)img.get();
  EXPECT_EQ(before, names_in(dir));
  std::string temp = v->redolog_temp;
  EXPECT_EQ(base + ".", temp.substr(0, temp.size() - 6));
  EXPECT_TRUE(log->has("'volatile' disk opened: ro-file is '" + base + "', redolog is '" + temp +
                       "'"));
  // With extents of 8 sectors these fall in extents 0, 4, 37 and 63, so the saved journal must
  // carry several slots and the catalog that finds them.
  for (int64_t lba : {0, 33, 300, 511}) ASSERT_TRUE(write_sector(img.get(), lba, stamp(lba, 1).data()));
  EXPECT_EQ(before, names_in(dir));

  std::string saved = path("saved.journal");
  ASSERT_EQ(0, v->save_journal(saved.c_str()));
  img.reset();
  EXPECT_EQ(before.size() + 1, names_in(dir).size());
  EXPECT_EQ(sum, sha256(base));

  // The image is made by hand because start_from_journal has to come between init_image and open,
  // which open_image does in one go.
  std::unique_ptr<device_image_t> again(theHDImageCtl->init_image(KV_HDIMAGE_MODE_VOLATILE, 0, ""));
  ((volatile_image_t *)again.get())->start_from_journal(saved.c_str());
  ASSERT_LE(0, again->open(base.c_str())) << log->text();
  for (int64_t lba : {0, 33, 300, 511}) EXPECT_EQ(stamp(lba, 1), read_sector(again.get(), lba));
  EXPECT_EQ(stamp(1, 0xb), read_sector(again.get(), 1));
  ASSERT_TRUE(write_sector(again.get(), 1, stamp(1, 2).data()));
  EXPECT_EQ(before.size() + 1, names_in(dir).size());
  again.reset();
  EXPECT_EQ(sum, sha256(base));

  // A saved journal of another disk is refused.
  std::string small = path("small.img");
  zero_file(small, 64 * 512);
  again.reset(theHDImageCtl->init_image(KV_HDIMAGE_MODE_VOLATILE, 0, ""));
  ((volatile_image_t *)again.get())->start_from_journal(saved.c_str());
  EXPECT_GT(0, again->open(small.c_str()));
  EXPECT_TRUE(log->has("size reported by redolog doesn't match r/o disk size"));
}

// Offsets of slots far into a large journal are 64-bit: a journal of a
// 9 GiB disk whose every extent has a slot (a file of holes), written and
// read at its last sector.
TEST_F(Journal, SlotsBeyondFourGigabytesAreAddressedExactly) {
  const uint64_t disk = 9 * (uint64_t)GiB;
  uint32_t bitmap, catalog;
  kvtest::journal_sizing(disk, &bitmap, &catalog);
  uint32_t extent = bitmap * 4096;
  // Rounds the bitmap up to whole sectors and adds the data sectors. With the 4-byte bitmap of a
  // 10 MiB disk that is (1 + 32) * 512 = 16896 bytes. The LL makes the result 64-bit.
  int64_t slot_bytes = ((bitmap + 511) / 512 + extent / 512) * 512LL;
  std::string p = path("big.img");
  {
    std::string raw = path("raw.img");
    zero_file(raw, 512);
    ASSERT_TRUE(kvtest::write_journal(raw, p));
    // The header of a one-sector journal is turned into that of the large disk: catalog, bitmap
    // and extent sizes at 72, 76 and 80, the disk size at 88. The other fields stay as written.
    std::string h = bytes_at(p, 0, 512);
    uint32_t f[3] = {catalog, bitmap, extent};
    memcpy(&h[72], f, 12);
    memcpy(&h[88], &disk, 8);
    put_bytes(p, 0, h.data(), 512);
    // Entry i names slot i, so the test can work out an extent's offset by itself, and the write
    // below needs no new slot.
    std::vector<uint32_t> identity(catalog);
    for (uint32_t i = 0; i < catalog; i++) identity[i] = i;
    put_bytes(p, 512, identity.data(), 4 * identity.size());
    // The added hole reads as zeros, so no bitmap bit is set and no sector counts as present
    // although the slots exist.
    ASSERT_EQ(0, truncate(p.c_str(), 512 + 4 * (int64_t)catalog + catalog * slot_bytes));
  }
  auto img = open_image(KV_HDIMAGE_MODE_GROWING, p);
  ASSERT_NE(nullptr, img) << log->text();
  EXPECT_EQ(disk, img->hd_size);
  int64_t last = (int64_t)(disk / 512) - 1;
  ASSERT_TRUE(write_sector(img.get(), last, stamp(last).data()));
  EXPECT_EQ(stamp(last), read_sector(img.get(), last));
  EXPECT_EQ(std::vector<char>(512, 0), read_sector(img.get(), last - 1));
  img.reset();

  int64_t e = (int64_t)(disk / extent) - 1, j = extent / 512 - 1;
  int64_t slot = 512 + 4 * (int64_t)catalog + e * slot_bytes;
  // If the slot began within 4 GiB, a 32-bit offset would pass too and the test would prove
  // nothing.
  ASSERT_GT(slot, 4 * GiB);
  auto s = stamp(last);
  EXPECT_EQ(std::string(s.begin(), s.end()),
            bytes_at(p, slot + ((bitmap + 511) / 512 + j) * 512, 512));
  // An extent has a multiple of 8 sectors, so j leaves remainder 7 and its bit is the top one,
  // 0x80, of its bitmap byte.
  EXPECT_EQ((char)0x80, bytes_at(p, slot + j / 8, 1)[0]);
}

}  // namespace
