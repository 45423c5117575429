// The MMX and SSE integer blocks of tests/guests/simd_int_block.S and
// simd_int2_block.S run as 64-bit guests (tests/guests/simd_int_lm.S with
// cpuid sse=sse4_2, simd_int2_lm.S with sse=sse4_1) and on the host: the hex
// dump of its output buffer the guest prints on port 0xE9 must be the one
// the host's run gives. The first block holds MMX, SSE2, SSSE3, SSE4.1 and
// SSE4.2 results, the x87 image XSAVE stores after MMX code (TOP, tags,
// exponent words), the tag word after EMMS, and SSE2 strlen and memchr
// results over strings that end at the last byte before an unmapped page;
// the second hex and base64 encodings with PSHUFB, a block-matching search,
// an int16 dot product, PHMINPOSUW over a table, pack and unpack round trips
// and every shift form.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "simd_cases.h"
#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"

extern "C" void kv_simd_block(uint8_t *out, uint8_t *page_end);
extern "C" void kv_simd_block2(uint8_t *out, uint8_t *page_end);

namespace {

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

// A block on the host, with its strings before a PROT_NONE page.
std::string host_dump(void (*block)(uint8_t *, uint8_t *), size_t size, std::vector<uint8_t> *raw) {
  uint8_t *p = (uint8_t *)mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return "";
  mprotect(p + 4096, 4096, PROT_NONE);
  raw->assign(size + 16, 0);
  uint8_t *out = (uint8_t *)(((uintptr_t)raw->data() + 15) & ~(uintptr_t)15);
  uint32_t before, after;
  asm volatile("stmxcsr %0" : "=m"(before));
  block(out, p + 4096);
  asm volatile("stmxcsr %0" : "=m"(after));
  munmap(p, 8192);
  // The block leaves the process's SSE controls as it found them (every
  // exception masked); only the sticky flags may be cleared.
  EXPECT_EQ(after & ~0x3Fu, before & ~0x3Fu);
  const std::string s = hex_lines(out, size);
  raw->assign(out, out + size);
  return s;
}

void run_and_compare(const char *image, const std::string &options, void (*block)(uint8_t *, uint8_t *),
                     size_t size, std::vector<uint8_t> *raw) {
  const std::string want = host_dump(block, size, raw);
  ASSERT_EQ(want.size(), size * 2 + size / 32);
  const std::string dir = kvtest::make_temp_dir("simd_int_guest");
  kvtest::run_result_t r = kvtest::run_guest(dir, image, options);
  EXPECT_EQ(1, r.exit_code) << r.err;
  const size_t at = r.out.find(want.substr(0, 64));
  ASSERT_NE(at, std::string::npos) << r.out.substr(0, 4000);
  EXPECT_EQ(r.out.substr(at, want.size()), want);
  EXPECT_EQ(r.out.substr(at + want.size(), 5), "done\n");
}

TEST(SimdIntGuest, BlockResultsMatchTheHost) {
  if (!kv_harness::host_has(kv_harness::KV_S_SSE42)) GTEST_SKIP() << "the host lacks SSE4.2";
  std::vector<uint8_t> raw;
  run_and_compare("simd_int_lm.bin", "cpuid: sse=sse4_2, xsave=1\n", kv_simd_block, 2048, &raw);
}

TEST(SimdIntGuest, SecondBlockResultsMatchTheHost) {
  if (!kv_harness::host_has(kv_harness::KV_S_SSE41)) GTEST_SKIP() << "the host lacks SSE4.1";
  std::vector<uint8_t> raw;
  run_and_compare("simd_int2_lm.bin", "cpuid: sse=sse4_1, xsave=1\n", kv_simd_block2, 8192, &raw);
  // The encoders' output is plain text on both sides.
  ASSERT_GE(raw.size(), 64u);
  EXPECT_EQ(std::string((const char *)raw.data(), 32), "4B6176726F2053494D443A2030313233");
  EXPECT_EQ(std::string((const char *)raw.data() + 32, 32), "S2F2cm8gU0lNRDogMDEyMzQ1Njc4OSBh");
}

}  // namespace
