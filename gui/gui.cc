// The display base: header bar, status items, font cache, tile functions,
// mouse toggle and the text snapshot check.
#include "gui/gui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/sal/kavro/kavro_hooks.h"
#include "gui/keymap.h"
#include "iodev/iodev.h"
#include "kv_main.h"
#include "pc_system.h"

// Backs the emulated display's user-facing side: init() sets defaults, lets the front end start,
// then creates the header-bar buttons and the frame buffer. Button presses arrive in static
// handlers without an object pointer, so these reach the display through kv_gui, which must be set
// before they run. Handlers then act on the simulator's parameters and devices. Text output goes
// through make_text_snapshot(), shared by the copy button, the snapshot button and the timed
// check. Graphics output goes through the frame buffer, cut into tiles for graphics_tile_update(),
// with host_xres, host_yres, host_bpp and host_pitch as the shared geometry.
kv_gui_c *kv_gui = nullptr;

// Ends in a dot, so it is used as "LOG_THIS info(...)". It dereferences kv_gui, which must not be
// null at that point.
#define LOG_THIS kv_gui->guilog.

namespace {

// The front ends of this system draw nothing, so every button shares one
// blank 32 x 32 image.
const unsigned char blank_bitmap[32 * 32 / 8] = {0};

// Indexed by toggle_method, so the order must match the cases in mouse_toggle_check(). The longest
// entry has 17 characters and fits mouse_toggle_text, which holds 19 and the terminator.
const char *const toggle_texts[4] = {"CTRL + 3rd button", "CTRL + F10", "CTRL + ALT", "F12"};

// A missing simulator interface or parameter reads as 0, so callers see an absent option as
// switched off.
int64_t param_num(const char *path) {
  kv_param_num_c *p = SIM ? SIM->get_param_num(path) : nullptr;
  return p ? p->get64() : 0;
}

// A drive whose devtype parameter does not exist counts as absent, just like one set to "none".
bool floppy_present(int drive) {
  char path[40];
  snprintf(path, sizeof(path), "floppy.%d.devtype", drive);
  kv_param_enum_c *devtype = SIM->get_param_enum(path);
  return devtype && strcmp(devtype->get_selected(), "none") != 0;
}

// Writes the text to a file; false when it cannot be written whole.
bool write_text_file(const char *name, const char *text, uint32_t len) {
  FILE *fp = fopen(name, "wb");
  if (!fp) return false;
  bool ok = fwrite(text, 1, len, fp) == len;
  // fclose() comes first in the condition so that the file is closed even after a short write. Its
  // result counts because buffered data may only reach the disk, and fail, at that point.
  return fclose(fp) == 0 && ok;
}

// Reads up to len bytes; the rest of the buffer stays zero.
char *read_prefix(FILE *fp, uint32_t len) {
  // The extra zero byte terminates the text. A file shorter than len leaves zeros behind its end,
  // and these cannot match a snapshot, which has its zero characters turned into spaces.
  char *buf = new char[len + 1];
  memset(buf, 0, len + 1);
  size_t got = fread(buf, 1, len, fp);
  (void)got;
  return buf;
}

}  // namespace

