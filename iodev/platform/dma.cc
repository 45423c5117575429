// The cascaded DMA controllers.
#include "iodev/platform/dma.h"

#include <cstdio>
#include <cstring>

#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "memory/memory.h"

// Moves data between guest memory and device callbacks, one unit for each grant from the
// processor. Port writes program the address, count, page, mode and mask of a channel. A device
// calls set_DRQ, which records the request in the high half of status_reg and lets control_HRQ
// decide whether to ask for the bus; raise_HLDA then picks a channel and does the transfer.
// Requests on controller 1 pass through channel 4, held in s[1].chan[0], so both controllers must
// be enabled and channel 4 unmasked before channels 0-3 can move anything. Devices have to
// register a channel before they request it.
kv_dma_c *theDmaDevice = nullptr;

namespace {

// Channel (mod 4) of page register ports 0x81-0x87 in each group.
const int channelindex[7] = {2, 3, 1, 0, 0, 0, 0};

}  // namespace

int libdma_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  // A second call keeps the existing device, with its channel registrations, and still reports
  // success.
  if (theDmaDevice) return 0;
  theDmaDevice = new kv_dma_c();
  kv_devices.pluginDmaDevice = theDmaDevice;
  pluginRegisterDeviceDevmodel(plugin, type, theDmaDevice, "dma");
  return 0;
}

void libdma_LTX_plugin_fini() {
  if (!theDmaDevice) return;
  // The shared pointer goes back to the stub before the delete, so that it does not dangle. If
  // something else has been installed there meanwhile, it is left alone.
  if (kv_devices.pluginDmaDevice == theDmaDevice) kv_devices.pluginDmaDevice = &kv_devices.stubDma;
  delete theDmaDevice;
  theDmaDevice = nullptr;
}

kv_dma_c::kv_dma_c() : logfunctions() {
  put("DMA");
  memset(s, 0, sizeof(s));
  HLDA = TC = false;
  memset(ext_page_reg, 0, sizeof(ext_page_reg));
  // Null callbacks matter: raise_HLDA tests them before calling, since a device may register for
  // one direction only.
  memset(h, 0, sizeof(h));
}

kv_dma_c::~kv_dma_c() { ldebug("Exit"); }

void kv_dma_c::init() {
  ldebug("Init $Id$");
  HLDA = TC = false;
  for (unsigned i = 0; i < 0x10; i++) {
    DEV_register_ioread_handler(this, read_handler, i, "DMA controller", 1);
    DEV_register_iowrite_handler(this, write_handler, i, "DMA controller", 3);
  }
  for (unsigned i = 0x80; i <= 0x8F; i++) {
    DEV_register_ioread_handler(this, read_handler, i, "DMA controller", 1);
    DEV_register_iowrite_handler(this, write_handler, i, "DMA controller", 3);
  }
  // The registers of controller 2 sit two ports apart, so only the even ports are claimed. The
  // register number is (port - 0xC0) / 2: port 0xD6 is register 0x0B.
  for (unsigned i = 0xC0; i <= 0xDE; i += 2) {
    DEV_register_ioread_handler(this, read_handler, i, "DMA controller", 1);
    DEV_register_iowrite_handler(this, write_handler, i, "DMA controller", 3);
  }
  // This also clears the used marks, so a device that registered its channel before init would
  // lose it and panic at its first set_DRQ.
  for (int i = 0; i < 2; i++) {
    for (int c = 0; c < 4; c++) {
      s[i].DRQ[c] = 0;
      s[i].DACK[c] = 0;
      memset(&s[i].chan[c], 0, sizeof(s[i].chan[c]));
    }
  }
  // Without this mark set_DRQ(4, ...), which control_HRQ calls for controller 1, would panic as
  // unconnected. It also keeps a device from registering channel 4.
  s[1].chan[0].used = 1;
  info("channel 4 used by cascade");
  memset(ext_page_reg, 0, sizeof(ext_page_reg));
}

// Channel registrations, addresses, counts, modes and page registers survive a reset; only the
// state handled by reset_controller changes.
void kv_dma_c::reset(unsigned) {
  reset_controller(0);
  reset_controller(1);
}

// Leaves the four channels masked, so nothing moves until the guest unmasks one. The guest's
// master clear command uses this too. Clearing flip_flop makes the next address or count access
// start with the low byte.
void kv_dma_c::reset_controller(unsigned num) {
  for (int c = 0; c < 4; c++) s[num].mask[c] = 1;
  s[num].flip_flop = 0;
  s[num].status_reg = 0;
  s[num].command_reg = 0;
  s[num].ctrl_disabled = 0;
}

