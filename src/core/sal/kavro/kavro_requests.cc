// The request flags shared between the controller and the emulator: a save,
// restore, reboot or interrupt injection that a flow has asked for and that
// the emulator carries out at its next safe point.
#include "core/sal/kavro/kavro_hooks.h"

namespace tesk {

instruction_requests_t instruction_request_flags = {};
RequestByte &save_kavro_request = instruction_request_flags.save;
int restore_kavro_request = 0;
RequestByte &restore_kavro_finished = instruction_request_flags.restore_finished;
RequestByte &reboot_kavro_request = instruction_request_flags.reboot;
RequestByte &interrupt_injection_request = instruction_request_flags.interrupt_injection;
RequestByte &breakpoints_changed = instruction_request_flags.breakpoints_changed;
int interrupt_to_fire = -1;
std::string sr_path;

int after_restore_state() {
  if (!restore_kavro_request) return 0;
  restore_kavro_request = 0;
  restore_kavro_finished = 1;
  return 1;
}

}  // namespace tesk
