// The handlers' fast accesses against the full accessors: a flat segment
// needs neither base nor limit, and the alignment-check part of the TLB tag
// is precomputed. Whatever way a segment was loaded or the alignment-check
// inputs changed, the fast path may decline an access but never accepts one
// the full path refuses, nor reads or writes other bytes.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "cpu/access.h"
#include "cpu/decoder.h"
#include "tests/cpu/paging_test_support.h"

using namespace pgtest;

namespace {

const uint32_t kGdt = 0x200000;
const uint16_t kFlat = 0x08, kBased = 0x10, kSmall = 0x18, kReadOnly = 0x20, kDown = 0x28,
               kCode32 = 0x30;

// A GDT descriptor: base, byte limit (page granular when 4 GiB), type.
void put_descriptor(uint16_t sel, uint32_t base, uint32_t limit, unsigned type, bool big = true) {
  const bool g = limit > 0xfffff;
  const uint32_t l = g ? limit >> 12 : limit;
  const uint32_t lo = (base << 16) | (l & 0xffff);
  const uint32_t hi = (base & 0xff000000) | ((base >> 16) & 0xff) | (l & 0xf0000) |
                      (g ? 1u << 23 : 0) | (big ? 1u << 22 : 0) | 1u << 15 | 1u << 12 |
                      (type << 8);
  poke32(kGdt + sel, lo);
  poke32(kGdt + sel + 4, hi);
}

// The handlers' shortcut, of the 64-bit family or the other: whether it
// took the access. It never raises a fault of its own.
template <bool k64, typename T>
bool shortcut_as(unsigned s, uint64_t off, bool write, uint64_t *v) {
  T t = (T)*v;
  bool took = false;
  const fault_t f = guarded([&] {
    if (k64)
      took = write ? kv_access::write64_fast<T>(s, off, t) : kv_access::read64_fast<T>(s, off, KV_READ, &t);
    else
      took = write ? kv_access::write32_fast<T>(s, (uint32_t)off, t)
                   : kv_access::read32_fast<T>(s, (uint32_t)off, KV_READ, &t);
  });
  EXPECT_FALSE(f.raised) << "the shortcut raised " << f.vector;
  if (took && !write) *v = t;
  return took;
}
template <bool k64>
bool shortcut(unsigned s, uint64_t off, unsigned len, bool write, uint64_t *v) {
  if (len == 1) return shortcut_as<k64, uint8_t>(s, off, write, v);
  if (len == 2) return shortcut_as<k64, uint16_t>(s, off, write, v);
  if (len == 4) return shortcut_as<k64, uint32_t>(s, off, write, v);
  return shortcut_as<k64, uint64_t>(s, off, write, v);
}

class AccessFast : public PagingFixture {
 protected:
  void SetUp() override {
    PagingFixture::SetUp();
    legacy_mode();
    // Page 0 (where a based segment wraps to), the test pages, the last page.
    map2(0, 0x380000, P | RW | US);
    for (uint32_t p = 0; p < 3; p++) map2(0x400000 + p * 0x1000, 0x300000 + p * 0x1000, P | RW | US);
    map2(0xfffff000u, 0x360000, P | RW | US);
    map2(kGdt, kGdt, P | RW);
    for (uint32_t a = 0; a < 0x3000; a += 4) poke32(0x300000 + a, 0x01020304u * (a + 1));
    kv_cpu.gdtr.base = kGdt;
    kv_cpu.gdtr.limit = 0xff;
    put_descriptor(kFlat, 0, 0xffffffffu, 3);
    put_descriptor(kBased, 0x1000, 0xffffffffu, 3);
    put_descriptor(kSmall, 0x400000, 0x1fff, 3);
    put_descriptor(kReadOnly, 0, 0xffffffffu, 1);
    put_descriptor(kDown, 0x400000, 0x0fff, 7, false);
    put_descriptor(kCode32, 0, 0xffffffffu, 11);
    kv_cpu_c::set_alignment_check(0);
  }
  void TearDown() override {
    kv_cpu_c::set_alignment_check(0);
    PagingFixture::TearDown();
  }

