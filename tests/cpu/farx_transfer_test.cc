// Far JMP, CALL, RET and IRET outside real mode, run instruction by
// instruction against descriptor tables in guest memory: call gates of each
// size with parameters and stack switch, returns to an outer level, the IRET
// flag masks, and a table of refused transfers with their exact vectors and
// error codes.
#include <gtest/gtest.h>

#include <vector>

#include "cpu/cpu.h"
#include "except_tables.h"
#include "harness/cpu_harness.h"

using namespace kv_except_test;

namespace {

// Runs single far-transfer instructions on the emulated CPU and checks registers, stack contents
// and fault state. Each fixture's SetUp writes descriptors to guest memory and then loads the
// segment registers and TR from them, so a changed descriptor has to be loaded again before its
// new contents count. A test then lays out gates, stack frames or far pointers and calls exec,
// which returns -1 for a completed instruction or the exception vector. The error code is read
// from kv_cpu.pending_exception_error_code. All state sits in the global kv_cpu and guest memory,
// so table-driven tests call SetUp again for each case.
void load_tr(uint16_t sel) { load_reg_from_gdt(&kv_cpu.tr, sel); }

int exec(const std::vector<uint8_t> &bytes) { return kv_harness::step(bytes.data(), bytes.size()); }

// Low 32 bits only; the 64-bit tests read rrx directly because this would hide a wrong upper half.
uint32_t esp() { return kv_cpu.gen_reg[KV_64BIT_REG_RSP].dword.erx; }
uint16_t sel(unsigned seg) { return kv_cpu.sregs[seg].selector.value; }

// Flat protected mode: 0x08 code0, 0x10 data0, 0x1B code3, 0x23 data3,
// 0x28 busy 386 TSS at kTssBase (ESP0 0x80000, SS0 0x10), 0x30 conforming
// readable code DPL 0, 0x38 16-bit data DPL 0, then slots for each test.
class FarTransfer : public ::testing::Test {
 protected:
  // Tests also call this midway to start afresh. Descriptors come before the loads that read them.
  // A GDT limit of 0x3FF leaves room for 128 descriptors, which puts selector 0x800 outside the
  // table.
  void SetUp() override {
    kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
    tables_reset(0x3FF, 0xFF * 8 + 7);
    set_gdt(1, seg_desc(0, 0xFFFFF, 0xB, 1, 0, 1, 1));
    set_gdt(2, seg_desc(0, 0xFFFFF, 0x3, 1, 0, 1, 1));
    set_gdt(3, seg_desc(0, 0xFFFFF, 0xB, 1, 3, 1, 1));
    set_gdt(4, seg_desc(0, 0xFFFFF, 0x3, 1, 3, 1, 1));
    set_gdt(5, seg_desc(kTssBase, 0x67, 0xB, 0, 0));
    set_gdt(6, seg_desc(0, 0xFFFFF, 0xF, 1, 0, 1, 1));
    // Byte granularity with limit 0xFFFF and a clear B bit, so pushes through this segment use SP,
    // not ESP.
    set_gdt(7, seg_desc(0, 0xFFFF, 0x3, 1, 0, 1, 0, 0));
    put32(kTssBase + 4, 0x80000);
    put16(kTssBase + 8, 0x10);
    load_tr(0x28);
    for (unsigned s = 0; s < 6; s++) load_from_gdt(s, s == KV_SEG_REG_CS ? 0x08 : 0x10);
    // Ring 0 starts at 0x90000 while ESP0 is 0x80000, so the resulting ESP shows whether an
    // instruction switched stacks.
    kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x90000;
    kv_cpu.set_rip(0x1000);
  }
  void TearDown() override { kv_cpu.errorno = 0; }

