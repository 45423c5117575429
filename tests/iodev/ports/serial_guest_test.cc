// A guest driving COM1 (tests/guests/serial_echo.c) through the kavro
// binary, with each host mode's real peer: an output file beside the
// tracer's own serial capture, socat as TCP client and as TCP server, a
// pseudo-terminal pair and a tmux pane. The guest sends two lines (polled,
// then from its THR-empty interrupt) and echoes what it receives,
// uppercased, up to a '.'.
#include <gtest/gtest.h>
#include <pty.h>
#include <poll.h>
#include <termios.h>

#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_background.h"
#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

const std::string greeting = "kavro serial: polled\r\nkavro serial: by interrupt\r\n";
const std::string typed = "hello, serial world.";
const std::string echoed = "HELLO, SERIAL WORLD.";
const std::string guest_bin = std::string(KV_TEST_GUEST_DIR) + "/serial_echo.bin";
const std::string guest_elf = std::string(KV_TEST_GUEST_DIR) + "/serial_echo.elf";

// kavro on the guest with com1 as given; untraced, ended by the guest.
kvtest::background_t start_kavro(const std::string &dir, const std::string &com1) {
  kvtest::write_file(dir + "/kavrorc",
                     kvtest::nullkernel_options(guest_bin, dir, "com1: " + com1 + "\n"));
  return kvtest::spawn("kavro",
                       {"timeout", "-s", "KILL", "60", KV_TEST_BINARY,
                        "-Wt,--start-address=0xfffff000", "-Wt,--end-address=0xfffff010", "-q",
                        "-f", dir + "/kavrorc"},
                       dir);
}

// What a finished echo run printed on port 0xE9.
void expect_guest_report(const kvtest::background_t &k) {
  const std::string out = k.out();
  EXPECT_NE(std::string::npos, out.find("tx irqs 29\n")) << out;
  EXPECT_NE(std::string::npos, out.find("rx " + std::to_string(typed.size()) + "\n")) << out;
  EXPECT_EQ(std::string::npos, out.find("timeout")) << out;
  EXPECT_EQ(std::string::npos, out.find("unexpected")) << out;
}

// File mode: the file holds exactly the guest's bytes, and so does the
// tracer's capture of port 0x3F8 from the start symbol on; the byte the
// guest then writes to COM2 ends the trace.
TEST(SerialGuest, FileModeAndTheTracersCapture) {
  const std::string dir = kvtest::make_temp_dir("serial_file");
  kvtest::write_file(dir + "/kavrorc",
                     kvtest::nullkernel_options(guest_bin, dir,
                                                "com1: mode=file, dev=" + dir + "/com1.out\n"));
  kvtest::run_result_t r = kvtest::run_process(
      {"timeout", "-s", "KILL", "60", KV_TEST_BINARY, "-q", "-f", dir + "/kavrorc",
       "-Wt,--elf-file=" + guest_elf, "-Wt,-s", "-Wt,uart_ready", "-Wt,--end-serial-out=E",
       "-Wt,--serial-file=" + dir + "/capture.txt", "-Wt,--trace-file=" + dir + "/trace.pb",
       "-Wt,--state-file=" + dir + "/state"},
      "", dir, {"HOME=" + dir});
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("[GenericTracing] Triggered serial out at byte E"))
      << r.out;
  EXPECT_EQ(greeting, kvtest::read_file(dir + "/com1.out"));
  EXPECT_EQ(greeting, kvtest::read_file(dir + "/capture.txt"));
}

// kavro accepts at start-up; socat connects (retrying until kavro listens).
TEST(SerialGuest, SocketServerWithSocatAsClient) {
  const std::string dir = kvtest::make_temp_dir("serial_server");
  const int port = kvtest::free_tcp_port();
  ASSERT_GT(port, 0);
  kvtest::write_file(dir + "/typed.txt", typed);
  kvtest::background_t k =
      start_kavro(dir, "mode=socket-server, dev=127.0.0.1:" + std::to_string(port));
  kvtest::background_t peer = kvtest::spawn(
      "socat",
      {"timeout", "-s", "KILL", "60", "socat", "-t", "30", "-",
       "TCP:127.0.0.1:" + std::to_string(port) + ",retry=500,interval=0.1"},
      dir, dir + "/typed.txt");
  EXPECT_TRUE(kvtest::wait_exit(k, 70));
  EXPECT_TRUE(kvtest::wait_exit(peer, 40));
  EXPECT_EQ(1, k.exit_code) << k.err();
  EXPECT_EQ(greeting + echoed, peer.out()) << peer.err();
  EXPECT_NE(std::string::npos,
            kvtest::read_file(dir + "/kavro.log")
                .find("com1: waiting for client to connect (host:127.0.0.1, port:" +
                      std::to_string(port) + ")"));
  expect_guest_report(k);
}

