// The question routines, the parameters' text rendering, tree menus, the log
// question and the runtime menu, each run in a child process whose standard
// input is the test's text and whose standard output and error are captured.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "config.h"
#include "core/sal/kavro/kavro_hooks.h"
#include "gui/gui.h"
#include "gui/nogui.h"
#include "gui/siminterface.h"
#include "gui/textconfig.h"
#include "logio.h"
#include "support/kv_child_process.h"
#include "support/kv_test_support.h"

namespace {

// Runs text-interface routines in child processes and checks what they answer, prompt and list.
// in_child writes the scripted input to a file, sets the interface up again inside the child,
// calls the given function and hands back exit status, output and error text. The child's memory
// is lost when it ends, so a result must travel through the exit status or be printed. Negative
// results do not fit an exit status, which is why the cases shift them with packed or by adding
// 10.
struct child_result_t {
  int rc = -1;
  std::string out, err;
};

// Runs fn in a child with a fresh SIM, the configuration tree and the text
// interface installed; its result (0 to 255) is the child's exit status.
child_result_t in_child(const std::string &input, const std::function<int()> &fn) {
  // Gives each child a directory name of its own, since one test calls in_child several times and
  // must not mix up the input files.
  static int serial = 0;
  std::string dir = kvtest::make_temp_dir("question" + std::to_string(serial++));
  kvtest::write_file(dir + "/in.txt", input);
  kvtest::run_result_t r = kvtest::run_in_child(
      dir, 20,
      [&] {
        // The log objects are made only where none exist yet, while SIM is deleted and built
        // again, so earlier settings do not carry over. The option tree and the text interface
        // follow, because fn expects both to be in place.
        if (!io) io = new iofunctions(stderr);
        if (!genlog) genlog = new logfunctions(io);
        kv_delete_siminterface();
        kv_init_siminterface();
        kv_init_options();
        init_text_config_interface();
        return fn();
      },
      dir + "/in.txt");
  child_result_t c;
  c.rc = r.exit_code;
  c.out = r.out;
  c.err = r.err;
  return c;
}

bool has(const std::string &hay, const std::string &needle) {
  return hay.find(needle) != std::string::npos;
}

// Packs a question's status and answer into one exit status.
int packed(int status, int answer) { return status < 0 ? 200 - status : answer; }

// Leading blanks, case and extra letters do not matter: Yessir is yes and N is no. The question
// mark prints the help and is then refused like a wrong answer, so the three input lines give
// three prompts.
TEST(Questions, YesNo) {
  auto ask = [] {
    // Starts at a value that is neither yes nor no, so a routine that succeeded without storing an
    // answer would show as 7.
    uint32_t v = 7;
    int s = ask_yn("Go on? [%s] ", "Say yes or no.", 0, &v);
    return packed(s, (int)v);
  };
  auto r = in_child("maybe\n?\n  Yessir\n", ask);
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.out, "Go on? [no] Please type either yes or no.\nGo on? [no] \nSay yes or no.\n"
                   "Please type either yes or no.\nGo on? [no] ");
  EXPECT_EQ(in_child("N\n", ask).rc, 0);
  EXPECT_EQ(in_child("\n", ask).rc, 0);     // the default
  EXPECT_EQ(in_child("", ask).rc, 201);     // end of input: -1
}

// The upper bound itself is accepted, while 8 and 0 are refused for the range 1 to 7. In base 16
// the answer needs no prefix: 1f is 31 and lies within 0x10 to 0x20.
TEST(Questions, UnsignedBoundsAndHex) {
  auto r = in_child("8\n0\n?\n7\n", [] {
    uint32_t v = 0;
    int s = ask_uint("Pick: [%d] ", "", 1, 7, 2, &v, 10);
    return packed(s, (int)v);
  });
  EXPECT_EQ(r.rc, 7);
  // Without a help text "?" is just a refused answer.
  EXPECT_EQ(r.out, "Pick: [2] Your choice (8) was not an integer between 1 and 7.\n\n"
                   "Pick: [2] Your choice (0) was not an integer between 1 and 7.\n\n"
                   "Pick: [2] Your choice (?) was not an integer between 1 and 7.\n\n"
                   "Pick: [2] ");
  r = in_child("?\nzz\n1f\n", [] {
    uint32_t v = 0;
    int s = ask_uint("Hex: [%x] ", "A port.", 0x10, 0x20, 0x18, &v, 16);
    return packed(s, (int)v);
  });
  EXPECT_EQ(r.rc, 0x1f);
  EXPECT_TRUE(has(r.out, "\nA port.\nYour choice must be an integer between 0x10 and 0x20.\n\n")) << r.out;
  EXPECT_TRUE(has(r.out, "Your choice (zz) was not an integer between 0x10 and 0x20.\n\n")) << r.out;
  r = in_child("-2\n-1\n", [] {
    int v = 0;
    int s = ask_int("Id: [%d] ", "", -1, 3, -1, &v);
    // The lower bound -1 is a valid answer but not a valid exit status, so 10 is added and 9
    // stands for -1.
    return packed(s, v + 10);
  });
  EXPECT_EQ(r.rc, 9);
  EXPECT_TRUE(has(r.out, "Your choice (-2) was not an integer between -1 and 3.\n\n")) << r.out;
}

