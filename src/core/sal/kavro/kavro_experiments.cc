// Registers the experiments of this program with the controller.
#include "core/sal/kavro/kavro_experiments.h"

#include "core/sal/SALInst.h"

namespace tesk {

// Referenced weakly while the experiment is not in the tree: a program built
// without it registers no experiment, and start-up reports that no experiment
// was added. Once the experiment defines newGenericTracing, drop the weak
// attribute so that the linker takes the experiment's object in.
ExperimentFlow *newGenericTracing() __attribute__((weak));

void instantiateExperiment() {
  if (&newGenericTracing != nullptr) simulator.addExperiment("generic-tracing", newGenericTracing());
}

}  // namespace tesk
