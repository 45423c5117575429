// Fuzz targets over what a device or the debugger stub reads from outside:
// the CMOS image, the Cirrus BitBLT register block, the debugger's packets,
// network frames, and the command bytes and packets a driver gives the
// floppy and ATA controllers and the sound card. The devices run on a machine built in the process for each input,
// as the suite's device tests build it.
#include <sys/socket.h>
#include <sys/stat.h>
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
#include "iodev/eth_vnet.h"
#include "iodev/floppy.h"
#include "iodev/harddrv.h"
#include "iodev/hdimage.h"
#include "iodev/iodev.h"
#include "iodev/ne2k.h"
#include "iodev/sb16.h"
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

void set_num(const char *path, int64_t v) { SIM->get_param_num(path)->set(v); }
void set_bool(const char *path, bool v) { SIM->get_param_bool(path)->set(v); }
void set_text(const char *path, const std::string &v) { SIM->get_param_string(path)->set(v.c_str()); }

// A sparse file of size bytes in the scratch folder.
std::string sized_file(const char *name, uint64_t size) {
  const std::string path = kv_fuzz_write_file(name, "", 0);
  if (truncate(path.c_str(), (off_t)size) != 0) abort();
  return path;
}

// Emulated time in steps of 10 us, the processor granting the bus whenever
// DMA asks for it.
void run_with_dma(unsigned us) {
  for (unsigned t = 0; t < us; t += 10) {
    for (unsigned g = 0; kv_pc_system.get_HRQ() && g < 70000; g++) DEV_dma_raise_hlda();
    kv_pc_system.tickn(10);
  }
}

// A DMA channel as a driver sets it up: masked, mode, address (page 2, or
// word page 4 for the 16-bit channels), count, unmasked.
void program_dma(unsigned ch, uint8_t mode, uint16_t count) {
  static const uint8_t pages[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
  const unsigned c = ch & 3;
  const bool wide = ch >= 4;
  const uint16_t mask = wide ? 0xD4 : 0x0A, modep = wide ? 0xD6 : 0x0B, ff = wide ? 0xD8 : 0x0C;
  const uint16_t addr = wide ? 0xC0 + 4 * c : 2 * c, cnt = wide ? 0xC2 + 4 * c : 2 * c + 1;
  kv_devices.outp(mask, 4 | c, 1);
  kv_devices.outp(modep, (mode & 0xFC) | c, 1);
  kv_devices.outp(ff, 0, 1);
  kv_devices.outp(addr, 0, 1);
  kv_devices.outp(addr, 0, 1);
  kv_devices.outp(cnt, count & 0xFF, 1);
  kv_devices.outp(cnt, count >> 8, 1);
  kv_devices.outp(pages[ch & 7], wide ? 4 : 2, 1);
  kv_devices.outp(mask, c, 1);
}

// A driver's side of a device at port level. Each operation is a byte, its
// kind in the top three bits and the port (from the table) in the rest,
// then its operands: a byte written, a byte read, a word written, a run of
// word reads (a data phase), emulated time with DMA, a DMA channel set up,
// a run of word or byte writes (a packet, a command string). The emulated
// time of one input is bounded, so it stays well inside a second.
void run_port_program(const uint8_t *data, size_t size, const uint16_t *ports, unsigned nports) {
  size_t k = 0;
  auto next = [&]() -> unsigned { return k < size ? data[k++] : 0u; };
  unsigned time_left = 200000;
  while (k < size) {
    const unsigned op = data[k++];
    const uint16_t port = ports[(op & 0x1F) % nports];
    switch (op >> 5) {
      case 0: kv_devices.outp(port, next(), 1); break;
      case 1: (void)kv_devices.inp(port, 1); break;
      case 2: {
        const unsigned lo = next();
        kv_devices.outp(port, lo | next() << 8, 2);
        break;
      }
      case 3:
        for (unsigned n = (next() + 1) * 16; n > 0; n--) (void)kv_devices.inp(port, 2);
        break;
      case 4: {
        unsigned us = ((op & 0x1F) + 1) * 200;
        if (us > time_left) us = time_left;
        time_left -= us;
        run_with_dma(us);
        break;
      }
      case 5: {
        const unsigned mode = next(), lo = next();
        program_dma(op & 7, (uint8_t)mode, (uint16_t)(lo | next() << 8));
        break;
      }
      case 6:
        for (unsigned n = next() & 0x1F; n > 0; n--) {
          const unsigned lo = next();
          kv_devices.outp(port, lo | next() << 8, 2);
        }
        break;
      default:
        for (unsigned n = next() & 0x1F; n > 0; n--) kv_devices.outp(port, next(), 1);
        break;
    }
  }
}

}  // namespace

