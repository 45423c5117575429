// The external FPU interrupt.
#include "iodev/platform/extfpuirq.h"

kv_extfpuirq_c *theExternalFpuIrq = nullptr;

int libextfpuirq_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  if (theExternalFpuIrq) return 0;
  theExternalFpuIrq = new kv_extfpuirq_c();
  pluginRegisterDeviceDevmodel(plugin, type, theExternalFpuIrq, "extfpuirq");
  return 0;
}

void libextfpuirq_LTX_plugin_fini() {
  // Deleting null does nothing, so this also works after the destructor has already cleared the
  // pointer.
  delete theExternalFpuIrq;
  theExternalFpuIrq = nullptr;
}

kv_extfpuirq_c::kv_extfpuirq_c() : logfunctions() { put("EFIRQ"); }

kv_extfpuirq_c::~kv_extfpuirq_c() {
  ldebug("Exit");
  // Deleted through the device list as well as by the fini function.
  if (theExternalFpuIrq == this) theExternalFpuIrq = nullptr;
}

void kv_extfpuirq_c::init() {
  DEV_register_iowrite_handler(this, write_handler, 0x00F0, "External FPU IRQ", 1);
  DEV_register_irq(13, "External FPU IRQ");
}

void kv_extfpuirq_c::reset(unsigned) { DEV_pic_lower_irq(13); }

void kv_extfpuirq_c::write_handler(void *, uint32_t, uint32_t, unsigned) { DEV_pic_lower_irq(13); }
