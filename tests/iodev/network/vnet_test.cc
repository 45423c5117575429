// The virtual network back-end in the test process: frames from the guest
// through sendpkt, replies collected from the receive callback as emulated
// time passes. MAC derivation, ARP with its timing and learning, ICMP
// echo, a table of IPv4 frames that get no reply, the pending reply, the
// layer-4 table, and the DHCP and TFTP servers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "iodev/network/eth_vnet.h"
#include "iodev/iodev_fixture.h"
#include "support/kv_frames.h"
#include "support/kv_test_support.h"

namespace {

using namespace iodevtest;
typedef std::vector<uint8_t> bytes_t;

const uint8_t kGuestMac[6] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
// Follows from kGuestMac by the rule tested in HostMacIsDerivedFromTheGuests (0x56 gives 0x54), so
// the two have to change together.
const uint8_t kHostMac[6] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x54};

// Filled by the receive callback, which is a plain function and cannot reach the fixture.
// Back-ends made here share it, so a test that uses send() directly has to clear it itself.
std::vector<bytes_t> delivered;
void test_rxh(void *, const void *buf, unsigned len) {
  const uint8_t *b = (const uint8_t *)buf;
  // The bytes are copied, so a test can examine the frame after the callback has returned.
  delivered.emplace_back(b, b + len);
}

// Reads a big-endian field. There is no bounds check: at + 1 has to lie inside the frame.
unsigned be16(const bytes_t &f, size_t at) { return (unsigned)f[at] << 8 | f[at + 1]; }
using kvtest::fold;
using kvtest::put16;
void ip_checksum(bytes_t &f) {
  // The sum covers the checksum field itself, so it has to be zero while the sum is taken.
  // Afterwards the 20 header bytes fold to 0xFFFF, which is what udp_reply() checks.
  put16(f, 24, 0);
  put16(f, 24, ~fold(&f[14], 20) & 0xFFFF);
}

// An Ethernet frame from the guest to the virtual host.
// A runt shorter than the header is the header cut to len.
bytes_t eth(unsigned type, size_t len, const uint8_t *dst = kHostMac) {
  // At least 14 bytes are allocated so that the header writes stay in bounds; the resize below
  // then cuts a runt. With len 13 only the low byte of the type is lost.
  bytes_t f(len < 14 ? 14 : len, 0);
  memcpy(&f[0], dst, 6);
  memcpy(&f[6], kGuestMac, 6);
  put16(f, 12, type);
  f.resize(len);
  return f;
}
bytes_t ipv4(unsigned proto, const bytes_t &l4, const uint8_t dst[4] = nullptr,
             const uint8_t src[4] = nullptr) {
  static const uint8_t host[4] = {192, 168, 10, 1}, guest[4] = {192, 168, 10, 2};
  bytes_t f = eth(0x0800, 34 + l4.size());
  // Version 4 with a header of five 32-bit words, 20 bytes, so layer 4 starts at 14 + 20 = 34.
  f[14] = 0x45;
  // Counts the IP header and the layer-4 data but not the 14 Ethernet bytes.
  put16(f, 16, 20 + l4.size());
  put16(f, 18, 0x1234);
  f[22] = 64;
  f[23] = (uint8_t)proto;
  memcpy(&f[26], src ? src : guest, 4);
  memcpy(&f[30], dst ? dst : host, 4);
  memcpy(&f[34], l4.data(), l4.size());
  // Has to come after every header field is in place, because the sum covers them all.
  ip_checksum(f);
  return f;
}
// Builds an echo request whose id ends up at frame offset 34 + 4 = 38, where the tests look to
// tell replies apart. The payload depends on the id too. A payload of 56 gives a frame of 14 + 20
// + 8 + 56 = 98 bytes.
bytes_t ping(unsigned payload, unsigned id, const uint8_t dst[4] = nullptr) {
  bytes_t icmp(8 + payload);
  icmp[0] = 8;
  put16(icmp, 4, id);
  put16(icmp, 6, 1);
  for (unsigned i = 0; i < payload; i++) icmp[8 + i] = (uint8_t)(i + id);
  // Computed last, while bytes 2 and 3 are still zero.
  put16(icmp, 2, ~fold(icmp.data(), icmp.size()) & 0xFFFF);
  return ipv4(1, icmp, dst);
}
bytes_t udp(unsigned sport, unsigned dport, const bytes_t &payload) {
  bytes_t u(8 + payload.size());
  put16(u, 0, sport);
  put16(u, 2, dport);
  // The UDP length includes the 8 header bytes. The checksum at offset 6 stays zero, which in IPv4
  // means that the sender computed none.
  put16(u, 4, u.size());
  memcpy(&u[8], payload.data(), payload.size());
  return ipv4(17, u);
}
bytes_t arp_request(const uint8_t spa[4], const uint8_t tpa[4]) {
  // Opcode 1 is a request. 60 bytes is the shortest Ethernet frame without its trailing check
  // sequence, and the timing test counts on that length.
  return kvtest::arp_frame(1, kGuestMac, spa, nullptr, tpa, 60);
}
bytes_t str(const std::string &s) { return bytes_t(s.begin(), s.end()); }

