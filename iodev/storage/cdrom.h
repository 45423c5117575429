// CD-ROM media: an ISO image file of 2048-byte blocks or a host CD-ROM
// drive, with its capacity, the three READ TOC formats and block reads in the
// 2048-byte and the raw 2352-byte mode-1 layout.
#ifndef KV_IODEV_CDROM_H
#define KV_IODEV_CDROM_H

#include <cstdint>

#include "logio.h"

#define KV_CD_BLOCK 2048
#define KV_CD_RAW_BLOCK 2352
#define KV_CD_LEADOUT 0xAA

// One table-of-contents entry of a host drive, as the drive reports it.
struct kv_cd_toc_entry_t {
  uint8_t adr;
  uint8_t ctrl;  // bit 2: data track
  // The start address: lba, or minute/second/frame when asked for MSF.
  uint32_t lba;
  uint8_t minute, second, frame;
};

// The requests a host CD-ROM drive answers (Linux CDROMREADTOCHDR,
// CDROMREADTOCENTRY, CDROMEJECT); tests put canned answers in its place.
class kv_cd_host_drive_c {
 public:
  virtual ~kv_cd_host_drive_c() {}
  virtual bool toc_header(int fd, uint8_t *first, uint8_t *last);
  virtual bool toc_entry(int fd, uint8_t track, bool msf, kv_cd_toc_entry_t *entry);
  virtual bool eject(int fd);
};

class cdrom_interface : public logfunctions {
 public:
  explicit cdrom_interface(const char *dev);
  // Closes the medium.
  virtual ~cdrom_interface();

  void init();
  bool insert_cdrom(const char *dev = nullptr);
  void eject_cdrom();
  bool start_cdrom();
  // 2048-byte blocks; 0 when the medium cannot be examined.
  uint32_t capacity();
  // The READ TOC reply of format 0, 1 or 2 and its length in *length; the
  // buffer holds at least 12 + 8 x 100 bytes.
  bool read_toc(uint8_t *buf, int *length, bool msf, int start_track, int format);
  bool read_block(uint8_t *buf, uint32_t lba, int blocksize);
  void seek(uint32_t lba);

  // The host-drive requests; owned. A default one is made by the constructor.
  void set_host_drive(kv_cd_host_drive_c *drive);

  int fd;
  char *path;
  int using_file;

 private:
  bool device_toc0(uint8_t *buf, int *length, bool msf, int start_track);
  kv_cd_host_drive_c *host;
};

// Minute, second and frame of a logical block (addresses count from 150).
void kv_cd_lba_to_msf(uint32_t lba, uint8_t *minute, uint8_t *second, uint8_t *frame);

#endif
