// Data transfer without flag changes: MOV in every encoding, MOV from a
// segment register, LEA, MOVZX/MOVSX/MOVSXD, XCHG, CMOVcc, XLAT and BSWAP.
// MOV to a segment register (MOV_SwEw) needs segment loading and stays bound
// to #UD until that exists.
#include "cpu/cpu.h"
#include "cpu/instr.h"
#include "cpu/operands.h"

using namespace kv_ops;

namespace {

// Implements the handlers that move data between registers, memory and immediates. The templates
// take a width type that supplies register and memory access, so one body serves several operand
// sizes and the handlers mostly just choose the types. Memory forms usually go through at_offset,
// which runs a body on a computed offset; the table at the end offers the same bodies by form.
// Loads try an inlined fast read first and fall back to a full read out of line. A register is
// written after the memory access it depends on, so a faulting access leaves it unchanged.
template <class W>
inline void mov_reg(kvInstruction_c *i) {
  W::set(i, i->nnn(), W::get(i, i->rm()));
}
// The body takes a ready offset and computes no address, which lets both the general handler and
// the form table use it.
template <class W>
KV_OPS_INLINE void mov_store_at(kvInstruction_c *i, uint64_t off) {
  W::write(i->seg(), off, W::get(i, i->nnn()));
}
// General entry for a store: at_offset supplies the offset and mov_store_at does the work.
template <class W>
inline void mov_store(kvInstruction_c *i) {
  at_offset<mov_store_at<W>>(i);
}
// Slow path of mov_load_at. It repeats the whole read through the full accessor, and being
// noinline keeps that code out of each inlined fast path.
template <class W>
__attribute__((noinline)) void mov_load_full(kvInstruction_c *i, uint64_t off) {
  W::set(i, i->nnn(), W::read(i->seg(), off));
}
// The accessor's common case inline, the rest out of line by a tail call.
template <class W>
KV_OPS_INLINE void mov_load_at(kvInstruction_c *i, uint64_t off) {
  typename W::T v;
  // v holds a usable value only when read_fast returns true. Otherwise nothing has been written
  // yet, so the full version can start over from the same offset.
  if (KV_UNLIKELY(!W::read_fast(i->seg(), off, &v))) return mov_load_full<W>(i, off);
  W::set(i, i->nnn(), v);
}
// General entry for a load, the counterpart of mov_store.
template <class W>
inline void mov_load(kvInstruction_c *i) {
  at_offset<mov_load_at<W>>(i);
}
// Stores the immediate in the form W::imm gives for this width; the register field nnn plays no
// part.
template <class W>
KV_OPS_INLINE void mov_store_imm_at(kvInstruction_c *i, uint64_t off) {
  W::write(i->seg(), off, W::imm(i));
}
// General entry for storing an immediate, built like mov_store.
template <class W>
inline void mov_store_imm(kvInstruction_c *i) {
  at_offset<mov_store_imm_at<W>>(i);
}

// Extending moves: D is the destination width, S the source width.
template <class D, class S, bool kSigned>
inline typename D::T extend(typename S::T v) {
  // The order of the casts matters: the value becomes signed at the source width, is widened as
  // signed, and only then turns into the unsigned result. From w8 to w16, 0x80 becomes 0xFF80 here
  // and 0x0080 in the unsigned case below.
  if (kSigned) return (typename D::T)(typename D::S)(typename S::S)v;
  return (typename D::T)v;
}
// The source is read at its own width S, so higher bits of the source register never enter the
// result.
template <class D, class S, bool kSigned>
inline void movx_reg(kvInstruction_c *i) {
  D::set(i, i->nnn(), extend<D, S, kSigned>(S::get(i, i->rm())));
}
// Slow path of movx_mem_at, which redoes the read with the full accessor and extends the result in
// the same way.
template <class D, class S, bool kSigned>
__attribute__((noinline)) void movx_mem_full(kvInstruction_c *i, uint64_t off) {
  D::set(i, i->nnn(), extend<D, S, kSigned>(S::read(i->seg(), off)));
}
// Only S bytes are read from memory whatever the destination width, so a byte source at the very
// end of a segment does not touch what follows.
template <class D, class S, bool kSigned>
KV_OPS_INLINE void movx_mem_at(kvInstruction_c *i, uint64_t off) {
  typename S::T v;
  if (KV_UNLIKELY(!S::read_fast(i->seg(), off, &v))) return movx_mem_full<D, S, kSigned>(i, off);
  D::set(i, i->nnn(), extend<D, S, kSigned>(v));
}
// General entry for the extending loads; the three template arguments pass through unchanged.
template <class D, class S, bool kSigned>
inline void movx_mem(kvInstruction_c *i) {
  at_offset<movx_mem_at<D, S, kSigned>>(i);
}

// Both values are read before either register is written, as writing a first would lose its old
// value. With a equal to b the register ends up with the value it had.
template <class W>
inline void xchg_reg(kvInstruction_c *i, unsigned a, unsigned b) {
  const typename W::T va = W::get(i, a), vb = W::get(i, b);
  W::set(i, a, vb);
  W::set(i, b, va);
}
// The register changes only after the memory write went through.
template <class W>
inline void xchg_mem(kvInstruction_c *i) {
  // The offset is resolved once and used for the read. write_rmw takes no address and completes
  // the access that read_rmw opened, so the two must stay paired, with no other memory access
  // between them.
  const uint64_t off = resolve(i);
  const typename W::T old = W::read_rmw(i->seg(), off);
  W::write_rmw(W::get(i, i->nnn()));
  W::set(i, i->nnn(), old);
}

// 16 and 64 bits: a false condition changes nothing. 32 bits: the
// destination is written zero-extended either way.
template <class W>
inline void cmov(kvInstruction_c *i, unsigned cc) {
  // cc is the x86 condition number that the macro below passes in, 0 to 15. Each odd number is the
  // opposite of the even one before it, such as 4 for Z and 5 for NZ.
  if (kv_cpu_c::condition(cc))
    W::set(i, i->nnn(), W::get(i, i->rm()));
  else if (W::bits == 32)
    W::set(i, i->nnn(), W::get(i, i->nnn()));
}

}  // namespace

