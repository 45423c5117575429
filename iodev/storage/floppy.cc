// The floppy disk controller.
#include "iodev/storage/floppy.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "config.h"
#include "gui/gui.h"
#include "gui/paramtree.h"
#include "gui/save_restore.h"
#include "gui/siminterface.h"
#include "iodev/storage/hdimage.h"
#include "iodev/storage/vvfat.h"
#include "kv_main.h"

// Emulates the floppy disk controller behind ports 0x3F2 to 0x3F7, with IRQ 6 and DMA channel 2.
// Bytes written to port 0x3F5 collect in s.command until floppy_command runs them, and the outcome
// comes back through s.result on the same port. Between those phases the timer stands in for
// mechanical delay: s.pending_command tells timer() what to finish, and sector data passes through
// s.floppy_buffer one byte per DMA or port access. Commands copy their drive number into the low
// bits of s.DOR, where the timer and transfer callbacks look it up. Media are image files, virtual
// FAT folders or host devices, opened by evaluate_media and driven by the parameter handlers.
kv_floppy_ctrl_c *theFloppyController = nullptr;

// Each row gives id, tracks, heads, sectors per track, total sectors and a mask of the drive types
// that accept the medium. The total is the product of the three before it: 80 x 2 x 18 = 2880 for
// the 1.44M row. A mask bit is numbered devtype - 1, as init() builds s.device_type, so a row must
// keep both rules.
const floppy_type_t floppy_type[] = {
    {KV_FLOPPY_160K, 40, 1, 8, 320, 0x03},   {KV_FLOPPY_180K, 40, 1, 9, 360, 0x03},
    {KV_FLOPPY_320K, 40, 2, 8, 640, 0x03},   {KV_FLOPPY_360K, 40, 2, 9, 720, 0x03},
    {KV_FLOPPY_720K, 80, 2, 9, 1440, 0x1F},  {KV_FLOPPY_1_2, 80, 2, 15, 2400, 0x02},
    {KV_FLOPPY_1_44, 80, 2, 18, 2880, 0x18}, {KV_FLOPPY_2_88, 80, 2, 36, 5760, 0x10},
};
const unsigned floppy_type_count = sizeof(floppy_type) / sizeof(floppy_type[0]);

// Data rates in kbit/s, indexed by the two-bit s.data_rate. step_delay divides by an entry, so
// none may be zero. A hardware reset selects index 2, which is 250.
const uint16_t drate_in_k[4] = {500, 300, 250, 1000};

namespace {

// Where a saved state keeps the journal of drive i's virtual FAT floppy.
std::string journal_in(const char *folder, unsigned i) {
  // init() and save_journals both build the name here, so a save and a later restore agree on it;
  // drive 0 gives "<folder>/fd0.journal".
  return std::string(folder) + "/fd" + std::to_string(i) + ".journal";
}

// Main status register bits: MRQ says the controller is ready for a byte on port 0x3F5, DIO that
// the byte goes to the guest, NDMA that transfers run without DMA, BUSY that a command is under
// way. The low four bits mark a seeking drive each.
const uint8_t FD_MS_MRQ = 0x80;
const uint8_t FD_MS_DIO = 0x40;
const uint8_t FD_MS_NDMA = 0x20;
const uint8_t FD_MS_BUSY = 0x10;
const unsigned FDC_IRQ = 6;
const unsigned FDC_DMA = 2;
const char *const FDC_NAME = "Floppy Drive";

bool is_read_command(uint8_t c) { return c == 0x46 || c == 0x66 || c == 0xC6 || c == 0xE6; }
bool is_write_command(uint8_t c) { return c == 0x45 || c == 0xC5; }
// These commands end with the seven-byte result and an interrupt in enter_result_phase, so a new
// opcode listed here gets both.
bool is_data_command(uint8_t c) {
  return is_read_command(c) || is_write_command(c) || c == 0x4A || c == 0x4D;
}

// The length counts the opcode byte itself. A length of 1 makes write() run the command at once,
// and that is also how an unknown opcode reaches the default case of floppy_command and gets its
// 0x80 answer without waiting for parameters.
uint8_t command_length(uint8_t c) {
  switch (c) {
    case 0x03: return 3;
    case 0x04: return 2;
    case 0x07: return 2;
    case 0x08: return 1;
    case 0x0E: return 1;
    case 0x0F: return 3;
    case 0x10: return 1;
    case 0x12: return 2;
    case 0x13: return 4;
    case 0x14: return 1;
    case 0x94: return 1;
    case 0x45: case 0xC5: case 0x46: case 0x66: case 0xC6: case 0xE6: return 9;
    case 0x4A: return 2;
    case 0x4D: return 6;
    default: return 1;  // 0x18 and the invalid opcodes
  }
}

const floppy_type_t *find_type(unsigned id) {
  for (unsigned i = 0; i < floppy_type_count; i++)
    if (floppy_type[i].id == id) return &floppy_type[i];
  return nullptr;
}

// Yields null without a simulator interface, and the helpers below turn a missing list or
// parameter into a default: drive_value gives 0, drive_path gives "none", and set_drive_value does
// nothing.
kv_list_c *drive_list(unsigned drive) {
  char path[16];
  snprintf(path, sizeof(path), "floppy.%u", drive);
  return SIM ? (kv_list_c *)SIM->get_param(path) : nullptr;
}

kv_param_num_c *drive_num(unsigned drive, const char *name) {
  kv_list_c *base = drive_list(drive);
  return base ? SIM->get_param_num(name, base) : nullptr;
}

int64_t drive_value(unsigned drive, const char *name) {
  kv_param_num_c *p = drive_num(drive, name);
  return p ? p->get() : 0;
}

void set_drive_value(unsigned drive, const char *name, int64_t v) {
  kv_param_num_c *p = drive_num(drive, name);
  if (p) p->set(v);
}

const char *drive_path(unsigned drive) {
  kv_list_c *base = drive_list(drive);
  kv_param_string_c *p = base ? SIM->get_param_string("path", base) : nullptr;
  return p ? p->getptr() : "none";
}

}  // namespace

// Asks the Linux floppy driver for the geometry now in force. *geom is left untouched on failure,
// so the caller must fill in its own values then.
bool kv_host_floppy_geometry(int fd, kv_host_floppy_geometry_t *geom) {
  struct floppy_struct fs;
  memset(&fs, 0, sizeof(fs));
  if (ioctl(fd, FDGETPRM, &fs) != 0) return false;
  geom->sectors_per_track = fs.sect;
  geom->sectors = fs.size;
  geom->tracks = fs.track;
  geom->heads = fs.head;
  return true;
}

// ------------------------------------------------------------ plugin

int libfloppy_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  // A second call keeps the existing controller, since the DMA callbacks and parameter handlers
  // reach the device through this one pointer.
  if (theFloppyController) return 0;
  theFloppyController = new kv_floppy_ctrl_c();
  kv_devices.pluginFloppyDevice = theFloppyController;
  pluginRegisterDeviceDevmodel(plugin, type, theFloppyController, "floppy");
  return 0;
}

void libfloppy_LTX_plugin_fini() {
  if (!theFloppyController) return;
  // The destructor sets theFloppyController back to null, so calling this twice is harmless.
  delete theFloppyController;
}

kv_floppy_ctrl_c::kv_floppy_ctrl_c() : logfunctions() {
  put("FDD");
  memset(&s, 0, sizeof(s));
  // Zero is a valid file descriptor, so after the memset each drive needs -1; otherwise the first
  // close_media would close descriptor 0.
  for (auto &m : s.media) m.fd = -1;
  // 10000 marks a timer that is not registered yet: start_timer does nothing while it stands, and
  // init() registers a timer only then.
  s.floppy_timer_index = 10000;
  s.statusbar_id[0] = s.statusbar_id[1] = -1;
}

