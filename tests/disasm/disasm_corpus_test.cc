// The disassembler against the host objdump on an encoding corpus that the
// host assembler built (tests/disasm/make_corpus.py, run at build time).
//
// Lengths must agree exactly. Texts are compared after this normalisation,
// applied to both sides:
//   - lower case, no blanks after commas, objdump's "#" comments dropped;
//   - size words without "ptr"; xmmword/oword read as dqword, fword dropped
//     (this disassembler prints no size for far pointers and table loads);
//   - the segments es, cs, ss and ds dropped before memory operands (this
//     disassembler always prints the segment, objdump only an override);
//     fs and gs are kept;
//   - numbers in one form: hexadecimal without leading zeros, signed
//     displacements as +0x/-0x, "*1" and "+0x0" dropped, branch operands as
//     their absolute target (the value in parentheses);
//   - objdump's "st" is st(0); its far pointers 0xS:0xO; its one-operand
//     mul/imul/div/idiv name the implied accumulator as this one does;
//   - mnemonic aliases (jz/je, cmovc/cmovb, setnbe/seta, repz/rep,
//     movabs/mov, ...) and the SSE compare predicates (cmpltps x,y is
//     cmpps x,y,0x1) read as one form;
//   - branch hints: objdump's "cs jz" / "ds jz" is "jz ...,not taken/taken";
//   - objdump's prefixes without effect (data16, rex.W, bnd, an ignored
//     segment) are dropped; a line that holds only such prefixes, and FWAIT
//     that objdump folds into the next x87 instruction, are counted, not
//     compared;
//   - operands objdump leaves implicit or orders otherwise: xlat, monitor and
//     mwait without operands, the xmm0 of the blendv forms, string compares
//     and scans with ES:[DI] first, bound (AT&T), shifts by one;
//   - no memory size for address-only operands (lea, far pointers, bound,
//     lddqu, nop hints) and the direct offsets of A0-A3; nop hints without
//     operands; "xchg ax,ax" at opcode 90 is nop;
//   - register operands that objdump prints at the operand size where the
//     records name a fixed width: segment register moves, lar/lsl, sldt,
//     str, smsw, pinsrw (16-bit), the crc32 destination (32-bit); a word
//     zero- or sign-extended into a word is a move;
//   - AT&T only: see normalise_att.
// In 64-bit code objdump runs with -M intel64, the processor this system
// emulates (near branches keep a 32-bit offset under 66).
// Encodings that the tables do not have (this side prints "(invalid)", or
// objdump names a newer extension that reuses an older encoding) are
// listed; the assembled corpus must have none. Differences that the tables
// have on purpose are listed with their reason (known_differences below).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "disasm/disasm.h"
#include "support/kv_test_support.h"

namespace {

struct objdump_line_t {
  uint64_t addr;
  unsigned len;
  std::string text;
};

std::vector<objdump_line_t> read_listing(const std::string &path) {
  std::vector<objdump_line_t> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // "   1f:\t8b 04 24      \tmov    eax,DWORD PTR [esp]"
    size_t colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    std::string a = line.substr(0, colon);
    size_t s = a.find_first_not_of(' ');
    if (s == std::string::npos || a.find_first_not_of("0123456789abcdef", s) != std::string::npos)
      continue;
    size_t tab = line.find('\t', colon + 2);
    std::string hex = line.substr(colon + 2, tab == std::string::npos ? std::string::npos
                                                                       : tab - colon - 2);
    objdump_line_t l;
    l.addr = std::stoull(a.substr(s), nullptr, 16);
    std::istringstream hs(hex);
    std::string byte;
    l.len = 0;
    while (hs >> byte) l.len++;
    l.text = tab == std::string::npos ? "" : line.substr(tab + 1);
    out.push_back(l);
  }
  return out;
}

std::string lower(std::string s) {
  for (auto &c : s) c = (char)tolower((unsigned char)c);
  return s;
}

std::string canon_hex(const std::string &s) {
  // Every 0x number without leading zeros.
  static const std::regex hex("0x0*([0-9a-f]+)");
  return std::regex_replace(s, hex, "0x$1");
}

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
  size_t p = 0;
  while ((p = s.find(from, p)) != std::string::npos) {
    s.replace(p, from.size(), to);
    p += to.size();
  }
  return s;
}

// A general register at its 16-bit width (other operands unchanged).
std::string reg16(const std::string &r) {
  static const std::regex e("^e([a-z]{2})$"), rl("^r([a-z]{2})$"), rn("^(r[0-9]+)[d]?$");
  if (std::regex_match(r, e)) return r.substr(1);
  if (std::regex_match(r, rl)) return r.substr(1);
  if (std::regex_match(r, rn)) return std::regex_replace(r, rn, "$1w");
  return r;
}

