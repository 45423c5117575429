// The framework's credit on the first line of the start-up banner.
#include <cstdio>
#include <cstring>

#include "core/sal/kavro/kavro_hooks.h"

namespace tesk {

namespace {
const char kCreditText[] = "TeskKavro 1.0, based on the ";
const size_t kCreditLine = 128;  // the banner passes at least this much
const size_t kKeptChars = 64;    // of the banner's own first line
bool s_creditsPending = true;
}  // namespace

void credits(char *line) {
  if (!s_creditsPending || line == nullptr) return;
  s_creditsPending = false;
  char buf[kCreditLine];
  memset(buf, 0, sizeof(buf));
  size_t n = strlen(kCreditText);
  memcpy(buf, kCreditText, n);
  size_t keep = strnlen(line, kKeptChars);
  memcpy(buf + n, line, keep);
  memcpy(line, buf, sizeof(buf));
}

}  // namespace tesk
