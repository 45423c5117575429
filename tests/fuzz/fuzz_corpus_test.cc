// Every fuzz target over its seeds (the committed corpus, the project's own
// guests, fixtures and images made on the spot) and a
// fixed, seeded number of mutations of them: deterministic and short, so the
// suite can run it; open-ended fuzzing is the libFuzzer build's job.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fuzz_seeds.h"
#include "fuzz_targets.h"

namespace {

typedef std::vector<uint8_t> bytes_t;

// Flips, overwrites, inserts, deletes and truncates, as a fuzzer would.
bytes_t mutate(bytes_t b, std::mt19937 &rng) {
  const unsigned steps = 1 + rng() % 8;
  for (unsigned s = 0; s < steps; s++) {
    const size_t at = b.empty() ? 0 : rng() % b.size();
    switch (rng() % 6) {
      case 0:
        if (!b.empty()) b[at] ^= (uint8_t)(1u << (rng() % 8));
        break;
      case 1:
        if (!b.empty()) b[at] = (uint8_t)rng();
        break;
      case 2:  // the values parsers test against
        if (!b.empty()) b[at] = (const uint8_t[]){0x00, 0xFF, 0x7F, 0x80, 0x01}[rng() % 5];
        break;
      case 3:
        b.insert(b.begin() + (ptrdiff_t)at, (uint8_t)rng());
        break;
      case 4:
        if (!b.empty()) b.erase(b.begin() + (ptrdiff_t)at);
        break;
      default:
        b.resize(at);
        break;
    }
  }
  return b;
}

struct fuzz_case_t {
  const char *target;
  unsigned mutations;
};

// The number of mutations keeps each case to a few seconds: the targets
// that build a machine or a parameter tree per input get fewer.
const fuzz_case_t kCases[] = {
    {"decoder", 1000000}, {"elf", 2000},        {"options", 1500},    {"saved_state", 1000},
    {"keymap", 2000},     {"msr_file", 2000},   {"trace", 20000},     {"sparse", 2000},
    {"journal", 2000},    {"vmware3", 2000},    {"vmware4", 2000},    {"vvfat", 1000},
    {"cmos_image", 500},  {"cirrus_blt", 1000}, {"gdb_packets", 3000},
    {"ne2k_frames", 500},  {"disasm", 200000},   {"floppy", 300},      {"ata", 300},
    {"sb16", 300},        {"vnet_frames", 1000},
    {"uhci_schedule", 500}, {"usb_requests", 500},
    {"usb_msd", 20000},   {"trace_file", 3000},
};

class FuzzCorpus : public ::testing::TestWithParam<fuzz_case_t> {};

kv_fuzz_fn_t find_target(const char *name) {
  for (const kv_fuzz_target_t *t = kv_fuzz_targets; t->name; t++)
    if (std::string(t->name) == name) return t->run;
  return nullptr;
}

TEST_P(FuzzCorpus, SurvivesCorpusAndSeededMutations) {
  const fuzz_case_t &c = GetParam();
  const kv_fuzz_fn_t run = find_target(c.target);
  ASSERT_NE(run, nullptr);
  const std::vector<bytes_t> seeds = kv_fuzz_seeds(c.target);
  ASSERT_FALSE(seeds.empty()) << "no seeds for " << c.target;
  for (const bytes_t &s : seeds) run(s.data(), s.size());
  std::mt19937 rng(0x6b76u);
  for (unsigned k = 0; k < c.mutations; k++) {
    const bytes_t m = mutate(seeds[rng() % seeds.size()], rng);
    run(m.data(), m.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<fuzz_case_t> &i) { return std::string(i.param.target); });

TEST(FuzzTargets, EveryTargetHasACase) {
  for (const kv_fuzz_target_t *t = kv_fuzz_targets; t->name; t++) {
    bool found = false;
    for (const fuzz_case_t &c : kCases) found |= std::string(c.target) == t->name;
    EXPECT_TRUE(found) << t->name;
  }
}

}  // namespace
