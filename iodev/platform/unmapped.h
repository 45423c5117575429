// The unmapped-port device: default handler of every unclaimed port, POST
// codes at 0x80/0x8E, the 0xE9 echo, the debugger flag port 0xFEDC and the
// shutdown port 0x8900.
#ifndef KV_IODEV_UNMAPPED_H
#define KV_IODEV_UNMAPPED_H

#include <cstdint>

#include "iodev/iodev.h"

class kv_unmapped_c : public kv_devmodel_c, public logfunctions {
 public:
  kv_unmapped_c();
  virtual ~kv_unmapped_c();

  virtual void init() override;
  virtual void reset(unsigned type) override { (void)type; }

  static uint32_t read_handler(void *this_ptr, uint32_t address, unsigned io_len);
  static void write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len);

  struct {
    uint8_t port80;
    uint8_t port8e;
    uint8_t shutdown;  // letters of "Shutdown" seen in sequence, 0 to 8
    bool port_e9_hack;
  } s;

 private:
  void shutdown_letter(uint8_t c);
};

extern kv_unmapped_c *theUnmappedDevice;

int libunmapped_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libunmapped_LTX_plugin_fini();

#endif
