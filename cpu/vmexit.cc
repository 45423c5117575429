// The VM-exit intercept tests the processor core calls at each event a VMX
// guest may have intercepted. Each returns at once outside a VMX guest;
// one that exits fills the exit information and does not return.
#include <cstring>

#include "cpu/access.h"
#include "cpu/cpu.h"
#include "cpu/decoder.h"
#include "cpu/instr.h"
#include "cpu/vmcs.h"

namespace {

inline bool guest() { return kv_cpu.in_vmx_guest != 0; }
inline uint32_t ctrls1() { return kv_cpu.vmcs.vmexec_ctrls1; }
inline uint32_t ctrls2() { return kv_cpu.vmcs.vmexec_ctrls2; }
inline uint32_t ctrls3() { return kv_cpu.vmcs.vmexec_ctrls3; }

// These access types occupy bits 12-15 of the APIC-access qualification and are ORed with the page
// offset in bits 0-11.
const uint32_t KV_VMX_APIC_READ_INSTRUCTION_EXECUTION = 0x0000;
const uint32_t KV_VMX_APIC_WRITE_INSTRUCTION_EXECUTION = 0x1000;
const uint32_t KV_VMX_APIC_ACCESS_DURING_EVENT_DELIVERY = 0x3000;

// Exits whose instruction-information field carries ModRM.reg in 31:28.
bool reg2_reason(uint32_t reason) {
  return reason == VMX_VMEXIT_VMREAD || reason == VMX_VMEXIT_VMWRITE ||
         reason == VMX_VMEXIT_GDTR_IDTR_ACCESS || reason == VMX_VMEXIT_LDTR_TR_ACCESS ||
         reason == VMX_VMEXIT_INVEPT || reason == VMX_VMEXIT_INVVPID;
}

// The address-size code of the instruction-information field.
uint32_t address_size(const kvInstruction_c *i) { return i->as64L() ? 2 : i->as32L() ? 1 : 0; }

// Builds the field from the decoded operand. For [rbx+rsi*4] with 64-bit addressing and segment
// code 3, the parts are scale 2, address size 0x100, segment 0x18000, index 0x180000 and base
// 0x1800000, in sum 0x1998102 before any second register.
uint32_t instruction_info(const kvInstruction_c *i, uint32_t reason) {
  uint32_t info = 0;
  if (i->modC0()) {
    // Bit 10 marks a register operand, whose number goes in bits 3-6. The memory fields stay zero.
    info = (i->rm() & 0xF) << 3 | (1u << 10);
  } else {
    // Index code 4 means that there is no index. The scale then stays 0 and bit 22 is set below to
    // mark the index as invalid.
    if (i->sibIndex() != KV_NIL_REGISTER && i->sibIndex() != 4)
      info |= i->sibScale() & 3;
    info |= address_size(i) << 7;
    info |= (i->seg() & 7) << 15;
    if (i->sibIndex() != KV_NIL_REGISTER && i->sibIndex() != 4)
      info |= (i->sibIndex() & 0xF) << 18;
    else
      info |= 1u << 22;
    // RIP has no code in the base field, so it is reported as no base. VMexit_Instruction adds RIP
    // into the qualification instead.
    if (i->sibBase() != KV_NIL_REGISTER && i->sibBase() != KV_64BIT_REG_RIP)
      info |= (i->sibBase() & 0xF) << 23;
    else
      info |= 1u << 27;
  }
  if (reg2_reason(reason)) info |= (i->nnn() & 0xF) << 28;
  return info;
}

// The base a string operand's linear address adds: always outside 64-bit
// mode, in 64-bit mode only for FS and GS.
uint64_t segment_base(unsigned seg) {
  if (kv_cpu_c::long64_mode() && seg != KV_SEG_REG_FS && seg != KV_SEG_REG_GS) return 0;
  return kv_cpu.sregs[seg].cache.u.segment.base;
}

uint64_t linear(unsigned seg, uint64_t offset) {
  const uint64_t base = segment_base(seg);
  if (kv_cpu_c::long64_mode()) return base + offset;
  // Outside 64-bit mode the sum wraps at 4 GB: base 0xFFFFF000 plus offset 0x2000 gives 0x1000.
  return (uint32_t)(base + offset);
}

// An instruction exit decided by one primary control.
void primary_exit(kvInstruction_c *i, uint32_t control, const char *text, uint32_t reason,
                  uint64_t qualification) {
  // A plain return means that the instruction is not intercepted and the caller goes on to execute
  // it.
  if (!guest() || !(ctrls2() & control)) return;
  kv_cpu.error("%s", text);
  kv_cpu_c::VMexit(i, reason, qualification);
}

// The callers rely on this not returning: what follows the call in them is the path for an access
// that does not exit.
[[noreturn]] void cr_exit(kvInstruction_c *i, const char *text, uint64_t qualification) {
  kv_cpu.error("%s", text);
  kv_cpu_c::VMexit(i, VMX_VMEXIT_CR_ACCESS, qualification);
}

// One byte of guest physical memory read without a hook.
uint8_t phys_byte(uint64_t a) {
  uint8_t b = 0;
  kv_cpu_c::access_read_physical(a, 1, &b);
  return b;
}

}  // namespace

