/* VM-entry failure table, shared by the guest (vmx_entry.c) and its test
   (tests/cpu/vmx_entry_guest_test.cc). Each row starts from a baseline VMCS
   (SETUP: a 64-bit host with a 64-bit nested guest; a 32-bit PAE nested
   guest; the same with EPT; an unrestricted guest with EPT), writes up to
   three fields, launches, and prints "name: outcome": "ZF NN" for a VMfail
   with its error, or "exit RRRRRRRR Q" with the exit reason and the
   qualification in hex. A nested guest that enters runs CPUID (reason 0A).
   LOG is a line the entry must have logged. Field numbers above 0xFFFF are
   not VMCS fields: they write the entry MSR-load list (VMX_MSR_IDX, _RSV,
   _VAL of entry n) or the word at offset 4 of the PAE guest's PDPT in
   memory (VMX_PDPT_HI); VMX_SHOW(field) writes nothing but adds the
   field's value after the exit to the outcome ("exit ... =HEX"). */
#ifndef KV_VMX_ENTRY_ROWS_H
#define KV_VMX_ENTRY_ROWS_H

/* Fills each unused field slot, paired with a value of 0. It is also above 0xFFFF, so it has to be
   matched as a whole value before a field number is split into tag and low 16 bits. The rows
   "baseline" and "pae-pdpte-from-cr3" use it in all three slots, so they show that their setup
   enters without any change. */
#define VMX_NONE 0xFFFFFFFFu
/* Bits 16 and up are the tag and the low 16 bits are n, counted from 0. The exit qualification
   counts from 1: "msr-load-refused" writes VMX_MSR_IDX(2), which is 0x10002, and expects "exit
   80000022 3". Keep n below 0x10000, or it changes the tag. The count field 0x4014 must be above
   n, or the entry is not reached. */
#define VMX_MSR_IDX(n) (0x10000u | (n))
/* Addresses the upper half of the entry's first quadword, which must be zero for the entry to
   load. "msr-load-reserved-word" sets it in entry 1 of a list of 2, so entry 0 has to load first
   and the qualification is 2. */
#define VMX_MSR_RSV(n) (0x20000u | (n))
/* The tag 0x30000 has the bits of both 0x10000 and 0x20000, so tags must be compared as numbers
   (field >> 16) and not tested as single flags. */
#define VMX_MSR_VAL(n) (0x30000u | (n))
/* The word is the high half of the first PDPTE, so the value 0x100 sets bit 40 of that entry, a
   reserved bit when physical addresses have 40 bits. Without EPT the entry reads this memory and
   fails with qualification 2. With EPT the PDPTEs come from the VMCS, so the same write does no
   harm and field 0x280B takes its place. */
#define VMX_PDPT_HI 0x40000u
/* The low 16 bits keep the real field number: VMX_SHOW(0x681A) is 0x6681A. The value beside it has
   no effect. Because the read comes after the exit, it shows what the exit saved and not what the
   row wrote: "guest-dr7-fixed-bits" writes D800 and expects =400, since bits 11, 12, 14 and 15 are
   dropped and bit 10 reads as one. */
#define VMX_SHOW(field) (0x60000u | (field))

/* Must stay 0, because many rows write the setup as a bare 0. This baseline has to pass every
   check by itself, so that a row with one bad field fails for that field alone. */
#define VMX_SETUP_64 0
/* Paging without EPT makes the entry load four PDPTEs from the table at guest CR3. That load
   follows the link pointer check: "two-link-before-pdpte" breaks both and expects qualification 4,
   not 2. */
#define VMX_SETUP_PAE 1
/* Pairs with VMX_SETUP_PAE to prove where the PDPTEs come from. A bad entry in memory must be
   ignored here, while a bad one in the VMCS field must fail with qualification 2. */
#define VMX_SETUP_PAE_EPT 2
/* Injecting 0x8000030E (valid, type 3, vector 14, no error-code bit) fails with "ZF 07" under
   VMX_SETUP_64, but the same value is expected to enter under this setup. The pair shows that the
   error-code rule depends on the guest's mode. */
#define VMX_SETUP_UNRESTRICTED 3
/* Bit 2 is clear in both VMX_EXIT and VMX_ENTRY64, so under the plain setup DR7 would be neither
   loaded nor saved, and field 0x681A would read back just as the row wrote it. */
#define VMX_SETUP_DEBUG_CTRLS 4 /* 64-bit, DR7 loaded on entry, saved on exit */

/* Baseline control words. */
#define VMX_PIN 0x16
/* Holds only bits that must be one; the optional features are clear. Rows OR in a single feature
   so that its check runs: bit 21 gives 0x04206172 (TPR shadow) and bit 31 gives 0x84006172
   (secondary controls). Fields such as the bitmap addresses are ignored while their control is
   clear. The NMI-window row also relies on VMX_PIN having bit 5, virtual NMIs, clear. */
