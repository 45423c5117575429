// The integer handlers' shared machinery and the behaviour the host cannot
// show: the effective-address resolvers by encoding, the guest-memory access
// sequence of memory forms (which accesses reach memory, and that a
// read-only page faults a read-modify-write but not a plain read), the
// handlers' own faults and edge rules, the stack primitives, and the opcode
// table's rows bound to the handlers of these families.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu/decoder.h"
#include "cpu/operands.h"
#include "cpu_harness.h"
#include "memory/memory.h"
#include "tests/cpu/paging_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- resolvers
struct ea_case_t {
  const char *what;
  kv_harness::cpu_setup_t mode;
  Bytes lea;  // an LEA (or other ModRM instruction) whose memory operand is resolved
  uint64_t rax, rbx, rcx, rdx, rbp, rsi, rsp, r13;
  uint64_t want;
  unsigned seg;
};

const uint64_t kRip = 0x7000;

TEST(IntEffectiveAddress, EveryResolverByEncoding) {
  const unsigned DS = KV_SEG_REG_DS, SS = KV_SEG_REG_SS, ES = KV_SEG_REG_ES;
  const ea_case_t cases[] = {
      // 16-bit addressing (real mode)
      {"[bx+si] wraps", kv_harness::KV_H_REAL, {0x8D, 0x00}, 0, 0xFFFF, 0, 0, 0, 2, 0, 0, 1, DS},
      {"[bp+di+d8] is SS", kv_harness::KV_H_REAL, {0x8D, 0x43, 0xFE}, 0, 0, 0, 0, 0x10, 0, 0, 0,
       0x0E, SS},
      {"[d16]", kv_harness::KV_H_REAL, {0x8D, 0x06, 0x34, 0x12}, 0, 0, 0, 0, 0, 0, 0, 0, 0x1234, DS},
      {"[bp+d8] is SS, ES override", kv_harness::KV_H_REAL, {0x26, 0x8D, 0x46, 0x02}, 0, 0, 0, 0,
       0xFFFF, 0, 0, 0, 1, ES},
      {"[si+d16] wraps", kv_harness::KV_H_REAL, {0x8D, 0x84, 0x00, 0x90}, 0, 0, 0, 0, 0, 0x8000, 0,
       0, 0x1000, DS},
      // 32-bit addressing
      {"[eax+d32] wraps at 2^32", kv_harness::KV_H_PROT32, {0x8D, 0x80, 0x10, 0, 0, 0},
       0xFFFFFFF8, 0, 0, 0, 0, 0, 0, 0, 8, DS},
      {"[esp] is SS", kv_harness::KV_H_PROT32, {0x8D, 0x04, 0x24}, 0, 0, 0, 0, 0, 0, 0x1234, 0,
       0x1234, SS},
      {"[ebp+d8] is SS", kv_harness::KV_H_PROT32, {0x8D, 0x45, 0xFC}, 0, 0, 0, 0, 0x100, 0, 0, 0,
       0xFC, SS},
      {"[ecx+edx*8+d8]", kv_harness::KV_H_PROT32, {0x8D, 0x44, 0xD1, 0x01}, 0, 0, 0x100, 0x20, 0,
       0, 0, 0, 0x201, DS},
      {"[d32]", kv_harness::KV_H_PROT32, {0x8D, 0x05, 0x78, 0x56, 0x34, 0x12}, 0, 0, 0, 0, 0, 0, 0,
       0, 0x12345678, DS},
      {"[edx*4+d32] no base", kv_harness::KV_H_PROT32, {0x8D, 0x04, 0x95, 0, 0x10, 0, 0}, 0, 0, 0,
       3, 0, 0, 0, 0, 0x100C, DS},
      // 64-bit addressing
      {"[rax-1] (d8 all ones)", kv_harness::KV_H_LONG64, {0x48, 0x8D, 0x40, 0xFF}, 0x1000, 0, 0, 0,
       0, 0, 0, 0, 0xFFF, DS},
      {"[rip+d32] from the next instruction", kv_harness::KV_H_LONG64,
       {0x48, 0x8D, 0x05, 0x10, 0, 0, 0}, 0, 0, 0, 0, 0, 0, 0, 0, kRip + 7 + 0x10, DS},
      {"[rsp+rcx*2] is SS", kv_harness::KV_H_LONG64, {0x48, 0x8D, 0x04, 0x4C}, 0, 0, 0x8, 0, 0, 0,
       0x100000000ull, 0, 0x100000010ull, SS},
      {"[r13+d32 negative]", kv_harness::KV_H_LONG64, {0x49, 0x8D, 0x85, 0xF0, 0xFF, 0xFF, 0xFF}, 0,
       0, 0, 0, 0, 0, 0, 0x10, 0, DS},
      {"67: [eax+d8] wraps at 2^32 in 64-bit mode", kv_harness::KV_H_LONG64,
       {0x67, 0x48, 0x8D, 0x40, 0x10}, 0x1FFFFFFF8ull, 0, 0, 0, 0, 0, 0, 0, 8, DS},
      {"67: [ebx+esi*2]", kv_harness::KV_H_LONG64, {0x67, 0x48, 0x8D, 0x04, 0x73}, 0, 0xF0000000, 0,
       0, 0, 0x10000000, 0, 0, 0x10000000, DS},
  };
  for (const ea_case_t &c : cases) {
    kv_harness::cpu_setup(c.mode);
    kvInstruction_c i;
    memset(&i, 0, sizeof(i));
    const int rc = c.mode == kv_harness::KV_H_LONG64
                       ? fetchDecode64(c.lea.data(), &i, (unsigned)c.lea.size())
                       : fetchDecode32(c.lea.data(), &i, (unsigned)c.lea.size());
    ASSERT_GE(rc, 0) << c.what;
    ASSERT_TRUE(i.ResolveModrm != nullptr) << c.what;
    const uint64_t v[8] = {c.rax, c.rcx, c.rdx, c.rbx, c.rsp, c.rbp, c.rsi, 0};
    for (unsigned r = 0; r < 8; r++) kv_cpu.gen_reg[r].rrx = v[r];
    kv_cpu.gen_reg[13].rrx = c.r13;
    kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = kRip + i.ilen();
    EXPECT_EQ(i.ResolveModrm(&i), c.want) << c.what;
    // The handlers' inline sums of the commonest forms.
    EXPECT_EQ(kv_ops::resolve(&i), c.want) << c.what;
    EXPECT_EQ(i.seg(), c.seg) << c.what;
  }
}