  // Puts the CPU at CPL 3 without executing a transfer. Call it after SetUp. user_pl has to be set
  // along with CS, and ESP moves to 0x70000, a third distinct stack. FS and GS keep selector 0x10.
  void ring3() {
    load_from_gdt(KV_SEG_REG_CS, 0x1B);
    kv_cpu.user_pl = 1;
    for (unsigned s : {KV_SEG_REG_SS, KV_SEG_REG_DS, KV_SEG_REG_ES}) load_from_gdt(s, 0x23);
    kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x70000;
  }
};

// CALL FAR ptr16:32 (32-bit code).
std::vector<uint8_t> call_far(uint16_t cs, uint32_t off) {
  // The encoding holds the offset first and the selector last, the reverse of the argument order.
  // The instruction is 7 bytes long, so a call at 0x1000 saves 0x1007 as its return address.
  return {0x9A, (uint8_t)off, (uint8_t)(off >> 8), (uint8_t)(off >> 16), (uint8_t)(off >> 24),
          (uint8_t)cs, (uint8_t)(cs >> 8)};
}
std::vector<uint8_t> jmp_far(uint16_t cs, uint32_t off) {
  std::vector<uint8_t> b = call_far(cs, off);
  b[0] = 0xEA;
  return b;
}

TEST_F(FarTransfer, CallGate386WithParametersToRing0AndRetfBack) {
  // Slot 8 is selector 0x40; callers use 0x43, which adds RPL 3. The gate's DPL 3 admits ring 3,
  // and its last argument asks for three parameters to be copied. The target EIP comes from the
  // gate, so the offset 0 in the CALL is ignored.
  set_gdt(8, gate_desc(0x08, 0x5000, KV_386_CALL_GATE, 3, 1, 3));
  ring3();
  put32(0x70000, 0x11111111);
  put32(0x70004, 0x22222222);
  put32(0x70008, 0x33333333);
  ASSERT_EQ(-1, exec(call_far(0x43, 0)));
  EXPECT_EQ(0x08, sel(KV_SEG_REG_CS));
  EXPECT_EQ(0u, kv_cpu_c::get_cpl());
  EXPECT_EQ(0x5000u, kv_cpu_c::get_eip());
  EXPECT_EQ(0x10, sel(KV_SEG_REG_SS));
  // Seven dwords are pushed: SS, ESP, three parameters, CS and EIP, 28 bytes in all.
  EXPECT_EQ(0x80000u - 28, esp());
  // Frame: EIP, CS, the parameters in their order, ESP, SS.
  const uint32_t want[7] = {0x1007, 0x1B, 0x11111111, 0x22222222, 0x33333333, 0x70000, 0x23};
  for (unsigned k = 0; k < 7; k++) EXPECT_EQ(want[k], get32(0x80000 - 28 + 4 * k)) << k;

  // RETF 12 to ring 3: DS with a DPL-0 data segment becomes null, ES with a
  // conforming code segment stays.
  load_from_gdt(KV_SEG_REG_DS, 0x10);
  load_from_gdt(KV_SEG_REG_ES, 0x30);
  kv_cpu.set_rip(0x5000);
  // The 12 is applied to both stacks. On the inner one it skips the parameters, so ESP and SS are
  // read at 0x80000 - 8; on the outer one it lifts ESP from 0x70000 to 0x7000C.
  ASSERT_EQ(-1, exec({0xCA, 0x0C, 0x00}));
  EXPECT_EQ(0x1B, sel(KV_SEG_REG_CS));
  EXPECT_EQ(3u, kv_cpu_c::get_cpl());
  EXPECT_EQ(0x1007u, kv_cpu_c::get_eip());
  EXPECT_EQ(0x23, sel(KV_SEG_REG_SS));
  EXPECT_EQ(0x70000u + 12, esp());
  EXPECT_EQ(0, sel(KV_SEG_REG_DS));
  // The cached descriptor must be invalidated too, otherwise ring 3 could go on using the ring-0
  // segment behind a zero selector.
  EXPECT_EQ(0u, kv_cpu.sregs[KV_SEG_REG_DS].cache.valid);
  EXPECT_EQ(0x30, sel(KV_SEG_REG_ES));
  EXPECT_NE(0u, kv_cpu.sregs[KV_SEG_REG_ES].cache.valid);
}

TEST_F(FarTransfer, CallGate286CopiesWordsOntoA16BitStack) {
  set_gdt(8, gate_desc(0x08, 0x6000, KV_286_CALL_GATE, 3, 1, 2));
  put16(kTssBase + 8, 0x38);  // 16-bit SS0: only SP changes
  put32(kTssBase + 4, 0x1000);
  ring3();
  put16(0x70000, 0xAAAA);
  put16(0x70002, 0xBBBB);
  ASSERT_EQ(-1, exec(call_far(0x43, 0)));
  EXPECT_EQ(0x38, sel(KV_SEG_REG_SS));
  EXPECT_EQ(0x6000u, kv_cpu_c::get_eip());
  // SP becomes 0x1000 - 12 = 0x0FF4 for six words, while the upper half of ESP keeps the 7 of the
  // ring-3 value 0x70000, giving 0x70FF4.
  EXPECT_EQ(0x70000u + 0x1000 - 12, esp());
  // A 286 gate saves only words, so the old ESP 0x70000 appears as 0x0000.
  const uint16_t want[6] = {0x1007, 0x1B, 0xAAAA, 0xBBBB, 0x0000, 0x23};
  // Memory is read at 0x0FF4, not 0x70FF4, since the 16-bit stack segment addresses with SP alone.
  for (unsigned k = 0; k < 6; k++) EXPECT_EQ(want[k], get16(0x1000 - 12 + 2 * k)) << k;
}

TEST_F(FarTransfer, CallGateSamePrivilegeAndConformingCallStayAtCpl) {
  // The target is conforming code with DPL 0, so CPL stays 3, the stack is not switched, and CS
  // gets RPL 3: 0x30 becomes 0x33.
  set_gdt(8, gate_desc(0x30, 0x7000, KV_386_CALL_GATE, 3));
  ring3();
  ASSERT_EQ(-1, exec(call_far(0x43, 0)));
  EXPECT_EQ(3u, kv_cpu_c::get_cpl());
  EXPECT_EQ(0x33, sel(KV_SEG_REG_CS));
  EXPECT_EQ(0x23, sel(KV_SEG_REG_SS));
  EXPECT_EQ(0x70000u - 8, esp());
  EXPECT_EQ(0x1B, get32(0x70000 - 4));
  // A direct far CALL to the conforming segment: CPL 3, frame on the ring-3 stack.
  kv_cpu.set_rip(0x1000);
  // The frame goes below the 8 bytes left by the first call, hence 16 in total. The saved CS is
  // 0x33, the value which that call loaded.
  ASSERT_EQ(-1, exec(call_far(0x30, 0x7100)));
  EXPECT_EQ(3u, kv_cpu_c::get_cpl());
  EXPECT_EQ(0x70000u - 16, esp());
  EXPECT_EQ(0x1007u, get32(0x70000 - 16));
  EXPECT_EQ(0x33u, get32(0x70000 - 12));
}

TEST_F(FarTransfer, IretFlagMasksByPrivilege) {
  // CPL 3, IOPL 0: IF and IOPL stay; VM never comes from the stack here.
  ring3();
  put32(0x70000, 0x2000);
  put32(0x70004, 0x1B);
  // 0x3000 asks for IOPL 3. Of the bits set here, only CF may take effect at CPL 3 with IOPL 0.
  put32(0x70008, 0x3000 | EFlagsIFMask | EFlagsCFMask | EFlagsVIFMask);
  ASSERT_EQ(-1, exec({0xCF}));
  EXPECT_EQ(0x2000u, kv_cpu_c::get_eip());
  EXPECT_EQ(0u, kv_cpu_c::get_IF());
  EXPECT_EQ(0u, kv_cpu_c::get_IOPL());
  EXPECT_EQ(0u, kv_cpu_c::get_VIF());
  EXPECT_EQ(1u, kv_cpu_c::getB_CF());
  // A same-level return pops three dwords and leaves ESP and SS out: 0x70000 + 12.
  EXPECT_EQ(0x7000Cu, esp());
  // CPL 0: IOPL, IF and VIF change.
  SetUp();
  put32(0x90000, 0x2000);
  put32(0x90004, 0x08);
  put32(0x90008, 0x3000 | EFlagsIFMask | EFlagsVIFMask);
  ASSERT_EQ(-1, exec({0xCF}));
  EXPECT_EQ(3u, kv_cpu_c::get_IOPL());
  EXPECT_NE(0u, kv_cpu_c::get_IF());
  EXPECT_NE(0u, kv_cpu_c::get_VIF());
  EXPECT_EQ(0u, kv_cpu_c::get_VM());
}

TEST_F(FarTransfer, IretUnblocksNmiEvenWhenItFaults) {
  // The zeroed frame gives a null CS, which makes the IRET fail with #GP.
  put64(0x90000, 0);
  put64(0x90008, 0);
  // The block has to be lifted before the frame is checked, as a fault ends the instruction early.
  kv_cpu.disable_NMI = 1;
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0xCF}));
  EXPECT_EQ(0u, (unsigned)kv_cpu.disable_NMI);
}

