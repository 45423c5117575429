// The unmapped-port device (default answers, POST codes, the 0xE9 echo, the
// debugger flag, the shutdown port) and the BIOS message ports.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "iodev/iodev_fixture.h"
#include "iodev/platform/biosdev.h"
#include "iodev/platform/unmapped.h"
#include "kv_main.h"

namespace {

using namespace iodevtest;

// Fixture for the unmapped-port tests. Each test drives the machine through kv_devices port reads
// and writes, then checks theUnmappedDevice's state, a redirected file or the output of a forked
// child. The 0xE9 option is set before build(), so a test that wants it off has to tear down and
// build again.
class Unmapped : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    set_bool("misc.port_e9_hack", true);
    build();
    ASSERT_NE(nullptr, theUnmappedDevice);
    log->clear();
  }
  void write_text(uint16_t port, const std::string &text) {
    for (char c : text) kv_devices.outp(port, (uint8_t)c, 1);
  }

  // A status of -1 with empty err means the temporary file could not be created and no child ran.
  struct child_result_t {
    int status = -1;
    std::string err;
  };
  // Writes the bytes to the shutdown port in a child process; the child ends
  // with 42 when the writes return.
  child_result_t shutdown_child(const std::string &bytes) {
    char path[] = "/tmp/kv_iodev_shutdownXXXXXX";
    int fd = mkstemp(path);
    child_result_t r;
    if (fd < 0) return r;
    // Empties the stdio buffers before the fork, so the child holds no copy of pending output that
    // it could print a second time.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fd, 2);
      io->init_log(stderr);
      write_text(0x8900, bytes);
      _exit(42);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by signal maps to 128 plus its number, for example 137 for SIGKILL, so a crash cannot
    // pass for the 1 or 42 the tests expect.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The child's descriptor shares its file offset with fd, which now stands at the end of what
    // the child wrote.
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) r.err.append(buf, (size_t)n);
    close(fd);
    unlink(path);
    return r;
  }
};

TEST_F(Unmapped, AnswersUnclaimedPortsByWidth) {
  // The all-ones answer widens with the access, but 0x2E5 reads as 0 and 0xE9 answers its own
  // number, still 0xE9 at four bytes.
  struct {
    uint16_t port;
    unsigned len;
    uint32_t want;
  } cases[] = {
      {0x2F8, 1, 0xFF}, {0x2F8, 2, 0xFFFF}, {0x2F8, 4, 0xFFFFFFFF}, {0x2E5, 2, 0},
      {0x3DF, 1, 0xFF}, {0xE9, 1, 0xE9},    {0xE9, 4, 0xE9},
  };
  for (auto &c : cases) EXPECT_EQ(c.want, kv_devices.inp(c.port, c.len)) << c.port;
  // 0x80 and 0x8E belong to the DMA controller's extra page registers when
  // it is loaded (it always is): plain byte storage there.
  kv_devices.outp(0x80, 0x34, 1);
  kv_devices.outp(0x8E, 0x77, 1);
  EXPECT_EQ(0x34u, kv_devices.inp(0x80, 1));
  EXPECT_EQ(0x77u, kv_devices.inp(0x8E, 1));
}

TEST_F(Unmapped, E9OffAnswersAllOnes) {
  teardown();
  clear_pc_timers();
  set_bool("misc.port_e9_hack", false);
  build();
  EXPECT_EQ(0xFFFFu, kv_devices.inp(0xE9, 2));
}

TEST_F(Unmapped, E9EchoesEachByteToStandardOutput) {
  char path[] = "/tmp/kv_iodev_e9XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Pending test output would otherwise land in the temporary file and spoil the count of 3 bytes.
  fflush(stdout);
  int saved = dup(1);
  dup2(fd, 1);
  write_text(0xE9, "hi\n");
  // Flushed at once: the bytes are in the file before stdout is restored.
  char buf[16] = {0};
  // Descriptor 1 shares fd's offset, already past the echoed bytes, so the read names offset 0
  // explicitly.
  ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  dup2(saved, 1);
  close(saved);
  close(fd);
  unlink(path);
  // Checked only after stdout is back, because a failure message printed earlier would go into the
  // temporary file.
  EXPECT_EQ(3, n);
  EXPECT_STREQ("hi\n", buf);
}

TEST_F(Unmapped, DebuggerFlagPort) {
  kv_dbg.debugger = 0;
  // Any nonzero value is stored as 1.
  kv_devices.outp(0xFEDC, 5, 1);
  EXPECT_EQ(1, kv_dbg.debugger);
  kv_devices.outp(0xFEDC, 0, 2);
  EXPECT_EQ(0, kv_dbg.debugger);
}

TEST_F(Unmapped, ShutdownLetterSequence) {
  // The state counts the letters of "Shutdown" matched so far. No case completes the word, since
  // the eighth letter would end the test process itself.
  struct {
    const char *bytes;
    int state;
  } cases[] = {
      {"Shut", 4},
      {"Shut!", 0},     // not a letter of the word: back to 0
      {"Shut!down", 0}, // the rest is out of sequence
      {"SShut", 4},     // the second S changes nothing
      {"Shud", 3},      // out of sequence: stays
      {"hShutdow", 7},
  };
  for (auto &c : cases) {
    // All cases share one device, so progress left by the previous case must be cleared.
    theUnmappedDevice->s.shutdown = 0;
    write_text(0x8900, c.bytes);
    EXPECT_EQ(c.state, theUnmappedDevice->s.shutdown) << c.bytes;
  }
  EXPECT_EQ(0, kv_user_quit);
}