// LEA writes the offset at the operand size; with 16-bit operand size and
// 32-bit addressing the low 16 bits of the 32-bit offset.
TEST(IntEffectiveAddress, LeaWidths) {
  kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
  kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx = 0x12345678;
  kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = 0xAAAAAAAAAAAAAAAAull;
  const uint8_t lea16[] = {0x66, 0x8D, 0x41, 0x08};  // lea ax,[ecx+8]
  ASSERT_EQ(kv_harness::step(lea16, sizeof(lea16)), -1);
  EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx, 0xAAAAAAAAAAAA5680ull);
  const uint8_t lea32[] = {0x8D, 0x41, 0x08};
  ASSERT_EQ(kv_harness::step(lea32, sizeof(lea32)), -1);
  EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx, 0x12345680ull);
}

// ---------------------------------------------------------------- access sequence
// Two pages mapped at 0x400000 (writable) and 0x401000 (read-only, CR0.WP
// set) onto frames served by a memory handler that logs every access that
// reaches memory.
std::string access_log;
uint8_t frames[0x2000];
const uint64_t kFrame = 0x600000, kLin = 0x400000;

bool log_read(kv_phy_address a, unsigned len, void *data, void *) {
  access_log += "R" + std::to_string(len) + " ";
  memcpy(data, frames + (a - kFrame), len);
  return true;
}
bool log_write(kv_phy_address a, unsigned len, void *data, void *) {
  access_log += "W" + std::to_string(len) + " ";
  memcpy(frames + (a - kFrame), data, len);
  return true;
}

