// The simulator interface: the one object through which every part of the
// emulator reaches the configuration. It owns the root of the parameter tree
// and finds parameters by dotted path, controls the log actions, knows the
// exit code and the quit jump point, connects the configuration interface
// and its event callback, asks the user questions and answers small device
// queries. Reached through the global SIM.
#ifndef KV_GUI_SIMINTERFACE_H
#define KV_GUI_SIMINTERFACE_H

#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include "gui/paramtree.h"
#include "kavro.h"

// Gives the emulator a base class whose methods do no work and return fixed values, and
// kv_real_sim_c, which keeps the real state behind the same SIM pointer. Requests to the user
// travel as a KvEvent: the sender fills in the type and the matching union member, and the notify
// callback acts on it and leaves its answer in retcode. The configuration interface is driven by
// ci_command_t commands sent to its registered callback. kv_init_siminterface has to run before
// SIM or root_param is used, and pointers into the tree end with kv_delete_siminterface.
class logfunctions;

// Events exchanged with the configuration interface's notify callback.
// Values up to 2005 are synchronous (the sender waits for retcode).
enum KvEventType {
  KV_SYNC_EVT_GET_PARAM = 2001,
  // Carries the parameter in u.param.param. The text interface runs that parameter's text_ask and
  // hands back its result as retcode, so a negative value means that no answer was obtained.
  KV_SYNC_EVT_ASK_PARAM = 2002,
  // The text interface answers this with retcode 0, while an event type it does not know keeps -1.
  KV_SYNC_EVT_TICK = 2003,
  // Uses u.logmsg. The text interface returns one of the KV_LOG_ASK_CHOICE values below, or -1
  // when standard input ended before an answer.
  KV_SYNC_EVT_LOG_ASK = 2004,
  KV_SYNC_EVT_GET_DBG_COMMAND = 2005,
  KV_ASYNC_EVT_KEY = 2007,
  KV_ASYNC_EVT_MOUSE = 2008,
  KV_ASYNC_EVT_SET_PARAM = 2009,
  KV_ASYNC_EVT_LOG_MSG = 2010,
  // The text interface accepts this one and the refresh event silently and leaves retcode at -1,
  // so that value is no error here.
  KV_ASYNC_EVT_DBG_MSG = 2011,
  KV_ASYNC_EVT_VALUE_CHANGED = 2012,
  KV_ASYNC_EVT_TOOLBAR = 2013,
  KV_ASYNC_EVT_REFRESH = 2014
};

// Answers of a log question (retcode of KV_SYNC_EVT_LOG_ASK).
enum {
  // The numbers double as indexes into the text interface's answer words: "cont" is word 0 and
  // "debug" is word 4. A choice inserted here has to be inserted there at the same position.
  KV_LOG_ASK_CHOICE_CONTINUE = 0,
  KV_LOG_ASK_CHOICE_CONTINUE_ALWAYS = 1,
  KV_LOG_ASK_CHOICE_DIE = 2,
  KV_LOG_ASK_CHOICE_DUMP_CORE = 3,
  KV_LOG_ASK_CHOICE_ENTER_DEBUG = 4,
  KV_LOG_ASK_N_CHOICES = 5,
  KV_LOG_NOTIFY_FAILED = 6
};

struct KvEventKey {
  uint32_t kv_key;
  bool raw_scancode;
};
// Declared for completeness; nothing in this system sends mouse, toolbar or
// debugger-command events.
struct KvEventMouse {
  int16_t dx, dy, dz;
  unsigned buttons;
};
struct KvEventParam {
  kv_param_c *param;
  int64_t val;
};
// prefix and msg are plain pointers, so the text must stay valid until the handler has returned.
// The text interface accepts null for either and prints an empty string instead.
struct KvEventLogMsg {
  uint8_t level;
  const char *prefix;
  const char *msg;
};
struct KvEventToolbar {
  int button;
};
struct KvEventDebugCmd {
  char *command;
};

// type tells which union member may be read. The text interface sets retcode to -1 before it looks
// at the type, so an event that nobody handles reads as a failure and not as a leftover value.
struct KvEvent {
  KvEventType type;
  int32_t retcode;
  union {
    KvEventKey key;
    KvEventMouse mouse;
    KvEventParam param;
    KvEventLogMsg logmsg;
    KvEventToolbar toolbar;
    KvEventDebugCmd debugcmd;
  } u;
};

