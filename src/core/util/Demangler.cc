/*
 * Wraps libiberty's demangler, which returns null for a name it cannot decode.
 */
#include "core/util/Demangler.h"

#include <cstdlib>

#include <libiberty/demangle.h>

namespace tesk {

constexpr const char Demangler::DEMANGLE_FAILED[];

bool Demangler::demangle(const std::string &name, std::string *out) {
  char *res = cplus_demangle(name.c_str(), DMGL_NO_OPTS);
  if (res == nullptr) return false;
  *out = res;
  // cplus_demangle allocates its result with malloc, so it is released here after copying.
  free(res);
  return true;
}

std::string Demangler::demangle(const std::string &name) {
  std::string out;
  if (!demangle(name, &out)) return DEMANGLE_FAILED;
  return out;
}

}  // namespace tesk
