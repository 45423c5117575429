// Machine build-up, run and teardown. These come with the machine itself;
// until then each entry point says that the machine is not built and reports
// failure. None of them pretends to run anything.
#include "gui/siminterface.h"
#include "kv_main.h"
#include "logio.h"

int kv_user_quit = 0;
uint8_t kv_cpu_count = 1;
int simulate_xapic = 0;
uint32_t apic_id_mask = 0xFF;

int kv_begin_simulation(int, char *[]) {
  genlog->panic("kv_begin_simulation: the machine is not built yet; nothing was run");
  return 0;
}

void kv_init_hardware() { genlog->panic("kv_init_hardware: the machine is not built yet"); }

int load_and_init_display_lib() {
  genlog->panic("load_and_init_display_lib: the display is not built yet");
  return 0;
}

int kv_atexit() {
  // A machine that is not running has nothing to shut down; a second call
  // does nothing.
  if (!SIM || !SIM->get_init_done()) return 1;
  genlog->panic("kv_atexit: the machine shutdown is not built yet");
  SIM->set_init_done(0);
  return 0;
}

void kv_stop_simulation() { genlog->panic("kv_stop_simulation: the machine is not built yet"); }

void kv_sr_after_restore_state() {
  genlog->panic("kv_sr_after_restore_state: the machine is not built yet");
}

void kv_teardown_machine() {
  // Only the simulator interface exists so far; the devices, guest memory,
  // the display and the timers join this list with the machine.
  kv_delete_siminterface();
}
