// The 8042 keyboard controller, the PS/2 keyboard and the PS/2 mouse.
#include "iodev/platform/keyboard.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "config.h"
#include "gui/gui.h"
#include "gui/keymap.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "iodev/platform/scancodes.h"

// Models the 8042 at ports 0x60 and 0x64 together with the keyboard and mouse behind it. Device
// bytes wait in two rings, one for the keyboard and one for the mouse; a timer moves one byte at a
// time into the single output buffer once the guest has emptied it. The controller's own answers
// and mouse command replies bypass the rings through controller_enQ, which has a small queue of
// its own. Filling the output buffer only records an interrupt request, which a later timer tick
// turns into IRQ 1 or IRQ 12. Reading port 0x60 arms the timer again and so keeps the flow going.
kv_keyb_c *theKeyboard = nullptr;

namespace {

const char *const PASTE_DELAY = "keyboard_mouse.keyboard.paste_delay";
const char *const MOUSE_ENABLED = "keyboard_mouse.mouse.enabled";

// The fallback covers both a missing SIM and a path with no numeric parameter, so callers get a
// usable number in either case.
int64_t param_num(const char *path, int64_t fallback) {
  kv_param_num_c *p = SIM ? SIM->get_param_num(path) : nullptr;
  return p ? p->get64() : fallback;
}

// Shared by both parameters and told apart by path. A query (set is 0) passes the value through
// untouched; only a real change has side effects.
int64_t kbd_param_handler(kv_param_c *param, int set, int64_t val) {
  if (!set) return val;
  char pname[128];
  param->get_param_path(pname, sizeof(pname));
  if (!strcmp(pname, PASTE_DELAY)) {
    if (theKeyboard) theKeyboard->paste_delay_changed((uint32_t)val);
  } else if (!strcmp(pname, MOUSE_ENABLED)) {
    if (kv_gui) kv_gui->mouse_enabled_changed(val != 0);
    DEV_mouse_enabled_changed(val != 0);
  } else if (theKeyboard) {
    theKeyboard->panic("kbd_param_handler called with unexpected parameter '%s'", pname);
  }
  return val;
}

// Passing a null handler detaches the old one. The runtime flag is set only when a handler is
// installed, because a change made while running takes effect through that handler.
void set_param_handler(const char *path, param_event_handler handler) {
  kv_param_num_c *p = SIM ? SIM->get_param_num(path) : nullptr;
  if (!p) return;
  p->set_handler(handler);
  if (handler) p->set_runtime_param(1);
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

int libkeyboard_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  // A second call keeps the existing device, so only one object is created and registered while it
  // lives.
  if (theKeyboard) return 0;
  theKeyboard = new kv_keyb_c();
  kv_devices.pluginKeyboard = theKeyboard;
  pluginRegisterDeviceDevmodel(plugin, type, theKeyboard, "keyboard");
  return 0;
}

// The destructor nulls theKeyboard, so if the object has already been deleted elsewhere this is a
// delete of a null pointer, which does nothing.
void libkeyboard_LTX_plugin_fini() { delete theKeyboard; }

kv_keyb_c::kv_keyb_c() : logfunctions() {
  put("KBD");
  memset(&s, 0, sizeof(s));
  pastebuf = nullptr;
  pastebuf_len = 0;
  pastebuf_ptr = 0;
  pastedelay = 0;
  paste_service = false;
  stop_paste = false;
  timer_handle = KV_NULL_TIMER_HANDLE;
  statusbar_id[0] = statusbar_id[1] = statusbar_id[2] = -1;
  paste_ticks = 0;
}

kv_keyb_c::~kv_keyb_c() {
  // Deleted through the device list as well as by the fini function.
  set_param_handler(PASTE_DELAY, nullptr);
  delete[] pastebuf;
  pastebuf = nullptr;
  ldebug("Exit");
  // Point the device table back at the stub, so later calls through pluginKeyboard still reach an
  // object. The comparison leaves the table alone if another device has taken the slot.
  if (kv_devices.pluginKeyboard == this) kv_devices.pluginKeyboard = &kv_devices.stubKeyboard;
  if (theKeyboard == this) theKeyboard = nullptr;
}

// --------------------------------------------------------------- life cycle

void kv_keyb_c::resetinternals(bool powerup) {
  // Common part of power-up and of keyboard commands F5, F6 and FF. Emptying the ring drops unread
  // bytes as well, so a caller that wants to answer must queue its answer afterwards. led_status
  // and scanning_enabled are left to the callers.
  auto &k = s.kbd_internal_buffer;
  k.num_elements = 0;
  memset(k.buffer, 0, sizeof(k.buffer));
  k.head = 0;
  k.expecting_typematic = 0;
  k.expecting_led_write = 0;
  s.kbd_controller.expecting_scancodes_set = 0;
  // This is a zero-based index: 1 means scan code set 2. Command F0 converts in both directions.
  s.kbd_controller.current_scancodes_set = 1;
  if (powerup) {
    // Stored in the split form of command F3: delay index 1 is 500 ms, and rate 0x0B works out to
    // 1 / (11 * 2 * 0.00417), about 10.9 characters per second.
    k.delay = 1;
    k.repeat_rate = 0x0B;
  }
}

void kv_keyb_c::init_mouse(uint8_t type) {
  mouseStruct &m = s.mouse;
  m.type = type;
  m.sample_rate = 100;
  m.resolution_cpmm = 4;
  m.scaling = 1;
  m.mode = KV_MOUSE_MODE_RESET;
  m.saved_mode = 0;
  // The mouse starts silent: mouse_motion drops movement until the guest sends command F4.
  m.enable = 0;
  m.button_status = 0;
  m.delayed_dx = m.delayed_dy = m.delayed_dz = 0;
  m.im_request = 0;
  m.im_mode = 0;
}

void kv_keyb_c::init() {
  ldebug("Init $Id$");
  DEV_register_irq(1, "8042 Keyboard controller");
  DEV_register_irq(12, "8042 Keyboard controller (PS/2 mouse)");
  for (unsigned port : {0x60u, 0x64u}) {
    DEV_register_ioread_handler(this, read_handler, port, "8042 Keyboard controller", 1);
    DEV_register_iowrite_handler(this, write_handler, port, "8042 Keyboard controller", 1);
  }
  // The period comes from the configuration, 250 if it is not set. Each firing passes 1 to
  // periodic(), so timer_pending and the paste delay are counted in firings of this timer.
  timer_handle = kv_pc_system.register_timer(
      this, timer_handler, (uint32_t)param_num("keyboard_mouse.keyboard.serial_delay", 250), 1,
      1, "8042 Keyboard controller");

  resetinternals(true);
  s.kbd_internal_buffer.led_status = 0;
  s.kbd_internal_buffer.scanning_enabled = 1;
  s.mouse_internal_buffer.num_elements = 0;
  memset(s.mouse_internal_buffer.buffer, 0, sizeof(s.mouse_internal_buffer.buffer));
  s.mouse_internal_buffer.head = 0;

  auto &c = s.kbd_controller;
  c.pare = 0;
  c.tim = 0;
  c.auxb = 0;
  // With keyl and c_d set and the other flags clear, the first status read returns 0x10 | 0x08 =
  // 0x18.
  c.keyl = 1;
  c.c_d = 1;
  c.sysf = 0;
  c.inpb = 0;
  c.outb = 0;
  c.kbd_clock_enabled = 1;
  // The mouse clock starts off, so bytes in the mouse ring stay there until the guest sends A8 or
  // a command byte with bit 5 clear.
  c.aux_clock_enabled = 0;
  c.allow_irq1 = 1;
  c.allow_irq12 = 1;
  c.kbd_output_buffer = 0;
  c.aux_output_buffer = 0;
  c.last_comm = 0;
  c.expecting_port60h = 0;
  c.irq1_requested = 0;
  c.irq12_requested = 0;
  c.expecting_mouse_parameter = 0;
  c.bat_in_progress = 0;
  c.scancodes_translate = 1;
  c.timer_pending = 0;
  memset(s.controller_Q, 0, sizeof(s.controller_Q));
  s.controller_Qsize = 0;
  s.controller_Qsource = 0;

  init_mouse((uint8_t)param_num("keyboard_mouse.mouse.type", KV_MOUSE_TYPE_NONE));

  // The constructor nulls the pointer, so this is harmless on the first init and frees an
  // unfinished paste if init runs again.
  delete[] pastebuf;
  pastebuf = nullptr;
  pastebuf_len = 0;
  pastebuf_ptr = 0;
  paste_delay_changed((uint32_t)param_num(PASTE_DELAY, 100000));
  paste_service = false;
  stop_paste = false;
  paste_ticks = 0;

  // Only the one bit is added; the rest of CMOS register 0x14 is read back and kept. This happens
  // whatever mouse type is configured.
  DEV_cmos_set_reg(0x14, DEV_cmos_get_reg(0x14) | 0x04);

  if (kv_gui) {
    statusbar_id[0] = kv_gui->register_statusitem("NUM");
    statusbar_id[1] = kv_gui->register_statusitem("CAPS");
    statusbar_id[2] = kv_gui->register_statusitem("SCRL");
  }

  // Needs init_mouse() to have run, since mouse_present() looks at the type stored there. With no
  // PS/2 mouse the callbacks are not registered, so this device does not take over host mouse
  // input.
  if (mouse_present())
    DEV_register_default_mouse(this, mouse_enq_static, mouse_enabled_changed_static);

  set_param_handler(PASTE_DELAY, kbd_param_handler);
  set_param_handler(MOUSE_ENABLED, kbd_param_handler);
}

void kv_keyb_c::reset(unsigned) {
  // A machine reset touches only a running paste. The buffer is not freed here: the next
  // service_paste_buf() sees the flag, skips its loop and does the cleanup. Controller, keyboard
  // and mouse state stay as they were.
  if (pastebuf) stop_paste = true;
}

void kv_keyb_c::register_state() {
  if (!SIM) return;
  kv_list_c *root = SIM->get_kavro_root();
  if (!root) return;
  char name[8];
  // The entries are built on the addresses of the fields in s, so those fields must stay in place
  // while the tree exists. The names identify the entries, so renaming one affects how saved state
  // is matched.
  kv_list_c *list = new kv_list_c(root, "keyboard", "Keyboard State", 7);

  auto &c = s.kbd_controller;
  kv_list_c *ctrl = new kv_list_c(list, "controller", 23);
  new kv_shadow_bool_c(ctrl, "tim", &c.tim);
  new kv_shadow_bool_c(ctrl, "auxb", &c.auxb);
  new kv_shadow_bool_c(ctrl, "c_d", &c.c_d);
  new kv_shadow_bool_c(ctrl, "sysf", &c.sysf);
  new kv_shadow_bool_c(ctrl, "inpb", &c.inpb);
  new kv_shadow_bool_c(ctrl, "outb", &c.outb);
  new kv_shadow_bool_c(ctrl, "kbd_clock_enabled", &c.kbd_clock_enabled);
  new kv_shadow_bool_c(ctrl, "aux_clock_enabled", &c.aux_clock_enabled);
  new kv_shadow_bool_c(ctrl, "allow_irq1", &c.allow_irq1);
  new kv_shadow_bool_c(ctrl, "allow_irq12", &c.allow_irq12);
  new kv_shadow_num_c(ctrl, "kbd_output_buffer", &c.kbd_output_buffer, 16);
  new kv_shadow_num_c(ctrl, "aux_output_buffer", &c.aux_output_buffer, 16);
  new kv_shadow_num_c(ctrl, "last_comm", &c.last_comm, 16);
  new kv_shadow_num_c(ctrl, "expecting_port60h", &c.expecting_port60h);
  new kv_shadow_num_c(ctrl, "expecting_mouse_parameter", &c.expecting_mouse_parameter);
  new kv_shadow_num_c(ctrl, "last_mouse_command", &c.last_mouse_command, 16);
  new kv_shadow_num_c(ctrl, "timer_pending", &c.timer_pending);
  new kv_shadow_bool_c(ctrl, "irq1_requested", &c.irq1_requested);
  new kv_shadow_bool_c(ctrl, "irq12_requested", &c.irq12_requested);
  new kv_shadow_bool_c(ctrl, "scancodes_translate", &c.scancodes_translate);
  new kv_shadow_bool_c(ctrl, "expecting_scancodes_set", &c.expecting_scancodes_set);
  new kv_shadow_num_c(ctrl, "current_scancodes_set", &c.current_scancodes_set);
  new kv_shadow_bool_c(ctrl, "bat_in_progress", &c.bat_in_progress);

  mouseStruct &m = s.mouse;
  kv_list_c *mouse = new kv_list_c(list, "mouse", 12);
  new kv_shadow_num_c(mouse, "sample_rate", &m.sample_rate);
  new kv_shadow_num_c(mouse, "resolution_cpmm", &m.resolution_cpmm);
  new kv_shadow_num_c(mouse, "scaling", &m.scaling);
  new kv_shadow_num_c(mouse, "mode", &m.mode);
  new kv_shadow_num_c(mouse, "saved_mode", &m.saved_mode);
  new kv_shadow_bool_c(mouse, "enable", &m.enable);
  new kv_shadow_num_c(mouse, "button_status", &m.button_status);
  new kv_shadow_num_c(mouse, "delayed_dx", &m.delayed_dx);
  new kv_shadow_num_c(mouse, "delayed_dy", &m.delayed_dy);
  new kv_shadow_num_c(mouse, "delayed_dz", &m.delayed_dz);
  new kv_shadow_num_c(mouse, "im_request", &m.im_request);
  new kv_shadow_bool_c(mouse, "im_mode", &m.im_mode);

  auto &k = s.kbd_internal_buffer;
  kv_list_c *kbuf = new kv_list_c(list, "kbd_internal_buffer", 10);
  new kv_shadow_num_c(kbuf, "num_elements", &k.num_elements);
  kv_list_c *kbytes = new kv_list_c(kbuf, "buffer", KV_KBD_ELEMENTS);
  for (unsigned i = 0; i < KV_KBD_ELEMENTS; i++) {
    snprintf(name, sizeof(name), "%u", i);
    new kv_shadow_num_c(kbytes, name, &k.buffer[i], 16);
  }
  new kv_shadow_num_c(kbuf, "head", &k.head);
  new kv_shadow_bool_c(kbuf, "expecting_typematic", &k.expecting_typematic);
  new kv_shadow_bool_c(kbuf, "expecting_led_write", &k.expecting_led_write);
  new kv_shadow_num_c(kbuf, "delay", &k.delay);
  new kv_shadow_num_c(kbuf, "repeat_rate", &k.repeat_rate);
  new kv_shadow_num_c(kbuf, "led_status", &k.led_status);
  new kv_shadow_bool_c(kbuf, "scanning_enabled", &k.scanning_enabled);

  auto &mb = s.mouse_internal_buffer;
  kv_list_c *mbuf = new kv_list_c(list, "mouse_internal_buffer", 3);
  new kv_shadow_num_c(mbuf, "num_elements", &mb.num_elements);
  kv_list_c *mbytes = new kv_list_c(mbuf, "buffer", KV_MOUSE_BUFF_SIZE);
  for (unsigned i = 0; i < KV_MOUSE_BUFF_SIZE; i++) {
    snprintf(name, sizeof(name), "%u", i);
    new kv_shadow_num_c(mbytes, name, &mb.buffer[i], 16);
  }
  new kv_shadow_num_c(mbuf, "head", &mb.head);

  kv_list_c *q = new kv_list_c(list, "controller_Q", KV_KBD_CONTROLLER_QSIZE);
  for (unsigned i = 0; i < KV_KBD_CONTROLLER_QSIZE; i++) {
    snprintf(name, sizeof(name), "%u", i);
    new kv_shadow_num_c(q, name, &s.controller_Q[i], 16);
  }
  new kv_shadow_num_c(list, "controller_Qsize", &s.controller_Qsize);
  new kv_shadow_num_c(list, "controller_Qsource", &s.controller_Qsource);
}

// A saved-state folder is outside input: ring positions, the queue size and
// the scan code set index are brought back into range before use.
void kv_keyb_c::sanitize_restored_state() {
  // A count equal to size is legal and means a full ring, while head must stay below size because
  // it is used directly as an index. For a ring of 16, a count of 16 passes but a head of 16 is
  // set to 0.
  auto ring = [this](const char *what, int32_t *num, int32_t *head, int32_t size) {
    if (*num < 0 || *num > size) {
      error("restored %s.num_elements %d out of range; ring emptied", what, (int)*num);
      *num = 0;
    }
    if (*head < 0 || *head >= size) {
      error("restored %s.head %d out of range; set to 0", what, (int)*head);
      *head = 0;
    }
  };
  ring("kbd_internal_buffer", &s.kbd_internal_buffer.num_elements, &s.kbd_internal_buffer.head,
       KV_KBD_ELEMENTS);
  ring("mouse_internal_buffer", &s.mouse_internal_buffer.num_elements,
       &s.mouse_internal_buffer.head, KV_MOUSE_BUFF_SIZE);
  // The size is also the index of the next free slot in controller_enQ, so a larger value would
  // make it and read() work outside the array. Being exactly full is allowed.
  if (s.controller_Qsize > KV_KBD_CONTROLLER_QSIZE) {
    error("restored controller_Qsize %u out of range; queue emptied", s.controller_Qsize);
    s.controller_Qsize = 0;
  }
  // gen_scancode uses this as a column index into the scan code table, and the valid values 0 to 2
  // stand for sets 1 to 3.
  if (s.kbd_controller.current_scancodes_set > 2) {
    error("restored current_scancodes_set %u out of range; set 2 selected",
          s.kbd_controller.current_scancodes_set);
    s.kbd_controller.current_scancodes_set = 1;
  }
}

void kv_keyb_c::after_restore_state() {
  // Runs before the timer or a port access can use the restored ring positions.
  sanitize_restored_state();
  // The indicators are refreshed only if some LED bit is set; with a zero status they keep what
  // they show.
  if (s.kbd_internal_buffer.led_status) show_leds();
}

void kv_keyb_c::show_leds() {
  if (!kv_gui) return;
  // The LED byte has the keyboard's own bit order: bit 0 Scroll Lock, bit 1 Num Lock, bit 2 Caps
  // Lock. A value of 0x06 lights NUM and CAPS and turns SCRL off.
  uint8_t leds = s.kbd_internal_buffer.led_status;
  kv_gui->statusbar_setitem(statusbar_id[0], (leds & 0x02) != 0);
  kv_gui->statusbar_setitem(statusbar_id[1], (leds & 0x04) != 0);
  kv_gui->statusbar_setitem(statusbar_id[2], (leds & 0x01) != 0);
}

// --------------------------------------------------------------- ports

uint32_t kv_keyb_c::read_handler(void *this_ptr, uint32_t address, unsigned) {
  return static_cast<kv_keyb_c *>(this_ptr)->read(address);
}

void kv_keyb_c::write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned) {
  // The registered callback has no object of its own, so this_ptr carries it. The value is cut to
  // its low 8 bits, the width of the data path.
  static_cast<kv_keyb_c *>(this_ptr)->write(address, (uint8_t)value);
}

