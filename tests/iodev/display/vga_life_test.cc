// The VGA adapter's life cycle: init with the display start, the extension
// check at reset, the update timer and its parameter, the saved-state list,
// the after-restore redraw and the teardown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/paramtree.h"
#include "support/kv_test_support.h"
#include "vga_fixture.h"

namespace iodevtest {
namespace {

// Checks what the adapter sets up, keeps and gives back over its life, using the recorded display
// calls, the log and the parameter tree as evidence. Parameters read at init are set before the
// machine is built. Tests that look at the calls made during init use build(), because build_vga()
// clears the display record afterwards. Later steps move emulated time, registers or parameters
// and compare the new calls with the expected ones.
class VgaLife : public VgaMachine {
 protected:
  void set_string(const char *path, const char *value) {
    SIM->get_param_string(path)->set(value);
  }
  // Keeps the list's own order, so comparing the result with a vector checks the sequence of the
  // entries as well as their names.
  std::vector<std::string> child_names(kv_list_c *list) {
    std::vector<std::string> names;
    for (int i = 0; i < list->get_size(); i++) names.push_back(list->get(i)->get_name());
    return names;
  }
};

TEST_F(VgaLife, InitStartsTheDisplayAndClearsTheEquipmentBits) {
  // Commas separate the pieces and the blanks and tab inside them are dropped, so " a = 1 "
  // arrives as "a=1" and "\tc x" as "cx", after the program name.
  set_string("display.displaylib_options", " a = 1 ,b,\tc x");
  build();
  EXPECT_EQ(display->calls.at(0), "init(16, 24) kavro a=1 b cx");
  // Bits 4 and 5 of the CMOS equipment byte hold the primary display type; zero stands for an
  // adapter with its own BIOS, such as a VGA.
  EXPECT_EQ(DEV_cmos_get_reg(0x14) & 0x30, 0u);
  EXPECT_EQ(theVga->s.memsize, 0x1000000u) << "the display extension's memory";
  EXPECT_STREQ(kv_pc_system.get_timer_id(theVga->timer_id), "vga");
  EXPECT_TRUE(log->has("interval=50000"));
  EXPECT_STREQ(kv_pc_system.get_timer_id(theVga->timer_id), "vga");
  // Power-on registers as the ports show them.
  EXPECT_EQ(kv_devices.inp(0x3CC, 1), 0xC3u);
  // Graphics register 6 comes up as 0x08, which maps the window at 0xB0000.
  kv_devices.outp(0x3CE, 6, 1);
  EXPECT_EQ(kv_devices.inp(0x3CF, 1), 0x08u);
  EXPECT_EQ(kv_devices.inp(0x3C7, 1), 0x01u);
  // The largest 10-bit line number, so no split screen shows.
  EXPECT_EQ(theVga->s.line_compare, 1023u);
}

// The limit of 16 counts the program name, which leaves room for 15 pieces. The surplus one is
// reported and dropped, and the display still starts with the others.
TEST_F(VgaLife, SixteenthOptionsPieceIsDropped) {
  set_string("display.displaylib_options", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16");
  build();
  EXPECT_EQ(display->calls.at(0), "init(16, 24) kavro 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15");
  EXPECT_TRUE(log->has(">>PANIC<< too many parameters, max is 16\n")) << log->text();
}

// An unknown name must not leave the adapter without memory: it gets the plain size, as "none"
// does, and one report.
TEST_F(VgaLife, UnknownExtensionIsReportedOnceAndGetsPlainMemory) {
  const struct {
    const char *ext;
    bool reported;
    uint32_t memsize;
  } cases[] = {{"", false, KV_VGA_PLAIN_MEMSIZE},
               {"none", false, KV_VGA_PLAIN_MEMSIZE},
               {"vbe", false, 0x1000000},
               {"vbf", true, KV_VGA_PLAIN_MEMSIZE},
               {"cirrus", false, 0x200000}};
  for (const auto &c : cases) {
    teardown();
    log->clear();
    set_string("display.vga_extension", c.ext);
    build();
    DEV_reset_devices(KV_RESET_HARDWARE);
    // The second reset shows that the report is not repeated, since the count below has to be
    // exactly 1.
    DEV_reset_devices(KV_RESET_HARDWARE);
    const std::string line = std::string(">>PANIC<< unknown display extension: ") + c.ext + "\n";
    EXPECT_EQ(kvtest::count_of(log->text(), line), c.reported ? 1u : 0u) << c.ext;
    ASSERT_NE(theVga->s.memory, nullptr) << c.ext;
    EXPECT_EQ(theVga->s.memsize, c.memsize) << c.ext;
    // Enables all four planes through the map mask, so that the byte written below reaches memory
    // and can be read back.
    kv_devices.outp(0x3C4, 0x0F02, 2);
    kv_devices.outp(0x3CE, 0xFF08, 2);  // bit mask: the CPU byte
    theVga->mem_write(0xB0000, 0x5A);  // the first access reaches real memory
    EXPECT_EQ(theVga->mem_read(0xB0000), 0x5A) << c.ext;
  }
}

// Time is counted in microseconds, one tick each. The first part lets the default period of 50000
// run out, the second changes it on the running machine.
TEST_F(VgaLife, UpdateTimerAndItsParameter) {
  build_vga();
  kv_param_num_c *interval = SIM->get_param_num("display.vga_update_interval");
  EXPECT_EQ(interval->get_runtime_param(), 1);
  EXPECT_EQ(vga->s.blink_counter, 6u);
  // Flushes enter the record just when this is set, and here they are the sign that the timer has
  // fired.
  display->log_flush = true;
  // The timer runs the update (the power-on text screen) and a flush.
  advance_to(50000 + 10);
  EXPECT_EQ(display->log(),
            "dimension_update(720, 400, 16, 9, 8)\n"
            "text_update(0, 0) start=0 cs=0-0 lo=0 lc=1023 pan=1,0 lg=1 sp=0 blink=0\n"
            "flush\n");
  display->clear();
  log->clear();
  // The change itself brings one flush before any time passes.
  interval->set(100000);
  EXPECT_TRUE(log->has("Changing timer interval to 100000"));
  EXPECT_EQ(display->log(), "flush\n");
  EXPECT_EQ(kv_pc_system.timer[vga->timer_id].period, 100000u);
  display->clear();
  // The new period counts from the change at 50010, so nothing may happen 99000 later, and the
  // flush comes once 100000 have gone by. It stands alone because the screen has not changed since
  // the first update.
  advance_to(50010 + 99000);
  EXPECT_EQ(display->log(), "");
  advance_to(50010 + 100000 + 10);
  EXPECT_EQ(display->log(), "flush\n");
}

// The rows fit 300000 divided by the interval, rounded down and kept at 1 or more: 40000 gives 7,
// 299999 gives 1, and 1000000 would give 0 but is held at 1.
TEST_F(VgaLife, BlinkCounterFromTheInterval) {
  const struct {
    int64_t interval;
    unsigned counter;
  } cases[] = {{40000, 7}, {100000, 3}, {299999, 1}, {300000, 1}, {1000000, 1}};
  for (const auto &c : cases) {
    teardown();
    SIM->get_param_num("display.vga_update_interval")->set(c.interval);
    build();
    EXPECT_EQ(theVga->s.blink_counter, c.counter) << c.interval;
  }
}

TEST_F(VgaLife, SavedStateListInOrder) {
  build_vga();
  kv_list_c *root = SIM->get_kavro_root();
  ASSERT_NE(root, nullptr);
  // Registration creates the list under the root, so the lookup has to come after it.
  DEV_register_state();
  kv_list_c *list = (kv_list_c *)root->get_by_name("vga");
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->get_title()->getptr(), "VGA Adapter State");
  EXPECT_EQ(child_names(list),
            (std::vector<std::string>{"misc_output", "CRTC", "attribute_ctrl", "pel", "pel_data",
                                      "graphics_ctrl", "sequencer", "enabled", "line_offset",
                                      "line_compare", "vertical_display_end", "charmap_address",
                                      "x_dotclockdiv2", "y_doublescan", "last_bpp", "memory",
                                      "vbe"}));
  EXPECT_EQ(child_names((kv_list_c *)list->get_by_name("vbe")),
            (std::vector<std::string>{"cur_dispi", "xres", "yres", "bpp", "bank", "enabled",
                                      "curindex", "visible_screen_size", "offset_x", "offset_y",
                                      "virtual_xres", "virtual_yres", "virtual_start",
                                      "bpp_multiplier", "lfb_enabled", "get_capabilities",
                                      "dac_8bit"}));
  EXPECT_EQ(child_names((kv_list_c *)list->get_by_name("graphics_ctrl")),
            (std::vector<std::string>{"index", "set_reset", "enable_set_reset", "color_compare",
                                      "data_rotate", "raster_op", "read_map_select",
                                      "write_mode", "read_mode", "odd_even", "chain_odd_even",
                                      "shift_reg", "graphics_alpha", "memory_mapping",
                                      "color_dont_care", "bitmask", "latch0", "latch1",
                                      "latch2", "latch3"}));
  kv_list_c *crtc_reg = (kv_list_c *)SIM->get_param("vga.CRTC.reg", root);
  ASSERT_NE(crtc_reg, nullptr);
  // 25 entries are registers 0x00 to 0x18, each named by its number in two hex digits.
  EXPECT_EQ(crtc_reg->get_size(), 25);
  EXPECT_STREQ(crtc_reg->get(0x18)->get_name(), "0x18");
  // Entries mirror the live registers.
  kv_devices.outp(0x3D4, 0x3C0C, 2);
  EXPECT_EQ(SIM->get_param_num("vga.CRTC.reg.0x0c", root)->get64(), 0x3C);
  // The link works the other way too: setting the entry changes the adapter's field, which is how
  // a restore gets its values in.
  SIM->get_param_num("vga.sequencer.map_mask", root)->set(5);
  EXPECT_EQ(vga->s.sequencer.map_mask, 5u);
}

TEST_F(VgaLife, AfterRestoreRedrawsEverything) {
  build_vga();
  program_planar_640();
  // Written straight into the field, as a restore does, so the display can learn of the colour
  // only from after_restore_state().
  vga->s.pel.data[1] = {0x3F, 0x00, 0x10};
  leave_retrace();
  display->clear();
  vga->after_restore_state();
  EXPECT_EQ(count_calls("palette_change("), 256u);
  // The 6-bit components are scaled by 4 for the display: 0x3F becomes 252 and 0x10 becomes 64.
  EXPECT_EQ(display->calls.at(1), "palette_change(1, 252, 0, 64)");
  // The remembered 2560 x 1600 differs from the mode: announced, then all
  // tiles of the screen drawn.
  EXPECT_EQ(count_calls("dimension_update(640, 480, 0, 0, 8)"), 1u);
  // 640 / 16 = 40 tile columns and 480 / 24 = 20 rows.
  EXPECT_EQ(count_calls("tile("), 40u * 20u);
}

TEST_F(VgaLife, TeardownReleasesWindowTimerAndParameter) {
  build_vga();
  // Copied now, because the adapter object is gone after exit().
  const int timer = vga->timer_id;
  kv_devices.exit();
  // The devices were shut down by hand, so the fixture has to know that nothing is left for it to
  // tear down.
  built = false;
  EXPECT_EQ(theVga, nullptr);
  EXPECT_EQ(kv_devices.pluginVgaDevice, &kv_devices.stubVga);
  // A handler left on the parameter would lead into the deleted adapter; the set() at the end of
  // the test would then run it.
  EXPECT_EQ(SIM->get_param_num("display.vga_update_interval")->get_handler(), nullptr);
  EXPECT_FALSE(kv_pc_system.timer[timer].inUse);
  uint8_t byte = 0;
  log->clear();
  kv_mem.readPhysicalPage(nullptr, 0xB8000, 1, &byte);  // no handler left behind
  SIM->get_param_num("display.vga_update_interval")->set(60000);
}

}  // namespace
}  // namespace iodevtest
