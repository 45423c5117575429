// The x87 arithmetic against the host processor in 64-bit and 32-bit code:
// every two-operand handler in register and memory forms with the pops,
// FSQRT, FRNDINT, FSCALE, FXTRACT and FPREM/FPREM1 iterated to completion,
// over the value tables and seeded random operands, precision control
// 00/10/11, every rounding control and the masks (unmasked OE/UE give the
// re-biased register result; unmasked ZE, IE, DE alone; PE with C1).
#include "x87_oracle_support.h"

namespace {

using namespace x87test;

// PC 32, 64, 80 under each RC, all masked; each mask cleared alone; all
// cleared.
std::vector<uint16_t> arith_control_words() {
  // The list has 20 entries: 12 from the two loops, 7 with masks cleared and one last combination.
  // The tests index it modulo its size, so adding an entry changes which control word most cases
  // get.
  std::vector<uint16_t> v;
  // Precision code 1 is reserved and left out. As an example, pc 2 with rc 1 gives 0x7F | 0x200 |
  // 0x400 = 0x067F, which is 53-bit precision rounding down.
  for (unsigned pc : {0u, 2u, 3u})
    for (unsigned rc = 0; rc < 4; rc++) v.push_back((uint16_t)(0x7F | pc << 8 | rc << 10));
  // 0x0340 is 80-bit precision, round to nearest. A clear bit among the low six unmasks that
  // exception, so 0x3E gives 0x037E with only IE unmasked, and 0x1F gives 0x035F with only PE.
  for (uint16_t m : {0x3E, 0x3D, 0x3B, 0x37, 0x2F, 0x1F, 0x00}) v.push_back((uint16_t)(0x0340 | m));
  v.push_back(0x0027 | 0x0040);  // PC 32 with OE and UE unmasked
  return v;
}

// Every other table value (each class, both signs over the table), a few
// ordinary numbers.
std::vector<floatx80> arith_values() {
  const std::vector<floatx80> all = kv_harness::fp_valuesx80();
  std::vector<floatx80> v;
  // Takes entries 0, 3, 6 and so on. RegisterForms pairs every value with every other for 18
  // opcode combinations, so its run time grows with the square of this list.
  for (size_t k = 0; k < all.size(); k += 3) v.push_back(all[k]);
  v.push_back(fp_x80(0x3FFD, 0xAAAAAAAAAAAAAAABull));  // 1/3
  v.push_back(fp_x80(0xC000, 0xC90FDAA22168C235ull));  // -pi
  v.push_back(fp_x80(0x7FFE, 0x8000000000000000ull));  // overflows when doubled
  v.push_back(fp_x80(0x0001, 0xC000000000000000ull));  // underflows when halved
  v.push_back(fp_x80(0x8000, 0));
  return v;
}

struct op_t {
  const char *name;
  unsigned reg;  // the ModRM reg field of the operation
};
// Reg values 2 and 3 are the compares and are absent. The names fit D8 and the memory forms. With
// DC and DE on registers, 4 and 5 trade places, as do 6 and 7, and RegisterForms labels its cases
// by opcode bytes instead.
const op_t kOps[] = {{"fadd", 0}, {"fmul", 1}, {"fsub", 4}, {"fsubr", 5}, {"fdiv", 6}, {"fdivr", 7}};

// Four passes: all value pairs with a rotating control word, a few chosen pairs with every control
// word and register, stacks with empty operands, and random operands.
TEST(X87ArithOracle, RegisterForms) {
  sweep_c sweep("register arithmetic");
  const std::vector<floatx80> vals = arith_values();
  const std::vector<uint16_t> cws = arith_control_words();
  for (const op_t &op : kOps)
    for (uint8_t esc : {0xD8, 0xDC, 0xDE})
      for (unsigned k = 0; k < vals.size(); k++)
        for (unsigned l = 0; l < vals.size(); l++) {
          // Spreads the control words over the pairs instead of multiplying the cases by 20. For k
          // 1, l 2 and reg 4 the index is 7 + 6 + 4 = 17, which is 0x035F, PE unmasked.
          const uint16_t cw = cws[(k * 7 + l * 3 + op.reg) % cws.size()];
          // The operand register rotates through ST(1) to ST(3). With k 1, l 2 and reg 4 it is
          // ST(1), and the byte is 0xE1.
          const uint8_t modrm = (uint8_t)(0xC0 | op.reg << 3 | (1 + (k + l) % 3));
          fp_case_t c = make_case(hex(esc) + " " + hex(modrm) + " " + x80s(vals[k]) + " " + x80s(vals[l]) + " cw " +
                                      hex(cw),
                                  {esc, modrm}, cw, 0x0200);
          // ST(1) to ST(3) hold the same value, so the operands match the case's label whichever
          // register the ModRM byte picked.
          set_stack(&c.in, 0x0F, {vals[k], vals[l], vals[l], vals[l]});
          sweep.run(c);
        }
  // Each control word on a fixed set of pairs, every operand register.
  const floatx80 pairs[][2] = {
      {fp_x80(0x3FFF, 0x8000000000000000ull), fp_x80(0x3FFD, 0xAAAAAAAAAAAAAAABull)},
      {fp_x80(0x7FFE, 0xFFFFFFFFFFFFFFFFull), fp_x80(0x7FFE, 0xFFFFFFFFFFFFFFFFull)},
      {fp_x80(0x0001, 0x8000000000000001ull), fp_x80(0x3FFE, 0x8000000000000000ull)},
      {fp_x80(0x0000, 0x0000000000000001ull), fp_x80(0x3FFF, 0x8000000000000000ull)},
      {fp_x80(0x3FFF, 0x8000000000000000ull), fp_x80(0x0000, 0)},
      {fp_x80(0x7FFF, 0x8000000000000000ull), fp_x80(0xFFFF, 0x8000000000000000ull)},
      {fp_x80(0x4000, 0xC000000000000000ull), fp_x80(0x4000, 0xC000000000000000ull)},
  };
  // 6 operations, 3 escapes, 8 registers, 20 control words and 7 pairs make 20160 cases. Register
  // 0 uses ST(0) as both operands.
  for (const op_t &op : kOps)
    for (uint8_t esc : {0xD8, 0xDC, 0xDE})
      for (uint8_t r = 0; r < 8; r++)
        for (uint16_t cw : cws)
          for (const auto &p : pairs) {
            const uint8_t modrm = (uint8_t)(0xC0 | op.reg << 3 | r);
            fp_case_t c = make_case(hex(esc) + " " + hex(modrm) + " pair " + x80s(p[0]) + " cw " + hex(cw),
                                    {esc, modrm}, cw, 0x0200);
            set_stack(&c.in, 0xFF, {p[0], p[1]});
            sweep.run(c);
          }
  // Empty operands, popping and not.
  for (const op_t &op : kOps)
    for (uint8_t esc : {0xD8, 0xDC, 0xDE})
      for (unsigned used : {0x00u, 0x01u, 0x02u, 0xFDu})
        for (uint16_t cw : {0x037F, 0x037E}) {
          const uint8_t modrm = (uint8_t)(0xC1 | op.reg << 3);
          fp_case_t c = make_case(hex(esc) + " " + hex(modrm) + " used " + hex(used) + " cw " + hex(cw), {esc, modrm},
                                  cw, 0x0200);
          // Bit k of the mask marks ST(k) as in use: 0x00 leaves both operands empty, 0x01 empties
          // ST(1), 0x02 empties ST(0), and 0xFD empties ST(1) alone in an otherwise full stack.
          set_stack(&c.in, used, {fp_x80(0x4000, 0x8000000000000000ull)});
          sweep.run(c);
        }
  // Seeded random operands.
  kv_harness::fp_random_c rnd(kv_harness::fp_seed());
  const unsigned n = kv_harness::fp_random_cases(3000);
  for (unsigned k = 0; k < n; k++) {
    const floatx80 a = rnd.x80(), b = rnd.x80_near(a);
    // The 6 is the length of kOps and has to follow it if a row is added.
    const op_t &op = kOps[rnd.below(6)];
    const uint8_t esc = (uint8_t[]){0xD8, 0xDC, 0xDE}[rnd.below(3)];
    const uint16_t cw = cws[rnd.below((unsigned)cws.size())];
    const uint8_t modrm = (uint8_t)(0xC1 | op.reg << 3);
    fp_case_t c = make_case(hex(esc) + " " + hex(modrm) + " random " + x80s(a) + " " + x80s(b) + " cw " + hex(cw),
                            {esc, modrm}, cw, 0x0200);
    set_stack(&c.in, 0x03, {a, b});
    sweep.run(c);
  }
}

TEST(X87ArithOracle, MemoryForms) {
  sweep_c sweep("memory arithmetic");
  const std::vector<floatx80> st0s = arith_values();
  const std::vector<uint16_t> cws = arith_control_words();
  const std::vector<float32> f32 = kv_harness::fp_values32();
  const std::vector<float64> f64 = kv_harness::fp_values64();
  // The most negative value is written as a subtraction because 0x80000000 does not fit an int and
  // would be an unsigned literal.
  const int32_t ints[] = {0, 1, -1, 3, -32768, 32767, 0x7FFFFFFF, -0x7FFFFFFF - 1, 12345678};
  for (const op_t &op : kOps)
    for (unsigned k = 0; k < st0s.size(); k++) {
      const floatx80 &a = st0s[k];
      for (unsigned l = 0; l < f32.size(); l++) {
        const uint16_t cw = cws[(k + l + op.reg) % cws.size()];
        fp_case_t c = make_case(std::string(op.name) + " m32 " + x80s(a) + " " + hex(f32[l]) + " cw " + hex(cw),
                                mem_op({0xD8}, op.reg), cw, 0x0200);
        set_stack(&c.in, 0x03, {a});
        // Copies the raw bits, so NaN payloads and denormals reach the operand without passing
        // through a host floating-point conversion.
        memcpy(c.in.mem + kOp, &f32[l], 4);
        sweep.run(c);
      }
      for (unsigned l = 0; l < f64.size(); l++) {
        const uint16_t cw = cws[(k + 2 * l + op.reg) % cws.size()];
        fp_case_t c = make_case(std::string(op.name) + " m64 " + x80s(a) + " " + hex(f64[l]) + " cw " + hex(cw),
                                mem_op({0xDC}, op.reg), cw, 0x0200);
        set_stack(&c.in, 0x03, {a});
        memcpy(c.in.mem + kOp, &f64[l], 8);
        sweep.run(c);
      }
      for (int32_t m : ints)
        for (bool word : {false, true}) {
          // The sum is unsigned and wraps, so a negative m still gives a valid index: m -1 with k
          // and reg 0 is 4294967295 modulo 20, entry 15, which is 0x0377.
          const uint16_t cw = cws[(k + (unsigned)m + op.reg) % cws.size()];
          fp_case_t c = make_case(std::string(op.name) + (word ? " m16int " : " m32int ") + x80s(a) + " " +
                                      hex((uint32_t)m) + " cw " + hex(cw),
                                  mem_op({(uint8_t)(word ? 0xDE : 0xDA)}, op.reg), cw, 0x0200);
          set_stack(&c.in, 0x03, {a});
          // The 16-bit form gets the low two bytes only, while the label shows all 32 bits:
          // 12345678 is 0x00BC614E, so the operand becomes 0x614E, or 24910.
          memcpy(c.in.mem + kOp, &m, word ? 2 : 4);
          sweep.run(c);
        }
    }
  for (uint8_t esc : {0xD8, 0xDC, 0xDA, 0xDE})
    for (uint16_t cw : {0x037F, 0x037E}) {
      fp_case_t c = make_case("empty " + hex(esc) + " cw " + hex(cw), mem_op({esc}, 0), cw);
      // 0xFE empties ST(0) alone. With 0x037F the stack underflow gives the masked response, with
      // 0x037E it is an unmasked invalid operation.
      set_stack(&c.in, 0xFE, {fp_x80(0x3FFF, 0x8000000000000000ull)});
      sweep.run(c);
    }
}

// FSCALE by |ST(1)| >= 2^16 with the matching exception unmasked is the
// library's own value (fp_deviations.h, KV_FP_DEV_FSCALE_BEYOND_RANGE).
bool fscale_deviation(const floatx80 &a, const floatx80 &b, uint16_t cw) {
  // Unsupported encodings are invalid operands whatever the scale, so they keep the full
  // comparison.
  if (floatx80_is_unsupported(a) || floatx80_is_unsupported(b)) return false;
  const unsigned ae = a.exp & 0x7FFF, be = b.exp & 0x7FFF;
  // 0x400E is a biased exponent of 15, so anything up to it is below 2^16. Infinities and NaNs on
  // either side and a zero ST(0) are also compared in full, since no scaling takes place for them.
  if (be <= 0x400E || be == 0x7FFF || ae == 0x7FFF || (ae == 0 && a.fraction == 0)) return false;
  // A negative scale underflows (mask bit 0x10) and a positive one overflows (0x08). Scaling by
  // +2^16 under 0x0377 therefore counts as a deviation, and under 0x037F it does not.
  return !(cw & ((b.exp & 0x8000) ? 0x10 : 0x08));
}

TEST(X87ArithOracle, OneOperandAndScaleAndExtract) {
  sweep_c sweep("fsqrt frndint fscale fxtract");
  const std::vector<floatx80> vals = kv_harness::fp_valuesx80();
  const std::vector<uint16_t> cws = arith_control_words();
  // These are 2.5, -2.5, 0.75, 4 and an odd integer above 2^63: a rounding tie of each sign, a
  // plain fraction, an exact square, and a value with no fraction bits left to round.
  const std::vector<floatx80> extra = {fp_x80(0x4000, 0xA000000000000000ull), fp_x80(0xC000, 0xA000000000000000ull),
                                       fp_x80(0x3FFE, 0xC000000000000000ull), fp_x80(0x4001, 0x8000000000000000ull),
                                       fp_x80(0x403E, 0xC000000000000001ull)};
  std::vector<floatx80> all = vals;
  all.insert(all.end(), extra.begin(), extra.end());
  for (const floatx80 &v : all)
    for (uint16_t cw : cws)
      for (uint8_t op : {0xFA, 0xFC, 0xF4}) {
        fp_case_t c = make_case("d9 " + hex(op) + " " + x80s(v) + " cw " + hex(cw), {0xD9, op}, cw, 0x0200);
        // Only ST(0) is in use, which leaves FXTRACT room for its push.
        set_stack(&c.in, 0x01, {v});
        sweep.run(c);
      }
  // FXTRACT and the others on empty and full stacks.
  for (uint8_t op : {0xFA, 0xFC, 0xF4, 0xFD})
    for (unsigned used : {0x00u, 0xFFu, 0x01u})
      for (uint16_t cw : {0x037F, 0x037E}) {
        fp_case_t c = make_case("d9 " + hex(op) + " used " + hex(used) + " cw " + hex(cw), {0xD9, op}, cw, 0x0200);
        // 0x00 has no operand at all, 0xFF leaves FXTRACT no room to push, and 0x01 leaves FSCALE
        // without its scale in ST(1).
        set_stack(&c.in, used, {fp_x80(0x4002, 0x8000000000000000ull), fp_x80(0x4000, 0x8000000000000000ull)});
        sweep.run(c);
      }
  // FSCALE: values by scales.
  const floatx80 scales[] = {fp_x80(0x0000, 0), fp_x80(0x3FFF, 0x8000000000000000ull),
                             fp_x80(0xBFFF, 0xC000000000000000ull), fp_x80(0x400D, 0x8000000000000000ull),
                             fp_x80(0xC00D, 0xFFFE000000000000ull), fp_x80(0x400F, 0x8000000000000000ull),
                             fp_x80(0x7FFF, 0x8000000000000000ull), fp_x80(0xFFFF, 0x8000000000000000ull),
                             fp_x80(0x7FFF, 0xC000000000000000ull), fp_x80(0x3FFE, 0xC000000000000000ull)};
  for (size_t k = 0; k < vals.size(); k += 2)
    for (const floatx80 &s : scales)
      for (uint16_t cw : {0x037F, 0x037E, 0x0377, 0x036F, 0x0B7F, 0x007F}) {
        fp_case_t c = make_case("fscale " + x80s(vals[k]) + " by " + x80s(s) + " cw " + hex(cw), {0xD9, 0xFD}, cw,
                                0x0200);
        set_stack(&c.in, 0x03, {vals[k], s});
        fp_mask_t mask;
        // A cleared mask bit drops that part from the comparison, here ST(0), the status word and
        // the tag word. The commas keep all three assignments under the if, and the other
        // registers are still compared.
        if (fscale_deviation(vals[k], s, cw)) mask.st = 0xFE, mask.swd = 0, mask.twd = 0;
        sweep.run(c, mask);
      }
}

// FPREM and FPREM1 until C2 clears: the host loops in place, the emulator
// is stepped with each result fed back.
TEST(X87ArithOracle, PartialRemaindersToCompletion) {
  // This test keeps its own counts because its looping cases do not go through sweep_c::run: the
  // two sides execute different code there.
  unsigned cases = 0, failures = 0;
  std::string report;
  const std::vector<floatx80> vals = arith_values();
  std::vector<floatx80> dividends = vals;
  dividends.push_back(fp_x80(0x4002, 0xA000000000000000ull));  // 10
  dividends.push_back(fp_x80(0x4002, 0xB000000000000000ull));  // 11
  dividends.push_back(fp_x80(0x7000, 0xC90FDAA22168C235ull));  // far beyond the divisor
  dividends.push_back(fp_x80(0x43FE, 0x8000000000000123ull));
  const floatx80 divisors[] = {fp_x80(0x4000, 0xC000000000000000ull), fp_x80(0x3FFF, 0xC90FDAA22168C235ull),
                               fp_x80(0xBFFE, 0x8000000000000001ull), fp_x80(0x0000, 0x0000000000000003ull),
                               fp_x80(0x7FFF, 0x8000000000000000ull), fp_x80(0x0000, 0),
                               fp_x80(0x7FFF, 0xC000000000000001ull), fp_x80(0x3FFF, 0x8000000000000000ull)};
  for (uint8_t op : {0xF8, 0xF5})
    for (const floatx80 &a : dividends)
      for (const floatx80 &b : divisors)
        for (uint16_t cw : {0x037F, 0x037E, 0x036F, 0x0F7F}) {
          // A denormal remainder with UE unmasked is the library's own
          // (KV_FP_DEV_FPREM_DENORMAL_AS_IS): left to the library tests.
          if (!(cw & 0x10) && (a.exp & 0x7FFF) == 0) continue;
          // The code is left empty here and filled in below, since it depends on whether all
          // exceptions are masked.
          fp_case_t c = make_case("d9 " + hex(op) + " " + x80s(a) + " by " + x80s(b) + " cw " + hex(cw), {}, cw, 0x0200);
          set_stack(&c.in, 0x03, {a, b});
          // Has to happen before either side runs, because both start from c.in.
          sweep_c::as_loaded(&c.in);
          // 0x037E and 0x036F take this branch, while 0x037F and 0x0F7F go on to the full loop.
          if ((cw & 0x3F) != 0x3F) {
            // Unmasked: a second step would fault on the host; one step each.
            c.code = {0xD9, op};
            for (auto mode : {kv_harness::KV_H_LONG64, kv_harness::KV_H_PROT32}) {
              cases++;
              const std::string d = kv_harness::fp_oracle_compare(c, mode);
              // Every failure is counted, but only the first 25 are described, so a broad breakage
              // does not flood the report.
              if (!d.empty() && ++failures <= 25) report += c.name + " (one step): " + d + "\n";
            }
            continue;
          }
          // 1: fprem; fnstsw ax; test ah, 4; jnz 1b
          c.code = {0xD9, op, 0xDF, 0xE0, 0xF6, 0xC4, 0x04, 0x75, 0xF7};
          // The loop above is 2 + 2 + 3 + 2 = 9 bytes long, so its jump displacement 0xF7, or -9,
          // leads back to the first byte. C2 is bit 10 of the status word, hence bit 2 of AH.
          static fp_state_t host, emu;
          kv_harness::fp_fault_t fault;
          // Fatal on failure, because host is static and could still hold the state of an earlier
          // case.
          ASSERT_TRUE(kv_harness::fp_native_run(c, &host, &fault));
          ASSERT_EQ(fault.signo, 0) << c.name << ": " << fault.describe();
          for (auto mode : {kv_harness::KV_H_LONG64, kv_harness::KV_H_PROT32}) {
            fp_case_t e = c;
            // Leaves out the test and the jump, whose work the C++ loop below does. FNSTSW stays
            // so that AX ends up as the host's loop leaves it.
            e.code = {0xD9, op, 0xDF, 0xE0};
            unsigned steps = 0;
            int vec;
            // Ends on an exception, on C2 clear or at the cap. An incomplete step lowers the
            // exponent difference by at least 32. The widest gap, from about 2^16383 down to 3 *
            // 2^-16445, is 32827, so some 1026 steps suffice and 2000 means no progress.
            do {
              vec = kv_harness::fp_emulator_run(e, mode, &emu);
              // Feeds the whole resulting state back, so the next step continues from the partial
              // remainder.
              e.in = emu;
            } while (vec < 0 && (emu.x87.swd & 0x0400) && ++steps < 2000);
            cases++;
            // The loop's TEST leaves its own flags on the host.
            fp_mask_t mask;
            mask.rflags = 0;
            // All exceptions are masked on this path, so a raised vector is itself a failure, and
            // there is no finished state to compare.
            std::string d = vec >= 0 ? "emulator raised vector " + std::to_string(vec) : kv_harness::fp_compare(host, emu, mask);
            if (steps >= 2000) d += "no completion";
            if (!d.empty() && ++failures <= 25) report += c.name + (mode == kv_harness::KV_H_LONG64 ? " [64]: " : " [32]: ") + d + "\n";
          }
        }
  printf("[ x87 ] %-28s %6u cases, %u differ\n", "fprem fprem1 to completion", cases, failures);
  // The one check on the comparisons, made after all cases have run so that the report covers both
  // instructions and both modes.
  EXPECT_EQ(failures, 0u) << report;
}

}  // namespace
