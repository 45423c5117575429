// Options-file directives of the storage and peripheral devices: floppy
// drives, ATA channels and devices, serial and parallel ports, USB host
// controllers, NE2000 and pseudo network cards and the sound card.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "config_directives.h"
#include "gui/siminterface.h"
#include "logio.h"

namespace {

// ------------------------------------------------------------------- floppy

int parse_floppy(const char *context, int num_params, char *params[]) {
  const char *directive = params[0];
  // The dispatcher sends only floppya and floppyb here, so whatever is not floppya is drive 1.
  kv_param_c *drive = SIM->get_param(strcmp(directive, "floppya") == 0 ? "floppy.0" : "floppy.1");
  static const struct {
    const char *name;
    int devtype;
  } drive_types[] = {{"2_88", KV_FDD_350ED},
                     {"1_44", KV_FDD_350HD},
                     {"1_2", KV_FDD_525HD},
                     {"720k", KV_FDD_350DD},
                     {"360k", KV_FDD_525DD}};
  // Each key carries its "=", and the loop below matches it as a prefix of the piece; the rest of
  // the piece is the image path.
  static const struct {
    const char *key;
    int type;
  } media[] = {{"2_88=", KV_FLOPPY_2_88}, {"1_44=", KV_FLOPPY_1_44}, {"1_2=", KV_FLOPPY_1_2},
               {"720k=", KV_FLOPPY_720K}, {"360k=", KV_FLOPPY_360K}, {"160k=", KV_FLOPPY_160K},
               {"180k=", KV_FLOPPY_180K}, {"320k=", KV_FLOPPY_320K}};
  // Pieces take effect from left to right as they are read. A later piece overrides an earlier
  // one, and when a piece fails, the ones before it stay stored in the tree.
  for (int i = 1; i < num_params; i++) {
    const char *p = params[i];
    if (kv_rc_key(p, "type=")) {
      // -1 stands for "no match", because every devtype in the table is positive.
      int devtype = -1;
      for (const auto &d : drive_types)
        if (strcmp(p + 5, d.name) == 0) devtype = d.devtype;
      if (devtype < 0) return kv_rc_fail(context, "%s: unknown type '%s'.", directive, p + 5);
      kv_rc_set_num("devtype", devtype, drive);
      continue;
    }
    bool done = false;
    for (const auto &m : media) {
      if (!kv_rc_key(p, m.key)) continue;
      // The key itself decides the media type and the image size is not looked at: "1_44=a.img"
      // stores the path "a.img" and KV_FLOPPY_1_44.
      kv_rc_set_string("path", p + strlen(m.key), drive);
      kv_rc_set_num("type", m.type, drive);
      done = true;
      break;
    }
    if (done) continue;
    if (kv_rc_key(p, "image=")) {
      kv_rc_set_string("path", p + 6, drive);
      // Here the type comes from the size of the image. A size that fits no type ends the
      // directive, though the path is already stored by then; an image whose size cannot be read
      // gives KV_FLOPPY_NONE, which is stored like any other type.
      int type = get_floppy_type_from_image(p + 6);
      if (type == KV_FLOPPY_UNKNOWN)
        return kv_rc_fail(context, "%s image size doesn't match one of the supported types.",
                          directive);
      kv_rc_set_num("type", type, drive);
    } else if (strcmp(p, "status=inserted") == 0) {
      kv_rc_set_num("status", 1, drive);
    } else if (strcmp(p, "status=ejected") == 0) {
      kv_rc_set_num("status", 0, drive);
    } else if (kv_rc_key(p, "write_protected=")) {
      // The directive says write_protected while the tree calls the parameter readonly; both have
      // the same sense, so the number is stored without inversion. The offset 16 is the length of
      // the key with its "=".
      if (!kv_rc_set_number(context, directive, p, p + 16, KV_RC_DECIMAL, "readonly", drive))
        return -1;
    } else {
      return kv_rc_fail(context, "%s attribute '%s' not understood.", directive, p);
    }
  }
  return 0;
}

// ---------------------------------------------------------------------- ata

int parse_ata_channel(const char *context, int num_params, char *params[]) {
  const char *name = params[0];
  // The dispatcher passes only four-character names, so name[3] exists. A character that is not a
  // digit gives a channel outside 0 to 3 and is refused by the next test.
  int channel = name[3] - '0';
  // The limit of 5 pieces, the name and four parameters, also keeps keys[i - 1] below inside its
  // four entries.
  if (channel < 0 || channel >= KV_MAX_ATA_CHANNEL || num_params > 5)
    return kv_rc_fail(context, "ataX directive malformed.");
  char path[48];
  snprintf(path, sizeof(path), "ata.%d.resources", channel);
  kv_param_c *res = SIM->get_param(path);
  // The parameters are positional: piece i must carry key i - 1. Trailing ones may be left out,
  // but "enabled=1" followed directly by "irq=15" fails, because ioaddr1= is expected second.
  static const char *const keys[] = {"enabled=", "ioaddr1=", "ioaddr2=", "irq="};
  for (int i = 1; i < num_params; i++) {
    const char *key = keys[i - 1];
    if (!kv_rc_key(params[i], key)) return kv_rc_fail(context, "ataX directive malformed.");
    const size_t keylen = strlen(key);
    char param[16];
    // The key without its "=" is also the parameter's name below the resources list: "ioaddr1="
    // has 8 characters, so 7 are copied, giving "ioaddr1".
    snprintf(param, sizeof(param), "%.*s", (int)keylen - 1, key);
    // Pieces 2 and 3 are the two I/O addresses and may be hexadecimal after a lower-case "0x", so
    // "0x1f0" is read as 496; enabled and irq take decimal digits only.
    const kv_rc_form_e form = i == 2 || i == 3 ? KV_RC_0X_NUMBER : KV_RC_DECIMAL;
    if (!kv_rc_set_number(context, name, params[i], params[i] + keylen, form, param, res))
      return -1;
  }
  return 0;
}

// Shared failure for a name that an enumeration does not know; it passes on the -1 of kv_rc_fail
// so that callers can return it directly.
int ata_device_fail(const char *context, const char *what, const char *value) {
  return kv_rc_fail(context, "ataX-master/slave: unknown %s '%s'", what, value);
}

// Reads one "ataN-master" or "ataN-slave" line in two stages. Path, model, journal, status and
// translation go into the tree as they are met, while type, mode, biosdetect and geometry wait in
// locals until the whole line is read, because the type decides which of them are used.
int parse_ata_device(const char *context, int num_params, char *params[]) {
  const char *name = params[0];
  int channel = name[3] - '0';
  // For "ata1-slave" name[3] is the channel digit and name + 4 is "-slave". The suffix must match
  // in full, so "ata1-slaves" is malformed.
  const char *which = name + 4;
  bool master = strcmp(which, "-master") == 0;
  if (channel < 0 || channel >= KV_MAX_ATA_CHANNEL || (!master && strcmp(which, "-slave") != 0))
    return kv_rc_fail(context, "ataX-master/slave directive malformed.");
  char path[48];
  snprintf(path, sizeof(path), "ata.%d.%s", channel, master ? "master" : "slave");
  kv_param_c *dev = SIM->get_param(path);
  // A type of -1 means that no type= piece was seen. Mode and biosdetect begin with the values
  // used when the line does not give them.
  int type = -1, mode = KV_HDIMAGE_MODE_FLAT, biosdetect = KV_ATA_BIOSDETECT_AUTO;
  int64_t cylinders = 0, heads = 0, spt = 0;
  kv_param_enum_c *type_param = SIM->get_param_enum("type", dev);
  kv_param_enum_c *mode_param = SIM->get_param_enum("mode", dev);
  kv_param_enum_c *bios_param = SIM->get_param_enum("biosdetect", dev);
  // These pieces are compared whole, key and value together. "large" and "echs" are two names for
  // the same translation.
  static const struct {
    const char *piece;
    int value;
  } translations[] = {{"translation=none", KV_ATA_TRANSLATION_NONE},
                      {"translation=lba", KV_ATA_TRANSLATION_LBA},
                      {"translation=large", KV_ATA_TRANSLATION_LARGE},
                      {"translation=echs", KV_ATA_TRANSLATION_LARGE},
                      {"translation=rechs", KV_ATA_TRANSLATION_RECHS},
                      {"translation=auto", KV_ATA_TRANSLATION_AUTO}};
  for (int i = 1; i < num_params; i++) {
    const char *p = params[i];
    if (kv_rc_key(p, "type=")) {
      // The lookup only turns the name into its value, negative when unknown; nothing is stored
      // until the loop is over.
      type = type_param->find_by_name(p + 5);
      if (type < 0) return ata_device_fail(context, "type", p + 5);
    } else if (kv_rc_key(p, "mode=")) {
      // "z-undoable" and "z-volatile" are read like "external" and "dll":
      // known modes that the image factory reports as unsupported when the
      // disk is made, so that a written configuration reads back.
      mode = mode_param->find_by_name(p + 5);
      if (mode < 0) return ata_device_fail(context, "mode", p + 5);
    } else if (kv_rc_key(p, "path=")) {
      kv_rc_set_string("path", p + 5, dev);
    } else if (kv_rc_key(p, "cylinders=")) {
      if (!kv_rc_number(context, name, p, p + 10, KV_RC_DECIMAL, &cylinders)) return -1;
    } else if (kv_rc_key(p, "heads=")) {
      if (!kv_rc_number(context, name, p, p + 6, KV_RC_DECIMAL, &heads)) return -1;
    } else if (kv_rc_key(p, "spt=")) {
      if (!kv_rc_number(context, name, p, p + 4, KV_RC_DECIMAL, &spt)) return -1;
    } else if (kv_rc_key(p, "model=")) {
      kv_rc_set_string("model", p + 6, dev);
    } else if (kv_rc_key(p, "biosdetect=")) {
      biosdetect = bios_param->find_by_name(p + 11);
      if (biosdetect < 0) return ata_device_fail(context, "biosdetect", p + 11);
    } else if (strcmp(p, "status=ejected") == 0) {
      kv_rc_set_num("status", 0, dev);
    } else if (strcmp(p, "status=inserted") == 0) {
      kv_rc_set_num("status", 1, dev);
    } else if (kv_rc_key(p, "journal=")) {
      kv_rc_set_string("journal", p + 8, dev);
    } else {
      bool known = false;
      for (const auto &t : translations) {
        if (strcmp(p, t.piece) == 0) {
          kv_rc_set_num("translation", t.value, dev);
          known = true;
        }
      }
      if (!known) return kv_rc_fail(context, "ataX-master/slave directive malformed.");
    }
  }
  // A line without type= marks the device as absent and still succeeds. Pieces already stored,
  // such as the path, stay in the tree, but mode, biosdetect and geometry are dropped.
  if (type < 0) {
    kv_rc_set_num("present", 0, dev);
    return 0;
  }
  type_param->set(type);
  bios_param->set(biosdetect);
  // A CD-ROM is present even without an image path. Mode and geometry given on its line are read
  // and checked, but not stored.
  if (type == KV_ATA_DEVICE_CDROM) {
    kv_rc_set_num("present", 1, dev);
    return 0;
  }
  // A disk needs an image. The path is read back from the tree, so one that was set before this
  // line counts as well; with none the disk is marked absent, without an error.
  if (SIM->get_param_string("path", dev)->getptr()[0] == 0) {
    kv_rc_set_num("present", 0, dev);
    return 0;
  }
  kv_rc_set_num("present", 1, dev);
  mode_param->set(mode);
  kv_rc_set_num("cylinders", cylinders, dev);
  // Only when all three numbers are zero, or left out, is the geometry detected: cylinders stays 0
  // as the sign for it, with heads 16 and spt 63, so 0/0/0 is stored as 0/16/63. A partly zero
  // geometry is stored as given.
  if (cylinders == 0 && heads == 0 && spt == 0) {
    genlog->error("%s: ataX-master/slave CHS set to 0/0/0 - autodetection enabled", context);
    heads = 16;
    spt = 63;
  }
  kv_rc_set_num("heads", heads, dev);
  kv_rc_set_num("spt", spt, dev);
  return 0;
}

// -------------------------------------------------------------------- ports

int parse_com(const char *context, int num_params, char *params[]) {
  char c = params[0][3];
  // Port numbers start at 1, as in the tree. "com0" is malformed, while "com5" to "com9" pass this
  // test and fail the range test below with their own message.
  if (c < '1' || c > '9') return kv_rc_fail(context, "comX directive malformed.");
  int port = c - '0';
  if (port > KV_N_SERIAL_PORTS) return kv_rc_fail(context, "comX port number out of range.");
  char path[32];
  snprintf(path, sizeof(path), "ports.serial.%d", port);
  kv_param_c *list = SIM->get_param(path);
  for (int i = 1; i < num_params; i++) {
    const char *p = params[i];
    if (kv_rc_key(p, "enabled=")) {
      if (!kv_rc_set_number(context, params[0], p, p + 8, KV_RC_DECIMAL, "enabled", list))
        return -1;
    } else if (kv_rc_key(p, "mode=")) {
      if (!kv_rc_set_choice("mode", p + 5, list))
        return kv_rc_fail(context, "com%d serial port mode '%s' not available", port, p + 5);
      // Naming a mode or a device also enables the port. Since pieces are applied in order,
      // "enabled=0" followed by "mode=file" leaves the port on, and the reverse order leaves it
      // off.
      kv_rc_set_num("enabled", 1, list);
    } else if (kv_rc_key(p, "dev=")) {
      kv_rc_set_string("dev", p + 4, list);
      kv_rc_set_num("enabled", 1, list);
    } else {
      return kv_rc_fail(context, "com%d: unknown parameter '%s'.", port, p);
    }
  }
  return 0;
}

int parse_parport(const char *context, int num_params, char *params[]) {
  // The digit follows the seven letters of "parport"; the dispatcher has checked that the name is
  // exactly eight characters long.
  char c = params[0][7];
  if (c < '1' || c > '9') return kv_rc_fail(context, "parportX directive malformed.");
  int port = c - '0';
  if (port > KV_N_PARALLEL_PORTS) return kv_rc_fail(context, "parportX port number out of range.");
  char path[32];
  snprintf(path, sizeof(path), "ports.parallel.%d", port);
  kv_param_c *list = SIM->get_param(path);
  for (int i = 1; i < num_params; i++) {
    const char *p = params[i];
    if (kv_rc_key(p, "enabled=")) {
      if (!kv_rc_set_number(context, params[0], p, p + 8, KV_RC_DECIMAL, "enabled", list))
        return -1;
    } else if (kv_rc_key(p, "file=")) {
      kv_rc_set_string("outfile", p + 5, list);
      // An output file implies that the port is wanted, so it is enabled here; an enabled= piece
      // further right can still change that.
      kv_rc_set_num("enabled", 1, list);
    } else {
      return kv_rc_fail(context, "parport%d: unknown parameter '%s'.", port, p);
    }
  }
  return 0;
}

int parse_usb(const char *context, int num_params, char *params[]) {
  const char *directive = params[0];
  // Only usb_uhci and usb_ohci reach this point, so the second path needs no test of its own.
  kv_param_c *list =
      SIM->get_param(strcmp(directive, "usb_uhci") == 0 ? "ports.usb.uhci" : "ports.usb.ohci");
  // Maps each key to a path relative to the controller's list. Unlike the serial and parallel
  // ports, naming a device does not enable the controller; only enabled= does.
  static const struct {
    const char *key;
    const char *path;
  } texts[] = {{"port1=", "port1.device"},
               {"options1=", "port1.options"},
               {"port2=", "port2.device"},
               {"options2=", "port2.options"}};
  for (int i = 1; i < num_params; i++) {
    const char *p = params[i];
    if (kv_rc_key(p, "enabled=")) {
      if (!kv_rc_set_number(context, directive, p, p + 8, KV_RC_DECIMAL, "enabled", list))
        return -1;
      continue;
    }
    bool known = false;
    for (const auto &t : texts) {
      if (kv_rc_key(p, t.key)) {
        kv_rc_set_string(t.path, p + strlen(t.key), list);
        known = true;
        break;
      }
    }
    if (!known) return kv_rc_fail(context, "%s: unknown parameter '%s'.", directive, p);
  }
  return 0;
}

// The old name is still recognised so that the user gets a message naming its replacement; the
// result is a failure whatever the parameters are.
int parse_usb1(const char *context, int, char *[]) {
  return kv_rc_fail(context, "'usb1' directive is now deprecated, use 'usb_uhci' instead");
}

// ----------------------------------------------------------------- network

// Completeness marks of a network card line.
const int kMarkIoaddr = 0x01, kMarkIrq = 0x02, kMarkMac = 0x04, kMarkDisabled = 0x80;

// ne2k and pnic: the pieces after the card number, then the enable rules.
int parse_nic(const char *context, int num_params, char *params[], kv_param_c *nic, bool pnic) {
  const char *kind = pnic ? "pnic" : "ne2k";
  kv_param_num_c *enabled = SIM->get_param_num("enabled", nic);
  // A card that is not enabled yet starts from the "null" module, so a module left from before
  // does not carry over unless this line names one. A card that is already enabled keeps its
  // module.
  if (enabled->get64() == 0) kv_rc_set_choice("ethmod", "null", nic);
  int mark = 0;
  // With PCI support on and an ne2k in one of the slots, the address and the interrupt count as
  // given, which leaves only the MAC address to be required.
  if (!pnic && SIM->get_param_num("pci.i440fx_support")->get64()) {
    char path[16];
    for (int slot = 1; slot <= KV_N_PCI_SLOTS; slot++) {
      snprintf(path, sizeof(path), "pci.slot.%d", slot);
      if (strcmp(SIM->get_param_string(path)->getptr(), "ne2k") == 0)
        mark = kMarkIoaddr | kMarkIrq;
    }
  }
  for (int i = 1; i < num_params; i++) {
    const char *p = params[i];
    if (kv_rc_key(p, "enabled=")) {
      int64_t on;
      if (!kv_rc_number(context, kind, p, p + 8, KV_RC_DECIMAL, &on)) return -1;
      // The wish is only marked here; the rules after the loop decide. A nonzero enabled= sets no
      // mark, so it cannot switch on an incomplete card.
      if (on == 0) mark |= kMarkDisabled;
    } else if (!pnic && kv_rc_key(p, "ioaddr=")) {
      // The address is hexadecimal with or without a prefix: "300" and "0x300" both give 768. The
      // interrupt below is decimal.
      if (!kv_rc_set_number(context, kind, p, p + 7, KV_RC_HEX, "ioaddr", nic)) return -1;
      mark |= kMarkIoaddr;
    } else if (!pnic && kv_rc_key(p, "irq=")) {
      if (!kv_rc_set_number(context, kind, p, p + 4, KV_RC_DECIMAL, "irq", nic)) return -1;
      mark |= kMarkIrq;
    } else if (kv_rc_key(p, "mac=")) {
      // Six bytes of one or two hexadecimal digits, split by colons.
      char mac[6];
      const char *t = p + 4;
      for (int k = 0; k < 6; k++) {
        int digits = 0, byte = 0;
        // At most two digits are taken per byte: "b0" gives 11 * 16 + 0 = 176. A third digit is
        // left at t and fails the separator test below.
        while (digits < 2 && isxdigit((unsigned char)*t)) {
          byte = byte * 16 + (isdigit((unsigned char)*t) ? *t - '0' : (tolower(*t) - 'a' + 10));
          digits++;
          t++;
        }
        // The first five bytes must end at a colon and the sixth at the end of the piece, so too
        // few bytes, too many bytes and trailing text are all refused.
        if (digits == 0 || *t != (k < 5 ? ':' : 0))
          return kv_rc_fail(context, "%s mac address malformed.", kind);
        if (k < 5) t++;
        mac[k] = (char)byte;
      }
      kv_rc_set_string("macaddr", mac, nic);
      // A pnic line has no ioaddr or irq keys, so its MAC address alone sets all three marks and
      // completes the card.
      mark |= pnic ? (kMarkIoaddr | kMarkIrq | kMarkMac) : kMarkMac;
    } else if (kv_rc_key(p, "ethmod=")) {
      if (!kv_rc_set_choice("ethmod", p + 7, nic))
        return kv_rc_fail(context, "ethernet module '%s' not available", p + 7);
    } else if (kv_rc_key(p, "ethdev=")) {
      kv_rc_set_string("ethdev", p + 7, nic);
    } else if (kv_rc_key(p, "script=")) {
      kv_rc_set_string("script", p + 7, nic);
    } else if (!pnic && kv_rc_key(p, "card=")) {
      // read by the first pass
    } else {
      return kv_rc_fail(context, "%s: unknown parameter '%s'.", kind, p);
    }
  }
  // A disabled card is switched on only when the marks are exactly 0x07. With "enabled=0" a
  // complete line gives 0x87, which misses that test and leaves the card off without an error.
  // With neither, the line is incomplete, and the branches below pick the message for what is
  // lacking. A card already enabled needs no complete line, so a later line may change single
  // settings.
  if (enabled->get64() == 0) {
    if (mark == (kMarkIoaddr | kMarkIrq | kMarkMac)) {
      enabled->set(1);
    } else if (mark & kMarkDisabled) {
      // stays disabled
    } else if (pnic) {
      return kv_rc_fail(context, "pnic directive incomplete (mac is required)");
    } else if ((mark & (kMarkIoaddr | kMarkIrq)) != (kMarkIoaddr | kMarkIrq)) {
      return kv_rc_fail(context, "ne2k directive incomplete (ioaddr and irq are required)");
    } else {
      return kv_rc_fail(context, "ne2k directive incomplete (mac address is required)");
    }
  } else if (mark & kMarkDisabled) {
    enabled->set(0);
  }
  return 0;
}

// Works in two passes: this loop looks only for card=, because the number selects the list that
// the other pieces are stored in, and parse_nic then reads them. So card= may stand anywhere in
// the line; without it card 0 is meant, and of several the last one counts.
int parse_ne2k(const char *context, int num_params, char *params[]) {
  int card = 0;
  for (int i = 1; i < num_params; i++) {
    if (!kv_rc_key(params[i], "card=")) continue;
    if (params[i][5] == 0) return kv_rc_fail(context, "No card number given!");
    int64_t n;
    if (!kv_rc_number(context, "ne2k", params[i], params[i] + 5, KV_RC_DECIMAL, &n)) return -1;
    if (n < 0 || n >= KV_N_NE2K)
      return kv_rc_fail(context, "invalid Ne2k card number: Allowed range: 0-3");
    card = (int)n;
  }
  genlog->info("Reading NE2L, Card %i Configuration", card);
  char path[32];
  snprintf(path, sizeof(path), "network.ne2k%d", card);
  return parse_nic(context, num_params, params, SIM->get_param(path), false);
}

// There is a single pnic, so no card number is read; the true flag makes parse_nic refuse card=,
// ioaddr= and irq=.
int parse_pnic(const char *context, int num_params, char *params[]) {
  return parse_nic(context, num_params, params, SIM->get_param("network.pnic"), true);
}

// -------------------------------------------------------------------- sound

int parse_sb16(const char *context, int num_params, char *params[]) {
  kv_param_c *sb16 = SIM->get_param("sound.sb16");
  // A line without enabled= asks for the card to be on. The value is kept aside because dmatimer
  // has a say in the result as well.
  int64_t enable = 1;
  static const struct {
    const char *key;
    const char *path;
    // True for values stored as text, false for decimal numbers.
    bool text;
  } pieces[] = {{"midi=", "midifile", true},      {"wave=", "wavefile", true},
                {"log=", "logfile", true},        {"midimode=", "midimode", false},
                {"wavemode=", "wavemode", false}, {"loglevel=", "loglevel", false},
                {"dmatimer=", "dmatimer", false}};
  for (int i = 1; i < num_params; i++) {
    const char *p = params[i];
    if (kv_rc_key(p, "enabled=")) {
      if (!kv_rc_number(context, "sb16", p, p + 8, KV_RC_DECIMAL, &enable)) return -1;
      continue;
    }
    bool known = false;
    for (const auto &k : pieces) {
      if (!kv_rc_key(p, k.key)) continue;
      const char *value = p + strlen(k.key);
      if (k.text)
        kv_rc_set_string(k.path, value, sb16);
      else if (!kv_rc_set_number(context, "sb16", p, value, KV_RC_DECIMAL, k.path, sb16))
        return -1;
      known = true;
      break;
    }
    if (!known) return kv_rc_fail(context, "sb16: unknown parameter '%s'.", p);
  }
  // Read back after all pieces are applied, so the order within the line does not matter and a
  // dmatimer set earlier also counts. The card is enabled only with a positive dmatimer:
  // "enabled=1" with "dmatimer=0" stores 0.
  int64_t dmatimer = SIM->get_param_num("dmatimer", sb16)->get64();
  kv_rc_set_num("enabled", enable != 0 && dmatimer > 0 ? 1 : 0, sb16);
  return 0;
}

}  // namespace

