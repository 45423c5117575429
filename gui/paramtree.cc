// The parameter tree: node classes, value rules, change and enable handlers,
// dependent lists, path building and dotted-path lookup.
#include "gui/paramtree.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "gui/siminterface.h"
#include "logio.h"

// Implements the tree of configuration parameters: numbers, booleans, choices, strings and lists,
// plus shadow nodes that work on a variable living elsewhere. A node built with a list as parent
// enters that list during construction, and the list later deletes the nodes whose parent it is.
// Setting an ordinary value stores it, runs the change handler and hands an enabled flag to the
// nodes of the dependent list. Dotted names are built by walking up the parents and resolved by
// walking down the lists. Text input and output go through kv_param_text_ui when one is set.
#define LOG_THIS siminterface_log->

// New nodes copy this pointer, not the text, so the string must outlive the nodes that use it.
const char *kv_param_c::default_text_format = NULL;
int kv_param_num_c::default_base = 10;
kv_param_text_ui_c *kv_param_text_ui = NULL;

namespace {

char *dup_or_null(const char *text) {
  if (text == NULL) return NULL;
  size_t n = strlen(text) + 1;
  char *copy = new char[n];
  memcpy(copy, text, n);
  return copy;
}

void replace_text(char **field, const char *text) {
  // The old copy is freed before the new text is read, so text must not point into *field.
  delete[] *field;
  *field = dup_or_null(text);
}

// Without SIM the id is 0, which lets nodes be built before the simulator interface exists; such
// ids are not unique.
uint32_t next_param_id() { return SIM ? SIM->gen_param_id() : 0; }

}  // namespace

// ------------------------------------------------------------------ kv_param_c

kv_param_c::kv_param_c(kv_param_c *parent, const char *name, const char *label,
                       const char *description)
    : kv_object_c(next_param_id()),
      parent(NULL),
      name(dup_or_null(name ? name : "")),
      description(dup_or_null(description)),
      label(dup_or_null(label)),
      text_format(default_text_format),
      long_text_format(default_text_format),
      ask_format(NULL),
      group_name(NULL),
      runtime_param(0),
      enabled(1),
      options(0),
      dependent_list(NULL),
      device(NULL),
      owns_dependent_list(false) {
  // Derived constructors overwrite this type once their own part is built. Joining comes last
  // because the parent's messages use the name set above.
  set_type(KVT_PARAM);
  join_parent(parent);
}

// Does not take the node out of its parent's list. To drop a single child, use kv_list_c::remove,
// which deletes it and closes the gap.
kv_param_c::~kv_param_c() {
  delete_dependent_list_if_owned();
  delete[] name;
  delete[] description;
  delete[] label;
  delete[] ask_format;
  delete[] group_name;
}

// The fields are cleared before the delete, so the node does not point at a dying list. The
// set_dependent_list methods leave the ownership flag alone, so a list passed there is not deleted
// unless the flag is set separately.
void kv_param_c::delete_dependent_list_if_owned() {
  if (owns_dependent_list) {
    kv_list_c *l = dependent_list;
    dependent_list = NULL;
    owns_dependent_list = false;
    delete l;
  }
}

void kv_param_c::join_parent(kv_param_c *p) {
  if (p == NULL) return;
  parent = p;
  if (p->get_type() != KVT_LIST) {
    LOG_THIS panic("add param '%s' to '%s': parent is not a list", name, p->get_name());
    return;
  }
  kv_list_c *l = static_cast<kv_list_c *>(p);
  // Marks the list as having at least one child of its own; clear and remove delete nothing while
  // this is false.
  l->may_own = true;
  l->append(this);
}

void kv_param_c::set_description(const char *text) { replace_text(&description, text); }
void kv_param_c::set_label(const char *text) { replace_text(&label, text); }
void kv_param_c::set_ask_format(const char *format) { replace_text(&ask_format, format); }
void kv_param_c::set_group(const char *group) { replace_text(&group_name, group); }

// Returns the previous format so that a caller can put it back after building a group of nodes.
const char *kv_param_c::set_default_format(const char *f) {
  const char *old = default_text_format;
  default_text_format = f;
  return old;
}

void kv_param_c::set_enabled(int en) { enabled = en; }