// ------------------------------------------------------ simple instructions

void kv_cpu_c::VMexit_HLT(kvInstruction_c *i) {
  primary_exit(i, VMX_VM_EXEC_CTRL2_HLT_VMEXIT, "VMEXIT: HLT", VMX_VMEXIT_HLT, 0);
}

void kv_cpu_c::VMexit_PAUSE(kvInstruction_c *i) {
  primary_exit(i, VMX_VM_EXEC_CTRL2_PAUSE_VMEXIT, "VMEXIT: PAUSE", VMX_VMEXIT_PAUSE, 0);
}

void kv_cpu_c::VMexit_INVLPG(kvInstruction_c *i, uint64_t laddr) {
  if (!guest() || !(ctrls2() & VMX_VM_EXEC_CTRL2_INVLPG_VMEXIT)) return;
  kv_cpu.error("VMEXIT: INVLPG 0x%016lx", (unsigned long)laddr);
  VMexit(i, VMX_VMEXIT_INVLPG, laddr);
}

void kv_cpu_c::VMexit_RDTSC(kvInstruction_c *i) {
  // One control governs both instructions; the opcode picks just the exit reason.
  primary_exit(i, VMX_VM_EXEC_CTRL2_RDTSC_VMEXIT, "VMEXIT: RDTSC",
               i->getIaOpcode() == KV_IA_RDTSCP ? VMX_VMEXIT_RDTSCP : VMX_VMEXIT_RDTSC, 0);
}

void kv_cpu_c::VMexit_RDPMC(kvInstruction_c *i) {
  primary_exit(i, VMX_VM_EXEC_CTRL2_RDPMC_VMEXIT, "VMEXIT: RDPMC", VMX_VMEXIT_RDPMC, 0);
}

void kv_cpu_c::VMexit_MONITOR(kvInstruction_c *i) {
  primary_exit(i, VMX_VM_EXEC_CTRL2_MONITOR_VMEXIT, "VMEXIT: MONITOR", VMX_VMEXIT_MONITOR, 0);
}

void kv_cpu_c::VMexit_MWAIT(kvInstruction_c *i) {
  // The qualification tells the hypervisor whether the monitor was armed when MWAIT ran.
  primary_exit(i, VMX_VM_EXEC_CTRL2_MWAIT_VMEXIT, "VMEXIT: MWAIT", VMX_VMEXIT_MWAIT,
               kv_cpu.monitor.armed ? 1 : 0);
}

void kv_cpu_c::VMexit_WBINVD(kvInstruction_c *i) {
  if (!guest() || !(ctrls3() & VMX_VM_EXEC_CTRL3_WBINVD_VMEXIT)) return;
  kv_cpu.error("VMEXIT: WBINVD in VMX non-root operation");
  VMexit(i, VMX_VMEXIT_WBINVD, 0);
}

// ------------------------------------------------------ control registers

