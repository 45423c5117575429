// The two printer ports (LPT1 at 0x378, LPT2 at 0x278): data, status and
// control registers, with every strobed byte appended to the port's output
// file and an interrupt per byte when the guest asks for one.
#ifndef KV_IODEV_PARALLEL_H
#define KV_IODEV_PARALLEL_H

#include <cstdint>
#include <cstdio>

#include "iodev/iodev.h"

const int KV_PARALLEL_MAXDEV = 2;

struct kv_par_t {
  uint8_t data;
  // Status lines, at the level the status register shows (32-bit words for
  // the saved-state booleans).
  uint32_t error;  // 1 = no error
  uint32_t slct;   // 1 = printer selected
  uint32_t pe;     // 1 = paper end
  uint32_t ack;    // 0 during an acknowledge
  uint32_t busy;   // 1 = not busy
  // Control bits as last written.
  uint32_t strobe;
  uint32_t autofeed;
  uint32_t init;
  uint32_t slct_in;
  uint32_t irq;
  uint32_t input;
  uint8_t IRQ;
  FILE *output;
  uint32_t initmode;
  // Whether the port owns its interrupt line; irq mode without it (the
  // line belongs to another device) behaves as polling mode.
  bool irq_claimed;
};

class kv_parallel_c : public kv_devmodel_c, public logfunctions {
 public:
  kv_parallel_c();
  virtual ~kv_parallel_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual void register_state() override;
  virtual void after_restore_state() override;

  static uint32_t read_handler(void *this_ptr, uint32_t address, unsigned io_len);
  static void write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len);

  void virtual_printer(uint8_t port);

  kv_par_t s[KV_PARALLEL_MAXDEV];

 private:
  uint32_t read(uint32_t address);
  void write(uint32_t address, uint32_t value);
  bool irq_mode(uint8_t port) const { return s[port].irq && s[port].irq_claimed; }
  void claim_irq(uint8_t port);
  void release_irq(uint8_t port);

  bool enabled[KV_PARALLEL_MAXDEV];
  char name[KV_PARALLEL_MAXDEV][20];
};

extern kv_parallel_c *theParallelDevice;

int libparallel_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libparallel_LTX_plugin_fini();

#endif
