// Debian's Linux kernel boots through the system BIOS to its init: GRUB on a
// hard disk loads the kernel and a busybox initramfs that scripts/linux-guest
// makes from the installed packages; /init prints its marker line on the
// serial console and powers the machine off. Unknown MSRs raise #GP, so an
// MSR the kernel reads without its fault-tolerant accessor and the model
// lacks would show in the kernel's log (or kill the boot before it has one).
// One boot takes about a minute of host time: the plain build only.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"

namespace {

// Instruction bound (millions of ticks): the boot needs some 7,300.
const char *const kTickBound = "12000";
const unsigned kHostSeconds = 110;

struct linux_run_t {
  std::string dir;
  kvtest::run_result_t script, run;
  std::string serial, log;
};

// Makes the guest in a fresh folder and boots it with its options file.
linux_run_t boot_linux() {
  linux_run_t r;
  r.dir = kvtest::make_temp_dir("linux_boot");
  r.script = kvtest::run_process({std::string(KV_TEST_SOURCE_DIR) + "/scripts/linux-guest", r.dir});
  if (r.script.exit_code != 0) return r;
  r.run = kvtest::run_process({"timeout", "-s", "KILL", std::to_string(kHostSeconds), r.dir + "/run",
                               "-benchmark", kTickBound},
                              "", r.dir, {"HOME=" + r.dir, std::string("KAVRO=") + KV_TEST_BINARY});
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
  EXPECT_NE(std::string::npos, kvtest::read_file(r.dir + "/kavrorc").find("ignore_bad_msrs=0"));

  // The run ends with /init's power-off, not the bound.
  EXPECT_EQ(1, r.run.exit_code) << r.run.out << r.run.err;
  EXPECT_NE(std::string::npos, r.run.err.find("ACPI control: soft power off")) << r.run.err;
  EXPECT_NE(std::string::npos, r.serial.find("Run /init as init process\r\n")) << r.serial;
  EXPECT_NE(std::string::npos, r.serial.find("\nlinux-guest: init reached: Linux ")) << r.serial;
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
