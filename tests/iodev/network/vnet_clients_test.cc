// Real network clients against the virtual network back-end. The test
// process enters a network namespace of its own (each test runs in its own
// process), makes a tap there that carries the card's address and bridges
// it: what the kernel sends on the tap goes to the back-end's sendpkt, what
// the back-end hands to the card is written back into the tap, and emulated
// time runs while the clients wait. udhcpc, busybox ping, curl, tftp-hpa
// and tcpdump then talk to the virtual host as a guest's stack would.
// Without the privileges, /dev/net/tun or a client these skip, naming what
// is missing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "iodev/network/eth_vnet.h"
#include "iodev/iodev_fixture.h"
#include "support/kv_test_support.h"

extern char **environ;

namespace {

using namespace iodevtest;
typedef std::vector<uint8_t> bytes_t;

const uint8_t kGuestMac[6] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
const char kTap[] = "kvvnet0";

std::vector<bytes_t> delivered;
void test_rxh(void *, const void *buf, unsigned len) {
  const uint8_t *b = (const uint8_t *)buf;
  delivered.emplace_back(b, b + len);
}

std::string find_tool(std::initializer_list<const char *> paths) {
  for (const char *p : paths)
    if (access(p, X_OK) == 0) return p;
  return "";
}

// A file of n bytes that no simple pattern matches.
std::string payload(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    s[i] = (char)(x >> 16);
  }
  return s;
}

// The UDP payloads the virtual host sent, read back from its packet log.
std::vector<bytes_t> logged_replies(const std::string &pktlog) {
  std::vector<bytes_t> r;
  bool to_guest = false;
  size_t at = 0;
  while (at < pktlog.size()) {
    size_t eol = pktlog.find('\n', at);
    if (eol == std::string::npos) eol = pktlog.size();
    const std::string line = pktlog.substr(at, eol - at);
    at = eol + 1;
    if (line.rfind("a packet from ", 0) == 0) {
      to_guest = line.rfind("a packet from host to guest", 0) == 0;
      if (to_guest) r.emplace_back();
    } else if (to_guest && !line.empty() && isxdigit((unsigned char)line[0])) {
      for (size_t i = 0; i + 1 < line.size(); i += 3)
        r.back().push_back((uint8_t)strtoul(line.substr(i, 2).c_str(), nullptr, 16));
    } else {
      to_guest = false;
    }
  }
  for (bytes_t &f : r) {
    bool udp = f.size() >= 42 && f[12] == 0x08 && f[13] == 0 && f[23] == 17;
    f = udp ? bytes_t(f.begin() + 42, f.begin() + 34 + ((unsigned)f[38] << 8 | f[39]))
            : bytes_t();
  }
  return r;
}

// TFTP option acknowledgements among them, as text with NULs shown as '|'.
std::vector<std::string> oacks(const std::string &pktlog) {
  std::vector<std::string> r;
  for (const bytes_t &p : logged_replies(pktlog))
    if (p.size() >= 2 && p[0] == 0 && p[1] == 6) {
      std::string s(p.begin() + 2, p.end());
      for (char &ch : s)
        if (!ch) ch = '|';
      r.push_back(s);
    }
  return r;
}

struct client_t {
  pid_t pid = -1;
  std::string out_path;
};

