// SSE state: the MXCSR fault rule, LDMXCSR and STMXCSR, FXSAVE and FXRSTOR
// with their 512-byte image, and the register dump.
#include "cpu/sse.h"

#include "cpu/instr.h"
#include "cpu/operands.h"
#include "cpu/xsave_area.h"
#include "fpu/fpu_tags.h"

namespace {

kv_cpu_c &cpu() { return kv_cpu; }

// Image offsets.
const unsigned KV_FX_HEAD = 0;  // FCW, FSW, tag byte, FOP, FIP/FCS
const unsigned KV_FX_DP = 16;   // FDP/FDS, MXCSR, MXCSR_MASK
const unsigned KV_FX_ST0 = 32;
const unsigned KV_FX_XMM0 = 160;

const uint16_t KV_FX_SW_TOP = 0x3800;
const uint16_t KV_FX_SW_SUMMARY = 0x8080;  // ES and B

bool model_has_sse() { return (cpu().cpuid_std_function[1].edx >> 25) & 1; }

// Whether the XMM registers travel with the image: not in the fast form
// (EFER.FFXSR at CPL 0 in 64-bit mode), and only once the OS enabled it.
bool xmm_area_transferred() {
  kv_cpu_c &c = cpu();
  if (c.efer.get_FFXSR() && kv_cpu_c::get_cpl() == 0 && kv_cpu_c::long64_mode()) return false;
  return c.cr4.get_OSFXSR() && model_has_sse();
}

unsigned xmm_registers_in_image() { return kv_cpu_c::long64_mode() ? 16 : 8; }

kv_xsave_area_t fx_entry(kvInstruction_c *i) {
  kv_cpu_c &c = cpu();
  if (c.cr0.get_EM() || c.cr0.get_TS()) kv_cpu_c::exception(KV_NM_EXCEPTION, 0);
  kv_xsave_area_t a;
  a.seg = i->seg();
  a.mask = kv_asize_mask[i->asize()];
  a.eaddr = i->ResolveModrm(i) & a.mask;
  return a;
}

}  // namespace

void kv_sse_unmasked_exception(unsigned flags, unsigned unmasked) {
  kv_cpu_c &c = cpu();
  // An unmasked invalid, denormal or divide-by-zero stops the instruction
  // before its result exists: its overflow, underflow and precision flags
  // are not recorded.
  if (unmasked & (MXCSR_IE | MXCSR_DE | MXCSR_ZE))
    c.mxcsr.mxcsr |= flags & (MXCSR_IE | MXCSR_DE | MXCSR_ZE);
  else
    c.mxcsr.mxcsr |= flags;
  kv_cpu_c::exception(c.cr4.get_OSXMMEXCPT() ? KV_XM_EXCEPTION : KV_UD_EXCEPTION, 0);
}

void print_state_SSE() {
  kv_cpu_c &c = cpu();
  c.ldebug("MXCSR: 0x%08x\n", c.mxcsr.mxcsr);
  for (unsigned n = 0; n < KV_XMM_REGISTERS; n++) {
    const kv_xmm_reg_t &r = c.xmm[n];
    c.ldebug("XMM%02u: %08x%08x:%08x%08x\n", n, r.xmm_u32[3], r.xmm_u32[2], r.xmm_u32[1], r.xmm_u32[0]);
  }
}

void kv_cpu_c::LDMXCSR(kvInstruction_c *i) {
  const uint32_t value = kv_ops::w32::read(i->seg(), i->ResolveModrm(i));
  if (value & ~kv_cpu.mxcsr_mask) exception(KV_GP_EXCEPTION, 0);
  kv_cpu.mxcsr.mxcsr = value;
}

void kv_cpu_c::STMXCSR(kvInstruction_c *i) {
  const uint32_t value = kv_cpu.mxcsr.mxcsr & kv_cpu.mxcsr_mask;
  kv_ops::w32::write(i->seg(), i->ResolveModrm(i), value);
}

