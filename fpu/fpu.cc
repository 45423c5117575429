// The x87 instruction frame shared by every x87 handler: the
// device-not-available check, pending-error delivery, FWAIT.
#include "cpu/cpu.h"
#include "iodev/iodev.h"

void kv_cpu_c::prepareFPU(kvInstruction_c *, unsigned check_pending_exceptions) {
  if (kv_cpu.cr0.val32 & (KV_CR0_EM_MASK | KV_CR0_TS_MASK)) exception(KV_NM_EXCEPTION, 0);
  if (check_pending_exceptions) FPU_check_pending_exceptions();
}

void kv_cpu_c::FPU_check_pending_exceptions() {
  if (!(kv_cpu.the_i387.get_partial_status() & FPU_SW_Summary)) return;
  if (kv_cpu.cr0.val32 & KV_CR0_NE_MASK) exception(KV_MF_EXCEPTION, 0);
  // Without NE the error goes out on the interrupt controller as on the
  // PC/AT; the line stays up until the guest's handler acknowledges it.
  kv_cpu.info("math_abort: MSDOS compatibility FPU exception");
  DEV_pic_raise_irq(13);
}

void kv_cpu_c::FWAIT(kvInstruction_c *) {
  // WAIT looks only at MP with TS, never at EM.
  const uint32_t mp_ts = KV_CR0_MP_MASK | KV_CR0_TS_MASK;
  if ((kv_cpu.cr0.val32 & mp_ts) == mp_ts) exception(KV_NM_EXCEPTION, 0);
  FPU_check_pending_exceptions();
}
