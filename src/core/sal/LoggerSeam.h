// The framework logger comes from the utilities (core/util/Logger.h). Until
// that header is in the tree, this stand-in with the same interface keeps the
// controller's log lines: "[description] " and the text on the stream.
#ifndef TESK_SAL_LOGGER_SEAM_H
#define TESK_SAL_LOGGER_SEAM_H

#if __has_include("core/util/Logger.h")
#include "core/util/Logger.h"
#else
#include <ostream>
#include <string>

namespace tesk {
class Logger {
 public:
  Logger(const std::string &description, bool showTime, std::ostream &dest)
      : m_pDest(&dest), m_description(description), m_showTime(showTime) {}
  template <class T>
  std::ostream &operator<<(const T &value) {
    timestamp();
    return (*m_pDest) << value;
  }
  void timestamp() { (*m_pDest) << "[" << m_description << "] "; }

 private:
  std::ostream *m_pDest;
  std::string m_description;
  bool m_showTime;
};
}  // namespace tesk
#endif

#endif
