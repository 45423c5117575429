// The Cirrus BitBLT engine: the sixteen raster operations forward and
// backward, video-to-video copies, pattern and solid fills, colour
// expansion, and CPU-to-video transfers fed by the processor's writes.
// Every byte the engine touches lies inside video memory: addresses past
// the end wrap modulo the memory size, as the chip's address counters do.
#include <cstring>

#include "iodev/display/svga_cirrus.h"

// Tests the log level before calling ldebug, so a disabled debug line costs one check and its
// arguments are not evaluated. It uses getonoff and ldebug unqualified and so needs a member
// context; the static blit routines below write the same test out through self.
#define SVGA_DEBUG(...)                                             \
  do {                                                              \
    if (getonoff(LOGLEV_DEBUG) != ACT_IGNORE) ldebug(__VA_ARGS__);  \
  } while (0)

// ------------------------------------------------------ raster operations

namespace {

// Walks bytes upwards, reading and writing one at a time. With overlapping areas the order decides
// the result: copying to an address one above the source would spread the first byte over the
// line, which is what the backward twin avoids.
template <class Op>
void rop_fwd(uint8_t *dst, const uint8_t *src, int dstpitch, int srcpitch, int width,
             int height) {
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) dst[x] = Op::apply(src[x], dst[x]);
    dst += dstpitch;
    src += srcpitch;
  }
}

// Here dst and src point at the last byte of the line, and x counts down from it. The pitches are
// added as they stand, so a walk up the rows needs negative ones.
template <class Op>
void rop_bkwd(uint8_t *dst, const uint8_t *src, int dstpitch, int srcpitch, int width,
              int height) {
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) dst[-x] = Op::apply(src[-x], dst[-x]);
    dst += dstpitch;
    src += srcpitch;
  }
}

// Makes one operation type and its two plain functions, whose common signature lets a table hold
// them. Operands are promoted to int, so the cast trims the result to a byte: ~0x0F becomes 0xF0.
// The void casts cover expressions that leave out s or d.
#define KV_CIRRUS_ROP(name, expr)                                        \
  struct op_##name {                                                     \
    static uint8_t apply(uint8_t s, uint8_t d) {                         \
      (void)s;                                                           \
      (void)d;                                                           \
      return (uint8_t)(expr);                                            \
    }                                                                    \
  };                                                                     \
  void bitblt_rop_fwd_##name(uint8_t *dst, const uint8_t *src, int dp, int sp, int w, int h) { \
    rop_fwd<op_##name>(dst, src, dp, sp, w, h);                          \
  }                                                                      \
  void bitblt_rop_bkwd_##name(uint8_t *dst, const uint8_t *src, int dp, int sp, int w, int h) { \
    rop_bkwd<op_##name>(dst, src, dp, sp, w, h);                         \
  }

KV_CIRRUS_ROP(0, 0x00)
KV_CIRRUS_ROP(src_and_dst, s & d)
KV_CIRRUS_ROP(nop, d)
KV_CIRRUS_ROP(src_and_notdst, s & ~d)
KV_CIRRUS_ROP(notdst, ~d)
KV_CIRRUS_ROP(src, s)
KV_CIRRUS_ROP(1, 0xFF)
KV_CIRRUS_ROP(notsrc_and_dst, ~s & d)
KV_CIRRUS_ROP(src_xor_dst, s ^ d)
KV_CIRRUS_ROP(src_or_dst, s | d)
KV_CIRRUS_ROP(notsrc_or_notdst, ~s | ~d)
KV_CIRRUS_ROP(src_notxor_dst, ~(s ^ d))
KV_CIRRUS_ROP(src_or_notdst, s | ~d)
KV_CIRRUS_ROP(notsrc, ~s)
KV_CIRRUS_ROP(notsrc_or_dst, ~s | d)
KV_CIRRUS_ROP(notsrc_and_notdst, ~(s | d))

struct rop_entry_t {
  // The value of graphics register 0x32 that selects this operation.
  uint8_t code;
  kv_cirrus_rop_t fwd, bkwd;
};

