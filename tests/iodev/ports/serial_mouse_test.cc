// The serial mouse on COM1 of the in-process machine: the modem-control
// handshake and identification per mouse type, the motion packets reached
// through the registry's mouse entry, the carried motion and the deferral
// while the ring is full, and the receive poll handing the bytes over.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config.h"
#include "iodev/ports/serial.h"
#include "iodev/iodev_fixture.h"

namespace {

using namespace iodevtest;
typedef std::vector<uint8_t> bytes_t;

class SerialMouse : public DeviceMachine {
 protected:
  void start(int type) {
    SIM->get_param_enum("ports.serial.1.mode")->set_by_name("mouse");
    SIM->get_param_enum("keyboard_mouse.mouse.type")->set(type);
    build();
    ASSERT_NE(nullptr, theSerialDevice);
    kv_devices.mouse_enabled_changed(true);
    out(0x3FB, 0x03);  // 8 data bits: the handshake needs 7 or 8
  }
  void out(uint16_t port, uint8_t v) { kv_devices.outp(port, v, 1); }
  uint8_t in(uint16_t port) { return (uint8_t)kv_devices.inp(port, 1); }
  // DTR on with RTS off, then both on: what a driver does to reset the mouse.
  void handshake() {
    out(0x3FC, 0x01);
    out(0x3FC, 0x03);
  }
  // The ring's bytes from the oldest on, emptied.
  bytes_t take() {
    kv_serial_c *d = theSerialDevice;
    bytes_t v;
    for (int i = 0; i < d->mouse_internal_buffer.num_elements; i++)
      v.push_back(d->mouse_internal_buffer
                      .buffer[(d->mouse_internal_buffer.head + i) % KV_SER_MOUSE_BUFF_SIZE]);
    d->mouse_internal_buffer.num_elements = 0;
    return v;
  }
  void motion(int dx, int dy, int dz = 0, unsigned buttons = 0) {
    kv_devices.mouse_motion(dx, dy, dz, buttons);
  }
};

struct id_case_t {
  int type;
  uint8_t lcr;
  bytes_t id;
};

TEST_F(SerialMouse, HandshakeIdentifiesPerType) {
  const std::vector<id_case_t> cases = {
      {KV_MOUSE_TYPE_SERIAL, 0x03, {'M'}},
      {KV_MOUSE_TYPE_SERIAL, 0x02, {'M'}},
      {KV_MOUSE_TYPE_SERIAL_MSYS, 0x03, {'M'}},
      {KV_MOUSE_TYPE_SERIAL_WHEEL, 0x03, {0x4D, 0x5A, 0x40, 0x00, 0x00, 0x00}},
      {KV_MOUSE_TYPE_SERIAL, 0x01, {}},  // 6 data bits: no handshake
  };
  for (const id_case_t &c : cases) {
    SCOPED_TRACE(c.type * 0x100 + c.lcr);
    start(c.type);
    out(0x3FB, c.lcr);
    handshake();
    EXPECT_EQ(c.id, take());
    EXPECT_EQ(0, theSerialDevice->detect_mouse);
    // Both lines on again without the reset step identifies nothing more.
    out(0x3FC, 0x03);
    EXPECT_EQ(bytes_t{}, take());
    teardown();
  }
}

struct motion_case_t {
  const char *name;
  int type;
  int dx, dy, dz;
  unsigned buttons;
  bytes_t packet;
  int carried_dx, carried_dy;
};

TEST_F(SerialMouse, MotionPackets) {
  const std::vector<motion_case_t> cases = {
      // +300 is halved to 150, clamped to 127 on entry: nothing is left over.
      {"dx +300", KV_MOUSE_TYPE_SERIAL, 300, 0, 0, 0, {0x41, 0x3F, 0x00}, 0, 0},
      // -300 down: halved, clamped to -128, inverted to +128: 127 now, 1 later.
      {"dy -300 carries one", KV_MOUSE_TYPE_SERIAL, 0, -300, 0, 0, {0x44, 0x00, 0x3F}, 0, 1},
      {"small moves are not halved", KV_MOUSE_TYPE_SERIAL, 1, -1, 0, 0, {0x40, 0x01, 0x01}, 0, 0},
      {"left and right buttons", KV_MOUSE_TYPE_SERIAL, -4, 4, 0, 3, {0x7F, 0x3E, 0x3E}, 0, 0},
      {"wheel dz +1", KV_MOUSE_TYPE_SERIAL_WHEEL, 0, 0, 1, 0, {0x40, 0x00, 0x00, 0x0F}, 0, 0},
      {"wheel dz -1 with middle", KV_MOUSE_TYPE_SERIAL_WHEEL, 0, 0, -1, 4,
       {0x40, 0x00, 0x00, 0x11}, 0, 0},
      {"host deltas at the int limits", KV_MOUSE_TYPE_SERIAL_WHEEL, INT32_MIN, INT32_MAX,
       INT32_MIN, 0, {0x4A, 0x00, 0x01, 0x00}, 0, 0},
      {"msys, left down", KV_MOUSE_TYPE_SERIAL_MSYS, 10, 6, 0, 1, {0x83, 0x02, 0x01, 0, 0}, 0, 0},
      {"msys, no button", KV_MOUSE_TYPE_SERIAL_MSYS, -300, 0, 0, 0, {0x87, 0xC0, 0x00, 0, 0},
       0, 0},
  };
  for (const motion_case_t &c : cases) {
    SCOPED_TRACE(c.name);
    start(c.type);
    handshake();
    take();
    motion(c.dx, c.dy, c.dz, c.buttons);
    EXPECT_EQ(c.packet, take());
    EXPECT_EQ(c.carried_dx, theSerialDevice->mouse_delayed_dx);
    EXPECT_EQ(c.carried_dy, theSerialDevice->mouse_delayed_dy);
    teardown();
  }
}

TEST_F(SerialMouse, CarriedMotionGoesWithTheNextEvent) {
  start(KV_MOUSE_TYPE_SERIAL);
  handshake();
  take();
  motion(0, -300);
  take();
  motion(0, 0);
  EXPECT_EQ((bytes_t{0x40, 0x00, 0x01}), take());
}

// Motion with DTR or RTS off, or without a mouse on the port, goes nowhere.
TEST_F(SerialMouse, IgnoredWithoutTheModemLines) {
  start(KV_MOUSE_TYPE_SERIAL);
  out(0x3FC, 0x01);
  motion(20, 20);
  EXPECT_EQ(bytes_t{}, take());
  EXPECT_EQ(0, theSerialDevice->mouse_delayed_dx);
  theSerialDevice->mouse_port = -1;
  theSerialDevice->mouse_enq(1, 1, 0, 0);
  EXPECT_TRUE(log->has("mouse not connected to a serial port"));
}

// Above 43 bytes the ring takes no packet: the motion adds up and the next
// event that finds room sends at most 127 per axis, keeping the rest.
TEST_F(SerialMouse, FullRingDefersMotion) {
  start(KV_MOUSE_TYPE_SERIAL);
  handshake();
  take();
  for (int i = 0; i < 15; i++) motion(0, 0);
  EXPECT_EQ(45, theSerialDevice->mouse_internal_buffer.num_elements);
  motion(200, 0);
  motion(200, 0);
  EXPECT_EQ(45, theSerialDevice->mouse_internal_buffer.num_elements);
  EXPECT_EQ(200, theSerialDevice->mouse_delayed_dx);
  take();
  motion(0, 0);
  EXPECT_EQ((bytes_t{0x41, 0x3F, 0x00}), take());
  EXPECT_EQ(73, theSerialDevice->mouse_delayed_dx);
  motion(0, 0);
  EXPECT_EQ((bytes_t{0x41, 0x09, 0x00}), take());
  EXPECT_EQ(0, theSerialDevice->mouse_delayed_dx);
}

TEST_F(SerialMouse, IdentificationDiscardsQueuedMotion) {
  start(KV_MOUSE_TYPE_SERIAL_WHEEL);
  handshake();
  take();
  motion(5, 5);
  motion(5, 5);
  handshake();
  EXPECT_EQ((bytes_t{0x4D, 0x5A, 0x40, 0x00, 0x00, 0x00}), take());
}

// The receive poll, started by leaving DLAB, hands the ring to the guest one
// byte per poll; with FIFOs off it waits while a byte is unread.
TEST_F(SerialMouse, ReceivePollDeliversTheRing) {
  start(KV_MOUSE_TYPE_SERIAL);
  handshake();
  motion(2, 0);
  out(0x3FB, 0x83);
  out(0x3F8, 12);
  out(0x3FB, 0x03);
  std::string got;
  for (int i = 0; i < 100 && got.size() < 4; i++) {
    kv_pc_system.tickn(833);
    if (in(0x3FD) & 1) got.push_back((char)in(0x3F8));
  }
  EXPECT_EQ(std::string("M\x40\x01\x00", 4), got);
  EXPECT_EQ(0, theSerialDevice->mouse_internal_buffer.num_elements);
}

}  // namespace
