// The emulated processor: one object (kv_cpu) of class kv_cpu_c holding all
// architectural state and the emulator's bookkeeping. The class has no virtual
// operations; every operation, the instruction handlers included, is a static
// member that reaches the state through the global.
//
// Booleans of the state are 32-bit words used as 0 or 1, so the saved-state
// list can shadow them directly.
#ifndef KV_CPU_CPU_H
#define KV_CPU_CPU_H

#include <csetjmp>
#include <cstdint>

#include "cpu/apic.h"
#include "cpu/icache.h"
#include "cpu/lazy_flags.h"
#include "cpu/vmx.h"
#include "cpu/xmm.h"
#include "fpu/i387.h"
#include "kavro.h"
#include "logio.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "register views assume a little-endian host");

class kvInstruction_c;
class kvICacheEntry_c;
class kv_cpu_c;
extern kv_cpu_c kv_cpu;
struct kv_cpu_links_t;

// ---------------------------------------------------------------- limits
#define KV_PHY_ADDRESS_WIDTH 40
#define KV_TLB_SIZE 1024
#define KV_MAX_TRACE_LENGTH 32
#define KV_MSR_MAX_INDEX 0x1000
#define MAX_STD_CPUID_FUNCTION 14
#define MAX_EXT_CPUID_FUNCTION 9

// ---------------------------------------------------- general registers
enum : unsigned {
  KV_64BIT_REG_RAX = 0,
  KV_64BIT_REG_RCX,
  KV_64BIT_REG_RDX,
  KV_64BIT_REG_RBX,
  KV_64BIT_REG_RSP,
  KV_64BIT_REG_RBP,
  KV_64BIT_REG_RSI,
  KV_64BIT_REG_RDI,
  KV_64BIT_REG_R8,
  KV_64BIT_REG_R9,
  KV_64BIT_REG_R10,
  KV_64BIT_REG_R11,
  KV_64BIT_REG_R12,
  KV_64BIT_REG_R13,
  KV_64BIT_REG_R14,
  KV_64BIT_REG_R15,
};
#define KV_GENERAL_REGISTERS 16
#define KV_TMP_REGISTER 16
#define KV_64BIT_REG_RIP 17
#define KV_32BIT_REG_EIP 17
#define KV_16BIT_REG_IP 17
#define KV_NIL_REGISTER 18
#define KV_GEN_REG_COUNT 19

// Byte register numbers as encoded: 4-7 are AH, CH, DH, BH without REX and
// SPL, BPL, SIL, DIL with it.
enum : unsigned {
  KV_8BIT_REG_AL = 0,
  KV_8BIT_REG_CL,
  KV_8BIT_REG_DL,
  KV_8BIT_REG_BL,
  KV_8BIT_REG_AH,
  KV_8BIT_REG_CH,
  KV_8BIT_REG_DH,
  KV_8BIT_REG_BH,
};

// One 64-bit register with its overlapping narrower views.
union kv_gen_reg_t {
  uint64_t rrx;
  struct {
    uint32_t erx;
    uint32_t hrx;
  } dword;
  struct {
    uint16_t rx;
    uint16_t unused16;
    uint32_t unused32;
  } word;
  struct {
    uint8_t rl;
    uint8_t rh;
    uint8_t unused[6];
  } byte;
};
static_assert(sizeof(kv_gen_reg_t) == 8, "general register is 64 bits");

// ---------------------------------------------------- segment registers
#define KV_SEG_REG_ES 0
#define KV_SEG_REG_CS 1
#define KV_SEG_REG_SS 2
#define KV_SEG_REG_DS 3
#define KV_SEG_REG_FS 4
#define KV_SEG_REG_GS 5
#define KV_SEG_REG_NULL 7

// Descriptor cache validity: usable, and reads/writes need only the limit test.
#define SegValidCache 0x01
#define SegAccessROK 0x02
#define SegAccessWOK 0x04
// Beside the rights: ES, CS, SS or DS flat (base 0, limit 4 GiB, expand-up),
// so that an access needs neither base nor limit. Set only together with the
// rights they stand for (kv_seg_rights); every load of a segment replaces
// the valid word and so drops them. FS and GS never get them: their bases
// change without a load (MSRs, SWAPGS, WRFSBASE).
#define KV_SEG_FLAT_ROK 0x08
#define KV_SEG_FLAT_WOK 0x10

// Type bits of code and data descriptors.
#define KV_SEGMENT_CODE 0x8
#define KV_SEGMENT_DATA_EXPAND_DOWN 0x4
#define KV_SEGMENT_DATA_WRITE 0x2
#define KV_SEGMENT_CODE_CONFORMING 0x4
#define KV_SEGMENT_CODE_READ 0x2
#define KV_SEGMENT_ACCESSED 0x1

// System descriptor and gate types.
#define KV_SYS_SEGMENT_AVAIL_286_TSS 0x1
#define KV_SYS_SEGMENT_LDT 0x2
#define KV_SYS_SEGMENT_BUSY_286_TSS 0x3
#define KV_286_CALL_GATE 0x4
#define KV_TASK_GATE 0x5
#define KV_286_INTERRUPT_GATE 0x6
#define KV_286_TRAP_GATE 0x7
#define KV_SYS_SEGMENT_AVAIL_386_TSS 0x9
#define KV_SYS_SEGMENT_BUSY_386_TSS 0xB
#define KV_386_CALL_GATE 0xC
#define KV_386_INTERRUPT_GATE 0xE
#define KV_386_TRAP_GATE 0xF

// Sources of a task switch.
#define KV_TASK_FROM_CALL 0
#define KV_TASK_FROM_IRET 1
#define KV_TASK_FROM_JUMP 2
#define KV_TASK_FROM_INT 3

// Exception kinds (escalation) and classes (where the saved RIP points).
#define KV_ET_BENIGN 0
#define KV_ET_CONTRIBUTORY 1
#define KV_ET_PAGE_FAULT 2
#define KV_ET_DOUBLE_FAULT 10
#define KV_EXCEPTION_CLASS_TRAP 0
#define KV_EXCEPTION_CLASS_FAULT 1
#define KV_EXCEPTION_CLASS_ABORT 2

struct KvExceptionInfo {
  uint32_t exception_type;
  uint32_t exception_class;
  bool push_error;
};
// Vectors 0-19 (exception.cc).
extern const KvExceptionInfo exceptions_info[20];

struct kv_selector_t {
  uint16_t value;  // the selector
  uint16_t index;  // value >> 3
  uint8_t ti;      // bit 2
  uint8_t rpl;     // bits 0-1
};

struct kv_descriptor_t {
  uint32_t valid;    // SegValidCache | SegAccessROK | SegAccessWOK
  uint32_t p;        // present
  uint8_t dpl;
  uint32_t segment;  // 1 code/data, 0 system
  uint8_t type;      // 4-bit descriptor type
  union {
    struct {
      uint64_t base;
      uint32_t limit_scaled;  // limit in bytes after granularity scaling
      uint32_t g;
      uint32_t d_b;
      uint32_t l;
      uint32_t avl;
    } segment;
    struct {
      uint8_t param_count;
      uint16_t dest_selector;
      uint32_t dest_offset;
    } gate;
    struct {
      uint16_t tss_selector;
    } taskgate;
  } u;
};

struct kv_segment_reg_t {
  kv_selector_t selector;
  kv_descriptor_t cache;
};

// The rights bits to cache for seg (SegAccessROK, SegAccessWOK), with their
// flat twins added when seg is a flat ES, CS, SS or DS (descriptor.cc).
uint32_t kv_seg_rights(const kv_segment_reg_t *seg, uint32_t rights);

struct kv_global_segment_reg_t {
  uint64_t base;
  uint16_t limit;
};

// ---------------------------------------------------- processor modes
#define KV_MODE_IA32_REAL 0
#define KV_MODE_IA32_V8086 1
#define KV_MODE_IA32_PROTECTED 2
#define KV_MODE_LONG_COMPAT 3
#define KV_MODE_LONG_64 4

#define KV_ACTIVITY_STATE_ACTIVE 0
#define KV_ACTIVITY_STATE_HLT 1
#define KV_ACTIVITY_STATE_SHUTDOWN 2
#define KV_ACTIVITY_STATE_WAIT_FOR_SIPI 3
#define KV_ACTIVITY_STATE_MWAIT 4
#define KV_ACTIVITY_STATE_MWAIT_IF 5

#define KV_INHIBIT_INTERRUPTS 0x01
#define KV_INHIBIT_DEBUG 0x02
#define KV_INHIBIT_INTERRUPTS_BY_MOVSS (KV_INHIBIT_INTERRUPTS | KV_INHIBIT_DEBUG)
#define KV_INHIBIT_INTERRUPTS_SHADOW 0x04
#define KV_INHIBIT_DEBUG_SHADOW 0x08

#define KV_ASYNC_EVENT_STOP_TRACE 0x80000000u
// A per-instruction request of the framework may be pending: its setters
// raise this bit with the request byte, so that the quiet form of the main
// loop tests the event word alone after each instruction. It is no event:
// the event handler and the trace ends look past it, and the loop lowers it
// once no request byte is left.
#define KV_ASYNC_EVENT_REQUEST 0x40000000u