// For the text interface CI_START opens the start menu or, in quick start mode, begins the
// simulation at once; CI_RUNTIME_CONFIG opens the runtime menu; CI_SHUTDOWN needs no work.
enum ci_command_t { CI_START = 0, CI_RUNTIME_CONFIG = 1, CI_SHUTDOWN = 2 };
// The error is the answer to CI_START when a menu would be needed but test_for_text_console says
// no.
enum ci_return_t { CI_OK = 0, CI_ERR_NO_TEXT_CONSOLE = 1 };
enum disp_mode_t { DISP_MODE_CONFIG = 100, DISP_MODE_SIM = 101 };

// The text interface's handler returns the same event it was given, with retcode filled in, so the
// sender has no second event to look after.
typedef KvEvent *(*kvevent_handler)(void *theclass, KvEvent *event);
typedef int (*config_interface_callback_t)(void *userdata, ci_command_t command);
typedef int32_t (*user_option_parser_t)(const char *context, int num_params, char *params[]);
typedef int (*user_option_save_t)(FILE *fp);
typedef bool (*is_sim_thread_func_t)();

// Number of disk-image mode names in hdimage_mode_names (before its null end).
#define KV_HDIMAGE_MODES 13
extern const char *hdimage_mode_names[];

// Lets a caller use a service without first asking whether it exists: it gets -1, a null pointer
// or false and takes its failure path. Some defaults are positive answers, though: is_sim_thread
// and test_for_text_console return true.
class kv_simulator_interface_c {
 public:
  kv_simulator_interface_c() : is_sim_thread_func(NULL) {}
  // Must stay virtual, because SIM has the base type and deleting a derived object through it
  // would otherwise be undefined.
  virtual ~kv_simulator_interface_c() {}
  // Copying through the base type would slice off the derived state, so copies do not compile.
  kv_simulator_interface_c(const kv_simulator_interface_c &) = delete;
  kv_simulator_interface_c &operator=(const kv_simulator_interface_c &) = delete;

  // Lifetime and quitting.
  virtual void set_quit_context(jmp_buf *context) { (void)context; }
  // The text interface reads zero or less as "not initialised yet" and then offers every enabled
  // parameter. A positive value limits it to those marked as runtime parameters.
  virtual int get_init_done() { return -1; }
  virtual int set_init_done(int n) { (void)n; return -1; }
  virtual void reset_all_param() {}

  // Parameter tree. base defaults to the root; "." yields the base itself.
  virtual kv_param_c *get_param(const char *pname, kv_param_c *base = NULL) {
    (void)pname; (void)base; return NULL;
  }
  virtual kv_param_num_c *get_param_num(const char *pname, kv_param_c *base = NULL) {
    (void)pname; (void)base; return NULL;
  }
  virtual kv_param_string_c *get_param_string(const char *pname, kv_param_c *base = NULL) {
    (void)pname; (void)base; return NULL;
  }
  virtual kv_param_bool_c *get_param_bool(const char *pname, kv_param_c *base = NULL) {
    (void)pname; (void)base; return NULL;
  }
  virtual kv_param_enum_c *get_param_enum(const char *pname, kv_param_c *base = NULL) {
    (void)pname; (void)base; return NULL;
  }
  // Gives the same id to every caller; distinct ids need the counting override.
  virtual unsigned gen_param_id() { return 0; }

  // Log control.
  virtual int get_n_log_modules() { return -1; }
  virtual const char *get_prefix(int mod) { (void)mod; return NULL; }
  virtual int get_log_action(int mod, int level) { (void)mod; (void)level; return -1; }
  virtual void set_log_action(int mod, int level, int action) {
    (void)mod; (void)level; (void)action;
  }
  virtual int get_default_log_action(int level) { (void)level; return -1; }
  virtual void set_default_log_action(int level, int action) { (void)level; (void)action; }
  virtual const char *get_action_name(int action) { (void)action; return NULL; }
  virtual const char *get_log_level_name(int level) { (void)level; return NULL; }
  // The result is a count, not the highest level: the override's 5 stands for levels 0 to 4. With
  // -1 a loop that runs while level is below it makes no pass at all.
  virtual int get_max_log_level() { return -1; }

