// The VGA adapter's register file, life cycle, timer and saved state.
#include "iodev/display/vga.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gui/siminterface.h"

// Holds the VGA registers behind ports 0x3B4 to 0x3DA and turns register writes into display work.
// init sets power-on values, memory, display and ports, then starts a timer whose handler calls
// update and flushes the display. Port accesses reach theVga through static handlers, so it must
// be set first, and pass through read or write to read_port or write_port one byte at a time.
// Writes that alter the picture redraw the old area or set vga_mem_updated. register_state exposes
// the fields for saving, and after_restore_state brings palette, font and screen back in step with
// them.
kv_vga_c *theVga = nullptr;
// The width and height are the area redraw_all repaints, shared by the whole program. The
// constructor sets them to 0, and until they change redraw_all passes an empty area.
unsigned old_iWidth = 0, old_iHeight = 0, old_MSL = 0;

// Debug lines are built only when someone listens.
#define VGA_DEBUG(...)                                               \
  do {                                                               \
    if (getonoff(LOGLEV_DEBUG) != ACT_IGNORE) ldebug(__VA_ARGS__);   \
  } while (0)

namespace {

// Plane-2 offset of each of the eight font blocks.
const uint16_t charmap_offset[8] = {0x0000, 0x4000, 0x8000, 0xC000,
                                    0x2000, 0x6000, 0xA000, 0xE000};

// Vertical resolution by (vert_sync_pol << 1 | horiz_sync_pol).
const unsigned sync_lines[4] = {200, 400, 350, 480};

// Gives an empty string when the simulator interface, the parameter or its text is absent, so
// callers can compare the result without a null check.
const char *vga_extension() {
  kv_param_string_c *p = SIM ? SIM->get_param_string("display.vga_extension") : nullptr;
  return p && p->getptr() ? p->getptr() : "";
}

bool plain_extension(const char *ext) { return !ext[0] || !strcmp(ext, "none"); }

kv_param_num_c *interval_param() {
  return SIM ? SIM->get_param_num("display.vga_update_interval") : nullptr;
}

}  // namespace

// The static port and timer handlers act on this pointer and ignore their own argument, so it has
// to be set before init registers them.
void kv_vga_set_smf_pointer(kv_vga_c *vga) { theVga = vga; }

// ------------------------------------------------------- construction

kv_vga_c::kv_vga_c() : logfunctions() {
  put("VGA");
  // The structures are cleared as raw bytes, so the non-zero defaults have to follow, and the
  // structures must not gain members that need a constructor.
  memset(&s, 0, sizeof(s));
  memset(&vbe, 0, sizeof(vbe));
  memset(&last_text, 0, sizeof(last_text));
  s.x_tilesize = KV_GUI_TILE_WIDTH;
  s.y_tilesize = KV_GUI_TILE_HEIGHT;
  s.memory = nullptr;
  s.vga_mem_updated = 0;
  timer_id = KV_NULL_TIMER_HANDLE;
  extension_init = 0;
  extension_checked = 0;
  snapshot_copy = nullptr;
  blink_countdown = 1;
  cs_visible = false;
  old_iWidth = old_iHeight = old_MSL = 0;
}

kv_vga_c::~kv_vga_c() {
  // Handlers and timer are taken down before the buffers are freed, so neither a memory access nor
  // a tick can reach released memory. The second range spans 16 MB from the VBE base and exists
  // only if a base was set.
  kv_mem.unregisterMemoryHandlers(this, mem_read_handler, mem_write_handler, 0xA0000, 0xBFFFF);
  if (vbe.base_address)
    kv_mem.unregisterMemoryHandlers(this, mem_read_handler, mem_write_handler, vbe.base_address,
                                    (kv_phy_address)vbe.base_address + 0xFFFFFF);
  if (timer_id != KV_NULL_TIMER_HANDLE) {
    kv_pc_system.deactivate_timer(timer_id);
    kv_pc_system.unregisterTimer(timer_id);
  }
  delete[] s.memory;
  s.memory = nullptr;
  delete[] snapshot_copy;
  kv_param_num_c *interval = interval_param();
  if (interval && interval->get_handler() == vga_param_handler) interval->set_handler(nullptr);
  ldebug("Exit");
}

// --------------------------------------------------------------- init

void kv_vga_c::init() {
  // The timer comes last because its callback draws, which needs the memory and display that
  // init_adapter prepares. The later steps take their handlers as arguments, so another adapter
  // can reuse them with its own callbacks.
  init_adapter();
  init_iohandlers(read_handler, write_handler);
  init_systemtimer(timer_handler, vga_param_handler);
}

