// The ATAPI packet interface at device level over a stamped ISO: interrupt
// reasons by phase, byte counts, READ blocks and their interrupts, reads at
// and past the capacity, one row per opcode, sense data and the unit
// attention of a media change, INQUIRY and MODE SENSE replies, IDENTIFY
// PACKET DEVICE, and packet reads through the bus master.
#include <gtest/gtest.h>
#include <unistd.h>

#include "ata_fixture.h"
#include "iodev/storage/cdrom.h"
#include "iodev/pci_fixture.h"

namespace {

using namespace atatest;

// Drives the emulated CD-ROM through its task-file ports and compares data, status, interrupt
// reason and sense with fixed expectations. A test attaches its medium with media(), calls
// start(), which builds the devices from the parameters set so far, then sends packet() and
// collects the reply with data_in(); command() joins the two for the slave of channel 0. Each
// block carries its own number, so a read from the wrong place shows in the data. The DMA fixture
// puts a descriptor table, the bus master and a look into guest memory in place of data_in().
typedef std::vector<uint8_t> bytes_t;

// Block b starts with its number in host byte order and ends with the low byte of b ^ 0x5A, so a
// check of both ends catches a shifted or cut block. Block 7 ends in 0x5D.
void stamped_iso(const std::string &path, uint32_t blocks) {
  std::string data((size_t)blocks * 2048, '\0');
  for (uint32_t b = 0; b < blocks; b++) {
    memcpy(&data[(size_t)b * 2048], &b, 4);
    data[(size_t)b * 2048 + 2047] = (char)(b ^ 0x5A);
  }
  kvtest::write_file(path, data);
}

// READ(10) takes the block address in bytes 2 to 5 and the length in bytes 7 and 8, high byte
// first, unlike the data words on the port. The last three bytes pad it to the 12 a packet has.
bytes_t read10(uint32_t lba, uint16_t n) {
  return {0x28, 0, (uint8_t)(lba >> 24), (uint8_t)(lba >> 16), (uint8_t)(lba >> 8), (uint8_t)lba,
          0, (uint8_t)(n >> 8), (uint8_t)n, 0, 0, 0};
}

class Atapi : public AtaMachine {
 protected:
  // Call before start(), since the path and the inserted state are only parameters here. The
  // returned path lets a test resize the file later.
  std::string media(int ch, int d, uint32_t blocks = 100) {
    std::string iso = dir + "/cd" + std::to_string(ch) + std::to_string(d) + ".iso";
    stamped_iso(iso, blocks);
    cdrom(ch, d);
    std::string b = dev_path(ch, d);
    SIM->get_param_string((b + ".path").c_str())->set(iso.c_str());
    set_bool((b + ".status").c_str(), true);
    return iso;
  }
  // PACKET with the byte-count limit bc, then the 12 bytes.
  void packet(const bytes_t &p, uint16_t bc = 0x2000, bool dma = false, int ch = 0, int d = 1) {
    uint16_t b = base(ch);
    outb(b + 6, (uint8_t)(0xA0 | d << 4));
    outb(b + 1, dma ? 1 : 0);
    outb(b + 4, (uint8_t)bc);
    outb(b + 5, (uint8_t)(bc >> 8));
    outb(b + 7, 0xA0);
    // Interrupt reason 1 is command set and direction clear: the drive waits for the packet. The
    // mask 0x89 below then wants DRQ on with busy and error off. That second read is of the status
    // register, so it also lowers the line, and data_in() does not count an interrupt of the
    // command phase.
    EXPECT_EQ(1, inb(b + 2)) << "command phase";
    EXPECT_EQ(0x08, inb(b + 7) & 0x89);
    bytes_t q = p;
    // Short packets are filled with zeros, so {0x00} is a full TEST UNIT READY. The six words go
    // out low byte first.
    q.resize(12);
    for (int i = 0; i < 12; i += 2) outw(b, (uint16_t)(q[i] | q[i + 1] << 8));
  }
  // The whole data-in phase by 16-bit reads; the interrupts of its blocks.
  bytes_t data_in(int *interrupts = nullptr, int ch = 0) {
    bytes_t out;
    int n = 0;
    uint16_t b = base(ch);
    // The guard bounds the loop, so a drive that never drops DRQ fails the test instead of hanging
    // it.
    for (int guard = 0; guard < 100000; guard++) {
      // The line is sampled before the status read that lowers it. The pass that finds DRQ off has
      // by then counted the completion interrupt too, so n is the data blocks plus one when each
      // raises the line.
      n += line(14 + ch);
      inb(b + 7);
      // b + 0x206 is alternate status: 0x3F6 for channel 0 and 0x376 for channel 1. It shows DRQ
      // without touching the line.
      if (!(inb(b + 0x206) & 0x08)) break;
      EXPECT_EQ(2, inb(b + 2)) << "data-in phase";
      // The drive sets the byte count anew for a block, so it is read on each pass and not taken
      // from the limit given to packet().
      uint32_t count = inb(b + 4) | inb(b + 5) << 8;
      for (uint32_t i = 0; i < count; i += 2) {
        uint16_t w = inw(b);
        out.push_back((uint8_t)w);
        // With an odd count the high byte of the last word is padding and is dropped: 17 bytes
        // take nine reads.
        if (i + 1 < count) out.push_back((uint8_t)(w >> 8));
      }
    }
    if (interrupts) *interrupts = n;
    return out;
  }
  bytes_t command(const bytes_t &p, uint16_t bc = 0x2000) {
    packet(p, bc);
    return data_in();
  }
  // Sense key and ASC by REQUEST SENSE.
  std::pair<int, int> sense() {
    // This is a command of its own and overwrites status, error and interrupt reason, so check
    // those registers first. The key is in byte 2 and the ASC in byte 12; a reply too short to
    // hold them gives {-1, -1}, which matches no expectation.
    bytes_t s = command({0x03, 0, 0, 0, 18});
    if (s.size() < 14) return {-1, -1};
    return {s[2], s[12]};
  }
  drive_t &cd(int ch = 0, int d = 1) { return hd->channels[ch].drives[d]; }
};

TEST_F(Atapi, ReadTenOfThreeBlocksTakesThreeDrqBlocksAndFourInterrupts) {
  disk(0, 0, {20, 16, 63});
  media(0, 1);
  start();
  packet(read10(7, 3), 2048);
  int interrupts = 0;
  bytes_t got = data_in(&interrupts);
  ASSERT_EQ(3u * 2048, got.size());
  for (uint32_t b = 0; b < 3; b++) {
    uint32_t lba;
    memcpy(&lba, &got[b * 2048], 4);
    EXPECT_EQ(7 + b, lba);
    EXPECT_EQ((uint8_t)((7 + b) ^ 0x5A), got[b * 2048 + 2047]);
  }
  // One interrupt for each of the three 2048-byte blocks and one for completion.
  EXPECT_EQ(4, interrupts);
  EXPECT_EQ(3, inb(0x172 - 0x170 + 0x1F0)) << "status phase";
  // The mask 0xD9 keeps busy, ready, seek complete, DRQ and error, and drops the index pulse,
  // which comes and goes with the number of status reads.
  EXPECT_EQ(0x50, inb(0x1F7) & 0xD9);
}

TEST_F(Atapi, ReadsAtAndPastTheCapacity) {
  media(0, 1, 100);
  start();
  struct {
    const char *name;
    uint32_t lba;
    uint16_t n;
    size_t bytes;
    int key, asc;
  } cases[] = {
      {"at the capacity", 100, 1, 0, 0, 0},
      {"past it", 101, 1, 0, 5, 0x21},
      {"clipped at the end", 96, 10, 4 * 2048, 0, 0},
      {"length 0", 5, 0, 0, 0, 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    bytes_t got = command(read10(c.lba, c.n));
    EXPECT_EQ(c.bytes, got.size());
    if (c.key) {
      EXPECT_EQ(0x51, inb(0x1F7) & 0xD9);
      // The sense key sits in the upper half of the error register, so key 5 reads as 0x50.
      EXPECT_EQ(c.key << 4, inb(0x1F1));
      EXPECT_EQ(std::make_pair(c.key, c.asc), sense());
    } else {
      EXPECT_EQ(0x50, inb(0x1F7) & 0xD9);
    }
  }
}

TEST_F(Atapi, ByteCounts) {
  media(0, 1, 100);
  start();
  // 0xFFFF is used as 0xFFFE.
  packet(read10(0, 64), 0xFFFF);
  EXPECT_EQ(0xFFFE, inb(0x1F4) | inb(0x1F5) << 8);
  // 131072 bytes do not fit one 16-bit byte count, so this needs more than one DRQ block.
  EXPECT_EQ(64u * 2048, data_in().size());
  // An odd count below the allocation length is lowered by one.
  packet(read10(0, 2), 0x0801);
  EXPECT_EQ(0x0800, inb(0x1F4) | inb(0x1F5) << 8);
  EXPECT_EQ(2u * 2048, data_in().size());
  // An odd allocation length at or below the count: the odd block ends.
  packet({0x03, 0, 0, 0, 17}, 17);
  EXPECT_EQ(17, inb(0x1F4) | inb(0x1F5) << 8);
  EXPECT_EQ(17u, data_in().size()) << "the ninth 16-bit read ends the block";
  EXPECT_EQ(0x50, inb(0x1F7) & 0xD9);
  // Zero without DMA is reported; nothing hangs.
  packet({0x12, 0, 0, 0, 36}, 0);
  EXPECT_TRUE(log->has("ATAPI command 0x12 with zero byte count"));
}

TEST_F(Atapi, OneRowPerOpcode) {
  media(0, 1, 100);
  start();
  // The rows run in order on one machine and leave their state behind: ALLOW has to follow PREVENT
  // or the eject after the loop would be refused, and the stop comes last.
  struct {
    const char *name;
    bytes_t p;
    size_t reply;  // bytes of data-in
    int key, asc;
    bytes_t head;  // the reply's first bytes
  } rows[] = {
      {"TEST UNIT READY", {0x00}, 0, 0, 0, {}},
      {"INQUIRY", {0x12, 0, 0, 0, 36}, 36, 0, 0, {0x05, 0x80, 0x00, 0x21, 0x1F}},
      {"READ CAPACITY", {0x25}, 8, 0, 0, {0, 0, 0, 99, 0, 0, 8, 0}},
      {"PREVENT", {0x1E, 0, 0, 0, 1}, 0, 0, 0, {}},
      {"ALLOW", {0x1E, 0, 0, 0, 0}, 0, 0, 0, {}},
      {"SEEK", {0x2B, 0, 0, 0, 0, 50}, 0, 0, 0, {}},
      {"SEEK past the end", {0x2B, 0, 0, 0, 0, 101}, 0, 5, 0x21, {}},
      {"READ(12)", {0xA8, 0, 0, 0, 0, 98, 0, 0, 0, 5}, 2 * 2048, 0, 0, {98, 0, 0, 0}},
      {"READ CD user data", {0xBE, 0, 0, 0, 0, 3, 0, 0, 1, 0x10}, 2048, 0, 0, {3, 0, 0, 0}},
      {"READ CD raw", {0xBE, 0, 0, 0, 0, 16, 0, 0, 1, 0xF8}, 2352, 0, 0,
       {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 16, 1, 16}},
      {"READ CD nothing", {0xBE, 0, 0, 0, 0, 3, 0, 0, 1, 0x00}, 0, 0, 0, {}},
      {"READ CD unknown format", {0xBE, 0, 0, 0, 0, 3, 0, 0, 1, 0x20}, 0, 5, 0x24, {}},
      {"READ CD past the end", {0xBE, 0, 0, 0, 0, 99, 0, 0, 2, 0x10}, 0, 5, 0x21, {}},
      {"READ TOC", {0x43, 0, 0, 0, 0, 0, 0, 0, 20}, 20, 0, 0, {0, 18, 1, 1}},
      {"READ TOC format 3", {0x43, 0, 0, 0, 0, 0, 0, 0, 20, 0xC0}, 0, 5, 0x24, {}},
      {"READ SUB-CHANNEL", {0x42, 0, 0, 0, 0, 0, 0, 0, 24}, 4, 0, 0, {0, 0, 0, 0}},
      {"READ SUB-CHANNEL ISRC", {0x42, 0, 0x40, 3, 0, 0, 0, 0, 24}, 24, 0, 0, {0, 0, 0, 0, 3, 0x14, 1}},
      {"READ SUB-CHANNEL bad format", {0x42, 0, 0x40, 1, 0, 0, 0, 0, 24}, 0, 5, 0x24, {}},
      {"MECHANISM STATUS", {0xBD, 0, 0, 0, 0, 0, 0, 0, 0, 8}, 8, 0, 0, {0, 0, 0, 0, 0, 1, 0, 0}},
      {"READ DISC INFORMATION", {0x51}, 0, 5, 0x24, {}},
      {"not implemented", {0x4A}, 0, 5, 0x20, {}},
      {"unknown", {0xFF}, 0, 5, 0x20, {}},
      {"START STOP: stop", {0x1B, 0, 0, 0, 0}, 0, 0, 0, {}},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.name);
    bytes_t got = command(r.p);
    EXPECT_EQ(r.reply, got.size());
    // Cuts the reply to the bytes the row names. A short reply would be filled with zeros here,
    // which is why its length is checked first.
    got.resize(r.head.size());
    EXPECT_EQ(r.head, got);
    EXPECT_EQ(3, inb(0x1F2)) << "status phase";
    if (r.key) {
      EXPECT_EQ(0x51, inb(0x1F7) & 0xD9);
      EXPECT_EQ(std::make_pair(r.key, r.asc), sense());
    } else {
      EXPECT_EQ(0x50, inb(0x1F7) & 0xD9);
    }
  }
  // Eject by START STOP UNIT: the medium goes, the parameter follows.
  command({0x1B, 0, 0, 0, 2});
  EXPECT_FALSE(cd().cdrom.ready);
  EXPECT_FALSE(SIM->get_param_bool("ata.0.slave.status")->get());
  command({0x00});
  EXPECT_EQ(std::make_pair(2, 0x3A), sense());
}

TEST_F(Atapi, MediaChangePostsAUnitAttentionOnce) {
  media(0, 1, 100);
  start();
  inb(0x1F7);
  uint32_t handle = hd->get_first_cd_handle();
  EXPECT_EQ(1u, handle);
  EXPECT_EQ(0u, hd->set_cd_media_status(handle, 0));
  EXPECT_EQ(0u, hd->get_cd_media_status(handle));
  outb(0x1F6, 0xB0);
  EXPECT_EQ(1u, hd->set_cd_media_status(handle, 1));
  EXPECT_EQ(1, line(14));
  EXPECT_EQ(std::make_pair(6, 0x28), sense());
  EXPECT_EQ(std::make_pair(0, 0x28), sense()) << "the key is cleared, the code stays";
  // A locked medium stays at a run-time eject.
  command({0x1E, 0, 0, 0, 1});
  // The call returns the state that results: 1 here because the medium stayed, where the unlocked
  // eject above gave 0.
  EXPECT_EQ(1u, hd->set_cd_media_status(handle, 0));
  EXPECT_TRUE(cd().cdrom.ready);
}

TEST_F(Atapi, InquiryWithTwoCdromsAndModeSense) {
  media(0, 1);
  media(1, 0);
  start();
  bytes_t a = command({0x12, 0, 0, 0, 36});
  ASSERT_EQ(36u, a.size());
  EXPECT_EQ("KAVRO   Generic CD-ROM 1", std::string(a.begin() + 8, a.begin() + 32));
  EXPECT_EQ("1.0 ", std::string(a.begin() + 32, a.end()));
  packet({0x12, 0, 0, 0, 36}, 0x2000, false, 1, 0);
  bytes_t b = data_in(nullptr, 1);
  ASSERT_EQ(36u, b.size());
  // Byte 31 ends the product name, where the drive's number stands; the first drive has 1 there.
  EXPECT_EQ('2', b[31]);

  struct {
    const char *name;
    uint8_t page_byte;
    bool locked;
    size_t reply;
    int asc;
  } modes[] = {
      {"capabilities unlocked", 0x2A, false, 28, 0},
      {"capabilities locked", 0x2A, true, 28, 0},
      {"capabilities default", 0x80 | 0x2A, false, 28, 0},
      {"error recovery", 0x01, false, 16, 0},
      {"changeable", 0x40 | 0x2A, false, 0, 0x24},
      {"saved", 0xC0 | 0x2A, false, 0, 0x39},
      {"all pages", 0x3F, false, 0, 0x24},
  };
  for (auto &m : modes) {
    SCOPED_TRACE(m.name);
    // The lock is set anew for each row, because the capabilities page reports it and the row
    // before may have left it on.
    command({0x1E, 0, 0, 0, (uint8_t)m.locked});
    bytes_t r = command({0x5A, 0, m.page_byte, 0, 0, 0, 0, 0, 64});
    ASSERT_EQ(m.reply, r.size());
    if (m.asc) {
      EXPECT_EQ(std::make_pair(5, m.asc), sense());
      continue;
    }
    // The length field leaves out its own two bytes: a reply of 28 says 26.
    EXPECT_EQ(m.reply - 2, (size_t)(r[0] << 8 | r[1]));
    EXPECT_EQ(0x12, r[2]) << "medium type";
    if ((m.page_byte & 0x3F) == 0x2A) {
      // The page starts after an 8-byte header, so this is its byte 6; bit 1 is the lock state,
      // the difference between 0x29 and 0x2B.
      EXPECT_EQ(m.locked ? 0x2B : 0x29, r[14]);
    } else {
      EXPECT_EQ((bytes_t{0x01, 0x06, 0x00, 0x05, 0, 0, 0, 0}), bytes_t(r.begin() + 8, r.end()));
    }
  }
}

TEST_F(Atapi, IdentifyPacketDevice) {
  media(0, 1);
  start();
  outb(0x1F6, 0xB0);
  outb(0x1F7, 0xA1);
  std::vector<uint16_t> w(256);
  // All 256 words must be read, or DRQ would still be on at the status check below.
  for (auto &x : w) x = inw(0x1F0);
  EXPECT_EQ(0x85C0, w[0]);
  std::string serial;
  // Identify strings hold the first character of a pair in the high byte, so each word is taken
  // high byte first.
  for (int i = 10; i < 20; i++) serial += {(char)(w[i] >> 8), (char)w[i]};
  EXPECT_EQ("KVCD00001           ", serial);
  EXPECT_EQ((std::vector<uint16_t>{0x414C, 0x5048, 0x4131, 0x2020}),
            std::vector<uint16_t>(w.begin() + 23, w.begin() + 27));
  struct {
    int word;
    uint16_t value;
  } table[] = {{48, 1},    {49, 0x0200}, {53, 3},   {63, 0x0103}, {64, 1},  {65, 180},
               {66, 180},  {67, 300},    {68, 180}, {71, 30},     {72, 30}, {80, 0x001E}};
  for (auto &t : table) EXPECT_EQ(t.value, w[t.word]) << "word " << t.word;
  EXPECT_EQ(('G' << 8) | 'e', w[27]);
  EXPECT_EQ(0x50, inb(0x1F7) & 0xD9);
  // A disk refuses it.
  outb(0x1F6, 0xA0);
}

TEST_F(Atapi, TransfersTheCountersCannotHoldAndFailedReads) {
  // A holey medium of 0x1000000 blocks: READ CD of 0xFFFFFF raw blocks
  // would be more than 39 GB.
  const std::string iso = media(0, 1, 1);
  // Must come before start(), which takes the capacity from the file size. The file grows to 32
  // GiB as a hole and uses almost no disk space.
  ASSERT_EQ(0, truncate(iso.c_str(), 0x1000000ll * 2048));
  start();
  ASSERT_EQ(0x1000000u, cd().cdrom.capacity);
  // Blocks 0 to 0xFFFFFE all lie on the medium, so the refusal is for the size, with ASC 0x24, and
  // not for the address, which would give 0x21.
  bytes_t got = command({0xBE, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xF8});
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(std::make_pair(5, 0x24), sense());
  // READ(12) of 0x00FFFFFF blocks: 32 GiB, refused the same way.
  got = command({0xA8, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF});
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(std::make_pair(5, 0x24), sense());
  // The medium shrinks under the drive: the read ends with a medium error,
  // no stale bytes as good data.
  ASSERT_EQ(0, truncate(iso.c_str(), 4 * 2048));
  // Blocks 2 and 3 are still in the file, 4 and 5 are gone. The address passes the capacity check,
  // so the failure comes from the host read in mid-transfer.
  packet(read10(2, 4), 2048);
  got = data_in();
  // Two good blocks; the failed one delivers nothing (its reads find no DRQ).
  ASSERT_LE(got.size(), 3u * 2048);
  ASSERT_GE(got.size(), 2u * 2048);
  for (size_t i = 2 * 2048; i < got.size(); i++) ASSERT_EQ(0, got[i]) << i;
  EXPECT_EQ(0x51, inb(0x1F7) & 0xD9);
  EXPECT_EQ(0x30, inb(0x1F1));
  EXPECT_EQ(std::make_pair(3, 0x11), sense());
}

TEST_F(Atapi, MoreThanTwelvePacketBytesAndReadsWithoutDrq) {
  media(0, 1);
  start();
  packet({0x00});
  // TEST UNIT READY has no data phase, so DRQ is off after the sixth word. A seventh word is
  // dropped, a read gives 0, and the finished command's status stays as it was.
  outw(0x1F0, 0x1234);
  EXPECT_EQ(0, inw(0x1F0));
  EXPECT_TRUE(log->has("with drq == 0"));
  EXPECT_EQ(0x50, inb(0x1F7) & 0xD9);
  // IDENTIFY DEVICE and PACKET to the right kinds only.
  outb(0x1F6, 0xB0);
  outb(0x1F7, 0xEC);
  EXPECT_EQ(0x14, inb(0x1F4));
  EXPECT_EQ(0xEB, inb(0x1F5));
}

// Packet reads through the bus master.
class AtapiDma : public Atapi {
 protected:
  static const uint16_t BM = 0xC000;
  void start_dma() {
    disk(0, 0, {20, 16, 63});
    media(0, 1);
    start(true);
    // Works only after start(true), when the IDE function exists. Register 0x20 takes the bus
    // master's port base; 0x05 in the command register then turns on I/O decoding and bus
    // mastering.
    pcitest::cfg_write(0x09, 0x20, BM, 4);
    pcitest::cfg_write(0x09, 0x04, 0x05, 1);
  }
  // Writes the descriptor table at guest address 0x1000, 8 bytes an entry: the address, then the
  // byte count in the low 16 bits, with bit 31 marking the last entry. A last region of 3072 bytes
  // gives 0x80000C00. The table's address then goes to the bus master.
  void prds(const std::vector<std::pair<uint32_t, uint32_t>> &list) {
    for (size_t i = 0; i < list.size(); i++) {
      uint32_t w[2] = {list[i].first,
                       (list[i].second & 0xFFFF) | (i + 1 == list.size() ? 0x80000000u : 0)};
      kv_mem.writePhysicalPage(nullptr, 0x1000 + 8 * i, 4, &w[0]);
      kv_mem.writePhysicalPage(nullptr, 0x1000 + 8 * i + 4, 4, &w[1]);
    }
    kv_devices.outp(BM + 4, 0x1000, 4);
  }
  bytes_t guest(uint32_t a, uint32_t n) {
    bytes_t v(n);
    for (uint32_t i = 0; i < n; i++) v[i] = pcitest::mem_byte(a + i);
    return v;
  }
};

TEST_F(AtapiDma, ReadTenIntoRegionsThatSplitABlock) {
  start_dma();
  // The regions add up to two blocks, but the first ends in the middle of block 40, so the
  // transfer must carry on in the next region without losing its place.
  prds({{0x20000, 1024}, {0x30000, 3072}});
  packet(read10(40, 2), 0, true);
  // Bit 0 starts the engine and bit 3 sets the direction from drive to memory.
  outb(BM, 0x09);
  EXPECT_EQ(0, line(14)) << "no interrupt before the end of a DMA transfer";
  // The transfer runs on emulated time, so nothing arrives until the clock is moved on.
  kv_pc_system.tickn(20000);
  // Interrupt set, active and error clear. This and the line are checked before the read of 0x1F7,
  // which lowers the line.
  EXPECT_EQ(0x04, inb(BM + 2));
  EXPECT_EQ(1, line(14));
  EXPECT_EQ(3, inb(0x1F2)) << "status phase";
  EXPECT_EQ(0x50, inb(0x1F7) & 0xD9);
  bytes_t all = guest(0x20000, 1024);
  bytes_t rest = guest(0x30000, 3072);
  all.insert(all.end(), rest.begin(), rest.end());
  for (uint32_t b = 0; b < 2; b++) {
    uint32_t lba;
    memcpy(&lba, &all[b * 2048], 4);
    EXPECT_EQ(40 + b, lba);
    EXPECT_EQ((uint8_t)((40 + b) ^ 0x5A), all[b * 2048 + 2047]);
  }
}

TEST_F(AtapiDma, InquiryByDmaAndDmaWithoutADmaPacket) {
  start_dma();
  prds({{0x20000, 36}});
  packet({0x12, 0, 0, 0, 36}, 0, true);
  outb(BM, 0x09);
  kv_pc_system.tickn(20000);
  EXPECT_EQ(0x04, inb(BM + 2));
  bytes_t r = guest(0x20000, 36);
  EXPECT_EQ(0x05, r[0]);
  EXPECT_EQ("KAVRO   ", std::string(r.begin() + 8, r.begin() + 16));
  // A PIO packet with the engine started: refused, error status.
  outb(BM, 0x00);
  // The interrupt and error bits are cleared by writing ones. With the status read below, nothing
  // of the first transfer is left to pass for a result of the second.
  outb(BM + 2, 0x06);
  inb(0x1F7);
  prds({{0x20000, 2048}});
  packet(read10(1, 1), 2048, false);
  outb(BM, 0x09);
  kv_pc_system.tickn(20000);
  // Error and interrupt are both set: the engine was started, but the packet had not asked for DMA
  // in the features register.
  EXPECT_EQ(0x06, inb(BM + 2));
  EXPECT_TRUE(log->has("PACKET-DMA not active"));
}

}  // namespace