// Recurses to the topmost parent below root_param and appends one name per level on the way back,
// so a node "keymap" under "keyboard" under "keyboard_mouse" gives
// "keyboard_mouse.keyboard.keymap". The root's own name is left out. A path that does not fit is
// cut to maxlen - 1 characters, and the returned length is that of the cut text.
int kv_param_c::get_param_path(char *path_out, int maxlen) const {
  if (path_out == NULL || maxlen <= 0) return 0;
  if (parent == NULL || parent == root_param) {
    snprintf(path_out, (size_t)maxlen, "%s", name);
  } else {
    int len = parent->get_param_path(path_out, maxlen);
    snprintf(path_out + len, (size_t)(maxlen - len), "%s%s", len > 0 ? "." : "", name);
  }
  return (int)strlen(path_out);
}

// --------------------------------------------------------------- kv_param_num_c

kv_param_num_c::kv_param_num_c(kv_param_c *parent, const char *name, const char *label,
                               const char *description, int64_t min, int64_t max,
                               int64_t initial_val, bool is_shadow)
    : kv_param_c(parent, name, label, description),
      min(min),
      max(max),
      initial_val(initial_val),
      handler(NULL),
      sr_devptr(NULL),
      save_handler(NULL),
      restore_handler(NULL),
      enable_handler(NULL),
      base(default_base),
      is_shadow(is_shadow) {
  set_type(KVT_PARAM_NUM);
  val.number = initial_val;
  // A shadow skips this because its val is to hold a pointer that the derived constructor fills in
  // later. During construction the call reaches kv_param_num_c::set, never an override.
  if (!is_shadow) set(initial_val);
}

kv_param_num_c::~kv_param_num_c() {}

int kv_param_num_c::set_default_base(int b) {
  int old = default_base;
  default_base = b;
  return old;
}

void kv_param_num_c::set_handler(param_event_handler h) { handler = h; }

void kv_param_num_c::set_sr_handlers(void *devptr, param_save_handler save,
                                     param_restore_handler restore) {
  sr_devptr = devptr;
  save_handler = save;
  restore_handler = restore;
}

void kv_param_num_c::set_dependent_list(kv_list_c *l) {
  dependent_list = l;
  update_dependents();
}

// Shared by all numeric nodes; goes up by one for each value reported as out of range, shadow
// numbers included.
unsigned kv_param_num_c::range_reports = 0;

// Does not check the current value against the new bounds; the next set does.
void kv_param_num_c::set_range(int64_t newmin, int64_t newmax) {
  min = newmin;
  max = newmax;
}

// Writes both values directly: no handler, no range check and no update of the dependents.
void kv_param_num_c::set_initial_val(int64_t v) {
  initial_val = v;
  val.number = v;
}

// The enable handler, if present, has the last word on the flag. Dependents are updated even when
// the flag did not change.
void kv_param_num_c::set_enabled(int en) {
  enabled = enable_handler ? enable_handler(this, en) : en;
  update_dependents();
}

void kv_param_num_c::reset() {
  val.number = initial_val;
  // Enable flags follow the restored value; the change handler does not run.
  update_dependents();
}

// A save handler takes precedence over the change handler, which is called with 0 for a read and
// may return something other than the stored number.
int64_t kv_param_num_c::get64() {
  if (save_handler) return save_handler(sr_devptr, this);
  if (handler) return handler(this, 0, val.number);
  return val.number;
}

void kv_param_num_c::set(int64_t newval) {
  val.number = newval;
  // The handler's result is only used on reads.
  if (handler) handler(this, 1, newval);
  // Stores the value again before the restore handler runs, so a change handler that altered
  // val.number does not affect what is kept.
  if (restore_handler) {
    val.number = newval;
    restore_handler(sr_devptr, this, newval);
  }
  // The check comes after storing and only reports, so an out-of-range value stays in place. A max
  // of -1 turns the check off, lower bound included.
  if (max != -1 && (val.number < min || val.number > max)) {
    range_reports++;
    LOG_THIS panic("numerical parameter '%s' was set to %" PRId64
                   ", which is out of range %" PRId64 " to %" PRId64,
                   name, val.number, min, max);
  }
  if (dependent_list != NULL) update_dependents();
}

void kv_param_num_c::update_dependents() {
  if (dependent_list == NULL) return;
  // Asks get64 rather than val.number, so that a handler's answer decides. A disabled node
  // disables its dependents whatever its value.
  int en = (get64() != 0) && enabled;
  for (int i = 0; i < dependent_list->get_size(); i++) {
    kv_param_c *p = dependent_list->get(i);
    // A node may appear in its own dependent list, and skipping it avoids endless recursion. Only
    // this direct case is caught, so lists must not lead back to the node through others.
    if (p != this) p->set_enabled(en);
  }
}

