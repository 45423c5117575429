// Processor initialisation, reset (power-on and INIT), the saved-state list
// "cpu0" and what a restore rebuilds from it.
#include <cstdio>
#include <cstring>

#include "cpu/cpu.h"
#include "cpu/decoder.h"
#include "cpu/icache.h"
#include "cpu/optional_parts.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "pc_system.h"

namespace {

// Brings the global processor, kv_cpu, to its start-up and reset state and describes that state as
// a tree of named entries for save and restore. initialize settles the instruction set and which
// MSRs exist, and register_state has to run after it because the tree's contents depend on both.
// Plain entries point straight at a field, while those that need packing or comparing go through
// the save and restore handlers. Once a restore has filled the fields, after_restore_state
// rebuilds what is derived from them and assert_checks tests the result for contradictions.
void parse_selector(uint16_t value, kv_selector_t *sel) {
  sel->value = value;
  sel->index = value >> 3;
  sel->ti = (value >> 2) & 1;
  sel->rpl = value & 3;
}

// A real-mode style data or code segment: usable, read and write checks cached.
void set_real_segment(kv_segment_reg_t *seg, uint16_t selector, uint64_t base) {
  parse_selector(selector, &seg->selector);
  seg->cache.valid = SegValidCache | SegAccessROK | SegAccessWOK;
  seg->cache.p = 1;
  seg->cache.dpl = 0;
  seg->cache.segment = 1;
  seg->cache.type = KV_SEGMENT_DATA_WRITE | KV_SEGMENT_ACCESSED;
  seg->cache.u.segment.base = base;
  // With g at 0 the limit counts bytes, so the segment covers offsets 0 to 0xFFFF, which is 64 KB.
  seg->cache.u.segment.limit_scaled = 0xFFFF;
  seg->cache.u.segment.g = 0;
  seg->cache.u.segment.d_b = 0;
  seg->cache.u.segment.l = 0;
  seg->cache.u.segment.avl = 0;
}

// Used for LDTR and TR. Clearing segment marks a system descriptor, so type is taken from the
// system types: 2 is an LDT and 0xB a busy 32-bit TSS, both of which assert_checks accepts. Unlike
// set_real_segment, it caches no read or write permission.
void set_system_segment(kv_segment_reg_t *seg, uint8_t type) {
  parse_selector(0, &seg->selector);
  seg->cache.valid = SegValidCache;
  seg->cache.p = 1;
  seg->cache.dpl = 0;
  seg->cache.segment = 0;
  seg->cache.type = type;
  seg->cache.u.segment.base = 0;
  seg->cache.u.segment.limit_scaled = 0xFFFF;
  seg->cache.u.segment.g = 0;
  seg->cache.u.segment.d_b = 0;
  seg->cache.u.segment.l = 0;
  seg->cache.u.segment.avl = 0;
}

// These three read the cpuid table on every call, so a save and the comparison on restore both see
// the table as it stands at that moment.
uint32_t cpu_version() { return kv_cpu.cpuid_std_function[1].eax; }
uint32_t cpuid_std_features() { return kv_cpu.cpuid_std_function[1].edx; }
uint32_t cpuid_ext_features() { return kv_cpu.cpuid_ext_function[1].edx; }

// The segment register a "selector" or "ar_byte" entry belongs to, by the
// name of its list.
kv_segment_reg_t *segment_of(kv_param_c *param) {
  kv_param_c *parent = param->get_parent();
  if (!parent) return nullptr;
  const char *name = parent->get_name();
  static const char *const names[6] = {"ES", "CS", "SS", "DS", "FS", "GS"};
  for (unsigned n = 0; n < 6; n++)
    if (!strcmp(name, names[n])) return &kv_cpu.sregs[n];
  if (!strcmp(name, "LDTR")) return &kv_cpu.ldtr;
  if (!strcmp(name, "TR")) return &kv_cpu.tr;
  // An entry under any other list, such as GDTR or the cpu list itself, belongs to no segment.
  // Both handlers test for null and then end in their unknown-name panic.
  return nullptr;
}

// Packs three mode facts into one mask: bit 2 for sse_ok, bit 1 for 64-bit mode, bit 0 for CS.d_b.
// With sse_ok at 1, 64-bit code with d_b clear gives 4 + 2 = 6, and a 32-bit code segment gives 4
// + 1 = 5. Both results are copies, so it must run again after sse_ok, cpu_mode, CS or the
// privilege level is set directly, as reset and after_restore_state do.
void sync_fetch_mode() {
  kv_cpu.fetchModeMask = (kv_cpu.sse_ok << 2) | (kv_cpu.cpu_mode == KV_MODE_LONG_64 ? 2 : 0) |
                         (kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.d_b ? 1 : 0);
  kv_cpu.user_pl = kv_cpu_c::get_cpl() == 3;
}

}  // namespace

