// The framework command line: "-Wt," collection, the GNU-style parse of the
// tracing experiment's option table, and its usage text at several widths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/util/CommandLine.h"
#include "support/kv_test_support.h"

namespace {

using option::Arg;

// Each handle is the index of its row in addTracingOptions(), so a new option needs its name here,
// in kNames and in the table at the same position. USAGE is row 0, the one with empty names that
// gathers unknown options; NUM_OPTIONS stays last because it doubles as the row count.
enum { USAGE, HELP, ELF_FILE, START_SYMBOL, STOP_SYMBOL, SAVE_SYMBOL, STATE_FILE, TRACE_FILE, RESTORE, FULL_TRACE,
       MEM_SYMBOL, MEM_REGION, START_ADDRESS, STOP_ADDRESS, SERIAL_FILE, SERIAL_PORT, E9_FILE, CHECK_BOUNDS,
       CATCH_TRAP, START_SERIAL_OUT, STOP_SERIAL_OUT, NUM_OPTIONS };

// Indexed by handle, so the order must follow the enum; a swapped pair would give render() the
// wrong names while the parse itself stays right.
const char *const kNames[] = {"USAGE", "HELP", "ELF_FILE", "START_SYMBOL", "STOP_SYMBOL", "SAVE_SYMBOL",
                              "STATE_FILE", "TRACE_FILE", "RESTORE", "FULL_TRACE", "MEM_SYMBOL", "MEM_REGION",
                              "START_ADDRESS", "STOP_ADDRESS", "SERIAL_FILE", "SERIAL_PORT", "E9_FILE",
                              "CHECK_BOUNDS", "CATCH_TRAP", "START_SERIAL_OUT", "STOP_SERIAL_OUT"};

// The option table of the tracing experiment, row for row.
void addTracingOptions(tesk::CommandLine &cmd) {
  struct row_t {
    const char *s, *l;
    option::CheckArg check;
    const char *help;
  };
  const row_t rows[] = {
      {"", "", Arg::None,
       "USAGE: tesk-client -Wt,[option] -Wt,[option] ... <KavroOptions...>\n\n"
       "Every run needs an end point: -e,--end-symbol, -E,--end-address or --end-serial-out.\n"
       "ADDRESS, PORT, START and END are hexadecimal numbers (0x optional); LENGTH is decimal.\n\n"},
      {"h", "help", Arg::None, "-h,--help \tPrint usage and exit"},
      {"", "elf-file", Arg::Required, "--elf-file FILE \tELF binary file (default: $TESK_ELF_PATH)"},
      {"s", "start-symbol", Arg::Required,
       "-s,--start-symbol SYMBOL \tELF symbol to start tracing (default: main)"},
      {"e", "end-symbol", Arg::Required, "-e,--end-symbol SYMBOL \tELF symbol to end tracing"},
      {"S", "save-symbol", Arg::Required,
       "-S,--save-symbol SYMBOL \tELF symbol to save the state of the machine (exists for backward compatibility, "
       "must be identical to --start-symbol if used)\n"},
      {"f", "state-file", Arg::Required,
       "-f,--state-file FILE \tFile/dir to save the state to (default: state). Use /dev/null if no state is "
       "required. A state folder serves one run at a time"},
      {"t", "trace-file", Arg::Required,
       "-t,--trace-file FILE \tFile to save the execution trace to (default: trace.pb)\n"},
      {"", "restore", Arg::None,
       "--restore \tRestore to the saved state of the machine immediately after saving (default: off). This "
       "option is needed when the state is used by other experiments that depend on the trace, which slighty "
       "differs without a restore."},
      {"", "full-trace", Arg::None, "--full-trace \tDo a full trace (more data, default: off)"},
      {"m", "memory-symbol", Arg::Required,
       "-m,--memory-symbol SYMBOL \tELF symbol to trace accesses to (default: all mem read/writes are traced; may "
       "be used more than once)"},
      {"M", "memory-region", Arg::Required,
       "-M,--memory-region REGION \tTrace only the memory accesses to REGION (default: all; may be used more than "
       "once): START (one byte), START:END (up to END, END excluded) or START+LENGTH (LENGTH bytes, decimal)"},
      {"B", "start-address", Arg::Required,
       "-B,--start-address ADDRESS \tStart Address to start tracing (hexadecimal)"},
      {"E", "end-address", Arg::Required, "-E,--end-address ADDRESS \tEnd Address to end tracing (hexadecimal)"},
      {"", "serial-file", Arg::Required, "--serial-file FILE \tSave the serial output to file"},
      {"", "serial-port", Arg::Required,
       "--serial-port PORT \tI/O port to expect output on (hexadecimal; default: 0x3f8, i.e. x86's serial COM1)"},
      {"", "e9-file", Arg::Required, "--e9-file FILE \tShorthand for --serial-file FILE --serial-port 0xe9"},
      {"", "check-bounds", Arg::None,
       "--check-bounds \tWhether or not to enable outerspace and text segment checkers which are used in the "
       "experiment stage during tracing. If these trip, something is wrong with your architecture "
       "implementation."},
      {"", "catch-trap", Arg::None, "--catch-trap \tCatch traps"},
      {"", "start-serial-out", Arg::Required,
       "--start-serial-out BYTE \tByte in serial output to start tracing (one character, written to port 0x2f8)"},
      {"", "end-serial-out", Arg::Required,
       "--end-serial-out BYTE \tByte in serial output to end tracing (one character, written to port 0x2f8)"},
  };
  // Catches a row added without a handle, or a handle without a row, at compile time. It compares
  // only the counts; the order is left to the check in the loop below.
  static_assert(sizeof rows / sizeof rows[0] == NUM_OPTIONS, "one row per handle");
  // addOption() returns the new row's index, which must equal the handle that cmd[h] is read with
  // later. A failed ASSERT_EQ leaves only this function, and the calling test goes on with a
  // shorter table.
  for (int i = 0; i < NUM_OPTIONS; ++i) ASSERT_EQ(cmd.addOption(rows[i].s, rows[i].l, rows[i].check, rows[i].help), i);
}

// The parse result in one line: every occurrence per handle in order
// ("NAME=arg", the catch-all row with the option's text), then the
// non-options.
std::string render(tesk::CommandLine &cmd) {
  std::string out;
  // Walks by handle, not by position on the command line, so the text is grouped in enum order:
  // "-h--x" renders its three USAGE entries before HELP although h was given first.
  for (int h = 0; h < NUM_OPTIONS; ++h) {
    for (option::Option *o = cmd[h]; o != nullptr; o = o->next()) {
      if (!out.empty()) out += " ";
      out += kNames[h];
      // The name points into the argument and is cut by namelen, not by a terminator: "--bogus=1"
      // yields "--bogus", and each letter of the cluster "-xyz" yields a name of one character
      // without a dash.
      if (h == USAGE) out += "(" + std::string(o->name, o->namelen) + ")";
      if (o->arg != nullptr) out += "=" + std::string(o->arg);
    }
  }
  const std::vector<std::string> rest = cmd.nonOptions();
  // The bar brings its own blank, so a result without options starts with one, as in " | x -s foo
  // --restore". Each argument adds a blank too, which makes a single empty argument visible as a
  // trailing " | ".
  if (!rest.empty()) {
    out += " |";
    for (const std::string &r : rest) out += " " + r;
  }
  return out;
}

// One row of ParseTable: the arguments as the parser gets them, without the "-Wt," prefix, and
// what the parse must return, collect and print.
struct parse_case_t {
  std::vector<std::string> args;
  bool ok;
  std::string result;  // render() after the parse
  std::string err;     // standard error of the parse
};

TEST(CommandLine, ParseTable) {
  // Unknown options do not fail the parse: they return true, print nothing and show up under
  // USAGE. Of the cases here, only a missing required argument gives false and a message. Long
  // names must match in full, so "--elf" is unknown and not short for "--elf-file".
  const parse_case_t cases[] = {
      {{}, true, "", ""},
      {{"--elf-file", "prog.elf"}, true, "ELF_FILE=prog.elf", ""},
      {{"--elf-file=prog.elf"}, true, "ELF_FILE=prog.elf", ""},
      {{"-sfoo"}, true, "START_SYMBOL=foo", ""},
      {{"-s", "foo"}, true, "START_SYMBOL=foo", ""},
      {{"--start-symbol", "-e"}, true, "START_SYMBOL=-e", ""},  // the next argument even with a dash
      {{"--restore=yes"}, true, "RESTORE", ""},
      {{"--restore", "yes"}, true, "RESTORE | yes", ""},
      // permutation: non-options move behind the options, in order
      {{"a.cfg", "-e", "end", "b.cfg", "--full-trace", "c"}, true, "STOP_SYMBOL=end FULL_TRACE | a.cfg b.cfg c",
       ""},
      {{"-", "--catch-trap"}, true, "CATCH_TRAP | -", ""},
      {{"x", "--", "-s", "foo", "--restore"}, true, " | x -s foo --restore", ""},
      {{"--"}, true, "", ""},
      // a cluster: flags, then one that takes the rest as its argument
      {{"-hsmain"}, true, "HELP START_SYMBOL=main", ""},
      {{"-hs", "main"}, true, "HELP START_SYMBOL=main", ""},
      // required arguments missing
      {{"--elf-file"}, false, "", "Option '--elf-file' requires an argument\n"},
      {{"-e", "x", "-s"}, false, "STOP_SYMBOL=x", "Option 's' requires an argument\n"},
      {{"-hs"}, false, "HELP", "Option 's' requires an argument\n"},
      // unknown options go to the catch-all row; their arguments are dropped
      {{"--bogus=1", "-x", "--elf", "-e", "end"}, true, "USAGE(--bogus) USAGE(x) USAGE(--elf) STOP_SYMBOL=end",
       ""},
      {{"-xyz"}, true, "USAGE(x) USAGE(y) USAGE(z)", ""},
      {{"-h--x"}, true, "USAGE(-) USAGE(-) USAGE(x) HELP", ""},
      {{"--elf-filex", "y"}, true, "USAGE(--elf-filex) | y", ""},
      // repeated options keep every occurrence in order
      {{"-m", "a", "--memory-symbol=b", "-mc", "-M", "0x10"}, true, "MEM_SYMBOL=a MEM_SYMBOL=b MEM_SYMBOL=c MEM_REGION=0x10",
       ""},
      {{"-s", "one", "-s", "two"}, true, "START_SYMBOL=one START_SYMBOL=two", ""},
  };
  for (const parse_case_t &c : cases) {
    std::string label;
    for (const std::string &a : c.args) label += " " + a;
    tesk::CommandLine cmd;
    // The strings belong to cases, which outlives cmd, so a pointer taken with c_str() stays valid
    // through parse() and render().
    for (const std::string &a : c.args) cmd.add_arg(a.c_str());
    addTracingOptions(cmd);
    // The capture encloses parse() alone, so err holds just what the parse printed.
    testing::internal::CaptureStderr();
    const bool ok = cmd.parse();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, c.ok) << label;
    EXPECT_EQ(err, c.err) << label;
    // Options are rendered only after a parse that succeeded; a failing case is judged by its
    // return value and its message.
    if (ok) {
      EXPECT_EQ(render(cmd), c.result) << label;
    }
  }
}

