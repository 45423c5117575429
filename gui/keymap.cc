// Key names and the keymap file reader.
#include "gui/keymap.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/siminterface.h"

// Resolves key code names, user shortcut names, a front end's host keys and ASCII characters. The
// loader splits each line of a keymap file into three columns, a key with an optional modifier, an
// ASCII equivalent and a host key name, and turns them into one entry of a heap table that grows
// by one per accepted line. The find functions search that table from the front, so the first
// matching entry wins. Pointers they return stay valid only until the next load, which frees the
// table.
kv_keymap_c kv_keymap;

namespace {

const char *const key_names[KV_KEY_NBKEYS] = {
    "KV_KEY_CTRL_L", "KV_KEY_SHIFT_L", "KV_KEY_F1", "KV_KEY_F2", "KV_KEY_F3", "KV_KEY_F4",
    "KV_KEY_F5", "KV_KEY_F6", "KV_KEY_F7", "KV_KEY_F8", "KV_KEY_F9", "KV_KEY_F10", "KV_KEY_F11",
    "KV_KEY_F12", "KV_KEY_CTRL_R", "KV_KEY_SHIFT_R", "KV_KEY_CAPS_LOCK", "KV_KEY_NUM_LOCK",
    "KV_KEY_ALT_L", "KV_KEY_ALT_R", "KV_KEY_A", "KV_KEY_B", "KV_KEY_C", "KV_KEY_D", "KV_KEY_E",
    "KV_KEY_F", "KV_KEY_G", "KV_KEY_H", "KV_KEY_I", "KV_KEY_J", "KV_KEY_K", "KV_KEY_L",
    "KV_KEY_M", "KV_KEY_N", "KV_KEY_O", "KV_KEY_P", "KV_KEY_Q", "KV_KEY_R", "KV_KEY_S",
    "KV_KEY_T", "KV_KEY_U", "KV_KEY_V", "KV_KEY_W", "KV_KEY_X", "KV_KEY_Y", "KV_KEY_Z",
    "KV_KEY_0", "KV_KEY_1", "KV_KEY_2", "KV_KEY_3", "KV_KEY_4", "KV_KEY_5", "KV_KEY_6",
    "KV_KEY_7", "KV_KEY_8", "KV_KEY_9", "KV_KEY_ESC", "KV_KEY_SPACE", "KV_KEY_SINGLE_QUOTE",
    "KV_KEY_COMMA", "KV_KEY_PERIOD", "KV_KEY_SLASH", "KV_KEY_SEMICOLON", "KV_KEY_EQUALS",
    "KV_KEY_LEFT_BRACKET", "KV_KEY_BACKSLASH", "KV_KEY_RIGHT_BRACKET", "KV_KEY_MINUS",
    "KV_KEY_GRAVE", "KV_KEY_BACKSPACE", "KV_KEY_ENTER", "KV_KEY_TAB", "KV_KEY_LEFT_BACKSLASH",
    "KV_KEY_PRINT", "KV_KEY_SCRL_LOCK", "KV_KEY_PAUSE", "KV_KEY_INSERT", "KV_KEY_DELETE",
    "KV_KEY_HOME", "KV_KEY_END", "KV_KEY_PAGE_UP", "KV_KEY_PAGE_DOWN", "KV_KEY_KP_ADD",
    "KV_KEY_KP_SUBTRACT", "KV_KEY_KP_END", "KV_KEY_KP_DOWN", "KV_KEY_KP_PAGE_DOWN",
    "KV_KEY_KP_LEFT", "KV_KEY_KP_RIGHT", "KV_KEY_KP_HOME", "KV_KEY_KP_UP", "KV_KEY_KP_PAGE_UP",
    "KV_KEY_KP_INSERT", "KV_KEY_KP_DELETE", "KV_KEY_KP_5", "KV_KEY_UP", "KV_KEY_DOWN",
    "KV_KEY_LEFT", "KV_KEY_RIGHT", "KV_KEY_KP_ENTER", "KV_KEY_KP_MULTIPLY", "KV_KEY_KP_DIVIDE",
    "KV_KEY_WIN_L", "KV_KEY_WIN_R", "KV_KEY_MENU", "KV_KEY_ALT_SYSREQ", "KV_KEY_CTRL_BREAK",
    "KV_KEY_INT_BACK", "KV_KEY_INT_FORWARD", "KV_KEY_INT_STOP", "KV_KEY_INT_MAIL",
    "KV_KEY_INT_SEARCH", "KV_KEY_INT_FAV", "KV_KEY_INT_HOME", "KV_KEY_POWER_MYCOMP",
    "KV_KEY_POWER_CALC", "KV_KEY_POWER_SLEEP", "KV_KEY_POWER_POWER", "KV_KEY_POWER_WAKE"};

struct user_key_t {
  const char *name;
  uint32_t key;
};

// The modifier names stand for the left-hand keys only, and "plus" is the keypad key.
const user_key_t user_keys[] = {
    {"f1", KV_KEY_F1},         {"f2", KV_KEY_F2},          {"f3", KV_KEY_F3},
    {"f4", KV_KEY_F4},         {"f5", KV_KEY_F5},          {"f6", KV_KEY_F6},
    {"f7", KV_KEY_F7},         {"f8", KV_KEY_F8},          {"f9", KV_KEY_F9},
    {"f10", KV_KEY_F10},       {"f11", KV_KEY_F11},        {"f12", KV_KEY_F12},
    {"alt", KV_KEY_ALT_L},     {"bksl", KV_KEY_BACKSLASH}, {"bksp", KV_KEY_BACKSPACE},
    {"ctrl", KV_KEY_CTRL_L},   {"del", KV_KEY_DELETE},     {"down", KV_KEY_DOWN},
    {"end", KV_KEY_END},       {"enter", KV_KEY_ENTER},    {"esc", KV_KEY_ESC},
    {"home", KV_KEY_HOME},     {"ins", KV_KEY_INSERT},     {"left", KV_KEY_LEFT},
    {"menu", KV_KEY_MENU},     {"minus", KV_KEY_MINUS},    {"pgdwn", KV_KEY_PAGE_DOWN},
    {"pgup", KV_KEY_PAGE_UP},  {"plus", KV_KEY_KP_ADD},    {"right", KV_KEY_RIGHT},
    {"shift", KV_KEY_SHIFT_L}, {"space", KV_KEY_SPACE},    {"tab", KV_KEY_TAB},
    {"up", KV_KEY_UP},         {"win", KV_KEY_WIN_L},      {"print", KV_KEY_PRINT},
    {"power", KV_KEY_POWER_POWER}};

// Named ASCII equivalents of the second column.
const struct {
  const char *name;
  // The -1 of "none" can never equal the uint8_t that findAsciiChar looks for, so such an entry is
  // found by host key only.
  int32_t ascii;
} ascii_names[] = {{"space", ' '},     {"return", '\n'},    {"tab", '\t'},
                   {"backslash", '\\'}, {"apostrophe", '\''}, {"none", -1}};

// The next word of the line, or null at its end or at a "#" word.
char *next_word(char **cursor) {
  char *p = *cursor;
  while (*p && isspace((unsigned char)*p)) p++;
  // A "#" counts only at the start of a word, so the column '#' in quotes is still read as a
  // character. The cursor stays on the "#", and further calls for this line return null as well.
  if (!*p || *p == '#') {
    *cursor = p;
    return nullptr;
  }
  char *word = p;
  while (*p && !isspace((unsigned char)*p)) p++;
  // Ends the word in place and steps past the terminator. At the end of the line the cursor must
  // stay on the zero, or the next call would read beyond the buffer.
  if (*p) *p++ = 0;
  *cursor = p;
  return word;
}

// The ASCII column: a quoted character or one of the names; false otherwise.
bool parse_ascii(const char *text, int32_t *ascii) {
  // The tests run left to right, so nothing past the terminator of a shorter text is read. A
  // quoted blank never arrives whole, because next_word splits at white space; the name "space"
  // serves for it. The cast below keeps bytes above 0x7F positive, as findAsciiChar needs.
  if (text[0] == '\'' && text[1] && text[2] == '\'' && !text[3]) {
    *ascii = (unsigned char)text[1];
    return true;
  }
  for (const auto &n : ascii_names) {
    if (!strcmp(text, n.name)) {
      *ascii = n.ascii;
      return true;
    }
  }
  return false;
}

}  // namespace

