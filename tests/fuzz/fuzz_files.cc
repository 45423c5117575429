// Fuzz targets over the readers of files: the options file, the saved-state
// folder, the keymap, the MSR definition file, the trace reader and the disk
// image headers. Each writes the bytes where the program would read them and
// calls the program's own reader.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "config.h"
#include <google/protobuf/stubs/logging.h>

#include "core/comm/TracePlugin.pb.h"
#include "core/util/ProtoStream.h"
#include "core/util/gzstream/gzstream.h"
#include "cpu/cpu.h"
#include "fuzz_support.h"
#include "gui/keymap.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "iodev/storage/hdimage.h"
#include "iodev/storage/vmware3.h"
#include "iodev/storage/vmware4.h"
#include "iodev/storage/vvfat.h"
#include "kv_main.h"
#include "logio.h"

namespace {

// A fresh parameter tree with every option at its default, as a run starts.
void fresh_tree() {
  kv_delete_siminterface();
  kv_init_siminterface();
  kv_init_options();
}

// Log actions a file may choose that end the run or wait for an answer on
// the terminal: both are the user's choice, not a fault, so they are turned
// into "report" before the file is read.
std::string without_fatal_actions(const uint8_t *data, size_t size) {
  std::string text((const char *)data, size);
  static const char *const words[] = {"action=fatal", "action=ask"};
  for (const char *w : words)
    for (size_t at = text.find(w); at != std::string::npos; at = text.find(w, at))
      text.replace(at, strlen(w), "action=report");
  return text;
}

}  // namespace

// The options file: read as the program reads the one it is given.
int kv_fuzz_options(const uint8_t *data, size_t size) {
  kv_fuzz_quiet_logs();
  fresh_tree();
  const std::string text = without_fatal_actions(data, size);
  const std::string path = kv_fuzz_write_file("kavrorc", text.data(), text.size());
  (void)kv_read_configuration(path.c_str());
  kv_fuzz_quiet_logs();
  return 0;
}

namespace {

struct sr_probe_t {
  uint8_t u8;
  int32_t s32;
  uint64_t u64;
  uint32_t flag;
  uint8_t block[64];
};
sr_probe_t sr_probe;

void register_sr_probe() {
  kv_list_c *list = new kv_list_c(SIM->get_kavro_root(), "probe", 8);
  new kv_shadow_num_c(list, "u8", &sr_probe.u8, 16);
  new kv_shadow_num_c(list, "s32", &sr_probe.s32);
  new kv_shadow_num_c(list, "u64", &sr_probe.u64, 16);
  new kv_shadow_bool_c(list, "flag", &sr_probe.flag);
  new kv_param_string_c(list, "text", "", "", "a b", 16);
  kv_param_string_c *raw = new kv_param_string_c(list, "raw", "", "", "", 4);
  raw->set_options(kv_param_string_c::RAW_BYTES);
  raw->set_separator(':');
  kv_list_c *inner = new kv_list_c(list, "inner", 2);
  new kv_shadow_num_c(inner, "u8", &sr_probe.u8);
  new kv_shadow_data_c(list, "block", sr_probe.block, sizeof(sr_probe.block));
}

}  // namespace

namespace {

const char *const sr_files[] = {"probe", "probe.block", "config", "logopts"};

// A folder saved from the target's tree.
bool save_sr_template(const std::string &folder) {
  kv_fuzz_remove_tree(folder);
  fresh_tree();
  SIM->init_save_restore();
  register_sr_probe();
  memset(&sr_probe, 0x5A, sizeof(sr_probe));
  sr_probe.flag = 1;
  return SIM->save_state(folder.c_str());
}

}  // namespace

void kv_fuzz_saved_state_seeds(std::vector<std::vector<uint8_t>> *out) {
  kv_fuzz_quiet_logs();
  const std::string folder = kv_fuzz_scratch() + "/state";
  if (!save_sr_template(folder)) return;
  for (uint8_t k = 0; k < 4; k++) {
    FILE *f = fopen((folder + "/" + sr_files[k]).c_str(), "rb");
    if (!f) continue;
    std::vector<uint8_t> b{k};
    int c;
    while ((c = fgetc(f)) != EOF && b.size() < 65536) b.push_back((uint8_t)c);
    fclose(f);
    out->push_back(b);
  }
}