// All button and image ids stay 0 until init() assigns them. The null frame buffer is what tells
// init() to allocate one.
kv_gui_c::kv_gui_c()
    : floppyA_status(false),
      floppyB_status(false),
      cdromD_status(false),
      charmap_updated(false),
      statusitem_count(0),
      disp_mode(DISP_MODE_SIM),
      new_gfx_api(false),
      host_xres(640),
      host_yres(480),
      host_pitch(640),
      host_bpp(8),
      framebuffer(nullptr),
      dialog_caps(0),
      toggle_method(0),
      toggle_keystate(0) {
  guilog.put("GUI");
  floppyA_bmap_id = floppyA_eject_bmap_id = floppyA_hbar_id = 0;
  floppyB_bmap_id = floppyB_eject_bmap_id = floppyB_hbar_id = 0;
  cdromD_bmap_id = cdromD_eject_bmap_id = cdromD_hbar_id = 0;
  power_bmap_id = power_hbar_id = reset_bmap_id = reset_hbar_id = 0;
  copy_bmap_id = copy_hbar_id = paste_bmap_id = paste_hbar_id = 0;
  snapshot_bmap_id = snapshot_hbar_id = restore_bmap_id = restore_hbar_id = 0;
  config_bmap_id = config_hbar_id = 0;
  mouse_bmap_id = nomouse_bmap_id = mouse_hbar_id = 0;
  user_bmap_id = user_hbar_id = save_restore_bmap_id = save_restore_hbar_id = 0;
  memset(vga_charmap, 0, sizeof(vga_charmap));
  memset(char_changed, 0, sizeof(char_changed));
  memset(statusitem_text, 0, sizeof(statusitem_text));
  mouse_toggle_text[0] = 0;
}

// Uses delete[], so a front end that installs its own frame buffer must allocate it with new[].
kv_gui_c::~kv_gui_c() { delete[] framebuffer; }

void kv_gui_c::init(int argc, char **argv, unsigned x_tilesize, unsigned y_tilesize) {
  new_gfx_api = false;
  host_xres = 640;
  host_yres = 480;
  host_bpp = 8;
  dialog_caps = KV_GUI_DLG_RUNTIME | KV_GUI_DLG_SAVE_RESTORE;

  // Values of 4 and above give an empty hint text here and match no key combination in
  // mouse_toggle_check().
  toggle_method = (uint8_t)param_num("keyboard_mouse.mouse.toggle");
  toggle_keystate = 0;
  snprintf(mouse_toggle_text, sizeof(mouse_toggle_text), "%s",
           toggle_method < 4 ? toggle_texts[toggle_method] : "");

  // The defaults above are set first so that the front end can replace them here, for example
  // new_gfx_api, the host size or dialog_caps. Setting them after this call would undo its
  // choices.
  specific_init(argc, argv, x_tilesize, y_tilesize, 32);

  // The bound must equal the number of entries: a larger one would leave null pointers that the
  // loop below writes through.
  unsigned *const bitmaps[17] = {
      &floppyA_bmap_id, &floppyA_eject_bmap_id, &floppyB_bmap_id, &floppyB_eject_bmap_id,
      &cdromD_bmap_id,  &cdromD_eject_bmap_id,  &mouse_bmap_id,   &nomouse_bmap_id,
      &power_bmap_id,   &reset_bmap_id,         &snapshot_bmap_id, &restore_bmap_id,
      &copy_bmap_id,    &paste_bmap_id,         &config_bmap_id,  &user_bmap_id,
      &save_restore_bmap_id};
  for (unsigned *id : bitmaps) *id = create_bitmap(blank_bitmap, 32, 32);

  // Read before the button table is built, because the table picks each floppy's image from these
  // flags. The CD-ROM button starts with the eject image and gets its real state from
  // update_drive_status_buttons().
  floppyA_status = param_num("floppy.0.status") != 0;
  floppyB_status = param_num("floppy.1.status") != 0;
  struct button_t {
    unsigned *hbar_id;
    unsigned bmap_id;
    unsigned alignment;
    void (*handler)();
    const char *tooltip;
  };
  const bool mouse_on = param_num("keyboard_mouse.mouse.enabled") != 0;
  // As with the image list, the bound must match the entries, since the loop writes through every
  // hbar_id. The images must exist by now because their ids are copied into the table by value.
  const button_t buttons[13] = {
      {&floppyA_hbar_id, floppyA_status ? floppyA_bmap_id : floppyA_eject_bmap_id,
       KV_GRAVITY_LEFT, floppyA_handler, "Change floppy A: media"},
      {&floppyB_hbar_id, floppyB_status ? floppyB_bmap_id : floppyB_eject_bmap_id,
       KV_GRAVITY_LEFT, floppyB_handler, "Change floppy B: media"},
      {&cdromD_hbar_id, cdromD_eject_bmap_id, KV_GRAVITY_LEFT, cdromD_handler,
       "Change first CDROM media"},
      {&mouse_hbar_id, mouse_on ? mouse_bmap_id : nomouse_bmap_id, KV_GRAVITY_LEFT,
       toggle_mouse_enable, "Enable mouse capture"},
      {&power_hbar_id, power_bmap_id, KV_GRAVITY_RIGHT, power_handler, "Turn power off"},
      {&save_restore_hbar_id, save_restore_bmap_id, KV_GRAVITY_RIGHT, save_restore_handler,
       "Save simulation state"},
      {&reset_hbar_id, reset_bmap_id, KV_GRAVITY_RIGHT, reset_handler, "Reset the system"},
      {&config_hbar_id, config_bmap_id, KV_GRAVITY_RIGHT, config_handler,
       "Runtime config dialog"},
      {&restore_hbar_id, restore_bmap_id, KV_GRAVITY_RIGHT, restore_handler, "Restore..."},
      {&snapshot_hbar_id, snapshot_bmap_id, KV_GRAVITY_RIGHT, snapshot_handler,
       "Save snapshot of the text mode screen"},
      {&paste_hbar_id, paste_bmap_id, KV_GRAVITY_RIGHT, paste_handler,
       "Paste clipboard text as emulated keystrokes"},
      {&copy_hbar_id, copy_bmap_id, KV_GRAVITY_RIGHT, copy_handler,
       "Copy text mode screen to the clipboard"},
      {&user_hbar_id, user_bmap_id, KV_GRAVITY_RIGHT, userbutton_handler,
       "Send keyboard shortcut"},
  };
  for (const button_t &b : buttons) {
    *b.hbar_id = headerbar_bitmap(b.bmap_id, b.alignment, b.handler);
    set_tooltip(*b.hbar_id, b.tooltip);
  }

  // The parameter is read only here, so changing it later neither starts nor stops the check. The
  // object is passed along because snapshot_checker() is static.
  if (param_num("misc.text_snapshot_check"))
    kv_pc_system.register_timer(this, snapshot_checker, 1000000, true, true, "snap_chk");

  charmap_updated = false;
  // A front end that set new_gfx_api in specific_init() gets no buffer, and a buffer that already
  // exists is kept, so a repeated init() does not leak one.
  if (!new_gfx_api && !framebuffer) {
    // The nothrow form returns null on failure, which lets the log report it instead of an
    // exception leaving init().
    framebuffer = new (std::nothrow) uint8_t[KV_GUI_FRAMEBUFFER_SIZE];
    if (!framebuffer) guilog.panic("out of memory for the frame buffer");
  }
  show_headerbar();
}

