// The x87 memory forms' common case against the host processor and against
// the whole frame. The frame takes its shortcut only when the accessors'
// common case serves the operand (a warm TLB, no memory listener), which a
// single instruction from a fresh state never has: every case here first
// reads and writes back a word of the operand's page with integer moves,
// then runs the x87 instruction. Each case runs twice, as it is and with a
// memory listener pretended, which sends the same instruction through the
// whole frame; both must equal the host. Operands: seeded random normal
// numbers, results near overflow and underflow, exact halves at each
// precision, the value tables' special classes; every rounding and
// precision control, unmasked precision, underflow, overflow and invalid;
// an empty ST(0) and a full stack. The pointer fields, which the host
// cannot show, are compared between the two runs, and checked after the
// register forms' shortcut.
#include <random>

#include "core/sal/ListenerKinds.h"
#include "x87_oracle_support.h"

namespace {

using namespace x87test;

// mov eax, [rbx+0x3F8]; mov [rbx+0x3F8], eax: the operand's page in the TLB
// for reads and writes, nothing else changed but EAX on both sides.
const bytes_t kWarm = {0x8B, 0x83, 0xF8, 0x03, 0x00, 0x00, 0x89, 0x83, 0xF8, 0x03, 0x00, 0x00};

bytes_t warmed(const bytes_t &insn) {
  bytes_t b = kWarm;
  b.insert(b.end(), insn.begin(), insn.end());
  return b;
}

// Every memory access through the accessors' full path while it lives.
class full_frame_c {
 public:
  full_frame_c() : m_saved(tesk::listening_kinds) { tesk::listening_kinds |= tesk::LISTENING_MEMORY; }
  ~full_frame_c() { tesk::listening_kinds = m_saved; }

