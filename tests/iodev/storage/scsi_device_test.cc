// The SCSI target: a table of command blocks run against a flat image of
// random bytes (dd) and a small ISO image (xorriso), the data compared with
// the files' own bytes; range ends, transfer sizes, sense, logical units,
// chunked reads and writes, tags, the serial counter and the saved state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/paramtree.h"
#include "iodev/storage/cdrom.h"
#include "iodev/storage/hdimage.h"
#include "iodev/storage/scsi_device.h"
#include "support/kv_log_capture.h"
#include "support/kv_test_support.h"

namespace {

const uint32_t kDiskBlocks = 600;  // more than two 128 KiB chunks

// Standard error is folded into the output, so a failing tool's own message shows in the test log.
// The check is an EXPECT, so the caller goes on after a failure.
std::string sh(const std::string &cmd) {
  int rc = -1;
  std::string out = kvtest::shell_output(cmd + " 2>&1", &rc);
  EXPECT_EQ(0, rc) << cmd << "\n" << out;
  return out;
}

std::string hex(const std::string &b) { return kvtest::hex_bytes(b); }

// What one command did: the send result, every data chunk, the status.
struct outcome_t {
  // The sign gives the direction: above 0 is bytes to read, below 0 bytes to write, and 0 means no
  // data phase. A write of 270 disk blocks gives -138240.
  int32_t sent = 0;
  std::string data;
  int chunks = 0;
  // Stays -1 when the target never completes the command, which matches neither 0 nor 2.
  int status = -1;
  int dones = 0;
};

// The link between a target and the test: its address goes to the target's constructor and comes
// back as `dev` in on_complete. It has to outlive the target and stay where it is.
struct owner_t {
  scsi_device_t *target = nullptr;
  uint32_t tag = 0;
  uint32_t wanted = 0;  // bytes asked for or ready, 0 when none
  bool done = false;
  // Set by run() to its local result, so a completion has to arrive while that run() is still
  // active.
  outcome_t *out = nullptr;
};

// `arg` has two meanings: a byte count when the reason is SCSI_REASON_DATA, otherwise the
// command's final status. The target calls this from inside the send, read and write calls, and
// run() relies on the fields being up to date when those calls return.
void on_complete(void *dev, int reason, uint32_t tag, uint32_t arg) {
  owner_t *o = static_cast<owner_t *>(dev);
  EXPECT_EQ(o->tag, tag);
  if (reason == SCSI_REASON_DATA) {
    o->wanted = arg;
  } else {
    o->done = true;
    o->out->status = (int)arg;
    o->out->dones++;
  }
}

// Runs a command block to its end: the data in collected, the data out
// taken from `out_data` as the target asks for it.
outcome_t run(owner_t &o, std::vector<uint8_t> cdb, int lun = 0,
              const std::string &out_data = std::string()) {
  // Callers list only the leading bytes; the rest become zeros, so the target can be handed a full
  // 16-byte block whatever the command's length.
  cdb.resize(16);
  outcome_t res;
  o.out = &res;
  o.done = false;
  o.wanted = 0;
  // Each command gets a fresh tag, so a late or stray callback for an earlier one fails the
  // comparison in on_complete.
  o.tag++;
  // Everything in `o` is prepared before this call because a command without data, or a refused
  // one, completes inside it. Neither branch below runs when the result is 0, yet status and dones
  // are already filled in.
  res.sent = o.target->scsi_send_command(o.tag, cdb.data(), lun);
  if (res.sent > 0) {
    // The guard ends the loop if the target never completes; status then stays -1 and dones 0,
    // which the callers' checks report instead of the test hanging.
    for (int guard = 0; !o.done && guard < 1000; guard++) {
      // Cleared before each read so that the call which only reports completion is not counted as
      // one more chunk. Reading 300 disk blocks takes three calls: 131072 bytes, 22528 bytes, then
      // the status.
      o.wanted = 0;
      o.target->scsi_read_data(o.tag);
      if (o.wanted) {
        res.data.append((const char *)o.target->scsi_get_buf(o.tag), o.wanted);
        res.chunks++;
      }
    }
  } else if (res.sent < 0) {
    // The first call comes with an empty buffer; each later one with the
    // bytes the target asked for.
    o.target->scsi_write_data(o.tag);
    // Offset into `out_data` of the next byte to hand over; it advances by what the target asked
    // for, not by what the caller supplied.
    size_t taken = 0;
    // Goes on while the last write call left a new request. A target that fails the command sets
    // done instead, which ends the loop with the data not yet taken left over.
    for (int guard = 0; !o.done && o.wanted && guard < 1000; guard++) {
      // Kept in a local because `wanted` must be zero before the next write call, so that a value
      // found afterwards is a new request.
      const uint32_t want = o.wanted;
      o.wanted = 0;
      // The size test keeps substr from throwing once `out_data` is used up; the resize below then
      // pads the piece with zeros to the length the target expects.
      std::string piece = taken < out_data.size() ? out_data.substr(taken, want) : "";
      piece.resize(want);
      memcpy(o.target->scsi_get_buf(o.tag), piece.data(), want);
      taken += want;
      res.chunks++;
      o.target->scsi_write_data(o.tag);
    }
  }
  return res;
}

// Builds a 10-byte block with the address in bytes 2 to 5 and the count in bytes 7 and 8, high
// byte first. Address 600 becomes 00 00 02 58 and a count of 300 becomes 01 2C.
std::vector<uint8_t> rw10(uint8_t op, uint32_t lba, uint16_t count) {
  return {op, 0, (uint8_t)(lba >> 24), (uint8_t)(lba >> 16), (uint8_t)(lba >> 8), (uint8_t)lba,
          0, (uint8_t)(count >> 8), (uint8_t)count, 0};
}
// The 16-byte form has a 64-bit address in bytes 2 to 9 and a 32-bit count in bytes 10 to 13, high
// byte first. Address 1ull << 40 sets byte 4 to 1.
std::vector<uint8_t> rw16(uint8_t op, uint64_t lba, uint32_t count) {
  std::vector<uint8_t> c(16, 0);
  c[0] = op;
  for (int i = 0; i < 8; i++) c[2 + i] = (uint8_t)(lba >> (56 - 8 * i));
  for (int i = 0; i < 4; i++) c[10 + i] = (uint8_t)(count >> (24 - 8 * i));
  return c;
}

// Every test gets new image files and new targets, so writes, sense keys and ejects do not carry
// over to the next test. disk_bytes and iso_bytes are the contents as created and do not follow
// later writes.
class ScsiTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the targets are built: they take their serial numbers from this counter,
    // and the tests expect the first to be 12345678.
    kv_scsi_reset_numbering();
    dir = kvtest::make_temp_dir("scsi");
    disk_path = dir + "/disk.img";
    sh("dd if=/dev/urandom of=" + disk_path + " bs=512 count=" + std::to_string(kDiskBlocks));
    // The 100 blocks of this file make the ISO long enough for the 80-block read in the CD test.
    sh("mkdir -p " + dir + "/tree && dd if=/dev/urandom of=" + dir +
       "/tree/data.bin bs=2048 count=100");
    iso_path = dir + "/cd.iso";
    sh("xorriso -as mkisofs -quiet -R -o " + iso_path + " " + dir + "/tree");
    disk_bytes = kvtest::read_file(disk_path);
    iso_bytes = kvtest::read_file(iso_path);
    // A failed ASSERT here skips the test body but TearDown still runs; the pointers start as
    // null, so deleting those not yet made does nothing.
    ASSERT_EQ(kDiskBlocks * 512u, disk_bytes.size());
    ASSERT_EQ(0u, iso_bytes.size() % 2048);

