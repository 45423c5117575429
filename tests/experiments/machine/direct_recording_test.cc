// The tracing plugin's two ways of recording on the processor's main loop:
// its listeners writing each record in their onTrigger (the default), and
// the plain way, every event waking the plugin's flow. For each case a guest
// runs twice from the same image, once each way, beside a second flow that
// starts the plugin, keeps listeners of its own on the events the plugin
// records and removes the plugin at a stop address. Both runs must write the
// same trace and text log bytes, deliver the second flow's events at the
// same ticks with the listener manager's lists the same, and leave the
// processor in the same state. (The direct way also lets the listener
// manager keep a firing listener in place.)
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "core/sal/ListenerKinds.h"
#include "core/sal/SALInst.h"
#include "guest_machine.h"
#include "kv_test_paths.h"
#include "plugins/tracing/TracingPlugin.h"
#include "support/kv_test_support.h"

namespace {

using tesk::address_t;
using tesk::BaseListener;
using tesk::BPSingleListener;
using tesk::MemAccessEvent;
using tesk::MemAccessListener;
using tesk::simulator;
using tesk::TracingPlugin;

// Keeps the bytes; with a limit, takes no more than that many in all, so
// the record that reaches it fails.
class LimitedBuf : public std::streambuf {
 public:
  explicit LimitedBuf(size_t limit) : m_limit(limit) {}
  std::string bytes;

 protected:
  std::streamsize xsputn(const char *s, std::streamsize n) override {
    const size_t room = m_limit - bytes.size();
    const size_t take = static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
    bytes.append(s, take);
    return static_cast<std::streamsize>(take);
  }
  int overflow(int c) override {
    if (c == EOF) return 0;
    if (bytes.size() >= m_limit) return EOF;
    bytes.push_back(static_cast<char>(c));
    return c;
  }

 private:
  size_t m_limit;
};

// records: what the plugin had written by then, which shows whether its
// listener fired before or after the second flow's on the same event.
struct event_t {
  std::string what;
  address_t ip;
  uint64_t tick, records;
  std::string lists;
  bool operator==(const event_t &o) const {
    return what == o.what && ip == o.ip && tick == o.tick && records == o.records && lists == o.lists;
  }
};

struct case_t {
  const char *name;
  const char *guest;
  address_t start, stop;
  address_t watched;  // a word the guest writes: the second flow's memory listener
  address_t counted;  // an instruction: the second flow's breakpoint, every third time
  bool full, memFilter, ipFilter, textLog;
  size_t failAfter;   // bytes the trace stream takes (0: all)
  bool stopOnFailure;
};

// Starts the plugin at the start address, then records its own listeners'
// firings, with the listener manager's lists as they stand, until the stop
// address, where it removes the plugin.
class Driver : public tesk::ExperimentFlow {
 public:
  Driver(const case_t &c, TracingPlugin *tp)
      : m_c(c), m_tp(tp), m_stopBp(c.stop), m_watch(c.watched, MemAccessEvent::MEM_WRITE),
        m_counted(c.counted) {
    m_watch.setWatchWidth(4);
    m_counted.setCounter(3);
  }
  bool run() override {
    BPSingleListener startBp(m_c.start);
    simulator.addListenerAndResume(&startBp);
    simulator.addFlow(m_tp);
    if (m_c.watched != 0) simulator.addListener(&m_watch);
    if (m_c.counted != 0) simulator.addListener(&m_counted);
    simulator.addListener(&m_stopBp);
    for (;;) {
      BaseListener *fired = simulator.resume();
      events.push_back({ownName(fired), kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx, kv_pc_system.time_ticks(),
                        m_tp->recordsWritten(), layout()});
      if (fired == &m_stopBp) break;
      if (fired == &m_watch || fired == &m_counted) simulator.addListener(fired);
    }
    simulator.removeFlow(m_tp);
    return true;
  }
  std::vector<event_t> events;

 private:
  // Only compared: the plugin's listener that fired when a failed write
  // ended it is gone with its flow's stack.
  std::string ownName(const BaseListener *li) const {
    if (li == &m_stopBp) return "stop";
    if (li == &m_watch) return "watch";
    if (li == &m_counted) return "counted";
    return "other";
  }
  // A registered listener.
  std::string nameOf(const BaseListener *li) const {
    if (ownName(li) != "other") return ownName(li);
    tesk::ListenerManager &lm = simulator.getListenerManager();
    if (li->getPerformanceBuffer() == &lm.getSingleListeners()) return "plugin step";
    if (li->getPerformanceBuffer() == &lm.getMemoryListeners()) return "plugin access";
    return "other";
  }
  // The general list by name, then the positions of the breakpoint and the
  // memory buffer.
  std::string layout() const {
    tesk::ListenerManager &lm = simulator.getListenerManager();
    std::string s;
    for (auto it = lm.begin(); it != lm.end(); ++it) s += nameOf(*it) + ",";
    s += " |";
    for (tesk::index_t p : lm.getSingleListeners().positions()) s += " " + std::to_string(p);
    s += " |";
    for (tesk::index_t p : lm.getMemoryListeners().positions()) s += " " + std::to_string(p);
    return s;
  }
  const case_t &m_c;
  TracingPlugin *m_tp;
  BPSingleListener m_stopBp;
  MemAccessListener m_watch;
  BPSingleListener m_counted;
};

struct outcome_t {
  std::string trace, log;
  std::vector<event_t> events;
  uint64_t written = 0, failed = 0;
  uint64_t regs[17] = {};
  uint32_t eflags = 0;
  uint64_t ticks = 0;
};

struct DirectRecording : ::testing::Test {
  static void SetUpTestSuite() { guestmachine::build(); }