class VnetClients : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    dir = kvtest::make_temp_dir("vnet_clients");
    root = dir + "/root";
    ASSERT_EQ(0, mkdir(root.c_str(), 0755));
    delivered.clear();
    dev = new logfunctions();
    dev->put("NE2K");
    const std::string why = make_bridge();
    if (!why.empty()) GTEST_SKIP() << why;
    // The packet log goes to the working folder.
    char *cwd = getcwd(nullptr, 0);
    old_cwd = cwd;
    free(cwd);
    ASSERT_EQ(0, chdir(dir.c_str()));
    vnet = (kv_vnet_pktmover_c *)eth_locator_c::create("vnet", root.c_str(), kGuestMac, test_rxh,
                                                       dev, "");
    ASSERT_NE(nullptr, vnet);
  }
  void TearDown() override {
    for (client_t &c : running) stop(c, SIGKILL);
    delete vnet;
    if (tap >= 0) close(tap);
    delete dev;
    if (!old_cwd.empty()) {
      EXPECT_EQ(0, chdir(old_cwd.c_str()));
    }
    DeviceMachine::TearDown();
  }

  // The namespace and its tap, or why there is none. The namespace dies
  // with this process, and the tap with it.
  std::string make_bridge() {
    ip = find_tool({"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"});
    if (ip.empty()) return "the ip tool (iproute2) is not installed";
    if (access("/dev/net/tun", R_OK | W_OK) != 0) return "no /dev/net/tun";
    if (unshare(CLONE_NEWNET) != 0)
      return std::string("no network namespace (CAP_SYS_ADMIN): ") + strerror(errno);
    if (system((ip + " link set lo up").c_str()) != 0) return "cannot set lo up in the namespace";
    // udhcpc, ping and tcpdump all read and write raw frames.
    const int raw = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (raw < 0) return std::string("no packet socket (CAP_NET_RAW): ") + strerror(errno);
    close(raw);
    // No IPv6 chatter on the tap: the virtual host does not speak it.
    kvtest::write_file("/proc/sys/net/ipv6/conf/default/disable_ipv6", "1\n");
    tap = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (tap < 0) return std::string("cannot open /dev/net/tun: ") + strerror(errno);
    struct ifreq ifr;
    memset(&ifr, 0, sizeof(ifr));
    ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
    snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", kTap);
    if (ioctl(tap, TUNSETIFF, &ifr) != 0)
      return std::string("no tap device (CAP_NET_ADMIN): ") + strerror(errno);
    if (system((ip + " link set " + kTap + " address 52:54:00:12:34:56 up").c_str()) != 0)
      return "cannot configure the tap";
    return "";
  }
  void add_address() {
    ASSERT_EQ(0, system((ip + " addr add 192.168.10.2/24 dev " + kTap).c_str()));
  }

  // Moves frames one at a time: the back-end keeps one pending reply, so
  // each frame gets the time its reply needs before the next one goes.
  void pump() {
    uint8_t buf[2048];
    ssize_t n = read(tap, buf, sizeof(buf));
    if (n > 0) {
      vnet->sendpkt(buf, (unsigned)n);
      kv_pc_system.tickn(3000);
    } else {
      kv_pc_system.tickn(1000);
      usleep(200);
    }
    for (const bytes_t &f : delivered) EXPECT_EQ((ssize_t)f.size(), write(tap, f.data(), f.size()));
    delivered.clear();
  }

  // Starts a client with its output and errors in one file.
  client_t start(const std::vector<std::string> &argv) {
    client_t c;
    c.out_path = dir + "/client" + std::to_string(spawned++) + ".out";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, c.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back((char *)a.c_str());
    args.push_back(nullptr);
    EXPECT_EQ(0, posix_spawn(&c.pid, args[0], &fa, nullptr, args.data(), environ)) << argv[0];
    posix_spawn_file_actions_destroy(&fa);
    running.push_back(c);
    return c;
  }
  // Ends a client that is still running, and reaps it: its status.
  int stop(client_t &c, int sig) {
    if (c.pid < 0) return -1;
    kill(c.pid, sig);
    int st = 0;
    waitpid(c.pid, &st, 0);
    forget(c);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  void forget(client_t &c) {
    for (size_t i = 0; i < running.size(); i++)
      if (running[i].pid == c.pid) running.erase(running.begin() + i);
    c.pid = -1;
  }
  // Bridges until the client ends, at most `seconds` of wall-clock time: its
  // exit status (128 + signal when killed) and its output.
  int run(const std::vector<std::string> &argv, std::string *out = nullptr,
          unsigned seconds = 20) {
    client_t c = start(argv);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = -1;
    while (c.pid >= 0) {
      pump();
      int st = 0;
      if (waitpid(c.pid, &st, WNOHANG) == c.pid) {
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        forget(c);
      } else if (std::chrono::steady_clock::now() > end) {
        ADD_FAILURE() << argv[0] << " still running after " << seconds << " s";
        status = stop(c, SIGKILL);
      }
    }
    last_out = kvtest::read_file(c.out_path);
    if (out) *out = last_out;
    return status;
  }
  // Pumps for a while of wall-clock time, for a client started apart.
  void pump_for(unsigned ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) pump();
  }
  std::string need(std::initializer_list<const char *> paths) {
    std::string t = find_tool(paths);
    if (t.empty()) missing = std::string(*paths.begin()) + " is not installed";
    return t;
  }

  std::string dir, root, old_cwd, ip, missing, last_out;
  logfunctions *dev = nullptr;
  kv_vnet_pktmover_c *vnet = nullptr;
  int tap = -1;
  unsigned spawned = 0;
  std::vector<client_t> running;
};

