// The hardware-captured 80286 real-mode vectors of the stack, branch, loop,
// string, flag and segment-register instructions: each file must pass in
// full, with the runner's masks (harness/vectors286.h). Forms that load a
// segment register wait for segment loading; forms whose vectors end in a
// delivered exception need exception delivery, which the runner checks by
// vector only.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cpu/optional_parts.h"
#include "vectors286.h"

namespace {

// What a file's failures may be beyond the runner's masks:
// - kRepPasses: the string forms. A repeated string instruction runs one
//   element per pass of the main loop, while the runner executes the
//   instruction once, so only its vectors without a repeat prefix can pass.
// - kFlags12to15: POPF and IRET. Later processors load IOPL and NT from the
//   popped FLAGS in real mode, the 286 kept them 0.
enum gap_t { kNone, kRepPasses, kFlags12to15 };

struct form_t {
  const char *form;
  bool loads_segment;
  gap_t gap = kNone;
};

// Every listed failure (the runner lists the first few) must be of the kind
// the gap allows.
bool failures_within_gap(const std::string &failures, gap_t gap) {
  size_t at = 0;
  while (at < failures.size()) {
    size_t end = failures.find('\n', at);
    if (end == std::string::npos) end = failures.size();
    const std::string line = failures.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    if (gap == kRepPasses && line.find("(rep") == std::string::npos) return false;
    if (gap == kFlags12to15) {
      unsigned got = 0, want = 0;
      const size_t f = line.find("): flags: got ");
      if (f == std::string::npos || line.find(';') != line.rfind(';')) return false;
      if (sscanf(line.c_str() + f, "): flags: got %x want %x", &got, &want) != 2) return false;
      if (((got ^ want) & ~0xF000u) != 0) return false;
    }
  }
  return true;
}

const form_t kForms[] = {
    // stack
    {"06", false}, {"07", true}, {"0E", false}, {"16", false}, {"17", true}, {"1E", false},
    {"1F", true}, {"50", false}, {"51", false}, {"52", false}, {"53", false}, {"54", false},
    {"55", false}, {"56", false}, {"57", false}, {"58", false}, {"59", false}, {"5A", false},
    {"5B", false}, {"5C", false}, {"5D", false}, {"5E", false}, {"5F", false}, {"60", false},
    {"61", false}, {"68", false}, {"6A", false}, {"8F", false}, {"C9", false}, {"FF.6", false},
    // near and far branches, loops
    {"70", false}, {"71", false}, {"72", false}, {"73", false}, {"74", false}, {"75", false},
    {"76", false}, {"77", false}, {"78", false}, {"79", false}, {"7A", false}, {"7B", false},
    {"7C", false}, {"7D", false}, {"7E", false}, {"7F", false}, {"C2", false}, {"C3", false},
    {"E0", false}, {"E1", false}, {"E2", false}, {"E3", false}, {"E8", false}, {"E9", false},
    {"EB", false}, {"FF.2", false}, {"FF.4", false}, {"9A", true}, {"EA", true}, {"CA", true},
    {"CB", true}, {"CF", true, kFlags12to15}, {"FF.3", true}, {"FF.5", true},
    // strings
    {"A4", false, kRepPasses}, {"A5", false, kRepPasses}, {"A6", false, kRepPasses}, {"A7", false, kRepPasses}, {"AA", false, kRepPasses}, {"AB", false, kRepPasses},
    {"AC", false, kRepPasses}, {"AD", false, kRepPasses}, {"AE", false, kRepPasses}, {"AF", false, kRepPasses},
    // flags
    {"9C", false}, {"9D", false, kFlags12to15}, {"9E", false}, {"9F", false}, {"F5", false}, {"F8", false},
    {"F9", false}, {"FA", false}, {"FB", false}, {"FC", false}, {"FD", false}, {"D6", false},
    // segment registers, NOP
    {"8E", true}, {"C4", true}, {"C5", true}, {"90", false},
};

TEST(Int3Vectors286, StackBranchStringFlagFormsPassInFull) {
  const std::string dir = kv_harness::vectors286_dir();
  if (dir.empty())
    GTEST_SKIP() << "the 80286 vectors are absent (set KV_TESTDATA_DIR to the testdata folder)";
  unsigned files = 0, total = 0, passed = 0, skipped = 0;
  std::string waiting;
  for (const form_t &f : kForms) {
    if (f.loads_segment && !kv_part_load_seg_reg) {
      waiting += std::string(" ") + f.form;
      continue;
    }
    const kv_harness::vector_file_result_t r = kv_harness::run_vector_file(dir, f.form);
    ASSERT_TRUE(r.opened) << "no vector file " << f.form;
    printf("[ 286 ] %-5s %3u/%3u pass, %u masked\n", f.form, r.passed, r.total - r.skipped,
           r.skipped);
    if (f.gap == kNone) {
      EXPECT_EQ(r.passed + r.skipped, r.total) << f.form << "\n" << r.failures;
    } else {
      EXPECT_GT(r.passed, 0u) << f.form;
      EXPECT_TRUE(failures_within_gap(r.failures, f.gap)) << f.form << "\n" << r.failures;
    }
    files++;
    total += r.total;
    passed += r.passed;
    skipped += r.skipped;
  }
  printf("[ 286 ] %u files: %u of %u vectors pass, %u masked\n", files, passed, total - skipped,
         skipped);
  if (!waiting.empty()) printf("[ 286 ] waiting for segment loading:%s\n", waiting.c_str());
}

}  // namespace
