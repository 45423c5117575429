// Support for the paging and accessor tests: a 32 MiB guest memory, a clean
// processor state, page-table builders for the three walks, and a guard that
// catches a raised guest exception.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "cpu/cpu.h"
#include "cpu/tlb.h"
#include "memory/memory.h"
#include "pc_system.h"
#include "support/kv_guarded.h"

namespace pgtest {

const uint64_t P = 1, RW = 2, US = 4, PWT = 8, A = 0x20, D = 0x40, PS = 0x80, G = 0x100;
const uint64_t NX = 1ull << 63;
const uint64_t MiB = 0x100000;

using fault_t = kvtest::guest_fault_t;
using kvtest::guarded;

inline void poke(uint64_t a, const void *v, unsigned n) {
  ASSERT_TRUE(kv_mem.dbg_set_mem(a, n, (const uint8_t *)v));
}
inline void poke32(uint64_t a, uint32_t v) { poke(a, &v, 4); }
inline void poke64(uint64_t a, uint64_t v) { poke(a, &v, 8); }
inline uint64_t peek(uint64_t a, unsigned n) {
  uint64_t v = 0;
  EXPECT_TRUE(kv_mem.dbg_fetch_mem(&kv_cpu, a, n, (uint8_t *)&v));
  return v;
}
inline uint64_t peek64(uint64_t a) { return peek(a, 8); }
inline uint32_t peek32(uint64_t a) { return (uint32_t)peek(a, 4); }

// A flat data or code segment as its descriptor cache holds it.
inline void set_segment(unsigned s, uint64_t base, uint32_t limit, unsigned type, unsigned d_b = 1,
                        uint16_t selector = 0x10) {
  kv_segment_reg_t &r = kv_cpu.sregs[s];
  memset(&r, 0, sizeof(r));
  r.selector.value = selector;
  r.selector.index = selector >> 3;
  r.selector.rpl = selector & 3;
  r.cache.valid = SegValidCache;
  r.cache.p = 1;
  r.cache.segment = 1;
  r.cache.type = (uint8_t)type;
  r.cache.dpl = selector & 3;
  r.cache.u.segment.base = base;
  r.cache.u.segment.limit_scaled = limit;
  r.cache.u.segment.d_b = d_b;
}

inline void set_cpl(unsigned cpl) {
  kv_cpu.sregs[KV_SEG_REG_CS].selector.rpl = (uint8_t)cpl;
  kv_cpu.user_pl = (cpl == 3);
}

// A fresh 32 MiB guest memory and a processor in protected mode with the
// general registers clear, no paging, no alignment checks and no PDPTEs
// cached.
inline void fresh_protected_machine() {
  kv_pc_system.set_enable_a20(1);
  kv_mem.new_init();
  kv_mem.cleanup_memory();
  kv_mem.init_memory(32 * MiB, 32 * MiB);
  memset(kv_cpu.gen_reg, 0, sizeof(kv_cpu.gen_reg));
  kv_cpu.cr0.val32 = KV_CR0_PE_MASK;
  kv_cpu.cr3 = 0;
  kv_cpu.cr4.val32 = 0;
  kv_cpu.efer.val32 = 0;
  kv_cpu.cpu_mode = KV_MODE_IA32_PROTECTED;
  kv_cpu.alignment_check_mask = 0;
  kv_cpu.PDPTR_CACHE.valid = 0;
}

class PagingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_links = kv_cpu_links;
    kv_cpu_links_t links = kv_cpu_links;
    kv_cpu_c::paging_links(&links);
    kv_set_cpu_links(&links);
    fresh_protected_machine();
    kv_cpu.cr2 = 0;
    kv_cpu.in_vmx_guest = 0;
    memset(kv_cpu.cpuid_ext_function, 0, sizeof(kv_cpu.cpuid_ext_function));
    for (unsigned s = 0; s < 6; s++) set_segment(s, 0, 0xffffffff, s == KV_SEG_REG_CS ? 11 : 3);
    set_cpl(0);
    kv_cpu_c::TLB_flush();
    next_table = 0x100000;
  }
  void TearDown() override {
    kv_cpu_c::TLB_flush();
    kv_mem.new_init();
    kv_mem.cleanup_memory();
    kv_set_cpu_links(&saved_links);
    kv_cpu.cr0.val32 = 0;
    kv_cpu.cr4.val32 = 0;
    kv_cpu.efer.val32 = 0;
  }

  // A zeroed 4 KiB page for a paging structure.
  uint64_t new_table() {
    uint64_t t = next_table;
    next_table += 0x1000;
    static const uint8_t zero[0x1000] = {};
    poke(t, zero, sizeof(zero));
    return t;
  }

  // Paging modes: legacy two-level, PAE (PDPTEs loaded into the cache) and
  // four-level long mode.
  void legacy_mode(bool pse = false) {
    kv_cpu.cr3 = new_table();
    kv_cpu.cr0.val32 |= KV_CR0_PG_MASK;
    kv_cpu.cr4.set_PSE(pse);
  }
  void pae_mode() {
    kv_cpu.cr3 = new_table();
    kv_cpu.cr0.val32 |= KV_CR0_PG_MASK;
    kv_cpu.cr4.set_PAE(1);
  }
  void long_mode() {
    kv_cpu.cr3 = new_table();
    kv_cpu.cr0.val32 |= KV_CR0_PG_MASK;
    kv_cpu.cr4.set_PAE(1);
    kv_cpu.efer.set_LME(1);
    kv_cpu.efer.set_LMA(1);
    kv_cpu.cpu_mode = KV_MODE_LONG_64;
  }

  // Two-level: upper is the PDE's flags; big maps a 4 MiB page.
  uint64_t map2(uint32_t laddr, uint64_t frame, uint32_t flags, bool big = false,
                uint32_t upper = P | RW | US) {
    uint64_t pde_addr = (kv_cpu.cr3 & 0xfffff000) + ((laddr >> 22) * 4);
    if (big) {
      poke32(pde_addr, (uint32_t)frame | flags | PS);
      return pde_addr;
    }
    uint32_t pde = peek32(pde_addr);
    if (!(pde & 1)) pde = (uint32_t)new_table() | upper;
    poke32(pde_addr, pde);
    uint64_t pte_addr = (pde & 0xfffff000) + ((laddr >> 12) & 0x3ff) * 4;
    poke32(pte_addr, (uint32_t)frame | flags);
    return pte_addr;
  }

  // PAE: the PDPTE (present only) is created in the table CR3 names and the
  // cache reloaded; leaf 1 maps a 2 MiB page.
  uint64_t map_pae(uint32_t laddr, uint64_t frame, uint64_t flags, int leaf = 0,
                   uint64_t upper = P | RW | US) {
    uint64_t pdpte_addr = (kv_cpu.cr3 & ~0x1full) + ((laddr >> 30) & 3) * 8;
    uint64_t pdpte = peek64(pdpte_addr);
    if (!(pdpte & 1)) pdpte = new_table() | P;
    poke64(pdpte_addr, pdpte);
    EXPECT_TRUE(kv_cpu_c::CheckPDPTR(kv_cpu.cr3));
    uint64_t pde_addr = (pdpte & 0xffffffffff000ull) + ((laddr >> 21) & 0x1ff) * 8;
    if (leaf == 1) {
      poke64(pde_addr, frame | flags | PS);
      return pde_addr;
    }
    uint64_t pde = peek64(pde_addr);
    if (!(pde & 1)) pde = new_table() | upper;
    poke64(pde_addr, pde);
    uint64_t pte_addr = (pde & 0xffffffffff000ull) + ((laddr >> 12) & 0x1ff) * 8;
    poke64(pte_addr, frame | flags);
    return pte_addr;
  }

  // Four-level: the entry at `leaf` (0 PTE, 1 PDE, 2 PDPE, 3 PML4) gets
  // frame | flags (with PS above level 0); the levels above get `upper`.
  // Returns the leaf entry's address.
  uint64_t map4(uint64_t laddr, uint64_t frame, uint64_t flags, int leaf = 0,
                uint64_t upper = P | RW | US) {
    uint64_t table = kv_cpu.cr3 & 0xffffffffff000ull;
    for (int level = 3; level > leaf; level--) {
      uint64_t ea = table + ((laddr >> (12 + 9 * level)) & 0x1ff) * 8;
      uint64_t e = peek64(ea);
      if (!(e & 1)) e = new_table() | upper;
      poke64(ea, e);
      table = e & 0xffffffffff000ull;
    }
    uint64_t ea = table + ((laddr >> (12 + 9 * leaf)) & 0x1ff) * 8;
    poke64(ea, frame | flags | (leaf > 0 ? PS : 0));
    return ea;
  }
  // Address of the entry of `laddr` at `level` of the four-level tables.
  uint64_t entry4(uint64_t laddr, int level) {
    uint64_t table = kv_cpu.cr3 & 0xffffffffff000ull;
    for (int l = 3; l > level; l--)
      table = peek64(table + ((laddr >> (12 + 9 * l)) & 0x1ff) * 8) & 0xffffffffff000ull;
    return table + ((laddr >> (12 + 9 * level)) & 0x1ff) * 8;
  }

  uint64_t next_table = 0;
  kv_cpu_links_t saved_links = {};
};

}  // namespace pgtest