void kv_dma_c::register_state() {
  if (!SIM) return;
  kv_list_c *root = SIM->get_kavro_root();
  if (!root) return;
  kv_list_c *list = new kv_list_c(root, "dma", "DMA State", 3);
  for (unsigned i = 0; i < 2; i++) {
    char name[8];
    snprintf(name, sizeof(name), "%u", i);
    kv_list_c *ctrl = new kv_list_c(list, name, 8);
    // The parameter objects get pointers to the live fields, so this device has to outlive their
    // use. The used marks and callbacks are not listed, as they come from the devices' register
    // calls.
    new kv_shadow_bool_c(ctrl, "flip_flop", &s[i].flip_flop);
    new kv_shadow_num_c(ctrl, "status_reg", &s[i].status_reg, 16);
    new kv_shadow_num_c(ctrl, "command_reg", &s[i].command_reg, 16);
    new kv_shadow_bool_c(ctrl, "ctrl_disabled", &s[i].ctrl_disabled);
    for (unsigned c = 0; c < 4; c++) {
      snprintf(name, sizeof(name), "%u", c);
      kv_dma_chan_t &ch = s[i].chan[c];
      kv_list_c *cl = new kv_list_c(ctrl, name, 12);
      new kv_shadow_bool_c(cl, "DRQ", &s[i].DRQ[c]);
      new kv_shadow_bool_c(cl, "DACK", &s[i].DACK[c]);
      new kv_shadow_bool_c(cl, "mask", &s[i].mask[c]);
      new kv_shadow_num_c(cl, "mode_type", &ch.mode.mode_type);
      new kv_shadow_num_c(cl, "address_decrement", &ch.mode.address_decrement);
      new kv_shadow_num_c(cl, "autoinit_enable", &ch.mode.autoinit_enable);
      new kv_shadow_num_c(cl, "transfer_type", &ch.mode.transfer_type);
      new kv_shadow_num_c(cl, "base_address", &ch.base_address, 16);
      new kv_shadow_num_c(cl, "current_address", &ch.current_address, 16);
      new kv_shadow_num_c(cl, "base_count", &ch.base_count, 16);
      new kv_shadow_num_c(cl, "current_count", &ch.current_count, 16);
      new kv_shadow_num_c(cl, "page_reg", &ch.page_reg, 16);
    }
  }
  kv_list_c *ext = new kv_list_c(list, "ext_page", 16);
  for (unsigned p = 0; p < 16; p++) {
    char name[8];
    snprintf(name, sizeof(name), "0x%02x", 0x80 + p);
    new kv_shadow_num_c(ext, name, &ext_page_reg[p], 16);
  }
}

// ------------------------------------------------------------ channels

unsigned kv_dma_c::registerDMA8Channel(unsigned channel, kv_dma8_handler_t dmaRead,
                                       kv_dma8_handler_t dmaWrite, const char *name) {
  if (channel > 3) {
    panic("registerDMA8Channel: invalid channel number(%u).", channel);
    return 0;
  }
  // The first owner keeps the channel: a second registration fails before it can replace the
  // callbacks.
  if (s[0].chan[channel].used) {
    panic("registerDMA8Channel: channel(%u) already in use.", channel);
    return 0;
  }
  info("channel %u used by %s", channel, name);
  h[channel].dmaRead8 = dmaRead;
  h[channel].dmaWrite8 = dmaWrite;
  s[0].chan[channel].used = 1;
  return 1;
}

unsigned kv_dma_c::registerDMA16Channel(unsigned channel, kv_dma16_handler_t dmaRead,
                                        kv_dma16_handler_t dmaWrite, const char *name) {
  if (channel < 4 || channel > 7) {
    panic("registerDMA16Channel: invalid channel number(%u).", channel);
    return 0;
  }
  // Channel 4 passes the range check above but is refused here, because init has marked it as
  // used.
  if (s[1].chan[channel & 3].used) {
    panic("registerDMA16Channel: channel(%u) already in use.", channel);
    return 0;
  }
  info("channel %u used by %s", channel, name);
  // The table h has four slots for eight channels. Channels 1 and 5 share h[1] without a clash,
  // because one uses the 8-bit members and the other the 16-bit members.
  h[channel & 3].dmaRead16 = dmaRead;
  h[channel & 3].dmaWrite16 = dmaWrite;
  s[1].chan[channel & 3].used = 1;
  return 1;
}