class IntAccessSequence : public pgtest::PagingFixture {
 protected:
  void SetUp() override {
    PagingFixture::SetUp();
    legacy_mode();
    kv_cpu.cr0.val32 |= KV_CR0_WP_MASK;
    map2(kLin, kFrame, pgtest::P | pgtest::RW);
    map2(kLin + 0x1000, kFrame + 0x1000, pgtest::P);
    for (unsigned s = 0; s < 6; s++) kv_cpu.sregs[s].cache.valid |= SegAccessROK | SegAccessWOK;
    ASSERT_TRUE(kv_mem.registerMemoryHandlers(this, log_read, log_write, kFrame, kFrame + 0x1FFF));
  }
  void TearDown() override {
    kv_mem.unregisterMemoryHandlers(this, log_read, log_write, kFrame, kFrame + 0x1FFF);
    PagingFixture::TearDown();
  }
};

struct seq_case_t {
  const char *what;
  Bytes code;  // 32-bit code, operand at [ebx]
  bool read_only_page;
  uint32_t eax, mem;
  int vector;       // -1: none
  const char *log;  // accesses that reached memory
  uint32_t want_mem, want_eax;
};

TEST_F(IntAccessSequence, MemoryFormsTable) {
  const seq_case_t cases[] = {
      {"CMP reads", {0x39, 0x03}, false, 1, 5, -1, "R4 ", 5, 1},
      {"ADD reads, then writes", {0x01, 0x03}, false, 1, 5, -1, "R4 W4 ", 6, 1},
      {"TEST reads", {0x85, 0x03}, false, 1, 5, -1, "R4 ", 5, 1},
      {"MOV store writes only", {0x89, 0x03}, false, 1, 5, -1, "W4 ", 1, 1},
      {"CMPXCHG unequal reads, writes nothing", {0x0F, 0xB1, 0x0B}, false, 1, 5, -1, "R4 ", 5, 5},
      {"CMPXCHG equal reads and writes", {0x0F, 0xB1, 0x0B}, false, 5, 5, -1, "R4 W4 ", 0x77, 5},
      {"CMPXCHG8B unequal reads only", {0x0F, 0xC7, 0x0B}, false, 1, 5, -1, "R8 ", 5, 5},
      {"XCHG reads, then writes", {0x87, 0x03}, false, 1, 5, -1, "R4 W4 ", 1, 5},
      {"XADD reads, then writes", {0x0F, 0xC1, 0x03}, false, 1, 5, -1, "R4 W4 ", 6, 5},
      {"read-only page: ADD faults in the read", {0x01, 0x03}, true, 1, 5, KV_PF_EXCEPTION, "", 5,
       1},
      {"read-only page: NOT faults", {0xF7, 0x13}, true, 1, 5, KV_PF_EXCEPTION, "", 5, 1},
      {"read-only page: CMP reads", {0x39, 0x03}, true, 1, 5, -1, "R4 ", 5, 1},
      {"read-only page: TEST through the loader reads", {0x85, 0x03}, true, 1, 5, -1, "R4 ", 5, 1},
      {"read-only page: CMPXCHG unequal still faults", {0x0F, 0xB1, 0x0B}, true, 1, 5,
       KV_PF_EXCEPTION, "", 5, 1},
  };
  for (const seq_case_t &c : cases) {
    kv_cpu_c::TLB_flush();
    memset(frames, 0, sizeof(frames));
    const uint32_t at = c.read_only_page ? 0x1000 : 0;
    memcpy(frames + at, &c.mem, 4);
    kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = c.eax;
    kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx = 0x77;
    kv_cpu.gen_reg[KV_64BIT_REG_RDX].rrx = 0x1234;  // CMPXCHG8B high half: unequal
    kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = kLin + at;
    access_log.clear();
    const int v = kv_harness::step(c.code.data(), (unsigned)c.code.size());
    EXPECT_EQ(v, c.vector) << c.what;
    EXPECT_EQ(access_log, c.log) << c.what;
    uint32_t m;
    memcpy(&m, frames + at, 4);
    EXPECT_EQ(m, c.want_mem) << c.what;
    EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RAX].dword.erx, c.want_eax) << c.what;
  }
}

