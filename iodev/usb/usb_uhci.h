// The UHCI USB host controller: a PCI function with the UHCI register set in
// a 32-port I/O window, two root ports, and a 1 ms timer that walks the
// guest's frame list and hands each transfer descriptor to the devices.
#ifndef KV_IODEV_USB_UHCI_H
#define KV_IODEV_USB_UHCI_H

#include <cstdint>

#include "iodev/iodev.h"
#include "iodev/usb/usb_common.h"

class kv_param_string_c;

#define USB_UHCI_PORTS 2
#define USB_UHCI_IOSIZE 32
#define USB_UHCI_BUFFER_SIZE 65536
#define USB_UHCI_STACK 256
#define USB_UHCI_NO_TIMER 10000
// Items (queue heads and descriptors) one frame may visit before it ends:
// far above any real schedule, small enough to keep a frame short.
#define USB_UHCI_FRAME_BUDGET 4096

struct kv_usb_uhci_port_t {
  usb_device_c *device;
  uint32_t suspend;
  uint32_t reset;
  uint32_t low_speed;
  uint32_t resume;
  uint32_t line_dminus;
  uint32_t line_dplus;
  uint32_t able_changed;
  uint32_t enabled;
  uint32_t connect_changed;
  uint32_t status;
};

struct kv_usb_uhci_t {
  uint32_t base_ioaddr;
  int timer_index;
  struct {
    uint32_t max_packet_size;
    uint32_t configured;
    uint32_t debug;
    uint32_t resume;
    uint32_t suspend;
    uint32_t reset;
    uint32_t host_reset;
    uint32_t schedule;
  } usb_command;
  struct {
    uint32_t host_halted;
    uint32_t host_error;
    uint32_t pci_error;
    uint32_t resume;
    uint32_t error_interrupt;
    uint32_t interrupt;
  } usb_status;
  struct {
    uint32_t short_packet;
    uint32_t on_complete;
    uint32_t resume;
    uint32_t timeout_crc;
  } usb_enable;
  uint16_t frame_num;
  uint32_t frame_base;
  uint8_t sof_timing;
  kv_usb_uhci_port_t usb_port[USB_UHCI_PORTS];
  uint8_t pci_conf[256];
  uint8_t devfunc;
  int statusbar_id;
  int iolight_counter;
  int iolight_timer_index;
  uint8_t device_change;
};

// A transfer descriptor's four words as read from the guest.
struct TD {
  uint32_t dword0;
  uint32_t dword1;
  uint32_t dword2;
  uint32_t dword3;
};

// One entry of the frame walk's stack.
struct HCSTACK {
  uint32_t next;
  uint8_t d;  // 0 frame-list entry, 0x80 queue head link, 0x81 queue head element
  bool q;
  bool t;
};

class kv_usb_uhci_c : public kv_devmodel_c, public kv_pci_device_stub_c, public logfunctions {
 public:
  kv_usb_uhci_c();
  virtual ~kv_usb_uhci_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual void register_state() override;
  virtual void after_restore_state() override;

  virtual uint32_t pci_read_handler(uint8_t address, unsigned io_len) override;
  virtual void pci_write_handler(uint8_t address, uint32_t value, unsigned io_len) override;

  // Connects (or disconnects) root port `port` (0 or 1) when it holds a
  // device of exactly `type`.
  void usb_set_connect_status(uint8_t port, int type, bool connected);
  void init_device(uint8_t port, kv_list_c *portconf);
  void remove_device(uint8_t port);

  void set_irq_level(bool level);
  void update_irq();
  int broadcast_packet(USBPacket *p);
  void usb_timer();
  // One active descriptor: word 1 of td is updated. False when the
  // descriptor was left as it was (oversized).
  bool DoTransfer(uint32_t address, unsigned queue_num, TD *td);
  void set_status(TD *td, bool stalled, bool data_buffer_error, bool babble, bool nak,
                  bool crc_time_out, bool bitstuff_error, uint16_t act_len);

  static void usb_timer_handler(void *this_ptr);
  static void iolight_timer_handler(void *this_ptr);
  static uint32_t read_handler(void *this_ptr, uint32_t address, unsigned io_len);
  static void write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len);
  static const char *usb_param_handler(kv_param_string_c *param, int set, const char *oldval,
                                       const char *val, int maxlen);

  uint32_t read(uint32_t address, unsigned io_len);
  void write(uint32_t address, uint32_t value, unsigned io_len);

  kv_usb_uhci_t hub;
  uint8_t global_reset;
  uint32_t busy;  // a frame walk is in progress
  uint8_t *device_buffer;
  USBPacket usb_packet;

 private:
  void process_frame();
  void map_window();
  void iolight(bool write);
  uint16_t port_value(unsigned port) const;
  void reset_port_command(unsigned port);
  uint32_t read_dword(uint32_t addr);
  void write_dword(uint32_t addr, uint32_t value);
  kv_list_c *port_config(unsigned port);
};

extern kv_usb_uhci_c *theUSB_UHCI;

int libusb_uhci_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libusb_uhci_LTX_plugin_fini();

#endif