// ------------------------------------------------------------ MOV E,G / G,E
void kv_cpu_c::MOV_GbEbR(kvInstruction_c *i) { mov_reg<w8>(i); }
// The register forms carry the operand size in the type argument alone; nnn is the destination and
// rm the source.
void kv_cpu_c::MOV_GwEwR(kvInstruction_c *i) { mov_reg<w16>(i); }
void kv_cpu_c::MOV_GdEdR(kvInstruction_c *i) { mov_reg<w32>(i); }
void kv_cpu_c::MOV_GqEqR(kvInstruction_c *i) { mov_reg<w64>(i); }

// In the store forms the roles are reversed: nnn is the source. The 32-bit store is missing from
// this group because it has separate handlers for 64-bit mode and for the other modes.
void kv_cpu_c::MOV_EbGbM(kvInstruction_c *i) { mov_store<w8>(i); }
void kv_cpu_c::MOV_EwGwM(kvInstruction_c *i) { mov_store<w16>(i); }
void kv_cpu_c::MOV_EqGqM(kvInstruction_c *i) { mov_store<w64>(i); }
namespace {
// Outside 64-bit mode only: the _32 accessors, their common case inline.
KV_OPS_INLINE void mov32_store_at(kvInstruction_c *i, uint64_t offset) {
  // The offset is cut to 32 bits before use, so an address sum that went past 4 GB wraps around.
  // When the fast write reports false, the full accessor performs the store.
  const uint32_t off = (uint32_t)offset, v = kv_cpu_c::get_reg32(i->nnn());
  if (KV_LIKELY(kv_access::write32_fast<uint32_t>(i->seg(), off, v))) return;
  kv_cpu_c::write_virtual_dword_32(i->seg(), off, v);
}
// Slow path of mov32_load_at; it receives the offset already cut to 32 bits.
__attribute__((noinline)) void mov32_load_full(kvInstruction_c *i, uint32_t off) {
  kv_cpu_c::set_reg32(i->nnn(), kv_cpu_c::read_virtual_dword_32(i->seg(), off));
}
KV_OPS_INLINE void mov32_load_at(kvInstruction_c *i, uint64_t offset) {
  const uint32_t off = (uint32_t)offset;
  uint32_t v;
  // KV_READ names the kind of access to be checked. On false, v is not used and the full read
  // takes over.
  if (KV_UNLIKELY(!kv_access::read32_fast<uint32_t>(i->seg(), off, KV_READ, &v)))
    return mov32_load_full(i, off);
  kv_cpu_c::set_reg32(i->nnn(), v);
}
// 64-bit mode: the _64 accessors, likewise.
KV_OPS_INLINE void mov64d_store_at(kvInstruction_c *i, uint64_t off) {
  // The offset keeps all 64 bits here, unlike in mov32_store_at. The name write64 refers to the
  // addressing mode; the template argument sets the 4-byte size.
  write64<uint32_t>(i->seg(), off, kv_cpu_c::get_reg32(i->nnn()));
}
// Slow path of mov64d_load_at, with the full 64-bit offset.
__attribute__((noinline)) void mov64d_load_full(kvInstruction_c *i, uint64_t off) {
  kv_cpu_c::set_reg32(i->nnn(), kv_cpu_c::read_virtual_dword_64(i->seg(), off));
}
KV_OPS_INLINE void mov64d_load_at(kvInstruction_c *i, uint64_t off) {
  uint32_t v;
  if (KV_UNLIKELY(!kv_access::read64_fast<uint32_t>(i->seg(), off, KV_READ, &v)))
    return mov64d_load_full(i, off);
  // A 32-bit register write also clears the upper half of the 64-bit register, as x86 requires in
  // 64-bit mode.
  kv_cpu_c::set_reg32(i->nnn(), v);
}
}  // namespace

