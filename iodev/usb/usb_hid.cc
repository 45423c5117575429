// The HID mouse, tablet and keypad: descriptors, requests, reports and the
// host's motion and keys.
#include "iodev/usb/usb_hid.h"

#include <cstdio>
#include <cstring>

#include "gui/paramtree.h"

namespace {

// Host input arrives through static callbacks that the constructor registers; mouse_enq and
// key_enq store it in the shared state s. Nothing is sent at that moment: IN packets later reach
// keypad_poll or mouse_poll through handle_data, or a GET_REPORT request does so through
// handle_control, and these turn s into a report. The type in d picks the descriptors, the report
// layout and the callbacks. handle_control copies the tables with literal lengths, so a table that
// changes size needs its count changed there too.
const uint8_t mouse_dev_descriptor[18] = {0x12, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x27,
                                          0x06, 0x01, 0x00, 0x00, 0x00, 0x03, 0x02, 0x01, 0x01};
const uint8_t keypad_dev_descriptor[18] = {0x12, 0x01, 0x10, 0x01, 0x00, 0x00, 0x00, 0x08, 0xB4,
                                           0x04, 0x01, 0x01, 0x01, 0x00, 0x03, 0x02, 0x01, 0x01};

const uint8_t mouse_config_descriptor[34] = {
    0x09, 0x02, 0x22, 0x00, 0x01, 0x01, 0x04, 0xA0, 0x32, 0x09, 0x04, 0x00,
    0x00, 0x01, 0x03, 0x01, 0x02, 0x05, 0x09, 0x21, 0x00, 0x01, 0x00, 0x01,
    0x22, 0x32, 0x00, 0x07, 0x05, 0x81, 0x03, 0x03, 0x00, 0x0A};
const uint8_t tablet_config_descriptor[34] = {
    0x09, 0x02, 0x22, 0x00, 0x01, 0x01, 0x04, 0xA0, 0x32, 0x09, 0x04, 0x00,
    0x00, 0x01, 0x03, 0x01, 0x02, 0x05, 0x09, 0x21, 0x00, 0x01, 0x00, 0x01,
    0x22, 0x4A, 0x00, 0x07, 0x05, 0x81, 0x03, 0x08, 0x00, 0x0A};
const uint8_t keypad_config_descriptor[59] = {
    0x09, 0x02, 0x3B, 0x00, 0x02, 0x01, 0x04, 0xA0, 0x32, 0x09, 0x04, 0x00, 0x00, 0x01, 0x03,
    0x01, 0x01, 0x05, 0x09, 0x21, 0x00, 0x01, 0x00, 0x01, 0x22, 0x41, 0x00, 0x07, 0x05, 0x81,
    0x03, 0x08, 0x00, 0x0A, 0x09, 0x04, 0x01, 0x00, 0x01, 0x03, 0x01, 0x02, 0x06, 0x09, 0x21,
    0x00, 0x01, 0x00, 0x01, 0x22, 0x32, 0x00, 0x07, 0x05, 0x82, 0x03, 0x08, 0x00, 0x0A};

const uint8_t mouse_hid_descriptor[9] = {0x09, 0x21, 0x00, 0x01, 0x00, 0x01, 0x22, 0x32, 0x00};
const uint8_t tablet_hid_descriptor[9] = {0x09, 0x21, 0x00, 0x01, 0x00, 0x01, 0x22, 0x4A, 0x00};

const uint8_t mouse_report_descriptor[50] = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19,
    0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,
    0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15,
    0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0};
const uint8_t tablet_report_descriptor[74] = {
    0x05, 0x01, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19, 0x01, 0x29,
    0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05,
    0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x00, 0x26, 0xFF, 0x7F, 0x35, 0x00,
    0x46, 0xFE, 0x7F, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02, 0x05, 0x01, 0x09, 0x38, 0x15, 0x81,
    0x25, 0x7F, 0x35, 0x00, 0x45, 0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0, 0xC0};
const uint8_t keypad_report_descriptor0[65] = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15,
    0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08,
    0x81, 0x01, 0x95, 0x03, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x03, 0x91,
    0x02, 0x95, 0x05, 0x75, 0x01, 0x91, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00,
    0x26, 0xFF, 0x00, 0x05, 0x07, 0x19, 0x00, 0x2A, 0xFF, 0x00, 0x81, 0x00, 0xC0};
