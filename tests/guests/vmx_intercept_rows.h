/* Intercept table, shared by the guest (vmx_entry.c) and its test
   (tests/cpu/vmx_entry_guest_test.cc). Each row starts from the baseline
   64-bit nested guest (vmx_entry_rows.h), ORs PROC into the primary
   controls (and sets SECONDARY with its enable bit), writes two fields,
   starts the snippet SNIP of vmx_entry_lm.S with RAX and RCX given, and
   prints "name: exit RRRRRRRR Q L" with the reason, the qualification less
   the address QBASE and the instruction length. Every snippet ends in
   CPUID, so a row whose control is clear exits with reason 0A. XFIELD is a
   VMCS field printed as "name+: =HEX" less the address XBASE. Values and
   bases use the symbols of vmx_entry_rows.h or vmx_abs0 (address 0). */
#ifndef KV_VMX_INTERCEPT_ROWS_H
#define KV_VMX_INTERCEPT_ROWS_H

#include "vmx_entry_rows.h"

/* Feeds one list of intercept cases to whatever macro is passed as X, so running a case and
   checking its outcome can use the same row and stay in step. PROC, SECONDARY and the two field
   writes set up the exit, the snippet triggers it, and the outcome and XFIELD columns state the
   result. The 0x7F0000xx symbols fill value columns. This one goes with field 0x2004: the page
   needs the read and write bits of MSR C0000080 set and the read bit of C0000081 clear, while
   40000000 lies outside both bitmap ranges and exits regardless. */
#define VMX_V_MSR_BITMAP 0x7F000020u
/* Goes into field 0x2000 and covers ports 0 to 7FFF, one bit per port, consulted only when primary
   control bit 25 is set. The rows need the bit of port 80 set (byte 10 hex, bit 0) and that of
   port 81 clear (same byte, bit 1). The OUT to port 80 then gives qualification 800040: the port
   in the upper 16 bits, bit 6 for an immediate port, and zero size and direction bits for a
   one-byte OUT. */
#define VMX_V_IO_BITMAP_A 0x7F000021u
/* Goes into field 0x2002 and covers ports 8000 to FFFF, so port 8000 is bit 0 of its first byte
   and has to be set. An access exits if the bit of any port it touches is set: the word OUT at
   7FFF also touches 8000, so this page causes the exit although the access starts in the range of
   the other bitmap. The qualification still names the first port, 7FFF0001, where the low 1 means
   two bytes. */
#define VMX_V_IO_BITMAP_B 0x7F000022u
/* Used as a physical address in field 0x2014 and, in "apic-access-delivery", also as the IDT base
   in field 0x6818, which is a linear address. One value serves both only while the nested guest's
   page tables map that linear address to the same physical page. Delivering INT3 reads gate 3 at 3
   * 16 = 30 hex, and access type 3 (event delivery) in bits 15:12 makes the qualification 3030.
   The plain read at offset 20 has type 0, hence 20. */
#define VMX_V_APIC_ACCESS 0x7F000023u
/* Written to guest CR0 (field 0x6800) so that the nested guest starts with TS set. With TS owned
   by the mask (8 in field 0x6000) but clear in the read shadow, CLTS neither exits nor changes the
   real bit. The row proves this by reading CR0 back as E0000039, which still contains 8; had CLTS
   taken effect, the result would be E0000031. With the shadow bit set, as in "clts-shadow-ts", the
   same instruction exits. */
#define VMX_V_GUEST_CR0_TS 0x7F000024u
/* Loaded into the first CR3-target value (field 0x6008), with the target count in field 0x400A set
   to 1; with a count of 0 the target would be ignored. A CR3 write exits under control bit 15
   unless the value written equals a counted target, so this must be exactly what s_cr3_write
   loads. The same snippet without a target exits with qualification 303: control register 3, a
   move to it, from register 3 (RBX). */
