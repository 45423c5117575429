// The benchmarks that time a bare instruction loop in the processor's main
// loop, on the smallest machine (no device layer; port 0x8900 ends a run).
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/experiments/machine/guest_machine.h"

inline double kv_bench_seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline void kv_bench_put32(std::vector<uint8_t> &c, uint32_t v) {
  for (int k = 0; k < 4; k++) c.push_back((uint8_t)(v >> (8 * k)));
}

// The best time of `runs` runs of the code at guestmachine::kLoad, each from
// a reset into flat 32-bit protected mode, after which setup() writes the
// guest's data and sets what the loop needs besides.
template <typename S>
double kv_bench_best_loop(unsigned runs, const uint8_t *code, size_t size, S setup) {
  double best = 0;
  for (unsigned run = 0; run < runs; run++) {
    guestmachine::load(code, size);
    setup();
    auto t0 = std::chrono::steady_clock::now();
    kv_cpu_c::cpu_loop(0);
    const double s = kv_bench_seconds_since(t0);
    if (run == 0 || s < best) best = s;
  }
  return best;
}

// KV_BENCH_LOOP=word runs only the loops whose name holds word (one loop's
// host instruction count under a profiler).
inline bool kv_bench_selected(const char *name) {
  const char *only = getenv("KV_BENCH_LOOP");
  return !only || strstr(name, only) != nullptr;
}

// The integer loop of bench_cpu_loop (add eax, ecx; mov edx, [esi]; add
// edx, eax; mov [esi+4], edx; dec ecx; jnz) with ESI at data, in guest
// instructions per host second, best of runs: the yardstick of the
// floating-point loops' ratios.
inline double kv_bench_integer_rate(uint32_t iterations, uint32_t data, unsigned runs) {
  std::vector<uint8_t> code = {0xBE};
  kv_bench_put32(code, data);
  code.insert(code.end(), {0xDB, 0xE3, 0x31, 0xC0, 0xB9});  // fninit; xor eax, eax; mov ecx, n
  kv_bench_put32(code, iterations);
  code.insert(code.end(), {0x01, 0xC8, 0x8B, 0x16, 0x01, 0xC2, 0x89, 0x56, 0x04, 0x49, 0x75, 0xF4});
  code.insert(code.end(), {0x66, 0xBA, 0x00, 0x89, 0xEE});
  const uint8_t zero[8] = {};
  const double s = kv_bench_best_loop(runs, code.data(), code.size(),
                                      [&] { kv_mem.dbg_set_mem(data, sizeof zero, (uint8_t *)zero); });
  return (6.0 * iterations + 6) / s;
}

// A loop's best time of runs of run_once(), each run after a run of the
// integer loop, whose best rate over those runs goes to *integer_ips: on a
// host whose load drifts, the ratio then compares runs made under the same
// load, where runs of the one loop all made before those of the other would
// not.
template <typename F>
double kv_bench_best_after_integer(unsigned runs, uint32_t iterations, uint32_t data, double *integer_ips,
                                   F run_once) {
  double best = 0;
  *integer_ips = 0;
  for (unsigned run = 0; run < runs; run++) {
    const double ips = kv_bench_integer_rate(iterations, data, 1), s = run_once();
    if (ips > *integer_ips) *integer_ips = ips;
    if (run == 0 || s < best) best = s;
  }
  return best;
}

// A loop's rate against the integer loop's, and its "summary:" line.
inline void kv_bench_report_ratio(const char *name, uint64_t instructions, double emu_s, double integer_ips) {
  const double ratio = instructions / emu_s / integer_ips;
  printf("  against the integer loop (%.1f M per host second): %.2fx\n", integer_ips / 1e6, ratio);
  const std::string label = std::string(name) + " / integer loop";
  printf("summary: %-40s %8.2fx\n", label.c_str(), ratio);
}
