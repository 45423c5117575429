/*
 * Clears a flow's listeners once its body returns, and again before removing the flow.
 */
#include "core/efw/ExperimentFlow.h"

#include "core/sal/SALInst.h"

namespace tesk {

ExperimentFlow::~ExperimentFlow() {
  simulator.clearListeners(this);
  simulator.removeFlow(this);
}

void ExperimentFlow::coroutine_entry() {
  run();
  simulator.clearListeners(this);
}

}  // namespace tesk
