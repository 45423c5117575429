// The ATA/ATAPI controller: port decoding, task file, PIO and DMA data, the
// ATA command set, configuration, CMOS bytes, i/o light and saved state.
#include "iodev/storage/harddrv.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "config.h"
#include "gui/gui.h"
#include "gui/paramtree.h"
#include "gui/save_restore.h"
#include "gui/siminterface.h"
#include "iodev/storage/cdrom.h"
#include "iodev/storage/hdimage.h"
#include "iodev/storage/vvfat.h"
#include "kv_main.h"

// Emulates channels of two drives each behind the ATA ports. A port access is decoded to a channel
// and a register; task-file writes fill the registers of both drives, and a command write runs
// exec_command on the selected one. PIO commands then move blocks through the controller buffer
// and the data port, while DMA commands are only armed there and the bmdma_ methods move their
// sectors. Both ways meet in transfer_sectors, which also advances the task-file address, and
// failed commands end in command_aborted. init has to build the drives before ports are used or
// state is registered.
kv_hard_drive_c *theHardDrive = nullptr;

// A second call finds theHardDrive set and returns success without making another controller, so
// there is one instance at a time. The device list and the global both point at the same object.
int libharddrv_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  if (theHardDrive) return 0;
  theHardDrive = new kv_hard_drive_c();
  kv_devices.pluginHardDrive = theHardDrive;
  pluginRegisterDeviceDevmodel(plugin, type, theHardDrive, "harddrv");
  return 0;
}

// The destructor clears theHardDrive, so if the device list deleted the controller first, the test
// here fails and it is not deleted twice.
void libharddrv_LTX_plugin_fini() {
  if (theHardDrive) delete theHardDrive;
}

// ------------------------------------------------------ command name tables

