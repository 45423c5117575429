// Lazy flags against the host processor: every arithmetic and logic operation
// at every size over a grid of corner-case operands, recorded the way the
// handlers record it, must give the six status flags that the same
// instruction gives natively.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "cpu/cpu.h"

// state_support_test.cc
void kv_test_reset_cpu_state();

namespace {

// The six status flags. Both sides are masked with it before a comparison, because the emulated
// eflags also holds bits such as EFlagsAlwaysOne that the host helpers do not return.
const uint32_t kArith = EFlagsOSZAPCMask;

// Host flags from LAHF (SF ZF AF PF CF) and SETO (OF); no stack use, so the
// red zone of the enclosing function stays intact.
inline uint32_t host_flags(uint32_t ax) {
  // LAHF leaves the low flag byte in AH, so shifting by 8 puts SF, ZF, AF, PF and CF at their
  // EFLAGS positions; OF lies outside that byte and comes from AL. A byte ADD of 0x7F and 1 gives
  // AH=0x92 and AL=1, hence 0x890: OF, SF and AF. The mask drops LAHF's constant bit and whatever
  // the upper half of the register held.
  return ((ax >> 8) & (EFlagsSFMask | EFlagsZFMask | EFlagsAFMask | EFlagsPFMask | EFlagsCFMask)) |
         ((ax & 0xFF) ? EFlagsOFMask : 0);
}

// CF is loaded from cf_in first (BT), so ADC/SBB see it and INC/DEC must keep it.
#define KV_HOST_BINOP(fn, insn, T)                                                  \
  uint32_t fn(T &a, T b, uint32_t cf_in) {                                         \
    uint32_t ax;                                                                    \
    asm volatile("bt $0, %k[cf]\n\t" insn " %[b], %[a]\n\tlahf\n\tseto %%al"        \
                 : [a] "+r"(a), "=&a"(ax)                                           \
                 : [b] "r"(b), [cf] "r"(cf_in)                                      \
                 : "cc");                                                           \
    return host_flags(ax);                                                          \
  }
// The unnamed second operand is ignored; it gives unary functions the signature of the binary
// ones, so both kinds fit in one table. The carry is loaded here too: INC and DEC must hand it
// through, while NEG overwrites it.
#define KV_HOST_UNOP(fn, insn, T)                                                   \
  uint32_t fn(T &a, T, uint32_t cf_in) {                                           \
    uint32_t ax;                                                                    \
    asm volatile("bt $0, %k[cf]\n\t" insn " %[a]\n\tlahf\n\tseto %%al"              \
                 : [a] "+r"(a), "=&a"(ax)                                           \
                 : [cf] "r"(cf_in)                                                  \
                 : "cc");                                                           \
    return host_flags(ax);                                                          \
  }

// The size letter is joined to the mnemonic by string literal concatenation, so "add" "b"
// assembles as addb. The name argument is used only in token pasting, which is why operator words
// such as and, or and xor can be passed.
#define KV_HOST_ALL_SIZES(name, insn, kind)  \
  KV_HOST_##kind(host_##name##8, insn "b", uint8_t)  \
  KV_HOST_##kind(host_##name##16, insn "w", uint16_t) \
  KV_HOST_##kind(host_##name##32, insn "l", uint32_t) \
  KV_HOST_##kind(host_##name##64, insn "q", uint64_t)

// Each line defines four functions, for example host_add8 to host_add64. They change their first
// argument in place, except the CMP ones, whose instruction writes no destination.
KV_HOST_ALL_SIZES(add, "add", BINOP)
KV_HOST_ALL_SIZES(adc, "adc", BINOP)
KV_HOST_ALL_SIZES(sub, "sub", BINOP)
KV_HOST_ALL_SIZES(sbb, "sbb", BINOP)
KV_HOST_ALL_SIZES(cmp, "cmp", BINOP)
KV_HOST_ALL_SIZES(and, "and", BINOP)
KV_HOST_ALL_SIZES(or, "or", BINOP)
KV_HOST_ALL_SIZES(xor, "xor", BINOP)
KV_HOST_ALL_SIZES(inc, "inc", UNOP)
KV_HOST_ALL_SIZES(dec, "dec", UNOP)
KV_HOST_ALL_SIZES(neg, "neg", UNOP)

enum op_t { OP_ADD, OP_ADC, OP_SUB, OP_SBB, OP_CMP, OP_AND, OP_OR, OP_XOR, OP_INC, OP_DEC, OP_NEG };
// Indexed by op_t, so the order must follow the enum; a swapped entry would put the wrong
// instruction name in a failure message.
const char *const kOpNames[] = {"ADD", "ADC", "SUB", "SBB", "CMP", "AND", "OR", "XOR", "INC", "DEC", "NEG"};

// Records op on (a, b) with incoming carry cf exactly as the integer handlers
// do, with CF=cf in eflags beforehand, and returns the emulated result.
#define KV_EMULATE(size)                                                           \
  uint##size##_t emulate##size(op_t op, uint##size##_t a, uint##size##_t b, unsigned cf) { \
    kv_cpu.eflags = EFlagsAlwaysOne | cf;                                          \
    kv_cpu.lf_flags_status = 0;                                                    \
    uint##size##_t r = 0;                                                          \
    switch (op) {                                                                  \
      case OP_ADD:                                                                 \
        r = a + b;                                                                 \
        SET_FLAGS_OSZAPC_ADD_##size(a, b, r);                                      \
        break;                                                                     \
      case OP_ADC: {                                                               \
        unsigned c = kv_cpu_c::getB_CF();                                          \
        r = a + b + c;                                                             \
        SET_FLAGS_OSZAPC_##size(a, b, r, KV_LF_INSTR_ADD_ADC##size(c));            \
        break;                                                                     \
      }                                                                            \
      case OP_SUB:                                                                 \
      case OP_CMP:                                                                 \
        r = a - b;                                                                 \
        SET_FLAGS_OSZAPC_SUB_##size(a, b, r);                                      \
        if (op == OP_CMP) r = a;                                                   \
        break;                                                                     \
      case OP_SBB: {                                                               \
        unsigned c = kv_cpu_c::getB_CF();                                          \
        r = a - (b + c);                                                           \
        SET_FLAGS_OSZAPC_##size(a, b, r, KV_LF_INSTR_SUB_SBB##size(c));            \
        break;                                                                     \
      }                                                                            \
      case OP_AND:                                                                 \
        r = a & b;                                                                 \
        SET_FLAGS_OSZAPC_LOGIC_##size(r);                                          \
        break;                                                                     \
      case OP_OR:                                                                  \
        r = a | b;                                                                 \
        SET_FLAGS_OSZAPC_LOGIC_##size(r);                                          \
        break;                                                                     \
      case OP_XOR:                                                                 \
        r = a ^ b;                                                                 \
        SET_FLAGS_OSZAPC_LOGIC_##size(r);                                          \
        break;                                                                     \
      case OP_INC:                                                                 \
        r = a + 1;                                                                 \
        SET_FLAGS_OSZAPC_INC_##size(r);                                            \
        break;                                                                     \
      case OP_DEC:                                                                 \
        r = a - 1;                                                                 \
        SET_FLAGS_OSZAPC_DEC_##size(r);                                            \
        break;                                                                     \
      case OP_NEG:                                                                 \
        r = (uint##size##_t)(0 - a);                                               \
        SET_FLAGS_OSZAPC_RESULT_SIZE(size, r, KV_LF_INSTR_NEG##size);              \
        break;                                                                     \
    }                                                                              \
    return r;                                                                      \
  }
// ADC and SBB read the incoming carry before recording, since the new record replaces it, and pass
// it on with the operation: at 8 bits 5 + 0xFF + 1 gives 5, equal to a although a carry went out,
// so comparing the result with a does not show it. INC and DEC record only the result, because
// their CF has to come from the earlier state. CMP records the difference and then returns a, as
// its destination stays unchanged.
KV_EMULATE(8)
KV_EMULATE(16)
KV_EMULATE(32)
KV_EMULATE(64)

// Corner cases at a size of `bits`: around 0, the sign boundary, all ones,
// the nibble carry boundary, alternating patterns.
std::vector<uint64_t> operand_grid(unsigned bits) {
  // Shifting a 64-bit value by 64 is undefined in C++, so the full width needs its own case. For 8
  // bits the other branch gives 0x100 - 1 = 0xFF.
  const uint64_t mask = bits == 64 ? ~KV_CONST64(0) : (KV_CONST64(1) << bits) - 1;
  // The top bit, 0x80 at 8 bits. Its neighbours sign - 1 and sign + 1 bring signed overflow in
  // both directions into the grid.
  const uint64_t sign = KV_CONST64(1) << (bits - 1);
  // Zero has to stay first: check_size uses grid[0] as the one b value for unary operations. At
  // small sizes some entries coincide, such as 0x80 and sign at 8 bits, which merely repeats a
  // case.
  std::vector<uint64_t> v = {0,        1,        2,        0x0F,        0x10,       0x7F & mask,
                             0x80 & mask, 0xFF & mask, sign - 1, sign,     sign + 1,   mask,
                             mask - 1, mask - 0xF, KV_CONST64(0x5555555555555555) & mask,
                             KV_CONST64(0xAAAAAAAAAAAAAAAA) & mask, KV_CONST64(0x123456789ABCDEF1) & mask};
  return v;
}

// Collects the mismatches of one operation at one size. Only the first is kept as text, so a
// broken operation yields one readable failure instead of hundreds.
struct mismatch_report_t {
  int count = 0;
  std::string first;
};

// Runs one case on the host and in the emulation and compares flags and result. Differences go
// into rep rather than failing at once; the caller asserts on the count after its loops.
template <typename T>
void check_one(op_t op, unsigned bits, uint32_t (*host)(T &, T, uint32_t),
               T (*emulate)(op_t, T, T, unsigned), T a, T b, unsigned cf, mismatch_report_t *rep) {
  // The host function overwrites its first argument, so it works on a copy and a stays intact for
  // the emulation and the message.
  T native = a;
  uint32_t hflags = host(native, b, cf);
  T emulated = emulate(op, a, b, cf);
  // The pending flags are evaluated here, before another case can run, since the next emulate call
  // resets eflags and the lazy state.
  uint32_t eflags = kv_cpu_c::force_flags() & kArith;
  uint32_t compare = kArith;
  const bool logic = op == OP_AND || op == OP_OR || op == OP_XOR;
  if (logic) {
    // AF is undefined after logic operations; this system defines it as 0.
    compare &= ~EFlagsAFMask;
    // With AF taken out of the comparison mask, the fixed 0 has to be tested separately, or a
    // stray AF would go unnoticed.
    if (eflags & EFlagsAFMask) {
      if (rep->count++ == 0) rep->first = std::string(kOpNames[op]) + ": AF set after a logic op";
    }
  }
  const T expect_result = op == OP_CMP ? a : native;
  if ((hflags & compare) != (eflags & compare) || emulated != expect_result) {
    // The post-increment counts each mismatch but formats only the one that finds the count at 0.
    if (rep->count++ == 0) {
      char buf[256];
      // The values are widened to uint64_t so that one format string with PRIx64 serves all four
      // operand sizes.
      snprintf(buf, sizeof(buf),
               "%s%u a=0x%" PRIx64 " b=0x%" PRIx64 " cf=%u: host flags 0x%03x result 0x%" PRIx64
               ", emulated flags 0x%03x result 0x%" PRIx64,
               kOpNames[op], bits, (uint64_t)a, (uint64_t)b, cf, hflags & compare,
               (uint64_t)expect_result, eflags & compare, (uint64_t)emulated);
      rep->first = buf;
    }
  }
}

template <typename T>
struct host_table_t {
  // Indexed by op_t. All entries have the same signature, so the compiler does not notice a wrong
  // order; it would show up as false mismatches.
  uint32_t (*fn[11])(T &, T, uint32_t);
};

// Runs all operations at one size over the grid. Binary operations take 17 * 17 operand pairs with
// both carries, 578 cases; unary ones take 17 * 2 = 34.
template <typename T>
void check_size(unsigned bits, const host_table_t<T> &hosts, T (*emulate)(op_t, T, T, unsigned)) {
  const std::vector<uint64_t> grid = operand_grid(bits);
  for (int op = OP_ADD; op <= OP_NEG; op++) {
    mismatch_report_t rep;
    int cases = 0;
    // Relies on INC, DEC and NEG being the last entries of op_t; a binary operation added after
    // them would be tested with b = 0 only.
    const bool unary = op >= OP_INC;
    for (uint64_t a : grid) {
      for (uint64_t b : grid) {
        if (unary && b != grid[0]) continue;
        // Both carries run even for operations that do not read CF, which shows that INC and DEC
        // preserve it and that the others replace it.
        for (unsigned cf = 0; cf < 2; cf++) {
          check_one<T>((op_t)op, bits, hosts.fn[op], emulate, (T)a, (T)b, cf, &rep);
          cases++;
        }
      }
    }
    // Checked once per operation and without aborting, so a failing operation does not hide the
    // results of those after it.
    EXPECT_EQ(rep.count, 0) << kOpNames[op] << bits << ": " << rep.count << " of " << cases
                            << " cases differ; first: " << rep.first;
  }
}

class LazyFlagsHost : public ::testing::Test {
 protected:
  // emulate resets only eflags and the lazy status; the rest of the global kv_cpu is reset here so
  // that it does not depend on which test ran before.
  void SetUp() override { kv_test_reset_cpu_state(); }
};

// Host functions in op_t order.
#define KV_HOST_TABLE(n)                                                              \
  host_table_t<uint##n##_t> {                                                         \
    {                                                                                 \
      host_add##n, host_adc##n, host_sub##n, host_sbb##n, host_cmp##n, host_and##n,   \
          host_or##n, host_xor##n, host_inc##n, host_dec##n, host_neg##n              \
    }                                                                                 \
  }

// The width appears as type, bit count and macro suffix, which must agree: the bit count shapes
// the grid, and the operands are then cast to the type.
TEST_F(LazyFlagsHost, EightBit) { check_size<uint8_t>(8, KV_HOST_TABLE(8), emulate8); }
TEST_F(LazyFlagsHost, SixteenBit) { check_size<uint16_t>(16, KV_HOST_TABLE(16), emulate16); }
TEST_F(LazyFlagsHost, ThirtyTwoBit) { check_size<uint32_t>(32, KV_HOST_TABLE(32), emulate32); }
TEST_F(LazyFlagsHost, SixtyFourBit) { check_size<uint64_t>(64, KV_HOST_TABLE(64), emulate64); }

// Every 8-bit operand pair through ADD, ADC, SUB and SBB, both carries: the
// byte cases are few enough to cover completely.
TEST_F(LazyFlagsHost, EightBitExhaustiveAddSub) {
  const host_table_t<uint8_t> h = KV_HOST_TABLE(8);
  for (int op : {OP_ADD, OP_ADC, OP_SUB, OP_SBB}) {
    mismatch_report_t rep;
    // The counters are wider than the operands because a uint8_t could never reach 256 and the
    // loop would not end. Each operation gets 256 * 256 * 2 = 131072 cases.
    for (unsigned a = 0; a < 256; a++)
      for (unsigned b = 0; b < 256; b++)
        for (unsigned cf = 0; cf < 2; cf++)
          check_one<uint8_t>((op_t)op, 8, h.fn[op], emulate8, (uint8_t)a, (uint8_t)b, cf, &rep);
    EXPECT_EQ(rep.count, 0) << kOpNames[op] << "8: first: " << rep.first;
  }
}

// INC and DEC keep a CF that was itself still pending from the instruction
// before, as on the host.
TEST_F(LazyFlagsHost, IncDecKeepPendingCarry) {
  // 0xFFFFFFFF makes INC wrap to 0, 0x7FFFFFFF makes it overflow, and 0 makes DEC wrap while the
  // ADD before it leaves no carry; 5 is an ordinary value with a carry.
  for (uint32_t a : {0xFFFFFFFFu, 0x7FFFFFFFu, 0u, 5u}) {
    for (bool inc : {true, false}) {
      // Host: ADD 0xFFFFFFFF + a sets CF when a != 0, then INC/DEC.
      uint32_t x = 0xFFFFFFFFu, native;
      uint32_t ax;
      if (inc) {
        // MOV changes no flags, so the ADD's carry reaches the INC untouched. For a = 0xFFFFFFFF
        // the INC gives 0 with CF still set from the ADD.
        asm volatile("addl %[b], %[x]\n\tmovl %[b], %[n]\n\tincl %[n]\n\tlahf\n\tseto %%al"
                     : [x] "+r"(x), [n] "=&r"(native), "=&a"(ax)
                     : [b] "r"(a)
                     : "cc");
      } else {
        // For a = 0 the ADD leaves CF clear and DEC gives 0xFFFFFFFF with CF still clear, where a
        // subtraction of 1 would have set it.
        asm volatile("addl %[b], %[x]\n\tmovl %[b], %[n]\n\tdecl %[n]\n\tlahf\n\tseto %%al"
                     : [x] "+r"(x), [n] "=&r"(native), "=&a"(ax)
                     : [b] "r"(a)
                     : "cc");
      }
      // CF starts clear in eflags, so a carry seen at the end can only stem from the ADD recorded
      // below.
      kv_cpu.eflags = EFlagsAlwaysOne;
      uint32_t sum = 0xFFFFFFFFu + a;
      // Nothing may evaluate the flags between this record and the INC or DEC, or the carry would
      // no longer be pending when they meet it.
      SET_FLAGS_OSZAPC_ADD_32(0xFFFFFFFFu, a, sum);
      uint32_t r = inc ? a + 1 : a - 1;
      if (inc)
        SET_FLAGS_OSZAPC_INC_32(r);
      else
        SET_FLAGS_OSZAPC_DEC_32(r);
      // After INC or DEC five flags are pending and CF is not: the carry has been settled already.
      // This is checked before force_flags evaluates the remaining ones.
      EXPECT_EQ(kv_cpu.lf_flags_status, EFlagsOSZAPMask);
      EXPECT_EQ(r, native);
      EXPECT_EQ(kv_cpu_c::force_flags() & kArith, host_flags(ax) & kArith)
          << (inc ? "INC" : "DEC") << " of 0x" << std::hex << a;
    }
  }
}

}  // namespace
