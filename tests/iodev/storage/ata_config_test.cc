// Drive configuration: the BIOS hard-disk bytes in CMOS with translation and
// boot order, geometry detection and its failures, drives that cannot be set
// up, and the shape of the saved state.
#include <gtest/gtest.h>

#include <map>

#include "ata_fixture.h"
#include "iodev/platform/cmos.h"

namespace {

using namespace atatest;

// Checks what the drive setup makes of the configuration: CMOS bytes, geometry, absent drives, log
// messages and the saved state tree. A test sets parameters and attaches images, then calls start
// or rebuild, because the settings take effect when the devices are set up. Results are read
// through cmos, the drive structures behind hd, the ports or the parameter tree. Parameters
// outlive a rebuild, so a test that loops over cases has to reset whatever the previous case left
// behind.
class AtaConfig : public AtaMachine {
 protected:
  // A disk of that geometry on a holey image (nothing stamped).
  void holey_disk(int ch, int d, geometry_t g) {
    // The channel and drive are part of the name, so two disks of one machine get separate images;
    // a later call for the same position replaces the earlier image.
    std::string path = dir + "/h" + std::to_string(ch) + std::to_string(d) + ".img";
    std::vector<uint64_t> none;
    make_image(path, (uint64_t)g.cyl * g.heads * g.spt, &none);
    attach(ch, d, path, g);
  }
  uint32_t cmos(unsigned reg) { return DEV_cmos_get_reg(reg); }
  void rebuild() {
    teardown();
    build();
    // The old pointer refers to the device from before the teardown, so it must be fetched again
    // before a drive is looked at.
    hd = theHardDrive;
  }
};

struct cmos_case_t {
  const char *name;
  std::vector<std::pair<int, geometry_t>> disks;  // channel * 2 + drive
  std::map<unsigned, uint32_t> regs;
};

// Register 0x12 holds 0xF in the high half for the master and in the low half for the slave of
// channel 0; channel 1 does not appear there. Cylinders are stored low byte first: 300 is 0x012C,
// giving 0x2C and 0x01. Register 0x39 has two translation bits per drive, so the value 2 becomes
// 0x08 for the slave of channel 0 and 0x20 for the master of channel 1. Only the registers listed
// in a case are compared.
const std::vector<cmos_case_t> cmos_cases = {
    {"master",
     {{0, {20, 16, 63}}},
     {{0x12, 0xF0}, {0x19, 47}, {0x1A, 0}, {0x1B, 20}, {0x1C, 0}, {0x1D, 16}, {0x1E, 0xFF},
      {0x1F, 0xFF}, {0x20, 0xC8}, {0x21, 20}, {0x22, 0}, {0x23, 63}, {0x39, 0}}},
    {"master with 8 heads",
     {{0, {300, 8, 32}}},
     {{0x12, 0xF0}, {0x1B, 0x2C}, {0x1C, 0x01}, {0x1D, 8}, {0x20, 0xC0}, {0x23, 32}}},
    {"slave only",
     {{1, {1000, 16, 63}}},
     {{0x12, 0x0F}, {0x19, 0}, {0x1A, 47}, {0x24, 0xE8}, {0x25, 0x03}, {0x26, 16}, {0x27, 0xFF},
      {0x28, 0xFF}, {0x29, 0x80}, {0x2A, 0xE8}, {0x2B, 0x03}, {0x2C, 63}}},
    {"master and slave",
     {{0, {20, 16, 63}}, {1, {2048, 16, 63}}},
     {{0x12, 0xFF}, {0x19, 47}, {0x1A, 47}, {0x25, 0x08}, {0x39, 0x08}}},
    {"channel 1 master only",
     {{2, {2048, 16, 63}}},
     {{0x12, 0}, {0x19, 0}, {0x1A, 0}, {0x39, 0x20}}},
};

TEST_F(AtaConfig, CmosHardDiskBytes) {
  for (const auto &c : cmos_cases) {
    SCOPED_TRACE(c.name);
    // All four positions are cleared first, or a slave from an earlier case would still be present
    // in the next one.
    for (int i = 0; i < 4; i++) set_bool((dev_path(i / 2, i % 2) + ".present").c_str(), false);
    for (const auto &d : c.disks) holey_disk(d.first / 2, d.first % 2, d.second);
    rebuild();
    for (const auto &r : c.regs) EXPECT_EQ(r.second, cmos(r.first)) << std::hex << r.first;
  }
}

TEST_F(AtaConfig, AutoTranslationAndTheExplicitOnes) {
  struct {
    // Left on auto, the choice follows the disk size: 1024 cylinders need no translation, 2048
    // give large and 16383 give lba. The last three rows keep one geometry and vary the setting,
    // which shows that an explicit value is taken as it is. Rows without a message check the bits
    // alone.
    geometry_t g;
    int translation;
    uint32_t bits;
    const char *msg;
  } cases[] = {
      {{1024, 16, 63}, KV_ATA_TRANSLATION_AUTO, 0, "translation on ata0-0 set to 'none'"},
      {{2048, 16, 63}, KV_ATA_TRANSLATION_AUTO, 2, "translation on ata0-0 set to 'large'"},
      {{16383, 16, 63}, KV_ATA_TRANSLATION_AUTO, 1, "translation on ata0-0 set to 'lba'"},
      {{1000, 16, 63}, KV_ATA_TRANSLATION_LBA, 1, nullptr},
      {{1000, 16, 63}, KV_ATA_TRANSLATION_RECHS, 3, nullptr},
      {{1000, 16, 63}, KV_ATA_TRANSLATION_NONE, 0, nullptr},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.g.cyl * 10 + c.translation);
    holey_disk(0, 0, c.g);
    set_num("ata.0.master.translation", c.translation);
    log->clear();
    rebuild();
    // The low two bits belong to the master of channel 0, the only drive attached here.
    EXPECT_EQ(c.bits, cmos(0x39) & 3);
    if (c.msg) {
      EXPECT_TRUE(log->has(c.msg)) << c.msg;
    }
  }
}

