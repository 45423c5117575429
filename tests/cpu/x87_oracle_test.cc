// The x87 loads, stores, constants, control and environment instructions,
// stack operations and comparisons against the host processor, in 64-bit
// and in 32-bit code: the FNSAVE image (registers, TOP, tags after the
// fix-up, status and control words), EFLAGS and the memory window. Operands
// come from the shared value tables over stacks empty, partly full and
// full, every rounding control and each exception mask on and off. The
// pointer fields (FOP, FIP, FDP, FCS, FDS) are the emulator's own and are
// checked by the fixture tests, never here.
#include "x87_oracle_support.h"

namespace {

using namespace x87test;

// ------------------------------------------------------------ loads
TEST(X87Oracle, MemoryLoads) {
  // Nothing is asserted inside the loops: run() only collects differences, and the destructor
  // prints the totals and fails the test. The object therefore has to live until the end of the
  // body, as it does in the other tests that use one.
  sweep_c sweep("memory loads");
  // A push decrements TOP, so the new value lands in the register that was ST(7). With 0x7F seven
  // registers are in use and the load still fits; with 0xFF it overflows the stack, masked under
  // 0x037F and unmasked under 0x037E.
  const unsigned stacks[] = {0x00, 0x07, 0x7F, 0xFF};  // ST(7) in use only in the last
  for (uint16_t cw : kFewControlWords)
    for (unsigned used : stacks) {
      const std::vector<floatx80> fill = {fp_x80(0x3FFF, 0x8000000000000000ull)};
      for (float32 v : kv_harness::fp_values32()) {
        fp_case_t c = make_case("fld m32 " + hex(v) + " cw " + hex(cw) + " used " + hex(used),
                                mem_op({0xD9}, 0), cw);
        set_stack(&c.in, used, fill);
        memcpy(c.in.mem + kOp, &v, 4);
        sweep.run(c);
      }
      for (float64 v : kv_harness::fp_values64()) {
        fp_case_t c = make_case("fld m64 " + hex(v) + " cw " + hex(cw) + " used " + hex(used),
                                mem_op({0xDD}, 0), cw);
        set_stack(&c.in, used, fill);
        memcpy(c.in.mem + kOp, &v, 8);
        sweep.run(c);
      }
      for (const floatx80 &v : kv_harness::fp_valuesx80()) {
        fp_case_t c = make_case("fld m80 " + x80s(v) + " cw " + hex(cw) + " used " + hex(used),
                                mem_op({0xDB}, 5), cw);
        set_stack(&c.in, used, fill);
        // The ten bytes are written field by field, significand first and then sign and exponent,
        // because that is the m80 layout in memory; the layout or padding of the struct itself
        // does not matter this way.
        memcpy(c.in.mem + kOp, &v.fraction, 8);
        memcpy(c.in.mem + kOp + 8, &v.exp, 2);
        sweep.run(c);
      }
      const int64_t ints[] = {0, 1, -1, 32767, -32768, 0x7FFFFFFF, -0x7FFFFFFF - 1,
                              0x123456789ABCDEFll, -0x7FFFFFFFFFFFFFFFll - 1, 0x7FFFFFFFFFFFFFFFll,
                              (int64_t)0xFFFFFFFF00000001ull};
      for (int64_t v : ints) {
        struct {
          const char *name;
          uint8_t esc;
          unsigned reg, size;
        } const forms[] = {{"fild m16", 0xDF, 0, 2}, {"fild m32", 0xDB, 0, 4}, {"fild m64", 0xDF, 5, 8}};
        for (const auto &f : forms) {
          fp_case_t c = make_case(std::string(f.name) + " " + hex((uint64_t)v) + " used " + hex(used),
                                  mem_op({f.esc}, f.reg), cw);
          set_stack(&c.in, used, fill);
          // Only the low f.size bytes are taken, so one entry gives a different operand to each
          // form while the case name shows the full 64 bits. 0xFFFFFFFF00000001 loads as 1 through
          // m16 and m32 but as -4294967295 through m64, and 0x7FFFFFFF loads as -1 through m16.
          memcpy(c.in.mem + kOp, &v, f.size);
          sweep.run(c);
        }
      }
      // Packed BCD with decimal digits only (other nibbles are undefined on
      // hardware; the fixture tests take them).
      const struct {
        // The low sixteen digits sit in lo; the low byte of hi holds the top two digits and its
        // bit 15 the sign. {0x1234567890123456, 0x8078} is thus -781234567890123456, {0, 0x8000}
        // is minus zero, and the entry of nines is the largest magnitude, 10^18 - 1.
        uint64_t lo;
        uint16_t hi;
      } bcds[] = {{0, 0}, {0, 0x8000}, {0x1, 0}, {0x9999999999999999ull, 0x0099},
                  {0x1234567890123456ull, 0x8078}, {0x0000000000000010ull, 0x8000}};
      for (const auto &b : bcds) {
        fp_case_t c = make_case("fbld " + hex(b.hi) + ":" + hex(b.lo) + " used " + hex(used),
                                mem_op({0xDF}, 4), cw);
        set_stack(&c.in, used, fill);
        memcpy(c.in.mem + kOp, &b.lo, 8);
        memcpy(c.in.mem + kOp + 8, &b.hi, 2);
        sweep.run(c);
      }
    }
}

// D9 E8 to D9 EE push the seven built-in constants. Those that are not exact depend on the
// rounding control, which is why each one is crossed with the four RC values. Base 0x007F sets a
// different precision control, and 0x037E unmasks the invalid operation that the full stack 0xFF
// raises.
TEST(X87Oracle, ConstantsUnderEveryRounding) {
  sweep_c sweep("constants");
  for (uint8_t op = 0xE8; op <= 0xEE; op++)
    for (uint16_t rc = 0; rc < 4; rc++)
      for (uint16_t base : {0x037F, 0x007F, 0x037E})
        for (unsigned used : {0x00u, 0x7Fu, 0xFFu}) {
          // The RC field, bits 10 and 11, is cleared in the base and then filled in: base 0x037F
          // with rc 2 gives 0x0B7F. The masks and the precision control stay as the base has them.
          const uint16_t cw = (uint16_t)((base & ~0x0C00) | (rc << 10));
          fp_case_t c = make_case("d9 " + hex(op) + " cw " + hex(cw) + " used " + hex(used), {0xD9, op}, cw);
          set_stack(&c.in, used, {fp_x80(0xC000, 0x8000000000000000ull)});
          sweep.run(c);
        }
}

// FLD ST(i) reads its source before the push moves TOP, so a shape can fail in two ways: an empty
// source, or a used ST(7) that leaves no room. The shapes mix both, and the value table is sampled
// at every seventh entry to bound the number of cases.
TEST(X87Oracle, RegisterLoads) {
  sweep_c sweep("fld st(i)");
  const std::vector<floatx80> vals = kv_harness::fp_valuesx80();
  const unsigned stacks[] = {0x00, 0x01, 0x05, 0x7F, 0xFF, 0xFE};
  for (uint8_t rm = 0; rm < 8; rm++)
    for (unsigned used : stacks)
      for (uint16_t cw : {0x037F, 0x037E})
        for (size_t v = 0; v < vals.size(); v += 7) {
          fp_case_t c = make_case("fld st" + hex(rm) + " used " + hex(used) + " cw " + hex(cw),
                                  {0xD9, (uint8_t)(0xC0 + rm)}, cw);
          set_stack(&c.in, used, {vals[v], vals[(v + 3) % vals.size()]});
          fp_mask_t mask;
          // An empty source with ST(7) in use is underflow and overflow at once, and C1 is the bit
          // that tells them apart, so it alone is left out. Shape 0xFE with rm 0 qualifies; shape
          // 0x7F with rm 7 does not, since its source is empty but the push has room, and there C1
          // is still compared.
          if (!((used >> rm) & 1) && (used & 0x80)) mask.swd &= ~0x0200;  // KV_FP_DEV_FLD_EMPTY_INTO_FULL
          sweep.run(c, mask);
        }
}

// ------------------------------------------------------------ stores
TEST(X87Oracle, ConvertingStores) {
  sweep_c sweep("memory stores");
  struct form_t {
    const char *name;
    uint8_t esc;
    unsigned reg;
  } const forms[] = {
      {"fst m32", 0xD9, 2},    {"fstp m32", 0xD9, 3},   {"fst m64", 0xDD, 2},    {"fstp m64", 0xDD, 3},
      {"fstp m80", 0xDB, 7},   {"fist m16", 0xDF, 2},   {"fistp m16", 0xDF, 3},  {"fist m32", 0xDB, 2},
      {"fistp m32", 0xDB, 3},  {"fistp m64", 0xDF, 7},  {"fisttp m16", 0xDF, 1}, {"fisttp m32", 0xDB, 1},
      {"fisttp m64", 0xDD, 1}, {"fbstp", 0xDF, 6},
  };
  const std::vector<floatx80> vals = store_values();
  for (const form_t &f : forms) {
    for (const floatx80 &v : vals)
      for (uint16_t cw : kControlWords) {
        // C1 and PE set beforehand show what the store keeps of them.
        for (uint16_t swd : {0x0000, (cw & 0x20) ? 0x0220 : 0x0200}) {
          // PE is preset only where bit 5 of the control word masks it. With 0x035F a preset PE
          // would be unmasked, as_loaded() would set ES and B, and the store would trap on that
          // old error before doing its own work.
          fp_case_t c = make_case(std::string(f.name) + " " + x80s(v) + " cw " + hex(cw) + " sw " + hex(swd),
                                  mem_op({f.esc}, f.reg), cw, swd);
          // A single value in the list fills both used registers, so after a popping form the new
          // ST(0) holds v again and is not empty.
          set_stack(&c.in, 0x03, {v});
          sweep.run(c);
        }
      }
    // Empty ST(0): the masked default, or nothing with IM clear.
    for (uint16_t cw : {0x037F, 0x037E})
      for (unsigned used : {0x00u, 0xFEu}) {
        fp_case_t c = make_case(std::string(f.name) + " empty cw " + hex(cw) + " used " + hex(used),
                                mem_op({f.esc}, f.reg), cw, 0x0200);
        set_stack(&c.in, used, {fp_x80(0x3FFF, 0x8000000000000000ull)});
        sweep.run(c);
      }
  }
}

TEST(X87Oracle, RegisterStoresAndStackOperations) {
  sweep_c sweep("stack operations");
  bytes_t ops;
  std::vector<bytes_t> codes;
  for (uint8_t m = 0xD0; m <= 0xDF; m++) codes.push_back({0xDD, m});  // FST, FSTP
  for (uint8_t m = 0xD8; m <= 0xDF; m++) codes.push_back({0xD9, m});  // FSTP alias
  for (uint8_t m = 0xD0; m <= 0xDF; m++) codes.push_back({0xDF, m});  // FSTP aliases
  for (uint8_t m = 0xC8; m <= 0xCF; m++) codes.push_back({0xD9, m});  // FXCH
  for (uint8_t m = 0xC8; m <= 0xCF; m++) codes.push_back({0xDD, m});
  for (uint8_t m = 0xC8; m <= 0xCF; m++) codes.push_back({0xDF, m});
  for (uint8_t m = 0xC0; m <= 0xC7; m++) codes.push_back({0xDD, m});  // FFREE
  for (uint8_t m = 0xC0; m <= 0xC7; m++) codes.push_back({0xDF, m});  // FFREEP
  codes.push_back({0xD9, 0xF6});                                        // FDECSTP
  codes.push_back({0xD9, 0xF7});                                        // FINCSTP
  // FINCSTP moves TOP but leaves the tags alone, so the FSTP works on the old ST(1). Shape 0x01
  // makes it pop an empty register although ST(0) was valid at the start; shape 0x02 does the
  // reverse.
  codes.push_back({0xD9, 0xF7, 0xDD, 0xD8});                            // FINCSTP; FSTP ST(0)
  codes.push_back({0xD9, 0xE0});                                        // FCHS
  codes.push_back({0xD9, 0xE1});                                        // FABS
  codes.push_back({0xD9, 0xD0});                                        // FNOP
  const unsigned stacks[] = {0x00, 0x01, 0x02, 0x05, 0x7F, 0xFF, 0xFE};
  const std::vector<floatx80> vals = kv_harness::fp_valuesx80();
  for (const bytes_t &code : codes)
    for (unsigned used : stacks)
      for (uint16_t cw : {0x037F, 0x037E})
        for (size_t v = 0; v < vals.size(); v += 5) {
          // Differences are grouped by the first two words, here the two opcode bytes. The "+"
          // comes third, so FINCSTP alone and FINCSTP with FSTP share the group "d9 f7", and the
          // mark is seen only in the example text.
          fp_case_t c = make_case(hex(code[0]) + " " + hex(code[1]) + (code.size() > 2 ? " +" : "") + " used " +
                                      hex(used) + " cw " + hex(cw) + " " + x80s(vals[v]),
                                  code, cw, 0x4700);
          // The starting status word 0x4700 has C0 to C3 set, so a condition bit that an
          // instruction clears shows up. set_stack() then puts TOP 5 into bits 11 to 13, which
          // makes it 0x6F00.
          set_stack(&c.in, used, {vals[v], vals[(v + 11) % vals.size()], vals[(v + 23) % vals.size()]});
          fp_mask_t mask;
          // The exception covers the D9 D8 to D9 DF alias with ST(0) empty and nothing else. The
          // DD and DF encodings of the same store are compared in full even on an empty ST(0).
          if (code[0] == 0xD9 && code[1] >= 0xD8 && code[1] <= 0xDF && !(used & 1)) {
            // KV_FP_DEV_FSTP_ALIAS_EMPTY: only the control word is compared.
            mask.swd = 0;
            mask.top = false;
            mask.twd = 0;
            mask.st = 0;
          }
          sweep.run(c, mask);
        }
}

TEST(X87Oracle, ConditionalMoves) {
  sweep_c sweep("fcmovcc");
  // The sets combine CF (0x001), PF (0x004) and ZF (0x040), so that each of the below, equal,
  // below-or-equal and unordered conditions, and its negation under escape DB, is met both true
  // and false.
  const uint64_t flag_sets[] = {0x000, 0x001, 0x040, 0x004, 0x041, 0x045};
  for (uint8_t esc : {0xDA, 0xDB})
    for (uint8_t m = 0xC0; m <= 0xDF; m++)
      for (uint64_t fl : flag_sets)
        for (unsigned used : {0x03u, 0xFFu, 0x01u, 0x02u})
          for (uint16_t cw : {0x037F, 0x037E}) {
            fp_case_t c = make_case(hex(esc) + " " + hex(m) + " flags " + hex(fl) + " used " + hex(used) +
                                        " cw " + hex(cw),
                                    {esc, m}, cw, 0x0200);
            c.in.rflags = fl;
            // Shape 0x02 leaves the destination ST(0) empty, and shape 0x01 leaves any source
            // other than ST(0) empty. This runs with the condition true and false, so it also
            // shows how an empty operand is treated when no move is due.
            set_stack(&c.in, used, {fp_x80(0x3FFF, 0x8000000000000000ull), fp_x80(0xC001, 0xA000000000000000ull),
                                    fp_x80(0x4005, 0xC800000000000000ull)});
            sweep.run(c);
          }
}

// ------------------------------------------------------------ compares
std::vector<floatx80> compare_values() {
  const std::vector<floatx80> all = kv_harness::fp_valuesx80();
  std::vector<floatx80> v;
  // RegisterCompares crosses this list with itself and runs each pair through 18 encodings, 3
  // control words and 2 modes, or 108 runs per pair. Taking half of the table cuts that part to
  // about a quarter.
  for (size_t k = 0; k < all.size(); k += 2) v.push_back(all[k]);  // each class, one sign
  v.push_back(fp_x80(0xBFFF, 0x8000000000000000ull));               // -1
  v.push_back(fp_x80(0x8000, 0));                                   // -0
  // One plus 2^-63: it differs from 1.0 in the last significand bit only, so a compare that loses
  // precision would call the two equal.
  v.push_back(fp_x80(0x3FFF, 0x8000000000000001ull));
  v.push_back(fp_x80(0xFFFF, 0xC000000000000000ull));               // the default NaN
  return v;
}

// FCOMI and FUCOMI (DB/DF E8-F7): C1 is not compared
// (KV_FP_DEV_FCOMI_C1).
fp_mask_t compare_mask(const bytes_t &code) {
  fp_mask_t mask;
  // Both bytes must match. DD E8 has its second byte in the range but not the escape, so FUCOMP
  // keeps its C1 compared.
  if ((code[0] == 0xDB || code[0] == 0xDF) && code[1] >= 0xE8 && code[1] <= 0xF7) mask.swd &= ~0x0200;
  return mask;
}

TEST(X87Oracle, RegisterCompares) {
  sweep_c sweep("register compares");
  // One encoding of each handler and pop shape, plus the aliases.
  const bytes_t codes[] = {
      {0xD8, 0xD1}, {0xD8, 0xD9}, {0xDC, 0xD1}, {0xDC, 0xD9}, {0xDE, 0xD1}, {0xDE, 0xD9},
      {0xDD, 0xE1}, {0xDD, 0xE9}, {0xDA, 0xE9}, {0xDB, 0xF1}, {0xDF, 0xF1}, {0xDB, 0xE9},
      {0xDF, 0xE9}, {0xD9, 0xE4}, {0xD8, 0xD0}, {0xDD, 0xE0}, {0xDB, 0xF0}, {0xDF, 0xE8},
  };
  const std::vector<floatx80> vals = compare_values();
  for (const bytes_t &code : codes)
    for (const floatx80 &a : vals)
      for (const floatx80 &b : vals)
        for (uint16_t cw : {0x037F, 0x037E, 0x037D}) {
          fp_case_t c = make_case(hex(code[0]) + " " + hex(code[1]) + " " + x80s(a) + " vs " + x80s(b) + " cw " +
                                      hex(cw),
                                  code, cw, 0x0200);
          // 0x8D5 sets CF, PF, AF, ZF, SF and OF together. The compares that report in EFLAGS must
          // then be seen to clear flags, and those that report in the status word must leave all
          // six standing.
          c.in.rflags = 0x8D5;
          // Three registers are in use so that a compare which pops twice still leaves one valid
          // value. Encodings with register number 0 compare a with itself, and D9 E4 compares it
          // with zero, so b plays no part in them.
          set_stack(&c.in, 0x07, {a, b, b});
          sweep.run(c, compare_mask(code));
        }
  // Every encoding over the stack shapes: empty operands, pops.
  std::vector<bytes_t> every;
  for (uint8_t m = 0xD0; m <= 0xDF; m++) every.push_back({0xD8, m}), every.push_back({0xDC, m});
  for (uint8_t m = 0xD0; m <= 0xD7; m++) every.push_back({0xDE, m});
  for (uint8_t m = 0xE0; m <= 0xEF; m++) every.push_back({0xDD, m});
  for (uint8_t m = 0xE8; m <= 0xF7; m++) every.push_back({0xDB, m}), every.push_back({0xDF, m});
  every.push_back({0xDE, 0xD9});
  every.push_back({0xDA, 0xE9});
  every.push_back({0xD9, 0xE4});
  for (const bytes_t &code : every)
    for (unsigned used : {0x00u, 0x01u, 0x02u, 0x0Fu, 0xFFu, 0xF5u})
      for (uint16_t cw : {0x037F, 0x037E}) {
        fp_case_t c = make_case(hex(code[0]) + " " + hex(code[1]) + " used " + hex(used) + " cw " + hex(cw), code,
                                cw, 0x4700);
        c.in.rflags = 0x8D5;
        // The values 2, 1, 2, -2 repeat up the stack, so a valid ST(0) meets both smaller and
        // equal operands. Shape 0xF5 empties ST(1) and ST(3) in between, and 0x02 empties ST(0)
        // with a valid ST(1).
        set_stack(&c.in, used,
                  {fp_x80(0x4000, 0x8000000000000000ull), fp_x80(0x3FFF, 0x8000000000000000ull),
                   fp_x80(0x4000, 0x8000000000000000ull), fp_x80(0xC000, 0x8000000000000000ull)});
        sweep.run(c, compare_mask(code));
      }
}

TEST(X87Oracle, MemoryCompares) {
  sweep_c sweep("memory compares");
  const std::vector<floatx80> st0s = compare_values();
  for (const floatx80 &a : st0s)
    for (uint16_t cw : {0x037F, 0x037E, 0x037D}) {
      for (unsigned reg : {2u, 3u}) {
        for (float32 m : kv_harness::fp_values32()) {
          fp_case_t c = make_case("fcom m32 /" + hex(reg) + " " + x80s(a) + " vs " + hex(m) + " cw " + hex(cw),
                                  mem_op({0xD8}, reg), cw, 0x0200);
          set_stack(&c.in, 0x03, {a});
          memcpy(c.in.mem + kOp, &m, 4);
          sweep.run(c);
        }
        for (float64 m : kv_harness::fp_values64()) {
          fp_case_t c = make_case("fcom m64 /" + hex(reg) + " " + x80s(a) + " vs " + hex(m) + " cw " + hex(cw),
                                  mem_op({0xDC}, reg), cw, 0x0200);
          set_stack(&c.in, 0x03, {a});
          memcpy(c.in.mem + kOp, &m, 8);
          sweep.run(c);
        }
        for (int32_t m : {0, 1, -1, 2, 32767, -32768, 0x7FFFFFFF, -0x7FFFFFFF - 1}) {
          // The code is left empty here because one case serves both widths: it is set to the DA
          // form, run, then set to DE and run again. That works because run() copies its input.
          // The 16-bit operand is the low half of m, so 0x7FFFFFFF becomes -1 there.
          fp_case_t c = make_case("ficom m16/m32 /" + hex(reg) + " " + x80s(a) + " vs " + hex((uint32_t)m), {},
                                  cw, 0x0200);
          set_stack(&c.in, 0x03, {a});
          memcpy(c.in.mem + kOp, &m, 4);
          c.code = mem_op({0xDA}, reg);
          sweep.run(c);
          const int16_t w = (int16_t)m;
          memcpy(c.in.mem + kOp, &w, 2);
          c.code = mem_op({0xDE}, reg);
          sweep.run(c);
        }
      }
    }
  // Empty ST(0), IM set and clear, popping and not.
  for (uint8_t esc : {0xD8, 0xDC, 0xDA, 0xDE})
    for (unsigned reg : {2u, 3u})
      for (uint16_t cw : {0x037F, 0x037E}) {
        fp_case_t c = make_case("empty " + hex(esc) + " /" + hex(reg) + " cw " + hex(cw), mem_op({esc}, reg), cw);
        set_stack(&c.in, 0xFE, {fp_x80(0x3FFF, 0x8000000000000000ull)});
        sweep.run(c);
      }
}

TEST(X87Oracle, Examine) {
  sweep_c sweep("fxam");
  for (const floatx80 &v : kv_harness::fp_valuesx80())
    for (unsigned used : {0x01u, 0x00u, 0xFEu}) {
      fp_case_t c = make_case("fxam " + x80s(v) + " used " + hex(used), {0xD9, 0xE5}, 0x037F, 0x4700);
      set_stack(&c.in, used, {v});
      // This has to follow set_stack(), which put the stale pattern with a fixed positive sign
      // into ST(0). FXAM reports an empty register but still takes C1 from its sign bit, so both
      // signs are needed under an empty tag.
      if (!(used & 1)) c.in.x87.st[0] = v;  // stale contents of either sign
      sweep.run(c);
    }
}

// ------------------------------------------------------------ control
// A state with every register class, TOP 3 and two empty registers.
void rich_stack(fp_state_t *s) {
  // Mask 0xDB leaves ST(2) and ST(5) empty, so these two take stale contents and not their list
  // entries. With TOP 3 they are physical registers 5 and 0, which gives the tag word 0x0C03.
  set_stack(s, 0xDB,
            {fp_x80(0x3FFF, 0x8000000000000000ull), fp_x80(0x0000, 0), fp_x80(0x0000, 0x0000000000000001ull),
             fp_x80(0x7FFF, 0x8000000000000000ull), fp_x80(0x7FFF, 0xA000000000000001ull),
             fp_x80(0x3FFF, 0x4000000000000000ull), fp_x80(0x0000, 0x8000000000000005ull),
             fp_x80(0xC00A, 0xC90FDAA22168C235ull)},
            3);
}

// The pointer fields of an environment at window offset off, which the
// host fills with its own addresses.
void mask_env_pointers(fp_state_t *s, unsigned off, bool env16) {
  // The control, status and tag words come first, in slots of two or four bytes, and the pointers
  // fill the rest. The 16-bit environment is 14 bytes long, so 6 to 13 are blanked; the 32-bit one
  // has 28, so 12 to 27 are.
  if (env16)
    memset(s->mem + off + 6, 0, 8);
  else
    memset(s->mem + off + 12, 0, 16);
}

// Runs both sides and compares with the image's pointer fields blanked.
void run_image_case(sweep_c *, const fp_case_t &in, bool env16, unsigned *failures, std::string *report) {
  fp_case_t c = in;
  sweep_c::as_loaded(&c.in);
  for (auto mode : {kv_harness::KV_H_LONG64, kv_harness::KV_H_PROT32}) {
    static fp_state_t host, emu;
    kv_harness::fp_fault_t fault;
    // An ASSERT that fails returns from this helper only. The calling test goes on with its next
    // case and still counts both modes of this one.
    ASSERT_TRUE(kv_harness::fp_native_run(c, &host, &fault));
    ASSERT_EQ(fault.signo, 0) << c.name << ": " << fault.describe();
    ASSERT_EQ(kv_harness::fp_emulator_run(c, mode, &emu), -1) << c.name;
    // Blanking waits until both runs are over, because some sequences load the image again within
    // the run and need its real contents.
    mask_env_pointers(&host, kImg, env16);
    mask_env_pointers(&emu, kImg, env16);
    const std::string d = kv_harness::fp_compare(host, emu);
    // The count rises for each difference, but the text is kept for the first 25 only, which
    // bounds the report when a whole class of cases fails.
    if (!d.empty() && ++*failures <= 25)
      *report += c.name + (mode == kv_harness::KV_H_LONG64 ? " [64]: " : " [32]: ") + d + "\n";
  }
}

TEST(X87Oracle, ControlWordStatusWordAndClear) {
  sweep_c sweep("control and status");
  const uint16_t words[] = {0x0000, 0xFFFF, 0x037F, 0x037E, 0x0C40, 0x1F3F, 0xE0C0, 0x0B5A};
  for (uint16_t w : words)
    for (uint16_t swd : {0x0000, 0x0021, 0x4711}) {
      fp_case_t c = make_case("fldcw " + hex(w) + " sw " + hex(swd), mem_op({0xD9}, 5), 0x037F, swd);
      rich_stack(&c.in);
      memcpy(c.in.mem + kOp, &w, 2);
      sweep.run(c);
      // The stored words, with and without the loaded control word.
      c.name = "fldcw; fnstcw; fnstsw; fnstsw ax " + hex(w) + " sw " + hex(swd);
      c.code = mem_op({0xD9}, 5);
      // A loaded word can unmask a flag that is already set: word 0x0000 with status 0x0021 makes
      // an error pending. The instructions appended here are the non-waiting forms, so they store
      // that state and do not trap on it.
      for (uint8_t b : mem_op({0xD9}, 7, kOp + 8)) c.code.push_back(b);
      for (uint8_t b : mem_op({0xDD}, 7, kOp + 16)) c.code.push_back(b);
      c.code.push_back(0xDF);
      c.code.push_back(0xE0);
      // FNSTSW AX writes 16 bits, and this pattern shows whether the bytes above AX stay as they
      // were.
      c.in.r[0] = 0x1122334455667788ull;
      sweep.run(c);
      // A pending error as the host loads it: flags with ES, unmasked.
      c.name = "fnclex sw " + hex(swd);
      c.code = {0xDB, 0xE2};
      c.in.x87.cwd = 0x0340;
      // The six exception flags, SF, ES and B are set, and the TOP that rich_stack() chose is
      // kept. With swd 0x0021 and TOP 3 the result is 0x98FF. The FNINIT and no-op cases below
      // start from the same pending error, which their non-waiting encodings must not report.
      c.in.x87.swd = (uint16_t)(swd | 0x80FF | (c.in.x87.swd & 0x3800));
      sweep.run(c);
      c.name = "fninit; fnstsw ax " + hex(swd);
      // FNINIT clears the status word, so AX ends as 0 and the register as 0x1122334455660000.
      c.code = {0xDB, 0xE3, 0xDF, 0xE0};
      sweep.run(c);
      c.name = "legacy no-ops " + hex(swd);
      c.code = {0xDB, 0xE0, 0xDB, 0xE1, 0xDB, 0xE4};
      sweep.run(c);
    }
}

TEST(X87Oracle, EnvironmentAndStateImages) {
  unsigned failures = 0, cases = 0;
  std::string report;
  for (bool env16 : {false, true}) {
    // Both modes default to 32-bit operands, so the 0x66 prefix selects the 16-bit image in
    // either.
    const bytes_t store_env = env16 ? bytes_t{0x66, 0xD9} : bytes_t{0xD9};
    const bytes_t save = env16 ? bytes_t{0x66, 0xDD} : bytes_t{0xDD};
    for (uint16_t cw : {0x037F, 0x0B62, 0x1E40})
      for (uint16_t swd : {0x0000, 0x4523, 0x0241}) {
        const std::string tag = std::string(env16 ? "16-bit" : "32-bit") + " cw " + hex(cw) + " sw " + hex(swd);
        // FNSTENV, then FNSTSW and FNSTCW show the masking and the cleared
        // pending error.
        fp_case_t c = make_case("fnstenv " + tag, mem_op(store_env, 6, kImg), cw, swd);
        rich_stack(&c.in);
        for (uint8_t b : mem_op({0xDD}, 7, kOp)) c.code.push_back(b);
        for (uint8_t b : mem_op({0xD9}, 7, kOp + 2)) c.code.push_back(b);
        run_image_case(nullptr, c, env16, &failures, &report);
        // One case for each of the two modes that run_image_case() goes through.
        cases += 2;
        c.name = "fnsave " + tag;
        c.code = mem_op(save, 6, kImg);
        for (uint8_t b : mem_op({0xDD}, 7, kOp)) c.code.push_back(b);
        run_image_case(nullptr, c, env16, &failures, &report);
        cases += 2;
        // FNSAVE then FRSTOR from the image just written.
        c.name = "fnsave; frstor " + tag;
        c.code = mem_op(save, 6, kImg);
        // FRSTOR waits for pending errors, but FNSAVE has just reinitialized the unit, so even a
        // state saved with an unmasked error can be loaded back without a trap.
        for (uint8_t b : mem_op(save, 4, kImg)) c.code.push_back(b);
        run_image_case(nullptr, c, env16, &failures, &report);
        cases += 2;
        c.name = "fnstenv; fninit; fldenv " + tag;
        // FNINIT resets the tags and TOP but leaves the register contents, so FLDENV can make the
        // old stack visible again from the stored image.
        c.code = mem_op(store_env, 6, kImg);
        c.code.push_back(0xDB);
        c.code.push_back(0xE3);
        for (uint8_t b : mem_op(store_env, 4, kImg)) c.code.push_back(b);
        run_image_case(nullptr, c, env16, &failures, &report);
        cases += 2;
      }
    // Images written by hand: tags that contradict the registers, TOP,
    // status words with stale bits, a pending error created by the load.
    const uint16_t tag_words[] = {0x0000, 0xFFFF, 0x5555, 0xAAAA, 0x1B6C};
    // A load takes from each tag only whether the register is empty; the other three kinds are
    // worked out again from the contents. In 0x1B6C the registers 1 and 4 are tagged empty, while
    // 0x5555 and 0xAAAA claim zero and special whatever the registers hold.
    for (uint16_t twd : tag_words)
      for (uint16_t sw : {0x0000, 0x3801, 0x1A21, 0xC7FF})
        for (uint16_t cwi : {0x037F, 0x0370}) {
          // The control word in the image decides whether its flags become an error. Status 0xC7FF
          // under 0x037F has no unmasked flag although ES and B are set in it; under 0x0370 its
          // four lowest flags are unmasked and the load leaves an error pending.
          const std::string tag = std::string(env16 ? "16-bit" : "32-bit") + " twd " + hex(twd) + " sw " + hex(sw) +
                                  " cw " + hex(cwi);
          for (bool rstor : {false, true}) {
            fp_case_t c = make_case((rstor ? "frstor " : "fldenv ") + tag,
                                    mem_op(rstor ? save : store_env, 4, kImg), 0x037F);
            rich_stack(&c.in);
            uint8_t *img = c.in.mem + kImg;
            const unsigned w = env16 ? 2 : 4;
            // 28 + 80 covers the larger image, a 32-bit environment and eight registers of ten
            // bytes. The pointer fields stay zero, so both sides load the same ones.
            memset(img, 0, 28 + 80);
            memcpy(img + 0 * w, &cwi, 2);
            memcpy(img + 1 * w, &sw, 2);
            memcpy(img + 2 * w, &twd, 2);
            if (rstor) {
              const std::vector<floatx80> regs = kv_harness::fp_valuesx80();
              for (unsigned n = 0; n < 8; n++) {
                // The choice depends on the register and on the tag word, so the same tags meet
                // several classes of value. The registers start after seven slots: in the 32-bit
                // image n = 2 puts its significand at byte 48 and its exponent at 56.
                const floatx80 &v = regs[(n * 7 + twd) % regs.size()];
                memcpy(img + 7 * w + 10 * n, &v.fraction, 8);
                memcpy(img + 7 * w + 10 * n + 8, &v.exp, 2);
              }
            }
            // FNSTENV afterwards shows the fixed-up tags the load left.
            for (uint8_t b : mem_op(store_env, 6, kImg + 0x100)) c.code.push_back(b);
            // Both sides read the pointers from the image: blank only the
            // second image's pointer fields.
            for (auto mode : {kv_harness::KV_H_LONG64, kv_harness::KV_H_PROT32}) {
              static fp_state_t host, emu;
              kv_harness::fp_fault_t fault;
              // Here an ASSERT ends the whole test, so the summary line and the collected report
              // after the loops are not printed.
              ASSERT_TRUE(kv_harness::fp_native_run(c, &host, &fault));
              ASSERT_EQ(fault.signo, 0) << c.name << ": " << fault.describe();
              ASSERT_EQ(kv_harness::fp_emulator_run(c, mode, &emu), -1) << c.name;
              mask_env_pointers(&host, kImg + 0x100, env16);
              mask_env_pointers(&emu, kImg + 0x100, env16);
              const std::string d = kv_harness::fp_compare(host, emu);
              cases++;
              if (!d.empty() && ++failures <= 25)
                report += c.name + (mode == kv_harness::KV_H_LONG64 ? " [64]: " : " [32]: ") + d + "\n";
            }
          }
        }
  }
  printf("[ x87 ] %-28s %6u cases, %u differ\n", "environment images", cases, failures);
  EXPECT_EQ(failures, 0u) << report;
}

}  // namespace
