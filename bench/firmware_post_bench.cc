// Firmware benchmark: Debian's system BIOS through POST to INT 19h on the
// default machine, through the built program. Prints the host seconds of
// the run (best of three, start-up included) and the emulated instructions
// POST executes (counted in a trace of the whole run): a regression signal
// for the device paths the firmware polls.
#include <chrono>
#include <cstdio>
#include <string>

#include "plugins/trace_support.h"
#include "support/kv_firmware_run.h"
#include "support/kv_test_support.h"

int main() {
  const std::string dir = kvtest::make_temp_dir("bench_firmware_post");
  const kvtest::firmware_machine_t m;
  double best = 0;
  for (int round = 0; round < 3; round++) {
    const auto t0 = std::chrono::steady_clock::now();
    const kvtest::firmware_run_t r =
        kvtest::run_firmware("post", dir, m, {"--start-address=0xe6f2", "--end-address=0xff53"}, 120);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r.exit_code != 0) {
      fprintf(stderr, "%s\n", r.describe().c_str());
      return 1;
    }
    if (round == 0 || s < best) best = s;
  }
  // From the first instruction to the INT 19h entry, every instruction.
  const kvtest::firmware_run_t r = kvtest::run_firmware("post traced", dir, m, {"--end-address=0xe6f2"}, 300);
  if (r.exit_code != 0) {
    fprintf(stderr, "%s\n", r.describe().c_str());
    return 1;
  }
  const tracetest::trace_t t = tracetest::readTrace(dir + "/trace.pb");
  unsigned long long instructions = 0;
  for (const Trace_Event &e : t.records) instructions += tracetest::isInstruction(e) ? 1 : 0;
  printf("firmware POST to INT 19h, default machine: %.2f host s, %llu emulated instructions\n", best,
         instructions);
  printf("summary: %-40s %8.2f host s  %6.2f M instructions\n", "firmware POST to INT 19h", best,
         instructions / 1e6);
  return 0;
}
