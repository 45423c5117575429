// Page walks of the three paging modes against fixture page tables: the
// physical address or the page fault with its error code and CR2, accessed
// and dirty bits, the TLB fill rules, invalidation and the debugger's
// translation.
#include <gtest/gtest.h>

#include "cpu/instr.h"
#include "tests/cpu/paging_test_support.h"
#include "tests/memory/log_capture.h"
#include "core/sal/kavro/KavroMemory.h"

using namespace pgtest;

namespace {

struct xlate_t {
  fault_t fault;
  uint64_t paddr;
};

xlate_t xlate(uint64_t laddr, unsigned pl, unsigned rw) {
  static volatile uint64_t result;
  result = ~0ull;
  fault_t f = guarded([&] { result = kv_cpu_c::translate_linear(laddr, pl, rw); });
  return {f, result};
}

class PagingWalk : public PagingFixture {};

// Each level's index comes from its own nine address bits: pages that differ
// in one index only reach different frames, in the walk and in the debugger.
TEST_F(PagingWalk, LongModeIndexesEachLevelByItsOwnBits) {
  long_mode();
  const uint64_t base = (1ull << 39) | (2ull << 30) | (3ull << 21) | (4ull << 12);
  const uint64_t laddrs[] = {base,
                             base + (1ull << 12),
                             base + (1ull << 21),
                             base + (1ull << 30),
                             base + (1ull << 39),
                             0xffff800000000000ull | (511ull << 30) | (5ull << 12)};
  uint64_t frame = 0x400000;
  for (uint64_t la : laddrs) map4(la, frame += 0x1000, P | RW);
  frame = 0x400000;
  for (uint64_t la : laddrs) {
    frame += 0x1000;
    kv_phy_address dbg = 0;
    ASSERT_TRUE(kv_cpu_c::dbg_xlate_linear2phy(la + 0x123, &dbg, true)) << std::hex << la;
    EXPECT_EQ(dbg, frame + 0x123) << std::hex << la;
    xlate_t r = xlate(la + 0x123, 0, KV_READ);
    ASSERT_FALSE(r.fault.raised) << std::hex << la;
    EXPECT_EQ(r.paddr, frame + 0x123) << std::hex << la;
  }
}

TEST_F(PagingWalk, LegacyAndPaeTranslateAndSetAccessedThenDirty) {
  for (int mode = 0; mode < 3; mode++) {
    SCOPED_TRACE(mode);
    SetUp();
    uint64_t leaf;
    const uint32_t la = 0x00c03456;
    if (mode == 0) {
      legacy_mode();
      leaf = map2(la, 0x300000, P | RW | US);
    } else if (mode == 1) {
      pae_mode();
      leaf = map_pae(la, 0x300000, P | RW | US);
    } else {
      long_mode();
      leaf = map4(la, 0x300000, P | RW | US);
    }
    xlate_t r = xlate(la, 3, KV_READ);
    ASSERT_FALSE(r.fault.raised);
    EXPECT_EQ(r.paddr, 0x300456u);
    EXPECT_EQ(peek(leaf, 1) & (A | D), A);
    // The entry filled by a read refuses writes; the write walks again and
    // sets the dirty bit.
    kv_TLB_entry *e = kv_tlb_entry_of(la);
    EXPECT_EQ(e->lpf, la & ~0xfffull);
    EXPECT_EQ(e->accessBits & 3u, KV_TLB_REFUSE_WRITE);
    r = xlate(la, 3, KV_WRITE);
    ASSERT_FALSE(r.fault.raised);
    EXPECT_EQ(peek(leaf, 1) & (A | D), A | D);
    EXPECT_EQ(e->accessBits & 3u, 0u);
    // Stale translations keep serving until an invalidation: the next write hits.
    poke(leaf, "\x00", 1);
    r = xlate(la, 3, KV_WRITE);
    ASSERT_FALSE(r.fault.raised);
    EXPECT_EQ(r.paddr, 0x300456u);
    kv_cpu_c::TLB_invlpg(la);
    r = xlate(la, 3, KV_WRITE);
    ASSERT_TRUE(r.fault.raised);
    EXPECT_EQ(r.fault.error_code, 6u);
    TearDown();
  }
}

TEST_F(PagingWalk, FourLevelSetsAccessedTopDownAndNothingOnAFault) {
  long_mode();
  const uint64_t la = 0x7f0012345000ull;
  uint64_t leaf = map4(la, 0x500000, P | US);  // read-only user page
  xlate_t r = xlate(la, 3, KV_WRITE);
  ASSERT_TRUE(r.fault.raised);
  EXPECT_EQ(r.fault.vector, (unsigned)KV_PF_EXCEPTION);
  EXPECT_EQ(r.fault.error_code, 7u);
  EXPECT_EQ(kv_cpu.cr2, la);
  for (int level = 3; level >= 0; level--) EXPECT_EQ(peek64(entry4(la, level)) & A, 0u) << level;
  r = xlate(la, 3, KV_READ);
  ASSERT_FALSE(r.fault.raised);
  for (int level = 3; level >= 0; level--) EXPECT_EQ(peek64(entry4(la, level)) & A, A) << level;
  EXPECT_EQ(peek64(leaf) & D, 0u);
}

// One row: how the fixture maps the page, the access, the expected result.
struct fault_case_t {
  const char *what;
  int mode;  // 0 legacy, 1 PAE, 2 long
  uint64_t flags;
  int leaf;
  uint64_t upper;
  uint32_t cr0_wp, cr4_extra, efer_nxe, gib_pages;
  unsigned pl, rw;
  int error;  // -1: translates
};

TEST_F(PagingWalk, PageFaultErrorCodesByMode) {
  const uint64_t UP = P | RW | US;
  const fault_case_t cases[] = {
      {"legacy not present", 0, 0, 0, UP, 0, 0, 0, 0, 3, KV_READ, 4},
      {"legacy PDE not present", 0, P | RW, 0, RW | US, 0, 0, 0, 0, 0, KV_WRITE, 2},
      {"legacy user read of supervisor page", 0, P | RW, 0, UP, 0, 0, 0, 0, 3, KV_READ, 5},
      {"legacy user write to read-only page", 0, P | US, 0, UP, 0, 0, 0, 0, 3, KV_WRITE, 7},
      {"legacy supervisor write, WP clear", 0, P | US, 0, UP, 0, 0, 0, 0, 0, KV_WRITE, -1},
      {"legacy supervisor write, WP set", 0, P | US, 0, UP, 1, 0, 0, 0, 0, KV_WRITE, 3},
      {"legacy read-only PDE counts", 0, P | RW | US, 0, P | US, 0, 0, 0, 0, 3, KV_WRITE, 7},
      {"legacy 4M page", 0, P | RW | US, 1, 0, 0, KV_CR4_PSE_MASK, 0, 0, 3, KV_WRITE, -1},
      {"legacy 4M bit 21", 0, P | RW | (1u << 21), 1, 0, 0, KV_CR4_PSE_MASK, 0, 0, 0, KV_READ, 9},
      {"PAE not present", 1, 0, 0, UP, 0, 0, 0, 0, 0, KV_WRITE, 2},
      {"PAE PTE reserved bit 40", 1, P | RW | (1ull << 40), 0, UP, 0, 0, 0, 0, 3, KV_READ, 0xd},
      {"PAE bit 52 reserved without LMA", 1, P | RW | (1ull << 52), 0, UP, 0, 0, 1, 0, 0, KV_READ, 9},
      {"PAE NX without NXE is reserved", 1, P | RW | NX, 0, UP, 0, 0, 0, 0, 0, KV_READ, 9},
      {"PAE NX data read", 1, P | RW | NX, 0, UP, 0, 0, 1, 0, 0, KV_READ, -1},
      {"PAE NX fetch", 1, P | RW | NX, 0, UP, 0, 0, 1, 0, 0, KV_EXECUTE, 0x11},
      {"PAE NX fetch at CPL 3", 1, P | RW | US | NX, 0, UP, 0, 0, 1, 0, 3, KV_EXECUTE, 0x15},
      {"PAE NX in the PDE", 1, P | RW, 0, UP | NX, 0, 0, 1, 0, 0, KV_EXECUTE, 0x11},
      {"PAE 2M page", 1, P | RW, 1, 0, 0, 0, 0, 0, 0, KV_WRITE, -1},
      {"PAE 2M reserved bit 13", 1, P | RW | (1u << 13), 1, 0, 0, 0, 0, 0, 0, KV_READ, 9},
      {"long reserved bit in PML4", 2, P, 3, 0, 0, 0, 0, 0, 0, KV_READ, 9},
      {"long PS in PML4", 2, P | RW, 3, 0, 0, 0, 0, 0, 0, KV_READ, 9},
      {"long 1G without CPUID", 2, P | RW, 2, UP, 0, 0, 0, 0, 0, KV_READ, 9},
      {"long 1G page", 2, P | RW, 2, UP, 0, 0, 0, 1, 0, KV_WRITE, -1},
      {"long 1G reserved bit 29", 2, P | RW | (1u << 29), 2, UP, 0, 0, 0, 1, 0, KV_READ, 9},
      {"long 2M user write", 2, P | RW | US, 1, UP, 0, 0, 0, 0, 3, KV_WRITE, -1},
      {"long bit 52 is not reserved", 2, P | RW | (1ull << 52), 0, UP, 0, 0, 0, 0, 0, KV_READ, -1},
      {"long NX fetch", 2, P | RW | US | NX, 0, UP, 0, 0, 1, 0, 3, KV_EXECUTE, 0x15},
      {"long user fetch through supervisor PDPE", 2, P | RW | US, 0, P | RW, 0, 0, 0, 0, 3,
       KV_EXECUTE, 5},
  };
  for (const fault_case_t &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    const uint64_t la = 0x40005000;  // page 5 of a 1 GiB aligned region
    // Frames aligned for every page size the row may map.
    const uint64_t frame = c.leaf == 2 ? 0x40000000 : (c.leaf == 1 && c.mode == 0) ? 0x400000 : 0x600000;
    const uint64_t page_mask = c.leaf == 2 ? 0x3fffffff
                               : c.leaf == 1 ? (c.mode == 0 ? 0x3fffff : 0x1fffff)
                                             : 0xfff;
    if (c.mode == 0) {
      legacy_mode(c.cr4_extra & KV_CR4_PSE_MASK);
      map2((uint32_t)la, frame, (uint32_t)c.flags, c.leaf == 1, (uint32_t)c.upper);
    } else if (c.mode == 1) {
      pae_mode();
      map_pae((uint32_t)la, frame, c.flags, c.leaf, c.upper);
    } else if (c.what[5] == 'r') {
      long_mode();
      poke64(kv_cpu.cr3, (1ull << 45) | P);
    } else {
      long_mode();
      map4(la, frame, c.flags, c.leaf, c.upper);
    }
    kv_cpu.cr0.set_WP(c.cr0_wp);
    kv_cpu.efer.set_NXE(c.efer_nxe);
    if (c.gib_pages) kv_cpu.cpuid_ext_function[1].edx |= 1u << 26;
    kv_cpu.cr2 = 0;
    xlate_t r = xlate(la + 0x10, c.pl, c.rw);
    if (c.error < 0) {
      EXPECT_FALSE(r.fault.raised) << std::hex << r.fault.error_code;
      EXPECT_EQ(r.paddr, frame + ((la + 0x10) & page_mask));
    } else {
      ASSERT_TRUE(r.fault.raised);
      EXPECT_EQ(r.fault.vector, (unsigned)KV_PF_EXCEPTION);
      EXPECT_EQ(r.fault.error_code, (unsigned)c.error);
      EXPECT_EQ(kv_cpu.cr2, la + 0x10);
    }
    TearDown();
  }
}

TEST_F(PagingWalk, LegacyLargePageDetails) {
  // Without CR4.PSE a PDE with bit 7 set points to a page table.
  legacy_mode(false);
  uint64_t pte_addr = map2(0x00801000, 0x700000, P | RW);
  uint64_t pde_addr = kv_cpu.cr3 + (0x00801000 >> 22) * 4;
  poke32(pde_addr, peek32(pde_addr) | PS);
  xlate_t r = xlate(0x00801abc, 0, KV_READ);
  ASSERT_FALSE(r.fault.raised);
  EXPECT_EQ(r.paddr, 0x700abcu);
  EXPECT_EQ(peek32(pte_addr) & A, A);
  // With it, PDE bits 13-20 are physical bits 32-39 of a 4 MiB frame.
  SetUp();
  legacy_mode(true);
  map2(0x00c00000, 0x00400000 | (1u << 13) | (1u << 20), P | RW, true);
  r = xlate(0x00d23456, 0, KV_WRITE);
  ASSERT_FALSE(r.fault.raised);
  EXPECT_EQ(r.paddr, 0x8100400000ull + 0x123456);
  EXPECT_EQ(peek32(kv_cpu.cr3 + 3 * 4) & (A | D), A | D);
  EXPECT_TRUE(kv_cpu.TLB.split_large);
}

TEST_F(PagingWalk, FetchAfterDataReadWalksAgainForNx) {
  pae_mode();
  kv_cpu.efer.set_NXE(1);
  map_pae(0x2000, 0x300000, P | RW | NX);
  ASSERT_FALSE(xlate(0x2000, 0, KV_READ).fault.raised);
  EXPECT_TRUE(kv_tlb_entry_of(0x2000)->accessBits & KV_TLB_REFUSE_FETCH);
  xlate_t r = xlate(0x2000, 0, KV_EXECUTE);
  ASSERT_TRUE(r.fault.raised);
  EXPECT_EQ(r.fault.error_code, 0x11u);
  // A cached PDPTE with NX set is reserved, NXE or not.
  SetUp();
  pae_mode();
  kv_cpu.efer.set_NXE(1);
  map_pae(0x2000, 0x300000, P | RW);
  kv_cpu.PDPTR_CACHE.entry[0] |= NX;
  r = xlate(0x2000, 0, KV_READ);
  ASSERT_TRUE(r.fault.raised);
  EXPECT_EQ(r.fault.error_code, 9u);
}

TEST_F(PagingWalk, PdptrCheckAndReload) {
  pae_mode();
  map_pae(0x1000, 0x300000, P | RW);
  uint64_t saved[4];
  memcpy(saved, kv_cpu.PDPTR_CACHE.entry, sizeof(saved));
  // A present PDPTE with a reserved bit is refused and the cache is kept;
  // the same bits in an absent entry do not count.
  poke64(kv_cpu.cr3 + 8, P | RW);
  EXPECT_FALSE(kv_cpu_c::CheckPDPTR(kv_cpu.cr3));
  EXPECT_EQ(memcmp(saved, kv_cpu.PDPTR_CACHE.entry, sizeof(saved)), 0);
  poke64(kv_cpu.cr3 + 8, RW | (1ull << 45));
  EXPECT_TRUE(kv_cpu_c::CheckPDPTR(kv_cpu.cr3));
  // An unloaded cache is reported and reloaded at the walk.
  kv_log_capture_c log(&kv_cpu);
  kv_cpu.PDPTR_CACHE.valid = 0;
  xlate_t r = xlate(0x1000, 0, KV_READ);
  ASSERT_FALSE(r.fault.raised);
  EXPECT_EQ(r.paddr, 0x300000u);
  EXPECT_TRUE(log.has("PDPTR_CACHE not valid !"));
  // A bad table then raises #GP(0).
  kv_cpu_c::TLB_flush();
  kv_cpu.PDPTR_CACHE.valid = 0;
  poke64(kv_cpu.cr3, peek64(kv_cpu.cr3) | (1ull << 50));
  r = xlate(0x1000, 0, KV_READ);
  ASSERT_TRUE(r.fault.raised);
  EXPECT_EQ(r.fault.vector, (unsigned)KV_GP_EXCEPTION);
  EXPECT_TRUE(log.has("translate_linear_PAE(): PDPTR check failed !"));
}

TEST_F(PagingWalk, PagingOffFillsIdentityEntriesWithHostPointers) {
  kv_cpu.cr0.val32 = KV_CR0_PE_MASK;
  xlate_t r = xlate(0x123456, 3, KV_WRITE);
  ASSERT_FALSE(r.fault.raised);
  EXPECT_EQ(r.paddr, 0x123456u);
  kv_TLB_entry *e = kv_tlb_entry_of(0x123456);
  EXPECT_EQ(e->lpf, 0x123000u);
  EXPECT_EQ(e->hostPageAddr, (uintptr_t)kv_mem.getHostMemAddr(&kv_cpu, 0x123000, KV_WRITE));
  EXPECT_EQ(e->accessBits, 0u);
  // Beyond guest RAM there is no host pointer: bit 11 keeps the entry off
  // the accessors' fast path, but translation still hits.
  r = xlate(0x7f000010, 0, KV_WRITE);
  ASSERT_FALSE(r.fault.raised);
  e = kv_tlb_entry_of(0x7f000010);
  EXPECT_EQ(e->lpf, 0x7f000800u);
  EXPECT_EQ(e->hostPageAddr, 0u);
  EXPECT_EQ(xlate(0x7f000020, 0, KV_WRITE).paddr, 0x7f000020u);
}

TEST_F(PagingWalk, InvalidationGlobalPagesAndLargePages) {
  long_mode();
  kv_cpu.cr4.set_PGE(1);
  map4(0x1000, 0x300000, P | RW | G);
  map4(0x2000, 0x301000, P | RW);
  map4(0x40000000, 0x800000, P | RW, 1);  // 2 MiB
  ASSERT_FALSE(xlate(0x1000, 0, KV_WRITE).fault.raised);
  ASSERT_FALSE(xlate(0x2000, 0, KV_WRITE).fault.raised);
  EXPECT_TRUE(kv_tlb_entry_of(0x1000)->accessBits & KV_TLB_GLOBAL);
  EXPECT_FALSE(kv_tlb_entry_of(0x2000)->accessBits & KV_TLB_GLOBAL);
  kv_cpu.eipPageWindowSize = 0x1000;
  kv_cpu.monitor.armed = 1;
  kv_cpu_c::TLB_flushNonGlobal();
  EXPECT_EQ(kv_tlb_entry_of(0x1000)->lpf, 0x1000u);
  EXPECT_EQ(kv_tlb_entry_of(0x2000)->lpf, KV_TLB_INVALID);
  EXPECT_EQ(kv_cpu.eipPageWindowSize, 0u);
  EXPECT_EQ(kv_cpu.monitor.armed, 0u);
  kv_cpu_c::TLB_flush();
  EXPECT_EQ(kv_tlb_entry_of(0x1000)->lpf, KV_TLB_INVALID);

  // A large page is found by its covering range, from any 4 KiB page in it.
  ASSERT_FALSE(xlate(0x40005000, 0, KV_READ).fault.raised);
  ASSERT_FALSE(xlate(0x2000, 0, KV_READ).fault.raised);
  EXPECT_TRUE(kv_cpu.TLB.split_large);
  kv_cpu.eipPageWindowSize = 0x1000;
  kv_cpu.monitor.armed = 1;
  kv_cpu_c::TLB_invlpg(0x40100000);
  EXPECT_EQ(kv_tlb_entry_of(0x40005000)->lpf, KV_TLB_INVALID);
  EXPECT_EQ(kv_tlb_entry_of(0x2000)->lpf, 0x2000u);
  EXPECT_FALSE(kv_cpu.TLB.split_large);
  EXPECT_EQ(kv_cpu.eipPageWindowSize, 0u);
  EXPECT_EQ(kv_cpu.monitor.armed, 0u);
  // Without large pages only the address's own entry is looked at.
  kv_cpu_c::TLB_invlpg(0x2000 + 0x400000);  // same index, other page
  EXPECT_EQ(kv_tlb_entry_of(0x2000)->lpf, 0x2000u);
  kv_cpu_c::TLB_invlpg(0x2fff);
  EXPECT_EQ(kv_tlb_entry_of(0x2000)->lpf, KV_TLB_INVALID);
}

TEST_F(PagingWalk, FrameLinksReachTheTlb) {
  ASSERT_FALSE(xlate(0x5000, 0, KV_READ).fault.raised);
  kv_pc_system.invlpg(0x5000);
  EXPECT_EQ(kv_tlb_entry_of(0x5000)->lpf, KV_TLB_INVALID);
  ASSERT_FALSE(xlate(0x5000, 0, KV_READ).fault.raised);
  kv_pc_system.MemoryMappingChanged();
  EXPECT_EQ(kv_tlb_entry_of(0x5000)->lpf, KV_TLB_INVALID);
}

uint64_t invlpg_eaddr;
uint64_t resolve_fixed(kvInstruction_c *) { return invlpg_eaddr; }

TEST_F(PagingWalk, InvlpgInstruction) {
  kvInstruction_c i;
  memset(&i, 0, sizeof(i));
  i.ResolveModrm = resolve_fixed;
  i.metaData[KV_INSTR_METADATA_SEG] = KV_SEG_REG_FS;
  set_segment(KV_SEG_REG_FS, 0x10000, 0xffffffff, 3);
  invlpg_eaddr = 0x3000;
  ASSERT_FALSE(xlate(0x13000, 0, KV_READ).fault.raised);
  // CPL 3 outside real mode: #GP(0), nothing invalidated.
  set_cpl(3);
  fault_t f = guarded([&] { kv_cpu_c::INVLPG(&i); });
  ASSERT_TRUE(f.raised);
  EXPECT_EQ(f.vector, (unsigned)KV_GP_EXCEPTION);
  EXPECT_EQ(kv_tlb_entry_of(0x13000)->lpf, 0x13000u);
  set_cpl(0);
  EXPECT_FALSE(guarded([&] { kv_cpu_c::INVLPG(&i); }).raised);
  EXPECT_EQ(kv_tlb_entry_of(0x13000)->lpf, KV_TLB_INVALID);
  // 64-bit mode: FS adds its base; a non-canonical address does nothing.
  long_mode();
  map4(0x13000, 0x300000, P | RW);
  ASSERT_FALSE(xlate(0x13000, 0, KV_READ).fault.raised);
  set_segment(KV_SEG_REG_FS, 0x0000800000000000ull - 0x3000, 0, 3);
  invlpg_eaddr = 0x3000;
  EXPECT_FALSE(guarded([&] { kv_cpu_c::INVLPG(&i); }).raised);
  EXPECT_EQ(kv_tlb_entry_of(0x13000)->lpf, 0x13000u);
  set_segment(KV_SEG_REG_FS, 0x10000, 0, 3);
  EXPECT_FALSE(guarded([&] { kv_cpu_c::INVLPG(&i); }).raised);
  EXPECT_EQ(kv_tlb_entry_of(0x13000)->lpf, KV_TLB_INVALID);
}

TEST_F(PagingWalk, DebuggerTranslation) {
  kv_phy_address phy = 1;
  // Paging off: identity.
  EXPECT_TRUE(kv_cpu_c::dbg_xlate_linear2phy(0xdeadbeef, &phy, false));
  EXPECT_EQ(phy, 0xdeadbeefu);

  long_mode();
  uint64_t leaf = map4(0x7000, 0x300000, P | RW);
  map4(0x40000000, 0x800000, P | RW, 1);
  EXPECT_FALSE(kv_cpu_c::dbg_xlate_linear2phy(0x9000, &phy, false));
  EXPECT_EQ(phy, 0u);
  EXPECT_FALSE(kv_cpu_c::dbg_xlate_linear2phy(0xffff800000000000ull, &phy, false));
  EXPECT_TRUE(kv_cpu_c::dbg_xlate_linear2phy(0x7abc, &phy, false));
  EXPECT_EQ(phy, 0x300abcu);
  EXPECT_TRUE(kv_cpu_c::dbg_xlate_linear2phy(0x40123456, &phy, false));
  EXPECT_EQ(phy, 0x923456u);
  // No accessed bit, no TLB fill.
  EXPECT_EQ(peek64(leaf) & A, 0u);
  EXPECT_EQ(kv_tlb_entry_of(0x7000)->lpf, KV_TLB_INVALID);
  // A stale TLB entry answers unless verbose asks for the walk.
  ASSERT_FALSE(xlate(0x7000, 0, KV_READ).fault.raised);
  poke64(leaf, 0x310000 | P | RW);
  EXPECT_TRUE(kv_cpu_c::dbg_xlate_linear2phy(0x7abc, &phy, false));
  EXPECT_EQ(phy, 0x300abcu);
  EXPECT_TRUE(kv_cpu_c::dbg_xlate_linear2phy(0x7abc, &phy, true));
  EXPECT_EQ(phy, 0x310abcu);
  // A reserved bit in an entry gives no translation.
  poke64(leaf, 0x310000 | P | (1ull << 41));
  EXPECT_FALSE(kv_cpu_c::dbg_xlate_linear2phy(0x7abc, &phy, true));

  // PAE: an unloaded PDPTR cache gives no translation.
  SetUp();
  pae_mode();
  map_pae(0x7000, 0x300000, P | RW);
  EXPECT_TRUE(kv_cpu_c::dbg_xlate_linear2phy(0x7001, &phy, true));
  EXPECT_EQ(phy, 0x300001u);
  kv_cpu.PDPTR_CACHE.valid = 0;
  EXPECT_FALSE(kv_cpu_c::dbg_xlate_linear2phy(0x7001, &phy, true));

  // Legacy, 4 MiB pages only with CR4.PSE.
  SetUp();
  legacy_mode(true);
  map2(0x00400000, 0x00c00000, P | RW, true);
  EXPECT_TRUE(kv_cpu_c::dbg_xlate_linear2phy(0x00412345, &phy, true));
  EXPECT_EQ(phy, 0x00c12345u);
  EXPECT_FALSE(kv_cpu_c::dbg_xlate_linear2phy(0x00812345, &phy, true));
  EXPECT_EQ(phy, 0u);
}

// The framework's memory manager translates through the same walk, for the
// tracer's data of accesses that cross into another page: no accessed bit
// set, no fault, no TLB entry.
TEST_F(PagingWalk, FrameworkMemoryManagerTranslatesWithoutSideEffects) {
  tesk::KavroMemoryManager mm;
  tesk::guest_address_t phy = 0;
  EXPECT_TRUE(mm.translateLinear(0x12345, &phy));  // paging off: identity
  EXPECT_EQ(phy, 0x12345u);
  legacy_mode();
  const uint64_t leaf = map2(0x00c03000, 0x300000, P | RW | US);
  EXPECT_TRUE(mm.translateLinear(0x00c03ffe, &phy));
  EXPECT_EQ(phy, 0x300ffeu);
  EXPECT_FALSE(mm.translateLinear(0x00c04000, &phy));
  EXPECT_EQ(peek32(leaf) & A, 0u);
  EXPECT_EQ(kv_cpu.cr2, 0u);  // no page fault recorded
}

}  // namespace
