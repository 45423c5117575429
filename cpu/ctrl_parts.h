// Operations of the VMX extension that the control,
// processor-control and port instructions call. Each is referenced weakly by
// its symbol: null while its part is not linked, which also means no VMX
// guest can exist and no intercept applies. A definition binds unchanged.
#ifndef KV_CPU_CTRL_PARTS_H
#define KV_CPU_CTRL_PARTS_H

#include <cstdint>

// Gives callers plain functions that bind straight to member functions of kv_cpu_c through their
// mangled symbol names. The wrappers take no object argument, so the members behind them have to
// be static. Because an unlinked function has a null address, a caller tests the function's name
// before calling it. The forward declaration is enough here, as instructions are passed by
// pointer.
class kvInstruction_c;

// The asm label replaces the linker name, so name is just the identifier used in C++ source.
// Neither compiler nor linker compares ret and the argument list with the symbol; they have to be
// kept in step with the real member by hand.
#define KV_CTRL_PART(ret, name, sym, ...) \
  extern "C" ret name(__VA_ARGS__) __asm__(sym) __attribute__((weak));

// How a symbol reads: 8 and 16 are the lengths of kv_cpu_c and VMexit_CR0_Write,
// P15kvInstruction_c is the pointer argument and m is unsigned long. Below, j is unsigned int, h
// is unsigned char and v is an empty list. The return type is not encoded, so a wrong one still
// links.
KV_CTRL_PART(uint64_t, kv_part_VMexit_CR0_Write,
             "_ZN8kv_cpu_c16VMexit_CR0_WriteEP15kvInstruction_cm", kvInstruction_c *, uint64_t)
KV_CTRL_PART(uint64_t, kv_part_VMexit_CR4_Write,
             "_ZN8kv_cpu_c16VMexit_CR4_WriteEP15kvInstruction_cm", kvInstruction_c *, uint64_t)
KV_CTRL_PART(void, kv_part_VMexit_CR3_Write, "_ZN8kv_cpu_c16VMexit_CR3_WriteEP15kvInstruction_cm",
             kvInstruction_c *, uint64_t)
KV_CTRL_PART(void, kv_part_VMexit_CR3_Read, "_ZN8kv_cpu_c15VMexit_CR3_ReadEP15kvInstruction_c",
             kvInstruction_c *)
KV_CTRL_PART(void, kv_part_VMexit_CR8_Read, "_ZN8kv_cpu_c15VMexit_CR8_ReadEP15kvInstruction_c",
             kvInstruction_c *)
KV_CTRL_PART(void, kv_part_VMexit_CR8_Write, "_ZN8kv_cpu_c16VMexit_CR8_WriteEP15kvInstruction_c",
             kvInstruction_c *)
KV_CTRL_PART(void, kv_part_VMexit_DR_Access,
             "_ZN8kv_cpu_c16VMexit_DR_AccessEP15kvInstruction_cj", kvInstruction_c *, unsigned)
KV_CTRL_PART(bool, kv_part_VMexit_CLTS, "_ZN8kv_cpu_c11VMexit_CLTSEP15kvInstruction_c",
             kvInstruction_c *)
KV_CTRL_PART(uint32_t, kv_part_VMexit_LMSW, "_ZN8kv_cpu_c11VMexit_LMSWEP15kvInstruction_cj",
             kvInstruction_c *, uint32_t)
KV_CTRL_PART(uint32_t, kv_part_VMX_Read_VTPR, "_ZN8kv_cpu_c13VMX_Read_VTPREv", void)
KV_CTRL_PART(void, kv_part_VMX_Write_VTPR, "_ZN8kv_cpu_c14VMX_Write_VTPREh", uint8_t)
KV_CTRL_PART(void, kv_part_VMexit_PAUSE, "_ZN8kv_cpu_c12VMexit_PAUSEEP15kvInstruction_c",
             kvInstruction_c *)
KV_CTRL_PART(void, kv_part_VMexit_RDPMC, "_ZN8kv_cpu_c12VMexit_RDPMCEP15kvInstruction_c",
             kvInstruction_c *)
KV_CTRL_PART(void, kv_part_VMexit_RDTSC, "_ZN8kv_cpu_c12VMexit_RDTSCEP15kvInstruction_c",
             kvInstruction_c *)
KV_CTRL_PART(void, kv_part_VMexit_MONITOR, "_ZN8kv_cpu_c14VMexit_MONITOREP15kvInstruction_c",
             kvInstruction_c *)
KV_CTRL_PART(void, kv_part_VMexit_MWAIT, "_ZN8kv_cpu_c12VMexit_MWAITEP15kvInstruction_c",
             kvInstruction_c *)
KV_CTRL_PART(void, kv_part_VMexit_WBINVD, "_ZN8kv_cpu_c13VMexit_WBINVDEP15kvInstruction_c",
             kvInstruction_c *)
KV_CTRL_PART(uint64_t, kv_part_VMX_TSC_Offset, "_ZN8kv_cpu_c14VMX_TSC_OffsetEv", void)
KV_CTRL_PART(void, kv_part_VMexit_MSR, "_ZN8kv_cpu_c10VMexit_MSREP15kvInstruction_cjj",
             kvInstruction_c *, unsigned, uint32_t)

#undef KV_CTRL_PART

#endif
