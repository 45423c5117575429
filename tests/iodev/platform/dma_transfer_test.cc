// The DMA controllers driven by a test device: memory-to-device and
// device-to-memory transfers in each mode and address direction, 8- and
// 16-bit channels, terminal count, autoinit, priority, and the state list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iodev/platform/dma.h"
#include "iodev/iodev_fixture.h"
#include "support/kv_test_support.h"

namespace {

using namespace iodevtest;

std::vector<uint16_t> got;      // units handed to the device
std::vector<bool> tc_seen;      // get_TC() during each callback
uint16_t next_unit = 0;         // what the device supplies next
void dev_read8(uint8_t *d) { got.push_back(*d); tc_seen.push_back(DEV_dma_get_tc()); }
void dev_write8(uint8_t *d) { *d = (uint8_t)next_unit++; tc_seen.push_back(DEV_dma_get_tc()); }
void dev_read16(uint16_t *d) { got.push_back(*d); tc_seen.push_back(DEV_dma_get_tc()); }
void dev_write16(uint16_t *d) { *d = next_unit++; tc_seen.push_back(DEV_dma_get_tc()); }

class Dma : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    build();
    ASSERT_NE(nullptr, theDmaDevice);
    ASSERT_EQ(theDmaDevice, kv_devices.pluginDmaDevice);
    kv_devices.reset(0);
    // Channel 2 is the floppy controller's; the test device takes it over.
    DEV_dma_unregister_channel(2);
    got.clear();
    tc_seen.clear();
    next_unit = 0;
    out(0xD4, 0x00);  // unmask the cascade, as the firmware does
    log->clear();
  }
  void out(uint16_t port, uint8_t v) { kv_devices.outp(port, v, 1); }
  uint8_t in(uint16_t port) { return (uint8_t)kv_devices.inp(port, 1); }
  // Programs an 8-bit channel (0-3) or 16-bit channel (4-7).
  void program(unsigned ch, uint8_t mode, uint32_t addr, uint16_t count) {
    program_dma_channel(ch, mode, addr, count);
  }
  // The processor: grant the bus before each instruction while HRQ is up.
  int run(int limit = 100000) {
    int grants = 0;
    while (kv_pc_system.get_HRQ() && grants < limit) {
      DEV_dma_raise_hlda();
      grants++;
    }
    return grants;
  }
  void fill(uint32_t addr, unsigned n) {
    for (unsigned i = 0; i < n; i++) {
      uint8_t b = (uint8_t)(0x40 + i * 7);
      kv_mem.writePhysicalPage(nullptr, addr + i, 1, &b);
    }
  }
  uint8_t peek(uint32_t addr) {
    uint8_t b;
    kv_mem.readPhysicalPage(nullptr, addr, 1, &b);
    return b;
  }
};

// Memory to device on channel 2, in each mode and direction.
TEST_F(Dma, MemoryToDeviceMovesTheRightBytes) {
  ASSERT_TRUE(DEV_dma_register_8bit_channel(2, dev_read8, dev_write8, "test"));
  struct mode_case {
    const char *name;
    uint8_t mode;
    bool down;
  };
  const mode_case cases[] = {{"single up", 0x48, false},  {"single down", 0x68, true},
                             {"demand up", 0x08, false},  {"demand down", 0x28, true},
                             {"block up", 0x88, false},   {"block down", 0xA8, true}};
  const uint32_t addr = 0x123450;
  fill(addr - 16, 48);
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    got.clear();
    tc_seen.clear();
    program(2, tc.mode, addr, 15);  // 16 bytes
    DEV_dma_set_drq(2, 1);
    EXPECT_TRUE(kv_pc_system.get_HRQ());
    EXPECT_EQ(16, run());
    EXPECT_FALSE(kv_pc_system.get_HRQ());
    DEV_dma_set_drq(2, 0);
    ASSERT_EQ(16u, got.size());
    for (unsigned i = 0; i < 16; i++) {
      uint32_t a = tc.down ? addr - i : addr + i;
      EXPECT_EQ(peek(a), got[i]) << i;
    }
    // TC only during the last unit; the channel masks itself.
    EXPECT_EQ(std::vector<bool>(15, false), std::vector<bool>(tc_seen.begin(), tc_seen.end() - 1));
    EXPECT_TRUE(tc_seen.back());
    EXPECT_FALSE(DEV_dma_get_tc());
    EXPECT_EQ(0x04 | 0xF0, in(0x0F) & 0xF4);
    EXPECT_EQ(0x04, in(0x08) & 0x0F);
    EXPECT_EQ(0x00, in(0x08) & 0x0F) << "terminal-count bits read once";
  }
  EXPECT_TRUE(log->has("set_DRQ: mode_type(02) not handled"));
}

