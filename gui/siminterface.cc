// The simulator interface: root of the parameter tree, typed lookups, log
// control, quitting, the configuration interface and its questions, and the
// small device queries.
#include "gui/siminterface.h"

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <sys/types.h>

#include "config.h"
#include "gui/save_restore.h"
#include "kv_main.h"
#include "logio.h"

// Keeps the global simulator object and parameter tree alive for one pass, and routes requests
// between the rest of the program and a configuration interface. Initialisation creates the log
// device, the simulator object and the tree root; destroying the object also deletes the tree, so
// the two are rebuilt together. Lookups start at the root unless given a base, and the typed ones
// check a parameter's type before casting. Questions, log prompts and ticks travel as events
// through one registered callback, whose answer is read back from the event itself. Display,
// option file and saved-state calls are forwarded to functions kept elsewhere.
kv_simulator_interface_c *SIM = NULL;
kv_list_c *root_param = NULL;
logfunctions *siminterface_log = NULL;

#define LOG_THIS siminterface_log->

// Order matters: hdimage_get_mode returns the index into this table as the mode number, so
// "growing" gives 8. A new name has to sit at the position of its mode constant.
const char *hdimage_mode_names[] = {"flat",      "concat",     "external",   "dll",
                                    "sparse",    "vmware3",    "vmware4",    "undoable",
                                    "growing",   "volatile",   "z-undoable", "z-volatile",
                                    "vvfat",     NULL};

namespace {

// Counts calls of periodic since the last interface refresh.
int periodic_refresh_count = 0;
// All three stay NULL until a display registers itself; each caller tests its pointer first, so
// running without a display simply does nothing.
kv_sim_display_ops_t display_ops = {NULL, NULL, NULL};

// The copy comes from new[], so whoever holds it must release it with delete[], not free. The text
// must not be NULL.
char *dup_text(const char *text) {
  size_t n = strlen(text) + 1;
  char *copy = new char[n];
  memcpy(copy, text, n);
  return copy;
}

// Copies with truncation and always terminates: with len 4, "abcdef" becomes "abc". strncpy does
// not terminate a text that fills the buffer, hence the explicit last byte. NULL text gives an
// empty string, and a missing or zero-sized buffer is left alone.
void copy_out(char *buf, int len, const char *text) {
  if (buf == NULL || len <= 0) return;
  strncpy(buf, text ? text : "", (size_t)len);
  buf[len - 1] = 0;
}

}  // namespace

// The table is copied, so the caller's struct need not outlive the call. NULL takes the display
// away again.
void kv_sim_set_display_ops(const kv_sim_display_ops_t *ops) {
  if (ops)
    display_ops = *ops;
  else
    display_ops = kv_sim_display_ops_t{NULL, NULL, NULL};
}

// May be called repeatedly: each object is made only when missing. After kv_delete_siminterface
// the simulator and the tree are built anew while the log device is reused. The log device comes
// first because LOG_THIS dereferences it without a test.
void kv_init_siminterface() {
  if (siminterface_log == NULL) {
    siminterface_log = new logfunctions();
    siminterface_log->put("CTRL");
  }
  if (SIM == NULL) SIM = new kv_real_sim_c();
  if (root_param == NULL)
    root_param = new kv_list_c(NULL, "kavro", "list of top level kavro parameters", 30);
}

// The destructor clears SIM itself and also takes the parameter tree down with it.
void kv_delete_siminterface() {
  delete SIM;
  SIM = NULL;
}

// ------------------------------------------------------------ kv_real_sim_c

kv_real_sim_c::kv_real_sim_c()
    : kvevent_callback(NULL),
      kvevent_callback_data(NULL),
      registered_ci_name(NULL),
      ci_callback(NULL),
      ci_callback_data(NULL),
      user_options(NULL),
      init_done(0),
      enabled(1),
      quit_context(NULL),
      exit_code(0),
      param_id(1001),
      wx_debug_gui(false) {}

