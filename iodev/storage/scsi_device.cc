// The SCSI target: command decoding, the command table, chunked data in and
// out of the medium, and the request lists.
#include "iodev/storage/scsi_device.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "gui/paramtree.h"
#include "iodev/storage/cdrom.h"
#include "iodev/storage/hdimage.h"

// Emulates a SCSI disk or CD-ROM for a host adapter, which identifies each command by a tag.
// scsi_send_command() decodes the command and returns the byte count: positive for data to the
// guest, negative for data from it, 0 when no data phase follows. The owner then calls
// scsi_read_data() or scsi_write_data() once per chunk, reaching the chunk through scsi_get_buf(),
// and the completion callback reports either data or the end. Requests sit on their target's list
// while live and then on a free list shared by all targets.
SCSIRequest *scsi_device_t::free_requests = nullptr;

namespace {
// Per machine build, so a restore pass numbers its targets as the saved run.
uint32_t serial_number = 12345678;

uint32_t be16(const uint8_t *p) { return ((uint32_t)p[0] << 8) | p[1]; }
uint32_t be32(const uint8_t *p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}
void put_be32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}
}  // namespace

// Restarts the serial numbers, so targets created afterwards in the same order get the same
// serials again: 12345678, then 12345679.
void kv_scsi_reset_numbering() { serial_number = 12345678; }

// A disk uses 512-byte blocks, so cluster_size, counted in units of 512 bytes, is 1.
scsi_device_t::scsi_device_t(device_image_t *image, int tcq_, scsi_completionfn fn, void *owner)
    : type(SCSIDEV_TYPE_DISK), hdimage(image), cdrom(nullptr), cluster_size(1) {
  init_common(tcq_, fn, owner);
  max_lba = block_count() - 1;
  put("SCSID");
}

// A CD-ROM block is 4 * 512 = 2048 bytes. The capacity is read after init_common(), which zeroes
// cd_blocks.
scsi_device_t::scsi_device_t(cdrom_interface *drive, int tcq_, scsi_completionfn fn, void *owner)
    : type(SCSIDEV_TYPE_CDROM), hdimage(nullptr), cdrom(drive), cluster_size(4) {
  init_common(tcq_, fn, owner);
  cd_blocks = drive ? drive->capacity() : 0;
  max_lba = cd_blocks - 1;
  put("SCSIC");
}

void scsi_device_t::init_common(int tcq_, scsi_completionfn fn, void *owner) {
  requests = nullptr;
  sense = SCSI_SENSE_NO_SENSE;
  tcq = tcq_;
  completion = fn;
  dev = owner;
  locked = false;
  inserted = true;
  cd_blocks = 0;
  snprintf(drive_serial_str, sizeof(drive_serial_str), "%u", serial_number++);
}

scsi_device_t::~scsi_device_t() {
  while (requests) {
    SCSIRequest *r = requests;
    requests = r->next;
    delete r;
  }
  // The free list is static, so destroying one target also empties it for the others; it ends up
  // null and later requests are simply allocated anew.
  while (free_requests) {
    SCSIRequest *r = free_requests;
    free_requests = r->next;
    delete r;
  }
}

// Counts in the target's own block size. A disk without an image has 0 blocks, so the range check
// in scsi_send_command() refuses its reads and writes before hdimage is used.
uint64_t scsi_device_t::block_count() const {
  if (type == SCSIDEV_TYPE_DISK) return hdimage ? hdimage->hd_size / 512 : 0;
  return cd_blocks;
}

// Insertion reads the capacity again, while removal changes only the flag and keeps the old block
// count.
void scsi_device_t::set_inserted(bool value) {
  inserted = value;
  // Another medium may have gone in.
  if (inserted && cdrom) {
    cd_blocks = cdrom->capacity();
    max_lba = cd_blocks - 1;
  }
}

void scsi_device_t::register_state(kv_list_c *parent, const char *name) {
  kv_list_c *list = new kv_list_c(parent, name, 1);
  new kv_shadow_num_c(list, "sense", &sense);
}

// ------------------------------------------------------------ requests

SCSIRequest *scsi_device_t::scsi_new_request(uint32_t tag) {
  SCSIRequest *r = free_requests;
  if (r)
    free_requests = r->next;
  else
    r = new SCSIRequest;
  r->dev = this;
  r->tag = tag;
  r->sector = 0;
  r->sector_count = 0;
  r->buf_len = 0;
  r->status = 0;
  r->next = requests;
  requests = r;
  return r;
}

