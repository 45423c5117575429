// Helpers for driving flows from a test body, which runs on the emulator's
// own coroutine.
#ifndef TESK_TESTS_FLOW_SUPPORT_H
#define TESK_TESTS_FLOW_SUPPORT_H

#include <functional>
#include <string>
#include <vector>

#include "core/efw/ExperimentFlow.h"
#include "core/sal/SALInst.h"

// A flow whose body is a function.
class ScriptFlow : public tesk::ExperimentFlow {
 public:
  explicit ScriptFlow(std::function<bool()> body) : m_body(std::move(body)) {}
  bool run() override { return m_body(); }

 private:
  std::function<bool()> m_body;
};

// A listener that notes its name when it fires, then wakes its flow, or,
// with a script, runs that on the emulator's coroutine instead.
template <class L>
class Noted : public L {
 public:
  template <class... A>
  Noted(std::vector<std::string> *log, std::string name, A... args)
      : L(args...), m_log(log), m_name(std::move(name)) {}
  void onTrigger() override {
    m_log->push_back(m_name);
    if (script)
      script(this);
    else
      L::onTrigger();
  }
  std::function<void(tesk::BaseListener *)> script;

 private:
  std::vector<std::string> *m_log;
  std::string m_name;
};

#endif