// Undoes the outside links as well as closing the media: the journal listener is dropped, and the
// device pointer goes back to the stub so later calls through it do not reach a deleted object.
// With theFloppyController cleared, the static DMA callbacks and parameter handlers turn into
// no-ops.
kv_floppy_ctrl_c::~kv_floppy_ctrl_c() {
  for (auto &m : s.media) close_media(&m);
  kv_sr_remove_folder_listeners(this);
  if (kv_devices.pluginFloppyDevice == this) kv_devices.pluginFloppyDevice = &kv_devices.stubFloppy;
  if (theFloppyController == this) theFloppyController = nullptr;
  ldebug("Exit");
}

// ------------------------------------------------------------ life cycle

void kv_floppy_ctrl_c::init() {
  ldebug("Init $Id$");
  DEV_dma_register_8bit_channel(FDC_DMA, dma_read, dma_write, FDC_NAME);
  DEV_register_irq(FDC_IRQ, FDC_NAME);
  for (unsigned addr = 0x3F2; addr <= 0x3F7; addr++) {
    DEV_register_ioread_handler(this, read_handler, addr, FDC_NAME, 1);
    DEV_register_iowrite_handler(this, write_handler, addr, FDC_NAME, 1);
  }

  // Every slot starts closed and empty, so a repeated init() leaks no descriptor and keeps no
  // geometry from the previous configuration. Only the first two slots are configured below.
  for (unsigned i = 0; i < KV_FDC_MAX_DRIVES; i++) {
    close_media(&s.media[i]);
    s.media[i].type = KV_FLOPPY_NONE;
    s.media[i].sectors_per_track = s.media[i].sectors = s.media[i].tracks = 0;
    s.media[i].heads = 0;
    s.media_present[i] = 0;
    s.device_type[i] = 0;
  }
  s.num_supported_floppies = 0;

  // A restored machine's virtual FAT floppies start from the journals its
  // save kept.
  kv_param_bool_c *restoring = SIM ? SIM->get_param_bool("general.restore") : nullptr;
  kv_param_string_c *folder = SIM ? SIM->get_param_string("general.restore_path") : nullptr;
  const bool restore = restoring && restoring->get() && folder && folder->getptr()[0];
  uint8_t devtypes[2] = {0, 0};
  for (unsigned i = 0; i < 2; i++) {
    int64_t devtype = drive_value(i, "devtype");
    if (devtype < KV_FDD_NONE || devtype > KV_FDD_350ED) devtype = KV_FDD_NONE;
    devtypes[i] = (uint8_t)devtype;
    if (devtype != KV_FDD_NONE) {
      s.num_supported_floppies++;
      // One bit per drive type, matched against drive_mask in floppy_type. A drive type of 4
      // becomes 1 << 3 = 0x08. Zero means no drive, which the commands and floppy_xfer test for.
      s.device_type[i] = (uint8_t)(1u << (devtype - 1));
      s.statusbar_id[i] = kv_gui ? kv_gui->register_statusitem(i == 0 ? " A: " : " B: ") : -1;
    }
    int64_t type = drive_value(i, "type");
    if (type != KV_FLOPPY_NONE && drive_value(i, "status")) {
      s.media[i].write_protected = drive_value(i, "readonly") != 0;
      std::string saved = restore ? journal_in(folder->getptr(), i) : std::string();
      // A journal that is absent or unreadable is dropped here, so the drive then starts from its
      // folder alone.
      if (!saved.empty() && access(saved.c_str(), R_OK) != 0) saved.clear();
      bool unopened = false;
      if (evaluate_media(s.device_type[i], (uint8_t)type, drive_path(i), &s.media[i],
                         saved.empty() ? nullptr : saved.c_str(), &unopened)) {
        s.media_present[i] = 1;
        report_media(i, drive_path(i));
        // evaluate_media may have fallen back to read-only access, and the parameter is brought in
        // line with what was opened.
        if (s.media[i].write_protected) set_drive_value(i, "readonly", 1);
      } else {
        // A drive with no path named stays empty; a named image that does
        // not open stops the start.
        if (unopened && drive_path(i)[0])
          kv_image_unopened(this, "fd%u: could not open floppy image '%s'", i, drive_path(i));
        set_drive_value(i, "status", 0);
      }
    }
  }

  // CMOS register 0x10 holds the type of drive A in the high nibble and of drive B in the low one;
  // types 4 and 2 give 0x42.
  DEV_cmos_set_reg(0x10, (uint32_t)((devtypes[0] << 4) | devtypes[1]));
  // The mask 0x3E clears bit 0 and bits 6-7 of the equipment byte and keeps the rest. Bit 0 then
  // says that a floppy drive exists and bits 6-7 hold the number of drives less one, so two drives
  // add 0x41.
  uint32_t equip = DEV_cmos_get_reg(0x14) & 0x3E;
  if (s.num_supported_floppies > 0) equip |= 0x01 | ((s.num_supported_floppies - 1) << 6);
  DEV_cmos_set_reg(0x14, equip);

  kv_sr_add_folder_listener(this, save_journals);
  if (s.floppy_timer_index == 10000)
    s.floppy_timer_index = DEV_register_timer(this, timer_handler, 250, 0, 0, "floppy");
  s.main_status_reg &= (uint8_t)~FD_MS_NDMA;
  s.SRT = s.HUT = s.HLT = 0;

  // The handlers are attached last, so on a first init() the set_drive_value calls above do not
  // run back into set_media_status while the drives are still being set up.
  for (unsigned i = 0; i < 2; i++) {
    kv_list_c *base = drive_list(i);
    if (!base) continue;
    kv_param_string_c *path = SIM->get_param_string("path", base);
    if (path) {
      path->set_handler(param_string_handler);
      path->set_runtime_param(1);
    }
    static const char *const nums[] = {"readonly", "status"};
    for (const char *n : nums) {
      kv_param_num_c *p = SIM->get_param_num(n, base);
      if (!p) continue;
      p->set_handler(param_handler);
      p->set_runtime_param(1);
    }
  }
}

// A hardware reset restores all registers and sets the disk-change bit of each drive. A software
// reset leaves DOR and the data rate alone, and keeps config and pretrk if the guest has set the
// lock. Both end in the idle phase with the status at MRQ alone, because main_status_reg was
// cleared first.
void kv_floppy_ctrl_c::reset(unsigned type) {
  s.pending_irq = 0;
  s.reset_sensei = 0;
  s.main_status_reg = 0;
  s.status_reg0 = s.status_reg1 = s.status_reg2 = s.status_reg3 = 0;
  s.perp_mode = 0;
  for (unsigned i = 0; i < KV_FDC_MAX_DRIVES; i++) {
    s.cylinder[i] = s.head[i] = s.sector[i] = s.eot[i] = 0;
  }
  if (type == KV_RESET_HARDWARE) {
    for (unsigned i = 0; i < KV_FDC_MAX_DRIVES; i++) s.DIR[i] |= 0x80;
    s.DOR = 0x0C;
    s.data_rate = 2;
    s.lock = 0;
    s.config = 0;
    s.pretrk = 0;
  } else {
    info("controller reset in software");
    if (!s.lock) {
      s.config = 0;
      s.pretrk = 0;
    }
  }
  DEV_pic_lower_irq(FDC_IRQ);
  // Only a device that registered the channel may drop its request.
  set_drq(false);
  enter_idle_phase();
}

