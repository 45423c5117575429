// The extended control register XCR0 through XGETBV and XSETBV. XSAVE and
// XRSTOR join here once the x87 tag-word conversions of the floating-point
// unit exist; until then their opcodes stay bound to the undefined-opcode
// handler.
#include "cpu/cpu.h"

namespace {

kv_cpu_c &cpu() { return kv_cpu; }

const uint32_t KV_XCR0_SUPPORTED_BITS = KV_XCR0_FPU_MASK | KV_XCR0_SSE_MASK;

void refuse(unsigned vector, const char *msg) {
  cpu().error("%s", msg);
  kv_cpu_c::exception(vector, 0);
}

}  // namespace

void kv_cpu_c::XGETBV(kvInstruction_c *) {
  kv_cpu_c &c = cpu();
  if (!c.cr4.get_OSXSAVE()) refuse(KV_UD_EXCEPTION, "XGETBV: OSXSAVE feature is not enabled in CR4!");
  const uint32_t ecx = get_reg32(KV_64BIT_REG_RCX);
  if (ecx != 0) {
    c.error("XGETBV: Invalid XCR register %d", (int)ecx);
    exception(KV_GP_EXCEPTION, 0);
  }
  set_reg64(KV_64BIT_REG_RDX, 0);
  set_reg64(KV_64BIT_REG_RAX, c.xcr0.val32);
}

void kv_cpu_c::XSETBV(kvInstruction_c *) {
  kv_cpu_c &c = cpu();
  if (!c.cr4.get_OSXSAVE()) refuse(KV_UD_EXCEPTION, "XSETBV: OSXSAVE feature is not enabled in CR4!");
  if (v8086_mode() || get_cpl() != 0)
    refuse(KV_GP_EXCEPTION, "XSETBV: The current priveledge level is not 0");
  const uint32_t ecx = get_reg32(KV_64BIT_REG_RCX);
  if (ecx != 0) {
    c.error("XSETBV: Invalid XCR register %d", (int)ecx);
    exception(KV_GP_EXCEPTION, 0);
  }
  const uint32_t eax = get_reg32(KV_64BIT_REG_RAX);
  if (get_reg32(KV_64BIT_REG_RDX) != 0 || (eax & ~KV_XCR0_SUPPORTED_BITS) ||
      !(eax & KV_XCR0_FPU_MASK))
    refuse(KV_GP_EXCEPTION, "XSETBV: Attempting to change reserved bits!");
  c.xcr0.val32 = eax;
}
