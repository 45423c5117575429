// Processor operations that cpu/cpu.h declares but the processor core may not
// define yet, as pointers that are null while the definition is missing.
// The binding tests each before use and says what it cannot do; once the
// processor core defines them they bind here unchanged.
#ifndef TESK_SAL_KAVRO_CPU_SEAMS_H
#define TESK_SAL_KAVRO_CPU_SEAMS_H

#include <cstdint>

struct kv_segment_reg_t;

namespace tesk {
namespace kavro {
namespace cpu_seams {

extern void (*const load_seg_reg)(kv_segment_reg_t *, uint16_t);

}  // namespace cpu_seams
}  // namespace kavro
}  // namespace tesk

#endif
