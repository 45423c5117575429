// A guest that enumerates a mouse on root port 1 and a hub on root port 2
// by polling the UHCI controller, then a tablet that the test plugs into
// the hub's run-time port list while the guest runs
// (tests/guests/usb_enum.c). The machine runs inside the test process, so
// the plug happens at a guest event: its write to port 0x510.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "usb_guest_machine.h"

namespace {

using namespace usbguest;

TEST(UsbEnumGuest, MouseHubAndATabletPluggedWhileItRuns) {
  std::vector<uint8_t> image;
  ASSERT_TRUE(kv_bench_machine("usb_enum", KV_TEST_GUEST_DIR "/usb_enum.bin", 4000000, &image));
  SIM->get_param_bool("ports.usb.uhci.enabled")->set(true);
  SIM->get_param_string("ports.usb.uhci.port1.device")->set("mouse");
  SIM->get_param_string("ports.usb.uhci.port2.device")->set("hub");
  plug_param = "menu.runtime.usb.exthub1.port1.device";
  plug_text = "tablet";
  // Ten emulated seconds bound the run.
  run(image, 10000000);

  EXPECT_TRUE(plugged);
  const char *const want =
      "port1 A5 05\n"
      "mouse dev 12 01 00 01 00 00 00 08 27 06 01 00 00 00 03 02 01 01\n"
      "mouse cfg 09 02 22 00 01 01 04 A0 32 09 04 00 00 01 03 01 02 05 09 21 00 01 00 01 22 32 "
      "00 07 05 81 03 03 00 0A\n"
      "mouse report 05 01 09 02 A1 01 09 01 A1 00 05 09 19 01 29 03 15 00 25 01 95 03 75 01 81 "
      "02 95 01 75 05 81 01 05 01 09 30 09 31 15 81 25 7F 75 08 95 02 81 06 C0 C0\n"
      "mouse string2 14 03 55 00 53 00 42 00 20 00 4D 00 6F 00 75 00 73 00 65 00\n"
      "mouse in 00 00 00\n"
      "port2 95 04\n"
      "hub dev 12 01 00 02 09 00 00 40 09 04 5A 00 00 01 00 00 00 01\n"
      "hub cfg 09 02 19 00 01 01 00 E0 32 09 04 00 00 01 09 00 00 00 07 05 81 03 01 00 FF\n"
      "hub class 09 29 04 A9 00 32 64 00 FF\n"
      "hub port1 00 01 00 00\n"
      "hub status stalled\n"
      "hub change 02\n"
      "hub port1 01 03 01 00\n"
      "hub port1 03 03 10 00\n"
      "tablet dev 12 01 00 01 00 00 00 08 27 06 01 00 00 00 03 02 01 01\n"
      "tablet cfg 09 02 22 00 01 01 04 A0 32 09 04 00 00 01 03 01 02 05 09 21 00 01 00 01 22 4A "
      "00 07 05 81 03 08 00 0A\n"
      "tablet report 05 01 09 01 A1 01 09 01 A1 00 05 09 19 01 29 03 15 00 25 01 95 03 75 01 81 "
      "02 95 01 75 05 81 01 05 01 09 30 09 31 15 00 26 FF 7F 35 00 46 FE 7F 75 10 95 02 81 02 05 "
      "01 09 38 15 81 25 7F 35 00 45 00 75 08 95 01 81 02 C0 C0\n"
      "tablet in 00 00 00 00 00 00\n"
      "done\n";
  // The guest prints hexadecimal in lower case.
  std::string lower = want;
  for (char &c : lower) c = (char)tolower((unsigned char)c);
  EXPECT_EQ(lower, e9);
}

}  // namespace