void kv_vga_c::init_adapter() {
  // 1. Power-on register values.
  s.misc_output.color_emulation = 1;
  s.misc_output.enable_ram = 1;
  s.misc_output.clock_select = 0;
  s.misc_output.select_high_bank = 0;
  s.misc_output.horiz_sync_pol = 1;
  s.misc_output.vert_sync_pol = 1;
  memset(&s.CRTC, 0, sizeof(s.CRTC));
  memset(&s.attribute_ctrl, 0, sizeof(s.attribute_ctrl));
  s.attribute_ctrl.video_enabled = 1;
  s.attribute_ctrl.color_plane_enable = 0x0F;
  s.attribute_ctrl.mode_ctrl.enable_line_graphics = 1;
  memset(&s.pel, 0, sizeof(s.pel));
  s.pel.dac_state = 0x01;
  s.pel.mask = 0xFF;
  memset(&s.graphics_ctrl, 0, sizeof(s.graphics_ctrl));
  s.graphics_ctrl.memory_mapping = 2;
  memset(&s.sequencer, 0, sizeof(s.sequencer));
  s.sequencer.reset1 = 1;
  s.sequencer.reset2 = 1;
  s.sequencer.extended_mem = 1;
  s.sequencer.odd_even = 1;
  s.vga_enabled = 1;
  s.line_offset = 80;
  s.line_compare = 1023;
  s.vertical_display_end = 399;
  s.charmap_address = 0;
  s.x_dotclockdiv2 = 0;
  s.y_doublescan = 0;
  s.last_bpp = 8;
  s.vga_mem_updated = 0;
  memset(s.vga_tile_updated, 0, sizeof(s.vga_tile_updated));
  extension_init = 0;
  extension_checked = 0;

  // 2. Plain VGA memory; an extension allocates its own.
  const char *ext = vga_extension();
  if (plain_extension(ext)) allocate_plain_memory();

  // 3.-4. The window and the equipment byte (no monochrome or CGA card).
  kv_mem.registerMemoryHandlers(this, mem_read_handler, mem_write_handler, 0xA0000, 0xBFFFF);
  DEV_cmos_set_reg(0x14, DEV_cmos_get_reg(0x14) & ~0x30u);

  // 5. The display, with the display-library options as an argument vector.
  init_display();

  // 6. The display extension.
  vbe.enabled = 0;
  // Cleared before init_vbe runs; a base_address left at 0 tells the destructor that there is no
  // second window to unregister.
  vbe.dac_8bit = 0;
  vbe.base_address = 0;
  if (!strcmp(ext, "vbe")) init_vbe();
  // A name no set-up claimed is reported at reset; the adapter still needs
  // memory to work as a plain VGA.
  if (!s.memory) allocate_plain_memory();
}

void kv_vga_c::allocate_plain_memory() {
  // An existing buffer is kept and only cleared, so a repeated call does not leak the old block.
  s.memsize = KV_VGA_PLAIN_MEMSIZE;
  if (!s.memory) s.memory = new uint8_t[s.memsize];
  memset(s.memory, 0, s.memsize);
}

void kv_vga_c::init_display() {
  kv_param_string_c *opts =
      SIM ? SIM->get_param_string("display.displaylib_options") : nullptr;
  const char *text = opts && opts->getptr() ? opts->getptr() : "";
  char *argv[16];
  int argc = 0;
  // The first slot holds the program name, as in a C main, which leaves 15 for options.
  argv[argc++] = strdup("kavro");
  if (text[0]) {
    const char *p = text;
    while (true) {
      const char *end = strchr(p, ',');
      size_t len = end ? (size_t)(end - p) : strlen(p);
      if (argc < 16) {
        char *piece = (char *)malloc(len + 1);
        size_t n = 0;
        // Whitespace is dropped everywhere in a piece, not just at its ends, so "a b, c" gives
        // "ab" and "c". Two commas in a row give an empty string. The allocation of len + 1 is
        // enough because dropping characters can only shorten the piece.
        for (size_t i = 0; i < len; i++)
          if (!isspace((unsigned char)p[i])) piece[n++] = p[i];
        piece[n] = 0;
        argv[argc++] = piece;
      } else {
        panic("too many parameters, max is 16\n");
      }
      if (!end) break;
      p = end + 1;
    }
  }
  if (kv_gui) kv_gui->init(argc, argv, s.x_tilesize, s.y_tilesize);
  // The strings live only until here, so kv_gui->init must not rely on argv after it returns.
  for (int i = 0; i < argc; i++) free(argv[i]);
}

void kv_vga_c::init_iohandlers(kv_read_handler_t f_read, kv_write_handler_t f_write) {
  // The CRTC and status ports exist twice, at 0x3Bx and at 0x3Dx. Both sets stay registered, and
  // read_port and write_port decide on each access which one answers, so a change of colour
  // emulation needs no new registration.
  static const uint16_t ports[] = {0x3B4, 0x3B5, 0x3BA, 0x3D4, 0x3D5, 0x3DA};
  for (uint16_t port : ports) {
    uint8_t rmask = (port == 0x3D4 || port == 0x3D5) ? 3 : 1;
    DEV_register_ioread_handler(this, f_read, port, "vga video", rmask);
    DEV_register_iowrite_handler(this, f_write, port, "vga video", 3);
  }
  for (unsigned port = 0x3C0; port <= 0x3CF; port++) {
    uint8_t rmask = (port == 0x3C0 || port == 0x3C4 || port == 0x3CE) ? 3 : 1;
    DEV_register_ioread_handler(this, f_read, port, "vga video", rmask);
    DEV_register_iowrite_handler(this, f_write, port, "vga video", 3);
  }
}

void kv_vga_c::init_systemtimer(kv_timer_handler_t f_timer, param_event_handler f_param) {
  kv_param_num_c *interval = interval_param();
  uint32_t usec = interval ? (uint32_t)interval->get64() : 50000;
  info("interval=%lu", (unsigned long)usec);
  // A second call keeps the running timer and its parameter callback and only works out the blink
  // counter again.
  if (timer_id == KV_NULL_TIMER_HANDLE) {
    timer_id = kv_pc_system.register_timer(this, f_timer, usec, true, true, "vga");
    if (interval) {
      interval->set_handler(f_param);
      interval->set_runtime_param(1);
    }
  }
  // The number of timer periods in 0.3 seconds: 50000 microseconds gives 6. An interval of 0, or
  // of 300000 and more, gives 1, which avoids a division by zero and a counter of zero.
  s.blink_counter = usec >= 300000 || usec == 0 ? 1 : 300000 / usec;
}

// ------------------------------------------------------- life cycle

void kv_vga_c::reset(unsigned) {
  // The extension name is judged once, at the first reset after init_adapter, when set-up code has
  // had its chance to set extension_init. A name that nothing claimed causes a panic here.
  if (extension_checked) return;
  const char *ext = vga_extension();
  if (!extension_init && !plain_extension(ext)) panic("unknown display extension: %s", ext);
  extension_checked = 1;
}

