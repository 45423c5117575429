/* What the hostile guests share: the parameter record the test patches
   (found by its magic), the seeded generator and the end of the run. */
#ifndef KV_HOSTILE_H
#define KV_HOSTILE_H
#include "guest.h"

volatile struct {
  char magic[8];
  unsigned int seed, ops;
} hostile_params = {{'K', 'V', 'H', 'O', 'S', 'T', 'I', 'L'}, 1, 100000};

void kv_guest_shutdown(void) { kv_shutdown(); }

static unsigned int rng_state;
static unsigned int next(void)
{
  /* xorshift32: never zero once seeded nonzero */
  unsigned int x = rng_state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return rng_state = x;
}

static void hostile_seed(void) { rng_state = hostile_params.seed ? hostile_params.seed : 1; }

#endif
