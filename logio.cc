// Log modules and the shared log output.
#include "logio.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "gdbstub.h"
#include "gui/siminterface.h"
#include "kv_main.h"

// Turns printf-style calls on a module into prefixed lines on a shared stream, then reports, asks
// the user or ends the run as the action for the level says. log_level formats the text,
// iofunctions::out_text writes it, and ask_text or fatal_text follows where needed. The two
// classes rely on each other: an output makes a module for its own messages, and a module built
// without an output takes the shared io, creating it if necessary. The output records whether it
// owns its stream and name, so that replacing them releases the right ones.
iofunctions *io = nullptr;
// Set before the shared output is constructed, so that a default-constructed module reached while
// io is still null does not start a second one.
int Allocio = 0;
// Nonzero while a question is open. A further message that would ask is then just logged, with a
// note on standard error.
uint8_t in_ask_already = 0;

// Indexed by level in the order debug, info, error, panic, pass.
int logfunctions::default_onoff[N_LOGLEV] = {ACT_IGNORE, ACT_REPORT, ACT_REPORT, ACT_FATAL,
                                             ACT_FATAL};
unsigned char logfunctions::default_chosen[N_LOGLEV] = {0, 0, 0, 0, 0};

namespace {

// While a source is null, its prefix field shows 0.
kv_log_value_fn tick_source = nullptr;
kv_log_value_fn ip_source = nullptr;

// One letter for each level, in level order, so "p" stands for panic and "s" for pass.
const char kLevelLetters[] = "dieps";
const char kBlankPrefix[] = "[     ]";

// Formats into buf when the text fits, else into a heap block the caller frees.
struct kv_log_text_t {
  // text points either into buf or at heap, so a copy of this struct would still point into the
  // original.
  char buf[1024];
  char *heap;
  const char *text;
};

void format_text(kv_log_text_t *t, const char *fmt, va_list ap) {
  va_list copy;
  // The first vsnprintf uses up its argument list; the copy leaves ap intact for the second call.
  va_copy(copy, ap);
  int n = vsnprintf(t->buf, sizeof(t->buf), fmt, copy);
  va_end(copy);
  t->heap = nullptr;
  t->text = t->buf;
  // The count excludes the terminator: 1023 characters still fit in buf, 1024 go to the heap. If
  // the allocation fails, the text cut to 1023 characters is used.
  if (n >= (int)sizeof(t->buf)) {
    t->heap = (char *)malloc((size_t)n + 1);
    if (t->heap) {
      vsnprintf(t->heap, (size_t)n + 1, fmt, ap);
      t->text = t->heap;
    }
  } else if (n < 0) {
    t->buf[0] = 0;
  }
}

}  // namespace

// genlog (and with it io) is made before every other global object of the
// program, whatever the link order, so constructors of globals may log on it;
// kv_init_main only creates it when it is missing.
logfunctions *genlog = nullptr;
namespace {
struct kv_genlog_init_t {
  kv_genlog_init_t() {
    // genlog gets its null before any constructor runs, so this assignment is not undone later.
    if (!genlog) genlog = new logfunctions();
  }
};
kv_genlog_init_t kv_genlog_init __attribute__((init_priority(101)));
}  // namespace

// Links to the configuration interface and the machine. Without a simulator
// interface (before the first pass, or in a process that has none) a question
// cannot be asked and counts as a failed notification, and quitting ends the
// process with the status.
namespace {

// Leaves the display in configuration mode; ask_done switches it back after the answer has been
// handled.
int ask_user(const char *prefix, int level, const char *msg) {
  if (!SIM) return KV_LOG_NOTIFY_FAILED;
  // Seam: with the device registry the display adapter's timer is triggered
  // here first (when the machine is initialised), so the screen is current.
  SIM->set_display_mode(DISP_MODE_CONFIG);
  return SIM->log_msg(prefix, level, msg);
}

void ask_done() {
  if (SIM) SIM->set_display_mode(DISP_MODE_SIM);
}

void enter_debugger() { kv_gdbstub_break(); }

void quit_with(int status) {
  if (SIM) {
    SIM->quit_sim(status);
    return;
  }
  if (io) io->exit_log();
  exit(status);
}

}  // namespace

// Returns the previous source so that the caller can put it back later.
kv_log_value_fn kv_log_set_tick_source(kv_log_value_fn fn) {
  kv_log_value_fn old = tick_source;
  tick_source = fn;
  return old;
}

kv_log_value_fn kv_log_set_ip_source(kv_log_value_fn fn) {
  kv_log_value_fn old = ip_source;
  ip_source = fn;
  return old;
}

// ---------------------------------------------------------------- iofunctions

iofunctions::iofunctions() { init(); }

iofunctions::iofunctions(FILE *stream) {
  init();
  init_log(stream);
}

