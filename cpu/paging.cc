// Paging: the TLB fill, the legacy, PAE and four-level walks with their
// privilege and reserved-bit tests, page faults, the PAE PDPTR cache, the
// EPT walk of a VMX guest, the debugger's side-effect-free translations, the
// routing of the processor's own physical accesses, and TLB invalidation.
#include <cstring>

#include "cpu/access.h"
#include "cpu/cpu.h"
#include "cpu/instr.h"
#include "cpu/tlb.h"
#include "memory/memory.h"
#include "pc_system.h"

namespace {

// Allowed accesses by WP << 4 | user << 3 | U/S << 2 | R/W << 1 | write.
const uint8_t priv_check[32] = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 0, 1, 1,
                                1, 0, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 1};

const char *const kv_paging_level[4] = {"PTE", "PDE", "PDPE", "PML4"};

const uint64_t PAGE_ACCESSED = 0x20;
const uint64_t PAGE_DIRTY = 0x40;
const uint64_t PAGE_PS = 0x80;
const uint64_t PAGE_GLOBAL = 0x100;

// PDPTEs of PAE paging: bits 1-2, 5-8 and 40-63 are reserved (NX included).
const uint64_t PAE_PDPTE_RESERVED = KV_CONST64(0xffffff00000001e6);
const uint64_t PAE_PDE2M_RESERVED = KV_CONST64(0x000fff00001fe000);
const uint64_t PDPE1G_RESERVED = KV_CONST64(0x000fff003fffe000);
const uint64_t LEGACY_PAE_HIGH_RESERVED = KV_CONST64(0x7ff0000000000000);
const uint64_t PAGE_NX = KV_CONST64(0x8000000000000000);

// Byte offset of the entry that translates laddr at a walk level:
// index bits 12 + 9 * level .. 20 + 9 * level, 8 bytes per entry.
inline uint64_t entry_offset(uint64_t laddr, unsigned level) {
  return (laddr >> (9 + 9 * level)) & 0xff8;
}

inline bool ept_enabled() {
  return kv_cpu.in_vmx_guest && (kv_cpu.vmcs.vmexec_ctrls3 & 0x2);
}

inline bool cpuid_1g_pages() { return (kv_cpu.cpuid_ext_function[1].edx >> 26) & 1; }

// Address of a paging-structure entry, through EPT in a VMX guest.
inline kv_phy_address walk_entry_addr(kv_phy_address a, uint64_t laddr) {
  if (KV_UNLIKELY(ept_enabled())) return kv_cpu_c::translate_guest_physical(a, laddr, 1, 1, KV_READ);
  return a;
}

inline uint64_t read_entry64(kv_phy_address a) {
  uint64_t v;
  kv_cpu_c::access_read_physical(a, 8, &v);
  return v;
}
inline void write_entry64(kv_phy_address a, uint64_t v) { kv_cpu_c::access_write_physical(a, 8, &v); }

inline bool priv_allowed(uint32_t combined, unsigned user, unsigned write) {
  return priv_check[(kv_cpu.cr0.get_WP() << 4) | (user << 3) | (combined & 6) | write];
}

// Sets the leaf's accessed bit, and its dirty bit for a write, writing the
// entry back only when one of them changes.
inline void update_leaf64(kv_phy_address a, uint64_t entry, unsigned write) {
  uint64_t want = PAGE_ACCESSED | (write ? PAGE_DIRTY : 0);
  if ((entry & want) != want) write_entry64(a, entry | want);
}

bool dbg_read_phys64(kv_phy_address a, uint64_t *v, bool ept) {
  if (ept && !kv_cpu_c::dbg_translate_guest_physical(a, &a, false)) return false;
  kv_mem.readPhysicalPage(&kv_cpu, a, 8, v);
  return true;
}

}  // namespace

// ------------------------------------------------------------ translation