  // The full accessor (no shortcut) at len bytes: the vector of its fault,
  // or -1 and the value read.
  static int full(unsigned s, uint32_t off, unsigned len, bool write, uint64_t *v) {
    const fault_t f = guarded([&] {
      switch (len * 2 + write) {
        case 2: *v = kv_cpu_c::_read_virtual_byte_32(s, off); break;
        case 4: *v = kv_cpu_c::_read_virtual_word_32(s, off); break;
        case 8: *v = kv_cpu_c::_read_virtual_dword_32(s, off); break;
        case 3: kv_cpu_c::_write_virtual_byte_32(s, off, (uint8_t)*v); break;
        case 5: kv_cpu_c::_write_virtual_word_32(s, off, (uint16_t)*v); break;
        case 9: kv_cpu_c::_write_virtual_dword_32(s, off, (uint32_t)*v); break;
      }
    });
    return f.raised ? (int)f.vector : -1;
  }
  static bool fast(unsigned s, uint32_t off, unsigned len, bool write, uint64_t *v) {
    return shortcut<false>(s, off, len, write, v);
  }
  // Every byte the accesses may touch, as guest memory holds it.
  static std::vector<uint64_t> snapshot() {
    std::vector<uint64_t> m;
    for (uint64_t page : {0x380000ull, 0x300000ull, 0x301000ull, 0x302000ull, 0x360000ull})
      for (unsigned a = 0; a < 0x1000; a += 8) m.push_back(peek64(page + a));
    return m;
  }

  // Accesses around the places where the rules change, each compared with
  // the full accessor. Returns how many the shortcut took.
  unsigned compare_around(unsigned s, const char *what) {
    const kv_descriptor_t &d = kv_cpu.sregs[s].cache;
    const uint32_t limit = d.u.segment.limit_scaled;
    const uint32_t offsets[] = {0x400000u, 0x400ffeu, limit - 3,   limit - 1,  limit,
                                limit + 1, 0xfffffffcu, 0xfffffffeu, 0xffffffffu, 0xbffffffeu,
                                0x1000u,   0xffeu,      0x1ffcu,     0x1ffeu};
    unsigned took = 0;
    for (uint32_t off : offsets)
      for (unsigned len : {1u, 2u, 4u})
        for (bool write : {false, true}) {
          SCOPED_TRACE(testing::Message() << what << ": offset 0x" << std::hex << off << " len " << len
                                          << (write ? " write" : " read"));
          uint64_t want = 0xa1b2c3d4u, got = 0xa1b2c3d4u;
          const std::vector<uint64_t> before = snapshot();
          // Twice: the second meets the rights and the TLB entry the first cached.
          for (unsigned n = 0; n < 2; n++) {
            const int vector = full(s, off, len, write, &want);
            const std::vector<uint64_t> after_full = snapshot();
            restore(before);
            const bool fast_took = fast(s, off, len, write, &got);
            if (fast_took) {
              took++;
              EXPECT_EQ(vector, -1) << "the shortcut took an access the full path faults";
              if (!write) {
                EXPECT_EQ(got, want);
              }
              EXPECT_TRUE(snapshot() == after_full) << "the shortcut wrote elsewhere";
            }
            restore(before);
          }
        }
    return took;
  }
  static void restore(const std::vector<uint64_t> &m) {
    size_t k = 0;
    for (uint64_t page : {0x380000ull, 0x300000ull, 0x301000ull, 0x302000ull, 0x360000ull})
      for (unsigned a = 0; a < 0x1000; a += 8) poke64(page + a, m[k++]);
  }
};

// A real-mode load of DS over a flat protected-mode DS (its limit stays).
void real_mode_load_after_flat(uint16_t value) {
  kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_DS], kFlat);
  kv_cpu.cpu_mode = KV_MODE_IA32_REAL;
  kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_DS], value);
  kv_cpu.cpu_mode = KV_MODE_IA32_PROTECTED;
}