kv_real_sim_c::~kv_real_sim_c() {
  // The tree belongs to the interface of one pass; the next pass builds anew.
  kv_list_c *root = root_param;
  // Cleared before the delete, so that a lookup made while the tree is being torn down finds no
  // root and returns NULL instead of walking half-deleted nodes.
  root_param = NULL;
  delete root;
  while (user_options != NULL) {
    // The link is read before its node is freed.
    user_option_t *next = user_options->next;
    delete[] user_options->name;
    delete user_options;
    user_options = next;
  }
  delete[] registered_ci_name;
  if (SIM == this) SIM = NULL;
}

void kv_real_sim_c::reset_all_param() { kv_reset_options(); }

// Looks a name up below base, or below the root when base is NULL. The name "." stands for the
// base itself. Nothing is logged on failure, which makes this the lookup for parameters that may
// legitimately be absent; the typed variants report an error.
kv_param_c *kv_real_sim_c::get_param(const char *pname, kv_param_c *base) {
  if (base == NULL) base = root_param;
  if (pname == NULL || base == NULL) return NULL;
  if (strcmp(pname, ".") == 0) return base;
  return find_param(pname, pname, base);
}

// Shared first step of the typed lookups; the lookup argument is the calling method's name, used
// just for the error message.
kv_param_c *kv_real_sim_c::find_typed(const char *lookup, const char *pname, kv_param_c *base) {
  kv_param_c *p = get_param(pname, base);
  if (p == NULL) LOG_THIS error("%s(%s) could not find a parameter", lookup, pname);
  return p;
}

kv_param_num_c *kv_real_sim_c::get_param_num(const char *pname, kv_param_c *base) {
  kv_param_c *p = find_typed("get_param_num", pname, base);
  if (p == NULL) return NULL;
  int type = p->get_type();
  // Boolean and enum parameters are accepted as numbers too, so callers can read any of the three
  // through the numeric interface.
  if (type == KVT_PARAM_NUM || type == KVT_PARAM_BOOL || type == KVT_PARAM_ENUM)
    return static_cast<kv_param_num_c *>(p);
  LOG_THIS error("get_param_num(%s) could not find an integer parameter with that name", pname);
  return NULL;
}

kv_param_string_c *kv_real_sim_c::get_param_string(const char *pname, kv_param_c *base) {
  kv_param_c *p = find_typed("get_param_string", pname, base);
  if (p == NULL) return NULL;
  if (p->get_type() == KVT_PARAM_STRING) return static_cast<kv_param_string_c *>(p);
  LOG_THIS error("get_param_string(%s) could not find a string parameter with that name", pname);
  return NULL;
}

// Stricter than get_param_num: a plain number is refused here even if it holds 0 or 1.
kv_param_bool_c *kv_real_sim_c::get_param_bool(const char *pname, kv_param_c *base) {
  kv_param_c *p = find_typed("get_param_bool", pname, base);
  if (p == NULL) return NULL;
  if (p->get_type() == KVT_PARAM_BOOL) return static_cast<kv_param_bool_c *>(p);
  LOG_THIS error("get_param_bool(%s) could not find a bool parameter with that name", pname);
  return NULL;
}

kv_param_enum_c *kv_real_sim_c::get_param_enum(const char *pname, kv_param_c *base) {
  kv_param_c *p = find_typed("get_param_enum", pname, base);
  if (p == NULL) return NULL;
  if (p->get_type() == KVT_PARAM_ENUM) return static_cast<kv_param_enum_c *>(p);
  LOG_THIS error("get_param_enum(%s) could not find a enum parameter with that name", pname);
  return NULL;
}

// --------------------------------------------------------------- log control

int kv_real_sim_c::get_n_log_modules() { return io ? io->get_n_logfns() : 0; }

// NULL when there is no log system yet or the module has no log device.
const char *kv_real_sim_c::get_prefix(int mod) {
  logfunctions *fn = io ? io->get_logfn(mod) : NULL;
  return fn ? fn->getprefix() : NULL;
}

// Returns -1 when the module cannot be found. The level is asserted rather than reported, so an
// invalid one is a programming error.
int kv_real_sim_c::get_log_action(int mod, int level) {
  assert(level >= 0 && level < N_LOGLEV);
  logfunctions *fn = io ? io->get_logfn(mod) : NULL;
  return fn ? fn->getonoff(level) : -1;
}