void kv_param_num_c::text_print(FILE *fp) {
  if (kv_param_text_ui) kv_param_text_ui->text_print(this, fp);
}

int kv_param_num_c::text_ask(FILE *fpin, FILE *fpout) {
  return kv_param_text_ui ? kv_param_text_ui->text_ask(this, fpin, fpout) : -1;
}

// -------------------------------------------------------------- kv_param_bool_c

kv_param_bool_c::kv_param_bool_c(kv_param_c *parent, const char *name, const char *label,
                                 const char *description, int64_t initial_val,
                                 bool is_shadow)
    : kv_param_num_c(parent, name, label, description, 0, 1, initial_val, is_shadow) {
  set_type(KVT_PARAM_BOOL);
}

// Repeats the inherited body so that "this" is passed on with this class's own type; the same
// holds for the other text_print and text_ask methods.
void kv_param_bool_c::text_print(FILE *fp) {
  if (kv_param_text_ui) kv_param_text_ui->text_print(this, fp);
}

int kv_param_bool_c::text_ask(FILE *fpin, FILE *fpout) {
  return kv_param_text_ui ? kv_param_text_ui->text_ask(this, fpin, fpout) : -1;
}

// -------------------------------------------------------------- kv_param_enum_c

namespace {
// The array must end with a null pointer; a null array counts as empty.
int count_choices(const char **choices) {
  int n = 0;
  if (choices)
    while (choices[n] != NULL) n++;
  return n;
}
}  // namespace

// The valid values run from value_base upwards, one per choice: three choices with value_base 1
// give the range 1 to 3. The array index of a choice is therefore its value minus min.
kv_param_enum_c::kv_param_enum_c(kv_param_c *parent, const char *name, const char *label,
                                 const char *description, const char **choices,
                                 int64_t initial_val, int64_t value_base)
    : kv_param_num_c(parent, name, label, description, value_base,
                     value_base + count_choices(choices) - 1, initial_val, true),
      choices(choices),
      deps_bitmap(NULL),
      n_choices(count_choices(choices)) {
  set_type(KVT_PARAM_ENUM);
  // Constructed as a shadow above so that this numeric-level set runs here.
  is_shadow = false;
  kv_param_num_c::set(initial_val);
  update_dependents();
}

kv_param_enum_c::~kv_param_enum_c() { delete[] deps_bitmap; }

const char *kv_param_enum_c::get_choice(int n) const {
  if (n < 0 || n >= n_choices) return "unknown";
  return choices[n];
}

// With min 1, value 3 selects choices[2]. A value outside the range yields "unknown".
const char *kv_param_enum_c::get_selected() const { return get_choice((int)(val.number - min)); }

int kv_param_enum_c::find_by_name(const char *s) const {
  if (s == NULL) return -1;
  for (int i = 0; i < n_choices; i++)
    if (strcmp(choices[i], s) == 0) return i;
  return -1;
}

// Turns the index back into a value by adding min, then goes through set so that handlers and
// dependents follow. An unknown name changes nothing.
bool kv_param_enum_c::set_by_name(const char *s) {
  int n = find_by_name(s);
  if (n < 0) return false;
  set(n + min);
  return true;
}

// Keeps one 64-bit word per choice, in which bit i says whether entry i of the list is enabled
// under that choice. Calling it again discards bitmaps set earlier; without enable_all they all
// start at 0.
void kv_param_enum_c::set_dependent_list(kv_list_c *l, bool enable_all) {
  dependent_list = l;
  delete[] deps_bitmap;
  deps_bitmap = new uint64_t[n_choices > 0 ? n_choices : 1];
  uint64_t all = 0;
  if (enable_all && l != NULL) {
    int size = l->get_size();
    // A list of 3 gives (1 << 3) - 1 = 7, the lowest three bits. From 64 entries on the shift
    // would be undefined, so all bits are set directly.
    all = size >= 64 ? ~UINT64_C(0) : ((UINT64_C(1) << size) - 1);
  }
  for (int i = 0; i < n_choices; i++) deps_bitmap[i] = all;
  update_dependents();
}

// Ignored until set_dependent_list has created the bitmaps, so that call has to come first.
void kv_param_enum_c::set_dependent_bitmap(int64_t value, uint64_t bitmap) {
  if (deps_bitmap == NULL) return;
  int64_t idx = value - min;
  if (idx < 0 || idx >= n_choices) return;
  deps_bitmap[idx] = bitmap;
  update_dependents();
}

