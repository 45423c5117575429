// The UHCI tests' machine: the device layer with the PCI bridges and the
// controller, its window at 0xC000, and transfer descriptors and queue
// heads built in guest RAM for the scripted device on a root port.
#pragma once
#include <gtest/gtest.h>

#include "iodev/platform/pic.h"
#include "iodev/usb/usb_uhci.h"
#include "iodev/pci_fixture.h"
#include "usb_fixture.h"

namespace uhcitest {

using namespace pcitest;
using namespace usbtest;

const unsigned UHCI = 0x0A;  // device 1, function 2
const uint16_t IO = 0xC000;
const uint32_t FRAMES = 0x10000;  // the frame list
const unsigned IRQ = 11;

// Word 1 of a descriptor: active, with the given extra bits.
const uint32_t ACTIVE = 1u << 23;
const uint32_t IOC = 1u << 24;
const uint32_t SPD = 1u << 29;
const uint32_t ERRORS3 = 3u << 27;
const uint32_t T = 1, Q = 2, VF = 4;

// Word 2 of a descriptor; maxlen 0 gives the zero-length field 0x7FF.
inline uint32_t token(uint8_t pid, uint8_t addr, uint8_t ep, unsigned maxlen) {
  return (((maxlen - 1) & 0x7FF) << 21) | ((uint32_t)ep << 15) | ((uint32_t)addr << 8) | pid;
}

class UhciMachine : public DeviceMachine {
 protected:
  void start(bool with_device = true) {
    set_bool("ports.usb.uhci.enabled", true);
    build();
    kv_devices.register_state();
    kv_pc_system.Reset(KV_RESET_HARDWARE);
    ASSERT_NE(nullptr, theUSB_UHCI);
    uhci = theUSB_UHCI;
    cfg_write(UHCI, 0x20, IO, 4);
    cfg_write(0x08, 0x63, IRQ, 1);  // pin D of device 1 is PIRQD
    if (with_device) attach(0, new scripted_device_c());

  }
  // Puts dev on root port `port` (0 or 1), reset and enabled.
  scripted_device_c *attach(unsigned port, scripted_device_c *d) {
    uhci->hub.usb_port[port].device = d;
    uhci->usb_set_connect_status((uint8_t)port, d->get_type(), 1);
    outw(portsc(port), 0x0200);
    outw(portsc(port), 0x0004);
    if (port == 0) dev = d;
    return d;
  }
  static uint16_t portsc(unsigned port) { return (uint16_t)(IO + 0x10 + 2 * port); }
  // Frame list at FRAMES, every entry `entry`, the schedule running.
  void run_schedule(uint32_t entry, uint16_t intr = 0x0F) {
    for (unsigned i = 0; i < 1024; i++) put32(FRAMES + 4 * i, entry);
    outl(IO + 8, FRAMES);
    outw(IO + 4, intr);
    outw(IO + 0, 0x0001);
  }
  void put_td(uint32_t a, uint32_t link, uint32_t ctrl, uint32_t tok, uint32_t buffer) {
    put32(a, link);
    put32(a + 4, ctrl);
    put32(a + 8, tok);
    put32(a + 12, buffer);
  }
  void put_qh(uint32_t a, uint32_t link, uint32_t element) {
    put32(a, link);
    put32(a + 4, element);
  }
  void frame() { uhci->usb_timer(); }

  void put32(uint32_t a, uint32_t v) { kv_mem.writePhysicalPage(nullptr, a, 4, &v); }
  uint32_t get32(uint32_t a) {
    uint32_t v = 0;
    kv_mem.readPhysicalPage(nullptr, a, 4, &v);
    return v;
  }
  void put_bytes(uint32_t a, const std::string &s) {
    for (size_t i = 0; i < s.size(); i++) mem_put(a + (uint32_t)i, (uint8_t)s[i]);
  }
  std::string bytes(uint32_t a, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++) s += (char)mem_byte(a + (uint32_t)i);
    return s;
  }

  void outb(uint16_t port, uint8_t v) { kv_devices.outp(port, v, 1); }
  void outw(uint16_t port, uint16_t v) { kv_devices.outp(port, v, 2); }
  void outl(uint16_t port, uint32_t v) { kv_devices.outp(port, v, 4); }
  uint8_t inb(uint16_t port) { return (uint8_t)kv_devices.inp(port, 1); }
  uint16_t inw(uint16_t port) { return (uint16_t)kv_devices.inp(port, 2); }
  uint32_t inl(uint16_t port) { return kv_devices.inp(port, 4); }
  int line() { return (thePic->s.slave_pic.IRQ_in >> (IRQ - 8)) & 1; }

  kv_usb_uhci_c *uhci = nullptr;
  scripted_device_c *dev = nullptr;
};

}  // namespace uhcitest
