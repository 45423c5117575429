// The external hub: descriptors, hub class requests, the status-change
// endpoint, forwarding, and plugging on its ports.
#include "iodev/usb/usb_hub.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/paramtree.h"
#include "gui/siminterface.h"

namespace {
// Per machine build: a restored machine numbers its hubs as the saved one.
int hub_serial = 1234;
// Raised before use, so the first hub is exthub1; hub_param_handler reads the number back out of
// that list name for its log line.
int hub_count = 0;

const uint8_t hub_dev_descriptor[18] = {0x12, 0x01, 0x00, 0x02, 0x09, 0x00, 0x00, 0x40, 0x09,
                                        0x04, 0x5A, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01};
// Byte 22 depends on the port count, so it is left zero here and handle_control writes
// status_bytes() into the copy it sends.
const uint8_t hub_config_descriptor[25] = {0x09, 0x02, 0x19, 0x00, 0x01, 0x01, 0x00, 0xE0, 0x32,
                                           0x09, 0x04, 0x00, 0x00, 0x01, 0x09, 0x00, 0x00, 0x00,
                                           0x07, 0x05, 0x81, 0x03, 0x00, 0x00, 0xFF};

// Port numbers in requests and parameter names start at 1 while usb_port starts at 0, so callers
// subtract 1 after this check. With n of 0 no index passes.
bool in_port_range(int index, int n) { return index >= 1 && index <= n; }
}  // namespace

// Both counters must go back together, before the hubs are made, or the list names and serial
// numbers would differ from those of the saved machine.
void kv_usb_hub_reset_numbering() {
  hub_serial = 1234;
  hub_count = 0;
}

usb_device_c *kv_usb_hub_make(usbdev_type, const char *, int ports) {
  return new usb_hub_device_c(ports);
}

usb_hub_device_c::usb_hub_device_c(int ports) : own_config(false) {
  put("USBHB");
  d.type = USB_DEV_TYPE_HUB;
  d.connected = 1;
  d.maxspeed = d.speed = USB_SPEED_FULL;
  snprintf(d.devname, sizeof(d.devname), "Kavro USB HUB");
  memset(&hub, 0, sizeof(hub));
  // The records hold 8 ports.
  hub.n_ports = (uint8_t)(ports < 0 ? 0 : ports > USB_HUB_PORTS ? USB_HUB_PORTS : ports);
  // A port starts powered (0x0100) with nothing connected or enabled; the memset above has already
  // cleared the device pointers and change bits.
  for (int i = 0; i < hub.n_ports; i++) hub.usb_port[i].PortStatus = 0x0100;
  snprintf(hub.serial_number, sizeof(hub.serial_number), "%d", hub_serial++);

  const int number = ++hub_count;
  char name[24], title[48];
  snprintf(name, sizeof(name), "exthub%d", number);
  snprintf(title, sizeof(title), "External Hub #%d Configuration", number);
  kv_list_c *menu = SIM ? (kv_list_c *)SIM->get_param("menu.runtime.usb") : nullptr;
  hub.config = new kv_list_c(menu, name, title, hub.n_ports ? hub.n_ports : 1);
  own_config = menu == nullptr;
  hub.config->set_options(kv_list_c::SHOW_PARENT);
  hub.config->set_runtime_param(1);
  // The static hub_param_handler has no object of its own and finds this hub through the list's
  // device parameter.
  hub.config->set_device_param(this);
  for (int i = 0; i < hub.n_ports; i++) {
    snprintf(name, sizeof(name), "port%d", i + 1);
    snprintf(title, sizeof(title), "Port #%d Configuration", i + 1);
    kv_list_c *port = new kv_list_c(hub.config, name, title, 2);
    port->set_options(kv_list_c::SERIES_ASK | kv_list_c::USE_BOX_TITLE);
    port->set_runtime_param(1);
    kv_param_string_c *dev = new kv_param_string_c(
        port, "device", "Device", "Device connected to the hub's port", "", 512);
    dev->set_handler(hub_param_handler);
    dev->set_runtime_param(1);
    kv_param_string_c *opt = new kv_param_string_c(
        port, "options", "Options", "Options for the device on the hub's port", "", 512);
    opt->set_runtime_param(1);
  }
}