// Five of the eight arguments carry the "-Wt," prefix and move to the framework's list in their
// order; the other three close up in argv. The prefix is taken off once, so "-Wt,-Wt,x" keeps an
// inner "-Wt,x", and a bare "-Wt," becomes an empty argument.
TEST(CommandLine, CollectArgsTakesFrameworkArgumentsOutInPlace) {
  char a0[] = "kavro", a1[] = "-Wt,--elf-file", a2[] = "-q", a3[] = "-Wt,prog.elf", a4[] = "-Wt,-Wt,x",
       a5[] = "-Wt,", a6[] = "boot.cfg", a7[] = "-Wt,-sfoo";
  // Ends with a null pointer beyond argc, as main's argv does; the terminator has to move down
  // with the shortened list, which the check of argv[3] covers.
  char *args[] = {a0, a1, a2, a3, a4, a5, a6, a7, nullptr};
  int argc = 8;
  char **argv = args;
  tesk::CommandLine cmd;
  cmd.collect_args(argc, argv);
  ASSERT_EQ(argc, 3);
  EXPECT_STREQ(argv[0], "kavro");
  EXPECT_STREQ(argv[1], "-q");
  EXPECT_STREQ(argv[2], "boot.cfg");
  EXPECT_EQ(argv[3], nullptr);
  const std::vector<const char *> &fw = cmd.arguments();
  ASSERT_EQ(fw.size(), 5u);
  // Compares addresses, not text: the collected argument is a1 itself, four characters in, past
  // "-Wt,". The emulator's strings must therefore live as long as the CommandLine uses them.
  EXPECT_EQ(fw[0], a1 + 4);  // pointers into the emulator's strings
  EXPECT_STREQ(fw[1], "prog.elf");
  EXPECT_STREQ(fw[2], "-Wt,x");
  EXPECT_STREQ(fw[3], "");
  EXPECT_STREQ(fw[4], "-sfoo");

  addTracingOptions(cmd);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(cmd.parse());
  testing::internal::GetCapturedStderr();
  // "-Wt,x" is a cluster: an unknown W, then t with the rest as its argument;
  // the empty argument is a non-option.
  EXPECT_EQ(render(cmd), "USAGE(W) ELF_FILE=prog.elf START_SYMBOL=foo TRACE_FILE=,x | ");

  // Without framework arguments nothing changes and every option is absent.
  char b0[] = "kavro", b1[] = "-f", b2[] = "kavrorc";
  char *plain[] = {b0, b1, b2, nullptr};
  int pargc = 3;
  char **pargv = plain;
  tesk::CommandLine none;
  none.collect_args(pargc, pargv);
  EXPECT_EQ(pargc, 3);
  // Pointer comparisons again: "-f" is also an option of the table, but without the prefix it
  // stays the emulator's own argument and must not be touched.
  EXPECT_EQ(plain[1], b1);
  EXPECT_EQ(plain[2], b2);
  addTracingOptions(none);
  EXPECT_TRUE(none.parse());
  // The parse has to run even with no arguments, since reading an option before it is fatal. An
  // absent option is then still a valid object that converts to false.
  for (int h = 0; h < NUM_OPTIONS; ++h) EXPECT_FALSE(none[h]) << kNames[h];
}

