// VMware 3 and 4 images against files the host's disk-image tool makes and
// reads (qemu-img, used here as a file tool only), and chains written by the
// layout alone.
#include <random>

#include "hdimage_fixture.h"
#include "iodev/storage/vmware3.h"
#include "iodev/storage/vmware4.h"

using namespace hdtest;

namespace {

// Stderr is folded into the output, so a failing tool's message can be shown beside the assertion.
// The code starts at -1, so a command that never reports a status does not count as success.
int tool_rc(const std::string &cmd, std::string *out = nullptr) {
  int rc = -1;
  std::string o = kvtest::shell_output(cmd + " 2>&1", &rc);
  if (out) *out = o;
  return rc;
}

// Every sector of the image equals the file's.
void expect_same_content(device_image_t *img, const std::string &raw, int64_t size) {
  // An ASSERT in this helper leaves the helper, not the calling test, which then goes on with its
  // next step.
  std::vector<char> got(128 * KiB);
  int bad = 0;
  // Stopping after three differing blocks keeps a badly wrong image from flooding the test output.
  for (int64_t off = 0; off < size && bad < 3; off += (int64_t)got.size()) {
    // The last block is cut to what is left, so a size that is not a multiple of 128 KiB never
    // asks for bytes past the end.
    size_t n = (size_t)std::min<int64_t>((int64_t)got.size(), size - off);
    ASSERT_LE(0, img->lseek(off, SEEK_SET));
    ASSERT_EQ((ssize_t)n, img->read(got.data(), n)) << off;
    if (std::string(got.data(), n) != bytes_at(raw, off, n)) {
      ADD_FAILURE() << "content differs in the 128 KiB at " << off;
      bad++;
    }
  }
}

// The first byte offset at which the two files differ, -1 when equal.
int64_t first_difference(const std::string &a, const std::string &b) {
  // Both files are held in memory whole, which suits images of a few MiB.
  std::string x = kvtest::read_file(a), y = kvtest::read_file(b);
  size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; i++)
    if (x[i] != y[i]) return (int64_t)i;
  // When one file is a prefix of the other, the difference is where the shorter one ends: 1024 and
  // 1536 bytes with equal starts give 1024.
  return x.size() == y.size() ? -1 : (int64_t)n;
}

// A raw disk: stamped sectors in a few places, zeros elsewhere.
void make_raw(const std::string &p, int64_t size) {
  // The zero fill comes first because the stamps are written over it and the space between them
  // must read as zeros.
  zero_file(p, size);
  for (int64_t lba = 0; lba < 64; lba++) put_bytes(p, lba * 512, stamp(lba, 0x44).data(), 512);
  // size / 1024 is the sector in the middle of the disk. For 8 MiB it is 8192 of 16384, so sectors
  // 8192 to 8231 are stamped here and 16383 below.
  for (int64_t lba = size / 1024; lba < size / 1024 + 40; lba++)
    put_bytes(p, lba * 512, stamp(lba, 0x45).data(), 512);
  put_bytes(p, size - 512, stamp(size / 512 - 1, 0x46).data(), 512);
}

// The same writes into the image and into the expected raw file.
struct writer_t {
  // Borrowed, not owned: the writer must not be used after the image it points to has been reset.
  device_image_t *img;
  std::string expected;
  bool put(int64_t lba, int64_t sectors, uint32_t tag) {
    std::vector<char> buf;
    for (int64_t i = 0; i < sectors; i++) {
      auto s = stamp(lba + i, tag);
      buf.insert(buf.end(), s.begin(), s.end());
    }
    // The expected file is changed before the image is tried, so a failed or short image write
    // also shows up later as a content difference.
    put_bytes(expected, lba * 512, buf.data(), buf.size());
    // The whole run goes out in one write call, so the image code itself has to split it where it
    // crosses grains or chain files. A short write counts as failure.
    return img->lseek(lba * 512, SEEK_SET) >= 0 && img->write(buf.data(), buf.size()) == (ssize_t)buf.size();
  }
};

// ------------------------------------------------------------ VMware 4

class Vmware4 : public ImageTest {};

