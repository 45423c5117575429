// Virtual FAT image speed: the open of a 10,000-file tree (names and sizes
// read, FAT and directories made) and sequential reads of a 96 MiB file
// through the image, against the floors of 2 s and 50 MB/s.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "iodev/storage/vvfat.h"

namespace {

// Builds two throwaway trees under /tmp, one with many small files and one with a single large
// file, times three runs on each with a fresh vvfat_image_t, keeps the best result of each, and
// turns the two floors into the exit status.
typedef std::chrono::steady_clock Clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void write_file(const std::string &p, size_t size, char fill) {
  int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    perror(p.c_str());
    exit(1);
  }
  std::vector<char> buf(1 << 20, fill);
  for (size_t done = 0; done < size;) {
    // The last chunk is cut to what remains, so a 100-byte file is one write of 100 bytes from the
    // 1 MiB buffer. A short write counts as a failure.
    size_t n = std::min(buf.size(), size - done);
    if (write(fd, buf.data(), n) != (ssize_t)n) exit(1);
    done += n;
  }
  close(fd);
}

}  // namespace

int main() {
  kv_hdimage_log()->setonoff(LOGLEV_INFO, ACT_IGNORE);
  char templ[] = "/tmp/kv-vvfat-bench-XXXXXX";
  if (!mkdtemp(templ)) return 1;
  std::string many = std::string(templ) + "/many", big = std::string(templ) + "/big";
  mkdir(many.c_str(), 0755);
  mkdir(big.c_str(), 0755);
  for (int d = 0; d < 10; d++) {
    std::string sub = many + "/folder" + std::to_string(d);
    mkdir(sub.c_str(), 0755);
    for (int f = 0; f < 1000; f++)
      write_file(sub + "/file number " + std::to_string(f) + ".txt", 100 + f, 'x');
  }
  const size_t kBig = 96 << 20;
  write_file(big + "/data.bin", kBig, 'd');

  // Starts far above a real open time so that the first run replaces it; best_read starts at 0 for
  // the same reason.
  double best_open = 1e9;
  for (int run = 0; run < 3; run++) {
    vvfat_image_t img(0, "");
    Clock::time_point t0 = Clock::now();
    if (img.open(many.c_str()) != 0) {
      fprintf(stderr, "vvfat: could not open %s\n", many.c_str());
      return 1;
    }
    best_open = std::min(best_open, seconds_since(t0));
  }

  double best_read = 0;
  std::vector<char> buf(64 * 512);
  for (int run = 0; run < 3; run++) {
    vvfat_image_t img(0, "");
    if (img.open(big.c_str()) != 0) return 1;
    // The clock starts after the open, which keeps the making of the FAT and directories out of
    // the read rate.
    Clock::time_point t0 = Clock::now();
    if (img.lseek((int64_t)img.offset_to_data * 512, SEEK_SET) != 0) return 1;
    size_t done = 0;
    // 96 MiB is 100,663,296 bytes, exactly 3072 buffers of 32,768 bytes, so done ends equal to
    // kBig and no partial read is needed.
    while (done < kBig) {
      if (img.read(buf.data(), buf.size()) != (ssize_t)buf.size()) return 1;
      done += buf.size();
    }
    if (buf[0] != 'd') {
      fprintf(stderr, "vvfat: the file read back wrong\n");
      return 1;
    }
    best_read = std::max(best_read, done / 1e6 / seconds_since(t0));
  }
  std::string cleanup = std::string("rm -rf '") + templ + "'";
  if (system(cleanup.c_str()) != 0) return 1;

  printf("open of 10,000 files   %8.3f s    (floor: under 2 s)\n", best_open);
  printf("sequential read        %8.1f MB/s (floor: 50 MB/s)\n", best_read);
  printf("summary: vvfat open of 10,000 files %.3f s, sequential read %.0f MB/s\n", best_open,
         best_read);
  return best_open < 2.0 && best_read >= 50.0 ? 0 : 1;
}