const char *kv_key_name(int n) { return n >= 0 && n < KV_KEY_NBKEYS ? key_names[n] : nullptr; }

uint32_t get_user_key(const char *name) {
  for (const auto &k : user_keys)
    if (!strcmp(name, k.name)) return k.key;
  return KV_USER_KEY_UNKNOWN;
}

kv_keymap_c::kv_keymap_c() : keymapTable(nullptr), keymapCount(0) { kmaplog.put("KMAP"); }

kv_keymap_c::~kv_keymap_c() { clear(); }

// Works on an empty table too, since free accepts null. The null pointer left behind lets the next
// realloc act as a first allocation.
void kv_keymap_c::clear() {
  free(keymapTable);
  keymapTable = nullptr;
  keymapCount = 0;
}

void kv_keymap_c::loadKeymap(KVKeymapConverter converter) {
  if (!SIM) return;
  kv_param_bool_c *use = SIM->get_param_bool("keyboard_mouse.keyboard.use_mapping");
  kv_param_string_c *file = SIM->get_param_string("keyboard_mouse.keyboard.keymap");
  if (use && use->get() && file) loadKeymap(converter, file->getptr());
}

// A failure before the file is open leaves the old table in place. After that, lines with an
// unknown name or a bad ASCII column are logged and skipped without changing the status, while a
// missing column or a table that cannot grow ends the load with -1 and keeps the entries stored so
// far.
int kv_keymap_c::loadKeymap(KVKeymapConverter converter, const char *filename) {
  struct stat st;
  if (stat(filename, &st) != 0) {
    kmaplog.panic("Can not stat keymap file '%s'.", filename);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    kmaplog.panic("Keymap file '%s' is not a file", filename);
    return -1;
  }
  FILE *fp = fopen(filename, "r");
  if (!fp) {
    kmaplog.panic("Can not open keymap file '%s'.", filename);
    return -1;
  }
  kmaplog.info("Loading keymap from '%s'", filename);

  // A new file replaces the table that was loaded before.
  clear();
  char line[256];
  int lineno = 0;
  int status = 0;
  while (fgets(line, sizeof(line), fp)) {
    lineno++;
    size_t len = strlen(line);
    // A last line without a newline fails the first test as well; feof tells it apart from a line
    // that fgets cut off. The part already in the buffer is still parsed below.
    if (len > 0 && line[len - 1] != '\n' && !feof(fp)) {
      // Longer than 254 characters: the rest of the line is not read as a
      // line of its own.
      int c;
      while ((c = fgetc(fp)) != EOF && c != '\n') {
      }
    }
    char *cursor = line;
    char *key = next_word(&cursor);
    if (!key) continue;
    char *ascii_text = next_word(&cursor);
    char *host = ascii_text ? next_word(&cursor) : nullptr;
    if (!ascii_text || !host) {
      kmaplog.panic("keymap line %d: expected 3 columns", lineno);
      status = -1;
      break;
    }
    int32_t ascii;
    if (!parse_ascii(ascii_text, &ascii)) {
      kmaplog.panic(
          "keymap line %d: ascii equivalent is \"%s\" but it must be char constant like 'x', or "
          "one of space,tab,return,none",
          lineno, ascii_text);
      continue;
    }
    // Splits at the first plus sign: "KV_KEY_A+KV_KEY_SHIFT_L" gives base_key 20 and mod_key 1. A
    // second plus would stay in the modifier name and make it unknown.
    char *mod = strchr(key, '+');
    if (mod) *mod++ = 0;
    int32_t base_key = convertStringToKVKey(key);
    int32_t mod_key = mod ? convertStringToKVKey(mod) : -1;
    uint32_t host_key = converter ? converter(host) : 0;
    kmaplog.ldebug("baseKey='%s' (%d), modSym='%s' (%d), ascii=%d, guisym='%s' (%d)", key,
                   base_key, mod ? mod : "none", mod_key, ascii, host, (int)host_key);
    if (base_key < 0 || (mod && mod_key < 0)) {
      kmaplog.panic("line %d: unknown KV_KEY constant '%s'", lineno,
                    base_key < 0 ? key : mod);
      continue;
    }
    if (host_key == (uint32_t)-1) {
      kmaplog.panic("line %d: unknown host key name '%s' (wrong keymap ?)", lineno, host);
      continue;
    }
    // keymapCount has 16 bits, so one more entry would wrap it to 0.
    if (keymapCount == 0xFFFF) {
      kmaplog.panic("Can not allocate memory for keymap table.");
      status = -1;
      break;
    }
    // The result goes to a separate pointer because a failed realloc leaves the old block
    // allocated, and keymapTable must still own it.
    KVKeyEntry *grown =
        (KVKeyEntry *)realloc(keymapTable, sizeof(KVKeyEntry) * (keymapCount + 1u));
    if (!grown) {
      kmaplog.panic("Can not allocate memory for keymap table.");
      status = -1;
      break;
    }
    keymapTable = grown;
    keymapTable[keymapCount++] = KVKeyEntry{base_key, mod_key, ascii, host_key};
  }
  fclose(fp);
  kmaplog.info("Loaded %d symbols", keymapCount);
  return status;
}

