// String instructions MOVS, CMPS, SCAS, LODS and STOS. One element handler
// per element size and address size moves or compares one element; the
// wrapper the opcode table selects hands it to the repeat drivers, which run
// one element per pass of the main loop so every hook sees each one. REP
// MOVS and STOS with nothing to see their boundaries run their elements
// back to back (rep_block below).
#include <algorithm>
#include <cstring>

#include "core/sal/kavro/kavro_hooks.h"
#include "cpu/access.h"
#include "cpu/cpu.h"
#include "cpu/icache.h"
#include "cpu/instr.h"
#include "cpu/operands.h"
#include "cpu/rep_boundary.h"
#include "cpu/string_index.h"
#include "kv_main.h"
#include "pc_system.h"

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

// ------------------------------------------------------------ REP blocks
// Between two iterations the REP driver passes an instruction boundary; when
// nothing can act there (no request, listener, debugger or instruction log,
// nothing pending for the event handler, no timer due, the same trace next)
// it only ticks. An element that the TLB serves directly through the
// accessors' fast paths (no memory listener, cached segment rights, a hit,
// no cached code written) changes none of that either, so after one test
// the elements follow one another, each boundary with its tick. The first
// element that the fast paths refuse goes to the driver, which runs it and
// the rest in full. What the guest and the framework observe is the same.

// The accessors' fast paths of mem_read and mem_write: false, with nothing
// done, where the full accessor is needed.
template <unsigned A, class W>
inline bool fast_read(unsigned s, uint64_t off, typename W::T *v) {
  if (use64<A, W>()) return kv_access::read64_fast(s, off, KV_READ, v);
  return kv_access::read32_fast(s, (uint32_t)off, KV_READ, v);
}

template <unsigned A, class W>
inline bool fast_write(unsigned s, uint64_t off, typename W::T v) {
  if (use64<A, W>()) return kv_access::write64_fast(s, off, v);
  return kv_access::write32_fast(s, (uint32_t)off, v);
}

// One element of MOVS (or STOS) through the fast paths; the indexes step
// only when both accesses were done.
template <class W, unsigned A, bool STORE>
inline bool element_fast(kvInstruction_c *i) {
  typename W::T v;
  if (STORE)
    v = acc<W>(i);
  else if (!fast_read<A, W>(i->seg(), kv_string_index<A>(KV_64BIT_REG_RSI), &v))
    return false;
  if (!fast_write<A, W>(KV_SEG_REG_ES, kv_string_index<A>(KV_64BIT_REG_RDI), v)) return false;
  if (!STORE) kv_string_advance<A, W::bits / 8>(KV_64BIT_REG_RSI);
  kv_string_advance<A, W::bits / 8>(KV_64BIT_REG_RDI);
  return true;
}

// Elements that follow one another in one page, upwards or (DF set)
// downwards: the host address of the first and, in *n, how many of at most
// *n the fast path would serve in a row (the cached segment rights and
// limit, no wrap of the index, no page crossing, an entry that allows the
// access, no cached code written); null where the first element is not
// served so. A TLB miss is translated as the element's slow path would
// translate it (the same walk, fault and fill), after the tests that come
// before the walk there; the caller translates in the elements' order of
// access, so the TLB ends as element by element.
template <class W, unsigned A>
inline uint8_t *span_host(unsigned s, uint64_t off, bool write, bool down, uint64_t *n) {
  const unsigned size = W::bits / 8;
  uint64_t laddr;
  if (A == 32)
    *n = std::min<uint64_t>(*n, down ? off / size + 1 : ((KV_CONST64(1) << 32) - off) / size);
  if (use64<A, W>()) {
    laddr = kv_cpu_c::get_laddr64(s, off);
    if (!kv_access::is_canonical(laddr) || !kv_access::is_canonical(laddr + size - 1))
      return nullptr;
  } else {
    const kv_segment_reg_t *seg = &kv_cpu.sregs[s];
    if (!(seg->cache.valid & (write ? SegAccessWOK : SegAccessROK))) return nullptr;
    // Cached rights mean a limit of at least 15: no wrap here.
    const uint32_t last = seg->cache.u.segment.limit_scaled - (size - 1);
    if (off > last) return nullptr;
    if (!down) *n = std::min<uint64_t>(*n, (last - off) / size + 1);
    laddr = kv_cpu_c::get_laddr32(s, (uint32_t)off);
  }
  const unsigned in_page = (unsigned)(laddr & 0xfff);
  if (in_page + size > 0x1000) return nullptr;
  *n = std::min<uint64_t>(*n, down ? in_page / size + 1 : (0x1000 - in_page) / size);
  const unsigned rw = write ? KV_WRITE : KV_READ;
  kv_TLB_entry *e = kv_access::hit_fast(laddr, size, rw);
  if (e == nullptr) {
    if (kv_cpu.alignment_check_mask & laddr & (size - 1)) return nullptr;
    kv_cpu_c::translate_linear(laddr, kv_cpu_c::get_cpl(), rw);
    e = kv_access::hit_fast(laddr, size, rw);
    if (e == nullptr) return nullptr;
  }
  return kv_tlb_host(e, laddr);
}