// Picks the parser by the directive's name. True means that the name belongs to this group, even
// when the parser failed and *result is -1; on false *result is left untouched, so the caller must
// not read it. The length tests guarantee the characters that the parsers index: "ata0" goes to
// the channel parser, "ata0-master" to the device parser, and a bare "ata" is not recognised.
bool kv_parse_device_directive(const char *context, int num_params, char *params[],
                               int *result) {
  const char *name = params[0];
  size_t len = strlen(name);
  if (strcmp(name, "floppya") == 0 || strcmp(name, "floppyb") == 0)
    *result = parse_floppy(context, num_params, params);
  else if (strncmp(name, "ata", 3) == 0 && len == 4)
    *result = parse_ata_channel(context, num_params, params);
  else if (strncmp(name, "ata", 3) == 0 && len > 4)
    *result = parse_ata_device(context, num_params, params);
  else if (strncmp(name, "com", 3) == 0 && len == 4)
    *result = parse_com(context, num_params, params);
  else if (strncmp(name, "parport", 7) == 0 && len == 8)
    *result = parse_parport(context, num_params, params);
  else if (strcmp(name, "usb_uhci") == 0 || strcmp(name, "usb_ohci") == 0)
    *result = parse_usb(context, num_params, params);
  else if (strcmp(name, "usb1") == 0)
    *result = parse_usb1(context, num_params, params);
  else if (strcmp(name, "ne2k") == 0)
    *result = parse_ne2k(context, num_params, params);
  else if (strcmp(name, "pnic") == 0)
    *result = parse_pnic(context, num_params, params);
  else if (strcmp(name, "sb16") == 0)
    *result = parse_sb16(context, num_params, params);
  else
    return false;
  return true;
}
