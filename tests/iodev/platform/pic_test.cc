// The cascaded interrupt controllers, programmed through their ports as a
// guest or the direct kernel loader does, with the processor's INTR line
// observed through the timer service.
#include <gtest/gtest.h>

#include "iodev/iodev_fixture.h"
#include "iodev/platform/pic.h"

namespace {

using namespace iodevtest;

class Pic : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    build();
    ASSERT_NE(nullptr, thePic);
    ASSERT_EQ(thePic, kv_devices.pluginPicDevice);
    log->clear();
  }
  void out(uint16_t port, uint8_t v) { kv_devices.outp(port, v, 1); }
  uint8_t in(uint16_t port) { return (uint8_t)kv_devices.inp(port, 1); }
  // The loader's sequence: vectors 0x20 and 0x28, cascade on line 2, 8086
  // mode, masks as given.
  void program(uint8_t master_mask = 0xFF, uint8_t slave_mask = 0xFB, uint8_t icw4 = 0x01) {
    const uint8_t seq[][2] = {{0x20, 0x11}, {0xA0, 0x11}, {0x21, 0x20}, {0xA1, 0x28},
                              {0x21, 0x04}, {0xA1, 0x02}, {0x21, icw4}, {0xA1, icw4},
                              {0x21, master_mask}, {0xA1, slave_mask}};
    for (auto &w : seq) out(w[0], w[1]);
  }
  int intr() { return fake_cpu.level(); }
  kv_pic_t &M() { return thePic->s.master_pic; }
  kv_pic_t &S() { return thePic->s.slave_pic; }
  void eoi() { out(0x20, 0x20); }
};

TEST_F(Pic, StartUpValues) {
  EXPECT_EQ(0x08, M().interrupt_offset);
  EXPECT_EQ(0x70, S().interrupt_offset);
  EXPECT_EQ(0xFF, in(0x21));
  EXPECT_EQ(0xFF, in(0xA1));
  EXPECT_EQ(0x04, M().u.slave_connect_mask);
  EXPECT_EQ(2, S().u.slave_id);
  // Byte access only.
  EXPECT_EQ(0xFFFFu, kv_devices.inp(0x21, 2));
  // Spurious acknowledges after start-up.
  EXPECT_EQ(0x0F, DEV_pic_iac());
  EXPECT_EQ(0, M().isr);
}

TEST_F(Pic, LoaderInitialisation) {
  program();
  EXPECT_EQ(0x20, M().interrupt_offset);
  EXPECT_EQ(0x28, S().interrupt_offset);
  EXPECT_EQ(0xFF, in(0x21));
  EXPECT_EQ(0xFB, in(0xA1));
  EXPECT_FALSE(M().init.in_init);
  EXPECT_FALSE(S().init.in_init);
  EXPECT_EQ(0, M().auto_eoi);
  EXPECT_EQ(0, intr());
  EXPECT_FALSE(log->has("not 80x86 mode"));
  EXPECT_FALSE(log->has("not supported"));
  // Every line masked: a raised line waits in IRR.
  DEV_pic_raise_irq(0);
  EXPECT_EQ(0, intr());
  EXPECT_EQ(0x01, in(0x20));
}

TEST_F(Pic, AfterIcw1TheMaskIsClearUntilOcw1) {
  out(0x20, 0x11);
  EXPECT_EQ(0, in(0x21));
  out(0x21, 0x30);
  out(0x21, 0x04);
  out(0x21, 0x01);
  EXPECT_EQ(0, in(0x21));
  out(0x21, 0xFE);
  EXPECT_EQ(0xFE, in(0x21));
}

TEST_F(Pic, RaiseAcknowledgeEoi) {
  program(0x00, 0x00);
  DEV_pic_raise_irq(1);
  EXPECT_EQ(1, intr());
  EXPECT_EQ(0x21, kv_pc_system.IAC());  // the processor's acknowledge path
  EXPECT_EQ(0, intr());
  out(0x20, 0x0B);  // OCW3: read ISR
  EXPECT_EQ(0x02, in(0x20));
  out(0x20, 0x0A);  // IRR
  EXPECT_EQ(0x00, in(0x20));
  // Already high: no second request until the line is lowered and raised.
  DEV_pic_raise_irq(1);
  eoi();
  EXPECT_EQ(0, M().isr);
  EXPECT_EQ(0, intr());
  DEV_pic_lower_irq(1);
  DEV_pic_raise_irq(1);
  EXPECT_EQ(1, intr());
  EXPECT_EQ(0x21, DEV_pic_iac());
}

