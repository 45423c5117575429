// Log modules and the shared log output.
//
// Every component logs through a logfunctions module of its own (a bracketed
// five-character prefix and one action per level). All modules write through
// the one iofunctions output held in the global io, which expands the line
// prefix template and flushes after every line.
#ifndef KV_LOGIO_H
#define KV_LOGIO_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "kavro.h"

// Levels, with the line letters "dieps".
#define LOGLEV_DEBUG 0
#define LOGLEV_INFO 1
#define LOGLEV_ERROR 2
#define LOGLEV_PANIC 3
#define LOGLEV_PASS 4
#define N_LOGLEV 5

// Actions.
#define ACT_IGNORE 0
#define ACT_REPORT 1
#define ACT_ASK 2
#define ACT_FATAL 3
#define N_ACT 4

#define MAGIC_LOGNUM 0x12345678
#define KV_MAX_LOGFNS 512
#define KV_LOG_PREFIX_MAX 50

// Exit status of the fatal path for a PASS message; every other level uses 1.
#define KV_EXIT_FATAL 1
#define KV_EXIT_FATAL_PASS 101

#define KV_LOG_PRINTF(f, a) __attribute__((format(printf, f, a)))

class iofunctions;

class logfunctions {
 public:
  logfunctions();
  explicit logfunctions(iofunctions *out);
  ~logfunctions();
  logfunctions(const logfunctions &) = delete;
  logfunctions &operator=(const logfunctions &) = delete;

  void ldebug(const char *fmt, ...) KV_LOG_PRINTF(2, 3);
  // Whether debug lines are written: the test a debug line on a path that
  // runs at every port access or page walk makes first, so that an ignored
  // line costs neither the call nor its arguments.
  bool logs_debug() const { return action_of(LOGLEV_DEBUG) != ACT_IGNORE; }
  void info(const char *fmt, ...) KV_LOG_PRINTF(2, 3);
  void error(const char *fmt, ...) KV_LOG_PRINTF(2, 3);
  // PANIC and PASS lines are written whatever the action.
  void panic(const char *fmt, ...) KV_LOG_PRINTF(2, 3);
  void pass(const char *fmt, ...) KV_LOG_PRINTF(2, 3);
  // A panic that ends the run: written to the log and, when the log is not
  // standard error, there too ("kavro: " and the message), so the reason
  // is on the terminal.
  void failure(const char *fmt, ...) KV_LOG_PRINTF(2, 3);
  // Only the standard-error half of failure(), for a line already logged.
  void to_terminal(const char *fmt, ...) KV_LOG_PRINTF(2, 3);

  // The ask path: hands the message to the configuration interface.
  void ask(int level, const char *prefix, const char *fmt, va_list ap);
  // The fatal path: shuts the machine down, writes the framed message on
  // standard error and quits with exit_status. Does not return.
  void fatal(const char *prefix, const char *fmt, va_list ap, int exit_status);

  // Sets the prefix: "[", up to five characters of p padded with blanks, "]".
  void put(const char *p);
  const char *getprefix() const { return prefix; }
  void setio(iofunctions *out) { logio = out; }
  iofunctions *getio() const { return logio; }
  void setonoff(int loglev, int action);
  int getonoff(int level) const;

  // Default action of each level for modules made from now on.
  static int default_onoff[N_LOGLEV];
  // Set for a level whose default was chosen (the options file, the log
  // menu): that action then holds for every module, made before or after,
  // ask and fatal included, unless the module set its own.
  static unsigned char default_chosen[N_LOGLEV];

 private:
  void init_module(iofunctions *out);
  void log_level(int level, const char *fmt, va_list ap);
  void ask_text(int level, const char *prefix, const char *msg);
  void fatal_text(const char *prefix, const char *msg, int exit_status);

  int action_of(int level) const {
    return default_chosen[level] && !own_onoff[level] ? default_onoff[level] : onoff[level];
  }

  char *prefix;
  int onoff[N_LOGLEV];
  unsigned char own_onoff[N_LOGLEV];  // set through setonoff
  iofunctions *logio;
};

class iofunctions {
 public:
  iofunctions();
  explicit iofunctions(FILE *stream);
  explicit iofunctions(int fd);
  explicit iofunctions(const char *filename);
  ~iofunctions();
  iofunctions(const iofunctions &) = delete;
  iofunctions &operator=(const iofunctions &) = delete;

  void init();
  // "-" keeps standard error; any other name is created or emptied.
  void init_log(const char *filename);
  void init_log(FILE *stream);
  void init_log(int fd);
  void exit_log();
  void set_log_prefix(const char *templ);
  const char *get_log_prefix() const { return logprefix; }
  const char *get_logfn() const { return logfn; }
  FILE *get_stream() const { return logfd; }

  void out(int level, const char *module_prefix, const char *fmt, va_list ap);
  // out() with an already formatted message.
  void out_text(int level, const char *module_prefix, const char *msg);
  void flush();

  void set_log_action(int level, int action);
  void add_logfn(logfunctions *fn);
  void remove_logfn(logfunctions *fn);
  int get_n_logfns() const { return n_logfn; }
  logfunctions *get_logfn(int index) const;

  static const char *getlevel(int level);
  static const char *getaction(int action);

 private:
  void set_stream(FILE *stream, bool owned, const char *name, bool name_owned);

  int magic;
  char logprefix[KV_LOG_PREFIX_MAX + 1];
  FILE *logfd;
  bool logfd_owned;
  logfunctions *log;
  int n_logfn;
  logfunctions *logfn_list[KV_MAX_LOGFNS];
  const char *logfn;
  bool logfn_owned;
};

// The shared output (created with the first log module) and the general
// module (blank prefix). Both live for the whole process.
extern iofunctions *io;
extern logfunctions *genlog;
extern int Allocio;
extern uint8_t in_ask_already;

// Sources of the "%t" (emulated ticks) and "%i" (instruction pointer) escapes.
// The timer service and the processor install theirs; without one the escape
// writes 0. Each setter returns the source it replaces.
typedef uint64_t (*kv_log_value_fn)();
kv_log_value_fn kv_log_set_tick_source(kv_log_value_fn fn);
kv_log_value_fn kv_log_set_ip_source(kv_log_value_fn fn);

// Writes line centred in width columns (no newline).
void kv_center_print(FILE *stream, const char *line, int width);

#endif
