// Guest-memory accessors shared by both families: the legacy segment tests,
// the slow paths behind the inline TLB hits, the write halves of
// read-modify-write pairs, the system accesses and the host-pointer lookups.
#include "cpu/access.h"

#include "core/sal/kavro/kavro_hooks.h"

namespace kv_access {

// Serves the guest-memory accesses that the inline TLB paths of access.h turn away. The slow paths
// test alignment and, in the 64 forms, canonical addresses, then pass the access to kv_cpu_c's
// linear routines; a failed test raises an exception that does not return. The segment tests may
// cache rights in the descriptor, which leaves later accesses a plain limit comparison. The
// remaining code works on state in kv_cpu: the address_xlation left by a read-modify-write read,
// and the TLB entries, whose code marks steer stores off the fastest path.
void limit_violation(unsigned seg, const char *name) {
  kv_cpu.error("%s(): segment limit violation", name);
  kv_cpu_c::exception(kv_cpu_c::int_number(seg), 0);
}

// Raises #GP even for SS, unlike limit and canonical faults, whose vector comes from
// int_number(seg).
void misaligned16(const char *name) {
  kv_cpu.error("%s(): #GP misaligned access", name);
  kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
}

namespace {

// len must be a power of two, so that len - 1 masks the low address bits. Four bytes at 0x1002
// give 0x1002 & 3 = 2, which faults if the mask has bit 1 set; one byte gives 0 and cannot fault.
inline void alignment_check(uint64_t laddr, unsigned len, bool ac, const char *name) {
  if (ac && (kv_cpu.alignment_check_mask & laddr & (len - 1))) {
    kv_cpu.error("%s(): #AC misaligned access", name);
    kv_cpu_c::exception(KV_AC_EXCEPTION, 0);
  }
}

// 64-bit address tests in their order: the #GP alignment test of the
// aligned 16-byte forms, the first byte, #AC, the last byte.
void checks64(unsigned seg, uint64_t laddr, unsigned len, bool ac, bool aligned16,
              const char *name) {
  if (aligned16 && (laddr & 0xf)) misaligned16(name);
  if (!is_canonical(laddr)) {
    kv_cpu.error("%s(): canonical failure", name);
    kv_cpu_c::exception(kv_cpu_c::int_number(seg), 0);
  }
  alignment_check(laddr, len, ac, name);
  // Two bytes at 0x00007fffffffffff start canonical, but the last one, at 0x0000800000000000, is
  // not.
  if (!is_canonical(laddr + len - 1)) {
    kv_cpu.error("%s(): canonical failure", name);
    kv_cpu_c::exception(kv_cpu_c::int_number(seg), 0);
  }
}

}  // namespace

void read_slow32(uint32_t laddr, unsigned len, unsigned curr_pl, unsigned rw, bool ac,
                 const char *name, void *data) {
  alignment_check(laddr, len, ac, name);
  kv_cpu_c::access_read_linear(laddr, len, curr_pl, rw, data);
}

void write_slow32(uint32_t laddr, unsigned len, unsigned curr_pl, bool ac, const char *name,
                  void *data) {
  // Tested before the linear access, so a store that raises #AC has changed no guest memory.
  alignment_check(laddr, len, ac, name);
  kv_cpu_c::access_write_linear(laddr, len, curr_pl, data);
}

void read_slow64(unsigned seg, uint64_t laddr, unsigned len, unsigned curr_pl, unsigned rw, bool ac,
                 bool aligned16, const char *name, void *data) {
  checks64(seg, laddr, len, ac, aligned16, name);
  kv_cpu_c::access_read_linear(laddr, len, curr_pl, rw, data);
}

void write_slow64(unsigned seg, uint64_t laddr, unsigned len, unsigned curr_pl, bool ac,
                  bool aligned16, const char *name, void *data) {
  checks64(seg, laddr, len, ac, aligned16, name);
  kv_cpu_c::access_write_linear(laddr, len, curr_pl, data);
}

}  // namespace kv_access

// The mask and the per-size tag masks must change together: handlers probe with the precomputed
// copies, while the slow paths and public accessors read the mask itself. Index n serves accesses
// of 1 << n bytes, 1 to 16.
void kv_cpu_c::set_alignment_check(uint32_t mask) {
  kv_cpu.alignment_check_mask = mask;
  for (unsigned n = 0; n < 5; n++) kv_cpu.access_tag_mask[n] = kv_tlb_tag_for(mask, 1u << n);
}

// ------------------------------------------------------------ segment tests

