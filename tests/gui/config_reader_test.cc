// The options file reader: lines and pieces, quotes, comments, $NAME,
// "#include", the log directives, and every directive's rules and messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "config.h"
#include "config_directives.h"
#include "config_dump.h"
#include "gui/siminterface.h"
#include "gui_test_util.h"
#include "kv_main.h"
#include "support/kv_test_support.h"
#include "logio.h"

namespace {

using kvtest::sim_fixture_c;

// Each test starts from a freshly set up parameter tree and an empty captured log, feeds text to
// the reader, then checks the return value, the log and the tree. The default log actions are
// static, so they would outlive a test; they are saved here and put back in TearDown.
class ConfigReader : public sim_fixture_c {
 protected:
  void SetUp() override {
    sim_fixture_c::SetUp();
    kv_init_options();
    dir = kvtest::make_temp_dir("f2_reader");
    for (int i = 0; i < N_LOGLEV; i++) saved_actions[i] = logfunctions::default_onoff[i];
    for (int i = 0; i < N_LOGLEV; i++) logfunctions::default_chosen[i] = 0;
    // Clearing comes last, so messages logged while the options are registered cannot satisfy a
    // later check for a text in the log.
    log->clear();
  }
  void TearDown() override {
    for (int i = 0; i < N_LOGLEV; i++) logfunctions::default_onoff[i] = saved_actions[i];
    for (int i = 0; i < N_LOGLEV; i++) logfunctions::default_chosen[i] = 0;
    sim_fixture_c::TearDown();
  }

