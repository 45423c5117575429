// Processor test harness, shared by the instruction tests of tests/cpu.
//
// 1. A machine: guest RAM through kv_mem and the processor set up directly
//    in real mode, 32-bit protected mode (flat segments) or 64-bit mode, with
//    paging off. `step` decodes one instruction from a byte buffer with
//    fetchDecode32/64, advances RIP as the main loop would and calls the
//    handler; a guest exception comes back as its vector (the exception
//    seam unwinds to the return point armed here).
// 2. A host oracle: `native_run` executes 64-bit code in an executable
//    buffer inside the test process with the given general registers and
//    flags and returns the registers and flags it ended with (RSP is not an
//    operand: the buffer keeps its own). `oracle_compare` runs the same bytes
//    in the emulator and compares every general register, the memory window
//    and the defined arithmetic flags; flags an instruction leaves undefined
//    are compared with the fixed values the emulator defines, never with the
//    host. Memory operands go through RBX by default: on the host it points at a host
//    window, in the emulator at the same bytes in guest RAM (kOracleGuestData).
#ifndef KV_TESTS_CPU_HARNESS_CPU_HARNESS_H
#define KV_TESTS_CPU_HARNESS_CPU_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cpu/cpu.h"

namespace kv_harness {

enum cpu_setup_t { KV_H_REAL, KV_H_PROT32, KV_H_LONG64 };

// Guest RAM of at least `bytes` (allocated once per process, A20 enabled).
void machine_init(uint64_t bytes = 32ull << 20);
// Registers zero, flags 0x2, the segments of the mode (flat 4 GiB in
// protected and 64-bit mode; selector 0 base 0 limit 0xFFFF in real mode).
void cpu_setup(cpu_setup_t mode);
// Real-mode segment register: base selector * 16, limit 0xFFFF.
void load_real_segment(unsigned seg, uint16_t selector);

// Runs one instruction at RIP whose bytes are `bytes` (the instruction is
// decoded from the buffer, not from guest memory). Returns -1, or the vector
// of the exception it raised. *ilen gets the decoded length (0 when the
// bytes do not decode).
int step(const uint8_t *bytes, unsigned n, unsigned *ilen = nullptr);
// Runs instructions until `n` bytes are used; stops at the first exception.
int run(const uint8_t *bytes, unsigned n);

void guest_write(uint64_t paddr, const void *data, size_t n);
void guest_read(uint64_t paddr, void *data, size_t n);
// The 0xC0000-0xFFFFF ROM window as RAM (shadow RAM through the PCI memory
// type), for code that uses the whole first MiB; off restores the machine.
void legacy_area_as_ram(bool on);

// ----------------------------------------------------------- host oracle
struct native_regs_t {
  uint64_t r[16];  // RAX..R15 in encoding order; r[4] (RSP) is ignored
  uint64_t rflags;
};
// False when no executable buffer can be had.
bool native_run(const std::vector<uint8_t> &code, native_regs_t *regs);

// Where the oracle's memory window lives in guest RAM, and its size.
const uint64_t kOracleGuestData = 0x200000;
const size_t kOracleWindow = 512;

struct oracle_case_t {
  std::string name;
  std::vector<uint8_t> code;
  // The host's encoding when it differs (one-byte INC/DEC of 32-bit code).
  std::vector<uint8_t> host_code;
  native_regs_t in;
  // The register that holds the memory window offset (relocated on both sides).
  unsigned base_reg = 3;
  uint8_t mem[kOracleWindow];
  // Flags the instruction leaves undefined, and the values the emulator
  // gives them (compared instead of the host's).
  uint32_t undefined_mask = 0;
  uint32_t undefined_value = 0;
};

// Runs the case natively and in the emulator (cpu_setup given: KV_H_LONG64,
// or KV_H_PROT32 for byte sequences without REX that mean the same in 32-bit
// code) and returns "" when they agree, else a description of every
// difference.
std::string oracle_compare(const oracle_case_t &c, cpu_setup_t mode);
// The emulator half of oracle_compare: the case's registers, flags and window
// loaded (RSP 0x100000, RIP 0x1000), its code run; returns as run().
int oracle_emulate(const oracle_case_t &c, cpu_setup_t mode);

}  // namespace kv_harness

#endif
