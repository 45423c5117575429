// Runner of the 80286 real-mode vectors: see vectors286.h.
#include "vectors286.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "cpu_harness.h"
#include "kv_test_paths.h"

// The suite links exception() wrapped (tests/cpu/tests.cmake); the vectors
// need the real delivery through the IVT.
namespace kv_except_test {
extern bool real_exceptions;
}

namespace kv_harness {

namespace {

// ----------------------------------------------------------- a small JSON reader
struct jval_t {
  enum kind_t { NUM, STR, ARR, OBJ, NUL } kind = NUL;
  double num = 0;
  std::string str;
  std::vector<jval_t> arr;
  std::vector<std::pair<std::string, jval_t>> obj;
  const jval_t *get(const char *key) const {
    for (const auto &kv : obj)
      if (kv.first == key) return &kv.second;
    return nullptr;
  }
};

struct jparser_t {
  const char *p, *end;
  bool ok = true;
  void ws() {
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) p++;
  }
  bool parse(jval_t &v, int depth = 0) {
    ws();
    if (p >= end || depth > 16) return ok = false;
    if (*p == '{') {
      v.kind = jval_t::OBJ;
      p++;
      ws();
      if (p < end && *p == '}') return p++, true;
      for (;;) {
        jval_t key;
        ws();
        if (p >= end || *p != '"' || !parse(key, depth + 1)) return ok = false;
        ws();
        if (p >= end || *p++ != ':') return ok = false;
        v.obj.emplace_back(key.str, jval_t());
        if (!parse(v.obj.back().second, depth + 1)) return false;
        ws();
        if (p < end && *p == ',') { p++; continue; }
        if (p < end && *p == '}') return p++, true;
        return ok = false;
      }
    }
    if (*p == '[') {
      v.kind = jval_t::ARR;
      p++;
      ws();
      if (p < end && *p == ']') return p++, true;
      for (;;) {
        v.arr.emplace_back();
        if (!parse(v.arr.back(), depth + 1)) return false;
        ws();
        if (p < end && *p == ',') { p++; continue; }
        if (p < end && *p == ']') return p++, true;
        return ok = false;
      }
    }
    if (*p == '"') {
      v.kind = jval_t::STR;
      p++;
      while (p < end && *p != '"') {
        if (*p == '\\' && p + 1 < end) p++;
        v.str += *p++;
      }
      if (p >= end) return ok = false;
      p++;
      return true;
    }
    if (*p == 'n' && end - p >= 4 && !strncmp(p, "null", 4)) return p += 4, true;
    char *e = nullptr;
    v.kind = jval_t::NUM;
    v.num = strtod(p, &e);
    if (e == p) return ok = false;
    p = e;
    return true;
  }
};

unsigned num(const jval_t *v, unsigned dflt = 0) { return v && v->kind == jval_t::NUM ? (unsigned)v->num : dflt; }

const char *const kRegNames[] = {"ax", "bx", "cx", "dx", "cs", "ss", "ds", "es",
                                 "sp", "bp", "si", "di", "ip", "flags"};

// Register by name, in the processor.
uint16_t get_reg(const std::string &n) {
  static const std::map<std::string, unsigned> gpr = {{"ax", 0}, {"cx", 1}, {"dx", 2}, {"bx", 3},
                                                      {"sp", 4}, {"bp", 5}, {"si", 6}, {"di", 7}};
  static const std::map<std::string, unsigned> sreg = {{"es", 0}, {"cs", 1}, {"ss", 2}, {"ds", 3}};
  auto g = gpr.find(n);
  if (g != gpr.end()) return kv_cpu.gen_reg[g->second].word.rx;
  auto s = sreg.find(n);
  if (s != sreg.end()) return kv_cpu.sregs[s->second].selector.value;
  if (n == "ip") return kv_cpu.gen_reg[KV_64BIT_REG_RIP].word.rx;
  return (uint16_t)kv_cpu_c::force_flags();
}

void set_reg(const std::string &n, uint16_t v) {
  static const std::map<std::string, unsigned> gpr = {{"ax", 0}, {"cx", 1}, {"dx", 2}, {"bx", 3},
                                                      {"sp", 4}, {"bp", 5}, {"si", 6}, {"di", 7}};
  static const std::map<std::string, unsigned> sreg = {{"es", 0}, {"cs", 1}, {"ss", 2}, {"ds", 3}};
  auto g = gpr.find(n);
  if (g != gpr.end()) {
    kv_cpu.gen_reg[g->second].word.rx = v;
    return;
  }
  auto s = sreg.find(n);
  if (s != sreg.end()) {
    load_real_segment(s->second, v);
    return;
  }
  if (n == "ip") {
    kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = v;
    return;
  }
  kv_cpu.eflags = (uint32_t)(v & 0x0FFF & ~0x28u) | EFlagsAlwaysOne;
  kv_cpu.lf_flags_status = 0;
}

// Forms that accept LOCK on a later processor when the operand is memory.
bool lockable(const std::vector<uint8_t> &b, size_t op) {
  if (op >= b.size()) return false;
  const uint8_t o = b[op];
  const unsigned reg = op + 1 < b.size() ? (b[op + 1] >> 3) & 7 : 8;
  const bool mem = op + 1 < b.size() && (b[op + 1] >> 6) != 3;
  if (!mem) return false;
  if (o < 0x40 && (o & 7) < 2 && (o & 0x38) != 0x38) return true;  // ALU E,G forms but CMP
  if (o >= 0x80 && o <= 0x83) return reg != 7;
  if (o == 0x86 || o == 0x87) return true;
  if (o == 0xF6 || o == 0xF7) return reg == 2 || reg == 3;
  if (o == 0xFE || o == 0xFF) return reg <= 1;
  return false;
}

bool is_prefix(uint8_t b) {
  return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0xF0 || b == 0xF2 || b == 0xF3;
}

// The opcode byte of the form ("A5", "FF.3": the first two hex digits).
unsigned form_opcode(const std::string &form) { return (unsigned)strtoul(form.substr(0, 2).c_str(), nullptr, 16); }

// Forms whose element registers a segment-limit fault leaves differently on
// the 286 (it has stepped them for the faulting element already).
bool steps_before_limit_fault(unsigned op) {
  return op == 0xA5 || op == 0xA7 || op == 0xAB || op == 0xAD || op == 0xAF || op == 0x6D || op == 0x6F;
}

const unsigned kMaxSteps = 300;  // a REP form has at most 127 elements

// One vector; "" when it passes, "-" when masked, else the differences. The
// vector runs from CS:IP in guest memory until a HLT has executed, with
// exceptions and software interrupts delivered through the IVT.
std::string run_vector(const jval_t &t, const std::string &form) {
  const jval_t *bytes_v = t.get("bytes"), *init = t.get("initial"), *fin = t.get("final");
  if (!bytes_v || !init || !fin) return "malformed vector";
  std::vector<uint8_t> bytes;
  for (const jval_t &b : bytes_v->arr) bytes.push_back((uint8_t)num(&b));
  if (bytes.empty()) return "malformed vector";
  bytes.pop_back();  // the closing HLT
  const unsigned op_form = form_opcode(form);
  const jval_t *exc = t.get("exception");
  const int want_vec = exc ? (int)num(exc->get("number")) : -1;
  // INT3, INT n and INTO are delivered without a fault: the frame and the
  // handler's CS:IP show them.
  const bool software = op_form == 0xCC || op_form == 0xCD || op_form == 0xCE;
  const int want_fault = software ? -1 : want_vec;
  size_t op = 0;
  bool lock = false;
  while (op < bytes.size() && is_prefix(bytes[op])) lock |= bytes[op++] == 0xF0;
  if (want_vec == 13 && bytes.size() > 10) return "-";
  if (op < bytes.size() && (bytes[op] == 0x8C || bytes[op] == 0x8E) && op + 1 < bytes.size()) {
    const unsigned reg = (bytes[op + 1] >> 3) & 7;
    if (reg == 4 || reg == 5) return "-";
  }
  // POP m16 that faults: the 286 had raised SP, so its frame lies elsewhere.
  if (op_form == 0x8F && want_vec == 13) return "-";
  const bool expect_ud_for_lock = lock && !lockable(bytes, op);

  cpu_setup(KV_H_REAL);
  kv_cpu.the_i387.init();  // no error left pending by an earlier vector
  kv_cpu.activity_state = KV_ACTIVITY_STATE_ACTIVE;
  kv_cpu.inhibit_mask = 0;
  kv_cpu.debug_trap = 0;
  kv_cpu.errorno = 0;
  kv_cpu.idtr.base = 0;  // the real-mode IVT, as after reset
  kv_cpu.idtr.limit = 0x3FF;
  const jval_t *iregs = init->get("regs");
  if (!iregs) return "malformed vector";
  for (const char *n : kRegNames) set_reg(n, (uint16_t)num(iregs->get(n)));
  if (const jval_t *ram = init->get("ram"))
    for (const jval_t &pair : ram->arr) {
      const uint8_t v = (uint8_t)num(&pair.arr[1]);
      guest_write(num(&pair.arr[0]), &v, 1);
    }

  char buf[200];
  int fault = -1;
  bool halted = false;
  for (unsigned steps = 0; steps < kMaxSteps && !halted; steps++) {
    uint8_t code[15];
    const uint64_t cs_base = kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.base;
    const uint16_t ip = kv_cpu.gen_reg[KV_64BIT_REG_RIP].word.rx;
    for (unsigned k = 0; k < sizeof(code); k++) guest_read(cs_base + (uint16_t)(ip + k), &code[k], 1);
    const int vec = step(code, sizeof(code));
    halted = kv_cpu.activity_state != KV_ACTIVITY_STATE_ACTIVE;
    if (vec < 0) continue;
    if (fault >= 0) {
      snprintf(buf, sizeof(buf), "a second exception %d after %d", vec, fault);
      return buf;
    }
    fault = vec;
    if (expect_ud_for_lock) {
      if (vec == KV_UD_EXCEPTION) return "";
      break;
    }
    // Through SS a later processor gives #12 where the 286 gave #13; its IVT
    // entry is no part of the vector, so the run ends here.
    if (want_fault == 13 && vec == 12) return "";
    if (vec != want_fault && !(software && vec == want_vec)) break;
  }
  kv_cpu.activity_state = KV_ACTIVITY_STATE_ACTIVE;
  if (software && fault == want_vec) fault = -1;  // raised as a trap-style exception
  if (expect_ud_for_lock) {
    snprintf(buf, sizeof(buf), "LOCK on a form that refuses it: got vector %d, want #6", fault);
    return buf;
  }
  if (fault != want_fault) {
    snprintf(buf, sizeof(buf), "exception: got %d, want %d", fault, want_fault);
    return buf;
  }
  if (!halted) return "did not reach its HLT";

  std::string diff;
  const jval_t *fregs = fin->get("regs");
  unsigned mask = num(t.get("flags_mask"), 0xFFFF);
  // A later processor loads IOPL and NT from the popped FLAGS in real mode.
  if (op_form == 0x9D || op_form == 0xCF) mask &= ~0x7000u;
  const bool stepped_regs = want_vec == 13 && steps_before_limit_fault(op_form);
  auto want_reg = [&](const char *n) {
    return fregs && fregs->get(n) ? num(fregs->get(n)) : num(iregs->get(n));
  };
  for (const char *n : kRegNames) {
    if (stepped_regs && (!strcmp(n, "si") || !strcmp(n, "di") || !strcmp(n, "cx"))) continue;
    unsigned want = want_reg(n);
    unsigned got = get_reg(n);
    if (!strcmp(n, "flags")) {
      want &= mask;
      got &= mask;
    }
    if (want != got) {
      snprintf(buf, sizeof(buf), "%s: got %04x want %04x; ", n, got, want);
      diff += buf;
    }
  }
  std::map<unsigned, uint8_t> expect;
  if (const jval_t *ram = init->get("ram"))
    for (const jval_t &pair : ram->arr) expect[num(&pair.arr[0])] = (uint8_t)num(&pair.arr[1]);
  if (const jval_t *ram = fin->get("ram"))
    for (const jval_t &pair : ram->arr) expect[num(&pair.arr[0])] = (uint8_t)num(&pair.arr[1]);
  // The pushed FLAGS word of a delivered event is compared under the mask.
  unsigned frame_flags = ~0u;
  if (want_vec >= 0) frame_flags = want_reg("ss") * 16 + ((want_reg("sp") + 4) & 0xFFFF);
  for (const auto &e : expect) {
    uint8_t got = 0;
    guest_read(e.first, &got, 1);
    uint8_t m = 0xFF;
    if (e.first == frame_flags) m = (uint8_t)mask;
    if (e.first == frame_flags + 1) m = (uint8_t)(mask >> 8);
    if ((got ^ e.second) & m) {
      snprintf(buf, sizeof(buf), "ram[%05x]: got %02x want %02x; ", e.first, got, e.second);
      diff += buf;
    }
  }
  return diff;
}

}  // namespace

