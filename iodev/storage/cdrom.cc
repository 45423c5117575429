// CD-ROM media access.
#include "iodev/storage/cdrom.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Gives access to a CD as 2048-byte blocks, from an image file or a host drive, through the one
// descriptor fd. insert_cdrom opens the path and notes in using_file which kind it is; capacity
// and read_toc then work from the file size or ask the host object, while read_block reads both
// kinds alike. It has to succeed in opening before the others are of use, as an fd of -1 stands
// for no medium. The counter here numbers the log prefixes of the objects made.
int cdrom_count = 0;

void put_be32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

// Bytes 4-7 of a TOC descriptor: 0, M, S, F or the big-endian address.
void put_address(uint8_t *p, uint32_t lba, bool msf) {
  if (msf) {
    p[0] = 0;
    kv_cd_lba_to_msf(lba, &p[1], &p[2], &p[3]);
  } else {
    put_be32(p, lba);
  }
}
// A format-0 descriptor from a host drive's entry: ADR and control change
// places.
void put_device_entry(uint8_t *d, const kv_cd_toc_entry_t &e, uint8_t track, bool msf) {
  d[0] = 0;
  // ADR goes in the high half and control in the low: ADR 1 with control 4 gives 0x14, the value
  // read_toc uses for an image's data track.
  d[1] = (uint8_t)((e.adr << 4) | (e.ctrl & 0x0F));
  d[2] = track;
  d[3] = 0;
  if (msf) {
    d[4] = 0;
    d[5] = e.minute;
    d[6] = e.second;
    d[7] = e.frame;
  } else {
    put_be32(d + 4, e.lba);
  }
}
}  // namespace

void kv_cd_lba_to_msf(uint32_t lba, uint8_t *minute, uint8_t *second, uint8_t *frame) {
  // Addresses start 150 frames into the disc, at 75 frames a second and 4500 a minute, so block 16
  // is 00:02:16. The sum is made in 64 bits so that it cannot wrap for the highest addresses.
  uint64_t a = (uint64_t)lba + 150;
  *minute = (uint8_t)(a / 4500);
  *second = (uint8_t)((a / 75) % 60);
  *frame = (uint8_t)(a % 75);
}

// ------------------------------------------------------------ host drive

bool kv_cd_host_drive_c::toc_header(int fd, uint8_t *first, uint8_t *last) {
  struct cdrom_tochdr h;
  if (ioctl(fd, CDROMREADTOCHDR, &h) < 0) return false;
  *first = h.cdth_trk0;
  *last = h.cdth_trk1;
  return true;
}

bool kv_cd_host_drive_c::toc_entry(int fd, uint8_t track, bool msf, kv_cd_toc_entry_t *entry) {
  struct cdrom_tocentry e;
  memset(&e, 0, sizeof(e));
  e.cdte_track = track;
  e.cdte_format = msf ? CDROM_MSF : CDROM_LBA;
  if (ioctl(fd, CDROMREADTOCENTRY, &e) < 0) return false;
  entry->adr = e.cdte_adr;
  entry->ctrl = e.cdte_ctrl;
  if (msf) {
    entry->minute = e.cdte_addr.msf.minute;
    entry->second = e.cdte_addr.msf.second;
    entry->frame = e.cdte_addr.msf.frame;
    // Only the form asked for is filled in and the other is zeroed, so callers must read the one
    // that matches msf.
    entry->lba = 0;
  } else {
    entry->lba = (uint32_t)e.cdte_addr.lba;
    entry->minute = entry->second = entry->frame = 0;
  }
  return true;
}

bool kv_cd_host_drive_c::eject(int fd) { return ioctl(fd, CDROMEJECT) >= 0; }

// --------------------------------------------------------------- medium

cdrom_interface::cdrom_interface(const char *dev) : logfunctions() {
  char prefix[16];
  snprintf(prefix, sizeof(prefix), "CD%d", ++cdrom_count);
  put(prefix);
  fd = -1;
  path = dev ? strdup(dev) : nullptr;
  using_file = 0;
  host = new kv_cd_host_drive_c();
}

cdrom_interface::~cdrom_interface() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  free(path);
  delete host;
  ldebug("Exit");
}

void cdrom_interface::set_host_drive(kv_cd_host_drive_c *drive) {
  // The object owns its drive: the old one is deleted here and the new one in the destructor, so
  // it must come from new and not be the one already set.
  delete host;
  host = drive;
}

void cdrom_interface::init() {
  ldebug("Init $Id$");
  info("file = '%s'", path ? path : "");
}

