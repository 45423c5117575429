// Fuzz targets: each feeds arbitrary bytes to the entry point the program
// itself uses on that input. A target returns 0; a property it checks that
// fails is reported through kv_fuzz_fail, which aborts, so the corpus driver
// and libFuzzer both stop on the offending input.
#ifndef KV_TESTS_FUZZ_FUZZ_TARGETS_H
#define KV_TESTS_FUZZ_FUZZ_TARGETS_H

#include <cstddef>
#include <cstdint>

typedef int (*kv_fuzz_fn_t)(const uint8_t *data, size_t size);

struct kv_fuzz_target_t {
  const char *name;
  kv_fuzz_fn_t run;
};

// Every target, ended by a row with a null name.
extern const kv_fuzz_target_t kv_fuzz_targets[];

// Reports a broken property of one input and aborts.
[[noreturn]] void kv_fuzz_fail(const char *target, const uint8_t *data, size_t size, const char *what);

int kv_fuzz_decoder(const uint8_t *data, size_t size);
int kv_fuzz_elf(const uint8_t *data, size_t size);
int kv_fuzz_options(const uint8_t *data, size_t size);
int kv_fuzz_saved_state(const uint8_t *data, size_t size);
int kv_fuzz_keymap(const uint8_t *data, size_t size);
int kv_fuzz_msr_file(const uint8_t *data, size_t size);
int kv_fuzz_trace(const uint8_t *data, size_t size);
int kv_fuzz_trace_file(const uint8_t *data, size_t size);
int kv_fuzz_sparse(const uint8_t *data, size_t size);
int kv_fuzz_journal(const uint8_t *data, size_t size);
int kv_fuzz_vmware3(const uint8_t *data, size_t size);
int kv_fuzz_vmware4(const uint8_t *data, size_t size);
int kv_fuzz_vvfat(const uint8_t *data, size_t size);
int kv_fuzz_cmos_image(const uint8_t *data, size_t size);
int kv_fuzz_cirrus_blt(const uint8_t *data, size_t size);
int kv_fuzz_gdb_packets(const uint8_t *data, size_t size);
int kv_fuzz_ne2k_frames(const uint8_t *data, size_t size);
int kv_fuzz_disasm(const uint8_t *data, size_t size);
int kv_fuzz_floppy(const uint8_t *data, size_t size);
int kv_fuzz_ata(const uint8_t *data, size_t size);
int kv_fuzz_sb16(const uint8_t *data, size_t size);
int kv_fuzz_vnet_frames(const uint8_t *data, size_t size);
int kv_fuzz_uhci_schedule(const uint8_t *data, size_t size);
int kv_fuzz_usb_requests(const uint8_t *data, size_t size);
int kv_fuzz_usb_msd(const uint8_t *data, size_t size);

#endif
