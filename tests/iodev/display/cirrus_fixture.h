// A machine with the Cirrus adapter: the CL-GD5446 in PCI slot 1 or the
// ISA CL-GD5430, ports, configuration cycles and guest-physical accesses.
#pragma once
#include <cstring>

#include "iodev/display/svga_cirrus.h"
#include "vga_fixture.h"

namespace iodevtest {

class CirrusMachine : public VgaMachine {
 protected:
  void build_cirrus(bool pci) {
    SIM->get_param_string("display.vga_extension")->set("cirrus");
    SIM->get_param_string("pci.slot.1")->set(pci ? "cirrus" : "");
    build_vga();
    svga = theSvga;
    ASSERT_NE(svga, nullptr);
    ASSERT_EQ((kv_vga_c *)svga, theVga);
    DEV_reset_devices(KV_RESET_HARDWARE);
  }
  void unlock() { seq(0x06, 0x12); }
  uint8_t seq_in(uint8_t index) {
    out(0x3C4, index);
    return (uint8_t)in(0x3C5);
  }
  uint8_t gfx_in(uint8_t index) {
    out(0x3CE, index);
    return (uint8_t)in(0x3CF);
  }
  uint8_t crtc_in(uint8_t index) {
    out(0x3D4, index);
    return (uint8_t)in(0x3D5);
  }
  // Cirrus mode with 8-bit pixels, unlocked, the given pitch in bytes.
  void cirrus_mode(unsigned pitch = 640) {
    unlock();
    seq(0x07, 0x01);
    crtc(0x13, (uint8_t)(pitch >> 3));
    crtc(0x1B, (uint8_t)((pitch >> 7) & 0x10));
  }

  uint8_t *vram() { return svga->s.memory; }

  kv_svga_cirrus_c *svga = nullptr;
};

}  // namespace iodevtest