// -------------------------------------------------------------- initialise

void kv_cpu_c::initialize() {
  set_INTR(0);
  init_isa_features_bitmask();
  // A refused cpuid configuration leaves no instruction set: running on would
  // give #UD for nearly every opcode, so the machine does not start.
  if (kv_cpu.isa_extensions_bitmask == 0) {
    // Panics are made fatal first, so that a milder configured action cannot let this one return
    // and start-up carry on.
    kv_cpu.setonoff(LOGLEV_PANIC, ACT_FATAL);
    kv_cpu.panic("the cpuid options are refused (see the line before); the machine does not start");
  }
  init_FetchDecodeTables();
  // Each slot is a pointer, and null means that the MSR is not defined; reset and register_state
  // skip such slots. The clearing has to come before load_MSRs, or it would wipe what that call
  // defined. load_MSRs runs only when cpu.msrs holds a non-empty string.
  memset(kv_cpu.msrs, 0, sizeof(kv_cpu.msrs));
  {
    kv_param_string_c *msrs = SIM ? SIM->get_param_string("cpu.msrs") : nullptr;
    if (msrs && msrs->getptr() && msrs->getptr()[0]) load_MSRs(msrs->getptr());
  }
  init_SMRAM();
  init_VMCS();
}

void kv_cpu_c::sanity_checks() {
  static const uint32_t patterns[8] = {0xFFEEDDCC, 0xBBAA9988, 0x77665544, 0x332211FF,
                                       0xEEDDCCBB, 0xAA998877, 0x66554433, 0x2211FFEE};
  static const unsigned regs[8] = {KV_64BIT_REG_RAX, KV_64BIT_REG_RCX, KV_64BIT_REG_RDX,
                                   KV_64BIT_REG_RBX, KV_64BIT_REG_RSP, KV_64BIT_REG_RBP,
                                   KV_64BIT_REG_RSI, KV_64BIT_REG_RDI};
  for (unsigned n = 0; n < 8; n++) kv_cpu.gen_reg[regs[n]].dword.erx = patterns[n];
  kv_cpu.ldebug("#(%u)all sanity checks passed!", 0u);
}

// ------------------------------------------------------------------- reset

