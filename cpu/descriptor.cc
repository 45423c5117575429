// Selectors and descriptors: parsing raw GDT/LDT entries into descriptor
// caches and back, the access-rights forms used by saved-state formats, the
// raw-descriptor fetches with their table-limit checks and the accessed bit.
// Descriptor-table reads are system accesses: no framework hook.
#include "cpu/cpu.h"

// For 0x002B this gives index 5, ti 0 (the GDT) and rpl 3.
void kv_cpu_c::parse_selector(uint16_t raw, kv_selector_t *selector) {
  selector->value = raw;
  selector->index = raw >> 3;
  selector->ti = (raw >> 2) & 1;
  selector->rpl = raw & 3;
}

namespace {

// These system types carry a base and a limit, so they use u.segment; gates use other members of u
// and must not be read through it.
inline bool is_tss_or_ldt(unsigned type) {
  return type == KV_SYS_SEGMENT_AVAIL_286_TSS || type == KV_SYS_SEGMENT_LDT ||
         type == KV_SYS_SEGMENT_BUSY_286_TSS || type == KV_SYS_SEGMENT_AVAIL_386_TSS ||
         type == KV_SYS_SEGMENT_BUSY_386_TSS;
}

// Undoes the page scaling of parse_descriptor(): with g set, 0xFFFFFFFF becomes the 20-bit field
// 0xFFFFF again.
inline uint32_t unscaled_limit(const kv_descriptor_t *d) {
  return d->u.segment.g ? d->u.segment.limit_scaled >> 12 : d->u.segment.limit_scaled;
}

}  // namespace

uint32_t kv_seg_rights(const kv_segment_reg_t *seg, uint32_t rights) {
  const kv_descriptor_t &d = seg->cache;
  // The expand-down bit has that meaning for data segments only, so the code bit is tested first.
  const bool expand_down = !(d.type & KV_SEGMENT_CODE) && (d.type & KV_SEGMENT_DATA_EXPAND_DOWN);
  // The address range test admits only the live registers from ES to DS. A segment register built
  // elsewhere, such as a local for a new stack, never gets the flat bits even when its base is 0
  // and its limit 4G.
  const bool flat = seg >= &kv_cpu.sregs[KV_SEG_REG_ES] && seg <= &kv_cpu.sregs[KV_SEG_REG_DS] &&
                    d.segment && !expand_down && d.u.segment.base == 0 &&
                    d.u.segment.limit_scaled == 0xffffffffu;
  if (!flat) return rights;
  static_assert(KV_SEG_FLAT_ROK == SegAccessROK << 2 && KV_SEG_FLAT_WOK == SegAccessWOK << 2,
                "flat twins two bits above the rights");
  // Each flat bit is a copy of its own right, so a segment that is readable but not writable gains
  // only the flat read bit.
  return rights | (rights & (SegAccessROK | SegAccessWOK)) << 2;
}

