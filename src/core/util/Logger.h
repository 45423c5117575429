// The framework's line logger: a "[description] " (or "[description HH:MM:SS] ")
// prefix in front of whatever is chained onto it. The caller ends the line.
#ifndef TESK_UTIL_LOGGER_H
#define TESK_UTIL_LOGGER_H

#include <iostream>
#include <string>

namespace tesk {

class Logger {
 public:
  Logger(const std::string &description, bool show_time, std::ostream &dest = std::cout)
      : m_pDest(&dest), m_description(description), m_showTime(show_time) {}

  void setDescription(const std::string &description) { m_description = description; }
  void showTime(bool choice) { m_showTime = choice; }

  // Writes the prefix, then the value; the rest of the line is chained onto
  // the returned stream and so gets no second prefix.
  template <class T>
  std::ostream &operator<<(const T &value) {
    timestamp();
    return (*m_pDest) << value;
  }

  // Writes the prefix alone. Each prefix starts the line in decimal, so a
  // line that switched to hexadecimal does not leak that into the next one.
  void timestamp();

 private:
  std::ostream *m_pDest;
  std::string m_description;
  bool m_showTime;
};

}  // namespace tesk

#endif
