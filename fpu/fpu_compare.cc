// x87 comparisons and classification: relations to C0-C3 or to EFLAGS,
// and FXAM.
#include "fpu/fpu.h"
#include "fpu/softfloat-fast.h"

using namespace kv_fpu;

namespace {

const uint16_t kUnordered = FPU_SW_C0 | FPU_SW_C2 | FPU_SW_C3;

uint16_t status_word_flags_fpu_compare(int relation) {
  switch (relation) {
    case float_relation_less: return FPU_SW_C0;
    case float_relation_equal: return FPU_SW_C3;
    case float_relation_unordered: return kUnordered;
    default: return 0;  // greater
  }
}

enum compare_kind_t { kSignalling, kQuiet };
enum result_to_t { kToCc, kToEflags };

void set_result(result_to_t to, int relation) {
  if (to == kToEflags)
    kv_cpu_c::write_eflags_fpu_compare(relation);
  else
    fpu().setcc(status_word_flags_fpu_compare(relation));
}

void pop_n(unsigned pops) {
  while (pops--) fpu().FPU_pop();
}

// ST(0) with ST(other): an empty operand is unordered with IE and SF, and
// pops only with IM set; an unmasked exception keeps the result, no pop.
__attribute__((noinline)) void compare_frame(kvInstruction_c *i, int other, compare_kind_t kind, result_to_t to,
                                             unsigned pops) {
  kv_fpu::prepare(1);
  kv_fpu::update_last(i);
  i387_t &f = fpu();
  f.clear_C1();
  if (f.IS_TAG_EMPTY(0) || f.IS_TAG_EMPTY(other)) {
    kv_fpu::exception_flags(i, FPU_EX_Stack_Underflow, 0);
    set_result(to, float_relation_unordered);
    if (f.is_IA_masked()) pop_n(pops);
    return;
  }
  const floatx80 a = f.FPU_read_regi(0), b = f.FPU_read_regi(other);
  // Two normal operands compare without a flag: nothing to record.
  const int fast = kv_sf_fast::x80_compare(a, b);
  if (fast != 3) {
    set_result(to, fast);
    pop_n(pops);
    return;
  }
  float_status_t status = FPU_pre_exception_handling(f.cwd);
  const int relation =
      kind == kQuiet ? floatx80_compare_quiet(a, b, status) : floatx80_compare(a, b, status);
  set_result(to, relation);
  if (!kv_fpu::exception_flags(i, status.float_exception_flags, 0)) pop_n(pops);
}

// The common case: no frame check to make, both registers in use and
// normal, so the relation comes without a flag. Anything else runs the
// whole frame from the start, which records the same values first: the
// record comes once the frame checks pass, and the pop count (pops_of(i))
// and the tag word are read at the end, so that the compare keeps fewer
// registers.
template <compare_kind_t kind, result_to_t to, class Pops>
KV_SF_FAST void compare_registers(kvInstruction_c *i, int other, Pops pops_of) {
  i387_t &f = fpu();
  if (KV_LIKELY(kv_fpu::quiet())) {
    const uint64_t p0 = f.tos & 7u, pj = (p0 + (unsigned)other) & 7;
    if (KV_LIKELY(!any_empty(f.twd, tag_fields(p0, pj)))) {
      record_register(i);
      kv_fpu::reload_after();
      const int relation = kv_sf_fast::x80_compare(phys_reg(p0), phys_reg(pj));
      if (KV_LIKELY(relation != 3)) {
        clear_C1_paired();
        if (to == kToEflags)  // write_eflags_fpu_compare of an ordered relation
          kv_cpu_c::setEFlagsOSZAPC(relation < 0 ? EFlagsCFMask : relation == 0 ? EFlagsZFMask : 0);
        else
          set_result(to, relation);
        const unsigned pops = pops_of(i);
        if (pops) {
          unsigned t = f.twd | kTagField[p0];
          if (pops > 1) t |= kTagField[(p0 + 1) & 7];
          f.twd = (uint16_t)t;
          f.tos = (uint8_t)((p0 + pops) & 7);
        }
        return;
      }
    }
  }
  compare_frame(i, other, kind, to, pops_of(i));
}

// ST(0) with a memory operand already read; convert gives it as floatx80.
// For reals, a NaN on either side is invalid and unordered without a
// compare.
template <class Conv>
void compare_memory(kvInstruction_c *i, bool pop, bool operand_is_nan, Conv convert) {
  kv_fpu::update_last(i);
  i387_t &f = fpu();
  f.clear_C1();
  if (f.IS_TAG_EMPTY(0)) {
    kv_fpu::exception_flags(i, FPU_EX_Stack_Underflow, 0);
    f.setcc(kUnordered);
    if (pop && f.is_IA_masked()) f.FPU_pop();
    return;
  }
  float_status_t status = FPU_pre_exception_handling(f.cwd);
  const floatx80 a = f.FPU_read_regi(0);
  int relation;
  if (operand_is_nan || floatx80_is_nan(a) || floatx80_is_unsupported(a)) {
    float_raise(status, float_flag_invalid);
    relation = float_relation_unordered;
  } else {
    relation = floatx80_compare(a, convert(status), status);
  }
  f.setcc(status_word_flags_fpu_compare(relation));
  if (!kv_fpu::exception_flags(i, status.float_exception_flags, 0) && pop) f.FPU_pop();
}

}  // namespace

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