#define NEED(var, ...)                                  \
  const std::string var = need({__VA_ARGS__});          \
  if (var.empty()) GTEST_SKIP() << missing

TEST_F(VnetClients, UdhcpcGetsTheGuestAddressRouterAndLease) {
  NEED(udhcpc, "/usr/sbin/udhcpc", "/sbin/udhcpc", "/usr/bin/udhcpc");
  const std::string seen = dir + "/lease", script = dir + "/dhcp.sh";
  kvtest::write_file(script, "#!/bin/sh\n[ \"$1\" = bound ] || exit 0\n"
                             "echo \"ip=$ip subnet=$subnet router=$router lease=$lease\" > " + seen + "\n");
  ASSERT_EQ(0, chmod(script.c_str(), 0755));
  std::string out;
  EXPECT_EQ(0, run({udhcpc, "-f", "-q", "-n", "-t", "3", "-T", "2", "-i", kTap, "-s", script},
                   &out))
      << out << log->text();
  EXPECT_EQ("ip=192.168.10.2 subnet=255.255.255.0 router=192.168.10.1 lease=28800\n",
            kvtest::read_file(seen))
      << out;
}

TEST_F(VnetClients, PingIsAnsweredUpToTheReplyLimit) {
  NEED(busybox, "/usr/bin/busybox", "/bin/busybox");
  add_address();
  std::string out;
  EXPECT_EQ(0, run({busybox, "ping", "-c", "1", "-W", "3", "192.168.10.1"}, &out)) << out;
  EXPECT_NE(std::string::npos, out.find("1 packets received")) << out;
  // 95 bytes of payload make a reply over the virtual host's limit.
  EXPECT_NE(0, run({busybox, "ping", "-c", "1", "-W", "2", "-s", "95", "192.168.10.1"}, &out))
      << out;
  EXPECT_NE(std::string::npos, out.find("0 packets received")) << out;
  EXPECT_TRUE(log->has("icmp echo: size of an echo packet is too long")) << log->text();
}