void kv_real_sim_c::set_log_action(int mod, int level, int action) {
  assert(level >= 0 && level < N_LOGLEV);
  if (io == NULL) return;
  // A negative module number applies the action to every registered module.
  if (mod < 0) {
    for (int i = 0; i < io->get_n_logfns(); i++) {
      logfunctions *fn = io->get_logfn(i);
      if (fn) fn->setonoff(level, action);
    }
    return;
  }
  logfunctions *fn = io->get_logfn(mod);
  if (fn) fn->setonoff(level, action);
}

int kv_real_sim_c::get_default_log_action(int level) {
  assert(level >= 0 && level < N_LOGLEV);
  int action = logfunctions::default_onoff[level];
  // The built-in ask and fatal are lowered to report in every module; a
  // chosen default holds as it is.
  if (!logfunctions::default_chosen[level] && (action == ACT_ASK || action == ACT_FATAL)) action = ACT_REPORT;
  return action;
}

// Marks the level as chosen, which stops get_default_log_action from lowering it: after setting
// ACT_ASK here, that method returns ACT_ASK, whereas a built-in ACT_ASK comes back as ACT_REPORT.
void kv_real_sim_c::set_default_log_action(int level, int action) {
  assert(level >= 0 && level < N_LOGLEV);
  assert(action >= 0 && action < N_ACT);
  logfunctions::default_onoff[level] = action;
  logfunctions::default_chosen[level] = 1;
}

const char *kv_real_sim_c::get_action_name(int action) { return iofunctions::getaction(action); }

const char *kv_real_sim_c::get_log_level_name(int level) { return iofunctions::getlevel(level); }

void kv_real_sim_c::quit_sim(int code) {
  LOG_THIS info("quit_sim called with exit code %d", code);
  // Stored before the jump below, since that leaves this function for good and the code could not
  // be passed on otherwise.
  exit_code = code;
  if (io) io->exit_log();
  // With a quit context set, control goes back to its setjmp point and the process lives on; the
  // lines below run only without one. The function that called setjmp must still be active at this
  // time.
  if (quit_context != NULL) longjmp(*quit_context, 1);
  if (code == 0) LOG_THIS panic("Quit simulation command");
  exit(code);
}

// ---------------------------------------------------- options file and log

int kv_real_sim_c::get_default_rc(char *path, int len) {
  // The path found is heap memory owned by this method, released with free once copied. The copy
  // is cut to fit len, and -1 means no options file was found.
  char *rc = kv_find_kavrorc();
  if (rc == NULL) return -1;
  copy_out(path, len, rc);
  free(rc);
  return 0;
}

int kv_real_sim_c::read_rc(const char *path) { return kv_read_configuration(path); }

int kv_real_sim_c::write_rc(const char *rc, int overwrite) {
  return kv_write_configuration(rc, overwrite);
}

// Generates a getter and setter pair for one string parameter. Both return 0 even when the
// parameter is missing: the getter then yields an empty string and the setter changes nothing,
// though the failed lookup is logged.
#define KV_SIM_STRING_ACCESS(GETTER, SETTER, PATH)                  \
  int kv_real_sim_c::GETTER(char *buf, int len) {                   \
    kv_param_string_c *p = get_param_string(PATH);                  \
    copy_out(buf, len, p ? p->getptr() : "");                       \
    return 0;                                                       \
  }                                                                 \
  int kv_real_sim_c::SETTER(const char *text) {                     \
    kv_param_string_c *p = get_param_string(PATH);                  \
    if (p) p->set(text);                                            \
    return 0;                                                       \
  }
KV_SIM_STRING_ACCESS(get_log_file, set_log_file, "log.filename")
KV_SIM_STRING_ACCESS(get_log_prefix, set_log_prefix, "log.prefix")
KV_SIM_STRING_ACCESS(get_debugger_log_file, set_debugger_log_file, "log.debugger_filename")
#undef KV_SIM_STRING_ACCESS

// ------------------------------------------------------------ device queries

