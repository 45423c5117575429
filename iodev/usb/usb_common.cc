// The device side of the default control pipe, the routines every USB
// device shares, and the factory that turns port strings into devices.
#include "iodev/usb/usb_common.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "iodev/usb/usb_hid.h"
#include "iodev/usb/usb_hub.h"
#include "iodev/usb/usb_printer.h"
#include "iodev/usb/usb_msd.h"

// A port string becomes a device in init_device: parse_device_string picks the kind, the maker
// table builds the object, its state is registered and its options are applied. Traffic then
// enters through handle_packet, which tracks the current control transfer in setup_state,
// setup_len and setup_index and calls the device's handle_control or handle_data. A device needs a
// reset message before it takes tokens. The controller object is one global, created and deleted
// by the two plugin entry points.
kv_usb_devctl_c *theUsbDevCtl = nullptr;

// The device kinds, in the order of usbdev_type. Each kind's maker is
// entered here once the kind is built.
const kv_usb_device_maker_t kv_usb_device_makers[USB_DEV_TYPE_PRINTER + 1] = {
    nullptr,          // none
    kv_usb_hid_make,  // mouse
    kv_usb_hid_make,  // tablet
    kv_usb_hid_make,  // keypad
    kv_usb_msd_make,  // disk
    kv_usb_msd_make,  // cdrom
    kv_usb_hub_make,  // hub
    kv_usb_printer_make,  // printer
};

// A second call finds the object and returns without resetting the hub and disk numbering, so both
// start over only with a new controller object.
int libusb_common_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  if (theUsbDevCtl) return 0;
  theUsbDevCtl = new kv_usb_devctl_c();
  kv_usb_hub_reset_numbering();
  kv_usb_msd_reset_numbering();
  kv_devices.pluginUsbDevCtl = theUsbDevCtl;
  pluginRegisterDeviceDevmodel(plugin, type, theUsbDevCtl, "usb_common");
  return 0;
}

void libusb_common_LTX_plugin_fini() {
  // The stub goes back before the delete, so kv_devices does not keep a pointer to freed memory; a
  // pointer that something else has replaced is left alone.
  if (kv_devices.pluginUsbDevCtl == theUsbDevCtl)
    kv_devices.pluginUsbDevCtl = &kv_devices.stubUsbDevCtl;
  delete theUsbDevCtl;
  theUsbDevCtl = nullptr;
}

// ------------------------------------------------------------ the device

usb_device_c::usb_device_c() : logfunctions() { memset(&d, 0, sizeof(d)); }