// The shadow parameters are given the addresses of fields in s, so s must outlive them. Registers,
// command and result bytes, the sector buffer and the head positions are listed; open descriptors
// and the media geometry are not, and come from evaluate_media.
void kv_floppy_ctrl_c::register_state() {
  if (!SIM) return;
  kv_list_c *root = SIM->get_kavro_root();
  if (!root) return;
  kv_list_c *list = new kv_list_c(root, "floppy", "Floppy State", 36);
  new kv_shadow_num_c(list, "data_rate", &s.data_rate);
  kv_list_c *command = new kv_list_c(list, "command", 10);
  kv_list_c *result = nullptr;
  for (int i = 0; i < 10; i++) {
    char name[4];
    snprintf(name, sizeof(name), "%d", i);
    new kv_shadow_num_c(command, name, &s.command[i], 16);
  }
  new kv_shadow_num_c(list, "command_index", &s.command_index);
  new kv_shadow_num_c(list, "command_size", &s.command_size);
  new kv_shadow_bool_c(list, "command_complete", &s.command_complete);
  new kv_shadow_num_c(list, "pending_command", &s.pending_command, 16);
  new kv_shadow_bool_c(list, "multi_track", &s.multi_track);
  new kv_shadow_bool_c(list, "pending_irq", &s.pending_irq);
  new kv_shadow_num_c(list, "reset_sensei", &s.reset_sensei);
  new kv_shadow_num_c(list, "format_count", &s.format_count);
  new kv_shadow_num_c(list, "format_fillbyte", &s.format_fillbyte, 16);
  result = new kv_list_c(list, "result", 10);
  for (int i = 0; i < 10; i++) {
    char name[4];
    snprintf(name, sizeof(name), "%d", i);
    new kv_shadow_num_c(result, name, &s.result[i], 16);
  }
  new kv_shadow_num_c(list, "result_index", &s.result_index);
  new kv_shadow_num_c(list, "result_size", &s.result_size);
  new kv_shadow_num_c(list, "DOR", &s.DOR, 16);
  new kv_shadow_num_c(list, "TDR", &s.TDR, 16);
  new kv_shadow_bool_c(list, "TC", &s.TC);
  new kv_shadow_num_c(list, "main_status_reg", &s.main_status_reg, 16);
  new kv_shadow_num_c(list, "status_reg0", &s.status_reg0, 16);
  new kv_shadow_num_c(list, "status_reg1", &s.status_reg1, 16);
  new kv_shadow_num_c(list, "status_reg2", &s.status_reg2, 16);
  new kv_shadow_num_c(list, "status_reg3", &s.status_reg3, 16);
  new kv_shadow_num_c(list, "floppy_buffer_index", &s.floppy_buffer_index);
  new kv_shadow_bool_c(list, "lock", &s.lock);
  new kv_shadow_num_c(list, "SRT", &s.SRT, 16);
  new kv_shadow_num_c(list, "HUT", &s.HUT, 16);
  new kv_shadow_num_c(list, "HLT", &s.HLT, 16);
  new kv_shadow_num_c(list, "config", &s.config, 16);
  new kv_shadow_num_c(list, "pretrk", &s.pretrk);
  new kv_shadow_num_c(list, "perp_mode", &s.perp_mode);
  new kv_shadow_data_c(list, "buffer", s.floppy_buffer, KV_FDC_SECTOR);
  for (unsigned i = 0; i < KV_FDC_MAX_DRIVES; i++) {
    char name[8];
    snprintf(name, sizeof(name), "drive%u", i);
    kv_list_c *drive = new kv_list_c(list, name, 6);
    new kv_shadow_num_c(drive, "cylinder", &s.cylinder[i]);
    new kv_shadow_num_c(drive, "head", &s.head[i]);
    new kv_shadow_num_c(drive, "sector", &s.sector[i]);
    new kv_shadow_num_c(drive, "eot", &s.eot[i]);
    new kv_shadow_bool_c(drive, "media_present", &s.media_present[i]);
    new kv_shadow_num_c(drive, "DIR", &s.DIR[i], 16);
  }
}

// ------------------------------------------------------------ media


void kv_floppy_ctrl_c::close_media(floppy_t *media) {
  if (media->vvfat_floppy) {
    if (media->vvfat) {
      media->vvfat->close();
      delete media->vvfat;
    }
    media->vvfat = nullptr;
    media->vvfat_floppy = false;
  }
  if (media->fd >= 0) {
    ::close(media->fd);
    media->fd = -1;
  }
}

void kv_floppy_ctrl_c::report_media(unsigned drive, const char *path) {
  const floppy_t &m = s.media[drive];
  if (drive == 0)
    info("fd0: '%s' ro=%d, h=%d,t=%d,spt=%d", path, m.write_protected, m.heads, m.tracks,
         m.sectors_per_track);
  else
    info("fd1: '%s' ro=%d, h=%d,t=%d,spt=%d", path, m.write_protected, m.heads, m.tracks,
         m.sectors_per_track);
}

// Runs as a folder listener when the machine is saved, with the controller as owner. Only virtual
// FAT drives have a journal, which also makes the cast to vvfat_image_t valid. A failed save is
// logged and the other drive is still tried.
void kv_floppy_ctrl_c::save_journals(void *owner, const char *folder) {
  kv_floppy_ctrl_c *fdc = static_cast<kv_floppy_ctrl_c *>(owner);
  for (unsigned i = 0; i < 2; i++) {
    const floppy_t &m = fdc->s.media[i];
    if (!m.vvfat_floppy || !m.vvfat) continue;
    std::string path = journal_in(folder, i);
    if (static_cast<vvfat_image_t *>(m.vvfat)->save_journal(path.c_str()) < 0)
      fdc->error("fd%u: could not save the vvfat journal to '%s'", i, path.c_str());
  }
}

// Opens a medium and fills in its geometry; true means it is ready for use. The old medium is
// closed first, so a failure leaves the slot without one. *unopened is set only when the image
// itself could not be opened, which lets init() tell that apart from an unsuitable type or size.
// write_protected must be set by the caller beforehand and may be turned on here.
bool kv_floppy_ctrl_c::evaluate_media(uint8_t devtype, uint8_t type, const char *path,
                                      floppy_t *media, const char *journal, bool *unopened) {
  close_media(media);
  if (type == KV_FLOPPY_NONE) return false;
  const floppy_type_t *t = find_type(type);
  if (!t) {
    error("evaluate_media: unknown media type %d", type);
    return false;
  }
  if (!(t->drive_mask & devtype)) {
    error("evaluate_media: media type %d not valid for this floppy drive", type);
    return false;
  }

  // Virtual FAT works only in a drive whose type is exactly the 3.5-inch HD one and always appears
  // as a 1.44M medium. If the folder does not open, control falls through and the whole path,
  // prefix included, is tried as a file name.
  if (strncmp(path, "vvfat:", 6) == 0 && devtype == (1u << (KV_FDD_350HD - 1))) {
    device_image_t *img = DEV_hdimage_init_image(KV_HDIMAGE_MODE_VVFAT, 1474560, "");
    // The journal has to be named before open(), which is the call that brings the image up.
    if (img && journal) static_cast<vvfat_image_t *>(img)->start_from_journal(journal);
    if (img && img->open(path + 6) == 0) {
      media->type = KV_FLOPPY_1_44;
      media->tracks = img->cylinders;
      media->heads = img->heads;
      media->sectors_per_track = img->sectors;
      media->sectors = 2880;
      media->vvfat_floppy = true;
      media->vvfat = img;
      media->fd = -1;
      return true;
    }
    delete img;
  }

  int fd;
  if (media->write_protected) {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0 && unopened) *unopened = true;
  } else {
    fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      info("tried to open '%s' read/write: %s", path, strerror(errno));
      // An image that refuses read/write access is retried read-only and marked write-protected,
      // so the guest gets a write-protect error from write and format commands.
      media->write_protected = 1;
      fd = ::open(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        info("tried to open '%s' read only: %s", path, strerror(errno));
        if (unopened) *unopened = true;
        media->type = type;
        return false;
      }
    }
  }
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    panic("fstat floppy 0 drive image file returns error: %s", strerror(errno));
    if (fd >= 0) ::close(fd);
    return false;
  }
  media->fd = fd;

  if (S_ISREG(st.st_mode)) {
    media->type = type;
    uint64_t size = (uint64_t)st.st_size;
    media->tracks = t->trk;
    media->heads = t->hd;
    media->sectors_per_track = t->spt;
    media->sectors = t->sectors;
    if (type == KV_FLOPPY_1_44) {
      // Shorter images are accepted with the full table geometry; floppy_xfer fills reads past the
      // end of the file with zeros.
      if (size <= 1474560) {
        // the table's geometry
      } else if (size == 1720320) {
        media->sectors_per_track = 21;
        media->sectors = 3360;
      } else if (size == 1763328) {
        media->tracks = 82;
        media->sectors_per_track = 21;
        media->sectors = 3444;
      } else if (size == 1884160) {
        media->sectors_per_track = 23;
        media->sectors = 3680;
      } else {
        error("evaluate_media: file '%s' of unknown size %lu", path, (unsigned long)size);
        close_media(media);
        return false;
      }
    } else if (size > (uint64_t)t->sectors * KV_FDC_SECTOR) {
      error("evaluate_media: size of file '%s' (%lu) too large for selected type", path,
            (unsigned long)size);
      close_media(media);
      return false;
    }
    return true;
  }

  if (S_ISCHR(st.st_mode)) {
    media->type = type;
    kv_host_floppy_geometry_t g;
    if (kv_host_floppy_geometry(fd, &g)) {
      media->sectors_per_track = g.sectors_per_track;
      media->sectors = g.sectors;
      media->tracks = g.tracks;
      media->heads = g.heads;
    } else {
      error("cannot determine media geometry, trying to use defaults");
      media->sectors_per_track = t->spt;
      media->sectors = t->sectors;
      media->tracks = t->trk;
      media->heads = t->hd;
    }
    // A total of zero sectors would leave no valid address on the medium, so it is refused here.
    if (media->sectors == 0) {
      close_media(media);
      return false;
    }
    return true;
  }

  error("unknown mode type");
  close_media(media);
  return false;
}

