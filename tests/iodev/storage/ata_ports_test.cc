// The ATA task file at port level, without a processor: the shared
// registers and their high-order bytes, absent drives, status against
// alternate status, the index pulse, device/head read-back, soft reset with
// a disk master and a CD-ROM slave, commands to an absent slave and nIEN.
#include <gtest/gtest.h>

#include "ata_fixture.h"

namespace {

using namespace atatest;

class AtaPorts : public AtaMachine {};

const geometry_t small = {20, 16, 63};

TEST_F(AtaPorts, RegistersAreSharedAndShiftIntoTheHighOrderBytes) {
  disk(0, 0, small);
  disk(0, 1, small);
  start();
  outb(0x1F2, 0x12);
  outb(0x1F2, 0x34);
  outb(0x1F3, 0x56);
  outb(0x1F4, 0x78);
  outb(0x1F5, 0x9A);
  outb(0x1F4, 0xBC);
  outb(0x1F1, 0x01);
  outb(0x1F1, 0x02);
  for (int d = 0; d < 2; d++) {
    const controller_t &cr = hd->channels[0].drives[d].controller;
    EXPECT_EQ(0x12, cr.hob.nsector) << d;
    EXPECT_EQ(0x34, cr.sector_count) << d;
    EXPECT_EQ(0x56, cr.sector_no) << d;
    EXPECT_EQ(0x78, cr.hob.lcyl) << d;
    EXPECT_EQ(0x9ABC, cr.cylinder_no) << d;
    EXPECT_EQ(0x01, cr.hob.feature) << d;
    EXPECT_EQ(0x02, cr.features) << d;
  }
  // Both drives read the same registers.
  for (uint8_t sel : {0xA0, 0xB0}) {
    outb(0x1F6, sel);
    EXPECT_EQ(0x34, inb(0x1F2));
    EXPECT_EQ(0x56, inb(0x1F3));
    EXPECT_EQ(0xBC, inb(0x1F4));
    EXPECT_EQ(0x9A, inb(0x1F5));
  }
}

TEST_F(AtaPorts, AChannelWithoutDrivesReadsZero) {
  disk(0, 0, small);
  start();
  outb(0x172, 0x55);
  for (uint16_t p = 0x171; p <= 0x175; p++) EXPECT_EQ(0, inb(p)) << std::hex << p;
  EXPECT_EQ(0, inb(0x177));
  EXPECT_EQ(0, inb(0x376));
  EXPECT_EQ(0xFF, inb(0x377));
  // A byte-wide data-port access never reaches the device.
  EXPECT_EQ(0xFF, inb(0x1F0));
}

TEST_F(AtaPorts, StatusLowersTheLineAlternateStatusDoesNot) {
  disk(0, 0, small);
  start();
  outb(0x1F7, 0x90);  // EXECUTE DEVICE DIAGNOSTIC raises the line
  ASSERT_EQ(1, line(14));
  EXPECT_EQ(0x50, inb(0x3F6) & ~0x02);
  EXPECT_EQ(1, line(14));
  EXPECT_EQ(0x50, inb(0x1F7) & ~0x02);
  EXPECT_EQ(0, line(14));
  EXPECT_EQ(0x01, inb(0x1F1));
  // An absent slave selected: status reads 0 and still lowers the line.
  outb(0x1F7, 0x90);
  ASSERT_EQ(1, line(14));
  outb(0x1F6, 0xB0);
  EXPECT_EQ(0, inb(0x3F6));
  EXPECT_EQ(1, line(14));
  EXPECT_EQ(0, inb(0x1F7));
  EXPECT_EQ(0, line(14));
}

TEST_F(AtaPorts, IndexPulseInOneOfTenStatusReads) {
  disk(0, 0, small);
  start();
  int pulses = 0;
  int last = -1;
  // The pulse set by every tenth read shows on the next one.
  for (int i = 0; i <= 100; i++) {
    if (inb(i % 2 ? 0x1F7 : 0x3F6) & 0x02) {
      pulses++;
      if (last >= 0) {
        EXPECT_EQ(10, i - last);
      }
      last = i;
    }
  }
  EXPECT_EQ(10, pulses);
}

TEST_F(AtaPorts, DeviceHeadReadsBackTheSelectionAndLbaBit) {
  disk(0, 0, small);
  disk(0, 1, small);
  start();
  struct {
    uint8_t written, read;
  } cases[] = {{0xA0, 0xA0}, {0xB5, 0xB5}, {0xE3, 0xE3}, {0xF7, 0xF7}, {0x1F, 0xBF}, {0x40, 0xE0}};
  for (auto &c : cases) {
    outb(0x1F6, c.written);
    EXPECT_EQ(c.read, inb(0x1F6)) << std::hex << (int)c.written;
  }
}

TEST_F(AtaPorts, SoftResetWithDiskMasterAndCdromSlave) {
  disk(0, 0, small);
  cdrom(0, 1);
  start();
  outb(0x1F6, 0xB0);
  outb(0x1F2, 0x77);
  outb(0x1F7, 0x90);
  ASSERT_EQ(1, line(14));
  outb(0x3F6, 0x04);
  EXPECT_EQ(0, line(14));
  EXPECT_EQ(0x80, inb(0x3F6) & 0xC0);  // busy, not ready
  outb(0x3F6, 0x00);
  EXPECT_EQ(0, line(14)) << "no interrupt at the end of a reset";
  EXPECT_EQ(0, hd->channels[0].drive_select) << "a disk's signature selects the master";
  EXPECT_EQ(0x50, inb(0x3F6) & ~0x02);
  for (int d = 0; d < 2; d++) {
    const controller_t &cr = hd->channels[0].drives[d].controller;
    EXPECT_EQ(1, cr.sector_count) << d;
    EXPECT_EQ(1, cr.sector_no) << d;
    EXPECT_EQ(0x01, cr.error_register) << d;
  }
  EXPECT_EQ(0, hd->channels[0].drives[0].controller.cylinder_no);
  outb(0x1F6, 0xB0);
  EXPECT_EQ(0x14, inb(0x1F4));
  EXPECT_EQ(0xEB, inb(0x1F5));
  // IDENTIFY DEVICE to the CD-ROM aborts and keeps its signature.
  outb(0x1F7, 0xEC);
  EXPECT_EQ(0x51, inb(0x1F7) & ~0x02);
  EXPECT_EQ(0x04, inb(0x1F1));
  EXPECT_EQ(0x14, inb(0x1F4));
  EXPECT_EQ(0xEB, inb(0x1F5));
}

TEST_F(AtaPorts, AnAbsentSlaveIgnoresCommands) {
  disk(0, 0, small);
  start();
  outb(0x1F7, 0x90);
  ASSERT_EQ(1, line(14));
  outb(0x1F6, 0xB0);
  outb(0x1F7, 0xEC);
  EXPECT_EQ(1, line(14)) << "not even the line is lowered";
  outb(0x1F6, 0xA0);
  EXPECT_EQ(0, hd->channels[0].drives[0].controller.current_command);
}

TEST_F(AtaPorts, NienKeepsTheLineDown) {
  disk(0, 0, small);
  start();
  outb(0x3F6, 0x02);
  outb(0x1F7, 0x90);
  EXPECT_EQ(0, line(14));
  EXPECT_EQ(0x50, inb(0x3F6) & ~0x02) << "the command still ran";
  outb(0x3F6, 0x00);
  outb(0x1F7, 0x90);
  EXPECT_EQ(1, line(14));
}

TEST_F(AtaPorts, CommandsWhileBusyAreIgnored) {
  disk(0, 0, small);
  start();
  outb(0x3F6, 0x04);  // reset holds the drive busy
  outb(0x1F7, 0xEC);
  EXPECT_TRUE(log->has("ata0: command 0xec sent, controller BSY bit set"));
  EXPECT_EQ(0, hd->channels[0].drives[0].controller.current_command);
  outb(0x3F6, 0x00);
}

// 0x3F6 and 0x3F7 are the floppy controller's, which forwards them here.
TEST_F(AtaPorts, ControlPortsThroughTheFloppyController) {
  disk(0, 0, small);
  start();
  ASSERT_NE(&kv_devices.stubFloppy, kv_devices.pluginFloppyDevice);
  outb(0x1F7, 0x90);
  EXPECT_EQ(0x50, inb(0x3F6) & ~0x02);
  EXPECT_EQ(1, line(14));
  outb(0x3F6, 0x04);
  EXPECT_EQ(0x80, inb(0x3F6) & 0x80);
  EXPECT_EQ(0, line(14));
  outb(0x3F6, 0x00);
  EXPECT_EQ(0x50, inb(0x3F6) & ~0x02);
}

}  // namespace
