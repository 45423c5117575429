// The benchmark programs' guest images: a flat binary read whole.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

inline bool kv_bench_load_guest(const char *path, std::vector<uint8_t> *image) {
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) image->insert(image->end(), buf, buf + n);
  fclose(f);
  return !image->empty();
}

// One loop's figures beside its native copy, and the line `make bench` sums up.
inline void kv_bench_report_rate(const char *name, uint64_t instructions, unsigned runs, double emu_s,
                                 double native_s, double floor_m) {
  const double emu = instructions / emu_s / 1e6, native = instructions / native_s / 1e6;
  printf("%s: %llu guest instructions, best of %u runs\n", name, (unsigned long long)instructions, runs);
  printf("  emulator: %8.3f s  %8.1f M guest instructions per host second (floor %.0f M)%s\n", emu_s, emu, floor_m,
         emu < floor_m ? "  BELOW THE FLOOR" : "");
  printf("  native:   %8.3f s  %8.1f M instructions per host second; emulator/native 1 : %.1f\n", native_s, native,
         native / emu);
  printf("summary: %-40s %8.1f M guest instructions/s (floor %.0f M)\n", name, emu, floor_m);
}
