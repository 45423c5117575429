// The text configuration interface: menus, questions and the parameters'
// text rendering. Prompts of the question routines go to standard output;
// menu listings, parameter listings and log tables to standard error.
#include "gui/textconfig.h"

#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "gui/paramtree.h"
#include "kv_main.h"
#include "logio.h"

namespace {

// Runs the configuration dialogue on a terminal: ci_callback receives a command,
// kv_config_interface picks a menu, and the menus change parameters through SIM. The question
// routines share prompt_answer, which shows a default and reads one line, and a negative result
// travels up through the menus when input ends. Parameters print and ask for themselves through
// the object that init_text_config_interface installs, so that call has to come first. This flag
// links the nested menus: start_simulation sets it when the simulation is over, and the start and
// options menus test it after each action and return.
bool raus = false;

// The index of the chosen word becomes the retcode of a log question, so the order has to follow
// the KV_LOG_ASK_CHOICE values.
const char *const log_action_ask_choices[] = {"cont", "alwayscont", "die", "abort", "debug"};
const int n_log_action_ask_choices = 5;
// Indexes 0 to 3 are passed to SIM as action numbers, so the order matters. The last word is
// offered when all devices are edited, but not for a single device, where just the first four are
// passed on.
const char *const log_action_choices[] = {"ignore", "report", "ask", "fatal", "no change"};
const int n_log_action_choices = 5;

// The %d receives the default, which start_menu derives from the start mode. The item numbers have
// to agree with its switch and its range of 1 to 7.
const char startup_menu_prompt[] =
    "------------------------------\n"
    "Kavro Configuration: Main Menu\n"
    "------------------------------\n"
    "\n"
    "This is the Kavro Configuration Interface, where you can describe the\n"
    "machine that you want to simulate.  Kavro has already searched for a\n"
    "configuration file (typically called kavrorc.txt) and loaded it if it\n"
    "could be found.  When you are satisfied with the configuration, go\n"
    "ahead and start the simulation.\n"
    "\n"
    "You can also start kavro with the -q option to skip these menus.\n"
    "\n"
    "1. Restore factory default configuration\n"
    "2. Read options from...\n"
    "3. Edit options\n"
    "4. Save options to...\n"
    "5. Restore the Kavro state from...\n"
    "6. Begin simulation\n"
    "7. Quit now\n"
    "\n"
    "Please choose one: [%d] ";

// The default is written out as [0] and not formatted in, so it has to be kept equal to the
// default that options_menu passes.
const char startup_options_prompt[] =
    "------------------\n"
    "Kavro Options Menu\n"
    "------------------\n"
    "0. Return to previous menu\n"
    "1. Logfile options\n"
    "2. Log options for all devices\n"
    "3. Log options for individual devices\n"
    "4. CPU options\n"
    "5. CPUID options\n"
    "6. Memory options\n"
    "7. Clock & CMOS options\n"
    "8. PCI options\n"
    "9. Kavro Display & Interface options\n"
    "10. Keyboard & Mouse options\n"
    "11. Disk & Boot options\n"
    "12. Serial / Parallel / USB options\n"
    "13. Network card options\n"
    "14. Sound Blaster 16 options\n"
    "15. Other options\n"
    "\n"
    "Please choose one: [0] ";

// The options menu's entries 4 to 15, by the menu path they open.
const char *const options_menu_paths[] = {"cpu",     "cpuid",          "memory",    "clock_cmos",
                                          "pci",     "display",        "keyboard_mouse",
                                          "menu.disk", "ports",        "network",   "sound.sb16",
                                          "misc"};

// The six %s take two floppy and four CD-ROM descriptions in that order from
// build_runtime_options_prompt. The [13] is fixed text and has to match the default in
// runtime_menu.
const char runtime_menu_prompt[] =
    "---------------------\n"
    "Kavro Runtime Options\n"
    "---------------------\n"
    "1. Floppy disk 0: %s\n"
    "2. Floppy disk 1: %s\n"
    "3. 1st CDROM: %s\n"
    "4. 2nd CDROM: %s\n"
    "5. 3rd CDROM: %s\n"
    "6. 4th CDROM: %s\n"
    "7. (not implemented)\n"
    "8. Log options for all devices\n"
    "9. Log options for individual devices\n"
    "10. Instruction tracing: off (doesn't exist yet)\n"
    "11. USB runtime options\n"
    "12. Misc runtime options\n"
    "13. Continue simulation\n"
    "14. Quit now\n"
    "\n"
    "Please choose one:  [13] ";

// The prompts are this file's own templates or formats the parameter
// definitions install; the default is the one value they take.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename T>
void print_with(FILE *fp, const char *format, T value) {
  // printf ignores surplus arguments, so a prompt without a conversion works as well. If there is
  // one, it has to fit T: %d or %x for numbers, %s for text.
  fprintf(fp, format, value);
}
template <typename T>
void print_range(const char *format, T min, T max) {
  printf(format, min, max);
}
template <typename T>
void print_refused(const char *format, const char *answer, T min, T max) {
  printf(format, answer, min, max);
}
template <typename T>
bool scan_number(const char *text, const char *format, T *out) {
  // One converted value is enough, so "12abc" gives 12, while "abc" gives nothing. With %u a "-1"
  // wraps to 4294967295, which the caller's range check refuses for a menu of 1 to 7.
  return sscanf(text, format, out) == 1;
}
#pragma GCC diagnostic pop

// One answer line. A line longer than the buffer is read to its end and
// the rest dropped, so that it cannot become the answer to the next question.
bool read_answer(char *buf, int size) {
  // Prompts end without a newline, so buffered output might otherwise not be visible before the
  // program waits for input.
  fflush(stdout);
  if (!fgets(buf, size, stdin)) return false;
  size_t n = strlen(buf);
  // Holds when the buffer is full and no newline was read. With a size of 16 and a line of 20
  // characters, fgets stores 15, n + 1 is 16, and the loop drops the other 5 and the newline. A
  // short last line without a newline fails the size test, so nothing more is read.
  if (n > 0 && buf[n - 1] != '\n' && n + 1 == (size_t)size) {
    int c;
    while ((c = getchar()) != EOF && c != '\n') {
    }
  }
  return true;
}

// Shows the prompt with the default and reads one answer: -1 at end of
// input, 0 for an empty answer, 1 with the cleaned text in *clean.
template <typename T>
int prompt_answer(const char *prompt, T shown, char *buf, int size, char **clean) {
  print_with(stdout, prompt, shown);
  // *clean stays unset on this path, so callers have to test for -1 before they use it. Otherwise
  // it points into buf and lives no longer than buf does.
  if (!read_answer(buf, size)) return -1;
  *clean = clean_string(buf);
  return (*clean)[0] ? 1 : 0;
}

const char *param_name(kv_param_c *p) {
  const char *label = p->get_label();
  return label && label[0] ? label : p->get_name();
}

bool usable(kv_param_c *p) {
  // Before initialisation being enabled is enough. Once get_init_done is positive, the parameter
  // must also be marked as changeable at runtime.
  return p->get_enabled() && (SIM->get_init_done() <= 0 || p->get_runtime_param());
}

int64_t param_value(const char *path) {
  kv_param_num_c *p = SIM->get_param_num(path);
  // A missing parameter reads as 0, the same as a switch that is off, so callers need no separate
  // check.
  return p ? p->get64() : 0;
}

// A switch of a device's own list (a CD-ROM's present and status).
bool param_value_in(kv_list_c *list, const char *name) {
  // The name is looked up relative to list, so the same short name works for any drive.
  kv_param_num_c *p = SIM->get_param_num(name, list);
  return p && p->get64() != 0;
}

void set_start_mode(int mode) {
  kv_param_enum_c *p = SIM->get_param_enum("general.start_mode");
  if (p) p->set(mode);
}

int start_mode() {
  kv_param_enum_c *p = SIM->get_param_enum("general.start_mode");
  // Without the parameter start_menu falls into its default case and proposes item 6, begin
  // simulation.
  return p ? (int)p->get64() : KV_RUN_START;
}

// ------------------------------------------------- the parameters' text UI

void print_list(kv_list_c *list, FILE *fp) {
  fprintf(fp, "%s: ", list->get_name());
  // A series prints its children on one line with commas; other lists put each child on a line of
  // its own.
  bool series = (list->get_options() & kv_list_c::SERIES_ASK) != 0;
  bool first = true;
  for (int i = 0; i < list->get_size(); i++) {
    kv_param_c *child = list->get(i);
    if (!child->get_enabled()) continue;
    // Depends on first and not on i, because disabled children are skipped: if child 0 is
    // disabled, child 1 still starts without a comma.
    if (series && !first) fprintf(fp, ", ");
    child->text_print(fp);
    if (!series) fprintf(fp, "\n");
    first = false;
  }
}

void print_string(kv_param_string_c *p, FILE *fp) {
  char value[1024];
  const char *shown = p->getptr();
  if (p->is_raw()) {
    // Two hex digits per byte, the separator between bytes; cut to fit.
    size_t pos = 0;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(p->getptr());
    value[0] = 0;
    // A pass writes at most a separator, two digits and the final zero. Bytes 08 00 2b with ':'
    // give "08:00:2b", with pos going 2, 5, 8. The bound ends the loop after 340 bytes at pos
    // 1019, which leaves room for the terminator in 1024.
    for (int i = 0; i < p->get_maxsize() && pos + 4 < sizeof(value) - 3; i++) {
      if (i > 0) value[pos++] = p->get_separator();
      snprintf(value + pos, sizeof(value) - pos, "%02x", bytes[i]);
      pos += 2;
    }
    value[pos] = 0;
    shown = value;
  }
  if (p->get_format())
    print_with(fp, p->get_format(), shown);
  else
    fprintf(fp, "%s: %s", param_name(p), shown);
}

// Single values are printed without a newline so that lists can join them with commas; the caller
// ends the line.
void text_print_param(kv_param_c *param, FILE *fp) {
  switch (param->get_type()) {
    case KVT_PARAM_NUM: {
      kv_param_num_c *p = static_cast<kv_param_num_c *>(param);
      if (p->get_long_format()) {
        print_with(fp, p->get_long_format(), p->get());
      } else {
        // Number parameters support just these two bases, and the prompts in text_ask_param and
        // ask_uint make the same choice.
        assert(p->get_base() == 10 || p->get_base() == 16);
        if (p->get_base() == 16)
          fprintf(fp, "%s: 0x%x", param_name(p), (unsigned)p->get());
        else
          fprintf(fp, "%s: %d", param_name(p), p->get());
      }
      break;
    }
    case KVT_PARAM_BOOL: {
      kv_param_bool_c *p = static_cast<kv_param_bool_c *>(param);
      const char *yn = p->get() ? "yes" : "no";
      if (p->get_format())
        print_with(fp, p->get_format(), yn);
      else
        fprintf(fp, "%s: %s", param_name(p), yn);
      break;
    }
    case KVT_PARAM_ENUM: {
      kv_param_enum_c *p = static_cast<kv_param_enum_c *>(param);
      int64_t n = p->get64();
      assert(n >= p->get_min() && n <= p->get_max());
      // The choice array starts at index 0 but the value starts at the minimum: with a minimum of
      // 1, value 3 is choice 2. The assertion above keeps the index inside the array in builds
      // that have assertions on.
      const char *choice = p->get_choice((int)(n - p->get_min()));
      if (p->get_format())
        print_with(fp, p->get_format(), choice);
      else
        fprintf(fp, "%s: %s", param_name(p), choice);
      break;
    }
    case KVT_PARAM_STRING:
      print_string(static_cast<kv_param_string_c *>(param), fp);
      break;
    case KVT_LIST:
      print_list(static_cast<kv_list_c *>(param), fp);
      break;
    default:
      break;
  }
}

int ask_string_param(kv_param_string_c *p, FILE *fpout) {
  const char *prompt = p->get_ask_format();
  if (!prompt) {
    if (p->get_options() & kv_param_string_c::SELECT_FOLDER_DLG) {
      fprintf(fpout, "%s\n\n", param_name(p));
      prompt = "Enter a path to an existing folder or press enter to cancel\n";
    } else {
      p->text_print(fpout);
      fprintf(fpout, "\n");
      prompt = "Enter a new value, '?' for help, or press return for no change.\n";
    }
  }
  // At least 1024, so that any line ask_string can deliver fits, and larger when the parameter
  // itself holds more.
  int size = p->get_maxsize() > 1024 ? p->get_maxsize() : 1024;
  char *buffer = new char[size];
  int status;
  for (;;) {
    // Cleared on every round so that the bytes after a short answer are zero and not the tail of a
    // refused one.
    memset(buffer, 0, (size_t)size);
    // The results are -1 for end of input, -2 for a lone '?', 0 for an empty answer, where the
    // current value is copied, and 1 for new text.
    status = ask_string(prompt, p->getptr(), buffer, (size_t)size);
    if (status == -1) break;
    if (status == -2) {
      fprintf(fpout, "\n%s\n", p->get_description() ? p->get_description() : "");
      continue;
    }
    if (status == 1 && p->is_raw()) {
      uint8_t *bytes = new uint8_t[size];
      memset(bytes, 0, (size_t)size);
      // Parsed into a second array, because the text is still being read while bytes are stored.
      // The buffer is replaced after the whole text has proved valid; otherwise the question is
      // repeated.
      bool ok = parse_raw_bytes(bytes, buffer, p->get_maxsize(), p->get_separator()) == 0;
      if (ok) memcpy(buffer, bytes, (size_t)size);
      delete[] bytes;
      if (!ok) {
        char sep = p->get_separator();
        fprintf(fpout, "Illegal raw byte format.  I expected something like 3A%c03%c12%c...\n",
                sep, sep, sep);
        continue;
      }
    }
    // An answer equal to the current value does not reach set. The loop is left by break and not
    // by return, so that the buffer below is freed on every path.
    if (!p->equals(buffer)) p->set(buffer);
    status = 0;
    break;
  }
  delete[] buffer;
  return status < 0 ? -1 : 0;
}

// Returns -1 as soon as a question fails, otherwise 0. In a menu the picked number goes into the
// list's choice parameter, where do_menu reads it; a series asks its usable children in turn and
// leaves that parameter alone.
int ask_list(kv_list_c *list, FILE *fpin, FILE *fpout) {
  const char *title = list->get_title() ? list->get_title()->getptr() : "";
  fprintf(fpout, "\n");
  if (title && title[0]) {
    size_t n = strlen(title);
    for (size_t i = 0; i < n; i++) fputc('-', fpout);
    fprintf(fpout, "\n%s\n", title);
    for (size_t i = 0; i < n; i++) fputc('-', fpout);
    fprintf(fpout, "\n");
  }
  uint32_t opts = list->get_options();
  if (opts & kv_list_c::SERIES_ASK) {
    for (int i = 0; i < list->get_size(); i++) {
      kv_param_c *child = list->get(i);
      if (usable(child) && child->text_ask(fpin, fpout) < 0) return -1;
    }
    return 0;
  }
  if (opts & kv_list_c::SHOW_PARENT) fprintf(fpout, "0. Return to previous menu\n");
  for (int i = 0; i < list->get_size(); i++) {
    kv_param_c *child = list->get(i);
    // Disabled entries keep their number, so that number minus one is always the index in the
    // list.
    fprintf(fpout, "%d. ", i + 1);
    bool is_list = child->get_type() == KVT_LIST;
    const char *child_title = "";
    if (is_list) {
      kv_param_string_c *t = static_cast<kv_list_c *>(child)->get_title();
      child_title = t && t->getptr() ? t->getptr() : "";
    }
    if (usable(child)) {
      if (is_list) {
        fprintf(fpout, "%s", child_title);
      } else {
        if ((opts & kv_list_c::SHOW_GROUP_NAME) && child->get_group())
          fprintf(fpout, "%s ", child->get_group());
        child->text_print(fpout);
      }
      fprintf(fpout, "\n");
    } else if (is_list) {
      fprintf(fpout, "%s (disabled)\n", child_title);
    } else {
      fprintf(fpout, "(disabled)\n");
    }
  }
  fprintf(fpout, "\n");
  // 0 is accepted as a typed number just where the line offering the previous menu was shown.
  uint32_t min = (opts & kv_list_c::SHOW_PARENT) ? 0 : 1;
  uint32_t max = (uint32_t)list->get_size();
  kv_param_num_c *choice = list->get_choice();
  uint32_t n;
  // The current choice is the default, and an empty answer returns it without a range check.
  // do_menu sets it to 0 beforehand, so pressing return can leave a menu whose smallest number is
  // 1.
  int status = ask_uint("Please choose one: [%d] ", "", min, max,
                        choice ? (uint32_t)choice->get() : min, &n, 10);
  if (status < 0) return status;
  if (choice) choice->set(n);
  return 0;
}

// Asks by type and stores the answer with set, but leaves the value alone when the question fails.
// The question routines read standard input and prompt on standard output; fpout receives the
// surrounding text, and fpin is just passed on to nested lists.
int text_ask_param(kv_param_c *param, FILE *fpin, FILE *fpout) {
  switch (param->get_type()) {
    case KVT_PARAM_NUM: {
      kv_param_num_c *p = static_cast<kv_param_num_c *>(param);
      fprintf(fpout, "\n");
      const char *prompt = p->get_ask_format();
      if (!prompt) {
        p->text_print(fpout);
        fprintf(fpout, "\n");
        prompt = p->get_base() == 16 ? "Enter new value in hex or '?' for help: [%x] "
                                     : "Enter new value or '?' for help: [%d] ";
      }
      uint32_t n;
      int status = ask_uint(prompt, p->get_description(), (uint32_t)p->get_min(),
                            (uint32_t)p->get_max(), (uint32_t)p->get(), &n, p->get_base());
      if (status < 0) return status;
      p->set(n);
      return 0;
    }
    case KVT_PARAM_BOOL: {
      kv_param_bool_c *p = static_cast<kv_param_bool_c *>(param);
      char buffer[512];
      const char *prompt = p->get_ask_format();
      if (!prompt) {
        // The doubled %% survives this formatting as %s, which prompt_answer fills later: the
        // label "Enable sound" becomes "Enable sound? [%s] " and then shows yes or no.
        snprintf(buffer, sizeof(buffer), "%s? [%%s] ", param_name(p));
        prompt = buffer;
      }
      uint32_t n;
      int status = ask_yn(prompt, p->get_description(), (uint32_t)p->get(), &n);
      if (status < 0) return status;
      p->set(n);
      return 0;
    }
    case KVT_PARAM_ENUM: {
      kv_param_enum_c *p = static_cast<kv_param_enum_c *>(param);
      const char *prompt = p->get_ask_format();
      if (!prompt) {
        fprintf(fpout, "%s = ", p->get_name());
        p->text_print(fpout);
        fprintf(fpout, "\n");
        prompt = "Enter new value or '?' for help: [%s] ";
      }
      // ask_menu works with indexes from 0, so the minimum is taken off here and added again
      // before set. With a minimum of 1, value 3 is shown as choice 2, and picking choice 0 stores
      // 1.
      int n = (int)(p->get64() - p->get_min());
      int status = ask_menu(prompt, p->get_description(), p->get_n_choices(), p->get_choices(), n,
                            &n);
      if (status < 0) return status;
      p->set(n + p->get_min());
      return 0;
    }
    case KVT_PARAM_STRING:
      return ask_string_param(static_cast<kv_param_string_c *>(param), fpout);
    case KVT_LIST:
      return ask_list(static_cast<kv_list_c *>(param), fpin, fpout);
    default:
      return -1;
  }
}

class kv_textconfig_ui_c : public kv_param_text_ui_c {
 public:
  void text_print(kv_param_c *param, FILE *fp) override { text_print_param(param, fp); }
  int text_ask(kv_param_c *param, FILE *fpin, FILE *fpout) override {
    return text_ask_param(param, fpin, fpout);
  }
};

// Needs static storage, because its address is installed as the global text interface and used
// long after the installing function has returned.
kv_textconfig_ui_c textconfig_ui;

// ------------------------------------------------------------------ menus

// Standard input ended at the start menu: nothing ran, which must not look
// like a good run.
[[noreturn]] void start_menu_input_ended() {
  const bool no_options = start_mode() == KV_LOAD_START;
  const bool no_terminal = !isatty(fileno(stdin));
  // The three pieces combine to four endings. With no options file and no terminal both reasons
  // are joined by ", and"; with one of them that reason follows a colon; with neither the sentence
  // just ends.
  fprintf(stderr, "\nkavro: standard input ended at the start menu, so nothing was run%s%s%s.\n",
          no_options ? ": no options file was loaded (name one with -f, or -q -f to start at once)" : "",
          no_options && no_terminal ? ", and" : (no_terminal ? ":" : ""),
          no_terminal ? " standard input is not a terminal to ask on" : "");
  SIM->quit_sim(1);
  abort();  // quit_sim returns only without a quit point, which a pass always has
}

int start_menu() {
  for (;;) {
    uint32_t the_default;
    // Proposes the likely next step: reading a file when none was loaded, editing after a reset,
    // and otherwise starting.
    switch (start_mode()) {
      case KV_LOAD_START: the_default = 2; break;
      case KV_EDIT_START: the_default = 3; break;
      default: the_default = 6; break;
    }
    uint32_t choice;
    // End of input cannot be answered by asking again, so this leaves for good with exit code 1
    // instead of looping.
    if (ask_uint(startup_menu_prompt, "", 1, 7, the_default, &choice, 10) < 0) start_menu_input_ended();
    switch (choice) {
      case 1:
        fprintf(stderr, "I reset all options back to their factory defaults.\n\n");
        SIM->reset_all_param();
        set_start_mode(KV_EDIT_START);
        break;
      case 2:
        // Done before reading, so that options the file does not mention have their defaults and
        // not values from earlier edits.
        SIM->reset_all_param();
        if (kv_read_rc(NULL) >= 0) set_start_mode(KV_RUN_START);
        break;
      case 3:
        // The result is not looked at: when input ended inside the options menu, the next question
        // of this loop meets the end of input too and handles it.
        kv_config_interface(KV_CI_START_OPTS);
        set_start_mode(KV_RUN_START);
        break;
      case 4:
        kv_write_rc(NULL);
        break;
      case 5: {
        char sr_path[1024];
        // End of input and a lone '?' give negative results and count as cancelling, like 'none'.
        // The comparison comes second because sr_path is not filled in those cases.
        if (ask_string("\nWhat is the path to restore the Kavro state from?\n"
                       "To cancel, type 'none'. [%s] ",
                       "none", sr_path, sizeof(sr_path)) >= 0 &&
            strcmp(sr_path, "none") != 0) {
          // Both restore parameters have to be set before the simulation begins.
          kv_param_bool_c *restore = SIM->get_param_bool("general.restore");
          if (restore) restore->set(1);
          kv_param_string_c *path = SIM->get_param_string("general.restore_path");
          if (path) path->set(sr_path);
          kv_config_interface(KV_CI_START_SIMULATION);
        }
        break;
      }
      case 6:
        kv_config_interface(KV_CI_START_SIMULATION);
        break;
      case 7:
        SIM->quit_sim(1);
        return -1;
      default:
        fprintf(stderr, "ERROR: menu %d has no choice %d\n", KV_CI_START_MENU, (int)choice);
        assert(0);
        return -1;
    }
    // Tested after the switch, so that items 5 and 6 end the menu when the simulation has run,
    // while the other items show it again.
    if (raus) return 1;
  }
}

int options_menu() {
  for (;;) {
    uint32_t choice;
    if (ask_uint(startup_options_prompt, "", 0, 15, 0, &choice, 10) < 0) return -1;
    switch (choice) {
      case 0:
        return 0;
      case 1:
        do_menu("log");
        break;
      case 2:
        kv_log_options(0);
        break;
      case 3:
        kv_log_options(1);
        break;
      default:
        if (choice >= 4 && choice <= 15) {
          // Item 4 is entry 0 of the table and item 15 is entry 11; item 14, for example, opens
          // entry 10, "sound.sb16". The table and the prompt therefore have to change together.
          do_menu(options_menu_paths[choice - 4]);
        } else {
          fprintf(stderr, "ERROR: menu %d has no choice %d\n", KV_CI_START_OPTS, (int)choice);
          assert(0);
        }
        break;
    }
    if (raus) return 1;
  }
}

int start_simulation() {
  // A nonzero result means that the menus should end, so the flag is set and 1 returned. Zero asks
  // for the program to quit with code 1 instead.
  if (SIM->begin_simulation(kv_startup_flags.argc, kv_startup_flags.argv) != 0) {
    raus = true;
    return 1;
  }
  SIM->quit_sim(1);
  return -1;
}

bool drive_present(int drive) {
  char path[40];
  snprintf(path, sizeof(path), "floppy.%d.devtype", drive);
  kv_param_enum_c *devtype = SIM->get_param_enum(path);
  // A drive whose device type is missing counts as absent, just like one set to "none".
  return devtype && strcmp(devtype->get_selected(), "none") != 0;
}

int runtime_menu() {
  for (;;) {
    char prompt[1024];
    // Rebuilt on every round, so that a disk changed through a submenu shows up in the next
    // listing.
    build_runtime_options_prompt(runtime_menu_prompt, prompt, sizeof(prompt));
    uint32_t choice;
    if (ask_uint(prompt, "", 1, 14, 13, &choice, 10) < 0) return -1;
    switch (choice) {
      case 1:
      case 2:
        // Items 1 and 2 are drives 0 and 1. For an absent drive the menu is simply shown again.
        if (drive_present((int)choice - 1)) do_menu(choice == 1 ? "floppy.0" : "floppy.1");
        break;
      case 3:
      case 4:
      case 5:
      case 6: {
        kv_list_c *cdrom = NULL;
        // Items 3 to 6 are CD-ROMs 0 to 3. The list is tested as well as the result, since it
        // stays null when nothing was filled in.
        if (SIM->get_cdrom_options((int)choice - 3, &cdrom) && cdrom &&
            param_value_in(cdrom, "present")) {
          char pname[80];
          // do_menu looks its menu up from the root, so the list is turned into its full path
          // first.
          cdrom->get_param_path(pname, sizeof(pname));
          do_menu(pname);
        }
        break;
      }
      case 7:
        break;
      case 8:
        kv_log_options(0);
        break;
      case 9:
        kv_log_options(1);
        break;
      case 10:
        fprintf(stderr, "ERROR: choice %d not implemented\n", (int)choice);
        break;
      case 11:
        do_menu("menu.runtime.usb");
        break;
      case 12:
        do_menu("menu.runtime.misc");
        break;
      case 13:
        fprintf(stderr, "Continuing simulation\n");
        return 0;
      case 14:
        fprintf(stderr, "You chose quit on the configuration interface.\n");
        // The flag and the cleanup come before quit_sim, because that call may jump away and never
        // return here.
        kv_user_quit = 1;
        kv_atexit();
        SIM->quit_sim(1);
        return -1;
      default:
        fprintf(stderr, "Menu choice %d not implemented.\n", (int)choice);
        break;
    }
  }
}

// The columns stand for log levels 0 to 4 from left to right, in the order in which
// kv_print_log_action_table prints the actions.
void print_log_table_header() {
  fprintf(stderr, "Current log settings:\n");
  fprintf(stderr, "                 Debug      Info       Error       Panic       Pass\n");
  fprintf(stderr, "ID    Device     Action     Action     Action      Action      Action\n");
  fprintf(stderr, "----  ---------  ---------  ---------  ----------  ----------  ----------\n");
}

}  // namespace

