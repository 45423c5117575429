// The handlers the decoder binds by address form (moves, extending moves,
// LEA and the generic loaders): each form against the host processor where
// the host can run it, the forms it cannot (absolute, RIP-relative, 32-bit
// addresses in 64-bit code, 16-bit addressing) against the generic handler
// with the decoder's resolver on the same decoded instruction.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "cpu/decoder.h"
#include "cpu/operands.h"
#include "cpu_harness.h"
#include "support/kv_guarded.h"

namespace {

using Bytes = std::vector<uint8_t>;

class IntForm : public ::testing::Test {
 protected:
  void SetUp() override { kv_harness::machine_init(); }
};

struct form_case_t {
  const char *what;
  Bytes code;
  bool legacy_too;  // no REX: the same meaning in 32-bit code
};

// RBX holds the memory window (relocated on both sides), RSI a small index;
// the other registers are arbitrary, so LEA of non-window registers compares.
const form_case_t kHostCases[] = {
    {"mov [rbx+8],eax", {0x89, 0x43, 0x08}, true},
    {"mov [rbx+rsi*4+4],ecx", {0x89, 0x4C, 0xB3, 0x04}, true},
    {"mov eax,[rbx+8]", {0x8B, 0x43, 0x08}, true},
    {"mov ecx,[rbx+rsi*4+4]", {0x8B, 0x4C, 0xB3, 0x04}, true},
    {"mov [rbx+1],al", {0x88, 0x43, 0x01}, true},
    {"mov [rbx+rsi+1],dh", {0x88, 0x74, 0x33, 0x01}, true},
    {"mov [rbx+2],ax", {0x66, 0x89, 0x43, 0x02}, true},
    {"mov al,[rbx+rsi*2+3]", {0x8A, 0x44, 0x73, 0x03}, true},
    {"mov ax,[rbx+5]", {0x66, 0x8B, 0x43, 0x05}, true},
    {"mov byte [rbx+rsi+7],0x5a", {0xC6, 0x44, 0x33, 0x07, 0x5A}, true},
    {"mov word [rbx+6],0x1234", {0x66, 0xC7, 0x43, 0x06, 0x34, 0x12}, true},
    {"mov dword [rbx+rsi*2],0x89abcdef", {0xC7, 0x04, 0x73, 0xEF, 0xCD, 0xAB, 0x89}, true},
    {"movzx eax,byte [rbx+rsi+1]", {0x0F, 0xB6, 0x44, 0x33, 0x01}, true},
    {"movsx ecx,byte [rbx+9]", {0x0F, 0xBE, 0x4B, 0x09}, true},
    {"movzx edx,word [rbx+rsi*2]", {0x0F, 0xB7, 0x14, 0x73}, true},
    {"movsx eax,word [rbx+3]", {0x0F, 0xBF, 0x43, 0x03}, true},
    {"movzx ax,byte [rbx+1]", {0x66, 0x0F, 0xB6, 0x43, 0x01}, true},
    {"movsx ax,byte [rbx+rsi*8+10]", {0x66, 0x0F, 0xBE, 0x44, 0xF3, 0x0A}, true},
    {"lea eax,[rcx+rdx*4+8]", {0x8D, 0x44, 0x91, 0x08}, true},
    {"lea ax,[rcx-2]", {0x66, 0x8D, 0x41, 0xFE}, true},
    {"add eax,[rbx+8]", {0x03, 0x43, 0x08}, true},
    {"sub ecx,[rbx+rsi*4]", {0x2B, 0x0C, 0xB3}, true},
    {"cmp al,[rbx+1]", {0x3A, 0x43, 0x01}, true},
    {"and ax,[rbx+rsi*2+2]", {0x66, 0x23, 0x44, 0x73, 0x02}, true},
    {"mov [rbx+rsi*8+8],rax", {0x48, 0x89, 0x44, 0xF3, 0x08}, false},
    {"mov rax,[rbx+16]", {0x48, 0x8B, 0x43, 0x10}, false},
    {"mov r9d,[rbx+rsi*4+8]", {0x44, 0x8B, 0x4C, 0xB3, 0x08}, false},
    {"mov [rbx+12],r10d", {0x44, 0x89, 0x53, 0x0C}, false},
    {"mov [rbx+3],sil", {0x40, 0x88, 0x73, 0x03}, false},
    {"mov qword [rbx+8],-2", {0x48, 0xC7, 0x43, 0x08, 0xFE, 0xFF, 0xFF, 0xFF}, false},
    {"movzx rax,byte [rbx+rsi+1]", {0x48, 0x0F, 0xB6, 0x44, 0x33, 0x01}, false},
    {"movsx rax,word [rbx+2]", {0x48, 0x0F, 0xBF, 0x43, 0x02}, false},
    {"movzx rcx,word [rbx+rsi*2]", {0x48, 0x0F, 0xB7, 0x0C, 0x73}, false},
    {"movsx rdx,byte [rbx+11]", {0x48, 0x0F, 0xBE, 0x53, 0x0B}, false},
    {"movsxd rax,[rbx+rsi*4+4]", {0x48, 0x63, 0x44, 0xB3, 0x04}, false},
    {"add rax,[rbx+rsi*8]", {0x48, 0x03, 0x04, 0xF3}, false},
    {"lea rax,[rcx+rdx*2-8]", {0x48, 0x8D, 0x44, 0x51, 0xF8}, false},
    {"lea r8,[r9+16]", {0x4D, 0x8D, 0x41, 0x10}, false},
};

TEST_F(IntForm, EachFormAgreesWithTheHost) {
  unsigned ran = 0;
  for (const form_case_t &f : kHostCases) {
    for (unsigned k = 0; k < 4; k++) {
      kv_harness::oracle_case_t c;
      c.name = std::string(f.what) + " #" + std::to_string(k);
      c.code = f.code;
      for (unsigned r = 0; r < 16; r++)
        c.in.r[r] = 0x0123456789abcdefull * (r + 1) ^ (0x9e3779b97f4a7c15ull * (k + 3));
      c.in.r[3] = 0x40;  // window offset of the base
      c.in.r[6] = k * 5;  // index: at most 15, times 8 plus 16 stays in the window
      c.in.rflags = 0x2 | (k & 1 ? 0x8D5 : 0);
      for (size_t b = 0; b < kv_harness::kOracleWindow; b++) c.mem[b] = (uint8_t)(b * 37 + k);
      EXPECT_EQ(kv_harness::oracle_compare(c, kv_harness::KV_H_LONG64), "") << c.name;
      if (f.legacy_too) {
        EXPECT_EQ(kv_harness::oracle_compare(c, kv_harness::KV_H_PROT32), "") << c.name << " (32-bit)";
      }
      ran++;
    }
  }
  EXPECT_EQ(ran, 4 * sizeof(kHostCases) / sizeof(kHostCases[0]));
}

// ---------------------------------------------------------------- the other forms

struct state_t {
  uint64_t regs[KV_GEN_REG_COUNT];
  uint8_t mem[256];
};

const uint64_t kData = 0x300000;  // guest RAM the operands point into
const uint64_t kRip = 0x300080;   // RIP-relative operands land in kData too

void prepare(unsigned ilen) {
  for (unsigned r = 0; r < 16; r++) kv_cpu.gen_reg[r].rrx = 0xfedcba9876543210ull * (r + 7);
  kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = 0xffffffff00000000ull | kData;  // upper half: 32-bit addresses drop it
  kv_cpu.gen_reg[KV_64BIT_REG_RSI].rrx = 0x700000000ull | 6;
  kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = kRip + ilen;
  uint8_t m[256];
  for (unsigned b = 0; b < sizeof(m); b++) m[b] = (uint8_t)(b * 29 + 1);
  kv_harness::guest_write(kData, m, sizeof(m));
}

// setup runs after prepare; with two passes the first fills the TLB, so
// that the second takes the accessors' common case.
state_t run_with(KvExecutePtr_tR handler, kvInstruction_c *i,
                 const std::function<void()> &setup = [] {}, unsigned passes = 1) {
  for (unsigned pass = 0; pass < passes; pass++) {
    prepare(i->ilen());
    setup();
    const kvtest::guest_fault_t f = kvtest::guarded([&] { handler(i); });
    EXPECT_FALSE(f.raised);
  }
  state_t s;
  for (unsigned r = 0; r < KV_GEN_REG_COUNT; r++) s.regs[r] = kv_cpu.gen_reg[r].rrx;
  kv_harness::guest_read(kData, s.mem, sizeof(s.mem));
  return s;
}

// The decoder's resolver behind a pointer the handlers do not know, so that
// the generic handler calls it instead of its inline sums.
KvResolvePtr_tR g_resolver;
uint64_t through_resolver(kvInstruction_c *i) { return g_resolver(i); }

TEST_F(IntForm, FormsTheHostCannotRunAgreeWithTheResolvers) {
  struct other_case_t {
    const char *what;
    kv_harness::cpu_setup_t mode;
    Bytes code;
    bool bound;  // the decoder binds a twin (false: an instruction without one)
  };
  const kv_harness::cpu_setup_t P32 = kv_harness::KV_H_PROT32, L64 = kv_harness::KV_H_LONG64,
                                RM = kv_harness::KV_H_REAL;
  const other_case_t cases[] = {
      {"mov [abs32],eax", P32, {0x89, 0x05, 0x10, 0x00, 0x30, 0x00}, true},
      {"mov ecx,[abs32]", P32, {0x8B, 0x0D, 0x14, 0x00, 0x30, 0x00}, true},
      {"movzx eax,byte [esi*4+abs32]", P32, {0x0F, 0xB6, 0x04, 0xB5, 0x01, 0x00, 0x30, 0x00}, true},
      {"lea eax,[esi*8+abs32]", P32, {0x8D, 0x04, 0xF5, 0x00, 0x00, 0x30, 0x00}, true},
      {"add eax,[abs32]", P32, {0x03, 0x05, 0x20, 0x00, 0x30, 0x00}, true},
      {"mov [rip+d32],eax", L64, {0x89, 0x05, 0x10, 0x00, 0x00, 0x00}, true},
      {"mov rax,[rip-d32]", L64, {0x48, 0x8B, 0x05, 0xC0, 0xFF, 0xFF, 0xFF}, true},
      {"movsx rcx,word [rip+d32]", L64, {0x48, 0x0F, 0xBF, 0x0D, 0x02, 0x00, 0x00, 0x00}, true},
      {"lea rax,[rip+d32]", L64, {0x48, 0x8D, 0x05, 0x40, 0x00, 0x00, 0x00}, true},
      {"mov byte [rip+d32],0x77", L64, {0xC6, 0x05, 0x08, 0x00, 0x00, 0x00, 0x77}, true},
      {"add rax,[rip+d32]", L64, {0x48, 0x03, 0x05, 0x18, 0x00, 0x00, 0x00}, true},
      {"67: mov [ebx+8],eax", L64, {0x67, 0x89, 0x43, 0x08}, true},
      {"67: mov rax,[ebx+esi*4]", L64, {0x67, 0x48, 0x8B, 0x04, 0xB3}, true},
      {"67: movzx eax,word [ebx+esi*2+2]", L64, {0x67, 0x0F, 0xB7, 0x44, 0x73, 0x02}, true},
      {"67: lea rax,[ebx+esi*8-8]", L64, {0x67, 0x48, 0x8D, 0x44, 0xF3, 0xF8}, true},
      {"67: mov qword [ebx+16],imm", L64, {0x67, 0x48, 0xC7, 0x43, 0x10, 0x01, 0x02, 0x03, 0x84}, true},
      {"[abs64 via sib, no base]", L64, {0x8B, 0x04, 0x25, 0x10, 0x00, 0x30, 0x00}, true},
      {"16-bit: mov [bx+si+2],ax", RM, {0x89, 0x40, 0x02}, true},
      {"16-bit: lea ax,[bp+di-1]", RM, {0x8D, 0x43, 0xFF}, true},
      {"16-bit: movzx ax,byte [si-2] wraps", RM, {0x0F, 0xB6, 0x44, 0xFE}, true},
      {"16-bit: mov cl,[d16]", RM, {0x8A, 0x0E, 0x20, 0x00}, true},
      {"16-bit: add ax,[bx+si+d16]", RM, {0x03, 0x80, 0x10, 0x00}, true},
      {"16-bit: mov word [bx+d8],imm", RM, {0xC7, 0x47, 0x04, 0x34, 0x12}, true},
      {"67 in 32-bit code: mov eax,[bx+si]", P32, {0x67, 0x8B, 0x00}, true},
      {"16-bit: xchg [bx],ax keeps the generic handler", RM, {0x87, 0x07}, false},
  };
  for (const other_case_t &c : cases) {
    SCOPED_TRACE(c.what);
    kv_harness::cpu_setup(c.mode);
    kvInstruction_c i;
    memset(&i, 0, sizeof(i));
    const int rc = c.mode == L64 ? fetchDecode64(c.code.data(), &i, (unsigned)c.code.size())
                                 : fetchDecode32(c.code.data(), &i, (unsigned)c.code.size());
    ASSERT_GE(rc, 0);
    ASSERT_EQ(i.ilen(), c.code.size());
    const KvExecutePtr_tR generic = KvOpcodesTable[i.getIaOpcode()].execute1;
    EXPECT_EQ(i.execute != generic, c.bound);
    if (c.mode == RM) {
      // Real mode: keep the operands inside the first 64 KiB.
      kv_cpu.sregs[KV_SEG_REG_DS].cache.u.segment.base = kData;
      kv_cpu.sregs[KV_SEG_REG_SS].cache.u.segment.base = kData;
    }
    const state_t twin = run_with(i.execute, &i);
    kvInstruction_c j = i;
    g_resolver = i.ResolveModrm;
    j.ResolveModrm = through_resolver;
    const state_t old = run_with(generic, &j);
    for (unsigned r = 0; r < KV_GEN_REG_COUNT; r++) EXPECT_EQ(twin.regs[r], old.regs[r]) << "register " << r;
    EXPECT_EQ(memcmp(twin.mem, old.mem, sizeof(twin.mem)), 0);
    // And the instruction did its work: a register or the memory changed.
    prepare(i.ilen());
    uint8_t before[256];
    kv_harness::guest_read(kData, before, sizeof(before));
    bool changed = memcmp(before, twin.mem, sizeof(before)) != 0;
    for (unsigned r = 0; r < 16; r++) changed |= kv_cpu.gen_reg[r].rrx != twin.regs[r];
    EXPECT_TRUE(changed);
  }
}

// 64-bit code binds twins by segment too: below FS the base is ignored,
// whatever the register holds; FS and GS add theirs. Each twin against the
// generic handler, with every segment's base set.
TEST_F(IntForm, SegmentsOf64BitCodeAgreeWithTheGenericHandler) {
  struct seg_case_t {
    const char *what;
    Bytes code;  // after the segment prefix
  };
  const seg_case_t cases[] = {
      {"mov eax,[rdi+8]", {0x8B, 0x47, 0x08}},
      {"mov [rdi+rsi*8+4],ecx", {0x89, 0x4C, 0xF7, 0x04}},
      {"mov rax,[rdi+rsi*4+16]", {0x48, 0x8B, 0x44, 0xB7, 0x10}},
      {"mov [rdi],rax", {0x48, 0x89, 0x07}},
      {"movzx eax,byte [rdi+1]", {0x0F, 0xB6, 0x47, 0x01}},
      {"movsx rcx,word [rdi+rsi*2]", {0x48, 0x0F, 0xBF, 0x0C, 0x77}},
      {"add rax,[rdi+8]", {0x48, 0x03, 0x47, 0x08}},
      {"sub eax,[rdi+rsi*4]", {0x2B, 0x04, 0xB7}},
      {"mov word [rdi+2],imm", {0x66, 0xC7, 0x47, 0x02, 0x34, 0x12}},
  };
  struct prefix_t {
    const char *name;
    std::vector<uint8_t> bytes;
    bool flat;
  };
  const prefix_t prefixes[] = {{"none", {}, true},       {"es", {0x26}, true}, {"ss", {0x36}, true},
                               {"ds", {0x3E}, true},     {"fs", {0x64}, false}, {"gs", {0x65}, false}};
  // Ignored below FS in 64-bit code; FS and GS keep the operands in kData.
  auto segments = [] {
    kv_cpu.gen_reg[KV_64BIT_REG_RDI].rrx = kData + 0x10;
    kv_cpu.gen_reg[KV_64BIT_REG_RSI].rrx = 3;
    for (unsigned s = 0; s < KV_SEG_REG_FS; s++)
      kv_cpu.sregs[s].cache.u.segment.base = 0x5000000 + 0x100000 * s;
    kv_cpu.sregs[KV_SEG_REG_FS].cache.u.segment.base = 0x40;
    kv_cpu.sregs[KV_SEG_REG_GS].cache.u.segment.base = 0x60;
  };
  for (const seg_case_t &c : cases) {
    KvExecutePtr_tR flat_twin = nullptr, based_twin = nullptr;
    for (const prefix_t &p : prefixes) {
      SCOPED_TRACE(std::string(p.name) + ": " + c.what);
      kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
      Bytes code = p.bytes;
      code.insert(code.end(), c.code.begin(), c.code.end());
      kvInstruction_c i;
      memset(&i, 0, sizeof(i));
      ASSERT_GE(fetchDecode64(code.data(), &i, (unsigned)code.size()), 0);
      const KvExecutePtr_tR generic = KvOpcodesTable[i.getIaOpcode()].execute1;
      ASSERT_NE(i.execute, generic);
      // One twin for the segments below FS, another for FS and GS.
      KvExecutePtr_tR &twin = p.flat ? flat_twin : based_twin;
      if (twin == nullptr) twin = i.execute;
      EXPECT_EQ(i.execute, twin);
      const state_t bound = run_with(i.execute, &i, segments, 2);
      kvInstruction_c j = i;
      g_resolver = i.ResolveModrm;
      j.ResolveModrm = through_resolver;
      const state_t old = run_with(generic, &j, segments, 2);
      for (unsigned r = 0; r < KV_GEN_REG_COUNT; r++)
        EXPECT_EQ(bound.regs[r], old.regs[r]) << "register " << r;
      EXPECT_EQ(memcmp(bound.mem, old.mem, sizeof(bound.mem)), 0);
    }
    EXPECT_NE(flat_twin, based_twin) << c.what;
  }
}

}  // namespace
