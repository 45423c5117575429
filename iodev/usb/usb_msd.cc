// The bulk-only transport: wrappers, data phases against the SCSI target's
// chunks, class requests, descriptors, and the CD-ROM's run-time list.
#include "iodev/usb/usb_msd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "iodev/storage/cdrom.h"
#include "iodev/storage/hdimage.h"
#include "iodev/storage/scsi_device.h"

namespace {
// Per machine build: a restored machine names its run-time lists as the
// saved one did.
int usb_cdrom_count = 0;

const uint8_t msd_dev_descriptor[18] = {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01};
const uint8_t msd_config_descriptor[32] = {
    0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0xC0, 0x00, 0x09, 0x04, 0x00, 0x00, 0x02, 0x08, 0x06,
    0x50, 0x00, 0x07, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00, 0x07, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00};
const uint8_t msd_qualifier_descriptor[10] = {0x0A, 0x06, 0x00, 0x02, 0x00,
                                              0x00, 0x00, 0x40, 0x01, 0x00};

}  // namespace

// The SCSI numbering restarts along with the CD-ROM count, so that both match in a rebuilt
// machine.
void kv_usb_msd_reset_numbering() {
  usb_cdrom_count = 0;
  kv_scsi_reset_numbering();
}

// A missing argument becomes an empty string, because the constructor searches and duplicates the
// text without a null check.
usb_device_c *kv_usb_msd_make(usbdev_type type, const char *arg, int) {
  return new usb_msd_device_c(type, arg ? arg : "");
}

// Takes the text apart and, for a CD-ROM, builds the run-time list; no image is opened yet. The
// device stays unconnected until init() succeeds, which leaves time for set_option and for
// registering state.
usb_msd_device_c::usb_msd_device_c(usbdev_type type, const char *text) : own_config(false) {
  put("USBMS");
  memset(&s, 0, sizeof(s));
  mode_name[0] = 0;
  d.type = type;
  d.maxspeed = d.speed = USB_SPEED_FULL;
  d.connected = 0;
  if (type == USB_DEV_TYPE_DISK) {
    snprintf(d.devname, sizeof(d.devname), "KAVRO USB HARDDRIVE");
    const char *colon = strchr(text, ':');
    // "c:file" names a drive letter, not a mode.
    if (!colon || colon[1] == 0 || colon - text < 2) {
      s.image_mode = 0;
      s.fname = strdup(text);
    } else {
      // "flat:hd.img" has its colon at offset 4, so mode_name becomes "flat" and the file
      // "hd.img". The name is kept because init() needs it for its message when the mode is
      // unknown.
      snprintf(mode_name, sizeof(mode_name), "%.*s", (int)(colon - text), text);
      const int mode = SIM ? SIM->hdimage_get_mode(mode_name) : -1;
      // A lookup that fails with -1 is stored as 255, which init() finds above
      // KV_HDIMAGE_MODE_LAST and refuses; the constructor itself cannot report a failure.
      s.image_mode = (uint8_t)mode;
      s.fname = strdup(colon + 1);
    }
  } else {
    snprintf(d.devname, sizeof(d.devname), "KAVRO USB CDROM");
    s.fname = strdup(text);
    const int number = ++usb_cdrom_count;
    char name[24], title[48];
    snprintf(name, sizeof(name), "cdrom%d", number);
    snprintf(title, sizeof(title), "USB CD-ROM #%d Configuration", number);
    kv_list_c *menu = SIM ? (kv_list_c *)SIM->get_param("menu.runtime.usb") : nullptr;
    s.config = new kv_list_c(menu, name, title, 2);
    own_config = menu == nullptr;
    s.config->set_options(kv_list_c::SERIES_ASK);
    s.config->set_runtime_param(1);
    // The static parameter handlers get back to this device through the list, by way of cd_of.
    s.config->set_device_param(this);
    kv_param_string_c *path =
        new kv_param_string_c(s.config, "path", "Path", "Path of the CD-ROM image or drive", "", 512);
    path->set(s.fname);
    // Installed after the first path is set, so that filling in the initial value does not run the
    // handler on a half-built device.
    path->set_handler(cd_param_string_handler);
    path->set_runtime_param(1);
    kv_param_bool_c *status =
        new kv_param_bool_c(s.config, "status", "Inserted", "CD-ROM media status", 1);
    status->set_handler(cd_param_handler);
    status->set_runtime_param(1);
  }
}

