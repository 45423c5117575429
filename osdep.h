// Small host services.
#ifndef KV_OSDEP_H
#define KV_OSDEP_H

#include <cstdint>

// Reverses a zero-terminated string in place; null or empty text is returned as is.
char *kv_strrev(char *text);

// Host wall-clock time in microseconds since the epoch.
uint64_t kv_get_realtime64_usec();

#endif
