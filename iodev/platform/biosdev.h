// The BIOS message ports: the system BIOS's 0x400-0x403 and the VGA BIOS's
// 0x500-0x503 turned into log lines and panics.
#ifndef KV_IODEV_BIOSDEV_H
#define KV_IODEV_BIOSDEV_H

#include <cstdint>

#include "iodev/iodev.h"

#define KV_BIOS_MESSAGE_SIZE 80

class kv_biosdev_c : public kv_devmodel_c, public logfunctions {
 public:
  kv_biosdev_c();
  virtual ~kv_biosdev_c();

  virtual void init() override;
  virtual void reset(unsigned type) override { (void)type; }

  static void write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len);

  struct {
    uint8_t bios_message[KV_BIOS_MESSAGE_SIZE];
    unsigned bios_message_i;
    bool bios_panic_flag;
    uint8_t vgabios_message[KV_BIOS_MESSAGE_SIZE];
    unsigned vgabios_message_i;
    bool vgabios_panic_flag;
  } s;
};

extern kv_biosdev_c *theBiosDevice;
extern logfunctions *bioslog;
extern logfunctions *vgabioslog;

int libbiosdev_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libbiosdev_LTX_plugin_fini();

#endif
