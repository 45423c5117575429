#include "core/util/CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/efw/FatalError.h"

namespace tesk {

CommandLine &CommandLine::Inst() {
  static CommandLine instance;
  return instance;
}

void CommandLine::collect_args(int &argc, char **&argv_) {
  for (int i = 0; i < argc;) {
    if (argv_[i] != nullptr && strncmp(argv_[i], "-Wt,", 4) == 0) {
      argv.push_back(argv_[i] + 4);
      for (int j = i; j < argc; ++j) argv_[j] = argv_[j + 1];
      --argc;
    } else {
      ++i;
    }
  }
}

CommandLine::option_handle CommandLine::addOption(const std::string &shortopt, const std::string &longopt,
                                                  option::CheckArg check_arg, const std::string &help) {
  m_texts.push_back(shortopt);
  const char *s = m_texts.back().c_str();
  m_texts.push_back(longopt);
  const char *l = m_texts.back().c_str();
  m_texts.push_back(help);
  const char *h = m_texts.back().c_str();
  const option::Descriptor d = {static_cast<unsigned>(options.size()), 0, s, l, check_arg, h};
  options.push_back(d);
  return static_cast<option_handle>(options.size() - 1);
}

bool CommandLine::parse() {
  const option::Descriptor terminator = {0, 0, nullptr, nullptr, nullptr, nullptr};
  options.push_back(terminator);

  argv_reordered = argv;
  argv_reordered.push_back(nullptr);
  const int argc = static_cast<int>(argv.size());
  option::Stats stats(true, options.data(), argc, argv_reordered.data());

  parsed_options.reset(new option::Option[stats.options_max]);
  parsed_buffer.reset(new option::Option[stats.buffer_max]);
  m_slots = static_cast<int>(stats.options_max);
  m_parser.reset(new option::Parser());
  // The counting pass reordered the copy already; start the storing pass
  // from the command-line order again.
  std::copy(argv.begin(), argv.end(), argv_reordered.begin());
  m_parser->parse(true, options.data(), argc, argv_reordered.data(), parsed_options.get(), parsed_buffer.get(),
                  static_cast<int>(stats.buffer_max));

  options.pop_back();
  return !m_parser->error();
}

option::Option &CommandLine::operator[](option_handle handle) {
  TESK_ASSERT(parsed_options != nullptr, "CommandLine: options read before parse()");
  TESK_ASSERT(handle >= 0 && handle < static_cast<int>(options.size()) && handle < m_slots,
              "CommandLine: option handle out of range");
  return parsed_options[handle];
}

namespace {
void writeStdout(void *, const char *text, size_t len) { fwrite(text, 1, len, stdout); }
}  // namespace

void CommandLine::printUsage() {
  int columns = 80;
  const char *env = getenv("COLUMNS");
  if (env != nullptr) columns = atoi(env);
  const option::Descriptor terminator = {0, 0, nullptr, nullptr, nullptr, nullptr};
  options.push_back(terminator);
  option::printUsage(writeStdout, nullptr, options.data(), columns);
  options.pop_back();
}

std::vector<std::string> CommandLine::nonOptions() const {
  std::vector<std::string> out;
  if (m_parser == nullptr) return out;
  for (int i = 0; i < m_parser->nonOptionsCount(); ++i) out.push_back(m_parser->nonOption(i));
  return out;
}

}  // namespace tesk
