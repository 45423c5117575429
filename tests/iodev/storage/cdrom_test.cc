// CD-ROM media: ISO images made here by xorriso and genisoimage and a plain
// file of stamped 2048-byte blocks; capacity against isoinfo, the 2048 and
// 2352-byte block layouts, the three TOC formats in LBA and MSF, and a host
// drive's table of contents from canned answers of the host-drive layer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "iodev/storage/cdrom.h"
#include "iodev/iodev_fixture.h"
#include "support/kv_test_support.h"

namespace {

using namespace iodevtest;

// Standard error is folded into the output, so a failing tool's own complaint appears in the
// failure message. The check is an EXPECT: a non-zero exit fails the test, but the output still
// goes back to the caller.
std::string sh(const std::string &cmd) {
  int rc = -1;
  std::string out = kvtest::shell_output(cmd + " 2>&1", &rc);
  EXPECT_EQ(0, rc) << cmd << "\n" << out;
  return out;
}

// blocks blocks of 2048 bytes, each starting with its own number.
void stamped_iso(const std::string &path, uint32_t blocks, uint32_t extra_bytes = 0) {
  // The cast comes before the multiplication so that the product is not cut to 32 bits. Any
  // extra_bytes form a zero tail after the last whole block.
  std::string data((size_t)blocks * 2048 + extra_bytes, '\0');
  for (uint32_t b = 0; b < blocks; b++) {
    memcpy(&data[(size_t)b * 2048], &b, 4);
    // A second stamp in the block's last byte lets a test check both ends of a copied block: block
    // 16 ends in 0x10 ^ 0x5A = 0x4A.
    data[(size_t)b * 2048 + 2047] = (char)(b ^ 0x5A);
  }
  kvtest::write_file(path, data);
}

// Copying into a vector makes one EXPECT_EQ compare length and contents, and a mismatch prints
// both byte lists.
std::vector<uint8_t> bytes(const uint8_t *p, int n) { return std::vector<uint8_t>(p, p + n); }

class Cdrom : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    dir = kvtest::make_temp_dir("cdrom");
  }
  std::string dir;
};

TEST_F(Cdrom, IsoImagesAgreeWithIsoinfo) {
  sh("mkdir -p " + dir + "/tree/boot && head -c 300000 /dev/urandom > " + dir +
     "/tree/boot/data.bin && echo hello > " + dir + "/tree/README");
  struct {
    const char *name;
    std::string cmd;
  } makers[] = {
      {"xorriso Rock Ridge + Joliet", "xorriso -as mkisofs -R -J -V KVTEST -o " + dir +
                                          "/x.iso " + dir + "/tree"},
      {"genisoimage", "genisoimage -quiet -R -J -o " + dir + "/x.iso " + dir + "/tree"},
  };
  for (auto &m : makers) {
    SCOPED_TRACE(m.name);
    // Both makers write the same x.iso, which lies beside the tree, not in it, so neither image
    // takes in an earlier one.
    sh(m.cmd);
    std::string info = sh("isoinfo -d -i " + dir + "/x.iso");
    size_t at = info.find("Volume size is: ");
    ASSERT_NE(std::string::npos, at) << info;
    // The searched label is 16 characters long, so the number starts at at + 16; stoul stops at
    // the first non-digit and ignores the rest of the report.
    uint32_t volume = (uint32_t)std::stoul(info.substr(at + 16));
    cdrom_interface cd((dir + "/x.iso").c_str());
    ASSERT_TRUE(cd.insert_cdrom());
    EXPECT_EQ(1, cd.using_file);
    EXPECT_EQ(volume, cd.capacity());
    uint8_t block[2048];
    ASSERT_TRUE(cd.read_block(block, 16, 2048));
    // The literal is split because a hex escape takes in every hex digit that follows: joined,
    // "\x01CD001" would read C, D and the digits as part of the escape.
    EXPECT_EQ(0, memcmp(block, "\x01" "CD001", 6)) << "primary volume descriptor";
  }
}

