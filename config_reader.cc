// The options file reader: finding the file, reading it line by line,
// cutting a line into pieces (quotes, white space, comments, $NAME), the
// "#include" and log directives and the dispatch to the directive parsers.
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "config_directives.h"
#include "gui/siminterface.h"
#include "logio.h"

int kavrorc_include_count = 0;

namespace {

// The file being read at this moment (for the "#include" self test).
const char *current_rcfile = NULL;

const int kLineMax = 510;   // characters of one line read from a file
const int kPieceMax = 511;  // characters of one piece after expansion

// The latest failure of a directive line, without its context.
char last_failure[1024];
// Why the latest options file could not be opened or read.
char open_failure[256];
// Set while the command line's options lines are read: an "#include" among
// them keeps the first error of the lines before it.
bool in_cmdline = false;

// The first error of a reading, for the account the user sees.
struct read_error_t {
  bool set;
  bool cmdline;             // an options line of the command line
  char where[kLineMax + 1]; // the file, or the command-line argument
  unsigned line;            // 0: the file itself could not be read
  char included_at[520];    // "file:line" of the "#include" that read it
  char message[1024];
} first_error;
char error_text[4096];

void clear_first_error() { memset(&first_error, 0, sizeof(first_error)); }

void note_first_error(bool cmdline, const char *where, unsigned line, const char *message) {
  if (first_error.set) return;
  first_error.set = true;
  first_error.cmdline = cmdline;
  snprintf(first_error.where, sizeof(first_error.where), "%s", where);
  first_error.line = line;
  snprintf(first_error.message, sizeof(first_error.message), "%s",
           message[0] ? message : "the line was refused (see the messages above)");
}

void apply_default_log_actions() {
  if (io == NULL || SIM == NULL) return;
  for (int level = 0; level < N_LOGLEV; level++)
    io->set_log_action(level, SIM->get_default_log_action(level));
}

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Appends text to the piece; false when the piece would pass its size.
bool append_text(char *piece, int *len, const char *text, size_t n) {
  if (*len + (int)n > kPieceMax) return false;
  memcpy(piece + *len, text, n);
  *len += (int)n;
  return true;
}

// A "#" comment line (blanks before it allowed), not an "#include".
bool is_comment_line(const char *line) {
  while (is_blank(*line)) line++;
  return line[0] == '#' && strncmp(line, "#include", 8) != 0;
}

void skip_rest_of_line(FILE *fd) {
  int c;
  while ((c = fgetc(fd)) != EOF && c != '\n') {
  }
}

// Splits like strtok_r, so that runs of delimiters count as one.
char *next_token(char *str, const char *delim, char **save) {
  return strtok_r(str, delim, save);
}

// The next comma-separated part after the first, like strtok_r with ",";
// *extra counts the commas passed over before it beyond the one that ended
// the part before (inside quotes they belong to the value).
char *next_part(char **save, int *extra) {
  char *s = *save;
  *extra = 0;
  if (s == NULL) return NULL;
  while (*s == ',') {
    s++;
    ++*extra;
  }
  if (*s == 0) {
    *save = s;
    return NULL;
  }
  char *part = s;
  while (*s && *s != ',') s++;
  if (*s) *s++ = 0;
  *save = s;
  return part;
}

}  // namespace

char *kv_find_kavrorc() {
  char rcfile[512];
  const char *home = getenv("HOME");
  const char *names[5] = {".kavrorc", "kavrorc", "kavrorc.txt", NULL, "/etc/kavrorc"};
  char homerc[512] = "";
  if (home != NULL) {
    snprintf(homerc, sizeof(homerc), "%s/.kavrorc", home);
    names[3] = homerc;
  }
  for (const char *name : names) {
    if (name == NULL || name[0] == 0) continue;
    snprintf(rcfile, sizeof(rcfile), "%s", name);
    genlog->ldebug("looking for configuration in %s", rcfile);
    FILE *fd = fopen(rcfile, "r");
    if (fd != NULL) {
      fclose(fd);
      return strdup(rcfile);
    }
  }
  return NULL;
}

