// The fuzz targets over the decoders and the file readers.
#include "fuzz_targets.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/util/ElfReader.h"
#include "cpu/cpu.h"
#include "cpu/decoder.h"
#include "disasm/disasm.h"
#include "fuzz_support.h"

const kv_fuzz_target_t kv_fuzz_targets[] = {
    {"decoder", kv_fuzz_decoder},
    {"elf", kv_fuzz_elf},
    {"options", kv_fuzz_options},
    {"saved_state", kv_fuzz_saved_state},
    {"keymap", kv_fuzz_keymap},
    {"msr_file", kv_fuzz_msr_file},
    {"trace", kv_fuzz_trace},
    {"trace_file", kv_fuzz_trace_file},
    {"sparse", kv_fuzz_sparse},
    {"journal", kv_fuzz_journal},
    {"vmware3", kv_fuzz_vmware3},
    {"vmware4", kv_fuzz_vmware4},
    {"vvfat", kv_fuzz_vvfat},
    {"cmos_image", kv_fuzz_cmos_image},
    {"cirrus_blt", kv_fuzz_cirrus_blt},
    {"gdb_packets", kv_fuzz_gdb_packets},
    {"ne2k_frames", kv_fuzz_ne2k_frames},
    {"disasm", kv_fuzz_disasm},
    {"floppy", kv_fuzz_floppy},
    {"ata", kv_fuzz_ata},
    {"sb16", kv_fuzz_sb16},
    {"vnet_frames", kv_fuzz_vnet_frames},
    {"uhci_schedule", kv_fuzz_uhci_schedule},
    {"usb_requests", kv_fuzz_usb_requests},
    {"usb_msd", kv_fuzz_usb_msd},
    {nullptr, nullptr},
};

void kv_fuzz_fail(const char *target, const uint8_t *data, size_t size, const char *what) {
  fprintf(stderr, "fuzz target %s: %s; input (%zu bytes):", target, what, size);
  for (size_t k = 0; k < size && k < 64; k++) fprintf(stderr, " %02x", data[k]);
  fprintf(stderr, "\n");
  abort();
}

namespace {

// The last bytes of a page followed by an inaccessible one: a decoder that
// reads past what it was given faults at once, with or without sanitizers.
uint8_t *guarded_tail(size_t n) {
  static uint8_t *base = nullptr;
  static size_t page = 0;
  if (!base) {
    page = (size_t)sysconf(_SC_PAGESIZE);
    void *p = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) abort();
    base = (uint8_t *)p;
    if (mprotect(base + page, page, PROT_NONE) != 0) abort();
  }
  return base + page - n;
}

// The libFuzzer build's edge counters (absent elsewhere), and a shared copy
// of them the ELF target's child leaves behind, so that the fuzzer sees the
// coverage of the reader it ran.
extern "C" uint8_t __start___sancov_cntrs[] __attribute__((weak));
extern "C" uint8_t __stop___sancov_cntrs[] __attribute__((weak));
extern "C" void __sanitizer_set_death_callback(void (*)(void)) __attribute__((weak));

size_t counter_bytes() {
  const uint8_t *start = __start___sancov_cntrs, *stop = __stop___sancov_cntrs;
  return start && stop > start ? (size_t)(stop - start) : 0;
}

uint8_t *child_counters() {
  static uint8_t *shared = nullptr;
  if (!shared && counter_bytes() != 0) {
    void *p = mmap(nullptr, counter_bytes(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) abort();
    shared = (uint8_t *)p;
  }
  return shared;
}

void leave_counters() {
  if (uint8_t *shared = child_counters()) memcpy(shared, __start___sancov_cntrs, counter_bytes());
}

const int kSanitizerStatus = 66;

void exit_as_reader() {
  leave_counters();
  _exit(1);
}

// A sanitizer report in the child: a status of its own, for its default
// (1) is the reader's answer to a damaged file.
void child_report() {
  leave_counters();
  _exit(kSanitizerStatus);
}

}  // namespace