// A 64-bit general register at its 32-bit width.
std::string reg32(const std::string &r) {
  static const std::regex rl("^r([a-z]{2})$"), rn("^(r[0-9]+)$");
  if (std::regex_match(r, rl)) return "e" + r.substr(1);
  if (std::regex_match(r, rn)) return r + "d";
  return r;
}

bool is_reg16(const std::string &r) {
  static const std::regex w("^([abcd]x|sp|bp|si|di|r[0-9]+w)$");
  return std::regex_match(r, w);
}

const std::map<std::string, std::string> &mnemonic_aliases() {
  static const std::map<std::string, std::string> m = {
      {"je", "jz"}, {"jne", "jnz"}, {"jae", "jnb"}, {"ja", "jnbe"}, {"jge", "jnl"},
      {"jg", "jnle"}, {"jc", "jb"}, {"jnc", "jnb"},
      {"cmovb", "cmovc"}, {"cmovae", "cmovnc"}, {"cmove", "cmovz"}, {"cmovne", "cmovnz"},
      {"cmovbe", "cmovna"}, {"cmovge", "cmovnl"}, {"cmovle", "cmovng"},
      {"sete", "setz"}, {"setne", "setnz"}, {"setae", "setnb"}, {"seta", "setnbe"},
      {"setge", "setnl"}, {"setg", "setnle"},
      {"repz", "rep"}, {"repe", "rep"}, {"repnz", "repne"}, {"movabs", "mov"},
      {"pushfd", "pushf"}, {"pushfq", "pushf"}, {"pushfw", "pushf"}, {"popfd", "popf"},
      {"popfq", "popf"}, {"popfw", "popf"}, {"pushad", "pusha"}, {"pushaw", "pusha"},
      {"popad", "popa"}, {"popaw", "popa"}, {"iretd", "iret"}, {"iretw", "iret"},
      {"lgdtd", "lgdt"}, {"lgdtw", "lgdt"}, {"lidtd", "lidt"}, {"lidtw", "lidt"},
      {"sgdtd", "sgdt"}, {"sgdtw", "sgdt"}, {"sidtd", "sidt"}, {"sidtw", "sidt"},
      {"sysretd", "sysret"}, {"sysretq", "sysret"}, {"sysexitd", "sysexit"},
      {"xlatb", "xlat"}, {"fstp1", "fstp"}, {"icebp", "int1"}, {"pushw", "push"},
      {"pushd", "push"}, {"popw", "pop"}, {"popd", "pop"}, {"pavgusb", "pavgb"},
      {"ud2a", "ud2"}, {"fbldt", "fbld"}, {"fbstpt", "fbstp"}, {"retd", "ret"},
      {"retw", "ret"}, {"retfd", "retf"}, {"retfw", "retf"}, {"calld", "call"},
      {"callw", "call"}, {"jmpd", "jmp"}, {"jmpw", "jmp"}, {"enterd", "enter"},
      {"enterw", "enter"}, {"leaved", "leave"}, {"leavew", "leave"}, {"sysexitq", "sysexit"}, {"retfq", "retf"},
      {"sysretl", "sysret"}, {"fxsave64", "fxsave"}, {"fxrstor64", "fxrstor"},
      {"xsave64", "xsave"}, {"xrstor64", "xrstor"}, {"xsaveopt64", "xsaveopt"},
  };
  return m;
}

std::string alias(const std::string &x) {
  auto a = mnemonic_aliases().find(x);
  return a != mnemonic_aliases().end() ? a->second : x;
}

// First steps of both syntaxes: case, comments, blanks (one between words,
// none after commas), objdump's unused prefixes, its branch hints (returned
// in *hint) and the segment prefixes the instruction ignores.
std::string prepare(std::string t, bool objdump, std::string *hint) {
  t = lower(t);
  size_t hash = t.find('#');
  if (hash != std::string::npos) t.erase(hash);
  size_t lt = t.find(" <");
  if (lt != std::string::npos) t.erase(lt);
  static const std::regex blanks("[ \t]+");
  t = std::regex_replace(t, blanks, " ");
  t = replace_all(t, ", ", ",");
  while (!t.empty() && t.back() == ' ') t.pop_back();
  hint->clear();
  if (!objdump) return t;
  static const std::regex junk("^((data16|data32|addr16|addr32|rex(\\.[wrxb]+)?|bnd|notrack) )+");
  t = std::regex_replace(t, junk, "");
  if (t.rfind("cs j", 0) == 0 || t.rfind("ds j", 0) == 0) {
    *hint = t[0] == 'c' ? ",not taken" : ",taken";
    t = t.substr(3);
  }
  static const std::regex ignored_seg("^((es|cs|ss|ds) )+");
  return std::regex_replace(t, ignored_seg, "");
}

