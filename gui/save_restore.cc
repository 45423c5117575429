// The saved-state folder's writer and readers.
//
// Every value is written as one "name = value" line, so the readers can rebuild
// a freshly registered tree from it. Whatever cannot be written or restored in
// full makes the operation fail, so a caller never takes a partial state for a
// whole one.
#include "gui/save_restore.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "core/sal/kavro/kavro_hooks.h"
#include "core/util/RunLock.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "logio.h"

namespace {

const size_t kPathMax = 4096;

logfunctions *sr_log() {
  if (siminterface_log == NULL) {
    siminterface_log = new logfunctions();
    siminterface_log->put("CTRL");
  }
  return siminterface_log;
}

#define SR_LOG sr_log()->

// The first reason the current hardware restore is refused.
char refusal[300] = "";

void KV_LOG_PRINTF(1, 2) refuse(const char *fmt, ...) {
  if (refusal[0]) return;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(refusal, sizeof(refusal), fmt, ap);
  va_end(ap);
}

// snprintf into a path buffer; false (reported) when the path does not fit.
bool KV_LOG_PRINTF(3, 4) make_path(char *out, size_t n, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int len = vsnprintf(out, n, fmt, ap);
  va_end(ap);
  if (len < 0 || (size_t)len >= n) {
    SR_LOG error("saved state: path too long (%d characters)", len);
    return false;
  }
  return true;
}

// Creates the folder and the folders above it that are missing.
bool make_folder(const char *folder) {
  char path[kPathMax];
  if (!make_path(path, sizeof(path), "%s", folder)) return false;
  size_t n = strlen(path);
  for (size_t i = 1; i <= n; i++) {
    if (path[i] != '/' && path[i] != 0) continue;
    char keep = path[i];
    path[i] = 0;
    if (mkdir(path, 0777) != 0 && errno != EEXIST) {
      SR_LOG error("save_state(): cannot create folder '%s': %s", path, strerror(errno));
      return false;
    }
    path[i] = keep;
  }
  struct stat st;
  if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
    SR_LOG error("save_state(): '%s' is not a folder", folder);
    return false;
  }
  return true;
}

// Closes a written file; false (reported) when any of it did not reach the disk.
bool close_written(FILE *fp, const char *path) {
  bool ok = ferror(fp) == 0;
  if (fclose(fp) != 0) ok = false;
  if (!ok) SR_LOG error("save_state(): error writing '%s'", path);
  return ok;
}

// ------------------------------------------------------------- number text

// The one conversion of a component's text format: its length modifier and
// conversion letter. False when the format is not a single integer conversion.
bool integer_conversion(const char *fmt, bool *is_long, char *conv) {
  int found = 0;
  for (const char *p = fmt; *p; p++) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      p++;
      continue;
    }
    p++;
    while (*p && strchr("#0- +", *p)) p++;
    while (*p >= '0' && *p <= '9') p++;
    if (*p == '.') {
      p++;
      while (*p >= '0' && *p <= '9') p++;
    }
    int longs = 0;
    while (*p == 'l') {
      longs++;
      p++;
    }
    if (*p == 0 || !strchr("diuxXo", *p) || longs > 2) return false;
    *is_long = longs > 0;
    *conv = *p;
    found++;
  }
  return found == 1;
}

std::string format_number(kv_param_num_c *num) {
  int64_t v = num->get64();
  int64_t min = num->get_min(), max = num->get_max();
  bool wide = ((uint64_t)max >> 32) != 0;
  char buf[128];
  if (num->get_base() == 10) {
    // Signed values are written at full width: a 64-bit signed shadow must
    // not lose its upper half.
    if (min < 0)
      snprintf(buf, sizeof(buf), "%" PRId64, v);
    else if (!wide)
      snprintf(buf, sizeof(buf), "%u", (unsigned)(uint32_t)v);
    else
      snprintf(buf, sizeof(buf), "%" PRIu64, (uint64_t)v);
    return buf;
  }
  // A narrow signed field is written as its own bits, not sign-extended to
  // the width of the conversion; the reader extends it again.
  kv_shadow_num_c *shadow = dynamic_cast<kv_shadow_num_c *>(num);
  if (shadow && shadow->get_varsize() < 64)
    v &= (int64_t)((UINT64_C(1) << shadow->get_varsize()) - 1);
  const char *fmt = num->get_format();
  bool is_long = false;
  char conv = 0;
  if (fmt != NULL && integer_conversion(fmt, &is_long, &conv)) {
    bool is_signed = conv == 'd' || conv == 'i';
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (is_long && is_signed)
      snprintf(buf, sizeof(buf), fmt, (long)v);
    else if (is_long)
      snprintf(buf, sizeof(buf), fmt, (unsigned long)v);
    else if (is_signed)
      snprintf(buf, sizeof(buf), fmt, (int)v);
    else
      snprintf(buf, sizeof(buf), fmt, (unsigned)(uint32_t)v);
#pragma GCC diagnostic pop
  } else if (wide) {
    snprintf(buf, sizeof(buf), "0x%" PRIx64, (uint64_t)v);
  } else {
    snprintf(buf, sizeof(buf), "0x%x", (unsigned)(uint32_t)v);
  }
  return buf;
}

