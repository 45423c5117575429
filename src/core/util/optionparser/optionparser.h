// A generic command-line option parser with GNU-style argument permutation,
// and the printer of the usage text built from the option table's help
// texts. It knows nothing of the framework; the caller owns every array.
#ifndef TESK_UTIL_OPTIONPARSER_H
#define TESK_UTIL_OPTIONPARSER_H

#include <cstddef>
#include <cstdint>

namespace option {

enum ArgStatus {
  ARG_NONE = 0,     // takes no argument; a found one is dropped
  ARG_OK = 1,       // the argument is accepted
  ARG_IGNORE = 2,   // treated like ARG_NONE
  ARG_ILLEGAL = 3,  // fatal: parsing stops with an error
};

class Option;
typedef ArgStatus (*CheckArg)(const Option &option, bool msg);

// One row of the option table. The table ends with a row whose shortopt is
// null; a row with shortopt "" and longopt "" catches unknown options.
struct Descriptor {
  unsigned index;
  int type;
  const char *shortopt;
  const char *longopt;
  CheckArg check_arg;
  const char *help;
};

// One occurrence of an option. The occurrences of one option form a circular
// list in command-line order; the two links that close the circle carry a
// mark in their lowest bit, which tells the first and the last apart.
class Option {
 public:
  const Descriptor *desc;
  const char *name;  // at the "--" of a long option, at the letter of a short one
  const char *arg;   // the argument, or null
  int namelen;       // long: up to the end or the first "=", dashes included; short: 1

  Option() : desc(nullptr), name(nullptr), arg(nullptr), namelen(0) { detach(); }
  Option(const Descriptor *desc_, const char *name_, const char *arg_);
  // A copy takes the occurrence's data, never its place in a list.
  Option(const Option &o) : desc(o.desc), name(o.name), arg(o.arg), namelen(o.namelen) { detach(); }
  Option &operator=(const Option &o);

  // Tested as a pointer, an occurrence is null when it holds no option.
  operator const Option *() const { return desc != nullptr ? this : nullptr; }
  operator Option *() { return desc != nullptr ? this : nullptr; }

  int type() const { return desc == nullptr ? 0 : desc->type; }
  int index() const { return desc == nullptr ? -1 : static_cast<int>(desc->index); }
  int count() const;

  bool isFirst() const { return marked(prev_); }
  bool isLast() const { return marked(next_); }
  Option *first();
  Option *last();
  Option *prev() { return isFirst() ? nullptr : prev_; }
  Option *next() { return isLast() ? nullptr : next_; }
  // Links o in as the new last occurrence of this option's list.
  void append(Option *o);

 private:
  static Option *mark(Option *p) { return reinterpret_cast<Option *>(reinterpret_cast<uintptr_t>(p) | 1); }
  static Option *unmark(Option *p) { return reinterpret_cast<Option *>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(1)); }
  static bool marked(const Option *p) { return (reinterpret_cast<uintptr_t>(p) & 1) != 0; }
  void detach() { prev_ = mark(this); next_ = mark(this); }

  Option *next_;
  Option *prev_;
};

// Standard argument checks.
struct Arg {
  static ArgStatus None(const Option &, bool) { return ARG_NONE; }
  static ArgStatus Optional(const Option &option, bool) { return option.arg != nullptr ? ARG_OK : ARG_IGNORE; }
  // ARG_OK with an argument; otherwise "Option '<name>' requires an argument"
  // on standard error (when msg is set) and ARG_ILLEGAL.
  static ArgStatus Required(const Option &option, bool msg);
  // Writes prefix, the option's name as given and suffix to standard error.
  static void printError(const char *prefix, const Option &option, const char *suffix);
};

// The array sizes a parse will need, found by a counting pass that prints
// nothing.
struct Stats {
  unsigned buffer_max;
  unsigned options_max;
  Stats() : buffer_max(1), options_max(1) {}
  Stats(bool gnu, const Descriptor usage[], int argc, const char **argv) : Stats() { add(gnu, usage, argc, argv); }
  // argc < 0: the array ends with a null entry.
  void add(bool gnu, const Descriptor usage[], int argc, const char **argv);
};

class Parser {
 public:
  Parser() : op_count(0), nonop_count(0), nonop_args(nullptr), err(false) {}
  // Parses argv (reordered in place in GNU mode: non-options move behind the
  // options). options needs Stats::options_max elements, buffer
  // Stats::buffer_max; bufmax < 0 means no limit on stored occurrences.
  void parse(bool gnu, const Descriptor usage[], int argc, const char **argv, Option options[], Option buffer[],
             int bufmax = -1);

  int optionsCount() const { return op_count; }
  int nonOptionsCount() const { return nonop_count; }
  const char **nonOptions() const { return nonop_args; }
  const char *nonOption(int i) const { return nonop_args[i]; }
  bool error() const { return err; }

 private:
  friend struct ParserAccess;
  int op_count;
  int nonop_count;
  const char **nonop_args;
  bool err;
};

// Receives the usage text piece by piece.
typedef void (*UsageWriter)(void *context, const char *text, size_t len);

// Lays out the help texts of usage (up to its terminator row) as tables and
// hands the text to write. width < 1 means 80; the last column wraps on lines
// of its own when less than last_column_min_percent of the width is left for
// it, then at last_column_own_line_max_percent of the width.
void printUsage(UsageWriter write, void *context, const Descriptor usage[], int width = 80,
                int last_column_min_percent = 50, int last_column_own_line_max_percent = 75);

// Screen columns of a UTF-8 text, East Asian wide characters counted twice.
int screenLength(const char *text, size_t len);

}  // namespace option

#endif