kv_phy_address kv_cpu_c::translate_linear(uint64_t laddr, unsigned curr_pl, unsigned rw) {
  unsigned user = (curr_pl == 3);
  unsigned write = rw & 1;
  unsigned fetch = (rw == KV_EXECUTE);
  uint64_t lpf = KV_LPF_OF(laddr);
  kv_TLB_entry *e = kv_tlb_entry_of(laddr);
  uint32_t refuse = (user ? KV_TLB_REFUSE_USER : 0) | (write ? KV_TLB_REFUSE_WRITE : 0) |
                    (fetch ? KV_TLB_REFUSE_FETCH : 0);
  if ((e->lpf & ~KV_TLB_NO_HOST_PTR) == lpf && !(e->accessBits & refuse))
    return e->ppf | (laddr & 0xfff);

  kv_phy_address frame;
  uint32_t lpf_mask = 0xfff;
  uint32_t combined = 6;
  if (!kv_cpu.cr0.get_PG()) {
    frame = lpf;
  } else {
    if (kv_cpu.logs_debug())
      kv_cpu.ldebug("page walk for address 0x%016lx", (unsigned long)laddr);
    if (kv_cpu.cr4.get_PAE()) {
      frame = translate_linear_PAE(laddr, lpf_mask, combined, curr_pl, rw);
      if (lpf_mask > 0xfff) kv_cpu.TLB.split_large = 1;
    } else {
      frame = translate_linear_legacy(laddr, lpf_mask, combined, curr_pl, rw);
    }
  }
  // The walk gets the whole guest-physical address: an EPT exit reports it
  // with its page offset.
  if (KV_UNLIKELY(ept_enabled()))
    frame = translate_guest_physical(frame | (laddr & 0xfff), laddr, 1, 0, rw) & ~KV_CONST64(0xfff);

  uint32_t bits;
  if (!(combined & 4))
    bits = write ? KV_TLB_REFUSE_USER : (KV_TLB_REFUSE_USER | KV_TLB_REFUSE_WRITE);
  else
    bits = (write && (combined & 2)) ? 0 : KV_TLB_REFUSE_WRITE;
  if (combined & PAGE_GLOBAL) bits |= KV_TLB_GLOBAL;
  // A fetch through a page first reached by data walks again and meets NX.
  if (kv_cpu.cr4.get_PAE() && !fetch) bits |= KV_TLB_REFUSE_FETCH;
  if (*kv_page_write_stamp(frame)) bits |= KV_TLB_HOLDS_CODE;

  e->lpf = lpf | KV_TLB_NO_HOST_PTR;
  e->ppf = frame;
  e->lpf_mask = lpf_mask;
  e->accessBits = bits;
  e->hostPageAddr = 0;
  if (!(kv_cpu.in_vmx_guest && is_virtual_apic_page(frame)) && !lapic_is_selected(frame)) {
    uint8_t *host = kv_mem.getHostMemAddr(&kv_cpu, frame, rw);
    if (host) {
      e->hostPageAddr = (uintptr_t)host;
      e->lpf = lpf;
    }
  }
  return frame | (laddr & 0xfff);
}

kv_phy_address kv_cpu_c::translate_linear_legacy(uint64_t laddr, uint32_t &lpf_mask,
                                                 uint32_t &combined, unsigned curr_pl,
                                                 unsigned rw) {
  unsigned user = (curr_pl == 3), write = rw & 1;
  kv_phy_address pde_addr =
      walk_entry_addr((kv_cpu.cr3 & 0xfffff000) | ((laddr >> 20) & 0xffc), laddr);
  uint32_t pde;
  access_read_physical(pde_addr, 4, &pde);
  if (!(pde & 1)) {
    kv_cpu.ldebug("PDE: entry not present");
    page_fault(0, laddr, user, rw);
  }
  if ((pde & PAGE_PS) && kv_cpu.cr4.get_PSE()) {
    if (pde & 0x200000) {
      kv_cpu.ldebug("PSE PDE4M: reserved bit is set: PDE=0x%08x", pde);
      page_fault(9, laddr, user, rw);
    }
    combined = pde & 6;
    if (!priv_allowed(combined, user, write)) page_fault(1, laddr, user, rw);
    if (kv_cpu.cr4.get_PGE()) combined |= pde & PAGE_GLOBAL;
    uint32_t want = PAGE_ACCESSED | (write ? PAGE_DIRTY : 0);
    if ((pde & want) != want) {
      pde |= want;
      access_write_physical(pde_addr, 4, &pde);
    }
    lpf_mask = 0x3fffff;
    kv_cpu.TLB.split_large = 1;
    return (pde & 0xffc00000) | (laddr & 0x3ff000) | (((uint64_t)pde << 19) & KV_CONST64(0x1ff00000000));
  }
  kv_phy_address pte_addr = walk_entry_addr((pde & 0xfffff000) | ((laddr >> 10) & 0xffc), laddr);
  uint32_t pte;
  access_read_physical(pte_addr, 4, &pte);
  if (!(pte & 1)) {
    kv_cpu.ldebug("PTE: entry not present");
    page_fault(0, laddr, user, rw);
  }
  combined = pde & pte & 6;
  if (!priv_allowed(combined, user, write)) page_fault(1, laddr, user, rw);
  if (kv_cpu.cr4.get_PGE()) combined |= pte & PAGE_GLOBAL;
  if (!(pde & PAGE_ACCESSED)) {
    pde |= PAGE_ACCESSED;
    access_write_physical(pde_addr, 4, &pde);
  }
  uint32_t want = PAGE_ACCESSED | (write ? PAGE_DIRTY : 0);
  if ((pte & want) != want) {
    pte |= want;
    access_write_physical(pte_addr, 4, &pte);
  }
  lpf_mask = 0xfff;
  return pte & 0xfffff000;
}

