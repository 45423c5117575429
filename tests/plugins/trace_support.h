// Reading a trace file back with the project's own reader, for the plugin
// and experiment tests.
#ifndef TESK_TESTS_TRACE_SUPPORT_H
#define TESK_TESTS_TRACE_SUPPORT_H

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

// Every record of the file; complete when the records end cleanly at the
// end of the data and every gzip member passed its checks.
inline trace_t readTrace(const std::string &path) {
  trace_t t;
  igzstream gz(path.c_str());
  tesk::ProtoIStream ps(&gz);
  Trace_Event ev;
  while (ps.getNext(&ev)) t.records.push_back(ev);
  t.complete = ps.status() == tesk::ProtoIStream::Status::End &&
               gz.rdbuf()->error() == gzstreambuf::read_error::none && gz.rdbuf()->members() > 0;
  return t;
}

inline bool isInstruction(const Trace_Event &e) { return !e.has_accesstype(); }

}  // namespace tracetest

#endif
