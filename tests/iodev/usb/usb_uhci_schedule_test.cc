// The UHCI frame walk over schedules built in guest RAM, with the scripted
// device on root port 1: frame-list and queue-head terminations, transfers
// and their status words, short packets, stalls, interrupts, depth and
// breadth order, global reset, loops and garbage.
#include <gtest/gtest.h>

#include "usb_uhci_fixture.h"

namespace {

using namespace uhcitest;

class UhciSchedule : public UhciMachine {
 protected:
  // OUT descriptors tell their order by the byte each sends.
  void out_td(uint32_t a, uint32_t link, char tag, uint32_t extra = 0) {
    put_bytes(a + 0x800, std::string(1, tag));
    put_td(a, link, ACTIVE | ERRORS3 | extra, token(USB_TOKEN_OUT, 0, 1, 1), a + 0x800);
  }
  std::string order() {
    std::string s;
    for (const auto &o : dev->out_data) s += o;
    return s;
  }
};

TEST_F(UhciSchedule, TerminatedEntryOnlyAdvancesTheFrameNumber) {
  start();
  run_schedule(T);
  frame();
  frame();
  EXPECT_EQ(2, inw(IO + 6));
  EXPECT_EQ(0, inw(IO + 2));
  EXPECT_EQ(0, dev->in_count);
}

TEST_F(UhciSchedule, EmptyQueueIsSkipped) {
  start();
  put_qh(0x20000, T, T);
  run_schedule(0x20000 | Q);
  frame();
  EXPECT_EQ(1, inw(IO + 6));
  EXPECT_EQ(0, inw(IO + 2));
  EXPECT_EQ(T, get32(0x20004));
}

TEST_F(UhciSchedule, QueueHeadsInTurnUntilALinkWithT) {
  start();
  put_qh(0x20000, 0x20010 | Q, 0x21000);
  put_qh(0x20010, T, 0x22000);
  put_qh(0x20020, T, 0x23000);  // not linked
  out_td(0x21000, T, 'a');
  out_td(0x22000, T, 'b');
  out_td(0x23000, T, 'c');
  run_schedule(0x20000 | Q);
  frame();
  EXPECT_EQ("ab", order());
  EXPECT_EQ(T, get32(0x20004)) << "each queue advanced past its descriptor";
  EXPECT_EQ(T, get32(0x20014));
  EXPECT_EQ(0u, get32(0x21004) & 0x00FF07FF) << "OUT of 1: success, field 0";
  frame();
  EXPECT_EQ("ab", order()) << "nothing left to run";
}

TEST_F(UhciSchedule, ShortInPacket) {
  start();
  dev->answers.push_back({3});
  put_qh(0x20000, T, 0x21000);
  put_td(0x21000, 0x21020 | VF, ACTIVE | SPD | ERRORS3, token(USB_TOKEN_IN, 0, 1, 8), 0x30000);
  put_td(0x21020, T, ACTIVE | ERRORS3, token(USB_TOKEN_IN, 0, 1, 8), 0x30100);
  run_schedule(0x20000 | Q, 0x08);
  frame();
  const uint32_t w1 = get32(0x21004);
  EXPECT_EQ(2u, w1 & 0x7FF) << "three bytes";
  EXPECT_EQ(SPD, w1 & SPD) << "SPD back in word 1";
  EXPECT_EQ(0u, w1 & 0x00FF0000) << "no status bit";
  EXPECT_EQ(ERRORS3, w1 & ERRORS3);
  EXPECT_EQ(std::string("\xA0\xA1\xA2", 3), bytes(0x30000, 3));
  EXPECT_EQ(0x21020u | VF | T, get32(0x20004)) << "the queue stops at the next descriptor";
  EXPECT_EQ(1, dev->in_count) << "its next descriptor waits";
  EXPECT_EQ(0x0001, inw(IO + 2));
  EXPECT_EQ(1, line()) << "short-packet interrupt enabled";
}

TEST_F(UhciSchedule, ShortPacketOutsideAQueueOrWithoutSpd) {
  start();
  dev->answers = {{3}, {3}};
  put_td(0x21000, 0x21020 | Q, ACTIVE | SPD, token(USB_TOKEN_IN, 0, 1, 8), 0x30000);
  put_qh(0x21020, T, 0x21040);
  put_td(0x21040, T, ACTIVE, token(USB_TOKEN_IN, 0, 1, 8), 0x30100);
  run_schedule(0x21000, 0x08);
  frame();
  EXPECT_EQ(0u, get32(0x21004) & SPD) << "from the frame list: not short";
  EXPECT_EQ(0u, get32(0x21044) & SPD) << "SPD clear: not short";
  EXPECT_EQ(2, dev->in_count);
  EXPECT_EQ(0, line());
  EXPECT_EQ(0, inw(IO + 2) & 1);
}

TEST_F(UhciSchedule, NakStallsTheDescriptor) {
  start();
  put_qh(0x20000, T, 0x21000);
  const uint32_t w1 = ACTIVE | ERRORS3 | SPD | 0x0000F805u;
  put_td(0x21000, T, w1, token(USB_TOKEN_IN, 0, 1, 8), 0x30000);
  run_schedule(0x20000 | Q, 0x01);
  frame();
  EXPECT_EQ((w1 & 0xC700F800u) | 0x400007u, get32(0x21004))
      << "active, error count and SPD cleared, stalled, field 7";
  EXPECT_EQ(0x0003, inw(IO + 2)) << "error interrupt";
  EXPECT_EQ(1, line());
  EXPECT_EQ(T, get32(0x20004));
}

TEST_F(UhciSchedule, DisabledPortOrWrongAddressStall) {
  start();
  put_td(0x21000, T, ACTIVE, token(USB_TOKEN_OUT, 7, 1, 1), 0x30000);
  put_td(0x21020, T, ACTIVE, token(USB_TOKEN_OUT, 0, 1, 1), 0x30000);
  run_schedule(0x21000);
  frame();
  EXPECT_EQ(0x400007u, get32(0x21004) & 0x00FF07FF) << "nobody at address 7";
  outw(portsc(0), 0x0080);  // disable
  for (unsigned i = 0; i < 1024; i++) put32(FRAMES + 4 * i, 0x21020);
  frame();
  EXPECT_EQ(0x400007u, get32(0x21024) & 0x00FF07FF) << "a disabled port gets nothing";
  EXPECT_TRUE(dev->out_data.empty());
}

TEST_F(UhciSchedule, IocRaisesTheInterruptEveryFrame) {
  start();
  put_td(0x21000, T, IOC, token(USB_TOKEN_IN, 0, 1, 8), 0x30000);  // completed
  run_schedule(0x21000, 0x04);
  for (int i = 0; i < 3; i++) {
    frame();
    EXPECT_EQ(1, line()) << "frame " << i;
    EXPECT_EQ(1, inw(IO + 2) & 1);
    outw(IO + 2, 0x1F);
    EXPECT_EQ(0, line()) << "clearing the status lowers the line";
  }
  put32(0x21004, 0);
  frame();
  EXPECT_EQ(0, line());
  EXPECT_EQ(0, inw(IO + 2) & 1);
  // Without the enable the status bit is set but the line stays low.
  put32(0x21004, IOC);
  outw(IO + 4, 0);
  frame();
  EXPECT_EQ(0, line());
  EXPECT_EQ(1, inw(IO + 2) & 1);
}

TEST_F(UhciSchedule, TheLineIsHeldUntilTheDriverClearsTheStatus) {
  start();
  dev->answers = {{8}};
  // One completion, then frames with nothing to do: a driver with its
  // interrupts off for five frames still finds the line up and the cause.
  put_qh(0x20000, T, 0x21000);
  put_td(0x21000, T, ACTIVE | IOC, token(USB_TOKEN_IN, 0, 1, 8), 0x30000);
  run_schedule(0x20000 | Q, 0x04);
  frame();
  ASSERT_EQ(T, get32(0x20004)) << "the queue has moved past the descriptor";
  for (int i = 0; i < 5; i++) {
    frame();
    EXPECT_EQ(1, line()) << "frame " << i;
  }
  EXPECT_EQ(0x0001, inw(IO + 2));
  outw(IO + 2, 0x0001);
  EXPECT_EQ(0, line());
  frame();
  EXPECT_EQ(0, line()) << "nothing new completed";

  // Enables gate the line: taking the enable away lowers it, giving it
  // back raises it again while the bit is still set.
  put32(0x21004, ACTIVE | IOC);
  put32(0x20004, 0x21000);
  frame();
  EXPECT_EQ(1, line());
  outw(IO + 4, 0);
  EXPECT_EQ(0, line());
  outw(IO + 4, 0x04);
  EXPECT_EQ(1, line());
  // A controller reset clears the status and the line with it.
  outw(IO + 0, 0x0002);
  EXPECT_EQ(0, line());
}

TEST_F(UhciSchedule, ZeroLengthPackets) {
  start();
  dev->answers = {{0}, {3}};
  put_td(0x21000, 0x21020, ACTIVE, token(USB_TOKEN_OUT, 0, 1, 0), 0x30000);
  put_td(0x21020, 0x21040, ACTIVE, token(USB_TOKEN_IN, 0, 1, 0), 0x30000);
  put_td(0x21040, T, ACTIVE, token(USB_TOKEN_IN, 0, 1, 0), 0x30000);
  run_schedule(0x21000);
  frame();
  ASSERT_EQ(1u, dev->out_data.size());
  EXPECT_EQ("", dev->out_data[0]);
  EXPECT_EQ(0x7FFu, get32(0x21004) & 0x00FF07FF);
  EXPECT_EQ(0x7FFu, get32(0x21024) & 0x00FF07FF);
  EXPECT_EQ(0x400007u, get32(0x21044) & 0x00FF07FF) << "bytes for a zero-length IN";
}

TEST_F(UhciSchedule, BabbleCopiesWhatFitsAndStalls) {
  start();
  dev->answers = {{6}};
  put_bytes(0x30000, "zzzzzz");
  put_td(0x21000, T, ACTIVE, token(USB_TOKEN_IN, 0, 1, 4), 0x30000);
  // A device that answers more than the packet's room: the scripted device
  // fills its own count, the controller copies only what the TD takes.
  run_schedule(0x21000);
  frame();
  EXPECT_EQ(0x400007u, get32(0x21004) & 0x00FF07FF);
  EXPECT_EQ(std::string("\xA0\xA1\xA2\xA3zz", 6), bytes(0x30000, 6));
}

TEST_F(UhciSchedule, OversizedDescriptorIsLeftActive) {
  start();
  const uint32_t w1 = ACTIVE | ERRORS3;
  put_td(0x21000, T, w1, (0x500u << 21) | USB_TOKEN_OUT | (1 << 15), 0x30000);
  run_schedule(0x21000);
  frame();
  frame();
  EXPECT_EQ(w1, get32(0x21004));
  EXPECT_TRUE(dev->out_data.empty());
  EXPECT_EQ(2u, log->count("error at 11111111111"));
}

TEST_F(UhciSchedule, UnknownTokenRetiresTheDescriptorWithAHostError) {
  start();
  put_td(0x21000, T, ACTIVE, token(0x55, 0, 1, 8), 0x30000);
  run_schedule(0x21000, 0);
  frame();
  EXPECT_EQ(0x7FFu, get32(0x21004) & 0x00FF07FF);
  EXPECT_EQ(0x10, inw(IO + 2) & 0x10);
  EXPECT_EQ(1, line());
}

TEST_F(UhciSchedule, InactiveDescriptorWithoutTOrVfEndsItsQueue) {
  start();
  put_qh(0x20000, 0x20010 | Q, 0x21000);
  put_qh(0x20010, T, 0x22000);
  put_td(0x21000, 0x21020, 0, token(USB_TOKEN_OUT, 0, 1, 1), 0x30000);  // inactive
  out_td(0x21020, T, 'x');
  out_td(0x22000, T, 'b');
  run_schedule(0x20000 | Q);
  frame();
  EXPECT_EQ("b", order());
  EXPECT_EQ(0x21000u, get32(0x20004)) << "the queue head is not touched";
}

// Two queues of two descriptors each: queue a sends 1 then 2, queue b 3
// then 4. With Vf a queue runs to its end; without, one descriptor of each
// queue per frame.
struct order_case_t {
  uint32_t vf;
  const char *frame1, *frame2;
};

class UhciOrder : public UhciSchedule, public ::testing::WithParamInterface<order_case_t> {};

TEST_P(UhciOrder, DepthOrBreadthFirst) {
  const order_case_t c = GetParam();
  start();
  put_qh(0x20000, 0x20010 | Q, 0x21000);
  put_qh(0x20010, T, 0x22000);
  out_td(0x21000, 0x21020 | c.vf, '1');
  out_td(0x21020, T, '2');
  out_td(0x22000, 0x22020 | c.vf, '3');
  out_td(0x22020, T, '4');
  run_schedule(0x20000 | Q);
  frame();
  EXPECT_EQ(c.frame1, order());
  frame();
  EXPECT_EQ(std::string(c.frame1) + c.frame2, order());
}

INSTANTIATE_TEST_SUITE_P(Walk, UhciOrder,
                         ::testing::Values(order_case_t{VF, "1234", ""},
                                           order_case_t{0, "13", "24"}),
                         [](const ::testing::TestParamInfo<order_case_t> &i) {
                           return std::string(i.param.vf ? "DepthFirst" : "BreadthFirst");
                         });

TEST_F(UhciSchedule, FrameNumberAbove0x3FF) {
  start();
  outw(IO + 0, 0x0000);
  outw(IO + 6, 0x07FF);
  EXPECT_EQ(0x07FF, inw(IO + 6));
  run_schedule(T);
  out_td(0x21000, T, 'z');
  put32(FRAMES + 4 * 0x3FF, 0x21000);
  frame();
  EXPECT_EQ("z", order()) << "entry 0x3FF of the list";
  EXPECT_EQ(0, inw(IO + 6));
}

TEST_F(UhciSchedule, GlobalResetHoldsThePortsAtZero) {
  start();
  EXPECT_EQ(1, inw(IO + 0x10) & 1);
  outw(IO + 0, 0x0004);
  for (int i = 0; i < 3; i++) {
    frame();
    EXPECT_EQ(0x0480, inw(IO + 0x10));
  }
  EXPECT_EQ(0, dev->timer_calls) << "no device timer while held";
  outw(IO + 0, 0x0000);
  EXPECT_EQ(0x049B, inw(IO + 0x10)) << "the end of the global reset resets the controller";
  frame();
  EXPECT_EQ(1, dev->timer_calls);
}

TEST_F(UhciSchedule, SelfLoopingDescriptorRunsOnce) {
  start();
  out_td(0x21000, 0x21000, 's');
  run_schedule(0x21000);
  frame();
  EXPECT_EQ("s", order());
  EXPECT_EQ(1, inw(IO + 6));
  // Depth first inside a queue, linked to itself.
  out_td(0x21000, 0x21000 | VF, 'q');
  put_qh(0x20000, T, 0x21000);
  for (unsigned i = 0; i < 1024; i++) put32(FRAMES + 4 * i, 0x20000 | Q);
  frame();
  EXPECT_EQ("sq", order());
  EXPECT_EQ(2, inw(IO + 6));
}

TEST_F(UhciSchedule, BandwidthReclamationLoopEndsTheFrame) {
  start();
  // A common driver's skeleton: interrupt queues, then control and bulk
  // queues whose last links back to the first of them.
  const uint32_t irq_qh = 0x20000, ctrl_qh = 0x20010, bulk_qh = 0x20020;
  put_qh(irq_qh, ctrl_qh | Q, T);
  put_qh(ctrl_qh, bulk_qh | Q, 0x21000);
  put_qh(bulk_qh, ctrl_qh | Q, 0x22000);
  out_td(0x21000, 0x21020 | VF, 'c');
  out_td(0x21020, T, 'd');
  out_td(0x22000, T, 'e');
  run_schedule(irq_qh | Q);
  frame();
  EXPECT_EQ("cde", order()) << "every active descriptor once";
  EXPECT_EQ(1, inw(IO + 6));
  frame();
  EXPECT_EQ("cde", order());
  EXPECT_EQ(2, inw(IO + 6));
  // Idle, frame after frame.
  for (int i = 0; i < 10; i++) frame();
  EXPECT_EQ(12, inw(IO + 6));
}

TEST_F(UhciSchedule, NestedQueueHeadEnteredAgainEndsTheFrame) {
  start();
  // A queue whose element is a queue head whose own link leads to an
  // inactive descriptor without Vf: the walk comes back to the outer
  // element, which still points at the inner queue.
  put_qh(0x20000, T, 0x20010 | Q);
  put_qh(0x20010, 0x21000, 0x22000);
  put_td(0x21000, 0x21020, 0, token(USB_TOKEN_OUT, 0, 1, 1), 0x30000);
  out_td(0x22000, T, 'n');
  run_schedule(0x20000 | Q);
  frame();
  EXPECT_EQ("n", order());
  EXPECT_EQ(1, inw(IO + 6));
}

TEST_F(UhciSchedule, LongChainEndsWithinTheBudget) {
  start();
  // More distinct inactive descriptors than one frame visits.
  const unsigned n = USB_UHCI_FRAME_BUDGET + 100;
  for (unsigned i = 0; i < n; i++)
    put_td(0x100000 + 16 * i, 0x100000 + 16 * (i + 1), 0, token(USB_TOKEN_OUT, 0, 1, 1), 0);
  put_td(0x100000 + 16 * n, T, IOC, token(USB_TOKEN_OUT, 0, 1, 1), 0);
  run_schedule(0x100000, 0x04);
  frame();
  EXPECT_EQ(1, inw(IO + 6));
  EXPECT_EQ(0, line()) << "the IOC descriptor beyond the budget was not reached";
}

TEST_F(UhciSchedule, GarbageSchedules) {
  start();
  dev->repeat_last = true;
  dev->answers = {{8}};
  // A descriptor past the end of RAM reads as all ones: active, an unknown
  // token, its link with T; buffers without RAM are skipped.
  const uint32_t past = (uint32_t)ram + 0x1000;
  put_td(0x21000, 0x21020, ACTIVE, token(USB_TOKEN_IN, 0, 1, 8), 0xFFFFFFF8u);
  put_td(0x21020, 0x21040, ACTIVE, token(USB_TOKEN_IN, 0, 1, 8), (uint32_t)ram - 4);
  put_td(0x21040, 0x21060 | Q, ACTIVE, token(USB_TOKEN_OUT, 0, 1, 1024), past);
  put_qh(0x21060, past | Q, past);
  run_schedule(0x21000, 0);
  frame();
  EXPECT_EQ(0x7u, get32(0x21004) & 0x7FF);
  EXPECT_EQ(0x7u, get32(0x21024) & 0x7FF);
  EXPECT_EQ(std::string("\xA0\xA1\xA2\xA3", 4), bytes((uint32_t)ram - 4, 4));
  EXPECT_EQ(0x3FFu, get32(0x21044) & 0x7FF);
  EXPECT_EQ(1, inw(IO + 6));
  EXPECT_EQ(0x10, inw(IO + 2) & 0x10) << "the queue's element outside RAM: an unknown token";
  // A frame list outside RAM.
  outl(IO + 8, 0xF0000000u);
  frame();
  EXPECT_EQ(2, inw(IO + 6));
  // A stack of nested queue heads deeper than 256 entries ends the frame.
  for (unsigned i = 0; i < 300; i++) put_qh(0x40000 + 16 * i, T, (0x40000 + 16 * (i + 1)) | Q);
  outl(IO + 8, FRAMES);
  for (unsigned i = 0; i < 1024; i++) put32(FRAMES + 4 * i, 0x40000 | Q);
  frame();
  EXPECT_EQ(3, inw(IO + 6));
}

TEST_F(UhciSchedule, TransfersFollowTheShadowRamSettings) {
  start();
  ASSERT_TRUE(kv_mem.pci_enabled);
  dev->answers = {{8}, {8}};
  // 0xEC000-0xEFFFF as RAM for reads and writes, where firmware keeps its
  // USB buffers once it has copied itself down.
  cfg_write(0x00, 0x5F, 0x30, 1);
  put_bytes(0xEC000, std::string(16, '\x11'));
  put_bytes(0xEC800, "z");
  put_td(0x21000, 0x21020, ACTIVE, token(USB_TOKEN_IN, 0, 1, 8), 0xEC000);
  put_td(0x21020, T, ACTIVE, token(USB_TOKEN_OUT, 0, 1, 1), 0xEC800);
  run_schedule(0x21000, 0);
  frame();
  EXPECT_EQ(std::string("\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7", 8), bytes(0xEC000, 8));
  EXPECT_EQ(std::vector<std::string>{"z"}, dev->out_data) << "OUT data read from shadow RAM";
  // Write-protected: the data is dropped, the buffer keeps what it held.
  cfg_write(0x00, 0x5F, 0x10, 1);
  put_td(0x21000, T, ACTIVE, token(USB_TOKEN_IN, 0, 1, 8), 0xEC008);
  frame();
  EXPECT_EQ(7u, get32(0x21004) & 0x7FF) << "the transfer itself succeeds";
  EXPECT_EQ(std::string(8, '\x11'), bytes(0xEC008, 8));
}

TEST_F(UhciSchedule, ATimerTickIsAFrameAndTheLightGoesOut) {
  start();
  out_td(0x21000, T, 'l');
  run_schedule(0x21000);
  kv_pc_system.tickn(2500);
  EXPECT_EQ("l", order());
  EXPECT_GE(inw(IO + 6), 2);
  EXPECT_LE(inw(IO + 6), 3);
  EXPECT_EQ(5, uhci->hub.iolight_counter);
  kv_pc_system.tickn(30000);
  EXPECT_EQ(0, uhci->hub.iolight_counter);
  EXPECT_EQ(0u, uhci->busy);
}

}  // namespace