// Returns a byte count or a negative USB_RET code. On endpoint 0, setup_state is 0 when idle, 1 in
// the data stage and 2 in the status stage. A read runs handle_control at SETUP and then hands out
// data_buf in pieces; a write collects its data first and runs handle_control in the status stage.
// An 18-byte read with 8-byte packets gives 8, 8 and 2, then setup_index reaches setup_len and the
// state becomes 2.
int usb_device_c::handle_packet(USBPacket *p) {
  const int len = p->len;
  uint8_t *data = p->data;
  switch (p->pid) {
    case USB_MSG_ATTACH:
      d.state = USB_STATE_ATTACHED;
      return 0;
    case USB_MSG_DETACH:
      d.state = USB_STATE_NOTATTACHED;
      return 0;
    case USB_MSG_RESET:
      // A host addresses a freshly reset device as 0, so the old address must go; the default
      // state is what lets tokens past the check below.
      d.addr = 0;
      d.remote_wakeup = 0;
      d.state = USB_STATE_DEFAULT;
      handle_reset();
      return 0;
    case USB_TOKEN_SETUP:
    case USB_TOKEN_IN:
    case USB_TOKEN_OUT:
      break;
    default:
      return stall_pipe();
  }
  if (d.state < USB_STATE_DEFAULT || p->devaddr != d.addr) return USB_RET_NODEV;

  // These decode the request still held in setup_buf, for the IN and OUT stages. A SETUP packet
  // replaces that buffer, so its branch decodes again; using these values there would act on the
  // previous request.
  const bool dev_to_host = (d.setup_buf[0] & USB_DIR_IN) != 0;
  const int request = (d.setup_buf[0] << 8) | d.setup_buf[1];
  const int value = d.setup_buf[2] | (d.setup_buf[3] << 8);
  const int index = d.setup_buf[4] | (d.setup_buf[5] << 8);

  if (p->pid == USB_TOKEN_SETUP) {
    if (len != 8) return stall_pipe();
    // Only a new SETUP ends a stall; until then endpoint 0 and the data endpoints alike answer
    // USB_RET_STALL.
    d.stall = 0;
    memcpy(d.setup_buf, data, 8);
    const int req = (d.setup_buf[0] << 8) | d.setup_buf[1];
    const int val = d.setup_buf[2] | (d.setup_buf[3] << 8);
    const int idx = d.setup_buf[4] | (d.setup_buf[5] << 8);
    const int wlength = d.setup_buf[6] | (d.setup_buf[7] << 8);
    d.setup_len = wlength;
    d.setup_index = 0;
    if (d.setup_buf[0] & USB_DIR_IN) {
      int ret = handle_control(req, val, idx, wlength, d.data_buf);
      if (ret < 0) return ret;
      // The shorter of the two lengths wins: for an 18-byte descriptor, a wlength of 255 becomes
      // 18 and a wlength of 8 stays 8.
      if (ret < d.setup_len) d.setup_len = ret;
      // The data stage never reads past the buffer, whatever a device says.
      if (d.setup_len > USB_CONTROL_BUF_SIZE) d.setup_len = USB_CONTROL_BUF_SIZE;
      d.setup_state = 1;
      return ret;
    }
    // Data of a host-to-device request must fit the buffer it lands in.
    if (wlength > USB_CONTROL_BUF_SIZE) {
      error("control request 0x%04x with %d data bytes refused", req, wlength);
      d.setup_state = 0;
      return stall_pipe();
    }
    d.setup_state = wlength == 0 ? 2 : 1;
    return 0;
  }

  if (p->devep != 0) {
    if (d.stall) return USB_RET_STALL;
    return handle_data(p);
  }
  if (d.stall) return USB_RET_STALL;

  if (p->pid == USB_TOKEN_IN) {
    switch (d.setup_state) {
      case 1:
        if (dev_to_host) {
          int n = d.setup_len - d.setup_index;
          if (n > len) n = len;
          // A negative length would turn into a huge size_t in the copy.
          if (n < 0) n = 0;
          memcpy(data, d.data_buf + d.setup_index, (size_t)n);
          d.setup_index += n;
          if (d.setup_index >= d.setup_len) d.setup_state = 2;
          return n;
        }
        d.setup_state = 0;
        return stall_pipe();
      case 2:
        if (dev_to_host) return 0;
        d.setup_state = 0;
        {
          // The handler waits for this IN because the host still sends it to the current address.
          // SET_ADDRESS run at SETUP would change d.addr too early, and the status packet would
          // fail the address check.
          int ret = handle_control(request, value, index, d.setup_len, d.data_buf);
          return ret < 0 ? ret : 0;
        }
      default:
        return stall_pipe();
    }
  }

  // OUT on endpoint 0.
  switch (d.setup_state) {
    case 1:
      if (!dev_to_host) {
        int n = d.setup_len - d.setup_index;
        if (n > len) n = len;
        if (n < 0) n = 0;
        memcpy(d.data_buf + d.setup_index, data, (size_t)n);
        d.setup_index += n;
        if (d.setup_index >= d.setup_len) d.setup_state = 2;
        return n;
      }
      // An OUT in the data stage of a read is the host's status packet: it wants no more data, so
      // the transfer ends early.
      d.setup_state = 0;
      return 0;
    case 2:
      if (dev_to_host) d.setup_state = 0;
      return 0;
    default:
      return stall_pipe();
  }
}

void usb_device_c::usb_send_msg(int msg) {
  USBPacket p;
  memset(&p, 0, sizeof(p));
  p.pid = msg;
  handle_packet(&p);
}

