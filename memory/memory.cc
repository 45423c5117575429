// Guest physical memory: the access paths, host pointers and handlers.
#include "memory/memory.h"

#include <new>

#include "memory/mem_paths.h"
#include "plugin.h"

// Built right after the timer service (see pc_system.cc).
kv_mem_c kv_mem __attribute__((init_priority(1003)));

kv_mem_device_links_t kv_mem_device_links = {};

// The table is copied, so the caller's struct need not outlive the call; null puts back the empty
// table.
void kv_set_mem_device_links(const kv_mem_device_links_t *links) {
  if (links)
    kv_mem_device_links = *links;
  else
    kv_mem_device_links = kv_mem_device_links_t{};
}

namespace {

inline bool in_legacy(kv_phy_address a) { return a >= 0xA0000 && a <= 0xFFFFF; }
inline bool is_unit(unsigned len) { return len == 1 || len == 2 || len == 4 || len == 8; }
// Compares the pages of the first and last byte: 4 bytes at 0x1FFE end at 0x2001, so pages 1 and 2
// differ. A zero len would look one byte back and report a crossing at a page start, so callers
// rule it out first.
inline bool crosses_page(kv_phy_address addr, unsigned len) {
  return (addr >> 12) != ((addr + len - 1) >> 12);
}

}  // namespace

// ------------------------------------------------------------------ blocks

uint8_t *kv_mem_c::ram_block(uint64_t index) {
  if (index >= num_blocks) return nullptr;
  if (!blocks[index] && !allocate_block((uint32_t)index)) return nullptr;
  return blocks[index];
}

// Host blocks go out in order of first touch, not of guest address: if MiB 5 is touched first, it
// gets the block at the start of vector. The blocks table is what keeps the relation.
bool kv_mem_c::allocate_block(uint32_t index) {
  if (index >= num_blocks) return false;
  uint64_t host_blocks =
      (allocated < host_capacity ? allocated : host_capacity) >> KV_MEM_BLOCK_SHIFT;
  if (used_blocks < host_blocks) {
    blocks[index] = vector + (uint64_t)used_blocks * KV_MEM_BLOCK_SIZE;
    used_blocks++;
    ldebug("allocate_block: used_blocks=%d of %d", (int)used_blocks, (int)host_blocks);
    // Until the direct entry is set, accesses to this MiB keep taking the slow path.
    update_direct(index);
    return true;
  }
  panic("FATAL ERROR: all available memory is already allocated !");
  return false;
}

// Recomputes one direct entry from the block table and the handler list. It must run after either
// changes for that MiB, because the inline fast path tests nothing but this entry.
void kv_mem_c::update_direct(uint64_t index) {
  if (index >= num_blocks) return;
  uint8_t *blk = blocks[index];
  // MiB 0 holds the legacy window and SMRAM; the BIOS region is never RAM.
  if (index == 0 || index == 0xFFE || index == 0xFFF) blk = nullptr;
  // The fast path never looks at handlers, so a single record anywhere in the MiB sends the whole
  // MiB to the slow path.
  if (blk && memory_handlers && index < KV_MEM_HANDLER_LISTS && memory_handlers[index])
    blk = nullptr;
  direct[index] = blk;
}

// --------------------------------------------------------------- RAM parts

void kv_mem_c::ram_read(kv_phy_address a, unsigned n, uint8_t *data) {
  // A unit access relies on the caller having checked a against len and the page bounds. Other
  // sizes are tested byte by byte, where len is the guest RAM size and n the count.
  if (is_unit(n)) {
    // One page never spans two blocks.
    uint8_t *p = ram_ptr(a);
    if (p)
      memcpy(data, p, n);
    else
      memset(data, 0xFF, n);
    return;
  }
  for (unsigned i = 0; i < n; i++) {
    uint8_t *p = a + i < len ? ram_ptr(a + i) : nullptr;
    data[i] = p ? *p : 0xFF;
  }
}