// Unplugs the devices first, then drops the configuration list: deleted directly when no menu
// holds it, otherwise removed through the menu by name, so the menu keeps no entry for a dead hub.
usb_hub_device_c::~usb_hub_device_c() {
  for (uint8_t i = 0; i < hub.n_ports; i++) remove_device(i);
  kv_list_c *menu = SIM ? (kv_list_c *)SIM->get_param("menu.runtime.usb") : nullptr;
  if (own_config || !menu) {
    delete hub.config;
  } else {
    char name[32];
    snprintf(name, sizeof(name), "%s", hub.config->get_name());
    menu->remove(name);
  }
  hub.config = nullptr;
}

// Uses n_ports, so it relies on the constructor's clamping. The empty "device" list under a port
// is where init_device puts the state of a plugged device and where remove_device clears it; until
// this has run, hub.state is null and both do without it.
void usb_hub_device_c::register_state_specific(kv_list_c *parent) {
  if (!parent) return;
  hub.state = new kv_list_c(parent, "hub", "USB HUB Device State",
                            hub.n_ports ? hub.n_ports : 1);
  for (int i = 0; i < hub.n_ports; i++) {
    char name[8];
    snprintf(name, sizeof(name), "port%d", i + 1);
    kv_list_c *port = new kv_list_c(hub.state, name, 3);
    new kv_shadow_num_c(port, "PortStatus", &hub.usb_port[i].PortStatus, 16);
    new kv_shadow_num_c(port, "PortChange", &hub.usb_port[i].PortChange, 16);
    new kv_list_c(port, "device", 20);
  }
}

void usb_hub_device_c::after_restore_state() {
  for (int i = 0; i < hub.n_ports; i++)
    if (hub.usb_port[i].device) hub.usb_port[i].device->after_restore_state();
}

void usb_hub_device_c::handle_reset() { ldebug("Reset"); }

// Tokens for another address are offered to the ports in order, and the first answer other than
// USB_RET_NODEV ends the search. With the hub at address 2, a token for address 5 goes downstream
// and one for 2 to the base class. While the hub has no address yet, it takes the tokens itself.
int usb_hub_device_c::handle_packet(USBPacket *p) {
  const bool token = p->pid == USB_TOKEN_SETUP || p->pid == USB_TOKEN_IN || p->pid == USB_TOKEN_OUT;
  if (token && d.state >= USB_STATE_DEFAULT && d.addr != 0 && p->devaddr != d.addr) {
    for (int i = 0; i < hub.n_ports; i++) {
      usb_device_c *dev = hub.usb_port[i].device;
      // A port that is not enabled hides its device. Two freshly plugged devices would otherwise
      // both answer at address 0; the host resets, and so enables, one port at a time.
      if (!dev || !(hub.usb_port[i].PortStatus & 0x0002)) continue;
      int ret = dev->handle_packet(p);
      if (ret != USB_RET_NODEV) return ret;
    }
    return USB_RET_NODEV;
  }
  return usb_device_c::handle_packet(p);
}