namespace {

enum kv_check_kind_t { KV_CHECK_READ, KV_CHECK_WRITE, KV_CHECK_EXECUTE };

const char *const check_name[3] = {"read_virtual_checks", "write_virtual_checks",
                                   "execute_virtual_checks"};

// Unsigned 32-bit limit tests; both reject an access whose last byte is
// past the limit (expand-up) or at or below it (expand-down).
inline bool expand_up_ok(uint32_t offset, uint32_t limit, unsigned len) {
  // With limit 0xffff and len 4 the last good offset is 0xfffc. With limit 2 the subtraction wraps
  // to 0xffffffff and would pass any offset, so the second test rejects a segment shorter than the
  // access.
  return !(offset > limit - len + 1 || limit < len - 1);
}
inline bool expand_down_ok(const kv_descriptor_t &d, uint32_t offset, unsigned len) {
  // With d_b clear, limit 0x0fff and len 4, offsets 0x1000 to 0xfffc pass.
  uint32_t upper = d.u.segment.d_b ? 0xffffffffu : 0xffffu;
  return offset > d.u.segment.limit_scaled && offset <= upper && upper - offset >= len - 1;
}

// False means the caller must raise the fault; nothing is raised here, since the vector and error
// code differ between the sregs accessors and the new-stack pushes.
bool virtual_checks(kv_check_kind_t kind, kv_segment_reg_t *seg, uint32_t offset, unsigned len) {
  const char *name = check_name[kind];
  kv_descriptor_t &d = seg->cache;
  if (d.valid == 0) {
    kv_cpu.ldebug("%s(): segment descriptor not valid", name);
    return false;
  }
  if (!d.p) {
    kv_cpu.error("%s(): segment not present", name);
    return false;
  }
  uint32_t limit = d.u.segment.limit_scaled;
  unsigned type = d.type;
  if (type > 15) {
    kv_cpu.panic("%s(): unknown descriptor type=%d", name, (int)type);
    return true;
  }
  bool data_rw = type == 2 || type == 3;
  bool expand_down = type >= 4 && type <= 7;
  bool readable_up = type <= 3 || type == 10 || type == 11 || type == 14 || type == 15;

  if (kind == KV_CHECK_WRITE) {
    if (data_rw) {
      if (!expand_up_ok(offset, limit, len)) {
        kv_cpu.error("write_virtual_checks(): write beyond limit, r/w");
        return false;
      }
      // The cached bit reduces later tests to offset <= limit - (len - 1), which must not wrap.
      // Limit 15 is the smallest that holds for 16 bytes: 15 - 15 = 0. Smaller segments come back
      // here each time. Types 2 and 3 are also readable, hence both rights.
      if (limit >= 15) d.valid |= kv_seg_rights(seg, SegAccessROK | SegAccessWOK);
      return true;
    }
    if (type == 6 || type == 7) {
      if (!expand_down_ok(d, offset, len)) {
        kv_cpu.error("write_virtual_checks(): write beyond limit, r/w ED");
        return false;
      }
      // No right is cached for expand-down: the short test is an upper bound, while here the valid
      // offsets lie above the limit.
      return true;
    }
    kv_cpu.error("write_virtual_checks(): no write access to seg");
    return false;
  }

  if (readable_up) {
    if (!expand_up_ok(offset, limit, len)) {
      kv_cpu.error("%s(): read beyond limit", name);
      return false;
    }
    if (limit >= 15) d.valid |= kv_seg_rights(seg, SegAccessROK);
    return true;
  }
  if (expand_down) {
    if (!expand_down_ok(d, offset, len)) {
      kv_cpu.error("%s(): read beyond limit ED", name);
      return false;
    }
    return true;
  }
  // Execute-only code (types 8, 9, 12, 13).
  if (kind == KV_CHECK_READ) {
    kv_cpu.error("read_virtual_checks(): execute only");
    return false;
  }
  if (!expand_up_ok(offset, limit, len)) {
    kv_cpu.error("execute_virtual_checks(): read beyond limit execute only");
    return false;
  }
  return true;
}

}  // namespace

bool kv_cpu_c::write_virtual_checks(kv_segment_reg_t *seg, uint32_t offset, unsigned len) {
  return virtual_checks(KV_CHECK_WRITE, seg, offset, len);
}

bool kv_cpu_c::read_virtual_checks(kv_segment_reg_t *seg, uint32_t offset, unsigned len) {
  return virtual_checks(KV_CHECK_READ, seg, offset, len);
}

bool kv_cpu_c::execute_virtual_checks(kv_segment_reg_t *seg, uint32_t offset, unsigned len) {
  return virtual_checks(KV_CHECK_EXECUTE, seg, offset, len);
}

