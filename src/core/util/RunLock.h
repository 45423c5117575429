// Files that one run at a time may use: a trace file being written, the lock
// file of a saved-state folder. The lock is an advisory whole-file lock held
// until the process ends, so the kernel drops it when a run dies however it
// ends, and a killed run never leaves a folder that cannot be used again.
#ifndef TESK_UTIL_RUNLOCK_H
#define TESK_UTIL_RUNLOCK_H

#include <string>

namespace tesk {

enum class RunLock {
  Held,        // this process holds it (also when it did already)
  Busy,        // another live process holds it
  Unavailable  // no lock to take: missing, not a plain file, cannot be opened
};

// Takes the lock of the file at path for the rest of the process. create
// makes the file when it is missing (nothing is truncated). A lock taken
// again is the one already held. With writePid the file then holds the
// process number, so that a refusal can name the run it waits for.
RunLock lockForRun(const std::string &path, bool create, bool writePid);

// The process number a lock file written with writePid names, or "".
std::string lockHolder(const std::string &path);

// The lock file inside a saved-state folder.
std::string stateFolderLockPath(const std::string &folder);

}  // namespace tesk

#endif
