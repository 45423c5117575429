// Program entry: the pass loop, the command line and the start-up banner.
#include "kv_main.h"

#include "logio.h"

kv_startup_flags_t kv_startup_flags = {0, nullptr};
int kv_user_quit = 0;
char *kavrorc_filename = nullptr;
kv_debug_t kv_dbg;

// The machine is built by a later component; until then the entry points
// say so and report failure.
int kv_atexit() {
  // Nothing was built, so there is nothing to shut down.
  return 1;
}