uint32_t kv_keyb_c::read(uint32_t address) {
  // Reading port 0x60 is what drives the stream: it hands over the byte, drops the interrupt line,
  // moves up a queued controller answer if there is one, and arms the timer for the rings. auxb
  // decides which of the two output buffers is current.
  auto &c = s.kbd_controller;
  if (address == 0x60) {
    uint8_t val;
    if (c.auxb) {
      val = c.aux_output_buffer;
      c.aux_output_buffer = 0;
      c.outb = 0;
      c.auxb = 0;
      c.irq12_requested = 0;
      // The next queued answer moves up at once, without waiting for the timer. After mouse
      // command F2, for example, the guest reads FA and the ID byte is already in the output
      // buffer for the next read.
      if (s.controller_Qsize) {
        c.aux_output_buffer = s.controller_Q[0];
        c.outb = 1;
        c.auxb = 1;
        c.irq12_requested = c.allow_irq12;
        memmove(s.controller_Q, s.controller_Q + 1, KV_KBD_CONTROLLER_QSIZE - 1);
        s.controller_Qsize--;
      }
      // The line drops even when another byte has just moved up. The request set above raises it
      // again on the next tick, which gives the interrupt controller a fresh edge for the new
      // byte.
      DEV_pic_lower_irq(12);
      // The output buffer may now be empty, and periodic() moves nothing from the rings unless
      // timer_pending is set.
      activate_timer();
      ldebug("[mouse] read from 0x%02x returns 0x%02x", address, val);
      return val;
    }
    if (c.outb) {
      val = c.kbd_output_buffer;
      c.outb = 0;
      c.auxb = 0;
      c.irq1_requested = 0;
      // Reading a keyboard byte ends the exception that lets periodic() deliver reset answers
      // while the keyboard clock is off.
      c.bat_in_progress = 0;
      // A queued controller answer waits on the mouse side, whatever its
      // source.
      if (s.controller_Qsize) {
        c.aux_output_buffer = s.controller_Q[0];
        c.outb = 1;
        c.auxb = 1;
        c.irq1_requested = c.allow_irq1;
        memmove(s.controller_Q, s.controller_Q + 1, KV_KBD_CONTROLLER_QSIZE - 1);
        s.controller_Qsize--;
        ldebug("s.controller_Qsize: %02X", s.controller_Qsize);
      }
      DEV_pic_lower_irq(1);
      activate_timer();
      ldebug("READ(%02x) = %02x", address, val);
      return val;
    }
    ldebug("num_elements = %d", (int)s.kbd_internal_buffer.num_elements);
    ldebug("read from port 60h with outb empty");
    // With nothing waiting, the guest sees the last keyboard byte again, because the keyboard path
    // above does not clear the buffer after reading it.
    return c.kbd_output_buffer;
  }
  if (address == 0x64) {
    // Status byte, with pare in bit 7 down to outb in bit 0. A waiting mouse byte adds auxb and
    // outb to the idle value: 0x18 | 0x20 | 0x01 = 0x39.
    uint8_t val = (uint8_t)((c.pare << 7) | (c.tim << 6) | (c.auxb << 5) | (c.keyl << 4) |
                            (c.c_d << 3) | (c.sysf << 2) | (c.inpb << 1) | c.outb);
    // The timeout flag is reported once. It is set when a command goes to a mouse that is not
    // there.
    c.tim = 0;
    return val;
  }
  panic("unknown address in io read to keyboard port %x", address);
  return 0;
}