// The two dword stores differ only in addressing. Each is bound to its mode by name, so no mode
// test is needed when it runs.
void kv_cpu_c::MOV32_EdGdM(kvInstruction_c *i) { at_offset<mov32_store_at>(i); }
void kv_cpu_c::MOV64_EdGdM(kvInstruction_c *i) { at_offset<mov64d_store_at>(i); }

void kv_cpu_c::MOV_GbEbM(kvInstruction_c *i) { mov_load<w8>(i); }
void kv_cpu_c::MOV_GwEwM(kvInstruction_c *i) { mov_load<w16>(i); }
void kv_cpu_c::MOV_GqEqM(kvInstruction_c *i) { mov_load<w64>(i); }
// Likewise split by mode, like the dword stores.
void kv_cpu_c::MOV32_GdEdM(kvInstruction_c *i) { at_offset<mov32_load_at>(i); }
void kv_cpu_c::MOV64_GdEdM(kvInstruction_c *i) { at_offset<mov64d_load_at>(i); }

// ------------------------------------------------------------ MOV with immediates
void kv_cpu_c::MOV_EbIbM(kvInstruction_c *i) { mov_store_imm<w8>(i); }
// The wider immediate stores differ in W alone, which sets both the size written and how the
// immediate is fetched.
void kv_cpu_c::MOV_EwIwM(kvInstruction_c *i) { mov_store_imm<w16>(i); }
void kv_cpu_c::MOV_EdIdM(kvInstruction_c *i) { mov_store_imm<w32>(i); }
void kv_cpu_c::MOV_EqIdM(kvInstruction_c *i) { mov_store_imm<w64>(i); }
// Takes the immediate through w64::imm, like the memory form, while MOV_RRXIq further down uses a
// full 64-bit immediate.
void kv_cpu_c::MOV_EqIdR(kvInstruction_c *i) { set_reg64(i->rm(), w64::imm(i)); }
void kv_cpu_c::MOV_RXIw(kvInstruction_c *i) { set_reg16(i->rm(), i->Iw()); }
void kv_cpu_c::MOV_ERXId(kvInstruction_c *i) { set_reg32(i->rm(), i->Id()); }
void kv_cpu_c::MOV_RRXIq(kvInstruction_c *i) { set_reg64(i->rm(), i->Iq()); }
// extend8bitL decides which byte registers the encoding means: for the same register number it can
// be a low byte or, without the prefix, one of the high bytes.
void kv_cpu_c::MOV_RLIb(kvInstruction_c *i) { write_8bit_regx(i->rm(), i->extend8bitL(), i->Ib()); }
// Register numbers 4 to 7 mean AH, CH, DH and BH. Masking with 3 turns them into the number of the
// register that holds the byte, so 5 (CH) becomes 1 (RCX).
void kv_cpu_c::MOV_RHIb(kvInstruction_c *i) { set_reg8h(i->rm() & 3, i->Ib()); }

