// Fuzz targets over what a device or the debugger stub reads from outside:
// the CMOS image, the Cirrus BitBLT register block and the debugger's
// packets. The devices run on a machine built in the process for each input,
// as the suite's device tests build it.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "config.h"
#include "fuzz_support.h"
#include "gdbstub.h"
#include "gui/nogui.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "iodev/iodev.h"
#include "iodev/ne2k.h"
#include "iodev/svga_cirrus.h"
#include "memory/memory.h"
#include "pc_system.h"

namespace {

void no_intr(bool) {}
void no_reset(unsigned) {}

void clear_timers() {
  for (unsigned i = kv_pc_system.numTimers; i-- > 1;) {
    kv_pc_system.deactivate_timer(i);
    kv_pc_system.unregisterTimer(i);
  }
}

// The parameter tree, the timer service, 4 MiB of memory and a processor
// that ignores its INTR and reset lines; the devices come with build().
class machine_c {
 public:
  machine_c() {
    kv_fuzz_quiet_logs();
    kv_delete_siminterface();
    kv_init_siminterface();
    kv_init_options();
    SIM->init_save_restore();
    clear_timers();
    kv_pc_system.initialize(1000000);
    kv_pc_system.set_enable_a20(1);
    kv_mem.cleanup_memory();
    kv_mem.init_memory(4 << 20, 4 << 20);
    kv_cpu_links_t cpu = {};
    cpu.set_INTR = no_intr;
    cpu.reset = no_reset;
    kv_set_cpu_links(&cpu);
  }
  ~machine_c() {
    if (built) kv_devices.exit();
    clear_timers();
    if (display) kv_destroy_display();
    kv_set_cpu_links(nullptr);
    kv_mem.cleanup_memory();
    kv_delete_siminterface();
    kv_fuzz_quiet_logs();
  }
  void build() {
    display = kv_install_headless_display() == 1;
    DEV_init_devices();
    DEV_reset_devices(KV_RESET_HARDWARE);
    built = true;
  }

 private:
  bool built = false;
  bool display = false;
};

}  // namespace

// The CMOS image: the first byte picks its size (64 or 128) and whether the
// clock is taken from it; the rest is the image. Then the clock runs for
// a second and every register is read.
int kv_fuzz_cmos_image(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  uint8_t image[128] = {};
  const size_t len = data[0] & 1 ? 128 : 64;
  memcpy(image, data + 1, size - 1 < len ? size - 1 : len);
  const std::string path = kv_fuzz_write_file("cmos.img", image, len);
  {
    machine_c m;
    SIM->get_param_bool("clock_cmos.cmosimage.enabled")->set(true);
    SIM->get_param_string("clock_cmos.cmosimage.path")->set(path.c_str());
    SIM->get_param_bool("clock_cmos.cmosimage.rtc_init")->set((data[0] & 2) != 0);
    SIM->get_param_num("clock_cmos.time0")->set(1700000000);
    m.build();
    // Past one update cycle and a second: the clock runs from the image.
    for (unsigned t = 0; t < 3; t++) kv_pc_system.tickn(400000);
    for (unsigned r = 0; r < 128; r++) {
      kv_devices.outp(0x70, r, 1);
      (void)kv_devices.inp(0x71, 1);
    }
  }
  return 0;
}

// The BitBLT register block of the Cirrus adapter, written through its
// memory-mapped window at 0xB8000: the input is a list of (offset, value)
// pairs; an offset with the top bit set feeds the value to the display
// window (the source of a blit from the processor) instead.
int kv_fuzz_cirrus_blt(const uint8_t *data, size_t size) {
  machine_c m;
  SIM->get_param_string("display.vga_extension")->set("cirrus");
  SIM->get_param_string("pci.slot.1")->set("cirrus");
  m.build();
  if (!theSvga) kv_fuzz_fail("cirrus_blt", data, size, "no Cirrus adapter was built");
  // Unlocked, 8-bit pixels, a pitch of 1024, the register block mapped.
  const uint8_t setup[][3] = {{0xC4, 0x06, 0x12}, {0xC4, 0x07, 0x01}, {0xD4, 0x13, 0x80},
                              {0xC4, 0x17, 0x24}, {0xCE, 0x0B, 0x20}};
  for (const auto &s : setup) {
    kv_devices.outp(0x300 | s[0], s[1], 1);
    kv_devices.outp(0x301 | s[0], s[2], 1);
  }
  for (size_t k = 0; k + 1 < size; k += 2) {
    if (data[k] & 0x80)
      theSvga->mem_write(0xA0000 + (data[k] & 0x7F) * 0x101, data[k + 1]);
    else
      theSvga->mem_write(0xB8000 + (data[k] & 0x7F) + ((data[k] & 0x40) << 1), data[k + 1]);
  }
  // A blit still waiting for source bytes gets them.
  for (unsigned k = 0; k < 4096; k++) theSvga->mem_write(0xA0000 + (k & 0xFF), (uint8_t)k);
  for (unsigned off = 0; off < 0x100; off += 5) (void)theSvga->mem_read(0xB8000 + off);
  return 0;
}

