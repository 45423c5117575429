// The ATA tests' machine: the device layer with the ATA controller (and, when
// asked, the PCI IDE function) over disk images stamped with each sector's
// own number, port helpers and the interrupt line levels.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "iodev/storage/harddrv.h"
#include "iodev/storage/hdimage.h"
#include "iodev/storage/pci_ide.h"
#include "iodev/platform/pic.h"
#include "iodev/iodev_fixture.h"
#include "support/kv_test_support.h"

namespace atatest {

using namespace iodevtest;

// Sector lba of a stamped image: the 64-bit lba, then bytes (lba + i) & 0xFF.
inline void stamp_sector(uint8_t *s, uint64_t lba) {
  memcpy(s, &lba, 8);
  for (int i = 8; i < 512; i++) s[i] = (uint8_t)(lba + i);
}

inline bool is_stamp(const uint8_t *s, uint64_t lba) {
  uint8_t want[512];
  stamp_sector(want, lba);
  return memcmp(s, want, 512) == 0;
}

// An image of `sectors` sectors; only the listed sectors are stamped when
// `only` is given (the rest stay holes), else all of them.
inline void make_image(const std::string &path, uint64_t sectors,
                       const std::vector<uint64_t> *only = nullptr) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(0, ftruncate(fd, (off_t)(sectors * 512)));
  uint8_t s[512];
  if (only) {
    for (uint64_t lba : *only) {
      stamp_sector(s, lba);
      ASSERT_EQ(512, pwrite(fd, s, 512, (off_t)(lba * 512)));
    }
  } else {
    std::vector<uint8_t> chunk(512 * 256);
    for (uint64_t lba = 0; lba < sectors; lba += 256) {
      uint64_t n = sectors - lba < 256 ? sectors - lba : 256;
      for (uint64_t i = 0; i < n; i++) stamp_sector(&chunk[i * 512], lba + i);
      ASSERT_EQ((ssize_t)(n * 512), pwrite(fd, chunk.data(), n * 512, (off_t)(lba * 512)));
    }
  }
  ::close(fd);
}

inline std::string file_bytes(const std::string &path, uint64_t off, size_t n) {
  std::string s(n, '\0');
  int fd = ::open(path.c_str(), O_RDONLY);
  ssize_t r = fd >= 0 ? pread(fd, &s[0], n, (off_t)off) : -1;
  if (fd >= 0) ::close(fd);
  s.resize(r > 0 ? (size_t)r : 0);
  return s;
}

struct geometry_t {
  uint32_t cyl, heads, spt;
};

