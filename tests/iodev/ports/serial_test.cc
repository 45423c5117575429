// The UARTs on the in-process machine: register scripts with emulated time
// advanced through the timer service and the interrupt controller's line
// levels looked at after each step, port widths, reset, the saved state and
// a damaged saved state; host sides that cannot be opened, the terminal
// given back at tear-down, a vanished TCP peer and very slow rates.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "iodev/platform/pic.h"
#include "iodev/ports/serial.h"
#include "iodev/iodev_fixture.h"
#include "support/kv_background.h"
#include "support/kv_test_support.h"

namespace {

using namespace iodevtest;

// Common ground for the UART tests. A test calls start() to build a machine, drives the registers
// through the same port tables a guest access would use, and lets time pass only through
// advance(), so timer results are exact to the microsecond.
class Serial : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    dir = kvtest::make_temp_dir("serial");
  }
  // Settings go in before build(), and only COM1's host side varies; COM2 is always enabled next
  // to it. After a teardown() it may be called again for a fresh machine. The ASSERT at the end
  // leaves this helper, not the calling test.
  void start(const char *mode1 = "null", const std::string &dev1 = "") {
    SIM->get_param_enum("ports.serial.1.mode")->set_by_name(mode1);
    SIM->get_param_string("ports.serial.1.dev")->set(dev1.c_str());
    set_bool("ports.serial.2.enabled", true);
    build();
    ASSERT_NE(nullptr, theSerialDevice);
  }
  void out(uint16_t port, uint8_t v) { kv_devices.outp(port, v, 1); }
  uint8_t in(uint16_t port) { return (uint8_t)kv_devices.inp(port, 1); }
  int line(unsigned irq) { return (thePic->s.master_pic.IRQ_in >> irq) & 1; }
  void advance(uint32_t usec) {
    if (usec) kv_pc_system.tickn(usec);  // one tick per microsecond
  }

  std::string dir;
};

// One step: 'o' writes value to base + offset, 'i' reads and expects value,
// 't' lets value microseconds of emulated time pass; `line` is the level of
// the UART's interrupt line afterwards (-1: not looked at).
struct step_t {
  char op;
  uint16_t offset;
  // Cut to 8 bits for 'o', compared in full for 'i', and a count of microseconds for 't'.
  uint32_t value;
  int line;
};

struct script_t {
  const char *name;
  uint16_t base;
  std::vector<step_t> steps;
  // Looked for once, after the last step, so it doesn't tell which step logged it.
  const char *logged;  // a line the script must log, or none
};

// Programs 115200 or 9600 baud 8N1 with OUT2 set and FIFOs off.
const std::vector<step_t> b115200 = {{'o', 3, 0x80, -1}, {'o', 0, 1, -1}, {'o', 1, 0, -1},
                                     {'o', 3, 0x03, -1}, {'o', 4, 0x08, 0}};
// The order matters: 0x80 in the line control register sets DLAB, which turns offsets 0 and 1 into
// the divisor latch, and 0x03 then clears it and selects 8 data bits. The divisor divides 115200,
// so 12 gives 115200 / 12 = 9600 baud. OUT2 comes last and must leave the line low.
const std::vector<step_t> b9600 = {{'o', 3, 0x80, -1}, {'o', 0, 12, -1}, {'o', 1, 0, -1},
                                   {'o', 3, 0x03, -1}, {'o', 4, 0x08, 0}};

