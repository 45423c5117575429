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