// The shared standard requests get the first try, and this switch sees what they leave. The result
// is the number of bytes put in data, 0 for a request without data, or a stall.
int usb_hub_device_c::handle_control(int request, int value, int index, int, uint8_t *data) {
  int ret;
  if (standard_request(request, value, data, &ret)) return ret;
  switch (request) {
    case EndpointOutRequest | USB_REQ_CLEAR_FEATURE:
      // Endpoint halt: only the status-change endpoint has one.
      if (value == 0 && index != 0x81) return stall_pipe();
      return 0;
    // Clear and set of the two hub-wide features are accepted without effect, since GetHubStatus
    // reports a constant zero status.
    case 0x2001:
    case 0x2003:
      if (value != 0 && value != 1) return stall_pipe();
      return 0;
    case DeviceRequest | USB_REQ_GET_DESCRIPTOR:
      switch (value >> 8) {
        case USB_DT_DEVICE:
          memcpy(data, hub_dev_descriptor, sizeof(hub_dev_descriptor));
          return (int)sizeof(hub_dev_descriptor);
        case USB_DT_CONFIG:
          memcpy(data, hub_config_descriptor, sizeof(hub_config_descriptor));
          data[22] = (uint8_t)status_bytes();
          return (int)sizeof(hub_config_descriptor);
        case USB_DT_STRING:
          switch (value & 0xFF) {
            case 0:
              return set_usb_languages(data);
            case 1:
              return set_usb_string(data, hub.serial_number);
            case 2:
              return set_usb_string(data, "Kavro USB HUB");
            case 3:
              return set_usb_string(data, "Kavro");
            default:
              error("unknown string descriptor type %i", value & 0xFF);
              return stall_pipe();
          }
        default:
          error("unknown descriptor type: 0x%02x", value >> 8);
          return stall_pipe();
      }
    case 0xA000:  // GetHubStatus
      if (d.state != USB_STATE_CONFIGURED) return stall_pipe();
      memset(data, 0, 4);
      return 4;
    case 0xA006: {  // GetHubDescriptor
      // The first byte must equal the length returned, so both mask sizes are worked out before
      // anything is written. With 4 ports, nn is 1 and power is 1, which gives 7 + 1 + 1 = 9
      // bytes.
      const int nn = status_bytes(), power = (hub.n_ports + 7) / 8;
      int n = 0;
      data[n++] = (uint8_t)(7 + nn + power);
      data[n++] = 0x29;
      data[n++] = hub.n_ports;
      data[n++] = 0xA9;
      data[n++] = 0x00;
      data[n++] = 0x32;
      data[n++] = 0x64;
      for (int i = 0; i < nn; i++) data[n++] = 0x00;
      for (int i = 0; i < power; i++) data[n++] = 0xFF;
      return n;
    }
    case 0xA300: {  // GetPortStatus
      if (!in_port_range(index, hub.n_ports)) return stall_pipe();
      const auto &port = hub.usb_port[index - 1];
      // Both words go out low byte first. A full-speed device that was plugged and reset, with no
      // change bit cleared yet, has status 0x0103 and change 0x0011, sent as 03 01 11 00.
      data[0] = (uint8_t)port.PortStatus;
      data[1] = (uint8_t)(port.PortStatus >> 8);
      data[2] = (uint8_t)port.PortChange;
      data[3] = (uint8_t)(port.PortChange >> 8);
      return 4;
    }
    case 0x2301: {  // ClearPortFeature
      if (!in_port_range(index, hub.n_ports)) return stall_pipe();
      auto &port = hub.usb_port[index - 1];
      switch (value) {
        case 1:
          // Disabling stops handle_packet from forwarding to this port, but the device stays
          // plugged; another port reset enables it again.
          port.PortStatus &= (uint16_t)~0x0002;
          return 0;
        case 2:
          port.PortStatus &= (uint16_t)~0x0004;
          return 0;
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
          // Features 16 to 20 map to change bits 0 to 4, so 20 clears 0x0010, the bit a port reset
          // sets. The host has to clear these bits, because handle_data reports the port as long
          // as one is set.
          port.PortChange &= (uint16_t)~(1u << (value - 16));
          return 0;
        default:
          error("Unknown ClearPortFeature: %i", value);
          return stall_pipe();
      }
    }
    case 0x2303: {  // SetPortFeature
      if (!in_port_range(index, hub.n_ports)) return stall_pipe();
      auto &port = hub.usb_port[index - 1];
      switch (value) {
        case 4:  // reset, finished at once
          // An empty port accepts the reset but is not enabled and shows no change. With a device,
          // the reset message goes out before the enable bit lets packets through.
          if (port.device) {
            DEV_usb_send_msg(port.device, USB_MSG_RESET);
            port.PortStatus |= 0x0002;
            port.PortChange |= 0x0010;
          }
          return 0;
        // Port power: the ports are powered from the constructor on, so there is nothing to
        // switch.
        case 8:
          return 0;
        case 2:
          port.PortStatus |= 0x0004;
          return 0;
        default:
          error("Unknown SetPortFeature: %i", value);
          return stall_pipe();
      }
    }
    default:
      error("handle_control: unknown request: 0x%04x", request);
      return stall_pipe();
  }
}

