// The remote debugger stub through the kavro binary on the 64-bit guest
// tests/guests/gdb_target.S: a small client of the test speaking the
// protocol byte for byte (framing, every packet kind, bad and hostile
// input, the interrupt byte, closed connections, the listener's address),
// and Debian's gdb attaching, breaking, reading and writing registers and
// memory, patching code, stepping, killing and detaching.
#include <gtest/gtest.h>
#include <netdb.h>
#include <poll.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_background.h"
#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

const std::string guest_bin = std::string(KV_TEST_GUEST_DIR) + "/gdb_target.bin";
const std::string guest_elf = std::string(KV_TEST_GUEST_DIR) + "/gdb_target.elf";

// The guest's symbols, from nm.
std::map<std::string, uint64_t> symbols() {
  std::map<std::string, uint64_t> m;
  std::string out = kvtest::shell_output("nm " + guest_elf);
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    char name[128];
    unsigned long long addr;
    char type;
    if (sscanf(out.substr(pos, end - pos).c_str(), "%llx %c %127s", &addr, &type, name) == 3)
      m[name] = addr;
    pos = end + 1;
  }
  return m;
}

std::string hex(uint64_t v) {
  char b[24];
  snprintf(b, sizeof(b), "%llx", (unsigned long long)v);
  return b;
}

// v as n bytes of hex pairs, least significant first (the "g" order).
std::string le_hex(uint64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; i++, v >>= 8) {
    char b[3];
    snprintf(b, sizeof(b), "%02x", (unsigned)(v & 0xFF));
    s += b;
  }
  return s;
}

std::string packet(const std::string &body) {
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  char cs[3];
  snprintf(cs, sizeof(cs), "%02x", sum & 0xFF);
  return "$" + body + "#" + cs;
}

// kavro on the guest with the stub on port; started, waiting for its
// debugger once the function returns true.
struct stub_run_t {
  std::string dir;
  int port = -1;
  kvtest::background_t k;
  bool start(const std::string &tag, const std::string &extra_options = "") {
    dir = kvtest::make_temp_dir(tag);
    port = kvtest::free_tcp_port();
    kvtest::write_file(dir + "/kavrorc",
                       kvtest::nullkernel_options(guest_bin, dir,
                                                  "gdbstub: enabled=1, port=" +
                                                      std::to_string(port) + "\n" +
                                                      extra_options));
    k = kvtest::spawn("kavro",
                      {"timeout", "-s", "KILL", "90", KV_TEST_BINARY,
                       "-Wt,--start-address=0xfffff000", "-Wt,--end-address=0xfffff010", "-q",
                       "-f", dir + "/kavrorc"},
                      dir);
    const std::string want = "Waiting for gdb connection on port " + std::to_string(port) + "\n";
    return kvtest::wait_until([&] { return k.out().find(want) != std::string::npos; }, 30);
  }
  std::string log() const { return kvtest::read_file(dir + "/kavro.log"); }
};

// A raw protocol client; every wait is bounded.
struct client_t {
  int fd = -1;
  std::string pending;  // received, not yet taken
  bool connect_to(int port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return kvtest::wait_until(
        [&] { return connect(fd, (struct sockaddr *)&a, sizeof(a)) == 0; }, 10);
  }
  ~client_t() { close_now(); }
  void close_now() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  void send_raw(const std::string &s) {
    ASSERT_EQ((ssize_t)s.size(), send(fd, s.data(), s.size(), MSG_NOSIGNAL));
  }
  // Reads until pending holds n bytes or seconds pass.
  void fill(size_t n, double seconds) {
    kvtest::wait_until(
        [&] {
          struct pollfd p = {fd, POLLIN, 0};
          while (pending.size() < n && poll(&p, 1, 0) == 1) {
            char b[512];
            ssize_t got = recv(fd, b, sizeof(b), 0);
            if (got <= 0) return true;
            pending.append(b, (size_t)got);
          }
          return pending.size() >= n;
        },
        seconds);
  }
  // The next reply packet "$...#xx" (after any acknowledgements), which is
  // acknowledged; "" when none came.
  std::string reply(double seconds = 10) {
    const double end = kvtest::now_seconds() + seconds;
    for (;;) {
      size_t d = pending.find('$');
      size_t h = d == std::string::npos ? d : pending.find('#', d);
      if (h != std::string::npos && pending.size() >= h + 3) {
        std::string body = pending.substr(d + 1, h - d - 1);
        pending.erase(0, h + 3);
        send_raw("+");
        return body;
      }
      if (kvtest::now_seconds() > end) return "<none>";
      fill(pending.size() + 1, 0.05);
    }
  }
  // Sends a packet, expects "+" first, returns the reply.
  std::string ask(const std::string &body) {
    pending.clear();
    send_raw(packet(body));
    fill(1, 10);
    if (pending.empty() || pending[0] != '+') return "<no ack: " + pending + ">";
    pending.erase(0, 1);
    return reply();
  }
};

