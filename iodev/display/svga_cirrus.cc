// The Cirrus adapter's plugin entry, life cycle, extension registers behind
// the VGA ports, hidden DAC, display mode and saved state.
#include "iodev/display/svga_cirrus.h"

#include <cstring>

#include "gui/paramtree.h"
#include "gui/siminterface.h"

// Sits in front of the standard VGA port handlers: the static handlers split word accesses into
// bytes, and the register methods keep Cirrus copies while passing the standard registers on to
// the base class. Register writes mostly just set flags; the timer later turns these into a new
// mode, a full redraw or a tile redraw, in that order. Bit 0 of sequencer register 0x07 decides
// whether the Cirrus or the VGA drawing path runs. The static handlers reach the object through
// this pointer, so it must be set before ports or timers are registered.
kv_svga_cirrus_c *theSvga = nullptr;

// Debug lines are built only when someone listens.
#define SVGA_DEBUG(...)                                             \
  do {                                                              \
    if (getonoff(LOGLEV_DEBUG) != ACT_IGNORE) ldebug(__VA_ARGS__);  \
  } while (0)

namespace {

// A missing simulator interface, parameter or string counts as another extension, which leaves the
// adapter a plain VGA.
bool extension_is_cirrus() {
  kv_param_string_c *p = SIM ? SIM->get_param_string("display.vga_extension") : nullptr;
  return p && p->getptr() && !strcmp(p->getptr(), "cirrus");
}

kv_param_num_c *interval_param() {
  return SIM ? SIM->get_param_num("display.vga_update_interval") : nullptr;
}

}  // namespace

// ------------------------------------------------------------- plugin

int libvga_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  // One VGA at a time: if another is already installed, nothing is created and theSvga stays as it
  // is.
  if (theVga) return 0;
  kv_svga_cirrus_c *svga = new kv_svga_cirrus_c();
  theSvga = svga;
  kv_vga_set_smf_pointer(svga);
  kv_devices.pluginVgaDevice = svga;
  pluginRegisterDeviceDevmodel(plugin, type, svga, "vga");
  return 0;
}

void libvga_LTX_plugin_fini() {
  if (!theSvga) return;
  // The device table gets its stub back before the delete, so it does not keep a pointer to a
  // destroyed adapter. A table entry that belongs to another device is left alone.
  if (kv_devices.pluginVgaDevice == theSvga) kv_devices.pluginVgaDevice = &kv_devices.stubVga;
  delete theSvga;
  theSvga = nullptr;
  theVga = nullptr;
}

// ------------------------------------------------------- construction

kv_svga_cirrus_c::kv_svga_cirrus_c() : kv_vga_c() {
  put("CLVGA");
  memset(&crtc, 0, sizeof(crtc));
  memset(&sequencer, 0, sizeof(sequencer));
  memset(&control, 0, sizeof(control));
  memset(&hidden_dac, 0, sizeof(hidden_dac));
  svga_unlock_special = 0;
  svga_needs_update_tile = svga_needs_update_dispentire = svga_needs_update_mode = 0;
  svga_xres = 640;
  svga_yres = 480;
  svga_pitch = 640;
  svga_bpp = 8;
  svga_dispbpp = 8;
  // Zero limits mean that no bank is open until the bank registers are written.
  bank_base[0] = bank_base[1] = bank_limit[0] = bank_limit[1] = 0;
  disp_ptr = nullptr;
  pci_enabled = 0;
  memset(&bitblt, 0, sizeof(bitblt));
  memset(&hw_cursor, 0, sizeof(hw_cursor));
  memset(&redraw, 0, sizeof(redraw));
  memset(pci_conf, 0, sizeof(pci_conf));
  // Zero stands for a window that is not mapped; the destructor relies on it to decide what to
  // unregister.
  pci_memaddr = pci_mmioaddr = 0;
}

kv_svga_cirrus_c::~kv_svga_cirrus_c() {
  ldebug("Exit");
  // The range and handlers must describe the mapped window, since memory accesses would otherwise
  // still be sent to a destroyed object.
  if (pci_memaddr)
    kv_mem.unregisterMemoryHandlers(this, cirrus_mem_read_handler, cirrus_mem_write_handler,
                                    pci_memaddr,
                                    (kv_phy_address)pci_memaddr + KV_CIRRUS_BAR0_SIZE - 1);
  if (pci_mmioaddr)
    kv_mem.unregisterMemoryHandlers(this, cirrus_mem_read_handler, cirrus_mem_write_handler,
                                    pci_mmioaddr,
                                    (kv_phy_address)pci_mmioaddr + KV_CIRRUS_BAR1_SIZE - 1);
  kv_param_num_c *interval = interval_param();
  // The handler is removed just when it is the Cirrus one. In plain VGA mode init() installs the
  // base class's handler, which is not touched here.
  if (interval && interval->get_handler() == svga_param_handler) interval->set_handler(nullptr);
  if (theSvga == this) theSvga = nullptr;
}