void kv_mem_c::ram_write(kv_phy_address a, unsigned n, const uint8_t *data) {
  if (is_unit(n)) {
    uint8_t *p = ram_ptr(a);
    if (p) memcpy(p, data, n);
    return;
  }
  for (unsigned i = 0; i < n; i++) {
    uint8_t *p = a + i < len ? ram_ptr(a + i) : nullptr;
    if (p) *p = data[i];
  }
}

// 0xC8000 maps to rom + 0x208000 and 0xFFFF0 to rom + 0x1FFFF0. The latter is the byte the BIOS
// region shows at 0xFFFFFFF0.
static inline uint8_t *legacy_rom_ptr(uint8_t *rom, kv_phy_address a) {
  // 0xC0000-0xDFFFF: expansion-ROM area; 0xE0000-0xFFFFF: last 128 KiB of the BIOS area.
  return a < 0xE0000 ? rom + KV_BIOS_AREA_SIZE + (a - 0xC0000) : rom + 0x100000 + (a & 0xFFFFF);
}

// Reads one byte of 0xA0000-0xFFFFF after the handlers have declined it or SMRAM has bypassed
// them. When skip comes back true, the caller leaves its buffer byte as it was.
uint8_t kv_mem_c::read_legacy_byte(kv_cpu_c *cpu, kv_phy_address a, bool *skip) {
  *skip = false;
  if (a < 0xC0000) {
    if (!cpu) {
      *skip = true;
      return 0;
    }
    uint8_t *p = ram_ptr(a);
    return p ? *p : 0xFF;
  }
  // Type 0 selects ROM and type 1 the RAM beneath it; without PCI the area is ROM throughout.
  unsigned type = pci_enabled ? kv_mem_rd_type(a) : 0;
  if (type == 0) return rom ? *legacy_rom_ptr(rom, a) : 0xFF;
  if (type == 1) {
    uint8_t *p = ram_ptr(a);
    return p ? *p : 0xFF;
  }
  panic("readPhysicalPage: default case");
  *skip = true;
  return 0;
}

void kv_mem_c::write_legacy_byte(kv_cpu_c *cpu, kv_phy_address a, uint8_t value) {
  if (a < 0xC0000) {
    if (cpu) {
      uint8_t *p = ram_ptr(a);
      if (p) *p = value;
    }
    return;
  }
  if (!pci_enabled) return;
  // Write and read types are looked up separately, so firmware can read ROM while its writes to
  // the same addresses fill the RAM beneath.
  unsigned type = kv_mem_wr_type(a);
  // Every byte of the firmware's shadow-area writes comes here.
  if (type == 0) {
    if (logs_debug())
      ldebug("Write to ROM ignored: address 0x%016lx, data %02x", (unsigned long)a, value);
  } else if (type == 1) {
    if (logs_debug())
      ldebug("Writing to ShadowRAM: address 0x%016lx, data %02x", (unsigned long)a, value);
    uint8_t *p = ram_ptr(a);
    if (p) *p = value;
  } else {
    panic("writePhysicalPage: default case");
  }
}

// With smram_enable set, any processor reaches SMRAM. Otherwise the processor must be in SMM and
// smram_restricted clear. An access without a processor never qualifies.
bool kv_mem_c::smram_applies(kv_cpu_c *cpu, kv_phy_address a) const {
  return cpu && kv_mem_in_smram_window(a) && smram_available &&
         (smram_enable || (!smram_restricted && kv_mem_cpu_in_smm(cpu)));
}