#define KV_ROP_ENTRY(code, name) {code, bitblt_rop_fwd_##name, bitblt_rop_bkwd_##name}
// The codes are sparse, so the table is searched and not indexed. A code that is not listed ends
// in the nop handler of the two lookup methods.
const rop_entry_t rop_table[] = {
    KV_ROP_ENTRY(0x00, 0),
    KV_ROP_ENTRY(0x05, src_and_dst),
    KV_ROP_ENTRY(0x06, nop),
    KV_ROP_ENTRY(0x09, src_and_notdst),
    KV_ROP_ENTRY(0x0B, notdst),
    KV_ROP_ENTRY(0x0D, src),
    KV_ROP_ENTRY(0x0E, 1),
    KV_ROP_ENTRY(0x50, notsrc_and_dst),
    KV_ROP_ENTRY(0x59, src_xor_dst),
    KV_ROP_ENTRY(0x6D, src_or_dst),
    KV_ROP_ENTRY(0x90, notsrc_or_notdst),
    KV_ROP_ENTRY(0x95, src_notxor_dst),
    KV_ROP_ENTRY(0xAD, src_or_notdst),
    KV_ROP_ENTRY(0xD0, notsrc),
    KV_ROP_ENTRY(0xD6, notsrc_or_dst),
    KV_ROP_ENTRY(0xDA, notsrc_and_notdst),
};

const rop_entry_t *find_rop(uint8_t code) {
  for (const rop_entry_t &e : rop_table)
    if (e.code == code) return &e;
  return nullptr;
}

}  // namespace

// Never returns null: an unknown code is logged and gets nop, which writes back the destination
// unchanged. That matters because svga_asyncbitblt_next takes a null handler as the sign that no
// blit is active.
kv_cirrus_rop_t kv_svga_cirrus_c::svga_get_fwd_rop_handler(uint8_t rop) {
  const rop_entry_t *e = find_rop(rop);
  if (e) return e->fwd;
  if (theSvga) theSvga->error("unknown ROP %02x", (unsigned)rop);
  return bitblt_rop_fwd_nop;
}

kv_cirrus_rop_t kv_svga_cirrus_c::svga_get_bkwd_rop_handler(uint8_t rop) {
  const rop_entry_t *e = find_rop(rop);
  if (e) return e->bkwd;
  if (theSvga) theSvga->error("unknown ROP %02x", (unsigned)rop);
  return bitblt_rop_bkwd_nop;
}

// ---------------------------------------------------------- helpers

uint8_t *kv_svga_cirrus_c::vram_at(int64_t offset) const {
  // Signed 64-bit arithmetic lets callers step below zero or past the end. The remainder keeps the
  // sign of the offset, hence the correction: -1 stays -1 and then becomes memsize - 1. The memory
  // size must not be zero.
  const int64_t m = s.memsize;
  offset %= m;
  if (offset < 0) offset += m;
  return s.memory + offset;
}

// Draws one line of width bytes through the current raster operation. In a backward blit dst, and
// src when it lies in video memory, name the last byte of the line; a host source is passed by its
// first byte in both directions.
void kv_svga_cirrus_c::rop_run(uint8_t *dst, const uint8_t *src, bool src_in_vram, int width) {
  if (width <= 0) return;
  const bool back = rop_backward;
  const int64_t m = s.memsize;
  const int64_t d = dst - s.memory;
  // The lowest offset touched, whichever way the walk goes. Backward from d = 5 with width 10 it
  // is -4, so the line crosses the start of memory and must take the wrapping path.
  const int64_t dlo = back ? d - (width - 1) : d;
  bool inside = dlo >= 0 && dlo + width <= m;
  int64_t so = 0;
  if (src_in_vram) {
    so = src - s.memory;
    const int64_t slo = back ? so - (width - 1) : so;
    inside = inside && slo >= 0 && slo + width <= m;
  }
  // A backward walk over a host source reads it from its last byte down,
  // so that it stays inside the source.
  const uint8_t *hsrc = (!src_in_vram && back) ? src + width - 1 : src;
  // The handler does not wrap addresses itself, so it may take the line in one call only if both
  // spans lie inside memory. With a height of 1 the pitches are unused and passed as 0.
  if (inside) {
    bitblt.rop_handler(dst, src_in_vram ? src : hsrc, 0, 0, width, 1);
    return;
  }
  // One byte per call, with every video memory address wrapped separately. The sign of step keeps
  // the same order as the fast path, so overlapping copies give the same result on both.
  for (int i = 0; i < width; i++) {
    const int64_t step = back ? -i : i;
    const uint8_t *sp = src_in_vram ? vram_at(so + step) : hsrc + step;
    bitblt.rop_handler(vram_at(d + step), sp, 0, 0, 1, 1);
  }
}

