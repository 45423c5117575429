// The display base through the headless display: its answers, status items,
// font cache, mouse toggle, user shortcut, tile functions, text snapshot and
// the snapshot check against reference and mask files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "config.h"
#include "gui/gui.h"
#include "gui/keymap.h"
#include "gui/nogui.h"
#include "gui_test_util.h"
#include "iodev/iodev.h"
#include "support/kv_test_support.h"

namespace {

// The display adapter's text screen, as the snapshot reads it.
class text_vga_double_c : public kv_vga_stub_c {
 public:
  // Lays the rows out as text memory, two bytes to a cell: the character, then the attribute 0x07.
  // Rows longer than cols are cut, and cells past the end of a short row stay zero, which the
  // snapshot test relies on.
  void set_rows(const std::vector<std::string> &rows, unsigned cols) {
    this->rows = (unsigned)rows.size();
    this->cols = cols;
    cells.assign(this->rows * cols * 2, 0);
    for (unsigned r = 0; r < rows.size(); r++)
      for (unsigned c = 0; c < cols && c < rows[r].size(); c++) {
        cells[(r * cols + c) * 2] = (uint8_t)rows[r][c];
        cells[(r * cols + c) * 2 + 1] = 0x07;
      }
  }
  // Hands out the live buffer and not a copy, so whatever the snapshot code writes there shows up
  // in cells. Until set_rows is called, it reports a null pointer and a size of 0 by 0.
  void get_text_snapshot(uint8_t **snap, unsigned *h, unsigned *w) override {
    *snap = cells.empty() ? nullptr : cells.data();
    *h = rows;
    *w = cols;
  }
  std::vector<uint8_t> cells;
  unsigned rows = 0, cols = 0;
};

class key_recorder_c : public kv_keyb_stub_c {
 public:
  // Keeps the codes in the order sent, releases included, so tests can check the sequence.
  void gen_scancode(uint32_t key) override { keys.push_back(key); }
  std::vector<uint32_t> keys;
};

class Display : public kvtest::sim_fixture_c {
 protected:
  void SetUp() override {
    sim_fixture_c::SetUp();
    kv_init_options();
    // The logger is global and may remain from an earlier test, so it is created only when
    // missing.
    if (!genlog) genlog = new logfunctions(io);
    ASSERT_EQ(kv_install_headless_display(), 1);
    ASSERT_EQ(kv_gui, theGui);
    // The doubles replace the default device stubs once the display is installed, so the tests can
    // supply the screen and see the keys.
    kv_devices.pluginVgaDevice = &vga;
    kv_devices.pluginKeyboard = &keyboard;
  }
  void TearDown() override {
    // The doubles are members of the fixture and die with it, so the global pointers go back to
    // the stubs first. The display is then destroyed while the simulator interface still exists.
    kv_devices.pluginVgaDevice = &kv_devices.stubVga;
    kv_devices.pluginKeyboard = &kv_devices.stubKeyboard;
    kv_destroy_display();
    sim_fixture_c::TearDown();
  }
  void set_param(const char *path, const char *value) {
    // A failed assertion leaves only this helper and not the calling test. It still keeps the next
    // line from using a null parameter.
    ASSERT_TRUE(SIM->get_param_string(path));
    SIM->get_param_string(path)->set(value);
  }
  text_vga_double_c vga;
  key_recorder_c keyboard;
};

TEST_F(Display, HeadlessAnswersAndBeeps) {
  uint16_t x = 0, y = 0, bpp = 0;
  EXPECT_TRUE(kv_gui->get_capabilities(&x, &y, &bpp));
  EXPECT_EQ(x, 1024);
  EXPECT_EQ(y, 768);
  EXPECT_EQ(bpp, 32);
  EXPECT_FALSE(kv_gui->palette_change(1, 2, 3, 4));
  kv_gui->beep_on(440.0f);
  kv_gui->beep_off();
  EXPECT_TRUE(log->contains("i[GUI  ] GUI Beep ON (frequency=440.00)\n")) << log->text();
  EXPECT_TRUE(log->contains("i[GUI  ] GUI Beep OFF\n")) << log->text();
  EXPECT_TRUE(log->contains("installing nogui module as the Kavro GUI")) << log->text();
}

TEST_F(Display, InitSetsPrefixCapsAndToggleText) {
  // Both parameters are set before init because init acts on them: it prepares the toggle text and
  // logs that the colormap option is ignored.
  SIM->get_param_enum("keyboard_mouse.mouse.toggle")->set(1);
  SIM->get_param_bool("display.private_colormap")->set(1);
  kv_gui->init(0, nullptr, 16, 24);
  EXPECT_STREQ(kv_gui->get_toggle_info(), "CTRL + F10");
  EXPECT_EQ(kv_gui->get_dialog_caps(), (uint32_t)(KV_GUI_DLG_RUNTIME | KV_GUI_DLG_SAVE_RESTORE));
  EXPECT_NE(kv_gui->get_framebuffer(), nullptr);
  EXPECT_TRUE(log->contains("i[NGUI ] private_colormap option ignored.\n")) << log->text();
  kv_gui->exit();
  EXPECT_TRUE(log->contains("kv_nogui_gui_c::exit() not implemented yet.")) << log->text();
}

TEST_F(Display, StatusItemsAreCutAndLimitedToTen) {
  EXPECT_EQ(kv_gui->register_statusitem("ABCDEFGHIJKL"), 0);
  // Twelve letters go in and the first seven are kept.
  EXPECT_STREQ(kv_gui->get_statusitem_text(0), "ABCDEFG");
  // With item 0 already registered, these nine fill ids 1 to 9. The eleventh request gets -1, and
  // cleanup makes the numbering start at 0 again.
  for (int i = 1; i < 10; i++) EXPECT_EQ(kv_gui->register_statusitem("HD"), i);
  EXPECT_EQ(kv_gui->register_statusitem("CD"), -1);
  kv_gui->cleanup();
  EXPECT_EQ(kv_gui->get_statusitem_count(), 0u);
  EXPECT_EQ(kv_gui->register_statusitem("CD"), 0);
}

TEST_F(Display, CharbyteMarksItsCharacter) {
  EXPECT_FALSE(kv_gui->get_charmap_updated());
  // Each character takes 32 bytes of the font, so address 64 is the first byte of character 64 /
  // 32 = 2. Its neighbours must stay unmarked.
  kv_gui->set_text_charbyte(64, 0xAA);
  EXPECT_TRUE(kv_gui->get_char_changed(2));
  EXPECT_FALSE(kv_gui->get_char_changed(1));
  EXPECT_FALSE(kv_gui->get_char_changed(3));
  EXPECT_TRUE(kv_gui->get_charmap_updated());
  // An address past the font stays inside it.
  kv_gui->set_text_charbyte(0xFFFF, 1);
  // The font ends at 256 * 32 = 8192 bytes, well below 0xFFFF, and the write must end up in the
  // last character.
  EXPECT_TRUE(kv_gui->get_char_changed(255));
}

TEST_F(Display, MouseToggleByMethod) {
  struct step_t {
    uint32_t key;
    bool pressed;
    bool toggles;
  };
  struct case_t {
    int method;
    std::vector<step_t> steps;
  };
  // Steps run in order, because the check remembers which keys are down. The toggle comes with the
  // key that completes the combination, whichever key was first: in method 1, F10 is already held
  // when CTRL triggers it. In method 2, a repeated ALT press must not toggle again.
  const std::vector<case_t> cases = {
      {0, {{KV_MT_KEY_CTRL, true, false}, {KV_MT_MBUTTON, true, true}}},
      {0, {{KV_MT_KEY_CTRL, true, false}, {KV_MT_LBUTTON, true, false}, {KV_MT_RBUTTON, true, true}}},
      {1, {{KV_MT_KEY_F10, true, false}, {KV_MT_KEY_CTRL, true, true}}},
      {2, {{KV_MT_KEY_CTRL, true, false}, {KV_MT_KEY_ALT, true, true}, {KV_MT_KEY_ALT, true, false}}},
      // Holding CTRL, F12 does not toggle; F12 alone after the release does.
      {3, {{KV_MT_KEY_CTRL, true, false}, {KV_MT_KEY_F12, true, false}, {KV_MT_KEY_CTRL, false, false},
           {KV_MT_KEY_F12, false, false}, {KV_MT_KEY_F12, true, true}}},
  };
  for (const case_t &c : cases) {
    SIM->get_param_enum("keyboard_mouse.mouse.toggle")->set(c.method);
    // Run again for each case, after the method is set, so that the display takes up the new
    // choice.
    kv_gui->init(0, nullptr, 16, 24);
    for (size_t i = 0; i < c.steps.size(); i++)
      EXPECT_EQ(kv_gui->mouse_toggle_check(c.steps[i].key, c.steps[i].pressed), c.steps[i].toggles)
          << "method " << c.method << " step " << i;
  }
}

TEST_F(Display, UserShortcuts) {
  struct case_t {
    const char *shortcut;
    std::vector<uint32_t> keys;
    const char *error;
  };
  const uint32_t R = KV_KEY_RELEASED;
  // Keys are pressed in the order written and released in reverse, each release being the key code
  // combined with R. One unknown part drops the whole shortcut, so "ctrl-bogus" does not even send
  // CTRL, and five keys exceed the limit of four.
  const std::vector<case_t> cases = {
      {"ctrl-alt-del",
       {KV_KEY_CTRL_L, KV_KEY_ALT_L, KV_KEY_DELETE, KV_KEY_DELETE | R, KV_KEY_ALT_L | R,
        KV_KEY_CTRL_L | R},
       nullptr},
      {"f1", {KV_KEY_F1, KV_KEY_F1 | R}, nullptr},
      {"none", {}, nullptr},
      {"ctrlaltdel", {}, "Unknown shortcut ctrlaltdel ignored"},
      {"ctrl-bogus", {}, "Unknown shortcut bogus ignored"},
      {"ctrl-alt-del-f1-f2", {}, "more than four keys"},
  };
  for (const case_t &c : cases) {
    // Cleared before the parameter is set, so that only keys and messages of the current case are
    // counted.
    keyboard.keys.clear();
    log->clear();
    set_param("keyboard_mouse.keyboard.user_shortcut", c.shortcut);
    kv_gui_c::userbutton_handler();
    EXPECT_EQ(keyboard.keys, c.keys) << c.shortcut;
    if (c.error) {
      EXPECT_TRUE(log->contains(c.error)) << c.shortcut << ": " << log->text();
    }
  }
}

TEST_F(Display, TileInfoLayoutAndFormats) {
  // Flags before masks; the masks as wide as unsigned long.
  EXPECT_LT(offsetof(kv_svga_tileinfo_t, is_little_endian), offsetof(kv_svga_tileinfo_t, red_mask));
  EXPECT_LT(offsetof(kv_svga_tileinfo_t, pitch), offsetof(kv_svga_tileinfo_t, red_shift));
  // The operand of sizeof is not evaluated, so the null pointer is never followed.
  EXPECT_EQ(sizeof(((kv_svga_tileinfo_t *)nullptr)->blue_mask), sizeof(unsigned long));

  // A null argument returns a structure of the display's own. Given the caller's structure, the
  // call returns that same pointer.
  kv_svga_tileinfo_t *own = kv_gui->graphics_tile_info(nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->bpp, 8);
  EXPECT_EQ(own->pitch, 640);
  EXPECT_EQ(own->is_indexed, 1);
  EXPECT_EQ(own->is_little_endian, 1);
  kv_svga_tileinfo_t mine;
  EXPECT_EQ(kv_gui->graphics_tile_info(&mine), &mine);
}

// The tile functions of a 640 x 480 x 8 frame buffer after init.
class TileRecorder : public kv_nogui_gui_c {
 public:
  void graphics_tile_update(uint8_t *tile, unsigned x, unsigned y) override {
    tiles.push_back({x, y});
    // The byte is copied during the call, so the check does not depend on the tile memory
    // afterwards.
    first_bytes.push_back(tile[0]);
  }
  std::vector<std::pair<unsigned, unsigned>> tiles;
  std::vector<uint8_t> first_bytes;
};

TEST_F(Display, TileGetAndUpdateInPlace) {
  TileRecorder rec;
  rec.init(0, nullptr, 16, 24);
  unsigned w = 0, h = 0;
  uint8_t *fb = rec.get_framebuffer();
  ASSERT_NE(fb, nullptr);
  // The tile is a pointer straight into the frame buffer and not a copy, so writing through it
  // changes the screen contents.
  EXPECT_EQ(rec.graphics_tile_get(0, 0, &w, &h), fb);
  EXPECT_EQ(w, 16u);
  EXPECT_EQ(h, 24u);
  // Tiles are cut at the edges: 640 - 632 leaves 8 of 16 columns, and 480 - 470 leaves 10 of 24
  // rows. At one byte a pixel, the offset is 470 rows of 640 plus 632.
  EXPECT_EQ(rec.graphics_tile_get(632, 470, &w, &h), fb + 470 * 640 + 632);
  EXPECT_EQ(w, 8u);
  EXPECT_EQ(h, 10u);
  fb[24 * 640 + 16] = 0x5A;  // first byte of tile (16, 24)
  // The rectangle covers x 20 to 39 and y 30 to 31. Its start is rounded down to the tile grid,
  // giving (16, 24). The next tile begins at 32, still inside, and the one at 48 is past the end.
  // Both rows lie within the tile row from 24 to 47.
  rec.graphics_tile_update_in_place(20, 30, 20, 2);
  std::vector<std::pair<unsigned, unsigned>> want = {{16, 24}, {32, 24}};
  EXPECT_EQ(rec.tiles, want);
  ASSERT_EQ(rec.first_bytes.size(), 2u);
  EXPECT_EQ(rec.first_bytes[0], 0x5A);
}

TEST_F(Display, TextSnapshotDropsTrailingBlanks) {
  char *text = nullptr;
  uint32_t len = 0;
  EXPECT_EQ(kv_gui_c::make_text_snapshot(&text, &len), -1);  // no text mode
  // The three rows end in real blanks, hold only zero bytes, and mix an inner blank with zero
  // bytes. Only trailing blanks go: the inner one stays, and the empty row still gives its
  // newline.
  vga.set_rows({"A:\\>  ", "", "x y"}, 6);
  ASSERT_EQ(kv_gui_c::make_text_snapshot(&text, &len), 0);
  EXPECT_EQ(std::string(text, len), "A:\\>\n\nx y\n");
  // The closing zero sits just past len and is not counted in it.
  EXPECT_EQ(text[len], 0);
  // Zero bytes became blanks in the adapter's buffer too.
  EXPECT_EQ(vga.cells[(1 * 6 + 0) * 2], ' ');
  // The snapshot is allocated for the caller, who has to release it with the array form of delete.
  delete[] text;
}

class SnapshotCheck : public Display {
 protected:
  void SetUp() override {
    Display::SetUp();
    dir = kvtest::make_temp_dir("snapchk");
    // The checker uses bare file names, so each test works in its own temporary directory. The old
    // one is saved before the change, for the way back.
    ASSERT_EQ(getcwd(old_cwd, sizeof(old_cwd)), old_cwd);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    vga.set_rows({"C:\\> dir", "12:00:01"}, 10);
  }
  void TearDown() override {
    // Records a failure without returning, so the base teardown still runs when the directory
    // cannot be restored.
    if (chdir(old_cwd) != 0) ADD_FAILURE() << "cannot return to " << old_cwd;
    Display::TearDown();
  }
  std::string check() {
    // Makes the returned text belong to this one check.
    log->clear();
    kv_gui_c::snapshot_checker(kv_gui);
    return log->text();
  }
  std::string dir;
  char old_cwd[4096];
};

TEST_F(SnapshotCheck, MatchMismatchAndMask) {
  EXPECT_EQ(check(), "");  // no reference file: nothing
  kvtest::write_file("snapchk.txt", "C:\\> dir\n12:00:01\n");
  EXPECT_NE(check().find("s[GUI  ] >>PASS<< Test Passed.\n"), std::string::npos) << log->text();
  // Every check logs the match again.
  EXPECT_NE(check().find("Test Passed."), std::string::npos);

  // The last digit now differs from the reference and there is no mask yet, so the check must not
  // pass.
  vga.set_rows({"C:\\> dir", "12:00:02"}, 10);
  EXPECT_EQ(check().find("Test Passed"), std::string::npos) << log->text();

  // The mask differs from the reference at the clock's seconds: they may change.
  kvtest::write_file("snapmask.txt", "C:\\> dir\n12:00:##\n");
  EXPECT_NE(check().find(">>PASS<< Test Passed with Mask.\n"), std::string::npos) << log->text();
  // An exact match wins over the mask: the message is the plain one, although the mask file is
  // still there.
  vga.set_rows({"C:\\> dir", "12:00:01"}, 10);
  EXPECT_NE(check().find(">>PASS<< Test Passed.\n"), std::string::npos) << log->text();
  // A change outside the masked place still fails.
  vga.set_rows({"C:\\> dor", "12:00:02"}, 10);
  EXPECT_EQ(check().find("Test Passed"), std::string::npos) << log->text();
}

TEST_F(SnapshotCheck, ShortReferenceAndNoTextMode) {
  // A reference shorter than the screen cannot match; nothing is read past it.
  kvtest::write_file("snapchk.txt", "C:\\> dir\n");
  EXPECT_EQ(check().find("Test Passed"), std::string::npos);
  // Only the height is cleared while the cells stay filled. With no rows there is no text screen,
  // so the checker logs nothing even though a reference file exists.
  vga.rows = 0;
  kvtest::write_file("snapchk.txt", "");
  EXPECT_EQ(check(), "");
}

TEST_F(SnapshotCheck, SnapshotAndCopyButtonsWriteFiles) {
  kv_gui_c::snapshot_handler();
  EXPECT_EQ(kvtest::read_file("snapshot.txt"), "C:\\> dir\n12:00:01\n");
  // Without a clipboard, the copy falls back to writing the same text to a file.
  kv_gui_c::copy_handler();  // the headless display has no clipboard
  EXPECT_EQ(kvtest::read_file("copy.txt"), "C:\\> dir\n12:00:01\n");
  kv_gui_c::paste_handler();
  EXPECT_TRUE(log->contains("keyboard_mapping disabled, so paste cannot work")) << log->text();
}

}  // namespace
