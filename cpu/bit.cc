// Bit tests (BT, BTS, BTR, BTC), bit scans (BSF, BSR), POPCNT, SETcc and
// MOVBE.
//
// The bit tests change CF alone, leaving the other five flags as they were,
// pending or not. A register bit offset on a memory operand addresses a
// whole operand-sized unit below or above the named one (the offset taken as
// signed), so the access may land far outside it.
#include "cpu/cpu.h"
#include "cpu/instr.h"
#include "cpu/operands.h"

using namespace kv_ops;

namespace {

enum bt_op_t { BT_TEST, BT_SET, BT_RESET, BT_COMPLEMENT };

template <unsigned N>
struct log2_bits {
  static const unsigned value = N == 16 ? 4 : N == 32 ? 5 : 6;
};

template <class W, bt_op_t Op>
inline typename W::T bt_apply(typename W::T v, unsigned index) {
  const typename W::T b = (typename W::T)((typename W::T)1 << index);
  kv_cpu_c::set_CF((unsigned)(v >> index) & 1);
  switch (Op) {
    case BT_SET: return v | b;
    case BT_RESET: return (typename W::T)(v & ~b);
    case BT_COMPLEMENT: return v ^ b;
    default: return v;
  }
}

template <class W, bt_op_t Op>
inline void bt_mem_at(kvInstruction_c *i, uint64_t addr, unsigned index) {
  if (Op == BT_TEST) {
    bt_apply<W, Op>(W::read(i->seg(), addr), index);
  } else {
    const typename W::T v = W::read_rmw(i->seg(), addr);
    W::write_rmw(bt_apply<W, Op>(v, index));
  }
}

template <class W, bt_op_t Op>
void bt_mem_reg_offset(kvInstruction_c *i) {
  const uint64_t off = i->ResolveModrm(i);
  const typename W::S g = (typename W::S)W::get(i, i->nnn());
  const unsigned index = (unsigned)g & (W::bits - 1);
  const int64_t units = (int64_t)g >> log2_bits<W::bits>::value;
  uint64_t addr = off + (uint64_t)(units * (int64_t)(W::bits / 8));
  if (W::bits < 64)
    addr &= kv_asize_mask[i->asize()];
  else if (!i->as64L())
    addr = (uint32_t)addr;
  bt_mem_at<W, Op>(i, addr, index);
}

template <class W, bt_op_t Op>
void bt_mem_imm(kvInstruction_c *i) {
  const uint64_t off = i->ResolveModrm(i);
  bt_mem_at<W, Op>(i, off, i->Ib() & (W::bits - 1));
}

template <class W, bt_op_t Op>
inline void bt_reg(kvInstruction_c *i, unsigned index) {
  const typename W::T r = bt_apply<W, Op>(W::get(i, i->rm()), index & (W::bits - 1));
  if (Op != BT_TEST) W::set(i, i->rm(), r);
}

}  // namespace

#define KV_BT_HANDLERS(NAME, OP, S, W)                                                           \
  void kv_cpu_c::NAME##_E##S##G##S##M(kvInstruction_c *i) { bt_mem_reg_offset<W, OP>(i); }       \
  void kv_cpu_c::NAME##_E##S##G##S##R(kvInstruction_c *i) {                                      \
    bt_reg<W, OP>(i, (unsigned)W::get(i, i->nnn()));                                             \
  }                                                                                              \
  void kv_cpu_c::NAME##_E##S##IbM(kvInstruction_c *i) { bt_mem_imm<W, OP>(i); }                  \
  void kv_cpu_c::NAME##_E##S##IbR(kvInstruction_c *i) { bt_reg<W, OP>(i, i->Ib()); }

#define KV_BT_SIZES(NAME, OP) \
  KV_BT_HANDLERS(NAME, OP, w, w16) KV_BT_HANDLERS(NAME, OP, d, w32) KV_BT_HANDLERS(NAME, OP, q, w64)

// kv-handlers: BT_EwGwM BT_EwGwR BT_EwIbM BT_EwIbR BT_EdGdM BT_EdGdR BT_EdIbM BT_EdIbR
// kv-handlers: BT_EqGqM BT_EqGqR BT_EqIbM BT_EqIbR
KV_BT_SIZES(BT, BT_TEST)
// kv-handlers: BTS_EwGwM BTS_EwGwR BTS_EwIbM BTS_EwIbR BTS_EdGdM BTS_EdGdR BTS_EdIbM BTS_EdIbR
// kv-handlers: BTS_EqGqM BTS_EqGqR BTS_EqIbM BTS_EqIbR
KV_BT_SIZES(BTS, BT_SET)
// kv-handlers: BTR_EwGwM BTR_EwGwR BTR_EwIbM BTR_EwIbR BTR_EdGdM BTR_EdGdR BTR_EdIbM BTR_EdIbR
// kv-handlers: BTR_EqGqM BTR_EqGqR BTR_EqIbM BTR_EqIbR
KV_BT_SIZES(BTR, BT_RESET)
// kv-handlers: BTC_EwGwM BTC_EwGwR BTC_EwIbM BTC_EwIbR BTC_EdGdM BTC_EdGdR BTC_EdIbM BTC_EdIbR
// kv-handlers: BTC_EqGqM BTC_EqGqR BTC_EqIbM BTC_EqIbR
KV_BT_SIZES(BTC, BT_COMPLEMENT)
#undef KV_BT_SIZES
#undef KV_BT_HANDLERS