int kv_cpu_c::check_entry_PAE(const char *name, uint64_t entry, uint64_t reserved, unsigned rw,
                              bool *nx_fault) {
  if (!(entry & 1)) {
    kv_cpu.ldebug("%s: entry not present", name);
    return 0;
  }
  if ((entry & reserved) || (!kv_cpu.efer.get_LMA() && (entry & LEGACY_PAE_HIGH_RESERVED))) {
    kv_cpu.ldebug("%s: reserved bit is set %08x:%08x", name, (unsigned)(entry >> 32),
                  (unsigned)entry);
    return 9;
  }
  if (entry & PAGE_NX) {
    if (!kv_cpu.efer.get_NXE()) {
      kv_cpu.ldebug("%s: NX bit set when EFER.NXE is disabled", name);
      return 9;
    }
    if (rw == KV_EXECUTE) {
      kv_cpu.ldebug("%s: non-executable page fault occured", name);
      *nx_fault = true;
    }
  }
  return -1;
}

kv_phy_address kv_cpu_c::translate_linear_PAE(uint64_t laddr, uint32_t &lpf_mask,
                                              uint32_t &combined, unsigned curr_pl, unsigned rw) {
  if (kv_cpu.efer.get_LMA()) return translate_linear_long_mode(laddr, lpf_mask, combined, curr_pl, rw);
  unsigned user = (curr_pl == 3), write = rw & 1;
  bool nx_fault = false;
  combined = 6;
  if (!kv_cpu.PDPTR_CACHE.valid) {
    kv_cpu.panic("PDPTR_CACHE not valid !");
    if (!CheckPDPTR(kv_cpu.cr3)) {
      kv_cpu.error("translate_linear_PAE(): PDPTR check failed !");
      exception(KV_GP_EXCEPTION, 0);
    }
  }
  uint64_t pdpe = kv_cpu.PDPTR_CACHE.entry[(laddr >> 30) & 3];
  int r = check_entry_PAE("PDPE", pdpe, PAE_PDPTE_RESERVED, rw, &nx_fault);
  if (r >= 0) page_fault(r, laddr, user, rw);

  kv_phy_address pde_addr = walk_entry_addr((pdpe & KV_PAGING_FRAME_MASK) | entry_offset(laddr, 1), laddr);
  uint64_t pde = read_entry64(pde_addr);
  r = check_entry_PAE("PDE", pde, KV_PAGING_PHY_RESERVED, rw, &nx_fault);
  if (r >= 0) page_fault(r, laddr, user, rw);
  combined &= pde;

  kv_phy_address frame, leaf_addr;
  uint64_t leaf;
  if (pde & PAGE_PS) {
    if (pde & PAE_PDE2M_RESERVED) {
      kv_cpu.ldebug("PAE PDE2M: reserved bit is set PDE=%08x:%08x", (unsigned)(pde >> 32),
                    (unsigned)pde);
      page_fault(9, laddr, user, rw);
    }
    frame = (pde & KV_CONST64(0xfffffffe00000)) | (laddr & 0x1ff000);
    lpf_mask = 0x1fffff;
    leaf = pde;
    leaf_addr = pde_addr;
  } else {
    leaf_addr = walk_entry_addr((pde & KV_PAGING_FRAME_MASK) | entry_offset(laddr, 0), laddr);
    leaf = read_entry64(leaf_addr);
    r = check_entry_PAE("PTE", leaf, KV_PAGING_PHY_RESERVED, rw, &nx_fault);
    if (r >= 0) page_fault(r, laddr, user, rw);
    combined &= leaf;
    frame = leaf & KV_PAGING_FRAME_MASK;
    lpf_mask = 0xfff;
  }
  if (!priv_allowed(combined, user, write) || nx_fault) page_fault(1, laddr, user, rw);
  if (kv_cpu.cr4.get_PGE()) combined |= leaf & PAGE_GLOBAL;
  if (!(pde & PAGE_PS) && !(pde & PAGE_ACCESSED)) write_entry64(pde_addr, pde | PAGE_ACCESSED);
  update_leaf64(leaf_addr, leaf, write);
  return frame;
}

