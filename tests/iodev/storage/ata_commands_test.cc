// ATA commands over images whose sectors carry their own number: the CHS,
// 28-bit and 48-bit address table with its bounds, the sector counts 0,
// READ MULTIPLE blocks and their interrupts, writes compared with the file,
// IDENTIFY DEVICE words, the refused codes and the commands without data.
#include <gtest/gtest.h>

#include "ata_fixture.h"

namespace {

using namespace atatest;

// Drives the ATA command set through the ports of channel 0 and compares the results with stamped
// images, the image file, the interrupt line and the log. A test attaches an image, calls start,
// loads the address and count registers, writes the command to 0x1F7 and moves data through 0x1F0.
// The registers have to be loaded first, since the write to 0x1F7 starts the command. Reading
// 0x1F7 lowers the interrupt line and 0x3F6 gives the same status without doing so, so status is
// polled at 0x3F6 and 0x1F7 is read to acknowledge an interrupt.
class AtaCommands : public AtaMachine {
 protected:
  // Reads count sectors at the current registers by cmd and checks each
  // against the stamp of first + i; returns the sectors that matched.
  int read_and_check(uint8_t cmd, uint64_t first, uint32_t count) {
    outb(0x1F7, cmd);
    int good = 0;
    uint8_t s[512];
    for (uint32_t i = 0; i < count; i++) {
      // Bit 3 is DRQ. A refused or finished command has it clear, so the loop ends early and the
      // count returned falls short of the one asked for.
      if (!(inb(0x3F6) & 0x08)) break;
      read_sector(0, s);
      if (is_stamp(s, first + i)) good++;
    }
    return good;
  }
  // Masks bit 1, the index mark, so that exact comparisons do not depend on it. What remains is
  // 0x50 for ready and idle, 0x51 with the error bit and 0x58 with data waiting.
  uint8_t status() { return inb(0x3F6) & ~0x02; }
};

const geometry_t small = {20, 16, 63};  // 20160 sectors

struct address_case_t {
  const char *name;
  char kind;  // 'c' CHS, 'l' 28-bit, 'e' 48-bit
  uint64_t a, b, c;  // CHS: cylinder, head, sector; else the address
  int64_t lba;       // expected sector, -1 refused
};

// With 16 heads and 63 sectors the expected number is (cylinder * 16 + head) * 63 + sector - 1, so
// 19/15/63 gives 319 * 63 + 62 = 20159, the last of 20160. Sector 64 would compute to 63, a valid
// sector of the next head, and must still be refused. The last row has 5 in its low 32 bits, so an
// address cut to 32 bits would wrongly succeed.
const address_case_t address_cases[] = {
    {"chs first", 'c', 0, 0, 1, 0},
    {"chs next head", 'c', 0, 1, 1, 63},
    {"chs next cylinder", 'c', 1, 0, 1, 1008},
    {"chs last", 'c', 19, 15, 63, 20159},
    {"chs past the cylinders", 'c', 20, 0, 1, -1},
    {"chs sector 0", 'c', 1, 0, 0, -1},
    {"chs 0/0/0", 'c', 0, 0, 0, -1},
    {"chs sector past spt", 'c', 0, 0, 64, -1},
    {"lba28 first", 'l', 0, 0, 0, 0},
    {"lba28 last", 'l', 20159, 0, 0, 20159},
    {"lba28 past the end", 'l', 20160, 0, 0, -1},
    {"lba48 last", 'e', 20159, 0, 0, 20159},
    {"lba48 past the end", 'e', 20160, 0, 0, -1},
    {"lba48 high bytes", 'e', (1ull << 32) + 5, 0, 0, -1},
};

TEST_F(AtaCommands, AddressTableAndBounds) {
  disk(0, 0, small);
  start();
  // One machine runs all the rows, so a good row after a refused one also shows that the abort
  // left the drive usable.
  for (const auto &c : address_cases) {
    SCOPED_TRACE(c.name);
    if (c.kind == 'c')
      chs(0, 0, (uint16_t)c.a, (uint8_t)c.b, (uint8_t)c.c, 1);
    else if (c.kind == 'l')
      lba28(0, 0, (uint32_t)c.a, 1);
    else
      lba48(0, 0, c.a, 1);
    // 0x24 is the 48-bit read. 0x20 serves both other kinds, which differ only in how the address
    // registers are set up.
    uint8_t cmd = c.kind == 'e' ? 0x24 : 0x20;
    // A refused row passes 0 as a dummy sector; its match count is not looked at.
    int good = read_and_check(cmd, c.lba < 0 ? 0 : (uint64_t)c.lba, 1);
    if (c.lba >= 0) {
      EXPECT_EQ(1, good);
      EXPECT_EQ(0x50, status());
    } else {
      // 0x04 in the error register is the abort bit, expected for a bad address of any of the
      // three kinds.
      EXPECT_EQ(0x51, status());
      EXPECT_EQ(0x04, inb(0x1F1));
    }
  }
}

TEST_F(AtaCommands, ChsAdvanceWrapsSectorAndHeadAndStopsAtTheLastCylinder) {
  disk(0, 0, {3, 2, 4});  // 24 sectors
  start();
  chs(0, 0, 0, 1, 3, 4);
  EXPECT_EQ(4, read_and_check(0x20, 6, 4));  // 0/1/3, 0/1/4, 1/0/1, 1/0/2
  // Sector 1/0/2 was the last one read, and the registers already hold the one after it, 1/0/3.
  EXPECT_EQ(1, inb(0x1F4));
  EXPECT_EQ(0, inb(0x1F6) & 0x0F);
  EXPECT_EQ(3, inb(0x1F3));
  chs(0, 0, 2, 1, 4, 2);
  // The count register asks for 2 sectors, but 2/1/4 is sector (2 * 2 + 1) * 4 + 3 = 23, the last
  // of the disk, so only one is read here.
  EXPECT_EQ(1, read_and_check(0x20, 23, 1));
  EXPECT_EQ(2, inb(0x1F4)) << "the last cylinder repeats";
}

TEST_F(AtaCommands, SectorCountZeroMeans256) {
  disk(0, 0, small);
  start();
  lba28(0, 0, 100, 0);
  int lines = 0;
  outb(0x1F7, 0x20);
  uint8_t s[512];
  int good = 0;
  // The limit of 300 lies above 256, so a transfer that runs too long shows up as a wrong count
  // instead of looping on.
  for (int i = 0; i < 300 && (inb(0x3F6) & 0x08); i++) {
    // The line is sampled before 0x1F7 is read, because that read lowers it. Without the read the
    // line could stay high from one sector to the next, and the sum would not prove separate
    // interrupts.
    lines += line(14);
    inb(0x1F7);
    read_sector(0, s);
    good += is_stamp(s, 100 + i);
  }
  EXPECT_EQ(256, good);
  EXPECT_EQ(256, lines) << "one interrupt per sector";
  EXPECT_EQ(0x50, status());
  // The address moved on past the last sector read.
  EXPECT_EQ(356u, inb(0x1F3) | inb(0x1F4) << 8u);
}

TEST_F(AtaCommands, ExtendedSectorCountZeroMeans65536) {
  // A holey image: only the sectors looked at are written.
  const uint64_t first = 1000, total = 70 * 16 * 63;
  // The last mark, sector 66536, lies just past the 65536 sectors asked for but inside the image
  // of 70560. It is stamped so that reading one sector too many would raise the match count to 5.
  std::vector<uint64_t> marks = {first, first + 1, first + 32767, first + 65535, first + 65536};
  std::string path = dir + "/holey.img";
  make_image(path, total, &marks);
  attach(0, 0, path, {70, 16, 63});
  start();
  lba48(0, 0, first, 0);
  outb(0x1F7, 0x24);
  uint32_t n = 0;
  std::vector<uint8_t> s(512);
  int good = 0;
  // The cap of 70000 ends the loop if DRQ never drops.
  while ((inb(0x3F6) & 0x08) && n < 70000) {
    for (int i = 0; i < 128; i++) {
      uint32_t v = ind(0x1F0);
      memcpy(&s[i * 4], &v, 4);
    }
    // Unmarked sectors are only counted. Matches come at n = 0, 1, 32767 and 65535, which covers
    // both ends and the middle of the range.
    for (uint64_t m : marks)
      if (first + n == m) good += is_stamp(s.data(), m);
    n++;
  }
  EXPECT_EQ(65536u, n);
  EXPECT_EQ(4, good) << "the sector after the last one is not read";
  EXPECT_EQ(0x50, status());
}

TEST_F(AtaCommands, ReadMultipleFiveByFourGivesTwoBlocksAndTwoInterrupts) {
  disk(0, 0, small);
  start();
  // SET MULTIPLE MODE takes the block size from the count register, so this has to come before
  // lba28 loads that register with the length of the read.
  outb(0x1F2, 4);
  outb(0x1F7, 0xC6);
  // Acknowledges the interrupt of SET MULTIPLE MODE, so that the one checked below belongs to the
  // read.
  inb(0x1F7);
  lba28(0, 0, 40, 5);
  outb(0x1F7, 0xC4);
  EXPECT_EQ(1, line(14));
  inb(0x1F7);
  uint8_t s[512];
  int good = 0;
  // Sectors 40 to 43 form the first block; sector 44 is left as a short block of its own.
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(0, line(14)) << "no interrupt inside a block";
    read_sector(0, s);
    good += is_stamp(s, 40 + i);
  }
  EXPECT_EQ(1, line(14)) << "the second block";
  EXPECT_EQ(0x58, status());
  inb(0x1F7);
  read_sector(0, s);
  good += is_stamp(s, 44);
  EXPECT_EQ(5, good);
  EXPECT_EQ(0, line(14)) << "the last block's interrupt came before it";
  EXPECT_EQ(0x50, status());
}

