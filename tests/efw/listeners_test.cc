// Matching rules of the listener kinds, and the register table and
// suppression list of the processor view (no emulator state involved).
#include <gtest/gtest.h>

#include "core/sal/SALInst.h"
#include "core/sal/kavro/kavro_hooks.h"

using namespace tesk;

namespace {

// Checks which events a listener accepts by handing hand-built events straight to isMatching, so
// no guest has to run. The later tests query CPU 0 of the global simulator for its register table
// and its list of suppressed interrupts. Those tests share that one CPU object, so a test that
// changes its state has to undo the change before it ends. MemCase is one row of the overlap
// table: a watched range, an accessed range and the expected verdict.
struct MemCase {
  address_t watch;
  size_t watchWidth;
  address_t access;
  size_t accessWidth;
  bool match;
};

TEST(MemAccessListenerTest, OverlapOfWatchedAndAccessedRanges) {
  const address_t top = ANY_ADDR - 1;  // highest address that is not ANY_ADDR
  // Ranges include their start and exclude start plus width: 4 bytes from 0x0FFE reach 0x1001 and
  // touch the watch, 4 bytes from 0x0FFC stop at 0x0FFF. In the row at the top, both ranges end
  // exactly at ANY_ADDR, so neither sum wraps.
  const MemCase cases[] = {
      {0x1000, 4, 0x0FFE, 4, true},    // starts below, reaches in
      {0x1000, 4, 0x1003, 1, true},    // last watched byte
      {0x1000, 4, 0x1004, 1, false},   // just past
      {0x1000, 4, 0x0FFC, 4, false},   // ends exactly at the start
      {0x1000, 1, 0x1000, 16, true},   // wide access over a byte
      {0x2000, ANY_ADDR - 0x2000, top - 3, 4, true},  // whole space above X, access at the top
      {0x2000, ANY_ADDR - 0x2000, 0x1FFF, 1, false},
      {ANY_ADDR, 1, 0x12345, 2, true},  // any address
  };
  for (const MemCase &c : cases) {
    // Watching both directions keeps the access type from deciding any row; only the ranges do.
    MemAccessListener li(c.watch, MemAccessEvent::MEM_READWRITE);
    li.setWatchWidth(c.watchWidth);
    MemAccessEvent ev(c.access, 0, c.accessWidth, 0, MemAccessEvent::MEM_WRITE, 0);
    EXPECT_EQ(li.isMatching(&ev), c.match) << std::hex << c.watch << "+" << c.watchWidth << " vs "
                                           << c.access << "+" << c.accessWidth;
  }
}

TEST(MemAccessListenerTest, AccessTypeAndCPUFilter) {
  ConcreteCPU *cpu0 = &simulator.getCPU(0);
  MemAccessEvent read(0x10, 0, 1, 0, MemAccessEvent::MEM_READ, 0, cpu0);
  MemAccessEvent write(0x10, 0, 1, 0, MemAccessEvent::MEM_WRITE, 0, cpu0);
  EXPECT_TRUE(MemAccessListener(MemAccessEvent::MEM_READ).isMatching(&read));
  EXPECT_FALSE(MemAccessListener(MemAccessEvent::MEM_READ).isMatching(&write));
  EXPECT_TRUE(MemAccessListener(MemAccessEvent::MEM_READWRITE).isMatching(&write));
  EXPECT_FALSE(MemAccessListener(MemAccessEvent::MEM_UNKNOWN).isMatching(&read));
  EXPECT_TRUE(MemAccessListener(MemAccessEvent::MEM_READ, cpu0).isMatching(&read));
  // No CPU object lives at 0x8, so this case relies on the filter comparing the pointer without
  // following it.
  MemAccessEvent otherCpu(0x10, 0, 1, 0, MemAccessEvent::MEM_READ, 0,
                          reinterpret_cast<ConcreteCPU *>(0x8));
  EXPECT_FALSE(MemAccessListener(MemAccessEvent::MEM_READ, cpu0).isMatching(&otherCpu));
}

TEST(BreakpointListenerTest, AddressSpaceSingleAndRange) {
  BPEvent ev(0x401000, 0x9000);
  EXPECT_TRUE(BPSingleListener(0x401000).isMatching(&ev));
  EXPECT_TRUE(BPSingleListener(0x401000, 0x9000).isMatching(&ev));
  EXPECT_FALSE(BPSingleListener(0x401000, 0x8000).isMatching(&ev));
  EXPECT_FALSE(BPSingleListener(0x401001).isMatching(&ev));
  EXPECT_TRUE(BPSingleListener(ANY_ADDR).isMatching(&ev));
  // ANY_ADDR leaves its side of the range open. Compared as a plain number, a lower bound of
  // ANY_ADDR would lie above 0x401000 and nothing would match.
  EXPECT_TRUE(BPRangeListener(ANY_ADDR, ANY_ADDR).isMatching(&ev));
  EXPECT_TRUE(BPRangeListener(0x401000, 0x401000).isMatching(&ev));  // inclusive
  EXPECT_FALSE(BPRangeListener(0x401001, ANY_ADDR).isMatching(&ev));
  EXPECT_FALSE(BPRangeListener(ANY_ADDR, 0x400FFF).isMatching(&ev));
  EXPECT_TRUE(BPRangeListener(ANY_ADDR, 0x401000).isMatching(&ev));
}

TEST(TrapListenerTest, WatchNumbers) {
  TroubleEvent pf(14, nullptr), gp(13, nullptr);
  TrapListener none;
  EXPECT_FALSE(none.isMatching(&pf));
  TrapListener li;
  EXPECT_TRUE(li.addWatchNumber(14));
  EXPECT_FALSE(li.addWatchNumber(14));
  EXPECT_TRUE(li.isMatching(&pf));
  EXPECT_FALSE(li.isMatching(&gp));
  // The wildcard is an entry beside 14, so removing it later leaves 14 watched and 13 unmatched
  // again.
  EXPECT_TRUE(li.addWatchNumber(ANY_TRAP));
  EXPECT_TRUE(li.isMatching(&gp));
  EXPECT_TRUE(li.removeWatchNumber(ANY_TRAP));
  EXPECT_FALSE(li.removeWatchNumber(ANY_TRAP));
  EXPECT_FALSE(li.isMatching(&gp));
}

TEST(RegisterTableTest, IdsNamesWidthsAndClasses) {
  KavroCPU &cpu = simulator.getCPU(0);
  struct Row {
    uint32_t id;
    const char *name;
    regwidth_t width;
  };
  // Two-part registers take two ids each, low half first: FPR7_HI is 32 + 2*7 + 1 = 47 and
  // XMM15_HI is 48 + 2*15 + 1 = 79.
  const Row rows[] = {{0, "RAX", 64},     {3, "RBX", 64},      {15, "R15", 64},   {16, "RIP", 64},
                      {17, "EFLAGS", 32}, {18, "CS", 16},      {23, "SS", 16},    {24, "CR0", 32},
                      {26, "CR2", 32},    {28, "CR4", 32},     {29, "FSW", 16},   {30, "FCW", 16},
                      {31, "FTW", 16},    {32, "FPR0_LO", 64}, {33, "FPR0_HI", 16},
                      {47, "FPR7_HI", 16}, {48, "XMM0_LO", 64}, {79, "XMM15_HI", 64},
                      {80, "MXCSR", 16}};
  for (const Row &r : rows) {
    Register *reg = cpu.getRegister(r.id);
    EXPECT_EQ(reg->getName(), r.name);
    EXPECT_EQ(reg->getWidth(), r.width) << r.name;
  }
  // This is the highest id plus one and so counts the unused id 25; a loop up to it must skip 25,
  // because getRegister aborts there.
  EXPECT_EQ(cpu.registerCount(), 81u);
  const RegisterType order[] = {RT_GP, RT_IP, RT_ST, RT_CONTROL, RT_SEGMENT, RT_FPU, RT_VECTOR, RT_TRACE};
  // Must be an ASSERT: getRegisterSet aborts on an index past the last set, which would end the
  // whole test program in the loop below.
  ASSERT_EQ(cpu.registerSetCount(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(cpu.getRegisterSet(i).getType(), order[i]);
  std::string trace;
  for (Register *r : *cpu.getRegisterSetOfType(RT_TRACE)) trace += r->getName() + " ";
  EXPECT_EQ(trace, "RAX RBX RCX RDX RSI RDI RSP RBP EFLAGS ");
  // FSW, FCW and FTW plus two halves for each of 8 registers give 19; the vector set has 16 * 2
  // halves plus MXCSR, 33.
  EXPECT_EQ(cpu.getRegisterSetOfType(RT_FPU)->count(), 19u);
  EXPECT_EQ(cpu.getRegisterSetOfType(RT_VECTOR)->count(), 33u);
  EXPECT_EQ(cpu.getRegisterSetOfType(RT_NONE), nullptr);
}

TEST(RegisterTableDeathTest, TheHoleAtId25AndIdsBeyondTheTable) {
  KavroCPU &cpu = simulator.getCPU(0);
  EXPECT_DEATH(cpu.getRegister(25), "FATAL ERROR: Invalid index provided!");
  EXPECT_DEATH(cpu.getRegister(81), "FATAL ERROR: Invalid index provided!");
  EXPECT_DEATH(cpu.getRegisterSet(8), "FATAL ERROR: Invalid index provided!");
  EXPECT_DEATH(cpu.getRegisterContent(nullptr), "FATAL ERROR: reg-ptr cannot be NULL!");
}

TEST(SuppressedInterruptsTest, AnyInterruptAndTheInjectedVector) {
  KavroCPU &cpu = simulator.getCPU(0);
  // Interrupt numbers map to vectors by adding 32, so 3 stands for vector 35, and number 1 below
  // suppresses vector 33.
  interrupt_to_fire = 3;
  EXPECT_TRUE(cpu.addSuppressedInterrupt(1));
  EXPECT_FALSE(cpu.addSuppressedInterrupt(1));
  EXPECT_TRUE(cpu.isSuppressedInterrupt(33));
  EXPECT_FALSE(cpu.isSuppressedInterrupt(34));
  EXPECT_TRUE(cpu.addSuppressedInterrupt(ANY_INTERRUPT));
  EXPECT_FALSE(cpu.addSuppressedInterrupt(5));  // already suppressed through ANY_INTERRUPT
  EXPECT_TRUE(cpu.isSuppressedInterrupt(34));
  EXPECT_FALSE(cpu.isSuppressedInterrupt(35));  // the vector being injected
  // Removing IRQ 7 erases the first entry that equals its vector or is ANY.
  EXPECT_TRUE(cpu.removeSuppressedInterrupt(1));
  // The list held 33 and the wildcard; the call before took 33, so this one finds no 39, takes the
  // wildcard and leaves the list empty.
  EXPECT_TRUE(cpu.removeSuppressedInterrupt(7));
  EXPECT_FALSE(cpu.isSuppressedInterrupt(33));
  EXPECT_FALSE(cpu.removeSuppressedInterrupt(7));
  // The global outlives this test. The checks above are EXPECTs, which do not return early, so
  // this reset runs even after one fails.
  interrupt_to_fire = -1;
}

}  // namespace
