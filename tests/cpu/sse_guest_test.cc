// The SSE floating-point block of tests/guests/sse_block.S run twice: in a
// 64-bit guest through kavro with "cpuid: sse=sse4_1" (sse_fp_lm.S prints
// its log on port 0xE9, its #XM handler logging MXCSR), and natively here,
// where a SIGFPE handler logs the MXCSR of the signal context the same way.
// The printed logs must be equal; the guest's last line, the #UD of an
// unmasked exception with OSXMMEXCPT clear, has no host counterpart.
#include <gtest/gtest.h>
#include <ucontext.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host_block.h"
#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

struct block_env_t {
  uint64_t log;
  uint64_t scratch;
  uint64_t resume;
};

block_env_t *env_slot = nullptr;

void on_sigfpe(int, siginfo_t *, void *ctx) {
  ucontext_t *uc = (ucontext_t *)ctx;
  uint64_t *cursor = (uint64_t *)uc->uc_mcontext.gregs[REG_R14];
  cursor[0] = 0x584D;  // "XM"
  cursor[1] = uc->uc_mcontext.fpregs->mxcsr;
  uc->uc_mcontext.gregs[REG_R14] = (greg_t)(cursor + 2);
  uc->uc_mcontext.gregs[REG_RIP] = (greg_t)env_slot->resume;
}

// The block on the host: its log printed as the guest prints it.
std::string host_log() {
  std::string why;
  void *code = hostblock::load("sse_block", &why);
  if (!code) return why;
  alignas(16) static uint8_t scratch[512];
  static uint64_t log[1024];
  static block_env_t env;
  env = {(uint64_t)(uintptr_t)log, (uint64_t)(uintptr_t)scratch, 0};
  env_slot = &env;
  struct sigaction sa = {}, old;
  sa.sa_sigaction = on_sigfpe;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGFPE, &sa, &old);
  uint32_t mxcsr;
  asm volatile("stmxcsr %0" : "=m"(mxcsr));
  const uint64_t end = ((uint64_t(*)(block_env_t *))code)(&env);
  asm volatile("ldmxcsr %0" : : "m"(mxcsr));
  sigaction(SIGFPE, &old, nullptr);
  hostblock::unload(code);
  return hostblock::log_lines(log, end);
}

TEST(SseGuest, FloatingPointBlockMatchesTheHost) {
  const std::string want = host_log();
  ASSERT_GT(want.size(), 100u) << want;
  const std::string dir = kvtest::make_temp_dir("sse_guest");
  kvtest::run_result_t r = kvtest::run_guest(dir, "sse_fp_lm.bin", "cpuid: sse=sse4_1\n");
  EXPECT_EQ(1, r.exit_code) << r.err;
  // Each rounding mode's state, three #XM faults with their MXCSR, then the
  // #UD with IE merged (0x1F00 | IE).
  EXPECT_EQ(r.out.find("bad"), std::string::npos) << r.out;
  const size_t at = r.out.find(want);
  EXPECT_NE(at, std::string::npos) << "guest:\n" << r.out << "\nhost:\n" << want;
  EXPECT_NE(r.out.find(want + "ud 0000000000001f01\ndone\n"), std::string::npos) << r.out;
}

}  // namespace
