// See ContextSwitch.h. The switch is written in assembly against glibc's
// x86-64 ucontext_t layout; the offsets are checked below at compile time.
#include "core/efw/ContextSwitch.h"

#include <cstddef>
#include <cstdint>

#include <pcl.h>
#include <pthread.h>
#include <signal.h>

#ifdef KV_SANITIZE
#include <sanitizer/common_interface_defs.h>
#endif

#if !defined(__x86_64__) || !defined(__linux__)
#error "the context switch is written for x86-64 Linux"
#endif

namespace {

// Offsets into ucontext_t (glibc, x86-64).
#define KV_UC_R8 40
#define KV_UC_R9 48
#define KV_UC_R12 72
#define KV_UC_R13 80
#define KV_UC_R14 88
#define KV_UC_R15 96
#define KV_UC_RDI 104
#define KV_UC_RSI 112
#define KV_UC_RBP 120
#define KV_UC_RBX 128
#define KV_UC_RDX 136
#define KV_UC_RCX 152
#define KV_UC_RSP 160
#define KV_UC_RIP 168
#define KV_UC_FPREGS 224
#define KV_UC_FPMEM 424
#define KV_FP_CWD 0
#define KV_FP_MXCSR 24

#define KV_GREG(r) (offsetof(ucontext_t, uc_mcontext.gregs) + 8 * (r))
static_assert(KV_GREG(REG_R8) == KV_UC_R8, "ucontext layout");
static_assert(KV_GREG(REG_R9) == KV_UC_R9, "ucontext layout");
static_assert(KV_GREG(REG_R12) == KV_UC_R12, "ucontext layout");
static_assert(KV_GREG(REG_R13) == KV_UC_R13, "ucontext layout");
static_assert(KV_GREG(REG_R14) == KV_UC_R14, "ucontext layout");
static_assert(KV_GREG(REG_R15) == KV_UC_R15, "ucontext layout");
static_assert(KV_GREG(REG_RDI) == KV_UC_RDI, "ucontext layout");
static_assert(KV_GREG(REG_RSI) == KV_UC_RSI, "ucontext layout");
static_assert(KV_GREG(REG_RBP) == KV_UC_RBP, "ucontext layout");
static_assert(KV_GREG(REG_RBX) == KV_UC_RBX, "ucontext layout");
static_assert(KV_GREG(REG_RDX) == KV_UC_RDX, "ucontext layout");
static_assert(KV_GREG(REG_RCX) == KV_UC_RCX, "ucontext layout");
static_assert(KV_GREG(REG_RSP) == KV_UC_RSP, "ucontext layout");
static_assert(KV_GREG(REG_RIP) == KV_UC_RIP, "ucontext layout");
static_assert(offsetof(ucontext_t, uc_mcontext.fpregs) == KV_UC_FPREGS, "ucontext layout");
static_assert(offsetof(ucontext_t, __fpregs_mem) == KV_UC_FPMEM, "ucontext layout");
static_assert(offsetof(struct _libc_fpstate, cwd) == KV_FP_CWD, "fpstate layout");
static_assert(offsetof(struct _libc_fpstate, mxcsr) == KV_FP_MXCSR, "fpstate layout");

#define KV_STR2(x) #x
#define KV_STR(x) KV_STR2(x)

}  // namespace

// kv_ctx_swap(save, load): saves the running context into save and continues
// the one in load. A saved context resumes at kv_ctx_resume, which returns to
// the caller of kv_ctx_swap with 0; a context prepared by makecontext starts
// at its function with the argument registers makecontext stored.
// Loading the x87 control word or MXCSR is slow, so each is loaded only when
// the target's differs from the one just saved. Without the sanitizer this is
// swapcontext itself.
asm(R"(
  .text
  .p2align 4
  .globl kv_ctx_swap
  .type kv_ctx_swap, @function
kv_ctx_swap:
)"
#ifndef KV_SANITIZE
R"(
  .globl swapcontext
  .type swapcontext, @function