SCSIRequest *scsi_device_t::scsi_find_request(uint32_t tag) {
  for (SCSIRequest *r = requests; r; r = r->next)
    if (r->tag == tag) return r;
  return nullptr;
}

// Walks pointers to links rather than nodes, so unlinking the head needs no special case. The
// request is recycled, not freed.
void scsi_device_t::scsi_remove_request(SCSIRequest *r) {
  SCSIRequest **p = &requests;
  while (*p && *p != r) p = &(*p)->next;
  if (!*p) {
    error("orphaned request");
  } else {
    *p = r->next;
  }
  r->next = free_requests;
  free_requests = r;
}

void scsi_device_t::scsi_command_complete(SCSIRequest *r, int status, int sense_key) {
  // The tag is copied first because the request goes back to the free list before the callback,
  // and a command started from the callback may take it over.
  const uint32_t tag = r->tag;
  ldebug("command complete tag=0x%x status=%d sense=%d", tag, status, sense);
  // Every completion replaces the sense, so a successful command clears an earlier error.
  sense = sense_key;
  scsi_remove_request(r);
  if (completion) completion(dev, SCSI_REASON_DONE, tag, (uint32_t)status);
}

// Drops the request without calling the completion callback; an unknown tag is ignored.
void scsi_device_t::scsi_cancel_io(uint32_t tag) {
  ldebug("cancel tag=0x%x", tag);
  if (SCSIRequest *r = scsi_find_request(tag)) scsi_remove_request(r);
}

uint8_t *scsi_device_t::scsi_get_buf(uint32_t tag) {
  SCSIRequest *r = scsi_find_request(tag);
  if (!r) {
    error("bad buffer tag 0x%x", tag);
    return nullptr;
  }
  return r->dma_buf;
}

// ------------------------------------------------------------ data in

void scsi_device_t::scsi_read_data(uint32_t tag) {
  SCSIRequest *r = scsi_find_request(tag);
  if (!r) {
    error("bad read tag 0x%x", tag);
    return;
  }
  // All ones marks a reply already built in dma_buf by scsi_send_command(). The count is zeroed
  // before the callback, so that a nested call completes the command rather than sending the reply
  // again.
  if (r->sector_count == 0xFFFFFFFFu) {
    ldebug("read buf_len=%d", r->buf_len);
    r->sector_count = 0;
    if (completion) completion(dev, SCSI_REASON_DATA, tag, (uint32_t)r->buf_len);
    return;
  }
  ldebug("read sector_count=%d", (int)r->sector_count);
  if (r->sector_count == 0) {
    scsi_command_complete(r, SCSI_STATUS_GOOD, SCSI_SENSE_NO_SENSE);
    return;
  }
  const uint32_t block = (uint32_t)cluster_size * 512;
  // Each chunk is the whole number of blocks that fits in the buffer, or what is left if that is
  // less.
  uint32_t n = SCSI_DMA_BUF_SIZE / block;
  if (n > r->sector_count) n = r->sector_count;
  r->buf_len = (int)(n * block);
  if (type == SCSIDEV_TYPE_CDROM) {
    for (uint32_t i = 0; i < n; i++) {
      if (!cdrom || !cdrom->read_block(r->dma_buf + i * block, (uint32_t)(r->sector + i),
                                       KV_CD_BLOCK)) {
        fail(r, SCSI_SENSE_HARDWARE_ERROR);
        return;
      }
    }
  } else {
    if (hdimage->lseek((int64_t)(r->sector * 512), SEEK_SET) < 0) {
      error("could not lseek() hard drive image file");
      fail(r, SCSI_SENSE_HARDWARE_ERROR);
      return;
    }
    // A short read counts as a failure just as an error does.
    if (hdimage->read(r->dma_buf, (size_t)r->buf_len) != r->buf_len) {
      error("could not read() hard drive image file");
      fail(r, SCSI_SENSE_HARDWARE_ERROR);
      return;
    }
  }
  ldebug("data ready tag=0x%x len=%d", tag, r->buf_len);
  // The owner may ask for the next chunk from inside the callback.
  r->sector += n;
  r->sector_count -= n;
  if (completion) completion(dev, SCSI_REASON_DATA, tag, (uint32_t)r->buf_len);
}

// ------------------------------------------------------------ data out

