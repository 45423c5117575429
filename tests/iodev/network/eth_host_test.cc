// The host back-ends in the test process. "tap" on a device that is not
// there: its messages, no device, every send refused. "tuntap" and "linux"
// inside a network namespace this test process makes for itself (each test
// runs in its own process): a host-named tap configured by the set-up
// script, a veth pair, and the namespace kernel answering ARP and ping of
// the test acting as the guest. Without the privileges or tools these
// skip, naming what is missing.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "iodev/network/eth.h"
#include "iodev/iodev_fixture.h"
#include "support/kv_frames.h"
#include "support/kv_test_support.h"

namespace {

using namespace iodevtest;
typedef std::vector<uint8_t> bytes_t;

const uint8_t kGuestMac[6] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
const uint8_t kGuestIp[4] = {192, 0, 2, 2};
const uint8_t kHostIp[4] = {192, 0, 2, 1};

std::vector<bytes_t> delivered;
void test_rxh(void *, const void *buf, unsigned len) {
  const uint8_t *b = (const uint8_t *)buf;
  delivered.emplace_back(b, b + len);
}

using kvtest::fold;
using kvtest::put16;

// The guest's ARP request for the host address, 42 bytes as a stack sends
// it before padding.
bytes_t arp_request() { return kvtest::arp_frame(1, kGuestMac, kGuestIp, nullptr, kHostIp, 42); }

bytes_t ping(const uint8_t *dst_mac) {
  bytes_t f(14 + 20 + 8 + 32, 0);
  memcpy(&f[0], dst_mac, 6);
  memcpy(&f[6], kGuestMac, 6);
  put16(f, 12, 0x0800);
  f[14] = 0x45;
  put16(f, 16, 20 + 8 + 32);
  f[22] = 64;
  f[23] = 1;
  memcpy(&f[26], kGuestIp, 4);
  memcpy(&f[30], kHostIp, 4);
  put16(f, 24, ~fold(&f[14], 20) & 0xFFFF);
  f[34] = 8;
  put16(f, 38, 0x4B56);
  put16(f, 40, 1);
  for (int i = 0; i < 32; i++) f[42 + i] = (uint8_t)i;
  put16(f, 36, ~fold(&f[34], 40) & 0xFFFF);
  return f;
}

std::string find_ip() {
  for (const char *p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

class EthHost : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    dir = kvtest::make_temp_dir("eth_host");
    delivered.clear();
    dev = new logfunctions();
    dev->put("NE2K");
  }
  void TearDown() override {
    delete backend;
    delete dev;
    DeviceMachine::TearDown();
  }
  // A network namespace of this process with its loopback up, or a reason
  // why there is none.
  std::string enter_namespace() {
    ip = find_ip();
    if (ip.empty()) return "the ip tool (iproute2) is not installed";
    if (unshare(CLONE_NEWNET) != 0)
      return std::string("no network namespace (CAP_SYS_ADMIN): ") + strerror(errno);
    if (system((ip + " link set lo up").c_str()) != 0) return "cannot set lo up in the namespace";
    return "";
  }
  // Polls the back-end (its 1 ms timer) until a frame arrives that `want`
  // accepts; bounded by wall-clock time.
  const bytes_t *wait_for(bool (*want)(const bytes_t &)) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      kv_pc_system.tickn(1000);
      for (const bytes_t &f : delivered)
        if (want(f)) return &f;
      usleep(1000);
    }
    return nullptr;
  }
  void send(bytes_t f) { backend->sendpkt(f.data(), (unsigned)f.size()); }
  void arp_and_ping();

  std::string dir, ip;
  logfunctions *dev = nullptr;
  eth_pktmover_c *backend = nullptr;
};

bool is_arp_reply(const bytes_t &f) {
  return f.size() >= 42 && f[12] == 0x08 && f[13] == 0x06 && f[21] == 2 &&
         memcmp(&f[28], kHostIp, 4) == 0 && memcmp(&f[0], kGuestMac, 6) == 0;
}
bool is_echo_reply(const bytes_t &f) {
  return f.size() >= 42 && f[12] == 0x08 && f[13] == 0x00 && f[23] == 1 && f[34] == 0 &&
         memcmp(&f[26], kHostIp, 4) == 0;
}

// Asks the namespace kernel for its address and pings it; the ARP answer
// it sends as 42 bytes reaches the card as 60.
void EthHost::arp_and_ping() {
  send(arp_request());
  const bytes_t *arp = wait_for(is_arp_reply);
  ASSERT_NE(nullptr, arp) << "no ARP reply\n" << log->text();
  EXPECT_EQ(60u, arp->size());
  uint8_t host_mac[6];
  memcpy(host_mac, &(*arp)[22], 6);
  send(ping(host_mac));
  const bytes_t *echo = wait_for(is_echo_reply);
  ASSERT_NE(nullptr, echo) << "no echo reply\n" << log->text();
  EXPECT_EQ(0, memcmp(&(*echo)[42], &ping(host_mac)[42], 32));
}

