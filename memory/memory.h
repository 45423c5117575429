// Guest physical memory: RAM handed out in 1 MiB host blocks on first touch,
// the BIOS and expansion-ROM areas, memory-mapped handlers claimed by devices,
// SMRAM, the PCI memory types of the legacy window, and ROM and RAM images.
//
// Every physical access of the processor and of bus-master devices goes
// through readPhysicalPage and writePhysicalPage. Their RAM case (1, 2, 4 or 8
// bytes inside one page of a MiB above the first that holds no handler) is
// inline: one lookup in the direct map and one host load or store, plus the
// code-write test of the decoded-trace cache for stores.
#ifndef KV_MEMORY_MEMORY_H
#define KV_MEMORY_MEMORY_H

#include <cstdint>
#include <cstring>

#include "kavro.h"
#include "logio.h"
#include "pc_system.h"

class kv_cpu_c;

// getHostMemAddr takes the processor's access kinds (KV_READ 0, KV_WRITE 1,
// KV_EXECUTE 2, KV_RW 3): bit 0 means write.
#define KV_MEM_KIND_EXECUTE 2u

#define KV_MEM_BLOCK_SHIFT 20
#define KV_MEM_BLOCK_SIZE 0x100000u
// Handler lists cover the 40-bit physical address space, one list per MiB.
#define KV_MEM_HANDLER_LISTS 0x100000u
#define KV_MEM_HANDLER_LIMIT (KV_CONST64(1) << 40)
// Host bytes after the RAM blocks: BIOS area, expansion-ROM area, 0xFF page.
#define KV_BIOS_AREA_SIZE 0x200000u
#define KV_EXROM_AREA_SIZE 0x20000u
#define KV_ROM_AREAS_SIZE 0x221000u
#define KV_ROM_PRESENT_ENTRIES 65

// Served-or-not callback of a memory-mapped range: true when the access was
// served, false to pass it on to the next record and in the end to memory.
typedef bool (*memory_handler_t)(kv_phy_address addr, unsigned len, void *data, void *param);

struct memory_handler_struct {
  memory_handler_struct *next;
  void *param;
  kv_phy_address begin;  // inclusive
  kv_phy_address end;    // inclusive
  memory_handler_t read_handler;
  memory_handler_t write_handler;
};

class kv_mem_c : public logfunctions {
 public:
  kv_mem_c();
  ~kv_mem_c();

  void init_memory(uint64_t guest, uint64_t host);
  void cleanup_memory();
  void new_init();
  // Hands out the next host block for guest MiB index; false when the host
  // buffer is used up (the block stays missing).
  bool allocate_block(uint32_t index);

  inline void readPhysicalPage(kv_cpu_c *cpu, kv_phy_address addr, unsigned len, void *data);
  inline void writePhysicalPage(kv_cpu_c *cpu, kv_phy_address addr, unsigned len, void *data);
  // Host pointer to the byte at addr, valid within its 4 KiB page, or null
  // when the access must go through readPhysicalPage/writePhysicalPage.
  uint8_t *getHostMemAddr(kv_cpu_c *cpu, kv_phy_address addr, unsigned kind);
  // A device wrote the page at addr through its host pointer: decoded code
  // of that page is stale.
  void device_page_written(kv_phy_address addr) {
    if (kv_cpu_links.page_write_stamps) code_write_notice(addr & ~0xFFFull, 0x1000, true);
  }
  // A 32-bit bus master's transfer into or out of guest memory, page by
  // page (the address wraps at 4 GiB): through the host pointer where the
  // page has one, else routed as a physical access without a processor
  // (PAM types, memory handlers; no RAM: writes dropped, reads 0xFF).
  // Written pages get their decoded code marked stale.
  void device_write(uint32_t addr, const uint8_t *src, uint32_t size);
  void device_read(uint32_t addr, uint8_t *dst, uint32_t size);

  bool registerMemoryHandlers(void *param, memory_handler_t read_handler,
                              memory_handler_t write_handler, kv_phy_address begin,
                              kv_phy_address end);
  // Removes, in every MiB of the range, the record registered with exactly
  // these five values.
  bool unregisterMemoryHandlers(void *param, memory_handler_t read_handler,
                                memory_handler_t write_handler, kv_phy_address begin,
                                kv_phy_address end);

  void enable_smram(bool enable, bool restricted);
  void disable_smram();
  bool is_smram_accessible() const;
  bool is_monitor(kv_phy_address begin, unsigned len);
  void check_monitor(kv_phy_address begin, unsigned len);

  bool dbg_fetch_mem(kv_cpu_c *cpu, kv_phy_address addr, unsigned len, uint8_t *buf);
  bool dbg_set_mem(kv_phy_address addr, unsigned len, const uint8_t *buf);
  bool dbg_crc32(kv_phy_address addr1, kv_phy_address addr2, uint32_t *crc);

  uint64_t get_memory_len() const { return len; }
  void register_state();

  // ROM and RAM images; kind 0 system BIOS, 1 display ROM, 2 option ROM.
  void load_ROM(const char *path, kv_phy_address romaddress, uint8_t kind);
  void load_RAM(const char *path, kv_phy_address ramaddress, uint8_t kind);

  inline uint8_t *fast_ptr(kv_phy_address a, unsigned len) const;
  // The slow paths behind the inline fast paths.
  void readPhysicalPage_slow(kv_cpu_c *cpu, kv_phy_address addr, unsigned len, uint8_t *data);
  void writePhysicalPage_slow(kv_cpu_c *cpu, kv_phy_address addr, unsigned len, uint8_t *data);