// Gathers the two colours lowest byte first, so that copying the first pixelwidth bytes gives a
// pixel at every depth. The lowest bytes come from the shadow registers, not from control.reg.
void kv_svga_cirrus_c::blt_colours(uint8_t *fg, uint8_t *bg) const {
  fg[0] = control.shadow_reg1;
  fg[1] = control.reg[0x11];
  fg[2] = control.reg[0x13];
  fg[3] = control.reg[0x15];
  bg[0] = control.shadow_reg0;
  bg[1] = control.reg[0x10];
  bg[2] = control.reg[0x12];
  bg[3] = control.reg[0x14];
}

void kv_svga_cirrus_c::blt_skip(int *skip_bytes, int *skip_bits) const {
  // At three bytes per pixel the register counts bytes, otherwise pixels. With a value of 6, a
  // 24-bit blit skips 6 bytes and 2 bits; with a value of 3, a 16-bit blit skips 3 bits and 6
  // bytes.
  if (bitblt.pixelwidth == 3) {
    *skip_bytes = control.reg[0x2F] & 0x1F;
    *skip_bits = *skip_bytes / 3;
  } else {
    *skip_bits = control.reg[0x2F] & 7;
    *skip_bytes = bitblt.pixelwidth * *skip_bits;
  }
}

// Relies on the rectangle that svga_bitblt worked out at the start, which svga_reset_bitblt leaves
// alone, so it may be called before or after the reset.
void kv_svga_cirrus_c::blt_redraw() {
  // Without a destination pitch no rectangle is known: the whole screen.
  if (!bitblt.dstpitch)
    redraw_area(0, 0, svga_xres, svga_yres);
  else
    redraw_area(redraw.x, redraw.y, redraw.w, redraw.h);
}

// Writes count * pixelwidth bytes, for which dst must have room; both colours are written, with no
// raster operation applied.
void kv_svga_cirrus_c::svga_colorexpand(uint8_t *dst, const uint8_t *src, int count,
                                        int pixelwidth) {
  SVGA_DEBUG("svga_cirrus: COLOR EXPAND");
  uint8_t fg[4], bg[4];
  blt_colours(fg, bg);
  for (int i = 0; i < count; i++) {
    // The leftmost pixel is the top bit: pixel 10 is found in src[1] under mask 0x20.
    const bool set = src[i >> 3] & (0x80 >> (i & 7));
    memcpy(dst + i * pixelwidth, set ? fg : bg, (size_t)pixelwidth);
  }
}

// An opaque expanded line from bits, drawn from the skip on in pieces of
// the working buffer. A width that is no multiple of the pixel width takes
// its last bytes from one more pixel.
void kv_svga_cirrus_c::expand_line_opaque(uint8_t *dst, const uint8_t *bits) {
  const int pw = bitblt.pixelwidth;
  int skip_bytes, skip_bits;
  blt_skip(&skip_bytes, &skip_bits);
  // Rounded up: 7 bytes at 2 bytes per pixel make 4 pixels, the last one cut by b1 below.
  const int total = (bitblt.bltwidth + pw - 1) / pw;
  // A multiple of eight pixels, so that each piece starts on a whole byte of bits and bits + p0 /
  // 8 is exact.
  const int chunk = (KV_CIRRUS_EXPAND_BUFSIZE / pw) & ~7;
  for (int p0 = 0; p0 < total; p0 += chunk) {
    const int count = total - p0 < chunk ? total - p0 : chunk;
    // The piece is expanded whole, then trimmed to the part between the skip and the line's width.
    // A piece that lies wholly within the skip is passed over.
    const int b0 = p0 * pw > skip_bytes ? p0 * pw : skip_bytes;
    const int end = (p0 + count) * pw;
    const int b1 = end < bitblt.bltwidth ? end : bitblt.bltwidth;
    if (b1 <= b0) continue;
    svga_colorexpand(colour_expand_buf, bits + p0 / 8, count, pw);
    rop_run(vram_at((dst - s.memory) + b0), colour_expand_buf + (b0 - p0 * pw), false, b1 - b0);
  }
}

