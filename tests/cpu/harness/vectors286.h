// Runner of the hardware-captured 80286 real-mode vectors
// (testdata/cpu-286-real-mode: one gzip JSON-lines file per opcode form, each
// line one instruction with the registers and RAM before and after).
//
// A vector runs as its README says, with the processor set up directly in
// real mode: RAM written, registers loaded (FLAGS bits 12-15 cleared), the
// instruction (the bytes before the closing HLT) decoded and executed by
// `kv_harness::step`. Registers, FLAGS under the vector's flags_mask and
// every listed RAM byte are compared. The HLT itself is not run: the
// expected IP is the final IP less one. A vector that expects an exception
// is checked for the vector number only, since exception delivery (the
// IVT frame) is not built into the harness.
//
// Mask of 286-versus-later differences (each from the vectors' README):
// - an instruction longer than 10 bytes that the 286 faulted with #13 is
//   skipped (a later processor executes up to 15 bytes);
// - LOCK before a form that is not a lockable read-modify-write of memory
//   expects #6 (the 286 ignored the prefix);
// - a segment-limit fault through SS may be #12 where the 286 gave #13;
// - 8C/8E with reg 4 or 5 (FS, GS) are skipped: #6 on the 286, moves later.
#ifndef KV_TESTS_CPU_HARNESS_VECTORS286_H
#define KV_TESTS_CPU_HARNESS_VECTORS286_H

#include <string>

namespace kv_harness {

struct vector_file_result_t {
  unsigned total = 0;
  unsigned passed = 0;
  unsigned skipped = 0;   // masked as 286-versus-later differences
  std::string failures;   // the first few failures, one per line
  bool opened = false;
};

// The folder of the vector files: $KV_TESTDATA_DIR/cpu-286-real-mode, else
// the build's configured test-data folder; "" when neither holds it.
std::string vectors286_dir();

// Runs every vector of one file ("00", "80.7", ...).
vector_file_result_t run_vector_file(const std::string &dir, const std::string &form);

}  // namespace kv_harness

#endif