// The saved-state folder: the first byte picks the file the rest replaces
// in a folder saved from a small tree (the tree's own file, its data block,
// the options file "config", the log options "logopts"); then the folder is
// restored as a restart does.
int kv_fuzz_saved_state(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  kv_fuzz_quiet_logs();
  const std::string folder = kv_fuzz_scratch() + "/state";
  if (!save_sr_template(folder)) kv_fuzz_fail("saved_state", data, size, "saving the template failed");
  const char *name = sr_files[data[0] % 4];
  const std::string text = without_fatal_actions(data + 1, size - 1);
  kv_fuzz_write_file(std::string("state/") + name, text.data(), text.size());

  fresh_tree();
  SIM->init_save_restore();
  register_sr_probe();
  SIM->get_param_string("general.restore_path")->set(folder.c_str());
  (void)SIM->restore_config();
  (void)SIM->restore_logopts();
  kv_fuzz_quiet_logs();
  (void)SIM->restore_hardware();
  kv_fuzz_quiet_logs();
  return 0;
}

namespace {

uint32_t keymap_host_key(const char *name) {
  // A host with keys "A".."Z" and nothing else; others are unknown.
  return name[0] >= 'A' && name[0] <= 'Z' && name[1] == 0 ? (uint32_t)name[0] : (uint32_t)-1;
}

}  // namespace

// The keymap file, then the lookups a display makes through it.
int kv_fuzz_keymap(const uint8_t *data, size_t size) {
  kv_fuzz_quiet_logs();
  const std::string path = kv_fuzz_write_file("keymap", data, size);
  kv_keymap_c map;
  (void)map.loadKeymap(keymap_host_key, path.c_str());
  for (uint32_t k = 'A'; k <= 'Z'; k++) (void)map.findHostKey(k);
  for (unsigned ch = 0; ch < 256; ch += 7) (void)map.findAsciiChar((uint8_t)ch);
  for (uint32_t k = 0; k < 0x200; k += 13) (void)map.getKVKeyName(k);
  return 0;
}

// The MSR definition file, then a read and a write back of each MSR it
// defined, through the processor's own rules.
int kv_fuzz_msr_file(const uint8_t *data, size_t size) {
  kv_fuzz_quiet_logs();
  const std::string path = kv_fuzz_write_file("msrs", data, size);
  for (MSR *&m : kv_cpu.msrs) m = nullptr;
  (void)kv_cpu_c::load_MSRs(path.c_str());
  for (unsigned n = 0; n < KV_MSR_MAX_INDEX; n++) {
    if (!kv_cpu.msrs[n]) continue;
    uint64_t v = 0;
    if (kv_cpu_c::rdmsr(n, &v)) (void)kv_cpu_c::wrmsr(n, v);
  }
  for (MSR *&m : kv_cpu.msrs) {
    delete m;
    m = nullptr;
  }
  return 0;
}

// The trace reader's record stream (what trace_summary reads after the
// gzip layer): every record to the end or the first damaged one.
int kv_fuzz_trace(const uint8_t *data, size_t size) {
  google::protobuf::SetLogHandler(nullptr);  // a damaged record is expected here
  std::istringstream in(std::string((const char *)data, size));
  tesk::ProtoIStream ps(&in);
  Trace_Event ev;
  unsigned records = 0;
  while (ps.getNext(&ev) && records++ < 100000) (void)ev.ByteSizeLong();
  ps.reset();
  (void)ps.getNext(&ev);
  return 0;
}

// A trace file as trace_summary reads it: the gzip members, then the
// records, to the end or the first damage, which the reader then names.
int kv_fuzz_trace_file(const uint8_t *data, size_t size) {
  google::protobuf::SetLogHandler(nullptr);
  const std::string path = kv_fuzz_write_file("trace.pb", data, size);
  igzstream in(path.c_str());
  tesk::ProtoIStream ps(&in);
  Trace_Event ev;
  unsigned records = 0;
  while (ps.getNext(&ev) && records++ < 100000) (void)ev.ByteSizeLong();
  (void)ps.status();
  (void)in.rdbuf()->error_text();
  (void)in.rdbuf()->members();
  (void)in.rdbuf()->member_data_offset();
  return 0;
}

