// The options file writer: the current configuration as directive lines
// that the reader accepts.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "config.h"
#include "gui/siminterface.h"
#include "kv_main.h"
#include "logio.h"

namespace {

// Turns the parameter tree behind SIM into lines of directives with their keys and values.
// kv_write_configuration opens the target and calls the other kv_write functions in turn, all
// printing to one stream, so the order of the calls is the order of the lines. They read numbers
// and texts through i32, u32, text and choice, which give 0 or an empty text for a missing
// parameter. Free text then goes through rc_text, and image paths through image_path before that.
// kv_write_configuration checks that SIM exists; a direct caller of the other writers must see to
// that itself.
kv_param_num_c *num(const char *path, kv_param_c *base = NULL) {
  return SIM->get_param_num(path, base);
}

// For addresses and other values that may exceed the range of int: 0xfffe0000 keeps its value
// here, where a signed 32-bit number would be negative.
unsigned u32(const char *path, kv_param_c *base = NULL) {
  kv_param_num_c *p = num(path, base);
  return p ? (unsigned)p->get64() : 0;
}

// A missing parameter reads as 0, so a switch that does not exist is written as disabled.
int i32(const char *path, kv_param_c *base = NULL) {
  kv_param_num_c *p = num(path, base);
  return p ? p->get() : 0;
}

// The result is never a copy: it points at the parameter's own buffer or at a constant, so it must
// not be freed or written to.
const char *text(const char *path, kv_param_c *base = NULL) {
  kv_param_string_c *p = SIM->get_param_string(path, base);
  return p ? p->getptr() : "";
}

// Gives the name of the selected choice, not its number, since names are what most such directives
// are written with.
const char *choice(const char *path, kv_param_c *base = NULL) {
  kv_param_enum_c *p = SIM->get_param_enum(path, base);
  return p ? p->get_selected() : "";
}

// A text value as the reader gives it back: in quotes when it holds what the
// reader drops or splits at (blanks, commas, "#") or reads specially (quotes,
// "$"), or when always is set; inside, a quote is written twice and "$" as
// "$$". Plain values stay unquoted, in the form they always had.
std::string rc_text(const char *v, bool always = false) {
  // A null value is treated as an empty one. Without always, that gives no characters at all, so
  // the line ends up with a key and nothing after its "=".
  if (!v) v = "";
  bool quote = always;
  // One special character is enough, so the scan stops at the first. The cast is needed because
  // isspace is undefined for negative values, which bytes above 127 can be where char is signed.
  for (const char *c = v; *c && !quote; c++)
    quote = isspace((unsigned char)*c) || *c == ',' || *c == '#' || *c == '"' || *c == '$';
  if (!quote) return v;
  std::string out = "\"";
  for (const char *c = v; *c; c++) {
    // Doubles the character by adding it once here and once below: a"b$c becomes "a""b$$c" with
    // its outer quotes.
    if (*c == '"' || *c == '$') out += *c;
    out += *c;
  }
  return out + "\"";
}

// The same for a parameter by path.
std::string rc_of(const char *path, kv_param_c *base = NULL, bool always = false) {
  return rc_text(text(path, base), always);
}
// Quotes even an empty value, which is then written as a pair of quotes.
std::string rcq(const char *path, kv_param_c *base = NULL) { return rc_of(path, base, true); }

// Read by image_path alone and set by kv_config_write_absolute_paths. It keeps its value from one
// write to the next.
bool absolute_paths = false;

// A media or image path as it is written: see kv_config_write_absolute_paths.
// A virtual FAT floppy keeps its "vvfat:" in front of the folder.
std::string image_path(const char *v) {
  if (!v) v = "";
  std::string prefix;
  // The prefix is taken off first so that the test for a leading "/" sees the folder. With
  // absolute paths on and /home/u as the current directory, vvfat:dos becomes vvfat:/home/u/dos.
  if (strncmp(v, "vvfat:", 6) == 0) {
    prefix = "vvfat:";
    v += 6;
  }
  // An empty path must stay empty: with the directory put in front, an unset image would read back
  // as the directory itself.
  if (!absolute_paths || !v[0] || v[0] == '/') return prefix + v;
  char cwd[4096];
  // If the current directory cannot be had, for instance because its name does not fit the buffer,
  // the path is written as it was given.
  if (!getcwd(cwd, sizeof(cwd))) return prefix + v;
  return prefix + cwd + "/" + v;
}

// A USB port's device: the image of a disk or CD-ROM as image_path gives it.
std::string usb_device(const char *v) {
  // The colon is part of the comparison, so "disk" alone is left as it is. With absolute paths on,
  // disk:hd.img gets the current directory between the colon and hd.img. v must not be null.
  for (const char *kind : {"disk:", "cdrom:"})
    if (strncmp(v, kind, strlen(kind)) == 0) return kind + image_path(v + strlen(kind));
  // Other devices name no image, so their text passes unchanged.
  return v;
}

// An image path parameter, quoted.
std::string rc_image(const char *path, kv_param_c *base = NULL) {
  return rc_text(image_path(text(path, base)).c_str(), true);
}

// The address and host connection of an enabled network card.
void write_nic_connection(FILE *fp, kv_param_c *nic) {
  kv_param_string_c *mac = SIM->get_param_string("macaddr", nic);
  // The address is held as six raw bytes, not as text, and a missing parameter gives six zeros.
  // Reading through uint8_t matters for the %02x below: a signed byte 0xb0 would be widened and
  // printed as ffffffb0.
  const uint8_t *b = mac ? (const uint8_t *)mac->getptr() : (const uint8_t *)"\0\0\0\0\0\0";
  // Begins with a comma, so the caller must already have written the first keys of the line and
  // must end the line afterwards.
  fprintf(fp, ", mac=%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
  fprintf(fp, ", ethmod=%s, ethdev=%s, script=%s", choice("ethmod", nic), rc_of("ethdev", nic).c_str(),
          rc_of("script", nic).c_str());
}

}  // namespace

int kv_write_floppy_options(FILE *fp, int drive) {
  // Indexed by the drive's devtype, so the order must follow the KV_FDD values, with KV_FDD_350ED
  // as the last index.
  static const char *const drive_names[] = {"", "360k", "1_2", "720k", "1_44", "2_88"};
  // Indexed by the medium's distance from KV_FLOPPY_NONE. The order differs from that of
  // drive_names, so the two tables cannot stand in for each other.
  static const char *const fdtypes[] = {"none", "1_2",  "1_44", "2_88", "720k",
                                        "360k", "160k", "180k", "320k"};
  char letter = (char)('a' + drive);
  char path[16];
  snprintf(path, sizeof(path), "floppy.%d", drive);
  kv_param_c *list = SIM->get_param(path);
  int devtype = i32("devtype", list);
  // A drive that is absent leaves a comment line, which sets nothing.
  if (devtype == KV_FDD_NONE) {
    fprintf(fp, "# no floppy%c\n", letter);
    return 0;
  }
  fprintf(fp, "floppy%c: type=%s", letter,
          devtype > 0 && devtype <= KV_FDD_350ED ? drive_names[devtype] : "");
  int type = i32("type", list);
  // Without a known medium the line ends after the drive type. With one, its size becomes the key:
  // drive 0 may give floppya: type=1_44, 1_44="a.img", status=inserted, write_protected=0.
  if (type > KV_FLOPPY_NONE && type <= KV_FLOPPY_LAST) {
    fprintf(fp, ", %s=%s, status=%s, write_protected=%d", fdtypes[type - KV_FLOPPY_NONE],
            rc_image("path", list).c_str(), i32("status", list) ? "inserted" : "ejected",
            i32("readonly", list));
  }
  fprintf(fp, "\n");
  return 0;
}

int kv_write_ata_options(FILE *fp, int channel, kv_param_c *resources) {
  int enabled = i32("enabled", resources);
  fprintf(fp, "ata%d: enabled=%d", channel, enabled);
  // A disabled channel is still written, as in ata2: enabled=0, so that the file says so outright;
  // its addresses are left out.
  if (enabled) {
    fprintf(fp, ", ioaddr1=0x%x, ioaddr2=0x%x, irq=%d", u32("ioaddr1", resources),
            u32("ioaddr2", resources), i32("irq", resources));
  }
  fprintf(fp, "\n");
  return 0;
}

int kv_write_atadevice_options(FILE *fp, int channel, int device, kv_param_c *dev) {
  // An absent device writes no line at all, not even a comment.
  if (!i32("present", dev)) return 0;
  // Channel 1 with device 1 gives ata1-slave. Any device number other than 0 counts as the slave.
  fprintf(fp, "ata%d-%s: ", channel, device ? "slave" : "master");
  // Whatever is not a disk is written as a CD-ROM, so a further device type would need a branch of
  // its own here.
  if (i32("type", dev) == KV_ATA_DEVICE_DISK) {
    fprintf(fp, "type=disk");
    fprintf(fp, ", mode=%s", choice("mode", dev));
    fprintf(fp, ", translation=%s", choice("translation", dev));
    // The string made by rc_image lives until the end of the whole call, which is why its c_str()
    // may be used as an argument. Kept in a pointer for a later statement, it would dangle.
    fprintf(fp, ", path=%s, cylinders=%d, heads=%d, spt=%d", rc_image("path", dev).c_str(),
            i32("cylinders", dev), i32("heads", dev), i32("spt", dev));
    // The journal is optional, so its key appears only when a path is set.
    if (text("journal", dev)[0]) fprintf(fp, ", journal=%s", rc_image("journal", dev).c_str());
  } else {
    fprintf(fp, "type=cdrom, path=%s, status=%s", rc_image("path", dev).c_str(),
            i32("status", dev) ? "inserted" : "ejected");
  }
  // These two keys apply to disks and CD-ROMs alike and end the line that either branch began.
  fprintf(fp, ", biosdetect=%s", choice("biosdetect", dev));
  fprintf(fp, ", model=%s", rcq("model", dev).c_str());
  fprintf(fp, "\n");
  return 0;
}

int kv_write_parport_options(FILE *fp, kv_param_c *port, int n) {
  int enabled = i32("enabled", port);
  fprintf(fp, "parport%d: enabled=%d", n, enabled);
  // n is the number in the directive's name and starts at 1, while the port's parameters come from
  // port; the caller must keep the two in step.
  if (enabled) fprintf(fp, ", file=%s", rcq("outfile", port).c_str());
  fprintf(fp, "\n");
  return 0;
}

int kv_write_serial_options(FILE *fp, kv_param_c *port, int n) {
  int enabled = i32("enabled", port);
  fprintf(fp, "com%d: enabled=%d", n, enabled);
  if (enabled) {
    // Mode and device are written for an enabled port only, so the settings of a disabled one are
    // not kept in the file.
    fprintf(fp, ", mode=%s", choice("mode", port));
    fprintf(fp, ", dev=%s", rcq("dev", port).c_str());
  }
  fprintf(fp, "\n");
  return 0;
}

int kv_write_usb_options(FILE *fp, kv_param_c *ctrl) {
  int enabled = i32("enabled", ctrl);
  // The directive's name is made from the node's own name, so ctrl must not be null and its name
  // must complete one of the usb_ directives that the reader knows.
  fprintf(fp, "usb_%s: enabled=%d", ctrl->get_name(), enabled);
  if (enabled) {
    for (int n = 1; n <= 2; n++) {
      // The longest name built here, port1.options, takes 14 bytes with its end, so 16 are enough
      // while the port number has one digit.
      char device[16], options[16];
      snprintf(device, sizeof(device), "port%d.device", n);
      snprintf(options, sizeof(options), "port%d.options", n);
      // The port is written even when empty, but its options only when there are some. The device
      // text is adapted first and quoted last, so that blanks from an added directory are covered
      // too.
      fprintf(fp, ", port%d=%s", n, rc_text(usb_device(text(device, ctrl)).c_str()).c_str());
      if (text(options, ctrl)[0]) fprintf(fp, ", options%d=%s", n, rc_of(options, ctrl).c_str());
    }
  }
  fprintf(fp, "\n");
  return 0;
}

int kv_write_ne2k_options(FILE *fp, kv_param_c *nic, int card) {
  int enabled = i32("enabled", nic);
  // All cards share the directive name ne2k, so card tells their lines apart and is written even
  // for a disabled card.
  fprintf(fp, "ne2k: card=%d, enabled=%d", card, enabled);
  if (enabled) {
    fprintf(fp, ", ioaddr=0x%x, irq=%d", u32("ioaddr", nic), i32("irq", nic));
    write_nic_connection(fp, nic);
  }
  fprintf(fp, "\n");
  return 0;
}

int kv_write_pnic_options(FILE *fp, kv_param_c *nic) {
  int enabled = i32("enabled", nic);
  fprintf(fp, "pnic: enabled=%d", enabled);
  // There is a single card of this kind, so the line carries no card number; the connection keys
  // are the same as for ne2k.
  if (enabled) write_nic_connection(fp, nic);
  fprintf(fp, "\n");
  return 0;
}

int kv_write_sb16_options(FILE *fp, kv_param_c *sb16) {
  int enabled = i32("enabled", sb16);
  fprintf(fp, "sb16: enabled=%d", enabled);
  if (enabled) {
    // The modes and the log level are written as numbers, not names, and the file names get quotes
    // only where rc_text finds them necessary.
    fprintf(fp, ", midimode=%d, midi=%s, wavemode=%d, wave=%s, loglevel=%d, log=%s, dmatimer=%d",
            i32("midimode", sb16), rc_of("midifile", sb16).c_str(), i32("wavemode", sb16),
            rc_of("wavefile", sb16).c_str(), i32("loglevel", sb16), rc_of("logfile", sb16).c_str(),
            i32("dmatimer", sb16));
  }
  fprintf(fp, "\n");
  return 0;
}

int kv_write_loader_options(FILE *fp) {
  int which = i32("boot_params.load32bitos.which");
  // With no loader chosen, the paths are not written even if they are set.
  if (which == KV_LOAD32BITOS_NONE) {
    fprintf(fp, "# no loader\n");
    return 0;
  }
  // Any choice other than none and Linux is written as nullkernel, so a third loader would need
  // its own name here.
  fprintf(fp, "load32bitOSImage: os=%s, path=%s, iolog=%s, initrd=%s\n",
          which == KV_LOAD32BITOS_LINUX ? "linux" : "nullkernel",
          rc_of("boot_params.load32bitos.path").c_str(), rc_of("boot_params.load32bitos.iolog").c_str(),
          rc_of("boot_params.load32bitos.initrd").c_str());
  return 0;
}

int kv_write_clock_cmos_options(FILE *fp) {
  fprintf(fp, "clock: ");
  // Tells whether a sync key stands on the line already, and so whether time0 needs a comma before
  // it.
  bool sync = true;
  switch (i32("clock_cmos.clock_sync")) {
    case KV_CLOCK_SYNC_NONE: fprintf(fp, "sync=none"); break;
    case KV_CLOCK_SYNC_REALTIME: fprintf(fp, "sync=realtime"); break;
    case KV_CLOCK_SYNC_SLOWDOWN: fprintf(fp, "sync=slowdown"); break;
    case KV_CLOCK_SYNC_BOTH: fprintf(fp, "sync=both"); break;
    // If panic returns, the line goes on without sync: sep is then empty and it reads, for
    // example, clock: time0=utc.
    default: genlog->panic("Unknown value for sync method"); sync = false; break;
  }
  // Every time0 is written, 0 (the first second of 1970) included: left out,
  // it would read back as the default, local time.
  const char *sep = sync ? ", " : "";
  // Two values of time0 stand for local time and UTC and are written by name. They must be tested
  // before the plain number, or they would be written as seconds.
  unsigned time0 = u32("clock_cmos.time0");
  if (time0 == KV_CLOCK_TIME0_LOCAL)
    fprintf(fp, "%stime0=local", sep);
  else if (time0 == KV_CLOCK_TIME0_UTC)
    fprintf(fp, "%stime0=utc", sep);
  else
    fprintf(fp, "%stime0=%u", sep, time0);
  fprintf(fp, "\n");
  const char *image = text("clock_cmos.cmosimage.path");
  if (image[0] == 0) {
    fprintf(fp, "# no cmosimage\n");
  } else {
    // Unlike rc_image, this quotes the path only when it needs quotes. The rtc_init key always
    // follows, hence the comma at the end.
    fprintf(fp, "cmosimage: file=%s, ", rc_text(image_path(image).c_str()).c_str());
    fprintf(fp, "rtc_init=%s\n", i32("clock_cmos.cmosimage.rtc_init") ? "image" : "time0");
  }
  return 0;
}

int kv_write_log_options(FILE *fp) {
  fprintf(fp, "log: %s\n", rc_of("log.filename").c_str());
  fprintf(fp, "logprefix: %s\n", rc_of("log.prefix").c_str());
  // The names double as directives, so each must match one in the directive table. Every level
  // gets a line of its own, such as info: action= and the name of its default action.
  static const struct {
    const char *name;
    int level;
  } levels[] = {{"panic", LOGLEV_PANIC},
                {"error", LOGLEV_ERROR},
                {"info", LOGLEV_INFO},
                {"debug", LOGLEV_DEBUG},
                {"pass", LOGLEV_PASS}};
  for (const auto &l : levels) {
    fprintf(fp, "%s: action=%s\n", l.name,
            SIM->get_action_name(SIM->get_default_log_action(l.level)));
  }
  return 0;
}

int kv_write_keyboard_options(FILE *fp) {
  fprintf(fp, "keyboard_type: %s\n", choice("keyboard_mouse.keyboard.type"));
  // The delays are written as bare values after the directive, without a key, unlike the mapping
  // and shortcut lines below.
  fprintf(fp, "keyboard_serial_delay: %u\n", u32("keyboard_mouse.keyboard.serial_delay"));
  fprintf(fp, "keyboard_paste_delay: %u\n", u32("keyboard_mouse.keyboard.paste_delay"));
  fprintf(fp, "keyboard_mapping: enabled=%d, map=%s\n", i32("keyboard_mouse.keyboard.use_mapping"),
          rc_of("keyboard_mouse.keyboard.keymap").c_str());
  fprintf(fp, "user_shortcut: keys=%s\n", rc_of("keyboard_mouse.keyboard.user_shortcut").c_str());
  return 0;
}

int kv_write_debugger_options(FILE *fp) {
  // A disabled stub leaves only a comment, so its port and bases are not kept; enabled is
  // therefore never 0 in the line below.
  if (!i32("misc.gdbstub.enabled")) {
    fprintf(fp, "# no gdb stub\n");
    return 0;
  }
  fprintf(fp, "gdbstub: enabled=%d, port=%d, text_base=%d, data_base=%d, bss_base=%d\n",
          i32("misc.gdbstub.enabled"), i32("misc.gdbstub.port"), i32("misc.gdbstub.text_base"),
          i32("misc.gdbstub.data_base"), i32("misc.gdbstub.bss_base"));
  return 0;
}

// Affects every later write until it is changed, so it must be called before
// kv_write_configuration. The stored parameters stay as they are; only the written text differs.
void kv_config_write_absolute_paths(bool on) { absolute_paths = on; }

// Returns 0 once the lines are written, -1 when there is no name or no SIM or the file cannot be
// opened for writing, and -2 when the file exists and overwrite is 0.
int kv_write_configuration(const char *rc, int overwrite) {
  if (rc == NULL || SIM == NULL) return -1;
  genlog->info("write current configuration to %s", rc);
  // Opening for reading serves as the test for an existing file. It has to come first, because
  // opening with "w" empties the file at once.
  FILE *fp = fopen(rc, "r");
  if (fp != NULL) {
    fclose(fp);
    if (!overwrite) return -2;
  }
  fp = fopen(rc, "w");
  if (fp == NULL) return -1;
  char path[64];

  fprintf(fp, "# configuration file generated by Kavro\n");
  fprintf(fp, "plugin_ctrl: ");
  kv_param_c *plugins = SIM->get_param("misc.plugin_ctrl");
  // The type is checked before the cast, since a node that is not a list has no get_size. Without
  // a list the directive is written with nothing after it.
  if (plugins && plugins->get_type() == KVT_LIST) {
    kv_list_c *l = static_cast<kv_list_c *>(plugins);
    for (int i = 0; i < l->get_size(); i++) {
      kv_param_c *p = l->get(i);
      // An entry that is not a boolean cannot be read as a number here and is written as 0.
      int v = p->get_type() == KVT_PARAM_BOOL ? static_cast<kv_param_num_c *>(p)->get() : 0;
      fprintf(fp, "%s%s=%d", i ? ", " : "", p->get_name(), v);
    }
  }
  fprintf(fp, "\n");
  fprintf(fp, "config_interface: %s\n", choice("general.config_interface"));
  // The library's name is a word without "=", which the key check allows for this directive; the
  // options key follows only when there are options.
  fprintf(fp, "display_library: %s", choice("display.display_library"));
  if (text("display.displaylib_options")[0])
    fprintf(fp, ", options=%s\n", rcq("display.displaylib_options").c_str());
  else
    fprintf(fp, "\n");
  fprintf(fp, "memory: host=%d, guest=%d\n", i32("memory.standard.ram.host_size"),
          i32("memory.standard.ram.size"));
  if (text("memory.standard.rom.path")[0]) {
    fprintf(fp, "romimage: file=%s", rc_image("memory.standard.rom.path").c_str());
    // An address of 0 means that none was given, so the key is left out rather than written as 0.
    if (u32("memory.standard.rom.addr"))
      fprintf(fp, ", address=0x%08x\n", u32("memory.standard.rom.addr"));
    else
      fprintf(fp, "\n");
  } else {
    fprintf(fp, "# no romimage\n");
  }
  if (text("memory.standard.vgarom.path")[0])
    fprintf(fp, "vgaromimage: file=%s\n", rc_image("memory.standard.vgarom.path").c_str());
  else
    fprintf(fp, "# no vgaromimage\n");
  fprintf(fp, "boot: %s", choice("boot_params.boot_drive1"));
  // A gap before the third drive is written as "none", so that it stays.
  if (i32("boot_params.boot_drive2") || i32("boot_params.boot_drive3"))
    fprintf(fp, ", %s", choice("boot_params.boot_drive2"));
  // The third drive relies on the second having been written just before it, since drives are told
  // apart by position alone.
  if (i32("boot_params.boot_drive3")) fprintf(fp, ", %s", choice("boot_params.boot_drive3"));
  fprintf(fp, "\n");
  fprintf(fp, "floppy_bootsig_check: disabled=%d\n", i32("boot_params.floppy_sig_check"));
  for (int drive = 0; drive < KV_MAX_FLOPPIES; drive++) kv_write_floppy_options(fp, drive);
  // The channel's own line comes before its two devices. path is reused for each lookup, so every
  // SIM->get_param call must come before the next snprintf.
  for (int channel = 0; channel < KV_MAX_ATA_CHANNEL; channel++) {
    snprintf(path, sizeof(path), "ata.%d.resources", channel);
    kv_write_ata_options(fp, channel, SIM->get_param(path));
    snprintf(path, sizeof(path), "ata.%d.master", channel);
    kv_write_atadevice_options(fp, channel, 0, SIM->get_param(path));
    snprintf(path, sizeof(path), "ata.%d.slave", channel);
    kv_write_atadevice_options(fp, channel, 1, SIM->get_param(path));
  }
  // The first pass writes the ROM images and the second the RAM images, with the same keys.
  for (int ram = 0; ram < 2; ram++) {
    for (int n = 1; n <= KV_N_OPTROM_IMAGES; n++) {
      snprintf(path, sizeof(path), "memory.%s.%d", ram ? "optram" : "optrom", n);
      kv_param_c *image = SIM->get_param(path);
      // An empty slot is skipped but keeps its number: with only the third set, the line is still
      // optromimage3.
      if (text("path", image)[0] == 0) continue;
      fprintf(fp, "%s%d: file=%s, address=0x%05x\n", ram ? "optramimage" : "optromimage", n,
              rc_image("path", image).c_str(), u32("addr", image));
    }
  }
  // Parallel and serial ports count from 1, unlike drives and channels, and the same number serves
  // for the lookup and the directive.
  for (int n = 1; n <= KV_N_PARALLEL_PORTS; n++) {
    snprintf(path, sizeof(path), "ports.parallel.%d", n);
    kv_write_parport_options(fp, SIM->get_param(path), n);
  }
  for (int n = 1; n <= KV_N_SERIAL_PORTS; n++) {
    snprintf(path, sizeof(path), "ports.serial.%d", n);
    kv_write_serial_options(fp, SIM->get_param(path), n);
  }
  kv_write_usb_options(fp, SIM->get_param("ports.usb.uhci"));
  kv_write_usb_options(fp, SIM->get_param("ports.usb.ohci"));
  int i440fx = i32("pci.i440fx_support");
  fprintf(fp, "i440fxsupport: enabled=%d", i440fx);
  if (i440fx) {
    // As with the images, an empty slot is left out and the others keep their numbers in the key.
    for (int n = 1; n <= KV_N_PCI_SLOTS; n++) {
      snprintf(path, sizeof(path), "pci.slot.%d", n);
      if (text(path)[0]) fprintf(fp, ", slot%d=%s", n, rc_of(path).c_str());
    }
  }
  fprintf(fp, "\n");
  // A vendor of 0xffff stands for no device, and then neither number is written.
  if (u32("pci.pcidev.vendor") != 0xffff) {
    fprintf(fp, "pcidev: vendor=0x%04x, device=0x%04x\n", u32("pci.pcidev.vendor"),
            u32("pci.pcidev.device"));
  }
  fprintf(fp, "vga_update_interval: %u\n", u32("display.vga_update_interval"));
  fprintf(fp, "vga: extension=%s\n", rc_of("display.vga_extension").c_str());
  // The processor, core and thread counts admit only 1 in this system.
  fprintf(fp, "cpu: count=1, ips=%u, ", u32("cpu.ips"));
  fprintf(fp, "reset_on_triple_fault=%d", i32("cpu.reset_on_triple_fault"));
  fprintf(fp, ", ignore_bad_msrs=%d", i32("cpu.ignore_bad_msrs"));
  if (text("cpu.msrs")[0]) fprintf(fp, ", msrs=%s", rcq("cpu.msrs").c_str());
  fprintf(fp, "\n");
  // The cpuid settings are split over two lines with the same directive. No key appears in both,
  // and together they cover all that the directive accepts.
  fprintf(fp, "cpuid: cpuid_limit_winnt=%d", i32("cpuid.cpuid_limit_winnt"));
  fprintf(fp, ", mmx=%d", i32("cpuid.mmx"));
  fprintf(fp, ", sse=%s, xapic=%d, sep=%d, aes=%d, xsave=%d, movbe=%d", choice("cpuid.sse"),
          i32("cpuid.xapic"), i32("cpuid.sep"), i32("cpuid.aes"), i32("cpuid.xsave"),
          i32("cpuid.movbe"));
  fprintf(fp, ", 1g_pages=%d, pcid=%d, fsgsbase=%d", i32("cpuid.1g_pages"), i32("cpuid.pcid"),
          i32("cpuid.fsgsbase"));
  fprintf(fp, ", mwait=%d, mwait_is_nop=%d", i32("cpuid.mwait"), i32("cpuid.mwait_is_nop"));
  fprintf(fp, "\n");
  fprintf(fp, "cpuid: stepping=%d", i32("cpuid.stepping"));
  fprintf(fp, ", vendor_string=%s", rcq("cpuid.vendor_string").c_str());
  fprintf(fp, ", brand_string=%s", rcq("cpuid.brand_string").c_str());
  fprintf(fp, "\n");
  // Taken from kv_dbg, not from the parameter tree like the settings around it.
  fprintf(fp, "print_timestamps: enabled=%d\n", kv_dbg.print_timestamps);
  kv_write_debugger_options(fp);
  fprintf(fp, "port_e9_hack: enabled=%d\n", i32("misc.port_e9_hack"));
  fprintf(fp, "text_snapshot_check: enabled=%d\n", i32("misc.text_snapshot_check"));
  fprintf(fp, "private_colormap: enabled=%d\n", i32("display.private_colormap"));
  kv_write_clock_cmos_options(fp);
  // Disabled cards get a line too, so the file always has one for each card number.
  for (int card = 0; card < KV_N_NE2K; card++) {
    snprintf(path, sizeof(path), "network.ne2k%d", card);
    kv_write_ne2k_options(fp, SIM->get_param(path), card);
  }
  kv_write_pnic_options(fp, SIM->get_param("network.pnic"));
  kv_write_sb16_options(fp, SIM->get_param("sound.sb16"));
  kv_write_loader_options(fp);
  kv_write_log_options(fp);
  kv_write_keyboard_options(fp);
  fprintf(fp, "mouse: enabled=%d, type=%s, toggle=%s\n", i32("keyboard_mouse.mouse.enabled"),
          choice("keyboard_mouse.mouse.type"), choice("keyboard_mouse.mouse.toggle"));
  // Adds its lines to the same stream, so it must run before the file is closed.
  SIM->save_user_options(fp);
  fclose(fp);
  return 0;
}
