// The game port.
#include "iodev/platform/gameport.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "gui/paramtree.h"
#include "gui/siminterface.h"

// Models the one-shot timers of a joystick adapter. A guest write sets the axis bits and notes the
// time; later reads clear the X and Y bits once delay_x or delay_y microseconds have passed, so
// the guest measures a position by polling. Reads also take in host events, which update the
// buttons and the delays.
kv_gameport_c *theGameport = nullptr;

int libgameport_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  if (theGameport) return 0;
  theGameport = new kv_gameport_c();
  pluginRegisterDeviceDevmodel(plugin, type, theGameport, "gameport");
  return 0;
}

void libgameport_LTX_plugin_fini() {
  delete theGameport;
  theGameport = nullptr;
}

// The axis delays of a stick at rest until the host reports an axis.
kv_gameport_c::kv_gameport_c()
    : logfunctions(), joyfd(-1), port(0xF0), delay_x(571), delay_y(553), timer_x(0), timer_y(0),
      write_usec(0) {
  put("GAME");
}

kv_gameport_c::~kv_gameport_c() {
  if (joyfd >= 0) close(joyfd);
  ldebug("Exit");
  // Deleted through the device list as well as by the fini function.
  if (theGameport == this) theGameport = nullptr;
}

void kv_gameport_c::init() {
  for (unsigned p = 0x200; p <= 0x207; p++) {
    DEV_register_ioread_handler(this, read_handler, p, "Gameport", 1);
    DEV_register_iowrite_handler(this, write_handler, p, "Gameport", 1);
  }
  port = 0xF0;
  write_usec = 0;
  timer_x = timer_y = 0;
  joyfd = open("/dev/input/js0", O_RDONLY);
  // On opening, the Linux driver queues events describing the current state; up to four are taken
  // here and the rest one at a time by later reads.
  if (joyfd >= 0)
    for (int i = 0; i < 4; i++) poll_joydev();
}

void kv_gameport_c::reset(unsigned) {}

void kv_gameport_c::register_state() {
  if (!SIM) return;
  kv_list_c *root = SIM->get_kavro_root();
  if (!root) return;
  kv_list_c *list = new kv_list_c(root, "gameport", "Gameport State", 6);
  new kv_shadow_num_c(list, "port", &port, 16);
  new kv_shadow_num_c(list, "delay_x", &delay_x);
  new kv_shadow_num_c(list, "delay_y", &delay_y);
  new kv_shadow_bool_c(list, "timer_x", &timer_x);
  new kv_shadow_bool_c(list, "timer_y", &timer_y);
  new kv_shadow_num_c(list, "write_usec", &write_usec);
}

void kv_gameport_c::poll_joydev() {
  if (joyfd < 0) return;
  // The descriptor is blocking, so a poll with zero timeout comes first; otherwise a guest port
  // read could stall the emulator.
  struct pollfd pfd = {joyfd, POLLIN, 0};
  if (::poll(&pfd, 1, 0) <= 0 || !(pfd.revents & POLLIN)) return;
  uint8_t ev[8];
  if (::read(joyfd, ev, sizeof(ev)) != (ssize_t)sizeof(ev)) return;
  int16_t value;
  memcpy(&value, ev + 4, 2);
  uint8_t type = ev[6], number = ev[7];
  // Testing bits instead of the whole value also accepts the driver's initial-state events, which
  // have 0x80 set as well.
  if (type & 1) {
    // Buttons 0-3 are bits 4-7 and read 0 while pressed. Button 4 would give 0x100, which the cast
    // drops.
    unsigned bit = 0x10u << number;
    if (value == 1)
      port = (uint8_t)(port & ~bit);
    else
      port = (uint8_t)(port | bit);
  }
  if (type & 2) {
    // A centred axis, value 0, gives 25 + 546 = 571, the starting delay_x; the extremes give 25
    // and 1117.
    if (number == 0) delay_x = (uint16_t)(25 + (value + 32768) / 60);
    if (number == 1) delay_y = (uint16_t)(25 + ((value + 32768) / 2) / 31);
  }
}

uint32_t kv_gameport_c::read_handler(void *this_ptr, uint32_t address, unsigned) {
  return static_cast<kv_gameport_c *>(this_ptr)->read(address);
}

void kv_gameport_c::write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned) {
  static_cast<kv_gameport_c *>(this_ptr)->write(address, value);
}

uint32_t kv_gameport_c::read(uint32_t) {
  // Without a joystick the timers never expire, so the axis bits stay set after a write.
  if (joyfd < 0) {
    ldebug("read: joystick not present");
    return port;
  }
  poll_joydev();
  uint64_t now = kv_pc_system.time_usec();
  if (timer_x && now - write_usec >= delay_x) {
    timer_x = 0;
    port &= 0xFE;
  }
  if (timer_y && now - write_usec >= delay_y) {
    timer_y = 0;
    port &= 0xFD;
  }
  return port;
}

void kv_gameport_c::write(uint32_t, uint32_t) {
  write_usec = kv_pc_system.time_usec();
  // Four axis bits go high, but read clears only bits 0 and 1; the other two stay set.
  port |= 0x0F;
  timer_x = timer_y = 1;
}
