// The 8254 counter model on its own: OUT over time in each mode, latches and
// read-back, GATE behaviour and reload rules, and that large clock runs give
// the same result as single clocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iodev/platform/pit82c54.h"
#include "iodev/iodev_fixture.h"

namespace {

using namespace iodevtest;

std::vector<unsigned> edges;
void record_out(unsigned v) { edges.push_back(v); }

class PitCounter : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    edges.clear();
    pit = new pit_82C54();
  }
  void TearDown() override {
    delete pit;
    DeviceMachine::TearDown();
  }
  // Control word for counter n, mode m, LSB then MSB, then the count.
  void program(unsigned n, unsigned mode, unsigned count, unsigned rw = 3, bool bcd = false) {
    pit->write(3, (uint8_t)((n << 6) | (rw << 4) | (mode << 1) | (bcd ? 1 : 0)));
    if (rw & 1) pit->write((uint8_t)n, (uint8_t)(count & 0xFF));
    if (rw & 2) pit->write((uint8_t)n, (uint8_t)(count >> 8));
  }
  // OUT after each of the next `clocks` single clocks, as a string of 0/1.
  std::string trace(unsigned n, unsigned clocks) {
    std::string s;
    for (unsigned i = 0; i < clocks; i++) {
      pit->clock_multiple((uint8_t)n, 1);
      s += pit->read_OUT((uint8_t)n) ? '1' : '0';
    }
    return s;
  }
  uint16_t read16(unsigned n) {
    uint8_t lo = pit->read((uint8_t)n);
    return (uint16_t)(lo | (pit->read((uint8_t)n) << 8));
  }
  pit_82C54 *pit = nullptr;
};

TEST_F(PitCounter, StartUpValues) {
  for (int i = 0; i < 3; i++) {
    EXPECT_TRUE(pit->read_OUT(i));
    EXPECT_TRUE(pit->read_GATE(i));
    EXPECT_EQ(4, pit->counter[i].mode);
    EXPECT_EQ(1, pit->counter[i].rw_mode);
    EXPECT_EQ(1u, pit->counter[i].count_written);
  }
  EXPECT_EQ(0u, pit->get_next_event_time());
}

struct mode_case {
  unsigned mode, count;
  const char *out;  // OUT after each clock from the count write on
};

// One table for the free-running and one-shot forms with GATE high.
TEST_F(PitCounter, OutputOverTimeByMode) {
  const mode_case cases[] = {
      // Mode 0: low at once, high N+1 clocks after the write, stays high.
      {0, 4, "000011111111"},
      // Mode 2: low for one clock every N clocks.
      {2, 4, "111011101110"},
      // Mode 3 even N: N/2 high, N/2 low (the first clock loads).
      {3, 4, "110011001100"},
      {3, 6, "111000111000"},
      // Mode 3 odd N: (N+1)/2 high, (N-1)/2 low, period N.
      {3, 5, "111001110011100"},
      {3, 7, "11110001111000111100"},
      // Mode 4: one clock low N+1 clocks after the write.
      {4, 3, "11101111111"},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE("mode " + std::to_string(tc.mode) + " count " + std::to_string(tc.count));
    delete pit;
    pit = new pit_82C54();
    program(0, tc.mode, tc.count);
    EXPECT_EQ(tc.mode == 0 ? 0 : 1, pit->read_OUT(0));
    EXPECT_EQ(tc.out, trace(0, (unsigned)strlen(tc.out)));
  }
}

// Modes 1 and 5 wait for a rising GATE.
TEST_F(PitCounter, GateTriggeredModes) {
  program(1, 1, 3);
  pit->set_GATE(1, 0);
  EXPECT_EQ("11111", trace(1, 5));
  pit->set_GATE(1, 1);
  EXPECT_EQ("00011111", trace(1, 8));
  // Retrigger restarts the one-shot.
  pit->set_GATE(1, 0);
  pit->set_GATE(1, 1);
  EXPECT_EQ("0001", trace(1, 4));

  program(2, 5, 2);
  pit->set_GATE(2, 0);
  EXPECT_EQ("1111", trace(2, 4));
  pit->set_GATE(2, 1);
  EXPECT_EQ("11011111", trace(2, 8));
}