TEST_F(Vmware4, ReadsWhatTheToolConvertedAndWritesWhatItChecks) {
  const int64_t size = 8 * MiB;
  std::string raw = path("raw.img"), vmdk = path("d.vmdk"), expected = path("expected.img");
  make_raw(raw, size);
  ASSERT_EQ(0, tool_rc("qemu-img convert -f raw -O vmdk '" + raw + "' '" + vmdk + "'"));
  // The expected file starts as a copy of the source, and from then on it receives the same writes
  // as the image.
  kvtest::shell_output("cp '" + raw + "' '" + expected + "'");
  std::string sum = sha256(vmdk);

  auto img = open_image(KV_HDIMAGE_MODE_VMWARE4, vmdk);
  ASSERT_NE(nullptr, img) << log->text();
  EXPECT_EQ((uint64_t)size, img->hd_size);
  EXPECT_EQ((uint32_t)KV_HDIMAGE_CAP_OWN_GEOMETRY, img->get_capabilities());
  EXPECT_EQ(16u, img->heads);
  EXPECT_EQ(63u, img->sectors);
  // A cylinder is 16 * 63 = 1008 sectors and the division rounds down: 16384 / 1008 gives 16.
  EXPECT_EQ((uint32_t)(size / 512 / 1008), img->cylinders);
  expect_same_content(img.get(), raw, size);
  // Reading grains that were never written changes nothing in the file.
  img.reset();
  EXPECT_EQ(sum, sha256(vmdk));

  img = open_image(KV_HDIMAGE_MODE_VMWARE4, vmdk);
  ASSERT_NE(nullptr, img);
  // The writer takes the reopened image, as the one used for reading is gone. The writes below
  // touch both data and zero areas: sectors 60 to 69, for example, begin in the stamped first 64
  // and end in zeros.
  writer_t w{img.get(), expected};
  EXPECT_TRUE(w.put(10, 1, 1));                 // an existing grain
  EXPECT_TRUE(w.put(size / 512 / 2, 1, 2));     // a new grain
  EXPECT_TRUE(w.put(size / 512 / 2 + 100, 300, 3));  // several grains, new and not
  EXPECT_TRUE(w.put(60, 10, 4));                // a grain that was partly written
  EXPECT_TRUE(w.put(size / 512 - 1, 1, 5));     // the last sector
  std::vector<char> s(512);
  // Seeking to exactly the end is allowed and returns the size; it is the read from there that has
  // to fail.
  ASSERT_EQ(size, img->lseek(size, SEEK_SET));
  EXPECT_GT(0, img->read(s.data(), 512));
  // The image is destroyed before the tool opens the file, so whatever is written on close is on
  // disk by then.
  img.reset();

  std::string out;
  // The two tool runs cover different things: check looks at the consistency of the format's own
  // tables, compare at the disk contents a guest would see.
  EXPECT_EQ(0, tool_rc("qemu-img check -f vmdk '" + vmdk + "'", &out)) << out;
  EXPECT_EQ(0, tool_rc("qemu-img compare -f vmdk -F raw '" + vmdk + "' '" + expected + "'", &out))
      << out;
  img = open_image(KV_HDIMAGE_MODE_VMWARE4, vmdk);
  ASSERT_NE(nullptr, img);
  expect_same_content(img.get(), expected, size);
}

TEST_F(Vmware4, OneGigabyteImageHasTheFixedGeometry) {
  std::string vmdk = path("d.vmdk");
  ASSERT_EQ(0, tool_rc("qemu-img create -f vmdk '" + vmdk + "' 1G"));
  auto img = open_image(KV_HDIMAGE_MODE_VMWARE4, vmdk);
  ASSERT_NE(nullptr, img) << log->text();
  EXPECT_EQ(1073741824u, img->hd_size);
  // 1 GiB is 2097152 sectors, and 2097152 / 1008 rounds down to 2080.
  EXPECT_EQ(2080u, img->cylinders);
  EXPECT_EQ(16u, img->heads);
  EXPECT_EQ(63u, img->sectors);
  // This is the disk's last sector. It lies past the 2080 * 16 * 63 = 2096640 sectors the geometry
  // covers, so the read shows that the size is not cut down to whole cylinders.
  EXPECT_EQ(std::vector<char>(512, 0), read_sector(img.get(), 2097151));
}

