// Guest physical memory: set-up and teardown, ROM and RAM images, the
// debugger paths and the saved state.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "crc.h"
#include "kv_main.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "memory/mem_paths.h"
#include "memory/memory.h"
#include "plugin.h"

namespace {

// The display adapter's memory, or its stub's answer when none is loaded.
uint8_t vga_read(kv_phy_address a) {
  // The links are tested on each call, so an adapter loaded later is used from then on. With none,
  // the read panics and, if panic returns, yields 0.
  if (kv_mem_device_links.vga_mem_read) return kv_mem_device_links.vga_mem_read(a);
  pluginlog->panic("%s called in %s stub. you must not have loaded the %s plugin", "vga",
                   "mem_read", "vga");
  return 0;
}
// Mirror of vga_read: with no adapter loaded the byte is dropped after the panic.
void vga_write(kv_phy_address a, uint8_t v) {
  if (kv_mem_device_links.vga_mem_write) {
    kv_mem_device_links.vga_mem_write(a, v);
    return;
  }
  pluginlog->panic("%s called in %s stub. you must not have loaded the %s plugin", "vga",
                   "mem_write", "vga");
}

// Maps a legacy address to its byte in the ROM buffer. Addresses below 0xE0000 lie behind the BIOS
// area; the rest share the last part of the BIOS area, so 0xFFFF0 gives offset 0x1FFFF0. load_ROM
// must place images by the same rule. Callers pass only 0xC0000 to 0xFFFFF.
uint8_t *legacy_rom(uint8_t *rom, kv_phy_address a) {
  return a < 0xE0000 ? rom + KV_BIOS_AREA_SIZE + (a - 0xC0000) : rom + 0x100000 + (a & 0xFFFFF);
}

// Reads exactly n bytes; false on an error or an early end of file.
bool read_all(int fd, uint8_t *dst, uint64_t n) {
  while (n) {
    // One request is capped at 1 GiB; read may also return less than asked, so the loop goes on
    // until n is used up.
    size_t chunk = n > 0x40000000 ? 0x40000000 : (size_t)n;
    ssize_t got = read(fd, dst, chunk);
    if (got <= 0) return false;
    dst += got;
    n -= (uint64_t)got;
  }
  return true;
}

}  // namespace

// Null pointers here let init_memory tell a first set-up from a repeated one, and let
// cleanup_memory run on an object that was never set up.
kv_mem_c::kv_mem_c() {
  put("MEM0");
  memory_handlers = nullptr;
  pci_enabled = smram_available = smram_enable = smram_restricted = false;
  len = allocated = 0;
  actual_vector = vector = rom = bogus = nullptr;
  blocks = direct = nullptr;
  num_blocks = 0;
  host_capacity = 0;
  used_blocks = 0;
  memset(rom_present, 0, sizeof(rom_present));
}

kv_mem_c::~kv_mem_c() { cleanup_memory(); }