const uint8_t keypad_report_descriptor1[50] = {
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x19, 0x00, 0x2A, 0x3C, 0x02,
    0x15, 0x00, 0x26, 0x3C, 0x02, 0x95, 0x01, 0x75, 0x10, 0x81, 0x00, 0xC0, 0x05,
    0x01, 0x09, 0x80, 0xA1, 0x01, 0x85, 0x02, 0x19, 0x81, 0x29, 0x83, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0x95, 0x05, 0x81, 0x01, 0xC0};

// Set 2 scan codes of the keypad keys and their keyboard-page usages; the
// last two rows are empty.
struct keypad_row_t {
  // Unused bytes are zero in both arrays. key_enq builds its key the same way, which lets it
  // compare all eight bytes at once.
  uint8_t scan_code[8];
  uint8_t report[8];
};
const keypad_row_t keypad_lookup[18] = {
    {{0x6C}, {0, 0, 0x5F}}, {{0x6B}, {0, 0, 0x5C}}, {{0x69}, {0, 0, 0x59}},
    {{0x70}, {0, 0, 0x62}}, {{0xE0, 0x4A}, {0, 0, 0x54}}, {{0x75}, {0, 0, 0x60}},
    {{0x73}, {0, 0, 0x5D}}, {{0x72}, {0, 0, 0x5A}}, {{0x7C}, {0, 0, 0x55}},
    {{0x7D}, {0, 0, 0x61}}, {{0x74}, {0, 0, 0x5E}}, {{0x7A}, {0, 0, 0x5B}},
    {{0x71}, {0, 0, 0x63}}, {{0x7B}, {0, 0, 0x56}}, {{0x79}, {0, 0, 0x57}},
    {{0xE0, 0x5A}, {0, 0, 0x58}}, {{0}, {0}}, {{0}, {0}}};

// Copies the whole table whatever length the host asked for. The target is the control buffer,
// which is larger than the tables here, and handle_packet later trims the answer to the requested
// length.
int copy_out(uint8_t *data, const uint8_t *src, int n) {
  memcpy(data, src, (size_t)n);
  return n;
}