std::string format_raw(kv_param_string_c *s) {
  // A blank or control separator would split the value when it is read back;
  // the reader takes the bytes just as well without one.
  char sep = s->get_separator();
  bool use_sep = (unsigned char)sep > 0x20 && sep != 0x7F;
  std::string out;
  const unsigned char *p = (const unsigned char *)s->getptr();
  for (int i = 0; i < s->get_maxsize(); i++) {
    char hex[4];
    snprintf(hex, sizeof(hex), "%02x", p[i]);
    if (i > 0 && use_sep) out += sep;
    out += hex;
  }
  return out;
}

// ------------------------------------------------------------ line reading

// Reads the next non-empty line without its trailing control characters.
// *too_long tells that the line held more than KV_SR_LINE_MAX characters; the
// rest of it has been skipped. False at the end of the file.
bool read_line(FILE *fp, char *buf, size_t n, bool *too_long) {
  for (;;) {
    *too_long = false;
    if (fgets(buf, (int)n, fp) == NULL) return false;
    size_t len = strlen(buf);
    bool has_newline = len > 0 && buf[len - 1] == '\n';
    if (has_newline) buf[--len] = 0;
    if (!has_newline && len > KV_SR_LINE_MAX) {
      int c;
      while ((c = fgetc(fp)) != EOF && c != '\n') {
      }
      *too_long = true;
      buf[KV_SR_LINE_MAX] = 0;
      return true;
    }
    while (len > 0 && (unsigned char)buf[len - 1] < 0x20) buf[--len] = 0;
    if (len > 0) return true;
  }
}

// Splits a line at blanks into at most max tokens (in place).
int split_blanks(char *line, char **tokens, int max) {
  int n = 0;
  char *save = NULL;
  for (char *t = strtok_r(line, " \t", &save); t != NULL && n < max;
       t = strtok_r(NULL, " \t", &save))
    tokens[n++] = t;
  return n;
}

char *trim(char *s) {
  while (*s == ' ' || *s == '\t') s++;
  size_t len = strlen(s);
  while (len > 0 && (s[len - 1] == ' ' || s[len - 1] == '\t')) s[--len] = 0;
  return s;
}

// ---------------------------------------------------------------- restore

bool parse_u64(const char *text, uint64_t *out) {
  const char *digits = text;
  int base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    digits = text + 2;
    base = 16;
    if (!isxdigit((unsigned char)digits[0])) return false;
  }
  errno = 0;
  char *end = NULL;
  unsigned long long v = strtoull(digits, &end, base);
  if (end == digits || *end != 0 || errno == ERANGE) return false;
  *out = (uint64_t)v;
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Context of one restore file, for the messages.
struct restore_ctx_t {
  const char *folder;
  const char *file;
  int line;
  bool ok;
};

