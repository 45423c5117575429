// Floppy media: the geometry every image size gets (checked against the
// boot sector mtools writes), the drive types that accept each medium, host
// devices, the CMOS drive bytes, and media changes while the machine runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "floppy_fixture.h"
#include "gui/save_restore.h"

namespace {

using namespace floppytest;

uint32_t le(const std::string &b, size_t off, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; i--) v = v << 8 | (uint8_t)b[off + i];
  return v;
}

class FloppyMedia : public FloppyMachine {};

// Every image mtools makes gets the geometry of its own boot sector.
TEST_F(FloppyMedia, GeometryOfEveryFormatMatchesItsBootSector) {
  struct fmt_t {
    const char *args;
    int devtype;
    uint8_t tdr;  // tape drive register: the media-type bits
  };
  const fmt_t formats[] = {
      {"-f 160", KV_FDD_525DD, 0x00},         {"-f 180", KV_FDD_525DD, 0x00},
      {"-f 320", KV_FDD_525DD, 0x00},         {"-f 360", KV_FDD_525DD, 0x00},
      {"-f 720", KV_FDD_350DD, 0xC0},         {"-f 1200", KV_FDD_525HD, 0x00},
      {"-f 1440", KV_FDD_350HD, 0x80},        {"-f 2880", KV_FDD_350ED, 0x40},
      {"-t 80 -h 2 -s 21", KV_FDD_350HD, 0x80}, {"-t 82 -h 2 -s 21", KV_FDD_350HD, 0x80},
      {"-t 80 -h 2 -s 23", KV_FDD_350HD, 0x80},
  };
  for (const fmt_t &f : formats) {
    SCOPED_TRACE(f.args);
    std::string img = dir + "/f.img";
    unlink(img.c_str());
    int rc = -1;
    kvtest::shell_output(std::string("MTOOLS_SKIP_CHECK=1 mformat -C ") + f.args + " -i " + img +
                             " :: 2>&1",
                         &rc);
    ASSERT_EQ(0, rc);
    std::string boot = kvtest::read_file(img).substr(0, 512);
    uint32_t spt = le(boot, 0x18, 2), heads = le(boot, 0x1A, 2);
    uint32_t total = le(boot, 0x13, 2);
    if (total == 0) total = le(boot, 0x20, 4);
    ASSERT_EQ(total * 512, kvtest::read_file(img).size());

    drive(0, f.devtype, img, get_floppy_type_from_image(img.c_str()));
    start();
    const floppy_t &m = fdc().s.media[0];
    EXPECT_TRUE(fdc().s.media_present[0]);
    EXPECT_EQ(spt, m.sectors_per_track);
    EXPECT_EQ(heads, m.heads);
    EXPECT_EQ(total, m.sectors);
    EXPECT_EQ(total, m.tracks * m.heads * m.sectors_per_track);
    EXPECT_EQ(f.tdr, in(0x3F3));
    char line[600];
    snprintf(line, sizeof(line), "fd0: '%s' ro=0, h=%u,t=%u,spt=%u", img.c_str(), heads,
             m.tracks, spt);
    EXPECT_TRUE(log->has(line)) << log->text();
    teardown();
  }
}

TEST_F(FloppyMedia, SizesOutsideTheTypeAreRefused) {
  struct case_t {
    const char *name;
    uint32_t bytes;
    int type;
    const char *message;
  } cases[] = {
      {"odd", 1500000, KV_FLOPPY_1_44, "evaluate_media: file '%s' of unknown size 1500000"},
      {"big", 1474560, KV_FLOPPY_720K,
       "evaluate_media: size of file '%s' (1474560) too large for selected type"},
  };
  for (const case_t &c : cases) {
    SCOPED_TRACE(c.name);
    std::string img = image(c.name, std::string(c.bytes, '\0'));
    drive(0, KV_FDD_350HD, img, c.type);
    start();
    char msg[600];
    snprintf(msg, sizeof(msg), c.message, img.c_str());
    EXPECT_TRUE(log->has(msg)) << log->text();
    EXPECT_FALSE(fdc().s.media_present[0]);
    EXPECT_EQ(-1, fdc().s.media[0].fd);
    EXPECT_EQ(0, SIM->get_param_num("floppy.0.status")->get());
    EXPECT_EQ(0x20, in(0x3F3));
    teardown();
  }
}

// 720K goes in every drive; 1.44M only in the 3.5-inch HD and ED drives.
TEST_F(FloppyMedia, DriveMaskDecidesWhichDrivesTakeAMedium) {
  std::string img720 = image("a.img", std::string(737280, '\0'));
  std::string img144 = image("b.img", std::string(1474560, '\0'));
  for (int devtype = KV_FDD_525DD; devtype <= KV_FDD_350ED; devtype++) {
    SCOPED_TRACE(devtype);
    log->clear();
    drive(0, devtype, img720, KV_FLOPPY_720K);
    drive(1, devtype, img144, KV_FLOPPY_1_44);
    start();
    EXPECT_TRUE(fdc().s.media_present[0]);
    bool takes = devtype == KV_FDD_350HD || devtype == KV_FDD_350ED;
    EXPECT_EQ(takes, (bool)fdc().s.media_present[1]);
    EXPECT_EQ(!takes, log->has("evaluate_media: media type 12 not valid for this floppy drive"));
    teardown();
  }
}