// Only the count is reset. The old texts stay readable through get_statusitem_text() until new
// items overwrite them.
void kv_gui_c::cleanup() { statusitem_count = 0; }

// Reads the state afresh from the parameters and the CD drive, overwriting whatever the handlers
// put into the status flags, and then sets all three images whether or not they changed.
void kv_gui_c::update_drive_status_buttons() {
  floppyA_status = param_num("floppy.0.status") != 0;
  floppyB_status = param_num("floppy.1.status") != 0;
  // A machine without the hard-drive controller has no CD-ROM to show; its
  // stub would report every status update as a panic.
  cdromD_status = DEV_hd_present() && DEV_hd_get_cd_media_status(DEV_hd_get_first_cd_handle()) != 0;
  replace_bitmap(floppyA_hbar_id, floppyA_status ? floppyA_bmap_id : floppyA_eject_bmap_id);
  replace_bitmap(floppyB_hbar_id, floppyB_status ? floppyB_bmap_id : floppyB_eject_bmap_id);
  replace_bitmap(cdromD_hbar_id, cdromD_status ? cdromD_bmap_id : cdromD_eject_bmap_id);
}

// Returns the index of the new item, or -1 once all 10 places are taken. Texts are cut to 7
// characters, and null is stored as an empty text.
int kv_gui_c::register_statusitem(const char *text) {
  if (statusitem_count >= KV_MAX_STATUSITEMS) return -1;
  snprintf(statusitem_text[statusitem_count], sizeof(statusitem_text[0]), "%s",
           text ? text : "");
  return (int)statusitem_count++;
}