    image = new default_image_t();
    ASSERT_GE(image->open(disk_path.c_str()), 0);
    // The target needs the owner's address and the owner needs the target, so the owner exists
    // first and its `target` is filled in from the new object.
    disk.target = new scsi_device_t(image, 0, on_complete, &disk);
    drive = new cdrom_interface(iso_path.c_str());
    ASSERT_TRUE(drive->insert_cdrom());
    cd.target = new scsi_device_t(drive, 0, on_complete, &cd);
  }
  // The targets go first because they were built on the image and the drive, which remain the
  // fixture's to delete.
  void TearDown() override {
    delete disk.target;
    delete cd.target;
    delete image;
    delete drive;
  }
  uint32_t cd_blocks() const { return (uint32_t)(iso_bytes.size() / 2048); }

  std::string dir, disk_path, iso_path, disk_bytes, iso_bytes;
  default_image_t *image = nullptr;
  cdrom_interface *drive = nullptr;
  owner_t disk, cd;
};

struct cdb_case_t {
  const char *name;
  bool on_cd;
  // Bits 5 to 7 of byte 1 can carry a LUN of their own, apart from `lun` below: 0x20 there selects
  // LUN 1 even when `lun` is 0.
  std::vector<uint8_t> cdb;
  int lun;
  int32_t sent;       // the send result
  int status;         // 0 good, 2 check condition
  int sense;          // the key left behind
  const char *reply;  // hex bytes of the data in, or null when not checked here
};

