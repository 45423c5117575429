// Processor register state: register views and widths, byte-register
// selection, EFLAGS writers and their masks, the flag accessors, the
// unwinding seam of exception().
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>

#include "cpu/cpu.h"

// state_support_test.cc
void kv_test_reset_cpu_state();

namespace {

// The tests share the one global kv_cpu, so it is reset before each of them. Nothing is restored
// afterwards: whatever a test leaves behind stays until the next reset.
class CpuState : public ::testing::Test {
 protected:
  void SetUp() override { kv_test_reset_cpu_state(); }
};

TEST_F(CpuState, LoggerPrefixAndIdleState) {
  EXPECT_STREQ(kv_cpu.getprefix(), "[CPU0 ]");
  EXPECT_EQ(kv_cpu.kv_cpuid, 0u);
  // The reset writes neither mxcsr nor kv_cpuid nor vmcsptr, so these lines check values set up
  // outside the fixture. 0x1F80 is the power-on MXCSR, with every SSE exception masked.
  EXPECT_EQ(kv_cpu.mxcsr.mxcsr, 0x1F80u);
  EXPECT_EQ(kv_cpu.vmcsptr, ~KV_CONST64(0));
  EXPECT_EQ(kv_cpu_c::get_reg64(KV_NIL_REGISTER), 0u);
}

TEST_F(CpuState, RegisterViewsOverlap) {
  // Eight different bytes, so a view laid over the wrong part of the register cannot return the
  // expected value by chance.
  kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = KV_CONST64(0x1122334455667788);
  const kv_gen_reg_t &r = kv_cpu.gen_reg[KV_64BIT_REG_RBX];
  EXPECT_EQ(r.dword.erx, 0x55667788u);
  EXPECT_EQ(r.dword.hrx, 0x11223344u);
  EXPECT_EQ(r.word.rx, 0x7788u);
  EXPECT_EQ(r.byte.rl, 0x88u);
  EXPECT_EQ(r.byte.rh, 0x77u);
}

// A 32-bit write zero-extends; 16- and 8-bit writes keep the other bits.
TEST_F(CpuState, WriteWidths) {
  // The lambdas capture nothing and so convert to plain function pointers. Each register starts as
  // all ones, which makes kept bits show up as F digits in the expected value. The row "32 same
  // low half" writes what the low half already holds, so it fails if an unchanged value is taken
  // as a reason to skip the zero extension.
  struct {
    const char *what;
    void (*write)(unsigned r);
    uint64_t expect;
  } cases[] = {
      {"64", [](unsigned r) { kv_cpu_c::set_reg64(r, KV_CONST64(0x0123456789ABCDEF)); },
       KV_CONST64(0x0123456789ABCDEF)},
      {"32", [](unsigned r) { kv_cpu_c::set_reg32(r, 0x89ABCDEF); }, KV_CONST64(0x0000000089ABCDEF)},
      {"32 same low half", [](unsigned r) { kv_cpu_c::set_reg32(r, 0xFFFFFFFF); },
       KV_CONST64(0x00000000FFFFFFFF)},
      {"16", [](unsigned r) { kv_cpu_c::set_reg16(r, 0x1234); }, KV_CONST64(0xFFFFFFFFFFFF1234)},
      {"8 low", [](unsigned r) { kv_cpu_c::set_reg8l(r, 0x12); }, KV_CONST64(0xFFFFFFFFFFFFFF12)},
      {"8 high", [](unsigned r) { kv_cpu_c::set_reg8h(r, 0x12); }, KV_CONST64(0xFFFFFFFFFFFF12FF)},
  };
  for (const auto &c : cases) {
    // These setters take the gen_reg index itself, not an instruction encoding: set_reg8h(5)
    // changes bits 8 to 15 of register 5, whereas encoding 5 without REX would mean CH.
    for (unsigned r : {0u, 5u, 15u}) {
      kv_cpu.gen_reg[r].rrx = ~KV_CONST64(0);
      c.write(r);
      EXPECT_EQ(kv_cpu.gen_reg[r].rrx, c.expect) << c.what << " write to register " << r;
    }
  }
  // EIP writes clear the upper half of RIP too.
  kv_cpu_c::set_rip(~KV_CONST64(0));
  // Starting from all ones shows the clearing; a write of the low half alone would leave
  // 0xFFFFFFFF00001000.
  kv_cpu_c::set_eip(0x1000);
  EXPECT_EQ(kv_cpu_c::get_rip(), 0x1000u);
}

// Byte registers 4-7 are AH, CH, DH, BH without REX and SPL, BPL, SIL, DIL
// with it; 8-15 exist only with REX and are the low bytes of R8-R15.
TEST_F(CpuState, ByteRegisterSelection) {
  struct {
    unsigned r;
    unsigned rex;
    unsigned reg;   // gen_reg index touched
    unsigned byte;  // byte within it
  } cases[] = {
      {0, 0, 0, 0},  {1, 0, 1, 0},  {2, 0, 2, 0},  {3, 0, 3, 0},  {4, 0, 0, 1},  {5, 0, 1, 1},
      {6, 0, 2, 1},  {7, 0, 3, 1},  {0, 1, 0, 0},  {3, 1, 3, 0},  {4, 1, 4, 0},  {5, 1, 5, 0},
      {6, 1, 6, 0},  {7, 1, 7, 0},  {8, 1, 8, 0},  {12, 1, 12, 0}, {15, 1, 15, 0},
  };
  for (const auto &c : cases) {
    kv_gen_reg_t before[KV_GEN_REG_COUNT];
    // Register i is filled with the byte i + 0x10, so register 2 holds 0x1212121212121212. The
    // fillings differ from each other and from 0xA5, so a write to the wrong place is seen.
    for (unsigned i = 0; i < KV_GENERAL_REGISTERS; i++)
      kv_cpu.gen_reg[i].rrx = KV_CONST64(0x0101010101010101) * (i + 0x10);
    memcpy(before, kv_cpu.gen_reg, sizeof(before));

    kv_cpu_c::write_8bit_regx(c.r, c.rex, 0xA5);
    // Reading back through the same selection would also succeed if reader and writer shared a
    // mistake; the loop below therefore checks the register file against the table.
    EXPECT_EQ(kv_cpu_c::read_8bit_regx(c.r, c.rex), 0xA5) << "r=" << c.r << " rex=" << c.rex;
    for (unsigned i = 0; i < KV_GEN_REG_COUNT; i++) {
      uint64_t expect = before[i].rrx;
      if (i == c.reg) {
        // For r = 6 without REX the row names register 2, byte 1: the mask clears bits 8 to 15 and
        // the expected value becomes 0x121212121212A512.
        expect &= ~(KV_CONST64(0xFF) << (8 * c.byte));
        expect |= KV_CONST64(0xA5) << (8 * c.byte);
      }
      EXPECT_EQ(kv_cpu.gen_reg[i].rrx, expect) << "r=" << c.r << " rex=" << c.rex << " reg " << i;
    }
  }
}

TEST_F(CpuState, LinearAddresses) {
  // Every segment gets its own base above 4 GiB. In 64-bit mode only FS and GS bases are added, so
  // DS and CS return the bare offset, while FS, index 4, gives 0x500000010 + 0x1234 = 0x500001244.
  for (unsigned s = 0; s < 6; s++) kv_cpu.sregs[s].cache.u.segment.base = 0x100000000ull * (s + 1) + 0x10;
  EXPECT_EQ(kv_cpu_c::get_laddr64(KV_SEG_REG_DS, 0x1234), 0x1234u);
  EXPECT_EQ(kv_cpu_c::get_laddr64(KV_SEG_REG_CS, 0x1234), 0x1234u);
  EXPECT_EQ(kv_cpu_c::get_laddr64(KV_SEG_REG_FS, 0x1234), 0x500001244ull);
  EXPECT_EQ(kv_cpu_c::get_laddr64(KV_SEG_REG_GS, 0x1234), 0x600001244ull);
  // 0xFFFFFFF0 + 0x20 is 0x100000010; a 32-bit linear address drops the carry and wraps to 0x10.
  kv_cpu.sregs[KV_SEG_REG_DS].cache.u.segment.base = 0xFFFFFFF0;
  EXPECT_EQ(kv_cpu_c::get_laddr32(KV_SEG_REG_DS, 0x20), 0x10u);
  // The privilege level is read from the RPL field of the cached CS selector.
  kv_cpu.sregs[KV_SEG_REG_CS].selector.rpl = 3;
  EXPECT_EQ(kv_cpu_c::get_cpl(), 3u);
}

// ------------------------------------------------------------ EFLAGS writers

TEST_F(CpuState, Bit1AlwaysSet) {
  kv_cpu_c::setEFlags(0);
  EXPECT_EQ(kv_cpu.eflags, EFlagsAlwaysOne);
  kv_cpu_c::writeEFlags(0, 0xFFFFFFFF);
  EXPECT_EQ(kv_cpu.eflags, EFlagsAlwaysOne);
  kv_cpu_c::write_flags(0, 1, 1);
  EXPECT_EQ(kv_cpu.eflags, EFlagsAlwaysOne);
  // A zero logic result leaves ZF and PF pending as 1 and the other four as 0; force_flags must
  // merge them without losing bit 1.
  SET_FLAGS_OSZAPC_LOGIC_32(0);
  EXPECT_EQ(kv_cpu_c::force_flags(), EFlagsAlwaysOne | EFlagsZFMask | EFlagsPFMask);
}

TEST_F(CpuState, WriteEFlagsMask) {
  // 0x003F7FD7 is every writable bit plus bit 1: bits 16 to 21 on top, and a low half without bits
  // 3, 5 and 15. Flags and mask are combined per bit, so AC | ID alone turns 0x2 into 0x240002.
  struct {
    uint32_t initial, flags, mask, expect;
  } cases[] = {
      // Only the writable bits can be set; bit 1 stays.
      {0x00000002, 0xFFFFFFFF, 0xFFFFFFFF, 0x003F7FD7},
      // Bits outside the change mask keep their value.
      {0x003F7FD7, 0x00000000, EFlagsOSZAPCMask, 0x003F7FD7 & ~EFlagsOSZAPCMask},
      {0x00000002, 0xFFFFFFFF, EFlagsACMask | EFlagsIDMask, 0x00240002},
      // Reserved bits 3, 5 and 15 are not writable.
      {0x00000002, 0x00008028, 0xFFFFFFFF, 0x00000002},
  };
  for (const auto &c : cases) {
    kv_cpu.eflags = c.initial;
    kv_cpu_c::writeEFlags(c.flags, c.mask);
    EXPECT_EQ(kv_cpu.eflags, c.expect) << std::hex << "initial 0x" << c.initial << " flags 0x"
                                       << c.flags << " mask 0x" << c.mask;
    // The pending state is dropped whatever the mask, even for the row that touches only AC and
    // ID.
    EXPECT_EQ(kv_cpu.lf_flags_status, 0u);
  }
}

TEST_F(CpuState, WriteFlagsMask) {
  // The base mask 0x4DD7 holds the arithmetic flags, TF, DF and NT. Permission for IOPL adds
  // 0x3000 and permission for IF adds 0x200, giving 0x7FD7 with both.
  struct {
    unsigned change_iopl, change_if;
    uint32_t expect_low16;
  } cases[] = {
      {0, 0, 0x4DD7},
      {1, 0, 0x7DD7},
      {0, 1, 0x4FD7},
      {1, 1, 0x7FD7},
  };
  for (const auto &c : cases) {
    // Upper EFLAGS bits survive a 16-bit write.
    kv_cpu.eflags = EFlagsAlwaysOne | EFlagsACMask | EFlagsIDMask;
    kv_cpu_c::write_flags(0xFFFF, c.change_iopl, c.change_if);
    EXPECT_EQ(kv_cpu.eflags, c.expect_low16 | EFlagsACMask | EFlagsIDMask)
        << "change_IOPL " << c.change_iopl << " change_IF " << c.change_if;
    // And the same mask clears.
    kv_cpu.eflags = 0x0000FFFF;
    kv_cpu_c::write_flags(0, c.change_iopl, c.change_if);
    // Bits outside the mask must survive a write of zeros: with neither permission 0xFFFF becomes
    // 0xB228, and bit 1 makes it 0xB22A.
    EXPECT_EQ(kv_cpu.eflags, (0xFFFFu & ~c.expect_low16) | EFlagsAlwaysOne);
  }
}

// writeEFlags does not force pending flags first: a pending arithmetic flag
// outside the mask falls back to the stored bit.
TEST_F(CpuState, WriteEFlagsDropsPendingFlags) {
  // The stored eflags hold only bit 1 here, so CF and ZF exist in the pending state alone and read
  // as 0 once it is dropped.
  SET_FLAGS_OSZAPC_ADD_8(0xFF, 0x01, 0x00);  // CF=1 ZF=1 pending
  ASSERT_TRUE(kv_cpu_c::get_CF());
  kv_cpu_c::writeEFlags(EFlagsDFMask, EFlagsDFMask);
  EXPECT_EQ(kv_cpu.lf_flags_status, 0u);
  EXPECT_FALSE(kv_cpu_c::get_CF());
  EXPECT_FALSE(kv_cpu_c::get_ZF());
  EXPECT_TRUE(kv_cpu_c::get_DF());
}

TEST_F(CpuState, SetEFlagsAsyncEvent) {
  struct {
    uint32_t initial, val, expect_async;
  } cases[] = {
      {0x002, 0x202, 1},              // IF rising
      {0x202, 0x202, 0},              // IF already set
      {0x202, 0x002, 0},              // IF falling
      {0x002, EFlagsTFMask | 2, 1},   // TF
      {0x002, EFlagsRFMask | 2, 1},   // RF
      {0x002, EFlagsDFMask | 2, 0},
  };
  for (const auto &c : cases) {
    kv_cpu.eflags = c.initial;
    // SetUp runs once for the whole table, so an event raised by one row has to be cleared before
    // the next.
    kv_cpu.async_event = 0;
    kv_cpu_c::setEFlags(c.val);
    EXPECT_EQ(kv_cpu.async_event, c.expect_async) << std::hex << c.initial << " -> " << c.val;
    EXPECT_EQ(kv_cpu.eflags, c.val);
  }
}

TEST_F(CpuState, SetEFlagsClearsVMInLongMode) {
  // EFER, CR0, the CS descriptor and cpu_mode are set together so that they agree on 64-bit mode,
  // whichever of them the VM check consults.
  kv_cpu.efer.set_LMA(1);
  kv_cpu.efer.set_LME(1);
  kv_cpu.cr0.set_PE(1);
  kv_cpu.cr0.set_PG(1);
  kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.l = 1;
  kv_cpu.cpu_mode = KV_MODE_LONG_64;
  kv_cpu_c::setEFlags(EFlagsVMMask | EFlagsIFMask | 2);
  EXPECT_EQ(kv_cpu.eflags, EFlagsIFMask | 2u);
  // The bit accessor refuses VM in long mode as well.
  kv_cpu_c::set_VM(1);
  EXPECT_FALSE(kv_cpu_c::get_VM());
  // Cleared by hand because the fixture resets before a test and not after it.
  kv_cpu.efer.val32 = 0;
}

TEST_F(CpuState, SystemFlagAccessorsRaiseEvents) {
  kv_cpu_c::set_IF(1);
  EXPECT_EQ(kv_cpu.async_event, 1u);
  EXPECT_TRUE(kv_cpu_c::get_IF());
  kv_cpu.async_event = 0;
  // Turning IF off, like changing DF or IOPL, must not request an event; only setting IF or TF
  // does in this test.
  kv_cpu_c::clear_IF();
  kv_cpu_c::set_DF(1);
  kv_cpu_c::set_IOPL(3);
  EXPECT_EQ(kv_cpu.async_event, 0u);
  EXPECT_EQ(kv_cpu.eflags, EFlagsAlwaysOne | EFlagsDFMask | EFlagsIOPLMask);
  kv_cpu_c::set_TF(1);
  EXPECT_EQ(kv_cpu.async_event, 1u);
}

// ------------------------------------------------------------ lazy readers

TEST_F(CpuState, ForceFlagsWithNothingPending) {
  kv_cpu.eflags = EFlagsAlwaysOne | EFlagsCFMask | EFlagsOFMask;
  // With lf_flags_status at 0 the record is stale and must be neither evaluated nor changed, which
  // the distinct values 1 and 3 make visible.
  kv_cpu.oszapc = {0, 1, 2, 3};  // code 0 would panic if evaluated
  EXPECT_EQ(kv_cpu_c::force_flags(), EFlagsAlwaysOne | EFlagsCFMask | EFlagsOFMask);
  EXPECT_EQ(kv_cpu.oszapc.op1, 1u);
  EXPECT_EQ(kv_cpu.oszapc.result, 3u);
  EXPECT_EQ(kv_cpu.oszapc.instr, 0u);
}

TEST_F(CpuState, FlagGettersReturnMaskBits) {
  // 0x7F + 1 = 0x80 overflows as a signed byte, sets the sign and carries out of bit 3, but not
  // out of bit 7.
  SET_FLAGS_OSZAPC_ADD_8(0x7F, 0x01, 0x80);
  EXPECT_EQ(kv_cpu_c::get_OF(), EFlagsOFMask);
  EXPECT_EQ(kv_cpu_c::get_SF(), EFlagsSFMask);
  EXPECT_EQ(kv_cpu_c::get_AF(), EFlagsAFMask);
  EXPECT_EQ(kv_cpu_c::get_CF(), 0u);
  EXPECT_EQ(kv_cpu_c::get_ZF(), 0u);
  EXPECT_EQ(kv_cpu_c::getB_OF(), 1u);
  EXPECT_EQ(kv_cpu_c::getB_SF(), kv_cpu_c::getB_OF());
  // Reading never changes the pending state.
  EXPECT_EQ(kv_cpu.lf_flags_status, EFlagsOSZAPCMask);
  EXPECT_EQ(kv_cpu.eflags, EFlagsAlwaysOne);
}

TEST_F(CpuState, DirectFlagWriters) {
  // Shifts record the result and write OF and CF directly.
  SET_FLAGS_OSZAPC_LOGIC_16(0x8000);
  SET_FLAGS_OxxxxC(1, 1);
  EXPECT_EQ(kv_cpu.lf_flags_status, EFlagsOSZAPCMask & ~(EFlagsOFMask | EFlagsCFMask));
  EXPECT_EQ(kv_cpu_c::force_flags(), EFlagsAlwaysOne | EFlagsOFMask | EFlagsCFMask | EFlagsSFMask |
                                         EFlagsPFMask);
  SET_FLAGS_OxxxxC(0, 0);
  EXPECT_EQ(kv_cpu.eflags & (EFlagsOFMask | EFlagsCFMask), 0u);

  // Only the six arithmetic flags are taken from the argument, and storing them ends the pending
  // state.
  kv_cpu_c::setEFlagsOSZAPC(0xFFFFFFFF);
  EXPECT_EQ(kv_cpu.eflags, EFlagsAlwaysOne | EFlagsOSZAPCMask);
  EXPECT_EQ(kv_cpu.lf_flags_status, 0u);

  // 1 - 2 borrows. force_CF moves that one flag into eflags and leaves the other five pending.
  SET_FLAGS_OSZAPC_SUB_32(1, 2, 0xFFFFFFFF);  // CF=1 pending
  kv_cpu_c::force_CF();
  EXPECT_EQ(kv_cpu.lf_flags_status, EFlagsOSZAPCMask & ~EFlagsCFMask);
  EXPECT_TRUE(kv_cpu.eflags & EFlagsCFMask);
  // Writing a single flag also takes it out of the pending set; otherwise the nonzero result would
  // still decide ZF and hide the assert_ZF below.
  kv_cpu_c::clear_ZF();
  EXPECT_EQ(kv_cpu.lf_flags_status, EFlagsOSZAPCMask & ~(EFlagsCFMask | EFlagsZFMask));
  kv_cpu_c::assert_ZF();
  EXPECT_TRUE(kv_cpu_c::get_ZF());
  kv_cpu_c::set_CF(0);
  EXPECT_FALSE(kv_cpu_c::get_CF());
}

// Codes that cannot be pending report a panic and read as 0.
TEST_F(CpuState, UnknownLazyCodeReadsZero) {
  // INC leaves CF alone, so a pending CF never belongs to an INC record. The Lazy readers are
  // called directly because nothing is marked pending, and the ordinary getters would return the
  // stored bits.
  kv_cpu.oszapc = {KV_LF_INSTR_INC8, ~KV_CONST64(0), ~KV_CONST64(0), ~KV_CONST64(0)};
  EXPECT_EQ(kv_cpu_c::get_CFLazy(), 0u);
  kv_cpu.oszapc.instr = 0;
  EXPECT_EQ(kv_cpu_c::get_AFLazy(), 0u);
  kv_cpu.oszapc.instr = 33;
  EXPECT_EQ(kv_cpu_c::get_OFLazy(), 0u);
}

// ------------------------------------------------------------ exception seam

TEST_F(CpuState, ExceptionUnwindsToArmedReturnPoint) {
  // Volatile, because an ordinary local changed between setjmp and longjmp has no defined value
  // after the jump.
  volatile int reached_after = 0;
  if (setjmp(kv_cpu.jmp_buf_env) == 0) {
    // Armed only after setjmp has filled the buffer, since exception() jumps through it as soon as
    // the flag is set.
    kv_cpu.jmp_buf_armed = 1;
    kv_cpu_c::exception(KV_GP_EXCEPTION, 0x1234);
    reached_after = 1;
  }
  // The buffer refers to this stack frame, so it must not stay armed once the test returns.
  kv_cpu.jmp_buf_armed = 0;
  EXPECT_EQ(reached_after, 0);
  EXPECT_EQ(kv_cpu.pending_exception_vector, (uint32_t)KV_GP_EXCEPTION);
  EXPECT_EQ(kv_cpu.pending_exception_error_code, 0x1234u);
}

TEST(CpuStateDeathTest, ExceptionWithoutReturnPointAborts) {
  // This test does not use the fixture, so it disarms the return point itself. EXPECT_DEATH runs
  // the call in a child process, which keeps the abort away from the other tests.
  kv_cpu.jmp_buf_armed = 0;
  EXPECT_DEATH(kv_cpu_c::exception(KV_UD_EXCEPTION, 0), "no return point armed");
}

}  // namespace
