// x87 loops in the processor's main loop (flat 32-bit protected mode, the
// framework's hooks compiled in and idle) and the same loops run natively:
// a data loop (FLD m64, FILD m32, FXCH, FUCOMIP, FILD m32, FSTP m64, FISTP
// m32) and an arithmetic loop (FLD m64, FMUL, FADD, FXCH, FDIV, FSTP m64).
// Prints guest instructions per host second, the native rate and the floor
// each loop is held to, each x87 loop's rate against the integer loop of
// bench_cpu_loop run in the same process, a run of it before each run of
// the x87 loop (the x87 loops are held to half of it), and FSIN and FPATAN
// per host second.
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
const uint32_t kData = 0x200000;
// KV_BENCH_ITERATIONS shortens the loops (for instruction counts under a
// profiler).
const uint32_t kIterations = [] {
  const char *e = getenv("KV_BENCH_ITERATIONS");
  const unsigned long n = e ? strtoul(e, nullptr, 0) : 0;
  return n ? (uint32_t)n : 4000000u;
}();

// The operands: a double, an integer, and the two results.
struct operands_t {
  double d;
  int32_t i;
  int32_t pad;
  double out_d;
  int32_t out_i;
};

// mov esi, kData; fninit; [prologue]; mov ecx, n; body; dec ecx; jnz body;
// mov dx, 0x8900; out dx, al. Returns the best time of runs.
double guest_seconds(const std::vector<uint8_t> &prologue, const std::vector<uint8_t> &body, uint32_t iterations,
                     const operands_t &in, operands_t *out, unsigned runs = kRuns) {
  std::vector<uint8_t> code = {0xBE};
  kv_bench_put32(code, kData);
  code.insert(code.end(), {0xDB, 0xE3});
  code.insert(code.end(), prologue.begin(), prologue.end());
  code.push_back(0xB9);
  kv_bench_put32(code, iterations);
  code.insert(code.end(), body.begin(), body.end());
  code.insert(code.end(), {0x49, 0x75, (uint8_t)(-(int)(body.size() + 3))});
  code.insert(code.end(), {0x66, 0xBA, 0x00, 0x89, 0xEE});
  const double best = kv_bench_best_loop(runs, code.data(), code.size(), [&] {
    kv_mem.dbg_set_mem(kData, sizeof in, (uint8_t *)&in);
  });
  kv_mem.dbg_fetch_mem(&kv_cpu, kData, sizeof *out, (uint8_t *)out);
  return best;
}

void report(const char *name, uint64_t instructions, double emu_s, double native_s, double floor_m) {
  kv_bench_report_rate(name, instructions, kRuns, emu_s, native_s, floor_m);
}

// An x87 loop's best time of kRuns, each run after a run of the integer
// loop, whose best rate goes to *integer_ips when it is wanted (else no
// integer run).
double x87_seconds(const std::vector<uint8_t> &prologue, const std::vector<uint8_t> &body, const operands_t &in,
                   operands_t *out, double *integer_ips) {
  if (!integer_ips) return guest_seconds(prologue, body, kIterations, in, out);
  return kv_bench_best_after_integer(kRuns, kIterations, kData, integer_ips,
                                     [&] { return guest_seconds(prologue, body, kIterations, in, out, 1); });
}

}  // namespace