TEST(CommandLine, OccurrenceListsAndRepeatedParses) {
  tesk::CommandLine cmd;
  // Three occurrences of one option in three spellings (separate, joined and long), with a
  // different option in between that must not enter their chain.
  for (const char *a : {"-m", "a", "-M", "0x1", "-mb", "--memory-symbol", "c"}) cmd.add_arg(a);
  addTracingOptions(cmd);
  for (int pass = 0; pass < 2; ++pass) {  // a second parse gives the same result
    ASSERT_TRUE(cmd.parse());
    // A reference to the first occurrence itself, not a copy: the address checks below compare the
    // links of later occurrences with &m.
    option::Option &m = cmd[MEM_SYMBOL];
    ASSERT_TRUE(m);
    EXPECT_TRUE(m.isFirst());
    EXPECT_FALSE(m.isLast());
    // Must be 3 in the second pass as well; 6 would mean that parse() had added to the occurrences
    // of the first pass instead of replacing them.
    EXPECT_EQ(m.count(), 3);
    option::Option *second = m.next();
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->arg, "b");
    EXPECT_EQ(second->first(), &m);
    EXPECT_EQ(second->prev(), &m);
    option::Option *third = second->next();
    ASSERT_NE(third, nullptr);
    EXPECT_STREQ(third->arg, "c");
    EXPECT_TRUE(third->isLast());
    // The chain is open at both ends: next() of the last occurrence and prev() of the first are
    // null, which is what ends the loops over o->next() in this file.
    EXPECT_EQ(third->next(), nullptr);
    EXPECT_EQ(m.last(), third);
    EXPECT_EQ(m.prev(), nullptr);
    EXPECT_EQ(std::string(third->name, third->namelen), "--memory-symbol");
    EXPECT_EQ(cmd[MEM_REGION].count(), 1);
    EXPECT_TRUE(cmd[MEM_REGION].isLast());
    EXPECT_EQ(cmd[HELP].count(), 0);
  }
}

