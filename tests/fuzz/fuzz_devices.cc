// Fuzz targets over what a device or the debugger stub reads from outside:
// the CMOS image, the Cirrus BitBLT register block, the debugger's packets,
// network frames, the command bytes and packets a driver gives the floppy
// and ATA controllers and the sound card, the USB schedule in guest RAM and
// USB packets. The devices run on a machine built in the process for each input,
// as the suite's device tests build it.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "fuzz_support.h"
#include "gdbstub.h"
#include "gui/nogui.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "iodev/network/eth_vnet.h"
#include "iodev/storage/floppy.h"
#include "iodev/storage/harddrv.h"
#include "iodev/storage/hdimage.h"
#include "iodev/iodev.h"
#include "iodev/network/ne2k.h"
#include "iodev/sound/sb16.h"
#include "iodev/display/svga_cirrus.h"
#include "iodev/usb/usb_hub.h"
#include "iodev/usb/usb_uhci.h"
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
// time and the port accesses of one input are bounded (a device may log
// each refused access), so it stays well inside a second.
void run_port_program(const uint8_t *data, size_t size, const uint16_t *ports, unsigned nports) {
  size_t k = 0;
  auto next = [&]() -> unsigned { return k < size ? data[k++] : 0u; };
  unsigned time_left = 200000;
  unsigned reads_left = 8192;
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
        for (unsigned n = (next() + 1) * 16; n > 0 && reads_left > 0; n--, reads_left--)
          (void)kv_devices.inp(port, 2);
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

// ------------------------------------------------------------------- USB

namespace {

const uint16_t kUhciIo = 0xC000;
const uint32_t kUhciDevfn = 0x0A;  // device 1, function 2
const uint32_t kScheduleBase = 0x20000;
const size_t kScheduleMax = 0x10000;

void pci_write(uint32_t devfn, unsigned reg, uint32_t value, unsigned len) {
  kv_devices.outp(0xCF8, 0x80000000u | (devfn << 8) | (reg & 0xFC), 4);
  kv_devices.outp((uint16_t)(0xCFC + (reg & 3)), value, len);
}

// A port string; a printer writes into the scratch folder.
std::string usb_port_text(const char *kind) {
  if (strcmp(kind, "printer:") != 0) return kind;
  return std::string(kind) + kv_fuzz_scratch() + "/usb.prn";
}

// A machine with the USB controller enabled, dev1 and dev2 on its root
// ports (empty for none), its window at 0xC000, bus mastering on.
kv_usb_uhci_c *usb_machine(machine_c &m, const char *dev1, const char *dev2) {
  // Plain VGA: the display extension's memory would cost most of each input.
  SIM->get_param_string("display.vga_extension")->set("none");
  SIM->get_param_bool("ports.usb.uhci.enabled")->set(true);
  SIM->get_param_string("ports.usb.uhci.port1.device")->set(usb_port_text(dev1).c_str());
  SIM->get_param_string("ports.usb.uhci.port2.device")->set(usb_port_text(dev2).c_str());
  m.build();
  if (!theUSB_UHCI) return nullptr;
  pci_write(kUhciDevfn, 0x20, kUhciIo, 4);
  pci_write(kUhciDevfn, 0x04, 0x05, 2);
  return theUSB_UHCI;
}

// The control pipe of a device stays inside its buffer and its states.
void check_usb_device(const char *target, const uint8_t *data, size_t size, usb_device_c *dev) {
  const auto &d = dev->d;
  if (d.setup_state < 0 || d.setup_state > 2) kv_fuzz_fail(target, data, size, "setup_state outside 0-2");
  // A stalled pipe keeps what the refused SETUP left; it runs no data stage
  // until the next good SETUP starts afresh.
  if (d.setup_state != 0 && !d.stall &&
      (d.setup_index < 0 || d.setup_index > d.setup_len || d.setup_len > USB_CONTROL_BUF_SIZE))
    kv_fuzz_fail(target, data, size, "control data stage outside the buffer");
  if (d.state < 0 || d.state == 2 || d.state > USB_STATE_CONFIGURED)
    kv_fuzz_fail(target, data, size, "device state outside the defined ones");
}

// What a hub port of the usb_requests target may be given.
const char *const kUsbKinds[] = {"mouse", "tablet", "keypad", "hub", "hub:2", "hub:8", "printer:", "none"};

}  // namespace

// The UHCI controller walking a frame list, queue heads and transfer
// descriptors made by the guest: a five-byte header (command bits, interrupt
// enables, start frame, frame count, devices and port resets), then the
// bytes at the frame list's base address, 0x20000. Devices: bits 0-1 pick
// root port 1's (mouse, tablet, keypad, printer), bits 2-3 port 2's (hub,
// two-port hub, none, printer); bits 4 and 5 reset and enable the ports;
// bit 6 plugs a tablet into the hub's port 1.
int kv_fuzz_uhci_schedule(const uint8_t *data, size_t size) {
  if (size < 5) return 0;
  static const char *const port1[] = {"mouse", "tablet", "keypad", "printer:"};
  static const char *const port2[] = {"hub", "hub:2", "", "printer:"};
  machine_c m;
  kv_usb_uhci_c *uhci = usb_machine(m, port1[data[4] & 3], port2[(data[4] >> 2) & 3]);
  if (!uhci) kv_fuzz_fail("uhci_schedule", data, size, "no UHCI controller was built");
  if (data[4] & 0x40) {
    if (kv_param_string_c *p = SIM->get_param_string("menu.runtime.usb.exthub1.port1.device"))
      p->set("tablet");
  }
  for (unsigned port = 0; port < 2; port++) {
    if (!(data[4] & (0x10 << port))) continue;
    const uint16_t sc = (uint16_t)(kUhciIo + 0x10 + 2 * port);
    kv_devices.outp(sc, 0x0200, 2);
    kv_devices.outp(sc, 0x0000, 2);
    kv_devices.outp(sc, 0x000E, 2);
  }
  const size_t n = size - 5 < kScheduleMax ? size - 5 : kScheduleMax;
  if (n) kv_mem.device_write(kScheduleBase, data + 5, (uint32_t)n);
  kv_devices.outp(kUhciIo + 0x08, kScheduleBase, 4);
  kv_devices.outp(kUhciIo + 0x06, data[2] & 0x0F, 2);
  kv_devices.outp(kUhciIo + 0x04, data[1] & 0x0F, 2);
  // Running, without the two resets (they end the schedule at once).
  kv_devices.outp(kUhciIo + 0x00, (data[0] | 0x01) & ~0x06u, 2);
  const unsigned frames = 1 + (data[3] & 0x0F);
  for (unsigned f = 0; f < frames; f++) uhci->usb_timer();
  (void)kv_devices.inp(kUhciIo + 0x02, 2);
  for (unsigned port = 0; port < 2; port++) {
    (void)kv_devices.inp((uint16_t)(kUhciIo + 0x10 + 2 * port), 2);
    if (usb_device_c *dev = uhci->hub.usb_port[port].device)
      check_usb_device("uhci_schedule", data, size, dev);
  }
  return 0;
}

// Packets straight to a USB device, as a controller hands them over: the
// first byte picks the device (mouse, tablet, keypad, hub, two-port hub,
// eight-port hub, printer; a hub gets a keypad on its port 1 and a mouse on
// its port 2), then records of three bytes (operation with the address in
// its high nibble, endpoint with a room multiplier in its high nibble,
// length) and their payload: 0 SETUP (8 bytes or what is left), 1 IN, 2 OUT
// (the payload is the data), 3 reset, 4 the device's frame, 5 attach or
// detach, 6 an unknown pid, 7 a new device string on a hub port (the length
// byte picks it). An IN gets a buffer of exactly its room, so a device that
// writes past it is caught. The device is made by the factory's makers
// without a machine around it: only the parameter tree and the factory in
// the registry's slot, which a hub needs for the devices behind it.
int kv_fuzz_usb_requests(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  kv_fuzz_quiet_logs();
  if (!SIM) {
    kv_init_siminterface();
    kv_init_options();
  }
  static kv_usb_devctl_c factory;
  kv_usb_devctl_stub_c *const registered = kv_devices.pluginUsbDevCtl;
  kv_devices.pluginUsbDevCtl = &factory;
  kv_usb_hub_reset_numbering();
  static const struct {
    usbdev_type type;
    int ports;
  } kinds[] = {{USB_DEV_TYPE_MOUSE, 0}, {USB_DEV_TYPE_TABLET, 0}, {USB_DEV_TYPE_KEYPAD, 0}, {USB_DEV_TYPE_HUB, 4},
               {USB_DEV_TYPE_HUB, 2},   {USB_DEV_TYPE_HUB, 8},    {USB_DEV_TYPE_PRINTER, 0}};
  const auto &kind = kinds[data[0] % 7];
  const std::string prn = kv_fuzz_scratch() + "/usb.prn";
  usb_device_c *root = kv_usb_device_makers[kind.type](kind.type, prn.c_str(), kind.ports);
  if (!root->get_connected() && !root->init()) kv_fuzz_fail("usb_requests", data, size, "the device did not connect");
  usb_hub_device_c *hub = kind.type == USB_DEV_TYPE_HUB ? static_cast<usb_hub_device_c *>(root) : nullptr;
  auto hub_port = [hub](unsigned port) {
    char path[24];
    snprintf(path, sizeof(path), "port%u.device", port + 1);
    return SIM->get_param_string(path, hub->hub.config);
  };
  if (hub) {
    hub_port(0)->set("keypad");
    hub_port(1)->set("mouse");
    root->timer();
  }
  root->usb_send_msg(USB_MSG_RESET);
  auto check_all = [&] {
    check_usb_device("usb_requests", data, size, root);
    for (unsigned i = 0; hub && i < hub->hub.n_ports; i++)
      if (usb_device_c *dev = hub->hub.usb_port[i].device) check_usb_device("usb_requests", data, size, dev);
  };
  for (size_t at = 1; at + 3 <= size;) {
    const uint8_t op = data[at], ep = data[at + 1], len = data[at + 2];
    at += 3;
    int room = len + ((ep >> 4) << 8);
    if (room > 0x500) room = 0x500;  // the most a descriptor asks for
    USBPacket p = {0, (uint8_t)(op >> 4), (uint8_t)(ep & 0x0F), nullptr, 0, nullptr};
    uint8_t *buf = nullptr;
    int r;
    switch (op & 7) {
      case 0:
      case 2: {
        const bool setup = (op & 7) == 0;
        size_t n = setup ? 8 : (size_t)room;
        if (n > size - at) n = size - at;
        buf = new uint8_t[n];
        if (n) memcpy(buf, data + at, n);
        at += n;
        p.pid = setup ? USB_TOKEN_SETUP : USB_TOKEN_OUT;
        if (setup) p.devep = 0;
        p.data = buf;
        p.len = (int)n;
        r = root->handle_packet(&p);
        if (r < USB_RET_ASYNC) kv_fuzz_fail("usb_requests", data, size, "result below -5");
        if (!setup && r > p.len) kv_fuzz_fail("usb_requests", data, size, "OUT took more bytes than it was given");
        break;
      }
      case 1:
        buf = new uint8_t[(size_t)room];
        p.pid = USB_TOKEN_IN;
        p.data = buf;
        p.len = room;
        r = root->handle_packet(&p);
        if (r < USB_RET_ASYNC) kv_fuzz_fail("usb_requests", data, size, "result below -5");
        break;
      case 3:
        root->usb_send_msg(USB_MSG_RESET);
        break;
      case 4:
        root->timer();
        break;
      case 5:
        root->usb_send_msg(ep & 1 ? USB_MSG_DETACH : USB_MSG_ATTACH);
        break;
      case 6:
        p.pid = ep == USB_TOKEN_SETUP || ep == USB_TOKEN_IN || ep == USB_TOKEN_OUT ? 0 : ep;
        if (root->handle_packet(&p) != USB_RET_STALL)
          kv_fuzz_fail("usb_requests", data, size, "an unknown pid was not stalled");
        break;
      default:
        if (hub) hub_port(ep % hub->hub.n_ports)->set(usb_port_text(kUsbKinds[len % 8]).c_str());
        break;
    }
    delete[] buf;
    check_all();
  }
  delete root;
  kv_devices.pluginUsbDevCtl = registered;
  return 0;
}

namespace {

typedef std::vector<uint8_t> usb_bytes_t;

// Seeds of usb_requests: records as the target reads them.
struct usb_script_c {
  usb_bytes_t b;
  explicit usb_script_c(uint8_t kind) : b{kind} {}
  void rec(uint8_t op, uint8_t addr, uint8_t ep, int room) {
    b.push_back((uint8_t)(op | addr << 4));
    b.push_back((uint8_t)(ep | (room >> 8) << 4));
    b.push_back((uint8_t)room);
  }
  void setup(uint8_t addr, uint8_t type, uint8_t req, uint16_t value, uint16_t index, uint16_t len) {
    rec(0, addr, 0, 8);
    const uint8_t s[8] = {type, req, (uint8_t)value, (uint8_t)(value >> 8), (uint8_t)index, (uint8_t)(index >> 8),
                          (uint8_t)len, (uint8_t)(len >> 8)};
    b.insert(b.end(), s, s + 8);
  }
  void in(uint8_t addr, uint8_t ep, int room) { rec(1, addr, ep, room); }
  void out(uint8_t addr, uint8_t ep, const usb_bytes_t &data) {
    rec(2, addr, ep, (int)data.size());
    b.insert(b.end(), data.begin(), data.end());
  }
  // A control read: SETUP, INs of 64 until all is read, the OUT status.
  void read(uint8_t addr, uint8_t type, uint8_t req, uint16_t value, uint16_t index, uint16_t len) {
    setup(addr, type, req, value, index, len);
    for (int left = len; left >= 0; left -= 64) in(addr, 0, 64);
    out(addr, 0, {});
  }
  // A control write without data: SETUP and the IN status.
  void write(uint8_t addr, uint8_t type, uint8_t req, uint16_t value, uint16_t index) {
    setup(addr, type, req, value, index, 0);
    in(addr, 0, 0);
  }
  void enumerate(uint8_t addr) {
    read(0, 0x80, 0x06, 0x0100, 0, 8);
    write(0, 0x00, 0x05, addr, 0);
    read(addr, 0x80, 0x06, 0x0100, 0, 18);
    read(addr, 0x80, 0x06, 0x0200, 0, 255);
    for (uint16_t s = 0; s < 6; s++) read(addr, 0x80, 0x06, (uint16_t)(0x0300 | s), 0x0409, 255);
    write(addr, 0x00, 0x09, 1, 0);
    read(addr, 0x80, 0x00, 0, 0, 2);
    read(addr, 0x80, 0x08, 0, 0, 1);
    read(addr, 0x80, 0x0A, 0, 0, 1);
    write(addr, 0x00, 0x03, 1, 0);
  }
};

// Seeds of uhci_schedule: a header and the bytes at the frame list's base.
struct uhci_image_c {
  usb_bytes_t b;
  uint32_t next_td = 0x400;
  uint32_t next_buf = 0x1000;
  uhci_image_c(uint8_t cmd, uint8_t intr, uint8_t frames, uint8_t devices) : b(5 + 0x2000) {
    b[0] = cmd;
    b[1] = intr;
    b[2] = 0;
    b[3] = frames;
    b[4] = devices;
  }
  void put32(uint32_t off, uint32_t v) {
    for (int k = 0; k < 4; k++) b[5 + off + k] = (uint8_t)(v >> (8 * k));
  }
  uint32_t addr(uint32_t off) const { return kScheduleBase + off; }
  void frames_to(uint32_t entry) {
    for (uint32_t f = 0; f < 16; f++) put32(4 * f, entry);
  }
  // Every frame to one queue head at 0x100, with the given link, whose
  // element is the next descriptor made.
  void one_queue(uint32_t link) {
    frames_to(addr(0x100) | 2);
    put32(0x100, link);
    put32(0x104, addr(next_td));
  }
  uint32_t buffer(const usb_bytes_t &data, uint32_t room) {
    const uint32_t off = next_buf;
    for (size_t k = 0; k < data.size(); k++) b[5 + off + k] = data[k];
    next_buf += (room + 15) & ~15u;
    return off;
  }
  // A descriptor linked to the next one (depth first when vf); its offset.
  uint32_t td(uint8_t pid, uint8_t devaddr, uint8_t ep, unsigned maxlen, unsigned toggle, uint32_t buf_off,
              bool vf, bool last, uint32_t extra = 0) {
    const uint32_t off = next_td;
    next_td += 0x20;
    put32(off, last ? 1u : addr(next_td) | (vf ? 4u : 0u));
    put32(off + 4, (1u << 23) | (3u << 27) | extra);
    put32(off + 8, (((maxlen - 1) & 0x7FF) << 21) | (toggle & 1) << 19 | (uint32_t)(ep & 15) << 15 |
                       (uint32_t)(devaddr & 127) << 8 | pid);
    put32(off + 12, addr(buf_off));
    return off;
  }
  // A control transfer of 8-byte data packets; ends with its status stage.
  void control(uint8_t devaddr, const usb_bytes_t &setup, unsigned len, bool vf, bool last) {
    td(USB_TOKEN_SETUP, devaddr, 0, 8, 0, buffer(setup, 8), vf, false);
    const bool in = setup[0] & 0x80;
    const uint32_t data = buffer({}, len);
    unsigned toggle = 1;
    for (unsigned o = 0; o < len; o += 8, toggle ^= 1)
      td(in ? USB_TOKEN_IN : USB_TOKEN_OUT, devaddr, 0, len - o < 8 ? len - o : 8, toggle, data + o, vf, false);
    td(in ? USB_TOKEN_OUT : USB_TOKEN_IN, devaddr, 0, 0, 1, data, vf, last, 1u << 24);
  }
};

usb_bytes_t setup_of(uint8_t type, uint8_t req, uint16_t value, uint16_t index, uint16_t len) {
  return {type, req, (uint8_t)value, (uint8_t)(value >> 8), (uint8_t)index, (uint8_t)(index >> 8), (uint8_t)len,
          (uint8_t)(len >> 8)};
}

}  // namespace

void kv_fuzz_usb_seeds(const std::string &target, std::vector<std::vector<uint8_t>> *out) {
  if (target == "usb_requests") {
    for (uint8_t kind = 0; kind < 7; kind++) {
      usb_script_c s(kind);
      s.enumerate(1);
      switch (kind) {
        case 0:
        case 1:
        case 2:  // HID: class descriptors, reports, idle, LEDs
          s.read(1, 0x81, 0x06, 0x2100, 0, 9);
          s.read(1, 0x81, 0x06, 0x2200, 0, 255);
          s.read(1, 0x81, 0x06, 0x2200, 1, 255);
          s.write(1, 0x21, 0x0A, 0, 0);
          s.read(1, 0xA1, 0x01, 0x0100, 0, 8);
          s.setup(1, 0x21, 0x09, 0x0200, 0, 1);
          s.out(1, 0, {0x01});
          s.in(1, 0, 0);
          s.in(1, 1, 8);
          s.in(1, 1, 3);
          s.in(1, 2, 8);
          break;
        case 3:
        case 4:
        case 5:  // hub: its descriptor, ports powered and reset, the devices behind it
          s.read(1, 0xA0, 0x06, 0x2900, 0, 16);
          s.read(1, 0xA0, 0x00, 0, 0, 4);
          for (uint16_t p = 1; p <= 2; p++) {
            s.write(1, 0x23, 0x03, 8, p);
            s.read(1, 0xA3, 0x00, 0, p, 4);
            s.write(1, 0x23, 0x03, 4, p);
            s.rec(4, 0, 0, 0);
            s.write(1, 0x23, 0x01, 16, p);
            s.write(1, 0x23, 0x01, 20, p);
          }
          s.in(1, 1, 1);
          s.write(1, 0x02, 0x01, 0, 0x81);
          s.enumerate(2);
          s.in(2, 1, 8);
          s.rec(7, 0, 0, 6);  // a printer on port 1
          s.rec(4, 0, 0, 0);
          s.in(1, 1, 1);
          s.write(1, 0x23, 0x01, 1, 1);
          break;
        case 6:  // printer: device ID, port status, a job, the IN endpoint
          s.read(1, 0xA1, 0x00, 0, 0, 64);
          s.read(1, 0xA1, 0x01, 0, 0, 1);
          s.write(1, 0x21, 0x02, 0, 0);
          s.out(1, 2, usb_bytes_t(64, 0x1B));
          s.out(1, 2, usb_bytes_t(10, 0x41));
          s.in(1, 1, 64);
          break;
      }
      out->push_back(s.b);
    }
    return;
  }
  if (target != "uhci_schedule") return;
  // Depth first: the mouse read, enumerated and configured in one frame.
  {
    uhci_image_c u(0xC1, 0x0F, 4, 0x30);
    u.one_queue(1);
    u.control(0, setup_of(0x80, 0x06, 0x0100, 0, 18), 18, true, false);
    u.control(0, setup_of(0x00, 0x05, 1, 0, 0), 0, true, false);
    u.control(1, setup_of(0x80, 0x06, 0x0200, 0, 34), 34, true, false);
    u.control(1, setup_of(0x00, 0x09, 1, 0, 0), 0, true, false);
    u.td(USB_TOKEN_IN, 1, 1, 4, 0, u.buffer({}, 8), true, true, 1u << 29);
    out->push_back(u.b);
  }
  // Breadth first, one descriptor a frame: the hub on port 2 with a tablet
  // plugged behind it, its port powered and reset, the tablet addressed.
  {
    uhci_image_c u(0xC1, 0x0F, 15, 0x20 | 0x40);
    u.one_queue(1);
    u.control(0, setup_of(0x00, 0x05, 2, 0, 0), 0, false, false);
    u.control(2, setup_of(0x23, 0x03, 8, 1, 0), 0, false, false);
    u.control(2, setup_of(0x23, 0x03, 4, 1, 0), 0, false, false);
    u.td(USB_TOKEN_IN, 2, 1, 1, 0, u.buffer({}, 8), false, false);
    u.control(0, setup_of(0x80, 0x06, 0x0100, 0, 18), 18, false, true);
    out->push_back(u.b);
  }
  // The printer: device ID, a bulk job, and a bulk IN with short-packet
  // detection; then a loop back to the queue head.
  {
    uhci_image_c u(0xC1, 0x0F, 3, 0x03 | 0x08 | 0x10);
    u.one_queue(u.addr(0x100) | 2);  // the queue head links to itself
    u.control(0, setup_of(0xA1, 0x00, 0, 0, 64), 64, true, false);
    u.td(USB_TOKEN_OUT, 0, 2, 64, 0, u.buffer(usb_bytes_t(64, 0x1B), 64), true, false);
    u.td(USB_TOKEN_IN, 0, 1, 64, 0, u.buffer({}, 64), true, true, 1u << 29);
    out->push_back(u.b);
  }
  // Hostile: a descriptor linked to itself, queue heads in a ring and
  // nested, a 1280-byte packet, a length field past the limit, a bad pid.
  {
    uhci_image_c u(0xC1, 0x0F, 4, 0x30);
    u.put32(0, u.addr(0x100) | 2);
    u.put32(4, u.addr(0x400));
    u.put32(8, u.addr(0x140) | 2);
    u.put32(12, u.addr(0x180) | 2);
    u.put32(0x100, u.addr(0x120) | 2);
    u.put32(0x104, 1);
    u.put32(0x120, u.addr(0x100) | 2);
    u.put32(0x124, u.addr(0x140) | 2);
    u.put32(0x140, 1);
    u.put32(0x144, u.addr(0x100) | 2);
    u.put32(0x180, 1);
    u.put32(0x184, u.addr(0x420) | 4);
    u.next_td = 0x400;
    u.td(USB_TOKEN_IN, 0, 1, 8, 0, u.buffer({}, 8), true, false);
    u.put32(0x400, u.addr(0x400) | 4);
    u.next_td = 0x420;
    u.td(USB_TOKEN_IN, 0, 1, 1280, 0, u.buffer({}, 1280), true, false);
    u.td(USB_TOKEN_IN, 0, 1, 0x502, 0, u.buffer({}, 8), true, false);
    u.td(0x00, 0, 0, 8, 0, u.buffer({}, 8), true, true);
    out->push_back(u.b);
  }
}