TEST_F(AtaCommands, WritesLandInTheirSectorsAndStrayDataIsIgnored) {
  std::string path = disk(0, 0, small);
  start();
  // Sector 10 follows the first write, which covers 7 to 9. Its bytes are kept to show at the end
  // that nothing spilled into it.
  const std::string before_next = file_bytes(path, 10 * 512, 512);
  struct {
    uint8_t cmd;
    uint32_t lba;
    uint8_t count;
    uint8_t multiple;
  } writes[] = {{0x30, 7, 3, 0}, {0xC5, 20, 5, 2}};
  // Both rows give 3 interrupts by different ways: WRITE SECTORS raises one for each of 3 sectors,
  // and WRITE MULTIPLE splits 5 sectors into blocks of 2, 2 and 1.
  for (auto &w : writes) {
    SCOPED_TRACE(w.cmd);
    if (w.multiple) {
      outb(0x1F2, w.multiple);
      outb(0x1F7, 0xC6);
      inb(0x1F7);
    }
    lba28(0, 0, w.lba, w.count);
    outb(0x1F7, w.cmd);
    EXPECT_EQ(0, line(14)) << "no interrupt before the data";
    std::string want;
    int interrupts = 0;
    for (int i = 0; i < w.count; i++) {
      ASSERT_TRUE(inb(0x3F6) & 0x08);
      uint8_t s[512];
      // The offset of 5000 makes the new stamp differ from the one already in the image: sector 7
      // receives 5007. A write that was dropped would otherwise compare equal.
      stamp_sector(s, 5000 + w.lba + i);
      write_sector(0, s);
      want.append((const char *)s, 512);
      interrupts += line(14);
      inb(0x1F7);
    }
    EXPECT_EQ(3, interrupts);
    EXPECT_EQ(0x50, status());
    // The file is compared while the machine is still running, so the data must have reached it
    // without a shutdown.
    EXPECT_EQ(want, file_bytes(path, w.lba * 512ull, w.count * 512u));
  }
  // Data after the finished WRITE SECTORS goes nowhere.
  lba28(0, 0, 9, 1);
  outb(0x1F7, 0x30);
  uint8_t s[512];
  stamp_sector(s, 9999);
  write_sector(0, s);
  // The command asked for one sector, so this second one arrives with DRQ clear and must be logged
  // and dropped instead of landing in sector 10.
  write_sector(0, s);
  EXPECT_EQ(before_next, file_bytes(path, 10 * 512, 512));
  EXPECT_TRUE(log->has("with drq == 0"));
}