TEST_F(Unmapped, ShutdownEndsTheRunWithTheFramedMessage) {
  child_result_t r = shutdown_child("Shutdown");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("[UNMP ] Shutdown port: shutdown requested"))
      << r.err;
  std::string rule(72, '=');
  size_t first = r.err.find(rule);
  ASSERT_NE(std::string::npos, first) << r.err;
  size_t msg = r.err.find("Kavro is exiting with the following message:", first);
  ASSERT_NE(std::string::npos, msg);
  // Searching from the message onward keeps the opening rule from being counted as the closing
  // one.
  EXPECT_NE(std::string::npos, r.err.find(rule, msg));

  EXPECT_EQ(1, shutdown_child("SShutdown").status);
  EXPECT_EQ(42, shutdown_child("Shut!down").status);
  EXPECT_EQ(42, shutdown_child("Shutdow").status);
  EXPECT_EQ(0, theUnmappedDevice->s.shutdown);  // the parent saw none of it
}

class BiosPorts : public DeviceMachine {
 protected:
  void SetUp() override {
    DeviceMachine::SetUp();
    build();
    ASSERT_NE(nullptr, bioslog);
    // Ports 0x403 and 0x503 log at debug level, so their lines must be reported for the tests to
    // find them.
    bioslog->setonoff(LOGLEV_DEBUG, ACT_REPORT);
    vgabioslog->setonoff(LOGLEV_DEBUG, ACT_REPORT);
    log->clear();
  }
  void write_text(uint16_t port, const std::string &text) {
    for (char c : text) kv_devices.outp(port, (uint8_t)c, 1);
  }
};

TEST_F(BiosPorts, LinesAtInfoAndPanicLevels) {
  write_text(0x402, "Booting from disk\n");
  EXPECT_TRUE(log->has("i[BIOS ] Booting from disk\n")) << log->text();
  // With no text collected, writing 0 logs nothing itself but raises the next complete line to
  // panic level; the line after that is back at info.
  kv_devices.outp(0x401, 0, 2);
  write_text(0x402, "disk error\n");
  EXPECT_TRUE(log->has("p[BIOS ] >>PANIC<< disk error\n")) << log->text();
  write_text(0x402, "next\n");
  EXPECT_TRUE(log->has("i[BIOS ] next\n"));
  write_text(0x500, "VGA ok\n");
  EXPECT_TRUE(log->has("i[VBIOS] VGA ok\n"));
  write_text(0x503, "vga dbg\n");
  EXPECT_TRUE(log->has("d[VBIOS] vga dbg\n"));
}

TEST_F(BiosPorts, PanicPortsWithAndWithoutACollectedLine) {
  kv_devices.outp(0x400, 1234, 2);
  EXPECT_TRUE(log->has("p[BIOS ] >>PANIC<< BIOS panic at kavrobios.c, line 1234"));
  kv_devices.outp(0x400, 0, 2);
  EXPECT_EQ(1u, log->count("BIOS panic at"));
  write_text(0x402, "half a line");
  // Here text is already collected, so the write logs it at once as the panic and 7 is not
  // reported. The following write of 9 finds the buffer empty and reports its line number instead.
  kv_devices.outp(0x401, 7, 2);
  EXPECT_TRUE(log->has("p[BIOS ] >>PANIC<< half a line\n"));
  kv_devices.outp(0x401, 9, 2);
  EXPECT_TRUE(log->has("BIOS panic at kavrobios.c, line 9"));
  kv_devices.outp(0x501, 77, 1);
  EXPECT_TRUE(log->has("p[VBIOS] >>PANIC<< VGABIOS panic at kavrovgabios.c, line 77"));
  kv_devices.outp(0x502, 5, 2);
  EXPECT_TRUE(log->has("VGABIOS panic at kavrovgabios.c, line 5"));
  // The info ports take bytes only.
  log->clear();
  kv_devices.outp(0x402, 'x', 2);
  EXPECT_TRUE(log->has("write to port 0x0402 with len 2 ignored"));
}

TEST_F(BiosPorts, LongLinesAreCutAt79Bytes) {
  std::string text;
  for (int i = 0; i < 100; i++) text += (char)('A' + i % 26);
  write_text(0x403, text);
  // Bytes 0 to 78 are logged when the 80th arrives; that byte, at index 79, is dropped. The
  // remaining 100 - 80 = 20 bytes start a new line that waits for its newline.
  std::string want = "d[BIOS ] " + text.substr(0, 79) + "\n";
  EXPECT_EQ(1u, log->count("[BIOS ]"));
  EXPECT_TRUE(log->has(want)) << log->text();
  EXPECT_EQ(20u, theBiosDevice->s.bios_message_i);
  write_text(0x403, "\n");
  EXPECT_TRUE(log->has("d[BIOS ] " + text.substr(80) + "\n"));
}

}  // namespace
