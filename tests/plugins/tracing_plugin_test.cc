// The tracing plugin driven the way the emulator's hooks drive it: events
// through the controller from the emulator's coroutine, registers, time and
// memory in the scripted stand-in. The records are read back from the gzip
// file with the project's reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <string>

#include "core/sal/SALInst.h"
#include "fake_emulator.h"
#include "plugins/tracing/TracingPlugin.h"
#include "support/kv_test_support.h"
#include "trace_support.h"

using namespace tesk;
using tracetest::readTrace;

// Allocations counted while a test asks for it (the replacement pair takes
// its memory from malloc, so free is the right release).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static bool g_countAllocs = false;
static size_t g_allocs = 0;
void *operator new(size_t n) {
  if (g_countAllocs) ++g_allocs;
  void *p = std::malloc(n ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }

namespace {

const regdata_t kCr3 = 0x7000;

class TracingPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(fake::regs, 0, sizeof fake::regs);
    std::memset(fake::memory, 0, sizeof fake::memory);
    fake::memLength = sizeof fake::memory;
    fake::regs[27] = kCr3;
    fake::ticks = 0;
    dir = kvtest::make_temp_dir("tracing_plugin");
    path = dir + "/trace.pb";
  }

  // Starts the plugin at ip with the clock at ticks.
  void start(TracingPlugin &tp, address_t ip, simtime_t ticks) {
    out.open(path.c_str());
    ASSERT_TRUE(out.good());
    fake::regs[16] = ip;
    fake::ticks = ticks;
    tp.setTraceFile(&out);
    simulator.addFlow(&tp);
  }
  tracetest::trace_t finish(TracingPlugin &tp) {
    simulator.removeFlow(&tp);
    out.close();
    EXPECT_TRUE(out.good());
    tracetest::trace_t t = readTrace(path);
    EXPECT_TRUE(t.complete);
    return t;
  }
  // The next instruction, one tick later.
  static void step(address_t ip) {
    ++fake::ticks;
    fake::regs[16] = ip;
    simulator.onBreakpoint(&simulator.getCPU(0), ip, kCr3);
  }
  static void access(address_t ip, address_t linear, address_t physical, size_t width, bool write) {
    simulator.onMemoryAccess(&simulator.getCPU(0), linear, physical, width, write, ip, kCr3);
  }

  std::string dir, path;
  ogzstream out;
};

TEST_F(TracingPluginTest, OneRecordPerInstructionAndAccessWithTicksSincePreviousDelta) {
  TracingPlugin tp;
  start(tp, 0x1000, 41);
  access(0x1000, 0x2000, 0x2000, 4, true);  // same tick as its instruction
  step(0x1004);
  access(0x1004, 0x2008, 0x3008, 2, false);
  step(0x1006);
  step(0x1008);
  access(0x1008, 0x2010, ANY_ADDR, 8, true);  // no translation
  tracetest::trace_t t = finish(tp);
  ASSERT_EQ(t.records.size(), 7u);

  const Trace_Event &first = t.records[0];
  EXPECT_EQ(first.ip(), 0x1000u);
  EXPECT_EQ(first.cr3(), kCr3);
  EXPECT_EQ(first.time_delta(), 41);  // absolute ticks at the start of tracing
  EXPECT_FALSE(first.has_accesstype());
  EXPECT_FALSE(first.has_width());

  const Trace_Event &w = t.records[1];
  EXPECT_EQ(w.ip(), 0x1000u);
  EXPECT_FALSE(w.has_time_delta());
  EXPECT_EQ(w.linear_memory_address(), 0x2000u);
  EXPECT_EQ(w.physical_memory_address(), 0x2000u);
  EXPECT_EQ(w.width(), 4u);
  EXPECT_EQ(w.accesstype(), Trace_Event::WRITE);
  EXPECT_EQ(w.cr3(), kCr3);
  EXPECT_FALSE(w.has_trace_ext());

  EXPECT_EQ(t.records[2].ip(), 0x1004u);
  EXPECT_EQ(t.records[2].time_delta(), 1);
  EXPECT_EQ(t.records[3].accesstype(), Trace_Event::READ);
  EXPECT_EQ(t.records[3].physical_memory_address(), 0x3008u);
  EXPECT_EQ(t.records[3].width(), 2u);
  EXPECT_EQ(t.records[4].ip(), 0x1006u);
  EXPECT_EQ(t.records[5].ip(), 0x1008u);
  EXPECT_EQ(t.records[5].time_delta(), 1);
  EXPECT_EQ(t.records[6].physical_memory_address(), ANY_ADDR);
}