// Replaces each match of re (a sign and a decimal number in group 1 and 2,
// group 3 kept after) by the number in hexadecimal.
std::string decimal_to_hex(std::string t, const std::regex &re, const char *lead_fmt) {
  std::smatch m;
  std::string out;
  while (std::regex_search(t, m, re)) {
    char buf[48];
    snprintf(buf, sizeof(buf), lead_fmt, m[1].str().c_str(), m[2].str().c_str(),
             (unsigned long long)std::stoull(m[3].str()));
    out += m.prefix().str() + buf;
    t = m.suffix().str();
  }
  return out + t;
}

// objdump's 64-bit sums for negative displacements: "+0xfff...f0" + tail.
std::string unwrap_displacement(std::string t, const char *pattern, const char *fmt) {
  const std::regex wrap(pattern);
  std::smatch m;
  if (!std::regex_search(t, m, wrap)) return t;
  char buf[32];
  snprintf(buf, sizeof(buf), fmt, (unsigned long long)(0 - std::stoull(m[1].str(), nullptr, 16)));
  return m.prefix().str() + buf + m.suffix().str();
}

// The accumulator of a register's width ("cl" -> "al", "r9" -> "rax").
std::string accumulator_of(const std::string &r) {
  static const std::regex b("^([abcd]l|[abcd]h|spl|bpl|sil|dil|r[0-9]+b)$"),
      d("^(e[a-z]{2}|r[0-9]+d)$"), q("^(r[a-z]{2}|r[0-9]+)$");
  if (std::regex_match(r, b)) return "al";
  if (std::regex_match(r, d)) return "eax";
  if (std::regex_match(r, q)) return "rax";
  return "ax";
}

std::string hex_immediate(int v) {
  char buf[16];
  snprintf(buf, sizeof(buf), "0x%x", v);
  return buf;
}

struct words_t {
  std::string prefixes;  // "rep ", "lock ", ... with their aliases
  std::string raw;       // the mnemonic as written
  std::string operands;
};

words_t split_words(const std::string &t) {
  words_t r;
  std::vector<std::string> words;
  std::istringstream ws(t);
  std::string w;
  while (ws >> w) words.push_back(w);
  size_t i = 0;
  for (; i < words.size(); i++) {
    std::string x = alias(words[i]);
    if (x != "rep" && x != "repne" && x != "lock") break;
    r.prefixes += x + " ";
  }
  if (i < words.size()) r.raw = words[i++];
  if (i < words.size() && words[i] == "far") i++;
  for (; i < words.size(); i++) r.operands += (r.operands.empty() ? "" : " ") + words[i];
  return r;
}

// objdump's named forms of immediates: SSE compare predicates and
// pclmulqdq's halves. Renames *mn and returns the immediate, or -1.
int named_immediate(std::string *mn) {
  static const std::regex cmp("^cmp(eq|lt|le|unord|neq|nlt|nle|ord)(ps|pd|ss|sd)$");
  static const char *const preds[] = {"eq", "lt", "le", "unord", "neq", "nlt", "nle", "ord"};
  std::smatch m;
  if (std::regex_match(*mn, m, cmp)) {
    int p = 0;
    while (m[1].str() != preds[p]) p++;
    *mn = "cmp" + m[2].str();
    return p;
  }
  static const std::map<std::string, int> clmul = {
      {"pclmullqlqdq", 0x00}, {"pclmulhqlqdq", 0x01}, {"pclmullqhqdq", 0x10},
      {"pclmulhqhqdq", 0x11}};
  auto c = clmul.find(*mn);
  if (c == clmul.end()) return -1;
  *mn = "pclmulqdq";
  return c->second;
}

