// The printer ports on the in-process machine: register scripts with the
// interrupt controller's line levels and the output files read back, the
// interrupt line's owner, a missing output file and the saved state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "iodev/ports/parallel.h"
#include "iodev/platform/pic.h"
#include "iodev/iodev_fixture.h"
#include "support/kv_test_support.h"

namespace {

using namespace iodevtest;

class Parallel : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    dir = kvtest::make_temp_dir("parallel");
  }
  // Builds the machine with port 2 on or off and both output files in dir.
  void start(bool port2, const std::string &file1 = "") {
    out1 = file1.empty() ? dir + "/lpt1.out" : file1;
    out2 = dir + "/lpt2.out";
    SIM->get_param_string("ports.parallel.1.outfile")->set(out1.c_str());
    SIM->get_param_string("ports.parallel.2.outfile")->set(out2.c_str());
    set_bool("ports.parallel.2.enabled", port2);
    build();
    ASSERT_NE(nullptr, theParallelDevice);
  }
  void out(uint16_t port, uint8_t v) { kv_devices.outp(port, v, 1); }
  uint8_t in(uint16_t port) { return (uint8_t)kv_devices.inp(port, 1); }
  int line(unsigned irq) { return (thePic->s.master_pic.IRQ_in >> irq) & 1; }

  std::string dir, out1, out2;
};

// One port access: 'o' writes value, 'i' reads and expects value; `line` is
// the level of the port's interrupt line after it (-1: not looked at).
struct step_t {
  char op;
  uint16_t offset;
  uint8_t value;
  int line;
};

struct script_t {
  const char *name;
  uint16_t base;
  std::vector<step_t> steps;
  const char *printed;  // the output file afterwards
  const char *logged;   // an error line the script must log, or none
};

const std::vector<script_t> scripts = {
    {"start-up lines", 0x378, {{'i', 1, 0xD8, 0}, {'i', 2, 0x0C, 0}, {'i', 1, 0xD8, 0}}, "",
     nullptr},
    {"polled byte",
     0x378,
     {{'o', 0, 0x41, 0},
      {'i', 0, 0x41, 0},
      {'o', 2, 0x0D, 0},
      {'o', 2, 0x0C, 0},
      {'i', 1, 0x98, 0},
      {'i', 1, 0xD8, 0}},
     "A",
     nullptr},
    {"printer initialisation",
     0x378,
     {{'o', 2, 0x08, 0},
      {'i', 2, 0x08, 0},
      {'i', 1, 0xD8, 0},
      {'o', 2, 0x0C, 0},
      {'i', 1, 0x58, 0},
      {'i', 1, 0x98, 0},
      {'i', 1, 0xD8, 0}},
     "",
     nullptr},
    {"irq mode, a line per byte",
     0x378,
     {{'o', 2, 0x1C, 0},
      {'i', 2, 0x1C, 0},
      {'o', 0, 'x', 0},
      {'o', 2, 0x1D, 1},
      {'o', 2, 0x1C, 1},
      {'i', 1, 0x98, 0},
      {'i', 1, 0xD8, 0},
      {'o', 0, 'y', 0},
      {'o', 2, 0x1D, 1},
      {'o', 2, 0x1C, 1},
      {'i', 1, 0x98, 0},
      // A rising init gives one interrupt when the next read completes it.
      {'o', 2, 0x18, 0},
      {'o', 2, 0x1C, 0},
      {'i', 1, 0x58, 1},
      {'i', 1, 0x98, 0},
      {'i', 1, 0xD8, 0},
      // Polling mode never touches the line.
      {'o', 2, 0x0C, 0},
      {'o', 0, 'z', 0},
      {'o', 2, 0x0D, 0},
      {'o', 2, 0x0C, 0},
      {'i', 1, 0x98, 0}},
     "xyz",
     nullptr},
    {"input mode",
     0x378,
     {{'o', 0, 0x55, 0},
      {'o', 2, 0x2C, 0},
      {'i', 2, 0x2C, 0},
      {'i', 0, 0xFF, 0},
      {'o', 2, 0x0C, 0},
      {'i', 0, 0x55, 0}},
     "",
     "read: input mode not supported"},
    {"printing off line still prints",
     0x378,
     {{'o', 2, 0x04, 0},
      {'i', 1, 0xC8, 0},
      {'o', 0, 'B', 0},
      {'o', 2, 0x05, 0},
      {'i', 1, 0x88, 0},
      {'o', 2, 0x0C, 0},
      {'i', 1, 0xD8, 0}},
     "B",
     "data is valid, but printer is offline"},
    {"unsupported control bits",
     0x378,
     {{'o', 2, 0xCC, 0}, {'i', 2, 0x0C, 0}},
     "",
     "write: parport1: unsupported control bit ignored"},
    {"status and base + 3 are not written or claimed",
     0x378,
     {{'o', 1, 0x00, 0}, {'i', 1, 0xD8, 0}, {'o', 3, 0x41, 0}, {'i', 3, 0xFF, 0}},
     "",
     nullptr},
    {"port 2 in irq mode on line 5",
     0x278,
     {{'i', 1, 0xD8, 0},
      {'o', 2, 0x1C, 0},
      {'o', 0, 'Q', 0},
      {'o', 2, 0x1D, 1},
      {'o', 2, 0x1C, 1},
      {'i', 1, 0x98, 0},
      {'i', 1, 0xD8, 0}},
     "Q",
     nullptr},
};