// Matches by address, so seg must point into kv_cpu.sregs; a copy of a segment register ends in
// the panic.
const char *kv_cpu_c::strseg(const kv_segment_reg_t *seg) {
  static const char *const names[6] = {"ES", "CS", "SS", "DS", "FS", "GS"};
  for (unsigned n = 0; n < 6; n++)
    if (seg == &kv_cpu.sregs[n]) return names[n];
  kv_cpu.panic("undefined segment passed to strseg()!");
  return "??";
}

// ------------------------------------------------------------ RMW write halves

#define KV_DEFINE_RMW_WRITE(size, type, len)                        \
  void kv_cpu_c::_write_RMW_virtual_##size(type val) { kv_access::write_rmw<type>(val); } \
  void kv_cpu_c::write_RMW_virtual_##size(type val) {              \
    kv_access::write_rmw<type>(val);                               \
    tesk::kavro_after_write_methods_RMW(&kv_cpu, len);             \
  }
// The write half repeats no segment or TLB test. It stores where address_xlation points: a host
// address, one physical address, or two pieces for a split access. The matching RMW read must
// therefore come first, with no other access that sets address_xlation in between.
KV_DEFINE_RMW_WRITE(byte, uint8_t, 1)
KV_DEFINE_RMW_WRITE(word, uint16_t, 2)
KV_DEFINE_RMW_WRITE(dword, uint32_t, 4)
KV_DEFINE_RMW_WRITE(qword, uint64_t, 8)
#undef KV_DEFINE_RMW_WRITE

// ------------------------------------------------------------ system accesses

uint8_t kv_cpu_c::system_read_byte(uint64_t laddr) {
  // DS is passed to the slow path merely to choose the vector of a canonical failure.
  return kv_access::system_read<uint8_t>(laddr, "system_read_byte");
}
uint16_t kv_cpu_c::system_read_word(uint64_t laddr) {
  return kv_access::system_read<uint16_t>(laddr, "system_read_word");
}
uint32_t kv_cpu_c::system_read_dword(uint64_t laddr) {
  return kv_access::system_read<uint32_t>(laddr, "system_read_dword");
}
uint64_t kv_cpu_c::system_read_qword(uint64_t laddr) {
  return kv_access::system_read<uint64_t>(laddr, "system_read_qword");
}
void kv_cpu_c::system_write_byte(uint64_t laddr, uint8_t data) {
  kv_access::system_write<uint8_t>(laddr, data, "system_write_byte");
}
void kv_cpu_c::system_write_word(uint64_t laddr, uint16_t data) {
  kv_access::system_write<uint16_t>(laddr, data, "system_write_word");
}
void kv_cpu_c::system_write_dword(uint64_t laddr, uint32_t data) {
  kv_access::system_write<uint32_t>(laddr, data, "system_write_dword");
}

// ------------------------------------------------------------ code marks

void kv_tlb_mark_code(kv_phy_address paddr) {
  const unsigned slot = kv_page_write_stamp_slot(paddr);
  for (unsigned n = 0; n < KV_TLB_SIZE; n++) {
    kv_TLB_entry *e = &kv_cpu.TLB.entry[n];
    // Entries are matched by the stamp slot of their physical page, so other linear mappings of
    // that page are marked too. The fast store path refuses a marked entry, and the store then
    // goes through code_write_check; an unmarked one would leave stale decoded code behind.
    if (kv_page_write_stamp_slot(e->ppf) == slot) e->accessBits |= KV_TLB_HOLDS_CODE;
  }
}

// ------------------------------------------------------------ host pointers

uint8_t *kv_cpu_c::v2h_read_byte(uint64_t laddr, unsigned user) {
  // Looks in the TLB without filling it or raising a fault, so nullptr means a miss or a refused
  // permission, and the caller needs another way to do the access.
  kv_TLB_entry *e = kv_tlb_probe(laddr, 1, user ? KV_TLB_REFUSE_USER : 0, 0);
  return e ? kv_tlb_host(e, laddr) : nullptr;
}

uint8_t *kv_cpu_c::v2h_write_byte(uint64_t laddr, unsigned user) {
  kv_TLB_entry *e =
      kv_tlb_probe(laddr, 1, KV_TLB_REFUSE_WRITE | (user ? KV_TLB_REFUSE_USER : 0), 0);
  if (!e) return nullptr;
  // The caller may write anywhere in the page: drop all its cached code.
  uint32_t *stamp = kv_page_write_stamp(e->ppf);
  if (*stamp) {
    handleSMC(e->ppf | (laddr & 0xfff), 0xffffffffu);
    *stamp = 0;
    // Other entries for the page keep their mark until a store through them finds the stamp at
    // zero.
    e->accessBits &= ~KV_TLB_HOLDS_CODE;
  }
  return kv_tlb_host(e, laddr);
}
