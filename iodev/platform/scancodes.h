// The PS/2 keyboard's scan code tables: make and break strings of every
// emulated key code in scan code sets 1, 2 and 3, and the controller's
// set-2 to set-1 translation.
#ifndef KV_IODEV_SCANCODES_H
#define KV_IODEV_SCANCODES_H

#include <cstdint>

#include "gui/keymap.h"

// Zero-terminated byte strings (no scan code byte is 0); an empty string
// sends nothing.
struct kv_scancode_t {
  const char *make;
  const char *brek;
};

// Row = emulated key code, column = scan code set - 1.
extern const kv_scancode_t scancodes[KV_KEY_NBKEYS][3];

extern const uint8_t translation8042[256];

#endif
