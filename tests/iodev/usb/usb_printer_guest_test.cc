// A guest that drives a USB printer on root port 1 by polling the UHCI
// controller (tests/guests/usb_printer.c), with a second printer on root
// port 2 whose file cannot be created.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

TEST(UsbPrinterGuest, AJobLandsInTheFileAndABadFileLeavesThePortEmpty) {
  const std::string dir = kvtest::make_temp_dir("usb_printer_guest");
  const std::string out = dir + "/job.prn", bad = dir + "/no/such/folder/job.prn";
  kvtest::run_result_t r = kvtest::run_guest(
      dir, "usb_printer.bin",
      "usb_uhci: enabled=1, port1=printer:" + out + ", port2=printer:" + bad + "\n");
  EXPECT_EQ(1, r.exit_code) << r.err;
  // The first 64 bytes of the device ID: its length 00 CD, then the text.
  const std::string id = std::string("\x00\xCD", 2) +
                         "MFG:HEWLETT-PACKARD;MDL:DESKJET 920C;CMD:MLC,PCL,PML;CLASS:PRINTER";
  std::string id_hex;
  for (size_t i = 0; i < 64; i++) {
    char b[4];
    snprintf(b, sizeof(b), "%s%02x", i ? " " : "", (unsigned char)id[i]);
    id_hex += b;
  }
  const std::string want =
      "port2 connected 0\n"
      "port1 95 04\n"
      "dev 12 01 10 01 00 00 00 08 f0 03 04 15 00 01 01 02 03 01\n"
      "cfg 09 02 20 00 01 01 00 c0 02 09 04 00 00 02 07 01 02 00 07 05 81 02 40 00 00 07 05 02 "
      "02 40 00 00\n"
      "device id " +
      id_hex +
      "\n"
      "port status 18\n"
      "out 64 10\n"
      "in 64 nonzero 0\n"
      "done\n";
  EXPECT_NE(std::string::npos, r.out.find(want)) << r.out;

  std::string job;
  for (int i = 0; i < 64; i++) job += (char)(i * 7 + 3);
  job += "end of job";
  EXPECT_EQ(job, kvtest::read_file(out));
  const std::string log = kvtest::read_file(dir + "/kavro.log");
  EXPECT_NE(std::string::npos, log.find("Could not create/open " + bad)) << log;
  EXPECT_NE(std::string::npos, log.find("port #2: connect failed")) << log;
}

}  // namespace