void scsi_device_t::scsi_write_data(uint32_t tag) {
  ldebug("write data tag=0x%x", tag);
  SCSIRequest *r = scsi_find_request(tag);
  if (!r) {
    error("bad write tag 0x%x", tag);
    return;
  }
  if (type == SCSIDEV_TYPE_CDROM) {
    error("CD-ROM: write not supported");
    fail(r, SCSI_SENSE_HARDWARE_ERROR);
    return;
  }
  const uint32_t n = (uint32_t)r->buf_len / 512;
  if (n) {
    if (hdimage->lseek((int64_t)(r->sector * 512), SEEK_SET) < 0) {
      error("could not lseek() hard drive image file");
      fail(r, SCSI_SENSE_HARDWARE_ERROR);
      return;
    }
    const ssize_t done = hdimage->write(r->dma_buf, (size_t)r->buf_len);
    r->sector_count -= n;
    r->sector += n;
    if (done != r->buf_len) {
      error("could not write() hard drive image file");
      fail(r, SCSI_SENSE_HARDWARE_ERROR);
      return;
    }
  }
  if (r->sector_count) {
    uint64_t want = (uint64_t)r->sector_count * 512;
    // Sets how much the owner must supply before it calls again; the next call writes exactly this
    // many bytes. The product is 64-bit so that it cannot wrap before the comparison.
    r->buf_len = (int)(want < SCSI_DMA_BUF_SIZE ? want : SCSI_DMA_BUF_SIZE);
    ldebug("write complete tag=0x%x more=%d", tag, r->buf_len);
    if (completion) completion(dev, SCSI_REASON_DATA, tag, (uint32_t)r->buf_len);
  } else {
    scsi_command_complete(r, SCSI_STATUS_GOOD, SCSI_SENSE_NO_SENSE);
  }
}

// ------------------------------------------------------------ commands

bool scsi_device_t::inquiry(SCSIRequest *r, const uint8_t *buf, uint32_t len, bool wrong_lun) {
  ldebug("inquiry (len %d)", (int)len);
  uint8_t *out = r->dma_buf;
  // Peripheral device type: 5 is a CD-ROM, 0 a disk.
  const uint8_t kind = type == SCSIDEV_TYPE_CDROM ? 5 : 0;
  if (buf[1] & 0x02) {
    error("optional INQUIRY command support request not implemented");
    return false;
  }
  // Bit 0 asks for a vital product data page, selected by byte 2, instead of the standard data.
  if (buf[1] & 0x01) {
    if (len < 4) {
      error("Error: Inquiry (EVPD[%02X]) buffer size %d is less than 4", buf[2], (int)len);
      return false;
    }
    switch (buf[2]) {
      case 0x00: {
        ldebug("Inquiry EVPD[Supported pages] buffer size %d", (int)len);
        // The page length of 3 covers the list that follows: pages 0x00, 0x80 and 0x83.
        const uint8_t page[7] = {kind, 0x00, 0x00, 0x03, 0x00, 0x80, 0x83};
        memcpy(out, page, sizeof(page));
        r->buf_len = 7;
        return true;
      }
      case 0x80: {
        ldebug("Inquiry EVPD[Serial number] buffer size %d\n", (int)len);
        uint32_t l = (uint32_t)strlen(drive_serial_str);
        if (l > len) l = len;
        out[0] = kind;
        out[1] = 0x80;
        out[2] = 0x00;
        out[3] = (uint8_t)l;
        memcpy(out + 4, drive_serial_str, l);
        // Four header bytes plus the serial: an untruncated "12345678" makes 12 bytes.
        r->buf_len = (int)(4 + l);
        return true;
      }
      case 0x83: {
        ldebug("Inquiry EVPD[Device identification] buffer size %d", (int)len);
        const uint8_t head[8] = {kind, 0x83, 0x00, 0x0D, 0x02, 0x00, 0x00, 0x0A};
        memcpy(out, head, sizeof(head));
        memcpy(out + 8, "SCSI drive", 10);
        r->buf_len = 18;
        return true;
      }
      default:
        error("Error: unsupported Inquiry (EVPD[%02X]) buffer size %d", buf[2], (int)len);
        return false;
    }
  }
  if (buf[2]) {
    error("Error: Inquiry (STANDARD) page or code is non-zero [%02X]", buf[2]);
    return false;
  }
  if (len <= 4) {
    error("Error: Inquiry (STANDARD) buffer size %d is less than 5", (int)len);
    return false;
  }
  if (len < 36)
    error("Error: Inquiry (STANDARD) buffer size %d is less than 36 (TODO: only 5 required)",
          (int)len);
  // The cap also keeps the additional length below within one byte: 256 - 5 = 251.
  const uint32_t n = len < 256 ? len : 256;
  memset(out, 0, n);
  if (wrong_lun) {
    // 0x7F tells the guest that no device exists at this LUN. INQUIRY still succeeds there, which
    // is how a bus scan finds unused LUNs.
    out[0] = 0x7F;
  } else {
    out[0] = kind;
    if (type == SCSIDEV_TYPE_CDROM) {
      // Bit 7 marks the medium as removable.
      out[1] = 0x80;
      memcpy(out + 16, "KAVRO CD-ROM   ", 16);
    } else {
      memcpy(out + 16, "KAVRO HARDDISK ", 16);
    }
  }
  out[2] = 3;
  out[3] = 2;
  // Additional length counts the bytes after byte 4, so a 36-byte reply holds 31.
  out[4] = (uint8_t)(n - 5);
  // 0x10 announces synchronous transfers and 0x02 tagged queuing, the latter only if the target
  // was created with tcq set.
  out[7] = (uint8_t)(0x10 | (tcq ? 0x02 : 0));
  memcpy(out + 8, "KAVRO  ", 8);
  memcpy(out + 32, "1.0", 4);
  r->buf_len = (int)n;
  return true;
}