// One side's text in the common form.
std::string normalise(std::string t, bool objdump, unsigned opcode) {
  std::string hint;
  t = prepare(t, objdump, &hint);
  t = replace_all(t, " ptr ", " ");
  t = replace_all(t, "xmmword ", "dqword ");
  t = replace_all(t, "oword ", "dqword ");
  t = replace_all(t, "fword ", "");
  static const std::regex seg("\\b(es|cs|ss|ds):(?=[\\[(0-9])");
  t = std::regex_replace(t, seg, "");

  if (!objdump) {
    // Decimal displacements and branch offsets.
    static const std::regex branch("\\.[+-][0-9]+ \\((0x[0-9a-f]+)\\)");
    t = std::regex_replace(t, branch, "$1");
    static const std::regex disp("()([+-])([0-9]+)\\]");
    t = decimal_to_hex(t, disp, "%s%s0x%llx]");
    // Far pointers: selector:offset in plain hexadecimal.
    static const std::regex farptr("\\b([0-9a-f]{4}):([0-9a-f]{4,8})\\b");
    t = std::regex_replace(t, farptr, "0x$1:0x$2");
  } else {
    static const std::regex st("\\bst\\b(?!\\()");
    t = std::regex_replace(t, st, "st(0)");
    t = unwrap_displacement(t, "\\+0x(f[0-9a-f]{15})\\]", "-0x%llx]");
  }
  t = canon_hex(t);
  static const std::regex scale1("\\*1(?=[+\\-\\]])");
  t = std::regex_replace(t, scale1, "");
  t = replace_all(t, "+0x0]", "]");

  words_t split = split_words(t);
  std::string mn = split.prefixes + alias(split.raw), operands = split.operands;

  // Forms where objdump prints no memory size: addresses only (lea, far
  // pointers, bound, nop hints, lddqu) and the direct offsets of A0-A3.
  static const std::set<std::string> no_size = {"lea", "lds", "les", "lfs", "lgs", "lss",
                                                "bound", "call", "jmp", "nop", "lddqu"};
  if (mn == "nop" || mn == "rep nop" || mn == "repne nop") operands.clear();  // hint operands
  if (no_size.count(mn) || (opcode >= 0xa0 && opcode <= 0xa3)) {
    static const std::regex size("\\b(byte|word|dword|qword|tbyte|dqword) ");
    operands = std::regex_replace(operands, size, "");
  }
  if (objdump) {
    auto comma = operands.find(',');
    // objdump names the implied operands of these.
    if (mn == "xlat") operands.clear();
    if ((mn == "pblendvb" || mn == "blendvps" || mn == "blendvpd") &&
        operands.size() > 5 && operands.compare(operands.size() - 5, 5, ",xmm0") == 0)
      operands.erase(operands.size() - 5);
    // String compares and scans: this disassembler prints ES:[DI] first.
    if ((mn == "cmps" || mn == "scas" || mn == "rep cmps" || mn == "repne cmps" ||
         mn == "rep scas" || mn == "repne scas") && comma != std::string::npos)
      operands = operands.substr(comma + 1) + "," + operands.substr(0, comma);
    // 66 90 and 90 with an ignored prefix.
    if (opcode == 0x90 && (operands == "ax,ax" || operands == "eax,eax" || operands == "rax,rax") &&
        mn == "xchg") {
      mn = "nop";
      operands.clear();
    }
    // Register operands that objdump prints at another width than the
    // records name: moves to segment registers and lar/lsl sources (16-bit
    // Ew), the crc32 destination (Gd).
    static const std::regex sreg_load("^(es|cs|ss|ds|fs|gs),([a-z0-9]+)$");
    std::smatch sm;
    if (mn == "mov" && std::regex_match(operands, sm, sreg_load))
      operands = sm[1].str() + "," + reg16(sm[2].str());
    if ((mn == "lar" || mn == "lsl" || mn == "pinsrw") && comma != std::string::npos) {
      size_t c2 = operands.find(',', comma + 1);
      operands = operands.substr(0, comma + 1) +
                 reg16(operands.substr(comma + 1, c2 == std::string::npos ? c2 : c2 - comma - 1)) +
                 (c2 == std::string::npos ? "" : operands.substr(c2));
    }
    if (mn == "sldt" || mn == "str" || mn == "smsw") operands = reg16(operands);
    static const std::regex sreg_store("^([a-z0-9]+),(es|cs|ss|ds|fs|gs)$");
    if (mn == "mov" && std::regex_match(operands, sreg_store))
      operands = reg16(operands.substr(0, operands.find(','))) + operands.substr(operands.find(','));
    // A word extended into a word is a move.
    if ((mn == "movzx" || mn == "movsx") && comma != std::string::npos &&
        is_reg16(operands.substr(0, comma))) {
      std::string src = operands.substr(comma + 1);
      if (is_reg16(src) || src.rfind("word ", 0) == 0) mn = "mov";
    }
    if (mn == "crc32" && comma != std::string::npos)
      operands = reg32(operands.substr(0, comma)) + operands.substr(comma);
    int imm = named_immediate(&mn);
    if (imm >= 0) operands += "," + hex_immediate(imm);
    // The implied accumulator of one-operand multiply and divide.
    if ((mn == "mul" || mn == "imul" || mn == "div" || mn == "idiv") &&
        operands.find(',') == std::string::npos) {
      static const std::map<std::string, std::string> acc = {
          {"byte", "al"}, {"word", "ax"}, {"dword", "eax"}, {"qword", "rax"}};
      std::string size = operands.substr(0, operands.find(' '));
      operands = (acc.count(size) ? acc.at(size) : accumulator_of(operands)) + "," + operands;
    }
  }
  return mn + (operands.empty() ? "" : " ") + operands + hint;
}

// The first comma outside parentheses.
size_t top_comma(const std::string &s) {
  int depth = 0;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '(') depth++;
    else if (s[i] == ')') depth--;
    else if (s[i] == ',' && depth == 0) return i;
  }
  return std::string::npos;
}

