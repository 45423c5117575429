// The display base: the front end the display adapter draws into and the
// storage and input devices report to. It owns the header-bar buttons and
// their handlers, the status items, the text font cache, the frame buffer
// for tile drawing, the mouse-capture toggle and the text snapshot check.
#ifndef KV_GUI_GUI_H
#define KV_GUI_GUI_H

#include <cstdint>

#include "gui/siminterface.h"
#include "logio.h"

#define KV_GUI_DLG_FLOPPY 0x01
#define KV_GUI_DLG_CDROM 0x02
#define KV_GUI_DLG_SNAPSHOT 0x04
#define KV_GUI_DLG_RUNTIME 0x08
#define KV_GUI_DLG_USER 0x10
#define KV_GUI_DLG_SAVE_RESTORE 0x20
#define KV_GUI_DLG_ALL 0x3F

#define KV_GRAVITY_LEFT 10
#define KV_GRAVITY_RIGHT 11

// Mouse-toggle key bits.
#define KV_MT_KEY_CTRL 0x01
#define KV_MT_KEY_ALT 0x02
#define KV_MT_KEY_F10 0x04
#define KV_MT_KEY_F12 0x08
#define KV_MT_MBUTTON 0x10
#define KV_MT_LBUTTON 0x20
#define KV_MT_RBUTTON 0x40

#define KV_MAX_STATUSITEMS 10
#define KV_GUI_TILE_WIDTH 16
#define KV_GUI_TILE_HEIGHT 24
#define KV_GUI_FRAMEBUFFER_SIZE (2560 * 1600 * 4)

// Names of the files the snapshot check compares the text screen with.
#define KV_SNAPSHOT_CHECK_FILE "snapchk.txt"
#define KV_SNAPSHOT_MASK_FILE "snapmask.txt"

// The pixel format of the frame buffer as the tile drawing sees it.
struct kv_svga_tileinfo_t {
  uint16_t bpp, pitch;
  uint8_t red_shift, green_shift, blue_shift;
  uint8_t is_indexed, is_little_endian;
  unsigned long red_mask, green_mask, blue_mask;
};

// Bits of kv_vga_tminfo_t::blink_flags.
#define KV_TEXT_BLINK_MODE 0x01
#define KV_TEXT_BLINK_TOGGLE 0x02
#define KV_TEXT_BLINK_STATE 0x04

// Text-mode details the display adapter passes with a text update.
struct kv_vga_tminfo_t {
  uint16_t start_address;
  uint8_t cs_start, cs_end;
  uint16_t line_offset;
  uint16_t line_compare;
  uint8_t h_panning, v_panning;
  bool line_graphics;
  bool split_hpanning;
  uint8_t blink_flags;
};

class kv_gui_c {
 public:
  kv_gui_c();
  virtual ~kv_gui_c();
  kv_gui_c(const kv_gui_c &) = delete;
  kv_gui_c &operator=(const kv_gui_c &) = delete;

  virtual void specific_init(int argc, char **argv, unsigned x_tilesize, unsigned y_tilesize,
                             unsigned header_bar_y) = 0;
  virtual void text_update(uint8_t *old_text, uint8_t *new_text, unsigned long cursor_x,
                           unsigned long cursor_y, kv_vga_tminfo_t *tm_info) = 0;
  virtual void graphics_tile_update(uint8_t *tile, unsigned x, unsigned y) = 0;
  // Never null: without a record the caller's own static one is filled.
  virtual kv_svga_tileinfo_t *graphics_tile_info(kv_svga_tileinfo_t *info);
  virtual uint8_t *graphics_tile_get(unsigned x, unsigned y, unsigned *w, unsigned *h);
  virtual void graphics_tile_update_in_place(unsigned x, unsigned y, unsigned w, unsigned h);
  virtual void handle_events() = 0;
  virtual void flush() = 0;
  virtual void clear_screen() = 0;
  virtual bool palette_change(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) = 0;
  virtual void dimension_update(unsigned x, unsigned y, unsigned fheight, unsigned fwidth,
                                unsigned bpp) = 0;
  virtual unsigned create_bitmap(const unsigned char *bmap, unsigned xdim, unsigned ydim) = 0;
  virtual unsigned headerbar_bitmap(unsigned bmap_id, unsigned alignment, void (*f)()) = 0;
  virtual void replace_bitmap(unsigned hbar_id, unsigned bmap_id) = 0;
  virtual void show_headerbar() = 0;
  virtual bool get_clipboard_text(uint8_t **bytes, int32_t *nbytes) = 0;
  virtual bool set_clipboard_text(char *snapshot, uint32_t len) = 0;
  virtual void mouse_enabled_changed_specific(bool val) = 0;
  virtual void statusbar_setitem(int element, bool active, bool w = false) {
    (void)element; (void)active; (void)w;
  }
  virtual void set_tooltip(unsigned hbar_id, const char *tip) { (void)hbar_id; (void)tip; }
  virtual void exit() = 0;
  virtual void set_display_mode(disp_mode_t newmode) { (void)newmode; }
  virtual uint32_t get_sighandler_mask() { return 0; }
  virtual void sighandler(int sig) { (void)sig; }
  virtual void show_ips(uint32_t ips_count) { (void)ips_count; }
  virtual void beep_on(float frequency);
  virtual void beep_off();
  virtual bool get_capabilities(uint16_t *xres, uint16_t *yres, uint16_t *bpp);