#define KV_DEBUG_DR_ACCESS_BIT 0x2000
#define KV_DEBUG_SINGLE_STEP_BIT 0x4000
#define KV_DEBUG_TRAP_TASK_SWITCH_BIT 0x8000

#define KV_RESET_SOFTWARE 10
#define KV_RESET_HARDWARE 11

// Access kinds of translations and physical accesses.
#define KV_READ 0
#define KV_WRITE 1
#define KV_EXECUTE 2
#define KV_RW 3

// Exception vectors.
#define KV_DE_EXCEPTION 0
#define KV_DB_EXCEPTION 1
#define KV_BP_EXCEPTION 3
#define KV_OF_EXCEPTION 4
#define KV_BR_EXCEPTION 5
#define KV_UD_EXCEPTION 6
#define KV_NM_EXCEPTION 7
#define KV_DF_EXCEPTION 8
#define KV_TS_EXCEPTION 10
#define KV_NP_EXCEPTION 11
#define KV_SS_EXCEPTION 12
#define KV_GP_EXCEPTION 13
#define KV_PF_EXCEPTION 14
#define KV_MF_EXCEPTION 16
#define KV_AC_EXCEPTION 17
#define KV_MC_EXCEPTION 18
#define KV_XM_EXCEPTION 19

// Event types of interrupt delivery.
#define KV_EXTERNAL_INTERRUPT 0
#define KV_NMI 2
#define KV_HARDWARE_EXCEPTION 3
#define KV_SOFTWARE_INTERRUPT 4
#define KV_PRIVILEGED_SOFTWARE_INTERRUPT 5
#define KV_SOFTWARE_EXCEPTION 6

// Instruction-set extensions of the processor model.
#define KV_CPU_X87 0x00000001
#define KV_CPU_486 0x00000002
#define KV_CPU_PENTIUM 0x00000004
#define KV_CPU_P6 0x00000008
#define KV_CPU_MMX 0x00000010
#define KV_CPU_3DNOW 0x00000020
#define KV_CPU_FXSAVE_FXRSTOR 0x00000040
#define KV_CPU_SYSENTER_SYSEXIT 0x00000080
#define KV_CPU_CLFLUSH 0x00000100
#define KV_CPU_SSE 0x00000200
#define KV_CPU_SSE2 0x00000400
#define KV_CPU_SSE3 0x00000800
#define KV_CPU_SSSE3 0x00001000
#define KV_CPU_SSE4_1 0x00002000
#define KV_CPU_SSE4_2 0x00004000
#define KV_CPU_SSE4A 0x00008000
#define KV_CPU_MONITOR_MWAIT 0x00010000
#define KV_CPU_VMX 0x00020000
#define KV_CPU_SMX 0x00040000
#define KV_CPU_SVM 0x00080000
#define KV_CPU_XSAVE 0x00100000
#define KV_CPU_XSAVEOPT 0x00200000
#define KV_CPU_AES_PCLMULQDQ 0x00400000
#define KV_CPU_MOVBE 0x00800000
#define KV_CPU_FSGSBASE 0x01000000
#define KV_CPU_AVX 0x02000000
#define KV_CPU_AVX_FMA 0x04000000
#define KV_CPU_X86_64 0x08000000

// ---------------------------------------------------- EFLAGS
const uint32_t EFlagsCFMask = 0x00000001;
const uint32_t EFlagsPFMask = 0x00000004;
const uint32_t EFlagsAFMask = 0x00000010;
const uint32_t EFlagsZFMask = 0x00000040;
const uint32_t EFlagsSFMask = 0x00000080;
const uint32_t EFlagsTFMask = 0x00000100;
const uint32_t EFlagsIFMask = 0x00000200;
const uint32_t EFlagsDFMask = 0x00000400;
const uint32_t EFlagsOFMask = 0x00000800;
const uint32_t EFlagsIOPLMask = 0x00003000;
const uint32_t EFlagsNTMask = 0x00004000;
const uint32_t EFlagsRFMask = 0x00010000;
const uint32_t EFlagsVMMask = 0x00020000;
const uint32_t EFlagsACMask = 0x00040000;
const uint32_t EFlagsVIFMask = 0x00080000;
const uint32_t EFlagsVIPMask = 0x00100000;
const uint32_t EFlagsIDMask = 0x00200000;
const uint32_t EFlagsOSZAPCMask = 0x000008D5;
const uint32_t EFlagsOSZAPMask = 0x000008D4;
const uint32_t EFlagsValidMask = 0x003F7FD5;
// Bit 1 reads as 1 whatever is written.
const uint32_t EFlagsAlwaysOne = 0x00000002;

// ---------------------------------------------------- system registers
#define KV_CR0_PE_MASK (1u << 0)
#define KV_CR0_MP_MASK (1u << 1)
#define KV_CR0_EM_MASK (1u << 2)
#define KV_CR0_TS_MASK (1u << 3)
#define KV_CR0_ET_MASK (1u << 4)
#define KV_CR0_NE_MASK (1u << 5)
#define KV_CR0_WP_MASK (1u << 16)
#define KV_CR0_AM_MASK (1u << 18)
#define KV_CR0_NW_MASK (1u << 29)
#define KV_CR0_CD_MASK (1u << 30)
#define KV_CR0_PG_MASK (1u << 31)

#define KV_CR4_VME_MASK (1u << 0)
#define KV_CR4_PVI_MASK (1u << 1)
#define KV_CR4_TSD_MASK (1u << 2)
#define KV_CR4_DE_MASK (1u << 3)
#define KV_CR4_PSE_MASK (1u << 4)
#define KV_CR4_PAE_MASK (1u << 5)
#define KV_CR4_MCE_MASK (1u << 6)
#define KV_CR4_PGE_MASK (1u << 7)
#define KV_CR4_PCE_MASK (1u << 8)
#define KV_CR4_OSFXSR_MASK (1u << 9)
#define KV_CR4_OSXMMEXCPT_MASK (1u << 10)
#define KV_CR4_VMXE_MASK (1u << 13)
#define KV_CR4_SMXE_MASK (1u << 14)
#define KV_CR4_FSGSBASE_MASK (1u << 16)
#define KV_CR4_PCIDE_MASK (1u << 17)
#define KV_CR4_OSXSAVE_MASK (1u << 18)
#define KV_CR4_FLUSH_TLB_MASK \
  (KV_CR4_PSE_MASK | KV_CR4_PAE_MASK | KV_CR4_PGE_MASK | KV_CR4_PCIDE_MASK)

#define KV_EFER_SCE_MASK (1u << 0)
#define KV_EFER_LME_MASK (1u << 8)
#define KV_EFER_LMA_MASK (1u << 10)
#define KV_EFER_NXE_MASK (1u << 11)
#define KV_EFER_FFXSR_MASK (1u << 14)

#define KV_XCR0_FPU_MASK (1u << 0)
#define KV_XCR0_SSE_MASK (1u << 1)

// get_X() returns 0 or 1, set_X(v) stores bit 0 of v.
#define KV_REG_BIT_ACCESSOR(name, bitnum)                                           \
  unsigned get_##name() const { return (val32 >> (bitnum)) & 1; }                    \
  void set_##name(unsigned v) {                                                      \
    val32 = (val32 & ~(1u << (bitnum))) | ((uint32_t)(v & 1) << (bitnum));           \
  }

struct kv_cr0_t {
  uint32_t val32;
  KV_REG_BIT_ACCESSOR(PE, 0)
  KV_REG_BIT_ACCESSOR(MP, 1)
  KV_REG_BIT_ACCESSOR(EM, 2)
  KV_REG_BIT_ACCESSOR(TS, 3)
  KV_REG_BIT_ACCESSOR(ET, 4)
  KV_REG_BIT_ACCESSOR(NE, 5)
  KV_REG_BIT_ACCESSOR(WP, 16)
  KV_REG_BIT_ACCESSOR(AM, 18)
  KV_REG_BIT_ACCESSOR(NW, 29)
  KV_REG_BIT_ACCESSOR(CD, 30)
  KV_REG_BIT_ACCESSOR(PG, 31)
};

struct kv_cr4_t {
  uint32_t val32;
  KV_REG_BIT_ACCESSOR(VME, 0)
  KV_REG_BIT_ACCESSOR(PVI, 1)
  KV_REG_BIT_ACCESSOR(TSD, 2)
  KV_REG_BIT_ACCESSOR(DE, 3)
  KV_REG_BIT_ACCESSOR(PSE, 4)
  KV_REG_BIT_ACCESSOR(PAE, 5)
  KV_REG_BIT_ACCESSOR(MCE, 6)
  KV_REG_BIT_ACCESSOR(PGE, 7)
  KV_REG_BIT_ACCESSOR(PCE, 8)
  KV_REG_BIT_ACCESSOR(OSFXSR, 9)
  KV_REG_BIT_ACCESSOR(OSXMMEXCPT, 10)
  KV_REG_BIT_ACCESSOR(VMXE, 13)
  KV_REG_BIT_ACCESSOR(SMXE, 14)
  KV_REG_BIT_ACCESSOR(FSGSBASE, 16)
  KV_REG_BIT_ACCESSOR(PCIDE, 17)
  KV_REG_BIT_ACCESSOR(OSXSAVE, 18)
};