unsigned kv_dma_c::unregisterDMAChannel(unsigned channel) {
  if (channel > 7) return 0;
  bool ma_sl = channel > 3;
  // The callbacks stay in h, but raise_HLDA checks the used mark before it reaches them, and a
  // later registration overwrites them.
  s[ma_sl].chan[channel & 3].used = 0;
  info("channel %u no longer used", channel);
  return 1;
}

void kv_dma_c::set_DRQ(unsigned channel, bool val) {
  if (channel > 7) {
    panic("set_DRQ() channel > 7");
    return;
  }
  bool ma_sl = channel > 3;
  unsigned c = channel & 3;
  s[ma_sl].DRQ[c] = val;
  if (!s[ma_sl].chan[c].used) {
    panic("set_DRQ(): channel %d not connected to device", channel);
    return;
  }
  if (val) {
    // The high half of status_reg holds the requests and the low half the terminal counts. Channel
    // 5 is controller 2, c = 1, so its request is bit 5, 0x20.
    s[ma_sl].status_reg |= (uint8_t)(1u << (c + 4));
    const kv_dma_chan_t &ch = s[ma_sl].chan[c];
    // Mode 2 is the block mode of the 8237, for which raise_HLDA has no code: it moves one unit
    // for each grant.
    if (ch.mode.mode_type == 2) panic("set_DRQ: mode_type(%02x) not handled", ch.mode.mode_type);
    // The page register does not take a carry from the address, so a transfer must stay within one
    // 64K block, or 128K for the 16-bit channels, whose address and count are in words. With page
    // 0x01, base 0xFF00 and count 0x01FF on channel 2, base is 0x1FF00 and roof 0x200FF; the
    // masked values 0x10000 and 0x20000 differ, hence the panic.
    uint32_t base = ((uint32_t)ch.page_reg << 16) | ((uint32_t)ch.base_address << ma_sl);
    uint32_t count = (uint32_t)ch.base_count << ma_sl;
    uint32_t roof = ch.mode.address_decrement ? base - count : base + count;
    uint32_t bound = ma_sl ? 0xFFFE0000u : 0x7FFF0000u;
    if ((base & bound) != (roof & bound)) {
      info("dma_base = %08x", base);
      info("dma_base_count = %08x", count);
      info("dma_roof = %08x", roof);
      panic("request outside %dk boundary", 64 << ma_sl);
    }
  } else {
    s[ma_sl].status_reg &= (uint8_t)~(1u << (c + 4));
  }
  // Both a raised and a dropped request have to be weighed again, since another channel may still
  // be waiting.
  control_HRQ(ma_sl);
}

// Turns the request and mask bits of one controller into its output line. For controller 2 that is
// HRQ to the processor; for controller 1 it is the request of channel 4, so set_DRQ comes back
// here once more with ma_sl true. If requests are waiting but each is masked, the line keeps its
// state.
void kv_dma_c::control_HRQ(bool ma_sl) {
  if (s[ma_sl].ctrl_disabled) return;
  if (!(s[ma_sl].status_reg & 0xF0)) {
    if (ma_sl)
      kv_pc_system.set_HRQ(0);
    else
      set_DRQ(4, 0);
    return;
  }
  for (unsigned c = 0; c < 4; c++) {
    if ((s[ma_sl].status_reg & (1u << (c + 4))) && !s[ma_sl].mask[c]) {
      if (ma_sl)
        kv_pc_system.set_HRQ(1);
      else
        set_DRQ(4, 1);
      return;
    }
  }
}

// Fixed priority: the lowest numbered channel that is requesting and unmasked wins, or -1 if there
// is none. As channel 4 is index 0 of controller 2, channels 0-3 go ahead of 5-7.
int kv_dma_c::pick_channel(bool ma_sl) {
  for (int c = 0; c < 4; c++)
    if ((s[ma_sl].status_reg & (1u << (c + 4))) && !s[ma_sl].mask[c]) return c;
  return -1;
}

