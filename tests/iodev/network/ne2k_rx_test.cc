// NE2000 reception and transmission on the in-process machine: a table of
// frames handed in through the card's receive callback against ring and
// filter set-ups (header, pages, wrap, free space, address filter), the
// multicast bucket against zlib's CRC, internal loopback, the transmit
// timer and transmits from outside packet memory.
#include <gtest/gtest.h>
#include <zlib.h>

#include "ne2k_fixture.h"

namespace {

using namespace ne2ktest;

const uint8_t kBcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t kGroup[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};  // bucket 31
const uint8_t kOther[6] = {0x52, 0x54, 0x00, 0xAB, 0xCD, 0x99};
const uint8_t *const kSelf = kMac;

class Ne2kRx : public Ne2kMachine {};

struct rx_case_t {
  const char *name;
  uint8_t pstart, pstop, curr, bnry, rcr;
  uint8_t mar3;  // multicast filter byte 3 (bucket 31 is its bit 7)
  const uint8_t *dst;
  unsigned len;
  bool stored;
  uint8_t status, next;
  unsigned first_part;  // bytes before the wrap; 0: stored in one piece
  const char *logged;   // an error the drop must log, or none
};

const rx_case_t rx_cases[] = {
    {"unicast 60 bytes", 0x46, 0x80, 0x4D, 0x4C, 0x04, 0, kSelf, 60, true, 0x01, 0x4E, 0,
     nullptr},
    {"252 bytes need two pages", 0x46, 0x80, 0x4D, 0x4C, 0x04, 0, kSelf, 252, true, 0x01, 0x4F,
     0, nullptr},
    {"no page would be left free", 0x46, 0x80, 0x50, 0x52, 0x04, 0, kSelf, 252, false, 0, 0, 0,
     nullptr},
    {"one page fits before BNRY", 0x46, 0x80, 0x50, 0x52, 0x04, 0, kSelf, 60, true, 0x01, 0x51,
     0, nullptr},
    {"free pages with CURR past BNRY", 0x46, 0x80, 0x4C, 0x4A, 0x04, 0, kSelf, 1514, true,
     0x01, 0x52, 0, nullptr},
    {"ends exactly at PSTOP", 0x46, 0x80, 0x7E, 0x4C, 0x04, 0, kSelf, 300, true, 0x01, 0x46, 0,
     nullptr},
    {"wraps to PSTART", 0x46, 0x80, 0x7F, 0x4C, 0x04, 0, kSelf, 300, true, 0x01, 0x47, 252,
     nullptr},
    {"rounded-up pages with nothing to wrap", 0x46, 0x80, 0x7F, 0x4C, 0x04, 0, kSelf, 250, true,
     0x01, 0x47, 250, nullptr},
    {"broadcast needs RCR bit 2", 0x46, 0x80, 0x4D, 0x4C, 0x08, 0xFF, kBcast, 60, false, 0, 0, 0,
     nullptr},
    {"broadcast", 0x46, 0x80, 0x4D, 0x4C, 0x04, 0, kBcast, 60, true, 0x21, 0x4E, 0, nullptr},
    {"promiscuous broadcast", 0x46, 0x80, 0x4D, 0x4C, 0x10, 0, kBcast, 60, true, 0x21, 0x4E, 0,
     nullptr},
    {"promiscuous unicast", 0x46, 0x80, 0x4D, 0x4C, 0x10, 0, kOther, 60, true, 0x01, 0x4E, 0,
     nullptr},
    {"multicast in the filter", 0x46, 0x80, 0x4D, 0x4C, 0x08, 0x80, kGroup, 60, true, 0x21, 0x4E,
     0, nullptr},
    {"multicast outside the filter", 0x46, 0x80, 0x4D, 0x4C, 0x08, 0x7F, kGroup, 60, false, 0, 0,
     0, nullptr},
    {"multicast needs RCR bit 3", 0x46, 0x80, 0x4D, 0x4C, 0x04, 0xFF, kGroup, 60, false, 0, 0, 0,
     nullptr},
    {"another station's frame", 0x46, 0x80, 0x4D, 0x4C, 0x0C, 0xFF, kOther, 60, false, 0, 0, 0,
     nullptr},
    {"runt", 0x46, 0x80, 0x4D, 0x4C, 0x04, 0, kSelf, 59, false, 0, 0, 0, nullptr},
    {"runt accepted by RCR bit 1", 0x46, 0x80, 0x4D, 0x4C, 0x06, 0, kSelf, 20, true, 0x01, 0x4E,
     0, nullptr},
    {"no whole destination address", 0x46, 0x80, 0x4D, 0x4C, 0x16, 0, kSelf, 5, false, 0, 0, 0,
     nullptr},
    {"PSTART below packet memory", 0x20, 0x80, 0x4D, 0x4C, 0x04, 0, kSelf, 60, false, 0, 0, 0,
     "receive ring outside packet memory (PSTART 0x20"},
    {"PSTOP beyond packet memory", 0x46, 0xC1, 0x4D, 0x4C, 0x04, 0, kSelf, 60, false, 0, 0, 0,
     "receive ring outside packet memory"},
    {"CURR outside the ring", 0x46, 0x80, 0x90, 0x4C, 0x04, 0, kSelf, 60, false, 0, 0, 0,
     "CURR 0x90"},
    // BNRY is only compared with CURR: PSTART - 1 is what drivers write after
    // a frame that ended at PSTOP.
    {"BNRY one below PSTART", 0x4C, 0x80, 0x4C, 0x4B, 0x04, 0, kSelf, 60, true, 0x01, 0x4D, 0,
     nullptr},
    {"BNRY one below PSTART, frame up to it", 0x4C, 0x80, 0x7D, 0x4B, 0x04, 0, kSelf, 252,
     false, 0, 0, 0, nullptr},
    {"BNRY far below the ring", 0x46, 0x80, 0x7F, 0x00, 0x04, 0, kSelf, 60, false, 0, 0, 0,
     nullptr},
    {"BNRY far above the ring", 0x46, 0x80, 0x4D, 0xFF, 0x04, 0, kSelf, 1514, true, 0x01, 0x53,
     0, nullptr},
    {"BNRY above a ring smaller than the frame", 0x7C, 0x80, 0x7D, 0xFF, 0x04, 0, kSelf, 1514,
     false, 0, 0, 0, nullptr},
    {"PSTART above PSTOP", 0x80, 0x46, 0x4D, 0x4C, 0x04, 0, kSelf, 60, false, 0, 0, 0,
     "receive ring outside packet memory"},
};

TEST_F(Ne2kRx, FramesAgainstRingAndFilter) {
  start();
  for (const rx_case_t &c : rx_cases) {
    SCOPED_TRACE(c.name);
    memset(card->s.mem, 0xEE, sizeof(card->s.mem));
    uint8_t mchash[8] = {0, 0, 0, c.mar3, 0, 0, 0, 0};
    setup_ring(c.pstart, c.pstop, c.curr, c.bnry, c.rcr, 0x01, mchash);
    log->clear();
    std::vector<uint8_t> f = frame_to(c.dst, c.len);
    rx(f);
    EXPECT_EQ(c.stored ? 1u : 0u, card->s.ISR.pkt_rx);
    EXPECT_EQ(c.stored ? 1 : 0, line(9));
    if (c.logged)
      EXPECT_TRUE(log->has(c.logged)) << log->text();
    else
      EXPECT_FALSE(log->has("e[NE2K ]")) << log->text();
    if (!c.stored) {
      EXPECT_EQ(c.curr, card->s.curr_page);
      if (c.curr >= 0x40 && c.curr < 0xC0) {
        EXPECT_EQ(0xEE, mem(c.curr * 256));
      }
      continue;
    }
    unsigned at = c.curr * 256;
    EXPECT_EQ(c.status, mem(at));
    EXPECT_EQ(c.next, mem(at + 1));
    EXPECT_EQ((c.len + 4) & 0xFF, mem(at + 2));
    EXPECT_EQ((c.len + 4) >> 8, mem(at + 3));
    EXPECT_EQ(c.next, card->s.curr_page);
    EXPECT_EQ(1u, card->s.RSR.rx_ok);
    EXPECT_EQ(c.dst[0] & 1u, card->s.RSR.rx_mbit);
    std::vector<uint8_t> stored;
    unsigned first = c.first_part ? c.first_part : c.len;
    for (unsigned i = 0; i < first; i++) stored.push_back(mem(at + 4 + i));
    for (unsigned i = first; i < c.len; i++) stored.push_back(mem(c.pstart * 256 + i - first));
    EXPECT_EQ(f, stored);
    // Nothing beyond the frame was written.
    unsigned end = c.first_part ? c.pstart * 256 + (c.len - first) : at + 4 + c.len;
    if (end < KV_NE2K_MEMEND) {
      EXPECT_EQ(0xEE, mem(end));
    }
  }
}

TEST_F(Ne2kRx, HeaderOfTheFirstFrameAndAcknowledge) {
  start();
  setup_ring(0x46, 0x80, 0x4D, 0x4C, 0x04, 0x01);
  rx(frame_to(kSelf, 60));
  EXPECT_EQ(0x01, mem(0x4D00));
  EXPECT_EQ(0x4E, mem(0x4D01));
  EXPECT_EQ(0x40, mem(0x4D02));
  EXPECT_EQ(0x00, mem(0x4D03));
  EXPECT_EQ(1, line(9));
  EXPECT_EQ(0x01u, in(0x07));
  out(0x07, 0x01);
  EXPECT_EQ(0x00u, in(0x07));
  EXPECT_EQ(0, line(9));
  // A stopped card takes nothing.
  out(0x00, 0x21);
  rx(frame_to(kSelf, 60));
  EXPECT_EQ(0x4E, card->s.curr_page);
}

// The receive loop of the common 8390 drivers, through the card's ports:
// BNRY starts at PSTOP - 1 with CURR at PSTART; the next frame is at BNRY + 1
// (PSTART past the ring's end); after each frame BNRY = its next page - 1,
// which is PSTART - 1 after a frame that ended at PSTOP (or, in the other
// common form, wrapped to PSTOP - 1). Bursts of mixed sizes over many wraps
// must all arrive, whole and in order.
TEST_F(Ne2kRx, DriverLoopKeepsEveryFrameAcrossWraps) {
  start();
  const uint8_t pstart = 0x4C, pstop = 0x80;
  const unsigned sizes[] = {60, 1514, 252, 253, 600, 61, 1000, 508, 509, 1200, 124, 1513};
  for (bool wrap_bnry : {false, true}) {
    SCOPED_TRACE(wrap_bnry ? "BNRY wrapped to PSTOP - 1" : "BNRY = next - 1");
    setup_ring(pstart, pstop, pstart, pstop - 1, 0x04);
    unsigned sent = 0, received = 0, at_pstart_minus_1 = 0, wraps = 0;
    std::vector<std::vector<uint8_t>> pending;
    for (unsigned burst = 0; received < 320; burst++) {
      for (unsigned k = 0; k < 1 + burst % 5; k++) {
        std::vector<uint8_t> f = frame_to(kSelf, sizes[(sent * 5 + burst) % 12]);
        f[14] = (uint8_t)sent;
        f[15] = (uint8_t)(sent >> 8);
        uint8_t before = card->s.curr_page;
        rx(f);
        ASSERT_NE(before, card->s.curr_page) << "frame " << sent << " dropped";
        if (card->s.curr_page < before) wraps++;
        pending.push_back(f);
        sent++;
      }
      // Drain the ring as the driver does on its receive interrupt.
      for (;;) {
        out(0x00, 0x62);
        unsigned curr = in(0x07);
        out(0x00, 0x22);
        unsigned this_frame = in(0x03) + 1u;
        if (this_frame >= pstop) this_frame = pstart;
        if (this_frame == curr) break;
        std::vector<uint8_t> h = dma_read((uint16_t)(this_frame << 8), 4);
        unsigned len = (h[2] | h[3] << 8) - 4u;
        ASSERT_FALSE(pending.empty());
        ASSERT_EQ(0x01, h[0]);
        ASSERT_EQ(pending.front().size(), len) << "frame " << received;
        std::vector<uint8_t> got = dma_read((uint16_t)((this_frame << 8) + 4), len);
        ASSERT_EQ(pending.front(), got) << "frame " << received;
        pending.erase(pending.begin());
        received++;
        unsigned next = h[1];
        unsigned bnry = next - 1;
        if (wrap_bnry && next == pstart) bnry = pstop - 1;
        if (bnry == pstart - 1u) at_pstart_minus_1++;
        out(0x03, bnry);
      }
      ASSERT_TRUE(pending.empty());
    }
    EXPECT_GE(wraps, 10u);
    // Only the first form ever leaves BNRY outside the ring, and does.
    EXPECT_EQ(wrap_bnry, at_pstart_minus_1 == 0);
    EXPECT_FALSE(log->has("e[NE2K ]")) << log->text();
  }
}

TEST(Ne2kMulticast, BucketIsTheTopOfTheUnreflectedCrc) {
  const uint8_t groups[][6] = {{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01},
                               {0x01, 0x00, 0x5E, 0x7F, 0xFF, 0xFA},
                               {0x33, 0x33, 0x00, 0x00, 0x00, 0x01},
                               {0x33, 0x33, 0xFF, 0x12, 0x34, 0x56},
                               {0x01, 0x80, 0xC2, 0x00, 0x00, 0x0E},
                               {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                               {0x03, 0x00, 0x00, 0x00, 0x00, 0x01},
                               {0x01, 0x00, 0x0C, 0xCC, 0xCC, 0xCC}};
  for (const auto &g : groups) {
    // zlib's CRC is reflected and inverted: undo both.
    uint32_t z = ~(uint32_t)crc32(0, g, 6);
    uint32_t r = 0;
    for (int i = 0; i < 32; i++) r |= ((z >> i) & 1u) << (31 - i);
    EXPECT_EQ(r >> 26, kv_ne2k_c::mcast_index(g));
  }
  EXPECT_EQ(31u, kv_ne2k_c::mcast_index(groups[0]));
}

TEST_F(Ne2kRx, InternalLoopbackNeedsDcrBit3) {
  start();
  for (uint8_t dcr : {0x49, 0x41}) {
    SCOPED_TRACE(dcr);
    setup_ring(0x46, 0x80, 0x4D, 0x4C, 0x04);
    out(0x00, 0x21);
    out(0x0E, dcr);
    out(0x0D, 0x02);  // loopback mode 1
    out(0x00, 0x22);
    std::vector<uint8_t> f = frame_to(kSelf, 64);
    dma_write(0x4000, f);
    out(0x04, 0x40);
    out(0x05, 64);
    out(0x06, 0);
    out(0x00, 0x26);
    EXPECT_EQ(dcr == 0x49 ? 0x4E : 0x4D, card->s.curr_page);
    if (dcr == 0x49) {
      EXPECT_EQ(0x01, mem(0x4D00));
      EXPECT_EQ(68, mem(0x4D02));
      EXPECT_EQ(0, memcmp(f.data(), &card->s.mem[0x4D04 - KV_NE2K_MEMSTART], 64));
    }
  }
  // Nothing left the card.
  EXPECT_EQ("", kvtest::read_file(dir + "/ne2k-tx.log"));
}

TEST_F(Ne2kRx, TransmitReachesTheBackEndAndCompletesAfterItsWireTime) {
  start();
  setup_ring(0x46, 0x80, 0x4D, 0x4C, 0x04, 0x02);
  std::vector<uint8_t> f = frame_to(kOther, 1514);
  dma_write(0x4000, f);
  out(0x07, 0xFF);
  out(0x04, 0x40);
  out(0x05, 1514 & 0xFF);
  out(0x06, 1514 >> 8);
  out(0x00, 0x26);
  EXPECT_EQ(0x26u, in(0x00));  // tx_packet until completion
  std::string raw = kvtest::read_file(dir + "/ne2k-tx.log");
  EXPECT_EQ(std::string(f.begin(), f.end()), raw);
  EXPECT_NE(std::string::npos,
            kvtest::read_file(dir + "/ne2k-txdump.txt")
                .find("a packet from guest to host, length 1514\n52 54 00 ab cd 99 "));
  // (192 + 8 * 1514) / 10 = 1230 microseconds.
  advance(1229);
  EXPECT_EQ(0u, in(0x07));
  EXPECT_EQ(0, line(9));
  advance(1);
  EXPECT_EQ(0x02u, in(0x07));
  EXPECT_EQ(0x01u, in(0x04));
  EXPECT_EQ(0x22u, in(0x00));
  EXPECT_EQ(1, line(9));
}

TEST_F(Ne2kRx, TransmitOutsidePacketMemoryAborts) {
  start();
  struct {
    uint8_t tpsr;
    uint16_t tbcr;
    bool sent;
  } cases[] = {{0x3F, 60, false}, {0x00, 60, false}, {0xBF, 257, false},
               {0xBF, 256, true}, {0xBA, 1514, true}, {0xC0, 1, false}};
  size_t sent = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tpsr);
    setup_ring(0x46, 0x80, 0x4D, 0x4C, 0x04, 0x0A);
    out(0x07, 0xFF);
    out(0x04, c.tpsr);
    out(0x05, c.tbcr & 0xFF);
    out(0x06, c.tbcr >> 8);
    log->clear();
    out(0x00, 0x26);
    if (c.sent) sent += c.tbcr;
    EXPECT_EQ(sent, kvtest::read_file(dir + "/ne2k-tx.log").size());
    EXPECT_EQ(c.sent ? 0u : 0x08u, in(0x07) & 0x08);
    EXPECT_EQ(c.sent ? 0u : 0x08u, in(0x04) & 0x08);
    EXPECT_EQ(c.sent ? 0 : 1, line(9));
    EXPECT_EQ(!c.sent, log->has("lies outside packet memory: aborted")) << log->text();
    advance(2000);
  }
}

TEST_F(Ne2kRx, TransmitMisuseIsLoggedAndTheFrameStillSent) {
  start();
  // Stopped card with a zero count: nothing at all.
  out(0x00, 0x21);
  out(0x00, 0x25);
  EXPECT_EQ(0u, kvtest::read_file(dir + "/ne2k-tx.log").size());
  EXPECT_FALSE(log->has("dev in reset"));
  // Started, zero count: reported, sent, completed.
  out(0x04, 0x40);
  out(0x00, 0x26);
  EXPECT_TRUE(log->has("CR write - tx start, tx bytes == 0")) << log->text();
  advance(19);
  EXPECT_EQ(0x02u, in(0x07) & 0x02);
  // A second start while the first is on the wire.
  out(0x05, 100);
  out(0x00, 0x26);
  out(0x00, 0x26);
  EXPECT_TRUE(log->has("CR write, tx timer still active")) << log->text();
  EXPECT_EQ(200u, kvtest::read_file(dir + "/ne2k-tx.log").size());
}

}  // namespace