int kv_real_sim_c::get_cdrom_options(int level, kv_list_c **out, int *where) {
  char pname[80];
  for (int channel = 0; channel < KV_MAX_ATA_CHANNEL; channel++) {
    for (int slave = 0; slave < 2; slave++) {
      snprintf(pname, sizeof(pname), "ata.%d.%s", channel, slave ? "slave" : "master");
      kv_param_c *dev = get_param(pname);
      // get_param is used here because an absent device is normal and should not log an error.
      if (dev == NULL || dev->get_type() != KVT_LIST) continue;
      kv_param_num_c *type = get_param_num("type", dev);
      if (type == NULL || type->get() != KV_ATA_DEVICE_CDROM) continue;
      // Counts matching drives down to the wanted one. With level 1 and drives at ata.0.slave and
      // ata.1.master, the first match lowers level to 0 and the second returns with where = 1 * 2
      // + 0 = 2. A negative level never matches, so the result is 0. Unlike first_ata_device, this
      // does not ask whether the channel is enabled or the device present.
      if (level-- == 0) {
        if (out) *out = static_cast<kv_list_c *>(dev);
        if (where) *where = channel * 2 + slave;
        return 1;
      }
    }
  }
  return 0;
}

// Exact, case-sensitive match; -1 for NULL or an unknown name.
int kv_real_sim_c::hdimage_get_mode(const char *mode) {
  if (mode == NULL) return -1;
  for (int i = 0; i < KV_HDIMAGE_MODES; i++)
    if (strcmp(mode, hdimage_mode_names[i]) == 0) return i;
  return -1;
}

// Creates an image of sectors * 512 bytes by seeking rather than writing, which lets file systems
// that support it keep the file sparse. Returns 0 on success, -1 when the file exists and may not
// be overwritten, -2 when it cannot be created and -3 when sizing it fails; in the last case the
// file stays behind.
int kv_real_sim_c::create_disk_image(const char *filename, int sectors, bool overwrite) {
  FILE *fp = NULL;
  if (!overwrite) {
    fp = fopen(filename, "r");
    if (fp != NULL) {
      fclose(fp);
      return -1;
    }
  }
  fp = fopen(filename, "w");
  if (fp == NULL) return -2;
  // Seek forward in bounded steps, then write the last byte.
  const int64_t kStep = 0x3FFFFF;
  // Held in 64 bits because the byte count exceeds an int for large images. One step is at most
  // 4194303 sectors, or 2147483136 bytes, just under 2^31, so an offset fits even a 32-bit off_t.
  // For 5000000 sectors the steps are 4194303 and 805697.
  int64_t remaining = sectors > 0 ? sectors : 0;
  bool ok = true;
  while (ok && remaining > 0) {
    int64_t n = remaining < kStep ? remaining : kStep;
    ok = fseeko(fp, (off_t)(n * 512), SEEK_CUR) == 0;
    remaining -= n;
  }
  // For 2 sectors the position is 1024; stepping back to 1023 and writing one byte makes the size
  // exactly 1024. With zero sectors the step back would go before the start, so it fails and the
  // result is -3.
  ok = ok && fseeko(fp, -1, SEEK_CUR) == 0 && fputc(0, fp) != EOF;
  // The byte may still be buffered until now, so a full disk can first show up at the close.
  if (fclose(fp) != 0) ok = false;
  return ok ? 0 : -3;
}

namespace {

// Scans channels in order, master before slave, and returns the first device of the wanted type
// that is marked present on an enabled channel. NULL when there is none.
kv_param_c *first_ata_device(kv_real_sim_c *sim, int want_type) {
  char pname[80];
  for (int channel = 0; channel < KV_MAX_ATA_CHANNEL; channel++) {
    snprintf(pname, sizeof(pname), "ata.%d.resources.enabled", channel);
    kv_param_num_c *en = sim->get_param_num(pname);
    if (en == NULL || !en->get()) continue;
    for (int slave = 0; slave < 2; slave++) {
      snprintf(pname, sizeof(pname), "ata.%d.%s", channel, slave ? "slave" : "master");
      kv_param_c *dev = sim->get_param(pname);
      if (dev == NULL) continue;
      kv_param_num_c *present = sim->get_param_num("present", dev);
      kv_param_num_c *type = sim->get_param_num("type", dev);
      if (present && type && present->get() && type->get() == want_type) return dev;
    }
  }
  return NULL;
}

}  // namespace