// ------------------------------------------------------------ BSF, BSR, POPCNT
namespace {

// A zero source sets ZF alone and leaves the destination as it was. Else the
// index is recorded as a LOGIC result (CF, OF, AF, SF read 0, PF from the
// index) with ZF written as 0.
template <class W, bool kReverse>
void bit_scan(kvInstruction_c *i) {
  const typename W::T src = W::get(i, i->rm());
  if (src == 0) {
    kv_cpu_c::assert_ZF();
    return;
  }
  const unsigned index =
      kReverse ? 63 - (unsigned)__builtin_clzll(src) : (unsigned)__builtin_ctzll(src);
  W::flags_result((typename W::T)index, W::lf_logic);
  kv_cpu_c::clear_ZF();
  W::set(i, i->nnn(), (typename W::T)index);
}

template <class W>
void popcnt(kvInstruction_c *i) {
  const typename W::T src = W::get(i, i->rm());
  kv_cpu_c::setEFlagsOSZAPC(src == 0 ? EFlagsZFMask : 0);
  W::set(i, i->nnn(), (typename W::T)__builtin_popcountll(src));
}

}  // namespace

void kv_cpu_c::BSF_GwEwR(kvInstruction_c *i) { bit_scan<w16, false>(i); }
void kv_cpu_c::BSF_GdEdR(kvInstruction_c *i) { bit_scan<w32, false>(i); }
void kv_cpu_c::BSF_GqEqR(kvInstruction_c *i) { bit_scan<w64, false>(i); }
void kv_cpu_c::BSR_GwEwR(kvInstruction_c *i) { bit_scan<w16, true>(i); }
void kv_cpu_c::BSR_GdEdR(kvInstruction_c *i) { bit_scan<w32, true>(i); }
void kv_cpu_c::BSR_GqEqR(kvInstruction_c *i) { bit_scan<w64, true>(i); }
void kv_cpu_c::POPCNT_GwEwR(kvInstruction_c *i) { popcnt<w16>(i); }
void kv_cpu_c::POPCNT_GdEdR(kvInstruction_c *i) { popcnt<w32>(i); }
void kv_cpu_c::POPCNT_GqEqR(kvInstruction_c *i) { popcnt<w64>(i); }

// ------------------------------------------------------------ SETcc
// The memory form writes only: no read of the operand comes first.
#define KV_SETCC(CC, n)                                                       \
  void kv_cpu_c::SET##CC##_EbR(kvInstruction_c *i) {                          \
    w8::set(i, i->rm(), condition(n) ? 1 : 0);                                \
  }                                                                           \
  void kv_cpu_c::SET##CC##_EbM(kvInstruction_c *i) {                          \
    const uint64_t off = i->ResolveModrm(i);                                  \
    w8::write(i->seg(), off, condition(n) ? 1 : 0);                           \
  }
// kv-handlers: SETO_EbR SETO_EbM SETNO_EbR SETNO_EbM SETB_EbR SETB_EbM SETNB_EbR SETNB_EbM
// kv-handlers: SETZ_EbR SETZ_EbM SETNZ_EbR SETNZ_EbM SETBE_EbR SETBE_EbM SETNBE_EbR SETNBE_EbM
// kv-handlers: SETS_EbR SETS_EbM SETNS_EbR SETNS_EbM SETP_EbR SETP_EbM SETNP_EbR SETNP_EbM
// kv-handlers: SETL_EbR SETL_EbM SETNL_EbR SETNL_EbM SETLE_EbR SETLE_EbM SETNLE_EbR SETNLE_EbM
KV_SETCC(O, 0)
KV_SETCC(NO, 1)
KV_SETCC(B, 2)
KV_SETCC(NB, 3)
KV_SETCC(Z, 4)
KV_SETCC(NZ, 5)
KV_SETCC(BE, 6)
KV_SETCC(NBE, 7)
KV_SETCC(S, 8)
KV_SETCC(NS, 9)
KV_SETCC(P, 10)
KV_SETCC(NP, 11)
KV_SETCC(L, 12)
KV_SETCC(NL, 13)
KV_SETCC(LE, 14)
KV_SETCC(NLE, 15)
#undef KV_SETCC

// ------------------------------------------------------------ MOVBE
namespace {
inline uint16_t bswap(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t bswap(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t bswap(uint64_t v) { return __builtin_bswap64(v); }

template <class W>
void movbe_load(kvInstruction_c *i) {
  W::set(i, i->nnn(), bswap(W::get(i, i->rm())));
}

// One handler for both ModRM forms of the store.
template <class W>
void movbe_store(kvInstruction_c *i) {
  const typename W::T v = bswap(W::get(i, i->nnn()));
  if (i->modC0()) {
    W::set(i, i->rm(), v);
    return;
  }
  const uint64_t off = i->ResolveModrm(i);
  W::write(i->seg(), off, v);
}
}  // namespace

void kv_cpu_c::MOVBE_GwEwR(kvInstruction_c *i) { movbe_load<w16>(i); }
void kv_cpu_c::MOVBE_GdEdR(kvInstruction_c *i) { movbe_load<w32>(i); }
void kv_cpu_c::MOVBE_GqEqR(kvInstruction_c *i) { movbe_load<w64>(i); }
void kv_cpu_c::MOVBE_EwGw(kvInstruction_c *i) { movbe_store<w16>(i); }
void kv_cpu_c::MOVBE_EdGd(kvInstruction_c *i) { movbe_store<w32>(i); }
void kv_cpu_c::MOVBE_EqGq(kvInstruction_c *i) { movbe_store<w64>(i); }