// A transparent expanded line from nbytes of bits: set bits draw the colour.
// Returns the bytes of bits the line took.
unsigned kv_svga_cirrus_c::expand_line_transparent(uint8_t *dst, const uint8_t *bits,
                                               unsigned nbytes) {
  const int pw = bitblt.pixelwidth;
  int skip_bytes, skip_bits;
  blt_skip(&skip_bytes, &skip_bits);
  uint8_t fg[4], bg[4];
  blt_colours(fg, bg);
  // Inversion swaps both the colour and the sense of the bits: clear bits then draw the background
  // colour and set bits leave the destination alone.
  const bool invert = bitblt.bltmodeext & 0x02;
  const uint8_t *colour = invert ? bg : fg;
  const uint8_t flip = invert ? 0xFF : 0x00;
  unsigned next = 0;
  // Beyond nbytes the bits read as zero after the flip, so a source that is too short draws
  // nothing, inverted or not.
  uint8_t b = next < nbytes ? bits[next] ^ flip : 0;
  next++;
  unsigned mask = 0x80 >> skip_bits;
  const int64_t d = dst - s.memory;
  for (int x = skip_bytes; x < bitblt.bltwidth; x += pw) {
    // The mask has run out after the last bit of a byte, so the next byte is taken when a further
    // pixel needs it, not earlier. A line of 16 pixels without skip takes 2 bytes, one of 20 takes
    // 3.
    if (!mask) {
      b = next < nbytes ? bits[next] ^ flip : 0;
      next++;
      mask = 0x80;
    }
    if (b & mask) rop_run(vram_at(d + x), colour, false, pw);
    mask >>= 1;
  }
  return next;
}

// ------------------------------------------------------------- start

void kv_svga_cirrus_c::gr31_write(uint8_t value) {
  const uint8_t old = control.reg[0x31];
  // Stored before the blit starts, because svga_reset_bitblt clears bits in this register; storing
  // it afterwards would bring them back.
  control.reg[0x31] = value;
  // Bit 0x04 going from set to clear aborts a blit, and this takes precedence over a start in the
  // same write.
  if ((old & 0x04) && !(value & 0x04)) {
    svga_reset_bitblt();
    return;
  }
  // Only a rising 0x02 starts a blit. Bit 0x01 then stays set until svga_reset_bitblt, which for a
  // CPU transfer comes after its last source line.
  if (!(old & 0x02) && (value & 0x02)) {
    control.reg[0x31] |= 0x01;
    svga_bitblt();
  }
}