void kv_cpu_c::VMexit_CR3_Read(kvInstruction_c *i) {
  if (!guest() || !(ctrls2() & VMX_VM_EXEC_CTRL2_CR3_READ_VMEXIT)) return;
  // A control-register qualification has the register number in bits 0-3, the access type in bits
  // 4-5 (0 write, 1 read, 2 CLTS, 3 LMSW) and the general register from bit 8. Reading CR3 into
  // register 3 gives 0x313.
  cr_exit(i, "VMEXIT: CR3 read", (uint64_t)i->rm() << 8 | 0x13);
}

void kv_cpu_c::VMexit_CR3_Write(kvInstruction_c *i, uint64_t value) {
  if (!guest() || !(ctrls2() & VMX_VM_EXEC_CTRL2_CR3_WRITE_VMEXIT)) return;
  const VMCS_CACHE &vm = kv_cpu.vmcs;
  // The table has four entries, whatever count a restored state holds.
  const uint32_t count = vm.vm_cr3_target_cnt < 4 ? vm.vm_cr3_target_cnt : 4;
  // Writing a value in the target list does not exit. With a count of zero the loop is skipped and
  // each intercepted write exits.
  for (uint32_t n = 0; n < count; n++)
    if (vm.vm_cr3_target_value[n] == value) return;
  cr_exit(i, "VMEXIT: CR3 write", (uint64_t)i->rm() << 8 | 3);
}

void kv_cpu_c::VMexit_CR8_Read(kvInstruction_c *i) {
  if (!guest() || !(ctrls2() & VMX_VM_EXEC_CTRL2_CR8_READ_VMEXIT)) return;
  cr_exit(i, "VMEXIT: CR8 read", (uint64_t)i->rm() << 8 | 0x18);
}

void kv_cpu_c::VMexit_CR8_Write(kvInstruction_c *i) {
  if (!guest() || !(ctrls2() & VMX_VM_EXEC_CTRL2_CR8_WRITE_VMEXIT)) return;
  cr_exit(i, "VMEXIT: CR8 write", (uint64_t)i->rm() << 8 | 8);
}

uint64_t kv_cpu_c::VMexit_CR0_Write(kvInstruction_c *i, uint64_t value) {
  if (!guest()) return value;
  const uint64_t mask = kv_cpu.vmcs.vm_cr0_mask;
  // Bits set in the mask belong to the hypervisor. A write exits just when it would give one of
  // them a value other than the one the guest sees in the read shadow.
  if ((value ^ kv_cpu.vmcs.vm_cr0_read_shadow) & mask)
    cr_exit(i, "VMEXIT: CR0 write", (uint64_t)i->rm() << 8);
  // The caller must load this result and not the guest's value: owned bits keep their real
  // setting. With mask 0x20, shadow 0, CR0 0x80000031 and a write of 0x80000011, there is no exit
  // and the result is 0x80000031.
  return (mask & kv_cpu.cr0.val32) | (value & ~mask);
}

uint64_t kv_cpu_c::VMexit_CR4_Write(kvInstruction_c *i, uint64_t value) {
  if (!guest()) return value;
  const uint64_t mask = kv_cpu.vmcs.vm_cr4_mask;
  // Same rule as for CR0: owned bits are compared with the shadow, then taken from the real CR4 in
  // the result.
  if ((value ^ kv_cpu.vmcs.vm_cr4_read_shadow) & mask)
    cr_exit(i, "VMEXIT: CR4 write", (uint64_t)i->rm() << 8 | 4);
  return (mask & kv_cpu.cr4.val32) | (value & ~mask);
}

bool kv_cpu_c::VMexit_CLTS(kvInstruction_c *i) {
  if (!guest()) return false;
  const VMCS_CACHE &vm = kv_cpu.vmcs;
  // False means that the guest owns TS (bit 3) and the instruction may clear it as usual.
  if (!(vm.vm_cr0_mask & 0x8)) return false;
  if (vm.vm_cr0_read_shadow & 0x8) cr_exit(i, "VMEXIT: CLTS", 0x20);
  // The hypervisor owns TS and the guest already sees it clear, so there is no exit. True tells
  // the caller to leave the real bit alone.
  return true;
}