// A floppy image and a driver's commands to the controller. The first byte
// picks the media type (or detection from the size), whether the size is in
// bytes or sectors and the write protection; three bytes give the image's
// size, one the drive type; the rest is a port program.
int kv_fuzz_floppy(const uint8_t *data, size_t size) {
  if (size < 5) return 0;
  static const int media[] = {KV_FLOPPY_1_44, KV_FLOPPY_1_2,  KV_FLOPPY_2_88, KV_FLOPPY_720K, KV_FLOPPY_360K,
                              KV_FLOPPY_160K, KV_FLOPPY_180K, KV_FLOPPY_320K, KV_FLOPPY_AUTO};
  uint64_t bytes = data[1] | data[2] << 8 | (uint64_t)data[3] << 16;
  if (data[0] & 0x40) bytes = (bytes & 0x3FFF) * 512;
  const std::string path = sized_file("floppy.img", bytes);
  {
    machine_c m;
    set_text("floppy.0.path", path);
    set_num("floppy.0.type", media[(data[0] & 0x0F) % 9]);
    set_num("floppy.0.devtype", KV_FDD_525DD + data[4] % 5);
    set_bool("floppy.0.readonly", (data[0] & 0x20) != 0);
    set_bool("floppy.0.status", true);
    m.build();
    if (!theFloppyController) kv_fuzz_fail("floppy", data, size, "no floppy controller was built");
    kv_devices.outp(0xD4, 0, 1);  // the cascade, as firmware unmasks it
    static const uint16_t ports[] = {0x3F0, 0x3F1, 0x3F2, 0x3F3, 0x3F4, 0x3F5, 0x3F7};
    run_port_program(data + 5, size - 5, ports, 7);
  }
  return 0;
}

// The ATA controller's first channel with a hard disk as master and a
// CD-ROM as slave: the first byte gives the disc's size in 16-block steps,
// the rest is a port program (commands, ATAPI packets, data phases).
int kv_fuzz_ata(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const std::string disk = sized_file("disk.img", 20 * 16 * 63 * 512);
  const std::string iso = sized_file("cd.iso", (1 + data[0] * 16u) * 2048);
  {
    machine_c m;
    set_bool("misc.plugin_ctrl.pci_ide", false);
    set_bool("ata.0.master.present", true);
    set_num("ata.0.master.type", KV_ATA_DEVICE_DISK);
    set_text("ata.0.master.path", disk);
    set_num("ata.0.master.mode", KV_HDIMAGE_MODE_FLAT);
    set_num("ata.0.master.cylinders", 20);
    set_num("ata.0.master.heads", 16);
    set_num("ata.0.master.spt", 63);
    set_bool("ata.0.slave.present", true);
    set_num("ata.0.slave.type", KV_ATA_DEVICE_CDROM);
    set_text("ata.0.slave.path", iso);
    set_bool("ata.0.slave.status", true);
    m.build();
    if (!theHardDrive) kv_fuzz_fail("ata", data, size, "no ATA controller was built");
    static const uint16_t ports[] = {0x1F0, 0x1F1, 0x1F2, 0x1F3, 0x1F4, 0x1F5, 0x1F6, 0x1F7, 0x3F6, 0x3F7};
    run_port_program(data + 1, size - 1, ports, 10);
  }
  return 0;
}

// The sound card: the first byte picks the MIDI and wave output (none or a
// file of each kind), the rest is a port program over the DSP, mixer, MPU,
// OPL and emulator control ports.
int kv_fuzz_sb16(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static const int modes[] = {0, 2, 3, 0};
  {
    machine_c m;
    set_bool("sound.sb16.enabled", true);
    set_num("sound.sb16.midimode", modes[data[0] & 3]);
    set_num("sound.sb16.wavemode", modes[data[0] >> 2 & 3]);
    set_num("sound.sb16.loglevel", data[0] >> 4 & 7);
    set_text("sound.sb16.midifile", kv_fuzz_scratch() + "/sb16.mid");
    set_text("sound.sb16.wavefile", kv_fuzz_scratch() + "/sb16.wav");
    set_text("sound.sb16.logfile", kv_fuzz_scratch() + "/sb16.log");
    m.build();
    if (!theSB16Device) kv_fuzz_fail("sb16", data, size, "no sound card was built");
    static const uint16_t ports[] = {0x220, 0x221, 0x222, 0x223, 0x224, 0x225, 0x226, 0x228, 0x229, 0x22A, 0x22C,
                                     0x22E, 0x22F, 0x330, 0x331, 0x333, 0x388, 0x389, 0x38A, 0x38B};
    run_port_program(data + 1, size - 1, ports, 20);
  }
  return 0;
}

