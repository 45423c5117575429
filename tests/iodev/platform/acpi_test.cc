// The ACPI power-management function on a machine built in the test
// process, programmed the way firmware does through the host bridge: the PM
// timer against emulated time, TMROF and the SCI through the PIIX3's
// routing, the SMBus registers, the two windows' moves, the APM SMI, suspend
// to RAM, soft power-off in a child process, and the saved state.
#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "iodev/platform/acpi.h"
#include "iodev/platform/ioapic.h"
#include "iodev/platform/pic.h"
#include "iodev/pci_fixture.h"
#include "support/kv_child_process.h"
#include "support/kv_test_support.h"

namespace {

using namespace pcitest;

const unsigned ACPI = 0x0B;

class Acpi : public DeviceMachine {
 protected:
  void start() {
    build();
    kv_pc_system.Reset(KV_RESET_HARDWARE);
    ASSERT_NE(nullptr, theACPIController);
    ASSERT_EQ(theACPIController, kv_devices.pluginACPIController);
    firmware();
    log->clear();
  }
  // What firmware writes: interrupt line, PM base, PM enable, SMBus base and
  // enable; PIRQA (the function's INTA) to line 9.
  void firmware() {
    cfg_write(ACPI, 0x3C, 9, 1);
    cfg_write(ACPI, 0x40, 0xB001, 4);
    cfg_write(ACPI, 0x80, 1, 1);
    cfg_write(ACPI, 0x90, 0xB101, 4);
    cfg_write(ACPI, 0xD2, 9, 1);
    cfg_write(0x08, 0x60, 9, 1);
  }
  void TearDown() override {
    kv_cpu.pending_SMI = 0;
    DeviceMachine::TearDown();
  }
  // Emulated time moves to usec microseconds (1 tick is 1 microsecond here).
  void advance_to(uint64_t usec) {
    uint64_t now = kv_pc_system.time_ticks();
    ASSERT_GE(usec, now);
    while (now < usec) {
      uint64_t step = usec - now > 100000 ? 100000 : usec - now;
      kv_pc_system.tickn((uint32_t)step);
      now += step;
    }
  }
  bool sci_on_line9() { return (thePic->s.slave_pic.IRQ_in >> 1) & 1; }
  bool sci_on_input16() { return (theIOAPIC->intin >> 16) & 1; }
  static uint64_t count_at(uint64_t usec) { return usec * 3579545 / 1000000; }
  static uint32_t pm_timer_at(uint64_t usec) { return (uint32_t)(count_at(usec) & 0xFFFFFF); }
};

TEST(AcpiConversion, ExactForLargeValues) {
  struct conv_t {
    uint64_t usec;
    uint64_t count;
  };
  // Products past 2^53 (where a double loses digits) and past 2^64.
  const conv_t table[] = {
      {0, 0},
      {1, 3},
      {1000000, 3579545},
      {1099511627775ULL, 3935751349643ULL},
      {1099511627776ULL, 3935751349647ULL},
      {1099512627776ULL, 3935754929192ULL},
      {5153960755200ULL, 18448834451472ULL},
      {17592186044416ULL, 62972021594359ULL},
  };
  for (const conv_t &c : table)
    EXPECT_EQ(c.count, kv_muldiv64(c.usec, 3579545, 1000000)) << c.usec;
  EXPECT_EQ(0u, kv_muldiv64(5, 7, 0));
}

TEST_F(Acpi, ConfigurationSpace) {
  start();
  EXPECT_EQ(0x71138086u, cfg_read(ACPI, 0x00, 4));
  EXPECT_EQ(0x06800003u, cfg_read(ACPI, 0x08, 4));
  EXPECT_EQ(0x0109u, cfg_read(ACPI, 0x3C, 2));
  EXPECT_EQ(0xB001u, cfg_read(ACPI, 0x40, 4));
  EXPECT_EQ(0xB101u, cfg_read(ACPI, 0x90, 4));
  EXPECT_TRUE(log->text().empty());
  cfg_write(ACPI, 0x3C, 10, 1);
  EXPECT_TRUE(log->has("new irq line = 10"));
  // Low bits of the bases are not the guest's.
  cfg_write(ACPI, 0x40, 0xFF, 1);
  EXPECT_EQ(0xC1u, cfg_read(ACPI, 0x40, 1));
  cfg_write(ACPI, 0x90, 0xFF, 1);
  EXPECT_EQ(0xF1u, cfg_read(ACPI, 0x90, 1));
  // Status low byte ignored; 0x10-0x33 ignored as a whole.
  cfg_write(ACPI, 0x04, 0xFFFFFFFFu, 4);
  EXPECT_EQ(0xFF00FFFFu, cfg_read(ACPI, 0x04, 4));
  cfg_write(ACPI, 0x30, 0xFFFFFFFFu, 4);
  EXPECT_EQ(0u, cfg_read(ACPI, 0x30, 4));
  EXPECT_EQ(0x90u, cfg_read(ACPI, 0x5F, 1));
  EXPECT_EQ(0x60u, cfg_read(ACPI, 0x63, 1));
  EXPECT_EQ(0x98u, cfg_read(ACPI, 0x67, 1));
}

TEST_F(Acpi, PmTimerFollowsEmulatedTime) {
  start();
  const uint64_t times[] = {1000, 999999, 1000000, 2500001, 4687000, 4687500, 5000000, 9374000};
  for (uint64_t t : times) {
    SCOPED_TRACE(t);
    advance_to(t);
    EXPECT_EQ(pm_timer_at(t), kv_devices.inp(0xB008, 4));
  }
  // 3,579,545 a second, wrapping at 2^24.
  EXPECT_EQ(3579545u, pm_timer_at(1000000));
  EXPECT_EQ(17897725u - 16777216u, pm_timer_at(5000000));
  // The register is a doubleword: a word read is refused by the registry.
  log->clear();
  EXPECT_EQ(0xFFFFu, kv_devices.inp(0xB008, 2));
  EXPECT_TRUE(log->has("read from port 0xb008 with len 2 returns 0xffff"));
}

TEST_F(Acpi, TimerOverflowRaisesTheSci) {
  start();
  ASSERT_NE(nullptr, theIOAPIC);
  // 0xFFFFFF counts (the first overflow point) are passed at 4,686,969
  // microseconds.
  const uint64_t overflow_us = 4686969;
  ASSERT_LT(count_at(overflow_us - 1), 0xFFFFFFu);
  ASSERT_GE(count_at(overflow_us), 0xFFFFFFu);
  kv_devices.outp(0xB002, 0x0001, 2);  // TMROF enable
  EXPECT_EQ(0x0001u, kv_devices.inp(0xB002, 2));
  advance_to(overflow_us - 1);
  EXPECT_FALSE(sci_on_line9());
  EXPECT_EQ(0u, kv_devices.inp(0xB000, 2) & 1);
  // The one-shot timer brings the SCI at the overflow.
  advance_to(overflow_us + 2);
  EXPECT_TRUE(sci_on_line9());
  EXPECT_TRUE(sci_on_input16());
  EXPECT_EQ(1u, kv_devices.inp(0xB000, 2) & 1);
  // Write 1 to clear: the SCI drops, the next overflow is at the next
  // multiple of 0x800000 counts.
  kv_devices.outp(0xB000, 0x0001, 2);
  EXPECT_EQ(0u, kv_devices.inp(0xB000, 2) & 1);
  EXPECT_FALSE(sci_on_line9());
  EXPECT_FALSE(sci_on_input16());
  EXPECT_EQ(0x1800000u, theACPIController->s.tmr_overflow_time);
  const uint64_t next_us = 7030454;
  ASSERT_LT(count_at(next_us - 1), 0x1800000u);
  ASSERT_GE(count_at(next_us), 0x1800000u);
  advance_to(next_us - 2);
  EXPECT_FALSE(sci_on_line9());
  advance_to(next_us + 2);
  EXPECT_TRUE(sci_on_line9());
  // Writing 0 changes nothing; disabling the event drops the SCI.
  kv_devices.outp(0xB000, 0x0000, 2);
  EXPECT_TRUE(sci_on_line9());
  kv_devices.outp(0xB002, 0x0000, 2);
  EXPECT_FALSE(sci_on_line9());
  EXPECT_EQ(1u, kv_devices.inp(0xB000, 2) & 1);
}

TEST_F(Acpi, SmbusRegisters) {
  start();
  for (unsigned i = 0; i < 32; i++) kv_devices.outp(0xB107, 0x40 + i, 1);
  kv_devices.inp(0xB102, 1);  // index back to 0
  std::vector<uint32_t> got;
  for (int i = 0; i < 33; i++) got.push_back(kv_devices.inp(0xB107, 1));
  EXPECT_EQ(0x40u, got[0]);
  EXPECT_EQ(0x5Fu, got[31]);
  EXPECT_EQ(0x40u, got[32]);
  // Writes clear the other registers; stat's write resets the index too.
  theACPIController->s.smbus.cmd = 0x12;
  theACPIController->s.smbus.ctl = 0xFF;
  EXPECT_EQ(0x12u, kv_devices.inp(0xB103, 1));
  EXPECT_EQ(0x1Fu, kv_devices.inp(0xB102, 1));
  kv_devices.outp(0xB103, 0x77, 1);
  EXPECT_EQ(0u, kv_devices.inp(0xB103, 1));
  kv_devices.inp(0xB107, 1);
  kv_devices.outp(0xB100, 0, 1);
  EXPECT_EQ(0x40u, kv_devices.inp(0xB107, 1));
  // Unimplemented offsets: one info line per access.
  log->clear();
  EXPECT_EQ(0u, kv_devices.inp(0xB108, 1));
  kv_devices.outp(0xB109, 1, 1);
  EXPECT_EQ(1u, log->count("ACPI read from SMBus register 0x08 not implemented yet"));
  EXPECT_EQ(1u, log->count("ACPI write to SMBus register 0x09 not implemented yet"));
  EXPECT_EQ(0xFFFFFFFFu, kv_devices.inp(0xB00C, 1));
  kv_devices.outp(0xB00C, 1, 1);
  EXPECT_EQ(1u, log->count("ACPI read from PM register 0x0c not implemented yet"));
  EXPECT_EQ(1u, log->count("ACPI write to PM register 0x0c not implemented yet"));
  // A window at an odd sixteen decodes its own registers.
  cfg_write(ACPI, 0x90, 0xB111, 4);
  EXPECT_TRUE(log->has("new SM base address: 0xb110"));
  EXPECT_EQ(0x1Fu, kv_devices.inp(0xB112, 1));
  EXPECT_EQ(0x40u, kv_devices.inp(0xB117, 1));
}

TEST_F(Acpi, WindowsMoveAndSwitchOff) {
  start();
  cfg_write(ACPI, 0x40, 0xC001, 4);
  EXPECT_TRUE(log->has("new PM base address: 0xc000"));
  EXPECT_EQ(0xFFFFFFFFu, kv_devices.inp(0xB008, 4));
  EXPECT_STRNE("ACPI PM base", kv_devices.read_port_to_handler[0xB008]->handler_name);
  EXPECT_STREQ("ACPI PM base", kv_devices.read_port_to_handler[0xC008]->handler_name);
  // Offset 0x08 only as a doubleword, 0x14 only as a byte, 0x16 not claimed.
  EXPECT_EQ(4, kv_devices.read_port_to_handler[0xC008]->mask);
  EXPECT_EQ(1, kv_devices.read_port_to_handler[0xC014]->mask);
  EXPECT_STRNE("ACPI PM base", kv_devices.read_port_to_handler[0xC016]->handler_name);
  kv_devices.outp(0xC002, 0x0100, 2);
  EXPECT_EQ(0x0100u, kv_devices.inp(0xC002, 2));
  // Bit 0 of 0x80 switches the PM registers off.
  cfg_write(ACPI, 0x80, 0, 1);
  EXPECT_EQ(0xFFFFFFFFu, kv_devices.inp(0xC002, 2));
  kv_devices.outp(0xC002, 0, 2);
  cfg_write(ACPI, 0x80, 1, 1);
  EXPECT_EQ(0x0100u, kv_devices.inp(0xC002, 2));
  // The SMBus registers: bit 0 of 0xD2 or of the command register.
  cfg_write(ACPI, 0x90, 0xC101, 4);
  theACPIController->s.smbus.cmd = 0x12;
  EXPECT_EQ(0x12u, kv_devices.inp(0xC103, 1));
  cfg_write(ACPI, 0xD2, 0, 1);
  EXPECT_EQ(0xFFFFFFFFu, kv_devices.inp(0xC103, 1));
  kv_devices.outp(0xC103, 0, 1);
  cfg_write(ACPI, 0x04, 1, 1);
  EXPECT_EQ(0x12u, kv_devices.inp(0xC103, 1));
  // Moves to 0 release every port.
  cfg_write(ACPI, 0x40, 0x0001, 4);
  cfg_write(ACPI, 0x90, 0x0001, 4);
  for (unsigned p = 0; p < 64; p++)
    EXPECT_STRNE("ACPI PM base", kv_devices.read_port_to_handler[0xC000 + p]->handler_name);
  for (unsigned p = 0; p < 16; p++)
    EXPECT_STRNE("ACPI SM base", kv_devices.read_port_to_handler[0xC100 + p]->handler_name);
  // Port 0xB044 takes doublewords for the debug line.
  kvtest::module_log_capture_c acpi_log(theACPIController);
  kv_devices.outp(0xB044, 0x12345678u, 4);
  EXPECT_TRUE(acpi_log.has("DBG: 0x12345678"));
}

TEST_F(Acpi, WindowsOverOtherPorts) {
  start();
  // Over the debug port: the registry names both.
  cfg_write(ACPI, 0x40, 0xB041, 4);
  EXPECT_TRUE(log->has("IO device address conflict(write) at IO address B044h"));
  EXPECT_TRUE(log->has("conflicting devices: ACPI & ACPI PM base"));
  EXPECT_EQ(0x0000u, kv_devices.inp(0xB044, 2));  // the read side is the window's
  // Over the PIIX3's and the interrupt controllers' ports.
  log->clear();
  cfg_write(ACPI, 0x40, 0x0081, 4);
  EXPECT_TRUE(log->has("IO device address conflict"));
  cfg_write(ACPI, 0x90, 0x04D1, 4);
  cfg_write(ACPI, 0x40, 0xB001, 4);
  cfg_write(ACPI, 0x90, 0xB101, 4);
  EXPECT_EQ(0x00u, kv_devices.inp(0x4D0, 1));
  EXPECT_STREQ("PIIX3 PCI-to-ISA bridge", kv_devices.read_port_to_handler[0xB2]->handler_name);
  EXPECT_STREQ("8259 PIC", kv_devices.read_port_to_handler[0xA0]->handler_name);
  EXPECT_EQ(pm_timer_at(kv_pc_system.time_usec()), kv_devices.inp(0xB008, 4));
}

// Unanswered, these ports read as all ones: every general-purpose event
// pending and every PCI slot asking to be ejected, and Linux removes the
// machine's PCI devices at its first SCI.
TEST_F(Acpi, GpeBlockAndHotplugPortsReportNoEvent) {
  start();
  EXPECT_EQ(0u, kv_devices.inp(KV_ACPI_GPE0_BLK, 2));
  EXPECT_EQ(0u, kv_devices.inp(KV_ACPI_GPE0_BLK, 4));
  // The enable half keeps what is written, a byte or a word at a time; status
  // bits written back (write one to clear) stay clear.
  kv_devices.outp(KV_ACPI_GPE0_BLK + 2, 0x0002, 2);
  kv_devices.outp(KV_ACPI_GPE0_BLK + 3, 0x80, 1);
  kv_devices.outp(KV_ACPI_GPE0_BLK, 0xFFFF, 2);
  EXPECT_EQ(0x8002u, kv_devices.inp(KV_ACPI_GPE0_BLK + 2, 2));
  EXPECT_EQ(0x80u, kv_devices.inp(KV_ACPI_GPE0_BLK + 3, 1));
  EXPECT_EQ(0x80020000u, kv_devices.inp(KV_ACPI_GPE0_BLK, 4));
  EXPECT_EQ(0u, kv_devices.inp(KV_ACPI_GPE0_BLK, 1));
  // Slots inserted, slots to remove, eject, removable: nothing.
  for (uint32_t port = KV_ACPI_PCIHP_BASE; port < KV_ACPI_PCIHP_BASE + 16; port += 4)
    EXPECT_EQ(0u, kv_devices.inp(port, 4)) << std::hex << port;
  kv_devices.outp(KV_ACPI_PCIHP_BASE + 8, 0xFFFFFFFFu, 4);
  EXPECT_EQ(0u, kv_devices.inp(KV_ACPI_PCIHP_BASE + 4, 4));
  EXPECT_FALSE(sci_on_line9());
  // A hardware reset clears the enables.
  kv_pc_system.Reset(KV_RESET_HARDWARE);
  EXPECT_EQ(0u, kv_devices.inp(KV_ACPI_GPE0_BLK, 4));
}

TEST_F(Acpi, ApmControlPort) {
  start();
  kv_cpu.pending_SMI = 0;
  kv_devices.outp(0xB2, 0xF1, 1);
  EXPECT_EQ(1u, kv_devices.inp(0xB004, 2) & 1);
  kv_devices.outp(0xB2, 0xF0, 1);
  EXPECT_EQ(0u, kv_devices.inp(0xB004, 2) & 1);
  EXPECT_EQ(0u, kv_cpu.pending_SMI);
  // Bit 25 of 0x58 (bit 1 of 0x5B) lets every write raise an SMI.
  cfg_write(ACPI, 0x58, 0x02000000u, 4);
  kv_devices.outp(0xB2, 0xF1, 1);
  EXPECT_NE(0u, kv_cpu.pending_SMI);
  EXPECT_EQ(1u, kv_devices.inp(0xB004, 2) & 1);
  kv_cpu.pending_SMI = 0;
  kv_devices.outp(0xB2, 0x42, 1);
  EXPECT_NE(0u, kv_cpu.pending_SMI);
  EXPECT_EQ(0x42u, kv_devices.inp(0xB2, 1));
}

TEST_F(Acpi, SuspendToRam) {
  start();
  kv_devices.outp(0xB002, 0x0100, 2);
  int resets = fake_cpu.resets;
  kv_devices.outp(0xB004, 0x2401, 2);
  EXPECT_TRUE(log->has("ACPI control: suspend to ram"));
  EXPECT_EQ(resets + 1, fake_cpu.resets);
  EXPECT_TRUE(log->has("kv_pc_system_c::Reset(HARDWARE) called"));
  EXPECT_EQ(0xFEu, DEV_cmos_get_reg(0x0F));
  // The machine was reset; woken firmware finds the wake status.
  firmware();
  EXPECT_EQ(0x8100u, kv_devices.inp(0xB000, 2));
  EXPECT_EQ(0u, kv_devices.inp(0xB004, 2));
  EXPECT_EQ(0u, kv_devices.inp(0xB002, 2));
  // Other sleep types do nothing; SUS_EN itself is never stored.
  kv_devices.outp(0xB004, 0x2801, 2);
  EXPECT_EQ(0x0801u, kv_devices.inp(0xB004, 2));
  EXPECT_EQ(resets + 1, fake_cpu.resets);
}

TEST_F(Acpi, SoftPowerOffEndsTheRun) {
  const std::string dir = kvtest::make_temp_dir("acpi_off");
  kvtest::run_result_t r = kvtest::run_in_child(dir, 30, [this]() {
    start();
    kv_devices.outp(0xB004, 0x2000, 2);
    return 0;  // not reached
  });
  EXPECT_EQ(1, r.exit_code) << r.err;
  size_t msg = r.err.find("ACPI control: soft power off");
  ASSERT_NE(std::string::npos, msg) << r.err;
  size_t before = r.err.rfind("=====", msg), after = r.err.find("=====", msg);
  EXPECT_NE(std::string::npos, before) << r.err;
  EXPECT_NE(std::string::npos, after) << r.err;
}

TEST_F(Acpi, SavedStateMapsTheWindowsAgain) {
  start();
  kv_devices.outp(0xB002, 0x0121, 2);
  kv_devices.outp(0xB107, 0x99, 1);
  DEV_register_state();
  EXPECT_STREQ("ACPI Controller State",
               ((kv_list_c *)SIM->get_param("kavro.acpi"))->get_title()->getptr());
  ASSERT_NE(nullptr, SIM->get_param("kavro.acpi.smbus.data.0x1f"));
  ASSERT_NE(nullptr, SIM->get_param("kavro.acpi.pci_conf.0x40"));
  std::string folder = kvtest::make_temp_dir("acpi_state") + "/state";
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();
  // Elsewhere and different before the restore.
  cfg_write(ACPI, 0x40, 0xC001, 4);
  cfg_write(ACPI, 0x90, 0x0001, 4);
  kv_devices.outp(0xC002, 0, 2);
  SIM->get_param_string("general.restore_path")->set(folder.c_str());
  ASSERT_TRUE(SIM->restore_hardware()) << log->text();
  DEV_after_restore_state();
  EXPECT_EQ(0x0121u, kv_devices.inp(0xB002, 2));
  EXPECT_STRNE("ACPI PM base", kv_devices.read_port_to_handler[0xC002]->handler_name);
  kv_devices.inp(0xB102, 1);
  EXPECT_EQ(0x99u, kv_devices.inp(0xB107, 1));
}

}  // namespace
