// The seed inputs of each fuzz target: its committed corpus, the project's
// own fixtures and guests, and disk images made on the spot by the suite's
// format writers and by qemu-img.
#include "fuzz_seeds.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <zlib.h>

#include "core/comm/TracePlugin.pb.h"
#include "core/util/ProtoStream.h"
#include "fuzz_support.h"
#include "kv_test_paths.h"
#include "support/kv_disk_writers.h"

namespace {

typedef std::vector<uint8_t> bytes_t;

// A corpus file holds one input per line in hex; '#' starts a comment.
void read_hex_corpus(const std::string &path, std::vector<bytes_t> *out) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    bytes_t b;
    int hi = -1;
    for (char c : line) {
      int v = isdigit((unsigned char)c) ? c - '0' : isxdigit((unsigned char)c) ? (tolower(c) - 'a' + 10) : -1;
      if (v < 0) continue;
      if (hi < 0) {
        hi = v;
      } else {
        b.push_back((uint8_t)(hi << 4 | v));
        hi = -1;
      }
    }
    if (!b.empty()) out->push_back(b);
  }
}

// The files of dir whose names end in suffix, sorted.
std::vector<std::string> files_of(const std::string &dir, const std::string &suffix) {
  std::vector<std::string> out;
  DIR *d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent *e = readdir(d)) {
    const std::string n = e->d_name;
    if (n[0] == '.') continue;
    if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(dir + "/" + n);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// At most limit bytes of path, in a buffer of the size read: the ELF
// target forks per input, and a process grown by unused buffers makes each
// fork slow.
bytes_t read_file(const std::string &path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  bytes_t b(limit);
  in.read((char *)b.data(), (std::streamsize)limit);
  b.resize((size_t)in.gcount());
  b.shrink_to_fit();
  return b;
}

void add_file(const std::string &path, std::vector<bytes_t> *out, size_t limit = 1 << 20) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out->push_back(read_file(path, limit));
}

// A small raw disk with a few sectors of data, in the scratch folder.
std::string raw_disk(const char *name, int64_t size) {
  std::vector<uint8_t> b((size_t)size);
  for (size_t k = 0; k < b.size(); k += 4096) memcpy(&b[k], "KVSEED", 6);
  return kv_fuzz_write_file(name, b.data(), b.size());
}

// Records as the tracing plugin writes them: instructions and accesses.
std::string trace_records() {
  std::ostringstream os;
  {
    tesk::ProtoOStream ps(&os);
    for (unsigned k = 0; k < 4; k++) {
      Trace_Event ev;
      ev.set_ip(0x100000 + k);
      if (k & 1) {
        ev.set_linear_memory_address(0x2000 + k);
        ev.set_physical_memory_address(0x2000 + k);
        ev.set_width(4);
        ev.set_accesstype(k & 2 ? Trace_Event::WRITE : Trace_Event::READ);
      } else {
        ev.set_time_delta(k);
        Trace_Event_Extended *x = ev.mutable_trace_ext();
        x->set_data(k);
        Trace_Event_Extended::Registers *r = x->add_registers();
        r->set_id(k);
        r->set_value(0x1234);
        x->add_stack()->set_value(7);
      }
      ps.writeMessage(&ev);
    }
  }
  return os.str();
}

