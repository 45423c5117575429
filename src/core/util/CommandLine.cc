/*
 * Collects framework arguments, parses them against a table built at run time and answers
 * questions about the result. Arguments and options must both be in place before parse(), which
 * fills the arrays that operator[] and nonOptions() read. The option table is kept without its
 * terminating row; parse() and printUsage() append one for the library and remove it again, so a
 * handle stays equal to its row number.
 */
#include "core/util/CommandLine.h"

#include <algorithm>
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
      // Advances only past an argument that stays. After a removal the next one has moved into
      // slot i, so two prefixed arguments in a row are both found.
      ++i;
    }
  }
}

CommandLine::option_handle CommandLine::addOption(const std::string &shortopt, const std::string &longopt,
                                                  option::CheckArg check_arg, const std::string &help) {
  // The descriptor holds bare pointers, so the texts need a lasting home. A deque does not move
  // its elements on push_back; in a vector, growth could leave earlier rows pointing at freed
  // short strings.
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

  // The parser permutes its argument array to gather the non-options, so it works on a copy and
  // argv keeps the order given.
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
  // The table may have grown since parse(), so the handle is also checked against the number of
  // slots allocated then.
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

std::string CommandLine::givenName(const option::Option &o) {
  if (o.name == nullptr) return "";
  // A short option's name points at its letter, within a cluster.
  if (o.namelen == 1 && o.name[0] != '-') return std::string("-") + o.name[0];
  return std::string(o.name, static_cast<size_t>(o.namelen));
}

namespace {
// Levenshtein distance with a single row: before the update row[j] belongs to the previous prefix
// of a, and diag keeps the value up and to the left. For "ab" and "b" the row goes from 0 1 to 1 1
// to 2 1, giving 1.
size_t editDistance(const std::string &a, const std::string &b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}
}  // namespace

std::string CommandLine::closestOption(const std::string &name) const {
  std::string best;
  size_t bestDistance = 0;
  auto consider = [&](const std::string &candidate) {
    // "--he" is two insertions away from "--help" but counts as 1. The length test keeps a bare
    // "--" from matching every long option this way.
    size_t d = editDistance(name, candidate);
    // A name cut short (other parsers take abbreviations) is a near miss.
    if (name.size() > 2 && candidate.compare(0, name.size(), name) == 0) d = std::min<size_t>(d, 1);
    if (best.empty() || d < bestDistance) {
      best = candidate;
      bestDistance = d;
    }
  };
  for (const option::Descriptor &d : options) {
    if (d.shortopt == nullptr) break;  // the terminator
    if (d.longopt[0] != '\0') consider(std::string("--") + d.longopt);
    for (const char *c = d.shortopt; *c != '\0'; ++c) consider(std::string("-") + *c);
  }
  return best;
}

std::vector<std::string> CommandLine::nonOptions() const {
  std::vector<std::string> out;
  if (m_parser == nullptr) return out;
  for (int i = 0; i < m_parser->nonOptionsCount(); ++i) out.push_back(m_parser->nonOption(i));
  return out;
}

}  // namespace tesk