// ---------------------------------------------------------------- handler faults and edges
class IntEdges : public ::testing::Test {
 protected:
  void SetUp() override { kv_harness::machine_init(); }
  static int run(kv_harness::cpu_setup_t mode, Bytes code) {
    kv_harness::cpu_setup(mode);
    return kv_harness::step(code.data(), (unsigned)code.size());
  }
};

TEST_F(IntEdges, MovFromSegmentRegisterWidths) {
  kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
  kv_cpu.sregs[KV_SEG_REG_DS].selector.value = 0x2B;
  kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = ~0ull;
  const uint8_t mov32[] = {0x8C, 0xD8};  // mov eax,ds
  ASSERT_EQ(kv_harness::step(mov32, 2), -1);
  EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx, 0x2Bull) << "zero-extended to all 64 bits";
  kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = ~0ull;
  const uint8_t mov16[] = {0x66, 0x8C, 0xD8};  // mov ax,ds
  ASSERT_EQ(kv_harness::step(mov16, 3), -1);
  EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx, 0xFFFFFFFFFFFF002Bull);
  // Segment register numbers 6 and 7 do not exist, in either form.
  EXPECT_EQ(run(kv_harness::KV_H_PROT32, {0x8C, 0xF0}), KV_UD_EXCEPTION);
  EXPECT_EQ(run(kv_harness::KV_H_PROT32, {0x8C, 0x3B}), KV_UD_EXCEPTION);
}

TEST_F(IntEdges, FaultsOfTheHandlers) {
  // CMPXCHG16B at an address 8 but not 16 aligned, also FS-relative.
  kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
  kv_cpu.gen_reg[KV_64BIT_REG_RDI].rrx = 0x10008;
  EXPECT_EQ(kv_harness::step((const uint8_t *)"\x48\x0F\xC7\x0F", 4), KV_GP_EXCEPTION);
  kv_cpu.gen_reg[KV_64BIT_REG_RDI].rrx = 0x10000;
  kv_cpu.sregs[KV_SEG_REG_FS].cache.u.segment.base = 8;
  EXPECT_EQ(kv_harness::step((const uint8_t *)"\x64\x48\x0F\xC7\x0F", 5), KV_GP_EXCEPTION);
  kv_cpu.sregs[KV_SEG_REG_FS].cache.u.segment.base = 0;
  EXPECT_EQ(kv_harness::step((const uint8_t *)"\x48\x0F\xC7\x0F", 4), -1);
  // 0F A6 / 0F A7 raise #UD.
  EXPECT_EQ(run(kv_harness::KV_H_PROT32, {0x0F, 0xA6, 0xC0}), KV_UD_EXCEPTION);
  EXPECT_EQ(run(kv_harness::KV_H_PROT32, {0x0F, 0xA7, 0xC0}), KV_UD_EXCEPTION);
  // MOV to CS is refused with #UD.
  EXPECT_EQ(run(kv_harness::KV_H_PROT32, {0x8E, 0xC8}), KV_UD_EXCEPTION);
}