uint32_t kv_cpu_c::VMexit_LMSW(kvInstruction_c *i, uint32_t msw) {
  if (!guest()) return msw;
  const VMCS_CACHE &vm = kv_cpu.vmcs;
  // LMSW reaches just the low four bits of CR0, so ownership of higher bits plays no part.
  const uint32_t m = (uint32_t)vm.vm_cr0_mask & 0xF;
  const uint32_t shadow = (uint32_t)vm.vm_cr0_read_shadow;
  // LMSW can set PE but cannot clear it. A source with PE 0 therefore does not exit even if the
  // shadow has PE 1, while the other three bits are compared in both directions.
  const bool pe_set = (m & 1) && (msw & 1) && !(shadow & 1);
  if (pe_set || ((msw ^ shadow) & m & 0xE)) {
    kv_cpu.error("VMEXIT: CR0 write by LMSW of value 0x%04x", msw & 0xFFFF);
    // The source word goes in bits 16-31 and 0x30 is the LMSW access type. A register source of
    // 0x000B gives 0xB0030; a memory source adds 0x40 and also reports its linear address.
    uint64_t qualification = (uint64_t)(msw & 0xFFFF) << 16 | 0x30;
    if (!i->modC0()) {
      qualification |= 0x40;
      VMwrite64(VMCS_GUEST_LINEAR_ADDR, linear(i->seg(), kv_cpu.address_xlation.rm_addr));
    }
    VMexit(i, VMX_VMEXIT_CR_ACCESS, qualification);
  }
  // Owned bits among the low four come from the real CR0; the rest of the caller's value passes
  // through unchanged.
  return (msw & ~m) | (kv_cpu.cr0.val32 & m);
}

void kv_cpu_c::VMexit_DR_Access(kvInstruction_c *i, unsigned read) {
  if (!guest() || !(ctrls2() & VMX_VM_EXEC_CTRL2_DRx_ACCESS_VMEXIT)) return;
  kv_cpu.error("VMEXIT: DR%d %s access", (int)i->nnn(), read ? "READ" : "WRITE");
  // The debug register is in bits 0-2, the direction in bit 4 and the general register from bit 8.
  // Reading DR6 into register 1 gives 0x116.
  uint64_t qualification = (i->nnn() & 7) | (uint64_t)i->rm() << 8;
  if (read) qualification |= 0x10;
  VMexit(i, VMX_VMEXIT_DR_ACCESS, qualification);
}

uint64_t kv_cpu_c::VMX_TSC_Offset() {
  // Zero stands for no offset, so a caller can add the result without testing for a guest itself.
  if (!guest() || !(ctrls2() & VMX_VM_EXEC_CTRL2_TSC_OFFSET)) return 0;
  return kv_cpu.vmcs.tsc_offset;
}

// ------------------------------------------------------ MSRs and ports

void kv_cpu_c::VMexit_MSR(kvInstruction_c *i, unsigned op, uint32_t msr) {
  if (!guest()) return;
  // Exiting is the default. It holds when bitmaps are off and also for an MSR outside both ranges
  // the bitmap covers.
  bool exits = true;
  if (ctrls2() & VMX_VM_EXEC_CTRL2_MSR_BITMAPS) {
    // The bitmap page has four 1024-byte parts: low reads, high reads, low writes, high writes. A
    // WRMSR to 0xC0000080 tests byte 2048 + 1024 + 16 = 3088, bit 0.
    const uint64_t bitmap = kv_cpu.vmcs.msr_bitmap_addr + (op == VMX_VMEXIT_WRMSR ? 2048 : 0);
    if (msr <= 0x1FFF)
      exits = (phys_byte(bitmap + msr / 8) >> (msr & 7)) & 1;
    else if (msr >= 0xC0000000u && msr <= 0xC0001FFFu)
      exits = (phys_byte(bitmap + 1024 + (msr - 0xC0000000u) / 8) >> (msr & 7)) & 1;
  }
  if (!exits) return;
  kv_cpu.error("VMEXIT: %sMSR 0x%08x", op == VMX_VMEXIT_RDMSR ? "RD" : "WR", msr);
  VMexit(i, op, 0);
}

