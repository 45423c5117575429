// The unmapped-port device.
#include "iodev/platform/unmapped.h"

#include <cstdio>
#include <cstring>

#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "kv_main.h"

// Answers port accesses through a pair of default handlers registered by init(). The handlers are
// static and get the device back through this_ptr; a few port numbers have their own effect, and
// the rest read as all ones and ignore writes. Both handlers treat the address first and the
// access width second, so a write takes effect before a bad width panics. Writes to 0x8900 feed a
// small letter-matching state machine that can end the program.
kv_unmapped_c *theUnmappedDevice = nullptr;

int libunmapped_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  if (theUnmappedDevice) return 0;
  theUnmappedDevice = new kv_unmapped_c();
  pluginRegisterDeviceDevmodel(plugin, type, theUnmappedDevice, "unmapped");
  return 0;
}

void libunmapped_LTX_plugin_fini() {
  delete theUnmappedDevice;
  theUnmappedDevice = nullptr;
}

kv_unmapped_c::kv_unmapped_c() : logfunctions() {
  put("UNMP");
  memset(&s, 0, sizeof(s));
}

kv_unmapped_c::~kv_unmapped_c() {
  ldebug("Exit");
  // Deleted through the device list as well as by the fini function.
  if (theUnmappedDevice == this) theUnmappedDevice = nullptr;
}

void kv_unmapped_c::init() {
  DEV_register_default_ioread_handler(this, read_handler, "Unmapped", 7);
  DEV_register_default_iowrite_handler(this, write_handler, "Unmapped", 7);
  s.port80 = 0;
  s.port8e = 0;
  s.shutdown = 0;
  kv_param_bool_c *hack = SIM ? SIM->get_param_bool("misc.port_e9_hack") : nullptr;
  // Without a simulator interface or the parameter, the echo stays off.
  s.port_e9_hack = hack && hack->get();
}

uint32_t kv_unmapped_c::read_handler(void *this_ptr, uint32_t address, unsigned io_len) {
  kv_unmapped_c *self = (kv_unmapped_c *)this_ptr;
  uint32_t retval;
  if (address >= 0x2E0 && address <= 0x2EF) {
    retval = 0;
  } else if (address == 0x80) {
    retval = self->s.port80;
  } else if (address == 0x8E) {
    retval = self->s.port8e;
  } else if (address == 0xE9) {
    // With the echo enabled the port reads back its own number, so a guest can probe for it;
    // otherwise it looks like an unclaimed port.
    retval = self->s.port_e9_hack ? 0xE9 : 0xFFFFFFFFu;
  } else if (address == 0x3DF) {
    self->ldebug("unsupported IO read from port %04x (CGA)", address);
    retval = 0xFFFFFFFFu;
  } else {
    retval = 0xFFFFFFFFu;
  }
  // Cut the 32-bit value to the access width: all ones becomes 0xFF for one byte and 0xFFFF for
  // two.
  switch (io_len) {
    case 1:
      retval &= 0xFF;
      self->ldebug("unmapped: 8-bit read from %04x = %02x", address, retval);
      break;
    case 2:
      retval &= 0xFFFF;
      self->ldebug("unmapped: 16-bit read from %04x = %04x", address, retval);
      break;
    case 4:
      self->ldebug("unmapped: 32-bit read from %04x = %08x", address, retval);
      break;
    default:
      self->panic("unmapped: %d-bit read from %04x = %x", (int)io_len * 8, address, retval);
      break;
  }
  return retval;
}

void kv_unmapped_c::write_handler(void *this_ptr, uint32_t address, uint32_t value,
                                  unsigned io_len) {
  kv_unmapped_c *self = (kv_unmapped_c *)this_ptr;
  switch (address) {
    case 0x80:
      self->s.port80 = (uint8_t)value;
      break;
    case 0x8E:
      self->s.port8e = (uint8_t)value;
      break;
    case 0xE9:
      if (self->s.port_e9_hack) {
        fputc((int)(value & 0xFF), stdout);
        // Flushed per character, so output without a newline appears at once.
        fflush(stdout);
      }
      break;
    case 0xFEDC:
      kv_dbg.debugger = value != 0;
      self->ldebug("DEBUGGER = %u", (unsigned)kv_dbg.debugger);
      break;
    case 0x8900:
      self->shutdown_letter((uint8_t)value);
      break;
    default:
      break;
  }
  switch (io_len) {
    case 1:
      self->ldebug("unmapped: 8-bit write to %04x = %02x", address, value);
      break;
    case 2:
      self->ldebug("unmapped: 16-bit write to %04x = %04x", address, value);
      break;
    case 4:
      self->ldebug("unmapped: 32-bit write to %04x = %08x", address, value);
      break;
    default:
      self->panic("unmapped: %d-bit write to %04x = %x", (int)io_len * 8, address, value);
      break;
  }
}

void kv_unmapped_c::shutdown_letter(uint8_t c) {
  static const char word[] = "Shutdown";
  // strchr() would match the terminator for a 0 byte, so 0 is excluded and counts as a foreign
  // character. The letters of the word are all different, so the first match gives the only
  // position.
  const char *hit = c ? strchr(word, c) : nullptr;
  if (!hit) {
    s.shutdown = 0;
    return;
  }
  unsigned position = (unsigned)(hit - word) + 1;
  // Only the next expected letter advances the count: after "Sh" it is 2, and 'u' at position 3
  // makes it 3. A repeated 'h' changes nothing, while 'x' resets it to 0.
  if (position == s.shutdown + 1u) {
    s.shutdown = (uint8_t)position;
    if (s.shutdown < 8) return;
  } else if (s.shutdown != 8) {
    return;  // out of sequence: no change
  }
  // Reached on the eighth letter, and again for any letter of the word while the count stays 8.
  // The panic action is made fatal first so that the panic below ends the run.
  setonoff(LOGLEV_PANIC, ACT_FATAL);
  kv_user_quit = 1;
  panic("Shutdown port: shutdown requested");
}