void kv_keyb_c::write(uint32_t address, uint8_t value) {
  ldebug("keyboard: 8-bit write to %04x = %02x", address, value);
  if (address == 0x60)
    write_data(value);
  else if (address == 0x64)
    write_command(value);
  else
    panic("unknown address in kv_keyb_c::write()");
}

void kv_keyb_c::write_data(uint8_t value) {
  auto &c = s.kbd_controller;
  // With no controller command waiting for a parameter, the byte belongs to the keyboard. Sending
  // it also turns the keyboard clock back on, which undoes an earlier AD command.
  if (!c.expecting_port60h) {
    c.c_d = 0;
    set_kbd_clock_enable(1);
    kbd_ctrl_to_kbd(value);
    return;
  }
  // Cleared before the parameter is used, so each command takes exactly one byte and the next
  // write goes to the keyboard again.
  c.expecting_port60h = 0;
  c.c_d = 0;
  switch (c.last_comm) {
    case 0x60: {
      // Bits 4 and 5 are disable bits, hence the inversion below. For example 0x65 allows IRQ 1
      // but not IRQ 12, sets sysf, runs the keyboard clock, stops the mouse clock and turns
      // translation on.
      c.sysf = (value >> 2) & 1;
      c.allow_irq1 = value & 1;
      c.allow_irq12 = (value >> 1) & 1;
      set_kbd_clock_enable((value & 0x10) ? 0 : 1);
      set_aux_clock_enable((value & 0x20) ? 0 : 1);
      // A byte may have arrived while its interrupt was off. Nothing else would announce it, and
      // no further byte can follow until it is read, so the request is made here.
      if (c.allow_irq12 && c.auxb)
        c.irq12_requested = 1;
      else if (c.allow_irq1 && c.outb)
        c.irq1_requested = 1;
      ldebug(" allow_irq12 set to %u", c.allow_irq12);
      if (!(value & 0x40)) info("keyboard: scan convert turned off");
      c.scancodes_translate = (value >> 6) & 1;
      break;
    }
    case 0xCB:
      ldebug("write keyboard controller mode with value %02xh", value);
      break;
    case 0xD1:
      ldebug("write output port with value %02xh", value);
      ldebug("write output port : %sable A20", (value & 0x02) ? "en" : "dis");
      kv_pc_system.set_enable_a20((value & 0x02) != 0);
      // Bit 0 works the other way round from the A20 bit: writing it as 0 resets the machine, so a
      // guest that only wants to change A20 must keep it at 1.
      if (!(value & 0x01)) {
        info("write output port : processor reset requested!");
        kv_pc_system.Reset(KV_RESET_SOFTWARE);
      }
      break;
    case 0xD2:
      // D2 and D3 loop the byte back to the guest. Source 0 makes it look like keyboard input,
      // source 1 like mouse input, with the matching status bit and interrupt.
      controller_enQ(value, 0);
      break;
    case 0xD3:
      controller_enQ(value, 1);
      break;
    case 0xD4:
      kbd_ctrl_to_mouse(value);
      break;
    default:
      panic("=== unsupported write to port 60h(lastcomm=%02x): %02x", c.last_comm, value);
      break;
  }
}