TEST_F(AccessFast, EverySegmentLoadAgreesWithTheFullTest) {
  const uint32_t FLAT = KV_SEG_FLAT_ROK | KV_SEG_FLAT_WOK, NONE = 0;
  const unsigned DS = KV_SEG_REG_DS, SS = KV_SEG_REG_SS, ES = KV_SEG_REG_ES, FS = KV_SEG_REG_FS;
  struct load_case_t {
    const char *what;
    unsigned seg;
    std::function<void()> load;
    uint32_t flat;  // the flat bits the cache holds once accesses cached the rights
  };
  const load_case_t cases[] = {
      {"MOV DS, a flat data selector", DS, [] { kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_DS], kFlat); }, FLAT},
      {"MOV ES, base 0x1000", ES, [] { kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_ES], kBased); }, NONE},
      {"MOV SS, an 8 KiB limit", SS, [] { kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_SS], kSmall); }, NONE},
      {"MOV DS, flat read-only data", DS, [] { kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_DS], kReadOnly); }, KV_SEG_FLAT_ROK},
      {"MOV DS, expand-down", DS, [] { kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_DS], kDown); }, NONE},
      {"MOV FS, flat: FS never", FS, [] { kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_FS], kFlat); }, NONE},
      {"flat DS cached, then MOV DS with a base", DS,
       [] {
         kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_DS], kFlat);
         uint64_t v = 0;
         full(KV_SEG_REG_DS, 0x400000, 4, false, &v);
         kv_cpu_c::load_seg_reg(&kv_cpu.sregs[KV_SEG_REG_DS], kBased);
       },
       NONE},
      {"saved-state restore of a flat DS", DS,
       [] { kv_cpu_c::set_segment_ar_data(&kv_cpu.sregs[KV_SEG_REG_DS], 1, kFlat, 0, 0xffffffffu, 0xC093); },
       FLAT},
      {"saved-state restore with a base", DS,
       [] { kv_cpu_c::set_segment_ar_data(&kv_cpu.sregs[KV_SEG_REG_DS], 1, kFlat, 0x1000, 0xffffffffu, 0xC093); },
       NONE},
      {"SYSENTER's stack segment", SS,
       [] {
         kv_cpu.msr.sysenter_cs_msr = kCode32;
         kv_cpu.msr.sysenter_eip_msr = 0x400000;
         kv_cpu.msr.sysenter_esp_msr = 0x401000;
         kv_cpu.isa_extensions_bitmask |= KV_CPU_SYSENTER_SYSEXIT;
         kvInstruction_c i;
         memset(&i, 0, sizeof(i));
         const uint8_t code[] = {0x0f, 0x34};
         ASSERT_GE(fetchDecode32(code, &i, sizeof(code)), 0);
         i.execute(&i);
       },
       FLAT},
      {"real mode: MOV DS keeps a 4 GiB limit, base 0", DS,
       [] { real_mode_load_after_flat(0); },
       FLAT},
      {"real mode: MOV DS, 0x0040", DS,
       [] { real_mode_load_after_flat(0x40); },
       NONE},
  };
  for (const load_case_t &c : cases) {
    SCOPED_TRACE(c.what);
    for (unsigned s = 0; s < 6; s++) set_segment(s, 0, 0xffffffff, s == KV_SEG_REG_CS ? 11 : 3);
    set_cpl(0);
    kv_cpu_c::TLB_flush();
    c.load();
    ASSERT_FALSE(HasFatalFailure());
    const unsigned took = compare_around(c.seg, c.what);
    EXPECT_EQ(kv_cpu.sregs[c.seg].cache.valid & FLAT, c.flat);
    // Expand-down segments never cache their rights: always the full test.
    const bool down = kv_cpu.sregs[c.seg].cache.type == 7;
    EXPECT_EQ(took > 0, !down) << "the shortcut's use";
  }
  // A base changed without a load (WRMSR, WRFSBASE, SWAPGS do that to FS
  // and GS) counts at once.
  kv_cpu_c::load_seg_reg(&kv_cpu.sregs[FS], kFlat);
  compare_around(FS, "FS before");
  kv_cpu.sregs[FS].cache.u.segment.base = 0x1000;
  compare_around(FS, "FS after its base changed");
}

