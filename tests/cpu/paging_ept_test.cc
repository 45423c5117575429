// The second-level (EPT) walk of a VMX guest and the VMX calls of paging.
// The VM exit and the VMCS write are interposed at link time (--wrap, see
// tests.cmake): while a test records, an exit unwinds like a guest fault and
// is logged with the VMCS fields written before it.
#include <gtest/gtest.h>

#include <vector>

#include "tests/cpu/paging_test_support.h"

using namespace pgtest;

namespace {

// Gates the replacements below: while false they pass each call on to the real function, so tests
// outside PagingEpt keep the real behaviour.
bool recording = false;
struct vmexit_t {
  uint32_t reason;
  uint64_t qualification;
  uint64_t guest_paddr, guest_laddr;  // VMCS 0x2400 and 0x640A, ~0 when unwritten
};
std::vector<vmexit_t> exits;
// The VMCS writes come before the exit, so their values wait here until the exit copies them.
// SetUp resets them; clearing exits does not.
uint64_t vmcs_2400 = ~0ull, vmcs_640a = ~0ull;
// cr2_at_call is a snapshot, which lets a test prove that the report comes before the CR2 update.
struct event_t {
  unsigned type, vector, error_code;
  bool valid;
  uint64_t qualification, cr2_at_call;
};
std::vector<event_t> events;

}  // namespace

extern "C" {
// --wrap works on symbol names, so the mangled C++ names are spelled out under C linkage. The tail
// encodes the parameters (P pointer, j unsigned int, b bool, m unsigned long), so a changed
// signature in the class needs a new name here.
[[noreturn]] void __real__ZN8kv_cpu_c6VMexitEP15kvInstruction_cjm(kvInstruction_c *, uint32_t,
                                                                  uint64_t);
void __real__ZN8kv_cpu_c9VMwrite64Ejm(uint32_t, uint64_t);
void __real__ZN8kv_cpu_c12VMexit_EventEP15kvInstruction_cjjjbm(kvInstruction_c *, unsigned,
                                                                unsigned, unsigned, bool, uint64_t);

[[noreturn]] void __wrap__ZN8kv_cpu_c6VMexitEP15kvInstruction_cjm(kvInstruction_c *i,
                                                                  uint32_t reason, uint64_t q) {
  if (!recording) __real__ZN8kv_cpu_c6VMexitEP15kvInstruction_cjm(i, reason, q);
  exits.push_back({reason, q, vmcs_2400, vmcs_640a});
  // Vectors end at 0xFF, so this cannot be taken for a guest exception: reason 48 gives 0x130.
  kv_cpu.pending_exception_vector = 0x100 + reason;
  longjmp(kv_cpu.jmp_buf_env, 1);
}
void __wrap__ZN8kv_cpu_c9VMwrite64Ejm(uint32_t encoding, uint64_t value) {
  if (!recording) return __real__ZN8kv_cpu_c9VMwrite64Ejm(encoding, value);
  // Writes are not forwarded while recording, so the real VMCS stays as it was.
  if (encoding == 0x2400) vmcs_2400 = value;
  if (encoding == 0x640A) vmcs_640a = value;
}
void __wrap__ZN8kv_cpu_c12VMexit_EventEP15kvInstruction_cjjjbm(kvInstruction_c *i, unsigned type,
                                                                unsigned vector, unsigned error_code,
                                                                bool valid, uint64_t q) {
  if (!recording)
    return __real__ZN8kv_cpu_c12VMexit_EventEP15kvInstruction_cjjjbm(i, type, vector, error_code,
                                                                      valid, q);
  // Unlike an exit this returns, so delivery of the exception continues.
  events.push_back({type, vector, error_code, valid, q, kv_cpu.cr2});
}
}

namespace {

struct xlate_result {
  fault_t fault;
  uint64_t paddr;
};

const uint64_t EPT_R = 1, EPT_W = 2, EPT_X = 4, EPT_RWX = 7, EPT_WB = 6 << 3;

class PagingEpt : public PagingFixture {
 protected:
  void SetUp() override {
    // The base goes first: it builds the memory new_table() writes to and clears in_vmx_guest.
    PagingFixture::SetUp();
    exits.clear();
    events.clear();
    vmcs_2400 = vmcs_640a = ~0ull;
    recording = true;
    ept_root = new_table();
    // 0x1e is memory type 6 in bits 2:0 and, in bits 5:3, the walk length of four less one.
    kv_cpu.vmcs.eptptr = ept_root | 0x1e;  // low bits: walk length and memory type
    kv_cpu.vmcs.vmexec_ctrls3 = 0x2;
    kv_cpu.in_vmx_guest = 1;
  }
  void TearDown() override {
    kv_cpu.in_vmx_guest = 0;
    kv_cpu.vmcs.vmexec_ctrls3 = 0;
    kv_cpu.vmcs.eptptr = 0;
    // Later tests must reach the real functions again.
    recording = false;
    PagingFixture::TearDown();
  }