std::string vectors286_dir() { return std::string(KV_TEST_TESTDATA_DIR) + "/cpu-286-real-mode"; }

vector_file_result_t run_vector_file(const std::string &dir, const std::string &form) {
  vector_file_result_t res;
  machine_init(32ull << 20);
  gzFile f = gzopen((dir + "/" + form + ".jsonl.gz").c_str(), "rb");
  if (!f) return res;
  res.opened = true;
  legacy_area_as_ram(true);
  const bool saved_real = kv_except_test::real_exceptions;
  kv_except_test::real_exceptions = true;
  std::string line;
  char chunk[8192];
  unsigned shown = 0;
  for (;;) {
    line.clear();
    bool got = false;
    while (gzgets(f, chunk, sizeof(chunk))) {
      got = true;
      line += chunk;
      if (!line.empty() && line.back() == '\n') break;
    }
    if (!got) break;
    if (line.find_first_not_of(" \r\n") == std::string::npos) continue;
    jval_t t;
    jparser_t p{line.data(), line.data() + line.size()};
    std::string d = p.parse(t) ? run_vector(t, form) : "unreadable line";
    res.total++;
    if (d == "-") {
      res.skipped++;
    } else if (d.empty()) {
      res.passed++;
    } else if (shown++ < 5) {
      const jval_t *name = t.get("name"), *idx = t.get("idx");
      res.failures += form + " idx " + std::to_string(num(idx)) + " (" +
                      (name ? name->str : std::string("?")) + "): " + d + "\n";
    }
  }
  gzclose(f);
  kv_except_test::real_exceptions = saved_real;
  legacy_area_as_ram(false);
  return res;
}

}  // namespace kv_harness
