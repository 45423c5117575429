// SSE2 integer loop against the integer loop, in one run: the processor's
// main loop (flat 32-bit protected mode, CR4.OSFXSR set, the framework's
// hooks idle) and the same SSE loop body run natively. Prints guest
// instructions per host second, the SSE loop's rate as a share of the
// integer loop's, and whether it reaches its floor (60 M/s, or 40% of the
// integer loop's rate); then a second SSE loop of shuffles, multiply-adds,
// sums of differences, byte shifts and unpacks (floor 50 M/s).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bench/bench_loop.h"

namespace {

const uint32_t kIterations = 10000000;
const unsigned kRuns = 3;
const uint32_t kData = 0x200000;

#define KV_IMM32(v) (uint8_t)(v), (uint8_t)((v) >> 8), (uint8_t)((v) >> 16), (uint8_t)((v) >> 24)

// The SSE loops' six set-up instructions, and their end: the store of XMM2,
// the count and the two to shut down.
#define KV_SSE_LOOP_SETUP                                             \
    0xB9, KV_IMM32(kIterations),   /* mov ecx, iterations */          \
    0xBE, KV_IMM32(kData),         /* mov esi, data */                \
    0x66, 0x0F, 0x6F, 0x4E, 0x20,  /* movdqa xmm1, [esi+32] */        \
    0x66, 0x0F, 0x6F, 0x5E, 0x30,  /* movdqa xmm3, [esi+48] */        \
    0x66, 0x0F, 0xEF, 0xD2,        /* pxor xmm2, xmm2 */              \
    0x31, 0xC0                     /* xor eax, eax */
#define KV_SSE_LOOP_END(jnz_back)                                     \
    0xF3, 0x0F, 0x7F, 0x16,        /* movdqu [esi], xmm2 */           \
    0x49,                          /* dec ecx */                      \
    0x75, (jnz_back),              /* jnz 1b */                       \
    0x66, 0xBA, 0x00, 0x89,        /* mov dx, 0x8900 */               \
    0xEE                           /* out dx, al */

// The set-up, the eight-instruction body, two to shut down.
const uint8_t kSseLoop[] = {
    KV_SSE_LOOP_SETUP,
    0x66, 0x0F, 0x6F, 0x06,          // 1: movdqa xmm0, [esi]
    0x66, 0x0F, 0xFE, 0xC1,          // paddd xmm0, xmm1
    0x66, 0x0F, 0xEF, 0xD0,          // pxor xmm2, xmm0
    0x66, 0x0F, 0x74, 0xC3,          // pcmpeqb xmm0, xmm3
    0x66, 0x0F, 0xD7, 0xC0,          // pmovmskb eax, xmm0
    KV_SSE_LOOP_END(0xE5)};
const uint64_t kSseInstructions = 8ull * kIterations + 8;

// The second loop: byte shuffle, multiply-add, sums of differences, byte
// shift and unpack. The same set-up and shutdown, nine instructions a pass.
const uint8_t kSse2Loop[] = {
    KV_SSE_LOOP_SETUP,
    0x66, 0x0F, 0x6F, 0x06,          // 1: movdqa xmm0, [esi]
    0x66, 0x0F, 0x38, 0x00, 0xC1,    // pshufb xmm0, xmm1
    0x66, 0x0F, 0xF5, 0xC3,          // pmaddwd xmm0, xmm3
    0x66, 0x0F, 0xF6, 0xD0,          // psadbw xmm2, xmm0
    0x66, 0x0F, 0x73, 0xD8, 0x03,    // psrldq xmm0, 3
    0x66, 0x0F, 0x60, 0xD0,          // punpcklbw xmm2, xmm0
    KV_SSE_LOOP_END(0xDF)};
const uint64_t kSse2Instructions = 9ull * kIterations + 8;

// The integer benchmark loop's body (tests/guests/bench_intloop.S).
const uint8_t kIntLoop[] = {
    0xB9, KV_IMM32(kIterations),  // mov ecx, iterations
    0xBE, KV_IMM32(kData),        // mov esi, data
    0x31, 0xC0,                   // xor eax, eax
    0x01, 0xC8,                   // 1: add eax, ecx
    0x8B, 0x16,                   // mov edx, [esi]
    0x01, 0xC2,                   // add edx, eax
    0x89, 0x56, 0x04,             // mov [esi+4], edx
    0x49,                         // dec ecx
    0x75, 0xF4,                   // jnz 1b
    0x66, 0xBA, 0x00, 0x89,       // mov dx, 0x8900
    0xEE};                        // out dx, al
const uint64_t kIntInstructions = 6ull * kIterations + 5;

// The data page: the loaded block, the addend and the compare pattern.
void data_block(uint8_t *d) {
  for (unsigned k = 0; k < 64; k++) d[k] = (uint8_t)(k * 37 + 11);
}

struct sse_result_t {
  uint32_t eax;
  uint8_t xmm2[16];
  uint8_t mem[16];
};

// A guest loop's body run natively over the same data: XMM1 and XMM3 from
// the data block, XMM2 cleared, ECX counting down.
#define KV_NATIVE_SSE_LOOP(name, body)                                     \
  sse_result_t name(uint32_t n) {                                          \
    alignas(16) uint8_t d[64];                                             \
    data_block(d);                                                         \
    sse_result_t r;                                                        \
    uint32_t eax = 0;                                                      \
    __asm__ volatile("movdqa 32(%%rsi), %%xmm1\n\t"                        \
                     "movdqa 48(%%rsi), %%xmm3\n\t"                        \
                     "pxor %%xmm2, %%xmm2\n\t"                             \
                     "1: " body                                            \
                     "decl %%ecx\n\t"                                      \
                     "jnz 1b\n\t"                                          \
                     "movdqu %%xmm2, (%%rdi)\n\t"                          \
                     : "+c"(n), "+a"(eax)                                  \
                     : "S"(d), "D"(r.xmm2)                                 \
                     : "xmm0", "xmm1", "xmm2", "xmm3", "memory", "cc");    \
    r.eax = eax;                                                           \
    memcpy(r.mem, d, 16);                                                  \
    return r;                                                              \
  }

KV_NATIVE_SSE_LOOP(native_sse,
                   "movdqa (%%rsi), %%xmm0\n\t"
                   "paddd %%xmm1, %%xmm0\n\t"
                   "pxor %%xmm0, %%xmm2\n\t"
                   "pcmpeqb %%xmm3, %%xmm0\n\t"
                   "pmovmskb %%xmm0, %%eax\n\t"
                   "movdqu %%xmm2, (%%rsi)\n\t")
KV_NATIVE_SSE_LOOP(native_sse2,
                   "movdqa (%%rsi), %%xmm0\n\t"
                   "pshufb %%xmm1, %%xmm0\n\t"
                   "pmaddwd %%xmm3, %%xmm0\n\t"
                   "psadbw %%xmm0, %%xmm2\n\t"
                   "psrldq $3, %%xmm0\n\t"
                   "punpcklbw %%xmm0, %%xmm2\n\t"
                   "movdqu %%xmm2, (%%rsi)\n\t")

// What the guest left: EAX, XMM2 and the first 16 data bytes.
sse_result_t guest_result() {
  sse_result_t g;
  g.eax = kv_cpu.gen_reg[KV_64BIT_REG_RAX].dword.erx;
  memcpy(g.xmm2, &kv_cpu.xmm[2], 16);
  kv_mem.dbg_fetch_mem(&kv_cpu, kData, 16, g.mem);
  return g;
}
bool same_result(const sse_result_t &g, const sse_result_t &h) {
  return kv_cpu.gen_reg[KV_64BIT_REG_RCX].dword.erx == 0 && g.eax == h.eax && memcmp(g.xmm2, h.xmm2, 16) == 0 &&
         memcmp(g.mem, h.mem, 16) == 0;
}

double best_run_seconds(const uint8_t *code, size_t size) {
  return kv_bench_best_loop(kRuns, code, size, [] {
    uint8_t d[64];
    data_block(d);
    kv_mem.dbg_set_mem(kData, sizeof(d), d);
    kv_cpu.cr4.val32 |= KV_CR4_OSFXSR_MASK;
    kv_cpu_c::handleSseModeChange();
  });
}

}  // namespace