// Inserts (1) or ejects (0) the medium of drive 0 or 1 and returns the resulting state. Nothing
// happens if the drive is already in that state, except that an insert with a changed type
// parameter opens the medium again. A failed insert also sets the type parameter to none.
unsigned kv_floppy_ctrl_c::set_media_status(unsigned drive, unsigned status) {
  if (drive > 1) {
    error("set_media_status: bad drive #%u", drive);
    return 0;
  }
  int64_t type = drive_value(drive, "type");
  if (status == s.media_present[drive]) {
    if (status == 0) return 0;
    if (type == (int64_t)s.media[drive].type) return 1;
  }
  if (status == 0) {
    close_media(&s.media[drive]);
    // media_present changes before the status parameter is set, so a nested call from
    // param_handler finds the states equal and returns at once.
    s.media_present[drive] = 0;
    set_drive_value(drive, "status", 0);
    // The disk-change bit stays up until the head moves to another cylinder with a medium in the
    // drive, which is how the guest learns of the swap.
    s.DIR[drive] |= 0x80;
    return 0;
  }
  const char *path = drive_path(drive);
  if (strcmp(path, "none") == 0) return 0;
  s.media[drive].write_protected = drive_value(drive, "readonly") != 0;
  if (type >= 0 && type <= 0xFF &&
      evaluate_media(s.device_type[drive], (uint8_t)type, path, &s.media[drive])) {
    s.media_present[drive] = 1;
    report_media(drive, path);
    if (s.media[drive].write_protected) set_drive_value(drive, "readonly", 1);
    set_drive_value(drive, "status", 1);
    return 1;
  }
  s.media_present[drive] = 0;
  set_drive_value(drive, "status", 0);
  set_drive_value(drive, "type", KV_FLOPPY_NONE);
  return 0;
}

// Reacts to writes only; reads pass the value through. The drive is taken from the name of the
// parent list, "1" or anything else for drive 0. A change of "readonly" alters just the flag and
// does not reopen the image.
int64_t kv_floppy_ctrl_c::param_handler(kv_param_c *param, int set, int64_t val) {
  kv_floppy_ctrl_c *self = theFloppyController;
  if (!set || !self) return val;
  kv_param_c *parent = param->get_parent();
  const char *drive_name = parent ? parent->get_name() : "";
  unsigned drive = strcmp(drive_name, "1") == 0 ? 1 : 0;
  const char *name = param->get_name();
  if (strcmp(name, "status") == 0) {
    self->set_media_status(drive, val != 0);
    if (kv_gui) kv_gui->update_drive_status_buttons();
  } else if (strcmp(name, "readonly") == 0) {
    self->s.media[drive].write_protected = val != 0;
  }
  return val;
}

// Turns an empty path into "none" and acts on a new one: "none" ejects, and a path for a drive
// slot without a drive type is refused and put back to "none".
const char *kv_floppy_ctrl_c::param_string_handler(kv_param_string_c *param, int set,
                                                   const char *, const char *val, int) {
  kv_floppy_ctrl_c *self = theFloppyController;
  bool empty = val == nullptr || val[0] == 0;
  const char *result = empty ? "none" : val;
  if (!set || !self) return result;
  char pname[KV_PARAM_COMPONENT_MAX + 1];
  param->get_param_path(pname, sizeof(pname));
  if (strcmp(pname, "floppy.0.path") != 0 && strcmp(pname, "floppy.1.path") != 0) {
    self->panic("floppy_param_string_handler called with unknown parameter '%s'", pname);
    return result;
  }
  if (empty) {
    // Stored as "none"; that set ejects.
    param->set("none");
    return result;
  }
  // Index 7 of "floppy.1.path" is the drive digit; the comparison above has already limited it to
  // 0 or 1.
  unsigned drive = pname[7] == '1' ? 1 : 0;
  if (strcmp(result, "none") == 0) {
    self->set_media_status(drive, 0);
    if (kv_gui) kv_gui->update_drive_status_buttons();
  } else if (drive_value(drive, "devtype") == KV_FDD_NONE) {
    self->error("Cannot add a floppy drive at runtime");
    param->set("none");
    return "none";
  }
  if (drive_value(drive, "status") == 1) {
    // Ejecting first is needed for a new image of the same type, since set_media_status would
    // otherwise see an inserted drive with a matching type and keep the old image open.
    self->set_media_status(drive, 0);
    self->set_media_status(drive, 1);
  }
  return result;
}

// ------------------------------------------------------------ ports

uint32_t kv_floppy_ctrl_c::read_handler(void *this_ptr, uint32_t address, unsigned) {
  return static_cast<kv_floppy_ctrl_c *>(this_ptr)->read(address);
}

void kv_floppy_ctrl_c::write_handler(void *this_ptr, uint32_t address, uint32_t value,
                                     unsigned) {
  static_cast<kv_floppy_ctrl_c *>(this_ptr)->write(address, value);
}

uint32_t kv_floppy_ctrl_c::read(uint32_t address) {
  uint8_t drive = s.DOR & 0x03;
  switch (address) {
    case 0x3F2:
      return s.DOR;
    case 0x3F3:
      if (!s.media_present[drive]) return 0x20;
      switch (s.media[drive].type) {
        case KV_FLOPPY_1_44: return 0x80;
        case KV_FLOPPY_2_88: return 0x40;
        case KV_FLOPPY_720K: return 0xC0;
        case KV_FLOPPY_1_2:
        case KV_FLOPPY_360K:
        case KV_FLOPPY_160K:
        case KV_FLOPPY_180K:
        case KV_FLOPPY_320K: return 0x00;
        default: return 0x20;
      }
    case 0x3F4:
      return s.main_status_reg;
    case 0x3F5: {
      // Without DMA the guest fetches sector data through this port, so this test has to come
      // before the one for result bytes.
      if (non_dma() && is_read_command(s.pending_command) && !results_pending()) {
        // Lowered first: the last byte may start the result phase, whose
        // interrupt stays up.
        lower_interrupt();
        uint8_t v = 0;
        device_to_memory(&v);
        return v;
      }
      if (results_pending()) {
        uint8_t v = s.result[s.result_index++];
        // Clears the per-drive seek bits and keeps the phase bits, so the guest still sees that
        // more result bytes are waiting. After the last byte enter_idle_phase opens the port for a
        // new command.
        s.main_status_reg &= 0xF0;
        lower_interrupt();
        if (s.result_index >= s.result_size) enter_idle_phase();
        return v;
      }
      error("port 0x3f5: no results to read");
      uint8_t v = s.result[0];
      enter_idle_phase();
      return v;
    }
    case 0x3F6:
      // The ATA controller's control block shares the port.
      return DEV_hd_present() ? DEV_hd_read_handler(address, 1) : 0xFF;
    case 0x3F7: {
      // This port is shared: the low seven bits come from the ATA controller, and bit 7 is the
      // disk-change bit of the selected drive, visible only while its motor runs.
      uint32_t v = DEV_hd_present() ? (DEV_hd_read_handler(address, 1) & 0x7F) : 0;
      if (motor_on(drive)) v |= s.DIR[drive] & 0x80;
      return v;
    }
    default:
      error("io_read: unsupported address 0x%04x", address);
      return 0;
  }
}