// The processor drops an interrupt it acknowledged (the framework
// suppresses its vector): ending it clears exactly what the acknowledge put
// in service, so its line and the lower ones are served again.
TEST_F(Pic, EndingTheLastAcknowledgeFreesItsLineAndTheLowerOnes) {
  program(0x00, 0x00);
  DEV_pic_raise_irq(0);
  DEV_pic_raise_irq(1);
  EXPECT_EQ(0x20, kv_pc_system.IAC());
  EXPECT_EQ(0x01, M().isr);
  EXPECT_EQ(0, intr()) << "IRQ 1 waits behind IRQ 0 in service";
  kv_pc_system.end_IAC();
  EXPECT_EQ(0x00, M().isr);
  EXPECT_EQ(1, intr());
  EXPECT_EQ(0x21, kv_pc_system.IAC());
  // Through the cascade: the slave's line and the master's line 2.
  DEV_pic_raise_irq(9);
  kv_pc_system.end_IAC();  // ends IRQ 1
  EXPECT_EQ(0x29, kv_pc_system.IAC());
  EXPECT_EQ(0x04, M().isr);
  EXPECT_EQ(0x02, S().isr);
  kv_pc_system.end_IAC();
  EXPECT_EQ(0x00, M().isr);
  EXPECT_EQ(0x00, S().isr);
  kv_pc_system.end_IAC();  // a second end changes nothing
  EXPECT_EQ(0x00, M().isr);
}

TEST_F(Pic, PrioritiesAndEoi) {
  program(0x00, 0x00);
  DEV_pic_raise_irq(4);
  DEV_pic_raise_irq(3);
  EXPECT_EQ(0x24, DEV_pic_iac());  // 4 was signalled before 3 arrived
  EXPECT_EQ(0x23, DEV_pic_iac());  // 3 is higher than the 4 in service
  EXPECT_EQ(0x18, M().isr);
  DEV_pic_raise_irq(5);
  EXPECT_EQ(0, intr());  // lower than both in service
  eoi();                 // clears 3, the highest in service
  EXPECT_EQ(0x10, M().isr);
  EXPECT_EQ(0, intr());
  out(0x20, 0x64);  // specific EOI for 4
  EXPECT_EQ(1, intr());
  EXPECT_EQ(0x25, DEV_pic_iac());
}

TEST_F(Pic, SpecialMaskLetsLowerLinesThrough) {
  program(0x00, 0x00);
  DEV_pic_raise_irq(3);
  EXPECT_EQ(0x23, DEV_pic_iac());
  DEV_pic_raise_irq(5);
  EXPECT_EQ(0, intr());
  DEV_pic_raise_irq(1);
  EXPECT_EQ(1, intr());
  EXPECT_EQ(0x21, DEV_pic_iac());
  eoi();  // clears 1
  EXPECT_EQ(0, intr());
  out(0x20, 0x68);  // OCW3: set special mask
  EXPECT_EQ(1, intr());
  EXPECT_EQ(0x25, DEV_pic_iac());
}

TEST_F(Pic, RotationCommands) {
  program(0x00, 0x00);
  out(0x20, 0xC3);  // line 3 lowest: 4 is highest
  EXPECT_EQ(3, M().lowest_priority);
  DEV_pic_raise_irq(3);  // signalled at once
  DEV_pic_raise_irq(4);
  EXPECT_EQ(0x23, DEV_pic_iac());
  EXPECT_EQ(0x24, DEV_pic_iac());  // 4 outranks 3 in service
  out(0x20, 0xE4);                 // rotate on specific EOI 4: 4 becomes lowest
  EXPECT_EQ(4, M().lowest_priority);
  EXPECT_EQ(0x08, M().isr);
  out(0x20, 0xA0);  // rotate on non-specific EOI: clears 3, lowest goes to 5
  EXPECT_EQ(0, M().isr);
  EXPECT_EQ(5, M().lowest_priority);
  out(0x20, 0x40);
  EXPECT_TRUE(log->has("IRQ no-op"));
  out(0x20, 0x22);
  EXPECT_TRUE(log->has("write to port 20h = 22"));
  out(0xA0, 0x23);
  EXPECT_TRUE(log->has("write to port A0h = 23"));
}

TEST_F(Pic, CascadeThroughLineTwo) {
  program(0x00, 0x00);
  DEV_pic_raise_irq(14);
  EXPECT_EQ(1, intr());
  EXPECT_EQ(0x04, M().irr);
  EXPECT_EQ(0x2E, DEV_pic_iac());
  EXPECT_EQ(0x40, S().isr);
  EXPECT_EQ(0x04, M().isr);
  EXPECT_EQ(0, M().IRQ_in & 0x04);
  // A second slave line waits for both EOIs.
  DEV_pic_raise_irq(15);
  EXPECT_EQ(0, intr());
  out(0xA0, 0x20);
  eoi();
  EXPECT_EQ(1, intr());
  EXPECT_EQ(0x2F, DEV_pic_iac());
  // A master line of higher priority than the cascade preempts it.
  DEV_pic_raise_irq(1);
  EXPECT_EQ(1, intr());
  EXPECT_EQ(0x21, DEV_pic_iac());
}