void init_text_config_interface() {
  kv_param_text_ui = &textconfig_ui;
  SIM->register_configuration_interface("textconfig", ci_callback, NULL);
}

int ci_callback(void *, ci_command_t command) {
  switch (command) {
    case CI_START:
      // The notify callback is installed before any menu or simulation starts, so that events sent
      // from there already find a handler.
      kv_config_interface_init();
      if (start_mode() == KV_QUICK_START) {
        kv_config_interface(KV_CI_START_SIMULATION);
      } else {
        if (!SIM->test_for_text_console()) return CI_ERR_NO_TEXT_CONSOLE;
        kv_config_interface(KV_CI_START_MENU);
      }
      break;
    case CI_RUNTIME_CONFIG:
      kv_config_interface(KV_CI_RUNTIME);
      break;
    case CI_SHUTDOWN:
      break;
  }
  return CI_OK;
}

void kv_config_interface_init() {
  SIM->set_notify_callback(config_interface_notify_callback, NULL);
}

// Results are 0 for a normal return, 1 when the simulation has ended the menus, and -1 for failure
// or end of input. ci_callback ignores them and reports CI_OK.
int kv_config_interface(int menu) {
  assert(menu >= 0 && menu < KV_CI_N_MENUS);
  switch (menu) {
    case KV_CI_INIT:
      kv_config_interface_init();
      return 0;
    case KV_CI_START_MENU:
      return start_menu();
    case KV_CI_START_OPTS:
      return options_menu();
    case KV_CI_START_SIMULATION:
      return start_simulation();
    case KV_CI_RUNTIME:
      return runtime_menu();
    default:
      fprintf(stderr, "Unknown config interface menu type.\n");
      return -1;
  }
}