// Misaligned dword loads through a decoded instruction's form twin and
// through the public accessor, with each input of the alignment check
// changed between two of them by the processor's own paths.
TEST_F(AccessFast, AlignmentCheckFollowsAmAcAndCplOnEveryPath) {
  kvInstruction_c load;
  memset(&load, 0, sizeof(load));
  const uint8_t code[] = {0x8b, 0x43, 0x01};  // mov eax,[ebx+1]
  ASSERT_GE(fetchDecode32(code, &load, sizeof(code)), 0);
  ASSERT_NE(load.execute, KvOpcodesTable[load.getIaOpcode()].execute1) << "no form twin bound";
  kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = 0x400000;
  kv_cpu.msr.sysenter_cs_msr = kCode32;
  kv_cpu.msr.sysenter_eip_msr = 0x400000;
  kv_cpu.msr.sysenter_esp_msr = 0x401000;
  kv_cpu.isa_extensions_bitmask |= KV_CPU_SYSENTER_SYSEXIT;
  auto run = [](const uint8_t *bytes, unsigned n) {
    kvInstruction_c i;
    memset(&i, 0, sizeof(i));
    ASSERT_GE(fetchDecode32(bytes, &i, n), 0);
    const fault_t f = guarded([&] { i.execute(&i); });
    ASSERT_FALSE(f.raised) << f.vector;
  };
  const uint8_t sysexit[] = {0x0f, 0x35}, sysenter[] = {0x0f, 0x34};
  auto am = [](bool on) {
    kv_cpu_c::SetCR0(on ? kv_cpu.cr0.val32 | KV_CR0_AM_MASK : kv_cpu.cr0.val32 & ~KV_CR0_AM_MASK);
  };
  auto ac = [](bool on) { kv_cpu_c::writeEFlags(on ? EFlagsACMask : 0, EFlagsACMask); };
  struct step_t {
    const char *what;
    std::function<void()> change;
    bool faults;
  };
  const step_t steps[] = {
      {"CPL 0, AM and AC off", [] {}, false},
      {"AM on", [&] { am(true); }, false},
      {"AC on at CPL 0", [&] { ac(true); }, false},
      {"SYSEXIT to CPL 3", [&] {
         kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx = 0x401000;
         kv_cpu.gen_reg[KV_64BIT_REG_RDX].rrx = 0x400000;
         run(sysexit, sizeof(sysexit));
       }, true},
      {"AC off at CPL 3", [&] { ac(false); }, false},
      {"AC on again", [&] { ac(true); }, true},
      {"AM off", [&] { am(false); }, false},
      {"AM on again", [&] { am(true); }, true},
      {"SYSENTER to CPL 0", [&] { run(sysenter, sizeof(sysenter)); }, false},
      {"back to CPL 3", [&] { run(sysexit, sizeof(sysexit)); }, true},
  };
  for (const step_t &s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    ASSERT_FALSE(HasFatalFailure());
    for (unsigned n = 0; n < 2; n++) {
      const fault_t f = guarded([&] { load.execute(&load); });
      EXPECT_EQ(f.raised, s.faults) << "handler, access " << n;
      if (f.raised) {
        EXPECT_EQ(f.vector, (unsigned)KV_AC_EXCEPTION);
      }
      const fault_t g = guarded([] { kv_cpu_c::read_virtual_dword_32(KV_SEG_REG_DS, 0x400001); });
      EXPECT_EQ(g.raised, s.faults) << "public accessor, access " << n;
      // Aligned accesses never fault.
      EXPECT_FALSE(guarded([] { kv_cpu_c::read_virtual_dword_32(KV_SEG_REG_DS, 0x400004); }).raised);
    }
    if (!s.faults) {
      EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RAX].dword.erx, peek32(0x300001));
    }
  }
}

}  // namespace

namespace {

// 64-bit mode: only FS and GS add their base, no limit applies, and an
// access reaching a non-canonical address faults (#SS through SS). The
// shortcut against the full accessor, over bases and offsets around the
// canonical hole and the page ends.
class AccessFast64 : public PagingFixture {
 protected:
  void SetUp() override {
    PagingFixture::SetUp();
    long_mode();
    for (uint64_t p = 0; p < 2; p++) map4(0x400000 + p * 0x1000, 0x300000 + p * 0x1000, P | RW | US);
    map4(0x00007ffffffff000ull, 0x360000, P | RW | US);
    map4(0xffff800000000000ull, 0x380000, P | RW | US);
    for (uint32_t a = 0; a < 0x2000; a += 4) poke32(0x300000 + a, 0x0a0b0c0du * (a + 3));
    for (uint32_t a = 0; a < 0x1000; a += 4) poke32(0x360000 + a, 0x11223344u ^ a);
    for (uint32_t a = 0; a < 0x1000; a += 4) poke32(0x380000 + a, 0x55667788u ^ a);
  }

