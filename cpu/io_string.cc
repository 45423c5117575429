// Port input (IN) and the string port instructions INS and OUTS. The REP
// entries check the permission before every element: the repeat driver runs
// one element per pass of the main loop and re-enters the entry each time.
#include "core/sal/kavro/kavro_hooks.h"
#include "cpu/cpu.h"
#include "cpu/string_index.h"
#include "pc_system.h"

namespace {

inline kv_gen_reg_t &reg(unsigned r) { return kv_cpu.gen_reg[r]; }
inline uint16_t dx() { return reg(KV_64BIT_REG_RDX).word.rx; }

// The registry answers, then the framework's listeners see the value.
inline uint32_t port_in(uint16_t port, unsigned len) {
  const uint32_t v = kv_pc_system.inp(port, len);
  return tesk::devices_inp(port, v, &kv_cpu);
}
// The framework sees the value before the registry takes it.
inline void port_out(uint16_t port, uint32_t value, unsigned len) {
  tesk::devices_outp(port, value, &kv_cpu);
  kv_pc_system.outp(port, value, len);
}

inline void check_io(kvInstruction_c *i, const char *name, uint16_t port, unsigned len) {
  if (!kv_cpu_c::allow_io(i, port, len)) {
    kv_cpu.ldebug("%s: I/O access not allowed !", name);
    kv_cpu_c::exception(KV_GP_EXCEPTION, 0);
  }
}

template <unsigned LEN>
void in_to_rax(kvInstruction_c *i, const char *name, uint16_t port) {
  check_io(i, name, port, LEN);
  const uint32_t v = port_in(port, LEN);
  kv_gen_reg_t &a = reg(KV_64BIT_REG_RAX);
  if (LEN == 1)
    a.byte.rl = (uint8_t)v;
  else if (LEN == 2)
    a.word.rx = (uint16_t)v;
  else
    a.rrx = v;  // a 32-bit result clears the upper half
}

// The 16-bit bodies use the 32-bit-mode accessors, the 64-bit ones the
// 64-bit-mode accessors, the 32-bit ones the accessor of the mode.
template <unsigned A>
inline bool use64() {
  return A == 64 || (A == 32 && kv_cpu.cpu_mode == KV_MODE_LONG_64);
}

template <unsigned A, unsigned LEN>
uint32_t read_rmw(unsigned s, uint64_t off) {
  if (use64<A>()) {
    if (LEN == 1) return kv_cpu_c::read_RMW_virtual_byte_64(s, off);
    if (LEN == 2) return kv_cpu_c::read_RMW_virtual_word_64(s, off);
    return kv_cpu_c::read_RMW_virtual_dword_64(s, off);
  }
  if (LEN == 1) return kv_cpu_c::read_RMW_virtual_byte_32(s, (uint32_t)off);
  if (LEN == 2) return kv_cpu_c::read_RMW_virtual_word_32(s, (uint32_t)off);
  return kv_cpu_c::read_RMW_virtual_dword_32(s, (uint32_t)off);
}

template <unsigned LEN>
void write_rmw(uint32_t v) {
  if (LEN == 1)
    kv_cpu_c::write_RMW_virtual_byte((uint8_t)v);
  else if (LEN == 2)
    kv_cpu_c::write_RMW_virtual_word((uint16_t)v);
  else
    kv_cpu_c::write_RMW_virtual_dword(v);
}

template <unsigned A, unsigned LEN>
uint32_t read_src(unsigned s, uint64_t off) {
  if (use64<A>()) {
    if (LEN == 1) return kv_cpu_c::read_virtual_byte_64(s, off);
    if (LEN == 2) return kv_cpu_c::read_virtual_word_64(s, off);
    return kv_cpu_c::read_virtual_dword_64(s, off);
  }
  if (LEN == 1) return kv_cpu_c::read_virtual_byte_32(s, (uint32_t)off);
  if (LEN == 2) return kv_cpu_c::read_virtual_word_32(s, (uint32_t)off);
  return kv_cpu_c::read_virtual_dword_32(s, (uint32_t)off);
}

// One INS element: the destination is checked (and the framework told)
// before the port is read, so a fault there leaves the port untouched.
template <unsigned A, unsigned LEN>
void ins_element(kvInstruction_c *) {
  const uint64_t off = kv_string_index<A>(KV_64BIT_REG_RDI);
  read_rmw<A, LEN>(KV_SEG_REG_ES, off);
  write_rmw<LEN>(port_in(dx(), LEN));
  kv_string_advance<A, LEN>(KV_64BIT_REG_RDI);
}

template <unsigned A, unsigned LEN>
void outs_element(kvInstruction_c *i) {
  const uint64_t off = kv_string_index<A>(KV_64BIT_REG_RSI);
  port_out(dx(), read_src<A, LEN>(i->seg(), off), LEN);
  kv_string_advance<A, LEN>(KV_64BIT_REG_RSI);
}

template <unsigned LEN>
void string_entry(kvInstruction_c *i, const char *name, bool ins) {
  check_io(i, name, dx(), LEN);
  const unsigned r = ins ? KV_64BIT_REG_RDI : KV_64BIT_REG_RSI;
  if (i->as64L()) {
    kv_cpu_c::repeat(i, ins ? ins_element<64, LEN> : outs_element<64, LEN>);
  } else if (i->as32L()) {
    kv_cpu_c::repeat(i, ins ? ins_element<32, LEN> : outs_element<32, LEN>);
    reg(r).rrx &= 0xFFFFFFFF;
  } else {
    kv_cpu_c::repeat(i, ins ? ins_element<16, LEN> : outs_element<16, LEN>);
  }
}

}  // namespace

void kv_cpu_c::IN_ALIb(kvInstruction_c *i) { in_to_rax<1>(i, "IN_ALIb", i->Ib()); }
void kv_cpu_c::IN_AXIb(kvInstruction_c *i) { in_to_rax<2>(i, "IN_AXIb", i->Ib()); }
void kv_cpu_c::IN_EAXIb(kvInstruction_c *i) { in_to_rax<4>(i, "IN_EAXIb", i->Ib()); }
void kv_cpu_c::IN_ALDX(kvInstruction_c *i) { in_to_rax<1>(i, "IN_ALDX", dx()); }
void kv_cpu_c::IN_AXDX(kvInstruction_c *i) { in_to_rax<2>(i, "IN_AXDX", dx()); }
void kv_cpu_c::IN_EAXDX(kvInstruction_c *i) { in_to_rax<4>(i, "IN_EAXDX", dx()); }

void kv_cpu_c::REP_INSB_YbDX(kvInstruction_c *i) { string_entry<1>(i, "INSB_YbDX", true); }
void kv_cpu_c::REP_INSW_YwDX(kvInstruction_c *i) { string_entry<2>(i, "INSW_YwDX", true); }
void kv_cpu_c::REP_INSD_YdDX(kvInstruction_c *i) { string_entry<4>(i, "INSD_YdDX", true); }
void kv_cpu_c::REP_OUTSB_DXXb(kvInstruction_c *i) { string_entry<1>(i, "OUTSB_DXXb", false); }
void kv_cpu_c::REP_OUTSW_DXXw(kvInstruction_c *i) { string_entry<2>(i, "OUTSW_DXXw", false); }
void kv_cpu_c::REP_OUTSD_DXXd(kvInstruction_c *i) { string_entry<4>(i, "OUTSD_DXXd", false); }
