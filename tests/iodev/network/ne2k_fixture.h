// NE2000 cards on the in-process machine, in a scratch working folder (the
// "null" back-end writes its logs there): port access by card offset, the
// card's interrupt line, frames handed in through the card's receive
// callback and the ring set up the way drivers do.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "iodev/network/ne2k.h"
#include "iodev/platform/pic.h"
#include "iodev/iodev_fixture.h"
#include "support/kv_test_support.h"

namespace ne2ktest {

using namespace iodevtest;

const uint8_t kMac[6] = {0x52, 0x54, 0x00, 0xAB, 0xCD, 0xEF};

class Ne2kMachine : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    dir = kvtest::make_temp_dir("ne2k");
    char *cwd = getcwd(nullptr, 0);
    old_cwd = cwd;
    free(cwd);
    ASSERT_EQ(0, chdir(dir.c_str()));
  }
  void TearDown() override {
    DeviceMachine::TearDown();
    ASSERT_EQ(0, chdir(old_cwd.c_str()));
  }
  void enable(int n) {
    char path[48];
    snprintf(path, sizeof(path), "network.ne2k%d.enabled", n);
    set_bool(path, true);
    snprintf(path, sizeof(path), "network.ne2k%d.macaddr", n);
    uint8_t m[7];
    memcpy(m, kMac, 6);
    m[5] = (uint8_t)(m[5] + n);
    m[6] = 0;
    SIM->get_param_string(path)->set((const char *)m);
  }
  // Builds the machine with card 0 (and more) and a hardware reset.
  void start(int cards = 1) {
    for (int n = 0; n < cards; n++) enable(n);
    build();
    DEV_reset_devices(KV_RESET_HARDWARE);
    card = theNE2kDevice[0];
    ASSERT_NE(nullptr, card);
    base = card->s.base_address;
  }

  void out(unsigned off, uint32_t v, unsigned len = 1) {
    kv_devices.outp((uint16_t)(base + off), v, len);
  }
  uint32_t in(unsigned off, unsigned len = 1) {
    return kv_devices.inp((uint16_t)(base + off), len);
  }
  int line(unsigned irq) {
    return irq < 8 ? (thePic->s.master_pic.IRQ_in >> irq) & 1
                   : (thePic->s.slave_pic.IRQ_in >> (irq - 8)) & 1;
  }
  void advance(uint32_t usec) {
    if (usec) kv_pc_system.tickn(usec);  // one tick per microsecond
  }

  // The usual driver set-up: stopped, word mode, ring and station address,
  // multicast filter, then started with the given receive configuration.
  void setup_ring(uint8_t pstart, uint8_t pstop, uint8_t curr, uint8_t bnry, uint8_t rcr,
                  uint8_t imr = 0x00, const uint8_t *mchash = nullptr) {
    out(0x00, 0x21);
    out(0x0E, 0x49);
    out(0x0A, 0x00);
    out(0x0B, 0x00);
    out(0x0C, rcr);
    out(0x0D, 0x00);
    out(0x01, pstart);
    out(0x02, pstop);
    out(0x03, bnry);
    out(0x07, 0xFF);
    out(0x0F, imr);
    out(0x00, 0x61);
    for (int i = 0; i < 6; i++) out(0x01 + i, card->s.macaddr[2 * i]);
    out(0x07, curr);
    for (int i = 0; i < 8; i++) out(0x08 + i, mchash ? mchash[i] : 0);
    out(0x00, 0x22);
  }
  void rx(const std::vector<uint8_t> &frame) {
    kv_ne2k_c::rx_handler(static_cast<logfunctions *>(card), frame.data(),
                          (unsigned)frame.size());
  }
  // Remote DMA write of bytes to chip address addr in word mode.
  void dma_write(uint16_t addr, const std::vector<uint8_t> &bytes) {
    std::vector<uint8_t> b = bytes;
    if (b.size() & 1) b.push_back(0);
    out(0x00, 0x22);
    out(0x0A, b.size() & 0xFF);
    out(0x0B, b.size() >> 8);
    out(0x08, addr & 0xFF);
    out(0x09, addr >> 8);
    out(0x00, 0x12);
    for (size_t i = 0; i < b.size(); i += 2) out(0x10, b[i] | b[i + 1] << 8, 2);
  }
  // Remote DMA read of n bytes from chip address addr in word mode; the
  // card wraps the address from PSTOP to PSTART.
  std::vector<uint8_t> dma_read(uint16_t addr, unsigned n) {
    unsigned even = (n + 1) & ~1u;
    out(0x0A, even & 0xFF);
    out(0x0B, even >> 8);
    out(0x08, addr & 0xFF);
    out(0x09, addr >> 8);
    out(0x00, 0x0A);
    std::vector<uint8_t> b;
    for (unsigned i = 0; i < even; i += 2) {
      uint32_t w = in(0x10, 2);
      b.push_back((uint8_t)w);
      b.push_back((uint8_t)(w >> 8));
    }
    b.resize(n);
    out(0x07, 0x40);
    return b;
  }
  uint8_t mem(unsigned chip_addr) { return card->s.mem[chip_addr - KV_NE2K_MEMSTART]; }

  std::string dir, old_cwd;
  kv_ne2k_c *card = nullptr;
  uint32_t base = 0;
};

// A frame of len bytes to dst from another station, its payload a pattern.
inline std::vector<uint8_t> frame_to(const uint8_t *dst, unsigned len) {
  std::vector<uint8_t> f(len);
  for (unsigned i = 0; i < len; i++) f[i] = (uint8_t)(i * 7 + 3);
  for (unsigned i = 0; i < 6 && i < len; i++) f[i] = dst[i];
  if (len >= 12) {
    const uint8_t src[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    memcpy(&f[6], src, 6);
  }
  return f;
}

}  // namespace ne2ktest
