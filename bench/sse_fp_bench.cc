// SSE floating-point loops in the processor's main loop (flat 32-bit
// protected mode, the framework's hooks compiled in and idle) and the same
// loops run natively: a scalar double loop with memory operands and a
// compare, a packed single loop and a conversion loop. Prints guest
// instructions per host second, the native rate and the floors the loops
// are held to, the scalar double and packed single loops' rates against the
// integer loop of bench_cpu_loop run in the same process, a run of it
// before each run of the floating-point loop (they are held to half of
// it); then the CRC32 byte rate, AES rounds and PCMPISTRI strlen steps per
// host second.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_guest.h"
#include "bench/bench_loop.h"

namespace {

const unsigned kRuns = 3;
const uint32_t kData = 0x200000;  // FXRSTOR image, then the memory operands
// KV_BENCH_ITERATIONS shortens the loops (for instruction counts under a
// profiler).
const uint32_t kIterations = [] {
  const char *e = getenv("KV_BENCH_ITERATIONS");
  const unsigned long n = e ? strtoul(e, nullptr, 0) : 0;
  return n ? (uint32_t)n : 4000000u;
}();

// mov esi, kData; fxrstor [esi]; mov COUNTER, n; add esi, 512; body; dec
// COUNTER; jnz body; mov dx, 0x8900; out dx, al. COUNTER is ECX unless the
// body writes it (1 ECX, 7 EDI).
std::vector<uint8_t> guest_loop(const std::vector<uint8_t> &body, uint8_t counter = 1) {
  std::vector<uint8_t> c = {0xBE};
  kv_bench_put32(c, kData);
  c.insert(c.end(), {0x0F, 0xAE, 0x0E, (uint8_t)(0xB8 + counter)});
  kv_bench_put32(c, kIterations);
  c.insert(c.end(), {0x81, 0xC6});
  kv_bench_put32(c, 512);
  c.insert(c.end(), body.begin(), body.end());
  c.insert(c.end(), {(uint8_t)(0x48 + counter), 0x75, (uint8_t)(-(int)(body.size() + 3))});
  c.insert(c.end(), {0x66, 0xBA, 0x00, 0x89, 0xEE});
  return c;
}

double emulated_seconds(const std::vector<uint8_t> &code, const uint8_t *image, const void *operands,
                        size_t operand_bytes, unsigned runs = kRuns) {
  return kv_bench_best_loop(runs, code.data(), code.size(), [&] {
    kv_mem.dbg_set_mem(kData, 512, (uint8_t *)image);
    kv_mem.dbg_set_mem(kData + 512, (unsigned)operand_bytes, (uint8_t *)operands);
    kv_cpu.cpuid_std_function[1].edx |= 1u << 25;
    kv_cpu.cr4.val32 |= KV_CR4_OSFXSR_MASK | KV_CR4_OSXMMEXCPT_MASK;
    kv_cpu_c::handleSseModeChange();
  });
}

// A floating-point loop's best time of kRuns, each run after a run of the
// integer loop, whose best rate goes to *integer_ips when it is wanted
// (else no integer run).
double fp_seconds(const std::vector<uint8_t> &code, const uint8_t *image, const void *operands,
                  size_t operand_bytes, double *integer_ips) {
  if (!integer_ips) return emulated_seconds(code, image, operands, operand_bytes);
  return kv_bench_best_after_integer(kRuns, kIterations, kData, integer_ips,
                                     [&] { return emulated_seconds(code, image, operands, operand_bytes, 1); });
}

void report(const char *name, uint64_t instructions, double emu_s, double native_s, double floor_m) {
  kv_bench_report_rate(name, instructions, kRuns, emu_s, native_s, floor_m);
}

}  // namespace