// Builds a 4-byte header followed by the requested pages; page 0x3F asks for all of them. A page
// that is not provided yields the header alone.
void scsi_device_t::mode_sense(SCSIRequest *r, const uint8_t *buf, uint32_t len) {
  const int page = buf[2] & 0x3F;
  ldebug("mode sense (page %d, len %d)", page, (int)len);
  uint8_t *out = r->dma_buf;
  memset(out, 0, 4);
  // Bit 7 reports the medium as write-protected.
  if (type == SCSIDEV_TYPE_CDROM) out[2] = 0x80;
  uint8_t *p = out + 4;
  if (page == 4 || page == 5) error("mode sense: page %d not implemented", page);
  if (page == 8 || page == 0x3F) {
    memset(p, 0, 20);
    p[0] = 0x08;
    p[1] = 0x12;
    // Write cache enabled, in the caching page.
    p[2] = 0x04;
    p += 20;
  }
  if ((page == 0x2A || page == 0x3F) && type == SCSIDEV_TYPE_CDROM) {
    const uint8_t caps[22] = {0x2A, 0x14, 0x03, 0x00, 0x7F, 0xFF, 0x2D, 0x00, 0x22, 0x60, 0x00,
                              0x00, 0x08, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x0B, 0x00};
    memcpy(p, caps, sizeof(caps));
    // 0x2F is 0x2D with bit 1 added, which reports that the medium is locked in the drive.
    if (locked) p[6] = 0x2F;
    p += 22;
  }
  const int total = (int)(p - out);
  out[0] = (uint8_t)(total - 4);
  // The reply is cut to the allocation length: a disk's page 8 makes 24 bytes, of which a guest
  // asking for 12 gets 12.
  r->buf_len = total < (int)len ? total : (int)len;
}