// ------------------------------------------------------------ MOV with moffs
// Od: 32-bit offset, outside 64-bit mode only.
void kv_cpu_c::MOV_ALOd(kvInstruction_c *i) {
  // The offset comes straight from the instruction, so there is no ModRM address to resolve and
  // neither at_offset nor the form table is involved.
  set_reg8l(KV_64BIT_REG_RAX, read_virtual_byte_32(i->seg(), i->Id()));
}
void kv_cpu_c::MOV_AXOd(kvInstruction_c *i) {
  // Changes only the low 16 bits of RAX, whereas the dword form below goes through set_reg32.
  set_reg16(KV_64BIT_REG_RAX, read_virtual_word_32(i->seg(), i->Id()));
}
void kv_cpu_c::MOV_EAXOd(kvInstruction_c *i) {
  set_reg32(KV_64BIT_REG_RAX, read_virtual_dword_32(i->seg(), i->Id()));
}
void kv_cpu_c::MOV_OdAL(kvInstruction_c *i) {
  write_virtual_byte_32(i->seg(), i->Id(), get_reg8l(KV_64BIT_REG_RAX));
}
void kv_cpu_c::MOV_OdAX(kvInstruction_c *i) {
  write_virtual_word_32(i->seg(), i->Id(), get_reg16(KV_64BIT_REG_RAX));
}
void kv_cpu_c::MOV_OdEAX(kvInstruction_c *i) {
  write_virtual_dword_32(i->seg(), i->Id(), get_reg32(KV_64BIT_REG_RAX));
}
// Oq: 64-bit offset, 64-bit mode.
void kv_cpu_c::MOV_ALOq(kvInstruction_c *i) {
  // Iq() holds the complete 64-bit address, not a sign-extended 32-bit one.
  set_reg8l(KV_64BIT_REG_RAX, read_virtual_byte_64(i->seg(), i->Iq()));
}
void kv_cpu_c::MOV_AXOq(kvInstruction_c *i) {
  set_reg16(KV_64BIT_REG_RAX, read_virtual_word_64(i->seg(), i->Iq()));
}
void kv_cpu_c::MOV_EAXOq(kvInstruction_c *i) {
  // Although the address has 64 bits, the data has 32, and the upper half of RAX is cleared by the
  // register write.
  set_reg32(KV_64BIT_REG_RAX, read_virtual_dword_64(i->seg(), i->Iq()));
}
void kv_cpu_c::MOV_RAXOq(kvInstruction_c *i) {
  set_reg64(KV_64BIT_REG_RAX, read_virtual_qword_64(i->seg(), i->Iq()));
}
void kv_cpu_c::MOV_OqAL(kvInstruction_c *i) {
  write_virtual_byte_64(i->seg(), i->Iq(), get_reg8l(KV_64BIT_REG_RAX));
}
void kv_cpu_c::MOV_OqAX(kvInstruction_c *i) {
  write_virtual_word_64(i->seg(), i->Iq(), get_reg16(KV_64BIT_REG_RAX));
}
void kv_cpu_c::MOV_OqEAX(kvInstruction_c *i) {
  write_virtual_dword_64(i->seg(), i->Iq(), get_reg32(KV_64BIT_REG_RAX));
}
void kv_cpu_c::MOV_OqRAX(kvInstruction_c *i) {
  write_virtual_qword_64(i->seg(), i->Iq(), get_reg64(KV_64BIT_REG_RAX));
}

