// The direct kernel loader against the real processor, guest memory and port
// space: the Linux start (boot-parameter page, interrupt-controller writes,
// protected-mode entry), the null-kernel start, the port-access log, and the
// images that end the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "cpu/cpu.h"
#include "gui/siminterface.h"
#include "iodev/iodev.h"
#include "load32bitOShack.h"
#include "logio.h"
#include "memory/memory.h"
#include "pc_system.h"
#include "support/kv_child_process.h"
#include "support/kv_test_support.h"

namespace {

const uint64_t MiB = 0x100000;

// Every port access that reaches the recording handlers, as "w 20 11" or "r 82".
std::vector<std::string> g_ports;

// Notes one write as width in decimal, then port and value in hex without a prefix: a one-byte
// write of 0x11 to port 0x20 becomes "w1 20 11". The expected lists in the tests compare these
// strings exactly.
void note_write(void *, uint32_t port, uint32_t value, unsigned len) {
  char line[48];
  snprintf(line, sizeof(line), "w%u %x %x", len, port, value);
  g_ports.push_back(line);
}
// Answers every read with zero after noting it, so a read on a recorded port has no device state
// behind it.
uint32_t note_read(void *, uint32_t port, unsigned len) {
  char line[48];
  snprintf(line, sizeof(line), "r%u %x", len, port);
  g_ports.push_back(line);
  return 0;
}

// Only accesses to these ports reach g_ports, so an exact comparison of that list says nothing
// about other ports. SetUp and TearDown both walk this array, which keeps registering and
// unregistering in step.
const unsigned kRecorded[] = {0x20, 0x21, 0xA0, 0xA1, 0x70, 0x80, 0x81, 0x82, 0x83};

// Repeatable contents for image files. i * 31 alone repeats every 256 bytes and would make all 4
// KiB pages equal; adding i >> 12 shifts each page, so byte 0 is seed and byte 4096 is seed + 1. A
// page copied to the wrong place therefore shows up in the comparison.
std::string bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = (char)(i * 31 + seed + (i >> 12));
  return s;
}

// A built machine minus the devices: parameter tree, guest memory, the
// processor after its hardware reset, and recording handlers on the ports the
// loader touches.
class Loader : public ::testing::Test {
 protected:
  // The interface is deleted and rebuilt before the options are registered, so parameters set by
  // one case do not carry into the next. g_ports is a global that outlives the fixture, hence the
  // clearing here.
  void SetUp() override {
    dir = kvtest::make_temp_dir("loader");
    kv_delete_siminterface();
    kv_init_siminterface();
    kv_init_options();
    build_memory(32 * MiB);
    kv_cpu_c::initialize();
    kv_cpu_c::reset(KV_RESET_HARDWARE);
    g_ports.clear();
    for (unsigned port : kRecorded) {
      kv_devices.register_io_write_handler(nullptr, note_write, port, "loader test", 1);
      kv_devices.register_io_read_handler(nullptr, note_read, port, "loader test", 1);
    }
  }
  // Must undo SetUp fully, because the Linux test also calls the pair by hand to get a new machine
  // within one test.
  void TearDown() override {
    for (unsigned port : kRecorded) {
      kv_devices.unregister_io_write_handler(nullptr, note_write, port, 1);
      kv_devices.unregister_io_read_handler(nullptr, note_read, port, 1);
    }
    kv_mem.new_init();
    kv_mem.cleanup_memory();
    kv_delete_siminterface();
  }
  // Drops whatever memory is in place before making the new one, so it can also be called on a
  // machine that is already built, as in_child does to change the size.
  static void build_memory(uint64_t size) {
    kv_mem.new_init();
    kv_mem.cleanup_memory();
    kv_mem.init_memory(size, size);
  }
  static void set(const char *path, const std::string &value) {
    SIM->get_param_string(path)->set(value.c_str());
  }
  static void set_kind(int which) { SIM->get_param_enum("boot_params.load32bitos.which")->set(which); }
  std::string file(const std::string &name, const std::string &data) {
    kvtest::write_file(dir + "/" + name, data);
    return dir + "/" + name;
  }
  // Asks for the host pointer anew for each byte, so a range may cross a memory block boundary
  // without assuming that neighbouring guest addresses are neighbours in host memory.
  static std::string ram(kv_phy_address a, size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = (char)*kv_mem.ram_ptr(a + i);
    return s;
  }
  // Runs the loader in a child process with its log on the child's standard
  // error; the exit code is the one quit_sim was given, 99 when it returned.
  kvtest::run_result_t in_child(uint64_t memsize) {
    return kvtest::run_in_child(dir, 60, [&] {
      build_memory(memsize);
      static jmp_buf quit;
      // setjmp returns 0 the first time and nonzero when quitting jumps back here. It has to fill
      // the buffer before set_quit_context hands that buffer out. _exit leaves at once, without
      // running the exit handlers inherited from the test process.
      if (setjmp(quit)) _exit(SIM->get_exit_code());
      SIM->set_quit_context(&quit);
      kv_load32bitOSimagehack();
      return 99;
    });
  }
  std::string dir;
};

