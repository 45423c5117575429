// Bad input through the real program, as a new user would give it: every
// path that may name a folder or nothing, option values out of range, and
// failures that end a run. Each case must end by itself within its time
// limit, never by a signal, with its exit code and the reason where the user
// looks (the terminal; the log file for what does not end the run).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"

namespace {

const std::string kGuests = KV_TEST_GUEST_DIR;
const std::string kDemoElf = kGuests + "/demo.elf";
const std::string kEndArgs = "-Wt,-e -Wt,demo_done";

struct BadInput : ::testing::Test {
  std::string dir, folder;
  void SetUp() override {
    dir = kvtest::make_temp_dir("bad_input");
    folder = dir + "/afolder";
    mkdir(folder.c_str(), 0755);
    kvtest::write_file(dir + "/afile", "not a folder\n");
  }
  // The demo guest's options file with `extra` appended; the image path and
  // the log file can be replaced.
  std::string options(const std::string &extra = "", const std::string &image = kGuests + "/demo.bin",
                      bool with_log = true) {
    const std::string rc = dir + "/kavrorc";
    kvtest::write_file(rc, "megs: 32\n"
                           "load32bitOSImage: os=nullkernel, path=" + image + ", iolog=\n"
                           "port_e9_hack: enabled=1\n"
                           "display_library: nogui\n" +
                               (with_log ? "log: " + dir + "/kavro.log\n" : std::string()) + extra);
    return rc;
  }
  // kavro with args (split at blanks), killed after a minute.
  kvtest::run_result_t run(const std::string &args) {
    std::vector<std::string> argv = {"timeout", "-s", "KILL", "60", KV_TEST_BINARY};
    size_t at = 0;
    while (at < args.size()) {
      size_t end = args.find(' ', at);
      if (end == std::string::npos) end = args.size();
      if (end > at) argv.push_back(args.substr(at, end - at));
      at = end + 1;
    }
    return kvtest::run_process(argv, "", dir, {"HOME=" + dir});
  }
  std::string log() { return kvtest::read_file(dir + "/kavro.log"); }
};

// A folder (or nothing) where a file is wanted, and a file where a folder
// is: a clear message naming the path, never a crash.
TEST_F(BadInput, PathsThatAreFoldersOrMissing) {
  const std::string elf = "-Wt,--elf-file=" + kDemoElf + " " + kEndArgs;
  struct {
    const char *label;
    std::string args;
    std::string options;  // appended to the options file
    std::string image;    // the kernel image ("" the demo's)
    int code;
    std::string where;    // "out", "err" or "log"
    std::string said;
  } cases[] = {
      {"elf folder", "-q -f RC -Wt,--elf-file=" + folder + " " + kEndArgs, "", "", 1, "out",
       "[TESK*Elfinfo] Error: Could not read " + folder + ": Is a directory\n"
       "[GenericTracing] The ELF file " + folder + " cannot be read.\n"},
      {"elf missing", "-q -f RC -Wt,--elf-file=" + dir + "/none.elf " + kEndArgs, "", "", 1, "out",
       "[GenericTracing] The ELF file " + dir + "/none.elf cannot be read.\n"},
      {"elf no elf", "-q -f RC -Wt,--elf-file=" + dir + "/afile " + kEndArgs, "", "", 1, "out",
       "[GenericTracing] The ELF file " + dir + "/afile cannot be read.\n"},
      {"options folder", "-q -f " + folder + " " + elf, "", "", 1, "err",
       "cannot read " + folder + ": Is a directory"},
      {"include folder", "-q -f RC " + elf, "#include " + folder + "\n", "", 1, "err",
       "has an error at line 6: the included file " + folder + " cannot be read: Is a directory"},
      {"trace folder", "-q -f RC " + elf + " -Wt,--trace-file=" + folder, "", "", 255, "out",
       "Couldn't open trace file: " + folder},
      {"state is a file", "-q -f RC " + elf + " -Wt,--state-file=" + dir + "/afile", "", "", 255, "out",
       "[TESK] Save failed: the state folder " + dir + "/afile cannot be made (it exists and is no folder)"},
      {"state parent missing", "-q -f RC " + elf + " -Wt,--state-file=" + dir + "/no/state", "", "", 255, "out",
       "[TESK] Save failed: the state folder " + dir + "/no/state cannot be made (its parent " + dir +
           "/no: No such file or directory)"},
      {"e9 folder", "-q -f RC " + elf + " -Wt,--e9-file=" + folder, "", "", 255, "out",
       "[GenericTracing] failed to write " + folder},
      {"serial folder", "-q -f RC " + elf + " -Wt,--serial-file=" + folder, "", "", 255, "out",
       "[GenericTracing] failed to write " + folder},
      {"kernel folder", "-q -f RC " + elf, "", folder, 1, "err",
       "kavro: cannot load the kernel image '" + folder + "': Is a directory\n"},
      {"kernel missing", "-q -f RC " + elf, "", dir + "/none.bin", 1, "err",
       "kavro: cannot load the kernel image '" + dir + "/none.bin': No such file or directory\n"},
      {"rom folder", "-q -f RC " + elf, "romimage: file=" + folder + "\n", "", 0, "log",
       "ROM: read failed on BIOS image: '" + folder + "'"},
      {"option rom folder", "-q -f RC " + elf, "optromimage1: file=" + folder + ", address=0xd0000\n", "", 0,
       "log", "ROM: read failed on BIOS image: '" + folder + "'"},
      {"cmos folder", "-q -f RC " + elf, "cmosimage: file=" + folder + "\n", "", 0, "log",
       "CMOS: image file '" + folder + "' is not a file"},
      {"msr file folder", "-q -f RC " + elf, "cpu: msrs=" + folder + "\n", "", 0, "log",
       "cannot read the MSR definition file '" + folder + "': Is a directory"},
      {"msr file missing", "-q -f RC " + elf, "cpu: msrs=" + dir + "/none.msrs\n", "", 0, "log",
       "cannot open the MSR definition file '" + dir + "/none.msrs': No such file or directory"},
      {"log folder", "-q -f RC " + elf + " -log " + folder, "", "", 0, "err",
       "Couldn't open log file: " + folder + ", using stderr instead"},
      {"restore from a file", "-r " + dir + "/afile " + elf, "", "", 1, "err", "cannot restore configuration"},
  };
  for (const auto &c : cases) {
    const bool log_flag = c.args.find(" -log ") != std::string::npos;  // no log: line to override it
    const std::string rc = options(c.options, c.image.empty() ? kGuests + "/demo.bin" : c.image, !log_flag);
    std::string args = c.args;
    const size_t at = args.find("RC");
    if (at != std::string::npos) args.replace(at, 2, rc);
    kvtest::write_file(dir + "/kavro.log", "");
    kvtest::run_result_t r = run(args);
    const bool signalled = r.exit_code == 124 || (r.exit_code > 128 && r.exit_code <= 128 + 64);
    EXPECT_FALSE(signalled) << c.label << ": ended by a signal or the time limit (" << r.exit_code << ")\n" << r.err;
    EXPECT_EQ(r.exit_code, c.code) << c.label << "\n" << r.out << r.err;
    const std::string &text = c.where == "out" ? r.out : c.where == "err" ? r.err : log();
    EXPECT_NE(text.find(c.said), std::string::npos) << c.label << "\n" << text;
  }
}

// An image the options name that cannot be opened stops the start: exit 1,
// the path on the terminal, and no guest instruction run. A drive that
// names no medium (an ejected CD-ROM, an empty floppy drive) starts.
TEST_F(BadInput, ImagesThatDoNotOpenStopTheStart) {
  const std::string elf = "-Wt,--elf-file=" + kDemoElf + " " + kEndArgs;
  const std::string none = dir + "/none";
  struct {
    const char *kind;
    std::string line;   // appended to the demo's options file
    std::string said;   // on standard error, "" for a run that starts
  } cases[] = {
      {"disk", "ata0-master: type=disk, path=" + none + ".img, mode=flat, cylinders=20, heads=16, spt=63",
       "kavro: ata0-0: could not open hard drive image file '" + none + ".img'\n"},
      {"vmware3 disk", "ata0-master: type=disk, path=" + none + ".vmdk, mode=vmware3",
       "kavro: ata0-0: could not open hard drive image file '" + none + ".vmdk'\n"},
      {"cd-rom", "ata0-slave: type=cdrom, path=" + none + ".iso, status=inserted",
       "kavro: ata0-1: could not open CD-ROM image '" + none + ".iso'\n"},
      {"floppy", "floppya: 1_44=" + none + ".flp, status=inserted",
       "kavro: fd0: could not open floppy image '" + none + ".flp'\n"},
      {"virtual FAT floppy", "floppya: 1_44=vvfat:" + none + ", status=inserted",
       "kavro: fd0: could not open floppy image 'vvfat:" + none + "'\n"},
      {"option ROM", "optromimage1: file=" + none + ".rom, address=0xd0000",
       "kavro: ROM: couldn't open ROM image file '" + none + ".rom'.\n"},
      {"RAM image", "optramimage1: file=" + none + ".ram, address=0x200000",
       "kavro: RAM: couldn't open RAM image file '" + none + ".ram'.\n"},
      {"ejected cd-rom", "ata0-slave: type=cdrom, path=" + none + ".iso, status=ejected", ""},
      {"empty cd-rom drive", "ata0-slave: type=cdrom, path=\"\", status=inserted", ""},
      {"floppy ejected", "floppya: 1_44=" + none + ".flp, status=ejected", ""},
      {"empty floppy drive", "floppya: type=1_44", ""},
  };
  for (const auto &c : cases) {
    kvtest::run_result_t r = run("-q -f " + options(c.line + "\n") + " " + elf);
    if (c.said.empty()) {
      EXPECT_EQ(r.exit_code, 0) << c.kind << "\n" << r.out << r.err;
      EXPECT_NE(r.out.find("sum=000004d8"), std::string::npos) << c.kind << "\n" << r.out;
      continue;
    }
    EXPECT_EQ(r.exit_code, 1) << c.kind << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.kind << "\n" << r.err;
    EXPECT_NE(r.err.find("kavro: an image named by the options cannot be opened: the run does not start\n"),
              std::string::npos)
        << c.kind << "\n" << r.err;
    EXPECT_EQ(r.out.find("reached, save"), std::string::npos) << c.kind << ": the guest ran\n" << r.out;
  }

  // The system BIOS of a machine that boots through its firmware.
  const std::string rc = dir + "/firmware.rc";
  kvtest::write_file(rc, "megs: 32\ndisplay_library: nogui\nlog: " + dir + "/kavro.log\nromimage: file=" +
                             none + ".bin\n");
  kvtest::run_result_t r = run("-q -f " + rc + " " + elf);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("kavro: ROM: couldn't open ROM image file '" + none + ".bin'.\n"), std::string::npos)
      << r.err;
}

