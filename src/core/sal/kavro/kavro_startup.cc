// Start-up hook: hands the program's arguments to the controller, which takes
// its own "-Wt," arguments out and starts the selected experiment.
#include "core/sal/SALInst.h"
#include "core/sal/kavro/kavro_hooks.h"
#include "kv_main.h"

namespace tesk {

void simulator_startup() { simulator.startup(kv_startup_flags.argc, kv_startup_flags.argv); }

}  // namespace tesk
