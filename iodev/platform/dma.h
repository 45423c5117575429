// The two cascaded 8237 DMA controllers: controller 1 with the 8-bit
// channels 0-3 at 0x00-0x0F, controller 2 with the 16-bit channels 4-7 at
// the even ports 0xC0-0xDE (channel 4 is the cascade), page registers at
// 0x80-0x8F. A request raises HRQ; each grant by the processor moves one
// unit between guest memory and the device's callback.
#ifndef KV_IODEV_DMA_H
#define KV_IODEV_DMA_H

#include <cstdint>

#include "iodev/iodev.h"

struct kv_dma_chan_t {
  struct {
    uint8_t mode_type;
    uint8_t address_decrement;
    uint8_t autoinit_enable;
    uint8_t transfer_type;
  } mode;
  uint16_t base_address;
  uint16_t current_address;
  uint16_t base_count;
  uint16_t current_count;
  uint8_t page_reg;
  uint32_t used;
};

// Booleans are 32-bit words for the saved state.
struct kv_dma_ctrl_t {
  uint32_t DRQ[4];
  uint32_t DACK[4];
  uint32_t mask[4];
  uint32_t flip_flop;
  uint8_t status_reg;
  uint8_t command_reg;
  uint32_t ctrl_disabled;
  kv_dma_chan_t chan[4];
};

class kv_dma_c : public kv_dma_stub_c, public logfunctions {
 public:
  kv_dma_c();
  virtual ~kv_dma_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual void register_state() override;

  virtual unsigned registerDMA8Channel(unsigned channel, kv_dma8_handler_t dmaRead,
                                       kv_dma8_handler_t dmaWrite, const char *name) override;
  virtual unsigned registerDMA16Channel(unsigned channel, kv_dma16_handler_t dmaRead,
                                        kv_dma16_handler_t dmaWrite, const char *name) override;
  virtual unsigned unregisterDMAChannel(unsigned channel) override;
  virtual unsigned get_TC() override { return TC; }
  virtual void set_DRQ(unsigned channel, bool val) override;
  virtual void raise_HLDA() override;

  static uint32_t read_handler(void *this_ptr, uint32_t address, unsigned io_len);
  static void write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len);

  kv_dma_ctrl_t s[2];
  bool HLDA;
  bool TC;
  uint8_t ext_page_reg[16];
  struct {
    kv_dma8_handler_t dmaRead8;
    kv_dma8_handler_t dmaWrite8;
    kv_dma16_handler_t dmaRead16;
    kv_dma16_handler_t dmaWrite16;
  } h[4];

 private:
  uint32_t read(uint32_t address);
  void write(uint32_t address, uint32_t value, unsigned io_len);
  void control_HRQ(bool ma_sl);
  void reset_controller(unsigned num);
  int pick_channel(bool ma_sl);
};

extern kv_dma_c *theDmaDevice;

int libdma_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libdma_LTX_plugin_fini();

#endif