namespace {

// An opened image read at its start, its end and beyond, and written once.
void exercise_image(device_image_t *img) {
  uint8_t sector[512];
  const int64_t offs[] = {0, 512, 65536, (int64_t)img->hd_size - 512, (int64_t)img->hd_size,
                          (int64_t)img->hd_size / 2 & ~511LL};
  for (int64_t off : offs) {
    if (off < 0 || img->lseek(off, SEEK_SET) < 0) continue;
    (void)img->read(sector, sizeof(sector));
  }
  if (img->hd_size >= 1024 && img->lseek(512, SEEK_SET) >= 0) {
    memset(sector, 0xA5, sizeof(sector));
    (void)img->write(sector, sizeof(sector));
    if (img->lseek(512, SEEK_SET) >= 0) (void)img->read(sector, sizeof(sector));
  }
  img->close();
}

template <class image_t>
int open_image(const char *name, const uint8_t *data, size_t size) {
  kv_fuzz_quiet_logs();
  const std::string path = kv_fuzz_write_file(name, data, size);
  image_t img;
  if (img.open(path.c_str()) == 0) exercise_image(&img);
  return 0;
}

}  // namespace

// The disk image formats with headers: each opened from the bytes, then
// read and written a little.
int kv_fuzz_sparse(const uint8_t *data, size_t size) {
  return open_image<sparse_image_t>("sparse.img", data, size);
}
int kv_fuzz_journal(const uint8_t *data, size_t size) {
  return open_image<growing_image_t>("growing.img", data, size);
}
int kv_fuzz_vmware3(const uint8_t *data, size_t size) {
  return open_image<vmware3_image_t>("vmware3.vmdk", data, size);
}
int kv_fuzz_vmware4(const uint8_t *data, size_t size) {
  return open_image<vmware4_image_t>("vmware4.vmdk", data, size);
}

// The virtual FAT folder: the first byte picks what the rest is, the
// partition table file, the boot sector file, the attribute file, or a list
// of names (one a line, "/" for a folder) made in the folder; then the
// folder is opened as a disk and its first sectors read.
int kv_fuzz_vvfat(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  kv_fuzz_quiet_logs();
  const std::string folder = kv_fuzz_scratch() + "/vvfat";
  kv_fuzz_remove_tree(folder);
  mkdir(folder.c_str(), 0755);
  kv_fuzz_write_file("vvfat/readme.txt", "hello\n", 6);
  mkdir((folder + "/sub").c_str(), 0755);
  kv_fuzz_write_file("vvfat/sub/data.bin", data, size < 4096 ? size : 4096);
  const uint8_t kind = data[0] % 4;
  const uint8_t geometry = data[1];
  data += 2;
  size -= 2;
  static const char *const files[] = {"vvfat_mbr.bin", "vvfat_boot.bin", "vvfat_attr.cfg"};
  if (kind < 3) {
    kv_fuzz_write_file(std::string("vvfat/") + files[kind], data, size);
  } else {
    std::string names((const char *)data, size);
    std::istringstream in(names);
    std::string line;
    unsigned made = 0;
    while (std::getline(in, line) && made++ < 64) {
      // Names that stay inside the folder, as a host listing gives them.
      if (line.empty() || line.find('\0') != std::string::npos || line.find("..") != std::string::npos ||
          line[0] == '/' || line.size() > 200)
        continue;
      const std::string path = folder + "/" + line;
      if (line.back() == '/') {
        mkdir(path.c_str(), 0755);
      } else {
        kv_fuzz_write_file("vvfat/" + line, line.data(), line.size());
      }
    }
  }
  static const uint64_t sizes[] = {1474560, 16 * 1024 * 1024, 64 * 1024 * 1024, 600 * 1024 * 1024};
  vvfat_image_t img(sizes[geometry % 4], "");
  if (geometry & 4) {
    img.cylinders = 1 + (geometry >> 3);
    img.heads = 16;
    img.sectors = 63;
  }
  if (img.open(folder.c_str()) == 0) {
    uint8_t sector[512];
    for (int64_t s = 0; s < 200 && (s + 1) * 512 <= (int64_t)img.hd_size; s += 3) {
      if (img.lseek(s * 512, SEEK_SET) < 0) break;
      (void)img.read(sector, sizeof(sector));
    }
    img.close();
  }
  return 0;
}