usb_msd_device_c::~usb_msd_device_c() {
  // The SCSI target was built on the image or drive and must go before it. Deleting is harmless
  // for the pointers that stayed null, as after a failed init().
  delete s.scsi_dev;
  delete s.hdimage;
  delete s.cdrom;
  free(s.fname);
  if (s.config) {
    kv_list_c *menu = SIM ? (kv_list_c *)SIM->get_param("menu.runtime.usb") : nullptr;
    if (own_config || !menu) {
      delete s.config;
    } else {
      char name[32];
      snprintf(name, sizeof(name), "%s", s.config->get_name());
      menu->remove(name);
    }
  }
}

// Has to come before init(), which hands the journal name to the image. A name too long for the
// buffer is cut, and an option not known here returns false.
bool usb_msd_device_c::set_option(const char *option) {
  if (!strncmp(option, "journal:", 8)) {
    snprintf(s.journal, sizeof(s.journal), "%s", option + 8);
    return true;
  }
  return false;
}

// Opens the medium and builds the SCSI target on it, then marks the device connected. A failed
// open deletes the new image or drive and clears its pointer, so the destructor does not free it
// twice.
bool usb_msd_device_c::init() {
  if (d.type == USB_DEV_TYPE_DISK) {
    if (s.image_mode > KV_HDIMAGE_MODE_LAST) {
      error("unknown disk image mode '%s' for '%s'", mode_name, s.fname);
      return false;
    }
    s.hdimage = DEV_hdimage_init_image(s.image_mode, 0, s.journal);
    if (!s.hdimage) {
      error("no disk image of mode '%s' made for '%s'", hdimage_mode_names[s.image_mode],
            s.fname);
      return false;
    }
    if (s.hdimage->open(s.fname) < 0) {
      error("could not open hard drive image file '%s'", s.fname);
      delete s.hdimage;
      s.hdimage = nullptr;
      return false;
    }
    // The target reports data and completion through this callback, with this object as its
    // argument; these reports drive the data phase.
    s.scsi_dev = new scsi_device_t(s.hdimage, 0, usb_msd_command_complete, this);
    snprintf(s.info_txt, sizeof(s.info_txt), "USB HD: path='%s', mode='%s'", s.fname,
             hdimage_mode_names[s.image_mode]);
  } else {
    s.cdrom = new cdrom_interface(s.fname);
    if (!s.cdrom->insert_cdrom()) {
      error("could not open cdrom image file '%s'", s.fname);
      delete s.cdrom;
      s.cdrom = nullptr;
      return false;
    }
    s.scsi_dev = new scsi_device_t(s.cdrom, 0, usb_msd_command_complete, this);
    snprintf(s.info_txt, sizeof(s.info_txt), "USB CD: path='%s'", s.fname);
  }
  // The target's state is saved under this device's list if register_state_specific ran before
  // init(); otherwise there is no list to put it in.
  if (s.sr_list) s.scsi_dev->register_state(s.sr_list, "scsidev");
  s.mode = USB_MSDM_CBW;
  d.connected = 1;
  return true;
}

const char *usb_msd_device_c::get_info() { return s.info_txt; }

// Saves the counters and the mode, not the buffer pointers or the deferred packet, which mean
// nothing in another run; after_restore_state makes up for them.
void usb_msd_device_c::register_state_specific(kv_list_c *parent) {
  if (!parent) return;
  s.sr_list = new kv_list_c(parent, "s", "USB MSD Device State", 8);
  new kv_shadow_num_c(s.sr_list, "mode", &s.mode);
  new kv_shadow_num_c(s.sr_list, "scsi_len", &s.scsi_len);
  new kv_shadow_num_c(s.sr_list, "usb_len", &s.usb_len);
  new kv_shadow_num_c(s.sr_list, "data_len", &s.data_len);
  new kv_shadow_num_c(s.sr_list, "residue", &s.residue);
  new kv_shadow_num_c(s.sr_list, "tag", &s.tag);
  new kv_shadow_num_c(s.sr_list, "result", &s.result);
}

