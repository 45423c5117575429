// The sound card on the in-process machine: its options, its own log file
// and the files it writes, in a scratch folder per test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "iodev/platform/dma.h"
#include "iodev/platform/pic.h"
#include "iodev/sound/sb16.h"
#include "iodev/iodev_fixture.h"
#include "support/kv_test_support.h"

namespace sb16test {

using namespace iodevtest;

struct sb16_options_t {
  int midimode = 0;
  int wavemode = 0;
  int loglevel = 5;
  std::string midifile;  // relative names are taken inside the scratch folder
  std::string wavefile;
  std::string logfile = "sb16.log";
  int64_t dmatimer = 1000000;
};

class Sb16Machine : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    dir = kvtest::make_temp_dir("sb16");
  }
  std::string path(const std::string &name) const {
    return name.empty() || name[0] == '/' ? name : dir + "/" + name;
  }
  void configure(const sb16_options_t &o) {
    set_bool("sound.sb16.enabled", true);
    set_num("sound.sb16.midimode", o.midimode);
    set_num("sound.sb16.wavemode", o.wavemode);
    set_num("sound.sb16.loglevel", o.loglevel);
    set_num("sound.sb16.dmatimer", o.dmatimer);
    SIM->get_param_string("sound.sb16.midifile")->set(path(o.midifile).c_str());
    SIM->get_param_string("sound.sb16.wavefile")->set(path(o.wavefile).c_str());
    SIM->get_param_string("sound.sb16.logfile")->set(path(o.logfile).c_str());
    logname = path(o.logfile);
  }
  void start(const sb16_options_t &o = sb16_options_t()) {
    configure(o);
    build();
    ASSERT_NE(nullptr, theSB16Device);
    card = theSB16Device;
  }
  // Deletes the card with the rest of the machine: its files are finished.
  void stop() {
    teardown();
    card = nullptr;
  }
  void out(uint16_t port, uint8_t v) { kv_devices.outp(port, v, 1); }
  uint8_t in(uint16_t port) { return (uint8_t)kv_devices.inp(port, 1); }
  void mixer_write(uint8_t reg, uint8_t v) {
    out(0x224, reg);
    out(0x225, v);
  }
  uint8_t mixer_read(uint8_t reg) {
    out(0x224, reg);
    return in(0x225);
  }
  std::string card_log() const { return kvtest::read_file(logname); }
  // Emulated time: one tick per microsecond on this machine.
  void advance_usec(uint64_t us) {
    while (us > 0) {
      uint32_t n = us > 1000000 ? 1000000 : (uint32_t)us;
      kv_pc_system.tickn(n);
      us -= n;
    }
  }

  std::string dir, logname;
  kv_sb16_c *card = nullptr;
};

}  // namespace sb16test