void kv_svga_cirrus_c::svga_bitblt() {
  const uint8_t *gr = control.reg;
  auto &b = bitblt;
  // The registers hold the size less one: 0 means one byte or one line, 0x1FFF means 8192. The
  // width is in bytes, not pixels.
  b.bltwidth = ((gr[0x20] | (gr[0x21] << 8)) & 0x1FFF) + 1;
  b.bltheight = ((gr[0x22] | (gr[0x23] << 8)) & 0x1FFF) + 1;
  b.dstpitch = (gr[0x24] | (gr[0x25] << 8)) & 0x1FFF;
  b.srcpitch = (gr[0x26] | (gr[0x27] << 8)) & 0x1FFF;
  b.bltmode = gr[0x30];
  b.bltmodeext = gr[0x33];
  b.bltrop = gr[0x32];
  const uint32_t dstaddr =
      ((uint32_t)gr[0x28] | (uint32_t)gr[0x29] << 8 | (uint32_t)gr[0x2A] << 16 |
       (uint32_t)gr[0x2B] << 24) % s.memsize;
  // Register 0x2F serves twice: as the top byte of this address and as the skip count read by
  // blt_skip.
  const uint32_t srcaddr =
      ((uint32_t)gr[0x2C] | (uint32_t)gr[0x2D] << 8 | (uint32_t)gr[0x2E] << 16 |
       (uint32_t)gr[0x2F] << 24) % s.memsize;
  // Kept because pattern_fill takes the first pattern line from its low three bits.
  b.srcaddr = srcaddr;

  const uint32_t bytes = svga_bpp >= 8 ? svga_bpp / 8 : 1;
  const uint32_t d = dstaddr - (uint32_t)(disp_ptr - s.memory);
  redraw.y = b.dstpitch ? (uint16_t)(d / (uint32_t)b.dstpitch) : 0;
  redraw.x = b.dstpitch ? (uint16_t)((d % (uint32_t)b.dstpitch) / bytes) : 0;
  redraw.w = (uint16_t)(b.bltwidth / bytes);
  redraw.h = (uint16_t)b.bltheight;

  SVGA_DEBUG("BLT: src:0x%08x,dst 0x%08x,block %ux%u,mode 0x%02x,ROP 0x%02x",
             (unsigned)srcaddr, (unsigned)dstaddr, (unsigned)b.bltwidth, (unsigned)b.bltheight,
             (unsigned)b.bltmode, (unsigned)b.bltrop);
  SVGA_DEBUG("BLT: srcpitch:0x%08x,dstpitch 0x%08x,modeext 0x%02x,writemask 0x%02x",
             (unsigned)b.srcpitch, (unsigned)b.dstpitch, (unsigned)b.bltmodeext,
             (unsigned)gr[0x2F]);

  // Bits 4 and 5 hold the pixel width less one, giving 1 to 4 bytes. They are then cleared from
  // bltmode, since the blit routines compare the remaining mode bits with exact values.
  b.pixelwidth = ((b.bltmode >> 4) & 3) + 1;
  b.bltmode &= (uint8_t)~0x30;

  if ((b.bltmode & 0x06) == 0x06) {
    error("BLT: memory-to-memory copy is requested, ROP %02x", (unsigned)b.bltrop);
    svga_reset_bitblt();
    return;
  }
  // A solid fill needs 0x80 and 0x40 set with 0x08 and 0x02 clear. It is tested before the
  // direction bit, so it runs forward with the positive pitch whatever that bit says.
  if ((b.bltmodeext & 0x04) && (b.bltmode & 0xCA) == 0xC0) {
    b.rop_handler = svga_get_fwd_rop_handler(b.bltrop);
    rop_backward = false;
    b.dst = s.memory + dstaddr;
    svga_solidfill();
    svga_reset_bitblt();
    return;
  }
  // The addresses name the last byte of the rectangle, so negated pitches walk its lines from the
  // bottom up.
  if (b.bltmode & 0x01) {
    b.dstpitch = -b.dstpitch;
    b.srcpitch = -b.srcpitch;
    b.rop_handler = svga_get_bkwd_rop_handler(b.bltrop);
    rop_backward = true;
    // The rectangle ends at the last byte: it includes that column and line.
    const int x = (int)redraw.x - (int)redraw.w + 1, y = (int)redraw.y - (int)redraw.h + 1;
    redraw.x = (uint16_t)(x > 0 ? x : 0);
    redraw.y = (uint16_t)(y > 0 ? y : 0);
  } else {
    b.rop_handler = svga_get_fwd_rop_handler(b.bltrop);
    rop_backward = false;
  }
  SVGA_DEBUG("BLT redraw: x = %d, y = %d, w = %d, h = %d", redraw.x, redraw.y, redraw.w,
             redraw.h);
  // A CPU transfer is merely prepared here and proceeds as bytes reach feed_memsrc. A
  // video-to-video blit is finished before the call returns.
  if (b.bltmode & 0x04) {
    svga_setup_bitblt_cputovideo(dstaddr, srcaddr);
  } else if (!(b.bltmode & 0x02)) {
    svga_setup_bitblt_videotovideo(dstaddr, srcaddr);
  } else {
    error("BLT: MEMSYSDEST is not implemented");
    b.bltmode &= (uint8_t)~0x02;
  }
}

// The record's working fields: idle, nothing collected.
void kv_svga_cirrus_c::svga_reset_bitblt() {
  // The mask clears 0x01, 0x02 and 0x10. With 0x02 gone, the next write that sets it counts as a
  // rising edge and can start another blit. The null memsrc_ptr makes feed_memsrc drop further
  // bytes.
  control.reg[0x31] &= 0xEC;
  bitblt.rop_handler = nullptr;
  bitblt.dst = nullptr;
  bitblt.src = nullptr;
  bitblt.memsrc_ptr = bitblt.memsrc_endptr = nullptr;
  bitblt.memdst_ptr = bitblt.memdst_endptr = nullptr;
  bitblt.memsrc_needed = 0;
  bitblt.memdst_needed = 0;
}

// --------------------------------------------------- video to video

