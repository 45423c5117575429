// Bit tests, bit scans, POPCNT, SETcc and MOVBE against the host, plus the
// bit tests' register offsets that reach outside the addressed operand on a
// guard fixture. The bit tests leave OF, SF, AF and PF undefined on x86;
// this system keeps them as they were. BSF and BSR of a non-zero source give
// CF, OF, AF and SF 0 and PF from the index; of zero, ZF alone and no write.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cpu/cpu.h"
#include "int2_support.h"
#include "memory/memory.h"

namespace {

using namespace kv_int2;
using kv_harness::oracle_case_t;

void fill_pattern(uint8_t *m, size_t n, uint32_t seed) {
  for (size_t k = 0; k < n; k++) {
    seed = seed * 1103515245u + 12345u;
    m[k] = (uint8_t)(seed >> 16);
  }
}

oracle_case_t make_case(const Bytes &code, uint64_t rax, uint64_t rdx, uint32_t flags) {
  oracle_case_t c;
  memset(c.in.r, 0, sizeof(c.in.r));
  c.in.r[0] = rax;
  c.in.r[2] = rdx;
  c.in.r[3] = 0x100;  // the operand [rbx+8] sits 0x108 bytes into the window
  c.in.rflags = flags;
  fill_pattern(c.mem, sizeof(c.mem), (uint32_t)(rdx * 2654435761u));
  c.code = code;
  return c;
}

// Register offsets from 2048 bits below to 1920 above the operand stay in
// the window at every size, so the host sees the same bytes.
TEST(Int2Bit, BitTestsAgainstHost) {
  static const char *const kName[4] = {"BT", "BTS", "BTR", "BTC"};
  static const uint8_t kRegOp[4] = {0xA3, 0xAB, 0xB3, 0xBB};
  std::vector<int64_t> offsets = {-2048, -1024, -65, -64, -63, -33, -32, -31, -17, -16, -15,
                                  -1,    0,     1,   15,  16,  17,  31,  32,  33,  63,  64,
                                  65,    100,   127, 128, 1000, 1919};
  for (int64_t g = -2000; g < 1900; g += 37) offsets.push_back(g);
  sweep_stats_t st;
  for (unsigned op = 0; op < 4; op++) {
    for (unsigned n : {16u, 32u, 64u}) {
      for (bool mem : {false, true}) {
        for (int64_t g : offsets) {
          const Bytes rm = mem ? modrm_mem8(2) : Bytes{modrm_reg(2, 0)};
          const uint32_t fl = (g & 1) ? 0x8D5 : 0x000;
          oracle_case_t c = make_case(cat({pfx(n), {0x0F, kRegOp[op]}, rm}),
                                      0xF0E1D2C3B4A59687ull, (uint64_t)g, fl);
          c.undefined_mask = 0x894;
          c.undefined_value = fl & 0x894;
          char name[64];
          snprintf(name, sizeof(name), "%s%u %s offset %lld", kName[op], n, mem ? "mem" : "reg",
                   (long long)g);
          st.add(name, kv_harness::oracle_compare(c, kv_harness::KV_H_LONG64));
          // The immediate form: the offset within the operand only.
          const Bytes rmi = mem ? modrm_mem8(4 + op) : Bytes{modrm_reg(4 + op, 0)};
          c = make_case(cat({pfx(n), {0x0F, 0xBA}, rmi, {(uint8_t)g}}), 0xF0E1D2C3B4A59687ull,
                        (uint64_t)g, fl);
          c.undefined_mask = 0x894;
          c.undefined_value = fl & 0x894;
          st.add(std::string(name) + " imm", kv_harness::oracle_compare(c, kv_harness::KV_H_LONG64));
          if (n < 64) {
            // 32-bit code: the address wraps at 32 bits and the _32 accessors run.
            c = make_case(cat({pfx(n), {0x0F, kRegOp[op]}, rm}), 0xF0E1D2C3B4A59687ull,
                          (uint64_t)g, fl);
            c.undefined_mask = 0x894;
            c.undefined_value = fl & 0x894;
            st.add(std::string(name) + " 32-bit code",
                   kv_harness::oracle_compare(c, kv_harness::KV_H_PROT32));
          }
        }
      }
    }
  }
  printf("[ bit ] %u host cases\n", st.cases);
  EXPECT_EQ(st.failures, 0u) << st.first;
}

// BTC with a register offset complements exactly one bit: the one the
// displaced address names, in a fixture of guard bytes around the operand.
TEST(Int2Bit, RegisterOffsetReachesOutsideTheOperand) {
  struct {
    const char *name;
    Bytes code;  // btc [rbx], rdx at the size
    uint64_t rdx;
    int64_t byte;  // byte that changes, relative to the operand
    unsigned bit;
  } cases[] = {
      {"word, -1", {0x66, 0x0F, 0xBB, 0x13}, 0xFFFF, -1, 7},  // bit 15 of the word at -2
      {"word, 17", {0x66, 0x0F, 0xBB, 0x13}, 17, 2, 1},       // bit 1 of the word at +2
      {"dword, -1", {0x0F, 0xBB, 0x13}, 0xFFFFFFFF, -1, 7},   // bit 31 of the dword at -4
      {"dword, 100", {0x0F, 0xBB, 0x13}, 100, 12, 4},         // bit 4 of the dword at +12
      {"qword, 64", {0x48, 0x0F, 0xBB, 0x13}, 64, 8, 0},      // bit 0 of the qword at +8
      {"qword, -65", {0x48, 0x0F, 0xBB, 0x13}, (uint64_t)-65, -9, 7},
      {"word, -32768", {0x66, 0x0F, 0xBB, 0x13}, 0x8000, -4096, 0},
      {"dword, 33 immediate", {0x0F, 0xBA, 0x3B, 33}, 0, 0, 1},  // within the operand
  };
  const uint64_t operand = 0x240000;
  for (auto &c : cases) {
    kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
    uint8_t guard[16384];
    memset(guard, 0x5A, sizeof(guard));
    kv_harness::guest_write(operand - 8192, guard, sizeof(guard));
    kv_cpu.gen_reg[3].rrx = operand;
    kv_cpu.gen_reg[2].rrx = c.rdx;
    kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = 0x1000;
    kv_cpu.eflags = 0x2 | 0x8D4;
    ASSERT_EQ(kv_harness::run(c.code.data(), (unsigned)c.code.size()), -1) << c.name;
    uint8_t after[16384];
    kv_harness::guest_read(operand - 8192, after, sizeof(after));
    for (int64_t k = 0; k < (int64_t)sizeof(after); k++) {
      const uint8_t want = k - 8192 == c.byte ? (uint8_t)(0x5A ^ (1u << c.bit)) : 0x5A;
      ASSERT_EQ(after[k], want) << c.name << " byte " << (k - 8192);
    }
    // CF is the bit before the change; the other five stay as they were.
    EXPECT_EQ(kv_cpu_c::force_flags() & 0x8D5, 0x8D4u | ((0x5A >> c.bit) & 1)) << c.name;
  }
}

// With 16-bit addressing the displaced address wraps within 64 KiB.
TEST(Int2Bit, SixteenBitAddressWraps) {
  kv_harness::cpu_setup(kv_harness::KV_H_REAL);
  const uint8_t zero[4] = {0, 0, 0, 0};
  kv_harness::guest_write(0, zero, 4);
  kv_harness::guest_write(0x10000, zero, 4);
  kv_cpu.gen_reg[3].rrx = 0xFFFE;  // bx
  kv_cpu.gen_reg[0].rrx = 17;      // ax
  kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = 0x1000;
  const uint8_t code[] = {0x0F, 0xAB, 0x07};  // bts [bx], ax
  ASSERT_EQ(kv_harness::run(code, sizeof(code)), -1);
  uint8_t b[4];
  kv_harness::guest_read(0, b, 4);
  EXPECT_EQ(b[0], 0x02);
  kv_harness::guest_read(0x10000, b, 4);
  EXPECT_EQ(b[0], 0x00);
}

// BT writes no register: a 32-bit BT keeps the upper half; BTS clears it.
TEST(Int2Bit, RegisterFormsAndUpperHalf) {
  for (bool set : {false, true}) {
    kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
    kv_cpu.gen_reg[0].rrx = 0xFFFFFFFF00000000ull;
    kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = 0x1000;
    const uint8_t bt[] = {0x0F, 0xBA, 0xE0, 3}, bts[] = {0x0F, 0xBA, 0xE8, 3};
    ASSERT_EQ(kv_harness::run(set ? bts : bt, 4), -1);
    EXPECT_EQ(kv_cpu.gen_reg[0].rrx, set ? 0x8ull : 0xFFFFFFFF00000000ull);
  }
}

// ------------------------------------------------------------ scans, POPCNT
TEST(Int2Bit, ScansAndPopcntAgainstHost) {
  const bool popcnt = __builtin_cpu_supports("popcnt");
  std::vector<uint64_t> values = {1, 2, 3, 8, 0x80, 0x8000, 0x10000, 0x80000000, 0x100000000ull,
                                  0x8000000000000000ull, ~0ull, 0xFFFF, 0x00F0F0F0F0F0F000ull};
  for (unsigned k = 0; k < 64; k++) values.push_back((1ull << k) | (1ull << (63 - k / 2)));
  sweep_stats_t st;
  for (unsigned n : {16u, 32u, 64u}) {
    for (bool mem : {false, true}) {
      for (uint64_t v : values) {
        for (unsigned form = 0; form < 3; form++) {
          if (form == 2 && !popcnt) continue;
          const Bytes rm = mem ? modrm_mem8(2) : Bytes{modrm_reg(2, 1)};
          Bytes code = form == 2 ? cat({{0xF3}, pfx(n), {0x0F, 0xB8}, rm})
                                 : cat({pfx(n), {0x0F, (uint8_t)(0xBC + form)}, rm});
          oracle_case_t c = make_case(code, 0, 0xDDDDDDDDDDDDDDDDull, v & 1 ? 0x8D5 : 0);
          c.in.r[1] = v;
          memcpy(c.mem + 0x108, &v, 8);
          const uint64_t src = v & width_mask(n);
          if (src == 0) continue;  // the zero source is in the table below
          if (form < 2) {
            const unsigned index = form == 0 ? (unsigned)__builtin_ctzll(src)
                                             : 63 - (unsigned)__builtin_clzll(src);
            c.undefined_mask = 0x895;
            c.undefined_value = !__builtin_parity(index & 0xFF) ? 0x04 : 0;
          }
          char name[64];
          snprintf(name, sizeof(name), "%s%u %s %llx", form == 0 ? "BSF" : form == 1 ? "BSR" : "POPCNT",
                   n, mem ? "mem" : "reg", (unsigned long long)v);
          st.add(name, kv_harness::oracle_compare(c, kv_harness::KV_H_LONG64));
        }
      }
    }
  }
  printf("[ bit ] %u scan host cases%s\n", st.cases, popcnt ? "" : " (host lacks POPCNT)");
  EXPECT_EQ(st.failures, 0u) << st.first;
}

TEST(Int2Bit, ZeroSourceAndFixedScanFlags) {
  struct {
    const char *name;
    Bytes code;  // op rax/eax/ax, rcx/ecx/cx
    uint64_t rcx;
    uint32_t flags_in;
    uint64_t rax_out;
    uint32_t flags_out;
  } cases[] = {
      // Zero: ZF 1, the destination (all 64 bits) and the other flags as they were.
      {"bsf eax,0", {0x0F, 0xBC, 0xC1}, 0, 0x895, 0xFFFFFFFFFFFFFFFFull, 0x8D5},
      {"bsr rax,0", {0x48, 0x0F, 0xBD, 0xC1}, 0, 0x001, 0xFFFFFFFFFFFFFFFFull, 0x041},
      {"bsf ax,0 (upper word set)", {0x66, 0x0F, 0xBC, 0xC1}, 0xFFFF0000, 0x000,
       0xFFFFFFFFFFFFFFFFull, 0x040},
      // Not zero: CF, OF, AF, SF 0, ZF 0, PF from the index.
      {"bsf eax,8", {0x0F, 0xBC, 0xC1}, 8, 0x8D5, 3, 0x004},
      {"bsr eax,1", {0x0F, 0xBD, 0xC1}, 1, 0x8D1, 0, 0x004},
      {"bsr rax,2^63", {0x48, 0x0F, 0xBD, 0xC1}, 1ull << 63, 0x000, 63, 0x004},
      {"bsf ax,0x8000", {0x66, 0x0F, 0xBC, 0xC1}, 0x8000, 0x000, 0xFFFFFFFFFFFF000Full, 0x004},
      // POPCNT: ZF only for zero, the other five 0.
      {"popcnt eax,0", {0xF3, 0x0F, 0xB8, 0xC1}, 0, 0x8D5, 0, 0x040},
      {"popcnt ax,0xffff", {0x66, 0xF3, 0x0F, 0xB8, 0xC1}, 0xFFFF, 0x8D5, 0xFFFFFFFFFFFF0010ull,
       0x000},
  };
  for (auto &c : cases) {
    kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
    kv_cpu.gen_reg[0].rrx = ~0ull;
    kv_cpu.gen_reg[1].rrx = c.rcx;
    kv_cpu.eflags = 2 | c.flags_in;
    kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = 0x1000;
    ASSERT_EQ(kv_harness::run(c.code.data(), (unsigned)c.code.size()), -1) << c.name;
    EXPECT_EQ(kv_cpu.gen_reg[0].rrx, c.rax_out) << c.name;
    EXPECT_EQ(kv_cpu_c::force_flags() & 0x8D5, c.flags_out) << c.name;
  }
}

// ------------------------------------------------------------ SETcc
// Every condition over every combination of the five flags it reads, eager
// (as loaded) and lazy (after a CMP whose operands give the flags), to a
// high byte register and to memory.
TEST(Int2Bit, SetccAgainstHost) {
  sweep_stats_t st;
  static const uint64_t kCmp[][2] = {{0, 0},       {1, 2},     {2, 1},        {0x80, 1},
                                     {0x7F, 0xFF}, {0x80, 0x7F}, {0xFF, 0xFF}, {0x10, 0x01}};
  for (unsigned cc = 0; cc < 16; cc++) {
    for (bool mem : {false, true}) {
      const Bytes rm = mem ? modrm_mem8(0) : Bytes{modrm_reg(0, 4)};  // [rbx+8] or AH
      for (unsigned f = 0; f < 64; f++) {
        const uint32_t flags = (f & 1 ? 0x001 : 0) | (f & 2 ? 0x004 : 0) | (f & 4 ? 0x040 : 0) |
                               (f & 8 ? 0x080 : 0) | (f & 16 ? 0x800 : 0) | (f & 32 ? 0x010 : 0);
        oracle_case_t c = make_case(cat({{0x0F, (uint8_t)(0x90 + cc)}, rm}), 0x1234, 0, flags);
        char name[48];
        snprintf(name, sizeof(name), "SET%u %s flags %03x", cc, mem ? "mem" : "reg", flags);
        st.add(name, kv_harness::oracle_compare(c, kv_harness::KV_H_PROT32));
      }
      for (auto &p : kCmp) {
        // cmp cl, dl; setcc
        oracle_case_t c = make_case(cat({{0x38, 0xD1, 0x0F, (uint8_t)(0x90 + cc)}, rm}), 0x1234,
                                    p[1], 0);
        c.in.r[1] = p[0];
        char name[48];
        snprintf(name, sizeof(name), "SET%u %s after cmp %llx,%llx", cc, mem ? "mem" : "reg",
                 (unsigned long long)p[0], (unsigned long long)p[1]);
        st.add(name, kv_harness::oracle_compare(c, kv_harness::KV_H_LONG64));
      }
    }
  }
  printf("[ bit ] %u SETcc host cases\n", st.cases);
  EXPECT_EQ(st.failures, 0u) << st.first;
}

// SETcc to memory writes without reading first.
unsigned mmio_reads, mmio_writes;
bool count_read(kv_phy_address, unsigned len, void *data, void *) {
  mmio_reads++;
  memset(data, 0, len);
  return true;
}
bool count_write(kv_phy_address, unsigned, void *, void *) {
  mmio_writes++;
  return true;
}
TEST(Int2Bit, SetccToMemoryOnlyWrites) {
  kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
  const kv_phy_address page = 0x610000;
  ASSERT_TRUE(kv_mem.registerMemoryHandlers(&mmio_reads, count_read, count_write, page, page + 0xFFF));
  kv_cpu_c::TLB_flush();
  mmio_reads = mmio_writes = 0;
  kv_cpu.gen_reg[3].rrx = page;
  kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = 0x1000;
  const uint8_t code[] = {0x0F, 0x94, 0x03};  // setz [rbx]
  EXPECT_EQ(kv_harness::run(code, sizeof(code)), -1);
  EXPECT_EQ(mmio_reads, 0u);
  EXPECT_EQ(mmio_writes, 1u);
  kv_mem.unregisterMemoryHandlers(&mmio_reads, count_read, count_write, page, page + 0xFFF);
  kv_cpu_c::TLB_flush();
}

// SETcc to a byte register: number 4 is AH without REX, SPL with it.
TEST(Int2Bit, SetccByteRegisterRule) {
  for (bool rex : {false, true}) {
    kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
    kv_cpu.gen_reg[0].rrx = 0;
    kv_cpu.gen_reg[4].rrx = 0x100000;
    kv_cpu.eflags = 2 | 0x40;
    kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = 0x1000;
    const uint8_t plain[] = {0x0F, 0x94, 0xC4}, with_rex[] = {0x40, 0x0F, 0x94, 0xC4};
    ASSERT_EQ(rex ? kv_harness::run(with_rex, 4) : kv_harness::run(plain, 3), -1);
    EXPECT_EQ(kv_cpu.gen_reg[0].rrx, rex ? 0u : 0x100u);
    EXPECT_EQ(kv_cpu.gen_reg[4].rrx, rex ? 0x100001u : 0x100000u);
  }
}

// ------------------------------------------------------------ MOVBE
TEST(Int2Bit, MovbeAgainstHost) {
  if (!__builtin_cpu_supports("movbe")) GTEST_SKIP() << "host without MOVBE";
  sweep_stats_t st;
  for (unsigned n : {16u, 32u, 64u}) {
    for (bool store : {false, true}) {
      const Bytes code = cat({pfx(n), {0x0F, 0x38, (uint8_t)(store ? 0xF1 : 0xF0)}, modrm_mem8(2)});
      oracle_case_t c = make_case(code, 0, 0x0123456789ABCDEFull, 0x8D5);
      char name[32];
      snprintf(name, sizeof(name), "MOVBE%u %s", n, store ? "store" : "load");
      st.add(name, kv_harness::oracle_compare(c, kv_harness::KV_H_LONG64));
    }
  }
  EXPECT_EQ(st.failures, 0u) << st.first;
  // The store with a register destination (not encodable for the host's
  // MOVBE): the byte-reversed source, zero-extended at 32 bits.
  kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
  kv_cpu.gen_reg[0].rrx = ~0ull;
  kv_cpu.gen_reg[2].rrx = 0x11223344;
  kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = 0x1000;
  const uint8_t reg_store[] = {0x0F, 0x38, 0xF1, 0xD0};
  ASSERT_EQ(kv_harness::run(reg_store, 4), -1);
  EXPECT_EQ(kv_cpu.gen_reg[0].rrx, 0x44332211u);
}

}  // namespace
