// The sound card's MPU-401: not emulated yet. Its ports answer 0xFF and
// take no commands.
#include "iodev/sb16.h"

namespace {
const int KV_SB16_PART_MPU = 1;
}

void kv_sb16_c::mpu_command(uint32_t) { unbuilt(KV_SB16_PART_MPU, "MPU-401"); }
void kv_sb16_c::mpu_datawrite(uint32_t) { unbuilt(KV_SB16_PART_MPU, "MPU-401"); }

uint32_t kv_sb16_c::mpu_dataread() {
  unbuilt(KV_SB16_PART_MPU, "MPU-401");
  return 0xFF;
}

uint32_t kv_sb16_c::mpu_status() {
  unbuilt(KV_SB16_PART_MPU, "MPU-401");
  return 0xFF;
}
