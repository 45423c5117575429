// The experiment's options through the real program: every option error with
// its message and exit code, the start and end precedence as the summary
// lines report it, and the usage text. None of these needs the machine: the
// errors end the run during the framework's start-up, and the others end at
// the emulator's start menu (no options file), quit at once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"

namespace {

// The guest whose symbols the tables below rely on. Their addresses are written out as numbers
// (guest_end 0x100026, main 0x100060, stack_top 0x1040b0), so a change to the guest's layout means
// changing the expected lines as well.
const std::string kElf = std::string(KV_TEST_GUEST_DIR) + "/hello.elf";

// Each test gets a fixture object of its own, so the directory made in SetUp is shared by the runs
// of one test but not between tests.
struct OptionsTest : ::testing::Test {
  void SetUp() override { dir = kvtest::make_temp_dir("gt_options"); }
  // Starts the real binary with the framework arguments in fw and returns its exit code and both
  // output streams. The "7" on standard input answers the start menu for runs that get that far; a
  // refused option ends the process earlier. The environment is taken by value because HOME is
  // added to it below.
  kvtest::run_result_t run(const std::vector<std::string> &fw, std::vector<std::string> env = {}) {
    std::vector<std::string> args = {KV_TEST_BINARY};
    // Every element gets the prefix by itself, so an option and its separate value stay two
    // arguments: {"-e", "main"} becomes -Wt,-e and -Wt,main.
    for (const std::string &a : fw) args.push_back("-Wt," + a);
    args.push_back("-n");
    // HOME points into the test's own directory, so the result does not depend on files in the
    // home directory of whoever runs the tests.
    env.push_back("HOME=" + dir);
    return kvtest::run_process(args, "7\n", dir, env);
  }
  // The experiment took its options and handed over to the emulator, whose
  // start menu was then quit.
  static bool handedOver(const kvtest::run_result_t &r) {
    // Exit code 1 alone proves nothing, because many refused options end with 1 too. The quit
    // message on stderr shows that the emulator was reached, and the missing exit line on stdout
    // shows that the experiment did not end the run itself.
    return r.exit_code == 1 && r.err.find("quit_sim called with exit code 1") != std::string::npos &&
           r.out.find("[TESK] Exit called by experiment") == std::string::npos;
  }
  std::string dir;
};

// Each row is one run of the program: its message must appear somewhere in stdout and its code
// decides how the end of the run is checked. Rows may give only part of a message, since the
// search is for a substring.
TEST_F(OptionsTest, ErrorsGiveTheirMessageAndExitCode) {
  // Kept in one place because several rows expect it, one of them after another line, which also
  // fixes the order of the two.
  const std::string noEnd =
      "[GenericTracing] You have to give an end symbol, an end address, or an end serial-out byte "
      "(-e,--end-symbol, --end-address, --end-serial-out)!\n";
  // What each kind of number must look like, as the refusal says it.
  const std::pair<const char *, std::string> forms[] = {
      {"REGION",
       "a region is START, START:END (END excluded) or START+LENGTH, with START and END hexadecimal (0x "
       "optional) and LENGTH decimal\n"},
      {"ADDRESS", "an address is a hexadecimal number, with or without 0x\n"},
      {"PORT", "a port is a hexadecimal number up to 0xffff, with or without 0x\n"},
  };
  // In code, 0 stands for a run handed over to the emulator, not for a process status of 0; other
  // values are the real exit status. The number rows sit at the edges of what is accepted:
  // 0xffffffffffffffff+2 runs past 64 bits, 0x10000000000000000 needs a 65th bit, 0x10000 is one
  // above the highest port, and 0x1000+0x10 gives a hexadecimal length where a decimal one is
  // required.
  const struct {
    std::vector<std::string> fw;
    std::string message;
    int code;
  } cases[] = {
      {{}, "[GenericTracing] No ELF file given, assuming start at begin of execution.\n" + noEnd, 1},
      {{"-e", "main"}, noEnd, 1},  // no ELF: -e is ignored
      {{"-s", "main", "-E", "10"}, "assuming start at begin of execution", 0},  // -s ignored too
      {{"--elf-file=" + kElf}, noEnd, 1},
      {{"--elf-file=" + kElf, "-s", "nosuch", "-e", "main"}, "[GenericTracing] Start symbol 'nosuch' not found.\n", 1},
      {{"--elf-file=" + kElf, "-e", "nosuch"}, "[GenericTracing] Stop symbol 'nosuch' not found.\n", 1},
      // The ELF's null symbol has the empty name: an empty name is refused.
      {{"--elf-file=" + kElf, "-s", "", "-e", "main"}, "[GenericTracing] Start symbol name is empty.\n", 1},
      {{"--elf-file=" + kElf, "-e", ""}, "[GenericTracing] Stop symbol name is empty.\n", 1},
      {{"--elf-file=" + kElf, "-e", "main", "-m", ""}, "[GenericTracing] Symbol '' not found.\n", 1},
      {{"--start-serial-out=AB", "-E", "10"}, "[GenericTracing] Start serial out symbol has to be a single byte.\n", 1},
      {{"--start-serial-out=", "-E", "10"}, "Start serial out symbol has to be a single byte.", 1},
      {{"--end-serial-out=AB"}, "[GenericTracing] End serial out symbol has to be a single byte.\n", 1},
      {{"--elf-file=" + kElf, "-e", "guest_end", "-S", "guest_end"},
       "[GenericTracing] Save symbol (-S,--save-symbol) must be identical to start symbol (-s,--start-symbol)!\n", 1},
      {{"-B", "10", "-E", "20", "-S", "main"}, "Save symbol (-S,--save-symbol) must be identical", 1},
      {{"--elf-file=" + kElf, "-e", "guest_end", "-m", "nosuch"}, "[GenericTracing] Symbol 'nosuch' not found.\n", 1},
      {{"-E", "10", "-m", "main"},
       "[GenericTracing] -m,--memory-symbol needs the guest's ELF file (--elf-file or TESK_ELF_PATH).\n", 1},
      {{"-E", "10", "--check-bounds"},
       "[GenericTracing] --check-bounds needs the guest's ELF file (--elf-file or TESK_ELF_PATH).\n", 1},
      // Numbers: the whole value is the number, in the base the help names.
      {{"-E", "10", "-M", "0x1000-5"}, "[GenericTracing] Couldn't parse -M value '0x1000-5': REGION", 255},
      {{"-E", "10", "-M", "0x1000:"}, "Couldn't parse -M value '0x1000:': REGION", 255},
      {{"-E", "10", "--memory-region=0x1000+"}, "Couldn't parse --memory-region value '0x1000+': REGION", 255},
      {{"-E", "10", "-M", "zz"}, "Couldn't parse -M value 'zz': REGION", 255},
      {{"-E", "10", "-M", "0x1000:0x2000x"}, "Couldn't parse -M value '0x1000:0x2000x': REGION", 255},
      {{"-E", "10", "-M", "0x2000:0x1000"}, "Couldn't parse -M value '0x2000:0x1000': REGION", 255},
      {{"-E", "10", "-M", "0x1000+0x10"}, "Couldn't parse -M value '0x1000+0x10': REGION", 255},
      {{"-E", "10", "-M", "0xffffffffffffffff+2"}, "Couldn't parse -M value '0xffffffffffffffff+2': REGION", 255},
      {{"-E", "10", "-M", "0x10000000000000000"}, "Couldn't parse -M value '0x10000000000000000': REGION", 255},
      {{"-E", "10", "-M", "-0x10"}, "Couldn't parse -M value '-0x10': REGION", 255},
      {{"-B", "zz", "-E", "10"}, "[GenericTracing] Couldn't parse -B value 'zz': ADDRESS", 255},
      {{"--start-address=0x10g", "-E", "10"}, "Couldn't parse --start-address value '0x10g': ADDRESS", 255},
      {{"-E", ""}, "[GenericTracing] Couldn't parse -E value '': ADDRESS", 255},
      {{"-E", " 10"}, "Couldn't parse -E value ' 10': ADDRESS", 255},
      {{"--end-address=0x"}, "Couldn't parse --end-address value '0x': ADDRESS", 255},
      {{"-E", "10", "--serial-port=com1"}, "[GenericTracing] Couldn't parse --serial-port value 'com1': PORT", 255},
      {{"-E", "10", "--serial-port=3f8h"}, "Couldn't parse --serial-port value '3f8h': PORT", 255},
      {{"-E", "10", "--serial-port=port1"}, "Couldn't parse --serial-port value 'port1': PORT", 255},
      {{"-E", "10", "--serial-port=0x10000"}, "Couldn't parse --serial-port value '0x10000': PORT", 255},
      {{"--elf-file"}, "", 255},  // the parse itself fails (stderr below)
  };
  for (const auto &c : cases) {
    std::string label;
    for (const std::string &a : c.fw) label += a + " ";
    kvtest::run_result_t r = run(c.fw);
    std::string message = c.message;
    // Puts the full wording in place of the capitalised word in a row's message: "... value 'zz':
    // REGION" ends up as "... value 'zz': a region is START, ...". The search is case-sensitive,
    // so --start-address is left alone. No replacement text contains another of the three words; a
    // new one must not either, or a later pass would rewrite it.
    for (const auto &form : forms) {
      const size_t at = message.find(form.first);
      if (at != std::string::npos) message.replace(at, strlen(form.first), form.second);
    }
    // A handed-over run really exits with 1 when the menu is quit, so comparing its status with
    // the row's 0 would fail.
    if (c.code == 0)
      EXPECT_TRUE(handedOver(r)) << label << "\n" << r.out << r.err;
    else
      EXPECT_EQ(r.exit_code, c.code) << label << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(message), std::string::npos) << label << "\n" << r.out;
    if (c.code != 0) {
      // The log line carries the code as the experiment gave it, while the process status keeps
      // only the low eight bits: -1 is logged as -1 but arrives here as 255.
      const std::string said = "[TESK] Exit called by experiment with exit code: " +
                               std::to_string(c.code == 255 ? -1 : c.code) + "\n";
      EXPECT_NE(r.out.find(said), std::string::npos) << label << r.out;
    }
  }
  // The parser complains on stderr, which the loop does not search, so the bare option is run once
  // more to check that text.
  kvtest::run_result_t r = run({"--elf-file"});
  EXPECT_NE(r.err.find("Error parsing arguments.\n"), std::string::npos) << r.err;
}

