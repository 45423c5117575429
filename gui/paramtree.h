// The parameter tree: every configurable value and every piece of saved
// machine state is a named node. Inner nodes are lists; leaves are numbers,
// booleans, enumerations, strings, file names and raw data blocks. Shadow
// parameters hold no value of their own but point at a component's live
// variable, so the saved-state code can walk one uniform tree.
#ifndef KV_GUI_PARAMTREE_H
#define KV_GUI_PARAMTREE_H

#include <cstdint>
#include <cstdio>

#include "kavro.h"

// Object type codes (get_type).
typedef uint8_t kv_objtype;
#define KVT_OBJECT 201
#define KVT_PARAM 202
#define KVT_PARAM_NUM 203
#define KVT_PARAM_BOOL 204
#define KVT_PARAM_ENUM 205
#define KVT_PARAM_STRING 206
#define KVT_PARAM_DATA 207
#define KVT_LIST 208

// Longest path component the dotted-path lookup accepts.
#define KV_PARAM_COMPONENT_MAX 519

class kv_param_c;
class kv_param_num_c;
class kv_param_string_c;
class kv_list_c;

typedef int64_t (*param_event_handler)(kv_param_c *param, int set, int64_t val);
typedef int64_t (*param_save_handler)(void *devptr, kv_param_c *param);
typedef void (*param_restore_handler)(void *devptr, kv_param_c *param, int64_t val);
typedef int (*param_enable_handler)(kv_param_c *param, int en);
typedef const char *(*param_string_event_handler)(kv_param_string_c *param, int set,
                                                  const char *oldval, const char *newval,
                                                  int maxlen);

class kv_object_c {
 public:
  explicit kv_object_c(uint32_t id) : id(id), type(KVT_OBJECT) {}
  virtual ~kv_object_c() {}
  kv_object_c(const kv_object_c &) = delete;
  kv_object_c &operator=(const kv_object_c &) = delete;
  uint32_t get_id() const { return id; }
  kv_objtype get_type() const { return type; }

 protected:
  void set_type(kv_objtype t) { type = t; }

 private:
  uint32_t id;
  kv_objtype type;
};

class kv_param_c : public kv_object_c {
 public:
  // A non-null parent (a list) receives the new node as its last child.
  kv_param_c(kv_param_c *parent, const char *name, const char *label,
             const char *description);
  virtual ~kv_param_c();

  kv_param_c *get_parent() const { return parent; }
  const char *get_name() const { return name; }
  const char *get_description() const { return description; }
  const char *get_label() const { return label; }
  void set_description(const char *text);
  void set_label(const char *text);

  const char *get_format() const { return text_format; }
  void set_format(const char *format) { text_format = format; }
  const char *get_long_format() const { return long_text_format; }
  void set_long_format(const char *format) { long_text_format = format; }
  const char *get_ask_format() const { return ask_format; }
  void set_ask_format(const char *format);
  const char *get_group() const { return group_name; }
  void set_group(const char *group);

  int get_runtime_param() const { return runtime_param; }
  void set_runtime_param(int val) { runtime_param = val; }
  int get_enabled() const { return enabled; }
  uint32_t get_options() const { return options; }
  void set_options(uint32_t opts) { options = opts; }
  kv_list_c *get_dependent_list() const { return dependent_list; }
  // The dependent list is deleted with this node (lists made only to hold a
  // controller's members: clones and lists built from arrays).
  void own_dependent_list() { owns_dependent_list = true; }

  void set_device_param(void *dev) { device = dev; }
  void *get_device_param() const { return device; }

  // Dotted path below the root (never includes the root's own name); cut to
  // fit maxlen - 1 characters. Returns the length written.
  int get_param_path(char *path_out, int maxlen) const;

  // Swaps the class-wide default text format and returns the previous one.
  static const char *set_default_format(const char *f);
  static const char *get_default_format() { return default_text_format; }

  virtual void set_enabled(int enabled);
  virtual void reset() {}
  // Text-menu operations; the text configuration interface supplies them
  // through kv_param_text_ui (below).
  virtual void text_print(FILE *fp) { (void)fp; }
  virtual int text_ask(FILE *fpin, FILE *fpout) {
    (void)fpin;
    (void)fpout;
    return -1;
  }