struct kv_efer_t {
  uint32_t val32;
  KV_REG_BIT_ACCESSOR(SCE, 0)
  KV_REG_BIT_ACCESSOR(LME, 8)
  KV_REG_BIT_ACCESSOR(LMA, 10)
  KV_REG_BIT_ACCESSOR(NXE, 11)
  KV_REG_BIT_ACCESSOR(FFXSR, 14)
};

struct xcr0_t {
  uint32_t val32;
  KV_REG_BIT_ACCESSOR(FPU, 0)
  KV_REG_BIT_ACCESSOR(SSE, 1)
};

#undef KV_REG_BIT_ACCESSOR

struct cpuid_function_t {
  uint32_t eax;
  uint32_t ebx;
  uint32_t ecx;
  uint32_t edx;
};

// Architectural MSR values.
struct kv_regs_msr_t {
  uint64_t apicbase;
  uint64_t star;
  uint64_t lstar;
  uint64_t cstar;
  uint32_t fmask;
  uint64_t kernelgsbase;
  uint32_t tsc_aux;
  uint64_t tsc_last_reset;
  uint32_t sysenter_cs_msr;
  uint64_t sysenter_esp_msr;
  uint64_t sysenter_eip_msr;
  uint64_t mtrrphys[16];  // base and mask of eight ranges, alternating
  uint64_t mtrrfix64k_00000;
  uint64_t mtrrfix16k[2];
  uint64_t mtrrfix4k[8];
  uint16_t mtrr_deftype;
  uint64_t pat;
  uint32_t ia32_feature_ctrl;
};

// An MSR defined by the MSR definition file.
struct MSR {
  uint32_t index;
  uint32_t type;  // 0 plain, 1 linear address, 2 physical address
  uint64_t val64;
  uint64_t reset_value;
  uint64_t reserved;  // bits a write may not change
  uint64_t ignored;   // bits whose writes are dropped
};

struct monitor_addr_t {
  uint64_t monitor_begin;  // physical
  uint64_t monitor_end;
  uint32_t armed;
};

struct kv_TLB_entry {
  uint64_t lpf;  // linear page; all ones: invalid; bit 11: no host pointer
  uint64_t ppf;  // physical page
  uintptr_t hostPageAddr;
  uint32_t accessBits;  // bit 0 CPL 3, bit 1 write, bit 2 fetch refused; bit 31 global
  uint32_t lpf_mask;    // page size - 1
};

// --------------------------------------------------------------- the processor
class kv_cpu_c : public logfunctions {
 public:
  uint32_t kv_cpuid;
  cpuid_function_t cpuid_std_function[MAX_STD_CPUID_FUNCTION];
  cpuid_function_t cpuid_ext_function[MAX_EXT_CPUID_FUNCTION];
  uint32_t isa_extensions_bitmask;

  kv_gen_reg_t gen_reg[KV_GEN_REG_COUNT];

  uint32_t eflags;
  uint32_t lf_flags_status;  // EFLAGS bits still pending in oszapc
  kv_lf_flags_entry oszapc;
  // The INC and DEC handlers leave CF pending when the record before them
  // gives it from op1 and op2 alone (ADD, ADC, SUB, SBB, logic), which they do
  // not write: this holds that record's code while oszapc.instr holds theirs.
  uint32_t lf_cf_instr;

  uint64_t prev_rip;
  uint64_t prev_rsp;
  uint32_t speculative_rsp;

  uint32_t inhibit_mask;

  kv_segment_reg_t sregs[6];
  kv_global_segment_reg_t gdtr;
  kv_global_segment_reg_t idtr;
  kv_segment_reg_t ldtr;
  kv_segment_reg_t tr;

  uint64_t dr[4];
  uint32_t dr6;
  uint32_t dr7;

  kv_cr0_t cr0;
  uint64_t cr2;
  uint64_t cr3;
  kv_cr4_t cr4;
  kv_efer_t efer;
  xcr0_t xcr0;

  uint32_t smbase;
  kv_regs_msr_t msr;
  MSR *msrs[KV_MSR_MAX_INDEX];

  i387_t the_i387;
  kv_xmm_reg_t xmm[KV_XMM_REGISTERS + 1];  // entry 16: loader temporary
  kv_mxcsr_t mxcsr;
  uint32_t mxcsr_mask;

  monitor_addr_t monitor;

  kv_local_apic_c lapic;

  uint32_t in_event;
  uint32_t in_vmx;
  uint32_t in_vmx_guest;
  uint32_t in_smm_vmx;
  uint32_t in_smm_vmx_guest;
  uint32_t vmx_interrupt_window;
  uint64_t vmcsptr;  // all ones: none
  uint8_t *vmcshostptr;
  uint64_t vmxonptr;
  VMCS_CACHE vmcs;

  uint32_t EXT;
  uint32_t errorno;
  uint32_t activity_state;
  uint32_t debug_trap;
  volatile uint32_t async_event;
  uint32_t in_smm;
  uint32_t cpu_mode;
  uint32_t user_pl;
  volatile uint32_t INTR;
  volatile uint32_t pending_SMI;
  volatile uint32_t pending_NMI;
  volatile uint32_t pending_INIT;
  uint32_t disable_SMI;
  uint32_t disable_NMI;
  uint32_t disable_INIT;
  uint32_t ignore_bad_msrs;
  uint32_t sse_ok;

  jmp_buf jmp_buf_env;
  // Set by the main loop while jmp_buf_env holds a live return point.
  uint32_t jmp_buf_armed;
  // Exception raised through the unwinding seam (exception_seam.cc).
  uint32_t pending_exception_vector;
  uint16_t pending_exception_error_code;

  uint8_t curr_exception;

  uint64_t eipPageBias;
  uint32_t eipPageWindowSize;
  // Bumped with every new window and every change of a trace-cache entry:
  // read with eipPageWindowSize as one word, it tells the main loop's links
  // between traces whether the lookup would still answer as it did.
  uint32_t eipPageWindowStamp;
  const uint8_t *eipFetchPtr;
  uint64_t pAddrPage;

  uint32_t alignment_check_mask;
  // The TLB probe's tag mask for the handlers' fast accesses, by log2 of the
  // length: the page bits with the alignment-check bits of that length
  // folded in. set_alignment_check keeps it in step with the mask above.
  uint64_t access_tag_mask[5];
  uint8_t trace;

  struct {
    kv_TLB_entry entry[KV_TLB_SIZE];
    uint32_t split_large;
  } TLB;

  struct {
    uint32_t valid;
    uint64_t entry[4];
  } PDPTR_CACHE;

  // The decoded-trace cache (icache.h).
  kvICache_c iCache;

  uint32_t fetchModeMask;  // bit 0 CS.D, bit 1 64-bit mode, bit 2 sse_ok

  struct {
    uint64_t rm_addr;  // effective address of the current memory operand
    uint64_t paddress1;
    uint64_t paddress2;
    uint32_t len1;
    uint32_t len2;
    uintptr_t pages;  // 1 or 2 pieces, or the operand's host address
  } address_xlation;

  explicit kv_cpu_c(unsigned id = 0);
  ~kv_cpu_c();
  kv_cpu_c(const kv_cpu_c &) = delete;
  kv_cpu_c &operator=(const kv_cpu_c &) = delete;

  // ------------------------------------------------ general registers
  static uint64_t get_reg64(unsigned r) { return kv_cpu.gen_reg[r].rrx; }
  static void set_reg64(unsigned r, uint64_t v) { kv_cpu.gen_reg[r].rrx = v; }
  static uint32_t get_reg32(unsigned r) { return kv_cpu.gen_reg[r].dword.erx; }
  // A 32-bit result clears the upper half.
  static void set_reg32(unsigned r, uint32_t v) { kv_cpu.gen_reg[r].rrx = v; }
  static uint16_t get_reg16(unsigned r) { return kv_cpu.gen_reg[r].word.rx; }
  static void set_reg16(unsigned r, uint16_t v) { kv_cpu.gen_reg[r].word.rx = v; }
  static uint8_t get_reg8l(unsigned r) { return kv_cpu.gen_reg[r].byte.rl; }
  static void set_reg8l(unsigned r, uint8_t v) { kv_cpu.gen_reg[r].byte.rl = v; }
  static uint8_t get_reg8h(unsigned r) { return kv_cpu.gen_reg[r].byte.rh; }
  static void set_reg8h(unsigned r, uint8_t v) { kv_cpu.gen_reg[r].byte.rh = v; }

  // Byte register r as encoded; extended is the REX-present bit. Only 4-7
  // without REX are AH..BH: the loaders' temporary register (16) is a low byte.
  static uint8_t read_8bit_regx(unsigned r, unsigned extended) {
    if ((r & ~3u) != 4 || extended) return kv_cpu.gen_reg[r].byte.rl;
    return kv_cpu.gen_reg[r - 4].byte.rh;
  }
  static void write_8bit_regx(unsigned r, unsigned extended, uint8_t v) {
    if ((r & ~3u) != 4 || extended)
      kv_cpu.gen_reg[r].byte.rl = v;
    else
      kv_cpu.gen_reg[r - 4].byte.rh = v;
  }

  static uint64_t get_rip() { return kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx; }
  static void set_rip(uint64_t v) { kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = v; }
  static uint32_t get_eip() { return kv_cpu.gen_reg[KV_32BIT_REG_EIP].dword.erx; }
  static void set_eip(uint32_t v) { kv_cpu.gen_reg[KV_32BIT_REG_EIP].rrx = v; }
  static uint16_t get_ip() { return kv_cpu.gen_reg[KV_16BIT_REG_IP].word.rx; }

