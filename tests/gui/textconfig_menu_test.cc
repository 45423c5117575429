// Menu transcripts of the real program: answers piped into standard input,
// the screens on standard output (prompts) and standard error (listings),
// the files written and the exit codes. The framework's own argument is a
// harmless end address, so the emulator's part is all that differs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"

namespace {

// The start menu up to its default choice, exactly as the program prints it.
const std::string kStartMenu =
    kvtest::read_file(std::string(KV_GUI_GOLDEN_DIR) + "/start_menu.txt");

// An options file whose machine runs a directly loaded guest from 0x100000;
// the framework's end address, the guest's first OUT (0x100011), ends the run with 0.
std::string guest_options() {
  return "megs: 32\nload32bitOSImage: os=nullkernel, path=" + std::string(KV_TEST_GUEST_DIR) +
         "/nk_hello.bin, iolog=\nport_e9_hack: enabled=1\ndisplay_library: nogui\n";
}

struct Menus : ::testing::Test {
  std::string dir;
  void SetUp() override { dir = kvtest::make_temp_dir("menus"); }
  // Runs kavro in dir (also HOME, so only the test's options files exist).
  kvtest::run_result_t run(const std::string &input, std::vector<std::string> args = {"-n"}) {
    // A run that never ends fails its case instead of hanging the suite.
    args.insert(args.begin(), {"timeout", "60", KV_TEST_BINARY, "-Wt,--end-address=0x100011"});
    return kvtest::run_process(args, input, dir, {"HOME=" + dir});
  }
};

TEST_F(Menus, QuitFromTheStartMenu) {
  // Without an options file the start mode is load: the default is 2.
  auto r = run("7\n");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(kvtest::count_of(r.out, kStartMenu + "2] "), 1u) << r.out;
  EXPECT_NE(r.err.find("quit_sim called with exit code 1"), std::string::npos) << r.err;
}

// Nothing ran: that is said on standard error, with why, and the exit code
// is not 0.
TEST_F(Menus, EndOfInputAtTheStartMenuFailsTheRun) {
  auto r = run("");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out.substr(r.out.size() - 23), "Please choose one: [2] ") << r.out;
  EXPECT_NE(r.err.find("kavro: standard input ended at the start menu, so nothing was run: no options file was "
                       "loaded (name one with -f, or -q -f to start at once), and standard input is not a "
                       "terminal to ask on.\n"),
            std::string::npos)
      << r.err;
  // Quick start without a file to start from ends the same way (a file named
  // with -f that is not there is refused before the menus).
  auto q = run("", {"-q"});
  EXPECT_EQ(q.exit_code, 1) << q.err;
  EXPECT_NE(q.err.find("so nothing was run: no options file was loaded"), std::string::npos) << q.err;
  // With a file but no answer: only the terminal is missing.
  kvtest::write_file(dir + "/.kavrorc", guest_options());
  auto f = run("", {});
  EXPECT_EQ(f.exit_code, 1) << f.err;
  EXPECT_NE(f.err.find("so nothing was run: standard input is not a terminal to ask on.\n"), std::string::npos)
      << f.err;
}

TEST_F(Menus, RefusedChoiceAndFactoryReset) {
  auto r = run("8\n1\n7\n");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.out.find("[2] Your choice (8) was not an integer between 1 and 7.\n\n" + kStartMenu + "2] "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("I reset all options back to their factory defaults.\n\n"), std::string::npos);
  // After the reset the start mode is edit: the default becomes 3.
  EXPECT_NE(r.out.find(kStartMenu + "3] "), std::string::npos) << r.out;
}