 protected:
  friend class kv_list_c;
  void join_parent(kv_param_c *parent);
  void set_parent_field(kv_param_c *p) { parent = p; }
  void delete_dependent_list_if_owned();

  kv_param_c *parent;
  char *name;
  char *description;
  char *label;
  const char *text_format;
  const char *long_text_format;
  char *ask_format;
  char *group_name;
  int runtime_param;
  int enabled;
  uint32_t options;
  kv_list_c *dependent_list;
  void *device;
  bool owns_dependent_list;

  static const char *default_text_format;
};

class kv_param_num_c : public kv_param_c {
 public:
  enum { USE_SPIN_CONTROL = 1 };

  kv_param_num_c(kv_param_c *parent, const char *name, const char *label,
                 const char *description, int64_t min, int64_t max, int64_t initial_val,
                 bool is_shadow = false);
  virtual ~kv_param_num_c();

  void set_handler(param_event_handler handler);
  void set_sr_handlers(void *devptr, param_save_handler save, param_restore_handler restore);
  void set_enable_handler(param_enable_handler handler) { enable_handler = handler; }
  virtual void set_dependent_list(kv_list_c *l);
  // Values set outside their range so far (each also reported); whoever
  // reads a configuration compares the count before and after.
  static unsigned range_reports;
  void set_range(int64_t min, int64_t max);
  // Sets initial and current value together: no handler, no range check.
  void set_initial_val(int64_t initial_val);
  int64_t get_min() const { return min; }
  int64_t get_max() const { return max; }
  int64_t get_initial_val() const { return initial_val; }
  int get_base() const { return base; }
  void set_base(int b) { base = b; }
  bool get_is_shadow() const { return is_shadow; }
  param_event_handler get_handler() const { return handler; }

  // Swaps the class-wide default number base and returns the previous one.
  static int set_default_base(int val);
  static int get_default_base() { return default_base; }

  virtual void set_enabled(int enabled) override;
  virtual void reset() override;
  virtual void text_print(FILE *fp) override;
  virtual int text_ask(FILE *fpin, FILE *fpout) override;
  int get() { return (int)get64(); }
  virtual int64_t get64();
  virtual void set(int64_t val);

 protected:
  virtual void update_dependents();

  int64_t min, max, initial_val;
  union {
    int64_t number;
    int64_t *p64bit;
    int32_t *p32bit;
    int16_t *p16bit;
    int8_t *p8bit;
    uint64_t *pu64bit;
    uint32_t *pu32bit;
    uint16_t *pu16bit;
    uint8_t *pu8bit;
    uint32_t *pbool;
  } val;
  param_event_handler handler;
  void *sr_devptr;
  param_save_handler save_handler;
  param_restore_handler restore_handler;
  param_enable_handler enable_handler;
  int base;
  bool is_shadow;

  static int default_base;
};

class kv_param_bool_c : public kv_param_num_c {
 public:
  kv_param_bool_c(kv_param_c *parent, const char *name, const char *label,
                  const char *description, int64_t initial_val, bool is_shadow = false);
  virtual void text_print(FILE *fp) override;
  virtual int text_ask(FILE *fpin, FILE *fpout) override;
};

class kv_param_enum_c : public kv_param_num_c {
 public:
  kv_param_enum_c(kv_param_c *parent, const char *name, const char *label,
                  const char *description, const char **choices, int64_t initial_val,
                  int64_t value_base = 0);
  virtual ~kv_param_enum_c();

  // Name of entry n of the choices; "unknown" outside the list.
  const char *get_choice(int n) const;
  // Name of the current value; "unknown" when the value is outside the range.
  const char *get_selected() const;
  int get_n_choices() const { return n_choices; }
  const char **get_choices() const { return choices; }
  // Index (from 0) of the name, compared exactly; -1 when missing.
  int find_by_name(const char *name) const;
  bool set_by_name(const char *name);
  virtual void set_dependent_list(kv_list_c *l) override { set_dependent_list(l, true); }
  void set_dependent_list(kv_list_c *l, bool enable_all);
  void set_dependent_bitmap(int64_t value, uint64_t bitmap);
  uint64_t get_dependent_bitmap(int64_t value) const;