void usb_msd_device_c::after_restore_state() {
  // The target's requests and the data pointers are not saved: a command
  // that was moving data is gone, and the host hears of it as a failure
  // once its data phase is padded or drained.
  s.scsi_len = 0;
  s.usb_len = 0;
  s.scsi_buf = s.usb_buf = nullptr;
  s.packet = nullptr;
  if (s.mode > USB_MSDM_CSW) s.mode = USB_MSDM_CBW;
  // A zero residue in a data phase means the command had not finished. Setting it to data_len
  // marks the command as over: with 4096 bytes left to read, the host gets 4096 zeros and then a
  // failed status with residue 4096. With no data left, the status is due at once.
  if ((s.mode == USB_MSDM_DATAIN || s.mode == USB_MSDM_DATAOUT) && s.residue == 0) {
    if (s.data_len == 0) {
      s.mode = USB_MSDM_CSW;
    } else {
      s.residue = s.data_len;
    }
    s.result = 1;
  }
}

// Drops the running command and its buffers but leaves mode, residue and result alone; the caller
// sets those for the state it wants next. The target must be cancelled while s.tag still names the
// command.
void usb_msd_device_c::abort_command() {
  if (s.scsi_dev) s.scsi_dev->scsi_cancel_io(s.tag);
  s.packet = nullptr;
  s.scsi_len = 0;
  s.usb_len = 0;
}

void usb_msd_device_c::handle_reset() {
  ldebug("Reset");
  abort_command();
  s.mode = USB_MSDM_CBW;
}

// The packet's buffer goes back to the controller, so the pointer must be dropped, or a later
// completion would write into it. The command is cancelled with it, while mode and data_len stay.
void usb_msd_device_c::cancel_packet(USBPacket *) {
  if (s.scsi_dev) s.scsi_dev->scsi_cancel_io(s.tag);
  s.packet = nullptr;
  s.scsi_len = 0;
}

int usb_msd_device_c::handle_control(int request, int value, int index, int, uint8_t *data) {
  int ret = 0;
  switch (request) {
    case DeviceRequest | USB_REQ_GET_STATUS:
    case EndpointRequest | USB_REQ_GET_STATUS:
      data[0] = (uint8_t)(d.remote_wakeup * 2 + 1);
      data[1] = 0;
      return 2;
    case DeviceOutRequest | USB_REQ_SET_ADDRESS:
      d.addr = (uint8_t)value;
      return 0;
    case DeviceOutRequest | USB_REQ_SET_CONFIGURATION:
    case 0x000B:
    case 0x010B:
      return 0;
    case EndpointOutRequest | USB_REQ_CLEAR_FEATURE:
      // Endpoint halt: the two bulk endpoints have one.
      if (value == 0 && index != 0x81 && index != 0x02) return stall_pipe();
      return 0;
    // For GET MAX LUN the zero names the highest unit number, so the host sees a single unit, LUN
    // 0.
    case 0x00FE:
    case 0x800A:
    case 0xA1FE:  // GET MAX LUN
      data[0] = 0;
      return 1;
    case 0x00FF:
    // Like a bus reset, this returns the transport to waiting for a command wrapper, but the
    // device keeps its address.
    case 0x21FF:  // bulk-only mass storage reset
      abort_command();
      s.mode = USB_MSDM_CBW;
      return 0;
    case DeviceRequest | USB_REQ_GET_DESCRIPTOR:
      switch (value >> 8) {
        case USB_DT_DEVICE:
          memcpy(data, msd_dev_descriptor, sizeof(msd_dev_descriptor));
          return (int)sizeof(msd_dev_descriptor);
        case USB_DT_CONFIG:
          memcpy(data, msd_config_descriptor, sizeof(msd_config_descriptor));
          return (int)sizeof(msd_config_descriptor);
        case USB_DT_STRING:
          switch (value & 0xFF) {
            case 0:
              return set_usb_languages(data);
            case 1:
              return set_usb_string(data, "KAVRO");
            case 2:
              return set_usb_string(data, d.devname);
            case 3:
              // The target, and with it the serial number, exists once init() has succeeded;
              // before that the string is empty.
              return set_usb_string(data, s.scsi_dev ? s.scsi_dev->get_serial_number() : "");
            default:
              error("USB MSD handle_control: unknown string descriptor 0x%02x", value & 0xFF);
              return stall_pipe();
          }
        case 6:
          memcpy(data, msd_qualifier_descriptor, sizeof(msd_qualifier_descriptor));
          return (int)sizeof(msd_qualifier_descriptor);
        default:
          error("USB MSD handle_control: unknown descriptor type 0x%02x", value >> 8);
          return stall_pipe();
      }
    default:
      // The shared handler comes last here, so the cases above take precedence over its answers
      // for the same requests.
      if (standard_request(request, value, data, &ret)) return ret;
      error("USB MSD handle_control: unknown request 0x%04x", request);
      return stall_pipe();
  }
}