int usb_hub_device_c::handle_data(USBPacket *p) {
  if (p->pid != USB_TOKEN_IN || p->devep != 1) return stall_pipe();
  // A one-byte read is served even where the full map is longer; other reads need room for the
  // whole map. With 8 ports the map takes 8 / 8 + 1 = 2 bytes.
  const int n = p->len == 1 ? 1 : status_bytes();
  if (p->len < n) return USB_RET_BABBLE;
  if (hub.n_ports == 0) return USB_RET_NAK;
  // Port i + 1 has bit i + 1, and bit 0, the hub's own, stays clear: a change on port 3 alone
  // gives 0x08. When nothing has changed the host gets a NAK and polls again.
  unsigned status = 0;
  for (int i = 0; i < hub.n_ports; i++)
    if (hub.usb_port[i].PortChange) status |= 1u << (i + 1);
  if (!status) return USB_RET_NAK;
  for (int i = 0; i < n; i++) p->data[i] = (uint8_t)(status >> (8 * i));
  return n;
}

// Passes the tick to the plugged devices and carries out the plugging that hub_param_handler asked
// for. Waiting until here means init_device reads the device and options parameters after the
// handler has returned.
void usb_hub_device_c::timer() {
  for (int i = 0; i < hub.n_ports; i++) {
    if (hub.usb_port[i].device) hub.usb_port[i].device->timer();
    if (hub.device_change & (1u << i)) {
      char name[8];
      snprintf(name, sizeof(name), "port%d", i + 1);
      init_device((uint8_t)i, SIM ? (kv_list_c *)SIM->get_param(name, hub.config) : nullptr);
      // Cleared whether or not the device came up, so a failed plug is not tried again on the next
      // tick.
      hub.device_change &= (uint16_t)~(1u << i);
    }
  }
}

// Keeps the port bits and the device's life in step. The device must already be in usb_port with a
// matching type, otherwise nothing happens. Connecting may initialise it; disconnecting deletes
// it, so a caller must not use its pointer afterwards.
void usb_hub_device_c::usb_set_connect_status(uint8_t port, int type, bool connected) {
  auto &p = hub.usb_port[port];
  usb_device_c *dev = p.device;
  if (!dev || dev->get_type() != type) return;
  p.PortChange |= 0x0001;
  if (connected) {
    p.PortStatus |= 0x0001;
    if (dev->get_speed() == USB_SPEED_LOW)
      p.PortStatus |= 0x0200;
    else
      p.PortStatus &= (uint16_t)~0x0200;
    if (!dev->get_connected()) {
      if (!dev->init()) {
        // Undoes the connection made above through the disconnect branch, which deletes the
        // device: dev is dangling from here on. The connection change bit stays set, so the host
        // still looks at the port.
        usb_set_connect_status(port, type, 0);
        error("port #%d: connect failed", port + 1);
      } else {
        const char *what = dev->get_info();
        info("port #%d: connect: %s", port + 1, what ? what : "");
      }
    }
  } else {
    p.PortStatus &= (uint16_t)~0x0001;
    // An enabled port loses its enable bit along with the connection, and both changes are
    // reported: 0x0103 becomes 0x0100 and the change word gains 0x0003. A port that was not
    // enabled reports the connection alone.
    if (p.PortStatus & 0x0002) {
      p.PortStatus &= (uint16_t)~0x0003;
      p.PortChange |= 0x0003;
    }
    remove_device(port);
  }
}

