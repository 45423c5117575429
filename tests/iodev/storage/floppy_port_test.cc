// The floppy controller at port level: the register commands, reset and
// its sense answers, the phases in the main status register, seek timing,
// DMA and programmed reads and writes checked against the image file,
// format, the change line, the ports shared with the ATA controller, and
// transfers that leave the medium or fail.
#include <sys/stat.h>

#include "floppy_fixture.h"

namespace {

using namespace floppytest;

const uint32_t TRACK = 18 * SECTOR;

class FloppyPorts : public FloppyMachine {
 protected:
  void SetUp() override {
    FloppyMachine::SetUp();
    img = image("fd.img", pattern_image(2880));
  }
  void start_with(int devtype = KV_FDD_350HD, bool ro = false) {
    drive(0, devtype, img, KV_FLOPPY_1_44, ro);
    start();
    log->clear();
  }
  std::string sectors(uint32_t lba, uint32_t n) {
    return kvtest::read_file(img).substr(lba * SECTOR, n * SECTOR);
  }
  std::string img;
};

TEST_F(FloppyPorts, RegisterCommands) {
  start_with();
  struct case_t {
    const char *name;
    std::vector<uint8_t> cmd;
    std::vector<uint8_t> res;
  } cases[] = {
      {"version", {0x10}, {0x90}},
      {"lock", {0x94}, {0x10}},
      {"unlock", {0x14}, {0x00}},
      {"specify, then dump", {0x03, 0xAF, 0x02}, {}},
      {"configure, then dump", {0x13, 0x00, 0x57, 0x09}, {}},
      {"dump registers", {0x0E}, {0, 0, 0, 0, 0xAF, 0x02, 0, 0, 0x57, 0x09}},
      {"sense drive status, head 1", {0x04, 0x04}, {0x3C}},  // ST3: 0x28 | track 0 | head
      {"sense drive status, no drive", {0x04, 0x02}, {0x2A}},
      {"invalid opcode", {0x1F}, {0x80}},
      {"unsupported 0x18", {0x18}, {0x80}},
  };
  for (const case_t &c : cases) {
    SCOPED_TRACE(c.name);
    command(c.cmd);
    EXPECT_EQ(c.res, results());
    EXPECT_EQ(0x80, msr());
  }
  EXPECT_EQ(1u, log->count("io_write: 0x3f5: invalid floppy command 0x1f"));
  EXPECT_FALSE(irq6());
}

TEST_F(FloppyPorts, WriteProtectShowsInDriveStatus) {
  start_with(KV_FDD_350HD, true);
  command({0x04, 0x00});
  EXPECT_EQ(std::vector<uint8_t>{0x78}, results());
}

// DOR reset: IRQ 6 250 us after reset ends, four sense answers, then 0x80.
TEST_F(FloppyPorts, ResetAndItsSenseAnswers) {
  start_with();
  for (uint8_t how : {0, 1}) {
    SCOPED_TRACE(how ? "data-rate select" : "DOR");
    if (how)
      out(0x3F4, 0x80);
    else {
      out(0x3F2, 0x18);
      out(0x3F2, 0x1C);
    }
    EXPECT_EQ(0, msr() & 0x80);
    kv_pc_system.tickn(249);
    EXPECT_FALSE(irq6());
    kv_pc_system.tickn(2);
    EXPECT_TRUE(irq6());
    EXPECT_TRUE(log->has("controller reset in software"));
    for (uint8_t d = 0; d < 4; d++) {
      command({0x08});
      EXPECT_EQ((std::vector<uint8_t>{(uint8_t)(0xC0 | d), 0}), results());
    }
    EXPECT_FALSE(irq6());
    command({0x08});
    EXPECT_EQ(std::vector<uint8_t>{0x80}, results());
  }
}

// The phases of one read as the main status register shows them.
TEST_F(FloppyPorts, MainStatusThroughACommand) {
  start_with();
  EXPECT_EQ(0x80, msr());
  dma(0x46, BUF, SECTOR);
  std::vector<uint8_t> cmd = rw(0xE6, 0, 0, 0, 1, 1);
  out(0x3F5, cmd[0]);
  EXPECT_EQ(0x90, msr());
  for (size_t i = 1; i < cmd.size(); i++) out(0x3F5, cmd[i]);
  EXPECT_EQ(0x10, msr());  // executing, nothing for the host
  run_to_result();
  EXPECT_EQ(0xD0, msr());
  EXPECT_TRUE(irq6());
  in(0x3F5);
  EXPECT_FALSE(irq6());
  EXPECT_EQ(0xD0, msr());
  for (int i = 1; i < 7; i++) in(0x3F5);
  EXPECT_EQ(0x80, msr());
}

TEST_F(FloppyPorts, SeekTakesTheStepRateAndSenseReportsIt) {
  start_with();
  out(0x3F7, 0x00);          // 500 kbit/s
  command({0x03, 0xD1, 0x02});  // SRT 0x0D: 3 ms a step
  command({0x0F, 0x00, 10});
  EXPECT_EQ(0x11, msr() & 0x1F);  // drive 0 busy
  uint64_t t = run_until([this] { return irq6(); });
  EXPECT_EQ(30000u, t);
  command({0x08});
  EXPECT_EQ((std::vector<uint8_t>{0x20, 10}), results());
  // Recalibrate back: 10 steps again.
  command({0x07, 0x00});
  EXPECT_EQ(30000u, run_until([this] { return irq6(); }));
  command({0x08});
  EXPECT_EQ((std::vector<uint8_t>{0x20, 0}), results());
}

TEST_F(FloppyPorts, ReadThroughDma) {
  start_with();
  dma(0x46, BUF, SECTOR);
  command(rw(0xE6, 0, 0, 0, 1, 18));
  run_to_result();
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x00, 0x00, 0, 0, 2, 2}), results());
  EXPECT_EQ(sectors(0, 1), mem(BUF, SECTOR));
}

