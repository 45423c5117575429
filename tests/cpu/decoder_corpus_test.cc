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
#include "cpu/kv_ia_opcodes.h"
#include "kv_test_paths.h"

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
    {"ud2a", "ud2"},        {"ud2b", "ud1"},       {"int1", "icebp"},    {"jmp", "ljmp"},
    {"call", "lcall"},      {"movlps", "movhlps"}, {"movhps", "movlhps"},
    // JCXZ/JECXZ follow the operand size, the counter the address size
    {"jcxz", "jecxz"},      {"jecxz", "jcxz"},     {"fplegacy", "fneni"}, {"fplegacy", "fndisi"},
    {"fplegacy", "fnsetpm"},
};

// Aliases that hold for one opcode byte only.
struct ByteAlias {
  const char *stem, *obj;
  unsigned b1;
};
const ByteAlias kByteAliases[] = {
    {"nop", "xchg", 0x90},     // 66 90: xchg ax,ax
    {"mov", "movsxd", 0x63},   // 63 without REX.W
    {"movsx", "movsxd", 0x63}, // 63 with REX.W
    {"mov", "movzx", 0xB7},    // 0F B7 and 0F BF with a 16-bit operand
    {"mov", "movsx", 0xBF},
};

bool mnemonic_matches(const std::string &stem, const std::string &obj, unsigned b1) {
  if (obj == stem || suffix_of(obj, stem, "wdq") || suffix_of(stem, obj, "bwdq")) return true;
  for (const auto &a : kByteAliases)
    if (stem == a.stem && obj == a.obj && b1 == a.b1) return true;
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
  std::string operands;  // objdump's, without spaces
};