  virtual void set_enabled(int enabled) override;
  virtual void set(int64_t val) override;
  virtual void text_print(FILE *fp) override;
  virtual int text_ask(FILE *fpin, FILE *fpout) override;

 protected:
  virtual void update_dependents() override;

 private:
  const char **choices;
  uint64_t *deps_bitmap;
  int n_choices;
};

class kv_shadow_num_c : public kv_param_num_c {
 public:
  // One form per variable type; the field is the variable's bits highbit down
  // to lowbit. Base 16 installs the hex format of the variable's width.
  kv_shadow_num_c(kv_param_c *parent, const char *name, int64_t *ptr_to_real_val,
                  int base = 10, uint8_t highbit = 63, uint8_t lowbit = 0);
  kv_shadow_num_c(kv_param_c *parent, const char *name, uint64_t *ptr_to_real_val,
                  int base = 10, uint8_t highbit = 63, uint8_t lowbit = 0);
  kv_shadow_num_c(kv_param_c *parent, const char *name, int32_t *ptr_to_real_val,
                  int base = 10, uint8_t highbit = 31, uint8_t lowbit = 0);
  kv_shadow_num_c(kv_param_c *parent, const char *name, uint32_t *ptr_to_real_val,
                  int base = 10, uint8_t highbit = 31, uint8_t lowbit = 0);
  kv_shadow_num_c(kv_param_c *parent, const char *name, int16_t *ptr_to_real_val,
                  int base = 10, uint8_t highbit = 15, uint8_t lowbit = 0);
  kv_shadow_num_c(kv_param_c *parent, const char *name, uint16_t *ptr_to_real_val,
                  int base = 10, uint8_t highbit = 15, uint8_t lowbit = 0);
  kv_shadow_num_c(kv_param_c *parent, const char *name, int8_t *ptr_to_real_val,
                  int base = 10, uint8_t highbit = 7, uint8_t lowbit = 0);
  kv_shadow_num_c(kv_param_c *parent, const char *name, uint8_t *ptr_to_real_val,
                  int base = 10, uint8_t highbit = 7, uint8_t lowbit = 0);

  int get_varsize() const { return varsize; }
  uint8_t get_lowbit() const { return lowbit; }
  uint64_t get_mask() const { return mask; }
  bool get_is_signed() const { return is_signed; }

  virtual int64_t get64() override;
  virtual void set(int64_t val) override;
  virtual void reset() override;

 private:
  void init_field(int varsize, bool is_signed, int base, uint8_t highbit, uint8_t lowbit);
  int64_t field_value(uint64_t raw) const;

  int varsize;
  uint8_t lowbit;
  uint64_t mask;  // width of the field, not shifted
  bool is_signed;
};

class kv_shadow_bool_c : public kv_param_bool_c {
 public:
  kv_shadow_bool_c(kv_param_c *parent, const char *name, const char *label,
                   uint32_t *ptr_to_real_val, uint8_t bitnum = 0);
  kv_shadow_bool_c(kv_param_c *parent, const char *name, uint32_t *ptr_to_real_val,
                   uint8_t bitnum = 0);
  virtual int64_t get64() override;
  virtual void set(int64_t val) override;
  virtual void reset() override {}

 private:
  uint8_t bitnum;
};

class kv_param_string_c : public kv_param_c {
 public:
  enum { RAW_BYTES = 1, IS_FILENAME = 2, SAVE_FILE_DIALOG = 4, SELECT_FOLDER_DLG = 8 };

  // maxsize below 0: the initial value's length + 1.
  kv_param_string_c(kv_param_c *parent, const char *name, const char *label,
                    const char *description, const char *initial_val, int maxsize = -1);
  virtual ~kv_param_string_c();

  void set_handler(param_string_event_handler handler);
  void set_enable_handler(param_enable_handler handler) { enable_handler = handler; }
  void set_dependent_list(kv_list_c *l);
  int get(char *buf, int len);
  char *getptr() { return val; }
  const char *getptr() const { return val; }
  int get_maxsize() const { return maxsize; }
  void set(const char *buf);
  bool equals(const char *buf) const;
  void set_initial_val(const char *buf);
  const char *get_initial_val() const { return initial_val; }
  void set_separator(char sep) { separator = sep; }
  char get_separator() const { return separator; }
  bool is_raw() const { return (options & RAW_BYTES) != 0; }