int main() {
  guestmachine::build(KV_CPU_X87 | KV_CPU_486 | KV_CPU_PENTIUM | KV_CPU_P6 | KV_CPU_MMX | KV_CPU_FXSAVE_FXRSTOR |
                        KV_CPU_SSE | KV_CPU_SSE2 | KV_CPU_SSE3 | KV_CPU_SSSE3 | KV_CPU_SSE4_1 | KV_CPU_SSE4_2 |
                        KV_CPU_AES_PCLMULQDQ | KV_CPU_X86_64);
  const bool with_integer = kv_bench_selected("integer loop");
  double integer_ips = 0;
  if (with_integer) {
    integer_ips = kv_bench_integer_rate(kIterations, kData, kRuns);
    printf("integer loop: %.1f M guest instructions per host second, best of %u runs\n", integer_ips / 1e6, kRuns);
  }

  alignas(16) static uint8_t image[512];
  memset(image, 0, sizeof(image));
  const uint16_t fcw = 0x037F;
  const uint32_t mxcsr = 0x1F80;
  memcpy(image, &fcw, 2);
  memcpy(image + 24, &mxcsr, 4);

  // Scalar double: addsd xmm0,[esi]; mulsd xmm1,[esi+8]; subsd xmm2,[esi+16];
  // ucomisd xmm0,xmm3; dec ecx; jnz.
  const double xd[8] = {0.0, 0.0, 1.25, 0.0, 1e300, 0.0, 3.0, 0.0};
  memcpy(image + 160, xd, sizeof(xd));
  const double md[3] = {1.0009765625, 0.9990234375, 0.001};
  if (kv_bench_selected("SSE scalar double loop")) {
    const std::vector<uint8_t> scalar = guest_loop(
        {0xF2, 0x0F, 0x58, 0x06, 0xF2, 0x0F, 0x59, 0x4E, 0x08, 0xF2, 0x0F, 0x5C, 0x56, 0x10, 0x66, 0x0F, 0x2E, 0xC3});
    const double scalar_s = fp_seconds(scalar, image, md, sizeof(md), with_integer ? &integer_ips : nullptr);
    const double guest_x0 = [] {
      double v;
      memcpy(&v, &kv_cpu.xmm[0], 8);
      return v;
    }();
    double n0 = 0.0, n1 = 1.25, n2 = 1e300, n3 = 3.0;
    auto t0 = std::chrono::steady_clock::now();
    {
      uint32_t n = kIterations;
      __asm__ volatile(
          "1: addsd (%[m]), %[a]\n\t"
          "mulsd 8(%[m]), %[b]\n\t"
          "subsd 16(%[m]), %[c]\n\t"
          "ucomisd %[d], %[a]\n\t"
          "decl %[n]\n\t"
          "jnz 1b\n\t"
          : [a] "+x"(n0), [b] "+x"(n1), [c] "+x"(n2), [n] "+r"(n)
          : [d] "x"(n3), [m] "r"(md)
          : "cc");
    }
    const double scalar_native_s = kv_bench_seconds_since(t0);
    report("SSE scalar double loop", 6ull * kIterations + 6, scalar_s, scalar_native_s, 25);
    if (integer_ips > 0) kv_bench_report_ratio("SSE scalar double loop", 6ull * kIterations + 6, scalar_s, integer_ips);
    // The scalar loop's sum: kIterations additions of the same value.
    const bool same = guest_x0 == n0;
    if (!same) {
      fprintf(stderr, "bench_sse_fp: the guest's result differs from the host's (%g, %g)\n", guest_x0, n0);
      return 1;
    }
  }

  // Packed single: addps xmm0,xmm4; mulps xmm1,xmm5; maxps xmm2,xmm6; dec
  // ecx; jnz.
  const float xf[32] = {0, 0, 0, 0, 1.5f, -2.5f, 3.5f, 0.75f, -1, 2, -3, 4, 0, 0, 0, 0,
                        0.125f, 0.25f, 0.5f, 1, 1.0001f, 0.9999f, 1.0002f, 0.9998f, 0.5f, -0.5f, 2, -2, 0, 0, 0, 0};
  memset(image + 160, 0, 256);
  memcpy(image + 160, xf, 12 * 4);           // XMM0..2
  memcpy(image + 160 + 4 * 16, xf + 16, 12 * 4);  // XMM4..6
  if (kv_bench_selected("SSE packed single loop")) {
    const std::vector<uint8_t> packed = guest_loop({0x0F, 0x58, 0xC4, 0x0F, 0x59, 0xCD, 0x0F, 0x5F, 0xD6});
    const double packed_s = fp_seconds(packed, image, md, sizeof(md), with_integer ? &integer_ips : nullptr);
    auto t0 = std::chrono::steady_clock::now();
    {
      uint32_t n = kIterations;
      __asm__ volatile(
          "movups (%[x]), %%xmm0\n\t"
          "movups 16(%[x]), %%xmm1\n\t"
          "movups 32(%[x]), %%xmm2\n\t"
          "movups 64(%[x]), %%xmm4\n\t"
          "movups 80(%[x]), %%xmm5\n\t"
          "movups 96(%[x]), %%xmm6\n\t"
          "1: addps %%xmm4, %%xmm0\n\t"
          "mulps %%xmm5, %%xmm1\n\t"
          "maxps %%xmm6, %%xmm2\n\t"
          "decl %[n]\n\t"
          "jnz 1b\n\t"
          : [n] "+r"(n)
          : [x] "r"(xf)
          : "xmm0", "xmm1", "xmm2", "xmm4", "xmm5", "xmm6", "cc");
    }
    const double packed_native_s = kv_bench_seconds_since(t0);
    report("SSE packed single loop", 5ull * kIterations + 6, packed_s, packed_native_s, 12);
    if (integer_ips > 0) kv_bench_report_ratio("SSE packed single loop", 5ull * kIterations + 6, packed_s, integer_ips);
  }

  if (kv_bench_selected("SSE conversion loop")) {
    // Conversions: cvtsi2sd xmm0,ecx; cvttsd2si edx,xmm0; cvtss2sd xmm1,xmm2;
    // cvtsd2ss xmm3,xmm1; dec ecx; jnz.
    const std::vector<uint8_t> convert =
        guest_loop({0xF2, 0x0F, 0x2A, 0xC1, 0xF2, 0x0F, 0x2C, 0xD0, 0xF3, 0x0F, 0x5A, 0xCA, 0xF2, 0x0F, 0x5A, 0xD9});
    const double convert_s = emulated_seconds(convert, image, md, sizeof(md));
    // The last iteration converts ECX = 1 (EDX is the shutdown port by now).
    const uint64_t guest_x0_bits = kv_cpu.xmm[0].xmm_u64[0];
    auto t0 = std::chrono::steady_clock::now();
    uint32_t native_edx = 0;
    {
      uint32_t n = kIterations;
      __asm__ volatile(
          "movups 32(%[x]), %%xmm2\n\t"
          "1: cvtsi2sd %[n], %%xmm0\n\t"
          "cvttsd2si %%xmm0, %[d]\n\t"
          "cvtss2sd %%xmm2, %%xmm1\n\t"
          "cvtsd2ss %%xmm1, %%xmm3\n\t"
          "decl %[n]\n\t"
          "jnz 1b\n\t"
          : [n] "+r"(n), [d] "=&r"(native_edx)
          : [x] "r"(xf)
          : "xmm0", "xmm1", "xmm2", "xmm3", "cc");
    }
    const double convert_native_s = kv_bench_seconds_since(t0);
    report("SSE conversion loop", 6ull * kIterations + 6, convert_s, convert_native_s, 25);
    if (guest_x0_bits != 0x3FF0000000000000ull || native_edx != 1) {
      fprintf(stderr, "bench_sse_fp: the conversion loop's result differs from the host's (%llx, %u)\n",
              (unsigned long long)guest_x0_bits, native_edx);
      return 1;
    }
  }

  if (kv_bench_selected("SSE rates")) {
    // Rates of one instruction in a dec/jnz loop.
    struct rate_t {
      const char *name;
      std::vector<uint8_t> body;
      double per_iteration;
      const char *unit;
      uint8_t counter;
    } const rates[] = {
        {"CRC32 (crc32 eax, ecx)", {0xF2, 0x0F, 0x38, 0xF1, 0xC1}, 4, "M bytes", 1},
        {"AES rounds (aesenc xmm0, xmm1)", {0x66, 0x0F, 0x38, 0xDC, 0xC1}, 1, "M rounds", 1},
        // pcmpistri xmm3, [esi], 8: the length of the string at esi (xmm3 is zero).
        {"PCMPISTRI strlen (16 bytes a step)", {0x66, 0x0F, 0x3A, 0x63, 0x1E, 0x08}, 16, "M bytes", 7},
    };
    for (const rate_t &r : rates) {
      const double s = emulated_seconds(guest_loop(r.body, r.counter), image, md, sizeof(md));
      printf("%s: %.1f %s per host second\n", r.name, r.per_iteration * kIterations / s / 1e6, r.unit);
      printf("summary: %-40s %8.1f %s/s\n", r.name, r.per_iteration * kIterations / s / 1e6, r.unit);
    }
  }
  return 0;
}
