// The host back-ends under the kavro binary, with a guest NE2000 driver
// (tests/guests/ne2k_ping.c) that asks 192.0.2.1 for its address by ARP
// and pings it. The test process enters a network namespace of its own
// (each test runs in its own process), so kavro and the peers it talks to
// live there: a host-named tap set up by the card's script (tuntap), a veth
// pair (linux), a tap on a VDE switch (vde). The tap back-end without its
// device shows the failure path. Without the privileges or tools these
// skip, naming what is missing.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

// The Ethernet address in a line of "ip -o link show".
std::string ether_of(const std::string &link_line) {
  size_t at = link_line.find("link/ether ");
  return at == std::string::npos ? "" : link_line.substr(at + 11, 17);
}

std::string find_tool(std::initializer_list<const char *> paths) {
  for (const char *p : paths)
    if (access(p, X_OK) == 0) return p;
  return "";
}

// A child that sends, every millisecond for a few seconds, a broadcast
// frame on ifname that carries the guest's own source address: its pid, or
// -1 when there is no packet socket.
pid_t send_guest_sourced_frames(const char *ifname) {
  const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
  if (fd < 0) return -1;
  struct sockaddr_ll to;
  memset(&to, 0, sizeof(to));
  to.sll_family = AF_PACKET;
  to.sll_ifindex = (int)if_nametoindex(ifname);
  to.sll_halen = 6;
  const pid_t pid = fork();
  if (pid != 0) {
    close(fd);
    return pid;
  }
  unsigned char f[60] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x52, 0x54, 0x00, 0x12, 0x34, 0x56,
                         0x88, 0xB5};
  for (int i = 0; i < 2000; i++) {
    sendto(fd, f, sizeof(f), 0, (struct sockaddr *)&to, sizeof(to));
    usleep(1000);
  }
  _exit(0);
}