void kv_cpu_c::VMexit_IO(kvInstruction_c *i, unsigned port, unsigned len) {
  if (!guest()) return;
  const VMCS_CACHE &vm = kv_cpu.vmcs;
  bool exits;
  // When the bitmaps are in use they decide alone, and the unconditional I/O control is not looked
  // at.
  if (vm.vmexec_ctrls2 & VMX_VM_EXEC_CTRL2_IO_BITMAPS) {
    // An access running past port 0xFFFF exits whatever the bitmaps hold: two bytes at 0xFFFF give
    // 0x10001. This also keeps the loop below inside the two bitmaps.
    if (port + len > 0x10000) {
      exits = true;
    } else {
      // Each port's bit in its own bitmap: an access from 0x7FFF reaches
      // into bitmap B.
      exits = false;
      for (unsigned p = port; p < port + len && !exits; p++) {
        const uint64_t bitmap = vm.io_bitmap_addr[p >= 0x8000 ? 1 : 0];
        // Port 0x3F8 is bit 0 of byte 0x7F in the first bitmap. One set bit is enough, so the loop
        // stops there.
        exits = (phys_byte(bitmap + (p & 0x7FFF) / 8) >> (p & 7)) & 1;
      }
    }
  } else {
    exits = (vm.vmexec_ctrls2 & VMX_VM_EXEC_CTRL2_IO_VMEXIT) != 0;
  }
  if (!exits) return;
  kv_cpu.error("VMEXIT: I/O port 0x%04x", port);
  // The kind bits are 0x08 for input, 0x10 for a string instruction, 0x20 for REP and 0x40 for an
  // immediate port.
  uint32_t kind = 0;
  bool string = false, ins = false;
  switch (i->getIaOpcode()) {
    case KV_IA_IN_ALDX: case KV_IA_IN_AXDX: case KV_IA_IN_EAXDX: kind = 0x08; break;
    case KV_IA_IN_ALIb: case KV_IA_IN_AXIb: case KV_IA_IN_EAXIb: kind = 0x48; break;
    case KV_IA_OUT_DXAL: case KV_IA_OUT_DXAX: case KV_IA_OUT_DXEAX: kind = 0x00; break;
    case KV_IA_OUT_IbAL: case KV_IA_OUT_IbAX: case KV_IA_OUT_IbEAX: kind = 0x40; break;
    case KV_IA_REP_INSB_YbDX: case KV_IA_REP_INSW_YwDX: case KV_IA_REP_INSD_YdDX:
      kind = i->repUsedL() ? 0x38 : 0x18;
      string = ins = true;
      break;
    case KV_IA_REP_OUTSB_DXXb: case KV_IA_REP_OUTSW_DXXw: case KV_IA_REP_OUTSD_DXXd:
      kind = i->repUsedL() ? 0x30 : 0x10;
      string = true;
      break;
    default:
      kv_cpu.panic("VMexit_IO: I/O instruction %s unknown", get_kv_opcode_name(i->getIaOpcode()));
      break;
  }
  if (string) {
    // The index register is cut to the address size before the segment base is added, so stale
    // upper bits do not reach the reported address.
    const uint64_t amask = i->as64L() ? ~KV_CONST64(0) : i->as32L() ? 0xFFFFFFFFu : 0xFFFFu;
    uint64_t laddr;
    unsigned seg;
    if (ins) {
      // INS stores through ES whatever segment prefix is present, whereas OUTS below uses the
      // segment the decoder chose. In 64-bit mode the ES base is not added.
      seg = KV_SEG_REG_ES;
      laddr = kv_cpu.gen_reg[KV_64BIT_REG_RDI].rrx & amask;
      if (!long64_mode()) laddr = (uint32_t)(laddr + kv_cpu.sregs[seg].cache.u.segment.base);
    } else {
      seg = i->seg();
      laddr = linear(seg, kv_cpu.gen_reg[KV_64BIT_REG_RSI].rrx & amask);
    }
    VMwrite64(VMCS_GUEST_LINEAR_ADDR, laddr);
    VMwrite32(VMCS_32BIT_VMEXIT_INSTRUCTION_INFO, (seg & 7) << 15 | address_size(i) << 7);
  }
  // The size is stored as length minus one in the low bits and the port from bit 16. A one-byte IN
  // from immediate port 0x60 gives 0x600048.
  VMexit(i, VMX_VMEXIT_IO_INSTRUCTION, (uint64_t)(len - 1) | kind | (uint64_t)port << 16);
}