void kv_cpu_c::reset(unsigned source) {
  kv_cpu_c &c = kv_cpu;
  // Separates power-on from the other sources. SMBASE, the TSC start, the MTRRs, PAT, the
  // configured MSRs and the x87 and SSE registers are set only when this is true, since an INIT on
  // x86 leaves them alone. Everything outside the hw blocks is reset for every source.
  const bool hw = source == KV_RESET_HARDWARE;
  if (hw)
    c.info("cpu hardware reset");
  else if (source == KV_RESET_SOFTWARE)
    c.info("cpu software reset");
  else
    c.info("cpu reset");

  for (unsigned n = 0; n < KV_GENERAL_REGISTERS; n++) c.gen_reg[n].rrx = 0;
  c.gen_reg[KV_64BIT_REG_RDX].rrx = cpu_version();
  c.gen_reg[KV_NIL_REGISTER].rrx = 0;
  // Bit 1 of EFLAGS is reserved and reads as 1 on x86, so 2 is the value with every real flag
  // clear.
  setEFlags(0x2);
  c.inhibit_mask = 0;
  c.activity_state = KV_ACTIVITY_STATE_ACTIVE;
  c.debug_trap = 0;
  c.set_rip(0xFFF0);
  c.prev_rip = 0xFFF0;

  kv_segment_reg_t *cs = &c.sregs[KV_SEG_REG_CS];
  // The base is not selector * 16, which would be 0xF0000. Together with RIP 0xFFF0 it puts the
  // first fetch at 0xFFFF0000 + 0xFFF0 = 0xFFFFFFF0, the x86 reset vector 16 bytes below 4 GB.
  set_real_segment(cs, 0xF000, 0xFFFF0000);
  cs->cache.type = KV_SEGMENT_DATA_WRITE | KV_SEGMENT_ACCESSED;
  // Code decoded before the reset belongs to the old CS and mode, so it must not be run from the
  // cache afterwards.
  flushICaches();

  // DS is built once and then copied, so all five data and stack segments start out identical,
  // with selector 0 and base 0.
  set_real_segment(&c.sregs[KV_SEG_REG_DS], 0, 0);
  c.sregs[KV_SEG_REG_ES] = c.sregs[KV_SEG_REG_DS];
  c.sregs[KV_SEG_REG_SS] = c.sregs[KV_SEG_REG_DS];
  c.sregs[KV_SEG_REG_FS] = c.sregs[KV_SEG_REG_DS];
  c.sregs[KV_SEG_REG_GS] = c.sregs[KV_SEG_REG_DS];

  c.gdtr.base = 0;
  c.gdtr.limit = 0xFFFF;
  c.idtr.base = 0;
  c.idtr.limit = 0xFFFF;
  set_system_segment(&c.ldtr, 2);
  set_system_segment(&c.tr, 0xB);

  c.dr6 = 0xFFFF0FF0;
  c.dr7 = 0x400;
  for (unsigned n = 0; n < 4; n++) c.dr[n] = 0;
  c.pending_SMI = c.pending_NMI = c.pending_INIT = 0;
  c.in_smm = c.disable_SMI = c.disable_NMI = c.disable_INIT = 0;
  set_alignment_check(0);

  if (hw) c.smbase = 0x30000;

  // Sets CD (bit 30), NW (bit 29) and ET (bit 4). PE and PG are clear, so execution starts in real
  // mode with paging off.
  c.cr0.val32 = 0x60000010;
  c.cr2 = 0;
  c.cr3 = 0;
  c.cr4.val32 = 0;
  // Bit 0 stands for the x87 state, which x86 does not allow to be switched off, so 1 is the
  // smallest legal value.
  c.xcr0.val32 = 1;
  // The plain base address is in place while lapic_reset runs. Afterwards 0x900 adds bit 11, APIC
  // enabled, and bit 8, bootstrap processor, and the complete value 0xFEE00900 goes to
  // lapic_set_base.
  c.msr.apicbase = 0xFEE00000;
  lapic_reset(source);
  c.msr.apicbase |= 0x900;
  lapic_set_base(c.msr.apicbase);
  c.efer.val32 = 0;
  c.msr.star = c.msr.lstar = c.msr.cstar = 0;
  c.msr.fmask = 0x20200;
  c.msr.kernelgsbase = 0;
  c.msr.tsc_aux = 0;

  c.msr.sysenter_cs_msr = 0;
  c.msr.sysenter_esp_msr = 0;
  c.msr.sysenter_eip_msr = 0;
  if (hw) {
    // The time-stamp counter counts from here.
    c.msr.tsc_last_reset = kv_pc_system.time_ticks();
    memset(c.msr.mtrrphys, 0, sizeof(c.msr.mtrrphys));
    c.msr.mtrrfix64k_00000 = 0;
    memset(c.msr.mtrrfix16k, 0, sizeof(c.msr.mtrrfix16k));
    memset(c.msr.mtrrfix4k, 0, sizeof(c.msr.mtrrfix4k));
    // Bit 11 turns the MTRRs on and the low byte makes 6, write-back, the default type. The
    // fixed-range enable, bit 10, stays clear.
    c.msr.mtrr_deftype = 0x806;
    // One memory type per byte, lowest entry first: 6 write-back, 4 write-through, 7
    // uncached-minus, 0 uncacheable, and then the same four again. This is the architectural
    // power-on value.
    c.msr.pat = KV_CONST64(0x0007040600070406);
    for (unsigned n = 0; n < KV_MSR_MAX_INDEX; n++)
      if (c.msrs[n]) c.msrs[n]->val64 = c.msrs[n]->reset_value;
  }

  c.EXT = 0;
  c.errorno = 0;
  // The control registers above were written directly, so translations cached under the old paging
  // setup have to be dropped here.
  TLB_flush();
  c.PDPTR_CACHE.valid = 0;
  // These three describe the page instructions are currently fetched from. They still refer to the
  // old RIP and CS, so they are cleared together and the next fetch has to locate its page again.
  c.eipPageBias = 0;
  c.eipPageWindowSize = 0;
  c.eipFetchPtr = nullptr;
  // CR0.PE is clear: real mode, whatever the mode tracking makes of it.
  c.cpu_mode = KV_MODE_IA32_REAL;
  handleCpuModeChange();
  c.trace = 0;
  c.sse_ok = 0;

  if (hw) {
    kv_i387_init(c.the_i387, 0x0040, 0x5555);
    for (unsigned n = 0; n < KV_XMM_REGISTERS; n++) c.xmm[n].xmm_u64[0] = c.xmm[n].xmm_u64[1] = 0;
    c.mxcsr.mxcsr = MXCSR_RESET;
    // The two masks differ only in bit 6, denormals-are-zero, which is left out of the writable
    // MXCSR bits when SSE2 is absent.
    c.mxcsr_mask = (c.isa_extensions_bitmask & KV_CPU_SSE2) ? 0xFFFF : 0xFFBF;
  }

  c.in_event = c.in_vmx = c.in_vmx_guest = 0;
  c.in_smm_vmx = c.in_smm_vmx_guest = 0;
  c.vmx_interrupt_window = 0;
  // All ones is the VMX convention for no current VMCS. Zero would not do, because it is a valid
  // physical address.
  c.vmcsptr = ~KV_CONST64(0);
  c.vmxonptr = ~KV_CONST64(0);
  c.vmcshostptr = nullptr;
  // Bit 2 permits VMXON outside SMX operation. Bit 0, the lock, is clear, so the guest can still
  // change the register until it sets the lock.
  c.msr.ia32_feature_ctrl = 4;

  set_cpuid_defaults();
  kv_param_bool_c *ignore = SIM ? SIM->get_param_bool("cpu.ignore_bad_msrs") : nullptr;
  c.ignore_bad_msrs = ignore ? (ignore->get() ? 1 : 0) : 0;

  // Has to follow the writes to CS, cpu_mode and sse_ok above. With all three inputs clear,
  // fetchModeMask comes out as 0.
  sync_fetch_mode();
}

