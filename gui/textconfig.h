// The text configuration interface "textconfig": the start, options and
// runtime menus on standard input and output, the question routines, the
// parameter classes' text rendering, and the notify callback that answers the
// simulator interface's questions.
#ifndef KV_GUI_TEXTCONFIG_H
#define KV_GUI_TEXTCONFIG_H

#include <cstddef>
#include <cstdint>

#include "gui/siminterface.h"

// Menu numbers of kv_config_interface.
enum {
  KV_CI_INIT = 0,
  KV_CI_START_MENU = 1,
  KV_CI_START_OPTS = 2,
  KV_CI_START_SIMULATION = 8,
  KV_CI_RUNTIME = 9,
  KV_CI_N_MENUS = 10
};

// Registers "textconfig" with SIM and installs the parameters' text rendering.
void init_text_config_interface();
int ci_callback(void *userdata, ci_command_t command);
// Runs one menu; 1 once the simulation began (or returned for a restart),
// -1 at end of input or after a quit, 0 otherwise.
int kv_config_interface(int menu);
// Installs the notify callback.
void kv_config_interface_init();
KvEvent *config_interface_notify_callback(void *data, KvEvent *event);

int do_menu(const char *pname);
void askparam(const char *pname);

// Question routines: read one line from standard input, prompts on standard
// output. Each returns -1 at end of input.
int ask_uint(const char *prompt, const char *help, uint32_t min, uint32_t max,
             uint32_t the_default, uint32_t *out, int base);
int ask_int(const char *prompt, const char *help, int min, int max, int the_default, int *out);
int ask_menu(const char *prompt, const char *help, int n_choices, const char *const choices[],
             int the_default, int *out);
int ask_yn(const char *prompt, const char *help, uint32_t the_default, uint32_t *out);
// 0: the default was copied; 1: a new text; -2: "?" (out untouched).
int ask_string(const char *prompt, const char *the_default, char *out, size_t out_size);
// Skips leading white space and cuts at the first character that is not
// printable (the line end among them).
char *clean_string(char *text);
int parse_raw_bytes(uint8_t *dest, const char *src, int destsize, char separator);

int kv_read_rc(const char *name);
int kv_write_rc(const char *name);
void kv_log_options(int individual);
void kv_print_log_action_table();
void build_runtime_options_prompt(const char *format, char *buf, int size);

#endif