// The first list is taken by value, so the shared prefixes such as b9600 stay unchanged and one
// script cannot leak steps into another.
std::vector<step_t> cat(std::vector<step_t> a, const std::vector<step_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// n bytes 'a', 'b', ... into the transmit holding register.
std::vector<step_t> send(int n) {
  // No time step lies between the bytes, so the first goes to the shift register and the rest
  // queue behind it: send(3) writes 'a', 'b' and 'c' within the same microsecond. The line isn't
  // looked at here; the steps that follow check it.
  std::vector<step_t> v;
  for (int i = 0; i < n; i++) v.push_back({'o', 0, (uint32_t)('a' + i), -1});
  return v;
}

// Character times: 8 data bits at 115200 baud are 69 us, at 9600 833 us;
// the FIFO time-out is 16 of them computed before truncation: 13333 us.
const std::vector<script_t> scripts = {
    {"start-up registers",
     0x3F8,
     {{'i', 1, 0x00, 0}, {'i', 2, 0x01, 0}, {'i', 3, 0x00, 0}, {'i', 4, 0x00, 0},
      {'i', 5, 0x60, 0}, {'i', 6, 0x30, 0}, {'i', 7, 0x00, 0}},
     nullptr},
    {"divisor latch reads back, DLAB hides RBR and IER",
     0x3F8,
     {{'o', 1, 0x0F, 0}, {'o', 3, 0x83, -1}, {'o', 0, 0x34, -1}, {'o', 1, 0x12, -1},
      {'i', 0, 0x34, -1}, {'i', 1, 0x12, -1}, {'i', 3, 0x83, -1}, {'o', 3, 0x03, -1},
      {'i', 1, 0x0F, -1}, {'i', 3, 0x03, -1}},
     nullptr},
    {"divisor 1: a byte into an idle transmitter",
     0x3F8,
     cat(b115200, {{'o', 0, 'x', 0}, {'i', 5, 0x20, 0}, {'t', 0, 68, 0}, {'i', 5, 0x20, 0},
                   {'t', 0, 1, 0}, {'i', 5, 0x60, 0}}),
     nullptr},
    {"divisor 12 gives 9600 baud",
     0x3F8,
     cat(b9600, {{'o', 0, 'x', 0}, {'t', 0, 832, 0}, {'i', 5, 0x20, 0}, {'t', 0, 1, 0},
                 {'i', 5, 0x60, 0}}),
     nullptr},
    {"divisor 0 keeps 9600 baud",
     0x3F8,
     cat(b9600, {{'o', 3, 0x80, -1}, {'o', 0, 0, -1}, {'o', 1, 0, -1}, {'o', 3, 0x03, -1},
                 {'o', 0, 'x', 0}, {'t', 0, 832, 0}, {'i', 5, 0x20, 0}, {'t', 0, 1, 0},
                 {'i', 5, 0x60, 0}}),
     nullptr},
    {"5 data bits at 9600: 520 us",
     0x3F8,
     cat(b9600, {{'o', 3, 0x00, -1}, {'o', 0, 'x', 0}, {'t', 0, 519, 0}, {'i', 5, 0x20, 0},
                 {'t', 0, 1, 0}, {'i', 5, 0x60, 0}}),
     nullptr},
    {"second byte waits in THR, third is refused",
     0x3F8,
     cat(b115200, {{'o', 0, 'a', 0}, {'o', 0, 'b', 0}, {'i', 5, 0x00, 0}, {'o', 0, 'c', 0},
                   {'t', 0, 69, 0}, {'i', 5, 0x20, 0}, {'t', 0, 69, 0}, {'i', 5, 0x60, 0}}),
     "com1: write to tx hold register when not empty"},
    {"THR-empty interrupt: raised at once, an IIR read clears it",
     0x3F8,
     cat(b115200, {{'o', 1, 0x02, 1}, {'i', 2, 0x02, 0}, {'i', 2, 0x01, 0}, {'o', 0, 'x', 1},
                   {'i', 2, 0x02, 0}, {'o', 1, 0x00, 0}}),
     nullptr},
    {"THR-empty per byte: set again when the next byte leaves THR",
     0x3F8,
     cat(b115200, {{'o', 1, 0x02, 1}, {'i', 2, 0x02, 0}, {'o', 0, 'a', 1}, {'o', 0, 'b', 0},
                   {'t', 0, 69, 1}, {'i', 2, 0x02, 0}, {'t', 0, 69, 0}, {'i', 5, 0x60, 0}}),
     nullptr},
    {"THR-empty lost behind received data",
     0x3F8,
     cat(b115200, {{'o', 4, 0x18, 0}, {'o', 1, 0x01, 0}, {'o', 0, 'A', 0}, {'o', 1, 0x03, 1},
                   {'t', 0, 69, 1}, {'i', 2, 0x04, 1}, {'i', 0, 'A', 0}, {'i', 2, 0x01, 0}}),
     nullptr},
    {"OUT2 clear: sources active, line never up, setting OUT2 does not raise it",
     0x3F8,
     cat(b115200, {{'o', 4, 0x00, 0}, {'o', 1, 0x02, 0}, {'o', 4, 0x08, 0}, {'i', 2, 0x02, 0},
                   {'i', 2, 0x01, 0}}),
     nullptr},
    {"overrun without FIFOs: line status above received data",
     0x3F8,
     cat(b115200, {{'o', 4, 0x18, 0}, {'o', 1, 0x05, 0}, {'o', 0, 'A', 0}, {'t', 0, 69, 1},
                   {'o', 0, 'B', 1}, {'t', 0, 69, 1}, {'i', 2, 0x06, 1}, {'i', 5, 0x63, 1},
                   {'i', 2, 0x04, 1}, {'i', 5, 0x61, 1}, {'i', 0, 'B', 0}, {'i', 2, 0x01, 0}}),
     "com1: overrun error"},
    {"loopback break: a 0 byte with framing error and break",
     0x3F8,
     cat(b115200, {{'o', 4, 0x18, 0}, {'o', 1, 0x01, 0}, {'o', 3, 0x43, 1}, {'i', 2, 0x04, 1},
                   {'i', 5, 0x79, 1}, {'i', 5, 0x61, 1}, {'i', 0, 0x00, 0}, {'o', 3, 0x03, 0},
                   {'i', 5, 0x60, 0}}),
     nullptr},
    {"break set before loopback is received when loopback starts",
     0x3F8,
     cat(b115200, {{'o', 3, 0x43, 0}, {'i', 5, 0x60, 0}, {'o', 4, 0x18, 0}, {'i', 5, 0x79, 0}}),
     nullptr},
    {"loopback modem lines and their deltas",
     0x3F8,
     cat(b115200, {{'o', 1, 0x08, 0}, {'o', 4, 0x18, 1}, {'i', 2, 0x00, 1}, {'i', 6, 0x8B, 0},
                   {'i', 6, 0x80, 0}, {'o', 4, 0x1F, 1}, {'i', 6, 0xF3, 0}, {'o', 4, 0x1B, 1},
                   {'i', 6, 0xB4, 0}, {'o', 4, 0x0B, 0}, {'i', 6, 0x30, 0}}),
     nullptr},
    {"loopback echo through the FIFOs",
     0x3F8,
     cat(b115200, {{'o', 2, 0x07, 0}, {'i', 2, 0xC1, 0}, {'o', 4, 0x18, 0}, {'o', 1, 0x01, 0},
                   {'o', 0, 'h', 0}, {'o', 0, 'i', 0}, {'i', 5, 0x00, 0}, {'t', 0, 69, 1},
                   {'t', 0, 69, 1}, {'i', 5, 0x61, 1}, {'i', 2, 0xC4, 1}, {'i', 0, 'h', 1},
                   {'i', 0, 'i', 0}, {'i', 5, 0x60, 0}, {'i', 2, 0xC1, 0}}),
     nullptr},
    {"trigger 8: the 8th byte fires, the 9th restarts the time-out",
     0x3F8,
     cat(cat(cat(b9600, {{'o', 2, 0x87, 0}, {'o', 4, 0x18, 0}, {'o', 1, 0x01, 0}}), send(9)),
         {{'t', 0, 7 * 833, 0}, {'i', 5, 0x00, 0}, {'t', 0, 833, 1}, {'i', 2, 0xC4, 1},
          {'t', 0, 833, 1}, {'t', 0, 13332, 1}, {'i', 2, 0xC4, 1}, {'t', 0, 1, 1},
          {'i', 2, 0xCC, 1}, {'i', 0, 'a', 1}, {'i', 0, 'b', 1}, {'i', 0, 'c', 1},
          {'i', 0, 'd', 1}, {'i', 0, 'e', 1}, {'i', 0, 'f', 1}, {'i', 0, 'g', 1},
          {'i', 0, 'h', 1}, {'i', 0, 'i', 0}, {'i', 2, 0xC1, 0}, {'i', 5, 0x60, 0}}),
     nullptr},
    {"fewer than the trigger, then silence: the FIFO time-out",
     0x3F8,
     cat(cat(cat(b9600, {{'o', 2, 0x87, 0}, {'o', 4, 0x18, 0}, {'o', 1, 0x01, 0}}), send(3)),
         {{'t', 0, 3 * 833, 0}, {'i', 5, 0x60, 0}, {'t', 0, 13332, 0}, {'i', 5, 0x60, 0},
          {'t', 0, 1, 1}, {'i', 5, 0x61, 1}, {'i', 2, 0xCC, 1}, {'i', 0, 'a', 1},
          {'i', 0, 'b', 1}, {'i', 0, 'c', 0}, {'i', 2, 0xC1, 0}}),
     nullptr},
    {"time-out with the interrupt masked becomes active when enabled",
     0x3F8,
     cat(cat(cat(b9600, {{'o', 2, 0x87, 0}, {'o', 4, 0x18, 0}}), send(2)),
         {{'t', 0, 2 * 833 + 13333, 0}, {'i', 5, 0x61, 0}, {'i', 2, 0xC1, 0},
          {'o', 1, 0x01, 1}, {'i', 2, 0xCC, 1}, {'o', 1, 0x00, 0}, {'i', 2, 0xC1, 0},
          {'o', 1, 0x01, 1}}),
     nullptr},
    {"the 17th byte into a full receive FIFO is dropped",
     0x3F8,
     cat(cat(cat(b115200, {{'o', 2, 0xC7, 0}, {'o', 4, 0x18, 0}, {'o', 1, 0x04, 0}}), send(17)),
         {{'t', 0, 16 * 69, 0}, {'i', 5, 0x21, 0}, {'t', 0, 69, 1}, {'i', 2, 0xC6, 1},
          {'i', 5, 0x63, 0}, {'i', 0, 'a', 0}}),
     "com1: receive FIFO overflow"},
    {"the 18th byte into a full transmit FIFO is dropped",
     0x3F8,
     cat(cat(b115200, {{'o', 2, 0x07, 0}}), send(18)),
     "com1: transmit FIFO overflow"},
    {"FIFO control: clearing and re-enabling empties, disabling keeps",
     0x3F8,
     cat(cat(b115200, {{'o', 2, 0x07, 0}, {'o', 4, 0x18, 0}}),
         {{'o', 0, 'a', 0}, {'t', 0, 69, 0}, {'o', 2, 0x00, 0}, {'i', 2, 0x01, 0},
          {'i', 5, 0x61, 0}, {'o', 2, 0x03, 0}, {'i', 5, 0x61, 0}, {'i', 0, 0x61, 0},
          {'i', 5, 0x60, 0}}),
     "com1: FIFO enabled"},
    {"status registers are not written; scratch is",
     0x3F8,
     {{'o', 5, 0x00, 0}, {'i', 5, 0x60, 0}, {'o', 6, 0xFF, 0}, {'i', 6, 0x30, 0},
      {'o', 7, 0xA5, 0}, {'i', 7, 0xA5, 0}},
     "com1: write to MODEM status register ignored"},
    {"COM2 on line 3",
     0x2F8,
     cat(b115200, {{'o', 1, 0x02, 1}, {'i', 2, 0x02, 0}}),
     nullptr},
};

// Each script runs on a machine of its own, so a register or FIFO left over from one cannot
// influence the next. As an example, with divisor 12 a byte takes 8 / 9600 s, cut to 833 us: after
// 832 us the line status is still 0x20 (holding register empty, shift register busy), and one
// microsecond later it is 0x60.
TEST_F(Serial, RegisterScripts) {
  for (const script_t &c : scripts) {
    SCOPED_TRACE(c.name);
    start();
    // Drops what the build logged, so an expected message has to come from the steps.
    log->clear();
    unsigned irq = c.base == 0x2F8 ? 3 : 4;
    for (size_t i = 0; i < c.steps.size(); i++) {
      const step_t &st = c.steps[i];
      // A failure then names both the script and the index of its step.
      SCOPED_TRACE(i);
      if (st.op == 'o') {
        out(c.base + st.offset, (uint8_t)st.value);
      } else if (st.op == 'i') {
        // The read is done exactly once per step because reads have side effects. In the THR-empty
        // script, writing 0x02 to IER raises the line; the IIR read returns 0x02 and, by being
        // read, drops the line that is checked just below.
        EXPECT_EQ(st.value, in(c.base + st.offset));
      } else {
        advance(st.value);
      }
      // The level is sampled after the access or the delay has taken effect; -1 marks set-up steps
      // where it is of no interest.
      if (st.line >= 0) {
        EXPECT_EQ(st.line, line(irq));
      }
    }
    if (c.logged) {
      EXPECT_TRUE(log->has(c.logged)) << log->text();
    }
    // Needed before the next start(), which builds a new machine in the same process.
    teardown();
  }
}

// Two builds: first the pair that start() enables, then all four UARTs, where two devices have to
// live on each interrupt line.
TEST_F(Serial, PortsLinesAndTimersOfTheEnabledUarts) {
  start();
  EXPECT_TRUE(log->has("com1 at 0x03f8 irq 4"));
  EXPECT_TRUE(log->has("com2 at 0x02f8 irq 3"));
  EXPECT_FALSE(log->has("com3"));
  EXPECT_STREQ("Serial Port 1", kv_devices.irq_handler_name[4]);
  EXPECT_STREQ("Serial Port 2", kv_devices.irq_handler_name[3]);
  // The last port of COM3's range, which is free while COM3 is disabled, so the read gives all
  // ones.
  EXPECT_EQ(0xFF, in(0x3EF));
  int timers = 0;
  // Timers are found by their id because their indices depend on what else registered before them.
  // Two UARTs with a transmit, a receive and a FIFO time-out timer each make 6.
  for (unsigned i = 0; i < kv_pc_system.numTimers; i++) {
    std::string id = kv_pc_system.get_timer_id(i);
    if (id == "serial.tx" || id == "serial.rx" || id == "serial.fifo") timers++;
  }
  EXPECT_EQ(6, timers);
  teardown();
  // COM3 and COM4 share the lines without claiming them.
  set_bool("ports.serial.3.enabled", true);
  set_bool("ports.serial.4.enabled", true);
  start();
  EXPECT_TRUE(log->has("com3 at 0x03e8 irq 4"));
  EXPECT_TRUE(log->has("com4 at 0x02e8 irq 3"));
  EXPECT_FALSE(log->has("conflict")) << log->text();
  out(0x3EC, 0x08);
  out(0x3E9, 0x02);
  EXPECT_EQ(1, line(4));
  EXPECT_EQ(0x02, in(0x3EA));
  EXPECT_EQ(0, line(4));
}

// The scratch register gets a known value first, so a wide access that slipped through would show.
// A word write split into bytes would leave 0x34 in it instead of 0x5A, and the double word would
// have changed the modem control register from 0x00. Refused reads give all ones of their width.
TEST_F(Serial, WiderAccessesNeverReachTheUart) {
  start();
  out(0x3FF, 0x5A);
  EXPECT_EQ(0xFFFFu, kv_devices.inp(0x3FF, 2));
  EXPECT_EQ(0xFFFFFFFFu, kv_devices.inp(0x3FC, 4));
  kv_devices.outp(0x3FF, 0x1234, 2);
  kv_devices.outp(0x3FC, 0x12345678, 4);
  EXPECT_EQ(0x5A, in(0x3FF));
  EXPECT_EQ(0x00, in(0x3FC));
}

// Every register is given a value different from its start-up one, so a reset that touched it
// would be noticed.
TEST_F(Serial, MachineResetLeavesTheRegisters) {
  start();
  out(0x3FB, 0x80);
  out(0x3F8, 12);
  // Clears DLAB again while setting 8 data bits and even parity. Without this step the next write
  // would land in the high divisor byte instead of IER.
  out(0x3FB, 0x1B);
  out(0x3F9, 0x05);
  out(0x3FC, 0x0B);
  // The FIFO control register cannot be read back; it shares its port with IIR, whose top two bits
  // report enabled FIFOs. That is why 0xC1 is expected from this port after the reset: FIFOs on,
  // no interrupt pending.
  out(0x3FA, 0x41);
  out(0x3FF, 0x77);
  DEV_reset_devices(KV_RESET_HARDWARE);
  EXPECT_EQ(0x1B, in(0x3FB));
  EXPECT_EQ(0x05, in(0x3F9));
  EXPECT_EQ(0x0B, in(0x3FC));
  EXPECT_EQ(0xC1, in(0x3FA));
  EXPECT_EQ(0x77, in(0x3FF));
  // The rate derived from the divisor has to survive too, not just the register bits: 115200 / 12
  // = 9600.
  EXPECT_EQ(9600, theSerialDevice->s[0].baudrate);
}

// Bytes leave in file mode masked to the word length.
TEST_F(Serial, FileModeWritesEachByteAsItLeaves) {
  const std::string file = dir + "/com1.out";
  start("file", file);
  out(0x3FB, 0x03);
  for (uint8_t v : {0x41, 0x42}) {
    out(0x3F8, v);
    advance(69);
  }
  EXPECT_EQ("AB", kvtest::read_file(file));
  out(0x3FB, 0x00);  // 5 data bits
  out(0x3F8, 0xFF);
  // Five bits at 115200 baud take 43 us. 0xFF masked to five bits is 0x1F, the last byte expected
  // in the file.
  advance(43);
  EXPECT_EQ(std::string("AB\x1F"), kvtest::read_file(file));
}

// Brings the UART into a state where nearly every saved field differs from zero, saves it, wipes
// the live fields and restores. The wipe is what gives the comparison its meaning.
TEST_F(Serial, StateRoundTripsThroughASavedStateFolder) {
  start();
  out(0x3FB, 0x80);
  out(0x3F8, 12);
  out(0x3FB, 0x13);
  out(0x3FA, 0x87);
  // 0x1B includes the loopback bit, so transmitted bytes come back into the receive FIFO without
  // any host side.
  out(0x3FC, 0x1B);
  out(0x3F9, 0x05);
  out(0x3FF, 0x3C);
  for (int i = 0; i < 3; i++) out(0x3F8, (uint8_t)('p' + i));
  // One character time at 9600 baud: 'p' has arrived in the receive FIFO, 'q' is in the shift
  // register and 'r' still waits in the transmit FIFO. All three stores hold something when the
  // state is saved.
  advance(833);
  // Creates the parameters that the save walks through, so it has to come before save_state(). The
  // names looked up below include a UART that isn't enabled and the serial mouse's buffer, since
  // both have a place in the tree.
  DEV_register_state();
  for (const char *p : {"kavro.serial.3.rx_fifo.0x0f", "kavro.serial.0.line_cntl.dlab",
                        "kavro.serial.mouse_internal_buffer.buffer.0x2f",
                        "kavro.serial.mouse_internal_buffer.head", "kavro.serial.mouse_delayed_dz"})
    EXPECT_NE(nullptr, SIM->get_param(p)) << p;
  std::string folder = kvtest::make_temp_dir("serial_state") + "/state";
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();
  kv_serial_t saved[KV_SERIAL_MAXDEV];
  // A plain byte copy used for comparison; pointers inside it still belong to the device.
  memcpy(saved, theSerialDevice->s, sizeof(saved));
  // Overwrites all UARTs with values the set-up did not use for COM1, for example 300 baud instead
  // of 9600, so a field that the restore skipped would fail below.
  for (kv_serial_t &u : theSerialDevice->s) {
    u.rx_fifo_end = u.tx_fifo_end = 0;
    u.baudrate = 300;
    memset(&u.line_cntl, 0, sizeof(u.line_cntl));
    memset(&u.modem_cntl, 0, sizeof(u.modem_cntl));
    memset(&u.int_enable, 0, sizeof(u.int_enable));
    memset(u.rx_fifo, 0, sizeof(u.rx_fifo));
    memset(u.tx_fifo, 0, sizeof(u.tx_fifo));
    u.scratch = u.tsrbuffer = u.divisor_lsb = 0;
    u.fifo_cntl.enable = 0;
    u.fifo_cntl.rxtrigger = 0;
  }
  SIM->get_param_string("general.restore_path")->set(folder.c_str());
  ASSERT_TRUE(SIM->restore_hardware()) << log->text();
  // Must follow restore_hardware(): the first call loads the stored values, this one lets the
  // devices put themselves in order around them.
  DEV_after_restore_state();
  for (int i = 0; i < KV_SERIAL_MAXDEV; i++) {
    SCOPED_TRACE(i);
    const kv_serial_t &p = theSerialDevice->s[i], &q = saved[i];
    EXPECT_EQ(q.rx_fifo_end, p.rx_fifo_end);
    EXPECT_EQ(q.tx_fifo_end, p.tx_fifo_end);
    EXPECT_EQ(q.baudrate, p.baudrate);
    EXPECT_EQ(0, memcmp(&q.line_cntl, &p.line_cntl, sizeof(p.line_cntl)));
    EXPECT_EQ(0, memcmp(&q.modem_cntl, &p.modem_cntl, sizeof(p.modem_cntl)));
    EXPECT_EQ(0, memcmp(&q.int_enable, &p.int_enable, sizeof(p.int_enable)));
    EXPECT_EQ(0, memcmp(q.rx_fifo, p.rx_fifo, sizeof(p.rx_fifo)));
    EXPECT_EQ(0, memcmp(q.tx_fifo, p.tx_fifo, sizeof(p.tx_fifo)));
    EXPECT_EQ(q.scratch, p.scratch);
    EXPECT_EQ(q.tsrbuffer, p.tsrbuffer);
    EXPECT_EQ(q.divisor_lsb, p.divisor_lsb);
    EXPECT_EQ(q.fifo_cntl.enable, p.fifo_cntl.enable);
    EXPECT_EQ(q.fifo_cntl.rxtrigger, p.fifo_cntl.rxtrigger);
  }
  // The received bytes come out of the restored FIFO.
  EXPECT_EQ(0x3C, in(0x3FF));
  // DLAB was restored as clear, so this port is the receive buffer and gives the oldest byte.
  EXPECT_EQ('p', in(0x3F8));
}

// A damaged folder: counts, selectors and the mouse ring index beyond their
// range are bounded after the restore, and the UART stays usable.
TEST_F(Serial, DamagedSavedStateIsBounded) {
  start();
  DEV_register_state();
  std::string folder = kvtest::make_temp_dir("serial_bad_state") + "/state";
  ASSERT_TRUE(SIM->save_state(folder.c_str())) << log->text();
  kv_serial_c *d = theSerialDevice;
  d->s[0].rx_fifo_end = 200;
  d->s[0].tx_fifo_end = 99;
  d->s[0].fifo_cntl.enable = 1;
  d->s[0].fifo_cntl.rxtrigger = 9;
  d->s[0].line_cntl.wordlen_sel = 7;
  // A zero rate would be a divisor in any character time calculated from it, so the restore must
  // bring back at least 1.
  d->s[0].baudrate = 0;
  d->mouse_internal_buffer.num_elements = 1000;
  d->mouse_internal_buffer.head = -5;
  // Save the damaged values, then restore them.
  std::string bad = kvtest::make_temp_dir("serial_bad_state2") + "/state";
  ASSERT_TRUE(SIM->save_state(bad.c_str())) << log->text();
  SIM->get_param_string("general.restore_path")->set(bad.c_str());
  ASSERT_TRUE(SIM->restore_hardware()) << log->text();
  DEV_after_restore_state();
  // A FIFO has 16 entries, so 200 and 99 both become 16. The trigger and word length selectors are
  // two bits wide in the registers, hence at most 3; the mouse ring has 48 elements, and its
  // negative head goes back to 0.
  EXPECT_EQ(16, d->s[0].rx_fifo_end);
  EXPECT_EQ(16, d->s[0].tx_fifo_end);
  EXPECT_GE(3, d->s[0].fifo_cntl.rxtrigger);
  EXPECT_GE(3, d->s[0].line_cntl.wordlen_sel);
  EXPECT_LE(1, d->s[0].baudrate);
  EXPECT_EQ(48, d->mouse_internal_buffer.num_elements);
  EXPECT_EQ(0, d->mouse_internal_buffer.head);
  // Twenty reads are more than the 16 bytes the FIFO claims to hold, so the last ones also read an
  // empty FIFO. Afterwards the data-ready bit must be clear and both transmitter-empty bits set.
  for (int i = 0; i < 20; i++) in(0x3F8);
  EXPECT_EQ(0x60, in(0x3FD) & 0x61);
  out(0x3FB, 0x80);
  out(0x3F8, 1);
  out(0x3FB, 0x03);
  // Again more than the FIFO can take, this time on the transmit side. A hundred character times
  // are ample for everything queued to leave, and the transmitter must then be idle.
  for (int i = 0; i < 20; i++) out(0x3F8, 'z');
  advance(100 * 69);
  EXPECT_EQ(0x60, in(0x3FD) & 0x60);
}

}  // namespace

