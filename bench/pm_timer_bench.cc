// PM-timer benchmark: firmware's only clock once it has found ACPI is a
// tight loop of doubleword reads of the PM timer port. The guest
// bench_portread reads the PM timer (0xB008, the ACPI function programmed
// as firmware does) and then a port no device claims, on a machine with the
// whole device layer; prints host nanoseconds per loop iteration of each and
// their ratio (the PM timer's goal: at most twice an unclaimed port).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "config.h"
#include "bench/bench_machine.h"
#include "cpu/cpu.h"
#include "cpu/decoder.h"
#include "gui/siminterface.h"
#include "iodev/iodev.h"
#include "memory/memory.h"
#include "pc_system.h"
#include "tests/cpu/loop_machine.h"

namespace {

// Must match tests/guests/bench_portread.S.
const uint32_t kReads = 2000000;
const unsigned kRuns = 3;
const uint32_t kLoad = 0x100000;

// Best of kRuns: seconds for the guest's loop over port.
double run_loop(const std::vector<uint8_t> &image, uint16_t port, uint32_t *last) {
  double best = 0;
  for (unsigned run = 0; run < kRuns; run++) {
    kv_bench_restart(image, kLoad);
    kv_cpu.gen_reg[KV_64BIT_REG_RDX].dword.erx = port;
    auto t0 = std::chrono::steady_clock::now();
    kv_cpu_c::cpu_loop(0);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (run == 0 || s < best) best = s;
  }
  *last = kv_cpu.gen_reg[KV_64BIT_REG_RAX].dword.erx;
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : KV_BENCH_GUEST_BIN;
  std::vector<uint8_t> image;
  if (!kv_bench_machine("bench_pm_timer", path, 1000000, &image)) return 1;
  kv_bench_devices(0x404);
  // Firmware's programming of the ACPI function: PM base 0xB000, enabled.
  kv_bench_pci_write(0x0B, 0x40, 0xB001, 4);
  kv_bench_pci_write(0x0B, 0x80, 0x01, 1);

  uint32_t pm_last = 0, unclaimed_last = 0;
  const double pm_s = run_loop(image, 0xB008, &pm_last);
  const double unclaimed_s = run_loop(image, 0x0100, &unclaimed_last);
  const double pm_ns = pm_s * 1e9 / kReads, unclaimed_ns = unclaimed_s * 1e9 / kReads;
  printf("port reads: %u doubleword reads in a loop of 3 instructions, best of %u runs\n", kReads,
         kRuns);
  printf("  PM timer (0xB008):    %7.1f ns per read (with its loop's two instructions)\n", pm_ns);
  printf("  unclaimed port:       %7.1f ns per read (with its loop's two instructions)\n",
         unclaimed_ns);
  printf("  PM timer / unclaimed: %.2f (goal: at most 2)\n", pm_ns / unclaimed_ns);
  if (unclaimed_last != 0xFFFFFFFFu || pm_last == 0xFFFFFFFFu) {
    fprintf(stderr, "bench_pm_timer: the reads did not reach the devices (0x%x, 0x%x)\n",
            pm_last, unclaimed_last);
    return 1;
  }
  return 0;
}
