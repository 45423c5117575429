// Program entry: the restartable pass loop, the command line, the start-up
// banner and the SIGINT handler.
#include "kv_main.h"

#include <clocale>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "core/sal/kavro/kavro_hooks.h"
#include "cpu/cpu.h"
#include "gui/siminterface.h"
#include "gui/textconfig.h"
#include "logio.h"
#include "pc_system.h"
#include "plugin.h"

kv_startup_flags_t kv_startup_flags = {0, nullptr};
char *kavrorc_filename = nullptr;
kv_debug_t kv_dbg;

namespace {

// The quit jump point of the current pass (quit_sim jumps here with 1).
jmp_buf context;

// Set by the signal handler, logged by kv_poll_signal outside signal context.
volatile sig_atomic_t pending_signal = 0;
// The signal that asked the run to stop; a second SIGINT then ends it at once.
volatile sig_atomic_t stop_signalled = 0;

const char kUsage[] =
    "Usage: kavro [flags] [kavrorc options]\n"
    "\n"
    "  -n               no configuration file\n"
    "  -f configfile    specify configuration file\n"
    "  -q               quick start (skip configuration interface)\n"
    "  -benchmark n     run kavro in benchmark mode for millions of emulated ticks\n"
    "  -r path          restore the Kavro state from path\n"
    "  -log filename    specify Kavro log file name\n"
    "  --help           display this help and exit\n"
    "\n"
    "The options file's directives, their parameters, values and defaults\n"
    "are described in " KV_OPTIONS_REFERENCE " of the kavro source tree.\n";

const char *const kIdentification[3] = {
    "Kavro x86-64 PC emulator " KV_VERSION,
    "Built with the tesk experiment framework",
    "Compiled on " __DATE__ " at " __TIME__,
};

void set_num(const char *path, int64_t value) {
  kv_param_num_c *p = SIM->get_param_num(path);
  if (p) p->set(value);
}

void set_bool(const char *path, bool value) {
  kv_param_bool_c *p = SIM->get_param_bool(path);
  if (p) p->set(value ? 1 : 0);
}

void set_string(const char *path, const char *value) {
  kv_param_string_c *p = SIM->get_param_string(path);
  if (p) p->set(value);
}

bool get_bool(const char *path) {
  kv_param_bool_c *p = SIM->get_param_bool(path);
  return p && p->get() != 0;
}

// start_mode is an enumeration with the values 200 to 203.
void set_start_mode(int mode) {
  kv_param_enum_c *p = SIM->get_param_enum("general.start_mode");
  if (p) p->set(mode);
}

int get_start_mode() {
  kv_param_enum_c *p = SIM->get_param_enum("general.start_mode");
  return p ? (int)p->get64() : KV_RUN_START;
}

// A decimal 32-bit signed number, the whole text.
bool parse_int32(const char *text, int32_t *out) {
  if (!text || !*text) return false;
  char *end = nullptr;
  long long v = strtoll(text, &end, 10);
  if (*end || v < INT32_MIN || v > INT32_MAX) return false;
  *out = (int32_t)v;
  return true;
}

}  // namespace

namespace {
unsigned unopened_images = 0;
}

void kv_image_unopened(logfunctions *log, const char *fmt, ...) {
  char msg[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof(msg), fmt, ap);
  va_end(ap);
  unopened_images++;
  (log ? log : genlog)->failure("%s", msg);
}

unsigned kv_unopened_images() { return unopened_images; }

void kv_reset_unopened_images() { unopened_images = 0; }

const char *kv_identification_line(int n) { return n >= 0 && n < 3 ? kIdentification[n] : ""; }

void kv_init_kv_dbg() { memset(&kv_dbg, 0, sizeof(kv_dbg)); }

void print_usage() {
  fputs(kUsage, stderr);
  fflush(stderr);
}

void kv_print_header() {
  char rule[KV_BANNER_WIDTH + 1];
  memset(rule, '=', KV_BANNER_WIDTH);
  rule[KV_BANNER_WIDTH] = 0;
  printf("%s\n", rule);
  for (const char *text : kIdentification) {
    char line[128];
    snprintf(line, sizeof(line), "%s", text);
    tesk::credits(line);
    line[sizeof(line) - 1] = 0;
    kv_center_print(stdout, line, KV_BANNER_WIDTH);
    printf("\n");
  }
  printf("%s\n", rule);
  fflush(stdout);
}