namespace {

unsigned vnet_bad_reply;
void vnet_rx(void *, const void *, unsigned len) {
  if (len < 14 || len > KV_VNET_PACKET_MAX) vnet_bad_reply = len;
}

unsigned sum16(const uint8_t *p, size_t n, uint32_t sum = 0) {
  for (size_t i = 0; i < n; i++) sum += (i & 1) ? p[i] : (uint32_t)p[i] << 8;
  while (sum > 0xFFFF) sum = (sum >> 16) + (sum & 0xFFFF);
  return sum;
}

void put16(uint8_t *p, unsigned v) {
  p[0] = (uint8_t)(v >> 8);
  p[1] = (uint8_t)v;
}

}  // namespace

// Frames from the guest into the virtual network back-end, with its DHCP
// and TFTP servers over a root folder holding one file. Each frame is led
// by a byte of flags and its length in two bytes. The flags make the
// addresses the back-end's and the guest's, set the IPv4 total length and
// checksum, and the ICMP checksum or UDP length, so that the fuzzer reaches
// the servers; the top flag lets the reply's time pass.
int kv_fuzz_vnet_frames(const uint8_t *data, size_t size) {
  static const uint8_t guest_mac[6] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
  static const uint8_t host_mac[6] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x54};
  const std::string root = kv_fuzz_scratch() + "/tftp";
  kv_fuzz_remove_tree(root);
  if (mkdir(root.c_str(), 0755) != 0) abort();
  std::string file(1300, 'x');
  for (size_t k = 0; k < file.size(); k++) file[k] = (char)(k * 7);
  kv_fuzz_write_file("tftp/boot.bin", file.data(), file.size());
  char *cwd = getcwd(nullptr, 0);
  if (chdir(kv_fuzz_scratch().c_str()) != 0) abort();  // the packet log goes there
  {
    machine_c m;
    logfunctions dev;
    dev.put("NE2K");
    vnet_bad_reply = 0;
    eth_pktmover_c *vnet = eth_locator_c::create("vnet", root.c_str(), guest_mac, vnet_rx, &dev, "");
    if (!vnet) kv_fuzz_fail("vnet_frames", data, size, "no virtual network back-end was made");
    static uint8_t frame[KV_VNET_PACKET_MAX];
    for (size_t at = 0; at + 3 <= size;) {
      const unsigned flags = data[at];
      size_t len = (size_t)data[at + 1] << 8 | data[at + 2];
      at += 3;
      if (len > 1514) len = 1514;
      if (len > size - at) len = size - at;
      memcpy(frame, data + at, len);
      at += len;
      if ((flags & 1) && len >= 12) {
        memcpy(frame, host_mac, 6);
        memcpy(frame + 6, guest_mac, 6);
      }
      uint8_t *ip = frame + 14;
      const unsigned ihl = len > 14 ? (ip[0] & 0x0F) * 4u : 0;
      if ((flags & 2) && len >= 34 && ihl >= 20 && 14 + ihl <= len) {
        put16(ip + 2, (unsigned)len - 14);
        put16(ip + 10, 0);
        put16(ip + 10, ~sum16(ip, ihl) & 0xFFFF);
      }
      if ((flags & 4) && len >= 34 && ihl >= 20 && 14 + ihl + 8 <= len) {
        uint8_t *l4 = ip + ihl;
        const size_t l4len = len - 14 - ihl;
        if (ip[9] == 1) {
          put16(l4 + 2, 0);
          put16(l4 + 2, ~sum16(l4, l4len) & 0xFFFF);
        } else if (ip[9] == 17) {
          put16(l4 + 4, (unsigned)l4len);
        }
      }
      vnet->sendpkt(frame, (unsigned)len);
      if (flags & 0x80) kv_pc_system.tickn(3000);
    }
    kv_pc_system.tickn(3000);
    delete vnet;
    if (vnet_bad_reply) kv_fuzz_fail("vnet_frames", data, size, "a reply frame of a length no card takes");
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
