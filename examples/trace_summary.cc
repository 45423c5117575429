// Reads a trace file with the project's own reader and prints what it holds:
// records, instruction and access counts, the first and the last instruction.
//   trace_summary TRACE
// The records are read as a stream, in memory that does not grow with the
// trace. Exit code 0 for a trace read to its end. A trace that is cut short
// (a full disk, a killed run) or damaged still gets the summary of the whole
// records before the damage, and then the line saying what is wrong on
// standard error, with exit code 1; so does a file that cannot be read or is
// no gzip file (with no summary).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <google/protobuf/stubs/logging.h>

#include "core/comm/TracePlugin.pb.h"
#include "core/util/ProtoStream.h"
#include "core/util/gzstream/gzstream.h"

namespace {

int fail(const char *path, const std::string &why) {
  std::cerr << "trace_summary: " << path << ": " << why << std::endl;
  return 1;
}

// Why the file cannot be a trace at all, or "".
std::string notATrace(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0) return std::string("cannot open: ") + strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a folder, not a trace file";
  FILE *f = fopen(path, "rb");
  if (f == nullptr) return std::string("cannot open: ") + strerror(errno);
  // The gzip reader passes other data through unchanged: test the magic.
  unsigned char magic[2] = {0, 0};
  const size_t n = fread(magic, 1, 2, f);
  fclose(f);
  if (n == 0) return "is empty, not a gzip file";
  if (n < 2 || magic[0] != 0x1f || magic[1] != 0x8b) return "is not a gzip file";
  return "";
}

struct summary_t {
  uint64_t records = 0, instructions = 0, reads = 0, writes = 0;
  uint64_t first_ip = 0, last_ip = 0;
  uint64_t bytes = 0;  // of the records counted

  void add(const Trace_Event &ev, uint64_t end) {
    if (records++ == 0) first_ip = ev.ip();
    if (!ev.has_accesstype()) {
      ++instructions;
      last_ip = ev.ip();
    } else if (ev.accesstype() == Trace_Event::READ) {
      ++reads;
    } else {
      ++writes;
    }
    bytes = end;
  }

  void print(const char *path) const {
    std::printf("trace:        %s\n", path);
    std::printf("records:      %llu\n", (unsigned long long)records);
    std::printf("instructions: %llu\n", (unsigned long long)instructions);
    std::printf("reads:        %llu\n", (unsigned long long)reads);
    std::printf("writes:       %llu\n", (unsigned long long)writes);
    if (records != 0) {
      std::printf("first ip:     0x%llx\n", (unsigned long long)first_ip);
      std::printf("last ip:      0x%llx\n", (unsigned long long)last_ip);
    }
    std::fflush(stdout);
  }
};

std::string num(uint64_t v) { return std::to_string(v); }

// No record the tracer writes comes near this; a longer length is damage.
const uint32_t kMaxRecord = 1 << 20;

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::cerr << "usage: trace_summary TRACE" << std::endl;
    return 1;
  }
  const char *path = argv[1];
  const std::string why = notATrace(path);
  if (!why.empty()) return fail(path, why);
  // A record that does not parse is reported below, not by the library.
  google::protobuf::SetLogHandler(nullptr);
  igzstream in(path);
  if (!in.good()) return fail(path, std::string("cannot open: ") + strerror(errno));
  gzstreambuf *gz = in.rdbuf();
  tesk::ProtoIStream ps(&in);
  ps.setMaxLength(kMaxRecord);
  Trace_Event ev;
  // The summary so far, and as it was where the current gzip member's data
  // begins: when that member turns out damaged, nothing read from it counts.
  summary_t all, atMember;
  uint64_t members = 0;
  for (;;) {
    const summary_t before = all;
    const bool got = ps.getNext(&ev);
    if (gz->members() != members) {
      // A record that began before the member ends inside it.
      members = gz->members();
      atMember = before;
    }
    if (!got) break;
    all.add(ev, ps.position());
  }
  // Bytes that are no record may come from a damaged gzip member whose
  // check values come later: read on to the member's end to tell.
  const tesk::ProtoIStream::Status status = ps.status();
  if (status == tesk::ProtoIStream::Status::TooLong || status == tesk::ProtoIStream::Status::BadMessage) {
    char sink[1 << 16];
    while (gz->members() == members && in.read(sink, sizeof sink)) {
    }
  }

  const gzstreambuf::read_error gzError = gz->error();
  const bool damaged = gzError == gzstreambuf::read_error::damaged;
  const summary_t &counted = damaged ? atMember : all;
  counted.print(path);
  const std::string whole = "the summary counts the " + num(counted.records) + " whole records before it";
  switch (gzError) {
    case gzstreambuf::read_error::none:
      break;
    case gzstreambuf::read_error::cut:
      return fail(path, "the compressed stream is cut short (" + gz->error_text() + ", after " +
                            num(all.bytes) + " bytes of whole records); " + whole);
    case gzstreambuf::read_error::damaged:
      return fail(path, "the compressed stream is damaged: " + gz->error_text() + " (in the gzip member at byte " +
                            num(gz->member_offset()) + " of the file); the summary counts the " +
                            num(counted.records) + " whole records before that member (" +
                            num(all.records - counted.records) + " read from it are left out)");
    case gzstreambuf::read_error::trailing:
      return fail(path, gz->error_text() + "; the summary counts the " + num(counted.records) +
                            " whole records of the gzip members");
    case gzstreambuf::read_error::io:
      return fail(path, "cannot read: " + gz->error_text() + "; " + whole);
  }
  const std::string at = " at byte " + num(ps.position()) + " of the trace data";
  const std::string next = "record " + num(all.records + 1);
  switch (status) {
    case tesk::ProtoIStream::Status::Record:
    case tesk::ProtoIStream::Status::End:
      return 0;
    case tesk::ProtoIStream::Status::CutLength:
      return fail(path, "the trace ends inside the length of " + next + at + " (" + num(ps.lastHave()) +
                            " of its 4 bytes); " + whole);
    case tesk::ProtoIStream::Status::CutRecord:
      return fail(path, "the trace ends inside " + next + at + " (" + num(ps.lastHave()) + " of its " +
                            num(ps.lastLength()) + " bytes); " + whole);
    case tesk::ProtoIStream::Status::TooLong:
      return fail(path, "bad length: " + next + at + " says " + num(ps.lastLength()) +
                            " bytes, more than any trace record has (" + num(kMaxRecord) + "); " + whole);
    case tesk::ProtoIStream::Status::BadMessage:
      return fail(path, "bad record: " + next + at + " (" + num(ps.lastLength()) +
                            " bytes) is no trace event; " + whole);
  }
  return 0;
}
