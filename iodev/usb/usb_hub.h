// The external USB hub: up to 8 downstream ports with the hub class
// requests, a status-change endpoint, packet forwarding to the devices on
// its ports, and a run-time parameter per port for plugging devices.
#ifndef KV_IODEV_USB_HUB_H
#define KV_IODEV_USB_HUB_H

#include <cstdint>

#include "iodev/usb/usb_common.h"

class kv_list_c;
class kv_param_string_c;

#define USB_HUB_PORTS 8

class usb_hub_device_c : public usb_device_c {
 public:
  explicit usb_hub_device_c(int ports);
  virtual ~usb_hub_device_c();

  virtual int handle_packet(USBPacket *p) override;
  virtual void handle_reset() override;
  virtual int handle_control(int request, int value, int index, int length,
                             uint8_t *data) override;
  virtual int handle_data(USBPacket *p) override;
  virtual void register_state_specific(kv_list_c *parent) override;
  virtual void after_restore_state() override;
  virtual void timer() override;

  void usb_set_connect_status(uint8_t port, int type, bool connected);
  void init_device(uint8_t port, kv_list_c *portconf);
  void remove_device(uint8_t port);

  static const char *hub_param_handler(kv_param_string_c *param, int set, const char *oldval,
                                       const char *val, int maxlen);

  struct {
    uint8_t n_ports;
    kv_list_c *config;
    kv_list_c *state;
    char serial_number[16];
    struct {
      usb_device_c *device;
      uint16_t PortStatus;
      uint16_t PortChange;
    } usb_port[USB_HUB_PORTS];
    uint16_t device_change;
  } hub;

 private:
  int status_bytes() const { return hub.n_ports / 8 + 1; }
  bool own_config;  // the configuration list has no menu to own it
};

usb_device_c *kv_usb_hub_make(usbdev_type type, const char *arg, int ports);
// Hubs of a new machine are numbered (and given serial numbers) from the
// start again.
void kv_usb_hub_reset_numbering();

#endif