TEST_F(ScsiTarget, CommandTable) {
  // READ CAPACITY reports the last block's address, not the number of blocks: 599 is 0x257, so the
  // disk's reply is 00 00 02 57 00 00 02 00.
  const uint32_t last_disk = kDiskBlocks - 1, last_cd = cd_blocks() - 1;
  char disk_cap[64], cd_cap[64], disk_fmt[64];
  snprintf(disk_cap, sizeof(disk_cap), "00 00 %02X %02X 00 00 02 00", last_disk >> 8,
           last_disk & 0xFF);
  snprintf(cd_cap, sizeof(cd_cap), "00 00 %02X %02X 00 00 08 00", last_cd >> 8, last_cd & 0xFF);
  // This reply carries the block count itself, 600 or 0x258, hence 02 58 where READ CAPACITY has
  // 02 57.
  snprintf(disk_fmt, sizeof(disk_fmt), "00 00 00 0C 00 00 %02X %02X 02 00 02 00",
           kDiskBlocks >> 8, kDiskBlocks & 0xFF);
  // The rows run in order on the same two targets; the last one reads key 5 after the row before
  // it left that key on the disk. The range rows sit close to the end: READ(6) asks for 16 blocks
  // at 0x250, so 592 + 16 = 608 exceeds 600. A READ(16) of 0x400000 blocks is 2^31 bytes, one more
  // than the int32_t send result can hold, and gives key 5 where a range error gives 4.
  const cdb_case_t cases[] = {
      {"test unit ready", false, {0x00}, 0, 0, 0, 0, ""},
      {"read(10) of 0 blocks", false, rw10(0x28, 5, 0), 0, 0, 0, 0, ""},
      {"read(10) just past the end", false, rw10(0x28, kDiskBlocks, 1), 0, 0, 2, 4, ""},
      {"read(10) with the top address bit", false, rw10(0x28, 0x80000000u, 1), 0, 0, 2, 4, ""},
      {"read(10) ending past the end", false, rw10(0x28, kDiskBlocks - 2, 4), 0, 0, 2, 4, ""},
      {"write(10) ending past the end", false, rw10(0x2A, kDiskBlocks - 1, 2), 0, 0, 2, 4, ""},
      {"read(6) ending past the end", false, {0x08, 0x00, 0x02, 0x50, 0x10}, 0, 0, 2, 4, ""},
      {"read(16) of all-ones blocks", false, rw16(0x88, 0, 0xFFFFFFFFu), 0, 0, 2, 5, ""},
      {"read(16) of 2 GiB", false, rw16(0x88, 0, 0x400000), 0, 0, 2, 5, ""},
      {"read(16) past the end", false, rw16(0x88, 1ull << 40, 1), 0, 0, 2, 4, ""},
      {"read(16) of one block", false, rw16(0x88, 3, 1), 0, 512, 0, 0, nullptr},
      {"read capacity", false, {0x25}, 0, 8, 0, 0, disk_cap},
      {"read capacity", true, {0x25}, 0, 8, 0, 0, cd_cap},
      {"read format capacities", false, {0x23, 0, 0, 0, 0, 0, 0, 0, 0xFC}, 0, 12, 0, 0, disk_fmt},
      {"read format capacities cut", false, {0x23, 0, 0, 0, 0, 0, 0, 0, 6}, 0, 6, 0, 0,
       "00 00 00 0C 00 00"},
      {"inquiry 36 on the disk", false, {0x12, 0, 0, 0, 36}, 0, 36, 0, 0,
       "00 00 03 02 1F 00 00 10 4B 41 56 52 4F 20 20 00 4B 41 56 52 4F 20 48 41 52 44 44 49 53 "
       "4B 20 00 31 2E 30 00"},
      {"inquiry 36 on the CD", true, {0x12, 0, 0, 0, 36}, 0, 36, 0, 0,
       "05 80 03 02 1F 00 00 10 4B 41 56 52 4F 20 20 00 4B 41 56 52 4F 20 43 44 2D 52 4F 4D 20 "
       "20 20 00 31 2E 30 00"},
      {"inquiry 36 on LUN 1", false, {0x12, 0, 0, 0, 36}, 1, 36, 0, 0,
       "7F 00 03 02 1F 00 00 10 4B 41 56 52 4F 20 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 31 2E 30 00"},
      {"inquiry 5 goes on", false, {0x12, 0, 0, 0, 5}, 0, 5, 0, 0, "00 00 03 02 00"},
      {"inquiry 4 refused", false, {0x12, 0, 0, 0, 4}, 0, 0, 2, 5, ""},
      {"inquiry command support", false, {0x12, 2, 0, 0, 36}, 0, 0, 2, 5, ""},
      {"inquiry page code without EVPD", false, {0x12, 0, 0x80, 0, 36}, 0, 0, 2, 5, ""},
      {"VPD pages", true, {0x12, 1, 0x00, 0, 64}, 0, 7, 0, 0, "05 00 00 03 00 80 83"},
      {"VPD serial", false, {0x12, 1, 0x80, 0, 64}, 0, 12, 0, 0,
       "00 80 00 08 31 32 33 34 35 36 37 38"},
      {"VPD serial cut", false, {0x12, 1, 0x80, 0, 5}, 0, 9, 0, 0, "00 80 00 05 31 32 33 34 35"},
      {"VPD identification", false, {0x12, 1, 0x83, 0, 64}, 0, 18, 0, 0,
       "00 83 00 0D 02 00 00 0A 53 43 53 49 20 64 72 69 76 65"},
      {"VPD small", false, {0x12, 1, 0x00, 0, 3}, 0, 0, 2, 5, ""},
      {"VPD unknown page", false, {0x12, 1, 0x81, 0, 64}, 0, 0, 2, 5, ""},
      {"mode sense 0x3F on the CD", true, {0x1A, 0, 0x3F, 0, 255}, 0, 46, 0, 0,
       "2A 00 80 00 08 12 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 2A 14 03 00 7F FF "
       "2D 00 22 60 00 00 08 00 0B 00 00 00 0B 00 0B 00"},
      {"mode sense(10) 0x3F on the disk", false, {0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 255}, 0, 24, 0,
       0, "14 00 00 00 08 12 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"mode sense capabilities cut", true, {0x1A, 0, 0x2A, 0, 8}, 0, 8, 0, 0,
       "16 00 80 00 2A 14 03 00"},
      {"mode sense page 4", false, {0x1A, 0, 0x04, 0, 255}, 0, 4, 0, 0, "00 00 00 00"},
      {"mode sense capabilities on the disk", false, {0x1A, 0, 0x2A, 0, 255}, 0, 4, 0, 0,
       "00 00 00 00"},
      {"start stop", false, {0x1B, 0, 0, 0, 0x01}, 0, 0, 0, 0, ""},
      {"prevent", false, {0x1E, 0, 0, 0, 0x01}, 0, 0, 0, 0, ""},
      {"reserve(6)", false, {0x16}, 0, 0, 0, 0, ""},
      {"reserve(6) third party", false, {0x16, 1}, 0, 0, 2, 5, ""},
      {"release(10)", false, {0x57, 0}, 0, 0, 0, 0, ""},
      {"release(10) bits", false, {0x57, 2}, 0, 0, 2, 5, ""},
      {"verify", false, {0x2F}, 0, 0, 0, 0, ""},
      {"synchronize cache", false, {0x35}, 0, 0, 0, 0, ""},
      {"get configuration", false, {0x46, 0, 0, 0, 0, 0, 0, 0, 8}, 0, 8, 0, 0,
       "00 00 00 00 00 00 00 08"},
      {"report luns", false, {0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 16}, 0, 16, 0, 0,
       "00 00 00 08 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"report luns small", false, {0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 8}, 0, 0, 2, 5, ""},
      {"read toc on the disk", false, {0x43, 0, 0, 0, 0, 0, 0, 0, 255}, 0, 0, 2, 5, ""},
      {"unknown command", false, {0x04}, 0, 0, 2, 5, ""},
      {"group 3 command", false, {0x7F}, 0, 0, 2, 5, ""},
      {"group 6 command", false, {0xC0}, 0, 0, 2, 5, ""},
      {"request sense 3", false, {0x03, 0, 0, 0, 3}, 0, 0, 2, 5, ""},
      {"read on LUN 2", false, rw10(0x28, 0, 1), 2, 0, 2, 5, ""},
      {"test unit ready on CDB LUN 1", false, {0x00, 0x20}, 0, 0, 2, 5, ""},
      {"request sense on LUN 1 runs", false, {0x03, 0x20, 0, 0, 18}, 0, 4, 0, 0, "F0 00 05 00"},
  };
  for (const auto &c : cases) {
    owner_t &o = c.on_cd ? cd : disk;
    outcome_t r = run(o, c.cdb, c.lun);
    EXPECT_EQ(c.sent, r.sent) << c.name;
    EXPECT_EQ(c.status, r.status) << c.name;
    // Exactly one completion per command: 0 would mean it never ended, 2 that it was reported
    // twice.
    EXPECT_EQ(1, r.dones) << c.name;
    EXPECT_EQ(c.sense, o.target->get_sense()) << c.name;
    // An empty string still checks that no data came in; null skips the check, as for the READ(16)
    // row whose bytes are random.
    if (c.reply) {
      EXPECT_EQ(c.reply, hex(r.data)) << c.name;
    }
  }
  // Nothing of the refused write reached the file.
  EXPECT_EQ(disk_bytes, kvtest::read_file(disk_path));
}

TEST_F(ScsiTarget, InquiryLengthsAndStrings) {
  outcome_t r = run(disk, {0x12, 0, 0, 0x01, 0x2C});  // alloc 300
  // The reply stops at 256 bytes although 300 were allowed. Byte 4 counts the bytes after itself,
  // so it is 256 - 5 = 251, just as the 36-byte replies in the table carry 31 (0x1F).
  EXPECT_EQ(256, r.sent);
  ASSERT_EQ(256u, r.data.size());
  EXPECT_EQ(251, (uint8_t)r.data[4]);
  EXPECT_EQ(std::string(220, '\0'), r.data.substr(36));
  owner_t tcq_owner;
  // The second argument is what differs from the fixture's targets: with 1, byte 7 of the reply is
  // 0x12 instead of 0x10. Declared after its owner, this target is destroyed before it.
  scsi_device_t tcq(image, 1, on_complete, &tcq_owner);
  tcq_owner.target = &tcq;
  EXPECT_EQ(0x12, (uint8_t)run(tcq_owner, {0x12, 0, 0, 0, 36}).data[7]);
  // Each target has the next serial number.
  EXPECT_EQ("12345678", std::string(disk.target->get_serial_number()));
  EXPECT_EQ("12345679", std::string(cd.target->get_serial_number()));
  // The numbers follow the order of construction: disk and cd in SetUp, then this one.
  EXPECT_EQ("12345680", std::string(tcq.get_serial_number()));
}

TEST_F(ScsiTarget, DiskReadsAndWritesInChunks) {
  // 300 blocks: a full 128 KiB chunk and the rest.
  outcome_t r = run(disk, rw10(0x28, 17, 300));
  EXPECT_EQ(300 * 512, r.sent);
  // 300 blocks are 153600 bytes: 131072 in the first chunk and 22528 in the second.
  EXPECT_EQ(2, r.chunks);
  EXPECT_EQ(0, r.status);
  EXPECT_TRUE(r.data == disk_bytes.substr(17 * 512, 300 * 512)) << "the file's bytes";
  // READ(6) and READ(16) reach the same bytes.
  r = run(disk, {0x08, 0x00, 0x01, 0x02, 3});
  EXPECT_TRUE(r.data == disk_bytes.substr(0x102 * 512, 3 * 512));
  // Block 599 with a count of 1 ends exactly at 600, the highest end the range check lets through.
  r = run(disk, rw16(0x88, kDiskBlocks - 1, 1));
  EXPECT_TRUE(r.data == disk_bytes.substr((kDiskBlocks - 1) * 512, 512));

  // A write of 270 blocks in two chunks, then the file compared with the
  // copy: it differs exactly there.
  std::string pattern(270 * 512, '\0');
  for (size_t i = 0; i < pattern.size(); i++) pattern[i] = (char)(i * 7 + 3);
  const std::string before = dir + "/before.img";
  // The copy is made before the write so that cmp has the old contents to compare with.
  sh("cp " + disk_path + " " + before);
  r = run(disk, rw10(0x2A, 100, 270), 0, pattern);
  EXPECT_EQ(-270 * 512, r.sent);
  EXPECT_EQ(2, r.chunks);
  EXPECT_EQ(0, r.status);
  std::string after = kvtest::read_file(disk_path);
  ASSERT_EQ(disk_bytes.size(), after.size()) << "the file did not grow";
  EXPECT_TRUE(after.substr(100 * 512, pattern.size()) == pattern);
  // cmp lists the differing bytes, numbered from 1: all inside the range.
  std::string diff = kvtest::shell_output("cmp -l " + before + " " + disk_path +
                                          " | awk '{print $1}' | sed -n '1p;$p'");
  unsigned long first = 0, last = 0;
  // sed prints the first and the last line of the list, so two numbers are read only if at least
  // two bytes differ.
  ASSERT_EQ(2, sscanf(diff.c_str(), "%lu %lu", &first, &last)) << diff;
  // Block 100 starts at offset 51200, which cmp numbers 51201. The bounds are not equalities
  // because a random byte at either edge may already equal the pattern.
  EXPECT_GE(first, 100ul * 512 + 1);
  EXPECT_LE(last, 370ul * 512);
  // The last block is writable, one more is not.
  r = run(disk, rw10(0x2A, kDiskBlocks - 1, 1), 0, std::string(512, 'x'));
  EXPECT_EQ(0, r.status);
  r = run(disk, rw10(0x2A, kDiskBlocks, 1), 0, std::string(512, 'y'));
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(disk_bytes.size(), kvtest::read_file(disk_path).size());
}

TEST_F(ScsiTarget, CdReadsTocAndRefusesWrites) {
  outcome_t r = run(cd, rw10(0x28, 16, 32));
  EXPECT_EQ(65536, r.sent);
  EXPECT_EQ(0, r.status);
  EXPECT_TRUE(r.data == iso_bytes.substr(16 * 2048, 65536)) << "block after block";
  // 80 blocks: 64 in the first chunk.
  r = run(cd, rw10(0x28, 0, 80));
  // 80 blocks of 2048 bytes are 163840: 64 blocks fill the 131072-byte chunk and 16 are left for
  // the second.
  EXPECT_EQ(2, r.chunks);
  EXPECT_TRUE(r.data == iso_bytes.substr(0, 80 * 2048));
  r = run(cd, rw10(0x28, cd_blocks() - 1, 2));
  EXPECT_EQ(2, r.status) << "the last block is past the medium";

  // READ TOC: the drive's own answer, cut to alloc.
  for (int format : {0, 1}) {
    for (int msf : {0, 1}) {
      uint8_t want[1024];
      int want_len = 0;
      // The drive is asked directly for the expected table, so the comparison shows whether the
      // target passes format and msf on unchanged. In the command block msf is bit 1 of byte 1 and
      // the format is byte 2.
      ASSERT_TRUE(drive->read_toc(want, &want_len, msf, 0, format));
      r = run(cd, {0x43, (uint8_t)(msf << 1), (uint8_t)format, 0, 0, 0, 0, 0, 255});
      EXPECT_EQ(0, r.status);
      EXPECT_EQ(std::string((const char *)want, (size_t)want_len), r.data) << format << msf;
      r = run(cd, {0x43, (uint8_t)(msf << 1), (uint8_t)format, 0, 0, 0, 0, 0, 4});
      EXPECT_EQ(std::string((const char *)want, 4), r.data);
    }
  }
  // Byte 6 is the starting track.
  r = run(cd, {0x43, 0, 0, 0, 0, 0, 5, 0, 255});
  EXPECT_EQ(2, r.status) << "no track 5";
  EXPECT_EQ(5, cd.target->get_sense());

  // A write is taken and fails once its data would arrive.
  r = run(cd, rw10(0x2A, 0, 1), 0, std::string(2048, 'w'));
  EXPECT_EQ(-2048, r.sent);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(4, cd.target->get_sense());
  EXPECT_EQ(iso_bytes, kvtest::read_file(iso_path));
}

TEST_F(ScsiTarget, SenseAfterNotReadyAndEject) {
  kvtest::module_log_capture_c log(cd.target);
  // Some other failure first: the short form even with room for 18.
  run(cd, {0x04});
  // The long form needs both key 2 and room for 18 bytes; here the room is there but the key is 5,
  // so 4 bytes come back.
  EXPECT_EQ("F0 00 05 00", hex(run(cd, {0x03, 0, 0, 0, 18}).data));
  EXPECT_EQ(0, cd.target->get_sense()) << "REQUEST SENSE itself is good";
  // Eject: the medium is gone and TEST UNIT READY says not ready.
  EXPECT_EQ(0, run(cd, {0x1B, 0, 0, 0, 0x02}).status);
  EXPECT_FALSE(cd.target->get_inserted());
  EXPECT_EQ(2, run(cd, {0x00}).status);
  EXPECT_EQ("F0 00 02 00", hex(run(cd, {0x03, 0, 0, 0, 17}).data)) << "alloc 17: short form";
  // The REQUEST SENSE above has cleared the key, so the not-ready failure is provoked again before
  // asking with room for 18 bytes.
  EXPECT_EQ(2, run(cd, {0x00}).status);
  EXPECT_EQ("F0 00 02 00 00 00 00 0A 00 00 00 00 3A 00 00 00 00 00", hex(run(cd, {0x03, 0, 0, 0, 18}).data));
  // Prevent shows in the capabilities page.
  run(cd, {0x1E, 0, 0, 0, 0x01});
  EXPECT_TRUE(cd.target->get_locked());
  // Byte 10 is byte 6 of the page, after the 4-byte header. It reads 2D in the command table, and
  // preventing removal adds bit 0x02, giving 2F.
  EXPECT_EQ(0x2F, (uint8_t)run(cd, {0x1A, 0, 0x2A, 0, 255}).data[10]);
  EXPECT_TRUE(log.has("Prevent Allow Medium Removal (prevent = 1)"));
  // Start without eject on a disk does nothing to it.
  run(disk, {0x1B, 0, 0, 0, 0x02});
  EXPECT_TRUE(disk.target->get_inserted());
  // Inserting again reads the medium's size anew.
  ASSERT_TRUE(drive->insert_cdrom());
  // The drive gets its medium back first, then the target is told; the eject had cleared the
  // target's own inserted flag.
  cd.target->set_inserted(true);
  EXPECT_EQ(0, run(cd, {0x00}).status);
}

TEST_F(ScsiTarget, ShortImageRefusesEveryAccess) {
  // The flat image reports the odd size and opens it all the same.
  const std::string small = dir + "/small.img";
  // 100 bytes do not fill one 512-byte block, so the image has no block that can be addressed.
  kvtest::write_file(small, std::string(100, 'z'));
  default_image_t img;
  ASSERT_GE(img.open(small.c_str()), 0);
  owner_t o;
  scsi_device_t t(&img, 0, on_complete, &o);
  o.target = &t;
  EXPECT_EQ(2, run(o, rw10(0x28, 0, 1)).status);
  EXPECT_EQ(4, t.get_sense());
  // On the full disk a read of 0 blocks succeeds; here even that fails, because its start address
  // is already outside the medium.
  EXPECT_EQ(2, run(o, rw10(0x28, 0, 0)).status) << "no block 0 at all";
  EXPECT_EQ(2, run(o, rw10(0x2A, 0, 1), 0, std::string(512, 'q')).status);
  EXPECT_EQ(2, run(o, {0x25}).status);
  EXPECT_EQ(2, t.get_sense());
  EXPECT_EQ(std::string(100, 'z'), kvtest::read_file(small));
}

TEST_F(ScsiTarget, TagsBuffersAndSavedState) {
  kvtest::module_log_capture_c log(disk.target);
  const uint8_t read1[16] = {0x28, 0, 0, 0, 0, 0, 0, 0, 1};
  // Sent directly and not through run(), so nothing reads the data and the command stays open
  // under tag 7.
  EXPECT_EQ(512, disk.target->scsi_send_command(7, read1, 0));
  EXPECT_NE(nullptr, disk.target->scsi_get_buf(7));
  // Reusing a tag that is still open is logged, yet the new command is accepted and returns its
  // 512 bytes.
  EXPECT_EQ(512, disk.target->scsi_send_command(7, read1, 0));
  EXPECT_TRUE(log.has("tag 0x7 already in use"));
  // One cancel is enough after two sends with this tag: the buffer, read and write calls below all
  // find it unknown.
  disk.target->scsi_cancel_io(7);
  EXPECT_EQ(nullptr, disk.target->scsi_get_buf(7));
  EXPECT_TRUE(log.has("bad buffer tag 0x7"));
  // An unknown tag is logged without a callback; on_complete would fail its tag check, as disk.tag
  // is still 0 at this point.
  disk.target->scsi_read_data(7);
  EXPECT_TRUE(log.has("bad read tag 0x7"));
  disk.target->scsi_write_data(7);
  EXPECT_TRUE(log.has("bad write tag 0x7"));
  // The sense key is the saved state.
  run(disk, {0x04});
  kv_list_c root(nullptr, "root", 4);
  disk.target->register_state(&root, "scsidev");
  kv_list_c *list = dynamic_cast<kv_list_c *>(root.get_by_name("scsidev"));
  ASSERT_NE(nullptr, list);
  kv_param_num_c *sense = dynamic_cast<kv_param_num_c *>(list->get_by_name("sense"));
  ASSERT_NE(nullptr, sense);
  EXPECT_EQ(5, sense->get64());
  // Setting the parameter changes the target's live key, not a copy: the next REQUEST SENSE
  // answers with the long not-ready form although no command failed that way.
  sense->set(2);
  EXPECT_EQ("F0 00 02 00 00 00 00 0A 00 00 00 00 3A 00 00 00 00 00",
            hex(run(disk, {0x03, 0, 0, 0, 18}).data));
}

}  // namespace