void kv_vga_c::reload_font() {
  // Planes lie 64K apart, so 0x20000 is the start of plane 2, which holds the fonts;
  // charmap_address picks the block inside it.
  if (kv_gui) kv_gui->set_text_charmap(s.memory + 0x20000 + s.charmap_address);
}

void kv_vga_c::redraw_all() { redraw_area(0, 0, old_iWidth, old_iHeight); }

void kv_vga_c::after_restore_state() {
  if (kv_gui) {
    for (unsigned i = 0; i < 256; i++) {
      // Palette entries are 6 bits wide unless the 8-bit DAC mode is on, so they move up two bits
      // for the display: 63 becomes 252.
      unsigned shift = vbe.dac_8bit ? 0 : 2;
      kv_gui->palette_change((uint8_t)i, (uint8_t)(s.pel.data[i].red << shift),
                             (uint8_t)(s.pel.data[i].green << shift),
                             (uint8_t)(s.pel.data[i].blue << shift));
    }
  }
  reload_font();
  // The remembered size belongs to the picture before the restore, so a fixed area of 2560 by 1600
  // replaces it. The display learns the VBE size before update draws into it.
  old_iWidth = 2560;
  old_iHeight = 1600;
  redraw_area(0, 0, 2560, 1600);
  if (vbe.enabled && kv_gui) kv_gui->dimension_update(vbe.xres, vbe.yres, 0, 0, vbe.bpp);
  update();
  if (kv_gui) kv_gui->flush();
}

void kv_vga_c::timer_handler(void *) {
  theVga->update();
  if (kv_gui) kv_gui->flush();
}

void kv_vga_c::trigger_timer(void *this_ptr) { timer_handler(this_ptr); }

int64_t kv_vga_c::vga_param_handler(kv_param_c *, int set, int64_t val) {
  // Setting the parameter draws a frame at once and then restarts the timer with the new period in
  // microseconds. Any other call just passes val through, and the value itself is never altered.
  if (set && theVga) {
    theVga->info("Changing timer interval to %d", (int)val);
    timer_handler(theVga);
    if (theVga->timer_id != KV_NULL_TIMER_HANDLE)
      kv_pc_system.activate_timer(theVga->timer_id, (uint32_t)val, true);
  }
  return val;
}

uint8_t kv_vga_c::get_actl_palette_idx(uint8_t index) {
  return s.attribute_ctrl.palette_reg[index & 0x0F];
}

void kv_vga_c::get_text_snapshot(uint8_t **text_snapshot, unsigned *txHeight,
                                 unsigned *txWidth) {
  // A compact rows x columns copy of the screen the last text update drew:
  // the reader walks the cells back to back and blanks zero characters.
  *txHeight = 0;
  *txWidth = 0;
  *text_snapshot = snapshot_copy;
  if (s.graphics_ctrl.graphics_alpha) return;
  unsigned rows = last_text.rows, cols = last_text.cols;
  uint64_t row_bytes = (uint64_t)cols * 2;
  // End of the last row, in 64 bits so that large values cannot wrap round the check. 25 rows of
  // 80 columns with a line offset of 160, starting at 0, end at 24 * 160 + 160 = 4000.
  uint64_t last = (uint64_t)last_text.start_address +
                  (rows ? (uint64_t)(rows - 1) * last_text.line_offset : 0) + row_bytes;
  // On failure the caller sees zero rows and columns, with a pointer that is null until the first
  // copy is made. The buffer is allocated once and stays owned by this object, so the caller must
  // not free it, and a later call overwrites the earlier snapshot.
  if (!rows || !cols || rows * row_bytes > KV_VGA_TEXT_SNAPSHOT_SIZE || last > s.memsize) return;
  if (!snapshot_copy) snapshot_copy = new uint8_t[KV_VGA_TEXT_SNAPSHOT_SIZE];
  for (unsigned r = 0; r < rows; r++)
    memcpy(snapshot_copy + r * row_bytes,
           s.memory + last_text.start_address + (uint64_t)r * last_text.line_offset, row_bytes);
  *text_snapshot = snapshot_copy;
  *txHeight = rows;
  *txWidth = cols;
}

// ------------------------------------------------------------ port reads

uint32_t kv_vga_c::read_handler(void *, uint32_t address, unsigned io_len) {
  return theVga->read(address, io_len);
}

uint32_t kv_vga_c::read(uint32_t address, unsigned io_len) {
  uint32_t ret;
  if (io_len == 2) {
    // A word read covers two neighbouring ports, with the lower port in the low byte; each goes
    // through read_port with its own side effects.
    ret = read_port(address) | (read_port(address + 1) << 8);
    VGA_DEBUG("16-bit read from 0x%04x = 0x%04x", (unsigned)address, (unsigned)ret);
  } else {
    ret = read_port(address);
    VGA_DEBUG("8-bit read from 0x%04x = 0x%02x", (unsigned)address, (unsigned)ret);
  }
  return ret;
}