  // Guest-physical gpa to host-physical hpa; the leaf at `leaf` gets `leaf_bits`.
  uint64_t map_ept(uint64_t gpa, uint64_t hpa, uint64_t leaf_bits = EPT_RWX | EPT_WB, int leaf = 0) {
    uint64_t table = ept_root;
    // Each level takes 9 bits of gpa, and tables already present are reused. For 0x300000 the
    // level 1 index is 1 and the level 0 index 0x100.
    for (int level = 3; level > leaf; level--) {
      uint64_t ea = table + ((gpa >> (12 + 9 * level)) & 0x1ff) * 8;
      uint64_t e = peek64(ea);
      // EPT has no present bit; an entry without read, write or execute counts as absent.
      if (!(e & 7)) e = new_table() | EPT_RWX;
      poke64(ea, e);
      table = e & 0xffffffffff000ull;
    }
    uint64_t ea = table + ((gpa >> (12 + 9 * leaf)) & 0x1ff) * 8;
    poke64(ea, hpa | leaf_bits | (leaf > 0 ? PS : 0));
    return ea;
  }
  // Identity EPT mapping of the guest's page-table pool.
  void map_tables_identity() {
    // Covers 64 pages from where new_table() starts; a test that takes more tables has to widen
    // it.
    for (uint64_t a = 0x100000; a < 0x140000; a += 0x1000) map_ept(a, a);
  }

  xlate_result run(uint64_t laddr, unsigned pl, unsigned rw) {
    // A fault leaves through longjmp, after which a changed ordinary local has no dependable
    // value.
    static volatile uint64_t result;
    result = ~0ull;
    fault_t f = guarded([&] { result = kv_cpu_c::translate_linear(laddr, pl, rw); });
    return {f, result};
  }