// EXPECT_DEATH runs its statement in a child process, so the object here survives each fatal error
// and can still be parsed. The read before parse() has to come first, as the later checks need a
// parsed command line to reach the range test.
TEST(CommandLineDeathTest, HandleOutOfRangeOrBeforeParseIsAProgrammingError) {
  tesk::CommandLine cmd;
  addTracingOptions(cmd);
  EXPECT_DEATH(cmd[HELP], "FATAL ERROR: CommandLine: options read before parse");
  ASSERT_TRUE(cmd.parse());
  // NUM_OPTIONS is one past the last row, the smallest handle that is too large; -1 covers the
  // other side.
  EXPECT_DEATH(cmd[NUM_OPTIONS], "FATAL ERROR: CommandLine: option handle out of range");
  EXPECT_DEATH(cmd[-1], "FATAL ERROR: CommandLine: option handle out of range");
}

// The name a refusal of an unknown option suggests, and the name as given.
TEST(CommandLine, ClosestOptionAndGivenName) {
  tesk::CommandLine cmd;
  addTracingOptions(cmd);
  const struct {
    const char *given, *closest;
  } cases[] = {{"--trace_file", "--trace-file"},   {"--tracefile", "--trace-file"},
               {"--ELF-FILE", "--elf-file"},       {"--start-serial", "--start-serial-out"},
               {"--end", "--end-symbol"},          {"--serialport", "--serial-port"},
               {"-x", "-h"},                       {"--full_trace", "--full-trace"},
               {"--memory-regions", "--memory-region"}};
  // No parse is needed, as the suggestion comes from the table alone. "--end" begins three long
  // options, and the one expected is "--end-symbol", the first of them in the table; "-x"
  // resembles no short option and gets "-h", the first short one.
  for (const auto &c : cases) EXPECT_EQ(cmd.closestOption(c.given), c.closest) << c.given;
  // With an empty table there is nothing to suggest, and the result is an empty string.
  EXPECT_EQ(tesk::CommandLine().closestOption("--x"), "");

  for (const char *arg : {"--bogus=1", "-qx"}) {
    tesk::CommandLine line;
    addTracingOptions(line);
    line.add_arg(arg);
    ASSERT_TRUE(line.parse());
    std::string names;
    // givenName() restores what the user typed: the value after "=" is dropped, and a letter from
    // a cluster gets its dash back, so "-qx" gives "-q" and "-x" where the raw names are "q" and
    // "x".
    for (option::Option *o = line[USAGE]; o != nullptr; o = o->next()) names += tesk::CommandLine::givenName(*o) + " ";
    EXPECT_EQ(names, arg[1] == '-' ? "--bogus " : "-q -x ") << arg;
  }
}