int32_t kv_keymap_c::convertStringToKVKey(const char *name) {
  for (int i = 0; i < KV_KEY_NBKEYS; i++)
    if (!strcmp(name, key_names[i])) return i;
  return -1;
}

KVKeyEntry *kv_keymap_c::findHostKey(uint32_t hostkey) {
  for (unsigned i = 0; i < keymapCount; i++) {
    if (keymapTable[i].hostKey == hostkey) {
      kmaplog.ldebug("key 0x%02x matches hostKey for entry #%d", hostkey, i);
      return &keymapTable[i];
    }
  }
  kmaplog.ldebug("key %02x matches no entries", hostkey);
  return nullptr;
}

KVKeyEntry *kv_keymap_c::findAsciiChar(uint8_t ch) {
  kmaplog.ldebug("findAsciiChar (0x%02x)", ch);
  for (unsigned i = 0; i < keymapCount; i++) {
    if (keymapTable[i].ascii == ch) {
      kmaplog.ldebug("key %02x matches ascii for entry #%d", ch, i);
      return &keymapTable[i];
    }
  }
  kmaplog.ldebug("key 0x%02x matches no entries", ch);
  return nullptr;
}

const char *kv_keymap_c::getKVKeyName(uint32_t key) {
  // Dropping the release bit gives a press and its release the same name: 0x80000014 becomes 20,
  // "KV_KEY_A". Other flag bits stay in and lead to "unknown".
  const char *name = kv_key_name((int)(key & ~KV_KEY_RELEASED));
  return name ? name : "unknown";
}