bool cdrom_interface::insert_cdrom(const char *dev) {
  // A null dev reopens the path stored earlier.
  if (dev) {
    free(path);
    path = strdup(dev);
  }
  info("load cdrom with path=%s", path ? path : "");
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
  fd = path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    // Without a path no open was tried and errno says nothing of use, so ENOENT takes its place.
    error("open cd failed for %s: %s", path ? path : "", strerror(path ? errno : ENOENT));
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    panic("fstat cdrom file returned error: %s", strerror(errno));
  } else if (S_ISREG(st.st_mode)) {
    using_file = 1;
    info("Opening image file as a cd.");
  } else {
    using_file = 0;
    info("Using direct access for cdrom.");
  }
  uint8_t block[KV_CD_BLOCK];
  // The result tells whether the first block can be read. If it cannot, as with an empty drive,
  // the descriptor still stays open.
  return read_block(block, 0, KV_CD_BLOCK);
}

void cdrom_interface::eject_cdrom() {
  if (fd < 0) return;
  if (!using_file) host->eject(fd);
  ::close(fd);
  fd = -1;
}

bool cdrom_interface::start_cdrom() {
  if (fd >= 0) info("start_cdrom: your OS is not supported yet");
  return false;
}

uint32_t cdrom_interface::capacity() {
  if (using_file) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      panic("fstat on cdrom image returned err: %s", strerror(fd < 0 ? EBADF : errno));
      return 0;
    }
    if (st.st_size % KV_CD_BLOCK) error("expected cdrom image to be a multiple of 2048 bytes");
    // A partial last block is reported above but not counted: 5000 bytes make 2 blocks. Larger
    // counts than 32 bits can hold are cut to the maximum.
    uint64_t blocks = (uint64_t)st.st_size / KV_CD_BLOCK;
    return blocks > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)blocks;
  }
  if (fd < 0) {
    panic("cdrom: capacity: file not open.");
    return 0;
  }
  uint8_t first = 0, last = 0;
  // Nothing can be said of a drive whose table cannot be read: no medium.
  if (!host->toc_header(fd, &first, &last)) {
    panic("cdrom: ioctl(CDROMREADTOCHDR) failed");
    return 0;
  }
  if (last < first) {
    panic("cdrom: no data track found");
    return 0xFFFFFFFFu;
  }
  int data = -1;
  uint32_t start = 0, length = 0;
  // Finds the first track with the data bit (0x04) in its control field and measures up to the
  // next track that starts after it. With data at 20000 and audio following at 50000 the length is
  // 30000. t is an int, so a last track of 255 cannot wrap it.
  for (int t = first; t <= last; t++) {
    kv_cd_toc_entry_t e;
    if (!host->toc_entry(fd, (uint8_t)t, false, &e)) {
      panic("cdrom: ioctl(CDROMREADTOCENTRY) failed");
      return 0;
    }
    if (data < 0) {
      if (e.ctrl & 0x04) {
        data = t;
        start = e.lba;
      }
      continue;
    }
    // The track after the data track ends it, unless it lies before it.
    if (e.lba > start) {
      length = e.lba - start;
      break;
    }
  }
  if (data < 0) {
    panic("cdrom: no data track found");
    return 0xFFFFFFFFu;
  }
  // No later track ended the data track, so the lead-out does. A lead-out that is not beyond the
  // start gives 0.
  if (length == 0) {
    kv_cd_toc_entry_t e;
    if (!host->toc_entry(fd, KV_CD_LEADOUT, false, &e)) {
      panic("cdrom: ioctl(CDROMREADTOCENTRY) failed");
      return 0;
    }
    length = e.lba > start ? e.lba - start : 0;
  }
  info("cdrom: Data track %d, length %d", data, length);
  return length;
}

bool cdrom_interface::read_block(uint8_t *buf, uint32_t lba, int blocksize) {
  uint8_t *data = buf;
  // A raw block puts 16 bytes before the data: the sync pattern of ten 0xFF between zeros, the
  // address and mode 1. The bytes after the data stay zero. buf must have room for KV_CD_RAW_BLOCK
  // bytes, and the header is filled in even if the read then fails.
  if (blocksize == KV_CD_RAW_BLOCK) {
    memset(buf, 0, KV_CD_RAW_BLOCK);
    memset(buf + 1, 0xFF, 10);
    kv_cd_lba_to_msf(lba, &buf[12], &buf[13], &buf[14]);
    buf[15] = 0x01;
    data = buf + 16;
  }
  if (fd < 0) return false;
  for (int attempt = 0; attempt < 3; attempt++) {
    // Each attempt seeks again, since a failed read may have moved the position. The cast widens
    // lba before the multiplication.
    if (lseek(fd, (off_t)lba * KV_CD_BLOCK, SEEK_SET) < 0) {
      panic("cdrom: read_block: lseek returned error.");
      continue;
    }
    size_t got = 0;
    // A read may return less than asked, so the pieces are gathered; end of file or an error ends
    // the attempt.
    while (got < KV_CD_BLOCK) {
      ssize_t n = ::read(fd, data + got, KV_CD_BLOCK - got);
      if (n <= 0) break;
      got += (size_t)n;
    }
    if (got == KV_CD_BLOCK) return true;
  }
  return false;
}

