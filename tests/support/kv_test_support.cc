/*
 * Runs commands with their standard streams on pipes and collects the result, with file,
 * scratch-folder and text helpers beside it. run_process forks, then one poll loop feeds the input
 * and gathers both outputs until all three pipes are closed, and only then waits for the exit
 * status. make_temp_dir notes its folders in made_dirs, which the exit handler remove_made_dirs
 * reads to delete them.
 */
#include "kv_test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "kv_test_paths.h"

extern char **environ;

namespace kvtest {

run_result_t run_process(const std::vector<std::string> &argv, const std::string &stdin_text,
                         const std::string &cwd, const std::vector<std::string> &extra_env)
{
  run_result_t r;
  int in[2], out[2], err[2];
  // Without pipes nothing is started and exit_code stays -1.
  if (pipe(in) || pipe(out) || pipe(err)) return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The copies on 0 to 2 remain. A child still holding in[1] would never see the end of its own
    // input.
    close(in[0]); close(in[1]); close(out[0]); close(out[1]); close(err[0]); close(err[1]);
    // _exit skips the exit handlers and stdio buffers inherited from the test process. A folder
    // that cannot be entered gives 127, the same code as a failed exec.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    // putenv keeps the pointer it gets, hence the copy. Only the child's environment changes.
    for (const auto &e : extra_env) putenv(strdup(e.c_str()));
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent must drop its write ends, or the reads below would never report end of file.
  close(in[0]); close(out[1]); close(err[1]);
  // A child may exit without reading its input; the write then fails and closes the pipe instead
  // of killing the test process. The setting stays in force afterwards.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  if (stdin_text.empty()) { close(in[1]); in[1] = -1; }
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open || in[1] >= 0) {
    struct pollfd p[3];
    // Slots in p, or -1 for a closed pipe: with output closed and the other two open, ie is 0 and
    // ii is 1.
    int n = 0, io = -1, ie = -1, ii = -1;
    if (out_open) { p[n] = {out[0], POLLIN, 0}; io = n++; }
    if (err_open) { p[n] = {err[0], POLLIN, 0}; ie = n++; }
    if (in[1] >= 0) { p[n] = {in[1], POLLOUT, 0}; ii = n++; }
    if (poll(p, n, -1) < 0) { if (errno == EINTR) continue; break; }
    // Any event counts, since a hangup can come without POLLIN and the read must still run to see
    // the end.
    if (io >= 0 && p[io].revents) {
      ssize_t k = read(out[0], buf, sizeof buf);
      if (k <= 0) out_open = false; else r.out.append(buf, k);
    }
    if (ie >= 0 && p[ie].revents) {
      ssize_t k = read(err[0], buf, sizeof buf);
      if (k <= 0) err_open = false; else r.err.append(buf, k);
    }
    if (ii >= 0 && p[ii].revents) {
      ssize_t k = write(in[1], stdin_text.data() + written, stdin_text.size() - written);
      // A partial write leaves the rest for the next round; closing after the last byte gives the
      // child its end of input.
      if (k <= 0 || (written += k) == stdin_text.size()) { close(in[1]); in[1] = -1; }
    }
  }
  close(out[0]); close(err[0]);
  if (in[1] >= 0) close(in[1]);
  int st = 0;
  waitpid(pid, &st, 0);
  // A child killed by SIGKILL, signal 9, gives 137.
  r.exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

std::string shell_output(const std::string &cmd, int *exit_code)
{
  run_result_t r = run_process({"/bin/sh", "-c", cmd});
  if (exit_code) *exit_code = r.exit_code;
  return r.out;
}

int open_fd_count()
{
  DIR *d = opendir("/proc/self/fd");
  if (!d) return -1;
  int n = 0;
  while (struct dirent *e = readdir(d))
    if (e->d_name[0] != '.') n++;
  closedir(d);
  return n - 1;  // the listing's own descriptor
}

std::string read_file(const std::string &path)
{
  // A file that cannot be opened reads as "", just like an empty one.
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> section_blocks(const std::string &text, const std::string &title)
{
  std::vector<std::string> blocks;
  // The title must fill its whole line, and a heading on the very first line of text is not found,
  // as no newline precedes it.
  const size_t at = text.find("\n## " + title + "\n");
  if (at == std::string::npos) return blocks;
  std::istringstream in(text.substr(at + 1));
  std::string line, pending_blank;
  bool inside = false;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    // A "### " line does not match, so subheadings stay within the section, though they end a
    // block.
    if (line.compare(0, 3, "## ") == 0) break;
    if (line.compare(0, 4, "    ") == 0) {
      if (!inside) blocks.emplace_back();
      inside = true;
      // Blank lines are held back until more indented text follows: "    a", "", "    b" gives
      // "a\n\nb\n", while blanks after the last line are dropped.
      blocks.back() += pending_blank + line.substr(4) + "\n";
      pending_blank.clear();
    } else if (inside && line.empty()) {
      pending_blank += "\n";
    } else {
      inside = false;
      pending_blank.clear();
    }
  }
  return blocks;
}

void write_file(const std::string &path, const std::string &data)
{
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}

// Scratch folders of a test process that passed are removed at its exit, so
// repeated suite runs do not fill the disk; a failed test keeps its folders
// for a look afterwards, and KV_KEEP_TMP=1 keeps them all.
namespace {
// A plain pointer, so no destructor empties the list before the exit handler reads it.
std::vector<std::string> *made_dirs;
pid_t made_by;

void remove_made_dirs()
{
  if (!made_dirs || getpid() != made_by) return;  // a forked child leaves them be
  const char *keep = getenv("KV_KEEP_TMP");
  if (keep && *keep && strcmp(keep, "0") != 0) return;
  if (!::testing::UnitTest::GetInstance()->Passed()) return;
  for (const std::string &d : *made_dirs) {
    // With an error code nothing is thrown; a folder that resists is left and the next one is
    // tried.
    std::error_code ec;
    std::filesystem::remove_all(d, ec);
  }
}
}  // namespace

std::string make_temp_dir(const std::string &tag)
{
  std::string base = std::string(KV_TEST_BUILD_DIR) + "/tmp";
  // The result is ignored because the folder usually exists already; mkdtemp fails if it is really
  // absent.
  mkdir(base.c_str(), 0755);
  std::string templ = base + "/" + tag + "-XXXXXX";
  std::vector<char> t(templ.begin(), templ.end());
  t.push_back('\0');
  // The shared base folder is returned without being listed, so the exit handler does not delete
  // other tests' folders.
  if (!mkdtemp(t.data())) return base;
  if (!made_dirs) {
    made_dirs = new std::vector<std::string>;
    made_by = getpid();
    atexit(remove_made_dirs);
  }
  made_dirs->push_back(t.data());
  return std::string(t.data());
}

size_t count_of(const std::string &hay, const std::string &needle)
{
  size_t n = 0;
  // An empty needle matches at every position and at the end, so it counts 3 in "ab".
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) n++;
  return n;
}

std::string hex_bytes(const uint8_t *p, size_t n)
{
  std::string s;
  // Exactly a space, two digits and the terminator.
  char t[4];
  for (size_t i = 0; i < n; i++) {
    snprintf(t, sizeof(t), "%s%02X", s.empty() ? "" : " ", p[i]);
    s += t;
  }
  return s;
}

}  // namespace kvtest