TEST_F(Pic, SpuriousInterrupts) {
  program(0x00, 0x00);
  DEV_pic_raise_irq(5);
  EXPECT_EQ(1, intr());
  DEV_pic_lower_irq(5);  // gone before the acknowledge
  EXPECT_EQ(0x27, DEV_pic_iac());
  EXPECT_EQ(0, M().isr);
  // Cascade acknowledge with an empty slave IRR.
  DEV_pic_raise_irq(10);
  DEV_pic_lower_irq(10);
  EXPECT_EQ(0x2F, DEV_pic_iac());
  EXPECT_EQ(0, S().isr);
}

TEST_F(Pic, LevelTriggeredLineKeepsItsRequest) {
  program(0x00, 0x00);
  DEV_pic_set_mode(1, 0x20);  // line 5 level triggered
  DEV_pic_raise_irq(5);
  EXPECT_EQ(0x25, DEV_pic_iac());
  EXPECT_EQ(0x20, M().irr);
  eoi();
  EXPECT_EQ(1, intr());  // still asserted: signalled again
  EXPECT_EQ(0x25, DEV_pic_iac());
  eoi();
  DEV_pic_lower_irq(5);
  EXPECT_EQ(0, M().irr);
  DEV_pic_set_mode(0, 0x80);
  EXPECT_EQ(0x80, S().edge_level);
}

TEST_F(Pic, PollCommand) {
  program(0x00, 0x00);
  DEV_pic_raise_irq(6);
  EXPECT_EQ(0x26, DEV_pic_iac());
  out(0x20, 0x0C);  // poll
  EXPECT_EQ(6, in(0x20));
  EXPECT_EQ(0, M().isr);  // the poll read cleared the in-service line
  EXPECT_FALSE(M().polled);
  EXPECT_EQ(0, in(0x20));  // IRR again, not the poll answer 6
}

TEST_F(Pic, AutoEoiAndRotation) {
  program(0x00, 0x00, 0x03);
  EXPECT_EQ(1, M().auto_eoi);
  out(0x20, 0x80);  // rotate in auto-EOI mode
  DEV_pic_raise_irq(2 + 1);
  EXPECT_EQ(0x23, DEV_pic_iac());
  EXPECT_EQ(0, M().isr);
  EXPECT_EQ(3, M().lowest_priority);
  out(0x20, 0x00);
  EXPECT_FALSE(M().rotate_on_autoeoi);
}

TEST_F(Pic, UnsupportedProgrammingIsReported) {
  out(0x20, 0x1B);  // single, level sensitive, ICW4
  EXPECT_TRUE(log->has("master: ICW1: single mode not supported"));
  EXPECT_TRUE(log->has("master: ICW1: level sensitive mode not supported"));
  out(0x21, 0x20);
  out(0x21, 0x00);  // ICW3
  out(0x21, 0x00);  // ICW4 without 8086 mode
  EXPECT_TRUE(log->has("       not 80x86 mode"));
  EXPECT_FALSE(M().init.in_init);
  M().init.in_init = 1;
  M().init.byte_expected = 9;
  out(0x21, 0x5A);
  EXPECT_TRUE(log->has("master expecting bad init command"));
  EXPECT_EQ(0x5A, M().imr);
  S().init.in_init = 1;
  S().init.byte_expected = 0;
  out(0xA1, 0x11);
  EXPECT_TRUE(log->has("slave: expecting bad init command"));
}

TEST_F(Pic, StubWhenNotLoaded) {
  teardown();
  log->clear();
  DEV_pic_raise_irq(3);
  EXPECT_TRUE(log->has("pic called in raise_irq stub. you must not have loaded the pic plugin"));
  DEV_pic_set_mode(1, 0);
  EXPECT_TRUE(log->has("pic called in set_mode stub."));
}

// An I/O APIC stand-in: sees every line but the cascade.
struct fake_ioapic_c : public kv_ioapic_stub_c {
  std::vector<std::pair<int, int>> levels;
  void set_irq_level(uint8_t pin, bool level) override { levels.push_back({pin, level}); }
};

TEST_F(Pic, LinesGoToTheIoApicWhenLoaded) {
  fake_ioapic_c ioapic;
  kv_devices.pluginIOAPIC = &ioapic;
  program(0x00, 0x00);
  DEV_pic_raise_irq(2);
  DEV_pic_raise_irq(9);
  DEV_pic_raise_irq(17);
  DEV_pic_lower_irq(9);
  std::vector<std::pair<int, int>> want = {{9, 1}, {17, 1}, {9, 0}};
  EXPECT_EQ(want, ioapic.levels);
  EXPECT_EQ(0x04, M().IRQ_in);  // 17 reaches no controller line
  kv_devices.pluginIOAPIC = &kv_devices.stubIOAPIC;
}

}  // namespace