void cdrom_interface::seek(uint32_t lba) {
  uint8_t scratch[KV_CD_BLOCK];
  // Moves to the block by reading it; data and result are both dropped, so the caller learns
  // nothing of a failure.
  read_block(scratch, lba, KV_CD_BLOCK);
}

bool cdrom_interface::device_toc0(uint8_t *buf, int *length, bool msf, int start_track) {
  uint8_t first = 0, last = 0;
  if (!host->toc_header(fd, &first, &last)) {
    panic("cdrom: read_toc: READTOCHDR failed.");
    return false;
  }
  // A start beyond the last track is refused, except for the lead-out number, which asks for the
  // lead-out descriptor alone.
  if (start_track > last && start_track != KV_CD_LEADOUT) return false;
  buf[2] = first;
  buf[3] = last;
  int len = 4;
  // A start of 0, or any below the first track, means the whole table. The buffer must hold 4 + 8
  // * (tracks + 1) bytes.
  if (start_track < first) start_track = first;
  for (int t = start_track; t <= last && start_track != KV_CD_LEADOUT; t++) {
    kv_cd_toc_entry_t e;
    if (!host->toc_entry(fd, (uint8_t)t, msf, &e)) {
      panic("cdrom: read_toc: READTOCENTRY failed.");
      return false;
    }
    put_device_entry(buf + len, e, (uint8_t)t, msf);
    len += 8;
  }
  kv_cd_toc_entry_t e;
  if (!host->toc_entry(fd, KV_CD_LEADOUT, msf, &e)) {
    panic("cdrom: read_toc: READTOCENTRY lead-out failed.");
    return false;
  }
  put_device_entry(buf + len, e, KV_CD_LEADOUT, msf);
  len += 8;
  // The length field does not count its own two bytes: one track and the lead-out take 4 + 8 + 8 =
  // 20 bytes, and the field says 18.
  buf[0] = (uint8_t)((len - 2) >> 8);
  buf[1] = (uint8_t)(len - 2);
  *length = len;
  return true;
}

bool cdrom_interface::read_toc(uint8_t *buf, int *length, bool msf, int start_track,
                               int format) {
  if (fd < 0) {
    panic("cdrom: read_toc: file not open.");
    return false;
  }
  switch (format) {
    case 0: {
      if (!using_file) return device_toc0(buf, length, msf, start_track);
      // An image is shown as a disc with a single track, so starts of 0 and 1 give the track and
      // the lead-out.
      if (start_track > 1 && start_track != KV_CD_LEADOUT) return false;
      buf[2] = 1;
      buf[3] = 1;
      int len = 4;
      if (start_track <= 1) {
        uint8_t *d = buf + len;
        d[0] = 0;
        d[1] = 0x14;
        d[2] = 1;
        d[3] = 0;
        put_address(d + 4, 0, msf);
        len += 8;
      }
      uint8_t *d = buf + len;
      d[0] = 0;
      d[1] = 0x16;
      d[2] = KV_CD_LEADOUT;
      d[3] = 0;
      put_address(d + 4, capacity(), msf);
      len += 8;
      buf[0] = (uint8_t)((len - 2) >> 8);
      buf[1] = (uint8_t)(len - 2);
      *length = len;
      return true;
    }
    case 1:
      // One session is reported for images and host drives alike, and start_track is not looked
      // at. The length byte is 12 - 2 = 10.
      memset(buf, 0, 12);
      buf[1] = 0x0A;
      buf[2] = 1;
      buf[3] = 1;
      *length = 12;
      return true;
    case 2: {
      static const uint8_t points[4] = {0xA0, 0xA1, 0xA2, 0x01};
      memset(buf, 0, 48);
      // Four descriptors of 11 bytes after a 4-byte header make 48, less the length field's own
      // two: 46.
      buf[1] = 0x2E;
      buf[2] = 1;
      buf[3] = 1;
      for (int i = 0; i < 4; i++) {
        uint8_t *d = buf + 4 + 11 * i;
        d[0] = 0x01;
        d[1] = 0x14;
        d[2] = 0;
        d[3] = points[i];
        // For these two points the minute byte carries a track number, the first and the last,
        // which are both 1.
        if (points[i] == 0xA0 || points[i] == 0xA1) d[8] = 1;
        // This point holds the start of the lead-out, which is the capacity as an address in the
        // form asked for.
        if (points[i] == 0xA2) put_address(d + 7, capacity(), msf);
      }
      *length = 48;
      return true;
    }
    default: panic("cdrom: read_toc: unknown format"); return false;
  }
}
