// Debian's system BIOS through its power-on self test to the boot-device
// search, on several machines. The run is traced from the firmware's fixed
// INT 19h entry (F000:E6F2) to its fixed dummy interrupt return (F000:FF53),
// which the first timer tick of the boot-device wait reaches; what POST did
// on the way shows in the log and in the state saved at the start point.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/kv_firmware_run.h"
#include "support/kv_test_support.h"
#include "trace_support.h"

namespace {

using kvtest::firmware_image;
using kvtest::firmware_machine_t;
using kvtest::firmware_run_t;

const char *const kStart = "--start-address=0xe6f2";
const char *const kIdle = "--end-address=0xff53";

struct post_case_t {
  const char *name;
  firmware_machine_t machine;
  bool smm;               // the image relocates SMM, which needs ACPI
  const char *base_line;  // the display function's base line, or nullptr
};

void PrintTo(const post_case_t &c, std::ostream *os) { *os << c.name; }

firmware_machine_t machine(void (*edit)(firmware_machine_t &)) {
  firmware_machine_t m;
  edit(m);
  return m;
}

const post_case_t kCases[] = {
    {"no_acpi_no_ioapic", machine([](firmware_machine_t &m) { m.acpi = m.ioapic = false; }), false,
     nullptr},
    {"defaults", machine([](firmware_machine_t &) {}), true, nullptr},
    {"pcivga_in_slot1", machine([](firmware_machine_t &m) { m.slot1 = "pcivga"; }), true,
     "[PCIVG] new base address: 0x"},
    {"cirrus_in_slot1", machine([](firmware_machine_t &m) {
       m.slot1 = "cirrus";
       m.vga_extension = "cirrus";
     }),
     true, "[CLVGA] new pci_memaddr: 0x"},
    // The 128 KiB image of the package carries no SMM code.
    {"small_image", machine([](firmware_machine_t &m) { m.rom = firmware_image("bios.bin"); }), false,
     nullptr},
};

std::vector<std::string> serialized(const tracetest::trace_t &t) {
  std::vector<std::string> v;
  for (const Trace_Event &e : t.records) v.push_back(e.SerializeAsString());
  return v;
}

struct FirmwarePost : ::testing::TestWithParam<post_case_t> {};

TEST_P(FirmwarePost, ReachesTheBootDeviceSearchAndRepeatsFromItsSavedState) {
  const post_case_t &c = GetParam();
  const std::string dir = kvtest::make_temp_dir(std::string("post_") + c.name);
  const firmware_run_t r = kvtest::run_firmware(c.name, dir, c.machine, {kStart, kIdle});
  ASSERT_EQ(r.exit_code, 0) << r.describe();
  EXPECT_NE(r.out.find("[TESK] Exit called by experiment with exit code: 0"), std::string::npos)
      << r.describe();

  const tracetest::trace_t t = tracetest::readTrace(dir + "/trace.pb");
  ASSERT_TRUE(t.complete) << r.describe();
  ASSERT_FALSE(t.records.empty()) << r.describe();
  EXPECT_EQ(t.records.front().ip(), 0xe6f2u);
  EXPECT_EQ(t.records.back().ip(), 0xff53u);
  EXPECT_LT(t.records.size(), 100000u) << "the boot-device search alone is a short trace";

  // POST's chipset work, in its order.
  std::vector<std::string> order = {"PAM register 59",
                                    "PAM register 5f",
                                    "PCI IRQ routing: PIRQA# set to 0x0a",
                                    "PCI IRQ routing: PIRQB# set to 0x0a",
                                    "PCI IRQ routing: PIRQC# set to 0x0b",
                                    "PCI IRQ routing: PIRQD# set to 0x0b",
                                    "write: ELCR2 = 0x0c"};
  if (c.machine.acpi) {
    order.push_back("new PM base address: 0xb000");
    order.push_back("new SM base address: 0xb100");
  }
  if (c.smm) {
    order.push_back("setting SMRAM control register to 0x4a");
    order.push_back("Enter to System Management Mode");
    order.push_back("RSM: Resuming from System Management Mode");
    order.push_back("setting SMRAM control register to 0x0a");
  }
  EXPECT_EQ(kvtest::first_out_of_order(r.log, order), "") << r.describe();
  if (!c.smm) {
    EXPECT_EQ(r.log.find("SMRAM control register"), std::string::npos);
  }
  if (!c.machine.acpi) {
    EXPECT_EQ(r.log.find("new PM base address"), std::string::npos);
  }
  if (c.base_line) {
    const size_t at = r.log.find(c.base_line);
    ASSERT_NE(at, std::string::npos) << r.describe();
    const unsigned long base = std::stoul(r.log.substr(at + strlen(c.base_line), 8), nullptr, 16);
    EXPECT_NE(base, 0u);
    EXPECT_LT(base, 0xFEC00000ul) << "the frame buffer must stay below the I/O APIC window";
  }
  EXPECT_EQ(r.log.find(">>PANIC<<"), std::string::npos) << r.describe();

  // The keyboard as the firmware left it at INT 19h.
  const std::string kbd = kvtest::read_file(dir + "/state/keyboard");
  struct {
    const char *path, *value;
  } const kbd_expect[] = {
      {"controller.scancodes_translate", "true"},
      {"controller.allow_irq1", "true"},
      {"controller.kbd_clock_enabled", "true"},
      {"controller.aux_clock_enabled", "false"},
      {"controller.current_scancodes_set", "1"},  // set 2, counted from 0
      {"kbd_internal_buffer.scanning_enabled", "true"},
      {"kbd_internal_buffer.num_elements", "0"},
  };
  for (const auto &k : kbd_expect) EXPECT_EQ(kvtest::saved_value(kbd, k.path), k.value) << k.path;

  // From the saved state, the same trace record for record.
  const std::vector<std::string> first = serialized(t);
  const firmware_run_t again =
      kvtest::run_firmware(std::string(c.name) + " restored", dir, c.machine, {kStart, kIdle, "--restore"});
  ASSERT_EQ(again.exit_code, 0) << again.describe();
  EXPECT_NE(again.out.find("[TESK] Restore finished"), std::string::npos) << again.describe();
  const tracetest::trace_t t2 = tracetest::readTrace(dir + "/trace.pb");
  ASSERT_TRUE(t2.complete);
  const std::vector<std::string> second = serialized(t2);
  ASSERT_EQ(second.size(), first.size());
  for (size_t i = 0; i < first.size(); i++)
    ASSERT_EQ(second[i], first[i]) << "record " << i << " differs after --restore";
}

INSTANTIATE_TEST_SUITE_P(Machines, FirmwarePost, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<post_case_t> &i) { return std::string(i.param.name); });