// The "g" block's RIP field (register 16).
uint64_t rip_of(const std::string &g) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = v << 8 | std::stoul(g.substr(16 * 16 + 2 * i, 2), nullptr, 16);
  return v;
}

class GdbStub : public ::testing::Test {
 protected:
  void SetUp() override {
    sym = symbols();
    ASSERT_TRUE(sym.count("bp_here") && sym.count("buf") && sym.count("wait_loop"));
  }
  std::map<std::string, uint64_t> sym;
};

TEST_F(GdbStub, ListensOnLoopbackOnly) {
  stub_run_t run;
  ASSERT_TRUE(run.start("gdb_listen")) << run.k.out() << run.k.err();
  // Every listener on the port is on loopback (a parallel test's socket may
  // be listed beside ours). The stub prints its waiting line before it
  // binds, so the socket can still be missing when the line is seen.
  std::vector<std::string> listeners;
  kvtest::wait_until(
      [&] {
        listeners = kvtest::tcp_listeners(run.port);
        return !listeners.empty();
      },
      10);
  EXPECT_EQ(std::set<std::string>{"127.0.0.1"},
            std::set<std::string>(listeners.begin(), listeners.end()));
  client_t c;
  ASSERT_TRUE(c.connect_to(run.port));
  EXPECT_EQ("S05", c.ask("?"));
  c.close_now();
  // A closed connection ends the session and the run.
  EXPECT_TRUE(kvtest::wait_exit(run.k, 20));
  // The peer is printed once TCP_NODELAY is set; a host without a protocol
  // table (no /etc/protocols) skips both with an info line instead.
  if (getprotobyname("tcp"))
    EXPECT_NE(std::string::npos, run.k.out().find("Connected to 127.0.0.1\n")) << run.k.out();
  else
    EXPECT_NE(std::string::npos, run.log().find("getprotobyname (\"tcp\") failed")) << run.log();
}

struct exchange_t {
  std::string sent;    // a packet body, or raw bytes when raw
  bool raw;
  std::string answer;  // the whole answer bytes when raw, else the reply body
};