TEST_F(FarTransfer, IretAtCpl1WithVmSetReturnsToProtectedMode) {
  // Slots 9 and 10 give ring-1 code and data, loaded below as 0x49 and 0x51, both with RPL 1.
  set_gdt(9, seg_desc(0, 0xFFFFF, 0xB, 1, 1, 1, 1));
  set_gdt(10, seg_desc(0, 0xFFFFF, 0x3, 1, 1, 1, 1));
  load_from_gdt(KV_SEG_REG_CS, 0x49);
  load_from_gdt(KV_SEG_REG_SS, 0x51);
  put32(0x90000, 0x2000);
  put32(0x90004, 0x49);
  // IRET honours VM only at CPL 0. At CPL 1 the bit is ignored and the frame is an ordinary
  // three-dword return.
  put32(0x90008, EFlagsVMMask | 0x2);
  ASSERT_EQ(-1, exec({0xCF}));
  EXPECT_EQ(0u, kv_cpu_c::get_VM());
  EXPECT_EQ((unsigned)KV_MODE_IA32_PROTECTED, kv_cpu.cpu_mode);
  EXPECT_EQ(0x2000u, kv_cpu_c::get_eip());
}

// Refused transfers: the first failing check decides vector and error code.
struct far_fault_t {
  const char *name;
  uint64_t slot8;         // descriptor at GDT slot 8 (selector 0x40)
  uint64_t slot9;         // descriptor at GDT slot 9 (selector 0x48)
  bool user;              // start at CPL 3
  std::vector<uint8_t> code;
  unsigned vector;
  // Selector with its RPL bits cleared, so 0x43 is reported as 0x40; 0 for a null selector or an
  // offset beyond the limit.
  uint16_t error;
};

