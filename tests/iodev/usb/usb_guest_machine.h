// The in-process machine of the USB guest tests: the guest's port 0xE9
// output collected, a device plugged into a run-time port list at the
// guest's write to port 0x510, and the run ended by the shutdown port or an
// emulated-time bound.
#pragma once

#include <string>
#include <vector>

#include "bench/bench_machine.h"
#include "iodev/iodev.h"

namespace usbguest {

inline std::string e9;
inline std::string plug_param, plug_text;  // the run-time string and its value
inline bool plugged = false;

inline void e9_write(void *, uint32_t, uint32_t value, unsigned) { e9 += (char)value; }
inline void plug_write(void *, uint32_t, uint32_t, unsigned) {
  kv_param_string_c *p = SIM->get_param_string(plug_param.c_str());
  if (p) p->set(plug_text.c_str());
  plugged = p != nullptr;
}
inline void stop_write(void *, uint32_t, uint32_t, unsigned) {
  kv_pc_system.kill_kavro_request = 1;
  kv_cpu.async_event = 1;
}
inline uint32_t no_read(void *, uint32_t, unsigned) { return 0xFF; }
inline void give_up(void *) {
  e9 += "timeout\n";
  stop_write(nullptr, 0, 0, 0);
}

// Builds the devices of the parameters set so far and runs the guest image
// from 0x100000 for at most `bound_us` emulated microseconds.
inline void run(const std::vector<uint8_t> &image, uint64_t bound_us) {
  e9.clear();
  plugged = false;
  DEV_init_devices();
  DEV_register_state();
  DEV_reset_devices(KV_RESET_HARDWARE);
  DEV_register_iowrite_handler(nullptr, e9_write, 0xE9, "test e9", 1);
  DEV_register_iowrite_handler(nullptr, plug_write, 0x510, "test plug", 1);
  DEV_register_ioread_handler(nullptr, no_read, 0x8900, "test stop", 7);
  DEV_register_iowrite_handler(nullptr, stop_write, 0x8900, "test stop", 7);
  kv_pc_system.register_timer(nullptr, give_up, bound_us, 0, 1, "test bound");
  kv_bench_restart(image, 0x100000);
  kv_cpu_c::cpu_loop(0);
  kv_devices.exit();
}

}  // namespace usbguest