// The source must hold at least 0x2000 bytes, the whole font. Every character is marked as
// changed, even where its shape is the same as before.
void kv_gui_c::set_text_charmap(const uint8_t *fbuffer) {
  memcpy(vga_charmap, fbuffer, sizeof(vga_charmap));
  memset(char_changed, 1, sizeof(char_changed));
  charmap_updated = true;
}

void kv_gui_c::set_text_charbyte(uint16_t address, uint8_t data) {
  address &= 0x1FFF;  // the font holds 256 characters of 32 bytes
  vga_charmap[address] = data;
  // Each character takes 32 bytes, so the shift yields its number: address 0x0825 is row 5 of
  // character 0x41.
  char_changed[address >> 5] = true;
  charmap_updated = true;
}

void kv_gui_c::mouse_enabled_changed(bool val) {
  guilog.ldebug("replacing the mouse bitmaps");
  replace_bitmap(mouse_hbar_id, val ? mouse_bmap_id : nomouse_bmap_id);
  mouse_enabled_changed_specific(val);
}

// Returns true on the key press that completes the configured combination. With method 1, Ctrl
// gives state 0x01 and false, then F10 gives 0x05 and true. Releases must be reported too, or the
// key's bit stays set and its next press is ignored.
bool kv_gui_c::mouse_toggle_check(uint32_t key, bool pressed) {
  if (!pressed) {
    toggle_keystate &= ~key;
    return false;
  }
  uint32_t newstate = toggle_keystate | key;
  // A key that is already down changes nothing, so keyboard auto-repeat cannot toggle the capture
  // again and again.
  if (newstate == toggle_keystate) return false;
  toggle_keystate = newstate;
  switch (toggle_method) {
    case 0:
      // Either Ctrl with the middle button (0x01 + 0x10) or Ctrl with the left and right buttons
      // together (0x01 + 0x20 + 0x40).
      return (toggle_keystate & 0x11) == 0x11 || (toggle_keystate & 0x61) == 0x61;
    case 1:
      return (toggle_keystate & 0x05) == 0x05;
    case 2:
      return (toggle_keystate & 0x03) == 0x03;
    case 3:
      // An exact comparison, unlike the masks above: F12 counts only while no other tracked key or
      // button is held.
      return toggle_keystate == 0x08;
    default:
      return false;
  }
}

// ---------------------------------------------------------- text snapshot

int kv_gui_c::make_text_snapshot(char **snapshot, uint32_t *length) {
  uint8_t *raw = nullptr;
  unsigned rows = 0, cols = 0;
  DEV_vga_get_text_snapshot(&raw, &rows, &cols);
  // On failure neither output is written, so callers have nothing to free.
  if (rows == 0 || raw == nullptr) return -1;
  // Room for each row at full width plus its newline, and one terminator: 25 rows of 80 columns
  // need 25 * 81 + 1 = 2026 bytes.
  char *text = new char[rows * (cols + 1) + 1];
  uint32_t len = 0;
  for (unsigned row = 0; row < rows; row++) {
    uint32_t line_start = len;
    for (unsigned col = 0; col < cols; col++) {
      // The screen has two bytes per cell and only the first, the character, is used. The
      // reference means that zero characters are also turned into spaces in the device's own
      // buffer.
      uint8_t &c = raw[(row * cols + col) * 2];
      if (c == 0) c = ' ';
      text[len++] = (char)c;
    }
    while (len > line_start && text[len - 1] == ' ') len--;
    // Trailing spaces are trimmed but the newline is always added, so a blank row still yields an
    // empty line and row numbers are kept.
    text[len++] = '\n';
  }
  text[len] = 0;
  *snapshot = text;
  *length = len;
  return 0;
}