bool kv_svga_cirrus_c::cirrus_configured() const { return extension_is_cirrus(); }

// --------------------------------------------------------------- init

void kv_svga_cirrus_c::init() {
  // The order matters: the buffer comes first, then the common adapter setup, then ports and
  // timer. pci_enabled must be known before svga_init_members(), because the reset values and the
  // memory size depend on it.
  const bool cirrus = cirrus_configured();
  // The Cirrus buffer is in place before the VGA would give plain memory.
  if (cirrus && !s.memory) {
    s.memory = new uint8_t[KV_CIRRUS_BUFFER_SIZE];
    s.memsize = KV_CIRRUS_BUFFER_SIZE;
  }
  init_adapter();
  if (!cirrus) {
    // With bit 0 clear cirrus_mode() is false, so the overridden methods that test it take the VGA
    // path.
    sequencer.reg[0x07] = 0;
    init_iohandlers(kv_vga_c::read_handler, kv_vga_c::write_handler);
    init_systemtimer(kv_vga_c::timer_handler, kv_vga_c::vga_param_handler);
    return;
  }
  init_iohandlers(svga_read_handler, svga_write_handler);
  init_systemtimer(svga_timer_handler, svga_param_handler);
  pci_enabled = DEV_is_pci_device("cirrus");
  svga_init_members();
  if (pci_enabled) {
    svga_init_pcihandlers();
    info("CL-GD5446 PCI initialized");
  } else {
    info("CL-GD5430 ISA initialized");
  }
  extension_init = 1;
}

// The base class resets first, and the Cirrus values are then laid over its result. The PCI window
// registers are not changed here, whereas the ROM register is cleared and its mapping updated.
void kv_svga_cirrus_c::reset(unsigned type) {
  kv_vga_c::reset(type);
  if (cirrus_configured()) svga_init_members();
  if (pci_enabled) {
    // The expansion ROM is off after a reset, until firmware places it.
    memset(&pci_conf[0x30], 0, 4);
    pci_rom.update(pci_conf, this);
  }
}

// Sets the power-on values for the PCI or the ISA variant, chosen by pci_enabled. Used by init()
// and by each reset of a configured Cirrus, so it also wipes video memory and puts the extension
// registers back under lock.
void kv_svga_cirrus_c::svga_init_members() {
  memset(crtc.reg, 0, sizeof(crtc.reg));
  memset(sequencer.reg, 0, sizeof(sequencer.reg));
  memset(control.reg, 0, sizeof(control.reg));
  const bool pci = pci_enabled != 0;
  crtc.reg[0x27] = pci ? 0xB8 : 0xA0;
  sequencer.reg[0x06] = 0x0F;
  sequencer.reg[0x0F] = pci ? 0x98 : 0x18;
  sequencer.reg[0x15] = pci ? 0x04 : 0x03;
  sequencer.reg[0x17] = pci ? 0x20 : 0x38;
  sequencer.reg[0x1F] = pci ? 0x2D : 0x22;
  control.reg[0x18] = pci ? 0x0F : 0x00;
  // The three indexes start one past the end of their register arrays (0x28, 0x20 and 0x3A bytes).
  // An unlocked data read before an index has been chosen therefore gives 0xFF through the bounds
  // checks in the read methods.
  crtc.index = 0x28;
  sequencer.index = 0x20;
  control.index = 0x3A;
  control.shadow_reg0 = control.shadow_reg1 = 0;
  // Five is beyond the value 4 that opens the hidden DAC, so counting reads does not open it until
  // a read of 0x3C8 or an unlocked write to 0x3C6 has set the count back to 0.
  hidden_dac.lockindex = 5;
  hidden_dac.data = 0;
  svga_unlock_special = 0;
  svga_needs_update_tile = 1;
  svga_needs_update_dispentire = 1;
  svga_needs_update_mode = 0;
  svga_xres = 640;
  svga_yres = 480;
  svga_pitch = 640;
  svga_bpp = 8;
  bank_base[0] = bank_base[1] = 0;
  bank_limit[0] = bank_limit[1] = 0;
  svga_reset_bitblt();
  hw_cursor.x = hw_cursor.y = hw_cursor.size = 0;
  // The allocation is 4 MiB for both variants, even where memsize is then set to 2 MiB, because
  // the display start computed in svga_modeupdate() can reach almost 4 MiB. disp_ptr is set last
  // since the buffer may have been replaced here.
  if (!s.memory || s.memsize < KV_CIRRUS_BUFFER_SIZE) {
    delete[] s.memory;
    s.memory = new uint8_t[KV_CIRRUS_BUFFER_SIZE];
  }
  memset(s.memory, 0xFF, KV_CIRRUS_BUFFER_SIZE);
  s.memsize = pci ? KV_CIRRUS_5446_MEMSIZE : KV_CIRRUS_5430_MEMSIZE;
  disp_ptr = s.memory;
}