 private:
  unsigned m_saved;
};

void run_both(sweep_c &fast, sweep_c &full, const fp_case_t &c) {
  fast.run(c);
  full_frame_c f;
  full.run(c);
}

// RC x PC all masked; PC 80 and 32 with PE, UE, OE or IE unmasked alone.
std::vector<uint16_t> control_words() {
  std::vector<uint16_t> v;
  for (unsigned pc : {0u, 2u, 3u})
    for (unsigned rc = 0; rc < 4; rc++) v.push_back((uint16_t)(0x7F | pc << 8 | rc << 10));
  for (unsigned pc : {0u, 3u})
    for (uint16_t m : {0x1F, 0x2F, 0x37, 0x3E}) v.push_back((uint16_t)(0x40 | m | pc << 8));
  return v;
}

// floatx80 operands for ST(0): random normal ones, near the exponent's
// ends, exact halves at 24, 53 and 64 bits, and some special classes.
std::vector<floatx80> x80_values(std::mt19937_64 &rng) {
  std::vector<floatx80> v;
  for (int k = 0; k < 10; k++)
    v.push_back(fp_x80((uint16_t)((rng() & 0x8000) | (0x3FF0 + rng() % 32)), rng() | 0x8000000000000000ull));
  const floatx80 extra[] = {
      fp_x80(0x7FFE, 0xFFFFFFFFFFFFFFFFull),  // the largest: overflows when grown
      fp_x80(0xFFFD, 0xC000000000000000ull),
      fp_x80(0x0001, 0x8000000000000000ull),  // the smallest normal: underflows when shrunk
      fp_x80(0x8002, 0xC000000000000001ull),
      fp_x80(0x3FFF, 0x8000008000000000ull),  // a tie at 24 bits
      fp_x80(0x3FFF, 0x8000018000000000ull),
      fp_x80(0x3FFF, 0x8000000000000400ull),  // a tie at 53 bits
      fp_x80(0xBFFF, 0x8000000000000C00ull),
      fp_x80(0x3FFF, 0xFFFFFFFFFFFFFFFFull),  // rounds up into the next binade
      fp_x80(0x401D, 0xFFFFFFFE00000000ull),  // 2^31 - 1 and around the int32 and int16 ends
      fp_x80(0x401E, 0x8000000000000000ull),
      fp_x80(0xC01E, 0x8000000000000000ull),
      fp_x80(0x400D, 0xFFFF000000000000ull),
      fp_x80(0x400E, 0x8000000000000000ull),
      fp_x80(0x3FFE, 0x8000000000000000ull),  // 0.5, 1.5, -2.5: integer ties
      fp_x80(0x3FFF, 0xC000000000000000ull),
      fp_x80(0xC000, 0xA000000000000000ull),
      fp_x80(0x43FE, 0xFFFFFFFFFFFFF800ull),  // double's largest, and beyond
      fp_x80(0x43FF, 0x8000000000000000ull),
      fp_x80(0x3C01, 0x8000000000000000ull),  // double's smallest normal, and below
      fp_x80(0x3C00, 0x8000000000000000ull),
      fp_x80(0x407E, 0xFFFFFF8000000000ull),  // float's largest, and the tie above it
      fp_x80(0x407E, 0xFFFFFFC000000000ull),
      fp_x80(0x3F81, 0x8000000000000000ull),  // float's smallest normal, and below
      fp_x80(0x3F80, 0xFFFFFF0000000000ull),
  };
  v.insert(v.end(), std::begin(extra), std::end(extra));
  const std::vector<floatx80> table = kv_harness::fp_valuesx80();
  for (size_t k = 0; k < table.size(); k += 5) v.push_back(table[k]);
  return v;
}

// Memory operands of each width: random normal ones, the ends of the
// format, and the tables' special classes.
template <class T>
std::vector<T> memory_values(std::mt19937_64 &rng, const std::vector<T> &table, T (*random)(std::mt19937_64 &)) {
  std::vector<T> v;
  for (int k = 0; k < 8; k++) v.push_back(random(rng));
  for (size_t k = 0; k < table.size(); k += 2) v.push_back(table[k]);
  return v;
}
float32 random32(std::mt19937_64 &rng) {
  return (float32)(((rng() & 1) << 31) | ((0x78 + rng() % 16) << 23) | (rng() & 0x7FFFFF));
}
float64 random64(std::mt19937_64 &rng) {
  return ((rng() & 1) << 63) | ((0x3F0 + rng() % 32) << 52) | (rng() & 0xFFFFFFFFFFFFFull);
}

struct width_t {
  const char *name;
  uint8_t esc;  // the escape of the arithmetic forms
  unsigned size;
};

// ST(0) op m32/m64/m16int/m32int for every operation.
TEST(X87FastPaths, MemoryArithmetic) {
  sweep_c fast("fast memory arithmetic"), full("full memory arithmetic");
  std::mt19937_64 rng(0x87FA57);
  const std::vector<floatx80> st = x80_values(rng);
  const std::vector<uint16_t> cws = control_words();
  const std::vector<float32> m32 = memory_values<float32>(rng, kv_harness::fp_values32(), random32);
  const std::vector<float64> m64 = memory_values<float64>(rng, kv_harness::fp_values64(), random64);
  const int64_t ints[] = {1, -1, 3, -7, 12345, -32768, 32767, 0x7FFFFFFF, -0x7FFFFFFF - 1, 0};
  const width_t widths[] = {{"m32", 0xD8, 4}, {"m64", 0xDC, 8}, {"m32int", 0xDA, 4}, {"m16int", 0xDE, 2}};
  unsigned n = 0;
  for (const width_t &w : widths)
    for (unsigned reg : {0u, 1u, 4u, 5u, 6u, 7u})
      for (size_t k = 0; k < st.size(); k++)
        for (size_t l = 0; l < 12; l++, n++) {
          const uint16_t cw = cws[n % cws.size()];
          uint64_t m;
          std::string ms;
          if (w.esc == 0xD8) {
            m = m32[(k + l * 5) % m32.size()];
          } else if (w.esc == 0xDC) {
            m = m64[(k + l * 5) % m64.size()];
          } else {
            m = (uint64_t)ints[(k + l) % 10];
          }
          fp_case_t c = make_case(std::string(w.name) + " /" + hex(reg) + " " + x80s(st[k]) + " " + hex(m) +
                                      " cw " + hex(cw),
                                  warmed(mem_op({w.esc}, reg)), cw, 0x0200);
          // An empty ST(0) every so often.
          set_stack(&c.in, (k + l) % 11 == 10 ? 0x0E : 0x03, {st[k], st[(k + 1) % st.size()]});
          memcpy(c.in.mem + kOp, &m, w.size);
          run_both(fast, full, c);
        }
}

// FLD m32/m64, FILD m16/m32 onto a stack with ST(7) free or in use.
TEST(X87FastPaths, MemoryPushes) {
  sweep_c fast("fast memory pushes"), full("full memory pushes");
  std::mt19937_64 rng(0x87F1D);
  const std::vector<float32> m32 = memory_values<float32>(rng, kv_harness::fp_values32(), random32);
  const std::vector<float64> m64 = memory_values<float64>(rng, kv_harness::fp_values64(), random64);
  const int64_t ints[] = {0, 1, -1, 100, -32768, 32767, 0x7FFFFFFF, -0x7FFFFFFF - 1, 0x12345678, -0x789ABC};
  struct form_t {
    const char *name;
    uint8_t esc;
    unsigned reg, size;
  } const forms[] = {{"fld m32", 0xD9, 0, 4}, {"fld m64", 0xDD, 0, 8}, {"fild m16", 0xDF, 0, 2},
                     {"fild m32", 0xDB, 0, 4}};
  const std::vector<floatx80> fill = {fp_x80(0x3FFF, 0x8000000000000000ull)};
  for (const form_t &f : forms) {
    const size_t count = f.esc == 0xD9 ? m32.size() : f.esc == 0xDD ? m64.size() : 10;
    for (size_t k = 0; k < count; k++)
      for (uint16_t cw : {0x037F, 0x037E, 0x0F7F, 0x007F})
        for (unsigned used : {0x00u, 0x07u, 0x7Fu, 0xFFu}) {
          const uint64_t m =
              f.esc == 0xD9 ? (uint64_t)m32[k] : f.esc == 0xDD ? m64[k] : (uint64_t)ints[k];
          fp_case_t c = make_case(std::string(f.name) + " " + hex(m) + " cw " + hex(cw) + " used " + hex(used),
                                  warmed(mem_op({f.esc}, f.reg)), cw, 0x0200);
          set_stack(&c.in, used, fill);
          memcpy(c.in.mem + kOp, &m, f.size);
          run_both(fast, full, c);
        }
  }
}

// FST/FSTP m32/m64 and FIST/FISTP m16/m32 over every control word.
TEST(X87FastPaths, ConvertingStores) {
  sweep_c fast("fast converting stores"), full("full converting stores");
  std::mt19937_64 rng(0x87575);
  const std::vector<floatx80> st = x80_values(rng);
  const std::vector<uint16_t> cws = control_words();
  struct form_t {
    const char *name;
    bytes_t esc;  // a REX.R prefix, which x87 ignores, then the escape
    unsigned reg;
  } const forms[] = {{"fst m32", {0xD9}, 2},         {"fstp m32", {0xD9}, 3},  {"fst m64", {0xDD}, 2},
                     {"fstp m64", {0xDD}, 3},        {"fist m16", {0xDF}, 2},  {"fistp m16", {0xDF}, 3},
                     {"fist m32", {0xDB}, 2},        {"fistp m32", {0xDB}, 3}, {"rex.r fstp m32", {0x44, 0xD9}, 3},
                     {"rex.r fst m64", {0x44, 0xDD}, 2}, {"rex.r fstp m64", {0x44, 0xDD}, 3},
                     {"rex.r fistp m32", {0x44, 0xDB}, 3}};
  for (const form_t &f : forms)
    for (size_t k = 0; k < st.size(); k++)
      for (uint16_t cw : cws) {
        fp_case_t c = make_case(std::string(f.name) + " " + x80s(st[k]) + " cw " + hex(cw),
                                warmed(mem_op(f.esc, f.reg)), cw, 0x0200);
        set_stack(&c.in, k % 13 == 12 ? 0x06 : 0x03, {st[k], st[(k + 3) % st.size()]});
        run_both(fast, full, c);
      }
}

// What the host cannot show: FOP, FIP, FCS, FDP and FDS, and the whole x87
// state besides, equal after the shortcut and after the whole frame.
TEST(X87FastPaths, PointersAsTheWholeFrameRecordsThem) {
  struct form_t {
    const char *name;
    bytes_t code;
  } const forms[] = {
      {"fld m32", mem_op({0xD9}, 0)},   {"fld m64", mem_op({0xDD}, 0)},   {"fild m16", mem_op({0xDF}, 0)},
      {"fild m32", mem_op({0xDB}, 0)},  {"fadd m32", mem_op({0xD8}, 0)},  {"fdivr m64", mem_op({0xDC}, 7)},
      {"fimul m16", mem_op({0xDE}, 1)}, {"fisub m32", mem_op({0xDA}, 4)}, {"fstp m32", mem_op({0xD9}, 3)},
      {"fst m64", mem_op({0xDD}, 2)},   {"fistp m16", mem_op({0xDF}, 3)}, {"fist m32", mem_op({0xDB}, 2)},
      // With a segment override: FDS is the operand's segment.
      {"fld m64 ss:", mem_op({0x36, 0xDD}, 0)}, {"fstp m64 es:", mem_op({0x26, 0xDD}, 3)},
  };
  for (auto mode : {kv_harness::KV_H_LONG64, kv_harness::KV_H_PROT32})
    for (const form_t &f : forms) {
      fp_case_t c = make_case(f.name, warmed(f.code), 0x037F, 0x0200);
      set_stack(&c.in, 0x03, {fp_x80(0x3FFF, 0xC000000000000000ull), fp_x80(0x4000, 0xA000000000000000ull)});
      const double two = 2.0;
      memcpy(c.in.mem + kOp, &two, 8);
      static fp_state_t out;
      ASSERT_LT(kv_harness::fp_emulator_run(c, mode, &out), 0) << f.name;
      const i387_t a = kv_cpu.the_i387;
      {
        full_frame_c whole;
        ASSERT_LT(kv_harness::fp_emulator_run(c, mode, &out), 0) << f.name;
      }
      const i387_t b = kv_cpu.the_i387;
      const std::string name = std::string(f.name) + (mode == kv_harness::KV_H_LONG64 ? " [64]" : " [32]");
      expect_same_i387(a, b, name);
      EXPECT_NE(a.fdp, 0u) << name;
    }
}

// The register forms' shortcut records FOP, FIP and FCS and leaves FDP and
// FDS to the memory form before it.
TEST(X87FastPaths, RegisterFormsRecordOpcodeAndAddress) {
  struct form_t {
    const char *name;
    uint8_t b1, modrm;
  } const forms[] = {
      {"fxch st1", 0xD9, 0xC9},   {"fld st1", 0xD9, 0xC1},   {"fst st1", 0xDD, 0xD1},   {"fstp st1", 0xDD, 0xD9},
      {"fadd st0,st1", 0xD8, 0xC1}, {"fmulp st1", 0xDE, 0xC9}, {"fdiv st1,st0", 0xDC, 0xF9},
      {"fcomi st1", 0xDB, 0xF1},  {"fucomip st1", 0xDF, 0xE9}, {"fucom st1", 0xDD, 0xE1}, {"fcompp", 0xDE, 0xD9},
  };
  const uint64_t kData = 0x3000;
  const uint32_t one = 0x3F800000, two = 0x40000000;
  for (const form_t &f : forms) {
    kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
    kv_cpu.the_i387.init();
    kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = kData;
    kv_cpu.sregs[KV_SEG_REG_CS].selector.value = 0x1B;
    kv_cpu.sregs[KV_SEG_REG_DS].selector.value = 0x23;
    kv_harness::guest_write(kData + 0x10, &one, 4);
    kv_harness::guest_write(kData + 0x14, &two, 4);
    kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = 0x1000;
    // fld dword [ebx+0x10]; fld dword [ebx+0x14]; the form
    const uint8_t code[] = {0xD9, 0x43, 0x10, 0xD9, 0x43, 0x14, f.b1, f.modrm};
    ASSERT_EQ(kv_harness::run(code, sizeof code), -1) << f.name;
    const i387_t &x = kv_cpu.the_i387;
    EXPECT_EQ(x.foo, ((f.b1 << 8) | f.modrm) & 0x7FF) << f.name;
    EXPECT_EQ(x.fip, 0x1006u) << f.name;
    EXPECT_EQ(x.fcs, 0x1B) << f.name;
    EXPECT_EQ(x.fdp, kData + 0x14) << f.name;
    EXPECT_EQ(x.fds, 0x23) << f.name;
  }
}

}  // namespace