int main() {
  guestmachine::build(KV_CPU_X87 | KV_CPU_486 | KV_CPU_PENTIUM | KV_CPU_P6 | KV_CPU_MMX | KV_CPU_SSE |
                        KV_CPU_SSE2 | KV_CPU_SSE3 | KV_CPU_SSSE3 | KV_CPU_X86_64);

  const double int_s = best_run_seconds(kIntLoop, sizeof(kIntLoop));
  const double sse_s = best_run_seconds(kSseLoop, sizeof(kSseLoop));
  const sse_result_t guest = guest_result();
  auto t0 = std::chrono::steady_clock::now();
  const sse_result_t host = native_sse(kIterations);
  const double native_s = kv_bench_seconds_since(t0);
  const bool same = same_result(guest, host);
  const double sse2_s = best_run_seconds(kSse2Loop, sizeof(kSse2Loop));
  const sse_result_t guest2 = guest_result();
  t0 = std::chrono::steady_clock::now();
  const sse_result_t host2 = native_sse2(kIterations);
  const double native2_s = kv_bench_seconds_since(t0);
  const bool same2 = same_result(guest2, host2);

  const double int_ips = kIntInstructions / int_s, sse_ips = kSseInstructions / sse_s;
  const double sse2_ips = kSse2Instructions / sse2_s;
  const double floor = 60e6 < 0.4 * int_ips ? 60e6 : 0.4 * int_ips;
  printf("SSE2 integer loop: %llu guest instructions (%u iterations of 8), best of %u runs\n",
         (unsigned long long)kSseInstructions, kIterations, kRuns);
  printf("  emulator: %8.3f s  %8.1f M guest instructions per host second\n", sse_s, sse_ips / 1e6);
  printf("  integer loop in the same run: %8.1f M/s; SSE loop at %.0f%% of it\n", int_ips / 1e6,
         100 * sse_ips / int_ips);
  printf("  floor (60 M/s or 40%% of the integer loop): %.1f M/s, %s\n", floor / 1e6,
         sse_ips >= floor ? "reached" : "NOT reached");
  printf("  native:   %8.3f s  %8.1f M instructions per host second\n", native_s, kSseInstructions / native_s / 1e6);
  printf("SSE integer loop 2 (PSHUFB, PMADDWD, PSADBW, PSRLDQ, PUNPCKLBW): %llu guest instructions "
         "(%u iterations of 9)\n",
         (unsigned long long)kSse2Instructions, kIterations);
  printf("  emulator: %8.3f s  %8.1f M guest instructions per host second; floor 50 M/s %s\n", sse2_s,
         sse2_ips / 1e6, sse2_ips >= 50e6 ? "reached" : "NOT reached");
  printf("  native:   %8.3f s  %8.1f M instructions per host second\n", native2_s,
         kSse2Instructions / native2_s / 1e6);
  printf("summary: %-40s %8.1f M guest instructions/s (%.0f%% of the integer loop)\n", "SSE2 integer loop",
         sse_ips / 1e6, 100 * sse_ips / int_ips);
  printf("summary: %-40s %8.1f M guest instructions/s\n", "SSE integer loop 2", sse2_ips / 1e6);
  if (!same || !same2) {
    fprintf(stderr, "bench_sse_loop: the guest's result differs from the host's (loop %d)\n", same ? 2 : 1);
    return 1;
  }
  return 0;
}
