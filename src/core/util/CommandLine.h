// The framework's command line: the "-Wt," arguments taken out of the
// emulator's argument vector, the option table an experiment declares, the
// parse against it and the usage text.
#ifndef TESK_UTIL_COMMANDLINE_H
#define TESK_UTIL_COMMANDLINE_H

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/util/optionparser/optionparser.h"

namespace tesk {

class CommandLine {
 public:
  typedef int option_handle;

  // The process-wide command line. Further instances (tests) are independent.
  static CommandLine &Inst();
  CommandLine() {}
  CommandLine(const CommandLine &) = delete;
  CommandLine &operator=(const CommandLine &) = delete;

  // Moves every argument that begins with "-Wt," out of argv (later entries
  // move down, the terminating null included, argc shrinks) and keeps the
  // text after the prefix as a framework argument.
  void collect_args(int &argc, char **&argv);
  // Appends one framework argument (no prefix); the text is not copied.
  void add_arg(const char *arg) { argv.push_back(arg); }

  // Appends a row to the option table; the handle is the row's number.
  option_handle addOption(const std::string &shortopt, const std::string &longopt, option::CheckArg check_arg,
                          const std::string &help);
  // Parses the collected arguments against the table; true without errors.
  bool parse();
  // The first occurrence of the option with this handle (null-tested when absent).
  option::Option &operator[](option_handle handle);
  // Prints the usage text at the width in COLUMNS (80 when unset).
  void printUsage();

  const std::vector<const char *> &arguments() const { return argv; }
  // The non-option arguments of the last parse, in order.
  std::vector<std::string> nonOptions() const;
  // The option's name as given ("--name" without its "=value", "-x" for a
  // short one).
  static std::string givenName(const option::Option &o);
  // The table's name ("--long" or "-x") nearest to name by edit distance
  // (a name that begins one counts as 1); on a tie the row added first. "" for a table without names.
  std::string closestOption(const std::string &name) const;

 private:
  std::vector<const char *> argv;
  std::vector<const char *> argv_reordered;
  std::vector<option::Descriptor> options;
  std::deque<std::string> m_texts;  // private copies of the table's texts
  std::unique_ptr<option::Option[]> parsed_options;
  std::unique_ptr<option::Option[]> parsed_buffer;
  std::unique_ptr<option::Parser> m_parser;
  int m_slots = 0;
};

}  // namespace tesk

#endif