// With room for 4 bytes and a report of 8, four are copied and 8 is returned. No room, or a
// negative one, copies nothing and still returns the full length.
int copy_report(uint8_t *buf, int room, const uint8_t *report, int n) {
  if (room > 0) memcpy(buf, report, (size_t)(room < n ? room : n));
  return n;
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

usb_device_c *kv_usb_hid_make(usbdev_type type, const char *, int) {
  return new usb_hid_device_c(type);
}

// The type is stored before registration because it decides between keyboard and mouse callbacks
// here and again in the destructor. The device is handed over as a bare pointer, which the
// callbacks cast back.
usb_hid_device_c::usb_hid_device_c(usbdev_type type) {
  put("USBHI");
  d.type = type;
  // Low is also the maximum, so a port option asking for a higher speed is refused by
  // parse_port_options.
  d.maxspeed = d.speed = USB_SPEED_LOW;
  d.connected = 1;
  memset(&s, 0, sizeof(s));
  const char *name = type == USB_DEV_TYPE_MOUSE    ? "USB Mouse"
                     : type == USB_DEV_TYPE_TABLET ? "USB Tablet"
                                                   : "USB/PS2 Keypad";
  snprintf(d.devname, sizeof(d.devname), "%s", name);
  if (type == USB_DEV_TYPE_KEYPAD)
    DEV_register_removable_keyboard(this, key_enq_static);
  else
    DEV_register_removable_mouse(this, mouse_enq_static, mouse_enabled_changed);
}

// The same type test as in the constructor, so the matching registration is withdrawn. Without it
// the input side would keep a pointer to a deleted device.
usb_hid_device_c::~usb_hid_device_c() {
  if (d.type == USB_DEV_TYPE_KEYPAD)
    DEV_unregister_removable_keyboard(this);
  else
    DEV_unregister_removable_mouse(this);
}

// Drops pending motion, buttons and keys, and puts the tablet back at position 0, 0. The address
// and configuration live in d and are untouched, so mouse_enabled_changed can call this without a
// bus reset.
void usb_hid_device_c::handle_reset() {
  memset(&s, 0, sizeof(s));
  ldebug("Reset");
}

void usb_hid_device_c::register_state_specific(kv_list_c *parent) {
  if (!parent) return;
  // Nine entries: seven numbers and the two lists of eight key bytes.
  kv_list_c *list = new kv_list_c(parent, "s", "USB HID Device State", 9);
  new kv_shadow_num_c(list, "mouse_delayed_dx", &s.mouse_delayed_dx);
  new kv_shadow_num_c(list, "mouse_delayed_dy", &s.mouse_delayed_dy);
  new kv_shadow_num_c(list, "mouse_delayed_dz", &s.mouse_delayed_dz);
  new kv_shadow_num_c(list, "mouse_x", &s.mouse_x);
  new kv_shadow_num_c(list, "mouse_y", &s.mouse_y);
  new kv_shadow_num_c(list, "mouse_z", &s.mouse_z);
  new kv_shadow_num_c(list, "b_state", &s.b_state, 16);
  kv_list_c *key = new kv_list_c(list, "saved_key", 8);
  kv_list_c *pkt = new kv_list_c(list, "key_pad_packet", 8);
  for (int i = 0; i < 8; i++) {
    char name[8];
    snprintf(name, sizeof(name), "0x%02x", i);
    new kv_shadow_num_c(key, name, &s.saved_key[i], 16);
    new kv_shadow_num_c(pkt, name, &s.key_pad_packet[i], 16);
  }
}

// Returns the number of bytes placed in data, or a negative code after a stall. For host-to-device
// requests handle_packet calls this in the status stage, when data already holds what the host
// sent.
int usb_hid_device_c::handle_control(int request, int value, int index, int length,
                                     uint8_t *data) {
  const bool keypad = d.type == USB_DEV_TYPE_KEYPAD;
  const bool tablet = d.type == USB_DEV_TYPE_TABLET;
  int ret;
  // Standard requests are taken first; ret is set only when the helper returns true, so it must
  // not be read otherwise.
  if (standard_request(request, value, data, &ret)) return ret;
  switch (request) {
    case DeviceRequest | USB_REQ_GET_DESCRIPTOR:
      // The high byte of value is the descriptor type and the low byte its number: 0x0302 asks for
      // string 2, the device name.
      switch (value >> 8) {
        case USB_DT_DEVICE:
          return copy_out(data, keypad ? keypad_dev_descriptor : mouse_dev_descriptor, 18);
        case USB_DT_CONFIG:
          if (keypad) return copy_out(data, keypad_config_descriptor, 59);
          return copy_out(data, tablet ? tablet_config_descriptor : mouse_config_descriptor, 34);
        case USB_DT_STRING:
          switch (value & 0xFF) {
            case 0:
              return set_usb_languages(data);
            case 1:
              return set_usb_string(data, "1");
            case 2:
              return set_usb_string(data, d.devname);
            case 3:
              return set_usb_string(data, "KAVRO");
            case 4:
              return set_usb_string(data, "HID Mouse");
            case 5:
              return set_usb_string(data, "Endpoint1 Interrupt Pipe");
            default:
              error("USB HID handle_control: unknown string descriptor 0x%02x", value & 0xFF);
              return stall_pipe();
          }
        default:
          error("USB HID handle_control: unknown descriptor type 0x%02x", value >> 8);
          return stall_pipe();
      }
    case InterfaceRequest | USB_REQ_GET_DESCRIPTOR:
      switch (value >> 8) {
        case 0x21:
          return copy_out(data, tablet ? tablet_hid_descriptor : mouse_hid_descriptor, 9);
        case 0x22:
          // The keypad has two interfaces with a report descriptor each, and index carries the
          // interface number: 0 gets the 65-byte table, any other the 50-byte one.
          if (keypad)
            return index == 0 ? copy_out(data, keypad_report_descriptor0, 65)
                              : copy_out(data, keypad_report_descriptor1, 50);
          return tablet ? copy_out(data, tablet_report_descriptor, 74)
                        : copy_out(data, mouse_report_descriptor, 50);
        case 0x23:
          error("USB HID handle_control: Host requested the HID Physical Descriptor");
          return stall_pipe();
        default:
          error("USB HID handle_control: unknown HID descriptor 0x%02x", value >> 8);
          return stall_pipe();
      }
    case 0x2109:  // SET_REPORT
      if (!keypad) return stall_pipe();
      // The byte came with the data stage of this request. The lock state is only logged, not
      // stored.
      info("keypad NUMLOCK %s", (data[0] & 1) ? "on" : "off");
      return 0;
    case 0x210A:  // SET_IDLE
    case 0x210B:  // SET_PROTOCOL
      return 0;
    case 0xA101:  // GET_REPORT
      if (keypad) return keypad_poll(data, 8);
      // The mouse needs the requested length because it decides whether the report has a wheel
      // byte.
      return mouse_poll(data, length);
    default:
      error("USB HID handle_control: unknown request 0x%04x", request);
      return stall_pipe();
  }
}

// An IN on a known endpoint is answered with the current report even if nothing has changed since
// the last one. A stall set here also blocks endpoint 0 until the next SETUP, since both use
// d.stall.
int usb_hid_device_c::handle_data(USBPacket *p) {
  switch (p->pid) {
    case USB_TOKEN_IN:
      if (p->devep == 1) {
        if (d.type == USB_DEV_TYPE_KEYPAD) return keypad_poll(p->data, p->len);
        return mouse_poll(p->data, p->len);
      }
      if (p->devep == 2 && d.type == USB_DEV_TYPE_KEYPAD) return mouse_poll(p->data, p->len);
      return stall_pipe();
    case USB_TOKEN_OUT:
      error("USB HID handle_data: unexpected pid TOKEN_OUT");
      return stall_pipe();
    default:
      return stall_pipe();
  }
}

// A report goes into the room the packet has and no further; a longer
// report still answers its full length, which the controller takes as
// babble.
int usb_hid_device_c::keypad_poll(uint8_t *buf, int len) {
  return copy_report(buf, len, s.key_pad_packet, 8);
}

// Polling consumes relative values and keeps absolute ones: mouse motion is zeroed once reported,
// while the tablet position and the buttons stay for the next report.
int usb_hid_device_c::mouse_poll(uint8_t *buf, int len) {
  uint8_t report[6];
  if (d.type == USB_DEV_TYPE_TABLET) {
    // Six bytes: buttons, x and y with the low byte first, then the wheel. An x of 0x1234 is sent
    // as 0x34, 0x12.
    report[0] = s.b_state;
    report[1] = (uint8_t)s.mouse_x;
    report[2] = (uint8_t)(s.mouse_x >> 8);
    report[3] = (uint8_t)s.mouse_y;
    report[4] = (uint8_t)(s.mouse_y >> 8);
    report[5] = (uint8_t)s.mouse_z;
    // The wheel is a relative movement even on the tablet, so it must not be reported twice.
    s.mouse_z = 0;
    return copy_report(buf, len, report, 6);
  }
  // A large motion is spread over several reports.
  if (!s.mouse_x && !s.mouse_y) mouse_enq(0, 0, s.mouse_z, s.b_state);
  // By now a carried remainder has been moved into mouse_x and mouse_y if both were zero. If y was
  // left at 127 with 1 carried over, one poll reports 127 and the next reports 1.
  report[0] = s.b_state;
  report[1] = (uint8_t)s.mouse_x;
  report[2] = (uint8_t)s.mouse_y;
  s.mouse_x = s.mouse_y = 0;
  // A packet with less than four bytes gets no wheel byte, and the wheel value stays in s for a
  // later, longer poll.
  if (len >= 4) {
    report[3] = (uint8_t)s.mouse_z;
    s.mouse_z = 0;
    return copy_report(buf, len, report, 4);
  }
  return copy_report(buf, len, report, 3);
}

// The mouse stores a motion limited to one signed byte per axis, the tablet adds the motion to a
// position, and any other type takes only the wheel and buttons.
void usb_hid_device_c::mouse_enq(int delta_x, int delta_y, int delta_z, unsigned button_state) {
  if (d.type == USB_DEV_TYPE_MOUSE) {
    // Motion is halved, except that steps of one are kept, as the integer division would make them
    // 0: 10 becomes 5, 3 becomes 1 and 1 stays 1.
    if (delta_x < -1 || delta_x > 1) delta_x /= 2;
    if (delta_y < -1 || delta_y > 1) delta_y /= 2;
    delta_x = clamp(delta_x, -128, 127);
    delta_y = clamp(delta_y, -128, 127);
    int x = delta_x + s.mouse_delayed_dx;
    // The y axis is turned round, so a delta_y of 10 is reported as -5.
    int y = s.mouse_delayed_dy - delta_y;
    if (x > 127) {
      s.mouse_delayed_dx = x - 127;
      x = 127;
    } else if (x < -128) {
      s.mouse_delayed_dx = x + 128;
      x = -128;
    } else {
      s.mouse_delayed_dx = 0;
    }
    // What does not fit a signed byte is carried to the next call. A delta_y of -256 is halved to
    // -128 and negated to 128, so 127 is stored and 1 is delayed.
    if (y > 127) {
      s.mouse_delayed_dy = y - 127;
      y = 127;
    } else if (y < -128) {
      s.mouse_delayed_dy = y + 128;
      y = -128;
    } else {
      s.mouse_delayed_dy = 0;
    }
    s.mouse_x = (int16_t)x;
    s.mouse_y = (int16_t)y;
  } else if (d.type == USB_DEV_TYPE_TABLET) {
    // Wider than the position, so a motion past either edge stops there.
    const long long x = (long long)s.mouse_x + delta_x, y = (long long)s.mouse_y - delta_y;
    // From 32760, a motion of 20 would reach 32780 and is held at 32767, the largest int16_t;
    // below zero it is held at 0.
    s.mouse_x = (int16_t)(x < 0 ? 0 : x > 32767 ? 32767 : x);
    s.mouse_y = (int16_t)(y < 0 ? 0 : y > 32767 ? 32767 : y);
  }
  // Wheel and buttons are replaced, not added to, which is why mouse_poll passes the stored values
  // back in when it only wants the delayed motion moved up.
  s.mouse_z = (int8_t)delta_z;
  s.b_state = (uint8_t)button_state;
}

void usb_hid_device_c::mouse_enq_static(void *dev, int delta_x, int delta_y, int delta_z,
                                        unsigned button_state) {
  // The cast is valid because the constructor registered this very class as the callback argument.
  static_cast<usb_hid_device_c *>(dev)->mouse_enq(delta_x, delta_y, delta_z, button_state);
}

void usb_hid_device_c::mouse_enabled_changed(void *dev, bool enabled) {
  if (enabled) static_cast<usb_hid_device_c *>(dev)->handle_reset();
}

bool usb_hid_device_c::key_enq_static(void *dev, uint8_t *scan_code) {
  return static_cast<usb_hid_device_c *>(dev)->key_enq(scan_code);
}

// Returns true when the keypad has taken the key, false when it is not one of its own. One key is
// held at a time, so a new press replaces both the saved key and the packet.
bool usb_hid_device_c::key_enq(uint8_t *scan_code) {
  uint8_t key[8] = {0};
  bool released = false;
  // The sequence ends at a zero byte or after eight. The release mark 0xF0 is left out, so E0 F0
  // 4A gives the key E0 4A with released set, the same bytes as its press.
  for (int i = 0, j = 0; i < 8 && scan_code[i]; i++) {
    if (scan_code[i] == 0xF0 && (i == 0 || (i == 1 && scan_code[0] == 0xE0))) {
      released = true;
      continue;
    }
    key[j++] = scan_code[i];
  }
  // Releasing the held key empties the packet, so the next poll reports no key down.
  if (released && !memcmp(key, s.saved_key, 8)) {
    memset(s.saved_key, 0, 8);
    memset(s.key_pad_packet, 0, 8);
    return 1;
  }
  for (const keypad_row_t &row : keypad_lookup) {
    // All eight bytes must agree, so the sequence E0 75 does not match the row for a plain 75.
    if (memcmp(key, row.scan_code, 8)) continue;
    memcpy(s.saved_key, key, 8);
    memcpy(s.key_pad_packet, row.report, 8);
    if (getonoff(LOGLEV_DEBUG) != ACT_IGNORE) {
      // Eight bytes at up to six characters each, plus the terminator, stay below 64.
      char text[64];
      int n = 0;
      for (int i = 0; i < 8 && key[i]; i++)
        n += snprintf(text + n, sizeof(text) - (size_t)n, "%s0x%02x", i ? "  " : "", key[i]);
      text[n] = 0;
      ldebug("Re-routing scan code (%s) to USB keypad", text);
    }
    return 1;
  }
  // A key outside the table also drops the held keypad key, so the next report is empty.
  memset(s.saved_key, 0, 8);
  memset(s.key_pad_packet, 0, 8);
  return 0;
}