// ------------------------------------------------------------ MOV E,Sreg
// With a 32- or 64-bit operand size the selector fills the whole register
// zero-extended; with 16 bits only the low word changes.
void kv_cpu_c::MOV_EwSwR(kvInstruction_c *i) {
  // The field nnn can encode 0 to 7, but GS is the last segment register. The test also keeps the
  // index into sregs within range.
  if (i->nnn() > KV_SEG_REG_GS) {
    kv_cpu.info("MOV_EwSw: using of nonexisting segment register %d", i->nnn());
    exception(KV_UD_EXCEPTION, 0);
  }
  const uint16_t sel = kv_cpu.sregs[i->nnn()].selector.value;
  if (i->os32L())
    set_reg64(i->rm(), sel);
  else
    set_reg16(i->rm(), sel);
}
void kv_cpu_c::MOV_EwSwM(kvInstruction_c *i) {
  // Tested before the address is resolved, so a bad register number gives #UD ahead of any memory
  // fault.
  if (i->nnn() > KV_SEG_REG_GS) {
    kv_cpu.info("MOV_EwSw: using of nonexisting segment register %d", i->nnn());
    exception(KV_UD_EXCEPTION, 0);
  }
  const uint64_t off = resolve(i);
  // The memory form stores 16 bits whatever the operand size, unlike the register form.
  w16::write(i->seg(), off, kv_cpu.sregs[i->nnn()].selector.value);
}

// ------------------------------------------------------------ LEA
namespace {
// The offset alone, cut to the operand size (a 32-bit one zero-extends).
template <class W>
KV_OPS_INLINE void lea_at(kvInstruction_c *i, uint64_t off) {
  // No memory is touched and the segment is not consulted, so LEA cannot fault on the address.
  // With w16, an offset of 0x12345 gives 0x2345.
  W::set(i, i->nnn(), (typename W::T)off);
}
}  // namespace
void kv_cpu_c::LEA_GwM(kvInstruction_c *i) { at_offset<lea_at<w16>>(i); }
void kv_cpu_c::LEA_GdM(kvInstruction_c *i) { at_offset<lea_at<w32>>(i); }
void kv_cpu_c::LEA_GqM(kvInstruction_c *i) { at_offset<lea_at<w64>>(i); }

// ------------------------------------------------------------ MOVZX, MOVSX, MOVSXD
void kv_cpu_c::MOVZX_GwEbR(kvInstruction_c *i) { movx_reg<w16, w8, false>(i); }
void kv_cpu_c::MOVZX_GwEbM(kvInstruction_c *i) { movx_mem<w16, w8, false>(i); }
void kv_cpu_c::MOVSX_GwEbR(kvInstruction_c *i) { movx_reg<w16, w8, true>(i); }
void kv_cpu_c::MOVSX_GwEbM(kvInstruction_c *i) { movx_mem<w16, w8, true>(i); }
void kv_cpu_c::MOVZX_GdEbR(kvInstruction_c *i) { movx_reg<w32, w8, false>(i); }
void kv_cpu_c::MOVZX_GdEbM(kvInstruction_c *i) { movx_mem<w32, w8, false>(i); }
void kv_cpu_c::MOVSX_GdEbR(kvInstruction_c *i) { movx_reg<w32, w8, true>(i); }
void kv_cpu_c::MOVSX_GdEbM(kvInstruction_c *i) { movx_mem<w32, w8, true>(i); }
void kv_cpu_c::MOVZX_GdEwR(kvInstruction_c *i) { movx_reg<w32, w16, false>(i); }
void kv_cpu_c::MOVZX_GdEwM(kvInstruction_c *i) { movx_mem<w32, w16, false>(i); }
void kv_cpu_c::MOVSX_GdEwR(kvInstruction_c *i) { movx_reg<w32, w16, true>(i); }
void kv_cpu_c::MOVSX_GdEwM(kvInstruction_c *i) { movx_mem<w32, w16, true>(i); }
void kv_cpu_c::MOVZX_GqEbR(kvInstruction_c *i) { movx_reg<w64, w8, false>(i); }
void kv_cpu_c::MOVZX_GqEbM(kvInstruction_c *i) { movx_mem<w64, w8, false>(i); }
void kv_cpu_c::MOVSX_GqEbR(kvInstruction_c *i) { movx_reg<w64, w8, true>(i); }
void kv_cpu_c::MOVSX_GqEbM(kvInstruction_c *i) { movx_mem<w64, w8, true>(i); }
void kv_cpu_c::MOVZX_GqEwR(kvInstruction_c *i) { movx_reg<w64, w16, false>(i); }
void kv_cpu_c::MOVZX_GqEwM(kvInstruction_c *i) { movx_mem<w64, w16, false>(i); }
void kv_cpu_c::MOVSX_GqEwR(kvInstruction_c *i) { movx_reg<w64, w16, true>(i); }
void kv_cpu_c::MOVSX_GqEwM(kvInstruction_c *i) { movx_mem<w64, w16, true>(i); }
// A 32-bit source to a 64-bit destination exists only in the signed form; for zero extension a
// plain 32-bit MOV already clears the upper half.
void kv_cpu_c::MOVSX_GqEdR(kvInstruction_c *i) { movx_reg<w64, w32, true>(i); }
void kv_cpu_c::MOVSX_GqEdM(kvInstruction_c *i) { movx_mem<w64, w32, true>(i); }