// AT&T syntax: the same idea. On top of the rules above (with "%"
// register names): the operand-size suffix of integer mnemonics is dropped
// on both sides (objdump writes it only where no register fixes the size),
// objdump's "*" of indirect branches and "(%dx)" port operand are dropped,
// 16-bit index forms lose this side's ",1", and objdump's swapped
// fsub/fsubr and fdiv/fdivr register forms of DC and DE (the System V
// convention) are swapped back.
std::string normalise_att(std::string t, bool objdump, unsigned opcode) {
  std::string hint;
  t = prepare(t, objdump, &hint);
  if (objdump) {
    t = replace_all(t, "*", "");
    t = replace_all(t, "(%dx)", "%dx");
    t = replace_all(t, "%db", "%dr");
    static const std::regex st("%st(?!\\()");
    t = std::regex_replace(t, st, "%st(0)");
  } else {
    static const std::regex branch("\\.[+-][0-9]+ \\((0x[0-9a-f]+)\\)");
    t = std::regex_replace(t, branch, "$1");
    static const std::regex farptr("\\b([0-9a-f]{4}):([0-9a-f]{4,8})\\b");
    t = std::regex_replace(t, farptr, "$$0x$1,$$0x$2");
    static const std::regex idx16("(%(bx|si|di|bp)),1\\)");
    t = std::regex_replace(t, idx16, "$1)");
  }
  static const std::regex seg("%(es|cs|ss|ds):");
  t = std::regex_replace(t, seg, "");
  if (!objdump) {
    // Decimal displacements in front of "(".
    static const std::regex disp("(^|[ ,:])(-?)([0-9]+)\\(");
    t = decimal_to_hex(t, disp, "%s%s0x%llx(");
  } else {
    t = unwrap_displacement(t, "0x(f[0-9a-f]{15})\\(", "-0x%llx(");
  }
  t = canon_hex(t);
  t = replace_all(t, " 0x0(", " (");
  t = replace_all(t, ",0x0(", ",(");

  static const std::set<std::string> int_bases = {
      "adc", "add", "and", "cmp", "or", "sbb", "sub", "xor", "test", "mov", "inc", "dec", "neg",
      "not", "mul", "imul", "div", "idiv", "rol", "ror", "rcl", "rcr", "shl", "shr", "sar", "sal",
      "shld", "shrd", "bt", "bts", "btr", "btc", "bsf", "bsr", "xchg", "xadd", "cmpxchg",
      "push", "pop", "lea", "lar", "lsl", "in", "out", "ins", "outs", "movs", "cmps", "stos",
      "lods", "scas", "bound", "nop", "sldt", "str", "smsw", "lmsw", "verr", "verw", "lldt",
      "ltr", "popcnt", "movbe", "crc32", "movnti", "iret", "pusha", "popa", "pushf", "popf",
      "sysret", "sysexit", "call", "jmp", "ret", "lret", "bswap", "lds", "les", "lfs", "lgs",
      "lss", "cmova", "cmovc", "cmovg", "cmovl", "cmovna", "cmovnc", "cmovng", "cmovnl",
      "cmovno", "cmovnp", "cmovns", "cmovnz", "cmovo", "cmovp", "cmovs", "cmovz", "cmovb",
      "cmovae", "cmove", "cmovne", "cmovbe", "cmovge", "cmovle", "lgdt", "lidt", "sgdt",
      "sidt"};
  auto base = [&](std::string x) {
    x = alias(x);
    if (int_bases.count(x)) return x;
    if (x.size() > 1 && strchr("bwlq", x.back()) && int_bases.count(x.substr(0, x.size() - 1)))
      return alias(x.substr(0, x.size() - 1));
    return x;
  };
  static const std::map<std::string, std::string> x87 = {
      {"fildll", "fildq"}, {"fistpll", "fistpq"}, {"fisttpll", "fisttpq"}};
  words_t split = split_words(t);
  std::string mn = split.prefixes, raw_mn = split.raw, operands = split.operands;
  std::string core = x87.count(raw_mn) ? x87.at(raw_mn) : base(raw_mn);
  if (core == "nop") operands.clear();
  if (objdump) {
    size_t comma = top_comma(operands);
    if (core == "xlat" || core == "monitor" || core == "mwait") operands.clear();
    // Shifts by one: objdump leaves the count out.
    if ((opcode == 0xd0 || opcode == 0xd1) && comma == std::string::npos) operands = "$1," + operands;
    // objdump writes bound's operands in Intel order.
    if (core == "bound" && comma != std::string::npos)
      operands = operands.substr(comma + 1) + "," + operands.substr(0, comma);
    static const std::regex cvtsi("^(cvtsi2s[sd])[lq]$");
    core = std::regex_replace(core, cvtsi, "$1");
    if ((core == "cmps" || core == "scas") && comma != std::string::npos)
      operands = operands.substr(comma + 1) + "," + operands.substr(0, comma);
    if ((core == "pblendvb" || core == "blendvps" || core == "blendvpd") &&
        operands.rfind("%xmm0,", 0) == 0)
      operands = operands.substr(6);
    if (opcode == 0x90 && core == "xchg" &&
        (operands == "%ax,%ax" || operands == "%eax,%eax" || operands == "%rax,%rax")) {
      core = "nop";
      operands.clear();
    }
    if ((core == "mul" || core == "imul" || core == "div" || core == "idiv") &&
        comma == std::string::npos) {
      // A register names its width; for memory objdump's suffix does.
      char sfx = raw_mn.back();
      std::string acc = operands[0] == '%' ? "%" + accumulator_of(operands.substr(1))
                        : sfx == 'b'       ? "%al"
                        : sfx == 'w'       ? "%ax"
                        : sfx == 'q'       ? "%rax"
                                           : "%eax";
      operands += "," + acc;
    }
    // The System V swap of fsub/fsubr and fdiv/fdivr in DC and DE.
    if ((opcode == 0xdc || opcode == 0xde) && operands.find("%st") != std::string::npos) {
      static const std::map<std::string, std::string> swap = {
          {"fsub", "fsubr"}, {"fsubr", "fsub"}, {"fsubp", "fsubrp"}, {"fsubrp", "fsubp"},
          {"fdiv", "fdivr"}, {"fdivr", "fdiv"}, {"fdivp", "fdivrp"}, {"fdivrp", "fdivp"}};
      if (swap.count(core)) core = swap.at(core);
    }
    int imm = named_immediate(&core);
    if (imm >= 0) operands = "$" + hex_immediate(imm) + "," + operands;
    // Register widths as the records name them (see the Intel rules).
    auto reg16pct = [](const std::string &r) {
      return r.size() > 1 && r[0] == '%' ? "%" + reg16(r.substr(1)) : r;
    };
    if ((core == "lar" || core == "lsl") && comma != std::string::npos)
      operands = reg16pct(operands.substr(0, comma)) + operands.substr(comma);
    if ((core == "sldt" || core == "str" || core == "smsw")) operands = reg16pct(operands);
    if (core == "pinsrw") {
      size_t c1 = top_comma(operands), c2 = operands.find(',', c1 + 1);
      if (c1 != std::string::npos && c2 != std::string::npos)
        operands = operands.substr(0, c1 + 1) + reg16pct(operands.substr(c1 + 1, c2 - c1 - 1)) +
                   operands.substr(c2);
    }
    static const std::regex sreg_mov("^%([re])?([a-z]{2}),%(es|cs|ss|ds|fs|gs)$");
    static const std::regex sreg_store("^%(es|cs|ss|ds|fs|gs),%([re])?([a-z]{2})$");
    if (core == "mov") {
      operands = std::regex_replace(operands, sreg_mov, "%$2,%$3");
      operands = std::regex_replace(operands, sreg_store, "%$1,%$3");
    }
    // AT&T: the crc32 destination is the last operand.
    size_t last = operands.rfind(",%");
    if (core == "crc32" && last != std::string::npos)
      operands = operands.substr(0, last + 2) + reg32(operands.substr(last + 2));
  }
  return mn + core + (operands.empty() ? "" : " ") + operands + hint;
}

