// The standard VGA adapter: the register file behind ports 0x3B4-0x3DA, four
// planes of display memory behind the window 0xA0000-0xBFFFF, the dirty-tile
// bookkeeping, the periodic display update and the saved state. The display
// extension's record lives here too, since it shares the memory and the
// update.
#ifndef KV_IODEV_VGA_H
#define KV_IODEV_VGA_H

#include <cstdint>

#include "gui/gui.h"
#include "gui/paramtree.h"
#include "iodev/iodev.h"

#define KV_VGA_X_TILES 160
#define KV_VGA_Y_TILES 66
#define KV_VGA_TEXT_SNAPSHOT_SIZE 131072
#define KV_VGA_PLAIN_MEMSIZE 0x40000
#define KV_VGA_TILE_BYTES 1536

// The display extension's register record (ports 0x1CE/0x1CF).
struct kv_vga_vbe_t {
  uint16_t cur_dispi;
  uint32_t base_address;
  uint16_t xres, yres, bpp;
  uint16_t max_xres, max_yres, max_bpp;
  uint16_t bank;
  uint32_t enabled;
  uint16_t curindex;
  uint32_t visible_screen_size;
  uint16_t offset_x, offset_y;
  uint16_t virtual_xres, virtual_yres;
  uint32_t virtual_start;
  uint8_t bpp_multiplier;
  uint32_t lfb_enabled;
  uint32_t get_capabilities;
  uint32_t dac_8bit;
};

class kv_vga_c : public kv_vga_stub_c, public logfunctions {
 public:
  kv_vga_c();
  virtual ~kv_vga_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual void register_state() override;
  virtual void after_restore_state() override;
  virtual void redraw_area(unsigned x0, unsigned y0, unsigned width, unsigned height) override;
  virtual uint8_t mem_read(kv_phy_address addr) override;
  virtual void mem_write(kv_phy_address addr, uint8_t value) override;
  virtual void get_text_snapshot(uint8_t **text_snapshot, unsigned *txHeight,
                                 unsigned *txWidth) override;
  virtual void trigger_timer(void *this_ptr) override;
  virtual uint8_t get_actl_palette_idx(uint8_t index) override;
  virtual bool vbe_set_base_addr(uint32_t *addr, uint8_t *pci_conf) override;