swapcontext:
)"
#endif
R"(
  lea )" KV_STR(KV_UC_FPMEM) R"((%rdi), %rax
  fnstcw )" KV_STR(KV_FP_CWD) R"((%rax)
  stmxcsr )" KV_STR(KV_FP_MXCSR) R"((%rax)
  mov %rax, )" KV_STR(KV_UC_FPREGS) R"((%rdi)
  mov %rbx, )" KV_STR(KV_UC_RBX) R"((%rdi)
  mov %rbp, )" KV_STR(KV_UC_RBP) R"((%rdi)
  mov %r12, )" KV_STR(KV_UC_R12) R"((%rdi)
  mov %r13, )" KV_STR(KV_UC_R13) R"((%rdi)
  mov %r14, )" KV_STR(KV_UC_R14) R"((%rdi)
  mov %r15, )" KV_STR(KV_UC_R15) R"((%rdi)
  mov %rsp, )" KV_STR(KV_UC_RSP) R"((%rdi)
  lea kv_ctx_resume(%rip), %rcx
  mov %rcx, )" KV_STR(KV_UC_RIP) R"((%rdi)

  mov )" KV_STR(KV_UC_FPREGS) R"((%rsi), %rdx
  test %rdx, %rdx
  jz 1f
  movzwl )" KV_STR(KV_FP_CWD) R"((%rdx), %ecx
  cmpw )" KV_STR(KV_FP_CWD) R"((%rax), %cx
  je 2f
  fldcw )" KV_STR(KV_FP_CWD) R"((%rdx)
2:
  mov )" KV_STR(KV_FP_MXCSR) R"((%rdx), %ecx
  cmp )" KV_STR(KV_FP_MXCSR) R"((%rax), %ecx
  je 1f
  ldmxcsr )" KV_STR(KV_FP_MXCSR) R"((%rdx)
1:
  mov )" KV_STR(KV_UC_RSP) R"((%rsi), %rsp
  mov )" KV_STR(KV_UC_RBX) R"((%rsi), %rbx
  mov )" KV_STR(KV_UC_RBP) R"((%rsi), %rbp
  mov )" KV_STR(KV_UC_R12) R"((%rsi), %r12
  mov )" KV_STR(KV_UC_R13) R"((%rsi), %r13
  mov )" KV_STR(KV_UC_R14) R"((%rsi), %r14
  mov )" KV_STR(KV_UC_R15) R"((%rsi), %r15
  mov )" KV_STR(KV_UC_RIP) R"((%rsi), %r11
  mov )" KV_STR(KV_UC_RDI) R"((%rsi), %rdi
  mov )" KV_STR(KV_UC_RDX) R"((%rsi), %rdx
  mov )" KV_STR(KV_UC_RCX) R"((%rsi), %rcx
  mov )" KV_STR(KV_UC_R8) R"((%rsi), %r8
  mov )" KV_STR(KV_UC_R9) R"((%rsi), %r9
  mov )" KV_STR(KV_UC_RSI) R"((%rsi), %rsi
  xor %eax, %eax
  jmp *%r11
  .size kv_ctx_swap, .-kv_ctx_swap

  .p2align 4
  .globl kv_ctx_resume
  .type kv_ctx_resume, @function
kv_ctx_resume:
  ret
  .size kv_ctx_resume, .-kv_ctx_resume
)");

extern "C" {
void kv_ctx_swap(ucontext_t *save, const ucontext_t *load);
void kv_ctx_resume();
}

#ifdef KV_SANITIZE
// The sanitizer must hear of every stack switch: it is told the target's stack
// before the switch and confirms it on the new stack. The bounds of a stack
// that was never announced (the process's own) are learnt from the first
// switch away from it and kept in its ucontext's uc_stack.
namespace {
ucontext_t *s_leaving = nullptr;

void noteArrival(void *fakeStack) {
  const void *bottom = nullptr;
  size_t size = 0;
  __sanitizer_finish_switch_fiber(fakeStack, &bottom, &size);
  if (s_leaving != nullptr) {
    s_leaving->uc_stack.ss_sp = const_cast<void *>(bottom);
    s_leaving->uc_stack.ss_size = size;
  }
}
}  // namespace

