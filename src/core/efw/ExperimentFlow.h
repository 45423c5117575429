// An experiment or plugin: a body that runs on a coroutine of its own beside
// the emulator's flow.
#ifndef TESK_EFW_EXPERIMENT_FLOW_H
#define TESK_EFW_EXPERIMENT_FLOW_H

namespace tesk {

class ExperimentFlow {
 public:
  ExperimentFlow() {}
  // Removes the flow's listeners and the flow itself (its coroutine is
  // deleted, or ended when the flow destroys itself on its own coroutine).
  virtual ~ExperimentFlow();
  // The flow's body; false reports an aborted run.
  virtual bool run() = 0;
  // Runs the body, then removes every listener the flow left behind.
  void coroutine_entry();

  ExperimentFlow(const ExperimentFlow &) = delete;
  ExperimentFlow &operator=(const ExperimentFlow &) = delete;
};

}  // namespace tesk

#endif
