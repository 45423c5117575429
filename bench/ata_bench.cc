// ATA read throughput on the whole device layer: a guest (bench_ata) reads
// a 64 MiB flat disk by READ SECTORS EXT, 256 sectors per command with one
// "rep insw" per sector, and by READ DMA EXT through the PIIX3 bus master;
// guest megabytes per host second. The last block read is checked against
// the image.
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
const uint32_t kCommands = 512;  // x 128 KiB = 64 MiB
const uint64_t kDiskBytes = 64ull << 20;
const uint16_t kBusMaster = 0xC000;

// Best of kRuns: guest bytes per host second.
double read_rate(const std::vector<uint8_t> &image, bool dma) {
  double best = 0;
  for (unsigned run = 0; run < kRuns; run++) {
    kv_bench_restart(image, kLoad);
    kv_cpu.gen_reg[KV_64BIT_REG_RBX].dword.erx = dma ? 1 : 0;
    kv_cpu.gen_reg[KV_64BIT_REG_RSI].dword.erx = kCommands;
    kv_cpu.gen_reg[KV_64BIT_REG_RDX].dword.erx = kBusMaster;
    auto t0 = std::chrono::steady_clock::now();
    kv_cpu_c::cpu_loop(0);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double rate = (double)kDiskBytes / s;
    if (rate > best) best = rate;
  }
  return best;
}

// The disk's byte at offset: its own offset, scrambled.
uint8_t disk_byte(uint64_t off) { return (uint8_t)((off * 131) ^ (off >> 9)); }

bool ends_with_the_disk(uint32_t addr, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; i++) {
    uint8_t v = 0;
    kv_mem.readPhysicalPage(nullptr, addr + i, 1, &v);
    if (v != disk_byte(kDiskBytes - bytes + i)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<uint8_t> image;
  if (!kv_bench_machine("bench_ata", argc > 1 ? argv[1] : KV_BENCH_GUEST_BIN, 4000000, &image))
    return 1;
  char dir[] = "/tmp/bench_ata_XXXXXX";
  if (!mkdtemp(dir)) {
    perror("bench_ata: mkdtemp");
    return 1;
  }
  const std::string disk = std::string(dir) + "/hd.img";
  FILE *f = fopen(disk.c_str(), "wb");
  if (!f) {
    perror("bench_ata: disk image");
    return 1;
  }
  std::vector<uint8_t> chunk(1 << 20);
  for (uint64_t off = 0; off < kDiskBytes; off += chunk.size()) {
    for (size_t i = 0; i < chunk.size(); i++) chunk[i] = disk_byte(off + i);
    fwrite(chunk.data(), 1, chunk.size(), f);
  }
  fclose(f);

  kv_install_headless_display();
  // 2048 x 4 x 16 sectors: exactly 64 MiB.
  SIM->get_param_bool("ata.0.master.present")->set(1);
  SIM->get_param_num("ata.0.master.type")->set(KV_ATA_DEVICE_DISK);
  SIM->get_param_string("ata.0.master.path")->set(disk.c_str());
  SIM->get_param_num("ata.0.master.cylinders")->set(2048);
  SIM->get_param_num("ata.0.master.heads")->set(4);
  SIM->get_param_num("ata.0.master.spt")->set(16);
  kv_bench_devices(0x404);
  if (!theHardDrive || theHardDrive->channels[0].drives[0].device_type != IDE_DISK) {
    fprintf(stderr, "bench_ata: no hard disk\n");
    return 1;
  }
  kv_bench_ide_bus_master(kBusMaster);

  const double pio = read_rate(image, false);
  const bool pio_ok = ends_with_the_disk(0x200000, 512);
  const double dma = read_rate(image, true);
  const bool dma_ok = ends_with_the_disk(0x200000, 0x20000);
  unlink(disk.c_str());
  rmdir(dir);
  if (!pio_ok || !dma_ok) {
    fprintf(stderr, "bench_ata: the %s reads did not deliver the disk's last sectors\n",
            pio_ok ? "DMA" : "PIO");
    return 1;
  }
  printf("ATA reads of a 64 MiB disk by a guest, 256 sectors per command, best of %u runs:\n",
         kRuns);
  printf("  READ SECTORS EXT, rep insw: %6.1f guest MB/s (floor: 20)\n", pio / 1e6);
  printf("  READ DMA EXT, bus master:   %6.1f guest MB/s\n", dma / 1e6);
  printf("summary: ATA PIO reads %.1f MB/s, DMA reads %.1f MB/s\n", pio / 1e6, dma / 1e6);
  return 0;
}