// Carries out one granted transfer. The address is taken first, then address and count step on,
// then the callback and memory access run, and last the bus is released if the count ran out. A
// grant with no eligible channel moves nothing.
void kv_dma_c::raise_HLDA() {
  HLDA = true;
  bool ma_sl = true;
  int c = pick_channel(true);
  if (c < 0) return;
  // Index 0 on controller 2 is the cascade: channel 4 is acknowledged and the real channel is
  // looked up on controller 1.
  if (c == 0) {
    s[1].DACK[0] = 1;
    ma_sl = false;
    c = pick_channel(false);
    if (c < 0) return;
  }
  kv_dma_chan_t &ch = s[ma_sl].chan[c];
  if (!ch.used) return;
  // The 16-bit channels count words, so the address is doubled: page 0x02 and address 0x1234 give
  // 0x22468. On an 8-bit channel the same values give 0x21234.
  kv_phy_address phy = ma_sl ? (((kv_phy_address)ch.page_reg << 16) | ((kv_phy_address)ch.current_address << 1))
                             : (((kv_phy_address)ch.page_reg << 16) + ch.current_address);
  s[ma_sl].DACK[c] = 1;
  if (ch.mode.address_decrement)
    ch.current_address--;
  else
    ch.current_address++;
  ch.current_count--;
  // The count register holds one less than the number of units, so the end shows as a wrap below
  // zero. A count of 1 goes to 0 on the first unit and to 0xFFFF on the second, which is the last.
  bool count_expired = ch.current_count == 0xFFFF;
  if (count_expired) {
    s[ma_sl].status_reg |= (uint8_t)(1u << c);
    // TC is set before the callback runs, so a device calling get_TC from its callback can tell
    // that this is the last unit. It is cleared again below.
    TC = true;
    // With autoinit the channel is ready to repeat the same block. Otherwise it masks itself, and
    // the guest has to unmask it before it can run again.
    if (ch.mode.autoinit_enable) {
      ch.current_address = ch.base_address;
      ch.current_count = ch.base_count;
    } else {
      s[ma_sl].mask[c] = 1;
    }
  }
  unsigned channel = (ma_sl ? 4u : 0u) + (unsigned)c;
  // Directions are named from the side of memory: type 1 takes data from the device's dmaWrite
  // callback and stores it, type 2 loads data and hands it to dmaRead.
  switch (ch.mode.transfer_type) {
    case 1:  // write to memory
    case 0:  // verify: the device is called, nothing is stored
      if (!ma_sl) {
        uint8_t data = 0;
        if (h[c].dmaWrite8)
          h[c].dmaWrite8(&data);
        else
          panic("no dmaWrite handler for channel %u.", channel);
        if (ch.mode.transfer_type == 1) kv_mem.writePhysicalPage(nullptr, phy, 1, &data);
      } else {
        uint16_t data = 0;
        if (h[c].dmaWrite16)
          h[c].dmaWrite16(&data);
        else
          panic("no dmaWrite handler for channel %u.", channel);
        if (ch.mode.transfer_type == 1) {
          if ((phy & 0xFFF) == 0xFFF) {
            uint8_t lo = (uint8_t)data, hi = (uint8_t)(data >> 8);
            kv_mem.writePhysicalPage(nullptr, phy, 1, &lo);
            kv_mem.writePhysicalPage(nullptr, phy + 1, 1, &hi);
          } else {
            kv_mem.writePhysicalPage(nullptr, phy, 2, &data);
          }
        }
      }
      break;
    case 2:  // read from memory
      if (!ma_sl) {
        uint8_t data = 0;
        kv_mem.readPhysicalPage(nullptr, phy, 1, &data);
        if (h[c].dmaRead8) h[c].dmaRead8(&data);
      } else {
        uint16_t data = 0;
        if ((phy & 0xFFF) == 0xFFF) {
          uint8_t lo = 0, hi = 0;
          kv_mem.readPhysicalPage(nullptr, phy, 1, &lo);
          kv_mem.readPhysicalPage(nullptr, phy + 1, 1, &hi);
          data = (uint16_t)(lo | (hi << 8));
        } else {
          kv_mem.readPhysicalPage(nullptr, phy, 2, &data);
        }
        if (h[c].dmaRead16) h[c].dmaRead16(&data);
      }
      break;
    default:
      panic("hlda: transfer_type 3 is undefined");
      break;
  }
  // This has to follow the callback, which may still ask for TC. While units remain, the
  // acknowledge and the bus request are not dropped here, so the next grant can go on with the
  // block.
  if (count_expired) {
    HLDA = false;
    TC = false;
    kv_pc_system.set_HRQ(0);
    s[ma_sl].DACK[c] = 0;
    if (!ma_sl) {
      // Dropping the request of channel 4 also makes control_HRQ look at controller 2 again, so an
      // unmasked request on channels 5-7 raises HRQ anew.
      set_DRQ(4, 0);
      s[1].DACK[0] = 0;
    }
  }
}