TEST_F(Vmware4, DamagedFilesAreRefused) {
  std::string good = path("good.vmdk");
  ASSERT_EQ(0, tool_rc("qemu-img create -f vmdk '" + good + "' 4M"));
  // The strings carry explicit lengths because they contain zero bytes, which would otherwise end
  // them early. The numbers are little-endian: the directory offset becomes 0x10000000 sectors, or
  // 128 GiB into a small file. The last case shortens the file to 40 bytes instead of patching it.
  damage_t cases[] = {
      {"id", 0, "KDMX", -1, "invalid vmware4 virtual disk image"},
      {"version 2", 4, std::string("\x02\0\0\0", 4), -1, "invalid vmware4 virtual disk image"},
      {"grain 0", 20, std::string(8, '\0'), -1, "invalid vmware4 virtual disk image"},
      {"grain 3", 20, std::string("\x03\0\0\0\0\0\0\0", 8), -1, "invalid vmware4 virtual disk image"},
      {"no table entries", 44, std::string(4, '\0'), -1, "invalid vmware4 virtual disk image"},
      {"directory past the end", 48, std::string("\0\0\0\x10\0\0\0\0", 8), -1,
       "invalid vmware4 virtual disk image"},
      {"short header", 0, "", 40, "unable to read vmware4 virtual disk header from file"},
  };
  for (auto &c : cases) {
    std::string p = damaged_copy(good, c);
    EXPECT_EQ(nullptr, open_image(KV_HDIMAGE_MODE_VMWARE4, p)) << c.what;
    EXPECT_TRUE(log->has(c.message)) << c.what << "\n" << log->text();
  }
  // A file whose grain tables or grains point past its end is refused at
  // open, whichever copy of the directory names them; a grain that ends at
  // the very end of the file is fine.
  VM4_Header h;
  memcpy(&h, bytes_at(good, 0, sizeof(h)).data(), sizeof(h));
  uint32_t table, copy_table;
  // The first entry of each directory is the sector number of a grain table. Both are read from
  // the good file, so the cases below can patch entries in either copy without assuming where the
  // tool placed them.
  memcpy(&table, bytes_at(good, (int64_t)h.flb_offset_sectors * 512, 4).data(), 4);
  memcpy(&copy_table, bytes_at(good, (int64_t)h.flb_copy_offset_sectors * 512, 4).data(), 4);
  // The first sector number that no longer belongs to the file. A grain may start at end_sector -
  // grain at the latest: with 256 sectors and grains of 128, a start of 128 fits and 129 runs one
  // sector over.
  const uint32_t end_sector = (uint32_t)(size_of(good) / 512);
  const uint32_t grain = (uint32_t)h.tlb_size_sectors;
  struct pointer_case_t {
    const char *what;
    // The byte offset of the 4-byte entry to overwrite. Adding 4 or 8 to a table's start selects
    // its second or third entry.
    int64_t at;
    uint32_t value;
    bool refused;
    const char *message;
  } pointers[] = {
      {"grain past the end", (int64_t)table * 512, 0x7fffff, true, "grain outside the file"},
      {"copy's grain past the end", (int64_t)copy_table * 512 + 8, end_sector, true,
       "grain outside the file"},
      {"grain over the end", (int64_t)table * 512 + 4, end_sector - grain + 1, true,
       "grain outside the file"},
      {"table past the end", (int64_t)h.flb_offset_sectors * 512, end_sector, true,
       "grain table outside the file"},
      {"copy's table past the end", (int64_t)h.flb_copy_offset_sectors * 512, 0xfffffff0u, true,
       "grain table outside the file"},
      {"grain ending at the end", (int64_t)table * 512 + 4, end_sector - grain, false, ""},
  };
  for (auto &c : pointers) {
    std::string p = path("entry.vmdk");
    kvtest::shell_output("cp '" + good + "' '" + p + "'");
    put_bytes(p, c.at, &c.value, 4);
    // Without this, a message left by an earlier case could satisfy the checks below.
    log->clear();
    auto img = open_image(KV_HDIMAGE_MODE_VMWARE4, p);
    if (c.refused) {
      EXPECT_EQ(nullptr, img) << c.what;
      EXPECT_TRUE(log->has(c.message)) << c.what << "\n" << log->text();
      // The specific reason and the general refusal must both be logged.
      EXPECT_TRUE(log->has("invalid vmware4 virtual disk image")) << c.what;
    } else {
      ASSERT_NE(nullptr, img) << c.what << "\n" << log->text();
      EXPECT_EQ(512u, read_sector(img.get(), 0).size()) << c.what;
    }
  }
}

// ------------------------------------------------------------ VMware 3

