// The hostile guest (tests/guests/hostile.c): random reads and writes over
// the whole port space and the device windows, under panic action "report",
// for several seeds. The run must go on to the guest's own end through the
// shutdown port, with its progress counter moving, whatever the devices
// report on the way.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

// A copy of the guest image with its seed and operation count set.
std::string patched_image(const std::string &dir, unsigned seed, unsigned ops,
                          const std::string &guest = "hostile") {
  std::ifstream in(std::string(KV_TEST_GUEST_DIR) + "/" + guest + ".bin", std::ios::binary);
  std::string img((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = img.find("KVHOSTIL");
  if (at == std::string::npos) return "";
  memcpy(&img[at + 8], &seed, 4);
  memcpy(&img[at + 12], &ops, 4);
  const std::string path = dir + "/" + guest + ".bin";
  kvtest::write_file(path, img);
  return path;
}

// The distinct reported messages of the log: from the level on, with every
// number in them as '#', so one message with many values counts once.
std::set<std::string> reported(const std::string &log) {
  std::set<std::string> out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    const size_t p = line.find("PANIC");
    const size_t e = line.find("ERROR");
    const size_t at = p != std::string::npos ? p : e;
    if (at == std::string::npos) continue;
    std::string m;
    const std::string rest = line.substr(at);
    for (size_t k = 0; k < rest.size();) {
      size_t e2 = k;
      bool digit = false;
      while (e2 < rest.size() && isxdigit((unsigned char)rest[e2])) digit |= isdigit((unsigned char)rest[e2++]) != 0;
      if (e2 > k && digit) {
        m += '#';
        k = e2;
      } else if (e2 > k) {
        m += rest.substr(k, e2 - k);
        k = e2;
      } else {
        m += rest[k++];
      }
    }
    out.insert(m);
  }
  return out;
}

// The guest's run under panic and error action "report", killed after
// limit seconds; the distinct reported messages are printed for the record.
kvtest::run_result_t run_hostile(const std::string &dir, const std::string &image, const std::string &options,
                                 const char *limit) {
  const std::string rc = dir + "/kavrorc";
  kvtest::write_file(rc, kvtest::nullkernel_options(image, dir, "panic: action=report\nerror: action=report\n" + options));
  kvtest::run_result_t r = kvtest::run_process(
      {"timeout", "-s", "KILL", limit, KV_TEST_BINARY, "-Wt,--start-address=0xfffff000",
       "-Wt,--end-address=0xfffff010", "-q", "-f", rc},
      "", dir, {"HOME=" + dir});
  for (const std::string &l : reported(kvtest::read_file(dir + "/kavro.log"))) printf("  reported: %s\n", l.c_str());
  return r;
}

// A seed and the display adapter: the VBE one with its linear frame buffer,
// or the Cirrus one, whose BitBLT registers and memory modes sit in the
// display window.
struct hostile_case_t {
  unsigned seed;
  const char *options;
};

class HostileGuest : public ::testing::TestWithParam<hostile_case_t> {};

TEST_P(HostileGuest, RunsToItsEndPastEveryReport) {
  const unsigned seed = GetParam().seed;
  const unsigned ops = 1u << 20;
  const std::string dir = kvtest::make_temp_dir("hostile_guest");
  const std::string image = patched_image(dir, seed, ops);
  ASSERT_FALSE(image.empty()) << "no parameter record in the guest image";
  kvtest::run_result_t r = run_hostile(dir, image, GetParam().options, "120");
  EXPECT_EQ(1, r.exit_code) << r.err.substr(0, 4000);
  EXPECT_NE(std::string::npos, r.out.find("hostile seed " + std::to_string(seed))) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("progress " + std::to_string(ops >> 16) + "\nhostile done\n"))
      << r.out.substr(0, 4000);
  EXPECT_EQ(std::string::npos, r.out.find("unexpected vector")) << r.out.substr(0, 4000);
}

INSTANTIATE_TEST_SUITE_P(Seeds, HostileGuest,
                         ::testing::Values(hostile_case_t{1u, ""}, hostile_case_t{2u, ""}, hostile_case_t{3u, ""},
                                           hostile_case_t{0x6b76u, ""}, hostile_case_t{0xdeadbeefu, ""},
                                           hostile_case_t{5u, "vga: extension=cirrus\n"},
                                           hostile_case_t{0x6b77u, "vga: extension=cirrus\n"}),
                         [](const ::testing::TestParamInfo<hostile_case_t> &i) {
                           return std::to_string(i.param.seed) + (*i.param.options ? "_cirrus" : "");
                         });

