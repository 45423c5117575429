// The image factory and the interface's promises under host failures: a
// full file-size limit and a read-only directory.
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "gui/siminterface.h"
#include "hdimage_fixture.h"
#include "iodev/storage/vmware3.h"
#include "iodev/storage/vmware4.h"
#include "iodev/storage/vvfat.h"

using namespace hdtest;

namespace {

class Factory : public ImageTest {};

// Goes through the mode numbers and checks the concrete class by dynamic_cast, which gives null
// for a wrong class as well as for no image. Then it unloads and reloads the plugin.
TEST_F(Factory, MakesTheKindOfEachModeAndNothingForTheOthers) {
  EXPECT_EQ(theHDImageCtl, kv_devices.pluginHDImageCtl);
  for (int mode = 0; mode <= KV_HDIMAGE_MODE_LAST; mode++) {
    log->clear();
    std::unique_ptr<device_image_t> img(DEV_hdimage_init_image(mode, 0, "j"));
    // A borrowed pointer for the casts; img keeps ownership and deletes the image at the end of
    // the round.
    device_image_t *p = img.get();
    switch (mode) {
      case KV_HDIMAGE_MODE_FLAT: EXPECT_NE(nullptr, dynamic_cast<default_image_t *>(p)); break;
      case KV_HDIMAGE_MODE_CONCAT: EXPECT_NE(nullptr, dynamic_cast<concat_image_t *>(p)); break;
      case KV_HDIMAGE_MODE_SPARSE: EXPECT_NE(nullptr, dynamic_cast<sparse_image_t *>(p)); break;
      case KV_HDIMAGE_MODE_GROWING: EXPECT_NE(nullptr, dynamic_cast<growing_image_t *>(p)); break;
      case KV_HDIMAGE_MODE_UNDOABLE: {
        auto *u = dynamic_cast<undoable_image_t *>(p);
        ASSERT_NE(nullptr, u);
        EXPECT_STREQ("j", u->redolog_name);
        break;
      }
      case KV_HDIMAGE_MODE_VOLATILE: {
        auto *v = dynamic_cast<volatile_image_t *>(p);
        ASSERT_NE(nullptr, v);
        EXPECT_STREQ("j", v->redolog_name);
        break;
      }
      case KV_HDIMAGE_MODE_VMWARE3: EXPECT_NE(nullptr, dynamic_cast<vmware3_image_t *>(p)); break;
      case KV_HDIMAGE_MODE_VMWARE4: EXPECT_NE(nullptr, dynamic_cast<vmware4_image_t *>(p)); break;
      case KV_HDIMAGE_MODE_VVFAT: {
        auto *v = dynamic_cast<vvfat_image_t *>(p);
        ASSERT_NE(nullptr, v);
        EXPECT_STREQ("j", v->redolog_name);
        EXPECT_EQ((uint32_t)KV_HDIMAGE_CAP_OWN_GEOMETRY, v->get_capabilities());
        break;
      }
      // Modes without a case above must give no image and a panic message that names the mode.
      default:
        EXPECT_EQ(nullptr, p) << mode;
        EXPECT_TRUE(log->has(std::string(">>PANIC<< unsupported HD mode : '") +
                             hdimage_mode_names[mode] + "'"))
            << log->text();
    }
    if (p) {
      // The size is known only after an open, so a fresh image reports zero.
      EXPECT_EQ(0u, p->hd_size);
    }
  }
  // An empty journal option is no journal name.
  std::unique_ptr<device_image_t> u(theHDImageCtl->init_image(KV_HDIMAGE_MODE_UNDOABLE, 0, ""));
  EXPECT_EQ(nullptr, ((undoable_image_t *)u.get())->redolog_name);
  EXPECT_EQ(nullptr, theHDImageCtl->init_image(KV_HDIMAGE_MODE_LAST + 1, 0, ""));
  EXPECT_TRUE(log->text().find("[IMG  ]") != std::string::npos) << log->text();

  log.reset();  // it points at the factory
  libhdimage_LTX_plugin_fini();
  EXPECT_EQ(nullptr, theHDImageCtl);
  EXPECT_EQ(&kv_devices.stubHDImage, kv_devices.pluginHDImageCtl);
  // Loads the factory again after the check of the unloaded state, since the log capture made next
  // needs a live object to attach to.
  libhdimage_LTX_plugin_init(nullptr, PLUGTYPE_CORE, 0, nullptr);
  log = std::make_unique<kvtest::module_log_capture_c>(theHDImageCtl);
}

TEST_F(Factory, FlatImageSizeCapabilitiesAndClosingOnDelete) {
  std::string p = path("flat.img");
  zero_file(p, 100 * 512);
  // With 20 cylinders, 5 heads and 1 sector the geometry gives exactly the 100 sectors of the
  // file. With zero cylinders the image must report that the geometry is to come from its size.
  for (uint32_t cyl : {0u, 20u}) {
    std::unique_ptr<device_image_t> img(theHDImageCtl->init_image(KV_HDIMAGE_MODE_FLAT, 0, ""));
    img->cylinders = cyl;
    img->heads = 5;
    img->sectors = 1;
    int fd = img->open(p.c_str());
    ASSERT_LE(0, fd);
    EXPECT_EQ(100 * 512u, img->hd_size);
    EXPECT_EQ(cyl ? 0u : (uint32_t)KV_HDIMAGE_CAP_SIZE_GEOMETRY, img->get_capabilities());
    EXPECT_EQ(cyl, img->cylinders);
    img.reset();
    // On a closed descriptor fcntl returns -1. Nothing is opened between the delete and this
    // check, so the number cannot have been reused.
    EXPECT_EQ(-1, fcntl(fd, F_GETFD)) << "deleting the image leaves its file open";
  }
  zero_file(path("odd.img"), 1000);
  // 1000 bytes are one sector and 488 bytes more. The open still succeeds and only logs the
  // complaint.
  EXPECT_NE(nullptr, open_image(KV_HDIMAGE_MODE_FLAT, path("odd.img")));
  EXPECT_TRUE(log->has("size of disk image must be multiple of 512 bytes"));
  EXPECT_EQ(nullptr, open_image(KV_HDIMAGE_MODE_FLAT, path("missing.img")));

  // Every kind's destructor closes what it opened.
  std::string raw = path("raw.img");
  zero_file(raw, 64 * 512);
  ASSERT_TRUE(kvtest::write_journal(raw, path("g.img")));
  ASSERT_TRUE(kvtest::write_sparse_image(raw, path("s.img"), 4096));
  const int before = kvtest::open_fd_count();
  // A count of zero or less would mean the counting itself failed, and the comparison after the
  // loop would prove nothing.
  ASSERT_LT(0, before);
  for (auto m : {std::make_pair(KV_HDIMAGE_MODE_GROWING, "g.img"),
                 std::make_pair(KV_HDIMAGE_MODE_SPARSE, "s.img"),
                 std::make_pair(KV_HDIMAGE_MODE_UNDOABLE, "raw.img"),
                 std::make_pair(KV_HDIMAGE_MODE_VOLATILE, "raw.img"),
                 std::make_pair(KV_HDIMAGE_MODE_CONCAT, "raw.img")}) {
    // The image dies at the end of each round, so a descriptor left open by any of the five kinds
    // raises the final count.
    auto img = open_image(m.first, path(m.second));
    ASSERT_NE(nullptr, img) << m.second;
  }
  EXPECT_EQ(before, kvtest::open_fd_count());
}

// ------------------------------------------------------------ host failures

struct fsize_limit_t {
  explicit fsize_limit_t(rlim_t limit) {
    // A write beyond the limit raises this signal, which would end the process by default. When it
    // is ignored, the write returns an error that the image code can report.
    old_handler = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit l = old;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without privileges.
    l.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &l);
  }
  ~fsize_limit_t() {
    // The limit goes back first, while the signal is still ignored.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
  }
  struct rlimit old;
  sighandler_t old_handler;
};