TEST_F(Dma, DeviceToMemoryAndVerify) {
  ASSERT_TRUE(DEV_dma_register_8bit_channel(1, dev_read8, dev_write8, "test"));
  fill(0x20000, 8);
  uint8_t before = peek(0x20000);
  program(1, 0x40, 0x20000, 7);  // verify: device called, nothing stored
  DEV_dma_set_drq(1, 1);
  EXPECT_EQ(8, run());
  EXPECT_EQ(before, peek(0x20000));
  EXPECT_EQ(8u, tc_seen.size());
  next_unit = 0xA0;
  program(1, 0x44, 0x20000, 7);  // write to memory
  EXPECT_EQ(8, run());
  for (unsigned i = 0; i < 8; i++) EXPECT_EQ(0xA0 + i, peek(0x20000 + i));
  // Count 0 moves exactly one unit.
  program(1, 0x44, 0x30000, 0);
  EXPECT_EQ(1, run());
  EXPECT_EQ(0xA8, peek(0x30000));
  EXPECT_EQ(0, peek(0x30001));
}

TEST_F(Dma, SixteenBitChannelAndPageEdge) {
  ASSERT_TRUE(DEV_dma_register_16bit_channel(5, dev_read16, dev_write16, "test16"));
  // Word address 0x0FFF of page 0x04: physical 0x41FFE, then 0x42000.
  fill(0x41FFE, 8);
  program(5, 0x48, 0x41FFE, 2);
  DEV_dma_set_drq(5, 1);
  EXPECT_EQ(3, run());
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ(peek(0x41FFE) | (peek(0x41FFF) << 8), got[0]);
  EXPECT_EQ(peek(0x42000) | (peek(0x42001) << 8), got[1]);
  // Device to memory, counting down across the page boundary.
  next_unit = 0xBEEF;
  program(5, 0x64, 0x42000, 1);
  EXPECT_EQ(2, run());
  EXPECT_EQ(0xEF, peek(0x42000));
  EXPECT_EQ(0xBE, peek(0x42001));
  EXPECT_EQ(0xF0, peek(0x41FFE));
  EXPECT_EQ(0xBE, peek(0x41FFF));
}

TEST_F(Dma, AutoinitAndPriority) {
  ASSERT_TRUE(DEV_dma_register_8bit_channel(1, dev_read8, dev_write8, "one"));
  ASSERT_TRUE(DEV_dma_register_8bit_channel(2, dev_read8, dev_write8, "two"));
  fill(0x10000, 16);
  fill(0x60000, 16);
  program(1, 0x58, 0x10000, 1);  // single, autoinit, read: 2 bytes a round
  program(2, 0x48, 0x60000, 1);
  DEV_dma_set_drq(1, 1);
  DEV_dma_set_drq(2, 1);
  // Channel 1 first: autoinit keeps it unmasked, its round ends at TC and the
  // cascade request drops although channel 2 still requests.
  EXPECT_EQ(2, run());
  EXPECT_EQ(peek(0x10000), got[0]);
  EXPECT_EQ(peek(0x10001), got[1]);
  EXPECT_EQ((std::vector<bool>{false, true}), tc_seen);
  EXPECT_EQ(0x00, in(0x0F) & 0x02) << "autoinit stays unmasked";
  DEV_dma_set_drq(1, 0);
  EXPECT_EQ(2, run());
  EXPECT_EQ(peek(0x60000), got[2]);
  EXPECT_EQ(peek(0x60001), got[3]);
}