 public:
  // One options line as if read from a file.
  int line(const std::string &text) {
    // The parser takes a writable char pointer, so the text is copied first. The vector has no
    // ending zero of its own and needs one added. The name "test.rc:1" is the place that expected
    // messages begin with.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    return parse_line_unformatted("test.rc:1", buf.data());
  }
  std::string file(const std::string &name, const std::string &content) {
    std::string path = dir + "/" + name;
    kvtest::write_file(path, content);
    return path;
  }
  // The value of a parameter as text: numbers in decimal, choices by name.
  std::string value(const char *path) {
    // An unknown path gives a text that matches no expected value, so the check fails readably
    // instead of using a null pointer. What is neither a choice nor a string is read as a number,
    // so a switch gives "0" or "1".
    kv_param_c *p = SIM->get_param(path);
    if (p == NULL) return "(missing)";
    if (p->get_type() == KVT_PARAM_ENUM) return static_cast<kv_param_enum_c *>(p)->get_selected();
    if (p->get_type() == KVT_PARAM_STRING) return static_cast<kv_param_string_c *>(p)->getptr();
    return std::to_string(static_cast<kv_param_num_c *>(p)->get64());
  }
  // The reader's account of an error at a line of a file.
  static std::string outer_error(const std::string &rc, int n, const std::string &message) {
    return "the options file " + rc + " has an error at line " + std::to_string(n) + ": " + message;
  }
  std::string dir;
  int saved_actions[N_LOGLEV];
};

// ------------------------------------------------------------ lines, pieces

TEST_F(ConfigReader, CommentsAndBlankLinesChangeNothing) {
  // Comparing whole dumps catches a change to any dumped parameter, not just to megs, whose
  // directive stands in one of the comments. The input also has an empty line, a line of blanks
  // and tabs, and one holding just a carriage return.
  std::string before = kvtest::dump_tree();
  std::string rc = file("empty.rc", "# a comment\n\n   \t \n# megs: 64\n\r\n");
  EXPECT_EQ(0, kv_read_configuration(rc.c_str()));
  EXPECT_EQ(before, kvtest::dump_tree());
  EXPECT_EQ(0, kavrorc_include_count);
}

TEST_F(ConfigReader, PiecesQuotesAndComments) {
  // Outside quotes blanks vanish, so "my rom.bin" becomes "myrom.bin", and # drops the rest of the
  // line, so that address stays 0. Inside quotes blanks, commas and # are kept. One trailing comma
  // is accepted, with or without a comment after it. The boot row with "a" shows it read as
  // floppy.
  struct {
    const char *line;
    const char *path;
    const char *expect;
  } cases[] = {
      {"romimage: file=\"my rom.bin\"", "memory.standard.rom.path", "my rom.bin"},
      {"romimage: file=my rom.bin", "memory.standard.rom.path", "myrom.bin"},
      {"romimage: file=rom.bin # address=0x1000", "memory.standard.rom.addr", "0"},
      {"ata0-master: type=cdrom, model=\"a,b#c\"", "ata.0.master.model", "a,b#c"},
      // In quotes every comma counts; a quote written twice is one, "$$" a dollar sign.
      {"ata0-master: type=cdrom, model=\"a,,b,\"", "ata.0.master.model", "a,,b,"},
      {"ata0-master: type=cdrom, model=\"say \"\"hi\"\", $$5\"", "ata.0.master.model", "say \"hi\", $5"},
      {"ata0-master: type=cdrom, model=\"\"", "ata.0.master.model", ""},
      {"  megs : 48 ", "memory.standard.ram.size", "48"},
      {"boot: cdrom, disk,", "boot_params.boot_drive2", "disk"},
      {"boot: cdrom, # floppy", "boot_params.boot_drive1", "cdrom"},
      {"boot: disk, a", "boot_params.boot_drive2", "floppy"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(0, line(c.line)) << c.line << "\n" << log->text();
    EXPECT_EQ(c.expect, value(c.path)) << c.line;
  }
  // A blank piece ends the line: one with more after it would lose that.
  log->clear();
  EXPECT_EQ(-1, line("boot: floppy, , disk"));
  EXPECT_TRUE(log->contains("test.rc:1: an empty parameter stands before the end of the line")) << log->text();
  // A quote left open would cut the value where the line ends: the line fails.
  log->clear();
  EXPECT_EQ(-1, line("romimage: file=x.bin, address=\"0x100"));
  EXPECT_TRUE(log->contains("test.rc:1: a double quote is not closed")) << log->text();
  // The quote is found open before the directive takes effect, so the address is still the 0 that
  // the romimage rows left.
  EXPECT_EQ("0", value("memory.standard.rom.addr"));
}

TEST_F(ConfigReader, VariableExpansion) {
  setenv("KV_TEST_HOME", "/home/tester", 1);
  setenv("KV_TEST_VAR", "value", 1);
  // With KVSHARE unset, the row that uses it must fall back to the built-in share directory. A
  // value inherited from the shell would make that row fail.
  unsetenv("KVSHARE");
  // A variable that is not set would leave a path without its start: the
  // line fails and sets nothing.
  struct {
    const char *line;
    const char *expect;
    const char *report;
  } cases[] = {
      {"romimage: file=$KV_TEST_HOME/x", "/home/tester/x", NULL},
      {"romimage: file=${KV_TEST_HOME}", "/home/tester/x",
       "test.rc:1: the environment variable '(empty name)' is not set"},
      {"romimage: file=$KVSHARE/BIOS", KV_SHARE_DIR "/BIOS", NULL},
      {"romimage: file=$KV_TEST_VAR1", "value1", NULL},
      {"romimage: file=\"$KV_TEST_VAR x\"", "value x", NULL},
      {"romimage: file=$KV_TEST_NOSUCH/y", "value x",
       "could not look up environment variable 'KV_TEST_NOSUCH'"},
  };
  // The rows share one parameter, so a failing row expects the value left by the row before it.
  // "${KV_TEST_HOME}" fails because a brace cannot start a name, which leaves the name empty.
  // "$KV_TEST_VAR1" gives "value1": the digit ends the name KV_TEST_VAR and is then copied as
  // plain text.
  for (const auto &c : cases) {
    log->clear();
    EXPECT_EQ(c.report ? -1 : 0, line(c.line)) << c.line;
    EXPECT_EQ(c.expect, value("memory.standard.rom.path")) << c.line;
    if (c.report) {
      EXPECT_TRUE(log->contains(c.report)) << c.line << ": " << log->text();
    }
  }
  // Once KVSHARE is set, the environment wins over the built-in directory. It is unset again below
  // because the environment outlives this test.
  setenv("KVSHARE", "/opt/share", 1);
  line("romimage: file=$KVSHARE/BIOS");
  EXPECT_EQ("/opt/share/BIOS", value("memory.standard.rom.path"));
  unsetenv("KVSHARE");
}

TEST_F(ConfigReader, TooManyPiecesAndOverlongPieces) {
  std::string many = "plugin_ctrl: ";
  // The values alternate 0, 1, 0 and so on, so piece 39 (i = 38) and the last piece (i = 44) both
  // carry 0. Had the line been applied in full or cut after 39 parameters, acpi would end as 0.
  for (int i = 0; i < 45; i++) many += std::string(i ? ", " : "") + "acpi=" + std::to_string(i % 2);
  // Parameters past the 39th would be dropped: the line fails instead.
  EXPECT_EQ(-1, line(many));
  EXPECT_TRUE(log->contains("too many parameters, max is 40"));
  EXPECT_TRUE(log->contains("test.rc:1: more than 39 parameters"));
  // The starting value 1 is still there, so no piece of the refused line was applied.
  EXPECT_EQ("1", value("misc.plugin_ctrl.acpi"));
  many = "plugin_ctrl: ";
  // The limit of 40 pieces counts the directive name, so 39 parameters is the largest line that
  // passes. Its last one has i = 38 and sets acpi to 0.
  for (int i = 0; i < 39; i++) many += std::string(i ? ", " : "") + "acpi=" + std::to_string(i % 2);
  EXPECT_EQ(0, line(many));
  EXPECT_EQ("0", value("misc.plugin_ctrl.acpi"));

  log->clear();
  // The piece is "file=" plus 600 characters, 605 in all and so over the 511 limit.
  std::string longpiece = "romimage: file=" + std::string(600, 'r');
  EXPECT_EQ(-1, line(longpiece));
  EXPECT_TRUE(log->contains("parameter longer than 511 characters"));
}

TEST_F(ConfigReader, FileReadingStopsAtFirstFailure) {
  std::string rc = file("stop.rc", "megs: 64\nmegs\nvga_update_interval: 90000\n");
  EXPECT_EQ(-1, kv_read_configuration(rc.c_str()));
  EXPECT_TRUE(log->contains(rc + ":2: a kavrorc option needs at least one parameter"));
  EXPECT_TRUE(log->contains("reading from " + rc + " failed"));
  EXPECT_EQ("64", value("memory.standard.ram.size"));
  EXPECT_EQ("50000", value("display.vga_update_interval"));
  // The include depth must return to 0 on the failing path too, or the next file read in this
  // process would count as an included one.
  EXPECT_EQ(0, kavrorc_include_count);

  log->clear();
  EXPECT_EQ(-1, kv_read_configuration((dir + "/missing.rc").c_str()));
  EXPECT_TRUE(log->contains("reading from " + dir + "/missing.rc failed"));
  EXPECT_EQ(0, kavrorc_include_count);

  log->clear();
  // Directive names are matched with their case, so "Megs" is unknown although "megs" exists.
  rc = file("case.rc", "Megs: 32\n");
  EXPECT_EQ(-1, kv_read_configuration(rc.c_str()));
  EXPECT_TRUE(log->contains(":1: directive 'Megs' not understood"));
}

TEST_F(ConfigReader, LongLinesKeepTheirLineNumbers) {
  // A comment is skipped whole, however long; the next line is line 2.
  std::string rc = file("long.rc", "#" + std::string(4999, 'x') + "\n  # " + std::string(700, 'y') +
                                       "\nmegs: 16\n");
  // The first comment is 5000 characters and the second over 700, both longer than one 510
  // character piece. If the rest of a comment were taken as a new line, its x or y characters
  // would be parsed as a directive and the read would fail.
  EXPECT_EQ(0, kv_read_configuration(rc.c_str())) << log->text();
  EXPECT_EQ("16", value("memory.standard.ram.size"));
  // Any other line is read in pieces of 510 characters, each reported with
  // the number of the line it stands on.
  log->clear();
  rc = file("long2.rc", "vga_update_interval: 60000" + std::string(600, ' ') + "bogus\nmegs: 8\n");
  EXPECT_EQ(-1, kv_read_configuration(rc.c_str()));
  EXPECT_TRUE(log->contains(rc + ":1: a kavrorc option needs at least one parameter")) << log->text();
}

TEST_F(ConfigReader, AFolderIsNoOptionsFile) {
  // On Linux a folder can be opened for reading and the failure comes with the first read. A
  // reader that took a failed read for the end of the file would see an empty options file and
  // return 0.
  EXPECT_EQ(-1, kv_read_configuration(dir.c_str()));
  EXPECT_TRUE(log->contains("cannot read " + dir + ": Is a directory")) << log->text();
  EXPECT_TRUE(log->contains("reading from " + dir + " failed"));
  EXPECT_EQ(0, kavrorc_include_count);
}

TEST_F(ConfigReader, IncludeRules) {
  std::string inner = file("inner.rc", "vga_update_interval: 60000\n");
  // This file has an include of its own, so its result depends on the depth at which it is read:
  // it fails when another file includes it and works when it is the first file.
  std::string nested = file("nested.rc", "#include " + inner + "\nmegs: 8\n");
  std::string outer = file("outer.rc", "#include " + dir + "/nope.rc\n#include " + inner +
                                           "\n#include " + nested + "\nmegs: 128\n");
  // An included file is part of the including one: a file it cannot read, or
  // an error in it, is an error of the "#include" line, and reading stops.
  EXPECT_EQ(-1, kv_read_configuration(outer.c_str())) << log->text();
  EXPECT_TRUE(log->contains("reading from " + dir + "/nope.rc failed"));
  EXPECT_TRUE(log->contains(outer + ":1: the included file " + dir +
                            "/nope.rc cannot be read: No such file or directory"))
      << log->text();
  EXPECT_EQ(outer_error(outer, 1, "the included file " + dir + "/nope.rc cannot be read: No such file or directory"),
            kv_read_error());
  EXPECT_EQ("50000", value("display.vga_update_interval"));
  EXPECT_EQ(0, kavrorc_include_count);

  log->clear();
  // Here the first include succeeds and sets the interval, and the second fails inside nested.rc,
  // one level too deep.
  outer = file("outer2.rc", "#include " + inner + "\n#include " + nested + "\nmegs: 128\n");
  EXPECT_EQ(-1, kv_read_configuration(outer.c_str()));
  EXPECT_EQ("60000", value("display.vga_update_interval"));
  EXPECT_TRUE(log->contains(nested + ":1: include directive in an included file not supported "
                                     "yet."));
  EXPECT_TRUE(log->contains("reading from " + nested + " failed"));
  // The account names the line of the included file and the include.
  EXPECT_EQ("the options file " + nested + " has an error at line 1 (read by the #include at " +
                outer + ":2): include directive in an included file not supported yet.",
            kv_read_error());
  // The starting 32 shows that neither the 8 in nested.rc nor the 128 in the outer file was
  // reached. Both stand after the failing include.
  EXPECT_EQ("32", value("memory.standard.ram.size"));
  EXPECT_EQ(0, kavrorc_include_count);

  log->clear();
  // The path is made before the file is written because the content has to name the file itself.
  std::string self = dir + "/self.rc";
  kvtest::write_file(self, "#include " + self + "\n");
  EXPECT_EQ(-1, kv_read_configuration(self.c_str()));
  EXPECT_TRUE(log->contains(":1: cannot include this file again."));
  EXPECT_EQ(outer_error(self, 1, "cannot include this file again."), kv_read_error());
  log->clear();
  // An include takes exactly one name, so a comma that splits it into two pieces makes the line
  // fail before either file is looked for.
  EXPECT_EQ(-1, line("#include a.rc, b.rc"));
  EXPECT_TRUE(log->contains("test.rc:1: ignoring malformed #include directive."));
  // From the command line an include reads at depth 1.
  EXPECT_EQ(0, line("#include " + nested));
  EXPECT_EQ("8", value("memory.standard.ram.size"));
}

TEST_F(ConfigReader, CommandLineOverridesFile) {
  std::string rc = file("base.rc", "megs: 32\n");
  ASSERT_EQ(0, kv_read_configuration(rc.c_str()));
  // The arguments are arrays because argv needs writable text. They mix good and bad: two valid
  // settings, an unknown directive between them, and a bad number for a parameter that an earlier
  // argument already set. "megs:64" also shows that no blank is needed after the colon.
  char a1[] = "megs:64", a2[] = "bogus: 1", a3[] = "vga_update_interval:70000", a4[] = "megs: 1x";
  char *argv[] = {NULL, a1, a2, a3, a4};
  // Every argument is read, so each error is reported; the first is the account.
  EXPECT_EQ(-1, kv_parse_cmdline(1, 5, argv));
  // The later "megs: 1x" is refused and leaves 64 in place. One megs value sets both the guest and
  // the host size, and it replaces the 32 read from the file.
  EXPECT_EQ("64", value("memory.standard.ram.size"));
  EXPECT_EQ("64", value("memory.standard.ram.host_size"));
  EXPECT_EQ("70000", value("display.vga_update_interval"));
  EXPECT_TRUE(log->contains("cmdline args: directive 'bogus' not understood"));
  EXPECT_TRUE(log->contains("cmdline args: megs: the value '1x' is not a decimal number"));
  EXPECT_STREQ("the options line 'bogus: 1' of the command line has an error: directive 'bogus' "
               "not understood",
               kv_read_error());
  char b1[] = "megs:48";
  char *good[] = {NULL, b1};
  // A good command line returns 0 even after one that failed, so the earlier error does not carry
  // over into the result.
  EXPECT_EQ(0, kv_parse_cmdline(1, 2, good));
}

TEST_F(ConfigReader, LogDirectives) {
  // The good rows for log and logprefix come before the malformed ones, so the values checked
  // after the loop also show that a refused line leaves the earlier setting alone.
  struct {
    const char *line;
    int result;
    const char *report;
  } cases[] = {
      {"log: /tmp/kavro.log", 0, NULL},
      {"logprefix: %t-%e", 0, NULL},
      {"debugger_log: dbg.txt", 0, NULL},
      {"log: a, b", -1, "test.rc:1: log directive has wrong # args."},
      {"logprefix: a, b", -1, "logprefix directive has wrong # args."},
      {"pass: action=maybe", -1, "test.rc:1: pass directive malformed."},
      {"info: action=report, more", -1, "info: unknown parameter 'more'."},
      {"debug", -1, "a kavrorc option needs at least one parameter"},
      // Last: a chosen action holds for every module at once.
      {"panic: action=fatal", 0, NULL},
      {"debug: action=report", 0, NULL},
      {"error: action=ignore", 0, NULL},
      {"info: action=ask", 0, NULL},
  };
  for (const auto &c : cases) {
    log->clear();
    EXPECT_EQ(c.result, line(c.line)) << c.line;
    if (c.report) {
      EXPECT_TRUE(log->contains(c.report)) << c.line << ": " << log->text();
    }
  }
  EXPECT_EQ("/tmp/kavro.log", value("log.filename"));
  EXPECT_EQ("%t-%e", value("log.prefix"));
  EXPECT_EQ("dbg.txt", value("log.debugger_filename"));
  // Each action is looked up in the static table of defaults. For panic it is also asked through
  // SIM and through genlog, a module that already exists, because setting the default alone would
  // not show that running modules follow it.
  EXPECT_EQ(ACT_FATAL, logfunctions::default_onoff[LOGLEV_PANIC]);
  EXPECT_EQ(ACT_FATAL, SIM->get_default_log_action(LOGLEV_PANIC));
  EXPECT_EQ(ACT_FATAL, genlog->getonoff(LOGLEV_PANIC));
  EXPECT_EQ(ACT_REPORT, logfunctions::default_onoff[LOGLEV_DEBUG]);
  EXPECT_EQ(ACT_IGNORE, logfunctions::default_onoff[LOGLEV_ERROR]);
  EXPECT_EQ(ACT_ASK, logfunctions::default_onoff[LOGLEV_INFO]);
}

int32_t user_parser_calls;
// Adds up the piece counts it is given and returns the sum, so one number shows both that it was
// called and with how many pieces.
int32_t user_parser(const char *, int n, char *[]) { return user_parser_calls += n; }

TEST_F(ConfigReader, UserOptionsAndFindingTheFile) {
  SIM->register_user_option("myopt", user_parser, NULL);
  // The counter is a global and keeps its value between runs of the test, so it starts again from
  // 0 here.
  user_parser_calls = 0;
  // The count of 3 is the directive name plus two parameters. The reader hands back what the
  // parser returned, rather than turning it into 0.
  EXPECT_EQ(3, line("myopt: a=1, b=2"));
  EXPECT_EQ(3, user_parser_calls);

  // The search tries the working directory first, then the home folder.
  std::string cwd = kvtest::make_temp_dir("f2_find");
  std::string home_dir = kvtest::make_temp_dir("f2_home");
  char old[1024];
  ASSERT_NE(nullptr, getcwd(old, sizeof(old)));
  ASSERT_EQ(0, chdir(cwd.c_str()));
  const char *home = getenv("HOME");
  // The text is copied because the pointer from getenv may become invalid at the next setenv.
  // After that, the old pointer is used just to tell whether HOME was set at all.
  std::string saved_home = home ? home : "";
  setenv("HOME", home_dir.c_str(), 1);
  char *found = kv_find_kavrorc();
  // The machine running the test may have its own /etc/kavrorc, which the search would find. Null
  // is expected only where that file cannot be read.
  if (access("/etc/kavrorc", R_OK) != 0) {
    EXPECT_EQ(nullptr, found);
  }
  free(found);
  kvtest::write_file(home_dir + "/.kavrorc", "megs: 8\n");
  found = kv_find_kavrorc();
  // The file in the home folder must be found even on a machine with /etc/kavrorc, so home is
  // searched first. A null result is turned into an empty string, which fails the check without a
  // crash.
  EXPECT_EQ(home_dir + "/.kavrorc", found ? found : "");
  free(found);
  kvtest::write_file(cwd + "/kavrorc.txt", "megs: 8\n");
  found = kv_find_kavrorc();
  // A file in the working directory is returned as its bare name, with no folder in front, while
  // the one from the home folder came with its full path.
  EXPECT_STREQ("kavrorc.txt", found);
  // Each result of the search is allocated for the caller, who frees it before asking again.
  // Freeing null, as may happen after the first search, is allowed.
  free(found);
  kvtest::write_file(cwd + "/.kavrorc", "megs: 8\n");
  char buf[64];
  // With all three files present, .kavrorc in the working directory comes before kavrorc.txt. This
  // call goes through SIM and fills a buffer of the caller, so nothing is freed here.
  EXPECT_EQ(0, SIM->get_default_rc(buf, sizeof(buf)));
  EXPECT_STREQ(".kavrorc", buf);
  // The working directory and HOME belong to the whole process. Tests that run later would inherit
  // the temporary folders if they were not put back.
  ASSERT_EQ(0, chdir(old));
  if (home)
    setenv("HOME", saved_home.c_str(), 1);
  else
    unsetenv("HOME");
}

// Every number form the reader took before still reads the same; any text
// that is not a whole number of its form is refused, never read as 0.
TEST(ConfigValueForms, NumbersAreWholeOrRefused) {
  // The forms differ in how they choose the base. KV_RC_0X_NUMBER reads hex after a lowercase 0x
  // and decimal otherwise, KV_RC_0X_ANYCASE accepts 0X as well, and KV_RC_HEX is base 16 with or
  // without a prefix, so "300" is 768. Sixteen f digits fill all 64 bits and read as -1; a
  // seventeenth digit overflows and is refused. A sign is accepted for decimal but not in hex.
  struct {
    const char *text;
    kv_rc_form_e form;
    bool ok;
    int64_t value;
  } cases[] = {
      {"64", KV_RC_DECIMAL, true, 64},
      {"-5", KV_RC_DECIMAL, true, -5},
      {"+7", KV_RC_DECIMAL, true, 7},
      {" 12 ", KV_RC_DECIMAL, true, 12},  // blanks kept by quotes
      {"0x10", KV_RC_DECIMAL, false, 0},
      {"abc", KV_RC_DECIMAL, false, 0},
      {"", KV_RC_DECIMAL, false, 0},
      {"-", KV_RC_DECIMAL, false, 0},
      {"64M", KV_RC_DECIMAL, false, 0},
      {"1 2", KV_RC_DECIMAL, false, 0},
      {"9223372036854775807", KV_RC_DECIMAL, true, INT64_MAX},
      {"-9223372036854775808", KV_RC_DECIMAL, true, INT64_MIN},
      {"9223372036854775808", KV_RC_DECIMAL, false, 0},
      {"0xf0000", KV_RC_0X_NUMBER, true, 0xf0000},
      {"0xF0000", KV_RC_0X_NUMBER, true, 0xf0000},
      {"983040", KV_RC_0X_NUMBER, true, 983040},
      {"0Xf0000", KV_RC_0X_NUMBER, false, 0},
      {"0x", KV_RC_0X_NUMBER, false, 0},
      {"0x-1", KV_RC_0X_NUMBER, false, 0},
      {"0xfg", KV_RC_0X_NUMBER, false, 0},
      {"0X8086", KV_RC_0X_ANYCASE, true, 0x8086},
      {"0x8086", KV_RC_0X_ANYCASE, true, 0x8086},
      {"32902", KV_RC_0X_ANYCASE, true, 32902},
      {"0Xzz", KV_RC_0X_ANYCASE, false, 0},
      {"300", KV_RC_HEX, true, 0x300},
      {"0x300", KV_RC_HEX, true, 0x300},
      {"0X300", KV_RC_HEX, true, 0x300},
      {"ffffffffffffffff", KV_RC_HEX, true, -1},
      {"1ffffffffffffffff", KV_RC_HEX, false, 0},
      {"-300", KV_RC_HEX, false, 0},
      {"30g", KV_RC_HEX, false, 0},
  };
  for (const auto &c : cases) {
    int64_t v = 0;
    EXPECT_EQ(c.ok, kv_rc_parse_number(c.text, c.form, &v)) << "'" << c.text << "' form " << c.form;
    // The result is compared for accepted texts only. What a refused text leaves in v is not part
    // of the check.
    if (c.ok) {
      EXPECT_EQ(c.value, v) << c.text;
    }
  }
}

// --------------------------------------------------------------- directives

struct directive_case_t {
  const char *line;
  // The exact return value of the parser: 0 for an accepted line, even one that logs a message,
  // and -1 for a refused one.
  int result;
  const char *report;  // a text the log must hold, or null for none expected
  const char *path;    // a parameter to check afterwards, or null
  const char *expect;
};

// Runs the rows in order on one parameter tree, so a row starts from what the rows before it left.
// Moving or removing a row can change what later rows see. The fixture's methods come in as member
// pointers because this is a free function.
void run_cases(ConfigReader *t, const directive_case_t *cases, size_t n,
               std::string (ConfigReader::*value)(const char *),
               int (ConfigReader::*line)(const std::string &), kvtest::log_capture_c *log) {
  for (size_t i = 0; i < n; i++) {
    const directive_case_t &c = cases[i];
    // The log is emptied for each row, so a message from an earlier row cannot stand in for one
    // that is missing here.
    log->clear();
    EXPECT_EQ(c.result, (t->*line)(c.line)) << c.line << "\n" << log->text();
    // With a null report the log is not looked at, and the row rests on its result and value
    // alone.
    if (c.report) {
      EXPECT_TRUE(log->contains(c.report)) << c.line << ": " << log->text();
    }
    // The value is checked after a refused line as well. Rows with -1 and a path use this to show
    // what such a line left in the tree.
    if (c.path) {
      EXPECT_EQ(c.expect, (t->*value)(c.path)) << c.line << " -> " << c.path;
    }
  }
}

// The size comes from sizeof, so the argument must be a real array; a pointer would give a wrong
// count. C++ lets a derived class take a member's address through the base name only if the member
// is public, which is why value and line are public in the fixture.
#define RUN_CASES(cases) \
  run_cases(this, cases, sizeof(cases) / sizeof(cases[0]), &ConfigReader::value, \
            &ConfigReader::line, log)

// These rows pin the edges of each rule: the longest text that fits and the first that does not,
// the highest slot number and the next one, and a line with one parameter too few or too many.
TEST_F(ConfigReader, ProcessorAndMemoryDirectives) {
  // "cpu: count=2" is outside the range 1 to 1, yet the line returns 0, logs the range and stores
  // 2. A vendor string of 11 or 12 characters passes and 13 fails; a brand string passes at 48 and
  // fails at 49. Addresses are checked in decimal: 0xf0000 is 983040 and 0xd0000 is 851968. A
  // romimage line without an address sets it to 0, even after a row that gave one.
  const directive_case_t cases[] = {
      {"cpu: count=1, ips=5000000", 0, NULL, "cpu.ips", "5000000"},
      {"cpu: count=2", 0, "out of range 1 to 1", "cpu.n_processors", "2"},
      {"cpu: count=1:0", -1, "at least one CPU thread should be defined, cpu directive malformed",
       NULL, NULL},
      {"cpu: reset_on_triple_fault=0, ignore_bad_msrs=0", 0, NULL, "cpu.ignore_bad_msrs", "0"},
      {"cpu: reset_on_triple_fault=yes", -1,
       "test.rc:1: cpu: the value 'yes' of reset_on_triple_fault is not 0 or 1", NULL, NULL},
      {"cpu: ignore_bad_msrs=10", -1, "cpu: the value '10' of ignore_bad_msrs is not 0 or 1", NULL,
       NULL},
      {"cpu: msrs=\"msr defs.txt\"", 0, NULL, "cpu.msrs", "msr defs.txt"},
      {"cpu: speed=9", -1, "test.rc:1: cpu: unknown parameter 'speed=9'.", NULL, NULL},
      {"cpu: speed", -1, "cpu: unknown parameter 'speed'.", NULL, NULL},
      {"cpuid: vendor_string=AuthenticAMD, stepping=5", 0, NULL, "cpuid.vendor_string",
       "AuthenticAMD"},
      {"cpuid: vendor_string=GenuineInte", 0, NULL, "cpuid.vendor_string", "GenuineInte"},
      {"cpuid: vendor_string=GenuineIntel1", -1, "cpuid directive malformed.", NULL, NULL},
      {"cpuid: brand_string=\"123456789012345678901234567890123456789012345678\"", 0, NULL,
       "cpuid.brand_string", "123456789012345678901234567890123456789012345678"},
      {"cpuid: brand_string=\"1234567890123456789012345678901234567890123456789\"", -1,
       "cpuid directive malformed.", NULL, NULL},
      {"cpuid: sse=sse4_2, aes=1, 1g_pages=1, mwait_is_nop=1", 0, NULL, "cpuid.sse", "sse4_2"},
      {"cpuid: sse=avx", -1, "test.rc:1: unsupported sse option.", NULL, NULL},
      {"cpuid: mmx=2", -1, "cpuid: the value '2' of mmx is not 0 or 1", NULL, NULL},
      {"cpuid: avx=1", -1, "cpuid: unknown parameter 'avx=1'.", NULL, NULL},
      {"megs: 64", 0, NULL, "memory.standard.ram.host_size", "64"},
      {"megs: 64, 32", -1, "megs directive: wrong # args.", NULL, NULL},
      {"memory: guest=128, host=64", 0, NULL, "memory.standard.ram.size", "128"},
      {"memory: guest=128", -1, "memory directive malformed.", NULL, NULL},
      {"memory: guest=1, size=2", -1, "memory: unknown parameter 'size=2'.", NULL, NULL},
      {"romimage: file=bios.bin, address=0xf0000", 0, NULL, "memory.standard.rom.addr", "983040"},
      {"romimage: file=bios.bin", 0, NULL, "memory.standard.rom.addr", "0"},
      {"romimage: address=0xf0000", -1, "romimage directive malformed.", NULL, NULL},
      {"romimage: file=a, address=0, x=1", -1, "romimage: unknown parameter 'x=1'.", NULL, NULL},
      {"romimage: file=a, address=0, file=b", -1, "romimage directive: wrong # args.", NULL, NULL},
      {"vgaromimage: file=vga.bin", 0, NULL, "memory.standard.vgarom.path", "vga.bin"},
      {"vgaromimage: path=vga.bin", -1, "vgaromimage: unknown parameter 'path=vga.bin'.", NULL,
       NULL},
      {"optromimage2: address=0xd0000, file=opt.bin", 0, NULL, "memory.optrom.2.addr", "851968"},
      {"optromimage2: file=opt.bin", -1, "optromimage2 directive: wrong # args.", NULL, NULL},
      {"optromimage5: file=a, address=0", -1, "test.rc:1: optromimage5: not supported", NULL,
       NULL},
      {"optramimage4: file=ram.bin, address=0x100000", 0, NULL, "memory.optram.4.path",
       "ram.bin"},
      {"optramimage1: file=a, where=0", -1, "optramimage1: unknown parameter 'where=0'.", NULL,
       NULL},
      {"optromimage1x: file=a, address=0", -1, "optromimage1x: not supported", NULL, NULL},
  };
  RUN_CASES(cases);
}

// Several refused lines here carry a good parameter before the bad one. Their checks show whether
// the good part was stored, which differs between directives.
TEST_F(ConfigReader, BootClockPciDirectives) {
  // "clock: time0=1, rate=2" leaves 946684800 in place and "slot2=ne2k, slot6=x" leaves slot 2
  // empty, so both lines are checked in full before anything is stored. The words local and utc
  // are kept as 1 and 2, while other numbers are kept as given. In load32bitOSImage the position
  // counts: path must come before iolog, and swapping them is an error. Vendor 0X8086 is 32902,
  // with the prefix accepted in either case.
  const directive_case_t cases[] = {
      {"boot: disk, a", 0, NULL, "boot_params.boot_drive2", "floppy"},
      {"boot: floppy, floppy", -1, "a boot drive appears twice in boot sequence.", NULL, NULL},
      {"boot: tape", -1,
       "boot directive with unknown boot drive 'tape'.  use 'floppy', 'disk', 'cdrom' or "
       "'network'.",
       NULL, NULL},
      {"boot: cdrom", 0, NULL, "boot_params.boot_drive1", "cdrom"},  // 2nd floppy, 3rd none
      {"boot: none", -1, "first boot drive must be one of 'floppy', 'disk' or 'cdrom'.", NULL,
       NULL},
      {"boot: disk, cdrom, network, floppy", -1, "more than three boot drives", NULL, NULL},
      {"floppy_bootsig_check: disabled=1", 0, NULL, "boot_params.floppy_sig_check", "1"},
      {"floppy_bootsig_check: disabled=x", -1,
       "floppy_bootsig_check: the value 'x' of disabled is not 0 or 1", NULL, NULL},
      {"load32bitOSImage: os=nullkernel, path=k.bin, iolog=io.log", 0, NULL,
       "boot_params.load32bitos.which", "nullkernel"},
      {"load32bitOSImage: os=linux, path=v, iolog=i, initrd=r", 0, NULL,
       "boot_params.load32bitos.initrd", "r"},
      {"load32bitOSImage: os=dos, path=a, iolog=b", -1, "load32bitOSImage: unsupported OS.",
       NULL, NULL},
      {"load32bitOSImage: os=linux, iolog=a, path=b", -1, "load32bitOSImage: directive malformed.",
       "boot_params.load32bitos.which", "linux"},
      {"load32bitOSImage: os=linux", -1, "load32bitOSImage directive: wrong # args.", NULL, NULL},
      {"clock: sync=realtime, time0=utc", 0, NULL, "clock_cmos.time0", "2"},
      {"clock: sync=fast", -1, "clock: unknown sync 'fast'.", "clock_cmos.clock_sync", "realtime"},
      {"clock: time0=local", 0, NULL, "clock_cmos.time0", "1"},
      {"clock: time0=946684800", 0, NULL, "clock_cmos.time0", "946684800"},
      {"clock: time0=1, rate=2", -1, "clock: unknown parameter 'rate=2'.", "clock_cmos.time0",
       "946684800"},
      // The writer gives time0 unsigned; it reads back as the same 32 bits.
      {"clock: time0=4294967295", 0, NULL, "clock_cmos.time0", "-1"},
      {"cmosimage: cmos.img", 0, NULL, "clock_cmos.cmosimage.enabled", "1"},
      {"cmosimage: file=c.img, rtc_init=image", 0, NULL, "clock_cmos.cmosimage.rtc_init", "1"},
      {"i440fxsupport: enabled=1, slot1=ne2k", 0, NULL, "pci.slot.1", "ne2k"},
      {"i440fxsupport: slot2=ne2k, slot6=x", -1, "i440fxsupport: unknown parameter 'slot6=x'.",
       "pci.slot.2", ""},
      {"i440fxsupport: slot1ne2k", -1, "i440fxsupport: unknown parameter 'slot1ne2k'.", NULL,
       NULL},
      {"pcidev: vendor=0X8086, device=0x1237", 0, NULL, "pci.pcidev.vendor", "32902"},
      {"pcidev: vendor=0x8086", -1, "pcidev directive malformed.", NULL, NULL},
      {"pcidev: vendor=1, product=2", -1, "pcidev: unknown parameter 'product=2'.", NULL, NULL},
  };
  RUN_CASES(cases);
}

// A line can be accepted without changing its parameter and can be refused after changing it, so
// the result and the value are checked separately in such rows.
TEST_F(ConfigReader, DisplayKeyboardAndSwitchDirectives) {
  // "fullscreen: enabled=1" returns 0 but the value stays 0. "keyboard_serial_delay: 4" fails
  // although 4 is already stored; 5 is the smallest accepted. The refused keyboard_mapping line
  // leaves us.map, set by the other spelling of the directive. The old form of user_shortcut still
  // works and logs a note. Plugin names ignore case, so "ACPI=0" clears acpi.
  const directive_case_t cases[] = {
      {"display_library: nogui, options=\"hide\"", 0, NULL, "display.displaylib_options", "hide"},
      {"display_library: sdl", -1, "display library 'sdl' not available", NULL, NULL},
      {"display_library: nogui, a, b", -1, "display_library directive: wrong # args.", NULL,
       NULL},
      {"vga: extension=cirrus", 0, NULL, "display.vga_extension", "cirrus"},
      {"vga: other=1", -1, "vga: unknown parameter 'other=1'.", "display.vga_extension", "cirrus"},
      {"vga: extension=a, extension=b", -1, "vga directive: wrong # args.", NULL, NULL},
      {"vga_update_interval: 100000", 0, NULL, "display.vga_update_interval", "100000"},
      {"private_colormap: enabled=1", 0, NULL, "display.private_colormap", "1"},
      {"private_colormap: enabled=2", -1, "private_colormap: the value '2' of enabled is not 0 or 1",
       NULL, NULL},
      {"fullscreen: enabled=1", 0, NULL, "display.fullscreen", "0"},
      {"text_snapshot_check: enabled=1, enabled=0", -1,
       "text_snapshot_check directive: wrong # args.", NULL, NULL},
      {"keyboard_type: at", 0, NULL, "keyboard_mouse.keyboard.type", "at"},
      {"keyboard_type: pc", -1, "keyboard_type directive: wrong arg 'pc'.", NULL, NULL},
      {"keyboard_serial_delay: 4", -1, "keyboard_serial_delay not big enough!",
       "keyboard_mouse.keyboard.serial_delay", "4"},
      {"keyboard_serial_delay: 5", 0, NULL, "keyboard_mouse.keyboard.serial_delay", "5"},
      {"keyboard_paste_delay: 999", -1, "keyboard_paste_delay not big enough!", NULL, NULL},
      {"keyboardmapping: enabled=1, map=us.map", 0, NULL, "keyboard_mouse.keyboard.keymap",
       "us.map"},
      {"keyboard_mapping: map=x.map, junk=1", -1, "keyboard_mapping: unknown parameter 'junk=1'.",
       "keyboard_mouse.keyboard.keymap", "us.map"},
      {"user_shortcut: keys=ctrlaltdel", 0, "user_shortcut: old-style syntax detected",
       "keyboard_mouse.keyboard.user_shortcut", "ctrlaltdel"},
      {"user_shortcut: key=x", -1, "user_shortcut: unknown parameter 'key=x'.", NULL, NULL},
      {"mouse: type=imps2, enabled=1", 0, NULL, "keyboard_mouse.mouse.enabled", "1"},
      {"mouse: type=usb", -1, "mouse type 'usb' not available", NULL, NULL},
      {"mouse: toggle=f11", -1, "mouse toggle method 'f11' not available", NULL, NULL},
      {"mouse: enabled=yes", -1, "mouse: the value 'yes' of enabled is not 0 or 1", NULL, NULL},
      {"gdbstub: enabled=1, port=4321", 0, "Enabled gdbstub", "misc.gdbstub.port", "4321"},
      {"gdbstub: enabled=2", -1, "gdbstub: the value '2' of enabled is not 0 or 1", NULL, NULL},
      {"gdbstub: port=com1", -1, "gdbstub: the value 'com1' of port is not a decimal number", NULL,
       NULL},
      {"print_timestamps: enabled=1", 0, NULL, NULL, NULL},
      {"print_timestamps: enabled=x", -1, "print_timestamps: the value 'x' of enabled is not 0 or 1",
       NULL, NULL},
      {"port_e9_hack: enabled=1", 0, NULL, "misc.port_e9_hack", "1"},
      {"port_e9_hack: on=1", -1, "port_e9_hack: unknown parameter 'on=1'.", NULL, NULL},
      {"port_e9_hack: enabled", -1, "port_e9_hack: unknown parameter 'enabled'.", NULL, NULL},
      {"magic_break: enabled=1", 0, "Kavro is not compiled with internal debugger support", NULL,
       NULL},
      {"debug_symbols: file=x", 0, NULL, NULL, NULL},
      {"config_interface: textconfig", 0, NULL, "general.config_interface", "textconfig"},
      {"config_interface: wx", -1, "config_interface 'wx' not available", NULL, NULL},
      {"plugin_ctrl: ACPI=0, speaker=0", 0, NULL, "misc.plugin_ctrl.acpi", "0"},
      {"plugin_ctrl: sb16=1", -1, "unknown optional plugin 'sb16'", NULL, NULL},
  };
  RUN_CASES(cases);
  // These flags live in kv_dbg and not in the parameter tree, so the table cannot check them. Both
  // still hold 1 although later rows with a bad value for them were refused.
  EXPECT_EQ(1, kv_dbg.print_timestamps);
  EXPECT_EQ(1, kv_dbg.gdbstub_enabled);
  // kv_dbg is global and is not part of the fixture, so the flags are cleared by hand to keep them
  // from reaching later tests.
  kv_dbg.print_timestamps = 0;
  kv_dbg.gdbstub_enabled = 0;
}

TEST_F(ConfigReader, FloppyAndAtaDirectives) {
  std::string img = dir + "/fd.img";
  // The size is what identifies the medium: 80 tracks, 2 sides, 18 sectors and 512 bytes make
  // 1474560, a 1.44M disk. The bytes themselves can all be zero. The 1000 bytes of the other image
  // match no supported format.
  kvtest::write_file(img, std::string(1474560, '\0'));
  std::string bad = dir + "/bad.img";
  kvtest::write_file(bad, std::string(1000, '\0'));
  // The lines are kept in named strings because the table stores bare pointers from c_str(). A
  // temporary string would be gone before the rows are run.
  std::string l1 = "floppya: image=" + img;
  std::string l2 = "floppyb: image=" + bad;
  // This line and the next hold the same two parameters in opposite order. The later one decides
  // the drive type: 720K here, 1.44M when the image comes last.
  std::string l3 = "floppya: 1_44=" + img + ", type=720k";
  std::string l4 = "floppya: type=720k, 1_44=" + img;
  // An ATA channel that gives an irq without ioaddr1 is refused, and 0x1f0 and 496 are the same
  // address. A disk without a geometry gets 63 sectors per track and a note about autodetection. A
  // disk or an untyped drive without enough data is accepted but not present: a disk needs a path,
  // a cdrom does not. The translation echs is stored under the name large.
  const directive_case_t cases[] = {
      {l1.c_str(), 0, NULL, "floppy.0.type", "1.44M"},
      {l2.c_str(), -1, "floppyb image size doesn't match one of the supported types.", NULL,
       NULL},
      {"floppyb: image=vvfat:/some/dir", 0, NULL, "floppy.1.type", "1.44M"},
      {l3.c_str(), 0, NULL, "floppy.0.devtype", "3.5\" 720K"},
      {l4.c_str(), 0, NULL, "floppy.0.devtype", "3.5\" 1.44M"},
      {"floppya: type=8inch", -1, "floppya: unknown type '8inch'.", NULL, NULL},
      {"floppya: status=inserted, write_protected=1", 0, NULL, "floppy.0.readonly", "1"},
      {"floppya: speed=fast", -1, "floppya: unknown parameter 'speed=fast'.", NULL, NULL},
      {"floppya: status=inside", -1, "floppya attribute 'status=inside' not understood.", NULL,
       NULL},
      {"ata0: enabled=1, ioaddr1=0x1f0", 0, NULL, "ata.0.resources.ioaddr1", "496"},
      {"ata1: enabled=1, ioaddr1=496", 0, NULL, "ata.1.resources.ioaddr1", "496"},
      {"ata0: enabled=1, irq=14", -1, "ataX directive malformed.", NULL, NULL},
      {"ata4: enabled=1", -1, "ataX directive malformed.", NULL, NULL},
      {"ata2: enabled=1, ioaddr1=0x1e8, ioaddr2=0x3e0, irq=11", 0, NULL, "ata.2.master.present",
       "0"},
      {"ata0-master: type=disk, path=hd.img", 0,
       "ataX-master/slave CHS set to 0/0/0 - autodetection enabled", "ata.0.master.spt", "63"},
      {"ata0-master: type=disk, path=hd.img, cylinders=20, heads=4, spt=17", 0, NULL,
       "ata.0.master.heads", "4"},
      {"ata0-slave: path=x.img", 0, NULL, "ata.0.slave.present", "0"},
      {"ata1-master: type=cdrom", 0, NULL, "ata.1.master.present", "1"},
      {"ata1-slave: type=disk", 0, NULL, "ata.1.slave.present", "0"},
      {"ata1-slave: type=tape", -1, "ataX-master/slave: unknown type 'tape'", NULL, NULL},
      {"ata1-slave: type=disk, path=d.img, mode=z-volatile, cylinders=1, heads=1, spt=1", 0, NULL,
       "ata.1.slave.mode", "z-volatile"},
      {"ata1-slave: mode=qcow", -1, "ataX-master/slave: unknown mode 'qcow'", NULL, NULL},
      {"ata1-slave: biosdetect=bios", -1, "ataX-master/slave: unknown biosdetect 'bios'", NULL,
       NULL},
      {"ata1-slave: translation=echs", 0, NULL, "ata.1.slave.translation", "large"},
      {"ata1-slave: translation=chs", -1, "ataX-master/slave directive malformed.", NULL, NULL},
      {"ata1-third: type=disk", -1, "ataX-master/slave directive malformed.", NULL, NULL},
      {"ata3-master: type=disk, mode=undoable, path=d.img, journal=j.redolog", 0, NULL,
       "ata.3.master.journal", "j.redolog"},
  };
  RUN_CASES(cases);
  // The row that made ata1-master a cdrom also has to change the file extension offered for its
  // path. That is a property of the filename parameter and not its value, so it needs the cast and
  // a check of its own.
  kv_param_filename_c *cdpath =
      static_cast<kv_param_filename_c *>(SIM->get_param_string("ata.1.master.path"));
  EXPECT_STREQ("iso", cdpath->get_extension());
  // The last row set the mode together with the journal, and a table row can check just one path.
  EXPECT_EQ("undoable", value("ata.3.master.mode"));
}

// Many of these devices are switched on by their other parameters, so the rows check the enabled
// state for lines that do not mention it as well as for lines that do.
TEST_F(ConfigReader, PortUsbNetworkAndSoundDirectives) {
  // "com2: mode=file, dev=out.txt" turns the port on, and an explicit enabled=0 turns it off
  // again. For ne2k, mac, ioaddr and irq are required unless the line says enabled=0. A mac
  // address must have exactly six hex bytes: four, seven or a digit g are refused. For sb16 the
  // dmatimer decides: 0 switches the card off despite enabled=1, and 600000 switches it on without
  // it.
  const directive_case_t cases[] = {
      {"com5: enabled=1", -1, "comX port number out of range.", NULL, NULL},
      {"comx: enabled=1", -1, "comX directive malformed.", NULL, NULL},
      {"com2: mode=file, dev=out.txt", 0, NULL, "ports.serial.2.enabled", "1"},
      {"com2: mode=file, enabled=0", 0, NULL, "ports.serial.2.enabled", "0"},
      {"com3: mode=modem", -1, "com3 serial port mode 'modem' not available", NULL, NULL},
      {"com3: speed=9600", -1, "com3: unknown parameter 'speed=9600'.", NULL, NULL},
      {"parport2: file=lp.out", 0, NULL, "ports.parallel.2.enabled", "1"},
      {"parport1: file=lp.out, speed=1", -1, "parport1: unknown parameter 'speed=1'.",
       "ports.parallel.1.outfile", ""},
      {"parport3: enabled=1", -1, "parportX port number out of range.", NULL, NULL},
      {"usb_uhci: enabled=1, port1=mouse, options1=speed:low", 0, NULL,
       "ports.usb.uhci.port1.options", "speed:low"},
      {"usb_uhci: enabled=1, foo=1", -1, "usb_uhci: unknown parameter 'foo=1'.", NULL, NULL},
      {"usb_ohci: port2=disk:usb.img", 0, NULL, "ports.usb.ohci.port2.device", "disk:usb.img"},
      {"usb1: enabled=1", -1, "'usb1' directive is now deprecated, use 'usb_uhci' instead", NULL,
       NULL},
      {"ne2k: ioaddr=0x300, irq=10", -1, "ne2k directive incomplete (mac address is required)",
       NULL, NULL},
      {"ne2k: mac=fe:fd:00:00:00:01", -1,
       "ne2k directive incomplete (ioaddr and irq are required)", NULL, NULL},
      {"ne2k: enabled=0", 0, NULL, "network.ne2k0.enabled", "0"},
      {"ne2k: card=4, enabled=0", -1, "invalid Ne2k card number: Allowed range: 0-3", NULL, NULL},
      {"ne2k: card=, enabled=0", -1, "No card number given!", NULL, NULL},
      {"ne2k: mac=fe:fd:00:00", -1, "ne2k mac address malformed.", NULL, NULL},
      {"ne2k: card=1, ioaddr=300, irq=10, mac=b0:c4:20:00:00:01, ethmod=tap, ethdev=tap0", 0,
       "Reading NE2L, Card 1 Configuration", "network.ne2k1.enabled", "1"},
      {"ne2k: card=1, ethmod=slirp", -1, "ethernet module 'slirp' not available", NULL, NULL},
      {"ne2k: card=1, enabled=0", 0, NULL, "network.ne2k1.enabled", "0"},
      {"pnic: ethdev=eth0", -1, "pnic directive incomplete (mac is required)", NULL, NULL},
      {"pnic: mac=fe:fd:00:00:00:02, card=1", -1, "pnic: unknown parameter 'card=1'.",
       "network.pnic.enabled", "0"},
      {"pnic: mac=fe:fd:00:00:00:02", 0, NULL, "network.pnic.enabled", "1"},
      {"pnic: mac=fe:fd:00:00:00:0g", -1, "pnic mac address malformed.", NULL, NULL},
      {"pnic: mac=fe:fd:00:00:00:02:03", -1, "pnic mac address malformed.", NULL, NULL},
      {"sb16: enabled=1, dmatimer=0", 0, NULL, "sound.sb16.enabled", "0"},
      {"sb16: midi=m.mid, dmatimer=600000", 0, NULL, "sound.sb16.enabled", "1"},
      {"sb16: volume=3", -1, "sb16: unknown parameter 'volume=3'.", NULL, NULL},
  };
  RUN_CASES(cases);
  // The line gave ioaddr=300 without a prefix, which is read as hex: 0x300 is 768. The later line
  // that disabled card 1 left this and its other settings as they were.
  EXPECT_EQ("768", value("network.ne2k1.ioaddr"));
  EXPECT_EQ("tap", value("network.ne2k1.ethmod"));
  // The address is raw bytes with zeros in the middle. A string comparison would stop at the
  // fourth byte and miss the last one, so all six are compared as memory.
  EXPECT_EQ(0, memcmp(SIM->get_param_string("network.ne2k1.macaddr")->getptr(),
                      "\xb0\xc4\x20\x00\x00\x01", 6));
  // The second com2 line did not name a device, and the one from the first line is kept.
  EXPECT_EQ("out.txt", value("ports.serial.2.dev"));

  // With an i440FX slot naming ne2k only the mac address is required.
  line("i440fxsupport: enabled=1, slot3=ne2k");
  // A mac address alone was refused for ne2k in the table above. Card 2 has had no settings so
  // far, so it is the slot entry that lifts the need for ioaddr and irq, not values left over from
  // another row. The slot number need not match the card number: slot 3 serves card 2 here.
  EXPECT_EQ(0, line("ne2k: card=2, mac=fe:fd:00:00:00:03"));
  EXPECT_EQ("1", value("network.ne2k2.enabled"));
}

}  // namespace