class Vmware3 : public ImageTest {
 protected:
  // The chain for raw in chains files; returns their names.
  std::vector<std::string> write_chain(const std::string &raw, uint32_t chains, const std::string &base) {
    // The sector count should divide evenly by chains, as each file gets the same rounded-down
    // share. 6144 sectors in three files give 2048 each, starting at 0, 2048 and 4096.
    int64_t sectors = size_of(raw) / 512;
    std::vector<std::string> names;
    for (uint32_t i = 0; i < chains; i++) {
      char suffix[16];
      snprintf(suffix, sizeof(suffix), "-%02u", i + 1);
      // The first file has no number and the second gets 02: disk.vmdk, disk-02.vmdk,
      // disk-03.vmdk. The image code is given just the first path, so these names must follow the
      // rule by which it finds the others.
      std::string n = i == 0 ? base + ".vmdk" : base + suffix + ".vmdk";
      EXPECT_TRUE(kvtest::write_cowd(path(n), raw, i * sectors / chains,
                                     (uint32_t)(sectors / chains), i, chains, (uint32_t)sectors));
      // Names are kept without their folder because the descriptor in tool_view lists them that
      // way, next to itself. Other users add path().
      names.push_back(n);
    }
    return names;
  }
  // What qemu-img reads from the chain, as a raw file.
  std::string tool_view(const std::vector<std::string> &names, int64_t sectors) {
    std::string desc = "# Disk DescriptorFile\nversion=1\nCID=fffffffe\nparentCID=ffffffff\n"
                       "createType=\"vmfsSparse\"\n\n";
    // One line per file in disk order, such as RW 2048 VMFSSPARSE "disk-02.vmdk". The order
    // decides which part of the disk a file supplies.
    for (auto &n : names)
      desc += "RW " + std::to_string(sectors / names.size()) + " VMFSSPARSE \"" + n + "\"\n";
    kvtest::write_file(path("desc.vmdk"), desc);
    std::string out;
    EXPECT_EQ(0, tool_rc("qemu-img convert -f vmdk -O raw '" + path("desc.vmdk") + "' '" +
                             path("out.raw") + "'",
                         &out))
        << out;
    // qemu-img 7.2 lists the first extent of such a descriptor twice: its
    // view then starts with one more copy of the first file's part.
    int64_t extra = size_of(path("out.raw")) - sectors * 512;
    // Just this one surplus is cut off. For three files of 2048 sectors it is 1 MiB in front of
    // the 3 MiB disk; with any other size the output is returned as it is, and the caller's
    // comparison reports it.
    if (extra == sectors / (int64_t)names.size() * 512) {
      std::string v = kvtest::read_file(path("out.raw")).substr((size_t)extra);
      kvtest::write_file(path("view.raw"), v);
      return path("view.raw");
    }
    return path("out.raw");
  }
};

TEST_F(Vmware3, ChainsReadAndWriteAsTheToolReadsThem) {
  const int64_t size = 3 * MiB, sectors = size / 512;
  // 3 MiB splits evenly into one or three files. Each round writes its files anew under the same
  // names.
  for (uint32_t chains : {1u, 3u}) {
    for (bool empty : {true, false}) {
      SCOPED_TRACE(std::to_string(chains) + (empty ? " empty" : " filled"));
      std::string raw = path("raw.img"), expected = path("expected.img");
      if (empty)
        zero_file(raw, size);
      else
        make_raw(raw, size);
      auto names = write_chain(raw, chains, "disk");
      kvtest::shell_output("cp '" + raw + "' '" + expected + "'");
      std::string sums;
      for (auto &n : names) sums += sha256(path(n));

      auto img = open_image(KV_HDIMAGE_MODE_VMWARE3, path("disk.vmdk"));
      ASSERT_NE(nullptr, img) << log->text();
      EXPECT_EQ((uint64_t)size, img->hd_size);
      EXPECT_EQ((uint32_t)KV_HDIMAGE_CAP_OWN_GEOMETRY, img->get_capabilities());
      EXPECT_EQ(16u, img->heads);
      // The count shows that the other files of the chain were found and opened from the first
      // one's name.
      EXPECT_EQ((uint32_t)chains, ((vmware3_image_t *)img.get())->image_count);
      expect_same_content(img.get(), raw, size);
      img.reset();
      std::string after;
      for (auto &n : names) after += sha256(path(n));
      EXPECT_EQ(sums, after) << "reading changed the files";

      img = open_image(KV_HDIMAGE_MODE_VMWARE3, path("disk.vmdk"));
      ASSERT_NE(nullptr, img);
      // The order of the writes makes the image leave the first file for the last one and come
      // back, so it must pick the right file each time.
      writer_t w{img.get(), expected};
      EXPECT_TRUE(w.put(3, 1, 1));
      EXPECT_TRUE(w.put(sectors - 5, 1, 2));            // the last file
      // With three files the first ends at sector 2048, so sectors 2028 to 2067 put 20 sectors on
      // each side of the boundary.
      EXPECT_TRUE(w.put(sectors / 3 - 20, 40, 3));      // across a file boundary
      EXPECT_TRUE(w.put(1000, 70, 4));                  // whole grains and parts
      EXPECT_TRUE(w.put(0, 1, 5));                      // back to the first file
      img.reset();
      // Comparing with -1 makes a failure print the byte offset of the first difference.
      EXPECT_EQ(-1, first_difference(expected, tool_view(names, sectors)));
      img = open_image(KV_HDIMAGE_MODE_VMWARE3, path("disk.vmdk"));
      ASSERT_NE(nullptr, img);
      expect_same_content(img.get(), expected, size);
      ASSERT_EQ(size, img->lseek(0, SEEK_END));
      std::vector<char> s(512);
      EXPECT_GT(0, img->read(s.data(), 512));
    }
  }
}