  // ------------------------------------------------ segments
  static unsigned get_cpl() { return kv_cpu.sregs[KV_SEG_REG_CS].selector.rpl; }
  static uint64_t get_segment_base(unsigned seg) {
    return kv_cpu.sregs[seg].cache.u.segment.base;
  }
  // 64-bit mode: only FS and GS have a base.
  static uint64_t get_laddr64(unsigned seg, uint64_t offset) {
    if (seg < KV_SEG_REG_FS) return offset;
    return kv_cpu.sregs[seg].cache.u.segment.base + offset;
  }
  static uint32_t get_laddr32(unsigned seg, uint32_t offset) {
    return (uint32_t)(kv_cpu.sregs[seg].cache.u.segment.base + offset);
  }
  static uint64_t get_laddr(unsigned seg, uint64_t offset) {
    if (kv_cpu.cpu_mode == KV_MODE_LONG_64) return get_laddr64(seg, offset);
    return get_laddr32(seg, (uint32_t)offset);
  }
  static bool long_mode() { return kv_cpu.efer.get_LMA(); }
  static bool long64_mode() { return kv_cpu.cpu_mode == KV_MODE_LONG_64; }
  static bool real_mode() { return kv_cpu.cpu_mode == KV_MODE_IA32_REAL; }
  static bool v8086_mode() { return kv_cpu.cpu_mode == KV_MODE_IA32_V8086; }
  static bool protected_mode() { return kv_cpu.cpu_mode >= KV_MODE_IA32_PROTECTED; }

  // ------------------------------------------------ EFLAGS: system bits
  static uint32_t get_TF() { return kv_cpu.eflags & EFlagsTFMask; }
  static uint32_t get_IF() { return kv_cpu.eflags & EFlagsIFMask; }
  static uint32_t get_DF() { return kv_cpu.eflags & EFlagsDFMask; }
  static uint32_t get_NT() { return kv_cpu.eflags & EFlagsNTMask; }
  static uint32_t get_RF() { return kv_cpu.eflags & EFlagsRFMask; }
  static uint32_t get_VM() { return kv_cpu.eflags & EFlagsVMMask; }
  static uint32_t get_AC() { return kv_cpu.eflags & EFlagsACMask; }
  static uint32_t get_VIF() { return kv_cpu.eflags & EFlagsVIFMask; }
  static uint32_t get_VIP() { return kv_cpu.eflags & EFlagsVIPMask; }
  static uint32_t get_ID() { return kv_cpu.eflags & EFlagsIDMask; }
  static unsigned get_IOPL() { return (kv_cpu.eflags >> 12) & 3; }
  static void set_IOPL(unsigned v) {
    kv_cpu.eflags = (kv_cpu.eflags & ~EFlagsIOPLMask) | ((uint32_t)(v & 3) << 12);
  }

  // Setting TF, IF or RF makes the main loop look at pending events.
  static void set_TF(unsigned v) {
    if (v) assert_TF(); else clear_TF();
  }
  static void assert_TF() { kv_cpu.eflags |= EFlagsTFMask; kv_cpu.async_event = 1; }
  static void clear_TF() { kv_cpu.eflags &= ~EFlagsTFMask; }
  static void set_IF(unsigned v) {
    if (v) assert_IF(); else clear_IF();
  }
  static void assert_IF() { kv_cpu.eflags |= EFlagsIFMask; kv_cpu.async_event = 1; }
  static void clear_IF() { kv_cpu.eflags &= ~EFlagsIFMask; }
  static void set_RF(unsigned v) {
    if (v) assert_RF(); else clear_RF();
  }
  static void assert_RF() { kv_cpu.eflags |= EFlagsRFMask; kv_cpu.async_event = 1; }
  static void clear_RF() { kv_cpu.eflags &= ~EFlagsRFMask; }

  static void set_DF(unsigned v) { set_eflags_bit(EFlagsDFMask, v); }
  static void assert_DF() { kv_cpu.eflags |= EFlagsDFMask; }
  static void clear_DF() { kv_cpu.eflags &= ~EFlagsDFMask; }
  static void set_NT(unsigned v) { set_eflags_bit(EFlagsNTMask, v); }
  static void assert_NT() { kv_cpu.eflags |= EFlagsNTMask; }
  static void clear_NT() { kv_cpu.eflags &= ~EFlagsNTMask; }
  static void set_VIF(unsigned v) { set_eflags_bit(EFlagsVIFMask, v); }
  static void assert_VIF() { kv_cpu.eflags |= EFlagsVIFMask; }
  static void clear_VIF() { kv_cpu.eflags &= ~EFlagsVIFMask; }
  static void set_VIP(unsigned v) { set_eflags_bit(EFlagsVIPMask, v); }
  static void assert_VIP() { kv_cpu.eflags |= EFlagsVIPMask; }
  static void clear_VIP() { kv_cpu.eflags &= ~EFlagsVIPMask; }
  static void set_ID(unsigned v) { set_eflags_bit(EFlagsIDMask, v); }
  static void assert_ID() { kv_cpu.eflags |= EFlagsIDMask; }
  static void clear_ID() { kv_cpu.eflags &= ~EFlagsIDMask; }

  // AC changes alignment checking.
  static void set_AC(unsigned v) {
    set_eflags_bit(EFlagsACMask, v);
    handleAlignmentCheck();
  }
  static void assert_AC() { set_AC(1); }
  static void clear_AC() { set_AC(0); }

  // VM cannot be set in long mode; outside it a change re-evaluates the mode.
  static void set_VM(unsigned v) {
    if (long_mode()) {
      if (v) return;
      kv_cpu.eflags &= ~EFlagsVMMask;
      return;
    }
    set_eflags_bit(EFlagsVMMask, v);
    handleCpuModeChange();
  }
  static void assert_VM() { set_VM(1); }
  static void clear_VM() { set_VM(0); }

  // ------------------------------------------------ EFLAGS: arithmetic bits
  // get_X returns the flag's mask bit (0 when clear), getB_X 0 or 1.
#define KV_LAZY_FLAG_ACCESSORS(flag, mask, bitnum)                              \
  static uint32_t get_##flag() {                                                \
    if (kv_cpu.lf_flags_status & (mask)) return get_##flag##Pending() ? (mask) : 0; \
    return kv_cpu.eflags & (mask);                                              \
  }                                                                             \
  static unsigned getB_##flag() { return get_##flag() ? 1 : 0; }                \
  static void set_##flag(unsigned v) {                                          \
    kv_cpu.lf_flags_status &= ~(mask);                                          \
    kv_cpu.eflags = (kv_cpu.eflags & ~(mask)) | ((uint32_t)(v & 1) << (bitnum));\
  }                                                                             \
  static void clear_##flag() { set_##flag(0); }                                 \
  static void assert_##flag() { set_##flag(1); }                                \
  static void force_##flag() {                                                  \
    if (kv_cpu.lf_flags_status & (mask)) set_##flag(get_##flag##Pending());     \
  }
  KV_LAZY_FLAG_ACCESSORS(CF, EFlagsCFMask, 0)
  KV_LAZY_FLAG_ACCESSORS(PF, EFlagsPFMask, 2)
  KV_LAZY_FLAG_ACCESSORS(AF, EFlagsAFMask, 4)
  KV_LAZY_FLAG_ACCESSORS(ZF, EFlagsZFMask, 6)
  KV_LAZY_FLAG_ACCESSORS(SF, EFlagsSFMask, 7)
  KV_LAZY_FLAG_ACCESSORS(OF, EFlagsOFMask, 11)