uint8_t kv_vga_c::read_port(uint32_t address) {
  // Colour emulation answers at 0x3Dx and hides 0x3Bx, and the other way round without it. A
  // hidden port reads as 0xFF here, and write_port drops writes to it.
  if ((address >= 0x3B0 && address <= 0x3BF && s.misc_output.color_emulation) ||
      (address >= 0x3D0 && address <= 0x3DF && !s.misc_output.color_emulation))
    return 0xFF;
  switch (address) {
    case 0x3B4:
    case 0x3D4:
      return s.CRTC.address;
    case 0x3B5:
    case 0x3D5:
      if (s.CRTC.address > 0x18) {
        VGA_DEBUG("io read: invalid CRTC register 0x%02x", (unsigned)s.CRTC.address);
        return 0;
      }
      return s.CRTC.reg[s.CRTC.address];
    case 0x3BA:
    case 0x3CA:
    case 0x3DA: {
      // The status is made from the clock, not from the drawing. Each 13888 microseconds form one
      // frame, about 72 per second, and the first 70 report vertical retrace with 0x09. After that
      // one microsecond per line reports 0x01: with 480 lines, one in 28.
      uint64_t t = kv_pc_system.time_usec();
      unsigned v = sync_lines[(s.misc_output.vert_sync_pol << 1) | s.misc_output.horiz_sync_pol];
      uint8_t ret;
      if (t % 13888 < 70)
        ret = 0x09;
      else
        ret = (t % (13888 / v)) == 0 ? 0x01 : 0x00;
      // Reading the status makes the next write to 0x3C0 an address and not data. Programs use
      // this to bring the port into a known state.
      s.attribute_ctrl.flip_flop = 0;
      return ret;
    }
    case 0x3C0:
      if (s.attribute_ctrl.flip_flop) {
        error("io read: 0x3c0: flip_flop != 0");
        return 0;
      }
      return (uint8_t)((s.attribute_ctrl.video_enabled << 5) | s.attribute_ctrl.address);
    case 0x3C1: {
      unsigned a = s.attribute_ctrl.address;
      if (a <= 0x0F) return s.attribute_ctrl.palette_reg[a];
      const auto &m = s.attribute_ctrl.mode_ctrl;
      switch (a) {
        case 0x10:
          // Puts each field back at the bit position where write_attribute found it; bit 4 has no
          // field and reads as 0.
          return (uint8_t)(m.graphics_alpha | (m.display_type << 1) |
                           (m.enable_line_graphics << 2) | (m.blink_intensity << 3) |
                           (m.pixel_panning_compat << 5) | (m.pixel_clock_select << 6) |
                           (m.internal_palette_size << 7));
        case 0x11:
          return s.attribute_ctrl.overscan_color;
        case 0x12:
          return s.attribute_ctrl.color_plane_enable;
        case 0x13:
          return s.attribute_ctrl.horiz_pel_panning;
        case 0x14:
          return s.attribute_ctrl.color_select;
        default:
          info("io read: 0x3c1: unknown register 0x%02x", a);
          return 0;
      }
    }
    case 0x3C2:
      VGA_DEBUG("io read 0x3c2: input status #0: ignoring");
      return 0;
    case 0x3C3:
      return (uint8_t)s.vga_enabled;
    case 0x3C4:
      return s.sequencer.index;
    case 0x3C5:
      switch (s.sequencer.index) {
        case 0:
          VGA_DEBUG("io read 0x3c5: sequencer reset");
          return (uint8_t)((s.sequencer.reset2 << 1) | s.sequencer.reset1);
        case 1:
          VGA_DEBUG("io read 0x3c5: sequencer clocking mode");
          return s.sequencer.reg1;
        case 2:
          return s.sequencer.map_mask;
        case 3:
          return s.sequencer.char_map_select;
        case 4:
          return (uint8_t)((s.sequencer.extended_mem << 1) | (s.sequencer.odd_even << 2) |
                           (s.sequencer.chain_four << 3));
        default:
          VGA_DEBUG("io read 0x3c5: index %u unhandled", (unsigned)s.sequencer.index);
          return 0;
      }
    case 0x3C6:
      return s.pel.mask;
    case 0x3C7:
      return s.pel.dac_state;
    case 0x3C8:
      return s.pel.write_data_register;
    case 0x3C9: {
      // Colours can be read only after a write to 0x3C7 has set state 3. After a write to 0x3C8
      // the answer is 0x3F and the read position does not move.
      if (s.pel.dac_state != 0x03) return 0x3F;
      const auto &e = s.pel.data[s.pel.read_data_register];
      uint8_t ret;
      switch (s.pel.read_data_cycle) {
        case 0:
          ret = e.red;
          break;
        case 1:
          ret = e.green;
          break;
        default:
          ret = e.blue;
          break;
      }
      // After red, green and blue the index moves on by itself, so one index write of 0 followed
      // by 768 reads fetches all 256 entries.
      if (++s.pel.read_data_cycle >= 3) {
        s.pel.read_data_cycle = 0;
        s.pel.read_data_register++;
      }
      return ret;
    }
    case 0x3CC:
      return (uint8_t)(s.misc_output.color_emulation | (s.misc_output.enable_ram << 1) |
                       ((s.misc_output.clock_select & 3) << 2) |
                       (s.misc_output.select_high_bank << 5) |
                       (s.misc_output.horiz_sync_pol << 6) | (s.misc_output.vert_sync_pol << 7));
    case 0x3CD:
      VGA_DEBUG("io read from 03cd");
      return 0;
    case 0x3CE:
      return s.graphics_ctrl.index;
    case 0x3CF: {
      const auto &g = s.graphics_ctrl;
      switch (g.index) {
        case 0:
          return g.set_reset;
        case 1:
          return g.enable_set_reset;
        case 2:
          return g.color_compare;
        case 3:
          return (uint8_t)((g.raster_op << 3) | g.data_rotate);
        case 4:
          return g.read_map_select;
        case 5: {
          uint8_t ret = (uint8_t)(((g.shift_reg & 3) << 5) | (g.odd_even << 4) |
                                  (g.read_mode << 3) | g.write_mode);
          if (g.odd_even || g.shift_reg) VGA_DEBUG("io read 0x3cf: reg 05 = 0x%02x", ret);
          return ret;
        }
        case 6:
          return (uint8_t)((g.memory_mapping << 2) | (g.chain_odd_even << 1) | g.graphics_alpha);
        case 7:
          return g.color_dont_care;
        case 8:
          return g.bitmask;
        default:
          VGA_DEBUG("io read: 0x3cf: index %u unhandled", (unsigned)g.index);
          return 0;
      }
    }
    default:
      info("io read from vga port 0x%04x", (unsigned)address);
      return 0;
  }
}

// ----------------------------------------------------------- port writes