// ----------------------------------------------------- question routines

char *clean_string(char *text) {
  while (isspace((unsigned char)*text)) text++;
  // Cuts at the first unprintable character, which removes the newline. A space is printable, so
  // trailing ones stay: "  yes " followed by a newline becomes "yes ". The text is changed in
  // place and the result points into it, so it must not be freed on its own.
  char *p = text;
  while (isprint((unsigned char)*p)) p++;
  *p = 0;
  return text;
}

namespace {

// The number questions: ask_uint (unsigned, decimal or hex) and ask_int.
template <typename T>
int ask_number(const char *prompt, const char *help, T min, T max, T the_default, T *out,
               const char *scan, const char *range_text, const char *refused_text) {
  char buffer[1024];
  for (;;) {
    char *clean;
    int got = prompt_answer(prompt, the_default, buffer, sizeof(buffer), &clean);
    if (got <= 0) {
      // The default is handed back as it is, without a check against min and max.
      if (got == 0) *out = the_default;
      return got;
    }
    // Without a help text '?' is treated like any other answer, fails to scan as a number and is
    // refused below.
    if (clean[0] == '?' && help && help[0]) {
      printf("\n%s\n", help);
      print_range(range_text, min, max);
      continue;
    }
    T n;
    // Out-of-range numbers take the same path as text that is no number: 9 for a range of 1 to 7
    // is quoted back and the question repeated.
    if (scan_number(clean, scan, &n) && n >= min && n <= max) {
      *out = n;
      return 0;
    }
    print_refused(refused_text, clean, min, max);
  }
}

}  // namespace

