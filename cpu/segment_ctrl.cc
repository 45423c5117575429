// Segment-register loads: the checked loader behind MOV, POP and the
// far-pointer loads (load_seg_reg), the unchecked loaders far transfers use
// after their own checks, and the re-validation of data segments after a
// return to an outer privilege level. A refused load leaves the register as
// it was: every check and the accessed-bit write come before the store.
#include "cpu/cpu.h"

namespace {

// Indexed by segment-register number, so the order must follow KV_SEG_REG_*; load_seg_reg uses it
// only after its range check.
const char *const kv_seg_names[6] = {"ES", "CS", "SS", "DS", "FS", "GS"};

// A null register: the selector value kept, the cache unusable.
void make_null(kv_segment_reg_t *seg, uint16_t value) {
  // Only the RPL bits are parsed, then the full value is put back, so a null selector of 3 still
  // reads back as 3.
  kv_cpu_c::parse_selector(value & 3, &seg->selector);
  seg->selector.value = value;
  kv_descriptor_t &d = seg->cache;
  d.valid = 0;
  d.p = 0;
  d.dpl = 0;
  d.segment = 1;
  d.type = 0;
  d.u.segment.base = 0;
  d.u.segment.limit_scaled = 0;
  d.u.segment.g = 0;
  d.u.segment.d_b = 0;
  d.u.segment.l = 0;
  d.u.segment.avl = 0;
}

// valid becomes SegValidCache alone, so no cached access right carries over from an earlier
// segment or from d.
void commit(kv_segment_reg_t *seg, const kv_selector_t &selector, const kv_descriptor_t &d) {
  seg->selector = selector;
  seg->cache = d;
  seg->cache.valid = SegValidCache;
}

void load_real_or_v86(kv_segment_reg_t *seg, uint16_t value) {
  kv_cpu_c &c = kv_cpu;
  kv_descriptor_t &d = seg->cache;
  seg->selector.value = value;
  if (c.cpu_mode == KV_MODE_IA32_V8086) {
    kv_cpu_c::parse_selector(value, &seg->selector);
    // The low two bits of a virtual-8086 segment value are part of the address, not a privilege
    // level, so RPL is forced: 0x1234 would otherwise parse as RPL 0.
    seg->selector.rpl = 3;
    d.dpl = 3;
    d.type = KV_SEGMENT_DATA_WRITE | KV_SEGMENT_ACCESSED;
    d.u.segment.limit_scaled = 0xFFFF;
    d.u.segment.g = 0;
    d.u.segment.d_b = 0;
    d.u.segment.l = 0;
    d.u.segment.avl = 0;
  } else {
    // Real mode keeps the cached limit and attributes: a 4 GiB limit set
    // up in protected mode survives.
    seg->selector.rpl = 0;
  }
  d.valid = SegValidCache;
  d.p = 1;
  d.segment = 1;
  // No descriptor is read: 0x1234 gives base 0x12340.
  d.u.segment.base = (uint64_t)value << 4;
  // A new CS makes the fetch window stale; size 0 puts every offset outside it. The fetch mode and
  // user_pl are derived last because they use the D/B bit and RPL settled above.
  if (seg == &c.sregs[KV_SEG_REG_CS]) {
    c.eipPageWindowSize = 0;
    c.fetchModeMask = (c.sse_ok << 2) | (c.cpu_mode == KV_MODE_LONG_64 ? 2 : 0) |
                      (d.u.segment.d_b ? 1 : 0);
    c.user_pl = kv_cpu_c::get_cpl() == 3;
    kv_cpu_c::handleAlignmentCheck();
  }
}

}  // namespace