// ------------------------------------------------------------ ports

uint32_t kv_dma_c::read_handler(void *this_ptr, uint32_t address, unsigned) {
  return static_cast<kv_dma_c *>(this_ptr)->read(address);
}

void kv_dma_c::write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len) {
  static_cast<kv_dma_c *>(this_ptr)->write(address, value, io_len);
}

uint32_t kv_dma_c::read(uint32_t address) {
  ldebug("read addr=%04x", address);
  bool ma_sl = address >= 0xC0;
  if (address <= 0x0F || (address >= 0xC0 && address <= 0xDE)) {
    // Port 0xC6 gives register 3: the odd number selects the count, and 3 >> 1 = 1 is index 1,
    // channel 5.
    unsigned reg = ma_sl ? (address - 0xC0) >> 1 : address;
    if (reg < 8) {
      unsigned c = (reg >> 1) & 3;
      kv_dma_chan_t &ch = s[ma_sl].chan[c];
      uint16_t v = (reg & 1) ? ch.current_count : ch.current_address;
      // The 16-bit registers are read a byte at a time, low byte first. One flip_flop serves the
      // four channels of a controller, for reads and writes alike, so an odd number of accesses
      // swaps the bytes of the next one until the guest clears it.
      uint8_t b = s[ma_sl].flip_flop ? (uint8_t)(v >> 8) : (uint8_t)v;
      s[ma_sl].flip_flop = !s[ma_sl].flip_flop;
      return b;
    }
    switch (reg) {
      case 0x08: {
        uint8_t v = s[ma_sl].status_reg;
        // Reading the status clears the terminal count bits but keeps the pending requests, on
        // which control_HRQ and pick_channel depend.
        s[ma_sl].status_reg &= 0xF0;
        return v;
      }
      case 0x0D:
        error("DMA-%d: read of temporary register always returns 0", ma_sl + 1);
        return 0;
      case 0x0F:
        // The upper four bits read as ones. With channels 0 and 2 masked the result is 0xF5.
        return 0xF0u | (s[ma_sl].mask[0] ? 1u : 0) | (s[ma_sl].mask[1] ? 2u : 0) |
               (s[ma_sl].mask[2] ? 4u : 0) | (s[ma_sl].mask[3] ? 8u : 0);
      default:
        break;
    }
  } else if (address >= 0x80 && address <= 0x8F) {
    switch (address) {
      case 0x81: case 0x82: case 0x83: case 0x87:
        // The page ports are not in channel order: 0x81, 0x82, 0x83 and 0x87 belong to channels 2,
        // 3, 1 and 0. Ports 0x89-0x8F follow the same pattern for controller 2, so 0x8B is channel
        // 5.
        return s[0].chan[channelindex[address - 0x81]].page_reg;
      case 0x89: case 0x8A: case 0x8B: case 0x8F:
        return s[1].chan[channelindex[address - 0x89]].page_reg;
      default:
        ldebug("read: extra page register 0x%04x (unused)", address);
        return ext_page_reg[address & 0x0F];
    }
  }
  error("read: unsupported address=%04x", address);
  return 0;
}