#define VMX_PROC 0x04006172
/* Bit 9 (0x200) says that the host is 64-bit. Clearing it gives 0x00036DFB, which still passes the
   control checks and fails only in the host checks, hence "ZF 08". Bits 12, 19 and 21 must stay
   clear here: rows OR them in, and the host PAT and EFER fields are checked only when bits 19 and
   21 ask for them to be loaded. */
#define VMX_EXIT 0x00036FFB
/* Bit 9 (0x200) makes this an entry to a 64-bit guest, which is what makes RFLAGS.VM, CR4.PAE=0
   and CS with both L and D set illegal. Bits 10, 11 and 13 to 15 are left clear for rows to add.
   With bit 14, for example, the word is 0x000053FB and the guest PAT field gets checked. */
#define VMX_ENTRY64 0x000013FB
/* Differs from VMX_ENTRY64 in bit 9 alone: 0x13FB - 0x200 = 0x11FB. Keep the two words in step, or
   the 32-bit and 64-bit setups would differ in more than the guest's mode. */
#define VMX_ENTRY32 0x000011FB

/* Symbolic values the guest resolves: addresses of its own pages. */
#define VMX_V_VAPIC 0x7F000001u
/* Fails 4K alignment, and is looked at only with the TPR shadow on. The threshold rows use the
   aligned page instead, so that they get past this check. There the threshold is compared with the
   upper four bits of the page's TPR: 20 hex gives 2, so threshold 3 fails and 2 enters. */
#define VMX_V_VAPIC_PLUS_8 0x7F000002u
#define VMX_V_EPTP 0x7F000003u
/* An EPTP holds the page-walk length less one in bits 5:3, so a four-level walk has 3 there. The
   row must also set bit 31 of field 0x4002 and write 2 to 0x401E to turn EPT on, or this pointer
   would not be examined. */
#define VMX_V_EPTP_WALK2 0x7F000004u
/* MSR lists hold 16-byte entries and must start on a 16-byte boundary, so an offset of 8 is
   refused. The row sets the store count to 1 because the address of an empty list is not checked. */
#define VMX_V_MSR_LIST_PLUS_8 0x7F000005u
/* The same alignment rule for the entry-load list, with a different low bit set: an offset of 4
   leaves bit 2 on. Again a count of 1 is needed for the address to matter. */
#define VMX_V_MSR_LIST_PLUS_4 0x7F000006u
/* Aligned and with a valid revision, so being the current VMCS is the only thing wrong with it as
   a link pointer. The qualification 4 tells this failure from other guest-state failures, which
   the ordering rows depend on: "two-cr0-before-link" expects 0 because CR0 is checked first. The
   logged line starts with VMFAIL although the outcome is an exit. */
#define VMX_V_VMCS 0x7F000007u
/* A link pointer must have bits 11:0 clear. This is refused from the address alone, before a
   revision is read. */
#define VMX_V_LINK_UNALIGNED 0x7F000008u
/* Aligned, so the check goes on to read the first word as a revision and finds 0. The page must
   keep that word zero, since the expected log line quotes "0 != 16". */
#define VMX_V_ZERO_PAGE 0x7F000009u
/* The positive case for the link pointer: aligned, not the current VMCS and carrying the right
   revision, so the entry must succeed. Without it, code that refused every link pointer would
   still pass the three rows above it. */
#define VMX_V_LINK_GOOD 0x7F00000Au
/* The upper half of CR0 must be zero. The log prints just the low 32 bits, so bit 32 does not show
   in "0xe0000031". That text also ties the row to the low half of the guest's own CR0: if the
   guest sets up CR0 differently, the expected line has to change with it. */
#define VMX_V_HOST_CR0_BIT32 0x7F00000Bu
/* CR4.VMXE, bit 13, must be one in VMX operation, so a host state without it is refused. The
   expected line stops after "0x", which leaves the CR4 value open, unlike the CR0 row. */
#define VMX_V_HOST_CR4_NO_VMXE 0x7F00000Cu
/* Clears bit 5 and has to leave VMXE set; otherwise the fixed-bit check would refuse it first,
   with another message. PAE is required here because the host is 64-bit. */
#define VMX_V_HOST_CR4_NO_PAE 0x7F00000Du
/* CR0.NE, bit 5, must be one for the guest as well. A bad guest value gives exit 80000021, where a
   bad host value gives "ZF 08". */
#define VMX_V_GUEST_CR0_NO_NE 0x7F00000Eu
/* Paging, bit 31, may be off only for an unrestricted guest, so this has to be used with a setup
   that lacks that control. It logs the same line as the missing NE bit, so the log cannot tell the
   two rows apart. */
