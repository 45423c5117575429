// See kavro_cpu_seams.h. The processor's static members are referenced
// weakly by their symbol names; this file must not see cpu/cpu.h, whose
// declarations would make the references strong again (the binding checks
// the signatures against cpu.h).
#include "core/sal/kavro/kavro_cpu_seams.h"

extern "C" {
void kv_seam_load_seg_reg(kv_segment_reg_t *, uint16_t)
    __asm__("_ZN8kv_cpu_c12load_seg_regEP16kv_segment_reg_tt") __attribute__((weak));
}

namespace tesk {
namespace kavro {
namespace cpu_seams {

void (*const load_seg_reg)(kv_segment_reg_t *, uint16_t) = kv_seam_load_seg_reg;

}  // namespace cpu_seams
}  // namespace kavro
}  // namespace tesk