namespace {

using namespace iodevtest;

struct host_case_t {
  const char *mode;
  // A string of its own because the paths and port numbers are known only at run time.
  std::string dev;
  std::string logged;
};

// Adds nothing to the base; the separate suite name lets the tests that need terminals and sockets
// be selected apart.
class SerialHost : public Serial {};

// Host sides that cannot be opened: the message, and a UART that works as
// an unconnected one (its bytes leave and vanish).
TEST_F(SerialHost, UnusableHostSidesLeaveTheUartUnconnected) {
  int held_port = -1;
  // This listener stays open until all cases have run, so the server case finds its port taken.
  // The client case gets a port on which nobody listens, and its connection is refused.
  int busy = kvtest::loopback_listener(&held_port);
  ASSERT_GE(busy, 0);
  const std::string held = std::to_string(held_port);
  const std::string closed = std::to_string(kvtest::free_tcp_port());
  const std::vector<host_case_t> cases = {
      {"term", "/dev/null", "com1: /dev/null is not a terminal"},
      {"term", dir + "/missing/tty", "open of com1 (" + dir + "/missing/tty) failed"},
      {"file", dir + "/missing/out", "com1: could not create output file '" + dir + "/missing/out'"},
      {"socket-client", "127.0.0.1", "com1: inet address is wrong (127.0.0.1)"},
      {"socket-server", "127.0.0.1:" + held,
       "com1: bind() or listen() failed (host:127.0.0.1, port:" + held + ")"},
      {"socket-client", "127.0.0.1:" + closed,
       "com1: connect() failed (host:127.0.0.1, port:" + closed + ")"},
      {"raw", "", "raw serial support not present"},
      {"pipe-server", "x", "support for serial mode 'pipe-server' not available"},
  };
  for (const host_case_t &c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.dev);
    start(c.mode, c.dev);
    EXPECT_TRUE(log->has(c.logged)) << log->text();
    // After the failure the UART must have fallen back to null mode; the byte sent next then
    // leaves within its 69 us instead of hanging in the transmitter.
    EXPECT_EQ(KV_SER_IO_NULL, theSerialDevice->s[0].io_mode);
    out(0x3FB, 0x03);
    out(0x3F8, 'x');
    advance(69);
    EXPECT_EQ(0x60, in(0x3FD));
    teardown();
  }
  close(busy);
}

