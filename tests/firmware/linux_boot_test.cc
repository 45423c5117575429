// Debian's Linux kernel boots through the system BIOS to its init: GRUB on a
// hard disk loads the kernel and a busybox initramfs that scripts/linux-guest
// makes from the installed packages; /init prints its marker line on the
// serial console and powers the machine off. Unknown MSRs raise #GP, so an
// MSR the kernel reads without its fault-tolerant accessor and the model
// lacks would show in the kernel's log (or kill the boot before it has one).
// The boot runs the options file and the command the README prints, with
// only the paths it names substituted. One boot takes about a minute of
// host time: the plain build only.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"

namespace {

// Instruction bound (millions of ticks): the boot needs some 7,300.
const char *const kTickBound = "12000";
// Host bound: the boot takes about a minute, longer beside a parallel suite.
const unsigned kHostSeconds = 280;

// The indented block of the README's section on booting an operating
// system that starts with the line `first`, its indentation removed.
std::string readme_block(const std::string &first) {
  const std::string readme = kvtest::read_file(std::string(KV_TEST_SOURCE_DIR) + "/README.md");
  for (const std::string &block : kvtest::section_blocks(readme, "Booting firmware and an operating system"))
    if (block.compare(0, first.size(), first) == 0) return block;
  return "";
}

std::string replace_all(std::string text, const std::string &from, const std::string &to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

struct linux_run_t {
  std::string dir;
  kvtest::run_result_t script, run;
  std::string options, readme_options, run_script;
  std::vector<std::string> command;  // the README's, paths substituted
  std::string serial, log;
};

// Makes the guest in a fresh folder and boots it with the README's options
// file and command, OUTDIR being the folder and build/kavro the built binary.
linux_run_t boot_linux() {
  linux_run_t r;
  r.dir = kvtest::make_temp_dir("linux_boot");
  r.script = kvtest::run_process({std::string(KV_TEST_SOURCE_DIR) + "/scripts/linux-guest", r.dir});
  if (r.script.exit_code != 0) return r;
  r.options = kvtest::read_file(r.dir + "/kavrorc");
  r.run_script = kvtest::read_file(r.dir + "/run");
  r.readme_options = replace_all(readme_block("# Debian's Linux kernel"), "OUTDIR", r.dir);
  if (r.readme_options.empty()) return r;
  kvtest::write_file(r.dir + "/kavrorc", r.readme_options);
  std::istringstream words(replace_all(replace_all(readme_block("build/kavro "), "\\\n", " "),
                                       "OUTDIR", r.dir));
  for (std::string w; words >> w;) r.command.push_back(w);
  if (r.command.empty()) return r;
  std::vector<std::string> argv = {"timeout", "-s", "KILL", std::to_string(kHostSeconds), KV_TEST_BINARY};
  argv.insert(argv.end(), r.command.begin() + 1, r.command.end());
  argv.insert(argv.end(), {"-benchmark", kTickBound});
  r.run = kvtest::run_process(argv, "", r.dir, {"HOME=" + r.dir});
  r.serial = kvtest::read_file(r.dir + "/serial.txt");
  r.log = kvtest::read_file(r.dir + "/kavro.log");
  return r;
}

// The MSR indexes of kavro's "Unknown register" lines.
std::set<std::string> unknown_msrs(const std::string &log) {
  std::set<std::string> found;
  const std::regex line("(RD|WR)MSR: Unknown register (0x[0-9a-f]+)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    found.insert((*it)[1].str() + " " + (*it)[2].str());
  return found;
}

TEST(LinuxBoot, DebiansKernelReachesItsInitWithUnknownMsrsRefused) {
#ifdef KV_SANITIZE
  GTEST_SKIP() << "a kernel boot runs in the plain build only";
#endif
  const linux_run_t r = boot_linux();
  ASSERT_EQ(0, r.script.exit_code) << r.script.out << r.script.err;
  EXPECT_NE(std::string::npos, r.script.out.find("kavrorc: " + r.dir + "/kavrorc\n")) << r.script.out;
  // The README prints what the script writes and what its run script runs.
  ASSERT_FALSE(r.readme_options.empty()) << "README: no options file for Debian's kernel";
  EXPECT_EQ(r.options, r.readme_options);
  ASSERT_GT(r.command.size(), 1u) << "README: no command";
  for (size_t n = 1; n < r.command.size(); n++) {
    std::string arg = r.command[n];
    if (arg.find('/') != std::string::npos) {  // the run script quotes paths
      const size_t from = arg.find('=') == std::string::npos ? 0 : arg.find('=') + 1;
      arg = arg.substr(0, from) + "\"" + arg.substr(from) + "\"";
    }
    EXPECT_NE(std::string::npos, r.run_script.find(" " + arg + " ")) << arg << "\n" << r.run_script;
  }

  // The run ends with /init's power-off, not the bound.
  EXPECT_EQ(1, r.run.exit_code) << r.run.out << r.run.err;
  EXPECT_NE(std::string::npos, r.run.err.find("ACPI control: soft power off")) << r.run.err;
  EXPECT_NE(std::string::npos, r.serial.find("Run /init as init process\r\n")) << r.serial;
  EXPECT_NE(std::string::npos, r.serial.find("\nlinux-guest: init reached: Linux ")) << r.serial;
  EXPECT_NE(std::string::npos, r.serial.find("\nlinux-guest: kernel text at ffffffff81000000 T _text\r\n"))
      << "nokaslr keeps the kernel where it was linked";
  EXPECT_NE(std::string::npos, r.serial.find("reboot: Power down")) << r.serial;
  EXPECT_NE(std::string::npos, r.serial.find(" console=ttyS0,115200 nokaslr\r\n")) << "GRUB's command line";

  // What the settings and the model's MSRs spare the kernel.
  for (const char *bad : {"unchecked MSR access", "Disabled fast string operations",
                          "soft lockup", "Marking TSC unstable", "Call Trace:", "Kernel panic"})
    EXPECT_EQ(std::string::npos, r.serial.find(bad)) << bad;
  // The only MSRs refused are those the kernel probes with its fault-tolerant
  // reads: MISC_FEATURES_ENABLES and the VMX capabilities of controls this
  // processor does not offer (VM functions, tertiary controls).
  const std::set<std::string> probed = {"RD 0x140", "RD 0x491", "RD 0x492"};
  for (const std::string &m : unknown_msrs(r.log)) EXPECT_EQ(1u, probed.count(m)) << m;
}

}  // namespace