// A context fresh from makecontext starts here first (the wrapper below puts
// its entry into r15, which makecontext leaves unused): confirm the switch,
// then enter the function with the argument registers untouched.
extern "C" void kv_ctx_fresh_arrival() { noteArrival(nullptr); }
asm(R"(
  .text
  .p2align 4
  .type kv_ctx_fresh_entry, @function
kv_ctx_fresh_entry:
  push %rdi
  push %rsi
  push %rdx
  push %rcx
  push %r8
  push %r9
  sub $8, %rsp
  call kv_ctx_fresh_arrival
  add $8, %rsp
  pop %r9
  pop %r8
  pop %rcx
  pop %rdx
  pop %rsi
  pop %rdi
  jmp *%r15
  .size kv_ctx_fresh_entry, .-kv_ctx_fresh_entry
)");
extern "C" void kv_ctx_fresh_entry();

extern "C" int swapcontext(ucontext_t *save, const ucontext_t *load) {
  ucontext_t *target = const_cast<ucontext_t *>(load);
  greg_t *regs = target->uc_mcontext.gregs;
  if (regs[REG_RIP] != reinterpret_cast<greg_t>(&kv_ctx_resume)) {
    regs[REG_R15] = regs[REG_RIP];
    regs[REG_RIP] = reinterpret_cast<greg_t>(&kv_ctx_fresh_entry);
  }
  void *fakeStack = nullptr;
  s_leaving = save;
  __sanitizer_start_switch_fiber(&fakeStack, target->uc_stack.ss_sp, target->uc_stack.ss_size);
  kv_ctx_swap(save, target);
  noteArrival(fakeStack);
  return 0;
}
#endif

namespace tesk {
namespace {
// The probe of ownContextSwitch: a signal and the state it takes inside the
// probe coroutine.
int s_probeSignal = 0;
bool s_probeBlock = true;

void probeMask(void *) {
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, s_probeSignal);
  pthread_sigmask(s_probeBlock ? SIG_BLOCK : SIG_UNBLOCK, &one, nullptr);
  co_resume();
}

// A signal whose mask bit the probe may flip without a signal being
// delivered: one not blocked now (the probe blocks it), else one blocked and
// not pending (the probe unblocks it). Real-time signals first, as this
// program uses none of them.
bool chooseProbeSignal(const sigset_t &mask) {
  sigset_t pending;
  sigpending(&pending);
  // The signals a program may block: the real-time ones the C library
  // leaves to programs, then the standard ones.
  const int rtCount = SIGRTMAX - SIGRTMIN + 1;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < rtCount + 31; ++i) {
      const int sig = i < rtCount ? SIGRTMIN + i : i - rtCount + 1;
      if (sig == SIGKILL || sig == SIGSTOP) continue;
      const bool blocked = sigismember(&mask, sig) == 1;
      if (pass == 0 ? blocked : sigismember(&pending, sig) == 1) continue;
      s_probeSignal = sig;
      s_probeBlock = !blocked;
      return true;
    }
  }
  return false;
}
}  // namespace

bool ownContextSwitch() {
  // Asked of libpcl itself, however it was linked: the platform's switch
  // brings back the signal mask of the context it resumes, this one leaves
  // the mask alone. So a mask bit changed inside a coroutine stays changed
  // after the switch back only when libpcl switched through this one.
  sigset_t before, after;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  if (!chooseProbeSignal(before)) return false;
  coroutine_t probe = co_create(&probeMask, nullptr, nullptr, 64 * 1024);
  if (probe == nullptr) return false;
  co_call(probe);
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  co_delete(probe);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return (sigismember(&after, s_probeSignal) == 1) == s_probeBlock;
}
}  // namespace tesk