kv_phy_address kv_cpu_c::translate_linear_long_mode(uint64_t laddr, uint32_t &lpf_mask,
                                                    uint32_t &combined, unsigned curr_pl,
                                                    unsigned rw) {
  unsigned user = (curr_pl == 3), write = rw & 1;
  bool nx_fault = false;
  combined = 6;
  kv_phy_address base = kv_cpu.cr3 & KV_PAGING_FRAME_MASK;
  kv_phy_address entry_addr[4];
  uint64_t entry[4];
  kv_phy_address frame = 0;
  int leaf = 0;
  for (int level = 3; level >= 0; level--) {
    entry_addr[level] = walk_entry_addr(base + entry_offset(laddr, level), laddr);
    uint64_t e = entry[level] = read_entry64(entry_addr[level]);
    int r = check_entry_PAE(kv_paging_level[level], e, KV_PAGING_PHY_RESERVED, rw, &nx_fault);
    if (r >= 0) page_fault(r, laddr, user, rw);
    combined &= e;
    if (level == 0) {
      frame = e & KV_PAGING_FRAME_MASK;
      lpf_mask = 0xfff;
      leaf = 0;
      break;
    }
    if (e & PAGE_PS) {
      if (level == 3 || (level == 2 && !cpuid_1g_pages())) {
        kv_cpu.ldebug("%s: PS bit set !", kv_paging_level[level]);
        page_fault(9, laddr, user, rw);
      }
      if (level == 2) {
        if (e & PDPE1G_RESERVED) {
          kv_cpu.ldebug("PAE PDPE1G: reserved bit is set: PDPE=%08x:%08x", (unsigned)(e >> 32),
                        (unsigned)e);
          page_fault(9, laddr, user, rw);
        }
        frame = (e & KV_CONST64(0xfffffc0000000)) | (laddr & 0x3ffff000);
        lpf_mask = 0x3fffffff;
      } else {
        if (e & PAE_PDE2M_RESERVED) {
          kv_cpu.ldebug("PAE PDE2M: reserved bit is set PDE=%08x:%08x", (unsigned)(e >> 32),
                        (unsigned)e);
          page_fault(9, laddr, user, rw);
        }
        frame = (e & KV_CONST64(0xfffffffe00000)) | (laddr & 0x1ff000);
        lpf_mask = 0x1fffff;
      }
      leaf = level;
      break;
    }
    base = e & KV_PAGING_FRAME_MASK;
  }
  if (!priv_allowed(combined, user, write) || nx_fault) page_fault(1, laddr, user, rw);
  if (kv_cpu.cr4.get_PGE()) combined |= entry[leaf] & PAGE_GLOBAL;
  for (int level = 3; level > leaf; level--)
    if (!(entry[level] & PAGE_ACCESSED)) write_entry64(entry_addr[level], entry[level] | PAGE_ACCESSED);
  update_leaf64(entry_addr[leaf], entry[leaf], write);
  return frame;
}

void kv_cpu_c::page_fault(unsigned fault, uint64_t laddr, unsigned user, unsigned rw) {
  unsigned error_code = fault | (user << 2) | ((rw & 1) << 1);
  if (kv_cpu.cr4.get_PAE() && kv_cpu.efer.get_NXE() && rw == KV_EXECUTE) error_code |= 0x10;
  VMexit_Event(nullptr, KV_HARDWARE_EXCEPTION, KV_PF_EXCEPTION, error_code, 1, laddr);
  kv_cpu.cr2 = laddr;
  kv_cpu.ldebug("page fault for address %08x%08x @ %08x%08x", (unsigned)(laddr >> 32),
                (unsigned)laddr, (unsigned)(get_rip() >> 32), (unsigned)get_rip());
  exception(KV_PF_EXCEPTION, (uint16_t)error_code);
}