void kv_floppy_ctrl_c::write(uint32_t address, uint32_t value) {
  uint8_t v = (uint8_t)value;
  switch (address) {
    case 0x3F2: {
      uint8_t prev = s.DOR;
      if (kv_gui) {
        // The XOR picks out motor bits that changed, so the status bar is touched only on a
        // switch: 0x10 is the motor of drive 0 and 0x20 that of drive 1.
        if ((prev ^ v) & 0x10 && s.statusbar_id[0] >= 0)
          kv_gui->statusbar_setitem(s.statusbar_id[0], (v & 0x10) != 0);
        if ((prev ^ v) & 0x20 && s.statusbar_id[1] >= 0)
          kv_gui->statusbar_setitem(s.statusbar_id[1], (v & 0x20) != 0);
      }
      s.DOR = v;
      // A reset through DOR takes two writes. Dropping bit 2 takes MRQ away and parks the pseudo
      // command 0xFE; raising it again starts the timer, and timer() then carries out the reset.
      // Writing 0x08 and then 0x0C goes through both steps.
      if ((prev & 0x04) && !(v & 0x04)) {
        s.main_status_reg &= FD_MS_NDMA;
        s.pending_command = 0xFE;
      } else if (!(prev & 0x04) && (v & 0x04)) {
        start_timer(250);
      }
      if (s.device_type[v & 0x03] == 0)
        ldebug("DOR: drive %u selected, which has no drive type", v & 0x03);
      break;
    }
    case 0x3F4:
      s.data_rate = v & 0x03;
      // Bit 7 resets the controller in a single write, so the 0xFE command and the timer are set
      // together here.
      if (v & 0x80) {
        s.main_status_reg &= FD_MS_NDMA;
        s.pending_command = 0xFE;
        start_timer(250);
      }
      if (v & 0x7C) error("write to data rate select register: unsupported bits set");
      break;
    case 0x3F5:
      if (non_dma() && is_write_command(s.pending_command) && !results_pending()) {
        lower_interrupt();
        memory_to_device(&v);
        break;
      }
      // Both tests mean that no command is being collected: command_complete is set by the idle
      // phase, and the index reaches the size once a command has run. The first byte fixes the
      // size and later ones fill s.command. For 0x4A the size is 2, so the second byte brings the
      // index to 2 and runs it.
      if (s.command_complete || s.command_index >= s.command_size) {
        if (s.pending_command != 0)
          panic("write 0x03f5: receiving new command 0x%02x, old one (0x%02x) pending", v,
                s.pending_command);
        s.command[0] = v;
        s.command_complete = 0;
        s.command_index = 1;
        s.result_index = s.result_size = 0;
        s.main_status_reg = (uint8_t)((s.main_status_reg & 0x2F) | FD_MS_MRQ | FD_MS_BUSY);
        s.command_size = command_length(v);
        if (s.command_size == 1) floppy_command();
      } else {
        s.command[s.command_index++] = v;
        if (s.command_index == s.command_size) floppy_command();
      }
      break;
    case 0x3F6:
      if (DEV_hd_present()) DEV_hd_write_handler(address, value, 1);
      break;
    case 0x3F7:
      if ((v & 0x03) != s.data_rate) info("io_write: config control register: 0x%02x", v);
      s.data_rate = v & 0x03;
      break;
    default:
      error("io_write ignored: 0x%04x = 0x%02x", address, v);
      break;
  }
}

// ------------------------------------------------------------ commands

void kv_floppy_ctrl_c::floppy_command() {
  uint8_t *c = s.command;
  uint8_t drive;
  s.pending_command = c[0];
  switch (c[0]) {
    case 0x03:  // specify
      // With parameter bytes 0xDF and 0x02, SRT is 0xD, HUT is 0xF, HLT is 1 and DMA stays in use,
      // since bit 0 of the second byte is clear.
      s.SRT = c[1] >> 4;
      s.HUT = c[1] & 0x0F;
      s.HLT = c[2] >> 1;
      if (c[2] & 0x01) {
        s.main_status_reg |= FD_MS_NDMA;
        error("non DMA mode not fully implemented yet");
      }
      enter_idle_phase();
      return;
    case 0x04:  // sense drive status
      drive = c[1] & 0x03;
      s.head[drive] = (c[1] >> 2) & 0x01;
      // Drive and head bits are echoed from the command; 0x40 adds write protection and 0x10 a
      // head at cylinder 0. Parameter 0x05 on a writable disk at cylinder 0 gives 0x2D | 0x10 =
      // 0x3D.
      s.status_reg3 = (uint8_t)((c[1] & 0x07) | 0x28);
      if (s.media[drive].write_protected) s.status_reg3 |= 0x40;
      if (s.device_type[drive] && s.cylinder[drive] == 0) s.status_reg3 |= 0x10;
      enter_result_phase();
      return;
    case 0x07:  // recalibrate
    case 0x0F: {  // seek
      drive = c[1] & 0x03;
      s.DOR = (uint8_t)((s.DOR & 0xFC) | drive);
      uint8_t target = 0;
      if (c[0] == 0x0F) {
        s.head[drive] = (c[1] >> 2) & 0x01;
        target = c[2];
      }
      // The delay must be worked out before the cylinder is updated, because step_delay measures
      // the distance from the old position.
      uint32_t delay = step_delay(drive, target);
      s.cylinder[drive] = target;
      // MRQ is off while the head moves, so the guest has to wait for the interrupt that timer()
      // raises. A seek on drive 1 with DMA shows 0x10 | 0x02 = 0x12.
      s.main_status_reg = (uint8_t)((s.main_status_reg & FD_MS_NDMA) | FD_MS_BUSY | (1u << drive));
      start_timer(delay);
      return;
    }
    case 0x08:  // sense interrupt status
      // After a reset the guest asks four times, once per drive: reset_sensei runs from 4 down to
      // 1 and gives drives 0 to 3, with status 0xC0 to 0xC3. Otherwise a pending interrupt reports
      // the status that timer() stored, and without one the answer is the single byte 0x80.
      if (s.reset_sensei > 0) {
        drive = (uint8_t)(4 - s.reset_sensei);
        s.status_reg0 = (uint8_t)(0xC0 | (s.head[drive] << 2) | drive);
        s.reset_sensei--;
      } else if (!s.pending_irq) {
        s.status_reg0 = 0x80;
      }
      enter_result_phase();
      return;
    case 0x0E:  // dump registers
    case 0x10:  // version
    case 0x14:  // unlock
    case 0x94:  // lock
      if (c[0] == 0x14) s.lock = 0;
      if (c[0] == 0x94) s.lock = 1;
      enter_result_phase();
      return;
    case 0x12:
      s.perp_mode = c[1];
      info("perpendicular mode: config=0x%02x", s.perp_mode);
      enter_idle_phase();
      return;
    case 0x13:
      s.config = c[2];
      s.pretrk = c[3];
      enter_idle_phase();
      return;
    case 0x45: case 0xC5: case 0x46: case 0x66: case 0xC6: case 0xE6:
      read_write_command();
      return;
    case 0x4A:
      read_id_command();
      return;
    case 0x4D:
      format_command();
      return;
    case 0x18:
      ldebug("floppy command 0x18 is not supported");
      s.status_reg0 = 0x80;
      enter_result_phase();
      return;
    default:
      error("io_write: 0x3f5: invalid floppy command 0x%02x", c[0]);
      s.status_reg0 = 0x80;
      enter_result_phase();
      return;
  }
}