  uint64_t ept_root = 0;
};

TEST_F(PagingEpt, GuestPhysicalPagesIndexEachLevelByItsOwnBits) {
  // Paging off in the guest: the linear page is the guest-physical page.
  const uint64_t base = (3ull << 30) | (5ull << 21) | (7ull << 12);
  const uint64_t gpas[] = {base, base + (1ull << 12), base + (1ull << 21), base + (1ull << 30),
                           base + (1ull << 39)};
  uint64_t hpa = 0x400000;
  for (uint64_t g : gpas) map_ept(g, hpa += 0x1000);
  hpa = 0x400000;
  // Looking up after the whole set is mapped lets a walk with a wrong index land on another page's
  // hpa and fail.
  for (uint64_t g : gpas) {
    hpa += 0x1000;
    kv_phy_address phy = 0;
    EXPECT_TRUE(kv_cpu_c::dbg_translate_guest_physical(g + 0x44, &phy, false)) << std::hex << g;
    EXPECT_EQ(phy, hpa + 0x44) << std::hex << g;
    kv_cpu_c::TLB_flush();
    xlate_result r = run(g + 0x44, 0, KV_READ);
    ASSERT_FALSE(r.fault.raised) << std::hex << g << " vector " << r.fault.vector;
    EXPECT_EQ(r.paddr, hpa + 0x44) << std::hex << g;
  }
  EXPECT_TRUE(exits.empty());
}

TEST_F(PagingEpt, GuestWalkEntriesGoThroughEpt) {
  legacy_mode();
  map2(0x00800000, 0x300000, P | RW | US);
  // CR3 and the PDE hold guest-physical addresses, so the walk's own reads need EPT mappings too.
  map_tables_identity();
  map_ept(0x300000, 0x700000);
  xlate_result r = run(0x00800123, 3, KV_WRITE);
  ASSERT_FALSE(r.fault.raised) << r.fault.vector;
  EXPECT_EQ(r.paddr, 0x700123u);
  kv_phy_address phy = 0;
  EXPECT_TRUE(kv_cpu_c::dbg_xlate_linear2phy(0x00800456, &phy, true));
  EXPECT_EQ(phy, 0x700456u);
  // Large EPT pages: 2 MiB at level 1, 1 GiB at level 2 with CPUID's leave.
  map_ept(0x40000000, 0xa00000, EPT_RWX | EPT_WB, 1);
  EXPECT_TRUE(kv_cpu_c::dbg_translate_guest_physical(0x40012345, &phy, false));
  EXPECT_EQ(phy, 0xa12345u);
  map_ept(0x80000000, 0x40000000, EPT_RWX | EPT_WB, 2);
  // The fixture cleared the extended CPUID leaves, so the 1 GiB entry is refused until bit 26 is
  // set.
  EXPECT_FALSE(kv_cpu_c::dbg_translate_guest_physical(0x80012345, &phy, false));
  kv_cpu.cpuid_ext_function[1].edx |= 1u << 26;
  EXPECT_TRUE(kv_cpu_c::dbg_translate_guest_physical(0x80012345, &phy, false));
  EXPECT_EQ(phy, 0x40012345u);
}

TEST_F(PagingEpt, ViolationsAndMisconfigurationsExit) {
  legacy_mode();
  map2(0x00800000, 0x300000, P | RW | US);
  map2(0x00801000, 0x301000, P | RW | US);
  map2(0x00802000, 0x302000, P | RW | US);
  map_tables_identity();
  map_ept(0x300000, 0x700000, EPT_R | EPT_WB);          // read-only
  map_ept(0x301000, 0x701000, EPT_W | EPT_X | EPT_WB);  // write without read
  map_ept(0x302000, 0x702000, EPT_RWX | (2 << 3));      // bad memory type
  struct ept_case_t {
    const char *what;
    uint64_t laddr;
    unsigned rw;
    uint32_t reason;
    uint64_t qualification;
  };
  // The first row adds up to 0x18a: 2 for the write, 8 for a readable page, 0x80 and 0x100.
  const ept_case_t cases[] = {
      // access mask | permissions << 3 | laddr valid 0x80 | final address 0x100
      {"write to read-only page", 0x00800010, KV_WRITE, 48, 2 | (1 << 3) | 0x80 | 0x100},
      {"read of write-only page", 0x00801010, KV_READ, 48, 1 | (6 << 3) | 0x80 | 0x100},
      {"fetch from write-only page", 0x00801010, KV_EXECUTE, 49, 4 | (6 << 3) | 0x80 | 0x100},
      {"bad memory type", 0x00802010, KV_READ, 49, 1 | (7 << 3) | 0x80 | 0x100},
  };
  for (const ept_case_t &c : cases) {
    SCOPED_TRACE(c.what);
    exits.clear();
    kv_cpu_c::TLB_flush();
    xlate_result r = run(c.laddr, 0, c.rw);
    ASSERT_TRUE(r.fault.raised);
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].reason, c.reason);
    EXPECT_EQ(exits[0].qualification, c.qualification);
    // Linear pages from 0x800 map in step to frames from 0x300: 0x00801010 gives 0x301010.
    EXPECT_EQ(exits[0].guest_paddr, 0x300000u + (c.laddr & 0x3fff)) << "with the page offset";
    EXPECT_EQ(exits[0].guest_laddr, c.laddr);
  }
  // A paging-structure entry the EPT does not map: not present, and the
  // exit says the access was part of a walk.
  exits.clear();
  kv_cpu_c::TLB_flush();
  poke32(kv_cpu.cr3 + (0x00c00000 >> 22) * 4, 0x00200000 | P | RW);
  xlate_result r = run(0x00c00000, 0, KV_READ);
  ASSERT_TRUE(r.fault.raised);
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].reason, 48u);
  // 0x100 is absent as the access was to a paging entry, and the permission bits are 0 as nothing
  // is mapped.
  EXPECT_EQ(exits[0].qualification, 1u | 0x80);
  EXPECT_EQ(exits[0].guest_paddr, 0x00200000u);
  // The debugger's walk refuses the same entries and never exits.
  kv_phy_address phy = 5;
  EXPECT_FALSE(kv_cpu_c::dbg_translate_guest_physical(0x301000, &phy, false));
  // A refusal has to replace the 5 put in beforehand.
  EXPECT_EQ(phy, 0u);
  EXPECT_FALSE(kv_cpu_c::dbg_xlate_linear2phy(0x00c00000, &phy, true));
  EXPECT_EQ(exits.size(), 1u);
}

TEST_F(PagingEpt, PageFaultReportsTheEventBeforeCr2) {
  kv_cpu.in_vmx_guest = 0;
  kv_cpu.vmcs.vmexec_ctrls3 = 0;
  legacy_mode();
  kv_cpu.cr2 = 0x1234;
  xlate_result r = run(0x00c01000, 3, KV_WRITE);
  ASSERT_TRUE(r.fault.raised);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, (unsigned)KV_HARDWARE_EXCEPTION);
  EXPECT_EQ(events[0].vector, (unsigned)KV_PF_EXCEPTION);
  // 6 is write (2) plus user (4); bit 0 is clear because the page is not present.
  EXPECT_EQ(events[0].error_code, 6u);
  EXPECT_TRUE(events[0].valid);
  EXPECT_EQ(events[0].qualification, 0x00c01000u);
  // A page fault that ends in a VM exit leaves CR2 alone, so the old value must still be here at
  // the report.
  EXPECT_EQ(events[0].cr2_at_call, 0x1234u);
  EXPECT_EQ(kv_cpu.cr2, 0x00c01000u);
}

}  // namespace
