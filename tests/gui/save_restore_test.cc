// The saved-state folder: a running machine model (timers and guest memory)
// saved, rebuilt and restored value for value; the text of every kind of
// value; the timer service's file against its golden copy; and damaged
// folders, which are reported and never read outside the folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "config.h"
#include "gui/paramtree.h"
#include "gui/save_restore.h"
#include "gui/siminterface.h"
#include "gui_test_util.h"
#include "kv_main.h"
#include "logio.h"
#include "memory/memory.h"
#include "pc_system.h"
#include "support/kv_test_support.h"

namespace {

using kvtest::read_file;
using kvtest::write_file;

// Checks saving and restoring through a folder that holds one text file per state list, a separate
// file per data block, and the config and logopts files. The usual course is to register live
// variables as shadows, save, build a new interface with new_pass(), register the same variables
// again in a changed state, restore and compare. Registration has to come before restoring,
// because values are matched to the tree by name. The shared timer service and guest memory are
// used directly, so the fixture puts them back after each test.
const uint64_t MiB = 0x100000;

// A component with a shadow of every kind and width, signed values negative.
struct probe_state_t {
  // Fields with hex in their name are registered with base 16, the other numbers with the default
  // base, so both text forms are covered.
  uint8_t u8hex, u8dec;
  uint64_t u64max;
  int8_t s8;
  int16_t s16hex;
  int32_t s32, s32hex;
  int64_t s64, s64hex;
  uint32_t flag;
  uint8_t block[4096];
};

// The closing NULL ends the choices. The probe starts at index 1, "beta".
const char *kChoices[] = {"alpha", "beta", "gamma", NULL};

void fill_probe(probe_state_t *s) {
  memset(s, 0, sizeof(*s));  // padding too: tests compare whole records
  s->u8hex = 5;
  s->u8dec = 5;
  // A shadow returns this as the signed number -1, so it shows whether the text is written as
  // unsigned.
  s->u64max = UINT64_MAX;
  s->s8 = -5;
  s->s16hex = -300;
  s->s32 = -70000;
  s->s32hex = -1;
  s->s64 = -5000000000LL;
  s->s64hex = -2;
  s->flag = 0;
  // The bytes run 1, 8, 15 and so on, and repeat after 256. Neighbours differ, so a block that
  // comes back shifted by one byte does not match.
  for (size_t i = 0; i < sizeof(s->block); i++) s->block[i] = (uint8_t)(i * 7 + 1);
}

// Registers the probe as the list "vga" (the data block then is vga.memory).
void register_probe(probe_state_t *s) {
  // The probe adds 17 entries. The spare capacity is needed by the test that later adds the entry
  // "big" to this list.
  kv_list_c *list = new kv_list_c(SIM->get_kavro_root(), "vga", 20);
  new kv_shadow_num_c(list, "u8hex", &s->u8hex, 16);
  new kv_shadow_num_c(list, "u8dec", &s->u8dec);
  new kv_shadow_num_c(list, "u64max", &s->u64max);
  new kv_shadow_num_c(list, "s8", &s->s8);
  new kv_shadow_num_c(list, "s16hex", &s->s16hex, 16);
  new kv_shadow_num_c(list, "s32", &s->s32);
  new kv_shadow_num_c(list, "s32hex", &s->s32hex, 16);
  new kv_shadow_num_c(list, "s64", &s->s64);
  new kv_shadow_num_c(list, "s64hex", &s->s64hex, 16);
  new kv_shadow_bool_c(list, "flag", &s->flag);
  new kv_param_enum_c(list, "mode", "", "", kChoices, 1);
  new kv_param_num_c(list, "minus_one", "", "", -1, -1, -1);
  new kv_param_string_c(list, "text", "", "", "a b", 16);
  kv_param_string_c *raw = new kv_param_string_c(list, "colon", "", "", "", 2);
  // Raw mode comes before the bytes are set, so the value is taken as exactly two bytes; with the
  // separator it is written as fe:01.
  raw->set_options(kv_param_string_c::RAW_BYTES);
  raw->set_separator(':');
  raw->set("\xfe\x01");
  kv_param_string_c *blank = new kv_param_string_c(list, "blank", "", "", "", 3);
  blank->set_options(kv_param_string_c::RAW_BYTES);
  // No separator is set here, so the three bytes are written without a gap as 0ab00c. The first
  // byte is a newline, which could not stand in a line of text as it is.
  blank->set("\x0a\xb0\x0c");
  new kv_list_c(list, "empty", 1);
  new kv_shadow_data_c(list, "memory", s->block, sizeof(s->block));
}

// Every value the tree shows, by path: the oracle of a round trip.
void snapshot(kv_param_c *node, std::map<std::string, std::string> *out) {
  char path[256];
  node->get_param_path(path, sizeof(path));
  switch (node->get_type()) {
    case KVT_LIST: {
      kv_list_c *l = static_cast<kv_list_c *>(node);
      // Lists add no entry of their own; only their children show up in the map.
      for (int i = 0; i < l->get_size(); i++) snapshot(l->get(i), out);
      return;
    }
    case KVT_PARAM_NUM:
    case KVT_PARAM_BOOL:
    case KVT_PARAM_ENUM:
      (*out)[path] = std::to_string(static_cast<kv_param_num_c *>(node)->get64());
      return;
    case KVT_PARAM_STRING: {
      // A raw value may contain zeros, so it is copied by its full size; a text ends at its first
      // zero.
      kv_param_string_c *s = static_cast<kv_param_string_c *>(node);
      (*out)[path] = s->is_raw() ? std::string(s->getptr(), (size_t)s->get_maxsize())
                                 : std::string(s->getptr());
      return;
    }
    case KVT_PARAM_DATA: {
      kv_shadow_data_c *d = static_cast<kv_shadow_data_c *>(node);
      (*out)[path] = std::string((const char *)d->getptr(), d->get_size());
      return;
    }
  }
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    // A last line without a newline still counts, while a newline at the very end adds no empty
    // line.
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

void replace_once(std::string *text, const std::string &from, const std::string &to) {
  size_t at = text->find(from);
  // A fatal failure leaves this helper but not the test that called it.
  ASSERT_NE(at, std::string::npos) << from;
  text->replace(at, from.size(), to);
}

int fired[KV_MAX_TIMERS];
// The pointer carries a small number used as an index and is never followed.
void count_fire(void *p) { fired[(intptr_t)p]++; }

class SaveRestore : public kvtest::sim_fixture_c {
 protected:
  void SetUp() override {
    sim_fixture_c::SetUp();
    // The log actions, the debug settings and the timer table live outside the interface, so they
    // outlast its deletion and must be copied here for TearDown() to put back.
    for (int i = 0; i < N_LOGLEV; i++) saved_actions[i] = logfunctions::default_onoff[i];
    saved_dbg = kv_dbg;
    memcpy(saved_timers, kv_pc_system.timer, sizeof(saved_timers));
    saved_num_timers = kv_pc_system.numTimers;
    dir = kvtest::make_temp_dir("f5_state");
    // The state folder sits one level below the test's directory and is not created here; saving
    // has to do that. The level above it is what outside() watches.
    folder = dir + "/state";
    new_pass();
  }
  void TearDown() override {
    kv_mem.new_init();
    kv_mem.cleanup_memory();
    // The saved table goes back before the service is initialized again, and the A20 gate is
    // opened because some tests leave it closed.
    memcpy(kv_pc_system.timer, saved_timers, sizeof(saved_timers));
    kv_pc_system.numTimers = saved_num_timers;
    kv_pc_system.initialize(4000000);
    kv_pc_system.set_enable_a20(1);
    for (int i = 0; i < N_LOGLEV; i++) logfunctions::default_onoff[i] = saved_actions[i];
    kv_dbg = saved_dbg;
    sim_fixture_c::TearDown();
  }
  // A fresh interface and tree, as each pass of the program's loop builds.
  void new_pass() {
    kv_delete_siminterface();
    kv_init_siminterface();
    // The new tree starts empty, so the options must be registered before the restore path can be
    // set below.
    kv_init_options();
    SIM->init_save_restore();
    SIM->get_param_string("general.restore_path")->set(folder.c_str());
  }
  // The timer service and guest memory as a pass starts them: the same
  // registrations in the same order, then the state lists.
  void start_machine() {
    kv_pc_system.initialize(4000000);
    kv_pc_system.delete_timers();
    // Slot 1 is in use in either case before the next three timers register, so both passes build
    // the same table.
    if (!kv_pc_system.timer[1].inUse)
      kv_pc_system.register_timer_ticks((void *)1, count_fire, 1000000, false, false, "slot1");
    // The first timer repeats every 100 ticks, the second fires once at 250, and the third is
    // registered but not started.
    slots[0] = kv_pc_system.register_timer_ticks((void *)2, count_fire, 100, true, true, "fast");
    slots[1] = kv_pc_system.register_timer_ticks((void *)3, count_fire, 250, false, true, "once");
    slots[2] = kv_pc_system.register_timer_ticks((void *)4, count_fire, 999, true, false, "idle");
    kv_mem.new_init();
    kv_mem.cleanup_memory();
    kv_mem.init_memory(8 * MiB, 4 * MiB);
    kv_pc_system.register_state();
  }
  bool restore_all() {
    // The chain stops at the first part that fails, so the hardware is not touched after a bad
    // config.
    return SIM->restore_config() && SIM->restore_logopts() && SIM->restore_hardware();
  }
  std::string file(const std::string &name) { return read_file(folder + "/" + name); }
  void put(const std::string &name, const std::string &text) {
    write_file(folder + "/" + name, text);
  }
  // The files of the test's directory and their contents.
  std::map<std::string, std::string> outside() {
    std::map<std::string, std::string> out;
    // The state folder is pruned from the search, so the result shows just what lies around it.
    std::string list = kvtest::shell_output("cd '" + dir + "' && find . -path ./state -prune -o -type f -print");
    for (const std::string &f : lines_of(list)) out[f] = read_file(dir + "/" + f);
    return out;
  }

  int saved_actions[N_LOGLEV];
  kv_debug_t saved_dbg;
  kv_timer_t saved_timers[KV_MAX_TIMERS];
  uint32_t saved_num_timers;
  std::string dir, folder;
  int slots[3];
};

// ------------------------------------------------------- the whole machine

TEST_F(SaveRestore, RunningMachineSurvivesSaveAndRestore) {
  probe_state_t probe;
  fill_probe(&probe);
  start_machine();
  register_probe(&probe);
  // Run: touch guest MiBs out of order, fire timers, close the A20 gate.
  const kv_phy_address addrs[] = {5 * MiB + 0x123, 2 * MiB + 8, 0x7000, 7 * MiB - 8};
  for (size_t i = 0; i < 4; i++) {
    // Each address gets its own multiple, so a mix-up of blocks shows. The addresses lie in MiB 5,
    // 2, 0 and 6, four different ones.
    uint64_t v = 0x1122334455667788ull * (i + 1);
    kv_mem.writePhysicalPage(nullptr, addrs[i], 8, &v);
  }
  memset(fired, 0, sizeof(fired));
  // In 1234 ticks the repeating timer fires at 100, 200 and so on up to 1200, which makes 12
  // times, and the one-shot fires at 250.
  kv_pc_system.tickn(1234);
  kv_pc_system.set_enable_a20(0);
  ASSERT_EQ(fired[2], 12);
  ASSERT_EQ(fired[3], 1);

  std::map<std::string, std::string> before;
  snapshot(SIM->get_kavro_root(), &before);
  // The copy is taken before saving, because the memory is set up anew before the comparison at
  // the end.
  std::string ram((const char *)kv_mem.vector, kv_mem.allocated);
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();

  // The RAM block is one gzip stream of the RAM.
  int rc = -1;
  std::string unzipped = kvtest::shell_output("zcat '" + folder + "/memory.ram'", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(unzipped == ram) << "zcat gives " << unzipped.size() << " bytes";
  EXPECT_EQ(file("logopts"), "") << "the log output lists no modules";
  EXPECT_EQ(file("config").find("# configuration file generated by Kavro\n"), 0u);

  // A fresh pass: new tree, machine started anew, probe variables cleared.
  new_pass();
  // Clearing comes after new_pass() and before registering, so the values found later can only
  // have come from the files.
  memset(&probe, 0, sizeof(probe));
  start_machine();
  register_probe(&probe);
  std::map<std::string, std::string> fresh;
  snapshot(SIM->get_kavro_root(), &fresh);
  ASSERT_NE(fresh, before) << "the fresh machine must differ for the test to mean anything";

  ASSERT_TRUE(restore_all()) << log->text();
  std::map<std::string, std::string> after;
  snapshot(SIM->get_kavro_root(), &after);
  // A string comes back up to its first blank.
  EXPECT_EQ(after["kavro.vga.text"], "a");
  // The shortened string is the one expected difference; with it patched, the other values can be
  // compared in one loop.
  after["kavro.vga.text"] = before["kavro.vga.text"];
  for (auto &kv : before) EXPECT_TRUE(after[kv.first] == kv.second) << kv.first;
  // The loop walks the old paths, so a path that exists in the new tree alone is caught by the
  // count.
  EXPECT_EQ(after.size(), before.size());

  // The live variables themselves, negative signed ones included.
  probe_state_t want;
  // The expected record is built afresh and not taken from the probe, which the restore has
  // overwritten.
  fill_probe(&want);
  EXPECT_EQ(probe.s8, -5);
  EXPECT_EQ(probe.s16hex, -300);
  EXPECT_EQ(probe.s32, -70000);
  EXPECT_EQ(probe.s32hex, -1);
  EXPECT_EQ(probe.s64, -5000000000LL);
  EXPECT_EQ(probe.s64hex, -2);
  EXPECT_EQ(probe.u64max, UINT64_MAX);
  EXPECT_EQ(0, memcmp(probe.block, want.block, sizeof(want.block)));
  EXPECT_EQ(kv_pc_system.enable_a20, 0u);
  // The mask has bit 20 clear, as it is with the gate closed.
  EXPECT_EQ(kv_pc_system.a20_mask, 0xFFFFFFFFFFEFFFFFull);
  EXPECT_EQ(kv_pc_system.timer[slots[1]].active, 0u) << "the one-shot timer has fired";
  EXPECT_TRUE(std::string((const char *)kv_mem.vector, kv_mem.allocated) == ram);
  // Guest addresses reach the same bytes through the restored block map.
  kv_pc_system.set_enable_a20(1);
  // The gate was opened first because a mask without bit 20 would turn 5 MiB + 0x123 into 4 MiB +
  // 0x123.
  for (size_t i = 0; i < 4; i++) {
    uint64_t v = 0;
    kv_mem.readPhysicalPage(nullptr, addrs[i], 8, &v);
    EXPECT_EQ(v, 0x1122334455667788ull * (i + 1)) << std::hex << addrs[i];
  }
  // The restored clock goes on where the saved one stood.
  memset(fired, 0, sizeof(fired));
  // The clock stood at 1234, so 66 more ticks reach 1300. If it had started again from 0, no timer
  // of 100 ticks would be due yet.
  kv_pc_system.tickn(66);
  EXPECT_EQ(fired[2], 1) << "the fast timer was due at tick 1300";
}

// ----------------------------------------------------------- value texts

TEST_F(SaveRestore, EveryKindOfValueHasItsText) {
  probe_state_t probe;
  fill_probe(&probe);
  register_probe(&probe);
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();
  // Signed values in base 16 appear as two's complement at the width of the variable: -300 in 16
  // bits is 65536 - 300 = 65236, or 0xfed4. In the default base they keep their minus sign.
  const std::vector<std::string> want = {
      "vga = {",
      "  u8hex = 0x05",
      "  u8dec = 5",
      "  u64max = 18446744073709551615",
      "  s8 = -5",
      "  s16hex = 0xfed4",
      "  s32 = -70000",
      "  s32hex = 0xffffffff",
      "  s64 = -5000000000",
      "  s64hex = 0xfffffffffffffffe",
      "  flag = false",
      "  mode = beta",
      "  minus_one = -1",
      "  text = a b",
      "  colon = fe:01",
      "  blank = 0ab00c",
      "  empty = {",
      "  }",
      "  memory = vga.memory",
      "}",
  };
  EXPECT_EQ(lines_of(file("vga")), want);
  std::string block = kvtest::shell_output("zcat '" + folder + "/vga.memory'");
  EXPECT_TRUE(block == std::string((const char *)probe.block, sizeof(probe.block)));

  // Back into zeroed variables: every value returns, the string up to its blank.
  probe_state_t saved;
  memcpy(&saved, &probe, sizeof(saved));
  new_pass();
  memset(&probe, 0, sizeof(probe));
  // The saved value is false, so the live flag starts as true; otherwise a restore that skipped it
  // would go unnoticed.
  probe.flag = 1;
  register_probe(&probe);
  // Registering gives these four entries the same values as in the saved file, so they are changed
  // here to let the restore show.
  SIM->get_param_string("kavro.vga.text")->set("zz");
  SIM->get_param_string("kavro.vga.colon")->set("\0\0");
  SIM->get_param_string("kavro.vga.blank")->set("\0\0\0");
  SIM->get_param_enum("kavro.vga.mode")->set(0);
  ASSERT_TRUE(SIM->restore_hardware()) << log->text();
  // The comparison covers the padding too, which holds because both records were cleared as a
  // whole before being filled.
  EXPECT_EQ(0, memcmp(&probe, &saved, sizeof(probe)));
  EXPECT_EQ(probe.flag, 0u) << "false clears the live flag";
  EXPECT_STREQ(SIM->get_param_string("kavro.vga.text")->getptr(), "a");
  EXPECT_EQ(0, memcmp(SIM->get_param_string("kavro.vga.colon")->getptr(), "\xfe\x01", 2));
  EXPECT_EQ(0, memcmp(SIM->get_param_string("kavro.vga.blank")->getptr(), "\x0a\xb0\x0c", 3));
  EXPECT_STREQ(SIM->get_param_enum("kavro.vga.mode")->get_selected(), "beta");
  // The hex text of a negative value, such as 0xffffffff for -1, must not be taken for a number
  // beyond the range.
  EXPECT_FALSE(log->contains("out of range")) << log->text();
}

// The timer service's file, byte for byte, from a fixed timer table.
TEST_F(SaveRestore, TimerServiceFileMatchesGolden) {
  kv_pc_system.initialize(1000000);
  kv_pc_system.delete_timers();
  // The table is filled by hand and not by registration, so the count has to be set as well.
  kv_pc_system.numTimers = 3;
  kv_timer_t t1 = {1, 1000, 5000, 0, 0, nullptr, nullptr, "apic"};
  // Two of these numbers need more than 32 bits, so a value cut on its way to the file would
  // differ from the golden copy.
  kv_timer_t t2 = {1, 0x123456789ull, 0x200000000ull, 1, 1, nullptr, nullptr, "dev"};
  kv_pc_system.timer[1] = t1;
  kv_pc_system.timer[2] = t2;
  // The timers have no callback, so these ticks must not make either of them fire.
  kv_pc_system.tickn(1000);
  // These fields are set after the ticks, so that the file holds exactly these numbers.
  kv_pc_system.lastTimeUsec = 77;
  kv_pc_system.usecSinceLast = 3;
  kv_pc_system.set_enable_a20(0);
  kv_pc_system.register_state();
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();
  EXPECT_EQ(file("pc_system"), read_file(std::string(KV_GUI_GOLDEN_DIR) + "/pc_system.txt"));
}

// --------------------------------------------------------------- saving

TEST_F(SaveRestore, SavingCreatesTheFolderAndReportsEveryFailure) {
  probe_state_t probe;
  fill_probe(&probe);
  register_probe(&probe);
  // None of the three levels exists yet, so saving has to create the parents as well.
  std::string nested = dir + "/a/b/state";
  EXPECT_TRUE(SIM->save_state(nested.c_str())) << log->text();
  struct stat st;
  EXPECT_EQ(stat((nested + "/vga.memory").c_str(), &st), 0);

  // A plain file cannot hold a folder, so creating one below it fails.
  write_file(dir + "/plain", "x");
  EXPECT_FALSE(SIM->save_state((dir + "/plain/state").c_str()));
  EXPECT_TRUE(log->contains("cannot create folder")) << log->text();

  // A data file that cannot be created fails the save, not only the block.
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // A directory with the name of the data file keeps that file from being created, while the rest
  // of the folder stays writable.
  ASSERT_EQ(mkdir((folder + "/vga.memory").c_str(), 0755), 0);
  log->clear();
  EXPECT_FALSE(SIM->save_state(folder.c_str()));
  EXPECT_TRUE(log->contains("cannot create data file")) << log->text();
  EXPECT_NE(file("vga").find("memory = vga.memory"), std::string::npos) << "the text is complete";

  // The unlink succeeds only if the failed save before it still wrote this file; one bad data file
  // does not end the save early.
  ASSERT_EQ(unlink((folder + "/logopts").c_str()), 0);
  ASSERT_EQ(mkdir((folder + "/logopts").c_str(), 0755), 0);
  log->clear();
  EXPECT_FALSE(SIM->save_state(folder.c_str()));
  EXPECT_TRUE(log->contains("cannot create '" + folder + "/logopts'")) << log->text();

  // A line the reader could not take back is a failed save.
  rmdir((folder + "/logopts").c_str());
  rmdir((folder + "/vga.memory").c_str());
  // A raw value is written with two hex digits per byte, so 300 bytes become 600 characters, more
  // than the 510 the reader takes.
  kv_param_string_c *big = new kv_param_string_c(SIM->get_param("kavro.vga"), "big", "", "", "", 300);
  big->set_options(kv_param_string_c::RAW_BYTES);
  log->clear();
  EXPECT_FALSE(SIM->save_state(folder.c_str()));
  EXPECT_TRUE(log->contains("more than 510 can be read back")) << log->text();
  EXPECT_FALSE(SIM->save_state(""));
}

// Every folder listener runs once per save, in the order added, with its
// owner and the folder, before the state files; an owner's removal takes
// only its own.
std::vector<std::string> g_heard;
void hear(void *owner, const char *folder) {
  struct stat st;
  // The suffix records whether a config file was already there when the listener ran.
  g_heard.push_back(std::string((const char *)owner) + ":" + folder +
                    (stat((std::string(folder) + "/config").c_str(), &st) == 0 ? "+config" : ""));
}
void hear_again(void *owner, const char *) { g_heard.push_back(std::string((const char *)owner) + "!"); }

TEST_F(SaveRestore, FolderListenersEachRunOncePerSave) {
  static char disk[] = "disk", floppy[] = "floppy";
  g_heard.clear();
  kv_sr_add_folder_listener(disk, hear);
  kv_sr_add_folder_listener(floppy, hear);
  // The pair of owner and function decides: the repeated pair is dropped, while the same owner
  // with another function on the next line is a new listener.
  kv_sr_add_folder_listener(disk, hear);  // already there
  kv_sr_add_folder_listener(disk, hear_again);
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();
  // No entry carries +config, so the listeners ran before the first state files were written.
  EXPECT_EQ((std::vector<std::string>{"disk:" + folder, "floppy:" + folder, "disk!"}), g_heard);
  kv_sr_remove_folder_listeners(disk);
  g_heard.clear();
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();
  // Here the suffix comes from the config of the first save, which is still in the folder.
  EXPECT_EQ((std::vector<std::string>{"floppy:" + folder + "+config"}), g_heard);
  // Removing the last owner also keeps later tests from calling these functions.
  kv_sr_remove_folder_listeners(floppy);
  g_heard.clear();
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();
  EXPECT_TRUE(g_heard.empty());
}

// ------------------------------------------------------ damaged folders

// How a saved folder is damaged: "file" is edited by replacing "from" with
// "to"; without "from" the file is removed (no "to"), cut to half its size
// ("to" empty), cut before "to", or extended by "to".
struct damage_case_t {
  const char *name;
  const char *file;
  const char *from;
  // The first character selects the kind of edit when "from" is NULL: "/" halves the file, "<"
  // cuts it before the text that follows, and another character such as "+" is dropped and the
  // rest appended.
  std::string to;
  // The expected result of restore_hardware(). An unknown list and surplus braces are reported,
  // yet the restore as a whole succeeds.
  bool result;
  const char *message;
};

// GoogleTest finds this by its name and prints the case's name when a test fails.
void PrintTo(const damage_case_t &c, std::ostream *os) { *os << c.name; }

// The usual s8 line follows the overlong one, to show that reading goes on at the next line.
const std::string kLongLine = "  text = " + std::string(600, 'q') + "\n  s8 = -5\n";

const damage_case_t kDamage[] = {
    {"unknown_list", "vga", "  s8 = -5\n",
     "  ghost = {\n    s8 = 1\n    inner = {\n      u8dec = 9\n    }\n  }\n  s8 = -5\n", true,
     "cannot find param! 'ghost' in 'vga'"},
    {"node_is_no_list", "vga", "  s8 = -5\n", "  u8dec = {\n    s8 = 1\n  }\n  s8 = -5\n", false,
     "'u8dec' is no list here"},
    {"surplus_braces", "vga", NULL, "+}\n}\nvga.u8dec = 6\n", true,
     "'}' without an open list (line 21 of"},
    {"missing_data_file", "vga.memory", NULL, "", false, "cannot open data file"},
    {"truncated_data_file", "vga.memory", NULL, "/", false, "of 4096 bytes"},
    {"long_line", "vga", "  s8 = -5\n", kLongLine, false, "line 5 of"},
    {"data_name_leaves_folder", "vga", "memory = vga.memory", "memory = ../outside.memory", false,
     "data file name '../outside.memory' of 'memory' leaves the folder"},
    {"slash_in_data_name", "vga", "memory = vga.memory", "memory = /etc/hostname", false,
     "leaves the folder"},
    {"bad_number", "vga", "u8dec = 5", "u8dec = 5x", false, "bad number '5x' for 'u8dec'"},
    {"missing_subtree_file", "vga", NULL, "", false, "restore_kavro_param(): error in file open"},
    {"file_ends_inside_list", "vga", NULL, "<  memory =", false, "ends inside a list"},
};

class DamagedFolder : public SaveRestore, public ::testing::WithParamInterface<damage_case_t> {
 protected:
  void damage(const damage_case_t &c) {
    std::string text = file(c.file);
    if (c.from != NULL) {
      replace_once(&text, c.from, c.to);
    } else if (c.to.empty()) {
      ASSERT_EQ(unlink((folder + "/" + c.file).c_str()), 0);
      return;
    } else if (c.to == "/") {
      // Half of a gzip stream still opens but ends before the whole block has been read.
      text = text.substr(0, text.size() / 2);
    } else if (c.to[0] == '<') {
      text = text.substr(0, text.find(c.to.substr(1)));
    } else {
      text += c.to.substr(1);
    }
    put(c.file, text);
  }
};

TEST_P(DamagedFolder, IsReportedAndReadOnlyInside) {
  const damage_case_t &c = GetParam();
  probe_state_t probe;
  fill_probe(&probe);
  register_probe(&probe);
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();
  write_file(dir + "/sentinel", "untouched");
  // A well-formed block outside the folder, for names that try to reach it.
  write_file(dir + "/outside.memory", file("vga.memory"));
  damage(c);
  // The picture is taken after the damage, so a later difference must come from restoring.
  std::map<std::string, std::string> before = outside();

  new_pass();
  memset(&probe, 0, sizeof(probe));
  register_probe(&probe);
  // Messages from the save are dropped, so the expected text has to come from the restore.
  log->clear();
  EXPECT_EQ(SIM->restore_hardware(), c.result) << log->text();
  EXPECT_TRUE(log->contains(c.message)) << log->text();
  EXPECT_EQ(outside(), before);
  EXPECT_EQ(read_file(dir + "/sentinel"), "untouched");
  // Lines after the damage are read at the right level.
  std::string name = c.name;
  // With the file missing there are no lines to read, and in the other case the file was cut off;
  // neither is checked here.
  if (name != "missing_subtree_file" && name != "file_ends_inside_list") {
    EXPECT_EQ(probe.s8, -5) << log->text();
    EXPECT_EQ(probe.s64hex, -2);
  }
  if (name == "unknown_list") {
    // The ghost block contains u8dec = 9 in an inner list, so a 9 here would mean that its lines
    // reached the real list.
    EXPECT_EQ(probe.u8dec, 5) << "the ghost block's lines stay inside it";
  }
  if (name == "surplus_braces") {
    // The value is named by its path vga.u8dec after the extra braces, so reading must not climb
    // above the starting list.
    EXPECT_EQ(probe.u8dec, 6) << "read below the starting list";
  }
  if (name == "data_name_leaves_folder" || name == "slash_in_data_name" ||
      name == "missing_data_file") {
    // In these three cases no data file may be opened, so the buffer must still hold the zeros set
    // before registering.
    uint8_t zero[sizeof(probe.block)] = {0};
    EXPECT_EQ(0, memcmp(probe.block, zero, sizeof(zero))) << "the buffer stays as it was";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFolder, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<damage_case_t> &i) {
                           // GoogleTest builds the test's name from this, so case names must be
                           // unique and consist of letters, digits and underscores.
                           return std::string(i.param.name);
                         });

TEST_F(SaveRestore, UnknownSubtreeAndEmptyFolderAreRefused) {
  SIM->init_save_restore();
  new kv_list_c(SIM->get_kavro_root(), "empty", 1);
  // Nothing was saved in this test, but the name is refused before that matters: the message is
  // about the parameter and not about a file.
  EXPECT_FALSE(SIM->restore_kavro_param(SIM->get_kavro_root(), folder.c_str(), "nosuch"));
  EXPECT_TRUE(log->contains("restore_kavro_param(): unknown parameter to restore"));
  EXPECT_FALSE(SIM->restore_config()) << "the folder holds no config";
  EXPECT_FALSE(SIM->restore_hardware()) << "nor the file of the list 'empty'";
  // An empty path is a case of its own, reported as a missing folder and not as a file that failed
  // to open.
  SIM->get_param_string("general.restore_path")->set("");
  log->clear();
  EXPECT_FALSE(SIM->restore_hardware());
  EXPECT_FALSE(SIM->restore_config());
  EXPECT_TRUE(log->contains("no saved-state folder given")) << log->text();
}

// ------------------------------------------------------------- log options

TEST_F(SaveRestore, LogOptionsFile) {
  ASSERT_TRUE(SIM->save_state(folder.c_str()));
  EXPECT_TRUE(SIM->restore_logopts()) << "an empty file restores nothing";
  put("logopts", "NOPE: DEBUG=ignore, INFO=report\n\n" + std::string(600, 'x') + "\n");
  log->clear();
  // The overlong line is reported although an earlier line already failed, so reading goes on past
  // an unknown module and the call returns false at the end.
  EXPECT_FALSE(SIM->restore_logopts());
  EXPECT_TRUE(log->contains("restore_logopts(): log module '[NOPE ]' not found")) << log->text();
  EXPECT_TRUE(log->contains("line 2 of '" + folder + "/logopts' is longer than 510"))
      << log->text();
  unlink((folder + "/logopts").c_str());
  // A missing file is a failure, unlike the empty one above.
  EXPECT_FALSE(SIM->restore_logopts());
}

}  // namespace