// A character device without the floppy query keeps the table's geometry.
TEST_F(FloppyMedia, HostDeviceWithoutGeometryUsesTheTable) {
  drive(0, KV_FDD_350HD, "/dev/zero", KV_FLOPPY_1_44);
  start();
  EXPECT_TRUE(log->has("cannot determine media geometry, trying to use defaults"));
  const floppy_t &m = fdc().s.media[0];
  EXPECT_TRUE(fdc().s.media_present[0]);
  EXPECT_EQ(80u, m.tracks);
  EXPECT_EQ(2u, m.heads);
  EXPECT_EQ(18u, m.sectors_per_track);
  EXPECT_EQ(2880u, m.sectors);
}

TEST_F(FloppyMedia, MissingFileAndUnwritableFile) {
  std::string ro = image("ro.img", pattern_image(2880));
  ASSERT_EQ(0, chmod(ro.c_str(), 0444));
  drive(0, KV_FDD_350HD, dir + "/missing.img", KV_FLOPPY_1_44);
  drive(1, KV_FDD_350HD, ro, KV_FLOPPY_1_44);
  start();
  EXPECT_TRUE(log->has("tried to open '" + dir + "/missing.img' read only: No such file"));
  EXPECT_FALSE(fdc().s.media_present[0]);
  EXPECT_EQ(0, SIM->get_param_num("floppy.0.status")->get());
  if (geteuid() != 0) {
    // Opened read-only at last, and marked write-protected.
    EXPECT_TRUE(log->has("tried to open '" + ro + "' read/write"));
    EXPECT_TRUE(fdc().s.media_present[1]);
    EXPECT_EQ(1, SIM->get_param_num("floppy.1.readonly")->get());
  }
}

// A folder as a virtual FAT floppy: only in a 3.5-inch HD drive, read
// through the controller like any floppy; its boot sector refuses writes.
TEST_F(FloppyMedia, VirtualFatFloppy) {
  kvtest::write_file(dir + "/hello.txt", "hello from the host\n");
  drive(0, KV_FDD_350HD, "vvfat:" + dir, KV_FLOPPY_1_44);
  drive(1, KV_FDD_350ED, "vvfat:" + dir, KV_FLOPPY_1_44);
  start();
  EXPECT_TRUE(log->has("'vvfat' disk opened: directory is '" + dir + "'")) << log->text();
  const floppy_t &m = fdc().s.media[0];
  EXPECT_TRUE(fdc().s.media_present[0]);
  EXPECT_TRUE(m.vvfat_floppy);
  EXPECT_EQ(-1, m.fd);
  EXPECT_EQ(80u, m.tracks);
  EXPECT_EQ(2u, m.heads);
  EXPECT_EQ(18u, m.sectors_per_track);
  EXPECT_EQ(2880u, m.sectors);
  // In the ED drive the path is taken as a file name, which is not there.
  EXPECT_FALSE(fdc().s.media_present[1]);
  EXPECT_TRUE(log->has("tried to open 'vvfat:" + dir + "' read only"));

  dma(0x46, BUF, SECTOR);
  command(rw(0xE6, 0, 0, 0, 1, 18));
  run_to_result();
  EXPECT_EQ(7u, results().size());
  EXPECT_EQ("MSWIN4.1", mem(BUF + 3, 8));
  // The data area's first cluster is the file.
  dma(0x46, BUF, SECTOR);
  command(rw(0xE6, 0, 0, 1, 16, 18));  // sector 33
  run_to_result();
  results();
  EXPECT_EQ("hello from the host\n", mem(BUF, 20));

  dma(0x4A, BUF, SECTOR);
  command(rw(0xC5, 0, 0, 0, 1, 18));
  run_to_result();
  std::vector<uint8_t> r = results();
  ASSERT_EQ(7u, r.size());
  EXPECT_EQ(0x40, r[0]);
  EXPECT_EQ(0x02, r[1]);
  EXPECT_TRUE(log->has("VVFAT write ignored: sector=0, count=1"));
}