TEST_F(Vmware3, HeadersAndChainsThatDoNotHoldAreRefused) {
  std::string raw = path("raw.img");
  make_raw(raw, 3 * MiB);
  write_chain(raw, 1, "one");
  // Offsets are bytes and values little-endian. The header fills sectors 0 to 3 and the
  // first-level table starts at byte 2048, so a next free sector of 4 would put new data over the
  // tables. At the other end, 0x100000 is sector 1048576, 512 MiB into a file that is far smaller.
  damage_t cases[] = {
      {"id", 0, "COWX", -1, "invalid vmware3 COW Disk image"},
      {"header version", 4, std::string("\x02\0\0\0", 4), -1, "invalid vmware3 COW Disk image"},
      {"vmware version 1", 1680, std::string("\x01\0\0\0", 4), -1,
       "unsupported vmware3 COW disk version"},
      {"grain 0", 16, std::string(4, '\0'), -1, "grain of 0 sectors"},
      {"grain 24", 16, std::string("\x18\0\0\0", 4), -1, "grain of 24 sectors"},
      {"no first-level entries", 24, std::string(4, '\0'), -1, "invalid vmware3 COW Disk file"},
      {"first level past the end", 20, std::string("\0\0\0\x01", 4), -1,
       "invalid vmware3 COW Disk file"},
      {"second level past the end", 2048, std::string("\0\0\0\x01", 4), -1,
       "unable to read slb from vmware3 COW Disk file"},
      {"chain of 100", 1652, std::string("\x64\0\0\0", 4), -1, "chain of 100 files"},
      {"next free sector over the tables", 28, std::string("\x04\0\0\0", 4), -1,
       "next free sector 4"},
      {"next free sector past the end", 28, std::string("\0\0\x10\0", 4), -1,
       "next free sector 1048576"},
      {"short header", 0, "", 1000, "unable to read vmware3 COW Disk header from file"},
  };
  for (auto &c : cases) {
    std::string p = damaged_copy(path("one.vmdk"), c);
    EXPECT_EQ(nullptr, open_image(KV_HDIMAGE_MODE_VMWARE3, p)) << c.what;
    EXPECT_TRUE(log->has(c.message)) << c.what << "\n" << log->text();
  }

  // A chain with its third file missing, and the name rule for a path whose
  // file name has no ".".
  auto names = write_chain(raw, 3, "three");
  // Removing the last file lets the first two open, so the refusal has to come from partway
  // through the chain.
  ASSERT_EQ(0, unlink(path(names[2]).c_str()));
  log->clear();
  EXPECT_EQ(nullptr, open_image(KV_HDIMAGE_MODE_VMWARE3, path("three.vmdk")));
  EXPECT_TRUE(log->has("unable to open vmware3 COW Disk file '" + path("three-03.vmdk") + "'"));
  // The folder's name has a dot and the file's has none. A search for the extension over the whole
  // path would find the folder's dot and put the number there; the files are plain, plain-02 and
  // plain-03.
  ASSERT_EQ(0, mkdir(path("d.ir").c_str(), 0755));
  for (int i = 0; i < 3; i++) {
    EXPECT_TRUE(kvtest::write_cowd(path(i ? "d.ir/plain-0" + std::to_string(i + 1) : "d.ir/plain"),
                                   raw, i * 2048, 2048, i, 3, 3 * 2048));
  }
  auto img = open_image(KV_HDIMAGE_MODE_VMWARE3, path("d.ir/plain"));
  ASSERT_NE(nullptr, img) << log->text();
  expect_same_content(img.get(), raw, 3 * MiB);
}