// Each page has a 32-bit stamp, one bit per 128 bytes. Marking the pieces of the first and last
// byte suffices for up to 8 bytes: 8 bytes at 0x127C touch pieces 4 and 5, mask 0x30. Longer
// writes could skip pieces in between and must pass whole_page.
void kv_mem_c::code_write_notice(kv_phy_address a, unsigned n, bool whole_page) {
  uint32_t *stamps = kv_cpu_links.page_write_stamps;
  if (!stamps) return;
  // The index keeps 20 bits of page number, so pages 4 GiB apart share a stamp.
  uint32_t *stamp = &stamps[(a >> 12) & 0xFFFFF];
  uint32_t mask = whole_page ? 0xFFFFFFFFu
                             : (1u << ((a >> 7) & 31)) | (1u << (((a + n - 1) >> 7) & 31));
  if (*stamp & mask) {
    // Once the handler has run, the bits are cleared, and further writes to these pieces cost just
    // the test until the bits are set again.
    if (kv_cpu_links.handle_smc) kv_cpu_links.handle_smc(a, mask);
    *stamp &= ~mask;
  }
}

// -------------------------------------------------------- read and write

void kv_mem_c::readPhysicalPage_slow(kv_cpu_c *cpu, kv_phy_address addr, unsigned n,
                                     uint8_t *data) {
  // Must come before crosses_page, which needs a nonzero length.
  if (n == 0) return;
  if (crosses_page(addr, n)) {
    panic("readPhysicalPage: cross page access at address 0x%016lx, len=%d",
          (unsigned long)addr, (int)n);
    // Served page by page, so no part reaches past its own block.
    while (n) {
      // Bytes left in the current page: 6 bytes at 0x1FFE split into 2, then 4 at 0x2000. Each
      // part fits one page, so the recursion goes one level deep.
      unsigned part = 0x1000 - (unsigned)(addr & 0xFFF);
      if (part > n) part = n;
      readPhysicalPage_slow(cpu, addr, part, data);
      addr += part;
      data += part;
      n -= part;
    }
    return;
  }
  // The mask is applied to each part after the split; with bit 20 masked off, 0x100010 becomes
  // 0x10.
  kv_phy_address a = addr & kv_pc_system.a20_mask;
  // SMRAM takes precedence over handlers, so a device claiming the same window is not asked while
  // SMRAM applies.
  if (!smram_applies(cpu, a)) {
    for (memory_handler_struct *h = handlers_of(a); h; h = h->next)
      if (h->begin <= a && a <= h->end && h->read_handler(a, n, data, h->param)) return;
  }
  if (a < len && !is_bios(a)) {
    if (!in_legacy(a)) {
      ram_read(a, n, data);
      return;
    }
    for (unsigned i = 0; i < n; i++) {
      bool skip;
      uint8_t v = read_legacy_byte(cpu, a + i, &skip);
      if (!skip) data[i] = v;
    }
    return;
  }
  // What remains is beyond RAM or in the BIOS region. Only the top 2 MiB below 4 GiB are backed,
  // by rom; the rest reads as 0xFF.
  if (a > 0xFFFFFFFF || a < 0xFFE00000 || !rom) {
    memset(data, 0xFF, n);
    return;
  }
  for (unsigned i = 0; i < n; i++) data[i] = rom[(a + i) & 0x1FFFFF];
}