TEST_F(FarTransfer, RefusedTransfersRaiseTheFirstFailingCheck) {
  const uint64_t code0 = seg_desc(0, 0xFFFFF, 0xB, 1, 0, 1, 1);
  const uint64_t absent_code0 = seg_desc(0, 0xFFFFF, 0xB, 1, 0, 0, 1);
  const uint64_t data0 = seg_desc(0, 0xFFFFF, 0x3, 1, 0, 1, 1);
  // Byte granularity makes 0xFFF the last valid offset, so the cases using 0x1000 are just one
  // byte beyond it.
  const uint64_t small_code = seg_desc(0, 0xFFF, 0xB, 1, 0, 1, 0);
  // Some rows break two rules at once to pin the order of checks: the gate with DPL 0 is also
  // absent, yet #GP must win over #NP.
  const std::vector<far_fault_t> cases = {
      {"jmp null selector", 0, 0, false, jmp_far(0x0003, 0), KV_GP_EXCEPTION, 0},
      {"jmp beyond the GDT", 0, 0, false, jmp_far(0x0800, 0), KV_GP_EXCEPTION, 0x800},
      {"jmp to a busy TSS", 0, 0, false, jmp_far(0x28, 0), KV_GP_EXCEPTION, 0x28},
      {"jmp to data", data0, 0, false, jmp_far(0x40, 0), KV_GP_EXCEPTION, 0x40},
      {"jmp ring 3 to non-conforming ring 0", code0, 0, true, jmp_far(0x43, 0), KV_GP_EXCEPTION,
       0x40},
      {"jmp rpl above cpl", code0, 0, false, jmp_far(0x42, 0), KV_GP_EXCEPTION, 0x40},
      {"jmp to absent code", absent_code0, 0, false, jmp_far(0x40, 0), KV_NP_EXCEPTION, 0x40},
      {"jmp beyond the limit", small_code, 0, false, jmp_far(0x40, 0x1000), KV_GP_EXCEPTION, 0},
      {"call gate dpl below cpl before presence",
       gate_desc(0x08, 0, KV_386_CALL_GATE, 0, 0), 0, true, call_far(0x43, 0), KV_GP_EXCEPTION,
       0x40},
      {"call gate absent", gate_desc(0x08, 0, KV_386_CALL_GATE, 3, 0), 0, true, call_far(0x43, 0),
       KV_NP_EXCEPTION, 0x40},
      {"call gate null target", gate_desc(0, 0, KV_386_CALL_GATE, 3), 0, true, call_far(0x43, 0),
       KV_GP_EXCEPTION, 0},
      {"call gate to data", gate_desc(0x48, 0, KV_386_CALL_GATE, 3), data0, true,
       call_far(0x43, 0), KV_GP_EXCEPTION, 0x48},
      {"call gate to absent code", gate_desc(0x48, 0, KV_386_CALL_GATE, 3), absent_code0, true,
       call_far(0x43, 0), KV_NP_EXCEPTION, 0x48},
      {"call gate offset beyond limit", gate_desc(0x48, 0x2000, KV_386_CALL_GATE, 3), small_code,
       true, call_far(0x43, 0), KV_GP_EXCEPTION, 0},
      {"call interrupt gate", gate_desc(0x08, 0, KV_386_INTERRUPT_GATE, 3), 0, true,
       call_far(0x43, 0), KV_GP_EXCEPTION, 0x40},
      {"call beyond the limit", small_code, 0, false, call_far(0x40, 0x1000), KV_GP_EXCEPTION, 0},
      {"retf null cs", 0, 0, false, {0xCB}, KV_GP_EXCEPTION, 0},
  };
  for (const far_fault_t &c : cases) {
    SetUp();
    set_gdt(8, c.slot8);
    set_gdt(9, c.slot9);
    // Supplies EIP 0 and a null CS for the RETF case, which runs in ring 0 on this stack.
    put64(0x90000, 0);
    put64(0x90008, 0);
    if (c.user) ring3();
    // Taken after ring3, so the comparison is with the state in which the instruction starts.
    const uint32_t sp = esp();
    const uint16_t cs = sel(KV_SEG_REG_CS);
    EXPECT_EQ((int)c.vector, exec(c.code)) << c.name;
    EXPECT_EQ(c.error, kv_cpu.pending_exception_error_code) << c.name;
    EXPECT_EQ(cs, sel(KV_SEG_REG_CS)) << c.name;
    if (c.code[0] != 0x9A) {
      EXPECT_EQ(sp, esp()) << c.name;
    }
  }
}

