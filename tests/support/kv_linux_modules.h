// What the Linux guest tests that load drivers share: the host's kernel
// version and the paths of the modules scripts/linux-guest loads.
#pragma once
#include <initializer_list>
#include <string>
#include <sys/stat.h>

#include "kv_test_paths.h"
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

// Makes the guest of scripts/linux-guest in dir with these modules and
// /init commands, appends `options` to its options file and boots it with
// kavro, bounded by `ticks` (millions) and `host_seconds`. Returns the run;
// *serial gets the guest's console. A failed build of the guest is a run
// whose exit code is the script's and whose err says why.
inline run_result_t linux_guest_boot(const std::string &dir, const std::string &modules,
                                     const std::string &init, const std::string &options,
                                     const char *ticks, unsigned host_seconds,
                                     std::string *serial) {
  run_result_t script = run_process({"env", "KV_GUEST_MODULES=" + modules, "KV_GUEST_INIT=" + init,
                                     std::string(KV_TEST_SOURCE_DIR) + "/scripts/linux-guest", dir});
  if (script.exit_code != 0) {
    script.err = "scripts/linux-guest failed: " + script.out + script.err;
    if (script.exit_code == 1) script.exit_code = 2;  // never mistaken for the run's exit 1
    return script;
  }
  write_file(dir + "/kavrorc", read_file(dir + "/kavrorc") + options);
  const run_result_t run = run_process(
      {"timeout", "-s", "KILL", std::to_string(host_seconds), dir + "/run", "-benchmark", ticks},
      "", dir, {"HOME=" + dir, std::string("KAVRO=") + KV_TEST_BINARY});
  *serial = read_file(dir + "/serial.txt");
  return run;
}

}  // namespace kvtest
