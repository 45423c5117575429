// The USB device layer: the packet record every controller and hub hands to
// a device, the device base class that runs the default control pipe, and
// the device factory that builds a device from a port's parameter text.
#ifndef KV_IODEV_USB_COMMON_H
#define KV_IODEV_USB_COMMON_H

#include <cstdint>

#include "iodev/iodev.h"

class kv_list_c;

enum usbdev_type {
  USB_DEV_TYPE_NONE = 0,
  USB_DEV_TYPE_MOUSE,
  USB_DEV_TYPE_TABLET,
  USB_DEV_TYPE_KEYPAD,
  USB_DEV_TYPE_DISK,
  USB_DEV_TYPE_CDROM,
  USB_DEV_TYPE_HUB,
  USB_DEV_TYPE_PRINTER
};

#define USB_TOKEN_SETUP 0x2D
#define USB_TOKEN_IN 0x69
#define USB_TOKEN_OUT 0xE1

// Messages sent to a device through handle_packet.
#define USB_MSG_ATTACH 0x100
#define USB_MSG_DETACH 0x101
#define USB_MSG_RESET 0x102

// Negative packet results.
#define USB_RET_NODEV (-1)
#define USB_RET_NAK (-2)
#define USB_RET_STALL (-3)
#define USB_RET_BABBLE (-4)
#define USB_RET_ASYNC (-5)

#define USB_SPEED_LOW 0
#define USB_SPEED_FULL 1
#define USB_SPEED_HIGH 2
#define USB_SPEED_SUPER 3

#define USB_STATE_NOTATTACHED 0
#define USB_STATE_ATTACHED 1
#define USB_STATE_DEFAULT 3
#define USB_STATE_ADDRESS 4
#define USB_STATE_CONFIGURED 5

// Standard requests: bmRequestType << 8 | bRequest.
#define USB_REQ_CLEAR_FEATURE 0x01
#define USB_REQ_SET_FEATURE 0x03
#define USB_REQ_SET_ADDRESS 0x05
#define USB_REQ_GET_DESCRIPTOR 0x06
#define USB_REQ_GET_CONFIGURATION 0x08
#define USB_REQ_SET_CONFIGURATION 0x09
#define USB_REQ_GET_INTERFACE 0x0A
#define USB_REQ_GET_STATUS 0x00
#define USB_DIR_IN 0x80
#define DeviceRequest ((USB_DIR_IN | 0x00) << 8)
#define DeviceOutRequest ((0x00) << 8)
#define InterfaceRequest ((USB_DIR_IN | 0x01) << 8)
#define InterfaceOutRequest ((0x01) << 8)
#define EndpointRequest ((USB_DIR_IN | 0x02) << 8)
#define EndpointOutRequest ((0x02) << 8)
#define USB_DEVICE_REMOTE_WAKEUP 1

#define USB_DT_DEVICE 0x01
#define USB_DT_CONFIG 0x02
#define USB_DT_STRING 0x03

#define USB_CONTROL_BUF_SIZE 1024

struct USBPacket {
  int pid;
  uint8_t devaddr;
  uint8_t devep;
  uint8_t *data;
  int len;
  class usb_device_c *dev;
};

class usb_device_c : public logfunctions {
 public:
  usb_device_c();
  virtual ~usb_device_c() {}

  virtual bool init() { return 1; }
  virtual const char *get_info() { return nullptr; }
  virtual int handle_packet(USBPacket *p);
  virtual void handle_reset() {}
  virtual int handle_control(int request, int value, int index, int length, uint8_t *data) {
    (void)request;
    (void)value;
    (void)index;
    (void)length;
    (void)data;
    return 0;
  }
  virtual int handle_data(USBPacket *p) {
    (void)p;
    return 0;
  }
  virtual void register_state_specific(kv_list_c *parent) { (void)parent; }
  virtual void after_restore_state() {}
  virtual void cancel_packet(USBPacket *p) { (void)p; }
  virtual bool set_option(const char *option) {
    (void)option;
    return 0;
  }
  virtual void timer() {}

  void register_state(kv_list_c *parent);
  void usb_send_msg(int msg);
  // A string descriptor of text in buf; its length (0 for a text over 32).
  static int set_usb_string(uint8_t *buf, const char *str);
  // String descriptor 0, the language list: US English only. Its length.
  static int set_usb_languages(uint8_t *buf) {
    static const uint8_t langs[4] = {4, USB_DT_STRING, 0x09, 0x04};
    for (int i = 0; i < 4; i++) buf[i] = langs[i];
    return 4;
  }
  void usb_dump_packet(const uint8_t *data, unsigned size);

