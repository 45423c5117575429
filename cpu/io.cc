// Port output instructions and the I/O permission check.
#include "core/sal/kavro/kavro_hooks.h"
#include "cpu/cpu.h"
#include "pc_system.h"

// Decides whether the guest may access a port and carries out the OUT instructions. Each OUT form
// passes its port, masked value and width to out, which asks allow_io first and raises #GP(0) on
// refusal; exception must not return, or the write would still happen. Only then do the framework
// and the port registry get the value.
bool kv_cpu_c::allow_io(kvInstruction_c *i, uint16_t port, unsigned len) {
  kv_cpu_c &c = kv_cpu;
  bool allowed = false;
  if (!c.cr0.get_PE()) {
    allowed = true;
  } else if (!(c.eflags & EFlagsVMMask) && get_IOPL() >= get_cpl()) {
    allowed = true;
  } else {
    const kv_descriptor_t &tr = c.tr.cache;
    if (!tr.valid || (tr.type != 9 && tr.type != 11)) {
      c.error("allow_io(): TR doesn't point to a valid 32bit TSS, TR.TYPE=%u", (unsigned)tr.type);
      return false;
    }
    const uint32_t limit = tr.u.segment.limit_scaled;
    if (limit < 103) {
      c.error("allow_io(): TR.limit < 103");
      return false;
    }
    const uint64_t tss = tr.u.segment.base;
    const uint32_t base = system_read_word(tss + 102);
    // The word read below covers two bytes, so the second must also lie within the limit. Port
    // 0x3F8 with base 0x68 gives 0x7F + 0x68 = 0xE7, which needs a limit of at least 0xE8.
    if ((uint32_t)(port >> 3) + base >= limit) {
      c.ldebug("allow_io(): IO port %x (len %d) outside TSS IO permission map (base=%x, limit=%x) #GP(0)",
               port, (int)len, base, limit);
      return false;
    }
    const uint16_t map = system_read_word(tss + base + (port >> 3));
    // One bit per byte port: four bytes at a port ending in 5 give 0xF << 5 = 0x1E0, which crosses
    // into the second map byte.
    const uint16_t mask = (uint16_t)(((1u << len) - 1) << (port & 7));
    if (map & mask) return false;
    allowed = true;
  }
  // Comes last, so a refused access faults in the guest without a VM exit.
  if (allowed && c.in_vmx_guest) VMexit_IO(i, port, len);
  return allowed;
}

namespace {

inline void out(kvInstruction_c *i, const char *name, uint16_t port, uint32_t value, unsigned len) {
  if (!kv_cpu_c::allow_io(i, port, len)) {
    kv_cpu.ldebug("%s: I/O access not allowed !", name);
    kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
  }
  tesk::devices_outp(port, value, &kv_cpu);
  kv_pc_system.outp(port, value, len);
}

inline uint16_t dx() { return kv_cpu.gen_reg[KV_64BIT_REG_RDX].word.rx; }
inline uint32_t eax() { return kv_cpu.gen_reg[KV_64BIT_REG_RAX].dword.erx; }

}  // namespace

void kv_cpu_c::OUT_IbAL(kvInstruction_c *i) { out(i, "OUT_IbAL", i->Ib(), eax() & 0xFF, 1); }
void kv_cpu_c::OUT_IbAX(kvInstruction_c *i) { out(i, "OUT_IbAX", i->Ib(), eax() & 0xFFFF, 2); }
void kv_cpu_c::OUT_IbEAX(kvInstruction_c *i) { out(i, "OUT_IbEAX", i->Ib(), eax(), 4); }

void kv_cpu_c::OUT_DXAL(kvInstruction_c *i) {
  out(i, "OUT_DXAL", dx(), eax() & 0xFF, 1);
  tesk::outInstructions();
}
void kv_cpu_c::OUT_DXAX(kvInstruction_c *i) {
  out(i, "OUT_DXAX", dx(), eax() & 0xFFFF, 2);
  tesk::outInstructions();
}
void kv_cpu_c::OUT_DXEAX(kvInstruction_c *i) {
  out(i, "OUT_DXEAX", dx(), eax(), 4);
  tesk::outInstructions();
}
