// USB HID devices: a relative mouse, an absolute tablet and a numeric
// keypad, fed with the host's mouse motion and keypad keys through the
// device registry's removable mouse and keyboard hooks.
#ifndef KV_IODEV_USB_HID_H
#define KV_IODEV_USB_HID_H

#include <cstdint>

#include "iodev/usb/usb_common.h"

class usb_hid_device_c : public usb_device_c {
 public:
  explicit usb_hid_device_c(usbdev_type type);
  virtual ~usb_hid_device_c();

  virtual void handle_reset() override;
  virtual int handle_control(int request, int value, int index, int length,
                             uint8_t *data) override;
  virtual int handle_data(USBPacket *p) override;
  virtual void register_state_specific(kv_list_c *parent) override;

  static void mouse_enq_static(void *dev, int delta_x, int delta_y, int delta_z,
                               unsigned button_state);
  static void mouse_enabled_changed(void *dev, bool enabled);
  static bool key_enq_static(void *dev, uint8_t *scan_code);

  void mouse_enq(int delta_x, int delta_y, int delta_z, unsigned button_state);
  // True when the key is the keypad's; false lets it reach the keyboard.
  bool key_enq(uint8_t *scan_code);

  struct {
    int32_t mouse_delayed_dx;
    int32_t mouse_delayed_dy;
    int32_t mouse_delayed_dz;
    int16_t mouse_x;
    int16_t mouse_y;
    int8_t mouse_z;
    uint8_t b_state;
    uint8_t saved_key[8];
    uint8_t key_pad_packet[8];
  } s;

 private:
  // The mouse form of a report in buf with room len; its length.
  int mouse_poll(uint8_t *buf, int len);
  int keypad_poll(uint8_t *buf, int len);
};

usb_device_c *kv_usb_hid_make(usbdev_type type, const char *arg, int ports);

#endif