// ------------------------------------------------------------ PDPTR cache

bool kv_cpu_c::CheckPDPTR(const uint64_t *pdptr) {
  for (unsigned n = 0; n < 4; n++) {
    if ((pdptr[n] & 1) && (pdptr[n] & PAE_PDPTE_RESERVED)) {
      kv_cpu.error("CheckPDPTR(): PDPTE%u has reserved bits set: 0x%08x%08x", n,
                   (unsigned)(pdptr[n] >> 32), (unsigned)pdptr[n]);
      return false;
    }
  }
  return true;
}

bool kv_cpu_c::CheckPDPTR(uint64_t cr3_val) {
  kv_phy_address table = (uint32_t)cr3_val & 0xffffffe0u;
  if (ept_enabled()) table = translate_guest_physical(table, 0, 0, 0, KV_READ);
  uint64_t pdptr[4];
  for (unsigned n = 0; n < 4; n++) access_read_physical(table | (8 * n), 8, &pdptr[n]);
  if (!CheckPDPTR(pdptr)) return false;
  memcpy(kv_cpu.PDPTR_CACHE.entry, pdptr, sizeof(pdptr));
  kv_cpu.PDPTR_CACHE.valid = 1;
  return true;
}

// ------------------------------------------------------------ EPT

kv_phy_address kv_cpu_c::translate_guest_physical(kv_phy_address guest_paddr, uint64_t guest_laddr,
                                                  bool guest_laddr_valid, bool is_page_walk,
                                                  unsigned rw) {
  kv_cpu.ldebug("EPT walk for guest paddr 0x%016lx", (unsigned long)guest_paddr);
  unsigned access_mask = (rw == KV_EXECUTE) ? 4 : (rw & 1) ? 2 : 1;
  unsigned combined = 7;
  kv_phy_address base = kv_cpu.vmcs.eptptr & ~KV_CONST64(0xfff);
  uint32_t reason = 0;  // 48 violation, 49 misconfiguration
  for (int level = 3;; level--) {
    uint64_t e = read_entry64(base + entry_offset(guest_paddr, level));
    const char *name = kv_paging_level[level];
    if (!(e & 7)) {
      kv_cpu.ldebug("EPT %s: not present", name);
      combined = 0;
      reason = 48;
      break;
    }
    combined &= (unsigned)e;
    bool bad = false;
    if ((e & 3) == 2) {
      kv_cpu.ldebug("EPT %s: EPT misconfiguration mask=%d", name, (int)(e & 7));
      bad = true;
    } else if (!isMemTypeValidMTRR((e >> 3) & 7)) {
      kv_cpu.ldebug("EPT %s: EPT misconfiguration memtype=%d", name, (int)((e >> 3) & 7));
      bad = true;
    } else if (e & KV_PAGING_PHY_RESERVED) {
      kv_cpu.ldebug("EPT %s: reserved bit is set %08x:%08x", name, (unsigned)(e >> 32), (unsigned)e);
      bad = true;
    }
    if (bad) {
      reason = (access_mask & ~combined) ? 48 : 49;
      break;
    }
    base = e & KV_PAGING_FRAME_MASK;
    if (level == 0) break;
    if (e & PAGE_PS) {
      if (level == 3 || (level == 2 && !cpuid_1g_pages())) {
        kv_cpu.ldebug("EPT %s: PS bit set !", name);
        reason = 48;
        break;
      }
      if (level == 2) {
        if (e & PDPE1G_RESERVED) {
          kv_cpu.ldebug("EPT PDPE1G: reserved bit is set: PDPE=%08x:%08x", (unsigned)(e >> 32),
                        (unsigned)e);
          reason = 48;
          break;
        }
        base = (e & KV_CONST64(0xfffffc0000000)) | (guest_paddr & 0x3ffff000);
      } else {
        if (e & PAE_PDE2M_RESERVED) {
          kv_cpu.ldebug("EPT PDE2M: reserved bit is set PDE=%08x:%08x", (unsigned)(e >> 32),
                        (unsigned)e);
          reason = 48;
          break;
        }
        base = (e & KV_CONST64(0xfffffffe00000)) | (guest_paddr & 0x1ff000);
      }
      break;
    }
  }
  if (!reason && (access_mask & ~combined)) reason = 48;
  if (!reason) return base | (guest_paddr & 0xfff);

  kv_cpu.error("VMEXIT: EPT %s for guest paddr 0x%016lx laddr %016lx",
               reason == 48 ? "violation" : "misconfig", (unsigned long)guest_paddr,
               (unsigned long)guest_laddr);
  VMwrite64(0x2400, guest_paddr);
  uint64_t qualification = access_mask | (combined << 3);
  if (guest_laddr_valid) {
    VMwrite64(0x640A, guest_laddr);
    qualification |= 0x80;
    if (!is_page_walk) qualification |= 0x100;
  }
  VMexit(nullptr, reason, qualification);
}