TEST_F(PitCounter, GateLowStopsCounting) {
  program(0, 2, 4);
  EXPECT_EQ("111", trace(0, 3));
  pit->set_GATE(0, 0);
  EXPECT_EQ(0u, pit->get_clock_event_time(0));
  uint16_t held = pit->counter[0].count;
  EXPECT_EQ("11111", trace(0, 5));
  EXPECT_EQ(held, pit->counter[0].count);
  // Rising GATE reloads: a full period follows.
  pit->set_GATE(0, 1);
  EXPECT_EQ("1110111", trace(0, 7));

  // Mode 3: GATE low forces OUT high.
  program(2, 3, 4);
  EXPECT_EQ("110", trace(2, 3));
  ASSERT_FALSE(pit->read_OUT(2));
  pit->set_GATE(2, 0);
  EXPECT_TRUE(pit->read_OUT(2));

  // Mode 0 holds while GATE is low.
  program(1, 0, 3);
  pit->set_GATE(1, 0);
  EXPECT_EQ("000000", trace(1, 6));
  pit->set_GATE(1, 1);
  EXPECT_EQ("0011", trace(1, 4));
}

TEST_F(PitCounter, CountZeroIsFullRange) {
  program(0, 0, 0);
  pit->clock_multiple(0, 1);  // load
  pit->clock_multiple(0, 1);
  EXPECT_EQ(0xFFFFu, pit->counter[0].count);
  program(1, 0, 0, 3, true);
  pit->clock_multiple(1, 2);
  EXPECT_EQ(0x9999u, pit->counter[1].count);
  EXPECT_EQ(9999u, pit->counter[1].count_binary);
}

// Rising edges on OUT per run of clocks, counted through the callback.
TEST_F(PitCounter, LongRunsMatchSingleClocks) {
  struct run_case {
    unsigned mode, count;
    bool bcd;
  };
  const run_case cases[] = {{2, 0, false}, {3, 0, false}, {2, 1000, false}, {3, 1001, false},
                            {3, 0x1234, true}, {2, 0, true}, {3, 6, false}};
  for (const auto &tc : cases) {
    SCOPED_TRACE("mode " + std::to_string(tc.mode) + " count " + std::to_string(tc.count));
    pit_82C54 a, b;
    for (pit_82C54 *p : {&a, &b}) {
      p->write(3, (uint8_t)(0x30 | (tc.mode << 1) | (tc.bcd ? 1 : 0)));
      p->write(0, (uint8_t)(tc.count & 0xFF));
      p->write(0, (uint8_t)(tc.count >> 8));
    }
    edges.clear();
    a.set_OUT_handler(0, record_out);
    const unsigned total = 300000;
    for (unsigned i = 0; i < total; i++) a.clock_multiple(0, 1);
    std::vector<unsigned> single = edges;
    edges.clear();
    b.set_OUT_handler(0, record_out);
    // The owner's way: up to the next event, never past it.
    unsigned left = total;
    while (left) {
      unsigned t = b.get_next_event_time();
      unsigned step = (t == 0 || t > left) ? left : t;
      b.clock_all(step);
      left -= step;
    }
    EXPECT_EQ(single, edges);
    EXPECT_EQ(a.counter[0].count, b.counter[0].count);
    EXPECT_EQ(a.read_OUT(0), b.read_OUT(0));
    unsigned period = tc.count ? (tc.bcd ? 0 : tc.count) : (tc.bcd ? 10000 : 65536);
    if (tc.bcd && tc.count) period = 1234;
    size_t rises = 0;
    for (unsigned v : single) rises += v;
    EXPECT_NEAR((double)total / period, (double)rises, 1.0);
  }
}

TEST_F(PitCounter, UnlatchedAndLatchedReads) {
  program(0, 2, 0x1234);
  pit->clock_multiple(0, 1);
  EXPECT_EQ(0x1234, read16(0));
  pit->clock_multiple(0, 0x10);
  // Latch, count on, the latch holds.
  pit->write(3, 0x00);
  pit->clock_multiple(0, 5);
  EXPECT_EQ(0x1224, read16(0));
  EXPECT_EQ(0x121F, read16(0));

  // A latch between the two bytes of an unlatched read: reported once, and
  // the pair restarts with the latched value.
  log->clear();
  EXPECT_EQ(0x1F, pit->read(0));
  pit->write(3, 0x00);
  EXPECT_EQ(0x121F, read16(0));
  pit->read(0);
  pit->write(3, 0x00);
  pit->read(0);
  pit->read(0);
  EXPECT_EQ(1u, log->count("Unknown behavior when latching during 2-part read."));
  EXPECT_EQ(1u, log->count("This message will not be repeated."));

  // Single-byte modes.
  program(1, 2, 0x56, 1);
  pit->clock_multiple(1, 1);
  EXPECT_EQ(0x56, pit->read(1));
  EXPECT_EQ(0x56, pit->read(1));
  program(2, 2, 0x7800, 2);
  pit->clock_multiple(2, 1);
  EXPECT_EQ(0x78, pit->read(2));
}