#define VMX_V_GUEST_CR3 0x7F000025u
/* An IDT base that the nested guest's own paging must translate but the EPT must not map. If the
   guest's paging failed first, the result would be a page fault instead of exit 30. Qualification
   181 records this: bit 0 is a read, bit 7 a valid linear address, and bit 8 says the fault hit
   the final address, not a paging-structure access. The interrupted INT3 shows up in field 0x4408
   as 80000603: valid, type 6, vector 3. */
#define VMX_V_BEYOND_EPT 0x7F000026u
/* Not a VMCS encoding: those fit in 15 bits, so 0x10000 cannot clash with a real field, and code
   that handles XFIELD has to recognise it before any VMREAD. The processor does not save general
   registers in the VMCS at an exit, so the value must be captured before the exit path reuses RAX.
   The closing CPUID exits before it writes its results, which is why "x2apic-tpr-msr" can still
   find 30 there. */
#define VMX_GUEST_RAX 0x10000u /* XFIELD: the nested guest's RAX at the exit */
/* Like VMX_GUEST_RAX, a register selector above the VMCS encoding range, taken from the registers
   saved at the exit. "rdtsc-offset" uses it because RDTSC returns the high half of the counter in
   EDX and the low half in EAX. The low half differs from run to run, so only the high half can be
   compared with a fixed string. CPUID would overwrite RDX if it completed, but it exits first. */
#define VMX_GUEST_RDX 0x10003u /* XFIELD: its RDX */
/* Selects a different starting state rather than naming a field, so code that applies F1 must test
   for it before any VMWRITE; its V1 is 0. "task-switch-32" needs it because 64-bit mode has no
   hardware task switching. No control bit is set, since task switches exit unconditionally.
   Qualification 80000040 is source 2 (a JMP) in bits 31:30 with TSS selector 40, and length 7 is
   the far jump: opcode, 4-byte offset and 2-byte selector. */
#define VMX_SETUP_32 0x50000u  /* F1: the 32-bit PAE nested guest */
/* Goes into field 0x2010 and takes effect through primary control bit 3; bit 12 has to stay clear,
   or RDTSC would exit with reason 10 as in the "rdtsc" row. The processor adds it to the counter
   as a 64-bit value. To print 10000 for RDX, the sum must lie from 10000 00000000 up to 10000
   FFFFFFFF hex when RDTSC runs, so the offset has to suit the current counter and leave room for
   the time until the snippet executes. */
#define VMX_V_TSC_OFFSET 0x7F000027u