iofunctions::iofunctions(int fd) {
  init();
  init_log(fd);
}

iofunctions::iofunctions(const char *filename) {
  init();
  init_log(filename);
}

iofunctions::~iofunctions() {
  flush();
  delete log;
  log = nullptr;
}

// Every constructor runs this before init_log, because set_stream inspects the old stream and the
// ownership flags.
void iofunctions::init() {
  set_log_prefix("%t%e%d");
  magic = MAGIC_LOGNUM;
  logfd = stderr;
  n_logfn = 0;
  memset(logfn_list, 0, sizeof(logfn_list));
  logfd_owned = false;
  logfn = "/dev/stderr";
  logfn_owned = false;
  // Created after the other fields because its messages come back through this object. It is given
  // this output explicitly, as io may still be null here.
  log = new logfunctions(this);
  log->put("IO");
  log->ldebug("Init(log file: '%s').", logfn);
}

void iofunctions::init_log(const char *filename) {
  assert(magic==MAGIC_LOGNUM);
  if (!filename || !strcmp(filename, "-")) {
    init_log(stderr);
    return;
  }
  FILE *f = fopen(filename, "w");
  if (!f) {
    // This message still goes to the stream in use before the change.
    log->error("Couldn't open log file: %s, using stderr instead", filename);
    init_log(stderr);
    return;
  }
  // The name is copied because it is kept beyond this call. If the copy fails, a literal takes its
  // place, and that must not be freed.
  char *name = strdup(filename);
  set_stream(f, true, name ? name : "(unknown)", name != nullptr);
  log->ldebug("Opened log file '%s'.", filename);
}

void iofunctions::init_log(FILE *stream) {
  assert(magic==MAGIC_LOGNUM);
  const char *name = "(unknown)";
  if (stream == stderr) name = "/dev/stderr";
  if (stream == stdout) name = "/dev/stdout";
  set_stream(stream, false, name, false);
}

void iofunctions::init_log(int fd) {
  assert(magic==MAGIC_LOGNUM);
  FILE *f = fdopen(fd, "w");
  if (!f) {
    log->panic("Couldn't open fd %d as a stream for writing", fd);
    return;
  }
  init_log(f);
  // Set after init_log, which marks the stream as not owned. A failed fdopen leaves the earlier
  // stream in place.
  logfd_owned = true;
}

// A stream the output opened itself is closed when it is replaced; one handed
// in by the caller stays open.
void iofunctions::set_stream(FILE *stream, bool owned, const char *name, bool name_owned) {
  // Setting the same stream again must not close it, since it stays in use.
  if (logfd && logfd != stream) {
    fflush(logfd);
    if (logfd_owned) fclose(logfd);
  }
  if (logfn_owned) free((void *)logfn);
  logfd = stream;
  logfd_owned = owned;
  logfn = name;
  logfn_owned = name_owned;
}

void iofunctions::exit_log() {
  flush();
  if (logfd && logfd != stderr) {
    // Closes the stream even when the caller handed it in; stdout and stderr are spared.
    if (logfd != stdout) fclose(logfd);
    logfd_owned = false;
    // Cleared before init_log, so that set_stream does not flush or close the file a second time.
    // Going back to stderr gives later messages a valid stream.
    logfd = nullptr;
    init_log(stderr);
  }
}

void iofunctions::set_log_prefix(const char *templ) {
  if (!templ) templ = "";
  strncpy(logprefix, templ, KV_LOG_PREFIX_MAX);
  // strncpy adds no terminator when the template fills the whole length; longer templates are cut.
  logprefix[KV_LOG_PREFIX_MAX] = 0;
}

void iofunctions::flush() {
  if (logfd && magic == MAGIC_LOGNUM) fflush(logfd);
}

void iofunctions::set_log_action(int level, int action) {
  assert(level>=0 && level<N_LOGLEV);
  for (int i = 0; i < n_logfn; i++) logfn_list[i]->setonoff(level, action);
}

// Modules are not entered into the list: it stays empty.
void iofunctions::add_logfn(logfunctions *) {}
void iofunctions::remove_logfn(logfunctions *) {}

logfunctions *iofunctions::get_logfn(int index) const {
  if (index < 0 || index >= n_logfn) return nullptr;
  return logfn_list[index];
}

const char *iofunctions::getlevel(int level) {
  static const char *const names[N_LOGLEV] = {"DEBUG", "INFO", "ERROR", "PANIC", "PASS"};
  if (level < 0 || level >= N_LOGLEV) return "?";
  return names[level];
}

const char *iofunctions::getaction(int i) {
  static const char *const names[N_ACT] = {"ignore", "report", "ask", "fatal"};
  assert(i>=ACT_IGNORE && i<N_ACT);
  return names[i];
}

void iofunctions::out(int level, const char *module_prefix, const char *fmt, va_list ap) {
  kv_log_text_t t;
  format_text(&t, fmt, ap);
  out_text(level, module_prefix, t.text);
  free(t.heap);
}

