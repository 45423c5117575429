// Reads a trace file with the project's own reader and prints what it holds:
// records, instruction and access counts, the first and the last instruction.
//   trace_summary TRACE
// Exit code 0 for a trace read to its end, 1 when the file cannot be read or
// ends inside a record.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "core/comm/TracePlugin.pb.h"
#include "core/util/ProtoStream.h"
#include "core/util/gzstream/gzstream.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::cerr << "usage: trace_summary TRACE" << std::endl;
    return 1;
  }
  igzstream gz(argv[1]);
  if (!gz.rdbuf()->is_open()) {
    std::cerr << "trace_summary: cannot open " << argv[1] << std::endl;
    return 1;
  }
  const std::string data((std::istreambuf_iterator<char>(gz)), std::istreambuf_iterator<char>());
  std::istringstream in(data);
  tesk::ProtoIStream ps(&in);
  Trace_Event ev;
  uint64_t records = 0, instructions = 0, reads = 0, writes = 0, consumed = 0;
  uint64_t first_ip = 0, last_ip = 0;
  while (ps.getNext(&ev)) {
    consumed += 4 + ev.ByteSizeLong();
    if (records++ == 0) first_ip = ev.ip();
    if (!ev.has_accesstype()) {
      ++instructions;
      last_ip = ev.ip();
    } else if (ev.accesstype() == Trace_Event::READ) {
      ++reads;
    } else {
      ++writes;
    }
  }
  std::printf("trace:        %s\n", argv[1]);
  std::printf("records:      %llu\n", (unsigned long long)records);
  std::printf("instructions: %llu\n", (unsigned long long)instructions);
  std::printf("reads:        %llu\n", (unsigned long long)reads);
  std::printf("writes:       %llu\n", (unsigned long long)writes);
  if (records != 0) {
    std::printf("first ip:     0x%llx\n", (unsigned long long)first_ip);
    std::printf("last ip:      0x%llx\n", (unsigned long long)last_ip);
  }
  if (consumed != data.size()) {
    std::printf("trace_summary: the trace ends inside a record after %llu bytes of %zu\n",
                (unsigned long long)consumed, data.size());
    return 1;
  }
  return 0;
}