int parse_kavrorc(const char *rcfile) {
  genlog->info("reading configuration from %s", rcfile);
  kavrorc_include_count++;
  FILE *fd = fopen(rcfile, "r");
  if (fd == NULL) {
    snprintf(open_failure, sizeof(open_failure), "%s", strerror(errno));
    // An included file's failure is its "#include" line's error.
    if (kavrorc_include_count == 1) note_first_error(false, rcfile, 0, open_failure);
    kavrorc_include_count--;
    return -1;
  }
  const char *outer = current_rcfile;
  current_rcfile = rcfile;
  int retval = 0;
  char line[kLineMax + 1];
  char context[520];
  unsigned linenum = 1;
  bool continued = false;  // this read goes on with the line of the last one
  while (fgets(line, sizeof(line), fd) != NULL) {
    size_t len = strlen(line);
    // A read that filled the buffer without the line's end leaves the rest
    // of the line for the next read, which keeps this line's number.
    const bool cut = len == (size_t)kLineMax && line[len - 1] != '\n' && !feof(fd);
    if (cut && !continued && is_comment_line(line)) {
      skip_rest_of_line(fd);  // a comment is skipped whole, however long
      linenum++;
      continue;
    }
    if (len > 0 && (unsigned char)line[len - 1] < 0x20) line[--len] = 0;
    if (len > 0) {
      snprintf(context, sizeof(context), "%s:%u", rcfile, linenum);
      last_failure[0] = 0;
      if (parse_line_unformatted(context, line) < 0) {
        if (first_error.set && first_error.included_at[0] == 0 && !first_error.cmdline &&
            strcmp(first_error.where, rcfile) != 0)
          snprintf(first_error.included_at, sizeof(first_error.included_at), "%s", context);
        note_first_error(false, rcfile, linenum, last_failure);
        retval = -1;
        break;
      }
    }
    continued = cut;
    if (!cut) linenum++;
  }
  // A folder opens but cannot be read: that is no empty options file.
  if (retval == 0 && ferror(fd)) {
    snprintf(open_failure, sizeof(open_failure), "%s", strerror(errno));
    genlog->panic("cannot read %s: %s", rcfile, open_failure);
    if (kavrorc_include_count == 1) note_first_error(false, rcfile, 0, open_failure);
    retval = -1;
  }
  fclose(fd);
  current_rcfile = outer;
  kavrorc_include_count--;
  return retval;
}

int kv_read_configuration(const char *rcfile) {
  if (rcfile == NULL) return -1;
  if (kavrorc_include_count == 0 && !in_cmdline) clear_first_error();
  if (parse_kavrorc(rcfile) < 0) {
    genlog->panic("reading from %s failed", rcfile);
    return -1;
  }
  apply_default_log_actions();
  return 0;
}

int kv_parse_cmdline(int arg, int argc, char *argv[]) {
  clear_first_error();
  in_cmdline = true;
  int failed = 0;
  for (int i = arg; i < argc; i++) {
    genlog->info("parsing arg %d, %s", i, argv[i]);
    // The line is cut in place: keep it whole for the account of an error.
    char text[kLineMax + 1];
    snprintf(text, sizeof(text), "%s", argv[i]);
    last_failure[0] = 0;
    // A failing line does not stop the others, so each error is reported.
    if (parse_line_unformatted("cmdline args", argv[i]) < 0) {
      failed++;
      note_first_error(true, text, 0, last_failure);
    }
  }
  in_cmdline = false;
  apply_default_log_actions();
  return failed ? -1 : 0;
}

const char *kv_read_error() {
  const read_error_t &e = first_error;
  char where[sizeof(e.where) + sizeof(e.included_at) + 80];
  if (!e.set)
    snprintf(where, sizeof(where), "the options could not be read");
  else if (e.cmdline)
    snprintf(where, sizeof(where), "the options line '%.510s' of the command line has an error", e.where);
  else if (e.line == 0)
    snprintf(where, sizeof(where), "the options file %.510s cannot be read", e.where);
  else if (e.included_at[0])
    snprintf(where, sizeof(where), "the options file %.510s has an error at line %u (read by the #include at %.519s)",
             e.where, e.line, e.included_at);
  else
    snprintf(where, sizeof(where), "the options file %.510s has an error at line %u", e.where, e.line);
  if (e.set)
    snprintf(error_text, sizeof(error_text), "%s: %.1023s", where, e.message);
  else
    snprintf(error_text, sizeof(error_text), "%s", where);
  return error_text;
}