bool kv_cpu_c::dbg_translate_guest_physical(kv_phy_address guest_paddr, kv_phy_address *phy,
                                            bool verbose) {
  (void)verbose;
  kv_phy_address base = kv_cpu.vmcs.eptptr & ~KV_CONST64(0xfff);
  uint64_t offset_mask = 0xfff;
  for (int level = 3; level >= 0; level--) {
    uint64_t e;
    kv_mem.readPhysicalPage(&kv_cpu, base + entry_offset(guest_paddr, level), 8, &e);
    unsigned perm = e & 7;
    if (perm == 0 || perm == 2 || perm == 6 || (e & KV_PAGING_PHY_RESERVED)) {
      *phy = 0;
      return false;
    }
    if (level > 0 && (e & PAGE_PS)) {
      if (level == 1)
        offset_mask = 0x1fffff;
      else if (level == 2 && cpuid_1g_pages())
        offset_mask = 0x3fffffff;
      else {
        *phy = 0;
        return false;
      }
      base = e & KV_CONST64(0xfffffffffe000);
      if (base & offset_mask) {
        *phy = 0;
        return false;
      }
      break;
    }
    base = e & KV_PAGING_FRAME_MASK;
  }
  *phy = base + (guest_paddr & offset_mask);
  return true;
}

// ------------------------------------------------------------ debugger

bool kv_cpu_c::dbg_xlate_linear2phy(uint64_t laddr, kv_phy_address *phy, bool verbose) {
  if (!kv_cpu.cr0.get_PG()) {
    *phy = laddr;
    return true;
  }
  if (!verbose) {
    const kv_TLB_entry *e = kv_tlb_entry_of(laddr);
    if ((e->lpf & ~KV_TLB_NO_HOST_PTR) == KV_LPF_OF(laddr)) {
      *phy = e->ppf | (laddr & 0xfff);
      return true;
    }
  }
  bool ept = ept_enabled();
  kv_phy_address paddr = 0;
  uint64_t offset_mask = 0xfff;
  bool ok = true;
  if (kv_cpu.cr4.get_PAE()) {
    bool lma = kv_cpu.efer.get_LMA();
    int level;
    kv_phy_address base;
    if (lma) {
      level = 3;
      base = kv_cpu.cr3 & KV_PAGING_FRAME_MASK;
    } else if (!kv_cpu.PDPTR_CACHE.valid) {
      ok = false;
      level = -1;
      base = 0;
    } else {
      level = 1;
      base = kv_cpu.PDPTR_CACHE.entry[(laddr >> 30) & 3] & KV_PAGING_FRAME_MASK;
    }
    for (; ok && level >= 0; level--) {
      uint64_t e;
      if (!dbg_read_phys64(base + entry_offset(laddr, level), &e, ept) || !(e & 1) ||
          (e & KV_PAGING_PHY_RESERVED)) {
        ok = false;
        break;
      }
      if (level > 0 && (e & PAGE_PS)) {
        if (level == 1)
          offset_mask = 0x1fffff;
        else if (level == 2 && lma && cpuid_1g_pages())
          offset_mask = 0x3fffffff;
        else {
          ok = false;
          break;
        }
        base = e & KV_CONST64(0xfffffffffe000);
        if (base & offset_mask) ok = false;
        break;
      }
      base = e & KV_PAGING_FRAME_MASK;
    }
    paddr = base + (laddr & offset_mask);
  } else {
    kv_phy_address pde_addr = (kv_cpu.cr3 & 0xfffff000) | ((laddr >> 20) & 0xffc);
    if (ept && !dbg_translate_guest_physical(pde_addr, &pde_addr, false)) ok = false;
    uint32_t pde = 0, pte = 0;
    if (ok) kv_mem.readPhysicalPage(&kv_cpu, pde_addr, 4, &pde);
    if (!ok || !(pde & 1)) {
      ok = false;
    } else if ((pde & PAGE_PS) && kv_cpu.cr4.get_PSE()) {
      paddr = (pde & 0xffc00000) | (laddr & 0x3fffff) | (((uint64_t)pde << 19) & KV_CONST64(0x1ff00000000));
    } else {
      kv_phy_address pte_addr = (pde & 0xfffff000) | ((laddr >> 10) & 0xffc);
      if (ept && !dbg_translate_guest_physical(pte_addr, &pte_addr, false)) ok = false;
      if (ok) kv_mem.readPhysicalPage(&kv_cpu, pte_addr, 4, &pte);
      if (!ok || !(pte & 1))
        ok = false;
      else
        paddr = (pte & 0xfffff000) | (laddr & 0xfff);
    }
  }
  if (ok && ept && !dbg_translate_guest_physical(paddr, &paddr, false)) ok = false;
  *phy = ok ? paddr : 0;
  return ok;
}

