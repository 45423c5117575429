// The USB printer: descriptors, the printer-class requests and the bulk
// endpoints.
#include "iodev/usb/usb_printer.h"

#include <cstring>

#include "gui/paramtree.h"

namespace {

// Answers a USB printer's control requests from fixed descriptor tables and passes what the guest
// sends to bulk endpoint 2 on to a host file. The maker function builds the object with the file
// name, but the device counts as unconnected until init() has opened that file. After that,
// handle_control() serves enumeration and the printer-class requests, while handle_data() writes
// and flushes the OUT packets. The object owns the file handle from init() until the destructor
// closes it.
const uint8_t printer_dev_descriptor[18] = {0x12, 0x01, 0x10, 0x01, 0x00, 0x00,
                                            0x00, 0x08, 0xF0, 0x03, 0x04, 0x15,
                                            0x00, 0x01, 0x01, 0x02, 0x03, 0x01};

// Bytes 2 and 3 hold the total length, 0x0020: 9 + 9 + 7 + 7 = 32 bytes. A descriptor added or
// removed here changes that field as well as the array size. Both endpoints take packets of 0x40 =
// 64 bytes.
const uint8_t printer_config_descriptor[32] = {
    0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0xC0, 0x02,  // configuration
    0x09, 0x04, 0x00, 0x00, 0x02, 0x07, 0x01, 0x02, 0x00,  // printer, bidirectional
    0x07, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00,              // bulk IN
    0x07, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00};             // bulk OUT

// The IEEE-1284 device ID: big-endian length (counting itself and the
// final zero), the text, a zero byte.
const char printer_device_id_text[] =
    "MFG:HEWLETT-PACKARD;MDL:DESKJET 920C;CMD:MLC,PCL,PML;CLASS:PRINTER;"
    "DESCRIPTION:Hewlett-Packard DeskJet 920C;SERN:CN21R1C0BPIS;"
    "VSTATUS:$HBO,$NCO,ff,DN,IDLE,CUT,K0,C0,SM,NR,KP093,CP097;VP:0800,FL,B0;VJ: ;";
// sizeof counts the text's final zero, so this is 2 + 203 = 205 with the two length bytes in
// front.
const int printer_device_id_len = 2 + (int)sizeof(printer_device_id_text);
static_assert(sizeof(printer_device_id_text) == 203, "the device ID is 205 bytes");

// Port status: selected, no error.
const uint8_t printer_port_status = 0x18;

int copy_out(uint8_t *data, const void *src, int n) {
  memcpy(data, src, (size_t)n);
  return n;
}

}  // namespace

usb_device_c *kv_usb_printer_make(usbdev_type, const char *arg, int) {
  return new usb_printer_device_c(arg ? arg : "");
}

usb_printer_device_c::usb_printer_device_c(const char *filename) {
  put("USBPR");
  d.type = USB_DEV_TYPE_PRINTER;
  d.maxspeed = d.speed = USB_SPEED_FULL;
  d.connected = 0;
  snprintf(d.devname, sizeof(d.devname), "%s", "USB Printer");
  // Clearing the struct makes fp null, which init() and the destructor rely on to tell that there
  // is no file to close.
  memset(&s, 0, sizeof(s));
  snprintf(s.fname, sizeof(s.fname), "%s", filename);
}

usb_printer_device_c::~usb_printer_device_c() {
  if (s.fp) fclose(s.fp);
}

// A repeated call closes the earlier file first, and mode "w+b" empties an existing file of that
// name. When the open fails, the method returns before it sets connected, and the controller takes
// the 0 as a failed connect.
bool usb_printer_device_c::init() {
  if (s.fp) fclose(s.fp);
  s.fp = fopen(s.fname, "w+b");
  if (!s.fp) {
    error("Could not create/open %s", s.fname);
    return 0;
  }
  static const char prefix[] = "USB printer: file=";
  // The precision leaves room for the prefix and the final zero: 512 - 19 = 493 characters of the
  // name, after 18 of prefix.
  snprintf(s.info_txt, sizeof(s.info_txt), "%s%.*s", prefix,
           (int)(sizeof(s.info_txt) - sizeof(prefix)), s.fname);
  d.connected = 1;
  return 1;
}