void kv_mem_c::writePhysicalPage_slow(kv_cpu_c *cpu, kv_phy_address addr, unsigned n,
                                      uint8_t *data) {
  if (n == 0) return;
  if (crosses_page(addr, n)) {
    panic("writePhysicalPage: cross page access at address 0x%016lx, len=%d",
          (unsigned long)addr, (int)n);
    while (n) {
      unsigned part = 0x1000 - (unsigned)(addr & 0xFFF);
      if (part > n) part = n;
      writePhysicalPage_slow(cpu, addr, part, data);
      addr += part;
      data += part;
      n -= part;
    }
    return;
  }
  kv_phy_address a = addr & kv_pc_system.a20_mask;
  // Comes before routing, so a write that a handler serves or that is dropped is still reported,
  // as on the fast path.
  check_monitor(a, n);
  if (smram_applies(cpu, a)) {
    if (a >= len) {
      ldebug("Write outside the limits of physical memory (0x%016lx) (ignore)", (unsigned long)a);
      return;
    }
    code_write_notice(a, n, true);
    for (unsigned i = 0; i < n; i++) write_legacy_byte(cpu, a + i, data[i]);
    return;
  }
  // Records are chosen by the first byte's address alone. A served write returns before the code
  // notice, since it did not go to RAM here.
  for (memory_handler_struct *h = handlers_of(a); h; h = h->next)
    if (h->begin <= a && a <= h->end && h->write_handler(a, n, data, h->param)) return;
  if (a >= len || is_bios(a)) {
    ldebug("Write outside the limits of physical memory (0x%016lx) (ignore)", (unsigned long)a);
    return;
  }
  bool legacy = in_legacy(a);
  // Legacy writes and odd sizes mark the whole page, because the fine mask covers just the first
  // and last piece.
  code_write_notice(a, n, legacy || !is_unit(n));
  if (!legacy) {
    ram_write(a, n, data);
    return;
  }
  for (unsigned i = 0; i < n; i++) write_legacy_byte(cpu, a + i, data[i]);
}

// ----------------------------------------------------------- host pointers

uint8_t *kv_mem_c::getHostMemAddr(kv_cpu_c *cpu, kv_phy_address addr, unsigned kind) {
  kv_phy_address a = addr & kv_pc_system.a20_mask;
  bool write = (kind & 1) != 0;

  // An instruction fetch is the one kind of access that can get a pointer into the SMRAM window;
  // reads and writes there are refused further down.
  if (cpu && kind == KV_MEM_KIND_EXECUTE && kv_mem_in_smram_window(a) && smram_available &&
      (smram_enable || kv_mem_cpu_in_smm(cpu)))
    return a < len ? ram_ptr(a) : nullptr;

  // A write pointer would let stores bypass check_monitor, so a monitored page gets none.
  if (write && is_monitor(a & ~KV_CONST64(0xFFF), 0x1000)) return nullptr;

  // The pointer serves the whole page, so a handler anywhere in it forbids one.
  kv_phy_address page_first = a & ~KV_CONST64(0xFFF), page_last = a | 0xFFF;
  for (memory_handler_struct *h = handlers_of(a); h; h = h->next)
    if (h->begin <= page_last && page_first <= h->end) return nullptr;

  if (write) {
    // Legacy writes need the memory type test on each byte, which a plain pointer would skip.
    if (a >= len || is_bios(a) || in_legacy(a)) return nullptr;
    return ram_ptr(a);
  }

  if (kv_mem_in_smram_window(a)) return nullptr;
  if (pci_enabled && a >= 0xC0000 && a <= 0xFFFFF) {
    unsigned type = kv_mem_rd_type(a);
    if (type == 0) return rom ? legacy_rom_ptr(rom, a) : nullptr;
    if (type == 1) return a < len ? ram_ptr(a) : nullptr;
    panic("getHostMemAddr(): default case");
    return nullptr;
  }
  if (a < len && a >= 0xC0000 && a <= 0xFFFFF) return rom ? legacy_rom_ptr(rom, a) : nullptr;
  // A RAM MiB without a host block is served by the slow path (bytes 0xFF).
  if (a < len && !is_bios(a)) return ram_ptr(a);
  if (!rom) return nullptr;
  if (is_bios(a)) return rom + (a & 0x1FFFFF);
  // Reads and fetches beyond RAM share this one page whatever their address; writes have already
  // returned above.
  return bogus + (a & 0xFFF);
}

// ---------------------------------------------------------------- handlers

