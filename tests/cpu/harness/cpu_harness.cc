// Processor test harness: see cpu_harness.h.
#include "cpu_harness.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstring>

#include "cpu/decoder.h"
#include "memory/memory.h"
#include "pc_system.h"
#include "support/kv_guarded.h"

namespace kv_harness {

namespace {

// Puts the emulated processor into a chosen mode, feeds it instructions from byte buffers and
// checks the outcome against the same case run natively on the host. State lives in the globals
// kv_cpu and kv_mem, so cpu_setup has to come before registers or guest memory are loaded: it
// clears the registers and may rebuild RAM. oracle_compare joins the two halves: native_run wraps
// the case in a generated trampoline, oracle_emulate loads the same inputs and goes through run
// and step, and differences come back as text.
void set_segment(unsigned s, uint16_t selector, uint64_t base, uint32_t limit, bool code,
                 bool d_b, bool l) {
  kv_segment_reg_t &r = kv_cpu.sregs[s];
  memset(&r, 0, sizeof(r));
  r.selector.value = selector;
  r.selector.index = selector >> 3;
  r.selector.ti = (selector >> 2) & 1;
  r.selector.rpl = selector & 3;
  r.cache.valid = SegValidCache | SegAccessROK | SegAccessWOK;
  r.cache.p = 1;
  r.cache.segment = 1;
  r.cache.type = code ? 0xB : 0x3;
  r.cache.u.segment.base = base;
  r.cache.u.segment.limit_scaled = limit;
  // A limit that does not fit in 20 bits needs page granularity: 0xFFFF gives g = 0 and 0xFFFFFFFF
  // gives g = 1.
  r.cache.u.segment.g = limit > 0xFFFFF;
  r.cache.u.segment.d_b = d_b;
  r.cache.u.segment.l = l;
}

}  // namespace

// Other fixtures of the suite build and free guest memory themselves, so the
// size is checked each time rather than remembered.
void machine_init(uint64_t bytes) {
  kv_pc_system.set_enable_a20(1);
  // RAM that is already large enough is kept with its contents, so a test cannot expect zeroed
  // memory. The length alone does not decide: the memory must also have a host address.
  if (kv_mem.len >= bytes && kv_mem.getHostMemAddr(nullptr, 0, KV_READ)) return;
  kv_mem.new_init();
  kv_mem.cleanup_memory();
  kv_mem.init_memory(bytes, bytes);
}

// Writes the state directly instead of going through mode-switch instructions. RIP sits in gen_reg
// and becomes 0 too, so callers load their registers after this call.
void cpu_setup(cpu_setup_t mode) {
  machine_init();
  memset(kv_cpu.gen_reg, 0, sizeof(kv_cpu.gen_reg));
  kv_cpu.eflags = EFlagsAlwaysOne;
  kv_cpu.lf_flags_status = 0;
  memset(&kv_cpu.oszapc, 0, sizeof(kv_cpu.oszapc));
  kv_cpu.cr0.val32 = mode == KV_H_REAL ? 0 : KV_CR0_PE_MASK;
  kv_cpu.cr4.val32 = 0;
  kv_cpu.efer.val32 = mode == KV_H_LONG64 ? (KV_EFER_LME_MASK | KV_EFER_LMA_MASK) : 0;
  kv_cpu.alignment_check_mask = 0;
  kv_cpu.user_pl = 0;
  kv_cpu.speculative_rsp = 0;
  kv_cpu.async_event = 0;
  kv_cpu.in_vmx_guest = 0;
  kv_cpu.sse_ok = 1;
  kv_cpu.isa_extensions_bitmask = ~0u;
  memcpy(KvOpcodesTable, KvOpcodesTableDefault, sizeof(KvOpcodesTable));
  // Outside real mode CS gets index 1 and the others index 2; L is set on CS alone, and D/B only
  // in 32-bit mode.
  for (unsigned s = 0; s < 6; s++) {
    if (mode == KV_H_REAL)
      set_segment(s, 0, 0, 0xFFFF, s == KV_SEG_REG_CS, false, false);
    else
      set_segment(s, s == KV_SEG_REG_CS ? 0x8 : 0x10, 0, 0xFFFFFFFF, s == KV_SEG_REG_CS,
                  mode == KV_H_PROT32, mode == KV_H_LONG64 && s == KV_SEG_REG_CS);
  }
  kv_cpu.cpu_mode = mode == KV_H_REAL     ? KV_MODE_IA32_REAL
                    : mode == KV_H_PROT32 ? KV_MODE_IA32_PROTECTED
                                          : KV_MODE_LONG_64;
  // Gives 4 in real mode, 5 in 32-bit protected mode and 6 in 64-bit mode.
  kv_cpu.fetchModeMask = (mode == KV_H_PROT32 ? 1u : 0u) | (mode == KV_H_LONG64 ? 2u : 0u) | 4u;
  kv_cpu_c::TLB_flush();
}

void load_real_segment(unsigned seg, uint16_t selector) {
  set_segment(seg, selector, (uint64_t)selector << 4, 0xFFFF, seg == KV_SEG_REG_CS, false, false);
}

int step(const uint8_t *bytes, unsigned n, unsigned *ilen) {
  kvInstruction_c i;
  memset(&i, 0, sizeof(i));
  const int rc = kv_cpu.cpu_mode == KV_MODE_LONG_64 ? fetchDecode64(bytes, &i, n)
                                                    : fetchDecode32(bytes, &i, n);
  if (ilen) *ilen = rc < 0 ? 0 : i.ilen();
  if (rc < 0) return KV_UD_EXCEPTION;
  kv_cpu.prev_rip = kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx;
  kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx += i.ilen();
  // Outside 64-bit mode RIP wraps at the code segment's width: with d_b clear, 0xFFFE plus a
  // 3-byte instruction gives 0x0001.
  if (kv_cpu.cpu_mode != KV_MODE_LONG_64)
    kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx &= kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.d_b
                                                ? 0xFFFFFFFFull
                                                : 0xFFFFull;
  kv_cpu.pending_exception_vector = ~0u;
  const kvtest::guest_fault_t f = kvtest::guarded([&] { i.execute(&i); });
  return f.raised ? (int)f.vector : -1;
}

// The position advances by decoded length, not by RIP, so a taken branch changes RIP but not which
// bytes come next. An empty buffer returns -1.
int run(const uint8_t *bytes, unsigned n) {
  unsigned at = 0;
  while (at < n) {
    unsigned len = 0;
    const int v = step(bytes + at, n - at, &len);
    // Leaving here also covers bytes that do not decode, whose length of 0 would keep the loop in
    // place.
    if (v >= 0) return v;
    at += len;
  }
  return -1;
}

// As the processor's own physical accesses, so the legacy area below
// 0xC0000 reaches RAM.
void guest_write(uint64_t paddr, const void *data, size_t n) {
  const uint8_t *p = (const uint8_t *)data;
  for (size_t k = 0; k < n; k++) kv_mem.writePhysicalPage(&kv_cpu, paddr + k, 1, (void *)(p + k));
}

void guest_read(uint64_t paddr, void *data, size_t n) {
  uint8_t *p = (uint8_t *)data;
  for (size_t k = 0; k < n; k++) kv_mem.readPhysicalPage(&kv_cpu, paddr + k, 1, p + k);
}

namespace {
unsigned shadow_ram_type(uint32_t) { return 1; }
kv_mem_device_links_t saved_device_links;
bool saved_pci_enabled;
}  // namespace

// Calls must come in pairs, on first: on saves the links and the PCI flag, off puts them back, and
// a second on would save the override itself.
void legacy_area_as_ram(bool on) {
  if (on) {
    saved_device_links = kv_mem_device_links;
    saved_pci_enabled = kv_mem.pci_enabled;
    kv_mem_device_links_t l = kv_mem_device_links;
    l.rd_memType = shadow_ram_type;
    l.wr_memType = shadow_ram_type;
    kv_set_mem_device_links(&l);
    kv_mem.pci_enabled = true;
  } else {
    kv_set_mem_device_links(&saved_device_links);
    kv_mem.pci_enabled = saved_pci_enabled;
  }
  kv_cpu_c::TLB_flush();
}

// ----------------------------------------------------------- host oracle
namespace {

// One mapping: code at the start, then the slots the trampoline uses.
struct native_area_t {
  uint64_t host_rsp;
  // RAX and the flags have slots of their own because the trampoline needs RAX as scratch before
  // it pushes the other registers.
  uint64_t rax;
  uint64_t flags;
  uint64_t in[16];   // flags, rax, rcx, rdx, rbx, rbp, rsi, rdi, r8..r15 (popped in order)
  uint64_t out[14];  // rcx, rdx, rbx, rbp, rsi, rdi, r8..r15 (pushed in reverse)
};
const size_t kCodeBytes = 4096;
uint8_t *native_page = nullptr;

void emit(std::vector<uint8_t> &c, std::initializer_list<uint8_t> b) { c.insert(c.end(), b); }
void emit64(std::vector<uint8_t> &c, uint64_t v) {
  for (int k = 0; k < 8; k++) c.push_back((uint8_t)(v >> (8 * k)));
}

}  // namespace

// Loads the registers by popping them from `in`, runs the case inline and saves them by pushing
// into `out`. The case must run off its own end rather than return, or the saving code after it is
// skipped.
bool native_run(const std::vector<uint8_t> &code, native_regs_t *regs) {
  if (!native_page) {
    void *p = mmap(nullptr, 2 * kCodeBytes, PROT_READ | PROT_WRITE | PROT_EXEC,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    native_page = (uint8_t *)p;
  }
  native_area_t *a = (native_area_t *)(native_page + kCodeBytes);
  const uint64_t A = (uint64_t)(uintptr_t)a;
  const uint64_t slot_host_rsp = A + offsetof(native_area_t, host_rsp);
  const uint64_t slot_rax = A + offsetof(native_area_t, rax);
  const uint64_t slot_flags = A + offsetof(native_area_t, flags);
  const uint64_t in = A + offsetof(native_area_t, in);
  // One past the last slot, because a push decrements RSP first: R15 lands in out[13] and RCX,
  // pushed last, in out[0].
  const uint64_t out_end = A + offsetof(native_area_t, out) + sizeof(a->out);

  static const unsigned in_order[15] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // Only the six arithmetic flags come from the case, plus bit 1, which is always set; trap and
  // direction stay clear.
  a->in[0] = (regs->rflags & 0x8D5) | 0x2;
  for (unsigned k = 0; k < 15; k++) a->in[1 + k] = regs->r[in_order[k]];

  std::vector<uint8_t> c;
  emit(c, {0x53, 0x55, 0x41, 0x54, 0x41, 0x55, 0x41, 0x56, 0x41, 0x57});  // callee-saved
  emit(c, {0x48, 0x89, 0xE0, 0x48, 0xA3});  // mov rax,rsp; movabs [host_rsp],rax
  emit64(c, slot_host_rsp);
  emit(c, {0x48, 0xB8});  // movabs rax, in
  emit64(c, in);
  emit(c, {0x48, 0x89, 0xC4, 0x9D});  // mov rsp,rax; popfq
  emit(c, {0x58, 0x59, 0x5A, 0x5B, 0x5D, 0x5E, 0x5F});
  for (uint8_t r = 0x58; r <= 0x5F; r++) emit(c, {0x41, r});  // pop r8..r15
  c.insert(c.end(), code.begin(), code.end());
  // The flags are pushed before anything can alter them. With a balanced stack the push reuses
  // in[15], already popped into R15.
  emit(c, {0x9C, 0x48, 0xA3});  // pushfq; movabs [rax slot], rax
  emit64(c, slot_rax);
  emit(c, {0x58, 0x48, 0xA3});  // pop rax; movabs [flags slot], rax
  emit64(c, slot_flags);
  emit(c, {0x48, 0xB8});
  emit64(c, out_end);
  emit(c, {0x48, 0x89, 0xC4});  // mov rsp, rax
  for (uint8_t r = 0x57; r >= 0x50; r--) emit(c, {0x41, r});  // push r15..r8
  emit(c, {0x57, 0x56, 0x55, 0x53, 0x52, 0x51});
  emit(c, {0x48, 0xA1});  // movabs rax, [host_rsp]
  emit64(c, slot_host_rsp);
  emit(c, {0x48, 0x89, 0xC4});
  emit(c, {0x41, 0x5F, 0x41, 0x5E, 0x41, 0x5D, 0x41, 0x5C, 0x5D, 0x5B, 0xC3});
  // Checked on the finished code before the copy, so that a long case does not spill into the data
  // half.
  if (c.size() > kCodeBytes) return false;
  memcpy(native_page, c.data(), c.size());
  __builtin___clear_cache((char *)native_page, (char *)native_page + c.size());
  ((void (*)())native_page)();

  static const unsigned out_order[14] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  regs->r[0] = a->rax;
  for (unsigned k = 0; k < 14; k++) regs->r[out_order[k]] = a->out[k];
  regs->rflags = a->flags;
  return true;
}

int oracle_emulate(const oracle_case_t &c, cpu_setup_t mode) {
  // The base register is an offset from the window in guest RAM.
  cpu_setup(mode);
  for (unsigned r = 0; r < 16; r++) kv_cpu.gen_reg[r].rrx = c.in.r[r];
  kv_cpu.gen_reg[c.base_reg].rrx = c.in.r[c.base_reg] + kOracleGuestData;
  kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x100000;
  kv_cpu.eflags = (uint32_t)((c.in.rflags & 0x8D5) | 0x2);
  kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = 0x1000;
  guest_write(kOracleGuestData, c.mem, kOracleWindow);
  return run(c.code.data(), (unsigned)c.code.size());
}

std::string oracle_compare(const oracle_case_t &c, cpu_setup_t mode) {
  // Host side: the base register points at a copy of the window.
  alignas(16) static uint8_t host_mem[kOracleWindow];
  memcpy(host_mem, c.mem, kOracleWindow);
  native_regs_t nat = c.in;
  const unsigned base = c.base_reg;
  const uint64_t base_in = c.in.r[base];
  // Both sides add their own window address and take it off afterwards, so an offset of 0x40
  // compares as 0x40 on each. The case has to leave the base relative to the window; a plain value
  // written to it would show as a difference.
  nat.r[base] = base_in + (uint64_t)(uintptr_t)host_mem;
  if (!native_run(c.host_code.empty() ? c.code : c.host_code, &nat)) return "no executable buffer";
  nat.r[base] -= (uint64_t)(uintptr_t)host_mem;

  const int vec = oracle_emulate(c, mode);
  std::string diff;
  char buf[160];
  // An exception is noted but the comparison goes on, so the text also shows the state it left
  // behind.
  if (vec >= 0) {
    snprintf(buf, sizeof(buf), "emulator raised vector %d; ", vec);
    diff += buf;
  }
  kv_cpu.gen_reg[base].rrx -= kOracleGuestData;
  static const char *const names[16] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                        "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
  for (unsigned r = 0; r < 16; r++) {
    if (r == KV_64BIT_REG_RSP) continue;
    if (kv_cpu.gen_reg[r].rrx != nat.r[r]) {
      snprintf(buf, sizeof(buf), "%s: emulator %016llx host %016llx; ", names[r],
               (unsigned long long)kv_cpu.gen_reg[r].rrx, (unsigned long long)nat.r[r]);
      diff += buf;
    }
  }
  // With undefined_mask 0x10, defined is 0x8C5 and bit 4 of the expected flags comes from
  // undefined_value. The mask must stay within 0x8D5, since other bits are removed from the
  // emulator's flags before the comparison.
  const uint32_t defined = 0x8D5 & ~c.undefined_mask;
  const uint32_t emu_flags = kv_cpu_c::force_flags();
  const uint32_t want = ((uint32_t)nat.rflags & defined) | (c.undefined_value & c.undefined_mask);
  if ((emu_flags & 0x8D5) != want) {
    snprintf(buf, sizeof(buf), "flags: emulator %03x expected %03x (host %03x); ", emu_flags & 0x8D5,
             want, (unsigned)nat.rflags & 0x8D5);
    diff += buf;
  }
  uint8_t emu_mem[kOracleWindow];
  guest_read(kOracleGuestData, emu_mem, kOracleWindow);
  for (size_t k = 0; k < kOracleWindow; k++) {
    if (emu_mem[k] != host_mem[k]) {
      snprintf(buf, sizeof(buf), "mem[%zu]: emulator %02x host %02x; ", k, emu_mem[k], host_mem[k]);
      diff += buf;
    }
  }
  return diff;
}

}  // namespace kv_harness
