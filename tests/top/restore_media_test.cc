// A saved state names its media so that a restore from any working folder
// opens the same files: options with relative disk, CD-ROM and floppy paths,
// the machine saved at `checkpoint`, then restored ("-r") and traced from
// the saving folder and from another one. The guest reads back a sector it
// wrote before the save; both traces must be the same. A medium gone since
// the save refuses the restore and names the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"

namespace {

const std::string kGuest = std::string(KV_TEST_GUEST_DIR) + "/ata_volatile";

struct RestoreMedia : ::testing::Test {
  std::string dir;
  void SetUp() override { dir = kvtest::make_temp_dir("restore_media"); }
  kvtest::run_result_t run(const std::string &cwd, std::vector<std::string> args) {
    std::vector<std::string> argv = {"timeout", "-s", "KILL", "60", KV_TEST_BINARY,
                                     "-Wt,--elf-file=" + kGuest + ".elf", "-Wt,-s", "-Wt,checkpoint",
                                     "-Wt,-e", "-Wt,guest_end"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kvtest::run_process(argv, "", cwd, {"HOME=" + dir});
  }
  // The records of a trace, uncompressed, as one digest.
  std::string trace_digest(const std::string &trace) {
    return kvtest::shell_output("gzip -dc '" + trace + "' | sha256sum | cut -d' ' -f1");
  }
};

TEST_F(RestoreMedia, ARestoreFromAnotherFolderOpensTheSameFilesAndGivesTheSameTrace) {
  const std::string other = dir + "/elsewhere";
  ASSERT_EQ(0, mkdir(other.c_str(), 0755));
  ASSERT_EQ(0, mkdir((dir + "/shared").c_str(), 0755));
  kvtest::write_file(dir + "/shared/note.txt", "on the virtual FAT floppy\n");
  kvtest::write_file(dir + "/disk.img", std::string(20 * 16 * 63 * 512, '\0'));
  kvtest::write_file(dir + "/cd.iso", std::string(16 * 2048, 'c'));
  kvtest::write_file(dir + "/floppy.img", std::string(1474560, 'f'));
  kvtest::write_file(dir + "/kavrorc",
                     "megs: 32\n"
                     "load32bitOSImage: os=nullkernel, path=" + kGuest + ".bin, iolog=\n"
                     "port_e9_hack: enabled=1\n"
                     "display_library: nogui\n"
                     "log: " + dir + "/kavro.log\n"
                     "ata0-master: type=disk, path=disk.img, mode=flat, cylinders=20, heads=16, spt=63\n"
                     "ata0-slave: type=cdrom, path=cd.iso, status=inserted\n"
                     "floppya: 1_44=floppy.img, status=inserted\n"
                     "floppyb: 1_44=vvfat:shared, status=inserted\n");
  kvtest::run_result_t saved = run(dir, {"-q", "-f", "kavrorc", "-Wt,--state-file=" + dir + "/state",
                                         "-Wt,--trace-file=" + dir + "/first.pb"});
  ASSERT_EQ(0, saved.exit_code) << saved.out << saved.err;
  ASSERT_NE(std::string::npos, saved.out.find("written sector kept\n")) << saved.out;
  const std::string config = kvtest::read_file(dir + "/state/config");
  for (const std::string &p : {"\"" + dir + "/disk.img\"", "\"" + dir + "/cd.iso\"", "\"" + dir + "/floppy.img\"",
                               "\"vvfat:" + dir + "/shared\""})
    EXPECT_NE(std::string::npos, config.find(p)) << p << "\n" << config;

  kvtest::run_result_t here = run(dir, {"-r", dir + "/state", "-Wt,--trace-file=" + dir + "/here.pb"});
  kvtest::run_result_t there = run(other, {"-r", "../state", "-Wt,--trace-file=" + other + "/there.pb"});
  ASSERT_EQ(0, here.exit_code) << here.out << here.err;
  ASSERT_EQ(0, there.exit_code) << there.out << there.err;
  EXPECT_NE(std::string::npos, there.out.find("written sector kept\n")) << there.out;
  const std::string digest = trace_digest(dir + "/here.pb");
  EXPECT_EQ(64u, digest.size() - (digest.back() == '\n' ? 1 : 0));
  EXPECT_EQ(trace_digest(dir + "/first.pb"), digest) << "the restored trace is the saving run's";
  EXPECT_EQ(digest, trace_digest(other + "/there.pb"));

  // The CD-ROM image gone since the save: the restore is refused and says
  // which file, and nothing is traced.
  ASSERT_EQ(0, rename((dir + "/cd.iso").c_str(), (dir + "/cd.gone").c_str()));
  kvtest::run_result_t gone = run(other, {"-r", "../state", "-Wt,--trace-file=" + other + "/gone.pb"});
  EXPECT_EQ(1, gone.exit_code) << gone.out << gone.err;
  EXPECT_NE(std::string::npos, gone.err.find("could not open CD-ROM image '" + dir + "/cd.iso'")) << gone.err;
  EXPECT_EQ(std::string::npos, gone.out.find("written sector")) << gone.out;
}

}  // namespace
