// The keyboard controller in a built machine, reached through the registry's
// ports as a guest does, with the interrupt lines it raises and lowers
// recorded in place of the interrupt controllers.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "iodev/platform/keyboard.h"
#include "iodev_fixture.h"
#include "support/kv_test_support.h"

namespace kbdtest {

using namespace iodevtest;

const uint32_t PERIOD = 250;  // default serial delay, in ticks at 1 MHz

struct irq_event_t {
  bool raise;
  unsigned irq;
  uint64_t tick;
};

class recording_pic_c : public kv_pic_stub_c {
 public:
  void raise_irq(unsigned irq) override { events.push_back({true, irq, kv_pc_system.time_ticks()}); }
  void lower_irq(unsigned irq) override { events.push_back({false, irq, kv_pc_system.time_ticks()}); }
  size_t raised(unsigned irq) const {
    size_t n = 0;
    for (auto &e : events) n += e.raise && e.irq == irq;
    return n;
  }
  uint64_t last_raise(unsigned irq) const {
    for (size_t i = events.size(); i-- > 0;)
      if (events[i].raise && events[i].irq == irq) return events[i].tick;
    return 0;
  }
  std::vector<irq_event_t> events;
};

// One byte read from port 0x60 with the status it was read under.
struct got_t {
  uint8_t byte;
  uint8_t status;
  bool operator==(const got_t &o) const { return byte == o.byte && status == o.status; }
};

class KbdMachine : public DeviceMachine {
 protected:
  void SetUp() override { DeviceMachine::SetUp(); }
  void TearDown() override {
    if (built) kv_devices.pluginPicDevice = real_pic;
    DeviceMachine::TearDown();
  }
  // Builds the machine; options set before take effect.
  void start() {
    build();
    ASSERT_NE(nullptr, theKeyboard);
    ASSERT_EQ(theKeyboard, kv_devices.pluginKeyboard);
    real_pic = kv_devices.pluginPicDevice;
    kv_devices.pluginPicDevice = &pic;
    theKeyboard->setonoff(LOGLEV_DEBUG, ACT_REPORT);
    log->clear();
  }
  kv_keyb_c &K() { return *theKeyboard; }
  void out(uint16_t port, uint8_t v) { kv_devices.outp(port, v, 1); }
  uint8_t in(uint16_t port) { return (uint8_t)kv_devices.inp(port, 1); }
  uint8_t status() { return in(0x64); }
  void cmd(uint8_t c) { out(0x64, c); }
  void cmd(uint8_t c, uint8_t data) {
    out(0x64, c);
    out(0x60, data);
  }
  void ticks(uint32_t n) { kv_pc_system.tickn(n); }

  // Polls the status port tick by tick, at most `periods` timer periods;
  // the tick of arrival, or -1.
  int64_t wait_outb(unsigned periods = 4) {
    for (uint32_t i = 0; i <= periods * PERIOD; i++) {
      if (status() & 0x01) return (int64_t)kv_pc_system.time_ticks();
      ticks(1);
    }
    return -1;
  }
  // The next byte with the status it arrived under; fails when none comes.
  got_t next(unsigned periods = 4) {
    if (wait_outb(periods) < 0) {
      ADD_FAILURE() << "no byte arrived";
      return {0, 0};
    }
    uint8_t st = status();
    return {in(0x60), st};
  }
  // Every byte that arrives until none comes for `gap` periods.
  std::vector<got_t> drain(unsigned limit = 200, unsigned gap = 3) {
    std::vector<got_t> v;
    while (v.size() < limit && wait_outb(gap) >= 0) {
      uint8_t st = status();
      v.push_back({in(0x60), st});
    }
    return v;
  }
  static std::vector<uint8_t> bytes(const std::vector<got_t> &v) {
    std::vector<uint8_t> b;
    for (auto &g : v) b.push_back(g.byte);
    return b;
  }
  // The keyboard ring, emptied.
  std::vector<uint8_t> take_ring() {
    auto &k = K().s.kbd_internal_buffer;
    std::vector<uint8_t> v;
    for (int i = 0; i < k.num_elements; i++) v.push_back(k.buffer[(k.head + i) % KV_KBD_ELEMENTS]);
    k.num_elements = 0;
    k.head = 0;
    return v;
  }
  void mouse_cmd(uint8_t v) { cmd(0xD4, v); }

  recording_pic_c pic;
  kv_pic_stub_c *real_pic = nullptr;
};

inline std::string hex(const std::vector<uint8_t> &v) { return kvtest::hex_bytes(v); }

}  // namespace kbdtest
