// Floating-point host oracle: see fp_oracle.h.
#include "fp_oracle.h"

#include <sys/mman.h>
#include <ucontext.h>

#include <csetjmp>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "cpu/cpu.h"
#include "fpu/fpu_tags.h"

namespace kv_harness {

// Runs a floating-point case on the host processor and in the emulator, then reports where the
// resulting states differ under a mask. Both runners start from the same input fp_state_t and fill
// another: fp_native_run through a generated trampoline with signal handlers around it,
// fp_emulator_run by loading kv_cpu directly and calling run. Each adds its own window address to
// the base register and takes it off after a completed run, so fp_compare sees equal offsets. The
// code page, fault slot and jump buffer are shared by native runs, so only one may be in progress
// at a time.
void fp_state_init(fp_state_t *s) {
  memset(s, 0, sizeof(*s));
  s->x87.cwd = 0x037F;
  s->x87.twd = 0xFFFF;
  s->mxcsr = 0x1F80;
}

std::string fp_fault_t::describe() const {
  const char *name = signo == SIGFPE ? "SIGFPE" : signo == SIGSEGV ? "SIGSEGV" : signo == SIGILL ? "SIGILL" : "signal";
  char buf[160];
  snprintf(buf, sizeof(buf), "%s (code %d) at +%llu: mxcsr %04x fsw %04x fcw %04x addr %llx", name, code,
           (unsigned long long)rip_offset, mxcsr, fsw, fcw, (unsigned long long)addr);
  return buf;
}

namespace {

template <typename T>
void put(uint8_t *p, size_t off, T v) {
  // Goes through memcpy because image offsets need not be aligned for the type: the second x87
  // register starts at byte 38.
  memcpy(p + off, &v, sizeof(v));
}
template <typename T>
T get(const uint8_t *p, size_t off) {
  T v;
  memcpy(&v, p + off, sizeof(v));
  return v;
}

// The data page the generated code works on.
struct native_fp_area_t {
  uint64_t host_rsp;
  uint64_t rax;
  uint64_t flags;
  uint32_t host_mxcsr;
  alignas(16) uint8_t fxrstor_image[512];
  alignas(16) uint8_t fxsave_out[512];
  // 28 bytes of environment and eight 10-byte registers make up the 108 bytes of the 32-bit
  // FRSTOR/FNSAVE format.
  uint8_t frstor_image[108];
  uint8_t fnsave_out[108];
  uint8_t stack[1024];  // what the case pushes goes below `in`
  uint64_t in[16];      // flags, rax, rcx, rdx, rbx, rbp, rsi, rdi, r8..r15 (popped in order)
  uint64_t out[14];     // rcx, rdx, rbx, rbp, rsi, rdi, r8..r15 (pushed in reverse)
};
const size_t kCodeBytes = 8192;
static_assert(sizeof(native_fp_area_t) <= 4096, "the area fits its page");
uint8_t *fp_page = nullptr;

void emit(std::vector<uint8_t> &c, std::initializer_list<uint8_t> b) { c.insert(c.end(), b); }
void emit64(std::vector<uint8_t> &c, uint64_t v) {
  for (int k = 0; k < 8; k++) c.push_back((uint8_t)(v >> (8 * k)));
}
void movabs_rax(std::vector<uint8_t> &c, uint64_t v) {
  emit(c, {0x48, 0xB8});
  emit64(c, v);
}

// Fault capture: the handler runs on its own stack (the case's stack is the
// small area above) and jumps back into fp_native_run.
sigjmp_buf fault_env;
fp_fault_t *fault_slot = nullptr;
uint64_t case_start = 0;

// Turns a signal into a filled fp_fault_t and resumes at the sigsetjmp in fp_native_run. Returning
// instead would run the faulting instruction again.
void on_fault(int signo, siginfo_t *info, void *ctx) {
  const ucontext_t *uc = (const ucontext_t *)ctx;
  fp_fault_t &f = *fault_slot;
  f.signo = signo;
  f.code = info->si_code;
  f.addr = (uint64_t)(uintptr_t)info->si_addr;
  // Counted from the case's first byte. A fault in the setup code before it gives a negative
  // distance, which shows as a huge unsigned number.
  f.rip_offset = (uint64_t)uc->uc_mcontext.gregs[REG_RIP] - case_start;
  static const int order[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                                REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
  // Stored in encoding order and as the processor had them, so the base register still holds a
  // host address here.
  for (int k = 0; k < 16; k++) f.r[k] = (uint64_t)uc->uc_mcontext.gregs[order[k]];
  if (uc->uc_mcontext.fpregs) {
    f.mxcsr = uc->uc_mcontext.fpregs->mxcsr;
    f.fcw = uc->uc_mcontext.fpregs->cwd;
    f.fsw = uc->uc_mcontext.fpregs->swd;
  }
  siglongjmp(fault_env, 1);
}

// FNINIT does not wait for pending x87 exceptions, so one left by the case is dropped rather than
// raised here.
void host_fpu_reset(uint32_t mxcsr) { asm volatile("fninit\n\tldmxcsr %0" : : "m"(mxcsr)); }

}  // namespace

// True means the case was run, even if it faulted: then fault->signo is non-zero and *out is just
// a copy of the input. False means the mapping failed or the case is too long for the code area,
// and *out is untouched.
bool fp_native_run(const fp_case_t &c, fp_state_t *out, fp_fault_t *fault) {
  if (!fp_page) {
    void *p = mmap(nullptr, kCodeBytes + 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (p == MAP_FAILED) return false;
    fp_page = (uint8_t *)p;
    static uint8_t alt_stack[1 << 18];
    stack_t ss = {};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof(alt_stack);
    // An alternate signal stack belongs to the thread that sets it, so later cases have to run on
    // the thread that made the first call.
    sigaltstack(&ss, nullptr);
  }
  native_fp_area_t *a = (native_fp_area_t *)(fp_page + kCodeBytes);
  memset(a, 0, sizeof(*a));
  const fp_state_t &in = c.in;
  const uint64_t A = (uint64_t)(uintptr_t)a;

  // x87 through FRSTOR (full tag word, ST0..ST7), MXCSR and XMM through
  // FXRSTOR, whose own x87 part is the initialised one so that nothing is
  // pending before FRSTOR.
  put<uint16_t>(a->fxrstor_image, 0, 0x037F);
  put<uint32_t>(a->fxrstor_image, 24, in.mxcsr);
  memcpy(a->fxrstor_image + 160, in.xmm, sizeof(in.xmm));
  put<uint16_t>(a->frstor_image, 0, in.x87.cwd);
  put<uint16_t>(a->frstor_image, 4, in.x87.swd);
  // The tag word goes by physical register number, whereas the registers below are stored from
  // ST(0) on.
  put<uint16_t>(a->frstor_image, 8, in.x87.twd);
  for (unsigned n = 0; n < 8; n++) {
    // The fraction comes first, then sign and exponent: ST(7) takes bytes 98 to 105 and 106 to
    // 107, the end of the image.
    put<uint64_t>(a->frstor_image, 28 + 10 * n, in.x87.st[n].fraction);
    put<uint16_t>(a->frstor_image, 36 + 10 * n, in.x87.st[n].exp);
  }

  // The window: the base register points at a host copy.
  alignas(64) static uint8_t host_mem[kFpWindow];
  memcpy(host_mem, in.mem, kFpWindow);
  static const unsigned in_order[15] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  uint64_t r[16];
  memcpy(r, in.r, sizeof(r));
  r[c.base_reg] += (uint64_t)(uintptr_t)host_mem;
  a->in[0] = (in.rflags & 0x8D5) | 0x2;
  for (unsigned k = 0; k < 15; k++) a->in[1 + k] = r[in_order[k]];

  std::vector<uint8_t> code;
  emit(code, {0x53, 0x55, 0x41, 0x54, 0x41, 0x55, 0x41, 0x56, 0x41, 0x57});  // callee-saved
  emit(code, {0x48, 0x89, 0xE0, 0x48, 0xA3});  // mov rax,rsp; movabs [host_rsp],rax
  emit64(code, A + offsetof(native_fp_area_t, host_rsp));
  movabs_rax(code, A + offsetof(native_fp_area_t, fxrstor_image));
  // FXRSTOR replaces the x87 state as well, so it has to come before FRSTOR, which leaves XMM and
  // MXCSR alone.
  emit(code, {0x48, 0x0F, 0xAE, 0x08});  // fxrstor64 [rax]
  movabs_rax(code, A + offsetof(native_fp_area_t, frstor_image));
  emit(code, {0xDD, 0x20});  // frstor [rax]
  movabs_rax(code, A + offsetof(native_fp_area_t, in));
  emit(code, {0x48, 0x89, 0xC4, 0x9D});  // mov rsp,rax; popfq
  emit(code, {0x58, 0x59, 0x5A, 0x5B, 0x5D, 0x5E, 0x5F});
  for (uint8_t reg = 0x58; reg <= 0x5F; reg++) emit(code, {0x41, reg});  // pop r8..r15
  const size_t start = code.size();
  code.insert(code.end(), c.code.begin(), c.code.end());
  // The integer state is saved first because the floating-point saves further down need RAX for
  // their addresses. Nothing up to there touches x87 or SSE state.
  emit(code, {0x9C, 0x48, 0xA3});  // pushfq; movabs [rax slot], rax
  emit64(code, A + offsetof(native_fp_area_t, rax));
  emit(code, {0x58, 0x48, 0xA3});  // pop rax; movabs [flags slot], rax
  emit64(code, A + offsetof(native_fp_area_t, flags));
  movabs_rax(code, A + offsetof(native_fp_area_t, out) + sizeof(a->out));
  emit(code, {0x48, 0x89, 0xC4});  // mov rsp, rax
  for (uint8_t reg = 0x57; reg >= 0x50; reg--) emit(code, {0x41, reg});  // push r15..r8
  emit(code, {0x57, 0x56, 0x55, 0x53, 0x52, 0x51});
  movabs_rax(code, A + offsetof(native_fp_area_t, fxsave_out));
  emit(code, {0x48, 0x0F, 0xAE, 0x00});  // fxsave64 [rax]: before FNSAVE reinitialises
  movabs_rax(code, A + offsetof(native_fp_area_t, fnsave_out));
  // FNSAVE supplies what the FXSAVE image lacks, the full two-bit tags. Neither instruction waits
  // for pending x87 exceptions, so an unmasked one raised by the case's last x87 instruction ends
  // up in the saved status word and not as a SIGFPE.
  emit(code, {0xDD, 0x30});  // fnsave [rax]
  emit(code, {0xDB, 0xE3});  // fninit
  movabs_rax(code, A + offsetof(native_fp_area_t, host_mxcsr));
  emit(code, {0x0F, 0xAE, 0x10});  // ldmxcsr [rax]
  emit(code, {0x48, 0xA1});        // movabs rax, [host_rsp]
  emit64(code, A + offsetof(native_fp_area_t, host_rsp));
  emit(code, {0x48, 0x89, 0xC4});
  emit(code, {0x41, 0x5F, 0x41, 0x5E, 0x41, 0x5D, 0x41, 0x5C, 0x5D, 0x5B, 0xC3});
  if (code.size() > kCodeBytes) return false;
  memcpy(fp_page, code.data(), code.size());
  __builtin___clear_cache((char *)fp_page, (char *)fp_page + code.size());

  asm volatile("stmxcsr %0" : "=m"(a->host_mxcsr));
  *out = in;
  *fault = fp_fault_t();
  fault_slot = fault;
  case_start = (uint64_t)(uintptr_t)(fp_page + start);
  struct sigaction sa = {}, old[3];
  sa.sa_sigaction = on_fault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  const int signals[3] = {SIGFPE, SIGSEGV, SIGILL};
  for (int k = 0; k < 3; k++) sigaction(signals[k], &sa, &old[k]);
  // Copied to a local because a case can write over the area. It does not change after sigsetjmp,
  // so its value is still defined after the jump.
  const uint32_t host_mxcsr = a->host_mxcsr;
  // The second argument saves the signal mask, so the jump out of the handler also unblocks the
  // signal being handled.
  if (sigsetjmp(fault_env, 1) == 0) {
    ((void (*)())fp_page)();
  } else {
    host_fpu_reset(host_mxcsr);  // the handler's jump left the case's x87/SSE state behind
  }
  // Both paths pass here, so the handlers are in place for the run only and a later fault
  // elsewhere does not jump to a stale fault_env.
  for (int k = 0; k < 3; k++) sigaction(signals[k], &old[k], nullptr);
  if (fault->signo) return true;

  static const unsigned out_order[14] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  out->r[0] = a->rax;
  for (unsigned k = 0; k < 14; k++) out->r[out_order[k]] = a->out[k];
  out->r[c.base_reg] -= (uint64_t)(uintptr_t)host_mem;
  out->rflags = a->flags;
  out->x87.cwd = get<uint16_t>(a->fnsave_out, 0);
  out->x87.swd = get<uint16_t>(a->fnsave_out, 4);
  out->x87.twd = get<uint16_t>(a->fnsave_out, 8);
  for (unsigned n = 0; n < 8; n++) {
    out->x87.st[n].fraction = get<uint64_t>(a->fnsave_out, 28 + 10 * n);
    out->x87.st[n].exp = get<uint16_t>(a->fnsave_out, 36 + 10 * n);
  }
  out->mxcsr = get<uint32_t>(a->fxsave_out, 24);
  memcpy(out->xmm, a->fxsave_out + 160, sizeof(out->xmm));
  memcpy(out->mem, host_mem, kFpWindow);
  return true;
}

int fp_emulator_run(const fp_case_t &c, cpu_setup_t mode, fp_state_t *out) {
  const fp_state_t &in = c.in;
  cpu_setup(mode);
  kv_cpu.cr0.val32 |= KV_CR0_NE_MASK;
  // Has to follow cpu_setup, which clears CR4. On x86, SSE instructions are undefined opcodes
  // without OSFXSR, and an unmasked SSE exception is reported as an undefined opcode without
  // OSXMMEXCPT.
  kv_cpu.cr4.val32 |= KV_CR4_OSFXSR_MASK | KV_CR4_OSXMMEXCPT_MASK | KV_CR4_OSXSAVE_MASK;
  kv_cpu.xcr0.val32 = KV_XCR0_FPU_MASK | KV_XCR0_SSE_MASK;
  kv_cpu.mxcsr_mask = 0xFFFF;
  i387_t &f = kv_cpu.the_i387;
  f.cwd = in.x87.cwd;
  f.tos = (uint8_t)((in.x87.swd >> 11) & 7);
  f.swd = in.x87.swd;
  f.twd = in.x87.twd;
  f.foo = 0;
  f.fip = f.fdp = 0;
  f.fcs = f.fds = 0;
  // The case lists registers from ST(0), while st_space goes by physical number: with TOP at 6,
  // ST(3) goes to physical register 1.
  for (unsigned n = 0; n < 8; n++) f.st_space[(f.tos + n) & 7] = in.x87.st[n];
  kv_cpu.mxcsr.mxcsr = in.mxcsr;
  for (unsigned n = 0; n < 16; n++) kv_cpu.xmm[n] = in.xmm[n];
  for (unsigned r = 0; r < 16; r++) kv_cpu.gen_reg[r].rrx = in.r[r];
  kv_cpu.gen_reg[c.base_reg].rrx = in.r[c.base_reg] + kFpGuestData;
  kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x100000;
  kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = 0x1000;
  kv_cpu.eflags = (uint32_t)((in.rflags & 0x8D5) | 0x2);
  guest_write(kFpGuestData, in.mem, kFpWindow);
  // The loaders' temporaries hold junk: a handler that reads beyond its
  // memory operand's width shows.
  memset(&kv_cpu.xmm[KV_XMM_REGISTERS], 0xA5, sizeof(kv_xmm_reg_t));
  kv_cpu.gen_reg[KV_TMP_REGISTER].rrx = 0xA5A5A5A5A5A5A5A5ull;
  const int vec = run(c.code.data(), (unsigned)c.code.size());

  // The image the host saves: TOP in the status word, the class of every
  // non-empty register in the tag word, registers in stack order.
  *out = in;
  out->x87.cwd = f.cwd;
  // TOP is kept in tos, so the bits in swd are replaced by it: a tos of 5 puts 0x2800 into the
  // word.
  out->x87.swd = (uint16_t)((f.swd & ~0x3800) | (f.tos << 11));
  uint16_t twd = 0;
  for (unsigned p = 0; p < 8; p++) {
    // Only empty or not is taken from the emulator's tag word. The class of a register in use is
    // worked out from its contents, as FNSAVE does.
    const unsigned tag = ((f.twd >> (2 * p)) & 3) == FPU_Tag_Empty ? (unsigned)FPU_Tag_Empty : FPU_tagof(f.st_space[p]);
    twd |= (uint16_t)(tag << (2 * p));
  }
  out->x87.twd = twd;
  for (unsigned n = 0; n < 8; n++) out->x87.st[n] = f.st_space[(f.tos + n) & 7];
  out->mxcsr = kv_cpu.mxcsr.mxcsr;
  for (unsigned n = 0; n < 16; n++) out->xmm[n] = kv_cpu.xmm[n];
  for (unsigned r = 0; r < 16; r++) out->r[r] = kv_cpu.gen_reg[r].rrx;
  out->r[c.base_reg] -= kFpGuestData;
  out->rflags = kv_cpu_c::force_flags();
  guest_read(kFpGuestData, out->mem, kFpWindow);
  return vec;
}

namespace {

const char *const kGprNames[16] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                   "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
const char *const kTagNames[4] = {"valid", "zero", "special", "empty"};
const char *const kMxcsrBits[16] = {"IE", "DE", "ZE", "OE", "UE", "PE", "DAZ", "IM",
                                    "DM", "ZM", "OM", "UM", "PM", "RC0", "RC1", "FZ"};

void add(std::string &diff, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Text beyond 199 characters is cut, but the separator is added regardless, so the entries stay
// apart.
void add(std::string &diff, const char *fmt, ...) {
  char buf[200];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  diff += buf;
  diff += "; ";
}

}  // namespace

// A difference counts only where the mask selects it: bit by bit for cwd, swd, twd, mxcsr and
// rflags, by register for st, xmm and gpr, and all or nothing for top and mem. States equal under
// the mask give an empty string.
std::string fp_compare(const fp_state_t &host, const fp_state_t &emu, const fp_mask_t &m) {
  std::string d;
  if ((host.x87.cwd ^ emu.x87.cwd) & m.cwd) add(d, "cwd: emulator %04x host %04x", emu.x87.cwd, host.x87.cwd);
  if ((host.x87.swd ^ emu.x87.swd) & m.swd)
    add(d, "swd: emulator %04x host %04x", emu.x87.swd & 0xC7FF, host.x87.swd & 0xC7FF);
  if (m.top && ((host.x87.swd ^ emu.x87.swd) & 0x3800))
    add(d, "top: emulator %u host %u", (emu.x87.swd >> 11) & 7, (host.x87.swd >> 11) & 7);
  if ((host.x87.twd ^ emu.x87.twd) & m.twd) {
    std::string regs;
    for (unsigned p = 0; p < 8; p++) {
      const unsigned e = (emu.x87.twd >> (2 * p)) & 3, h = (host.x87.twd >> (2 * p)) & 3;
      // Physical register 2, for example, owns tag bits 4 and 5; it is named when its tags differ
      // and the mask has either bit.
      if (e != h && ((m.twd >> (2 * p)) & 3)) {
        char b[64];
        snprintf(b, sizeof(b), " physical %u emulator %s host %s", p, kTagNames[e], kTagNames[h]);
        regs += b;
      }
    }
    add(d, "twd: emulator %04x host %04x (tags:%s)", emu.x87.twd, host.x87.twd, regs.c_str());
  }
  for (unsigned n = 0; n < 8; n++)
    if (((m.st >> n) & 1) && (host.x87.st[n].exp != emu.x87.st[n].exp || host.x87.st[n].fraction != emu.x87.st[n].fraction))
      add(d, "st%u: emulator %04x:%016llx host %04x:%016llx", n, emu.x87.st[n].exp,
          (unsigned long long)emu.x87.st[n].fraction, host.x87.st[n].exp, (unsigned long long)host.x87.st[n].fraction);
  if ((host.mxcsr ^ emu.mxcsr) & m.mxcsr) {
    std::string bits;
    for (unsigned b = 0; b < 16; b++)
      if ((((host.mxcsr ^ emu.mxcsr) & m.mxcsr) >> b) & 1) (bits += " "), bits += kMxcsrBits[b];
    add(d, "mxcsr: emulator %04x host %04x (differs in%s)", emu.mxcsr, host.mxcsr, bits.c_str());
  }
  for (unsigned n = 0; n < 16; n++)
    if (((m.xmm >> n) & 1) && memcmp(&host.xmm[n], &emu.xmm[n], 16) != 0)
      add(d, "xmm%u: emulator %016llx%016llx host %016llx%016llx", n, (unsigned long long)emu.xmm[n].xmm_u64[1],
          (unsigned long long)emu.xmm[n].xmm_u64[0], (unsigned long long)host.xmm[n].xmm_u64[1],
          (unsigned long long)host.xmm[n].xmm_u64[0]);
  for (unsigned r = 0; r < 16; r++)
    if (((m.gpr >> r) & 1) && host.r[r] != emu.r[r])
      add(d, "%s: emulator %016llx host %016llx", kGprNames[r], (unsigned long long)emu.r[r],
          (unsigned long long)host.r[r]);
  if ((host.rflags ^ emu.rflags) & m.rflags)
    add(d, "flags: emulator %03llx host %03llx", (unsigned long long)(emu.rflags & m.rflags),
        (unsigned long long)(host.rflags & m.rflags));
  if (m.mem)
    for (size_t k = 0; k < kFpWindow; k++)
      if (host.mem[k] != emu.mem[k]) add(d, "mem[%zu]: emulator %02x host %02x", k, emu.mem[k], host.mem[k]);
  return d;
}

std::string fp_oracle_compare(const fp_case_t &c, cpu_setup_t mode, const fp_mask_t &mask) {
  static fp_state_t host, emu;  // large: kept out of the test's frame
  fp_fault_t fault;
  if (!fp_native_run(c, &host, &fault)) return "no executable buffer";
  const int vec = fp_emulator_run(c, mode, &emu);
  std::string d;
  if (fault.signo) add(d, "host faulted: %s", fault.describe().c_str());
  if (vec >= 0) add(d, "emulator raised vector %d", vec);
  // A fault or exception ends the comparison here, even when both sides raise one, because the
  // final states no longer correspond. A test that expects one has to call the two runners itself.
  if (fault.signo || vec >= 0) return d;
  // The host runs 32-bit cases as 64-bit code, where an XRSTOR or FXRSTOR
  // also reaches XMM8-15; 32-bit code has no such registers.
  fp_mask_t m = mask;
  if (mode == KV_H_PROT32) m.xmm &= 0x00FF;
  return fp_compare(host, emu, m);
}

}  // namespace kv_harness