  usbdev_type get_type() const { return d.type; }
  int get_speed() const { return d.speed; }
  int get_maxspeed() const { return d.maxspeed; }
  void set_speed(int speed) { d.speed = speed; }
  bool get_connected() const { return d.connected != 0; }
  uint8_t get_address() const { return d.addr; }

  struct {
    usbdev_type type;
    uint32_t connected;
    int maxspeed;
    int speed;
    uint8_t addr;
    uint8_t config;
    char devname[32];
    int state;
    uint8_t setup_buf[8];
    uint8_t data_buf[USB_CONTROL_BUF_SIZE];
    int remote_wakeup;
    int setup_state;
    int setup_len;
    int setup_index;
    uint32_t stall;
  } d;

 protected:
  // Stalls the control pipe: the result a request handler returns.
  int stall_pipe() {
    d.stall = 1;
    return USB_RET_STALL;
  }
  // The standard device requests that every device here answers alike
  // (status, remote wake-up, address, configuration, interface, and 0x0B
  // taken as done); false for any other request.
  bool standard_request(int request, int value, uint8_t *data, int *ret) {
    switch (request) {
      case DeviceRequest | USB_REQ_GET_STATUS:
        if (d.state == USB_STATE_DEFAULT) {
          *ret = stall_pipe();
          return true;
        }
        data[0] = (uint8_t)((d.remote_wakeup << 1) | 1);
        data[1] = 0;
        *ret = 2;
        return true;
      case DeviceOutRequest | USB_REQ_CLEAR_FEATURE:
      case DeviceOutRequest | USB_REQ_SET_FEATURE:
        if (value != USB_DEVICE_REMOTE_WAKEUP) {
          *ret = stall_pipe();
          return true;
        }
        d.remote_wakeup = request == (DeviceOutRequest | USB_REQ_SET_FEATURE);
        *ret = 0;
        return true;
      case DeviceOutRequest | USB_REQ_SET_ADDRESS:
        d.addr = (uint8_t)value;
        d.state = USB_STATE_ADDRESS;
        *ret = 0;
        return true;
      case DeviceOutRequest | USB_REQ_SET_CONFIGURATION:
        d.state = USB_STATE_CONFIGURED;
        *ret = 0;
        return true;
      case DeviceRequest | USB_REQ_GET_CONFIGURATION:
        data[0] = 1;
        *ret = 1;
        return true;
      case DeviceRequest | USB_REQ_GET_INTERFACE:
        data[0] = 0;
        *ret = 1;
        return true;
      case 0x000B:
        *ret = 0;
        return true;
      default:
        return false;
    }
  }
};

// Builds a device of one kind from the text of its port string: the part
// after the colon for disks, CD-ROMs and printers, the port count for hubs.
typedef usb_device_c *(*kv_usb_device_maker_t)(usbdev_type type, const char *arg, int ports);

// The maker of each kind, by usbdev_type; an empty entry is a kind that this
// build does not have yet.
extern const kv_usb_device_maker_t kv_usb_device_makers[USB_DEV_TYPE_PRINTER + 1];

// Limits of a port's option list.
#define KV_USB_MAX_OPTIONS 16
#define KV_USB_MAX_OPTION_LEN 511
#define KV_USB_HUB_MAX_PORTS 8

class kv_usb_devctl_c : public kv_usb_devctl_stub_c {
 public:
  kv_usb_devctl_c() {}
  virtual ~kv_usb_devctl_c() {}
  virtual int init_device(kv_list_c *portconf, logfunctions *hub, void **device,
                          kv_list_c *sr_list) override;
  virtual void usb_send_msg(void *dev, int msg) override;

  // The kind a port string names, with the text after its colon (disk,
  // CD-ROM, printer) or the port count (hub); NONE after a reported error.
  static usbdev_type parse_device_string(const char *devname, logfunctions *hub,
                                         const char **arg, int *ports);
  // Applies a port's option text to a device (speed and device options);
  // problems are errors of the controller's logger.
  void parse_port_options(usb_device_c *dev, const char *options, logfunctions *hub);
};

extern kv_usb_devctl_c *theUsbDevCtl;

int libusb_common_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libusb_common_LTX_plugin_fini();

#endif
