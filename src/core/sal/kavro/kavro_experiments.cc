// Registers the experiments of this program with the controller.
#include "core/sal/kavro/kavro_experiments.h"

#include "core/sal/SALInst.h"

namespace tesk {

#ifndef TESK_HAVE_GENERIC_TRACING
// The experiment is not in the tree yet (the build looks for its factory):
// a program built without it registers no experiment, and start-up reports
// that no experiment was added.
ExperimentFlow *newGenericTracing() __attribute__((weak));
#endif

void instantiateExperiment() {
#ifdef TESK_HAVE_GENERIC_TRACING
  simulator.addExperiment("generic-tracing", newGenericTracing());
#else
  if (&newGenericTracing != nullptr) simulator.addExperiment("generic-tracing", newGenericTracing());
#endif
}

}  // namespace tesk