TEST_F(AtaCommands, IdentifyWords) {
  // More than 16383 cylinders, and an image 5 sectors longer than them.
  const geometry_t big = {20000, 16, 63};
  const uint64_t p = 20000ull * 16 * 63, n = p + 5;
  std::string path = dir + "/big.img";
  std::vector<uint64_t> marks = {p + 2};
  make_image(path, n, &marks);
  attach(0, 0, path, {0, big.heads, big.spt});
  start();
  std::vector<uint16_t> w = identify(0, 0);
  EXPECT_EQ(0x50, status());
  // Cylinder words 1 and 54 stop at 16383, yet words 57 and 58 hold the full CHS capacity p, and
  // 60, 61, 100 and 101 hold the whole image n. Here p is 20160000 or 0x01339E00, so word 57 is
  // 0x9E00, word 58 is 0x0133 and word 60 is 0x9E05.
  struct {
    int word;
    uint16_t value;
  } table[] = {{0, 0x0040},  {1, 16383},        {3, 16},     {4, 63 * 512},    {5, 512},
               {6, 63},      {20, 3},           {21, 512},   {22, 4},          {47, 0x0010},
               {48, 1},      {49, 0x0200},      {51, 0x0200}, {53, 7},         {54, 16383},
               {55, 16},     {56, 63},          {57, (uint16_t)p}, {58, (uint16_t)(p >> 16)},
               {59, 0},      {60, (uint16_t)n}, {61, (uint16_t)(n >> 16)}, {63, 0},
               {65, 120},    {68, 120},         {80, 0x007E}, {82, 0x4000},    {83, 0x7400},
               {86, 0x7400}, {88, 0},           {93, 0x6001}, {100, (uint16_t)n},
               {101, (uint16_t)(n >> 16)},      {102, 0},    {103, 0}};
  for (auto &t : table) EXPECT_EQ(t.value, w[t.word]) << "word " << t.word;
  std::string serial, model;
  // ATA strings carry the first character of each pair in the high byte of the word, and are
  // padded with spaces to 20 and 40 characters.
  for (int i = 10; i < 20; i++) serial += {(char)(w[i] >> 8), (char)w[i]};
  for (int i = 27; i < 47; i++) model += {(char)(w[i] >> 8), (char)w[i]};
  EXPECT_EQ("KVHD00011           ", serial);
  EXPECT_EQ(std::string("Generic 1234") + std::string(28, ' '), model);
  // LBA addressing reaches the advertised sectors, CHS stops at the geometry.
  lba28(0, 0, (uint32_t)(p + 2), 1);
  EXPECT_EQ(1, read_and_check(0x20, p + 2, 1));
}

