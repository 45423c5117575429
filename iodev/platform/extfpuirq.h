// The external FPU interrupt: ISA line 13, on which the floating-point unit
// reports errors in its PC-compatible mode; a write to port 0xF0 clears it.
#ifndef KV_IODEV_EXTFPUIRQ_H
#define KV_IODEV_EXTFPUIRQ_H

#include "iodev/iodev.h"

class kv_extfpuirq_c : public kv_devmodel_c, public logfunctions {
 public:
  kv_extfpuirq_c();
  virtual ~kv_extfpuirq_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;

  static void write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len);
};

extern kv_extfpuirq_c *theExternalFpuIrq;

int libextfpuirq_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libextfpuirq_LTX_plugin_fini();

#endif
