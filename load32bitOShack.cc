// The direct kernel loader. The image goes straight into the RAM blocks: no
// memory handler, no decoded-trace cache notice and no A20 masking, since
// nothing has run yet.
#include "load32bitOShack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config.h"
#include "cpu/cpu.h"
#include "gui/siminterface.h"
#include "iodev/iodev.h"
#include "logio.h"
#include "memory/memory.h"
#include "pc_system.h"

namespace {

// Prepares the guest to run an image without firmware. An optional port log is replayed first,
// then the configured kind selects the Linux or the null-kernel path, and both copy their image to
// 1 MiB and leave the processor pointing at it. The Linux path also writes a boot-parameter page
// that contains the GDT, so that page must be in guest RAM before CS is loaded from it. File
// errors go to the log and the terminal and then to quit_sim(1).
const char *param_text(const char *path) {
  kv_param_string_c *p = SIM ? SIM->get_param_string(path) : nullptr;
  return p && p->getptr() ? p->getptr() : "";
}

// Without a simulator interface or the parameter the result is 0, so callers need no test of their
// own.
int64_t param_value(const char *path) {
  kv_param_num_c *p = SIM ? SIM->get_param_num(path) : nullptr;
  return p ? p->get64() : 0;
}

// The put functions store bytes in little-endian order, whatever the host's byte order or the
// alignment of the field: 0xAA55 at offset 510 becomes 0x55 at 510 and 0xAA at 511.
void put16(uint8_t *p, unsigned off, uint16_t v) {
  p[off] = (uint8_t)v;
  p[off + 1] = (uint8_t)(v >> 8);
}
void put32(uint8_t *p, unsigned off, uint32_t v) {
  for (unsigned n = 0; n < 4; n++) p[off + n] = (uint8_t)(v >> (8 * n));
}
void put64(uint8_t *p, unsigned off, uint64_t v) {
  for (unsigned n = 0; n < 8; n++) p[off + n] = (uint8_t)(v >> (8 * n));
}

// Alters just the cached descriptor; the selector and the other cached fields keep their values.
// Base 0 with limit 0xFFFFFFFF makes offsets equal linear addresses over the whole 4 GiB.
void flat_32bit_cache(kv_segment_reg_t *seg) {
  seg->cache.u.segment.base = 0;
  seg->cache.u.segment.limit_scaled = 0xFFFFFFFF;
  seg->cache.u.segment.g = 1;
  seg->cache.u.segment.d_b = 1;
}

void load_linux() {
  kv_load_kernel_image(param_text("boot_params.load32bitos.path"), KV_KERNEL_LOAD_ADDR);
  uint32_t initrd_size = 0;
  const char *initrd = param_text("boot_params.load32bitos.initrd");
  // With an empty path the size stays 0, which the parameter page passes on as "no ramdisk".
  if (initrd[0]) initrd_size = kv_load_kernel_image(initrd, KV_INITRD_LOAD_ADDR);

  uint8_t page[KV_BOOT_PARAMS_SIZE];
  kv_build_linux_boot_params(page, kv_mem.get_memory_len(), initrd_size);
  // The page at 0x90000 to 0x90FFF lies inside the first 1 MiB block, so one pointer is enough for
  // the whole copy.
  uint8_t *dst = kv_mem.ram_ptr(KV_BOOT_PARAMS_ADDR);
  if (dst) memcpy(dst, page, sizeof(page));

  // With address bit 20 masked, the kernel's address 0x100000 would wrap to 0.
  kv_pc_system.set_enable_a20(1);

  // Vectors 0x20 and 0x28, the secondary cascaded on line 2, 8086 mode,
  // every line masked but the cascade.
  static const uint8_t pic_init[][2] = {{0x20, 0x11}, {0xA0, 0x11}, {0x21, 0x20}, {0xA1, 0x28},
                                        {0x21, 0x04}, {0xA1, 0x02}, {0x21, 0x01}, {0xA1, 0x01},
                                        {0x21, 0xFF}, {0xA1, 0xFB}};
  // The order of the rows matters: after 0x11 on its command port, a controller tells the
  // following words on its data port apart by their sequence alone.
  for (const auto &w : pic_init) kv_devices.outp(w[0], w[1], 1);

  // No interrupt table is set up here, so an interrupt must not be taken once protected mode is
  // on.
  kv_cpu_c::clear_IF();
  kv_devices.outp(0x70, 0x80, 1);  // NMIs off

  // Through SetCR0, so that the change obeys the checks of MOV to CR0.
  if (!kv_cpu_c::SetCR0(kv_cpu.cr0.val32 | KV_CR0_PE_MASK)) {
    genlog->info("kv_load_linux_hack: can't enable protected mode in CR0");
    SIM->quit_sim(1);
    return;
  }
  // The 32-bit Linux boot protocol expects the address of the parameter page in ESI.
  kv_cpu.gen_reg[KV_64BIT_REG_RSI].rrx = KV_BOOT_PARAMS_ADDR;
  // The GDTR must be loaded before the jump, which fetches its descriptor from the table: selector
  // 0x10 is entry 2, at 0x90400 + 16 = 0x90410.
  kv_cpu.gdtr.base = KV_BOOT_GDT_ADDR;
  kv_cpu.gdtr.limit = 0x400;
  // CS from the loader's flat ring-0 code descriptor, RIP the 32-bit entry.
  kv_cpu_c::jump_protected(nullptr, 0x10, KV_KERNEL_LOAD_ADDR);
}

// Sets the processor state by hand and loads no GDT. Only CS and DS become flat; the image finds
// the other segments as they were.
void load_null_kernel() {
  kv_load_kernel_image(param_text("boot_params.load32bitos.path"), KV_KERNEL_LOAD_ADDR);
  kv_cpu.set_rip(KV_KERNEL_LOAD_ADDR);
  kv_cpu.prev_rip = KV_KERNEL_LOAD_ADDR;
  flat_32bit_cache(&kv_cpu.sregs[KV_SEG_REG_CS]);
  flat_32bit_cache(&kv_cpu.sregs[KV_SEG_REG_DS]);
  kv_cpu.cr0.set_PE(1);  // directly, without the checks of SetCR0
  // Needed because the direct write to CR0 above bypasses SetCR0.
  kv_cpu_c::handleCpuModeChange();
  // An empty fetch window forces the next fetch to look up the page of the new RIP.
  kv_cpu.eipPageWindowSize = 0;
}

}  // namespace

