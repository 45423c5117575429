// Collects, in memory, every byte the guest writes to (or reads from) one
// I/O port, whatever device answers the port.
#ifndef TESK_PLUGINS_SERIAL_OUTPUT_LOGGER_H
#define TESK_PLUGINS_SERIAL_OUTPUT_LOGGER_H

#include <cstdint>
#include <string>

#include "core/efw/ExperimentFlow.h"

namespace tesk {

class SerialOutputLogger : public ExperimentFlow {
 public:
  // limit 0 keeps every byte; out false watches input instead of output.
  explicit SerialOutputLogger(unsigned port, unsigned limit = 0, bool out = true)
      : m_out(out), m_port(port), m_limit(limit) {}

  bool run() override;

  std::string getOutput() const { return m_output; }
  void resetOutput() { m_output.clear(); }
  void setPort(unsigned port) { m_port = port; }
  void setLimit(unsigned limit) { m_limit = limit; }

 private:
  bool m_out;
  uint32_t m_port;
  uint32_t m_limit;
  std::string m_output;
};

}  // namespace tesk

#endif