void restore_number(restore_ctx_t *ctx, kv_param_num_c *num, const char *value) {
  uint64_t u;
  if (!parse_u64(value, &u)) {
    SR_LOG error("restore_kavro_param(): bad number '%s' for '%s' (line %d of '%s')", value,
                 num->get_name(), ctx->line, ctx->file);
    ctx->ok = false;
    return;
  }
  // A narrow signed field written in hex comes back as its unsigned pattern;
  // sign-extend it so the value lies in the field's range again.
  kv_shadow_num_c *shadow = dynamic_cast<kv_shadow_num_c *>(num);
  if (shadow && shadow->get_is_signed() && value[0] == '0' && value[1] == 'x' &&
      shadow->get_varsize() < 64) {
    int bits = shadow->get_varsize();
    uint64_t width = (UINT64_C(1) << bits) - 1;
    if (u <= width && (u >> (bits - 1)) & 1) u |= ~width;
  }
  // A value outside the range its owner gave it would divide by zero, index
  // past a table or size something wrongly later: the restore is refused.
  const unsigned range_reports = kv_param_num_c::range_reports;
  num->set((int64_t)u);
  if (kv_param_num_c::range_reports != range_reports) {
    char ppath[81];
    num->get_param_path(ppath, sizeof(ppath));
    SR_LOG error("restore_kavro_param(): '%s' = %s is impossible (line %d of '%s')", ppath, value,
                 ctx->line, ctx->file);
    refuse("the saved value %s = %s is impossible", ppath, value);
    ctx->ok = false;
  }
}

void restore_bool(restore_ctx_t *ctx, kv_param_num_c *b, const char *value) {
  if (strcmp(value, "true") == 0) {
    b->set(1);
  } else if (strcmp(value, "false") == 0) {
    b->set(0);
  } else {
    SR_LOG error("restore_kavro_param(): '%s' is not a boolean for '%s' (line %d of '%s')",
                 value, b->get_name(), ctx->line, ctx->file);
    ctx->ok = false;
  }
}

void restore_raw(restore_ctx_t *ctx, kv_param_string_c *s, const char *value) {
  int size = s->get_maxsize();
  std::vector<char> bytes(s->getptr(), s->getptr() + size);
  char sep = s->get_separator();
  const char *p = value;
  int done = 0;
  for (int i = 0; i < size; i++) {
    if (*p != 0 && *p == sep) p++;
    int hi = hex_digit(p[0]);
    int lo = hi < 0 ? -1 : hex_digit(p[1]);
    if (lo < 0) break;
    bytes[i] = (char)(hi << 4 | lo);
    done++;
    p += 2;
  }
  if (done < size || *p != 0) {
    SR_LOG error("restore_kavro_param(): '%s' holds %d of %d bytes or stray text (line %d of '%s')",
                 s->get_name(), done, size, ctx->line, ctx->file);
    ctx->ok = false;
  }
  s->set(bytes.data());
}

void restore_data(restore_ctx_t *ctx, kv_shadow_data_c *d, const char *value) {
  // The file name comes from the restore file: it must name a file of the
  // folder and nothing else.
  if (!kv_sr_name_is_safe(value)) {
    SR_LOG error("restore_kavro_param(): data file name '%s' of '%s' leaves the folder (line %d of "
                 "'%s')",
                 value, d->get_name(), ctx->line, ctx->file);
    ctx->ok = false;
    return;
  }
  char path[kPathMax];
  if (!make_path(path, sizeof(path), "%s/%s", ctx->folder, value)) {
    ctx->ok = false;
    return;
  }
  if (d->getptr() == NULL && d->get_size() > 0) {
    SR_LOG error("restore_kavro_param(): '%s' has no buffer", d->get_name());
    ctx->ok = false;
    return;
  }
  FILE *fp = fopen(path, "rb");
  if (fp == NULL) {
    SR_LOG error("restore_kavro_param(): cannot open data file '%s'", path);
    ctx->ok = false;
    return;
  }
  size_t got = tesk::fread_compressed(d->getptr(), 1, d->get_size(), fp);
  fclose(fp);
  if (got != d->get_size()) {
    SR_LOG error("restore_kavro_param(): data file '%s' holds %zu of %u bytes", path, got,
                 (unsigned)d->get_size());
    ctx->ok = false;
  }
}

// An empty folder would turn every file name into one of the file system's root.
bool folder_given(const char *folder, const char *op) {
  if (folder != NULL && folder[0] != 0) return true;
  SR_LOG error("%s(): no saved-state folder given", op);
  return false;
}