void kv_keyb_c::write_command(uint8_t value) {
  // Set by the first self test of the program's run; a machine reset keeps it.
  static bool kbd_initialized = false;
  auto &c = s.kbd_controller;
  // A new command cancels a parameter still expected by the previous one. last_comm tells
  // write_data() what the next byte on port 0x60 means.
  c.c_d = 1;
  c.last_comm = value;
  c.expecting_port60h = 0;
  switch (value) {
    case 0x20: {
      ldebug("get keyboard command byte");
      if (c.outb) {
        error("kbd: OUTB set and command 0x%02x encountered", value);
        break;
      }
      // Mirror of the parameter of command 0x60, with the two clock bits inverted. Straight after
      // init it is 0x40 | 0x20 | 0x02 | 0x01 = 0x63: translation on, mouse clock off, both
      // interrupts allowed.
      uint8_t command_byte =
          (uint8_t)((c.scancodes_translate << 6) | ((!c.aux_clock_enabled) << 5) |
                    ((!c.kbd_clock_enabled) << 4) | (c.sysf << 2) | (c.allow_irq12 << 1) |
                    c.allow_irq1);
      controller_enQ(command_byte, 0);
      break;
    }
    case 0x60:
      ldebug("write command byte");
      c.expecting_port60h = 1;
      break;
    case 0xA0:
      ldebug("keyboard BIOS name not supported");
      break;
    case 0xA1:
      ldebug("keyboard BIOS version not supported");
      break;
    case 0xA7:
      set_aux_clock_enable(0);
      ldebug("aux device disabled");
      break;
    case 0xA8:
      set_aux_clock_enable(1);
      ldebug("aux device enabled");
      break;
    case 0xA9:
    case 0xAB:
      if (c.outb) {
        panic("kbd: OUTB set and command 0x%02x encountered", value);
        break;
      }
      // The interface tests run nothing and report 0x00, the 8042 code for no error.
      controller_enQ(0x00, 0);
      break;
    case 0xAA:
      ldebug("Self Test");
      // The first self test throws away whatever is still waiting, so that it can answer. Later
      // ones are logged and dropped when an unread byte is in the output buffer.
      if (!kbd_initialized) {
        s.controller_Qsize = 0;
        c.outb = 0;
        kbd_initialized = true;
      }
      if (c.outb) {
        error("kbd: OUTB set and command 0x%02x encountered", value);
        break;
      }
      // Sets the system flag, which the guest can see in bit 2 of the status and command bytes;
      // 0x55 is the 8042 code for a passed test.
      c.sysf = 1;
      controller_enQ(0x55, 0);
      break;
    case 0xAD:
      set_kbd_clock_enable(0);
      ldebug("keyboard disabled");
      break;
    case 0xAE:
      set_kbd_clock_enable(1);
      ldebug("keyboard enabled");
      break;
    case 0xAF:
      info("'get controller version' not supported yet");
      break;
    case 0xC0:
      if (c.outb) {
        panic("kbd: OUTB set and command 0x%02x encountered", value);
        break;
      }
      controller_enQ(0x80, 0);
      break;
    case 0xC1:
    case 0xC2:
    case 0xE0:
      panic("io write 0x64: command = %02xh", value);
      break;
    case 0xCA:
      controller_enQ(0x01, 0);
      break;
    case 0xCB:
      ldebug("write keyboard controller mode");
      c.expecting_port60h = 1;
      break;
    case 0xD0:
      ldebug("io write to port 64h, command d0h (partial)");
      if (c.outb) {
        panic("kbd: OUTB set and command 0x%02x encountered", value);
        break;
      }
      // Bits 0 and 1 have the same meaning as in the D1 write. Bit 0 is fixed at 1, so a guest
      // that reads this value, changes A20 and writes it back does not trigger a reset.
      controller_enQ((uint8_t)((c.irq12_requested << 5) | (c.irq1_requested << 4) |
                               (kv_pc_system.get_enable_a20() << 1) | 0x01),
                     0);
      break;
    case 0xD1:
      ldebug("write output port");
      c.expecting_port60h = 1;
      break;
    case 0xD2:
      ldebug("io write 0x64: write keyboard output buffer");
      c.expecting_port60h = 1;
      break;
    case 0xD3:
      ldebug("io write 0x64: command = 0xD3(write mouse outb)");
      c.expecting_port60h = 1;
      break;
    case 0xD4:
      ldebug("io write 0x64: command = 0xD4 (write to mouse)");
      c.expecting_port60h = 1;
      break;
    case 0xDD:
      kv_pc_system.set_enable_a20(0);
      break;
    case 0xDF:
      kv_pc_system.set_enable_a20(1);
      break;
    case 0xFE:
      info("io write 0x64: command 0xfe: reset cpu");
      kv_pc_system.Reset(KV_RESET_SOFTWARE);
      break;
    default:
      if (value >= 0xF0)
        ldebug("io write to port 64h, useless command %02x", value);
      else
        error("unsupported io write to keyboard port %x, value = %x", 0x64u, value);
      break;
  }
}

// ------------------------------------------------------------ controller

