// The direct kernel loader: starts a 32-bit Linux kernel or a bare
// null-kernel image without firmware, after the machine is built and before
// the processor runs, optionally after replaying a log of port accesses.
#ifndef KV_LOAD32BITOSHACK_H
#define KV_LOAD32BITOSHACK_H

#include <cstdint>

#include "kavro.h"

// Fixed guest addresses of the loader.
#define KV_KERNEL_LOAD_ADDR 0x100000u
#define KV_INITRD_LOAD_ADDR 0x800000u
#define KV_BOOT_PARAMS_ADDR 0x90000u
#define KV_BOOT_PARAMS_SIZE 4096u
#define KV_BOOT_GDT_OFFSET 1024u
#define KV_BOOT_GDT_ADDR (KV_BOOT_PARAMS_ADDR + KV_BOOT_GDT_OFFSET)

// The whole loader, as boot_params.load32bitos selects it.
void kv_load32bitOSimagehack();

// Copies the file at path into guest RAM from paddr on and returns its size
// rounded up to 4 KiB. A file that cannot be read or does not fit ends the
// run with exit code 1 (quit_sim).
uint32_t kv_load_kernel_image(const char *path, kv_phy_address paddr);

// The Linux boot-parameter page for a guest of ram_bytes with a ramdisk of
// initrd_size rounded bytes (0: none), into page (KV_BOOT_PARAMS_SIZE bytes).
void kv_build_linux_boot_params(uint8_t *page, uint64_t ram_bytes, uint32_t initrd_size);

// Replays a port-access log: lines "len op port value" (decimal, decimal,
// hexadecimal, hexadecimal), op 0 a read, 1 a write.
void kv_replay_io_log(const char *path);

#endif