// One run at a time saves into or restores from a folder: two would mix
// their machines in it. The lock file inside stays; its lock goes with the
// process that holds it.
bool folder_locked(const char *folder, const char *op) {
  const std::string lock = tesk::stateFolderLockPath(folder);
  if (tesk::lockForRun(lock, true, true) != tesk::RunLock::Busy) return true;
  const std::string pid = tesk::lockHolder(lock);
  refuse("the state folder '%s' is in use by another run%s%s%s", folder, pid.empty() ? "" : " (process ",
         pid.c_str(), pid.empty() ? "" : ")");
  SR_LOG error("%s(): %s", op, refusal);
  SR_LOG to_terminal("%s", refusal);
  return false;
}

}  // namespace

bool kv_sr_name_is_safe(const char *name) {
  return name != NULL && name[0] != 0 && strchr(name, '/') == NULL && strstr(name, "..") == NULL;
}

// ------------------------------------------------------------------ saving

bool kv_sr_write_node(FILE *fp, kv_param_c *node, const char *folder, int level) {
  std::string indent((size_t)(2 * level), ' ');
  if (node == NULL) {
    SR_LOG error("NULL pointer");
    return false;
  }
  std::string value;
  bool ok = true;
  kv_shadow_data_c *data = NULL;
  switch (node->get_type()) {
    case KVT_PARAM_NUM:
      value = format_number(static_cast<kv_param_num_c *>(node));
      break;
    case KVT_PARAM_BOOL:
      value = static_cast<kv_param_num_c *>(node)->get64() ? "true" : "false";
      break;
    case KVT_PARAM_ENUM:
      value = static_cast<kv_param_enum_c *>(node)->get_selected();
      break;
    case KVT_PARAM_STRING: {
      kv_param_string_c *s = static_cast<kv_param_string_c *>(node);
      value = s->is_raw() ? format_raw(s) : std::string(s->getptr());
      break;
    }
    case KVT_PARAM_DATA: {
      data = static_cast<kv_shadow_data_c *>(node);
      kv_param_c *holder = node->get_parent();
      value = std::string(holder ? holder->get_name() : "") + "." + node->get_name();
      if (holder == NULL || !kv_sr_name_is_safe(holder->get_name()) ||
          !kv_sr_name_is_safe(node->get_name())) {
        SR_LOG error("save_state(): data block '%s' has no file name inside the folder",
                     value.c_str());
        ok = false;
        data = NULL;
      }
      break;
    }
    case KVT_LIST:
      value = "{";
      break;
    default:
      SR_LOG error("save_sr_param(): unknown parameter type");
      return false;
  }
  std::string line = indent + node->get_name() + " = " + value;
  if (line.size() > KV_SR_LINE_MAX) {
    SR_LOG error("save_state(): the line of '%s' has %zu characters, more than %d can be read back",
                 node->get_name(), line.size(), KV_SR_LINE_MAX);
    ok = false;
  }
  fprintf(fp, "%s\n", line.c_str());

  if (node->get_type() == KVT_LIST) {
    kv_list_c *list = static_cast<kv_list_c *>(node);
    for (int i = 0; i < list->get_size(); i++)
      if (!kv_sr_write_node(fp, list->get(i), folder, level + 1)) ok = false;
    fprintf(fp, "%s}\n", indent.c_str());
  } else if (data != NULL) {
    char path[kPathMax];
    bool named = folder ? make_path(path, sizeof(path), "%s/%s", folder, value.c_str())
                        : make_path(path, sizeof(path), "%s", value.c_str());
    FILE *out = named ? fopen(path, "wb") : NULL;
    if (out == NULL) {
      if (named) SR_LOG error("save_state(): cannot create data file '%s'", path);
      return false;
    }
    size_t n = tesk::fwrite_compressed(data->getptr(), 1, data->get_size(), out);
    bool written = close_written(out, path);
    if (n != data->get_size() || !written) {
      SR_LOG error("save_state(): data file '%s' took %zu of %u bytes", path, n,
                   (unsigned)data->get_size());
      ok = false;
    }
  }
  return ok;
}

namespace {
struct folder_listener_t {
  void *owner;
  kv_sr_folder_hook_t hook;
};
std::vector<folder_listener_t> &folder_listeners() {
  static std::vector<folder_listener_t> list;
  return list;
}
}  // namespace