void kv_svga_cirrus_c::svga_setup_bitblt_videotovideo(uint32_t dstaddr, uint32_t srcaddr) {
  auto &b = bitblt;
  b.dst = s.memory + dstaddr;
  if (b.bltmode & 0x40) {
    // The pattern, wrapped at the end of memory, in a buffer of its own.
    const uint32_t base = srcaddr & ~7u;
    // Working from a copy also keeps the pattern intact if the destination covers it. The base is
    // rounded down to 8 bytes because the low address bits select the starting line.
    for (unsigned i = 0; i < sizeof(pattern_buf); i++) pattern_buf[i] = vram_byte((int64_t)base + i);
    b.src = pattern_buf;
    b.bitblt_ptr = svga_patterncopy;
  } else {
    b.src = s.memory + srcaddr;
    b.bitblt_ptr = svga_simplebitblt;
  }
  b.bitblt_ptr(this);
  svga_reset_bitblt();
  blt_redraw();
}

void kv_svga_cirrus_c::svga_simplebitblt(kv_svga_cirrus_c *self) {
  auto &b = self->bitblt;
  if (!(b.bltmode & 0x80)) {
    // Apart from the direction bit no mode bit may be left for a plain copy; 0x08 without 0x80
    // ends here.
    if (b.bltmode > 1) {
      self->error("SIMPLE BLT: unknown bltmode %02x", (unsigned)b.bltmode);
      return;
    }
    if (self->getonoff(LOGLEV_DEBUG) != ACT_IGNORE) self->ldebug("svga_cirrus: BITBLT");
    // Positions are kept as offsets, not pointers, since adding pitches may carry them outside
    // memory; vram_at wraps them for each line.
    int64_t d = b.dst - self->s.memory, so = b.src - self->s.memory;
    for (int y = 0; y < b.bltheight; y++) {
      self->rop_run(self->vram_at(d), self->vram_at(so), true, b.bltwidth);
      d += b.dstpitch;
      so += b.srcpitch;
    }
    return;
  }
  // Colour expansion: the source bits come from video memory, one new byte
  // at the start of each line.
  const int pw = b.pixelwidth;
  const int n = b.bltwidth / pw;
  const unsigned line_bytes = (unsigned)(n + 7) / 8;
  // Room for the partial last pixel and one spare byte. At 20 bytes wide and 2 bytes per pixel,
  // line_bytes is 2 and fetch is 3. The widest line, 8192 one-byte pixels, fetches 1025 bytes,
  // which bits must hold.
  const unsigned fetch = (unsigned)((b.bltwidth + pw - 1) / pw + 7) / 8 + 1;
  uint8_t bits[KV_CIRRUS_BLT_BUFSIZE / 8 + 2];
  int64_t so = b.src - self->s.memory;
  int64_t d = b.dst - self->s.memory;
  for (int y = 0; y < b.bltheight; y++) {
    for (unsigned i = 0; i < fetch; i++) bits[i] = self->vram_byte(so + i);
    if (b.bltmode & 0x08) {
      // The transparent routine reports how many bytes it took, and the source advances by that;
      // the opaque one advances by line_bytes, the whole pixels rounded up to bytes.
      so += self->expand_line_transparent(self->vram_at(d), bits, fetch);
    } else {
      self->expand_line_opaque(self->vram_at(d), bits);
      so += line_bytes;
    }
    d += b.dstpitch;
  }
}

void kv_svga_cirrus_c::svga_patterncopy(kv_svga_cirrus_c *self) {
  self->pattern_fill(self->bitblt.src);
}