#define VMX_V_GUEST_CR0_NO_PG 0x7F00000Fu
/* The fixed bits apply to the guest's CR4 even if the nested guest makes no use of VMX, so VMXE
   must be set there too. */
#define VMX_V_GUEST_CR4_NO_VMXE 0x7F000010u
/* Keeps VMXE set so that the fixed-bit check passes and the later 64-bit check is the one that
   fires. It is an error only with bit 9 of the entry controls set, as in VMX_ENTRY64. */
#define VMX_V_GUEST_CR4_NO_PAE 0x7F000011u
/* With 48-bit linear addresses, bits 63:47 must all be equal; 0x0000800000000000, for instance,
   breaks this. Host and guest rows share the value, and the field decides the outcome: "ZF 08" for
   host FS base, exit 80000021 for guest FS base. */
#define VMX_V_NONCANONICAL 0x7F000012u
/* The first address beyond 40 physical bits, and too wide for a 32-bit constant. It is 4K aligned,
   so only the width check can refuse it. The I/O bitmap row gives bitmap A the good address 0x1000
   so that bitmap B is reached. */
#define VMX_V_2_40 0x7F000013u
/* Equal to 0xFFFFFFFFF0: aligned and itself in range, so the start address passes. With two
   entries the list is 32 bytes long and runs up to 2^40 + 15, so only a check of the list's end
   can catch it. */
#define VMX_V_2_40_MINUS_16 0x7F000014u
/* Goes into the DS base, field 0x680C, where a usable segment must have bits 63:32 clear in a
   64-bit guest. The row's access rights 0x10F00 have bit 16 set, which marks DS unusable, so the
   base, the limit and the reserved bits 11:8 must be ignored and the entry succeeds. */
#define VMX_V_HIGH_BASE 0x7F000015u
/* Equal to 0xFF00000000. The row's count 0x10000000 times 16 bytes is 2^32, so start plus length
   is exactly 2^40, and the row expects "too high". The product needs 64-bit arithmetic: in 32 bits
   it wraps to 0, and the list would seem to end where it starts. */
#define VMX_V_2_40_MINUS_2_32 0x7F000016u

