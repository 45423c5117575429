// x87 comparisons and classification.
#include "cpu/cpu.h"
#include "fpu/softfloat.h"

void kv_cpu_c::write_eflags_fpu_compare(int float_relation) {
  uint32_t flags;
  switch (float_relation) {
    case float_relation_unordered: flags = EFlagsZFMask | EFlagsPFMask | EFlagsCFMask; break;
    case float_relation_greater: flags = 0; break;
    case float_relation_less: flags = EFlagsCFMask; break;
    case float_relation_equal: flags = EFlagsZFMask; break;
    default:
      kv_cpu.panic("write_eflags: unknown floating point compare relation");
      return;
  }
  // OF, SF and AF are cleared as well; the lazy flags are dropped.
  setEFlagsOSZAPC(flags);
}
