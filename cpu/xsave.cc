// Extended processor state: XCR0 through XGETBV and XSETBV, and the save
// area of XSAVE and XRSTOR for the two components this processor has, the
// x87 state (component 0) and the SSE state (component 1). Every byte of
// the area goes through the hooked guest accessors, so the framework sees
// the whole save and restore. XRSTOR reads and checks the whole image before
// it changes anything, so a fault (a bad MXCSR image included) leaves the
// processor as it was.
#include "cpu/cpu.h"
#include "cpu/operands.h"
#include "cpu/xsave_area.h"
#include "fpu/fpu_tags.h"

namespace {

kv_cpu_c &cpu() { return kv_cpu; }

const uint32_t KV_XCR0_SUPPORTED_BITS = KV_XCR0_FPU_MASK | KV_XCR0_SSE_MASK;

void refuse(unsigned vector, const char *msg) {
  cpu().error("%s", msg);
  kv_cpu_c::exception(vector, 0);
}

// Area offsets.
const unsigned KV_XSAVE_FPU_HEAD = 0;    // FCW, FSW, tag byte, FOP, FIP/FCS
const unsigned KV_XSAVE_FPU_DP = 16;     // FDP/FDS
const unsigned KV_XSAVE_MXCSR = 24;
const unsigned KV_XSAVE_MXCSR_MASK = 28;
const unsigned KV_XSAVE_ST0 = 32;
const unsigned KV_XSAVE_XMM0 = 160;
const unsigned KV_XSAVE_HEADER = 512;    // XSTATE_BV, then two reserved words

const uint16_t KV_FPU_SW_TOP = 0x3800;
const uint16_t KV_FPU_SW_SUMMARY = 0x8080;  // ES and B

// The checks both instructions share, in the order the faults take: #UD,
// #NM, then #GP for an area whose linear start is not 64-byte aligned.
kv_xsave_area_t xsave_entry(kvInstruction_c *i, const char *name, const char *what) {
  kv_cpu_c &c = cpu();
  if (!c.cr4.get_OSXSAVE()) kv_cpu_c::exception(KV_UD_EXCEPTION, 0);
  if (c.cr0.get_TS()) kv_cpu_c::exception(KV_NM_EXCEPTION, 0);
  c.ldebug("%s: %s processor state XCR0=0x%08x", name, what, c.xcr0.val32);
  kv_xsave_area_t a;
  a.seg = i->seg();
  a.mask = kv_asize_mask[i->asize()];
  a.eaddr = i->ResolveModrm(i) & a.mask;
  if (kv_cpu_c::get_laddr(a.seg, a.eaddr) & 63) {
    c.error("%s: access not aligned to 64-byte", name);
    kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
  }
  return a;
}

unsigned xmm_registers_in_area() { return kv_cpu_c::long64_mode() ? 16 : 8; }

// The image XRSTOR has read and checked, held apart until it is committed.
// A plain record: a fault while it is filled unwinds past it.
struct xrstor_image_t {
  uint16_t cwd, swd, foo, fcs, fds;
  uint8_t tag_byte;
  uint64_t fip, fdp;
  floatx80 st[8];  // stack order, ST0 first
  uint32_t mxcsr;
  kv_xmm_reg_t xmm[KV_XMM_REGISTERS];
};

void read_x87_image(const kv_xsave_area_t &a, bool rex_w, xrstor_image_t *img) {
  kv_xmm_reg_t head;
  kv_area_read_dqword(a, KV_XSAVE_FPU_HEAD, &head);
  img->cwd = head.xmm_u16[0];
  img->swd = head.xmm_u16[1];
  img->tag_byte = head.xmm_ubyte[4];
  img->foo = head.xmm_u16[3] & 0x7FF;
  const uint64_t dp = kv_area_read_qword(a, KV_XSAVE_FPU_DP);
  if (rex_w) {
    img->fip = head.xmm_u64[1];
    img->fcs = 0;
    img->fdp = dp;
    img->fds = 0;
  } else {
    img->fip = head.xmm_u32[2];
    img->fcs = head.xmm_u16[6];
    img->fdp = (uint32_t)dp;
    img->fds = (uint16_t)(dp >> 32);
  }
  for (unsigned n = 0; n < 8; n++) {
    img->st[n].fraction = kv_area_read_qword(a, KV_XSAVE_ST0 + 16 * n);
    img->st[n].exp = kv_area_read_word(a, KV_XSAVE_ST0 + 16 * n + 8);
  }
}

void load_x87_image(const xrstor_image_t &img) {
  i387_t &f = cpu().the_i387;
  f.cwd = img.cwd;
  f.swd = img.swd;
  f.tos = (img.swd & KV_FPU_SW_TOP) >> 11;
  f.foo = img.foo;
  f.fip = img.fip;
  f.fcs = img.fcs;
  f.fdp = img.fdp;
  f.fds = img.fds;
  for (unsigned n = 0; n < 8; n++) f.st_space[(f.tos + n) & 7] = img.st[n];
  f.twd = kv_cpu_c::unpack_FPU_TW(img.tag_byte);
  // A flagged exception the control word leaves unmasked is pending.
  if (f.swd & ~f.cwd & 0x3F)
    f.swd |= KV_FPU_SW_SUMMARY;
  else
    f.swd &= (uint16_t)~KV_FPU_SW_SUMMARY;
}

void init_x87_state() { kv_i387_init(cpu().the_i387, 0x037F, 0xFFFF); }

}  // namespace