// MOVS or STOS over a span of elements (two or more) that the fast path
// would serve one by one, with the ticks of the boundaries between them:
// what element by element leaves, also where source and destination
// overlap, then only when the copy never reads what it wrote. The number
// of elements done, 0 for none.
template <class W, unsigned A, bool STORE>
inline uint64_t span_fast(kvInstruction_c *i, uint64_t count) {
  const unsigned size = W::bits / 8;
  if (A == 16) return 0;
  const bool down = kv_cpu_c::get_DF() != 0;
  uint64_t n = std::min<uint64_t>(count, kv_pc_system.ticks_without_timers() + 1);
  if (n < 2) return 0;
  const uint64_t si = kv_string_index<A>(KV_64BIT_REG_RSI);
  const uint64_t di = kv_string_index<A>(KV_64BIT_REG_RDI);
  // The source first, as each element reads it first.
  uint8_t *src = nullptr;
  if (!STORE && (src = span_host<W, A>(i->seg(), si, false, down, &n)) == nullptr) return 0;
  uint8_t *dst = span_host<W, A>(KV_SEG_REG_ES, di, true, down, &n);
  if (dst == nullptr || n < 2) return 0;
  const uint64_t bytes = n * size;
  // The lowest byte of each block.
  uint8_t *dst_lo = down ? dst - (bytes - size) : dst;
  if (STORE) {
    const typename W::T v = acc<W>(i);
    if (size == 1) {
      memset(dst_lo, (int)v, bytes);
    } else {
      for (uint64_t k = 0; k < n; k++) memcpy(dst_lo + k * size, &v, size);
    }
  } else {
    uint8_t *src_lo = down ? src - (bytes - size) : src;
    // Upwards the destination must not lie above the source within the
    // block, downwards not below it.
    if (down ? (dst_lo < src_lo && dst_lo + bytes > src_lo)
             : (dst_lo > src_lo && dst_lo < src_lo + bytes))
      return 0;
    memmove(dst_lo, src_lo, bytes);
  }
  const uint64_t step = down ? (uint64_t)0 - bytes : bytes;
  kv_gen_reg_t &rsi = reg(KV_64BIT_REG_RSI);
  kv_gen_reg_t &rdi = reg(KV_64BIT_REG_RDI);
  kv_gen_reg_t &rcx = reg(KV_64BIT_REG_RCX);
  if (!STORE) rsi.rrx = A == 32 ? (uint32_t)(si + step) : si + step;
  rdi.rrx = A == 32 ? (uint32_t)(di + step) : di + step;
  rcx.rrx = A == 32 ? (uint32_t)(count - n) : count - n;
  // The boundaries between them, each with its tick and the driver's entry
  // hook, as the driver takes them.
  for (uint64_t k = 1; k < n; k++) {
    kv_pc_system.tick1_without_timers();
    tesk::reset_async_event(&kv_cpu);
  }
  return n;
}

template <unsigned A>
inline uint64_t block_count() {
  return kv_string_index<A>(KV_64BIT_REG_RCX);
}

