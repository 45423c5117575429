// The CMOS RAM and real-time clock in a built machine: the clock registers
// in BCD, binary and 12-hour form, the update cycle, the periodic and alarm
// interrupts, image files, and the state list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "iodev/platform/cmos.h"
#include "iodev/iodev_fixture.h"
#include "support/kv_test_support.h"

namespace {

using namespace iodevtest;

// 2023-11-14 22:13:20 UTC, a Tuesday.
const uint32_t T0 = 1700000000;

class Cmos : public DeviceMachine {
 protected:
  void SetUp() override {
    const char *tz = getenv("TZ");
    had_tz = tz != nullptr;
    if (tz) old_tz = tz;
    setenv("TZ", "UTC", 1);
    tzset();
    DeviceMachine::SetUp();
    set_num("clock_cmos.time0", T0);
  }
  void TearDown() override {
    DeviceMachine::TearDown();
    if (had_tz)
      setenv("TZ", old_tz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  bool had_tz = false;
  std::string old_tz;
  void start() {
    build();
    ASSERT_NE(nullptr, theCmosDevice);
    ASSERT_EQ(theCmosDevice, kv_devices.pluginCmosDevice);
    theCmosDevice->reset(0);
  }
  void set_image(const std::string &path, bool rtc_init = false) {
    set_bool("clock_cmos.cmosimage.enabled", true);
    SIM->get_param_string("clock_cmos.cmosimage.path")->set(path.c_str());
    set_bool("clock_cmos.cmosimage.rtc_init", rtc_init);
  }
  uint8_t rd(uint8_t reg) {
    kv_devices.outp(0x70, reg, 1);
    return (uint8_t)kv_devices.inp(0x71, 1);
  }
  void wr(uint8_t reg, uint8_t v) {
    kv_devices.outp(0x70, reg, 1);
    kv_devices.outp(0x71, v, 1);
  }
  std::string clock_regs() {
    char buf[64];
    snprintf(buf, sizeof buf, "%02x:%02x:%02x w%02x %02x.%02x.%02x%02x", rd(4), rd(2), rd(0), rd(6),
             rd(7), rd(8), rd(0x32), rd(9));
    return buf;
  }
};

TEST_F(Cmos, ClockInBcdBinaryAnd12Hour) {
  start();
  EXPECT_EQ(0x26, rd(0x0A));
  EXPECT_EQ(0x02, rd(0x0B));
  EXPECT_EQ(0x80, rd(0x0D));
  EXPECT_EQ(0xFF, kv_devices.inp(0x70, 1));
  EXPECT_EQ("22:13:20 w03 14.11.2023", clock_regs());
  EXPECT_EQ(rd(0x32), rd(0x37));
  // Binary: every clock register rewritten at once.
  wr(0x0B, 0x06);
  EXPECT_EQ("16:0d:14 w03 0e.0b.1417", clock_regs());
  // 12-hour BCD: 22 h is 10 pm.
  wr(0x0B, 0x00);
  EXPECT_EQ(0x90, rd(4));
  // A guest write moves the clock: 1 am in 12-hour form is hour 1.
  wr(4, 0x01);
  EXPECT_EQ((time_t)T0 - 21 * 3600, theCmosDevice->get_timeval());
  wr(4, 0x12);  // 12 am is hour 0
  EXPECT_EQ((time_t)T0 - 22 * 3600, theCmosDevice->get_timeval());
  wr(4, 0x92);  // 12 pm is hour 12
  EXPECT_EQ((time_t)T0 - 10 * 3600, theCmosDevice->get_timeval());
}

TEST_F(Cmos, UtcStartAndSpecifiedTime) {
  setenv("TZ", "EST5EDT", 1);
  tzset();
  set_num("clock_cmos.time0", 2);
  start();
  time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  unsigned hour = ((rd(4) >> 4) * 10) + (rd(4) & 15);
  EXPECT_TRUE(hour == (unsigned)utc.tm_hour || hour == (unsigned)(utc.tm_hour + 1) % 24);
  EXPECT_TRUE(log->has("Using utc time for initial clock"));
}

TEST_F(Cmos, UpdateCycleAndSetBit) {
  start();
  EXPECT_EQ(0, rd(0x0A) & 0x80);
  kv_pc_system.tickn(1000000);
  EXPECT_EQ(0x80, rd(0x0A) & 0x80) << "update in progress";
  EXPECT_EQ(0x20, rd(0));
  kv_pc_system.tickn(244);
  EXPECT_EQ(0, rd(0x0A) & 0x80);
  EXPECT_EQ(0x21, rd(0));
  // SET: writes do not move the clock until SET is cleared; it keeps
  // counting seconds but the registers stand.
  wr(0x0B, 0x82);
  wr(2, 0x30);
  EXPECT_EQ((time_t)T0 + 1, theCmosDevice->get_timeval());
  kv_pc_system.tickn(1000000 + 300);
  EXPECT_EQ(0, rd(0x0A) & 0x80);
  EXPECT_EQ(0x21, rd(0));
  wr(0x0B, 0x02);
  EXPECT_EQ((time_t)T0 + 1 + (30 - 13) * 60, theCmosDevice->get_timeval());
  // Divider chain held in reset: the clock stands.
  wr(0x0A, 0x66);
  time_t held = theCmosDevice->get_timeval();
  kv_pc_system.tickn(3000000);
  EXPECT_EQ(held, theCmosDevice->get_timeval());
}

TEST_F(Cmos, PeriodicInterruptAtProgrammedRate) {
  start();
  wr(0x0B, 0x42);  // PIE, rate 6
  EXPECT_EQ(976u, theCmosDevice->s.periodic_interval_usec);
  rd(0x0C);
  for (int i = 0; i < 10; i++) {
    kv_pc_system.tickn(976);
    EXPECT_EQ(0xC0, rd(0x0C)) << i;
    EXPECT_EQ(0x00, rd(0x0C));
  }
  EXPECT_EQ(1, kv_devices.pluginPicDevice != nullptr);
  struct rate_t {
    uint8_t rate;
    uint32_t usec;
  };
  for (rate_t r : {rate_t{3, 122}, rate_t{15, 500000}, rate_t{1, 3906}, rate_t{0, 0xFFFFFFFF}}) {
    wr(0x0A, (uint8_t)(0x20 | r.rate));
    EXPECT_EQ(r.usec, theCmosDevice->s.periodic_interval_usec) << (int)r.rate;
  }
  // Rate 0: off.
  rd(0x0C);
  kv_pc_system.tickn(100000);
  EXPECT_EQ(0, rd(0x0C) & 0x40);
}

TEST_F(Cmos, UpdateAndAlarmInterrupts) {
  start();
  wr(0x01, 0x21);
  wr(0x03, 0x13);
  wr(0x05, 0xC0);  // any hour
  wr(0x0B, 0x32);  // AIE, UIE
  kv_pc_system.tickn(1000000 + 244);
  EXPECT_EQ(0xB0, rd(0x0C));
  kv_pc_system.tickn(1000000);
  EXPECT_EQ(0x90, rd(0x0C)) << "the alarm second is past";
  // SET clears UIE on write; SQWE is never kept.
  wr(0x0B, 0x98 | 0x02);
  EXPECT_EQ(0x82, rd(0x0B));
}

TEST_F(Cmos, ImageRoundTrip) {
  std::string dir = kvtest::make_temp_dir("cmos_image");
  std::string path = dir + "/cmos.img";
  std::string img(64, '\0');
  for (int i = 0x10; i < 64; i++) img[i] = (char)i;
  img[0x0A] = 0x26;
  img[0x0B] = 0x02;
  kvtest::write_file(path, img);
  set_image(path);
  start();
  EXPECT_TRUE(log->has("successfuly read from image file"));
  EXPECT_EQ(0x3F, rd(0x3F));
  EXPECT_EQ(0x00, rd(0x40));
  EXPECT_EQ("22:13:20 w03 14.11.2023", clock_regs()) << "time0 written over the image";
  wr(0x50, 0xA5);
  teardown();
  std::string back = kvtest::read_file(path);
  ASSERT_EQ(128u, back.size());
  EXPECT_EQ((char)0xA5, back[0x50]);
  EXPECT_EQ((char)0x3F, back[0x3F]);
  EXPECT_EQ((char)0x22, back[4]);

  // Taking the clock from the image.
  log->clear();
  set_num("clock_cmos.time0", 1);
  set_image(path, true);
  start();
  EXPECT_EQ((time_t)T0, theCmosDevice->get_timeval());
  EXPECT_EQ(0xA5, rd(0x50));
}

TEST_F(Cmos, MalformedImageRefused) {
  std::string dir = kvtest::make_temp_dir("cmos_bad");
  std::string path = dir + "/cmos.img";
  kvtest::write_file(path, std::string(100, '\x55'));
  set_image(path);
  start();
  EXPECT_TRUE(log->has("CMOS: image file size must be 64 or 128"));
  // The machine goes on as without an image.
  EXPECT_EQ(0x26, rd(0x0A));
  EXPECT_EQ(0x00, rd(0x20));
  teardown();
  // A refused image is left as it was, not overwritten with the defaults.
  EXPECT_EQ(std::string(100, '\x55'), kvtest::read_file(path));
  EXPECT_TRUE(log->has("CMOS: image file was refused at start; not written back."));

  log->clear();
  set_image(dir + "/missing.img");
  start();
  EXPECT_TRUE(log->has("trying to open cmos image file '" + dir + "/missing.img'"));
  teardown();
  EXPECT_FALSE(log->has("CMOS: error writing cmos file."));

  // An image that loaded but can no longer be written back.
  log->clear();
  std::string gone = dir + "/gone.img";
  kvtest::write_file(gone, std::string(128, '\0'));
  set_image(gone);
  start();
  ASSERT_EQ(0, unlink(gone.c_str()));
  teardown();
  EXPECT_TRUE(log->has("CMOS: error writing cmos file."));
}

TEST_F(Cmos, StateListSavedAndRestored) {
  start();
  wr(0x0B, 0x06);
  wr(0x45, 0x77);
  kv_devices.outp(0x70, 0x45, 1);
  DEV_register_state();
  ASSERT_NE(nullptr, SIM->get_param("kavro.cmos.ram.0x7f"));
  EXPECT_STREQ("CMOS State", ((kv_list_c *)SIM->get_param("kavro.cmos"))->get_title()->getptr());
  std::string folder = kvtest::make_temp_dir("cmos_state") + "/state";
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();
  uint8_t saved[128];
  memcpy(saved, theCmosDevice->s.reg, 128);
  memset(theCmosDevice->s.reg, 0, 128);
  theCmosDevice->s.cmos_mem_address = 0;
  theCmosDevice->s.timeval = 0;
  SIM->get_param_string("general.restore_path")->set(folder.c_str());
  ASSERT_TRUE(SIM->restore_hardware()) << log->text();
  DEV_after_restore_state();
  EXPECT_EQ(0, memcmp(saved, theCmosDevice->s.reg, 128));
  EXPECT_EQ(0x45, theCmosDevice->s.cmos_mem_address);
  EXPECT_TRUE(theCmosDevice->s.rtc_mode_binary);
  EXPECT_EQ((time_t)T0, theCmosDevice->get_timeval());
}

TEST_F(Cmos, ChecksumAndMisuse) {
  start();
  for (unsigned i = 0x10; i <= 0x2D; i++) theCmosDevice->set_reg(i, 0xFF);
  theCmosDevice->checksum_cmos();
  EXPECT_EQ(0x1D, rd(0x2E));
  EXPECT_EQ(0xE2, rd(0x2F));
  wr(0x0C, 0xFF);
  wr(0x0F, 0x0D);
  wr(0x0B, 0x03);
  EXPECT_TRUE(log->has("write to control register 0x0c ignored (read-only)"));
  EXPECT_TRUE(log->has("unsupported shutdown status: 0x0d!"));
  EXPECT_TRUE(log->has("write status reg B, daylight savings unsupported"));
  // Bit 7 of the index is ignored.
  kv_devices.outp(0x70, 0x8F, 1);
  EXPECT_EQ(0x0D, kv_devices.inp(0x71, 1));
}

}  // namespace

namespace {

// Guest RAM above 4 GiB in 64 KiB units at 0x5B-0x5D, low byte first; the
// checksummed bytes do not cover them.
TEST_F(Cmos, RamAbove4GiBIn64KiBUnits) {
  const struct {
    uint64_t guest;
    uint32_t units;
  } rows[] = {{32 * MiB, 0},
              {4096 * MiB, 0},
              {4096 * MiB + 1 * MiB, 16},
              {6144 * MiB, 0x8000},
              {8192 * MiB, 0x10000}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.guest / MiB);
    kv_mem.cleanup_memory();
    kv_mem.init_memory(r.guest, 32 * MiB);  // RAM is taken on first touch
    start();
    EXPECT_EQ(r.units & 0xFF, rd(0x5B));
    EXPECT_EQ((r.units >> 8) & 0xFF, rd(0x5C));
    EXPECT_EQ(r.units >> 16, rd(0x5D));
    const uint8_t sum_hi = rd(0x2E), sum_lo = rd(0x2F);
    DEV_cmos_checksum();
    EXPECT_EQ(sum_hi, rd(0x2E));
    EXPECT_EQ(sum_lo, rd(0x2F));
    teardown();
  }
}

}  // namespace
