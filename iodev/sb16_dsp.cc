// The sound card's DSP: not emulated yet. Its ports answer 0xFF and take no
// commands; the DMA callbacks and the pacing timer are never reached while
// no transfer can start.
#include "iodev/sb16.h"

namespace {
const int KV_SB16_PART_DSP = 0;
}

void kv_sb16_c::dsp_reset(uint32_t) { unbuilt(KV_SB16_PART_DSP, "DSP"); }
void kv_sb16_c::dsp_datawrite(uint32_t) { unbuilt(KV_SB16_PART_DSP, "DSP"); }

uint32_t kv_sb16_c::dsp_dataread() {
  unbuilt(KV_SB16_PART_DSP, "DSP");
  return 0xFF;
}

uint32_t kv_sb16_c::dsp_bufferstatus() {
  unbuilt(KV_SB16_PART_DSP, "DSP");
  return 0xFF;
}

uint32_t kv_sb16_c::dsp_status() {
  unbuilt(KV_SB16_PART_DSP, "DSP");
  return 0xFF;
}

void kv_sb16_c::dsp_irq16ack() { unbuilt(KV_SB16_PART_DSP, "DSP"); }

void kv_sb16_c::dsp_dmatimer(void *) {}
void kv_sb16_c::dma_read8(uint8_t *) {}
void kv_sb16_c::dma_write8(uint8_t *data) { *data = 0x80; }
void kv_sb16_c::dma_read16(uint16_t *) {}
void kv_sb16_c::dma_write16(uint16_t *data) { *data = 0x0000; }
