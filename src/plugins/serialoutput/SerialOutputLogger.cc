/*
 * Waits for one port event at a time, registering its listener again before each resume, and
 * appends bytes below the limit.
 */
#include "plugins/serialoutput/SerialOutputLogger.h"

#include "core/sal/Listener.h"
#include "core/sal/SALInst.h"

namespace tesk {

bool SerialOutputLogger::run() {
  IOPortListener ev_port(m_port, m_out);
  for (;;) {
    simulator.addListener(&ev_port);
    simulator.resume();
    if (m_limit == 0 || m_output.size() < m_limit) m_output += static_cast<char>(ev_port.getData());
  }
  return true;
}

}  // namespace tesk