void kv_keyb_c::controller_enQ(uint8_t data, unsigned source) {
  // Entry point for answers that must not wait behind ring data. Source 0 is the keyboard side and
  // source 1 the mouse side. If the output buffer is free the byte goes straight in; otherwise it
  // joins controller_Q, and read() moves it up as soon as the current byte is taken.
  auto &c = s.kbd_controller;
  ldebug("controller_enQ(%02x) source=%02x", data, source);
  if (c.outb) {
    // A byte that finds the queue full is dropped.
    if (s.controller_Qsize >= KV_KBD_CONTROLLER_QSIZE) {
      panic("controller_enq(): controller_Q full!");
      return;
    }
    s.controller_Q[s.controller_Qsize++] = data;
    s.controller_Qsource = source;
    return;
  }
  if (source == 0) {
    c.kbd_output_buffer = data;
    c.auxb = 0;
  } else {
    c.aux_output_buffer = data;
    c.auxb = 1;
  }
  c.outb = 1;
  c.inpb = 0;
  // Only a request is recorded here. timer_handler() raises the line, so the guest sees the
  // interrupt on a timer tick and not inside its own port write.
  if (source == 0 && c.allow_irq1) c.irq1_requested = 1;
  if (source == 1 && c.allow_irq12) c.irq12_requested = 1;
}

void kv_keyb_c::activate_timer() {
  // A countdown that is already running is left alone, so repeated calls do not delay the
  // transfer.
  if (s.kbd_controller.timer_pending == 0) s.kbd_controller.timer_pending = 1;
}

void kv_keyb_c::set_kbd_clock_enable(uint8_t value) {
  auto &c = s.kbd_controller;
  if (!value) {
    c.kbd_clock_enabled = 0;
    return;
  }
  uint32_t prev = c.kbd_clock_enabled;
  c.kbd_clock_enabled = 1;
  // Bytes may have collected in the ring while the clock was off. If the output buffer is full no
  // timer is needed, since reading port 0x60 arms it.
  if (!prev && !c.outb) activate_timer();
}

void kv_keyb_c::set_aux_clock_enable(uint8_t value) {
  auto &c = s.kbd_controller;
  ldebug("set_aux_clock_enable(%u)", value);
  if (!value) {
    c.aux_clock_enabled = 0;
    return;
  }
  uint32_t prev = c.aux_clock_enabled;
  c.aux_clock_enabled = 1;
  // Same rule as for the keyboard clock: only a change from off to on with an empty output buffer
  // has to start the transfer.
  if (!prev && !c.outb) activate_timer();
}

uint8_t kv_keyb_c::get_kbd_enable() {
  ldebug("get_kbd_enable(): getting kbd_clock_enabled of: %02x",
         s.kbd_controller.kbd_clock_enabled);
  return (uint8_t)s.kbd_controller.kbd_clock_enabled;
}

void kv_keyb_c::timer_handler(void *this_ptr) {
  // The result is a bit mask: bit 0 asks for IRQ 1, bit 1 for IRQ 12.
  unsigned retval = static_cast<kv_keyb_c *>(this_ptr)->periodic(1);
  if (retval & 1) DEV_pic_raise_irq(1);
  if (retval & 2) DEV_pic_raise_irq(12);
}

unsigned kv_keyb_c::periodic(uint32_t usec_delta) {
  // One tick of the controller. It returns the interrupts requested since the last tick, then
  // moves at most one ring byte to the output buffer.
  auto &c = s.kbd_controller;
  if (c.kbd_clock_enabled) {
    // Paste time stands still while the keyboard clock is off. A pastedelay of 0 passes this test
    // on each tick, so the buffer is then serviced every time.
    if (++paste_ticks >= pastedelay) {
      paste_ticks = 0;
      service_paste_buf();
    }
  }
  // The requests are taken before any byte is moved below, so the interrupt for a byte loaded in
  // this tick goes out with the next one, when the byte is already in place.
  unsigned retval = c.irq1_requested | (c.irq12_requested << 1);
  c.irq1_requested = 0;
  c.irq12_requested = 0;

  if (c.timer_pending == 0) return retval;
  c.timer_pending = usec_delta >= c.timer_pending ? 0 : c.timer_pending - usec_delta;
  // If the output buffer is still full the countdown is spent without a transfer. That does not
  // stall the rings, because reading port 0x60 arms the timer again.
  if (c.timer_pending || c.outb) return retval;

  auto &k = s.kbd_internal_buffer;
  // The keyboard goes first; the mouse gets a turn only when no keyboard byte can be sent.
  // bat_in_progress lets the answer to a keyboard reset out even with the clock disabled.
  if (k.num_elements && (c.kbd_clock_enabled || c.bat_in_progress)) {
    ldebug("service_keyboard: key in internal buffer waiting");
    c.kbd_output_buffer = k.buffer[k.head];
    c.outb = 1;
    k.head = (k.head + 1) % KV_KBD_ELEMENTS;
    k.num_elements--;
    if (c.allow_irq1) c.irq1_requested = 1;
    return retval;
  }
  // Turns motion collected since the last packet into bytes, but only once the mouse ring is
  // empty. Small movements therefore merge into one packet while the guest is slow to read.
  create_mouse_packet(false);
  auto &m = s.mouse_internal_buffer;
  if (c.aux_clock_enabled && m.num_elements) {
    ldebug("service_keyboard: key(from mouse) in internal buffer waiting");
    c.aux_output_buffer = m.buffer[m.head];
    c.outb = 1;
    c.auxb = 1;
    m.head = (m.head + 1) % KV_MOUSE_BUFF_SIZE;
    m.num_elements--;
    if (c.allow_irq12) c.irq12_requested = 1;
  } else {
    ldebug("service_keyboard(): no keys waiting");
  }
  return retval;
}

// -------------------------------------------------------------- keyboard

void kv_keyb_c::kbd_enQ(uint8_t scancode) {
  auto &k = s.kbd_internal_buffer;
  ldebug("kbd_enQ(0x%02x)", scancode);
  if (k.num_elements >= KV_KBD_ELEMENTS) {
    info("internal keyboard buffer full, ignoring scancode.(%02x)", scancode);
    return;
  }
  ldebug("kbd_enQ: putting scancode 0x%02x in internal buffer", scancode);
  // The tail is worked out from head and count, with no index of its own to keep in step. In a
  // ring of 16 with head 14 and 3 bytes stored, the new byte goes to (14 + 3) % 16 = 1.
  k.buffer[(k.head + k.num_elements) % KV_KBD_ELEMENTS] = scancode;
  k.num_elements++;
  // With an unread byte in the output buffer, or the clock off, the scan code just waits. Reading
  // port 0x60 or enabling the clock starts the transfer later.
  if (!s.kbd_controller.outb && s.kbd_controller.kbd_clock_enabled) {
    activate_timer();
    ldebug("activating timer...");
  }
}

void kv_keyb_c::kbd_enQ_imm(uint8_t val) {
  // For answers that should overtake scan codes already in the ring. With the output buffer free
  // the byte skips the ring and the timer countdown altogether.
  auto &k = s.kbd_internal_buffer;
  auto &c = s.kbd_controller;
  if (k.num_elements >= KV_KBD_ELEMENTS) {
    panic("internal keyboard buffer full (imm)");
    return;
  }
  if (c.outb) {
    // The output buffer still holds an unread byte: this answer goes first
    // in the ring, so it is the next byte delivered and nothing is lost.
    k.head = (k.head + KV_KBD_ELEMENTS - 1) % KV_KBD_ELEMENTS;
    k.buffer[k.head] = val;
    k.num_elements++;
    return;
  }
  c.kbd_output_buffer = val;
  c.outb = 1;
  if (c.allow_irq1) c.irq1_requested = 1;
}