// ------------------------------------------------------------ ports

uint32_t kv_svga_cirrus_c::svga_read_handler(void *, uint32_t address, unsigned io_len) {
  kv_svga_cirrus_c *self = theSvga;
  // An aligned word read covers an index port and its data port, low byte from the lower address.
  // Other sizes than one byte, and words at odd addresses, end in the panic.
  if (io_len == 2 && !(address & 1))
    return self->svga_read(address, 1) | (self->svga_read(address + 1, 1) << 8);
  if (io_len != 1) self->panic("SVGA read: io_len != 1");
  return self->svga_read(address, io_len);
}

void kv_svga_cirrus_c::svga_write_handler(void *, uint32_t address, uint32_t value,
                                          unsigned io_len) {
  kv_svga_cirrus_c *self = theSvga;
  // The low byte must go first, as it selects the register that the high byte is for. Writing
  // 0x1206 to 0x3C4 selects sequencer index 0x06 and then writes 0x12 to 0x3C5, which unlocks the
  // extensions.
  if (io_len == 2 && !(address & 1)) {
    self->svga_write(address, value & 0xFF, 1);
    self->svga_write(address + 1, (value >> 8) & 0xFF, 1);
    return;
  }
  if (io_len != 1) self->panic("SVGA write: io_len != 1");
  self->svga_write(address, value, io_len);
}

// Answers what belongs to the extension and lets the rest leave the switch for the base class.
// While locked, the data ports behave as on a plain VGA, except for sequencer register 0x06.
uint32_t kv_svga_cirrus_c::svga_read(uint32_t address, unsigned io_len) {
  switch (address) {
    case 0x3B4:
    case 0x3D4:
      return crtc.index;
    case 0x3B5:
    case 0x3D5:
      if (is_unlocked()) return svga_read_crtc(address, crtc.index);
      break;
    case 0x3C4:
      // Indexes 0x10 and 0x11 carry the low three bits of the cursor position in bits 5 to 7, so
      // the index is rebuilt from the position. For x = 13, 13 << 5 is 0x1A0, cut to 0xA0, and the
      // result is 0xB0.
      if (is_unlocked() && (sequencer.index & 0x1E) == 0x10) {
        if (sequencer.index & 1) return ((hw_cursor.y << 5) & 0xFF) | 0x11;
        return ((hw_cursor.x << 5) & 0xFF) | 0x10;
      }
      return sequencer.index;
    case 0x3C5:
      // Register 0x06 must answer while locked, since it is the one that holds the key.
      if (sequencer.index == 0x06 || is_unlocked())
        return svga_read_sequencer(address, sequencer.index);
      break;
    case 0x3C6:
      if (is_unlocked()) {
        // The hidden register is reached by counting reads: from a count of 0, four reads return
        // the ordinary value and raise the count to 4, and the fifth returns the hidden data and
        // starts over.
        if (hidden_dac.lockindex == 4) {
          hidden_dac.lockindex = 0;
          return hidden_dac.data;
        }
        hidden_dac.lockindex++;
      }
      break;
    case 0x3C8:
      hidden_dac.lockindex = 0;
      break;
    case 0x3C9:
      // Bit 1 switches the palette port to 16 separate entries of three bytes. It shares the VGA's
      // register and cycle counters; entry 15 at cycle 2 gives offset 47, the last byte of the 48.
      if (sequencer.reg[0x12] & 0x02) {
        auto &p = s.pel;
        if (p.read_data_cycle > 2) p.read_data_cycle = 0;  // a restored state's count
        uint8_t v = hidden_dac.palette[(p.read_data_register & 0x0F) * 3 + p.read_data_cycle];
        if (++p.read_data_cycle > 2) {
          p.read_data_cycle = 0;
          p.read_data_register++;
        }
        return v;
      }
      break;
    case 0x3CE:
      return control.index;
    case 0x3CF:
      if (is_unlocked()) return svga_read_control(address, control.index);
      break;
    default:
      break;
  }
  return kv_vga_c::read_handler(this, address, io_len);
}

