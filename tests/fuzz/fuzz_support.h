// What the fuzz targets share: a quiet log that reports and never stops the
// run, and a scratch folder of the process for the files a reader takes by
// path.
#ifndef KV_TESTS_FUZZ_FUZZ_SUPPORT_H
#define KV_TESTS_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_targets.h"

// Log output to /dev/null, every level's action "report" for every module:
// a panic a bad input provokes is the reader's answer, not the end of the
// run. Called again after a reader that may change the actions.
void kv_fuzz_quiet_logs();
// The process's scratch folder, made on first use and removed at exit.
const std::string &kv_fuzz_scratch();
// Writes size bytes to name inside the scratch folder; returns the path
// (a file that cannot be made is left for the reader to report).
std::string kv_fuzz_write_file(const std::string &name, const void *data, size_t size);
// Removes path and everything below it.
void kv_fuzz_remove_tree(const std::string &path);

// The files of a saved folder of the saved-state target's tree, each led by
// the byte that makes the target replace that file.
void kv_fuzz_saved_state_seeds(std::vector<std::vector<uint8_t>> *out);
// The seeds of the USB targets (uhci_schedule, usb_requests); nothing for
// another name.
void kv_fuzz_usb_seeds(const std::string &target, std::vector<std::vector<uint8_t>> *out);

#endif
