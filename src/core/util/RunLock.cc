#include "core/util/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace tesk {

namespace {

struct held_t {
  dev_t dev;
  ino_t ino;
  int fd;
};

// Never closed: closing would drop the lock before the process ends.
std::vector<held_t> &heldLocks() {
  static std::vector<held_t> *held = new std::vector<held_t>();
  return *held;
}

}  // namespace

RunLock lockForRun(const std::string &path, bool create, bool writePid) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT : 0), 0666);
  if (fd < 0) return RunLock::Unavailable;
  struct stat st;
  // A device or a pipe (/dev/null as the trace) is no file that two runs
  // could spoil for each other.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return RunLock::Unavailable;
  }
  for (const held_t &h : heldLocks()) {
    if (h.dev == st.st_dev && h.ino == st.st_ino) {
      close(fd);
      return RunLock::Held;
    }
  }
  int r;
  do {
    r = flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    const bool busy = errno == EWOULDBLOCK;
    close(fd);
    return busy ? RunLock::Busy : RunLock::Unavailable;
  }
  if (writePid && ftruncate(fd, 0) == 0) {
    char text[32];
    const int n = snprintf(text, sizeof(text), "%ld\n", static_cast<long>(getpid()));
    if (pwrite(fd, text, static_cast<size_t>(n), 0) != n) {
      // The lock holds without the number; a refusal then names no process.
    }
  }
  heldLocks().push_back(held_t{st.st_dev, st.st_ino, fd});
  return RunLock::Held;
}

std::string lockHolder(const std::string &path) {
  FILE *f = fopen(path.c_str(), "re");
  if (f == nullptr) return "";
  char text[32] = "";
  const bool read = fgets(text, sizeof(text), f) != nullptr;
  fclose(f);
  std::string pid;
  for (const char *p = text; read && *p >= '0' && *p <= '9'; ++p) pid += *p;
  return pid;
}

std::string stateFolderLockPath(const std::string &folder) { return folder + "/.lock"; }

}  // namespace tesk