// Sets up one host buffer holding the guest RAM followed by the ROM areas, then the tables indexed
// by guest block. The guest size sets len and the number of blocks; the host size sets how much
// RAM is really backed, and may be smaller.
void kv_mem_c::init_memory(uint64_t guest, uint64_t host) {
  ldebug("Init $Id$");
  if (actual_vector) {
    info("freeing existing memory vector");
    cleanup_memory();
  }
  // Whole pages only, so that the ROM areas behind the RAM start on a page boundary too:
  // 0x12345678 becomes 0x12345000.
  host &= ~KV_CONST64(0xFFF);
  // The 4095 spare bytes leave room to move the start up to a page boundary without losing any of
  // the usable size.
  actual_vector = (uint8_t *)calloc(1, host + KV_ROM_AREAS_SIZE + 4095);
  if (!actual_vector) {
    // Without host RAM the machine still gets its ROM areas.
    panic("init_memory: cannot allocate %llu bytes of host memory", (unsigned long long)host);
    host = 0;
    actual_vector = (uint8_t *)calloc(1, KV_ROM_AREAS_SIZE + 4095);
    // On this return the pointers are still null and len is still 0, so the later calls that test
    // them find no memory.
    if (!actual_vector) return;
  }
  // Rounds up to the next page: an address ending in 0x010 becomes 0x100F and then 0x1000. Only
  // actual_vector may be passed to free.
  vector = (uint8_t *)(((uintptr_t)actual_vector + 4095) & ~(uintptr_t)4095);
  assert(vector + host + KV_ROM_AREAS_SIZE <= actual_vector + host + KV_ROM_AREAS_SIZE + 4095);
  info("allocated memory at %p. after alignment, vector=%p", (void *)actual_vector,
       (void *)vector);
  len = guest;
  allocated = host;
  host_capacity = host;
  rom = vector + host;
  bogus = rom + 0x220000;
  // Parts of the ROM areas that no image fills read as 0xFF; the RAM in front keeps the zeros from
  // calloc.
  memset(rom, 0xFF, KV_ROM_AREAS_SIZE);
  info("%.2fMB", (double)len / (double)KV_MEM_BLOCK_SIZE);
  info("mem block size = 0x%08x, blocks=%u", KV_MEM_BLOCK_SIZE,
       (unsigned)(len / KV_MEM_BLOCK_SIZE));
  num_blocks = len >> KV_MEM_BLOCK_SHIFT;
  // At least one entry is requested, because calloc may return null for a zero size and the check
  // below would take that for a failure.
  blocks = (uint8_t **)calloc(num_blocks ? num_blocks : 1, sizeof(uint8_t *));
  direct = (uint8_t **)calloc(num_blocks ? num_blocks : 1, sizeof(uint8_t *));
  memory_handlers =
      (memory_handler_struct **)calloc(KV_MEM_HANDLER_LISTS, sizeof(memory_handler_struct *));
  if (!blocks || !direct || !memory_handlers) {
    panic("init_memory: cannot allocate the memory tables");
    // With no blocks the save and restore handlers reject every index and never touch the missing
    // table.
    num_blocks = 0;
  }
  used_blocks = 0;
  pci_enabled = false;
  if (SIM) {
    kv_param_bool_c *pci = SIM->get_param_bool("pci.i440fx_support");
    if (pci) pci_enabled = pci->get() != 0;
  }
  smram_available = smram_enable = smram_restricted = false;
  // Comes last because it registers the addresses and sizes chosen above, and one entry for each
  // block.
  register_state();
}

// With len at 0, dbg_crc32 and any dbg_set_mem of one byte or more fail until init_memory runs
// again.
void kv_mem_c::new_init() {
  len = 0;
  num_blocks = 0;
  used_blocks = 0;
  vector = nullptr;
  memset(rom_present, 0, sizeof(rom_present));
}

// Frees whatever the last init_memory set up; new_init only forgets the
// sizes, so a teardown for a restore still frees the buffer here.
void kv_mem_c::cleanup_memory() {
  num_blocks = 0;
  if (actual_vector) {
    free(actual_vector);
    actual_vector = nullptr;
  }
  // These point into the buffer just freed, so they are cleared and not freed themselves.
  vector = rom = bogus = nullptr;
  free(blocks);
  blocks = nullptr;
  free(direct);
  direct = nullptr;
  used_blocks = 0;
  if (memory_handlers) {
    for (uint64_t i = 0; i < KV_MEM_HANDLER_LISTS; i++) {
      memory_handler_struct *h = memory_handlers[i];
      while (h) {
        // The link must be read before the node that holds it is deleted.
        memory_handler_struct *next = h->next;
        delete h;
        h = next;
      }
    }
    free(memory_handlers);
    memory_handlers = nullptr;
  }
  len = 0;
  allocated = 0;
  host_capacity = 0;
}

// ------------------------------------------------------------- debugger

