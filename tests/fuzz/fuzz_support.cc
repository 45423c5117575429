// The fuzz targets' log set-up and scratch files.
#include "fuzz_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "logio.h"

// Gives fuzz targets a non-stopping log and one lazily made scratch folder. Log defaults are
// rewritten on every call, while the log opens once, as soon as io exists. Writing a file creates
// the folder on demand, and an exit handler removes the tree.
void kv_fuzz_quiet_logs() {
  static bool opened = false;
  if (!opened && io) {
    io->init_log("/dev/null");
    opened = true;
  }
  for (int l = 0; l < N_LOGLEV; l++) {
    logfunctions::default_onoff[l] = ACT_REPORT;
    logfunctions::default_chosen[l] = 1;
  }
  if (genlog)
    for (int l = 0; l < N_LOGLEV; l++) genlog->setonoff(l, l == LOGLEV_DEBUG ? ACT_IGNORE : ACT_REPORT);
}

namespace {

// Returning 0 keeps nftw walking even when a removal fails.
int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
  remove(path);
  return 0;
}

std::string scratch;

void remove_scratch() {
  if (!scratch.empty()) kv_fuzz_remove_tree(scratch);
}

}  // namespace

const std::string &kv_fuzz_scratch() {
  if (scratch.empty()) {
    const char *tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kv_fuzz_XXXXXX";
    // mkdtemp replaces the X's in place, so templ then holds the real path.
    if (!mkdtemp(&templ[0])) abort();
    scratch = templ;
    atexit(remove_scratch);
  }
  return scratch;
}

std::string kv_fuzz_write_file(const std::string &name, const void *data, size_t size) {
  const std::string path = kv_fuzz_scratch() + "/" + name;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return path;
  const char *p = (const char *)data;
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    // Short writes continue from p; an error leaves a truncated file whose path is still returned.
    if (n <= 0) break;
    p += n;
    size -= (size_t)n;
  }
  close(fd);
  return path;
}

void kv_fuzz_remove_tree(const std::string &path) {
  // FTW_DEPTH visits contents before their directory, since remove() needs it empty; FTW_PHYS
  // keeps symlinks from being followed outside the tree.
  nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}