void kv_cpu_c::XGETBV(kvInstruction_c *) {
  kv_cpu_c &c = cpu();
  if (!c.cr4.get_OSXSAVE()) refuse(KV_UD_EXCEPTION, "XGETBV: OSXSAVE feature is not enabled in CR4!");
  const uint32_t ecx = get_reg32(KV_64BIT_REG_RCX);
  if (ecx != 0) {
    c.error("XGETBV: Invalid XCR register %d", (int)ecx);
    exception(KV_GP_EXCEPTION, 0);
  }
  set_reg64(KV_64BIT_REG_RDX, 0);
  set_reg64(KV_64BIT_REG_RAX, c.xcr0.val32);
}

void kv_cpu_c::XSETBV(kvInstruction_c *) {
  kv_cpu_c &c = cpu();
  if (!c.cr4.get_OSXSAVE()) refuse(KV_UD_EXCEPTION, "XSETBV: OSXSAVE feature is not enabled in CR4!");
  if (v8086_mode() || get_cpl() != 0)
    refuse(KV_GP_EXCEPTION, "XSETBV: The current priveledge level is not 0");
  const uint32_t ecx = get_reg32(KV_64BIT_REG_RCX);
  if (ecx != 0) {
    c.error("XSETBV: Invalid XCR register %d", (int)ecx);
    exception(KV_GP_EXCEPTION, 0);
  }
  const uint32_t eax = get_reg32(KV_64BIT_REG_RAX);
  if (get_reg32(KV_64BIT_REG_RDX) != 0 || (eax & ~KV_XCR0_SUPPORTED_BITS) ||
      !(eax & KV_XCR0_FPU_MASK))
    refuse(KV_GP_EXCEPTION, "XSETBV: Attempting to change reserved bits!");
  c.xcr0.val32 = eax;
}