class EthHostGuest : public ::testing::Test {
 protected:
  void SetUp() override { dir = kvtest::make_temp_dir("eth_host_guest"); }
  void TearDown() override {
    // The switch runs apart from us; the namespace takes its tap along.
    if (switch_pid > 0) kill(switch_pid, SIGKILL);
    if (sender_pid > 0) {
      kill(sender_pid, SIGKILL);
      waitpid(sender_pid, nullptr, 0);
    }
  }
  std::string enter_namespace() {
    ip = find_tool({"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"});
    if (ip.empty()) return "the ip tool (iproute2) is not installed";
    if (unshare(CLONE_NEWNET) != 0)
      return std::string("no network namespace (CAP_SYS_ADMIN): ") + strerror(errno);
    if (sh("link set lo up") != 0) return "cannot set lo up in the namespace";
    // Only the guest's own traffic on the links.
    kvtest::write_file("/proc/sys/net/ipv6/conf/default/disable_ipv6", "1\n");
    return "";
  }
  int sh(const std::string &ip_args) { return system((ip + " " + ip_args).c_str()); }
  kvtest::run_result_t run(const std::string &card) {
    kvtest::run_result_t r = kvtest::run_guest(
        dir, "ne2k_ping.bin",
        "panic: action=report\nne2k: ioaddr=0x240, irq=9, mac=52:54:00:12:34:56, " + card + "\n");
    log = kvtest::read_file(dir + "/kavro.log");
    return r;
  }
  // The guest's ARP request answered as the padded 60 bytes, its ping
  // answered: the peer's address is the link's.
  void check_pinged(const kvtest::run_result_t &r, const std::string &peer_mac) {
    ASSERT_EQ(17u, peer_mac.size()) << peer_mac;
    EXPECT_EQ(1, r.exit_code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("card at 0240 irq 9\nreset ok\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("arp reply len 60 from " + peer_mac + "\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("echo reply ok\n")) << r.out << log;
    EXPECT_NE(std::string::npos, r.out.find("\ndone\n")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("timeout")) << r.out << log;
  }

  std::string dir, ip, log;
  pid_t switch_pid = -1, sender_pid = -1;
};

TEST_F(EthHostGuest, TuntapGetsAHostNamedTapThatTheScriptConfigures) {
  if (access("/dev/net/tun", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/net/tun";
  const std::string why = enter_namespace();
  if (!why.empty()) GTEST_SKIP() << why;
  // The script's environment is empty: absolute paths only.
  const std::string seen = dir + "/ifname", script = dir + "/up.sh";
  kvtest::write_file(script, "#!/bin/sh\necho \"$1\" > " + seen + "\n" + ip + " -o link show \"$1\" > " +
                                 seen + ".link\n" + ip +
                                 " addr add 192.0.2.1/24 dev \"$1\"\n" + ip +
                                 " link set \"$1\" up\n");
  ASSERT_EQ(0, chmod(script.c_str(), 0755));
  kvtest::run_result_t r = run("ethmod=tuntap, ethdev=/dev/net/tun, script=" + script);
  if (log.find("open failed on /dev/net/tun") != std::string::npos)
    GTEST_SKIP() << "the tun device refuses a tap here (CAP_NET_ADMIN)";
  std::string name = kvtest::read_file(seen);
  ASSERT_FALSE(name.empty()) << log;
  name.pop_back();
  EXPECT_EQ(0u, name.find("tap")) << name;
  EXPECT_NE(std::string::npos, log.find("tuntap network driver: opened " + name + " device"))
      << log;
  EXPECT_EQ(std::string::npos, log.find("execute script")) << log;
  // The tap is gone with kavro: its address is what the script saw.
  check_pinged(r, ether_of(kvtest::read_file(seen + ".link")));
}

TEST_F(EthHostGuest, LinuxSocketOnAVethNeverHandsTheGuestItsOwnFrames) {
  const std::string why = enter_namespace();
  if (!why.empty()) GTEST_SKIP() << why;
  if (sh("link add kvveth0 type veth peer name kvveth1") != 0)
    GTEST_SKIP() << "veth pairs are not available here";
  ASSERT_EQ(0, sh("addr add 192.0.2.1/24 dev kvveth1"));
  ASSERT_EQ(0, sh("link set kvveth1 up"));
  ASSERT_EQ(0, sh("link set kvveth0 up"));
  // Frames from the far end that carry the guest's address are dropped
  // like the guest's own.
  sender_pid = send_guest_sourced_frames("kvveth1");
  if (sender_pid < 0) GTEST_SKIP() << "no packet socket (CAP_NET_RAW)";
  kvtest::run_result_t r = run("ethmod=linux, ethdev=kvveth0");
  if (log.find("must be root or have CAP_NET_RAW") != std::string::npos)
    GTEST_SKIP() << "no packet socket (CAP_NET_RAW)";
  EXPECT_NE(std::string::npos, log.find("linux network driver initialized: using interface kvveth0"))
      << log;
  check_pinged(r, ether_of(kvtest::shell_output(ip + " -o link show kvveth1")));
  // The far end's frames did reach the interface, and none the guest.
  const std::string stats = kvtest::shell_output(ip + " -s -o link show kvveth0");
  unsigned long rx_bytes = 0, rx_packets = 0;
  const size_t rx = stats.find("RX:");
  const size_t values = rx == std::string::npos ? rx : stats.find('\\', rx);
  ASSERT_NE(std::string::npos, values) << stats;
  ASSERT_EQ(2, sscanf(stats.c_str() + values + 1, "%lu %lu", &rx_bytes, &rx_packets)) << stats;
  EXPECT_LE(20u, rx_packets) << stats;
  EXPECT_NE(std::string::npos, r.out.find(", own 0\n")) << r.out;
}

TEST_F(EthHostGuest, VdePortOnASwitchWithATap) {
  if (access("/dev/net/tun", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/net/tun";
  const std::string vde_switch = find_tool({"/usr/bin/vde_switch", "/usr/sbin/vde_switch"});
  if (vde_switch.empty()) GTEST_SKIP() << "vde_switch (vde2) is not installed";
  const std::string why = enter_namespace();
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string sock = dir + "/switch", pidfile = dir + "/switch.pid";
  int rc = 0;
  const std::string out = kvtest::shell_output(
      "timeout 10 " + vde_switch + " -s " + sock + " -t kvvde0 -d -p " + pidfile + " 2>&1", &rc);
  // The daemon writes its pid file once it listens.
  for (int i = 0; i < 100 && kvtest::read_file(pidfile).empty(); i++) usleep(20000);
  switch_pid = atoi(kvtest::read_file(pidfile).c_str());
  if (rc != 0 || switch_pid <= 0) GTEST_SKIP() << "vde_switch does not start here: " << out;
  if (sh("addr add 192.0.2.1/24 dev kvvde0") != 0 || sh("link set kvvde0 up") != 0)
    GTEST_SKIP() << "the switch made no tap here: " << out;
  // The switch's folder, or the socket inside it.
  for (const std::string &ethdev : {sock, sock + "/ctl"}) {
    SCOPED_TRACE(ethdev);
    kvtest::run_result_t r = run("ethmod=vde, ethdev=" + ethdev);
    if (log.find("open failed on " + sock) != std::string::npos)
      GTEST_SKIP() << "the switch refuses our port request: " << log;
    EXPECT_NE(std::string::npos, log.find("eth_vde: opened " + ethdev + " device")) << log;
    check_pinged(r, ether_of(kvtest::shell_output(ip + " -o link show kvvde0")));
  }
}

TEST_F(EthHostGuest, TapWithoutItsDeviceReportsEverySend) {
  // In a namespace when there is one, so that no host interface is named.
  if (!enter_namespace().empty()) ip.clear();
  kvtest::run_result_t r = run("ethmod=tap, ethdev=tap5");
  EXPECT_EQ(1, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, log.find("SIOCGIFFLAGS on tap5: ")) << log;
  EXPECT_EQ(std::string::npos, log.find("opened tap5")) << log;
  // The guest's ARP request fails to go out, so its wait runs out.
  EXPECT_NE(std::string::npos, log.find("write on tap device: ")) << log;
  EXPECT_NE(std::string::npos, r.out.find("timeout arp reply\n")) << r.out;
}

}  // namespace