uint64_t kv_param_enum_c::get_dependent_bitmap(int64_t value) const {
  if (deps_bitmap == NULL) return 0;
  int64_t idx = value - min;
  if (idx < 0 || idx >= n_choices) return 0;
  return deps_bitmap[idx];
}

void kv_param_enum_c::set_enabled(int en) {
  enabled = enable_handler ? enable_handler(this, en) : en;
  update_dependents();
}

void kv_param_enum_c::set(int64_t v) {
  kv_param_num_c::set(v);
  update_dependents();
}

void kv_param_enum_c::update_dependents() {
  if (dependent_list == NULL || deps_bitmap == NULL) return;
  // A value outside the choices (it is kept after the range report) enables
  // nothing rather than reading past the bitmaps.
  uint64_t word = get_dependent_bitmap(val.number);
  for (int i = 0; i < dependent_list->get_size(); i++) {
    kv_param_c *p = dependent_list->get(i);
    if (p == this) continue;
    // A word has 64 bits, so entries from index 64 on are always disabled; the test also keeps the
    // shift defined.
    int en = i < 64 && ((word >> i) & 1) && enabled;
    p->set_enabled(en);
  }
}

void kv_param_enum_c::text_print(FILE *fp) {
  if (kv_param_text_ui) kv_param_text_ui->text_print(this, fp);
}

int kv_param_enum_c::text_ask(FILE *fpin, FILE *fpout) {
  return kv_param_text_ui ? kv_param_text_ui->text_ask(this, fpin, fpout) : -1;
}

// -------------------------------------------------------------- kv_shadow_num_c

#define KV_SHADOW_CTOR(TYPE, FIELD, SIZE, SIGNED)                                             \
  kv_shadow_num_c::kv_shadow_num_c(kv_param_c *parent, const char *name,                    \
                                   TYPE *ptr_to_real_val, int base, uint8_t highbit,          \
                                   uint8_t lowbit)                                            \
      : kv_param_num_c(parent, name, NULL, NULL, 0, 0, (int64_t)*ptr_to_real_val, true) {    \
    val.FIELD = ptr_to_real_val;                                                              \
    init_field(SIZE, SIGNED, base, highbit, lowbit);                                          \
  }
// Each expansion defines the constructor for one variable type. It reads the variable once for the
// initial value, then stores the pointer in val, and init_field records width and signedness for
// later access. The variable must outlive the node.
KV_SHADOW_CTOR(int64_t, p64bit, 64, true)
KV_SHADOW_CTOR(uint64_t, pu64bit, 64, false)
KV_SHADOW_CTOR(int32_t, p32bit, 32, true)
KV_SHADOW_CTOR(uint32_t, pu32bit, 32, false)
KV_SHADOW_CTOR(int16_t, p16bit, 16, true)
KV_SHADOW_CTOR(uint16_t, pu16bit, 16, false)
KV_SHADOW_CTOR(int8_t, p8bit, 8, true)
KV_SHADOW_CTOR(uint8_t, pu8bit, 8, false)
#undef KV_SHADOW_CTOR

void kv_shadow_num_c::init_field(int size, bool sign, int b, uint8_t highbit, uint8_t low) {
  varsize = size;
  is_signed = sign;
  lowbit = low;
  // Bit positions are clamped to the variable, and a low bit above the high bit shrinks the field
  // to one bit.
  if (highbit >= size) highbit = (uint8_t)(size - 1);
  if (lowbit > highbit) lowbit = highbit;
  int width = highbit - lowbit + 1;
  // Bits 7 to 4 have width 4 and mask 0xF. The mask is kept unshifted; lowbit is applied on each
  // access. A full 64-bit field is handled apart because shifting by 64 is undefined.
  mask = width >= 64 ? ~UINT64_C(0) : ((UINT64_C(1) << width) - 1);
  // Ranges: a signed variable takes its whole two's-complement range; the
  // signed 64-bit minimum turns the check off, as does max -1 (unsigned 64).
  switch (size) {
    case 64:
      if (sign)
        set_range(-INT64_MAX, INT64_MAX);
      else
        set_range(0, -1);
      break;
    case 32:
      if (sign)
        set_range(INT32_MIN, INT32_MAX);
      else
        set_range(0, UINT32_MAX);
      break;
    case 16:
      if (sign)
        set_range(INT16_MIN, INT16_MAX);
      else
        set_range(0, UINT16_MAX);
      break;
    default:
      if (sign)
        set_range(INT8_MIN, INT8_MAX);
      else
        set_range(0, UINT8_MAX);
      break;
  }
  if (b == 16) {
    set_base(16);
    switch (size) {
      case 64: set_format("0x%lx"); break;
      case 32: set_format("0x%08x"); break;
      case 16: set_format("0x%04x"); break;
      default: set_format("0x%02x"); break;
    }
  }
}

