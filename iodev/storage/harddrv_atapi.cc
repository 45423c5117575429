// The ATAPI packet interface of the CD-ROM drives: PACKET and its 12 command
// bytes, sense data, the data-in phase by PIO blocks or bus-master DMA, every
// packet command, and IDENTIFY PACKET DEVICE.
#include <cstdio>
#include <cstring>

#include "gui/gui.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "iodev/storage/cdrom.h"
#include "iodev/storage/harddrv.h"

namespace {

// Carries the packet-command side of a CD-ROM drive. packet_command opens the command phase,
// packet_byte gathers the 12 command bytes in the controller buffer, and execute_packet decodes
// them and either ends with a status phase or prepares a data-in phase. The prepared data leaves
// through packet_data_in for port reads or packet_dma_read for DMA, both counting down
// drv.atapi.total_bytes_remaining. Disc reads are lazy: load_next_block fetches one block at a
// time when the data is wanted. Failures are kept in drv.sense, where command 0x03 picks them up.
uint16_t be16(const uint8_t *p) { return (uint16_t)(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t *p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
void put_be16(uint8_t *p, uint16_t v) {
  p[0] = (uint8_t)(v >> 8);
  p[1] = (uint8_t)v;
}
void put_be32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

// Dropping bit 7 lets 0x28 and 0xA8 match in one test (0xA8 & 0x7F is 0x28). For these commands
// the data comes block by block from the disc; every other reply is already complete in the
// buffer.
bool is_read(uint8_t cmd) { return (cmd & 0x7F) == 0x28 || cmd == 0xBE; }

// The interrupt reasons of the three phases.
void status_phase(controller_t &cr) {
  cr.interrupt_reason.i_o = 1;
  cr.interrupt_reason.c_d = 1;
  cr.interrupt_reason.rel = 0;
}
void data_in_phase(controller_t &cr) {
  cr.interrupt_reason.i_o = 1;
  cr.interrupt_reason.c_d = 0;
}

// The largest transfer a data-in phase can count (total_bytes_remaining).
const uint64_t kMaxTransfer = 0x7FFFFFFF;

}  // namespace

// Sets the page that mode_sense returns as the current values of page 0x01.
void kv_hard_drive_c::init_error_recovery(drive_t &drv) {
  static const uint8_t page[8] = {0x01, 0x06, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00};
  memcpy(drv.cdrom.current.error_recovery.data, page, 8);
}

// Posts the failed state only and raises no interrupt, so the caller has to do that afterwards.
// The sense data stays in the drive until a later error replaces it or command 0x03 reports it.
void kv_hard_drive_c::atapi_cmd_error(uint8_t c, uint8_t sense_key, uint8_t asc, bool show) {
  drive_t &drv = selected(c);
  controller_t &cr = drv.controller;
  if (show)
    error("ata%d-%d: atapi_cmd_error: key=%02x asc=%02x", c, channels[c].drive_select, sense_key,
          asc);
  else
    ldebug("ata%d-%d: atapi_cmd_error: key=%02x asc=%02x", c, channels[c].drive_select,
           sense_key, asc);
  // The key sits in the upper four bits: key 5 gives 0x50.
  cr.error_register = (uint8_t)(sense_key << 4);
  status_phase(cr);
  cr.status.busy = 0;
  cr.status.drive_ready = 1;
  cr.status.write_fault = 0;
  cr.status.drq = 0;
  cr.status.err = 1;
  drv.sense.sense_key = sense_key;
  drv.sense.asc = asc;
  // Cleared so that a qualifier from an earlier error is not reported with the new code.
  drv.sense.ascq = 0;
}

// Ends a command successfully without data. Like atapi_cmd_error it leaves the interrupt to the
// caller, and it does not touch the sense data.
void kv_hard_drive_c::atapi_cmd_nop(uint8_t c) {
  controller_t &cr = ctl(c);
  status_phase(cr);
  cr.status.busy = 0;
  cr.status.drive_ready = 1;
  cr.status.drq = 0;
  cr.status.err = 0;
}

// Prepares a data-in phase; false (with the sense data set) when the transfer
// is larger than the counters hold.
bool kv_hard_drive_c::init_send_atapi_command(uint8_t c, uint8_t command, uint64_t req_length,
                                              int64_t alloc_length, bool lazy) {
  drive_t &drv = selected(c);
  controller_t &cr = drv.controller;
  // total_bytes_remaining is a signed 32-bit count. With 2048-byte blocks, 1048575 blocks still
  // fit, while 1048576 blocks make 0x80000000 bytes and are refused here.
  if (req_length > kMaxTransfer || alloc_length > (int64_t)kMaxTransfer) {
    error("ATAPI command 0x%02x asks for %llu bytes, more than a transfer counts", command,
          (unsigned long long)req_length);
    atapi_cmd_error(c, SENSE_ILLEGAL_REQUEST, ASC_INV_FIELD_IN_CMD_PACKET, true);
    return false;
  }
  uint32_t bc = cr.byte_count;
  // The limit is kept even, so the largest block is 0xFFFE bytes.
  if (bc == 0xFFFF) bc = 0xFFFE;
  // An odd limit is lowered only when it could split the transfer: 2049 with an allocation of 4096
  // becomes 2048, but 2049 with an allocation of 36 stays, since the block is cut to the total
  // below anyway.
  if ((bc & 1) && (int64_t)bc < alloc_length) {
    info("Odd byte count (0x%04x) to ATAPI command 0x%02x, using 0x%04x", bc, command, bc - 1);
    bc--;
  }
  if (bc == 0 && !cr.packet_dma) panic("ATAPI command 0x%02x with zero byte count", command);
  if (alloc_length < 0) {
    panic("Allocation length < 0");
    alloc_length = 0;
  }
  if (alloc_length == 0) alloc_length = bc;
  cr.status.busy = 0;
  cr.status.drq = 1;
  cr.status.err = 0;
  data_in_phase(cr);
  // A lazy command starts with the buffer marked as used up, so the first port read loads the
  // first disc block. buffer_size must therefore be set before this call.
  cr.buffer_index = lazy ? cr.buffer_size : 0;
  cr.drq_index = 0;
  // The guest gets the smaller of what the command has and what it allowed: a 36-byte reply with
  // an allocation of 5 sends 5 bytes, and the block size below shrinks to 5 as well.
  uint64_t total = req_length < (uint64_t)alloc_length ? req_length : (uint64_t)alloc_length;
  if (bc > total) bc = (uint32_t)total;
  // A zero byte count (DMA) still moves the whole transfer in one block.
  if (bc == 0) bc = (uint32_t)(total < 0xFFFE ? total : 0xFFFE);
  // The guest reads this register to learn how many bytes the coming block has, so it must agree
  // with drq_bytes.
  cr.byte_count = (uint16_t)bc;
  drv.atapi.command = command;
  drv.atapi.drq_bytes = (int)bc;
  drv.atapi.total_bytes_remaining = (int32_t)total;
  return true;
}

// Called once the reply is in place. A PIO guest is told by interrupt that its first block is
// waiting; with DMA nothing is raised here.
void kv_hard_drive_c::ready_to_send_atapi(uint8_t c) {
  if (!ctl(c).packet_dma) raise_interrupt(c);
}

void kv_hard_drive_c::init_mode_sense_single(uint8_t c, const uint8_t *src, int size) {
  drive_t &drv = selected(c);
  uint8_t *b = drv.controller.buffer;
  // The length field does not count its own two bytes. A 20-byte page gives 26 here and 28 bytes
  // in all with the 8-byte header, which is the size mode_sense asks for.
  put_be16(b, (uint16_t)(size + 6));
  b[2] = drv.cdrom.ready ? 0x12 : 0x70;
  b[3] = b[4] = b[5] = b[6] = b[7] = 0;
  memcpy(b + 8, src, (size_t)size);
}

void kv_hard_drive_c::packet_command(uint8_t c) {
  drive_t &drv = selected(c);
  controller_t &cr = drv.controller;
  if (drv.device_type != IDE_CDROM) {
    command_aborted(c, 0xA0);
    return;
  }
  // Bit 0 of the features picks DMA for this command's data phase. It is stored because the data
  // phase is prepared only after the whole packet has arrived.
  cr.packet_dma = cr.features & 1;
  if (cr.features & 2) {
    error("PACKET-overlapped not supported");
    command_aborted(c, 0xA0);
    return;
  }
  cr.sector_count = 1;  // command phase: c_d 1, i_o 0
  cr.status.busy = 0;
  cr.status.write_fault = 0;
  cr.status.drq = 1;
  cr.current_command = 0xA0;
  // packet_byte fills the buffer from here and takes the count reaching 12 as the end of the
  // packet.
  cr.buffer_index = 0;
}

void kv_hard_drive_c::packet_byte(uint8_t c, uint32_t address, uint32_t value, unsigned io_len) {
  controller_t &cr = ctl(c);
  // A write that would cross the 12-byte end is dropped whole, so the packet can never overrun its
  // length.
  if (cr.buffer_index + io_len > 12) {
    panic("IO write(0x%04x): buffer_index >= PACKET_SIZE", address);
    return;
  }
  // The low byte goes first: a 16-bit write of 0x0028 stores 0x28 and then 0x00.
  for (unsigned i = 0; i < io_len; i++) cr.buffer[cr.buffer_index + i] = (uint8_t)(value >> (8 * i));
  cr.buffer_index += io_len;
  if (cr.buffer_index < 12) return;
  // Puts back the default block size, which an earlier raw read may have left at KV_CD_RAW_BLOCK.
  // The read commands choose their own size again before they prepare the transfer.
  cr.buffer_size = 2048;
  ldebug("ata%d-%d: ATAPI command 0x%02x started", c, channels[c].drive_select, cr.buffer[0]);
  // The command runs inside the port write that delivers its last byte, so status and any prepared
  // reply are in place when that write returns.
  execute_packet(c);
}

// Error and interrupt together, for an empty drive. The caller must return afterwards and not
// reach the interrupt at the end of execute_packet, or the guest would get two.
void kv_hard_drive_c::not_ready(uint8_t c, bool show) {
  atapi_cmd_error(c, SENSE_NOT_READY, ASC_MEDIUM_NOT_PRESENT, show);
  raise_interrupt(c);
}

// As not_ready, for a request the drive refuses; asc names the cause and show picks the log level.
void kv_hard_drive_c::illegal(uint8_t c, uint8_t asc, bool show) {
  atapi_cmd_error(c, SENSE_ILLEGAL_REQUEST, asc, show);
  raise_interrupt(c);
}

void kv_hard_drive_c::execute_packet(uint8_t c) {
  drive_t &drv = selected(c);
  controller_t &cr = drv.controller;
  uint8_t pkt[12];
  // The packet is copied out because replies are built in the same buffer. Without the copy, the
  // memset of a reply would wipe fields that are still to be read, as in command 0x42.
  memcpy(pkt, cr.buffer, 12);
  uint8_t *b = cr.buffer;
  uint8_t op = pkt[0];
  bool ready = drv.cdrom.ready;
  // These commands fail at once on an empty drive, before their fields are looked at. Others, such
  // as 0x03 and 0x12, must still answer without a disc.
  static const uint8_t need_medium[] = {0x1E, 0x25, 0x28, 0xA8, 0x2B, 0x42, 0x43, 0xBE};
  if (!ready && memchr(need_medium, op, sizeof(need_medium))) {
    not_ready(c, true);
    return;
  }
  // A case that has finished its command returns. Breaking out of this switch means
  // init_send_atapi_command refused the transfer and has posted the error, so that only the
  // interrupt after the switch is still due.
  switch (op) {
    case 0x00:
      if (ready)
        atapi_cmd_nop(c);
      else
        atapi_cmd_error(c, SENSE_NOT_READY, ASC_MEDIUM_NOT_PRESENT, false);
      raise_interrupt(c);
      return;
    case 0x03: {
      if (!init_send_atapi_command(c, op, 18, pkt[4], false)) break;
      memset(b, 0, 18);
      b[0] = 0xF0;
      b[2] = drv.sense.sense_key;
      memcpy(b + 3, drv.sense.information, 4);
      // The number of bytes after this one: 18 - 8 = 10.
      b[7] = 10;
      memcpy(b + 8, drv.sense.specific_inf, 4);
      b[12] = drv.sense.asc;
      b[13] = drv.sense.ascq;
      b[14] = drv.sense.fruc;
      memcpy(b + 15, drv.sense.key_spec, 3);
      // A unit attention is reported once; the next request finds SENSE_NONE. Other keys stay in
      // place after being read.
      if (drv.sense.sense_key == SENSE_UNIT_ATTENTION) drv.sense.sense_key = SENSE_NONE;
      ready_to_send_atapi(c);
      return;
    }
    case 0x12: {
      if (!init_send_atapi_command(c, op, 36, pkt[4], false)) break;
      memset(b, 0, 36);
      b[0] = 0x05;
      b[1] = 0x80;
      b[3] = 0x21;
      // Counts the bytes after this one: 36 - 5 = 31.
      b[4] = 0x1F;
      memcpy(b + 8, "KAVRO   ", 8);
      memcpy(b + 16, "Generic CD-ROM  ", 16);
      // With several CD-ROM drives the last byte of the 16-byte product field is replaced by the
      // device number, so the guest can tell them apart.
      if (cdrom_count > 1) b[31] = drv.device_num;
      memcpy(b + 32, "1.0 ", 4);
      ready_to_send_atapi(c);
      return;
    }
    case 0x1A:
    case 0x5A: {
      // The short form has a one-byte allocation length in byte 4, the long form a two-byte one in
      // bytes 7 and 8.
      int alloc = op == 0x1A ? pkt[4] : be16(pkt + 7);
      // Byte 2 holds two fields: 0x2A splits into control 0 and page 0x2A, 0xAA into control 2 and
      // the same page. mode_sense raises the interrupt itself on every path.
      mode_sense(c, pkt[2] >> 6, pkt[2] & 0x3F, alloc);
      return;
    }
    case 0x1B: {
      bool start = pkt[4] & 1, loej = pkt[4] & 2;
      if (!start && !loej) {
        error("FIXME: Stop disc not implemented");
      } else if (start && !loej) {
        if (drv.cdrom.cd) drv.cdrom.cd->start_cdrom();
        error("FIXME: ATAPI start disc not reading TOC");
      } else if (loej && !start) {
        atapi_cmd_nop(c);
        // Only a ready drive is ejected. On an empty one the command still succeeds and changes
        // nothing.
        if (drv.cdrom.ready) {
          drv.cdrom.cd->eject_cdrom();
          drv.cdrom.ready = false;
          // The user's setting has to follow the eject, or it would go on showing a disc as
          // inserted. Both the parameter and the GUI may be absent, hence the null tests.
          kv_param_c *status = ata_drive_param(c, (uint8_t)channels[c].drive_select, "status");
          if (status) ((kv_param_bool_c *)status)->set(0);
          if (kv_gui) kv_gui->update_drive_status_buttons();
        }
        raise_interrupt(c);
        return;
      }
      atapi_cmd_nop(c);
      raise_interrupt(c);
      return;
    }
    case 0x1E:
      // The flag also shows in mode page 0x2A, where mode_sense changes one byte while it is set.
      drv.cdrom.locked = pkt[4] & 1;
      atapi_cmd_nop(c);
      raise_interrupt(c);
      return;
    case 0x25:
      if (!init_send_atapi_command(c, op, 8, 8, false)) break;
      // The reply names the last block, not the number of blocks: a capacity of 1000 is sent as
      // 999.
      put_be32(b, drv.cdrom.capacity - 1);
      put_be32(b + 4, 2048);
      ready_to_send_atapi(c);
      return;
    case 0x28:
    case 0xA8: {
      // The length is 16 bits in bytes 7 and 8 for 0x28, and 32 bits in bytes 6 to 9 for 0xA8.
      // Keeping it in 64 bits stops the sum with lba and the byte count below from wrapping.
      uint64_t length = op == 0x28 ? be16(pkt + 7) : be32(pkt + 6);
      uint32_t lba = be32(pkt + 2);
      if (lba > drv.cdrom.capacity) {
        illegal(c, ASC_LOGICAL_BLOCK_OOR, true);
        return;
      }
      // A read that runs over the end is shortened: with capacity 1000, lba 990 and length 20, ten
      // blocks are left.
      if (lba + length > drv.cdrom.capacity) length = drv.cdrom.capacity - lba;
      if (length == 0) {
        atapi_cmd_nop(c);
        raise_interrupt(c);
        info("READ(%d) with transfer length <= 0, ok (%i)", op == 0x28 ? 10 : 12, 0);
        return;
      }
      ldebug("cdrom: READ (%d) LBA=%d LEN=%d", op == 0x28 ? 10 : 12, lba, (int)length);
      // Has to come before the preparation, which copies this size into buffer_index to mark the
      // buffer as empty.
      cr.buffer_size = KV_CD_BLOCK;
      if (!init_send_atapi_command(c, op, length * KV_CD_BLOCK, (int64_t)(length * KV_CD_BLOCK),
                                   true))
        break;
      // Nothing is read from the disc yet. load_next_block works from these two values, which are
      // set only once the transfer has been accepted.
      drv.cdrom.remaining_blocks = (int)length;
      drv.cdrom.next_lba = (int)lba;
      ready_to_send_atapi(c);
      return;
    }
    case 0x2B: {
      uint32_t lba = be32(pkt + 2);
      if (lba > drv.cdrom.capacity) {
        illegal(c, ASC_LOGICAL_BLOCK_OOR, true);
        return;
      }
      drv.cdrom.cd->seek(lba);
      atapi_cmd_nop(c);
      raise_interrupt(c);
      return;
    }
    case 0x42: {
      int len = 4;
      memset(b, 0, 24);
      // Without this bit the reply is just the four zeroed header bytes. With it the reply has 24
      // bytes, and only formats 2 and 3 are answered.
      if (pkt[2] & 0x40) {
        uint8_t format = pkt[3];
        if (format != 2 && format != 3) {
          error("Read sub-channel with SubQ not implemented (format=%d)", format);
          illegal(c, ASC_INV_FIELD_IN_CMD_PACKET, true);
          return;
        }
        len = 24;
        b[4] = format;
        if (format == 3) {
          b[5] = 0x14;
          b[6] = 1;
        }
      }
      if (!init_send_atapi_command(c, op, (uint64_t)len, be16(pkt + 7), false)) break;
      ready_to_send_atapi(c);
      return;
    }
    case 0x43: {
      // The format is the top two bits of byte 9, so 0x40 is format 1 and 0x80 is format 2.
      int format = pkt[9] >> 6;
      if (format == 3) {
        error("(READ TOC) format %d not supported", format);
        illegal(c, ASC_INV_FIELD_IN_CMD_PACKET, true);
        return;
      }
      int length = 0;
      // The table is written straight into the controller buffer before the data phase is
      // prepared, because its length is known only afterwards and a failure must still be able to
      // end the command.
      if (!drv.cdrom.cd->read_toc(b, &length, (pkt[1] >> 1) & 1, pkt[6], format)) {
        illegal(c, ASC_INV_FIELD_IN_CMD_PACKET, true);
        return;
      }
      if (!init_send_atapi_command(c, op, (uint64_t)length, be16(pkt + 7), false)) break;
      ready_to_send_atapi(c);
      return;
    }
    case 0xBD: {
      int alloc = be16(pkt + 8);
      if (alloc == 0) panic("Zero allocation length to MECHANISM STATUS not impl.");
      if (!init_send_atapi_command(c, op, 8, alloc, false)) break;
      memset(b, 0, 8);
      b[5] = 1;
      ready_to_send_atapi(c);
      return;
    }
    case 0xBE: {
      // A 24-bit block count from bytes 6 to 8.
      uint64_t length = (uint64_t)pkt[6] << 16 | pkt[7] << 8 | pkt[8];
      if (length == 0) {
        atapi_cmd_nop(c);
        raise_interrupt(c);
        return;
      }
      uint32_t lba = be32(pkt + 2);
      // The upper five bits of byte 9 choose which parts of a sector are sent, and so the block
      // size. With none chosen there is nothing to transfer and the command succeeds at once. The
      // breaks here leave only this inner switch.
      switch (pkt[9] & 0xF8) {
        case 0x00:
          atapi_cmd_nop(c);
          raise_interrupt(c);
          return;
        case 0x10: cr.buffer_size = KV_CD_BLOCK; break;
        case 0xF8: cr.buffer_size = KV_CD_RAW_BLOCK; break;
        default:
          error("Read CD: unknown format");
          illegal(c, ASC_INV_FIELD_IN_CMD_PACKET, true);
          return;
      }
      // Blocks past the medium are no data.
      if (lba >= drv.cdrom.capacity || length > drv.cdrom.capacity - lba) {
        // Unlike 0x28 and 0xA8, which are shortened, this command is refused whole: lba 990 with
        // 20 blocks fails on a capacity of 1000. Testing against capacity - lba avoids a sum that
        // could wrap.
        illegal(c, ASC_LOGICAL_BLOCK_OOR, true);
        return;
      }
      uint64_t bytes = length * cr.buffer_size;
      if (!init_send_atapi_command(c, op, bytes, (int64_t)bytes, true)) break;
      drv.cdrom.remaining_blocks = (int)length;
      drv.cdrom.next_lba = (int)lba;
      ready_to_send_atapi(c);
      return;
    }
    case 0x51: illegal(c, ASC_INV_FIELD_IN_CMD_PACKET, true); return;
    case 0x44:
    case 0x45:
    case 0x46:
    case 0x47:
    case 0x4A:
    case 0x4B:
    case 0x4E:
    case 0x55:
    case 0xA6:
    case 0xB9:
    case 0xBA:
    case 0xBB:
    case 0xBC:
      // Answered like an unknown opcode, but logged only at debug level.
      ldebug("ATAPI command 0x%x not implemented yet", op);
      illegal(c, ASC_ILLEGAL_OPCODE, false);
      return;
    default:
      error("Unknown ATAPI command 0x%x (%d)", op, op);
      illegal(c, ASC_ILLEGAL_OPCODE, true);
      return;
  }
  // A transfer the counters cannot hold: refused by the preparation.
  raise_interrupt(c);
}

void kv_hard_drive_c::mode_sense(uint8_t c, int pc, int page, int alloc) {
  drive_t &drv = selected(c);
  switch (pc) {
    case 0:
    case 2:
      // The current (0) and default (2) values of this page are the same, so both are answered
      // here.
      if (page == 0x2A) {
        // 8 header bytes and the 20-byte page. The recorded command is 0x5A for the short form
        // too; later steps use it only in messages and to tell disc reads from prepared replies.
        if (!init_send_atapi_command(c, 0x5A, 28, alloc, false)) break;
        uint8_t p[20] = {0x2A, 0x12, 0x03, 0x00, 0x71, 0x60, 0x29, 0x00, 0x0B, 0x00,
                         0x00, 0x02, 0x02, 0x00, 0x0B, 0x00, 0, 0, 0, 0};
        if (drv.cdrom.locked) p[6] = 0x2B;
        init_mode_sense_single(c, p, 20);
        ready_to_send_atapi(c);
        return;
      }
      if (pc == 0 && page == 0x01) {
        if (!init_send_atapi_command(c, 0x5A, 16, alloc, false)) break;
        init_mode_sense_single(c, drv.cdrom.current.error_recovery.data, 8);
        ready_to_send_atapi(c);
        return;
      }
      if (pc == 0 && (page == 0x0D || page == 0x0E || page == 0x3F))
        error("cdrom: MODE SENSE (curr), code=%x not implemented yet", page);
      else if (pc == 2 && (page == 0x01 || page == 0x0D || page == 0x0E || page == 0x3F))
        error("cdrom: MODE SENSE (dflt), code=%x not implemented", page);
      else
        info("cdrom: MODE SENSE PC=%x, PageCode=%x, not implemented by device", pc, page);
      atapi_cmd_error(c, SENSE_ILLEGAL_REQUEST, ASC_INV_FIELD_IN_CMD_PACKET, true);
      break;
    case 1:
      if (page == 0x01 || page == 0x0D || page == 0x0E || page == 0x2A || page == 0x3F)
        error("cdrom: MODE SENSE (chg), code=%x not implemented yet", page);
      else
        info("cdrom: MODE SENSE PC=%x, PageCode=%x, not implemented by device", pc, page);
      atapi_cmd_error(c, SENSE_ILLEGAL_REQUEST, ASC_INV_FIELD_IN_CMD_PACKET, true);
      break;
    // The control field has two bits, so only 3, the saved values, gets here.
    default:
      atapi_cmd_error(c, SENSE_ILLEGAL_REQUEST, ASC_SAVING_PARAMETERS_NOT_SUPPORTED, true);
      break;
  }
  raise_interrupt(c);
}

// The next block of a READ into the buffer; false (with the medium error
// posted) when it cannot be read.
bool kv_hard_drive_c::load_next_block(uint8_t c, uint8_t *buffer) {
  drive_t &drv = selected(c);
  controller_t &cr = drv.controller;
  if (!drv.cdrom.ready || !drv.cdrom.cd) {
    panic("Read with CDROM not ready");
    atapi_cmd_error(c, SENSE_NOT_READY, ASC_MEDIUM_NOT_PRESENT, true);
    return false;
  }
  // The buffer belongs to the caller: the controller's own for port reads, the DMA destination for
  // packet_dma_read. It needs room for buffer_size bytes.
  iolight_on(drv, false);
  if (!drv.cdrom.cd->read_block(buffer, (uint32_t)drv.cdrom.next_lba, (int)cr.buffer_size)) {
    panic("CDROM: read block %d failed", drv.cdrom.next_lba);
    // Never stale bytes as good data: the transfer ends with a medium error.
    atapi_cmd_error(c, SENSE_MEDIUM_ERROR, ASC_UNRECOVERED_READ_ERROR, true);
    return false;
  }
  // Both counters move only after a good read, so after a failure next_lba still names the block
  // that failed.
  drv.cdrom.next_lba++;
  drv.cdrom.remaining_blocks--;
  if (drv.cdrom.remaining_blocks <= 0)
    ldebug("CDROM: last READ block loaded");
  else
    ldebug("CDROM: READ block loaded (%d remaining)", drv.cdrom.remaining_blocks);
  return true;
}

uint32_t kv_hard_drive_c::packet_data_in(uint8_t c, unsigned io_len) {
  drive_t &drv = selected(c);
  controller_t &cr = drv.controller;
  // Two counters run side by side: buffer_index within the loaded disc block and drq_index within
  // the block announced to the guest. Their sizes need not match; an announced block of 4096 bytes
  // uses up two disc blocks of 2048.
  if (cr.buffer_index >= cr.buffer_size) {
    if (cr.buffer_index > cr.buffer_size)
      panic("index > %d : %d", cr.buffer_size, cr.buffer_index);
    if (is_read(drv.atapi.command)) {
      // The load has already posted the error and cleared drq, so the transfer ends here and the
      // guest gets 0 for this read.
      if (!load_next_block(c, cr.buffer)) {
        raise_interrupt(c);
        return 0;
      }
      cr.buffer_index = 0;
    }
  }
  // A read that would leave the array returns 0 and moves no counter.
  if (cr.buffer_index + io_len > sizeof(cr.buffer)) return 0;
  uint32_t value = 0;
  for (unsigned i = 0; i < io_len; i++) value |= (uint32_t)cr.buffer[cr.buffer_index + i] << (8 * i);
  cr.buffer_index += io_len;
  cr.drq_index += io_len;
  // At or past the block's end: an odd block length is reached by 2-byte reads too.
  if (cr.drq_index >= (uint32_t)drv.atapi.drq_bytes) {
    cr.status.drq = 0;
    cr.drq_index = 0;
    drv.atapi.total_bytes_remaining -= drv.atapi.drq_bytes;
    if (drv.atapi.total_bytes_remaining > 0) {
      ldebug("PACKET drq bytes read");
      cr.status.busy = 0;
      cr.status.drq = 1;
      data_in_phase(cr);
      // The last block may be shorter: 6144 bytes with a limit of 4096 go out as 4096 and then
      // 2048, and the register must show the smaller size before the interrupt.
      if (cr.byte_count > drv.atapi.total_bytes_remaining)
        cr.byte_count = (uint16_t)drv.atapi.total_bytes_remaining;
      drv.atapi.drq_bytes = cr.byte_count;
    } else {
      ldebug("PACKET all bytes read");
      cr.status.busy = 0;
      cr.status.drive_ready = 1;
      cr.status.drq = 0;
      cr.status.err = 0;
      status_phase(cr);
    }
    // Raised at the end of every announced block, either for the next one or for the final status.
    raise_interrupt(c);
  }
  return value;
}

// On entry sector_size holds the room for a prepared reply; on success it holds the bytes
// delivered. For disc reads the entry value is ignored and each call delivers one block.
bool kv_hard_drive_c::packet_dma_read(uint8_t c, uint8_t *buffer, uint32_t *sector_size) {
  drive_t &drv = selected(c);
  controller_t &cr = drv.controller;
  if (!cr.packet_dma) {
    error("PACKET-DMA not active");
    command_aborted(c, cr.current_command);
    return false;
  }
  if (is_read(drv.atapi.command)) {
    // Stops a DMA table longer than the command from reading on into blocks the guest did not ask
    // for.
    if (drv.cdrom.remaining_blocks <= 0) {
      error("PACKET-DMA read past the last block of the command");
      atapi_cmd_error(c, SENSE_ILLEGAL_REQUEST, ASC_INV_FIELD_IN_CMD_PACKET, true);
      raise_interrupt(c);
      return false;
    }
    *sector_size = cr.buffer_size;
    if (!load_next_block(c, buffer)) {
      raise_interrupt(c);
      return false;
    }
    drv.atapi.total_bytes_remaining -= (int32_t)cr.buffer_size;
    return true;
  }
  // A prepared reply: never more than it holds.
  uint32_t n = *sector_size;
  // A count at or below zero means nothing is left; the test keeps a negative value from turning
  // into a huge unsigned one.
  uint32_t have = drv.atapi.total_bytes_remaining > 0 ? (uint32_t)drv.atapi.total_bytes_remaining : 0;
  if (n > have) n = have;
  if (n == 0) {
    error("PACKET-DMA read past the reply of the command");
    atapi_cmd_error(c, SENSE_ILLEGAL_REQUEST, ASC_INV_FIELD_IN_CMD_PACKET, true);
    raise_interrupt(c);
    return false;
  }
  memcpy(buffer, cr.buffer, n);
  // A prepared reply goes out in a single call. The zero sends any further call into the error
  // branch above.
  drv.atapi.total_bytes_remaining = 0;
  *sector_size = n;
  return true;
}

void kv_hard_drive_c::identify_packet(uint8_t c) {
  drive_t &drv = selected(c);
  if (drv.device_type != IDE_CDROM) {
    command_aborted(c, 0xA1);
    return;
  }
  // The identity block is built once per drive and reused while identify_set stays true.
  if (!drv.identify_set) identify_ATAPI_drive(c);
  send_identify(c, 0xA1);
}

void kv_hard_drive_c::identify_ATAPI_drive(uint8_t c) {
  drive_t &drv = selected(c);
  uint16_t *w = drv.id_drive;
  memset(w, 0, sizeof(drv.id_drive));
  w[0] = 0x85C0;
  char serial[21];
  memcpy(serial, "KVCD00000           ", 21);
  // The device number replaces one character, so that drives have different serials.
  serial[8] = (char)drv.device_num;
  // Two characters share a word, the first in the high byte: 'K' and 'V' become 0x4B56.
  for (int i = 0; i < 20; i += 2) w[10 + i / 2] = (uint16_t)((uint8_t)serial[i] << 8 | (uint8_t)serial[i + 1]);
  w[23] = 0x414C;
  w[24] = 0x5048;
  w[25] = 0x4131;
  w[26] = 0x2020;
  size_t len = strlen(drv.model_no);
  // Runs while i < len, for at most 40 characters. With an odd length the last character is paired
  // with the string's terminator, so its low byte is 0; words after that keep the zero from the
  // memset.
  for (size_t i = 0; i + 1 < len + 1 && i < 40; i += 2)
    w[27 + i / 2] = (uint16_t)((uint8_t)drv.model_no[i] << 8 | (uint8_t)drv.model_no[i + 1]);
  w[48] = 1;
  // Bit 8 announces DMA and is set only when a bus master is there to carry it out.
  w[49] = bmdma_present() ? 0x0300 : 0x0200;
  w[53] = 3;
  w[63] = 0x0103;
  w[64] = 0x0001;
  w[65] = 180;
  w[66] = 180;
  w[67] = 300;
  w[68] = 180;
  w[71] = 30;
  w[72] = 30;
  w[80] = 0x001E;
  drv.identify_set = true;
}
