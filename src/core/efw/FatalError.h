// The framework's assertions: a programming error prints "FATAL ERROR: " and
// its message on standard error and aborts the process.
#ifndef TESK_EFW_FATAL_ERROR_H
#define TESK_EFW_FATAL_ERROR_H

namespace tesk {
[[noreturn]] void fatalError(const char *message, const char *file, int line);
}  // namespace tesk

#define TESK_ASSERT(cond, message)                                     \
  do {                                                                 \
    if (__builtin_expect(!(cond), 0)) tesk::fatalError((message), __FILE__, __LINE__); \
  } while (0)

#endif