int ask_uint(const char *prompt, const char *help, uint32_t min, uint32_t max,
             uint32_t the_default, uint32_t *out, int base) {
  // The base selects the scan format as well as the messages. In base 16 both "1f" and "0x1f" are
  // read as 31.
  assert(base == 10 || base == 16);
  if (base == 16)
    return ask_number(prompt, help, min, max, the_default, out, "%x",
                      "Your choice must be an integer between 0x%x and 0x%x.\n\n",
                      "Your choice (%s) was not an integer between 0x%x and 0x%x.\n\n");
  return ask_number(prompt, help, min, max, the_default, out, "%u",
                    "Your choice must be an integer between %u and %u.\n\n",
                    "Your choice (%s) was not an integer between %u and %u.\n\n");
}

int ask_int(const char *prompt, const char *help, int min, int max, int the_default, int *out) {
  // Passing int arguments makes the template signed, so that -1 can be a real answer, as in the
  // device question of kv_log_options.
  return ask_number(prompt, help, min, max, the_default, out, "%d",
                    "Your choice must be an integer between %d and %d.\n\n",
                    "Your choice (%s) was not an integer between %d and %d.\n\n");
}

int ask_menu(const char *prompt, const char *help, int n_choices, const char *const choices[],
             int the_default, int *out) {
  char buffer[1024];
  // A default outside the array is shown as an empty string, yet an empty answer still returns it
  // unchanged.
  const char *default_name =
      the_default >= 0 && the_default < n_choices ? choices[the_default] : "";
  for (;;) {
    char *clean;
    int got = prompt_answer(prompt, default_name, buffer, sizeof(buffer), &clean);
    if (got <= 0) {
      if (got == 0) *out = the_default;
      return got;
    }
    // Words must match completely and in the same case, and the result is the index. Choices are
    // compared before '?' is considered.
    for (int i = 0; i < n_choices; i++) {
      if (!strcmp(clean, choices[i])) {
        *out = i;
        return 0;
      }
    }
    if (clean[0] == '?' && help && help[0])
      printf("\n%s\nValid values are: ", help);
    else
      printf("Your choice (%s) did not match any of the choices:\n", clean);
    for (int i = 0; i < n_choices; i++) printf("%s%s", i ? ", " : "", choices[i]);
    printf("\n");
  }
}

