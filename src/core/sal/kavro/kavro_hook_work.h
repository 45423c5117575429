// Shared by the out-of-line hook work (kavro_hooks.cc,
// kavro_machine_requests.cc): nothing here is for the emulator's callers.
#ifndef TESK_SAL_KAVRO_HOOK_WORK_H
#define TESK_SAL_KAVRO_HOOK_WORK_H

#include "core/sal/SALConfig.h"

namespace tesk {
namespace hook_work {

// The processor view every hook reports with (there is one processor).
ConcreteCPU &view();

// Called after a hook has run the listeners it fired. When one of the woken
// flows asked for a restore, the machine is about to be discarded: the
// instruction under way must not go on (its effects outside the guest, such as
// port output, would happen twice, once here and once in the restored
// machine). Control goes back to the processor loop's return point, whose
// event test then ends the loop for the rebuild. Without a live return point
// (no loop running) it returns.
void leaveForRestore();

}  // namespace hook_work
}  // namespace tesk

#endif