// A case that returns has dealt with the write completely; a case that breaks also hands it to the
// base class. Index writes do both, because the base handler is later given just the data port's
// address and needs the same index selected.
void kv_svga_cirrus_c::svga_write(uint32_t address, uint32_t value, unsigned io_len) {
  const uint8_t v = (uint8_t)value;
  switch (address) {
    case 0x3B4:
    case 0x3D4:
      crtc.index = v & 0x7F;
      break;
    case 0x3B5:
    case 0x3D5:
      if (is_unlocked()) {
        svga_write_crtc(address, crtc.index, v);
        return;
      }
      break;
    case 0x3C4:
      sequencer.index = v;
      break;
    case 0x3C5:
      // Index 0x06 passes while locked, otherwise the unlock value could not be written.
      if (sequencer.index == 0x06 || is_unlocked()) {
        svga_write_sequencer(address, sequencer.index, v);
        return;
      }
      break;
    case 0x3C6:
      if (is_unlocked()) {
        if (hidden_dac.lockindex == 4) {
          // The pixel format of the 16-bit modes: the mode is computed again.
          if (hidden_dac.data != v) svga_needs_update_mode = 1;
          hidden_dac.data = v;
        }
        // An unlocked write ends the sequence whether or not it hit the hidden register, and the
        // base class does not see it. The next access to the hidden data needs four new reads.
        hidden_dac.lockindex = 0;
        return;
      }
      break;
    case 0x3C9:
      // A colour change can affect pixels anywhere, so the whole screen is redrawn for either
      // palette.
      svga_needs_update_dispentire = 1;
      if (sequencer.reg[0x12] & 0x02) {
        auto &p = s.pel;
        if (p.write_data_cycle > 2) p.write_data_cycle = 0;
        hidden_dac.palette[(p.write_data_register & 0x0F) * 3 + p.write_data_cycle] = v;
        if (++p.write_data_cycle > 2) {
          p.write_data_cycle = 0;
          p.write_data_register++;
        }
        return;
      }
      break;
    case 0x3CE:
      control.index = v;
      break;
    case 0x3CF:
      if (is_unlocked()) {
        svga_write_control(address, control.index, v);
        return;
      }
      break;
    default:
      break;
  }
  kv_vga_c::write_handler(this, address, value, io_len);
}

// ----------------------------------------------------------- CRTC

uint8_t kv_svga_cirrus_c::svga_read_crtc(uint32_t address, unsigned index) {
  if (index <= 0x18) return (uint8_t)kv_vga_c::read_handler(this, address, 1);
  switch (index) {
    case 0x19:
    case 0x1A:
    case 0x1B:
    case 0x1C:
    case 0x1D:
    case 0x22:
    case 0x24:
    case 0x25:
    case 0x27:
      return crtc.reg[index];
    case 0x26:
      // This register shows the attribute controller's current address instead of a stored value.
      return (uint8_t)(s.attribute_ctrl.address & 0x3F);
    default:
      break;
  }
  SVGA_DEBUG("CRTC index 0x%02x is unknown(read)", index);
  return index < sizeof(crtc.reg) ? crtc.reg[index] : 0xFF;
}

void kv_svga_cirrus_c::svga_write_crtc(uint32_t address, unsigned index, uint8_t value) {
  SVGA_DEBUG("crtc: index 0x%02x write 0x%02x", index, (unsigned)value);
  // Registers from 0x1E up ignore writes, so 0x27 keeps its reset value; the test also keeps the
  // index inside the array.
  if (index >= 0x1E) {
    SVGA_DEBUG("CRTC index 0x%02x is unknown(write 0x%02x)", index, (unsigned)value);
    return;
  }
  // The local copy is kept for the standard registers too, because svga_modeupdate() computes the
  // mode from it.
  crtc.reg[index] = value;
  if (index <= 0x18) kv_vga_c::write_handler(this, address, value, 1);
  switch (index) {
    case 0x01:
    case 0x07:
    case 0x09:
    case 0x0C:
    case 0x0D:
    case 0x12:
    case 0x1A:
    case 0x1D:
      svga_needs_update_mode = 1;
      break;
    case 0x13:
    case 0x1B:
      svga_needs_update_mode = 1;
      // Bit 4 of 0x1B becomes bit 11 of the pitch, and 0x13 counts units of 8 bytes. With 0x13 =
      // 0x50 the pitch is 640; with 0x13 = 0 and that bit set it is 2048.
      svga_pitch = (((uint32_t)crtc.reg[0x1B] << 7) & 0x800) | ((uint32_t)crtc.reg[0x13] << 3);
      break;
    default:
      break;
  }
}

// ------------------------------------------------------- sequencer

