// String instructions MOVS, CMPS, SCAS, LODS and STOS. One element handler
// per element size and address size moves or compares one element; the
// wrapper the opcode table selects hands it to the repeat drivers, which run
// one element per pass of the main loop so every hook sees each one.
#include "cpu/cpu.h"
#include "cpu/instr.h"
#include "cpu/operands.h"
#include "cpu/string_index.h"

using namespace kv_ops;

namespace {

inline kv_gen_reg_t &reg(unsigned r) { return kv_cpu.gen_reg[r]; }

// The 16-bit handlers use the 32-bit-offset accessors, the 32-bit ones the
// accessor of the mode, the 64-bit ones and every qword the 64-bit ones.
template <unsigned A, class W>
inline bool use64() {
  return A == 64 || W::bits == 64 || (A == 32 && long64());
}

template <unsigned A, class W>
inline typename W::T mem_read(unsigned s, uint64_t off) {
  typedef typename W::T T;
  const bool a64 = use64<A, W>();
  if (W::bits == 8)
    return (T)(a64 ? kv_cpu_c::read_virtual_byte_64(s, off)
                   : kv_cpu_c::read_virtual_byte_32(s, (uint32_t)off));
  if (W::bits == 16)
    return (T)(a64 ? kv_cpu_c::read_virtual_word_64(s, off)
                   : kv_cpu_c::read_virtual_word_32(s, (uint32_t)off));
  if (W::bits == 32)
    return (T)(a64 ? kv_cpu_c::read_virtual_dword_64(s, off)
                   : kv_cpu_c::read_virtual_dword_32(s, (uint32_t)off));
  return (T)kv_cpu_c::read_virtual_qword_64(s, off);
}

template <unsigned A, class W>
inline void mem_write(unsigned s, uint64_t off, typename W::T v) {
  const bool a64 = use64<A, W>();
  if (W::bits == 8) {
    if (a64)
      kv_cpu_c::write_virtual_byte_64(s, off, (uint8_t)v);
    else
      kv_cpu_c::write_virtual_byte_32(s, (uint32_t)off, (uint8_t)v);
  } else if (W::bits == 16) {
    if (a64)
      kv_cpu_c::write_virtual_word_64(s, off, (uint16_t)v);
    else
      kv_cpu_c::write_virtual_word_32(s, (uint32_t)off, (uint16_t)v);
  } else if (W::bits == 32) {
    if (a64)
      kv_cpu_c::write_virtual_dword_64(s, off, (uint32_t)v);
    else
      kv_cpu_c::write_virtual_dword_32(s, (uint32_t)off, (uint32_t)v);
  } else {
    kv_cpu_c::write_virtual_qword_64(s, off, (uint64_t)v);
  }
}

// Each element: every access first, the indexes only when all succeeded.
template <class W, unsigned A>
inline void movs(kvInstruction_c *i) {
  const typename W::T v = mem_read<A, W>(i->seg(), kv_string_index<A>(KV_64BIT_REG_RSI));
  mem_write<A, W>(KV_SEG_REG_ES, kv_string_index<A>(KV_64BIT_REG_RDI), v);
  kv_string_advance<A, W::bits / 8>(KV_64BIT_REG_RSI);
  kv_string_advance<A, W::bits / 8>(KV_64BIT_REG_RDI);
}

template <class W, unsigned A>
inline void cmps(kvInstruction_c *i) {
  const typename W::T src = mem_read<A, W>(i->seg(), kv_string_index<A>(KV_64BIT_REG_RSI));
  const typename W::T dst = mem_read<A, W>(KV_SEG_REG_ES, kv_string_index<A>(KV_64BIT_REG_RDI));
  W::flags(src, dst, (typename W::T)(src - dst), W::lf_sub);
  kv_string_advance<A, W::bits / 8>(KV_64BIT_REG_RSI);
  kv_string_advance<A, W::bits / 8>(KV_64BIT_REG_RDI);
}

template <class W, unsigned A>
inline void scas(kvInstruction_c *i) {
  const typename W::T a = acc<W>(i);
  const typename W::T dst = mem_read<A, W>(KV_SEG_REG_ES, kv_string_index<A>(KV_64BIT_REG_RDI));
  W::flags(a, dst, (typename W::T)(a - dst), W::lf_sub);
  kv_string_advance<A, W::bits / 8>(KV_64BIT_REG_RDI);
}

template <class W, unsigned A>
inline void lods(kvInstruction_c *i) {
  const typename W::T v = mem_read<A, W>(i->seg(), kv_string_index<A>(KV_64BIT_REG_RSI));
  W::set(i, KV_64BIT_REG_RAX, v);
  kv_string_advance<A, W::bits / 8>(KV_64BIT_REG_RSI);
}

// The destination is ES whatever the prefix.
template <class W, unsigned A>
inline void stos(kvInstruction_c *i) {
  mem_write<A, W>(KV_SEG_REG_ES, kv_string_index<A>(KV_64BIT_REG_RDI), acc<W>(i));
  kv_string_advance<A, W::bits / 8>(KV_64BIT_REG_RDI);
}

// Which index registers lose their upper half after a 32-bit-address pass.
enum : unsigned { KV_STR_SI = 1, KV_STR_DI = 2 };

inline void clear_upper(unsigned which) {
  if (which & KV_STR_SI) reg(KV_64BIT_REG_RSI).rrx = reg(KV_64BIT_REG_RSI).dword.erx;
  if (which & KV_STR_DI) reg(KV_64BIT_REG_RDI).rrx = reg(KV_64BIT_REG_RDI).dword.erx;
}

typedef void (*kv_element_t)(kvInstruction_c *);

// The wrapper: the element handler of the address size through the plain
// or the ZF-ending driver. e16 is null for qwords (no 16-bit addressing).
template <bool ZF>
inline void rep_wrapper(kvInstruction_c *i, kv_element_t e16, kv_element_t e32, kv_element_t e64,
                        unsigned which) {
  void (*drive)(kvInstruction_c *, kv_element_t) = ZF ? kv_cpu_c::repeat_ZF : kv_cpu_c::repeat;
  if (i->as64L()) {
    drive(i, e64);
  } else if (i->as32L() || !e16) {
    drive(i, e32);
    clear_upper(which);
  } else {
    drive(i, e16);
  }
}

}  // namespace