// Usage text at a width, through COLUMNS as the program reads it.
std::string usageAt(const char *columns) {
  tesk::CommandLine cmd;
  addTracingOptions(cmd);
  // A null columns stands for an unset variable, which is a case of its own next to a value that
  // is no number.
  if (columns != nullptr)
    setenv("COLUMNS", columns, 1);
  else
    unsetenv("COLUMNS");
  testing::internal::CaptureStdout();
  cmd.printUsage();
  // Text still in the stdio buffer has to reach the captured descriptor before the capture is
  // read.
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  // The environment belongs to the whole process, so the width is removed again before other tests
  // print anything.
  unsetenv("COLUMNS");
  return out;
}

// An unset and an unreadable COLUMNS both fall back to 80 and share its golden. 54 and 53 lie on
// either side of the point where descriptions stop fitting beside the options.
TEST(CommandLine, UsageGoldens) {
  const struct {
    const char *columns;
    const char *golden;
  } cases[] = {{nullptr, "usage_80.txt"}, {"80", "usage_80.txt"}, {"54", "usage_54.txt"},
               {"53", "usage_53.txt"},    {"40", "usage_40.txt"}, {"junk", "usage_80.txt"}};
  for (const auto &c : cases) {
    const std::string got = usageAt(c.columns);
    const std::string want = kvtest::read_file(std::string(KV_CORE_GOLDEN) + "/" + c.golden);
    EXPECT_EQ(got, want) << "COLUMNS=" << (c.columns ? c.columns : "(unset)");
    // The comparison comes first, so a run that rewrites a changed golden still reports the
    // difference. The unset case writes nothing, as the case for "80" covers the same file.
    if (getenv("KV_WRITE_GOLDEN") != nullptr && c.columns != nullptr)
      kvtest::write_file(std::string(KV_CORE_GOLDEN) + "/" + c.golden, got);
  }
}