TEST_F(GdbStub, RawProtocolTable) {
  stub_run_t run;
  ASSERT_TRUE(run.start("gdb_raw")) << run.k.out() << run.k.err();
  client_t c;
  ASSERT_TRUE(c.connect_to(run.port));
  const uint64_t page = (sym["buf"] + 300) & ~0xFFFull;  // the page boundary inside buf
  std::string across;
  for (int i = 296; i < 304; i++) across += le_hex((unsigned)(i ^ 0x5A) & 0xFF, 1);
  const std::string long_body = "m" + std::string(300, '0') + ",4";
  const std::vector<exchange_t> table = {
      {"$?#3f", true, "+$S05#b8"},
      {packet("12:?"), true, "+12$S05#b8"},
      {"$?#00", true, "-"},
      {"$?#3F", true, "+$S05#b8"},
      {"vCont?", false, ""},
      {"qSupported:multiprocess+;swbreak+;xmlRegisters=i386", false, "PacketSize=ff"},
      {"qC", false, "1"},
      {"qOffsets", false, "Text=0;Data=0;Bss=0"},
      {"Hg0", false, "OK"},
      {"Hx0", false, "Eff"},
      {"Z0,1000,4", false, "OK"},
      {"z0,1000,4", false, "OK"},
      {"Z2,1000,4", false, ""},
      {"Z0,2000,ff", false, "OK"},
      {"Z0,3000,1", false, "OK"},  // the 256th: no slot
      {"z0,2000,ff", false, "OK"},
      {"Z0,2000,100", false, "Eff"},
      {"m" + hex(page - 4) + ",8", false, across},
      {"m" + hex(sym["buf"]) + ",0", false, ""},
      {"m" + hex(sym["buf"]) + ",101", false, "Eff"},
      {"m10000000,4", false, "Eff"},
      {"mzz,4", false, "Eff"},
      {"m" + hex(sym["buf"]) + ",4,", false, "Eff"},
      {long_body, false, "Eff"},
      {"M" + hex(sym["buf"]) + ",4:0102", false, "Eff"},
      {"M" + hex(sym["buf"]) + ",2:a1b2", false, "OK"},
      {"m" + hex(sym["buf"]) + ",3", false, "a1b2" + le_hex(2 ^ 0x5A, 1)},
      {"M" + hex(sym["buf"]) + ",1:cc", false, "OK"},
      {"m" + hex(sym["buf"]) + ",1", false, "cc"},
      {"M" + hex(sym["buf"]) + ",1:5a", false, "OK"},
      {"m" + hex(sym["buf"]) + ",1", false, "5a"},
      {"P4=8877665544332211", false, "OK"},
      {"P39=ffffffffffffffff", false, "OK"},
      {"P4=123", false, "Eff"},
      {"X1000,0:", false, ""},
  };
  for (const exchange_t &e : table) {
    SCOPED_TRACE(e.sent);
    if (e.raw) {
      c.pending.clear();
      c.send_raw(e.sent);
      c.fill(e.answer.size(), 10);
      EXPECT_EQ(e.answer, c.pending);
      if (c.pending.find('$') != std::string::npos) c.send_raw("+");
      c.pending.clear();
    } else {
      EXPECT_EQ(e.answer, c.ask(e.sent));
    }
  }
  // P4 is RSI in the register block.
  const std::string g = c.ask("g");
  ASSERT_EQ(328u, g.size()) << g;
  EXPECT_EQ("8877665544332211", g.substr(4 * 16, 16));
  const std::string log = run.log();
  for (const char *line : {"setting breakpoint at 1003", "Removing breakpoint at 1003",
                           "No slot for breakpoint", "Bad checksum"}) {
    EXPECT_NE(std::string::npos, log.find(line)) << line;
  }
  EXPECT_NE(std::string::npos, log.find("setting breakpoint at " + hex(sym["buf"])));
  EXPECT_NE(std::string::npos, log.find("Removing breakpoint at " + hex(sym["buf"])));
  // "k" is reported; GDB then closes, which ends the run.
  c.send_raw(packet("k"));
  c.fill(1, 5);
  c.close_now();
  EXPECT_TRUE(kvtest::wait_exit(run.k, 20));
  EXPECT_NE(std::string::npos, run.log().find("Debugger asked us to quit"));
}

// Running the guest: a breakpoint stop shows RIP + 1 until the debugger
// writes RIP; a step; the interrupt byte stops a looping guest; a
// breakpoint 4 GiB above a code address is not that address.
TEST_F(GdbStub, ContinueStepAndInterrupt) {
  stub_run_t run;
  ASSERT_TRUE(run.start("gdb_run")) << run.k.out() << run.k.err();
  client_t c;
  ASSERT_TRUE(c.connect_to(run.port));
  const uint64_t bp = sym["bp_here"];
  EXPECT_EQ("OK", c.ask("Z0," + hex(bp) + ",1"));
  EXPECT_EQ("OK", c.ask("Z0," + hex(sym["step2"] + 0x100000000ull) + ",1"));
  EXPECT_EQ("S05", c.ask("c"));
  std::string g = c.ask("g");
  EXPECT_EQ(bp + 1, rip_of(g));
  EXPECT_EQ(le_hex(0x1122334455667788ull, 8), g.substr(1 * 16, 16));
  EXPECT_EQ("OK", c.ask("P10=" + le_hex(bp, 8)));
  EXPECT_EQ(bp, rip_of(c.ask("g")));
  EXPECT_EQ("OK", c.ask("z0," + hex(bp) + ",1"));
  EXPECT_EQ("S05", c.ask("s"));
  EXPECT_EQ(sym["step1"], rip_of(c.ask("g")));
  // On into the wait loop, where only the interrupt byte stops it.
  c.pending.clear();
  c.send_raw(packet("c"));
  c.fill(1, 10);
  EXPECT_EQ("+", c.pending);
  c.pending.clear();
  usleep(200000);
  c.send_raw("\x03");
  EXPECT_EQ("S00", c.reply(10));
  const uint64_t rip = rip_of(c.ask("g"));
  EXPECT_LE(sym["wait_loop"], rip);
  EXPECT_GT(sym["wait_loop"] + 16, rip);
  EXPECT_NE(std::string::npos, run.log().find("Got byte 3"));
  // Detached with the flag set, the guest runs to its end.
  EXPECT_EQ("OK", c.ask("M" + hex(sym["flag"]) + ",8:0100000000000000"));
  EXPECT_EQ("OK", c.ask("D"));
  c.close_now();
  EXPECT_TRUE(kvtest::wait_exit(run.k, 30));
  EXPECT_EQ(1, run.k.exit_code) << run.k.err();
  EXPECT_NE(std::string::npos, run.k.out().find("first=11111111 value=11111111 rbx=1122334455667788"))
      << run.k.out();
}