// Multi-track runs go on to head 1, then the next cylinder; without it the
// run goes to the next cylinder on the same head.
TEST_F(FloppyPorts, RunsAcrossHeadsAndTracks) {
  start_with();
  struct case_t {
    const char *name;
    uint8_t op, c, h, s;
    uint32_t count;
    uint32_t first_lba;
    std::vector<uint32_t> lbas;  // the sectors the run visits, by LBA
    uint8_t rc, rh, rs;          // position in the result
  } cases[] = {
      {"mt across heads and a track", 0xE6, 0, 0, 17, 21, 16, {}, 1, 0, 2},
      {"single track to next cylinder", 0x66, 0, 1, 18, 2, 35, {35, 54}, 1, 1, 2},
  };
  for (const case_t &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> lbas = c.lbas;
    if (lbas.empty())
      for (uint32_t i = 0; i < c.count; i++) lbas.push_back(c.first_lba + i);
    std::string want;
    for (uint32_t l : lbas) want += sectors(l, 1);
    dma(0x46, BUF, c.count * SECTOR);
    command(rw(c.op, 0, c.c, c.h, c.s, 18));
    run_to_result();
    std::vector<uint8_t> r = results();
    ASSERT_EQ(7u, r.size());
    EXPECT_EQ(c.h << 2, r[0]);
    EXPECT_EQ(0, r[1]);
    EXPECT_EQ((std::vector<uint8_t>{c.rc, c.rh, c.rs, 2}), std::vector<uint8_t>(r.begin() + 3, r.end()));
    EXPECT_EQ(want, mem(BUF, c.count * SECTOR));
  }
}

// Written sectors land where the image file says, and nowhere else.
TEST_F(FloppyPorts, WriteThroughDmaChangesExactlyThoseSectors) {
  start_with();
  std::string data = pattern_image(2880).substr(1000 * SECTOR, 3 * SECTOR);
  poke(BUF, data);
  dma(0x4A, BUF, 3 * SECTOR);
  command(rw(0xC5, 0, 2, 1, 17, 18));  // C2 H1 S17..18, then C3 H0 S1
  run_to_result();
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0, 0, 3, 0, 2, 2}), results());
  std::string want = pattern_image(2880);
  uint32_t lba = (2 * 2 + 1) * 18 + 16;
  want.replace(lba * SECTOR, 3 * SECTOR, data);
  std::string expect = image("expect.img", want);
  int rc = -1;
  kvtest::shell_output("cmp " + img + " " + expect, &rc);
  EXPECT_EQ(0, rc);
}

