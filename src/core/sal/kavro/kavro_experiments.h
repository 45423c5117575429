// The experiments built into this program.
#ifndef TESK_SAL_KAVRO_EXPERIMENTS_H
#define TESK_SAL_KAVRO_EXPERIMENTS_H

namespace tesk {

class ExperimentFlow;

// Creates the generic-tracing experiment on the heap; defined by the
// experiment in src/experiments/generic-tracing (the build notices the
// definition there and then links the experiment in).
ExperimentFlow *newGenericTracing();

}  // namespace tesk

#endif
