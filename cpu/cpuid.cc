// The processor model: the instruction-set extensions the configuration
// enables, the precomputed CPUID leaves built from them at every reset, and
// the leaf selection of the CPUID instruction.
#include "cpu/cpuid.h"

#include <cstring>

#include "cpu/cpu.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"

namespace {

// Turns configuration parameters into a feature bitmask, the bitmask into two tables of CPUID
// answers, and a requested function number into values for RAX, RBX, RCX and RDX. The steps depend
// on that order: init_isa_features_bitmask has to store the bitmask before set_cpuid_defaults
// runs, because the feature builders test it through has(). cpuid_select and the two leaf helpers
// then copy table entries into the registers. Bitmask and tables live in the global kv_cpu, and
// the CR4 rules in cpu/crregs.cc read the same leaves to decide which bits may be set.
kv_cpu_c &cpu() { return kv_cpu; }

// Parameters with the defaults of the option tree when none is built.
bool param_bool(const char *name, bool dflt) {
  kv_param_bool_c *p = SIM ? SIM->get_param_bool(name) : nullptr;
  return p ? p->get() != 0 : dflt;
}
int64_t param_num(const char *name, int64_t dflt) {
  kv_param_num_c *p = SIM ? SIM->get_param_num(name) : nullptr;
  return p ? p->get64() : dflt;
}
int param_enum(const char *name, int dflt) {
  kv_param_enum_c *p = SIM ? SIM->get_param_enum(name) : nullptr;
  return p ? (int)p->get() : dflt;
}
// The parameter's bytes, at most n, zero-padded.
void param_bytes(const char *name, const char *dflt, char *out, size_t n) {
  // The result has no terminator when the string fills the buffer, as the 12 characters of the
  // default vendor do, so it must be read by offset and length and not as a C string.
  memset(out, 0, n);
  kv_param_string_c *p = SIM ? SIM->get_param_string(name) : nullptr;
  const char *s = (p && p->getptr()) ? p->getptr() : dflt;
  strncpy(out, s, n);
}

uint32_t word(const char *s, unsigned at) {
  // Packs four characters little-endian, the first in the low byte: "Genu" gives 0x756E6547. The
  // casts through uint8_t keep a character above 0x7F from sign-extending into the higher bytes.
  return (uint32_t)(uint8_t)s[at] | (uint32_t)(uint8_t)s[at + 1] << 8 |
         (uint32_t)(uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}

bool has(uint32_t feature) { return (cpu().isa_extensions_bitmask & feature) != 0; }

// The order carries meaning: the cpuid.sse setting is compared with < and >=, so a new level has
// to go in at its rank and match the numbering of that parameter.
enum { SSE_NONE, SSE_SSE, SSE_SSE2, SSE_SSE3, SSE_SSSE3, SSE_SSE4_1, SSE_SSE4_2 };

void set_leaf(cpuid_function_t *leaf, uint32_t number, uint32_t eax, uint32_t ebx, uint32_t ecx,
              uint32_t edx, bool log = true) {
  *leaf = cpuid_function_t{eax, ebx, ecx, edx};
  if (log) cpu().info("CPUID[0x%08x]: %08x %08x %08x %08x", number, eax, ebx, ecx, edx);
}

void load_leaf(const cpuid_function_t &leaf) {
  // The 32-bit values widen to 64 bits here, so the upper halves of the four registers become
  // zero.
  kv_cpu_c::set_reg64(KV_64BIT_REG_RAX, leaf.eax);
  kv_cpu_c::set_reg64(KV_64BIT_REG_RBX, leaf.ebx);
  kv_cpu_c::set_reg64(KV_64BIT_REG_RCX, leaf.ecx);
  kv_cpu_c::set_reg64(KV_64BIT_REG_RDX, leaf.edx);
}

void subleaf(unsigned leaf, uint32_t subfunction) {
  // Reads the table entry directly, without the maximum-leaf limit and the OSXSAVE adjustment that
  // cpuid_select applies.
  static const cpuid_function_t zero = {0, 0, 0, 0};
  load_leaf(subfunction ? zero : cpu().cpuid_std_function[leaf]);
}

}  // namespace

void kv_cpuid_extended_cpuid_leaf(uint32_t subfunction) { subleaf(7, subfunction); }
void kv_cpuid_xsave_leaf(uint32_t subfunction) { subleaf(0xD, subfunction); }

void kv_cpu_c::init_isa_features_bitmask() {
  kv_cpu_c &c = cpu();
  const bool mmx = param_bool("cpuid.mmx", true), sep = param_bool("cpuid.sep", true);
  const bool aes = param_bool("cpuid.aes", false), movbe = param_bool("cpuid.movbe", false);
  const bool xsave = param_bool("cpuid.xsave", false), xapic = param_bool("cpuid.xapic", true);
  const bool fsgsbase = param_bool("cpuid.fsgsbase", false);
  const bool mwait = param_bool("cpuid.mwait", true);
  const int sse = param_enum("cpuid.sse", SSE_SSE2);
  if (param_bool("cpuid.pcid", false))
    c.error("cpuid.pcid: process-context identifiers are not built (no INVPCID, no CR3 bit 63); "
            "PCID is not offered and CR4.PCIDE stays refused");

  // A refused combination returns before the assignment at the end, so isa_extensions_bitmask
  // keeps its earlier value.
  if (aes && sse < SSE_SSSE3) {
    c.panic("PANIC: AES support requires SSSE3 or higher !");
    return;
  }
  if (movbe && sse < SSE_SSSE3) {
    c.panic("PANIC: MOVBE support requires SSSE3 or higher !");
    return;
  }
  // With AES or MOVBE on, the tests above have already established SSSE3 or higher, so the low SSE
  // levels need checking just for the remaining case.
  if (!aes && !movbe) {
    if (sse == SSE_NONE) {
      c.panic(xsave ? "PANIC: XSAVE emulation requires SSE support !"
                    : "PANIC: x86-64 emulation requires SSE2 support !");
      return;
    }
    if (sse == SSE_SSE) {
      c.panic(mmx ? "PANIC: x86-64 emulation requires SSE2 support !"
                  : "PANIC: SSE support requires P6 emulation with MMX enabled !");
      return;
    }
  }
  if (!mmx) {
    c.panic("PANIC: SSE support requires P6 emulation with MMX enabled !");
    return;
  }
  if (!xapic) {
    c.panic("PANIC: SSE2 is enabled and without XAPIC !");
    return;
  }
  if (!sep) {
    c.panic("PANIC: x86-64 emulation requires SYSENTER/SYSEXIT support !");
    return;
  }
  uint32_t m = KV_CPU_X87 | KV_CPU_486 | KV_CPU_PENTIUM | KV_CPU_P6 | KV_CPU_MMX |
               KV_CPU_FXSAVE_FXRSTOR | KV_CPU_CLFLUSH | KV_CPU_SYSENTER_SYSEXIT | KV_CPU_VMX |
               KV_CPU_X86_64 | KV_CPU_SSE | KV_CPU_SSE2;
  if (mwait) m |= KV_CPU_MONITOR_MWAIT;
  // The levels accumulate: SSE_SSE4_1 passes the first three tests and so brings SSE3, SSSE3 and
  // SSE4.1, but not SSE4.2.
  if (sse >= SSE_SSE3) m |= KV_CPU_SSE3;
  if (sse >= SSE_SSSE3) m |= KV_CPU_SSSE3;
  if (sse >= SSE_SSE4_1) m |= KV_CPU_SSE4_1;
  if (sse >= SSE_SSE4_2) m |= KV_CPU_SSE4_2;
  if (xsave) m |= KV_CPU_XSAVE;
  if (aes) m |= KV_CPU_AES_PCLMULQDQ;
  if (movbe) m |= KV_CPU_MOVBE;
  if (fsgsbase) m |= KV_CPU_FSGSBASE;
  c.isa_extensions_bitmask = m;
}

uint32_t kv_cpu_c::get_cpu_version_information() {
  // Stepping is cut to its four-bit field so that a large setting cannot spill into the model
  // number. The defaults give 0xF20 | 3 = 0xF23.
  const uint32_t stepping = (uint32_t)param_num("cpuid.stepping", 3) & 0xF;
  return stepping | (param_enum("cpuid.sse", SSE_SSE2) < SSE_SSE2 ? 0x680 : 0xF20);
}

uint32_t kv_cpu_c::get_std_cpuid_features() {
  uint32_t f = 0;
  if (has(KV_CPU_X87)) f |= 1u << 0;
  // Sets bits 1 to 5, 7, 8 and 14. Bits 1, 2 and 3 also let get_cr4_allow_mask admit VME, PVI, DE
  // and PSE.
  if (has(KV_CPU_PENTIUM)) f |= 0x41BE;
  // The APIC bit follows the enable bit (bit 11) of the APIC base MSR as it stands when the leaf
  // is built.
  if (cpu().msr.apicbase & 0x800) f |= 1u << 9;
  if (has(KV_CPU_SYSENTER_SYSEXIT)) f |= 1u << 11;
  if (has(KV_CPU_CLFLUSH)) f |= 1u << 19;
  if (has(KV_CPU_MMX)) f |= 1u << 23;
  // Sets bits 6, 12, 13, 15, 16, 17 and 22. Bits 6 and 13 are what allow CR4.PAE and CR4.PGE.
  if (has(KV_CPU_P6)) f |= 0x43B040;
  if (has(KV_CPU_FXSAVE_FXRSTOR)) f |= 1u << 24;
  if (has(KV_CPU_SSE)) f |= 1u << 25;
  if (has(KV_CPU_SSE2)) f |= 1u << 26;
  return f;
}

// OSXSAVE (bit 27) is left out here: it mirrors CR4.OSXSAVE and is added
// when the leaf is read.
uint32_t kv_cpu_c::get_extended_cpuid_features() {
  uint32_t f = 0;
  if (has(KV_CPU_SSE3)) f |= 1u << 0;
  if (has(KV_CPU_AES_PCLMULQDQ)) f |= (1u << 1) | (1u << 25);
  if (has(KV_CPU_MONITOR_MWAIT)) f |= 1u << 3;
  if (has(KV_CPU_VMX)) f |= 1u << 5;
  if (has(KV_CPU_SSSE3)) f |= 1u << 9;
  if (has(KV_CPU_X86_64)) f |= 1u << 13;
  // PCID (CR3 bit 63, INVPCID) is not built: never offered, whatever
  // cpuid.pcid says (init_isa_features_bitmask reports the refusal).
  if (has(KV_CPU_SSE4_1)) f |= 1u << 19;
  if (has(KV_CPU_SSE4_2)) f |= (1u << 20) | (1u << 23);
  if (has(KV_CPU_MOVBE)) f |= 1u << 22;
  if (has(KV_CPU_XSAVE)) f |= 1u << 26;
  return f;
}

uint32_t kv_cpu_c::get_ext2_cpuid_features() { return has(KV_CPU_FSGSBASE) ? 1u : 0u; }

void kv_cpu_c::set_cpuid_defaults() {
  kv_cpu_c &c = cpu();
  // Leaves not filled below must read as zeros, and an early return has to leave nothing from the
  // previous reset behind.
  memset(c.cpuid_std_function, 0, sizeof(c.cpuid_std_function));
  memset(c.cpuid_ext_function, 0, sizeof(c.cpuid_ext_function));
  cpuid_function_t *s = c.cpuid_std_function, *e = c.cpuid_ext_function;

  char vendor[12], brand[48];
  param_bytes("cpuid.vendor_string", "GenuineIntel", vendor, sizeof(vendor));
  param_bytes("cpuid.brand_string", "              Intel(R) Pentium(R) 4 CPU        ", brand,
              sizeof(brand));
  const bool winnt = param_bool("cpuid.cpuid_limit_winnt", false);

  // The highest standard leaf reported: 3 under the NT limit, otherwise 0xD with XSAVE, 5 with
  // MONITOR/MWAIT, or 3 with neither.
  uint32_t max_std = 3;
  if (!winnt) {
    if (has(KV_CPU_XSAVE)) max_std = 0xD;
    else if (has(KV_CPU_MONITOR_MWAIT)) max_std = 5;
  }
  // CPUID spells the vendor in the order EBX, EDX, ECX, hence offsets 0, 8, 4 for the arguments
  // EBX, ECX, EDX.
  set_leaf(&s[0], 0, max_std, word(vendor, 0), word(vendor, 8), word(vendor, 4));

  uint32_t ebx1 = 0;
  // The CLFLUSH line size is counted in 8-byte units, so 8 means 64 bytes. With four logical
  // processors and APIC id 1, EBX ends up as 0x01040800.
  if (has(KV_CPU_CLFLUSH)) ebx1 |= 8u << 8;
  const uint32_t n = (uint32_t)(param_num("cpu.n_cores", 1) * param_num("cpu.n_threads", 1));
  if (n > 1) ebx1 |= n << 16;
  ebx1 |= (c.lapic.apic_id & 0xFF) << 24;
  set_leaf(&s[1], 1, get_cpu_version_information(), ebx1, get_extended_cpuid_features(),
           get_std_cpuid_features());
  set_leaf(&s[2], 2, 0x00410601, 0, 0, 0);
  set_leaf(&s[3], 3, 0, 0, 0, 0);
  // Under the limit the extended table stays zero too, so cpuid_select answers 0x80000000 with the
  // highest standard leaf.
  if (winnt) return;
  set_leaf(&s[4], 4, 0, 0, 0, 0);
  if (has(KV_CPU_MONITOR_MWAIT)) set_leaf(&s[5], 5, 0x40, 0x40, 3, 0);
  const uint32_t ebx7 = get_ext2_cpuid_features();
  // Filled even when leaf 0 reports a smaller maximum, because get_cr4_allow_mask takes the
  // FSGSBASE bit straight from this entry.
  set_leaf(&s[7], 7, ebx7 ? 1 : 0, ebx7, 0, 0);
  // EAX 3 stands for x87 and SSE state; 0x240 is 576 bytes, the 512-byte legacy area plus the
  // 64-byte header.
  if (has(KV_CPU_XSAVE)) set_leaf(&s[0xD], 0xD, 3, 0x240, 0x240, 0);
  if (!has(KV_CPU_SSE2)) return;

  set_leaf(&e[0], 0x80000000, 0x80000008, 0, 0, 0);
  // The two EDX values differ in bit 26, the 1-GByte page flag.
  set_leaf(&e[1], 0x80000001, 0, 0, 1,
           param_bool("cpuid.1g_pages", false) ? 0x2E100800u : 0x2A100800u);
  // Each leaf carries 16 of the 48 brand bytes; k = 1 fills 0x80000003 from offsets 16 to 31.
  for (unsigned k = 0; k < 3; k++)
    set_leaf(&e[2 + k], 0x80000002 + k, word(brand, 16 * k), word(brand, 16 * k + 4),
             word(brand, 16 * k + 8), word(brand, 16 * k + 12));
  set_leaf(&e[5], 0x80000005, 0, 0, 0, 0, false);
  set_leaf(&e[6], 0x80000006, 0, 0x42004200, 0x02008140, 0);
  set_leaf(&e[7], 0x80000007, 0, 0, 0, 0);
  // 0x28 is 40 physical address bits, the same width that the CR3 checks in long mode enforce, and
  // 0x30 is 48 linear bits.
  set_leaf(&e[8], 0x80000008, 0x3028, 0, 0, 0);
}

void kv_cpu_c::cpuid_select(uint32_t function, uint32_t subfunction) {
  const kv_cpu_c &c = cpu();
  // Bounded by the tables so that a patched leaf 0 cannot index past them.
  uint32_t max_std = c.cpuid_std_function[0].eax;
  if (max_std >= MAX_STD_CPUID_FUNCTION) max_std = MAX_STD_CPUID_FUNCTION - 1;
  uint32_t max_ext = c.cpuid_ext_function[0].eax;
  const uint32_t last_ext = 0x80000000u + MAX_EXT_CPUID_FUNCTION - 1;
  if (max_ext > last_ext) max_ext = last_ext;
  // A function beyond its range gets the highest standard leaf: with a maximum of 5, both 9 and
  // 0x80000009 return leaf 5.
  uint32_t std_leaf = max_std;
  if (function & 0x80000000u) {
    if (function <= max_ext) {
      load_leaf(c.cpuid_ext_function[function - 0x80000000u]);
      return;
    }
  } else if (function <= max_std) {
    if ((function == 7 || function == 0xD) && subfunction != 0) {
      load_leaf(cpuid_function_t{0, 0, 0, 0});
      return;
    }
    std_leaf = function;
  }
  // Works on a copy, so the OSXSAVE bit added for this answer does not stick in the table after
  // CR4.OSXSAVE is cleared.
  cpuid_function_t leaf = c.cpuid_std_function[std_leaf];
  // OSXSAVE reports whether the system has enabled XSAVE (CR4.OSXSAVE).
  if (std_leaf == 1 && (leaf.ecx & (1u << 26)) && c.cr4.get_OSXSAVE()) leaf.ecx |= 1u << 27;
  load_leaf(leaf);
}
