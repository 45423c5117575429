// GRUB, booted by Debian's system BIOS from a rescue CD, saves its
// environment block on a virtual FAT disk: save_env rewrites the file's
// sectors in place and leaves its directory entry as it was. The user's
// "yes" at the close writes the new block into the host folder, and the
// folder holds nothing the guest did not make; a "no" leaves it alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/kv_boot_media.h"
#include "support/kv_firmware_run.h"
#include "support/kv_test_support.h"

namespace {

std::string sh(const std::string &cmd) { return kvtest::media_sh(cmd); }

TEST(VvfatGrub, SaveEnvIsWrittenBackOnYes) {
  const std::string bios = kvtest::firmware_image("bios.bin");
  if (access(bios.c_str(), R_OK) != 0) GTEST_SKIP() << bios << " is not installed";
  const std::string dir = kvtest::make_temp_dir("vvfat_grub");
  const std::string tree = dir + "/tree";
  sh("mkdir -p " + tree + "/boot/grub && cp " + kvtest::kMbootGuest + " " + tree + "/kernel.elf");
  kvtest::write_file(tree + "/boot/grub/grub.cfg",
                     "set timeout=0\n"
                     "insmod part_msdos\n"
                     "insmod fat\n"
                     "load_env -f (hd0,msdos1)/grubenv\n"
                     "set before=\"$verdict\"\n"
                     "set verdict=saved-by-grub\n"
                     "save_env -f (hd0,msdos1)/grubenv verdict\n"
                     "multiboot ($root)/kernel.elf grub-vvfat before=$before\n"
                     "boot\n");
  sh("grub-mkrescue -o " + dir + "/cd.iso " + tree);

  for (const char *answer : {"no", "yes"}) {
    SCOPED_TRACE(answer);
    const std::string host = dir + "/host-" + answer;
    sh("mkdir -p " + host + " && cd " + host + " && grub-editenv grubenv create && "
       "grub-editenv grubenv set verdict=none && touch -d @1585973044 grubenv");
    const std::string before = kvtest::read_file(host + "/grubenv");
    kvtest::firmware_machine_t m;
    m.rom = bios;
    m.extra = "ata0-master: type=disk, path=" + host + ", mode=vvfat, cylinders=20, heads=16, spt=63\n"
              "ata0-slave: type=cdrom, path=" + dir + "/cd.iso, status=inserted\n"
              "boot: cdrom\nport_e9_hack: enabled=1\n";
    const std::string rc = dir + "/kavrorc";
    kvtest::write_file(rc, kvtest::firmware_options(m, dir));
    std::vector<std::string> argv = {"timeout", "-s", "KILL", "120", KV_TEST_BINARY, "-q", "-f", rc};
    for (const std::string &a : kvtest::kUntracedRun) argv.push_back("-Wt," + a);
    kvtest::run_result_t r = kvtest::run_process(argv, std::string(answer) + "\n", dir, {"HOME=" + dir});
    EXPECT_EQ(1, r.exit_code) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("mboot cmdline: grub-vvfat before=none\n")) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("Write back changes to directory '" + host + "'?")) << r.out;

    const std::string env = kvtest::read_file(host + "/grubenv");
    EXPECT_EQ(1024u, env.size());
    if (std::string(answer) == "yes") {
      EXPECT_NE(std::string::npos, env.find("\nverdict=saved-by-grub\n")) << env;
      EXPECT_EQ(std::string::npos, env.find("verdict=none")) << env;
    } else {
      EXPECT_EQ(before, env);
    }
    EXPECT_EQ("grubenv\n", sh("ls -A " + host)) << "nothing but what the guest made";
    EXPECT_EQ("1585973044\n", sh("stat -c %Y " + host + "/grubenv")) << "the entry's time, unchanged";
  }
}

}  // namespace