// A virtual FAT floppy across a save and restore: the saved state keeps the
// journal of the guest's writes and the floppy built again for the restore
// reads them; the host file stays as it was.
TEST_F(FloppyMedia, VirtualFatFloppyWritesSurviveASaveAndRestore) {
  const std::string host = dir + "/host", state = dir + "/state";
  ASSERT_EQ(0, mkdir(host.c_str(), 0755));
  kvtest::write_file(host + "/hello.txt", "hello from the host\n");
  drive(0, KV_FDD_350HD, "vvfat:" + host, KV_FLOPPY_1_44);
  start();
  const std::string written(SECTOR, 'W');
  poke(BUF, written);
  dma(0x4A, BUF, SECTOR);
  command(rw(0xC5, 0, 0, 1, 16, 18));  // sector 33: the file's cluster
  run_to_result();
  ASSERT_EQ(0, results().at(0) & 0xC0);
  ASSERT_TRUE(kv_sr_save_state(state.c_str()));
  EXPECT_EQ(0, access((state + "/fd0.journal").c_str(), R_OK));
  teardown();

  set_bool("general.restore", true);
  SIM->get_param_string("general.restore_path")->set(state.c_str());
  start();
  set_bool("general.restore", false);
  poke(BUF, std::string(SECTOR, '\0'));
  dma(0x46, BUF, SECTOR);
  command(rw(0xE6, 0, 0, 1, 16, 18));
  run_to_result();
  results();
  EXPECT_EQ(written, mem(BUF, SECTOR));
  teardown();
  EXPECT_EQ("hello from the host\n", kvtest::read_file(host + "/hello.txt"));
}

// Descriptor 0 is an ordinary medium when standard input is closed.
TEST_F(FloppyMedia, DescriptorZeroIsAnOrdinaryFile) {
  std::string img = image("z.img", pattern_image(2880));
  drive(0, KV_FDD_350HD, img, KV_FLOPPY_1_44);
  set_bool("floppy.0.status", false);
  start();
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  close(0);
  set_bool("floppy.0.status", true);
  EXPECT_EQ(0, fdc().s.media[0].fd);
  dma(0x46, BUF, SECTOR);
  command(rw(0xE6, 0, 0, 0, 1, 18));
  run_to_result();
  EXPECT_EQ(pattern_image(1), mem(BUF, SECTOR));
  teardown();
  dup2(saved, 0);
  close(saved);
}

TEST_F(FloppyMedia, CmosDriveBytes) {
  struct case_t {
    int a, b;
    uint8_t reg10;
    uint8_t floppy_bits;  // bits 0 and 6-7 of register 0x14
  } cases[] = {{KV_FDD_NONE, KV_FDD_NONE, 0x00, 0x00},
               {KV_FDD_350HD, KV_FDD_NONE, 0x40, 0x01},
               {KV_FDD_350ED, KV_FDD_525HD, 0x52, 0x41}};
  for (const case_t &c : cases) {
    SCOPED_TRACE(c.reg10);
    set_num("floppy.0.devtype", c.a);
    set_num("floppy.1.devtype", c.b);
    start();
    EXPECT_EQ(c.reg10, DEV_cmos_get_reg(0x10));
    EXPECT_EQ(c.floppy_bits, DEV_cmos_get_reg(0x14) & 0xC1);
    EXPECT_EQ(0x04u, DEV_cmos_get_reg(0x14) & 0x04);  // the keyboard's bit stays
    teardown();
  }
}

// Eject, insert, change of path and the drive that cannot be added.
TEST_F(FloppyMedia, MediaChangesAtRunTime) {
  std::string a = image("a.img", pattern_image(2880));
  std::string b = image("b.img", pattern_image(1440));
  drive(0, KV_FDD_350HD, a, KV_FLOPPY_1_44);
  start();
  kv_param_string_c *path = SIM->get_param_string("floppy.0.path");
  kv_param_num_c *status = SIM->get_param_num("floppy.0.status");

  status->set(0);
  EXPECT_FALSE(fdc().s.media_present[0]);
  EXPECT_EQ(-1, fdc().s.media[0].fd);
  EXPECT_EQ(0x80, fdc().s.DIR[0] & 0x80);

  SIM->get_param_num("floppy.0.type")->set(KV_FLOPPY_720K);
  path->set(b.c_str());
  EXPECT_FALSE(fdc().s.media_present[0]);  // not inserted yet
  status->set(1);
  EXPECT_TRUE(fdc().s.media_present[0]);
  EXPECT_EQ(9u, fdc().s.media[0].sectors_per_track);

  SIM->get_param_num("floppy.0.type")->set(KV_FLOPPY_1_44);
  path->set(a.c_str());  // inserted: ejected and inserted again
  EXPECT_TRUE(fdc().s.media_present[0]);
  EXPECT_EQ(18u, fdc().s.media[0].sectors_per_track);

  path->set("");
  EXPECT_STREQ("none", path->getptr());
  EXPECT_FALSE(fdc().s.media_present[0]);

  SIM->get_param_num("floppy.0.readonly")->set(1);
  EXPECT_EQ(1u, fdc().s.media[0].write_protected);

  path->set((dir + "/missing.img").c_str());
  status->set(1);
  EXPECT_FALSE(fdc().s.media_present[0]);
  EXPECT_EQ(0, status->get());
  EXPECT_EQ(KV_FLOPPY_NONE, SIM->get_param_num("floppy.0.type")->get());

  SIM->get_param_string("floppy.1.path")->set(b.c_str());
  EXPECT_TRUE(log->has("Cannot add a floppy drive at runtime"));
  EXPECT_STREQ("none", SIM->get_param_string("floppy.1.path")->getptr());
}

}  // namespace