// A restore builds the machine again in the same process: the terminal is
// given back its settings and its descriptor.
TEST_F(SerialHost, TermTearDownRestoresAndCloses) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(0, openpty(&master, &slave, name, nullptr, nullptr));
  struct termios before;
  ASSERT_EQ(0, tcgetattr(slave, &before));
  // Counted after the pair is open, so the two descriptors of the test itself are included on both
  // sides of the comparison.
  const int open_before = kvtest::open_fd_count();
  ASSERT_LT(0, open_before);
  // Several passes make a leaked descriptor add up. They also catch settings that weren't given
  // back: the next build would then save the raw ones as the original.
  for (int pass = 0; pass < 3; pass++) {
    start("term", name);
    EXPECT_EQ(KV_SER_IO_TERM, theSerialDevice->s[0].io_mode);
    struct termios during;
    ASSERT_EQ(0, tcgetattr(slave, &during));
    // No local flags at all: echo, line editing and signal characters are off while the UART owns
    // the terminal.
    EXPECT_EQ(0u, during.c_lflag);
    teardown();
  }
  EXPECT_EQ(open_before, kvtest::open_fd_count());
  struct termios after;
  ASSERT_EQ(0, tcgetattr(slave, &after));
  EXPECT_EQ(before.c_lflag, after.c_lflag);
  EXPECT_EQ(before.c_iflag, after.c_iflag);
  EXPECT_EQ(before.c_oflag, after.c_oflag);
  EXPECT_EQ(before.c_cflag, after.c_cflag);
  close(master);
  close(slave);
}