void kv_keyb_c::gen_scancode(uint32_t key) {
  // A real key press during a paste cancels the paste and is itself dropped. Keys made by
  // service_paste_buf() come through here too and are let past by paste_service.
  if (pastebuf && !paste_service) {
    stop_paste = true;
    return;
  }
  uint32_t code = key & 0xFF;
  // The low byte indexes the scan code table, so codes beyond its rows have to stop here.
  if (code >= KV_KEY_NBKEYS) {
    error("gen_scancode(): key code %u has no scan code; dropped", code);
    return;
  }
  bool released = (key & KV_KEY_RELEASED) != 0;
  ldebug("gen_scancode(): %s %s", kv_keymap.getKVKeyName(key), released ? "released" : "pressed");
  auto &c = s.kbd_controller;
  if (!c.scancodes_translate) ldebug("keyboard: gen_scancode with scancode_translate cleared");
  // Keys are lost, not stored, while the clock is off or after command F5 has disabled scanning.
  if (!c.kbd_clock_enabled || !s.kbd_internal_buffer.scanning_enabled) return;

  const kv_scancode_t &sc = scancodes[code][c.current_scancodes_set];
  uint8_t bytes[16];
  snprintf((char *)bytes, sizeof(bytes), "%s", released ? sc.brek : sc.make);
  // Another device may claim the key; the sequence is then not queued here. It is offered before
  // translation, as raw bytes of the current set.
  if (DEV_optional_key_enq(bytes)) return;

  if (!c.scancodes_translate) {
    for (const uint8_t *p = bytes; *p; p++) {
      ldebug("gen_scancode(): writing raw %02x", *p);
      kbd_enQ(*p);
    }
    return;
  }
  // Translation folds the F0 break prefix into bit 7 of the byte that follows. Releasing A in set
  // 2 gives F0 1C; F0 is swallowed, 1C becomes 1E, and the guest receives 1E | 80 = 9E. The flag
  // is cleared after each byte so that it marks only one.
  uint8_t escaped = 0;
  for (const uint8_t *p = bytes; *p; p++) {
    if (*p == 0xF0) {
      escaped = 0x80;
      continue;
    }
    uint8_t b = (uint8_t)(translation8042[*p] | escaped);
    ldebug("gen_scancode(): writing translated %02x", b);
    kbd_enQ(b);
    escaped = 0;
  }
}

void kv_keyb_c::kbd_ctrl_to_kbd(uint8_t value) {
  // Takes a byte the guest sent to the keyboard. If an earlier command is waiting for its
  // parameter, the byte is used as that parameter even if it looks like a command; otherwise it is
  // decoded as a new command. Answers go through the ring, mostly as FA for accepted.
  auto &k = s.kbd_internal_buffer;
  auto &c = s.kbd_controller;
  ldebug("controller passed byte %02xh to keyboard", value);

  if (k.expecting_typematic) {
    k.expecting_typematic = 0;
    // Bits 5 and 6 pick the delay and bits 0 to 4 the rate. A byte of 0x2B gives index 1, 500 ms,
    // and rate 0x0B, about 10.9 characters per second. Both are stored and logged but do not
    // affect how keys are sent.
    k.delay = (value >> 5) & 0x03;
    static const char *const delays[] = {"250", "500", "750", "1000"};
    info("setting delay to %s mS (unused)", delays[k.delay]);
    k.repeat_rate = value & 0x1F;
    double cps =
        1.0 / ((double)(8 + (value & 0x07)) * (double)(1 << ((value >> 3) & 0x03)) * 0.00417);
    info("setting repeat rate to %.1f cps (unused)", cps);
    kbd_enQ(0xFA);
    return;
  }
  if (k.expecting_led_write) {
    k.expecting_led_write = 0;
    k.led_status = value;
    ldebug("LED status set to %02x", k.led_status);
    show_leds();
    kbd_enQ(0xFA);
    return;
  }
  if (c.expecting_scancodes_set) {
    c.expecting_scancodes_set = 0;
    // Zero is a question: the answer is FA and then the current set number, 02 after a keyboard
    // reset. The values 1 to 3 select a set and are stored one lower, as an index.
    if (value == 0) {
      kbd_enQ(0xFA);
      kbd_enQ((uint8_t)(1 + c.current_scancodes_set));
    } else if (value < 4) {
      c.current_scancodes_set = (uint8_t)(value - 1);
      info("Switched to scancode set %d", value);
      kbd_enQ(0xFA);
    } else {
      error("Received scancodes set out of range: %d", value);
      kbd_enQ(0xFF);
    }
    return;
  }

  switch (value) {
    case 0x00:
    case 0xD3:
      kbd_enQ(0xFA);
      break;
    case 0x05:
      c.sysf = 1;
      // The refusal jumps ahead of any scan codes in the ring, so the guest does not take one of
      // them for the answer.
      kbd_enQ_imm(0xFE);
      break;
    case 0xED:
      k.expecting_led_write = 1;
      kbd_enQ_imm(0xFA);
      break;
    case 0xEE:
      kbd_enQ(0xEE);
      break;
    case 0xF0:
      c.expecting_scancodes_set = 1;
      ldebug("Expecting scancode set info...");
      kbd_enQ(0xFA);
      break;
    case 0xF2: {
      info("identify keyboard command received");
      int64_t type = param_num("keyboard_mouse.keyboard.type", KV_KBD_MF_TYPE);
      // An XT keyboard does not know this command and stays silent; other types acknowledge it,
      // and only the MF type sends an ID. The ring holds bytes as the guest will read them, so the
      // translated form of 83, which is 41, has to be chosen here.
      if (type == KV_KBD_XT_TYPE) break;
      kbd_enQ(0xFA);
      if (type == KV_KBD_MF_TYPE) {
        kbd_enQ(0xAB);
        kbd_enQ(c.scancodes_translate ? 0x41 : 0x83);
      }
      break;
    }
    case 0xF3:
      k.expecting_typematic = 1;
      info("setting typematic info");
      kbd_enQ(0xFA);
      break;
    case 0xF4:
      k.scanning_enabled = 1;
      kbd_enQ(0xFA);
      break;
    case 0xF5:
      // The reset empties the ring, so the acknowledge must come after it. The same holds for F6
      // and FF below.
      resetinternals(true);
      kbd_enQ(0xFA);
      k.scanning_enabled = 0;
      info("reset-disable command received");
      break;
    case 0xF6:
      resetinternals(true);
      kbd_enQ(0xFA);
      k.scanning_enabled = 1;
      info("reset-enable command received");
      break;
    case 0xFE:
      panic("got 0xFE (resend)");
      break;
    case 0xFF:
      ldebug("reset command received");
      resetinternals(true);
      kbd_enQ(0xFA);
      // Lets periodic() send the reset answer even if the guest has disabled the keyboard clock.
      c.bat_in_progress = 1;
      kbd_enQ(0xAA);
      break;
    default:
      error("kbd_ctrl_to_kbd(): got value of 0x%02x", value);
      kbd_enQ(0xFE);
      break;
  }
}

// ----------------------------------------------------------------- paste

void kv_keyb_c::paste_delay_changed(uint32_t value) {
  // Converts the configured delay to timer ticks: the default 100000 gives one service call every
  // 1000 ticks. A value under 100 becomes 0, which means every tick.
  pastedelay = value / 100;
  info("will paste characters every %d keyboard ticks", (int)pastedelay);
}

void kv_keyb_c::paste_bytes(uint8_t *data, int32_t length) {
  ldebug("paste_bytes: %d bytes", (int)length);
  // Only one paste can run. A new one replaces it, and the characters not yet typed are lost.
  if (pastebuf) {
    error("previous paste was not completed!  %d chars lost", (int)(pastebuf_len - pastebuf_ptr));
    delete[] pastebuf;
  }
  // Takes ownership: data must come from new[], because service_paste_buf() or the destructor
  // releases it with delete[]. A null pointer just ends the old paste. A length of zero or less is
  // treated as empty, and the call below then frees the buffer straight away.
  pastebuf = data;
  pastebuf_ptr = 0;
  pastebuf_len = data && length > 0 ? (uint32_t)length : 0;
  if (pastebuf) service_paste_buf();
}