// A menu answer is stored as its index: ask, the third choice, gives 2, and the default index 1 is
// shown as report.
TEST(Questions, MenuAndString) {
  static const char *const choices[] = {"ignore", "report", "ask"};
  auto r = in_child("bogus\n?\nask\n", [] {
    int v = 0;
    int s = ask_menu("Action: [%s] ", "Pick an action.", 3, choices, 1, &v);
    return packed(s, v);
  });
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(r.out, "Action: [report] Your choice (bogus) did not match any of the choices:\n"
                   "ignore, report, ask\nAction: [report] \nPick an action.\nValid values are: "
                   "ignore, report, ask\nAction: [report] ");
  auto str = [](const char *in) {
    return in_child(in, [] {
      // Sixteen bytes hold fifteen letters and the terminating zero, so the alphabet typed below
      // is cut after o.
      char out[16] = "unchanged";
      int s = ask_string("Name: [%s] ", "dflt", out, sizeof(out));
      printf("|%s|", out);
      // Makes the status fit an exit code: 11 for a typed answer, 10 for the default, 9 for end of
      // input (-1) and 8 for the question mark (-2).
      return s + 10;
    });
  };
  r = str("  hello world\n");
  EXPECT_EQ(r.rc, 11);
  EXPECT_TRUE(has(r.out, "|hello world|"));
  r = str("\n");
  EXPECT_EQ(r.rc, 10);
  EXPECT_TRUE(has(r.out, "|dflt|"));
  EXPECT_EQ(str("?\n").rc, 8);
  EXPECT_EQ(str("").rc, 9);
  // Longer than the result: cut, never overrun.
  r = str("abcdefghijklmnopqrstuvwxyz\n");
  EXPECT_TRUE(has(r.out, "|abcdefghijklmno|"));
}

TEST(Questions, OverlongLineIsOneAnswer) {
  // Two prompts are expected, one for this line and one for 3; a leftover piece taken as a new
  // answer would be refused and add a third.
  std::string line(3000, '9');
  auto r = in_child(line + "\n3\n", [] {
    uint32_t v = 0;
    int s = ask_uint("N: [%d] ", "", 1, 7, 2, &v, 10);
    return packed(s, (int)v);
  });
  // The rest of the long line is not read as another answer.
  EXPECT_EQ(r.rc, 3);
  EXPECT_EQ(kvtest::count_of(r.out, "N: [2] "), 2u) << r.out.substr(0, 200);
}

TEST(RawBytes, Parse) {
  uint8_t b[4];
  EXPECT_EQ(parse_raw_bytes(b, "3A:03:12", 3, ':'), 0);
  EXPECT_EQ(b[0], 0x3A);
  EXPECT_EQ(b[1], 0x03);
  EXPECT_EQ(b[2], 0x12);
  // Empty fields are skipped, so ff lands in the first byte and the bytes without input become
  // zero; b[1] still held 0x03 from the call before.
  EXPECT_EQ(parse_raw_bytes(b, "::ff", 4, ':'), 0);
  EXPECT_EQ(b[0], 0xFF);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(parse_raw_bytes(b, "3A:0G:12", 3, ':'), -1);
  EXPECT_EQ(parse_raw_bytes(b, "3A:0", 3, ':'), -1);
}