// The ring-3 guests (tests/guests/hostile_user.c, hostile_user_lm.c):
// random instruction bytes at privilege 3, in 32-bit protected mode in user
// segments of their own, or in 64-bit and compatibility mode in user pages
// of their own. Whatever they do, the guest's handlers get every fault and
// the run reaches its own end.
struct hostile_user_case_t {
  const char *guest, *name;  // the image, and the name its lines start with
  unsigned seed;
  const char *must_see;  // faults and ends the blocks must have met
};

class HostileUserGuest : public ::testing::TestWithParam<hostile_user_case_t> {};

TEST_P(HostileUserGuest, EveryBlockReturnsToTheGuest) {
  const hostile_user_case_t &c = GetParam();
  const unsigned blocks = 1u << 17;
  const std::string dir = kvtest::make_temp_dir(c.guest);
  const std::string image = patched_image(dir, c.seed, blocks, c.guest);
  ASSERT_FALSE(image.empty()) << "no parameter record in the guest image";
  kvtest::run_result_t r = run_hostile(dir, image, "", "150");
  const std::string name = c.name;
  EXPECT_EQ(1, r.exit_code) << r.err.substr(0, 4000);
  EXPECT_NE(std::string::npos, r.out.find(name + " seed " + std::to_string(c.seed))) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("progress " + std::to_string(blocks >> 16) + "\n")) << r.out.substr(0, 4000);
  EXPECT_NE(std::string::npos, r.out.find(name + " done\n")) << r.out.substr(0, 4000);
  EXPECT_EQ(std::string::npos, r.out.find("unexpected vector")) << r.out.substr(0, 4000);
  // The blocks really ran: most fault, some reach their end.
  std::istringstream want(c.must_see);
  for (std::string w; want >> w;) EXPECT_NE(std::string::npos, r.out.find(" " + w)) << w << "\n" << r.out.substr(0, 4000);
  printf("%s", r.out.substr(r.out.find("ended:") == std::string::npos ? 0 : r.out.find("ended:")).c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, HostileUserGuest,
    ::testing::Values(hostile_user_case_t{"hostile_user", "hostile user", 1u, "#13= #6="},
                      hostile_user_case_t{"hostile_user", "hostile user", 7u, "#13= #6="},
                      hostile_user_case_t{"hostile_user", "hostile user", 0x6b76u, "#13= #6="},
                      hostile_user_case_t{"hostile_user_lm", "hostile user64", 1u, "#13= #6= #14="},
                      hostile_user_case_t{"hostile_user_lm", "hostile user64", 0x6b76u, "#13= #6= #14="}),
    [](const ::testing::TestParamInfo<hostile_user_case_t> &i) {
      return std::string(i.param.guest) + "_" + std::to_string(i.param.seed);
    });

// Every panic a guest can raise through a device or the local APIC, one
// row each: the run goes on past it, the guest's own image and data stay as
// they were, and the panic is in the log.
TEST(PanicTable, EachPanicIsReportedAndTheRunGoesOn) {
  static const char *const kRows[] = {
      "master: ICW1: single mode not supported",
      "slave: ICW1: level sensitive mode not supported",
      "IOAPIC: read from unsupported address",
      "IOAPIC: write to unsupported address",
      "IOAPIC: IOREGSEL points to undefined register 50",
      "I/O apic write with len=1 (should be 4)",
      "APIC write with len=1 (should be 4)",
      "APIC write at unaligned address 0x00000000fee00084",
      "APIC register 40 not implemented",
      "APIC read at address 0x00000000fee00082 spans 32-bit boundary !",
      "VBE unknown data read index 0x20",
      "hard drive: io write to address 377 = 5a",
      "BIOS panic at kavrobios.c, line 7",
      "VGABIOS panic at kavrovgabios.c, line 9",
  };
  const std::string dir = kvtest::make_temp_dir("panic_table");
  kvtest::run_result_t r = run_hostile(dir, std::string(KV_TEST_GUEST_DIR) + "/panic_table.bin", "", "60");
  EXPECT_EQ(1, r.exit_code) << r.err.substr(0, 4000);
  EXPECT_NE(std::string::npos, r.out.find("panic table done\n")) << r.out;
  const std::string log = kvtest::read_file(dir + "/kavro.log");
  for (size_t n = 0; n < sizeof(kRows) / sizeof(kRows[0]); n++) {
    EXPECT_NE(std::string::npos, r.out.find("row " + std::to_string(n) + " ok\n")) << kRows[n] << "\n" << r.out;
    EXPECT_NE(std::string::npos, log.find(std::string(">>PANIC<< ") + kRows[n])) << kRows[n];
  }
}

}  // namespace