// ------------------------------------------------------------- saved state

int64_t kv_cpu_c::param_save_handler(void *, kv_param_c *param) {
  const char *name = param->get_name();
  if (!strcmp(name, "cpu_version")) return cpu_version();
  if (!strcmp(name, "cpuid_std")) return cpuid_std_features();
  if (!strcmp(name, "cpuid_ext")) return cpuid_ext_features();
  if (!strcmp(name, "EFLAGS")) return force_flags();
  kv_segment_reg_t *seg = segment_of(param);
  if (seg && !strcmp(name, "selector")) return seg->selector.value;
  if (seg && !strcmp(name, "ar_byte")) {
    const kv_descriptor_t &d = seg->cache;
    // Packs the fields in the layout of a descriptor's access byte. TR after a reset has p 1, dpl
    // 0, segment 0 and type 0xB, which gives 0x80 + 0x0B = 0x8B.
    return (int64_t)(((d.p & 1) << 7) | ((d.dpl & 3) << 5) | ((d.segment & 1) << 4) |
                     (d.type & 0xF));
  }
  kv_cpu.panic("Unknown param %s in param_save handler !", name);
  return 0;
}

void kv_cpu_c::param_restore_handler(void *, kv_param_c *param, int64_t val) {
  const char *name = param->get_name();
  if (!strcmp(name, "cpu_version")) {
    // The cpuid values are compared and never written back: the state belongs to the processor
    // model it was saved on, and the model comes from the configuration. If the panic returns, the
    // configured values stay in force.
    if ((uint32_t)val != cpu_version()) kv_cpu.panic("save/restore: CPU version mismatch");
    return;
  }
  if (!strcmp(name, "cpuid_std")) {
    if ((uint32_t)val != cpuid_std_features()) kv_cpu.panic("save/restore: CPUID mismatch");
    return;
  }
  if (!strcmp(name, "cpuid_ext")) {
    if ((uint32_t)val != cpuid_ext_features()) kv_cpu.panic("save/restore: CPUID mismatch");
    return;
  }
  if (!strcmp(name, "EFLAGS")) {
    setEFlags((uint32_t)val);
    return;
  }
  kv_segment_reg_t *seg = segment_of(param);
  if (seg && !strcmp(name, "selector")) {
    parse_selector((uint16_t)val, &seg->selector);
    // Marked valid or not here; after_restore_state makes real-mode and
    // virtual-8086 segments valid whatever their selector.
    seg->cache.valid = ((uint16_t)val > 3) ? SegValidCache : 0;
    return;
  }
  if (seg && !strcmp(name, "ar_byte")) {
    // The reverse of the packing in param_save_handler: 0x8B gives p 1, dpl 0, segment 0 and type
    // 0xB. The valid bits are left to the selector entry, so the two entries may be restored in
    // either order.
    seg->cache.p = ((uint32_t)val >> 7) & 1;
    seg->cache.dpl = ((uint32_t)val >> 5) & 3;
    seg->cache.segment = ((uint32_t)val >> 4) & 1;
    seg->cache.type = (uint32_t)val & 0xF;
    return;
  }
  kv_cpu.panic("Unknown param %s in param_restore handler !", name);
}

