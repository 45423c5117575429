// A guest driver of the bulk-only transport (tests/guests/usb_msd.c) on a
// disk image made by dd on root port 1 and an ISO made by xorriso behind a
// hub on root port 2, plugged through the hub's run-time port list at the
// guest's write to port 0x510. Its SHA-256 digests of block ranges are
// checked against sha256sum of the same ranges, and the image against its
// copy with cmp afterwards.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"
#include "usb_guest_machine.h"

namespace {

using namespace usbguest;

std::string sh(const std::string &cmd) {
  int rc = -1;
  std::string out = kvtest::shell_output(cmd + " 2>&1", &rc);
  EXPECT_EQ(0, rc) << cmd << "\n" << out;
  return out;
}

// sha256sum of count blocks of bsize bytes from lba of a file.
std::string digest(const std::string &file, unsigned bsize, unsigned lba, unsigned count) {
  std::string out = sh("dd if=" + file + " bs=" + std::to_string(bsize) + " skip=" +
                       std::to_string(lba) + " count=" + std::to_string(count) +
                       " status=none | sha256sum");
  return out.substr(0, 64);
}

std::string hex(const std::vector<uint8_t> &b) {
  std::string s;
  char t[4];
  for (uint8_t c : b) {
    snprintf(t, sizeof(t), " %02x", c);
    s += t;
  }
  return s;
}

TEST(UsbMsdGuest, DiskAndACdromBehindAHubReadWriteAndDigest) {
  const std::string dir = kvtest::make_temp_dir("usbmsdguest");
  const std::string disk = dir + "/disk.img", copy = dir + "/copy.img", iso = dir + "/cd.iso";
  const unsigned disk_blocks = 2048;
  sh("dd if=/dev/urandom of=" + disk + " bs=512 count=" + std::to_string(disk_blocks) +
     " status=none && cp " + disk + " " + copy);
  sh("mkdir -p " + dir + "/tree && dd if=/dev/urandom of=" + dir +
     "/tree/data.bin bs=2048 count=60 status=none");
  sh("xorriso -as mkisofs -quiet -R -o " + iso + " " + dir + "/tree");
  const std::string before_read = digest(disk, 512, 0, 64);
  const std::string cd_read = digest(iso, 2048, 16, 24);
  const uint32_t cd_blocks = (uint32_t)(kvtest::read_file(iso).size() / 2048);

  std::vector<uint8_t> image;
  ASSERT_TRUE(kv_bench_machine("usb_msd", KV_TEST_GUEST_DIR "/usb_msd.bin", 4000000, &image));
  SIM->get_param_bool("ports.usb.uhci.enabled")->set(true);
  SIM->get_param_string("ports.usb.uhci.port1.device")->set(("disk:" + disk).c_str());
  SIM->get_param_string("ports.usb.uhci.port2.device")->set("hub");
  plug_param = "menu.runtime.usb.exthub1.port1.device";
  plug_text = "cdrom:" + iso;
  // Thirty emulated seconds bound the run.
  run(image, 30000000);

  EXPECT_TRUE(plugged);
  const uint32_t last_cd = cd_blocks - 1;
  const std::string descriptors =
      " dev 12 01 00 02 00 00 00 40 00 00 00 00 00 01 01 02 03 01\n"
      "%s cfg 09 02 20 00 01 01 00 c0 00 09 04 00 00 02 08 06 50 00 07 05 81 02 40 00 00 07 05 "
      "02 02 40 00 00\n"
      "%s maxlun 00\n";
  auto device_lines = [&](const std::string &name) {
    std::string d = name + descriptors;
    for (size_t at; (at = d.find("%s")) != std::string::npos;) d.replace(at, 2, name);
    return d;
  };
  const std::string want =
      device_lines("disk") +
      "disk inquiry 00 KAVRO  |KAVRO HARDDISK \n"
      "disk capacity 00 00 07 ff 00 00 02 00\n"
      "disk read 0 64 " + before_read + "\n"
      "disk wrote 100 16\n"
      "disk read 100 16 " + digest(disk, 512, 100, 16) + "\n"
      "disk sense f0 00 04 00\n"
      "hub change 02\n" +
      device_lines("cd") +
      "cd inquiry 05 KAVRO  |KAVRO CD-ROM   \n"
      "cd capacity" + hex({0, 0, (uint8_t)(last_cd >> 8), (uint8_t)last_cd, 0, 0, 8, 0}) + "\n"
      "cd toc" + hex({0, 18, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 0, 0, 0x16, 0xAA, 0, 0, 0,
                      (uint8_t)(cd_blocks >> 8), (uint8_t)cd_blocks}) + "\n"
      "cd read 16 24 " + cd_read + "\n"
      "done\n";
  EXPECT_EQ(want, e9);

  // The guest's pattern is in the image, and nothing else changed.
  std::string after = kvtest::read_file(disk);
  for (unsigned done = 0; done < 16; done += 8) {
    std::string pattern(4096, '\0');
    for (unsigned i = 0; i < 4096; i++) pattern[i] = (char)(i * 7 + done * 3 + (i >> 9));
    EXPECT_TRUE(after.substr((100 + done) * 512, 4096) == pattern) << done;
  }
  std::string diff = sh("cmp -l " + copy + " " + disk + " | awk 'NR == 1 {print $1} END {print $1}'");
  unsigned long first = 0, last = 0;
  ASSERT_EQ(2, sscanf(diff.c_str(), "%lu %lu", &first, &last)) << diff;
  EXPECT_GE(first, 100ul * 512 + 1);
  EXPECT_LE(last, 116ul * 512);
  EXPECT_EQ(disk_blocks * 512u, after.size());
}

}  // namespace