// ------------------------------------------------------------ element handlers
#define KV_STR_ELEM(name, op, W, A) \
  void kv_cpu_c::name(kvInstruction_c *i) { op<W, A>(i); }

KV_STR_ELEM(MOVSB16_XbYb, movs, w8, 16)
KV_STR_ELEM(MOVSB32_XbYb, movs, w8, 32)
KV_STR_ELEM(MOVSB64_XbYb, movs, w8, 64)
KV_STR_ELEM(MOVSW16_XwYw, movs, w16, 16)
KV_STR_ELEM(MOVSW32_XwYw, movs, w16, 32)
KV_STR_ELEM(MOVSW64_XwYw, movs, w16, 64)
KV_STR_ELEM(MOVSD16_XdYd, movs, w32, 16)
KV_STR_ELEM(MOVSD32_XdYd, movs, w32, 32)
KV_STR_ELEM(MOVSD64_XdYd, movs, w32, 64)
KV_STR_ELEM(MOVSQ32_XqYq, movs, w64, 32)
KV_STR_ELEM(MOVSQ64_XqYq, movs, w64, 64)

KV_STR_ELEM(CMPSB16_XbYb, cmps, w8, 16)
KV_STR_ELEM(CMPSB32_XbYb, cmps, w8, 32)
KV_STR_ELEM(CMPSB64_XbYb, cmps, w8, 64)
KV_STR_ELEM(CMPSW16_XwYw, cmps, w16, 16)
KV_STR_ELEM(CMPSW32_XwYw, cmps, w16, 32)
KV_STR_ELEM(CMPSW64_XwYw, cmps, w16, 64)
KV_STR_ELEM(CMPSD16_XdYd, cmps, w32, 16)
KV_STR_ELEM(CMPSD32_XdYd, cmps, w32, 32)
KV_STR_ELEM(CMPSD64_XdYd, cmps, w32, 64)
KV_STR_ELEM(CMPSQ32_XqYq, cmps, w64, 32)
KV_STR_ELEM(CMPSQ64_XqYq, cmps, w64, 64)

KV_STR_ELEM(SCASB16_ALXb, scas, w8, 16)
KV_STR_ELEM(SCASB32_ALXb, scas, w8, 32)
KV_STR_ELEM(SCASB64_ALXb, scas, w8, 64)
KV_STR_ELEM(SCASW16_AXXw, scas, w16, 16)
KV_STR_ELEM(SCASW32_AXXw, scas, w16, 32)
KV_STR_ELEM(SCASW64_AXXw, scas, w16, 64)
KV_STR_ELEM(SCASD16_EAXXd, scas, w32, 16)
KV_STR_ELEM(SCASD32_EAXXd, scas, w32, 32)
KV_STR_ELEM(SCASD64_EAXXd, scas, w32, 64)
KV_STR_ELEM(SCASQ32_RAXXq, scas, w64, 32)
KV_STR_ELEM(SCASQ64_RAXXq, scas, w64, 64)

KV_STR_ELEM(LODSB16_ALXb, lods, w8, 16)
KV_STR_ELEM(LODSB32_ALXb, lods, w8, 32)
KV_STR_ELEM(LODSB64_ALXb, lods, w8, 64)
KV_STR_ELEM(LODSW16_AXXw, lods, w16, 16)
KV_STR_ELEM(LODSW32_AXXw, lods, w16, 32)
KV_STR_ELEM(LODSW64_AXXw, lods, w16, 64)
KV_STR_ELEM(LODSD16_EAXXd, lods, w32, 16)
KV_STR_ELEM(LODSD32_EAXXd, lods, w32, 32)
KV_STR_ELEM(LODSD64_EAXXd, lods, w32, 64)
KV_STR_ELEM(LODSQ32_RAXXq, lods, w64, 32)
KV_STR_ELEM(LODSQ64_RAXXq, lods, w64, 64)

