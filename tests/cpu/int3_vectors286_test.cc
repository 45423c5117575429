// The hardware-captured 80286 real-mode vectors of the stack, branch, loop,
// string, port, interrupt, flag and segment-register instructions: each file
// must pass in full, run to its HLT with the runner's masks only
// (harness/vectors286.h). Forms that load a segment register wait for
// segment loading.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cpu/optional_parts.h"
#include "vectors286.h"

namespace {

struct form_t {
  const char *form;
  bool loads_segment;
};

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
    {"CB", true}, {"CF", true}, {"FF.3", true}, {"FF.5", true},
    // software interrupts, INTO, BOUND, HLT
    {"CC", true}, {"CD", true}, {"CE", true}, {"62", true}, {"F4", false},
    // strings
    {"A4", false}, {"A5", false}, {"A6", false}, {"A7", false}, {"AA", false}, {"AB", false},
    {"AC", false}, {"AD", false}, {"AE", false}, {"AF", false},
    // port input and output (every port reads all ones), with their string forms
    {"E4", false}, {"E5", false}, {"E6", false}, {"E7", false}, {"EC", false}, {"ED", false},
    {"EE", false}, {"EF", false}, {"6C", false}, {"6D", false}, {"6E", false}, {"6F", false},
    // flags
    {"9C", false}, {"9D", false}, {"9E", false}, {"9F", false}, {"F5", false}, {"F8", false},
    {"F9", false}, {"FA", false}, {"FB", false}, {"FC", false}, {"FD", false}, {"D6", false},
    // segment registers, NOP
    {"8E", true}, {"C4", true}, {"C5", true}, {"90", false},
};

}  // namespace

std::vector<std::string> kv_harness::int3_vector_forms() {
  std::vector<std::string> v;
  for (const form_t &f : kForms) v.push_back(f.form);
  return v;
}

namespace {

TEST(Int3Vectors286, StackBranchStringFlagFormsPassInFull) {
  const std::string dir = kv_harness::vectors286_dir();
  kv_harness::vector_tally_t tally;
  std::string waiting;
  for (const form_t &f : kForms) {
    if (f.loads_segment && !kv_part_load_seg_reg) {
      waiting += std::string(" ") + f.form;
      continue;
    }
    const kv_harness::vector_file_result_t r = kv_harness::run_vector_file(dir, f.form);
    ASSERT_TRUE(r.opened) << "no vector file in " << dir << ": " << f.form;
    tally.print_file(f.form, r);
    EXPECT_EQ(r.passed + r.skipped, r.total) << f.form << "\n" << r.failures;
    tally.add(r);
  }
  tally.print_sum();
  if (!waiting.empty()) printf("[ 286 ] waiting for segment loading:%s\n", waiting.c_str());
}

}  // namespace