// With no boot device the firmware waits 60 emulated seconds and reboots:
// a soft jump to the reset vector, then, as POST has run, a hard reset
// through the reset control port. The run ends where the cold POST
// continues after the reset vector's jump (F000:E066; the soft path turns
// off to its resume code at F000:E062).
TEST(FirmwareRetry, RebootsThroughTheResetPortAfterItsWait) {
  const std::string dir = kvtest::make_temp_dir("post_retry");
  firmware_machine_t m;
  m.extra = "cpu: ips=4000000\n";
  const firmware_run_t r = kvtest::run_firmware("retry", dir, m, {kStart, "--end-address=0xe066"});
  ASSERT_EQ(r.exit_code, 0) << r.describe();
  EXPECT_EQ(kvtest::first_out_of_order(r.log, {"write: CPU reset register = 0x02",
                                               "write: CPU reset register = 0x06",
                                               "kv_pc_system_c::Reset(HARDWARE) called", "cpu hardware reset"}),
            "")
      << r.describe();
  const tracetest::trace_t t = tracetest::readTrace(dir + "/trace.pb");
  ASSERT_TRUE(t.complete);
  ASSERT_FALSE(t.records.empty());
  EXPECT_EQ(t.records.front().ip(), 0xe6f2u);
  EXPECT_EQ(t.records.back().ip(), 0xe066u);
  // The wait is emulated time: 60 seconds of ticks from the save at INT 19h.
  auto tick_of = [&](const std::string &text) -> unsigned long long {
    const size_t at = r.log.find(text);
    if (at == std::string::npos) return 0;
    return std::stoull(r.log.substr(r.log.rfind('\n', at) + 1, 11));
  };
  const unsigned long long saved = tick_of("write current configuration");
  const unsigned long long reset = tick_of("write: CPU reset register = 0x02");
  ASSERT_NE(saved, 0u) << r.describe();
  EXPECT_GE(reset, saved + 60ull * 4000000ull) << r.describe();
}

// A firmware that never reaches its end point is killed at the run's time
// limit, and the failure names the run and shows where its log stopped.
TEST(FirmwareRun, HangIsBoundedAndReportedWithTheLog) {
  const std::string dir = kvtest::make_temp_dir("post_hang");
  const firmware_run_t r = kvtest::run_firmware("never ends", dir, firmware_machine_t(),
                                                {"--start-address=0xfffff000", "--end-address=0xfffff010"}, 2);
  EXPECT_EQ(r.exit_code, 128 + 9);
  const std::string text = r.describe();
  EXPECT_NE(text.find("firmware run 'never ends'"), std::string::npos) << text;
  // The firmware got going (it reboots every 60 emulated seconds), and the
  // message ends with the log's last line.
  ASSERT_NE(r.log.find("[BIOS ] SeaBIOS (version"), std::string::npos) << text;
  const size_t last = r.log.rfind('\n', r.log.size() - 2);
  EXPECT_NE(text.find(r.log.substr(last + 1)), std::string::npos) << text;
}

// A missing image is the test's failure with the image named, never a skip.
TEST(FirmwareRun, MissingImageFailsTheRunNamingIt) {
  const std::string dir = kvtest::make_temp_dir("post_missing");
  firmware_machine_t m;
  m.rom = dir + "/no-such-bios.bin";
  const firmware_run_t r = kvtest::run_firmware("missing", dir, m, {kStart, kIdle});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.describe().find("no-such-bios.bin"), std::string::npos);
}

}  // namespace