// The first opcode byte after the prefixes (0x100 | next for 0F).
unsigned opcode_of(const uint8_t *b, unsigned bits) {
  unsigned i = 0;
  for (; i < 15; i++) {
    uint8_t x = b[i];
    bool rex = bits == 64 && (x & 0xf0) == 0x40;
    if (!(rex || x == 0x26 || x == 0x2e || x == 0x36 || x == 0x3e || x == 0x64 || x == 0x65 ||
          x == 0x66 || x == 0x67 || x == 0xf0 || x == 0xf2 || x == 0xf3))
      break;
  }
  return b[i] == 0x0f ? 0x100u | b[i + 1] : b[i];
}

// What a known difference is judged on.
struct diff_ctx_t {
  unsigned bits;
  const uint8_t *bytes;
  std::string ours, theirs;  // normalised
  std::string ours_mn, theirs_mn;
};

std::string first_word(const std::string &s) { return s.substr(0, s.find(' ')); }

bool has_os_prefix(const diff_ctx_t &c) {
  for (unsigned i = 0; i < 15; i++) {
    if (c.bytes[i] == 0x66) return true;
    if (!(c.bytes[i] == 0xf2 || c.bytes[i] == 0xf3 || c.bytes[i] == 0x2e || c.bytes[i] == 0x3e ||
          (c.bits == 64 && (c.bytes[i] & 0xf0) == 0x40)))
      return false;
  }
  return false;
}