// The driver's decrement: a 32-bit count is written zero-extended.
template <unsigned A>
inline uint64_t block_decrement() {
  kv_gen_reg_t &rcx = reg(KV_64BIT_REG_RCX);
  if (A == 64) return --rcx.rrx;
  if (A == 32) return rcx.rrx = (uint32_t)(rcx.dword.erx - 1);
  return --rcx.word.rx;
}

// Whether every boundary of this pass would be quiet but for its tick. Some
// cases the driver takes quietly are left to it (a memory listener, an
// event word set before the instruction).
inline bool block_boundaries_quiet(kvInstruction_c *i) {
  if (kv_cpu.async_event > 1 || (tesk::listening_kinds & tesk::LISTENING_MEMORY)) return false;
  // The block writes no cached code, so the next trace stays as it is.
  return kv_rep_boundary_unwatched() && kv_rep_trace_unchanged(i);
}

// Without REP the instruction still passes the repeat driver's entry hook,
// whose bit in the event word ends the trace so that a next iteration meets
// the per-instruction hooks again. There is no next iteration: while the
// word held nothing before and the event handler finds nothing to serve,
// that bit would only end the trace, the handler clearing it. The loop
// takes every request, listener change and breakpoint after the element as
// after any instruction (none can arise inside it while no memory listener
// runs), and a store into the running trace's code or a device's event
// ends the trace as it would anyway. So the hook runs, its bit is taken
// back at once, and the trace goes on.
inline bool lone_element_quiet(kvInstruction_c *i) {
  return !i->repUsedL() && kv_cpu.async_event == 0 &&
         !(tesk::listening_kinds & tesk::LISTENING_MEMORY) && !kv_dbg.gdbstub_enabled &&
         !kv_cpu.trace && kv_nothing_pending();
}

inline void lone_entry() {
  tesk::reset_async_event(&kv_cpu);
  if (kv_cpu.async_event == 1) kv_cpu.async_event = 0;
}

// A lone element through the accessors' fast paths (false, with nothing
// done, where the full element is needed), one per instruction family.
struct lone_movs {
  template <class W, unsigned A>
  static bool fast(kvInstruction_c *i) { return element_fast<W, A, false>(i); }
};
struct lone_stos {
  template <class W, unsigned A>
  static bool fast(kvInstruction_c *i) { return element_fast<W, A, true>(i); }
};
struct lone_lods {
  template <class W, unsigned A>
  static bool fast(kvInstruction_c *i) {
    typename W::T v;
    if (!fast_read<A, W>(i->seg(), kv_string_index<A>(KV_64BIT_REG_RSI), &v)) return false;
    W::set(i, KV_64BIT_REG_RAX, v);
    kv_string_advance<A, W::bits / 8>(KV_64BIT_REG_RSI);
    return true;
  }
};
struct lone_scas {
  template <class W, unsigned A>
  static bool fast(kvInstruction_c *i) {
    typename W::T dst;
    if (!fast_read<A, W>(KV_SEG_REG_ES, kv_string_index<A>(KV_64BIT_REG_RDI), &dst)) return false;
    const typename W::T a = acc<W>(i);
    W::flags(a, dst, (typename W::T)(a - dst), W::lf_sub);
    kv_string_advance<A, W::bits / 8>(KV_64BIT_REG_RDI);
    return true;
  }
};
struct lone_cmps {
  template <class W, unsigned A>
  static bool fast(kvInstruction_c *i) {
    typename W::T src, dst;
    if (!fast_read<A, W>(i->seg(), kv_string_index<A>(KV_64BIT_REG_RSI), &src) ||
        !fast_read<A, W>(KV_SEG_REG_ES, kv_string_index<A>(KV_64BIT_REG_RDI), &dst))
      return false;
    W::flags(src, dst, (typename W::T)(src - dst), W::lf_sub);
    kv_string_advance<A, W::bits / 8>(KV_64BIT_REG_RSI);
    kv_string_advance<A, W::bits / 8>(KV_64BIT_REG_RDI);
    return true;
  }
};