// Gives each test a temporary directory, a TFTP root inside it and a logging device. The back-end
// is not created by SetUp: a test calls make() first, after preparing whatever has to exist before
// that.
class Vnet : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    dir = kvtest::make_temp_dir("vnet");
    root = dir + "/root";
    ASSERT_EQ(0, mkdir(root.c_str(), 0755));
    // With a null buffer getcwd allocates the string itself, hence the free below.
    char *cwd = getcwd(nullptr, 0);
    old_cwd = cwd;
    free(cwd);
    // The back-end writes ne2k-pktlog.txt to the current directory, so moving here gives each test
    // a log of its own.
    ASSERT_EQ(0, chdir(dir.c_str()));
    delivered.clear();
    dev = new logfunctions();
    // This name appears in the device's log lines as "[NE2K ]", which FramesThatGetNoReply
    // searches for to prove silence.
    dev->put("NE2K");
  }
  void TearDown() override {
    // The back-end was given dev to log through, so it goes before dev does.
    delete vnet;
    delete dev;
    ASSERT_EQ(0, chdir(old_cwd.c_str()));
    DeviceMachine::TearDown();
  }
  void make(const std::string &rootdir, const uint8_t *mac = kGuestMac) {
    // A test may call make() repeatedly; the fixture owns one back-end at a time. To keep the
    // earlier one, take the pointer and set vnet to null first.
    delete vnet;
    vnet = (kv_vnet_pktmover_c *)eth_locator_c::create("vnet", rootdir.c_str(), mac, test_rxh,
                                                       dev, "");
    ASSERT_NE(nullptr, vnet);
  }
  void make() { make(root); }
  // Takes the frame by value, so sendpkt works on a copy. No emulated time passes here, so a reply
  // stays pending until the test ticks.
  void send(bytes_t f) { vnet->sendpkt(f.data(), (unsigned)f.size()); }
  // Sends and lets the reply's time pass: what reached the card.
  std::vector<bytes_t> exchange(const bytes_t &f) {
    delivered.clear();
    send(f);
    // Ample for any reply here: by the formula in the ARP test, the 590-byte frame of a DHCP reply
    // takes (590 * 8 + 192) / 10 = 491 ticks on the wire.
    kv_pc_system.tickn(3000);
    return delivered;
  }
  // The UDP payload of the one reply to a datagram, checking its headers.
  bytes_t udp_reply(unsigned sport, unsigned dport, const bytes_t &payload,
                    const uint8_t *ip_dst = nullptr) {
    std::vector<bytes_t> r = exchange(udp(sport, dport, payload));
    // ADD_FAILURE is used because a fatal ASSERT cannot stand in a function that returns a value.
    // The caller goes on with an empty payload, so it has to check the size before indexing.
    if (r.size() != 1) {
      ADD_FAILURE() << r.size() << " replies\n" << log->text();
      return {};
    }
    const bytes_t &f = r[0];
    EXPECT_EQ(0, memcmp(&f[0], kGuestMac, 6));
    EXPECT_EQ(0, memcmp(&f[6], kHostMac, 6));
    EXPECT_EQ(0xFFFFu, fold(&f[14], 20)) << "IP header checksum";
    // The ports come back swapped: the reply leaves from the port that was addressed. For TFTP
    // this means that the server answers from port 69 throughout.
    EXPECT_EQ(dport, be16(f, 34));
    EXPECT_EQ(sport, be16(f, 36));
    const unsigned ulen = be16(f, 38);
    if (ip_dst) {
      EXPECT_EQ(0, memcmp(&f[30], ip_dst, 4));
    }
    // The UDP checksum also covers a pseudo header: both IP addresses, a zero byte, protocol 17
    // and the UDP length. Its sum is the starting value for the sum over the datagram.
    uint8_t pseudo[12] = {};
    memcpy(pseudo, &f[26], 8);
    pseudo[9] = 17;
    pseudo[10] = (uint8_t)(ulen >> 8);
    pseudo[11] = (uint8_t)ulen;
    EXPECT_EQ(0xFFFFu, fold(&f[34], ulen, fold(pseudo, 12))) << "UDP checksum";
    // The payload starts at 14 + 20 + 8 = 42. The end comes from the UDP length, so padding after
    // the datagram would not be returned.
    return bytes_t(f.begin() + 42, f.begin() + 34 + ulen);
  }

  // root lies below dir, so a test can put files next to the root and check that TFTP does not
  // reach them.
  std::string dir, root, old_cwd;
  logfunctions *dev = nullptr;
  kv_vnet_pktmover_c *vnet = nullptr;
};

TEST_F(Vnet, HostMacIsDerivedFromTheGuests) {
  // Each pair fits one rule: clear bit 0 of the guest's last byte and flip bit 1. For example 0x57
  // becomes 0x56 and then 0x54, and 0xFF becomes 0xFE and then 0xFC. The flipped bit keeps the two
  // addresses different.
  const struct {
    uint8_t guest, host;
  } cases[] = {{0x56, 0x54}, {0x57, 0x54}, {0x54, 0x56}, {0x00, 0x02}, {0xFF, 0xFC}};
  for (const auto &c : cases) {
    uint8_t mac[6] = {0x52, 0x54, 0x00, 0x12, 0x34, c.guest};
    make(root, mac);
    EXPECT_EQ(c.host, vnet->get_host_macaddr()[5]) << std::hex << (int)c.guest;
    EXPECT_EQ(0, memcmp(mac, vnet->get_host_macaddr(), 5));
  }
  // Five back-ends have used this name, yet the text holds one header, that of the last pair, ff
  // and fc: each creation starts the log anew.
  std::string txt = kvtest::read_file(dir + "/ne2k-pktlog.txt");
  EXPECT_EQ("vnet packetmover readable log file\nTFTP root = " + root +
                "\nhost MAC address = 52:54:00:12:34:fc\n"
                "guest MAC address = 52:54:00:12:34:ff\n--\n",
            txt);
}

TEST_F(Vnet, ArpReplyAfterBothWireTimesAndLearning) {
  make();
  const uint8_t me[4] = {10, 0, 0, 5}, host[4] = {192, 168, 10, 1}, other[4] = {192, 168, 10, 9};
  send(arp_request(me, host));
  const unsigned tx = vnet->get_tx_time();
  // Integer division: 672 / 10 gives 67 ticks for a 60-byte frame.
  EXPECT_EQ((60u * 8 + 192) / 10, tx);
  // The reply is due 167 + 67 = 234 ticks after the request. This stops at 233, and the single
  // tick below has to deliver it.
  kv_pc_system.tickn(167 + tx - 1);
  EXPECT_TRUE(delivered.empty());
  kv_pc_system.tickn(1);
  ASSERT_EQ(1u, delivered.size());
  const bytes_t &r = delivered[0];
  ASSERT_EQ(60u, r.size());
  // Compares the whole frame, so the padding up to 60 bytes is checked as well.
  EXPECT_EQ(kvtest::arp_frame(2, kHostMac, host, kGuestMac, me, 60), r);
  EXPECT_EQ(0, memcmp(me, vnet->get_guest_ipv4addr(), 4));
  // A ping reply now goes to the learned address; a request for another
  // address teaches but gets no answer.
  std::vector<bytes_t> p = exchange(ping(56, 1));
  ASSERT_EQ(1u, p.size());
  EXPECT_EQ(0, memcmp(&p[0][30], me, 4));
  EXPECT_TRUE(exchange(arp_request(me, other)).empty());
  // The log has both directions.
  std::string txt = kvtest::read_file(dir + "/ne2k-pktlog.txt");
  EXPECT_EQ(2u, kvtest::count_of(txt, "a packet from guest to host, length 60\n"));
  EXPECT_EQ(1u, kvtest::count_of(txt, "a packet from guest to host, length 98\n"));
  EXPECT_EQ(1u, kvtest::count_of(txt, "a packet from host to guest, length 60\n"));
}