#undef KV_LAZY_FLAG_ACCESSORS

  // Lazy evaluation from oszapc, 0 or 1.
  static unsigned get_CFLazy();
  // A pending flag, as the accessors above read it: CF after SUB, CMP or ADD
  // inline (sign extension keeps the unsigned order of the operands, so one
  // 64-bit comparison serves every size), the rest of CF through get_CFLazy.
  static bool lf_is_sub(uint32_t ins) { return ((ins - KV_LF_INSTR_SUB8) & ~6u) == 0; }
  static bool lf_is_add(uint32_t ins) { return ((ins - KV_LF_INSTR_ADD8) & ~6u) == 0; }
  static unsigned get_CFPending() {
    const kv_lf_flags_entry &f = kv_cpu.oszapc;
    if (KV_LIKELY(lf_is_sub(f.instr))) return f.op1 < f.op2;
    if (lf_is_add(f.instr)) return f.result < f.op1;
    return get_CFLazy();
  }
  static unsigned get_PFPending() { return get_PFLazy(); }
  static unsigned get_AFPending() { return get_AFLazy(); }
  static unsigned get_ZFPending() { return get_ZFLazy(); }
  static unsigned get_SFPending() { return get_SFLazy(); }
  static unsigned get_OFPending() { return get_OFLazy(); }
  // force_CF for INC and DEC, which mostly follow a 32-bit ADD, SUB or CMP.
  // keep_CF_inline serves those two records and returns false for the rest,
  // which need get_CFLazy. The caller writes the pending mask next, so only
  // EFLAGS.CF is stored.
  static bool keep_CF_inline() {
    if (!(kv_cpu.lf_flags_status & EFlagsCFMask)) return true;
    const uint32_t ins = kv_cpu.oszapc.instr;
    unsigned cf;
    if (KV_LIKELY(ins == KV_LF_INSTR_ADD32))
      cf = (uint32_t)kv_cpu.oszapc.result < (uint32_t)kv_cpu.oszapc.op1;
    else if (ins == KV_LF_INSTR_SUB32)
      cf = (uint32_t)kv_cpu.oszapc.op1 < (uint32_t)kv_cpu.oszapc.op2;
    else
      return false;
    kv_cpu.eflags = (kv_cpu.eflags & ~EFlagsCFMask) | cf;
    return true;
  }
  static void keep_CF() {
    if (keep_CF_inline()) return;
    kv_cpu.eflags = (kv_cpu.eflags & ~EFlagsCFMask) | (get_CFLazy() & 1);
  }
  static unsigned get_AFLazy();
  static unsigned get_OFLazy();
  static unsigned get_ZFLazy() { return kv_cpu.oszapc.result == 0; }
  static unsigned get_SFLazy() { return (unsigned)(kv_cpu.oszapc.result >> KV_LF_SIGN_BIT); }
  static unsigned get_PFLazy() { return kv_parity_lookup[(uint8_t)kv_cpu.oszapc.result]; }

  // EFLAGS with every pending flag computed and stored.
  static uint32_t force_flags();
  static uint32_t read_eflags() { return force_flags(); }
  // Copies the six arithmetic bits of flags32; nothing stays pending.
  static void setEFlagsOSZAPC(uint32_t flags32) {
    kv_cpu.eflags = (kv_cpu.eflags & ~EFlagsOSZAPCMask) | (flags32 & EFlagsOSZAPCMask);
    kv_cpu.lf_flags_status = 0;
  }

  // The three EFLAGS writers.
  static void setEFlags(uint32_t val);
  static void writeEFlags(uint32_t flags, uint32_t changeMask);
  static void write_flags(uint16_t flags, unsigned change_IOPL, unsigned change_IF);

  // ------------------------------------------------ exceptions
  // Raises a guest exception; never returns (unwinds to the main loop).
  [[noreturn]] static void exception(unsigned vector, uint16_t error_code);
  static void interrupt(uint8_t vector, unsigned type, unsigned push_error, uint16_t error_code);
  // The three delivery forms interrupt() chooses by mode (exception.cc).
  static void real_mode_int(uint8_t vector, unsigned push_error, uint16_t error_code);
  static void protected_mode_int(uint8_t vector, unsigned soft_int, unsigned push_error,
                                 uint16_t error_code);
  static void long_mode_int(uint8_t vector, unsigned soft_int, unsigned push_error,
                            uint16_t error_code);

  // ------------------------------------------------ provided by later work
  // Initialisation, reset and saved state.
  static void initialize();
  static void sanity_checks();
  static void reset(unsigned source);
  static void register_state();
  static void after_restore_state();
  static void assert_checks();
  static void atexit();

  // Main loop and events.
  static void cpu_loop(uint32_t max_instr_count);
  static unsigned handleAsyncEvent();
  static void repeat(kvInstruction_c *i, void (*handler)(kvInstruction_c *));
  static void repeat_ZF(kvInstruction_c *i, void (*handler)(kvInstruction_c *));
  static void set_INTR(unsigned value);
  static void deliver_INIT();
  static void deliver_NMI();
  static void deliver_SMI();
  static void deliver_SIPI(unsigned vector);
  static void prefetch();
  static kvICacheEntry_c *getICacheEntry();
  static bool dbg_instruction_epilog();
  // The traces of one pass of the loop; non-zero when cpu_loop must return.
  static unsigned run_traces();

  // Decoded-trace cache (icache.cc).
  static void serveICacheMiss(kvICacheEntry_c *entry, uint32_t eipBiased, kv_phy_address pAddr);
  static bool mergeTraces(kvICacheEntry_c *entry, kvInstruction_c *i, kv_phy_address pAddr);
  static void boundaryFetch(const uint8_t *fetchPtr, unsigned remainingInPage, kvInstruction_c *i);

  // Saved-state handlers of the computed entries of the processor's list.
  static int64_t param_save_handler(void *devptr, class kv_param_c *param);
  static void param_restore_handler(void *devptr, class kv_param_c *param, int64_t val);

  // Instruction log and name tables (debugstuff.cc).
  static void debug_disasm_instruction(uint64_t offset);
  static const char *cpu_mode_string(unsigned mode);
  static const char *cpu_state_string(unsigned state);

  // Processor parts that reset, the loop and the port instructions call.
  static void init_isa_features_bitmask();
  static void set_cpuid_defaults();
  static int load_MSRs(const char *file);
  static void init_SMRAM();
  static void enter_system_management_mode();
  // The SMM state image (128 dwords, smm.cc): filled from the processor, and
  // checked and loaded back by RSM (false: refused, the reason logged).
  static void smram_save_state(uint32_t *saved_state);
  static bool smram_restore_state(const uint32_t *saved_state);
  static bool allow_io(kvInstruction_c *i, uint16_t port, unsigned len);
  // The armed MONITOR range against a physical range; a write into it wakes MWAIT.
  static bool is_monitor(kv_phy_address begin_addr, unsigned len);
  static void check_monitor(kv_phy_address begin_addr, unsigned len);
  // Fills the frame's processor link table (reset, lines, SMM, MONITOR,
  // decoded-trace cache, and the paging entries).
  static void frame_links(kv_cpu_links_t *links);
  // The local APIC as the event handler and reset need it: its INTR output,
  // the vector of its highest pending interrupt, its reset and its new base.
  static bool lapic_INTR();
  static uint8_t lapic_acknowledge_int();
  static void lapic_end_int(uint8_t vector);
  static void lapic_reset(unsigned source);
  static void lapic_set_base(uint64_t base);
  // Far transfers outside real and virtual-8086 mode, IRET in protected,
  // long and virtual-8086 mode (ctrl_xfer_pro.cc, iret.cc, vm8086.cc).
  static void jump_protected(kvInstruction_c *i, uint16_t cs, uint64_t offset);
  static void call_protected(kvInstruction_c *i, uint16_t cs, uint64_t offset);
  static void return_protected(kvInstruction_c *i, uint16_t pop_bytes);
  static void iret_protected(kvInstruction_c *i);
  static void long_iret(kvInstruction_c *i);
  static void iret16_stack_return_from_v86(kvInstruction_c *i);
  static void iret32_stack_return_from_v86(kvInstruction_c *i);
  // Loads segment register seg with a selector through load_seg_reg
  // (seg_ctrl_insn.cc).
  static void load_sreg(unsigned seg, uint16_t selector);
  // The string element handlers: one element, one address size (string.cc).
#define KV_STRING_ELEMENTS(X)                                                        \
  X(MOVSB16_XbYb) X(MOVSB32_XbYb) X(MOVSB64_XbYb) X(MOVSW16_XwYw) X(MOVSW32_XwYw)     \
  X(MOVSW64_XwYw) X(MOVSD16_XdYd) X(MOVSD32_XdYd) X(MOVSD64_XdYd) X(MOVSQ32_XqYq)     \
  X(MOVSQ64_XqYq) X(CMPSB16_XbYb) X(CMPSB32_XbYb) X(CMPSB64_XbYb) X(CMPSW16_XwYw)     \
  X(CMPSW32_XwYw) X(CMPSW64_XwYw) X(CMPSD16_XdYd) X(CMPSD32_XdYd) X(CMPSD64_XdYd)     \
  X(CMPSQ32_XqYq) X(CMPSQ64_XqYq) X(SCASB16_ALXb) X(SCASB32_ALXb) X(SCASB64_ALXb)     \
  X(SCASW16_AXXw) X(SCASW32_AXXw) X(SCASW64_AXXw) X(SCASD16_EAXXd) X(SCASD32_EAXXd)   \
  X(SCASD64_EAXXd) X(SCASQ32_RAXXq) X(SCASQ64_RAXXq) X(LODSB16_ALXb) X(LODSB32_ALXb)  \
  X(LODSB64_ALXb) X(LODSW16_AXXw) X(LODSW32_AXXw) X(LODSW64_AXXw) X(LODSD16_EAXXd)    \
  X(LODSD32_EAXXd) X(LODSD64_EAXXd) X(LODSQ32_RAXXq) X(LODSQ64_RAXXq) X(STOSB16_YbAL) \
  X(STOSB32_YbAL) X(STOSB64_YbAL) X(STOSW16_YwAX) X(STOSW32_YwAX) X(STOSW64_YwAX)     \
  X(STOSD16_YdEAX) X(STOSD32_YdEAX) X(STOSD64_YdEAX) X(STOSQ32_YqRAX) X(STOSQ64_YqRAX)
#define KV_DECLARE_STRING_ELEMENT(name) static void name(kvInstruction_c *i);
  KV_STRING_ELEMENTS(KV_DECLARE_STRING_ELEMENT)
