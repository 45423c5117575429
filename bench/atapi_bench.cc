// ATAPI read throughput on the whole device layer: xorriso makes an ISO
// holding a 64 MiB file of stamped blocks, and a guest (bench_atapi) reads
// it from the CD-ROM drive by READ(10) of 64 blocks per command, by PIO
// ("rep insw" per DRQ block) and by DMA through the PIIX3 bus master;
// guest megabytes per host second. The last blocks read are checked
// against the ISO file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_machine.h"
#include "gui/nogui.h"
#include "iodev/storage/harddrv.h"
#include "iodev/iodev.h"

namespace {

const unsigned kRuns = 3;
const uint32_t kLoad = 0x100000;
const uint32_t kBuffer = 0x200000;
const uint32_t kBlocksPerCommand = 64;
const uint64_t kPayload = 64ull << 20;
const uint16_t kBusMaster = 0xC000;
// Emulated ticks (instructions) one run may take before it counts as hung.
const uint64_t kGuardTicks = 4000000000ull;

uint32_t guest_result = 0;
bool guest_hung = false;

uint32_t stop_read(void *, uint32_t, unsigned) { return 0; }
void stop_write(void *, uint32_t, uint32_t value, unsigned) {
  guest_result = value;
  kv_pc_system.kill_kavro_request = 1;
  kv_cpu.async_event = 1;
}
void guard_expired(void *) {
  guest_hung = true;
  kv_pc_system.kill_kavro_request = 1;
  kv_cpu.async_event = 1;
}

// The payload's byte at offset: its block number first, then a scramble.
uint8_t payload_byte(uint64_t off) {
  if (off % 2048 < 4) return (uint8_t)((off / 2048) >> (8 * (off % 2048)));
  return (uint8_t)((off * 167) ^ (off >> 11));
}

bool make_iso(const std::string &dir, const std::string &iso) {
  const std::string tree = dir + "/tree";
  if (mkdir(tree.c_str(), 0755) != 0) return false;
  FILE *f = fopen((tree + "/stamped.bin").c_str(), "wb");
  if (!f) return false;
  std::vector<uint8_t> chunk(1 << 20);
  for (uint64_t off = 0; off < kPayload; off += chunk.size()) {
    for (size_t i = 0; i < chunk.size(); i++) chunk[i] = payload_byte(off + i);
    fwrite(chunk.data(), 1, chunk.size(), f);
  }
  if (fclose(f) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Its banner and progress lines are not the benchmark's output.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execlp("xorriso", "xorriso", "-as", "mkisofs", "-quiet", "-R", "-V", "KVBENCH", "-o",
           iso.c_str(), tree.c_str(), (char *)nullptr);
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  unlink((tree + "/stamped.bin").c_str());
  rmdir(tree.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Best of kRuns: guest bytes per host second; 0 when a run failed.
double read_rate(const std::vector<uint8_t> &image, bool dma, uint32_t commands, int guard) {
  double best = 0;
  for (unsigned run = 0; run < kRuns; run++) {
    kv_bench_restart(image, kLoad);
    // A run that moves nothing must not pass on the previous run's bytes.
    std::vector<uint8_t> zero(kBlocksPerCommand * 2048);
    kv_mem.dbg_set_mem(kBuffer, (unsigned)zero.size(), zero.data());
    kv_cpu.gen_reg[KV_64BIT_REG_RBX].dword.erx = dma ? 1 : 0;
    kv_cpu.gen_reg[KV_64BIT_REG_RSI].dword.erx = commands;
    kv_cpu.gen_reg[KV_64BIT_REG_RDX].dword.erx = kBusMaster;
    guest_result = 0xFFFFFFFF;
    guest_hung = false;
    kv_pc_system.activate_timer_ticks((unsigned)guard, kGuardTicks, false);
    auto t0 = std::chrono::steady_clock::now();
    kv_cpu_c::cpu_loop(0);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    kv_pc_system.deactivate_timer((unsigned)guard);
    if (guest_hung || guest_result != 0) {
      if (guest_hung)
        fprintf(stderr, "bench_atapi: the %s run did not end within %llu instructions\n",
                dma ? "DMA" : "PIO", (unsigned long long)kGuardTicks);
      else
        fprintf(stderr, "bench_atapi: the %s run failed at guest step %u (status 0x%02x)\n",
                dma ? "DMA" : "PIO", guest_result & 0xFF, (guest_result >> 8) & 0xFF);
      return 0;
    }
    const double rate = (double)commands * kBlocksPerCommand * 2048 / s;
    if (rate > best) best = rate;
  }
  return best;
}

// The guest buffer holds the ISO's blocks from lba on.
bool buffer_matches(FILE *iso, uint32_t lba) {
  const size_t n = kBlocksPerCommand * 2048;
  std::vector<uint8_t> want(n), got(n);
  if (fseek(iso, (long)lba * 2048, SEEK_SET) != 0 || fread(want.data(), 1, n, iso) != n)
    return false;
  for (size_t off = 0; off < n; off += 4096)
    kv_mem.readPhysicalPage(nullptr, kBuffer + (uint32_t)off, 4096, &got[off]);
  return want == got;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<uint8_t> image;
  if (!kv_bench_machine("bench_atapi", argc > 1 ? argv[1] : KV_BENCH_GUEST_BIN, 4000000, &image))
    return 1;
  char dir[] = "/tmp/bench_atapi_XXXXXX";
  if (!mkdtemp(dir)) {
    perror("bench_atapi: mkdtemp");
    return 1;
  }
  const std::string iso = std::string(dir) + "/stamped.iso";
  if (!make_iso(dir, iso)) {
    fprintf(stderr, "bench_atapi: xorriso could not make the ISO (is xorriso installed?)\n");
    unlink(iso.c_str());
    rmdir(dir);
    return 1;
  }
  FILE *isof = fopen(iso.c_str(), "rb");
  if (!isof) {
    perror("bench_atapi: the ISO");
    return 1;
  }
  fseek(isof, 0, SEEK_END);
  const uint32_t blocks = (uint32_t)(ftell(isof) / 2048);
  const uint32_t commands = blocks / kBlocksPerCommand;
  const uint32_t last = (commands - 1) * kBlocksPerCommand;

  kv_install_headless_display();
  SIM->get_param_bool("ata.0.master.present")->set(1);
  SIM->get_param_num("ata.0.master.type")->set(KV_ATA_DEVICE_CDROM);
  SIM->get_param_string("ata.0.master.path")->set(iso.c_str());
  SIM->get_param_bool("ata.0.master.status")->set(1);
  DEV_init_devices();
  DEV_reset_devices(KV_RESET_HARDWARE);
  DEV_register_ioread_handler(nullptr, stop_read, 0x404, "bench stop", 7);
  DEV_register_iowrite_handler(nullptr, stop_write, 0x404, "bench stop", 7);
  const int guard = kv_pc_system.register_timer_ticks(nullptr, guard_expired, kGuardTicks, false,
                                                      false, "bench guard");
  if (!theHardDrive || theHardDrive->channels[0].drives[0].device_type != IDE_CDROM ||
      !theHardDrive->channels[0].drives[0].cdrom.ready) {
    fprintf(stderr, "bench_atapi: no CD-ROM drive with the ISO inserted\n");
    return 1;
  }
  kv_bench_ide_bus_master(kBusMaster);

  const double pio = read_rate(image, false, commands, guard);
  const bool pio_ok = pio > 0 && buffer_matches(isof, last);
  const double dma = pio_ok ? read_rate(image, true, commands, guard) : 0;
  const bool dma_ok = dma > 0 && buffer_matches(isof, last);
  fclose(isof);
  unlink(iso.c_str());
  rmdir(dir);
  if (!pio_ok || !dma_ok) {
    fprintf(stderr, "bench_atapi: the %s reads did not deliver the ISO's last blocks\n",
            pio_ok ? "DMA" : "PIO");
    return 1;
  }
  const double mb = (double)commands * kBlocksPerCommand * 2048 / 1e6;
  printf("ATAPI READ(10) of a %.1f MB ISO by a guest, %u blocks per command, best of %u runs:\n",
         mb, kBlocksPerCommand, kRuns);
  printf("  PIO, byte count 0x8000, rep insw: %6.1f guest MB/s\n", pio / 1e6);
  printf("  DMA, bus master:                  %6.1f guest MB/s\n", dma / 1e6);
  printf("summary: ATAPI PIO reads %.1f MB/s, DMA reads %.1f MB/s\n", pio / 1e6, dma / 1e6);
  return 0;
}
