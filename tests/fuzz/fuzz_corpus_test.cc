// Every fuzz target over its committed corpus, the project's own guests and a
// fixed, seeded number of mutations of them: deterministic and short, so the
// suite can run it; open-ended fuzzing is the libFuzzer build's job.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fuzz_targets.h"
#include "kv_test_paths.h"

namespace {

typedef std::vector<uint8_t> bytes_t;

// A corpus file holds one input per line in hex; '#' starts a comment.
std::vector<bytes_t> read_hex_corpus(const std::string &path) {
  std::vector<bytes_t> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    bytes_t b;
    int hi = -1;
    for (char c : line) {
      int v = isdigit((unsigned char)c) ? c - '0' : isxdigit((unsigned char)c) ? (tolower(c) - 'a' + 10) : -1;
      if (v < 0) continue;
      if (hi < 0) {
        hi = v;
      } else {
        b.push_back((uint8_t)(hi << 4 | v));
        hi = -1;
      }
    }
    if (!b.empty()) out.push_back(b);
  }
  return out;
}

std::vector<std::string> guest_files(const char *suffix) {
  std::vector<std::string> out;
  DIR *d = opendir(KV_TEST_GUEST_DIR);
  if (!d) return out;
  const std::string suf = suffix;
  while (dirent *e = readdir(d)) {
    const std::string n = e->d_name;
    if (n.size() > suf.size() && n.compare(n.size() - suf.size(), suf.size(), suf) == 0)
      out.push_back(std::string(KV_TEST_GUEST_DIR) + "/" + n);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

bytes_t read_file(const std::string &path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  bytes_t b(limit);
  in.read((char *)b.data(), (std::streamsize)limit);
  b.resize((size_t)in.gcount());
  return b;
}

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
  const char *guest_suffix;  // guest files that seed it, whole or as windows
  size_t window;             // 0: the whole file
  unsigned mutations;
};

const fuzz_case_t kCases[] = {
    {"decoder", ".bin", 16, 1000000},
    {"elf", ".elf", 0, 2000},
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
  std::vector<bytes_t> seeds =
      read_hex_corpus(std::string(KV_TEST_SOURCE_DIR) + "/tests/fuzz/corpus/" + c.target + ".hex");
  ASSERT_FALSE(seeds.empty()) << "no committed corpus for " << c.target;
  for (const std::string &g : guest_files(c.guest_suffix)) {
    const bytes_t whole = read_file(g, c.window ? 4096 : (4u << 20));
    if (!c.window) {
      seeds.push_back(whole);
      continue;
    }
    // The decoder is seeded with code: windows at every byte of the start,
    // each led by a mode byte (the guests are 32- and 64-bit).
    for (size_t at = 0; at + c.window <= whole.size() && at < 512; at++)
      for (uint8_t mode = 0; mode < 3; mode++) {
        bytes_t w(c.window + 1);
        w[0] = mode;
        std::copy(whole.begin() + (ptrdiff_t)at, whole.begin() + (ptrdiff_t)(at + c.window), w.begin() + 1);
        seeds.push_back(w);
      }
  }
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
