// Sound card benchmark: a long 8-bit auto-init playback into a raw wave
// file. Prints the host nanoseconds per DMA unit (the pacing timer's tick,
// the request, the grant, the card's callback and its share of the 8 KiB
// packets), floor 250 ns; then the guest instructions per host second of
// the integer loop of bench_intloop while the playback runs with "dmatimer"
// 1000000 (real-time pacing) and with 0 (a request every microsecond),
// against the same loop without the card.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "bench/bench_machine.h"
#include "iodev/sound/sb16.h"

namespace {

// Must match tests/guests/bench_intloop.S.
const uint64_t kGuestInstructions = 6ull * 25000000 + 6;
const uint32_t kLoad = 0x100000;
const unsigned kUnits = 4000000;

void out(uint16_t port, uint8_t v) { kv_devices.outp(port, v, 1); }

// The device layer again, with the card (wave file `wave`) or without it.
void build(bool card, const std::string &wave, int64_t dmatimer) {
  kv_bench_rebuild_devices(0x8900, [&] {
    SIM->get_param_bool("sound.sb16.enabled")->set(card);
    SIM->get_param_num("sound.sb16.wavemode")->set(3);
    SIM->get_param_num("sound.sb16.dmatimer")->set(dmatimer);
    SIM->get_param_string("sound.sb16.wavefile")->set(wave.c_str());
  });
}

// Channel 1 auto-init over 64 KiB at 0x20000 and the DSP's 8-bit auto-init
// playback at 44100 Hz in blocks of 64 KiB, as a driver starts it.
void start_playback() {
  out(0xD4, 0x00);  // the cascade, as firmware leaves it
  out(0x0A, 0x05);
  out(0x0C, 0x00);
  out(0x0B, 0x59);
  out(0x02, 0x00);
  out(0x02, 0x00);
  out(0x03, 0xFF);
  out(0x03, 0xFF);
  out(0x83, 0x02);
  out(0x0A, 0x01);
  for (uint8_t b : {0x41, 0xAC, 0x44, 0x48, 0xFF, 0xFF, 0x1C}) out(0x22C, b);
}

double ns_per_unit() {
  uint32_t period = (uint32_t)theSB16Device->dsp.dma.timer;
  if (period == 0) period = 1;
  unsigned moved = 0;
  const double t0 = kv_bench_cpu_seconds();
  while (moved < kUnits) {
    kv_pc_system.tickn(period);
    while (kv_pc_system.get_HRQ()) {
      DEV_dma_raise_hlda();
      moved++;
    }
  }
  return (kv_bench_cpu_seconds() - t0) * 1e9 / moved;
}

double guest_ips(const std::vector<uint8_t> &image) {
  double best = 0;
  for (int run = 0; run < 2; run++) {
    const double s = kv_bench_cpu_run(image, kLoad);
    if (run == 0 || s < best) best = s;
  }
  return (double)kGuestInstructions / best;
}

}  // namespace

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : KV_BENCH_GUEST_BIN;
  std::vector<uint8_t> image;
  if (!kv_bench_machine("bench_sb16", path, 4000000, &image)) return 1;
  char dir[] = "/tmp/bench_sb16-XXXXXX";
  if (!mkdtemp(dir)) {
    fprintf(stderr, "bench_sb16: no scratch folder\n");
    return 1;
  }
  const std::string wave = std::string(dir) + "/out.raw";

  build(true, wave, 1000000);
  start_playback();
  const double ns = ns_per_unit();
  printf("sb16 auto-init playback: %.1f ns per DMA unit (%u units, floor 250 ns)\n", ns, kUnits);

  build(false, wave, 1000000);
  const double none = guest_ips(image);
  build(true, wave, 1000000);
  start_playback();
  const double paced = guest_ips(image);
  build(true, wave, 0);
  start_playback();
  const double every = guest_ips(image);
  kv_devices.exit();
  unlink(wave.c_str());
  rmdir(dir);
  printf("guest loop: %.1f M instructions/s without the card, %.1f M with dmatimer 1000000, "
         "%.1f M with dmatimer 0\n",
         none / 1e6, paced / 1e6, every / 1e6);
  printf("summary: sb16 %.1f ns per DMA unit (floor 250); guest loop while playing %.0f%% "
         "(dmatimer 1000000), %.0f%% (dmatimer 0) of the rate without the card\n",
         ns, 100 * paced / none, 100 * every / none);
  return 0;
}