TEST_F(Cdrom, StampedImageCapacityAndBlockLayouts) {
  const std::string iso = dir + "/s.iso";
  stamped_iso(iso, 1024, 512);  // 4097 x 512 bytes
  cdrom_interface cd(iso.c_str());
  ASSERT_TRUE(cd.insert_cdrom());
  // 1024 * 2048 + 512 bytes is a quarter block over 1024, and the capacity rounds down.
  EXPECT_EQ(1024u, cd.capacity());
  EXPECT_TRUE(log->has("expected cdrom image to be a multiple of 2048 bytes"));
  uint8_t raw[2352];
  // The filler is neither zero nor a stamp, so a byte that read_block leaves unwritten shows up in
  // the checks of header and tail.
  memset(raw, 0xEE, sizeof(raw));
  ASSERT_TRUE(cd.read_block(raw, 16, 2352));
  // Twelve sync bytes, then the address as minute, second, frame, then mode 1. Block 16 lies 150
  // frames after 0:0:0, so 16 + 150 = 166 frames = 2 * 75 + 16, giving 0, 2, 16.
  const std::vector<uint8_t> header = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0x00, 0,    2,    16,   1};
  EXPECT_EQ(header, bytes(raw, 16));
  uint32_t lba = 0;
  memcpy(&lba, raw + 16, 4);
  EXPECT_EQ(16u, lba);
  EXPECT_EQ((uint8_t)(16 ^ 0x5A), raw[16 + 2047]);
  // The 16-byte header and 2048 data bytes leave 288 bytes, which must read as zero. ASSERT stops
  // at the first wrong one instead of reporting each.
  for (int i = 16 + 2048; i < 2352; i++) ASSERT_EQ(0, raw[i]) << i;
  uint8_t block[2048];
  ASSERT_TRUE(cd.read_block(block, 1023, 2048));
  memcpy(&lba, block, 4);
  EXPECT_EQ(1023u, lba);
  EXPECT_FALSE(cd.read_block(block, 1024, 2048)) << "the partial block is no block";
  EXPECT_FALSE(cd.start_cdrom());
  cd.eject_cdrom();
  EXPECT_EQ(-1, cd.fd);
  EXPECT_FALSE(cd.read_block(block, 0, 2048));
}