// Writes that the host refuses fail, and the sector reads back as it was.
TEST_F(Factory, FileSizeLimitFailsWritesAndLeavesNothingStale) {
  const int64_t disk = 4 * MiB, sectors = disk / 512;
  const uint32_t old_tag = 0x01d, new_tag = 0x0e;
  std::string raw = path("raw.img"), half = path("half.img");
  // The last megabyte stays zeros: its extents and pages are absent.
  for (int64_t lba = 0; lba < 3 * MiB / 512; lba += 8)
    put_bytes(raw, lba * 512, stamp(lba, old_tag).data(), 512);
  // Extends the file with zeros to the full 4 MiB, since the stamped sectors end within the third
  // megabyte.
  ASSERT_EQ(0, truncate(raw.c_str(), disk));
  // The first half changed: journals and sparse files already larger than
  // the limit, so the next new slot or page lies beyond it.
  kvtest::shell_output("cp '" + raw + "' '" + half + "'");
  for (int64_t lba = 0; lba < sectors / 2; lba++) put_bytes(half, lba * 512, stamp(lba, 3).data(), 512);

  struct case_t {
    const char *name;
    int mode;
    std::string file;
  };
  std::vector<case_t> cases;
  kvtest::shell_output("cp '" + raw + "' '" + path("flat.img") + "'");
  cases.push_back({"flat", KV_HDIMAGE_MODE_FLAT, path("flat.img")});
  kvtest::shell_output("cd '" + dir + "' && split -b 1M -d -a 1 raw.img part");
  cases.push_back({"concat", KV_HDIMAGE_MODE_CONCAT, path("part0")});
  ASSERT_TRUE(kvtest::write_sparse_image(half, path("sparse.img"), 4096));
  cases.push_back({"sparse", KV_HDIMAGE_MODE_SPARSE, path("sparse.img")});
  ASSERT_TRUE(kvtest::write_journal(half, path("growing.img")));
  cases.push_back({"growing", KV_HDIMAGE_MODE_GROWING, path("growing.img")});
  kvtest::shell_output("cp '" + raw + "' '" + path("base.img") + "'");
  // The undoable open gets no journal option, so the journal must carry the name of the base file
  // with .redolog added.
  ASSERT_TRUE(kvtest::write_journal(half, path("base.img.redolog"), "Undoable", raw));
  cases.push_back({"undoable", KV_HDIMAGE_MODE_UNDOABLE, path("base.img")});
  cases.push_back({"volatile", KV_HDIMAGE_MODE_VOLATILE, path("base.img")});

  // Sector 8184 of 8192. In the flat file it starts at byte 4190208, and in the last concat part
  // at 1044480, both beyond the 512 KiB limit.
  int64_t target = sectors - 8;  // in the last extent and page
  for (auto &c : cases) {
    auto img = open_image(c.mode, c.file);
    ASSERT_NE(nullptr, img) << c.name << log->text();
    // The volatile kind starts without earlier changes, so sixteen writes of 128 KiB first make
    // its journal larger than the limit.
    if (c.mode == KV_HDIMAGE_MODE_VOLATILE) {
      std::vector<char> big(128 * KiB, 'v');
      for (int64_t off = 0; off < 2 * MiB; off += (int64_t)big.size()) {
        ASSERT_LE(0, img->lseek(off, SEEK_SET));
        ASSERT_EQ((ssize_t)big.size(), img->write(big.data(), big.size()));
      }
    }
    auto expected = read_sector(img.get(), target);
    ASSERT_EQ(512u, expected.size()) << c.name;
    {
      fsize_limit_t limit(512 * KiB);
      EXPECT_FALSE(write_sector(img.get(), target, stamp(target, new_tag).data())) << c.name;
      std::vector<char> many(8 * 512, 'm');
      // These eight sectors end just before the target, so even a partly successful write leaves
      // the target alone. An error and a short count both pass.
      ASSERT_LE(0, img->lseek((target - 8) * 512, SEEK_SET));
      EXPECT_GT((ssize_t)many.size(), img->write(many.data(), many.size())) << c.name;
    }
    EXPECT_EQ(expected, read_sector(img.get(), target)) << c.name;
    // Without the limit the same write goes through.
    EXPECT_TRUE(write_sector(img.get(), target, stamp(target, new_tag).data())) << c.name;
    EXPECT_EQ(stamp(target, new_tag), read_sector(img.get(), target)) << c.name;
  }

  // No journal can be made at all: the opens that make one fail.
  ASSERT_EQ(0, unlink(path("base.img.redolog").c_str()));
  fsize_limit_t limit(0);
  EXPECT_EQ(nullptr, open_image(KV_HDIMAGE_MODE_UNDOABLE, path("base.img")));
  EXPECT_EQ(nullptr, open_image(KV_HDIMAGE_MODE_VOLATILE, path("base.img")));
}

