// Small host services.
#include "osdep.h"

#include <sys/time.h>

#include <cstring>

char *kv_strrev(char *text) {
  if (!text || !*text) return text;
  char *p1 = text;
  char *p2 = text + strlen(text) - 1;
  // An odd length leaves the middle character in place: "abc" becomes "cba".
  while (p1 < p2) {
    char c = *p1;
    *p1++ = *p2;
    *p2-- = c;
  }
  return text;
}

uint64_t kv_get_realtime64_usec() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // The cast comes first, so the product is formed in 64 bits.
  return (uint64_t)tv.tv_sec * 1000000u + (uint64_t)tv.tv_usec;
}