TEST_F(FarTransfer, InnerStackFaultsOfACallGate) {
  struct stack_case_t {
    const char *name;
    uint16_t ss0;
    uint64_t ss_desc;
    unsigned vector;
    uint16_t error;
  };
  // A bad SS0 gives #TS with its selector, but an absent one gives #SS. The selector 0x4B is
  // reported as 0x48.
  const stack_case_t cases[] = {
      {"null SS0", 0, 0, KV_TS_EXCEPTION, 0},
      {"SS0 rpl 3", 0x4B, seg_desc(0, 0xFFFFF, 0x3, 1, 0, 1, 1), KV_TS_EXCEPTION, 0x48},
      {"SS0 dpl 3", 0x48, seg_desc(0, 0xFFFFF, 0x3, 1, 3, 1, 1), KV_TS_EXCEPTION, 0x48},
      {"SS0 read-only", 0x48, seg_desc(0, 0xFFFFF, 0x1, 1, 0, 1, 1), KV_TS_EXCEPTION, 0x48},
      {"SS0 absent", 0x48, seg_desc(0, 0xFFFFF, 0x3, 1, 0, 0, 1), KV_SS_EXCEPTION, 0x48},
  };
  for (const stack_case_t &c : cases) {
    SetUp();
    set_gdt(8, gate_desc(0x08, 0x5000, KV_386_CALL_GATE, 3));
    set_gdt(9, c.ss_desc);
    // The TSS contents are read at the time of the call, so this write takes effect without
    // reloading TR.
    put16(kTssBase + 8, c.ss0);
    ring3();
    EXPECT_EQ((int)c.vector, exec(call_far(0x43, 0))) << c.name;
    EXPECT_EQ(c.error, kv_cpu.pending_exception_error_code) << c.name;
    // The old SS must survive, because the new stack is validated before it is loaded.
    EXPECT_EQ(0x23, sel(KV_SEG_REG_SS)) << c.name;
  }
  // The ring-0 stack of a 32-bit TSS is ESP0 and the SS0 word, bytes 4..9:
  // limit 9 serves it, limit 8 raises #TS with the TR selector.
  for (uint32_t limit : {9u, 8u}) {
    SetUp();
    set_gdt(5, seg_desc(kTssBase, limit, 0xB, 0, 0));
    // The limit is taken from the descriptor held in TR, so changing slot 5 has no effect until
    // this reload.
    load_tr(0x28);
    set_gdt(8, gate_desc(0x08, 0x5000, KV_386_CALL_GATE, 3));
    ring3();
    if (limit == 9) {
      EXPECT_EQ(-1, exec(call_far(0x43, 0)));
      EXPECT_EQ(0x10, sel(KV_SEG_REG_SS));
    } else {
      EXPECT_EQ(KV_TS_EXCEPTION, exec(call_far(0x43, 0)));
      EXPECT_EQ(0x28, kv_cpu.pending_exception_error_code);
    }
  }
}