// ------------------------------------------------------ events and tasks

void kv_cpu_c::VMexit_TaskSwitch(kvInstruction_c *i, uint16_t tss_selector, unsigned source) {
  if (!guest()) return;
  kv_cpu.error("VMEXIT: task switch");
  // The source of the switch goes above bit 29, clear of the 16-bit selector.
  VMexit(i, VMX_VMEXIT_TASK_SWITCH, (uint64_t)source << 30 | tss_selector);
}

void kv_cpu_c::VMexit_TripleFault() {
  if (!guest()) return;
  kv_cpu.error("VMEXIT: triple fault");
  // Cleared before the exit so that it is not taken for one that arose while an event was being
  // delivered.
  kv_cpu.in_event = 0;
  VMexit(nullptr, VMX_VMEXIT_TRIPLE_FAULT, 0);
}

void kv_cpu_c::VMexit_ExtInterrupt() {
  if (!guest()) return;
  const VMCS_CACHE &vm = kv_cpu.vmcs;
  if (!(vm.vmexec_ctrls1 & VMX_VM_EXEC_CTRL1_EXTERNAL_INTERRUPT_VMEXIT)) return;
  // With acknowledge-on-exit set, the exit has to report a vector that is not known yet. It is
  // left to VMexit_Event, which gets the vector from its caller.
  if (vm.vmexit_ctrls & VMX_VMEXIT_CTRL1_INTA_ON_VMEXIT) return;
  // Zero leaves the valid bit clear, so the hypervisor sees that no vector is reported.
  VMwrite32(VMCS_32BIT_VMEXIT_INTERRUPTION_INFO, 0);
  VMexit(nullptr, VMX_VMEXIT_EXTERNAL_INTERRUPT, 0);
}