// The element of the address size, as the drivers pick it: the fast one,
// else the element handler.
template <class OP, class W>
inline void lone_element(kvInstruction_c *i, kv_element_t e16, kv_element_t e32, kv_element_t e64,
                         unsigned which) {
  lone_entry();
  if (i->as64L()) {
    if (!OP::template fast<W, 64>(i)) e64(i);
  } else if (i->as32L() || !e16) {
    if (!OP::template fast<W, 32>(i)) e32(i);
    clear_upper(which);
  } else {
    if (!OP::template fast<W, 16>(i)) e16(i);
  }
}

// REP MOVS or STOS at address size A: true when the block ran the pass (to
// its end or to a boundary that must be taken the long way), false when the
// driver runs it.
template <class W, unsigned A, bool STORE>
inline bool rep_block(kvInstruction_c *i, kv_element_t element) {
  if (!i->repUsedL() || !block_boundaries_quiet(i)) return false;
  tesk::reset_async_event(&kv_cpu);
  if (block_count<A>() == 0) return true;
  // Each iteration after the first stands for the next pass's instruction.
  if (tesk::listening_kinds & tesk::LISTENING_BREAKPOINT) tesk::breakpoint_instruction = i;
  for (;;) {
    if (const uint64_t count = block_count<A>(); count > 1 && span_fast<W, A, STORE>(i, count)) {
      if (block_count<A>() == 0) return true;
    } else if (KV_LIKELY((element_fast<W, A, STORE>(i)))) {
      if (block_decrement<A>() == 0) return true;
    } else {
      // The full element may fault (unwinding as from the driver), reach a
      // device or write cached code: its boundary is tested afresh.
      element(i);
      if (block_decrement<A>() == 0) return true;
      if (!block_boundaries_quiet(i)) break;
    }
    // The boundary: quiet but for a timer due at its tick, which the next
    // pass of the main loop fires.
    if (!kv_pc_system.tick1_without_timers()) break;
    tesk::reset_async_event(&kv_cpu);
  }
  // Another pass runs the rest: the instruction starts again.
  kv_cpu.set_rip(kv_cpu.prev_rip);
  kv_cpu.async_event |= KV_ASYNC_EVENT_STOP_TRACE;
  return true;
}

// The block form of a wrapper: the element handler of the address size.
template <class W, bool STORE>
__attribute__((noinline)) void rep_block_driver(kvInstruction_c *i, kv_element_t e16,
                                                kv_element_t e32, kv_element_t e64,
                                                unsigned which) {
  if (i->as64L()) {
    if (!rep_block<W, 64, STORE>(i, e64)) kv_cpu_c::repeat(i, e64);
  } else if (i->as32L() || !e16) {
    if (!rep_block<W, 32, STORE>(i, e32)) kv_cpu_c::repeat(i, e32);
    clear_upper(which);
  } else {
    if (!rep_block<W, 16, STORE>(i, e16)) kv_cpu_c::repeat(i, e16);
  }
}

// A lone element ahead of the drivers, whose frames it does without.
template <class OP, class W, bool STORE>
inline void rep_block_wrapper(kvInstruction_c *i, kv_element_t e16, kv_element_t e32,
                              kv_element_t e64, unsigned which) {
  if (KV_LIKELY(lone_element_quiet(i)))
    lone_element<OP, W>(i, e16, e32, e64, which);
  else
    rep_block_driver<W, STORE>(i, e16, e32, e64, which);
}