// ------------------------------------------------------------ data

void usb_msd_device_c::copy_data() {
  // Moves as much as both sides have. With 64-byte packets and a 512-byte chunk, a call moves 64
  // bytes, and the eighth call empties the chunk and asks the target for more.
  uint32_t n = s.usb_len < s.scsi_len ? s.usb_len : s.scsi_len;
  if (s.mode == USB_MSDM_DATAIN)
    memcpy(s.usb_buf, s.scsi_buf, n);
  else
    memcpy(s.scsi_buf, s.usb_buf, n);
  // The pointers and counts must be settled before the target is called below: it may call
  // command_complete from within that call, which replaces scsi_buf and scsi_len and takes the
  // residue from data_len.
  s.usb_buf += n;
  s.scsi_buf += n;
  s.usb_len -= n;
  s.scsi_len -= n;
  s.data_len -= n;
  if (s.scsi_len == 0) {
    if (s.mode == USB_MSDM_DATAIN)
      s.scsi_dev->scsi_read_data(s.tag);
    else if (s.mode == USB_MSDM_DATAOUT)
      s.scsi_dev->scsi_write_data(s.tag);
  }
}

// The conditions are tested afresh on each pass, because copy_data can end the command through
// command_complete and so change the mode or clear the chunk. Bytes still in usb_len on return
// have to be padded, drained or deferred by the caller.
void usb_msd_device_c::copy_all() {
  // A packet that straddles the end of the target's chunk goes on with the
  // next one, which the target has already supplied.
  while (s.usb_len && s.scsi_len && s.scsi_buf &&
         (s.mode == USB_MSDM_DATAIN || s.mode == USB_MSDM_DATAOUT))
    copy_data();
}

// Writes the 13-byte status wrapper with the current tag and result, so the caller must have
// checked that the packet has room for it. The mode is the caller's to change.
void usb_msd_device_c::send_status(uint8_t *data, uint32_t residue) {
  // The wrappers are little-endian, as the host is.
  usb_msd_csw csw = {USB_MSD_CSW_SIG, s.tag, residue, (uint8_t)s.result};
  memcpy(data, &csw, sizeof(csw));
}

// Used just before returning USB_RET_ASYNC. The members usb_buf and usb_len still describe the
// unfinished part of this packet, and command_complete goes on from there.
void usb_msd_device_c::defer(USBPacket *p) {
  info("deferring packet %p", (void *)p);
  s.packet = p;
  p->dev = this;
}

// Must run after copy_all. A command that ended with its last byte has by then left the data modes
// through command_complete and is not failed. If the wrapper allowed 512 bytes and the command has
// 4096, the mode is still a data mode after 512, and the command is cut off.
void usb_msd_device_c::end_short_data_phase() {
  // The host wants no more data than it has moved while the command still
  // has some: the command fails, so the wrappers stay in step.
  if ((s.mode == USB_MSDM_DATAIN || s.mode == USB_MSDM_DATAOUT) && s.data_len == 0 &&
      s.residue == 0) {
    abort_command();
    s.result = 1;
    s.mode = USB_MSDM_CSW;
  }
}