/* X(name, setup, field1, value1, field2, value2, field3, value3, outcome, log) */
#define VMX_ENTRY_ROWS(X)                                                                        \
  X("baseline", VMX_SETUP_64, VMX_NONE, 0, VMX_NONE, 0, VMX_NONE, 0, "exit 0000000A 0", "")     \
  /* control checks: VMfail 7 */                                                                 \
  X("pin-must-be-one", 0, 0x4000, 0x06, VMX_NONE, 0, VMX_NONE, 0, "ZF 07",                       \
    "VMFAIL: VMCS EXEC CTRL: VMX pin-based controls allowed 0-settings")                         \
  X("pin-bit6", 0, 0x4000, 0x56, VMX_NONE, 0, VMX_NONE, 0, "ZF 07",                              \
    "VMFAIL: VMCS EXEC CTRL: VMX pin-based controls allowed 1-settings")                         \
  X("proc-must-be-one", 0, 0x4002, 0, VMX_NONE, 0, VMX_NONE, 0, "ZF 07",                         \
    "VMFAIL: VMCS EXEC CTRL: VMX proc-based controls allowed 0-settings")                        \
  X("proc-monitor-trap", 0, 0x4002, VMX_PROC | (1u << 27), VMX_NONE, 0, VMX_NONE, 0, "ZF 07",    \
    "VMFAIL: VMCS EXEC CTRL: VMX proc-based controls allowed 1-settings")                        \
  X("secondary-0x100", 0, 0x4002, VMX_PROC | (1u << 31), 0x401E, 0x100, VMX_NONE, 0, "ZF 07",    \
    "VMFAIL: VMCS EXEC CTRL: VMX secondary proc-based controls allowed 1-settings")              \
  X("cr3-targets-5", 0, 0x400A, 5, VMX_NONE, 0, VMX_NONE, 0, "ZF 07",                            \
    "VMFAIL: VMCS EXEC CTRL: too may CR3 targets 5")                                             \
  X("io-bitmap-a-unaligned", 0, 0x4002, VMX_PROC | (1u << 25), 0x2000, 0x1001, VMX_NONE, 0,      \
    "ZF 07", "VMFAIL: VMCS EXEC CTRL: I/O bitmap A must be 4K aligned")                          \
  X("io-bitmap-b-2^40", 0, 0x4002, VMX_PROC | (1u << 25), 0x2000, 0x1000, 0x2002, VMX_V_2_40,    \
    "ZF 07", "VMFAIL: VMCS EXEC CTRL: I/O bitmap B phy addr malformed")                          \
  X("msr-bitmap-unaligned", 0, 0x4002, VMX_PROC | (1u << 28), 0x2004, 0x10, VMX_NONE, 0, "ZF 07", \
    "VMFAIL: VMCS EXEC CTRL: MSR bitmap phy addr malformed")                                     \
  X("nmi-window-no-virtual-nmi", 0, 0x4002, VMX_PROC | (1u << 22), VMX_NONE, 0, VMX_NONE, 0,     \
    "ZF 07", "VMFAIL: VMCS EXEC CTRL: misconfigured virtual NMI control")                        \
  X("vapic-unaligned", 0, 0x4002, VMX_PROC | (1u << 21), 0x2012, VMX_V_VAPIC_PLUS_8, VMX_NONE, 0, \
    "ZF 07", "VMFAIL: VMCS EXEC CTRL: virtual apic phy addr malformed")                          \
  X("tpr-threshold-16", 0, 0x4002, VMX_PROC | (1u << 21), 0x2012, VMX_V_VAPIC, 0x401C, 16,       \
    "ZF 07", "VMFAIL: VMCS EXEC CTRL: TPR threshold too big")                                    \
  X("tpr-threshold-3-vtpr-20", 0, 0x4002, VMX_PROC | (1u << 21), 0x2012, VMX_V_VAPIC, 0x401C, 3, \
    "ZF 07", "VMFAIL: VMCS EXEC CTRL: TPR threshold > TPR shadow")                               \
  X("tpr-threshold-2-vtpr-20", 0, 0x4002, VMX_PROC | (1u << 21), 0x2012, VMX_V_VAPIC, 0x401C, 2, \
    "exit 0000000A 0", "")                                                                       \
  X("apic-access-2^40", 0, 0x4002, VMX_PROC | (1u << 31), 0x401E, 1, 0x2014, VMX_V_2_40, "ZF 07", \
    "VMFAIL: VMCS EXEC CTRL: apic access page phy addr malformed")                               \
  X("x2apic-no-tpr-shadow", 0, 0x4002, VMX_PROC | (1u << 31), 0x401E, 0x10, VMX_NONE, 0, "ZF 07", \
    "VMFAIL: VMCS EXEC CTRL: virtualize X2APIC mode misconfigured")                              \
  X("eptp-walk-2", 0, 0x4002, VMX_PROC | (1u << 31), 0x401E, 2, 0x201A, VMX_V_EPTP_WALK2, "ZF 07", \
    "VMFAIL: VMCS EXEC CTRL: invalid EPTPTR value")                                              \
  X("unrestricted-no-ept", 0, 0x4002, VMX_PROC | (1u << 31), 0x401E, 0x80, VMX_NONE, 0, "ZF 07",  \
    "VMFAIL: VMCS EXEC CTRL: unrestricted guest without EPT")                                    \
  X("vpid-0", 0, 0x4002, VMX_PROC | (1u << 31), 0x401E, 0x20, VMX_NONE, 0, "ZF 07",              \
    "VMFAIL: VMCS EXEC CTRL: guest VPID == 0")                                                   \
  X("exit-must-be-one", 0, 0x400C, 0x200, VMX_NONE, 0, VMX_NONE, 0, "ZF 07",                     \
    "VMFAIL: VMCS EXEC CTRL: VMX vmexit controls allowed 0-settings")                            \
  X("exit-bit-12", 0, 0x400C, VMX_EXIT | (1u << 12), VMX_NONE, 0, VMX_NONE, 0, "ZF 07",          \
    "VMFAIL: VMCS EXEC CTRL: VMX vmexit controls allowed 1-settings")                            \
  X("exit-store-unaligned", 0, 0x400E, 1, 0x2006, VMX_V_MSR_LIST_PLUS_8, VMX_NONE, 0, "ZF 07",   \
    "VMFAIL: VMCS VMEXIT CTRL: msr store addr malformed")                                        \
  X("exit-load-too-high", 0, 0x4010, 2, 0x2008, VMX_V_2_40_MINUS_16, VMX_NONE, 0, "ZF 07",       \
    "VMFAIL: VMCS VMEXIT CTRL: msr load addr too high")                                          \
  X("entry-must-be-one", 0, 0x4012, 0x200, VMX_NONE, 0, VMX_NONE, 0, "ZF 07",                    \
    "VMFAIL: VMCS EXEC CTRL: VMX vmentry controls allowed 0-settings")                           \
  X("entry-bit-13", 0, 0x4012, VMX_ENTRY64 | (1u << 13), VMX_NONE, 0, VMX_NONE, 0, "ZF 07",      \
    "VMFAIL: VMCS EXEC CTRL: VMX vmentry controls allowed 1-settings")                           \
  X("entry-smm-outside-smm", 0, 0x4012, VMX_ENTRY64 | (1u << 10), VMX_NONE, 0, VMX_NONE, 0,       \
    "ZF 07", "VMFAIL: VMCS EXEC CTRL: VMX vmentry controls allowed 1-settings")                  \
  X("entry-dual-monitor", 0, 0x4012, VMX_ENTRY64 | (1u << 11), VMX_NONE, 0, VMX_NONE, 0, "ZF 07", \
    "VMFAIL: VMENTRY from outside SMM with dual-monitor treatment enabled")                      \
  X("entry-load-unaligned", 0, 0x4014, 1, 0x200A, VMX_V_MSR_LIST_PLUS_4, VMX_NONE, 0, "ZF 07",   \
    "VMFAIL: VMCS VMENTRY CTRL: msr load addr malformed")                                        \
  X("entry-load-count-2^28", 0, 0x4014, 0x10000000, 0x200A, VMX_V_2_40_MINUS_2_32, VMX_NONE, 0,  \
    "ZF 07", "VMFAIL: VMCS VMENTRY CTRL: msr load addr too high")                                \
  X("inject-reserved-bits", 0, 0x4016, 0x80001000, VMX_NONE, 0, VMX_NONE, 0, "ZF 07",            \
    "VMFAIL: VMENTRY broken interruption info field")                                            \
  X("inject-nmi-vector-3", 0, 0x4016, 0x80000203, VMX_NONE, 0, VMX_NONE, 0, "ZF 07",             \
    "VMFAIL: VMENTRY bad injected event vector 3")                                               \
  X("inject-exception-vector-32", 0, 0x4016, 0x80000320, VMX_NONE, 0, VMX_NONE, 0, "ZF 07",      \
    "VMFAIL: VMENTRY bad injected event vector 32")                                              \
  X("inject-type-7", 0, 0x4016, 0x80000700, VMX_NONE, 0, VMX_NONE, 0, "ZF 07",                   \
    "VMFAIL: VMENTRY bad injected event type 7")                                                 \
  X("inject-pf-no-error-bit", 0, 0x4016, 0x8000030E, VMX_NONE, 0, VMX_NONE, 0, "ZF 07",          \
    "VMFAIL: VMENTRY injected event vector 14 should push error")                                \
  X("inject-pf-no-error-bit-unrestricted", VMX_SETUP_UNRESTRICTED, 0x4016, 0x8000030E, VMX_NONE, \
    0, VMX_NONE, 0, "exit 0000000A 0", "")                                                       \
  X("inject-int-length-0", 0, 0x4016, 0x80000430, 0x401A, 0, VMX_NONE, 0, "ZF 07",               \
    "VMFAIL: VMENTRY bad injected event instr length")                                           \
  X("inject-int-length-16", 0, 0x4016, 0x80000430, 0x401A, 16, VMX_NONE, 0, "ZF 07",             \
    "VMFAIL: VMENTRY bad injected event instr length")                                           \
  X("inject-error-code-bit-16", 0, 0x4016, 0x80000B0D, 0x4018, 0x10000, VMX_NONE, 0, "ZF 07",    \
    "VMFAIL: VMENTRY bad error code 0x00010000 for injected event 13")                           \
  /* host-state checks: VMfail 8 */                                                              \
  X("host-64-control-clear", 0, 0x400C, VMX_EXIT & ~0x200u, VMX_NONE, 0, VMX_NONE, 0, "ZF 08",   \
    "VMFAIL: VMCS x86-64 host control invalid on VMENTRY")                                       \
  X("host-cr0-bit32", 0, 0x6C00, VMX_V_HOST_CR0_BIT32, VMX_NONE, 0, VMX_NONE, 0, "ZF 08",        \
    "VMFAIL: VMCS host state invalid CR0 0xe0000031")                                                   \
  X("host-cr3-2^40", 0, 0x6C02, VMX_V_2_40, VMX_NONE, 0, VMX_NONE, 0, "ZF 08",                   \
    "VMFAIL: VMCS host state invalid CR3")                                                       \
  X("host-cr4-no-vmxe", 0, 0x6C04, VMX_V_HOST_CR4_NO_VMXE, VMX_NONE, 0, VMX_NONE, 0, "ZF 08",    \
    "VMFAIL: VMCS host state invalid CR4 0x")                                                    \
  X("host-ds-rpl-1", 0, 0x0C06, 0x11, VMX_NONE, 0, VMX_NONE, 0, "ZF 08",                         \
    "VMFAIL: VMCS host segreg 3 TI/RPL != 0")                                                    \
  X("host-cs-0", 0, 0x0C02, 0, VMX_NONE, 0, VMX_NONE, 0, "ZF 08", "VMFAIL: VMCS host CS selector 0") \
  X("host-tr-0", 0, 0x0C0C, 0, VMX_NONE, 0, VMX_NONE, 0, "ZF 08",                                \
    "VMFAIL: VMCS invalid host TR selector")                                                     \
  X("host-fs-base", 0, 0x6C06, VMX_V_NONCANONICAL, VMX_NONE, 0, VMX_NONE, 0, "ZF 08",            \
    "VMFAIL: VMCS host FS BASE non canonical")                                                   \
  X("host-sysenter-eip", 0, 0x6C12, VMX_V_NONCANONICAL, VMX_NONE, 0, VMX_NONE, 0, "ZF 08",       \
    "VMFAIL: VMCS host SYSENTER_EIP_MSR non canonical")                                          \
  X("host-pat-type-2", 0, 0x400C, VMX_EXIT | (1u << 19), 0x2C00, 2, VMX_NONE, 0, "ZF 08",        \
    "VMFAIL: invalid Memory Type in host MSR_PAT")                                               \
  X("host-efer-reserved", 0, 0x400C, VMX_EXIT | (1u << 21), 0x2C02, 0x502, VMX_NONE, 0, "ZF 08", \
    "VMFAIL: VMCS host EFER reserved bits set !")                                                \
  X("host-efer-no-lma", 0, 0x400C, VMX_EXIT | (1u << 21), 0x2C02, 0x100, VMX_NONE, 0, "ZF 08",   \
    "VMFAIL: VMCS host EFER (0x00000100) inconsistent value !")                                  \
  X("host-cr4-no-pae", 0, 0x6C04, VMX_V_HOST_CR4_NO_PAE, VMX_NONE, 0, VMX_NONE, 0, "ZF 08",      \
    "VMFAIL: VMCS host CR4.PAE=0 with x86-64 host")                                              \
  /* guest-state checks: exit 0x80000021 */                                                      \
  X("guest-rflags-0", 0, 0x6820, 0, VMX_NONE, 0, VMX_NONE, 0, "exit 80000021 0",                 \
    "VMENTER FAIL: RFLAGS[1] cleared")                                                           \
  X("guest-rflags-bit-15", 0, 0x6820, 0x8002, VMX_NONE, 0, VMX_NONE, 0, "exit 80000021 0",       \
    "VMENTER FAIL: RFLAGS reserved bits are set")                                                \
  X("guest-rflags-vm", 0, 0x6820, 0x20002, VMX_NONE, 0, VMX_NONE, 0, "exit 80000021 0",          \
    "VMENTER FAIL: Enter to x86-64 guest with RFLAGS.VM")                                        \
  X("guest-cr0-no-ne", 0, 0x6800, VMX_V_GUEST_CR0_NO_NE, VMX_NONE, 0, VMX_NONE, 0,               \
    "exit 80000021 0", "VMENTER FAIL: VMCS guest invalid CR0")                                   \
  X("guest-cr0-no-pg", 0, 0x6800, VMX_V_GUEST_CR0_NO_PG, VMX_NONE, 0, VMX_NONE, 0,               \
    "exit 80000021 0", "VMENTER FAIL: VMCS guest invalid CR0")                                   \
  X("guest-cr4-no-vmxe", 0, 0x6804, VMX_V_GUEST_CR4_NO_VMXE, VMX_NONE, 0, VMX_NONE, 0,           \
    "exit 80000021 0", "VMENTER FAIL: VMCS guest invalid CR4")                                   \
  X("guest-cr4-no-pae", 0, 0x6804, VMX_V_GUEST_CR4_NO_PAE, VMX_NONE, 0, VMX_NONE, 0,             \
    "exit 80000021 0", "VMENTER FAIL: VMCS guest CR4.PAE=0 in x86-64 mode")                      \
  X("guest-dr7-fixed-bits", VMX_SETUP_DEBUG_CTRLS, 0x681A, 0xD800, VMX_SHOW(0x681A), 0, VMX_NONE, \
    0, "exit 0000000A 0 =400", "")                                                               \
  X("guest-ds-unusable-garbage", 0, 0x481A, 0x10F00, 0x680C, VMX_V_HIGH_BASE, 0x4806, 0x12345,   \
    "exit 0000000A 0", "")                                                                       \
  X("guest-cs-unusable", 0, 0x4816, 0x10000, VMX_NONE, 0, VMX_NONE, 0, "exit 80000021 0",        \
    "VMENTER FAIL: VMCS guest CS not segment")                                                   \
  X("guest-cs-type-3", 0, 0x4816, 0xA093, VMX_NONE, 0, VMX_NONE, 0, "exit 80000021 0",           \
    "VMENTER FAIL: VMCS guest CS.TYPE")                                                          \
  X("guest-cs-l-and-db", 0, 0x4816, 0xE09B, VMX_NONE, 0, VMX_NONE, 0, "exit 80000021 0",         \
    "VMENTER FAIL: VMCS x86_64 guest wrong CS.D_B/L")                                            \
  X("guest-ss-code", 0, 0x4818, 0xC09B, VMX_NONE, 0, VMX_NONE, 0, "exit 80000021 0",             \
    "VMENTER FAIL: VMCS guest SS.TYPE")                                                          \
  X("guest-ds-not-accessed", 0, 0x481A, 0xC092, VMX_NONE, 0, VMX_NONE, 0, "exit 80000021 0",     \
    "VMENTER FAIL: VMCS guest DS not ACCESSED")                                                  \
  X("guest-fs-base", 0, 0x680E, VMX_V_NONCANONICAL, VMX_NONE, 0, VMX_NONE, 0, "exit 80000021 0", \
    "VMENTER FAIL: VMCS guest FS.BASE non canonical")                                            \
  X("guest-es-limit-g", 0, 0x4800, 0xFFFFF000u, VMX_NONE, 0, VMX_NONE, 0, "exit 80000021 0",     \
    "VMENTER FAIL: VMCS guest ES.AR/LIMIT malformed")                                            \
  X("guest-ss-rpl-3", 0, 0x0804, 0x13, VMX_NONE, 0, VMX_NONE, 0, "exit 80000021 0",              \
    "VMENTER FAIL: VMCS guest CS.RPL != SS.RPL")                                                 \
  X("guest-gdtr-limit", 0, 0x4810, 0x10000, VMX_NONE, 0, VMX_NONE, 0, "exit 80000021 0",         \
    "VMENTER FAIL: VMCS guest GDTR/IDTR limit > 0xFFFF")                                         \
  X("guest-ldtr-type-3", 0, 0x4820, 0x83, VMX_NONE, 0, VMX_NONE, 0, "exit 80000021 0",           \
    "VMENTER FAIL: VMCS guest incorrect LDTR type")                                              \
  X("guest-tr-unusable", 0, 0x4822, 0x1008B, VMX_NONE, 0, VMX_NONE, 0, "exit 80000021 0",        \
    "VMENTER FAIL: VMCS guest TR invalid")                                                       \
  X("guest-tr-type-9", 0, 0x4822, 0x89, VMX_NONE, 0, VMX_NONE, 0, "exit 80000021 0",             \
    "VMENTER FAIL: VMCS guest incorrect TR type")                                                \
  X("guest-sysenter-esp", 0, 0x6824, VMX_V_NONCANONICAL, VMX_NONE, 0, VMX_NONE, 0,               \
    "exit 80000021 0", "VMENTER FAIL: VMCS guest SYSENTER_ESP_MSR non canonical")                \
  X("guest-pat-type-2", 0, 0x4012, VMX_ENTRY64 | (1u << 14), 0x2804, 2, VMX_NONE, 0,             \
    "exit 80000021 0", "VMENTER FAIL: invalid Memory Type in guest MSR_PAT")                     \
  X("guest-efer-no-lma", 0, 0x4012, VMX_ENTRY64 | (1u << 15), 0x2806, 0x100, VMX_NONE, 0,        \
    "exit 80000021 0", "VMENTER FAIL: VMCS guest EFER (0x00000100) inconsistent value !")        \
  X("guest-link-current-vmcs", 0, 0x2800, VMX_V_VMCS, VMX_NONE, 0, VMX_NONE, 0,                  \
    "exit 80000021 4", "VMFAIL: VMCS link pointer equal to current VMCS pointer")                \
  X("guest-link-unaligned", 0, 0x2800, VMX_V_LINK_UNALIGNED, VMX_NONE, 0, VMX_NONE, 0,           \
    "exit 80000021 4", "VMFAIL: VMCS link pointer malformed")                                    \
  X("guest-link-revision-0", 0, 0x2800, VMX_V_ZERO_PAGE, VMX_NONE, 0, VMX_NONE, 0,               \
    "exit 80000021 4", "VMFAIL: VMCS link pointer incorrect revision ID 0 != 16")                \
  X("guest-link-other-vmcs", 0, 0x2800, VMX_V_LINK_GOOD, VMX_NONE, 0, VMX_NONE, 0,               \
    "exit 0000000A 0", "")                                                                       \
  X("guest-pending-dbg-bit-4", 0, 0x6822, 0x10, VMX_NONE, 0, VMX_NONE, 0, "exit 80000021 0",     \
    "VMENTER FAIL: VMCS guest tmpDR6 reserved bits")                                             \
  X("guest-activity-4", 0, 0x4826, 4, VMX_NONE, 0, VMX_NONE, 0, "exit 80000021 0",               \
    "VMENTER FAIL: VMCS guest activity state 4")                                                 \
  X("guest-activity-hlt", 0, 0x4826, 1, VMX_NONE, 0, VMX_NONE, 0, "exit 80000021 0",             \
    "VMENTER FAIL: VMCS guest activity state 1")                                                 \
  X("guest-interruptibility-3", 0, 0x4824, 3, VMX_NONE, 0, VMX_NONE, 0, "exit 80000021 0",       \
    "VMENTER FAIL: VMCS guest interruptibility state broken")                                    \
  X("guest-sti-blocking-if-0", 0, 0x4824, 1, VMX_NONE, 0, VMX_NONE, 0, "exit 80000021 0",        \
    "VMENTER FAIL: VMCS guest interrupts can't be blocked by STI when EFLAGS.IF = 0")            \
  X("inject-external-if-0", 0, 0x4016, 0x80000040, VMX_NONE, 0, VMX_NONE, 0, "exit 80000021 0",  \
    "VMENTER FAIL: VMCS guest interrupts blocked when injecting external interrupt")             \
  X("inject-nmi-mov-ss-blocking", 0, 0x4016, 0x80000202, 0x4824, 2, VMX_NONE, 0,                 \
    "exit 80000021 0", "VMENTER FAIL: VMCS guest interrupts blocked when injecting NMI")         \
  X("guest-smi-blocking", 0, 0x4824, 4, VMX_NONE, 0, VMX_NONE, 0, "exit 80000021 0",             \
    "VMENTER FAIL: VMCS SMI blocked when not in SMM mode")                                       \
  X("pae-pdpte-from-cr3", VMX_SETUP_PAE, VMX_NONE, 0, VMX_NONE, 0, VMX_NONE, 0,                  \
    "exit 0000000A 0", "")                                                                       \
  X("pae-bad-pdpte-in-cr3", VMX_SETUP_PAE, VMX_PDPT_HI, 0x100, VMX_NONE, 0, VMX_NONE, 0,         \
    "exit 80000021 2", "VMENTER: Guest State PDPTRs Checks Failed")                              \
  X("pae-ept-pdpte-from-vmcs", VMX_SETUP_PAE_EPT, VMX_PDPT_HI, 0x100, VMX_NONE, 0, VMX_NONE, 0,  \
    "exit 0000000A 0", "")                                                                       \
  X("pae-ept-bad-pdpte-in-vmcs", VMX_SETUP_PAE_EPT, 0x280B, 0x100, VMX_NONE, 0, VMX_NONE, 0,     \
    "exit 80000021 2", "VMENTER: Guest State PDPTRs Checks Failed")                              \
  /* the entry MSR-load list: exit 0x80000022 with the entry's number */                        \
  X("msr-load-fs-base", 0, 0x4014, 1, VMX_MSR_IDX(0), 0xC0000100u, VMX_NONE, 0,                  \
    "exit 80000022 1", "VMEXIT: Error when loading guest MSR 0x00000001")                        \
  X("msr-load-reserved-word", 0, 0x4014, 2, VMX_MSR_RSV(1), 1, VMX_NONE, 0, "exit 80000022 2",   \
    "VMEXIT: Error when loading guest MSR 0x00000002")                                           \
  X("msr-load-refused", 0, 0x4014, 3, VMX_MSR_IDX(2), 0x3A, VMX_NONE, 0, "exit 80000022 3",      \
    "VMEXIT: Error when loading guest MSR 0x00000003")                                           \
  X("msr-load-two-pass", 0, 0x4014, 2, VMX_NONE, 0, VMX_NONE, 0, "exit 0000000A 0", "")          \
  /* two faults: the order of the checks decides */                                             \
  X("two-control-before-host", 0, 0x4000, 0x56, 0x6C02, VMX_V_2_40, VMX_NONE, 0, "ZF 07", "")    \
  X("two-host-before-guest", 0, 0x6C02, VMX_V_2_40, 0x6820, 0, VMX_NONE, 0, "ZF 08", "")         \
  X("two-guest-before-msr", 0, 0x6820, 0, 0x4014, 1, VMX_MSR_IDX(0), 0xC0000100u,                \
    "exit 80000021 0", "")                                                                       \
  X("two-cr0-before-link", 0, 0x6800, VMX_V_GUEST_CR0_NO_NE, 0x2800, VMX_V_VMCS, VMX_NONE, 0,    \
    "exit 80000021 0", "")                                                                       \
  X("two-link-before-pdpte", VMX_SETUP_PAE, VMX_PDPT_HI, 0x100, 0x2800, VMX_V_VMCS, VMX_NONE, 0, \
    "exit 80000021 4", "")

#endif