namespace {

// The tag word after each register form, as the frame's rules leave it: a
// written register is tagged valid whatever its tag was (zero and special
// included, as FLDENV or a debugger may leave them), a pop tags the old
// ST(0) empty, and nothing else changes. Run from TOP 0 and 5, with the
// operands' tags valid, zero, special or mixed, and with the control word
// FNINIT sets and one that takes the other copy of the shortcuts.
TEST(X87FastPaths, RegisterFormsTagWhatTheyWrite) {
  struct form_t {
    const char *name;
    uint8_t b1, modrm;
    int written;  // stack number of the register written (-1 none, 8: the push)
    int also;     // a second one (FXCH)
    unsigned pops;
  } const forms[] = {
      {"fxch st2", 0xD9, 0xCA, 0, 2, 0},        {"fld st2", 0xD9, 0xC2, 8, -1, 0},
      {"fst st2", 0xDD, 0xD2, 2, -1, 0},        {"fstp st2", 0xDD, 0xDA, 2, -1, 1},
      {"fadd st0,st2", 0xD8, 0xC2, 0, -1, 0},   {"fmul st0,st1", 0xD8, 0xC9, 0, -1, 0},
      {"fsub st0,st2", 0xD8, 0xE2, 0, -1, 0},   {"fdivr st0,st1", 0xD8, 0xF9, 0, -1, 0},
      {"fadd st2,st0", 0xDC, 0xC2, 2, -1, 0},   {"fdiv st1,st0", 0xDC, 0xF9, 1, -1, 0},
      {"faddp st2", 0xDE, 0xC2, 2, -1, 1},      {"fmulp st1", 0xDE, 0xC9, 1, -1, 1},
      {"fsubrp st2", 0xDE, 0xE2, 2, -1, 1},     {"fcom st2", 0xD8, 0xD2, -1, -1, 0},
      {"fcomi st1", 0xDB, 0xF1, -1, -1, 0},     {"fucomip st2", 0xDF, 0xEA, -1, -1, 1},
      {"fucom st1", 0xDD, 0xE1, -1, -1, 0},     {"fucomp st2", 0xDD, 0xEA, -1, -1, 1},
      {"fcompp", 0xDE, 0xD9, -1, -1, 2},
  };
  // Tags of ST(0) to ST(3), which hold normal numbers; the rest are empty.
  const unsigned patterns[][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {1, 2, 0, 1}, {2, 0, 1, 2}};
  const floatx80 values[4] = {fp_x80(0x3FFF, 0xC000000000000000ull), fp_x80(0x4000, 0x9000000000000000ull),
                              fp_x80(0xC000, 0xC000000000000000ull), fp_x80(0x3FFE, 0xC000000000000000ull)};
  for (const form_t &f : forms)
    for (unsigned top : {0u, 5u})
      for (const auto &pattern : patterns)
        for (uint16_t cw : {0x037F, 0x027F}) {
          kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
          i387_t &x = kv_cpu.the_i387;
          x.init();
          x.cwd = cw;
          x.tos = (uint8_t)top;
          x.twd = 0xFFFF;
          for (unsigned k = 0; k < 4; k++) {
            const unsigned p = (top + k) & 7;
            x.st_space[p] = values[k];
            x.twd = (uint16_t)((x.twd & ~(3u << (2 * p))) | (pattern[k] << (2 * p)));
          }
          unsigned want = x.twd, want_top = top;
          auto tag = [&](unsigned p, unsigned t) { want = (want & ~(3u << (2 * p))) | (t << (2 * p)); };
          if (f.written == 8) {
            want_top = (top - 1) & 7;
            tag(want_top, 0);
          } else if (f.written >= 0) {
            tag((top + f.written) & 7, 0);
          }
          if (f.also >= 0) tag((top + f.also) & 7, 0);
          for (unsigned k = 0; k < f.pops; k++) {
            tag(want_top, 3);
            want_top = (want_top + 1) & 7;
          }
          const uint8_t code[] = {f.b1, f.modrm};
          const std::string name = std::string(f.name) + " top " + std::to_string(top) + " tags " +
                                   std::to_string(pattern[0]) + std::to_string(pattern[1]) +
                                   std::to_string(pattern[2]) + std::to_string(pattern[3]) + " cw " + hex(cw);
          ASSERT_EQ(kv_harness::step(code, sizeof code), -1) << name;
          EXPECT_EQ(x.twd, want) << name;
          EXPECT_EQ(x.tos, want_top) << name;
          EXPECT_EQ(x.swd & 0x80, 0) << name;
        }
}

}  // namespace

