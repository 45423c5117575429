// The USB mass-storage device: the bulk-only transport of the SCSI
// transparent command set over a SCSI target on a disk image or a CD-ROM,
// with run-time medium changes for a CD-ROM.
#ifndef KV_IODEV_USB_MSD_H
#define KV_IODEV_USB_MSD_H

#include <cstdint>

#include "iodev/usb/usb_common.h"

class device_image_t;
class cdrom_interface;
class scsi_device_t;
class kv_list_c;
class kv_param_c;
class kv_param_string_c;

enum USBMSDMode { USB_MSDM_CBW = 0, USB_MSDM_DATAOUT = 1, USB_MSDM_DATAIN = 2, USB_MSDM_CSW = 3 };

// The command wrapper (31 bytes) and the status wrapper (13 bytes), as they
// are on the wire (little-endian).
struct usb_msd_cbw {
  uint32_t sig;
  uint32_t tag;
  uint32_t data_len;
  uint8_t flags;
  uint8_t lun;
  uint8_t cmd_len;
  uint8_t cmd[16];
} __attribute__((packed));

struct usb_msd_csw {
  uint32_t sig;
  uint32_t tag;
  uint32_t residue;
  uint8_t status;
} __attribute__((packed));

#define USB_MSD_CBW_SIG 0x43425355u
#define USB_MSD_CSW_SIG 0x53425355u

class usb_msd_device_c : public usb_device_c {
 public:
  usb_msd_device_c(usbdev_type type, const char *text);
  virtual ~usb_msd_device_c();

  virtual bool init() override;
  virtual const char *get_info() override;
  virtual void handle_reset() override;
  virtual int handle_control(int request, int value, int index, int length,
                             uint8_t *data) override;
  virtual int handle_data(USBPacket *p) override;
  virtual void register_state_specific(kv_list_c *parent) override;
  virtual void after_restore_state() override;
  virtual void cancel_packet(USBPacket *p) override;
  virtual bool set_option(const char *option) override;

  bool get_inserted();
  // Inserts the medium at the run-time path, or ejects; the state reached.
  bool set_inserted(bool value);

  const char *get_fname() const { return s.fname; }
  uint8_t get_image_mode() const { return s.image_mode; }
  USBMSDMode get_mode() const { return (USBMSDMode)s.mode; }
  scsi_device_t *get_scsi_dev() const { return s.scsi_dev; }
  kv_list_c *get_config() const { return s.config; }

  static void usb_msd_command_complete(void *this_ptr, int reason, uint32_t tag, uint32_t arg);

 private:
  void command_complete(int reason, uint32_t tag, uint32_t arg);
  void copy_data();
  // copy_data until the packet or the target's data runs out.
  void copy_all();
  void send_status(uint8_t *data, uint32_t residue);
  // Drops the command in progress and any deferred packet.
  void abort_command();
  // Ends a command whose data phase the host cut short: it fails.
  void end_short_data_phase();
  void defer(USBPacket *p);
  // The run-time "status" of a CD-ROM set to 0 after an eject by the guest.
  void show_ejected();

  // The device of a run-time list, or none (reported).
  static usb_msd_device_c *cd_of(kv_param_c *list);
  static int64_t cd_param_handler(kv_param_c *param, int set, int64_t val);
  static const char *cd_param_string_handler(kv_param_string_c *param, int set, const char *oldval,
                                             const char *val, int maxlen);

  struct {
    uint8_t mode;
    uint32_t scsi_len;
    uint8_t *scsi_buf;
    uint32_t usb_len;
    uint8_t *usb_buf;
    uint32_t data_len;
    uint32_t residue;
    uint32_t tag;
    int32_t result;
    uint8_t image_mode;
    device_image_t *hdimage;
    cdrom_interface *cdrom;
    scsi_device_t *scsi_dev;
    USBPacket *packet;
    kv_list_c *sr_list;
    char *fname;
    kv_list_c *config;
    char info_txt[512];
    char journal[512];
  } s;
  char mode_name[32];  // the disk text's mode, for the refusal of an unknown one
  bool own_config;     // the run-time list has no menu to own it
};

usb_device_c *kv_usb_msd_make(usbdev_type type, const char *arg, int ports);
// USB CD-ROMs and SCSI targets of a new machine are numbered from the start
// again, so a restored machine presents the saved one's names and serials.
void kv_usb_msd_reset_numbering();

#endif