uint8_t kv_svga_cirrus_c::svga_read_sequencer(uint32_t address, unsigned index) {
  if (index <= 0x04) return (uint8_t)kv_vga_c::read_handler(this, address, 1);
  switch (index) {
    case 0x06:
    case 0x07:
    case 0x0F:
    case 0x12:
    case 0x13:
    case 0x17:
      return sequencer.reg[index];
    default:
      break;
  }
  // The upper three index bits are position bits here, so 0x10, 0x30 or 0xF0 name the same
  // register.
  if ((index & 0x1F) == 0x10) return sequencer.reg[0x10];
  if ((index & 0x1F) == 0x11) return sequencer.reg[0x11];
  SVGA_DEBUG("sequencer index 0x%02x is unknown(read)", index);
  return index < sizeof(sequencer.reg) ? sequencer.reg[index] : 0xFF;
}

// Marks the place the cursor left as well as the one it now covers, so no old image stays behind.
// A size of 0 marks nothing, so a cursor switched on or off needs no special case.
void kv_svga_cirrus_c::cursor_changed(uint16_t old_x, uint16_t old_y, uint16_t old_size) {
  redraw_area(old_x, old_y, old_size, old_size);
  redraw_area(hw_cursor.x, hw_cursor.y, hw_cursor.size, hw_cursor.size);
}

void kv_svga_cirrus_c::svga_write_sequencer(uint32_t address, unsigned index, uint8_t value) {
  SVGA_DEBUG("sequencer: index 0x%02x write 0x%02x", index, (unsigned)value);
  // The old position and size are taken before any change, as cursor_changed() needs both states.
  const uint16_t old_x = hw_cursor.x, old_y = hw_cursor.y, old_size = hw_cursor.size;
  if ((index & 0x1F) == 0x10 || (index & 0x1F) == 0x11) {
    if ((index & 0x1F) == 0x10) {
      sequencer.reg[0x10] = value;
      // The data byte gives bits 3 to 10 and the index bits 0 to 2: index 0xB0 with value 1 gives
      // 8 + 5 = 13. The largest position is 2047.
      hw_cursor.x = (uint16_t)((value << 3) | (index >> 5));
    } else {
      sequencer.reg[0x11] = value;
      hw_cursor.y = (uint16_t)((value << 3) | (index >> 5));
    }
    cursor_changed(old_x, old_y, old_size);
    return;
  }
  switch (index) {
    case 0x00:
    case 0x02:
    case 0x03:
      sequencer.reg[index] = value;
      kv_vga_c::write_handler(this, address, value, 1);
      return;
    case 0x01:
    case 0x04:
      svga_needs_update_mode = 1;
      sequencer.reg[index] = value;
      kv_vga_c::write_handler(this, address, value, 1);
      return;
    case 0x06:
      // Bits 3 and 5 to 7 are ignored. The register does not keep the written byte but reads back
      // 0x12 when unlocked and 0x0F when locked, which lets software test for the result.
      if ((value & 0x17) == 0x12) {
        svga_unlock_special = 1;
        sequencer.reg[0x06] = 0x12;
      } else {
        svga_unlock_special = 0;
        sequencer.reg[0x06] = 0x0F;
      }
      return;
    case 0x07:
      // Writing the same value again does not cause a mode change and its full redraw.
      if (value != sequencer.reg[0x07]) {
        sequencer.reg[0x07] = value;
        svga_needs_update_mode = 1;
      }
      return;
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case 0x1B:
    case 0x1C:
    case 0x1D:
    case 0x1E:
      sequencer.reg[index] = value;
      return;
    // Writes are dropped, so the value chosen at reset for the variant stays readable.
    case 0x0F:
      return;
    case 0x12:
      // Bit 0 shows the cursor and bit 2 selects the large one: 0x05 gives 64, 0x01 gives 32, and
      // 0x04 gives 0, hidden.
      hw_cursor.size = !(value & 0x01) ? 0 : (value & 0x04) ? 64 : 32;
      cursor_changed(old_x, old_y, old_size);
      sequencer.reg[0x12] = value;
      return;
    case 0x13:
      // Position and size stay the same, so the same area is marked twice; the redraw is needed
      // because the cursor's appearance may differ.
      cursor_changed(old_x, old_y, old_size);
      sequencer.reg[0x13] = value;
      return;
    case 0x17:
      // Bits 3 to 5 are read-only and keep their reset value: writing 0xFF over 0x20 stores 0xE7.
      sequencer.reg[0x17] = (uint8_t)((value & 0xC7) | (sequencer.reg[0x17] & 0x38));
      return;
    default:
      SVGA_DEBUG("sequencer index 0x%02x is unknown(write 0x%02x)", index, (unsigned)value);
      // The index is a full byte, so the bound protects the 32-byte array.
      if (index <= 0x1F) sequencer.reg[index] = value;
      return;
  }
}

// ------------------------------------------------ graphics controller

