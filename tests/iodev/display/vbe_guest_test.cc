// A guest that sets 1024 x 768 x 32 through the display extension, draws
// through the linear frame buffer and reads its picture back through the
// bank window (tests/guests/vbe_lfb.c).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

TEST(VbeGuest, FrameBufferPictureReadsBackBankByBank) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 1024u * 768u; i++) sum += (i * 2654435761u) ^ i;
  char want[40];
  snprintf(want, sizeof(want), "checksum 0x%08x\n", sum);
  const std::string dir = kvtest::make_temp_dir("vbe_guest");
  kvtest::run_result_t r = kvtest::run_guest(dir, "vbe_lfb.bin");
  EXPECT_EQ(1, r.exit_code) << r.err;
  EXPECT_NE(r.out.find(want), std::string::npos) << r.out << "\nwant " << want;
  const std::string log = kvtest::read_file(dir + "/kavro.log");
  EXPECT_NE(log.find("VBE enabling x 1024, y 768, bpp 32, 3145728 bytes visible"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("unknown display extension"), std::string::npos) << log;
}

}  // namespace
