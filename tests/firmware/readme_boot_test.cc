// The README's firmware example followed as printed: its block makes a GRUB
// CD with grub-mkrescue, writes the options file and traces GRUB's boot
// image from 0x7c00; the untraced run of the next section boots the same CD
// on into GRUB, which prints on the serial console and powers off. Both
// blocks are cut out of README.md and run as they stand, in a folder that
// has the build's build/ and the repository's examples/ in it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"
#include "trace_support.h"

namespace {

std::string first_block(const std::string &readme, const std::string &title) {
  const std::vector<std::string> blocks = kvtest::section_blocks(readme, title);
  return blocks.empty() ? "" : blocks.front();
}

kvtest::run_result_t run_block(const std::string &dir, const std::string &name, const std::string &block,
                               bool stop_on_error) {
  kvtest::write_file(dir + "/" + name, block);
  std::vector<std::string> argv = {"timeout", "-s", "KILL", "150", "bash"};
  if (stop_on_error) argv.push_back("-e");
  argv.push_back(name);
  return kvtest::run_process(argv, "", dir, {"HOME=" + dir});
}

TEST(ReadmeBoot, TheGrubCdTracesFromItsBootImageAndBootsAsPrinted) {
  const std::string readme = kvtest::read_file(std::string(KV_TEST_SOURCE_DIR) + "/README.md");
  const std::string traced = first_block(readme, "Booting firmware and an operating system");
  const std::string untraced = first_block(readme, "Running a guest without tracing");
  // The options the section is there to show.
  for (const char *shown : {"grub-mkrescue ", "\nromimage: ", "\nvgaromimage: ",
                            "\ni440fxsupport: enabled=1, slot1=", "\ncom1: ", "\nboot: cdrom\n",
                            "-Wt,--start-address=0x7c00 "})
    ASSERT_NE(std::string::npos, traced.find(shown)) << shown << "\n" << traced;
  ASSERT_NE(std::string::npos, untraced.find("grubcd/kavrorc")) << untraced;

  const std::string dir = kvtest::make_temp_dir("readme_boot");
  kvtest::shell_output("cd '" + dir + "' && ln -s '" + KV_TEST_BUILD_DIR + "' build && ln -s '" +
                       KV_TEST_SOURCE_DIR + "/examples' examples");
  const std::string g = dir + "/grubcd";

  // Traced: from the boot image's first instruction to its jump to 0820:0000.
  kvtest::run_result_t r = run_block(dir, "traced.sh", traced, true);
  ASSERT_EQ(0, r.exit_code) << r.out << r.err << kvtest::read_file(g + "/mkrescue.log");
  EXPECT_NE(std::string::npos, r.out.find("[GenericTracing] address 0x7c00 reached, save ...\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("[TESK] Exit called by experiment with exit code: 0\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\nfirst ip:     0x7c00\n")) << r.out;  // the summary
  EXPECT_EQ(std::string::npos, kvtest::read_file(g + "/kavro.log").find("PANIC"));
  int rc = -1;
  kvtest::shell_output("gzip -t '" + g + "/trace.pb'", &rc);
  EXPECT_EQ(0, rc);
  const tracetest::trace_t t = tracetest::readTrace(g + "/trace.pb");
  ASSERT_TRUE(t.complete);
  ASSERT_GT(t.records.size(), 100u);
  EXPECT_EQ(0x7c00u, t.records.front().ip());
  EXPECT_TRUE(tracetest::isInstruction(t.records.back()));
  EXPECT_EQ(0u, t.records.back().ip());
  size_t reads = 0;  // the boot image reads the rest of GRUB through the BIOS
  for (const Trace_Event &e : t.records)
    if (!tracetest::isInstruction(e) && e.accesstype() == Trace_Event::READ) ++reads;
  EXPECT_GT(reads, 100u);
  EXPECT_EQ("", kvtest::read_file(g + "/serial.txt")) << "the trace ends before GRUB prints";

  // Untraced: GRUB reads its configuration, prints its line and powers off.
  r = run_block(dir, "untraced.sh", untraced, false);
  EXPECT_NE(std::string::npos, r.err.find("ACPI control: soft power off")) << r.out << r.err;
  const std::string line = "grubcd: GRUB read its configuration";
  EXPECT_NE(std::string::npos, readme.find("GRUB prints \"" + line + "\""));
  EXPECT_NE(std::string::npos, kvtest::read_file(g + "/serial.txt").find(line + "\n")) << r.out;
  EXPECT_NE(std::string::npos, r.err.find("before the tracing start point (address 0x7ffffff0) was reached; "
                                          "no trace was written\n"))
      << r.err;
  EXPECT_NE(0, access((g + "/untraced.pb").c_str(), F_OK)) << "an untraced run writes no trace";
}

}  // namespace