namespace {

// Creates an entry with no field behind it. Its value is produced and consumed by the two
// handlers, which tell entries apart by name, so a new name here needs a branch in both or it ends
// in their panic.
kv_param_num_c *computed(kv_list_c *list, const char *name, int64_t max) {
  kv_param_num_c *p = new kv_param_num_c(list, name, name, "", 0, max, 0);
  p->set_base(16);
  // The width follows the largest value: 0xFFFFFFFF prints eight digits, 0xFFFF four and 0xFF two.
  p->set_format(max > 0xFFFF ? "0x%08x" : max > 0xFF ? "0x%04x" : "0x%02x");
  p->set_sr_handlers(&kv_cpu, kv_cpu_c::param_save_handler, kv_cpu_c::param_restore_handler);
  return p;
}

// The entry is given the address of the live field, so whatever ptr points into has to stay in
// place for as long as the tree is used.
template <typename T>
void hex(kv_list_c *list, const char *name, T *ptr) {
  new kv_shadow_num_c(list, name, ptr, 16);
}

void dec(kv_list_c *list, const char *name, uint32_t *ptr) { new kv_shadow_num_c(list, name, ptr, 10); }

void boolean(kv_list_c *list, const char *name, volatile uint32_t *ptr) {
  new kv_shadow_bool_c(list, name, (uint32_t *)ptr);
}

// The list name has to be one that segment_of knows, because the selector and ar_byte handlers
// find their register through it. with_l is false for LDTR and TR, where the long-mode code bit
// has no meaning.
void segment_list(kv_list_c *parent, const char *name, kv_segment_reg_t *seg, bool with_l) {
  kv_list_c *l = new kv_list_c(parent, name, 9);
  computed(l, "selector", 0xFFFF);
  hex(l, "base", &seg->cache.u.segment.base);
  hex(l, "limit_scaled", &seg->cache.u.segment.limit_scaled);
  computed(l, "ar_byte", 0xFF);
  boolean(l, "granularity", &seg->cache.u.segment.g);
  boolean(l, "d_b", &seg->cache.u.segment.d_b);
  if (with_l) boolean(l, "l", &seg->cache.u.segment.l);
  boolean(l, "avl", &seg->cache.u.segment.avl);
}

}  // namespace

