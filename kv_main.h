// Program entry: the start-up flags, the restartable pass loop and the
// command line, with the machine build-up, run and teardown entry points.
#ifndef KV_MAIN_H
#define KV_MAIN_H

#include <csetjmp>

#include "kavro.h"

struct kv_startup_flags_t {
  int argc;
  char **argv;
};

// The program's arguments; the framework's start-up removes its own ("-Wt,")
// from them before the emulator parses the rest.
extern kv_startup_flags_t kv_startup_flags;

// Set to 0 at the start of every pass; set to 1 when a quit was asked for.
extern int kv_user_quit;

// The options file named by "-f"/"-qf" or found by the search; kept across passes.
extern char *kavrorc_filename;

struct kv_debug_t {
  int interrupts;
  int exceptions;
  int debugger;
  int print_timestamps;
  int gdbstub_enabled;
  int apic;
  int record_io;
};
extern kv_debug_t kv_dbg;

// Start modes (general.start_mode).
#define KV_QUICK_START 200
#define KV_LOAD_START 201
#define KV_EDIT_START 202
#define KV_RUN_START 203

// Width of the banner and of the fatal message's rules.
#define KV_BANNER_WIDTH 72
#define KV_VERSION "1.0"

// Processor count, xAPIC mode and APIC id mask of the configured machine.
extern uint8_t kv_cpu_count;
extern int simulate_xapic;
extern uint32_t apic_id_mask;

class logfunctions;

// An image that the options name (disk, CD-ROM, floppy, ROM or RAM image)
// and that cannot be opened: the device's message goes to its log and to
// standard error, and the start stops once the machine is built. The count
// starts afresh with every machine.
void kv_image_unopened(logfunctions *log, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
unsigned kv_unopened_images();
void kv_reset_unopened_images();

int kvmain();
// The restartable pass loop of kvmain, after the framework's start-up.
int kv_run_passes();
int kv_init_main(int argc, char *argv[]);
void kv_print_header();
// Identification line n (0 to 2) of the banner, as the configuration report
// repeats them.
const char *kv_identification_line(int n);
void print_usage();
void kv_init_kv_dbg();
void kv_signal_handler(int signum);
// kv_signal_handler for SIGINT, SIGTERM and SIGHUP, and back to the defaults.
void kv_install_signal_handlers();
void kv_restore_signal_handlers();
// Called by the main loop: logs a signal that arrived since the last call.
void kv_poll_signal();
// The signal that asked the run to stop, or 0.
int kv_stop_signal();

// Machine build-up, run and teardown.
int kv_begin_simulation(int argc, char *argv[]);
void kv_init_hardware();
int kv_atexit();
int load_and_init_display_lib();
void kv_stop_simulation();
void kv_sr_after_restore_state();
// Tears the machine down between two passes of kvmain (restore).
void kv_teardown_machine();
// A run that a signal or the benchmark limit ended, or that ended before the
// experiment's start point, ends with exit code, and nothing on the terminal
// would say why: one line on standard error says it, with the instruction
// count.
void kv_report_run_end(int exit_code);

#endif