TEST_F(FloppyPorts, WriteProtectedMediumIsNotWritten) {
  start_with(KV_FDD_350HD, true);
  poke(BUF, std::string(SECTOR, 'x'));
  dma(0x4A, BUF, SECTOR);
  command(rw(0x45, 0, 0, 1, 1, 18));
  run_to_result();
  EXPECT_EQ((std::vector<uint8_t>{0x44, 0x27, 0x31, 0, 1, 1, 2}), results());
  EXPECT_TRUE(log->has("tried to write disk 0, which is write-protected"));
  EXPECT_EQ(pattern_image(2880), kvtest::read_file(img));
}

TEST_F(FloppyPorts, FormatTrackFillsItsSectors) {
  start_with();
  std::string ids;
  for (uint8_t s = 1; s <= 18; s++) ids += std::string{5, 1, (char)s, 2};
  poke(BUF, ids);
  dma(0x4A, BUF, (uint32_t)ids.size());
  command({0x4D, 0x04, 0x02, 18, 0x54, 0xF6});
  run_to_result();
  EXPECT_EQ(0x04, results()[0]);
  std::string want = pattern_image(2880);
  want.replace((5 * 2 + 1) * TRACK, TRACK, std::string(TRACK, '\xF6'));
  EXPECT_TRUE(kvtest::read_file(img) == want);
}

TEST_F(FloppyPorts, ChangeLineFollowsEjectMotorAndSeek) {
  start_with();
  // Set at power-on until the first step.
  EXPECT_EQ(0x80, in(0x3F7) & 0x80);
  command({0x0F, 0x00, 3});
  run_until([this] { return irq6(); });
  command({0x08});
  results();
  EXPECT_EQ(0x00, in(0x3F7) & 0x80);

  SIM->get_param_num("floppy.0.status")->set(0);
  EXPECT_EQ(0x80, in(0x3F7) & 0x80);
  out(0x3F2, 0x0C);  // motor off: the line is not shown
  EXPECT_EQ(0x00, in(0x3F7) & 0x80);
  out(0x3F2, 0x1C);
  SIM->get_param_num("floppy.0.status")->set(1);
  EXPECT_EQ(0x80, in(0x3F7) & 0x80);  // a new medium: still changed
  command({0x0F, 0x00, 3});  // same cylinder: no step clears it
  run_until([this] { return irq6(); });
  command({0x08});
  results();
  EXPECT_EQ(0x80, in(0x3F7) & 0x80);
  command({0x0F, 0x00, 4});
  run_until([this] { return irq6(); });
  command({0x08});
  results();
  EXPECT_EQ(0x00, in(0x3F7) & 0x80);
}

// A stand-in in the hard-drive slot answers the shared ports.
struct standin_hd_c : public kv_hard_drive_stub_c {
  uint32_t virt_read_handler(uint32_t address, unsigned) override {
    return address == 0x3F6 ? 0x5A : 0xFF;
  }
  void virt_write_handler(uint32_t address, uint32_t value, unsigned) override {
    writes.push_back(address << 8 | value);
  }
  std::vector<uint32_t> writes;
};

TEST_F(FloppyPorts, SharedPortsWithAndWithoutTheAtaController) {
  // Without ATA channels the ATA controller is not loaded.
  set_bool("ata.0.resources.enabled", false);
  set_bool("ata.1.resources.enabled", false);
  start_with();
  // No ATA device: all ones, writes ignored, the change line alone.
  EXPECT_EQ(0xFF, in(0x3F6));
  out(0x3F6, 0x04);
  EXPECT_EQ(0x80, in(0x3F7));
  EXPECT_EQ("", log->text());

  standin_hd_c hd;
  kv_devices.pluginHardDrive = &hd;
  EXPECT_EQ(0x5A, in(0x3F6));
  out(0x3F6, 0x04);
  EXPECT_EQ(std::vector<uint32_t>{0x3F604}, hd.writes);
  EXPECT_EQ(0xFF, in(0x3F7));
  command({0x0F, 0x00, 1});
  run_until([this] { return irq6(); });
  EXPECT_EQ(0x7F, in(0x3F7));
  out(0x3F7, 0x02);  // configuration control stays the floppy's
  EXPECT_EQ(1u, hd.writes.size());
  EXPECT_EQ(2, fdc().s.data_rate);
}