class AtaMachine : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    dir = kvtest::make_temp_dir("ata");
    set_bool("misc.plugin_ctrl.pci_ide", false);
  }

  static std::string dev_path(int ch, int d) {
    return "ata." + std::to_string(ch) + (d ? ".slave" : ".master");
  }
  // A hard disk on an image made here (sectors = the geometry's unless given).
  std::string disk(int ch, int d, geometry_t g, int64_t sectors = -1, int mode = -1) {
    std::string path = dir + "/hd" + std::to_string(ch) + std::to_string(d) + ".img";
    uint64_t n = sectors >= 0 ? (uint64_t)sectors : (uint64_t)g.cyl * g.heads * g.spt;
    make_image(path, n);
    attach(ch, d, path, g, mode);
    return path;
  }
  void attach(int ch, int d, const std::string &path, geometry_t g, int mode = -1) {
    std::string b = dev_path(ch, d);
    set_bool((b + ".present").c_str(), true);
    set_num((b + ".type").c_str(), KV_ATA_DEVICE_DISK);
    SIM->get_param_string((b + ".path").c_str())->set(path.c_str());
    set_num((b + ".mode").c_str(), mode >= 0 ? mode : KV_HDIMAGE_MODE_FLAT);
    set_num((b + ".cylinders").c_str(), g.cyl);
    set_num((b + ".heads").c_str(), g.heads);
    set_num((b + ".spt").c_str(), g.spt);
  }
  void cdrom(int ch, int d) {
    std::string b = dev_path(ch, d);
    set_bool((b + ".present").c_str(), true);
    set_num((b + ".type").c_str(), KV_ATA_DEVICE_CDROM);
  }
  void start(bool pci_ide = false) {
    set_bool("misc.plugin_ctrl.pci_ide", pci_ide);
    build();
    kv_pc_system.Reset(KV_RESET_HARDWARE);
    ASSERT_NE(nullptr, theHardDrive);
    hd = theHardDrive;
  }

  void outb(uint16_t port, uint8_t v) { kv_devices.outp(port, v, 1); }
  void outw(uint16_t port, uint16_t v) { kv_devices.outp(port, v, 2); }
  uint8_t inb(uint16_t port) { return (uint8_t)kv_devices.inp(port, 1); }
  uint16_t inw(uint16_t port) { return (uint16_t)kv_devices.inp(port, 2); }
  uint32_t ind(uint16_t port) { return kv_devices.inp(port, 4); }

  // Level of an ISA line at the interrupt controllers' inputs.
  int line(unsigned irq) {
    return irq < 8 ? (thePic->s.master_pic.IRQ_in >> irq) & 1
                   : (thePic->s.slave_pic.IRQ_in >> (irq - 8)) & 1;
  }
  // Task file of channel 0 (base 0x1F0) or 1 (0x170).
  static uint16_t base(int ch) { return ch ? 0x170 : 0x1F0; }
  void lba28(int ch, int d, uint32_t lba, uint8_t count) {
    uint16_t b = base(ch);
    outb(b + 6, (uint8_t)(0xE0 | (d << 4) | ((lba >> 24) & 0x0F)));
    outb(b + 2, count);
    outb(b + 3, (uint8_t)lba);
    outb(b + 4, (uint8_t)(lba >> 8));
    outb(b + 5, (uint8_t)(lba >> 16));
  }
  void lba48(int ch, int d, uint64_t lba, uint16_t count) {
    uint16_t b = base(ch);
    outb(b + 6, (uint8_t)(0x40 | 0xA0 | (d << 4)));
    outb(b + 2, (uint8_t)(count >> 8));
    outb(b + 3, (uint8_t)(lba >> 24));
    outb(b + 4, (uint8_t)(lba >> 32));
    outb(b + 5, (uint8_t)(lba >> 40));
    outb(b + 2, (uint8_t)count);
    outb(b + 3, (uint8_t)lba);
    outb(b + 4, (uint8_t)(lba >> 8));
    outb(b + 5, (uint8_t)(lba >> 16));
  }
  void chs(int ch, int d, uint16_t cyl, uint8_t head, uint8_t sector, uint8_t count) {
    uint16_t b = base(ch);
    outb(b + 6, (uint8_t)(0xA0 | (d << 4) | (head & 0x0F)));
    outb(b + 2, count);
    outb(b + 3, sector);
    outb(b + 4, (uint8_t)cyl);
    outb(b + 5, (uint8_t)(cyl >> 8));
  }
  // One sector from the data port by 16-bit reads.
  void read_sector(int ch, uint8_t *out) {
    for (int i = 0; i < 256; i++) {
      uint16_t w = inw(base(ch));
      out[2 * i] = (uint8_t)w;
      out[2 * i + 1] = (uint8_t)(w >> 8);
    }
  }
  void write_sector(int ch, const uint8_t *in) {
    for (int i = 0; i < 256; i++) outw(base(ch), (uint16_t)(in[2 * i] | in[2 * i + 1] << 8));
  }
  std::vector<uint16_t> identify(int ch, int d) {
    outb(base(ch) + 6, (uint8_t)(0xA0 | (d << 4)));
    outb(base(ch) + 7, 0xEC);
    std::vector<uint16_t> w(256);
    for (int i = 0; i < 256; i++) w[i] = inw(base(ch));
    return w;
  }

  std::string dir;
  kv_hard_drive_c *hd = nullptr;
};

}  // namespace atatest
