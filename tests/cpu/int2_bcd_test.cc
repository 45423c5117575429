// Decimal adjust (not available to 64-bit host code) against known results,
// and the hardware-captured 80286 vectors of the shift, rotate, multiply,
// divide and decimal-adjust opcodes through the vector runner, with its
// masks of the flags each form leaves undefined.
#include <gtest/gtest.h>

#include <cstdio>

#include "cpu/cpu.h"
#include "int2_support.h"
#include "vectors286.h"

namespace {

using namespace kv_int2;

struct bcd_case_t {
  const char *name;
  Bytes code;
  uint16_t ax;
  uint32_t flags_in;
  int vector;  // -1: none
  uint16_t ax_out;
  uint32_t flags_out;  // the six arithmetic flags
};

TEST(Int2Bcd, KnownResults) {
  const bcd_case_t cases[] = {
      // AAA and AAS adjust all of AX and keep AL's low nibble.
      {"aaa 0a", {0x37}, 0x000A, 0x000, -1, 0x0100, 0x055},
      {"aaa 05", {0x37}, 0x0005, 0x8C0, -1, 0x0005, 0x004},
      {"aaa 01fa", {0x37}, 0x01FA, 0x000, -1, 0x0300, 0x055},
      {"aaa af=1", {0x37}, 0x0001, 0x010, -1, 0x0107, 0x011},
      {"aas 020b", {0x3F}, 0x020B, 0x000, -1, 0x0105, 0x015},
      {"aas 0000 af=1", {0x3F}, 0x0000, 0x010, -1, 0xFE0A, 0x015},
      // AF read lazily: add al,8 on 8 carries out of bit 3.
      {"add al,8; aaa", {0x04, 0x08, 0x37}, 0x0008, 0x000, -1, 0x0106, 0x015},
      // AAM and AAD: the flags of a logical result on AL.
      {"aam 10", {0xD4, 0x0A}, 0x003F, 0x8D5, -1, 0x0603, 0x004},
      {"aam 16", {0xD4, 0x10}, 0x12AB, 0x000, -1, 0x0A0B, 0x000},
      {"aam 0", {0xD4, 0x00}, 0x12AB, 0x0C5, KV_DE_EXCEPTION, 0x12AB, 0x0C5},
      {"aad 10", {0xD5, 0x0A}, 0x0603, 0x801, -1, 0x003F, 0x004},
      {"aad 16", {0xD5, 0x10}, 0xFFFF, 0x000, -1, 0x00EF, 0x080},
      {"aad 0", {0xD5, 0x00}, 0x7F00, 0x000, -1, 0x0000, 0x044},
      // DAA and DAS.
      {"daa ae", {0x27}, 0x00AE, 0x000, -1, 0x0014, 0x015},
      {"add al,35h; daa", {0x04, 0x35, 0x27}, 0x0079, 0x000, -1, 0x0014, 0x015},
      {"daa 99", {0x27}, 0x0099, 0x800, -1, 0x0099, 0x084},
      {"daa 9a", {0x27}, 0x009A, 0x000, -1, 0x0000, 0x055},
      {"daa cf=1", {0x27}, 0x0012, 0x001, -1, 0x0072, 0x005},
      {"das 03 af=1", {0x2F}, 0x0003, 0x010, -1, 0x00FD, 0x091},
      {"das aa", {0x2F}, 0x00AA, 0x000, -1, 0x0044, 0x015},
      {"das cf=1", {0x2F}, 0x0050, 0x001, -1, 0x00F0, 0x085},
      {"sub al,9; das", {0x2C, 0x09, 0x2F}, 0x0012, 0x000, -1, 0x0003, 0x014},
  };
  for (const bcd_case_t &c : cases) {
    // Real mode, with an IVT entry for the #DE of AAM 0.
    kv_harness::cpu_setup(kv_harness::KV_H_REAL);
    const uint16_t ivt0[2] = {0x5000, 0x0000};
    kv_harness::guest_write(0, ivt0, sizeof(ivt0));
    kv_cpu.idtr.base = 0;
    kv_cpu.idtr.limit = 0x3FF;
    kv_cpu.gen_reg[KV_64BIT_REG_RSP].rrx = 0x8000;
    kv_cpu.gen_reg[0].rrx = 0xABCD0000u | c.ax;
    kv_cpu.eflags = 2 | c.flags_in;
    kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = 0x1000;
    const int v = kv_harness::run(c.code.data(), (unsigned)c.code.size());
    EXPECT_EQ(v, c.vector) << c.name;
    EXPECT_EQ(kv_cpu.gen_reg[0].rrx, 0xABCD0000u | c.ax_out) << c.name;
    if (v < 0) {
      EXPECT_EQ(kv_cpu_c::force_flags() & 0x8D5, c.flags_out) << c.name;
    }
  }
}

TEST(Int2Bcd, InvalidIn64BitMode) {
  for (uint8_t op : {0x27, 0x2F, 0x37, 0x3F, 0xD4, 0xD5}) {
    kv_harness::cpu_setup(kv_harness::KV_H_LONG64);
    kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = 0x1000;
    const uint8_t code[2] = {op, 0x0A};
    EXPECT_EQ(kv_harness::step(code, 2), KV_UD_EXCEPTION) << std::hex << (int)op;
  }
}

// The 286 vectors of these opcodes pass in full (masked differences aside).
}  // namespace

std::vector<std::string> kv_harness::int2_vector_forms() {
  std::vector<std::string> forms = {"27", "2F", "37", "3F", "D4", "D5", "69", "6B"};
  for (const char *g : {"C0", "C1", "D0", "D1", "D2", "D3"})
    for (int r = 0; r < 8; r++) forms.push_back(std::string(g) + "." + std::to_string(r));
  for (const char *g : {"F6", "F7"})
    for (int r = 4; r < 8; r++) forms.push_back(std::string(g) + "." + std::to_string(r));
  return forms;
}

namespace {

TEST(Int2Bcd, Vectors286OfTheseOpcodes) {
  const std::string dir = kv_harness::vectors286_dir();
  const std::vector<std::string> forms = kv_harness::int2_vector_forms();
  kv_harness::vector_tally_t tally;
  for (const std::string &f : forms) {
    const kv_harness::vector_file_result_t r = kv_harness::run_vector_file(dir, f);
    ASSERT_TRUE(r.opened) << "no vector file in " << dir << ": " << f;
    EXPECT_EQ(r.passed + r.skipped, r.total) << f << "\n" << r.failures;
    tally.add(r);
  }
  printf("[ 286 ] %zu files of shifts, multiply, divide, decimal adjust: %u of %u pass, %u masked\n",
         forms.size(), tally.passed, tally.total - tally.skipped, tally.skipped);
}

}  // namespace