TEST_F(AtaCommands, IdentifyDmaWordsFollowTheBusMasterAndTransferMode) {
  disk(0, 0, small);
  start(true);
  EXPECT_EQ(0x0200, identify(0, 0)[49]) << "no BAR4 yet";
  // BAR4 through configuration cycles at device 1 function 1.
  kv_devices.outp(0xCF8, 0x80000000u | (0x09 << 8) | 0x20, 4);
  kv_devices.outp(0xCFC, 0xC000, 4);
  ASSERT_TRUE(thePciIdeController->bmdma_present());
  // The data was built once: SET FEATURES transfer mode rebuilds it.
  struct {
    // The upper five bits of the mode byte are the type and the lower three the mode number. 0x22
    // is type 4, multiword DMA mode 2, and sets bit 10 of word 63; 0x45 is type 8, Ultra DMA mode
    // 5, and sets bit 13 of word 88. 0x0C is a PIO mode and clears both selections.
    uint8_t mode;
    uint16_t w63, w88;
  } modes[] = {{0x22, 0x0407, 0x003F}, {0x45, 0x0007, 0x203F}, {0x0C, 0x0007, 0x003F}};
  for (auto &m : modes) {
    outb(0x1F1, 0x03);
    outb(0x1F2, m.mode);
    outb(0x1F7, 0xEF);
    EXPECT_EQ(0x50, status());
    std::vector<uint16_t> w = identify(0, 0);
    EXPECT_EQ(0x0300, w[49]);
    EXPECT_EQ(m.w63, w[63]) << std::hex << (int)m.mode;
    EXPECT_EQ(m.w88, w[88]) << std::hex << (int)m.mode;
  }
  outb(0x1F1, 0x03);
  outb(0x1F2, 0x18);  // type 3: unknown
  outb(0x1F7, 0xEF);
  EXPECT_EQ(0x51, status());
  EXPECT_TRUE(log->has("ata0-0: unknown transfer mode type 0x03"));
}

