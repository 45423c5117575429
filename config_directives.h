// Internals of the options-file reader shared by its directive parsers.
#ifndef KV_CONFIG_DIRECTIVES_H
#define KV_CONFIG_DIRECTIVES_H

#include <cstdint>

#include "kavro.h"

class kv_param_c;

// Pieces of one line: the directive name and at most 39 parameters.
#define KV_RC_MAX_PARAMS 40

// Number of options files being read at this moment (1 for a file given from
// outside, 2 inside a file it includes).
extern int kavrorc_include_count;

int parse_kavrorc(const char *rcfile);
// Cuts the line (changed in place) into pieces and dispatches it.
int parse_line_unformatted(const char *context, char *line);
int parse_line_formatted(const char *context, int num_params, char *params[]);
// Strict boolean: input[len] must be '0' or '1'; 0, or -1 leaving the parameter.
int parse_param_bool(const char *input, int len, const char *param, kv_param_c *base = NULL);
int parse_log_options(const char *context, const char *directive, const char *param);

// Value forms of a directive parameter.
int64_t kv_rc_decimal(const char *text);
int64_t kv_rc_0x_number(const char *text);  // "0x" prefix (lower case) selects hex
int64_t kv_rc_0X_number(const char *text);  // "0x" or "0X" selects hex
int64_t kv_rc_hex(const char *text);
// True when the piece begins with key (which includes its "=").
bool kv_rc_key(const char *piece, const char *key);
void kv_rc_set_num(const char *path, int64_t value, kv_param_c *base = NULL);
void kv_rc_set_string(const char *path, const char *text, kv_param_c *base = NULL);
// set_by_name on the enumeration; false for an unknown name.
bool kv_rc_set_choice(const char *path, const char *name, kv_param_c *base = NULL);

// Directive groups: each returns true when it knows the directive and then
// stores the directive's result.
bool kv_parse_log_directive(const char *context, int num_params, char *params[], int *result);
bool kv_parse_machine_directive(const char *context, int num_params, char *params[],
                                int *result);
bool kv_parse_device_directive(const char *context, int num_params, char *params[],
                               int *result);

#endif
