/*
 * Writes the bracketed prefix piece by piece to the destination stream.
 */
#include "core/util/Logger.h"

#include <ctime>

namespace tesk {

void Logger::timestamp() {
  std::ostream &os = *m_pDest;
  os.setf(std::ios::dec, std::ios::basefield);
  os << "[" << m_description;
  if (m_showTime) {
    time_t now = time(nullptr);
    struct tm local;
    char buf[80];
    // When conversion or formatting fails, the prefix goes out without a time.
    if (localtime_r(&now, &local) != nullptr && strftime(buf, sizeof buf, "%H:%M:%S", &local) > 0)
      os << " " << buf;
  }
  os << "] ";
}

}  // namespace tesk
