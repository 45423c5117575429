// The SSE4.2, AES and conversion block of tests/guests/sse42_block.S run
// twice: in a 64-bit guest through kavro with "cpuid: sse=sse4_2, aes=1"
// (sse42_lm.S prints its log on port 0xE9) and natively here. The logs must
// be equal up to the RCPPS/RSQRTPS results, whose bits are checked against
// the tables' definition instead (the host has its own approximations).
#include <gtest/gtest.h>
#include <cpuid.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host_block.h"
#include "rcp_formula.h"
#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

namespace {

const char kTagRcp[] = "0000000000524350\n";

// The block on the host: its log printed as the guest prints it.
std::string host_log() {
  std::string why;
  void *code = hostblock::load("sse42_block", &why);
  if (!code) return why;
  void *pages = mmap(nullptr, 3 * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) {
    hostblock::unload(code);
    return "no buffers";
  }
  static uint64_t log[512];
  uint64_t env[2] = {(uint64_t)(uintptr_t)log, (uint64_t)(uintptr_t)pages};
  const uint64_t end = ((uint64_t(*)(uint64_t *))code)(env);
  hostblock::unload(code);
  munmap(pages, 3 * 4096);
  return hostblock::log_lines(log, end);
}

bool host_ready() {
  unsigned a, b, c, d;
  return __get_cpuid(1, &a, &b, &c, &d) && (c >> 20 & 1) && (c >> 25 & 1) && (c >> 1 & 1);
}

TEST(Sse42Guest, AesCrcStringsAndConversionsMatchTheHost) {
  const std::string dir = kvtest::make_temp_dir("sse42_guest");
  kvtest::run_result_t r = kvtest::run_guest(dir, "sse42_lm.bin", "cpuid: sse=sse4_2, aes=1\n");
  EXPECT_EQ(1, r.exit_code) << r.err;
  EXPECT_EQ(r.out.find("bad"), std::string::npos) << r.out;
  const size_t tag = r.out.find(kTagRcp);
  ASSERT_NE(tag, std::string::npos) << r.out;
  // The FIPS-197 ciphertext and plaintext, CRC-32C of "123456789": known
  // values whatever the host.
  EXPECT_NE(r.out.find("30047b6ad8e0c469\n5ac5b47080b7cdd8\n7766554433221100\nffeeddccbbaa9988\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("00000000e3069283\n"), std::string::npos) << r.out;
  if (host_ready()) {
    const std::string want = host_log();
    const size_t host_tag = want.find(kTagRcp);
    ASSERT_NE(host_tag, std::string::npos) << want;
    const size_t start = r.out.find(want.substr(0, 17));
    ASSERT_NE(start, std::string::npos) << "guest:\n" << r.out << "\nhost:\n" << want;
    EXPECT_EQ(r.out.substr(start, tag + sizeof(kTagRcp) - 1 - start), want.substr(0, host_tag + sizeof(kTagRcp) - 1))
        << "guest:\n" << r.out << "\nhost:\n" << want;
  } else {
    printf("the host lacks SSE4.2, AES or PCLMULQDQ: only the known values are checked\n");
  }
  // RCPPS then RSQRTPS of four samples, two words each.
  const uint32_t in[4] = {0x3F800000, 0x40400000, 0x3F000000, 0x4B123456};
  char want[128] = "";
  for (int rsq = 0; rsq < 2; rsq++)
    for (int half = 0; half < 2; half++) {
      const uint32_t lo = rsq ? kv_rcp_formula::rsqrt_of(in[2 * half]) : kv_rcp_formula::rcp_of(in[2 * half]);
      const uint32_t hi = rsq ? kv_rcp_formula::rsqrt_of(in[2 * half + 1]) : kv_rcp_formula::rcp_of(in[2 * half + 1]);
      snprintf(want + strlen(want), sizeof(want) - strlen(want), "%08x%08x\n", hi, lo);
    }
  EXPECT_EQ(r.out.substr(tag + sizeof(kTagRcp) - 1, strlen(want)), want) << r.out;
}

}  // namespace