// Checks the request, records the position and starts the first sector. A read loads the sector
// into the buffer now and lets the timer offer it after one sector time; a write asks for data at
// once, and the medium is touched only when the buffer is full. Bad addresses end in abnormal_end
// with a result and an interrupt.
void kv_floppy_ctrl_c::read_write_command() {
  uint8_t *c = s.command;
  s.multi_track = c[0] >> 7;
  if (!(s.DOR & 0x08)) panic("read/write command with DMA and int disabled");
  uint8_t drive = c[1] & 0x03;
  s.DOR = (uint8_t)((s.DOR & 0xFC) | drive);
  if (!motor_on(drive)) panic("floppy_command(): read/write: motor not on");
  uint8_t cylinder = c[2], head = c[3] & 0x01, sector = c[4], size_code = c[5], eot = c[6];
  if (s.device_type[drive] == 0) panic("floppy_command(): read/write: bad drive #%d", drive);

  if (head != ((c[1] >> 2) & 0x01)) {
    error("head number in command[1] doesn't match head field");
    abnormal_end(drive, 0x04, 0);
    return;
  }
  if (!s.media_present[drive]) {
    info("attempt to read/write sector %u with media not present", sector);
    // The guest times out and resets the controller.
    enter_idle_phase();
    return;
  }
  floppy_t &m = s.media[drive];
  if (size_code != 0x02)
    panic("read/write command: sector size %d not supported", 128 << (size_code & 7));
  // Sectors count from 1, so sector 0 is refused; the subtraction in the logical sector number
  // below would otherwise go wrong.
  if (cylinder >= m.tracks || head >= m.heads || sector == 0) {
    panic("io: norm r/w parms out of range: sec#%02xh cyl#%02xh eot#%02xh head#%02xh", sector,
          cylinder, eot, head);
    s.head[drive] = head;
    abnormal_end(drive, 0x04, 0);
    return;
  }
  if (sector > m.sectors_per_track) {
    info("attempt to read/write sector %u past last sector %u", sector, m.sectors_per_track);
    s.cylinder[drive] = cylinder;
    s.head[drive] = head;
    s.sector[drive] = sector;
    abnormal_end(drive, 0x04, 0);
    return;
  }
  if (cylinder != s.cylinder[drive] && s.media_present[drive]) s.DIR[drive] &= 0x7F;
  // Sectors run through a track, then the other head, then the next cylinder. On a 1.44M disk
  // cylinder 1, head 0, sector 1 is (1 x 2 + 0) x 18 + 1 - 1 = 36, at byte 18432.
  uint32_t logical = (cylinder * m.heads + head) * m.sectors_per_track + sector - 1;
  if (logical >= m.sectors) {
    panic("io: logical sector out of bounds");
    abnormal_end(drive, 0x04, 0);
    return;
  }
  // eot is the last sector of the run on each track, and increment_sector wraps after it; zero
  // stands for the whole track.
  if (eot == 0) eot = (uint8_t)m.sectors_per_track;
  s.cylinder[drive] = cylinder;
  s.head[drive] = head;
  s.sector[drive] = sector;
  s.eot[drive] = eot;
  s.floppy_buffer_index = 0;

  if (is_read_command(s.command[0])) {
    floppy_xfer(drive, logical * KV_FDC_SECTOR, s.floppy_buffer, KV_FDC_SECTOR, false);
    s.main_status_reg = non_dma() ? 0xF0 : FD_MS_BUSY;
    start_timer(sector_time(drive));
  } else {
    s.main_status_reg = (uint8_t)((s.main_status_reg & FD_MS_NDMA) | FD_MS_BUSY);
    if (non_dma())
      s.main_status_reg = FD_MS_MRQ | FD_MS_NDMA | FD_MS_BUSY;
    else
      set_drq(true);
  }
}

// Transfers no data: after one sector time timer() clears ST1 and ST2 and returns the seven-byte
// result with the current head position. An empty drive goes back to idle without an interrupt.
void kv_floppy_ctrl_c::read_id_command() {
  uint8_t drive = s.command[1] & 0x03;
  s.DOR = (uint8_t)((s.DOR & 0xFC) | drive);
  s.head[drive] = (s.command[1] >> 2) & 0x01;
  if (!motor_on(drive)) error("floppy_command(): read ID: motor not on");
  if (s.device_type[drive] == 0) error("floppy_command(): read ID: bad drive #%d", drive);
  s.main_status_reg = (uint8_t)((s.main_status_reg & FD_MS_NDMA) | FD_MS_BUSY);
  if (!s.media_present[drive]) {
    info("attempt to read sector ID with media not present");
    enter_idle_phase();
    return;
  }
  s.status_reg0 = s.command[1] & 0x07;
  start_timer(sector_time(drive));
}

void kv_floppy_ctrl_c::format_command() {
  uint8_t *c = s.command;
  uint8_t drive = c[1] & 0x03;
  s.DOR = (uint8_t)((s.DOR & 0xFC) | drive);
  if (!motor_on(drive)) panic("floppy_command(): format track: motor not on");
  s.head[drive] = (c[1] >> 2) & 0x01;
  uint8_t size_code = c[2];
  s.format_count = c[3];
  s.format_fillbyte = c[5];
  if (s.device_type[drive] == 0) panic("floppy_command(): format track: bad drive #%d", drive);
  if (size_code != 0x02) panic("format track: sector size %d not supported", 128 << (size_code & 7));
  if (!s.media_present[drive]) {
    info("attempt to format track with media not present");
    enter_idle_phase();
    return;
  }
  floppy_t &m = s.media[drive];
  if (s.format_count != m.sectors_per_track)
    panic("format track: %d sectors/track requested (%d expected)", s.format_count,
          m.sectors_per_track);
  if (m.write_protected) {
    info("attempt to format track with media write-protected");
    abnormal_end(drive, 0x27, 0x31);
    return;
  }
  // From here on the count is of ID bytes, not sectors: the guest sends cylinder, head, sector and
  // size code for each one, so 18 sectors take 72 bytes. memory_to_device counts them down.
  s.format_count = (uint8_t)(4 * m.sectors_per_track);
  s.main_status_reg = (uint8_t)((s.main_status_reg & FD_MS_NDMA) | FD_MS_BUSY);
  if (non_dma())
    ldebug("non-DMA floppy format unimplemented");
  else
    set_drq(true);
}

// ------------------------------------------------------------ phases

void kv_floppy_ctrl_c::raise_interrupt() {
  DEV_pic_raise_irq(FDC_IRQ);
  s.pending_irq = 1;
}

void kv_floppy_ctrl_c::lower_interrupt() {
  // pending_irq remembers whether this controller raised the line, so reading further result bytes
  // does not lower it again and again.
  if (!s.pending_irq) return;
  DEV_pic_lower_irq(FDC_IRQ);
  s.pending_irq = 0;
}

// Makes the controller ready for a new command. It keeps the NDMA bit and leaves status_reg0 and
// pending_irq alone, so a sense interrupt after a seek can still report how the seek ended.
void kv_floppy_ctrl_c::enter_idle_phase() {
  s.main_status_reg &= FD_MS_NDMA;
  s.main_status_reg |= FD_MS_MRQ;
  s.pending_command = 0;
  s.command_complete = 1;
  s.command_index = 0;
  s.command_size = 0;
  s.result_index = s.result_size = 0;
  s.floppy_buffer_index = 0;
}