// Repeats an 8 by 8 pattern over the rectangle. A monochrome pattern has one byte per line and is
// either drawn bit by bit when transparent, or expanded to colour first and then drawn as a colour
// pattern.
void kv_svga_cirrus_c::pattern_fill(const uint8_t *pattern) {
  auto &b = bitblt;
  const int pw = b.pixelwidth;
  int skip_bytes, skip_bits;
  blt_skip(&skip_bytes, &skip_bits);
  unsigned patline = b.srcaddr & 7;
  int64_t line = b.dst - s.memory;
  // Lines of a 24-bit colour pattern lie 32 bytes apart although 24 are used. An expanded pattern
  // has no such gap, so line_len is set again after expansion.
  int line_len = pw == 3 ? 32 : pw * 8;
  if (b.bltmode & 0x80) {
    if (b.bltmode & 0x08) {
      uint8_t fg[4], bg[4];
      blt_colours(fg, bg);
      const bool invert = b.bltmodeext & 0x02;
      const uint8_t *colour = invert ? bg : fg;
      for (int y = 0; y < b.bltheight; y++) {
        const uint8_t bits = (uint8_t)(pattern[patline] ^ (invert ? 0xFF : 0x00));
        unsigned mask = 0x80u >> skip_bits;
        for (int x = skip_bytes; x < b.bltwidth; x += pw) {
          // Starts again at the top bit of the same byte, which repeats the pattern every eight
          // pixels.
          if (!mask) mask = 0x80;
          if (bits & mask) rop_run(vram_at(line + x), colour, false, pw);
          mask >>= 1;
        }
        patline = (patline + 1) & 7;
        line += b.dstpitch;
      }
      return;
    }
    // All 64 pixels are expanded at once, up to 256 bytes at 4 bytes per pixel. Clearing 0x80
    // afterwards lets the mode pass the check below.
    svga_colorexpand(colour_expand_buf, pattern, 64, pw);
    pattern = colour_expand_buf;
    b.bltmode &= (uint8_t)~0x80;
    line_len = pw * 8;
  }
  // Bits other than 0x40 are refused here, so a backward pattern blit that is opaque or in colour
  // draws nothing.
  if (b.bltmode & (uint8_t)~0x40) {
    error("PATTERNCOPY: unknown bltmode %02x", (unsigned)b.bltmode);
    return;
  }
  SVGA_DEBUG("svga_cirrus: PATTERN COPY");
  for (int y = 0; y < b.bltheight; y++) {
    const uint8_t *row = pattern + patline * line_len;
    // The pattern column follows x from the rectangle's left edge, so the skip omits pixels
    // without shifting the pattern. At 2 bytes per pixel, x = 18 takes bytes 2 and 3 of the row.
    for (int x = skip_bytes; x < b.bltwidth; x += pw)
      rop_run(vram_at(line + x), row + (x % (pw * 8)), false, pw);
    patline = (patline + 1) & 7;
    line += b.dstpitch;
  }
}

void kv_svga_cirrus_c::svga_solidfill() {
  SVGA_DEBUG("BLT: SOLIDFILL");
  auto &b = bitblt;
  uint8_t fg[4], bg[4];
  blt_colours(fg, bg);
  int64_t line = b.dst - s.memory;
  const int pw = b.pixelwidth;
  // The loops write whole pixels, so the bounds test must use the width rounded up: 7 bytes at 2
  // per pixel write 8.
  const int span = (b.bltwidth + pw - 1) / pw * pw;
  for (int y = 0; y < b.bltheight; y++) {
    // Tested for each line, because adding the pitch can carry a later one past the end of memory;
    // such a line goes through rop_run, which wraps it.
    if (line >= 0 && line + span <= (int64_t)s.memsize) {
      uint8_t *p = s.memory + line;
      for (int x = 0; x < b.bltwidth; x += pw) b.rop_handler(p + x, fg, 0, 0, pw, 1);
    } else {
      for (int x = 0; x < b.bltwidth; x += pw) rop_run(vram_at(line + x), fg, false, pw);
    }
    line += b.dstpitch;
  }
  blt_redraw();
}

// ---------------------------------------------------- CPU to video