int ask_yn(const char *prompt, const char *help, uint32_t the_default, uint32_t *out) {
  char buffer[16];
  for (;;) {
    char *clean;
    int got = prompt_answer(prompt, the_default ? "yes" : "no", buffer, sizeof(buffer), &clean);
    if (got <= 0) {
      if (got == 0) *out = the_default;
      return got;
    }
    // The first letter decides, in either case: "Yes" and "y" give 1, "nope" gives 0. That is why
    // a buffer of 16 is enough.
    switch (tolower((unsigned char)clean[0])) {
      case 'y':
        *out = 1;
        return 0;
      case 'n':
        *out = 0;
        return 0;
      case '?':
        if (help && help[0]) printf("\n%s\n", help);
        break;
      default:
        break;
    }
    printf("Please type either yes or no.\n");
  }
}

int ask_string(const char *prompt, const char *the_default, char *out, size_t out_size) {
  // Copying the default into out with snprintf would be undefined if both were the same buffer.
  assert(the_default != out);
  char buffer[1024];
  char *clean;
  int got = prompt_answer(prompt, the_default, buffer, sizeof(buffer), &clean);
  if (got < 0) return -1;
  if (got == 0) {
    snprintf(out, out_size, "%s", the_default);
    return 0;
  }
  // Just a lone '?' asks for help, so that a path or value may begin with that character. out is
  // left untouched here and at end of input.
  if (!strcmp(clean, "?")) return -2;
  snprintf(out, out_size, "%s", clean);
  return 1;
}

