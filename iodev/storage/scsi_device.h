// The SCSI target behind the USB mass-storage device: one logical unit, a
// direct-access disk on a disk image or a CD-ROM on a CD-ROM drive object.
// Commands run synchronously; data moves in chunks of at most 128 KiB
// through each request's buffer and the owner hears of it through one
// completion callback.
#ifndef KV_IODEV_SCSI_DEVICE_H
#define KV_IODEV_SCSI_DEVICE_H

#include <cstdint>

#include "logio.h"

class device_image_t;
class cdrom_interface;
class kv_list_c;

enum scsidev_type { SCSIDEV_TYPE_DISK = 0, SCSIDEV_TYPE_CDROM = 1 };

#define SCSI_REASON_DONE 0  // argument: SCSI status
#define SCSI_REASON_DATA 1  // argument: bytes ready in, or wanted for, the buffer

#define SCSI_DMA_BUF_SIZE 131072

#define SCSI_STATUS_GOOD 0
#define SCSI_STATUS_CHECK_CONDITION 2

#define SCSI_SENSE_NO_SENSE 0
#define SCSI_SENSE_NOT_READY 2
#define SCSI_SENSE_HARDWARE_ERROR 4
#define SCSI_SENSE_ILLEGAL_REQUEST 5

typedef void (*scsi_completionfn)(void *dev, int reason, uint32_t tag, uint32_t arg);

class scsi_device_t;

struct SCSIRequest {
  scsi_device_t *dev;
  uint32_t tag;
  uint64_t sector;
  uint32_t sector_count;  // all ones: a reply already complete in the buffer
  int buf_len;
  uint8_t dma_buf[SCSI_DMA_BUF_SIZE];
  uint32_t status;
  SCSIRequest *next;
};

class scsi_device_t : public logfunctions {
 public:
  scsi_device_t(device_image_t *hdimage, int tcq, scsi_completionfn completion, void *dev);
  scsi_device_t(cdrom_interface *cdrom, int tcq, scsi_completionfn completion, void *dev);
  // Frees this target's requests and the shared free list.
  virtual ~scsi_device_t();

  void register_state(kv_list_c *parent, const char *name);
  // 0: done already; above 0: bytes of data in; below 0: bytes of data out.
  int32_t scsi_send_command(uint32_t tag, const uint8_t *buf, int lun);
  void scsi_read_data(uint32_t tag);
  void scsi_write_data(uint32_t tag);
  uint8_t *scsi_get_buf(uint32_t tag);
  void scsi_cancel_io(uint32_t tag);

  const char *get_serial_number() const { return drive_serial_str; }
  bool get_inserted() const { return inserted; }
  // A CD-ROM's block count is read again when a medium goes in.
  void set_inserted(bool value);
  bool get_locked() const { return locked; }
  int get_sense() const { return sense; }
  scsidev_type get_type() const { return type; }
  // The number of blocks of the medium.
  uint64_t block_count() const;

 private:
  SCSIRequest *scsi_new_request(uint32_t tag);
  SCSIRequest *scsi_find_request(uint32_t tag);
  void scsi_remove_request(SCSIRequest *r);
  void scsi_command_complete(SCSIRequest *r, int status, int sense_key);
  // Fails the command with a sense key; the send result then is 0.
  void fail(SCSIRequest *r, int sense_key) {
    scsi_command_complete(r, SCSI_STATUS_CHECK_CONDITION, sense_key);
  }
  bool inquiry(SCSIRequest *r, const uint8_t *buf, uint32_t len, bool wrong_lun);
  void mode_sense(SCSIRequest *r, const uint8_t *buf, uint32_t len);
  void init_common(int tcq, scsi_completionfn completion, void *dev);

  scsidev_type type;
  device_image_t *hdimage;
  cdrom_interface *cdrom;
  SCSIRequest *requests;
  int cluster_size;
  uint64_t max_lba;
  uint64_t cd_blocks;  // the CD-ROM's capacity when its medium went in
  int sense;
  int tcq;
  scsi_completionfn completion;
  void *dev;
  bool locked;
  bool inserted;
  char drive_serial_str[21];

  // Finished requests of every target, reused before new ones are made.
  static SCSIRequest *free_requests;
};

// The serial numbers of a new machine's targets count from the start again,
// so a restored machine presents the saved one's.
void kv_scsi_reset_numbering();

#endif
