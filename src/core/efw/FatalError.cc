/*
 * Reports a fatal error, flushing both streams first because abort() need not do so.
 */
#include "core/efw/FatalError.h"

#include <cstdio>
#include <cstdlib>

namespace tesk {

void fatalError(const char *message, const char *file, int line) {
  fflush(stdout);
  fprintf(stderr, "FATAL ERROR: %s (%s:%d)\n", message, file, line);
  fflush(stderr);
  abort();
}

}  // namespace tesk