// Splits the two raw dwords into the cache. valid is cleared first and set only for a type handled
// below, so callers must test it before they use u.
void kv_cpu_c::parse_descriptor(uint32_t dword1, uint32_t dword2, kv_descriptor_t *d) {
  const uint8_t ar = (uint8_t)(dword2 >> 8);
  d->valid = 0;
  d->p = (ar >> 7) & 1;
  d->dpl = (ar >> 5) & 3;
  d->segment = (ar >> 4) & 1;
  d->type = ar & 0xF;

  if (d->segment || is_tss_or_ldt(d->type)) {
    // Base and limit are scattered over both dwords. With dword1 0x1234FFFF and dword2 0x00CF9A56
    // the base is 0x00561234 and the limit field 0xFFFFF; g is set, so the scaled limit becomes
    // 0xFFFFFFFF.
    d->u.segment.base = (dword1 >> 16) | ((dword2 & 0xFF) << 16) | (dword2 & 0xFF000000);
    const uint32_t limit = (dword1 & 0xFFFF) | (dword2 & 0x000F0000);
    d->u.segment.g = (dword2 >> 23) & 1;
    d->u.segment.d_b = (dword2 >> 22) & 1;
    if (d->segment) d->u.segment.l = (dword2 >> 21) & 1;
    d->u.segment.avl = (dword2 >> 20) & 1;
    // The low 12 bits are filled with ones because the limit names the last valid byte: a field of
    // 0 with g set still covers one whole page.
    d->u.segment.limit_scaled = d->u.segment.g ? (limit << 12) | 0xFFF : limit;
    d->valid = SegValidCache;
    return;
  }
  switch (d->type) {
    case KV_286_CALL_GATE:
    case KV_286_INTERRUPT_GATE:
    case KV_286_TRAP_GATE:
      // Long-mode delivery takes the low three bits of this field as the stack table index of the
      // gate.
      d->u.gate.param_count = dword2 & 0x1F;
      d->u.gate.dest_selector = (uint16_t)(dword1 >> 16);
      d->u.gate.dest_offset = dword1 & 0xFFFF;
      d->valid = SegValidCache;
      break;
    case KV_386_CALL_GATE:
    case KV_386_INTERRUPT_GATE:
    case KV_386_TRAP_GATE:
      d->u.gate.param_count = dword2 & 0x1F;
      d->u.gate.dest_selector = (uint16_t)(dword1 >> 16);
      // A 386 gate keeps the upper half of its offset in dword2, while a 286 gate above has only
      // the 16 bits of dword1.
      d->u.gate.dest_offset = (dword2 & 0xFFFF0000) | (dword1 & 0xFFFF);
      d->valid = SegValidCache;
      break;
    case KV_TASK_GATE:
      d->u.taskgate.tss_selector = (uint16_t)(dword1 >> 16);
      d->valid = SegValidCache;
      break;
    default:  // 0, 8, 10, 13: no such descriptor
      break;
  }
}

// Packs the byte as it stands in a raw descriptor: present, dpl 3, segment and type 0xB give 0xFB.
uint8_t kv_cpu_c::get_ar_byte(const kv_descriptor_t *d) {
  return (uint8_t)((d->p << 7) | (d->dpl << 5) | (d->segment << 4) | d->type);
}

// Touches neither valid nor u, so the caller has to keep them in step with the new type.
void kv_cpu_c::set_ar_byte(kv_descriptor_t *d, uint8_t ar_byte) {
  d->p = (ar_byte >> 7) & 1;
  d->dpl = (ar_byte >> 5) & 3;
  d->segment = (ar_byte >> 4) & 1;
  d->type = ar_byte & 0xF;
}

// The cast to 32 bits after the shift leaves just base bits 0 to 15 in the upper half. Gates are
// reported and come back as 0, because their fields are not in u.segment.
uint32_t kv_cpu_c::get_descriptor_l(const kv_descriptor_t *d) {
  if (!d->segment && !is_tss_or_ldt(d->type)) {
    kv_cpu.error("#get_descriptor_l(): type %d not finished", d->type);
    return 0;
  }
  return (uint32_t)(d->u.segment.base << 16) | (unscaled_limit(d) & 0xFFFF);
}

// Rebuilds the upper dword from the cache; base bits above 31 have no place in it and are dropped.
uint32_t kv_cpu_c::get_descriptor_h(const kv_descriptor_t *d) {
  if (!d->segment && !is_tss_or_ldt(d->type)) {
    kv_cpu.error("#get_descriptor_h(): type %d not finished", d->type);
    return 0;
  }
  const uint32_t base = (uint32_t)d->u.segment.base;
  uint32_t val = (base & 0xFF000000) | ((base >> 16) & 0xFF) | (unscaled_limit(d) & 0xF0000) |
                 ((uint32_t)d->type << 8) | ((uint32_t)d->dpl << 13) | (d->p << 15) |
                 (d->u.segment.avl << 20) | (d->u.segment.d_b << 22) | (d->u.segment.g << 23);
  // For system descriptors bits 12 and 21 stay 0, since parse_descriptor() does not fill l for
  // them.
  if (d->segment) val |= (1u << 12) | (d->u.segment.l << 21);
  return val;
}