#undef KV_DECLARE_STRING_ELEMENT
  // Near branches (ctrl_xfer.cc).
  static void branch_near16(uint16_t new_IP);
  static void branch_near32(uint32_t new_EIP);
  static void branch_near64(kvInstruction_c *i);

  // Mode tracking and control registers.
  static void handleCpuModeChange();
  static void handleAlignmentCheck();
  static void set_alignment_check(uint32_t mask);
  static void handleSseModeChange();
  static bool check_CR0(uint32_t val);
  static bool check_CR4(uint32_t val);
  static bool SetCR0(uint32_t val);
  static bool SetCR3(uint64_t val);
  static bool SetCR4(uint32_t val);
  static uint64_t read_CR0();
  static uint64_t read_CR4();
  // The CR4 bits this processor model accepts, from its CPUID leaves 1 and 7.
  static uint32_t get_cr4_allow_mask();
  // The local APIC's task priority (CR8 moves): built with the APIC.
  static void lapic_set_tpr(uint8_t tpr);
  static uint8_t lapic_get_tpr();
  // The time-stamp counter.
  static uint64_t get_TSC();
  static void set_TSC(uint64_t newval);
  // CPUID's leaf selection for function and subfunction into RAX..RDX:
  // built with CPUID.
  static void cpuid_select(uint32_t function, uint32_t subfunction);
  // Leaf 1 EAX, EDX and ECX and leaf 7 EBX of this model (cpuid.cc).
  static uint32_t get_cpu_version_information();
  static uint32_t get_std_cpuid_features();
  static uint32_t get_extended_cpuid_features();
  static uint32_t get_ext2_cpuid_features();
  // MSR reads and writes by index: false where the instruction raises #GP(0)
  // (msr.cc).
  static bool rdmsr(uint32_t index, uint64_t *value);
  static bool wrmsr(uint32_t index, uint64_t value);
  static bool relocate_apic(uint64_t value);
  static bool isMemTypeValidMTRR(unsigned type);
  static bool isValidMSR_PAT(uint64_t value);
  static bool isValidMSR_FixedMTRR(uint64_t value);

  // Segments.
  static void load_seg_reg(kv_segment_reg_t *seg, uint16_t new_value);
  // Selector and descriptor parsing, raw descriptor fetches (descriptor.cc).
  static void parse_selector(uint16_t raw, kv_selector_t *selector);
  static void parse_descriptor(uint32_t dword1, uint32_t dword2, kv_descriptor_t *d);
  static uint8_t get_ar_byte(const kv_descriptor_t *d);
  static void set_ar_byte(kv_descriptor_t *d, uint8_t ar_byte);
  static uint32_t get_descriptor_l(const kv_descriptor_t *d);
  static uint32_t get_descriptor_h(const kv_descriptor_t *d);
  static void set_segment_ar_data(kv_segment_reg_t *seg, unsigned valid, uint16_t raw_selector,
                                  uint64_t base, uint32_t limit_scaled, uint16_t ar_data);
  // The fetchers raise `vector` with the selector's RPL bits cleared; the
  // "2" forms answer false instead. The _64 forms read 16-byte descriptors.
  static void fetch_raw_descriptor(const kv_selector_t *selector, uint32_t *dword1,
                                   uint32_t *dword2, unsigned vector);
  static bool fetch_raw_descriptor2(const kv_selector_t *selector, uint32_t *dword1,
                                    uint32_t *dword2);
  static void fetch_raw_descriptor_64(const kv_selector_t *selector, uint32_t *dword1,
                                      uint32_t *dword2, uint32_t *dword3, unsigned vector);
  static bool fetch_raw_descriptor2_64(const kv_selector_t *selector, uint32_t *dword1,
                                       uint32_t *dword2, uint32_t *dword3);
  static void touch_segment(const kv_selector_t *selector, kv_descriptor_t *d);
  // Unchecked loaders for callers that did the checks (segment_ctrl.cc).
  static void load_ss(kv_selector_t *selector, kv_descriptor_t *d, unsigned cpl);
  static void load_null_selector(kv_segment_reg_t *seg, unsigned value);
  static void validate_seg_regs();
  // Far transfers and task switching (ctrl_xfer_pro.cc, tasking.cc); interrupt
  // delivery reaches them through weak references (exception.cc).
  static void load_cs(kv_selector_t *selector, kv_descriptor_t *d, uint8_t cpl);
  static void branch_far64(kv_selector_t *selector, kv_descriptor_t *d, uint64_t rip,
                           uint8_t cpl);
  static void task_switch(kvInstruction_c *i, kv_selector_t *selector, kv_descriptor_t *d,
                          unsigned source, uint32_t dword1, uint32_t dword2);
  static void get_SS_ESP_from_TSS(unsigned pl, uint16_t *ss, uint32_t *esp);
  static uint64_t get_RSP_from_TSS(unsigned pl);
  // The checks and gate paths behind the far transfers (ctrl_xfer_pro.cc).
  static void check_cs(kv_descriptor_t *d, uint16_t cs_raw, uint8_t check_rpl, uint8_t check_cpl);
  static void branch_far32(kv_selector_t *selector, kv_descriptor_t *d, uint32_t eip,
                           uint8_t cpl);
  static void jmp_call_gate(kv_selector_t *selector, kv_descriptor_t *gate);
  static void jmp_call_gate64(kv_selector_t *selector);
  static void call_gate(kv_descriptor_t *gate);
  static void call_gate64(kv_selector_t *selector);
  static void task_gate(kvInstruction_c *i, kv_selector_t *selector, kv_descriptor_t *gate,
                        unsigned source);
  // One data segment of the incoming task (tasking.cc).
  static void task_switch_load_selector(kv_segment_reg_t *seg, kv_selector_t *selector,
                                        uint16_t raw, uint8_t cs_rpl);
  // Virtual-8086 mode: INT n redirection, entry by IRET, segment state (vm8086.cc).
  static bool v86_redirect_interrupt(uint8_t vector);
  static void stack_return_to_v86(uint32_t new_eip, uint16_t cs_raw, uint32_t flags32);
  static void init_v8086_mode();
  // Processor control: the halted state after a triple fault without reset.
  static void shutdown();

  // Paging and the TLB. curr_pl 3 is a user access; rw is KV_READ .. KV_RW.
  static kv_phy_address translate_linear(uint64_t laddr, unsigned curr_pl, unsigned rw);
  static bool dbg_xlate_linear2phy(uint64_t laddr, kv_phy_address *phy, bool verbose);
  static void access_read_physical(kv_phy_address paddr, unsigned len, void *data);
  static void access_write_physical(kv_phy_address paddr, unsigned len, void *data);
  static void access_read_linear(uint64_t laddr, unsigned len, unsigned curr_pl, unsigned xlate_rw,
                                 void *data);
  static void access_write_linear(uint64_t laddr, unsigned len, unsigned curr_pl, void *data);
  static uint8_t *getHostMemAddr(kv_phy_address ppf, unsigned rw);
  static bool CheckPDPTR(uint64_t cr3_val);
  static void TLB_flush();
  static void TLB_flushNonGlobal();
  static void TLB_invlpg(uint64_t laddr);
  // The walks: each returns the physical frame of laddr's 4 KiB page and fills
  // the page mask and the combined access bits (bit 1 R/W, bit 2 U/S, bit 8 G).
  static kv_phy_address translate_linear_legacy(uint64_t laddr, uint32_t &lpf_mask,
                                                uint32_t &combined_access, unsigned curr_pl,
                                                unsigned rw);
  static kv_phy_address translate_linear_PAE(uint64_t laddr, uint32_t &lpf_mask,
                                             uint32_t &combined_access, unsigned curr_pl,
                                             unsigned rw);
  static kv_phy_address translate_linear_long_mode(uint64_t laddr, uint32_t &lpf_mask,
                                                   uint32_t &combined_access, unsigned curr_pl,
                                                   unsigned rw);
  // -1 usable, 0 not present, 9 reserved bit; sets *nx_fault for a fetch from NX.
  static int check_entry_PAE(const char *name, uint64_t entry, uint64_t reserved, unsigned rw,
                             bool *nx_fault);
  [[noreturn]] static void page_fault(unsigned fault, uint64_t laddr, unsigned user, unsigned rw);
  // Checks four given page-directory-pointer entries; changes nothing.
  static bool CheckPDPTR(const uint64_t *pdptr);
  static kv_phy_address translate_guest_physical(kv_phy_address guest_paddr, uint64_t guest_laddr,
                                                 bool guest_laddr_valid, bool is_page_walk,
                                                 unsigned rw);
  static bool dbg_translate_guest_physical(kv_phy_address guest_paddr, kv_phy_address *phy,
                                           bool verbose);
  // Fills the paging entries (TLB flush, single-page invalidation) of the
  // frame's processor link table.
  static void paging_links(kv_cpu_links_t *links);
  // Local APIC routing of the processor's physical accesses: whether the
  // local APIC claims paddr, and its register accesses.
  static bool lapic_is_selected(kv_phy_address paddr);
  static void lapic_read(kv_phy_address paddr, unsigned len, void *data);
  static void lapic_write(kv_phy_address paddr, unsigned len, void *data);

  // Segment tests of legacy modes: true when the access is allowed.
  static bool write_virtual_checks(kv_segment_reg_t *seg, uint32_t offset, unsigned len);
  static bool read_virtual_checks(kv_segment_reg_t *seg, uint32_t offset, unsigned len);
  static bool execute_virtual_checks(kv_segment_reg_t *seg, uint32_t offset, unsigned len);
  // The exception of a segment violation: #SS for SS, else #GP.
  static unsigned int_number(unsigned seg) {
    return seg == KV_SEG_REG_SS ? KV_SS_EXCEPTION : KV_GP_EXCEPTION;
  }
  static const char *strseg(const kv_segment_reg_t *seg);

  // Guest data accessors. seg is a segment-register index, offset the
  // effective address; the public forms report to the framework, the
  // underscore workers do the access alone.
