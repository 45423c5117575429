// Port instructions through the main loop: the value each IN form leaves in
// RAX, the order of the device registry's calls and the framework's port
// hooks, the string forms, and the permission check before every element of
// a REP string. The framework's port hooks are interposed at link time
// (tests/cpu/tests.cmake): while a test records, the wrappers log the call.
#include <csetjmp>
#include <string>
#include <vector>

#include "tests/cpu/loop_support.h"

namespace {

bool io_recording = false;
std::vector<std::string> io_events;

std::string ev(const char *what, uint16_t port, uint32_t value) {
  char b[64];
  snprintf(b, sizeof(b), "%s %x=%x", what, port, value);
  return b;
}

}  // namespace

extern "C" void __real__ZN4tesk9hook_work7io_portEtjb(uint16_t, uint32_t, bool);
extern "C" void __wrap__ZN4tesk9hook_work7io_portEtjb(uint16_t port, uint32_t data, bool out) {
  if (!io_recording) return __real__ZN4tesk9hook_work7io_portEtjb(port, data, out);
  if (port != looptest::kStopPort) io_events.push_back(ev(out ? "hook-out" : "hook-in", port, data));
}
extern "C" void __real__ZN4tesk9hook_work16out_instructionsEv();
extern "C" void __wrap__ZN4tesk9hook_work16out_instructionsEv() {
  if (!io_recording) return __real__ZN4tesk9hook_work16out_instructionsEv();
  io_events.push_back("out-instructions");
}