void kv_sr_add_folder_listener(void *owner, kv_sr_folder_hook_t hook) {
  if (hook == NULL) return;
  for (const folder_listener_t &l : folder_listeners())
    if (l.owner == owner && l.hook == hook) return;
  folder_listeners().push_back({owner, hook});
}

void kv_sr_remove_folder_listeners(void *owner) {
  std::vector<folder_listener_t> &list = folder_listeners();
  for (size_t i = list.size(); i-- > 0;)
    if (list[i].owner == owner) list.erase(list.begin() + (std::ptrdiff_t)i);
}

bool kv_sr_save_state(const char *folder) {
  if (SIM == NULL || !folder_given(folder, "save_state")) return false;
  if (!make_folder(folder)) return false;
  refusal[0] = 0;
  if (!folder_locked(folder, "save_state")) return false;
  // A copy: a listener may remove itself while it runs.
  const std::vector<folder_listener_t> listeners = folder_listeners();
  for (const folder_listener_t &l : listeners) l.hook(l.owner, folder);
  int n_modules = SIM->get_n_log_modules();
  int n_levels = SIM->get_max_log_level();
  char path[kPathMax];

  if (!make_path(path, sizeof(path), "%s/config", folder)) return false;
  // Media paths absolute: the state may be restored from any folder.
  kv_config_write_absolute_paths(true);
  const int written = SIM->write_rc(path, 1);
  kv_config_write_absolute_paths(false);
  if (written < 0) {
    SR_LOG error("save_state(): cannot write '%s'", path);
    return false;
  }

  if (!make_path(path, sizeof(path), "%s/logopts", folder)) return false;
  FILE *fp = fopen(path, "w");
  if (fp == NULL) {
    SR_LOG error("save_state(): cannot create '%s'", path);
    return false;
  }
  for (int mod = 0; mod < n_modules; mod++) {
    const char *prefix = SIM->get_prefix(mod);
    if (prefix == NULL) continue;
    std::string name(prefix);
    if (!name.empty() && name[0] == '[') name.erase(0, 1);
    if (!name.empty() && name[name.size() - 1] == ']') name.erase(name.size() - 1);
    while (!name.empty() && name[name.size() - 1] == ' ') name.erase(name.size() - 1);
    if (name.empty()) continue;
    fprintf(fp, "%s: ", name.c_str());
    for (int level = 0; level < n_levels; level++) {
      fprintf(fp, "%s%s=%s", level ? ", " : "", SIM->get_log_level_name(level),
              SIM->get_action_name(SIM->get_log_action(mod, level)));
    }
    fprintf(fp, "\n");
  }
  if (!close_written(fp, path)) return false;

  kv_list_c *kavro = SIM->get_kavro_root();
  bool ok = true;
  for (int i = 0; kavro != NULL && i < kavro->get_size(); i++) {
    kv_param_c *child = kavro->get(i);
    if (child == NULL) continue;
    if (!kv_sr_name_is_safe(child->get_name())) {
      SR_LOG error("save_state(): list '%s' has no file name inside the folder",
                   child->get_name());
      return false;
    }
    if (!make_path(path, sizeof(path), "%s/%s", folder, child->get_name())) return false;
    fp = fopen(path, "w");
    if (fp == NULL) {
      SR_LOG error("save_state(): cannot create '%s'", path);
      return false;
    }
    if (!kv_sr_write_node(fp, child, folder, 0)) ok = false;
    if (!close_written(fp, path)) return false;
  }
  if (!ok) SR_LOG error("save_state(): the state in '%s' is incomplete", folder);
  return ok;
}

// --------------------------------------------------------------- restoring

bool kv_sr_restore_config(const char *folder) {
  char path[kPathMax];
  refusal[0] = 0;
  if (SIM == NULL || !folder_given(folder, "restore_config") ||
      !make_path(path, sizeof(path), "%s/config", folder) || !folder_locked(folder, "restore_config"))
    return false;
  SR_LOG info("restoring '%s'", path);
  // A saved value out of its range is refused as the options file's is.
  const unsigned range_reports = kv_param_num_c::range_reports;
  return SIM->read_rc(path) >= 0 && kv_param_num_c::range_reports == range_reports;
}