TEST_F(FarTransfer, OuterReturnChecksTheStackSegment) {
  struct ret_case_t {
    const char *name;
    uint16_t ss;
    uint64_t desc;
    unsigned vector;
    uint16_t error;
  };
  // The same defects that raise #TS on the way in raise #GP on the way out, while an absent
  // segment stays #SS. The second row has SS RPL 0 against CS RPL 3.
  const ret_case_t cases[] = {
      {"null SS", 0, 0, KV_GP_EXCEPTION, 0},
      {"SS rpl not cs rpl", 0x48, seg_desc(0, 0xFFFFF, 0x3, 1, 3, 1, 1), KV_GP_EXCEPTION, 0x48},
      {"SS is code", 0x4B, seg_desc(0, 0xFFFFF, 0xB, 1, 3, 1, 1), KV_GP_EXCEPTION, 0x48},
      {"SS dpl 0", 0x4B, seg_desc(0, 0xFFFFF, 0x3, 1, 0, 1, 1), KV_GP_EXCEPTION, 0x48},
      {"SS absent", 0x4B, seg_desc(0, 0xFFFFF, 0x3, 1, 3, 0, 1), KV_SS_EXCEPTION, 0x48},
  };
  for (const ret_case_t &c : cases) {
    SetUp();
    set_gdt(9, c.desc);
    put32(0x90000, 0x2000);
    // RPL 3 in the popped CS, above CPL 0, makes this an outer return, so ESP and SS are also
    // taken from the frame.
    put32(0x90004, 0x1B);
    put32(0x90008, 0x70000);
    put32(0x9000C, c.ss);
    EXPECT_EQ((int)c.vector, exec({0xCB})) << c.name;
    EXPECT_EQ(c.error, kv_cpu.pending_exception_error_code) << c.name;
    EXPECT_EQ(0u, kv_cpu_c::get_cpl()) << c.name;
  }
  // RETF to a lower RPL than CPL.
  SetUp();
  ring3();
  put32(0x70000, 0x2000);
  // RPL 0 is below CPL 3; RETF can never raise privilege, so the code selector itself is reported.
  put32(0x70004, 0x08);
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0xCB}));
  EXPECT_EQ(0x08, kv_cpu.pending_exception_error_code);
}