// The field of a raw variable value: shifted, masked and, for a signed
// variable, sign-extended from the field's top bit.
int64_t kv_shadow_num_c::field_value(uint64_t raw) const {
  uint64_t f = (raw >> lowbit) & mask;
  if (is_signed && mask != ~UINT64_C(0)) {
    // For a signed 0xA5 with bits 7 to 4, f is 0xA and top is 8; top is set in f, so all higher
    // bits are filled and the result is -6. A full 64-bit field needs no extension.
    uint64_t top = (mask >> 1) + 1;
    if (f & top) f |= ~mask;
  }
  return (int64_t)f;
}

// Reads the real variable on each call, so changes made outside the tree are seen at once.
int64_t kv_shadow_num_c::get64() {
  uint64_t raw;
  switch (varsize) {
    case 64: raw = (uint64_t)*val.p64bit; break;
    case 32: raw = is_signed ? (uint64_t)(int64_t)*val.p32bit : *val.pu32bit; break;
    case 16: raw = is_signed ? (uint64_t)(int64_t)*val.p16bit : *val.pu16bit; break;
    case 8: raw = is_signed ? (uint64_t)(int64_t)*val.p8bit : *val.pu8bit; break;
    default:
      LOG_THIS panic("unsupported varsize %d", varsize);
      return 0;
  }
  int64_t field = field_value(raw);
  // The handler receives and returns a field value, not the whole variable. Shifting its answer up
  // by lowbit lets field_value mask and sign-extend it like a stored one.
  if (handler) return field_value((uint64_t)handler(this, 0, field) << lowbit);
  return field;
}

void kv_shadow_num_c::set(int64_t newval) {
  // The bounds are those of the whole variable, not of the bit field. A reported value is still
  // written, cut to the field by the mask.
  if ((newval < min || newval > max) && min != -INT64_MAX && max != -1) {
    range_reports++;
    LOG_THIS panic("numerical parameter %s was set to %" PRId64 ", which is out of range %" PRId64
                   " to %" PRId64,
                   name, newval, min, max);
  }
  // Only the field's bits change. Writing 3 to bits 7 to 4 of 0xA5 gives field 0x30, keeps 0x05
  // and stores 0x35.
  uint64_t field = ((uint64_t)newval & mask) << lowbit;
  uint64_t keep = ~(mask << lowbit);
  uint64_t written;
  switch (varsize) {
    case 64:
      written = field | (*val.pu64bit & keep);
      *val.pu64bit = written;
      break;
    case 32:
      *val.pu32bit = (uint32_t)(field | (*val.pu32bit & keep));
      written = *val.pu32bit;
      break;
    case 16:
      *val.pu16bit = (uint16_t)(field | (*val.pu16bit & keep));
      written = *val.pu16bit;
      break;
    case 8:
      *val.pu8bit = (uint8_t)(field | (*val.pu8bit & keep));
      written = *val.pu8bit;
      break;
    default:
      LOG_THIS panic("unsupported varsize %d", varsize);
      return;
  }
  // The handler runs after the variable is updated and gets its whole new content, neighbouring
  // bits included.
  if (handler) handler(this, 1, (int64_t)written);
}

void kv_shadow_num_c::reset() { LOG_THIS panic("reset not supported on kv_shadow_num_c yet"); }

// ------------------------------------------------------------- kv_shadow_bool_c

kv_shadow_bool_c::kv_shadow_bool_c(kv_param_c *parent, const char *name, const char *label,
                                   uint32_t *ptr_to_real_val, uint8_t bitnum)
    : kv_param_bool_c(parent, name, label, NULL, (int64_t)*ptr_to_real_val, true),
      bitnum(bitnum) {
  val.pbool = ptr_to_real_val;
}

kv_shadow_bool_c::kv_shadow_bool_c(kv_param_c *parent, const char *name,
                                   uint32_t *ptr_to_real_val, uint8_t bitnum)
    : kv_shadow_bool_c(parent, name, NULL, ptr_to_real_val, bitnum) {}