void kv_keyb_c::service_paste_buf() {
  if (!pastebuf) return;
  ldebug("service_paste_buf: ptr at %d out of %d", (int)pastebuf_ptr, (int)pastebuf_len);
  // Marks the keys generated below as coming from the paste, so that gen_scancode() does not take
  // them for real typing and stop it.
  paste_service = true;
  while (pastebuf_ptr < pastebuf_len && !stop_paste) {
    // One character can take many scan code bytes, so filling pauses while 8 or more are waiting,
    // and periodic() resumes it at the same position. The flag must be off before returning, or a
    // real key press could no longer cancel the paste.
    if (s.kbd_internal_buffer.num_elements >= 8) {
      paste_service = false;
      return;
    }
    uint8_t byte = pastebuf[pastebuf_ptr];
    KVKeyEntry *entry = kv_keymap.findAsciiChar(byte);
    if (!entry) {
      error("paste character 0x%02x ignored", byte);
    } else {
      ldebug("pasting character 0x%02x. baseKey is %04x", byte, (unsigned)entry->baseKey);
      // A character such as a capital letter needs a modifier around it: modifier down, key down,
      // key up, modifier up. A modKey of -1 means none. Characters missing from the keymap are
      // logged and skipped.
      bool mod = entry->modKey != -1;
      if (mod) gen_scancode((uint32_t)entry->modKey);
      gen_scancode((uint32_t)entry->baseKey);
      gen_scancode((uint32_t)entry->baseKey | KV_KEY_RELEASED);
      if (mod) gen_scancode((uint32_t)entry->modKey | KV_KEY_RELEASED);
    }
    pastebuf_ptr++;
  }
  // Reached when everything is typed or a stop was requested. Clearing stop_paste here makes the
  // next paste start normally.
  delete[] pastebuf;
  pastebuf = nullptr;
  pastebuf_len = 0;
  pastebuf_ptr = 0;
  paste_service = false;
  stop_paste = false;
}

// ----------------------------------------------------------------- mouse

bool kv_keyb_c::mouse_present() const {
  // Other configured types count as no PS/2 mouse: host motion is not registered, and commands F4
  // and FF are answered with FE.
  return s.mouse.type == KV_MOUSE_TYPE_PS2 || s.mouse.type == KV_MOUSE_TYPE_IMPS2;
}

void kv_keyb_c::mouse_enQ(uint8_t mouse_data) {
  auto &m = s.mouse_internal_buffer;
  ldebug("mouse_enQ(%02x)", mouse_data);
  if (m.num_elements >= KV_MOUSE_BUFF_SIZE) {
    error("[mouse] internal mouse buffer full, ignoring mouse data.(%02x)", mouse_data);
    return;
  }
  m.buffer[(m.head + m.num_elements) % KV_MOUSE_BUFF_SIZE] = mouse_data;
  m.num_elements++;
  // As with the keyboard ring, no timer is needed while the output buffer is full, since reading
  // it arms the timer.
  if (!s.kbd_controller.outb && s.kbd_controller.aux_clock_enabled) activate_timer();
}

bool kv_keyb_c::mouse_enQ_packet(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
  int len = s.mouse.im_mode ? 4 : 3;
  // A packet goes in whole or not at all, because a partial one would shift the guest's reading of
  // all later packets. The test also refuses a packet that would fill the ring to its last byte.
  if (s.mouse_internal_buffer.num_elements + len >= KV_MOUSE_BUFF_SIZE) return false;
  mouse_enQ(b1);
  mouse_enQ(b2);
  mouse_enQ(b3);
  if (s.mouse.im_mode) mouse_enQ(b4);
  return true;
}

void kv_keyb_c::create_mouse_packet(bool force_enq) {
  // Builds one movement packet from the collected motion. Without force it waits until the ring is
  // empty and there is some x or y movement; with force it runs even with no movement, which is
  // how a pure button change gets through.
  mouseStruct &m = s.mouse;
  if (s.mouse_internal_buffer.num_elements && !force_enq) return;
  if (!force_enq && !m.delayed_dx && !m.delayed_dy) return;
  // One packet carries at most 254 counts per axis, and the rest stays for the next. A collected
  // 300 is sent as 254, leaving 46.
  int x = clamp(m.delayed_dx, -254, 254);
  int y = clamp(m.delayed_dy, -254, 254);
  // Bit 3 is fixed at 1, bits 0 to 2 are the buttons, and bits 4 and 5 are the signs of x and y.
  // Moving left by 5 with button bit 0 down gives 0x08 | 0x01 | 0x10 = 0x19, then FB and 00.
  uint8_t b1 = (uint8_t)(0x08 | (m.button_status & 0x07) | (x < 0 ? 0x10 : 0) |
                         (y < 0 ? 0x20 : 0));
  uint8_t b2 = (uint8_t)(x & 0xFF);
  uint8_t b3 = (uint8_t)(y & 0xFF);
  uint8_t b4 = (uint8_t)(-m.delayed_dz & 0xFF);
  m.delayed_dx = (int16_t)(m.delayed_dx - x);
  m.delayed_dy = (int16_t)(m.delayed_dy - y);
  // A packet that does not fit is lost; its motion is already taken.
  mouse_enQ_packet(b1, b2, b3, b4);
}

void kv_keyb_c::mouse_motion(int delta_x, int delta_y, int delta_z, unsigned button_state) {
  mouseStruct &m = s.mouse;
  // In remote mode the mouse does not report by itself, and before command F4 it does not report
  // at all. Movement in either state is dropped, not collected.
  if (m.mode == KV_MOUSE_MODE_REMOTE || !m.enable) return;
  // Host movement is halved, but a single step is kept: 3 becomes 1, and 1 stays 1 where halving
  // would lose it.
  if (delta_x > 1 || delta_x < -1) delta_x /= 2;
  if (delta_y > 1 || delta_y < -1) delta_y /= 2;
  if (!m.im_mode) delta_z = 0;
  uint8_t buttons = (uint8_t)(button_state & 0x07);
  if (!delta_x && !delta_y && !delta_z && buttons == m.button_status) {
    ldebug("Ignoring useless mouse_motion call:");
    ldebug("This should be fixed in the gui code.");
    return;
  }
  ldebug("[mouse] Dx=%d Dy=%d Dz=%d", delta_x, delta_y, delta_z);
  // Button and wheel changes get a packet at once. Merged into later motion, a quick press and
  // release could vanish.
  bool force_enq = buttons != m.button_status || delta_z != 0;
  m.button_status = buttons;
  delta_x = clamp(delta_x, -256, 255);
  delta_y = clamp(delta_y, -256, 255);
  // Added up as int so the range test below sees the true total. With 200 waiting and 100 more the
  // sum is 300, which forces a packet; smaller sums wait for periodic().
  int dx = m.delayed_dx + delta_x;
  int dy = m.delayed_dy + delta_y;
  // Kept inside 16 bits; any value this far out forces a packet anyway.
  m.delayed_dx = (int16_t)clamp(dx, -32768, 32767);
  m.delayed_dy = (int16_t)clamp(dy, -32768, 32767);
  m.delayed_dz = (int16_t)clamp(delta_z, -32768, 32767);
  if (dx > 255 || dx < -256 || dy > 255 || dy < -256) force_enq = true;
  create_mouse_packet(force_enq);
}

void kv_keyb_c::mouse_enabled_changed(bool enabled) {
  mouseStruct &m = s.mouse;
  // Sends what has been collected, then drops any remainder too large for one packet, so old
  // motion does not show up after the switch.
  if (m.delayed_dx || m.delayed_dy || m.delayed_dz) create_mouse_packet(true);
  m.delayed_dx = m.delayed_dy = m.delayed_dz = 0;
  ldebug("PS/2 mouse %s", enabled ? "enabled" : "disabled");
}

void kv_keyb_c::mouse_enq_static(void *dev, int delta_x, int delta_y, int delta_z,
                                 unsigned button_state) {
  static_cast<kv_keyb_c *>(dev)->mouse_motion(delta_x, delta_y, delta_z, button_state);
}

void kv_keyb_c::mouse_enabled_changed_static(void *dev, bool enabled) {
  static_cast<kv_keyb_c *>(dev)->mouse_enabled_changed(enabled);
}