void kv_vga_c::write_handler(void *, uint32_t address, uint32_t value, unsigned io_len) {
  theVga->write(address, value, io_len, false);
}

void kv_vga_c::write_handler_no_log(void *, uint32_t address, uint32_t value,
                                    unsigned io_len) {
  theVga->write(address, value, io_len, true);
}

void kv_vga_c::write(uint32_t address, uint32_t value, unsigned io_len, bool no_log) {
  // Skipping the log also skips the size check; a length other than 2 then stores just the low
  // byte.
  if (!no_log) {
    if (io_len == 1)
      VGA_DEBUG("8-bit write to %04x = %02x", (unsigned)address, (unsigned)(value & 0xFF));
    else if (io_len == 2)
      VGA_DEBUG("16-bit write to %04x = %04x", (unsigned)address, (unsigned)(value & 0xFFFF));
    else
      panic("Weird VGA write size");
  }
  if (io_len == 2) {
    // The low byte goes first because it is usually the index: writing 0x2813 to 0x3D4 selects
    // register 0x13 and then stores 0x28 in it. In the reverse order the data would land in the
    // register selected before.
    write_port(address, (uint8_t)value);
    write_port(address + 1, (uint8_t)(value >> 8));
  } else {
    write_port(address, (uint8_t)value);
  }
}

void kv_vga_c::write_crtc(uint8_t value) {
  const unsigned idx = s.CRTC.address;
  if (idx > 0x18) {
    VGA_DEBUG("write: invalid CRTC register 0x%02x ignored", idx);
    return;
  }
  // Protection covers registers 0 to 7 except bit 4 of register 7. That bit is bit 8 of the line
  // compare and stays writable, so the split position can still be set.
  if (s.CRTC.write_protect && idx < 0x08) {
    if (idx == 0x07) {
      s.CRTC.reg[7] = (uint8_t)((s.CRTC.reg[7] & ~0x10) | (value & 0x10));
      s.line_compare = (s.line_compare & 0x2FF) | ((value & 0x10u) << 4);
      redraw_all();
    }
    return;
  }
  // Rewriting the same value ends here, which spares a full redraw when a program loads a register
  // set it already has.
  if (value == s.CRTC.reg[idx]) return;
  s.CRTC.reg[idx] = value;
  switch (idx) {
    case 0x07:
      // The last displayed line has ten bits in two registers: bit 1 here becomes bit 8, bit 6
      // becomes bit 9, and register 0x12 supplies the low eight. Values 0x1F and 0x8F give 0x18F,
      // which is 399.
      s.vertical_display_end =
          (s.vertical_display_end & 0xFF) | ((value & 0x02u) << 7) | ((value & 0x40u) << 3);
      s.line_compare = (s.line_compare & 0x2FF) | ((value & 0x10u) << 4);
      redraw_all();
      break;
    case 0x08:
      redraw_all();
      break;
    case 0x09:
      // Bit 7 or any non-zero scan line count turns doubling on, so 0x41 does and 0x40 does not.
      // Bit 6 is left out because it is bit 9 of the line compare.
      s.y_doublescan = (value & 0x9F) != 0;
      s.line_compare = (s.line_compare & 0x1FF) | ((value & 0x40u) << 3);
      reload_font();
      s.vga_mem_updated = 1;
      redraw_all();
      break;
    case 0x0A:
    case 0x0B:
    case 0x0E:
    case 0x0F:
      s.vga_mem_updated = 1;
      break;
    case 0x0C:
    case 0x0D:
      // In graphics modes a new start address shifts the whole picture, so all of it is redrawn;
      // in text mode raising the flag is enough.
      if (s.graphics_ctrl.graphics_alpha)
        redraw_all();
      else
        s.vga_mem_updated = 1;
      break;
    case 0x11:
      s.CRTC.write_protect = (value >> 7) & 1;
      break;
    case 0x12:
      s.vertical_display_end = (s.vertical_display_end & 0x300) | value;
      break;
    case 0x13:
    case 0x14:
    case 0x17:
      // An extension that drives the picture directly keeps its own line offset. Otherwise
      // register 0x13 is doubled, then multiplied by 4 in doubleword mode or by 2 in word mode:
      // 0x28 gives 80 in byte mode, 160 in word mode and 320 in doubleword mode.
      if (!extension_direct()) {
        s.line_offset = (uint32_t)s.CRTC.reg[0x13] << 1;
        if (s.CRTC.reg[0x14] & 0x40)
          s.line_offset <<= 2;
        else if (!(s.CRTC.reg[0x17] & 0x40))
          s.line_offset <<= 1;
      }
      redraw_all();
      break;
    case 0x18:
      // The three registers that share the line compare each replace only their own bits, so they
      // can be written in any order.
      s.line_compare = (s.line_compare & 0x300) | value;
      redraw_all();
      break;
    default:
      break;
  }
}

