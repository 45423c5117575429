// Descriptor tables in guest memory for the exception, segment-load and
// protection-instruction tests: raw descriptor encoders, a GDT/IDT writer and
// a runner that catches what exception() raised.
#ifndef KV_TESTS_CPU_EXCEPT_TABLES_H
#define KV_TESTS_CPU_EXCEPT_TABLES_H

#include <cstdint>
#include <functional>

#include "cpu/cpu.h"
#include "harness/cpu_harness.h"
#include "support/kv_guarded.h"

namespace kv_except_test {

// True while exception() delivers for real (except_delivery_test.cc); the
// suite's other tests see it record and unwind.
extern bool real_exceptions;

const uint64_t kGdtBase = 0x10000;
const uint64_t kIdtBase = 0x11000;
const uint64_t kLdtBase = 0x12000;
const uint64_t kTssBase = 0x13000;

// Code/data or TSS/LDT descriptor.
inline uint64_t seg_desc(uint32_t base, uint32_t limit, unsigned type, unsigned s, unsigned dpl,
                         unsigned p = 1, unsigned g = 0, unsigned db = 1, unsigned l = 0) {
  const uint32_t lo = (limit & 0xFFFF) | (base << 16);
  const uint32_t hi = ((base >> 16) & 0xFF) | (type << 8) | (s << 12) | (dpl << 13) | (p << 15) |
                      (limit & 0xF0000) | (l << 21) | (db << 22) | (g << 23) |
                      (base & 0xFF000000);
  return ((uint64_t)hi << 32) | lo;
}

// Gate: call, interrupt, trap or task gate (selector is the TSS for type 5).
inline uint64_t gate_desc(uint16_t selector, uint32_t offset, unsigned type, unsigned dpl,
                          unsigned p = 1, unsigned param = 0) {
  const uint32_t lo = (offset & 0xFFFF) | ((uint32_t)selector << 16);
  const uint32_t hi =
      (offset & 0xFFFF0000) | (param & 0x1F) | (type << 8) | (dpl << 13) | (p << 15);
  return ((uint64_t)hi << 32) | lo;
}

inline void put64(uint64_t paddr, uint64_t v) { kv_harness::guest_write(paddr, &v, 8); }
inline uint64_t get64(uint64_t paddr) {
  uint64_t v = 0;
  kv_harness::guest_read(paddr, &v, 8);
  return v;
}
inline uint32_t get32(uint64_t paddr) {
  uint32_t v = 0;
  kv_harness::guest_read(paddr, &v, 4);
  return v;
}
inline uint16_t get16(uint64_t paddr) {
  uint16_t v = 0;
  kv_harness::guest_read(paddr, &v, 2);
  return v;
}
inline void put32(uint64_t paddr, uint32_t v) { kv_harness::guest_write(paddr, &v, 4); }
inline void put16(uint64_t paddr, uint16_t v) { kv_harness::guest_write(paddr, &v, 2); }

inline void set_gdt(unsigned index, uint64_t d) { put64(kGdtBase + index * 8, d); }

// Empty GDT and IDT registers at the fixed places, LDTR and TR invalid.
inline void tables_reset(uint16_t gdt_limit, uint16_t idt_limit) {
  static const uint8_t zero[0x1000] = {};
  kv_harness::guest_write(kGdtBase, zero, sizeof(zero));
  kv_harness::guest_write(kIdtBase, zero, sizeof(zero));
  kv_harness::guest_write(kLdtBase, zero, sizeof(zero));
  kv_harness::guest_write(kTssBase, zero, sizeof(zero));
  kv_cpu.gdtr.base = kGdtBase;
  kv_cpu.gdtr.limit = gdt_limit;
  kv_cpu.idtr.base = kIdtBase;
  kv_cpu.idtr.limit = idt_limit;
  kv_cpu.ldtr.selector = {};
  kv_cpu.ldtr.cache.valid = 0;
  kv_cpu.tr.selector = {};
  kv_cpu.tr.cache.valid = 0;
  kv_cpu.errorno = 0;
  kv_cpu.EXT = 0;
  kv_cpu.curr_exception = 0;
  kv_cpu.in_event = 0;
  kv_cpu.debug_trap = 0;
}

// A segment register, TR or LDTR from the descriptor the GDT holds for sel,
// as a load leaves it; a null selector leaves the cache invalid.
inline void load_reg_from_gdt(kv_segment_reg_t *s, uint16_t sel) {
  kv_cpu_c::parse_selector(sel, &s->selector);
  const uint64_t d = get64(kGdtBase + (sel >> 3) * 8);
  kv_cpu_c::parse_descriptor((uint32_t)d, (uint32_t)(d >> 32), &s->cache);
  s->cache.valid = (sel & 0xFFFC) ? SegValidCache : 0;
}
// The segment register seg (KV_SEG_REG_...) from the GDT's descriptor for sel.
inline void load_from_gdt(unsigned seg, uint16_t sel) { load_reg_from_gdt(&kv_cpu.sregs[seg], sel); }

struct raised_t {
  bool raised;
  unsigned vector;
  uint16_t error_code;
};

// Runs fn with the main loop's return point armed: what it raised, if
// anything (the vector exception() was first given, as it recorded it).
inline raised_t catch_exception(const std::function<void()> &fn) {
  kv_cpu.pending_exception_vector = ~0u;
  kv_cpu.pending_exception_error_code = 0;
  const kvtest::guest_fault_t f = kvtest::guarded(fn);
  if (!f.raised) return {false, ~0u, 0};
  return {true, f.vector, (uint16_t)f.error_code};
}

// CPL through CS.RPL, as the processor reads it.
inline void set_cpl(unsigned cpl) {
  kv_cpu.sregs[KV_SEG_REG_CS].selector.rpl = cpl & 3;
  kv_cpu.sregs[KV_SEG_REG_CS].selector.value =
      (uint16_t)((kv_cpu.sregs[KV_SEG_REG_CS].selector.value & ~3) | (cpl & 3));
  kv_cpu.user_pl = cpl == 3;
}

}  // namespace kv_except_test

#endif
