// Runner of the hardware-captured 80286 real-mode vectors
// (testdata/cpu-286-real-mode: one gzip JSON-lines file per opcode form, each
// line one instruction with the registers and RAM before and after).
//
// A vector runs as its README says, with the processor set up directly in
// real mode: RAM written, registers loaded (FLAGS bits 12-15 cleared), then
// `kv_harness::step` on the bytes at CS:IP in guest memory until a HLT has
// executed (a REP form is one step per element), exceptions and software
// interrupts delivered through the IVT. Registers, FLAGS under the vector's
// flags_mask, every listed RAM byte and the pushed frame (its FLAGS word
// under the same mask) are compared, and the fault's vector.
//
// Masks of 286-versus-later differences, each from the vectors' README:
// - an instruction longer than 10 bytes that the 286 faulted with #13 is
//   skipped (a later processor executes up to 15 bytes);
// - LOCK before a form that is not a lockable read-modify-write of memory
//   expects #6 (the 286 ignored the prefix);
// - a segment-limit fault through SS may be #12 where the 286 gave #13;
// - 8C/8E with reg 4 or 5 (FS, GS) are skipped: #6 on the 286, moves later;
// - POPF and IRET compare FLAGS without IOPL and NT;
// - a word string form (A5 A7 AB AD AF 6D 6F) that faults at offset 0xFFFF
//   leaves SI, DI and CX uncompared, and a faulting POP m16 (8F) is skipped:
//   the 286 had stepped them (and SP) for the faulting element already.
#ifndef KV_TESTS_CPU_HARNESS_VECTORS286_H
#define KV_TESTS_CPU_HARNESS_VECTORS286_H

#include <cstdio>
#include <string>
#include <vector>

namespace kv_harness {

struct vector_file_result_t {
  unsigned total = 0;
  unsigned passed = 0;
  unsigned skipped = 0;   // masked as 286-versus-later differences
  std::string failures;   // the first few failures, one per line
  bool opened = false;
};

// The sums of the files a test runs, and its lines on standard output: one
// per file, then one for them all.
struct vector_tally_t {
  unsigned files = 0;
  unsigned total = 0;
  unsigned passed = 0;
  unsigned skipped = 0;
  void add(const vector_file_result_t &r) {
    files++;
    total += r.total;
    passed += r.passed;
    skipped += r.skipped;
  }
  static void print_file(const std::string &form, const vector_file_result_t &r) {
    printf("[ 286 ] %-5s %3u/%3u pass, %u masked\n", form.c_str(), r.passed, r.total - r.skipped,
           r.skipped);
  }
  void print_sum() const {
    printf("[ 286 ] %u files: %u of %u vectors pass, %u masked\n", files, passed, total - skipped,
           skipped);
  }
};

// The folder of the vector files, kept in the repository (tests/testdata):
// every clone runs them, and a file that is not there fails its test.
std::string vectors286_dir();

// Runs every vector of one file ("00", "80.7", ...).
vector_file_result_t run_vector_file(const std::string &dir, const std::string &form);

// The forms that the other vector tests run (int3_vectors286_test.cc,
// int2_bcd_test.cc), so that the list of files left out is complete.
std::vector<std::string> int3_vector_forms();
std::vector<std::string> int2_vector_forms();

}  // namespace kv_harness

#endif
