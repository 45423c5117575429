// Disks whose guest writes live in a temporary journal, across a saved-state
// restore: the guest writes a sector, the machine is saved at `checkpoint`
// and restored there (built again from the state folder), and the guest
// reads the sector back. The base image, or the host folder of a virtual FAT
// disk, stays as it was: the run answers no question.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "kv_test_paths.h"
#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

std::set<std::string> entries(const std::string &dir) {
  std::set<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

struct journal_case_t {
  const char *name;
  bool vvfat;
};

class JournalDiskGuest : public testing::TestWithParam<journal_case_t> {};

TEST_P(JournalDiskGuest, WritesSurviveASaveAndRestore) {
  const bool vvfat = GetParam().vvfat;
  const std::string dir = kvtest::make_temp_dir("ata_journal");
  const std::string img = dir + "/base.img";
  const std::string folder = dir + "/shared";
  const std::string base(20 * 16 * 63 * 512, '\0');
  if (vvfat) {
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    ASSERT_EQ(0, mkdir((folder + "/sub").c_str(), 0755));
    kvtest::write_file(folder + "/readme.txt", "left alone\n");
    kvtest::write_file(folder + "/sub/data.bin", std::string(5000, 'x'));
  } else {
    kvtest::write_file(img, base);
  }
  const std::string rc = dir + "/kavrorc";
  kvtest::write_file(
      rc, kvtest::nullkernel_options(std::string(KV_TEST_GUEST_DIR) + "/ata_volatile.bin", dir,
                                     "ata0-master: type=disk, path=" + (vvfat ? folder : img) +
                                         ", mode=" + (vvfat ? "vvfat" : "volatile") +
                                         ", cylinders=20, heads=16, spt=63\n"));
  const std::string guest = std::string(KV_TEST_GUEST_DIR) + "/ata_volatile";
  kvtest::run_result_t r = kvtest::run_process(
      {"timeout", "-s", "KILL", "60", KV_TEST_BINARY, "-q", "-f", rc,
       "-Wt,--elf-file=" + guest + ".elf", "-Wt,-s", "-Wt,checkpoint", "-Wt,-e",
       "-Wt,guest_end", "-Wt,--state-file=" + dir + "/state", "-Wt,--restore",
       "-Wt,--trace-file=" + dir + "/trace.pb"},
      "", dir, {"HOME=" + dir});
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("[TESK] Restore finished")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("written sector kept\n")) << r.out << r.err;
  EXPECT_EQ(1u, entries(dir + "/state").count("ata0-master.journal"));
  if (vvfat) {
    EXPECT_EQ((std::set<std::string>{"readme.txt", "sub"}), entries(folder));
    EXPECT_EQ("left alone\n", kvtest::read_file(folder + "/readme.txt"));
    EXPECT_EQ(std::string(5000, 'x'), kvtest::read_file(folder + "/sub/data.bin"));
  } else {
    EXPECT_EQ(base, kvtest::read_file(img));
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, JournalDiskGuest,
                         testing::Values(journal_case_t{"Volatile", false},
                                         journal_case_t{"VirtualFat", true}),
                         [](const testing::TestParamInfo<journal_case_t> &i) {
                           return std::string(i.param.name);
                         });

}  // namespace