// Decodes the command block, prepares the request and returns the signed byte count. Commands
// without data are completed before this returns, so the completion callback can run inside the
// call and the owner must be ready for it.
int32_t scsi_device_t::scsi_send_command(uint32_t tag, const uint8_t *buf, int lun) {
  if (scsi_find_request(tag)) {
    error("tag 0x%x already in use", tag);
    // The older command is dropped without a completion callback, so that a tag names one live
    // request at most.
    scsi_cancel_io(tag);
  }
  SCSIRequest *r = scsi_new_request(tag);
  const uint8_t command = buf[0];
  ldebug("command: lun=%d tag=0x%x data=0x%02x", lun, tag, command);

  uint64_t lba = 0;
  uint32_t len = 0;
  // The top three bits of the opcode give the command length: group 0 is 6 bytes, 1 and 2 are 10,
  // 4 is 16 and 5 is 12.
  switch (command >> 5) {
    case 0:
      lba = ((uint64_t)(buf[1] & 0x1F) << 16) | be16(buf + 2);
      len = buf[4];
      break;
    case 1:
    case 2:
      // Signed: a negative address compares above every medium's end.
      lba = (uint64_t)(int64_t)(int32_t)be32(buf + 2);
      len = be16(buf + 7);
      break;
    case 4:
      lba = ((uint64_t)be32(buf + 2) << 32) | be32(buf + 6);
      len = be32(buf + 10);
      break;
    case 5:
      lba = (uint64_t)(int64_t)(int32_t)be32(buf + 2);
      len = be32(buf + 6);
      break;
    default:
      error("Unsupported command length, command %x", command);
      fail(r, SCSI_SENSE_ILLEGAL_REQUEST);
      return 0;
  }
  const int cdb_lun = buf[1] >> 5;
  const bool wrong_lun = lun != 0 || cdb_lun != 0;
  if (wrong_lun) {
    error("unimplemented LUN %d", lun ? lun : cdb_lun);
    // REQUEST SENSE and INQUIRY go on even for a wrong LUN; other commands stop here.
    if (command != 0x03 && command != 0x12) {
      fail(r, SCSI_SENSE_ILLEGAL_REQUEST);
      return 0;
    }
  }

  const uint32_t block = (uint32_t)cluster_size * 512;
  const uint64_t blocks = block_count();
  bool is_write = false;
  uint8_t *out = r->dma_buf;
  switch (command) {
    case 0x00:
      ldebug("Test Unit Ready");
      if (!inserted) {
        fail(r, SCSI_SENSE_NOT_READY);
        return 0;
      }
      break;
    case 0x03:
      ldebug("request Sense (len %d)", (int)len);
      if (len < 4) {
        fail(r, SCSI_SENSE_ILLEGAL_REQUEST);
        return 0;
      }
      // With no medium and room for 18 bytes, the reply carries the additional sense code as well;
      // otherwise only the sense key is given, in 4 bytes.
      if (sense == SCSI_SENSE_NOT_READY && len >= 18) {
        memset(out, 0, 18);
        out[0] = 0xF0;
        out[2] = SCSI_SENSE_NOT_READY;
        out[7] = 0x0A;
        out[12] = 0x3A;  // medium not present
        r->buf_len = 18;
      } else {
        out[0] = 0xF0;
        out[1] = 0;
        out[2] = (uint8_t)sense;
        out[3] = 0;
        r->buf_len = 4;
      }
      break;
    case 0x08:
    case 0x28:
    case 0x88:
    case 0x0A:
    case 0x2A:
    case 0x8A:
      // The write opcodes 0x0A, 0x2A and 0x8A share the low digit A, the reads the low digit 8.
      is_write = (command & 0x0F) == 0x0A;
      if (is_write)
        ldebug("Write (sector %ld, count %d)", (long)lba, (int)len);
      else
        ldebug("Read (sector %ld, count %d)", (long)lba, (int)len);
      if (lba >= blocks) {
        fail(r, SCSI_SENSE_HARDWARE_ERROR);
        return 0;
      }
      // The byte count is the signed result, and all ones marks a buffered
      // reply: a transfer too long for it is refused.
      if ((uint64_t)len * block > 0x7FFFFFFFu) {
        fail(r, SCSI_SENSE_ILLEGAL_REQUEST);
        return 0;
      }
      // The last block must be on the medium too.
      if (len > blocks - lba) {
        fail(r, SCSI_SENSE_HARDWARE_ERROR);
        return 0;
      }
      r->sector = lba;
      r->sector_count = len;
      break;
    case 0x12:
      // The allocation length takes bytes 3 and 4, so up to 256 bytes can
      // be asked for.
      if (!inquiry(r, buf, be16(buf + 3), wrong_lun)) {
        fail(r, SCSI_SENSE_ILLEGAL_REQUEST);
        return 0;
      }
      break;
    case 0x16:
    case 0x17:
      info(command == 0x16 ? "Reserve(6)" : "Release(6)");
      if (buf[1] & 0x01) {
        fail(r, SCSI_SENSE_ILLEGAL_REQUEST);
        return 0;
      }
      break;
    case 0x56:
    case 0x57:
      info(command == 0x56 ? "Reserve(10)" : "Release(10)");
      if (buf[1] & 0x03) {
        fail(r, SCSI_SENSE_ILLEGAL_REQUEST);
        return 0;
      }
      break;
    case 0x1A:
    case 0x5A:
      mode_sense(r, buf, command == 0x1A ? buf[4] : be16(buf + 7));
      break;
    case 0x1B:
      info("Start Stop Unit");
      // Load/eject set with start clear means eject. TEST UNIT READY then reports not ready until
      // set_inserted(true) is called.
      if (type == SCSIDEV_TYPE_CDROM && (buf[4] & 0x03) == 0x02) {
        if (cdrom) cdrom->eject_cdrom();
        inserted = false;
      }
      break;
    case 0x1E:
      info("Prevent Allow Medium Removal (prevent = %d)", buf[4] & 0x03);
      locked = (buf[4] & 0x01) != 0;
      break;
    case 0x23: {
      info("READ FORMAT CAPACITIES (MMC)");
      memset(out, 0, 12);
      out[3] = 0x0C;
      put_be32(out + 4, (uint32_t)blocks);
      out[8] = 0x02;
      // The block length is a 24-bit big-endian field: 2048 is stored as 00 08 00.
      out[9] = (uint8_t)(block >> 16);
      out[10] = (uint8_t)(block >> 8);
      out[11] = (uint8_t)block;
      const uint32_t alloc = be16(buf + 7);
      r->buf_len = alloc < 12 ? (int)alloc : 12;
      break;
    }
    case 0x25:
      ldebug("Read Capacity");
      if (blocks == 0) {
        fail(r, SCSI_SENSE_NOT_READY);
        return 0;
      }
      // Larger media report all ones (the 16-byte form is not offered).
      put_be32(out, blocks - 1 > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)(blocks - 1));
      put_be32(out + 4, block);
      r->buf_len = 8;
      break;
    case 0x2F:
      info("Verify");
      break;
    case 0x35:
      ldebug("Syncronise cache (sector %ld, count %d)", (long)lba, (int)len);
      break;
    case 0x43: {
      if (type != SCSIDEV_TYPE_CDROM) {
        fail(r, SCSI_SENSE_ILLEGAL_REQUEST);
        return 0;
      }
      const int start_track = buf[6];
      const int format = buf[2] & 0x0F;
      const bool msf = (buf[1] & 0x02) != 0;
      ldebug("Read TOC (track %d format %d msf %d)", start_track, format, msf);
      int toc_len = 0;
      if (!cdrom || !cdrom->read_toc(out, &toc_len, msf, start_track, format) || toc_len <= 0) {
        error("Read TOC error");
        fail(r, SCSI_SENSE_ILLEGAL_REQUEST);
        return 0;
      }
      // read_toc() reports the full length; the guest gets no more than it asked for.
      r->buf_len = toc_len < (int)len ? toc_len : (int)len;
      break;
    }
    case 0x46:
      ldebug("Get Configuration (rt %d, maxlen %d)", buf[1] & 0x03, (int)len);
      memset(out, 0, 8);
      // Bytes 6 and 7 hold the current profile, and 0x0008 is CD-ROM.
      out[7] = 0x08;
      r->buf_len = 8;
      break;
    case 0xA0:
      info("Report LUNs (len %d)", (int)len);
      if (len < 16) {
        fail(r, SCSI_SENSE_ILLEGAL_REQUEST);
        return 0;
      }
      memset(out, 0, 16);
      // The list is 8 bytes long, a single all-zero entry for LUN 0, which with the 8-byte header
      // makes the 16 bytes required above.
      out[3] = 0x08;
      r->buf_len = 16;
      break;
    default:
      error("Unknown SCSI command (%2.2x)", command);
      fail(r, SCSI_SENSE_ILLEGAL_REQUEST);
      return 0;
  }
  // Covers commands with no data phase as well as a read or write of zero blocks.
  if (r->sector_count == 0 && r->buf_len == 0) {
    scsi_command_complete(r, SCSI_STATUS_GOOD, SCSI_SENSE_NO_SENSE);
    return 0;
  }
  // One of the two terms is 0: media transfers set sector_count and built replies set buf_len.
  // Reading 8 CD blocks gives 16384.
  const int32_t bytes = (int32_t)(r->sector_count * block + (uint32_t)r->buf_len);
  // A write keeps its real sector_count and a buf_len of 0, which scsi_write_data() takes as the
  // first call. Writing 8 disk blocks returns -4096.
  if (is_write) return -bytes;
  // Set after the byte count is taken, as the marker is not a number of sectors; scsi_read_data()
  // recognises it and hands over the buffer.
  if (!r->sector_count) r->sector_count = 0xFFFFFFFFu;
  return bytes;
}
