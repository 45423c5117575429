// The sound card's emulator control port: not emulated yet. The port
// answers 0xFF and takes no commands.
#include "iodev/sb16.h"

namespace {
const int KV_SB16_PART_EMUL = 3;
}

void kv_sb16_c::emul_write(uint32_t) { unbuilt(KV_SB16_PART_EMUL, "emulator control port"); }

uint32_t kv_sb16_c::emul_read() {
  unbuilt(KV_SB16_PART_EMUL, "emulator control port");
  return 0xFF;
}
