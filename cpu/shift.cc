// Shifts and rotates: SHL, SHR, SAR, ROL, ROR, RCL, RCR, SHLD and SHRD in
// every size and form. One handler per operation and size serves the count-1,
// CL and immediate encodings (told apart by the opcode byte).
//
// Shifts record their result with a LOGIC code (so AF reads 0) and write CF
// and OF directly; rotates write only CF and OF, leaving the other four as
// the previous instruction left them. A count that reduces to 0 writes no
// flag and no operand, though a memory form has made its read-modify-write
// read; a 32-bit register form still zero-extends its destination.
#include "cpu/cpu.h"
#include "cpu/instr.h"
#include "cpu/operands.h"

using namespace kv_ops;

namespace {

enum shift_op_t { OP_ROL, OP_ROR, OP_RCL, OP_RCR, OP_SHL, OP_SHR, OP_SAR, OP_SHLD, OP_SHRD };

// Bit k of x, 0 at and above 64.
inline unsigned bit(uint64_t x, unsigned k) { return k < 64 ? (unsigned)(x >> k) & 1 : 0; }

// What one shift does to its operand.
struct shift_out_t {
  bool flags;  // writes CF and OF (and, for shifts, the lazy record)
  bool write;  // writes the operand
  uint64_t r;
  unsigned cf, of;
};

template <unsigned N>
inline uint64_t mask_of() {
  return N == 64 ? ~KV_CONST64(0) : (KV_CONST64(1) << N) - 1;
}

// The raw count: CL for the D2/D3 and 0F A5/AD encodings, else Ib() (which
// the decoder sets to 1 for D0/D1).
template <unsigned N, shift_op_t Op>
inline unsigned raw_count(const kvInstruction_c *i) {
  bool cl;
  if (Op == OP_SHLD)
    cl = i->b1() != 0xA4;
  else if (Op == OP_SHRD)
    cl = i->b1() != 0xAC;
  else
    cl = i->b1() == (N == 8 ? 0xD2 : 0xD3);
  return cl ? kv_cpu_c::get_reg8l(KV_64BIT_REG_RCX) : i->Ib();
}

template <unsigned N, shift_op_t Op>
shift_out_t compute(uint64_t v, uint64_t src, unsigned raw) {
  const uint64_t m = mask_of<N>();
  const unsigned cmask = N == 64 ? 0x3F : 0x1F;
  shift_out_t o = {false, false, v, 0, 0};
  unsigned c = raw & cmask;
  if (Op == OP_RCL || Op == OP_RCR) {
    if (N == 8) c %= 9;
    if (N == 16) c %= 17;
  }
  if (c == 0) return o;
  uint64_t r = 0;
  unsigned cf = 0, of = 0;
  switch (Op) {
    case OP_SHL:
      if (c <= N) {
        r = (v << c) & m;  // c <= 31 below 64 bits, <= 63 at 64
        cf = bit(v, N - c);
        of = cf ^ bit(r, N - 1);
      }
      break;
    case OP_SHR:
      r = c >= N ? 0 : v >> c;
      cf = c > N ? 0 : bit(v, c - 1);
      of = bit(r, N - 1) ^ bit(r, N - 2);
      break;
    case OP_SAR: {
      const int64_t sv = (int64_t)(v << (64 - N)) >> (64 - N);
      r = (uint64_t)(sv >> (c < 63 ? c : 63)) & m;
      cf = (unsigned)(sv >> (c - 1 < 63 ? c - 1 : 63)) & 1;
      of = 0;
      break;
    }
    case OP_ROL:
    case OP_ROR: {
      // 8- and 16-bit rotates by a multiple of the width set the flags
      // from the unchanged operand and write nothing.
      const unsigned k = c & (N - 1);
      r = k == 0 ? v
                 : (Op == OP_ROL ? (v << k) | (v >> (N - k)) : (v >> k) | (v << (N - k))) & m;
      if (Op == OP_ROL) {
        cf = bit(r, 0);
        of = cf ^ bit(r, N - 1);
      } else {
        cf = bit(r, N - 1);
        of = bit(r, N - 1) ^ bit(r, N - 2);
      }
      o.flags = true;
      o.write = k != 0;
      o.r = r;
      o.cf = cf;
      o.of = of;
      return o;
    }
    case OP_RCL: {
      const uint64_t old_cf = kv_cpu_c::getB_CF();
      r = ((v << c) | (old_cf << (c - 1)) | (c > 1 ? v >> (N + 1 - c) : 0)) & m;
      cf = bit(v, N - c);
      of = cf ^ bit(r, N - 1);
      break;
    }
    case OP_RCR: {
      const uint64_t old_cf = kv_cpu_c::getB_CF();
      r = ((v >> c) | (old_cf << (N - c)) | (c > 1 ? v << (N + 1 - c) : 0)) & m;
      cf = bit(v, c - 1);
      of = bit(r, N - 1) ^ bit(r, N - 2);
      break;
    }
    case OP_SHLD:
      if (N == 16) {
        const uint64_t t = (v << 16) | src;
        uint64_t w = (t << c) & 0xFFFFFFFF;
        if (c > 16) w |= v << (c - 16);
        r = (w >> 16) & 0xFFFF;
        cf = bit(t, 32 - c);
      } else {
        r = ((v << c) | (src >> (N - c))) & m;
        cf = bit(v, N - c);
      }
      of = cf ^ bit(r, N - 1);
      break;
    case OP_SHRD:
      if (N == 16) {
        const uint64_t t = (src << 16) | v;
        uint64_t w = t >> c;
        if (c > 16) w |= v << (32 - c);
        r = w & 0xFFFF;
        cf = c > 16 ? 0 : bit(v, c - 1);
      } else {
        r = ((src << (N - c)) | (v >> c)) & m;
        cf = bit(v, c - 1);
      }
      of = bit(r, N - 1) ^ bit(r, N - 2);
      break;
  }
  o.flags = o.write = true;
  o.r = r;
  o.cf = cf;
  o.of = of;
  return o;
}

template <class W, shift_op_t Op>
inline void store_flags(const shift_out_t &o) {
  if (!o.flags) return;
  if (Op != OP_ROL && Op != OP_ROR && Op != OP_RCL && Op != OP_RCR)
    W::flags_result((typename W::T)o.r, W::lf_logic);
  SET_FLAGS_OxxxxC(o.of, o.cf);
}

template <class W, shift_op_t Op>
inline uint64_t double_src(const kvInstruction_c *i) {
  return (Op == OP_SHLD || Op == OP_SHRD) ? (uint64_t)W::get(i, i->nnn()) : 0;
}

template <class W, shift_op_t Op>
void shift_reg(kvInstruction_c *i) {
  const typename W::T v = W::get(i, i->rm());
  const shift_out_t o = compute<W::bits, Op>(v, double_src<W, Op>(i), raw_count<W::bits, Op>(i));
  if (o.write)
    W::set(i, i->rm(), (typename W::T)o.r);
  else if (W::bits == 32)
    W::set(i, i->rm(), v);  // a 32-bit destination is zero-extended even so
  store_flags<W, Op>(o);
}

template <class W, shift_op_t Op>
void shift_mem(kvInstruction_c *i) {
  const uint64_t off = i->ResolveModrm(i);
  const typename W::T v = W::read_rmw(i->seg(), off);
  const shift_out_t o = compute<W::bits, Op>(v, double_src<W, Op>(i), raw_count<W::bits, Op>(i));
  if (o.write) W::write_rmw((typename W::T)o.r);
  store_flags<W, Op>(o);
}

}  // namespace