// Programmed I/O: bytes through 0x3F5, and the results after the last one.
TEST_F(FloppyPorts, NonDmaReadAndWriteKeepTheirResults) {
  start_with();
  command({0x03, 0xF1, 0x03});  // non-DMA
  EXPECT_TRUE(log->has("non DMA mode not fully implemented yet"));
  command(rw(0x46, 0, 4, 1, 1, 1));
  std::string got;
  while (got.size() < SECTOR) {
    run_until([this] { return (msr() & 0xE0) == 0xE0; }, 100000);
    ASSERT_EQ(0xE0, msr() & 0xE0) << got.size();
    got += (char)in(0x3F5);
  }
  EXPECT_EQ(sectors((4 * 2 + 1) * 18, 1), got);
  EXPECT_TRUE(irq6());
  EXPECT_EQ((std::vector<uint8_t>{0x04, 0, 0, 5, 1, 1, 2}), results());

  command(rw(0x45, 0, 6, 1, 1, 1));
  std::string data(SECTOR, '\x3C');
  for (char ch : data) {
    ASSERT_EQ(0xA0, msr() & 0xE0);
    out(0x3F5, (uint8_t)ch);
  }
  EXPECT_EQ(7u, results().size());
  EXPECT_EQ(data, sectors((6 * 2 + 1) * 18, 1));
}

// Positions outside the medium end abnormally and move nothing: the image
// keeps its size and content, guest memory is untouched.
TEST_F(FloppyPorts, TransfersOutsideTheMediumEndAbnormally) {
  std::string small = image("ss.img", pattern_image(320));  // 160K: one head
  drive(1, KV_FDD_525DD, small, KV_FLOPPY_160K);
  start_with();
  out(0x3F2, 0x3C);  // both motors
  struct case_t {
    const char *name;
    std::vector<uint8_t> cmd;
    uint32_t bytes;
    uint8_t st0, st1;
    uint32_t transferred;  // sectors that did move
  } cases[] = {
      {"head 1 of a single-sided medium", rw(0x46, 1, 0, 1, 1, 8), SECTOR, 0x45, 0x04, 0},
      {"sector 0", rw(0x46, 0, 0, 0, 0, 18), SECTOR, 0x40, 0x04, 0},
      {"cylinder 80", rw(0x46, 0, 80, 0, 1, 18), SECTOR, 0x40, 0x04, 0},
      {"write past the last cylinder", rw(0xC5, 0, 79, 1, 18, 18), 2 * SECTOR, 0x40, 0x80, 1},
      {"read past the last cylinder", rw(0xC6, 0, 79, 1, 18, 18), 2 * SECTOR, 0x40, 0x80, 1},
  };
  std::string before = kvtest::read_file(img);
  for (const case_t &c : cases) {
    SCOPED_TRACE(c.name);
    poke(BUF, std::string(2 * SECTOR, '\x11'));
    bool write = (c.cmd[0] & 0x1F) == 0x05;
    dma(write ? 0x4A : 0x46, BUF, c.bytes);
    command(c.cmd);
    run_to_result();
    std::vector<uint8_t> r = results();
    ASSERT_EQ(7u, r.size());
    EXPECT_EQ(c.st0, r[0] & 0xC7);
    EXPECT_EQ(c.st1, r[1]);
    EXPECT_EQ(0x80, msr());
    std::string after = kvtest::read_file(img);
    if (write) {
      std::string want = before;
      want.replace((79 * 2 + 1) * 18 * SECTOR + 17 * SECTOR, SECTOR, std::string(SECTOR, '\x11'));
      EXPECT_TRUE(after == want);
      before = after;
    } else {
      EXPECT_TRUE(after == before);
      EXPECT_EQ(std::string(SECTOR, '\x11'), mem(BUF + c.transferred * SECTOR, SECTOR));
    }
  }
  // Format IDs outside the geometry are not written.
  std::string ids;
  for (uint8_t s = 1; s <= 18; s++) ids += std::string{90, 0, (char)s, 2};
  poke(BUF, ids);
  dma(0x4A, BUF, (uint32_t)ids.size());
  command({0x4D, 0x00, 0x02, 18, 0x54, 0xF6});
  run_to_result();
  std::vector<uint8_t> r = results();
  ASSERT_EQ(7u, r.size());
  EXPECT_EQ(0x40, r[0]);
  EXPECT_EQ(0x04, r[1]);
  EXPECT_TRUE(kvtest::read_file(img) == before);
  EXPECT_EQ(2880u * SECTOR, kvtest::read_file(img).size());
}

