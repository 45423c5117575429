// Small helpers for process-level tests: run a command, capture its output.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvtest {

struct run_result_t {
  int exit_code = -1;     // exit status, or 128 + signal number
  std::string out;        // standard output
  std::string err;        // standard error
};

// Runs argv[0] with the arguments, in the working directory cwd (empty: the
// current one), with stdin_text on standard input. extra_env entries are
// "NAME=value" strings added to the environment.
run_result_t run_process(const std::vector<std::string> &argv,
                         const std::string &stdin_text = "",
                         const std::string &cwd = "",
                         const std::vector<std::string> &extra_env = {});

// Runs a shell command line and returns its standard output.
std::string shell_output(const std::string &cmd, int *exit_code = nullptr);
// The descriptors open in this process now, counted in-process: a child
// listing them would race with the pipes set up for it.
int open_fd_count();

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &data);

// A fresh empty directory under the build tree's tmp folder.
std::string make_temp_dir(const std::string &tag);

// The indented blocks of the markdown section "## title" of text, without
// their indentation; a blank line inside a block stays in it.
std::vector<std::string> section_blocks(const std::string &text, const std::string &title);

// How often needle occurs in hay, overlapping occurrences included.
size_t count_of(const std::string &hay, const std::string &needle);

// Bytes as "12 01 00 ...": two upper-case hex digits each, one space between.
std::string hex_bytes(const uint8_t *p, size_t n);
inline std::string hex_bytes(const std::string &b) { return hex_bytes((const uint8_t *)b.data(), b.size()); }
inline std::string hex_bytes(const std::vector<uint8_t> &b) { return hex_bytes(b.data(), b.size()); }

}  // namespace kvtest
