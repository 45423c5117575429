// A guest of one's own built with the shipped start file and linker script,
// the way the README builds one: its code and its variables lie in segments
// of their own, so a run with --check-bounds (which stops at a write to the
// executable segment) writes .data and .bss and reaches the end symbol.
#include <gtest/gtest.h>

#include <string>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"
#include "trace_support.h"

namespace {

// Writes an initialised variable (.data), a table (.bss) and the stack.
const char kGuest[] = R"(static void outb(unsigned short port, unsigned char v)
{
  __asm__ volatile("outb %0, %1" : : "a"(v), "Nd"(port));
}
volatile int counter = 5;
volatile int squares[8];
__attribute__((noinline)) void guest_done(void) { __asm__ volatile(""); }
int main(void)
{
  for (int i = 0; i < 8; i++) squares[i] = i * i;
  counter += squares[7];
  for (const char *s = "bounds kept\n"; *s; s++) outb(0xE9, *s);
  guest_done();
  return 0;
}
)";

// One line per loadable segment of readelf's program headers: its flags
// without spaces ("RE", "RW"), a colon and its sections.
std::string loadSegments(const std::string &elf) {
  return kvtest::shell_output(
      "readelf -lW '" + elf +
      "' | awk '/^  [A-Z_]+ +0x/ {f = \"\"; for (i = 7; i < NF; i++) f = f $i; type[n + 0] = $1; flags[n++ + 0] = f}"
      " /^   [0-9][0-9] / {i = $1 + 0; if (type[i] == \"LOAD\") {$1 = \"\"; print flags[i] \":\" $0}}'");
}

TEST(ExampleGuest, CodeAndDataSegmentsApartCheckBoundsRunsToTheEnd) {
  const std::string dir = kvtest::make_temp_dir("example_guest");
  const std::string ex = std::string(KV_TEST_SOURCE_DIR) + "/examples";
  kvtest::write_file(dir + "/guest.c", kGuest);
  int rc = -1;
  const std::string built = kvtest::shell_output(
      "cd '" + dir + "' && CFLAGS='-m32 -O2 -ffreestanding -fno-pic -fno-pie -fno-stack-protector "
      "-fno-asynchronous-unwind-tables -nostdlib' && gcc $CFLAGS -c '" + ex + "/start.S' -o start.o && "
      "gcc $CFLAGS -c guest.c -o guest.o && ld -m elf_i386 -nostdlib -z noexecstack --no-warn-rwx-segments -T '" +
      ex + "/guest.ld' -o guest.elf start.o guest.o && objcopy -O binary guest.elf guest.bin 2>&1",
      &rc);
  ASSERT_EQ(rc, 0) << built;

  // The demo is linked by the same script.
  for (const std::string &elf : {dir + "/guest.elf", std::string(KV_TEST_GUEST_DIR) + "/demo.elf"}) {
    const std::string segs = loadSegments(elf);
    EXPECT_NE(segs.find("RE: .text .rodata\n"), std::string::npos) << elf << "\n" << segs;
    EXPECT_EQ(segs.find("RWE"), std::string::npos) << elf << "\n" << segs;
    EXPECT_EQ(kvtest::count_of(segs, "\n"), 2u) << elf << "\n" << segs;
  }
  EXPECT_NE(loadSegments(dir + "/guest.elf").find("RW: .data .bss\n"), std::string::npos);

  kvtest::write_file(dir + "/guest.kavrorc",
                     "megs: 32\nload32bitOSImage: os=nullkernel, path=guest.bin, iolog=\nport_e9_hack: enabled=1\n"
                     "display_library: nogui\nlog: kavro.log\n");
  const kvtest::run_result_t r = kvtest::run_process(
      {"timeout", "-s", "KILL", "120", KV_TEST_BINARY, "-q", "-f", "guest.kavrorc", "-Wt,--elf-file=guest.elf",
       "-Wt,-s", "-Wt,main", "-Wt,-e", "-Wt,guest_done", "-Wt,--trace-file=trace.pb", "-Wt,--state-file=state",
       "-Wt,--e9-file=e9.txt", "-Wt,--check-bounds"},
      "", dir, {"HOME=" + dir});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[GenericTracing] enabled bounds sanity check\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("sanity check: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[TESK] Exit called by experiment with exit code: 0\n"), std::string::npos) << r.out;
  EXPECT_EQ(kvtest::read_file(dir + "/e9.txt"), "bounds kept\n");

  // Every write of the guest is in the trace: the eight squares, the
  // counter, and the return address of the call to the end symbol.
  tracetest::trace_t t = tracetest::readTrace(dir + "/trace.pb");
  ASSERT_TRUE(t.complete);
  size_t writes = 0;
  for (const Trace_Event &e : t.records)
    if (!tracetest::isInstruction(e) && e.accesstype() == Trace_Event::WRITE) ++writes;
  EXPECT_GE(writes, 10u);
}

}  // namespace