bool kv_sr_restore_logopts(const char *folder) {
  char path[kPathMax];
  if (SIM == NULL || !folder_given(folder, "restore_logopts") ||
      !make_path(path, sizeof(path), "%s/logopts", folder))
    return false;
  FILE *fp = fopen(path, "r");
  if (fp == NULL) return false;
  SR_LOG info("restoring '%s'", path);
  static const char *const levels[] = {"DEBUG=", "INFO=", "ERROR=", "PANIC=", "PASS="};
  static const char *const actions[] = {"ignore", "report", "ask", "fatal"};
  char buf[KV_SR_LINE_MAX + 2];
  bool too_long;
  int line_no = 0;
  int level = 0, action = 0;
  bool ok = true;
  while (read_line(fp, buf, sizeof(buf), &too_long)) {
    line_no++;
    if (too_long) {
      SR_LOG error("restore_logopts(): line %d of '%s' is longer than %d characters", line_no,
                   path, KV_SR_LINE_MAX);
      ok = false;
      continue;
    }
    char *colon = strchr(buf, ':');
    char *rest = colon ? colon + 1 : buf + strlen(buf);
    if (colon) *colon = 0;
    char module[KV_SR_LINE_MAX + 8];
    snprintf(module, sizeof(module), "[%-5s]", buf);
    int mod = -1;
    int n = SIM->get_n_log_modules();
    for (int i = 0; i < n; i++) {
      const char *prefix = SIM->get_prefix(i);
      if (prefix && strcmp(prefix, module) == 0) mod = i;
    }
    if (mod < 0) {
      SR_LOG error("restore_logopts(): log module '%s' not found", module);
      continue;
    }
    char *save = NULL;
    for (char *item = strtok_r(rest, ",", &save); item; item = strtok_r(NULL, ",", &save)) {
      item = trim(item);
      const char *action_text = NULL;
      for (int l = 0; l < N_LOGLEV; l++) {
        size_t len = strlen(levels[l]);
        if (strncmp(item, levels[l], len) == 0) {
          level = l;
          action_text = item + len;
        }
      }
      // An unknown level keeps the last one; its action starts where the
      // longest keywords' would.
      if (action_text == NULL) action_text = strlen(item) > 6 ? item + 6 : "";
      for (int a = 0; a < N_ACT; a++)
        if (strcmp(action_text, actions[a]) == 0) action = a;
      SIM->set_log_action(mod, level, action);
    }
  }
  fclose(fp);
  return ok;
}

const char *kv_sr_refusal() { return refusal; }

bool kv_sr_restore_hardware(kv_list_c *kavro, const char *folder) {
  refusal[0] = 0;
  if (kavro == NULL || !folder_given(folder, "restore_hardware")) return false;
  for (int i = 0; i < kavro->get_size(); i++) {
    kv_param_c *child = kavro->get(i);
    if (child && !kv_sr_restore_param(kavro, folder, child->get_name())) return false;
  }
  return true;
}

