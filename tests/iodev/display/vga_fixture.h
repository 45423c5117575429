// A machine with the VGA adapter drawing into a recording display.
#pragma once
#include <cstring>
#include <initializer_list>
#include <vector>

#include "iodev/display/vga.h"
#include "iodev/iodev_fixture.h"
#include "support/kv_recording_display.h"

namespace iodevtest {

struct port_write_t {
  uint16_t port;
  uint8_t value;
};

// One port access of a table: 'o' writes; 'i' reads and compares, or with
// length 0 only reads.
struct port_step_t {
  char op;
  uint16_t port;
  uint32_t value;
  unsigned len;
};

struct port_case_t {
  const char *name;
  std::vector<port_step_t> steps;
};

class VgaMachine : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    display = new kvtest::recording_display_c();
    kv_gui = display;
  }
  void TearDown() override {
    teardown();
    kv_gui = nullptr;
    delete display;
    display = nullptr;
    DeviceMachine::TearDown();
  }
  void build_vga() {
    build();
    vga = theVga;
    ASSERT_NE(vga, nullptr);
    display->clear();
  }

  void out(uint16_t port, uint32_t value, unsigned len = 1) { kv_devices.outp(port, value, len); }
  uint32_t in(uint16_t port, unsigned len = 1) { return kv_devices.inp(port, len); }
  void run_steps(const port_case_t &c) {
    for (size_t i = 0; i < c.steps.size(); i++) {
      const port_step_t &st = c.steps[i];
      if (st.op == 'o') {
        out(st.port, st.value, st.len);
      } else if (st.len == 0) {
        in(st.port);
      } else {
        EXPECT_EQ(st.value, in(st.port, st.len))
            << c.name << " step " << i << " port " << std::hex << st.port;
      }
    }
  }
  // Configuration cycles to the function in PCI slot 1 and guest-physical
  // byte accesses.
  uint32_t cfg_read(unsigned reg, unsigned len) {
    out(0xCF8, 0x80000000u | (0x10u << 8) | (reg & 0xFC), 4);
    return in((uint16_t)(0xCFC + (reg & 3)), len);
  }
  void cfg_write(unsigned reg, uint32_t value, unsigned len) {
    out(0xCF8, 0x80000000u | (0x10u << 8) | (reg & 0xFC), 4);
    out((uint16_t)(0xCFC + (reg & 3)), value, len);
  }
  uint8_t phys(kv_phy_address a) {
    uint8_t b = 0;
    kv_mem.readPhysicalPage(nullptr, a, 1, &b);
    return b;
  }
  void poke(kv_phy_address a, uint8_t b) { kv_mem.writePhysicalPage(nullptr, a, 1, &b); }
  void crtc(uint8_t index, uint8_t value) {
    out(0x3D4, index);
    out(0x3D5, value);
  }
  void seq(uint8_t index, uint8_t value) {
    out(0x3C4, index);
    out(0x3C5, value);
  }
  void gfx(uint8_t index, uint8_t value) {
    out(0x3CE, index);
    out(0x3CF, value);
  }
  // Attribute register write; the video stays enabled.
  void attr(uint8_t index, uint8_t value) {
    in(0x3DA);
    out(0x3C0, 0x20 | index);
    out(0x3C0, value);
  }

  // The usual 80 x 25 colour text mode.
  void program_text_mode() {
    static const uint8_t sq[5] = {0x03, 0x00, 0x03, 0x00, 0x02};
    static const uint8_t cr[25] = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00,
                                   0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                   0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
    static const uint8_t gc[9] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF};
    static const uint8_t ac[21] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
                                   0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};
    out(0x3C2, 0x67);
    for (unsigned i = 0; i < 5; i++) seq((uint8_t)i, sq[i]);
    crtc(0x11, 0x0E);
    for (unsigned i = 0; i < 25; i++) crtc((uint8_t)i, cr[i]);
    for (unsigned i = 0; i < 9; i++) gfx((uint8_t)i, gc[i]);
    for (unsigned i = 0; i < 21; i++) attr((uint8_t)i, ac[i]);
  }

  // 640 x 480 with 16 colours: identity palette, four planes at 0xA0000.
  void program_planar_640() {
    out(0x3C2, 0xE3);
    seq(1, 0x01);
    seq(2, 0x0F);
    seq(4, 0x06);
    crtc(0x01, 0x4F);
    crtc(0x07, 0x2E);
    crtc(0x09, 0x00);
    crtc(0x12, 0xDF);
    crtc(0x13, 0x28);
    crtc(0x17, 0xE3);
    gfx(5, 0x00);
    gfx(6, 0x05);
    gfx(8, 0xFF);
    for (unsigned i = 0; i < 16; i++) attr((uint8_t)i, (uint8_t)i);
    attr(0x10, 0x01);
    attr(0x12, 0x0F);
  }

  // The 10-bit split line through registers 0x18, 7 (bit 4) and 9 (bit 6),
  // the other bits of those as the 640 x 480 mode has them.
  void set_line_compare(unsigned lc) {
    crtc(0x18, (uint8_t)lc);
    crtc(0x07, (uint8_t)(0x2E | ((lc >> 8) & 1) << 4));
    crtc(0x09, 0x80);  // a change, so that bit 9 is taken over
    crtc(0x09, (uint8_t)(((lc >> 9) & 1) << 6));
  }

  // Moves emulated time (one tick per microsecond here) to t, outside the
  // retrace window unless asked.
  void advance_to(uint64_t t) {
    uint64_t now = kv_pc_system.time_ticks();
    if (t > now) kv_pc_system.tickn((uint32_t)(t - now));
  }
  void leave_retrace() {
    uint64_t t = kv_pc_system.time_usec();
    if (t % 13888 < 70) advance_to(t - t % 13888 + 100);
  }
  // Every tile of the announced screen dirty, then one update; the display
  // log holds only these calls.
  void full_update() {
    leave_retrace();
    display->clear();
    vga->s.vga_mem_updated = 1;
    memset(vga->s.vga_tile_updated, 0, sizeof(vga->s.vga_tile_updated));
    vga->update();
    vga->redraw_area(0, 0, old_iWidth, old_iHeight);
    vga->update();
  }
  uint8_t plane(unsigned p, unsigned offset) { return vga->s.memory[p * 0x10000 + offset]; }
  unsigned count_calls(const std::string &prefix) {
    unsigned n = 0;
    for (const std::string &c : display->calls) n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
  }

  kvtest::recording_display_c *display = nullptr;
  kv_vga_c *vga = nullptr;
};

}  // namespace iodevtest
