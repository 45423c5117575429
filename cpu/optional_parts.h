// Processor operations that reset, the main loop, the event handler and the
// port instructions call but that belong to parts built separately (control
// register checks, segment loading, interrupt delivery).
// Each is referenced weakly by its symbol: the pointer is null while no
// definition is linked, and the caller says what it cannot do. A definition
// binds here unchanged once it exists. Files that include this header must
// call these operations only through the kv_part_ names.
#ifndef KV_CPU_OPTIONAL_PARTS_H
#define KV_CPU_OPTIONAL_PARTS_H

#include <cstdint>

class kvInstruction_c;

#define KV_PART(ret, name, sym, ...) \
  extern "C" ret name(__VA_ARGS__) __asm__(sym) __attribute__((weak));

KV_PART(bool, kv_part_check_CR0, "_ZN8kv_cpu_c9check_CR0Ej", uint32_t)
KV_PART(bool, kv_part_check_CR4, "_ZN8kv_cpu_c9check_CR4Ej", uint32_t)
KV_PART(void, kv_part_interrupt, "_ZN8kv_cpu_c9interruptEhjjt", uint8_t, unsigned, unsigned,
        uint16_t)
KV_PART(void, kv_part_load_seg_reg, "_ZN8kv_cpu_c12load_seg_regEP16kv_segment_reg_tt",
        struct kv_segment_reg_t *, uint16_t)

#undef KV_PART

#endif