int usb_device_c::set_usb_string(uint8_t *buf, const char *str) {
  size_t len = strlen(str);
  if (len > 32) {
    buf[0] = 0;
    return 0;
  }
  // Two header bytes, then each character as a 16-bit unit with a zero high byte and no
  // terminator: 5 characters give 12 bytes. The limit of 32 characters means buf needs room for
  // 66.
  uint8_t *q = buf;
  *q++ = (uint8_t)(2 + len * 2);
  *q++ = USB_DT_STRING;
  for (size_t i = 0; i < len; i++) {
    *q++ = (uint8_t)str[i];
    *q++ = 0;
  }
  return (int)(q - buf);
}

void usb_device_c::usb_dump_packet(const uint8_t *data, unsigned size) {
  if (getonoff(LOGLEV_DEBUG) == ACT_IGNORE) return;
  ldebug("Packet contents (in hex):");
  // The widest row fits: 13 characters with an eight-digit offset, 48 for sixteen bytes and the
  // terminator make 62 of 64.
  char line[16 * 3 + 16];
  for (unsigned off = 0; off < size; off += 16) {
    int n = snprintf(line, sizeof(line), "  0x%04X ", off);
    for (unsigned i = off; i < size && i < off + 16; i++)
      n += snprintf(line + n, sizeof(line) - (size_t)n, " %02X", data[i]);
    ldebug("%s", line);
  }
}

void usb_device_c::register_state(kv_list_c *parent) {
  if (!parent) return;
  kv_list_c *list = new kv_list_c(parent, "d", "Common USB Device State", 3);
  new kv_shadow_num_c(list, "addr", &d.addr);
  new kv_shadow_num_c(list, "state", &d.state);
  new kv_shadow_num_c(list, "remote_wakeup", &d.remote_wakeup);
  register_state_specific(parent);
}

// ----------------------------------------------------------- the factory

void kv_usb_devctl_c::usb_send_msg(void *dev, int msg) {
  // The void pointer must have been made from a usb_device_c pointer, as init_device does; one
  // made from a derived type is not guaranteed to cast back correctly.
  if (dev) static_cast<usb_device_c *>(dev)->usb_send_msg(msg);
}

namespace {
const char *const speed_names[] = {"low", "full", "high", "super"};

// The position in speed_names is the USB_SPEED value, so the names must keep the order of those
// defines.
int speed_index(const char *word) {
  for (int i = 0; i < 4; i++)
    if (!strcmp(word, speed_names[i])) return i;
  return -1;
}
}  // namespace

void kv_usb_devctl_c::parse_port_options(usb_device_c *dev, const char *options,
                                         logfunctions *hub) {
  if (!dev || !options) return;
  char opts[KV_USB_MAX_OPTIONS][KV_USB_MAX_OPTION_LEN + 1];
  int count = 0;
  const char *p = options;
  while (*p) {
    const char *end = strchr(p, ',');
    if (!end) end = p + strlen(p);
    if (count == KV_USB_MAX_OPTIONS) {
      hub->error("more than %d USB device options, dropped: '%s'", KV_USB_MAX_OPTIONS, p);
      break;
    }
    // White space goes everywhere, so "speed: high" is read as "speed:high". An empty piece, as in
    // "a,,b", leaves n at 0 and uses no slot.
    int n = 0;
    const char *q = p;
    for (; q < end && n < KV_USB_MAX_OPTION_LEN; q++)
      if (!isspace((unsigned char)*q)) opts[count][n++] = *q;
    opts[count][n] = 0;
    // What would not fit, white space aside.
    const char *rest = q;
    while (rest < end && isspace((unsigned char)*rest)) rest++;
    if (rest < end)
      hub->error("USB device option longer than %d characters, dropped: '%.*s'",
                 KV_USB_MAX_OPTION_LEN, (int)(end - rest), rest);
    if (n > 0) count++;
    p = *end ? end + 1 : end;
  }

  // An unknown speed word falls back to the last known one: "speed:high,speed:fast" logs an error
  // and tries high again. With no known word before it, low is used.
  int last_good = USB_SPEED_LOW;
  for (int i = 0; i < count; i++) {
    const char *opt = opts[i];
    if (!strncmp(opt, "speed:", 6)) {
      int speed = speed_index(opt + 6);
      if (speed < 0) {
        hub->error("unknown USB device speed: '%s'", opt + 6);
        speed = last_good;
      } else {
        last_good = speed;
      }
      if (speed > dev->get_maxspeed())
        hub->error("unsupported USB device speed: '%s'", speed_names[speed]);
      else
        dev->set_speed(speed);
    } else if (!dev->set_option(opt)) {
      hub->error("unknown USB device option: '%s'", opt);
    }
  }
}

