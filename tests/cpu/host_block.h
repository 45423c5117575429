// The 64-bit blocks that a guest runs through kavro and the test runs
// natively: a block's flat image in an executable buffer of this process,
// and its log printed the way the guest prints it on port 0xE9.
#pragma once
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"

namespace hostblock {

const size_t kCodeBytes = 1 << 16;

// The guest image `name`.bin in a fresh executable buffer of kCodeBytes;
// null, with the reason in *why, when there is none.
inline void *load(const std::string &name, std::string *why) {
  const std::string image = kvtest::read_file(std::string(KV_TEST_GUEST_DIR) + "/" + name + ".bin");
  if (image.empty() || image.size() > kCodeBytes) {
    *why = "no " + name + ".bin";
    return nullptr;
  }
  void *code = mmap(nullptr, kCodeBytes, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (code == MAP_FAILED) {
    *why = "no executable buffer";
    return nullptr;
  }
  memcpy(code, image.data(), image.size());
  __builtin___clear_cache((char *)code, (char *)code + image.size());
  return code;
}

inline void unload(void *code) { munmap(code, kCodeBytes); }

// The 64-bit words from log up to the address end, one 16-digit hex line each.
inline std::string log_lines(const uint64_t *log, uint64_t end) {
  std::string out;
  for (const uint64_t *p = log; (uint64_t)(uintptr_t)p < end; p++) {
    char line[24];
    snprintf(line, sizeof(line), "%016llx\n", (unsigned long long)*p);
    out += line;
  }
  return out;
}

}  // namespace hostblock
