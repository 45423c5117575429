#include "experiments/generic-tracing/ProcessEnd.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace tesk {

namespace {
typedef std::vector<std::pair<process_end_fn, void *>> steps_t;

// Built on first use, never destroyed: the runner may come after the static
// destructors of this file's neighbours.
steps_t &steps() {
  static steps_t *s = new steps_t();
  return *s;
}

void runAtExit() { runProcessEndSteps(); }
}  // namespace

void addProcessEndStep(process_end_fn fn, void *arg) {
  static bool registered = false;
  if (!registered) {
    registered = std::atexit(&runAtExit) == 0;
  }
  for (const auto &s : steps())
    if (s.first == fn && s.second == arg) return;
  steps().emplace_back(fn, arg);
}

void removeProcessEndStep(process_end_fn fn, void *arg) {
  steps_t &s = steps();
  for (steps_t::iterator it = s.begin(); it != s.end(); ++it) {
    if (it->first == fn && it->second == arg) {
      s.erase(it);
      return;
    }
  }
}

void runProcessEndSteps() {
  steps_t &s = steps();
  while (!s.empty()) {
    std::pair<process_end_fn, void *> step = s.back();
    s.pop_back();
    step.first(step.second);
  }
}

}  // namespace tesk
