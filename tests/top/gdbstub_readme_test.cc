// The README's "Attaching a debugger" followed as printed: the guest of
// "Tracing your own guest" built and run by that section's commands, then
// the debugger section's commands on a free port with its GDB session typed
// in as the README shows it. GDB's answers must be the README's lines, in
// their order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_background.h"
#include "support/kv_test_support.h"

namespace {

// Runs of blanks as one space, none at the ends.
std::string squeeze(const std::string &s) {
  std::string out;
  for (char c : s) {
    const bool blank = c == ' ' || c == '\t';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void replace_all(std::string &s, const std::string &from, const std::string &to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

TEST(GdbReadme, The32BitGuestSessionWorksAsPrinted) {
  const std::string readme = kvtest::read_file(std::string(KV_TEST_SOURCE_DIR) + "/README.md");
  const std::vector<std::string> build = kvtest::section_blocks(readme, "Tracing your own guest");
  const std::vector<std::string> debug = kvtest::section_blocks(readme, "Attaching a debugger");
  ASSERT_FALSE(build.empty());
  ASSERT_EQ(2u, debug.size()) << "the commands and the session";
  std::string commands = debug[0];
  const std::string &session = debug[1];
  ASSERT_NE(std::string::npos, commands.find("127.0.0.1:1234")) << commands;

  // The session: "(gdb) " lines are typed in, the others are GDB's answers
  // (a question up to its "(y or n)": batch input answers it itself).
  std::vector<std::string> typed, answers;
  std::istringstream lines(session);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 6, "(gdb) ") == 0) {
      typed.push_back(line.substr(6));
    } else if (!line.empty()) {
      const size_t q = line.find("(y or n)");
      answers.push_back(squeeze(q == std::string::npos ? line : line.substr(0, q + 8)));
    }
  }
  ASSERT_GE(typed.size(), 5u) << session;

  // The commands as printed on a free port; GDB's line gets the session as
  // -ex commands and writes where the test reads it.
  const int port = kvtest::free_tcp_port();
  replace_all(commands, "1234", std::to_string(port));
  const size_t gdb_at = commands.find("\ngdb ");
  ASSERT_NE(std::string::npos, gdb_at) << commands;
  const size_t gdb_end = commands.find('\n', gdb_at + 1);
  std::string gdb_line = commands.substr(gdb_at + 1, gdb_end - gdb_at - 1);
  for (const std::string &t : typed) {
    ASSERT_EQ(std::string::npos, t.find('\'')) << t;
    gdb_line += " -ex '" + t + "'";
  }
  commands = commands.substr(0, gdb_at + 1) + "timeout -s KILL 60 " + gdb_line +
             " </dev/null >gdb.out 2>&1\nwait || true\n";

  const std::string dir = kvtest::make_temp_dir("readme_gdb");
  kvtest::shell_output("cd '" + dir + "' && ln -s '" + KV_TEST_BUILD_DIR + "' build && ln -s '" +
                       KV_TEST_SOURCE_DIR + "/examples' examples");
  kvtest::write_file(dir + "/commands.sh", build[0] + commands);
  kvtest::background_t run =
      kvtest::spawn("readme_gdb", {"timeout", "-s", "KILL", "150", "bash", "-e", "commands.sh"}, dir);
  ASSERT_TRUE(kvtest::wait_exit(run, 160)) << run.out() << run.err();
  EXPECT_EQ(0, run.exit_code) << run.out() << run.err();

  const std::string got = kvtest::read_file(dir + "/gdb.out");
  std::vector<std::string> got_lines;
  std::istringstream gl(got);
  for (std::string line; std::getline(gl, line);) got_lines.push_back(squeeze(line));
  size_t next = 0;
  for (const std::string &a : answers) {
    while (next < got_lines.size() && got_lines[next].compare(0, a.size(), a) != 0) next++;
    ASSERT_LT(next, got_lines.size()) << "not printed (in this order): " << a << "\n" << got;
    next++;
  }
  // And the stop is where nm puts the end symbol.
  const std::string done = kvtest::shell_output("nm '" + dir + "/myguest/guest.elf' | awk '$3 == \"guest_done\" {print $1}'");
  char rip[64];
  snprintf(rip, sizeof(rip), "rip 0x%llx 0x%llx <guest_done>", std::strtoull(done.c_str(), nullptr, 16),
           std::strtoull(done.c_str(), nullptr, 16));
  EXPECT_NE(std::string::npos, squeeze(got).find(rip)) << rip << "\n" << got;
}

}  // namespace
