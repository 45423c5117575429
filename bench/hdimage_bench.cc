// Disk image speed: seek + 512-byte read and seek + 512-byte write per host
// second for each image kind over a 64 MiB disk, at random sectors, against
// a bare host lseek + read pair.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "iodev/storage/hdimage.h"
#include "support/kv_disk_writers.h"

namespace {

// Times random 512-byte reads and writes through each kind of disk image, using files built in a
// scratch directory under /tmp. main first makes an all-zero raw image and times the host's own
// lseek and read on it, then prepares the other images and opens each through one factory. Every
// timed random loop goes through best_rate, and an image's writes run before its reads. A kind
// that cannot be opened or fails an operation makes the exit status 1, but the remaining kinds
// still run.
typedef std::chrono::steady_clock Clock;
const int64_t kDisk = 64 << 20, kSectors = kDisk / 512;
const long kOps = 100000;

// The fixed seed gives each run the same sectors in the same order, so kinds can be compared. The
// shift drops the low 33 bits, which repeat soonest in a generator modulo 2^64; with 131072
// sectors the remainder is then bits 33 to 49 of the state.
struct lcg_t {
  uint64_t s = 12345;
  int64_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return (int64_t)((s >> 33) % (uint64_t)kSectors);
  }
};

// Best of three runs of kOps operations, in operations per second.
template <class F>
double best_rate(F &&op) {
  // Zero lies below any real rate, so the first run replaces it. A failed operation abandons all
  // the runs and returns -1, which callers can tell from a rate by its sign.
  double best = 0;
  for (int run = 0; run < 3; run++) {
    lcg_t rng;
    Clock::time_point t0 = Clock::now();
    for (long i = 0; i < kOps; i++)
      if (!op(rng.next())) return -1;
    double rate = kOps / std::chrono::duration<double>(Clock::now() - t0).count();
    if (rate > best) best = rate;
  }
  return best;
}

// O_TRUNC empties an existing file before ftruncate extends it, so the whole size reads back as
// zeros. Failure ends the process.
void zero_file(const std::string &p, int64_t size) {
  int fd = open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ftruncate(fd, size) != 0) {
    perror(p.c_str());
    exit(1);
  }
  close(fd);
}

void report(const char *kind, double reads, double writes) {
  printf("%-10s %12.0f reads/s %12.0f writes/s\n", kind, reads, writes);
}

}  // namespace

int main() {
  kv_hdimage_log()->setonoff(LOGLEV_INFO, ACT_IGNORE);
  char templ[] = "/tmp/kv-hdimage-bench-XXXXXX";
  if (!mkdtemp(templ)) return 1;
  std::string dir = templ;
  std::string raw = dir + "/raw.img";
  zero_file(raw, kDisk);

  char sector[512];
  memset(sector, 0x5a, sizeof(sector));
  {
    int fd = open(raw.c_str(), O_RDONLY);
    double r = best_rate([&](int64_t lba) {
      return lseek(fd, lba * 512, SEEK_SET) >= 0 && read(fd, sector, 512) == 512;
    });
    close(fd);
    printf("%-10s %12.0f reads/s (bare lseek + read)\n", "host", r);
  }

  struct kind_t {
    const char *name;
    int mode;
    std::string path;
  } kinds[] = {{"flat", KV_HDIMAGE_MODE_FLAT, dir + "/flat.img"},
               {"concat", KV_HDIMAGE_MODE_CONCAT, dir + "/part0"},
               {"sparse", KV_HDIMAGE_MODE_SPARSE, dir + "/sparse.img"},
               {"growing", KV_HDIMAGE_MODE_GROWING, dir + "/growing.img"},
               {"undoable", KV_HDIMAGE_MODE_UNDOABLE, dir + "/base.img"},
               {"volatile", KV_HDIMAGE_MODE_VOLATILE, dir + "/base.img"},
               {"vmware3", KV_HDIMAGE_MODE_VMWARE3, dir + "/cow.vmdk"},
               {"vmware4", KV_HDIMAGE_MODE_VMWARE4, dir + "/sparse.vmdk"}};
  zero_file(dir + "/flat.img", kDisk);
  for (int i = 0; i < 4; i++) zero_file(dir + "/part" + std::to_string(i), kDisk / 4);
  zero_file(dir + "/base.img", kDisk);
  if (!kvtest::write_sparse_image(raw, dir + "/sparse.img", 65536) ||
      !kvtest::write_journal(raw, dir + "/growing.img") ||
      !kvtest::write_cowd(dir + "/cow.vmdk", raw, 0, kSectors, 0, 1, kSectors))
    return 1;
  // The host's disk-image tool makes the VMware 4 file, when it is there.
  std::string cmd = "qemu-img create -q -f vmdk '" + dir + "/sparse.vmdk' 64M 2>/dev/null";
  // A shell that cannot find the tool returns a nonzero status, so a missing program and a failed
  // creation both leave this false and the kind is skipped without an error.
  bool have_vmdk = system(cmd.c_str()) == 0;

  kv_hdimage_ctl_c factory;
  int status = 0;
  for (auto &k : kinds) {
    if (k.mode == KV_HDIMAGE_MODE_VMWARE4 && !have_vmdk) {
      printf("%-10s (no qemu-img to make the file)\n", k.name);
      continue;
    }
    std::unique_ptr<device_image_t> img(factory.init_image(k.mode, 0, ""));
    if (!img || img->open(k.path.c_str()) < 0) {
      fprintf(stderr, "%s: could not open %s\n", k.name, k.path.c_str());
      status = 1;
      continue;
    }
    device_image_t *p = img.get();
    // Writes first, so that the reads meet allocated sectors too.
    double w = best_rate([&](int64_t lba) {
      return p->lseek(lba * 512, SEEK_SET) >= 0 && p->write(sector, 512) == 512;
    });
    double r = best_rate([&](int64_t lba) {
      return p->lseek(lba * 512, SEEK_SET) >= 0 && p->read(sector, 512) == 512;
    });
    if (r < 0 || w < 0) status = 1;
    report(k.name, r, w);
    if (k.mode == KV_HDIMAGE_MODE_VMWARE4) {
      // The whole disk front to back in 64 KiB reads.
      std::vector<char> big(64 * 1024);
      Clock::time_point t0 = Clock::now();
      // The random reads left the position anywhere on the disk, so it goes back to 0 first. The
      // loop then makes 1024 reads of 64 KiB and stops at the first short one.
      bool ok = p->lseek(0, SEEK_SET) == 0;
      for (int64_t off = 0; ok && off < kDisk; off += (int64_t)big.size())
        ok = p->read(big.data(), big.size()) == (ssize_t)big.size();
      double secs = std::chrono::duration<double>(Clock::now() - t0).count();
      if (!ok) status = 1;
      printf("%-10s %12.0f MB/s sequential reads (floor: 50 MB/s)\n", k.name, kDisk / secs / 1e6);
    }
  }
  // With an error_code, remove_all reports failure without throwing, so cleanup cannot change the
  // status. Each image object was already destroyed at the end of its loop pass.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}