int parse_raw_bytes(uint8_t *dest, const char *src, int destsize, char separator) {
  // Missing bytes at the end stay zero: "3A:03" for four bytes gives 3a 03 00 00 and counts as
  // valid.
  if (destsize > 0) memset(dest, 0, (size_t)destsize);
  for (int i = 0; i < destsize; i++) {
    while (*src == separator) src++;
    if (!*src) break;
    unsigned n;
    // Both digits are checked because sscanf alone would accept one digit: "3:04" is refused here.
    // If the first character is the terminator, the second is not read. After a failure dest may
    // already hold the bytes parsed so far.
    if (!isxdigit((unsigned char)src[0]) || !isxdigit((unsigned char)src[1]) ||
        sscanf(src, "%02x", &n) != 1)
      return -1;
    dest[i] = (uint8_t)n;
    src += 2;
  }
  return 0;
}

// ------------------------------------------------------ menus of the tree

int do_menu(const char *pname) {
  kv_param_c *menu = SIM->get_param(pname);
  if (!menu || menu->get_type() != KVT_LIST) {
    fprintf(stderr, "ERROR: no menu '%s'\n", pname);
    return -1;
  }
  kv_list_c *list = static_cast<kv_list_c *>(menu);
  for (;;) {
    // Forgets the previous pick, so that pressing return means leaving. A series does not touch it
    // either, so such a list is asked once and then left.
    if (list->get_choice()) list->get_choice()->set(0);
    if (list->text_ask(stdin, stderr) < 0) return -1;
    int choice = list->get_choice() ? list->get_choice()->get() : 0;
    if (choice < 1 || choice > list->get_size()) return 0;
    kv_param_c *chosen = list->get(choice - 1);
    // Disabled entries are listed with a number and can be picked, so they are turned away here
    // and the menu is shown again.
    if (!chosen->get_enabled()) continue;
    if (SIM->get_init_done() > 0 && !chosen->get_runtime_param()) {
      fprintf(stderr, "\nWARNING: parameter not available at runtime!\n");
      continue;
    }
    if (chosen->get_type() == KVT_LIST) {
      char path[81];
      chosen->get_param_path(path, sizeof(path));
      // A submenu that is left normally returns 0 and this loop continues with the parent menu.
      // End of input returns -1 through all levels.
      if (do_menu(path) < 0) return -1;
    } else if (chosen->text_ask(stdin, stderr) < 0) {
      return -1;
    }
  }
}