// The page as the kernel expects it, written out field by field.
std::string golden_boot_page(uint32_t initrd_size) {
  // Starts from zeros, so every byte not put below is also required to be zero. The memory size
  // field is fixed for a 32 MiB guest.
  std::string p(4096, '\0');
  auto put = [&](size_t off, std::vector<uint8_t> v) {
    for (size_t i = 0; i < v.size(); i++) p[off + i] = (char)v[i];
  };
  put(6, {3});              // orig_video_mode
  put(7, {80});             // orig_video_cols
  put(10, {3, 0});          // orig_video_ega_bx
  put(14, {25});            // orig_video_lines
  put(15, {1});             // orig_video_isVGA
  put(16, {16, 0});         // orig_video_points
  put(480, {0x00, 0x7C, 0, 0});  // memory_size_ext: 31 MiB = 31744 KiB above the first
  put(508, {0x00, 0x01});   // orig_root_dev
  put(510, {0x55, 0xAA});   // bootsect_magic
  put(528, {1, 0, 0, 0});   // loader_type
  // Without an initrd both its address and its size stay zero. With one, the address is
  // 0x00800000, lowest byte first, the place where the Linux test looks for the data; a size of
  // 1003520 (0xF5000) is stored as 00 50 0F 00.
  if (initrd_size) {
    put(536, {0, 0, 0x80, 0});
    put(540, {(uint8_t)initrd_size, (uint8_t)(initrd_size >> 8), (uint8_t)(initrd_size >> 16),
              (uint8_t)(initrd_size >> 24)});
  }
  // Limit 0xFFFFF counted in 4 KiB units covers 4 GiB from base 0. Entry 2 lies 16 bytes into the
  // table, which is why the code selector is 0x10.
  put(1024 + 16, {0xFF, 0xFF, 0, 0, 0, 0x9A, 0xCF, 0});  // GDT 2: flat code
  put(1024 + 24, {0xFF, 0xFF, 0, 0, 0, 0x92, 0xCF, 0});  // GDT 3: flat data
  return p;
}