// Differences the tables have on purpose: listed, not failures.
struct known_difference_t {
  const char *why;
  bool (*match)(const diff_ctx_t &c);
};
const known_difference_t known_differences[] = {
    {"invept/invvpid: the Gy register follows the operand size (64-bit only with REX.W)",
     [](const diff_ctx_t &c) {
       return c.bits == 64 && (c.ours_mn == "invept" || c.ours_mn == "invvpid");
     }},
    {"branch with 16-bit operand size: the target wraps at 64 KiB as the processor does",
     [](const diff_ctx_t &c) {
       std::string mn = c.ours_mn;
       if (mn == "rep" || mn == "repne") mn = first_word(c.ours.substr(mn.size() + 1));
       if (mn != c.theirs_mn || (mn[0] != 'j' && mn.rfind("loop", 0) != 0) ||
           !(c.bits == 16 || has_os_prefix(c)))
         return false;
       size_t a = c.ours.rfind("0x"), b = c.theirs.rfind("0x");
       return a != std::string::npos && b != std::string::npos &&
              (std::stoull(c.ours.substr(a), nullptr, 16) & 0xffff) ==
                  (std::stoull(c.theirs.substr(b), nullptr, 16) & 0xffff);
     }},
    {"F2/F3 before an instruction that takes no such prefix prints as repne/rep",
     [](const diff_ctx_t &c) {
       for (const char *p : {"rep ", "repne "}) {
         std::string x = p;
         if (c.ours.compare(0, x.size(), x) == 0 && c.ours.substr(x.size()) == c.theirs)
           return true;
       }
       return false;
     }},
    {"AT&T: the two immediates of enter, extrq and insertq in swapped order",
     [](const diff_ctx_t &c) {
       return (c.ours_mn == "enter" || c.ours_mn == "extrq" || c.ours_mn == "insertq") &&
              c.ours_mn == c.theirs_mn && c.ours.find('$') != std::string::npos;
     }},
    {"0F 0D prints prefetch whatever ModRM.reg says (the tables have no prefetchw)",
     [](const diff_ctx_t &c) { return c.ours_mn == "prefetch" && c.theirs_mn == "prefetchw"; }},
    {"63 without REX.W in 64-bit code: a 32-bit sign extension into 32 bits is a move",
     [](const diff_ctx_t &c) { return c.ours_mn == "mov" && c.theirs_mn == "movsxd"; }},
    {"memory-only row: the register form prints (bad)",
     [](const diff_ctx_t &c) { return c.ours.find("(bad)") != std::string::npos; }},
    {"operand width or memory size as the record names it",
     [](const diff_ctx_t &c) {
       static const std::set<std::string> m = {
           "bswap",   "pinsrb",   "cvttps2pi", "cvtps2pi", "cvtps2pd", "rdfsbase", "rdgsbase",
           "wrfsbase", "wrgsbase", "ud1",      "rep",      "repne",    "movmskps",
           "movmskpd", "pmovmskb", "movsxd"};
       return c.ours_mn == c.theirs_mn && m.count(c.ours_mn);
     }},
};

const char *known_difference(const diff_ctx_t &c) {
  for (const auto &k : known_differences)
    if (k.match(c)) return k.why;
  return nullptr;
}

// Newer extensions that reuse encodings of older instructions.
bool newer_than_tables(const std::string &objdump_normalised) {
  static const std::set<std::string> m = {"tzcnt", "lzcnt", "wbnoinvd", "bndmov", "bndcl",
                                          "bndcu", "bndcn", "bndmk", "bndldx", "bndstx",
                                          "cldemote", "endbr32", "endbr64", "rdsspd", "rdsspq",
                                          "incsspd", "incsspq", "rdpid", "ptwrite"};
  std::string w = first_word(objdump_normalised);
  if (w == "rep" || w == "repne") w = first_word(objdump_normalised.substr(w.size() + 1));
  return m.count(w) != 0;
}

struct result_t {
  unsigned checked = 0, compared = 0, folded_fwait = 0, lone_prefixes = 0;
  std::vector<std::string> length_mismatch, text_mismatch, not_in_tables, objdump_bad, known;
};

std::string hexbytes(const std::vector<uint8_t> &bin, uint64_t addr, unsigned len) {
  std::string s;
  char b[4];
  for (unsigned i = 0; i < len && addr + i < bin.size(); i++) {
    snprintf(b, sizeof(b), "%02x ", bin[addr + i]);
    s += b;
  }
  return s;
}