void kv_cpu_c::XSAVE(kvInstruction_c *i) {
  const kv_xsave_area_t a = xsave_entry(i, "XSAVE", "save");
  kv_cpu_c &c = cpu();
  const uint32_t rfbm = c.xcr0.val32 & get_reg32(KV_64BIT_REG_RAX);
  // Bits of components not saved keep what the area held.
  uint64_t xstate_bv = kv_area_read_qword(a, KV_XSAVE_HEADER);

  if (rfbm & KV_XCR0_FPU_MASK) {
    const i387_t &f = c.the_i387;
    kv_xmm_reg_t head;
    kv_x87_image_head(f, i->os64L(), &head);
    const uint64_t dp = i->os64L() ? f.fdp : ((uint64_t)f.fds << 32) | (uint32_t)f.fdp;
    kv_area_write_dqword(a, KV_XSAVE_FPU_HEAD, &head);
    kv_area_write_qword(a, KV_XSAVE_FPU_DP, dp);
    for (unsigned n = 0; n < 8; n++) {
      const floatx80 &r = f.st_space[(f.tos + n) & 7];
      kv_xmm_reg_t slot;
      slot.xmm_u64[0] = r.fraction;
      slot.xmm_u64[1] = r.exp;  // six zero bytes behind sign and exponent
      kv_area_write_dqword(a, KV_XSAVE_ST0 + 16 * n, &slot);
    }
    xstate_bv |= KV_XCR0_FPU_MASK;
  }

  if (rfbm & KV_XCR0_SSE_MASK) {
    kv_area_write_dword(a, KV_XSAVE_MXCSR, c.mxcsr.mxcsr);
    kv_area_write_dword(a, KV_XSAVE_MXCSR_MASK, c.mxcsr_mask);
    for (unsigned n = 0; n < xmm_registers_in_area(); n++)
      kv_area_write_dqword(a, KV_XSAVE_XMM0 + 16 * n, &c.xmm[n]);
    xstate_bv |= KV_XCR0_SSE_MASK;
  }

  kv_area_write_qword(a, KV_XSAVE_HEADER, xstate_bv);
}

void kv_cpu_c::XRSTOR(kvInstruction_c *i) {
  const kv_xsave_area_t a = xsave_entry(i, "XRSTOR", "restore");
  kv_cpu_c &c = cpu();
  const uint32_t rfbm = c.xcr0.val32 & get_reg32(KV_64BIT_REG_RAX);
  const uint64_t xstate_bv = kv_area_read_qword(a, KV_XSAVE_HEADER);
  const uint64_t reserved1 = kv_area_read_qword(a, KV_XSAVE_HEADER + 8);
  const uint64_t reserved2 = kv_area_read_qword(a, KV_XSAVE_HEADER + 16);
  if (xstate_bv & ~(uint64_t)c.xcr0.val32) refuse(KV_GP_EXCEPTION, "XRSTOR: Broken header state");
  if (reserved1 || reserved2) refuse(KV_GP_EXCEPTION, "XRSTOR: Reserved header state is not '0");

  const bool x87 = rfbm & KV_XCR0_FPU_MASK;
  const bool x87_image = x87 && (xstate_bv & KV_XCR0_FPU_MASK);
  const bool sse = rfbm & KV_XCR0_SSE_MASK;
  const bool xmm_image = sse && (xstate_bv & KV_XCR0_SSE_MASK);
  const unsigned nxmm = xmm_registers_in_area();

  // Everything is read and checked first; nothing of the processor changes
  // until the image is known to be good.
  xrstor_image_t img;
  if (x87_image) read_x87_image(a, i->os64L(), &img);
  if (sse) {
    // MXCSR comes from the area even when the XMM registers are initialised.
    img.mxcsr = kv_area_read_dword(a, KV_XSAVE_MXCSR);
    if (img.mxcsr & ~c.mxcsr_mask) exception(KV_GP_EXCEPTION, 0);
    if (xmm_image)
      for (unsigned n = 0; n < nxmm; n++) kv_area_read_dqword(a, KV_XSAVE_XMM0 + 16 * n, &img.xmm[n]);
  }

  if (x87_image)
    load_x87_image(img);
  else if (x87)
    init_x87_state();
  if (sse) {
    c.mxcsr.mxcsr = img.mxcsr;
    for (unsigned n = 0; n < nxmm; n++) {
      if (xmm_image) {
        c.xmm[n] = img.xmm[n];
      } else {
        c.xmm[n].xmm_u64[0] = 0;
        c.xmm[n].xmm_u64[1] = 0;
      }
    }
  }
}