int usb_msd_device_c::handle_data(USBPacket *p) {
  // A packet deferred earlier was already failed by the controller, and its
  // buffer now carries this packet.
  s.packet = nullptr;
  const uint32_t len = p->len > 0 ? (uint32_t)p->len : 0;
  uint8_t *data = p->data;
  switch (p->pid) {
    case USB_TOKEN_OUT:
      usb_dump_packet(data, len);
      if (p->devep != 2) return stall_pipe();
      switch (s.mode) {
        case USB_MSDM_CBW: {
          // The wrapper is exactly 31 bytes with a fixed signature. Anything else is stalled
          // before a field is used, and the mode stays at CBW.
          if (len != 31) {
            error("bad CBW len");
            return stall_pipe();
          }
          usb_msd_cbw cbw;
          memcpy(&cbw, data, sizeof(cbw));
          if (cbw.sig != USB_MSD_CBW_SIG) {
            error("bad signature %08x", cbw.sig);
            return stall_pipe();
          }
          ldebug("command on LUN %d", cbw.lun);
          // A command the host left behind without a reset goes now.
          if (s.scsi_dev && cbw.tag != s.tag) s.scsi_dev->scsi_cancel_io(s.tag);
          s.tag = cbw.tag;
          s.data_len = cbw.data_len;
          // The wrapper alone picks the next phase: no data leads straight to the status,
          // otherwise the top flag bit selects in or out. The command's own direction is checked
          // against this further down.
          if (s.data_len == 0)
            s.mode = USB_MSDM_CSW;
          else if (cbw.flags & 0x80)
            s.mode = USB_MSDM_DATAIN;
          else
            s.mode = USB_MSDM_DATAOUT;
          ldebug("command tag 0x%x flags %08x len %d data %d", s.tag, cbw.flags, cbw.cmd_len,
                 s.data_len);
          // These must be cleared before the command is sent, since the target may finish it
          // inside scsi_send_command; clearing them later would wipe out the result and residue
          // that command_complete had just stored.
          s.residue = 0;
          s.result = 0;
          s.scsi_len = 0;
          const bool was_inserted = get_inserted();
          const int32_t n = s.scsi_dev->scsi_send_command(s.tag, cbw.cmd, cbw.lun);
          // The guest ejected the medium (START STOP UNIT): the run-time
          // "status" shows it out, as an eject through the list would.
          if (was_inserted && !get_inserted()) show_ejected();
          // The sign of n is the direction: positive for data to the host, negative for data from
          // it, zero for a command with nothing to move.
          if (n != 0) {
            // Still running: its direction must be the wrapper's.
            const bool agrees = (n > 0 && s.mode == USB_MSDM_DATAIN) ||
                                (n < 0 && s.mode == USB_MSDM_DATAOUT);
            if (!agrees) {
              error("command 0x%02x moves data %s, the wrapper %s", cbw.cmd[0],
                    n > 0 ? "in" : "out", s.data_len == 0 ? "none" : (cbw.flags & 0x80) ? "in" : "out");
              // The command is dropped, but the host still runs the data phase it announced. A
              // residue equal to data_len makes that phase pad or drain, and the failed status
              // follows. Without a data phase the status is next.
              abort_command();
              s.residue = s.data_len;
              s.result = 1;
              if (s.data_len == 0) s.mode = USB_MSDM_CSW;
            } else if (s.residue == 0) {
              // A residue other than zero means the command has already ended inside
              // scsi_send_command, so there is no data to ask for. Otherwise this starts the first
              // chunk.
              if (s.mode == USB_MSDM_DATAIN)
                s.scsi_dev->scsi_read_data(s.tag);
              else
                s.scsi_dev->scsi_write_data(s.tag);
            }
          }
          return 31;
        }
        case USB_MSDM_DATAOUT: {
          ldebug("data out %d/%d", (int)len, (int)s.data_len);
          // More data than the wrapper announced would take data_len below zero, and as an
          // unsigned count it would wrap.
          if (len > s.data_len) return stall_pipe();
          s.usb_buf = data;
          s.usb_len = len;
          copy_all();
          if (s.usb_len) {
            // The target takes no more once the command is over, so the rest of the packet is
            // counted off and thrown away until the announced length is used up.
            if (s.residue) {
              s.data_len -= s.usb_len;
              if (s.data_len == 0) s.mode = USB_MSDM_CSW;
              s.usb_len = 0;
            } else {
              // The target is still busy with the last chunk. The packet waits, and
              // command_complete copies the rest when the target asks for more.
              defer(p);
              return USB_RET_ASYNC;
            }
          }
          end_short_data_phase();
          return (int)len;
        }
        default:
          error("USB MSD handle_data: unexpected mode at USB_TOKEN_OUT");
          return stall_pipe();
      }
    case USB_TOKEN_IN:
      if (p->devep != 1) return stall_pipe();
      switch (s.mode) {
        case USB_MSDM_DATAIN: {
          ldebug("data in %d/%d", (int)len, (int)s.data_len);
          // A read that asks for more than is left gets a short packet, which ends the transfer
          // for the host.
          const uint32_t n = len < s.data_len ? len : s.data_len;
          s.usb_buf = data;
          s.usb_len = n;
          copy_all();
          if (s.usb_len) {
            if (s.residue == 0) {
              defer(p);
              return USB_RET_ASYNC;
            }
            // Zeros fill what the ended command did not supply, and the residue tells the host how
            // much. If 36 of 512 bytes came, the residue is 476: the first 64-byte packet carries
            // 36 bytes and 28 zeros, and seven more packets of zeros follow.
            memset(s.usb_buf, 0, s.usb_len);
            s.data_len -= s.usb_len;
            if (s.data_len == 0) s.mode = USB_MSDM_CSW;
            s.usb_len = 0;
          }
          end_short_data_phase();
          if (n > 0) usb_dump_packet(data, n);
          return (int)n;
        }
        case USB_MSDM_CSW:
          ldebug("command status %d tag 0x%x, len %d", s.result, s.tag, (int)len);
          // With too little room the mode is left alone, so the status is still there for the next
          // read.
          if (len < 13) return 0;
          send_status(data, s.residue);
          s.mode = USB_MSDM_CBW;
          return 13;
        case USB_MSDM_DATAOUT:
          if (s.data_len == 0) {
            // The data has all arrived but the command has not ended, so the status read waits.
            // command_complete writes the wrapper into this packet.
            if (len >= 13) {
              defer(p);
              return USB_RET_ASYNC;
            }
            return stall_pipe();
          }
          if (len != 13) return stall_pipe();
          // The host gave up the rest of the data phase and asks for the
          // status: the command ends failed, and the next wrapper is a
          // command again, not data.
          if (s.residue == 0) {
            abort_command();
            s.result = 1;
            s.residue = s.data_len;
          }
          // When the residue was already set, the command had ended by itself, and its own result
          // goes out rather than a forced failure.
          send_status(data, s.residue);
          s.mode = USB_MSDM_CBW;
          return 13;
        default:
          error("USB MSD handle_data: unexpected mode at USB_TOKEN_IN");
          return stall_pipe();
      }
    default:
      error("USB MSD handle_data: bad token");
      return stall_pipe();
  }
}