// ------------------------------------------------------------ XCHG
void kv_cpu_c::XCHG_EbGbR(kvInstruction_c *i) { xchg_reg<w8>(i, i->rm(), i->nnn()); }
void kv_cpu_c::XCHG_EwGwR(kvInstruction_c *i) { xchg_reg<w16>(i, i->rm(), i->nnn()); }
void kv_cpu_c::XCHG_EdGdR(kvInstruction_c *i) { xchg_reg<w32>(i, i->rm(), i->nnn()); }
void kv_cpu_c::XCHG_EqGqR(kvInstruction_c *i) { xchg_reg<w64>(i, i->rm(), i->nnn()); }
// The short forms have no ModRM byte: rm() comes from the opcode and the partner is fixed as RAX.
void kv_cpu_c::XCHG_RXAX(kvInstruction_c *i) { xchg_reg<w16>(i, i->rm(), KV_64BIT_REG_RAX); }
// rm() 0 is the one-byte NOP: not even the upper half of RAX changes.
void kv_cpu_c::XCHG_ERXEAX(kvInstruction_c *i) {
  // Without the test, swapping EAX with itself would still write a 32-bit register and so clear
  // bits 32 to 63 of RAX.
  if (i->rm() != KV_64BIT_REG_RAX) xchg_reg<w32>(i, i->rm(), KV_64BIT_REG_RAX);
}
void kv_cpu_c::XCHG_RRXRAX(kvInstruction_c *i) { xchg_reg<w64>(i, i->rm(), KV_64BIT_REG_RAX); }
// The memory forms use the read-modify-write pair in xchg_mem, not the load and store bodies, and
// are not listed in the form table.
void kv_cpu_c::XCHG_EbGbM(kvInstruction_c *i) { xchg_mem<w8>(i); }
void kv_cpu_c::XCHG_EwGwM(kvInstruction_c *i) { xchg_mem<w16>(i); }
void kv_cpu_c::XCHG_EdGdM(kvInstruction_c *i) { xchg_mem<w32>(i); }
void kv_cpu_c::XCHG_EqGqM(kvInstruction_c *i) { xchg_mem<w64>(i); }

// ------------------------------------------------------------ CMOVcc
#define KV_CMOV_HANDLERS(CC, n)                                                        \
  void kv_cpu_c::CMOV##CC##_GwEwR(kvInstruction_c *i) { cmov<w16>(i, n); }              \
  void kv_cpu_c::CMOV##CC##_GdEdR(kvInstruction_c *i) { cmov<w32>(i, n); }              \
  void kv_cpu_c::CMOV##CC##_GqEqR(kvInstruction_c *i) { cmov<w64>(i, n); }
