// The simulator interface: typed lookups and their reports, quitting,
// questions through the notify callback, the configuration interface, log
// control, user options and the device queries.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "config.h"
#include "gui/siminterface.h"
#include "gui_test_util.h"
#include "support/kv_test_support.h"
#include "logio.h"

namespace {

using kvtest::sim_fixture_c;

// Fixture for the tests that work through SIM. The base class sets up first because the later
// steps use what it provides, and the log is cleared last so that tests expecting an empty log are
// not disturbed by what start-up wrote.
class SimInterface : public sim_fixture_c {
 protected:
  void SetUp() override {
    sim_fixture_c::SetUp();
    kv_init_options();
    log->clear();
  }
  // Tests hand SIM pointers to their own local variables, such as the callback data and the
  // display table. Those are gone by the time this runs, so both are detached before the base
  // class tears down.
  void TearDown() override {
    SIM->set_notify_callback(NULL, NULL);
    kv_sim_set_display_ops(NULL);
    sim_fixture_c::TearDown();
  }
};

TEST_F(SimInterface, TypedLookupsAndReports) {
  EXPECT_EQ(root_param, SIM->get_param("."));
  kv_param_c *ips = SIM->get_param("cpu.ips");
  ASSERT_NE(nullptr, ips);
  // A path of "." names the starting point itself, so with a base given it returns that base
  // rather than the root.
  EXPECT_EQ(ips, SIM->get_param_num(".", ips));
  // The name matches "ips" despite its case, and the path is taken relative to the given list.
  EXPECT_EQ(ips, SIM->get_param("IPS", SIM->get_param("cpu")));
  EXPECT_EQ("", log->text());

  // Each row is one lookup. A path that exists but has the wrong type and a path that does not
  // exist give different reports, so both kinds appear. "cpu" exists as a list, for example, and
  // is therefore refused as an integer rather than as missing.
  struct {
    const char *lookup;
    const char *path;
    const char *report;  // null: found without a report
  } cases[] = {
      {"num", "cpu.ips", NULL},
      {"num", "cpu.reset_on_triple_fault", NULL},  // booleans are numbers
      {"num", "cpuid.sse", NULL},                  // and so are enumerations
      {"num", "nosuch.path", "get_param_num(nosuch.path) could not find a parameter"},
      {"num", "cpu", "get_param_num(cpu) could not find an integer parameter with that name"},
      {"bool", "cpu.ips", "get_param_bool(cpu.ips) could not find a bool parameter with that name"},
      {"bool", "cpu.mmx", "get_param_bool(cpu.mmx) could not find a parameter"},
      {"enum", "cpu.ips", "get_param_enum(cpu.ips) could not find a enum parameter with that name"},
      {"enum", "cpuid.sse", NULL},
      {"string", "log.filename", NULL},
      {"string", "cpu.ips", "get_param_string(cpu.ips) could not find a string parameter"},
      {"string", "log.none", "get_param_string(log.none) could not find a parameter"},
  };
  for (const auto &c : cases) {
    // Cleared for each row, so that a report left by the previous row can neither satisfy this one
    // nor spoil its check for silence.
    log->clear();
    kv_param_c *found = NULL;
    std::string l = c.lookup;
    if (l == "num") found = SIM->get_param_num(c.path);
    if (l == "bool") found = SIM->get_param_bool(c.path);
    if (l == "enum") found = SIM->get_param_enum(c.path);
    if (l == "string") found = SIM->get_param_string(c.path);
    if (c.report) {
      EXPECT_EQ(nullptr, found) << l << " " << c.path;
      EXPECT_TRUE(log->contains(c.report)) << l << " " << c.path << ": " << log->text();
    } else {
      EXPECT_NE(nullptr, found) << l << " " << c.path;
      EXPECT_EQ("", log->text()) << l << " " << c.path;
    }
  }
}

TEST_F(SimInterface, ParameterIdsStartAt1001) {
  // The counter belongs to the interface object: a new one starts again at 1001 although the
  // fixture has already handed out ids. The root holding 1001 shows that it was the first
  // parameter created.
  kv_real_sim_c fresh;
  EXPECT_EQ(1001u, fresh.gen_param_id());
  EXPECT_EQ(1002u, fresh.gen_param_id());
  EXPECT_EQ(1001u, root_param->get_id());
}

TEST_F(SimInterface, QuitSimJumpsBackWithTheCode) {
  release_log();  // quitting closes the log output
  jmp_buf context;
  SIM->set_quit_context(&context);
  // Volatile because it could be changed between setjmp and the jump back; a plain local would
  // then have an indeterminate value when it is checked below.
  volatile int reached = 0;
  int value = setjmp(context);
  if (value == 0) {
    SIM->quit_sim(7);
    reached = 1;  // never
  }
  // The jump always delivers 1, not the exit code. The 7 travels separately through get_exit_code,
  // so a code of 0 can still be told from the first pass through setjmp.
  EXPECT_EQ(1, value);
  EXPECT_EQ(0, reached);
  EXPECT_EQ(7, SIM->get_exit_code());
  // The buffer lives in this function's frame, so SIM must forget it before the function returns;
  // a later quit would otherwise jump into a dead frame.
  SIM->set_quit_context(NULL);
}

TEST_F(SimInterface, QuitSimWithoutJumpPointEndsTheProcess) {
  release_log();
  // The statement runs in a child process, which is why the test survives and can try a second
  // code. The last argument is matched against what the child writes to stderr.
  EXPECT_EXIT(SIM->quit_sim(0), ::testing::ExitedWithCode(0), "Quit simulation command");
  EXPECT_EXIT(SIM->quit_sim(3), ::testing::ExitedWithCode(3), "quit_sim called with exit code 3");
}

// A notify callback that records events and answers as told.
struct fake_ci_t {
  std::vector<int> types;
  int answer = 0;
  bool set_value = false;
  int64_t num_value = 0;
  const char *text_value = NULL;
  std::string ask_format;
  std::string last_prefix, last_msg;
};

// Stands in for a user interface. It stores a value in the parameter asked about, if told to, and
// puts the answer in retcode of the same event, which it returns. The cast treats everything but a
// string parameter as a number, so a test must only ask about those two kinds while set_value is
// on.
KvEvent *fake_notify(void *data, KvEvent *event) {
  fake_ci_t *ci = (fake_ci_t *)data;
  ci->types.push_back(event->type);
  if (event->type == KV_SYNC_EVT_ASK_PARAM) {
    kv_param_c *p = event->u.param.param;
    if (p->get_ask_format()) ci->ask_format = p->get_ask_format();
    if (ci->set_value && p->get_type() == KVT_PARAM_STRING)
      static_cast<kv_param_string_c *>(p)->set(ci->text_value);
    else if (ci->set_value)
      static_cast<kv_param_num_c *>(p)->set(ci->num_value);
  }
  if (event->type == KV_SYNC_EVT_LOG_ASK) {
    ci->last_prefix = event->u.logmsg.prefix;
    ci->last_msg = event->u.logmsg.msg;
  }
  // A refresh expects no reply, so its retcode is left alone.
  if (event->type != KV_ASYNC_EVT_REFRESH) event->retcode = ci->answer;
  return event;
}

TEST_F(SimInterface, QuestionsWithoutCallback) {
  KvEvent event;
  memset(&event, 0, sizeof(event));
  EXPECT_EQ(nullptr, SIM->sim_to_ci_event(&event));
  EXPECT_TRUE(log->contains("notify called, but no kvevent_callback function is registered"));
  EXPECT_EQ(KV_LOG_NOTIFY_FAILED, SIM->log_msg("[CPU0 ]", LOGLEV_PANIC, "x"));
  EXPECT_EQ(-1, SIM->ask_yes_no("t", "p", true));
  char buf[8] = "keep";
  EXPECT_EQ(-1, SIM->ask_filename(buf, sizeof(buf), "p", "d", 0));
  // A question that could not be put leaves the caller's buffer as it was.
  EXPECT_STREQ("keep", buf);
}

TEST_F(SimInterface, QuestionsThroughCallback) {
  fake_ci_t ci;
  SIM->set_notify_callback(fake_notify, &ci);
  kvevent_handler h;
  void *d;
  SIM->get_notify_callback(&h, &d);
  EXPECT_EQ(fake_notify, h);
  EXPECT_EQ(&ci, d);

  ci.answer = KV_LOG_ASK_CHOICE_CONTINUE_ALWAYS;
  EXPECT_EQ(1, SIM->log_msg("[CPU0 ]", LOGLEV_ERROR, "message"));
  EXPECT_EQ("[CPU0 ]", ci.last_prefix);
  EXPECT_EQ("message", ci.last_msg);

  ci.answer = 0;
  ci.set_value = true;
  // An answer of 0 only means that the question was answered; the yes or no is read from the
  // parameter. So 1 gives yes here although the default was no, and 0 below gives no against a
  // default of yes.
  ci.num_value = 1;
  EXPECT_EQ(1, SIM->ask_yes_no("Title", "Really?", false));
  // The "%s" is still in place at this point; the callback sees the format before a default is
  // filled in.
  EXPECT_EQ("Title\n\nReally? [%s] ", ci.ask_format);
  ci.num_value = 0;
  EXPECT_EQ(0, SIM->ask_yes_no("Title", "Really?", true));
  // A negative answer wins over the value: the parameter is still set to 0, yet the result is -1
  // and not 0.
  ci.answer = -1;
  EXPECT_EQ(-1, SIM->ask_yes_no("Title", "Really?", true));

  ci.answer = 0;
  ci.text_value = "disk.img";
  char buf[16];
  // Filled with a non-zero byte so that the string comparison only holds if the terminator was
  // written too.
  memset(buf, 'z', sizeof(buf));
  EXPECT_EQ(0, SIM->ask_filename(buf, sizeof(buf), "File?", "old", 0));
  EXPECT_STREQ("disk.img", buf);

  ci.set_value = false;
  EXPECT_EQ(0, SIM->ask_param("cpu.ips"));
  EXPECT_EQ(-1, SIM->ask_param("cpu.nosuch"));
  // One log question, three yes/no questions, one file name and one ask_param make six events. The
  // unknown path "cpu.nosuch" adds none, since it fails before the callback is reached.
  std::vector<int> expect = {KV_SYNC_EVT_LOG_ASK, KV_SYNC_EVT_ASK_PARAM, KV_SYNC_EVT_ASK_PARAM,
                             KV_SYNC_EVT_ASK_PARAM, KV_SYNC_EVT_ASK_PARAM, KV_SYNC_EVT_ASK_PARAM};
  EXPECT_EQ(expect, ci.types);
}

TEST_F(SimInterface, PeriodicTicksAndRefreshes) {
  fake_ci_t ci;
  SIM->set_notify_callback(fake_notify, &ci);
  for (int i = 0; i < 100; i++) SIM->periodic();
  EXPECT_EQ(100u, ci.types.size());  // no refresh without the debug flag
  ci.types.clear();
  SIM->set_debug_gui(true);
  EXPECT_TRUE(SIM->has_debug_gui());
  // With the flag on, each of the 50 calls still sends its tick, and a single refresh comes on
  // top, so refreshes are much rarer than ticks.
  for (int i = 0; i < 50; i++) SIM->periodic();
  int refreshes = 0, ticks = 0;
  for (int t : ci.types) {
    refreshes += t == KV_ASYNC_EVT_REFRESH;
    ticks += t == KV_SYNC_EVT_TICK;
  }
  EXPECT_EQ(50, ticks);
  EXPECT_EQ(1, refreshes);

  // A tick answered with a negative code shuts down and quits with 0.
  release_log();  // quitting closes the log output
  jmp_buf context;
  SIM->set_quit_context(&context);
  ci.answer = -1;
  // The jump from periodic comes back here with a non-zero value and skips the block, so the
  // failure is recorded only if periodic returns normally.
  if (setjmp(context) == 0) {
    SIM->periodic();
    ADD_FAILURE() << "periodic returned";
  }
  EXPECT_EQ(0, SIM->get_exit_code());
  SIM->set_quit_context(NULL);
}

// The display hooks take no data pointer, so the recorders below share this one. It must point to
// a live vector before any of them can run. Keeping display and configuration calls in one list
// also records their order.
std::vector<std::string> *display_calls;
void record_mode(disp_mode_t m) { display_calls->push_back("mode " + std::to_string((int)m)); }
void record_events() { display_calls->push_back("events"); }
int ci_result;
int fake_ci_callback(void *data, ci_command_t command) {
  display_calls->push_back("ci " + std::to_string((int)command) + " " + (const char *)data);
  return ci_result;
}

TEST_F(SimInterface, ConfigurationInterface) {
  std::vector<std::string> calls;
  display_calls = &calls;
  kv_sim_display_ops_t ops = {record_mode, record_events, NULL};
  kv_sim_set_display_ops(&ops);

  EXPECT_EQ(-1, SIM->configuration_interface("textconfig", CI_START));
  EXPECT_TRUE(log->contains("no configuration interface was loaded"));

  char tag[] = "data";
  EXPECT_EQ(0, SIM->register_configuration_interface("other", fake_ci_callback, tag));
  // The name must match the registered one. "other" is registered, so asking for "textconfig"
  // fails without running the callback, as the empty call list confirms.
  EXPECT_EQ(-1, SIM->configuration_interface("textconfig", CI_START));
  EXPECT_TRUE(log->contains("siminterface does not support loading one configuration interface "
                            "and then calling another"));
  EXPECT_TRUE(calls.empty());

  // Registering again replaces the earlier interface, and the name now matches.
  SIM->register_configuration_interface("textconfig", fake_ci_callback, tag);
  SIM->set_debug_gui(true);
  ci_result = 5;
  EXPECT_EQ(5, SIM->configuration_interface("textconfig", CI_RUNTIME_CONFIG));
  EXPECT_FALSE(SIM->has_debug_gui());
  // The callback runs between two display mode changes, 100 before and 101 after, and its result 5
  // is passed through. The debug flag set above is off afterwards.
  std::vector<std::string> expect = {"mode 100", "ci 1 data", "mode 101"};
  EXPECT_EQ(expect, calls);
  SIM->handle_events();
  SIM->refresh_vga();  // no display adapter installed: nothing
  EXPECT_EQ("events", calls.back());
  display_calls = nullptr;
}

TEST_F(SimInterface, LogControl) {
  EXPECT_EQ(5, SIM->get_max_log_level());
  EXPECT_STREQ("ask", SIM->get_action_name(2));
  EXPECT_STREQ("PASS", SIM->get_log_level_name(4));
  EXPECT_STREQ("?", SIM->get_log_level_name(7));
  // The default tables are static and outlive this test, so the action is saved here and put back
  // below, together with the chosen mark.
  int saved = logfunctions::default_onoff[LOGLEV_PANIC];
  // The built-in fatal reads as report; a chosen one holds as it is, for
  // modules made before and after.
  EXPECT_EQ(ACT_REPORT, SIM->get_default_log_action(LOGLEV_PANIC));
  logfunctions before;
  SIM->set_default_log_action(LOGLEV_PANIC, ACT_FATAL);
  logfunctions after, own;
  // Setting an action on the module itself detaches it from the default for that level, while
  // "before" and "after" go on following each change.
  own.setonoff(LOGLEV_PANIC, ACT_REPORT);
  EXPECT_EQ(ACT_FATAL, SIM->get_default_log_action(LOGLEV_PANIC));
  EXPECT_EQ(ACT_FATAL, before.getonoff(LOGLEV_PANIC));
  EXPECT_EQ(ACT_FATAL, after.getonoff(LOGLEV_PANIC));
  EXPECT_EQ(ACT_REPORT, own.getonoff(LOGLEV_PANIC)) << "a module's own action stays";
  SIM->set_default_log_action(LOGLEV_PANIC, ACT_IGNORE);
  EXPECT_EQ(ACT_IGNORE, SIM->get_default_log_action(LOGLEV_PANIC));
  EXPECT_EQ(ACT_IGNORE, before.getonoff(LOGLEV_PANIC));
  logfunctions::default_onoff[LOGLEV_PANIC] = saved;
  logfunctions::default_chosen[LOGLEV_PANIC] = 0;
  // Levels run from 0 to 4 and an action of 4 is out of range, so these are the first values past
  // each end.
  EXPECT_DEATH(SIM->get_default_log_action(5), "level");
  EXPECT_DEATH(SIM->set_default_log_action(0, 4), "action");

  char buf[16];
  EXPECT_EQ(0, SIM->set_log_file("run.log"));
  EXPECT_EQ(0, SIM->get_log_file(buf, sizeof(buf)));
  EXPECT_STREQ("run.log", buf);
  EXPECT_STREQ("run.log", SIM->get_param_string("log.filename")->getptr());
  SIM->set_log_prefix("%e%d-long-prefix");
  // The size includes the terminator: 6 bytes leave room for the five characters "%e%d-".
  SIM->get_log_prefix(buf, 6);
  EXPECT_STREQ("%e%d-", buf);
  SIM->get_debugger_log_file(buf, sizeof(buf));
  EXPECT_STREQ("-", buf);
}

// Adds up something from each argument, so the result shows that all of them arrived: 3 for "ctx",
// 2 for the count and 5 for "myopt" give 10.
int32_t parse_one(const char *context, int n, char *params[]) {
  return (int32_t)(strlen(context) + n + strlen(params[0]));
}
int saved_to_file;
int save_one(FILE *) { return ++saved_to_file; }

TEST_F(SimInterface, UserOptions) {
  EXPECT_TRUE(SIM->register_user_option("myopt", parse_one, save_one));
  EXPECT_FALSE(SIM->register_user_option("myopt", parse_one, save_one));
  EXPECT_TRUE(SIM->register_user_option("other", parse_one, NULL));
  EXPECT_TRUE(SIM->is_user_option("myopt"));
  char p0[] = "myopt", p1[] = "x=1";
  char *params[] = {p0, p1};
  EXPECT_EQ(3 + 2 + 5, SIM->parse_user_option("ctx", 2, params));
  char unknown[] = "nope";
  params[0] = unknown;
  EXPECT_EQ(-1, SIM->parse_user_option("ctx", 2, params));
  saved_to_file = 0;
  // The result is 0 although save_one returned 1, so a handler's value is not passed on. "other"
  // has no save handler and is skipped.
  EXPECT_EQ(0, SIM->save_user_options(stdout));
  EXPECT_EQ(1, saved_to_file);
  EXPECT_TRUE(SIM->unregister_user_option("myopt"));
  EXPECT_FALSE(SIM->unregister_user_option("myopt"));
  EXPECT_FALSE(SIM->is_user_option("myopt"));
  EXPECT_TRUE(SIM->is_user_option("other"));  // freed with the interface
}

TEST_F(SimInterface, DeviceQueries) {
  EXPECT_EQ(12, SIM->hdimage_get_mode("vvfat"));
  EXPECT_EQ(0, SIM->hdimage_get_mode("flat"));
  // Mode names are compared with their case, unlike parameter names.
  EXPECT_EQ(-1, SIM->hdimage_get_mode("FLAT"));
  EXPECT_EQ(-1, SIM->hdimage_get_mode("nosuch"));

  kv_list_c *out = NULL;
  int device = -1;
  EXPECT_EQ(0, SIM->get_cdrom_options(0, &out, &device));
  EXPECT_EQ(nullptr, SIM->get_first_cdrom());
  EXPECT_EQ(nullptr, SIM->get_first_hd());

  SIM->get_param_enum("ata.1.slave.type")->set(KV_ATA_DEVICE_CDROM);
  SIM->get_param_enum("ata.3.master.type")->set(KV_ATA_DEVICE_CDROM);
  // The first argument counts CD-ROM drives from 0 in channel order, master before slave, and
  // looks only at the type. The device number is channel times 2, plus 1 for a slave: channel 1
  // slave gives 3.
  EXPECT_EQ(1, SIM->get_cdrom_options(0, &out, &device));
  EXPECT_EQ(SIM->get_param("ata.1.slave"), out);
  EXPECT_EQ(3, device);
  // The device number is optional; null is accepted for it.
  EXPECT_EQ(1, SIM->get_cdrom_options(1, &out, NULL));
  EXPECT_EQ(SIM->get_param("ata.3.master"), out);
  EXPECT_EQ(0, SIM->get_cdrom_options(2, &out, &device));

  // The first devices need a present flag on an enabled channel.
  EXPECT_EQ(nullptr, SIM->get_first_cdrom());
  SIM->get_param_num("ata.3.master.present")->set(1);
  EXPECT_EQ(nullptr, SIM->get_first_cdrom());  // channel 3 is off
  SIM->get_param_num("ata.3.resources.enabled")->set(1);
  EXPECT_EQ(SIM->get_param("ata.3.master"), SIM->get_first_cdrom());
  SIM->get_param_num("ata.1.slave.present")->set(1);
  // The slave on channel 1 comes before channel 3 and takes over as first, without its channel
  // being switched on here.
  EXPECT_EQ(SIM->get_param("ata.1.slave"), SIM->get_first_cdrom());
  SIM->get_param_num("ata.2.slave.present")->set(1);
  SIM->get_param_num("ata.2.resources.enabled")->set(1);
  // No type was set for this drive, so a present device with the default type counts as a hard
  // disk.
  EXPECT_EQ(SIM->get_param("ata.2.slave"), SIM->get_first_hd());
  SIM->get_param_num("ata.0.master.present")->set(1);
  EXPECT_EQ(SIM->get_param("ata.0.master"), SIM->get_first_hd());
}

TEST_F(SimInterface, CreateDiskImage) {
  std::string dir = kvtest::make_temp_dir("f2_disk");
  std::string file = dir + "/floppy.img";
  // The size is given in sectors of 512 bytes: 2880 * 512 = 1474560, and 16 below gives 8192.
  EXPECT_EQ(0, SIM->create_disk_image(file.c_str(), 2880, false));
  struct stat st;
  ASSERT_EQ(0, stat(file.c_str(), &st));
  EXPECT_EQ(1474560, st.st_size);
  std::string data = kvtest::read_file(file);
  ASSERT_EQ(1474560u, data.size());
  EXPECT_EQ('\0', data.back());

  kvtest::write_file(file, "keep me");
  // An existing file is refused with -1 and left untouched unless overwriting is allowed. A file
  // that cannot be created, here for want of its directory, gives -2 instead.
  EXPECT_EQ(-1, SIM->create_disk_image(file.c_str(), 16, false));
  EXPECT_EQ("keep me", kvtest::read_file(file));
  EXPECT_EQ(0, SIM->create_disk_image(file.c_str(), 16, true));
  EXPECT_EQ(8192u, kvtest::read_file(file).size());
  EXPECT_EQ(-2, SIM->create_disk_image((dir + "/no/such/dir.img").c_str(), 16, false));
}

TEST_F(SimInterface, SaveRestoreListAndFixedAnswers) {
  EXPECT_EQ(nullptr, SIM->get_kavro_root());
  SIM->init_save_restore();
  kv_list_c *state = SIM->get_kavro_root();
  ASSERT_NE(nullptr, state);
  EXPECT_STREQ("subtree for save/restore", state->get_title()->getptr());
  EXPECT_EQ(284, state->get_maxsize());
  char path[32];
  kv_list_c *cpu0 = new kv_list_c(state, "cpu0", 4);
  cpu0->get_param_path(path, sizeof(path));
  // The path starts at "kavro", so this tree has a root of its own, separate from the options.
  EXPECT_STREQ("kavro.cpu0", path);
  // A second call keeps the same list object but empties it, so pointers to the list stay good
  // while its former children are no longer in it.
  SIM->init_save_restore();
  EXPECT_EQ(state, SIM->get_kavro_root());
  EXPECT_EQ(0, state->get_size());

  EXPECT_TRUE(SIM->is_sim_thread());
  EXPECT_TRUE(SIM->test_for_text_console());
  EXPECT_EQ(0, SIM->get_init_done());
  EXPECT_EQ(0, SIM->set_init_done(1));
  EXPECT_EQ(1, SIM->get_init_done());
  SIM->set_init_done(0);
}

// Uses the base class directly, so no fixture is needed. Its stubs can be told from the real
// interface: get_init_done gives -1 instead of 0, and the mode "flat" is unknown here.
TEST(SimInterfaceBase, DefaultBodiesAnswerNothing) {
  kv_simulator_interface_c base;
  EXPECT_EQ(-1, base.get_init_done());
  EXPECT_EQ(nullptr, base.get_param("cpu"));
  EXPECT_EQ(0u, base.gen_param_id());
  EXPECT_EQ(0, base.get_exit_code());
  EXPECT_FALSE(base.save_state("x"));
  EXPECT_TRUE(base.is_sim_thread());
  EXPECT_TRUE(base.test_for_text_console());
  EXPECT_EQ(-1, base.hdimage_get_mode("flat"));
}

}  // namespace