void askparam(const char *pname) {
  kv_param_c *param = SIM->get_param(pname);
  if (!param) {
    fprintf(stderr, "ERROR: no parameter '%s'\n", pname);
    return;
  }
  param->text_ask(stdin, stderr);
}

// --------------------------------------------------- read and save dialogs

int kv_read_rc(const char *name) {
  // If the named file can be read, nothing is asked; otherwise the user is questioned, with the
  // standard file as the proposal.
  if (name && SIM->read_rc(name) >= 0) return 0;
  char oldrc[1024], newrc[1024];
  if (SIM->get_default_rc(oldrc, sizeof(oldrc)) < 0) snprintf(oldrc, sizeof(oldrc), "none");
  for (;;) {
    int status = ask_string("\nWhat is the configuration file name?\nTo cancel, type 'none'. [%s] ",
                            oldrc, newrc, sizeof(newrc));
    // The status comes first because newrc is not filled when it is negative. Cancelling gives -1,
    // so the caller can tell that nothing was read.
    if (status < 0 || !strcmp(newrc, "none")) return -1;
    if (SIM->read_rc(newrc) >= 0) return 0;
    fprintf(stderr, "The file '%s' could not be found.\n", newrc);
  }
}

int kv_write_rc(const char *name) {
  char oldrc[1024], newrc[1024];
  if (name)
    snprintf(oldrc, sizeof(oldrc), "%s", name);
  else if (SIM->get_default_rc(oldrc, sizeof(oldrc)) < 0)
    snprintf(oldrc, sizeof(oldrc), "none");
  for (;;) {
    int status = ask_string("Save configuration to what file?  To cancel, type 'none'.\n[%s] ",
                            oldrc, newrc, sizeof(newrc));
    if (status < 0) return -1;
    // Cancelling a save counts as success, unlike in kv_read_rc; -1 is kept for end of input and a
    // lone '?'.
    if (!strcmp(newrc, "none")) return 0;
    // The first attempt forbids overwriting, so an existing file is reported as -2 and not lost.
    // The user's consent leads to the second call with 1.
    int result = SIM->write_rc(newrc, 0);
    if (result >= 0) {
      fprintf(stderr, "Wrote configuration to '%s'.\n", newrc);
      return 0;
    }
    if (result == -2) {
      // The file name is text, not part of the template.
      char escaped[2048];
      size_t e = 0;
      // The finished prompt is used as a printf format, so each % is doubled: "50%.txt" becomes
      // "50%%.txt" and is shown as "50%.txt". The bound leaves room for a pair and the terminator,
      // and the longest name, 1023 characters, doubles to 2046 and fits.
      for (const char *q = newrc; *q && e + 2 < sizeof(escaped); q++) {
        if (*q == '%') escaped[e++] = '%';
        escaped[e++] = *q;
      }
      escaped[e] = 0;
      char prompt[2200];
      snprintf(prompt, sizeof(prompt),
               "Configuration file '%s' already exists.  Overwrite it? [no] ", escaped);
      uint32_t overwrite;
      if (ask_yn(prompt, "", 0, &overwrite) < 0) return -1;
      if (overwrite) {
        if (SIM->write_rc(newrc, 1) >= 0) {
          fprintf(stderr, "Overwriting existing configuration '%s'.\n", newrc);
          return 0;
        }
        fprintf(stderr, "Write failed to '%s'.\n", newrc);
      }
    }
  }
}

// ------------------------------------------------------------ log options

void kv_print_log_action_table() {
  print_log_table_header();
  int n = SIM->get_n_log_modules();
  for (int mod = 0; mod < n; mod++) {
    const char *prefix = SIM->get_prefix(mod);
    // Modules without a prefix or with a blank one are skipped, but the numbering is not closed
    // up: the ID shown is the module number that kv_log_options accepts.
    if (!prefix || !strcmp(prefix, "[     ]")) continue;
    fprintf(stderr, "%3d.  %s ", mod, prefix);
    for (int level = 0; level < SIM->get_max_log_level(); level++)
      fprintf(stderr, "%10s ", SIM->get_action_name(SIM->get_log_action(mod, level)));
    fprintf(stderr, "\n");
  }
}