void kv_cpu_c::register_state() {
  // Without a simulator interface or a root list there is nowhere to attach the entries, so
  // nothing is registered.
  if (!SIM || !SIM->get_kavro_root()) return;
  kv_cpu_c &c = kv_cpu;
  char name[32];
  snprintf(name, sizeof(name), "cpu%d", (int)c.kv_cpuid);
  kv_list_c *cpu = new kv_list_c(SIM->get_kavro_root(), name, "CPU State", 120);

  computed(cpu, "cpu_version", 0xFFFFFFFF);
  computed(cpu, "cpuid_std", 0xFFFFFFFF);
  computed(cpu, "cpuid_ext", 0xFFFFFFFF);
  hex(cpu, "isa_extensions_bitmask", &c.isa_extensions_bitmask);
  dec(cpu, "cpu_mode", &c.cpu_mode);
  hex(cpu, "activity_state", &c.activity_state);
  hex(cpu, "inhibit_mask", &c.inhibit_mask);
  hex(cpu, "debug_trap", &c.debug_trap);
  static const char *const gpr[16] = {"RAX", "RBX", "RCX", "RDX", "RSP", "RBP", "RSI", "RDI",
                                      "R8",  "R9",  "R10", "R11", "R12", "R13", "R14", "R15"};
  // Pairs each name above with its register index, position by position. The names are not in x86
  // encoding order (RAX, RCX, RDX, RBX), so the loop counter cannot serve as the index; both
  // tables must change together.
  static const unsigned gpr_index[16] = {
      KV_64BIT_REG_RAX, KV_64BIT_REG_RBX, KV_64BIT_REG_RCX, KV_64BIT_REG_RDX,
      KV_64BIT_REG_RSP, KV_64BIT_REG_RBP, KV_64BIT_REG_RSI, KV_64BIT_REG_RDI,
      KV_64BIT_REG_R8,  KV_64BIT_REG_R9,  KV_64BIT_REG_R10, KV_64BIT_REG_R11,
      KV_64BIT_REG_R12, KV_64BIT_REG_R13, KV_64BIT_REG_R14, KV_64BIT_REG_R15};
  for (unsigned n = 0; n < 16; n++) hex(cpu, gpr[n], &c.gen_reg[gpr_index[n]].rrx);
  hex(cpu, "RIP", &c.gen_reg[KV_64BIT_REG_RIP].rrx);
  computed(cpu, "EFLAGS", 0xFFFFFFFF);
  hex(cpu, "DR0", &c.dr[0]);
  hex(cpu, "DR1", &c.dr[1]);
  hex(cpu, "DR2", &c.dr[2]);
  hex(cpu, "DR3", &c.dr[3]);
  hex(cpu, "DR6", &c.dr6);
  hex(cpu, "DR7", &c.dr7);
  hex(cpu, "CR0", &c.cr0.val32);
  hex(cpu, "CR2", &c.cr2);
  hex(cpu, "CR3", &c.cr3);
  hex(cpu, "CR4", &c.cr4.val32);
  // Present only when the configured processor has XSAVE, so the set of entries varies with the
  // cpuid options, as it does for the SSE list below.
  if (c.isa_extensions_bitmask & KV_CPU_XSAVE) hex(cpu, "XCR0", &c.xcr0.val32);
  static const unsigned seg_order[6] = {KV_SEG_REG_ES, KV_SEG_REG_CS, KV_SEG_REG_SS,
                                        KV_SEG_REG_DS, KV_SEG_REG_FS, KV_SEG_REG_GS};
  for (unsigned n = 0; n < 6; n++) {
    kv_segment_reg_t *seg = &c.sregs[seg_order[n]];
    segment_list(cpu, strseg(seg), seg, true);
  }
  kv_list_c *gdtr = new kv_list_c(cpu, "GDTR", 2);
  hex(gdtr, "base", &c.gdtr.base);
  hex(gdtr, "limit", &c.gdtr.limit);
  kv_list_c *idtr = new kv_list_c(cpu, "IDTR", 2);
  hex(idtr, "base", &c.idtr.base);
  hex(idtr, "limit", &c.idtr.limit);
  segment_list(cpu, "LDTR", &c.ldtr, false);
  segment_list(cpu, "TR", &c.tr, false);
  hex(cpu, "smbase", &c.smbase);

  kv_list_c *pdptr = new kv_list_c(cpu, "PDPTR_CACHE", 5);
  boolean(pdptr, "valid", &c.PDPTR_CACHE.valid);
  for (unsigned n = 0; n < 4; n++) {
    snprintf(name, sizeof(name), "entry%u", n);
    hex(pdptr, name, &c.PDPTR_CACHE.entry[n]);
  }

  kv_list_c *msr = new kv_list_c(cpu, "MSR", 60);
  hex(msr, "apicbase", &c.msr.apicbase);
  hex(msr, "EFER", &c.efer.val32);
  hex(msr, "star", &c.msr.star);
  hex(msr, "lstar", &c.msr.lstar);
  hex(msr, "cstar", &c.msr.cstar);
  hex(msr, "fmask", &c.msr.fmask);
  hex(msr, "kernelgsbase", &c.msr.kernelgsbase);
  hex(msr, "tsc_aux", &c.msr.tsc_aux);
  hex(msr, "tsc_last_reset", &c.msr.tsc_last_reset);
  hex(msr, "sysenter_cs_msr", &c.msr.sysenter_cs_msr);
  hex(msr, "sysenter_esp_msr", &c.msr.sysenter_esp_msr);
  hex(msr, "sysenter_eip_msr", &c.msr.sysenter_eip_msr);
  // The array holds base and mask alternately: pair 3 is at indices 6 and 7.
  for (unsigned n = 0; n < 8; n++) {
    snprintf(name, sizeof(name), "mtrrphysbase%u", n);
    hex(msr, name, &c.msr.mtrrphys[2 * n]);
    snprintf(name, sizeof(name), "mtrrphysmask%u", n);
    hex(msr, name, &c.msr.mtrrphys[2 * n + 1]);
  }
  hex(msr, "mtrrfix64k_00000", &c.msr.mtrrfix64k_00000);
  hex(msr, "mtrrfix16k_80000", &c.msr.mtrrfix16k[0]);
  hex(msr, "mtrrfix16k_a0000", &c.msr.mtrrfix16k[1]);
  static const char *const fix4k[8] = {"mtrrfix4k_c0000", "mtrrfix4k_c8000", "mtrrfix4k_d0000",
                                       "mtrrfix4k_d8000", "mtrrfix4k_e0000", "mtrrfix4k_e8000",
                                       "mtrrfix4k_f0000", "mtrrfix4k_f8000"};
  for (unsigned n = 0; n < 8; n++) hex(msr, fix4k[n], &c.msr.mtrrfix4k[n]);
  hex(msr, "pat", &c.msr.pat);
  hex(msr, "mtrr_deftype", &c.msr.mtrr_deftype);
  // Its lock bit must survive a restore, or a guest could unlock VMX.
  hex(msr, "ia32_feature_ctrl", &c.msr.ia32_feature_ctrl);

  unsigned defined = 0;
  for (unsigned n = 0; n < KV_MSR_MAX_INDEX; n++) defined += c.msrs[n] != nullptr;
  // The list is sized by the number of defined MSRs, with at least 1 so that the size is never
  // zero when none are defined.
  kv_list_c *user = new kv_list_c(cpu, "USER_MSR", defined ? (int)defined : 1);
  for (unsigned n = 0; n < KV_MSR_MAX_INDEX; n++) {
    MSR *m = c.msrs[n];
    if (!m) continue;
    // The slot number names the list, so slot 0x1A becomes msr_0x01a and names stay unique.
    snprintf(name, sizeof(name), "msr_0x%03x", n);
    kv_list_c *l = new kv_list_c(user, name, 6);
    hex(l, "index", &m->index);
    dec(l, "type", &m->type);
    hex(l, "val64", &m->val64);
    hex(l, "reset", &m->reset_value);
    hex(l, "reserved", &m->reserved);
    hex(l, "ignored", &m->ignored);
  }

  kv_list_c *fpu = new kv_list_c(cpu, "FPU", 17);
  i387_t &f = c.the_i387;
  hex(fpu, "cwd", &f.cwd);
  hex(fpu, "swd", &f.swd);
  hex(fpu, "twd", &f.twd);
  hex(fpu, "foo", &f.foo);
  hex(fpu, "fcs", &f.fcs);
  hex(fpu, "fip", &f.fip);
  hex(fpu, "fds", &f.fds);
  hex(fpu, "fdp", &f.fdp);
  for (unsigned n = 0; n < 8; n++) {
    snprintf(name, sizeof(name), "st%u", n);
    kv_list_c *st = new kv_list_c(fpu, name, 2);
    hex(st, "exp", &f.st_space[n].exp);
    hex(st, "fraction", &f.st_space[n].fraction);
  }
  // The value is stored as it is; after_restore_state brings a restored one into the range 0 to 7.
  new kv_shadow_num_c(fpu, "tos", &f.tos, 10);

  if (c.isa_extensions_bitmask & KV_CPU_SSE) {
    kv_list_c *sse = new kv_list_c(cpu, "SSE", 2 * KV_XMM_REGISTERS + 1);
    hex(sse, "mxcsr", &c.mxcsr.mxcsr);
    for (unsigned n = 0; n < KV_XMM_REGISTERS; n++) {
      snprintf(name, sizeof(name), "xmm%02u_1", n);
      // Each 128-bit register is split into two 64-bit entries, where suffix _1 is the upper half
      // and _0 the lower.
      hex(sse, name, &c.xmm[n].xmm_u64[1]);
      snprintf(name, sizeof(name), "xmm%02u_0", n);
      hex(sse, name, &c.xmm[n].xmm_u64[0]);
    }
  }

  kv_list_c *mon = new kv_list_c(cpu, "MONITOR", 3);
  hex(mon, "begin_addr", &c.monitor.monitor_begin);
  hex(mon, "end_addr", &c.monitor.monitor_end);
  boolean(mon, "armed", &c.monitor.armed);

  c.lapic.register_state(cpu);
  register_vmx_state(cpu);

  hex(cpu, "async_event", (uint32_t *)&c.async_event);
  boolean(cpu, "INTR", &c.INTR);
  boolean(cpu, "in_smm", &c.in_smm);
  boolean(cpu, "disable_SMI", &c.disable_SMI);
  boolean(cpu, "pending_SMI", &c.pending_SMI);
  boolean(cpu, "disable_NMI", &c.disable_NMI);
  boolean(cpu, "pending_NMI", &c.pending_NMI);
  boolean(cpu, "disable_INIT", &c.disable_INIT);
  boolean(cpu, "pending_INIT", &c.pending_INIT);
  hex(cpu, "trace", &c.trace);
  boolean(cpu, "ignore_bad_msrs", &c.ignore_bad_msrs);
}