// A device that refuses writes ends the command as not writable.
TEST_F(FloppyPorts, RefusedWriteEndsNotWritable) {
  drive(0, KV_FDD_350HD, "/dev/full", KV_FLOPPY_1_44);
  start();
  poke(BUF, std::string(SECTOR, 'w'));
  dma(0x4A, BUF, SECTOR);
  command(rw(0x45, 0, 0, 0, 1, 18));
  run_to_result();
  std::vector<uint8_t> r = results();
  ASSERT_EQ(7u, r.size());
  EXPECT_EQ(0x40, r[0]);
  EXPECT_EQ(0x02, r[1]);
  EXPECT_TRUE(log->has("could not perform write() on floppy image file"));
}

// Guest mistakes get their message and leave a phase the guest can use.
TEST_F(FloppyPorts, BadRequestsLeaveADefinedPhase) {
  start_with();
  in(0x3F5);
  EXPECT_TRUE(log->has("port 0x3f5: no results to read"));
  EXPECT_EQ(0x80, msr());

  command({0x0F, 0x00, 40});
  out(0x3F5, 0x10);  // a new command while the seek runs
  EXPECT_TRUE(log->has("write 0x03f5: receiving new command 0x10, old one (0x0f) pending"));
  EXPECT_EQ(std::vector<uint8_t>{0x90}, results());

  struct case_t {
    const char *name;
    uint8_t dor;
    std::vector<uint8_t> cmd;
    const char *message;
  } cases[] = {
      {"no drive", 0x1C, rw(0xE6, 2, 0, 0, 1, 18), "floppy_command(): read/write: bad drive #2"},
      {"motor off", 0x0C, rw(0xE6, 0, 0, 0, 1, 18), "floppy_command(): read/write: motor not on"},
      {"DMA and interrupts off", 0x14, rw(0xE6, 0, 0, 0, 1, 18),
       "read/write command with DMA and int disabled"},
      {"head field", 0x1C, {0xE6, 0x00, 0, 1, 1, 2, 18, 0x1B, 0xFF},
       "head number in command[1] doesn't match head field"},
      {"past the last sector", 0x1C, rw(0xE6, 0, 0, 0, 19, 19),
       "attempt to read/write sector 19 past last sector 18"},
  };
  for (const case_t &c : cases) {
    SCOPED_TRACE(c.name);
    log->clear();
    out(0x3F2, c.dor);
    dma(0x46, BUF, SECTOR);
    command(c.cmd);
    run_until([this] { return (msr() & 0x80) != 0; }, 200000);
    EXPECT_TRUE(log->has(c.message)) << log->text();
    EXPECT_TRUE(msr() == 0x80 || (msr() & 0xC0) == 0xC0) << std::hex << (int)msr();
    results();
    EXPECT_EQ(0x80, msr());
    kv_pc_system.tickn(100000);  // nothing left to run
    EXPECT_EQ(0x80, msr());
  }
  out(0x3F2, 0x1C);
  SIM->get_param_num("floppy.0.status")->set(0);
  command(rw(0xE6, 0, 0, 0, 1, 18));
  EXPECT_TRUE(log->has("attempt to read/write sector 1 with media not present"));
  EXPECT_EQ(0x80, msr());
}

}  // namespace