TEST_F(Loader, LinuxStartBuildsThePageProgramsTheControllersAndEntersProtectedMode) {
  struct {
    size_t initrd;          // bytes, 0: none
    // File sizes are rounded up to whole 4 KiB pages: 1000000 bytes need 245 pages, 245 * 4096 =
    // 1003520, while 4096 stays as it is.
    uint32_t initrd_field;  // initrd_size as the page must hold it
  } cases[] = {{0, 0}, {1000000, 1003520}, {4096, 4096}};
  for (const auto &c : cases) {
    // The framework has already run SetUp once, so each case tears down first; the SetUp of the
    // last case is matched by the framework's own TearDown.
    TearDown();  // a fresh machine for every case
    SetUp();
    const std::string kernel = bytes(0x12345, 1);
    set_kind(KV_LOAD32BITOS_LINUX);
    set("boot_params.load32bitos.path", file("vmlinux", kernel));
    const std::string initrd = bytes(c.initrd, 2);
    if (c.initrd) set("boot_params.load32bitos.initrd", file("initrd", initrd));
    // Interrupts are turned on and the A20 line off beforehand, so the checks after the start
    // prove that the loader changed both.
    kv_cpu.eflags |= EFlagsIFMask;
    kv_pc_system.set_enable_a20(0);

    kv_load32bitOSimagehack();

    SCOPED_TRACE("initrd " + std::to_string(c.initrd));
    std::string page(4096, '\x5A');  // the builder clears what it is given
    // The builder is first tried on a host buffer, where no processor has touched the descriptors,
    // and the copy in guest memory is compared afterwards.
    kv_build_linux_boot_params(reinterpret_cast<uint8_t *>(&page[0]), 32 * MiB, c.initrd_field);
    EXPECT_TRUE(page == golden_boot_page(c.initrd_field));
    // In guest memory the far jump has marked the code descriptor accessed.
    std::string in_ram = ram(0x90000, 4096);
    // Table at 1024, entry 2 of 8 bytes, access byte at offset 5: 1045 in the page. Setting the
    // accessed bit turns 0x9A into 0x9B; either is accepted, then put back to 0x9A so the whole
    // page can be compared.
    const size_t code_access = 1024 + 2 * 8 + 5;
    EXPECT_TRUE(in_ram[code_access] == '\x9A' || in_ram[code_access] == '\x9B');
    in_ram[code_access] = '\x9A';
    EXPECT_TRUE(in_ram == golden_boot_page(c.initrd_field));
    EXPECT_TRUE(ram(0x100000, kernel.size()) == kernel);
    if (c.initrd) {
      EXPECT_TRUE(ram(0x800000, initrd.size()) == initrd);
    }
    // Order counts: both controllers get their initialisation command, then vector bases 0x20 and
    // 0x28, the cascade wiring, the mode and the masks. The last write sets the top bit of port
    // 0x70, which blocks non-maskable interrupts.
    EXPECT_EQ(g_ports, (std::vector<std::string>{"w1 20 11", "w1 a0 11", "w1 21 20", "w1 a1 28",
                                                  "w1 21 4", "w1 a1 2", "w1 21 1", "w1 a1 1",
                                                  "w1 21 ff", "w1 a1 fb", "w1 70 80"}));
    EXPECT_TRUE(kv_pc_system.get_enable_a20());
    EXPECT_EQ(kv_cpu.eflags & EFlagsIFMask, 0u);
    EXPECT_EQ(kv_cpu.gen_reg[KV_64BIT_REG_RSI].rrx, 0x90000u);
    // The descriptor table sits inside the parameter page: 0x90000 + 1024 = 0x90400.
    EXPECT_EQ(kv_cpu.gdtr.base, 0x90400u);
    EXPECT_EQ(kv_cpu.gdtr.limit, 0x400u);
    EXPECT_EQ(kv_cpu.cr0.get_PE(), 1u);
    EXPECT_EQ(kv_cpu.cpu_mode, (uint32_t)KV_MODE_IA32_PROTECTED);
    const kv_segment_reg_t &cs = kv_cpu.sregs[KV_SEG_REG_CS];
    EXPECT_EQ(cs.selector.value, 0x10);
    EXPECT_EQ(cs.selector.rpl, 0);
    EXPECT_TRUE(cs.cache.valid & SegValidCache);
    EXPECT_EQ(cs.cache.p, 1u);
    EXPECT_EQ(cs.cache.segment, 1u);
    EXPECT_EQ(cs.cache.type & KV_SEGMENT_CODE, KV_SEGMENT_CODE);
    EXPECT_EQ(cs.cache.u.segment.base, 0u);
    EXPECT_EQ(cs.cache.u.segment.limit_scaled, 0xFFFFFFFFu);
    EXPECT_EQ(cs.cache.u.segment.d_b, 1u);
    EXPECT_EQ(kv_cpu.get_rip(), 0x100000u);
    EXPECT_EQ(kv_cpu.fetchModeMask & 1, 1u) << "32-bit code fetch";
  }
}

TEST_F(Loader, NullKernelStartGivesFlatCodeAndDataAtTheImage) {
  const std::string image = bytes(3 * 4096 + 5, 3);
  set_kind(KV_LOAD32BITOS_NULLKERNEL);
  set("boot_params.load32bitos.path", file("guest.bin", image));
  // Taken after the reset and before the load, to show that this start changes the cached
  // descriptors of CS and DS but not their selectors.
  const uint16_t cs_before = kv_cpu.sregs[KV_SEG_REG_CS].selector.value;
  const uint16_t ds_before = kv_cpu.sregs[KV_SEG_REG_DS].selector.value;
  const uint64_t ss_limit = kv_cpu.sregs[KV_SEG_REG_SS].cache.u.segment.limit_scaled;

  kv_load32bitOSimagehack();

  EXPECT_TRUE(ram(0x100000, image.size()) == image);
  EXPECT_EQ(kv_cpu.get_rip(), 0x100000u);
  EXPECT_EQ(kv_cpu.prev_rip, 0x100000u);
  for (unsigned seg : {KV_SEG_REG_CS, KV_SEG_REG_DS}) {
    const kv_descriptor_t &d = kv_cpu.sregs[seg].cache;
    EXPECT_EQ(d.u.segment.base, 0u) << seg;
    EXPECT_EQ(d.u.segment.limit_scaled, 0xFFFFFFFFu) << seg;
    EXPECT_EQ(d.u.segment.g, 1u) << seg;
    EXPECT_EQ(d.u.segment.d_b, 1u) << seg;
  }
  // Selectors and the other segments stay as the reset left them.
  EXPECT_EQ(kv_cpu.sregs[KV_SEG_REG_CS].selector.value, cs_before);
  EXPECT_EQ(kv_cpu.sregs[KV_SEG_REG_DS].selector.value, ds_before);
  EXPECT_EQ(kv_cpu.sregs[KV_SEG_REG_SS].cache.u.segment.limit_scaled, ss_limit);
  EXPECT_EQ(kv_cpu.cr0.get_PE(), 1u);
  EXPECT_EQ(kv_cpu.cpu_mode, (uint32_t)KV_MODE_IA32_PROTECTED);
  EXPECT_EQ(kv_cpu.fetchModeMask & 1, 1u);
  EXPECT_TRUE(g_ports.empty());
}

