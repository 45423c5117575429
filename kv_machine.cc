// Machine build-up, run and teardown: one pass of the machine's life from the
// configured parameters to the processor loop and back, the shutdown, and the
// teardown between two passes when the framework asked for a restore.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/sal/SALInst.h"
#include "core/sal/kavro/kavro_hooks.h"
#include "cpu/cpu.h"
#include "gdbstub.h"
#include "gui/gui.h"
#include "gui/nogui.h"
#include "gui/save_restore.h"
#include "gui/siminterface.h"
#include "iodev/iodev.h"
#include "kv_main.h"
#include "load32bitOShack.h"
#include "logio.h"
#include "memory/memory.h"
#include "pc_system.h"

int kv_user_quit = 0;
uint8_t kv_cpu_count = 1;
int simulate_xapic = 0;
uint32_t apic_id_mask = 0xFF;

// The remote debugger is its own component; referenced weakly until it exists.

namespace {

// ------------------------------------------------------------- parameters

int64_t num(const char *path) {
  kv_param_num_c *p = SIM->get_param_num(path);
  return p ? p->get64() : 0;
}

bool flag(const char *path) { return num(path) != 0; }

const char *text(const char *path) {
  kv_param_string_c *p = SIM->get_param_string(path);
  return p && p->getptr() ? p->getptr() : "";
}

const char *choice(const char *path) {
  kv_param_enum_c *p = SIM->get_param_enum(path);
  const char *s = p ? p->get_selected() : nullptr;
  return s ? s : "";
}

void set_restore(bool on) {
  kv_param_bool_c *p = SIM->get_param_bool("general.restore");
  if (p) p->set(on ? 1 : 0);
}

const char *yes_no(const char *path) { return flag(path) ? "yes" : "no"; }

// ------------------------------------------------------------ the machine

void configuration_report() {
  for (int n = 0; n < 3; n++) genlog->info("%s", kv_identification_line(n));
  genlog->info("System configuration");
  genlog->info("  processors: %d (cores=%u, HT threads=%u)", 1, (unsigned)num("cpu.n_cores"),
               (unsigned)num("cpu.n_threads"));
  genlog->info("  A20 line support: %s", "yes");
  const char *msrs = text("cpu.msrs");
  if (msrs[0]) genlog->info("  load configurable MSRs from file \"%s\"", msrs);
  genlog->info("CPU configuration");
  genlog->info("  level: %d", 6);
  genlog->info("  SMP support: no");
  genlog->info("  APIC support: %s", "yes");
  genlog->info("  FPU support: %s", "yes");
  genlog->info("  MMX support: %s", yes_no("cpuid.mmx"));
  genlog->info("  3dnow! support: %s", "no");
  genlog->info("  SEP support: %s", yes_no("cpuid.sep"));
  genlog->info("  SSE support: %s", choice("cpuid.sse"));
  genlog->info("  XSAVE support: %s", yes_no("cpuid.xsave"));
  genlog->info("  AES support: %s", yes_no("cpuid.aes"));
  genlog->info("  MOVBE support: %s", yes_no("cpuid.movbe"));
  genlog->info("  x86-64 support: %s", "yes");
  genlog->info("  1G paging support: %s", yes_no("cpuid.1g_pages"));
  genlog->info("  MWAIT support: %s", yes_no("cpuid.mwait"));
  genlog->info("  VMX support: %d", 2);
  genlog->info("Optimization configuration");
  genlog->info("  RepeatSpeedups support: %s", "no");
  genlog->info("  Trace cache support: %s", "yes");
  genlog->info("  Fast function calls: %s", "yes");
  genlog->info("Devices configuration");
  genlog->info("  ACPI support: %s", "yes");
  genlog->info("  NE2000 support: %s", "yes");
  genlog->info("  PCI support: %s, enabled=%s", "yes", yes_no("pci.i440fx_support"));
  genlog->info("  SB16 support: %s", "yes");
  genlog->info("  USB support: %s", "yes");
  genlog->info("  VGA extension support: %s %s", "vbe", "cirrus");
}

// The log file. A restore pass keeps the log of the pass before it: the
// same file stays open, another one is appended to.
void open_log_file(bool restore) {
  const char *name = text("log.filename");
  if (name[0] != '-') {
    genlog->info("using log file %s", name);
    if (!restore) {
      io->init_log(name);
    } else if (!io->get_logfn() || strcmp(io->get_logfn(), name) != 0) {
      int fd = open(name, O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0)
        io->init_log(fd);
      else
        io->init_log(name);  // reports the failure and stays on standard error
    }
  }
  io->set_log_prefix(text("log.prefix"));
}

// The benchmark's end. The timer service's callback only sets the kill
// request, which the processor loop reads in its event handler; a guest
// that never raises an event (a plain jump loop) would run on, so the
// processor is made to look at once.
bool benchmark_ended = false;

void benchmark_timer_fired(void *this_ptr) {
  benchmark_ended = true;
  kv_pc_system_c::benchmarkTimer(this_ptr);
  kv_cpu.async_event |= 1;
}

// A kernel loaded directly is entered without the firmware: a system or
// display BIOS image that is not there is said, not a panic (which an
// options file may make fatal).
bool firmware_wanted(const char *path, const char *what) {
  if (num("boot_params.load32bitos.which") == 0 || (path[0] && access(path, R_OK) == 0)) return true;
  genlog->info("no %s image '%s': the directly loaded kernel runs without it", what, path);
  return false;
}

void load_images() {
  const char *bios = text("memory.standard.rom.path");
  if (firmware_wanted(bios, "system BIOS"))
    kv_mem.load_ROM(bios, (kv_phy_address)num("memory.standard.rom.addr"), 0);
  const char *vgabios = text("memory.standard.vgarom.path");
  if (firmware_wanted(vgabios, "display BIOS")) kv_mem.load_ROM(vgabios, 0xC0000, 1);
  char path[40], addr[40];
  for (int n = 1; n <= 4; n++) {
    snprintf(path, sizeof(path), "memory.optrom.%d.path", n);
    snprintf(addr, sizeof(addr), "memory.optrom.%d.addr", n);
    if (text(path)[0]) kv_mem.load_ROM(text(path), (kv_phy_address)num(addr), 2);
  }
  for (int n = 1; n <= 4; n++) {
    snprintf(path, sizeof(path), "memory.optram.%d.path", n);
    snprintf(addr, sizeof(addr), "memory.optram.%d.addr", n);
    if (text(path)[0]) kv_mem.load_RAM(text(path), (kv_phy_address)num(addr), 2);
  }
}

// What a machine that ran leaves behind: the processor's last state in the
// log, memory, timers and devices freed. The run counts as over before the
// devices go, so that nothing reaches them afterwards.
void shut_machine_down(bool dump_processor) {
  SIM->set_display_mode(DISP_MODE_CONFIG);
  if (dump_processor) kv_cpu_c::atexit();
  SIM->set_init_done(0);
  kv_mem.cleanup_memory();
  kv_pc_system.exit();
  genlog->info("restoring default signal behavior");
  kv_restore_signal_handlers();
}

// A saved state that cannot be used ends the run: running from the reset
// state instead would leave the framework's request standing, and the next
// pass would try the same folder again, and again.
[[noreturn]] void restore_failed(const char *message, bool machine_built, const char *why = "") {
  if (why[0])
    genlog->failure("%s: %s", message, why);
  else
    genlog->failure("%s", message);
  tesk::restore_kavro_request = 0;
  set_restore(false);
  if (machine_built) shut_machine_down(false);
  SIM->quit_sim(1);
  // quit_sim returns only without a quit point, which a pass always has.
  abort();
}

}  // namespace

