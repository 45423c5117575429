// The options file reader: finding the file, reading it line by line,
// cutting a line into pieces (quotes, white space, comments, $NAME), the
// "#include" and log directives and the dispatch to the directive parsers.
#include <cctype>
#include <cerrno>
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
      if (parse_line_unformatted(context, line) < 0) {
        retval = -1;
        break;
      }
    }
    continued = cut;
    if (!cut) linenum++;
  }
  // A folder opens but cannot be read: that is no empty options file.
  if (retval == 0 && ferror(fd)) {
    genlog->panic("cannot read %s: %s", rcfile, strerror(errno));
    retval = -1;
  }
  fclose(fd);
  current_rcfile = outer;
  kavrorc_include_count--;
  return retval;
}

int kv_read_configuration(const char *rcfile) {
  if (rcfile == NULL) return -1;
  if (parse_kavrorc(rcfile) < 0) {
    genlog->panic("reading from %s failed", rcfile);
    return -1;
  }
  apply_default_log_actions();
  return 0;
}

int kv_parse_cmdline(int arg, int argc, char *argv[]) {
  for (int i = arg; i < argc; i++) {
    genlog->info("parsing arg %d, %s", i, argv[i]);
    parse_line_unformatted("cmdline args", argv[i]);
  }
  apply_default_log_actions();
  return 0;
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
        }
      } else if (!is_blank(c) || inquotes) {
        if (!append_text(piece, &plen, &c, 1)) too_long = true;
      }
    }
    if (too_long) break;
    piece[plen] = 0;
    if (plen == 0) break;  // an empty piece ends the line
    // In quotes the piece goes on with the next part; a quote still open at
    // the end of the line drops its piece.
    if (!inquotes) {
      if (num_params < KV_RC_MAX_PARAMS)
        params[num_params++] = strdup(piece);
      else
        genlog->panic("too many parameters, max is %d\n", KV_RC_MAX_PARAMS);
    }
    ptr = next_part(&save, &extra_commas);
  }
  int retval;
  if (too_long) {
    genlog->panic("%s: parameter longer than %d characters", context, kPieceMax);
    retval = -1;
  } else {
    retval = parse_line_formatted(context, num_params, params);
  }
  for (int i = 0; i < num_params; i++) free(params[i]);
  return retval;
}

int parse_line_formatted(const char *context, int num_params, char *params[]) {
  if (num_params < 1) return 0;
  if (num_params < 2) {
    genlog->panic("%s: a kavrorc option needs at least one parameter", context);
    return -1;
  }
  if (strcmp(params[0], "#include") == 0) {
    if (num_params != 2) {
      genlog->panic("%s: ignoring malformed #include directive.", context);
      return -1;
    }
    if (current_rcfile != NULL && strcmp(params[1], current_rcfile) == 0) {
      genlog->panic("%s: cannot include this file again.", context);
      return -1;
    }
    if (kavrorc_include_count == 2) {
      genlog->panic("%s: include directive in an included file not supported yet.", context);
      return -1;
    }
    kv_read_configuration(params[1]);
    return 0;
  }
  int result;
  if (kv_parse_log_directive(context, num_params, params, &result)) return result;
  if (kv_parse_machine_directive(context, num_params, params, &result)) return result;
  if (kv_parse_device_directive(context, num_params, params, &result)) return result;
  if (SIM != NULL && SIM->is_user_option(params[0]))
    return SIM->parse_user_option(context, num_params, params);
  genlog->panic("%s: directive '%s' not understood", context, params[0]);
  return -1;
}

// ------------------------------------------------------------ value forms

int64_t kv_rc_decimal(const char *text) { return strtoll(text, NULL, 10); }

int64_t kv_rc_0x_number(const char *text) {
  if (text[0] == '0' && text[1] == 'x') return (int64_t)strtoull(text, NULL, 16);
  return kv_rc_decimal(text);
}

int64_t kv_rc_0X_number(const char *text) {
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return (int64_t)strtoull(text, NULL, 16);
  return kv_rc_decimal(text);
}

int64_t kv_rc_hex(const char *text) { return (int64_t)strtoull(text, NULL, 16); }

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

int parse_param_bool(const char *input, int len, const char *param, kv_param_c *base) {
  if (input[len] == '0' || input[len] == '1') {
    kv_rc_set_num(param, input[len] - '0', base);
    return 0;
  }
  return -1;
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
  if (action < 0) {
    genlog->panic("%s: %s directive malformed.", context, directive);
    return -1;
  }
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
      genlog->panic("%s: %s directive has wrong # args.", context, t.directive);
      *result = -1;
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
      genlog->panic("%s: %s directive malformed.", context, level);
      *result = -1;
    } else {
      *result = parse_log_options(context, level, params[1]);
    }
    return true;
  }
  return false;
}