// Fills s.result for pending_command and turns port 0x3F5 towards the guest. The status registers
// must be set beforehand. pending_command survives until the last byte has been read, when read()
// enters the idle phase.
void kv_floppy_ctrl_c::enter_result_phase() {
  uint8_t drive = s.DOR & 0x03;
  uint8_t *r = s.result;
  s.result_index = 0;
  s.main_status_reg |= FD_MS_MRQ | FD_MS_DIO | FD_MS_BUSY;
  // Results that begin with ST0 shrink to that byte on an invalid-command
  // status.
  uint8_t c = s.pending_command;
  // Unknown opcodes count as one-byte commands and so fall under this test. The four one-byte
  // commands excluded on the next line return data of their own, which an old 0x80 in status_reg0
  // must not cut short.
  bool st0_first = c == 0x08 || is_data_command(c) || command_length(c) == 1;
  if (c == 0x0E || c == 0x10 || c == 0x14 || c == 0x94) st0_first = false;
  if (st0_first && (s.status_reg0 & 0xC0) == 0x80) {
    s.result_size = 1;
    r[0] = s.status_reg0;
    return;
  }
  switch (c) {
    case 0x04:
      s.result_size = 1;
      r[0] = s.status_reg3;
      break;
    case 0x08: {
      // After a reset the answers name drives 0-3 in turn.
      uint8_t d = s.status_reg0 & 0x03;
      s.result_size = 2;
      r[0] = s.status_reg0;
      r[1] = s.cylinder[d];
      break;
    }
    case 0x0E:
      s.result_size = 10;
      for (int i = 0; i < 4; i++) r[i] = s.cylinder[i];
      r[4] = (uint8_t)((s.SRT << 4) | s.HUT);
      r[5] = (uint8_t)((s.HLT << 1) | (non_dma() ? 1 : 0));
      r[6] = s.eot[drive];
      r[7] = (uint8_t)((s.lock << 7) | (s.perp_mode & 0x7F));
      r[8] = s.config;
      r[9] = s.pretrk;
      break;
    case 0x10:
      s.result_size = 1;
      r[0] = 0x90;
      break;
    case 0x14:
    case 0x94:
      s.result_size = 1;
      r[0] = (uint8_t)(s.lock << 4);
      break;
    default:
      if (!is_data_command(s.pending_command)) {
        s.result_size = 1;
        r[0] = s.status_reg0;
        break;
      }
      s.result_size = 7;
      r[0] = s.status_reg0;
      r[1] = s.status_reg1;
      r[2] = s.status_reg2;
      r[3] = s.cylinder[drive];
      r[4] = s.head[drive];
      r[5] = s.sector[drive];
      // The size code is always 2, for 128 << 2 = 512 bytes. The address before it is where the
      // next transfer would go on, as increment_sector has usually moved past the last sector.
      r[6] = 2;
      // Only data commands interrupt at the start of their result; seek, recalibrate and reset
      // raise theirs from timer().
      raise_interrupt();
      break;
  }
}

void kv_floppy_ctrl_c::abnormal_end(uint8_t drive, uint8_t st1, uint8_t st2) {
  // 0x40 marks an abnormal end, with the head in bit 2 and the drive in bits 0-1; head 1 of drive
  // 0 gives 0x44. The registers are set before enter_result_phase because it copies them into the
  // result.
  s.status_reg0 = (uint8_t)(0x40 | (s.head[drive] << 2) | drive);
  s.status_reg1 = st1;
  s.status_reg2 = st2;
  set_drq(false);
  enter_result_phase();
}

// ------------------------------------------------------------ timing

uint32_t kv_floppy_ctrl_c::step_delay(uint8_t drive, uint8_t new_cylinder) {
  int steps = (int)new_cylinder - (int)s.cylinder[drive];
  if (steps < 0) steps = -steps;
  if (steps == 0) steps = 1;
  if (new_cylinder != s.cylinder[drive] && s.media_present[drive]) s.DIR[drive] &= 0x7F;
  uint32_t one = ((((uint32_t)s.SRT ^ 0x0F) + 1) * 500000u) / drate_in_k[s.data_rate & 3];
  return (uint32_t)steps * one;
}

// Spreads 200000 microseconds over the sectors of a track: 11111 each for 18 sectors, 22222 for 9.
// An empty drive with no geometry counts as 18, which avoids a division by zero.
uint32_t kv_floppy_ctrl_c::sector_time(uint8_t drive) const {
  uint32_t spt = s.media[drive].sectors_per_track;
  return 200000u / (spt ? spt : 18);
}

void kv_floppy_ctrl_c::start_timer(uint32_t usec) {
  if (s.floppy_timer_index == 10000) return;
  kv_pc_system.activate_timer((unsigned)s.floppy_timer_index, usec ? usec : 1, 0);
}

void kv_floppy_ctrl_c::set_drq(bool level) {
  if (kv_devices.pluginDmaDevice == &kv_devices.stubDma) return;
  DEV_dma_set_drq(FDC_DMA, level);
}

// Tells whether the transfer is over. With DMA the DMA controller knows; without it the end is the
// last byte of sector eot on the last head. It has to be asked after the buffer index has advanced
// and before increment_sector changes the sector.
bool kv_floppy_ctrl_c::get_tc() {
  if (!non_dma()) return DEV_dma_get_tc() != 0;
  uint8_t drive = s.DOR & 0x03;
  return s.floppy_buffer_index >= KV_FDC_SECTOR && s.sector[drive] == s.eot[drive] &&
         s.head[drive] + 1u >= s.media[drive].heads;
}

void kv_floppy_ctrl_c::timer_handler(void *this_ptr) {
  static_cast<kv_floppy_ctrl_c *>(this_ptr)->timer();
}

// Finishes whatever pending_command was waiting for. Seek and recalibrate go idle and interrupt,
// reads and writes ask for the next sector, and read ID and a completed format deliver their
// result. Zero means the command ended before the timer fired.
void kv_floppy_ctrl_c::timer() {
  uint8_t drive = s.DOR & 0x03;
  switch (s.pending_command) {
    case 0x00:
      return;
    case 0x07:
      s.status_reg0 = (uint8_t)(0x20 | drive);
      if (!motor_on(drive) || s.device_type[drive] == 0) s.status_reg0 = (uint8_t)(0x70 | drive);
      enter_idle_phase();
      raise_interrupt();
      return;
    case 0x0F:
      s.status_reg0 = (uint8_t)(0x20 | (s.head[drive] << 2) | drive);
      enter_idle_phase();
      raise_interrupt();
      return;
    case 0x45:
    case 0xC5:
      // The last sector was stored before the timer started, so with TC set only the result is
      // left to deliver.
      if (s.TC) {
        s.status_reg1 = 0;
        s.status_reg2 = 0;
        s.status_reg0 = (uint8_t)((s.head[drive] << 2) | drive);
        enter_result_phase();
      } else if (non_dma()) {
        s.main_status_reg = FD_MS_MRQ | FD_MS_NDMA | FD_MS_BUSY;
      } else {
        set_drq(true);
      }
      return;
    case 0x46:
    case 0x66:
    case 0xC6:
    case 0xE6:
      if (non_dma())
        s.main_status_reg = (uint8_t)((s.main_status_reg & 0x2F) | FD_MS_MRQ | FD_MS_DIO);
      else
        set_drq(true);
      return;
    case 0x4A:
      s.status_reg1 = s.status_reg2 = 0;
      enter_result_phase();
      return;
    case 0x4D:
      if (s.format_count > 0 && !s.TC) {
        if (!non_dma()) set_drq(true);
      } else {
        s.format_count = 0;
        s.status_reg0 = (uint8_t)((s.head[drive] << 2) | drive);
        s.status_reg1 = s.status_reg2 = 0;
        enter_result_phase();
      }
      return;
    case 0xFE:
      // reset() clears pending_irq, reset_sensei and status_reg0, so the reset interrupt, its
      // status and the four sense answers have to be set up after it.
      reset(KV_RESET_SOFTWARE);
      s.pending_command = 0;
      s.status_reg0 = 0xC0;
      raise_interrupt();
      s.reset_sensei = 4;
      return;
    default:
      panic("floppy:timer(): unknown case %02x", s.pending_command);
      return;
  }
}

// ------------------------------------------------------------ transfers

void kv_floppy_ctrl_c::dma_write(uint8_t *data) {
  if (theFloppyController) theFloppyController->device_to_memory(data);
}

void kv_floppy_ctrl_c::dma_read(uint8_t *data) {
  if (theFloppyController) theFloppyController->memory_to_device(data);
}