// socat listens first; kavro connects at start-up.
TEST(SerialGuest, SocketClientWithSocatListening) {
  const std::string dir = kvtest::make_temp_dir("serial_client");
  const int port = kvtest::free_tcp_port();
  ASSERT_GT(port, 0);
  kvtest::write_file(dir + "/typed.txt", typed);
  kvtest::background_t peer = kvtest::spawn(
      "socat",
      {"timeout", "-s", "KILL", "60", "socat", "-t", "30",
       "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1", "-"},
      dir, dir + "/typed.txt");
  ASSERT_TRUE(kvtest::wait_until([&] { return !kvtest::tcp_listeners(port).empty(); }, 20))
      << peer.err();
  kvtest::background_t k =
      start_kavro(dir, "mode=socket-client, dev=127.0.0.1:" + std::to_string(port));
  EXPECT_TRUE(kvtest::wait_exit(k, 70));
  EXPECT_TRUE(kvtest::wait_exit(peer, 40));
  EXPECT_EQ(1, k.exit_code) << k.err();
  EXPECT_EQ(greeting + echoed, peer.out()) << peer.err();
  expect_guest_report(k);
}

// Reads the master side into got until it holds want or seconds pass.
bool read_until(int fd, std::string &got, const std::string &want, double seconds) {
  return kvtest::wait_until(
      [&] {
        struct pollfd p = {fd, POLLIN, 0};
        while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
          char buf[256];
          ssize_t n = read(fd, buf, sizeof(buf));
          if (n <= 0) break;
          got.append(buf, (size_t)n);
        }
        return got.find(want) != std::string::npos;
      },
      seconds);
}

bool same_termios(const struct termios &a, const struct termios &b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof(a.c_cc)) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// Term mode on a pseudo-terminal pair: raw while kavro runs, the old
// settings back afterwards.
TEST(SerialGuest, TermModeOnAPseudoTerminal) {
  const std::string dir = kvtest::make_temp_dir("serial_term");
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(0, openpty(&master, &slave, name, nullptr, nullptr));
  struct termios before;
  ASSERT_EQ(0, tcgetattr(slave, &before));
  kvtest::background_t k = start_kavro(dir, std::string("mode=term, dev=") + name);
  std::string got;
  EXPECT_TRUE(read_until(master, got, greeting, 30)) << got << k.err();
  struct termios during;
  ASSERT_EQ(0, tcgetattr(slave, &during));
  EXPECT_EQ(0u, during.c_iflag);
  EXPECT_EQ(0u, during.c_oflag);
  EXPECT_EQ(0u, during.c_lflag);
  EXPECT_EQ((tcflag_t)(CS8 | CREAD | CLOCAL), during.c_cflag);
  EXPECT_EQ(1, during.c_cc[VMIN]);
  EXPECT_EQ(0, during.c_cc[VTIME]);
  ASSERT_EQ((ssize_t)typed.size(), write(master, typed.data(), typed.size()));
  EXPECT_TRUE(read_until(master, got, echoed, 30)) << got;
  EXPECT_TRUE(kvtest::wait_exit(k, 40));
  EXPECT_EQ(1, k.exit_code) << k.err();
  EXPECT_EQ(greeting + echoed, got);
  struct termios after;
  ASSERT_EQ(0, tcgetattr(slave, &after));
  EXPECT_TRUE(same_termios(before, after));
  expect_guest_report(k);
  close(master);
  close(slave);
}

std::string tmux(const std::string &sock, const std::string &args) {
  return kvtest::shell_output("tmux -S " + sock + " " + args + " 2>&1");
}

// The same in a tmux pane: send-keys types, capture-pane reads.
TEST(SerialGuest, TermModeInATmuxPane) {
  const std::string dir = kvtest::make_temp_dir("serial_tmux");
  const std::string sock = dir + "/tmux.sock";
  tmux(sock, "-f /dev/null new-session -d -s e1 -x 120 -y 20 'sleep 90'");
  std::string tty = tmux(sock, "display-message -p -t e1 '#{pane_tty}'");
  while (!tty.empty() && (tty.back() == '\n' || tty.back() == '\r')) tty.pop_back();
  ASSERT_EQ(0u, tty.rfind("/dev/", 0)) << tty;
  kvtest::background_t k = start_kavro(dir, "mode=term, dev=" + tty);
  auto pane = [&] { return tmux(sock, "capture-pane -p -t e1"); };
  EXPECT_TRUE(kvtest::wait_until(
      [&] { return pane().find("kavro serial: by interrupt") != std::string::npos; }, 30))
      << pane();
  tmux(sock, "send-keys -t e1 -l '" + typed + "'");
  EXPECT_TRUE(
      kvtest::wait_until([&] { return pane().find(echoed) != std::string::npos; }, 30))
      << pane();
  EXPECT_TRUE(kvtest::wait_exit(k, 40));
  EXPECT_EQ(1, k.exit_code) << k.err();
  const std::string shown = pane();
  EXPECT_NE(std::string::npos, shown.find("kavro serial: polled")) << shown;
  expect_guest_report(k);
  tmux(sock, "kill-server");
}

}  // namespace