// A peer that has gone: the bytes are dropped, the emulator lives on.
TEST_F(SerialHost, TransmitToAClosedPeerRaisesNoSigpipe) {
  // The default action ends the process, so a send that raised the signal would stop the whole
  // test run. It is set explicitly because an ignored signal would hide the failure.
  signal(SIGPIPE, SIG_DFL);
  int port = -1;
  int lsock = kvtest::loopback_listener(&port);
  ASSERT_GE(lsock, 0);
  start("socket-client", "127.0.0.1:" + std::to_string(port));
  ASSERT_EQ(KV_SER_IO_SOCKET, theSerialDevice->s[0].io_mode);
  // The connection is accepted and then closed with the listener, which leaves the UART in socket
  // mode with no one at the other end.
  int conn = accept(lsock, nullptr, nullptr);
  ASSERT_GE(conn, 0);
  close(conn);
  close(lsock);
  out(0x3FB, 0x83);
  out(0x3FB, 0x03);
  // One byte isn't enough: the first send to a closed TCP peer usually succeeds and is answered by
  // a reset, and only a later send meets the broken connection.
  for (int i = 0; i < 5; i++) {
    out(0x3F8, 'x');
    advance(69);
    // Real time, not emulated time: the kernel has to deliver the reset before the next byte is
    // sent.
    usleep(20000);
  }
  // The poll reads the closed socket (nothing) once per character time.
  advance(10 * 69);
  EXPECT_EQ(0x60, in(0x3FD));
  signal(SIGPIPE, SIG_IGN);
}

