// The accessors' segment, alignment and canonical tests: every size at and
// across the limit of expand-up and expand-down segments, cached and not,
// with the exception each violation raises.
#include <gtest/gtest.h>

#include "tests/cpu/paging_test_support.h"
#include "tests/memory/log_capture.h"

using namespace pgtest;

namespace {

// Adds no state of its own to PagingFixture. The tests change segment registers, CPL and paging
// mode directly in kv_cpu, so each one loads what it depends on before its first access.
class AccessSegment : public PagingFixture {};

// Reads, writes and the read half of RMW of `len` bytes through the 32 family.
fault_t access32(unsigned op, unsigned s, uint32_t offset, unsigned len) {
  // guarded runs the access and reports an exception as a fault_t instead of letting it escape.
  // Values read are dropped, since only the fault matters here, and 16-byte writes store the
  // zeroed x.
  return guarded([=] {
    kv_xmm_reg_t x = {};
    // The key joins both arguments, so op 1 with len 8 selects case 108. There is no case 216: a
    // 16-byte RMW lands in the default branch and fails the test, which is why callers have to
    // skip it.
    switch (op * 100 + len) {
      case 1: kv_cpu_c::read_virtual_byte_32(s, offset); break;
      case 2: kv_cpu_c::read_virtual_word_32(s, offset); break;
      case 4: kv_cpu_c::read_virtual_dword_32(s, offset); break;
      case 8: kv_cpu_c::read_virtual_qword_32(s, offset); break;
      case 16: kv_cpu_c::read_virtual_dqword_32(s, offset, &x); break;
      case 101: kv_cpu_c::write_virtual_byte_32(s, offset, 1); break;
      case 102: kv_cpu_c::write_virtual_word_32(s, offset, 1); break;
      case 104: kv_cpu_c::write_virtual_dword_32(s, offset, 1); break;
      case 108: kv_cpu_c::write_virtual_qword_32(s, offset, 1); break;
      case 116: kv_cpu_c::write_virtual_dqword_32(s, offset, &x); break;
      case 201: kv_cpu_c::read_RMW_virtual_byte_32(s, offset); break;
      case 202: kv_cpu_c::read_RMW_virtual_word_32(s, offset); break;
      case 204: kv_cpu_c::read_RMW_virtual_dword_32(s, offset); break;
      case 208: kv_cpu_c::read_RMW_virtual_qword_32(s, offset); break;
      default: ADD_FAILURE() << "no accessor " << op << "/" << len;
    }
  });
}

TEST_F(AccessSegment, LimitTableExpandUpAndDown) {
  struct seg_case_t {
    const char *what;
    unsigned type;
    uint32_t limit;
    unsigned d_b;
  };
  // For an expand-down segment the limit is the last offset that is not valid. The 16-bit row
  // therefore allows 0x1000 to 0xffff and the 32-bit row 0xfffff001 to 0xffffffff, while the
  // expand-up row allows 0 to 0x1fff.
  const seg_case_t segs[] = {
      {"expand-up", 3, 0x1fff, 1},
      {"expand-down 16-bit", 7, 0x0fff, 0},
      {"expand-down 32-bit", 7, 0xfffff000u, 1},
  };
  const unsigned sizes[] = {1, 2, 4, 8, 16};
  for (const seg_case_t &sc : segs) {
    bool down = sc.type == 7;
    // D/B sets the top of an expand-down segment only; the expand-up row takes its top from the
    // limit.
    uint32_t upper = down ? (sc.d_b ? 0xffffffffu : 0xffffu) : sc.limit;
    for (unsigned len : sizes) {
      for (unsigned op = 0; op < 3; op++) {
        if (op == 2 && len == 16) continue;
        for (unsigned s : {(unsigned)KV_SEG_REG_DS, (unsigned)KV_SEG_REG_SS}) {
          // The segment is loaded again in both passes. Pass 0 tests the limits with no earlier
          // access, and pass 1 repeats them after an access that may have cached rights, so both
          // routes have to agree.
          for (int warm = 0; warm < 2; warm++) {
            SCOPED_TRACE(testing::Message() << sc.what << " len " << len << " op " << op
                                            << " seg " << s << " warm " << warm);
            // Expand-down segments sit where their valid range maps to RAM.
            set_segment(s, down ? 0x100000 - (upper & ~0xfffu) + 0x10000 : 0x10000, sc.limit,
                        sc.type, sc.d_b);
            // In both expand-down rows the base just loaded puts the top offset at linear
            // 0x110fff. For 32-bit it is 0x111000, and 0x111000 + 0xffffffff wraps to 0x110fff;
            // for 16-bit it is 0x101000, and 0x101000 + 0xffff gives the same address.
            kv_segment_reg_t &r = kv_cpu.sregs[s];
            if (warm) {
              // A successful access caches the rights of expand-up segments.
              ASSERT_FALSE(access32(op, s, down ? upper - 15 : 0, len).raised);
              // A write or RMW caches both rights, a plain read only ROK. Expand-down segments
              // cache neither, because a single upper-limit comparison could not describe their
              // valid range.
              EXPECT_EQ((r.cache.valid & SegAccessWOK) != 0, !down && op != 0);
              EXPECT_EQ((r.cache.valid & SegAccessROK) != 0, !down);
            }
            unsigned expect_vec = s == KV_SEG_REG_SS ? KV_SS_EXCEPTION : KV_GP_EXCEPTION;
            // Last byte at the top of the valid range; one past it.
            EXPECT_FALSE(access32(op, s, upper - (len - 1), len).raised);
            // For the expand-up row and len 4 this is offset 0x1ffd, whose last byte 0x2000 is
            // over the limit. In the 32-bit expand-down row the sum can wrap: len 1 gives offset
            // 0, which fails because it lies below the valid range.
            fault_t f = access32(op, s, upper - (len - 1) + 1, len);
            ASSERT_TRUE(f.raised);
            EXPECT_EQ(f.vector, expect_vec);
            EXPECT_EQ(f.error_code, 0u);
            if (down) {
              // The bottom: above the limit only.
              EXPECT_FALSE(access32(op, s, sc.limit + 1, len).raised);
              // The start offset decides. With limit 0x0fff and len 4 the other three bytes,
              // 0x1000 to 0x1002, would be valid, yet the access still faults.
              f = access32(op, s, sc.limit, len);
              ASSERT_TRUE(f.raised);
              EXPECT_EQ(f.vector, expect_vec);
            }
          }
        }
      }
    }
  }
}

TEST_F(AccessSegment, RightsPresenceAndValidity) {
  struct rights_case_t {
    const char *what;
    unsigned type;
    unsigned op;  // 0 read, 1 write, 2 execute check
    bool ok;
  };
  const rights_case_t cases[] = {
      {"read-only data read", 1, 0, true},       {"read-only data write", 1, 1, false},
      {"execute-only code read", 8, 0, false},   {"execute-only code check", 8, 2, true},
      {"readable code read", 10, 0, true},       {"readable code write", 10, 1, false},
      {"conforming readable code read", 14, 0, true},
  };
  kv_log_capture_c log(&kv_cpu);
  for (const rights_case_t &c : cases) {
    SCOPED_TRACE(c.what);
    set_segment(KV_SEG_REG_ES, 0x10000, 0xffff, c.type);
    kv_segment_reg_t *r = &kv_cpu.sregs[KV_SEG_REG_ES];
    // The check functions are called directly for their boolean result first; the same access then
    // goes through an accessor, which must raise exactly when the check refused. The execute check
    // has no accessor in access32, so op 2 stops here.
    bool ok = c.op == 0   ? kv_cpu_c::read_virtual_checks(r, 0x10, 4)
              : c.op == 1 ? kv_cpu_c::write_virtual_checks(r, 0x10, 4)
                          : kv_cpu_c::execute_virtual_checks(r, 0x10, 4);
    EXPECT_EQ(ok, c.ok);
    if (c.op < 2) {
      EXPECT_EQ(access32(c.op, KV_SEG_REG_ES, 0x10, 4).raised, !c.ok);
    }
  }
  EXPECT_TRUE(log.has("read_virtual_checks(): execute only"));
  EXPECT_TRUE(log.has("write_virtual_checks(): no write access to seg"));
  // Not present and null descriptors.
  set_segment(KV_SEG_REG_SS, 0x10000, 0xffff, 3);
  // Cleared after set_segment, so type and limit stay good and only the missing present bit can
  // cause the fault. The stack segment reports it as #SS, while the invalid DS below gives #GP.
  kv_cpu.sregs[KV_SEG_REG_SS].cache.p = 0;
  fault_t f = access32(0, KV_SEG_REG_SS, 0, 2);
  EXPECT_TRUE(f.raised);
  EXPECT_EQ(f.vector, (unsigned)KV_SS_EXCEPTION);
  kv_cpu.sregs[KV_SEG_REG_DS].cache.valid = 0;
  f = access32(1, KV_SEG_REG_DS, 0, 2);
  EXPECT_TRUE(f.raised);
  EXPECT_EQ(f.vector, (unsigned)KV_GP_EXCEPTION);
  EXPECT_TRUE(log.has("write_virtual_checks(): segment descriptor not valid"));
  // Small segments never cache their rights (limit - (len - 1) would wrap).
  set_segment(KV_SEG_REG_FS, 0x10000, 3, 3);
  // Limit 3 holds bytes 0 to 3, so the dword fits exactly. Had the rights been cached, a qword's
  // test would compare with 3 - 7, which wraps to 0xfffffffc and would let nearly every offset
  // through.
  EXPECT_FALSE(access32(1, KV_SEG_REG_FS, 0, 4).raised);
  EXPECT_EQ(kv_cpu.sregs[KV_SEG_REG_FS].cache.valid & (SegAccessROK | SegAccessWOK), 0u);
  EXPECT_TRUE(access32(1, KV_SEG_REG_FS, 0, 8).raised);
  // The cached limit test names the accessor.
  set_segment(KV_SEG_REG_GS, 0x10000, 0xffff, 3);
  EXPECT_FALSE(access32(0, KV_SEG_REG_GS, 0, 8).raised);
  // The read before this one cached the rights, so the accessor's own test refuses this one: a
  // qword may start no later than 0xffff - 7 = 0xfff8. That is why the message carries the
  // accessor's name and not that of read_virtual_checks.
  EXPECT_TRUE(access32(0, KV_SEG_REG_GS, 0xfffc, 8).raised);
  EXPECT_TRUE(log.has("read_virtual_qword_32(): segment limit violation"));
}

TEST_F(AccessSegment, AlignmentCheck) {
  // #AC exists only at privilege 3. The mask is set directly in kv_cpu, without going through the
  // control register and flag that normally enable it.
  set_cpl(3);
  kv_cpu.alignment_check_mask = 0xf;
  // Fill the TLB entry first: a misaligned access must leave the fast path.
  EXPECT_FALSE(access32(0, KV_SEG_REG_DS, 0x2000, 4).raised);
  fault_t f = access32(0, KV_SEG_REG_DS, 0x2002, 4);
  ASSERT_TRUE(f.raised);
  EXPECT_EQ(f.vector, (unsigned)KV_AC_EXCEPTION);
  EXPECT_EQ(f.error_code, 0u);
  // Alignment goes by the access size: 0x2004 suits a dword but leaves 4 modulo 8 for this qword.
  // A single byte, as at 0x2003 below, cannot be misaligned.
  EXPECT_TRUE(access32(1, KV_SEG_REG_DS, 0x2004, 8).raised);
  EXPECT_TRUE(access32(2, KV_SEG_REG_DS, 0x2001, 2).raised);
  EXPECT_FALSE(access32(0, KV_SEG_REG_DS, 0x2003, 1).raised);
  EXPECT_FALSE(access32(0, KV_SEG_REG_DS, 0x2004, 4).raised);
  // 16-byte accesses take no #AC; the aligned forms #GP instead.
  EXPECT_FALSE(access32(0, KV_SEG_REG_DS, 0x2008, 16).raised);
  EXPECT_FALSE(access32(1, KV_SEG_REG_DS, 0x2008, 16).raised);
  kv_xmm_reg_t x = {};
  f = guarded([&] { kv_cpu_c::read_virtual_dqword_aligned_32(KV_SEG_REG_DS, 0x2008, &x); });
  ASSERT_TRUE(f.raised);
  EXPECT_EQ(f.vector, (unsigned)KV_GP_EXCEPTION);
  // The aligned test comes before the segment test.
  set_segment(KV_SEG_REG_SS, 0x10000, 0xf, 3);
  // Offset 0x28 breaks both rules: it is 8 modulo 16 and lies beyond limit 0xf. A segment
  // violation on SS would be #SS, so #GP shows which test ran first.
  f = guarded([&] { kv_cpu_c::write_virtual_dqword_aligned_32(KV_SEG_REG_SS, 0x28, &x); });
  ASSERT_TRUE(f.raised);
  EXPECT_EQ(f.vector, (unsigned)KV_GP_EXCEPTION);
  EXPECT_FALSE(guarded([&] { kv_cpu_c::read_virtual_dqword_aligned_32(KV_SEG_REG_DS, 0x2010, &x); })
                   .raised);
  // New-stack pushes take #AC only at privilege 3.
  kv_segment_reg_t ss = kv_cpu.sregs[KV_SEG_REG_DS];
  // The third argument is the privilege of the new stack. CPL is 3 in both calls, so it is this
  // argument and not CPL that decides about #AC.
  EXPECT_FALSE(guarded([&] { kv_cpu_c::write_new_stack_dword_32(&ss, 0x3002, 0, 1); }).raised);
  f = guarded([&] { kv_cpu_c::write_new_stack_dword_32(&ss, 0x3002, 3, 1); });
  ASSERT_TRUE(f.raised);
  EXPECT_EQ(f.vector, (unsigned)KV_AC_EXCEPTION);
  // Alignment checking off: nothing faults.
  kv_cpu.alignment_check_mask = 0;
  EXPECT_FALSE(access32(0, KV_SEG_REG_DS, 0x2002, 4).raised);
}

TEST_F(AccessSegment, NewStackFaultsCarryTheSelector) {
  set_cpl(0);
  kv_segment_reg_t ss;
  // The descriptor is built by hand and passed by pointer, so SS itself is not touched. Zeroing
  // first gives the fields not set below a known value.
  memset(&ss, 0, sizeof(ss));
  ss.selector.value = 0x2b;
  ss.selector.rpl = 3;
  ss.cache.valid = SegValidCache;
  ss.cache.p = 1;
  ss.cache.segment = 1;
  ss.cache.type = 3;
  ss.cache.u.segment.base = 0x20000;
  ss.cache.u.segment.limit_scaled = 0xfff;
  kv_log_capture_c log(&kv_cpu);
  // Bytes 0xff8 to 0xfff end exactly on the limit. The dword at 0xffd that follows reaches 0x1000
  // and fails.
  EXPECT_FALSE(guarded([&] { kv_cpu_c::write_new_stack_qword_32(&ss, 0xff8, 3, 7); }).raised);
  fault_t f = guarded([&] { kv_cpu_c::write_new_stack_dword_32(&ss, 0xffd, 3, 7); });
  ASSERT_TRUE(f.raised);
  EXPECT_EQ(f.vector, (unsigned)KV_SS_EXCEPTION);
  // The selector 0x2b without its two RPL bits.
  EXPECT_EQ(f.error_code, 0x28u);
  EXPECT_TRUE(log.has("write_new_stack_dword_32(): segment limit violation"));
  // With RPL and the passed privilege both 0, equal to CPL, the error code is 0 even though
  // selector.value still holds 0x2b.
  ss.selector.rpl = 0;
  f = guarded([&] { kv_cpu_c::write_new_stack_word_32(&ss, 0xfff, 0, 7); });
  ASSERT_TRUE(f.raised);
  EXPECT_EQ(f.error_code, 0u);
  // Both refused pushes overlap this qword, so the 7 still being whole shows that they stored
  // nothing before faulting.
  EXPECT_EQ(peek64(0x20ff8), 7u);
  // 64-bit: non-canonical is #SS(0).
  long_mode();
  // Bit 47 is set while bits 48 to 63 are clear, which makes this the first address above the
  // lower canonical half.
  f = guarded([&] { kv_cpu_c::write_new_stack_qword_64(0x0000800000000000ull, 0, 1); });
  ASSERT_TRUE(f.raised);
  EXPECT_EQ(f.vector, (unsigned)KV_SS_EXCEPTION);
  EXPECT_EQ(f.error_code, 0u);
  EXPECT_TRUE(log.has("write_new_stack_qword_64(): canonical failure"));
}

TEST_F(AccessSegment, CanonicalTestsOf64BitMode) {
  long_mode();
  map4(0x7ffffffff000ull, 0x300000, P | RW | US);
  kv_log_capture_c log(&kv_cpu);
  // The last byte of this word is not canonical.
  for (unsigned s : {(unsigned)KV_SEG_REG_DS, (unsigned)KV_SEG_REG_SS}) {
    fault_t f = guarded([&] { kv_cpu_c::read_virtual_word_64(s, 0x00007fffffffffffull); });
    ASSERT_TRUE(f.raised);
    EXPECT_EQ(f.vector, s == KV_SEG_REG_SS ? (unsigned)KV_SS_EXCEPTION : (unsigned)KV_GP_EXCEPTION);
    EXPECT_EQ(f.error_code, 0u);
  }
  EXPECT_TRUE(log.has("read_virtual_word_64(): canonical failure"));
  // The byte alone is canonical and mapped, so the word faulted only because its second byte is at
  // 0x0000800000000000.
  EXPECT_FALSE(guarded([&] { kv_cpu_c::read_virtual_byte_64(KV_SEG_REG_DS, 0x00007fffffffffffull); })
                   .raised);
  // Only FS and GS add their base.
  set_segment(KV_SEG_REG_DS, 0x1000, 0, 3);
  // Limit 0 does not stop the accesses at 0x10, because 64-bit mode ignores limits for data. FS
  // base plus 0x10 is 0x7ffffffff010, which map4 placed at physical 0x300010.
  set_segment(KV_SEG_REG_FS, 0x7ffffffff000ull, 0, 3);
  static volatile uint32_t v;
  EXPECT_FALSE(guarded([&] { kv_cpu_c::write_virtual_dword_64(KV_SEG_REG_FS, 0x10, 0x11223344); })
                   .raised);
  EXPECT_EQ(peek32(0x300010), 0x11223344u);
  // The DS base of 0x1000 must be ignored. Adding it would give 0x800000000010, which is not
  // canonical and would fault.
  fault_t f = guarded([&] { v = kv_cpu_c::read_virtual_dword_64(KV_SEG_REG_DS, 0x7ffffffff010ull); });
  ASSERT_FALSE(f.raised);
  EXPECT_EQ(v, 0x11223344u);
  // The aligned 16-byte form: #GP(0) for a misaligned address, before the
  // canonical test, also when the TLB holds the page.
  kv_xmm_reg_t x = {};
  // SS is used on purpose: a stack fault would be #SS, so #GP shows that the misalignment was
  // reported.
  f = guarded([&] { kv_cpu_c::read_virtual_dqword_aligned_64(KV_SEG_REG_SS, 0x7ffffffff008ull, &x); });
  ASSERT_TRUE(f.raised);
  EXPECT_EQ(f.vector, (unsigned)KV_GP_EXCEPTION);
  EXPECT_TRUE(log.has("read_virtual_dqword_aligned_64(): #GP misaligned access"));
  EXPECT_FALSE(
      guarded([&] { kv_cpu_c::read_virtual_dqword_aligned_64(KV_SEG_REG_SS, 0x7ffffffff010ull, &x); })
          .raised);
  EXPECT_EQ(x.xmm_u32[0], 0x11223344u);
  // System accesses: privilege 0, #GP(0) for a non-canonical address.
  f = guarded([&] { kv_cpu_c::system_read_qword(0xfffe000000000000ull); });
  ASSERT_TRUE(f.raised);
  EXPECT_EQ(f.vector, (unsigned)KV_GP_EXCEPTION);
  EXPECT_TRUE(log.has("system_read_qword(): canonical failure"));
}

}  // namespace