int64_t kv_shadow_bool_c::get64() {
  uint32_t word = *val.pbool;
  if (handler) word = (uint32_t)handler(this, 0, word);
  // Only the low five bits of bitnum count, which keeps the shift within the 32-bit word. With
  // bitnum 3 the word 0x0A gives 1.
  return (word >> (bitnum & 31)) & 1;
}

// Looks at the lowest bit of newval only, so 2 clears the flag. The other bits of the word are
// left as they are.
void kv_shadow_bool_c::set(int64_t newval) {
  uint32_t bit = UINT32_C(1) << (bitnum & 31);
  if (newval & 1)
    *val.pbool |= bit;
  else
    *val.pbool &= ~bit;
  if (handler) handler(this, 1, newval & 1);
}

// ------------------------------------------------------------ kv_param_string_c

kv_param_string_c::kv_param_string_c(kv_param_c *parent, const char *name, const char *label,
                                     const char *description, const char *initial,
                                     int max_size)
    : kv_param_c(parent, name, label, description),
      handler(NULL),
      enable_handler(NULL),
      separator(' ') {
  set_type(KVT_PARAM_STRING);
  if (initial == NULL) initial = "";
  // A negative size means just enough for the initial text: "none" gets 5 bytes with its
  // terminator. The size is fixed from here on, and longer values are cut.
  if (max_size < 0) max_size = (int)strlen(initial) + 1;
  if (max_size < 1) max_size = 1;
  maxsize = max_size;
  val = new char[maxsize];
  initial_val = new char[maxsize];
  memset(val, 0, (size_t)maxsize);
  memset(initial_val, 0, (size_t)maxsize);
  // Copies at most maxsize - 1 characters into the zeroed buffer, so a terminator always remains.
  strncpy(initial_val, initial, (size_t)maxsize - 1);
  options = 0;
  set(initial_val);
}

kv_param_string_c::~kv_param_string_c() {
  delete[] val;
  delete[] initial_val;
}

void kv_param_string_c::set_handler(param_string_event_handler h) { handler = h; }

void kv_param_string_c::set_dependent_list(kv_list_c *l) {
  dependent_list = l;
  update_dependents();
}

void kv_param_string_c::set_enabled(int en) {
  enabled = enable_handler ? enable_handler(this, en) : en;
  if (dependent_list != NULL) update_dependents();
}

void kv_param_string_c::update_dependents() {
  if (dependent_list == NULL) return;
  // An empty text and the word "none" both count as off, so either disables the dependents.
  int en = val[0] != 0 && strcmp(val, "none") != 0 && enabled;
  for (int i = 0; i < dependent_list->get_size(); i++) {
    kv_param_c *p = dependent_list->get(i);
    if (p != this) p->set_enabled(en);
  }
}

int kv_param_string_c::get(char *buf, int len) {
  if (buf == NULL || len <= 0) return 0;
  // A raw value is binary: it may contain zero bytes, gets no terminator and is limited by the
  // smaller of the two sizes. A text is always terminated, cut if need be.
  if (is_raw()) {
    memcpy(buf, val, (size_t)(len < maxsize ? len : maxsize));
  } else {
    strncpy(buf, val, (size_t)len);
    buf[len - 1] = 0;
  }
  // Runs after the copy, on the caller's buffer rather than on val.
  if (handler) handler(this, 0, buf, buf, len);
  return 0;
}

void kv_param_string_c::set(const char *buf) {
  if (buf == NULL) buf = "";
  // The handler is shown the previous content, but val is already overwritten by then, hence the
  // copy.
  char *oldval = new char[maxsize];
  memcpy(oldval, val, (size_t)maxsize);
  if (is_raw()) {
    // Takes maxsize bytes regardless of content, so a raw caller must supply a buffer at least
    // that long.
    memcpy(val, buf, (size_t)maxsize);
  } else {
    strncpy(val, buf, (size_t)maxsize);
    val[maxsize - 1] = 0;
  }
  // The length -1 goes with a write, and the handler gets the text as passed in, before any cut to
  // maxsize. The old text is freed right afterwards, so the handler must not keep the pointer.
  if (handler) handler(this, 1, oldval, buf, -1);
  delete[] oldval;
  if (dependent_list != NULL) update_dependents();
}