TEST_F(IntEdges, FlagStateRules) {
  kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
  // NOT leaves a pending CF of an earlier ADD pending.
  kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = 0xFF;
  kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx = 1;
  ASSERT_EQ(kv_harness::step((const uint8_t *)"\x00\xC8", 2), -1);  // add al,cl
  ASSERT_EQ(kv_harness::step((const uint8_t *)"\xF6\xD1", 2), -1);  // not cl
  EXPECT_EQ(kv_cpu.lf_flags_status, EFlagsOSZAPCMask);
  EXPECT_EQ(kv_cpu_c::getB_CF(), 1u);
  // CMPXCHG8B unequal: ZF 0, the other five flags still pending from the ADD.
  kv_cpu.gen_reg[KV_64BIT_REG_RDI].rrx = 0x10000;
  kv_harness::guest_write(0x10000, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  ASSERT_EQ(kv_harness::step((const uint8_t *)"\x00\xC8", 2), -1);  // add al,cl again: 0+1
  kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = 0xFFFFFFFF00000000ull;
  kv_cpu.gen_reg[KV_64BIT_REG_RDX].rrx = 0xFFFFFFFF00000000ull;
  ASSERT_EQ(kv_harness::step((const uint8_t *)"\x0F\xC7\x0F", 3), -1);
  EXPECT_EQ(kv_cpu.lf_flags_status, EFlagsOSZAPCMask & ~EFlagsZFMask);
  EXPECT_EQ(kv_cpu_c::getB_ZF(), 0u);
  EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx, 0x04030201ull);
  EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RDX].rrx, 0x08070605ull);
  // Conditions never change the flag state.
  const uint32_t status = kv_cpu.lf_flags_status;
  for (unsigned cc = 0; cc < 16; cc++) kv_cpu_c::condition(cc);
  EXPECT_EQ(kv_cpu.lf_flags_status, status);
}

TEST_F(IntEdges, RegisterRules) {
  kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
  // XCHG EAX,EAX (0x90 is the NOP row) as 87 C0 clears the upper half, the
  // XCHG_ERXEAX row with rm 0 changes nothing.
  kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = 0x1122334455667788ull;
  kvInstruction_c i;
  memset(&i, 0, sizeof(i));
  ASSERT_GE(fetchDecode32((const uint8_t *)"\x90", &i, 1), 0);
  i.metaData[KV_INSTR_METADATA_RM] = 0;
  kv_cpu_c::XCHG_ERXEAX(&i);
  EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx, 0x1122334455667788ull);
  // BSWAP with a 16-bit operand zeroes the low word and keeps the rest.
  kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx = 0x1122334455667788ull;
  ASSERT_EQ(kv_harness::step((const uint8_t *)"\x66\x0F\xC9", 3), -1);
  EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RCX].rrx, 0x1122334455660000ull);
  // LOAD_Ed fills only the low half of the temporary register.
  kv_cpu.gen_reg[KV_TMP_REGISTER].rrx = 0xDEADBEEF00000000ull;
  kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = 0x10000;
  kv_harness::guest_write(0x10000, "\x44\x33\x22\x11", 4);
  ASSERT_EQ(kv_harness::step((const uint8_t *)"\x03\x13", 2), -1);  // add edx,[rbx]
  EXPECT_EQ(kv_cpu.gen_reg[KV_TMP_REGISTER].rrx, 0xDEADBEEF11223344ull);
  // XLAT with 16-bit addressing wraps: BX 0xFFFF + AL 2 reads offset 1.
  kv_harness::cpu_setup(kv_harness::KV_H_REAL);
  kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = 0xFFFF;
  kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = 2;
  kv_harness::guest_write(1, "\x5A", 1);
  ASSERT_EQ(kv_harness::step((const uint8_t *)"\xD7", 1), -1);
  EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx, 0x5Aull);
}

// The 16-byte aligned loader faults before it runs the register form; the
// unaligned one reads the same place.
TEST_F(IntEdges, AlignedLoaderFaultsFirst) {
  kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
  kv_harness::guest_write(0x10010, "0123456789abcdef", 16);
  kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = 0x10008;
  EXPECT_EQ(kv_harness::step((const uint8_t *)"\x0F\x57\x03", 3), KV_GP_EXCEPTION);  // xorps
  kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = 0x10010;
  memset(&kv_cpu.xmm[KV_XMM_REGISTERS], 0, sizeof(kv_cpu.xmm[0]));
  EXPECT_NE(kv_harness::step((const uint8_t *)"\x0F\x57\x03", 3), KV_GP_EXCEPTION);
  EXPECT_EQ(memcmp(&kv_cpu.xmm[KV_XMM_REGISTERS], "0123456789abcdef", 16), 0);
}