void kv_cpu_c::FXSAVE(kvInstruction_c *i) {
  kv_cpu_c &c = cpu();
  c.ldebug("FXSAVE: save FPU/MMX/SSE state");
  const kv_xsave_area_t a = fx_entry(i);
  const i387_t &f = c.the_i387;
  const bool sse = model_has_sse();

  kv_xmm_reg_t part;
  kv_x87_image_head(f, i->os64L(), &part);
  // The first write checks the alignment before any byte changes.
  kv_area_write_dqword_aligned(a, KV_FX_HEAD, &part);

  if (i->os64L()) {
    part.xmm_u64[0] = f.fdp;
  } else {
    part.xmm_u32[0] = (uint32_t)f.fdp;
    part.xmm_u32[1] = f.fds;
  }
  part.xmm_u32[2] = sse ? c.mxcsr.mxcsr : 0;
  part.xmm_u32[3] = sse ? c.mxcsr_mask : 0;
  kv_area_write_dqword(a, KV_FX_DP, &part);

  for (unsigned j = 0; j < 8; j++) {
    const floatx80 &r = f.st_space[(f.tos + j) & 7];
    part.xmm_u64[0] = r.fraction;
    part.xmm_u64[1] = r.exp;  // six zero bytes behind sign and exponent
    kv_area_write_dqword(a, KV_FX_ST0 + 16 * j, &part);
  }

  if (xmm_area_transferred())
    for (unsigned n = 0; n < xmm_registers_in_image(); n++) kv_area_write_dqword(a, KV_FX_XMM0 + 16 * n, &c.xmm[n]);
}

// Loads as it reads: a fault partway (a bad MXCSR included) leaves what was
// loaded before it.
void kv_cpu_c::FXRSTOR(kvInstruction_c *i) {
  kv_cpu_c &c = cpu();
  c.ldebug("FXRSTOR: restore FPU/MMX/SSE state");
  const kv_xsave_area_t a = fx_entry(i);
  i387_t &f = c.the_i387;

  kv_xmm_reg_t part;
  kv_area_read_dqword_aligned(a, KV_FX_HEAD, &part);
  f.cwd = part.xmm_u16[0];
  f.swd = part.xmm_u16[1];
  f.tos = (uint8_t)((f.swd & KV_FX_SW_TOP) >> 11);
  const uint8_t tag_byte = part.xmm_ubyte[4];
  f.foo = part.xmm_u16[3] & 0x7FF;
  if (i->os64L()) {
    f.fip = part.xmm_u64[1];
    f.fcs = 0;
  } else {
    f.fip = part.xmm_u32[2];
    f.fcs = part.xmm_u16[6];
  }

  kv_area_read_dqword(a, KV_FX_DP, &part);
  if (i->os64L()) {
    f.fdp = part.xmm_u64[0];
    f.fds = 0;
  } else {
    f.fdp = part.xmm_u32[0];
    f.fds = part.xmm_u16[2];
  }
  if (model_has_sse()) {
    const uint32_t mxcsr = part.xmm_u32[2];
    if (mxcsr & ~c.mxcsr_mask) exception(KV_GP_EXCEPTION, 0);
    c.mxcsr.mxcsr = mxcsr;
  }

  for (unsigned j = 0; j < 8; j++) {
    floatx80 &r = f.st_space[(f.tos + j) & 7];
    r.fraction = kv_area_read_qword(a, KV_FX_ST0 + 16 * j);
    r.exp = kv_area_read_word(a, KV_FX_ST0 + 16 * j + 8);
  }
  f.twd = unpack_FPU_TW(tag_byte);
  // A flagged exception the control word leaves unmasked is pending.
  if (f.swd & ~f.cwd & 0x3F)
    f.swd |= KV_FX_SW_SUMMARY;
  else
    f.swd &= (uint16_t)~KV_FX_SW_SUMMARY;

  if (xmm_area_transferred())
    for (unsigned n = 0; n < xmm_registers_in_image(); n++) kv_area_read_dqword(a, KV_FX_XMM0 + 16 * n, &c.xmm[n]);
}