  // This body comes back to its caller, so code after a call still needs a sensible return, as the
  // menus have.
  virtual void quit_sim(int code) { (void)code; }
  virtual int get_exit_code() { return 0; }

  // Options file.
  virtual int get_default_rc(char *path, int len) { (void)path; (void)len; return -1; }
  // kv_read_rc takes zero or more as "read" and asks for another file name after a negative
  // result.
  virtual int read_rc(const char *path) { (void)path; return -1; }
  // kv_write_rc takes zero or more as "written". It takes -2 as "the file exists and overwrite was
  // 0", asks the user, and repeats the call with overwrite 1.
  virtual int write_rc(const char *rc, int overwrite) { (void)rc; (void)overwrite; return -1; }
  virtual int get_log_file(char *path, int len) { (void)path; (void)len; return -1; }
  virtual int set_log_file(const char *path) { (void)path; return -1; }
  virtual int get_log_prefix(char *prefix, int len) { (void)prefix; (void)len; return -1; }
  virtual int set_log_prefix(const char *prefix) { (void)prefix; return -1; }
  virtual int get_debugger_log_file(char *path, int len) { (void)path; (void)len; return -1; }
  virtual int set_debugger_log_file(const char *path) { (void)path; return -1; }

  // Device queries.
  virtual int get_cdrom_options(int drive, kv_list_c **out, int *device = NULL) {
    (void)drive; (void)out; (void)device; return -1;
  }
  virtual int hdimage_get_mode(const char *mode) { (void)mode; return -1; }

  // Configuration interface and events.
  virtual void set_notify_callback(kvevent_handler func, void *arg) { (void)func; (void)arg; }
  // Leaves both outputs untouched, so a caller has to initialise them before the call.
  virtual void get_notify_callback(kvevent_handler *func, void **arg) { (void)func; (void)arg; }
  // Returns null and not the event, because no handler has seen it.
  virtual KvEvent *sim_to_ci_event(KvEvent *event) { (void)event; return NULL; }
  virtual int log_msg(const char *prefix, int level, const char *msg) {
    (void)prefix; (void)level; (void)msg; return -1;
  }
  // Overloaded with the version that takes a path, so a literal null argument is ambiguous and
  // needs a cast.
  virtual int ask_param(kv_param_c *param) { (void)param; return -1; }
  virtual int ask_param(const char *pname) { (void)pname; return -1; }
  virtual int ask_filename(char *filename, int maxlen, const char *prompt,
                           const char *the_default, int flags) {
    (void)filename; (void)maxlen; (void)prompt; (void)the_default; (void)flags; return -1;
  }
  virtual int ask_yes_no(const char *title, const char *prompt, bool the_default) {
    (void)title; (void)prompt; (void)the_default; return -1;
  }
  virtual void periodic() {}
  virtual int create_disk_image(const char *filename, int sectors, bool overwrite) {
    (void)filename; (void)sectors; (void)overwrite; return -1;
  }
  virtual void refresh_ci() {}
  virtual void refresh_vga() {}
  virtual void handle_events() {}
  virtual kv_param_c *get_first_cdrom() { return NULL; }
  virtual kv_param_c *get_first_hd() { return NULL; }
  virtual int register_configuration_interface(const char *name,
                                               config_interface_callback_t callback,
                                               void *userdata) {
    (void)name; (void)callback; (void)userdata; return -1;
  }
  virtual int configuration_interface(const char *name, ci_command_t command) {
    (void)name; (void)command; return -1;
  }
  // The text interface leaves its menus on a nonzero result and answers zero with quit_sim(1).
  virtual int begin_simulation(int argc, char *argv[]) { (void)argc; (void)argv; return -1; }
  virtual void set_sim_thread_func(is_sim_thread_func_t func) { (void)func; }
  virtual bool is_sim_thread() { return true; }
  virtual void set_debug_gui(bool val) { (void)val; }
  virtual bool has_debug_gui() { return false; }
  virtual void set_display_mode(disp_mode_t newmode) { (void)newmode; }
  virtual bool test_for_text_console() { return true; }