// A value outside its parameter's range is refused before anything runs:
// exit 1 and the range message on the terminal, quickly (no memory is
// allocated for a size the host cannot give).
TEST_F(BadInput, ValuesOutOfRangeDoNotStartARun) {
  const std::string elf = "-Wt,--elf-file=" + kDemoElf + " " + kEndArgs;
  struct {
    std::string line;  // a command-line options line, or "file:" and a line for the options file
    std::string said;
  } cases[] = {
      {"megs:99999999", "numerical parameter 'size' was set to 99999999, which is out of range 1 to 1048576"},
      {"megs:0", "numerical parameter 'size' was set to 0, which is out of range 1 to 1048576"},
      {"megs:-5", "numerical parameter 'size' was set to -5, which is out of range 1 to 1048576"},
      {"megs:4096", "numerical parameter 'host_size' was set to 4096, which is out of range 1 to 2048"},
      {"file:cpu: ips=1", "numerical parameter 'ips' was set to 1, which is out of range"},
      {"file:vga_update_interval: 0", "numerical parameter 'vga_update_interval' was set to 0, which is out of range"},
  };
  for (const auto &c : cases) {
    const bool in_file = c.line.compare(0, 5, "file:") == 0;
    const std::string rc = options(in_file ? c.line.substr(5) + "\n" : "");
    kvtest::run_result_t r = run("-q -f " + rc + " " + elf + (in_file ? "" : " " + c.line));
    EXPECT_EQ(r.exit_code, 1) << c.line << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.line << "\n" << r.err;
    EXPECT_NE(r.err.find(">>PANIC<< options with a value out of range: the run does not start\n"),
              std::string::npos)
        << c.line << "\n" << r.err;
    EXPECT_EQ(r.out.find("reached, save"), std::string::npos) << c.line << ": the guest ran\n" << r.out;
  }
  // In range: the run goes on.
  kvtest::run_result_t r = run("-q -f " + options() + " " + elf + " memory:guest=8192,host=64");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// Failures that end a run say why on standard error even when the log is a
// file, and the options file's own oddities are read the way the file has them.
TEST_F(BadInput, FailuresSayWhyOnTheTerminal) {
  const std::string elf = "-Wt,--elf-file=" + kDemoElf + " " + kEndArgs;
  // An image too large for the memory.
  kvtest::write_file(dir + "/big.bin", std::string(40 << 20, '\0'));
  kvtest::run_result_t r = run("-q -f " + options("", dir + "/big.bin") + " " + elf);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("kavro: cannot load the kernel image '" + dir +
                       "/big.bin': 41943040 bytes at 0x100000 do not fit in 32 MiB of memory\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(log().find("load_kernel_image: address range > physical memsize!"), std::string::npos);

  // A comment of 5,000 characters is skipped whole; the line after it is
  // line 3 of the file, as an editor shows it.
  r = run("-q -f " + options("#" + std::string(5000, 'c') + "\nno_such_directive: x=1\n") + " " + elf);
  EXPECT_NE(r.err.find(dir + "/kavrorc:7: directive 'no_such_directive' not understood"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("kavrorc:8:"), std::string::npos) << r.err;
  r = run("-q -f " + options("#" + std::string(5000, 'c') + "\n") + " " + elf);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("sum=000004d8"), std::string::npos) << r.out;

  // -B names no symbol, and the messages say the address alone.
  r = run("-q -f " + options() + " -Wt,--elf-file=" + kDemoElf + " -Wt,-B -Wt,0x100050 " + kEndArgs);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[GenericTracing] start: at address 0x100050\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[GenericTracing] address 0x100050 reached, save ...\n"), std::string::npos) << r.out;

  // Printing help creates nothing, whatever end point is given.
  const std::string empty = dir + "/empty";
  mkdir(empty.c_str(), 0755);
  kvtest::run_result_t h = kvtest::run_process(
      {"timeout", "-s", "KILL", "60", KV_TEST_BINARY, "-Wt,--end-address=0x10", "--help"}, "", empty,
      {"HOME=" + empty});
  EXPECT_EQ(h.exit_code, 0) << h.err;
  EXPECT_EQ(kvtest::shell_output("ls -A '" + empty + "'"), "");
}

}  // namespace
