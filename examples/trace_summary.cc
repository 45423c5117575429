// Reads a trace file with the project's own reader and prints what it holds:
// records, instruction and access counts, the first and the last instruction.
//   trace_summary TRACE
// Exit code 0 for a trace read to its end, 1 when the file cannot be read,
// is no gzip file, its compressed stream is damaged or cut short, or it ends
// inside a record.
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "core/comm/TracePlugin.pb.h"
#include "core/util/ProtoStream.h"

namespace {

int fail(const char *path, const std::string &why) {
  std::cerr << "trace_summary: " << path << ": " << why << std::endl;
  return 1;
}

// The whole decompressed stream, or false with the reason.
bool readGzip(const char *path, std::string *data, std::string *why) {
  struct stat st;
  if (stat(path, &st) != 0) {
    *why = std::string("cannot open: ") + strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *why = "is a folder, not a trace file";
    return false;
  }
  FILE *f = fopen(path, "rb");
  if (f == nullptr) {
    *why = std::string("cannot open: ") + strerror(errno);
    return false;
  }
  // zlib passes other data through unchanged: test the gzip magic first.
  unsigned char magic[2] = {0, 0};
  const size_t n = fread(magic, 1, 2, f);
  fclose(f);
  if (n == 0) {
    *why = "is empty, not a gzip file";
    return false;
  }
  if (n < 2 || magic[0] != 0x1f || magic[1] != 0x8b) {
    *why = "is not a gzip file";
    return false;
  }
  gzFile gz = gzopen(path, "rb");
  if (gz == nullptr) {
    *why = std::string("cannot open: ") + strerror(errno);
    return false;
  }
  char buf[1 << 16];
  for (;;) {
    const int got = gzread(gz, buf, sizeof(buf));
    if (got > 0) {
      data->append(buf, static_cast<size_t>(got));
      continue;
    }
    int err = Z_OK;
    const char *msg = gzerror(gz, &err);
    if (got < 0 || err != Z_OK) {
      std::string text = err == Z_ERRNO ? strerror(errno) : msg;
      const std::string own = std::string(path) + ": ";  // zlib puts the path first
      if (text.compare(0, own.size(), own) == 0) text.erase(0, own.size());
      *why = "the compressed stream is damaged: " + text;
      gzclose(gz);
      return false;
    }
    break;
  }
  // A stream cut short reads as a plain end; only the close tells.
  const int closed = gzclose(gz);
  if (closed != Z_OK) {
    *why = closed == Z_BUF_ERROR ? "the compressed stream is cut short (no gzip trailer)"
                                 : "the compressed stream is damaged";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::cerr << "usage: trace_summary TRACE" << std::endl;
    return 1;
  }
  std::string data, why;
  if (!readGzip(argv[1], &data, &why)) return fail(argv[1], why);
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