// The moffs forms have no host equivalent at a guest address: known results.
TEST_F(IntEdges, MemoryOffsetForms) {
  struct moffs_case_t {
    kv_harness::cpu_setup_t mode;
    Bytes code;
    bool store;
    uint64_t want_rax;  // loads: RAX after; stores: the bytes at 0x12340
  };
  const uint64_t rax = 0x1111111111111111ull;
  const moffs_case_t cases[] = {
      {kv_harness::KV_H_LONG64, {0xA0, 0x40, 0x23, 0x01, 0, 0, 0, 0, 0}, false, 0x11111111111111F8ull},
      {kv_harness::KV_H_LONG64, {0x66, 0xA1, 0x40, 0x23, 0x01, 0, 0, 0, 0, 0}, false,
       0x111111111111F9F8ull},
      {kv_harness::KV_H_LONG64, {0xA1, 0x40, 0x23, 0x01, 0, 0, 0, 0, 0}, false, 0xFBFAF9F8ull},
      {kv_harness::KV_H_LONG64, {0x48, 0xA1, 0x40, 0x23, 0x01, 0, 0, 0, 0, 0}, false,
       0xFFFEFDFCFBFAF9F8ull},
      {kv_harness::KV_H_LONG64, {0xA2, 0x40, 0x23, 0x01, 0, 0, 0, 0, 0}, true, 0xFFFEFDFCFBFAF911ull},
      {kv_harness::KV_H_LONG64, {0x48, 0xA3, 0x40, 0x23, 0x01, 0, 0, 0, 0, 0}, true, rax},
      {kv_harness::KV_H_PROT32, {0xA1, 0x40, 0x23, 0x01, 0}, false, 0xFBFAF9F8ull},
      {kv_harness::KV_H_PROT32, {0x66, 0xA1, 0x40, 0x23, 0x01, 0}, false, 0x111111111111F9F8ull},
      {kv_harness::KV_H_PROT32, {0xA3, 0x40, 0x23, 0x01, 0}, true, 0xFFFEFDFC11111111ull},
      {kv_harness::KV_H_PROT32, {0x66, 0xA3, 0x40, 0x23, 0x01, 0}, true, 0xFFFEFDFCFBFA1111ull},
  };
  for (const moffs_case_t &c : cases) {
    kv_harness::cpu_setup(c.mode);
    kv_harness::guest_write(0x12340, "\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF", 8);
    kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx = rax;
    ASSERT_EQ(kv_harness::step(c.code.data(), (unsigned)c.code.size()), -1);
    uint64_t got = kv_cpu.gen_reg[KV_64BIT_REG_RAX].rrx;
    if (c.store) kv_harness::guest_read(0x12340, &got, 8);
    EXPECT_EQ(got, c.want_rax) << "case " << (&c - cases);
  }
}