TEST(ParamText, RawStringAskRefusesThenStores) {
  auto r = in_child("3A:0G:12\n3A:03:12\n", [] {
    kv_param_string_c p(NULL, "mac", "MAC", "The address.", "\0\0\0", 3);
    // With RAW_BYTES the answer is read as pairs of hex digits, and getptr yields the three bytes
    // themselves, not text.
    p.set_options(kv_param_string_c::RAW_BYTES);
    p.set_separator(':');
    int s = p.text_ask(stdin, stderr);
    const uint8_t *v = reinterpret_cast<const uint8_t *>(p.getptr());
    p.text_print(stderr);
    return s == 0 && v[0] == 0x3A && v[1] == 0x03 && v[2] == 0x12 ? 0 : 1;
  });
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(has(r.err, "Illegal raw byte format.  I expected something like 3A:03:12:...\n")) << r.err;
  EXPECT_TRUE(has(r.err, "MAC: 3a:03:12")) << r.err;
}

TEST(ParamText, PrintAndAskByType) {
  auto r = in_child("?\nb\n", [] {
    kv_param_num_c hex(NULL, "port", "I/O port", "", 0, 0xFFFF, 0x3F8);
    hex.set_base(16);
    hex.text_print(stderr);
    fputc('\n', stderr);
    kv_param_bool_c on(NULL, "on", "Enabled", "", 1);
    on.text_print(stderr);
    fputc('\n', stderr);
    // The null entry ends the list, since no count is passed. The answer b is stored as index 1,
    // which becomes the exit status.
    static const char *choices[] = {"a", "b", NULL};
    kv_param_enum_c e(NULL, "mode", "Mode", "Choose a mode.", choices, 0);
    e.text_ask(stdin, stderr);
    return (int)e.get();
  });
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(has(r.err, "I/O port: 0x3f8\nEnabled: yes\nmode = Mode: a\n")) << r.err;
  EXPECT_TRUE(has(r.out, "Enter new value or '?' for help: [a] \nChoose a mode.\nValid values are: a, b\n"))
      << r.out;
}

// do_menu finds the list by its name under root_param. The answers 2, 1 and 0 each use up one menu
// prompt, three in all, while the empty line goes to the number's own question. Leaving by 0
// returns 0, seen as 10.
TEST(TreeMenus, ShowParentOffersZeroAndDisabledChildren) {
  auto r = in_child("2\n1\n\n0\n", [] {
    kv_list_c *list = new kv_list_c(root_param, "tm", "Test Menu", 4);
    list->set_options(kv_list_c::SHOW_PARENT);
    new kv_param_num_c(list, "n", "Number", "", 0, 100, 5);
    kv_param_bool_c *off = new kv_param_bool_c(list, "off", "Off", "", 0);
    off->set_enabled(0);
    return do_menu("tm") + 10;
  });
  EXPECT_EQ(r.rc, 10);
  // Choice 2 is disabled and skipped; 1 asks the number; the empty answer keeps it.
  EXPECT_TRUE(has(r.err, "\n---------\nTest Menu\n---------\n0. Return to previous menu\n1. Number: 5\n"
                         "2. (disabled)\n\n"))
      << r.err;
  EXPECT_TRUE(has(r.out, "Please choose one: [0] ")) << r.out;
  EXPECT_EQ(kvtest::count_of(r.out, "Please choose one: [0] "), 3u) << r.out;
}

// The answer comes back in the event's retcode: alwayscont gives 1, the default die gives 2 and
// end of input -1, each shifted by 10. The message goes to standard error and the prompt to
// standard output.
TEST(LogQuestion, AnswersAndEndOfInput) {
  auto ask = [] {
    KvEvent e;
    memset(&e, 0, sizeof(e));
    e.type = KV_SYNC_EVT_LOG_ASK;
    e.u.logmsg.level = LOGLEV_PANIC;
    e.u.logmsg.prefix = "[HD   ]";
    e.u.logmsg.msg = "disk gone";
    config_interface_notify_callback(NULL, &e);
    return e.retcode + 10;
  };
  auto r = in_child("alwayscont\n", ask);
  EXPECT_EQ(r.rc, 11);
  EXPECT_TRUE(has(r.err, "\a" + std::string(72, '=') + "\n")) << r.err;
  EXPECT_TRUE(has(r.err, "Device: [HD   ]\nMessage: disk gone\n\n")) << r.err;
  EXPECT_TRUE(has(r.err, "  abort      - dump core \n  debug      - hand control to gdb\n")) << r.err;
  EXPECT_TRUE(has(r.out, "Choose one of the actions above: [die] ")) << r.out;
  EXPECT_EQ(in_child("\n", ask).rc, 12);  // die
  EXPECT_EQ(in_child("", ask).rc, 9);     // end of input: -1
}