void kv_build_linux_boot_params(uint8_t *page, uint64_t ram_bytes, uint32_t initrd_size) {
  // Fields not written below must read as zero, and so must GDT entries 0 and 1.
  memset(page, 0, KV_BOOT_PARAMS_SIZE);
  page[6] = 3;    // orig_video_mode
  page[7] = 80;   // orig_video_cols
  put16(page, 10, 3);  // orig_video_ega_bx
  page[14] = 25;  // orig_video_lines
  page[15] = 1;   // orig_video_isVGA
  put16(page, 16, 16);  // orig_video_points
  uint64_t mib = ram_bytes >> 20;
  // A 32 MiB guest gives 31 * 1024 = 31744. The test for 0 keeps a guest below 1 MiB from wrapping
  // to a huge value.
  put32(page, 480, (uint32_t)((mib ? mib - 1 : 0) * 1024));  // memory_size_ext, KiB above 1 MiB
  put16(page, 508, 0x0100);  // orig_root_dev
  put16(page, 510, 0xAA55);  // bootsect_magic
  put32(page, 528, 1);       // loader_type
  put32(page, 536, initrd_size ? KV_INITRD_LOAD_ADDR : 0);
  put32(page, 540, initrd_size);
  put64(page, KV_BOOT_GDT_OFFSET + 2 * 8, 0x00CF9A000000FFFFull);  // flat code, ring 0
  put64(page, KV_BOOT_GDT_OFFSET + 3 * 8, 0x00CF92000000FFFFull);  // flat data
}

