// See kavro_cpu_seams.h. The processor's static members are referenced
// weakly by their symbol names; this file must not see cpu/cpu.h, whose
// declarations would make the references strong again (the binding checks
// the signatures against cpu.h).
#include "core/sal/kavro/kavro_cpu_seams.h"

extern "C" {
bool kv_seam_SetCR0(uint32_t) __asm__("_ZN8kv_cpu_c6SetCR0Ej") __attribute__((weak));
bool kv_seam_SetCR3(uint64_t) __asm__("_ZN8kv_cpu_c6SetCR3Em") __attribute__((weak));
bool kv_seam_SetCR4(uint32_t) __asm__("_ZN8kv_cpu_c6SetCR4Ej") __attribute__((weak));
uint64_t kv_seam_read_CR0() __asm__("_ZN8kv_cpu_c8read_CR0Ev") __attribute__((weak));
uint64_t kv_seam_read_CR4() __asm__("_ZN8kv_cpu_c8read_CR4Ev") __attribute__((weak));
void kv_seam_load_seg_reg(kv_segment_reg_t *, uint16_t)
    __asm__("_ZN8kv_cpu_c12load_seg_regEP16kv_segment_reg_tt") __attribute__((weak));
}

namespace tesk {
namespace kavro {
namespace cpu_seams {

bool (*const SetCR0)(uint32_t) = kv_seam_SetCR0;
bool (*const SetCR3)(uint64_t) = kv_seam_SetCR3;
bool (*const SetCR4)(uint32_t) = kv_seam_SetCR4;
uint64_t (*const read_CR0)() = kv_seam_read_CR0;
uint64_t (*const read_CR4)() = kv_seam_read_CR4;
void (*const load_seg_reg)(kv_segment_reg_t *, uint16_t) = kv_seam_load_seg_reg;

}  // namespace cpu_seams
}  // namespace kavro
}  // namespace tesk
