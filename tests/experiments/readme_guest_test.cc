// The README's "Tracing your own guest" followed literally: its command block
// is cut out of README.md and run as it stands, from a folder that has the
// repository's build/ and examples/ in it, with the shipped start file and
// linker script. The trace it writes must hold the run from main to the end
// symbol.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"
#include "trace_support.h"

namespace {

// The first indented block of the section, without its indentation.
std::string commandBlock(const std::string &readme) {
  const std::vector<std::string> blocks = kvtest::section_blocks(readme, "Tracing your own guest");
  return blocks.empty() ? "" : blocks.front();
}

uint64_t symbol(const std::string &elf, const std::string &name) {
  const std::string out = kvtest::shell_output("nm '" + elf + "' | awk '$3 == \"" + name + "\" {print $1}'");
  return std::strtoull(out.c_str(), nullptr, 16);
}

TEST(ReadmeGuest, TheOwnGuestSectionTracesAsPrinted) {
  const std::string block = commandBlock(kvtest::read_file(std::string(KV_TEST_SOURCE_DIR) + "/README.md"));
  ASSERT_NE(block.find("examples/start.S"), std::string::npos) << block;
  ASSERT_NE(block.find("examples/guest.ld"), std::string::npos) << block;
  const std::string dir = kvtest::make_temp_dir("readme_guest");
  kvtest::shell_output("cd '" + dir + "' && ln -s '" + KV_TEST_BUILD_DIR + "' build && ln -s '" +
                       KV_TEST_SOURCE_DIR + "/examples' examples");
  kvtest::write_file(dir + "/commands.sh", block);
  kvtest::run_result_t r =
      kvtest::run_process({"timeout", "-s", "KILL", "120", "bash", "-e", "commands.sh"}, "", dir, {"HOME=" + dir});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[GenericTracing] main reached, save ...\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[TESK] Exit called by experiment with exit code: 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nrecords:      "), std::string::npos) << r.out;  // the summary

  const std::string g = dir + "/myguest";
  EXPECT_EQ(kvtest::read_file(g + "/e9.txt"), "hello from my guest\n");
  EXPECT_EQ(kvtest::read_file(g + "/kavro.log").find("PANIC"), std::string::npos);
  int rc = -1;
  kvtest::shell_output("gzip -t '" + g + "/trace.pb'", &rc);
  EXPECT_EQ(rc, 0);

  // From main's first instruction to the end symbol's, which is the last
  // record: its own memory accesses are not in the trace.
  const uint64_t main_at = symbol(g + "/guest.elf", "main");
  const uint64_t done_at = symbol(g + "/guest.elf", "guest_done");
  ASSERT_NE(main_at, 0u);
  ASSERT_NE(done_at, 0u);
  EXPECT_GE(main_at, 0x100000u);  // linked at the load address, after start.S
  tracetest::trace_t t = tracetest::readTrace(g + "/trace.pb");
  ASSERT_TRUE(t.complete);
  ASSERT_GT(t.records.size(), 20u);
  EXPECT_TRUE(tracetest::isInstruction(t.records.front()));
  EXPECT_EQ(t.records.front().ip(), main_at);
  EXPECT_TRUE(tracetest::isInstruction(t.records.back()));
  EXPECT_EQ(t.records.back().ip(), done_at);
  size_t writes = 0;
  for (const Trace_Event &e : t.records)
    if (!tracetest::isInstruction(e) && e.accesstype() == Trace_Event::WRITE) ++writes;
  EXPECT_GE(writes, 8u) << "the eight squares are stored";
}

}  // namespace

namespace {

// make demo's run, on a build folder of its own (links to this build's
// program, guests and trace reader): it traces, and its log holds no panic.
TEST(ReadmeGuest, TheDemoRunsCleanly) {
  const std::string dir = kvtest::make_temp_dir("demo_run");
  const std::string b = KV_TEST_BUILD_DIR;
  kvtest::shell_output("cd '" + dir + "' && ln -s '" + b + "/kavro' kavro && ln -s '" + b +
                       "/guests' guests && mkdir examples && ln -s '" + b + "/examples/trace_summary' examples/");
  kvtest::run_result_t r = kvtest::run_process(
      {"timeout", "-s", "KILL", "120", std::string(KV_TEST_SOURCE_DIR) + "/examples/run-demo", dir}, "", dir,
      {"HOME=" + dir});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("demo: guest output on port 0xE9: sum=000004d8\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nrecords:      "), std::string::npos) << r.out;
  const std::string log = kvtest::read_file(dir + "/demo/kavro.log");
  EXPECT_NE(log.find("load_kernel_image:"), std::string::npos);
  EXPECT_EQ(log.find("PANIC"), std::string::npos) << log;
  int rc = -1;
  kvtest::shell_output("gzip -t '" + dir + "/demo/trace.pb'", &rc);
  EXPECT_EQ(rc, 0);
}

}  // namespace

namespace {

// The README's Python reader, run as printed on the trace of the own-guest
// block, must print what the project's own reader finds in that trace: one
// line per record, in order. Debian's python3 and python3-protobuf read it
// (a python3 earlier on PATH may lack the module).
TEST(ReadmeGuest, ThePythonReaderPrintsEveryRecordAsPrinted) {
  int rc = -1;
  kvtest::shell_output("/usr/bin/python3 -c 'import google.protobuf' 2>/dev/null", &rc);
  if (rc != 0) GTEST_SKIP() << "python3-protobuf is not installed (scripts/install-deps installs it)";
  const std::string readme = kvtest::read_file(std::string(KV_TEST_SOURCE_DIR) + "/README.md");
  const std::string guest = commandBlock(readme);
  const std::vector<std::string> blocks = kvtest::section_blocks(readme, "The trace format and how to read it");
  ASSERT_FALSE(blocks.empty());
  const std::string &reader = blocks.front();
  ASSERT_NE(std::string::npos, reader.find("protoc ")) << reader;
  const std::string dir = kvtest::make_temp_dir("readme_python");
  kvtest::shell_output("cd '" + dir + "' && ln -s '" + KV_TEST_BUILD_DIR + "' build && ln -s '" +
                       KV_TEST_SOURCE_DIR + "/examples' examples && ln -s '" + KV_TEST_SOURCE_DIR + "/src' src");
  kvtest::write_file(dir + "/guest.sh", guest);
  kvtest::write_file(dir + "/reader.sh", reader);
  kvtest::run_result_t r = kvtest::run_process({"timeout", "-s", "KILL", "120", "bash", "-e", "guest.sh"}, "",
                                               dir, {"HOME=" + dir});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = kvtest::run_process({"timeout", "-s", "KILL", "120", "bash", "-e", "reader.sh"}, "", dir,
                          {"HOME=" + dir, "PATH=/usr/bin:/bin"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  const tracetest::trace_t t = tracetest::readTrace(dir + "/myguest/trace.pb");
  ASSERT_TRUE(t.complete);
  ASSERT_GT(t.records.size(), 20u);
  std::string expected;
  char line[96];
  for (const Trace_Event &e : t.records) {
    if (tracetest::isInstruction(e))
      snprintf(line, sizeof(line), "%#llx\n", static_cast<unsigned long long>(e.ip()));
    else
      snprintf(line, sizeof(line), "  %c %#llx %u\n", e.accesstype() == Trace_Event::READ ? 'R' : 'W',
               static_cast<unsigned long long>(e.linear_memory_address()), e.width());
    expected += line;
  }
  EXPECT_EQ(expected, r.out) << r.err;
}

}  // namespace