// For disks, CD-ROMs and printers arg points into devname, so it lasts only as long as that text
// does.
usbdev_type kv_usb_devctl_c::parse_device_string(const char *devname, logfunctions *hub,
                                                 const char **arg, int *ports) {
  const size_t n = strlen(devname);
  *arg = nullptr;
  *ports = 0;
  if (!strcmp(devname, "mouse")) return USB_DEV_TYPE_MOUSE;
  if (!strcmp(devname, "tablet")) return USB_DEV_TYPE_TABLET;
  if (!strcmp(devname, "keypad")) return USB_DEV_TYPE_KEYPAD;
  if (!strncmp(devname, "disk", 4)) {
    if (n < 6 || devname[4] != ':') {
      hub->panic("USB device 'disk' needs a filename separated with a colon");
      return USB_DEV_TYPE_NONE;
    }
    *arg = devname + 5;
    return USB_DEV_TYPE_DISK;
  }
  if (!strncmp(devname, "cdrom", 5)) {
    if (n < 7 || devname[5] != ':') {
      hub->panic("USB device 'cdrom' needs a filename separated with a colon");
      return USB_DEV_TYPE_NONE;
    }
    *arg = devname + 6;
    return USB_DEV_TYPE_CDROM;
  }
  if (!strncmp(devname, "hub", 3)) {
    *ports = 4;
    if (devname[3] == ':') {
      long count = strtol(devname + 4, nullptr, 10);
      // "hub:12" is reported and cut to 8, "hub:-3" is reported and becomes 4; both still yield a
      // hub.
      if (count < 2 || count > KV_USB_HUB_MAX_PORTS) {
        hub->panic("USB device 'hub': invalid number of ports");
        // The hub's records hold 8 ports; a negative count gets the default.
        if (count > KV_USB_HUB_MAX_PORTS) count = KV_USB_HUB_MAX_PORTS;
        if (count < 0) count = 4;
      }
      *ports = (int)count;
    } else if (devname[3] != 0) {
      hub->panic("USB device 'hub' needs the port count separated with a colon");
    }
    return USB_DEV_TYPE_HUB;
  }
  if (!strncmp(devname, "printer", 7)) {
    if (n < 9 || devname[7] != ':') {
      hub->panic("USB device 'printer' needs a filename separated with a colon");
      return USB_DEV_TYPE_NONE;
    }
    *arg = devname + 8;
    return USB_DEV_TYPE_PRINTER;
  }
  hub->panic("unknown USB device: %s", devname);
  return USB_DEV_TYPE_NONE;
}

int kv_usb_devctl_c::init_device(kv_list_c *portconf, logfunctions *hub, void **device,
                                 kv_list_c *sr_list) {
  if (!portconf || !hub || !device) return USB_DEV_TYPE_NONE;
  kv_param_string_c *dparam = SIM ? SIM->get_param_string("device", portconf) : nullptr;
  kv_param_string_c *oparam = SIM ? SIM->get_param_string("options", portconf) : nullptr;
  const char *devname = dparam ? dparam->getptr() : "";
  const char *arg = nullptr;
  int ports = 0;
  usbdev_type type = parse_device_string(devname, hub, &arg, &ports);
  if (type == USB_DEV_TYPE_NONE) return USB_DEV_TYPE_NONE;
  kv_usb_device_maker_t maker = kv_usb_device_makers[type];
  if (!maker) {
    hub->panic("USB device '%s' is not available in this build", devname);
    return USB_DEV_TYPE_NONE;
  }
  // The caller's pointer is written only once a device exists; the failing returns leave it as it
  // was.
  usb_device_c *dev = maker(type, arg, ports);
  if (!dev) return USB_DEV_TYPE_NONE;
  *device = dev;
  dev->register_state(sr_list);
  // Options need the finished device, since a speed is checked against the maximum that the device
  // itself has set.
  parse_port_options(dev, oparam ? oparam->getptr() : "", hub);
  return type;
}
