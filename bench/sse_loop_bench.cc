// SSE2 integer loop against the integer loop, in one run: the processor's
// main loop (flat 32-bit protected mode, CR4.OSFXSR set, the framework's
// hooks idle) and the same SSE loop body run natively. Prints guest
// instructions per host second, the SSE loop's rate as a share of the
// integer loop's, and whether it reaches its floor (60 M/s, or 40% of the
// integer loop's rate).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cpu/cpu.h"
#include "cpu/decoder.h"
#include "memory/memory.h"
#include "pc_system.h"
#include "plugin.h"
#include "tests/cpu/loop_machine.h"

namespace {

const uint32_t kIterations = 10000000;
const unsigned kRuns = 3;
const uint32_t kLoad = 0x100000, kData = 0x200000;

void bench_outp(uint16_t port, uint32_t, unsigned) {
  if (port == 0x8900) {
    kv_pc_system.kill_kavro_request = 1;
    kv_cpu.async_event = 1;
  }
}

#define KV_IMM32(v) (uint8_t)(v), (uint8_t)((v) >> 8), (uint8_t)((v) >> 16), (uint8_t)((v) >> 24)

// Six set-up instructions, the eight-instruction body, two to shut down.
const uint8_t kSseLoop[] = {
    0xB9, KV_IMM32(kIterations),     // mov ecx, iterations
    0xBE, KV_IMM32(kData),           // mov esi, data
    0x66, 0x0F, 0x6F, 0x4E, 0x20,    // movdqa xmm1, [esi+32]
    0x66, 0x0F, 0x6F, 0x5E, 0x30,    // movdqa xmm3, [esi+48]
    0x66, 0x0F, 0xEF, 0xD2,          // pxor xmm2, xmm2
    0x31, 0xC0,                      // xor eax, eax
    0x66, 0x0F, 0x6F, 0x06,          // 1: movdqa xmm0, [esi]
    0x66, 0x0F, 0xFE, 0xC1,          // paddd xmm0, xmm1
    0x66, 0x0F, 0xEF, 0xD0,          // pxor xmm2, xmm0
    0x66, 0x0F, 0x74, 0xC3,          // pcmpeqb xmm0, xmm3
    0x66, 0x0F, 0xD7, 0xC0,          // pmovmskb eax, xmm0
    0xF3, 0x0F, 0x7F, 0x16,          // movdqu [esi], xmm2
    0x49,                            // dec ecx
    0x75, 0xE5,                      // jnz 1b
    0x66, 0xBA, 0x00, 0x89,          // mov dx, 0x8900
    0xEE};                           // out dx, al
const uint64_t kSseInstructions = 8ull * kIterations + 8;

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

sse_result_t native_sse(uint32_t n) {
  alignas(16) uint8_t d[64];
  data_block(d);
  sse_result_t r;
  uint32_t eax = 0;
  __asm__ volatile(
      "movdqa 32(%%rsi), %%xmm1\n\t"
      "movdqa 48(%%rsi), %%xmm3\n\t"
      "pxor %%xmm2, %%xmm2\n\t"
      "1: movdqa (%%rsi), %%xmm0\n\t"
      "paddd %%xmm1, %%xmm0\n\t"
      "pxor %%xmm0, %%xmm2\n\t"
      "pcmpeqb %%xmm3, %%xmm0\n\t"
      "pmovmskb %%xmm0, %%eax\n\t"
      "movdqu %%xmm2, (%%rsi)\n\t"
      "decl %%ecx\n\t"
      "jnz 1b\n\t"
      "movdqu %%xmm2, (%%rdi)\n\t"
      : "+c"(n), "+a"(eax)
      : "S"(d), "D"(r.xmm2)
      : "xmm0", "xmm1", "xmm2", "xmm3", "memory", "cc");
  r.eax = eax;
  memcpy(r.mem, d, 16);
  return r;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double best_run_seconds(const uint8_t *code, size_t size) {
  double best = 0;
  for (unsigned run = 0; run < kRuns; run++) {
    uint8_t d[64];
    data_block(d);
    kv_mem.dbg_set_mem(kData, sizeof(d), d);
    kv_mem.dbg_set_mem(kLoad, (unsigned)size, code);
    kv_pc_system.kill_kavro_request = 0;
    kv_cpu_c::reset(KV_RESET_HARDWARE);
    looptest::flat_protected_mode(kLoad);
    kv_cpu.cr4.val32 |= KV_CR4_OSFXSR_MASK;
    kv_cpu_c::handleSseModeChange();
    auto t0 = std::chrono::steady_clock::now();
    kv_cpu_c::cpu_loop(0);
    const double s = seconds_since(t0);
    if (run == 0 || s < best) best = s;
  }
  return best;
}

}  // namespace

int main() {
  kv_registry_links_t reg = {};
  reg.outp = bench_outp;
  kv_set_registry_links(&reg);
  kv_pc_system.initialize(1000000);
  kv_pc_system.set_enable_a20(1);
  kv_mem.init_memory(32u << 20, 32u << 20);
  kv_cpu.isa_extensions_bitmask = KV_CPU_X87 | KV_CPU_486 | KV_CPU_PENTIUM | KV_CPU_P6 |
                                  KV_CPU_MMX | KV_CPU_SSE | KV_CPU_SSE2 | KV_CPU_X86_64;
  init_FetchDecodeTables();

  const double int_s = best_run_seconds(kIntLoop, sizeof(kIntLoop));
  const double sse_s = best_run_seconds(kSseLoop, sizeof(kSseLoop));
  sse_result_t guest;
  guest.eax = kv_cpu.gen_reg[KV_64BIT_REG_RAX].dword.erx;
  memcpy(guest.xmm2, &kv_cpu.xmm[2], 16);
  kv_mem.dbg_fetch_mem(&kv_cpu, kData, 16, guest.mem);

  auto t0 = std::chrono::steady_clock::now();
  const sse_result_t host = native_sse(kIterations);
  const double native_s = seconds_since(t0);
  // The shutdown OUT leaves AL as the mask left it.
  const bool same = kv_cpu.gen_reg[KV_64BIT_REG_RCX].dword.erx == 0 && guest.eax == host.eax &&
                    memcmp(guest.xmm2, host.xmm2, 16) == 0 && memcmp(guest.mem, host.mem, 16) == 0;

  const double int_ips = kIntInstructions / int_s, sse_ips = kSseInstructions / sse_s;
  const double native_ips = kSseInstructions / native_s;
  const double floor = 60e6 < 0.4 * int_ips ? 60e6 : 0.4 * int_ips;
  printf("SSE2 integer loop: %llu guest instructions (%u iterations of 8), best of %u runs\n",
         (unsigned long long)kSseInstructions, kIterations, kRuns);
  printf("  emulator: %8.3f s  %8.1f M guest instructions per host second\n", sse_s, sse_ips / 1e6);
  printf("  integer loop in the same run: %8.1f M/s; SSE loop at %.0f%% of it\n", int_ips / 1e6,
         100 * sse_ips / int_ips);
  printf("  floor (60 M/s or 40%% of the integer loop): %.1f M/s, %s\n", floor / 1e6,
         sse_ips >= floor ? "reached" : "NOT reached");
  printf("  native:   %8.3f s  %8.1f M instructions per host second\n", native_s, native_ips / 1e6);
  printf("summary: %-40s %8.1f M guest instructions/s (%.0f%% of the integer loop)\n", "SSE2 integer loop",
         sse_ips / 1e6, 100 * sse_ips / int_ips);
  if (!same) {
    fprintf(stderr, "bench_sse_loop: the guest's result differs from the host's\n");
    return 1;
  }
  return 0;
}