namespace looptest {
namespace {

const uint16_t kDenyAfter2Port = 0x300;
const uint64_t kTss = 0x8000;
unsigned reads = 0;

// The registry: each width answers its own pattern; port 0x300 denies
// itself in the TSS bitmap after its second read, as a device could by DMA.
uint32_t rec_inp(uint16_t port, unsigned len) {
  const uint32_t v = len == 1 ? 0x11 + reads : len == 2 ? 0x2222 + reads : 0x44444444 + reads;
  reads++;
  io_events.push_back(ev("reg-in", port, v));
  if (port == kDenyAfter2Port && reads == 2) {
    uint8_t b = 1u << (kDenyAfter2Port & 7);
    kv_mem.dbg_set_mem(kTss + 0x68 + (kDenyAfter2Port >> 3), 1, &b);
  }
  return v;
}
void rec_outp(uint16_t port, uint32_t value, unsigned len) {
  if (port == kStopPort) return loop_outp(port, value, len);
  io_events.push_back(ev("reg-out", port, value));
}

class IoPort : public LoopFixture {
 protected:
  void SetUp() override {
    LoopFixture::SetUp();
    kv_registry_links_t reg = {};
    reg.outp = rec_outp;
    reg.inp = rec_inp;
    kv_set_registry_links(&reg);
    io_events.clear();
    reads = 0;
    tesk::listening_kinds |= tesk::LISTENING_OTHER;
    io_recording = true;
    loop_rec.stop_on_exception = true;
  }
  void TearDown() override {
    io_recording = false;
    tesk::listening_kinds &= ~tesk::LISTENING_OTHER;
    LoopFixture::TearDown();
  }
  // Protected mode at CPL 3 with IOPL 0 and a TSS at kTss whose bitmap (at
  // offset 0x68) denies the ports in `denied`.
  void ring3_with_bitmap(std::vector<uint16_t> denied) {
    protected_mode(0x1000);
    kv_cpu.sregs[KV_SEG_REG_CS].selector.rpl = 3;
    kv_cpu.user_pl = 1;
    kv_cpu_c::setEFlags(0x2);
    kv_cpu.tr.cache.valid = SegValidCache;
    kv_cpu.tr.cache.type = KV_SYS_SEGMENT_BUSY_386_TSS;
    kv_cpu.tr.cache.u.segment.base = kTss;
    kv_cpu.tr.cache.u.segment.limit_scaled = 0x68 + 0x2000;
    poke(kTss + 102, {0x68, 0x00});
    std::vector<uint8_t> map(0x2000, 0);
    for (uint16_t p : denied) map[p >> 3] |= (uint8_t)(1u << (p & 7));
    poke(kTss + 0x68, map);
  }
  // Several runs in one test: the code changes and the stop port's flag is
  // cleared in between.
  void run_code(const std::vector<uint8_t> &code) {
    kv_pc_system.kill_kavro_request = 0;
    flushICaches();
    poke(kv_cpu.get_rip(), cat({code, stop()}));
    run();
  }
  uint64_t &r(unsigned n) { return kv_cpu.gen_reg[n].rrx; }
};

TEST_F(IoPort, InFormsFillTheirWidthAndSeeRegistryThenHook) {
  struct {
    const char *name;
    std::vector<uint8_t> code;
    uint64_t rax;
    const char *events;
  } cases[] = {
      {"in al,0x80", {0xE4, 0x80}, 0xFFFFFFFFFFFFFF11ull, "reg-in 80=11|hook-in 80=11|"},
      {"in ax,0x80", {0xE5, 0x80}, 0xFFFFFFFFFFFF2222ull, "reg-in 80=2222|hook-in 80=2222|"},
      {"in eax,0x80", {0x66, 0xE5, 0x80}, 0x44444444ull, "reg-in 80=44444444|hook-in 80=44444444|"},
      {"in al,dx", {0xEC}, 0xFFFFFFFFFFFFFF11ull, "reg-in 1f0=11|hook-in 1f0=11|"},
      {"in ax,dx", {0xED}, 0xFFFFFFFFFFFF2222ull, "reg-in 1f0=2222|hook-in 1f0=2222|"},
      {"in eax,dx", {0x66, 0xED}, 0x44444444ull, "reg-in 1f0=44444444|hook-in 1f0=44444444|"},
  };
  for (const auto &c : cases) {
    real_mode(0x1000);
    io_events.clear();
    reads = 0;
    r(KV_64BIT_REG_RAX) = ~0ull;
    r(KV_64BIT_REG_RDX) = 0x1F0;
    run_code(c.code);
    EXPECT_EQ(c.rax, r(KV_64BIT_REG_RAX)) << c.name;
    std::string got;
    for (const auto &e : io_events) got += e + "|";
    EXPECT_EQ(c.events, got) << c.name;
  }
}

TEST_F(IoPort, UnclaimedPortReadsAllOnesAndTheHookSeesThem) {
  kv_registry_links_t reg = {};
  reg.outp = rec_outp;
  kv_set_registry_links(&reg);
  real_mode(0x1000);
  r(KV_64BIT_REG_RAX) = 0;
  run_code({0xE5, 0x90});  // in ax, 0x90
  EXPECT_EQ(0xFFFFu, r(KV_64BIT_REG_RAX));
  EXPECT_EQ(std::vector<std::string>{"hook-in 90=ffff"}, io_events);
}

TEST_F(IoPort, OutDxSignalsTheFrameworkAfterTheRegistryOutsDoesNot) {
  real_mode(0x1000);
  r(KV_64BIT_REG_RAX) = 0x5A;
  r(KV_64BIT_REG_RDX) = 0x378;
  r(KV_64BIT_REG_RSI) = 0x3000;
  r(KV_64BIT_REG_RCX) = 0;
  poke(0x3000, {0xA7});
  // out dx, al; outsb
  run_code({0xEE, 0x6E});
  const std::vector<std::string> want = {"hook-out 378=5a", "reg-out 378=5a", "out-instructions",
                                         "hook-out 378=a7", "reg-out 378=a7"};
  EXPECT_EQ(want, io_events);
  EXPECT_EQ(0x3001u, r(KV_64BIT_REG_RSI));
}

TEST_F(IoPort, RepStringsMoveEveryElementInOrder) {
  real_mode(0x1000);
  r(KV_64BIT_REG_RDX) = 0x1F0;
  r(KV_64BIT_REG_RDI) = 0x3000;
  r(KV_64BIT_REG_RCX) = 3;
  run_code({0xF3, 0x6D});  // rep insw
  EXPECT_EQ(0x222422232222ull, peek(0x3000, 6));
  EXPECT_EQ(0x3006u, r(KV_64BIT_REG_RDI));
  EXPECT_EQ(0u, r(KV_64BIT_REG_RCX));
  const std::vector<std::string> want_in = {"reg-in 1f0=2222", "hook-in 1f0=2222",
                                            "reg-in 1f0=2223", "hook-in 1f0=2223",
                                            "reg-in 1f0=2224", "hook-in 1f0=2224"};
  EXPECT_EQ(want_in, io_events);
  // rep outsd backwards with DF set.
  io_events.clear();
  real_mode(0x1000);
  poke(0x3100, {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00});
  r(KV_64BIT_REG_RSI) = 0x3104;
  r(KV_64BIT_REG_RCX) = 2;
  kv_cpu_c::setEFlags(0x2 | EFlagsDFMask);
  run_code({0xF3, 0x66, 0x6F});
  const std::vector<std::string> want_out = {"hook-out 1f0=2", "reg-out 1f0=2", "hook-out 1f0=1",
                                             "reg-out 1f0=1"};
  EXPECT_EQ(want_out, io_events);
  EXPECT_EQ(0x30FCu, r(KV_64BIT_REG_RSI));
}

TEST_F(IoPort, RepInsChecksThePermissionBeforeEveryElement) {
  ring3_with_bitmap({});
  r(KV_64BIT_REG_RDX) = kDenyAfter2Port;
  r(KV_64BIT_REG_RDI) = 0x3000;
  r(KV_64BIT_REG_RCX) = 5;
  run_code({0xF3, 0x6C});  // rep insb
  EXPECT_EQ((unsigned)KV_GP_EXCEPTION, kv_cpu.pending_exception_vector);
  EXPECT_EQ(2u, reads);
  EXPECT_EQ(3u, r(KV_64BIT_REG_RCX));
  EXPECT_EQ(0x3002u, r(KV_64BIT_REG_RDI));
  EXPECT_EQ(0x1211u, peek(0x3000, 2));
}

TEST_F(IoPort, WordAccessAcrossBitmapBytesIsRefusedBeforeAnyDevice) {
  // Port 0x107 with two bytes tests bits 7 and 8: two bitmap bytes.
  ring3_with_bitmap({0x108});
  r(KV_64BIT_REG_RDX) = 0x107;
  r(KV_64BIT_REG_RDI) = 0x3000;
  r(KV_64BIT_REG_RCX) = 2;
  run_code({0xF3, 0x66, 0x6D});  // rep insw
  EXPECT_EQ((unsigned)KV_GP_EXCEPTION, kv_cpu.pending_exception_vector);
  EXPECT_TRUE(io_events.empty());
  EXPECT_EQ(2u, r(KV_64BIT_REG_RCX));
  // 0x106 as a word is allowed: outsw moves both elements.
  ring3_with_bitmap({0x108});
  kv_cpu.pending_exception_vector = 0xFFFFFFFFu;
  r(KV_64BIT_REG_RDX) = 0x106;
  r(KV_64BIT_REG_RSI) = 0x3000;
  r(KV_64BIT_REG_RCX) = 2;
  run_code({0xF3, 0x66, 0x6F});
  EXPECT_EQ(0xFFFFFFFFu, kv_cpu.pending_exception_vector);
  EXPECT_EQ(0u, r(KV_64BIT_REG_RCX));
  EXPECT_EQ(4u, io_events.size());
}

TEST_F(IoPort, RepInsWithZeroCountStillClearsTheUpperIndex) {
  protected_mode(0x1000);
  r(KV_64BIT_REG_RDX) = 0x1F0;
  r(KV_64BIT_REG_RDI) = 0xDEAD00003000ull;
  r(KV_64BIT_REG_RCX) = 0;
  run_code({0xF3, 0x6C});
  EXPECT_EQ(0u, reads);
  EXPECT_EQ(0x3000u, r(KV_64BIT_REG_RDI));
}

}  // namespace
}  // namespace looptest
