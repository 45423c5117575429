// The request flags shared between the controller and the emulator: a save,
// restore, reboot or interrupt injection that a flow has asked for and that
// the emulator carries out at its next safe point.
#include "core/sal/kavro/kavro_hooks.h"

namespace tesk {

int save_kavro_request = 0;
int restore_kavro_request = 0;
int restore_kavro_finished = 0;
int reboot_kavro_request = 0;
int interrupt_injection_request = 0;
int interrupt_to_fire = -1;
std::string sr_path;

int after_restore_state() {
  if (!restore_kavro_request) return 0;
  restore_kavro_request = 0;
  restore_kavro_finished = 1;
  return 1;
}

}  // namespace tesk