int kv_begin_simulation(int, char *[]) {
  SIM->init_save_restore();
  if (flag("general.restore") && !SIM->restore_config())
    restore_failed("cannot restore configuration", false, kv_sr_refusal());
  if (!load_and_init_display_lib()) {
    genlog->panic("no gui module was loaded");
    return 0;
  }

  kv_cpu_count = (uint8_t)((uint8_t)num("cpu.n_processors") * (uint8_t)num("cpu.n_cores") *
                           (uint8_t)num("cpu.n_threads"));
  simulate_xapic = flag("cpuid.xapic");
  if (simulate_xapic) {
    apic_id_mask = 0xFF;
    if (kv_cpu_count == 255)
      genlog->panic("cpu: too many SMP threads defined, only %u threads supported by %sAPIC", 254u,
                    "x");
  } else {
    apic_id_mask = 0x0F;
    if (kv_cpu_count > 14)
      genlog->panic("cpu: too many SMP threads defined, only %u threads supported by %sAPIC", 14u,
                    "legacy ");
  }

  kv_init_hardware();
  const bool restored = flag("general.restore");
  // A restored machine is the machine: loading the image again would put the
  // guest back at its entry point.
  if (!restored && num("boot_params.load32bitos.which") != 0) kv_load32bitOSimagehack();

  SIM->set_init_done(1);
  if (kv_gui) {
    kv_gui->update_drive_status_buttons();
    if (!restored) kv_gui->statusbar_setitem(-1, 0, 0);
  }
  // Its change handler tells the display the mouse state.
  kv_param_bool_c *mouse = SIM->get_param_bool("keyboard_mouse.mouse.enabled");
  if (mouse) mouse->set(mouse->get());

  if (kv_dbg.gdbstub_enabled) {
    kv_gdbstub_init();
  } else {
    for (;;) {
      kv_cpu_c::cpu_loop(0);
      if (kv_pc_system.kill_kavro_request) break;
      if (tesk::restore_kavro_request) return 1;  // kvmain rebuilds the machine
    }
  }
  kv_poll_signal();
  genlog->info("cpu loop quit, shutting down simulator");
  kv_atexit();
  return 0;
}

