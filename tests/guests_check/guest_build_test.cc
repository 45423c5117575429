// The guest build rule gives an ELF whose symbols sit where the linker script
// puts them, and a flat image that is the ELF's loadable bytes from 0x100000.
#include <gtest/gtest.h>

#include <sstream>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"

namespace {

unsigned long symbol_address(const std::string &elf, const std::string &name)
{
  std::string out = kvtest::shell_output("nm " + elf);
  std::istringstream in(out);
  std::string addr, type, sym;
  while (in >> addr >> type >> sym)
    if (sym == name) return std::stoul(addr, nullptr, 16);
  return 0;
}

TEST(GuestBuild, HelloSymbolsAndImage)
{
  std::string elf = std::string(KV_TEST_GUEST_DIR) + "/hello.elf";
  std::string bin = std::string(KV_TEST_GUEST_DIR) + "/hello.bin";
  EXPECT_EQ(symbol_address(elf, "_start"), 0x100000ul);
  EXPECT_EQ(symbol_address(elf, "__image_start"), 0x100000ul);
  unsigned long main_addr = symbol_address(elf, "main");
  EXPECT_GT(main_addr, 0x100000ul);
  EXPECT_GT(symbol_address(elf, "guest_end"), 0x100000ul);

  int rc = -1;
  std::string hdr = kvtest::shell_output("readelf -h " + elf, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(hdr.find("ELF32"), std::string::npos);
  EXPECT_NE(hdr.find("Intel 80386"), std::string::npos);

  // The flat image starts with the entry's first instruction bytes (lgdt: 0F 01 /2).
  std::string image = kvtest::read_file(bin);
  ASSERT_GE(image.size(), 3u);
  EXPECT_EQ((unsigned char)image[0], 0x0F);
  EXPECT_EQ((unsigned char)image[1], 0x01);
}

}  // namespace
