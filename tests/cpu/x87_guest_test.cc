// The 32-bit guest x87_guest through kavro: the x87 block's log must be
// the lines the same block prints as a 32-bit host program (x87_host),
// then #NM with CR0.TS, #MF with CR0.NE and, with NE clear, interrupt line
// 13 through the interrupt controllers, with fixed lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/kv_guest_run.h"
#include "support/kv_test_support.h"
#include "fpu/softfloat.h"
#include "x87_mpfr_ref.h"

namespace {

TEST(X87Guest, BlockMatchesTheHostAndErrorsAreDelivered) {
  const std::string dir = kvtest::make_temp_dir("x87_guest");
  const kvtest::run_result_t host =
      kvtest::run_process({"timeout", "-s", "KILL", "30", std::string(KV_TEST_GUEST_DIR) + "/x87_host"}, "", dir, {});
  ASSERT_EQ(0, host.exit_code) << host.err;
  ASSERT_GT(host.out.size(), 1000u) << host.out;
  const kvtest::run_result_t r = kvtest::run_guest(dir, "x87_guest.bin");
  EXPECT_EQ(1, r.exit_code) << r.err;
  const std::string want = "reset cw 0040\n" + host.out +
                           "nm 7\n"
                           "nm retried 3800\n"
                           "mf 16 b881\n"
                           "mf done 3800\n"
                           "irq13 b881\n"
                           "irq13 done 1\n"
                           "done\n";
  EXPECT_NE(r.out.find(want), std::string::npos) << "guest:\n" << r.out << "\nwant:\n" << want;
}

// The blocks' logs as words: the arithmetic log, then after "trans" the
// transcendental records.
struct logs_t {
  std::string arith;
  std::vector<uint32_t> trans;
};
logs_t split_logs(const std::string &out) {
  logs_t l;
  const size_t t = out.find("trans\n");
  if (t == std::string::npos) return l;
  l.arith = out.substr(0, t);
  std::istringstream in(out.substr(t + 6));
  std::string line;
  while (std::getline(in, line) && line != "done") l.trans.push_back((uint32_t)strtoul(line.c_str(), nullptr, 16));
  return l;
}

floatx80 rec_x80(const uint32_t *w) {
  floatx80 v;
  v.fraction = w[0] | (uint64_t)w[1] << 32;
  v.exp = (uint16_t)w[2];
  return v;
}
// Where the guest's result is not within an ulp of the host's (the host
// reduces large trigonometric arguments by a 66-bit pi/2), it must be
// within an ulp of the exact value.
bool exact_within_ulp(const uint32_t *host, int slot, const floatx80 &got) {
  using namespace x87ref;
  kernel_t k;
  switch (host[0]) {
    case 0xF0: k = kF2xm1; break;
    case 0xF1: k = kFyl2x; break;
    case 0xF2: k = kFtan; break;
    case 0xF3: k = kFpatan; break;
    case 0xF9: k = kFyl2xp1; break;
    case 0xFB: k = slot == 9 ? kFcos : kFsin; break;
    case 0xFE: k = kFsin; break;
    case 0xFF: k = kFcos; break;
    default: return false;
  }
  if (host[0] == 0xF2 && slot == 9) return false;  // the pushed 1.0
  mp_c t;
  return exact(k, {rec_x80(host + 2), rec_x80(host + 5)}, t.v) && ulps(got, t.v) <= 1.0;
}

// The guest's record against the host's: every word equal, except that a
// computed result may lie within an ulp of the host's (the kernels round
// their own accurate approximation) or of the exact value, and then C1 is
// the guest's own.
bool record_matches(const uint32_t *host, const uint32_t *guest) {
  bool differs = false;
  for (int slot : {9, 12, 15}) {
    if (std::equal(host + slot, host + slot + 3, guest + slot)) continue;
    const floatx80 got = rec_x80(guest + slot);
    if (x87ref::ulp_distance(rec_x80(host + slot), got) > 1 && !exact_within_ulp(host, slot, got)) return false;
    differs = true;
  }
  for (int k = 0; k < 9; k++)
    if (host[k] != guest[k] && !(k == 8 && differs && ((host[k] ^ guest[k]) == 0x0200))) return false;
  return true;
}

std::string rec_text(const uint32_t *w) {
  std::string s;
  char b[12];
  for (int k = 0; k < 18; k++) {
    snprintf(b, sizeof b, "%x ", w[k]);
    s += b;
  }
  return s;
}

// The arithmetic block: every two-operand form under each precision and
// rounding control and the unmasked exceptions, FSQRT, FRNDINT, FSCALE,
// FXTRACT and an FPREM1 reduction, the same lines as on the host. The
// transcendental block: the host's records, each computed result within an
// ulp of the host's.
TEST(X87Guest, ArithmeticBlockMatchesTheHost) {
  const std::string dir = kvtest::make_temp_dir("x87_arith_guest");
  const kvtest::run_result_t host = kvtest::run_process(
      {"timeout", "-s", "KILL", "30", std::string(KV_TEST_GUEST_DIR) + "/x87_arith_host"}, "", dir, {});
  ASSERT_EQ(0, host.exit_code) << host.err;
  const kvtest::run_result_t r = kvtest::run_guest(dir, "x87_arith_guest.bin");
  EXPECT_EQ(1, r.exit_code) << r.err;
  const logs_t h = split_logs(host.out), g = split_logs(r.out);
  ASSERT_GT(h.arith.size(), 10000u);
  // The guest's log follows the run's own start-up lines.
  const bool arith_same = g.arith.size() >= h.arith.size() &&
                          g.arith.compare(g.arith.size() - h.arith.size(), h.arith.size(), h.arith) == 0;
  EXPECT_TRUE(arith_same) << "guest:\n" << r.out.substr(0, 2000);
  EXPECT_NE(r.out.find("\ndone\n"), std::string::npos);
  ASSERT_EQ(h.trans.size() % 18, 0u);
  ASSERT_GT(h.trans.size(), 18u * 700);
  ASSERT_EQ(g.trans.size(), h.trans.size());
  unsigned bad = 0;
  for (size_t k = 0; k < h.trans.size(); k += 18) {
    if (!record_matches(&h.trans[k], &g.trans[k]) && ++bad <= 10)
      ADD_FAILURE() << "record " << k / 18 << "\n guest " << rec_text(&g.trans[k]) << "\n host  "
                    << rec_text(&h.trans[k]);
  }
  EXPECT_EQ(bad, 0u);
}

}  // namespace