// Hostile input: garbage, '-' storms, a huge packet, a cut one and an early
// close end in "-", "Eff" or the end of the session, never a hang.
TEST_F(GdbStub, HostileClient) {
  stub_run_t run;
  ASSERT_TRUE(run.start("gdb_hostile")) << run.k.out() << run.k.err();
  client_t c;
  ASSERT_TRUE(c.connect_to(run.port));
  c.send_raw(std::string(5000, 'x') + "#zz+++---");
  c.send_raw("$" + std::string(20000, 'A') + "#00");
  c.fill(1, 10);
  EXPECT_EQ("-", c.pending);
  c.pending.clear();
  std::string big(3000, 'B');
  EXPECT_EQ("Eff", c.ask(big));
  // '-' instead of '+' makes the stub send the reply again.
  c.pending.clear();
  c.send_raw(packet("?"));
  c.fill(8, 10);
  c.send_raw("---");
  c.fill(8 + 3 * 7, 10);
  EXPECT_EQ("+$S05#b8$S05#b8$S05#b8$S05#b8", c.pending);
  c.send_raw("+");
  c.send_raw("$m1000,4");  // cut off
  c.close_now();
  EXPECT_TRUE(kvtest::wait_exit(run.k, 20));
}

TEST_F(GdbStub, PortInUseEndsTheRun) {
  int port = -1;
  int held = kvtest::loopback_listener(&port);
  ASSERT_GE(held, 0);
  const std::string dir = kvtest::make_temp_dir("gdb_bind");
  kvtest::write_file(dir + "/kavrorc",
                     kvtest::nullkernel_options(guest_bin, dir,
                                                "gdbstub: enabled=1, port=" +
                                                    std::to_string(port) + "\n"));
  kvtest::run_result_t r = kvtest::run_process(
      {"timeout", "-s", "KILL", "30", KV_TEST_BINARY, "-Wt,--start-address=0xfffff000",
       "-Wt,--end-address=0xfffff010", "-q", "-f", dir + "/kavrorc"},
      "", dir,
      {"HOME=" + dir});
  close(held);
  EXPECT_EQ(1, r.exit_code) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.err.find("Failed to bind socket")) << r.err;
}

// ------------------------------------------------------------ real gdb

struct gdb_result_t {
  kvtest::background_t k, gdb;
  std::string dir;
};

gdb_result_t run_gdb(const std::string &tag, const std::string &commands) {
  gdb_result_t r;
  stub_run_t run;
  EXPECT_TRUE(run.start(tag)) << run.k.out() << run.k.err();
  r.dir = run.dir;
  kvtest::write_file(run.dir + "/script.gdb",
                     "set pagination off\nset confirm off\n"
                     "target remote 127.0.0.1:" + std::to_string(run.port) + "\n" + commands);
  r.gdb = kvtest::spawn("gdb", {"timeout", "-s", "KILL", "60", "gdb", "-nx", "-batch", "-x",
                                run.dir + "/script.gdb", guest_elf},
                        run.dir);
  EXPECT_TRUE(kvtest::wait_exit(r.gdb, 70)) << r.gdb.out() << r.gdb.err();
  EXPECT_TRUE(kvtest::wait_exit(run.k, 30)) << run.k.out();
  r.k = run.k;
  return r;
}

// objdump's length of the instruction at addr.
unsigned insn_length(uint64_t addr) {
  std::string out = kvtest::shell_output("objdump -d --start-address=0x" + hex(addr) +
                                         " --stop-address=0x" + hex(addr + 16) + " " + guest_elf);
  size_t at = out.find(hex(addr) + ":");
  if (at == std::string::npos) return 0;
  std::string line = out.substr(at, out.find('\n', at) - at);
  size_t tab = line.find('\t');
  std::string bytes = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
  unsigned n = 0;
  char pair[3];
  for (const char *b = bytes.c_str(); sscanf(b, " %2[0-9a-f]", pair) == 1; b += 3) n++;
  return n;
}