  // User options.
  virtual bool register_user_option(const char *keyword, user_option_parser_t parser,
                                    user_option_save_t save_func) {
    (void)keyword; (void)parser; (void)save_func; return false;
  }
  virtual bool unregister_user_option(const char *keyword) { (void)keyword; return false; }
  virtual bool is_user_option(const char *keyword) { (void)keyword; return false; }
  virtual int32_t parse_user_option(const char *context, int num_params, char *params[]) {
    (void)context; (void)num_params; (void)params; return -1;
  }
  virtual int save_user_options(FILE *fp) { (void)fp; return -1; }

  // Saved state.
  virtual void init_save_restore() {}
  virtual bool save_state(const char *checkpoint_path) { (void)checkpoint_path; return false; }
  virtual bool restore_config() { return false; }
  virtual bool restore_logopts() { return false; }
  virtual bool restore_hardware() { return false; }
  virtual kv_list_c *get_kavro_root() { return NULL; }
  virtual bool restore_kavro_param(kv_list_c *root, const char *sr_path,
                                   const char *restore_name) {
    (void)root; (void)sr_path; (void)restore_name; return false;
  }

 protected:
  is_sim_thread_func_t is_sim_thread_func;
};

// One user option keyword with its parser and save callbacks, chained through next from
// kv_real_sim_c's user_options.
struct user_option_t {
  char *name;
  user_option_parser_t parser;
  user_option_save_t savefn;
  user_option_t *next;
};

class kv_real_sim_c : public kv_simulator_interface_c {
 public:
  kv_real_sim_c();
  virtual ~kv_real_sim_c();

  // Keeps the address and not a copy, so the buffer has to outlive its use here. A jump is defined
  // only while the function that called setjmp is still active, so the pointer must be replaced or
  // cleared before that function returns.
  virtual void set_quit_context(jmp_buf *context) override { quit_context = context; }
  virtual int get_init_done() override { return init_done; }
  // Stores n unchecked and returns 0, where the base class answers -1.
  virtual int set_init_done(int n) override {
    init_done = n;
    return 0;
  }
  virtual void reset_all_param() override;
  // A default argument comes from the static type of the pointer, not from the overriding method.
  // Repeating NULL here makes a call through SIM and one through kv_real_sim_c start at the same
  // base.
  virtual kv_param_c *get_param(const char *pname, kv_param_c *base = NULL) override;
  virtual kv_param_num_c *get_param_num(const char *pname, kv_param_c *base = NULL) override;
  virtual kv_param_string_c *get_param_string(const char *pname,
                                              kv_param_c *base = NULL) override;
  virtual kv_param_bool_c *get_param_bool(const char *pname, kv_param_c *base = NULL) override;
  virtual kv_param_enum_c *get_param_enum(const char *pname, kv_param_c *base = NULL) override;
  // Hands out the old value and then counts up: with param_id at 5 the caller gets 5 and the next
  // one 6. Being unsigned, the counter wraps to 0 after its largest value.
  virtual unsigned gen_param_id() override { return param_id++; }

  virtual int get_n_log_modules() override;
  virtual const char *get_prefix(int mod) override;
  virtual int get_log_action(int mod, int level) override;
  virtual void set_log_action(int mod, int level, int action) override;
  virtual int get_default_log_action(int level) override;
  virtual void set_default_log_action(int level, int action) override;
  virtual const char *get_action_name(int action) override;
  virtual const char *get_log_level_name(int level) override;
  // Must agree with the five action columns of the text interface's log table: debug, info, error,
  // panic and pass.
  virtual int get_max_log_level() override { return 5; }

  virtual void quit_sim(int code) override;
  virtual int get_exit_code() override { return exit_code; }

  virtual int get_default_rc(char *path, int len) override;
  virtual int read_rc(const char *path) override;
  virtual int write_rc(const char *rc, int overwrite) override;
  virtual int get_log_file(char *path, int len) override;
  virtual int set_log_file(const char *path) override;
  virtual int get_log_prefix(char *prefix, int len) override;
  virtual int set_log_prefix(const char *prefix) override;
  virtual int get_debugger_log_file(char *path, int len) override;
  virtual int set_debugger_log_file(const char *path) override;