// Divisor 0xFFFF gives 1 baud, less than a character per second: the
// receive poll runs once a second instead of dividing by zero. A mode that
// never receives (null, file) polls at the idle period whatever the rate.
// 256 bytes pasted into the terminal at once, read by a guest that comes
// only every two milliseconds (about 30 character times): with the FIFO
// (trigger 8) or without, the host side is left unread while the UART is
// full, and every byte arrives, in order, with no overrun.
TEST_F(SerialHost, TermModeLosesNothingWhileTheGuestIsSlow) {
  // 0x87 enables and clears both FIFOs with a trigger of 8; 0x00 leaves them off, so a single byte
  // fills the receiver.
  for (uint8_t fcr : {0x87, 0x00}) {
    SCOPED_TRACE(fcr);
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(0, openpty(&master, &slave, name, nullptr, nullptr));
    start("term", name);
    out(0x3FB, 0x83);
    out(0x3F8, 0x01);
    out(0x3F9, 0x00);
    out(0x3FB, 0x03);
    out(0x3FA, fcr);
    out(0x3FC, 0x0B);
    out(0x3F9, 0x01);
    std::string pasted;
    // Since 37 is odd, i * 37 + 11 modulo 256 takes every byte value exactly once, beginning 11,
    // 48, 85. That includes carriage return, line feed and the interrupt character, which a
    // terminal not in raw mode would translate or swallow.
    for (int i = 0; i < 256; i++) pasted += (char)(i * 37 + 11);
    ASSERT_EQ(256, write(master, pasted.data(), pasted.size()));
    log->clear();
    std::string got;
    unsigned overruns = 0;
    // The round limit stops the loop if bytes are lost. Without FIFOs about one byte can be
    // fetched per round, so some 256 rounds are needed, far below 2000.
    for (int round = 0; round < 2000 && got.size() < pasted.size(); round++) {
      advance(2000);
      if (!line(4)) continue;
      // The line status is read once per byte and kept, because reading it clears the overrun bit;
      // a second read for the overrun test would miss it.
      for (uint8_t lsr; (lsr = in(0x3FD)) & 0x01;) {
        if (lsr & 0x02) overruns++;
        got += (char)in(0x3F8);
      }
    }
    EXPECT_EQ(pasted, got);
    EXPECT_EQ(0u, overruns);
    EXPECT_FALSE(log->has("overflow")) << log->text();
    teardown();
    close(master);
    close(slave);
  }
}