TEST_F(VnetClients, CurlReadsWithTheSizeOptionAndWritesNewFilesOnly) {
  NEED(curl, "/usr/bin/curl", "/bin/curl");
  add_address();
  const std::string boot = payload(70000, 1);
  kvtest::write_file(root + "/boot.bin", boot);
  const std::string got = dir + "/got.bin";
  std::string out;
  ASSERT_EQ(0, run({curl, "-sS", "--max-time", "15", "-o", got, "tftp://192.168.10.1/boot.bin"},
                   &out))
      << out << log->text();
  EXPECT_TRUE(kvtest::read_file(got) == boot) << "download differs";
  // The size option was answered.
  const std::vector<std::string> acks = oacks(kvtest::read_file(dir + "/ne2k-pktlog.txt"));
  ASSERT_EQ(1u, acks.size());
  EXPECT_NE(std::string::npos, acks[0].find("tsize|70000|")) << acks[0];

  // A multiple of the block size ends with an empty block.
  const std::string up = payload(1536, 2), src = dir + "/up.bin";
  kvtest::write_file(src, up);
  ASSERT_EQ(0, run({curl, "-sS", "--max-time", "15", "-T", src, "tftp://192.168.10.1/up.bin"},
                   &out))
      << out << log->text();
  EXPECT_TRUE(kvtest::read_file(root + "/up.bin") == up) << "upload differs";

  // Onto an existing name: TFTP error 6, the file kept.
  kvtest::write_file(src, "other");
  const size_t replies = logged_replies(kvtest::read_file(dir + "/ne2k-pktlog.txt")).size();
  // 73: the remote file exists.
  EXPECT_EQ(73, run({curl, "-sS", "--max-time", "15", "-T", src, "tftp://192.168.10.1/up.bin"},
                    &out))
      << out;
  const std::vector<bytes_t> after = logged_replies(kvtest::read_file(dir + "/ne2k-pktlog.txt"));
  ASSERT_EQ(replies + 1, after.size());
  EXPECT_EQ(bytes_t({0, 5, 0, 6}), bytes_t(after.back().begin(), after.back().begin() + 4));
  EXPECT_TRUE(kvtest::read_file(root + "/up.bin") == up);
}