TEST_F(Loader, ImageSizeIsReturnedRoundedAndMustFitGuestMemory) {
  EXPECT_EQ(kv_load_kernel_image(file("a", bytes(1, 0)).c_str(), 0x200000), 4096u);
  EXPECT_EQ(kv_load_kernel_image(file("b", bytes(8192, 0)).c_str(), 0x200000), 8192u);
  // Across a 1 MiB block boundary.
  const std::string across = bytes(MiB + 77, 9);
  // The load address is 256 bytes below 2 MiB, so the copy crosses that boundary. The result
  // depends on the file size alone: the 77 bytes past 1 MiB count as one more page.
  EXPECT_EQ(kv_load_kernel_image(file("c", across).c_str(), 0x1FFF00), (uint32_t)(MiB + 4096));
  EXPECT_TRUE(ram(0x1FFF00, across.size()) == across);

  struct {
    size_t size;
    const char *path;  // null: a file of size bytes
    int exit_code;
    const char *message;
  } cases[] = {
      {3 * MiB, nullptr, 99, "load_kernel_image: '"},
      {3 * MiB + 1, nullptr, 1, "load_kernel_image: address range > physical memsize!"},
      {0, "/no/such/kernel", 1, "load_kernel_image: couldn't open image file '/no/such/kernel'."},
  };
  for (const auto &c : cases) {
    set_kind(KV_LOAD32BITOS_NULLKERNEL);
    set("boot_params.load32bitos.path", c.path ? c.path : file("k", std::string(c.size, 'k')));
    // Images go to 1 MiB, so a 4 MiB guest leaves exactly 3 MiB: that size fits and one byte more
    // ends the run.
    auto r = in_child(4 * MiB);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.size << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // The Linux start ends the same way.
  set_kind(KV_LOAD32BITOS_LINUX);
  set("boot_params.load32bitos.path", file("k", std::string(3 * MiB + 1, 'k')));
  auto r = in_child(4 * MiB);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("load_kernel_image: address range > physical memsize!"), std::string::npos)
      << r.err;
}

TEST_F(Loader, PortLogIsReplayedLineByLine) {
  FILE *f = tmpfile();
  iofunctions out(f);
  out.set_log_prefix("%e%d");
  iofunctions *saved = genlog->getio();
  genlog->setio(&out);
  // An unknown operation is skipped; a line without four values ends the replay.
  kv_replay_io_log(file("io.log", "1 1 80 55\n1 2 80 66\n1 1 81 77\n1 0 82 0\n1 1 10000 1\n"
                                  "garbage\n1 1 83 99\n")
                       .c_str());
  kv_replay_io_log((dir + "/missing.log").c_str());
  // The logger must get its old output back before this test returns, since out is a local object.
  genlog->setio(saved);
  // Fields are width, operation (1 writes, 0 reads), port and value, in hex. Operation 2 and port
  // 0x10000 are reported and passed over, and the write to 0x83 after the garbage line is not
  // reached.
  EXPECT_EQ(g_ports, (std::vector<std::string>{"w1 80 55", "w1 81 77", "r1 82"}));
  // Switching a stream from writing to reading needs a reposition in between, which also flushes
  // what the logger wrote.
  rewind(f);
  char buf[1024] = {0};
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  EXPECT_EQ(std::string(buf, n),
            "p[     ] >>PANIC<< bad IO op in init filen\n"
            "p[     ] >>PANIC<< bad IO port in init file: 10000\n"
            "p[     ] >>PANIC<< could not open IO init file.\n"
            "p[     ] >>PANIC<< could not open IO init file.\n");
}

TEST_F(Loader, PortLogRunsBeforeTheImageAndAnUnknownKindLoadsNothing) {
  set("boot_params.load32bitos.iolog", file("io.log", "1 1 81 5\n"));
  set_kind(KV_LOAD32BITOS_NULLKERNEL);
  set("boot_params.load32bitos.path", file("guest.bin", "\xEB\xFE"));
  kv_load32bitOSimagehack();
  EXPECT_EQ(g_ports, (std::vector<std::string>{"w1 81 5"}));
  EXPECT_EQ(kv_cpu.get_rip(), 0x100000u);

  set_kind(KV_LOAD32BITOS_NONE);
  g_ports.clear();
  // The first start left the instruction pointer at 0x100000; the reset brings it back to 0xFFF0,
  // so the last check can tell whether anything was loaded. The port log parameter is still set,
  // so its write is expected again.
  kv_cpu_c::reset(KV_RESET_HARDWARE);
  kv_load32bitOSimagehack();
  EXPECT_EQ(g_ports, (std::vector<std::string>{"w1 81 5"}));
  EXPECT_EQ(kv_cpu.get_rip(), 0xFFF0u) << "nothing was loaded";
}

}  // namespace