TEST_F(AtaCommands, RefusedCodesAbortWithTheirOwnMessage) {
  disk(0, 0, small);
  start();
  int refused = 0;
  for (int code = 0; code < 256; code++) {
    const char *msg = kv_ata_refused_name((uint8_t)code);
    if (!msg) continue;
    refused++;
    char want[16];
    snprintf(want, sizeof(want), "write cmd 0x%02X", code);
    EXPECT_EQ(0, strncmp(msg, want, strlen(want))) << msg;
    // Cleared for each code, so that the message found below comes from this command.
    log->clear();
    outb(0x1F7, (uint8_t)code);
    EXPECT_EQ(0x51, status()) << msg;
    EXPECT_EQ(0x04, inb(0x1F1)) << msg;
    EXPECT_EQ(1, line(14)) << msg;
    EXPECT_TRUE(log->has(msg)) << msg;
    // Lowers the line again; otherwise the interrupt check of the next code would pass on this
    // one's interrupt.
    inb(0x1F7);
  }
  // Pins the size of the refused list, so a code added to it or taken out needs a change here too.
  EXPECT_EQ(51, refused);
  EXPECT_STREQ("write cmd 0x31 (WRITE SECTORS NO RETRY) not supported", kv_ata_refused_name(0x31));
  outb(0x1F7, 0x00);
  EXPECT_TRUE(log->has("IO write to 0x01f7: unknown command 0x00"));
  EXPECT_EQ(0x51, status());
}

TEST_F(AtaCommands, DataReadsDuringCommandsWithoutDataInAbortThem) {
  disk(0, 0, small);
  start();
  // A real case: the data port read while WRITE SECTORS waits for data.
  lba28(0, 0, 5, 1);
  outb(0x1F7, 0x30);
  EXPECT_EQ(0, inw(0x1F0));
  EXPECT_TRUE(log->has("read cmd 0x30 (WRITE SECTORS) not supported"));
  EXPECT_EQ(0x51, status());
  EXPECT_EQ(0x04, inb(0x1F1));
  // Every code of the list the same way.
  int listed = 0;
  controller_t &cr = hd->channels[0].drives[0].controller;
  for (int code = 0; code < 256; code++) {
    const char *msg = kv_ata_no_data_in_name((uint8_t)code);
    if (!msg) continue;
    listed++;
    // The command code and DRQ are set directly in the controller, which reaches the data port
    // check without running the command itself. The read clears both, so each pass sets them
    // again.
    cr.current_command = (uint8_t)code;
    cr.status.drq = 1;
    log->clear();
    EXPECT_EQ(0u, ind(0x1F0)) << msg;
    EXPECT_TRUE(log->has(msg)) << msg;
    EXPECT_EQ(0, cr.current_command) << msg;
    EXPECT_EQ(0, cr.status.drq) << msg;
  }
  EXPECT_EQ(75, listed);
  EXPECT_STREQ("read cmd 0xB0 (SMART DISABLE OPERATIONS) not supported",
               kv_ata_no_data_in_name(0xB0));
}