TEST_F(AtaConfig, BootOrderBytes) {
  holey_disk(0, 0, {20, 16, 63});
  set_num("boot_params.boot_drive1", KV_BOOT_DISKC);
  set_num("boot_params.boot_drive2", KV_BOOT_CDROM);
  set_num("boot_params.boot_drive3", KV_BOOT_FLOPPYA);
  // True switches the signature check off, as the log line below confirms.
  set_bool("boot_params.floppy_sig_check", true);
  start();
  // The first boot device is in the low half and the second in the high half: disk is 2 and cdrom
  // 3, hence 0x32. Register 0x38 holds the third, floppy as 1, in its high half, and its bit 0 is
  // the disabled signature check.
  EXPECT_EQ(0x32u, cmos(0x3D));
  EXPECT_EQ(0x11u, cmos(0x38));
  EXPECT_EQ(0u, cmos(0x2D) & 0x20);
  EXPECT_TRUE(log->has("Using boot sequence disk, cdrom, floppy"));
  EXPECT_TRUE(log->has("Floppy boot signature check is disabled"));
  set_num("boot_params.boot_drive1", KV_BOOT_FLOPPYA);
  set_num("boot_params.boot_drive2", KV_BOOT_NONE);
  set_num("boot_params.boot_drive3", KV_BOOT_NONE);
  rebuild();
  // Bit 5 of 0x2D is set when the floppy comes first in the order, and was clear above with the
  // disk first.
  EXPECT_EQ(0x20u, cmos(0x2D) & 0x20);
  EXPECT_EQ(0x01u, cmos(0x3D));
}