TEST_F(GdbStub, GdbBreaksReadsWritesPatchesStepsAndContinues) {
  std::string restore_data;
  for (int i = 0; i < 600; i++) restore_data += (char)((i * 7 + 3) & 0xFF);
  unsigned restore_sum = 0;
  for (unsigned char ch : restore_data) restore_sum += ch;
  const uint64_t s1 = sym["bp_here"] + insn_length(sym["bp_here"]);
  const uint64_t s2 = s1 + insn_length(s1);
  ASSERT_EQ(sym["step1"], s1);
  gdb_result_t r;
  {
    const std::string dir = kvtest::make_temp_dir("gdb_files");
    kvtest::write_file(dir + "/restore.bin", restore_data);
    r = run_gdb("gdb_main",
                "break *bp_here\n"
                "continue\n"
                "info registers rip\n"
                "p/x $rbx\n"
                "set $rbx = 0xcafef00ddeadbeef\n"
                "p/x $rbx\n"
                "x/8xb (char *)&buf\n"
                "dump binary memory " + dir + "/dumped.bin 0x" + hex(sym["buf"]) + " 0x" +
                    hex(sym["buf"] + 600) + "\n"
                "set {long}&buf = 0x0807060504030201\n"
                "x/1gx (char *)&buf\n"
                "restore " + dir + "/restore.bin binary (long)&buf\n"
                "set {int}((char *)&get_value + 1) = 0x22222222\n"
                "stepi\n"
                "info registers rip\n"
                "stepi\n"
                "info registers rip\n"
                "delete\n"
                "set {long}&flag = 1\n"
                "continue\n");
    std::string expected_buf;
    for (int i = 0; i < 600; i++) expected_buf += (char)((i ^ 0x5A) & 0xFF);
    EXPECT_EQ(expected_buf, kvtest::read_file(dir + "/dumped.bin"));
  }
  const std::string out = r.gdb.out() + r.gdb.err();
  EXPECT_NE(std::string::npos, out.find("0x" + hex(sym["bp_here"]) + " <bp_here>")) << out;
  EXPECT_NE(std::string::npos, out.find("$1 = 0x1122334455667788")) << out;
  EXPECT_NE(std::string::npos, out.find("$2 = 0xcafef00ddeadbeef")) << out;
  EXPECT_NE(std::string::npos, out.find(":\t0x5a\t0x5b\t0x58\t0x59\t0x5e\t0x5f\t0x5c\t0x5d")) << out;
  EXPECT_NE(std::string::npos, out.find(":\t0x0807060504030201")) << out;
  EXPECT_NE(std::string::npos, out.find("0x" + hex(s1) + " <step1>")) << out;
  EXPECT_NE(std::string::npos, out.find("0x" + hex(s2) + " <step2>")) << out;
  char want[128];
  snprintf(want, sizeof(want), "first=11111111 value=22222222 rbx=cafef00ddeadbeef r13=000000008badf00e sum=%08x flag=01",
           restore_sum);
  EXPECT_NE(std::string::npos, r.k.out().find(want)) << r.k.out();
  EXPECT_EQ(1, r.k.exit_code);
  const std::string log = kvtest::read_file(r.dir + "/kavro.log");
  EXPECT_NE(std::string::npos, log.find("found breakpoint at " + hex(sym["bp_here"]))) << log;
  EXPECT_NE(std::string::npos, log.find("reg 16 set to " + hex(sym["bp_here"]))) << log;
  EXPECT_NE(std::string::npos, log.find("stepping")) << log;
}

TEST_F(GdbStub, GdbKillEndsTheRun) {
  gdb_result_t r = run_gdb("gdb_kill", "break *bp_here\ncontinue\nkill\n");
  EXPECT_NE(std::string::npos, kvtest::read_file(r.dir + "/kavro.log").find("Debugger asked us to quit"));
  EXPECT_EQ(std::string::npos, r.k.out().find("first=")) << r.k.out();
}

// Detached with flag 2, the guest runs on through a UD2 its handler steps
// over, to its end, with the exit code of a plain run.
TEST_F(GdbStub, GdbDetachLetsTheGuestRunToItsEnd) {
  gdb_result_t r = run_gdb("gdb_detach",
                           "break *bp_here\ncontinue\ndelete\nset {long}&flag = 2\ndetach\n");
  EXPECT_NE(std::string::npos, r.gdb.out().find("[Inferior 1 (Remote target) detached]"))
      << r.gdb.out();
  EXPECT_NE(std::string::npos, r.k.out().find("first=11111111 value=11111111 rbx=1122334455667788"))
      << r.k.out();
  EXPECT_NE(std::string::npos, r.k.out().find("flag=02")) << r.k.out();
  // The guest's shutdown request, as in a run without the debugger.
  EXPECT_EQ(1, r.k.exit_code);
  EXPECT_NE(std::string::npos, kvtest::read_file(r.dir + "/kavro.log").find("Debugger detached"));
}

}  // namespace