// ------------------------------------------------------------ physical routing

void kv_cpu_c::access_read_physical(kv_phy_address paddr, unsigned len, void *data) {
  if (KV_UNLIKELY(kv_cpu.in_vmx_guest) && is_virtual_apic_page(paddr)) {
    VMX_Virtual_Apic_Read(paddr, len, data);
    return;
  }
  if (lapic_is_selected(paddr)) {
    lapic_read(paddr, len, data);
    return;
  }
  kv_mem.readPhysicalPage(&kv_cpu, paddr, len, data);
}

void kv_cpu_c::access_write_physical(kv_phy_address paddr, unsigned len, void *data) {
  if (KV_UNLIKELY(kv_cpu.in_vmx_guest) && is_virtual_apic_page(paddr)) {
    VMX_Virtual_Apic_Write(paddr, len, data);
    return;
  }
  if (lapic_is_selected(paddr)) {
    lapic_write(paddr, len, data);
    return;
  }
  kv_mem.writePhysicalPage(&kv_cpu, paddr, len, data);
}

uint8_t *kv_cpu_c::getHostMemAddr(kv_phy_address ppf, unsigned rw) {
  if (kv_cpu.in_vmx_guest && is_virtual_apic_page(ppf)) return nullptr;
  if (lapic_is_selected(ppf)) return nullptr;
  return kv_mem.getHostMemAddr(&kv_cpu, ppf, rw);
}

// ------------------------------------------------------------ linear accesses

namespace {

// The second piece's linear address: outside long mode linear addresses wrap
// at 4 GiB.
inline uint64_t next_piece(uint64_t laddr, unsigned len1) {
  uint64_t a = laddr + len1;
  return kv_cpu.efer.get_LMA() ? a : (uint32_t)a;
}

// Translates both pieces of an access before either is touched, and leaves
// them in address_xlation.
void translate_pieces(uint64_t laddr, unsigned len, unsigned curr_pl, unsigned rw) {
  unsigned offset = (unsigned)(laddr & 0xfff);
  if (offset + len <= 0x1000) {
    kv_cpu.address_xlation.paddress1 = kv_cpu_c::translate_linear(laddr, curr_pl, rw);
    kv_cpu.address_xlation.len1 = len;
    kv_cpu.address_xlation.pages = 1;
    return;
  }
  unsigned len1 = 0x1000 - offset;
  kv_phy_address p1 = kv_cpu_c::translate_linear(laddr, curr_pl, rw);
  kv_phy_address p2 = kv_cpu_c::translate_linear(next_piece(laddr, len1), curr_pl, rw);
  kv_cpu.address_xlation.paddress1 = p1;
  kv_cpu.address_xlation.paddress2 = p2;
  kv_cpu.address_xlation.len1 = len1;
  kv_cpu.address_xlation.len2 = len - len1;
  kv_cpu.address_xlation.pages = 2;
}

}  // namespace