void kv_init_hardware() {
  const bool restore = flag("general.restore");
  kv_pc_system.initialize((uint64_t)num("cpu.ips"));
  open_log_file(restore);
  configuration_report();

  if (!text("memory.standard.rom.path")[0])
    genlog->error("No romimage to load. Is your kavrorc file loaded/valid ?");

  int64_t benchmark = num("general.benchmark");
  if (benchmark != 0) {
    genlog->info("Kavro benchmark mode is ON (~%d millions of ticks)", (int)benchmark);
    kv_pc_system.register_timer_ticks(&kv_pc_system, benchmark_timer_fired,
                                      (uint64_t)benchmark * 1000000u, false, true,
                                      "benchmark.timer");
  }

  uint64_t size = (uint64_t)num("memory.standard.ram.size") << 20;
  uint64_t host = (uint64_t)num("memory.standard.ram.host_size") << 20;
  kv_mem.init_memory(size, host < size ? host : size);
  kv_reset_unopened_images();
  load_images();

  kv_cpu_c::initialize();
  kv_cpu_c::sanity_checks();
  kv_cpu_c::register_state();
  kv_devices.init(&kv_mem);
  // A mistyped image path would leave a guest without its medium running for
  // ever: each such image has been said, and the machine does not start.
  if (kv_unopened_images() != 0)
    restore_failed("an image named by the options cannot be opened: the run does not start", true);
  kv_pc_system.register_state();
  kv_devices.register_state();

  if (restore && !SIM->restore_logopts()) restore_failed("cannot restore log options", true);
  kv_pc_system.Reset(KV_RESET_HARDWARE);
  if (restore) {
    if (!SIM->restore_hardware()) restore_failed("cannot restore hardware state", true, kv_sr_refusal());
    kv_sr_after_restore_state();
  }

  // The display and the timer service have no signal work of their own.
  if (kv_gui) kv_gui->init_signal_handlers();
  kv_pc_system.start_timers();
  genlog->ldebug("kv_init_hardware is setting signal handlers");
  kv_install_signal_handlers();
}

int load_and_init_display_lib() {
  if (kv_gui) return 1;
  if (!strcmp(choice("general.config_interface"), "wx"))
    genlog->error("change of the config interface to wx not implemented yet");
  kv_param_enum_c *lib = SIM->get_param_enum("display.display_library");
  if (lib && !strcmp(choice("display.display_library"), "wx")) {
    genlog->error(
        "wxWidgets was not used as the configuration interface, so it cannot be used as the "
        "display library");
    lib->set(lib->get_min());
    if (!strcmp(choice("display.display_library"), "wx")) {
      genlog->panic("no alternative display libraries are available");
      return 0;
    }
    genlog->error("changing display library to '%s' instead", choice("display.display_library"));
  }
  if (!strcmp(choice("display.display_library"), "nogui"))
    libnogui_LTX_plugin_init(nullptr, PLUGTYPE_OPTIONAL, 0, nullptr);
  return 1;
}

int kv_atexit() {
  // A machine that is not running has nothing to shut down; a second call
  // does nothing.
  if (!SIM || !SIM->get_init_done()) return 1;
  shut_machine_down(true);
  return 0;
}

void kv_report_run_end(int exit_code) {
  const int sig = kv_stop_signal();
  const std::string &note = tesk::simulator.getRunEndNote();
  char what[160];
  if (sig != 0) {
    const char *name = sigabbrev_np(sig);
    snprintf(what, sizeof(what), "was stopped by signal %d (SIG%s)", sig, name ? name : "?");
  } else if (benchmark_ended) {
    kv_param_num_c *limit = SIM ? SIM->get_param_num("general.benchmark") : nullptr;
    snprintf(what, sizeof(what), "reached the -benchmark limit of %lld million ticks",
             limit ? (long long)limit->get64() : 0LL);
  } else if (tesk::simulator.runEndNoteAlways()) {
    snprintf(what, sizeof(what), "ended (exit code %d)", exit_code);
  } else {
    return;
  }
  char line[600];
  snprintf(line, sizeof(line), "the run %s after %llu instructions%s", what,
           (unsigned long long)kv_pc_system.instruction_count(), note.c_str());
  // The log may be a file; the terminal gets the line in any case, once.
  if (io && io->get_stream() != stderr) genlog->info("%s", line);
  fprintf(stderr, "kavro: %s\n", line);
  fflush(stderr);
}

void kv_stop_simulation() {
  kv_cpu.async_event = 1;
  kv_pc_system.kill_kavro_request = 1;
}

void kv_sr_after_restore_state() {
  kv_cpu_c::after_restore_state();
  kv_devices.after_restore_state();
  tesk::after_restore_state();
}

void kv_teardown_machine() {
  kv_devices.exit();
  kv_delete_siminterface();
  kv_mem.new_init();
  kv_mem.cleanup_memory();
  kv_destroy_display();
  kv_pc_system.delete_timers();
}
