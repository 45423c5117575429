// A fully traced run of the benchmark guest bench_intloop: the processor's
// main loop with the framework's hooks, the tracing plugin started at the
// guest's first instruction (as the experiment starts it at its start point)
// and every record written into the gzip trace. Prints trace records per host
// second, bytes per record, the same run into a stream that keeps nothing
// (the tracer's own cost), and the time zlib alone takes to compress the same
// record stream at the same (default) level; each the best of three rounds.
// The trace goes through the stream's default pool of compressor threads,
// and once more through one such thread alone.
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <streambuf>
#include <string>
#include <vector>

#include "core/sal/Listener.h"
#include "core/sal/SALInst.h"
#include "core/util/gzstream/gzstream.h"
#include "plugins/tracing/TracingPlugin.h"
#include "tests/experiments/machine/guest_machine.h"

namespace {

// Fewer iterations than the untraced benchmark: eight records per iteration
// (a second argument sets another count, e.g. for a run under valgrind).
uint32_t kIterations = 500000;
uint64_t kRecords = 8ull * kIterations + 6;  // 6 instructions, a load and a store each
using guestmachine::kLoad;

typedef std::chrono::steady_clock Clock;
const int kRounds = 3;

// Whether a traced run wrote every record of the guest (reported when not).
bool allRecords(uint64_t records) {
  if (records == kRecords) return true;
  fprintf(stderr, "bench_traced_loop: %llu records, expected %llu\n", (unsigned long long)records,
          (unsigned long long)kRecords);
  return false;
}

// The shorter of two durations, 0 standing for none yet.
double best(double sofar, double s) { return sofar == 0 || s < sofar ? s : sofar; }

// Counts the bytes; with a sink, keeps them there.
class CountingBuf : public std::streambuf {
 public:
  explicit CountingBuf(std::string *sink = nullptr) : m_sink(sink) {}

 protected:
  std::streamsize xsputn(const char *s, std::streamsize n) override {
    if (m_sink) m_sink->append(s, static_cast<size_t>(n));
    return n;
  }
  int overflow(int c) override {
    if (c != EOF && m_sink) m_sink->push_back(static_cast<char>(c));
    return c == EOF ? 0 : c;
  }

 private:
  std::string *m_sink;
};

// Starts the plugin when the guest's first instruction is reached.
class Starter : public tesk::ExperimentFlow {
 public:
  explicit Starter(tesk::TracingPlugin *tp) : m_tp(tp) {}
  bool run() override {
    tesk::BPSingleListener start(kLoad);
    tesk::simulator.addListenerAndResume(&start);
    tesk::simulator.addFlow(m_tp);
    return true;
  }

 private:
  tesk::TracingPlugin *m_tp;
};

// One traced run into os; host seconds, and the records written.
double tracedRun(const std::vector<uint8_t> &image, std::ostream *os, uint64_t *records) {
  guestmachine::load(image.data(), image.size());
  tesk::TracingPlugin tp;
  tp.setTraceFile(os);
  Starter starter(&tp);
  tesk::simulator.addFlow(&starter);
  Clock::time_point t0 = Clock::now();
  kv_cpu_c::cpu_loop(0);
  os->flush();
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  tesk::simulator.removeFlow(&tp);
  *records = tp.recordsWritten();
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : KV_BENCH_GUEST_BIN;
  if (argc > 2) {
    kIterations = static_cast<uint32_t>(strtoul(argv[2], nullptr, 0));
    if (kIterations == 0) {
      fprintf(stderr, "bench_traced_loop: iterations must be a number above 0\n");
      return 1;
    }
    kRecords = 8ull * kIterations + 6;
  }
  std::vector<uint8_t> image;
  if (FILE *f = fopen(path, "rb")) {
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) image.insert(image.end(), buf, buf + n);
    fclose(f);
  }
  // The guest starts with movl $iterations, %ecx: traced, fewer will do.
  if (image.size() < 5 || image[0] != 0xB9) {
    fprintf(stderr, "bench_traced_loop: %s is not the benchmark guest\n", path);
    return 1;
  }
  memcpy(&image[1], &kIterations, 4);