void kv_cpu_c::FCOM_STi(kvInstruction_c *i) {
  compare_registers<kSignalling, kToCc>(i, (int)(i->rm() & 7), [](kvInstruction_c *i) {
    return (i->nnn() & 1) || i->b1() == 0xDE ? 1u : 0u;
  });
}

void kv_cpu_c::FUCOM_STi(kvInstruction_c *i) {
  compare_registers<kQuiet, kToCc>(i, (int)(i->rm() & 7), [](kvInstruction_c *i) { return i->nnn() & 1u; });
}

namespace {

unsigned pops_two(kvInstruction_c *) { return 2; }
// FCOMIP and FUCOMIP are the DF forms.
unsigned pops_df(kvInstruction_c *i) { return (i->b1() & 4) ? 1 : 0; }

}  // namespace

void kv_cpu_c::FCOMPP(kvInstruction_c *i) { compare_registers<kSignalling, kToCc>(i, 1, pops_two); }
void kv_cpu_c::FUCOMPP(kvInstruction_c *i) { compare_registers<kQuiet, kToCc>(i, 1, pops_two); }

void kv_cpu_c::FCOMI_ST0_STj(kvInstruction_c *i) {
  compare_registers<kSignalling, kToEflags>(i, (int)(i->rm() & 7), pops_df);
}

void kv_cpu_c::FUCOMI_ST0_STj(kvInstruction_c *i) {
  compare_registers<kQuiet, kToEflags>(i, (int)(i->rm() & 7), pops_df);
}

void kv_cpu_c::FCOM_SINGLE_REAL(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  const float32 m = read_dword(i->seg(), resolve(i));
  compare_memory(i, (i->nnn() & 7) == 3, float32_is_nan(m),
                 [m](float_status_t &s) { return float32_to_floatx80(m, s); });
}

void kv_cpu_c::FCOM_DOUBLE_REAL(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  const float64 m = read_qword(i->seg(), resolve(i));
  compare_memory(i, (i->nnn() & 7) == 3, float64_is_nan(m),
                 [m](float_status_t &s) { return float64_to_floatx80(m, s); });
}

void kv_cpu_c::FICOM_WORD_INTEGER(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  const int16_t m = (int16_t)read_word(i->seg(), resolve(i));
  compare_memory(i, (i->nnn() & 7) == 3, false,
                 [m](float_status_t &) { return int32_to_floatx80(m); });
}

void kv_cpu_c::FICOM_DWORD_INTEGER(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  const int32_t m = (int32_t)read_dword(i->seg(), resolve(i));
  compare_memory(i, (i->nnn() & 7) == 3, false,
                 [m](float_status_t &) { return int32_to_floatx80(m); });
}

void kv_cpu_c::FTST(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  kv_fpu::update_last(i);
  i387_t &f = fpu();
  f.clear_C1();
  if (f.IS_TAG_EMPTY(0)) {
    kv_fpu::exception_flags(i, FPU_EX_Stack_Underflow, 0);
    f.setcc(kUnordered);
    return;
  }
  float_status_t status = FPU_pre_exception_handling(f.cwd);
  f.setcc(status_word_flags_fpu_compare(floatx80_compare(f.FPU_read_regi(0), Const_Z, status)));
  kv_fpu::exception_flags(i, status.float_exception_flags, 0);  // never pops
}

void kv_cpu_c::FXAM(kvInstruction_c *i) {
  kv_fpu::prepare(1);
  kv_fpu::update_last(i);
  i387_t &f = fpu();
  const floatx80 r = f.FPU_read_regi(0);
  uint16_t cc;
  if (f.IS_TAG_EMPTY(0)) {
    cc = FPU_SW_C3 | FPU_SW_C0;
  } else {
    switch (floatx80_class(r)) {
      case float_zero: cc = FPU_SW_C3; break;
      case float_denormal: cc = FPU_SW_C3 | FPU_SW_C2; break;
      case float_normalized: cc = FPU_SW_C2; break;
      case float_negative_inf:
      case float_positive_inf: cc = FPU_SW_C2 | FPU_SW_C0; break;
      default:  // a NaN, or an unsupported encoding, which is neither class
        cc = floatx80_is_unsupported(r) ? 0 : FPU_SW_C0;
        break;
    }
  }
  // C1 is the sign bit, of stale contents too for an empty register.
  if (r.exp & 0x8000) cc |= FPU_SW_C1;
  f.setcc(cc);
}
