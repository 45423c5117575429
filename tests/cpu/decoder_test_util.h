// Shared set-up of the decoder tests: a processor with every feature and SSE
// enabled, decoding in 16-, 32- or 64-bit code.
#ifndef KV_TESTS_CPU_DECODER_TEST_UTIL_H
#define KV_TESTS_CPU_DECODER_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/decoder.h"

namespace kv_decoder_test {

// Gives decoder tests a hex printer for byte strings and a fixture that decodes bytes as 16-, 32-
// or 64-bit code. Set-up saves three fields of the global processor and loads the default opcode
// table; tear-down puts the fields back and reloads the table, so changes to them do not reach the
// next test.
inline std::string hex(const std::vector<uint8_t> &b) {
  std::string s;
  char buf[4];
  for (uint8_t x : b) {
    snprintf(buf, sizeof(buf), "%02x", x);
    s += buf;
  }
  return s;
}

class DecoderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_d_b_ = kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.d_b;
    saved_sse_ok_ = kv_cpu.sse_ok;
    saved_mask_ = kv_cpu.isa_extensions_bitmask;
    kv_cpu.sse_ok = 1;
    memcpy(KvOpcodesTable, KvOpcodesTableDefault, sizeof(KvOpcodesTable));
  }
  void TearDown() override {
    kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.d_b = saved_d_b_;
    kv_cpu.sse_ok = saved_sse_ok_;
    kv_cpu.isa_extensions_bitmask = saved_mask_;
    memcpy(KvOpcodesTable, KvOpcodesTableDefault, sizeof(KvOpcodesTable));
  }
  static int decode(int bits, const uint8_t *bytes, unsigned n, kvInstruction_c *i) {
    memset(i, 0xA5, sizeof(*i));  // nothing may depend on the record's old contents
    if (bits == 64) return fetchDecode64(bytes, i, n);
    // The 16- and 32-bit cases share fetchDecode32 and differ in the D/B bit of CS, so the bit is
    // written on each call; a width other than 64 or 32 decodes as 16-bit.
    kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.d_b = bits == 32;
    return fetchDecode32(bytes, i, n);
  }
  static int decode(int bits, const std::vector<uint8_t> &b, kvInstruction_c *i) {
    return decode(bits, b.data(), (unsigned)b.size(), i);
  }

 private:
  uint32_t saved_d_b_ = 0, saved_sse_ok_ = 0, saved_mask_ = 0;
};

}  // namespace kv_decoder_test

#endif
