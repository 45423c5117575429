// Cost of tracing, on the scripted stand-in of the emulator side: a guest
// loop's events (one instruction record per tick, a store or a load every
// other instruction) go through the controller into the tracing plugin and
// the gzip trace. Printed: trace records per host second with compression,
// the tracer alone into a stream that keeps nothing, the framework's events
// with the plugin building no record, bytes per record, and the time zlib
// alone takes to compress the same record stream at the same (default)
// level.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <streambuf>
#include <string>

#include "core/sal/SALInst.h"
#include "core/util/gzstream/gzstream.h"
#include "fake_emulator.h"
#include "plugins/tracing/TracingPlugin.h"

namespace {

typedef std::chrono::steady_clock Clock;
const long kInstructions = 4000000;

// Counts the bytes and keeps none; with a sink, keeps them there.
class CountingBuf : public std::streambuf {
 public:
  explicit CountingBuf(std::string *sink = nullptr) : m_sink(sink) {}
  size_t bytes = 0;

 protected:
  std::streamsize xsputn(const char *s, std::streamsize n) override {
    bytes += static_cast<size_t>(n);
    if (m_sink) m_sink->append(s, static_cast<size_t>(n));
    return n;
  }
  int overflow(int c) override {
    if (c != EOF) {
      ++bytes;
      if (m_sink) m_sink->push_back(static_cast<char>(c));
    }
    return c == EOF ? 0 : c;
  }

 private:
  std::string *m_sink;
};

// The loop: 8 instructions per pass; every other one stores or loads 4 bytes.
void drive(long instructions) {
  tesk::ConcreteCPU *cpu = &tesk::simulator.getCPU(0);
  for (long i = 0; i < instructions; ++i) {
    const tesk::address_t ip = 0x100000 + 4 * (i & 7);
    ++fake::ticks;
    fake::regs[16] = ip;
    tesk::simulator.onBreakpoint(cpu, ip, 0);
    if (i & 1) tesk::simulator.onMemoryAccess(cpu, 0x200000 + 4 * (i & 1023), 0x200000 + 4 * (i & 1023), 4,
                                              (i & 2) != 0, ip, 0);
  }
}

// Runs the loop traced into os (none: the plugin builds no record); returns
// host seconds and the records.
double traced(std::ostream *os, uint64_t *records) {
  tesk::TracingPlugin tp;
  tp.setTraceFile(os);
  fake::regs[16] = 0x100000;
  fake::ticks = 0;
  Clock::time_point t0 = Clock::now();
  tesk::simulator.addFlow(&tp);
  drive(kInstructions);
  tesk::simulator.removeFlow(&tp);
  if (os) os->flush();
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  if (os) *records = tp.recordsWritten();
  return secs;
}

}  // namespace

int main() {
  const std::string path = "/tmp/kv_bench_trace.pb";
  uint64_t records = 0;

  // The uncompressed record stream, kept for zlib alone.
  std::string stream;
  {
    CountingBuf keep(&stream);
    std::ostream os(&keep);
    traced(&os, &records);
  }

  double tracerSecs = 0;
  {
    CountingBuf discard;
    std::ostream os(&discard);
    tracerSecs = traced(&os, &records);
  }

  double fullSecs = 0;
  {
    ogzstream gz(path.c_str());
    fullSecs = traced(&gz, &records);
    Clock::time_point t0 = Clock::now();
    gz.close();
    fullSecs += std::chrono::duration<double>(Clock::now() - t0).count();
  }

  uint64_t ignored = 0;
  const double eventSecs = traced(nullptr, &ignored);

  double zlibSecs = 0;
  {
    Clock::time_point t0 = Clock::now();
    gzFile f = gzopen(path.c_str(), "wb");
    for (size_t at = 0; at < stream.size(); at += 1 << 16) {
      const size_t n = stream.size() - at < (1u << 16) ? stream.size() - at : (1u << 16);
      gzwrite(f, stream.data() + at, static_cast<unsigned>(n));
    }
    gzclose(f);
    zlibSecs = std::chrono::duration<double>(Clock::now() - t0).count();
  }
  std::remove(path.c_str());

  printf("records: %llu (%ld instructions), %.2f bytes per record uncompressed\n", (unsigned long long)records,
         kInstructions, double(stream.size()) / double(records));
  printf("%-44s %12.0f records/s  %6.1f ns each\n", "traced into the gzip trace", records / fullSecs,
         1e9 * fullSecs / records);
  printf("%-44s %12.0f records/s  %6.1f ns each\n", "tracer alone (stream keeps nothing)", records / tracerSecs,
         1e9 * tracerSecs / records);
  printf("%-44s %12.0f events/s   %6.1f ns each\n", "framework events and plugin, no record built",
         records / eventSecs, 1e9 * eventSecs / records);
  printf("%-44s %12.0f records/s  %6.1f ns each  %6.1f MB/s\n", "zlib alone on the same stream (default level)",
         records / zlibSecs, 1e9 * zlibSecs / records, stream.size() / zlibSecs / 1e6);
  return 0;
}