// data as one gzip member.
std::string gzip_member(const std::string &data) {
  z_stream z;
  memset(&z, 0, sizeof(z));
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return "";
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = (Bytef *)data.data();
  z.avail_in = (uInt)data.size();
  z.next_out = (Bytef *)&out[0];
  z.avail_out = (uInt)out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::vector<std::vector<uint8_t>> kv_fuzz_seeds(const std::string &target) {
  std::vector<bytes_t> out;
  const std::string src = KV_TEST_SOURCE_DIR;
  const std::string corpus = src + "/tests/fuzz/corpus/" + target;
  read_hex_corpus(corpus + ".hex", &out);
  for (const std::string &f : files_of(corpus, "")) add_file(f, &out);
  kv_fuzz_usb_seeds(target, &out);

  if (target == "decoder" || target == "disasm") {
    // Code: windows at every byte of the guests' start, each led by a mode
    // byte (the guests are 32- and 64-bit).
    for (const std::string &g : files_of(KV_TEST_GUEST_DIR, ".bin")) {
      const bytes_t whole = read_file(g, 4096);
      for (size_t at = 0; at + 16 <= whole.size() && at < 512; at++)
        for (uint8_t mode = 0; mode < 3; mode++) {
          bytes_t w(17);
          w[0] = mode;
          std::copy(whole.begin() + (ptrdiff_t)at, whole.begin() + (ptrdiff_t)(at + 16), w.begin() + 1);
          out.push_back(w);
        }
    }
  } else if (target == "elf") {
    for (const std::string &g : files_of(KV_TEST_GUEST_DIR, ".elf")) add_file(g, &out, 4u << 20);
  } else if (target == "options") {
    add_file(src + "/examples/demo.kavrorc", &out);
    for (const std::string &f : files_of(src + "/tests/gui/golden", ".rc")) add_file(f, &out);
  } else if (target == "keymap") {
    for (const std::string &f : files_of(src + "/tests/gui/fixtures", ".map")) add_file(f, &out);
  } else if (target == "sparse") {
    const std::string raw = raw_disk("seed.raw", 256 * 1024);
    const std::string img = kv_fuzz_scratch() + "/seed.sparse";
    if (kvtest::write_sparse_image(raw, img, 4096, 2)) add_file(img, &out);
    if (kvtest::write_sparse_image(raw, img, 512, 1)) add_file(img, &out);
  } else if (target == "journal") {
    const std::string raw = raw_disk("seed.raw", 1024 * 1024);
    const std::string img = kv_fuzz_scratch() + "/seed.journal";
    if (kvtest::write_journal(raw, img)) add_file(img, &out);
  } else if (target == "vmware3") {
    const std::string raw = raw_disk("seed.raw", 512 * 1024);
    const std::string img = kv_fuzz_scratch() + "/seed.cowd";
    if (kvtest::write_cowd(img, raw, 0, 1024, 0, 1, 1024)) add_file(img, &out);
  } else if (target == "vmware4") {
    const std::string img = kv_fuzz_scratch() + "/seed.vmdk";
    const std::string cmd = "qemu-img create -q -f vmdk '" + img + "' 4M >/dev/null 2>&1";
    if (system(cmd.c_str()) == 0) add_file(img, &out);
  } else if (target == "saved_state") {
    kv_fuzz_saved_state_seeds(&out);
  } else if (target == "trace") {
    const std::string t = trace_records();
    out.push_back(bytes_t(t.begin(), t.end()));
  } else if (target == "trace_file") {
    // The records in two gzip members, as the parallel compressor writes them.
    const std::string t = trace_records();
    const std::string half = t.substr(0, t.size() / 2);
    const std::string f = gzip_member(half) + gzip_member(t.substr(half.size()));
    out.push_back(bytes_t(f.begin(), f.end()));
  } else if (target == "gdb_packets") {
    // A session as GDB opens it, reads and writes, and detaches.
    static const char *const packets[] = {"qSupported:multiprocess+", "Hg0", "?", "g", "qOffsets",
                                          "m100000,40", "M100000,4:90909090", "P10=0000100000000000",
                                          "Z0,100010,1", "c", "s", "z0,100010,1", "X0,0", "D"};
    std::string session;
    for (const char *p : packets) {
      unsigned sum = 0;
      for (const char *c = p; *c; c++) sum = (sum + (unsigned char)*c) & 0xFF;
      char tail[8];
      snprintf(tail, sizeof(tail), "#%02x+", sum);
      session += std::string("+$") + p + tail;
    }
    out.push_back(bytes_t(session.begin(), session.end()));
  } else if (target == "vvfat") {
    // The kind byte, the geometry byte, then what the kind says.
    auto seed = [&](uint8_t kind, uint8_t geometry, const std::string &rest) {
      bytes_t b{kind, geometry};
      b.insert(b.end(), rest.begin(), rest.end());
      out.push_back(b);
    };
    seed(2, 0, "\"readme.txt\":RH\n\"sub\":S\n");
    seed(3, 1, "a/\na/b.txt\nLong Name.data\nsub/x.y.z\n");
    // A boot sector as mkfs.fat writes it, and a partition table.
    const std::string img = kv_fuzz_scratch() + "/seed.fat";
    for (const char *kind : {"12", "16", "32"}) {
      const std::string cmd = std::string("rm -f '") + img + "'; mkfs.fat -C -F " + kind + " '" + img +
                              "' 65536 >/dev/null 2>&1";
      if (system(cmd.c_str()) != 0) continue;
      const bytes_t boot = read_file(img, 512);
      seed(1, 2, std::string(boot.begin(), boot.end()));
    }
    std::string mbr(512, '\0');
    const uint8_t entry[16] = {0x80, 1, 1, 0, 0x06, 15, 63, 0xFF, 63, 0, 0, 0, 0xC1, 0xFF, 1, 0};
    memcpy(&mbr[446], entry, 16);
    mbr[510] = 0x55;
    mbr[511] = (char)0xAA;
    seed(0, 1, mbr);
  }
  return out;
}