bool kv_mem_c::dbg_fetch_mem(kv_cpu_c *cpu, kv_phy_address addr, unsigned n, uint8_t *buf) {
  // The result turns false if any byte belongs to neither RAM, ROM nor a device window, but the
  // loop still fills the whole buffer, with 0xFF for such bytes. A RAM byte without a host pointer
  // also reads 0xFF and does not count as a failure.
  bool ret = true;
  for (unsigned i = 0; i < n; i++, addr++) {
    uint8_t v = 0xFF;
    if (kv_mem_in_smram_window(addr)) {
      // The RAM under this window shows only when SMRAM is open or this processor is in system
      // management mode; otherwise the same addresses belong to the display adapter.
      if (smram_enable || kv_mem_cpu_in_smm(cpu)) {
        uint8_t *p = addr < len ? ram_ptr(addr) : nullptr;
        if (p) v = *p;
      } else {
        v = vga_read(addr);
      }
    } else if (pci_enabled && addr >= 0xC0000 && addr <= 0xFFFFF) {
      // With PCI support each part of the legacy window is routed by its read type: 0 reads ROM, 1
      // reads the RAM beneath it.
      unsigned type = kv_mem_rd_type(addr);
      if (type == 0) {
        if (rom) v = *legacy_rom(rom, addr);
      } else if (type == 1) {
        uint8_t *p = addr < len ? ram_ptr(addr) : nullptr;
        if (p) v = *p;
      } else {
        panic("dbg_fetch_mem: default case");
      }
    } else if (addr < len) {
      // Without PCI support there is no shadow RAM, so this window reads from ROM.
      if (addr >= 0xC0000 && addr <= 0xFFFFF) {
        if (rom) v = *legacy_rom(rom, addr);
      } else {
        uint8_t *p = ram_ptr(addr);
        if (p) v = *p;
      }
    } else if (is_bios(addr) && rom) {
      // The low 21 bits select the byte, so 0xFFFFFFF0 gives offset 0x1FFFF0, the same byte that
      // legacy_rom finds for 0xFFFF0.
      v = rom[addr & 0x1FFFFF];
    } else {
      ret = false;
    }
    buf[i] = v;
  }
  return ret;
}

// Writes for the debugger, byte by byte, by a routing close to dbg_fetch_mem. No processor is
// passed in, so SMRAM is reached only while smram_enable is set.
bool kv_mem_c::dbg_set_mem(kv_phy_address addr, unsigned n, const uint8_t *buf) {
  if (n == 0) return true;
  // The whole range is checked before the first write, so a refused call changes nothing. The
  // second test catches a sum that wraps round to a small address.
  if (addr + n - 1 >= len || addr + n - 1 < addr) return false;
  for (unsigned i = 0; i < n; i++, addr++) {
    if (kv_mem_in_smram_window(addr)) {
      if (smram_enable) {
        uint8_t *p = ram_ptr(addr);
        if (p) *p = buf[i];
      } else {
        vga_write(addr, buf[i]);
      }
    } else if (addr >= 0xC0000 && addr <= 0xFFFFF) {
      // This window is ROM without PCI support: the byte is skipped and the call still succeeds.
      if (!pci_enabled) continue;
      unsigned type = kv_mem_wr_type(addr);
      // Write type 1 goes to the shadow RAM; type 0 drops the byte, as a write to ROM would.
      if (type == 1) {
        uint8_t *p = ram_ptr(addr);
        if (p) *p = buf[i];
      } else if (type != 0) {
        panic("dbg_set_mem: default case");
      }
    } else if (addr < 0xFFE00000) {
      uint8_t *p = ram_ptr(addr);
      if (p) *p = buf[i];
    }
  }
  return true;
}

bool kv_mem_c::dbg_crc32(kv_phy_address addr1, kv_phy_address addr2, uint32_t *crc) {
  *crc = 0;
  // Both ends belong to the range, so addr2 itself must be below len and addr1 equal to addr2
  // covers one byte.
  if (addr2 < addr1 || addr2 >= len) return false;
  kv_phy_address a = addr1;
  while (a <= addr2) {
    // Each step stops at the end of the page or at addr2, whichever comes first: from 0x1234 it
    // reaches at most 0x1FFF. A new host pointer is then fetched for the next page.
    uint64_t page_end = (a | 0xFFF) < addr2 ? (a | 0xFFF) : addr2;
    uint8_t *p = ram_ptr(a);
    if (!p) return false;
    *crc = crc32(p, (int)(page_end - a + 1));
    a = page_end + 1;
  }
  return true;
}

// ------------------------------------------------------------- ROM and RAM