void kv_log_options(int individual) {
  char prompt[1024];
  if (!individual) {
    kv_print_log_action_table();
    for (int level = 0; level < SIM->get_max_log_level(); level++) {
      snprintf(prompt, sizeof(prompt), "Enter action for %s event on all devices: [no change] ",
               SIM->get_log_level_name(level));
      int action;
      if (ask_menu(prompt, "", n_log_action_choices, log_action_choices, 3, &action) < 0) return;
      // Actions 0 to 2 are applied. An empty answer returns 3, which lies outside and leaves the
      // level as it was.
      if (action >= 0 && action <= 2) {
        SIM->set_default_log_action(level, action);
        // Module -1 addresses all modules at once, in addition to the default set above.
        SIM->set_log_action(-1, level, action);
      }
    }
    return;
  }
  for (;;) {
    kv_print_log_action_table();
    int id;
    // The default -1 ends the loop, as does a failed question. Other answers lie between 0 and the
    // last module, so they can be used as a module number directly.
    int status = ask_int("Enter the ID of the device to edit, or -1 to return: [-1] ", "", -1,
                         SIM->get_n_log_modules() - 1, -1, &id);
    if (status < 0 || id < 0) return;
    fprintf(stderr, "Editing log options for the device %s\n", SIM->get_prefix(id));
    for (int level = 0; level < SIM->get_max_log_level(); level++) {
      int current = SIM->get_log_action(id, level);
      snprintf(prompt, sizeof(prompt), "Enter action for %s event: [%s] ",
               SIM->get_log_level_name(level), SIM->get_action_name(current));
      int action;
      // Four choices are passed, so "no change" is not on offer. An empty answer returns the
      // current action, and setting it again changes nothing.
      if (ask_menu(prompt, "", 4, log_action_choices, current, &action) < 0) return;
      SIM->set_log_action(id, level, action);
    }
  }
}

// ---------------------------------------------------------- runtime menu

void build_runtime_options_prompt(const char *format, char *buf, int size) {
  // Rows 0 and 1 are the floppy drives and rows 2 to 5 the CD-ROMs, in the order of the %s
  // conversions in the format.
  char status[6][256];
  for (int drive = 0; drive < 2; drive++) {
    char path[40];
    if (!drive_present(drive)) {
      snprintf(status[drive], sizeof(status[drive]), "(not present)");
      continue;
    }
    snprintf(path, sizeof(path), "floppy.%d.path", drive);
    kv_param_string_c *image = SIM->get_param_string(path);
    snprintf(path, sizeof(path), "floppy.%d.type", drive);
    kv_param_enum_c *type = SIM->get_param_enum(path);
    snprintf(path, sizeof(path), "floppy.%d.status", drive);
    bool inserted = param_value(path) != 0;
    const char *name = image ? image->getptr() : "";
    // An empty image path means that no disk is configured, so size and status are left out.
    if (!name[0]) {
      snprintf(status[drive], sizeof(status[drive]), "none");
    } else {
      snprintf(status[drive], sizeof(status[drive]), "%s, size=%s, %s", name,
               type ? type->get_selected() : "", inserted ? "inserted" : "ejected");
    }
  }
  for (int cd = 0; cd < 4; cd++) {
    char *out = status[2 + cd];
    kv_list_c *cdrom = NULL;
    int device = 0;
    if (SIM->get_cdrom_options(cd, &cdrom, &device) && cdrom &&
        param_value_in(cdrom, "present")) {
      kv_param_string_c *image = SIM->get_param_string("path", cdrom);
      // The lowest bit tells master from slave and the rest is the channel: device 2 gives "master
      // on ata1", device 3 "slave on ata1".
      snprintf(out, 256, "(%s on ata%d) %s, %s", (device & 1) ? "slave" : "master", device / 2,
               image ? image->getptr() : "", param_value_in(cdrom, "status") ? "inserted" : "ejected");
    } else {
      snprintf(out, 256, "(not present)");
    }
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  snprintf(buf, (size_t)size, format, status[0], status[1], status[2], status[3], status[4],
           status[5]);
#pragma GCC diagnostic pop
}

// ---------------------------------------------------------- notify callback

KvEvent *config_interface_notify_callback(void *, KvEvent *event) {
  // Set first, so that the branches which do not answer return a defined failure value.
  event->retcode = -1;
  switch (event->type) {
    case KV_SYNC_EVT_ASK_PARAM:
      event->retcode = event->u.param.param->text_ask(stdin, stderr);
      return event;
    case KV_SYNC_EVT_TICK:
      event->retcode = 0;
      return event;
    case KV_ASYNC_EVT_DBG_MSG:
    case KV_ASYNC_EVT_REFRESH:
      return event;
    case KV_SYNC_EVT_LOG_ASK: {
      int level = event->u.logmsg.level;
      const char *level_name = SIM->get_log_level_name(level);
      const char *prefix = event->u.logmsg.prefix ? event->u.logmsg.prefix : "";
      fprintf(stderr, "\a");
      for (int i = 0; i < 72; i++) fputc('=', stderr);
      fprintf(stderr, "\n");
      fprintf(stderr, "Event type: %s\n", level_name);
      fprintf(stderr, "Device: %s\n", prefix);
      fprintf(stderr, "Message: %s\n\n", event->u.logmsg.msg ? event->u.logmsg.msg : "");
      fprintf(stderr, "A %s has occurred.  Do you want to:\n", level_name);
      fprintf(stderr, "  cont       - continue execution\n");
      fprintf(stderr, "  alwayscont - continue execution, and don't ask again.\n");
      fprintf(stderr, "               This affects only %s events from device %s\n", level_name,
              prefix);
      fprintf(stderr, "  die        - stop execution now\n");
      fprintf(stderr, "  abort      - dump core %s\n", "");
      fprintf(stderr, "  debug      - hand control to gdb\n");
      int choice;
      // The default is index 2, "die", so pressing return stops the simulation. The index is
      // returned unchanged because it equals the KV_LOG_ASK_CHOICE value.
      if (ask_menu("Choose one of the actions above: [%s] ", "", n_log_action_ask_choices,
                   log_action_ask_choices, 2, &choice) < 0)
        event->retcode = -1;
      else
        event->retcode = choice;
      // Pushes the dialogue out before the sender acts on the answer, which may be to stop or to
      // dump core.
      fflush(stdout);
      fflush(stderr);
      return event;
    }
    default:
      fprintf(stderr, "Control panel: notify callback called with event type %04x\n",
              (unsigned)event->type);
      return event;
  }
}
