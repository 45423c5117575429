// Display-adapter benchmarks on the whole device layer with the headless
// display: display-memory bytes written per host second by a guest filling
// the 16-colour planar window, the text buffer and the extension's linear
// frame buffer (guest bench_vgafill), and the host time of one full
// 640 x 480 16-colour redraw; then the same fills through the Cirrus
// adapter's bank window and linear frame buffer, its BitBLT engine's
// 1024 x 768 x 16 copy and fill, and one full redraw of that mode onto a
// 32-bit recording display.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_machine.h"
#include "config.h"
#include "cpu/cpu.h"
#include "cpu/decoder.h"
#include "gui/gui.h"
#include "gui/nogui.h"
#include "gui/siminterface.h"
#include "iodev/iodev.h"
#include "iodev/display/svga_cirrus.h"
#include "iodev/display/vga.h"
#include "memory/memory.h"
#include "pc_system.h"
#include "tests/cpu/loop_machine.h"
#include "tests/support/kv_recording_display.h"

namespace {

const unsigned kRuns = 3;
const uint32_t kLoad = 0x100000;

void out(uint16_t port, uint32_t value, unsigned len = 1) { kv_devices.outp(port, value, len); }
void seq(uint8_t i, uint8_t v) { out(0x3C4, i), out(0x3C5, v); }
void gfx(uint8_t i, uint8_t v) { out(0x3CE, i), out(0x3CF, v); }
void crtc(uint8_t i, uint8_t v) { out(0x3D4, i), out(0x3D5, v); }
void vbe(uint16_t i, uint16_t v) { out(0x1CE, i, 2), out(0x1CF, v, 2); }

// Best of kRuns: display-memory bytes per host second of passes x bytes
// written from base.
double fill_rate(const std::vector<uint8_t> &image, uint32_t base, uint32_t bytes,
                 uint32_t passes) {
  double best = 0;
  for (unsigned run = 0; run < kRuns; run++) {
    kv_bench_restart(image, kLoad);
    kv_cpu.gen_reg[KV_64BIT_REG_RDX].dword.erx = base;
    kv_cpu.gen_reg[KV_64BIT_REG_RCX].dword.erx = bytes;
    kv_cpu.gen_reg[KV_64BIT_REG_RBX].dword.erx = passes;
    auto t0 = std::chrono::steady_clock::now();
    kv_cpu_c::cpu_loop(0);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double rate = (double)bytes * passes / s;
    if (rate > best) best = rate;
  }
  return best;
}

void planar_640() {
  out(0x3C2, 0xE3);
  seq(1, 0x01);
  seq(2, 0x0F);
  seq(4, 0x06);
  crtc(0x11, 0x00);
  const uint8_t cr[][2] = {{0x01, 0x4F}, {0x07, 0x3E}, {0x12, 0xDF}, {0x13, 0x28}, {0x17, 0xE3}};
  for (const auto &c : cr) crtc(c[0], c[1]);
  gfx(5, 0x00);
  gfx(6, 0x05);
  gfx(8, 0xFF);
  kv_devices.inp(0x3DA, 1);
  for (uint8_t i = 0; i < 16; i++) out(0x3C0, i), out(0x3C0, i);
  out(0x3C0, 0x30), out(0x3C0, 0x01);
  out(0x3C0, 0x20);
}

// The machine again with the Cirrus CL-GD5446 in PCI slot 1.
void rebuild_with_cirrus() {
  kv_bench_rebuild_devices(0x404, [] {
    SIM->get_param_string("display.vga_extension")->set("cirrus");
    SIM->get_param_string("pci.slot.1")->set("cirrus");
  });
}

// One BitBLT of the whole 1024 x 768 x 16 screen started through GR31:
// bytes per host second, best of 5.
double blt_rate(uint8_t mode, uint8_t modeext, uint32_t src, uint32_t dst) {
  const unsigned width = 2048, height = 768, pitch = 2048;
  const uint8_t regs[][2] = {
      {0x20, (width - 1) & 0xFF}, {0x21, (width - 1) >> 8}, {0x22, (height - 1) & 0xFF},
      {0x23, (height - 1) >> 8},  {0x24, pitch & 0xFF},     {0x25, pitch >> 8},
      {0x26, pitch & 0xFF},       {0x27, pitch >> 8},       {0x28, (uint8_t)dst},
      {0x29, (uint8_t)(dst >> 8)}, {0x2A, (uint8_t)(dst >> 16)}, {0x2C, (uint8_t)src},
      {0x2D, (uint8_t)(src >> 8)}, {0x2E, (uint8_t)(src >> 16)}, {0x2F, 0},
      {0x30, mode},               {0x32, 0x0D},             {0x33, modeext}};
  double best = 0;
  for (unsigned run = 0; run < 5; run++) {
    for (const auto &r : regs) gfx(r[0], r[1]);
    auto t0 = std::chrono::steady_clock::now();
    gfx(0x31, 0x02);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double rate = (double)width * height / s;
    if (rate > best) best = rate;
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : KV_BENCH_GUEST_BIN;
  std::vector<uint8_t> image;
  // The default speed: the update timer runs as often as in a default run.
  if (!kv_bench_machine("bench_vga", path, 4000000, &image)) return 1;
  kv_install_headless_display();
  kv_bench_devices(0x404);
  if (!theVga) {
    fprintf(stderr, "bench_vga: no display adapter\n");
    return 1;
  }

  const double ram = fill_rate(image, 0x400000, 0x10000, 64);
  planar_640();
  const double planar = fill_rate(image, 0xA0000, 0x10000, 64);
  gfx(6, 0x0E);  // text mode, 0xB8000
  seq(2, 0x03);
  const double text = fill_rate(image, 0xB8000, 0x8000, 128);
  vbe(1, 1024), vbe(2, 768), vbe(3, 32), vbe(4, 0x41);
  const double lfb = fill_rate(image, 0xE0000000, 1024 * 768 * 4, 4);
  vbe(4, 0x00);
  printf("display-memory writes by a guest (rep stosb), best of %u runs:\n", kRuns);
  printf("  guest RAM, for scale:    %6.1f million bytes/s\n", ram / 1e6);
  printf("  16-colour planar window: %6.1f million bytes/s (floor: 10)\n", planar / 1e6);
  printf("  text buffer:             %6.1f million bytes/s (floor: 10)\n", text / 1e6);
  printf("  linear frame buffer:     %6.1f million bytes/s (floor: 15)\n", lfb / 1e6);

  // One full redraw: every tile of 640 x 480 with 16 colours.
  planar_640();
  for (uint32_t i = 0; i < 0x10000; i++)
    for (unsigned p = 0; p < 4; p++) theVga->s.memory[p * 0x10000 + i] = (uint8_t)(i * (p + 3));
  kv_pc_system.tickn(800);  // outside the retrace window
  theVga->s.vga_mem_updated = 1;
  theVga->update();
  double best = 0;
  for (unsigned run = 0; run < 5; run++) {
    theVga->redraw_area(0, 0, 640, 480);
    auto t0 = std::chrono::steady_clock::now();
    theVga->update();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (run == 0 || s < best) best = s;
  }
  printf("full 640 x 480 16-colour redraw: %.2f ms (floor: 10 ms)\n", best * 1e3);

  // Cirrus: 1024 x 768 x 16, single 4 KiB banking, the frame buffer at
  // 0xE0000000.
  rebuild_with_cirrus();
  seq(0x06, 0x12);
  seq(0x07, 0x07);
  crtc(0x13, 0x00);
  crtc(0x1B, 0x10);
  gfx(0x0B, 0x00);
  gfx(0x09, 0x00);
  kv_bench_pci_write(0x10, 0x10, 0xE0000000, 4);  // the card's BAR0
  // The guest stores 0x5A in its first pass, one more in each further one:
  // both fills must have reached video memory.
  const uint8_t *vram = theVga->s.memory;
  const double cirrus_bank = fill_rate(image, 0xA0000, 0x10000, 64);
  const bool bank_ok = vram[0xFFFF] == 0x5A + 63;
  const double cirrus_lfb = fill_rate(image, 0xE0000000, 1024 * 768 * 2, 4);
  if (!bank_ok || vram[1024 * 768 * 2 - 1] != 0x5A + 3) {
    fprintf(stderr, "bench_vga: the Cirrus fills did not reach video memory\n");
    return 1;
  }
  printf("Cirrus video-memory writes by a guest (rep stosb), best of %u runs:\n", kRuns);
  printf("  bank window:             %6.1f million bytes/s (floor: 15)\n", cirrus_bank / 1e6);
  printf("  linear frame buffer:     %6.1f million bytes/s (floor: 15)\n", cirrus_lfb / 1e6);

  for (uint32_t i = 0; i < 2048 * 768; i++) theVga->s.memory[i] = (uint8_t)(i * 7);
  const double copy = blt_rate(0x10, 0x00, 0x000000, 0x180000);
  gfx(0x01, 0x1F), gfx(0x11, 0xF8);
  const double fill = blt_rate(0xD0, 0x04, 0, 0x000000);
  if (theVga->s.memory[0x180000 + 2047] != (uint8_t)(2047 * 7) || theVga->s.memory[100] != 0x1F) {
    fprintf(stderr, "bench_vga: the BitBLTs did not draw\n");
    return 1;
  }
  printf("Cirrus BitBLT, 1024 x 768 x 16 through GR31, best of 5:\n");
  printf("  screen-to-screen copy:   %6.1f MB/s (floor: 200)\n", copy / 1e6);
  printf("  solid fill:              %6.1f MB/s (floor: 200)\n", fill / 1e6);

  // One full redraw of 1024 x 768 x 16 onto a 32-bit recording display.
  kvtest::recording_display_c recorder;
  recorder.set_host_format(32, true, 1024, 768);
  kv_gui_c *headless = kv_gui;
  kv_gui = &recorder;
  seq(0x07, 0x07);
  crtc(0x01, 0x7F);
  crtc(0x12, 0xFF);
  crtc(0x07, 0x42);
  crtc(0x13, 0x00);
  crtc(0x1B, 0x10);
  kv_svga_cirrus_c *svga = theSvga;
  svga->svga_update();
  double redraw = 0;
  for (unsigned run = 0; run < 5; run++) {
    recorder.clear();
    svga->redraw_area(0, 0, 1024, 768);
    auto t0 = std::chrono::steady_clock::now();
    svga->svga_update();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (run == 0 || s < redraw) redraw = s;
  }
  kv_gui = headless;
  printf("full 1024 x 768 x 16 Cirrus redraw onto 32 bits: %.2f ms, %zu tiles (floor: 20 ms)\n",
         redraw * 1e3, recorder.calls.size());
  return 0;
}