// Returns 0 after a failure, in case quit_sim comes back, and also for an empty file.
uint32_t kv_load_kernel_image(const char *path, kv_phy_address paddr) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    // Saved at once, since the calls before strerror may change errno.
    const int err = errno;
    genlog->info("load_kernel_image: couldn't open image file '%s'.", path);
    genlog->to_terminal("cannot load the kernel image '%s': %s", path, strerror(err));
    SIM->quit_sim(1);
    return 0;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    // The descriptor is closed before quit_sim, which can jump out of this function.
    close(fd);
    genlog->info("load_kernel_image: couldn't stat image file '%s'.", path);
    genlog->to_terminal("cannot load the kernel image '%s': %s", path, strerror(err));
    SIM->quit_sim(1);
    return 0;
  }
  uint64_t size = (uint64_t)st.st_size;
  // The second limit keeps the rounded result within 32 bits: a larger size would round up to
  // 0x100000000 and be returned as 0.
  if (paddr + size > kv_mem.get_memory_len() || size > 0xFFFFF000u) {
    close(fd);
    genlog->info("load_kernel_image: address range > physical memsize!");
    genlog->to_terminal("cannot load the kernel image '%s': %llu bytes at 0x%llx do not fit in %llu MiB of memory",
                        path, (unsigned long long)size, (unsigned long long)paddr,
                        (unsigned long long)(kv_mem.get_memory_len() >> 20));
    SIM->quit_sim(1);
    return 0;
  }
  // Block by block: each read stays inside one 1 MiB host block.
  uint64_t done = 0;
  while (done < size) {
    kv_phy_address a = paddr + done;
    // At address 0x1C0000, for example, 0x40000 bytes are left in the block.
    uint64_t room = KV_MEM_BLOCK_SIZE - (a & (KV_MEM_BLOCK_SIZE - 1));
    uint64_t chunk = size - done < room ? size - done : room;
    uint8_t *dst = kv_mem.ram_ptr(a);
    ssize_t got = dst ? read(fd, dst, chunk) : -1;
    if (got <= 0) {
      // A read of 0 bytes means that the file ended before the size fstat gave; it sets no errno,
      // so EIO is reported.
      const int err = got < 0 ? errno : EIO;
      close(fd);
      genlog->info("load_kernel_image: read failed on image");
      genlog->to_terminal("cannot load the kernel image '%s': %s", path, strerror(err));
      SIM->quit_sim(1);
      return 0;
    }
    // A short read is no error: the next turn goes on from where it stopped.
    done += (uint64_t)got;
  }
  close(fd);
  genlog->info("load_kernel_image: '%s', size=%u read into memory at %08x", path,
                    (unsigned)size, (unsigned)paddr);
  // A file of 5000 bytes gives 9095 with the low 12 bits cleared, which is 8192.
  return (uint32_t)((size + 0xFFF) & ~(uint64_t)0xFFF);
}

void kv_replay_io_log(const char *path) {
  FILE *f = fopen(path, "r");
  if (!f) {
    genlog->panic("could not open IO init file.");
    return;
  }
  char line[256];
  // The line "1 1 80 ff" writes the byte 0xFF to port 0x80. A malformed or blank line ends the
  // replay, while a bad port or op skips just its own line. Values read from ports are dropped.
  while (fgets(line, sizeof(line), f)) {
    // A line longer than the buffer is read on as the next line and so is
    // refused there instead of being taken apart in the middle.
    unsigned len, op, port, value;
    if (sscanf(line, "%u %u %x %x", &len, &op, &port, &value) != 4) {
      genlog->panic("could not open IO init file.");
      break;
    }
    // Tested before the cast to 16 bits, which would turn port 0x10080 into 0x80.
    if (port > 0xFFFF) {
      genlog->panic("bad IO port in init file: %x", port);
      continue;
    }
    if (op == 0)
      kv_devices.inp((uint16_t)port, len);
    else if (op == 1)
      kv_devices.outp((uint16_t)port, value, len);
    else
      genlog->panic("bad IO op in init filen");
  }
  fclose(f);
}

void kv_load32bitOSimagehack() {
  // The replay comes before the loader's own port writes, so those have the last word on the
  // device state.
  const char *iolog = param_text("boot_params.load32bitos.iolog");
  if (iolog[0]) kv_replay_io_log(iolog);
  switch (param_value("boot_params.load32bitos.which")) {
    case KV_LOAD32BITOS_LINUX:
      load_linux();
      break;
    case KV_LOAD32BITOS_NULLKERNEL:
      load_null_kernel();
      break;
    default:
      genlog->panic("load32bitOSImage: OS not recognized");
  }
}
