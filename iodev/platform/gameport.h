// The game port at 0x200-0x207: a PC joystick adapter, fed from the host's
// joystick device when one can be opened.
#ifndef KV_IODEV_GAMEPORT_H
#define KV_IODEV_GAMEPORT_H

#include <cstdint>

#include "iodev/iodev.h"

class kv_gameport_c : public kv_devmodel_c, public logfunctions {
 public:
  kv_gameport_c();
  virtual ~kv_gameport_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual void register_state() override;

  static uint32_t read_handler(void *this_ptr, uint32_t address, unsigned io_len);
  static void write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len);

  // Handles at most one waiting host joystick event.
  void poll_joydev();

  int joyfd;
  uint8_t port;
  uint16_t delay_x;
  uint16_t delay_y;
  uint32_t timer_x;  // 32-bit words for the saved-state booleans
  uint32_t timer_y;
  uint64_t write_usec;

 private:
  uint32_t read(uint32_t address);
  void write(uint32_t address, uint32_t value);
};

extern kv_gameport_c *theGameport;

int libgameport_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libgameport_LTX_plugin_fini();

#endif