void kv_keyb_c::kbd_ctrl_to_mouse(uint8_t value) {
  // Handles a byte sent with controller command D4. Replies go through controller_enQ with source
  // 1, so they reach the guest ahead of movement bytes waiting in the mouse ring.
  mouseStruct &m = s.mouse;
  auto &c = s.kbd_controller;
  ldebug("MOUSE: kbd_ctrl_to_mouse(%02xh)", value);
  ldebug("  enable = %u", m.enable);
  ldebug("  allow_irq12 = %u", c.allow_irq12);
  ldebug("  aux_clock_enabled = %u", c.aux_clock_enabled);

  if (c.expecting_mouse_parameter) {
    c.expecting_mouse_parameter = 0;
    switch (c.last_mouse_command) {
      case 0xF3:
        m.sample_rate = value;
        ldebug("mouse: sampling rate set: %d Hz", value);
        // Setting the sample rates 200, 100 and 80 in a row is how a driver asks for the wheel.
        // im_request counts the steps, and a wrong value starts over. On an IMPS2 mouse this turns
        // on im_mode, after which F2 returns ID 03 and packets grow to 4 bytes.
        if (value == 200 && m.im_request == 0) {
          m.im_request = 1;
        } else if (value == 100 && m.im_request == 1) {
          m.im_request = 2;
        } else if (value == 80 && m.im_request == 2) {
          if (m.type == KV_MOUSE_TYPE_IMPS2) {
            info("wheel mouse mode enabled");
            m.im_mode = 1;
          } else {
            info("wheel mouse mode request rejected");
          }
          m.im_request = 0;
        } else {
          m.im_request = 0;
        }
        controller_enQ(0xFA, 1);
        break;
      case 0xE8:
        // The parameter is a power of two: 0 to 3 stand for 1, 2, 4 and 8 counts per mm. Command
        // E9 maps it back.
        if (value < 4)
          m.resolution_cpmm = (uint8_t)(1 << value);
        else
          panic("mouse: unknown resolution %d", value);
        ldebug("mouse: resolution set to %d counts per mm", m.resolution_cpmm);
        controller_enQ(0xFA, 1);
        break;
      default:
        panic("MOUSE: unknown last command (%02xh)", c.last_mouse_command);
        break;
    }
    return;
  }

  // Kept for the parameter byte that may follow, which arrives here with no other hint of its
  // meaning.
  c.last_mouse_command = value;
  // In wrap mode the mouse echoes each byte back unprocessed. Only FF (reset) and EC (leave wrap
  // mode) still act as commands.
  if (m.mode == KV_MOUSE_MODE_WRAP && value != 0xFF && value != 0xEC) {
    ldebug("mouse: wrap mode: ignoring command 0x%02x", value);
    controller_enQ(value, 1);
    return;
  }

  switch (value) {
    case 0xBB:
      error("mouse: ignoring 0xbb command");
      break;
    case 0xE6:
      controller_enQ(0xFA, 1);
      m.scaling = 1;
      ldebug("mouse: scaling set to 1:1");
      break;
    case 0xE7:
      controller_enQ(0xFA, 1);
      m.scaling = 2;
      ldebug("mouse: scaling set to 2:1");
      break;
    case 0xE8:
    case 0xF3:
      controller_enQ(0xFA, 1);
      c.expecting_mouse_parameter = 1;
      break;
    case 0xE9: {
      controller_enQ(0xFA, 1);
      // PS/2 status: bit 0 right, bit 1 middle, bit 2 left button.
      uint8_t status = (uint8_t)((m.mode == KV_MOUSE_MODE_REMOTE ? 0x40 : 0) | (m.enable << 5) |
                                 (m.scaling != 1 ? 0x10 : 0) |
                                 ((m.button_status & 0x01) << 2) |
                                 ((m.button_status & 0x04) >> 1) |
                                 ((m.button_status & 0x02) >> 1));
      controller_enQ(status, 1);
      uint8_t res;
      switch (m.resolution_cpmm) {
        case 1: res = 0; break;
        case 2: res = 1; break;
        case 4: res = 2; break;
        case 8: res = 3; break;
        default:
          genlog->panic("mouse: invalid resolution_cpmm");
          res = 0;
          break;
      }
      controller_enQ(res, 1);
      controller_enQ(m.sample_rate, 1);
      ldebug("mouse: get mouse information");
      break;
    }
    case 0xEA:
      ldebug("mouse: stream mode on");
      m.mode = KV_MOUSE_MODE_STREAM;
      controller_enQ(0xFA, 1);
      break;
    case 0xEB:
      controller_enQ(0xFA, 1);
      // Reports the buttons with no movement. The acknowledge above goes through the controller
      // path, while this packet waits in the mouse ring until periodic() sends it.
      mouse_enQ_packet((uint8_t)((m.button_status & 0x07) | 0x08), 0, 0, 0);
      error("mouse: Warning: Read Data command partially supported.");
      break;
    case 0xEC:
      if (m.mode == KV_MOUSE_MODE_WRAP) {
        ldebug("mouse: wrap mode off");
        // Returns to the mode in use before EE. Outside wrap mode the command does nothing and
        // gets no answer.
        m.mode = m.saved_mode;
        controller_enQ(0xFA, 1);
      }
      break;
    case 0xEE:
      ldebug("mouse: wrap mode on");
      // This cannot save wrap mode itself, because a second EE is caught by the echo test above.
      m.saved_mode = m.mode;
      m.mode = KV_MOUSE_MODE_WRAP;
      controller_enQ(0xFA, 1);
      break;
    case 0xF0:
      ldebug("mouse: remote mode on");
      m.mode = KV_MOUSE_MODE_REMOTE;
      controller_enQ(0xFA, 1);
      break;
    case 0xF2:
      controller_enQ(0xFA, 1);
      controller_enQ(m.im_mode ? 0x03 : 0x00, 1);
      ldebug("mouse: read mouse ID");
      break;
    case 0xF4:
      // With no mouse, the guest gets FE and the timeout bit, which the next read of port 0x64
      // returns and clears.
      if (!mouse_present()) {
        controller_enQ(0xFE, 1);
        c.tim = 1;
        break;
      }
      m.enable = 1;
      controller_enQ(0xFA, 1);
      ldebug("mouse enabled (stream mode)");
      break;
    case 0xF5:
      m.enable = 0;
      controller_enQ(0xFA, 1);
      ldebug("mouse disabled (stream mode)");
      break;
    case 0xF6:
      // Movement reports stop until the next F4. Unlike FF, this keeps wheel mode, so the packet
      // length does not change.
      m.enable = 0;
      m.sample_rate = 100;
      m.resolution_cpmm = 4;
      m.scaling = 1;
      m.mode = KV_MOUSE_MODE_STREAM;
      controller_enQ(0xFA, 1);
      ldebug("mouse: set defaults");
      break;
    case 0xFF:
      if (!mouse_present()) {
        controller_enQ(0xFE, 1);
        c.tim = 1;
        break;
      }
      m.sample_rate = 100;
      m.resolution_cpmm = 4;
      m.scaling = 1;
      m.mode = KV_MOUSE_MODE_RESET;
      m.enable = 0;
      if (m.im_mode) info("wheel mouse mode disabled");
      m.im_mode = 0;
      // The reset answer is three bytes: FA for accepted, AA for a passed self test, and ID 00,
      // which fits because wheel mode has just been turned off. If the output buffer is empty, FA
      // goes straight in and the other two queue behind it.
      controller_enQ(0xFA, 1);
      controller_enQ(0xAA, 1);
      controller_enQ(0x00, 1);
      ldebug("mouse reset");
      break;
    default:
      // Without a mouse, an unknown command is dropped with no reply; with one, it is refused with
      // FE.
      if (!mouse_present()) break;
      error("kbd_ctrl_to_mouse(): got value of 0x%02x", value);
      controller_enQ(0xFE, 1);
      break;
  }
}