  // The text interface presets *out to null and tests both the result and the pointer, because the
  // base version's -1 counts as true although it sets nothing. It reads device as two per channel:
  // 3 is the slave on ata1.
  virtual int get_cdrom_options(int drive, kv_list_c **out, int *device = NULL) override;
  virtual int hdimage_get_mode(const char *mode) override;

  virtual void set_notify_callback(kvevent_handler func, void *arg) override;
  virtual void get_notify_callback(kvevent_handler *func, void **arg) override;
  virtual KvEvent *sim_to_ci_event(KvEvent *event) override;
  virtual int log_msg(const char *prefix, int level, const char *msg) override;
  virtual int ask_param(kv_param_c *param) override;
  virtual int ask_param(const char *pname) override;
  virtual int ask_filename(char *filename, int maxlen, const char *prompt,
                           const char *the_default, int flags) override;
  virtual int ask_yes_no(const char *title, const char *prompt, bool the_default) override;
  virtual void periodic() override;
  virtual int create_disk_image(const char *filename, int sectors, bool overwrite) override;
  virtual void refresh_ci() override;
  virtual void refresh_vga() override;
  virtual void handle_events() override;
  virtual kv_param_c *get_first_cdrom() override;
  virtual kv_param_c *get_first_hd() override;
  virtual int register_configuration_interface(const char *name,
                                               config_interface_callback_t callback,
                                               void *userdata) override;
  virtual int configuration_interface(const char *name, ci_command_t command) override;
  virtual int begin_simulation(int argc, char *argv[]) override;
  virtual void set_sim_thread_func(is_sim_thread_func_t func) override { (void)func; }
  virtual bool is_sim_thread() override;
  virtual void set_debug_gui(bool val) override { wx_debug_gui = val; }
  virtual bool has_debug_gui() override { return wx_debug_gui; }
  virtual void set_display_mode(disp_mode_t newmode) override;
  // With this class the text interface's CI_START therefore never ends in CI_ERR_NO_TEXT_CONSOLE.
  virtual bool test_for_text_console() override { return true; }

  virtual bool register_user_option(const char *keyword, user_option_parser_t parser,
                                    user_option_save_t save_func) override;
  virtual bool unregister_user_option(const char *keyword) override;
  virtual bool is_user_option(const char *keyword) override;
  virtual int32_t parse_user_option(const char *context, int num_params,
                                    char *params[]) override;
  virtual int save_user_options(FILE *fp) override;

  virtual void init_save_restore() override;
  virtual bool save_state(const char *checkpoint_path) override;
  virtual bool restore_config() override;
  virtual bool restore_logopts() override;
  virtual bool restore_hardware() override;
  virtual kv_list_c *get_kavro_root() override;
  virtual bool restore_kavro_param(kv_list_c *root, const char *sr_path,
                                   const char *restore_name) override;

 private:
  kv_param_c *find_typed(const char *lookup, const char *pname, kv_param_c *base);
  int ask_event(KvEvent *event);

  kvevent_handler kvevent_callback;
  void *kvevent_callback_data;
  char *registered_ci_name;
  config_interface_callback_t ci_callback;
  void *ci_callback_data;
  user_option_t *user_options;
  int init_done;
  int enabled;
  jmp_buf *quit_context;
  int exit_code;
  unsigned param_id;
  bool wx_debug_gui;
};

// The interface of the current pass and the root of its parameter tree.
extern kv_simulator_interface_c *SIM;
// Goes away together with SIM, so a parameter pointer kept across kv_delete_siminterface dangles
// and has to be looked up again.
extern kv_list_c *root_param;
// The interface's own log module (prefix "CTRL"); the parameter tree logs
// through it too.
extern logfunctions *siminterface_log;

// Creates the log module, SIM and the root list "kavro" when missing.
void kv_init_siminterface();
// Deletes SIM and the whole tree; the next kv_init_siminterface builds anew.
void kv_delete_siminterface();

// Display services that SIM forwards to (set_display_mode, handle_events,
// refresh_vga). The display installs them; without them the calls do nothing.
struct kv_sim_display_ops_t {
  void (*set_display_mode)(disp_mode_t mode);
  void (*handle_events)();
  void (*refresh_vga)();
};
void kv_sim_set_display_ops(const kv_sim_display_ops_t *ops);

#endif