// ---------------------------------------------------------------- stack primitives
TEST_F(IntEdges, StackPrimitivesByStackWidth) {
  kv_harness::cpu_setup(kv_harness::KV_H_REAL);
  // 16-bit stack: wraps at 0x10000, ESP bits 16-31 kept.
  kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0xABCD0000;
  kv_cpu_c::push_16(0x1234);
  EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx, 0xABCDFFFEull);
  uint16_t w = 0;
  kv_harness::guest_read(0xFFFE, &w, 2);
  EXPECT_EQ(w, 0x1234);
  EXPECT_EQ(kv_cpu_c::pop_16(), 0x1234);
  EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx, 0xABCD0000ull);
  // 32-bit stack.
  kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
  kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x5500010000ull;
  kv_cpu_c::push_32(0xCAFEF00D);
  EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx, 0x550000FFFCull);
  EXPECT_EQ(kv_cpu_c::pop_32(), 0xCAFEF00Du);
  // A push that faults leaves RSP as it was (expand-up limit below the slot).
  kv_cpu.sregs[KV_SEG_REG_SS].cache.u.segment.limit_scaled = 0xFFF;
  kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x2000;
  const pgtest::fault_t f = pgtest::guarded([] { kv_cpu_c::push_32(1); });
  EXPECT_TRUE(f.raised);
  EXPECT_EQ(f.vector, (unsigned)KV_SS_EXCEPTION);
  EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx, 0x2000ull);
  // 64-bit mode.
  kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
  kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x20000;
  kv_cpu_c::push_64(0x0102030405060708ull);
  kv_cpu_c::push_16(0xBEEF);
  EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx, 0x20000ull - 10);
  EXPECT_EQ(kv_cpu_c::pop_16(), 0xBEEF);
  EXPECT_EQ(kv_cpu_c::pop_64(), 0x0102030405060708ull);
  // The speculative bracket remembers RSP; the trace end sets its bit only.
  kv_cpu_c::speculative_rsp_begin();
  EXPECT_EQ(kv_cpu.speculative_rsp, 1u);
  EXPECT_EQ(kv_cpu.prev_rsp, 0x20000ull);
  kv_cpu_c::speculative_rsp_commit();
  EXPECT_EQ(kv_cpu.speculative_rsp, 0u);
  kv_cpu.async_event = 1;
  kv_cpu_c::stop_trace();
  EXPECT_EQ(kv_cpu.async_event, 1u | KV_ASYNC_EVENT_STOP_TRACE);
}

// ---------------------------------------------------------------- the opcode table
// Every row of these families runs a handler of its own (not #UD), and a row
// whose memory form is a generic loader chains to its register form. A row
// bound to a handler of the wrong family would fail the oracle grids; this
// catches rows left unbound.
TEST(IntOpcodeRows, FamiliesAreBound) {
  static const char *const prefixes[] = {
      "ADD_", "ADC_", "SUB_", "SBB_", "CMP_", "AND_", "OR_", "XOR_", "TEST_", "NOT_", "NEG_",
      "INC_", "DEC_", "XADD_", "CMPXCHG", "MOV_", "MOV32_", "MOV64_", "MOVZX_", "MOVSX_", "LEA_",
      "XCHG_", "CMOV", "XLAT", "BSWAP_", "CBW", "CWD", "CWDE", "CDQ", "CDQE", "CQO"};
  unsigned bound = 0;
  for (unsigned n = 1; n < KV_IA_LAST; n++) {
    const std::string name = KvOpcodeNamesTable[n] + 6;  // after "KV_IA_"
    bool mine = false;
    for (const char *p : prefixes) mine |= name.rfind(p, 0) == 0;
    // Control, debug and test register moves belong elsewhere; MOV to a
    // segment register waits for segment loading.
    if (name.rfind("MOV_", 0) == 0)
      for (const char *p : {"CR", "DdRd", "RdDd", "DqRq", "RqDq", "TdRd", "RdTd", "SwEw"})
        mine &= name.find(p) == std::string::npos;
    if (!mine) continue;
    const kvIAOpcodeTable &row = KvOpcodesTableDefault[n];
    const bool memory_only = name.rfind("LEA_", 0) == 0 || name == "CMPXCHG8B" || name == "CMPXCHG16B";
    if (memory_only) {
      EXPECT_NE(row.execute1, &kv_cpu_c::KvError) << name;
    } else {
      EXPECT_NE(row.execute2, &kv_cpu_c::KvError) << name;
      EXPECT_TRUE(row.execute1 == nullptr || row.execute1 != &kv_cpu_c::KvError) << name;
    }
    bound++;
  }
  EXPECT_GT(bound, 280u);
}

}  // namespace