TEST_F(TracingPluginTest, FirstRecordAtTickZeroHasNoDelta) {
  TracingPlugin tp;
  start(tp, 0x500, 0);
  step(0x501);
  tracetest::trace_t t = finish(tp);
  ASSERT_EQ(t.records.size(), 2u);
  EXPECT_FALSE(t.records[0].has_time_delta());
  EXPECT_EQ(t.records[1].time_delta(), 1);
}

TEST_F(TracingPluginTest, MemoryFilterDropsAccessesOutsideButEveryInstructionStays) {
  MemoryMap map;
  map.add(0x2000, 0x10);  // [0x2000, 0x200F]
  TracingPlugin tp;
  tp.restrictMemoryAddresses(&map);
  start(tp, 0x1000, 10);
  access(0x1000, 0x1FF0, 0x1FF0, 4, true);   // outside
  access(0x1000, 0x1FFD, 0x1FFD, 4, false);  // last byte overlaps
  step(0x1002);
  access(0x1002, 0x2010, 0x2010, 1, true);   // just past the end
  step(0x1004);
  access(0x1004, 0x200F, 0x200F, 16, true);  // first byte overlaps
  tracetest::trace_t t = finish(tp);
  ASSERT_EQ(t.records.size(), 5u);
  EXPECT_EQ(t.records[1].linear_memory_address(), 0x1FFDu);
  EXPECT_EQ(t.records[2].ip(), 0x1002u);
  EXPECT_EQ(t.records[3].ip(), 0x1004u);
  EXPECT_EQ(t.records[4].linear_memory_address(), 0x200Fu);
  EXPECT_EQ(t.records[4].width(), 16u);
}

TEST_F(TracingPluginTest, FilteredRecordsDoNotMoveThePreviousTime) {
  MemoryMap ips;
  ips.add(0x1000, 1);
  ips.add(0x1003, 1);
  TracingPlugin tp;
  tp.restrictInstructionAddresses(&ips);
  start(tp, 0x1000, 5);
  step(0x1001);
  step(0x1002);
  step(0x1003);
  tracetest::trace_t t = finish(tp);
  ASSERT_EQ(t.records.size(), 2u);
  EXPECT_EQ(t.records[1].ip(), 0x1003u);
  EXPECT_EQ(t.records[1].time_delta(), 3);
}

