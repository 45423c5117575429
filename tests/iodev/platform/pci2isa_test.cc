// The PIIX3 PCI-to-ISA bridge on a machine built in the test process: its
// configuration space, PCI interrupt routing to the real interrupt
// controllers and to a recording I/O APIC, the edge/level registers, the APM
// ports, the reset port, reset and saved state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "iodev/platform/pic.h"
#include "iodev/pci_fixture.h"
#include "support/kv_test_support.h"

namespace {

using namespace pcitest;

typedef std::vector<std::pair<int, int>> events_t;

// Records every input change, the ISA lines the interrupt controllers pass on
// included.
class rec_ioapic_c : public kv_ioapic_stub_c {
 public:
  void set_irq_level(uint8_t int_in, bool level) override { ev.push_back({int_in, level}); }
  events_t take() {
    events_t e;
    e.swap(ev);
    return e;
  }
  events_t ev;
};

class rec_acpi_c : public kv_acpi_ctrl_stub_c {
 public:
  void generate_smi(uint8_t value) override {
    smi.push_back(value);
    apmc_then.push_back(thePci2IsaBridge->s.apmc);
  }
  std::vector<int> smi, apmc_then;
};

class Piix3 : public DeviceMachine {
 protected:
  void start() {
    build();
    kv_pc_system.Reset(KV_RESET_HARDWARE);
    ASSERT_NE(nullptr, thePci2IsaBridge);
    ASSERT_EQ(thePci2IsaBridge, kv_devices.pluginPci2IsaBridge);
    ASSERT_NE(nullptr, thePic);
    kv_devices.pluginIOAPIC = &ioapic;
    log->clear();
  }
  void route(unsigned pirq, uint8_t value) { cfg_write(0x08, 0x60 + pirq, value, 1); }
  uint8_t route_reg(unsigned pirq) { return thePci2IsaBridge->s.pci_conf[0x60 + pirq]; }
  // The ISA lines the interrupt controllers see high.
  unsigned pic_lines() {
    return thePic->s.master_pic.IRQ_in | (unsigned)thePic->s.slave_pic.IRQ_in << 8;
  }
  const char *owner(unsigned irq) { return kv_devices.irq_handler_name[irq]; }
  void irq(unsigned dev, unsigned pin, bool level) {
    DEV_pci_set_irq((uint8_t)(dev << 3), pin, level);
  }

