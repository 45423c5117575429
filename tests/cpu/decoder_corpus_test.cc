// Decoder against the host toolchain: every instruction of the corpus that
// `as` assembled and `objdump` disassembled (16-, 32- and 64-bit code) must
// decode to the assembler's length, must ask for more bytes when its last
// byte is missing, and must decode to an opcode whose name is the
// disassembler's mnemonic.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/decoder.h"
#include "cpu/instr.h"

#include "decoder_test_util.h"

namespace {

// The mnemonic part of an opcode name: "KV_IA_REP_MOVSB_XbYb" -> "movsb",
// "KV_IA_RETnear16" -> "retnear".
std::string opcode_stem(const char *name) {
  std::string s = name + 6;
  if (s.compare(0, 4, "REP_") == 0) s = s.substr(4);
  s = s.substr(0, s.find('_'));
  for (auto &c : s) c = (char)tolower((unsigned char)c);
  static const char *const keep[] = {"crc32", "cmpxchg16b", nullptr};
  bool kept = false;
  for (int k = 0; keep[k]; k++) kept |= s == keep[k];
  if (!kept && s.size() > 2) {
    std::string tail = s.substr(s.size() - 2);
    if (tail == "16" || tail == "32" || tail == "64") s.resize(s.size() - 2);
  }
  return s;
}

bool suffix_of(const std::string &a, const std::string &b, const char *letters) {
  return a.size() == b.size() + 1 && a.compare(0, b.size(), b) == 0 && strchr(letters, a.back());
}

// objdump spells some conditions, families and aliases its own way.
const char *const kAliases[][2] = {
    {"jnb", "jae"},         {"jnbe", "ja"},        {"jz", "je"},         {"jnz", "jne"},
    {"jnl", "jge"},         {"jnle", "jg"},        {"setnb", "setae"},   {"setnbe", "seta"},
    {"setz", "sete"},       {"setnz", "setne"},    {"setnl", "setge"},   {"setnle", "setg"},
    {"cmovnb", "cmovae"},   {"cmovnbe", "cmova"},  {"cmovz", "cmove"},   {"cmovnz", "cmovne"},
    {"cmovnl", "cmovge"},   {"cmovnle", "cmovg"},  {"retnear", "ret"},   {"retfar", "retf"},
    {"retfar", "lret"},     {"pushad", "pusha"},   {"popad", "popa"},    {"mov", "movabs"},
    {"movsx", "movsxd"},    {"mov", "movsxd"},     {"ud2a", "ud2"},      {"ud2b", "ud1"},
    {"nop", "xchg"},        {"int1", "icebp"},     {"jmp", "ljmp"},      {"call", "lcall"},
    {"mov", "movzx"},       {"mov", "movsx"},      {"movlps", "movhlps"}, {"movhps", "movlhps"},
    // JCXZ/JECXZ follow the operand size, the counter the address size
    {"jcxz", "jecxz"},      {"jecxz", "jcxz"},     {"fplegacy", "fneni"}, {"fplegacy", "fndisi"},
    {"fplegacy", "fnsetpm"},
};

bool mnemonic_matches(const std::string &stem, const std::string &obj, unsigned b1) {
  if (obj == stem || suffix_of(obj, stem, "wdq") || suffix_of(stem, obj, "bwdq")) return true;
  for (const auto &a : kAliases) {
    if (stem == a[0] && (obj == a[1] || suffix_of(obj, a[1], "wdq"))) return true;
  }
  if (stem == "prefetch" && obj.compare(0, 8, "prefetch") == 0) return true;
  if (stem == "fcmov" && obj.compare(0, 5, "fcmov") == 0) return true;
  if (stem == "pclmulqdq" && obj.compare(0, 6, "pclmul") == 0) return true;
  // compare predicates spelled into the mnemonic: cmpltps, cmpunordss
  if ((stem == "cmpps" || stem == "cmppd" || stem == "cmpss" || stem == "cmpsd") &&
      obj.size() > 5 && obj.compare(0, 3, "cmp") == 0 &&
      obj.compare(obj.size() - 2, 2, stem, 3, 2) == 0)
    return true;
  // DE and DF forms that pop: faddp, fcomip, ...
  if ((b1 == 0xDE || b1 == 0xDF) && obj == stem + "p") return true;
  return false;
}

struct CorpusLine {
  int bits;
  std::vector<uint8_t> bytes;
  std::string mnemonic;
};

std::vector<CorpusLine> read_corpus() {
  std::vector<CorpusLine> out;
  std::ifstream in(KV_DECODER_CORPUS);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    CorpusLine c;
    std::string hex;
    if (!(ls >> c.bits >> hex >> c.mnemonic)) continue;
    for (size_t k = 0; k + 1 < hex.size(); k += 2)
      c.bytes.push_back((uint8_t)std::stoul(hex.substr(k, 2), nullptr, 16));
    out.push_back(c);
  }
  return out;
}

class DecoderCorpusTest : public kv_decoder_test::DecoderFixture {};

TEST_F(DecoderCorpusTest, LengthAndMnemonicMatchTheAssembler) {
  const std::vector<CorpusLine> corpus = read_corpus();
  ASSERT_GT(corpus.size(), 10000u) << "corpus " << KV_DECODER_CORPUS;
  unsigned per_mode[3] = {0, 0, 0};
  std::vector<std::string> failures;
  for (const CorpusLine &c : corpus) {
    kvInstruction_c i;
    const unsigned n = (unsigned)c.bytes.size();
    const int rc = decode(c.bits, c.bytes.data(), n, &i);
    std::string where = std::to_string(c.bits) + "-bit " + kv_decoder_test::hex(c.bytes) + " (" +
                        c.mnemonic + ")";
    if (rc < 0 || i.ilen() != n) {
      failures.push_back(where + ": decoded length " + (rc < 0 ? "-1" : std::to_string(i.ilen())));
      continue;
    }
    kvInstruction_c j;
    if (decode(c.bits, c.bytes.data(), n - 1, &j) != -1)
      failures.push_back(where + ": decoded without its last byte");
    const char *name = get_kv_opcode_name((uint16_t)i.getIaOpcode());
    if (i.getIaOpcode() == 0 || !mnemonic_matches(opcode_stem(name), c.mnemonic, i.b1()))
      failures.push_back(where + ": decoded as " + name);
    per_mode[c.bits == 16 ? 0 : c.bits == 32 ? 1 : 2]++;
  }
  for (size_t k = 0; k < failures.size() && k < 40; k++) ADD_FAILURE() << failures[k];
  EXPECT_EQ(failures.size(), 0u) << "of " << corpus.size() << " instructions";
  for (unsigned m : per_mode) EXPECT_GT(m, 3000u);
}

}  // namespace