// The first byte picks 16-, 32- or 64-bit code, the rest is the instruction.
// A decoded length is 1 to 15 and within the bytes given, and the
// disassembler, built from the same tables, agrees on it.
int kv_fuzz_decoder(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const int bits = 16 << (data[0] % 3);
  size_t n = size - 1;
  if (n > 32) n = 32;
  uint8_t *bytes = guarded_tail(n);
  memcpy(bytes, data + 1, n);

  const uint32_t d_b = kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.d_b;
  const uint32_t sse_ok = kv_cpu.sse_ok;
  const int info = kv_cpu.getonoff(LOGLEV_INFO);
  kv_cpu.setonoff(LOGLEV_INFO, ACT_IGNORE);  // LOCK refusals are logged
  kv_cpu.sse_ok = 1;
  kvInstruction_c i;
  memset((void *)&i, 0xA5, sizeof(i));
  int rc;
  if (bits == 64) {
    rc = fetchDecode64(bytes, &i, (unsigned)n);
  } else {
    kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.d_b = bits == 32;
    rc = fetchDecode32(bytes, &i, (unsigned)n);
  }
  kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.d_b = d_b;
  kv_cpu.sse_ok = sse_ok;
  kv_cpu.setonoff(LOGLEV_INFO, info);
  if (rc < 0) return 0;
  if (i.ilen() < 1 || i.ilen() > 15) kv_fuzz_fail("decoder", data, size, "length outside 1-15");
  if (i.ilen() > n) kv_fuzz_fail("decoder", data, size, "length beyond the bytes given");
  if (i.getIaOpcode() >= KV_IA_LAST || i.execute == nullptr)
    kv_fuzz_fail("decoder", data, size, "no opcode or handler");

  // An undefined encoding raises #UD before any length is seen, and each
  // decoder stops where it knows; only defined ones must agree.
  if (i.getIaOpcode() == KV_IA_ERROR) return 0;
  static kv_disassembler_c dis;
  uint8_t padded[16] = {};
  memcpy(padded, data + 1, n < 16 ? n : 16);
  char text[KV_DISASM_TEXT_SIZE];
  const unsigned dlen = dis.disasm(bits != 16, bits == 64, 0, 0, padded, text);
  // The same holds for rows the disassembler calls invalid (the 486's early
  // 0F A6/A7 forms, kept only to raise #UD), prefixes shown before them.
  if (strstr(text, "(invalid)") != nullptr) return 0;
  if (dlen != i.ilen()) {
    char what[160];
    snprintf(what, sizeof(what), "decoder length %u (%s), disassembler length %u (%.60s)", i.ilen(),
             get_kv_opcode_name(i.getIaOpcode()), dlen, text);
    kv_fuzz_fail("decoder", data, size, what);
  }
  return 0;
}

// Any bytes to the disassembler alone, undefined encodings and prefix runs
// included: it reads exactly 16 bytes, gives a length of at least one, and
// its text ends inside the buffer. The first byte picks the mode and the
// syntax.
int kv_fuzz_disasm(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  uint8_t *bytes = guarded_tail(16);
  memset(bytes, 0, 16);
  memcpy(bytes, data + 1, size - 1 < 16 ? size - 1 : 16);
  static kv_disassembler_c dis;
  if (data[0] & 4)
    dis.set_syntax_att();
  else
    dis.set_syntax_intel();
  char text[KV_DISASM_TEXT_SIZE];
  const unsigned mode = data[0] % 3;
  const unsigned len = dis.disasm(mode != 0, mode == 2, 0x1000, 0xFFF0, bytes, text);
  if (len == 0) kv_fuzz_fail("disasm", data, size, "no length");
  if (strnlen(text, KV_DISASM_TEXT_SIZE) == KV_DISASM_TEXT_SIZE)
    kv_fuzz_fail("disasm", data, size, "text not ended inside its buffer");
  return 0;
}

// The ELF reader takes a path: the bytes go to a temporary file. It ends the
// program with status 1 on a damaged file, so each input is read in a child
// process: status 0 or 1 is sound; a signal, a sanitizer report or a hang of
// ten seconds is not. The child's coverage comes back to the fuzzer.
int kv_fuzz_elf(const uint8_t *data, size_t size) {
  char path[] = "/tmp/kv_fuzz_elf_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) abort();
  if (size && write(fd, data, size) != (ssize_t)size) abort();
  close(fd);
  fflush(stdout);
  fflush(stderr);
  uint8_t *shared = child_counters();
  const size_t ncounters = counter_bytes();
  if (shared) memcpy(shared, __start___sancov_cntrs, ncounters);
  const std::string err = kv_fuzz_scratch() + "/elf.err";
  const pid_t pid = fork();
  if (pid < 0) abort();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    const int errfd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 1);
    dup2(errfd >= 0 ? errfd : null, 2);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(child_report);
    alarm(10);
    // The reader ends a damaged file with exit(1): that status comes back
    // as it is, before any exit handler of the fuzzing engine would turn it
    // into a report of its own.
    atexit(exit_as_reader);
    tesk::ElfReader r(path);
    (void)r.getSymbol("main");
    (void)r.getSymbol((tesk::guest_address_t)0x100000);
    (void)r.getSection(".text");
    (void)r.getValidAddressBounds();
    (void)r.getTextSegmentBounds();
    r.printDemangled();
    r.printSections();
    r.printSegments();
    fflush(stdout);
    leave_counters();
    _exit(0);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  unlink(path);
  if (shared) memcpy(__start___sancov_cntrs, shared, ncounters);
  const bool sound = WIFEXITED(status) && WEXITSTATUS(status) <= 1;
  if (!sound) {
    // What the reader or the sanitizer said, before the report of the input.
    if (FILE *f = fopen(err.c_str(), "r")) {
      char line[512];
      while (fgets(line, sizeof(line), f)) fputs(line, stderr);
      fclose(f);
    }
  }
  if (WIFSIGNALED(status)) {
    char what[64];
    snprintf(what, sizeof(what), "reader died of signal %d", WTERMSIG(status));
    kv_fuzz_fail("elf", data, size, what);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kSanitizerStatus)
    kv_fuzz_fail("elf", data, size, "the reader raised a sanitizer report");
  if (!sound) kv_fuzz_fail("elf", data, size, "reader exit status above 1");
  return 0;
}