TEST_F(Dma, MaskedRequestsKeepHrqAndRefusals) {
  ASSERT_TRUE(DEV_dma_register_8bit_channel(3, dev_read8, dev_write8, "three"));
  program(3, 0x48, 0x1000, 9);
  DEV_dma_set_drq(3, 1);
  EXPECT_TRUE(kv_pc_system.get_HRQ());
  out(0x0A, 0x07);  // mask channel 3
  EXPECT_TRUE(kv_pc_system.get_HRQ()) << "only masked requests change nothing";
  DEV_dma_raise_hlda();
  EXPECT_TRUE(got.empty());
  DEV_dma_set_drq(3, 0);
  EXPECT_FALSE(kv_pc_system.get_HRQ());
  // Refusals.
  EXPECT_FALSE(DEV_dma_register_8bit_channel(3, dev_read8, dev_write8, "again"));
  EXPECT_FALSE(DEV_dma_register_16bit_channel(4, dev_read16, dev_write16, "cascade"));
  EXPECT_FALSE(DEV_dma_register_8bit_channel(5, dev_read8, dev_write8, "bad"));
  DEV_dma_set_drq(0, 1);
  EXPECT_TRUE(log->has("registerDMA8Channel: channel(3) already in use."));
  EXPECT_TRUE(log->has("registerDMA16Channel: channel(4) already in use."));
  EXPECT_TRUE(log->has("registerDMA8Channel: invalid channel number(5)."));
  EXPECT_TRUE(log->has("set_DRQ(): channel 0 not connected to device"));
  EXPECT_EQ(0, in(0x08) & 0x10);
  // A block crossing 64 KiB is reported.
  program(3, 0x48, 0x1FFF0, 0x20);
  DEV_dma_set_drq(3, 1);
  EXPECT_TRUE(log->has("request outside 64k boundary"));
  DEV_dma_set_drq(3, 0);
  // A withdrawn registration moves nothing.
  DEV_dma_unregister_channel(3);
  theDmaDevice->s[0].status_reg |= 0x80;
  theDmaDevice->s[0].mask[3] = 0;
  got.clear();
  DEV_dma_raise_hlda();
  EXPECT_TRUE(got.empty());
}

TEST_F(Dma, RegistersReadBack) {
  out(0x0C, 0);
  out(0x04, 0x34);
  out(0x04, 0x12);
  EXPECT_EQ(0x34, in(0x04));
  EXPECT_EQ(0x12, in(0x04));
  out(0xD8, 0);
  out(0xCE, 0xCD);
  out(0xCE, 0xAB);
  EXPECT_EQ(0xCD, in(0xCE));
  EXPECT_EQ(0xAB, in(0xCE));
  out(0x84, 0x5A);
  EXPECT_EQ(0x5A, in(0x84));
  out(0x89, 0x07);
  EXPECT_EQ(0x07, theDmaDevice->s[1].chan[2].page_reg);
  EXPECT_EQ(0xFE, in(0xDE)) << "all masked after reset but the cascade";
  out(0xDC, 0);
  EXPECT_EQ(0xF0, in(0xDE));
  EXPECT_EQ(0, in(0x0D));
  EXPECT_TRUE(log->has("DMA-1: read of temporary register always returns 0"));
  // A word write is taken only at the mode port: mode, then clear flip-flop.
  out(0x04, 0x99);
  kv_devices.outp(0x0B, 0x0049, 2);
  EXPECT_EQ(0, theDmaDevice->s[0].flip_flop);
  EXPECT_EQ(2, theDmaDevice->s[0].chan[1].mode.transfer_type);
}

TEST_F(Dma, StateListSavedAndRestored) {
  program(6, 0x58, 0x2468A, 0x0123);
  out(0x8D, 0x42);
  DEV_register_state();
  ASSERT_NE(nullptr, SIM->get_param("kavro.dma.1.2.current_count"));
  ASSERT_NE(nullptr, SIM->get_param("kavro.dma.ext_page.0x8d"));
  std::string folder = kvtest::make_temp_dir("dma_state") + "/state";
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();
  kv_dma_ctrl_t saved = theDmaDevice->s[1];
  memset(&theDmaDevice->s[1], 0, sizeof(kv_dma_ctrl_t));
  theDmaDevice->ext_page_reg[0x0D] = 0;
  SIM->get_param_string("general.restore_path")->set(folder.c_str());
  ASSERT_TRUE(SIM->restore_hardware()) << log->text();
  const kv_dma_chan_t &c = theDmaDevice->s[1].chan[2];
  EXPECT_EQ(saved.chan[2].base_address, c.base_address);
  EXPECT_EQ(0x0123, c.current_count);
  EXPECT_EQ(0x02, c.page_reg);
  EXPECT_EQ(1, c.mode.autoinit_enable);
  EXPECT_EQ(saved.mask[2], theDmaDevice->s[1].mask[2]);
  EXPECT_EQ(0x42, theDmaDevice->ext_page_reg[0x0D]);
}

}  // namespace