uint8_t kv_svga_cirrus_c::svga_read_control(uint32_t address, unsigned index) {
  switch (index) {
    case 0x00:
      return control.shadow_reg0;
    case 0x01:
      return control.shadow_reg1;
    case 0x05:
      return control.reg[0x05];
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x06:
    case 0x07:
    case 0x08:
      return (uint8_t)kv_vga_c::read_handler(this, address, 1);
    default:
      break;
  }
  // This list decides just whether a debug line is written: an index outside it but within the
  // array still returns the stored byte, and one beyond the array gives 0xFF.
  const bool known = (index >= 0x09 && index <= 0x0B) || (index >= 0x10 && index <= 0x15) ||
                     (index >= 0x20 && index <= 0x2A) || (index >= 0x2C && index <= 0x35) ||
                     index == 0x38 || index == 0x39;
  if (known) return control.reg[index];
  SVGA_DEBUG("control index 0x%02x is unknown(read)", index);
  return index < sizeof(control.reg) ? control.reg[index] : 0xFF;
}

void kv_svga_cirrus_c::svga_write_control(uint32_t address, unsigned index, uint8_t value) {
  SVGA_DEBUG("control: index 0x%02x write 0x%02x", index, (unsigned)value);
  switch (index) {
    case 0x00:
      control.shadow_reg0 = control.reg[0x00] = value;
      kv_vga_c::write_handler(this, address, value, 1);
      return;
    case 0x01:
      control.shadow_reg1 = control.reg[0x01] = value;
      kv_vga_c::write_handler(this, address, value, 1);
      return;
    case 0x05:
    case 0x06:
      svga_needs_update_mode = 1;
      control.reg[index] = value;
      kv_vga_c::write_handler(this, address, value, 1);
      return;
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x07:
    case 0x08:
      control.reg[index] = value;
      kv_vga_c::write_handler(this, address, value, 1);
      return;
    case 0x09:
    case 0x0A:
    case 0x0B:
      control.reg[index] = value;
      // Both banks are computed again whichever register changed, since 0x0B holds the dual-bank
      // and granularity bits that apply to the two together.
      update_bank_ptr(0);
      update_bank_ptr(1);
      return;
    case 0x21:
    case 0x23:
    case 0x25:
    case 0x27:
      control.reg[index] = value & 0x1F;
      return;
    case 0x2A:
      // The byte is stored before the test because the transfer may start at once: with bit 7 of
      // 0x31 set, writing this last address byte is itself the start command.
      control.reg[0x2A] = value & 0x3F;
      if (control.reg[0x31] & 0x80) svga_bitblt();
      return;
    case 0x2E:
      control.reg[0x2E] = value & 0x3F;
      return;
    case 0x2F:
      control.reg[0x2F] = value;
      if (value > 0x1F) error("BLT WRITE MASK support is not complete (value = 0x%02x)", value);
      return;
    case 0x31:
      // Passed on without being stored here, as this register controls the BitBLT engine and
      // gr31_write() needs to compare or act on the new value itself.
      gr31_write(value);
      return;
    default:
      break;
  }
  const bool stored = (index >= 0x10 && index <= 0x15) || index == 0x20 || index == 0x22 ||
                      index == 0x24 || index == 0x26 || index == 0x28 || index == 0x29 ||
                      (index >= 0x2B && index <= 0x2D) || index == 0x30 || index == 0x32 ||
                      index == 0x33;
  if (stored) {
    control.reg[index] = value;
    return;
  }
  SVGA_DEBUG("control index 0x%02x is unknown(write 0x%02x)", index, (unsigned)value);
  if (index < sizeof(control.reg)) control.reg[index] = value;
}

// ------------------------------------------------------------- mode

