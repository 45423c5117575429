// The benchmarks that time a bare instruction loop in the processor's main
// loop, on the smallest machine (no device layer; port 0x8900 ends a run).
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