// kv-handlers: CMOVO_GwEwR CMOVO_GdEdR CMOVO_GqEqR CMOVNO_GwEwR CMOVNO_GdEdR CMOVNO_GqEqR
// kv-handlers: CMOVB_GwEwR CMOVB_GdEdR CMOVB_GqEqR CMOVNB_GwEwR CMOVNB_GdEdR CMOVNB_GqEqR
// kv-handlers: CMOVZ_GwEwR CMOVZ_GdEdR CMOVZ_GqEqR CMOVNZ_GwEwR CMOVNZ_GdEdR CMOVNZ_GqEqR
// kv-handlers: CMOVBE_GwEwR CMOVBE_GdEdR CMOVBE_GqEqR CMOVNBE_GwEwR CMOVNBE_GdEdR CMOVNBE_GqEqR
// kv-handlers: CMOVS_GwEwR CMOVS_GdEdR CMOVS_GqEqR CMOVNS_GwEwR CMOVNS_GdEdR CMOVNS_GqEqR
// kv-handlers: CMOVP_GwEwR CMOVP_GdEdR CMOVP_GqEqR CMOVNP_GwEwR CMOVNP_GdEdR CMOVNP_GqEqR
// kv-handlers: CMOVL_GwEwR CMOVL_GdEdR CMOVL_GqEqR CMOVNL_GwEwR CMOVNL_GdEdR CMOVNL_GqEqR
// kv-handlers: CMOVLE_GwEwR CMOVLE_GdEdR CMOVLE_GqEqR CMOVNLE_GwEwR CMOVNLE_GdEdR CMOVNLE_GqEqR
KV_CMOV_HANDLERS(O, 0)
KV_CMOV_HANDLERS(NO, 1)
KV_CMOV_HANDLERS(B, 2)
KV_CMOV_HANDLERS(NB, 3)
KV_CMOV_HANDLERS(Z, 4)
KV_CMOV_HANDLERS(NZ, 5)
KV_CMOV_HANDLERS(BE, 6)
KV_CMOV_HANDLERS(NBE, 7)
KV_CMOV_HANDLERS(S, 8)
KV_CMOV_HANDLERS(NS, 9)
KV_CMOV_HANDLERS(P, 10)
KV_CMOV_HANDLERS(NP, 11)
KV_CMOV_HANDLERS(L, 12)
KV_CMOV_HANDLERS(NL, 13)
KV_CMOV_HANDLERS(LE, 14)
KV_CMOV_HANDLERS(NLE, 15)

// ------------------------------------------------------------ XLAT
void kv_cpu_c::XLAT(kvInstruction_c *i) {
  // AL is read as an unsigned byte, so the table index runs from 0 to 255 and never points below
  // RBX.
  const uint8_t al = get_reg8l(KV_64BIT_REG_RAX);
  uint8_t v;
  // The sum wraps at the address size: with 16 bits, BX = 0xFFF0 and AL = 0x20 read offset 0x0010.
  // A 32-bit address size occurs inside and outside 64-bit mode, so that branch uses the w8
  // accessor; the 16-bit one does not exist in 64-bit mode and can use the _32 accessor directly.
  if (i->as64L())
    v = read_virtual_byte_64(i->seg(), get_reg64(KV_64BIT_REG_RBX) + al);
  else if (i->as32L())
    v = w8::read(i->seg(), (uint32_t)(get_reg32(KV_64BIT_REG_RBX) + al));
  else
    v = read_virtual_byte_32(i->seg(), (uint16_t)(get_reg16(KV_64BIT_REG_RBX) + al));
  // Only AL changes; the other bytes of RAX keep their values.
  set_reg8l(KV_64BIT_REG_RAX, v);
}