kv_param_c *kv_real_sim_c::get_first_cdrom() {
  return first_ata_device(this, KV_ATA_DEVICE_CDROM);
}

kv_param_c *kv_real_sim_c::get_first_hd() { return first_ata_device(this, KV_ATA_DEVICE_DISK); }

// ------------------------------------------- configuration interface, events

void kv_real_sim_c::set_notify_callback(kvevent_handler func, void *arg) {
  kvevent_callback = func;
  kvevent_callback_data = arg;
}

void kv_real_sim_c::get_notify_callback(kvevent_handler *func, void **arg) {
  if (func) *func = kvevent_callback;
  if (arg) *arg = kvevent_callback_data;
}

// Hands the event to the registered interface and returns what that returns. Without a callback
// the event is untouched, so the retcode its sender preset stands as the answer.
KvEvent *kv_real_sim_c::sim_to_ci_event(KvEvent *event) {
  if (kvevent_callback == NULL) {
    LOG_THIS error("notify called, but no kvevent_callback function is registered");
    return NULL;
  }
  return kvevent_callback(kvevent_callback_data, event);
}

// The callback's return value is ignored; a handler has to put its answer into the retcode of the
// event it was given. Callers must preset retcode to their failure value.
int kv_real_sim_c::ask_event(KvEvent *event) {
  sim_to_ci_event(event);
  return event->retcode;
}

// The prefix and message are passed as bare pointers and the event lives on this stack, so a
// handler must finish with them before returning. KV_LOG_NOTIFY_FAILED comes back if nobody
// answers.
int kv_real_sim_c::log_msg(const char *prefix, int level, const char *msg) {
  KvEvent be;
  memset(&be, 0, sizeof(be));
  be.type = KV_SYNC_EVT_LOG_ASK;
  be.retcode = KV_LOG_NOTIFY_FAILED;
  be.u.logmsg.level = (uint8_t)level;
  be.u.logmsg.prefix = prefix;
  be.u.logmsg.msg = msg;
  return ask_event(&be);
}

int kv_real_sim_c::ask_param(kv_param_c *param) {
  KvEvent be;
  memset(&be, 0, sizeof(be));
  be.type = KV_SYNC_EVT_ASK_PARAM;
  be.retcode = -1;
  be.u.param.param = param;
  return ask_event(&be);
}

int kv_real_sim_c::ask_param(const char *pname) {
  kv_param_c *param = get_param(pname);
  if (param == NULL) {
    LOG_THIS error("ask_param(%s) could not find a parameter", pname);
    return -1;
  }
  return ask_param(param);
}

// Asks through a temporary string parameter that belongs to no list. The filename buffer is
// written only when the answer is not negative, so a cancelled question leaves the caller's text
// as it was.
int kv_real_sim_c::ask_filename(char *filename, int maxlen, const char *prompt,
                                const char *the_default, int flags) {
  if (filename == NULL || maxlen <= 0) return -1;
  kv_param_string_c param(NULL, "filename", prompt, "", the_default, maxlen);
  param.set_options((uint32_t)flags | kv_param_string_c::IS_FILENAME);
  int ret = ask_param(&param);
  // Copies all maxlen bytes, not just the text, so filename must really have that size.
  if (ret >= 0) memcpy(filename, param.getptr(), (size_t)maxlen);
  return ret;
}

// Returns the chosen value, or the negative code of ask_param when the question failed; callers
// must test for a negative result before treating it as a yes.
int kv_real_sim_c::ask_yes_no(const char *title, const char *prompt, bool the_default) {
  kv_param_bool_c param(NULL, "yes_no", title, prompt, the_default ? 1 : 0);
  // The fixed text needs 9 bytes: two newlines, the six characters around and in the [%s] mark,
  // and the terminator. The 16 leave some room.
  size_t n = strlen(title ? title : "") + strlen(prompt ? prompt : "") + 16;
  char *format = new char[n];
  // The doubled percent sign leaves a literal %s in the result, to be filled in when the question
  // is shown.
  snprintf(format, n, "%s\n\n%s [%%s] ", title ? title : "", prompt ? prompt : "");
  param.set_ask_format(format);
  delete[] format;
  int ret = ask_param(&param);
  return ret >= 0 ? param.get() : ret;
}