  rec_ioapic_c ioapic;
};

TEST_F(Piix3, ConfigurationSpace) {
  start();
  EXPECT_EQ(0x70008086u, cfg_read(0x08, 0x00, 4));
  EXPECT_EQ(0x0601u, cfg_read(0x08, 0x0A, 2));
  EXPECT_EQ(0x80u, cfg_read(0x08, 0x0E, 1));
  EXPECT_EQ(0x02000007u, cfg_read(0x08, 0x04, 4));
  // Command and status low bytes are ignored, the high bytes stored.
  cfg_write(0x08, 0x04, 0xFFFFFFFFu, 4);
  EXPECT_EQ(0xFF00FF07u, cfg_read(0x08, 0x04, 4));
  // 0x10-0x33 ignored as a whole.
  cfg_write(0x08, 0x30, 0xFFFFFFFFu, 4);
  EXPECT_EQ(0u, cfg_read(0x08, 0x30, 4));
  cfg_write(0x08, 0x34, 0x44332211u, 4);
  EXPECT_EQ(0x44332211u, cfg_read(0x08, 0x34, 4));
  struct byte_t {
    unsigned reg;
    uint8_t value;
  };
  const byte_t after_reset[] = {{0x4C, 0x4D}, {0x4E, 0x03}, {0x60, 0x80}, {0x63, 0x80},
                                {0x69, 0x02}, {0x70, 0x80}, {0x76, 0x0C}, {0x77, 0x0C},
                                {0x78, 0x02}, {0xA0, 0x08}, {0xA8, 0x0F}};
  for (const byte_t &b : after_reset) EXPECT_EQ(b.value, cfg_read(0x08, b.reg, 1)) << b.reg;
  cfg_write(0x08, 0xA0, 0x11223344u, 4);
  kv_pc_system.Reset(KV_RESET_HARDWARE);
  // Reset sets only its own bytes.
  EXPECT_EQ(0x00003308u, cfg_read(0x08, 0xA0, 4));
  EXPECT_EQ(0x44332211u, cfg_read(0x08, 0x34, 4));
}

TEST_F(Piix3, SwizzleToTheIoApicWhenUnrouted) {
  start();
  for (unsigned dev = 1; dev <= 4; dev++) {
    for (unsigned pin = 1; pin <= 4; pin++) {
      SCOPED_TRACE(testing::Message() << "device " << dev << " pin " << pin);
      int input = 16 + (int)((dev + pin - 2) & 3);
      irq(dev, pin, 1);
      EXPECT_EQ((events_t{{input, 1}}), ioapic.take());
      EXPECT_EQ(0u, pic_lines());
      irq(dev, pin, 0);
      EXPECT_EQ((events_t{{input, 0}}), ioapic.take());
    }
  }
  // Device 3 pin A uses PIRQC even with PIRQA routed.
  route(0, 11);
  ioapic.take();
  irq(3, 1, 1);
  EXPECT_EQ((events_t{{18, 1}}), ioapic.take());
  EXPECT_EQ(0u, pic_lines());
  irq(3, 1, 0);
  EXPECT_FALSE(log->has("stub")) << log->text();
}

TEST_F(Piix3, SharedLineIsAWiredOr) {
  start();
  route(0, 11);
  EXPECT_TRUE(log->has("PCI IRQ routing: PIRQA# set to 0x0b"));
  EXPECT_STREQ("PIIX3 IRQ routing", owner(11));
  // Device 1 pin A and device 4 pin B are both PIRQA.
  irq(1, 1, 1);
  EXPECT_EQ((events_t{{16, 1}, {11, 1}}), ioapic.take());
  EXPECT_EQ(1u << 11, pic_lines());
  irq(4, 2, 1);
  EXPECT_EQ(events_t{}, ioapic.take());
  irq(1, 1, 0);
  EXPECT_EQ(events_t{}, ioapic.take());
  EXPECT_EQ(1u << 11, pic_lines());
  irq(4, 2, 0);
  EXPECT_EQ((events_t{{16, 0}, {11, 0}}), ioapic.take());
  EXPECT_EQ(0u, pic_lines());

  // Two PIRQs on one line: the line stays up until both are released.
  route(1, 11);
  EXPECT_EQ(0x03u, thePci2IsaBridge->s.irq_registry[11]);
  irq(1, 1, 1);  // PIRQA
  irq(1, 2, 1);  // PIRQB
  EXPECT_EQ((events_t{{16, 1}, {11, 1}, {17, 1}}), ioapic.take());
  irq(1, 1, 0);
  EXPECT_EQ((events_t{{16, 0}}), ioapic.take());
  EXPECT_EQ(1u << 11, pic_lines());
  irq(1, 2, 0);
  EXPECT_EQ((events_t{{17, 0}, {11, 0}}), ioapic.take());
}

TEST_F(Piix3, RouteChangesMoveAssertingDevices) {
  start();
  route(0, 11);
  irq(1, 1, 1);
  irq(4, 2, 1);
  ioapic.take();
  // Re-routed while asserted: the old line falls once, the new one rises once.
  route(0, 10);
  EXPECT_EQ((events_t{{11, 0}, {10, 1}}), ioapic.take());
  EXPECT_EQ(1u << 10, pic_lines());
  EXPECT_EQ(nullptr, owner(11));
  EXPECT_STREQ("PIIX3 IRQ routing", owner(10));
  // Unrouted while asserted: only the I/O APIC input keeps it.
  route(0, 0x80);
  EXPECT_EQ((events_t{{10, 0}}), ioapic.take());
  EXPECT_EQ(0u, pic_lines());
  EXPECT_EQ(nullptr, owner(10));
  EXPECT_EQ(0x80u, route_reg(0));
  // Routed again: both asserting devices reach the new line.
  route(0, 5);
  EXPECT_EQ((events_t{{5, 1}}), ioapic.take());
  irq(1, 1, 0);
  EXPECT_EQ(events_t{}, ioapic.take());
  irq(4, 2, 0);
  EXPECT_EQ((events_t{{16, 0}, {5, 0}}), ioapic.take());
  // A later raise is not suppressed by anything left behind.
  irq(4, 2, 1);
  EXPECT_EQ((events_t{{16, 1}, {5, 1}}), ioapic.take());
  for (unsigned l = 0; l < 16; l++)
    EXPECT_EQ(l == 5 ? (1u << 4) : 0u, thePci2IsaBridge->s.irq_level[l]) << l;
}

TEST_F(Piix3, RouteValues) {
  start();
  route(0, 11);
  log->clear();
  // Lines outside the allowed set leave the register; the line is logged.
  const uint8_t refused[] = {0x00, 0x01, 0x02, 0x08, 0x0D, 0x10, 0x7F};
  for (uint8_t v : refused) {
    SCOPED_TRACE(v);
    route(0, v);
    EXPECT_EQ(11u, route_reg(0));
    char text[48];
    snprintf(text, sizeof(text), "PCI IRQ routing: PIRQA# set to 0x%02x", v);
    EXPECT_TRUE(log->has(text));
  }
  // An equal byte changes and logs nothing.
  log->clear();
  route(0, 11);
  EXPECT_EQ("", log->text());
  // Every allowed line; a line some other device owns stays its.
  for (unsigned l = 0; l < 16; l++) {
    bool free_line = owner(l) == nullptr;
    route(3, (uint8_t)l);
    bool allowed = (0xDEF8u >> l) & 1;
    if (!allowed) continue;
    EXPECT_EQ(l, route_reg(3)) << l;
    if (free_line) {
      EXPECT_STREQ("PIIX3 IRQ routing", owner(l)) << l;
    }
  }
  // A line another device owns: the registry reports it, the route stays.
  route(3, 0x80);
  ASSERT_TRUE(DEV_register_irq(9, "other"));
  log->clear();
  route(2, 9);
  EXPECT_EQ(9u, route_reg(2));
  EXPECT_TRUE(log->has("IRQ 9 conflict, other with PIIX3 IRQ routing"));
}

TEST_F(Piix3, ElcrSetsTheControllersTriggerMode) {
  start();
  kv_devices.outp(0x4D0, 0xFF, 1);
  EXPECT_EQ(0xF8u, kv_devices.inp(0x4D0, 1));
  EXPECT_EQ(0xF8u, thePic->s.master_pic.edge_level);
  kv_devices.outp(0x4D0, 0xFF, 1);
  EXPECT_EQ(1u, log->count("write: ELCR1 = 0xf8"));
  kv_devices.outp(0x4D1, 0xFF, 1);
  EXPECT_EQ(0xDEu, kv_devices.inp(0x4D1, 1));
  EXPECT_EQ(0xDEu, thePic->s.slave_pic.edge_level);
  EXPECT_TRUE(log->has("write: ELCR2 = 0xde"));

  // Line 5 level-triggered stays requested after the acknowledge while the
  // device holds it; edge-triggered it does not.
  route(0, 5);
  const uint8_t icw[] = {0x11, 0x08, 0x04, 0x01};
  for (uint8_t elcr : {0x20, 0x00}) {
    SCOPED_TRACE(elcr);
    kv_devices.outp(0x4D0, elcr, 1);
    kv_devices.outp(0x20, icw[0], 1);
    for (int i = 1; i < 4; i++) kv_devices.outp(0x21, icw[i], 1);
    kv_devices.outp(0x21, 0x00, 1);
    irq(1, 1, 1);
    EXPECT_EQ(1, fake_cpu.level());
    EXPECT_EQ(0x0D, DEV_pic_iac());
    EXPECT_EQ(elcr ? 0x20 : 0x00, thePic->s.master_pic.irr);
    irq(1, 1, 0);
    kv_devices.outp(0x20, 0x20, 1);  // EOI
  }
  // Reset clears the registers, and the controllers follow.
  kv_devices.outp(0x4D0, 0x20, 1);
  kv_pc_system.Reset(KV_RESET_HARDWARE);
  EXPECT_EQ(0u, kv_devices.inp(0x4D0, 1));
  EXPECT_EQ(0u, kv_devices.inp(0x4D1, 1));
  EXPECT_EQ(0u, thePic->s.master_pic.edge_level);
  EXPECT_EQ(0u, thePic->s.slave_pic.edge_level);
}

TEST_F(Piix3, ApmPorts) {
  start();
  rec_acpi_c acpi;
  kv_devices.pluginACPIController = &acpi;
  kv_devices.outp(0xB2, 0x5A, 1);
  kv_devices.outp(0xB2, 0x33, 1);
  kv_devices.outp(0xB3, 0x77, 1);
  EXPECT_EQ((std::vector<int>{0x5A, 0x33}), acpi.smi);
  EXPECT_EQ((std::vector<int>{0x00, 0x5A}), acpi.apmc_then);  // the SMI comes first
  EXPECT_EQ(0x33u, kv_devices.inp(0xB2, 1));
  EXPECT_EQ(0x77u, kv_devices.inp(0xB3, 1));
  kv_devices.pluginACPIController = &kv_devices.stubACPIController;
  kv_devices.outp(0xB2, 0x01, 1);
  EXPECT_EQ(0x01u, kv_devices.inp(0xB2, 1));
  EXPECT_EQ(0xFFFFFFFFu, kv_piix3_c::read_handler(thePci2IsaBridge, 0x4D2, 1));
}

TEST_F(Piix3, ResetControlPort) {
  start();
  kv_devices.outp(0xCF9, 0x02, 1);
  EXPECT_EQ(0x02u, kv_devices.inp(0xCF9, 1));
  EXPECT_EQ(1, fake_cpu.resets);  // start()'s own reset
  EXPECT_TRUE(log->has("write: CPU reset register = 0x02"));
  // Bit 2 alone: a software reset, the devices keep their state.
  route(0, 11);
  kv_devices.outp(0xCF9, 0x04, 1);
  EXPECT_EQ(2, fake_cpu.resets);
  EXPECT_TRUE(log->has("kv_pc_system_c::Reset(SOFTWARE) called"));
  EXPECT_EQ(11u, route_reg(0));
  EXPECT_EQ(0x00u, kv_devices.inp(0xCF9, 1));
  // Bits 2 and 1: a hardware reset, the devices are reset too.
  kv_devices.outp(0xCF9, 0x06, 1);
  EXPECT_EQ(3, fake_cpu.resets);
  EXPECT_TRUE(log->has("kv_pc_system_c::Reset(HARDWARE) called"));
  EXPECT_EQ(0x80u, route_reg(0));
  EXPECT_EQ(0x00u, kv_devices.inp(0xCF9, 1));
}

TEST_F(Piix3, ResetReleasesEverything) {
  start();
  route(0, 11);
  route(1, 11);
  route(2, 5);
  irq(1, 1, 1);  // PIRQA
  irq(2, 1, 1);  // PIRQB
  irq(3, 1, 1);  // PIRQC
  irq(4, 1, 1);  // PIRQD, unrouted
  kv_devices.outp(0xB2, 0x12, 1);
  kv_devices.outp(0xB3, 0x34, 1);
  kv_devices.outp(0xCF9, 0x02, 1);
  ioapic.take();
  kv_pc_system.Reset(KV_RESET_HARDWARE);
  events_t e = ioapic.take();
  // Other devices' own lines (their resets lower them) are not ours.
  e.erase(std::remove_if(e.begin(), e.end(),
                         [](const std::pair<int, int> &x) {
                           return x.first != 5 && x.first != 11 && x.first < 16;
                         }),
          e.end());
  std::sort(e.begin(), e.end());
  EXPECT_EQ((events_t{{5, 0}, {11, 0}, {16, 0}, {17, 0}, {18, 0}, {19, 0}}), e);
  EXPECT_EQ(0u, pic_lines());
  for (unsigned p = 0; p < 4; p++) EXPECT_EQ(0x80u, route_reg(p));
  EXPECT_EQ(nullptr, owner(5));
  EXPECT_EQ(nullptr, owner(11));
  EXPECT_EQ(0u, kv_devices.inp(0xB2, 1));
  EXPECT_EQ(0u, kv_devices.inp(0xB3, 1));
  EXPECT_EQ(0u, kv_devices.inp(0xCF9, 1));
  // Nothing left behind suppresses the next raise.
  route(0, 11);
  irq(1, 1, 1);
  EXPECT_EQ((events_t{{16, 1}, {11, 1}}), ioapic.take());
}

TEST_F(Piix3, SavedStateClaimsTheLinesAgain) {
  start();
  route(0, 11);
  route(2, 5);
  irq(1, 1, 1);
  irq(4, 2, 1);
  kv_devices.outp(0x4D1, 0x08, 1);
  DEV_register_state();
  EXPECT_STREQ("PCI-to-ISA Bridge State",
               ((kv_list_c *)SIM->get_param("kavro.pci2isa"))->get_title()->getptr());
  ASSERT_NE(nullptr, SIM->get_param("kavro.pci2isa.pci_conf.0x60"));
  ASSERT_NE(nullptr, SIM->get_param("kavro.pci2isa.irq_registry.15"));
  ASSERT_NE(nullptr, SIM->get_param("kavro.pci2isa.irq_level.15"));
  ASSERT_NE(nullptr, SIM->get_param("kavro.pci2isa.pirq_level.3"));
  std::string folder = kvtest::make_temp_dir("pci2isa_state") + "/state";
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();
  auto saved = thePci2IsaBridge->s;
  auto same = [&saved]() {
    const auto &now = thePci2IsaBridge->s;
    return !memcmp(saved.pci_conf, now.pci_conf, 256) &&
           !memcmp(saved.irq_registry, now.irq_registry, sizeof(now.irq_registry)) &&
           !memcmp(saved.irq_level, now.irq_level, sizeof(now.irq_level)) &&
           !memcmp(saved.pirq_level, now.pirq_level, sizeof(now.pirq_level)) &&
           saved.elcr2 == now.elcr2;
  };

  // The restore path builds the registry again: nobody owns the lines.
  ASSERT_TRUE(DEV_unregister_irq(11, "PIIX3 IRQ routing"));
  ASSERT_TRUE(DEV_unregister_irq(5, "PIIX3 IRQ routing"));
  memset(&thePci2IsaBridge->s, 0, sizeof(thePci2IsaBridge->s));
  SIM->get_param_string("general.restore_path")->set(folder.c_str());
  ASSERT_TRUE(SIM->restore_hardware()) << log->text();
  DEV_after_restore_state();
  EXPECT_TRUE(same());
  EXPECT_STREQ("PIIX3 IRQ routing", owner(11));
  EXPECT_STREQ("PIIX3 IRQ routing", owner(5));
  EXPECT_EQ(nullptr, owner(10));
  // The restored asserting devices still hold the line: only the last
  // release lowers it.
  ioapic.take();
  irq(1, 1, 0);
  EXPECT_EQ(events_t{}, ioapic.take());
  irq(4, 2, 0);
  EXPECT_EQ((events_t{{16, 0}, {11, 0}}), ioapic.take());
}

TEST_F(Piix3, WithoutTheInterruptController) {
  start();
  route(0, 11);
  kv_devices.pluginPicDevice = &kv_devices.stubPic;
  log->clear();
  irq(1, 1, 1);
  kv_devices.outp(0x4D0, 0x20, 1);
  EXPECT_TRUE(log->has("pic called in raise_irq stub. you must not have loaded the pic plugin"));
  EXPECT_TRUE(log->has("pic called in set_mode stub."));
  kv_devices.pluginPicDevice = thePic;
}

}  // namespace
