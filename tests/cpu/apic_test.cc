// The local APIC at register level: reset values, the size and alignment
// rules of the page, priorities (TPR, PPR, APR) with acknowledge and EOI,
// error latching, IPIs from the ICR, logical destinations, the timer's count
// and expiry in one-shot and periodic mode, the saved-state list; and the
// processor's own roads into it (physical accesses, CR8, APIC-base MSR).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cpu/apic.h"
#include "cpu/cpu.h"
#include "cpu_harness.h"
#include "gui/paramtree.h"
#include "iodev/iodev.h"
#include "pc_system.h"
#include "support/kv_log_capture.h"

namespace {

// The page address that SetUp gives the APIC. Register offsets are added to it, so rd and wr reach
// the registers only while set_base leaves the page here or the call skips selection.
const uint64_t kBase = 0xFEE00000;

// The processor's own APIC, not a separate instance, so the tests can compare what the guest reads
// with the fields behind it.
kv_local_apic_c &A() { return kv_cpu.lapic; }

// Calls the APIC's read directly, without the processor or is_selected. The starting pattern keeps
// a read that stores nothing from looking like a register holding 0.
uint32_t rd(uint32_t off) {
  uint32_t v = 0xDEADBEEF;
  A().read(kBase + off, &v, 4);
  return v;
}
void wr(uint32_t off, uint32_t v) { A().write(kBase + off, &v, 4); }

// The ESR as the guest sees it: a write latches, then the read.
uint32_t esr() {
  // Reading also uses the errors up: the next call returns 0 unless something new went wrong in
  // between.
  wr(0x280, 0);
  return rd(0x280);
}

// Records the vectors whose EOI the APIC passes on, in order, so that a test can tell forwarded
// level interrupts from edge ones.
struct fake_ioapic_c : public kv_ioapic_stub_c {
  std::vector<int> eois;
  void receive_eoi(uint8_t vector) override { eois.push_back(vector); }
};

// Each test starts with a hardware-reset APIC at the default base, software disabled until
// enable() is called, and with time that moves only when the test ticks kv_pc_system.
class Lapic : public ::testing::Test {
 protected:
  void SetUp() override {
    kv_harness::machine_init();
    kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
    kv_pc_system.initialize(1000000);
    A().reset(KV_RESET_HARDWARE);
    // In the base value 0x800 is the global enable and 0x100 marks the boot processor. The log is
    // attached last, so messages from this setup cannot satisfy a check in a test.
    A().set_base(0xFEE00900);
    // These flags live in the processor and not in the APIC. A leftover from an earlier test would
    // look like a delivered INIT, NMI or SMI.
    kv_cpu.pending_INIT = kv_cpu.pending_NMI = kv_cpu.pending_SMI = 0;
    kv_cpu.disable_INIT = 0;
    log.reset(new kvtest::module_log_capture_c(&A()));
  }
  void TearDown() override {
    A().reset(KV_RESET_HARDWARE);
    A().set_base(0xFEE00900);
    // A test may have pointed this at an object on its own stack, which is gone by now.
    kv_devices.pluginIOAPIC = &kv_devices.stubIOAPIC;
    log.reset();
  }
  // Software enable with spurious vector 0xFF.
  void enable() { wr(0xF0, 0x1FF); }
  std::unique_ptr<kvtest::module_log_capture_c> log;
};

// ---------------------------------------------------------------- page

TEST_F(Lapic, ResetValuesOfEveryRegister) {
  // LVT entries come up masked (0x10000), and the spurious register holds vector 0xFF with its
  // enable bit 0x100 clear.
  struct {
    uint32_t off, value;
  } const table[] = {
      {0x020, 0},          {0x030, 0x00030010}, {0x080, 0}, {0x090, 0},          {0x0A0, 0},
      {0x0B0, 0},          {0x0D0, 0},          {0x0E0, 0xFFFFFFFF}, {0x0F0, 0x000000FF},
      {0x280, 0},          {0x300, 0},          {0x310, 0}, {0x320, 0x00010000}, {0x330, 0x00010000},
      {0x340, 0x00010000}, {0x350, 0x00010000}, {0x360, 0x00010000}, {0x370, 0x00010000},
      {0x380, 0},          {0x390, 0},          {0x3E0, 0}};
  for (const auto &t : table) EXPECT_EQ(t.value, rd(t.off)) << std::hex << t.off;
  // ISR, TMR and IRR follow one another, each as eight 32-bit words 16 bytes apart: 0x100, 0x180
  // and 0x200.
  for (uint32_t off = 0x100; off < 0x280; off += 0x10) EXPECT_EQ(0u, rd(off)) << std::hex << off;
  // The divide register's 0 divides by 2, also straight after reset.
  EXPECT_EQ(2u, A().timer_divide_factor);
  EXPECT_EQ((uint32_t)KV_APIC_XAPIC_MODE, A().mode);
  EXPECT_EQ(0u, A().INTR);
}

TEST_F(Lapic, TimerSitsInSlotOne) {
  // Later tests look at kv_pc_system.timer[1] directly, so they depend on this slot number.
  EXPECT_EQ(1, A().timer_handle);
  EXPECT_STREQ("lapic", kv_pc_system.get_timer_id(1));
  EXPECT_EQ((void *)&A(), kv_pc_system.timer[1].this_ptr);
}

TEST_F(Lapic, SizedReadsAndWritesFollowTheirRules) {
  uint16_t w = 0;
  A().read(kBase + 0x32, &w, 2);
  EXPECT_EQ(0x0003, w);  // bits 16-31 of the version
  uint8_t b = 0;
  A().read(kBase + 0x30, &b, 1);
  EXPECT_EQ(0x10, b);
  // Bits 2-3 select nothing.
  EXPECT_EQ(0x00030010u, rd(0x3C));

  // The pattern shows that refused reads leave the buffer alone. Offset 2 plus length 4 runs past
  // the register's four bytes, as does length 8 from offset 0; length 3 fits but is no supported
  // size.
  uint64_t q = 0x1122334455667788ull;
  A().read(kBase + 0x32, &q, 4);
  EXPECT_EQ(0x1122334455667788ull, q);
  EXPECT_TRUE(log->has("APIC read at address 0x00000000fee00032 spans 32-bit boundary !"));
  // Without this the message from the first read would satisfy the next check too.
  log->clear();
  A().read(kBase + 0x30, &q, 8);
  EXPECT_EQ(0x1122334455667788ull, q);
  EXPECT_TRUE(log->has("spans 32-bit boundary !"));
  A().read(kBase + 0x30, &q, 3);
  EXPECT_TRUE(log->has("Unsupported APIC read at address 0x00000000fee00030, len=3"));
  EXPECT_EQ(0x1122334455667788ull, q);

  // One value serves all three refused writes. If any of them had been stored, the task priority
  // would read 0x30 at the end instead of 0.
  uint64_t v = 0x30;
  A().write(kBase + 0x80, &v, 1);
  EXPECT_TRUE(log->has("APIC write with len=1 (should be 4)"));
  A().write(kBase + 0x80, &v, 8);
  EXPECT_TRUE(log->has("APIC write with len=8 (should be 4)"));
  A().write(kBase + 0x84, &v, 4);
  EXPECT_TRUE(log->has("APIC write at unaligned address 0x00000000fee00084"));
  EXPECT_EQ(0u, rd(0x80));
}

TEST_F(Lapic, SelectionFollowsBaseAndState) {
  EXPECT_TRUE(A().is_selected(kBase));
  EXPECT_TRUE(A().is_selected(kBase + 0xFF0));
  EXPECT_FALSE(A().is_selected(kBase + 0x1000));
  // A misaligned address is still claimed by the page; it only draws a warning.
  EXPECT_TRUE(A().is_selected(kBase + 0x24));
  EXPECT_TRUE(log->has("warning: misaligned APIC access. addr=0x00000000fee00024"));
  A().set_base(0xFEC00900);
  EXPECT_TRUE(log->has("allocate APIC id=0 (MMIO enabled) to 0x00000000fec00000"));
  EXPECT_FALSE(A().is_selected(kBase));
  EXPECT_TRUE(A().is_selected(0xFEC00000));
  // 0x100 without 0x800 leaves the APIC disabled. In the next value, 0xD00, the added 0x400
  // selects x2APIC, whose registers are reached through MSRs.
  A().set_base(0xFEC00100);  // globally disabled
  EXPECT_FALSE(A().is_selected(0xFEC00000));
  A().set_base(0xFEC00D00);  // x2APIC state: the page is not decoded
  EXPECT_FALSE(A().is_selected(0xFEC00000));
}

TEST_F(Lapic, AbsentAndReadOnlyRegisters) {
  EXPECT_EQ(0u, rd(0x40));
  EXPECT_TRUE(log->has("APIC register 00000040 not implemented"));
  wr(0x20, 0x0F000000);
  wr(0x390, 5);
  wr(0x100, 1);
  EXPECT_TRUE(log->has("warning: write to read-only APIC register 0x20"));
  EXPECT_TRUE(log->has("warning: write to read-only APIC register 0x390"));
  EXPECT_EQ(0u, rd(0x20));
  // The read of the unimplemented 0x40 above came before this latch as well, so it raised no error
  // either. A write to an unimplemented register, as at 0x3F0 next, does.
  EXPECT_EQ(0u, esr());  // read-only writes raise no error
  wr(0x3F0, 1);
  EXPECT_TRUE(log->has("APIC register 3f0 not implemented"));
  EXPECT_EQ((uint32_t)APIC_ERR_ILLEGAL_ADDR, esr());
}

TEST_F(Lapic, PlainRegistersStoreTheirBits) {
  // The logical destination and the high half of the ICR keep only their top byte, and the task
  // priority only its low byte, so 0x1FF reads back as 0xFF.
  wr(0xD0, 0xAB123456);
  EXPECT_EQ(0xAB000000u, rd(0xD0));
  wr(0xE0, 0x0FFFFFFF);
  EXPECT_EQ(0x0FFFFFFFu, rd(0xE0));
  wr(0x310, 0x12345678);
  EXPECT_EQ(0x12000000u, rd(0x310));
  wr(0x80, 0x1FF);
  EXPECT_EQ(0xFFu, rd(0x80));
}

TEST_F(Lapic, SpuriousRegisterAndLvtMasking) {
  // The low four vector bits read as ones whatever is written: 0x120 gives 0x12F. The last row
  // writes 0 and so leaves the APIC software disabled, which the LVT write after the loop needs.
  struct {
    uint32_t write, read;
  } const svr[] = {{0x12F, 0x12F}, {0x120, 0x12F}, {0x3E5, 0x3EF}, {0, 0x0F}};
  for (const auto &t : svr) {
    wr(0xF0, t.write);
    EXPECT_EQ(t.read, rd(0xF0)) << std::hex << t.write;
  }
  // Disabled: every write keeps the mask bit; enabling leaves them masked.
  wr(0x320, 0x20);
  EXPECT_EQ(0x00010020u, rd(0x320));
  wr(0xF0, 0x100);
  for (uint32_t off = 0x320; off <= 0x370; off += 0x10) EXPECT_EQ(0x10000u, rd(off) & 0x10000);
  // Enabled: each entry keeps its own bits.
  struct {
    uint32_t off, mask;
  } const lvt[] = {{0x320, 0x000310FF}, {0x330, 0x000117FF}, {0x340, 0x000117FF},
                   {0x350, 0x0001F7FF}, {0x360, 0x0001F7FF}, {0x370, 0x000110FF}};
  for (const auto &t : lvt) {
    wr(t.off, 0xFFFFFFFF);
    EXPECT_EQ(t.mask, rd(t.off)) << std::hex << t.off;
    wr(t.off, 0x00012345);
    EXPECT_EQ(0x00012345u & t.mask, rd(t.off));
  }
  wr(0xF0, 0xFF);
  for (uint32_t off = 0x320; off <= 0x370; off += 0x10) EXPECT_EQ(0x10000u, rd(off) & 0x10000);
}

// ------------------------------------------------------- priorities

TEST_F(Lapic, ProcessorAndArbitrationPriority) {
  // PPR is the whole TPR when its class is at least that in service, otherwise the class in
  // service with a zero low half: 0x35 with 0x31 gives 0x35, 0x20 with 0x31 gives 0x30. APR is the
  // TPR if its class beats both others; otherwise it takes the larger of the pending class and the
  // bitwise AND of the TPR and in-service classes. TPR 0x30 with 0x50 in service gives 3 & 5 = 1,
  // so 0x10.
  struct {
    uint32_t tpr;
    int isr, irr;  // -1: none
    uint32_t ppr, apr;
  } const table[] = {
      {0x00, -1, -1, 0x00, 0x00}, {0x25, -1, -1, 0x25, 0x25}, {0x20, 0x31, -1, 0x30, 0x20},
      {0x35, 0x31, -1, 0x35, 0x30}, {0x40, 0x31, -1, 0x40, 0x40}, {0x00, -1, 0x45, 0x00, 0x40},
      {0x30, 0x50, -1, 0x50, 0x10}, {0x50, 0x20, 0x60, 0x50, 0x60}, {0x7F, 0xEF, 0x81, 0xE0, 0x80}};
  for (const auto &t : table) {
    // Clears the ISR and IRR bits set by the row before, which would otherwise count as the
    // highest ones.
    A().reset(KV_RESET_HARDWARE);
    A().task_priority = t.tpr;
    if (t.isr >= 0) A().isr[t.isr] = 1;
    if (t.irr >= 0) A().irr[t.irr] = 1;
    EXPECT_EQ(t.ppr, rd(0xA0)) << std::hex << t.tpr << " " << t.isr << " " << t.irr;
    EXPECT_EQ(t.apr, rd(0x90)) << std::hex << t.tpr << " " << t.isr << " " << t.irr;
  }
}

TEST_F(Lapic, TaskPriorityHoldsARequestUntilLowered) {
  enable();
  // Vector 0x25 has class 2, the same as this priority, and a request must be of a strictly higher
  // class to pass. It waits in the IRR, and the later write of 0x10 raises INTR without a second
  // trigger.
  wr(0x80, 0x20);
  A().trigger_irq(0x25, APIC_EDGE_TRIGGERED);
  EXPECT_EQ(0u, A().INTR);
  // Vector 0x25 is 37 = 32 + 5, so it sits in the second word of the IRR, at 0x210, as bit 5.
  EXPECT_EQ(1u << 5, rd(0x210));  // IRR bit 0x25
  wr(0x80, 0x10);
  EXPECT_EQ(1u, A().INTR);
  EXPECT_EQ(0x25, A().acknowledge_int());
  EXPECT_EQ(0u, A().INTR);
  EXPECT_EQ(1u << 5, rd(0x110));  // ISR bit 0x25
  EXPECT_EQ(0u, rd(0x210));
  EXPECT_EQ(0x20u, rd(0xA0));  // PPR: the class in service
  wr(0xB0, 0);
  EXPECT_EQ(0u, rd(0x110));
  EXPECT_EQ(0x10u, rd(0xA0));
}

TEST_F(Lapic, SameClassAboveInServiceGetsTheSpuriousVector) {
  enable();
  // A spurious vector other than the reset value 0xFF, so the answer below can only come from this
  // register.
  wr(0xF0, 0x1EF);
  A().isr[0x31] = 1;
  A().trigger_irq(0x35, APIC_EDGE_TRIGGERED);
  // INTR goes up because 0x35 is numerically above 0x31. The acknowledge then compares classes,
  // finds 3 against 3 and answers with the spurious vector. The request stays pending and nothing
  // new enters service, so no EOI is owed for the spurious answer.
  EXPECT_EQ(1u, A().INTR);
  EXPECT_EQ(0xEF, A().acknowledge_int());
  EXPECT_EQ(1, A().irr[0x35]);
  EXPECT_EQ(0, A().isr[0x35]);
  EXPECT_EQ(0u, A().INTR);
  // An EOI of 0x31 lets it through.
  wr(0xB0, 0);
  EXPECT_EQ(1u, A().INTR);
  EXPECT_EQ(0x35, A().acknowledge_int());
}

TEST_F(Lapic, LowerRequestWaitsForTheEoi) {
  // enable() is not called here: trigger_irq takes requests while the software enable bit is
  // clear. An EOI looks at the waiting requests again, which is what raises INTR for 0x45.
  A().isr[0x50] = 1;
  A().trigger_irq(0x45, APIC_EDGE_TRIGGERED);
  EXPECT_EQ(0u, A().INTR);
  wr(0xB0, 0);
  EXPECT_EQ(1u, A().INTR);
  EXPECT_EQ(0x45, A().acknowledge_int());
  // Acknowledging with INTR low still answers, after the panic.
  A().trigger_irq(0x46, APIC_EDGE_TRIGGERED);
  // Forced low to reach the path where the processor acknowledges without a request line. The
  // answer is the spurious vector, still 0xFF from reset.
  A().INTR = 0;
  EXPECT_EQ(0xFF, A().acknowledge_int());  // 0x45 is in service, same class
  EXPECT_TRUE(log->has("APIC 0 acknowledged an interrupt, but INTR=0"));
}

TEST_F(Lapic, EoiRules) {
  fake_ioapic_c ioapic;
  // The pointer refers to a local object; TearDown puts the stub back.
  kv_devices.pluginIOAPIC = &ioapic;
  wr(0xB0, 0);
  EXPECT_TRUE(log->has("EOI written without any bit in ISR"));
  A().trigger_irq(0x61, APIC_LEVEL_TRIGGERED);
  // Vector 0x61 is 3 * 32 + 1, hence word 3 and bit 1. The EOI clears this bit along with the ISR
  // bit and, because the interrupt was level triggered, passes the vector to the I/O APIC.
  EXPECT_EQ(1u << 1, rd(0x180 + 0x30));  // TMR bit 0x61
  EXPECT_EQ(0x61, A().acknowledge_int());
  wr(0xB0, 0);
  EXPECT_EQ(std::vector<int>{0x61}, ioapic.eois);
  EXPECT_EQ(0u, rd(0x1B0));
  A().trigger_irq(0x62, APIC_EDGE_TRIGGERED);
  EXPECT_EQ(0x62, A().acknowledge_int());
  wr(0xB0, 0);
  // Still one entry: the EOI of an edge-triggered vector is not passed on.
  EXPECT_EQ(1u, ioapic.eois.size());
  // The spurious vector in service is never cleared by an EOI.
  A().isr[0xFF] = 1;
  wr(0xB0, 0);
  EXPECT_EQ(1, A().isr[0xFF]);
}

TEST_F(Lapic, RequestsAndTheirTriggerModes) {
  // The highest class in service keeps INTR low, so the requests below stay in the IRR where their
  // bits can be examined.
  A().isr[0xF0] = 1;  // hold everything back
  A().trigger_irq(0x40, APIC_LEVEL_TRIGGERED);
  A().trigger_irq(0x40, APIC_EDGE_TRIGGERED);
  // A fixed request that is already pending is not taken a second time, and it leaves the trigger
  // mode of the first one in place.
  EXPECT_TRUE(log->has("triggered vector 0x40 not accepted"));
  EXPECT_EQ(1, A().tmr[0x40]);
  // ExtINT is taken again and rewrites the trigger mode.
  EXPECT_TRUE(A().deliver(0x40, APIC_DM_EXTINT, APIC_EDGE_TRIGGERED));
  EXPECT_EQ(0, A().tmr[0x40]);
  A().untrigger_irq(0x40, APIC_EDGE_TRIGGERED);
  EXPECT_EQ(0, A().irr[0x40]);
  // A vector below 16 is dropped with an error that the ESR shows later.
  EXPECT_TRUE(A().deliver(0x0F, APIC_DM_FIXED, APIC_EDGE_TRIGGERED));
  // deliver still returned true: the message counts as accepted although no request was recorded.
  // A false return is kept for delivery modes it does not know, such as 3 and 8 below.
  EXPECT_EQ(0, A().irr[0x0F]);
  EXPECT_TRUE(log->has("bogus vector 0xf, ignoring ..."));
  // The error is only collected so far; the visible register changes with the write inside esr().
  EXPECT_EQ(0u, rd(0x280));
  EXPECT_EQ((uint32_t)APIC_ERR_RX_ILLEGAL_VEC, esr());
  EXPECT_EQ(0u, esr());  // the next write latches nothing new
  EXPECT_FALSE(A().deliver(0x30, 3, 0));
  EXPECT_FALSE(A().deliver(0x30, 8, 0));
}

// ---------------------------------------------------------------- IPIs

TEST_F(Lapic, InterprocessorInterruptsFromTheIcr) {
  // In the low word bits 0-7 are the vector, 8-10 the delivery mode, bit 11 selects logical
  // addressing, bit 14 is assert, bit 15 level, and bits 18-19 hold the shorthand. So 0x00040130
  // means self, lowest priority, vector 0x30. Without a shorthand the target is the top byte of
  // the high word.
  struct {
    const char *name;
    uint32_t hi, lo;
    int irr;  // vector expected requested, -1 none
    bool init, nmi, smi;
    uint32_t esr;
  } const table[] = {
      {"self", 0, 0x00040030, 0x30, false, false, false, 0},
      {"self lowest priority", 0, 0x00040130, 0x30, false, false, false, 0},
      {"all including self", 0, 0x00080030, 0x30, false, false, false, 0},
      {"all excluding self", 0, 0x000C0030, -1, false, false, false, 0},
      {"all excluding self lowest priority", 0, 0x000C0130, 0x30, false, false, false, 0},
      {"physical 0 fixed", 0, 0x00000031, 0x31, false, false, false, 0},
      {"physical 0xFF broadcast", 0xFF000000, 0x00000032, 0x32, false, false, false, 0},
      {"physical 3 nobody", 0x03000000, 0x00000033, -1, false, false, false, APIC_ERR_TX_ACCEPT_ERR},
      {"physical lowest priority", 0, 0x00000134, -1, false, false, false, APIC_ERR_TX_ACCEPT_ERR},
      {"logical 0", 0, 0x00000830, -1, false, false, false, APIC_ERR_TX_ACCEPT_ERR},
      {"INIT de-assert", 0, 0x00008500, -1, false, false, false, 0},
      {"INIT physical 0 edge", 0, 0x00000500, -1, true, false, false, 0},
      {"INIT broadcast level assert", 0xFF000000, 0x0000C500, -1, true, false, false, 0},
      {"NMI", 0, 0x00000400, -1, false, true, false, 0},
      {"SMI", 0, 0x00000200, -1, false, false, true, 0},
      {"INIT all including self", 0, 0x00080500, -1, true, false, false, 0},
  };
  for (const auto &t : table) {
    // Rows are independent: this clears requests and collected errors, and the line below clears
    // the processor's flags, which a repeated INIT or NMI would otherwise hide behind.
    A().reset(KV_RESET_HARDWARE);
    kv_cpu.pending_INIT = kv_cpu.pending_NMI = kv_cpu.pending_SMI = 0;
    // The destination has to be in place first, because the write to 0x300 is what sends the
    // message.
    wr(0x310, t.hi);
    wr(0x300, t.lo);
    EXPECT_EQ(t.lo & ~(1u << 12), rd(0x300)) << t.name;
    // Looks at every legal vector, so a request recorded under a wrong number is caught as well as
    // a missing one.
    for (int v = 16; v < 256; v++)
      EXPECT_EQ(v == t.irr ? 1 : 0, A().irr[v]) << t.name << " vector " << v;
    EXPECT_EQ(t.init, kv_cpu.pending_INIT != 0) << t.name;
    EXPECT_EQ(t.nmi, kv_cpu.pending_NMI != 0) << t.name;
    EXPECT_EQ(t.smi, kv_cpu.pending_SMI != 0) << t.name;
    EXPECT_EQ(t.esr, esr()) << t.name;
  }
  kv_cpu.pending_INIT = kv_cpu.pending_NMI = kv_cpu.pending_SMI = 0;
}

TEST_F(Lapic, SelfIpiIsDeliveredThroughTheIcr) {
  enable();
  wr(0x300, 0x00040041);  // self, fixed, vector 0x41
  // Delivery happens within the register write itself, with no ticks needed, and the status bit is
  // already idle when it is read back.
  EXPECT_EQ(1u, A().INTR);
  EXPECT_EQ(0x41, A().acknowledge_int());
  EXPECT_EQ(0u, rd(0x300) & (1u << 12));  // delivery status idle
}

TEST_F(Lapic, LogicalDestinations) {
  wr(0xD0, 0x01000000);
  // Model 0xF is flat: any common bit matches, as 0x01 & 0x03 does. Model 0 is clustered: the high
  // halves must be equal and the low halves share a bit, so 0x23 matches 0x21 but 0x22 does not,
  // since 2 & 1 is 0. Address 0xFF reaches every cluster.
  const struct {
    uint32_t dfr, ldr, address;
    bool match;
  } table[] = {{0xF, 0x01, 0x01, true},  {0xF, 0x01, 0x03, true},  {0xF, 0x01, 0x02, false},
               {0x0, 0x21, 0x23, true},  {0x0, 0x21, 0xFF, true},  {0x0, 0x21, 0x11, false},
               {0x0, 0x21, 0x22, false}};
  for (const auto &t : table) {
    wr(0xE0, t.dfr << 28);
    wr(0xD0, t.ldr << 24);
    EXPECT_EQ(t.match, A().match_logical_addr(t.address))
        << std::hex << t.dfr << " " << t.ldr << " " << t.address;
  }
  // A logical IPI that finds its APIC, and one with an unknown model.
  wr(0xE0, 0xFFFFFFFF);
  wr(0xD0, 0x01000000);
  // Destination 0x03 shares bit 0 with the logical id 0x01, and bit 11 of the low word selects
  // logical addressing.
  wr(0x310, 0x03000000);
  wr(0x300, 0x00000838);
  EXPECT_EQ(1, A().irr[0x38]);
  EXPECT_EQ(0u, esr());
  // With a model that is neither flat nor clustered nothing matches, so the sender sees the same
  // accept error as for an absent target.
  wr(0xE0, 0x70000000);
  wr(0x300, 0x00000839);
  EXPECT_TRUE(log->has("kv_local_apic_c::match_logical_addr: unsupported dest format 0x7"));
  EXPECT_EQ(0, A().irr[0x39]);
  EXPECT_EQ((uint32_t)APIC_ERR_TX_ACCEPT_ERR, esr());
}

TEST_F(Lapic, ApicBusFromThePlatform) {
  enable();
  // Physical 0, edge, fixed: what an I/O APIC sends.
  EXPECT_TRUE(apic_bus_deliver_interrupt(0x51, 0, APIC_DM_FIXED, 0, 0, APIC_EDGE_TRIGGERED));
  EXPECT_EQ(1, A().irr[0x51]);
  // Physical id 1 does not exist here, so nobody accepts. The next call names the right id but
  // fails because lowest priority is not deliverable to a physical destination.
  EXPECT_FALSE(apic_bus_deliver_interrupt(0x52, 1, APIC_DM_FIXED, 0, 0, 0));
  EXPECT_FALSE(apic_bus_deliver_interrupt(0x53, 0, APIC_DM_LOWPRI, 0, 0, 0));
  wr(0xD0, 0x02000000);
  EXPECT_TRUE(apic_bus_deliver_interrupt(0x54, 0x02, APIC_DM_LOWPRI, 1, 0, APIC_LEVEL_TRIGGERED));
  EXPECT_EQ(1, A().tmr[0x54]);
  // Address 0x01 does not match the logical id 0x02, and 0x55 is not pending. The following call
  // uses the same address but vector 0x54, which is already in the IRR, and that is enough to be
  // accepted.
  EXPECT_FALSE(apic_bus_deliver_lowest_priority(0x55, 0x01, 0, 0));
  // The focus takes a lowest-priority vector it already holds.
  EXPECT_TRUE(apic_bus_deliver_lowest_priority(0x54, 0x01, 0, 0));
  // The broadcast reports success even when the only processor is excluded; whether anything
  // arrived shows only in the IRR.
  EXPECT_TRUE(apic_bus_broadcast_interrupt(0x56, APIC_DM_FIXED, 0, 0));
  EXPECT_EQ(0, A().irr[0x56]);  // processor 0 excluded
  EXPECT_TRUE(apic_bus_broadcast_interrupt(0x56, APIC_DM_FIXED, 0, 1));
  EXPECT_EQ(1, A().irr[0x56]);
  apic_bus_deliver_smi();
  EXPECT_EQ(1u, kv_cpu.pending_SMI);
  kv_cpu.pending_SMI = 0;
}

// --------------------------------------------------------------- timer

TEST_F(Lapic, DivideConfiguration) {
  // The divider is coded in bits 0, 1 and 3; bit 2 is dropped, so 0x4 reads back as 0. Taking bit
  // 3 as the third digit gives n, and the factor is 2 << n: 0x9 is n = 5, hence 64. The exception
  // is n = 7 (0xB), which divides by 1.
  struct {
    uint32_t write, read, factor;
  } const table[] = {{0x0, 0x0, 2},   {0x1, 0x1, 4},   {0x2, 0x2, 8},   {0x3, 0x3, 16},
                     {0x8, 0x8, 32},  {0x9, 0x9, 64},  {0xA, 0xA, 128}, {0xB, 0xB, 1},
                     {0x4, 0x0, 2},   {0xFF, 0xB, 1}};
  for (const auto &t : table) {
    wr(0x3E0, t.write);
    EXPECT_EQ(t.read, rd(0x3E0)) << std::hex << t.write;
    EXPECT_EQ(t.factor, A().timer_divide_factor) << std::hex << t.write;
  }
  EXPECT_TRUE(log->has("set timer divide factor to 128"));
}

TEST_F(Lapic, CurrentCountAfterTicks) {
  // The count falls by whole divided ticks: 300 ticks at factor 2 take 150 from 1000. In 0xA, 1279
  // / 128 is 9, leaving 1 just before expiry. Periodic rows drop completed periods first: 2300
  // ticks are one period of 2000 plus 300, giving 850, and 6000 end exactly on a reload, giving
  // 1000.
  struct {
    uint32_t divconf, initial, ticks, current;
    bool periodic;
  } const table[] = {
      {0x0, 1000, 300, 850, false}, {0x0, 1000, 300, 850, true},  {0xB, 500, 100, 400, false},
      {0x3, 100, 800, 50, true},    {0xA, 10, 1279, 1, false},    {0x0, 1000, 2300, 850, true},
      {0x1, 1000, 4000, 0, false},  {0x0, 1000, 6000, 1000, true}, {0x9, 3, 191, 1, false}};
  enable();
  for (const auto &t : table) {
    // Mode and divider go in before the initial count, because writing the count is what starts
    // the timer with them.
    wr(0x320, 0x40 | (t.periodic ? 1u << 17 : 0));
    wr(0x3E0, t.divconf);
    wr(0x380, t.initial);
    EXPECT_EQ(t.initial, rd(0x390));
    kv_pc_system.tickn(t.ticks);
    EXPECT_EQ(t.current, rd(0x390)) << std::hex << t.divconf << std::dec << " " << t.initial
                                    << " " << t.ticks << (t.periodic ? " periodic" : "");
    // Stops the timer, then drops any request it made by hand, since no acknowledge or EOI is done
    // here and the next row must start without one.
    wr(0x380, 0);
    A().irr[0x40] = 0;
    A().INTR = 0;
  }
  EXPECT_FALSE(log->has("delta < initial"));
}

TEST_F(Lapic, OneShotFiresOnceAndStops) {
  enable();
  wr(0x320, 0x40);
  wr(0x380, 1000);  // factor 2: 2000 ticks
  // One tick short: 1999 / 2 is 999 whole counts, so 1 remains and nothing has fired.
  kv_pc_system.tickn(1999);
  EXPECT_EQ(0, A().irr[0x40]);
  EXPECT_EQ(1u, rd(0x390));
  kv_pc_system.tickn(1);
  EXPECT_EQ(1, A().irr[0x40]);
  EXPECT_EQ(1u, A().INTR);
  EXPECT_EQ(0u, rd(0x390));
  EXPECT_EQ(0u, A().timer_active);
  // Both sides must be idle: the APIC's own flag and the system timer that calls it.
  EXPECT_EQ(0u, kv_pc_system.timer[1].active);
  EXPECT_EQ(0x40, A().acknowledge_int());
  wr(0xB0, 0);
  // Five more periods' worth of ticks show that nothing is rearmed, while the initial count keeps
  // its value for reading.
  kv_pc_system.tickn(10000);
  EXPECT_EQ(0, A().irr[0x40]);
  EXPECT_EQ(1000u, rd(0x380));
}

TEST_F(Lapic, PeriodicFiresEveryPeriod) {
  enable();
  wr(0x320, 0x40 | 1u << 17);
  wr(0x3E0, 0xB);  // factor 1
  wr(0x380, 500);
  int fired = 0;
  for (int n = 0; n < 10; n++) {
    // Splitting the period into 499 ticks and 1 catches an expiry that is early or late by a
    // single tick, and ten rounds would expose a drift.
    kv_pc_system.tickn(499);
    EXPECT_EQ(0, A().irr[0x40]);
    kv_pc_system.tickn(1);
    if (A().irr[0x40]) {
      fired++;
      // The acknowledge clears the IRR bit, so the next round's check before expiry starts from 0,
      // and the EOI frees the class for the next request.
      EXPECT_EQ(0x40, A().acknowledge_int());
      wr(0xB0, 0);
    }
    EXPECT_EQ(500u, rd(0x390));
  }
  EXPECT_EQ(10, fired);
  // A masked entry still counts and restarts; only the request is left out.
  wr(0x320, 0x40 | 1u << 17 | 1u << 16);
  // The vector and mode are unchanged, so the count carries on from the reload and expires after
  // another full 500 ticks.
  kv_pc_system.tickn(500);
  EXPECT_EQ(0, A().irr[0x40]);
  EXPECT_EQ(500u, rd(0x390));
  EXPECT_TRUE(log->has("local apic timer LVT masked"));
  kv_pc_system.tickn(200);
  EXPECT_EQ(300u, rd(0x390));
  // Initial count 0 stops it.
  wr(0x380, 0);
  EXPECT_EQ(0u, rd(0x390));
  EXPECT_EQ(0u, A().timer_active);
  EXPECT_EQ(0u, kv_pc_system.timer[1].active);
}

TEST_F(Lapic, OneShotSwitchedToPeriodicFiresOnceAndIsNotRearmed) {
  enable();
  wr(0x320, 0x40);
  wr(0x3E0, 0xB);
  wr(0x380, 100);
  kv_pc_system.tickn(50);
  // Only the mode changes; the system timer was armed as one-shot by the write of the initial
  // count and is left alone. At expiry the APIC finds periodic mode and restarts its count, but
  // the system timer has already gone inactive.
  wr(0x320, 0x40 | 1u << 17);
  kv_pc_system.tickn(50);
  EXPECT_EQ(1, A().irr[0x40]);
  EXPECT_EQ(1u, A().timer_active);
  EXPECT_EQ(100u, rd(0x390));  // restarted
  EXPECT_EQ(0u, kv_pc_system.timer[1].active);
  A().irr[0x40] = 0;
  kv_pc_system.tickn(150);
  EXPECT_EQ(0, A().irr[0x40]);
  // Read for its effect and not its value: 150 ticks have passed since a restart with 100, so the
  // read logs the complaint and stores 100 - 150, which wraps to 0xFFFFFFCE.
  rd(0x390);
  EXPECT_TRUE(log->has("APIC: R(curr timer count): delta < initial"));
  EXPECT_EQ((uint32_t)(100 - 150), A().timer_current);
}

TEST_F(Lapic, ResetDisarmsTheTimer) {
  enable();
  wr(0x320, 0x40 | 1u << 17);
  wr(0x380, 100);
  EXPECT_EQ(1u, kv_pc_system.timer[1].active);
  // A software reset, unlike the hardware resets in the fixture, has to disarm the system timer
  // too; otherwise it would later expire into an APIC that is no longer counting.
  A().reset(KV_RESET_SOFTWARE);
  EXPECT_EQ(0u, kv_pc_system.timer[1].active);
  EXPECT_EQ(0u, A().timer_active);
  kv_pc_system.tickn(1000);
  EXPECT_EQ(0, A().irr[0x40]);
}

// --------------------------------------------------------- saved state

TEST_F(Lapic, SavedStateListBindsEveryField) {
  // The names and their order are checked one by one below, so adding, renaming or moving a saved
  // field means changing this table and the sizes with it.
  kv_list_c root(nullptr, "root", 1);
  A().register_state(&root);
  kv_list_c *l = (kv_list_c *)root.get_by_name("local_apic");
  ASSERT_NE(nullptr, l);
  const char *const names[] = {
      "base_addr",    "apic_id",      "mode",          "spurious_vector",     "software_enabled",
      "focus_disable", "task_priority", "ldr",         "dest_format",         "isr",
      "tmr",          "irr",          "error_status",  "shadow_error_status", "icr_hi",
      "icr_lo",       "lvt",          "timer_initial", "timer_current",       "timer_divconf",
      "timer_divide_factor", "timer_handle", "timer_active", "ticksInitial", "INTR"};
  ASSERT_EQ(25, l->get_size());
  for (int n = 0; n < 25; n++) EXPECT_STREQ(names[n], l->get(n)->get_name());
  kv_list_c *irr = (kv_list_c *)l->get_by_name("irr");
  ASSERT_EQ(256, irr->get_size());
  EXPECT_STREQ("0x00", irr->get(0)->get_name());
  EXPECT_STREQ("0xff", irr->get(255)->get_name());
  EXPECT_STREQ("5", ((kv_list_c *)l->get_by_name("lvt"))->get(5)->get_name());

  // A busy state, read through the list, reset, written back.
  enable();
  // Builds a state in which many fields differ from reset: 0x66 in service and level triggered,
  // 0x77 still pending, a periodic timer under way and an error collected but not yet latched.
  wr(0x80, 0x20);
  wr(0xD0, 0x05000000);
  wr(0x320, 0x20045);
  wr(0x3E0, 0x9);
  wr(0x380, 777);
  A().trigger_irq(0x66, APIC_LEVEL_TRIGGERED);
  EXPECT_EQ(0x66, A().acknowledge_int());
  A().trigger_irq(0x77, APIC_EDGE_TRIGGERED);
  // An unimplemented register, written to leave an error in the shadow status only; esr() is not
  // called, so it must survive the restore there.
  wr(0x40, 0);
  kv_pc_system.tickn(123);
  std::vector<int64_t> saved;
  std::vector<kv_param_num_c *> params;
  std::vector<kv_list_c *> todo = {l};
  // Walks the tree with an explicit stack. The order of the leaves does not matter, but params and
  // saved must grow together, because values are written back by index.
  while (!todo.empty()) {
    kv_list_c *cur = todo.back();
    todo.pop_back();
    for (int n = 0; n < cur->get_size(); n++) {
      kv_param_c *p = cur->get(n);
      if (p->get_type() == KVT_LIST) {
        todo.push_back((kv_list_c *)p);
      } else {
        params.push_back((kv_param_num_c *)p);
        saved.push_back(params.back()->get64());
      }
    }
  }
  // Of the 25 entries four are lists (isr, tmr, irr, lvt), leaving 21 plain numbers; with 768
  // vector bits and 6 LVT entries that makes 795.
  EXPECT_EQ(25u - 4u + 3 * 256u + 6u, params.size());
  // Taken before the reset through the guest's registers, so the comparison covers values derived
  // from several fields. Word 0x230 holds vectors 0x60 to 0x7F and thus the pending 0x77.
  const uint32_t ppr = rd(0xA0), irr_word = rd(0x230), cur = rd(0x390);
  A().reset(KV_RESET_HARDWARE);
  for (size_t n = 0; n < params.size(); n++) params[n]->set(saved[n]);
  EXPECT_EQ(ppr, rd(0xA0));
  EXPECT_EQ(irr_word, rd(0x230));
  EXPECT_EQ(1u, A().tmr[0x66]);
  EXPECT_EQ(0x05000000u, rd(0xD0));
  EXPECT_EQ(0x20045u, rd(0x320));
  EXPECT_EQ(64u, A().timer_divide_factor);
  // No tick passes between the two reads, so the count, computed from the restored start tick,
  // initial count and factor, has to be the same.
  EXPECT_EQ(cur, rd(0x390));
  EXPECT_EQ((uint32_t)APIC_ERR_ILLEGAL_ADDR, A().shadow_error_status);
  EXPECT_EQ(1, A().timer_handle);
}

// ------------------------------------------- the processor's own roads

TEST_F(Lapic, ProcessorAccessesReachThePage) {
  enable();
  // mov eax, [0xFEE00030]; mov [0xFEE00080], ecx
  const uint8_t load[] = {0xA1, 0x30, 0x00, 0xE0, 0xFE};
  const uint8_t store[] = {0x89, 0x0D, 0x80, 0x00, 0xE0, 0xFE};
  // step returns -1 when the instruction raised no exception, otherwise the vector. These accesses
  // go through the processor's address decoding, which rd and wr bypass.
  EXPECT_EQ(-1, kv_harness::step(load, sizeof(load)));
  EXPECT_EQ(0x00030010u, kv_cpu.gen_reg[KV_64BIT_REG_RAX].dword.erx);
  kv_cpu.gen_reg[KV_64BIT_REG_RCX].dword.erx = 0x40;
  EXPECT_EQ(-1, kv_harness::step(store, sizeof(store)));
  EXPECT_EQ(0x40u, A().task_priority);
  // A moved page answers at its new base only (through the MSR write).
  kv_cpu.msr.apicbase = 0xFEE00900;
  // MSR 0x1B is the APIC base. The write has to reach the APIC's own copy, which is_selected uses.
  EXPECT_TRUE(kv_cpu_c::wrmsr(0x1B, 0xFED00900));
  EXPECT_FALSE(A().is_selected(kBase));
  EXPECT_TRUE(A().is_selected(0xFED00000));
  // Moves the page back through the MSR as well, since TearDown resets only the APIC's copy of the
  // base.
  EXPECT_TRUE(kv_cpu_c::wrmsr(0x1B, 0xFEE00900));
}

TEST_F(Lapic, Cr8IsTheTaskPriorityClass) {
  // Replaces the 32-bit setup from the fixture, because CR8 can be encoded only with a REX prefix,
  // in 64-bit mode.
  kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
  enable();
  const uint8_t to_cr8[] = {0x44, 0x0F, 0x22, 0xC0};    // mov cr8, rax
  const uint8_t from_cr8[] = {0x44, 0x0F, 0x20, 0xC3};  // mov rbx, cr8
  kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = 3;
  EXPECT_EQ(-1, kv_harness::step(to_cr8, sizeof(to_cr8)));
  EXPECT_EQ(0x30u, rd(0x80));
  // CR8 value 3 became TPR 0x30, and 0x35 is of that same class 3, so it is held back.
  A().trigger_irq(0x35, APIC_EDGE_TRIGGERED);
  EXPECT_EQ(0u, A().INTR);
  // Class 2 lets the waiting 0x35 through. CR8 shows only the class, 0x2A >> 4 = 2, and drops the
  // low half.
  wr(0x80, 0x2A);
  EXPECT_EQ(-1, kv_harness::step(from_cr8, sizeof(from_cr8)));
  EXPECT_EQ(2u, kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx);
  EXPECT_EQ(1u, A().INTR);
  // CR8 has four usable bits, so 16 sets a reserved one and the move faults.
  kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = 16;
  EXPECT_EQ(KV_GP_EXCEPTION, kv_harness::step(to_cr8, sizeof(to_cr8)));
}

}  // namespace