// 64-bit mode: 0x08 code0 (L), 0x10 data0, 0x1B code3 (L), 0x23 data3,
// 0x28 64-bit TSS (16 bytes) with RSP0 0x80000, gate at 0x40 (16 bytes).
class FarTransfer64 : public ::testing::Test {
 protected:
  // Unlike the 32-bit fixture this one ends in ring 3, so tests of ring 0 load CS and clear
  // user_pl themselves.
  void SetUp() override {
    kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
    tables_reset(0x3FF, 0xFF * 16 + 15);
    set_gdt(1, seg_desc(0, 0xFFFFF, 0xB, 1, 0, 1, 1, 0, 1));
    set_gdt(2, seg_desc(0, 0xFFFFF, 0x3, 1, 0, 1, 1));
    set_gdt(3, seg_desc(0, 0xFFFFF, 0xB, 1, 3, 1, 1, 0, 1));
    set_gdt(4, seg_desc(0, 0xFFFFF, 0x3, 1, 3, 1, 1));
    set_gdt(5, seg_desc(kTssBase, 0x67, 0xB, 0, 0));
    // A 64-bit TSS descriptor fills two slots; this upper half holds base bits 32 to 63.
    set_gdt(6, 0);
    // RSP0 is a full quadword at offset 4, and there is no SS0 beside it.
    put64(kTssBase + 4, 0x80000);
    load_tr(0x28);
    load_from_gdt(KV_SEG_REG_CS, 0x1B);
    load_from_gdt(KV_SEG_REG_SS, 0x23);
    kv_cpu.user_pl = 1;
    kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x70000;
    kv_cpu.set_rip(0x1000);
  }
  void TearDown() override { kv_cpu.errorno = 0; }

  // Builds a 16-byte call gate across slots 8 and 9, with RIP bits 32 to 63 in the second. A test
  // needing its own segment must therefore use slot 10 or later.
  void gate64(uint16_t target, uint64_t rip) {
    set_gdt(8, gate_desc(target, (uint32_t)rip, KV_386_CALL_GATE, 3));
    put64(kGdtBase + 9 * 8, rip >> 32);
  }
};

// CALL FAR m16:64 / RETF64 through the pointer at 0x3000.
const std::vector<uint8_t> kCall64 = {0x48, 0xFF, 0x1C, 0x25, 0x00, 0x30, 0x00, 0x00};

TEST_F(FarTransfer64, CallGate64ToRing0PushesAtTheTssStackAndReturns) {
  gate64(0x08, 0x123456789ull);
  put64(0x3000, 0);
  put16(0x3008, 0x43);
  put64(kTssBase + 4, 0x80004);  // not aligned: used as it is
  ASSERT_EQ(-1, exec(kCall64));
  EXPECT_EQ(0x08, sel(KV_SEG_REG_CS));
  EXPECT_EQ(0x123456789ull, kv_cpu_c::get_rip());
  // SS, RSP, CS and RIP take 32 bytes, so RSP becomes 0x7FFE4.
  EXPECT_EQ(0x80004ull - 32, kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx);
  // Long mode loads a null SS on a switch to an inner level; the mask leaves its RPL bits out of
  // the comparison.
  EXPECT_EQ(0, sel(KV_SEG_REG_SS) & 0xFFFC);
  EXPECT_EQ(0x1008ull, get64(0x80004 - 32));
  EXPECT_EQ(0x1Bull, get64(0x80004 - 24));
  EXPECT_EQ(0x70000ull, get64(0x80004 - 16));
  EXPECT_EQ(0x23ull, get64(0x80004 - 8));

  // Pops all four quadwords, since the saved CS 0x1B names an outer level.
  ASSERT_EQ(-1, exec({0x48, 0xCB}));
  EXPECT_EQ(0x1B, sel(KV_SEG_REG_CS));
  EXPECT_EQ(0x23, sel(KV_SEG_REG_SS));
  EXPECT_EQ(0x1008ull, kv_cpu_c::get_rip());
  EXPECT_EQ(0x70000ull, kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx);
}