// seg must point into kv_cpu.sregs. The checks rely on exception() not returning: no return
// follows the calls, and falling through would commit a refused descriptor.
void kv_cpu_c::load_seg_reg(kv_segment_reg_t *seg, uint16_t new_value) {
  kv_cpu_c &c = kv_cpu;
  if (c.cpu_mode == KV_MODE_IA32_REAL || c.cpu_mode == KV_MODE_IA32_V8086) {
    load_real_or_v86(seg, new_value);
    return;
  }
  const unsigned cpl = get_cpl();
  kv_selector_t selector;
  kv_descriptor_t d;
  uint32_t dword1, dword2;

  if (seg == &c.sregs[KV_SEG_REG_SS]) {
    // Masking off the RPL makes selectors 0 to 3 all null. For SS, null passes only in 64-bit mode
    // below CPL 3 with RPL equal to CPL.
    if ((new_value & 0xFFFC) == 0) {
      if (c.cpu_mode == KV_MODE_LONG_64 && (new_value & 3) == cpl && cpl != 3) {
        make_null(seg, new_value);
        return;
      }
      c.error("load_seg_reg(SS): loading null selector");
      exception(KV_GP_EXCEPTION, 0);
    }
    parse_selector(new_value, &selector);
    fetch_raw_descriptor(&selector, &dword1, &dword2, KV_GP_EXCEPTION);
    // SS needs RPL, DPL and CPL all equal. The error code drops the RPL bits: selector 0x002B
    // reports 0x0028.
    if (selector.rpl != cpl) {
      c.error("load_seg_reg(SS): rpl != CPL");
      exception(KV_GP_EXCEPTION, new_value & 0xFFFC);
    }
    parse_descriptor(dword1, dword2, &d);
    if (!d.valid) {
      c.error("load_seg_reg(SS): valid bit cleared");
      exception(KV_GP_EXCEPTION, new_value & 0xFFFC);
    }
    if (!d.segment || (d.type & KV_SEGMENT_CODE) || !(d.type & KV_SEGMENT_DATA_WRITE)) {
      c.error("load_seg_reg(SS): not writable data segment");
      exception(KV_GP_EXCEPTION, new_value & 0xFFFC);
    }
    if (d.dpl != cpl) {
      c.error("load_seg_reg(SS): dpl != CPL");
      exception(KV_GP_EXCEPTION, new_value & 0xFFFC);
    }
    // Tested after type and privilege, so those faults win; a stack segment raises #SS here where
    // the other registers raise #NP.
    if (!d.p) {
      c.error("load_seg_reg(SS): not present");
      exception(KV_SS_EXCEPTION, new_value & 0xFFFC);
    }
    touch_segment(&selector, &d);
    commit(seg, selector, d);
    return;
  }

  // A pointer outside sregs, such as one to LDTR or TR, and CS itself end here without any load.
  const unsigned n = (unsigned)(seg - c.sregs);
  if (seg < c.sregs || n > KV_SEG_REG_GS || n == KV_SEG_REG_CS) {
    c.panic("load_seg_reg(): invalid segment register passed!");
    return;
  }
  const char *name = kv_seg_names[n];
  if ((new_value & 0xFFFC) == 0) {
    make_null(seg, new_value);
    return;
  }
  parse_selector(new_value, &selector);
  fetch_raw_descriptor(&selector, &dword1, &dword2, KV_GP_EXCEPTION);
  parse_descriptor(dword1, dword2, &d);
  if (!d.valid) {
    c.error("load_seg_reg(%s, 0x%04x): invalid segment", name, new_value);
    exception(KV_GP_EXCEPTION, new_value & 0xFFFC);
  }
  const bool code = (d.type & KV_SEGMENT_CODE) != 0;
  if (!d.segment || (code && !(d.type & KV_SEGMENT_CODE_READ))) {
    c.error("load_seg_reg(%s, 0x%04x): not data or readable code", name, new_value);
    exception(KV_GP_EXCEPTION, new_value & 0xFFFC);
  }
  const bool conforming = code && (d.type & KV_SEGMENT_CODE_CONFORMING);
  // Both RPL and CPL must be at or below DPL: selector 0x0013 to a DPL 0 data segment fails even
  // at CPL 0, since 0 < 3. Conforming code skips the test.
  if (!conforming && (d.dpl < selector.rpl || d.dpl < cpl)) {
    c.error("load_seg_reg(%s, 0x%04x): RPL & CPL must be <= DPL", name, new_value);
    exception(KV_GP_EXCEPTION, new_value & 0xFFFC);
  }
  if (!d.p) {
    c.error("load_seg_reg(%s, 0x%04x): segment not present", name, new_value);
    exception(KV_NP_EXCEPTION, new_value & 0xFFFC);
  }
  touch_segment(&selector, &d);
  commit(seg, selector, d);
}

void kv_cpu_c::load_ss(kv_selector_t *selector, kv_descriptor_t *d, unsigned cpl) {
  // The caller's selector is changed in place to carry the new CPL: 0x0020 with cpl 3 becomes
  // 0x0023.
  selector->value = (uint16_t)((selector->value & 0xFFFC) | (cpl & 3));
  selector->rpl = cpl & 3;
  // A null selector has no descriptor whose accessed bit could be set.
  if (selector->value & 0xFFFC) touch_segment(selector, d);
  commit(&kv_cpu.sregs[KV_SEG_REG_SS], *selector, *d);
}

void kv_cpu_c::load_null_selector(kv_segment_reg_t *seg, unsigned value) {
  make_null(seg, (uint16_t)value);
}

void kv_cpu_c::validate_seg_regs() {
  static const unsigned order[4] = {KV_SEG_REG_ES, KV_SEG_REG_DS, KV_SEG_REG_FS, KV_SEG_REG_GS};
  // CS must already hold the outer level, as the comparison below uses the new CPL.
  const unsigned cpl = get_cpl();
  for (unsigned s : order) {
    kv_segment_reg_t &seg = kv_cpu.sregs[s];
    const kv_descriptor_t &d = seg.cache;
    const bool conforming_code = d.valid && d.segment && (d.type & KV_SEGMENT_CODE) &&
                                 (d.type & KV_SEGMENT_CODE_CONFORMING);
    // At CPL 3 a DPL 0 data segment is dropped and a DPL 3 one stays. make_null sets DPL 0, so a
    // null selector of 3 becomes 0 here.
    if (d.dpl < cpl && !conforming_code) {
      seg.selector.value = 0;
      seg.cache.valid = 0;
    }
  }
}