int main() {
  guestmachine::build(KV_CPU_X87 | KV_CPU_486 | KV_CPU_PENTIUM | KV_CPU_P6 | KV_CPU_X86_64);
  int status = 0;
  const bool with_integer = kv_bench_selected("integer loop");
  double integer_ips = 0;
  if (with_integer) {
    integer_ips = kv_bench_integer_rate(kIterations, kData, kRuns);
    printf("integer loop: %.1f M guest instructions per host second, best of %u runs\n", integer_ips / 1e6, kRuns);
  }

  if (kv_bench_selected("x87 data loop")) {
    // Data loop: FLD m64, FILD m32, FXCH, FUCOMIP, FILD m32, FSTP m64, FISTP m32.
    const std::vector<uint8_t> data_body = {
        0xDD, 0x06,        // fld qword [esi]
        0xDB, 0x46, 0x08,  // fild dword [esi+8]
        0xD9, 0xC9,        // fxch st1
        0xDF, 0xE9,        // fucomip st0, st1
        0xDB, 0x46, 0x08,  // fild dword [esi+8]
        0xDD, 0x5E, 0x10,  // fstp qword [esi+16]
        0xDB, 0x5E, 0x18,  // fistp dword [esi+24]
    };
    const operands_t in = {2.75, -7, 0, 0, 0};
    operands_t guest, native = in;
    const double data_s = x87_seconds({}, data_body, in, &guest, with_integer ? &integer_ips : nullptr);
    auto t0 = std::chrono::steady_clock::now();
    {
      uint32_t n = kIterations;
      __asm__ volatile(
          "fninit\n\t"
          "1: fldl (%[m])\n\t"
          "fildl 8(%[m])\n\t"
          "fxch %%st(1)\n\t"
          "fucomip %%st(1), %%st\n\t"
          "fildl 8(%[m])\n\t"
          "fstpl 16(%[m])\n\t"
          "fistpl 24(%[m])\n\t"
          "decl %[n]\n\t"
          "jnz 1b\n\t"
          : [n] "+r"(n)
          : [m] "r"(&native)
          : "cc", "memory", "st", "st(1)");
    }
    report("x87 data loop", 9ull * kIterations + 9, data_s, kv_bench_seconds_since(t0), 25);
    if (integer_ips > 0) kv_bench_report_ratio("x87 data loop", 9ull * kIterations + 9, data_s, integer_ips);
    if (memcmp(&guest.out_d, &native.out_d, 8) != 0 || guest.out_i != native.out_i) {
      fprintf(stderr, "bench_x87: the data loop's results differ from the host's\n");
      status = 1;
    }
  }
  if (kv_bench_selected("x87 arithmetic loop")) {
    // Arithmetic loop: FLD m64, FMUL ST(0),ST(1), FADD ST(0),ST(2), FXCH
    // ST(1), FDIV ST(0),ST(1), FSTP m64, with 1.0 and 1.5 kept below.
    const std::vector<uint8_t> arith_prologue = {0xD9, 0xE8, 0xDD, 0x46, 0x10};  // fld1; fld qword [esi+16]
    const std::vector<uint8_t> arith_body = {
        0xDD, 0x06,        // fld qword [esi]
        0xD8, 0xC9,        // fmul st0, st1
        0xD8, 0xC2,        // fadd st0, st2
        0xD9, 0xC9,        // fxch st1
        0xD8, 0xF1,        // fdiv st0, st1
        0xDD, 0x5E, 0x18,  // fstp qword [esi+24]
    };
    const operands_t ain = {1.0000001, 0, 0, 1.5, 0};
    operands_t aguest, anative = ain;
    const double arith_s = x87_seconds(arith_prologue, arith_body, ain, &aguest, with_integer ? &integer_ips : nullptr);
    auto t0 = std::chrono::steady_clock::now();
    {
      uint32_t n = kIterations;
      __asm__ volatile(
          "fninit\n\t"
          "fld1\n\t"
          "fldl 16(%[m])\n\t"
          "1: fldl (%[m])\n\t"
          "fmul %%st(1), %%st\n\t"
          "fadd %%st(2), %%st\n\t"
          "fxch %%st(1)\n\t"
          "fdiv %%st(1), %%st\n\t"
          "fstpl 24(%[m])\n\t"
          "decl %[n]\n\t"
          "jnz 1b\n\t"
          "fninit\n\t"
          : [n] "+r"(n)
          : [m] "r"(&anative)
          : "cc", "memory", "st", "st(1)", "st(2)");
    }
    report("x87 arithmetic loop", 8ull * kIterations + 11, arith_s, kv_bench_seconds_since(t0), 15);
    if (integer_ips > 0) kv_bench_report_ratio("x87 arithmetic loop", 8ull * kIterations + 11, arith_s, integer_ips);
    if (memcmp((char *)&aguest + 24, (char *)&anative + 24, 8) != 0) {
      fprintf(stderr, "bench_x87: the arithmetic loop's results differ from the host's\n");
      status = 1;
    }
  }
  if (kv_bench_selected("x87 transcendentals")) {
    // Transcendentals: FSIN and FPATAN per host second.
    const uint32_t kTrans = kIterations / 10;
    const std::vector<uint8_t> sin_body = {0xDD, 0x06, 0xD9, 0xFE, 0xDD, 0x5E, 0x18};  // fld; fsin; fstp
    const std::vector<uint8_t> atan_body = {0xDD, 0x06, 0xDD, 0x46, 0x10, 0xD9, 0xF3, 0xDD, 0x5E, 0x18};
    const operands_t ain = {1.0000001, 0, 0, 1.5, 0};
    operands_t tout;
    const double sin_s = guest_seconds({}, sin_body, kTrans, ain, &tout);
    const double atan_s = guest_seconds({}, atan_body, kTrans, ain, &tout);
    printf("x87 transcendentals: %.2f M FSIN per host second, %.2f M FPATAN per host second\n", kTrans / sin_s / 1e6,
           kTrans / atan_s / 1e6);
    printf("summary: %-40s %8.2f M per second\n", "x87 FSIN", kTrans / sin_s / 1e6);
    printf("summary: %-40s %8.2f M per second\n", "x87 FPATAN", kTrans / atan_s / 1e6);
  }
  return status;
}