int kv_rc_fail(const char *context, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(last_failure, sizeof(last_failure), fmt, ap);
  va_end(ap);
  genlog->panic("%s: %s", context, last_failure);
  return -1;
}

int parse_line_unformatted(const char *context, char *line) {
  if (line == NULL) return 0;
  const char *p = line;
  while (*p && is_blank(*p)) p++;
  if (*p == 0) return 0;

  char *params[KV_RC_MAX_PARAMS] = {NULL};
  int num_params = 0;
  bool inquotes = false;
  bool comment = false;
  bool too_long = false;
  char missing[kPieceMax + 1] = "";  // the first variable that is not set
  bool dropped = false;              // pieces past the 40th
  bool cut = false;                  // an empty piece with more after it
  char piece[kPieceMax + 1];
  int plen = 0;
  char *save = NULL;
  char *ptr = next_token(line, strncmp(line, "#include", 8) == 0 ? " " : ":", &save);
  int extra_commas = 0;
  while (ptr != NULL && !comment && !too_long) {
    if (!inquotes) {
      plen = 0;
    } else {
      for (int k = 0; k <= extra_commas && !too_long; k++)
        if (!append_text(piece, &plen, ",", 1)) too_long = true;
      if (too_long) break;
    }
    size_t n = strlen(ptr);
    for (size_t j = 0; j < n && !too_long; j++) {
      char c = ptr[j];
      if (c == '"' && inquotes && ptr[j + 1] == '"') {
        // A quote written twice inside quotes is one quote of the value.
        if (!append_text(piece, &plen, &c, 1)) too_long = true;
        j++;
      } else if (c == '"') {
        inquotes = !inquotes;
      } else if (c == '$' && ptr[j + 1] == '$') {
        // "$$" is a dollar sign of the value, not a variable.
        if (!append_text(piece, &plen, &c, 1)) too_long = true;
        j++;
      } else if (c == '#' && !inquotes && strncmp(ptr + j, "#include", 8) != 0) {
        comment = true;
        break;
      } else if (c == '$') {
        char name[kPieceMax + 1];
        size_t k = 0;
        while (j + 1 < n && (isalpha((unsigned char)ptr[j + 1]) || ptr[j + 1] == '_') &&
               k < sizeof(name) - 1) {
          name[k++] = ptr[++j];
        }
        name[k] = 0;
        const char *value = k ? getenv(name) : NULL;
        if (value == NULL && strcmp(name, "KVSHARE") == 0) value = KV_SHARE_DIR;
        if (value != NULL) {
          if (!append_text(piece, &plen, value, strlen(value))) too_long = true;
        } else {
          genlog->panic("could not look up environment variable '%s'", name);
          if (!missing[0]) snprintf(missing, sizeof(missing), "%s", k ? name : "(empty name)");
        }
      } else if (!is_blank(c) || inquotes) {
        if (!append_text(piece, &plen, &c, 1)) too_long = true;
      }
    }
    if (too_long) break;
    piece[plen] = 0;
    if (plen == 0) {
      // An empty piece ends the line; what stands after it would be lost.
      if (!comment && save != NULL) {
        for (const char *r = save; *r && *r != '#' && !cut; r++) cut = !is_blank(*r) && *r != ',';
      }
      break;
    }
    // In quotes the piece goes on with the next part; a quote still open at
    // the end of the line drops its piece.
    if (!inquotes) {
      if (num_params < KV_RC_MAX_PARAMS)
        params[num_params++] = strdup(piece);
      else {
        genlog->panic("too many parameters, max is %d\n", KV_RC_MAX_PARAMS);
        dropped = true;
      }
    }
    ptr = next_part(&save, &extra_commas);
  }
  int retval;
  if (too_long) {
    retval = kv_rc_fail(context, "parameter longer than %d characters", kPieceMax);
  } else if (inquotes) {
    // The value would be cut where the line ends: no value is better.
    retval = kv_rc_fail(context, "a double quote is not closed");
  } else if (missing[0]) {
    // The value would be read without the variable's text.
    retval = kv_rc_fail(context, "the environment variable '%s' is not set", missing);
  } else if (dropped) {
    retval = kv_rc_fail(context, "more than %d parameters", KV_RC_MAX_PARAMS - 1);
  } else if (cut) {
    retval = kv_rc_fail(context, "an empty parameter stands before the end of the line");
  } else {
    retval = parse_line_formatted(context, num_params, params);
  }
  for (int i = 0; i < num_params; i++) free(params[i]);
  return retval;
}