#define KV_DECLARE_VIRTUAL_ACCESSORS(pfx)                                                   \
  static uint8_t pfx##read_virtual_byte_32(unsigned seg, uint32_t offset);                   \
  static uint16_t pfx##read_virtual_word_32(unsigned seg, uint32_t offset);                  \
  static uint32_t pfx##read_virtual_dword_32(unsigned seg, uint32_t offset);                 \
  static uint64_t pfx##read_virtual_qword_32(unsigned seg, uint32_t offset);                 \
  static uint8_t pfx##read_virtual_byte_64(unsigned seg, uint64_t offset);                   \
  static uint16_t pfx##read_virtual_word_64(unsigned seg, uint64_t offset);                  \
  static uint32_t pfx##read_virtual_dword_64(unsigned seg, uint64_t offset);                 \
  static uint64_t pfx##read_virtual_qword_64(unsigned seg, uint64_t offset);                 \
  static void pfx##read_virtual_dqword_32(unsigned seg, uint32_t offset, kv_xmm_reg_t *data); \
  static void pfx##read_virtual_dqword_64(unsigned seg, uint64_t offset, kv_xmm_reg_t *data); \
  static void pfx##read_virtual_dqword_aligned_32(unsigned seg, uint32_t offset,             \
                                                  kv_xmm_reg_t *data);                       \
  static void pfx##read_virtual_dqword_aligned_64(unsigned seg, uint64_t offset,             \
                                                  kv_xmm_reg_t *data);                       \
  static void pfx##write_virtual_byte_32(unsigned seg, uint32_t offset, uint8_t data);       \
  static void pfx##write_virtual_word_32(unsigned seg, uint32_t offset, uint16_t data);      \
  static void pfx##write_virtual_dword_32(unsigned seg, uint32_t offset, uint32_t data);     \
  static void pfx##write_virtual_qword_32(unsigned seg, uint32_t offset, uint64_t data);     \
  static void pfx##write_virtual_byte_64(unsigned seg, uint64_t offset, uint8_t data);       \
  static void pfx##write_virtual_word_64(unsigned seg, uint64_t offset, uint16_t data);      \
  static void pfx##write_virtual_dword_64(unsigned seg, uint64_t offset, uint32_t data);     \
  static void pfx##write_virtual_qword_64(unsigned seg, uint64_t offset, uint64_t data);     \
  static void pfx##write_virtual_dqword_32(unsigned seg, uint32_t offset,                    \
                                           const kv_xmm_reg_t *data);                        \
  static void pfx##write_virtual_dqword_64(unsigned seg, uint64_t offset,                    \
                                           const kv_xmm_reg_t *data);                        \
  static void pfx##write_virtual_dqword_aligned_32(unsigned seg, uint32_t offset,            \
                                                   const kv_xmm_reg_t *data);                \
  static void pfx##write_virtual_dqword_aligned_64(unsigned seg, uint64_t offset,            \
                                                   const kv_xmm_reg_t *data);                \
  static uint8_t pfx##read_RMW_virtual_byte_32(unsigned seg, uint32_t offset);               \
  static uint16_t pfx##read_RMW_virtual_word_32(unsigned seg, uint32_t offset);              \
  static uint32_t pfx##read_RMW_virtual_dword_32(unsigned seg, uint32_t offset);             \
  static uint64_t pfx##read_RMW_virtual_qword_32(unsigned seg, uint32_t offset);             \
  static uint8_t pfx##read_RMW_virtual_byte_64(unsigned seg, uint64_t offset);               \
  static uint16_t pfx##read_RMW_virtual_word_64(unsigned seg, uint64_t offset);              \
  static uint32_t pfx##read_RMW_virtual_dword_64(unsigned seg, uint64_t offset);             \
  static uint64_t pfx##read_RMW_virtual_qword_64(unsigned seg, uint64_t offset);             \
  static void pfx##write_RMW_virtual_byte(uint8_t val);                                      \
  static void pfx##write_RMW_virtual_word(uint16_t val);                                     \
  static void pfx##write_RMW_virtual_dword(uint32_t val);                                    \
  static void pfx##write_RMW_virtual_qword(uint64_t val);                                    \
  static void pfx##write_new_stack_word_32(kv_segment_reg_t *seg, uint32_t offset,           \
                                           unsigned curr_pl, uint16_t data);                 \
  static void pfx##write_new_stack_dword_32(kv_segment_reg_t *seg, uint32_t offset,          \
                                            unsigned curr_pl, uint32_t data);                \
  static void pfx##write_new_stack_qword_32(kv_segment_reg_t *seg, uint32_t offset,          \
                                            unsigned curr_pl, uint64_t data);                \
  static void pfx##write_new_stack_word_64(uint64_t laddr, unsigned curr_pl, uint16_t data); \
  static void pfx##write_new_stack_dword_64(uint64_t laddr, unsigned curr_pl, uint32_t data);\
  static void pfx##write_new_stack_qword_64(uint64_t laddr, unsigned curr_pl, uint64_t data);
  KV_DECLARE_VIRTUAL_ACCESSORS()
  KV_DECLARE_VIRTUAL_ACCESSORS(_)