// Hands out one buffered byte for DMA or port 0x3F5. At the end of a sector it moves on and loads
// the next one, then pauses DMA until the timer fires; at terminal count it ends the command, even
// in the middle of a sector. The sector is advanced before the result is built, so the result
// names the following one.
void kv_floppy_ctrl_c::device_to_memory(uint8_t *data) {
  uint8_t drive = s.DOR & 0x03;
  if (s.floppy_buffer_index >= KV_FDC_SECTOR) s.floppy_buffer_index = 0;
  *data = s.floppy_buffer[s.floppy_buffer_index++];
  s.TC = get_tc();
  if (s.floppy_buffer_index < KV_FDC_SECTOR && !s.TC) return;
  if (s.floppy_buffer_index >= KV_FDC_SECTOR) {
    increment_sector();
    s.floppy_buffer_index = 0;
  }
  if (s.TC) {
    s.status_reg0 = (uint8_t)((s.head[drive] << 2) | drive);
    s.status_reg1 = s.status_reg2 = 0;
    set_drq(false);
    enter_result_phase();
    return;
  }
  floppy_t &m = s.media[drive];
  if (s.cylinder[drive] >= m.tracks) {
    // The run went past the last cylinder.
    abnormal_end(drive, 0x80, 0);
    return;
  }
  uint32_t logical =
      (s.cylinder[drive] * m.heads + s.head[drive]) * m.sectors_per_track + s.sector[drive] - 1;
  floppy_xfer(drive, logical * KV_FDC_SECTOR, s.floppy_buffer, KV_FDC_SECTOR, false);
  if (!non_dma()) set_drq(false);
  start_timer(sector_time(drive));
}

void kv_floppy_ctrl_c::memory_to_device(uint8_t *data) {
  uint8_t drive = s.DOR & 0x03;
  floppy_t &m = s.media[drive];
  if (s.pending_command == 0x4D) {
    if (s.format_count == 0) return;
    s.format_count--;
    s.TC = DEV_dma_get_tc() != 0 && !non_dma();
    // The count has already been lowered, so for 72 bytes the first pass sees 71 and gives 3 - 3 =
    // 0, the cylinder; 70, 69 and 68 give head, sector and size code. The sector is written when
    // its fourth byte arrives.
    switch (3 - (s.format_count & 0x03)) {
      case 0:
        s.cylinder[drive] = *data;
        break;
      case 1:
        if (*data != s.head[drive]) error("head number does not match head field");
        break;
      case 2:
        s.sector[drive] = *data;
        break;
      case 3: {
        if (*data != 2) error("dma_read: sector size %d not supported", 128 << (*data & 7));
        if (s.cylinder[drive] >= m.tracks || s.head[drive] >= m.heads || s.sector[drive] == 0 ||
            s.sector[drive] > m.sectors_per_track) {
          abnormal_end(drive, 0x04, 0);
          return;
        }
        memset(s.floppy_buffer, s.format_fillbyte, KV_FDC_SECTOR);
        uint32_t logical = (s.cylinder[drive] * m.heads + s.head[drive]) * m.sectors_per_track +
                           s.sector[drive] - 1;
        if (!floppy_xfer(drive, logical * KV_FDC_SECTOR, s.floppy_buffer, KV_FDC_SECTOR, true)) {
          abnormal_end(drive, 0x02, 0);
          return;
        }
        if (!non_dma()) set_drq(false);
        start_timer(sector_time(drive));
        break;
      }
    }
    return;
  }

  if (s.floppy_buffer_index >= KV_FDC_SECTOR) s.floppy_buffer_index = 0;
  s.floppy_buffer[s.floppy_buffer_index++] = *data;
  s.TC = get_tc();
  if (s.floppy_buffer_index < KV_FDC_SECTOR && !s.TC) return;
  // Protection is tested only once a sector is complete, so the guest sends its data first and
  // then gets the error in the result.
  if (m.write_protected) {
    info("tried to write disk %u, which is write-protected", drive);
    abnormal_end(drive, 0x27, 0x31);
    return;
  }
  if (s.cylinder[drive] >= m.tracks) {
    abnormal_end(drive, 0x80, 0);
    return;
  }
  uint32_t logical =
      (s.cylinder[drive] * m.heads + s.head[drive]) * m.sectors_per_track + s.sector[drive] - 1;
  if (!floppy_xfer(drive, logical * KV_FDC_SECTOR, s.floppy_buffer, KV_FDC_SECTOR, true)) {
    abnormal_end(drive, 0x02, 0);
    return;
  }
  increment_sector();
  s.floppy_buffer_index = 0;
  // A write that ends exactly on the last sector of the disk also pushes the cylinder past the
  // end, so this is an error only when more data is due.
  if (!s.TC && s.cylinder[drive] >= m.tracks) {
    abnormal_end(drive, 0x80, 0);
    return;
  }
  if (!non_dma()) {
    set_drq(false);
    // With DMA the end of the command is left to timer(), which finds s.TC set and enters the
    // result phase.
    start_timer(sector_time(drive));
  } else if (s.TC) {
    s.status_reg0 = (uint8_t)((s.head[drive] << 2) | drive);
    s.status_reg1 = s.status_reg2 = 0;
    enter_result_phase();
  } else {
    start_timer(sector_time(drive));
  }
}

// Steps to the next sector and wraps to 1 after eot or the end of the track. With multi_track the
// run goes on under head 1 before the next cylinder; without it the head stays and the cylinder
// advances. From sector 18 of head 0 on a 1.44M disk, multi_track leads to sector 1 of head 1.
void kv_floppy_ctrl_c::increment_sector() {
  uint8_t drive = s.DOR & 0x03;
  floppy_t &m = s.media[drive];
  s.sector[drive]++;
  if (s.sector[drive] > s.eot[drive] || s.sector[drive] > m.sectors_per_track) {
    s.sector[drive] = 1;
    if (s.multi_track) {
      s.head[drive]++;
      if (s.head[drive] > 1) {
        s.head[drive] = 0;
        s.cylinder[drive]++;
        if (s.media_present[drive]) s.DIR[drive] &= 0x7F;
      }
    } else {
      s.cylinder[drive]++;
      if (s.media_present[drive]) s.DIR[drive] &= 0x7F;
    }
    if (s.cylinder[drive] >= m.tracks) {
      // The cylinder stops at m.tracks, one past the last valid one, which is the value the
      // transfer methods test for to detect a run off the disk.
      s.cylinder[drive] = (uint8_t)m.tracks;
      info("increment_sector: clamping cylinder to max");
    }
  }
}

// Moves bytes between the buffer and the medium at a byte offset. A write counts only if it is
// complete. A read that fails or comes up short still returns true with the missing part zeroed,
// which is what lets images shorter than their format work.
bool kv_floppy_ctrl_c::floppy_xfer(uint8_t drive, uint32_t offset, uint8_t *buffer,
                                   uint32_t bytes, bool to_medium) {
  if (s.device_type[drive] == 0) {
    panic("floppy_xfer: bad drive #%d", drive);
    return false;
  }
  floppy_t &m = s.media[drive];
  int64_t pos;
  if (m.vvfat_floppy && m.vvfat)
    pos = m.vvfat->lseek(offset, SEEK_SET);
  else
    pos = m.fd >= 0 ? ::lseek(m.fd, (off_t)offset, SEEK_SET) : -1;
  if (pos < 0) {
    panic("could not perform lseek() to %d on floppy image file", (int)offset);
    if (!to_medium) memset(buffer, 0, bytes);
    return false;
  }
  if (to_medium) {
    ssize_t n;
    if (m.vvfat_floppy && m.vvfat) {
      n = m.vvfat->write(buffer, bytes);
    } else {
      // A signal can interrupt the call before any byte has moved, so EINTR repeats it; the file
      // position is then unchanged.
      do n = ::write(m.fd, buffer, bytes);
      while (n < 0 && errno == EINTR);
    }
    if (n != (ssize_t)bytes) {
      panic("could not perform write() on floppy image file");
      return false;
    }
    return true;
  }
  ssize_t n;
  if (m.vvfat_floppy && m.vvfat) {
    n = m.vvfat->read(buffer, bytes);
  } else {
    do n = ::read(m.fd, buffer, bytes);
    while (n < 0 && errno == EINTR);
  }
  if (n <= 0) {
    info("read() on floppy image returns 0");
    memset(buffer, 0, bytes);
  } else if ((uint32_t)n < bytes) {
    info("partial read() on floppy image returns %u/%u", (unsigned)n, bytes);
    memset(buffer + n, 0, bytes - (uint32_t)n);
  }
  return true;
}