// With the prefix "%t%e%d", tick 1234, level info and module "[CPU0 ]", the line starts
// "00000001234i[CPU0 ] ". The message is written as plain text, so percent signs in it have no
// effect.
void iofunctions::out_text(int level, const char *module_prefix, const char *msg) {
  assert(magic==MAGIC_LOGNUM);
  assert(logfd != NULL);
  char c = (level >= 0 && level < N_LOGLEV) ? kLevelLetters[level] : ' ';
  for (const char *s = logprefix; *s; s++) {
    if (*s != '%') {
      fputc(*s, logfd);
      continue;
    }
    s++;
    if (!*s) break;  // a lone "%" at the end writes nothing
    switch (*s) {
      case 't':
        fprintf(logfd, "%011llu", (unsigned long long)(tick_source ? tick_source() : 0));
        break;
      case 'e':
        fputc(c, logfd);
        break;
      case 'd':
        if (module_prefix) fputs(module_prefix, logfd);
        break;
      case 'i':
        fprintf(logfd, "%08x", (unsigned)((ip_source ? ip_source() : 0) & 0xffffffffu));
        break;
      case '%':
        fputc('%', logfd);
        break;
      // An unknown directive is written out unchanged.
      default:
        fputc('%', logfd);
        fputc(*s, logfd);
        break;
    }
  }
  fputc(' ', logfd);
  if (level == LOGLEV_PANIC) fputs(">>PANIC<< ", logfd);
  if (level == LOGLEV_PASS) fputs(">>PASS<< ", logfd);
  fputs(msg, logfd);
  fputc('\n', logfd);
  // Flushing after each line keeps the log complete up to the last message if the process ends
  // abruptly.
  fflush(logfd);
}

// -------------------------------------------------------------- logfunctions

logfunctions::logfunctions() {
  if (!io && !Allocio) {
    Allocio = 1;
    io = new iofunctions(stderr);
  }
  init_module(io);
}

logfunctions::logfunctions(iofunctions *out) { init_module(out); }

void logfunctions::init_module(iofunctions *out) {
  prefix = strdup(kBlankPrefix);
  logio = out;
  // Ask and fatal are lowered to report: a panic is written and the run goes on.
  for (int i = 0; i < N_LOGLEV; i++) {
    int a = default_onoff[i];
    // With the defaults above, panic and pass go from fatal to report. The values are copied, so
    // changing the defaults later does not affect existing modules.
    onoff[i] = (a == ACT_ASK || a == ACT_FATAL) ? ACT_REPORT : a;
    own_onoff[i] = 0;
  }
}

logfunctions::~logfunctions() { free(prefix); }

// Produces a fixed width of seven characters: "IO" becomes "[IO   ]" and "DEVICES" becomes
// "[DEVIC]".
void logfunctions::put(const char *p) {
  if (!p) p = "";
  char *np = (char *)malloc(8);
  // The new block is obtained before the old prefix is freed, so a failed allocation keeps the old
  // one.
  if (!np) return;
  size_t len = strlen(p);
  if (len > 5) len = 5;
  np[0] = '[';
  memset(np + 1, ' ', 5);
  memcpy(np + 1, p, len);
  np[6] = ']';
  np[7] = 0;
  free(prefix);
  prefix = np;
}

void logfunctions::setonoff(int loglev, int action) {
  assert(loglev >= 0 && loglev < N_LOGLEV);
  onoff[loglev] = action;
  own_onoff[loglev] = 1;
}

int logfunctions::getonoff(int level) const {
  assert(level>=0 && level<N_LOGLEV);
  return action_of(level);
}

void logfunctions::log_level(int level, const char *fmt, va_list ap) {
  assert(logio != NULL);
  // Ignored messages return before any formatting. Panic and pass are written even when their
  // action is ignore.
  if (level < LOGLEV_PANIC && action_of(level) == ACT_IGNORE) return;
  kv_log_text_t t;
  format_text(&t, fmt, ap);
  logio->out_text(level, prefix, t.text);
  // The action is looked up afresh for each test, since the answer to a question can change it.
  if (action_of(level) == ACT_ASK) {
    if (in_ask_already)
      fputs("logfunctions::ask() should not reenter!!\n", stderr);
    else
      ask_text(level, prefix, t.text);
  }
  if (action_of(level) == ACT_FATAL) {
    // The fatal path keeps at most 1023 characters; it does not return.
    char msg[1024];
    snprintf(msg, sizeof(msg), "%s", t.text);
    // Freed here because fatal_text can leave by a jump out of quit_sim; the local copy stays
    // valid for the call.
    free(t.heap);
    fatal_text(prefix, msg, level == LOGLEV_PASS ? KV_EXIT_FATAL_PASS : KV_EXIT_FATAL);
    return;
  }
  free(t.heap);
}