// An option the table does not know, or a value that belongs to no option,
// ends the start with the closest known name, before anything is evaluated
// or run: a mistyped option never lets a run go on without it.
TEST_F(OptionsTest, UnknownOptionsAreRefusedWithTheClosestName) {
  // Here err is looked for in stderr, unlike the table of the previous test, whose messages are on
  // stdout.
  const struct {
    std::vector<std::string> fw;
    std::string err;
  } cases[] = {
      {{"--trace_file=x.pb"}, "Unknown option --trace_file (did you mean --trace-file?)\n"},
      {{"--tracefile", "x.pb"}, "Unknown option --tracefile (did you mean --trace-file?)\n"},
      {{"--end_address=0x10"}, "Unknown option --end_address (did you mean --end-address?)\n"},
      {{"--Elf-File=a.elf"}, "Unknown option --Elf-File (did you mean --elf-file?)\n"},
      {{"--e9file=e9.txt", "-E", "10"}, "Unknown option --e9file (did you mean --e9-file?)\n"},
      {{"-E", "10", "--restor"}, "Unknown option --restor (did you mean --restore?)\n"},
      {{"--start-serial=A"}, "Unknown option --start-serial (did you mean --start-serial-out?)\n"},
      {{"--memory-regions=0x10", "--checkbounds"},
       "Unknown option --memory-regions (did you mean --memory-region?)\n"
       "Unknown option --checkbounds (did you mean --check-bounds?)\n"},
      {{"-E", "10", "x.pb"}, "Argument 'x.pb' belongs to no option (an option's value follows it as -Wt,--NAME=VALUE)\n"},
      {{"--", "-E", "10"}, "Argument '-E' belongs to no option"},
  };
  for (const auto &c : cases) {
    std::string label;
    for (const std::string &a : c.fw) label += a + " ";
    kvtest::run_result_t r = run(c.fw);
    EXPECT_EQ(r.exit_code, 255) << label << "\n" << r.out << r.err;
    // A row ending in a newline must be followed directly by the parser's closing line, so no
    // further complaint can stand between them; the row with two mistyped options thus expects
    // both, in order. A row without the newline is only the beginning of its message.
    EXPECT_NE(r.err.find(c.err + (c.err.back() == '\n' ? "Error parsing arguments.\n" : "")), std::string::npos)
        << label << "\n" << r.err;
    // The experiment's own log lines carry this tag, so its absence shows that no option was
    // evaluated, even in rows that also hold a valid -E.
    EXPECT_EQ(r.out.find("[GenericTracing] "), std::string::npos) << label << "\n" << r.out;
    EXPECT_EQ(r.err.find("quit_sim"), std::string::npos) << label << "\n" << r.err;
  }
  // Help still wins: it asks for nothing to run.
  kvtest::run_result_t r = run({"--help", "--no-such"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// The summary lines say which start and end point won.
TEST_F(OptionsTest, StartAndEndPrecedence) {
  const std::string e = "-e";
  const std::string elf = "--elf-file=" + kElf;
  // With an ELF file, a symbol wins over an address and an address over a serial byte, whatever
  // else is given. With no start option the start is main if there is an ELF file, from the option
  // or from TESK_ELF_PATH, and boot if there is none. Bytes are reported by value, 'A' as 0x41,
  // and their port is expected to be 0x2f8 even with --serial-port=3f8.
  const struct {
    std::vector<std::string> fw;
    std::vector<std::string> env;
    std::string start, stop;
  } cases[] = {
      {{elf, "-s", "guest_end", "-B", "0x5", "--start-serial-out=A", "-e", "main", "-E", "0x7"},
       {},
       "start: on symbol guest_end at address 0x100026",
       "stop: on symbol main at address 0x100060"},
      {{elf, "-B", "0x5", "--start-serial-out=A", "-E", "0x7", "--end-serial-out=B"},
       {},
       "start: at address 0x5",
       "stop: at address 0x7"},
      {{"-B", "0x5", "--start-serial-out=A", "-E", "7", "--end-serial-out=B"}, {}, "start: at address 0x5",
       "stop: at address 0x7"},
      {{"--start-serial-out=A", "--end-serial-out=B", "--serial-port=3f8"},
       {},
       "start: on serial-out byte 0x41 on port 0x2f8",
       "stop: on serial-out byte 0x42 on port 0x2f8"},
      {{elf, "-e", "guest_end"}, {}, "start: on symbol main at address 0x100060",
       "stop: on symbol guest_end at address 0x100026"},
      {{"-e", "guest_end"}, {"TESK_ELF_PATH=" + kElf}, "start: on symbol main at address 0x100060",
       "stop: on symbol guest_end at address 0x100026"},
      {{"-E", "0X10"}, {}, "start: on boot", "stop: at address 0x10"},
  };
  for (const auto &c : cases) {
    std::string label;
    for (const std::string &a : c.fw) label += a + " ";
    kvtest::run_result_t r = run(c.fw, c.env);
    EXPECT_TRUE(handedOver(r)) << label << "\n" << r.out << r.err;
    // The newline belongs to the search: without it, "at address 0x7" would also match a longer
    // address such as 0x70.
    EXPECT_NE(r.out.find("[GenericTracing] " + c.start + "\n"), std::string::npos) << label << "\n" << r.out;
    EXPECT_NE(r.out.find("[GenericTracing] " + c.stop + "\n"), std::string::npos) << label << "\n" << r.out;
  }
}

// Regions are logged as start+length with a decimal length: a lone 0x1000 covers one byte,
// 0x1000:0x2000 covers 4096 and 0x1000+16 covers 16. -S main is accepted because the start
// defaults to main when an ELF file is given, so the two symbols agree.
TEST_F(OptionsTest, OtherOptionsAreEvaluatedAndLogged) {
  kvtest::run_result_t r =
      run({"--elf-file=" + kElf, "-e", "guest_end", "-m", "main", "-m", "stack_top", "-M", "0x1000",
           "-M", "0x1000:0x2000", "-M", "0x1000+16", "--serial-port=2f8", "--serial-file=s.txt",
           "--e9-file=e9.txt", "--catch-trap", "--check-bounds", "--full-trace", "-f", "st", "-t", "tr.pb",
           "-S", "main", "--restore"});
  EXPECT_TRUE(handedOver(r)) << r.out << r.err;
  // These are beginnings of lines. The one for main stops after the plus sign, which leaves the
  // function's size open, while stack_top is expected with size 0.
  for (const char *line :
       {"(Using -S,--save-symbol is deprecated)", "Adding 'main' == 0x100060+", "Adding 'stack_top' == 0x1040b0+0 to trace map",
        "Adding 0x1000 0x1000+1 to trace map", "Adding 0x1000:0x2000 0x1000+4096 to trace map",
        "Adding 0x1000+16 0x1000+16 to trace map", "serial port: 0x2f8", "serial file: s.txt",
        "port E9 output is written to: e9.txt", "Catch all traps", "enabled bounds sanity check",
        "state file: st", "trace file: tr.pb", "full-trace: 1"})
    EXPECT_NE(r.out.find(std::string("[GenericTracing] ") + line), std::string::npos) << line << "\n" << r.out;
}

TEST_F(OptionsTest, HelpPrintsTheUsageTextAndExitsZero) {
  for (const char *flag : {"-h", "--help"}) {
    // COLUMNS fixes the width the text is wrapped to, so the comparison does not change with the
    // terminal the tests run in.
    kvtest::run_result_t r = run({flag}, {"COLUMNS=80"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string golden = kvtest::read_file(std::string(KV_CORE_GOLDEN) + "/usage_80.txt");
    // An empty golden text would equal the empty substring taken below and let the test pass
    // without comparing anything.
    ASSERT_FALSE(golden.empty());
    // Other output may come before the usage text, so the comparison starts where it begins. The
    // assertion on the position has to come first, as substr throws when given npos.
    const size_t at = r.out.find("USAGE: tesk-client");
    ASSERT_NE(at, std::string::npos) << r.out;
    // Only as many characters as the golden text holds are compared; whatever is printed after it
    // does not matter here.
    EXPECT_EQ(r.out.substr(at, golden.size()), golden);
    // What a user needs before a first run: both region forms, the bases of
    // numbers and that an end point is always needed.
    for (const char *said : {"START:END", "START+LENGTH", "are hexadecimal numbers (0x optional)",
                             "Every run needs an end point"})
      EXPECT_NE(r.out.find(said), std::string::npos) << said;
    // The emulator's part never started.
    EXPECT_EQ(r.out.find("Usage: kavro"), std::string::npos);
    // Both streams are searched, so the check holds whichever one the emulator would print its
    // usage to.
    EXPECT_EQ(r.err.find("Usage: kavro"), std::string::npos);
  }
}

}  // namespace