TEST_F(FarTransfer64, JumpThroughA64BitGateKeepsTheStack) {
  gate64(0x1B, 0x100007777ull);
  put64(0x3000, 0);
  put16(0x3008, 0x43);
  ASSERT_EQ(-1, exec({0x48, 0xFF, 0x2C, 0x25, 0x00, 0x30, 0x00, 0x00}));
  EXPECT_EQ(0x1B, sel(KV_SEG_REG_CS));
  EXPECT_EQ(0x100007777ull, kv_cpu_c::get_rip());
  EXPECT_EQ(0x70000ull, kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx);
  // A gate to a ring-0 segment is not a way in for JMP.
  gate64(0x08, 0x7777);
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0x48, 0xFF, 0x2C, 0x25, 0x00, 0x30, 0x00, 0x00}));
  // The error names the code segment inside the gate, not the gate selector 0x40.
  EXPECT_EQ(0x08, kv_cpu.pending_exception_error_code);
}

TEST_F(FarTransfer64, CallGate64RefusesANon64BitTarget) {
  // Present ring-0 code with D set and L clear, that is, a 32-bit segment.
  set_gdt(10, seg_desc(0, 0xFFFFF, 0xB, 1, 0, 1, 1, 1, 0));
  gate64(0x50, 0x5000);
  put64(0x3000, 0);
  put16(0x3008, 0x43);
  EXPECT_EQ(KV_GP_EXCEPTION, exec(kCall64));
  EXPECT_EQ(0x50, kv_cpu.pending_exception_error_code);
}

TEST_F(FarTransfer64, NullSsReturnsByPrivilege) {
  // IRETQ at CPL 0 to CPL 0 with a null SS: accepted, SS:RSP popped.
  load_from_gdt(KV_SEG_REG_CS, 0x08);
  kv_cpu.user_pl = 0;
  // RIP, CS, RFLAGS, RSP and SS: in 64-bit mode IRET pops all five even when the privilege level
  // does not change.
  const uint64_t frame[5] = {0x4000, 0x08, 0x2, 0x60000, 0};
  for (unsigned k = 0; k < 5; k++) put64(0x70000 + 8 * k, frame[k]);
  ASSERT_EQ(-1, exec({0x48, 0xCF}));
  EXPECT_EQ(0x4000ull, kv_cpu_c::get_rip());
  EXPECT_EQ(0x60000ull, kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx);
  EXPECT_EQ(0, sel(KV_SEG_REG_SS));
  // The same to CPL 3 is refused.
  load_from_gdt(KV_SEG_REG_CS, 0x08);
  // Rewinds to the frame still in memory, in which only CS is then replaced.
  kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x70000;
  put64(0x70008, 0x1B);
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0x48, 0xCF}));
  EXPECT_EQ(0, kv_cpu.pending_exception_error_code);
}

TEST_F(FarTransfer64, IretWithNtIsRefused) {
  // Long mode has no task return through NT, so IRET faults with error code 0; no frame is laid
  // out for it.
  kv_cpu_c::assert_NT();
  EXPECT_EQ(KV_GP_EXCEPTION, exec({0x48, 0xCF}));
  EXPECT_EQ(0, kv_cpu.pending_exception_error_code);
}

TEST_F(FarTransfer64, IretdIn64BitModePopsSsAndEsp) {
  load_from_gdt(KV_SEG_REG_CS, 0x08);
  load_from_gdt(KV_SEG_REG_SS, 0x10);
  kv_cpu.user_pl = 0;
  // Without REX.W the slots are dwords, 20 bytes in all, but RSP and SS are still popped.
  const uint32_t frame[5] = {0x4000, 0x08, 0x2, 0x60000, 0x10};
  for (unsigned k = 0; k < 5; k++) put32(0x70000 + 4 * k, frame[k]);
  ASSERT_EQ(-1, exec({0xCF}));
  EXPECT_EQ(0x4000ull, kv_cpu_c::get_rip());
  EXPECT_EQ(0x60000ull, kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx);
  // IRETW: 16-bit slots.
  kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x70000;
  const uint16_t frame16[5] = {0x4100, 0x08, 0x2, 0x5000, 0x10};
  for (unsigned k = 0; k < 5; k++) put16(0x70000 + 2 * k, frame16[k]);
  ASSERT_EQ(-1, exec({0x66, 0xCF}));
  EXPECT_EQ(0x4100ull, kv_cpu_c::get_rip());
  // The popped word replaces all of RSP: the result is 0x5000, not 0x75000.
  EXPECT_EQ(0x5000ull, kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx);
}

}  // namespace
