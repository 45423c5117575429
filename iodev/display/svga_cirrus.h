// The Cirrus Logic SVGA adapter built on the standard VGA: the extension
// registers behind the VGA ports, the hidden DAC register, up to 4 MiB of
// video memory through two banked windows, the linear frame buffer and the
// register window of the CL-GD5446 PCI function, the BitBLT register block
// and the display mode. With another extension name the object is exactly
// the plain VGA.
#ifndef KV_IODEV_SVGA_CIRRUS_H
#define KV_IODEV_SVGA_CIRRUS_H

#include <cstdint>

#include "iodev/platform/pci.h"
#include "iodev/display/vga.h"

#define KV_CIRRUS_BUFFER_SIZE 0x400000
#define KV_CIRRUS_5446_MEMSIZE 0x400000
#define KV_CIRRUS_5430_MEMSIZE 0x200000
#define KV_CIRRUS_LFB_DECODE 0x400000
#define KV_CIRRUS_BAR0_SIZE 0x2000000
#define KV_CIRRUS_BAR1_SIZE 0x1000
#define KV_CIRRUS_BLT_BUFSIZE 8192
#define KV_CIRRUS_EXPAND_BUFSIZE 2048

class kv_svga_cirrus_c;

// One raster operation: (dst, src, dstpitch, srcpitch, width in bytes,
// height in lines).
typedef void (*kv_cirrus_rop_t)(uint8_t *dst, const uint8_t *src, int dstpitch, int srcpitch,
                                int width, int height);
typedef void (*kv_cirrus_blt_line_t)(kv_svga_cirrus_c *self);

struct kv_cirrus_bitblt_t {
  kv_cirrus_rop_t rop_handler;
  int pixelwidth;
  int bltwidth;
  int bltheight;
  int dstpitch;
  int srcpitch;
  uint8_t bltmode;
  uint8_t bltmodeext;
  uint8_t bltrop;
  uint8_t *dst;
  const uint8_t *src;
  uint32_t srcaddr;
  kv_cirrus_blt_line_t bitblt_ptr;
  uint8_t *memsrc_ptr;
  uint8_t *memsrc_endptr;
  int memsrc_needed;
  uint8_t *memdst_ptr;
  uint8_t *memdst_endptr;
  int memdst_bytesperline;
  int memdst_needed;
  uint8_t memsrc[KV_CIRRUS_BLT_BUFSIZE];
  uint8_t memdst[KV_CIRRUS_BLT_BUFSIZE];
};

class kv_svga_cirrus_c : public kv_vga_c, public kv_pci_device_stub_c {
 public:
  kv_svga_cirrus_c();
  virtual ~kv_svga_cirrus_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual void register_state() override;
  virtual void after_restore_state() override;
  virtual void redraw_area(unsigned x0, unsigned y0, unsigned width, unsigned height) override;
  virtual uint8_t mem_read(kv_phy_address addr) override;
  virtual void mem_write(kv_phy_address addr, uint8_t value) override;
  virtual void trigger_timer(void *this_ptr) override;

  virtual uint32_t pci_read_handler(uint8_t address, unsigned io_len) override;
  virtual void pci_write_handler(uint8_t address, uint32_t value, unsigned io_len) override;

  static uint32_t svga_read_handler(void *this_ptr, uint32_t address, unsigned io_len);
  static void svga_write_handler(void *this_ptr, uint32_t address, uint32_t value,
                                 unsigned io_len);
  static bool cirrus_mem_read_handler(kv_phy_address addr, unsigned len, void *data,
                                      void *param);
  static bool cirrus_mem_write_handler(kv_phy_address addr, unsigned len, void *data,
                                       void *param);
  static void svga_timer_handler(void *this_ptr);
  static int64_t svga_param_handler(kv_param_c *param, int set, int64_t val);

  uint8_t svga_mmio_blt_read(uint32_t offset);
  void svga_mmio_blt_write(uint32_t offset, uint8_t value);
  uint8_t svga_mmio_vga_read(uint32_t offset);
  void svga_mmio_vga_write(uint32_t offset, uint8_t value);

  void svga_modeupdate();
  void svga_update();
  void update_bank_ptr(unsigned bank);

  // The BitBLT engine.
  static kv_cirrus_rop_t svga_get_fwd_rop_handler(uint8_t rop);
  static kv_cirrus_rop_t svga_get_bkwd_rop_handler(uint8_t rop);
  void svga_bitblt();
  void svga_reset_bitblt();
  void svga_colorexpand(uint8_t *dst, const uint8_t *src, int count, int pixelwidth);
  void svga_asyncbitblt_next();
  void draw_hardware_cursor(unsigned xc, unsigned yc, unsigned w, unsigned h,
                            kv_svga_tileinfo_t *info);