void kv_mem_c::load_ROM(const char *path, kv_phy_address romaddress, uint8_t kind) {
  // Kind 0 is the system BIOS, 1 the VGA BIOS; anything higher is treated as an optional ROM.
  if (kind > 2) kind = 2;
  if (!path || !*path) {
    if (kind == 0)
      panic("ROM: System BIOS image undefined");
    else if (kind == 1)
      panic("ROM: VGA BIOS image undefined");
    else
      panic("ROM: Optional ROM image undefined");
    return;
  }
  if (!rom) {
    panic("ROM: no guest memory to load '%s' into", path);
    return;
  }
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    // Every kind stops the start: a machine without the ROM the options name
    // would run for ever with nothing to show for it.
    kv_image_unopened(this, "ROM: couldn't open ROM image file '%s'.", path);
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    if (kind < 2)
      panic("ROM: couldn't stat ROM image file '%s'.", path);
    else
      error("ROM: couldn't stat ROM image file '%s'.", path);
    close(fd);
    return;
  }
  uint64_t size = (uint64_t)st.st_size;
  uint64_t offset;
  bool own_bios = false;
  if (kind == 0) {
    if (size > KV_BIOS_AREA_SIZE) {
      panic("ROM: ROM image too large");
      close(fd);
      return;
    }
    // Address 0 asks for a place ending at 4 GiB: an image of 0x20000 bytes starts at 0xFFFE0000.
    // Any other address must make the image end at 1 MiB, as 0xF0000 does for 0x10000 bytes.
    if (romaddress == 0) {
      romaddress = KV_CONST64(0x100000000) - size;
    } else if (romaddress + size != 0x100000) {
      panic("ROM: System BIOS must end at 0xfffff");
      close(fd);
      return;
    }
    // Slots 0 to 63 cover 0xC0000 to 0xDFFFF in steps of 2 KiB. Slot 64 stands apart and marks a
    // BIOS whose start lies outside the 0xF0000 segment, such as one at 0xFFFE0000.
    if ((romaddress & 0xF0000) != 0xF0000) rom_present[64] = true;
    own_bios = strstr(path, "BIOS-kavro-latest") != nullptr;
    // The image is pushed against the end of the BIOS area, so its last byte answers both at
    // 0xFFFFF and at 0xFFFFFFFF.
    offset = KV_BIOS_AREA_SIZE - size;
  } else {
    if (size > KV_EXROM_AREA_SIZE) {
      panic("ROM: ROM image too large");
      close(fd);
      return;
    }
    if (size % 512) {
      panic("ROM: ROM image size must be multiple of 512 (size = %ld)", (long)size);
      close(fd);
      return;
    }
    if (romaddress % 2048) {
      panic("ROM: ROM image must start at a 2k boundary");
      close(fd);
      return;
    }
    // From 0xE0000 up the image lands in the BIOS area; it must end inside it.
    if (romaddress < 0xC0000 || (romaddress < 0xE0000 && romaddress + size > 0xE0000) ||
        (romaddress >= 0xE0000 && (romaddress & 0xFFFFF) + size > 0x100000)) {
      panic("ROM: ROM address space out of range");
      close(fd);
      return;
    }
    if (romaddress < 0xE0000) {
      unsigned first = (unsigned)((romaddress - 0xC0000) / 2048);
      // Rounded up, so a partly used slot counts as taken: 0x2200 bytes at 0xC8000 take five
      // slots, 16 to 20.
      unsigned count = (unsigned)((size + 2047) / 2048);
      for (unsigned j = first; j < first + count; j++) {
        if (rom_present[j]) {
          panic("ROM: address space 0x%x already in use", (unsigned)(0xC0000 + j * 2048));
          close(fd);
          return;
        }
        rom_present[j] = true;
      }
      offset = KV_BIOS_AREA_SIZE + (romaddress - 0xC0000);
    } else {
      // Same placing as in legacy_rom: 0xE0000 gives offset 0x1E0000.
      offset = 0x100000 + (romaddress & 0xFFFFF);
    }
  }
  uint8_t *dst = rom + offset;
  if (!read_all(fd, dst, size)) {
    panic("ROM: read failed on BIOS image: '%s'", path);
    close(fd);
    return;
  }
  close(fd);
  // An image at offset 0xE0000 of its megabyte is summed only if it carries the 0x55 0xAA
  // signature of an option ROM. The size test keeps the check from looking past a very short
  // image.
  bool skip_checksum = (romaddress & 0xFFFFF) == 0xE0000 && !(size >= 2 && dst[0] == 0x55 &&
                                                              dst[1] == 0xAA);
  if (!skip_checksum) {
    uint8_t sum = 0;
    // The bytes must add up to 0 modulo 256: 0x55, 0xAA and 0x01 make 0x100, which passes.
    for (uint64_t i = 0; i < size; i++) sum = (uint8_t)(sum + dst[i]);
    if (sum != 0) {
      // A bad sum stops a VGA BIOS, is only an error for a system BIOS with the name looked for
      // above, and passes without a message for the rest.
      if (kind == 1)
        panic("ROM: checksum error in VGABIOS image: '%s'", path);
      else if (kind == 0 && own_bios)
        error("ROM: checksum error in BIOS image: '%s'", path);
    }
  }
  info("rom at 0x%05x/%u ('%s')", (unsigned)romaddress, (unsigned)size, path);
}

