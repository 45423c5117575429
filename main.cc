// Program entry: keep the arguments where the framework's start-up can edit
// them, then run the pass loop.
#include "kv_main.h"

int main(int argc, char *argv[]) {
  kv_startup_flags.argc = argc;
  kv_startup_flags.argv = argv;
  return kvmain();
}