TEST_F(Menus, EditMemoryInTheOptionsMenuSaveAndQuit) {
  // 3 options, 6 memory, 1 standard, 1 RAM size: 64 MB, the host size kept;
  // empty answers leave the lists, 0 the options menu; 4 saves; 7 quits.
  auto r = run("3\n6\n1\n1\n64\n\n\n\n0\n4\nsaved.rc\n7\n");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.out.find("------------------\nKavro Options Menu\n------------------\n0. Return to previous menu\n"
                       "1. Logfile options\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("15. Other options\n\nPlease choose one: [0] "), std::string::npos);
  EXPECT_NE(r.err.find("\n--------------\nMemory Options\n--------------\n0. Return to previous menu\n"
                       "1. Standard Options\n2. Optional ROM Images\n3. Optional RAM Images\n\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("Enter memory size (MB): [32] Enter host memory size (MB): [32] "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Save configuration to what file?  To cancel, type 'none'.\n[none] "), std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("Wrote configuration to 'saved.rc'.\n"), std::string::npos) << r.err;
  std::string saved = kvtest::read_file(dir + "/saved.rc");
  EXPECT_NE(saved.find("memory: host=32, guest=64\n"), std::string::npos) << saved;
  // After editing, the start mode is run: 6 is the default.
  EXPECT_NE(r.out.find(kStartMenu + "6] "), std::string::npos);
}

TEST_F(Menus, LogOptionsForAllAndIndividualDevices) {
  // Debug events reported on all devices; the other levels unchanged; then
  // the per-device menu, left at once; the saved file shows the new default.
  auto r = run("3\n2\nreport\n\n\n\n\n3\n\n0\n4\nlog.rc\n7\n");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const std::string table =
      "Current log settings:\n"
      "                 Debug      Info       Error       Panic       Pass\n"
      "ID    Device     Action     Action     Action      Action      Action\n"
      "----  ---------  ---------  ---------  ----------  ----------  ----------\n";
  EXPECT_EQ(kvtest::count_of(r.err, table), 2u) << r.err;
  EXPECT_NE(r.out.find("Enter action for DEBUG event on all devices: [no change] "
                       "Enter action for INFO event on all devices: [no change] "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Enter the ID of the device to edit, or -1 to return: [-1] "), std::string::npos);
  EXPECT_NE(kvtest::read_file(dir + "/log.rc").find("debug: action=report\n"), std::string::npos);
}

TEST_F(Menus, SavingOverAnExistingFileAsksFirst) {
  kvtest::write_file(dir + "/saved.rc", "old\n");
  auto r = run("4\nsaved.rc\nmaybe\nno\nnone\n4\nsaved.rc\nyes\n7\n");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const std::string q = "Configuration file 'saved.rc' already exists.  Overwrite it? [no] ";
  EXPECT_NE(r.out.find(q + "Please type either yes or no.\n" + q), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Overwriting existing configuration 'saved.rc'.\n"), std::string::npos) << r.err;
  EXPECT_NE(kvtest::read_file(dir + "/saved.rc").find("memory: host=32, guest=32\n"), std::string::npos);
}

TEST_F(Menus, ReadDialogAndRestoreDialogCancel) {
  kvtest::write_file(dir + "/other.rc", "megs: 48\n");
  auto r = run("2\nmissing.rc\nother.rc\n5\nnone\n4\nout.rc\n7\n");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.out.find("\nWhat is the configuration file name?\nTo cancel, type 'none'. [none] "), std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("The file 'missing.rc' could not be found.\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\nWhat is the path to restore the Kavro state from?\nTo cancel, type 'none'. [none] "),
            std::string::npos)
      << r.out;
  // "none" returned to the menu, which saved what other.rc set.
  EXPECT_NE(kvtest::read_file(dir + "/out.rc").find("guest=48"), std::string::npos);
  // A file read successfully makes the start mode run.
  EXPECT_NE(r.out.find(kStartMenu + "6] "), std::string::npos);
}

TEST_F(Menus, RunModeBeginsTheSimulationOnAnEmptyAnswer) {
  kvtest::write_file(dir + "/.kavrorc", guest_options());
  auto r = run("\n", {});
  EXPECT_EQ(kvtest::count_of(r.out, kStartMenu + "6] "), 1u) << r.out;
  EXPECT_NE(r.out.find("[TESK] Exit called by experiment with exit code: 0"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(Menus, QuickStartShowsNoMenu) {
  kvtest::write_file(dir + "/.kavrorc", guest_options());
  auto r = run("", {"-q"});
  EXPECT_EQ(r.out.find("Kavro Configuration: Main Menu"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[TESK] Exit called by experiment with exit code: 0"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