void kv_mem_c::load_RAM(const char *path, kv_phy_address ramaddress, uint8_t kind) {
  (void)kind;
  if (!path || !*path) {
    panic("RAM: Optional RAM image undefined");
    return;
  }
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    kv_image_unopened(this, "RAM: couldn't open RAM image file '%s'.", path);
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    panic("RAM: couldn't stat RAM image file '%s'.", path);
    close(fd);
    return;
  }
  uint64_t size = (uint64_t)st.st_size;
  uint64_t done = 0;
  // Goes block by block, because neighbouring guest blocks may lie apart in host memory. A short
  // read only advances done, and the next round works out the address and chunk again.
  while (done < size) {
    kv_phy_address a = ramaddress + done;
    uint64_t chunk = KV_MEM_BLOCK_SIZE - (a & (KV_MEM_BLOCK_SIZE - 1));
    if (chunk > size - done) chunk = size - done;
    uint8_t *p = a < len ? ram_ptr(a) : nullptr;
    if (!p) {
      panic("RAM: image '%s' reaches beyond guest RAM at 0x%016llx", path,
            (unsigned long long)a);
      close(fd);
      return;
    }
    ssize_t got = read(fd, p, (size_t)chunk);
    // Zero means the file ended before the size fstat gave, which counts as a failure like a read
    // error.
    if (got <= 0) {
      panic("RAM: read failed on RAM image: '%s'", path);
      close(fd);
      return;
    }
    done += (uint64_t)got;
  }
  close(fd);
  info("ram at 0x%05x/%u ('%s')", (unsigned)ramaddress, (unsigned)size, path);
}

// ------------------------------------------------------------ saved state

int64_t kv_mem_c::mapping_save(void *devptr, kv_param_c *param) {
  // The number after the three letters of the name is the guest block, so "blk12" is block 12. The
  // saved value is the host block's position counted from vector, which stays valid when the
  // buffer lies elsewhere in the next run; -1 stands for no host block.
  kv_mem_c *mem = (kv_mem_c *)devptr;
  uint64_t index = strtoull(param->get_name() + 3, nullptr, 10);
  if (index >= mem->num_blocks || !mem->blocks[index] || !mem->vector) return -1;
  uint64_t off = (uint64_t)(mem->blocks[index] - mem->vector);
  if (off % KV_MEM_BLOCK_SIZE) return -1;
  return (int64_t)(off / KV_MEM_BLOCK_SIZE);
}