void usb_printer_device_c::handle_reset() {
  info("Opened %s for USB HP Deskjet 920C printer emulation.", s.fname);
  ldebug("Reset");
}

void usb_printer_device_c::register_state_specific(kv_list_c *parent) {
  if (!parent) return;
  kv_list_c *list = new kv_list_c(parent, "s", "USB PRINTER Device State", 1);
  new kv_shadow_num_c(list, "printer_status", &s.printer_status);
}

// Returns the number of bytes placed in data, 0 for a request without an answer, or the result of
// stall_pipe(). The shared standard_request() gets the first try, and the switch sees what it
// leaves over.
int usb_printer_device_c::handle_control(int request, int value, int index, int length,
                                         uint8_t *data) {
  ldebug("Printer: request: 0x%04X  value: 0x%04X  index: 0x%04X  len: %i", request, value,
         index, length);
  int ret;
  // The printer does not take the 0x0B request the other devices accept.
  if (request != 0x000B && standard_request(request, value, data, &ret)) return ret;
  switch (request) {
    case 0x020B:
    case 0x2102:  // class soft reset
      return 0;
    case DeviceRequest | USB_REQ_GET_DESCRIPTOR:
      switch (value >> 8) {
        case USB_DT_DEVICE:
          return copy_out(data, printer_dev_descriptor, sizeof(printer_dev_descriptor));
        case USB_DT_CONFIG:
          return copy_out(data, printer_config_descriptor, sizeof(printer_config_descriptor));
        case USB_DT_STRING:
          switch (value & 0xFF) {
            case 0:
              return set_usb_languages(data);
            case 1:
              return set_usb_string(data, "Hewlett-Packard");
            case 2:
              return set_usb_string(data, "Deskjet 920C");
            case 3:
              return set_usb_string(data, "HU18L6P2DNBI");
            default:
              error("USB Printer handle_control: unknown string descriptor 0x%02x",
                    value & 0xFF);
              return stall_pipe();
          }
        default:
          error("USB Printer handle_control: unknown descriptor type 0x%02x", value >> 8);
          return stall_pipe();
      }
    case 0xA100:  // GET_DEVICE_ID
      // The length goes out high byte first: 205 is 0x00CD, so the bytes are 0x00 and 0xCD. The
      // copy that follows includes the zero at the end of the text.
      data[0] = (uint8_t)(printer_device_id_len >> 8);
      data[1] = (uint8_t)printer_device_id_len;
      memcpy(data + 2, printer_device_id_text, sizeof(printer_device_id_text));
      return printer_device_id_len;
    case 0xA101:  // GET_PORT_STATUS
      s.printer_status = printer_port_status;
      data[0] = s.printer_status;
      return 1;
    default:
      error("USB PRINTER handle_control: unknown request 0x%04x", request);
      return stall_pipe();
  }
}

// The endpoint numbers match the configuration descriptor: 2 for OUT, 1 for IN. Other combinations
// of token and endpoint stall.
int usb_printer_device_c::handle_data(USBPacket *p) {
  const int len = p->len > 0 ? p->len : 0;
  if (p->pid == USB_TOKEN_OUT && p->devep == 2) {
    ldebug("Sent %i bytes to the 'usb printer': %s", len, s.fname);
    usb_dump_packet(p->data, (unsigned)len);
    if (len > 0 && s.fp) {
      // Flushing with the write puts the data in the host file at once and lets a failed write
      // show up at the packet that caused it.
      if (fwrite(p->data, 1, (size_t)len, s.fp) != (size_t)len || fflush(s.fp) != 0)
        error("could not write %i bytes to %s", len, s.fname);
    }
    return len;
  }
  if (p->pid == USB_TOKEN_IN && p->devep == 1) {
    info("Printer: handle_data: IN: len = %i", len);
    // The buffer is the controller's, shared by every transfer: the bytes
    // answered are zeros, never those of another device.
    if (len > 0) memset(p->data, 0, (size_t)len);
    return len;
  }
  return stall_pipe();
}