TEST_F(Vnet, PingIsEchoedUpToTheReplySizeLimit) {
  make();
  bytes_t req = ping(56, 7);
  ASSERT_EQ(98u, req.size());
  std::vector<bytes_t> r = exchange(req);
  ASSERT_EQ(1u, r.size());
  const bytes_t &f = r[0];
  ASSERT_EQ(98u, f.size());
  // Offset 34 is the ICMP type: 8 in the request, 0 in an echo reply.
  EXPECT_EQ(0u, f[34]);
  EXPECT_EQ(0xFFFFu, fold(&f[34], 64)) << "ICMP checksum";
  EXPECT_EQ(0xFFFFu, fold(&f[14], 20));
  // The 60 bytes are id and sequence (4) plus the payload (56). The type and checksum before them
  // differ between request and reply and are left out.
  EXPECT_EQ(0, memcmp(&f[38], &req[38], 60)) << "id, sequence and payload";
  EXPECT_EQ(0, memcmp(&f[26], "\xc0\xa8\x0a\x01", 4));
  // A 95-byte payload would make a 137-byte reply.
  log->clear();
  // 14 + 20 + 8 + 95 = 137. The reply is dropped whole, not shortened.
  EXPECT_TRUE(exchange(ping(95, 8)).empty());
  EXPECT_TRUE(log->has("icmp echo: size of an echo packet is too long")) << log->text();
}

struct refused_t {
  const char *name;
  bytes_t frame;
  const char *logged;  // nullptr: silently
};

TEST_F(Vnet, FramesThatGetNoReply) {
  make();
  const uint8_t seven[4] = {192, 168, 10, 7};
  const uint8_t me[4] = {192, 168, 10, 2}, host[4] = {192, 168, 10, 1};
  // A ping with one byte flipped or set (its checksums left as they are),
  // or with a 16-bit IP header field set and the header checksum made good.
  auto flipped = [](size_t at, uint8_t bits) {
    bytes_t f = ping(8, 1);
    // The exclusive or changes the byte whatever it held, which matters for checksum bytes whose
    // value the test does not know.
    f[at] ^= bits;
    return f;
  };
  auto with_byte = [](size_t at, uint8_t v) {
    // Changing byte 14 also spoils the header checksum, yet the version and options cases expect
    // their own messages.
    bytes_t f = ping(8, 1);
    f[at] = v;
    return f;
  };
  auto ip_field = [](size_t at, uint16_t v) {
    bytes_t f = ping(8, 1);
    put16(f, at, v);
    // Without a good checksum the frame could be refused for that reason and the field under test
    // would prove nothing.
    ip_checksum(f);
    return f;
  };
  auto arp_field = [&](size_t at, uint16_t v) {
    bytes_t f = arp_request(me, host);
    // ARP has no checksum to mend. Offset 16 holds the protocol type and offset 20 the opcode.
    put16(f, at, v);
    return f;
  };
  bytes_t ts(20);
  ts[0] = 13;
  // The checksum is valid, so the type is the only thing left to object to.
  put16(ts, 2, ~fold(ts.data(), 20) & 0xFFFF);
  // The ping is 50 bytes long, 36 of them IP, so a total length of 200 overruns it and 12 is less
  // than the header's 20. 0x2000 is the more-fragments flag; 0x0010 is an offset of 16 units of 8
  // bytes. Flipping byte 40 alters the ICMP sequence number, not the checksum. 33 bytes is one
  // short of both headers. Protocol 99 is logged in hexadecimal, as 63.
  const refused_t cases[] = {
      {"unknown target", ping(8, 1, seven), "target IP address 192.168.10.7 is unknown"},
      {"unhandled UDP port", udp(1000, 53, bytes_t(20)), "udp - unhandled port 53"},
      {"bad IP checksum", flipped(24, 0x55), "ip: invalid checksum"},
      {"more fragments", ip_field(20, 0x2000), "ignore fragmented packet!"},
      {"fragment offset", ip_field(20, 0x0010), "ignore fragmented packet!"},
      {"total length beyond the frame", ip_field(16, 200), "ip: total length 200 does not fit"},
      {"total length below the header", ip_field(16, 12), "ip: total length 12 does not fit"},
      {"IPv6 version", with_byte(14, 0x65), "ipv6 packet - not implemented"},
      {"options", with_byte(14, 0x46), "ip: option header is not implemented"},
      {"bad ICMP checksum", flipped(40, 1), "icmp: invalid checksum"},
      {"ICMP timestamp", ipv4(1, ts), "unhandled icmp packet: type=13 code=0"},
      {"TCP", ipv4(6, bytes_t(20)), "tcp packet - not implemented"},
      {"other protocol", ipv4(99, bytes_t(8)), "unknown IP protocol 63"},
      {"too small", eth(0x0800, 33), "ip packet - too small packet"},
      {"another source MAC", flipped(11, 1), nullptr},
      {"another destination MAC", flipped(0, 0x10), nullptr},
      {"runt", eth(0x0800, 13), nullptr},
      {"ARP for another protocol", arp_field(16, 0x86DD), "arp: unknown protocol 0x86dd"},
      {"RARP", arp_field(20, 3), "RARP is not implemented"},
      {"ARP reply", arp_field(20, 2), "unexpected ARP REPLY"},
  };
  for (const refused_t &c : cases) {
    SCOPED_TRACE(c.name);
    log->clear();
    EXPECT_TRUE(exchange(c.frame).empty());
    if (c.logged) {
      EXPECT_TRUE(log->has(c.logged)) << log->text();
    } else {
      // Silent means that no line at all came from this device, not merely that a certain message
      // is absent.
      EXPECT_FALSE(log->has("[NE2K ]")) << log->text();
    }
  }
}