  void init(int argc, char **argv, unsigned x_tilesize, unsigned y_tilesize);
  void cleanup();
  void update_drive_status_buttons();
  int register_statusitem(const char *text);
  void set_text_charmap(const uint8_t *fbuffer);
  void set_text_charbyte(uint16_t address, uint8_t data);
  void mouse_enabled_changed(bool val);
  bool mouse_toggle_check(uint32_t key, bool pressed);
  const char *get_toggle_info() const { return mouse_toggle_text; }
  uint8_t get_mouse_headerbar_id() const { return (uint8_t)mouse_hbar_id; }
  // The text screen as lines; 0, or -1 when the screen is not in a text mode.
  // The text is allocated with new[] and belongs to the caller.
  static int make_text_snapshot(char **snapshot, uint32_t *length);
  void init_signal_handlers() {}

  static void floppyA_handler();
  static void floppyB_handler();
  static void cdromD_handler();
  static void reset_handler();
  static void power_handler();
  static void copy_handler();
  static void paste_handler();
  static void snapshot_handler();
  static void snapshot_checker(void *this_ptr);
  static void config_handler();
  static void toggle_mouse_enable();
  static void userbutton_handler();
  static void save_restore_handler();
  static void restore_handler();

  // Read by the tests and the front ends.
  unsigned get_statusitem_count() const { return statusitem_count; }
  const char *get_statusitem_text(unsigned n) const {
    return n < KV_MAX_STATUSITEMS ? statusitem_text[n] : "";
  }
  bool get_char_changed(unsigned n) const { return n < 256 && char_changed[n]; }
  bool get_charmap_updated() const { return charmap_updated; }
  uint32_t get_dialog_caps() const { return dialog_caps; }
  void set_dialog_caps(uint32_t caps) { dialog_caps = caps; }
  uint32_t get_toggle_keystate() const { return toggle_keystate; }
  uint8_t *get_framebuffer() { return framebuffer; }
  logfunctions *log() { return &guilog; }

 protected:
  void floppy_handler(int drive);
  void send_user_shortcut();

  logfunctions guilog;
  bool floppyA_status, floppyB_status, cdromD_status;
  unsigned floppyA_bmap_id, floppyA_eject_bmap_id, floppyA_hbar_id;
  unsigned floppyB_bmap_id, floppyB_eject_bmap_id, floppyB_hbar_id;
  unsigned cdromD_bmap_id, cdromD_eject_bmap_id, cdromD_hbar_id;
  unsigned power_bmap_id, power_hbar_id;
  unsigned reset_bmap_id, reset_hbar_id;
  unsigned copy_bmap_id, copy_hbar_id;
  unsigned paste_bmap_id, paste_hbar_id;
  unsigned snapshot_bmap_id, snapshot_hbar_id;
  unsigned restore_bmap_id, restore_hbar_id;
  unsigned config_bmap_id, config_hbar_id;
  unsigned mouse_bmap_id, nomouse_bmap_id, mouse_hbar_id;
  unsigned user_bmap_id, user_hbar_id;
  unsigned save_restore_bmap_id, save_restore_hbar_id;
  uint8_t vga_charmap[0x2000];
  bool charmap_updated;
  bool char_changed[256];
  unsigned statusitem_count;
  char statusitem_text[KV_MAX_STATUSITEMS][8];
  disp_mode_t disp_mode;
  bool new_gfx_api;
  uint16_t host_xres, host_yres, host_pitch;
  uint8_t host_bpp;
  uint8_t *framebuffer;
  uint32_t dialog_caps;
  uint8_t toggle_method;
  uint32_t toggle_keystate;
  char mouse_toggle_text[20];
};

// The display in use; null before the machine installs one.
extern kv_gui_c *kv_gui;

// Compares a text snapshot with a reference and an optional mask: 1 for
// "Test Passed.", 2 for "Test Passed with Mask.", 0 for a mismatch.
int kv_snapshot_compare(const char *snapshot, const char *reference, const char *mask,
                        uint32_t length);

#endif