namespace {

// The memory shortcuts through DS as it is flat, with a base, and with a
// limit the operand passes: each form's state, result, memory and
// exception equal those of the whole frame (a memory listener pretended).
// A shortcut that took a segment for flat when it is not reads or writes
// the bytes at the offset alone.
TEST(X87FastPaths, MemoryFormsThroughDataSegments) {
  struct form_t {
    const char *name;
    uint8_t b1, reg;
    unsigned size;
  } const forms[] = {
      {"fld m32", 0xD9, 0, 4},   {"fld m64", 0xDD, 0, 8},   {"fild m16", 0xDF, 0, 2}, {"fild m32", 0xDB, 0, 4},
      {"fadd m64", 0xDC, 0, 8},  {"fimul m32", 0xDA, 1, 4}, {"fsub m32", 0xD8, 4, 4}, {"fst m32", 0xD9, 2, 4},
      {"fstp m64", 0xDD, 3, 8},  {"fist m16", 0xDF, 2, 2},  {"fistp m32", 0xDB, 3, 4},
  };
  struct segment_t {
    const char *name;
    uint32_t base, limit;
  } const segments[] = {
      {"flat", 0, 0xFFFFFFFF},
      {"based", 0x40000, 0xFFFFF},
      {"limit below the operand's end", 0x40000, 0x3012},
  };
  const uint64_t kData = 0x3000;
  struct run_t {
    int vector;
    i387_t x87;
    uint8_t low[32], high[32];
  };
  for (const form_t &f : forms)
    for (const segment_t &g : segments) {
      run_t r[2];
      for (int whole = 0; whole < 2; whole++) {
        kv_harness::cpu_setup(kv_harness::KV_H_PROT32);
        kv_cpu_c::set_segment_ar_data(&kv_cpu.sregs[KV_SEG_REG_DS], SegValidCache, 0x10, g.base, g.limit,
                                      g.limit > 0xFFFFF ? 0xC093 : 0x4093);
        i387_t &x = kv_cpu.the_i387;
        x.init();
        x.tos = 6;
        x.st_space[6] = fp_x80(0x4000, 0xC000000000000000ull);  // 6.0 in ST(0), 1.5 in ST(1)
        x.st_space[7] = fp_x80(0x3FFF, 0xC000000000000000ull);
        x.twd = 0x0FFF;
        // The operand at the segment's address, another at the offset alone.
        const uint8_t operand[16] = {0, 0, 0xC0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
        const uint8_t other[16] = {0, 0, 0x20, 0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x24, 0x40};
        uint8_t zero[32] = {};
        for (uint64_t at : {kData, g.base + kData}) {
          kv_harness::guest_write(at, zero, sizeof zero);
          kv_harness::guest_write(at + 0x10, at == kData && g.base ? other : operand, sizeof operand);
        }
        kv_cpu.gen_reg[KV_64BIT_REG_RBX].rrx = kData;
        // mov eax, [ebx]; mov [ebx], eax, through DS and through the flat ES: both pages in the TLB; then
        // the form on [ebx+0x10]
        const uint8_t code[] = {0x8B, 0x03, 0x89, 0x03, 0x26, 0x8B, 0x03, 0x26, 0x89, 0x03,
                                f.b1, (uint8_t)(0x43 | f.reg << 3), 0x10};
        full_frame_c *listener = whole ? new full_frame_c : nullptr;
        r[whole].vector = kv_harness::run(code, sizeof code);
        delete listener;
        r[whole].x87 = x;
        kv_harness::guest_read(kData, r[whole].low, sizeof r[whole].low);
        kv_harness::guest_read(g.base + kData, r[whole].high, sizeof r[whole].high);
      }
      const std::string name = std::string(f.name) + ", " + g.name;
      EXPECT_EQ(r[0].vector, r[1].vector) << name;
      EXPECT_EQ(memcmp(r[0].low, r[1].low, 32), 0) << name;
      EXPECT_EQ(memcmp(r[0].high, r[1].high, 32), 0) << name;
      const i387_t &a = r[0].x87, &b = r[1].x87;
      EXPECT_TRUE(a.swd == b.swd && a.twd == b.twd && a.tos == b.tos && a.foo == b.foo && a.fip == b.fip &&
                  a.fdp == b.fdp && a.fds == b.fds)
          << name;
      for (unsigned p = 0; p < 8; p++)
        EXPECT_TRUE(a.st_space[p].fraction == b.st_space[p].fraction && a.st_space[p].exp == b.st_space[p].exp)
            << name << " register " << p;
      EXPECT_EQ(r[0].vector, kData + 0x10 + f.size - 1 > g.limit ? KV_GP_EXCEPTION : -1) << name;
    }
}

}  // namespace