// ------------------------------------------------------------ mutated files

// Seeded byte mutations, most in the header and the rest among the tables
// after it: each file is refused with a message, or opens and then reads,
// writes and closes without a crash and without growing out of bounds.
struct mutation_case_t {
  const char *name;
  int mode;
  size_t header;  // bytes of the header
  size_t tables;  // bytes from the start that hold header and tables
};

class MutatedFiles : public ImageTest, public ::testing::WithParamInterface<mutation_case_t> {};

TEST_P(MutatedFiles, AreRefusedWithAMessageOrStayInsideTheirFile) {
  const mutation_case_t &c = GetParam();
  const std::string raw = path("raw.img"), good = path("good.vmdk"), bad = path("bad.vmdk");
  make_raw(raw, 1 * MiB);
  if (c.mode == KV_HDIMAGE_MODE_VMWARE4)
    ASSERT_EQ(0, tool_rc("qemu-img convert -f raw -O vmdk '" + raw + "' '" + good + "'"));
  else
    ASSERT_TRUE(kvtest::write_cowd(good, raw, 0, 2048, 0, 1, 2048));
  const std::string original = kvtest::read_file(good);
  // Mutations index up to tables - 1, so a shorter file would be written outside its string.
  ASSERT_GE(original.size(), c.tables);
  // A fixed seed gives the same mutations on every run, so the round number in a failure message
  // is enough to reproduce it.
  std::mt19937 rng(4711);
  int opened = 0, refused = 0;
  for (int round = 0; round < 400; round++) {
    // Each round starts from the intact bytes, so damage does not pile up over the rounds.
    std::string bytes = original;
    const int flips = 1 + (int)(rng() % 4);
    for (int f = 0; f < flips; f++) {
      // Three draws in four land in the header. The fourth ranges over header and tables together,
      // as it also counts from the start of the file.
      size_t at = rng() % 4 ? rng() % c.header : rng() % c.tables;
      // Mostly a random byte, otherwise one flipped bit, which gives near misses such as 0x80
      // turning into 0x81. A random byte can equal the old one, so a round may leave the file
      // valid.
      bytes[at] = (char)(rng() % 4 ? rng() : bytes[at] ^ (1u << (rng() % 8)));
    }
    kvtest::write_file(bad, bytes);
    log->clear();
    auto img = open_image(c.mode, bad);
    if (!img) {
      refused++;
      EXPECT_FALSE(log->text().empty()) << "round " << round << ": refused without a message";
      continue;
    }
    opened++;
    // A damaged header may give a disk smaller than one sector, which makes last -1. Then last / 2
    // rounds to 0, so sector 0 is still tried and just the -1 is skipped.
    const int64_t last = (int64_t)(img->hd_size / 512) - 1;
    std::vector<char> s = stamp(7, 0x77);
    for (int64_t lba : {(int64_t)0, last / 2, last}) {
      if (lba < 0) continue;
      // The data read is not compared, since a mutated table may point at other bytes of the file.
      read_sector(img.get(), lba);
      write_sector(img.get(), lba, s.data());
    }
    img->close();
    img.reset();
    // Measured after closing, so late writes count. Three single-sector writes need little new
    // space; a file that grew by more than 4 MiB was written through a bad offset.
    EXPECT_LE(size_of(bad), (int64_t)(original.size() + 4 * MiB)) << "round " << round;
  }
  // Both outcomes must occur, or the loop would have tested just the refusals or just the
  // accesses.
  EXPECT_GT(refused, 0);
  EXPECT_GT(opened, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MutatedFiles,
    ::testing::Values(mutation_case_t{"vmware4", KV_HDIMAGE_MODE_VMWARE4, 72, 64 * 1024},
                      mutation_case_t{"vmware3", KV_HDIMAGE_MODE_VMWARE3, 2048, 16 * 1024}),
    [](const ::testing::TestParamInfo<mutation_case_t> &i) { return std::string(i.param.name); });

}  // namespace
