// Mistakes in the options, as a user makes them, through the real program:
// every way a file or an options line of the command line can be read wrong
// ends the start with exit 1 and one line on the terminal naming the file
// and line (or the argument) and what is wrong, never with menus, a run on
// half the options, or a number read as 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"

namespace {

struct OptionsErrors : ::testing::Test {
  std::string dir;
  void SetUp() override { dir = kvtest::make_temp_dir("options_errors"); }
  // kavro -q -f rc with the options lines, killed after a minute; in dir,
  // which is also HOME, so no other options file is found.
  kvtest::run_result_t run(const std::string &rc, const std::vector<std::string> &lines = {}) {
    std::vector<std::string> argv = {"timeout", "-s", "KILL", "60", KV_TEST_BINARY,
                                     "-Wt,--end-address=0x10", "-q", "-f", rc};
    argv.insert(argv.end(), lines.begin(), lines.end());
    return kvtest::run_process(argv, "", dir, {"HOME=" + dir});
  }
};

const char kReference[] = " (see docs/kavrorc.md)\n";

TEST_F(OptionsErrors, AFileWithAnErrorSaysWhereAndWhatAndDoesNotStart) {
  kvtest::write_file(dir + "/inner.rc", "megs: 16\nbogus: 1\n");
  struct {
    const char *label;
    std::string line;     // the second line of the file, after "megs: 32"
    std::string account;  // what follows "kavro: the options file rc has an error at line 2: "
  } cases[] = {
      {"unknown directive", "bogus: 1", "directive 'bogus' not understood"},
      {"directive in another case", "Megs: 32", "directive 'Megs' not understood"},
      {"unknown parameter", "memory: guest=32, size=32", "memory: unknown parameter 'size=32'."},
      {"parameter the parser used to ignore", "clock: sync=none, rate=2",
       "clock: unknown parameter 'rate=2'."},
      {"bad choice", "clock: sync=fast", "clock: unknown sync 'fast'."},
      {"no parameter", "megs", "a kavrorc option needs at least one parameter"},
      {"decimal", "megs: abc", "megs: the value 'abc' is not a decimal number"},
      {"decimal with a tail", "memory: guest=64M, host=64",
       "memory: the value '64M' of guest is not a decimal number"},
      {"0x number", "romimage: file=bios.bin, address=0xfg000",
       "romimage: the value '0xfg000' of address is not a number (decimal, or hexadecimal after 0x)"},
      {"0x without digits", "ata0: enabled=1, ioaddr1=0x",
       "ata0: the value '0x' of ioaddr1 is not a number (decimal, or hexadecimal after 0x)"},
      {"0X number", "pcidev: vendor=0Xvv, device=0x1237",
       "pcidev: the value '0Xvv' of vendor is not a number (decimal, or hexadecimal after 0x or 0X)"},
      {"hexadecimal", "ne2k: ioaddr=0x30g, irq=10, mac=fe:fd:00:00:00:01",
       "ne2k: the value '0x30g' of ioaddr is not a hexadecimal number"},
      {"numeric switch", "com1: enabled=yes", "com1: the value 'yes' of enabled is not a decimal number"},
      {"strict switch", "port_e9_hack: enabled=on", "port_e9_hack: the value 'on' of enabled is not 0 or 1"},
      {"processor count", "cpu: count=2x",
       "cpu: the value '2x' of count is not a count of the form processors[:cores[:threads]]"},
      {"unterminated quote", "romimage: file=\"bios.bin", "a double quote is not closed"},
      {"variable not set", "romimage: file=$KV_NO_SUCH_VARIABLE/bios.bin",
       "the environment variable 'KV_NO_SUCH_VARIABLE' is not set"},
      {"blank parameter before another", "boot: floppy, , disk",
       "an empty parameter stands before the end of the line"},
      {"include of a missing file", "#include none.rc",
       "the included file none.rc cannot be read: No such file or directory"},
      {"include of a folder", "#include .", "the included file . cannot be read: Is a directory"},
  };
  for (const auto &c : cases) {
    const std::string rc = dir + "/kavrorc";
    kvtest::write_file(rc, "megs: 32\n" + c.line + "\n");
    kvtest::run_result_t r = run(rc);
    EXPECT_EQ(r.exit_code, 1) << c.label << "\n" << r.err;
    EXPECT_NE(r.err.find("kavro: the options file " + rc + " has an error at line 2: " + c.account + kReference),
              std::string::npos)
        << c.label << "\n" << r.err;
    EXPECT_EQ(r.err.find("Switching off quick start"), std::string::npos) << c.label << "\n" << r.err;
    EXPECT_EQ(r.err.find("no options file was loaded"), std::string::npos) << c.label << "\n" << r.err;
    EXPECT_EQ(r.out.find("Kavro Configuration: Main Menu"), std::string::npos) << c.label;
  }

  // An error in an included file names that file's line and the include.
  const std::string rc = dir + "/kavrorc";
  kvtest::write_file(rc, "megs: 32\n#include inner.rc\n");
  kvtest::run_result_t r = run(rc);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("kavro: the options file inner.rc has an error at line 2 (read by the #include at " +
                       rc + ":2): directive 'bogus' not understood" +
                       std::string(kReference)),
            std::string::npos)
      << r.err;

  // A file named with -f that is not there is no file to start from either.
  r = run(dir + "/none.rc");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("kavro: the options file " + dir + "/none.rc cannot be read: No such file or directory" +
                       kReference),
            std::string::npos)
      << r.err;
}

TEST_F(OptionsErrors, CommandLineOptionsLinesAreRefusedAlike) {
  const std::string rc = dir + "/kavrorc";
  kvtest::write_file(rc, "megs: 32\n");
  struct {
    const char *label;
    std::vector<std::string> lines;
    std::string account;  // the first failing line's
  } cases[] = {
      {"bad number", {"megs: 64", "memory: guest=abc, host=32"},
       "the options line 'memory: guest=abc, host=32' of the command line has an error: memory: the value "
       "'abc' of guest is not a decimal number"},
      {"unknown directive, then a bad number", {"bogus: 1", "megs:x"},
       "the options line 'bogus: 1' of the command line has an error: directive 'bogus' not understood"},
      {"unknown parameter", {"cpu: speed=9"},
       "the options line 'cpu: speed=9' of the command line has an error: cpu: unknown parameter 'speed=9'."},
  };
  for (const auto &c : cases) {
    kvtest::run_result_t r = run(rc, c.lines);
    EXPECT_EQ(r.exit_code, 1) << c.label << "\n" << r.err;
    EXPECT_NE(r.err.find("kavro: " + c.account + kReference), std::string::npos) << c.label << "\n" << r.err;
    // Every line is read, so each mistake is reported at once.
    EXPECT_EQ(kvtest::count_of(r.err, ">>PANIC<< cmdline args: "), c.lines.size() - (c.lines[0] == "megs: 64"))
        << c.label << "\n" << r.err;
  }
}

}  // namespace
