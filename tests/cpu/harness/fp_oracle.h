// Floating-point host oracle, beside the integer one of cpu_harness.h.
//
// 1. A native runner: loads the x87 state (FRSTOR, full tag word), MXCSR
//    and XMM0-15 (FXRSTOR), the general registers, flags and a memory
//    window, runs the bytes, saves with the non-waiting FXSAVE and FNSAVE,
//    reinitialises the x87 and puts the process's MXCSR back. SIGFPE,
//    SIGSEGV and SIGILL are caught and reported with the state at the fault
//    taken from the signal context.
// 2. The emulator side: the same state in the processor fixture (64-bit or
//    32-bit code, CR0.NE set as the host runs, OSFXSR, OSXMMEXCPT, XCR0 with
//    x87 and SSE), the same bytes, and the image the host would save
//    composed from the processor (TOP in the status word, the tag of every
//    non-empty register by FPU_tagof).
// 3. The comparison of registers, TOP, tags, status and control words,
//    MXCSR, XMM, general registers, flags and memory under a per-case mask,
//    each difference reported by name.
// Never compared (see fp_deviations.h): the pointer fields and MXCSR_MASK.
#ifndef KV_TESTS_CPU_HARNESS_FP_ORACLE_H
#define KV_TESTS_CPU_HARNESS_FP_ORACLE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cpu_harness.h"
#include "fpu/softfloat.h"

namespace kv_harness {

// The window: 64-byte aligned on both sides, large enough for an XSAVE
// area of the x87 and SSE components (576 bytes) and operands beside it.
const size_t kFpWindow = 1024;
const uint64_t kFpGuestData = 0x210000;

// The x87 registers as FNSAVE gives them.
struct fp_x87_t {
  uint16_t cwd;
  uint16_t swd;  // with TOP in bits 11-13
  uint16_t twd;  // full tag word, physical register p in bits 2p+1..2p
  floatx80 st[8];  // ST0..ST7
};

struct fp_state_t {
  fp_x87_t x87;
  uint32_t mxcsr;
  kv_xmm_reg_t xmm[16];
  uint64_t r[16];  // RAX..R15; r[4] (RSP) is not an operand
  uint64_t rflags;
  alignas(64) uint8_t mem[kFpWindow];
};

// x87 initialised (FNINIT: all tags empty), MXCSR 0x1F80, everything else 0.
void fp_state_init(fp_state_t *s);

struct fp_case_t {
  std::string name;
  std::vector<uint8_t> code;
  fp_state_t in;
  unsigned base_reg = 3;  // holds the window offset on both sides (RBX)
};

struct fp_fault_t {
  int signo = 0;  // 0 when the bytes ran to their end
  int code = 0;   // si_code
  uint64_t addr = 0;        // si_addr
  uint64_t rip_offset = 0;  // of the faulting instruction from the first byte of the case
  uint32_t mxcsr = 0;
  uint16_t fcw = 0, fsw = 0;
  uint64_t r[16] = {};  // general registers at the fault
  // "SIGFPE (code 3) at +4: mxcsr 1f84 fsw 0000 fcw 037f"
  std::string describe() const;
};

// Returns false when no executable buffer can be had. On a fault *out keeps
// the input state and *fault says what happened.
bool fp_native_run(const fp_case_t &c, fp_state_t *out, fp_fault_t *fault);

// Runs the bytes in the emulator (KV_H_LONG64 or KV_H_PROT32) and composes
// the state the host would have saved. Returns -1 or the exception vector.
int fp_emulator_run(const fp_case_t &c, cpu_setup_t mode, fp_state_t *out);

// What is compared; set bits are compared.
struct fp_mask_t {
  uint16_t cwd = 0xFFFF;
  uint16_t swd = 0xC7FF;  // all but TOP, which has its own switch
  bool top = true;
  uint16_t twd = 0xFFFF;
  uint8_t st = 0xFF;  // ST(i) by bit i
  uint32_t mxcsr = 0xFFFF;
  uint16_t xmm = 0xFFFF;  // XMMn by bit n
  uint16_t gpr = 0xFFEF;  // all but RSP
  uint32_t rflags = 0x8D5;
  bool mem = true;
};

// "" when equal, else every difference by name ("twd", "mxcsr", "xmm3", ...).
std::string fp_compare(const fp_state_t &host, const fp_state_t &emu, const fp_mask_t &mask = fp_mask_t());

// Both sides and the comparison; a host fault or an emulator exception is
// reported as a difference. 32-bit cases leave XMM8-15 out.
std::string fp_oracle_compare(const fp_case_t &c, cpu_setup_t mode, const fp_mask_t &mask = fp_mask_t());

}  // namespace kv_harness

#endif