TEST_F(Vnet, ASecondReplyReplacesTheFirst) {
  make();
  delivered.clear();
  send(ping(8, 1));
  // No time has passed since the first ping, so its reply is still pending when this one is made.
  send(ping(8, 2));
  kv_pc_system.tickn(3000);
  ASSERT_EQ(1u, delivered.size());
  EXPECT_EQ(2u, be16(delivered[0], 38));
}

TEST_F(Vnet, TwoBackEndsKeepTheirOwnPendingReply) {
  make();
  kv_vnet_pktmover_c *first = vnet;
  // Keeps make() from deleting the first back-end, which the test now owns and deletes at its end.
  vnet = nullptr;
  make();
  delivered.clear();
  bytes_t a = ping(8, 1), b = ping(8, 2);
  first->sendpkt(a.data(), (unsigned)a.size());
  vnet->sendpkt(b.data(), (unsigned)b.size());
  kv_pc_system.tickn(3000);
  ASSERT_EQ(2u, delivered.size());
  // Both back-ends deliver through the same callback, so the ids tell whose reply is whose. They
  // arrive in the order sent.
  EXPECT_EQ(1u, be16(delivered[0], 38));
  EXPECT_EQ(2u, be16(delivered[1], 38));
  delete first;
}

void count_handler(void *, const uint8_t *, unsigned, unsigned, unsigned, const uint8_t *,
                   unsigned data_len) {
  // Records only the length, as that many zero bytes. exchange() then returns it like a frame,
  // which shows that the handler ran and how much data it was given.
  delivered.push_back(bytes_t(data_len));
}

TEST_F(Vnet, LayerFourTable) {
  make();
  // Port 67 is taken from the start by the built-in DHCP server.
  EXPECT_FALSE(vnet->register_layer4_handler(17, 67, count_handler));
  EXPECT_TRUE(log->has("IP protocol 0x11 port 67 is already in use")) << log->text();
  EXPECT_TRUE(vnet->register_layer4_handler(17, 5000, count_handler));
  EXPECT_EQ(count_handler, vnet->get_layer4_handler(17, 5000));
  std::vector<bytes_t> r = exchange(udp(1, 5000, bytes_t(11)));
  ASSERT_EQ(1u, r.size());
  // The handler is given the payload length without the 8 bytes of UDP header.
  EXPECT_EQ(11u, r[0].size());
  EXPECT_TRUE(vnet->unregister_layer4_handler(17, 5000));
  EXPECT_EQ(nullptr, vnet->get_layer4_handler(17, 5000));
  log->clear();
  EXPECT_TRUE(exchange(udp(1, 5000, bytes_t(11))).empty());
  EXPECT_TRUE(log->has("udp - unhandled port 5000"));
  EXPECT_FALSE(vnet->unregister_layer4_handler(6, 80));
  EXPECT_TRUE(log->has("IP protocol 0x06 port 80 is not registered"));
  // Up to 128 entries, freed ones reused.
  unsigned added = 0;
  for (unsigned port = 6000; port < 6200; port++)
    added += vnet->register_layer4_handler(17, port, count_handler);
  // 128 entries less the two held by the DHCP and TFTP servers. Port 5000 was given back above and
  // does not count.
  EXPECT_EQ(126u, added);
  EXPECT_TRUE(log->has("vnet: LAYER4_LISTEN_MAX is too small"));
  // The table is full here, so port 7000 can only get in through the entry that this frees.
  EXPECT_TRUE(vnet->unregister_layer4_handler(17, 6000));
  EXPECT_TRUE(vnet->register_layer4_handler(17, 7000, count_handler));
}

// ------------------------------------------------------------------- DHCP

bytes_t dhcp(unsigned type, const bytes_t &options, const uint8_t *mac = kGuestMac) {
  // The fixed part: 236 bytes of BOOTP fields and the 4-byte cookie. Options start at 240.
  bytes_t m(240, 0);
  // Opcode 1 is a request, followed by hardware type 1 (Ethernet) and an address length of 6.
  m[0] = 1;
  m[1] = 1;
  m[2] = 6;
  // The transaction id, which the reply has to bring back unchanged.
  m[4] = 0xDE;
  m[5] = 0xAD;
  m[6] = 0xBE;
  m[7] = 0xEF;
  memcpy(&m[28], mac, 6);
  // These four bytes are the cookie that marks the rest as DHCP options.
  m[236] = 99;
  m[237] = 130;
  m[238] = 83;
  m[239] = 99;
  m.push_back(53);
  m.push_back(1);
  m.push_back((uint8_t)type);
  m.insert(m.end(), options.begin(), options.end());
  // The end option. Tests pop it off to get a message whose options have no end.
  m.push_back(255);
  return m;
}

// The reply's options after the cookie, as (code, data) up to the end.
std::vector<std::pair<unsigned, bytes_t>> options_of(const bytes_t &m) {
  std::vector<std::pair<unsigned, bytes_t>> o;
  for (size_t p = 240; p < m.size();) {
    unsigned code = m[p++];
    if (code == 255) {
      // The end option has no length byte, so it is handled before one is read. It is recorded as
      // well, so the expected code lists also prove that the reply is terminated.
      o.push_back({255, {}});
      break;
    }
    unsigned len = m[p++];
    o.push_back({code, bytes_t(m.begin() + p, m.begin() + p + len)});
    p += len;
  }
  return o;
}

std::vector<unsigned> codes_of(const bytes_t &m) {
  std::vector<unsigned> c;
  for (auto &o : options_of(m)) c.push_back(o.first);
  return c;
}