void kv_vga_c::write_attribute(uint8_t value) {
  auto &a = s.attribute_ctrl;
  // Port 0x3C0 takes address and data in turn, and flip_flop tells which is due. The toggle at the
  // end must run after each write, so no branch may return early.
  if (!a.flip_flop) {
    uint32_t prev = a.video_enabled;
    a.video_enabled = (value >> 5) & 1;
    // Bit 5 of the address byte also switches the picture. Without it the screen is cleared, and
    // only the change from off to on redraws, so selecting registers while the picture is on costs
    // nothing.
    if (!a.video_enabled) {
      if (kv_gui) kv_gui->clear_screen();
    } else if (!prev) {
      redraw_all();
    }
    a.address = value & 0x1F;
    if (a.address >= 0x10) VGA_DEBUG("io write 0x3c0: address mode reg=0x%02x", a.address);
  } else if (a.address <= 0x0F) {
    if (value != a.palette_reg[a.address]) {
      a.palette_reg[a.address] = value;
      redraw_all();
    }
  } else {
    switch (a.address) {
      case 0x10: {
        auto &m = a.mode_ctrl;
        uint32_t prev_line = m.enable_line_graphics, prev_size = m.internal_palette_size;
        m.graphics_alpha = value & 1;
        m.display_type = (value >> 1) & 1;
        m.enable_line_graphics = (value >> 2) & 1;
        m.blink_intensity = (value >> 3) & 1;
        m.pixel_panning_compat = (value >> 5) & 1;
        m.pixel_clock_select = (value >> 6) & 1;
        m.internal_palette_size = (value >> 7) & 1;
        if (m.enable_line_graphics != prev_line) {
          reload_font();
          s.vga_mem_updated = 1;
        }
        if (m.internal_palette_size != prev_size) redraw_all();
        break;
      }
      case 0x11:
        a.overscan_color = value & 0x3F;
        break;
      case 0x12:
        a.color_plane_enable = value & 0x0F;
        redraw_all();
        break;
      case 0x13:
        a.horiz_pel_panning = value & 0x0F;
        redraw_all();
        break;
      case 0x14:
        a.color_select = value & 0x0F;
        redraw_all();
        break;
      default:
        VGA_DEBUG("io write 0x3c0: data-write mode 0x%02x", a.address);
        break;
    }
  }
  a.flip_flop ^= 1;
}

void kv_vga_c::write_sequencer(uint8_t value) {
  auto &q = s.sequencer;
  switch (q.index) {
    case 0:
      // Only the step from 1 to 0 counts: it returns the font to block 0. Further writes that hold
      // the bit at 0 do not load the font again.
      if (q.reset1 && !(value & 0x01)) {
        q.char_map_select = 0;
        s.charmap_address = 0;
        reload_font();
        s.vga_mem_updated = 1;
      }
      q.reset1 = value & 1;
      q.reset2 = (value >> 1) & 1;
      break;
    case 1: {
      uint8_t prev = q.reg1;
      q.reg1 = value & 0x3D;
      s.x_dotclockdiv2 = (value >> 3) & 1;
      // Bit 5 turns the screen off. Each write with it set clears the screen, and the picture
      // comes back only on the first write without it.
      if (value & 0x20) {
        if (kv_gui) kv_gui->clear_screen();
      } else if (prev & 0x20) {
        redraw_all();
      }
      break;
    }
    case 2:
      q.map_mask = value & 0x0F;
      break;
    case 3: {
      q.char_map_select = value & 0x3F;
      // Each font number has two neighbouring bits and a separate third one. Value 0x10 makes
      // font_a 4, which is offset 0x2000, and leaves font_b at 0. Only font_a is used; a different
      // font_b is just logged. While CRTC register 9 is 0, neither the address nor the font
      // changes.
      unsigned font_a = (value & 3) + ((value & 0x10) ? 4 : 0);
      unsigned font_b = ((value >> 2) & 3) + ((value & 0x20) ? 4 : 0);
      if (s.CRTC.reg[9]) s.charmap_address = charmap_offset[font_a];
      if (font_b != font_a) info("char map select: map #2 in block #%d unused", font_b);
      if (s.CRTC.reg[9]) {
        reload_font();
        s.vga_mem_updated = 1;
      }
      break;
    }
    case 4:
      q.extended_mem = (value >> 1) & 1;
      q.odd_even = (value >> 2) & 1;
      q.chain_four = (value >> 3) & 1;
      break;
    default:
      VGA_DEBUG("io write 0x3c5: index 0x%02x unhandled", (unsigned)q.index);
      break;
  }
}

void kv_vga_c::write_graphics(uint8_t value) {
  auto &g = s.graphics_ctrl;
  switch (g.index) {
    case 0:
      g.set_reset = value & 0x0F;
      break;
    case 1:
      g.enable_set_reset = value & 0x0F;
      break;
    case 2:
      g.color_compare = value & 0x0F;
      break;
    case 3:
      g.data_rotate = value & 0x07;
      g.raster_op = (value >> 3) & 0x03;
      break;
    case 4:
      g.read_map_select = value & 0x03;
      break;
    case 5:
      g.write_mode = value & 0x03;
      g.read_mode = (value >> 3) & 1;
      g.odd_even = (value >> 4) & 1;
      g.shift_reg = (value >> 5) & 0x03;
      if (g.odd_even || g.shift_reg)
        VGA_DEBUG("io write: 0x3cf: mode reg: value = 0x%02x", (unsigned)value);
      break;
    case 6: {
      uint32_t prev_alpha = g.graphics_alpha;
      uint8_t prev_mapping = g.memory_mapping;
      g.graphics_alpha = value & 1;
      g.chain_odd_even = (value >> 1) & 1;
      g.memory_mapping = (value >> 2) & 3;
      // A switch between text and graphics makes the remembered height meaningless, so it is
      // zeroed. Moving only the memory window keeps the size and redraws the old area.
      if (g.graphics_alpha != prev_alpha) {
        old_iHeight = 0;
        redraw_area(0, 0, old_iWidth, 0);
      } else if (g.memory_mapping != prev_mapping) {
        redraw_all();
      }
      break;
    }
    case 7:
      g.color_dont_care = value & 0x0F;
      break;
    case 8:
      g.bitmask = value;
      break;
    default:
      VGA_DEBUG("io write: 0x3cf: index %u unhandled", (unsigned)g.index);
      break;
  }
}