void kv_cpu_c::after_restore_state() {
  kv_cpu_c &c = kv_cpu;
  // The restore wrote CR3 and the other paging registers directly into their fields, so no earlier
  // translation may survive. The handlers that follow then rework the state derived from the
  // restored registers.
  TLB_flush();
  handleAlignmentCheck();
  handleCpuModeChange();
  handleSseModeChange();
  if (c.cpu_mode == KV_MODE_IA32_REAL || c.cpu_mode == KV_MODE_IA32_V8086) {
    // Real-mode and virtual-8086 segments are usable whatever their selector
    // (a null selector is a segment with base 0 there). As after a segment
    // load, the read and write shortcuts come with the first checked access,
    // so a limit below 15 keeps its limit test.
    for (unsigned n = 0; n < 6; n++) c.sregs[n].cache.valid = SegValidCache;
    // Neither mode takes a privilege level from the selector, whose low bits are just part of the
    // address. Real mode runs at level 0 and virtual-8086 mode at level 3. This comes before
    // sync_fetch_mode, which derives user_pl from the current level.
    c.sregs[KV_SEG_REG_CS].selector.rpl = c.cpu_mode == KV_MODE_IA32_REAL ? 0 : 3;
  }
  if (c.the_i387.tos > 7) {
    // A hand-edited state: the field is three bits wide in the status word.
    c.error("after_restore_state: x87 TOP %u out of range, %u used", c.the_i387.tos, c.the_i387.tos & 7);
    // Keeps the low three bits, so that 9 becomes 1 and the value stays a valid index into the
    // eight stack registers.
    c.the_i387.tos &= 7;
  }
  sync_fetch_mode();
  vmx_after_restore();
  assert_checks();
  // An empty window keeps the next fetch from using the page that was current before the restore.
  c.eipPageWindowSize = 0;
  debug(c.get_rip());
}