int parse_line_formatted(const char *context, int num_params, char *params[]) {
  if (num_params < 1) return 0;
  if (num_params < 2)
    return kv_rc_fail(context, "a kavrorc option needs at least one parameter");
  if (strcmp(params[0], "#include") == 0) {
    if (num_params != 2) return kv_rc_fail(context, "ignoring malformed #include directive.");
    if (current_rcfile != NULL && strcmp(params[1], current_rcfile) == 0)
      return kv_rc_fail(context, "cannot include this file again.");
    if (kavrorc_include_count == 2)
      return kv_rc_fail(context, "include directive in an included file not supported yet.");
    // The included lines are part of this file: their failure is its own.
    open_failure[0] = 0;
    if (kv_read_configuration(params[1]) < 0) {
      if (open_failure[0])
        return kv_rc_fail(context, "the included file %s cannot be read: %s", params[1],
                          open_failure);
      return kv_rc_fail(context, "the included file %s has an error", params[1]);
    }
    return 0;
  }
  if (kv_rc_check_keys(context, num_params, params) < 0) return -1;
  int result;
  if (kv_parse_log_directive(context, num_params, params, &result)) return result;
  if (kv_parse_machine_directive(context, num_params, params, &result)) return result;
  if (kv_parse_device_directive(context, num_params, params, &result)) return result;
  if (SIM != NULL && SIM->is_user_option(params[0]))
    return SIM->parse_user_option(context, num_params, params);
  return kv_rc_fail(context, "directive '%s' not understood", params[0]);
}

// ------------------------------------------------------------ value forms

namespace {

const char *skip_blanks(const char *t) {
  while (is_blank(*t)) t++;
  return t;
}

// Digits of the base up to the end of the text (trailing blanks allowed);
// false for no digits, any other character or a value past 64 bits.
bool whole_number(const char *t, int base, bool sign, int64_t *out) {
  t = skip_blanks(t);
  bool negative = false;
  if (sign && (*t == '+' || *t == '-')) negative = *t++ == '-';
  const char *digits = t;
  while (base == 16 ? isxdigit((unsigned char)*t) : isdigit((unsigned char)*t)) t++;
  if (t == digits || *skip_blanks(t) != 0) return false;
  errno = 0;
  if (base == 16) {
    unsigned long long v = strtoull(digits, NULL, 16);
    if (errno == ERANGE) return false;
    *out = (int64_t)v;
  } else {
    unsigned long long v = strtoull(digits, NULL, 10);
    if (errno == ERANGE || v > (unsigned long long)INT64_MAX + (negative ? 1 : 0)) return false;
    *out = negative ? (int64_t)(0 - v) : (int64_t)v;
  }
  return true;
}

const char *form_name(kv_rc_form_e form) {
  switch (form) {
    case KV_RC_DECIMAL: return "a decimal number";
    case KV_RC_0X_NUMBER: return "a number (decimal, or hexadecimal after 0x)";
    case KV_RC_0X_ANYCASE: return "a number (decimal, or hexadecimal after 0x or 0X)";
    default: return "a hexadecimal number";
  }
}

// "of <key>" for a piece with a key, "" for one without.
void key_words(const char *piece, const char *value, char *out, size_t n) {
  size_t len = (size_t)(value - piece);
  if (len > 0 && piece[len - 1] == '=') len--;
  if (len == 0)
    out[0] = 0;
  else
    snprintf(out, n, " of %.*s", (int)len, piece);
}

}  // namespace