void kv_mem_c::mapping_restore(void *devptr, kv_param_c *param, int64_t val) {
  kv_mem_c *mem = (kv_mem_c *)devptr;
  uint64_t index = strtoull(param->get_name() + 3, nullptr, 10);
  if (index >= mem->num_blocks) return;
  // Rounded down, so a partial block at the end of the host memory is never mapped.
  uint64_t host_blocks = mem->host_capacity >> KV_MEM_BLOCK_SHIFT;
  if (val < 0 || !mem->vector) {
    mem->blocks[index] = nullptr;
  } else if ((uint64_t)val < host_blocks) {
    mem->blocks[index] = mem->vector + (uint64_t)val * KV_MEM_BLOCK_SIZE;
    // Later allocations must not hand the block out again.
    if ((uint64_t)val >= mem->used_blocks) mem->used_blocks = (uint32_t)(val + 1);
  } else {
    mem->error("restore: block map entry %s = %lld is outside the host memory",
               param->get_name(), (long long)val);
    mem->blocks[index] = nullptr;
  }
  // The table entry has changed on every path that gets here, so the direct entry for the same
  // block is brought up to date.
  mem->update_direct(index);
}

// Adds the memory to the saved-state tree. The entries refer to this object's fields and buffer,
// so the call must follow their set-up in init_memory.
void kv_mem_c::register_state() {
  if (!SIM) return;
  kv_list_c *root = SIM->get_kavro_root();
  if (!root) return;
  kv_list_c *list = new kv_list_c(root, "memory", "Memory State", 5);
  if (allocated <= 0xFFFFFFFFu)
    new kv_shadow_data_c(list, "ram", vector, (uint32_t)allocated);
  else
    panic("register_state: %llu bytes of RAM do not fit in one saved data block",
          (unsigned long long)allocated);
  // The sizes are this machine's, fixed by its configuration; a saved state
  // that gives others, or more blocks than the host memory holds, is refused.
  (new kv_shadow_num_c(list, "len", &len))->set_range((int64_t)len, (int64_t)len);
  (new kv_shadow_num_c(list, "allocated", &allocated))->set_range((int64_t)allocated, (int64_t)allocated);
  const int64_t host_blocks = (int64_t)(host_capacity >> KV_MEM_BLOCK_SHIFT);
  (new kv_shadow_num_c(list, "used_blocks", &used_blocks))->set_range(0, host_blocks);
  kv_list_c *mapping = new kv_list_c(list, "mapping", (int)(num_blocks ? num_blocks : 1));
  for (uint64_t i = 0; i < num_blocks; i++) {
    char name[32];
    snprintf(name, sizeof(name), "blk%llu", (unsigned long long)i);
    kv_param_num_c *p = new kv_param_num_c(mapping, name, "", "", -1, -1, -1);
    if (host_blocks > 0) p->set_range(-1, host_blocks - 1);  // -1: no host block
    // The handlers work out the value at save and apply it at restore, since a raw host pointer
    // would mean nothing in another run.
    p->set_sr_handlers(this, mapping_save, mapping_restore);
  }
}

// Pages with a host pointer are copied at once; the others (the legacy
// window with its PAM types, SMRAM, memory-mapped handlers, no RAM) take the
// same routing as the processor's physical accesses, so that firmware
// buffers in shadow RAM get the device's data.
void kv_mem_c::device_write(uint32_t addr, const uint8_t *src, uint32_t size) {
  while (size > 0) {
    // A piece never crosses a page: 0x30 bytes at 0x1FF0 go as 0x10 bytes and then 0x20 at 0x2000.
    // Each page may be routed differently.
    uint32_t piece = 0x1000 - (addr & 0xFFF);
    if (piece > size) piece = size;
    uint8_t *host = getHostMemAddr(nullptr, addr, 1);
    if (host) {
      memcpy(host, src, piece);
      // The direct copy bypasses the usual write path, so the change to the page has to be
      // reported here.
      device_page_written(addr);
    } else {
      writePhysicalPage(nullptr, addr, piece, const_cast<uint8_t *>(src));
    }
    addr += piece;
    src += piece;
    size -= piece;
  }
}

// Counterpart of device_write with the same split by page; it asks for read access and changes
// nothing, so no page is reported.
void kv_mem_c::device_read(uint32_t addr, uint8_t *dst, uint32_t size) {
  while (size > 0) {
    uint32_t piece = 0x1000 - (addr & 0xFFF);
    if (piece > size) piece = size;
    const uint8_t *host = getHostMemAddr(nullptr, addr, 0);
    if (host)
      memcpy(dst, host, piece);
    else
      readPhysicalPage(nullptr, addr, piece, dst);
    addr += piece;
    dst += piece;
    size -= piece;
  }
}
