// Internals of the options-file reader shared by its directive parsers.
#ifndef KV_CONFIG_DIRECTIVES_H
#define KV_CONFIG_DIRECTIVES_H

#include <cstddef>
#include <cstdint>

#include "kavro.h"

class kv_param_c;

// Pieces of one line: the directive name and at most 39 parameters.
#define KV_RC_MAX_PARAMS 40

// Number of options files being read at this moment (1 for a file given from
// outside, 2 inside a file it includes).
extern int kavrorc_include_count;

int parse_kavrorc(const char *rcfile);
// A failing directive line: logs the panic "<context>: <message>", keeps the
// message for the reader's account of the first error, and gives -1.
int kv_rc_fail(const char *context, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Cuts the line (changed in place) into pieces and dispatches it.
int parse_line_unformatted(const char *context, char *line);
int parse_line_formatted(const char *context, int num_params, char *params[]);
// Strict boolean: the value input + len must be "0" or "1"; 0, or -1 after
// the panic naming the directive, the parameter and the value.
int parse_param_bool(const char *context, const char *directive, const char *input, int len,
                     const char *param, kv_param_c *base = NULL);
int parse_log_options(const char *context, const char *directive, const char *param);

// Number forms of a directive parameter.
enum kv_rc_form_e {
  KV_RC_DECIMAL,    // optional sign, decimal digits
  KV_RC_0X_NUMBER,  // hexadecimal after "0x" (lower case), else decimal
  KV_RC_0X_ANYCASE, // hexadecimal after "0x" or "0X", else decimal
  KV_RC_HEX,        // hexadecimal digits, with or without "0x"
};
// The whole text (blanks around it aside) must be one number of the form.
bool kv_rc_parse_number(const char *text, kv_rc_form_e form, int64_t *out);
// The value of a parameter piece as a number; value points into piece after
// its key (value == piece: a piece without key). False after the panic
// naming the directive, the parameter and the value.
bool kv_rc_number(const char *context, const char *directive, const char *piece,
                  const char *value, kv_rc_form_e form, int64_t *out);
// kv_rc_number, then the value into the parameter at path.
bool kv_rc_set_number(const char *context, const char *directive, const char *piece,
                      const char *value, kv_rc_form_e form, const char *path,
                      kv_param_c *base = NULL);
// True when the piece begins with key (which includes its "=").
bool kv_rc_key(const char *piece, const char *key);
void kv_rc_set_num(const char *path, int64_t value, kv_param_c *base = NULL);
void kv_rc_set_string(const char *path, const char *text, kv_param_c *base = NULL);
// set_by_name on the enumeration; false for an unknown name.
bool kv_rc_set_choice(const char *path, const char *name, kv_param_c *base = NULL);

// The directives the reader knows and the keys of their parameters.
enum {
  KV_RC_VALUES = 0x1,   // parameters are values without keys, checked by the parser
  KV_RC_BARE = 0x2,     // beside its keys the directive takes values without one
  KV_RC_PLUGINS = 0x4,  // the keys are the names of the misc.plugin_ctrl list
};
struct kv_rc_directive_t {
  const char *name;
  const char *const *keys;  // without their "=", ended by a null; null for none
  unsigned flags;
};
const kv_rc_directive_t *kv_rc_directives(size_t *count);
const kv_rc_directive_t *kv_rc_find_directive(const char *name);
// 0, or -1 after the panic for the first parameter whose key the directive
// does not have.
int kv_rc_check_keys(const char *context, int num_params, char *params[]);

// Directive groups: each returns true when it knows the directive and then
// stores the directive's result.
bool kv_parse_log_directive(const char *context, int num_params, char *params[], int *result);
bool kv_parse_machine_directive(const char *context, int num_params, char *params[],
                                int *result);
bool kv_parse_device_directive(const char *context, int num_params, char *params[],
                               int *result);

#endif
