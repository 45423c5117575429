// The hardware-captured 80286 real-mode vectors of every opcode form whose
// instructions are built: each file must pass in full (masked 286-versus-later
// differences aside, see harness/vectors286.h). Per-file counts are printed.
// Every file is run here or by another vector test.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "vectors286.h"

namespace {

const char *const kBuiltForms[] = {
    // add and subtract, INC/DEC, NEG, CBW/CWD
    "00", "01", "02", "03", "04", "05", "10", "11", "12", "13", "14", "15", "18", "19", "1A",
    "1B", "1C", "1D", "28", "29", "2A", "2B", "2C", "2D", "38", "39", "3A", "3B", "3C", "3D",
    "40", "41", "42", "43", "44", "45", "46", "47", "48", "49", "4A", "4B", "4C", "4D", "4E",
    "4F", "80.0", "80.2", "80.3", "80.5", "80.7", "81.0", "81.2", "81.3", "81.5", "81.7",
    "82.0", "82.2", "82.3", "82.5", "82.7", "83.0", "83.2", "83.3", "83.5", "83.7", "F6.3",
    "F7.3", "FE.0", "FE.1", "FF.0", "FF.1", "98", "99",
    // logic
    "08", "09", "0A", "0B", "0C", "0D", "20", "21", "22", "23", "24", "25", "30", "31", "32",
    "33", "34", "35", "80.1", "80.4", "80.6", "81.1", "81.4", "81.6", "82.1", "82.4", "82.6",
    "83.1", "83.4", "83.6", "84", "85", "A8", "A9", "F6.0", "F6.1", "F6.2", "F7.0", "F7.1",
    "F7.2",
    // data transfer (8E, MOV to a segment register, waits for segment loading)
    "86", "87", "88", "89", "8A", "8B", "8C", "8D", "91", "92", "93", "94", "95", "96", "97",
    "A0", "A1", "A2", "A3", "B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8", "B9", "BA",
    "BB", "BC", "BD", "BE", "BF", "C6", "C7", "D7",
    // x87 (reinitialised per vector): WAIT with nothing pending, and ESC D8
    // changing only IP or faulting #13 at the segment end
    "9B", "D8",
};

TEST(Vectors286, BuiltFormsPassInFull) {
  const std::string dir = kv_harness::vectors286_dir();
  kv_harness::vector_tally_t tally;
  for (const char *form : kBuiltForms) {
    const kv_harness::vector_file_result_t r = kv_harness::run_vector_file(dir, form);
    ASSERT_TRUE(r.opened) << "no vector file in " << dir << ": " << form;
    tally.print_file(form, r);
    EXPECT_EQ(r.passed + r.skipped, r.total) << form << "\n" << r.failures;
    tally.add(r);
  }
  tally.print_sum();
  // Every file is run by one of the vector tests.
  std::set<std::string> built(std::begin(kBuiltForms), std::end(kBuiltForms));
  for (const std::string &f : kv_harness::int3_vector_forms()) built.insert(f);
  for (const std::string &f : kv_harness::int2_vector_forms()) built.insert(f);
  std::string later;
  unsigned later_files = 0;
  if (DIR *d = opendir(dir.c_str())) {
    std::set<std::string> names;
    while (dirent *e = readdir(d)) {
      const std::string n = e->d_name;
      const size_t dot = n.find(".jsonl.gz");
      if (dot != std::string::npos && !built.count(n.substr(0, dot))) names.insert(n.substr(0, dot));
    }
    closedir(d);
    for (const std::string &n : names) later += " " + n, later_files++;
  }
  printf("[ 286 ] %u files left out:%s\n", later_files,
         later.c_str());
  EXPECT_EQ(later, "") << "a vector file that no test runs";
}

}  // namespace