void kv_svga_cirrus_c::svga_modeupdate() {
  const uint8_t *cr = crtc.reg;
  // The start is a 20-bit count of 4-byte units: bits 0 to 15 from 0x0D and 0x0C, 16 to 18 from
  // 0x1B, 19 from 0x1D. With 0x0C = 1 and the rest 0 it is 256 units, byte 1024.
  const uint32_t start = 4 * ((uint32_t)cr[0x0D] + ((uint32_t)cr[0x0C] << 8) +
                              (((uint32_t)cr[0x1B] & 0x01) << 16) +
                              (((uint32_t)cr[0x1B] & 0x0C) << 15) +
                              (((uint32_t)cr[0x1D] & 0x80) << 12));
  // Bits 1 and 6 of 0x07 supply bits 8 and 9 of the last line number. For 480 lines that is 479 =
  // 0x1DF: 0xDF in 0x12 and bit 1 set in 0x07.
  uint32_t height = (uint32_t)cr[0x12] + (((uint32_t)cr[0x07] & 0x02) << 7) +
                    (((uint32_t)cr[0x07] & 0x40) << 3) + 1;
  // With this bit set the registers describe half the lines.
  if (cr[0x1A] & 0x01) height *= 2;
  // The register holds the number of 8-pixel characters less one: 0x4F gives 640.
  const uint32_t width = ((uint32_t)cr[0x01] + 1) * 8;
  uint32_t bpp, dispbpp;
  switch (sequencer.reg[0x07] & 0x0E) {
    case 0x00:
      bpp = 8;
      dispbpp = 8;
      break;
    case 0x02:
    case 0x06:
      bpp = 16;
      // Both formats take 16 bits in memory; bit 0 of the hidden DAC tells 15-bit from 16-bit
      // colour. This is why a write to that register asks for a new mode.
      dispbpp = 15 + (hidden_dac.data & 1);
      break;
    case 0x04:
      bpp = 24;
      dispbpp = 24;
      break;
    case 0x08:
      bpp = 32;
      dispbpp = 32;
      break;
    default:
      panic("unknown bpp - seqencer.reg[0x07] = %02x", (unsigned)sequencer.reg[0x07]);
      bpp = 8;
      dispbpp = 4;
      break;
  }
  if (width != svga_xres || height != svga_yres || dispbpp != svga_dispbpp)
    info("switched to %u x %u x %u", (unsigned)width, (unsigned)height, (unsigned)dispbpp);
  svga_xres = width;
  svga_yres = height;
  svga_bpp = bpp;
  svga_dispbpp = dispbpp;
  // The start stays below 4 MiB, inside the buffer; the update wraps at the
  // memory size.
  disp_ptr = s.memory + start;
}

// ---------------------------------------------------- update and timer

void kv_svga_cirrus_c::svga_timer_handler(void *) {
  theSvga->svga_update();
  if (kv_gui) kv_gui->flush();
}

// Reacts to setting the parameter, not to reading it. The screen is brought up to date first, then
// the timer, if one exists, restarts with the new period; the value is returned unchanged.
int64_t kv_svga_cirrus_c::svga_param_handler(kv_param_c *, int set, int64_t val) {
  if (set && theSvga) {
    theSvga->info("Changing timer interval to %d", (int)val);
    theSvga->svga_update();
    if (kv_gui) kv_gui->flush();
    if (theSvga->timer_id != KV_NULL_TIMER_HANDLE)
      kv_pc_system.activate_timer(theSvga->timer_id, (uint32_t)val, true);
  }
  return val;
}

void kv_svga_cirrus_c::trigger_timer(void *this_ptr) { kv_vga_c::timer_handler(this_ptr); }

void kv_svga_cirrus_c::svga_update() {
  // Nothing is drawn while the sequencer is held in reset or video is off; the pending flags stay
  // set and take effect on a later call.
  if (!s.sequencer.reset1 || !s.sequencer.reset2 || !s.attribute_ctrl.video_enabled) return;
  if (!cirrus_mode()) {
    if (svga_needs_update_mode) {
      // The VGA path does not use the Cirrus mode flag, so a pending change is turned into the
      // base class's own sign that memory changed.
      s.vga_mem_updated = 1;
      svga_needs_update_mode = 0;
    }
    update();
    return;
  }
  if (svga_needs_update_mode) {
    svga_modeupdate();
    if (kv_gui) kv_gui->dimension_update(svga_xres, svga_yres, 0, 0, svga_dispbpp);
    s.last_bpp = (uint8_t)svga_dispbpp;
    // Must be cleared before the redraw below, because redraw_area() returns early while a mode
    // change is pending and would mark no tiles.
    svga_needs_update_mode = 0;
    svga_needs_update_dispentire = 1;
  }
  if (svga_needs_update_dispentire) {
    // This sets svga_needs_update_tile as well, which carries control on to draw_tiles() below.
    redraw_area(0, 0, svga_xres, svga_yres);
    svga_needs_update_dispentire = 0;
  }
  if (!svga_needs_update_tile) return;
  svga_needs_update_tile = 0;
  draw_tiles();
}