TEST_F(PitCounter, ReadBackCommand) {
  program(2, 3, 0x0100, 3, true);
  // Status only: OUT high, null count, RW 3, mode 3, BCD.
  pit->write(3, 0xE8);
  EXPECT_EQ(0xC0 | 0x30 | 0x06 | 0x01, pit->read(2));
  pit->clock_multiple(2, 1);
  // Count and status together: status first, then the count bytes.
  pit->write(3, 0xC8);
  EXPECT_EQ(0x80 | 0x30 | 0x06 | 0x01, pit->read(2));
  EXPECT_EQ(0x0100, read16(2));
  // A second status latch while one is pending keeps the first.
  pit->write(3, 0xE8);
  pit->clock_multiple(2, 100);
  pit->write(3, 0xE8);
  uint8_t st = pit->read(2);
  EXPECT_EQ(0x36 | 0x01, st & 0x7F);
}

TEST_F(PitCounter, ReloadRules) {
  // Mode 2: a new count takes effect at the end of the current period.
  program(0, 2, 5);
  EXPECT_EQ("11", trace(0, 2));
  pit->write(0, 3);
  pit->write(0, 0);
  // A complete count write replaces the counting element at once.
  EXPECT_EQ("101101", trace(0, 6));
  // Writing the first byte of a two-byte count in mode 0 drives OUT low at once.
  program(1, 0, 2);
  EXPECT_EQ("0011", trace(1, 4));
  pit->write(1, 9);
  EXPECT_FALSE(pit->read_OUT(1));
  // While half-written the counter does not count.
  uint32_t held = pit->counter[1].count;
  pit->clock_multiple(1, 5);
  EXPECT_EQ(held, pit->counter[1].count);
  EXPECT_FALSE(pit->read_OUT(1));
  pit->write(1, 0);
  EXPECT_EQ(std::string(9, '0') + "11", trace(1, 11));
  // A count of 1 in mode 2 is reported and still loaded.
  log->clear();
  program(2, 2, 1);
  pit->clock_multiple(2, 1);
  EXPECT_TRUE(log->has("ERROR: count of 1 is invalid in pit mode 2."));
  EXPECT_EQ(1u, pit->counter[2].count);
}

TEST_F(PitCounter, MisuseIsReported) {
  pit->write(4, 0);
  EXPECT_EQ(0, pit->read(4));
  EXPECT_EQ(0, pit->read(3));
  pit->set_GATE(3, 1);
  EXPECT_FALSE(pit->read_OUT(3));
  pit->clock(3);
  pit->write(3, 0x3C);  // mode 6
  pit->write(0, 1);
  pit->write(0, 0);
  pit->clock_multiple(0, 10);
  EXPECT_EQ(1u, pit->counter[0].next_change_time);  // modes 6 and 7 never count
  pit->clock(0);
  EXPECT_TRUE(log->has("Counter address incorrect in data write."));
  EXPECT_TRUE(log->has("Counter address incorrect in data read."));
  EXPECT_TRUE(log->has("Read from control word register not defined."));
  EXPECT_TRUE(log->has("Counter number incorrect in 82C54 set_GATE"));
  EXPECT_TRUE(log->has("Counter number incorrect in 82C54 read_OUT"));
  EXPECT_TRUE(log->has("Counter number too high in clock"));
  EXPECT_TRUE(log->has("Mode not implemented."));
}

TEST_F(PitCounter, NextEventTimeIsSmallestPending) {
  program(1, 2, 50);
  program(2, 2, 20);
  pit->clock_all(1);
  EXPECT_EQ(0u, pit->get_clock_event_time(0));
  EXPECT_EQ(19u, pit->get_next_event_time());
}

}  // namespace
