// The emulator's key codes with their names, and the keymap: a table from a
// front end's host keys to key codes and ASCII characters, read from a
// keymap file.
#ifndef KV_GUI_KEYMAP_H
#define KV_GUI_KEYMAP_H

#include <cstdint>

#include "logio.h"

enum {
  KV_KEY_CTRL_L, KV_KEY_SHIFT_L,
  KV_KEY_F1, KV_KEY_F2, KV_KEY_F3, KV_KEY_F4, KV_KEY_F5, KV_KEY_F6, KV_KEY_F7, KV_KEY_F8,
  KV_KEY_F9, KV_KEY_F10, KV_KEY_F11, KV_KEY_F12,
  KV_KEY_CTRL_R, KV_KEY_SHIFT_R, KV_KEY_CAPS_LOCK, KV_KEY_NUM_LOCK, KV_KEY_ALT_L, KV_KEY_ALT_R,
  KV_KEY_A, KV_KEY_B, KV_KEY_C, KV_KEY_D, KV_KEY_E, KV_KEY_F, KV_KEY_G, KV_KEY_H, KV_KEY_I,
  KV_KEY_J, KV_KEY_K, KV_KEY_L, KV_KEY_M, KV_KEY_N, KV_KEY_O, KV_KEY_P, KV_KEY_Q, KV_KEY_R,
  KV_KEY_S, KV_KEY_T, KV_KEY_U, KV_KEY_V, KV_KEY_W, KV_KEY_X, KV_KEY_Y, KV_KEY_Z,
  KV_KEY_0, KV_KEY_1, KV_KEY_2, KV_KEY_3, KV_KEY_4, KV_KEY_5, KV_KEY_6, KV_KEY_7, KV_KEY_8,
  KV_KEY_9,
  KV_KEY_ESC, KV_KEY_SPACE, KV_KEY_SINGLE_QUOTE, KV_KEY_COMMA, KV_KEY_PERIOD, KV_KEY_SLASH,
  KV_KEY_SEMICOLON, KV_KEY_EQUALS, KV_KEY_LEFT_BRACKET, KV_KEY_BACKSLASH, KV_KEY_RIGHT_BRACKET,
  KV_KEY_MINUS, KV_KEY_GRAVE, KV_KEY_BACKSPACE, KV_KEY_ENTER, KV_KEY_TAB,
  KV_KEY_LEFT_BACKSLASH, KV_KEY_PRINT, KV_KEY_SCRL_LOCK, KV_KEY_PAUSE,
  KV_KEY_INSERT, KV_KEY_DELETE, KV_KEY_HOME, KV_KEY_END, KV_KEY_PAGE_UP, KV_KEY_PAGE_DOWN,
  KV_KEY_KP_ADD, KV_KEY_KP_SUBTRACT, KV_KEY_KP_END, KV_KEY_KP_DOWN, KV_KEY_KP_PAGE_DOWN,
  KV_KEY_KP_LEFT, KV_KEY_KP_RIGHT, KV_KEY_KP_HOME, KV_KEY_KP_UP, KV_KEY_KP_PAGE_UP,
  KV_KEY_KP_INSERT, KV_KEY_KP_DELETE, KV_KEY_KP_5,
  KV_KEY_UP, KV_KEY_DOWN, KV_KEY_LEFT, KV_KEY_RIGHT,
  KV_KEY_KP_ENTER, KV_KEY_KP_MULTIPLY, KV_KEY_KP_DIVIDE,
  KV_KEY_WIN_L, KV_KEY_WIN_R, KV_KEY_MENU, KV_KEY_ALT_SYSREQ, KV_KEY_CTRL_BREAK,
  KV_KEY_INT_BACK, KV_KEY_INT_FORWARD, KV_KEY_INT_STOP, KV_KEY_INT_MAIL, KV_KEY_INT_SEARCH,
  KV_KEY_INT_FAV, KV_KEY_INT_HOME,
  KV_KEY_POWER_MYCOMP, KV_KEY_POWER_CALC, KV_KEY_POWER_SLEEP, KV_KEY_POWER_POWER,
  KV_KEY_POWER_WAKE,
  KV_KEY_NBKEYS
};

#define KV_KEY_PRESSED 0x00000000u
#define KV_KEY_RELEASED 0x80000000u
#define KV_KEY_UNHANDLED 0x10000000u

// Name of key code n ("KV_KEY_..."); null outside the table.
const char *kv_key_name(int n);

// The user-shortcut name's key code, or 0x7FFFFFFF for an unknown name.
#define KV_USER_KEY_UNKNOWN 0x7FFFFFFFu
uint32_t get_user_key(const char *name);

struct KVKeyEntry {
  int32_t baseKey;  // key code
  int32_t modKey;   // key code or -1
  int32_t ascii;    // character or -1
  uint32_t hostKey;  // the front end's code; 0 without a converter
};

// A front end's host key name to its code, -1 when unknown.
typedef uint32_t (*KVKeymapConverter)(const char *name);

class kv_keymap_c {
 public:
  kv_keymap_c();
  ~kv_keymap_c();
  kv_keymap_c(const kv_keymap_c &) = delete;
  kv_keymap_c &operator=(const kv_keymap_c &) = delete;

  // Loads keyboard_mouse.keyboard.keymap when keyboard_mouse.keyboard.use_mapping is set.
  void loadKeymap(KVKeymapConverter converter);
  // 0 when the file was read to its end; -1 when a panic stopped it.
  int loadKeymap(KVKeymapConverter converter, const char *filename);
  bool isKeymapLoaded() const { return keymapCount > 0; }
  int32_t convertStringToKVKey(const char *name);
  KVKeyEntry *findHostKey(uint32_t hostkey);
  KVKeyEntry *findAsciiChar(uint8_t ch);
  const char *getKVKeyName(uint32_t key);

  uint16_t count() const { return keymapCount; }
  const KVKeyEntry *entry(unsigned n) const { return n < keymapCount ? &keymapTable[n] : nullptr; }
  logfunctions *log() { return &kmaplog; }

 private:
  void clear();

  logfunctions kmaplog;
  KVKeyEntry *keymapTable;
  uint16_t keymapCount;
};

extern kv_keymap_c kv_keymap;

#endif