bool kv_param_string_c::equals(const char *buf) const {
  if (buf == NULL) return false;
  if (is_raw()) return memcmp(val, buf, (size_t)maxsize) == 0;
  // A text that was cut when stored does not equal its original: with maxsize 5, "floppy" is
  // stored as "flop", and the fifth position compares the terminator with "p".
  return strncmp(val, buf, (size_t)maxsize) == 0;
}

void kv_param_string_c::set_initial_val(const char *buf) {
  if (buf == NULL) buf = "";
  if (is_raw()) {
    memcpy(initial_val, buf, (size_t)maxsize);
  } else {
    strncpy(initial_val, buf, (size_t)maxsize);
    initial_val[maxsize - 1] = 0;
  }
  set(initial_val);
}

// Goes through set, so unlike the numeric reset it runs the change handler.
void kv_param_string_c::reset() { set(initial_val); }

void kv_param_string_c::text_print(FILE *fp) {
  if (kv_param_text_ui) kv_param_text_ui->text_print(this, fp);
}

int kv_param_string_c::text_ask(FILE *fpin, FILE *fpout) {
  return kv_param_text_ui ? kv_param_text_ui->text_ask(this, fpin, fpout) : -1;
}

kv_param_filename_c::kv_param_filename_c(kv_param_c *parent, const char *name,
                                         const char *label, const char *description,
                                         const char *initial_val, int maxsize)
    : kv_param_string_c(parent, name, label, description, initial_val, maxsize), ext(NULL) {
  // Set after the base constructor, which clears options.
  options = IS_FILENAME;
}

// ------------------------------------------------------------- kv_shadow_data_c

kv_shadow_data_c::kv_shadow_data_c(kv_param_c *parent, const char *name, uint8_t *ptr_to_data,
                                   uint32_t data_size)
    : kv_param_c(parent, name, NULL, ""), data_size(data_size), data_ptr(ptr_to_data) {
  set_type(KVT_PARAM_DATA);
}

// ------------------------------------------------------------------- kv_list_c

kv_list_c::kv_list_c(kv_param_c *parent, int maxsize)
    : kv_param_c(NULL, "list", "", ""), list(NULL), size(0), maxsize(maxsize), may_own(false) {
  init("");
  // The base constructor gets a null parent so that the list joins only here, when its type and
  // array are in place.
  join_parent(parent);
}

kv_list_c::kv_list_c(kv_param_c *parent, const char *name, int maxsize)
    : kv_param_c(NULL, name, "", ""), list(NULL), size(0), maxsize(maxsize), may_own(false) {
  init("");
  join_parent(parent);
}

kv_list_c::kv_list_c(kv_param_c *parent, const char *name, const char *title, int maxsize)
    : kv_param_c(NULL, name, "", ""), list(NULL), size(0), maxsize(maxsize), may_own(false) {
  init(title);
  join_parent(parent);
}

kv_list_c::kv_list_c(kv_param_c *parent, const char *name, const char *title,
                     kv_param_c **init_list)
    : kv_param_c(NULL, name, "", ""), list(NULL), size(0), maxsize(0), may_own(false) {
  int n = 0;
  if (init_list)
    while (init_list[n] != NULL) n++;
  maxsize = n;
  init(title);
  // The entries are stored without becoming children: their parent pointers stay as they were, so
  // this list does not delete nodes that belong elsewhere. The capacity equals their number,
  // leaving no room for more.
  for (int i = 0; i < n; i++) list[i] = init_list[i];
  size = n;
  join_parent(parent);
}

void kv_list_c::init(const char *list_title) {
  set_type(KVT_LIST);
  if (maxsize < 0) maxsize = 0;
  list = new kv_param_c *[maxsize > 0 ? maxsize : 1];
  // Title and choice have no parent, so they appear neither among the entries nor in any path, and
  // the destructor deletes them itself. The title starts as the list's name and is replaced only
  // by a non-empty one.
  title = new kv_param_string_c(NULL, "list_title", "", "", name, 80);
  if (list_title != NULL && list_title[0] != 0) title->set(list_title);
  choice = new kv_param_num_c(NULL, "list_choice", "", "", 0, INT64_MAX, 1);
  options = 0;
}

kv_list_c::~kv_list_c() {
  // Has to come before the array is freed, because clear walks it to find the children to delete.
  clear();
  delete[] list;
  delete title;
  delete choice;
}