// Checks the receive timer itself instead of received bytes. Mouse mode is a receiving mode that
// needs no host device, while null mode shows the idle period.
TEST_F(SerialHost, ReceivePollPeriods) {
  struct {
    const char *mode;
    uint8_t divisor;
    // 69 is one character at divisor 1, 8 bits at 115200 baud; 1000000 is the one-second ceiling
    // for very slow rates.
    uint64_t period;  // ticks, one per microsecond
  } cases[] = {{"mouse", 0xFF, 1000000}, {"mouse", 1, 69}, {"null", 1, 100000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.divisor));
    start(c.mode);
    out(0x3FA, 0x01);
    out(0x3FB, 0x83);
    out(0x3F8, c.divisor);
    // The high byte turns the first case into 0xFFFF: 115200 / 65535 is 1 in whole numbers. For
    // divisor 1 it has to be 0.
    out(0x3F9, c.divisor == 0xFF ? 0xFF : 0);
    out(0x3FB, 0x03);
    // 24 emulated seconds, many rounds even of the one-second poll, so the timer has been armed
    // again at the programmed rate before it is examined.
    advance(3 * 8000000);
    const kv_timer_t &t = kv_pc_system.timer[theSerialDevice->s[0].rx_timer_index];
    EXPECT_TRUE(t.active);
    EXPECT_EQ(c.period, t.period);
    // The next expiry lies in the future, so the poll is still running and not stuck on a time
    // already past.
    EXPECT_LT(kv_pc_system.time_ticks(), t.timeToFire);
    teardown();
  }
}

}  // namespace
