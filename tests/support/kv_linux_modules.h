// What the Linux guest tests that load drivers share: the host's kernel
// version and the paths of the modules scripts/linux-guest loads.
#pragma once
#include <initializer_list>
#include <string>
#include <sys/stat.h>

#include "support/kv_test_support.h"

namespace kvtest {

// The version of the kernel scripts/linux-guest boots (the newest in
// /boot), or "" when there is none.
inline std::string linux_kernel_version() {
  const run_result_t r =
      run_process({"sh", "-c", "ls -v /boot/vmlinuz-* 2>/dev/null | tail -n 1"});
  const std::string k = r.out.substr(0, r.out.find('\n'));
  const size_t at = k.find("/vmlinuz-");
  return at == std::string::npos ? "" : k.substr(at + 9);
}

// The modules below `base` of the host's module tree, as one list for
// KV_GUEST_MODULES. Returns false with the first missing path in `missing`.
inline bool linux_module_list(const std::string &base, std::initializer_list<const char *> names,
                              std::string *list, std::string *missing) {
  list->clear();
  for (const char *m : names) {
    const std::string path = base + m;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      *missing = path;
      return false;
    }
    *list += (list->empty() ? "" : " ") + path;
  }
  return true;
}

}  // namespace kvtest