// Encoded number of a general, MMX or XMM register operand (kind 'g', 'm',
// 'x'); -1 for anything else.
int register_number(const std::string &op, char *kind) {
  static const char *const names[][8] = {
      {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi"},
      {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"},
      {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"},
      {"al", "cl", "dl", "bl", "spl", "bpl", "sil", "dil"},
      {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"}};
  *kind = 'g';
  for (const auto &row : names)
    for (int n = 0; n < 8; n++)
      if (op == row[n]) return n;
  if (op.size() >= 2 && op[0] == 'r' && isdigit((unsigned char)op[1])) {
    size_t used = 0;
    const int n = std::stoi(op.substr(1), &used);
    const std::string rest = op.substr(1 + used);
    if (n >= 8 && n < 16 && (rest.empty() || rest == "d" || rest == "w" || rest == "b")) return n;
  }
  for (const char *pfx : {"xmm", "mm"}) {
    const size_t len = strlen(pfx);
    if (op.compare(0, len, pfx) == 0 && op.size() > len && isdigit((unsigned char)op[len])) {
      *kind = pfx[0];
      return std::stoi(op.substr(len));
    }
  }
  return -1;
}

// For a memory form: the base, index, scale and displacement the decoder
// stored must be those of the disassembler's memory operand, and an FS or GS
// override its segment. Returns an empty string when they agree.
std::string check_memory_fields(const CorpusLine &c, const kvInstruction_c &i) {
  if (i.modC0() || !i.ResolveModrm) return "";
  std::string ops = c.operands.substr(0, c.operands.find('#'));
  // the one memory operand: "...PTR[...]", "...PTRfs:[...]", "...PTRds:0x..."
  size_t at = ops.find('[');
  std::string inner, seg;
  if (at != std::string::npos) {
    const size_t close = ops.find(']', at);
    if (close == std::string::npos) return "";
    inner = ops.substr(at + 1, close - at - 1);
    if (at >= 3 && ops[at - 1] == ':') seg = ops.substr(at - 3, 2);
  } else {
    at = ops.find("s:0x");
    if (at == std::string::npos || at == 0) return "";
    seg = ops.substr(at - 1, 2);
    size_t end = at + 2;
    while (end < ops.size() && ops[end] != ',') end++;
    inner = ops.substr(at + 2, end - at - 2);
  }
  if (inner.find("iz") != std::string::npos) return "";
  int base = KV_NIL_REGISTER, index = KV_NIL_REGISTER, scale = 0;
  int64_t disp = 0;
  size_t k = 0;
  while (k < inner.size()) {
    int sign = 1;
    if (inner[k] == '+' || inner[k] == '-') sign = inner[k++] == '-' ? -1 : 1;
    size_t e = k;
    while (e < inner.size() && inner[e] != '+' && inner[e] != '-') e++;
    std::string term = inner.substr(k, e - k);
    k = e;
    if (term.compare(0, 2, "0x") == 0) {
      disp += sign * (int64_t)std::stoull(term, nullptr, 16);
      continue;
    }
    const size_t star = term.find('*');
    char kind;
    const int r = term == "rip" || term == "eip" ? (int)KV_64BIT_REG_RIP
                                                  : register_number(term.substr(0, star), &kind);
    if (r < 0) return "";
    if (star != std::string::npos) {
      index = r;
      scale = term[star + 1] == '8' ? 3 : term[star + 1] == '4' ? 2 : term[star + 1] == '2' ? 1 : 0;
    } else if (base == KV_NIL_REGISTER) {
      base = r;
    } else {
      index = r;  // 16-bit [bx+si]
    }
  }
  const bool as16 = c.bits != 64 && !i.as32L();
  const int64_t got_disp = as16 ? (int64_t)(int16_t)i.displ16u() : (int64_t)(int32_t)i.displ32u();
  const int64_t want_disp = as16 ? (int64_t)(int16_t)disp : (int64_t)(int32_t)disp;
  bool ok = (int)i.sibBase() == base && (int)i.sibIndex() == index && got_disp == want_disp;
  if (index != KV_NIL_REGISTER && !as16) ok = ok && (int)i.sibScale() == scale;
  if (seg == "fs") ok = ok && i.seg() == KV_SEG_REG_FS;
  if (seg == "gs") ok = ok && i.seg() == KV_SEG_REG_GS;
  if (ok) return "";
  return "base " + std::to_string(i.sibBase()) + " index " + std::to_string(i.sibIndex()) + " scale " +
         std::to_string(i.sibScale()) + " disp " + std::to_string(got_disp) + " seg " +
         std::to_string(i.seg()) + " for " + ops;
}

// When the disassembler's last operand is a number, it is the immediate
// (sign-extended by objdump to the operand size; compared in 32 bits, or 64
// for a 64-bit immediate). Branch targets and ENTER's pair are left out.
std::string check_immediate(const CorpusLine &c, const kvInstruction_c &i) {
  static const char *const skip[] = {"j", "call", "loop", "enter", "lcall", "ljmp", nullptr};
  for (int k = 0; skip[k]; k++)
    if (c.mnemonic.compare(0, strlen(skip[k]), skip[k]) == 0) return "";
  const std::string ops = c.operands.substr(0, c.operands.find('#'));
  const size_t comma = ops.rfind(',');
  const std::string last = comma == std::string::npos ? ops : ops.substr(comma + 1);
  if (last.size() < 3 || last.compare(0, 2, "0x") != 0 || last.find_first_not_of("0123456789abcdefx") != std::string::npos)
    return "";
  const uint64_t want = std::stoull(last, nullptr, 16);
  const bool q = i.getIaOpcode() == KV_IA_MOV_RRXIq;
  const uint64_t got = q ? i.Iq() : i.Id();
  if (q ? got == want : (uint32_t)got == (uint32_t)want) return "";
  return "immediate " + std::to_string(got) + " for " + ops;
}

// Register-form handler of every opcode, from the opcode source list.
std::vector<std::string> register_handlers() {
  std::vector<std::string> out(KV_IA_LAST);
  std::ifstream in(std::string(KV_TEST_SOURCE_DIR) + "/cpu/opcodes.def");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string num, name, mem, reg;
    if (!(ls >> num >> name >> mem >> reg) || !isdigit((unsigned char)num[0])) continue;
    out[std::stoul(num)] = reg;
  }
  return out;
}

// For a register form with two register operands: the handler's first
// operand letter says whether nnn (G, V, P) or rm (E, W, Q, U) holds the
// disassembler's first operand. Returns an empty string when it agrees or
// the instruction is not of that shape.
std::string check_register_fields(const CorpusLine &c, const kvInstruction_c &i, const std::string &handler) {
  if (!i.modC0() || handler.empty()) return "";
  const size_t us = handler.find('_');
  if (us == std::string::npos) return "";
  std::string ops = handler.substr(us + 1);
  if (!ops.empty() && ops.back() == 'R') ops.pop_back();
  if (ops.size() > 2 && ops.compare(ops.size() - 2, 2, "Ib") == 0) ops.resize(ops.size() - 2);
  // two groups: an operand letter and lower-case size letters each
  if (ops.size() < 4 || !strchr("GVPEWQU", ops[0])) return "";
  size_t second = 1;
  while (second < ops.size() && islower((unsigned char)ops[second])) second++;
  if (second == ops.size() || !strchr("GVPEWQU", ops[second])) return "";
  for (size_t k = second + 1; k < ops.size(); k++)
    if (!islower((unsigned char)ops[k])) return "";
  const size_t comma = c.operands.find(',');
  if (comma == std::string::npos) return "";
  const size_t comma2 = c.operands.find(',', comma + 1);
  char k1, k2;
  const int first = register_number(c.operands.substr(0, comma), &k1);
  const int other =
      register_number(c.operands.substr(comma + 1, comma2 == std::string::npos ? std::string::npos
                                                                                  : comma2 - comma - 1),
                      &k2);
  if (first < 0 || other < 0) return "";
  const bool nnn_first = strchr("GVP", ops[0]) != nullptr;
  const int want_nnn = nnn_first ? first : other, want_rm = nnn_first ? other : first;
  if ((int)i.nnn() == want_nnn && (int)i.rm() == want_rm) return "";
  return "nnn " + std::to_string(i.nnn()) + " rm " + std::to_string(i.rm()) + " for " + c.operands +
         " (handler " + handler + ")";
}

std::vector<CorpusLine> read_corpus() {
  std::vector<CorpusLine> out;
  std::ifstream in(KV_DECODER_CORPUS);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    CorpusLine c;
    std::string hex;
    if (!(ls >> c.bits >> hex >> c.mnemonic >> c.operands)) continue;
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
  const std::vector<std::string> handlers = register_handlers();
  ASSERT_FALSE(handlers[KV_IA_ADD_EbGb].empty());
  unsigned per_mode[3] = {0, 0, 0}, register_checks = 0, memory_checks = 0;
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
    const std::string fields = check_register_fields(c, i, handlers[i.getIaOpcode()]);
    if (!fields.empty()) failures.push_back(where + ": " + fields);
    const std::string memory = check_memory_fields(c, i);
    if (!memory.empty()) failures.push_back(where + ": " + memory);
    const std::string imm = check_immediate(c, i);
    if (!imm.empty()) failures.push_back(where + ": " + imm);
    if (i.modC0()) register_checks++;
    if (i.ResolveModrm) memory_checks++;
    per_mode[c.bits == 16 ? 0 : c.bits == 32 ? 1 : 2]++;
  }
  for (size_t k = 0; k < failures.size() && k < 40; k++) ADD_FAILURE() << failures[k];
  EXPECT_EQ(failures.size(), 0u) << "of " << corpus.size() << " instructions";
  for (unsigned m : per_mode) EXPECT_GT(m, 3000u);
  EXPECT_GT(register_checks, 3000u);
  EXPECT_GT(memory_checks, 5000u);
}

}  // namespace