TEST(LogQuestion, OtherEventsAndTicks) {
  auto r = in_child("", [] {
    KvEvent e;
    memset(&e, 0, sizeof(e));
    e.type = KV_SYNC_EVT_TICK;
    config_interface_notify_callback(NULL, &e);
    int tick = e.retcode;
    // The same event is used again, so a retcode of -1 after this call must have been stored by it
    // and not by the tick.
    e.type = KV_ASYNC_EVT_KEY;
    config_interface_notify_callback(NULL, &e);
    return tick == 0 && e.retcode == -1 ? 0 : 1;
  });
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(has(r.err, "Control panel: notify callback called with event type 07d7\n")) << r.err;
}

// Choice 10 is within the range but has no action, and 99 is outside it and asked again. The empty
// line takes the default 13, which continues the simulation and returns 0.
TEST(RuntimeMenu, StatusLinesAndChoices) {
  auto r = in_child("10\n7\n99\n\n", [] { return kv_config_interface(KV_CI_RUNTIME) + 10; });
  EXPECT_EQ(r.rc, 10);
  EXPECT_TRUE(has(r.out, "---------------------\nKavro Runtime Options\n---------------------\n"
                         "1. Floppy disk 0: (not present)\n2. Floppy disk 1: (not present)\n"
                         "3. 1st CDROM: (not present)\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "14. Quit now\n\nPlease choose one:  [13] ")) << r.out;
  EXPECT_TRUE(has(r.err, "ERROR: choice 10 not implemented\n")) << r.err;
  EXPECT_TRUE(has(r.out, "Your choice (99) was not an integer between 1 and 14.")) << r.out;
  EXPECT_TRUE(has(r.err, "Continuing simulation\n")) << r.err;
}

TEST(RuntimeMenu, FloppyStatusText) {
  auto r = in_child("", [] {
    // The type is set relative to the enum's lowest value, so the case holds wherever the
    // numbering starts.
    SIM->get_param_enum("floppy.0.devtype")->set(SIM->get_param_enum("floppy.0.devtype")->get_min() + 3);
    SIM->get_param_string("floppy.0.path")->set("a.img");
    char buf[1024];
    build_runtime_options_prompt("%s|%s|%s|%s|%s|%s", buf, sizeof(buf));
    fputs(buf, stdout);
    return 0;
  });
  EXPECT_TRUE(has(r.out, "a.img, size=")) << r.out;
  EXPECT_TRUE(has(r.out, "|(not present)|(not present)|")) << r.out;
}

// The header bar's dialogs go through the text interface.
int with_display(const std::function<void()> &press) {
  kv_config_interface_init();  // as the start of the interface does
  // The display is installed before kv_gui is used, and initialised before a button is pressed.
  kv_install_headless_display();
  kv_gui->init(0, nullptr, 16, 24);
  press();
  return 0;
}

TEST(HeaderBar, ConfigButtonOpensTheRuntimeMenu) {
  auto r = in_child("13\n", [] { return with_display(kv_gui_c::config_handler); });
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(has(r.out, "Kavro Runtime Options")) << r.out;
  EXPECT_TRUE(has(r.err, "Continuing simulation\n")) << r.err;
}

TEST(HeaderBar, RestoreButtonAsksForAFolder) {
  auto restore = [] {
    with_display(kv_gui_c::restore_handler);
    // These values live in the child, so they are printed between bars for the parent to compare:
    // 1 and the typed path for a folder, 0 after a cancel.
    printf("|%d|%s|", tesk::restore_kavro_request, tesk::sr_path.c_str());
    return 0;
  };
  auto r = in_child("statedir\n", restore);
  EXPECT_TRUE(has(r.err, "Restore Kavro state from folder...\n\n")) << r.err;
  EXPECT_TRUE(has(r.out, "Enter a path to an existing folder or press enter to cancel\n|1|statedir|"))
      << r.out;
  r = in_child("\n", restore);  // the default "none" cancels
  EXPECT_TRUE(has(r.out, "|0|")) << r.out;
}

TEST(HeaderBar, PowerButtonEndsTheRunWithOne) {
  // Had the handler returned, the status would be 50; 1 shows that the process ended inside it.
  auto r = in_child("", [] { return with_display(kv_gui_c::power_handler) + 50; });
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_TRUE(has(r.err, "POWER button turned off.")) << r.err;
}

}  // namespace