// Frames from the network into an NE2000 card's receive ring: the first
// eight bytes are the ring (start, stop, current, boundary), the receive
// configuration, the interrupt mask and two bytes of the multicast filter;
// the rest is frames, each led by its length in one byte (times six). Then
// the driver reads the ring back by remote DMA and sends one frame.
int kv_fuzz_ne2k_frames(const uint8_t *data, size_t size) {
  if (size < 8) return 0;
  // The null back-end writes its packet logs into the working folder.
  char *cwd = getcwd(nullptr, 0);
  if (chdir(kv_fuzz_scratch().c_str()) != 0) abort();
  {
    machine_c m;
    SIM->get_param_bool("network.ne2k0.enabled")->set(true);
    m.build();
    kv_ne2k_c *card = theNE2kDevice[0];
    if (!card) kv_fuzz_fail("ne2k_frames", data, size, "no NE2000 card was built");
    const uint32_t base = card->s.base_address;
    auto out = [base](unsigned off, uint32_t v, unsigned len = 1) { kv_devices.outp((uint16_t)(base + off), v, len); };
    auto in = [base](unsigned off, unsigned len = 1) { return kv_devices.inp((uint16_t)(base + off), len); };
    // Stopped, word mode, the ring and filters, started.
    out(0x00, 0x21);
    out(0x0E, 0x49);
    out(0x0C, data[4]);
    out(0x01, data[0]);
    out(0x02, data[1]);
    out(0x03, data[3]);
    out(0x07, 0xFF);
    out(0x0F, data[5]);
    out(0x00, 0x61);
    for (int i = 0; i < 6; i++) out(0x01 + i, card->s.macaddr[2 * i]);
    out(0x07, data[2]);
    for (int i = 0; i < 8; i++) out(0x08 + i, data[6 + (i & 1)]);
    out(0x00, 0x22);
    for (size_t at = 8; at < size;) {
      const size_t len = (size_t)data[at++] * 6;
      const size_t have = size - at < len ? size - at : len;
      kv_ne2k_c::rx_handler(static_cast<logfunctions *>(card), data + at, (unsigned)have);
      at += have;
    }
    // The driver's side: status, the ring by remote DMA, one frame sent.
    (void)in(0x07);
    out(0x00, 0x22);
    out(0x0A, 0x00);
    out(0x0B, 0x01);
    out(0x08, 0x00);
    out(0x09, data[3]);
    out(0x00, 0x0A);
    for (unsigned k = 0; k < 0x80; k++) (void)in(0x10, 2);
    out(0x04, data[0]);
    out(0x05, 60);
    out(0x06, 0);
    out(0x00, 0x26);
    kv_pc_system.tickn(10000);
    (void)in(0x07);
  }
  if (cwd && chdir(cwd) != 0) abort();
  free(cwd);
  return 0;
}

namespace {

void no_run() {}

}  // namespace

// The debugger's side of a connection: the bytes arrive as they are, then
// the connection ends. Every reply is read away so the stub never waits.
int kv_fuzz_gdb_packets(const uint8_t *data, size_t size) {
  static bool memory = false;
  kv_fuzz_quiet_logs();
  if (!SIM) {
    kv_init_siminterface();
    kv_init_options();
  }
  if (!memory) {
    kv_mem.init_memory(1 << 20, 1 << 20);
    memory = true;
  }
  if (size > 65536) size = 65536;  // one socket buffer: written before the stub reads
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) abort();
  size_t off = 0;
  while (off < size) {
    const ssize_t n = write(fds[1], data + off, size - off);
    if (n <= 0) abort();
    off += (size_t)n;
  }
  shutdown(fds[1], SHUT_WR);
  std::thread drain([fd = fds[1]] {
    char sink[4096];
    while (read(fd, sink, sizeof(sink)) > 0) {
    }
  });
  (void)kv_gdbstub_serve(fds[0], no_run);
  close(fds[0]);
  drain.join();
  close(fds[1]);
  return 0;
}
