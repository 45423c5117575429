// The USB printer: a full-speed printer-class device with a bidirectional
// interface whose bulk OUT data lands in a host file.
#ifndef KV_IODEV_USB_PRINTER_H
#define KV_IODEV_USB_PRINTER_H

#include <cstdint>
#include <cstdio>

#include "iodev/usb/usb_common.h"

// Room for a file name; the port's device text holds at most 512 characters.
#define KV_USB_PRINTER_FNAME_LEN 512

class usb_printer_device_c : public usb_device_c {
 public:
  explicit usb_printer_device_c(const char *filename);
  virtual ~usb_printer_device_c();

  virtual bool init() override;
  virtual const char *get_info() override { return s.info_txt; }
  virtual void handle_reset() override;
  virtual int handle_control(int request, int value, int index, int length, uint8_t *data) override;
  virtual int handle_data(USBPacket *p) override;
  virtual void register_state_specific(kv_list_c *parent) override;

  struct {
    uint8_t printer_status;
    char fname[KV_USB_PRINTER_FNAME_LEN];
    FILE *fp;
    char info_txt[512];
  } s;
};

usb_device_c *kv_usb_printer_make(usbdev_type type, const char *arg, int ports);

#endif