#define KV_SHIFT_HANDLERS(NAME, OP)                                                   \
  void kv_cpu_c::NAME##_EbR(kvInstruction_c *i) { shift_reg<w8, OP>(i); }             \
  void kv_cpu_c::NAME##_EwR(kvInstruction_c *i) { shift_reg<w16, OP>(i); }            \
  void kv_cpu_c::NAME##_EdR(kvInstruction_c *i) { shift_reg<w32, OP>(i); }            \
  void kv_cpu_c::NAME##_EqR(kvInstruction_c *i) { shift_reg<w64, OP>(i); }            \
  void kv_cpu_c::NAME##_EbM(kvInstruction_c *i) { shift_mem<w8, OP>(i); }             \
  void kv_cpu_c::NAME##_EwM(kvInstruction_c *i) { shift_mem<w16, OP>(i); }            \
  void kv_cpu_c::NAME##_EdM(kvInstruction_c *i) { shift_mem<w32, OP>(i); }            \
  void kv_cpu_c::NAME##_EqM(kvInstruction_c *i) { shift_mem<w64, OP>(i); }

// kv-handlers: ROL_EbR ROL_EwR ROL_EdR ROL_EqR ROL_EbM ROL_EwM ROL_EdM ROL_EqM
KV_SHIFT_HANDLERS(ROL, OP_ROL)
// kv-handlers: ROR_EbR ROR_EwR ROR_EdR ROR_EqR ROR_EbM ROR_EwM ROR_EdM ROR_EqM
KV_SHIFT_HANDLERS(ROR, OP_ROR)
// kv-handlers: RCL_EbR RCL_EwR RCL_EdR RCL_EqR RCL_EbM RCL_EwM RCL_EdM RCL_EqM
KV_SHIFT_HANDLERS(RCL, OP_RCL)
// kv-handlers: RCR_EbR RCR_EwR RCR_EdR RCR_EqR RCR_EbM RCR_EwM RCR_EdM RCR_EqM
KV_SHIFT_HANDLERS(RCR, OP_RCR)
// kv-handlers: SHL_EbR SHL_EwR SHL_EdR SHL_EqR SHL_EbM SHL_EwM SHL_EdM SHL_EqM
KV_SHIFT_HANDLERS(SHL, OP_SHL)
// kv-handlers: SHR_EbR SHR_EwR SHR_EdR SHR_EqR SHR_EbM SHR_EwM SHR_EdM SHR_EqM
KV_SHIFT_HANDLERS(SHR, OP_SHR)
// kv-handlers: SAR_EbR SAR_EwR SAR_EdR SAR_EqR SAR_EbM SAR_EwM SAR_EdM SAR_EqM
KV_SHIFT_HANDLERS(SAR, OP_SAR)
#undef KV_SHIFT_HANDLERS