#undef KV_DECLARE_VIRTUAL_ACCESSORS

  // System accesses (descriptor tables, TSS): privilege 0, no framework call.
  static uint8_t system_read_byte(uint64_t laddr);
  static uint16_t system_read_word(uint64_t laddr);
  static uint32_t system_read_dword(uint64_t laddr);
  static uint64_t system_read_qword(uint64_t laddr);
  static void system_write_byte(uint64_t laddr, uint8_t data);
  static void system_write_word(uint64_t laddr, uint16_t data);
  static void system_write_dword(uint64_t laddr, uint32_t data);
  static uint8_t *v2h_read_byte(uint64_t laddr, unsigned user);
  static uint8_t *v2h_write_byte(uint64_t laddr, unsigned user);

  // Register dump.
  static void debug(uint64_t offset);

  // x87 tag-word conversions.
  static uint8_t pack_FPU_TW(uint16_t twd);
  static uint16_t unpack_FPU_TW(uint16_t tag_byte);

  // x87 instruction frame (fpu/fpu.cc, fpu/ferr.cc).
  // #NM for CR0.EM or CR0.TS, then, when asked, pending-error delivery.
  static void prepareFPU(kvInstruction_c *i, unsigned check_pending_exceptions = 1);
  // A pending x87 error (ES): #MF with CR0.NE; without it the MS-DOS
  // compatible path, interrupt line 13, after which the instruction runs.
  static void FPU_check_pending_exceptions();
  // FCOMI/FUCOMI and the SSE scalar compares: a float_relation to ZF, PF, CF.
  static void write_eflags_fpu_compare(int float_relation);
  // FOP, FIP, FCS and, for memory forms, FDP and FDS from the instruction.
  static void FPU_update_last_instruction(kvInstruction_c *i);
  // Folds soft-float flags (or a stack-fault pseudo-flag) into the status
  // word; returns the unmasked ones that forbid writing the result.
  static unsigned FPU_exception(kvInstruction_c *i, unsigned exception, unsigned is_store);
  static void FPU_stack_overflow(kvInstruction_c *i);
  static void FPU_stack_underflow(kvInstruction_c *i, int stnr, int pop_stack);
  // The 14- or 28-byte environment image; both return the address behind it.
  static uint64_t fpu_save_environment(kvInstruction_c *i);
  static uint64_t fpu_load_environment(kvInstruction_c *i);
  // Diagnostic dump of the x87 state on standard error.
  static void print_state_FPU();
  // The MMX frame (cpu/mmx.cc): the CR0 and pending-error checks, and the
  // switch of the x87 registers to MMX use (TOP 0, every tag valid).
  static void prepareMMX();
  static void prepareFPU2MMX();
  static void print_state_MMX();

  // VMX.
  static void init_VMCS();
  static bool vmcs_field_supported(uint32_t encoding);
  static void set_VMCSPTR(uint64_t vmxptr);
  // The saved state's VMX lists, and the VMCS pointer checked and its host
  // pointer derived after a restore (cpu/vmx_state.cc).
  static void register_vmx_state(class kv_param_c *parent);
  static void vmx_after_restore();
  [[noreturn]] static void VMexit(kvInstruction_c *i, uint32_t reason, uint64_t qualification);
  // Fields of the current VMCS (cpu/vmcs.cc); callers pass supported encodings.
  static uint16_t VMread16(uint32_t encoding);
  static uint32_t VMread32(uint32_t encoding);
  static uint64_t VMread64(uint32_t encoding);
  static void VMwrite16(uint32_t encoding, uint16_t value);
  static void VMwrite32(uint32_t encoding, uint32_t value);
  static void VMwrite64(uint32_t encoding, uint64_t value);
  // Outcomes of the VMX instructions: the flags and the VM-instruction error.
  static void VMsucceed();
  static void VMfailInvalid();
  static void VMfailValid(unsigned error);
  static void VMfail(unsigned error);
  // VM entry (cpu/vmx_entry.cc): the control and host-state checks fill
  // the VMCS cache; each returns 0 or the VM-instruction error.
  static uint32_t VMenterLoadCheckVmControls();
  static uint32_t VMenterLoadCheckHostState();
  // The guest-state checks, then its loading (cpu/vmx_guest_state.cc): 0
  // once loaded, else non-zero with the entry-failure qualification set.
  static uint32_t VMenterLoadCheckGuestState(uint64_t *qualification);
  static void VMenterInjectEvents();
  // MSR lists of 16-byte entries: 0, or the 1-based number of the entry
  // that failed.
  static uint32_t LoadMSRs(uint32_t count, uint64_t address);
  static uint32_t StoreMSRs(uint32_t count, uint64_t address);
  // The two halves of a VM exit (cpu/vmx_exit.cc).
  static void VMexitSaveGuestState();
  static void VMexitLoadHostState();
  [[noreturn]] static void VMabort(uint32_t code);
  // Intercept tests: return at once outside a VMX guest; an exit does not return.
  static void VMexit_ExtInterrupt();
  static void VMexit_Event(kvInstruction_c *i, unsigned type, unsigned vector, unsigned error_code,
                           bool error_code_valid, uint64_t qualification);
  static void VMexit_TripleFault();
  static void VMexit_TaskSwitch(kvInstruction_c *i, uint16_t tss_selector, unsigned source);
  static void VMexit_Instruction(kvInstruction_c *i, uint32_t reason);
  static void VMexit_HLT(kvInstruction_c *i);
  static void VMexit_PAUSE(kvInstruction_c *i);
  static void VMexit_RDPMC(kvInstruction_c *i);
  static void VMexit_MONITOR(kvInstruction_c *i);
  static void VMexit_MWAIT(kvInstruction_c *i);
  static void VMexit_RDTSC(kvInstruction_c *i);
  static void VMexit_INVLPG(kvInstruction_c *i, uint64_t laddr);
  static void VMexit_WBINVD(kvInstruction_c *i);
  static void VMexit_IO(kvInstruction_c *i, unsigned port, unsigned len);
  static void VMexit_MSR(kvInstruction_c *i, unsigned op, uint32_t msr);
  static uint64_t VMexit_CR0_Write(kvInstruction_c *i, uint64_t value);
  static uint64_t VMexit_CR4_Write(kvInstruction_c *i, uint64_t value);
  static void VMexit_CR3_Write(kvInstruction_c *i, uint64_t value);
  static void VMexit_CR3_Read(kvInstruction_c *i);
  static void VMexit_CR8_Read(kvInstruction_c *i);
  static void VMexit_CR8_Write(kvInstruction_c *i);
  static void VMexit_DR_Access(kvInstruction_c *i, unsigned read);
  static bool VMexit_CLTS(kvInstruction_c *i);
  static uint32_t VMexit_LMSW(kvInstruction_c *i, uint32_t msw);
  static uint64_t VMX_TSC_Offset();
  static bool is_virtual_apic_page(kv_phy_address paddr);
  static uint16_t VMX_Get_Current_VPID();
  static void VMX_Virtual_Apic_Read(kv_phy_address paddr, unsigned len, void *data);
  static void VMX_Virtual_Apic_Write(kv_phy_address paddr, unsigned len, void *data);
  static uint32_t VMX_Read_VTPR();
  static void VMX_Write_VTPR(uint8_t vtpr);

  // ------------------------------------------------ integer-handler support
  // The sixteen conditions in encoding order: O NO B NB Z NZ BE NBE S NS P
  // NP L NL LE NLE. Reading them changes no flag state.
  // Inline, so that a handler for one condition code tests only its flags.
  static inline bool condition(unsigned cc);
  // The same as 0 or 1 from the inline readers alone, or -1 where a flag it
  // needs must come from get_CFLazy or get_OFLazy (the conditional jumps
  // then run the whole test out of line and keep their common path frameless).
  static inline int condition_inline(unsigned cc);
  template <bool kInlineOnly>
  static inline int condition_eval(unsigned cc);
  template <bool kInlineOnly>
  static int cf_read() {
    if (!(kv_cpu.lf_flags_status & EFlagsCFMask)) return kv_cpu.eflags & EFlagsCFMask;
    const kv_lf_flags_entry &f = kv_cpu.oszapc;
    if (KV_LIKELY(lf_is_sub(f.instr))) return f.op1 < f.op2;
    if (lf_is_add(f.instr)) return f.result < f.op1;
    return kInlineOnly ? -1 : (int)get_CFLazy();
  }
  template <bool kInlineOnly>
  static int of_read() {
    if (!(kv_cpu.lf_flags_status & EFlagsOFMask)) return (kv_cpu.eflags >> 11) & 1;
    return kInlineOnly ? -1 : (int)get_OFLazy();
  }
  // Stack primitives through SS: RSP in 64-bit mode, else ESP or SP by the
  // SS descriptor's d_b. The access comes first, so a fault leaves RSP as it was.
  static void push_16(uint16_t value);
  static void push_32(uint32_t value);
  static void push_64(uint64_t value);
  static uint16_t pop_16();
  static uint32_t pop_32();
  static uint64_t pop_64();
  // Bracket of a handler that moves RSP and may fault afterwards: a fault in
  // between restarts the instruction with RSP from prev_rsp.
  static void speculative_rsp_begin() {
    kv_cpu.speculative_rsp = 1;
    kv_cpu.prev_rsp = kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx;
  }
  static void speculative_rsp_commit() { kv_cpu.speculative_rsp = 0; }
  // Bits of the event word raised or lowered by one read-modify-write
  // instruction on the host, where the volatile word would otherwise cost a
  // load, an operation and a store, and a bit a signal handler sets in
  // between could be lost.
  template <uint32_t kBits>
  static void raise_event_bits() {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("orl %1, %0" : "+m"(kv_cpu.async_event) : "i"(kBits));
#else
    kv_cpu.async_event |= kBits;
#endif
  }
  template <uint32_t kBits>
  static void lower_event_bits() {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("andl %1, %0" : "+m"(kv_cpu.async_event) : "i"(~kBits));
#else
    kv_cpu.async_event &= ~kBits;
#endif
  }
  // A handler that changed RIP ends the current decoded trace.
  static void stop_trace() { raise_event_bits<KV_ASYNC_EVENT_STOP_TRACE>(); }
  static void mark_request() { raise_event_bits<KV_ASYNC_EVENT_REQUEST>(); }
  static void unmark_request() { lower_event_bits<KV_ASYNC_EVENT_REQUEST>(); }

  // Instruction handlers, generated from the opcode table's source list.
#if __has_include("cpu/kv_handler_decls.inc")
#include "cpu/kv_handler_decls.inc"
#endif

 private:
  static void set_eflags_bit(uint32_t mask, unsigned v) {
    kv_cpu.eflags = (kv_cpu.eflags & ~mask) | (v ? mask : 0);
  }
};

template <bool kInlineOnly>
inline int kv_cpu_c::condition_eval(unsigned cc) {
  int taken;
  const unsigned kind = (cc >> 1) & 7;
  if (kind == 2) return get_ZF() ? !(cc & 1) : (cc & 1);
  // BE, L and LE after SUB or CMP, with every flag they read still pending:
  // the unsigned or signed order of the operands, which sign extension keeps
  // at every size.
  if (kind == 3 || kind == 6 || kind == 7) {
    const uint32_t need = kind == 3 ? EFlagsCFMask | EFlagsZFMask
                          : kind == 6 ? EFlagsSFMask | EFlagsOFMask
                                      : EFlagsZFMask | EFlagsSFMask | EFlagsOFMask;
    const kv_lf_flags_entry &f = kv_cpu.oszapc;
    if ((kv_cpu.lf_flags_status & need) == need && lf_is_sub(f.instr)) {
      if (kind == 3)
        taken = f.op1 <= f.op2;
      else if (kind == 6)
        taken = (int64_t)f.op1 < (int64_t)f.op2;
      else
        taken = (int64_t)f.op1 <= (int64_t)f.op2;
      return taken ^ (int)(cc & 1);
    }
  }
  switch (kind) {
    case 0: taken = of_read<kInlineOnly>(); break;
    case 1: taken = cf_read<kInlineOnly>(); break;
    case 2: taken = get_ZF() != 0; break;
    case 3:
      taken = cf_read<kInlineOnly>();
      if (taken == 0) taken = get_ZF() != 0;
      break;
    case 4: taken = get_SF() != 0; break;
    case 5: taken = get_PF() != 0; break;
    case 6:
      taken = of_read<kInlineOnly>();
      if (taken >= 0) taken ^= (int)getB_SF();
      break;
    default:
      if (get_ZF()) {
        taken = 1;
      } else {
        taken = of_read<kInlineOnly>();
        if (taken >= 0) taken ^= (int)getB_SF();
      }
      break;
  }
  if (kInlineOnly && taken < 0) return -1;
  return taken ^ (int)(cc & 1);
}

inline bool kv_cpu_c::condition(unsigned cc) { return condition_eval<false>(cc) != 0; }
inline int kv_cpu_c::condition_inline(unsigned cc) { return condition_eval<true>(cc); }

#endif