// ------------------------------------------------------------ BSWAP
void kv_cpu_c::BSWAP_ERX(kvInstruction_c *i) {
  // Reverses four bytes, 0x12345678 to 0x78563412, and clears the upper half of the 64-bit
  // register through the 32-bit write.
  set_reg32(i->rm(), __builtin_bswap32(get_reg32(i->rm())));
}
void kv_cpu_c::BSWAP_RRX(kvInstruction_c *i) {
  set_reg64(i->rm(), __builtin_bswap64(get_reg64(i->rm())));
}
void kv_cpu_c::BSWAP_RX(kvInstruction_c *i) {
  // The architecture leaves this result undefined. Here the low 16 bits are set to 0 and the rest
  // of the register is kept, so the outcome is at least repeatable.
  kv_cpu.error("BSWAP with 16-bit opsize: undefined behavior !");
  set_reg16(i->rm(), 0);
}

// ------------------------------------------------------------ handlers by form
namespace kv_ops {
// Pairs each handler that runs through at_offset with its body, so a new one of that kind needs an
// entry here too. The body named must match the one its handler uses, or the same instruction
// would behave differently depending on the route taken. Handlers that call resolve themselves,
// such as the exchanges, have no entry.
const kv_form_handlers_t data_xfer_forms[] = {
    KV_FORM_HANDLERS(MOV_EbGbM, mov_store_at<w8>),
    KV_FORM_HANDLERS(MOV_EwGwM, mov_store_at<w16>),
    KV_FORM_HANDLERS(MOV32_EdGdM, mov32_store_at),
    KV_FORM_HANDLERS(MOV64_EdGdM, mov64d_store_at),
    KV_FORM_HANDLERS(MOV_EqGqM, mov_store_at<w64>),
    KV_FORM_HANDLERS(MOV_GbEbM, mov_load_at<w8>),
    KV_FORM_HANDLERS(MOV_GwEwM, mov_load_at<w16>),
    KV_FORM_HANDLERS(MOV32_GdEdM, mov32_load_at),
    KV_FORM_HANDLERS(MOV64_GdEdM, mov64d_load_at),
    KV_FORM_HANDLERS(MOV_GqEqM, mov_load_at<w64>),
    KV_FORM_HANDLERS(MOV_EbIbM, mov_store_imm_at<w8>),
    KV_FORM_HANDLERS(MOV_EwIwM, mov_store_imm_at<w16>),
    KV_FORM_HANDLERS(MOV_EdIdM, mov_store_imm_at<w32>),
    KV_FORM_HANDLERS(MOV_EqIdM, mov_store_imm_at<w64>),
    KV_FORM_HANDLERS(MOVZX_GwEbM, movx_mem_at<w16, w8, false>),
    KV_FORM_HANDLERS(MOVSX_GwEbM, movx_mem_at<w16, w8, true>),
    KV_FORM_HANDLERS(MOVZX_GdEbM, movx_mem_at<w32, w8, false>),
    KV_FORM_HANDLERS(MOVSX_GdEbM, movx_mem_at<w32, w8, true>),
    KV_FORM_HANDLERS(MOVZX_GdEwM, movx_mem_at<w32, w16, false>),
    KV_FORM_HANDLERS(MOVSX_GdEwM, movx_mem_at<w32, w16, true>),
    KV_FORM_HANDLERS(MOVZX_GqEbM, movx_mem_at<w64, w8, false>),
    KV_FORM_HANDLERS(MOVSX_GqEbM, movx_mem_at<w64, w8, true>),
    KV_FORM_HANDLERS(MOVZX_GqEwM, movx_mem_at<w64, w16, false>),
    KV_FORM_HANDLERS(MOVSX_GqEwM, movx_mem_at<w64, w16, true>),
    KV_FORM_HANDLERS(MOVSX_GqEdM, movx_mem_at<w64, w32, true>),
    KV_FORM_HANDLERS(LEA_GwM, lea_at<w16>),
    KV_FORM_HANDLERS(LEA_GdM, lea_at<w32>),
    KV_FORM_HANDLERS(LEA_GqM, lea_at<w64>),
};
// Computed from the array, so it follows when entries are added or removed. It is needed because
// the array's size is not known through a plain extern declaration.
const unsigned data_xfer_form_count = sizeof(data_xfer_forms) / sizeof(data_xfer_forms[0]);
}  // namespace kv_ops