// ------------------------------------------------------------ completion

void usb_msd_device_c::usb_msd_command_complete(void *this_ptr, int reason, uint32_t tag,
                                                uint32_t arg) {
  static_cast<usb_msd_device_c *>(this_ptr)->command_complete(reason, tag, arg);
}

// Takes both kinds of report from the target. For data, arg is the size of a new chunk; for
// completion it is the status, nonzero meaning failure. It can run inside a call this class made
// to the target, so callers look at mode, scsi_len and residue again afterwards.
void usb_msd_device_c::command_complete(int reason, uint32_t tag, uint32_t arg) {
  if (tag != s.tag) error("usb-msd_command_complete: unexpected SCSI tag 0x%x", tag);
  USBPacket *p = s.packet;
  if (reason == SCSI_REASON_DATA) {
    s.scsi_len = arg;
    s.scsi_buf = s.scsi_dev->scsi_get_buf(tag);
    // A deferred packet is served as soon as data comes. If the chunk does not fill it, copy_all
    // has asked for the next one and the packet stays deferred. Without a packet, the chunk waits
    // for handle_data.
    if (p) {
      copy_all();
      if (s.usb_len == 0) {
        info("packet complete %p", (void *)p);
        s.packet = nullptr;
      }
    }
    return;
  }
  ldebug("command complete %d", (int)arg);
  // Taken before the waiting packet is padded below, as the padding lowers data_len but must still
  // count as data the command did not move.
  s.residue = s.data_len;
  s.result = arg != 0;
  // The request and its buffer are gone.
  s.scsi_len = 0;
  s.scsi_buf = nullptr;
  if (p) {
    if (s.data_len) {
      // The unfilled part of the waiting packet is settled here: zeros for a read, dropped bytes
      // for a write. If more of the data phase remains, the mode stays and handle_data pads or
      // drains the rest.
      s.data_len -= s.usb_len;
      if (s.mode == USB_MSDM_DATAIN) memset(s.usb_buf, 0, s.usb_len);
      s.usb_len = 0;
      if (s.data_len == 0) s.mode = USB_MSDM_CSW;
    } else if (s.mode == USB_MSDM_DATAOUT) {
      // With no data left, the waiting packet is the status read that handle_data deferred. It
      // gets its wrapper now, and the next packet is a new command.
      if (p->len >= 13) send_status(p->data, 0);
      s.mode = USB_MSDM_CBW;
    } else {
      s.mode = USB_MSDM_CSW;
    }
    s.packet = nullptr;
  } else if (s.data_len == 0) {
    // With no packet waiting and data still owed, the mode is left alone, so that the host
    // finishes its data phase before it reads the status.
    s.mode = USB_MSDM_CSW;
  }
}