#define KV_LOG_LEVEL_FN(name, level)        \
  void logfunctions::name(const char *fmt, ...) { \
    va_list ap;                             \
    va_start(ap, fmt);                      \
    log_level(level, fmt, ap);              \
    va_end(ap);                             \
  }
KV_LOG_LEVEL_FN(ldebug, LOGLEV_DEBUG)
KV_LOG_LEVEL_FN(info, LOGLEV_INFO)
KV_LOG_LEVEL_FN(error, LOGLEV_ERROR)
KV_LOG_LEVEL_FN(panic, LOGLEV_PANIC)
KV_LOG_LEVEL_FN(pass, LOGLEV_PASS)
#undef KV_LOG_LEVEL_FN

void logfunctions::failure(const char *fmt, ...) {
  // Formatted once for both outputs and passed on through "%s", so that percent signs in the
  // result are not read as directives.
  char msg[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof(msg), fmt, ap);
  va_end(ap);
  panic("%s", msg);
  to_terminal("%s", msg);
}

void logfunctions::to_terminal(const char *fmt, ...) {
  // The log may be a file nobody looks at when the run ends at once.
  FILE *log_stream = logio ? logio->get_stream() : NULL;
  // A log on stderr already shows the caller's logged line there, so a second one is left out. A
  // module without an output still writes to the terminal.
  if (log_stream == stderr) return;
  va_list ap;
  va_start(ap, fmt);
  fputs("kavro: ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  fflush(stderr);
  va_end(ap);
}

void logfunctions::ask(int level, const char *p, const char *fmt, va_list ap) {
  char msg[1024];
  vsnprintf(msg, sizeof(msg), fmt, ap);
  ask_text(level, p, msg);
}

void logfunctions::ask_text(int level, const char *p, const char *text) {
  in_ask_already = 1;
  char msg[1024];
  snprintf(msg, sizeof(msg), "%s", text);
  int choice = ask_user(p, level, msg);
  switch (choice) {
    case KV_LOG_ASK_CHOICE_CONTINUE:
      break;
    case KV_LOG_ASK_CHOICE_CONTINUE_ALWAYS:
      // Affects just this module and level: later messages are written without a question.
      setonoff(level, ACT_REPORT);
      break;
    case KV_LOG_ASK_CHOICE_DIE:
    case KV_LOG_NOTIFY_FAILED:
      // Separates a user who chose to quit from a question that could not be put.
      kv_user_quit = choice == KV_LOG_ASK_CHOICE_DIE ? 1 : 0;
      // Cleared before fatal_text, which may not come back; a flag left set would block questions
      // in a later pass.
      in_ask_already = 0;
      fatal_text(p, msg, KV_EXIT_FATAL);
      if (genlog) genlog->panic("in ask(), fatal() should never return!");
      break;
    case KV_LOG_ASK_CHOICE_DUMP_CORE:
      fputs("User chose to dump core...\n", stderr);
      abort();
    case KV_LOG_ASK_CHOICE_ENTER_DEBUG:
      enter_debugger();
      break;
    default:
      fprintf(stderr, "WARNING: log_msg returned unexpected value %d\n", choice);
      break;
  }
  ask_done();
  in_ask_already = 0;
}

void logfunctions::fatal(const char *p, const char *fmt, va_list ap, int exit_status) {
  char msg[1024];
  vsnprintf(msg, sizeof(msg), fmt, ap);
  fatal_text(p, msg, exit_status);
}

void logfunctions::fatal_text(const char *p, const char *text, int exit_status) {
  char line[1024];
  snprintf(line, sizeof(line), "%s %s", p ? p : "", text);
  // The shutdown runs first, so that the message below follows whatever it prints.
  kv_atexit();
  static const char rule[] =
      "========================================================================\n";
  fputs(rule, stderr);
  fputs("Kavro is exiting with the following message:\n", stderr);
  fputs(line, stderr);
  fputc('\n', stderr);
  fputs(rule, stderr);
  fflush(stderr);
  // Leaves through quit_sim when there is a simulator interface, else through exit.
  quit_with(exit_status);
  fputs("fatal() should never return, but it just did\n", stderr);
}

// ----------------------------------------------------------------- centring

void kv_center_print(FILE *stream, const char *line, int width) {
  int len = (int)strlen(line);
  // A line that is too wide is written whole, without padding.
  if (len > width) {
    if (genlog) genlog->panic("kv_center_print: line is too long: '%s'", line);
    fputs(line, stream);
    return;
  }
  // An odd remainder is rounded down: 41 characters in a width of 72 get 15 spaces. No padding or
  // newline follows the text, so the caller ends the line.
  for (int i = 0; i < (width - len) / 2; i++) fputc(' ', stream);
  fputs(line, stream);
}
