// The I/O APIC on a machine built in the test process, with the processor's
// real local APIC as the receiver: the register window and its size and
// alignment rules, masking (an edge on a masked input is lost), edge and
// level inputs, ExtINT, refused deliveries, the interrupt controllers' lines
// and the saved state.
#include <gtest/gtest.h>

#include <cstring>

#include "cpu/cpu.h"
#include "iodev/platform/ioapic.h"
#include "iodev/iodev_fixture.h"
#include "kv_main.h"
#include "support/kv_test_support.h"

namespace {

using namespace iodevtest;

const uint64_t kWin = 0xFEC00000;

class Ioapic : public DeviceMachine {
 protected:
  void start() {
    build();
    kv_pc_system.Reset(KV_RESET_HARDWARE);
    ASSERT_NE(nullptr, theIOAPIC);
    ASSERT_EQ(theIOAPIC, kv_devices.pluginIOAPIC);
    lapic().reset(KV_RESET_HARDWARE);
    lapic().set_base(0xFEE00900);
    uint32_t svr = 0x1FF;  // software enable
    lapic().write(0xFEE000F0, &svr, 4);
    log->clear();
  }
  void TearDown() override {
    lapic().reset(KV_RESET_HARDWARE);
    kv_cpu.pending_INIT = kv_cpu.pending_NMI = kv_cpu.pending_SMI = 0;
    apic_id_mask = saved_mask;
    DeviceMachine::TearDown();
  }
  kv_local_apic_c &lapic() { return kv_cpu.lapic; }
  uint32_t mem_rd(uint64_t addr, unsigned len = 4) {
    uint8_t buf[16] = {};
    kv_mem.readPhysicalPage(nullptr, addr, len, buf);
    uint32_t v;
    memcpy(&v, buf, 4);
    return v;
  }
  void mem_wr(uint64_t addr, uint32_t value, unsigned len = 4) {
    uint8_t buf[16] = {};
    memcpy(buf, &value, 4);
    kv_mem.writePhysicalPage(nullptr, addr, len, buf);
  }
  uint32_t reg(uint32_t index) {
    mem_wr(kWin, index);
    return mem_rd(kWin + 0x10);
  }
  void set_reg(uint32_t index, uint32_t value) {
    mem_wr(kWin, index);
    mem_wr(kWin + 0x10, value);
  }
  void entry(unsigned pin, uint32_t lo, uint32_t hi = 0) {
    set_reg(0x11 + 2 * pin, hi);
    set_reg(0x10 + 2 * pin, lo);
  }
  // Vectors the local APIC holds requested; each is taken off again, as
  // the processor's acknowledge would.
  std::vector<int> take() {
    std::vector<int> v;
    for (int i = 0; i < 256; i++)
      if (lapic().irr[i]) {
        v.push_back(i);
        lapic().irr[i] = 0;
      }
    return v;
  }
  uint32_t saved_mask = apic_id_mask;
};

TEST_F(Ioapic, Registers) {
  start();
  EXPECT_EQ(0x00170011u, reg(0x01));
  EXPECT_EQ(0x01000000u, reg(0x00));
  EXPECT_EQ(0u, reg(0x02));
  EXPECT_TRUE(log->has("IOAPIC: arbitration ID unsupported, returned 0"));
  for (unsigned pin = 0; pin < 24; pin++) {
    EXPECT_EQ(0x00010000u, reg(0x10 + 2 * pin)) << pin;
    EXPECT_EQ(0u, reg(0x11 + 2 * pin)) << pin;
  }
  // Delivery status and remote IRR are read-only.
  set_reg(0x10 + 2 * 3, 0x0001F0FFu);
  EXPECT_EQ(0x0001A0FFu, reg(0x10 + 2 * 3));
  set_reg(0x11 + 2 * 3, 0xAB000000u);
  EXPECT_EQ(0xAB000000u, reg(0x11 + 2 * 3));
  // The identity, masked by the APIC identity mask, survives a reset.
  set_reg(0x00, 0xFA000000u);
  EXPECT_EQ(0xFA000000u, reg(0x00));
  EXPECT_TRUE(log->has("IOAPIC: setting id to 0xfa"));
  kv_pc_system.Reset(KV_RESET_HARDWARE);
  EXPECT_EQ(0xFA000000u, reg(0x00));
  EXPECT_EQ(0x00010000u, reg(0x10 + 2 * 3));
  apic_id_mask = 0x0F;
  EXPECT_EQ(0x0A000000u, reg(0x00));
  set_reg(0x00, 0xF3000000u);
  EXPECT_EQ(0x03000000u, reg(0x00));
  // Version and arbitration refuse writes.
  set_reg(0x01, 0);
  EXPECT_TRUE(log->has("IOAPIC: could not write, IOREGSEL=0x01"));
  EXPECT_EQ(0x00170011u, reg(0x01));
  // Past the table.
  log->clear();
  EXPECT_EQ(0u, reg(0x40));
  EXPECT_TRUE(log->has("IOAPIC: IOREGSEL points to undefined register 40"));
  set_reg(0xFFFFFFFFu, 1);
  EXPECT_TRUE(log->has("IOAPIC: IOREGSEL points to undefined register ffffffff"));
  // The registers repeat every 256 bytes of the window.
  mem_wr(kWin + 0xE00, 0x01);
  EXPECT_EQ(0x01u, mem_rd(kWin + 0x300));
  EXPECT_EQ(0x00170011u, mem_rd(kWin + 0xF10));
}

TEST_F(Ioapic, AccessSizesAndAlignment) {
  start();
  set_reg(0x11, 0x12345678u);
  mem_wr(kWin, 0x11);
  struct read_t {
    uint64_t off;
    unsigned len;
    uint32_t want;
    const char *panic;
  };
  const read_t reads[] = {
      {0x10, 4, 0x12345678u, nullptr},
      {0x12, 2, 0x1234u, nullptr},
      {0x11, 2, 0x3456u, nullptr},
      {0x13, 1, 0x12u, nullptr},
      {0x10, 1, 0x78u, nullptr},
      {0x11, 3, 0, "Unsupported I/O APIC read at address 0x00000000fec00011, len=3"},
      {0x12, 4, 0, "I/O APIC read at address 0x00000000fec00012 spans 32-bit boundary !"},
      {0x13, 2, 0, "I/O APIC read at address 0x00000000fec00013 spans 32-bit boundary !"},
      {0x10, 8, 0, "I/O APIC read at address 0x00000000fec00010 spans 32-bit boundary !"},
      {0x20, 4, 0x12345678u, "IOAPIC: read from unsupported address"},
  };
  for (const read_t &r : reads) {
    SCOPED_TRACE(r.off * 10 + r.len);
    log->clear();
    EXPECT_EQ(r.want, mem_rd(kWin + r.off, r.len) & (r.len >= 4 ? 0xFFFFFFFFu : (1u << (8 * r.len)) - 1));
    if (r.panic)
      EXPECT_TRUE(log->has(r.panic)) << log->text();
    else
      EXPECT_EQ("", log->text());
  }
  // 16-byte reads and page-crossing ones stay inside the register file.
  uint8_t wide[16];
  memset(wide, 0xEE, sizeof(wide));
  kv_mem.readPhysicalPage(nullptr, kWin + 0x10, 16, wide);
  EXPECT_EQ(0, wide[15]);
  mem_rd(kWin + 0xFFE, 4);

  // Writes: only aligned doublewords at 16-byte boundaries.
  log->clear();
  mem_wr(kWin + 0x10, 0xAAAA, 2);
  EXPECT_TRUE(log->has("I/O apic write with len=2 (should be 4)"));
  mem_wr(kWin + 0x14, 0xAAAAAAAAu);
  EXPECT_TRUE(log->has("I/O apic write at unaligned address 0x00000000fec00014"));
  EXPECT_EQ(0x12345678u, reg(0x11));
  // Another aligned offset is taken as the data register.
  mem_wr(kWin, 0x11);
  mem_wr(kWin + 0x20, 0x55000000u);
  EXPECT_TRUE(log->has("IOAPIC: write to unsupported address"));
  EXPECT_EQ(0x55000000u, reg(0x11));
}

TEST_F(Ioapic, EdgesOnMaskedInputsAreDropped) {
  start();
  // An input raised while its entry is masked, then the entry unmasked
  // with the line still high: an edge is lost, a level is delivered.
  struct {
    const char *name;
    uint32_t masked_lo;  // the entry while the line rises
    uint32_t lo;         // the entry written afterwards
    std::vector<int> at_unmask;
  } const rows[] = {
      {"edge after reset", 0x00010000, 0x35, {}},
      {"edge masked by the guest", 0x00010036, 0x36, {}},
      {"level masked by the guest", 0x00018037, 0x8037, {0x37}},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    entry(5, r.masked_lo);
    theIOAPIC->set_irq_level(5, 1);
    EXPECT_EQ(1u << 5, theIOAPIC->intin);
    EXPECT_TRUE(take().empty());
    entry(5, r.lo);
    EXPECT_EQ(r.at_unmask, take());
    theIOAPIC->set_irq_level(5, 0);
    EXPECT_EQ(0u, theIOAPIC->irr);
    // The next edge on the unmasked input is delivered.
    theIOAPIC->set_irq_level(5, 1);
    EXPECT_EQ(std::vector<int>{(int)(r.lo & 0xFF)}, take());
    theIOAPIC->set_irq_level(5, 0);
    entry(5, 0x00010000);
    take();
  }
  // An edge latched while unmasked but refused stays pending when the
  // entry is masked afterwards, and goes out at the unmask.
  entry(6, 0x38, 0x05000000u);  // physical destination 5: nobody
  theIOAPIC->set_irq_level(6, 1);
  EXPECT_EQ(1u << 6, theIOAPIC->irr);
  entry(6, 0x00010038, 0x05000000u);
  entry(6, 0x38, 0x05000000u);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(1u << 6, theIOAPIC->irr);
  set_reg(0x11 + 2 * 6, 0);  // now to the local APIC
  EXPECT_EQ(std::vector<int>{0x38}, take());
}

TEST_F(Ioapic, EdgeRaisedTwiceIsDeliveredOnce) {
  start();
  entry(5, 0x35);  // fixed, edge, physical destination 0
  theIOAPIC->set_irq_level(5, 1);
  EXPECT_EQ(std::vector<int>{0x35}, take());
  EXPECT_EQ(0u, theIOAPIC->irr);
  // Raised again without a lowering in between: no second delivery.
  theIOAPIC->set_irq_level(5, 1);
  entry(6, 0x10000);
  EXPECT_TRUE(take().empty());
  theIOAPIC->set_irq_level(5, 0);
  theIOAPIC->set_irq_level(5, 1);
  EXPECT_EQ(std::vector<int>{0x35}, take());
  // Inputs past 23 are ignored.
  theIOAPIC->set_irq_level(24, 1);
  theIOAPIC->set_irq_level(255, 1);
  EXPECT_EQ(1u << 5, theIOAPIC->intin);
}

TEST_F(Ioapic, LevelInputsAreDeliveredAgainWhileHigh) {
  start();
  entry(9, 0x8049);  // level
  theIOAPIC->set_irq_level(9, 1);
  EXPECT_EQ(std::vector<int>{0x49}, take());
  EXPECT_EQ(1u << 9, theIOAPIC->irr);
  // Any raise and any table write service it again.
  entry(2, 0x10000);
  EXPECT_EQ(std::vector<int>{0x49}, take());
  theIOAPIC->set_irq_level(4, 1);
  EXPECT_EQ(std::vector<int>{0x49}, take());
  theIOAPIC->set_irq_level(9, 0);
  EXPECT_EQ(0u, theIOAPIC->irr);  // input 4's edge met a masked entry
  entry(2, 0x10000);
  EXPECT_TRUE(take().empty());
  theIOAPIC->receive_eoi(0x49);
}

TEST_F(Ioapic, ExtIntTakesTheControllersVector) {
  start();
  // Master at vector 0x20, line 1 requested and left unacknowledged.
  const uint8_t icw[] = {0x11, 0x20, 0x04, 0x01};
  kv_devices.outp(0x20, icw[0], 1);
  for (int i = 1; i < 4; i++) kv_devices.outp(0x21, icw[i], 1);
  kv_devices.outp(0x21, 0x00, 1);
  DEV_pic_raise_irq(1);
  entry(3, 0x0700);  // ExtINT
  theIOAPIC->set_irq_level(3, 1);
  EXPECT_EQ(std::vector<int>{0x21}, take());
}

TEST_F(Ioapic, RefusedDeliveryStaysPending) {
  start();
  entry(7, 0x33, 0x05000000u);  // physical destination 5: nobody
  theIOAPIC->set_irq_level(7, 1);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(1u << 7, theIOAPIC->irr);
  EXPECT_EQ(0x1033u, reg(0x10 + 2 * 7));
  for (int i = 0; i < 6; i++) entry(1, 0x10000);
  EXPECT_TRUE(log->has("vector 0x33 stuck?"));
  // Retried at the next service, here the entry's own write.
  set_reg(0x11 + 2 * 7, 0);
  EXPECT_EQ(std::vector<int>{0x33}, take());
  EXPECT_EQ(0x0033u, reg(0x10 + 2 * 7));
  EXPECT_EQ(0u, theIOAPIC->irr);

  // Every delivery mode and vector is delivered or refused.
  for (uint32_t mode = 0; mode < 8; mode++) {
    for (uint32_t vector : {0x00u, 0x0Fu, 0x30u, 0xFFu}) {
      SCOPED_TRACE(mode * 1000 + vector);
      entry(8, (mode << 8) | vector | 0x800 * (mode & 1), 0xFF000000u);
      theIOAPIC->set_irq_level(8, 1);
      theIOAPIC->set_irq_level(8, 0);
      take();
    }
  }
}

TEST_F(Ioapic, InterruptControllerLinesReachTheirInputs) {
  start();
  for (unsigned line : {0u, 1u, 3u, 8u, 13u, 15u}) {
    SCOPED_TRACE(line);
    DEV_pic_raise_irq(line);
    EXPECT_EQ(1u << line, theIOAPIC->intin);
    DEV_pic_lower_irq(line);
    EXPECT_EQ(0u, theIOAPIC->intin);
  }
  DEV_pic_raise_irq(2);
  EXPECT_EQ(0u, theIOAPIC->intin);
  // The PCI-to-ISA bridge's PCI lines are inputs 16-19.
  DEV_pci_set_irq(0x18, 1, 1);
  EXPECT_EQ(1u << 18, theIOAPIC->intin);  // device 3 pin A: PIRQC
}

TEST_F(Ioapic, SavedStateKeepsTheIdentity) {
  start();
  set_reg(0x00, 0x07000000u);
  entry(4, 0x8044);
  mem_wr(kWin, 0x19);
  DEV_register_state();
  EXPECT_STREQ("IOAPIC State", ((kv_list_c *)SIM->get_param("kavro.ioapic"))->get_title()->getptr());
  ASSERT_NE(nullptr, SIM->get_param("kavro.ioapic.ioredtbl.0x17.hi"));
  std::string folder = kvtest::make_temp_dir("ioapic_state") + "/state";
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();
  theIOAPIC->id = 1;
  kv_pc_system.Reset(KV_RESET_HARDWARE);
  SIM->get_param_string("general.restore_path")->set(folder.c_str());
  ASSERT_TRUE(SIM->restore_hardware()) << log->text();
  DEV_after_restore_state();
  EXPECT_EQ(0x19u, theIOAPIC->ioregsel);
  EXPECT_EQ(0x07000000u, reg(0x00));
  EXPECT_EQ(0x8044u, reg(0x10 + 2 * 4));
}

}  // namespace