void kv_real_sim_c::periodic() {
  KvEvent tick;
  memset(&tick, 0, sizeof(tick));
  tick.type = KV_SYNC_EVT_TICK;
  // Zero means carry on, so the simulation keeps running if no handler sets a value.
  tick.retcode = 0;
  sim_to_ci_event(&tick);
  if (tick.retcode < 0) {
    LOG_THIS info("Kavro thread has been asked to quit.");
    // Cleanup has to come before quit_sim, which does not come back here.
    kv_atexit();
    quit_sim(0);
  }
  // The 50th call refreshes the interface and starts the count again.
  if (++periodic_refresh_count >= 50) {
    refresh_ci();
    periodic_refresh_count = 0;
  }
}

void kv_real_sim_c::refresh_ci() {
  if (!wx_debug_gui) return;
  KvEvent event;
  memset(&event, 0, sizeof(event));
  event.type = KV_ASYNC_EVT_REFRESH;
  sim_to_ci_event(&event);
}

void kv_real_sim_c::refresh_vga() {
  if (display_ops.refresh_vga) display_ops.refresh_vga();
}

void kv_real_sim_c::handle_events() {
  if (display_ops.handle_events) display_ops.handle_events();
}

void kv_real_sim_c::set_display_mode(disp_mode_t newmode) {
  if (display_ops.set_display_mode) display_ops.set_display_mode(newmode);
}

// The name is copied, while userdata is kept as a bare pointer and must stay valid as long as the
// callback is registered. A later registration replaces the earlier one.
int kv_real_sim_c::register_configuration_interface(const char *name,
                                                    config_interface_callback_t callback,
                                                    void *userdata) {
  delete[] registered_ci_name;
  registered_ci_name = name ? dup_text(name) : NULL;
  ci_callback = callback;
  ci_callback_data = userdata;
  return 0;
}

int kv_real_sim_c::configuration_interface(const char *name, ci_command_t command) {
  (void)name;
  // The interface to run is the one selected in the options, not the name argument. It must match
  // the registered name exactly, otherwise the call panics and gives -1.
  kv_param_enum_c *ci_param = get_param_enum("general.config_interface");
  const char *selected = ci_param ? ci_param->get_selected() : "";
  if (ci_callback == NULL) {
    LOG_THIS panic("no configuration interface was loaded");
    return -1;
  }
  if (registered_ci_name == NULL || strcmp(selected, registered_ci_name) != 0) {
    LOG_THIS panic(
        "siminterface does not support loading one configuration interface and then calling "
        "another");
    return -1;
  }
  // Only a graphical interface would set it; this system has none.
  wx_debug_gui = false;
  // The display is in configuration mode just while the callback runs, and goes back to simulation
  // mode whatever the callback returns.
  set_display_mode(DISP_MODE_CONFIG);
  int retval = ci_callback(ci_callback_data, command);
  set_display_mode(DISP_MODE_SIM);
  return retval;
}

int kv_real_sim_c::begin_simulation(int argc, char *argv[]) {
  return kv_begin_simulation(argc, argv);
}

// With no test function installed, every caller counts as the simulation thread.
bool kv_real_sim_c::is_sim_thread() { return is_sim_thread_func ? is_sim_thread_func() : true; }

// ------------------------------------------------------------- user options

bool kv_real_sim_c::register_user_option(const char *keyword, user_option_parser_t parser,
                                         user_option_save_t save_func) {
  // Keywords are unique: a second registration is refused and the first one's parser stays in
  // force.
  if (keyword == NULL || is_user_option(keyword)) return false;
  user_option_t *opt = new (std::nothrow) user_option_t;
  if (opt == NULL) {
    LOG_THIS panic("can't allocate user_option_t");
    return false;
  }
  opt->name = dup_text(keyword);
  opt->parser = parser;
  opt->savefn = save_func;
  opt->next = NULL;
  // Walks the links rather than the nodes, so an empty list needs no special case. Appending at
  // the end keeps registration order, which is also the order in which save_user_options writes.
  user_option_t **tail = &user_options;
  while (*tail != NULL) tail = &(*tail)->next;
  *tail = opt;
  return true;
}