// Stores the pointer without touching the node's parent, so a node can be listed in several places
// while one list owns it. The capacity never grows, and a full list refuses the node.
bool kv_list_c::append(kv_param_c *param) {
  if (size >= maxsize) {
    LOG_THIS panic("add param '%s' to kv_list_c '%s': list capacity exceeded", param->get_name(),
                   name);
    return false;
  }
  list[size++] = param;
  return true;
}

void kv_list_c::add(kv_param_c *param) {
  if (param != NULL) append(param);
}

// Ignores case and returns the first match, so a later entry with the same name cannot be reached
// this way.
kv_param_c *kv_list_c::get_by_name(const char *s) {
  if (s == NULL) return NULL;
  for (int i = 0; i < size; i++)
    if (strcasecmp(list[i]->get_name(), s) == 0) return list[i];
  return NULL;
}

// A shallow copy: both lists point to the same nodes. The copy has no parent and may_own stays
// false, so deleting it leaves the nodes alive, but it must not be used after they are deleted.
kv_list_c *kv_list_c::clone() {
  kv_list_c *copy = new kv_list_c(NULL, name, title->getptr(), maxsize);
  copy->options = options;
  for (int i = 0; i < size; i++) copy->list[i] = list[i];
  copy->size = size;
  return copy;
}

// Meant for a list built without a parent. Passing null leaves the list as it is.
void kv_list_c::set_parent(kv_param_c *newparent) {
  if (parent != NULL)
    LOG_THIS panic("kv_list_c::set_parent: changing from one parent to another is not supported");
  if (newparent == NULL) return;
  join_parent(newparent);
}

void kv_list_c::clear() {
  if (may_own) {
    for (int i = 0; i < size; i++) {
      // Entries that were merely added belong to another list or to nobody and are only forgotten.
      if (list[i]->get_parent() == this) delete list[i];
    }
  }
  size = 0;
}

// Takes out the first entry with this name, ignoring case; the order of the others is kept.
void kv_list_c::remove(const char *s) {
  if (s == NULL) return;
  for (int i = 0; i < size; i++) {
    kv_param_c *p = list[i];
    if (strcasecmp(p->get_name(), s) != 0) continue;
    // Nothing reads the node after this point. The shift below overwrites its slot, so no pointer
    // to it stays in this list.
    if (may_own && p->get_parent() == this) delete p;
    for (int j = i; j < size - 1; j++) list[j] = list[j + 1];
    size--;
    return;
  }
}

void kv_list_c::reset() {
  // Nested lists reset their own entries in turn, and so do nodes that are listed here but owned
  // elsewhere.
  for (int i = 0; i < size; i++) list[i]->reset();
}

void kv_list_c::text_print(FILE *fp) {
  if (kv_param_text_ui) kv_param_text_ui->text_print(this, fp);
}

int kv_list_c::text_ask(FILE *fpin, FILE *fpout) {
  return kv_param_text_ui ? kv_param_text_ui->text_ask(this, fpin, fpout) : -1;
}

// ------------------------------------------------------------- path lookup

kv_param_c *find_param(const char *full_pname, const char *rest_of_pname, kv_param_c *base) {
  // Resolves one component per round. For "keyboard_mouse.keyboard.keymap" the first two rounds
  // each find a list that becomes the next base, and the third has no dot left and returns its
  // match. full_pname serves the messages only.
  const char *from = rest_of_pname;
  char component[KV_PARAM_COMPONENT_MAX + 1];
  for (;;) {
    const char *dot = strchr(from, '.');
    size_t len = dot ? (size_t)(dot - from) : strlen(from);
    // Keeps the copy within component, which has one extra byte for the terminator.
    if (len > KV_PARAM_COMPONENT_MAX) {
      LOG_THIS panic("find_param: component too long in parameter name '%s'", full_pname);
      return NULL;
    }
    memcpy(component, from, len);
    component[len] = 0;
    if (len == 0)
      LOG_THIS panic("find_param: found empty component in parameter name '%s'", full_pname);
    // Also catches a path that goes on below a plain parameter, because each child found becomes
    // the base of the next round. The cast further down depends on this test.
    if (base == NULL || base->get_type() != KVT_LIST) {
      LOG_THIS panic("find_param: base was not a list!");
      return NULL;
    }
    LOG_THIS ldebug("searching for component '%s' in list '%s'", component, base->get_name());
    kv_param_c *child = static_cast<kv_list_c *>(base)->get_by_name(component);
    // A name that is not found returns null without a message, so callers can use this to probe
    // for a parameter.
    if (child == NULL || dot == NULL) return child;
    base = child;
    from = dot + 1;
  }
}