result_t run_file(const std::string &stem, unsigned bits, bool compare_text, bool att = false) {
  result_t r;
  std::string dir = KV_DISASM_CORPUS_DIR;
  std::string raw = kvtest::read_file(dir + "/" + stem + ".bin");
  std::vector<uint8_t> bin(raw.begin(), raw.end());
  std::vector<objdump_line_t> lines =
      read_listing(dir + "/" + stem + (att ? ".att.lst" : ".lst"));
  EXPECT_GT(lines.size(), 100u) << stem;
  kv_disassembler_c d;
  if (att) d.set_syntax_att();
  else d.set_syntax_intel();
  d.offset_mode_hex = false;
  for (const auto &l : lines) {
    uint8_t buf[16] = {0};
    for (unsigned i = 0; i < 16 && l.addr + i < bin.size(); i++) buf[i] = bin[l.addr + i];
    char text[KV_DISASM_TEXT_SIZE];
    unsigned len = d.disasm(bits != 16, bits == 64, 0, l.addr, buf, text);
    r.checked++;
    std::string ours = text;
    std::string where = stem + "@" + std::to_string(l.addr) + " [" +
                        hexbytes(bin, l.addr, l.len > len ? l.len : len) + "]";
    if (ours.find("(invalid)") != std::string::npos) {
      if (l.text.find("(bad)") == std::string::npos)
        r.not_in_tables.push_back(where + " objdump: " + l.text);
      continue;
    }
    if (l.text.find("(bad)") != std::string::npos) {
      r.objdump_bad.push_back(where + " ours: " + ours);
      continue;
    }
    static const std::regex lone_prefix("^((data16|data32|addr16|addr32|rex(\\.[wrxb]+)?) ?)+$",
                                        std::regex::icase);
    if (std::regex_match(l.text, lone_prefix)) {
      // objdump shows prefixes that the next opcode ignores on a line of
      // their own (before FWAIT); the decoding resumes at its next line.
      r.lone_prefixes++;
      continue;
    }
    if (len == 1 && buf[0] == 0x9b && l.len > 1) {
      // objdump folds FWAIT into the x87 instruction that follows it.
      r.folded_fwait++;
      continue;
    }
    if (len != l.len) {
      r.length_mismatch.push_back(where + " ours " + std::to_string(len) + " \"" + ours +
                                  "\", objdump " + std::to_string(l.len) + " \"" + l.text + "\"");
      continue;
    }
    if (!compare_text) continue;
    unsigned opcode = opcode_of(buf, bits);
    std::string a = att ? normalise_att(ours, false, opcode) : normalise(ours, false, opcode);
    std::string b =
        att ? normalise_att(l.text, true, opcode) : normalise(l.text, true, opcode);
    r.compared++;
    if (a == b) continue;
    std::string diff = where + " ours \"" + a + "\" objdump \"" + b + "\"";
    diff_ctx_t c{bits, buf, a, b, first_word(a), first_word(b)};
    if (newer_than_tables(b)) r.not_in_tables.push_back(where + " objdump: " + l.text);
    else if (const char *why = known_difference(c)) r.known.push_back(diff + ": " + why);
    else r.text_mismatch.push_back(diff);
  }
  return r;
}

void print_list(const char *title, const std::vector<std::string> &v) {
  if (v.empty()) return;
  printf("%s (%zu):\n", title, v.size());
  for (const auto &s : v) printf("  %s\n", s.c_str());
}

class DisasmCorpus : public ::testing::TestWithParam<unsigned> {};

TEST_P(DisasmCorpus, AssembledCorpusMatchesObjdump) {
  unsigned bits = GetParam();
  result_t r = run_file("corpus" + std::to_string(bits), bits, true);
  printf("corpus%u: %u instructions checked, %u texts compared\n", bits, r.checked, r.compared);
  print_list("not in the tables", r.not_in_tables);
  print_list("objdump has no reading (ours valid)", r.objdump_bad);
  print_list("known differences", r.known);
  printf("FWAIT folded by objdump into the next instruction: %u\n", r.folded_fwait);
  print_list("length differs", r.length_mismatch);
  print_list("text differs", r.text_mismatch);
  EXPECT_TRUE(r.length_mismatch.empty());
  EXPECT_TRUE(r.not_in_tables.empty());
  EXPECT_TRUE(r.text_mismatch.empty());
}

TEST_P(DisasmCorpus, OpcodeSweepMatchesObjdump) {
  unsigned bits = GetParam();
  result_t r = run_file("sweep" + std::to_string(bits), bits, true);
  printf("sweep%u: %u instructions checked, %u texts compared\n", bits, r.checked, r.compared);
  print_list("not in the tables", r.not_in_tables);
  print_list("length differs", r.length_mismatch);
  print_list("known differences", r.known);
  print_list("text differs", r.text_mismatch);
  printf("objdump has no reading for %zu of ours\n", r.objdump_bad.size());
  EXPECT_TRUE(r.length_mismatch.empty());
  EXPECT_TRUE(r.text_mismatch.empty());
}

TEST_P(DisasmCorpus, AssembledCorpusMatchesObjdumpInAttSyntax) {
  unsigned bits = GetParam();
  result_t r = run_file("corpus" + std::to_string(bits), bits, true, true);
  printf("corpus%u (AT&T): %u instructions checked, %u texts compared\n", bits, r.checked,
         r.compared);
  print_list("known differences", r.known);
  print_list("length differs", r.length_mismatch);
  print_list("text differs", r.text_mismatch);
  EXPECT_TRUE(r.length_mismatch.empty());
  EXPECT_TRUE(r.not_in_tables.empty());
  EXPECT_TRUE(r.text_mismatch.empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, DisasmCorpus, ::testing::Values(16u, 32u, 64u),
                         [](const ::testing::TestParamInfo<unsigned> &i) {
                           return "Bits" + std::to_string(i.param);
                         });

}  // namespace
