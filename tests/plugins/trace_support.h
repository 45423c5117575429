// Reading a trace file back with the project's own reader, for the plugin
// and experiment tests.
#ifndef TESK_TESTS_TRACE_SUPPORT_H
#define TESK_TESTS_TRACE_SUPPORT_H

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/comm/TracePlugin.pb.h"
#include "core/util/ProtoStream.h"
#include "core/util/gzstream/gzstream.h"

namespace tracetest {

struct trace_t {
  std::vector<Trace_Event> records;
  bool complete = false;  // the reader reached the end of the data cleanly
};

// Every record of the file; complete when the records account for every
// byte of the uncompressed data.
inline trace_t readTrace(const std::string &path) {
  trace_t t;
  igzstream gz(path.c_str());
  const std::string data((std::istreambuf_iterator<char>(gz)), std::istreambuf_iterator<char>());
  std::istringstream in(data);
  tesk::ProtoIStream ps(&in);
  Trace_Event ev;
  size_t consumed = 0;
  while (ps.getNext(&ev)) {
    t.records.push_back(ev);
    consumed += 4 + ev.ByteSizeLong();
  }
  t.complete = consumed == data.size();
  return t;
}

inline bool isInstruction(const Trace_Event &e) { return !e.has_accesstype(); }

}  // namespace tracetest

#endif