TEST_F(VnetClients, CurlNamesOutsideTheRootAreRefused) {
  NEED(curl, "/usr/bin/curl", "/bin/curl");
  add_address();
  kvtest::write_file(dir + "/secret", "not for the guest\n");
  ASSERT_EQ(0, mkdir((root + "/pxelinux.cfg").c_str(), 0755));
  kvtest::write_file(root + "/pxelinux.cfg/default", "default linux\n");
  const std::string got = dir + "/got";
  const struct {
    const char *what;
    std::string url;
    bool served;
  } cases[] = {
      {"a subfolder", "tftp://192.168.10.1/pxelinux.cfg/default", true},
      {"a parent component", "tftp://192.168.10.1/../secret", false},
      {"a parent beneath a folder", "tftp://192.168.10.1/pxelinux.cfg/../../secret", false},
      {"a parent that stays inside", "tftp://192.168.10.1/pxelinux.cfg/../pxelinux.cfg/default",
       true},
      {"an absolute name", "tftp://192.168.10.1/" + dir + "/secret", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(got.c_str());
    std::string out;
    int rc = run({curl, "-sS", "--path-as-is", "--max-time", "10", "-o", got, c.url}, &out);
    if (c.served) {
      EXPECT_EQ(0, rc) << out;
      EXPECT_EQ("default linux\n", kvtest::read_file(got));
    } else {
      EXPECT_NE(0, rc) << out;
      EXPECT_EQ(std::string::npos, kvtest::read_file(got).find("not for the guest"));
    }
  }
}

// 40 MiB is 81920 blocks: the block number rolls over past 65535 and the
// file goes on at the right offset. curl fetches, busybox sends it back;
// sha256sum compares.
TEST_F(VnetClients, FilesPastTheBlockNumberRolloverBothWays) {
  NEED(curl, "/usr/bin/curl", "/bin/curl");
  NEED(busybox, "/usr/bin/busybox", "/bin/busybox");
  NEED(sha256sum, "/usr/bin/sha256sum", "/bin/sha256sum");
  add_address();
  const size_t size = 40u << 20;
  kvtest::write_file(root + "/big.bin", payload(size, 5));
  const std::string got = dir + "/got.bin";
  auto sha = [&](const std::string &path) {
    std::string s = kvtest::shell_output(sha256sum + " " + path);
    return s.substr(0, s.find(' '));
  };
  const std::string want = sha(root + "/big.bin");
  ASSERT_EQ(64u, want.size()) << want;
  std::string out;
  ASSERT_EQ(0, run({curl, "-sS", "--max-time", "280", "-o", got, "tftp://192.168.10.1/big.bin"},
                   &out, 300))
      << out << log->text();
  EXPECT_EQ(want, sha(got));
  EXPECT_FALSE(log->has("Block not seekable")) << log->text();
  // And back, under a new name.
  ASSERT_EQ(0, run({busybox, "tftp", "-p", "-l", got, "-r", "up.bin", "192.168.10.1"}, &out, 300))
      << out << log->text();
  EXPECT_EQ(want, sha(root + "/up.bin"));
}

TEST_F(VnetClients, TftpHpaRefusesNetasciiAndGetsBinaryWithoutOptions) {
  NEED(tftp, "/usr/bin/tftp", "/bin/tftp");
  add_address();
  const std::string boot = payload(3000, 3), got = dir + "/got.bin";
  kvtest::write_file(root + "/boot.bin", boot);
  std::string out;
  run({tftp, "-m", "netascii", "192.168.10.1", "-c", "get", "boot.bin", got}, &out);
  EXPECT_NE(std::string::npos, out.find("Error code 4")) << out;
  unlink(got.c_str());
  EXPECT_EQ(0, run({tftp, "-m", "binary", "192.168.10.1", "-c", "get", "boot.bin", got}, &out))
      << out;
  EXPECT_TRUE(kvtest::read_file(got) == boot) << "download differs";
  // No options asked, none answered.
  EXPECT_TRUE(oacks(kvtest::read_file(dir + "/ne2k-pktlog.txt")).empty());
}

TEST_F(VnetClients, TcpdumpFindsEveryChecksumRight) {
  NEED(tcpdump, "/usr/bin/tcpdump", "/usr/sbin/tcpdump");
  NEED(curl, "/usr/bin/curl", "/bin/curl");
  NEED(busybox, "/usr/bin/busybox", "/bin/busybox");
  add_address();
  kvtest::write_file(root + "/boot.bin", payload(1200, 4));
  const std::string cap = dir + "/cap.pcap";
  client_t dump = start({tcpdump, "-i", kTap, "-n", "--immediate-mode", "-U", "-Z", "root", "-w", cap});
  // Its "listening" line says the capture is open.
  for (int i = 0; i < 100 && kvtest::read_file(dump.out_path).find("listening") ==
                                 std::string::npos; i++)
    pump_for(50);
  const std::string started = kvtest::read_file(dump.out_path);
  if (started.find("listening") == std::string::npos) {
    stop(dump, SIGKILL);
    GTEST_SKIP() << "tcpdump cannot capture here: " << started;
  }
  std::string out;
  EXPECT_EQ(0, run({busybox, "ping", "-c", "1", "-W", "3", "192.168.10.1"}, &out)) << out;
  EXPECT_EQ(0, run({curl, "-sS", "--max-time", "15", "-o", dir + "/got",
                    "tftp://192.168.10.1/boot.bin"},
                   &out))
      << out;
  pump_for(300);
  stop(dump, SIGINT);
  std::string text = kvtest::shell_output(tcpdump + " -r " + cap + " -n -vv 2>&1");
  // The virtual host's frames: ARP, the echo reply and the TFTP packets.
  EXPECT_NE(std::string::npos, text.find("is-at 52:54:00:12:34:54")) << text;
  EXPECT_NE(std::string::npos, text.find("192.168.10.1 > 192.168.10.2: ICMP echo reply")) << text;
  // Each of the server's datagrams (the OACK and three blocks) checked.
  unsigned served = 0;
  for (size_t at = text.find("192.168.10.1.69 > "); at != std::string::npos;
       at = text.find("192.168.10.1.69 > ", at + 1)) {
    const std::string line = text.substr(at, text.find('\n', at) - at);
    EXPECT_NE(std::string::npos, line.find("[udp sum ok]")) << line;
    served++;
  }
  EXPECT_EQ(4u, served) << text;
  EXPECT_NE(std::string::npos, text.find("OACK tsize 1200")) << text;
  EXPECT_EQ(std::string::npos, text.find("bad cksum")) << text;
  EXPECT_EQ(std::string::npos, text.find("bad udp cksum")) << text;
  EXPECT_EQ(std::string::npos, text.find("wrong icmp cksum")) << text;
}

}  // namespace
