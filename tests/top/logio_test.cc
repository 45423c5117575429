// Log modules and the log output: prefixes, the line template, which lines are
// written for which action, the fatal path in a child process, the log file,
// centring and the CRC-32.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>

#include "crc.h"
#include "gui/siminterface.h"
#include "logio.h"
#include "osdep.h"
#include "support/kv_log_capture.h"
#include "support/kv_test_support.h"

namespace {

// Shared by the two source functions below and changed by tests without being reset, so a test
// that prints %t or %i has to set its own value first.
uint64_t test_ticks = 0;
uint64_t test_ip = 0;
uint64_t tick_value() { return test_ticks; }
uint64_t ip_value() { return test_ip; }


// An output on a temporary file with one module, prefix "MEM0".
struct LogFixture : ::testing::Test {
  FILE *file = nullptr;
  iofunctions *out = nullptr;
  logfunctions *mod = nullptr;
  // The sources that were installed before the test; they are process-wide, so TearDown has to put
  // them back for tests outside this fixture.
  kv_log_value_fn saved_ticks = nullptr, saved_ip = nullptr;
  void SetUp() override {
    file = tmpfile();
    ASSERT_NE(file, nullptr);
    out = new iofunctions(file);
    mod = new logfunctions(out);
    mod->put("MEM0");
    saved_ticks = kv_log_set_tick_source(tick_value);
    saved_ip = kv_log_set_ip_source(ip_value);
  }
  void TearDown() override {
    kv_log_set_tick_source(saved_ticks);
    kv_log_set_ip_source(saved_ip);
    // The module goes first because it was built on the output and writes through it; the stream
    // under both is closed last.
    delete mod;
    delete out;
    fclose(file);
  }
  std::string text() { return kvtest::stream_text(file); }
};

// The name is padded with spaces or cut to exactly five characters inside the brackets: "IO" gains
// three spaces, and "ABCDEF" loses its F.
TEST(LogPrefix, PutPadsAndCutsToFiveCharacters) {
  struct {
    const char *in, *want;
  } cases[] = {
      {"MEM0", "[MEM0 ]"}, {"ABCDEF", "[ABCDE]"}, {"", "[     ]"}, {"CPU0", "[CPU0 ]"}, {"IO", "[IO   ]"},
  };
  logfunctions m;
  // A module that was never given a name shows the same blank prefix as one given an empty name.
  EXPECT_STREQ(m.getprefix(), "[     ]");
  for (const auto &c : cases) {
    m.put(c.in);
    EXPECT_STREQ(m.getprefix(), c.want) << c.in;
  }
}

// The expanded template is followed by one space, then the marker for panic or pass, then the
// message. That space stays even when the template is empty. Unknown codes such as %x are copied
// as they stand, %% gives one percent sign, and a lone % at the end is dropped.
TEST_F(LogFixture, TemplateTableGivesGoldenLines) {
  struct {
    const char *templ;
    int level;
    const char *want;
  } cases[] = {
      {"%t%e%d", LOGLEV_ERROR, "00000001234e[MEM0 ] msg 7\n"},
      {"%t%e%d", LOGLEV_PANIC, "00000001234p[MEM0 ] >>PANIC<< msg 7\n"},
      {"%t%e%d", LOGLEV_PASS, "00000001234s[MEM0 ] >>PASS<< msg 7\n"},
      {"%e", LOGLEV_INFO, "i msg 7\n"},
      {"%i", LOGLEV_INFO, "deadbeef msg 7\n"},
      {"%x%%", LOGLEV_INFO, "%x% msg 7\n"},
      {"ab%", LOGLEV_INFO, "ab msg 7\n"},
      {"", LOGLEV_INFO, " msg 7\n"},
      {"<%d|%e>", LOGLEV_ERROR, "<[MEM0 ]|e> msg 7\n"},
      {"%%t", LOGLEV_INFO, "%t msg 7\n"},
  };
  // %t pads with zeros to eleven digits, so 1234 comes out as 00000001234.
  test_ticks = 1234;
  test_ip = 0x12deadbeefull;  // only the low 32 bits appear
  for (const auto &c : cases) {
    // All cases share one file. Rewinding flushes the stream and moves it to the start before the
    // file is emptied; otherwise the next line would land at the old offset, behind a gap of zero
    // bytes.
    rewind(file);
    ASSERT_EQ(ftruncate(fileno(file), 0), 0);
    out->set_log_prefix(c.templ);
    switch (c.level) {
      case LOGLEV_INFO: mod->info("msg %d", 7); break;
      case LOGLEV_ERROR: mod->error("msg %d", 7); break;
      case LOGLEV_PANIC: mod->panic("msg %d", 7); break;
      case LOGLEV_PASS: mod->pass("msg %d", 7); break;
    }
    EXPECT_EQ(text(), c.want) << "template '" << c.templ << "'";
  }
}

// Eleven digits is a minimum width, not a limit: this fifteen-digit count is printed whole.
TEST_F(LogFixture, TickCountKeepsAllDigitsPastEleven) {
  test_ticks = 123456789012345ull;
  out->set_log_prefix("%t");
  mod->info("x");
  EXPECT_EQ(text(), "123456789012345 x\n");
}

TEST_F(LogFixture, TemplateIsCutToFiftyCharacters) {
  std::string longer(60, 'a');
  out->set_log_prefix(longer.c_str());
  // The cut happens when the template is stored, so the getter already returns 50 of the 60
  // characters.
  EXPECT_EQ(std::string(out->get_log_prefix()), std::string(50, 'a'));
  mod->info("m");
  EXPECT_EQ(text(), std::string(50, 'a') + " m\n");
}

TEST_F(LogFixture, IgnoreSilencesLowLevelsButNeverPanicOrPass) {
  out->set_log_prefix("%e");
  // The built-in defaults: debug ignored, the rest written.
  mod->ldebug("hidden");
  mod->info("shown");
  // This stores ACT_IGNORE for panic and pass as well, so the two lines that still appear below
  // show that the output step overrides the stored action for those levels.
  for (int l = 0; l < N_LOGLEV; l++) mod->setonoff(l, ACT_IGNORE);
  mod->info("hidden");
  mod->error("hidden");
  mod->panic("still written");
  mod->pass("also written");
  EXPECT_EQ(text(), "i shown\np >>PANIC<< still written\ns >>PASS<< also written\n");
}

// The debug level is tested where the line is written: every way of turning
// it on or off gives the same lines as the other levels, arguments and all.
TEST_F(LogFixture, DebugLinesFollowTheModuleAndTheChosenDefault) {
  out->set_log_prefix("%e");
  // The default tables are static and shared by all modules, so the original entries are kept to
  // undo each case.
  const int saved_default = logfunctions::default_onoff[LOGLEV_DEBUG];
  const unsigned char saved_chosen = logfunctions::default_chosen[LOGLEV_DEBUG];
  struct {
    int chosen_default;  // -1: none chosen
    int own;             // -1: the module sets none
    bool written;
  } cases[] = {
      {-1, -1, false},                  // the built-in default
      {-1, ACT_REPORT, true},           // the module's own action
      {ACT_REPORT, -1, true},           // a chosen default holds for every module
      {ACT_IGNORE, -1, false},
      {ACT_IGNORE, ACT_REPORT, true},   // the module's own beats the chosen default
      {ACT_REPORT, ACT_IGNORE, false},
  };
  for (const auto &c : cases) {
    // The module is made before the default is changed. A case such as {ACT_REPORT, -1} therefore
    // passes only if the chosen default is looked up when logging, not just copied when the module
    // is built.
    logfunctions m(out);
    m.put("DBG");
    // The flag tells "ignore was chosen" apart from "nothing was chosen", which the action value
    // alone cannot do.
    logfunctions::default_chosen[LOGLEV_DEBUG] = c.chosen_default >= 0;
    if (c.chosen_default >= 0) logfunctions::default_onoff[LOGLEV_DEBUG] = c.chosen_default;
    if (c.own >= 0) m.setonoff(LOGLEV_DEBUG, c.own);
    // The file keeps growing from case to case, so only the text added after this point is
    // compared.
    const std::string before = text();
    EXPECT_EQ(m.logs_debug(), c.written);
    m.ldebug("port 0x%04x = %02x, %s %ld", 0x61, 0x20, "next", -7L);
    EXPECT_EQ(text().substr(before.size()), c.written ? "d port 0x0061 = 20, next -7\n" : "")
        << "chosen " << c.chosen_default << " own " << c.own;
    // Undone inside the loop, because a following case with -1 relies on the built-in default
    // being back in place.
    logfunctions::default_onoff[LOGLEV_DEBUG] = saved_default;
    logfunctions::default_chosen[LOGLEV_DEBUG] = saved_chosen;
  }
}

TEST(LogModule, AskAndFatalDefaultsAreLoweredToReport) {
  int saved[N_LOGLEV];
  // The test overwrites static defaults, so the whole table is copied here and written back at the
  // end.
  for (int l = 0; l < N_LOGLEV; l++) saved[l] = logfunctions::default_onoff[l];
  logfunctions builtin;
  EXPECT_EQ(builtin.getonoff(LOGLEV_DEBUG), ACT_IGNORE);
  EXPECT_EQ(builtin.getonoff(LOGLEV_PANIC), ACT_REPORT);
  EXPECT_EQ(builtin.getonoff(LOGLEV_PASS), ACT_REPORT);
  logfunctions::default_onoff[LOGLEV_DEBUG] = ACT_REPORT;
  // The table itself now holds ask, but a module built from it gets report; only setonoff can give
  // a module ask or fatal.
  logfunctions::default_onoff[LOGLEV_ERROR] = ACT_ASK;
  logfunctions later;
  EXPECT_EQ(later.getonoff(LOGLEV_DEBUG), ACT_REPORT);
  EXPECT_EQ(later.getonoff(LOGLEV_ERROR), ACT_REPORT);
  // A module keeps the defaults of the moment it was made.
  EXPECT_EQ(builtin.getonoff(LOGLEV_DEBUG), ACT_IGNORE);
  // setonoff stores exactly what it is given.
  later.setonoff(LOGLEV_PANIC, ACT_FATAL);
  EXPECT_EQ(later.getonoff(LOGLEV_PANIC), ACT_FATAL);
  for (int l = 0; l < N_LOGLEV; l++) logfunctions::default_onoff[l] = saved[l];
}

TEST(LogNames, LevelAndActionNames) {
  // The order here fixes the numeric values of the levels, DEBUG as 0 up to PASS as 4. Numbers
  // outside that range, on either side, give "?".
  const char *levels[] = {"DEBUG", "INFO", "ERROR", "PANIC", "PASS"};
  for (int l = 0; l < N_LOGLEV; l++) EXPECT_STREQ(iofunctions::getlevel(l), levels[l]);
  EXPECT_STREQ(iofunctions::getlevel(5), "?");
  EXPECT_STREQ(iofunctions::getlevel(-1), "?");
  const char *actions[] = {"ignore", "report", "ask", "fatal"};
  for (int a = 0; a < N_ACT; a++) EXPECT_STREQ(iofunctions::getaction(a), actions[a]);
}

// One message logged in a child process whose standard error goes to a file.
struct fatal_case_t {
  const char *prefix;
  int level;
  int action;
  const char *msg;
  // A fatal pass ends with 101, while a fatal error or panic ends with 1.
  int exit_code;
  int answer;  // >= 0: a configuration interface answers questions so
};
// Global so that both the forked child and the notify callback, which gets no context pointer
// here, can read the current case.
fatal_case_t child_case;

// Answers by writing the return code into the event it was handed and passing that same event
// back.
KvEvent *answer_child_case(void *, KvEvent *e) {
  e->retcode = child_case.answer;
  return e;
}

void log_child_case() {
  // The interface is created only for cases with an answer; leaving it out is what makes the other
  // ask cases take the route where no question can be asked.
  if (child_case.answer >= 0) {
    kv_init_siminterface();
    SIM->set_notify_callback(answer_child_case, nullptr);
  }
  logfunctions m(new iofunctions(stderr));
  m.put(child_case.prefix);
  m.setonoff(child_case.level, child_case.action);
  switch (child_case.level) {
    case LOGLEV_ERROR: m.error("%s", child_case.msg); break;
    case LOGLEV_PANIC: m.panic("%s", child_case.msg); break;
    case LOGLEV_PASS: m.pass("%s", child_case.msg); break;
  }
}

// Forks, logs the one message in the child with descriptor 2 sent to a temporary file, then
// returns the child's exit status and what it wrote.
kvtest::run_result_t run_child(const fatal_case_t &c) {
  kvtest::run_result_t r;
  child_case = c;
  char path[] = "/tmp/kv_logio_XXXXXX";
  // mkstemp replaces the X characters in the array, so path holds the real file name for the later
  // read and unlink.
  int fd = mkstemp(path);
  if (fd < 0) return r;
  // Empties the stdio buffers before the fork; otherwise the child would inherit unwritten text
  // and could print it a second time when it exits.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, 2);
    log_child_case();
    // 77 differs from both expected codes, 1 and 101, so a fatal path that returned shows up as a
    // mismatch.
    _exit(77);  // the fatal path must not come back
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // Death by a signal is mapped above 128, as shells do: signal 6 becomes 134.
  r.exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.err = kvtest::read_file(path);
  close(fd);
  unlink(path);
  return r;
}

TEST(LogFatal, FatalActionFramesMessageOnStderrAndExits) {
  const std::string rule(72, '=');
  fatal_case_t cases[] = {
      {"PORT", LOGLEV_PANIC, ACT_FATAL, "Shutdown port: shutdown requested", 1, -1},
      {"TEST", LOGLEV_PASS, ACT_FATAL, "all good", 101, -1},
      {"", LOGLEV_ERROR, ACT_FATAL, "bad", 1, -1},
      // Without a configuration interface a question cannot be asked: it ends
      // through the fatal path; so does the answer "die".
      {"ASK", LOGLEV_ERROR, ACT_ASK, "question", 1, -1},
      {"ASK", LOGLEV_ERROR, ACT_ASK, "die", 1, KV_LOG_ASK_CHOICE_DIE},
      {"ASK", LOGLEV_PANIC, ACT_ASK, "no callback answer", 1, KV_LOG_NOTIFY_FAILED},
  };
  // Both this table and the letters below are indexed by level: level 3 gives 'p' and ">>PANIC<<
  // ".
  const char *markers[] = {"", "", "", ">>PANIC<< ", ">>PASS<< "};
  const char letters[] = "dieps";
  for (const auto &c : cases) {
    auto r = run_child(c);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.msg;
    // A second module builds the expected prefix, so "PORT" becomes "[PORT ]" by the same padding
    // rule the child used.
    logfunctions named;
    named.put(c.prefix);
    std::string prefix = named.getprefix();
    // The log line first, then the frame.
    std::string want = std::string("00000000000") + letters[c.level] + prefix + " " + markers[c.level] +
                       c.msg + "\n" + rule + "\nKavro is exiting with the following message:\n" + prefix +
                       " " + c.msg + "\n" + rule + "\n";
    // With a simulator interface, quit_sim reports the exit code last.
    if (c.answer >= 0) want += "00000000000i[CTRL ] quit_sim called with exit code 1\n";
    EXPECT_EQ(r.err, want) << c.msg;
  }
}

// Questions go to the configuration interface's notify callback; its answer
// decides what happens next.
struct AskFixture : LogFixture {
  // Static because the callback is a plain function registered with a null context and has no
  // fixture object to reach.
  static int answer;
  static int calls;
  static KvEvent seen;
  static logfunctions *reenter;
  static KvEvent *notify(void *, KvEvent *e) {
    calls++;
    seen = *e;
    // Logs from inside a question that is still open, before the answer is given, to provoke
    // re-entry.
    if (reenter) reenter->error("nested question");
    e->retcode = answer;
    return e;
  }
  void SetUp() override {
    LogFixture::SetUp();
    kv_init_siminterface();
    SIM->set_notify_callback(notify, nullptr);
    // The static members outlive each test, so they are reset here.
    answer = 0;
    calls = 0;
    reenter = nullptr;
    out->set_log_prefix("%e%d");
    mod->setonoff(LOGLEV_ERROR, ACT_ASK);
  }
  void TearDown() override {
    // Torn down in the reverse order of SetUp, which also keeps the interface from leaking into
    // later tests.
    kv_delete_siminterface();
    LogFixture::TearDown();
  }
};
int AskFixture::answer;
int AskFixture::calls;
KvEvent AskFixture::seen;
logfunctions *AskFixture::reenter;

// Runs fn with standard error going to a file; returns what was written.
template <typename Fn>
std::string capture_stderr(Fn fn) {
  // Text already buffered has to reach the real standard error before descriptor 2 is switched;
  // the second flush likewise pushes fn's output into the file before switching back.
  fflush(stderr);
  FILE *f = tmpfile();
  int saved = dup(2);
  dup2(fileno(f), 2);
  fn();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string s = kvtest::stream_text(f);
  fclose(f);
  return s;
}

TEST_F(AskFixture, AnswersContinueAndContinueAlways) {
  mod->error("question %d", 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen.type, KV_SYNC_EVT_LOG_ASK);
  EXPECT_EQ(seen.u.logmsg.level, LOGLEV_ERROR);
  EXPECT_STREQ(seen.u.logmsg.prefix, "[MEM0 ]");
  EXPECT_STREQ(seen.u.logmsg.msg, "question 1");
  EXPECT_EQ(mod->getonoff(LOGLEV_ERROR), ACT_ASK);  // continue: ask again next time
  answer = KV_LOG_ASK_CHOICE_CONTINUE_ALWAYS;
  // The answer "always" changes the module's own action to report, so the third error is written
  // without a question and the callback count stays at two.
  mod->error("question %d", 2);
  EXPECT_EQ(mod->getonoff(LOGLEV_ERROR), ACT_REPORT);
  mod->error("question %d", 3);
  EXPECT_EQ(calls, 2);
  // Every question was also written as a log line.
  EXPECT_EQ(text(), "e[MEM0 ] question 1\ne[MEM0 ] question 2\ne[MEM0 ] question 3\n");
}

TEST_F(AskFixture, UnexpectedAnswerAndReentryAreReported) {
  // 9 is none of the known answers; it brings a warning, and the module goes on asking, as the
  // next error shows.
  answer = 9;
  std::string err = capture_stderr([&] { mod->error("odd"); });
  EXPECT_EQ(err, "WARNING: log_msg returned unexpected value 9\n");
  answer = KV_LOG_ASK_CHOICE_CONTINUE;
  reenter = mod;
  err = capture_stderr([&] { mod->error("outer"); });
  EXPECT_EQ(err, "logfunctions::ask() should not reenter!!\n");
  // One call for "odd" and one for "outer"; the nested question was stopped before it reached the
  // callback.
  EXPECT_EQ(calls, 2);
  // The re-entry guard has to be back at zero, or every later question would be refused.
  EXPECT_EQ(in_ask_already, 0);
}

TEST(LogFile, DashIsStandardErrorAndBadNameFallsBack) {
  FILE *f = tmpfile();
  iofunctions out(f);
  EXPECT_STREQ(out.get_logfn(), "(unknown)");
  out.init_log("-");
  EXPECT_EQ(out.get_stream(), stderr);
  EXPECT_STREQ(out.get_logfn(), "/dev/stderr");
  // Puts the temporary file back as the stream, because the complaint about the bad name is
  // written to the old stream before the output moves to standard error.
  out.init_log(f);
  out.init_log("/nonexistent-dir/kavro.log");
  EXPECT_EQ(out.get_stream(), stderr);
  EXPECT_STREQ(out.get_logfn(), "/dev/stderr");
  EXPECT_NE(kvtest::stream_text(f).find("e[IO   ] Couldn't open log file: /nonexistent-dir/kavro.log, using stderr instead\n"),
            std::string::npos);
  fclose(f);
}

TEST(LogFile, DescriptorBecomesTheStream) {
  FILE *f = tmpfile();
  iofunctions out(f);
  out.init_log(-1);
  EXPECT_EQ(out.get_stream(), f) << "a bad descriptor keeps the stream";
  EXPECT_NE(kvtest::stream_text(f).find("p[IO   ] >>PANIC<< Couldn't open fd -1 as a stream for writing\n"), std::string::npos);
  FILE *g = tmpfile();
  // The duplicate shares g's open file but has its own descriptor, so exit_log can close its
  // stream while g stays usable for reading the text back.
  out.init_log(dup(fileno(g)));
  EXPECT_STREQ(out.get_logfn(), "(unknown)");
  logfunctions m(&out);
  m.info("through the descriptor");
  out.exit_log();  // closes the stream made on the descriptor
  EXPECT_EQ(out.get_stream(), stderr);
  EXPECT_NE(kvtest::stream_text(g).find(" through the descriptor\n"), std::string::npos);
  fclose(f);
  fclose(g);
}

TEST(LogFile, NamedFileIsEmptiedAndReceivesLines) {
  std::string dir = kvtest::make_temp_dir("logio");
  std::string path = dir + "/kavro.log";
  kvtest::write_file(path, "old contents\n");
  {
    // Opening by name empties the file at once, which is why the old contents are gone.
    iofunctions out(path.c_str());
    EXPECT_EQ(std::string(out.get_logfn()), path);
    logfunctions m(&out);
    m.put("CTRL");
    out.set_log_prefix("%e%d");
    m.info("first");
    // A second open of the same name empties it again.
    out.init_log(path.c_str());
    m.error("second");
    out.exit_log();
    EXPECT_EQ(out.get_stream(), stderr);
  }
  // The first line was lost at the second open, while the template set before it still shapes the
  // second line.
  EXPECT_EQ(kvtest::read_file(path), "e[CTRL ] second\n");
}

TEST(LogCenter, CentresAndReportsOverlongLines) {
  FILE *f = tmpfile();
  // Only the left side is padded, with half the free width rounded down: (72 - 3) / 2 is 34 here,
  // and (9 - 4) / 2 is 2 below. No newline is added.
  kv_center_print(f, "abc", 72);
  EXPECT_EQ(kvtest::stream_text(f), std::string(34, ' ') + "abc");
  FILE *g = tmpfile();
  kv_center_print(g, "abcd", 9);
  EXPECT_EQ(kvtest::stream_text(g), "  abcd");
  FILE *h = tmpfile();
  iofunctions out(h);
  // The complaint about an overlong line goes through genlog, so its output is pointed at the same
  // file for the moment; it is put back before the local output disappears.
  iofunctions *saved = genlog->getio();
  genlog->setio(&out);
  std::string line(80, 'x');
  kv_center_print(h, line.c_str(), 72);
  genlog->setio(saved);
  // The overlong line is reported first and then still printed whole, without padding or cutting.
  EXPECT_EQ(kvtest::stream_text(h), "00000000000p[     ] >>PANIC<< kv_center_print: line is too long: '" + line + "'\n" + line);
  fclose(f);
  fclose(g);
  fclose(h);
}

// Moves bit i to bit 31 - i, so 1 becomes 0x80000000.
uint32_t bitrev32(uint32_t v) {
  uint32_t r = 0;
  for (int i = 0; i < 32; i++) r |= ((v >> i) & 1u) << (31 - i);
  return r;
}

TEST(Crc32, BzipVariantMatchesReflectedZlibCrc) {
  const char *check = "123456789";
  EXPECT_EQ(crc32(reinterpret_cast<const uint8_t *>(check), 9), 0xFC891918u);
  // A length of zero or less gives 0, without the initial or final inversion showing through.
  EXPECT_EQ(crc32(reinterpret_cast<const uint8_t *>(check), 0), 0u);
  EXPECT_EQ(crc32(reinterpret_cast<const uint8_t *>(check), -3), 0u);
  // The unreflected CRC of the data is the reflected CRC of the bit-reversed
  // bytes, reversed back: zlib is the oracle.
  uint8_t data[4096], rev[4096];
  // A fixed seed makes the data repeatable; it runs on across the lengths, so each one gets
  // different bytes.
  uint32_t seed = 12345;
  for (int len : {1, 2, 3, 255, 4096}) {
    for (int i = 0; i < len; i++) {
      seed = seed * 1103515245u + 12345u;
      // Takes bits 16 to 23, since the low bits of such a generator repeat after very few steps.
      data[i] = (uint8_t)(seed >> 16);
      uint8_t b = 0;
      // Mirrors the bits within one byte: 0x01 becomes 0x80.
      for (int k = 0; k < 8; k++) b |= ((data[i] >> k) & 1) << (7 - k);
      rev[i] = b;
    }
    // The three-argument call is zlib's; the two-argument call below is the function under test.
    uint32_t want = bitrev32((uint32_t)::crc32(0L, rev, (uInt)len));
    EXPECT_EQ(crc32(data, len), want) << len;
  }
}

TEST(OsDep, StrrevAndWallClock) {
  // Odd, even and empty lengths; a null pointer simply comes back as null.
  char a[] = "abcde", b[] = "ab", c[] = "";
  EXPECT_STREQ(kv_strrev(a), "edcba");
  EXPECT_STREQ(kv_strrev(b), "ba");
  EXPECT_STREQ(kv_strrev(c), "");
  EXPECT_EQ(kv_strrev(nullptr), nullptr);
  uint64_t t = kv_get_realtime64_usec();
  // 1.6 billion seconds after the Unix epoch, in microseconds. A clock that returned seconds or
  // milliseconds would fall far below this bound.
  EXPECT_GT(t, 1600000000ull * 1000000ull);
}

}  // namespace