#define KV_DOUBLE_SHIFT_HANDLERS(NAME, OP)                                            \
  void kv_cpu_c::NAME##_EwGwR(kvInstruction_c *i) { shift_reg<w16, OP>(i); }          \
  void kv_cpu_c::NAME##_EdGdR(kvInstruction_c *i) { shift_reg<w32, OP>(i); }          \
  void kv_cpu_c::NAME##_EqGqR(kvInstruction_c *i) { shift_reg<w64, OP>(i); }          \
  void kv_cpu_c::NAME##_EwGwM(kvInstruction_c *i) { shift_mem<w16, OP>(i); }          \
  void kv_cpu_c::NAME##_EdGdM(kvInstruction_c *i) { shift_mem<w32, OP>(i); }          \
  void kv_cpu_c::NAME##_EqGqM(kvInstruction_c *i) { shift_mem<w64, OP>(i); }

// kv-handlers: SHLD_EwGwR SHLD_EdGdR SHLD_EqGqR SHLD_EwGwM SHLD_EdGdM SHLD_EqGqM
KV_DOUBLE_SHIFT_HANDLERS(SHLD, OP_SHLD)
// kv-handlers: SHRD_EwGwR SHRD_EdGdR SHRD_EqGqR SHRD_EwGwM SHRD_EdGdM SHRD_EqGqM
KV_DOUBLE_SHIFT_HANDLERS(SHRD, OP_SHRD)
#undef KV_DOUBLE_SHIFT_HANDLERS