bool kv_sr_restore_param(kv_list_c *list, const char *folder, const char *name) {
  if (list == NULL || name == NULL || list->get_by_name(name) == NULL) {
    SR_LOG error("restore_kavro_param(): unknown parameter to restore");
    return false;
  }
  char path[kPathMax];
  if (!folder_given(folder, "restore_kavro_param")) return false;
  if (!kv_sr_name_is_safe(name) ||
      !make_path(path, sizeof(path), "%s/%s", folder, name)) {
    SR_LOG error("restore_kavro_param(): error in file open");
    return false;
  }
  SR_LOG info("restoring '%s'", path);
  FILE *fp = fopen(path, "r");
  if (fp == NULL) {
    SR_LOG error("restore_kavro_param(): error in file open");
    return false;
  }
  restore_ctx_t ctx = {folder, path, 0, true};
  int values = 0;  // lines that restored a value
  // The lists opened so far; the current list is the last one. A "}" closes
  // exactly what its "{" opened, and never the list the restore started in.
  std::vector<kv_list_c *> open;
  kv_list_c *current = list;
  int skip = 0;  // depth inside a block whose list is not known here
  char buf[KV_SR_LINE_MAX + 2];
  bool too_long;
  while (read_line(fp, buf, sizeof(buf), &too_long)) {
    ctx.line++;
    if (too_long) {
      SR_LOG error("restore_kavro_param(): line %d of '%s' is longer than %d characters", ctx.line,
                   path, KV_SR_LINE_MAX);
      ctx.ok = false;
      continue;
    }
    char *tok[3];
    int n = split_blanks(buf, tok, 3);
    if (n == 0) continue;
    bool opens = n >= 3 && strcmp(tok[2], "{") == 0;
    if (strcmp(tok[0], "}") == 0) {
      if (skip > 0) {
        skip--;
      } else if (open.empty()) {
        SR_LOG error("restore_kavro_param(): '}' without an open list (line %d of '%s')",
                     ctx.line, path);
      } else {
        current = open.back();
        open.pop_back();
      }
      continue;
    }
    // Real state is a few lists deep; a file nested far deeper is no saved
    // state of this machine.
    if (opens && (int)open.size() + skip >= KV_SR_MAX_DEPTH) {
      SR_LOG error("restore_kavro_param(): '%s' nests lists deeper than %d (line %d)", path,
                   KV_SR_MAX_DEPTH, ctx.line);
      refuse("%s nests lists deeper than %d", path, KV_SR_MAX_DEPTH);
      ctx.ok = false;
      break;
    }
    if (skip > 0) {
      if (opens) skip++;
      continue;
    }
    if (n < 3) continue;
    kv_param_c *node = SIM->get_param(tok[0], current);
    if (node == NULL) {
      SR_LOG panic("cannot find param! '%s' in '%s' (line %d of '%s')", tok[0],
                   current->get_name(), ctx.line, path);
      if (opens) skip = 1;
      continue;
    }
    if (opens != (node->get_type() == KVT_LIST)) {
      SR_LOG error("restore_kavro_param(): '%s' is %s list here (line %d of '%s')", tok[0],
                   opens ? "no" : "a", ctx.line, path);
      ctx.ok = false;
      if (opens) skip = 1;
      continue;
    }
    const char *value = tok[2];
    if (node->get_type() != KVT_LIST) values++;
    if (node->get_type() != KVT_LIST) {
      char ppath[81];
      node->get_param_path(ppath, sizeof(ppath));
      SR_LOG ldebug("restoring parameter '%s'", ppath);
    }
    switch (node->get_type()) {
      case KVT_PARAM_NUM:
        restore_number(&ctx, static_cast<kv_param_num_c *>(node), value);
        break;
      case KVT_PARAM_BOOL:
        restore_bool(&ctx, static_cast<kv_param_num_c *>(node), value);
        break;
      case KVT_PARAM_ENUM:
        if (!static_cast<kv_param_enum_c *>(node)->set_by_name(value)) {
          SR_LOG error("restore_kavro_param(): '%s' is no choice of '%s' (line %d of '%s')", value,
                       tok[0], ctx.line, path);
          ctx.ok = false;
        }
        break;
      case KVT_PARAM_STRING: {
        kv_param_string_c *s = static_cast<kv_param_string_c *>(node);
        if (s->is_raw())
          restore_raw(&ctx, s, value);
        else
          s->set(value);
        break;
      }
      case KVT_PARAM_DATA:
        restore_data(&ctx, static_cast<kv_shadow_data_c *>(node), value);
        break;
      case KVT_LIST:
        open.push_back(current);
        current = static_cast<kv_list_c *>(node);
        break;
      default:
        SR_LOG error("restore_sr_param(): unknown parameter type");
        break;
    }
  }
  if (ferror(fp)) {
    SR_LOG error("restore_kavro_param(): cannot read '%s': %s", path, strerror(errno));
    refuse("%s cannot be read", path);
    ctx.ok = false;
  }
  fclose(fp);
  if (!open.empty() || skip > 0) {
    SR_LOG error("restore_kavro_param(): '%s' ends inside a list", path);
    ctx.ok = false;
  }
  // A file that restores nothing (empty, or only unknown names) would leave
  // the component in its reset state, which is no saved state.
  kv_param_c *target = list->get_by_name(name);
  if (ctx.ok && values == 0 && target->get_type() == KVT_LIST &&
      static_cast<kv_list_c *>(target)->get_size() > 0) {
    SR_LOG error("restore_kavro_param(): '%s' holds no saved value", path);
    refuse("%s holds no saved value", path);
    ctx.ok = false;
  }
  if (!ctx.ok) refuse("%s could not be restored in full", path);
  return ctx.ok;
}