namespace {

// One command code with the log line for it. A lookup that finds no entry means the caller has to
// handle the code itself.
struct kv_ata_named_t {
  uint8_t code;
  const char *message;
};

// Each message is a literal of its own, so the log can be searched for it.
#define KV_ATA_REFUSED(hex, name) {0x##hex, "write cmd 0x" #hex " (" name ") not supported"}
// exec_command looks a code up here before its switch and aborts the command on a match. A command
// that gains an implementation must therefore leave this table, or its case label is never
// reached.
const kv_ata_named_t kv_ata_refused[] = {
    KV_ATA_REFUSED(22, "READ LONG"),
    KV_ATA_REFUSED(23, "READ LONG NO RETRY"),
    KV_ATA_REFUSED(26, "READ DMA QUEUED EXT"),
    KV_ATA_REFUSED(27, "READ NATIVE MAX ADDRESS EXT"),
    KV_ATA_REFUSED(2A, "READ STREAM DMA"),
    KV_ATA_REFUSED(2B, "READ STREAM PIO"),
    KV_ATA_REFUSED(2F, "READ LOG EXT"),
    KV_ATA_REFUSED(31, "WRITE SECTORS NO RETRY"),
    KV_ATA_REFUSED(32, "WRITE LONG"),
    KV_ATA_REFUSED(33, "WRITE LONG NO RETRY"),
    KV_ATA_REFUSED(36, "WRITE DMA QUEUED EXT"),
    KV_ATA_REFUSED(37, "SET MAX ADDRESS EXT"),
    KV_ATA_REFUSED(38, "CFA WRITE SECTORS W/OUT ERASE"),
    KV_ATA_REFUSED(3A, "WRITE STREAM DMA"),
    KV_ATA_REFUSED(3B, "WRITE STREAM PIO"),
    KV_ATA_REFUSED(3F, "WRITE LOG EXT"),
    KV_ATA_REFUSED(50, "FORMAT TRACK"),
    KV_ATA_REFUSED(51, "CONFIGURE STREAM"),
    KV_ATA_REFUSED(87, "CFA TRANSLATE SECTOR"),
    KV_ATA_REFUSED(92, "DOWNLOAD MICROCODE"),
    KV_ATA_REFUSED(94, "STANDBY IMMEDIATE"),
    KV_ATA_REFUSED(95, "IDLE IMMEDIATE"),
    KV_ATA_REFUSED(96, "STANDBY"),
    KV_ATA_REFUSED(97, "IDLE"),
    KV_ATA_REFUSED(98, "CHECK POWER MODE"),
    KV_ATA_REFUSED(99, "SLEEP"),
    KV_ATA_REFUSED(B0, "SMART commands"),
    KV_ATA_REFUSED(B1, "DEVICE CONFIGURATION commands"),
    KV_ATA_REFUSED(C0, "CFA ERASE SECTORS"),
    KV_ATA_REFUSED(C7, "READ DMA QUEUED"),
    KV_ATA_REFUSED(C9, "READ DMA NO RETRY"),
    KV_ATA_REFUSED(CC, "WRITE DMA QUEUED"),
    KV_ATA_REFUSED(CD, "CFA WRITE MULTIPLE W/OUT ERASE"),
    KV_ATA_REFUSED(D1, "CHECK MEDIA CARD TYPE"),
    KV_ATA_REFUSED(DA, "GET MEDIA STATUS"),
    KV_ATA_REFUSED(DE, "MEDIA LOCK"),
    KV_ATA_REFUSED(DF, "MEDIA UNLOCK"),
    KV_ATA_REFUSED(E2, "STANDBY"),
    KV_ATA_REFUSED(E3, "IDLE"),
    KV_ATA_REFUSED(E4, "READ BUFFER"),
    KV_ATA_REFUSED(E6, "SLEEP"),
    KV_ATA_REFUSED(E8, "WRITE BUFFER"),
    KV_ATA_REFUSED(ED, "MEDIA EJECT"),
    KV_ATA_REFUSED(F1, "SECURITY SET PASSWORD"),
    KV_ATA_REFUSED(F2, "SECURITY UNLOCK"),
    KV_ATA_REFUSED(F3, "SECURITY ERASE PREPARE"),
    KV_ATA_REFUSED(F4, "SECURITY ERASE UNIT"),
    KV_ATA_REFUSED(F5, "SECURITY FREEZE LOCK"),
    KV_ATA_REFUSED(F6, "SECURITY DISABLE PASSWORD"),
    KV_ATA_REFUSED(F8, "READ NATIVE MAX ADDRESS"),
    KV_ATA_REFUSED(F9, "SET MAX ADDRESS"),
};
#undef KV_ATA_REFUSED

// The same construction for the other direction: the hex digits are pasted into the code and also
// turned into text, so the two cannot drift apart within an entry.
#define KV_ATA_NO_DATA_IN(hex, name) {0x##hex, "read cmd 0x" #hex " (" name ") not supported"}
// Commands that have no data for the host to read. read_data_port consults it when the data port
// is read while DRQ is set, which happens for example during a sector write (0x30) or an armed DMA
// command (0xC8): the read then aborts the running command. The PIO reads, both IDENTIFY commands
// and PACKET are not listed, because read_data_port serves those.
const kv_ata_named_t kv_ata_no_data_in[] = {
    KV_ATA_NO_DATA_IN(08, "DEVICE RESET"),
    KV_ATA_NO_DATA_IN(10, "RECALIBRATE"),
    KV_ATA_NO_DATA_IN(22, "READ LONG"),
    KV_ATA_NO_DATA_IN(23, "READ LONG NO RETRY"),
    KV_ATA_NO_DATA_IN(25, "READ DMA EXT"),
    KV_ATA_NO_DATA_IN(26, "READ DMA QUEUED EXT"),
    KV_ATA_NO_DATA_IN(27, "READ NATIVE MAX ADDRESS EXT"),
    KV_ATA_NO_DATA_IN(2A, "READ STREAM DMA"),
    KV_ATA_NO_DATA_IN(2B, "READ STREAM PIO"),
    KV_ATA_NO_DATA_IN(2F, "READ LOG EXT"),
    KV_ATA_NO_DATA_IN(30, "WRITE SECTORS"),
    KV_ATA_NO_DATA_IN(31, "WRITE SECTORS NO RETRY"),
    KV_ATA_NO_DATA_IN(32, "WRITE LONG"),
    KV_ATA_NO_DATA_IN(33, "WRITE LONG NO RETRY"),
    KV_ATA_NO_DATA_IN(34, "WRITE SECTORS EXT"),
    KV_ATA_NO_DATA_IN(35, "WRITE DMA EXT"),
    KV_ATA_NO_DATA_IN(36, "WRITE DMA QUEUED EXT"),
    KV_ATA_NO_DATA_IN(37, "SET MAX ADDRESS EXT"),
    KV_ATA_NO_DATA_IN(38, "CFA WRITE SECTORS W/OUT ERASE"),
    KV_ATA_NO_DATA_IN(39, "WRITE MULTIPLE EXT"),
    KV_ATA_NO_DATA_IN(3A, "WRITE STREAM DMA"),
    KV_ATA_NO_DATA_IN(3B, "WRITE STREAM PIO"),
    KV_ATA_NO_DATA_IN(3F, "WRITE LOG EXT"),
    KV_ATA_NO_DATA_IN(40, "READ VERIFY SECTORS"),
    KV_ATA_NO_DATA_IN(41, "READ VERIFY SECTORS NO RETRY"),
    KV_ATA_NO_DATA_IN(42, "READ VERIFY SECTORS EXT"),
    KV_ATA_NO_DATA_IN(50, "FORMAT TRACK"),
    KV_ATA_NO_DATA_IN(51, "CONFIGURE STREAM"),
    KV_ATA_NO_DATA_IN(70, "SEEK"),
    KV_ATA_NO_DATA_IN(87, "CFA TRANSLATE SECTOR"),
    KV_ATA_NO_DATA_IN(90, "EXECUTE DEVICE DIAGNOSTIC"),
    KV_ATA_NO_DATA_IN(91, "INITIALIZE DEVICE PARAMETERS"),
    KV_ATA_NO_DATA_IN(92, "DOWNLOAD MICROCODE"),
    KV_ATA_NO_DATA_IN(94, "STANDBY IMMEDIATE"),
    KV_ATA_NO_DATA_IN(95, "IDLE IMMEDIATE"),
    KV_ATA_NO_DATA_IN(96, "STANDBY"),
    KV_ATA_NO_DATA_IN(97, "IDLE"),
    KV_ATA_NO_DATA_IN(98, "CHECK POWER MODE"),
    KV_ATA_NO_DATA_IN(99, "SLEEP"),
    KV_ATA_NO_DATA_IN(A2, "SERVICE"),
    KV_ATA_NO_DATA_IN(B0, "SMART DISABLE OPERATIONS"),
    KV_ATA_NO_DATA_IN(B1, "DEVICE CONFIGURATION FREEZE LOCK"),
    KV_ATA_NO_DATA_IN(C0, "CFA ERASE SECTORS"),
    KV_ATA_NO_DATA_IN(C5, "WRITE MULTIPLE"),
    KV_ATA_NO_DATA_IN(C6, "SET MULTIPLE MODE"),
    KV_ATA_NO_DATA_IN(C7, "READ DMA QUEUED"),
    KV_ATA_NO_DATA_IN(C8, "READ DMA"),
    KV_ATA_NO_DATA_IN(C9, "READ DMA NO RETRY"),
    KV_ATA_NO_DATA_IN(CA, "WRITE DMA"),
    KV_ATA_NO_DATA_IN(CC, "WRITE DMA QUEUED"),
    KV_ATA_NO_DATA_IN(CD, "CFA WRITE MULTIPLE W/OUT ERASE"),
    KV_ATA_NO_DATA_IN(D1, "CHECK MEDIA CARD TYPE"),
    KV_ATA_NO_DATA_IN(DA, "GET MEDIA STATUS"),
    KV_ATA_NO_DATA_IN(DE, "MEDIA LOCK"),
    KV_ATA_NO_DATA_IN(DF, "MEDIA UNLOCK"),
    KV_ATA_NO_DATA_IN(E0, "STANDBY IMMEDIATE"),
    KV_ATA_NO_DATA_IN(E1, "IDLE IMMEDIATE"),
    KV_ATA_NO_DATA_IN(E2, "STANDBY"),
    KV_ATA_NO_DATA_IN(E3, "IDLE"),
    KV_ATA_NO_DATA_IN(E4, "READ BUFFER"),
    KV_ATA_NO_DATA_IN(E5, "CHECK POWER MODE"),
    KV_ATA_NO_DATA_IN(E6, "SLEEP"),
    KV_ATA_NO_DATA_IN(E7, "FLUSH CACHE"),
    KV_ATA_NO_DATA_IN(E8, "WRITE BUFFER"),
    KV_ATA_NO_DATA_IN(EA, "FLUSH CACHE EXT"),
    KV_ATA_NO_DATA_IN(ED, "MEDIA EJECT"),
    KV_ATA_NO_DATA_IN(EF, "SET FEATURES"),
    KV_ATA_NO_DATA_IN(F1, "SECURITY SET PASSWORD"),
    KV_ATA_NO_DATA_IN(F2, "SECURITY UNLOCK"),
    KV_ATA_NO_DATA_IN(F3, "SECURITY ERASE PREPARE"),
    KV_ATA_NO_DATA_IN(F4, "SECURITY ERASE UNIT"),
    KV_ATA_NO_DATA_IN(F5, "SECURITY FREEZE LOCK"),
    KV_ATA_NO_DATA_IN(F6, "SECURITY DISABLE PASSWORD"),
    KV_ATA_NO_DATA_IN(F8, "READ NATIVE MAX ADDRESS"),
    KV_ATA_NO_DATA_IN(F9, "SET MAX ADDRESS"),
};
#undef KV_ATA_NO_DATA_IN

// A linear search that returns the first match, or nullptr when the code is not in the table. The
// callers use that nullptr as the sign to go on.
const char *find_named(const kv_ata_named_t *table, size_t n, uint8_t code) {
  for (size_t i = 0; i < n; i++)
    if (table[i].code == code) return table[i].message;
  return nullptr;
}

// These three tests steer the data port: the first two choose the direction, is_multiple decides
// how many sectors make up one block. A new PIO command has to be entered here as well as in
// exec_command, otherwise its data phase falls through to the panic at the end of the data port
// methods.
bool is_pio_read(uint8_t cmd) {
  return cmd == 0x20 || cmd == 0x21 || cmd == 0x24 || cmd == 0x29 || cmd == 0xC4;
}
bool is_pio_write(uint8_t cmd) {
  return cmd == 0x30 || cmd == 0x34 || cmd == 0x39 || cmd == 0xC5;
}
bool is_multiple(uint8_t cmd) { return cmd == 0x29 || cmd == 0xC4 || cmd == 0x39 || cmd == 0xC5; }

// Packs the separate status fields into the ATA status register. A drive that is ready, has its
// seek complete and holds data reads as 0x40 + 0x10 + 0x08 = 0x58, an idle one as 0x50.
uint8_t status_byte(const controller_t &cr) {
  return (uint8_t)((cr.status.busy ? 0x80 : 0) | (cr.status.drive_ready ? 0x40 : 0) |
                   (cr.status.write_fault ? 0x20 : 0) | (cr.status.seek_complete ? 0x10 : 0) |
                   (cr.status.drq ? 0x08 : 0) | (cr.status.corrected_data ? 0x04 : 0) |
                   (cr.status.index_pulse ? 0x02 : 0) | (cr.status.err ? 0x01 : 0));
}

// The status when a command is accepted and its data phase starts afresh.
void command_ready(controller_t &cr, bool drq) {
  cr.error_register = 0;
  cr.status.busy = 0;
  cr.status.drive_ready = 1;
  cr.status.seek_complete = 1;
  cr.status.drq = drq;
  cr.status.corrected_data = 0;
  cr.buffer_index = 0;
}

// The status after a successful data phase step.
void data_ready(controller_t &cr, bool drq) {
  cr.status.busy = 0;
  cr.status.drive_ready = 1;
  cr.status.write_fault = 0;
  cr.status.seek_complete = 1;
  cr.status.corrected_data = 0;
  cr.status.err = 0;
  cr.status.drq = drq;
}

// Assembles little-endian bytes whatever the byte order of the host: 34 12 with len 2 gives
// 0x1234. len must not exceed 4, since a shift by 32 or more is undefined.
uint32_t get_le(const uint8_t *p, unsigned len) {
  uint32_t v = 0;
  for (unsigned i = 0; i < len; i++) v |= (uint32_t)p[i] << (8 * i);
  return v;
}

// The reverse of get_le, with the same limit on len; the data port writes use it to append to the
// sector buffer.
void put_le(uint8_t *p, uint32_t v, unsigned len) {
  for (unsigned i = 0; i < len; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// Two characters per IDENTIFY word, the first in the high byte.
void put_id_string(uint16_t *words, const char *s, unsigned chars) {
  for (unsigned i = 0; i < chars; i += 2)
    words[i / 2] = (uint16_t)(((uint8_t)s[i] << 8) | (uint8_t)s[i + 1]);
}

// Builds paths such as "ata.1.slave.path". The result is nullptr without a simulator interface,
// and the callers below turn a missing parameter into a neutral value.
kv_param_c *ata_param(uint8_t c, uint8_t d, const char *name) {
  char path[64];
  snprintf(path, sizeof(path), "ata.%d.%s.%s", c, d ? "slave" : "master", name);
  return SIM ? SIM->get_param(path) : nullptr;
}

// The cast is unchecked, so name must be that of a numeric parameter. A missing one reads as 0,
// which callers cannot tell from a configured 0.
int64_t ata_num(uint8_t c, uint8_t d, const char *name) {
  kv_param_c *p = ata_param(c, d, name);
  return p ? ((kv_param_num_c *)p)->get64() : 0;
}

int64_t param_num(const char *path) {
  kv_param_num_c *p = SIM ? SIM->get_param_num(path) : nullptr;
  return p ? p->get64() : 0;
}

// Never returns nullptr for a missing parameter but an empty string, so the result can go straight
// to strlen or be indexed at 0. The pointer belongs to the parameter otherwise.
const char *ata_string(uint8_t c, uint8_t d, const char *name) {
  kv_param_c *p = ata_param(c, d, name);
  return p ? ((kv_param_string_c *)p)->getptr() : "";
}

}  // namespace

const char *kv_ata_refused_name(uint8_t code) {
  return find_named(kv_ata_refused, sizeof(kv_ata_refused) / sizeof(kv_ata_refused[0]), code);
}

const char *kv_ata_no_data_in_name(uint8_t code) {
  return find_named(kv_ata_no_data_in, sizeof(kv_ata_no_data_in) / sizeof(kv_ata_no_data_in[0]),
                    code);
}

// ------------------------------------------------------------- life cycle

kv_hard_drive_c::kv_hard_drive_c() : logfunctions() {
  put("HD");
  memset(channels, 0, sizeof(channels));
  for (auto &ch : channels)
    for (auto &d : ch.drives) {
      d.hdimage = nullptr;
      d.cdrom.cd = nullptr;
      // Zero would pass the test statusbar_id >= 0 that guards the status bar calls, so "no item"
      // is -1.
      d.statusbar_id = -1;
      init_error_recovery(d);
    }
  iolight_timer_index = KV_NULL_TIMER_HANDLE;
  cdrom_count = 0;
}

// Releases the images and CD objects this controller owns, then withdraws each pointer others hold
// to it.
kv_hard_drive_c::~kv_hard_drive_c() {
  for (auto &ch : channels)
    for (auto &d : ch.drives) {
      // close comes before delete for a disk image; the pointer is then cleared so that nothing
      // later in the destructor can reach the freed image.
      if (d.hdimage) {
        d.hdimage->close();
        delete d.hdimage;
        d.hdimage = nullptr;
      }
      // Deleting the access object closes the medium.
      delete d.cdrom.cd;
      d.cdrom.cd = nullptr;
    }
  // Deleted through the device list as well as by the fini function.
  if (kv_devices.pluginHardDrive == this) kv_devices.pluginHardDrive = &kv_devices.stubHardDrive;
  if (theHardDrive == this) {
    theHardDrive = nullptr;
  }
  // The listener was registered with this object as its owner. Left in place, the next save would
  // call save_disk_journals with a dangling pointer.
  kv_sr_remove_folder_listeners(this);
  ldebug("Exit");
}

// Only pending interrupt lines are dropped. The task file, the status and the media keep their
// contents over a reset; init and the device control register are what set the drives up anew.
void kv_hard_drive_c::reset(unsigned) {
  for (auto &ch : channels)
    if (ch.irq) DEV_pic_lower_irq(ch.irq);
}

namespace {
// Static storage, so the name pointers given to the registration calls in init stay valid after
// init returns.
char channel_names[KV_MAX_ATA_CHANNELS][8];

// The file in a saved-state folder that keeps a volatile disk's journal.
std::string journal_in(const char *folder, uint8_t c, uint8_t d) {
  // Channel 1, slave, in folder "/s" gives "/s/ata1-slave.journal". save_disk_journals and
  // setup_disk both build the path here, which is what lets a restore find the file that a save
  // wrote.
  return std::string(folder) + "/ata" + std::to_string(c) + (d ? "-slave" : "-master") +
         ".journal";
}

// A restore builds the drives again: a volatile or virtual FAT disk starts
// from the journal its save kept, or it would lose the guest's writes.
void save_disk_journals(void *owner, const char *folder) {
  kv_hard_drive_c *hd = static_cast<kv_hard_drive_c *>(owner);
  for (uint8_t c = 0; c < KV_MAX_ATA_CHANNELS; c++)
    for (uint8_t d = 0; d < 2; d++) {
      drive_t &drv = hd->channels[c].drives[d];
      // CD-ROM drives and disks whose image was not made have no journal.
      if (drv.device_type != IDE_DISK || !drv.hdimage) continue;
      // The mode is read from the parameters again and decides the cast below. That holds only as
      // long as the mode is the one the image was created with in setup_disk.
      const int64_t mode = ata_num(c, d, "mode");
      std::string path = journal_in(folder, c, d);
      int r = 0;
      if (mode == KV_HDIMAGE_MODE_VOLATILE)
        r = static_cast<volatile_image_t *>(drv.hdimage)->save_journal(path.c_str());
      else if (mode == KV_HDIMAGE_MODE_VVFAT)
        r = static_cast<vvfat_image_t *>(drv.hdimage)->save_journal(path.c_str());
      // A failed save is logged and the loop goes on, so the other drives still get their
      // journals. r stays 0 for modes that keep no journal here.
      if (r < 0)
        hd->error("ata%d-%d: could not save the %s journal to '%s'", c, d,
                  mode == KV_HDIMAGE_MODE_VVFAT ? "vvfat" : "volatile", path.c_str());
    }
}
}  // namespace

// Runs in stages that depend on each other: first the resources of the channels, then interrupt
// lines and ports, then the drives, and last the CMOS bytes, which need the final geometry of the
// disks.
void kv_hard_drive_c::init() {
  ldebug("Init $Id$");
  for (uint8_t c = 0; c < KV_MAX_ATA_CHANNELS; c++) {
    channel_t &ch = channels[c];
    char path[48];
    snprintf(path, sizeof(path), "ata.%d.resources.enabled", c);
    kv_param_bool_c *on = SIM ? SIM->get_param_bool(path) : nullptr;
    // A channel that is switched off, or whose parameter is missing, gets zeros. Zero serves as
    // the mark for "not there" later: no ports are registered, decode skips it and raise_interrupt
    // leaves the line alone.
    if (on && on->get()) {
      snprintf(path, sizeof(path), "ata.%d.resources.ioaddr1", c);
      ch.ioaddr1 = (uint16_t)param_num(path);
      snprintf(path, sizeof(path), "ata.%d.resources.ioaddr2", c);
      ch.ioaddr2 = (uint16_t)param_num(path);
      snprintf(path, sizeof(path), "ata.%d.resources.irq", c);
      ch.irq = (uint8_t)param_num(path);
      if (ch.ioaddr1 == 0 || ch.ioaddr2 == 0 || ch.irq == 0)
        panic("incoherency for ata channel %d: io1=0x%x, io2=%x, irq=%d", c, ch.ioaddr1,
              ch.ioaddr2, ch.irq);
    } else {
      ch.ioaddr1 = 0;
      ch.ioaddr2 = 0;
      ch.irq = 0;
    }
  }

  // The stub stands in when no floppy controller is loaded, so the floppy device must have been
  // installed before this init runs for the test to see it.
  bool floppy_loaded = kv_devices.pluginFloppyDevice != &kv_devices.stubFloppy;
  for (uint8_t c = 0; c < KV_MAX_ATA_CHANNELS; c++) {
    channel_t &ch = channels[c];
    snprintf(channel_names[c], sizeof(channel_names[c]), "ATA%d", c);
    const char *name = channel_names[c];
    if (ch.irq) DEV_register_irq(ch.irq, name);
    if (ch.ioaddr1) {
      DEV_register_ioread_handler(this, read_handler, ch.ioaddr1, name, 6);
      DEV_register_iowrite_handler(this, write_handler, ch.ioaddr1, name, 6);
      for (unsigned a = ch.ioaddr1 + 1u; a <= ch.ioaddr1 + 7u; a++) {
        DEV_register_ioread_handler(this, read_handler, a, name, 1);
        DEV_register_iowrite_handler(this, write_handler, a, name, 1);
      }
    }
    // At 0x3F0 the floppy controller owns 0x3F6/0x3F7 and forwards them; when
    // there is none the ports are this device's.
    if (ch.ioaddr2 && (ch.ioaddr2 != 0x3F0 || !floppy_loaded)) {
      for (unsigned a = ch.ioaddr2 + 6u; a <= ch.ioaddr2 + 7u; a++) {
        DEV_register_ioread_handler(this, read_handler, a, name, 1);
        DEV_register_iowrite_handler(this, write_handler, a, name, 1);
      }
    }
    ch.drive_select = 0;
  }
  cdrom_count = 0;

  for (uint8_t c = 0; c < KV_MAX_ATA_CHANNELS; c++) {
    for (uint8_t d = 0; d < 2; d++) {
      drive_t &drv = channels[c].drives[d];
      controller_t &cr = drv.controller;
      // Each drive slot gets a complete task file, even an absent one, because task-file writes go
      // to both drives of a channel and reads may select the empty slot. The error value 1 with
      // sector count and sector number 1 is what a drive shows after a passed diagnostic.
      drv.device_type = IDE_NONE;
      drv.identify_set = false;
      memset(&cr.status, 0, sizeof(cr.status));
      cr.status.drive_ready = 1;
      cr.status.seek_complete = 1;
      cr.error_register = 1;
      cr.head_no = 0;
      cr.sector_count = 1;
      cr.sector_no = 1;
      cr.cylinder_no = 0;
      cr.buffer_index = 0;
      cr.buffer_size = 0;
      cr.current_command = 0;
      cr.multiple_sectors = 0;
      cr.lba_mode = 0;
      cr.control.reset = 0;
      cr.control.disable_irq = 0;
      cr.reset_in_progress = 0;
      cr.features = 0;
      cr.mdma_mode = 0;
      cr.udma_mode = 0;
      drv.statusbar_id = -1;
      drv.iolight_counter = 0;
      kv_param_c *present = ata_param(c, d, "present");
      // An absent drive keeps IDE_NONE and the defaults set above, and nothing else is built for
      // it.
      if (!present || !((kv_param_bool_c *)present)->get()) continue;

      const char *model = ata_string(c, d, "model");
      size_t len = strlen(model);
      // IDENTIFY sends exactly 40 characters, so a longer name is cut and a shorter one padded
      // with spaces. The terminator at index 40 is only for use as a C string.
      if (len > 40) len = 40;
      memset(drv.model_no, ' ', 40);
      memcpy(drv.model_no, model, len);
      drv.model_no[40] = 0;

      if (ata_num(c, d, "type") == KV_ATA_DEVICE_CDROM) {
        setup_cdrom(c, d);
      } else {
        // setup_disk sets the type and the status bar item before it can fail, so both are taken
        // back here when it does.
        if (!setup_disk(c, d, nullptr)) {
          drv.device_type = IDE_NONE;
          drv.statusbar_id = -1;
        }
      }
    }
  }

  // When the CMOS contents come from an image file, that file keeps its own disk and boot settings
  // and nothing is written over them.
  if (!(SIM && SIM->get_param_bool("clock_cmos.cmosimage.enabled") &&
        SIM->get_param_bool("clock_cmos.cmosimage.enabled")->get()))
    write_cmos();

  kv_sr_add_folder_listener(this, save_disk_journals);
  // The handle is kept between calls, so an init that runs again does not register a second timer.
  // It starts inactive and is armed by iolight_on.
  if (iolight_timer_index == KV_NULL_TIMER_HANDLE)
    iolight_timer_index =
        DEV_register_timer(this, iolight_timer_handler, 100000, 0, 0, "HD/CD i/o light");
}

// The hard-disk part of init; false leaves the drive absent.
bool kv_hard_drive_c::setup_disk(uint8_t c, uint8_t d, kv_list_c *) {
  drive_t &drv = channels[c].drives[d];
  ldebug("Hard-Disk on target %d/%d", c, d);
  drv.device_type = IDE_DISK;
  char item[16];
  snprintf(item, sizeof(item), "HD:%d-%s", c, d ? "S" : "M");
  if (kv_gui) drv.statusbar_id = kv_gui->register_statusitem(item);

  // A cylinder count of 0 is permitted at this point: for an image that can derive its geometry it
  // asks for detection.
  uint32_t cyl = (uint32_t)ata_num(c, d, "cylinders");
  uint32_t hds = (uint32_t)ata_num(c, d, "heads");
  uint32_t sec = (uint32_t)ata_num(c, d, "spt");
  uint8_t mode = (uint8_t)ata_num(c, d, "mode");
  const char *journal = ata_string(c, d, "journal");
  const char *path = ata_string(c, d, "path");
  // The first factor is widened so that the whole product is computed in 64 bits: 16383 * 16 * 63
  // * 512 is 8455200768, which does not fit in 32.
  uint64_t size = (uint64_t)cyl * hds * sec * 512;
  drv.hdimage = DEV_hdimage_init_image(mode, size, journal);
  if (!drv.hdimage) {
    error("ata%d-%d: no disk image made, the drive is absent", c, d);
    return false;
  }
  info("HD on ata%d-%d: '%s', '%s' mode", c, d, path,
       mode <= KV_HDIMAGE_MODE_LAST ? hdimage_mode_names[mode] : "?");
  // The configured geometry is given to the image before it is opened. The checks below may then
  // replace the cylinders by a detected number, and an image that brings its own geometry is taken
  // at its word.
  device_image_t *img = drv.hdimage;
  img->cylinders = cyl;
  img->heads = hds;
  img->sectors = sec;
  kv_param_bool_c *restoring = SIM ? SIM->get_param_bool("general.restore") : nullptr;
  kv_param_string_c *folder = SIM ? SIM->get_param_string("general.restore_path") : nullptr;
  // Only these two modes keep guest writes in a journal that a save copies away. The journal must
  // be named before open, and a saved state without a readable one starts from the plain image.
  if ((mode == KV_HDIMAGE_MODE_VOLATILE || mode == KV_HDIMAGE_MODE_VVFAT) && restoring &&
      restoring->get() && folder && folder->getptr()[0]) {
    std::string saved = journal_in(folder->getptr(), c, d);
    const bool kept = access(saved.c_str(), R_OK) == 0;
    if (kept && mode == KV_HDIMAGE_MODE_VOLATILE)
      static_cast<volatile_image_t *>(img)->start_from_journal(saved.c_str());
    else if (kept)
      static_cast<vvfat_image_t *>(img)->start_from_journal(saved.c_str());
  }
  // From here on failures are collected in ok instead of returning, so that a single place at the
  // end closes and frees the image.
  bool ok = true;
  if (img->open(path) < 0) {
    kv_image_unopened(this, "ata%d-%d: could not open hard drive image file '%s'", c, d, path);
    ok = false;
  }
  uint32_t caps = ok ? img->get_capabilities() : 0;
  // First case: the image neither has a geometry nor can have one derived from its size, so the
  // three configured numbers must all be there. If the image reports a size, it must agree with
  // them; after the panic message the configured size wins.
  if (ok && !(caps & (KV_HDIMAGE_CAP_OWN_GEOMETRY | KV_HDIMAGE_CAP_SIZE_GEOMETRY))) {
    if (cyl == 0 || hds == 0 || sec == 0) {
      panic("ata%d-%d cannot have zero cylinders, heads, or sectors/track", c, d);
      ok = false;
    } else if (img->hd_size != 0 && img->hd_size != size) {
      panic("ata%d-%d disk size doesn't match specified geometry", c, d);
      img->hd_size = size;
    }
  } else if (ok) {
    // Detection is wanted when no cylinders are configured, and implied when the image brings its
    // own geometry. In the latter case the configured heads and sectors do not matter, so they are
    // checked only for the others.
    bool detect = cyl == 0 || (caps & KV_HDIMAGE_CAP_OWN_GEOMETRY);
    if (!(caps & KV_HDIMAGE_CAP_OWN_GEOMETRY) && (hds == 0 || sec == 0)) {
      panic("ata%d-%d cannot have zero heads, or sectors/track", c, d);
      ok = false;
    } else if (img->hd_size == 0) {
      if (detect) panic("ata%d-%d image doesn't support geometry detection", c, d);
    } else if (!detect) {
      if (img->hd_size != size) {
        panic("ata%d-%d disk size doesn't match specified geometry", c, d);
        img->hd_size = size;
      }
    } else if (caps & KV_HDIMAGE_CAP_OWN_GEOMETRY) {
      info("ata%d-%d: image geometry: CHS=%d/%d/%d", c, d, img->cylinders, img->heads,
           img->sectors);
    } else {
      // Heads and sectors are not zero here, as tested above, so the division is defined. With 16
      // heads and 63 sectors a cylinder is 516096 bytes, and an image of 104767488 bytes yields
      // 203 cylinders with nothing left over.
      uint64_t per_cyl = (uint64_t)hds * sec * 512;
      uint64_t cyls = img->hd_size / per_cyl;
      if (cyls > 0xFFFFFFFFu) cyls = 0xFFFFFFFFu;
      // A remainder means the image is not a whole number of cylinders. The rounded-down count is
      // used if the panic lets the run go on.
      if (img->hd_size != cyls * per_cyl)
        panic("ata%d-%d: geometry autodetection failed", c, d);
      img->cylinders = (uint32_t)cyls;
      info("ata%d-%d: autodetect geometry: CHS=%d/%d/%d", c, d, img->cylinders, img->heads,
           img->sectors);
    }
    // A last check on the result, whichever way it was found: a size below one cylinder detects as
    // 0 cylinders, and an image's own geometry may hold a zero.
    if (ok && (img->cylinders == 0 || img->heads == 0 || img->sectors == 0)) {
      panic("ata%d-%d cannot have zero cylinders, heads, or sectors/track", c, d);
      ok = false;
    }
  }
  // The image is closed and deleted even when it was open that failed. Clearing the pointer
  // matters, because the destructor and the journal listener test it.
  if (!ok) {
    error("ata%d-%d: the drive is absent", c, d);
    img->close();
    delete img;
    drv.hdimage = nullptr;
  }
  return ok;
}

// Describes the disks to the BIOS. The type and geometry bytes exist for the two drives of channel
// 0 only, whereas the translation bits cover the disks of further channels too.
void kv_hard_drive_c::write_cmos() {
  drive_t &m = channels[0].drives[0];
  drive_t &s = channels[0].drives[1];
  uint8_t r12 = 0;
  // The high nibble is the master, the low one the slave. The value 0xF says that the real type is
  // in an extended byte, 0x19 or 0x1A, where 47 stands for a user-defined geometry in the bytes
  // that follow.
  if (m.device_type == IDE_DISK) r12 |= 0xF0;
  if (s.device_type == IDE_DISK) r12 |= 0x0F;
  DEV_cmos_set_reg(0x12, r12);
  if (m.device_type == IDE_DISK) {
    device_image_t *img = m.hdimage;
    DEV_cmos_set_reg(0x19, 47);
    DEV_cmos_set_reg(0x1B, img->cylinders & 0xFF);
    DEV_cmos_set_reg(0x1C, (img->cylinders >> 8) & 0xFF);
    DEV_cmos_set_reg(0x1D, img->heads & 0xFF);
    DEV_cmos_set_reg(0x1E, 0xFF);
    DEV_cmos_set_reg(0x1F, 0xFF);
    DEV_cmos_set_reg(0x20, 0xC0 | (img->heads > 8 ? 0x08 : 0));
    // The landing zone is set to the cylinder count by copying the two bytes just written, so this
    // must come after 0x1B and 0x1C.
    DEV_cmos_set_reg(0x21, DEV_cmos_get_reg(0x1B));
    DEV_cmos_set_reg(0x22, DEV_cmos_get_reg(0x1C));
    DEV_cmos_set_reg(0x23, img->sectors & 0xFF);
  }
  if (s.device_type == IDE_DISK) {
    device_image_t *img = s.hdimage;
    DEV_cmos_set_reg(0x1A, 47);
    DEV_cmos_set_reg(0x24, img->cylinders & 0xFF);
    DEV_cmos_set_reg(0x25, (img->cylinders >> 8) & 0xFF);
    DEV_cmos_set_reg(0x26, img->heads & 0xFF);
    DEV_cmos_set_reg(0x27, 0xFF);
    DEV_cmos_set_reg(0x28, 0xFF);
    DEV_cmos_set_reg(0x29, img->heads > 8 ? 0x80 : 0x00);
    DEV_cmos_set_reg(0x2A, DEV_cmos_get_reg(0x24));
    DEV_cmos_set_reg(0x2B, DEV_cmos_get_reg(0x25));
    DEV_cmos_set_reg(0x2C, img->sectors & 0xFF);
  }
  // The loop below ORs its bits in, so both registers have to start from zero or old translation
  // values would remain.
  DEV_cmos_set_reg(0x39, 0);
  DEV_cmos_set_reg(0x3A, 0);
  for (uint8_t c = 0; c < KV_MAX_ATA_CHANNELS; c++) {
    for (uint8_t d = 0; d < 2; d++) {
      drive_t &drv = channels[c].drives[d];
      if (drv.device_type != IDE_DISK) continue;
      // Each drive has two bits, four drives to a register. Channel 1 slave goes to 0x39 with
      // shift 4 + 2 = 6, so a value of 2 sets 0x80; channel 2 master starts again at bit 0 of
      // 0x3A.
      unsigned reg = c < 2 ? 0x39 : 0x3A;
      unsigned shift = (c & 1) * 4 + d * 2;
      unsigned value = 0;
      switch (ata_num(c, d, "translation")) {
        case KV_ATA_TRANSLATION_NONE: value = 0; break;
        case KV_ATA_TRANSLATION_LBA: value = 1; break;
        case KV_ATA_TRANSLATION_LARGE: value = 2; break;
        case KV_ATA_TRANSLATION_RECHS: value = 3; break;
        default: {
          uint16_t cyl = (uint16_t)drv.hdimage->cylinders;
          uint16_t hds = (uint16_t)drv.hdimage->heads;
          uint16_t spt = (uint16_t)drv.hdimage->sectors;
          const char *name;
          // Automatic choice: no translation while the geometry fits 1024 cylinders, 16 heads and
          // 63 sectors, then "large" up to 131072 tracks, then LBA. With 16 heads, 8192 cylinders
          // make exactly 131072 and still get "large", while 16383 make 262128 and get LBA.
          if (cyl <= 1024 && hds <= 16 && spt <= 63) {
            value = 0;
            name = "none";
          } else if ((uint32_t)cyl * hds <= 131072) {
            value = 2;
            name = "large";
          } else {
            value = 1;
            name = "lba";
          }
          info("translation on ata%d-%d set to '%s'", c, d, name);
        }
      }
      DEV_cmos_set_reg(reg, DEV_cmos_get_reg(reg) | (value << shift));
    }
  }
  int64_t b1 = param_num("boot_params.boot_drive1");
  int64_t b2 = param_num("boot_params.boot_drive2");
  int64_t b3 = param_num("boot_params.boot_drive3");
  int64_t sig = param_num("boot_params.floppy_sig_check");
  uint32_t r2d = DEV_cmos_get_reg(0x2D);
  // Only the floppy-first bit 0x20 is changed; the other bits of 0x2D belong to other settings and
  // are kept.
  DEV_cmos_set_reg(0x2D, b1 == KV_BOOT_FLOPPYA ? (r2d | 0x20) : (r2d & ~0x20u));
  // Two boot devices share a byte, the first in the low nibble: 2 then 1 is stored as 0x12. The
  // third goes into the high nibble of 0x38, above the flag that switches the floppy signature
  // check off.
  DEV_cmos_set_reg(0x3D, (uint32_t)(b1 | (b2 << 4)));
  DEV_cmos_set_reg(0x38, (uint32_t)(sig | (b3 << 4)));
  // The range test keeps an unexpected parameter value from indexing outside the name table.
  auto boot_name = [](int64_t v) {
    return v >= KV_BOOT_NONE && v <= KV_BOOT_NETWORK ? kv_boot_drive_names[v] : "?";
  };
  info("Using boot sequence %s, %s, %s", boot_name(b1), boot_name(b2), boot_name(b3));
  info("Floppy boot signature check is %sabled", sig ? "dis" : "en");
}

// ------------------------------------------------------------- saved state

void kv_hard_drive_c::register_state() {
  // Builds the tree that save and restore walk, with entries that point straight into the live
  // fields. The objects must therefore stay at their addresses while the tree exists.
  if (!SIM) return;
  kv_list_c *root = SIM->get_kavro_root();
  if (!root) return;
  kv_list_c *list = new kv_list_c(root, "hard_drive", "Hard Drive State", KV_MAX_ATA_CHANNELS);
  for (uint8_t c = 0; c < KV_MAX_ATA_CHANNELS; c++) {
    char name[8];
    snprintf(name, sizeof(name), "%d", c);
    kv_list_c *chan = new kv_list_c(list, name, 3);
    for (uint8_t d = 0; d < 2; d++) {
      drive_t &drv = channels[c].drives[d];
      // Absent drives get no list, so this has to run after init has fixed the device types.
      if (drv.device_type == IDE_NONE) continue;
      controller_t &cr = drv.controller;
      // The size arguments match the entries added: 27 for a drive, 9 for its status, and 3 for a
      // channel, namely two drives and the selection. Adjust them when a field is added.
      kv_list_c *dl = new kv_list_c(chan, d ? "drive1" : "drive0", 27);
      new kv_shadow_data_c(dl, "buffer", cr.buffer, 8192);
      kv_list_c *st = new kv_list_c(dl, "status", 9);
      new kv_shadow_bool_c(st, "busy", &cr.status.busy);
      new kv_shadow_bool_c(st, "drive_ready", &cr.status.drive_ready);
      new kv_shadow_bool_c(st, "write_fault", &cr.status.write_fault);
      new kv_shadow_bool_c(st, "seek_complete", &cr.status.seek_complete);
      new kv_shadow_bool_c(st, "drq", &cr.status.drq);
      new kv_shadow_bool_c(st, "corrected_data", &cr.status.corrected_data);
      new kv_shadow_bool_c(st, "index_pulse", &cr.status.index_pulse);
      new kv_shadow_num_c(st, "index_pulse_count", &cr.status.index_pulse_count);
      new kv_shadow_bool_c(st, "err", &cr.status.err);
      new kv_shadow_num_c(dl, "error_register", &cr.error_register, 16);
      new kv_shadow_num_c(dl, "head_no", &cr.head_no, 16);
      new kv_shadow_num_c(dl, "sector_count", &cr.sector_count, 16);
      new kv_shadow_num_c(dl, "sector_no", &cr.sector_no, 16);
      new kv_shadow_num_c(dl, "cylinder_no", &cr.cylinder_no, 16);
      new kv_shadow_num_c(dl, "buffer_size", &cr.buffer_size, 16);
      new kv_shadow_num_c(dl, "buffer_index", &cr.buffer_index, 16);
      new kv_shadow_num_c(dl, "drq_index", &cr.drq_index, 16);
      new kv_shadow_num_c(dl, "current_command", &cr.current_command, 16);
      new kv_shadow_num_c(dl, "multiple_sectors", &cr.multiple_sectors, 16);
      new kv_shadow_num_c(dl, "lba_mode", &cr.lba_mode, 16);
      new kv_shadow_num_c(dl, "packet_dma", &cr.packet_dma, 16);
      new kv_shadow_bool_c(dl, "control_reset", &cr.control.reset);
      new kv_shadow_bool_c(dl, "control_disable_irq", &cr.control.disable_irq);
      new kv_shadow_num_c(dl, "reset_in_progress", &cr.reset_in_progress, 16);
      new kv_shadow_num_c(dl, "features", &cr.features, 16);
      new kv_shadow_num_c(dl, "mdma_mode", &cr.mdma_mode, 16);
      new kv_shadow_num_c(dl, "udma_mode", &cr.udma_mode, 16);
      new kv_shadow_num_c(dl, "hob_feature", &cr.hob.feature, 16);
      new kv_shadow_num_c(dl, "hob_nsector", &cr.hob.nsector, 16);
      new kv_shadow_num_c(dl, "hob_sector", &cr.hob.sector, 16);
      new kv_shadow_num_c(dl, "hob_lcyl", &cr.hob.lcyl, 16);
      new kv_shadow_num_c(dl, "hob_hcyl", &cr.hob.hcyl, 16);
      new kv_shadow_num_c(dl, "num_sectors", &cr.num_sectors, 16);
      new kv_shadow_bool_c(dl, "cdrom_locked", &drv.cdrom.locked);
    }
    new kv_shadow_num_c(chan, "drive_select", &channels[c].drive_select);
  }
}

// The address width is not saved: it follows from the running command.
void kv_hard_drive_c::after_restore_state() {
  for (auto &ch : channels)
    for (auto &d : ch.drives) {
      uint8_t cmd = d.controller.current_command;
      // These are the commands that exec_command starts with 48-bit addressing. A new one must be
      // added here too, or a transfer restored halfway through would go on with a 28-bit address.
      d.controller.lba48 = cmd == 0x24 || cmd == 0x29 || cmd == 0x34 || cmd == 0x39 ||
                           cmd == 0x25 || cmd == 0x35 || cmd == 0x42;
      d.identify_set = false;
    }
}

// ------------------------------------------------------- handles and media

uint32_t kv_hard_drive_c::get_device_handle(uint8_t channel, uint8_t device) {
  ldebug("get_device_handle %d %d", channel, device);
  if (channel >= KV_MAX_ATA_CHANNELS || device > 1) return KV_ATA_NO_HANDLE;
  return channel * 2u + device;
}

// Searches in handle order, master before slave, and returns KV_ATA_NO_HANDLE when no CD-ROM drive
// is configured.
uint32_t kv_hard_drive_c::get_first_cd_handle() {
  for (uint8_t c = 0; c < KV_MAX_ATA_CHANNELS; c++)
    for (uint8_t d = 0; d < 2; d++)
      if (channels[c].drives[d].device_type == IDE_CDROM) return c * 2u + d;
  return KV_ATA_NO_HANDLE;
}

unsigned kv_hard_drive_c::get_cd_media_status(uint32_t handle) {
  if (handle >= KV_ATA_NO_HANDLE) return 0;
  return channels[handle / 2].drives[handle % 2].cdrom.ready;
}

// Inserts or ejects a medium while the guest runs and returns the state that results, which can
// differ from the one asked for: an insert may fail, and a locked tray stays shut.
unsigned kv_hard_drive_c::set_cd_media_status(uint32_t handle, unsigned status) {
  ldebug("set_cd_media_status handle=%d status=%d", handle, status);
  if (handle >= KV_ATA_NO_HANDLE) return 0;
  uint8_t c = (uint8_t)(handle / 2), d = (uint8_t)(handle % 2);
  drive_t &drv = channels[c].drives[d];
  // A request for the present state does nothing, so repeating it raises no second medium-change
  // notice.
  if ((bool)status == drv.cdrom.ready) return drv.cdrom.ready;
  if (drv.device_type != IDE_CDROM || !drv.cdrom.cd) return 0;
  kv_param_bool_c *param = (kv_param_bool_c *)ata_param(c, d, "status");
  if (status) {
    if (drv.cdrom.cd->insert_cdrom(ata_string(c, d, "path"))) {
      cd_inserted(c, d);
      // An image that opens can still turn out to have no capacity, in which case cd_inserted has
      // ejected it again and control drops to the "not present" end below.
      if (drv.cdrom.ready) {
        if (param) param->set(1);
        // The guest learns of the change through a unit attention condition: the sense data is
        // left for it to collect and the interrupt prompts it to look.
        drv.sense.sense_key = SENSE_UNIT_ATTENTION;
        drv.sense.asc = ASC_MEDIUM_MAY_HAVE_CHANGED;
        drv.sense.ascq = 0;
        raise_interrupt(c);
        return drv.cdrom.ready;
      }
    } else {
      info("Could not locate CD-ROM, continuing with media not present");
    }
  } else {
    // The guest has locked the tray. The answer 1 tells the caller that the medium is still in.
    if (drv.cdrom.locked) return 1;
    drv.cdrom.cd->eject_cdrom();
  }
  // Reached after an eject and after an insert that failed. The parameter is set back as well, so
  // that the user interface shows the real state.
  drv.cdrom.ready = false;
  if (param) param->set(0);
  return 0;
}

// A medium that opened: its capacity, or no medium when it has none.
void kv_hard_drive_c::cd_inserted(uint8_t c, uint8_t d) {
  drive_t &drv = channels[c].drives[d];
  uint32_t cap = drv.cdrom.cd->capacity();
  if (cap == 0) {
    info("Could not locate CD-ROM, continuing with media not present");
    drv.cdrom.cd->eject_cdrom();
    drv.cdrom.ready = false;
    return;
  }
  info("Media present in CD-ROM drive");
  drv.cdrom.ready = true;
  drv.cdrom.capacity = cap;
  // CD sectors hold 2048 bytes, so 512 of them make a megabyte: 333000 sectors are shown as 650.39
  // MB.
  info("Capacity is %d sectors (%.2f MB)", cap, (double)cap / 512.0);
}

// Makes the drive even when there is no medium; only the medium is optional. Its parameters are
// also hooked into the runtime menu so that the image can be changed later.
void kv_hard_drive_c::setup_cdrom(uint8_t c, uint8_t d) {
  drive_t &drv = channels[c].drives[d];
  controller_t &cr = drv.controller;
  char path[48];
  snprintf(path, sizeof(path), "ata.%d.%s", c, d ? "slave" : "master");
  kv_list_c *base = SIM ? (kv_list_c *)SIM->get_param(path) : nullptr;
  kv_list_c *menu = SIM ? (kv_list_c *)SIM->get_param("menu.runtime.cdrom") : nullptr;
  if (base) {
    if (menu) menu->add(base);
    base->set_options(kv_list_c::SERIES_ASK | kv_list_c::USE_BOX_TITLE);
    base->set_runtime_param(1);
    if (kv_param_c *p = ata_param(c, d, "path")) p->set_runtime_param(1);
    if (kv_param_c *p = ata_param(c, d, "status")) p->set_runtime_param(1);
  }
  ldebug("CDROM on target %d/%d", c, d);
  drv.device_type = IDE_CDROM;
  drv.cdrom.locked = 0;
  drv.cdrom.ready = false;
  memset(&drv.sense, 0, sizeof(drv.sense));
  char item[16];
  snprintf(item, sizeof(item), "CD:%d-%s", c, d ? "S" : "M");
  if (kv_gui) drv.statusbar_id = kv_gui->register_statusitem(item);
  // Numbers the drives '1', '2' and so on in the order init meets them, which is why init sets
  // cdrom_count to zero before its drive loop.
  drv.device_num = (uint8_t)('1' + cdrom_count);
  cdrom_count++;
  cr.sector_count = 0;
  const char *media = ata_string(c, d, "path");
  // A repeated init would otherwise leak the object of the previous one. In the first run the
  // pointer is null and the delete does nothing.
  delete drv.cdrom.cd;
  drv.cdrom.cd = new cdrom_interface(media);
  drv.cdrom.cd->init();
  info("CD on ata%d-%d: '%s'", c, d, media);
  kv_param_bool_c *status = (kv_param_bool_c *)ata_param(c, d, "status");
  if (status && status->get()) {
    if (drv.cdrom.cd->insert_cdrom()) {
      cd_inserted(c, d);
    } else {
      info("Could not locate CD-ROM, continuing with media not present");
      drv.cdrom.ready = false;
      // A medium that the options name and that does not open stops the start.
      if (media[0]) kv_image_unopened(this, "ata%d-%d: could not open CD-ROM image '%s'", c, d, media);
    }
    // Takes back the configured "inserted" when the medium could not be used, so parameter and
    // drive agree.
    if (!drv.cdrom.ready) status->set(0);
  } else {
    info("Media not present in CD-ROM drive");
    drv.cdrom.ready = false;
  }
}

kv_param_c *kv_hard_drive_c::ata_drive_param(uint8_t c, uint8_t d, const char *name) {
  return ata_param(c, d, name);
}

// ---------------------------------------------------------------- i/o light

void kv_hard_drive_c::iolight_on(drive_t &drive, bool write) {
  // The status bar is called only when the light goes from off to on, not for each of the many
  // sectors of a transfer. The counter is then refilled, so the light stays on while transfers
  // continue.
  if (drive.iolight_counter == 0 && kv_gui && drive.statusbar_id >= 0)
    kv_gui->statusbar_setitem(drive.statusbar_id, true, write);
  drive.iolight_counter = 5;
  if (iolight_timer_index != KV_NULL_TIMER_HANDLE)
    kv_pc_system.activate_timer(iolight_timer_index, 100000, 0);
}

void kv_hard_drive_c::iolight_timer_handler(void *this_ptr) {
  static_cast<kv_hard_drive_c *>(this_ptr)->iolight_timer();
}

// The timer is a one-shot, re-armed as long as a drive still counts down. From 5, at 100000
// microseconds a tick, a light goes out about half a second after the last sector.
void kv_hard_drive_c::iolight_timer() {
  for (auto &ch : channels)
    for (auto &d : ch.drives) {
      // Idle drives are passed over, so a light that is already off is not switched off again on
      // each tick.
      if (d.iolight_counter <= 0) continue;
      if (--d.iolight_counter > 0)
        kv_pc_system.activate_timer(iolight_timer_index, 100000, 0);
      else if (kv_gui && d.statusbar_id >= 0)
        kv_gui->statusbar_setitem(d.statusbar_id, false);
    }
}

// ------------------------------------------------------------ port decoding

uint32_t kv_hard_drive_c::read_handler(void *this_ptr, uint32_t address, unsigned io_len) {
  return static_cast<kv_hard_drive_c *>(this_ptr)->read(address, io_len);
}

void kv_hard_drive_c::write_handler(void *this_ptr, uint32_t address, uint32_t value,
                                    unsigned io_len) {
  static_cast<kv_hard_drive_c *>(this_ptr)->write(address, value, io_len);
}

const char *kv_hard_drive_c::kind(uint8_t c) {
  return selected(c).device_type == IDE_CDROM ? "CD-ROM" : "DISK";
}

namespace {
// Channel and register index of a port, or false.
bool decode(const channel_t *channels, uint32_t address, uint8_t *channel, unsigned *index) {
  // Both register blocks are eight ports wide and aligned, so masking three bits gives the base.
  // With blocks at 0x1F0 and 0x3F0, port 0x1F7 becomes index 7 and port 0x3F6 becomes 0x16; the
  // added 0x10 keeps the two blocks apart. A base of 0 is a disabled channel and never matches.
  uint32_t base = address & ~7u;
  for (uint8_t c = 0; c < KV_MAX_ATA_CHANNELS; c++) {
    if (channels[c].ioaddr1 && base == channels[c].ioaddr1) {
      *channel = c;
      *index = address - base;
      return true;
    }
    if (channels[c].ioaddr2 && base == channels[c].ioaddr2) {
      *channel = c;
      *index = address - base + 0x10;
      return true;
    }
  }
  return false;
}
}  // namespace

uint32_t kv_hard_drive_c::read(uint32_t address, unsigned io_len) {
  uint8_t c = 0;
  unsigned index = 0;
  if (!decode(channels, address, &c, &index)) {
    // The floppy controller forwards these two ports from its own range. They are taken for
    // channel 0 even when no channel is configured with that base.
    if (address == 0x3F6 || address == 0x3F7) {
      c = 0;
      index = address - 0x3F0 + 0x10;
    } else {
      panic("read: unable to find ATA channel, ioport=0x%04x", address);
      panic("hard drive: io read to address %x unsupported", address);
      return 0;
    }
  }
  channel_t &ch = channels[c];
  drive_t &drv = selected(c);
  controller_t &cr = drv.controller;
  // With one drive present, the registers of an empty slot still answer, as they mirror what was
  // written for both. Only a channel without drives reads as zero.
  bool any = ch.drives[0].device_type != IDE_NONE || ch.drives[1].device_type != IDE_NONE;
  uint32_t value = 0;
  switch (index) {
    case 0: value = read_data_port(c, address, io_len); break;
    case 1: value = any ? cr.error_register : 0; break;
    case 2: value = any ? cr.sector_count : 0; break;
    case 3: value = any ? cr.sector_no : 0; break;
    case 4: value = any ? (cr.cylinder_no & 0xFF) : 0; break;
    case 5: value = any ? (cr.cylinder_no >> 8) : 0; break;
    case 6:
      // Bits 7 and 5 always read as 1. The slave in LBA mode with head 3 gives 0xA0 + 0x40 + 0x10
      // + 3 = 0xF3.
      value = 0xA0 | (cr.lba_mode ? 0x40 : 0) | (ch.drive_select << 4) | cr.head_no;
      break;
    case 7:
    case 0x16:
      if (drv.device_type == IDE_NONE) {
        value = 0;
      } else {
        // The byte is taken before the index pulse is updated, so a pulse set by one read shows in
        // the next. The tenth read sets it, the eleventh returns bit 1 and clears it again: one
        // read in ten sees the pulse.
        value = status_byte(cr);
        cr.status.index_pulse_count++;
        if (cr.status.index_pulse_count > 9) {
          cr.status.index_pulse = 1;
          cr.status.index_pulse_count = 0;
        } else {
          cr.status.index_pulse = 0;
        }
      }
      // Reading the main status register acknowledges the interrupt. The alternate status at 0x16
      // returns the same byte but leaves the line raised, so that a driver can poll without losing
      // an interrupt.
      if (index == 7 && ch.irq) DEV_pic_lower_irq(ch.irq);
      break;
    case 0x17: value = 0xFF; break;
    default: panic("hard drive: io read to address %x unsupported", address); return 0;
  }
  // The data port is the hot path: no formatting when nobody reads it.
  if (!debugging()) return value;
  switch (io_len) {
    case 1: ldebug("8-bit read from %04x = %02x {%s}", address, value, kind(c)); break;
    case 2: ldebug("16-bit read from %04x = %04x {%s}", address, value, kind(c)); break;
    default: ldebug("32-bit read from %04x = %08x {%s}", address, value, kind(c)); break;
  }
  return value;
}

// Hands the host the next io_len bytes of the data phase. What is in the buffer depends on
// current_command, so the command decides which branch serves the read.
uint32_t kv_hard_drive_c::read_data_port(uint8_t c, uint32_t address, unsigned io_len) {
  controller_t &cr = ctl(c);
  if (!cr.status.drq) {
    error("IO read(0x%04x) with drq == 0: last command was %02xh", address, cr.current_command);
    return 0;
  }
  if (debugging()) ldebug("IO read(0x%04x): current command is %02xh", address, cr.current_command);
  uint8_t cmd = cr.current_command;
  if (is_pio_read(cmd)) {
    if (cr.buffer_index >= cr.buffer_size)
      panic("IO read(0x%04x): buffer_index >= %d", address, cr.buffer_size);
    // A second guard, against the physical size of the buffer: it holds even if the panic above
    // returns.
    if (cr.buffer_index + io_len > sizeof(cr.buffer)) return 0;
    uint32_t value = get_le(cr.buffer + cr.buffer_index, io_len);
    cr.buffer_index += io_len;
    // Emptying the block starts the next one within the same port read. value was fetched before
    // that, since read_data_done may overwrite the buffer.
    if (cr.buffer_index >= cr.buffer_size) read_data_done(c, cr);
    return value;
  }
  // The two IDENTIFY answers are always 512 bytes and never continue, so they use a fixed limit
  // and do not look at buffer_size. DRQ drops with the last byte.
  if (cmd == 0xEC || cmd == 0xA1) {
    data_ready(cr, cr.status.drq);
    if (cr.buffer_index + io_len > 512) {
      cr.status.drq = 0;
      return 0;
    }
    uint32_t value = get_le(cr.buffer + cr.buffer_index, io_len);
    cr.buffer_index += io_len;
    if (cr.buffer_index > 511) {
      cr.status.drq = 0;
      ldebug("Read all drive ID Bytes ...");
    }
    return value;
  }
  const char *refused = kv_ata_no_data_in_name(cmd);
  if (refused) {
    error("%s", refused);
    command_aborted(c, cmd);
    return 0;
  }
  if (cmd == 0xA0) return packet_data_in(c, io_len);
  panic("IO read(0x%04x): current command is %02xh", address, cmd);
  return 0;
}

// The host read a whole block: read the next one ahead, or end.
void kv_hard_drive_c::read_data_done(uint8_t c, controller_t &cr) {
  // In multiple mode with 4 sectors a block and 10 in the command, blocks of 4, 4 and 2 are read:
  // num_sectors is 6 when the first is emptied, then 2. While more than a block is left this
  // branch repeats the full size; otherwise the block shrinks to what remains.
  if (is_multiple(cr.current_command)) {
    if (cr.multiple_sectors < cr.num_sectors) {
      cr.buffer_size = cr.multiple_sectors * 512u;
      // Set before the read on purpose: if the read fails, command_aborted clears DRQ and sets
      // ERR, and nothing here may undo that.
      data_ready(cr, true);
      if (ide_read_sector(c, cr.buffer, cr.buffer_size)) {
        cr.buffer_index = 0;
        raise_interrupt(c);
      }
      return;
    }
    cr.buffer_size = cr.num_sectors * 512u;
  }
  // After the last block num_sectors is 0: DRQ goes off and no further interrupt is raised,
  // because the interrupt for that block came when it was ready to be read.
  data_ready(cr, cr.num_sectors != 0);
  if (cr.num_sectors != 0) {
    if (ide_read_sector(c, cr.buffer, cr.buffer_size)) {
      cr.buffer_index = 0;
      raise_interrupt(c);
    }
  }
}

void kv_hard_drive_c::write(uint32_t address, uint32_t value, unsigned io_len) {
  uint8_t c = 0;
  unsigned index = 0;
  if (!decode(channels, address, &c, &index)) {
    if (address == 0x3F6) {
      c = 0;
      index = 0x16;
    } else {
      panic("write: unable to find ATA channel, ioport=0x%04x", address);
      panic("hard drive: io write to address %x = %02x", address, value);
      return;
    }
  }
  if (debugging()) {
    switch (io_len) {
      case 1: ldebug("8-bit write to %04x = %02x {%s}", address, value, kind(c)); break;
      case 2: ldebug("16-bit write to %04x = %04x {%s}", address, value, kind(c)); break;
      case 4: ldebug("32-bit write to %04x = %08x {%s}", address, value, kind(c)); break;
      default: ldebug("unknown-size write to %04x = %08x {%s}", address, value, kind(c)); break;
    }
  }
  channel_t &ch = channels[c];
  uint8_t v = (uint8_t)value;
  switch (index) {
    case 0: write_data_port(c, address, value, io_len); return;
    case 1:
      if (v == 0xFF)
        ldebug("no precompensation {%s}", kind(c));
      else
        ldebug("precompensation value %02x {%s}", v, kind(c));
      // Each of the registers 1 to 5 remembers its previous value for 48-bit commands, which write
      // the high half first. Writing 0x01 and then 0x00 to the sector count leaves hob.nsector 1
      // and sector_count 0, that is 256 sectors. Both drives take the value, since they share the
      // cable and the selection may change afterwards.
      for (auto &d : ch.drives) {
        d.controller.hob.feature = d.controller.features;
        d.controller.features = v;
      }
      return;
    case 2:
      for (auto &d : ch.drives) {
        d.controller.hob.nsector = d.controller.sector_count;
        d.controller.sector_count = v;
      }
      ldebug("sector count = %u {%s}", v, kind(c));
      return;
    case 3:
      for (auto &d : ch.drives) {
        d.controller.hob.sector = d.controller.sector_no;
        d.controller.sector_no = v;
      }
      ldebug("sector number = %u {%s}", v, kind(c));
      return;
    case 4:
      for (auto &d : ch.drives) {
        d.controller.hob.lcyl = (uint8_t)d.controller.cylinder_no;
        d.controller.cylinder_no = (uint16_t)((d.controller.cylinder_no & 0xFF00) | v);
      }
      ldebug("cylinder low = %02xh {%s}", v, kind(c));
      return;
    case 5:
      for (auto &d : ch.drives) {
        d.controller.hob.hcyl = (uint8_t)(d.controller.cylinder_no >> 8);
        d.controller.cylinder_no = (uint16_t)((d.controller.cylinder_no & 0x00FF) | (v << 8));
      }
      ldebug("cylinder high = %02xh {%s}", v, kind(c));
      return;
    case 6: {
      if ((v & 0xA0) != 0xA0) ldebug("IO write 0x%04x (%02x): not 1x1xxxxxb", address, v);
      // The selection belongs to the channel, while head and LBA bit go to both drives. An absent
      // drive may be selected; exec_command then deals with it.
      ch.drive_select = (v >> 4) & 1;
      drive_t &sel = selected(c);
      if (!sel.controller.lba_mode && (v & 0x40)) ldebug("enabling LBA mode");
      for (auto &d : ch.drives) {
        d.controller.head_no = v & 0x0F;
        d.controller.lba_mode = (v >> 6) & 1;
      }
      if (sel.device_type == IDE_NONE)
        ldebug("ata%d: device set to %d which does not exist", c, ch.drive_select);
      return;
    }
    case 7: exec_command(c, v, address); return;
    case 0x16: write_device_control(c, v); return;
    default: panic("hard drive: io write to address %x = %02x", address, value); return;
  }
}

void kv_hard_drive_c::write_data_port(uint8_t c, uint32_t address, uint32_t value,
                                      unsigned io_len) {
  controller_t &cr = ctl(c);
  // Nothing is collected outside a data-out phase: stray data must not land
  // in the sector after the command's last one.
  if (!cr.status.drq) {
    error("IO write(0x%04x) with drq == 0: last command was %02xh", address,
          cr.current_command);
    return;
  }
  uint8_t cmd = cr.current_command;
  if (is_pio_write(cmd)) {
    if (cr.buffer_index >= cr.buffer_size)
      panic("IO write(0x%04x): buffer_index >= %d", address, cr.buffer_size);
    if (cr.buffer_index + io_len > sizeof(cr.buffer)) return;
    put_le(cr.buffer + cr.buffer_index, value, io_len);
    cr.buffer_index += io_len;
    // The block goes to the image as soon as its last byte arrives, within the same port write.
    if (cr.buffer_index >= cr.buffer_size) write_data_done(c, cr);
    return;
  }
  if (cmd == 0xA0) {
    packet_byte(c, address, value, io_len);
    return;
  }
  panic("IO write(0x%04x): current command is %02xh", address, cmd);
}

void kv_hard_drive_c::write_data_done(uint8_t c, controller_t &cr) {
  // A failed write has already been aborted and signalled by transfer_sectors, so nothing may
  // touch the status after it.
  if (!ide_write_sector(c, cr.buffer, cr.buffer_size)) return;
  if (is_multiple(cr.current_command)) {
    // num_sectors has been lowered by the block just written. It decides the size of the next one
    // in the same way as for reads: 10 sectors in blocks of 4 go out as 4, 4 and 2.
    if (cr.multiple_sectors < cr.num_sectors) {
      cr.buffer_index = 0;
      cr.buffer_size = cr.multiple_sectors * 512u;
      data_ready(cr, true);
      raise_interrupt(c);
      return;
    }
    cr.buffer_size = cr.num_sectors * 512u;
  }
  cr.buffer_index = 0;
  // Here, unlike in read_data_done, the interrupt follows the last block as well: it tells the
  // host that the data is written. DRQ is off by then.
  data_ready(cr, cr.num_sectors != 0);
  raise_interrupt(c);
}

void kv_hard_drive_c::write_device_control(uint8_t c, uint32_t v) {
  channel_t &ch = channels[c];
  // Kept from before the loop so that the change of the reset bit can be seen. A reset begins when
  // the bit goes from 0 to 1 and ends when it goes back to 0; writes that leave it alone only
  // change the interrupt mask.
  uint32_t prev_reset = ctl(c).control.reset;
  for (auto &d : ch.drives) {
    d.controller.control.reset = v & 0x04;
    d.controller.control.disable_irq = v & 0x02;
  }
  ldebug("ata%d: adapter control reg: reset controller = %d", c, ctl(c).control.reset ? 1 : 0);
  ldebug("ata%d: adapter control reg: disable irq = %d", c, ctl(c).control.disable_irq ? 1 : 0);
  if (!prev_reset && ctl(c).control.reset) {
    ldebug("Enter RESET mode");
    for (auto &d : ch.drives) {
      controller_t &cr = d.controller;
      // Both drives of the channel go busy and stay so until the bit is cleared, and exec_command
      // refuses commands meanwhile. Clearing current_command and DRQ ends a data phase that was
      // under way.
      cr.reset_in_progress = 1;
      cr.status.busy = 1;
      cr.status.drive_ready = 0;
      cr.status.write_fault = 0;
      cr.status.seek_complete = 1;
      cr.status.drq = 0;
      cr.status.corrected_data = 0;
      cr.status.err = 0;
      cr.error_register = 0x01;
      cr.buffer_index = 0;
      cr.current_command = 0;
      cr.multiple_sectors = 0;
      cr.lba_mode = 0;
      cr.control.disable_irq = 0;
      if (ch.irq) DEV_pic_lower_irq(ch.irq);
    }
  } else if (!ctl(c).control.reset && ctl(c).reset_in_progress) {
    ldebug("Reset complete {%s}", kind(c));
    for (uint8_t id = 0; id < 2; id++) {
      controller_t &cr = ch.drives[id].controller;
      cr.reset_in_progress = 0;
      cr.status.busy = 0;
      cr.status.drive_ready = 1;
      // The signature lets the guest tell a disk from a CD-ROM drive after the reset. It also
      // selects drive 0 again when there is a disk.
      set_signature(c, id);
    }
  }
  ldebug("ata%d: adapter control reg: disable irq = %d", c, ctl(c).control.disable_irq ? 1 : 0);
}

// ------------------------------------------------------ interrupts, status

void kv_hard_drive_c::raise_interrupt(uint8_t c) {
  // The mask is that of the selected drive. A masked interrupt is dropped, not kept for later, and
  // the bus master is not told of it either.
  if (ctl(c).control.disable_irq) {
    ldebug("not raising interrupt {%s}", kind(c));
    return;
  }
  unsigned irq = channels[c].irq;
  ldebug("raising interrupt %d {%s}", irq, kind(c));
  DEV_ide_bmdma_set_irq(c);
  if (irq) DEV_pic_raise_irq(irq);
}

// The common end of a command that fails or is refused: ERR is set with the abort bit 0x04, the
// data phase is closed and the host is interrupted. Callers must return right afterwards without
// setting status bits of their own.
void kv_hard_drive_c::command_aborted(uint8_t c, unsigned command) {
  ldebug("aborting on command 0x%02x {%s}", command, kind(c));
  controller_t &cr = ctl(c);
  cr.current_command = 0;
  cr.status.busy = 0;
  cr.status.drive_ready = 1;
  cr.status.err = 1;
  cr.error_register = 0x04;
  cr.status.drq = 0;
  cr.status.corrected_data = 0;
  cr.buffer_index = 0;
  raise_interrupt(c);
}

// Leaves the values by which software recognises the drive. A CD-ROM drive shows 0x14 in the low
// and 0xEB in the high cylinder register, a disk shows zeros, an empty slot 0xFFFF.
void kv_hard_drive_c::set_signature(uint8_t c, uint8_t id) {
  drive_t &d = channels[c].drives[id];
  controller_t &cr = d.controller;
  cr.head_no = 0;
  cr.sector_count = 1;
  cr.sector_no = 1;
  if (d.device_type == IDE_DISK) {
    cr.cylinder_no = 0;
    channels[c].drive_select = 0;
  } else if (d.device_type == IDE_CDROM) {
    cr.cylinder_no = 0xEB14;
  } else {
    cr.cylinder_no = 0xFFFF;
  }
}

// DMA needs both the PCI chipset option and a bus master device. IDENTIFY and the DMA commands ask
// here, so the guest is not offered a mode that is then refused.
bool kv_hard_drive_c::bmdma_present() {
  kv_param_bool_c *p = SIM ? SIM->get_param_bool("pci.i440fx_support") : nullptr;
  return p && p->get() && DEV_ide_bmdma_present();
}

// ------------------------------------------------------------- addressing

// N: the sectors IDENTIFY advertises.
static uint64_t total_sectors(const device_image_t *img) {
  // The size in bytes has priority over the geometry, so LBA can reach sectors that lie beyond the
  // last whole cylinder.
  if (img->hd_size) return img->hd_size / 512;
  return (uint64_t)img->cylinders * img->heads * img->sectors;
}

// Turns the task file into a sector number without changing it. On failure it returns false and
// leaves *sector untouched; it also fails for a drive without a disk image.
bool kv_hard_drive_c::calculate_logical_address(uint8_t c, int64_t *sector) {
  drive_t &drv = selected(c);
  controller_t &cr = drv.controller;
  device_image_t *img = drv.hdimage;
  if (!img) return false;
  int64_t addr;
  uint64_t bound;
  if (cr.lba_mode) {
    // In 48-bit mode the remembered values supply bits 24 to 47 and the head is not used.
    // Otherwise the head nibble holds bits 24 to 27.
    if (cr.lba48)
      addr = ((int64_t)cr.hob.hcyl << 40) | ((int64_t)cr.hob.lcyl << 32) |
             ((int64_t)cr.hob.sector << 24) | ((int64_t)cr.cylinder_no << 8) | cr.sector_no;
    else
      addr = ((int64_t)cr.head_no << 24) | ((int64_t)cr.cylinder_no << 8) | cr.sector_no;
    bound = total_sectors(img);
  } else {
    // Sector numbers count from 1: sector 0 is no address.
    addr = cr.sector_no == 0 ? -1
                             : ((int64_t)cr.cylinder_no * img->heads + cr.head_no) * img->sectors +
                                   cr.sector_no - 1;
    // With 16 heads and 63 sectors, cylinder 2, head 3, sector 4 is (2 * 16 + 3) * 63 + 4 - 1 =
    // 2208. Head and sector are checked one by one, because a head number too large could still
    // give a sum inside the bound but name another track.
    bound = (uint64_t)img->cylinders * img->heads * img->sectors;
    if (cr.head_no >= img->heads || cr.sector_no > img->sectors) addr = -1;
  }
  if (addr < 0 || (uint64_t)addr >= bound) {
    error("calc_log_addr: out of bounds (%lld/%llu)", (long long)addr, (unsigned long long)bound);
    return false;
  }
  *sector = addr;
  return true;
}

// Steps to the next sector after a successful transfer and counts the one just moved. num_sectors
// is the counter the data phases go by; sector_count is the register the guest can read.
void kv_hard_drive_c::increment_address(uint8_t c) {
  drive_t &drv = selected(c);
  controller_t &cr = drv.controller;
  cr.sector_count--;
  cr.num_sectors--;
  if (cr.lba_mode) {
    int64_t addr = 0;
    // The address is split again into the same registers it was put together from, so a carry runs
    // through the fields: 0x00FFFF + 1 gives sector_no 0 and cylinder_no 0x0100.
    if (!calculate_logical_address(c, &addr)) return;
    addr++;
    if (cr.lba48) {
      cr.hob.hcyl = (uint8_t)(addr >> 40);
      cr.hob.lcyl = (uint8_t)(addr >> 32);
      cr.hob.sector = (uint8_t)(addr >> 24);
    } else {
      cr.head_no = (uint8_t)((addr >> 24) & 0x0F);
    }
    cr.cylinder_no = (uint16_t)(addr >> 8);
    cr.sector_no = (uint8_t)addr;
  } else {
    device_image_t *img = drv.hdimage;
    cr.sector_no++;
    if (cr.sector_no > img->sectors) {
      cr.sector_no = 1;
      cr.head_no++;
      if (cr.head_no >= img->heads) {
        cr.head_no = 0;
        cr.cylinder_no++;
        // Past the end of the disk the cylinder is held at the last one, so the registers never
        // name a cylinder the image does not have.
        if (cr.cylinder_no >= img->cylinders) cr.cylinder_no = (uint16_t)(img->cylinders - 1);
      }
    }
  }
}

// Fixes the address width and the number of sectors at the start of a command. A count of zero
// means the maximum: 256 sectors, or 65536 with 48-bit addressing.
void kv_hard_drive_c::lba48_transform(uint8_t c, bool lba48) {
  controller_t &cr = ctl(c);
  cr.lba48 = lba48;
  if (lba48) {
    cr.num_sectors = cr.hob.nsector * 256u + cr.sector_count;
    if (cr.num_sectors == 0) cr.num_sectors = 65536;
  } else {
    cr.num_sectors = cr.sector_count ? cr.sector_count : 256;
  }
}

bool kv_hard_drive_c::ide_read_sector(uint8_t c, uint8_t *buffer, uint32_t buffer_size) {
  return transfer_sectors(c, buffer, buffer_size, false);
}

bool kv_hard_drive_c::ide_write_sector(uint8_t c, uint8_t *buffer, uint32_t buffer_size) {
  return transfer_sectors(c, buffer, buffer_size, true);
}

// buffer_size / 512 sectors from the task-file address on; a failure aborts
// the command.
bool kv_hard_drive_c::transfer_sectors(uint8_t c, uint8_t *buffer, uint32_t buffer_size,
                                       bool write) {
  drive_t &drv = selected(c);
  controller_t &cr = drv.controller;
  uint8_t *p = buffer;
  // Each sector is located, moved and only then stepped over. If one fails, the earlier ones stay
  // transferred and the task file still names the one that failed, which tells the host where it
  // stopped.
  for (uint32_t n = buffer_size / 512; n > 0; n--) {
    int64_t sector = 0;
    if (!calculate_logical_address(c, &sector)) {
      if (write)
        error("ide_write_sector() reached invalid sector %lu, aborting", (unsigned long)sector);
      else
        error("ide_read_sector() reached invalid sector %lu, aborting", (unsigned long)sector);
      command_aborted(c, cr.current_command);
      return false;
    }
    unsigned long at = (unsigned long)(sector * 512);
    bool ok = drv.hdimage->lseek(sector * 512, SEEK_SET) >= 0;
    if (!ok) {
      if (write)
        error("could not lseek() hard drive image file at byte %lu", at);
      else
        error("could not lseek() hard drive image file");
    } else {
      iolight_on(drv, write);
      // A short transfer counts as a failure just like an error return: only 512 bytes will do.
      ok = (write ? drv.hdimage->write(p, 512) : drv.hdimage->read(p, 512)) == 512;
      if (!ok && write) error("could not write() hard drive image file at byte %lu", at);
      if (!ok && !write) error("could not read() hard drive image file at byte %lu", at);
    }
    if (!ok) {
      command_aborted(c, cr.current_command);
      return false;
    }
    increment_address(c);
    p += 512;
  }
  return true;
}

// --------------------------------------------------------------- commands

void kv_hard_drive_c::exec_command(uint8_t c, uint8_t value, uint32_t address) {
  channel_t &ch = channels[c];
  // A command for a missing slave is dropped without an interrupt or a status change; such a drive
  // reads status 0.
  if (ch.drive_select == 1 && ch.drives[1].device_type == IDE_NONE) return;
  // A new command also acknowledges an interrupt still pending from the one before it.
  if (ch.irq) DEV_pic_lower_irq(ch.irq);
  drive_t &drv = selected(c);
  controller_t &cr = drv.controller;
  if (cr.status.busy) {
    error("ata%d: command 0x%02x sent, controller BSY bit set", c, value);
    return;
  }
  cr.status.err = 0;
  uint8_t d = (uint8_t)ch.drive_select;
  bool disk = drv.device_type == IDE_DISK;
  bool cdrom = drv.device_type == IDE_CDROM;
  // The whole range 0x10 to 0x1F is one command, whose low digit once gave the step rate, so it is
  // handled ahead of the tables and the switch.
  if (value >= 0x10 && value <= 0x1F) {
    if (refuse_non_disk(c, 0x10, "calibrate drive")) return;
    cr.error_register = 0;
    cr.cylinder_no = 0;
    cr.status.busy = 0;
    cr.status.drive_ready = 1;
    cr.status.seek_complete = 1;
    cr.status.drq = 0;
    raise_interrupt(c);
    return;
  }
  // This comes before the switch so that the table decides; see there before adding a case.
  const char *refused = kv_ata_refused_name(value);
  if (refused) {
    error("%s", refused);
    command_aborted(c, value);
    return;
  }
  switch (value) {
    case 0x08:
      if (!cdrom) {
        ldebug("ATAPI Device Reset on non-cd device");
        command_aborted(c, value);
        return;
      }
      // The device reset restores the signature and ends without an interrupt, so the host has to
      // poll the status.
      set_signature(c, d);
      cr.error_register &= 0x7F;
      cr.status.write_fault = 0;
      cr.status.drq = 0;
      cr.status.corrected_data = 0;
      cr.status.busy = 0;
      return;
    case 0x20:
    case 0x21:
    case 0x24:
    case 0xC4:
    case 0x29:
      if (refuse_non_disk(c, value, "read sectors")) return;
      pio_read_setup(c, value, value == 0x24 || value == 0x29);
      return;
    case 0x30:
    case 0x34:
    case 0xC5:
    case 0x39:
      if (refuse_non_disk(c, value, "write sectors")) return;
      pio_write_setup(c, value, value == 0x34 || value == 0x39);
      return;
    case 0x40:
    case 0x41:
    case 0x42:
      if (refuse_non_disk(c, value, "read verify")) return;
      lba48_transform(c, value == 0x42);
      info("ata%d-%d: verify command : 0x%02x !", c, d, value);
      cr.status.busy = 0;
      cr.status.drive_ready = 1;
      cr.status.drq = 0;
      raise_interrupt(c);
      return;
    case 0x70: {
      if (!disk) {
        info("write cmd 0x70 (SEEK) not supported for non-disk");
        command_aborted(c, value);
        return;
      }
      ldebug("write cmd 0x70 (SEEK) executing");
      // A 28-bit command: the width of the command before it does not apply.
      cr.lba48 = false;
      int64_t sector = 0;
      if (calculate_logical_address(c, &sector)) {
        command_ready(cr, false);
        ldebug("ata%d-%d: SEEK completed (IRQ %sabled)", c, d,
               cr.control.disable_irq ? "dis" : "en");
        raise_interrupt(c);
      } else {
        error("initial seek to sector %lu out of bounds, aborting", (unsigned long)sector);
        command_aborted(c, value);
      }
      return;
    }
    case 0x90:
      set_signature(c, d);
      cr.error_register = 0x01;
      cr.status.drq = 0;
      raise_interrupt(c);
      return;
    case 0x91:
      if (refuse_non_disk(c, value, "initialize drive parameters")) return;
      init_drive_params(c);
      return;
    case 0xA0: packet_command(c); return;
    case 0xA1: identify_packet(c); return;
    case 0xA2:
      if (cdrom) panic("ATAPI SERVICE not implemented");
      command_aborted(c, value);
      return;
    case 0xC6: {
      if (!disk) {
        info("set multiple mode issued to non-disk");
        command_aborted(c, value);
        return;
      }
      uint8_t n = cr.sector_count;
      // A power of two has a single bit set, so n & (n - 1) is zero: 8 & 7 is 0 and passes, 12 &
      // 11 is 8 and is aborted. Zero is tested apart because the bit test would let it through.
      if (n == 0 || n > KV_ATA_MAX_MULTIPLE || (n & (n - 1))) {
        command_aborted(c, value);
        return;
      }
      ldebug("set multiple mode: sectors=%d", n);
      cr.multiple_sectors = n;
      cr.status.busy = 0;
      cr.status.drive_ready = 1;
      cr.status.write_fault = 0;
      cr.status.drq = 0;
      raise_interrupt(c);
      return;
    }
    case 0xC8:
    case 0x25:
    case 0xCA:
    case 0x35: {
      bool read = value == 0xC8 || value == 0x25;
      // Without a bus master nobody would fetch the data, and the drive would wait with DRQ set.
      if (!disk || !bmdma_present()) {
        if (read)
          error("write cmd 0x%02x (READ DMA) not supported", value);
        else
          error("write cmd 0x%02x (WRITE DMA) not supported", value);
        command_aborted(c, value);
        return;
      }
      dma_setup(c, value, value == 0x25 || value == 0x35);
      return;
    }
    case 0xE0:
    case 0xE1:
    case 0xE7:
    case 0xEA:
    case 0xE5:
      cr.status.busy = 0;
      cr.status.drive_ready = 1;
      cr.status.write_fault = 0;
      cr.status.drq = 0;
      // 0xFF is the ATA answer for a drive that is active or idle. The other commands in this
      // group need no work and just report success.
      if (value == 0xE5) cr.sector_count = 0xFF;
      raise_interrupt(c);
      return;
    case 0xEC:
      if (drv.device_type == IDE_NONE) {
        info("disk ata%d-%d not present, aborting", c, d);
        command_aborted(c, value);
        return;
      }
      if (cdrom) {
        // A packet device answers this command with an abort, but first shows its signature. The
        // guest recognises it and sends 0xA1 instead.
        set_signature(c, d);
        command_aborted(c, value);
        return;
      }
      ldebug("Drive ID Command issued : 0xec ");
      // The block is built once and reused until something clears identify_set, as a change of the
      // transfer mode does.
      if (!drv.identify_set) identify_drive(c);
      send_identify(c, 0xEC);
      return;
    case 0xEF: set_features(c); return;
    default:
      error("IO write to 0x%04x: unknown command 0x%02x", address, value);
      command_aborted(c, value);
      return;
  }
}

// A disk command sent to another kind of drive is aborted.
bool kv_hard_drive_c::refuse_non_disk(uint8_t c, uint8_t code, const char *what) {
  // Returns true when the command has been dealt with, so callers simply return. The abort has
  // raised its interrupt by then.
  if (selected(c).device_type == IDE_DISK) return false;
  info("ata%d-%d: %s issued to non-disk", c, channels[c].drive_select, what);
  command_aborted(c, code);
  return true;
}

// The built IDENTIFY data in the buffer, low byte first, for the data port.
void kv_hard_drive_c::send_identify(uint8_t c, uint8_t code) {
  drive_t &drv = selected(c);
  controller_t &cr = drv.controller;
  cr.current_command = code;
  // This also rewinds buffer_index, so the data port begins at the first word.
  command_ready(cr, true);
  for (unsigned i = 0; i < 256; i++) {
    cr.buffer[i * 2] = (uint8_t)drv.id_drive[i];
    cr.buffer[i * 2 + 1] = (uint8_t)(drv.id_drive[i] >> 8);
  }
  raise_interrupt(c);
}

// One sector a data phase, or as many as the multiple mode allows; false
// when the command was aborted.
bool kv_hard_drive_c::pio_transfer_setup(uint8_t c, uint8_t code, bool lba48) {
  controller_t &cr = ctl(c);
  // The sector count must be known before the block size is worked out from it.
  lba48_transform(c, lba48);
  cr.buffer_size = 512;
  if (is_multiple(code)) {
    // Multiple commands need a block size set by 0xC6 first; a reset clears it, after which they
    // are aborted until it is set again.
    if (cr.multiple_sectors == 0) {
      command_aborted(c, code);
      return false;
    }
    uint32_t n = cr.multiple_sectors < cr.num_sectors ? cr.multiple_sectors : cr.num_sectors;
    cr.buffer_size = n * 512;
  }
  // Set before the first sector moves, because the data port and the abort path both go by it.
  cr.current_command = code;
  return true;
}

void kv_hard_drive_c::pio_read_setup(uint8_t c, uint8_t code, bool lba48) {
  controller_t &cr = ctl(c);
  if (!cr.lba_mode && cr.head_no == 0 && cr.cylinder_no == 0 && cr.sector_no == 0) {
    info("ata%d-%d: : read from 0/0/0, aborting command", c, channels[c].drive_select);
    command_aborted(c, code);
    return;
  }
  // The first block is read from the image before the host is told anything, so DRQ and the
  // interrupt come only with data in the buffer. If either step fails, the command is already
  // aborted.
  if (!pio_transfer_setup(c, code, lba48)) return;
  if (!ide_read_sector(c, cr.buffer, cr.buffer_size)) return;
  command_ready(cr, true);
  raise_interrupt(c);
}

void kv_hard_drive_c::pio_write_setup(uint8_t c, uint8_t code, bool lba48) {
  controller_t &cr = ctl(c);
  if (!pio_transfer_setup(c, code, lba48)) return;
  cr.error_register = 0;
  cr.status.busy = 0;
  cr.status.seek_complete = 1;
  // DRQ invites the first block but no interrupt is raised: the host polls for it, and interrupts
  // follow once write_data_done has stored a block.
  cr.status.drq = 1;
  cr.buffer_index = 0;
}

// Moves no data and raises no interrupt. The bus master calls the bmdma_ methods for the sectors
// and bmdma_complete for the end, and they recognise the command by current_command.
void kv_hard_drive_c::dma_setup(uint8_t c, uint8_t code, bool lba48) {
  controller_t &cr = ctl(c);
  lba48_transform(c, lba48);
  cr.status.drive_ready = 1;
  cr.status.seek_complete = 1;
  cr.status.drq = 1;
  cr.current_command = code;
}

void kv_hard_drive_c::init_drive_params(uint8_t c) {
  drive_t &drv = selected(c);
  controller_t &cr = drv.controller;
  uint8_t d = (uint8_t)channels[c].drive_select;
  ldebug("ata%d-%d: init drive params: sec=%u, drive sel=%u, head=%u", c, d, cr.sector_count, d,
         cr.head_no);
  // The command is only compared with the image; no other logical geometry is taken over. The
  // sectors per track must match, and the head register holds the highest head number, so 15 for
  // 16 heads.
  if (cr.sector_count != drv.hdimage->sectors) {
    error("ata%d-%d: init drive params: logical sector count %d not supported", c, d,
          cr.sector_count);
    command_aborted(c, 0x91);
    return;
  }
  if (cr.head_no == 0) {
    error("ata%d-%d: init drive params: max. logical head number 0 not supported", c, d);
  } else if (cr.head_no != drv.hdimage->heads - 1) {
    error("ata%d-%d: init drive params: max. logical head number %d not supported", c, d,
          cr.head_no);
    command_aborted(c, 0x91);
    return;
  }
  cr.status.busy = 0;
  cr.status.drive_ready = 1;
  cr.status.drq = 0;
  raise_interrupt(c);
}

void kv_hard_drive_c::set_features(uint8_t c) {
  drive_t &drv = selected(c);
  controller_t &cr = drv.controller;
  uint8_t d = (uint8_t)channels[c].drive_select;
  switch (cr.features) {
    case 0x03: {
      uint8_t mode = cr.sector_count;
      // The mode byte holds the kind in its upper five bits and the number in the lower three.
      // 0x42 is kind 8, number 2, that is Ultra DMA mode 2, kept as the bit 1 << 2 = 4.
      uint8_t type = mode >> 3;
      uint8_t n = mode & 7;
      switch (type) {
        case 0:
        case 1:
          info("ata%d-%d: set transfer mode to PIO", c, d);
          cr.mdma_mode = 0;
          cr.udma_mode = 0;
          break;
        case 4:
          info("ata%d-%d: set transfer mode to MDMA%d", c, d, n);
          cr.udma_mode = 0;
          cr.mdma_mode = (uint8_t)(1 << n);
          break;
        case 8:
          cr.mdma_mode = 0;
          cr.udma_mode = (uint8_t)(1 << n);
          break;
        default:
          error("ata%d-%d: unknown transfer mode type 0x%02x", c, d, type);
          drv.identify_set = false;
          command_aborted(c, 0xEF);
          return;
      }
      // Words 63 and 88 of the IDENTIFY data carry the selected mode, so the block must be built
      // again.
      drv.identify_set = false;
      cr.status.drive_ready = 1;
      cr.status.seek_complete = 1;
      raise_interrupt(c);
      return;
    }
    case 0x02:
    case 0x55:
    case 0x66:
    case 0x82:
    case 0xAA:
    case 0xCC:
      info("ata%d-%d: SET FEATURES subcommand 0x%02x not supported, but returning success", c, d,
           cr.features);
      cr.status.drive_ready = 1;
      cr.status.seek_complete = 1;
      raise_interrupt(c);
      return;
    default:
      error("ata%d-%d: SET FEATURES with unknown subcommand: 0x%02x", c, d, cr.features);
      command_aborted(c, 0xEF);
      return;
  }
}

// Fills the 256 words that describe the disk. Words left out stay 0, which reads as "not
// supported" or "not reported".
void kv_hard_drive_c::identify_drive(uint8_t c) {
  drive_t &drv = selected(c);
  controller_t &cr = drv.controller;
  device_image_t *img = drv.hdimage;
  uint16_t *w = drv.id_drive;
  memset(w, 0, sizeof(drv.id_drive));
  uint32_t cyl = img->cylinders, hds = img->heads, sec = img->sectors;
  uint32_t p = (uint32_t)((uint64_t)cyl * hds * sec);
  uint64_t n = total_sectors(img);
  bool dma = bmdma_present();
  w[0] = 0x0040;
  // The geometry words stop at 16383 cylinders, as is usual for larger disks; their full size is
  // in the LBA words 60, 61 and 100 to 103.
  w[1] = (uint16_t)(cyl > 16383 ? 16383 : cyl);
  w[3] = (uint16_t)hds;
  w[4] = (uint16_t)(sec * 512);
  w[5] = 512;
  w[6] = (uint16_t)sec;
  char serial[21];
  memcpy(serial, "KVHD00000           ", 21);
  // Makes the serial number differ from drive to drive: the slave on channel 0 reads KVHD00012.
  serial[7] = (char)('1' + c);
  serial[8] = (char)('1' + channels[c].drive_select);
  put_id_string(&w[10], serial, 20);
  w[20] = 3;
  w[21] = 512;
  w[22] = 4;
  put_id_string(&w[27], drv.model_no, 40);
  w[47] = 0x0010;
  w[48] = 1;
  w[49] = dma ? 0x0300 : 0x0200;
  w[51] = 0x0200;
  w[52] = 0x0200;
  w[53] = 7;
  w[54] = w[1];
  w[55] = (uint16_t)hds;
  w[56] = (uint16_t)sec;
  w[57] = (uint16_t)p;
  w[58] = (uint16_t)(p >> 16);
  // The bit 0x0100 marks the setting as valid, so 16 sectors read as 0x0110, and 0 says that
  // multiple mode is off.
  w[59] = cr.multiple_sectors ? (uint16_t)(0x0100 + cr.multiple_sectors) : 0;
  w[60] = (uint16_t)n;
  w[61] = (uint16_t)(n >> 16);
  w[63] = dma ? (uint16_t)((cr.mdma_mode << 8) | 0x0007) : 0;
  w[65] = w[66] = w[67] = w[68] = 120;
  w[80] = 0x007E;
  w[82] = 0x4000;
  w[83] = 0x7400;
  w[84] = 0x4000;
  w[85] = 0x4000;
  w[86] = 0x7400;
  w[87] = 0x4000;
  // The low byte lists the supported modes 0 to 5, the high byte the selected one. With mode 2
  // selected the word is 0x043F; without a bus master it is 0.
  w[88] = dma ? (uint16_t)((cr.udma_mode << 8) | 0x003F) : 0;
  w[93] = 0x6001;
  w[100] = (uint16_t)n;
  w[101] = (uint16_t)(n >> 16);
  w[102] = (uint16_t)(n >> 32);
  w[103] = (uint16_t)(n >> 48);
  drv.identify_set = true;
}

// --------------------------------------------------------------- bus master

bool kv_hard_drive_c::bmdma_read_sector(uint8_t channel, uint8_t *buffer,
                                        uint32_t *sector_size) {
  if (channel >= KV_MAX_ATA_CHANNELS) return false;
  controller_t &cr = ctl(channel);
  if (cr.current_command == 0xC8 || cr.current_command == 0x25) {
    // A PRD table longer than the command must not read on past its sectors.
    if (cr.num_sectors == 0) {
      error("DMA read past the last sector of the command");
      command_aborted(channel, cr.current_command);
      return false;
    }
    *sector_size = 512;
    return ide_read_sector(channel, buffer, 512);
  }
  if (cr.current_command == 0xA0) return packet_dma_read(channel, buffer, sector_size);
  error("DMA read not active");
  command_aborted(channel, cr.current_command);
  return false;
}

// The counterpart for writes, always 512 bytes a call. Only the two DMA write commands are
// accepted; packet commands have no path here.
bool kv_hard_drive_c::bmdma_write_sector(uint8_t channel, uint8_t *buffer) {
  if (channel >= KV_MAX_ATA_CHANNELS) return false;
  controller_t &cr = ctl(channel);
  if (cr.current_command == 0xCA || cr.current_command == 0x35) {
    if (cr.num_sectors == 0) {
      error("DMA write past the last sector of the command");
      command_aborted(channel, cr.current_command);
      return false;
    }
    return ide_write_sector(channel, buffer, 512);
  }
  error("DMA write not active");
  command_aborted(channel, cr.current_command);
  return false;
}

// Called when the transfer is over. This raises the completion interrupt, which dma_setup and the
// sector methods leave out on success.
void kv_hard_drive_c::bmdma_complete(uint8_t channel) {
  if (channel >= KV_MAX_ATA_CHANNELS) return;
  drive_t &drv = selected(channel);
  controller_t &cr = drv.controller;
  // A PRD table that ends before the command's sectors is no success.
  if (drv.device_type == IDE_DISK && cr.num_sectors != 0) {
    error("DMA transfer ended with %u sectors left", cr.num_sectors);
    command_aborted(channel, cr.current_command);
    return;
  }
  cr.status.busy = 0;
  cr.status.drive_ready = 1;
  cr.status.drq = 0;
  cr.status.err = 0;
  if (drv.device_type == IDE_CDROM) {
    // Both bits set mark the status phase of a packet command: the data is through and the host
    // should read the result.
    cr.interrupt_reason.i_o = 1;
    cr.interrupt_reason.c_d = 1;
    cr.interrupt_reason.rel = 0;
  } else {
    cr.status.write_fault = 0;
    cr.status.seek_complete = 1;
    cr.status.corrected_data = 0;
  }
  raise_interrupt(channel);
}