KV_STR_ELEM(STOSB16_YbAL, stos, w8, 16)
KV_STR_ELEM(STOSB32_YbAL, stos, w8, 32)
KV_STR_ELEM(STOSB64_YbAL, stos, w8, 64)
KV_STR_ELEM(STOSW16_YwAX, stos, w16, 16)
KV_STR_ELEM(STOSW32_YwAX, stos, w16, 32)
KV_STR_ELEM(STOSW64_YwAX, stos, w16, 64)
KV_STR_ELEM(STOSD16_YdEAX, stos, w32, 16)
KV_STR_ELEM(STOSD32_YdEAX, stos, w32, 32)
KV_STR_ELEM(STOSD64_YdEAX, stos, w32, 64)
KV_STR_ELEM(STOSQ32_YqRAX, stos, w64, 32)
KV_STR_ELEM(STOSQ64_YqRAX, stos, w64, 64)
#undef KV_STR_ELEM

// ------------------------------------------------------------ wrappers
// kv-handlers: REP_MOVSB_XbYb REP_MOVSW_XwYw REP_MOVSD_XdYd REP_MOVSQ_XqYq
// kv-handlers: REP_CMPSB_XbYb REP_CMPSW_XwYw REP_CMPSD_XdYd REP_CMPSQ_XqYq
// kv-handlers: REP_SCASB_ALXb REP_SCASW_AXXw REP_SCASD_EAXXd REP_SCASQ_RAXXq
// kv-handlers: REP_LODSB_ALXb REP_LODSW_AXXw REP_LODSD_EAXXd REP_LODSQ_RAXXq
// kv-handlers: REP_STOSB_YbAL REP_STOSW_YwAX REP_STOSD_YdEAX REP_STOSQ_YqRAX
#define KV_STR_WRAP(name, zf, e16, e32, e64, which) \
  void kv_cpu_c::REP_##name(kvInstruction_c *i) { rep_wrapper<zf>(i, e16, e32, e64, which); }
#define KV_STR_WRAP3(name, zf, pfx, sfx, which)                                        \
  KV_STR_WRAP(name, zf, pfx##16_##sfx, pfx##32_##sfx, pfx##64_##sfx, which)

KV_STR_WRAP3(MOVSB_XbYb, false, MOVSB, XbYb, KV_STR_SI | KV_STR_DI)
KV_STR_WRAP3(MOVSW_XwYw, false, MOVSW, XwYw, KV_STR_SI | KV_STR_DI)
KV_STR_WRAP3(MOVSD_XdYd, false, MOVSD, XdYd, KV_STR_SI | KV_STR_DI)
KV_STR_WRAP(MOVSQ_XqYq, false, nullptr, MOVSQ32_XqYq, MOVSQ64_XqYq, KV_STR_SI | KV_STR_DI)
KV_STR_WRAP3(CMPSB_XbYb, true, CMPSB, XbYb, KV_STR_SI | KV_STR_DI)
KV_STR_WRAP3(CMPSW_XwYw, true, CMPSW, XwYw, KV_STR_SI | KV_STR_DI)
KV_STR_WRAP3(CMPSD_XdYd, true, CMPSD, XdYd, KV_STR_SI | KV_STR_DI)
KV_STR_WRAP(CMPSQ_XqYq, true, nullptr, CMPSQ32_XqYq, CMPSQ64_XqYq, KV_STR_SI | KV_STR_DI)
KV_STR_WRAP3(SCASB_ALXb, true, SCASB, ALXb, KV_STR_DI)
KV_STR_WRAP3(SCASW_AXXw, true, SCASW, AXXw, KV_STR_DI)
KV_STR_WRAP3(SCASD_EAXXd, true, SCASD, EAXXd, KV_STR_DI)
KV_STR_WRAP(SCASQ_RAXXq, true, nullptr, SCASQ32_RAXXq, SCASQ64_RAXXq, KV_STR_DI)
KV_STR_WRAP3(LODSB_ALXb, false, LODSB, ALXb, KV_STR_SI)
KV_STR_WRAP3(LODSW_AXXw, false, LODSW, AXXw, KV_STR_SI)
KV_STR_WRAP3(LODSD_EAXXd, false, LODSD, EAXXd, KV_STR_SI)
KV_STR_WRAP(LODSQ_RAXXq, false, nullptr, LODSQ32_RAXXq, LODSQ64_RAXXq, KV_STR_SI)
KV_STR_WRAP3(STOSB_YbAL, false, STOSB, YbAL, KV_STR_DI)
KV_STR_WRAP3(STOSW_YwAX, false, STOSW, YwAX, KV_STR_DI)
KV_STR_WRAP3(STOSD_YdEAX, false, STOSD, YdEAX, KV_STR_DI)
KV_STR_WRAP(STOSQ_YqRAX, false, nullptr, STOSQ32_YqRAX, STOSQ64_YqRAX, KV_STR_DI)
#undef KV_STR_WRAP3
#undef KV_STR_WRAP