void kv_cpu_c::access_read_linear(uint64_t laddr, unsigned len, unsigned curr_pl,
                                  unsigned xlate_rw, void *data) {
  translate_pieces(laddr, len, curr_pl, xlate_rw);
  const auto &x = kv_cpu.address_xlation;
  if (x.pages == 1) {
    access_read_physical(x.paddress1, len, data);
    return;
  }
  access_read_physical(x.paddress1, x.len1, data);
  access_read_physical(x.paddress2, x.len2, (uint8_t *)data + x.len1);
}

void kv_cpu_c::access_write_linear(uint64_t laddr, unsigned len, unsigned curr_pl, void *data) {
  translate_pieces(laddr, len, curr_pl, KV_WRITE);
  const auto &x = kv_cpu.address_xlation;
  if (x.pages == 1) {
    access_write_physical(x.paddress1, len, data);
    return;
  }
  access_write_physical(x.paddress1, x.len1, data);
  access_write_physical(x.paddress2, x.len2, (uint8_t *)data + x.len1);
}

// ------------------------------------------------------------ invalidation

namespace {

// Every invalidation also empties the instruction window and disarms MONITOR.
inline void invalidation_side_effects() {
  kv_cpu.eipPageWindowSize = 0;
  kv_cpu.monitor.armed = 0;
}

}  // namespace

void kv_cpu_c::TLB_flush() {
  invalidation_side_effects();
  for (unsigned n = 0; n < KV_TLB_SIZE; n++) kv_cpu.TLB.entry[n].lpf = KV_TLB_INVALID;
  kv_cpu.TLB.split_large = 0;
}

void kv_cpu_c::TLB_flushNonGlobal() {
  invalidation_side_effects();
  uint32_t large = 0;
  for (unsigned n = 0; n < KV_TLB_SIZE; n++) {
    kv_TLB_entry *e = &kv_cpu.TLB.entry[n];
    if (e->lpf == KV_TLB_INVALID) continue;
    if (!(e->accessBits & KV_TLB_GLOBAL))
      e->lpf = KV_TLB_INVALID;
    else if (e->lpf_mask > 0xfff)
      large = 1;
  }
  kv_cpu.TLB.split_large = large;
}

void kv_cpu_c::TLB_invlpg(uint64_t laddr) {
  invalidation_side_effects();
  kv_cpu.ldebug("TLB_invlpg(0x%016lx): invalidate TLB entry", (unsigned long)laddr);
  if (kv_cpu.TLB.split_large) {
    uint32_t large = 0;
    for (unsigned n = 0; n < KV_TLB_SIZE; n++) {
      kv_TLB_entry *e = &kv_cpu.TLB.entry[n];
      if (e->lpf == KV_TLB_INVALID) continue;
      if (((e->lpf ^ laddr) & ~(uint64_t)e->lpf_mask) == 0)
        e->lpf = KV_TLB_INVALID;
      else if (e->lpf_mask > 0xfff)
        large = 1;
    }
    kv_cpu.TLB.split_large = large;
    return;
  }
  kv_TLB_entry *e = kv_tlb_entry_of(laddr);
  if ((e->lpf & ~KV_TLB_NO_HOST_PTR) == KV_LPF_OF(laddr)) e->lpf = KV_TLB_INVALID;
}

void kv_cpu_c::INVLPG(kvInstruction_c *i) {
  if (!real_mode() && get_cpl() != 0) {
    kv_cpu.error("INVLPG: priveledge check failed, generate #GP(0)");
    exception(KV_GP_EXCEPTION, 0);
  }
  uint64_t eaddr = i->ResolveModrm(i);
  uint64_t laddr;
  if (long64_mode()) {
    laddr = get_laddr64(i->seg(), eaddr);
    VMexit_INVLPG(i, laddr);
    if (!kv_access::is_canonical(laddr)) return;
  } else {
    laddr = get_laddr32(i->seg(), (uint32_t)eaddr);
    VMexit_INVLPG(i, laddr);
  }
  TLB_invlpg(laddr);
}

// ------------------------------------------------------------ frame links

void kv_cpu_c::paging_links(kv_cpu_links_t *links) {
  links->tlb_flush = TLB_flush;
  links->tlb_invlpg = TLB_invlpg;
}

namespace {

// The TLB lives in zeroed static storage, where every entry would hold page 0
// without a host pointer: it starts empty; reset empties it again.
struct kv_tlb_setup_t {
  kv_tlb_setup_t() { kv_cpu_c::TLB_flush(); }
} kv_tlb_setup;

}  // namespace
