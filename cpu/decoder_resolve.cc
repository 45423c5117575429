// The effective-address resolvers the decoder stores in ResolveModrm.
// Missing base or index registers are KV_NIL_REGISTER, which reads 0;
// RIP-relative operands use register 17, the next instruction's address.
#include "cpu/cpu.h"
#include "cpu/instr.h"
#include "cpu/operands.h"

// Only the low 16 bits of each term count, and the cast wraps the sum at 64K: base 0xFFF0 plus
// index 0x20 with no displacement gives 0x0010.
uint64_t kv_cpu_c::KvResolve16BaseIndex(kvInstruction_c *i) {
  return (uint16_t)(kv_cpu.gen_reg[i->sibBase()].word.rx + kv_cpu.gen_reg[i->sibIndex()].word.rx +
                    i->displ16u());
}

uint64_t kv_cpu_c::KvResolve32Base(kvInstruction_c *i) {
  return (uint32_t)(kv_cpu.gen_reg[i->sibBase()].dword.erx + i->displ32u());
}

// sibScale() is used as a shift count, so 2 multiplies the index by 4. The outer cast drops
// carries out of bit 31, which keeps the result inside 4G.
uint64_t kv_cpu_c::KvResolve32BaseIndex(kvInstruction_c *i) {
  return (uint32_t)(kv_cpu.gen_reg[i->sibBase()].dword.erx +
                    (kv_cpu.gen_reg[i->sibIndex()].dword.erx << i->sibScale()) + i->displ32u());
}

// The displacement is 32 bits wide and must be sign-extended before the 64-bit add: 0xFFFFFFF8
// means minus 8, where zero extension would add almost 4G.
uint64_t kv_cpu_c::KvResolve64Base(kvInstruction_c *i) {
  return kv_cpu.gen_reg[i->sibBase()].rrx + (uint64_t)(int64_t)(int32_t)i->displ32u();
}

uint64_t kv_cpu_c::KvResolve64BaseIndex(kvInstruction_c *i) {
  return kv_cpu.gen_reg[i->sibBase()].rrx + (kv_cpu.gen_reg[i->sibIndex()].rrx << i->sibScale()) +
         (uint64_t)(int64_t)(int32_t)i->displ32u();
}

// ------------------------------------------------------------ handlers by form

namespace {

// Generic handler -> its row, by open addressing over the handler's address.
class form_index_c {
 public:
  form_index_c() {
    add(kv_ops::data_xfer_forms, kv_ops::data_xfer_form_count);
    add(kv_ops::loader_forms, kv_ops::loader_form_count);
  }
  const kv_ops::kv_form_handlers_t *find(KvExecutePtr_tR generic) const {
    // The probe for an unlisted handler ends only at an empty slot, so both tables together must
    // stay below kSlots rows.
    for (unsigned n = slot_of(generic);; n = (n + 1) % kSlots) {
      if (rows[n] == nullptr) return nullptr;
      if (rows[n]->generic == generic) return rows[n];
    }
  }

 private:
  static const unsigned kSlots = 256;
  static unsigned slot_of(KvExecutePtr_tR f) { return (unsigned)(((uintptr_t)f >> 4) % kSlots); }
  // If a handler is listed twice, the earlier row lies first on the probe path and find() returns
  // that one.
  void add(const kv_ops::kv_form_handlers_t *r, unsigned count) {
    for (unsigned k = 0; k < count; k++) {
      unsigned n = slot_of(r[k].generic);
      while (rows[n] != nullptr) n = (n + 1) % kSlots;
      rows[n] = &r[k];
    }
  }
  const kv_ops::kv_form_handlers_t *rows[kSlots] = {};
};

}  // namespace

// Swaps a generic handler for its variant specialised by address form. The resolver's address
// identifies the form; an unknown resolver or an unlisted handler gives the generic one back, so
// the result can be used in its place.
KvExecutePtr_tR kv_form_handler(KvExecutePtr_tR generic, KvResolvePtr_tR resolve, unsigned seg) {
  // Segments numbered below FS count as flat, but only the two 64-bit forms make use of that.
  const bool flat = seg < KV_SEG_REG_FS;
  unsigned form;
  if (resolve == &kv_cpu_c::KvResolve32Base)
    form = kv_ops::KV_FORM_BASE32;
  else if (resolve == &kv_cpu_c::KvResolve32BaseIndex)
    form = kv_ops::KV_FORM_INDEX32;
  else if (resolve == &kv_cpu_c::KvResolve64Base)
    form = flat ? kv_ops::KV_FORM_BASE64_FLAT : kv_ops::KV_FORM_BASE64;
  else if (resolve == &kv_cpu_c::KvResolve64BaseIndex)
    form = flat ? kv_ops::KV_FORM_INDEX64_FLAT : kv_ops::KV_FORM_INDEX64;
  else if (resolve == &kv_cpu_c::KvResolve16BaseIndex)
    form = kv_ops::KV_FORM_16;
  else
    return generic;
  static const form_index_c index;
  const kv_ops::kv_form_handlers_t *row = index.find(generic);
  return row ? row->form[form] : generic;
}