int kv_init_main(int argc, char *argv[]) {
  if (!io) io = new iofunctions(stderr);
  if (!genlog) genlog = new logfunctions(io);
  kv_init_kv_dbg();
  kv_init_options();
  kv_print_header();
  set_start_mode(KV_RUN_START);
  bool load_rcfile = true;

  int arg = 1;
  // The value of a flag; when it is missing, the panic, and parsing ends with
  // nothing left for the options lines.
  auto value = [&](const char *missing) -> const char * {
    if (arg + 1 < argc) return argv[++arg];
    genlog->panic("%s", missing);
    arg = argc;
    return nullptr;
  };
  for (; arg < argc; arg++) {
    const char *a = argv[arg];
    const char *v;
    if (!strcmp(a, "--help") || !strncmp(a, "-h", 2)) {
      print_usage();
      SIM->quit_sim(0);
    } else if (!strcmp(a, "-n")) {
      load_rcfile = false;
    } else if (!strcmp(a, "-q")) {
      set_start_mode(KV_QUICK_START);
    } else if (!strcmp(a, "-log")) {
      if (!(v = value("-log must be followed by a filename"))) break;
      set_string("log.filename", v);
    } else if (!strcmp(a, "-f")) {
      if (!(v = value("-f must be followed by a filename"))) break;
      kavrorc_filename = const_cast<char *>(v);
    } else if (!strcmp(a, "-qf")) {
      set_start_mode(KV_QUICK_START);
      if (!(v = value("-qf must be followed by a filename"))) break;
      kavrorc_filename = const_cast<char *>(v);
    } else if (!strcmp(a, "-benchmark")) {
      set_start_mode(KV_QUICK_START);
      if (!(v = value("-benchmark must be followed by a number"))) break;
      // A value that is no decimal number would leave the run without the
      // bound its user asked for: the start ends here.
      int32_t n;
      if (parse_int32(v, &n)) {
        set_num("general.benchmark", n);
      } else {
        genlog->panic("-benchmark must be followed by a number");
        fprintf(stderr, "kavro: -benchmark '%s': the value is not a decimal number of million ticks: the run does not start\n", v);
        fflush(stderr);
        SIM->quit_sim(1);
      }
    } else if (!strcmp(a, "-r")) {
      if (!(v = value("-r must be followed by a path"))) break;
      set_start_mode(KV_QUICK_START);
      set_bool("general.restore", true);
      set_string("general.restore_path", v);
    } else if (a[0] == '-') {
      print_usage();
      genlog->panic("command line arg '%s' was not understood", a);
    } else {
      break;  // this and every later argument are options-file lines
    }
  }

  if (tesk::restore_kavro_request) {
    set_bool("general.restore", true);
    set_start_mode(KV_QUICK_START);
    set_string("general.restore_path", tesk::sr_path.c_str());
  }

  plugin_startup();

  bool restore = get_bool("general.restore");
  const unsigned range_reports = kv_param_num_c::range_reports;
  if (!restore) {
    bool loaded = false;
    if (load_rcfile) {
      if (!kavrorc_filename) kavrorc_filename = kv_find_kavrorc();
      if (kavrorc_filename) {
        // A file with an error is no file to start from, nor to edit in the
        // menus as if it had been read.
        loaded = kv_read_configuration(kavrorc_filename) == 0;
        if (!loaded) {
          fprintf(stderr, "kavro: %s (see %s)\n", kv_read_error(), KV_OPTIONS_REFERENCE);
          fflush(stderr);
          SIM->quit_sim(1);
        }
      }
    }
    if (!loaded) {
      if (get_start_mode() == KV_QUICK_START) {
        if (SIM->test_for_text_console())
          genlog->error("Switching off quick start, because no configuration file was found.");
        else
          genlog->panic("Unable to start Kavro without a kavrorc.txt and without a text console");
      }
      set_start_mode(KV_LOAD_START);
    }
  }

  if (restore) {
    if (arg < argc) genlog->error("WARNING: kavrorc options are ignored in restore mode!");
    return 0;
  }
  if (kv_parse_cmdline(arg, argc, argv) != 0) {
    genlog->panic("There were errors while parsing the command line");
    fprintf(stderr, "kavro: %s (see %s)\n", kv_read_error(), KV_OPTIONS_REFERENCE);
    fflush(stderr);
    return -1;
  }
  // A value outside its range would be kept and used (a memory size the
  // host cannot give, a divisor of 0): such options do not start a run.
  if (kv_param_num_c::range_reports != range_reports) {
    genlog->failure("options with a value out of range: the run does not start");
    SIM->quit_sim(1);
  }
  return 0;
}