void kv_vga_c::write_port(uint32_t address, uint8_t value) {
  if ((address >= 0x3B0 && address <= 0x3BF && s.misc_output.color_emulation) ||
      (address >= 0x3D0 && address <= 0x3DF && !s.misc_output.color_emulation))
    return;
  switch (address) {
    case 0x3B4:
    case 0x3D4:
      // Seven bits are kept, so indexes from 0x19 to 0x7F can be selected; write_crtc and
      // read_port must check the index before they touch the register array.
      s.CRTC.address = value & 0x7F;
      if (s.CRTC.address > 0x18)
        VGA_DEBUG("write: invalid CRTC register 0x%02x selected", (unsigned)s.CRTC.address);
      break;
    case 0x3B5:
    case 0x3D5:
      write_crtc(value);
      break;
    case 0x3C0:
      write_attribute(value);
      break;
    case 0x3C2:
      s.misc_output.color_emulation = value & 1;
      s.misc_output.enable_ram = (value >> 1) & 1;
      s.misc_output.clock_select = (value >> 2) & 3;
      s.misc_output.select_high_bank = (value >> 5) & 1;
      s.misc_output.horiz_sync_pol = (value >> 6) & 1;
      s.misc_output.vert_sync_pol = (value >> 7) & 1;
      break;
    case 0x3C3:
      s.vga_enabled = value & 1;
      break;
    case 0x3C4:
      s.sequencer.index = value;
      if (value > 4) VGA_DEBUG("io write 3c4: value > 4");
      break;
    case 0x3C5:
      write_sequencer(value);
      break;
    case 0x3C6:
      s.pel.mask = value;
      if (value != 0xFF) VGA_DEBUG("io write 0x3c6: PEL mask=0x%02x != 0xFF", (unsigned)value);
      break;
    case 0x3C7:
      // Reading and writing keep separate indexes and colour cycles. Selecting an index starts
      // again at red, even if the previous entry was left unfinished.
      s.pel.read_data_register = value;
      s.pel.read_data_cycle = 0;
      s.pel.dac_state = 0x03;
      break;
    case 0x3C8:
      s.pel.write_data_register = value;
      s.pel.write_data_cycle = 0;
      s.pel.dac_state = 0x00;
      break;
    case 0x3C9: {
      auto &e = s.pel.data[s.pel.write_data_register];
      switch (s.pel.write_data_cycle) {
        case 0:
          e.red = value;
          s.pel.write_data_cycle = 1;
          break;
        case 1:
          e.green = value;
          s.pel.write_data_cycle = 2;
          break;
        default: {
          e.blue = value;
          // The display gets the colour only when blue completes it, so a half-written entry is
          // not passed on here. The cast drops the bits that the shift pushes out: 0xFF becomes
          // 0xFC.
          unsigned shift = vbe.dac_8bit ? 0 : 2;
          bool changed = kv_gui && kv_gui->palette_change(s.pel.write_data_register,
                                                          (uint8_t)(e.red << shift),
                                                          (uint8_t)(e.green << shift),
                                                          (uint8_t)(e.blue << shift));
          s.pel.write_data_cycle = 0;
          s.pel.write_data_register++;
          if (changed) redraw_all();
          break;
        }
      }
      break;
    }
    case 0x3BA:
    case 0x3CA:
    case 0x3CC:
      break;
    case 0x3DA:
      VGA_DEBUG("io write: 3da: ignoring: feature ctrl & vert sync");
      break;
    case 0x3CD:
      VGA_DEBUG("io write to 0x3cd = 0x%02x", (unsigned)value);
      break;
    case 0x3CE:
      s.graphics_ctrl.index = value;
      if (value > 8) VGA_DEBUG("io write: 0x3ce: value > 8");
      break;
    case 0x3CF:
      write_graphics(value);
      break;
    default:
      error("unsupported io write to port 0x%04x, val=0x%02x", (unsigned)address,
            (unsigned)value);
      break;
  }
}

// ----------------------------------------------------------- saved state

