// Readable names of mangled C++ symbols.
#ifndef TESK_UTIL_DEMANGLER_H
#define TESK_UTIL_DEMANGLER_H

#include <string>

namespace tesk {

class Demangler {
 public:
  static constexpr const char DEMANGLE_FAILED[] = "[Demangler] Demangle failed.";
  // The demangled name without parameter lists (so "Foo::bar"), or
  // DEMANGLE_FAILED for a name that is not mangled (every plain C name).
  static std::string demangle(const std::string &name);
  // The same, with success reported apart from the text.
  static bool demangle(const std::string &name, std::string *out);
};

}  // namespace tesk

#endif