  static uint32_t read_handler(void *this_ptr, uint32_t address, unsigned io_len);
  static void write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len);
  static void write_handler_no_log(void *this_ptr, uint32_t address, uint32_t value,
                                   unsigned io_len);
  static bool mem_read_handler(kv_phy_address addr, unsigned len, void *data, void *param);
  static bool mem_write_handler(kv_phy_address addr, unsigned len, void *data, void *param);
  static void timer_handler(void *this_ptr);
  static int64_t vga_param_handler(kv_param_c *param, int set, int64_t val);
  static uint32_t vbe_read_handler(void *this_ptr, uint32_t address, unsigned io_len);
  static void vbe_write_handler(void *this_ptr, uint32_t address, uint32_t value,
                                unsigned io_len);

  void init_iohandlers(kv_read_handler_t f_read, kv_write_handler_t f_write);
  void init_systemtimer(kv_timer_handler_t f_timer, param_event_handler f_param);
  uint32_t read(uint32_t address, unsigned io_len);
  void write(uint32_t address, uint32_t value, unsigned io_len, bool no_log);
  void update();
  void determine_screen_dimensions(unsigned *piHeight, unsigned *piWidth);

  struct {
    struct {
      uint32_t color_emulation;
      uint32_t enable_ram;
      uint8_t clock_select;
      uint32_t select_high_bank;
      uint32_t horiz_sync_pol;
      uint32_t vert_sync_pol;
    } misc_output;
    struct {
      uint8_t address;
      uint8_t reg[0x19];
      uint32_t write_protect;
    } CRTC;
    struct {
      uint32_t flip_flop;
      uint32_t address;
      uint32_t video_enabled;
      uint8_t palette_reg[16];
      uint8_t overscan_color;
      uint8_t color_plane_enable;
      uint8_t horiz_pel_panning;
      uint8_t color_select;
      struct {
        uint32_t graphics_alpha;
        uint32_t display_type;
        uint32_t enable_line_graphics;
        uint32_t blink_intensity;
        uint32_t pixel_panning_compat;
        uint32_t pixel_clock_select;
        uint32_t internal_palette_size;
      } mode_ctrl;
    } attribute_ctrl;
    struct {
      uint8_t write_data_register;
      uint8_t write_data_cycle;
      uint8_t read_data_register;
      uint8_t read_data_cycle;
      uint8_t dac_state;
      struct {
        uint8_t red, green, blue;
      } data[256];
      uint8_t mask;
    } pel;
    struct {
      uint8_t index;
      uint8_t set_reset;
      uint8_t enable_set_reset;
      uint8_t color_compare;
      uint8_t data_rotate;
      uint8_t raster_op;
      uint8_t read_map_select;
      uint8_t write_mode;
      uint32_t read_mode;
      uint32_t odd_even;
      uint32_t chain_odd_even;
      uint8_t shift_reg;
      uint32_t graphics_alpha;
      uint8_t memory_mapping;
      uint8_t color_dont_care;
      uint8_t bitmask;
      uint8_t latch[4];
    } graphics_ctrl;
    struct {
      uint8_t index;
      uint8_t map_mask;
      uint32_t reset1;
      uint32_t reset2;
      uint8_t reg1;
      uint8_t char_map_select;
      uint32_t extended_mem;
      uint32_t odd_even;
      uint32_t chain_four;
    } sequencer;
    uint32_t vga_enabled;
    uint32_t vga_mem_updated;
    unsigned x_tilesize;
    unsigned y_tilesize;
    uint32_t line_offset;
    uint32_t line_compare;
    uint32_t vertical_display_end;
    uint32_t blink_counter;
    bool vga_tile_updated[KV_VGA_X_TILES][KV_VGA_Y_TILES];
    uint8_t *memory;
    uint32_t memsize;
    uint8_t text_snapshot[KV_VGA_TEXT_SNAPSHOT_SIZE];
    uint8_t tile[KV_VGA_TILE_BYTES];
    uint16_t charmap_address;
    uint32_t x_dotclockdiv2;
    uint32_t y_doublescan;
    uint8_t last_bpp;
  } s;

  kv_vga_vbe_t vbe;
  int timer_id;
  uint32_t extension_init;
  uint32_t extension_checked;

  // The text screen of the last text update, for the compact snapshot.
  struct {
    unsigned rows, cols;
    uint16_t start_address;
    uint16_t line_offset;
  } last_text;

 protected:
  // Marks one tile, when it lies inside the grid.
  void mark_tile(unsigned xt, unsigned yt) {
    if (xt < KV_VGA_X_TILES && yt < KV_VGA_Y_TILES) s.vga_tile_updated[xt][yt] = true;
  }
  bool extension_direct() const { return vbe.enabled && vbe.bpp != 4; }
  // A byte of display memory for the update; 0 past the memory's end.
  uint8_t mem_at(uint64_t index) const {
    return index < s.memsize ? s.memory[index] : 0;
  }
  // Everything of init but the port handlers and the timer, which an
  // adapter built on this one chooses itself.
  void init_adapter();
  void allocate_plain_memory();
  // Plane 0 of the planar layout and the distance between planes; null when
  // the layout lies outside the memory.
  uint8_t *plane_base(size_t *stride);
  // The display extension's set-up: true when it claimed the adapter.
  bool init_vbe();
  void init_display();
  uint8_t read_port(uint32_t address);
  void write_port(uint32_t address, uint8_t value);
  void write_crtc(uint8_t value);
  void write_attribute(uint8_t value);
  void write_sequencer(uint8_t value);
  void write_graphics(uint8_t value);
  void reload_font();
  void redraw_all();
  bool update_direct();  // false when the display gives no pixel format
  void update_graphics();
  void update_text();
  // The display extension's memory: bank window or linear frame buffer.
  uint8_t vbe_mem_read(kv_phy_address addr);
  void vbe_mem_write(kv_phy_address addr, uint8_t value);
  uint16_t vbe_read(uint32_t address);
  void vbe_write(uint32_t address, uint16_t value);
  void vbe_enable(uint16_t value);
  void vbe_set_resolution(uint16_t *field, uint16_t value, unsigned max, const char *name);
  void vbe_mark_all();
  void register_vbe_state(kv_list_c *parent);
  unsigned vbe_id_reports = 0;     // identity writes reported so far
  unsigned vbe_write_reports = 0;  // writes past the memory reported so far

  uint8_t *snapshot_copy;  // compact rows x columns cells for the snapshot
  int blink_countdown;     // updates until the blink phase flips
  bool cs_visible;         // the blink phase: cursor and blinking text shown
};

// A colour field whose top boundary is bit `top`, moved to the host's
// position `shift` and kept by the host's mask.
inline uint32_t kv_vga_move_field(uint32_t value, unsigned top, unsigned shift,
                                  unsigned long mask) {
  uint32_t v = shift > top ? value << (shift - top) : value >> (top - shift);
  return v & (uint32_t)mask;
}

// One host pixel of `bytes` bytes in the host's byte order.
inline void kv_vga_put_host_pixel(uint8_t *out, uint32_t colour, unsigned bytes,
                                  bool little_endian) {
  if (little_endian) {
    for (unsigned i = 0; i < bytes; i++) out[i] = (uint8_t)(colour >> (8 * i));
  } else {
    for (unsigned i = 0; i < bytes; i++) out[i] = (uint8_t)(colour >> (8 * (bytes - 1 - i)));
  }
}

extern kv_vga_c *theVga;
void kv_vga_set_smf_pointer(kv_vga_c *vga);

// The display update's remembered screen.
extern unsigned old_iWidth, old_iHeight, old_MSL;

int libvga_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libvga_LTX_plugin_fini();

#endif