// The wrapper: the element handler of the address size through the plain
// or the ZF-ending driver. e16 is null for qwords (no 16-bit addressing).
template <bool ZF>
inline void rep_driver(kvInstruction_c *i, kv_element_t e16, kv_element_t e32, kv_element_t e64,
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

template <class OP, class W, bool ZF>
inline void rep_wrapper(kvInstruction_c *i, kv_element_t e16, kv_element_t e32, kv_element_t e64,
                        unsigned which) {
  if (KV_LIKELY(lone_element_quiet(i)))
    lone_element<OP, W>(i, e16, e32, e64, which);
  else
    rep_driver<ZF>(i, e16, e32, e64, which);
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
#define KV_STR_WRAP(name, op, W, zf, e16, e32, e64, which)  \
  void kv_cpu_c::REP_##name(kvInstruction_c *i) {            \
    rep_wrapper<lone_##op, W, zf>(i, e16, e32, e64, which);  \
  }
#define KV_STR_WRAP3(name, op, W, zf, pfx, sfx, which) \
  KV_STR_WRAP(name, op, W, zf, pfx##16_##sfx, pfx##32_##sfx, pfx##64_##sfx, which)

#define KV_STR_BLOCK(name, op, W, store, e16, e32, e64, which)          \
  void kv_cpu_c::REP_##name(kvInstruction_c *i) {                       \
    rep_block_wrapper<lone_##op, W, store>(i, e16, e32, e64, which);    \
  }
#define KV_STR_BLOCK3(name, op, W, store, pfx, sfx, which) \
  KV_STR_BLOCK(name, op, W, store, pfx##16_##sfx, pfx##32_##sfx, pfx##64_##sfx, which)

KV_STR_BLOCK3(MOVSB_XbYb, movs, w8, false, MOVSB, XbYb, KV_STR_SI | KV_STR_DI)
KV_STR_BLOCK3(MOVSW_XwYw, movs, w16, false, MOVSW, XwYw, KV_STR_SI | KV_STR_DI)
KV_STR_BLOCK3(MOVSD_XdYd, movs, w32, false, MOVSD, XdYd, KV_STR_SI | KV_STR_DI)
KV_STR_BLOCK(MOVSQ_XqYq, movs, w64, false, nullptr, MOVSQ32_XqYq, MOVSQ64_XqYq,
             KV_STR_SI | KV_STR_DI)
KV_STR_WRAP3(CMPSB_XbYb, cmps, w8, true, CMPSB, XbYb, KV_STR_SI | KV_STR_DI)
KV_STR_WRAP3(CMPSW_XwYw, cmps, w16, true, CMPSW, XwYw, KV_STR_SI | KV_STR_DI)
KV_STR_WRAP3(CMPSD_XdYd, cmps, w32, true, CMPSD, XdYd, KV_STR_SI | KV_STR_DI)
KV_STR_WRAP(CMPSQ_XqYq, cmps, w64, true, nullptr, CMPSQ32_XqYq, CMPSQ64_XqYq,
            KV_STR_SI | KV_STR_DI)
KV_STR_WRAP3(SCASB_ALXb, scas, w8, true, SCASB, ALXb, KV_STR_DI)
KV_STR_WRAP3(SCASW_AXXw, scas, w16, true, SCASW, AXXw, KV_STR_DI)
KV_STR_WRAP3(SCASD_EAXXd, scas, w32, true, SCASD, EAXXd, KV_STR_DI)
KV_STR_WRAP(SCASQ_RAXXq, scas, w64, true, nullptr, SCASQ32_RAXXq, SCASQ64_RAXXq, KV_STR_DI)
KV_STR_WRAP3(LODSB_ALXb, lods, w8, false, LODSB, ALXb, KV_STR_SI)
KV_STR_WRAP3(LODSW_AXXw, lods, w16, false, LODSW, AXXw, KV_STR_SI)
KV_STR_WRAP3(LODSD_EAXXd, lods, w32, false, LODSD, EAXXd, KV_STR_SI)
KV_STR_WRAP(LODSQ_RAXXq, lods, w64, false, nullptr, LODSQ32_RAXXq, LODSQ64_RAXXq, KV_STR_SI)
KV_STR_BLOCK3(STOSB_YbAL, stos, w8, true, STOSB, YbAL, KV_STR_DI)
KV_STR_BLOCK3(STOSW_YwAX, stos, w16, true, STOSW, YwAX, KV_STR_DI)
KV_STR_BLOCK3(STOSD_YdEAX, stos, w32, true, STOSD, YdEAX, KV_STR_DI)
KV_STR_BLOCK(STOSQ_YqRAX, stos, w64, true, nullptr, STOSQ32_YqRAX, STOSQ64_YqRAX, KV_STR_DI)
#undef KV_STR_BLOCK3
#undef KV_STR_BLOCK
#undef KV_STR_WRAP3
#undef KV_STR_WRAP
