// The hook side of the machine requests that flows make through the
// controller: save and restore at instruction boundaries, reboot, and the
// injection of an interrupt through the interrupt controllers.
#include <cstdio>
#include <iostream>
#include <string>

#include "core/efw/FatalError.h"
#include "core/sal/SALInst.h"
#include "core/sal/kavro/kavro_emulator.h"
#include "core/sal/kavro/kavro_hook_work.h"
#include "core/sal/kavro/kavro_hooks.h"
#include "cpu/cpu.h"
#include "gui/save_restore.h"
#include "gui/siminterface.h"
#include "iodev/iodev.h"
#include "iodev/platform/pic.h"
#include "pc_system.h"

namespace tesk {
namespace hook_work {

namespace {

const unsigned kIsaLines = 16;
const unsigned kInjectedVectorBase = 32;  // where the injection expects IRQ 0

// The last interrupt delivery, for recognising the injected one.
struct {
  unsigned vector;
  unsigned type;
} s_lastDelivery = {0, 0};

void endInjection(bool delivered) {
  simulator.fireInterruptDone(delivered);
  leaveForRestore();
}

// The vector the interrupt controllers hand out for the line just now, or -1
// without a loaded controller.
int controllerVectorOf(unsigned irq) {
  if (thePic == nullptr || kv_devices.pluginPicDevice != thePic) return -1;
  const kv_pic_t &pic = irq < 8 ? thePic->s.master_pic : thePic->s.slave_pic;
  return static_cast<uint8_t>(pic.interrupt_offset + (irq & 7));
}

}  // namespace

void fire_interrupt() {
  const int irq = interrupt_to_fire;
  if (irq < 0 || static_cast<unsigned>(irq) >= kIsaLines) {
    std::cout << "[TESK] Interrupt injection of IRQ " << irq << " failed: no such interrupt line"
              << std::endl;
    endInjection(false);
    return;
  }
  if (kv_devices.pluginPicDevice == &kv_devices.stubPic) {
    std::cout << "[TESK] Interrupt injection of IRQ " << irq
              << " failed: no interrupt controller is loaded" << std::endl;
    endInjection(false);
    return;
  }
  // Raised again before every instruction until the processor takes it. The
  // line goes high for IRQ 0 too: a low INTR would hide the controller's own
  // request for it, and the injection would never end.
  kv_pc_system.set_INTR(true);
  DEV_pic_raise_irq(static_cast<unsigned>(irq));
}

void handle_interrupt(unsigned vector, unsigned type) {
  s_lastDelivery.vector = vector;
  s_lastDelivery.type = type;
  if (!listening(LISTENING_OTHER)) return;
  if (type == KV_EXTERNAL_INTERRUPT)
    simulator.onInterrupt(&view(), vector, false);
  else if (type == KV_NMI)
    simulator.onInterrupt(&view(), vector, true);
  else
    return;
  leaveForRestore();
}

void fire_interrupt_done(unsigned vector) {
  const unsigned irq = static_cast<unsigned>(interrupt_to_fire);
  if (vector == irq + kInjectedVectorBase) {
    DEV_pic_lower_irq(irq);
    endInjection(true);
    return;
  }
  // The controllers hand this line out under another vector than the one
  // waited for (the guest did not move the lines to 32): waiting on would
  // never end.
  if (s_lastDelivery.type != KV_EXTERNAL_INTERRUPT || s_lastDelivery.vector != vector) return;
  if (irq >= kIsaLines || controllerVectorOf(irq) != static_cast<int>(vector)) return;
  DEV_pic_lower_irq(irq);
  char text[160];
  snprintf(text, sizeof(text),
           "[TESK] Interrupt injection of IRQ %u did not complete: the processor took it as vector "
           "0x%02x, not 0x%02x",
           irq, vector, irq + kInjectedVectorBase);
  std::cout << text << std::endl;
  endInjection(false);
}

void save_state() {
  // A woken flow may ask for the next save at once: each is made before the
  // instruction runs.
  while (save_kavro_request) {
    TESK_ASSERT(!sr_path.empty(), "tried to save state without valid path");
    std::string why;
    const bool made = makeStateFolder(sr_path, &why);
    // The event word's request bit is the loop's own mark, not machine
    // state: the folder holds the word as it would be without it.
    const bool marked = (kv_cpu.async_event & KV_ASYNC_EVENT_REQUEST) != 0;
    kv_cpu_c::unmark_request();
    const bool saved = made && SIM != nullptr && SIM->save_state(sr_path.c_str());
    if (marked) kv_cpu_c::mark_request();
    if (saved)
      std::cout << "[TESK] Save finished" << std::endl;
    else if (!made)
      std::cout << "[TESK] Save failed: the state folder " << sr_path << " cannot be made (" << why << ")" << std::endl;
    else if (kv_sr_refusal()[0] != 0)
      std::cout << "[TESK] Save failed: " << kv_sr_refusal() << std::endl;
    else
      std::cout << "[TESK] Save failed: the machine state could not be written into " << sr_path
                << std::endl;
    simulator.saveDone(saved);
  }
  leaveForRestore();
}

void restore_state() {
  restore_kavro_finished = 0;
  std::cout << "[TESK] Restore finished" << std::endl;
  simulator.restoreDone();
  leaveForRestore();
}

void reboot_trigger() {
  kavro::resetHandler();
  simulator.rebootDone();
  leaveForRestore();
}

}  // namespace hook_work
}  // namespace tesk