  virtual void set_enabled(int enabled) override;
  virtual void reset() override;
  virtual void text_print(FILE *fp) override;
  virtual int text_ask(FILE *fpin, FILE *fpout) override;

 protected:
  void update_dependents();

  int maxsize;
  char *val;
  char *initial_val;
  param_string_event_handler handler;
  param_enable_handler enable_handler;
  char separator;
};

class kv_param_filename_c : public kv_param_string_c {
 public:
  kv_param_filename_c(kv_param_c *parent, const char *name, const char *label,
                      const char *description, const char *initial_val, int maxsize = -1);
  const char *get_extension() const { return ext; }
  void set_extension(const char *newext) { ext = newext; }

 private:
  const char *ext;
};

class kv_shadow_data_c : public kv_param_c {
 public:
  kv_shadow_data_c(kv_param_c *parent, const char *name, uint8_t *ptr_to_data,
                   uint32_t data_size);
  uint8_t *getptr() { return data_ptr; }
  uint32_t get_size() const { return data_size; }

 private:
  uint32_t data_size;
  uint8_t *data_ptr;
};

class kv_list_c : public kv_param_c {
 public:
  enum {
    SHOW_PARENT = 1,
    SERIES_ASK = 2,
    USE_TAB_WINDOW = 4,
    USE_BOX_TITLE = 8,
    SHOW_GROUP_NAME = 16
  };

  kv_list_c(kv_param_c *parent, int maxsize);
  kv_list_c(kv_param_c *parent, const char *name, int maxsize);
  kv_list_c(kv_param_c *parent, const char *name, const char *title, int maxsize);
  // Holds the nodes of a null-terminated array; they keep their own parents.
  kv_list_c(kv_param_c *parent, const char *name, const char *title, kv_param_c **init_list);
  virtual ~kv_list_c();

  // Appends without changing the node's parent.
  void add(kv_param_c *param);
  kv_param_c *get(int index) { return list[index]; }
  // First child whose name matches ignoring case, or none.
  kv_param_c *get_by_name(const char *name);
  int get_size() const { return size; }
  int get_maxsize() const { return maxsize; }
  kv_param_num_c *get_choice() { return choice; }
  kv_param_string_c *get_title() { return title; }
  // A new parentless list holding the same children (not copies).
  kv_list_c *clone();
  void set_parent(kv_param_c *newparent);

  virtual void reset() override;
  virtual void text_print(FILE *fp) override;
  virtual int text_ask(FILE *fpin, FILE *fpout) override;
  // Deletes the children this list owns and empties it.
  virtual void clear();
  // Takes the first child of that name out of the list; deletes it when owned.
  virtual void remove(const char *name);

 private:
  friend class kv_param_c;
  void init(const char *list_title);
  bool append(kv_param_c *param);

  kv_param_c **list;
  int size;
  int maxsize;
  kv_param_num_c *choice;
  kv_param_string_c *title;
  // Lists built from an array and clones never own children; a list that no
  // node ever joined as parent needs no ownership test on teardown.
  bool may_own;
};

// A list `name` of `count` numbers "0x00", "0x01", ..., one a variable of
// `values`, shown in base 16: a register file or a buffer in saved state.
template <typename T>
kv_list_c *kv_shadow_num_array(kv_param_c *parent, const char *name, T *values, unsigned count) {
  kv_list_c *list = new kv_list_c(parent, name, (int)count);
  char entry[12];
  for (unsigned i = 0; i < count; i++) {
    snprintf(entry, sizeof(entry), "0x%02x", i);
    new kv_shadow_num_c(list, entry, &values[i], 16);
  }
  return list;
}

// Dotted-path lookup below base (case ignored in every component).
kv_param_c *find_param(const char *full_pname, const char *rest_of_pname, kv_param_c *base);

// Text-menu rendering of the parameter classes. The text configuration
// interface installs its implementation; without one, print writes nothing
// and ask reports end of input (-1).
class kv_param_text_ui_c {
 public:
  virtual ~kv_param_text_ui_c() {}
  virtual void text_print(kv_param_c *param, FILE *fp) = 0;
  virtual int text_ask(kv_param_c *param, FILE *fpin, FILE *fpout) = 0;
};
extern kv_param_text_ui_c *kv_param_text_ui;

#endif