TEST_F(Parallel, RegisterScripts) {
  for (const script_t &c : scripts) {
    SCOPED_TRACE(c.name);
    start(c.base == 0x278);
    log->clear();
    unsigned irq = c.base == 0x278 ? 5 : 7;
    for (size_t i = 0; i < c.steps.size(); i++) {
      const step_t &st = c.steps[i];
      SCOPED_TRACE(i);
      if (st.op == 'o') {
        out(c.base + st.offset, st.value);
      } else {
        EXPECT_EQ(st.value, in(c.base + st.offset));
      }
      if (st.line >= 0) {
        EXPECT_EQ(st.line, line(irq));
      }
    }
    if (c.logged) {
      EXPECT_TRUE(log->has(c.logged)) << log->text();
    }
    teardown();
    EXPECT_EQ(c.printed, kvtest::read_file(c.base == 0x278 ? out2 : out1));
  }
}

TEST_F(Parallel, Port2OnlyWhenEnabled) {
  start(false);
  EXPECT_EQ(0xFF, in(0x279));
  EXPECT_TRUE(log->has("parallel port 1 at 0x0378 irq 7"));
  EXPECT_FALSE(log->has("parallel port 2"));
  teardown();
  start(true);
  EXPECT_EQ(0xD8, in(0x279));
  EXPECT_EQ(0x0C, in(0x27A));
  EXPECT_TRUE(log->has("parallel port 2 at 0x0278 irq 5"));
}

// The line is claimed once on entering irq mode and released on leaving it,
// however often the guest switches.
TEST_F(Parallel, IrqClaimsStayBalanced) {
  start(false);
  for (int round = 0; round < 3; round++) {
    out(0x37A, 0x1C);
    out(0x37A, 0x1C);
    EXPECT_STREQ("Parallel Port 1", kv_devices.irq_handler_name[7]);
    out(0x37A, 0x0C);
    out(0x37A, 0x0C);
    EXPECT_EQ(nullptr, kv_devices.irq_handler_name[7]);
  }
  EXPECT_FALSE(log->has("conflict")) << log->text();
  EXPECT_FALSE(log->has("not registered")) << log->text();
}

// A line owned by another device: the port stays polled and neither raises
// nor lowers that device's line, nor releases it.
TEST_F(Parallel, IrqLineOwnedElsewhere) {
  start(false);
  ASSERT_TRUE(kv_devices.register_irq(7, "Other"));
  DEV_pic_raise_irq(7);
  out(0x37A, 0x1C);
  EXPECT_TRUE(log->has("parport1: irq 7 is not available, the port stays in polling mode"))
      << log->text();
  EXPECT_EQ(0x1C, in(0x37A));
  out(0x378, 'k');
  out(0x37A, 0x1D);
  out(0x37A, 0x1C);
  EXPECT_EQ(0x98, in(0x379));
  EXPECT_EQ(1, line(7));
  DEV_pic_lower_irq(7);
  out(0x37A, 0x1D);
  EXPECT_EQ(0, line(7));
  out(0x37A, 0x0C);
  EXPECT_STREQ("Other", kv_devices.irq_handler_name[7]);
  teardown();
  EXPECT_EQ("kk", kvtest::read_file(out1));
}

TEST_F(Parallel, OutputFileThatCannotBeOpened) {
  std::string bad = dir + "/missing/lpt1.out";
  start(false, bad);
  EXPECT_TRUE(log->has("Could not open '" + bad + "' to write parport1 output")) << log->text();
  out(0x378, 'A');
  out(0x37A, 0x0D);
  out(0x37A, 0x0C);
  EXPECT_EQ(0x98, in(0x379));
  EXPECT_EQ(0xD8, in(0x379));
}

TEST_F(Parallel, StateRoundTripsThroughASavedStateFolder) {
  start(true);
  out(0x378, 0x5A);
  out(0x37A, 0x1D);  // irq mode, strobe high: ack low
  out(0x27A, 0x0A);  // port 2: autofeed, init falling
  out(0x27A, 0x2E);  // input mode, init rising
  DEV_register_state();
  ASSERT_NE(nullptr, SIM->get_param("kavro.parallel.0.initmode"));
  ASSERT_NE(nullptr, SIM->get_param("kavro.parallel.1.data"));
  EXPECT_EQ(nullptr, SIM->get_param("kavro.parallel.0.error"));
  std::string folder = kvtest::make_temp_dir("parallel_state") + "/state";
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();
  kv_par_t saved[2];
  memcpy(saved, theParallelDevice->s, sizeof(saved));
  // Back to polling with every saved field changed.
  out(0x37A, 0x0C);
  for (kv_par_t &p : theParallelDevice->s) {
    p.data = 0;
    p.slct = p.ack = p.busy = p.strobe = p.autofeed = p.init = p.slct_in = p.input =
        p.initmode = 0;
    p.irq = 0;
  }
  SIM->get_param_string("general.restore_path")->set(folder.c_str());
  ASSERT_TRUE(SIM->restore_hardware()) << log->text();
  DEV_after_restore_state();
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    const kv_par_t &p = theParallelDevice->s[i], &q = saved[i];
    EXPECT_EQ(q.data, p.data);
    EXPECT_EQ(q.slct, p.slct);
    EXPECT_EQ(q.ack, p.ack);
    EXPECT_EQ(q.busy, p.busy);
    EXPECT_EQ(q.strobe, p.strobe);
    EXPECT_EQ(q.autofeed, p.autofeed);
    EXPECT_EQ(q.init, p.init);
    EXPECT_EQ(q.slct_in, p.slct_in);
    EXPECT_EQ(q.irq, p.irq);
    EXPECT_EQ(q.input, p.input);
    EXPECT_EQ(q.initmode, p.initmode);
  }
  // The restored irq mode owns its line again and acts on it.
  EXPECT_STREQ("Parallel Port 1", kv_devices.irq_handler_name[7]);
  DEV_pic_raise_irq(7);
  EXPECT_EQ(0x98, in(0x379));
  EXPECT_EQ(0, line(7));
}

}  // namespace