int kv_snapshot_compare(const char *snapshot, const char *reference, const char *mask,
                        uint32_t length) {
  bool equal = memcmp(snapshot, reference, length) == 0;
  if (!mask) return equal ? 1 : 0;
  // A difference counts only where the mask agrees with the reference; where they differ, the
  // position is ignored. With reference "12:00" and mask "12:XX", the snapshot "12:34" gives 2,
  // while "13:00" gives 0 because of its second character.
  for (uint32_t i = 0; i < length; i++) {
    if (snapshot[i] != reference[i] && mask[i] == reference[i]) return 0;
  }
  return equal ? 1 : 2;
}

void kv_gui_c::snapshot_checker(void *this_ptr) {
  kv_gui_c *gui = static_cast<kv_gui_c *>(this_ptr);
  // Opened before the snapshot is taken, so without a reference file a timer tick ends here at
  // little cost.
  FILE *fp = fopen(KV_SNAPSHOT_CHECK_FILE, "rb");
  if (!fp) return;
  char *snapshot = nullptr;
  uint32_t len = 0;
  if (make_text_snapshot(&snapshot, &len) < 0) {
    fclose(fp);
    return;
  }
  // Only as many bytes as the snapshot has are read, as kv_snapshot_compare() needs buffers of one
  // common length.
  char *reference = read_prefix(fp, len);
  fclose(fp);
  char *mask = nullptr;
  FILE *fm = fopen(KV_SNAPSHOT_MASK_FILE, "rb");
  if (fm) {
    mask = read_prefix(fm, len);
    fclose(fm);
  }
  int result = kv_snapshot_compare(snapshot, reference, mask, len);
  if (result == 1) gui->guilog.pass("Test Passed.");
  if (result == 2) gui->guilog.pass("Test Passed with Mask.");
  delete[] snapshot;
  delete[] reference;
  // Null when there is no mask file, which delete[] accepts.
  delete[] mask;
}

// -------------------------------------------------------- header bar

void kv_gui_c::floppyA_handler() { kv_gui->floppy_handler(0); }
void kv_gui_c::floppyB_handler() { kv_gui->floppy_handler(1); }

// With the dialog capability the user picks the medium, and a result of 0 or less changes nothing.
// Otherwise the button inserts or ejects by flipping the last known status.
void kv_gui_c::floppy_handler(int drive) {
  if (!floppy_present(drive)) return;
  char path[40];
  if (dialog_caps & KV_GUI_DLG_FLOPPY) {
    snprintf(path, sizeof(path), "floppy.%d.path", drive);
    if (SIM->ask_param(path) <= 0) return;
  } else {
    bool &status = drive == 0 ? floppyA_status : floppyB_status;
    status = !status;
    DEV_floppy_set_media_status(drive, status ? 1 : 0);
  }
  // Replaces the flipped flag with the value of the status parameter, so the image shows what the
  // parameter says and not merely what was requested.
  update_drive_status_buttons();
}

void kv_gui_c::cdromD_handler() {
  uint32_t handle = DEV_hd_get_first_cd_handle();
  if (kv_gui->dialog_caps & KV_GUI_DLG_CDROM) {
    kv_param_c *cdrom = SIM->get_first_cdrom();
    if (cdrom && SIM->ask_param(cdrom) > 0) kv_gui->update_drive_status_buttons();
    return;
  }
  // Requests the opposite of the last known state; the update that follows asks the drive again
  // before choosing the image.
  kv_gui->cdromD_status =
      DEV_hd_set_cd_media_status(handle, kv_gui->cdromD_status ? 0 : 1) != 0;
  kv_gui->update_drive_status_buttons();
}

void kv_gui_c::reset_handler() {
  // The check is needed because LOG_THIS dereferences kv_gui; the reset itself works without a
  // display.
  if (kv_gui) LOG_THIS info("system RESET callback");
  kv_pc_system.Reset(KV_RESET_HARDWARE);
}