namespace {

// "--help" or "-h..." among the emulator's own flags (the framework's "-Wt,"
// arguments aside), read with the same grammar as kv_init_main.
bool emulator_help_wanted(int argc, char *argv[]) {
  bool value_next = false;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (!a || !strncmp(a, "-Wt,", 4)) continue;
    if (value_next) {
      value_next = false;
      continue;
    }
    if (!strcmp(a, "--help") || !strncmp(a, "-h", 2)) return true;
    if (a[0] != '-') return false;  // the options lines begin
    value_next = !strcmp(a, "-log") || !strcmp(a, "-f") || !strcmp(a, "-qf") ||
                 !strcmp(a, "-benchmark") || !strcmp(a, "-r");
  }
  return false;
}

}  // namespace

int kvmain() {
  // The emulator's usage, then the experiment's: the experiment prints its
  // own for "--help" and ends the run with 0, before it would ask for the
  // end point that a request for help does not give.
  if (emulator_help_wanted(kv_startup_flags.argc, kv_startup_flags.argv)) {
    print_usage();
    static char help[] = "-Wt,--help";
    char **argv = new char *[kv_startup_flags.argc + 2];
    for (int i = 0; i < kv_startup_flags.argc; i++) argv[i] = kv_startup_flags.argv[i];
    argv[kv_startup_flags.argc] = help;
    argv[kv_startup_flags.argc + 1] = nullptr;
    kv_startup_flags.argc++;
    kv_startup_flags.argv = argv;
  }
  tesk::simulator_startup();
  const int code = kv_run_passes();
  kv_report_run_end(code);
  return code;
}

int kv_run_passes() {
  for (;;) {
    setlocale(LC_ALL, "");
    kv_user_quit = 0;
    kv_init_siminterface();
    if (setjmp(context) != 0) break;  // quit_sim: the pass is over
    SIM->set_quit_context(&context);
    if (kv_init_main(kv_startup_flags.argc, kv_startup_flags.argv) < 0) {
      SIM->set_quit_context(nullptr);
      return 1;  // the command line's options had errors: nothing was run
    }

    const char *ci_name = "textconfig";
    kv_param_enum_c *ci_param = SIM->get_param_enum("general.config_interface");
    if (ci_param) ci_name = ci_param->get_selected();
    if (!strcmp(ci_name, "textconfig"))
      init_text_config_interface();
    else if (!strcmp(ci_name, "win32config"))
      genlog->panic("configuration interface 'win32config' not present");
    else
      genlog->panic("unsupported configuration interface '%s'", ci_name);
    if (ci_param) ci_param->set_enabled(0);

    int status = SIM->configuration_interface(ci_name, CI_START);
    kv_poll_signal();
    // A restore builds the machine again from the saved state; an interface
    // that failed would only fail again, so that ends the loop instead.
    if (tesk::restore_kavro_request && status == CI_OK) {
      kv_teardown_machine();
      continue;
    }
    if (status == CI_ERR_NO_TEXT_CONSOLE)
      genlog->panic("Kavro needed the text console, but it was not usable");
    // The interface gave up without quitting through quit_sim: that run
    // failed, whatever exit code was stored.
    if (status != CI_OK && SIM->get_exit_code() == 0) {
      SIM->set_quit_context(nullptr);
      return 1;
    }
    break;
  }
  SIM->set_quit_context(nullptr);
  return SIM->get_exit_code();
}

// SIGINT, SIGTERM and SIGHUP end the run through the stop flag at the next
// instruction boundary, so the experiment's files are closed complete by the
// normal exit. Logging is not safe in signal context: kv_poll_signal writes
// the line from the main loop. A second SIGINT while stopping ends the
// process at once.
void kv_signal_handler(int signum) {
  if (stop_signalled && signum == SIGINT) {
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
    return;
  }
  stop_signalled = signum;
  pending_signal = signum;
  kv_pc_system.kill_kavro_request = 1;
  kv_cpu.async_event |= 1;
}

void kv_install_signal_handlers() {
  signal(SIGINT, kv_signal_handler);
  signal(SIGTERM, kv_signal_handler);
  signal(SIGHUP, kv_signal_handler);
  // A signal that came while the machine was being built again (a restore
  // pass clears the stop flag) still stops it.
  if (stop_signalled) kv_stop_simulation();
}

void kv_restore_signal_handlers() {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
}

int kv_stop_signal() { return stop_signalled; }

void kv_poll_signal() {
  int sig = pending_signal;
  if (!sig) return;
  pending_signal = 0;
  if (!SIM || SIM->is_sim_thread())
    genlog->panic("SIGNAL %u caught", (unsigned)sig);
  else
    genlog->info("kv_signal_handler: ignored sig %d because it wasn't called from the simulator thread",
                 sig);
}