  static int full(unsigned s, uint64_t off, unsigned len, bool write, uint64_t *v) {
    const fault_t f = guarded([&] {
      switch (len * 2 + write) {
        case 2: *v = kv_cpu_c::_read_virtual_byte_64(s, off); break;
        case 4: *v = kv_cpu_c::_read_virtual_word_64(s, off); break;
        case 8: *v = kv_cpu_c::_read_virtual_dword_64(s, off); break;
        case 16: *v = kv_cpu_c::_read_virtual_qword_64(s, off); break;
        case 3: kv_cpu_c::_write_virtual_byte_64(s, off, (uint8_t)*v); break;
        case 5: kv_cpu_c::_write_virtual_word_64(s, off, (uint16_t)*v); break;
        case 9: kv_cpu_c::_write_virtual_dword_64(s, off, (uint32_t)*v); break;
        case 17: kv_cpu_c::_write_virtual_qword_64(s, off, *v); break;
      }
    });
    return f.raised ? (int)f.vector : -1;
  }
  static bool fast(unsigned s, uint64_t off, unsigned len, bool write, uint64_t *v) {
    return shortcut<true>(s, off, len, write, v);
  }
  static uint64_t checksum() {
    uint64_t sum = 0;
    for (uint64_t page : {0x300000ull, 0x301000ull, 0x360000ull, 0x380000ull})
      for (unsigned a = 0; a < 0x1000; a += 8) sum = sum * 31 + peek64(page + a);
    return sum;
  }
};

TEST_F(AccessFast64, BasesAndTheCanonicalHoleAgreeWithTheFullAccessor) {
  const unsigned DS = KV_SEG_REG_DS, SS = KV_SEG_REG_SS, FS = KV_SEG_REG_FS, GS = KV_SEG_REG_GS;
  struct base_case_t {
    const char *what;
    unsigned seg;
    uint64_t base, offset;
    bool some_taken;  // the shortcut takes at least one access of the case
  };
  const base_case_t cases[] = {
      {"DS: its cached base does not count", DS, 0x12345000, 0x400ff8, true},
      {"SS: the top of the low half", SS, 0x12345000, 0x00007ffffffffff8ull, true},
      {"DS: past the top of the low half", DS, 0, 0x00007ffffffffffcull, true},
      {"DS: the start of the high half", DS, 0, 0xffff800000000000ull, true},
      {"DS: inside the hole", DS, 0, 0x0000800000000000ull, false},
      {"FS: base plus offset", FS, 0x1000, 0x3ffffc, true},
      {"GS: a high base", GS, 0xffff800000000000ull - 0x1000, 0xffc, true},
      {"FS: base plus offset reaching the hole", FS, 0x00007ffffffff000ull, 0xffc, true},
      {"GS: the sum wraps to page 0x400000", GS, 0xffffffffffc00000ull, 0x800000, true},
  };
  for (const base_case_t &c : cases) {
    unsigned taken = 0;
    for (unsigned len : {1u, 2u, 4u, 8u})
      for (bool write : {false, true})
        for (uint64_t step : {0ull, 2ull, 4ull}) {
          SCOPED_TRACE(testing::Message() << c.what << " +" << step << " len " << len
                                          << (write ? " write" : " read"));
          kv_cpu.sregs[c.seg].cache.u.segment.base = c.base;
          const uint64_t off = c.offset + step;
          uint64_t want = 0x8899aabbccddeeffull, got = want;
          const int vector = full(c.seg, off, len, write, &want);
          const uint64_t after_full = checksum();
          // A write stores the same value the full one stored: the bytes
          // change only if the shortcut stores elsewhere.
          if (fast(c.seg, off, len, write, &got)) {
            taken++;
            EXPECT_EQ(vector, -1) << "the shortcut took an access the full path faults";
            if (!write) {
              EXPECT_EQ(got, want);
            }
            EXPECT_EQ(checksum(), after_full);
          }
        }
    EXPECT_EQ(taken > 0, c.some_taken) << c.what;
  }
}

}  // namespace