// Marks the 16 by 24 pixel tiles an area touches; the drawing waits for the next update. An area
// at x = 30 of width 32 ends at pixel 61 and so covers tile columns 1 to 3.
void kv_svga_cirrus_c::redraw_area(unsigned x0, unsigned y0, unsigned width, unsigned height) {
  if (!width || !height) return;
  if (!cirrus_mode()) {
    kv_vga_c::redraw_area(x0, y0, width, height);
    return;
  }
  // The pending mode change will redraw the whole screen, and the present size may be out of date.
  if (svga_needs_update_mode) return;
  if (!svga_xres || !svga_yres) return;
  svga_needs_update_tile = 1;
  const int64_t xt0 = x0 / 16, yt0 = y0 / 24;
  // An area that starts beyond the right edge gets the last visible column as its end, normally
  // before its start, so the loop does not run. The 64-bit sum cannot overflow for large
  // arguments.
  const int64_t xt1 = x0 < svga_xres ? ((int64_t)x0 + width - 1) / 16 : (svga_xres - 1) / 16;
  const int64_t yt1 = y0 < svga_yres ? ((int64_t)y0 + height - 1) / 24 : (svga_yres - 1) / 24;
  for (int64_t yt = yt0; yt <= yt1 && yt < KV_VGA_Y_TILES; yt++)
    for (int64_t xt = xt0; xt <= xt1 && xt < KV_VGA_X_TILES; xt++)
      s.vga_tile_updated[xt][yt] = true;
}

// ------------------------------------------------------- saved state

void kv_svga_cirrus_c::register_state() {
  if (cirrus_configured() && SIM && SIM->get_kavro_root()) {
    kv_list_c *list = new kv_list_c(SIM->get_kavro_root(), "svga_cirrus", "Cirrus SVGA State", 18);
    kv_list_c *cr = new kv_list_c(list, "crtc", 2);
    new kv_shadow_num_c(cr, "index", &crtc.index, 16);
    kv_shadow_num_array(cr, "reg", crtc.reg, sizeof(crtc.reg));
    kv_list_c *sq = new kv_list_c(list, "sequencer", 2);
    new kv_shadow_num_c(sq, "index", &sequencer.index, 16);
    kv_shadow_num_array(sq, "reg", sequencer.reg, sizeof(sequencer.reg));
    kv_list_c *gc = new kv_list_c(list, "control", 4);
    new kv_shadow_num_c(gc, "index", &control.index, 16);
    kv_shadow_num_array(gc, "reg", control.reg, sizeof(control.reg));
    new kv_shadow_num_c(gc, "shadow_reg0", &control.shadow_reg0, 16);
    new kv_shadow_num_c(gc, "shadow_reg1", &control.shadow_reg1, 16);
    kv_list_c *dac = new kv_list_c(list, "hidden_dac", 3);
    new kv_shadow_num_c(dac, "lockindex", &hidden_dac.lockindex, 16);
    new kv_shadow_num_c(dac, "data", &hidden_dac.data, 16);
    kv_shadow_num_array(dac, "palette", hidden_dac.palette, sizeof(hidden_dac.palette));
    new kv_shadow_bool_c(list, "svga_unlock_special", &svga_unlock_special);
    new kv_shadow_num_c(list, "svga_xres", &svga_xres);
    new kv_shadow_num_c(list, "svga_yres", &svga_yres);
    new kv_shadow_num_c(list, "svga_pitch", &svga_pitch);
    new kv_shadow_num_c(list, "svga_bpp", &svga_bpp);
    new kv_shadow_num_c(list, "svga_dispbpp", &svga_dispbpp);
    new kv_shadow_num_c(list, "bank_base0", &bank_base[0], 16);
    new kv_shadow_num_c(list, "bank_base1", &bank_base[1], 16);
    new kv_shadow_num_c(list, "bank_limit0", &bank_limit[0], 16);
    new kv_shadow_num_c(list, "bank_limit1", &bank_limit[1], 16);
    kv_list_c *cur = new kv_list_c(list, "hw_cursor", 3);
    new kv_shadow_num_c(cur, "x", &hw_cursor.x, 16);
    new kv_shadow_num_c(cur, "y", &hw_cursor.y, 16);
    new kv_shadow_num_c(cur, "size", &hw_cursor.size, 16);
    if (pci_enabled) register_pci_state(list, pci_conf);
  }
  kv_vga_c::register_state();
}

void kv_svga_cirrus_c::after_restore_state() {
  // The windows are the PCI function's in either mode: a guest that placed
  // them in a text mode finds them again after the restore.
  if (pci_enabled) {
    map_pci_windows(true, true);
    pci_rom.update(pci_conf, this);
  }
  // The restored sequencer register decides the path, so a guest saved in a VGA mode is redrawn by
  // the base class.
  if (!cirrus_mode()) {
    kv_vga_c::after_restore_state();
    return;
  }
  if (kv_gui)
    for (unsigned i = 0; i < 256; i++)
      kv_gui->palette_change((uint8_t)i, (uint8_t)(s.pel.data[i].red << 2),
                             (uint8_t)(s.pel.data[i].green << 2),
                             (uint8_t)(s.pel.data[i].blue << 2));
  // The flag makes the update recompute disp_ptr, announce the size to the screen and redraw
  // everything.
  svga_needs_update_mode = 1;
  svga_update();
}
