// The virtual FAT image over host folders: every sector dumped into a file
// that dosfstools and mtools then check and read back (names, sizes,
// content, times), the layouts of the floppy and the disk sizes, the
// sectors the guest may and may not write, and the write-back of a guest's
// changes replayed from mtools edits of the dumped disk.
#include <dirent.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>

#include "core/sal/kavro/kavro_hooks.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "hdimage_fixture.h"
#include "iodev/storage/vvfat.h"

namespace {

using namespace hdtest;

std::string sh(const std::string &cmd, int want = 0) {
  int rc = -1;
  std::string out = kvtest::shell_output("TZ=UTC MTOOLS_SKIP_CHECK=1 " + cmd + " 2>&1", &rc);
  EXPECT_EQ(want, rc) << cmd << "\n" << out;
  return out;
}

// Names, sizes, file modification times and content of a tree, one line each.
std::string listing(const std::string &root) {
  return sh("cd '" + root + "' && find . -mindepth 1 ! -name vvfat_attr.cfg \\( \\( -type d -printf '%P d\\n' \\) -o "
            "-printf '%P %y %s %TY-%Tm-%Td %TH:%TM:%TS\\n' \\) | "
            "sed 's/\\.[0-9]*$//' | sort && find . -type f ! -name vvfat_attr.cfg | sort | xargs -r -d '\\n' sha256sum");
}

// The answer the user gives to the write-back question (-1: none possible).
int g_answer = -1;
int g_questions = 0;
KvEvent *answer_questions(void *, KvEvent *event) {
  if (event->type == KV_SYNC_EVT_ASK_PARAM) {
    g_questions++;
    if (g_answer >= 0) {
      ((kv_param_bool_c *)event->u.param.param)->set(g_answer);
      event->retcode = 0;
    } else {
      event->retcode = -1;
    }
  }
  return event;
}

class Vvfat : public ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    setenv("TZ", "UTC", 1);
    tzset();
    kv_delete_siminterface();
    kv_init_siminterface();
    SIM->set_notify_callback(answer_questions, nullptr);
    g_answer = -1;
    g_questions = 0;
    host = path("host");
    sh("mkdir -p '" + host + "'");
  }
  void TearDown() override {
    kv_delete_siminterface();
    ImageTest::TearDown();
  }
  // A file with its modification time set (even seconds: FAT keeps 2 s).
  void file(const std::string &rel, const std::string &data, const char *when = "2021-06-05 10:20:30") {
    std::string p = host + "/" + rel;
    sh("mkdir -p \"$(dirname '" + p + "')\"");
    kvtest::write_file(p, data);
    sh("touch -d '" + std::string(when) + "' '" + p + "'");
  }
  void tree() {
    file("readme.txt", "lower case\n");
    file("README.TXT", "upper case\n");
    file("a.b.c", "dots");
    file("Long file name.html", "<html></html>\n");
    file("three", "abc");
    file("empty", "");
    std::string big;
    for (int i = 0; i < 70000; i++) big += (char)(i * 31 + i / 7);
    file("sub/big.bin", big);
    file("sub/deeper/x.txt", "deep\n");
    sh("mkdir -p '" + host + "/emptydir'");
  }
  std::unique_ptr<vvfat_image_t> open_vvfat(uint64_t size, uint32_t cyl = 0, uint32_t heads = 0,
                                            uint32_t spt = 0) {
    std::unique_ptr<vvfat_image_t> v(
        (vvfat_image_t *)theHDImageCtl->init_image(KV_HDIMAGE_MODE_VVFAT, size, ""));
    v->cylinders = cyl;
    v->heads = heads;
    v->sectors = spt;
    if (v->open(host.c_str()) != 0) return nullptr;
    return v;
  }
  // Every sector of the image into disk (sectors that read as zeros stay
  // holes), the FAT volume alone into part.
  void dump(vvfat_image_t *v, const std::string &disk, const std::string &part) {
    int fd = ::open(disk.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    int pfd = ::open(part.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_GE(pfd, 0);
    ASSERT_EQ(0, ftruncate(fd, (off_t)v->sector_count * 512));
    ASSERT_EQ(0, ftruncate(pfd, (off_t)(v->sector_count - v->offset_to_bootsector) * 512));
    const uint32_t chunk = 128;
    std::vector<char> buf(chunk * 512);
    static const char zero[512] = {0};
    for (uint32_t s = 0; s < v->sector_count; s += chunk) {
      uint32_t n = std::min(chunk, v->sector_count - s);
      ASSERT_EQ(0, v->lseek((int64_t)s * 512, SEEK_SET));
      ASSERT_EQ((ssize_t)n * 512, v->read(buf.data(), n * 512));
      for (uint32_t k = 0; k < n; k++) {
        const char *sec = &buf[k * 512];
        if (memcmp(sec, zero, 512) == 0) continue;
        ASSERT_EQ(512, pwrite(fd, sec, 512, (off_t)(s + k) * 512));
        if (s + k >= v->offset_to_bootsector) {
          ASSERT_EQ(512, pwrite(pfd, sec, 512, (off_t)(s + k - v->offset_to_bootsector) * 512));
        }
      }
    }
    ::close(fd);
    ::close(pfd);
  }
  std::string host;
};

// Each kind of disk: fsck.fat finds it clean and mcopy reads the tree back.
TEST_F(Vvfat, DisksReadBackAsTheHostTree) {
  tree();
  const std::string want = listing(host);
  struct case_t {
    const char *name;
    uint64_t size;
    uint32_t cyl, heads, spt;
    uint8_t fat;
    uint8_t part_type;  // 0: no partition table
  } cases[] = {
      {"floppy", 1474560, 0, 0, 0, 12, 0},
      {"default disk", 0, 0, 0, 0, 16, 0x06},
      {"4 MiB disk", 0, 8, 16, 63, 12, 0x01},
      {"2 GiB disk", 0, 4161, 16, 63, 32, 0x0C},
  };
  for (const case_t &c : cases) {
    SCOPED_TRACE(c.name);
    log->clear();
    auto v = open_vvfat(c.size, c.cyl, c.heads, c.spt);
    ASSERT_NE(nullptr, v) << log->text();
    EXPECT_EQ(c.fat, v->fat_type);
    EXPECT_EQ((uint64_t)v->sector_count * 512, v->hd_size);
    EXPECT_TRUE(log->has("'vvfat' disk opened: directory is '" + host + "', redolog is '" + host +
                         "/vvfat.dir."))
        << log->text();
    const std::string disk = path("disk.img"), part = path("part.img");
    dump(v.get(), disk, part);
    if (c.part_type) {
      std::string mbr = bytes_at(disk, 0, 512);
      EXPECT_EQ(c.part_type, (uint8_t)mbr[0x1BE + 4]);
      EXPECT_EQ(0x80, (uint8_t)mbr[0x1BE]);
      std::string sf = sh("sfdisk -d '" + disk + "'");
      EXPECT_NE(std::string::npos, sf.find("start=          63")) << sf;
    }
    sh("fsck.fat -n '" + part + "'");
    const std::string out = path("out");
    sh("rm -rf '" + out + "' && mkdir '" + out + "'");
    sh("mcopy -s -n -m -i '" + part + "' ::/* '" + out + "/'");
    EXPECT_EQ(want, listing(out));
    v.reset();
    EXPECT_EQ(want, listing(host));  // reading changed nothing
  }
}

TEST_F(Vvfat, LayoutNumbersAndTheFloppyBootSector) {
  auto f = open_vvfat(1474560);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(2848u, f->cluster_count);
  EXPECT_EQ(9u, f->sectors_per_fat);
  EXPECT_EQ(19u, f->offset_to_root_dir);
  EXPECT_EQ(33u, f->offset_to_data);
  EXPECT_EQ(80u, f->cylinders);
  EXPECT_EQ(2u, f->heads);
  EXPECT_EQ(18u, f->sectors);
  std::vector<char> s0 = read_sector(f.get(), 0);
  EXPECT_EQ("MSWIN4.1", std::string(&s0[3], 8));
  EXPECT_EQ(224, (uint8_t)s0[17]);
  EXPECT_EQ(0xF0, (uint8_t)s0[21]);
  EXPECT_EQ(9, (uint8_t)s0[22]);
  for (int fat : {1, 10}) {
    std::vector<char> s = read_sector(f.get(), fat);
    EXPECT_EQ("\xF0\xFF\xFF", std::string(s.data(), 3)) << fat;
  }
  std::vector<char> root = read_sector(f.get(), 19);
  EXPECT_EQ("KAVRO VVFAT", std::string(root.data(), 11));
  EXPECT_EQ(0x28, root[11]);

  auto d = open_vvfat(0);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(64474u, d->cluster_count);
  EXPECT_EQ(252u, d->sectors_per_fat);
  EXPECT_EQ(64u, d->offset_to_fat);
  EXPECT_EQ(568u, d->offset_to_root_dir);
  EXPECT_EQ(600u, d->offset_to_data);
  EXPECT_EQ(16, d->sectors_per_cluster);
  EXPECT_EQ(528482304u, d->hd_size);
  EXPECT_EQ(1024u * 16 * 63, d->sector_count);
}

// Short and long names as mtools lists them.
TEST_F(Vvfat, ShortAndLongNames) {
  file("readme.txt", "1");
  file("README.TXT", "2");
  file("a.b.c", "3");
  file("Long file name.html", "4");
  std::string many(140, 'n');
  file(many, "5");
  auto v = open_vvfat(1474560);
  ASSERT_NE(nullptr, v);
  dump(v.get(), path("d.img"), path("p.img"));
  std::string dir = sh("mdir -a -i '" + path("p.img") + "' ::");
  for (const char *s : {"README   TXT", "README~0 TXT", "A_B      C ", "LONG_FIL HTM",
                        "Long file name.html", "a.b.c"})
    EXPECT_NE(std::string::npos, dir.find(s)) << s << "\n" << dir;
  // A name longer than a directory entry can hold is cut to 129 characters.
  EXPECT_NE(std::string::npos, dir.find(many.substr(0, 129))) << dir;
  // Two long-name entries and the short entry for the 19-character name.
  std::vector<char> root = read_sector(v.get(), v->offset_to_root_dir);
  std::vector<char> root2 = read_sector(v.get(), v->offset_to_root_dir + 1);
  root.insert(root.end(), root2.begin(), root2.end());
  int at = -1;
  for (int i = 0; i < 32; i++)
    if (memcmp(&root[i * 32], "LONG_FILHTM", 11) == 0) at = i;
  ASSERT_GE(at, 2);
  EXPECT_EQ(0x0F, root[(at - 1) * 32 + 11]);
  EXPECT_EQ(0x01, root[(at - 1) * 32]);
  EXPECT_EQ(0x42, root[(at - 2) * 32]);
}

TEST_F(Vvfat, SmallFileTakesOneClusterFromTheHost) {
  file("three", "abc");
  auto v = open_vvfat(1474560);
  ASSERT_NE(nullptr, v);
  std::vector<char> data = read_sector(v.get(), v->offset_to_data);
  EXPECT_EQ("abc", std::string(data.data(), 3));
  std::vector<char> fat = read_sector(v.get(), v->offset_to_fat);
  // Cluster 2 is the file's only one: its FAT12 entry ends the chain.
  EXPECT_EQ(0xFFF, ((uint8_t)fat[3] | ((uint8_t)fat[4] << 8)) & 0xFFF);
}

TEST_F(Vvfat, WritesGoToTheJournalAndReservedSectorsAreRefused) {
  file("three", "abc");
  std::string before = listing(host);
  auto v = open_vvfat(1474560);
  ASSERT_NE(nullptr, v);
  std::vector<char> s = stamp(7);
  EXPECT_FALSE(write_sector(v.get(), 0, s.data()));
  EXPECT_TRUE(log->has("VVFAT write ignored: sector=0, count=1"));
  EXPECT_TRUE(write_sector(v.get(), 2000, s.data()));
  EXPECT_EQ(s, read_sector(v.get(), 2000));
  EXPECT_EQ(std::string(512, '\0'), std::string(read_sector(v.get(), 2001).data(), 512));
  EXPECT_EQ(-1, v->lseek(2880 * 512, SEEK_SET));
  EXPECT_EQ(-1, v->lseek(0, SEEK_END));
  EXPECT_TRUE(log->has("lseek: mode not supported yet"));
  // Closing without an answer to the question leaves the folder alone.
  v->close();
  EXPECT_EQ(1, g_questions);
  EXPECT_EQ(before, listing(host));

  auto f32 = open_vvfat(0, 4161, 16, 63);
  ASSERT_NE(nullptr, f32);
  ASSERT_EQ(32, f32->fat_type);
  uint32_t fsinfo = f32->offset_to_bootsector + 1;
  EXPECT_TRUE(write_sector(f32.get(), fsinfo, s.data()));
  EXPECT_EQ(s, read_sector(f32.get(), fsinfo));
  EXPECT_FALSE(write_sector(f32.get(), fsinfo + 1, s.data()));
}

// The guest's changes, made by mtools on a copy of the disk and written
// through the image sector by sector, reach the folder on a yes.
class VvfatCommit : public Vvfat {
 protected:
  // Opens, lets edit change a copy of the dump, writes the sectors that
  // differ, and closes with answer; returns the edited copy's tree.
  std::string replay(const std::string &edits, int answer) {
    auto v = open_vvfat(1474560);
    EXPECT_NE(nullptr, v);
    if (!v) return "";
    const std::string p = edit(v.get(), edits);
    g_answer = answer;
    v->close();
    return tree_of(p);
  }
  // The dump's volume, edited; the sectors that differ written through v.
  std::string edit(vvfat_image_t *v, const std::string &edits) {
    const std::string d = path("d.img"), p = path("p.img");
    dump(v, d, p);
    const std::string orig = path("orig.img");
    sh("cp '" + p + "' '" + orig + "'");
    sh("cd '" + dir + "' && " + edits);
    std::string a = kvtest::read_file(orig), b = kvtest::read_file(p);
    EXPECT_EQ(a.size(), b.size());
    for (size_t s = 0; s * 512 < b.size(); s++) {
      if (a.compare(s * 512, 512, b, s * 512, 512) == 0) continue;
      EXPECT_TRUE(write_sector(v, (int64_t)s, &b[s * 512])) << s;
    }
    return p;
  }
  std::string tree_of(const std::string &volume) {
    const std::string out = path("edited");
    sh("rm -rf '" + out + "' && mkdir '" + out + "'");
    sh("mcopy -s -n -m -i '" + volume + "' ::/* '" + out + "/'");
    return listing(out);
  }
};

TEST_F(VvfatCommit, YesWritesTheGuestsChangesBack) {
  tree();
  file("keep.txt", "untouched\n", "2019-01-02 03:04:06");
  file("new.txt", "a new file\n", "2022-02-02 02:02:02");
  kvtest::write_file(path("changed.bin"), std::string(5000, 'c'));
  sh("touch -d '2023-03-03 03:03:04' '" + path("changed.bin") + "'");
  sh("mv '" + host + "/new.txt' '" + path("new.txt") + "'");
  const std::string edited = replay(
      "mdel -i p.img ::/three && mren -i p.img ::/a.b.c '::/Renamed file.c' && "
      "mcopy -m -i p.img new.txt ::/new.txt && mmd -i p.img ::/made && "
      "mcopy -m -i p.img new.txt ::/made/inner.txt && mrd -i p.img ::/emptydir && "
      "mcopy -o -m -i p.img changed.bin ::/sub/big.bin && mdel -i p.img ::/sub/deeper/x.txt",
      1);
  EXPECT_EQ(edited, listing(host));
  EXPECT_FALSE(std::filesystem::exists(host + "/three"));
  EXPECT_EQ("dots", kvtest::read_file(host + "/Renamed file.c"));
  EXPECT_EQ(std::string(5000, 'c'), kvtest::read_file(host + "/sub/big.bin"));
  struct stat st;
  ASSERT_EQ(0, stat((host + "/keep.txt").c_str(), &st));
  EXPECT_EQ("untouched\n", kvtest::read_file(host + "/keep.txt"));
  EXPECT_EQ(1546398246, st.st_mtime);  // 2019-01-02 03:04:06 UTC
}

TEST_F(VvfatCommit, NoOrNoAnswerLeavesTheFolder) {
  tree();
  const std::string before = listing(host);
  for (int answer : {0, -1}) {
    SCOPED_TRACE(answer);
    replay("mdel -i p.img ::/three && mmd -i p.img ::/made", answer);
    EXPECT_EQ(before, listing(host));
  }
  EXPECT_EQ(2, g_questions);
}

// A file rewritten in place, as a boot loader saves its environment block:
// the sectors of its clusters change, its directory entry does not. A yes
// writes the new bytes back, and leaves no attribute file in the folder.
TEST_F(VvfatCommit, AFileRewrittenInPlaceIsWrittenBack) {
  const std::string env = "# GRUB Environment Block\n" + std::string(1024 - 25, '#');
  std::string saved = "# GRUB Environment Block\nsaved_entry=2\n";
  saved += std::string(1024 - saved.size(), '#');
  std::string log3000;
  for (int i = 0; i < 3000; i++) log3000 += (char)('a' + i % 26);
  std::string log3000_tail = log3000;
  log3000_tail.replace(2600, 5, "EDIT!");
  struct {
    const char *name;
    std::string before, after;
  } cases[] = {{"grubenv", env, saved}, {"boot.log", log3000, log3000_tail}};
  for (auto &c : cases) file(c.name, c.before, "2020-04-04 04:04:04");
  file("other.txt", "other\n", "2020-04-04 04:04:04");
  auto v = open_vvfat(1474560);
  ASSERT_NE(nullptr, v);
  const std::string d = path("d.img"), p = path("p.img");
  dump(v.get(), d, p);
  const std::string volume = kvtest::read_file(p);
  for (auto &c : cases) {
    size_t at = volume.find(c.before);
    ASSERT_NE(std::string::npos, at) << c.name;
    ASSERT_EQ(0u, at % 512);
    // Only the sectors whose bytes differ are written, as the loader does.
    for (size_t s = 0; s * 512 < c.after.size(); s++) {
      if (c.before.compare(s * 512, 512, c.after, s * 512, 512) == 0) continue;
      std::string sector = c.after.substr(s * 512, 512);
      sector.resize(512, '\0');
      EXPECT_TRUE(write_sector(v.get(), (int64_t)(v->offset_to_bootsector + at / 512 + s), sector.data()));
    }
  }
  g_answer = 1;
  v->close();
  EXPECT_EQ(1, g_questions);
  for (auto &c : cases) {
    EXPECT_EQ(c.after, kvtest::read_file(host + "/" + c.name)) << c.name;
    struct stat st;
    ASSERT_EQ(0, stat((host + "/" + c.name).c_str(), &st));
    EXPECT_EQ(1585973044, st.st_mtime) << c.name;  // 2020-04-04 04:04:04 UTC, the entry's
  }
  EXPECT_EQ("other\n", kvtest::read_file(host + "/other.txt"));
  EXPECT_FALSE(std::filesystem::exists(host + "/vvfat_attr.cfg")) << "an attribute file the guest did not make";
  EXPECT_EQ("", sh("ls -A '" + host + "' | { grep -v -x -e grubenv -e boot.log -e other.txt || true; }"));
}

// A deleted object's first cluster taken by a new one of the other kind, at
// once (the same creation time): a new object, never a rename.
TEST_F(VvfatCommit, AClusterTakenByTheOtherKindIsNoRename) {
  tree();
  std::string edited = replay("mdel -i p.img ::/three && mmd -i p.img ::/made", 1);
  EXPECT_EQ(edited, listing(host));
  EXPECT_TRUE(std::filesystem::is_directory(host + "/made"));
  EXPECT_FALSE(std::filesystem::exists(host + "/three"));
  sh("printf 'in place\\n' > '" + path("placed.txt") + "'");
  edited = replay("mrd -i p.img ::/made && mcopy -i p.img placed.txt ::/placed.txt", 1);
  EXPECT_EQ(edited, listing(host));
  EXPECT_EQ("in place\n", kvtest::read_file(host + "/placed.txt"));
  EXPECT_FALSE(std::filesystem::exists(host + "/made"));
}

// A saved state keeps the journal; the machine taken down for the restore
// asks nothing, and the rebuilt image shows the guest's sectors over the
// same folder and commits them at its own close.
TEST_F(VvfatCommit, ASavedJournalCarriesTheChangesIntoTheRestoredImage) {
  tree();
  const std::string before = listing(host);
  auto v = open_vvfat(1474560);
  ASSERT_NE(nullptr, v);
  const std::string p = edit(v.get(), "mdel -i p.img ::/three && mmd -i p.img ::/made");
  const std::string saved = path("saved.journal");
  ASSERT_EQ(0, v->save_journal(saved.c_str()));
  tesk::restore_kavro_request = 1;
  v->close();
  tesk::restore_kavro_request = 0;
  EXPECT_EQ(0, g_questions);
  EXPECT_EQ(before, listing(host));

  std::unique_ptr<vvfat_image_t> w(
      (vvfat_image_t *)theHDImageCtl->init_image(KV_HDIMAGE_MODE_VVFAT, 1474560, ""));
  w->start_from_journal(saved.c_str());
  ASSERT_EQ(0, w->open(host.c_str()));
  dump(w.get(), path("d2.img"), path("p2.img"));
  EXPECT_EQ(kvtest::read_file(p), kvtest::read_file(path("p2.img")));
  const std::string edited = tree_of(p);
  g_answer = 1;
  w->close();
  EXPECT_EQ(1, g_questions);
  EXPECT_EQ(edited, listing(host));

  // A journal saved before any write: the restored image has nothing to ask.
  auto fresh = open_vvfat(1474560);
  ASSERT_NE(nullptr, fresh);
  ASSERT_EQ(0, fresh->save_journal(saved.c_str()));
  fresh->close();
  w->start_from_journal(saved.c_str());
  ASSERT_EQ(0, w->open(host.c_str()));
  w->close();
  EXPECT_EQ(1, g_questions);
  // A saved journal that cannot be read fails the open.
  w->start_from_journal(path("missing.journal").c_str());
  EXPECT_NE(0, w->open(host.c_str()));
  EXPECT_TRUE(log->has("could not read the saved volatile redolog"));
}

// A hostile guest directory: names that would leave the folder, and a
// directory cluster chain that loops. Nothing outside is touched and no
// host file is removed.
TEST_F(VvfatCommit, HostileDirectoriesChangeNothingOutside) {
  file("victim.txt", "keep me\n");
  file("sub/inner.txt", "inner\n");
  auto v = open_vvfat(1474560);
  ASSERT_NE(nullptr, v);
  // The root's first free entry becomes a long name "../evil" for a new
  // 3-byte file at a free cluster; sub's chain points back at itself.
  uint32_t root = v->offset_to_root_dir;
  std::vector<char> r = read_sector(v.get(), root);
  int free_at = -1;
  for (int i = 0; i < 16 && free_at < 0; i++)
    if (r[i * 32] == 0) free_at = i;
  ASSERT_GE(free_at, 0);
  ASSERT_LE(free_at, 14);
  const char *evil = "../evil";
  char *lfn = &r[free_at * 32];
  memset(lfn, 0, 64);
  lfn[0] = 0x41;
  lfn[11] = 0x0F;
  static const int offs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  for (int k = 0; k < 13; k++) {
    uint16_t ch = k < 7 ? (uint8_t)evil[k] : k == 7 ? 0 : 0xFFFF;
    lfn[offs[k]] = (char)ch;
    lfn[offs[k] + 1] = (char)(ch >> 8);
  }
  char *se = lfn + 32;
  memcpy(se, "EVIL       ", 11);
  se[11] = 0x20;
  se[26] = 100;  // cluster 100
  se[28] = 3;
  ASSERT_TRUE(write_sector(v.get(), root, r.data()));
  std::vector<char> data(512, 'E');
  ASSERT_TRUE(write_sector(v.get(), v->offset_to_data + 98, data.data()));
  // Chain sub's cluster to itself.
  mapping_t *sub = nullptr;
  for (unsigned i = 1; i < v->mapping.next; i++) {
    mapping_t *m = (mapping_t *)(v->mapping.pointer + i * sizeof(mapping_t));
    if (std::string(m->path) == host + "/sub") sub = m;
  }
  ASSERT_NE(nullptr, sub);
  uint32_t c = sub->begin;
  std::vector<char> fat = read_sector(v.get(), v->offset_to_fat + (c * 3 / 2) / 512);
  size_t off = (c * 3 / 2) % 512;
  ASSERT_LT(off + 1, 512u);
  uint16_t w = (uint16_t)((uint8_t)fat[off] | (uint8_t)fat[off + 1] << 8);
  w = (c & 1) ? (uint16_t)((w & 0x000F) | (c << 4)) : (uint16_t)((w & 0xF000) | c);
  fat[off] = (char)w;
  fat[off + 1] = (char)(w >> 8);
  ASSERT_TRUE(write_sector(v.get(), v->offset_to_fat + (c * 3 / 2) / 512, fat.data()));
  g_answer = 1;
  v->close();
  EXPECT_TRUE(log->has("VVFAT: entry '../evil' in '" + host + "' is no usable host name: skipped"))
      << log->text();
  EXPECT_TRUE(log->has("reaches cluster")) << log->text();
  EXPECT_FALSE(std::filesystem::exists(dir + "/evil"));
  EXPECT_EQ("keep me\n", kvtest::read_file(host + "/victim.txt"));
  EXPECT_EQ("inner\n", kvtest::read_file(host + "/sub/inner.txt"));
}

TEST_F(Vvfat, AttributeFileSetsEntryAttributes) {
  file("hidden.sys", "h");
  file("plain.txt", "p");
  // An over-long line is skipped whole, and the next line read as usual.
  kvtest::write_file(host + "/vvfat_attr.cfg", host + "/plain.txt:" + std::string(600, 'H') +
                                                    "\n\"" + host + "/hidden.sys\":SHRa\n" + host +
                                                    "/nothere:H\nno colon line\n");
  auto v = open_vvfat(1474560);
  ASSERT_NE(nullptr, v);
  dump(v.get(), path("d.img"), path("p.img"));
  // mattrib's columns: archive, then system, hidden, read-only.
  for (const char *f : {"hidden.sys", "plain.txt"}) {
    std::string line = sh("mattrib -i '" + path("p.img") + "' ::/" + f);
    SCOPED_TRACE(line);
    bool hidden = strcmp(f, "hidden.sys") == 0;
    EXPECT_EQ(hidden ? ' ' : 'A', line[2]);
    EXPECT_EQ(hidden ? "SHR" : "   ", line.substr(5, 3));
  }
  EXPECT_EQ(std::string::npos, sh("mdir -a -i '" + path("p.img") + "' ::").find("vvfat_attr"));
}

// Partition table and boot sector files cut from disks that sfdisk and
// mkfs.fat made (with the label the image's root directory carries): the
// layout follows them and the volume stays clean.
TEST_F(Vvfat, PartitionTableAndBootSectorFiles) {
  tree();
  const std::string want = listing(host);
  const std::string src = path("src.img");
  struct case_t {
    const char *name;
    std::string make;  // commands that make src
    bool mbr;          // cut vvfat_mbr.bin from sector 0
    uint32_t boot_at;  // where vvfat_boot.bin is cut from
    uint8_t fat;
  } cases[] = {
      {"FAT16 partition",
       "truncate -s 64M " + src + " && printf 'start=63, size=131008, type=06\\n' | sfdisk -q " + src +
           " && mkfs.fat -n 'KAVRO VVFAT' -F 16 --offset 63 -h 63 " + src + " 65504",
       true, 63, 16},
      {"FAT32 volume", "mkfs.fat -n 'KAVRO VVFAT' -F 32 -C " + src + " 300000", false, 0, 32},
  };
  for (const case_t &c : cases) {
    SCOPED_TRACE(c.name);
    log->clear();
    sh("rm -f " + src + " && " + c.make);
    if (c.mbr) sh("dd if=" + src + " of='" + host + "/vvfat_mbr.bin' bs=512 count=1");
    sh("dd if=" + src + " of='" + host + "/vvfat_boot.bin' bs=512 count=1 skip=" +
       std::to_string(c.boot_at));
    auto v = open_vvfat(0);
    ASSERT_NE(nullptr, v) << log->text();
    EXPECT_EQ(c.mbr, v->use_mbr_file);
    EXPECT_TRUE(v->use_boot_file) << log->text();
    EXPECT_EQ(c.fat, v->fat_type);
    EXPECT_EQ(c.boot_at, v->offset_to_bootsector);
    EXPECT_EQ(bytes_at(src, (int64_t)c.boot_at * 512, 512),
              std::string(read_sector(v.get(), c.boot_at).data(), 512));
    EXPECT_EQ((uint64_t)v->sector_count * 512, v->hd_size);
    const std::string disk = path("disk.img"), part = path("part.img");
    dump(v.get(), disk, part);
    sh("fsck.fat -n '" + part + "'");
    const std::string out = path("out");
    sh("rm -rf '" + out + "' && mkdir '" + out + "'");
    sh("mcopy -s -n -m -i '" + part + "' ::/* '" + out + "/'");
    EXPECT_EQ(want, listing(out));  // the two files are not on the disk
    v.reset();
    sh("rm -f '" + host + "/vvfat_mbr.bin' '" + host + "/vvfat_boot.bin'");
  }
}

TEST_F(Vvfat, UnusableSectorFiles) {
  std::vector<uint8_t> boot(512, 0);
  boot[510] = 0x55;
  boot[511] = 0xAA;
  memcpy(&boot[54], "NTFS    ", 8);
  put_bytes(host + "/vvfat_boot.bin", 0, boot.data(), 512);
  EXPECT_EQ(nullptr, open_vvfat(0));
  EXPECT_TRUE(log->has("boot sector file: unsupported FS type = 'NTFS    '")) << log->text();

  // A FAT12 boot sector whose geometry would divide by zero is not used.
  log->clear();
  memcpy(&boot[54], "FAT12   ", 8);
  boot[11] = 0;
  boot[12] = 2;  // 512 bytes per sector
  boot[13] = 1;
  boot[14] = 1;
  boot[16] = 2;
  boot[19] = 0x40;  // 2880 sectors, no heads
  boot[20] = 0x0B;
  boot[22] = 9;
  boot[24] = 18;
  put_bytes(host + "/vvfat_boot.bin", 0, boot.data(), 512);
  std::vector<uint8_t> mbr(512, 0);
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  mbr[0x1BE + 4] = 0x83;
  mbr[0x1BE + 8] = 63;
  mbr[0x1BE + 12] = 0xFF;
  put_bytes(host + "/vvfat_mbr.bin", 0, mbr.data(), 512);
  auto v = open_vvfat(1474560);
  ASSERT_NE(nullptr, v) << log->text();
  EXPECT_TRUE(log->has("MBR file: unsupported FS type = 0x83"));
  EXPECT_TRUE(log->has("boot sector file: geometry or layout not usable, file ignored"));
  EXPECT_FALSE(v->use_boot_file);
  EXPECT_FALSE(v->use_mbr_file);
  EXPECT_EQ(2880u, v->sector_count);
}

// A FAT32 boot sector file whose FAT the type cannot address, or that does
// not fit its volume with the reserved sectors, is not used; one that fits
// is, and its FAT sectors read as the layout places them.
TEST_F(Vvfat, BootSectorFileFatMustFitItsVolume) {
  const struct {
    uint32_t spf;
    bool used;
  } cases[] = {{0x00800001, false}, {0x00080000, false}, {8192, true}};
  for (const auto &c : cases) {
    std::vector<uint8_t> boot(512, 0);
    boot[12] = 2;  // 512 bytes per sector
    boot[13] = 1;
    boot[14] = 32;
    boot[16] = 2;
    boot[24] = 63;
    boot[26] = 16;
    const uint32_t total = 0x00100000;
    memcpy(&boot[32], &total, 4);
    memcpy(&boot[36], &c.spf, 4);
    boot[44] = 2;
    memcpy(&boot[82], "FAT32   ", 8);
    boot[510] = 0x55;
    boot[511] = 0xAA;
    put_bytes(host + "/vvfat_boot.bin", 0, boot.data(), 512);
    log->clear();
    auto v = open_vvfat(0);
    ASSERT_NE(nullptr, v) << c.spf << "\n" << log->text();
    EXPECT_EQ(c.used, v->use_boot_file) << c.spf;
    EXPECT_EQ(!c.used, log->has("boot sector file: geometry or layout not usable, file ignored")) << c.spf;
    if (!c.used) continue;
    // The first FAT sector starts with the media byte; the last sector of
    // the second copy is there too.
    uint8_t first[512], last[512];
    ASSERT_EQ(0, v->lseek(32 * 512, SEEK_SET));
    ASSERT_EQ(512, v->read(first, 512));
    EXPECT_EQ(0xF8, first[0]);
    ASSERT_EQ(0, v->lseek((32 + 2 * (int64_t)c.spf - 1) * 512, SEEK_SET));
    ASSERT_EQ(512, v->read(last, 512));
  }
}

// Host files that change size after the open are served as recorded: a
// grown file ends at its recorded size, a shrunk one reads zeros past its
// new end.
TEST_F(Vvfat, HostFilesChangingSizeAreServedAsRecorded) {
  file("grows", std::string(3000, 'a'));
  file("shrinks", std::string(3000, 'c'));
  auto v = open_vvfat(1474560);
  ASSERT_NE(nullptr, v);
  auto first_sector = [&](const std::string &name) -> int64_t {
    for (unsigned i = 1; i < v->mapping.next; i++) {
      const mapping_t *m = (const mapping_t *)((char *)v->mapping.pointer + i * sizeof(mapping_t));
      if (m->path == host + "/" + name) return v->offset_to_data + (m->begin - 2) * v->sectors_per_cluster;
    }
    return -1;
  };
  auto bytes = [&](int64_t sector, int n) {
    std::string out;
    for (int k = 0; k < n; k++) {
      std::vector<char> s = read_sector(v.get(), sector + k);
      out.append(s.begin(), s.end());
    }
    return out;
  };
  sh("printf '%5000s' '' | tr ' ' b >> '" + host + "/grows'");
  ASSERT_EQ(0, truncate((host + "/shrinks").c_str(), 1000));
  const int64_t grows = first_sector("grows"), shrinks = first_sector("shrinks");
  ASSERT_GE(grows, 0);
  ASSERT_GE(shrinks, 0);
  EXPECT_EQ(std::string(3000, 'a') + std::string(72, '\0'), bytes(grows, 6));
  EXPECT_EQ(std::string(1000, 'c') + std::string(2072, '\0'), bytes(shrinks, 6));
}

// A sub-folder that cannot be read fails the open with its name.
TEST_F(Vvfat, UnreadableSubFolderFailsTheOpen) {
  file("locked/inside.txt", "x");
  ASSERT_EQ(0, chmod((host + "/locked").c_str(), 0));
  DIR *probe = opendir((host + "/locked").c_str());
  if (probe) {
    closedir(probe);
    chmod((host + "/locked").c_str(), 0755);
    GTEST_SKIP() << "folder permissions do not bind this user (root): no unreadable folder";
  }
  EXPECT_EQ(nullptr, open_vvfat(1474560));
  EXPECT_TRUE(log->has("Could not read directory " + host + "/locked")) << log->text();
  chmod((host + "/locked").c_str(), 0755);
}

TEST_F(Vvfat, UnusableTreesFailTheOpen) {
  file("big", "");
  ASSERT_EQ(0, truncate((host + "/big").c_str(), 3 * 1024 * 1024));
  EXPECT_EQ(nullptr, open_vvfat(1474560));
  EXPECT_TRUE(log->has("Directory does not fit in FAT12 (capacity 1.44 MB)")) << log->text();
  log->clear();
  host = path("missing");
  EXPECT_EQ(nullptr, open_vvfat(1474560));
  EXPECT_TRUE(log->has("Could not read directory " + host)) << log->text();
}

}  // namespace
