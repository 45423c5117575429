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
#include "x87_trans_model.h"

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
void set_rec_x80(uint32_t *w, const floatx80 &v) {
  w[0] = (uint32_t)v.fraction;
  w[1] = (uint32_t)(v.fraction >> 32);
  w[2] = v.exp;
}

// The host's record with the computed results and C1 replaced by the
// model's: the host gives the stack, the registers left alone, the other
// flags and every special case; the result bits are the kernels' own.
std::vector<uint32_t> expected_record(const uint32_t *host) {
  std::vector<uint32_t> r(host, host + 18);
  const floatx80 a = rec_x80(host + 2), b = rec_x80(host + 5);
  const int rc = (host[1] >> 10) & 3;
  floatx80 v0, v1;
  bool up0 = false, up1 = false, ok = false;
  int slot0 = 9;  // where the first result goes
  switch (host[0]) {
    case 0xF0: ok = x87model::f2xm1(a, rc, v0, up0); break;
    case 0xF1: ok = x87model::fyl2x(a, b, rc, v0, up0); break;
    case 0xF2: ok = x87model::trig(x87model::kTan, a, rc, v0, up0), slot0 = 12; break;
    case 0xF3: ok = x87model::fpatan(a, b, rc, v0, up0); break;
    case 0xF9: ok = x87model::fyl2xp1(a, b, rc, v0, up0); break;
    case 0xFB:
      ok = x87model::trig(x87model::kSin, a, rc, v0, up0) && x87model::trig(x87model::kCos, a, rc, v1, up1);
      slot0 = 12;
      if (ok) set_rec_x80(&r[9], v1);
      break;
    case 0xFE: ok = x87model::trig(x87model::kSin, a, rc, v0, up0); break;
    case 0xFF: ok = x87model::trig(x87model::kCos, a, rc, v0, up0); break;
  }
  if (ok) {
    set_rec_x80(&r[slot0], v0);
    r[8] = (r[8] & ~0x0200u) | (up0 || up1 ? 0x0200u : 0);
  }
  return r;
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
// transcendental block: the host's records with the model's result bits.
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
    const std::vector<uint32_t> want = expected_record(&h.trans[k]);
    if (!std::equal(want.begin(), want.end(), g.trans.begin() + k) && ++bad <= 10)
      ADD_FAILURE() << "record " << k / 18 << "\n guest " << rec_text(&g.trans[k]) << "\n want  "
                    << rec_text(want.data()) << "\n host  " << rec_text(&h.trans[k]);
  }
  EXPECT_EQ(bad, 0u);
}

}  // namespace