void kv_vga_c::register_state() {
  // The nodes are given the addresses of the live fields, so those must stay in place while the
  // tree is used. Without a simulator interface or root list nothing is registered.
  if (!SIM) return;
  kv_list_c *root = SIM->get_kavro_root();
  if (!root) return;
  kv_list_c *parent = root;
  // With the Cirrus extension the list goes below svga_cirrus, but only if that list already
  // exists at this point; otherwise it lands directly under the root. The order of registration
  // thus decides where the state is found.
  if (!strcmp(vga_extension(), "cirrus")) {
    kv_param_c *cirrus = root->get_by_name("svga_cirrus");
    if (cirrus && cirrus->get_type() == KVT_LIST) parent = (kv_list_c *)cirrus;
  }
  kv_list_c *list = new kv_list_c(parent, "vga", "VGA Adapter State", 17);

  kv_list_c *misc = new kv_list_c(list, "misc_output", 6);
  new kv_shadow_bool_c(misc, "color_emulation", &s.misc_output.color_emulation);
  new kv_shadow_bool_c(misc, "enable_ram", &s.misc_output.enable_ram);
  new kv_shadow_num_c(misc, "clock_select", &s.misc_output.clock_select);
  new kv_shadow_bool_c(misc, "select_high_bank", &s.misc_output.select_high_bank);
  new kv_shadow_bool_c(misc, "horiz_sync_pol", &s.misc_output.horiz_sync_pol);
  new kv_shadow_bool_c(misc, "vert_sync_pol", &s.misc_output.vert_sync_pol);

  kv_list_c *crtc = new kv_list_c(list, "CRTC", 3);
  new kv_shadow_num_c(crtc, "address", &s.CRTC.address, 16);
  kv_shadow_num_array(crtc, "reg", s.CRTC.reg, 0x19);
  new kv_shadow_bool_c(crtc, "write_protect", &s.CRTC.write_protect);

  auto &ac = s.attribute_ctrl;
  kv_list_c *actl = new kv_list_c(list, "attribute_ctrl", 9);
  new kv_shadow_bool_c(actl, "flip_flop", &ac.flip_flop);
  new kv_shadow_num_c(actl, "address", &ac.address, 16);
  new kv_shadow_bool_c(actl, "video_enabled", &ac.video_enabled);
  kv_shadow_num_array(actl, "palette_reg", ac.palette_reg, 16);
  new kv_shadow_num_c(actl, "overscan_color", &ac.overscan_color, 16);
  new kv_shadow_num_c(actl, "color_plane_enable", &ac.color_plane_enable, 16);
  new kv_shadow_num_c(actl, "horiz_pel_panning", &ac.horiz_pel_panning, 16);
  new kv_shadow_num_c(actl, "color_select", &ac.color_select, 16);
  kv_list_c *mode = new kv_list_c(actl, "mode_ctrl", 7);
  new kv_shadow_bool_c(mode, "graphics_alpha", &ac.mode_ctrl.graphics_alpha);
  new kv_shadow_bool_c(mode, "display_type", &ac.mode_ctrl.display_type);
  new kv_shadow_bool_c(mode, "enable_line_graphics", &ac.mode_ctrl.enable_line_graphics);
  new kv_shadow_bool_c(mode, "blink_intensity", &ac.mode_ctrl.blink_intensity);
  new kv_shadow_bool_c(mode, "pixel_panning_compat", &ac.mode_ctrl.pixel_panning_compat);
  new kv_shadow_bool_c(mode, "pixel_clock_select", &ac.mode_ctrl.pixel_clock_select);
  new kv_shadow_bool_c(mode, "internal_palette_size", &ac.mode_ctrl.internal_palette_size);

  kv_list_c *pel = new kv_list_c(list, "pel", 6);
  new kv_shadow_num_c(pel, "write_data_register", &s.pel.write_data_register, 16);
  new kv_shadow_num_c(pel, "write_data_cycle", &s.pel.write_data_cycle);
  new kv_shadow_num_c(pel, "read_data_register", &s.pel.read_data_register, 16);
  new kv_shadow_num_c(pel, "read_data_cycle", &s.pel.read_data_cycle);
  new kv_shadow_num_c(pel, "dac_state", &s.pel.dac_state);
  new kv_shadow_num_c(pel, "mask", &s.pel.mask, 16);
  // The palette is handed over as one raw block from the first red byte across all entries, so the
  // layout of an entry is part of the saved format.
  new kv_shadow_data_c(list, "pel_data", &s.pel.data[0].red, sizeof(s.pel.data));

  auto &g = s.graphics_ctrl;
  kv_list_c *gfx = new kv_list_c(list, "graphics_ctrl", 20);
  new kv_shadow_num_c(gfx, "index", &g.index);
  new kv_shadow_num_c(gfx, "set_reset", &g.set_reset);
  new kv_shadow_num_c(gfx, "enable_set_reset", &g.enable_set_reset);
  new kv_shadow_num_c(gfx, "color_compare", &g.color_compare);
  new kv_shadow_num_c(gfx, "data_rotate", &g.data_rotate);
  new kv_shadow_num_c(gfx, "raster_op", &g.raster_op);
  new kv_shadow_num_c(gfx, "read_map_select", &g.read_map_select);
  new kv_shadow_num_c(gfx, "write_mode", &g.write_mode);
  new kv_shadow_num_c(gfx, "read_mode", &g.read_mode);
  new kv_shadow_bool_c(gfx, "odd_even", &g.odd_even);
  new kv_shadow_bool_c(gfx, "chain_odd_even", &g.chain_odd_even);
  new kv_shadow_num_c(gfx, "shift_reg", &g.shift_reg);
  new kv_shadow_bool_c(gfx, "graphics_alpha", &g.graphics_alpha);
  new kv_shadow_num_c(gfx, "memory_mapping", &g.memory_mapping);
  new kv_shadow_num_c(gfx, "color_dont_care", &g.color_dont_care, 16);
  new kv_shadow_num_c(gfx, "bitmask", &g.bitmask, 16);
  char name[8];
  // The names run from latch0 to latch3; six characters and the terminator fit into the eight
  // bytes of the buffer.
  for (unsigned i = 0; i < 4; i++) {
    snprintf(name, sizeof(name), "latch%u", i);
    new kv_shadow_num_c(gfx, name, &g.latch[i], 16);
  }

  auto &q = s.sequencer;
  kv_list_c *seq = new kv_list_c(list, "sequencer", 10);
  new kv_shadow_num_c(seq, "index", &q.index);
  new kv_shadow_num_c(seq, "map_mask", &q.map_mask);
  new kv_shadow_bool_c(seq, "reset1", &q.reset1);
  new kv_shadow_bool_c(seq, "reset2", &q.reset2);
  new kv_shadow_num_c(seq, "reg1", &q.reg1, 16);
  new kv_shadow_num_c(seq, "char_map_select", &q.char_map_select);
  new kv_shadow_bool_c(seq, "extended_mem", &q.extended_mem);
  new kv_shadow_bool_c(seq, "odd_even", &q.odd_even);
  new kv_shadow_bool_c(seq, "chain_four", &q.chain_four);

  new kv_shadow_bool_c(list, "enabled", &s.vga_enabled);
  // Derived values are registered too, because after_restore_state uses them as they are and does
  // not work them out again from the registers.
  new kv_shadow_num_c(list, "line_offset", &s.line_offset);
  new kv_shadow_num_c(list, "line_compare", &s.line_compare);
  new kv_shadow_num_c(list, "vertical_display_end", &s.vertical_display_end);
  new kv_shadow_num_c(list, "charmap_address", &s.charmap_address);
  new kv_shadow_bool_c(list, "x_dotclockdiv2", &s.x_dotclockdiv2);
  new kv_shadow_bool_c(list, "y_doublescan", &s.y_doublescan);
  new kv_shadow_num_c(list, "last_bpp", &s.last_bpp);
  // Takes the pointer and size as they are now, so video memory has to be allocated before this
  // runs and must not be replaced afterwards.
  new kv_shadow_data_c(list, "memory", s.memory, s.memsize);
  if (!strcmp(vga_extension(), "vbe")) register_vbe_state(list);
}
