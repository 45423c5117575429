// The BIOS message ports.
#include "iodev/platform/biosdev.h"

#include <cstring>

// Turns bytes that firmware writes to eight I/O ports into log lines and panics. write_handler
// picks the action by port: collect gathers characters into one buffer for the system BIOS and
// another for the VGA BIOS, and the panic ports either panic at once or set a flag that makes the
// next line ended by a newline a panic. Both loggers live exactly as long as the device object, so
// they are null before it is built and after it is destroyed.
kv_biosdev_c *theBiosDevice = nullptr;
logfunctions *bioslog = nullptr;
logfunctions *vgabioslog = nullptr;

int libbiosdev_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  // A second call keeps the existing device and registers nothing.
  if (theBiosDevice) return 0;
  theBiosDevice = new kv_biosdev_c();
  pluginRegisterDeviceDevmodel(plugin, type, theBiosDevice, "biosdev");
  return 0;
}

void libbiosdev_LTX_plugin_fini() {
  delete theBiosDevice;
  theBiosDevice = nullptr;
}

kv_biosdev_c::kv_biosdev_c() : logfunctions() {
  memset(&s, 0, sizeof(s));
  bioslog = new logfunctions();
  bioslog->put("BIOS");
  vgabioslog = new logfunctions();
  vgabioslog->put("VBIOS");
}

kv_biosdev_c::~kv_biosdev_c() {
  delete bioslog;
  bioslog = nullptr;
  delete vgabioslog;
  vgabioslog = nullptr;
  ldebug("Exit");
  // Covers a delete that does not come through the plugin's fini function, so the global never
  // points at a destroyed device.
  if (theBiosDevice == this) theBiosDevice = nullptr;
}

void kv_biosdev_c::init() {
  struct port_t {
    unsigned port;
    const char *name;
    uint8_t mask;
  };
  static const port_t ports[] = {
      {0x400, "Bios Panic Port 1", 3},    {0x401, "Bios Panic Port 2", 3},
      {0x402, "Bios Info Port", 1},       {0x403, "Bios Debug Port", 1},
      {0x500, "VGABios Info Port", 1},    {0x501, "VGABios Panic Port 1", 3},
      {0x502, "VGABios Panic Port 2", 3}, {0x503, "VGABios Debug Port", 1},
  };
  for (const port_t &p : ports)
    DEV_register_iowrite_handler(this, write_handler, p.port, p.name, p.mask);
  s.bios_message_i = 0;
  s.bios_panic_flag = 0;
  s.vgabios_message_i = 0;
  s.vgabios_panic_flag = 0;
}

namespace {

// One byte of a message line; a full buffer or a newline ends the line.
void collect(logfunctions *log, uint8_t *buf, unsigned *index, bool *panic_flag, uint8_t c,
             bool info_level) {
  // The index is below KV_BIOS_MESSAGE_SIZE here, because both branches that end a line set it
  // back to 0.
  buf[*index] = c;
  (*index)++;
  // This branch leaves the panic flag alone, so the rest of a long message still panics at its
  // newline.
  if (*index >= KV_BIOS_MESSAGE_SIZE) {
    buf[KV_BIOS_MESSAGE_SIZE - 1] = 0;
    *index = 0;
    if (info_level)
      log->info("%s", (const char *)buf);
    else
      log->ldebug("%s", (const char *)buf);
  } else if (c == '\n') {
    // The terminator replaces the newline: after H, i and newline the index is 3 and the zero goes
    // to buf[2].
    buf[*index - 1] = 0;
    *index = 0;
    if (*panic_flag)
      log->panic("%s", (const char *)buf);
    else if (info_level)
      log->info("%s", (const char *)buf);
    else
      log->ldebug("%s", (const char *)buf);
    *panic_flag = 0;
  }
}

// A panic with the line being collected, or the BIOS's line number.
void panic_line(logfunctions *log, uint8_t *buf, unsigned *index, uint32_t value,
                const char *line_fmt) {
  // Pending text says more than a number, so it is preferred and value is then not logged.
  if (*index > 0) {
    unsigned end = *index < KV_BIOS_MESSAGE_SIZE - 1 ? *index : KV_BIOS_MESSAGE_SIZE - 1;
    buf[end] = 0;
    log->panic("%s", (const char *)buf);
    *index = 0;
  } else {
    log->panic(line_fmt, value);
  }
}

}  // namespace

void kv_biosdev_c::write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned) {
  kv_biosdev_c *self = (kv_biosdev_c *)this_ptr;
  switch (address) {
    case 0x400:
      if (value) bioslog->panic("BIOS panic at kavrobios.c, line %d", (int)value);
      break;
    case 0x401:
      // Nonzero panics now, with the pending text or with value as the line number; zero only arms
      // the flag that collect tests at the next newline.
      if (value)
        panic_line(bioslog, self->s.bios_message, &self->s.bios_message_i, value,
                   "BIOS panic at kavrobios.c, line %d");
      else
        self->s.bios_panic_flag = 1;
      break;
    // Both ports fill the same buffer, so the port of the byte that ends the line decides the log
    // level of the whole line.
    case 0x402:
    case 0x403:
      collect(bioslog, self->s.bios_message, &self->s.bios_message_i, &self->s.bios_panic_flag,
              (uint8_t)value, address == 0x402);
      break;
    case 0x500:
    case 0x503:
      collect(vgabioslog, self->s.vgabios_message, &self->s.vgabios_message_i,
              &self->s.vgabios_panic_flag, (uint8_t)value, address == 0x500);
      break;
    case 0x501:
      if (value) vgabioslog->panic("VGABIOS panic at kavrovgabios.c, line %d", (int)value);
      break;
    case 0x502:
      if (value)
        panic_line(vgabioslog, self->s.vgabios_message, &self->s.vgabios_message_i, value,
                   "VGABIOS panic at kavrovgabios.c, line %d");
      else
        self->s.vgabios_panic_flag = 1;
      break;
    default:
      break;
  }
}