// ------------------------------------------------------------ CD-ROM media

usb_msd_device_c *usb_msd_device_c::cd_of(kv_param_c *list) {
  usb_msd_device_c *self = list ? (usb_msd_device_c *)list->get_device_param() : nullptr;
  if (!self) pluginlog->panic("cd_param_string_handler: cdrom not found");
  return self;
}

// Without a target, as before init() or after it failed, the medium counts as out.
bool usb_msd_device_c::get_inserted() { return s.scsi_dev && s.scsi_dev->get_inserted(); }

// The medium is already out when this runs, so if the change reaches cd_param_handler, it finds
// both sides equal and ejects nothing a second time.
void usb_msd_device_c::show_ejected() {
  kv_param_bool_c *status = s.config && SIM ? SIM->get_param_bool("status", s.config) : nullptr;
  if (status) status->set(0);
}

// Changes the medium and returns the state reached, which is false when an insertion fails. The
// drive is switched first and the target told afterwards, so the target does not report a medium
// that could not be opened.
bool usb_msd_device_c::set_inserted(bool value) {
  if (!s.cdrom || !s.scsi_dev) return false;
  if (value) {
    kv_param_string_c *path = SIM ? SIM->get_param_string("path", s.config) : nullptr;
    if (!path || !s.cdrom->insert_cdrom(path->getptr())) {
      if (kv_param_bool_c *status = SIM ? SIM->get_param_bool("status", s.config) : nullptr)
        status->set(0);
      return false;
    }
  } else {
    s.cdrom->eject_cdrom();
  }
  s.scsi_dev->set_inserted(value);
  return value;
}

int64_t usb_msd_device_c::cd_param_handler(kv_param_c *param, int set, int64_t val) {
  if (!set) return val;
  kv_param_c *list = param->get_parent();
  usb_msd_device_c *self = cd_of(list);
  if (!self) return val;
  kv_param_string_c *path = SIM ? SIM->get_param_string("path", list) : nullptr;
  const char *p = path ? path->getptr() : "";
  // A medium counts as wanted if there is a path other than "none" and the low bit of val is set.
  // Setting the status to 1 with an empty path therefore comes out as 0.
  bool now = p[0] && strcmp(p, "none") && (val & 1);
  // Acts on a real difference alone: setting 1 while a medium is in does not open the image again.
  if (now != self->get_inserted()) now = self->set_inserted(now);
  // The parameter keeps what was set; it shows the medium's state instead.
  if ((int64_t)now != val) static_cast<kv_param_num_c *>(param)->set(now);
  return now;
}

// Checks a new path against the medium's state. A path set while the drive is empty is merely
// kept, and set_inserted opens it when the status goes to 1.
const char *usb_msd_device_c::cd_param_string_handler(kv_param_string_c *param, int set,
                                                      const char *, const char *val, int) {
  if (!set) return val;
  kv_param_c *list = param->get_parent();
  usb_msd_device_c *self = cd_of(list);
  if (!self) return val;
  kv_param_bool_c *status = SIM ? SIM->get_param_bool("status", list) : nullptr;
  if (!val || !val[0] || !strcmp(val, "none")) {
    // Clearing the path ejects by way of the status parameter, so the list and the drive change
    // together.
    if (status) status->set(0);
  } else if (self->get_inserted()) {
    self->error("direct path change not supported (setting to 'none')");
    param->set("none");
  }
  return val;
}