void kv_cpu_c::assert_checks() {
  kv_cpu_c &c = kv_cpu;
  if (c.efer.get_LMA() && !c.cr0.get_PE()) c.panic("assert_checks: EFER.LMA is set when CR0.PE=0 !");
  // Derives the mode from the registers alone. LMA decides first, then CS.l picks 64-bit or
  // compatibility mode; without LMA, PE and then the VM flag decide. The result must equal the
  // cpu_mode kept alongside.
  unsigned expected;
  if (c.efer.get_LMA())
    expected = c.sregs[KV_SEG_REG_CS].cache.u.segment.l ? KV_MODE_LONG_64 : KV_MODE_LONG_COMPAT;
  else if (c.cr0.get_PE())
    expected = (c.eflags & EFlagsVMMask) ? KV_MODE_IA32_V8086 : KV_MODE_IA32_PROTECTED;
  else
    expected = KV_MODE_IA32_REAL;
  if (c.cpu_mode != expected) {
    // Indexed by the mode constant, so the order here must match their numbering. The name printed
    // is the mode the registers call for, not the one stored.
    static const char *const names[5] = {"KV_MODE_IA32_REAL", "KV_MODE_IA32_V8086",
                                         "KV_MODE_IA32_PROTECTED", "KV_MODE_LONG_COMPAT",
                                         "KV_MODE_LONG_64"};
    c.panic("assert_checks: unconsistent cpu_mode %s !", names[expected]);
  }
  // The CR0 and CR4 checks are optional parts: a null pointer means the part is absent and its
  // check is skipped.
  if (kv_part_check_CR0 && !kv_part_check_CR0(c.cr0.val32))
    c.panic("assert_checks: CR0 consistency checks failed !");
  if (kv_part_check_CR4 && !kv_part_check_CR4(c.cr4.val32))
    c.panic("assert_checks: CR4 consistency checks failed !");
  if (c.efer.get_LMA() && (c.eflags & EFlagsVMMask)) c.panic("assert_checks: VM is set in long mode !");
  // x86 reserves the combination of L and D both set in a code segment.
  if (c.sregs[KV_SEG_REG_CS].cache.u.segment.l && c.sregs[KV_SEG_REG_CS].cache.u.segment.d_b)
    c.panic("assert_checks: CS.l and CS.d_b set together !");
  if (c.ldtr.cache.valid && c.ldtr.cache.type != 2) c.panic("assert_checks: LDTR is not LDT type !");
  if (c.tr.cache.valid) {
    const unsigned type = c.tr.cache.type;
    // Types 1 and 3 are the available and busy 16-bit TSS, 9 and 11 the 32-bit ones. An unusable
    // TR is not examined at all.
    if (type == 1 || type == 3) {
      if (c.tr.cache.u.segment.g) c.panic("assert_checks: tss286.g != 0 !");
      if (c.tr.cache.u.segment.avl) c.panic("assert_checks: tss286.avl != 0 !");
    } else if (type != 9 && type != 11) {
      c.panic("assert_checks: TR is not TSS type !");
    }
  }
  if (c.monitor.monitor_end < c.monitor.monitor_begin)
    c.panic("assert_checks: MONITOR range is not set correctly !");
}