bool kv_rc_parse_number(const char *text, kv_rc_form_e form, int64_t *out) {
  const char *t = skip_blanks(text);
  switch (form) {
    case KV_RC_DECIMAL: return whole_number(t, 10, true, out);
    case KV_RC_0X_NUMBER:
      if (t[0] == '0' && t[1] == 'x') return whole_number(t + 2, 16, false, out);
      return whole_number(t, 10, true, out);
    case KV_RC_0X_ANYCASE:
      if (t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) return whole_number(t + 2, 16, false, out);
      return whole_number(t, 10, true, out);
    default:
      if (t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t += 2;
      return whole_number(t, 16, false, out);
  }
}

bool kv_rc_number(const char *context, const char *directive, const char *piece,
                  const char *value, kv_rc_form_e form, int64_t *out) {
  if (kv_rc_parse_number(value, form, out)) return true;
  char key[80];
  key_words(piece, value, key, sizeof(key));
  kv_rc_fail(context, "%s: the value '%s'%s is not %s", directive, value, key, form_name(form));
  return false;
}

bool kv_rc_set_number(const char *context, const char *directive, const char *piece,
                      const char *value, kv_rc_form_e form, const char *path, kv_param_c *base) {
  int64_t n;
  if (!kv_rc_number(context, directive, piece, value, form, &n)) return false;
  kv_rc_set_num(path, n, base);
  return true;
}

bool kv_rc_key(const char *piece, const char *key) {
  return strncmp(piece, key, strlen(key)) == 0;
}

void kv_rc_set_num(const char *path, int64_t value, kv_param_c *base) {
  kv_param_num_c *p = SIM->get_param_num(path, base);
  if (p) p->set(value);
}

void kv_rc_set_string(const char *path, const char *text, kv_param_c *base) {
  kv_param_string_c *p = SIM->get_param_string(path, base);
  if (p) p->set(text);
}

bool kv_rc_set_choice(const char *path, const char *name, kv_param_c *base) {
  kv_param_enum_c *p = SIM->get_param_enum(path, base);
  return p != NULL && p->set_by_name(name);
}

int parse_param_bool(const char *context, const char *directive, const char *input, int len,
                     const char *param, kv_param_c *base) {
  const char *value = input + len;
  if ((value[0] == '0' || value[0] == '1') && value[1] == 0) {
    kv_rc_set_num(param, value[0] - '0', base);
    return 0;
  }
  char key[80];
  key_words(input, value, key, sizeof(key));
  return kv_rc_fail(context, "%s: the value '%s'%s is not 0 or 1", directive, value, key);
}

// ------------------------------------------------------------ log directives

int parse_log_options(const char *context, const char *directive, const char *param) {
  int level;
  if (strcmp(directive, "debug") == 0)
    level = LOGLEV_DEBUG;
  else if (strcmp(directive, "info") == 0)
    level = LOGLEV_INFO;
  else if (strcmp(directive, "error") == 0)
    level = LOGLEV_ERROR;
  else if (strcmp(directive, "panic") == 0)
    level = LOGLEV_PANIC;
  else
    level = LOGLEV_PASS;
  int action = -1;
  if (strcmp(param, "action=fatal") == 0)
    action = ACT_FATAL;
  else if (strcmp(param, "action=report") == 0)
    action = ACT_REPORT;
  else if (strcmp(param, "action=ignore") == 0)
    action = ACT_IGNORE;
  else if (strcmp(param, "action=ask") == 0)
    action = ACT_ASK;
  if (action < 0) return kv_rc_fail(context, "%s directive malformed.", directive);
  SIM->set_default_log_action(level, action);
  return 0;
}

bool kv_parse_log_directive(const char *context, int num_params, char *params[], int *result) {
  const char *name = params[0];
  static const struct {
    const char *directive;
    const char *path;
  } texts[] = {{"log", "log.filename"},
               {"logprefix", "log.prefix"},
               {"debugger_log", "log.debugger_filename"}};
  for (const auto &t : texts) {
    if (strcmp(name, t.directive) != 0) continue;
    if (num_params != 2) {
      *result = kv_rc_fail(context, "%s directive has wrong # args.", t.directive);
    } else {
      kv_rc_set_string(t.path, params[1]);
      *result = 0;
    }
    return true;
  }
  static const char *const levels[] = {"panic", "pass", "error", "info", "debug"};
  for (const char *level : levels) {
    if (strcmp(name, level) != 0) continue;
    if (num_params != 2) {
      *result = kv_rc_fail(context, "%s directive malformed.", level);
    } else {
      *result = parse_log_options(context, level, params[1]);
    }
    return true;
  }
  return false;
}
