// Runs part of the program in a forked child of the test process, with its
// standard streams in files, so that a pass that quits, exits or crashes
// ends the child and not the suite.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/kv_test_support.h"

namespace kvtest {

// Runs body in a child whose working directory and HOME are dir, standard
// input stdin_path (empty: /dev/null), standard output and error the files
// dir/stdout.txt and dir/stderr.txt. The child gets SIGALRM after
// alarm_seconds, so one that never ends fails its case instead of hanging;
// body's result (0 to 255) is its exit status. The exit code is 128 + the
// signal number when the child was killed.
inline run_result_t run_in_child(const std::string &dir, unsigned alarm_seconds,
                                 const std::function<int()> &body,
                                 const std::string &stdin_path = "") {
  const std::string out_path = dir + "/stdout.txt", err_path = dir + "/stderr.txt";
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(stdin_path.empty() ? "/dev/null" : stdin_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    clearerr(stdin);
    setenv("HOME", dir.c_str(), 1);
    alarm(alarm_seconds);
    const int rc = body();
    fflush(nullptr);
    _exit(rc & 0xff);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  run_result_t r;
  r.exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

// The C argument vector of program name with args, null-terminated; its
// strings are those of args, which must outlive it.
inline std::vector<char *> c_argv(const char *name, const std::vector<std::string> &args) {
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(name));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace kvtest
