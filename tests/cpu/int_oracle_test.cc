// Host-oracle grids of the data-transfer, arithmetic and logical handlers:
// every encoding runs natively and in the emulator over a pool of operand
// values and input flags, in 64-bit mode and, where the bytes mean the same
// without REX, in 32-bit protected mode; registers (all 64 bits, so the
// zero-extension of 32-bit results is checked), the memory window and the
// defined flags must agree. AND, OR, XOR and TEST leave AF undefined: it is
// compared with the emulator's fixed 0. The host's CMPXCHG to memory with
// unequal values writes the old value back while the emulator writes
// nothing; the contents agree, and int_access_test.cc checks the missing
// write.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/sal/ListenerKinds.h"
#include "cpu/tlb.h"
#include "cpu_harness.h"

namespace {

using kv_harness::oracle_case_t;
using Bytes = std::vector<uint8_t>;

struct enc_t {
  std::string name;
  Bytes code;
  bool logic;         // AF undefined
  bool legacy_too;    // also valid (same meaning) in 32-bit code
  Bytes legacy_code;  // 32-bit code form when it differs (host keeps `code`)
};

// ModRM of a register pair, and of [rbx+8] with a reg field.
uint8_t rr(unsigned reg, unsigned rm) { return (uint8_t)(0xC0 | (reg << 3) | rm); }
const uint8_t kMemReg = 0x43;  // mod 01, rm rbx: add reg<<3, then disp8
uint8_t mr(unsigned reg) { return (uint8_t)(kMemReg | (reg << 3)); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes &p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// Prefix per size: b and d none, w 66, q REX.W.
Bytes pfx(char size) {
  if (size == 'w') return {0x66};
  if (size == 'q') return {0x48};
  return {};
}
Bytes imm(char size) {
  if (size == 'b') return {0x85};
  if (size == 'w') return {0x34, 0x92};
  return {0x78, 0x56, 0x34, 0xF2};  // d, and q (sign-extended)
}

std::vector<enc_t> encodings() {
  std::vector<enc_t> e;
  auto add = [&](const std::string &n, Bytes code, bool logic = false) {
    bool rex = false;
    for (uint8_t b : code) {
      if (b == 0x66 || b == 0xF2 || b == 0xF3) continue;
      rex = (b & 0xF0) == 0x40;
      break;
    }
    e.push_back({n, code, logic, !rex, {}});
  };
  static const char *const alu[8] = {"ADD", "OR", "ADC", "SBB", "AND", "SUB", "XOR", "CMP"};
  for (unsigned op = 0; op < 8; op++) {
    const bool logic = op == 1 || op == 4 || op == 6;
    const uint8_t base = (uint8_t)(op * 8);
    const std::string n = alu[op];
    for (char s : {'b', 'w', 'd', 'q'}) {
      const uint8_t v = s == 'b' ? 0 : 1;
      const std::string sz(1, s);
      add(n + " E" + sz + ",G" + sz, cat({pfx(s), {(uint8_t)(base + v), rr(2, 1)}}), logic);
      add(n + " G" + sz + ",E" + sz, cat({pfx(s), {(uint8_t)(base + 2 + v), rr(2, 1)}}), logic);
      add(n + " E" + sz + ",G" + sz + " mem", cat({pfx(s), {(uint8_t)(base + v), mr(2), 8}}), logic);
      add(n + " G" + sz + ",E" + sz + " mem", cat({pfx(s), {(uint8_t)(base + 2 + v), mr(2), 8}}),
          logic);
      add(n + " acc," + sz, cat({pfx(s), {(uint8_t)(base + 4 + v)}, imm(s)}), logic);
      add(n + " E" + sz + ",I", cat({pfx(s), {(uint8_t)(0x80 + v), rr(op, 1)}, imm(s)}), logic);
      add(n + " E" + sz + ",I mem", cat({pfx(s), {(uint8_t)(0x80 + v), mr(op), 8}, imm(s)}), logic);
      if (s != 'b')
        add(n + " E" + sz + ",Ib sx", cat({pfx(s), {0x83, rr(op, 6), 0x9C}}), logic);
    }
    // Byte registers 4-7: AH..BH without REX, SPL..DIL with it.
    add(n + " AH,CH", {base, rr(5, 4)}, logic);
    add(n + " SIL,DIL", {0x40, base, rr(7, 6)}, logic);
    add(n + " R9,R10", {0x4D, (uint8_t)(base + 1), rr(2, 1)}, logic);
  }
  for (char s : {'b', 'w', 'd', 'q'}) {
    const uint8_t v = s == 'b' ? 0 : 1;
    const std::string sz(1, s);
    add("TEST E" + sz + ",G" + sz, cat({pfx(s), {(uint8_t)(0x84 + v), rr(2, 1)}}), true);
    add("TEST E" + sz + ",G" + sz + " mem", cat({pfx(s), {(uint8_t)(0x84 + v), mr(2), 8}}), true);
    add("TEST acc," + sz, cat({pfx(s), {(uint8_t)(0xA8 + v)}, imm(s)}), true);
    add("TEST E" + sz + ",I", cat({pfx(s), {(uint8_t)(0xF6 + v), rr(0, 1)}, imm(s)}), true);
    add("TEST E" + sz + ",I mem", cat({pfx(s), {(uint8_t)(0xF6 + v), mr(0), 8}, imm(s)}), true);
    for (unsigned g : {2u, 3u}) {
      const std::string n = g == 2 ? "NOT" : "NEG";
      add(n + " E" + sz, cat({pfx(s), {(uint8_t)(0xF6 + v), rr(g, 1)}}));
      add(n + " E" + sz + " mem", cat({pfx(s), {(uint8_t)(0xF6 + v), mr(g), 8}}));
    }
    for (unsigned g : {0u, 1u}) {
      const std::string n = g == 0 ? "INC" : "DEC";
      add(n + " E" + sz, cat({pfx(s), {(uint8_t)(0xFE + v), rr(g, 1)}}));
      add(n + " E" + sz + " mem", cat({pfx(s), {(uint8_t)(0xFE + v), mr(g), 8}}));
    }
    add("XCHG E" + sz + ",G" + sz, cat({pfx(s), {(uint8_t)(0x86 + v), rr(2, 1)}}));
    add("XCHG E" + sz + ",G" + sz + " mem", cat({pfx(s), {(uint8_t)(0x86 + v), mr(2), 8}}));
    add("MOV E" + sz + ",G" + sz, cat({pfx(s), {(uint8_t)(0x88 + v), rr(2, 1)}}));
    add("MOV G" + sz + ",E" + sz, cat({pfx(s), {(uint8_t)(0x8A + v), rr(2, 1)}}));
    add("MOV E" + sz + ",G" + sz + " mem", cat({pfx(s), {(uint8_t)(0x88 + v), mr(2), 8}}));
    add("MOV G" + sz + ",E" + sz + " mem", cat({pfx(s), {(uint8_t)(0x8A + v), mr(2), 8}}));
    add("MOV E" + sz + ",I", cat({pfx(s), {(uint8_t)(0xC6 + v), rr(0, 1)}, imm(s)}));
    add("MOV E" + sz + ",I mem", cat({pfx(s), {(uint8_t)(0xC6 + v), mr(0), 8}, imm(s)}));
    add("XADD E" + sz + ",G" + sz, cat({pfx(s), {0x0F, (uint8_t)(0xC0 + v), rr(2, 1)}}));
    add("XADD E" + sz + ",G" + sz + " same", cat({pfx(s), {0x0F, (uint8_t)(0xC0 + v), rr(1, 1)}}));
    add("XADD E" + sz + ",G" + sz + " mem", cat({pfx(s), {0x0F, (uint8_t)(0xC0 + v), mr(2), 8}}));
    add("CMPXCHG E" + sz + ",G" + sz, cat({pfx(s), {0x0F, (uint8_t)(0xB0 + v), rr(2, 1)}}));
    add("CMPXCHG E" + sz + ",G" + sz + " mem", cat({pfx(s), {0x0F, (uint8_t)(0xB0 + v), mr(2), 8}}));
  }
  add("INC/DEC AH, SIL", {0xFE, rr(0, 4), 0x40, 0xFE, rr(1, 6)});
  e.back().legacy_too = false;
  add("MOV AH,CH", {0x88, rr(5, 4)});
  add("MOV SIL,DIL", {0x40, 0x88, rr(7, 6)});
  add("MOV RL,Ib", {0xB1, 0x9A});
  add("MOV RH,Ib", {0xB4, 0x9A});
  add("MOV SIL,Ib", {0x40, 0xB6, 0x9A});
  add("MOV RX,Iw", {0x66, 0xB9, 0x34, 0x92});
  add("MOV ERX,Id", {0xB9, 0x78, 0x56, 0x34, 0xF2});
  add("MOV RRX,Iq", {0x49, 0xB9, 1, 2, 3, 4, 5, 6, 7, 0x88});
  for (char s : {'w', 'd', 'q'}) {
    const std::string sz(1, s);
    add("MOVZX G" + sz + ",Eb", cat({pfx(s), {0x0F, 0xB6, rr(2, 1)}}));
    add("MOVSX G" + sz + ",Eb", cat({pfx(s), {0x0F, 0xBE, rr(2, 1)}}));
    if (s != 'q') add("MOVZX G" + sz + ",Eb AH", cat({pfx(s), {0x0F, 0xB6, rr(2, 4)}}));
    add("MOVSX G" + sz + ",Eb mem", cat({pfx(s), {0x0F, 0xBE, mr(2), 8}}));
    if (s != 'w') {
      add("MOVZX G" + sz + ",Ew", cat({pfx(s), {0x0F, 0xB7, rr(2, 1)}}));
      add("MOVSX G" + sz + ",Ew", cat({pfx(s), {0x0F, 0xBF, rr(2, 1)}}));
      add("MOVZX G" + sz + ",Ew mem", cat({pfx(s), {0x0F, 0xB7, mr(2), 8}}));
    }
    for (uint8_t cc = 0; cc < 16; cc++)
      add("CMOV" + std::to_string(cc) + " G" + sz, cat({pfx(s), {0x0F, (uint8_t)(0x40 + cc), rr(2, 1)}}));
    add("CMOVB G" + sz + " mem", cat({pfx(s), {0x0F, 0x42, mr(2), 8}}));
    add("LEA G" + sz + ",[rcx+rdx*4+disp8]", cat({pfx(s), {0x8D, 0x44 | (6 << 3), 0x91, 0x7F}}));
    add("LEA G" + sz + ",[rcx+disp32]", cat({pfx(s), {0x8D, 0x86 | (7 << 3) , 0x00, 0x00, 0x00, 0x80}}));
    add("LEA G" + sz + ",[rdx*8] addr32", cat({pfx(s), {0x67, 0x8D, 0x04 | (6 << 3), 0xD5, 0xF0, 0xFF, 0xFF, 0xFF}}));
  }
  add("MOVSXD", {0x48, 0x63, rr(2, 1)});
  add("MOVSXD mem", {0x48, 0x63, mr(2), 8});
  add("BSWAP ERX", {0x0F, 0xC9});
  add("BSWAP RRX", {0x49, 0x0F, 0xC9});
  add("XCHG ERX,EAX", {0x91});
  add("XCHG RX,AX", {0x66, 0x91});
  add("XCHG RRX,RAX", {0x48, 0x91});
  add("CBW", {0x66, 0x98});
  add("CWDE", {0x98});
  add("CDQE", {0x48, 0x98});
  add("CWD", {0x66, 0x99});
  add("CDQ", {0x99});
  add("CQO", {0x48, 0x99});
  add("XLAT", {0xD7});
  // Base RDI: these write RBX.
  add("CMPXCHG8B", {0x0F, 0xC7, 0x4F, 0x08});
  add("CMPXCHG16B", {0x48, 0x0F, 0xC7, 0x4F, 0x00});
  add("XOR zeroing idiom", {0x31, rr(0, 0)});
  add("ADD then INC keeps CF", {0x00, rr(2, 1), 0xFF, rr(0, 6)});
  // INC and DEC after each kind of carry record: the 32-bit ADD and SUB
  // (CMP) ones are kept inline, the others through the lazy evaluation.
  add("ADD32 then DEC keeps CF", {0x01, rr(2, 1), 0xFF, rr(1, 6)});
  add("SUB32 then INC keeps CF", {0x29, rr(2, 1), 0xFF, rr(0, 6)});
  add("CMP32 then DEC keeps CF", {0x39, rr(2, 1), 0xFF, rr(1, 1)});
  add("SUB16 then INC keeps CF", {0x66, 0x29, rr(2, 1), 0xFF, rr(0, 6)});
  add("NEG32 then DEC keeps CF", {0xF7, rr(3, 2), 0xFF, rr(1, 6)});
  // The carry INC and DEC kept, read by what follows: another INC or DEC,
  // ADC and SBB, an INC or DEC of another size.
  add("ADD32 DEC DEC keeps CF", {0x01, rr(2, 1), 0xFF, rr(1, 6), 0xFF, rr(1, 6)});
  add("SUB32 INC ADC", {0x29, rr(2, 1), 0xFF, rr(0, 6), 0x11, rr(2, 1)});
  add("ADD32 DEC SBB", {0x01, rr(2, 1), 0xFF, rr(1, 6), 0x19, rr(2, 1)});
  add("CMP32 INC INC8", {0x39, rr(2, 1), 0xFF, rr(0, 6), 0xFE, rr(0, 1)});
  add("ADD32 INC DEC16", {0x01, rr(2, 1), 0xFF, rr(0, 6), 0x66, 0xFF, rr(1, 1)});
  add("SUB32 DEC INC ADD", {0x29, rr(2, 1), 0xFF, rr(1, 6), 0xFF, rr(0, 6), 0x01, rr(6, 1)});
  add("SBB chain", {0x28, rr(2, 1), 0x18, rr(2, 1), 0x48, 0x19, rr(6, 7)});
  // 32-bit code: the one-byte INC and DEC against the host's FF /0 and /1.
  e.push_back({"INC ERX one-byte", {0xFF, rr(0, 1)}, false, true, {0x41}});
  e.push_back({"DEC RX one-byte", {0x66, 0xFF, rr(1, 6)}, false, true, {0x66, 0x4E}});
  return e;
}

// Operand values: edges and a fixed pseudo-random stream.
struct rng_t {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};
const uint64_t kEdges[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000,
                           0xFFFFFFFF, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000, ~0ull};

std::vector<oracle_case_t> cases_for(const enc_t &e) {
  std::vector<oracle_case_t> out;
  rng_t rng;
  const unsigned n = 40;
  for (unsigned k = 0; k < n; k++) {
    oracle_case_t c;
    c.name = e.name + " #" + std::to_string(k);
    c.code = e.code;
    for (unsigned r = 0; r < 16; r++) c.in.r[r] = rng.next();
    if (k < 2 * (sizeof(kEdges) / sizeof(kEdges[0]))) {
      c.in.r[1] = kEdges[k % 14];
      c.in.r[2] = kEdges[(k / 2 + 3) % 14];
      c.in.r[6] = kEdges[(k + 5) % 14];
    }
    // Equal operands for the compare-exchanges and CMP, every third case.
    if (k % 3 == 0) {
      c.in.r[0] = c.in.r[1];
      c.in.r[2] = (k % 2) ? c.in.r[1] : c.in.r[2];
    }
    c.base_reg = e.name.rfind("CMPXCHG8B", 0) == 0 || e.name == "CMPXCHG16B" ? 7 : 3;
    c.in.r[c.base_reg] = 0x40;  // window offset of the memory operand base
    c.in.rflags = rng.next() & 0x8D5;
    for (size_t b = 0; b < kv_harness::kOracleWindow; b++) c.mem[b] = (uint8_t)rng.next();
    if (k % 3 == 0) {
      // Memory operand equal to the accumulator pair.
      if (e.name == "CMPXCHG16B") {
        memcpy(c.mem + 0x40, &c.in.r[0], 8);
        memcpy(c.mem + 0x48, &c.in.r[2], 8);
      } else if (e.name == "CMPXCHG8B") {
        const uint32_t lo = (uint32_t)c.in.r[0], hi = (uint32_t)c.in.r[2];
        memcpy(c.mem + 0x48, &lo, 4);
        memcpy(c.mem + 0x4C, &hi, 4);
      } else {
        memcpy(c.mem + 0x48, &c.in.r[0], 8);
      }
    }
    if (e.logic) {
      c.undefined_mask = EFlagsAFMask;
      c.undefined_value = 0;
    }
    out.push_back(c);
  }
  return out;
}

class IntOracle : public ::testing::Test {
 protected:
  void SetUp() override { kv_harness::machine_init(); }
};

TEST_F(IntOracle, GridIn64BitMode) {
  unsigned ran = 0;
  for (const enc_t &e : encodings()) {
    for (const oracle_case_t &c : cases_for(e)) {
      const std::string d = kv_harness::oracle_compare(c, kv_harness::KV_H_LONG64);
      EXPECT_EQ(d, "") << c.name;
      ran++;
    }
  }
  printf("[ oracle ] %u cases in 64-bit mode\n", ran);
}

TEST_F(IntOracle, GridIn32BitCode) {
  unsigned ran = 0;
  for (const enc_t &e : encodings()) {
    if (!e.legacy_too) continue;
    // Instructions that exist only in 64-bit mode or mean otherwise there.
    // (67 selects 16-bit addressing in 32-bit code.)
    if (e.name == "CMPXCHG16B" || e.name == "SBB chain" || e.name.find("addr32") != std::string::npos)
      continue;
    for (oracle_case_t c : cases_for(e)) {
      if (!e.legacy_code.empty()) {
        c.host_code = c.code;
        c.code = e.legacy_code;
      }
      const std::string d = kv_harness::oracle_compare(c, kv_harness::KV_H_PROT32);
      EXPECT_EQ(d, "") << c.name << " (32-bit code)";
      ran++;
    }
  }
  printf("[ oracle ] %u cases in 32-bit code\n", ran);
}

// Each memory form twice in a row: the first access fills the translation
// cache, the second takes the accessors' inline case inside the handler (in
// 32-bit code with base plus displacement computed inline as well, in 64-bit
// mode through the resolver).
TEST_F(IntOracle, MemoryFormsWithAWarmTranslation) {
  unsigned ran = 0;
  for (const enc_t &e : encodings()) {
    if (e.name.find(" mem") == std::string::npos) continue;
    for (kv_harness::cpu_setup_t mode : {kv_harness::KV_H_PROT32, kv_harness::KV_H_LONG64}) {
      if (mode == kv_harness::KV_H_PROT32 && !e.legacy_too) continue;
      for (oracle_case_t c : cases_for(e)) {
        const Bytes once = c.code;
        c.code.insert(c.code.end(), once.begin(), once.end());
        const std::string d = kv_harness::oracle_compare(c, mode);
        EXPECT_EQ(d, "") << c.name << (mode == kv_harness::KV_H_PROT32 ? " (32-bit code)" : "");
        ran++;
      }
    }
  }
  // What the inline case needs held (after the last case, a read): the
  // window's page is in the cache, DS admits accesses without the full
  // test, no memory listener waits.
  EXPECT_NE(kv_tlb_probe(kv_harness::kOracleGuestData + 0x48, 4, 0, 0), nullptr);
  EXPECT_EQ(kv_cpu.sregs[KV_SEG_REG_DS].cache.valid & (SegAccessROK | SegAccessWOK),
            (uint32_t)(SegAccessROK | SegAccessWOK));
  EXPECT_EQ(tesk::listening_kinds & tesk::LISTENING_MEMORY, 0u);
  printf("[ oracle ] %u cases of memory forms run twice\n", ran);
}

}  // namespace