TEST_F(Cdrom, TocOfAnImage) {
  const std::string iso = dir + "/s.iso";
  // 1000 blocks put the lead-out at LBA 1000 = 0x03E8. In MSF that is 1150 frames with the 150
  // added: 15 * 75 + 25, hence 0, 15, 25 in the tables below.
  stamped_iso(iso, 1000);
  cdrom_interface cd(iso.c_str());
  ASSERT_TRUE(cd.insert_cdrom());
  uint8_t buf[1024];
  int len = 0;
  struct {
    const char *name;
    bool msf;
    int start, format;
    // The first two bytes hold a big-endian length that does not count themselves: 18 for a
    // 20-byte table, 0x2E = 46 for the 48 bytes of format 2.
    std::vector<uint8_t> want;
  } cases[] = {
      {"format 0 LBA", false, 0, 0,
       {0, 18, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 0, 0, 0x16, 0xAA, 0, 0, 0, 0x03, 0xE8}},
      {"format 0 MSF", true, 1, 0,
       {0, 18, 1, 1, 0, 0x14, 1, 0, 0, 0, 2, 0, 0, 0x16, 0xAA, 0, 0, 0, 15, 25}},
      {"format 0 lead-out only", false, 0xAA, 0, {0, 10, 1, 1, 0, 0x16, 0xAA, 0, 0, 0, 0x03, 0xE8}},
      {"format 1", false, 0, 1, {0, 0x0A, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"format 2 MSF", true, 0, 2,
       {0, 0x2E, 1, 1,                                     //
        1, 0x14, 0, 0xA0, 0, 0, 0, 0, 1, 0, 0,             //
        1, 0x14, 0, 0xA1, 0, 0, 0, 0, 1, 0, 0,             //
        1, 0x14, 0, 0xA2, 0, 0, 0, 0, 0, 15, 25,           //
        1, 0x14, 0, 0x01, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    memset(buf, 0xEE, sizeof(buf));
    ASSERT_TRUE(cd.read_toc(buf, &len, c.msf, c.start, c.format));
    // The returned length is the whole table with its two length bytes, so it is two more than the
    // value stored in the table.
    EXPECT_EQ((int)c.want.size(), len);
    EXPECT_EQ(c.want, bytes(buf, len));
  }
  EXPECT_FALSE(cd.read_toc(buf, &len, false, 2, 0)) << "no track 2";
  EXPECT_FALSE(cd.read_toc(buf, &len, false, 0, 3));
}

// The entry starts zeroed, so minute, second and frame stay 0 until toc_entry fills them for an
// MSF request.
kv_cd_toc_entry_t T(uint8_t adr, uint8_t ctrl, uint32_t lba) {
  kv_cd_toc_entry_t e = {};
  e.adr = adr;
  e.ctrl = ctrl;
  e.lba = lba;
  return e;
}

// Canned answers of a host drive: tracks with their control nibble and start.
class canned_drive_c : public kv_cd_host_drive_c {
 public:
  bool header_ok = true;
  uint8_t first = 1, last = 1;
  std::vector<kv_cd_toc_entry_t> tracks;  // first .. last, then the lead-out
  bool toc_header(int, uint8_t *f, uint8_t *l) override {
    *f = first;
    *l = last;
    return header_ok;
  }
  bool toc_entry(int, uint8_t track, bool msf, kv_cd_toc_entry_t *e) override {
    // Track 0xAA picks the last entry. A track below first gives a negative difference that
    // becomes a huge size_t, and so does size() - 1 on an empty list; the range check below
    // rejects both.
    size_t i = track == 0xAA ? tracks.size() - 1 : (size_t)(track - first);
    if (i >= tracks.size()) return false;
    *e = tracks[i];
    if (msf) kv_cd_lba_to_msf(e->lba, &e->minute, &e->second, &e->frame);
    return true;
  }
  bool eject(int) override {
    ejected++;
    return true;
  }
  int ejected = 0;
};

TEST_F(Cdrom, HostDriveTableOfContents) {
  // /dev/zero stands in for the drive: a character device, direct access.
  struct {
    const char *name;
    uint8_t first, last;
    std::vector<kv_cd_toc_entry_t> tracks;
    // Expected size of the first data track (control 0x4): the next track's start minus its own,
    // 5000 - 1000 = 4000. Where the next start is lower, the lead-out serves: 800 - 500 = 300.
    uint32_t capacity;
  } cases[] = {
      {"audio then data", 1, 3, {T(1, 0x0, 0), T(1, 0x4, 1000), T(1, 0x0, 5000), T(1, 0x4, 9000)}, 4000},
      {"data track last: lead-out", 1, 2, {T(1, 0x0, 0), T(1, 0x4, 700), T(1, 0x4, 2700)}, 2000},
      {"next track before it: lead-out", 1, 2, {T(1, 0x4, 500), T(1, 0x0, 100), T(1, 0x4, 800)}, 300},
      {"no data track", 1, 1, {T(1, 0x0, 0), T(1, 0x0, 900)}, 0xFFFFFFFF},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    cdrom_interface cd("/dev/zero");
    canned_drive_c *drive = new canned_drive_c();
    drive->first = c.first;
    drive->last = c.last;
    drive->tracks = c.tracks;
    // Without the canned drive the real requests would go to /dev/zero and fail, and the capacity
    // would be 0.
    cd.set_host_drive(drive);
    ASSERT_TRUE(cd.insert_cdrom());
    EXPECT_EQ(0, cd.using_file);
    EXPECT_EQ(c.capacity, cd.capacity());
  }
  // The format-0 table: the nibbles of each entry exchanged, from the start
  // track on, then the lead-out.
  cdrom_interface cd("/dev/zero");
  canned_drive_c *drive = new canned_drive_c();
  drive->first = 1;
  drive->last = 2;
  drive->tracks = {T(0x1, 0x0, 0), T(0x1, 0x4, 1000), T(0x1, 0x4, 3000)};
  cd.set_host_drive(drive);
  ASSERT_TRUE(cd.insert_cdrom());
  uint8_t buf[1024];
  int len = 0;
  // Starting at track 2 drops the first descriptor, yet the header still names tracks 1 to 2.
  // Starts 1000 and 3000 appear as 0x03E8 and 0x0BB8.
  ASSERT_TRUE(cd.read_toc(buf, &len, false, 2, 0));
  EXPECT_EQ((std::vector<uint8_t>{0, 18, 1, 2, 0, 0x14, 2, 0, 0, 0, 0x03, 0xE8, 0, 0x14, 0xAA, 0,
                                  0, 0, 0x0B, 0xB8}),
            bytes(buf, len));
  ASSERT_TRUE(cd.read_toc(buf, &len, false, 0, 0));
  // Four header bytes and three 8-byte descriptors: two tracks and the lead-out.
  EXPECT_EQ(28, len);
  EXPECT_EQ(0x10, buf[5]) << "audio track: ADR 1, control 0";
  // Track 3 is past the last track, 2, so the request fails instead of returning just the
  // lead-out.
  EXPECT_FALSE(cd.read_toc(buf, &len, false, 3, 0));
  cd.eject_cdrom();
  EXPECT_EQ(1, drive->ejected) << "a device gets the eject request";
  // A drive whose header cannot be read has no medium to speak of.
  cdrom_interface broken("/dev/zero");
  canned_drive_c *bad = new canned_drive_c();
  bad->header_ok = false;
  broken.set_host_drive(bad);
  // Insertion succeeds even with an unreadable header; the failure shows later as capacity 0,
  // unlike the 0xFFFFFFFF of a readable disc without a data track.
  ASSERT_TRUE(broken.insert_cdrom());
  EXPECT_EQ(0u, broken.capacity());
  EXPECT_FALSE(broken.read_toc(buf, &len, false, 0, 0));
  EXPECT_TRUE(log->has("cdrom: ioctl(CDROMREADTOCHDR) failed"));
}

TEST_F(Cdrom, ANonCdDeviceTakesTheFailurePaths) {
  // The real Linux requests on /dev/zero fail; nothing crashes.
  cdrom_interface cd("/dev/zero");
  // No canned drive is set here. Opening the device is enough for insertion, so the failures come
  // from the later requests.
  ASSERT_TRUE(cd.insert_cdrom());
  EXPECT_EQ(0u, cd.capacity());
  uint8_t buf[1024];
  int len = 0;
  EXPECT_FALSE(cd.read_toc(buf, &len, true, 0, 0));
  cd.eject_cdrom();
  EXPECT_EQ(-1, cd.fd);
  // Missing files, folders and empty files.
  cdrom_interface missing((dir + "/none.iso").c_str());
  EXPECT_FALSE(missing.insert_cdrom());
  EXPECT_TRUE(log->has("open cd failed for " + dir + "/none.iso"));
  cdrom_interface folder(dir.c_str());
  EXPECT_FALSE(folder.insert_cdrom());
  kvtest::write_file(dir + "/empty.iso", "");
  cdrom_interface empty((dir + "/empty.iso").c_str());
  EXPECT_FALSE(empty.insert_cdrom());
  // Capacity may be asked after a failed insertion and then reports 0.
  EXPECT_EQ(0u, empty.capacity());
}

}  // namespace
