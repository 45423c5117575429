// A guest NE2000 driver (tests/guests/ne2k_driver.c) on the "null" back-end:
// the ISA card at 0x240, and the PCI function found by a configuration scan
// with BAR0 moved; every frame it sends is in "ne2k-tx.log" byte for byte
// and a block of "ne2k-txdump.txt", and its internal-loopback frame comes
// back into its ring with the right header and a receive interrupt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

const unsigned char kMac[6] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};

// The guest's frames: destination, its address, type 0x88B5, then bytes
// (i * 13 + k) & 0xFF.
std::string frame(const unsigned char *dst, unsigned len, unsigned k) {
  std::string f(len, '\0');
  for (unsigned i = 0; i < len; i++) f[i] = (char)(unsigned char)(i * 13 + k);
  for (int i = 0; i < 6; i++) {
    f[i] = (char)dst[i];
    f[6 + i] = (char)kMac[i];
  }
  f[12] = (char)0x88;
  f[13] = (char)0xB5;
  return f;
}

void check_run(const kvtest::run_result_t &r, const std::string &dir) {
  EXPECT_EQ(1, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("reset ok\n"
                                          "mac 52:54:00:12:34:56 doubled\n"
                                          "tx 60 ok\n"
                                          "tx 99 ok\n"
                                          "rx status 01 next 48 len 68\n"
                                          "rx frame matches\n"
                                          "rx irqs 1 other 0\n"
                                          "done\n"))
      << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("timeout")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("unexpected")) << r.out;
  const unsigned char bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const unsigned char peer[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  const std::string f1 = frame(bcast, 60, 1), f2 = frame(peer, 99, 2);
  // The loopback frame never left the card.
  EXPECT_EQ(f1 + f2, kvtest::read_file(dir + "/ne2k-tx.log"));
  const std::string txt = kvtest::read_file(dir + "/ne2k-txdump.txt");
  EXPECT_EQ(0u, txt.find("null packetmover readable log file\nnet IF = xl0\n"
                         "MAC address = 52:54:00:12:34:56\n--\n"))
      << txt;
  EXPECT_EQ(1u, kvtest::count_of(txt, "a packet from guest to host, length 60\n"
                                      "ff ff ff ff ff ff 52 54 00 12 34 56 88 b5 b7 c4 \n"))
      << txt;
  EXPECT_EQ(1u, kvtest::count_of(txt, "a packet from guest to host, length 99\n"
                                      "02 00 00 00 00 01 52 54 00 12 34 56 88 b5 b8 c5 \n"))
      << txt;
  EXPECT_EQ(3u, kvtest::count_of(txt, "\n--\n")) << txt;
}

TEST(Ne2kGuest, IsaCardSendsOnNullAndReceivesItsLoopbackFrame) {
  const std::string dir = kvtest::make_temp_dir("ne2k_guest_isa");
  kvtest::run_result_t r =
      kvtest::run_guest(dir, "ne2k_driver.bin",
                        "ne2k: ioaddr=0x240, irq=9, mac=52:54:00:12:34:56, ethmod=null\n");
  EXPECT_NE(std::string::npos, r.out.find("card at 0240 irq 9\n")) << r.out;
  check_run(r, dir);
}

TEST(Ne2kGuest, PciFunctionFoundByScanWorksAtItsMovedBar) {
  const std::string dir = kvtest::make_temp_dir("ne2k_guest_pci");
  kvtest::run_result_t r =
      kvtest::run_guest(dir, "ne2k_driver.bin",
                        "i440fxsupport: enabled=1, slot1=ne2k\n"
                        "ne2k: mac=52:54:00:12:34:56, ethmod=null\n");
  EXPECT_NE(std::string::npos, r.out.find("bar0 0000c001 answers\n"
                                          "old ports ff\n"
                                          "pci 02 pin 1\n"
                                          "card at c100 irq 11\n"))
      << r.out;
  check_run(r, dir);
}

}  // namespace