  static outcome_t runOnce(const case_t &c, bool direct) {
    outcome_t o;
    std::string image = kvtest::read_file(std::string(KV_TEST_GUEST_DIR) + "/" + c.guest + ".bin");
    if (std::string(c.guest) == "bench_intloop") {
      EXPECT_EQ(static_cast<uint8_t>(image[0]), 0xB9);  // movl $iterations, %ecx
      const uint32_t iterations = 200;
      memcpy(&image[1], &iterations, 4);
    }
    EXPECT_TRUE(guestmachine::load(reinterpret_cast<const uint8_t *>(image.data()), image.size()));
    kv_pc_system.initialize(1000000);  // both runs from tick 0: the first record carries it
    LimitedBuf buf(c.failAfter != 0 ? c.failAfter : SIZE_MAX);
    std::ostream os(&buf);
    std::ostringstream log;
    tesk::MemoryMap mem, ips;
    mem.add(c.watched, 2);            // the watched word's low half
    ips.add(c.counted, 0x60);         // the counted instruction on, to the end of fill
    TracingPlugin tp(c.full);
    tp.setDirectRecording(direct);
    tp.setTraceFile(&os);
    tp.setStopOnWriteFailure(c.stopOnFailure);
    if (c.memFilter) tp.restrictMemoryAddresses(&mem);
    if (c.ipFilter) tp.restrictInstructionAddresses(&ips);
    if (c.textLog) tp.setOstream(&log);
    Driver driver(c, &tp);
    testing::internal::CaptureStdout();  // "Could not write to file!"
    simulator.addFlow(&driver);
    kv_cpu_c::cpu_loop(0);
    testing::internal::GetCapturedStdout();
    simulator.removeFlow(&driver);
    EXPECT_EQ(0u, simulator.getFlowManager().size());
    EXPECT_EQ(0u, tesk::listening_kinds);
    o.trace = buf.bytes;
    o.log = log.str();
    o.events = driver.events;
    o.written = tp.recordsWritten();
    o.failed = tp.failedWrites();
    for (int r = 0; r < 17; ++r) o.regs[r] = kv_cpu.gen_reg[r].rrx;
    o.eflags = kv_cpu_c::read_eflags();
    o.ticks = kv_pc_system.time_ticks();
    return o;
  }
};

TEST_F(DirectRecording, WritesWhatThePlainPathWrites) {
  const address_t L = guestmachine::kLoad;
  // bench_intloop: the loop body at +0xc (add, load, add, store, dec, jnz),
  // guest_end at +0x18, the stored word at bench_data + 4 (the image's last
  // word). trace_loop: fill at +0x60, main at +0xc0, guest_end at +0x26,
  // words[] at 0x104120, the stores in fill's loop.
  const std::string loop = kvtest::read_file(std::string(KV_TEST_GUEST_DIR) + "/bench_intloop.bin");
  const address_t stored = L + loop.size() - 4;
  const case_t cases[] = {
      {"every record", "bench_intloop", L, L + 0x18, 0, 0, false, false, false, false, 0, false},
      {"other listeners on the same events", "bench_intloop", L + 0xc, L + 0x18, stored, L + 0x12,
       false, false, false, false, 0, false},
      {"full trace with both filters and the text log", "trace_loop", L + 0xc0, L + 0x26, 0x104124,
       L + 0x60, true, true, true, true, 0, false},
      {"full trace of calls and the stack", "trace_loop", L, L + 0x26, 0x104128, 0, true, false,
       false, false, 0, false},
      {"failed writes go on", "bench_intloop", L, L + 0x18, stored, 0, false, false, false, false, 5000,
       false},
      {"a failed write ends the plugin", "bench_intloop", L + 0xc, L + 0x18, stored, L + 0x12, false,
       false, false, false, 5000, true},
      {"a failed full-trace write ends the plugin", "trace_loop", L, L + 0x26, 0x104124, 0, true,
       false, false, false, 600, true},
  };
  for (const case_t &c : cases) {
    SCOPED_TRACE(c.name);
    const outcome_t plain = runOnce(c, false);
    const outcome_t direct = runOnce(c, true);
    ASSERT_GT(plain.written, 8u);
    EXPECT_EQ(c.failAfter != 0, plain.failed != 0);
    if (c.stopOnFailure) {
      EXPECT_EQ(1u, plain.failed);
    }
    EXPECT_EQ(plain.written, direct.written);
    EXPECT_EQ(plain.failed, direct.failed);
    EXPECT_TRUE(plain.trace == direct.trace) << plain.trace.size() << " bytes plain, " << direct.trace.size()
                                             << " direct";
    EXPECT_EQ(plain.log, direct.log);
    if (c.textLog) {
      EXPECT_NE(std::string::npos, plain.log.find("[Tracing] MEM W"));
    }
    ASSERT_EQ(plain.events.size(), direct.events.size());
    for (size_t i = 0; i < plain.events.size(); ++i) {
      if (plain.events[i] == direct.events[i]) continue;
      ADD_FAILURE() << "event " << i << ": " << plain.events[i].what << " " << plain.events[i].lists
                    << " / " << direct.events[i].what << " " << direct.events[i].lists;
      break;
    }
    EXPECT_EQ("stop", plain.events.back().what);
    EXPECT_EQ(0, std::memcmp(plain.regs, direct.regs, sizeof plain.regs));
    EXPECT_EQ(plain.eflags, direct.eflags);
    EXPECT_EQ(plain.ticks, direct.ticks);
  }
}

}  // namespace
