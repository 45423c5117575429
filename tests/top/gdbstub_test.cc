// The remote debugger stub through the kavro binary on the 64-bit guest
// tests/guests/gdb_target.S: a small client of the test speaking the
// protocol byte for byte (framing, every packet kind, bad and hostile
// input, the interrupt byte, closed connections, the listener's address),
// and Debian's gdb attaching, breaking, reading and writing registers and
// memory, patching code, stepping, killing and detaching. Then gdb on the
// guests OS and hypervisor developers bring: one that handles its own
// exceptions (gdb_faults.S), a hypervisor with nested guests
// (vmx_entry.c), a boot sector the system BIOS runs in real mode
// (gdb_boot.S) and code in virtual-8086 mode (gdb_v86.S).
#include <gtest/gtest.h>
#include <netdb.h>
#include <poll.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_background.h"
#include "support/kv_firmware_run.h"
#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

const std::string guest_bin = std::string(KV_TEST_GUEST_DIR) + "/gdb_target.bin";
const std::string guest_elf = std::string(KV_TEST_GUEST_DIR) + "/gdb_target.elf";

std::string guest_file(const std::string &name) { return std::string(KV_TEST_GUEST_DIR) + "/" + name; }

// A guest's symbols, from nm.
std::map<std::string, uint64_t> symbols(const std::string &elf = guest_elf) {
  std::map<std::string, uint64_t> m;
  std::string out = kvtest::shell_output("nm " + elf);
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

// kavro on a null-kernel guest (or on the machine whose options text
// `machine` gives for the run's folder) with the stub on port; started,
// waiting for its debugger once the function returns true.
struct stub_run_t {
  std::string dir;
  int port = -1;
  kvtest::background_t k;
  bool start(const std::string &tag, const std::string &extra_options = "",
             const std::string &image = guest_bin) {
    return start_machine(tag, [&](const std::string &d) {
      return kvtest::nullkernel_options(image, d, extra_options);
    });
  }
  bool start_machine(const std::string &tag,
                     const std::function<std::string(const std::string &)> &machine) {
    dir = kvtest::make_temp_dir(tag);
    port = kvtest::free_tcp_port();
    kvtest::write_file(dir + "/kavrorc", machine(dir) + "gdbstub: enabled=1, port=" +
                                             std::to_string(port) + "\n");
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
  // "c", and once the guest has run a while the interrupt byte: the reply.
  std::string continue_then_interrupt() {
    pending.clear();
    send_raw(packet("c"));
    fill(1, 10);
    if (pending != "+") return "<no ack: " + pending + ">";
    pending.clear();
    usleep(200000);
    send_raw("\x03");
    return reply(10);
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
      {"qSupported:multiprocess+;swbreak+;xmlRegisters=i386", false,
       "PacketSize=ff;qXfer:features:read+"},
      {"qXfer:features:read:target.xml:0,6", false, "m<?xml "},
      {"qXfer:features:read:target.xml:fffff,10", false, "l"},
      {"qXfer:features:read:target.xml:0", false, "E00"},
      {"qXfer:features:read:other.xml:0,10", false, "E00"},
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
      {"P11=c7080000", false, "OK"},         // EFLAGS
      {"P18=0000000000000000", false, "OK"},  // st0: no state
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
  // P4 is RSI in the register block, P11 EFLAGS.
  const std::string g = c.ask("g");
  ASSERT_EQ(328u, g.size()) << g;
  EXPECT_EQ("8877665544332211", g.substr(4 * 16, 16));
  EXPECT_EQ("c7080000", g.substr(17 * 16, 8));
  // The description in pieces: "m" until the last, "l", ends it.
  std::string xml;
  for (int piece = 0; piece < 100; piece++) {
    const std::string r = c.ask("qXfer:features:read:target.xml:" + hex(xml.size()) + ",c8");
    ASSERT_FALSE(r.empty());
    xml += r.substr(1);
    if (r[0] == 'l') break;
    ASSERT_EQ('m', r[0]) << r;
    ASSERT_EQ(0xc9u, r.size());
  }
  EXPECT_EQ(0u, xml.find("<?xml")) << xml;
  EXPECT_EQ(xml.size() - 9, xml.find("</target>")) << xml;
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
  EXPECT_EQ("S00", c.continue_then_interrupt());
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

// objdump's instruction at addr of elf: its length, and its text as GDB's
// x/i prints it (GDB decodes with the same disassembler).
struct insn_t {
  unsigned length = 0;
  std::string text;
};

insn_t objdump_insn(uint64_t addr, const std::string &elf = guest_elf) {
  insn_t r;
  std::string out = kvtest::shell_output("objdump -d --start-address=0x" + hex(addr) +
                                         " --stop-address=0x" + hex(addr + 16) + " " + elf);
  size_t at = out.find(hex(addr) + ":");
  if (at == std::string::npos) return r;
  std::string line = out.substr(at, out.find('\n', at) - at);
  size_t tab = line.find('\t');
  size_t tab2 = line.find('\t', tab + 1);
  std::string bytes = line.substr(tab + 1, tab2 - tab - 1);
  char pair[3];
  for (const char *b = bytes.c_str(); sscanf(b, " %2[0-9a-f]", pair) == 1; b += 3) r.length++;
  if (tab2 != std::string::npos) r.text = line.substr(tab2 + 1);
  while (!r.text.empty() && r.text.back() == ' ') r.text.pop_back();
  return r;
}

unsigned insn_length(uint64_t addr) { return objdump_insn(addr).length; }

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

namespace {

// GDB with the file elf ("" for none) attached to a waiting run, each
// command its own -ex, so that a refused one ends only itself. Both
// processes have ended when it returns.
struct session_t {
  kvtest::background_t k, gdb;
  std::string dir;
  std::string out() const { return gdb.out() + gdb.err(); }
};

session_t attach_gdb(stub_run_t &run, const std::string &elf, const std::vector<std::string> &commands) {
  session_t r;
  r.dir = run.dir;
  std::vector<std::string> argv = {"timeout", "-s", "KILL", "60", "gdb", "-nx", "-batch",
                                   "-ex", "set pagination off", "-ex", "set confirm off"};
  if (!elf.empty()) argv.push_back(elf);
  argv.push_back("-ex");
  argv.push_back("target remote 127.0.0.1:" + std::to_string(run.port));
  for (const std::string &c : commands) {
    argv.push_back("-ex");
    argv.push_back(c);
  }
  r.gdb = kvtest::spawn("gdb", argv, run.dir);
  EXPECT_TRUE(kvtest::wait_exit(r.gdb, 70)) << r.gdb.out() << r.gdb.err();
  EXPECT_TRUE(kvtest::wait_exit(run.k, 30)) << run.k.out();
  r.k = run.k;
  return r;
}

size_t count_of(const std::string &text, const std::string &needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

// What GDB prints when the guest stops at breakpoint n at addr in symbol.
std::string stop_line(int n, uint64_t addr, const std::string &symbol) {
  char b[160];
  snprintf(b, sizeof(b), "Breakpoint %d, 0x%016llx in %s ()\n", n, (unsigned long long)addr, symbol.c_str());
  return b;
}

// A stop that GDB cannot put down to a breakpoint or a step: what every
// continue used to end with after a guest exception.
const char *const kStrayStops[] = {"Program stopped.", "Program received signal"};

// tests/guests/gdb_faults.S: 50 exceptions the guest handles itself, then
// the places the stops and register writes are checked at.
class GdbFaultsGuest : public ::testing::Test {
 protected:
  void SetUp() override {
    sym = symbols(elf);
    for (const char *name : {"ud_handler", "after_faults", "hb_here", "bk_loop", "regs_here",
                             "regs_done", "fault_count", "seen_flags", "seen_ds"})
      ASSERT_TRUE(sym.count(name)) << name;
  }
  session_t session(const std::string &tag, const std::vector<std::string> &commands) {
    stub_run_t run;
    EXPECT_TRUE(run.start(tag, "", bin)) << run.k.out() << run.k.err();
    session_t r = attach_gdb(run, elf, commands);
    EXPECT_EQ(std::string::npos, r.out().find("warning:")) << r.out();
    return r;
  }
  const std::string elf = guest_file("gdb_faults.elf"), bin = guest_file("gdb_faults.bin");
  std::map<std::string, uint64_t> sym;
};

// A continue runs through the exceptions the guest handles, as a run
// without the debugger does: a breakpoint on a handler stops there, one
// behind the 50th exception stops once, with the guest's count at 50.
TEST_F(GdbFaultsGuest, ContinueRunsPastTheGuestsOwnExceptions) {
  session_t r = session("gdb_faults", {"break *ud_handler", "continue", "x/dw &fault_count", "delete",
                                       "break *after_faults", "continue", "x/dw &fault_count", "kill"});
  const std::string out = r.out();
  EXPECT_NE(std::string::npos, out.find(stop_line(1, sym["ud_handler"], "ud_handler"))) << out;
  const std::string count = "0x" + hex(sym["fault_count"]) + ":\t";
  EXPECT_NE(std::string::npos, out.find(count + "0\n")) << out;
  EXPECT_EQ(1u, count_of(out, stop_line(2, sym["after_faults"], "after_faults"))) << out;
  EXPECT_NE(std::string::npos, out.find(count + "50\n")) << out;
  for (const char *stray : kStrayStops) EXPECT_EQ(std::string::npos, out.find(stray)) << out;
}

// The stops GDB does not expect a trap instruction behind: a hardware
// breakpoint, and a step that lands on a breakpoint address (forward and
// back), show the true address; a software breakpoint reached by a
// continue shows it too, after GDB's own correction. x/i decodes the
// instruction objdump finds there.
TEST_F(GdbFaultsGuest, StopsShowTheTrueAddress) {
  session_t r = session("gdb_stops", {"break *after_faults", "continue", "x/i $pc", "delete",
                                      "hbreak *hb_here", "continue", "x/i $pc", "delete",
                                      "break *bk_loop", "stepi", "x/i $pc", "stepi", "stepi",
                                      "info registers rip", "x/i $pc", "kill"});
  const std::string out = r.out();
  EXPECT_NE(std::string::npos, out.find(stop_line(1, sym["after_faults"], "after_faults"))) << out;
  EXPECT_NE(std::string::npos, out.find(stop_line(2, sym["hb_here"], "hb_here"))) << out;
  EXPECT_EQ(2u, count_of(out, stop_line(3, sym["bk_loop"], "bk_loop"))) << out;
  EXPECT_NE(std::string::npos, out.find("rip            0x" + hex(sym["bk_loop"]) + " ")) << out;
  for (const char *name : {"after_faults", "hb_here", "bk_loop"}) {
    const std::string text = objdump_insn(sym[name], elf).text;
    ASSERT_FALSE(text.empty()) << name;
    EXPECT_NE(std::string::npos, out.find("=> 0x" + hex(sym[name]) + " <" + name + ">:\t" + text + "\n"))
        << name << ": " << text << "\n" << out;
  }
  for (const char *stray : kStrayStops) EXPECT_EQ(std::string::npos, out.find(stray)) << out;
}

// EFLAGS written over flags still pending from an ADD, and selectors loaded
// from the guest's own GDT, are what GDB reads back and what the guest's
// PUSHF and MOV from DS see. A load that would fault is refused and
// changes nothing; a null SS is a load 64-bit mode allows at CPL 0.
TEST_F(GdbFaultsGuest, RegisterWritesTakeEffect) {
  session_t r = session("gdb_regs", {"break *regs_here", "continue", "set $eflags = 0x8c7", "set $ds = 0x20",
                                     "p $eflags", "p/x $ds", "break *regs_done", "continue",
                                     "x/wx &seen_flags", "x/hx &seen_ds",
                                     "set $ds = 0x28",  // not present
                                     "set $es = 0x99",  // past the GDT's limit
                                     "set $ss = 0x18",  // code
                                     "set $cs = 0x8",   // MOV cannot load CS
                                     "p/x $ds", "p/x $es", "p/x $cs", "set $fs = 0x18", "p/x $fs",
                                     "set $ss = 0", "p/x $ss", "kill"});
  const std::string out = r.out();
  for (const std::string &line :
       {std::string("$1 = [ CF PF ZF SF OF ]\n"), std::string("$2 = 0x20\n"),
        "0x" + hex(sym["seen_flags"]) + ":\t0x000008c7\n", "0x" + hex(sym["seen_ds"]) + ":\t0x0020\n",
        std::string("$3 = 0x20\n"), std::string("$4 = 0x10\n"), std::string("$5 = 0x18\n"),
        std::string("$6 = 0x18\n"), std::string("$7 = 0x0\n")})
    EXPECT_NE(std::string::npos, out.find(line)) << line << "\n" << out;
  for (const char *reg : {"ds", "es", "ss", "cs"})
    EXPECT_NE(std::string::npos,
              out.find(std::string("Could not write register \"") + reg + "\"; remote failure reply 'Eff'"))
        << reg << "\n" << out;
}

// The interrupt byte stops a guest halted with interrupts off, where no
// instruction boundary ever comes; it stands after its HLT.
TEST_F(GdbFaultsGuest, InterruptStopsAHaltedGuest) {
  ASSERT_TRUE(sym.count("halt_here"));
  stub_run_t run;
  ASSERT_TRUE(run.start("gdb_halted", "", bin)) << run.k.out() << run.k.err();
  client_t c;
  ASSERT_TRUE(c.connect_to(run.port));
  EXPECT_EQ("OK", c.ask("Z0," + hex(sym["regs_done"]) + ",1"));
  EXPECT_EQ("S05", c.ask("c"));
  EXPECT_EQ("OK", c.ask("P10=" + le_hex(sym["halt_here"], 8)));
  EXPECT_EQ("S00", c.continue_then_interrupt());
  EXPECT_EQ(sym["halt_here"] + 2, rip_of(c.ask("g")));
  c.send_raw(packet("k"));
  c.fill(1, 5);
  c.close_now();
  EXPECT_TRUE(kvtest::wait_exit(run.k, 20));
}

// A breakpoint on an interrupt handler's first instruction stops there at
// each interrupt (tests/guests/irq0_count.S, the timer's IRQ 0); deleted,
// the guest runs to its end with the output of a run without the debugger.
TEST(GdbIrqGuest, BreakpointOnAnInterruptHandler) {
  const kvtest::run_result_t plain = kvtest::run_guest(kvtest::make_temp_dir("gdb_irq_plain"), "irq0_count.bin");
  const size_t banner = plain.out.rfind("=\n");
  ASSERT_NE(std::string::npos, banner) << plain.out;
  const std::string guest_out = plain.out.substr(banner + 2);
  ASSERT_NE(std::string::npos, guest_out.find("irq0 ")) << plain.out;

  const std::string elf = guest_file("irq0_count.elf");
  const uint64_t at = symbols(elf)["irq0"];
  ASSERT_NE(0u, at);
  stub_run_t run;
  ASSERT_TRUE(run.start("gdb_irq", "", guest_file("irq0_count.bin"))) << run.k.out() << run.k.err();
  session_t r = attach_gdb(run, elf, {"break *irq0", "continue", "continue", "continue", "delete", "continue"});
  const std::string out = r.out();
  EXPECT_EQ(3u, count_of(out, stop_line(1, at, "irq0"))) << out;
  for (const char *stray : kStrayStops) EXPECT_EQ(std::string::npos, out.find(stray)) << out;
  const std::string connected = "Connected to 127.0.0.1\n";
  const std::string k = r.k.out();
  const size_t from = k.find(connected);
  ASSERT_NE(std::string::npos, from) << k;
  EXPECT_EQ(guest_out, k.substr(from + connected.size()));
}

// A hypervisor's breakpoint behind the VM exits of its nested guests
// (tests/guests/vmx_entry.c, breakpoint at vmx_end after its last round
// trip) stops once, there, with the guest's output so far exactly that of
// a run without the debugger.
TEST(GdbVmxGuest, ContinueRunsPastVmExits) {
  const std::string dir = kvtest::make_temp_dir("gdb_vmx_plain");
  const kvtest::run_result_t plain = kvtest::run_guest(dir, "vmx_entry.bin", "panic: action=fatal\n");
  const size_t done = plain.out.find("done\n");
  ASSERT_NE(std::string::npos, done) << plain.out;
  // The guest's lines, after the start-up banner.
  const size_t banner = plain.out.rfind("=\n", done);
  ASSERT_NE(std::string::npos, banner) << plain.out;
  const std::string before = plain.out.substr(banner + 2, done - banner - 2);
  ASSERT_NE(std::string::npos, before.find("exit ")) << before;

  const std::string elf = guest_file("vmx_entry.elf");
  const uint64_t at = symbols(elf)["vmx_end"];
  ASSERT_NE(0u, at);
  stub_run_t run;
  ASSERT_TRUE(run.start("gdb_vmx", "panic: action=report\n", guest_file("vmx_entry.bin")))
      << run.k.out() << run.k.err();
  session_t r = attach_gdb(run, elf, {"break *vmx_end", "continue", "kill"});
  const std::string out = r.out();
  EXPECT_EQ(1u, count_of(out, stop_line(1, at, "vmx_end"))) << out;
  for (const char *stray : kStrayStops) EXPECT_EQ(std::string::npos, out.find(stray)) << out;
  const std::string k = r.k.out();
  const std::string connected = "Connected to 127.0.0.1\n";
  const size_t from = k.find(connected);
  ASSERT_NE(std::string::npos, from) << k;
  EXPECT_EQ(before, k.substr(from + connected.size()));
}

// Code that runs with a segment base: the boot sector tests/guests/
// gdb_boot.S, which the system BIOS runs from a floppy and which goes on at
// 07C0:xxxx, and tests/guests/gdb_v86.S at 0800:xxxx in virtual-8086 mode.
// A breakpoint at the linear address of the loop's instruction stops there
// on each round, where GDB's PC, CS, memory and CX agree; one at the
// instruction's offset alone (an address in the interrupt table) never
// fires.
struct segmented_case_t {
  const char *name;
  const char *image;         // in the guest folder
  const char *symbol;        // the loop's instruction
  const char *code;          // the symbol the offsets count from, or ""
  uint64_t load;             // where the code's first byte lies
  const char *cs;            // as GDB prints it
  const char *done;          // the guest's last line
};

TEST(GdbSegmented, BreakpointsAreLinearAddresses) {
  const segmented_case_t cases[] = {
      {"real mode", "gdb_boot", "rm_here", "", 0x7C00, "0x7c0", "boot sector done\n"},
      {"virtual-8086 mode", "gdb_v86", "v86_here", "v86_code", 0x8000, "0x800", "v86 done\n"},
  };
  for (const segmented_case_t &t : cases) {
    SCOPED_TRACE(t.name);
    const std::string image = guest_file(std::string(t.image) + ".bin");
    std::map<std::string, uint64_t> sym = symbols(guest_file(std::string(t.image) + ".elf"));
    ASSERT_TRUE(sym.count(t.symbol));
    const uint64_t offset = sym[t.symbol] - (*t.code ? sym[t.code] : 0);
    const uint64_t linear = t.load + offset;
    // The instruction's first bytes, from the image the guest runs.
    const std::string file = kvtest::read_file(image);
    const uint64_t in_file = *t.code ? sym[t.symbol] - 0x100000 : offset;
    ASSERT_LT(in_file + 1, file.size());
    stub_run_t run;
    if (*t.code) {
      ASSERT_TRUE(run.start("gdb_v86", "", image)) << run.k.out() << run.k.err();
    } else {
      const std::string img = kvtest::make_temp_dir("gdb_boot_media") + "/floppy.img";
      kvtest::shell_output("dd if=/dev/zero of=" + img + " bs=512 count=2880 2>/dev/null && dd if=" + image +
                           " of=" + img + " conv=notrunc 2>/dev/null");
      ASSERT_TRUE(run.start_machine("gdb_boot", [&](const std::string &d) {
        kvtest::firmware_machine_t m;
        m.rom = kvtest::firmware_image("bios.bin");
        m.extra = "floppya: 1_44=" + img + ", status=inserted\nboot: floppy\nport_e9_hack: enabled=1\n";
        return kvtest::firmware_options(m, d);
      })) << run.k.out() << run.k.err();
    }
    session_t r = attach_gdb(run, "", {"break *0x" + hex(offset), "break *0x" + hex(linear), "continue",
                                       "info registers rip cs", "p/x $rcx", "x/2xb $pc", "continue",
                                       "p/x $rcx", "delete", "continue"});
    const std::string out = r.out();
    char line[96];
    snprintf(line, sizeof(line), "Breakpoint 2, 0x%016llx in ?? ()\n", (unsigned long long)linear);
    EXPECT_EQ(2u, count_of(out, line)) << out;
    EXPECT_EQ(0u, count_of(out, "Breakpoint 1, ")) << out;
    EXPECT_NE(std::string::npos, out.find("rip            0x" + hex(linear) + " ")) << out;
    EXPECT_NE(std::string::npos, out.find(std::string("cs             ") + t.cs + " ")) << out;
    EXPECT_NE(std::string::npos, out.find("$1 = 0x1\n")) << out;
    EXPECT_NE(std::string::npos, out.find("$2 = 0x2\n")) << out;
    snprintf(line, sizeof(line), "0x%llx:\t0x%02x\t0x%02x\n", (unsigned long long)linear,
             (unsigned char)file[in_file], (unsigned char)file[in_file + 1]);
    EXPECT_NE(std::string::npos, out.find(line)) << line << out;
    EXPECT_NE(std::string::npos, r.k.out().find(t.done)) << r.k.out();
  }
}

}  // namespace
