// A machine with the floppy controller, driven at port level the way
// firmware drives it: DMA channel 2 programmed through the 8237 ports, the
// processor's bus grants and emulated time stepped by the test.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "iodev/storage/floppy.h"
#include "iodev/platform/pic.h"
#include "iodev/iodev_fixture.h"
#include "support/kv_test_support.h"

namespace floppytest {

using namespace iodevtest;

const uint32_t SECTOR = 512;
const uint32_t BUF = 0x20000;  // guest buffer of the transfers

// Distinct bytes in every sector: the sector's number in the first four.
inline std::string pattern_image(uint32_t sectors) {
  std::string img(sectors * SECTOR, '\0');
  for (uint32_t s = 0; s < sectors; s++)
    for (uint32_t j = 0; j < SECTOR; j++)
      img[s * SECTOR + j] = j < 4 ? (char)(s >> (8 * j)) : (char)(s * 7 + j);
  return img;
}

class FloppyMachine : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    dir = kvtest::make_temp_dir("floppy");
  }
  // Media type first: its handler picks a drive type, which then is set.
  void drive(unsigned n, int devtype, const std::string &path, int type, bool ro = false) {
    std::string base = "floppy." + std::to_string(n) + ".";
    set_num((base + "type").c_str(), type);
    set_num((base + "devtype").c_str(), devtype);
    SIM->get_param_string((base + "path").c_str())->set(path.c_str());
    set_bool((base + "readonly").c_str(), ro);
    set_bool((base + "status").c_str(), true);
  }
  // Builds, resets as at power-on, starts drive 0's motor with DMA enabled.
  void start() {
    build();
    ASSERT_NE(nullptr, theFloppyController);
    kv_devices.reset(KV_RESET_HARDWARE);
    out(0xD4, 0x00);  // the cascade, as the firmware unmasks it
    out(0x3F2, 0x1C);
  }
  void TearDown() override {
    kv_devices.pluginHardDrive = &kv_devices.stubHardDrive;
    DeviceMachine::TearDown();
  }

  void out(uint16_t port, uint8_t v) { kv_devices.outp(port, v, 1); }
  uint8_t in(uint16_t port) { return (uint8_t)kv_devices.inp(port, 1); }
  uint8_t msr() { return in(0x3F4); }
  bool irq6() { return (thePic->s.master_pic.IRQ_in & 0x40) != 0; }
  kv_floppy_ctrl_c &fdc() { return *theFloppyController; }

  // Channel 2 as firmware sets it: mask, mode, flip-flop, address, count,
  // page 0x81, unmask.
  void dma(uint8_t mode, uint32_t addr, uint32_t bytes) {
    out(0x0A, 0x06);
    out(0x0B, mode);
    out(0x0C, 0x00);
    out(0x04, (uint8_t)addr);
    out(0x04, (uint8_t)(addr >> 8));
    out(0x05, (uint8_t)(bytes - 1));
    out(0x05, (uint8_t)((bytes - 1) >> 8));
    out(0x81, (uint8_t)(addr >> 16));
    out(0x0A, 0x02);
  }
  // Each command byte waits for the controller to ask for it.
  void command(const std::vector<uint8_t> &bytes) {
    for (uint8_t b : bytes) {
      EXPECT_EQ(0x80, msr() & 0xC0) << "before byte 0x" << std::hex << (int)b;
      out(0x3F5, b);
    }
  }
  std::vector<uint8_t> results() {
    std::vector<uint8_t> r;
    while ((msr() & 0xC0) == 0xC0 && r.size() < 16) r.push_back(in(0x3F5));
    return r;
  }
  // Grants the bus while DMA is requested and steps time until done() or
  // the bound; returns the microseconds that passed.
  uint64_t run_until(const std::function<bool()> &done, uint64_t max_us = 3000000) {
    uint64_t t = 0;
    for (;;) {
      for (int g = 0; kv_pc_system.get_HRQ() && g < 70000; g++) DEV_dma_raise_hlda();
      if (done() || t >= max_us) return t;
      kv_pc_system.tickn(10);
      t += 10;
    }
  }
  uint64_t run_to_result() {
    return run_until([this] { return (msr() & 0xC0) == 0xC0; });
  }
  // A data command byte string: opcode, drive/head, C, H, S, N=2, EOT, gap, DTL.
  static std::vector<uint8_t> rw(uint8_t op, uint8_t drv, uint8_t c, uint8_t h, uint8_t sec,
                                 uint8_t eot) {
    return {op, (uint8_t)(h << 2 | drv), c, h, sec, 2, eot, 0x1B, 0xFF};
  }
  std::string mem(uint32_t addr, uint32_t n) {
    std::string s(n, '\0');
    for (uint32_t i = 0; i < n; i++) kv_mem.readPhysicalPage(nullptr, addr + i, 1, &s[i]);
    return s;
  }
  void poke(uint32_t addr, const std::string &s) {
    for (uint32_t i = 0; i < s.size(); i++)
      kv_mem.writePhysicalPage(nullptr, addr + i, 1, (void *)&s[i]);
  }
  std::string image(const std::string &name, const std::string &data) {
    std::string p = dir + "/" + name;
    kvtest::write_file(p, data);
    return p;
  }

  std::string dir;
};

}  // namespace floppytest
