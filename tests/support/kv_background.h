// Processes that run beside the test (kavro and its peers: socat, gdb, a
// terminal), loopback ports, and bounded waits on all of them.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/kv_test_support.h"

namespace kvtest {

struct background_t {
  pid_t pid = -1;
  std::string out_path, err_path;
  int exit_code = -1;  // once ended: as run_process's
  std::string out() const { return read_file(out_path); }
  std::string err() const { return read_file(err_path); }
};

// Starts argv in dir with standard input from stdin_path (empty: /dev/null)
// and standard output and error in dir/NAME.out and dir/NAME.err.
inline background_t spawn(const std::string &name, const std::vector<std::string> &argv,
                          const std::string &dir, const std::string &stdin_path = "") {
  background_t b;
  b.out_path = dir + "/" + name + ".out";
  b.err_path = dir + "/" + name + ".err";
  fflush(nullptr);
  b.pid = fork();
  if (b.pid == 0) {
    int in = open(stdin_path.empty() ? "/dev/null" : stdin_path.c_str(), O_RDONLY);
    int out = open(b.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(b.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // A process group of its own, so that a kill reaches its children too.
    setpgid(0, 0);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return b;
}

inline double now_seconds() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Polls cond every 10 ms for at most seconds; whether it came true.
inline bool wait_until(const std::function<bool()> &cond, double seconds) {
  const double end = now_seconds() + seconds;
  for (;;) {
    if (cond()) return true;
    if (now_seconds() > end) return false;
    usleep(10000);
  }
}

// Waits at most seconds for the process to end; kills its group when it
// does not (exit code 128 + SIGKILL). Returns whether it ended by itself.
inline bool wait_exit(background_t &b, double seconds) {
  if (b.pid < 0) return b.exit_code >= 0;
  int st = 0;
  bool ended = wait_until([&] { return waitpid(b.pid, &st, WNOHANG) == b.pid; }, seconds);
  if (!ended) {
    kill(-b.pid, SIGKILL);
    kill(b.pid, SIGKILL);
    waitpid(b.pid, &st, 0);
  }
  b.exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  b.pid = -1;
  return ended;
}

// A socket listening on a free loopback port (stored in *port), or -1.
inline int loopback_listener(int *port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a;
  memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  if (s < 0 || bind(s, (struct sockaddr *)&a, sizeof(a)) != 0 || listen(s, 4) != 0 ||
      getsockname(s, (struct sockaddr *)&a, &len) != 0) {
    if (s >= 0) close(s);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return s;
}

// A loopback TCP port that nothing listens on at this moment.
inline int free_tcp_port() {
  int port = -1;
  int s = loopback_listener(&port);
  if (s >= 0) close(s);
  return s >= 0 ? port : -1;
}

// The local addresses ("127.0.0.1", "0.0.0.0", ...) of the IPv4 sockets
// listening on port, from /proc/net/tcp.
inline std::vector<std::string> tcp_listeners(int port) {
  std::vector<std::string> found;
  FILE *f = fopen("/proc/net/tcp", "r");
  if (!f) return found;
  char line[512];
  if (!fgets(line, sizeof(line), f)) {
    fclose(f);
    return found;
  }
  while (fgets(line, sizeof(line), f)) {
    unsigned slot, addr, lport, raddr, rport, state;
    if (sscanf(line, " %u: %8X:%4X %8X:%4X %2X", &slot, &addr, &lport, &raddr, &rport,
               &state) != 6)
      continue;
    if ((int)lport != port || state != 0x0A) continue;
    struct in_addr in;
    in.s_addr = addr;  // the kernel prints the address in host order of its bytes
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &in, text, sizeof(text));
    found.push_back(text);
  }
  fclose(f);
  return found;
}

}  // namespace kvtest
