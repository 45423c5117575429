// A volatile disk across a saved-state restore: the guest writes a sector,
// the machine is saved at `checkpoint` and restored there (built again from
// the state folder), and the guest reads the sector back; the base image
// stays as it was.
#include <gtest/gtest.h>

#include <string>

#include "kv_test_paths.h"
#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

TEST(AtaVolatileGuest, WritesSurviveASaveAndRestore) {
  const std::string dir = kvtest::make_temp_dir("ata_volatile");
  const std::string img = dir + "/base.img";
  kvtest::write_file(img, std::string(20 * 16 * 63 * 512, '\0'));
  const std::string rc = dir + "/kavrorc";
  kvtest::write_file(
      rc, kvtest::nullkernel_options(std::string(KV_TEST_GUEST_DIR) + "/ata_volatile.bin", dir,
                                     "ata0-master: type=disk, path=" + img +
                                         ", mode=volatile, cylinders=20, heads=16, spt=63\n"));
  const std::string guest = std::string(KV_TEST_GUEST_DIR) + "/ata_volatile";
  kvtest::run_result_t r = kvtest::run_process(
      {"timeout", "-s", "KILL", "60", KV_TEST_BINARY, "-q", "-f", rc,
       "-Wt,--elf-file=" + guest + ".elf", "-Wt,-s", "-Wt,checkpoint", "-Wt,-e",
       "-Wt,guest_end", "-Wt,--state-file=" + dir + "/state", "-Wt,--restore",
       "-Wt,--trace-file=" + dir + "/trace.pb"},
      "", dir, {"HOME=" + dir});
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("[TESK] Restore finished")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("volatile sector kept\n")) << r.out << r.err;
  EXPECT_EQ(std::string(20 * 16 * 63 * 512, '\0'), kvtest::read_file(img));
}

}  // namespace
