// The VMCS field map and the accessors of the current VMCS. Fields are read
// and written through the cached host pointer of the VMCS page when the page
// has one (plain memory accesses on the VM entry and exit paths), else through
// the processor's unhooked physical accesses.
#include "cpu/vmcs.h"

#include <cstring>

#include "cpu/cpu.h"
#include "cpu/icache.h"

uint32_t vmcs_map[16][VMCS_MAP_COLUMNS];
bool vmcs_map_ready = false;

namespace {

const uint32_t KV_VMCS_NO_FIELD = 0xFFFFFFFFu;

// Supported encodings as ranges; `every` 2 keeps only the even ones.
struct vmcs_range_t {
  uint32_t first, last, every;
};
const vmcs_range_t kVmcsRanges[] = {
    {0x0000, 0x0000, 1}, {0x0800, 0x080E, 2}, {0x0C00, 0x0C0C, 2}, {0x2000, 0x200D, 1},
    {0x2010, 0x2015, 1}, {0x201A, 0x201B, 1}, {0x2400, 0x2401, 1}, {0x2800, 0x2807, 1},
    {0x280A, 0x2811, 1}, {0x2C00, 0x2C03, 1}, {0x4000, 0x401E, 2}, {0x4400, 0x440E, 2},
    {0x4800, 0x482A, 2}, {0x4C00, 0x4C00, 1}, {0x6000, 0x600E, 2}, {0x6400, 0x640A, 2},
    {0x6800, 0x6826, 2}, {0x6C00, 0x6C16, 2},
};

// Offset of a width-byte field, or KV_VMCS_NO_FIELD after the accessor's
// panic text when the encoding has no slot.
uint32_t field_slot(const char *who, uint32_t encoding, unsigned width) {
  uint32_t offset = vmcs_field_offset(encoding);
  if (offset >= VMX_VMCS_AREA_SIZE || offset + width > VMX_VMCS_AREA_SIZE) {
    kv_cpu.panic("%s: can't access encoding 0x%08x, offset=0x%x", who, encoding, offset);
    return KV_VMCS_NO_FIELD;
  }
  return offset;
}

template <typename T>
T vmcs_read(const char *who, uint32_t encoding) {
  T value = 0;
  uint32_t offset = field_slot(who, encoding, sizeof(T));
  if (offset == KV_VMCS_NO_FIELD) return 0;
  if (kv_cpu.vmcshostptr)
    memcpy(&value, kv_cpu.vmcshostptr + offset, sizeof(T));
  else
    kv_cpu_c::access_read_physical(kv_cpu.vmcsptr + offset, sizeof(T), &value);
  return value;
}

template <typename T>
void vmcs_write(const char *who, uint32_t encoding, T value) {
  uint32_t offset = field_slot(who, encoding, sizeof(T));
  if (offset == KV_VMCS_NO_FIELD) return;
  if (kv_cpu.vmcshostptr) {
    // Decoded code in the VMCS page goes stale like after any guest store.
    kv_icache_write_check(kv_cpu.vmcsptr + offset, sizeof(T));
    memcpy(kv_cpu.vmcshostptr + offset, &value, sizeof(T));
  } else {
    kv_cpu_c::access_write_physical(kv_cpu.vmcsptr + offset, sizeof(T), &value);
  }
}

}  // namespace

bool kv_cpu_c::vmcs_field_supported(uint32_t encoding) {
  for (const vmcs_range_t &r : kVmcsRanges)
    if (encoding >= r.first && encoding <= r.last) return ((encoding - r.first) % r.every) == 0;
  return false;
}

void kv_cpu_c::init_VMCS() {
  if (vmcs_map_ready) return;
  vmcs_map_ready = true;
  memset(vmcs_map, 0xFF, sizeof(vmcs_map));
  for (uint32_t t = 0; t < 16; t++) {
    for (uint32_t i = 0; i < VMCS_MAP_COLUMNS; i++) {
      uint32_t encoding = ((t & 0xC) << 11) | ((t & 3) << 10) | i;
      if (vmcs_map[t][i] != KV_VMCS_NO_FIELD)
        kv_cpu.panic("VMCS type %d field %d (encoding = 0x%08x) is already initialized", t, i,
                     encoding);
      if (vmcs_field_supported(encoding)) vmcs_map[t][i] = VMCS_DATA_OFFSET + (t * 64 + i) * 4;
    }
  }
}

uint32_t vmcs_field_offset(uint32_t encoding) {
  if (encoding & 0xFFFF9000u) return KV_VMCS_NO_FIELD;  // bit 12, bits 15-31
  if (VMCS_FIELD(encoding) > VMX_HIGHEST_VMCS_ENCODING) return KV_VMCS_NO_FIELD;
  if (!vmcs_map_ready) kv_cpu_c::init_VMCS();
  return vmcs_map[VMCS_FIELD_INDEX(encoding)][VMCS_FIELD(encoding)];
}

uint16_t kv_cpu_c::VMread16(uint32_t encoding) { return vmcs_read<uint16_t>("VMread16", encoding); }
uint32_t kv_cpu_c::VMread32(uint32_t encoding) { return vmcs_read<uint32_t>("VMread32", encoding); }
uint64_t kv_cpu_c::VMread64(uint32_t encoding) { return vmcs_read<uint64_t>("VMread64", encoding); }

void kv_cpu_c::VMwrite16(uint32_t encoding, uint16_t value) {
  vmcs_write<uint16_t>("VMwrite16", encoding, value);
}
void kv_cpu_c::VMwrite32(uint32_t encoding, uint32_t value) {
  vmcs_write<uint32_t>("VMwrite32", encoding, value);
}
void kv_cpu_c::VMwrite64(uint32_t encoding, uint64_t value) {
  vmcs_write<uint64_t>("VMwrite64", encoding, value);
}

void kv_cpu_c::set_VMCSPTR(uint64_t vmxptr) {
  kv_cpu.vmcsptr = vmxptr;
  // The page's own host address: any field offset stays inside that page.
  kv_cpu.vmcshostptr =
      vmxptr == ~KV_CONST64(0) ? nullptr : getHostMemAddr(vmxptr & ~KV_CONST64(0xFFF), KV_WRITE);
}