// Opens that need to write are refused in a read-only directory of
// read-only files; an unreadable journal is kept, not made afresh.
TEST_F(Factory, ReadOnlyDirectoryFailsTheOpens) {
  std::string ro = path("ro");
  ASSERT_EQ(0, mkdir(ro.c_str(), 0755));
  std::string raw = ro + "/raw.img";
  zero_file(raw, 64 * 512);
  ASSERT_TRUE(kvtest::write_journal(raw, ro + "/growing.img"));
  ASSERT_TRUE(kvtest::write_sparse_image(raw, ro + "/sparse.img", 4096));
  kvtest::shell_output("cp '" + raw + "' '" + ro + "/part0'");
  kvtest::shell_output("cp '" + raw + "' '" + ro + "/other.img'");
  ASSERT_TRUE(kvtest::write_journal(raw, ro + "/other.img.redolog", "Undoable"));
  std::string sum = sha256(ro + "/other.img.redolog");
  // The files lose write permission and the directory refuses new entries, which stops new
  // journals too. The outer directory is opened up so that another user can reach the files.
  kvtest::shell_output("chmod 0444 '" + ro + "'/*; chmod 0555 '" + ro + "'; chmod 0755 '" + dir + "'");

  // Output still buffered at the fork would be written by both processes.
  fflush(nullptr);
  // Giving up root cannot be undone, so the opens run in a child and the parent keeps its rights.
  pid_t pid = fork();
  ASSERT_LE(0, pid);
  if (pid == 0) {
    // Root may write anywhere: the checks run as nobody.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(77);
    // The check means something only if the directory refuses writes and the files can still be
    // read; otherwise the child asks for a skip.
    if (access(ro.c_str(), W_OK) == 0 || access(raw.c_str(), R_OK) != 0) _exit(77);
    struct {
      int mode;
      const char *name;
    } cases[] = {{KV_HDIMAGE_MODE_FLAT, "raw.img"},          {KV_HDIMAGE_MODE_CONCAT, "part0"},
                 {KV_HDIMAGE_MODE_SPARSE, "sparse.img"},      {KV_HDIMAGE_MODE_GROWING, "growing.img"},
                 {KV_HDIMAGE_MODE_UNDOABLE, "raw.img"},       {KV_HDIMAGE_MODE_VOLATILE, "raw.img"},
                 {KV_HDIMAGE_MODE_UNDOABLE, "other.img"}};
    int failures = 0;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
      device_image_t *img = theHDImageCtl->init_image(cases[i].mode, 0, "");
      // Each open that wrongly succeeds sets the bit of its case: growing.img alone, at index 3,
      // gives status 8.
      if (img->open((ro + "/" + cases[i].name).c_str()) >= 0) failures |= 1 << i;
      delete img;
    }
    // _exit does not flush buffers, and the parent looks for the child's log messages. It also
    // keeps the child from running the exit handlers of the test program.
    fflush(nullptr);
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no unprivileged user to check with";
  EXPECT_EQ(0, WEXITSTATUS(status)) << "these opens succeeded (bit per case)";
  // The same hash shows that the existing journal was neither replaced nor altered by the failed
  // open.
  EXPECT_EQ(sum, sha256(ro + "/other.img.redolog"));
  EXPECT_TRUE(log->has("Can't open or create redolog '" + ro + "/other.img.redolog'"));
  EXPECT_TRUE(log->has("Can't create volatile redolog '" + ro + "/raw.img."));
}

}  // namespace