// The quit flag and the fatal panic action are set before panic() so that both are in force when
// it runs. The message and quit_sim() are reached only if panic() returns.
void kv_gui_c::power_handler() {
  kv_user_quit = 1;
  kv_gui->guilog.setonoff(LOGLEV_PANIC, ACT_FATAL);
  LOG_THIS panic("POWER button turned off.");
  fputs("Kavro is exiting because you pressed the power button.\n", stderr);
  SIM->quit_sim(1);
}

void kv_gui_c::copy_handler() {
  char *text = nullptr;
  uint32_t len = 0;
  if (make_text_snapshot(&text, &len) < 0) {
    LOG_THIS info("copy button failed, mode not implemented");
    return;
  }
  // The file is written only if the front end does not take the text. The buffer is freed right
  // after, so a front end that needs it longer must copy it.
  if (!kv_gui->set_clipboard_text(text, len) && !write_text_file("copy.txt", text, len))
    LOG_THIS error("cannot write copy.txt");
  delete[] text;
}

void kv_gui_c::paste_handler() {
  if (!kv_keymap.isKeymapLoaded()) {
    LOG_THIS error("keyboard_mapping disabled, so paste cannot work");
    return;
  }
  uint8_t *bytes = nullptr;
  int32_t nbytes = 0;
  if (!kv_gui->get_clipboard_text(&bytes, &nbytes)) {
    LOG_THIS error("paste not implemented on this platform");
    return;
  }
  LOG_THIS info("pasting %d bytes", nbytes);
  // The buffer is handed on to the keyboard and not freed here.
  DEV_kbd_paste_bytes(bytes, nbytes);
}

void kv_gui_c::snapshot_handler() {
  char *text = nullptr;
  uint32_t len = 0;
  if (make_text_snapshot(&text, &len) < 0) {
    LOG_THIS error("snapshot button failed, mode not implemented");
    return;
  }
  char filename[512];
  // The default name is used unasked when the front end has no snapshot dialog, so each press then
  // overwrites the previous file.
  snprintf(filename, sizeof(filename), "snapshot.txt");
  if (kv_gui->dialog_caps & KV_GUI_DLG_SNAPSHOT) {
    if (SIM->ask_filename(filename, sizeof(filename), "Save snapshot as...", "snapshot.txt", 4) <
        0) {
      delete[] text;
      return;
    }
  }
  if (!write_text_file(filename, text, len)) LOG_THIS error("cannot write %s", filename);
  delete[] text;
}

void kv_gui_c::config_handler() {
  if (kv_gui->dialog_caps & KV_GUI_DLG_RUNTIME) SIM->configuration_interface(NULL, CI_RUNTIME_CONFIG);
}

// Changes only the parameter. The button's image is switched in mouse_enabled_changed().
void kv_gui_c::toggle_mouse_enable() {
  kv_param_bool_c *p = SIM->get_param_bool("keyboard_mouse.mouse.enabled");
  if (!p) return;
  int now = p->get() ? 0 : 1;
  LOG_THIS ldebug("toggle mouse_enabled, now %d", now);
  p->set(now);
}

void kv_gui_c::userbutton_handler() { kv_gui->send_user_shortcut(); }