void kv_svga_cirrus_c::svga_setup_bitblt_cputovideo(uint32_t dstaddr, uint32_t) {
  auto &b = bitblt;
  b.dst = s.memory + dstaddr;
  b.src = nullptr;
  b.memsrc_ptr = b.memsrc;
  // Cleared because svga_simplebitblt_memsrc compares the whole mode with 0x80 and 0x00.
  b.bltmode &= (uint8_t)~0x04;
  int line_len;
  const bool pattern = b.bltmode & 0x40;
  if (pattern) {
    // A pattern is collected whole before anything is drawn: 8 bytes if monochrome, or 64 pixels,
    // which is 128 bytes at 2 bytes per pixel.
    line_len = (b.bltmode & 0x80) ? 8 : b.pixelwidth * 64;
    b.bitblt_ptr = svga_patterncopy_memsrc;
  } else if (b.bltmode & 0x80) {
    const int n = b.bltwidth / b.pixelwidth;
    line_len = (n + 7) / 8;
    // Source lines are padded to four bytes if this bit asks for it: 20 pixels need 3 bytes of
    // bits and are sent as 4. Colour lines below are padded in any case, 5 bytes to 8.
    if (b.bltmodeext & 0x01) line_len = (line_len + 3) & ~3;
    b.bitblt_ptr = (b.bltmode & 0x08) ? svga_colorexpand_transp_memsrc : svga_simplebitblt_memsrc;
  } else {
    line_len = (b.bltwidth + 3) & ~3;
    b.bitblt_ptr = svga_simplebitblt_memsrc;
  }
  if (line_len <= 0) {
    // Narrower than one pixel: no source to wait for, nothing to draw.
    svga_reset_bitblt();
    return;
  }
  // From here on srcpitch is the length of one collected source unit and no longer the register's
  // value; svga_asyncbitblt_next counts down by it.
  b.srcpitch = line_len;
  b.memsrc_endptr = b.memsrc + line_len;
  b.memsrc_needed = pattern ? line_len : line_len * b.bltheight;
}

// Takes one byte written by the processor. A null pointer means no transfer is waiting, and the
// byte is dropped. When the line or pattern is complete, it is drawn at once, before another byte
// is accepted.
void kv_svga_cirrus_c::feed_memsrc(uint8_t value) {
  auto &b = bitblt;
  if (!b.memsrc_ptr || b.memsrc_ptr >= b.memsrc + sizeof(b.memsrc)) {
    svga_reset_bitblt();
    return;
  }
  *b.memsrc_ptr++ = value;
  if (b.memsrc_ptr >= b.memsrc_endptr) svga_asyncbitblt_next();
}

void kv_svga_cirrus_c::svga_asyncbitblt_next() {
  auto &b = bitblt;
  if (!b.bitblt_ptr || !b.rop_handler) {
    svga_reset_bitblt();
    return;
  }
  b.bitblt_ptr(this);
  // One call has filled the whole rectangle and marked it for redraw, so there is no next line to
  // wait for.
  if (b.bltmode & 0x40) {
    svga_reset_bitblt();
    return;
  }
  // A plain blit 10 bytes wide and 3 lines high has 12-byte source lines and needs 36 bytes; the
  // count goes 24, 12, 0, and at 0 the rectangle is redrawn and the engine goes idle.
  b.memsrc_needed -= b.srcpitch;
  b.dst = vram_at((b.dst - s.memory) + b.dstpitch);
  if (b.memsrc_needed > 0) {
    b.memsrc_ptr = b.memsrc;
  } else {
    blt_redraw();
    svga_reset_bitblt();
  }
}

void kv_svga_cirrus_c::svga_simplebitblt_memsrc(kv_svga_cirrus_c *self) {
  auto &b = self->bitblt;
  if (self->getonoff(LOGLEV_DEBUG) != ACT_IGNORE) self->ldebug("svga_cirrus: BLT, cpu-to-video");
  // Draws the one line just collected; svga_asyncbitblt_next moves dst on. A plain copy uses
  // bltwidth bytes and ignores the padding.
  if (b.bltmode == 0x80)
    self->expand_line_opaque(b.dst, b.memsrc);
  else if (b.bltmode == 0x00)
    self->rop_run(b.dst, b.memsrc, false, b.bltwidth);
  else
    self->error("cpu-to-video BLT: unknown bltmode %02x", (unsigned)b.bltmode);
}

void kv_svga_cirrus_c::svga_colorexpand_transp_memsrc(kv_svga_cirrus_c *self) {
  auto &b = self->bitblt;
  if (self->getonoff(LOGLEV_DEBUG) != ACT_IGNORE) self->ldebug("BLT, cpu-to-video, transparent");
  // The returned count is not needed: the next line starts afresh at the beginning of memsrc.
  self->expand_line_transparent(b.dst, b.memsrc, (unsigned)b.srcpitch);
}

void kv_svga_cirrus_c::svga_patterncopy_memsrc(kv_svga_cirrus_c *self) {
  auto &b = self->bitblt;
  self->info("svga_patterncopy_memsrc() - not tested");
  b.src = b.memsrc;
  self->pattern_fill(b.memsrc);
  b.memsrc_needed = 0;
  self->blt_redraw();
}