TEST_F(TracingPluginTest, FullTraceCarriesDataAndTheNineTraceRegisters) {
  for (int i = 0; i < 16; ++i) fake::memory[0x100 + i] = static_cast<uint8_t>(0xA0 + i);
  const uint8_t deref[4] = {0x78, 0x56, 0x34, 0x12};
  std::memcpy(&fake::memory[0x200], deref, 4);
  fake::regs[0] = 0x200;           // RAX: mapped, dereferenced
  fake::regs[3] = 0xFFE;           // RBX: value + 3 is past guest RAM
  fake::regs[1] = ANY_ADDR - 1;    // RCX: value + 3 would wrap around
  fake::regs[2] = 0x5000;          // RDX: not RAM
  fake::regs[4] = 0x300;           // RSP
  fake::eflags = 0x246;
  TracingPlugin tp(true);
  start(tp, 0x1000, 1);
  access(0x1000, 0x100, 0x100, 16, false);
  access(0x1000, 0x102, 0x102, 2, true);
  access(0x1000, 0x9000, ANY_ADDR, 4, false);
  tracetest::trace_t t = finish(tp);
  ASSERT_EQ(t.records.size(), 4u);
  EXPECT_FALSE(t.records[0].has_trace_ext());  // instructions carry none

  const Trace_Event_Extended &x = t.records[1].trace_ext();
  EXPECT_EQ(x.data(), 0xA7A6A5A4A3A2A1A0ull);  // the first 8 of 16 bytes
  const uint32_t ids[] = {0, 3, 1, 2, 6, 7, 4, 5, 17};
  ASSERT_EQ(x.registers_size(), 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(x.registers(i).id(), ids[i]) << i;
  EXPECT_EQ(x.registers(0).value(), 0x200u);
  EXPECT_EQ(x.registers(0).value_deref(), 0x12345678u);
  EXPECT_EQ(x.registers(1).value(), 0xFFEu);
  EXPECT_FALSE(x.registers(1).has_value_deref());
  EXPECT_FALSE(x.registers(2).has_value_deref());
  EXPECT_FALSE(x.registers(3).has_value_deref());
  EXPECT_TRUE(x.registers(6).has_value_deref());  // RSP = 0x300, zeros there
  EXPECT_EQ(x.registers(8).value(), 0x246u);
  EXPECT_EQ(x.stack_size(), 0);

  EXPECT_EQ(t.records[2].trace_ext().data(), 0xA3A2u);
  EXPECT_EQ(t.records[3].trace_ext().data(), 0u);  // unmapped: 0
  EXPECT_TRUE(t.records[3].trace_ext().has_data());

  // Registers are groups on the wire: start-group tag 0x33, end-group 0x34.
  const std::string ext = x.SerializeAsString();
  EXPECT_NE(ext.find("\x33\x08"), std::string::npos);
  EXPECT_NE(ext.find('\x34'), std::string::npos);
}

// An access crossing a page is read through each page's own translation.
bool s_translateCalled = false;
bool mapNextPageTo0x300(address_t linear, regdata_t cr3, address_t *physical) {
  s_translateCalled = true;
  EXPECT_EQ(linear, 0x5000u);
  EXPECT_EQ(cr3, kCr3);
  *physical = 0x300;
  return true;
}

TEST_F(TracingPluginTest, PageCrossingDataReadThroughEachPagesTranslation) {
  fake::memory[0xFFE] = 0x11;
  fake::memory[0xFFF] = 0x22;
  fake::memory[0x300] = 0x33;
  fake::memory[0x301] = 0x44;
  {
    TracingPlugin tp(true);
    tp.setTranslator(&mapNextPageTo0x300);
    start(tp, 0x1000, 1);
    access(0x1000, 0x4FFE, 0xFFE, 4, false);  // linear page 0x4000 -> 0x0, 0x5000 -> 0x300
    tracetest::trace_t t = finish(tp);
    ASSERT_EQ(t.records.size(), 2u);
    EXPECT_TRUE(s_translateCalled);
    EXPECT_EQ(t.records[1].trace_ext().data(), 0x44332211u);
  }
  {
    // The default: the simulator's own translation. Without paging the
    // next page is the next physical page; with paging the second part is
    // read where the page walk puts the next page, and is 0 when that page
    // has no translation.
    TracingPlugin tp(true);
    start(tp, 0x1000, 1);
    access(0x1000, 0x2FE, 0x2FE, 4, false);  // no crossing
    access(0x1000, 0xFFE, 0xFFE, 2, false);  // ends at the page end
    fake::regs[24] = 0x80000001;             // CR0.PG
    fake::pageWalk = [](uint64_t linear, uint64_t *physical) {
      if ((linear & ~0xFFFull) != 0x5000) return false;
      *physical = 0x300 + (linear & 0xFFF);
      return true;
    };
    access(0x1000, 0x4FFE, 0xFFE, 4, false);  // 0x5000 -> 0x300
    access(0x1000, 0x5FFE, 0xFFE, 4, false);  // 0x6000 has none
    tracetest::trace_t t = finish(tp);
    fake::pageWalk = nullptr;
    ASSERT_EQ(t.records.size(), 5u);
    EXPECT_EQ(t.records[1].trace_ext().data(), 0x44330000u);
    EXPECT_EQ(t.records[2].trace_ext().data(), 0x2211u);
    EXPECT_EQ(t.records[3].trace_ext().data(), 0x44332211u);
    EXPECT_EQ(t.records[4].trace_ext().data(), 0u);
  }
}

TEST_F(TracingPluginTest, TextLogLines) {
  std::ostringstream log;
  TracingPlugin tp;
  tp.setOstream(&log);
  start(tp, 0x1a0, 1);
  access(0x1a0, 0x2b0, 0x3c0, 4, false);
  access(0x1a0, 0x2b4, 0x3c4, 8, true);
  tracetest::trace_t t = finish(tp);
  EXPECT_EQ(t.records.size(), 3u);
  EXPECT_EQ(log.str(),
            "[Tracing] IP 1a0 CR3 7000\n"
            "[Tracing] MEM R 2b0 =3c0 width 4 IP 1a0CR3 7000\n"
            "[Tracing] MEM W 2b4 =3c4 width 8 IP 1a0CR3 7000\n");
}

TEST_F(TracingPluginTest, WithoutStreamNothingIsWrittenAndTheTraceTypeSelects) {
  std::ostringstream log;
  TracingPlugin tp;
  tp.setOstream(&log);
  tp.setTraceType(TracingPlugin::TRACE_MEMORY);
  fake::regs[16] = 0x10;
  simulator.addFlow(&tp);  // no record stream, no immediate instruction
  step(0x11);
  access(0x11, 0x20, 0x20, 1, true);
  simulator.removeFlow(&tp);
  EXPECT_EQ(log.str(), "[Tracing] MEM W 20 =20 width 1 IP 11CR3 7000\n");
  EXPECT_EQ(tp.recordsWritten(), 0u);
}

// A stream buffer that takes every byte and keeps none.
class DiscardBuf : public std::streambuf {
 protected:
  std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
  int overflow(int c) override { return c == EOF ? 0 : c; }
};

TEST_F(TracingPluginTest, RecordsAllocateNothingOnceWarm) {
  DiscardBuf buf;
  std::ostream sink(&buf);
  fake::regs[0] = 0x100;
  TracingPlugin tp(true);
  fake::regs[16] = 0x1000;
  tp.setTraceFile(&sink);
  simulator.addFlow(&tp);
  for (int i = 0; i < 4; ++i) {
    step(0x1000 + i);
    access(0x1000 + i, 0x100, 0x100, 8, i & 1);
  }
  g_allocs = 0;
  g_countAllocs = true;
  for (int i = 0; i < 1000; ++i) {
    step(0x2000 + i);
    access(0x2000 + i, 0x100 + i, 0x100 + i, 4, i & 1);
  }
  g_countAllocs = false;
  simulator.removeFlow(&tp);
  EXPECT_EQ(tp.recordsWritten(), 2009u);
  EXPECT_EQ(g_allocs, 0u);
}

TEST_F(TracingPluginTest, FailedWritesAreCountedAndTheStreamStaysFailed) {
  std::ostringstream sink;
  sink.setstate(std::ios::badbit);
  TracingPlugin tp;
  fake::regs[16] = 0x10;
  tp.setTraceFile(&sink);
  testing::internal::CaptureStdout();
  simulator.addFlow(&tp);
  step(0x11);
  simulator.removeFlow(&tp);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(tp.failedWrites(), 2u);
  EXPECT_NE(said.find("Could not write to file!"), std::string::npos) << said;
  EXPECT_TRUE(sink.bad());

  // Asked to, the plugin ends at the first failed write.
  TracingPlugin stopping;
  stopping.setTraceFile(&sink);
  stopping.setStopOnWriteFailure(true);
  testing::internal::CaptureStdout();
  simulator.addFlow(&stopping);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(simulator.getFlowManager().size(), 0u);
  EXPECT_EQ(simulator.getListenerManager().size(), 0u);
  EXPECT_EQ(stopping.failedWrites(), 1u);
}

}  // namespace