void kv_cpu_c::VMexit_Event(kvInstruction_c *i, unsigned type, unsigned vector, unsigned error_code,
                            bool error_code_valid, uint64_t qualification) {
  if (!guest()) return;
  VMCS_CACHE &vm = kv_cpu.vmcs;
  bool exits = false;
  switch (type) {
    case KV_EXTERNAL_INTERRUPT:
      exits = (vm.vmexec_ctrls1 & VMX_VM_EXEC_CTRL1_EXTERNAL_INTERRUPT_VMEXIT) != 0;
      break;
    case KV_NMI:
      exits = (vm.vmexec_ctrls1 & VMX_VM_EXEC_CTRL1_NMI_VMEXIT) != 0;
      break;
    case KV_HARDWARE_EXCEPTION:
    case KV_PRIVILEGED_SOFTWARE_INTERRUPT:
    case KV_SOFTWARE_EXCEPTION:
      if (vector == KV_PF_EXCEPTION) {
        const bool match = (error_code & vm.vm_pf_mask) == vm.vm_pf_match;
        // Bit 14 of the exception bitmap picks the sense of the error-code test: set, a match
        // exits; clear, a mismatch exits. With mask and match both 0 each error code matches, so
        // bit 14 alone decides.
        exits = match == (((vm.vm_exceptions_bitmap >> 14) & 1) != 0);
      } else {
        exits = (vm.vm_exceptions_bitmap >> (vector & 31)) & 1;
      }
      break;
    // INT n does not exit through the exception bitmap, but it still goes on to be recorded below.
    case KV_SOFTWARE_INTERRUPT:
      break;
    default:
      kv_cpu.error("VMexit_Event: unknown event type %d", (int)type);
      break;
  }
  // Stored even when the event does not exit, since its delivery may still cause an exit that
  // needs the length. Events without an instruction pass null and leave the field alone.
  if (i) VMwrite32(VMCS_32BIT_VMEXIT_INSTRUCTION_LENGTH, i->ilen());
  // The vector is in bits 0-7, the type from bit 8 and the error-code flag in bit 11. A page fault
  // of type 3 gives 0xB0E, and an exit adds the valid bit for 0x80000B0E.
  const uint32_t info = (vector & 0xFF) | type << 8 | (error_code_valid ? 0x800u : 0);
  if (!exits) {
    // Delivery goes ahead, so the event is kept in the cached state in case an exit happens during
    // it. The valid bit is not set here.
    vm.idt_vector_info = info;
    vm.idt_vector_error_code = error_code;
    return;
  }
  kv_cpu.error("VMEXIT: event vector 0x%02x type %d error code=0x%04x", vector, (int)type, error_code);
  // Like a triple fault, an intercepted double fault is not to count as an exit during event
  // delivery.
  if (vector == KV_DF_EXCEPTION) kv_cpu.in_event = 0;
  // For a debug exception the pending trap bits replace the caller's qualification. They must be
  // read before debug_trap is cleared on the next line.
  if (vector == KV_DB_EXCEPTION) qualification = kv_cpu.debug_trap & 0x600F;
  kv_cpu.debug_trap = 0;
  kv_cpu.inhibit_mask = 0;
  VMwrite32(VMCS_32BIT_VMEXIT_INTERRUPTION_INFO, info | 0x80000000u);
  VMwrite32(VMCS_32BIT_VMEXIT_INTERRUPTION_ERR_CODE, error_code);
  // VMexit does not return, so the interruption fields have to be written before this call.
  VMexit(i, type == KV_EXTERNAL_INTERRUPT ? VMX_VMEXIT_EXTERNAL_INTERRUPT : VMX_VMEXIT_EXCEPTION_NMI,
         qualification);
}

void kv_cpu_c::VMexit_Instruction(kvInstruction_c *i, uint32_t reason) {
  // There is no guest or control test here: calling this function means that the exit happens.
  uint64_t qualification = 0;
  switch (reason) {
    case VMX_VMEXIT_VMCLEAR: case VMX_VMEXIT_VMPTRLD: case VMX_VMEXIT_VMPTRST:
    case VMX_VMEXIT_VMREAD: case VMX_VMEXIT_VMWRITE: case VMX_VMEXIT_VMXON:
    case VMX_VMEXIT_GDTR_IDTR_ACCESS: case VMX_VMEXIT_LDTR_TR_ACCESS:
    case VMX_VMEXIT_INVEPT: case VMX_VMEXIT_INVVPID:
      // A register operand has no displacement; the decoder leaves that
      // field as it found it.
      if (i->modC0()) {
        qualification = 0;
      } else if (long64_mode()) {
        // The displacement is sign-extended in 64-bit mode, so 0xFFFFFFF8 is reported as -8. For a
        // RIP-relative operand the current RIP is added, which makes the qualification the
        // operand's full address offset.
        qualification = (uint64_t)(int64_t)(int32_t)i->displ32u();
        if (i->sibBase() == KV_64BIT_REG_RIP) qualification += kv_cpu.get_rip();
      } else {
        // Outside 64-bit mode the displacement is reported as an unsigned 32-bit number.
        qualification = i->displ32u();
      }
      VMwrite32(VMCS_32BIT_VMEXIT_INSTRUCTION_INFO, instruction_info(i, reason));
      break;
    // These instructions have no memory operand to describe, so the qualification stays 0 and the
    // information field is not written.
    case VMX_VMEXIT_VMCALL: case VMX_VMEXIT_VMLAUNCH: case VMX_VMEXIT_VMRESUME:
    case VMX_VMEXIT_VMXOFF:
      break;
    default:
      kv_cpu.panic("VMexit_Instruction reason %d", (int)reason);
      break;
  }
  VMexit(i, reason, qualification);
}

