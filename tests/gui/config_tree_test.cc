// The whole configuration tree against a checked-in dump, the defaults and
// dependents that other components rely on, and repeated build/teardown.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "config_dump.h"
#include "gui_test_util.h"

namespace {

using kvtest::dump_tree;
using kvtest::sim_fixture_c;

// Typed shortcuts for looking a parameter up by its dotted path. They hand back whatever SIM
// returns, so a test that isn't sure of a path asserts on the pointer before using it.
class ConfigTree : public sim_fixture_c {
 protected:
  void SetUp() override {
    // The interface has to exist before kv_init_options fills it with parameters.
    // RebuildAndTeardownTwice repeats the same order by hand.
    sim_fixture_c::SetUp();
    kv_init_options();
  }
  kv_param_num_c *num(const char *path) { return SIM->get_param_num(path); }
  kv_param_enum_c *choice(const char *path) { return SIM->get_param_enum(path); }
  kv_param_string_c *str(const char *path) { return SIM->get_param_string(path); }
  int enabled(const char *path) {
    kv_param_c *p = SIM->get_param(path);
    // A missing path records a failure and yields -1, so a caller's comparison with 0 or 1 fails
    // as well and nothing dereferences null.
    EXPECT_NE(nullptr, p) << path;
    return p ? p->get_enabled() : -1;
  }
};

TEST_F(ConfigTree, MatchesGoldenDump) {
  std::string golden_path = std::string(KV_GUI_GOLDEN_DIR) + "/config_tree.txt";
  std::string dump = dump_tree();
  // Setting the variable to any value rewrites the golden file from the current tree. The
  // temporary stream is closed at the end of its statement, so the text is on disk before the same
  // path is opened for reading, and the comparison then runs against the new file.
  if (getenv("KV_UPDATE_GOLDEN")) {
    std::ofstream(golden_path) << dump;
  }
  std::ifstream in(golden_path);
  ASSERT_TRUE(in.good()) << golden_path;
  std::stringstream expect;
  expect << in.rdbuf();
  // Compare line by line so a changed default names its parameter.
  std::istringstream got_lines(dump), want_lines(expect.str());
  std::string got, want;
  int line = 0;
  // Goes on until both streams have run out, not just the shorter one, so text left over in either
  // is still compared. The assertion stops at the first difference, because one inserted line
  // would shift all those after it.
  while (true) {
    bool g = (bool)std::getline(got_lines, got);
    bool w = (bool)std::getline(want_lines, want);
    line++;
    if (!g && !w) break;
    ASSERT_EQ(want, got) << "line " << line << " of " << golden_path;
  }
  EXPECT_EQ("", log->text()) << "building the tree reported problems";
}

TEST_F(ConfigTree, RootsInOrder) {
  static const char *roots[] = {"general",        "menu",        "cpu",    "cpuid", "memory",
                                "clock_cmos",     "pci",         "display", "keyboard_mouse",
                                "boot_params",    "floppy",      "ata",    "ports", "network",
                                "sound",          "misc",        "log"};
  // Asserted before the loop, because get(i) goes by position and the loop relies on there being
  // 17 entries.
  ASSERT_EQ(17, root_param->get_size());
  for (int i = 0; i < 17; i++) EXPECT_STREQ(roots[i], root_param->get(i)->get_name());
  // The menu lists hold nodes owned by other roots.
  kv_param_c *disk = SIM->get_param("menu.disk");
  ASSERT_NE(nullptr, disk);
  EXPECT_EQ(15, static_cast<kv_list_c *>(disk)->get_size());
  // Index 14 is the last of the 15 entries. Comparing pointers, not names, shows that the menu
  // holds the very node found under the root, so a change made through one path is seen through
  // the other.
  EXPECT_EQ(SIM->get_param("boot_params"), static_cast<kv_list_c *>(disk)->get(14));
  EXPECT_EQ(SIM->get_param("sound.sb16.loglevel"),
            SIM->get_param("menu.runtime.misc.loglevel"));
}

TEST_F(ConfigTree, DefaultsAndChoiceRules) {
  kv_param_enum_c *start = choice("general.start_mode");
  ASSERT_NE(nullptr, start);
  EXPECT_EQ(203, start->get64());  // "run"
  EXPECT_EQ(4, start->get_n_choices());
  // A name outside the four choices is refused with false, and the value must still be 203
  // afterwards.
  EXPECT_FALSE(start->set_by_name("textconfig"));
  EXPECT_EQ(203, start->get64());

  log->clear();
  // 200000 is the lowest value accepted in silence. One less is reported but still stored, so the
  // range check warns and does not clamp or reject.
  num("cpu.ips")->set(200000);
  EXPECT_EQ("", log->text());
  num("cpu.ips")->set(199999);
  EXPECT_TRUE(log->contains("numerical parameter 'ips' was set to 199999"));
  EXPECT_EQ(199999, num("cpu.ips")->get64());

  log->clear();
  // Both sizes are first set to values that log nothing, so the message that follows can only come
  // from raising host_size by one, from 2048 to 2049.
  num("memory.standard.ram.size")->set(1048576);
  num("memory.standard.ram.host_size")->set(2048);
  EXPECT_EQ("", log->text());
  num("memory.standard.ram.host_size")->set(2049);
  EXPECT_TRUE(log->contains("out of range"));

  log->clear();
  // Zero lies just below the range 1 to 4, as 9 lies just below 10 to 19 for the floppy type
  // further down. Each message quotes the limits, so changing a range breaks these checks.
  num("boot_params.boot_drive1")->set(0);
  EXPECT_TRUE(log->contains("'boot_drive1' was set to 0, which is out of range 1 to 4"));

  log->clear();
  num("floppy.0.type")->set(9);
  EXPECT_TRUE(log->contains("out of range 10 to 19"));

  // Path lookup ignores case: both spellings lead to the same node.
  EXPECT_EQ(num("cpu.ips"), SIM->get_param("CPU.IPS"));
  for (int card = 0; card < KV_N_NE2K; card++) {
    char path[40];
    snprintf(path, sizeof(path), "network.ne2k%d.macaddr", card);
    kv_param_string_c *mac = str(path);
    ASSERT_NE(nullptr, mac);
    // The parameter holds six raw bytes and not text, so they are compared with memcmp and a fixed
    // length.
    EXPECT_EQ(0, memcmp(mac->getptr(), "\xfe\xfd\xde\xad\xbe\xef", 6)) << path;
  }
}

TEST_F(ConfigTree, DefaultEnableStates) {
  // States right after the tree is built, before any value is changed. A list and its members have
  // separate flags: pci.pcidev is enabled while pci.pcidev.vendor is not. A switch stays enabled
  // while what it controls is off, as with ata.2.resources.enabled and ata.2.resources.ioaddr1, so
  // that it can still be turned on.
  struct {
    const char *path;
    int enabled;
  } cases[] = {
      {"clock_cmos.cmosimage.path", 0},      {"clock_cmos.cmosimage.rtc_init", 0},
      {"keyboard_mouse.keyboard.keymap", 0}, {"boot_params.load32bitos.which", 1},
      {"boot_params.load32bitos.path", 0},   {"boot_params.load32bitos.iolog", 0},
      {"boot_params.load32bitos.initrd", 0}, {"pci.slot", 1},
      {"pci.slot.1", 1},                     {"pci.slot.5", 1},
      {"pci.pcidev", 1},                     {"pci.pcidev.vendor", 0},
      {"cpu.n_processors", 0},               {"misc.gdbstub.port", 0},
      {"floppy.0.path", 0},                  {"floppy.0.type", 0},
      {"ata.0.resources.irq", 1},            {"ata.0.master.present", 1},
      {"ata.0.master.type", 0},              {"ata.0.master.path", 0},
      {"ata.0.master.model", 0},             {"ata.0.master.biosdetect", 0},
      {"ata.0.master.mode", 0},              {"ata.0.master.journal", 0},
      {"ata.2.resources.enabled", 1},        {"ata.2.resources.ioaddr1", 0},
      {"ata.2.master", 0},                   {"ata.2.master.present", 0},
      {"ata.3.slave.present", 0},            {"ports.parallel.1.outfile", 1},
      {"ports.parallel.2.outfile", 0},       {"ports.serial.1.mode", 1},
      {"ports.serial.2.dev", 0},             {"ports.usb.uhci.port1", 0},
      {"ports.usb.ohci", 0},                 {"ports.usb.ohci.enabled", 0},
      {"network.ne2k0.ioaddr", 0},           {"network.pnic", 0},
      {"network.pnic.enabled", 0},           {"sound.sb16.midimode", 0},
      {"sound.sb16.midifile", 0},            {"log.debugger_filename", 0},
      {"display.fullscreen", 0},             {"display.screenmode", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(c.enabled, enabled(c.path)) << c.path;
}

TEST_F(ConfigTree, DeviceDependents) {
  // The ATA device chain: present, then type, then mode.
  num("ata.0.master.present")->set(1);
  // Presence alone enables type and mode. The status still waits for the cdrom type, and the
  // journal for a mode that uses one.
  EXPECT_EQ(1, enabled("ata.0.master.type"));
  EXPECT_EQ(1, enabled("ata.0.master.mode"));
  EXPECT_EQ(0, enabled("ata.0.master.status"));
  EXPECT_EQ(0, enabled("ata.0.master.journal"));
  ASSERT_TRUE(choice("ata.0.master.type")->set_by_name("cdrom"));
  EXPECT_EQ(1, enabled("ata.0.master.status"));
  // These describe a hard disk, so choosing cdrom turns them off although the device is still
  // present.
  for (const char *p : {"mode", "cylinders", "heads", "spt", "translation"}) {
    EXPECT_EQ(0, enabled((std::string("ata.0.master.") + p).c_str())) << p;
  }
  // Back to a disk, so that mode counts again. The expected journal states alternate 1, 0, 1, 0,
  // 1, so a state left over from the previous mode fails the next step.
  choice("ata.0.master.type")->set_by_name("disk");
  struct {
    const char *mode;
    int journal;
  } modes[] = {{"undoable", 1}, {"flat", 0}, {"volatile", 1}, {"growing", 0}, {"vvfat", 1}};
  for (const auto &m : modes) {
    ASSERT_TRUE(choice("ata.0.master.mode")->set_by_name(m.mode));
    EXPECT_EQ(m.journal, enabled("ata.0.master.journal")) << m.mode;
  }
  // Switching the channel off disables everything below it.
  num("ata.0.resources.enabled")->set(0);
  EXPECT_EQ(0, enabled("ata.0.master.present"));
  EXPECT_EQ(0, enabled("ata.0.master.type"));
  EXPECT_EQ(0, enabled("ata.0.master.journal"));
  EXPECT_EQ(0, enabled("ata.0.resources.irq"));
  // The channel's own switch must stay enabled, or the channel could not be turned on again.
  EXPECT_EQ(1, enabled("ata.0.resources.enabled"));

  // Floppy: the path controls the media parameters.
  choice("floppy.0.devtype")->set(KV_FDD_350HD);
  // The drive type enables the path, and the path in turn enables the media parameters. The text
  // "none" counts as no path, so it turns them off again.
  EXPECT_EQ(1, enabled("floppy.0.path"));
  str("floppy.0.path")->set("disk.img");
  EXPECT_EQ(1, enabled("floppy.0.type"));
  EXPECT_EQ(1, enabled("floppy.0.status"));
  str("floppy.0.path")->set("none");
  EXPECT_EQ(0, enabled("floppy.0.type"));
  EXPECT_EQ(0, enabled("floppy.0.readonly"));

  num("sound.sb16.enabled")->set(1);
  EXPECT_EQ(1, enabled("sound.sb16.loglevel"));
  // The log file depends on a second condition: enabling the card is not enough, and it follows
  // only once loglevel is raised to 2. The wave file does not follow loglevel at all.
  EXPECT_EQ(0, enabled("sound.sb16.logfile"));
  num("sound.sb16.loglevel")->set(2);
  EXPECT_EQ(1, enabled("sound.sb16.logfile"));
  EXPECT_EQ(0, enabled("sound.sb16.wavefile"));

  // The selector controls its siblings but not itself: "none" disables the path and leaves "which"
  // enabled for another choice.
  choice("boot_params.load32bitos.which")->set_by_name("nullkernel");
  EXPECT_EQ(1, enabled("boot_params.load32bitos.initrd"));
  choice("boot_params.load32bitos.which")->set_by_name("none");
  EXPECT_EQ(0, enabled("boot_params.load32bitos.path"));
  EXPECT_EQ(1, enabled("boot_params.load32bitos.which"));
}

TEST_F(ConfigTree, FloppyMediaTypeSetsDriveTypeBeforeStart) {
  // Several media share a drive type: 720K and 1.44 both select KV_FDD_350HD. The drive type is
  // therefore derived from the media and cannot be turned back into it.
  struct {
    int media, devtype;
  } cases[] = {{KV_FLOPPY_1_44, KV_FDD_350HD}, {KV_FLOPPY_2_88, KV_FDD_350ED},
               {KV_FLOPPY_720K, KV_FDD_350HD}, {KV_FLOPPY_360K, KV_FDD_525HD}};
  for (const auto &c : cases) {
    num("floppy.1.type")->set(c.media);
    EXPECT_EQ(c.devtype, num("floppy.1.devtype")->get64()) << c.media;
  }
  // None of the cases above gives KV_FDD_525DD, so finding it later proves that the drive type was
  // left alone and not set again to the same value.
  num("floppy.1.devtype")->set(KV_FDD_525DD);
  num("floppy.1.type")->set(KV_FLOPPY_NONE);  // none leaves the drive
  EXPECT_EQ(KV_FDD_525DD, num("floppy.1.devtype")->get64());
  // From here on the tree counts as started, which is the condition that stops the media type from
  // changing the drive.
  SIM->set_init_done(1);
  num("floppy.1.type")->set(KV_FLOPPY_1_44);  // after the start the drive stays
  EXPECT_EQ(KV_FDD_525DD, num("floppy.1.devtype")->get64());
  // "auto" asks the image for its size: a missing file gives none.
  str("floppy.1.path")->set("/nonexistent/floppy.img");
  // The path has to be set first, because the handler looks at the image as soon as "auto"
  // arrives. It then replaces "auto" with the result, here KV_FLOPPY_NONE.
  num("floppy.1.type")->set(KV_FLOPPY_AUTO);
  EXPECT_EQ(KV_FLOPPY_NONE, num("floppy.1.type")->get64());
}

TEST_F(ConfigTree, AtaTypeChoosesPathExtension) {
  // The lookup returns the string base class, while get_extension belongs to the filename type.
  // The cast holds only as long as this path is created as a filename parameter; the assertion
  // below catches just a null.
  kv_param_filename_c *path =
      static_cast<kv_param_filename_c *>(SIM->get_param_string("ata.1.slave.path"));
  ASSERT_NE(nullptr, path);
  EXPECT_STREQ("img", path->get_extension());
  // Changing one parameter alters another's property: the type handler swaps the extension to iso
  // and must bring img back for a disk.
  choice("ata.1.slave.type")->set_by_name("cdrom");
  EXPECT_STREQ("iso", path->get_extension());
  choice("ata.1.slave.type")->set_by_name("disk");
  EXPECT_STREQ("img", path->get_extension());
}

TEST_F(ConfigTree, ResetRestoresDefaultsButNotGeneral) {
  // The dump taken here is what the reset tree is compared with, so the changes below cover
  // numbers, text, raw bytes, and parameters whose values switch others on or off.
  std::string before = dump_tree();
  num("cpu.ips")->set(5000000);
  str("log.filename")->set("out.txt");
  num("ata.0.master.present")->set(1);
  str("ata.0.master.path")->set("disk.img");
  num("floppy.0.devtype")->set(KV_FDD_350HD);
  str("network.ne2k1.macaddr")->set("\x01\x02\x03\x04\x05\x06");
  choice("general.start_mode")->set_by_name("quick");
  str("general.restore_path")->set("/tmp/state");
  SIM->reset_all_param();
  // The name "quick" stands for 200, and neither general value is touched by the reset.
  EXPECT_EQ(200, choice("general.start_mode")->get64());
  EXPECT_STREQ("/tmp/state", str("general.restore_path")->getptr());
  // The values that survived are put back by hand, so that the final comparison can cover the
  // whole tree, enable states included if the dump shows them.
  choice("general.start_mode")->set(203);
  str("general.restore_path")->set("");
  EXPECT_EQ(before, dump_tree());
}

TEST_F(ConfigTree, RebuildAndTeardownTwice) {
  // The fixture built one tree; tear it down and build twice more with
  // the saved-state list, shadows and borrowed lists in place.
  static uint32_t word = 1;
  // The shadow parameters below are given the addresses of these variables and not their values.
  // Static storage keeps those addresses valid however long a tree holds them. The last check
  // confirms that building and clearing left -4 alone.
  static int16_t value = -4;
  static uint8_t block[32];
  for (int pass = 0; pass < 2; pass++) {
    // The first pass removes the fixture's tree and the second removes the one built by the first,
    // with its extra nodes. Both globals must be null before a new interface is made.
    kv_delete_siminterface();
    EXPECT_EQ(nullptr, SIM);
    EXPECT_EQ(nullptr, root_param);
    kv_init_siminterface();
    kv_init_options();
    // Creates the saved-state root, which get_kavro_root then returns for the nodes below.
    SIM->init_save_restore();
    kv_list_c *state = SIM->get_kavro_root();
    ASSERT_NE(nullptr, state);
    // Passing the parent to the constructor links each node into its list. The test keeps no
    // pointers to the shadows and leaves their removal to the next init_save_restore.
    kv_list_c *cpu = new kv_list_c(state, "cpu0", 8);
    new kv_shadow_num_c(cpu, "value", &value, 16);
    new kv_shadow_bool_c(cpu, "flag", &word);
    new kv_shadow_data_c(cpu, "block", block, sizeof(block));
    kv_list_c *runtime = static_cast<kv_list_c *>(SIM->get_param("menu.runtime.cdrom"));
    ASSERT_NE(nullptr, runtime);
    // The status node stays in its ATA device list and is now in the menu list too. Teardown has
    // to cope with a node that can be reached from both.
    runtime->add(SIM->get_param("ata.0.master.status"));
    SIM->init_save_restore();  // clears the list again
    EXPECT_EQ(0, SIM->get_kavro_root()->get_size());
    // Leaves something in the saved-state list, so the next teardown does not start from an empty
    // one.
    new kv_list_c(SIM->get_kavro_root(), "again", 2);
    EXPECT_EQ(1001u + 0, root_param->get_id()) << "ids restart with each interface";
  }
  EXPECT_EQ(-4, value);
}

}  // namespace

namespace {

// A recording stand-in for the hard-drive controller and the display.
std::vector<std::string> *media_calls;
// The operations table takes plain functions, which cannot carry a fixture pointer, so the fakes
// find their vector through the global above.
bool fake_loaded() { return true; }
unsigned fake_handle(int channel, int device) {
  media_calls->push_back("handle " + std::to_string(channel) + " " + std::to_string(device));
  // Gives each channel and device pair its own number, for device 0 or 1: channel 1, device 1
  // becomes 1 * 2 + 1 = 3, the handle seen in the expected calls.
  return (unsigned)(channel * 2 + device);
}
unsigned fake_media(unsigned handle, unsigned status) {
  media_calls->push_back("media " + std::to_string(handle) + " " + std::to_string(status));
  // Echoes the request, so the caller sees the drive reach the state it asked for.
  return status;
}
void fake_buttons() { media_calls->push_back("buttons"); }

class ConfigHandlers : public ConfigTree {
 protected:
  void SetUp() override {
    ConfigTree::SetUp();
    // Set before the operations are installed, because a fake called earlier would write through a
    // null pointer.
    media_calls = &calls;
    kv_config_media_ops_t ops = {fake_loaded, fake_handle, fake_media, fake_buttons};
    kv_config_set_media_ops(&ops);
  }
  void TearDown() override {
    // Removed before the pointer is cleared and before the base teardown, so that no handler can
    // still reach a fake.
    kv_config_set_media_ops(NULL);
    media_calls = nullptr;
    ConfigTree::TearDown();
  }
  std::vector<std::string> calls;
};

TEST_F(ConfigHandlers, NothingReachesTheControllerBeforeTheStart) {
  // init_done is not set yet, so a status change, an insertion and an ejection must all stay
  // inside the parameters.
  num("ata.1.slave.status")->set(1);
  str("ata.1.slave.path")->set("cd.iso");
  str("ata.1.slave.path")->set("none");
  EXPECT_TRUE(calls.empty());
}

TEST_F(ConfigHandlers, RuntimeCdromChanges) {
  // The drive is configured with a disc before init_done is set, so these steps leave no calls
  // behind and the first expected list holds only the runtime change.
  num("ata.1.slave.present")->set(1);
  choice("ata.1.slave.type")->set_by_name("cdrom");
  num("ata.1.slave.status")->set(1);
  SIM->set_init_done(1);

  num("ata.1.slave.status")->set(0);
  std::vector<std::string> expect = {"handle 1 1", "media 3 0", "buttons"};
  EXPECT_EQ(expect, calls);

  calls.clear();
  // The status is already 0 here, yet setting "none" goes through the same three calls again.
  str("ata.1.slave.path")->set("none");  // eject
  expect = {"handle 1 1", "media 3 0", "buttons"};
  EXPECT_EQ(expect, calls);

  calls.clear();
  num("ata.1.slave.status")->set(1);
  // Drops the calls made by the insertion itself, so that only the path change is recorded.
  calls.clear();
  str("ata.1.slave.path")->set("new.iso");  // inserted: eject and load the new path
  // One handle lookup serves both steps: status 0 takes the old disc out, then status 1 loads the
  // new path. No button update is expected in this case.
  expect = {"handle 1 1", "media 3 0", "media 3 1"};
  EXPECT_EQ(expect, calls);

  // A path on a device that is absent or a hard disk switches it off.
  log->clear();
  num("ata.0.master.present")->set(0);
  str("ata.0.master.path")->set("x.iso");
  EXPECT_TRUE(log->contains("Cannot add a cdrom drive at runtime"));
  EXPECT_TRUE(log->contains("Device is not a cdrom drive"));
  EXPECT_EQ(0, num("ata.0.master.present")->get());
  SIM->set_init_done(0);
}

TEST_F(ConfigHandlers, ScreenModeAndUnknownParameters) {
  str("display.screenmode")->set("1024x768");
  EXPECT_TRUE(log->contains("Screen mode changed to 1024x768"));
  // Built without a parent, so it belongs to no list the handler knows, and the message can give
  // only its bare name. The later "extra" has a parent and is reported with its full path.
  kv_param_num_c stray(NULL, "stray", "", "", 0, 9, 0);
  // The second argument tells a write (1) from a read (0). An unknown write returns -1, while an
  // unknown read returns the value passed in.
  EXPECT_EQ(-1, kv_param_handler(&stray, 1, 3));
  EXPECT_TRUE(log->contains("kv_param_handler called with unknown parameter 'stray'"));
  EXPECT_EQ(3, kv_param_handler(&stray, 0, 3));  // reads pass through
  kv_param_string_c loose(NULL, "loose", "", "", "", 8);
  kv_param_string_handler(&loose, 1, "", "x", -1);
  EXPECT_TRUE(log->contains("kv_param_string_handler called with unknown parameter 'loose'"));
  // A parameter of an ATA device list that the handler does not know.
  kv_param_c *dev = SIM->get_param("ata.0.master");
  kv_param_num_c *extra = new kv_param_num_c(dev, "extra", "", "", 0, 9, 0);
  EXPECT_EQ(-1, kv_param_handler(extra, 1, 1));
  EXPECT_TRUE(log->contains("kv_param_handler called with unknown parameter 'ata.0.master.extra'"));
  // Taken out again, so the device list ends the test with its usual members.
  static_cast<kv_list_c *>(dev)->remove("extra");
}

}  // namespace