  bool is_unlocked() const { return svga_unlock_special != 0; }
  bool banking_is_dual() const { return (control.reg[0x0B] & 0x01) != 0; }
  bool banking_granularity_is_16k() const { return (control.reg[0x0B] & 0x20) != 0; }
  bool cirrus_mode() const { return (sequencer.reg[0x07] & 0x01) != 0; }

  struct {
    uint8_t index;
    uint8_t reg[0x28];
  } crtc;
  struct {
    uint8_t index;
    uint8_t reg[0x20];
  } sequencer;
  struct {
    uint8_t index;
    uint8_t reg[0x3A];
    uint8_t shadow_reg0;
    uint8_t shadow_reg1;
  } control;
  struct {
    uint32_t lockindex;
    uint8_t data;
    uint8_t palette[48];
  } hidden_dac;

  uint32_t svga_unlock_special;
  uint32_t svga_needs_update_tile;
  uint32_t svga_needs_update_dispentire;
  uint32_t svga_needs_update_mode;
  uint32_t svga_xres, svga_yres;
  uint32_t svga_pitch;
  uint32_t svga_bpp;
  uint32_t svga_dispbpp;
  uint32_t bank_base[2];
  uint32_t bank_limit[2];
  uint8_t *disp_ptr;
  uint32_t pci_enabled;
  kv_cirrus_bitblt_t bitblt;
  struct {
    uint16_t x, y, size;
  } hw_cursor;
  struct {
    uint16_t x, y, w, h;
  } redraw;
  uint8_t pci_conf[256];
  kv_pci_rom_c pci_rom;  // the display BIOS behind register 0x30
  uint32_t pci_memaddr;
  uint32_t pci_mmioaddr;

 private:
  bool cirrus_configured() const;
  void svga_init_members();
  void svga_init_pcihandlers();
  void map_pci_windows(bool bar0, bool bar1);
  uint32_t svga_read(uint32_t address, unsigned io_len);
  void svga_write(uint32_t address, uint32_t value, unsigned io_len);
  uint8_t svga_read_crtc(uint32_t address, unsigned index);
  void svga_write_crtc(uint32_t address, unsigned index, uint8_t value);
  uint8_t svga_read_sequencer(uint32_t address, unsigned index);
  void svga_write_sequencer(uint32_t address, unsigned index, uint8_t value);
  uint8_t svga_read_control(uint32_t address, unsigned index);
  void svga_write_control(uint32_t address, unsigned index, uint8_t value);
  void cursor_changed(uint16_t old_x, uint16_t old_y, uint16_t old_size);
  // Video memory at a final offset: the extended write modes and the tile.
  void store_video_byte(uint32_t offset, uint8_t value);
  void mem_write_mode4and5_8bpp(unsigned mode, uint32_t offset, uint8_t value);
  void mem_write_mode4and5_16bpp(unsigned mode, uint32_t offset, uint8_t value);
  void mark_video_tile(uint32_t offset);
  uint32_t shifted_offset(uint32_t offset) const;
  // A CPU write while a CPU-to-video transfer collects its source.
  void feed_memsrc(uint8_t value);
  void gr31_write(uint8_t value);

  // The engine's steps and helpers.
  void svga_setup_bitblt_videotovideo(uint32_t dstaddr, uint32_t srcaddr);
  void svga_setup_bitblt_cputovideo(uint32_t dstaddr, uint32_t srcaddr);
  static void svga_simplebitblt(kv_svga_cirrus_c *self);
  static void svga_patterncopy(kv_svga_cirrus_c *self);
  static void svga_simplebitblt_memsrc(kv_svga_cirrus_c *self);
  static void svga_colorexpand_transp_memsrc(kv_svga_cirrus_c *self);
  static void svga_patterncopy_memsrc(kv_svga_cirrus_c *self);
  void svga_solidfill();
  void pattern_fill(const uint8_t *pattern);
  void expand_line_opaque(uint8_t *dst, const uint8_t *bits);
  unsigned expand_line_transparent(uint8_t *dst, const uint8_t *bits, unsigned nbytes);
  void blt_colours(uint8_t *fg, uint8_t *bg) const;
  void blt_skip(int *skip_bytes, int *skip_bits) const;
  // One ROP run of width bytes at dst (a pointer into video memory) from a
  // host source or, with src_in_vram, from video memory; every byte outside
  // the memory wraps modulo its size.
  void rop_run(uint8_t *dst, const uint8_t *src, bool src_in_vram, int width);
  uint8_t *vram_at(int64_t offset) const;
  uint8_t vram_byte(int64_t offset) const { return *vram_at(offset); }
  void blt_redraw();

  // Display update.
  void draw_tiles();
  uint8_t colour_expand_buf[KV_CIRRUS_EXPAND_BUFSIZE];  // one expanded line or piece
  uint8_t pattern_buf[256];                             // a wrapped copy of a pattern
  bool rop_backward = false;                            // rop_handler walks downward
};

extern kv_svga_cirrus_c *theSvga;

#endif