// Works on an empty port too, as deleting null does nothing. The port's state list is emptied with
// the device so that its entries do not outlive the object they were registered for.
void usb_hub_device_c::remove_device(uint8_t port) {
  delete hub.usb_port[port].device;
  hub.usb_port[port].device = nullptr;
  if (!hub.state || !SIM) return;
  char path[24];
  snprintf(path, sizeof(path), "port%d.device", port + 1);
  if (kv_list_c *sr = (kv_list_c *)SIM->get_param(path, hub.state)) sr->clear();
}

void usb_hub_device_c::init_device(uint8_t port, kv_list_c *portconf) {
  if (!portconf || !SIM) return;
  kv_param_string_c *dparam = SIM->get_param_string("device", portconf);
  const char *name = dparam ? dparam->getptr() : "";
  if (!name[0] || !strcmp(name, "none")) return;
  if (hub.usb_port[port].device) {
    error("init_device(): port%d already in use", port + 1);
    return;
  }
  char path[24];
  snprintf(path, sizeof(path), "port%d.device", port + 1);
  kv_list_c *sr = hub.state ? (kv_list_c *)SIM->get_param(path, hub.state) : nullptr;
  void *dev = nullptr;
  int type = DEV_usb_init_device(portconf, this, &dev, sr);
  // Stored before the connect call, which looks the device up in the port and returns at once when
  // it finds none.
  hub.usb_port[port].device = static_cast<usb_device_c *>(dev);
  if (dev && type != USB_DEV_TYPE_NONE) usb_set_connect_status(port, type, 1);
}

const char *usb_hub_device_c::hub_param_handler(kv_param_string_c *param, int set, const char *,
                                                const char *val, int) {
  // A read passes the value through. On a set, the parents lead from the parameter to its port
  // list and on to the hub's list, which carries the hub itself.
  if (!set || !param) return val;
  kv_param_c *portlist = param->get_parent();
  kv_param_c *hublist = portlist ? portlist->get_parent() : nullptr;
  usb_hub_device_c *self = hublist ? (usb_hub_device_c *)hublist->get_device_param() : nullptr;
  if (!self) {
    pluginlog->panic("hub_param_handler: external hub not found");
    return val;
  }
  const char *hname = hublist->get_name();
  const char *pname = portlist->get_name();
  // The numbers come out of the list names: "exthub2" gives 2 and "port3" gives 3. A name of
  // another form gives 0, which the range check refuses for a port; the hub number serves the log
  // alone.
  const int hubnum = hname && !strncmp(hname, "exthub", 6) ? atoi(hname + 6) : 0;
  const int port = pname && !strncmp(pname, "port", 4) ? atoi(pname + 4) : 0;
  if (!in_port_range(port, self->hub.n_ports)) {
    self->panic("usb_param_handler called with unexpected parameter '%s'", param->get_name());
    return val;
  }
  self->info("USB hub #%d, port #%d experimental device change", hubnum, port);
  auto &p = self->hub.usb_port[port - 1];
  // Unplugging happens at once, while plugging just marks the port for timer(). A port that is
  // still connected ignores a new device name, so it has to be set to "none" first.
  if (!val || !val[0] || !strcmp(val, "none")) {
    if ((p.PortStatus & 0x0001) && p.device)
      self->usb_set_connect_status((uint8_t)(port - 1), p.device->get_type(), 0);
  } else if (!(p.PortStatus & 0x0001)) {
    self->hub.device_change |= (uint16_t)(1u << (port - 1));
  }
  return val;
}