bool kv_real_sim_c::unregister_user_option(const char *keyword) {
  if (keyword == NULL) return false;
  // link points at the pointer leading to the current node, so the first node is unlinked the same
  // way as any other.
  for (user_option_t **link = &user_options; *link != NULL; link = &(*link)->next) {
    if (strcmp((*link)->name, keyword) == 0) {
      user_option_t *opt = *link;
      *link = opt->next;
      delete[] opt->name;
      delete opt;
      return true;
    }
  }
  return false;
}

bool kv_real_sim_c::is_user_option(const char *keyword) {
  if (keyword == NULL) return false;
  for (user_option_t *opt = user_options; opt != NULL; opt = opt->next)
    if (strcmp(opt->name, keyword) == 0) return true;
  return false;
}

// params[0] is the keyword that selects the parser, and the parser gets the whole array including
// it. Returns -1 for an unknown keyword or an option registered without a parser.
int32_t kv_real_sim_c::parse_user_option(const char *context, int num_params, char *params[]) {
  if (num_params < 1 || params == NULL || params[0] == NULL) return -1;
  for (user_option_t *opt = user_options; opt != NULL; opt = opt->next) {
    if (strcmp(opt->name, params[0]) == 0) {
      return opt->parser ? opt->parser(context, num_params, params) : -1;
    }
  }
  return -1;
}

// Options without a save function are skipped, and what the save functions return is not looked
// at.
int kv_real_sim_c::save_user_options(FILE *fp) {
  for (user_option_t *opt = user_options; opt != NULL; opt = opt->next)
    if (opt->savefn) opt->savefn(fp);
  return 0;
}

// -------------------------------------------------------------- saved state

void kv_real_sim_c::init_save_restore() {
  // An existing list is emptied and kept, so its place in the tree does not change; pointers to
  // its former children must not be used afterwards. A new list is not stored here but found again
  // by name through its parent.
  kv_list_c *list = get_kavro_root();
  if (list != NULL) {
    list->clear();
  } else if (root_param != NULL) {
    new kv_list_c(root_param, "kavro", "subtree for save/restore", 284);
  }
}

// Finds the save/restore list, a child of the root that bears the same name as the root itself.
// NULL before init_save_restore has made it, or if the name belongs to something other than a
// list.
kv_list_c *kv_real_sim_c::get_kavro_root() {
  if (root_param == NULL) return NULL;
  kv_param_c *p = root_param->get_by_name("kavro");
  if (p == NULL || p->get_type() != KVT_LIST) return NULL;
  return static_cast<kv_list_c *>(p);
}

// The folder of a restore is the one named by general.restore_path.
static const char *restore_folder() {
  // The text belongs to the parameter, so it must not be freed, and it changes when the parameter
  // does. NULL results when there is no simulator or no such parameter.
  kv_param_string_c *p = SIM ? SIM->get_param_string("general.restore_path") : NULL;
  return p ? p->getptr() : NULL;
}

// Saving takes its folder from the caller, whereas the three restore methods that follow read
// theirs from the options.
bool kv_real_sim_c::save_state(const char *checkpoint_path) {
  return kv_sr_save_state(checkpoint_path);
}

bool kv_real_sim_c::restore_config() { return kv_sr_restore_config(restore_folder()); }

bool kv_real_sim_c::restore_logopts() { return kv_sr_restore_logopts(restore_folder()); }

bool kv_real_sim_c::restore_hardware() {
  return kv_sr_restore_hardware(get_kavro_root(), restore_folder());
}

// Restores a single named entry from an explicit folder into the given list, independent of
// general.restore_path.
bool kv_real_sim_c::restore_kavro_param(kv_list_c *root, const char *sr_path,
                                        const char *restore_name) {
  return kv_sr_restore_param(root, sr_path, restore_name);
}
