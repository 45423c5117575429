// The machine of the benchmarks that run a guest on the whole device layer:
// the guest image read, the parameter tree with its defaults, the log sent
// nowhere, the timer service, guest memory and the decoder tables. The
// caller builds the devices.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "bench/bench_guest.h"
#include "config.h"
#include "cpu/cpu.h"
#include "cpu/decoder.h"
#include "gui/siminterface.h"
#include "iodev/iodev.h"
#include "memory/memory.h"
#include "pc_system.h"
#include "tests/cpu/loop_machine.h"

// False, with the reason on standard error, when the image cannot be read.
inline bool kv_bench_machine(const char *name, const char *path, uint64_t ips,
                             std::vector<uint8_t> *image) {
  if (!kv_bench_load_guest(path, image)) {
    fprintf(stderr, "%s: cannot read the guest image %s\n", name, path);
    return false;
  }
  kv_init_siminterface();
  kv_init_options();
  SIM->init_save_restore();
  // The log goes nowhere: an unclaimed port's read is not worth a line.
  io->init_log(fopen("/dev/null", "w"));
  kv_pc_system.initialize(ips);
  kv_pc_system.set_enable_a20(1);
  kv_mem.init_memory(32u << 20, 32u << 20);
  kv_cpu.isa_extensions_bitmask = KV_CPU_X87 | KV_CPU_486 | KV_CPU_PENTIUM | KV_CPU_P6 |
                                  KV_CPU_MMX | KV_CPU_SSE | KV_CPU_SSE2 | KV_CPU_X86_64;
  init_FetchDecodeTables();
  return true;
}

// This thread's processor time: a busy host slows a run's wall clock, not
// this.
inline double kv_bench_cpu_seconds() {
  struct timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// The guest image loaded at load again and the processor reset into flat
// 32-bit protected mode there, for one more run of the main loop.
inline void kv_bench_restart(const std::vector<uint8_t> &image, uint32_t load) {
  kv_mem.dbg_set_mem(load, (unsigned)image.size(), image.data());
  kv_pc_system.kill_kavro_request = 0;
  kv_cpu_c::reset(KV_RESET_HARDWARE);
  looptest::flat_protected_mode(load);
}

// Host processor seconds of one more run of the main loop over the image
// (kv_bench_restart first).
inline double kv_bench_cpu_run(const std::vector<uint8_t> &image, uint32_t load) {
  kv_bench_restart(image, load);
  const double t0 = kv_bench_cpu_seconds();
  kv_cpu_c::cpu_loop(0);
  return kv_bench_cpu_seconds() - t0;
}

// A PCI configuration write of len bytes to register reg of bus 0's
// device/function devfunc, as firmware does it through 0xCF8/0xCFC.
inline void kv_bench_pci_write(unsigned devfunc, unsigned reg, uint32_t value, unsigned len) {
  kv_devices.outp(0xCF8, 0x80000000u | (devfunc << 8) | (reg & 0xFC), 4);
  kv_devices.outp((uint16_t)(0xCFC + (reg & 3)), value, len);
}

// The bus master of the IDE function (device 1, function 1) at I/O port
// base: its BAR4 and I/O decoding with bus mastering.
inline void kv_bench_ide_bus_master(uint16_t base) {
  kv_bench_pci_write(0x09, 0x20, base, 4);
  kv_bench_pci_write(0x09, 0x04, 0x05, 4);
}

// A guest's write to `port` ends the run of the main loop (and not the
// process), for benchmarks that run a guest more than once.
inline uint32_t kv_bench_stop_read(void *, uint32_t, unsigned) { return 0; }
inline void kv_bench_stop_write(void *, uint32_t, uint32_t, unsigned) {
  kv_pc_system.kill_kavro_request = 1;
  kv_cpu.async_event = 1;
}
inline void kv_bench_stop_port(uint16_t port) {
  DEV_register_ioread_handler(nullptr, kv_bench_stop_read, port, "bench stop", 7);
  DEV_register_iowrite_handler(nullptr, kv_bench_stop_write, port, "bench stop", 7);
}

// Every timer but the first unregistered, before the device layer is built
// again.
inline void kv_bench_clear_timers() {
  for (unsigned i = kv_pc_system.numTimers; i-- > 1;) {
    kv_pc_system.deactivate_timer(i);
    kv_pc_system.unregisterTimer(i);
  }
}

// The device layer built from the parameters as they stand, a guest write to
// `stop` ending a run.
inline void kv_bench_devices(uint16_t stop) {
  DEV_init_devices();
  DEV_reset_devices(KV_RESET_HARDWARE);
  kv_bench_stop_port(stop);
}

// The device layer built again: the old one and its timers gone, then the
// parameters that set() changes, then kv_bench_devices(stop).
template <typename F>
inline void kv_bench_rebuild_devices(uint16_t stop, F set) {
  kv_devices.exit();
  kv_bench_clear_timers();
  set();
  kv_bench_devices(stop);
}

