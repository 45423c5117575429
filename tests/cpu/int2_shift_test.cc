// Shifts and rotates against the host: every count 0-255 through CL, and a
// spread of immediate and count-1 encodings, for each operation and size in
// register and memory form (all 64 bits of the registers compared, so the
// zero-extension of a 32-bit destination is checked at count 0 too).
// The flags x86 leaves undefined are compared with the values this system
// fixes for them, computed from the host's defined results; a table of its
// own then checks those fixed values on known cases. Last, the memory form
// with a count that reduces to 0 reads (with its write check) and writes
// nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cpu/cpu.h"
#include "int2_support.h"
#include "memory/memory.h"

namespace {

using namespace kv_int2;
using kv_harness::native_regs_t;
using kv_harness::oracle_case_t;

enum { ROL, ROR, RCL, RCR, SHL, SHR, SHL6, SAR };
const char *const kOpName[8] = {"ROL", "ROR", "RCL", "RCR", "SHL", "SHR", "SAL6", "SAR"};
enum count_src_t { BY_CL, BY_IMM, BY_ONE };

const uint32_t CF = 0x001, AF = 0x010, OF = 0x800;

inline unsigned bitv(uint64_t x, unsigned k) { return k < 64 ? (unsigned)(x >> k) & 1 : 0; }

// The undefined flags of one shift or rotate (given its masked count m and
// the host's result r and CF) and the values this system gives them.
void undefined_of(unsigned op, unsigned n, unsigned m, uint64_t v, uint64_t r, unsigned host_cf,
                  uint32_t in_flags, uint32_t *mask, uint32_t *value) {
  const unsigned msb = bitv(r, n - 1), next = bitv(r, n - 2);
  *mask = *value = 0;
  if (op == SHL || op == SHR || op == SAR) {
    if (m == 0) return;
    *mask |= AF;  // fixed 0
    unsigned cf = host_cf;
    if (op != SAR && m >= n) {
      *mask |= CF;
      cf = m == n ? (op == SHL ? bitv(v, 0) : bitv(v, n - 1)) : 0;
      *value |= cf ? CF : 0;
    }
    if (m > 1) {
      *mask |= OF;
      const unsigned of = op == SHL ? cf ^ msb : op == SHR ? msb ^ next : 0;
      *value |= of ? OF : 0;
    }
    return;
  }
  if (m == 1) return;
  *mask |= OF;
  unsigned c = m;
  if (op == RCL || op == RCR) c = n == 8 ? m % 9 : n == 16 ? m % 17 : m;
  unsigned of;
  if (c == 0)
    of = (in_flags & OF) != 0;  // the rotate does nothing
  else if (op == ROL || op == RCL)
    of = host_cf ^ msb;
  else
    of = msb ^ next;
  *value |= of ? OF : 0;
}

struct sweep_in_t {
  uint64_t value;
  uint32_t flags;
};
const sweep_in_t kInputs[2] = {{0x96E1B4D28F3C5A87ull, 0x000}, {0x4A3D9C0F71E2B653ull, 0x8D5}};

// One shift or rotate case through the oracle; the host runs first so the
// fixed values of the undefined flags can follow its defined result.
std::string run_case(unsigned op, unsigned n, bool mem, count_src_t src, unsigned count,
                     const sweep_in_t &in, std::string *name,
                     kv_harness::cpu_setup_t mode = kv_harness::KV_H_LONG64) {
  const uint8_t opc = src == BY_CL ? (n == 8 ? 0xD2 : 0xD3)
                      : src == BY_IMM ? (n == 8 ? 0xC0 : 0xC1)
                                      : (n == 8 ? 0xD0 : 0xD1);
  Bytes code = cat({pfx(n), {opc}, mem ? modrm_mem8(op) : Bytes{modrm_reg(op, 0)}});
  if (src == BY_IMM) code.push_back((uint8_t)count);
  if (src == BY_ONE) count = 1;

  oracle_case_t c;
  memset(c.in.r, 0, sizeof(c.in.r));
  c.in.r[0] = in.value;
  c.in.r[1] = 0xCCCCCCCCCCCC0000ull | count;
  c.in.rflags = in.flags;
  memset(c.mem, 0xA5, sizeof(c.mem));
  memcpy(c.mem + 8, &in.value, 8);
  c.code = code;

  native_regs_t h = c.in;
  alignas(16) uint8_t hmem[kv_harness::kOracleWindow];
  memcpy(hmem, c.mem, sizeof(hmem));
  if (!host_exec(code, &h, hmem)) return "no executable buffer";
  uint64_t r;
  if (mem)
    memcpy(&r, hmem + 8, 8);
  else
    r = h.r[0];
  r &= width_mask(n);
  const unsigned m = count & (n == 64 ? 0x3F : 0x1F);
  undefined_of(op == SHL6 ? (unsigned)SHL : op, n, m, in.value & width_mask(n), r, (unsigned)h.rflags & 1, in.flags,
               &c.undefined_mask, &c.undefined_value);
  char buf[96];
  snprintf(buf, sizeof(buf), "%s%u %s %s %u flags %03x%s", kOpName[op], n, mem ? "mem" : "reg",
           src == BY_CL ? "cl" : src == BY_IMM ? "imm" : "one", count, in.flags,
           mode == kv_harness::KV_H_PROT32 ? " (32-bit code)" : "");
  *name = buf;
  return kv_harness::oracle_compare(c, mode);
}

TEST(Int2Shift, HostSweepEveryCountSizeAndForm) {
  sweep_stats_t st;
  static const unsigned kImmCounts[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 255};
  for (unsigned op : {ROL, ROR, RCL, RCR, SHL, SHR, SAR}) {
    for (unsigned n : {8u, 16u, 32u, 64u}) {
      for (bool mem : {false, true}) {
        for (const sweep_in_t &in : kInputs) {
          std::string name;
          for (unsigned count = 0; count < 256; count++) {
            const std::string d = run_case(op, n, mem, BY_CL, count, in, &name);
            st.add(name, d);
          }
          for (unsigned count : kImmCounts) {
            const std::string d = run_case(op, n, mem, BY_IMM, count, in, &name);
            st.add(name, d);
          }
          const std::string d = run_case(op, n, mem, BY_ONE, 1, in, &name);
          st.add(name, d);
        }
      }
    }
  }
  // The /6 alias runs as SHL on both sides.
  for (unsigned n : {8u, 32u}) {
    for (unsigned count : {0u, 1u, 3u, 8u, 9u, 33u}) {
      std::string name;
      const std::string d = run_case(SHL6, n, true, BY_CL, count, kInputs[1], &name);
      st.add(name, d);
    }
  }
  // The same bytes in 32-bit code (no REX): the _32 accessors of the memory forms.
  for (unsigned op : {ROL, ROR, RCL, RCR, SHL, SHR, SAR}) {
    for (unsigned n : {8u, 16u, 32u}) {
      for (bool mem : {false, true}) {
        for (unsigned count = 0; count < 256; count++) {
          std::string name;
          const std::string d = run_case(op, n, mem, BY_CL, count, kInputs[count & 1], &name,
                                         kv_harness::KV_H_PROT32);
          st.add(name, d);
        }
      }
    }
  }
  printf("[ shift ] %u host cases\n", st.cases);
  EXPECT_EQ(st.failures, 0u) << st.first;
}

// SHLD and SHRD through CL and an immediate. A 16-bit count above 16 leaves
// the host's result undefined, so those counts are in the fixed-value table.
TEST(Int2Shift, DoubleShiftHostSweep) {
  sweep_stats_t st;
  for (bool left : {true, false}) {
    for (unsigned n : {16u, 32u, 64u}) {
      for (bool mem : {false, true}) {
        for (const sweep_in_t &in : kInputs) {
          for (unsigned count = 0; count < 256; count++) {
            const unsigned m = count & (n == 64 ? 0x3F : 0x1F);
            if (n == 16 && m > 16) continue;
            for (bool imm : {false, true}) {
              if (imm && count % 7 != 0 && count > 70) continue;
              const uint8_t opc = (uint8_t)((left ? 0xA4 : 0xAC) + (imm ? 0 : 1));
              Bytes code = cat({pfx(n), {0x0F, opc}, mem ? modrm_mem8(2) : Bytes{modrm_reg(2, 0)}});
              if (imm) code.push_back((uint8_t)count);
              oracle_case_t c;
              memset(c.in.r, 0, sizeof(c.in.r));
              c.in.r[0] = in.value;
              c.in.r[1] = 0xCCCCCCCCCCCC0000ull | count;
              c.in.r[2] = 0x5AC396E10F1E2D3Cull ^ in.value;
              c.in.rflags = in.flags;
              memset(c.mem, 0x3C, sizeof(c.mem));
              memcpy(c.mem + 8, &in.value, 8);
              c.code = code;
              native_regs_t h = c.in;
              alignas(16) uint8_t hmem[kv_harness::kOracleWindow];
              memcpy(hmem, c.mem, sizeof(hmem));
              ASSERT_TRUE(host_exec(code, &h, hmem));
              uint64_t r = h.r[0];
              if (mem) memcpy(&r, hmem + 8, 8);
              r &= width_mask(n);
              if (m != 0) c.undefined_mask |= AF;
              if (m > 1) {
                c.undefined_mask |= OF;
                const unsigned of = left ? ((unsigned)h.rflags & 1) ^ bitv(r, n - 1)
                                         : bitv(r, n - 1) ^ bitv(r, n - 2);
                c.undefined_value |= of ? OF : 0;
              }
              char buf[80];
              snprintf(buf, sizeof(buf), "%s%u %s %s %u", left ? "SHLD" : "SHRD", n,
                       mem ? "mem" : "reg", imm ? "imm" : "cl", count);
              st.add(buf, kv_harness::oracle_compare(c, kv_harness::KV_H_LONG64));
            }
          }
        }
      }
    }
  }
  printf("[ shift ] %u double-shift host cases\n", st.cases);
  EXPECT_EQ(st.failures, 0u) << st.first;
}

// ------------------------------------------------------------ fixed values
struct emu_out_t {
  int vector;
  uint64_t rax;
  uint32_t flags;  // the six arithmetic flags
};

// Runs code in 64-bit mode with RAX, RBX, RCX and the six flags given.
emu_out_t emu(const Bytes &code, uint64_t rax, uint64_t rbx, uint64_t rcx, uint32_t flags) {
  kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
  kv_cpu.gen_reg[0].rrx = rax;
  kv_cpu.gen_reg[1].rrx = rcx;
  kv_cpu.gen_reg[3].rrx = rbx;
  kv_cpu.eflags = (flags & 0x8D5) | 2;
  kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = 0x1000;
  emu_out_t o;
  o.vector = kv_harness::run(code.data(), (unsigned)code.size());
  o.rax = kv_cpu.gen_reg[0].rrx;
  o.flags = kv_cpu_c::force_flags() & 0x8D5;
  return o;
}

struct fixed_case_t {
  const char *name;
  Bytes code;
  uint64_t rax, rbx, rcx;
  uint32_t flags_in;
  uint64_t rax_out;
  uint32_t flags_out;  // all six: ZF 0x40, SF 0x80, PF 0x04
};

TEST(Int2Shift, UndefinedFlagsTakeTheirFixedValues) {
  const fixed_case_t cases[] = {
      // SHL AL by 8: 0 with CF = old bit 0 and OF = CF; by 9 all 0; by 32 nothing.
      {"shl al,8", {0xD2, 0xE0}, 0x81, 0, 8, 0x000, 0x00, 0x001 | 0x800 | 0x44},
      {"shl al,9", {0xD2, 0xE0}, 0x81, 0, 9, 0x011, 0x00, 0x44},
      {"shl al,32", {0xD2, 0xE0}, 0x81, 0, 32, 0x8D5, 0x81, 0x8D5},
      // SHL by more than 1: OF = CF xor the result's top bit; AF reads 0.
      {"shl al,2", {0xC0, 0xE0, 2}, 0x60, 0, 0, 0x810, 0x80, 0x001 | 0x80},
      // SHR AX by 16 and 17; OF 0 for counts above 1.
      {"shr ax,16", {0x66, 0xD3, 0xE8}, 0x8001, 0, 16, 0x800, 0x0000, 0x001 | 0x44},
      {"shr ax,17", {0x66, 0xD3, 0xE8}, 0x8001, 0, 17, 0x801, 0x0000, 0x44},
      // SAR AL (0x80) by 9: 0xFF, CF 1, OF 0.
      {"sar al,9", {0xD2, 0xF8}, 0x80, 0, 9, 0x800, 0xFF, 0x001 | 0x80 | 0x04},
      // ROL AL by 8: unchanged, CF = bit 0, OF = CF xor bit 7; by 32 nothing.
      {"rol al,8", {0xD2, 0xC0}, 0x01, 0, 8, 0x000, 0x01, 0x001 | 0x800},
      {"rol al,32", {0xD2, 0xC0}, 0x01, 0, 32, 0x8D4, 0x01, 0x8D4},
      // ROR AL by 3: OF = bit 7 xor bit 6 of the result, others from before.
      {"ror al,3", {0xC0, 0xC8, 3}, 0x06, 0, 0, 0x0D4, 0xC0, 0x001 | 0xD4},
      // RCL AL by 9 and RCR AX by 17 do nothing, flags included.
      {"rcl al,9", {0xD2, 0xD0}, 0x5A, 0, 9, 0x801, 0x5A, 0x801},
      {"rcr ax,17", {0x66, 0xD3, 0xD8}, 0x5A5A, 0, 17, 0x8C5, 0x5A5A, 0x8C5},
      // The old CF lands at bit c-1 (RCL) or n-c (RCR).
      {"rcl eax,31", {0xD3, 0xD0}, 0, 0, 31, 0x001, 0x40000000, 0x000},
      {"rcr rax,2", {0x48, 0xD3, 0xD8}, 0, 0, 2, 0x001, 1ull << 62, 0x800},
      {"rcl rax,40", {0x48, 0xD3, 0xD0}, 0, 0, 40, 0x001, 1ull << 39, 0x000},
      // 16-bit SHLD and SHRD by 17 to 31 (host result undefined).
      {"shld ax,bx,17", {0x66, 0x0F, 0xA4, 0xD8, 17}, 0x8000, 0xC001, 0, 0x800, 0x8003,
       0x001 | 0x80 | 0x04},
      {"shrd ax,bx,20", {0x66, 0x0F, 0xAC, 0xD8, 20}, 0x1234, 0xABCD, 0, 0x001, 0x4ABC,
       0x800},
      {"shrd ax,bx,31", {0x66, 0x0F, 0xAD, 0xD8}, 0xFFFF, 0x0000, 31, 0x000, 0xFFFE, 0x080},
      // A 32-bit destination is zero-extended even when nothing shifts.
      {"shl eax,0", {0xD3, 0xE0}, 0xFFFFFFFF12345678ull, 0, 0, 0x8D5, 0x12345678, 0x8D5},
      {"shld eax,ebx,0", {0x0F, 0xA4, 0xD8, 0}, 0xFFFFFFFF12345678ull, 1, 0, 0x000, 0x12345678,
       0x000},
      {"shl ax,0", {0x66, 0xD3, 0xE0}, 0xFFFFFFFF12345678ull, 0, 0, 0x000,
       0xFFFFFFFF12345678ull, 0x000},
  };
  for (const fixed_case_t &c : cases) {
    const emu_out_t o = emu(c.code, c.rax, c.rbx, c.rcx, c.flags_in);
    EXPECT_EQ(o.vector, -1) << c.name;
    EXPECT_EQ(o.rax, c.rax_out) << c.name;
    EXPECT_EQ(o.flags, c.flags_out) << c.name;
  }
}

// A rotate leaves ZF, SF, PF and AF pending from the instruction before it;
// a shift makes AF read 0.
TEST(Int2Shift, RotateKeepsPendingFlagsShiftClearsAF) {
  // add al,1 (0x0F + 1: AF 1, ZF 0), then rol al,1.
  emu_out_t o = emu({0x04, 0x01, 0xD0, 0xC0}, 0x0F, 0, 0, 0);
  EXPECT_EQ(o.rax, 0x20u);
  EXPECT_EQ(o.flags & 0xD4, 0x10u);  // AF kept, ZF, SF, PF from 0x10
  // add al,0xF1 (0x0F + 0xF1 = 0: ZF 1, AF 1), then rcr bl,1 leaves ZF set.
  o = emu({0x04, 0xF1, 0xD0, 0xDB}, 0x0F, 0x02, 0, 0);
  EXPECT_EQ(o.flags & 0x54, 0x54u);
  // add al,1 sets AF; shl al,1 then reads AF 0.
  o = emu({0x04, 0x01, 0xD0, 0xE0}, 0x0F, 0, 0, 0);
  EXPECT_EQ(o.flags & 0x10, 0u);
}

// ------------------------------------------------------------ count 0 in memory
struct mmio_count_t {
  unsigned reads = 0, writes = 0;
  uint8_t bytes[4096];
};
bool mmio_read(kv_phy_address a, unsigned len, void *data, void *param) {
  mmio_count_t *m = (mmio_count_t *)param;
  m->reads++;
  memcpy(data, m->bytes + (a & 0xFFF), len);
  return true;
}
bool mmio_write(kv_phy_address a, unsigned len, void *data, void *param) {
  mmio_count_t *m = (mmio_count_t *)param;
  m->writes++;
  memcpy(m->bytes + (a & 0xFFF), data, len);
  return true;
}

TEST(Int2Shift, MemoryCountZeroReadsAndDoesNotWrite) {
  kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
  static mmio_count_t dev;
  const kv_phy_address page = 0x600000;
  ASSERT_TRUE(kv_mem.registerMemoryHandlers(&dev, mmio_read, mmio_write, page, page + 0xFFF));
  struct {
    const char *name;
    Bytes code;
    uint64_t rcx;
    unsigned writes;
    uint32_t flags_out;
  } cases[] = {
      {"shl dword [rbx],cl=0", {0xD3, 0x23}, 0, 0, 0x8D5},
      {"shl dword [rbx],cl=32", {0xD3, 0x23}, 32, 0, 0x8D5},
      {"rcl byte [rbx],cl=9", {0xD2, 0x13}, 9, 0, 0x8D5},
      {"shrd word [rbx],ax,0", {0x66, 0x0F, 0xAC, 0x03, 0}, 0, 0, 0x8D5},
      // ROL by a multiple of 8: the flags change, the byte is not written.
      {"rol byte [rbx],cl=8", {0xD2, 0x03}, 8, 0, 0x0D5},
      {"shl dword [rbx],cl=1", {0xD3, 0x23}, 1, 1, 0},
  };
  for (auto &c : cases) {
    memset(dev.bytes, 0, sizeof(dev.bytes));
    dev.bytes[0] = 0x81;
    dev.reads = dev.writes = 0;
    const emu_out_t o = emu(c.code, 0, page, c.rcx, 0x8D5);
    EXPECT_EQ(o.vector, -1) << c.name;
    EXPECT_GE(dev.reads, 1u) << c.name;
    EXPECT_EQ(dev.writes, c.writes) << c.name;
    if (c.writes == 0) {
      EXPECT_EQ(o.flags, c.flags_out) << c.name;
    }
  }
  kv_mem.unregisterMemoryHandlers(&dev, mmio_read, mmio_write, page, page + 0xFFF);
  kv_cpu_c::TLB_flush();
}

// The read of a count-0 memory shift checks write permission: a read-only
// data segment faults although nothing would be written.
TEST(Int2Shift, CountZeroOnReadOnlySegmentFaults) {
  for (const Bytes &code : {Bytes{0xD3, 0x23}, Bytes{0xC1, 0x23, 0x20}, Bytes{0xD1, 0x23}}) {
    kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
    kv_segment_reg_t &ds = kv_cpu.sregs[KV_SEG_REG_DS];
    ds.cache.type = 0x1;  // read-only, accessed
    ds.cache.valid = SegValidCache;
    kv_cpu.gen_reg[3].rrx = 0x2000;
    kv_cpu.gen_reg[1].rrx = 0;
    kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = 0x1000;
    EXPECT_EQ(kv_harness::run(code.data(), (unsigned)code.size()), KV_GP_EXCEPTION);
  }
}

}  // namespace