void kv_gui_c::send_user_shortcut() {
  if (dialog_caps & KV_GUI_DLG_USER) {
    if (SIM->ask_param("keyboard_mouse.keyboard.user_shortcut") <= 0) return;
  }
  kv_param_string_c *p = SIM->get_param_string("keyboard_mouse.keyboard.user_shortcut");
  char text[512];
  // A private copy, because strtok_r() below writes terminators into the text it splits.
  snprintf(text, sizeof(text), "%s", p && p->getptr() ? p->getptr() : "");
  if (!text[0] || !strcmp(text, "none")) return;
  // Without a dash the text can only be a single key name, and one longer than 5 characters is
  // refused before any lookup.
  if (!strchr(text, '-') && strlen(text) > 5) {
    guilog.error("Unknown shortcut %s ignored", text);
    return;
  }
  // At most four keys: a longer shortcut is refused whole rather than cut.
  uint32_t keys[4];
  int n = 0;
  char *save = nullptr;
  // All pieces are translated before any key is sent, so an unknown name or a fifth key leaves
  // nothing half pressed in the guest.
  for (char *piece = strtok_r(text, "-", &save); piece; piece = strtok_r(nullptr, "-", &save)) {
    uint32_t key = get_user_key(piece);
    if (key == KV_USER_KEY_UNKNOWN) {
      guilog.error("Unknown shortcut %s ignored", piece);
      return;
    }
    if (n == 4) {
      guilog.error("Shortcut %s has more than four keys, ignored",
                   p && p->getptr() ? p->getptr() : "");
      return;
    }
    keys[n++] = key;
  }
  for (int i = 0; i < n; i++) DEV_kbd_gen_scancode(keys[i]);
  // Keys are released in reverse order, as a hand would do it: for three keys, press 0, 1, 2 and
  // release 2, 1, 0, so the modifiers named first are held longest.
  for (int i = n - 1; i >= 0; i--) DEV_kbd_gen_scancode(keys[i] | KV_KEY_RELEASED);
}

void kv_gui_c::restore_handler() {
  if (!(kv_gui->dialog_caps & KV_GUI_DLG_SAVE_RESTORE)) return;
  char path[512];
  if (SIM->ask_filename(path, sizeof(path), "Restore Kavro state from folder...", "none", 8) < 0)
    return;
  if (!strcmp(path, "none")) return;
  // The restore is only requested here. The path is stored before the flag is raised, so code that
  // sees the flag finds the path in place.
  tesk::sr_path = path;
  tesk::restore_kavro_request = 1;
}

void kv_gui_c::save_restore_handler() {
  if (!(kv_gui->dialog_caps & KV_GUI_DLG_SAVE_RESTORE)) return;
  char path[512];
  if (SIM->ask_filename(path, sizeof(path), "Save Kavro state to folder...", "none", 8) < 0)
    return;
  if (!strcmp(path, "none")) return;
  // The warning comes after a successful save; answering no ends the run through power_handler(),
  // while a failed save simply returns.
  if (SIM->save_state(path)) {
    if (!SIM->ask_yes_no("WARNING",
                         "The save function currently doesn't handle the state of hard drive "
                         "images,\nso we don't recommend to continue, unless you are running a "
                         "read-only\nguest system (e.g. Live-CD).\n\nDo you want to continue?",
                         false))
      power_handler();
  }
}

// ------------------------------------------------------ tile functions

kv_svga_tileinfo_t *kv_gui_c::graphics_tile_info(kv_svga_tileinfo_t *info) {
  // Shared by all callers that pass null: the next such call overwrites the record they were
  // given.
  static kv_svga_tileinfo_t own;
  if (!info) info = &own;
  // Adding 1 makes 15 bits come out as 2 bytes; 8, 16, 24 and 32 still give 1, 2, 3 and 4.
  unsigned bytes_per_pixel = (host_bpp + 1u) / 8u;
  host_pitch = (uint16_t)(host_xres * bytes_per_pixel);
  info->bpp = host_bpp;
  info->pitch = host_pitch;
  info->is_indexed = host_bpp == 8;
  info->is_little_endian = 1;
  switch (host_bpp) {
    case 15:
      // Each shift is the bit position just above its colour's mask: red 0x7C00 covers bits 10 to
      // 14, hence 15.
      info->red_shift = 15; info->green_shift = 10; info->blue_shift = 5;
      info->red_mask = 0x7C00; info->green_mask = 0x03E0; info->blue_mask = 0x001F;
      break;
    case 16:
      info->red_shift = 16; info->green_shift = 11; info->blue_shift = 5;
      info->red_mask = 0xF800; info->green_mask = 0x07E0; info->blue_mask = 0x001F;
      break;
    case 24:
    case 32:
      info->red_shift = 24; info->green_shift = 16; info->blue_shift = 8;
      info->red_mask = 0xFF0000; info->green_mask = 0x00FF00; info->blue_mask = 0x0000FF;
      break;
    default:
      info->red_shift = info->green_shift = info->blue_shift = 0;
      info->red_mask = info->green_mask = info->blue_mask = 0;
      break;
  }
  return info;
}