// ar_data holds the access byte in bits 0 to 7 and avl, l, d_b and g in bits 12 to 15; bits 8 to
// 11 are ignored. So 0xA09B is a present level 0 code segment with l and g set. The limit must
// come in already scaled, as g does not change it here.
void kv_cpu_c::set_segment_ar_data(kv_segment_reg_t *seg, unsigned valid, uint16_t raw_selector,
                                   uint64_t base, uint32_t limit_scaled, uint16_t ar_data) {
  parse_selector(raw_selector, &seg->selector);
  kv_descriptor_t *d = &seg->cache;
  d->valid = valid;
  set_ar_byte(d, (uint8_t)ar_data);
  if (!d->segment && !is_tss_or_ldt(d->type)) {
    kv_cpu.error("set_segment_ar_data(): case %u unsupported, valid=%d", d->type, (int)valid);
    return;
  }
  d->u.segment.base = base;
  d->u.segment.limit_scaled = limit_scaled;
  d->u.segment.avl = (ar_data >> 12) & 1;
  if (d->segment) d->u.segment.l = (ar_data >> 13) & 1;
  d->u.segment.d_b = (ar_data >> 14) & 1;
  d->u.segment.g = (ar_data >> 15) & 1;
}

// ------------------------------------------------------------ raw fetches

namespace {

// Where the selector's table lies: false when it names an invalid LDT.
inline bool table_of(const kv_selector_t *selector, uint64_t *base, uint32_t *limit) {
  if (selector->ti) {
    if (!kv_cpu.ldtr.cache.valid) return false;
    *base = kv_cpu.ldtr.cache.u.segment.base;
    *limit = kv_cpu.ldtr.cache.u.segment.limit_scaled;
  } else {
    *base = kv_cpu.gdtr.base;
    *limit = kv_cpu.gdtr.limit;
  }
  return true;
}

inline const char *table_name(const kv_selector_t *selector) {
  return selector->ti ? "LDT" : "GDT";
}

}  // namespace

// Faulting fetch: a bad table or index raises the caller's vector. It relies on exception() not
// returning, because base and limit are not set when table_of() fails.
void kv_cpu_c::fetch_raw_descriptor(const kv_selector_t *selector, uint32_t *dword1,
                                    uint32_t *dword2, unsigned vector) {
  uint64_t base;
  uint32_t limit;
  // Offset of the entry's last byte: index 5 ends at 47, so a limit of 47 is accepted and 46 is
  // refused.
  const uint32_t end = (uint32_t)selector->index * 8 + 7;
  if (!table_of(selector, &base, &limit)) {
    kv_cpu.error("fetch_raw_descriptor: LDTR.valid=0");
    // The mask drops the rpl bits from the error code; exception() then puts EXT in bit 0 for most
    // vectors.
    exception(vector, selector->value & 0xFFFC);
  }
  if (limit < end) {
    kv_cpu.error("fetch_raw_descriptor: %s: index (%x) %x > limit (%x)", table_name(selector), end,
                 selector->index, limit);
    exception(vector, selector->value & 0xFFFC);
  }
  const uint64_t raw = system_read_qword(base + (uint64_t)selector->index * 8);
  *dword1 = (uint32_t)raw;
  *dword2 = (uint32_t)(raw >> 32);
}

// Same table checks as fetch_raw_descriptor(), but a failure returns false and leaves the outputs
// unwritten, for callers that must not raise a fault over a bad selector.
bool kv_cpu_c::fetch_raw_descriptor2(const kv_selector_t *selector, uint32_t *dword1,
                                     uint32_t *dword2) {
  uint64_t base;
  uint32_t limit;
  if (!table_of(selector, &base, &limit)) {
    kv_cpu.error("fetch_raw_descriptor2: LDTR.valid=0");
    return false;
  }
  if (limit < (uint32_t)selector->index * 8 + 7) return false;
  const uint64_t raw = system_read_qword(base + (uint64_t)selector->index * 8);
  *dword1 = (uint32_t)raw;
  *dword2 = (uint32_t)(raw >> 32);
  return true;
}