TEST_F(AtaCommands, SetMultipleInitParamsAndPowerCommands) {
  disk(0, 0, small);
  start();
  controller_t &cr = hd->channels[0].drives[0].controller;
  struct {
    // The order matters: the three refused counts after 4 must leave 4 in force, and 16 then
    // replaces it.
    uint8_t count;
    bool ok;
  } multiples[] = {{4, true}, {3, false}, {32, false}, {0, false}, {16, true}};
  uint8_t kept = 0;
  for (auto &m : multiples) {
    outb(0x1F2, m.count);
    outb(0x1F7, 0xC6);
    EXPECT_EQ(m.ok ? 0x50 : 0x51, status()) << (int)m.count;
    if (m.ok) kept = m.count;
    EXPECT_EQ(kept, cr.multiple_sectors) << (int)m.count;
  }
  // INITIALIZE DEVICE PARAMETERS: spt must match, head 0 is tolerated.
  struct {
    // The head field is the highest head number, not the number of heads, so 15 matches this disk
    // of 16.
    uint8_t spt, head;
    uint8_t status;
    const char *msg;
  } params[] = {{63, 15, 0x50, nullptr},
                {63, 0, 0x50, "init drive params: max. logical head number 0 not supported"},
                {17, 15, 0x51, "init drive params: logical sector count 17 not supported"},
                {63, 7, 0x51, "init drive params: max. logical head number 7 not supported"}};
  for (auto &p : params) {
    outb(0x1F2, p.spt);
    outb(0x1F6, (uint8_t)(0xA0 | p.head));
    outb(0x1F7, 0x91);
    EXPECT_EQ(p.status, status()) << (int)p.spt << "/" << (int)p.head;
    if (p.msg) {
      EXPECT_TRUE(log->has(p.msg)) << p.msg;
    }
  }
  outb(0x1F6, 0xA0);
  // The count is zeroed first, so the 0xFF read back, which means active or idle, has to come from
  // CHECK POWER MODE.
  outb(0x1F2, 0x00);
  outb(0x1F7, 0xE5);
  EXPECT_EQ(0xFF, inb(0x1F2));
  for (uint8_t code : {0xE0, 0xE1, 0xE7, 0xEA, 0x40, 0x42, 0x10, 0x1F}) {
    outb(0x1F7, code);
    EXPECT_EQ(0x50, status()) << std::hex << (int)code;
    EXPECT_EQ(1, line(14));
    inb(0x1F7);
  }
  outb(0x1F1, 0x66);
  outb(0x1F7, 0xEF);
  EXPECT_EQ(0x50, status());
  outb(0x1F1, 0x77);
  outb(0x1F7, 0xEF);
  EXPECT_EQ(0x51, status());
  EXPECT_TRUE(log->has("ata0-0: SET FEATURES with unknown subcommand: 0x77"));
  // SEEK in and out of bounds, after a 48-bit command (READ VERIFY EXT).
  lba28(0, 0, 20159, 1);
  outb(0x1F7, 0x70);
  EXPECT_EQ(0x50, status());
  lba28(0, 0, 20160, 1);
  outb(0x1F7, 0x70);
  EXPECT_EQ(0x51, status());
}

TEST_F(AtaCommands, DmaWithoutTheBusMasterIsRefused) {
  disk(0, 0, small);
  start();
  // Reads and writes in both their 28-bit and 48-bit forms; start was called without the argument
  // that brings in the bus master.
  for (uint8_t code : {0xC8, 0x25, 0xCA, 0x35}) {
    lba28(0, 0, 0, 1);
    outb(0x1F7, code);
    EXPECT_EQ(0x51, status());
    EXPECT_EQ(0x04, inb(0x1F1));
  }
  EXPECT_TRUE(log->has("write cmd 0xc8 (READ DMA) not supported"));
  EXPECT_TRUE(log->has("write cmd 0x35 (WRITE DMA) not supported"));
}

TEST_F(AtaCommands, AShortImageFailsTheReadInsteadOfInventingData) {
  std::string path = dir + "/short.img";
  make_image(path, 100);
  attach(0, 0, path, small);
  start();
  EXPECT_TRUE(log->has("ata0-0 disk size doesn't match specified geometry"));
  lba28(0, 0, 99, 1);
  EXPECT_EQ(1, read_and_check(0x20, 99, 1));
  // Sector 200 is inside the geometry of 20160, so it passes the address check and fails only at
  // the file, at byte 200 * 512 = 102400.
  lba28(0, 0, 200, 1);
  outb(0x1F7, 0x20);
  EXPECT_EQ(0x51, status());
  EXPECT_TRUE(log->has("could not read() hard drive image file at byte 102400"));
  EXPECT_EQ(0, inw(0x1F0));
}

}  // namespace