bool kv_mem_c::registerMemoryHandlers(void *param, memory_handler_t read_handler,
                                      memory_handler_t write_handler, kv_phy_address begin,
                                      kv_phy_address end) {
  if (end < begin || !read_handler || !write_handler) return false;
  if (end >= KV_MEM_HANDLER_LIMIT || !memory_handlers) {
    error("Register memory access handlers: 0x%016lx - 0x%016lx is outside the handled space",
          (unsigned long)begin, (unsigned long)end);
    return false;
  }
  info("Register memory access handlers: 0x%016lx - 0x%016lx", (unsigned long)begin,
       (unsigned long)end);
  // Each MiB touched gets its own record holding the full range: 0xE0000000-0xE01FFFFF is filed in
  // lists 0xE00 and 0xE01. A lookup therefore needs just the list of its own MiB.
  for (uint64_t i = begin >> KV_MEM_BLOCK_SHIFT; i <= (end >> KV_MEM_BLOCK_SHIFT); i++) {
    memory_handler_struct *h = new (std::nothrow) memory_handler_struct;
    if (!h) {
      panic("registerMemoryHandlers: out of host memory");
      return false;
    }
    // New records go to the front, so where ranges overlap the latest registration is asked first.
    h->next = memory_handlers[i];
    h->param = param;
    h->begin = begin;
    h->end = end;
    h->read_handler = read_handler;
    h->write_handler = write_handler;
    memory_handlers[i] = h;
    // Must follow the list update, because update_direct reads the list head to close the fast
    // path.
    update_direct(i);
  }
  // Host pointers the TLB holds for the range would bypass the new handler.
  kv_pc_system.MemoryMappingChanged();
  return true;
}

bool kv_mem_c::unregisterMemoryHandlers(void *param, memory_handler_t read_handler,
                                        memory_handler_t write_handler, kv_phy_address begin,
                                        kv_phy_address end) {
  info("Memory access handlers unregistered: 0x%016lx - 0x%016lx", (unsigned long)begin,
       (unsigned long)end);
  if (end < begin || end >= KV_MEM_HANDLER_LIMIT || !memory_handlers) return false;
  bool ret = true;
  for (uint64_t i = begin >> KV_MEM_BLOCK_SHIFT; i <= (end >> KV_MEM_BLOCK_SHIFT); i++) {
    // Walking the links rather than the records lets the head and a later record be unlinked the
    // same way. One match is removed per MiB, the newest if there are duplicates.
    memory_handler_struct **link = &memory_handlers[i];
    while (*link) {
      memory_handler_struct *h = *link;
      if (h->param == param && h->read_handler == read_handler &&
          h->write_handler == write_handler && h->begin == begin && h->end == end)
        break;
      link = &h->next;
    }
    if (*link) {
      memory_handler_struct *dead = *link;
      *link = dead->next;
      delete dead;
      // If that was the last record of the MiB, plain RAM there returns to the fast path.
      update_direct(i);
    } else {
      // A MiB without a match makes the result false, but the remaining ones are still processed.
      ret = false;
    }
  }
  return ret;
}

// ------------------------------------------------------------ SMRAM, MONITOR

void kv_mem_c::enable_smram(bool enable, bool restricted) {
  smram_available = true;
  smram_enable = enable;
  smram_restricted = restricted;
}

void kv_mem_c::disable_smram() {
  smram_available = false;
  smram_enable = false;
  smram_restricted = false;
}

// Takes no processor, so it tells whether SMRAM can be reached at all, be it only from SMM;
// smram_applies decides for an actual access.
bool kv_mem_c::is_smram_accessible() const {
  return smram_available && (smram_enable || !smram_restricted);
}

// Without a processor link no range counts as monitored, so write pointers are not refused on that
// ground.
bool kv_mem_c::is_monitor(kv_phy_address begin, unsigned n) {
  return kv_cpu_links.is_monitor ? kv_cpu_links.is_monitor(begin, n) : false;
}

void kv_mem_c::check_monitor(kv_phy_address begin, unsigned n) {
  if (kv_cpu_links.check_monitor) kv_cpu_links.check_monitor(begin, n);
}