  guestmachine::build();

  std::string stream;
  uint64_t records = 0;
  {
    CountingBuf keep(&stream);
    std::ostream os(&keep);
    tracedRun(image, &os, &records);
  }
  if (!allRecords(records)) return 1;
  // Three rounds of the three measurements, interleaved so that a slower
  // stretch of the host hits all three alike; each figure is its best round
  // (other work on the host only ever slows a run down).
  const std::string file = "/tmp/kv_bench_traced_loop.pb";
  double aloneS = 0, gzS = 0, oneS = 0, zlibS = 0;
  // The trace through the given number of compressor threads; 0 on a
  // failure.
  const unsigned pool = gzstreambuf::compressor_threads();
  auto gzRun = [&](unsigned threads) {
    gzstreambuf::set_compressor_threads(threads);
    ogzstream gz(file.c_str());
    gzstreambuf::set_compressor_threads(pool);
    double s = tracedRun(image, &gz, &records);
    Clock::time_point t0 = Clock::now();
    gz.close();
    s += std::chrono::duration<double>(Clock::now() - t0).count();
    if (!gz) {
      fprintf(stderr, "bench_traced_loop: could not write %s\n", file.c_str());
      exit(1);
    }
    if (!allRecords(records)) exit(1);
    return s;
  };
  for (int round = 0; round < kRounds; ++round) {
    {
      CountingBuf discard;
      std::ostream os(&discard);
      aloneS = best(aloneS, tracedRun(image, &os, &records));
    }
    gzS = best(gzS, gzRun(pool));
    oneS = best(oneS, gzRun(1));
    Clock::time_point t0 = Clock::now();
    gzFile f = gzopen(file.c_str(), "wb");
    for (size_t at = 0; at < stream.size(); at += 1 << 16) {
      const size_t n = stream.size() - at < (1u << 16) ? stream.size() - at : (1u << 16);
      gzwrite(f, stream.data() + at, static_cast<unsigned>(n));
    }
    gzclose(f);
    zlibS = best(zlibS, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  remove(file.c_str());

  printf("traced integer loop: %llu records (%u iterations), %.2f bytes per record uncompressed, best of %d\n",
         (unsigned long long)kRecords, kIterations, double(stream.size()) / kRecords, kRounds);
  printf("  %-42s %6.2f M records/s  %6.1f ns each\n", ("traced into the gzip trace, " + std::to_string(pool) + " threads").c_str(),
         kRecords / gzS / 1e6,
         1e9 * gzS / kRecords);
  printf("  %-42s %6.2f M records/s  %6.1f ns each\n", "  through one compressor thread", kRecords / oneS / 1e6,
         1e9 * oneS / kRecords);
  printf("  %-42s %6.2f M records/s  %6.1f ns each\n", "traced, stream keeps nothing", kRecords / aloneS / 1e6,
         1e9 * aloneS / kRecords);
  printf("  %-42s %6.2f M records/s  %6.1f ns each  %6.1f MB/s\n", "zlib alone on the same stream",
         kRecords / zlibS / 1e6, 1e9 * zlibS / kRecords, stream.size() / zlibS / 1e6);
  // Collected by bench/run into its closing summary.
  printf("summary: %-40s %8.2f M records/s  %6.1f ns each\n", "fully traced into the gzip trace",
         kRecords / gzS / 1e6, 1e9 * gzS / kRecords);
  printf("summary: %-40s %8.2f M records/s  %6.1f ns each\n", "traced, one compressor thread",
         kRecords / oneS / 1e6, 1e9 * oneS / kRecords);
  printf("summary: %-40s %8.2f M records/s  %6.1f ns each\n", "tracer alone (stream keeps nothing)",
         kRecords / aloneS / 1e6, 1e9 * aloneS / kRecords);
  printf("summary: %-40s %8.2f M records/s  %6.1f ns each\n", "zlib alone on the same records",
         kRecords / zlibS / 1e6, 1e9 * zlibS / kRecords);
  return 0;
}
