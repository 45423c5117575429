// The libFuzzer entry of the fuzz targets: one program for all of them, the
// target named by KV_FUZZ_TARGET ("list" prints the names). An empty corpus
// folder given on the command line is first filled with the target's seeds.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_seeds.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"

namespace {

kv_fuzz_fn_t target = nullptr;

bool empty_folder(const char *path) {
  DIR *d = opendir(path);
  if (!d) return false;
  bool empty = true;
  while (dirent *e = readdir(d)) empty &= e->d_name[0] == '.';
  closedir(d);
  return empty;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  const char *name = getenv("KV_FUZZ_TARGET");
  if (name && strcmp(name, "list") == 0) {
    for (const kv_fuzz_target_t *t = kv_fuzz_targets; t->name; t++) printf("%s\n", t->name);
    exit(0);
  }
  for (const kv_fuzz_target_t *t = kv_fuzz_targets; name && t->name; t++)
    if (strcmp(t->name, name) == 0) target = t->run;
  if (!target) {
    fprintf(stderr, "kv_fuzz: KV_FUZZ_TARGET names no target (\"list\" shows them)\n");
    exit(2);
  }
  for (int i = 1; i < *argc; i++) {
    const char *arg = (*argv)[i];
    if (arg[0] == '-' || !empty_folder(arg)) continue;
    const std::vector<std::vector<uint8_t>> seeds = kv_fuzz_seeds(name);
    for (size_t k = 0; k < seeds.size(); k++) {
      const std::string path = std::string(arg) + "/seed-" + std::to_string(k);
      FILE *f = fopen(path.c_str(), "wb");
      if (!f) continue;
      if (!seeds[k].empty()) fwrite(seeds[k].data(), 1, seeds[k].size(), f);
      fclose(f);
    }
  }
  kv_fuzz_quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return target(data, size); }