// ------------------------------------------------------ virtual APIC

uint32_t kv_cpu_c::VMX_Read_VTPR() {
  uint32_t vtpr = 0;
  // The task-priority register sits at offset 0x80 of the virtual-APIC page, the same offset the
  // two page handlers below test for.
  access_read_physical(kv_cpu.vmcs.virtual_apic_page_addr + 0x80, 4, &vtpr);
  return vtpr;
}

void kv_cpu_c::VMX_Write_VTPR(uint8_t vtpr) {
  // Widened so that the store covers the whole 32-bit register, with its upper three bytes zero.
  uint32_t value = vtpr;
  access_write_physical(kv_cpu.vmcs.virtual_apic_page_addr + 0x80, 4, &value);
  // Just the priority class in bits 4-7 is compared, after the store. With a threshold of 5,
  // writing 0x4F exits and writing 0x50 does not.
  if (((value >> 4) & 0xF) < kv_cpu.vmcs.vm_tpr_threshold) {
    // The exit reports the instruction after the write.
    kv_cpu.prev_rip = kv_cpu.get_rip();
    VMexit(nullptr, VMX_VMEXIT_TPR_THRESHOLD, 0);
  }
}

bool kv_cpu_c::is_virtual_apic_page(kv_phy_address paddr) {
  if (!guest() || !(ctrls3() & VMX_VM_EXEC_CTRL3_VIRTUALIZE_APIC_ACCESSES)) return false;
  // The match is on the whole 4 KB page, so the offset within it plays no part here.
  return (paddr & ~KV_CONST64(0xFFF)) == kv_cpu.vmcs.apic_access_page;
}

void kv_cpu_c::VMX_Virtual_Apic_Read(kv_phy_address paddr, unsigned len, void *data) {
  const uint32_t offset = (uint32_t)(paddr & 0xFFF);
  // With TPR shadowing on, a read of up to four bytes starting exactly at 0x80 is served from the
  // virtual page. Any other read of the page ends in an exit.
  if ((ctrls2() & VMX_VM_EXEC_CTRL2_TPR_SHADOW) && offset == 0x80 && len <= 4) {
    const uint32_t vtpr = VMX_Read_VTPR();
    if (len == 3) kv_cpu.panic("PANIC: Unsupported Virtual APIC access len = 3 !");
    // Every requested byte is written: the caller's buffer reaches the guest.
    memcpy(data, &vtpr, len);
    return;
  }
  uint32_t qualification = offset;
  // An access made while an event is being delivered is reported as such, and not as a read by the
  // instruction.
  qualification |= kv_cpu.in_event ? KV_VMX_APIC_ACCESS_DURING_EVENT_DELIVERY
                                   : KV_VMX_APIC_READ_INSTRUCTION_EXECUTION;
  VMexit(nullptr, VMX_VMEXIT_APIC_ACCESS, qualification);
}

void kv_cpu_c::VMX_Virtual_Apic_Write(kv_phy_address paddr, unsigned len, void *data) {
  const uint32_t offset = (uint32_t)(paddr & 0xFFF);
  if ((ctrls2() & VMX_VM_EXEC_CTRL2_TPR_SHADOW) && offset == 0x80 && len <= 4) {
    // The first byte alone is used, whatever the length; the write may itself exit if it falls
    // below the threshold.
    VMX_Write_VTPR(*(const uint8_t *)data);
    return;
  }
  uint32_t qualification = offset;
  qualification |= kv_cpu.in_event ? KV_VMX_APIC_ACCESS_DURING_EVENT_DELIVERY
                                   : KV_VMX_APIC_WRITE_INSTRUCTION_EXECUTION;
  VMexit(nullptr, VMX_VMEXIT_APIC_ACCESS, qualification);
}

uint16_t kv_cpu_c::VMX_Get_Current_VPID() {
  // VPID 0 is the tag used outside a guest, so a guest running without VPIDs shares it.
  if (!guest() || !(ctrls3() & VMX_VM_EXEC_CTRL3_VPID_ENABLE)) return 0;
  return kv_cpu.vmcs.vpid;
}
