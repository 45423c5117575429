// The opcode-table generator refuses inconsistent source lists (an opcode no
// encoding reaches, two encodings for one slot, an unknown name, a missing
// opcode row) and binds a row to its handler only when a source defines it.
#include <gtest/gtest.h>

#include <string>

#include "kv_test_paths.h"
#include "support/kv_test_support.h"

namespace {

// Holds both the lists and the generator script. The tests only read from it and edit copies.
const std::string kCpu = std::string(KV_TEST_SOURCE_DIR) + "/cpu";

// tables stays empty when the generator fails, so check exit_code before searching it.
struct GenResult {
  int exit_code;
  std::string output;
  std::string tables;
};

// Runs the generator on edited copies of the two lists.
GenResult generate(const std::string &tag, const std::string &opcodes, const std::string &map,
                   const std::string &handler_source) {
  const std::string dir = kvtest::make_temp_dir(tag);
  kvtest::write_file(dir + "/opcodes.def", opcodes);
  kvtest::write_file(dir + "/opcodes_map.def", map);
  kvtest::shell_output("mkdir -p '" + dir + "/scan' '" + dir + "/out'");
  kvtest::write_file(dir + "/scan/handlers.cc", handler_source);
  GenResult r;
  // Standard error is merged into the output, because the refusal tests search it for the
  // generator's messages.
  r.output = kvtest::shell_output("python3 '" + kCpu + "/gen_opcodes.py' tables '" + dir + "' '" + dir +
                                      "/out' '" + dir + "/scan' 2>&1",
                                  &r.exit_code);
  r.tables = r.exit_code == 0 ? kvtest::read_file(dir + "/out/cpu/kv_opcode_tables.cc") : "";
  return r;
}

// Replaces the first line that begins with start and keeps its newline. The search includes the
// preceding newline, so the very first line of the text cannot match, and the line found must end
// in a newline. If nothing matches, the text comes back unchanged.
std::string replace_line(std::string text, const std::string &start, const std::string &with) {
  const size_t at = text.find("\n" + start);
  if (at == std::string::npos) return text;
  const size_t end = text.find('\n', at + 1);
  return text.substr(0, at + 1) + with + text.substr(end);
}

class DecoderTablesTest : public ::testing::Test {
 protected:
  // Both lists are read anew for each test, and each case then changes one thing in them.
  std::string opcodes_ = kvtest::read_file(kCpu + "/opcodes.def");
  std::string map_ = kvtest::read_file(kCpu + "/opcodes_map.def");
};

// Three ways to mention a handler: a definition binds the row, a commented-out definition does
// not, and a kv-handlers comment binds it without a definition. ADD_EbGb is not mentioned, so both
// its forms get KvError, while the register-only rows keep nullptr in the memory slot.
TEST_F(DecoderTablesTest, BindsOnlyDefinedHandlers) {
  const GenResult r = generate("gen_ok", opcodes_, map_,
                               "void kv_cpu_c::AAA(kvInstruction_c *i) {}\n"
                               "// void kv_cpu_c::DAA(kvInstruction_c *i) {}\n"
                               "// kv-handlers: DAS\n");
  // Must stop here on failure, since the searches below would run on an empty string.
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.tables.find("{nullptr, &kv_cpu_c::AAA, 0},  // AAA"), std::string::npos);
  EXPECT_NE(r.tables.find("{nullptr, &kv_cpu_c::KvError, 0},  // DAA"), std::string::npos);
  EXPECT_NE(r.tables.find("{nullptr, &kv_cpu_c::DAS, 0},  // DAS"), std::string::npos);
  EXPECT_NE(r.tables.find("{&kv_cpu_c::KvError, &kv_cpu_c::KvError, 0},  // ADD_EbGb"), std::string::npos);
  EXPECT_NE(r.tables.find("KvOpcodeInfo_FloatingPointD9[72]"), std::string::npos);
  EXPECT_NE(r.tables.find("KvOpcodeInfo_FPGroupD8[16]"), std::string::npos);
}

// Each case breaks one rule in otherwise valid lists. Removing the D6 line, for example, leaves
// opcode 365 without an encoding.
TEST_F(DecoderTablesTest, RefusesInconsistentLists) {
  struct {
    const char *what;
    std::string opcodes, map;
    const char *message;
  } cases[] = {
      {"an opcode no encoding reaches", opcodes_, replace_line(map_, "D6 ", "# removed"),
       "opcode 365 (SALC) is reached by no encoding"},
      {"two rows for one slot", opcodes_, map_ + "F8         *   *    -        *        STC\n", "claim one slot"},
      {"two rows for one prefix", opcodes_, map_ + "0F.10      *   *    -        F3       MOVUPS_VpsWps\n",
       "claim one prefix slot"},
      {"an unknown opcode name", opcodes_, map_ + "D6         64  *    -        *        SALCX\n",
       "unknown opcode SALCX"},
      {"a missing opcode row", replace_line(opcodes_, "365 ", "# removed"), map_, "opcode 365 has no row"},
      {"a group without a ModRM byte", opcodes_, map_ + "F4         64  *    /1       *        SALC\n",
       "needs a ModRM byte"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The handler source is empty because missing handlers are no error, as the DAA row above
    // shows; the refusal must come from the lists.
    const GenResult r = generate("gen_bad", c.opcodes, c.map, "");
    EXPECT_NE(r.exit_code, 0);
    // A nonzero exit alone could have another cause, so the message must name the expected one.
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
}

}  // namespace
