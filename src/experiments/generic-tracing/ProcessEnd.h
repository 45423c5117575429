// Steps that must run however the process ends by exit(): the experiment's
// end point, the emulator's stop flag or shutdown port, a fatal panic or the
// benchmark timer. They close the files an experiment has open, so a trace is
// always a complete gzip stream.
#ifndef TESK_EXPERIMENTS_PROCESS_END_H
#define TESK_EXPERIMENTS_PROCESS_END_H

namespace tesk {

typedef void (*process_end_fn)(void *arg);

// Adds a step (once per fn and arg); the first call registers the runner
// with atexit.
void addProcessEndStep(process_end_fn fn, void *arg);
void removeProcessEndStep(process_end_fn fn, void *arg);
// Runs every step, latest first, and forgets it. exit() calls this.
void runProcessEndSteps();

}  // namespace tesk

#endif