uint8_t *kv_gui_c::graphics_tile_get(unsigned x, unsigned y, unsigned *w, unsigned *h) {
  // Rejecting positions outside the screen also keeps the subtractions below from wrapping around.
  if (!framebuffer || x >= host_xres || y >= host_yres) {
    *w = *h = 0;
    return nullptr;
  }
  unsigned bytes_per_pixel = (host_bpp + 1u) / 8u;
  *w = host_xres - x < KV_GUI_TILE_WIDTH ? host_xres - x : KV_GUI_TILE_WIDTH;
  *h = host_yres - y < KV_GUI_TILE_HEIGHT ? host_yres - y : KV_GUI_TILE_HEIGHT;
  // Points straight into the frame buffer, so the caller must step by host_pitch between rows and
  // stay within the returned w and h, which shrink at the right and bottom edges.
  return framebuffer + (size_t)y * host_pitch + (size_t)x * bytes_per_pixel;
}

void kv_gui_c::graphics_tile_update_in_place(unsigned x0, unsigned y0, unsigned w, unsigned h) {
  if (!framebuffer) return;
  unsigned bytes_per_pixel = (host_bpp + 1u) / 8u;
  unsigned x1 = x0 + w, y1 = y0 + h;
  if (x1 > host_xres) x1 = host_xres;
  if (y1 > host_yres) y1 = host_yres;
  // Sized for the widest pixels, 16 * 24 * 4 = 1536 bytes; narrower formats use only the front
  // part.
  uint8_t tile[KV_GUI_TILE_WIDTH * KV_GUI_TILE_HEIGHT * 4];
  unsigned row_bytes = KV_GUI_TILE_WIDTH * bytes_per_pixel;
  // Starts are rounded down to the tile grid, since whole tiles are sent: an update of x 20 to 29
  // sends the tile at x 16.
  for (unsigned ty = y0 - y0 % KV_GUI_TILE_HEIGHT; ty < y1; ty += KV_GUI_TILE_HEIGHT) {
    for (unsigned tx = x0 - x0 % KV_GUI_TILE_WIDTH; tx < x1; tx += KV_GUI_TILE_WIDTH) {
      // Clears what the previous tile left, so the parts of an edge tile beyond the screen are
      // zero.
      memset(tile, 0, sizeof(tile));
      unsigned cols = host_xres - tx < KV_GUI_TILE_WIDTH ? host_xres - tx : KV_GUI_TILE_WIDTH;
      // Rows are packed at the full tile width even when fewer columns are copied, so the tile
      // layout is the same at the right edge.
      for (unsigned r = 0; r < KV_GUI_TILE_HEIGHT && ty + r < host_yres; r++)
        memcpy(tile + r * row_bytes,
               framebuffer + (size_t)(ty + r) * host_pitch + (size_t)tx * bytes_per_pixel,
               cols * bytes_per_pixel);
      graphics_tile_update(tile, tx, ty);
    }
  }
}

// ---------------------------------------------------- base operations

void kv_gui_c::beep_on(float frequency) { guilog.info("GUI Beep ON (frequency=%.2f)", frequency); }

void kv_gui_c::beep_off() { guilog.info("GUI Beep OFF"); }

// Fixed limits for front ends that do not override this. A frame of this size takes 3,145,728
// bytes, well within KV_GUI_FRAMEBUFFER_SIZE.
bool kv_gui_c::get_capabilities(uint16_t *xres, uint16_t *yres, uint16_t *bpp) {
  *xres = 1024;
  *yres = 768;
  *bpp = 32;
  return true;
}