TEST_F(AtaConfig, CmosImageKeepsItsBytes) {
  std::string image = dir + "/cmos.img";
  std::string bytes(128, '\0');
  // Each byte is its own index with bit 7 set, so register 0x12 must read back as 0x92, and a
  // register that the drive setup had overwritten would stand out.
  for (int i = 0; i < 128; i++) bytes[i] = (char)(0x80 | i);
  FILE *f = fopen(image.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  fwrite(bytes.data(), 1, 128, f);
  fclose(f);
  set_bool("clock_cmos.cmosimage.enabled", true);
  SIM->get_param_string("clock_cmos.cmosimage.path")->set(image.c_str());
  holey_disk(0, 0, {20, 16, 63});
  start();
  for (unsigned reg : {0x12u, 0x19u, 0x1Bu, 0x20u, 0x39u, 0x3Du})
    EXPECT_EQ(0x80u | reg, cmos(reg)) << std::hex << reg;
}

TEST_F(AtaConfig, GeometryDetectionAndItsFailures) {
  // Cylinders 0: taken from the image size.
  disk(0, 0, {0, 16, 63}, 20 * 16 * 63);
  start();
  // 20160 sectors divided by 16 * 63 = 1008 give exactly 20 cylinders.
  EXPECT_EQ(20u, hd->channels[0].drives[0].hdimage->cylinders);
  EXPECT_TRUE(log->has("ata0-0: autodetect geometry: CHS=20/16/63"));
  // A size that is no whole number of cylinders.
  disk(0, 0, {0, 16, 63}, 20 * 16 * 63 + 7);
  rebuild();
  EXPECT_TRUE(log->has("ata0-0: geometry autodetection failed"));
  // The 7 spare sectors cause the failure message, but the drive is kept with the cylinder count
  // rounded down.
  EXPECT_EQ(20u, hd->channels[0].drives[0].hdimage->cylinders);
  // Cylinders given and an image of another size: the size follows them.
  disk(0, 0, {30, 16, 63}, 20 * 16 * 63);
  rebuild();
  EXPECT_TRUE(log->has("ata0-0 disk size doesn't match specified geometry"));
  // The size comes from the 30 cylinders given, 30240 sectors, although the image holds only
  // 20160.
  EXPECT_EQ(30ull * 16 * 63 * 512, hd->channels[0].drives[0].hdimage->hd_size);
}

TEST_F(AtaConfig, DrivesThatCannotBeSetUpAreAbsentAndTheRestGoesOn) {
  struct {
    // The first row leaves the cylinders at 0 and so takes the detection path, which has its own
    // message; the second gives them and gets the wording that also names cylinders.
    const char *name;
    geometry_t g;
    bool missing_file;
    const char *msg;
  } cases[] = {
      {"zero heads, detected", {0, 0, 63}, false, "ata0-0 cannot have zero heads, or sectors/track"},
      {"zero spt, given", {20, 16, 0}, false,
       "ata0-0 cannot have zero cylinders, heads, or sectors/track"},
      {"missing file", {20, 16, 63}, true, "ata0-0: could not open hard drive image file"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Creates a valid image first. The attach that follows points the same drive at it with the
    // bad geometry, or at a file that does not exist.
    disk(0, 0, {20, 16, 63});
    attach(0, 0, c.missing_file ? dir + "/none.img" : dir + "/hd00.img", c.g);
    // The slave has 10 cylinders, so IDENTIFY word 1 shows that the answer really comes from it.
    disk(0, 1, {10, 16, 63});
    log->clear();
    rebuild();
    EXPECT_TRUE(log->has(c.msg)) << log->text();
    EXPECT_EQ(IDE_NONE, hd->channels[0].drives[0].device_type);
    EXPECT_EQ(nullptr, hd->channels[0].drives[0].hdimage);
    EXPECT_EQ(IDE_DISK, hd->channels[0].drives[1].device_type) << "the slave is still set up";
    EXPECT_EQ(0x0Fu, cmos(0x12)) << "and the CMOS bytes written";
    // The absent master answers nothing; the slave answers IDENTIFY.
    outb(0x1F6, 0xA0);
    EXPECT_EQ(0, inb(0x1F7));
    EXPECT_EQ(0x0040, identify(0, 1)[0]);
    EXPECT_EQ(10, identify(0, 1)[1]);
  }
}

TEST_F(AtaConfig, BadChannelResourcesAreReported) {
  // An interrupt number of 0 makes the settings of channel 1 inconsistent, while the disk sits on
  // channel 0.
  set_num("ata.1.resources.irq", 0);
  holey_disk(0, 0, {20, 16, 63});
  start();
  EXPECT_TRUE(log->has("incoherency for ata channel 1: io1=0x170, io2=370, irq=0"));
}

TEST_F(AtaConfig, SavedStateShape) {
  holey_disk(0, 0, {20, 16, 63});
  cdrom(0, 1);
  holey_disk(1, 1, {20, 16, 63});
  start();
  // Builds the state tree, so it has to run before the lookups by path below.
  DEV_register_state();
  kv_list_c *hdl = (kv_list_c *)SIM->get_param("kavro.hard_drive");
  ASSERT_NE(nullptr, hdl);
  EXPECT_STREQ("Hard Drive State", hdl->get_title()->getptr());
  ASSERT_EQ(4, hdl->get_size());
  // Names are compared by position, so a field added, removed or moved in the saved state breaks
  // this test. The second one, status, is a list with 9 entries of its own.
  const char *order[] = {"buffer", "status", "error_register", "head_no", "sector_count",
                         "sector_no", "cylinder_no", "buffer_size", "buffer_index", "drq_index",
                         "current_command", "multiple_sectors", "lba_mode", "packet_dma",
                         "control_reset", "control_disable_irq", "reset_in_progress", "features",
                         "mdma_mode", "udma_mode", "hob_feature", "hob_nsector", "hob_sector",
                         "hob_lcyl", "hob_hcyl", "num_sectors", "cdrom_locked"};
  kv_list_c *d0 = (kv_list_c *)SIM->get_param("kavro.hard_drive.0.drive0");
  ASSERT_NE(nullptr, d0);
  ASSERT_EQ(27, d0->get_size());
  for (int i = 0; i < 27; i++) EXPECT_STREQ(order[i], d0->get(i)->get_name());
  EXPECT_EQ(9, ((kv_list_c *)d0->get(1))->get_size());
  EXPECT_NE(nullptr, SIM->get_param("kavro.hard_drive.0.drive1"));
  EXPECT_NE(nullptr, SIM->get_param("kavro.hard_drive.0.drive_select"));
  // An absent drive gets no list, and the slave of channel 1 keeps the name drive1 although it is
  // alone there.
  EXPECT_EQ(nullptr, SIM->get_param("kavro.hard_drive.1.drive0"));
  EXPECT_NE(nullptr, SIM->get_param("kavro.hard_drive.1.drive1"));
  // A channel without drives still has its list, with a single entry.
  EXPECT_EQ(1, ((kv_list_c *)SIM->get_param("kavro.hard_drive.2"))->get_size());
}

TEST_F(AtaConfig, SaveAndRestoreMidCommand) {
  disk(0, 0, {20, 16, 63});
  start();
  lba48(0, 0, 300, 3);
  outb(0x1F7, 0x24);
  uint8_t s[512];
  read_sector(0, s);
  ASSERT_TRUE(is_stamp(s, 300));
  // One of three sectors has been read, so the state is saved with 301 and 302 outstanding and the
  // command still active.
  DEV_register_state();
  std::string folder = dir + "/state";
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();
  // Finishes the read and runs FLUSH CACHE, so the controller no longer matches the saved state
  // and a restore that did nothing would fail below.
  read_sector(0, s);
  read_sector(0, s);
  outb(0x1F7, 0xE7);
  SIM->get_param_string("general.restore_path")->set(folder.c_str());
  ASSERT_TRUE(SIM->restore_hardware()) << log->text();
  DEV_after_restore_state();
  int good = 0;
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(inb(0x3F6) & 0x08);
    read_sector(0, s);
    // Getting 301 and then 302 needs the buffer, the address and the remaining count all to have
    // come back.
    good += is_stamp(s, 301 + i);
  }
  EXPECT_EQ(2, good);
  EXPECT_EQ(0x50, inb(0x3F6) & ~0x02);
}

}  // namespace