void kv_dma_c::write(uint32_t address, uint32_t value, unsigned io_len) {
  if (io_len > 1) {
    // A word written to the mode port is split into the two byte writes it stands for: the low
    // byte sets the mode, the high byte goes to port 0x0C and clears flip_flop.
    if (io_len == 2 && address == 0x0B) {
      write(0x0B, value & 0xFF, 1);
      write(0x0C, (value >> 8) & 0xFF, 1);
      return;
    }
    error("io write to address %08x, len=%u", address, io_len);
    return;
  }
  ldebug("write: address=%04x value=%02x", address, value);
  bool ma_sl = address >= 0xC0;
  if (address <= 0x0F || (address >= 0xC0 && address <= 0xDE)) {
    unsigned reg = ma_sl ? (address - 0xC0) >> 1 : address;
    kv_dma_ctrl_t &ctl = s[ma_sl];
    int d = ma_sl + 1;
    if (reg < 8) {
      unsigned c = (reg >> 1) & 3;
      kv_dma_chan_t &ch = ctl.chan[c];
      uint16_t *base = (reg & 1) ? &ch.base_count : &ch.base_address;
      uint16_t *curr = (reg & 1) ? &ch.current_count : &ch.current_address;
      ldebug((reg & 1) ? "  DMA-%d base and current count, channel %d"
                       : "  DMA-%d base and current address, channel %d",
             d, c);
      // The low byte is stored first and zeroes the upper half, which lets the second write simply
      // OR in the high byte: 0x34 then 0x12 gives 0x1234. Base and current are loaded together;
      // the base copy stays unchanged during a transfer for the autoinit reload.
      if (!ctl.flip_flop) {
        *base = *curr = (uint16_t)(value & 0xFF);
      } else {
        *base = (uint16_t)(*base | ((value & 0xFF) << 8));
        *curr = (uint16_t)(*curr | ((value & 0xFF) << 8));
        ldebug("    base = %04x", *base);
        ldebug("    curr = %04x", *curr);
      }
      ctl.flip_flop = !ctl.flip_flop;
      return;
    }
    unsigned c = value & 3;
    switch (reg) {
      case 0x08:
        if (value & 0xFB) error("write to command register: value 0x%02x not supported", value);
        ctl.command_reg = (uint8_t)value;
        // Bit 2 set disables the controller. Requests still collect in status_reg meanwhile, and
        // the call below acts on them when the bit is cleared.
        ctl.ctrl_disabled = (value >> 2) & 1;
        control_HRQ(ma_sl);
        return;
      case 0x09:
        // A software request sets the same status bit as set_DRQ but skips its boundary and
        // connection checks; raise_HLDA still ignores a channel that is not in use.
        if (value & 4) {
          ctl.status_reg |= (uint8_t)(1u << (c + 4));
          ldebug("DMA-%d: set request bit for channel %u", d, c);
        } else {
          ctl.status_reg &= (uint8_t)~(1u << (c + 4));
          ldebug("DMA-%d: cleared request bit for channel %u", d, c);
        }
        control_HRQ(ma_sl);
        return;
      case 0x0A:
        // Bits 0-1 name the channel and bit 2 is its new mask: 0x06 masks channel 2 and 0x02
        // unmasks it. Unmasking may release a waiting request, hence the call to control_HRQ.
        ctl.mask[c] = (value >> 2) & 1;
        ldebug("DMA-%d: set_mask_bit=%u, channel=%u, mask now=%02xh", d, (value >> 2) & 1, c,
               ctl.mask[c]);
        control_HRQ(ma_sl);
        return;
      case 0x0B: {
        kv_dma_chan_t &ch = ctl.chan[c];
        // The value 0x46 addresses channel 2 and sets mode_type 1, counting up, no autoinit and
        // transfer_type 1, a write to memory.
        ch.mode.mode_type = (uint8_t)((value >> 6) & 3);
        ch.mode.address_decrement = (uint8_t)((value >> 5) & 1);
        ch.mode.autoinit_enable = (uint8_t)((value >> 4) & 1);
        ch.mode.transfer_type = (uint8_t)((value >> 2) & 3);
        ldebug("DMA-%d: mode register[%u] = %02x", d, c, value);
        return;
      }
      case 0x0C:
        ldebug("DMA-%d: clear flip/flop", d);
        ctl.flip_flop = 0;
        return;
      case 0x0D:
        ldebug("DMA-%d: master clear", d);
        reset_controller(ma_sl);
        return;
      case 0x0E:
        ldebug("DMA-%d: clear mask register", d);
        for (int i = 0; i < 4; i++) ctl.mask[i] = 0;
        control_HRQ(ma_sl);
        return;
      case 0x0F:
        ldebug("DMA-%d: write all mask bits", d);
        // Bit i goes to channel i, so 0x0E leaves just the first channel of the controller
        // unmasked.
        for (int i = 0; i < 4; i++) ctl.mask[i] = (value >> i) & 1;
        control_HRQ(ma_sl);
        return;
    }
  } else if (address >= 0x80 && address <= 0x8F) {
    switch (address) {
      case 0x81: case 0x82: case 0x83: case 0x87:
        s[0].chan[channelindex[address - 0x81]].page_reg = (uint8_t)value;
        ldebug("DMA-1: page register %d = %02x", channelindex[address - 0x81], value);
        return;
      case 0x89: case 0x8A: case 0x8B: case 0x8F:
        s[1].chan[channelindex[address - 0x89]].page_reg = (uint8_t)value;
        ldebug("DMA-2: page register %d = %02x", channelindex[address - 0x89] + 4, value);
        return;
      default:
        ldebug("write: extra page register 0x%04x (unused)", address);
        ext_page_reg[address & 0x0F] = (uint8_t)value;
        return;
    }
  }
  error("write ignored: %04xh = %02xh", address, value);
}
