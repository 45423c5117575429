// x87 data loop in the processor's main loop (flat 32-bit protected mode,
// the framework's hooks compiled in and idle) and the same loop run
// natively: FLD m64, FILD m32, FXCH, FUCOMIP, FILD m32, FSTP m64, FISTP m32.
// Prints guest instructions per host second, the native rate and the floor
// the loop is held to.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/decoder.h"
#include "memory/memory.h"
#include "pc_system.h"
#include "plugin.h"
#include "tests/cpu/loop_machine.h"

namespace {

const unsigned kRuns = 3;
const uint32_t kLoad = 0x100000;
const uint32_t kData = 0x200000;
const uint32_t kIterations = 4000000;

void bench_outp(uint16_t port, uint32_t, unsigned) {
  if (port == 0x8900) {
    kv_pc_system.kill_kavro_request = 1;
    kv_cpu.async_event = 1;
  }
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void put32(std::vector<uint8_t> &c, uint32_t v) {
  for (int k = 0; k < 4; k++) c.push_back((uint8_t)(v >> (8 * k)));
}

// The operands: a double, an integer, and the two results.
struct operands_t {
  double d;
  int32_t i;
  int32_t pad;
  double out_d;
  int32_t out_i;
};

}  // namespace

int main() {
  kv_registry_links_t reg = {};
  reg.outp = bench_outp;
  kv_set_registry_links(&reg);
  kv_pc_system.initialize(1000000);
  kv_pc_system.set_enable_a20(1);
  kv_mem.init_memory(32u << 20, 32u << 20);
  kv_cpu.isa_extensions_bitmask = KV_CPU_X87 | KV_CPU_486 | KV_CPU_PENTIUM | KV_CPU_P6 | KV_CPU_X86_64;
  init_FetchDecodeTables();

  // mov esi, kData; fninit; mov ecx, n; body; dec ecx; jnz body;
  // mov dx, 0x8900; out dx, al.
  const std::vector<uint8_t> body = {
      0xDD, 0x06,              // fld qword [esi]
      0xDB, 0x46, 0x08,        // fild dword [esi+8]
      0xD9, 0xC9,              // fxch st1
      0xDF, 0xE9,              // fucomip st0, st1
      0xDB, 0x46, 0x08,        // fild dword [esi+8]
      0xDD, 0x5E, 0x10,        // fstp qword [esi+16]
      0xDB, 0x5E, 0x18,        // fistp dword [esi+24]
  };
  std::vector<uint8_t> code = {0xBE};
  put32(code, kData);
  code.insert(code.end(), {0xDB, 0xE3, 0xB9});
  put32(code, kIterations);
  code.insert(code.end(), body.begin(), body.end());
  code.insert(code.end(), {0x49, 0x75, (uint8_t)(-(int)(body.size() + 3))});
  code.insert(code.end(), {0x66, 0xBA, 0x00, 0x89, 0xEE});

  operands_t in = {2.75, -7, 0, 0, 0};
  double best = 0;
  for (unsigned run = 0; run < kRuns; run++) {
    kv_mem.dbg_set_mem(kLoad, (unsigned)code.size(), code.data());
    kv_mem.dbg_set_mem(kData, sizeof in, (uint8_t *)&in);
    kv_pc_system.kill_kavro_request = 0;
    kv_cpu_c::reset(KV_RESET_HARDWARE);
    looptest::flat_protected_mode(kLoad);
    auto t0 = std::chrono::steady_clock::now();
    kv_cpu_c::cpu_loop(0);
    const double s = seconds_since(t0);
    if (run == 0 || s < best) best = s;
  }
  operands_t guest;
  kv_mem.dbg_fetch_mem(&kv_cpu, kData, sizeof guest, (uint8_t *)&guest);

  operands_t native = in;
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
  const double native_s = seconds_since(t0);

  const uint64_t instructions = 9ull * kIterations + 9;
  const double emu = instructions / best / 1e6, nat = instructions / native_s / 1e6;
  const double floor_m = 25;
  printf("x87 data loop: %llu guest instructions, best of %u runs\n", (unsigned long long)instructions, kRuns);
  printf("  emulator: %8.3f s  %8.1f M guest instructions per host second (floor %.0f M)%s\n", best, emu, floor_m,
         emu < floor_m ? "  BELOW THE FLOOR" : "");
  printf("  native:   %8.3f s  %8.1f M instructions per host second; emulator/native 1 : %.1f\n", native_s, nat,
         nat / emu);
  printf("summary: %-40s %8.1f M guest instructions/s (floor %.0f M)\n", "x87 data loop", emu, floor_m);
  if (memcmp(&guest.out_d, &native.out_d, 8) != 0 || guest.out_i != native.out_i) {
    fprintf(stderr, "bench_x87: the guest's results differ from the host's (%g %d, %g %d)\n", guest.out_d,
            guest.out_i, native.out_d, native.out_i);
    return 1;
  }
  return 0;
}