/* X(name, snip, proc, secondary, f1, v1, f2, v2, rax, rcx, qbase, outcome, xfield, xbase, xvalue) */
#define VMX_INTERCEPT_ROWS(X)                                                                     \
  X("pause", s_pause, 1u << 30, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0, "exit 00000028 0 2", \
    VMX_NONE, vmx_abs0, "")                                                                       \
  X("pause-clear", s_pause, 0, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0, "exit 0000000A 0 2",  \
    VMX_NONE, vmx_abs0, "")                                                                       \
  X("invlpg", s_invlpg, 1u << 9, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0,                     \
    "exit 0000000E 1000 8", VMX_NONE, vmx_abs0, "")                                               \
  X("invlpg-clear", s_invlpg, 0, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0,                     \
    "exit 0000000A 0 2", VMX_NONE, vmx_abs0, "")                                                  \
  X("rdtsc", s_rdtsc, 1u << 12, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0, "exit 00000010 0 2", \
    VMX_NONE, vmx_abs0, "")                                                                       \
  X("rdtscp", s_rdtscp, 1u << 12, 8, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0,                    \
    "exit 00000033 0 3", VMX_NONE, vmx_abs0, "")                                                  \
  X("rdtsc-offset", s_rdtsc, 1u << 3, 0, 0x2010, VMX_V_TSC_OFFSET, VMX_NONE, 0, 0, 0, vmx_abs0,    \
    "exit 0000000A 0 2", VMX_GUEST_RDX, vmx_abs0, "=10000")                                       \
  X("rdpmc", s_rdpmc, 1u << 11, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0, "exit 0000000F 0 2", \
    VMX_NONE, vmx_abs0, "")                                                                       \
  X("monitor", s_monitor, 1u << 29, 0, VMX_NONE, 0, VMX_NONE, 0, 0x3000, 0, vmx_abs0,             \
    "exit 00000027 0 3", VMX_NONE, vmx_abs0, "")                                                  \
  X("mwait-armed", s_monitor, 1u << 10, 0, VMX_NONE, 0, VMX_NONE, 0, 0x3000, 0, vmx_abs0,         \
    "exit 00000024 1 3", VMX_NONE, vmx_abs0, "")                                                  \
  X("mwait-not-armed", s_mwait, 1u << 10, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0,            \
    "exit 00000024 0 3", VMX_NONE, vmx_abs0, "")                                                  \
  X("wbinvd", s_wbinvd, 0, 1u << 6, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0,                     \
    "exit 00000036 0 2", VMX_NONE, vmx_abs0, "")                                                  \
  X("wbinvd-clear", s_wbinvd, 0, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0,                     \
    "exit 0000000A 0 2", VMX_NONE, vmx_abs0, "")                                                  \
  X("cr3-read", s_cr3_read, 1u << 16, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0,                \
    "exit 0000001C 313 3", VMX_NONE, vmx_abs0, "")                                                \
  X("cr3-write", s_cr3_write, 1u << 15, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0,              \
    "exit 0000001C 303 3", VMX_NONE, vmx_abs0, "")                                                \
  X("cr3-write-target", s_cr3_write, 1u << 15, 0, 0x400A, 1, 0x6008, VMX_V_GUEST_CR3, 0, 0,       \
    vmx_abs0, "exit 0000000A 0 2", VMX_NONE, vmx_abs0, "")                                        \
  X("cr8-read", s_cr8_read, 1u << 20, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0,                \
    "exit 0000001C 318 4", VMX_NONE, vmx_abs0, "")                                                \
  X("cr8-write", s_cr8_write, 1u << 19, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0,              \
    "exit 0000001C 308 4", VMX_NONE, vmx_abs0, "")                                                \
  X("cr8-read-tpr-shadow", s_cr8_read, 1u << 21, 0, 0x2012, VMX_V_VAPIC, VMX_NONE, 0, 0, 0,       \
    vmx_abs0, "exit 0000000A 0 2", VMX_NONE, vmx_abs0, "")                                        \
  X("cr0-write-masked", s_cr0_ts, 0, 0, 0x6000, 8, VMX_NONE, 0, 0, 0, vmx_abs0,                   \
    "exit 0000001C 300 3", VMX_NONE, vmx_abs0, "")                                                \
  X("cr0-write-unmasked", s_cr0_am, 0, 0, 0x6000, 8, VMX_NONE, 0, 0, 0, vmx_abs0,                 \
    "exit 0000000A 0 2", 0x6800, vmx_abs0, "=E0040031")                                           \
  X("cr4-write-masked", s_cr4_write, 0, 0, 0x6002, 0x200, VMX_NONE, 0, 0, 0, vmx_abs0,            \
    "exit 0000001C 304 3", VMX_NONE, vmx_abs0, "")                                                \
  X("clts-shadow-ts", s_clts, 0, 0, 0x6000, 8, 0x6004, 8, 0, 0, vmx_abs0, "exit 0000001C 20 2",   \
    VMX_NONE, vmx_abs0, "")                                                                       \
  X("clts-shadow-clear", s_clts, 0, 0, 0x6000, 8, 0x6800, VMX_V_GUEST_CR0_TS, 0, 0, vmx_abs0,     \
    "exit 0000000A 0 2", 0x6800, vmx_abs0, "=E0000039")                                           \
  X("lmsw-register", s_lmsw_reg, 0, 0, 0x6000, 2, VMX_NONE, 0, 3, 0, vmx_abs0,                    \
    "exit 0000001C 30030 3", VMX_NONE, vmx_abs0, "")                                              \
  X("lmsw-memory", s_lmsw_mem, 0, 0, 0x6000, 2, VMX_NONE, 0, 0, 0, vmx_abs0,                      \
    "exit 0000001C 30070 8", 0x640A, lmsw_word, "=0")                                             \
  X("dr7-read", s_dr7_read, 1u << 23, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0,                \
    "exit 0000001D 317 3", VMX_NONE, vmx_abs0, "")                                                \
  X("rdmsr-efer-bit-set", s_rdmsr, 1u << 28, 0, 0x2004, VMX_V_MSR_BITMAP, VMX_NONE, 0, 0,         \
    0xC0000080u, vmx_abs0, "exit 0000001F 0 2", VMX_NONE, vmx_abs0, "")                           \
  X("rdmsr-star-bit-clear", s_rdmsr, 1u << 28, 0, 0x2004, VMX_V_MSR_BITMAP, VMX_NONE, 0, 0,       \
    0xC0000081u, vmx_abs0, "exit 0000000A 0 2", VMX_NONE, vmx_abs0, "")                           \
  X("rdmsr-no-bitmaps", s_rdmsr, 0, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 0xC0000081u, vmx_abs0,        \
    "exit 0000001F 0 2", VMX_NONE, vmx_abs0, "")                                                  \
  X("wrmsr-efer-bit-set", s_wrmsr, 1u << 28, 0, 0x2004, VMX_V_MSR_BITMAP, VMX_NONE, 0, 0x500,     \
    0xC0000080u, vmx_abs0, "exit 00000020 0 2", VMX_NONE, vmx_abs0, "")                           \
  X("rdmsr-0x40000000", s_rdmsr, 1u << 28, 0, 0x2004, VMX_V_MSR_BITMAP, VMX_NONE, 0, 0,           \
    0x40000000u, vmx_abs0, "exit 0000001F 0 2", VMX_NONE, vmx_abs0, "")                           \
  X("out-imm-bitmap-a", s_out_80, 1u << 25, 0, 0x2000, VMX_V_IO_BITMAP_A, 0x2002,                 \
    VMX_V_IO_BITMAP_B, 0, 0, vmx_abs0, "exit 0000001E 800040 2", VMX_NONE, vmx_abs0, "")          \
  X("out-dx-bitmap-b", s_out_dx_8000, 1u << 25, 0, 0x2000, VMX_V_IO_BITMAP_A, 0x2002,             \
    VMX_V_IO_BITMAP_B, 0, 0, vmx_abs0, "exit 0000001E 80000000 1", VMX_NONE, vmx_abs0, "")        \
  X("in-dx-bitmap-clear-port", s_in_dx_81, 1u << 25, 0, 0x2000, VMX_V_IO_BITMAP_A, 0x2002,        \
    VMX_V_IO_BITMAP_B, 0, 0, vmx_abs0, "exit 0000000A 0 2", VMX_NONE, vmx_abs0, "")               \
  X("in-dx-unconditional", s_in_dx_81, 1u << 24, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0,     \
    "exit 0000001E 810008 1", VMX_NONE, vmx_abs0, "")                                             \
  X("outw-0xffff-wraps", s_outw_ffff, 1u << 25, 0, 0x2000, VMX_V_ZERO_PAGE, 0x2002,               \
    VMX_V_ZERO_PAGE, 0, 0, vmx_abs0, "exit 0000001E FFFF0001 2", VMX_NONE, vmx_abs0, "")          \
  X("outw-0x7fff-into-b", s_outw_7fff, 1u << 25, 0, 0x2000, VMX_V_ZERO_PAGE, 0x2002,              \
    VMX_V_IO_BITMAP_B, 0, 0, vmx_abs0, "exit 0000001E 7FFF0001 2", VMX_NONE, vmx_abs0, "")        \
  X("rep-insb", s_rep_insb, 1u << 24, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 1, vmx_abs0,                \
    "exit 0000001E 810038 2", 0x640A, vmx_abs0, "=3000")                                          \
  X("rep-insb-info", s_rep_insb, 1u << 24, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 1, vmx_abs0,           \
    "exit 0000001E 810038 2", 0x440E, vmx_abs0, "=100")                                           \
  X("outsb-fs", s_outsb_fs, 1u << 24, 0, 0x680E, 0x100, VMX_NONE, 0, 0, 0, vmx_abs0,              \
    "exit 0000001E 810010 2", 0x640A, vmx_abs0, "=3110")                                          \
  X("outsb-fs-info", s_outsb_fs, 1u << 24, 0, 0x680E, 0x100, VMX_NONE, 0, 0, 0, vmx_abs0,         \
    "exit 0000001E 810010 2", 0x440E, vmx_abs0, "=20100")                                         \
  X("sgdt", s_sgdt, 0, 1u << 2, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0,                         \
    "exit 0000002E 3000 8", 0x440E, vmx_abs0, "=8418100")                                         \
  X("sgdt-clear", s_sgdt, 0, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0, "exit 0000000A 0 2",    \
    VMX_NONE, vmx_abs0, "")                                                                       \
  X("sldt", s_sldt, 0, 1u << 2, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0,                         \
    "exit 0000002F 0 4", 0x440E, vmx_abs0, "=400")                                                \
  X("vmcall", s_vmcall, 0, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0, "exit 00000012 0 3",      \
    VMX_NONE, vmx_abs0, "")                                                                       \
  X("vmread-register", s_vmread, 0, 0, VMX_NONE, 0, VMX_NONE, 0, 0x4400, 0, vmx_abs0,             \
    "exit 00000017 0 3", 0x440E, vmx_abs0, "=418")                                                \
  X("vmptrld-rip-relative", s_vmptrld_rip, 0, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 0, s_vmptrld_rip_end, \
    "exit 00000015 100 7", 0x440E, vmx_abs0, "=8418100")                                          \
  X("invept-displacement", s_invept, 0, 0, VMX_NONE, 0, VMX_NONE, 0, 0x3000, 0, vmx_abs0,         \
    "exit 00000032 FFFFFFFFFFFFFFF0 6", 0x440E, vmx_abs0, "=30418100")                            \
  X("vmclear", s_vmclear, 0, 0, VMX_NONE, 0, VMX_NONE, 0, 0x3000, 0, vmx_abs0,                   \
    "exit 00000013 8 5", 0x440E, vmx_abs0, "=418100")                                             \
  X("vmptrst", s_vmptrst, 0, 0, VMX_NONE, 0, VMX_NONE, 0, 0x3000, 0, vmx_abs0,                   \
    "exit 00000016 0 3", 0x440E, vmx_abs0, "=418100")                                             \
  X("vmwrite-memory", s_vmwrite, 0, 0, VMX_NONE, 0, VMX_NONE, 0, 0x3000, 0, vmx_abs0,            \
    "exit 00000019 10 4", 0x440E, vmx_abs0, "=20418100")                                          \
  X("vmxon", s_vmxon, 0, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0, "exit 0000001B 3000 9",     \
    0x440E, vmx_abs0, "=8418100")                                                                 \
  X("invvpid", s_invvpid, 0, 0, VMX_NONE, 0, VMX_NONE, 0, 0x3000, 0, vmx_abs0,                   \
    "exit 00000035 0 5", 0x440E, vmx_abs0, "=20418100")                                           \
  X("vmresume", s_vmresume, 0, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0, "exit 00000018 0 3",  \
    VMX_NONE, vmx_abs0, "")                                                                       \
  X("task-switch-32", s_task32, 0, 0, VMX_SETUP_32, 0, VMX_NONE, 0, 0, 0, vmx_abs0,               \
    "exit 00000009 80000040 7", VMX_NONE, vmx_abs0, "")                                           \
  X("triple-fault", s_ud2, 0, 0, 0x4812, 0, VMX_NONE, 0, 0, 0, vmx_abs0, "exit 00000002 0 0",     \
    VMX_NONE, vmx_abs0, "")                                                                       \
  X("ud2-bitmap", s_ud2, 0, 0, 0x4004, 1u << 6, VMX_NONE, 0, 0, 0, vmx_abs0, "exit 00000000 0 0", \
    0x4404, vmx_abs0, "=80000306")                                                                \
  X("gp-error-code", s_bad_ds, 0, 0, 0x4004, 1u << 13, VMX_NONE, 0, 0, 0, vmx_abs0,               \
    "exit 00000000 0 0", 0x4406, vmx_abs0, "=1230")                                               \
  X("gp-info", s_bad_ds, 0, 0, 0x4004, 1u << 13, VMX_NONE, 0, 0, 0, vmx_abs0,                     \
    "exit 00000000 0 0", 0x4404, vmx_abs0, "=80000B0D")                                           \
  X("pf-bit-match-exits", s_pf, 0, 0, 0x4004, 1u << 14, VMX_NONE, 0, 0, 0, vmx_abs0,              \
    "exit 00000000 1000000 0", 0x4404, vmx_abs0, "=80000B0E")                                     \
  X("pf-bit-mismatch-delivers", s_pf, 0, 0, 0x4004, 1u << 14, 0x4008, 1, 0, 0, vmx_abs0,          \
    "exit 0000000A 0 2", VMX_NONE, vmx_abs0, "")                                                  \
  X("pf-clear-match-delivers", s_pf, 0, 0, VMX_NONE, 0, VMX_NONE, 0, 0, 0, vmx_abs0,              \
    "exit 0000000A 0 2", VMX_NONE, vmx_abs0, "")                                                  \
  X("pf-clear-mismatch-exits", s_pf, 0, 0, 0x4006, 1, 0x4008, 1, 0, 0, vmx_abs0,                  \
    "exit 00000000 1000000 0", VMX_NONE, vmx_abs0, "")                                            \
  X("int-n-never-exits", s_int30, 0, 0, 0x4004, 0xFFFFFFFFu, VMX_NONE, 0, 0, 0, vmx_abs0,         \
    "exit 0000000A 0 2", VMX_NONE, vmx_abs0, "")                                                  \
  X("int3-type-6", s_int3, 0, 0, 0x4004, 1u << 3, VMX_NONE, 0, 0, 0, vmx_abs0,                    \
    "exit 00000000 0 1", 0x4404, vmx_abs0, "=80000603")                                           \
  X("idt-beyond-ept", s_int3, 0, 1u << 1, 0x6818, VMX_V_BEYOND_EPT, 0x201A, VMX_V_EPTP, 0, 0,     \
    vmx_abs0, "exit 00000030 181 1", 0x4408, vmx_abs0, "=80000603")                               \
  X("apic-access-read", s_apic_read, 0, 1u << 0, 0x2014, VMX_V_APIC_ACCESS, VMX_NONE, 0, 0, 0,    \
    vmx_abs0, "exit 0000002C 20 0", VMX_NONE, vmx_abs0, "")                                       \
  X("apic-access-delivery", s_int3, 0, 1u << 0, 0x2014, VMX_V_APIC_ACCESS, 0x6818,                \
    VMX_V_APIC_ACCESS, 0, 0, vmx_abs0, "exit 0000002C 3030 1", VMX_NONE, vmx_abs0, "")            \
  X("vtpr-below-threshold", s_cr8_write_1, 1u << 21, 0, 0x2012, VMX_V_VAPIC, 0x401C, 2, 0, 0,     \
    vmx_abs0, "exit 0000002B 0 0", 0x681E, s_cr8_write_1_end, "=0")                               \
  X("x2apic-tpr-msr", s_x2apic_tpr, (1u << 21) | (1u << 28), 1u << 4, 0x2012, VMX_V_VAPIC,        \
    0x2004, VMX_V_ZERO_PAGE, 0x30, 0x808, vmx_abs0, "exit 0000000A 0 2", VMX_GUEST_RAX, vmx_abs0, \
    "=30")

#endif
