// Main-loop benchmark: the integer loop of the guest bench_intloop run by the
// processor (flat 32-bit protected mode, the framework's hooks compiled in
// and idle) and the same loop body run natively on the host. Prints guest
// instructions per host second for both and their ratio.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_guest.h"
#include "bench/bench_loop.h"
#include "core/sal/Listener.h"
#include "core/sal/SALInst.h"

namespace {

// Must match tests/guests/bench_intloop.S (a second argument sets another
// count, e.g. for a run under valgrind).
uint32_t kIterations = 25000000;
// Runs of each emulated loop; the best counts.
const unsigned kRuns = 3;
uint64_t kGuestInstructions = 6ull * kIterations + 6;
const uint32_t kLoad = guestmachine::kLoad;

// The guest's loop body on the host, over the same data.
uint32_t native_loop(uint32_t n, uint32_t *data) {
  uint32_t acc = 0;
  __asm__ volatile(
      "1: addl %%ecx, %%eax\n\t"
      "movl (%%rsi), %%edx\n\t"
      "addl %%eax, %%edx\n\t"
      "movl %%edx, 4(%%rsi)\n\t"
      "decl %%ecx\n\t"
      "jnz 1b\n\t"
      : "+c"(n), "+a"(acc)
      : "S"(data)
      : "rdx", "memory", "cc");
  return acc;
}

// The guest code run from a reset kRuns times; the best host seconds (the
// host may be busy).
double best_run_seconds(const uint8_t *code, size_t size) {
  return kv_bench_best_loop(kRuns, code, size, [] {});
}

// What an operating system's lazy FPU switch does: set CR0.TS, clear it with
// CLTS. Six instructions per iteration; best host seconds of kRuns runs.
const uint32_t kTsIterations = 200000;
const uint64_t kTsInstructions = 6ull * kTsIterations + 4;
double ts_loop_seconds() {
  const uint8_t code[] = {
      0xB9, (uint8_t)kTsIterations, (uint8_t)(kTsIterations >> 8), (uint8_t)(kTsIterations >> 16),
      (uint8_t)(kTsIterations >> 24),  // mov ecx, iterations
      0x0F, 0x20, 0xC0,                // 1: mov eax, cr0
      0x83, 0xC8, 0x08,                // or eax, 8 (TS)
      0x0F, 0x22, 0xC0,                // mov cr0, eax
      0x0F, 0x06,                      // clts
      0x49,                            // dec ecx
      0x75, 0xF3,                      // jnz 1b
      0x66, 0xBA, 0x00, 0x89,          // mov dx, 0x8900
      0xEE};                           // out dx, al: the shutdown port ends the run
  return best_run_seconds(code, sizeof(code));
}

}  // namespace

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : KV_BENCH_GUEST_BIN;
  std::vector<uint8_t> image;
  if (!kv_bench_load_guest(path, &image)) {
    fprintf(stderr, "bench_cpu_loop: cannot read the guest image %s\n", path);
    return 1;
  }
  if (argc > 2) {
    kIterations = static_cast<uint32_t>(strtoul(argv[2], nullptr, 0));
    // The guest starts with movl $iterations, %ecx.
    if (kIterations == 0 || image.size() < 5 || image[0] != 0xB9) {
      fprintf(stderr, "bench_cpu_loop: iterations must be a number above 0, for the benchmark guest\n");
      return 1;
    }
    memcpy(&image[1], &kIterations, 4);
    kGuestInstructions = 6ull * kIterations + 6;
  }

  guestmachine::build();
  if (!kv_mem.dbg_set_mem(kLoad, (unsigned)image.size(), image.data())) {
    fprintf(stderr, "bench_cpu_loop: the guest image does not fit in guest memory\n");
    return 1;
  }
  const double emu_s = best_run_seconds(image.data(), image.size());
  // What every run does until its start point: one breakpoint waits, at an
  // address the loop never reaches.
  tesk::BPSingleListener pending(0xFFFFF000);
  tesk::simulator.addListener(&pending);
  const double pending_s = best_run_seconds(image.data(), image.size());
  tesk::simulator.removeListener(&pending);

  // The guest's result against the host's.
  uint32_t host_data[2] = {1, 0};
  auto t0 = std::chrono::steady_clock::now();
  const uint32_t acc = native_loop(kIterations, host_data);
  const double native_s = kv_bench_seconds_since(t0);
  uint32_t guest_data1 = 0;
  // bench_data follows the code; find it through the image's last 8 bytes.
  kv_mem.dbg_fetch_mem(&kv_cpu, kLoad + image.size() - 4, 4, (uint8_t *)&guest_data1);
  const bool same = kv_cpu.gen_reg[KV_64BIT_REG_RCX].dword.erx == 0 &&
                    kv_cpu.gen_reg[KV_64BIT_REG_RAX].byte.rl == 0x53u &&
                    guest_data1 == host_data[1] && acc != 0;

  const double emu_ips = kGuestInstructions / emu_s;
  const double native_ips = kGuestInstructions / native_s;
  printf("integer loop: %llu guest instructions (%u iterations of 6), best of %u runs\n",
         (unsigned long long)kGuestInstructions, kIterations, kRuns);
  printf("  emulator: %8.3f s  %8.1f M guest instructions per host second (hooks idle)\n", emu_s,
         emu_ips / 1e6);
  printf("  emulator: %8.3f s  %8.1f M guest instructions per host second (a breakpoint waits "
         "elsewhere), %.0f%% of idle\n",
         pending_s, kGuestInstructions / pending_s / 1e6, 100 * emu_s / pending_s);
  printf("  native:   %8.3f s  %8.1f M instructions per host second\n", native_s,
         native_ips / 1e6);
  printf("  emulator/native: %.4f (1 : %.1f)\n", emu_ips / native_ips, native_ips / emu_ips);
  // Collected by bench/run into its closing summary.
  printf("summary: %-40s %8.1f M guest instructions/s\n", "main loop, hooks idle", emu_ips / 1e6);
  printf("summary: %-40s %8.1f M guest instructions/s (%.0f%% of idle)\n",
         "main loop, a breakpoint waits elsewhere", kGuestInstructions / pending_s / 1e6,
         100 * emu_s / pending_s);
  if (!same) {
    fprintf(stderr, "bench_cpu_loop: the guest's result differs from the host's\n");
    return 1;
  }
  const double ts_s = ts_loop_seconds();
  printf("CR0.TS loop (mov cr0 setting TS, clts): %llu guest instructions, best of %u runs\n",
         (unsigned long long)kTsInstructions, kRuns);
  printf("  emulator: %8.4f s  %8.1f M guest instructions per host second\n", ts_s,
         kTsInstructions / ts_s / 1e6);
  return 0;
}
