// UHCI benchmark: the integer loop of the guest bench_intloop on a machine
// with the whole device layer, with the UHCI controller off, and on with an
// idle schedule shaped like a common driver's (interrupt skeleton queues,
// then control and bulk queues whose last links back to the first) walked
// every emulated millisecond. Prints guest instructions per host second for
// both and their ratio (floor 95%) at the default instructions per second.
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/bench_machine.h"
#include "config.h"
#include "cpu/cpu.h"
#include "gui/siminterface.h"
#include "iodev/iodev.h"
#include "iodev/usb/usb_uhci.h"
#include "memory/memory.h"
#include "pc_system.h"

namespace {

// Must match tests/guests/bench_intloop.S.
const uint64_t kGuestInstructions = 6ull * 25000000 + 6;
const unsigned kRuns = 2;
const unsigned kRounds = 4;
const uint32_t kLoad = 0x100000;
const uint16_t kIo = 0xC000;
const uint32_t kFrames = 0x300000, kQh = 0x301000;

uint64_t frames = 0;
kv_timer_handler_t frame_handler = nullptr;
void counting_frame(void *this_ptr) {
  frames++;
  frame_handler(this_ptr);
}

void put32(uint32_t a, uint32_t v) { kv_mem.writePhysicalPage(nullptr, a, 4, &v); }

// Eight interrupt skeleton queues (every 128th frame down to every frame),
// then the control and bulk queues; bulk links back to control, as a driver
// does while it reclaims bandwidth. All queues are empty.
void build_schedule() {
  const unsigned kInt = 8;
  const uint32_t ctrl = kQh + 16 * kInt, bulk = ctrl + 16;
  for (unsigned i = 0; i < kInt; i++)
    put32(kQh + 16 * i, (i + 1 < kInt ? kQh + 16 * (i + 1) : ctrl) | 2), put32(kQh + 16 * i + 4, 1);
  put32(ctrl, bulk | 2);
  put32(ctrl + 4, 1);
  put32(bulk, ctrl | 2);
  put32(bulk + 4, 1);
  for (unsigned f = 0; f < 1024; f++) {
    unsigned level = 0;  // the lowest set bit picks the skeleton queue
    while (level < kInt - 1 && !((f >> level) & 1)) level++;
    put32(kFrames + 4 * f, (kQh + 16 * (kInt - 1 - level)) | 2);
  }
}

void build(bool uhci) {
  kv_bench_rebuild_devices(0x8900, [&] { SIM->get_param_bool("ports.usb.uhci.enabled")->set(uhci); });
  if (!uhci) return;
  // What a driver does: map, reset, point at the frame list, run.
  kv_bench_pci_write(0x0A, 0x20, kIo, 4);
  kv_bench_pci_write(0x0A, 0x04, 0x05, 1);
  kv_devices.outp(kIo + 0, 0x0002, 2);
  build_schedule();
  kv_devices.outp(kIo + 8, kFrames, 4);
  kv_devices.outp(kIo + 4, 0x000F, 2);
  kv_devices.outp(kIo + 0, 0x00C1, 2);
  kv_timer_t &t = kv_pc_system.timer[theUSB_UHCI->hub.timer_index];
  frame_handler = t.funct;
  t.funct = counting_frame;
}

// Guest instructions per host second, best of kRuns; frames walked by the
// last run.
double run(const std::vector<uint8_t> &image, uint64_t *walked) {
  double best = 0;
  for (unsigned run = 0; run < kRuns; run++) {
    const uint64_t f0 = frames;
    const double s = kv_bench_cpu_run(image, kLoad);
    *walked = frames - f0;
    if (run == 0 || s < best) best = s;
  }
  return (double)kGuestInstructions / best;
}

}  // namespace

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : KV_BENCH_GUEST_BIN;
  std::vector<uint8_t> image;
  if (!kv_bench_machine("bench_uhci", path, 4000000, &image)) return 1;

  // The two machines take turns, in both orders, so that a busy host slows
  // each alike; the best of each counts.
  double off = 0, on = 0;
  uint64_t walked = 0, on_walked = 0;
  for (unsigned round = 0; round < kRounds; round++) {
    for (unsigned k = 0; k < 2; k++) {
      const bool uhci = (k == 0) == (round % 2 == 1);
      build(uhci);
      if (uhci && !theUSB_UHCI) {
        fprintf(stderr, "bench_uhci: no UHCI controller was built\n");
        return 1;
      }
      double r = run(image, &walked);
      if (!uhci) {
        if (r > off) off = r;
        continue;
      }
      if (r > on) on = r;
      on_walked = walked;
      if (theUSB_UHCI->hub.usb_status.host_halted || walked == 0) {
        fprintf(stderr, "bench_uhci: the schedule did not run\n");
        return 1;
      }
    }
  }
  kv_devices.exit();
  const double ratio = on / off;
  printf("UHCI: the integer loop (%llu guest instructions, %llu frames walked), best of %u runs, "
         "%.0f M emulated ips\n",
         (unsigned long long)kGuestInstructions, (unsigned long long)on_walked, kRuns * kRounds,
         kv_pc_system.m_ips);
  printf("  UHCI off:                  %7.1f M guest instructions/s\n", off / 1e6);
  printf("  UHCI on, idle schedule:    %7.1f M guest instructions/s (%.1f%% of off, floor 95%%)%s\n",
         on / 1e6, 100 * ratio, ratio < 0.95 ? "  BELOW THE FLOOR" : "");
  printf("summary: UHCI idle schedule / off: %.1f%% (floor 95%%)\n", 100 * ratio);
  return 0;
}