// Long-mode system descriptors fill two 8-byte slots, hence the 15 in the limit check: index 8
// needs bytes 64 to 79.
void kv_cpu_c::fetch_raw_descriptor_64(const kv_selector_t *selector, uint32_t *dword1,
                                       uint32_t *dword2, uint32_t *dword3, unsigned vector) {
  uint64_t base;
  uint32_t limit;
  const uint32_t end = (uint32_t)selector->index * 8 + 15;
  if (!table_of(selector, &base, &limit)) {
    kv_cpu.error("fetch_raw_descriptor64: LDTR.valid=0");
    exception(vector, selector->value & 0xFFFC);
  }
  if (limit < end) {
    kv_cpu.error("fetch_raw_descriptor64: %s: index (%x) %x > limit (%x)", table_name(selector),
                 end, selector->index, limit);
    exception(vector, selector->value & 0xFFFC);
  }
  const uint64_t addr = base + (uint64_t)selector->index * 8;
  const uint64_t lo = system_read_qword(addr);
  const uint64_t hi = system_read_qword(addr + 8);
  // These are bits 8 to 12 of the fourth dword, where an ordinary descriptor has its type. They
  // must be zero in the upper half of a 16-byte entry; otherwise the fault is #GP, whatever vector
  // the caller passed.
  if (hi & 0x00001F0000000000ull) {
    kv_cpu.error("fetch_raw_descriptor64: extended attributes DWORD4 TYPE != 0");
    exception(KV_GP_EXCEPTION, selector->value & 0xFFFC);
  }
  *dword1 = (uint32_t)lo;
  *dword2 = (uint32_t)(lo >> 32);
  *dword3 = (uint32_t)hi;
}

// Returns false where fetch_raw_descriptor_64() would fault, and writes the three outputs only
// after the last check.
bool kv_cpu_c::fetch_raw_descriptor2_64(const kv_selector_t *selector, uint32_t *dword1,
                                        uint32_t *dword2, uint32_t *dword3) {
  uint64_t base;
  uint32_t limit;
  const uint32_t end = (uint32_t)selector->index * 8 + 15;
  if (!table_of(selector, &base, &limit)) {
    kv_cpu.error("fetch_raw_descriptor2_64: LDTR.valid=0");
    return false;
  }
  if (limit < end) {
    kv_cpu.error("fetch_raw_descriptor2_64: %s: index (%x) %x > limit (%x)",
                 table_name(selector), end, selector->index, limit);
    return false;
  }
  const uint64_t addr = base + (uint64_t)selector->index * 8;
  const uint64_t lo = system_read_qword(addr);
  const uint64_t hi = system_read_qword(addr + 8);
  if (hi & 0x00001F0000000000ull) {
    kv_cpu.error("fetch_raw_descriptor2_64: extended attributes DWORD4 TYPE != 0");
    return false;
  }
  *dword1 = (uint32_t)lo;
  *dword2 = (uint32_t)(lo >> 32);
  *dword3 = (uint32_t)hi;
  return true;
}

// Sets the accessed bit in both the cache and the table. An entry already marked returns early,
// which avoids a guest memory write on each later load.
void kv_cpu_c::touch_segment(const kv_selector_t *selector, kv_descriptor_t *d) {
  if (d->type & KV_SEGMENT_ACCESSED) return;
  d->type |= KV_SEGMENT_ACCESSED;
  uint8_t ar_byte = get_ar_byte(d);
  const uint64_t table = selector->ti ? kv_cpu.ldtr.cache.u.segment.base : kv_cpu.gdtr.base;
  // Byte 5 of an entry is its access byte, so the rest of the descriptor is not rewritten. For
  // index 5 that is table offset 45.
  access_write_linear(table + (uint64_t)selector->index * 8 + 5, 1, 0, &ar_byte);
}