bytes_t be32(uint32_t v) {
  return {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
}

TEST_F(Vnet, DhcpReplies) {
  make();
  const uint8_t bcast[4] = {255, 255, 255, 255}, offered[4] = {192, 168, 10, 2};
  struct dhcp_case_t {
    const char *name;
    unsigned type;
    bytes_t options;
    unsigned reply_type;  // 0: no reply
    std::vector<unsigned> codes;
    // Null leaves the destination unchecked.
    const uint8_t *ip_dst;
    const char *logged;
  };
  // Types 1 and 3 are DISCOVER and REQUEST; replies 2, 5 and 6 are OFFER, ACK and NAK. Option 55
  // lists wanted parameters, answered in its order before the fixed 51 and 54. Asking for 1, 3 and
  // 51 thus gives 53, 1, 3, 51, 51, 54, 255, with the lease time twice. Codes 0, 12 and 66 in the
  // long list add nothing to the reply.
  const std::vector<dhcp_case_t> cases = {
      {"discover with a parameter list", 1, {55, 3, 1, 3, 51}, 2, {53, 1, 3, 51, 51, 54, 255},
       bcast, "provide BOOTPOPT_SUBNETMASK"},
      {"request naming this server", 3, {50, 4, 192, 168, 10, 2, 54, 4, 192, 168, 10, 1}, 5,
       {53, 51, 54, 255}, offered, "dhcp server: DHCPREQUEST"},
      {"request for the offered address", 3, {50, 4, 192, 168, 10, 2}, 5, {53, 51, 54, 255},
       offered, nullptr},
      {"request to another server", 3, {54, 4, 192, 168, 10, 9}, 0, {}, nullptr,
       "dhcp: request to another server"},
      {"discover with a host name", 1, {12, 3, 'a', 'b', 'c'}, 2, {53, 51, 54, 12, 255}, bcast,
       "dhcp server: DHCPDISCOVER"},
      {"request for another address", 3, {50, 4, 10, 0, 0, 1, 51, 4, 0, 0, 0x70, 0x80}, 6,
       {53, 51, 54, 255}, nullptr, nullptr},
      {"every parameter we know and some we do not", 1,
       {55, 10, 1, 3, 28, 51, 54, 58, 59, 0, 12, 66}, 2,
       {53, 1, 3, 28, 51, 54, 58, 59, 51, 54, 255}, bcast,
       "dhcp server: requested parameter 66 not supported yet"},
      {"inform", 8, {}, 0, {}, nullptr, "dhcp server: unsupported message type 8"},
      {"option past the message", 1, {61, 40, 1}, 0, {}, nullptr, "dhcp: invalid request"},
  };
  for (const dhcp_case_t &c : cases) {
    SCOPED_TRACE(c.name);
    bytes_t m = dhcp(c.type, c.options);
    // Now the message stops inside the option, which claims 40 bytes and has one.
    if (std::string(c.name) == "option past the message") m.pop_back();
    log->clear();
    if (!c.reply_type) {
      EXPECT_TRUE(exchange(udp(68, 67, m)).empty());
      EXPECT_TRUE(log->has(c.logged)) << log->text();
      continue;
    }
    bytes_t r = udp_reply(68, 67, m, c.ip_dst);
    // The same size in each case, however few options the reply carries.
    ASSERT_EQ(548u, r.size());
    EXPECT_EQ(2u, r[0]);
    EXPECT_EQ(0, memcmp(&r[4], "\xde\xad\xbe\xef", 4));
    EXPECT_EQ(0, memcmp(&r[16], offered, 4));
    EXPECT_EQ(0, memcmp(&r[20], "\xc0\xa8\x0a\x01", 4));
    EXPECT_EQ(0, memcmp(&r[28], kGuestMac, 6));
    EXPECT_EQ("vnet", std::string((const char *)&r[44]));
    EXPECT_EQ("pxelinux.0", std::string((const char *)&r[108]));
    // Option 53 has to come first: its code is at 240, its length at 241 and its value here.
    EXPECT_EQ(c.reply_type, r[242]);
    EXPECT_EQ(c.codes, codes_of(r));
    // Every OFFER and ACK names its server.
    const std::vector<unsigned> codes = codes_of(r);
    EXPECT_NE(codes.end(), std::find(codes.begin(), codes.end(), 54u));
    for (auto &o : options_of(r)) {
      if (o.first == 54) {
        EXPECT_EQ(bytes_t({192, 168, 10, 1}), o.second);
      }
      if (o.first == 12) {
        EXPECT_EQ(str("abc"), o.second);
      }
      if (o.first == 1) {
        EXPECT_EQ(bytes_t({255, 255, 255, 0}), o.second);
      }
      if (o.first == 51) {
        EXPECT_EQ(be32(28800), o.second);
      }
      if (o.first == 58) {
        EXPECT_EQ(be32(600), o.second);
      }
      if (o.first == 59) {
        EXPECT_EQ(be32(1800), o.second);
      }
    }
    if (c.logged) {
      EXPECT_TRUE(log->has(c.logged)) << log->text();
    }
  }
}

TEST_F(Vnet, DhcpLeaseAndIgnoredRequests) {
  make();
  // Pairs of the lease asked for and the lease granted. A shorter wish is met, and a longer one is
  // cut to 28800 seconds: 86400 gives 28800.
  for (auto lease : {std::pair<uint32_t, uint32_t>{3600, 3600}, {86400, 28800}, {28800, 28800}}) {
    bytes_t opt = {51, 4};
    bytes_t v = be32(lease.first);
    opt.insert(opt.end(), v.begin(), v.end());
    bytes_t r = udp_reply(68, 67, dhcp(1, opt));
    for (auto &o : options_of(r))
      if (o.first == 51) {
        EXPECT_EQ(be32(lease.second), o.second) << lease.first;
      }
  }
  const uint8_t other_mac[6] = {2, 0, 0, 0, 0, 9};
  // Only the hardware address inside the message differs; the Ethernet source is still the
  // guest's.
  EXPECT_TRUE(exchange(udp(68, 67, dhcp(1, {}, other_mac))).empty());
  bytes_t m = dhcp(1, {});
  m[236] = 0;
  EXPECT_TRUE(exchange(udp(68, 67, m)).empty());
  // One byte less than the fixed part with its cookie.
  EXPECT_TRUE(exchange(udp(68, 67, bytes_t(239))).empty());
  log->clear();
  m = dhcp(1, {});
  m.pop_back();
  EXPECT_TRUE(exchange(udp(68, 67, m)).empty());
  EXPECT_TRUE(log->has("dhcp: invalid request")) << log->text();
  // A host name too long for the reply's option space.
  bytes_t name = {12, 255};
  name.insert(name.end(), 255, 'x');
  bytes_t list = {55, 60};
  // Asks for the subnet mask 60 times. Each answer takes 6 bytes, 360 together, while a 548-byte
  // reply has 308 after the cookie. No reply is sent, rather than a cut one.
  list.insert(list.end(), 60, 1);
  name.insert(name.end(), list.begin(), list.end());
  log->clear();
  EXPECT_TRUE(exchange(udp(68, 67, dhcp(1, name))).empty());
  EXPECT_TRUE(log->has("option buffer is insufficient")) << log->text();
}

// ------------------------------------------------------------------- TFTP

bytes_t tftp(unsigned opcode, const std::vector<std::string> &strings) {
  // The opcode is big-endian and each string ends in a NUL. This serves for read (1) and write (2)
  // requests and also for the option acknowledgement (6) expected back.
  bytes_t p = {(uint8_t)(opcode >> 8), (uint8_t)opcode};
  for (const std::string &s : strings) {
    p.insert(p.end(), s.begin(), s.end());
    p.push_back(0);
  }
  return p;
}
bytes_t tftp_block(unsigned opcode, unsigned block, const bytes_t &data = {}) {
  // DATA (3) and ACK (4) share this layout. With opcode 5 the block number takes the place of the
  // error code.
  bytes_t p = {(uint8_t)(opcode >> 8), (uint8_t)opcode, (uint8_t)(block >> 8), (uint8_t)block};
  p.insert(p.end(), data.begin(), data.end());
  return p;
}
std::string error_of(const bytes_t &r) {
  // Too short or not opcode 5: the fixed text makes a comparison fail with a readable message
  // instead of reading past the end.
  if (r.size() < 5 || be16(r, 0) != 5) return "not an error";
  return std::to_string(be16(r, 2)) + " " + std::string((const char *)&r[4]);
}

TEST_F(Vnet, TftpReadWithSizeOption) {
  make();
  std::string content;
  for (int i = 0; i < 1000; i++) content += (char)(i * 31);
  kvtest::write_file(root + "/boot.bin", content);
  bytes_t oack = udp_reply(2000, 69, tftp(1, {"boot.bin", "octet", "tsize", "0"}));
  // A tsize of 0 asks for the size, and the server fills in 1000. It states blksize although the
  // client did not ask for it.
  EXPECT_EQ(tftp(6, {"tsize", "1000", "blksize", "512"}), oack);
  // After an option acknowledgement the client's ACK of block 0 starts the data. Without options,
  // as in the plain request below, block 1 is itself the answer.
  bytes_t d1 = udp_reply(2000, 69, tftp_block(4, 0));
  ASSERT_EQ(516u, d1.size());
  EXPECT_EQ(tftp_block(3, 1, str(content.substr(0, 512))), d1);
  bytes_t d2 = udp_reply(2000, 69, tftp_block(4, 1));
  EXPECT_EQ(tftp_block(3, 2, str(content.substr(512))), d2);
  // Block 2 has 488 bytes, fewer than 512, so it is the last. The transfer ends once it is sent,
  // without waiting for its ACK.
  EXPECT_EQ(0u, vnet->get_tftp_tid());
  // The transfer is over: a stray ACK is dropped, and a new request is taken.
  EXPECT_TRUE(exchange(udp(2000, 69, tftp_block(4, 2))).empty());
  EXPECT_TRUE(log->has("tftp: ACK from port 2000 outside a read transfer dropped"));
  bytes_t plain = udp_reply(2001, 69, tftp(1, {"boot.bin", "octet"}));
  EXPECT_EQ(tftp_block(3, 1, str(content.substr(0, 512))), plain);
  // Another port cannot move this transfer on.
  EXPECT_TRUE(exchange(udp(2002, 69, tftp_block(4, 1))).empty());
  EXPECT_EQ(tftp_block(3, 2, str(content.substr(512))), udp_reply(2001, 69, tftp_block(4, 1)));
}

TEST_F(Vnet, TftpRequestsAndTheirErrors) {
  make();
  kvtest::write_file(root + "/exists", "x");
  ASSERT_EQ(0, mkdir((root + "/pxelinux.cfg").c_str(), 0755));
  kvtest::write_file(root + "/pxelinux.cfg/default", "DEFAULT linux\n");
  kvtest::write_file(dir + "/secret", "outside");
  ASSERT_EQ(0, symlink((dir + "/secret").c_str(), (root + "/link").c_str()));
  ASSERT_EQ(0, mkdir((dir + "/elsewhere").c_str(), 0755));
  ASSERT_EQ(0, symlink((dir + "/elsewhere").c_str(), (root + "/dirlink").c_str()));
  const std::string long_name(512, 'n');
  struct tftp_case_t {
    const char *name;
    bytes_t request;
    std::string error;  // empty: the DATA of block 1 is expected
  };
  // Names that climb out of the root as written get an access violation; those that leave it only
  // through a link get "File not found". dirlink/../secret tests the difference: followed through
  // the link it would reach the file outside, while by its text it stays in the root, where no
  // such file exists.
  const std::vector<tftp_case_t> cases = {
      {"subfolder", tftp(1, {"pxelinux.cfg/default", "octet"}), ""},
      {"netascii", tftp(1, {"exists", "netascii"}), "4 Unsupported transfer mode"},
      {"upper-case mode", tftp(1, {"exists", "OCTET"}), "4 Unsupported transfer mode"},
      {"missing file", tftp(1, {"missing", "octet"}), "1 File not found: missing"},
      {"missing file with tsize", tftp(1, {"missing", "octet", "tsize", "0"}),
       "1 File not found: missing"},
      {"parent folder", tftp(1, {"../secret", "octet"}), "2 Access violation"},
      {"inner parent folder", tftp(1, {"pxelinux.cfg/../../secret", "octet"}),
       "2 Access violation"},
      {"parent that stays inside", tftp(1, {"pxelinux.cfg/../pxelinux.cfg/default", "octet"}),
       ""},
      {"dot components", tftp(1, {"./pxelinux.cfg//./default", "octet"}), ""},
      {"parent of a link leaving the root", tftp(1, {"pxelinux.cfg/../link", "octet"}),
       "1 File not found: pxelinux.cfg/../link"},
      {"parent through a link", tftp(1, {"dirlink/../secret", "octet"}),
       "1 File not found: dirlink/../secret"},
      {"absolute name", tftp(1, {"/etc/passwd", "octet"}), "2 Access violation"},
      {"link leaving the root", tftp(1, {"link", "octet"}), "1 File not found: link"},
      {"name too long", tftp(1, {long_name, "octet"}), "1 Path name too long"},
      {"write of a long name", tftp(2, {long_name, "octet"}), "1 Path name too long"},
      {"write of an existing file", tftp(2, {"exists", "octet"}), "6 File exists"},
      {"write in netascii", tftp(2, {"new", "netascii"}), "4 Unsupported transfer mode"},
      {"write outside", tftp(2, {"../new", "octet"}), "2 Access violation"},
      {"data without a write", tftp_block(3, 1, bytes_t(10)), "4 Illegal request"},
      {"mode running past the packet", bytes_t({0, 1, 'e', 'x', 'i', 's', 't', 's', 0, 'o', 'c'}),
       "4 Unsupported transfer mode"},
  };
  for (const tftp_case_t &c : cases) {
    SCOPED_TRACE(c.name);
    bytes_t r = udp_reply(3000, 69, c.request);
    if (c.error.empty()) {
      EXPECT_EQ(tftp_block(3, 1, str("DEFAULT linux\n")), r);
    } else {
      EXPECT_EQ(c.error, error_of(r));
    }
    // Refused requests leave no transfer behind, and the 14-byte file is finished with its first
    // block. The next case would otherwise be refused as a second request.
    EXPECT_EQ(0u, vnet->get_tftp_tid());
  }
  EXPECT_EQ("outside", kvtest::read_file(dir + "/secret"));
  struct stat st;
  EXPECT_NE(0, stat((dir + "/new").c_str(), &st));
  // Under 4 bytes, unknown opcodes and ERROR packets get nothing.
  log->clear();
  EXPECT_TRUE(exchange(udp(3000, 69, bytes_t({0, 1, 'a'}))).empty());
  EXPECT_TRUE(exchange(udp(3000, 69, tftp_block(7, 0))).empty());
  EXPECT_TRUE(exchange(udp(3000, 69, tftp_block(5, 0))).empty());
  EXPECT_TRUE(log->has("TFTP unknown opt 7")) << log->text();
}

TEST_F(Vnet, TftpWriteCreatesOnlyNewFiles) {
  make();
  std::string content;
  for (int i = 0; i < 700; i++) content += (char)(i * 7 + 1);
  // A write request is answered with ACK 0 even when it carries tsize, not with an option
  // acknowledgement.
  EXPECT_EQ(tftp_block(4, 0), udp_reply(4000, 69, tftp(2, {"up.bin", "octet", "tsize", "700"})));
  EXPECT_EQ(4000u, vnet->get_tftp_tid());
  // A second request while this one runs is refused and ends it.
  EXPECT_EQ("4 Illegal request", error_of(udp_reply(4001, 69, tftp(1, {"up.bin", "octet"}))));
  EXPECT_EQ("4 Illegal request",
            error_of(udp_reply(4000, 69, tftp_block(3, 1, str(content.substr(0, 512))))));
  // The write request has already created the file. Left in place, it would make the next request
  // fail with "File exists".
  ASSERT_EQ(0, unlink((root + "/up.bin").c_str()));
  EXPECT_EQ(tftp_block(4, 0), udp_reply(4000, 69, tftp(2, {"up.bin", "octet"})));
  // DATA from a foreign port also ends the transfer: the same client has to start afresh below,
  // and is accepted.
  EXPECT_EQ("4 Illegal request", error_of(udp_reply(4009, 69, tftp_block(3, 1, bytes_t(4)))));
  ASSERT_EQ(0, unlink((root + "/up.bin").c_str()));
  EXPECT_EQ(tftp_block(4, 0), udp_reply(4000, 69, tftp(2, {"up.bin", "octet"})));
  EXPECT_EQ(tftp_block(4, 1), udp_reply(4000, 69, tftp_block(3, 1, str(content.substr(0, 512)))));
  EXPECT_EQ(tftp_block(4, 2), udp_reply(4000, 69, tftp_block(3, 2, str(content.substr(512)))));
  EXPECT_EQ(0u, vnet->get_tftp_tid());
  EXPECT_EQ(content, kvtest::read_file(root + "/up.bin"));
  // An unreadable existing file is not truncated either.
  kvtest::write_file(root + "/locked", "keep");
  ASSERT_EQ(0, chmod((root + "/locked").c_str(), 0));
  // The file's existence decides, not whether it can be opened.
  EXPECT_EQ("6 File exists", error_of(udp_reply(4000, 69, tftp(2, {"locked", "octet"}))));
  EXPECT_EQ("keep", kvtest::read_file(root + "/locked"));
}

// Block numbers roll over from 65535 to 0 with the offset counting the
// rollovers, both ways. A client moves the transfer on by at most half the
// number space at a time, as a window of retransmits never exceeds that: a
// sparse file with a marked block at each place stands for the whole.
TEST_F(Vnet, TftpBlockNumbersRollOverPast65535) {
  make();
  // Passes 65535 twice, so an offset that counted only one rollover would fail too.
  const uint64_t blocks = 2 * 65536 + 10;  // 67 MB, sparse
  // The number is written into the block because the 16-bit field cannot tell them apart: blocks 1
  // and 65537 both travel as 1.
  auto marked = [](uint64_t block) {
    std::string b(512, '\0');
    snprintf(&b[0], 512, "block %llu", (unsigned long long)block);
    return b;
  };
  // Takes in both sides of each rollover. The longest step is 30000, below the limit of 32768.
  const std::vector<uint64_t> path = {1, 30000, 60000, 65535, 65536, 65537, 90000, 120000, 131071,
                                      131072, 131073, blocks};
  {
    int fd = open((root + "/big.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (uint64_t b : path) {
      const std::string m = marked(b);
      const size_t n = b == blocks ? 100 : 512;
      // The gaps are never written, so they take little disk space and read as zeros. The last
      // block's 100 bytes make it the short one that ends the transfer.
      ASSERT_EQ((ssize_t)n, pwrite(fd, m.data(), n, (off_t)(b - 1) * 512));
    }
    close(fd);
  }
  bytes_t oack = udp_reply(2100, 69, tftp(1, {"big.bin", "octet", "tsize", "0"}));
  EXPECT_EQ(tftp(6, {"tsize", std::to_string((blocks - 1) * 512 + 100), "blksize", "512"}),
            oack);
  uint64_t acked = 0;
  for (uint64_t b : path) {
    SCOPED_TRACE(b);
    if (b > acked + 1) {
      // The DATA the client asks for next after acknowledging b - 1.
      acked = b - 1;
    }
    // Acknowledges b - 1 by its low 16 bits. For block 65537 the ACK says 0, and the server has to
    // send number 1 from offset 65536 * 512, not the start of the file.
    bytes_t d = udp_reply(2100, 69, tftp_block(4, acked & 0xFFFF));
    std::string want = marked(b);
    if (b == blocks) want.resize(100);
    EXPECT_EQ(tftp_block(3, b & 0xFFFF, str(want)), d);
    acked = b;
  }
  EXPECT_EQ(0u, vnet->get_tftp_tid());

  // The same path written back: every block lands at its own offset.
  EXPECT_EQ(tftp_block(4, 0), udp_reply(2200, 69, tftp(2, {"copy.bin", "octet"})));
  for (uint64_t b : path) {
    SCOPED_TRACE(b);
    std::string m = marked(b);
    if (b == blocks) m.resize(100);
    // Skipped blocks are simply not sent. Each one sent is acknowledged by its own number, and the
    // final 100 bytes end the transfer.
    EXPECT_EQ(tftp_block(4, b & 0xFFFF), udp_reply(2200, 69, tftp_block(3, b & 0xFFFF, str(m))));
  }
  EXPECT_EQ(0u, vnet->get_tftp_tid());
  const std::string copy = kvtest::read_file(root + "/copy.bin");
  // The size is right although few blocks were sent, because the last one was written at its full
  // offset.
  ASSERT_EQ((blocks - 1) * 512 + 100, copy.size());
  for (uint64_t b : path) {
    std::string m = marked(b);
    if (b == blocks) m.resize(100);
    EXPECT_EQ(m, copy.substr((b - 1) * 512, m.size())) << b;
  }
  ASSERT_EQ(0, unlink((root + "/copy.bin").c_str()));
  ASSERT_EQ(0, unlink((root + "/big.bin").c_str()));
}

// One transfer at a time: a request meanwhile is refused while the
// transfer's client is alive, and replaces it once that client has been
// silent for three seconds or sent an ERROR.
TEST_F(Vnet, TftpDeadTransferIsReplacedByANewRequest) {
  make();
  const std::string content(2000, 'c');
  kvtest::write_file(root + "/boot.bin", content);
  // The file has four blocks, three of 512 bytes and one of 464, so neither block 1 nor block 2
  // ends a transfer.
  const bytes_t d1 = tftp_block(3, 1, str(content.substr(0, 512)));
  const bytes_t d2 = tftp_block(3, 2, str(content.substr(512, 512)));
  EXPECT_EQ(d1, udp_reply(2300, 69, tftp(1, {"boot.bin", "octet"})));
  kv_pc_system.tickn(2000000);
  EXPECT_EQ(d2, udp_reply(2300, 69, tftp_block(4, 1)));
  // Four seconds since the request but two since the last ACK: the silence is counted from the
  // last packet, not from the start.
  kv_pc_system.tickn(2000000);
  // Heard from two seconds ago: alive.
  EXPECT_EQ("4 Illegal request", error_of(udp_reply(2301, 69, tftp(1, {"boot.bin", "octet"}))));
  // Accepted at once, because refusing port 2301 also ended the transfer of port 2300.
  EXPECT_EQ(d1, udp_reply(2302, 69, tftp(1, {"boot.bin", "octet"})));
  kv_pc_system.tickn(3100000);
  log->clear();
  EXPECT_EQ(d1, udp_reply(2303, 69, tftp(1, {"boot.bin", "octet"})));
  EXPECT_TRUE(log->has("tftp: transfer of port 2302 timed out: replaced")) << log->text();
  EXPECT_EQ(2303u, vnet->get_tftp_tid());
  // The dead client's ACK no longer moves anything.
  EXPECT_TRUE(exchange(udp(2302, 69, tftp_block(4, 1))).empty());
  EXPECT_EQ(d2, udp_reply(2303, 69, tftp_block(4, 1)));
  // A client that gives up with an ERROR ends its transfer at once; another
  // port's ERROR does not.
  EXPECT_TRUE(exchange(udp(2399, 69, tftp_block(5, 0))).empty());
  EXPECT_EQ(2303u, vnet->get_tftp_tid());
  // The ERROR gets no answer, but it frees the server without the three-second wait.
  EXPECT_TRUE(exchange(udp(2303, 69, tftp_block(5, 0))).empty());
  EXPECT_EQ(0u, vnet->get_tftp_tid());
  EXPECT_EQ(d1, udp_reply(2304, 69, tftp(1, {"boot.bin", "octet"})));
  // A dead write transfer is replaced the same way.
  EXPECT_TRUE(exchange(udp(2304, 69, tftp_block(5, 0))).empty());
  EXPECT_EQ(tftp_block(4, 0), udp_reply(2305, 69, tftp(2, {"up.bin", "octet"})));
  kv_pc_system.tickn(3100000);
  EXPECT_EQ(d1, udp_reply(2306, 69, tftp(1, {"boot.bin", "octet"})));
}

TEST_F(Vnet, TftpWithoutARootRefusesEverything) {
  make("");
  // Placed in the current directory, where a name opened without any root in front would find it.
  kvtest::write_file(dir + "/etc_file", "x");
  EXPECT_EQ("2 Access violation", error_of(udp_reply(5000, 69, tftp(1, {"etc_file", "octet"}))));
  EXPECT_EQ("2 Access violation", error_of(udp_reply(5000, 69, tftp(2, {"new", "octet"}))));
  // Even a stray ACK gets the error here, whereas with a root it is dropped without a reply.
  EXPECT_EQ("2 Access violation", error_of(udp_reply(5000, 69, tftp_block(4, 0))));
}

TEST_F(Vnet, PacketLogThatCannotBeCreated) {
  // A directory of that name keeps the log from being opened for writing, whatever rights the test
  // runs with.
  ASSERT_EQ(0, mkdir((dir + "/ne2k-pktlog.txt").c_str(), 0755));
  make();
  EXPECT_TRUE(log->has(">>PANIC<< ne2k-pktlog.txt failed")) << log->text();
  // The failure is logged as a panic, but the back-end goes on answering without its log.
  EXPECT_EQ(1u, exchange(ping(8, 1)).size());
}

}  // namespace
