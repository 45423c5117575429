// The MMX and SSE integer block of tests/guests/simd_int_block.S run as a
// 64-bit guest (tests/guests/simd_int_lm.S, cpuid sse=sse4_2) and on the
// host: the hex dump of its output buffer the guest prints on port 0xE9
// must be the one the host's run gives. The buffer holds MMX, SSE2, SSSE3,
// SSE4.1 and SSE4.2 results, the x87 image XSAVE stores after MMX code
// (TOP, tags, exponent words), the tag word after EMMS, and SSE2 strlen and
// memchr results over strings that end at the last byte before an unmapped
// page.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "simd_cases.h"
#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

extern "C" void kv_simd_block(uint8_t *out, uint8_t *page_end);

namespace {

const size_t kOut = 2048;

std::string hex_lines(const uint8_t *b, size_t n) {
  std::string s;
  char d[3];
  for (size_t k = 0; k < n; k++) {
    snprintf(d, sizeof(d), "%02X", b[k]);
    s += d;
    if (k % 32 == 31) s += "\n";
  }
  return s;
}

// The block on the host, with its strings before a PROT_NONE page.
std::string host_dump() {
  uint8_t *p = (uint8_t *)mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return "";
  mprotect(p + 4096, 4096, PROT_NONE);
  alignas(16) static uint8_t out[kOut];
  kv_simd_block(out, p + 4096);
  munmap(p, 8192);
  return hex_lines(out, kOut);
}

TEST(SimdIntGuest, BlockResultsMatchTheHost) {
  if (!kv_harness::host_has(kv_harness::KV_S_SSE42)) GTEST_SKIP() << "the host lacks SSE4.2";
  const std::string want = host_dump();
  ASSERT_EQ(want.size(), kOut * 2 + kOut / 32);
  const std::string dir = kvtest::make_temp_dir("simd_int_guest");
  kvtest::run_result_t r = kvtest::run_guest(dir, "simd_int_lm.bin", "cpuid: sse=sse4_2, xsave=1\n");
  EXPECT_EQ(1, r.exit_code) << r.err;
  const size_t at = r.out.find(want.substr(0, 64));
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(at, want.size()), want);
  EXPECT_EQ(r.out.substr(at + want.size(), 5), "done\n");
}

}  // namespace