  // Host block of guest MiB index, allocated on first touch; null when the
  // MiB is outside guest RAM or the host buffer is used up.
  uint8_t *ram_block(uint64_t index);
  // Host pointer into RAM for a < len, allocating its block; null as above.
  uint8_t *ram_ptr(kv_phy_address a) {
    uint8_t *b = ram_block(a >> KV_MEM_BLOCK_SHIFT);
    return b ? b + (a & (KV_MEM_BLOCK_SIZE - 1)) : nullptr;
  }
  memory_handler_struct *handlers_of(kv_phy_address a) const {
    return (memory_handlers && a < KV_MEM_HANDLER_LIMIT)
               ? memory_handlers[a >> KV_MEM_BLOCK_SHIFT]
               : nullptr;
  }

  static bool is_bios(kv_phy_address a) { return a >= 0xFFE00000 && a <= 0xFFFFFFFF; }

  // Save and restore of the guest-to-host block map.
  static int64_t mapping_save(void *devptr, class kv_param_c *param);
  static void mapping_restore(void *devptr, class kv_param_c *param, int64_t val);

  memory_handler_struct **memory_handlers;
  bool pci_enabled;
  bool smram_available;
  bool smram_enable;
  bool smram_restricted;
  uint64_t len;
  uint64_t allocated;
  uint8_t *actual_vector;
  uint8_t *vector;
  uint8_t **blocks;
  uint8_t *rom;
  uint8_t *bogus;
  uint32_t used_blocks;
  bool rom_present[KV_ROM_PRESENT_ENTRIES];

  // Direct map of the fast path: the host block of each guest MiB that plain
  // RAM accesses may reach without any further test, else null. Entries
  // follow the block table, the handler lists and the BIOS region.
  uint8_t **direct;
  uint64_t num_blocks;  // entries of blocks and direct
  // Host bytes of RAM blocks the buffer really holds; bounds every block
  // hand-out whatever a restored "allocated" says.
  uint64_t host_capacity;

 private:
  void update_direct(uint64_t index);
  uint8_t read_legacy_byte(kv_cpu_c *cpu, kv_phy_address a, bool *skip);
  void write_legacy_byte(kv_cpu_c *cpu, kv_phy_address a, uint8_t value);
  void code_write_notice(kv_phy_address a, unsigned len, bool whole_page);
  bool smram_applies(kv_cpu_c *cpu, kv_phy_address a) const;
  void ram_read(kv_phy_address a, unsigned len, uint8_t *data);
  void ram_write(kv_phy_address a, unsigned len, const uint8_t *data);
};

extern kv_mem_c kv_mem;

// Device-side services guest memory needs: the PCI host bridge's memory types
// of 0xC0000-0xFFFFF and the display adapter's memory for the debugger paths.
// The device registry installs them (kv_set_mem_device_links); without them the
// window behaves as with no bridge (type 0) and no display adapter loaded.
struct kv_mem_device_links_t {
  unsigned (*rd_memType)(uint32_t addr);
  unsigned (*wr_memType)(uint32_t addr);
  uint8_t (*vga_mem_read)(kv_phy_address addr);
  void (*vga_mem_write)(kv_phy_address addr, uint8_t value);
};
extern kv_mem_device_links_t kv_mem_device_links;
void kv_set_mem_device_links(const kv_mem_device_links_t *links);

// ------------------------------------------------------------- fast paths

// Host address of a plain RAM access of 1, 2, 4 or 8 bytes inside one page,
// or null when the slow path must decide.
inline uint8_t *kv_mem_c::fast_ptr(kv_phy_address a, unsigned len) const {
  uint64_t index = a >> KV_MEM_BLOCK_SHIFT;
  if (KV_UNLIKELY(index >= num_blocks)) return nullptr;
  uint8_t *blk = direct[index];
  if (KV_LIKELY(blk != nullptr) && (len & (len - 1)) == 0 && len <= 8 &&
      (a & 0xFFF) + len <= 0x1000)
    return blk + (a & (KV_MEM_BLOCK_SIZE - 1));
  return nullptr;
}

inline void kv_mem_c::readPhysicalPage(kv_cpu_c *cpu, kv_phy_address addr, unsigned len,
                                       void *data) {
  uint8_t *p = fast_ptr(addr & kv_pc_system.a20_mask, len);
  if (KV_LIKELY(p != nullptr)) {
    memcpy(data, p, len);
    return;
  }
  readPhysicalPage_slow(cpu, addr, len, (uint8_t *)data);
}

inline void kv_mem_c::writePhysicalPage(kv_cpu_c *cpu, kv_phy_address addr, unsigned len,
                                        void *data) {
  kv_phy_address a = addr & kv_pc_system.a20_mask;
  uint8_t *p = fast_ptr(a, len);
  if (KV_LIKELY(p != nullptr)) {
    if (kv_cpu_links.check_monitor) kv_cpu_links.check_monitor(a, len);
    if (kv_cpu_links.page_write_stamps &&
        KV_UNLIKELY(kv_cpu_links.page_write_stamps[(a >> 12) & 0xFFFFF] != 0))
      code_write_notice(a, len, false);
    memcpy(p, data, len);
    return;
  }
  writePhysicalPage_slow(cpu, addr, len, (uint8_t *)data);
}

#endif