// Layout rules that the goldens rely on, checked line by line.
TEST(CommandLine, UsageLayoutRules) {
  // start and room add up to the width in each case. The option cells take 27 columns: at 54 that
  // leaves 27, just half, and descriptions stay beside them; at 53 only 26 would be left, so they
  // move to lines of their own, from column 13 with 40 columns of room.
  struct width_case_t {
    const char *columns;
    size_t start;    // column where descriptions begin
    size_t room;     // longest description line
  } cases[] = {{"80", 27, 53}, {"54", 27, 27}, {"53", 13, 40}, {"40", 10, 30}};
  for (const auto &c : cases) {
    const std::string out = usageAt(c.columns);
    std::vector<std::string> lines;
    size_t pos = 0;
    for (size_t nl; (nl = out.find('\n', pos)) != std::string::npos; pos = nl + 1)
      lines.push_back(out.substr(pos, nl - pos));
    // pos is the index after the last newline found, so it equals the size only if no unterminated
    // text follows.
    EXPECT_EQ(pos, out.size()) << "every line ends with a newline";
    bool saw_full_line = false;
    for (const std::string &l : lines) {
      const size_t width = static_cast<size_t>(atoi(c.columns));
      EXPECT_LE(l.size(), width) << l;
      // What remains are lines that begin with blanks and reach past the start column, that is,
      // description text without an option cell in front of it.
      if (l.size() <= c.start || l[0] != ' ') continue;  // option cells and interjections
      EXPECT_EQ(l.find_first_not_of(' '), c.start) << "COLUMNS=" << c.columns << ": " << l;
      EXPECT_LE(l.size() - c.start, c.room) << l;
      // One character short of the room still counts as full. Without such a line, a layout that
      // wraps far too early would pass the upper limits above.
      if (l.size() - c.start >= c.room - 1) saw_full_line = true;
    }
    EXPECT_TRUE(saw_full_line) << "COLUMNS=" << c.columns;
  }
}

// The printer hands over its text in pieces with a length, so the length is used and no terminator
// is expected; ctx is the std::string that gathers them.
void collect(void *ctx, const char *text, size_t len) { static_cast<std::string *>(ctx)->append(text, len); }

TEST(UsagePrinter, CellsTablesOverlongCellsAndWideCharacters) {
  const option::Descriptor table[] = {
      {0, 0, "", "", Arg::None, "Intro line that is an interjection and wraps at the width of the terminal"},
      {1, 0, "a", "", Arg::None, "-a \tfirst\vsecond line of the cell"},
      {2, 0, "b", "", Arg::None, "--much-longer-option-name\tx\n"},
      {3, 0, "c", "", Arg::None, nullptr},  // ends the table: the next one has its own columns
      {4, 0, "d", "", Arg::None, "-d\tdd\tthird column text"},
      {5, 0, "e", "", Arg::None, "\xe4\xb8\xad\xe6\x96\x87\tw"},  // two wide characters: 4 columns
      {0, 0, nullptr, nullptr, nullptr, nullptr}};
  std::string out;
  option::printUsage(collect, &out, table, 40);
  // Room 15 is below half the width and the last column is wider: it goes
  // on lines of its own, 10 blanks in and 30 wide.
  EXPECT_EQ(out,
            "Intro line that is an interjection and\n"
            "wraps at the width of the terminal\n"
            "-a \n"
            "          first\n"
            "          second line of the cell\n"
            "--much-longer-option-name\n"
            "          x\n"
            "\n"
            "-d  ddthird column text\n"
            "\xe4\xb8\xad\xe6\x96\x87w\n");
  out.clear();
  // The widest first cell has 25 characters, which at 60 leaves 35, more than half the width, so
  // the descriptions now stay beside the cells from column 25 on.
  option::printUsage(collect, &out, table, 60);
  EXPECT_EQ(out,
            "Intro line that is an interjection and wraps at the width of\n"
            "the terminal\n"
            "-a                       first\n"
            "                         second line of the cell\n"
            "--much-longer-option-namex\n"
            "\n"
            "-d  ddthird column text\n"
            "\xe4\xb8\xad\xe6\x96\x87w\n");

  // The first column would take the whole width: its widest cell is left out
  // of the layout, and the next column starts on a line of its own.
  const option::Descriptor wide[] = {{0, 0, "", "", Arg::None, "aaaaaaaaaaaaaaaaaaaaaaaa\tx y z"},
                                     {1, 0, "b", "", Arg::None, "bb\tlonger text that wraps here"},
                                     {0, 0, nullptr, nullptr, nullptr, nullptr}};
  out.clear();
  option::printUsage(collect, &out, wide, 20);
  // With the 24-character cell left out, "bb" makes the first column 2 wide and leaves 18: "longer
  // text that" takes 16, and "wraps" no longer fits.
  EXPECT_EQ(out,
            "aaaaaaaaaaaaaaaaaaaaaaaa\n"
            "  x y z\n"
            "bblonger text that\n"
            "  wraps here\n");
  // The length passed is in bytes, the result in screen columns: 3 + 1 + 4 bytes give 2 + 1 + 2
  // columns. The literal is split before the "a" because it would otherwise be read as another
  // digit of the hexadecimal escape.
  EXPECT_EQ(option::screenLength("\xe4\xb8\xad" "a\xf0\x9b\x80\x80", 8), 5);
}

}  // namespace