TEST_F(EthHost, TapWithoutADeviceReportsAndRefusesEverySend) {
  backend = eth_locator_c::create("tap", "eth_nowhere", kGuestMac, test_rxh, dev, "none");
  ASSERT_NE(nullptr, backend);
  EXPECT_TRUE(log->has("eth_tap: interface name (eth_nowhere) must be tap0..tap15")) << log->text();
  EXPECT_TRUE(log->has("SIOCGIFFLAGS on eth_nowhere: ")) << log->text();
  bytes_t f = arp_request();
  f.resize(60);
  send(f);
  EXPECT_TRUE(log->has(">>PANIC<< write on tap device: ")) << log->text();
  // No device, no receive timer.
  for (unsigned i = 1; i < kv_pc_system.numTimers; i++)
    EXPECT_STRNE("eth_tap", kv_pc_system.get_timer_id(i));
  // A frame longer than the device's buffer is refused the same way.
  log->clear();
  bytes_t big(3000);
  send(big);
  EXPECT_TRUE(log->has(">>PANIC<< write on tap device: ")) << log->text();
}

TEST_F(EthHost, TuntapWithAnOverlongArgumentIsRefused) {
  const std::string arg = "/dev/net/tun:" + std::string(40, 'x');
  backend = eth_locator_c::create("tuntap", arg.c_str(), kGuestMac, test_rxh, dev, "none");
  ASSERT_NE(nullptr, backend);
  EXPECT_TRUE(log->has("open failed on " + arg + ": ")) << log->text();
  send(arp_request());
  EXPECT_TRUE(log->has(">>PANIC<< write on tuntap device: ")) << log->text();
}

TEST_F(EthHost, TuntapGetsAHostNamedTapConfiguredByTheScript) {
  if (access("/dev/net/tun", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/net/tun";
  const std::string why = enter_namespace();
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string seen = dir + "/ifname";
  // Absolute paths only: the script's environment is empty.
  kvtest::write_file(dir + "/up.sh", "#!/bin/sh\necho \"$1\" > " + seen + "\n" + ip +
                                         " link set \"$1\" up\n" + ip +
                                         " addr add 192.0.2.1/24 dev \"$1\"\n");
  ASSERT_EQ(0, chmod((dir + "/up.sh").c_str(), 0755));
  backend = eth_locator_c::create("tuntap", "/dev/net/tun", kGuestMac, test_rxh, dev,
                                  (dir + "/up.sh").c_str());
  ASSERT_NE(nullptr, backend);
  if (log->has("open failed on /dev/net/tun"))
    GTEST_SKIP() << "the tun device refuses a tap here (CAP_NET_ADMIN): " << log->text();
  std::string name = kvtest::read_file(seen);
  ASSERT_FALSE(name.empty()) << log->text();
  name.pop_back();
  EXPECT_EQ(0u, name.find("tap")) << name;
  EXPECT_TRUE(log->has("tuntap network driver: opened " + name + " device")) << log->text();
  EXPECT_FALSE(log->has("execute script")) << log->text();
  arp_and_ping();
}

TEST_F(EthHost, LinuxSocketOnAVethPairNeverReturnsTheGuestsOwnFrames) {
  const std::string why = enter_namespace();
  if (!why.empty()) GTEST_SKIP() << why;
  if (system((ip + " link add kvveth0 type veth peer name kvveth1").c_str()) != 0)
    GTEST_SKIP() << "veth pairs are not available here";
  ASSERT_EQ(0, system((ip + " addr add 192.0.2.1/24 dev kvveth1").c_str()));
  ASSERT_EQ(0, system((ip + " link set kvveth1 up").c_str()));
  ASSERT_EQ(0, system((ip + " link set kvveth0 up").c_str()));
  backend = eth_locator_c::create("linux", "kvveth0", kGuestMac, test_rxh, dev, "none");
  ASSERT_NE(nullptr, backend);
  if (log->has("must be root or have CAP_NET_RAW"))
    GTEST_SKIP() << "no packet socket (CAP_NET_RAW)";
  ASSERT_TRUE(log->has("linux network driver initialized: using interface kvveth0"))
      << log->text();
  arp_and_ping();
  for (const bytes_t &f : delivered) EXPECT_NE(0, memcmp(&f[6], kGuestMac, 6));
}

TEST_F(EthHost, LinuxWithoutTheInterfaceKeepsNoSocket) {
  const std::string why = enter_namespace();
  if (!why.empty()) GTEST_SKIP() << why;
  backend = eth_locator_c::create("linux", "kvnone0", kGuestMac, test_rxh, dev, "none");
  ASSERT_NE(nullptr, backend);
  if (log->has("must be root or have CAP_NET_RAW"))
    GTEST_SKIP() << "no packet socket (CAP_NET_RAW)";
  EXPECT_TRUE(log->has("eth_linux: could not get index for interface 'kvnone0'")) << log->text();
  log->clear();
  send(arp_request());
  EXPECT_FALSE(log->has("write failed")) << log->text();
}

TEST_F(EthHost, VdeWithoutASwitchReportsAndRefusesEverySend) {
  const std::string ctl = dir + "/no_switch.ctl";
  backend = eth_locator_c::create("vde", ctl.c_str(), kGuestMac, test_rxh, dev, "none");
  ASSERT_NE(nullptr, backend);
  EXPECT_TRUE(log->has("open failed on " + ctl + ": ")) << log->text();
  send(arp_request());
  EXPECT_TRUE(log->has(">>PANIC<< write on vde device: ")) << log->text();
}

}  // namespace
