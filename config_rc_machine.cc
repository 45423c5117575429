// Options-file directives of the processor, memory and ROM images, boot and
// kernel loading, clock and CMOS, PCI, display, keyboard and mouse, and the
// debugging and plugin switches.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "config.h"
#include "config_directives.h"
#include "gui/siminterface.h"
#include "kv_main.h"
#include "logio.h"

namespace {

// Each directive has a handler of this type. params[0] is the directive name, so the pieces after
// it start at index 1, and num_params counts the name too. A handler returns 0, or a negative
// value once kv_rc_fail has logged and recorded the message. Pieces are stored as they are read,
// so a line refused halfway leaves its earlier pieces in the parameters. The strings in params are
// freed by parse_line_unformatted when the handler returns, so no handler may keep a pointer into
// them.
typedef int (*directive_fn)(const char *context, int num_params, char *params[]);

// Returns the -1 of kv_rc_fail, so a handler can report and leave in one return statement.
int malformed(const char *context, const char *directive) {
  return kv_rc_fail(context, "%s directive malformed.", directive);
}

int wrong_args(const char *context, const char *directive) {
  return kv_rc_fail(context, "%s directive: wrong # args.", directive);
}

// ----------------------------------------------------------------- processor

int parse_cpu(const char *context, int num_params, char *params[]) {
  // Starts at 1 to pass over the directive name. Pieces may come in any order, and when a key is
  // repeated the last one wins.
  for (int i = 1; i < num_params; i++) {
    const char *p = params[i];
    if (kv_rc_key(p, "count=")) {
      // processors[:cores[:threads]], each a decimal number
      unsigned long counts[3] = {1, 1, 1};
      // The literal offsets in this handler are the lengths of the keys with their '=': 6 for
      // "count=", 22 for "reset_on_triple_fault=". A renamed key needs its offset changed as well.
      const char *text = p + 6;
      for (int k = 0; k < 3; k++) {
        char *end;
        counts[k] = strtoul(text, &end, 10);
        // strtoul alone would accept leading blanks and a sign, so the first character must be a
        // digit: "-1" is refused here. The number must end at ':' or at the end of the text, and a
        // ':' after the third number is refused, so "2:4:1" passes but "2:4:1:1" and "2:" do not.
        if (end == text || !isdigit((unsigned char)text[0]) || (*end != ':' && *end != 0) ||
            (*end == ':' && k == 2))
          return kv_rc_fail(context, "cpu: the value '%s' of count is not a count of the form "
                            "processors[:cores[:threads]]", p + 6);
        // Numbers left out keep their initial 1: "4" gives 4, 1, 1 and "2:4" gives 2, 4, 1.
        if (*end == 0) break;
        text = end + 1;
      }
      // A zero in one place makes the whole product zero, so "2:0:1" is refused. This stands
      // before the three stores, so a refused count changes none of them.
      if (counts[0] * counts[1] * counts[2] == 0)
        return kv_rc_fail(context, "at least one CPU thread should be defined, cpu directive malformed");
      kv_rc_set_num("cpu.n_processors", (int64_t)counts[0]);
      kv_rc_set_num("cpu.n_cores", (int64_t)counts[1]);
      kv_rc_set_num("cpu.n_threads", (int64_t)counts[2]);
    } else if (kv_rc_key(p, "ips=")) {
      if (!kv_rc_set_number(context, "cpu", p, p + 4, KV_RC_DECIMAL, "cpu.ips")) return -1;
    } else if (kv_rc_key(p, "reset_on_triple_fault=")) {
      if (parse_param_bool(context, "cpu", p, 22, "cpu.reset_on_triple_fault") < 0) return -1;
    } else if (kv_rc_key(p, "ignore_bad_msrs=")) {
      if (parse_param_bool(context, "cpu", p, 16, "cpu.ignore_bad_msrs") < 0) return -1;
    } else if (kv_rc_key(p, "msrs=")) {
      kv_rc_set_string("cpu.msrs", p + 5);
    } else {
      return malformed(context, "cpu");
    }
  }
  return 0;
}

// The keys that need their own treatment are tried first and go on with the next piece; what is
// left must be one of the on/off flags.
int parse_cpuid(const char *context, int num_params, char *params[]) {
  // Each name serves both as the key in the options file and as the last part of the parameter
  // path "cpuid.<name>". A flag added here therefore needs a parameter of the same name;
  // kv_rc_set_num passes over a path that has none without a message.
  static const char *const flags[] = {"cpuid_limit_winnt", "mmx",   "aes",      "movbe",
                                      "sep",               "xsave", "xapic",    "1g_pages",
                                      "pcid",              "fsgsbase", "mwait", "mwait_is_nop"};
  for (int i = 1; i < num_params; i++) {
    const char *p = params[i];
    if (kv_rc_key(p, "vendor_string=")) {
      // What the parameter holds (up to 12 characters) reads back; a
      // shorter vendor leaves zero bytes in its registers.
      if (strlen(p + 14) > 12) return malformed(context, "cpuid");
      kv_rc_set_string("cpuid.vendor_string", p + 14);
      continue;
    }
    if (kv_rc_key(p, "brand_string=")) {
      // The CPUID brand string is 48 bytes, the registers of three leaves of 16 bytes each, so a
      // longer text has no place to go.
      if (strlen(p + 13) > 48) return malformed(context, "cpuid");
      kv_rc_set_string("cpuid.brand_string", p + 13);
      continue;
    }
    if (kv_rc_key(p, "stepping=")) {
      if (!kv_rc_set_number(context, "cpuid", p, p + 9, KV_RC_DECIMAL, "cpuid.stepping"))
        return -1;
      continue;
    }
    if (kv_rc_key(p, "sse=")) {
      if (!kv_rc_set_choice("cpuid.sse", p + 4)) return kv_rc_fail(context, "unsupported sse option.");
      continue;
    }
    bool known = false;
    for (const char *flag : flags) {
      size_t n = strlen(flag);
      // The '=' must follow directly, since one flag can be the start of another: "mwait_is_nop=1"
      // matches the five letters of "mwait", but its next character is '_', so the search goes on
      // to the full name.
      if (strncmp(p, flag, n) != 0 || p[n] != '=') continue;
      // Holds "cpuid.", a flag of up to 33 characters and the final zero. A longer flag would be
      // cut and name another path.
      char path[40];
      snprintf(path, sizeof(path), "cpuid.%s", flag);
      // The offset n + 1 passes over the flag and its '=': for "mmx=1" it is 4, which leaves "1".
      // Anything but a single 0 or 1 is refused.
      if (parse_param_bool(context, "cpuid", p, (int)n + 1, path) < 0) return -1;
      known = true;
      break;
    }
    // Without this a misspelt flag would be dropped and the line would still count as read.
    if (!known) return malformed(context, "cpuid");
  }
  return 0;
}

// ------------------------------------------------------------------- memory

int parse_megs(const char *context, int num_params, char *params[]) {
  if (num_params != 2) return kv_rc_fail(context, "megs directive: wrong # args.");
  int64_t megs;
  // The value has no key, so it is passed as the piece as well. The two pointers being equal tells
  // kv_rc_number to leave the " of <key>" words out of its message.
  if (!kv_rc_number(context, "megs", params[1], params[1], KV_RC_DECIMAL, &megs)) return -1;
  // One number sets both the guest size and the host size, while the memory directive sets them
  // apart. Whichever line is read later decides.
  kv_rc_set_num("memory.standard.ram.size", megs);
  kv_rc_set_num("memory.standard.ram.host_size", megs);
  return 0;
}

int parse_memory(const char *context, int num_params, char *params[]) {
  // Three counts the name, so a line needs at least two pieces, the host and the guest size in
  // either order.
  if (num_params < 3) return malformed(context, "memory");
  for (int i = 1; i < num_params; i++) {
    const char *p = params[i];
    if (kv_rc_key(p, "host=")) {
      if (!kv_rc_set_number(context, "memory", p, p + 5, KV_RC_DECIMAL,
                            "memory.standard.ram.host_size"))
        return -1;
    } else if (kv_rc_key(p, "guest=")) {
      if (!kv_rc_set_number(context, "memory", p, p + 6, KV_RC_DECIMAL, "memory.standard.ram.size"))
        return -1;
    } else {
      return malformed(context, "memory");
    }
  }
  return 0;
}

int parse_romimage(const char *context, int num_params, char *params[]) {
  if (num_params < 2 || num_params > 3) return wrong_args(context, "romimage");
  // The order is fixed here: the file comes first, and an address may only follow it.
  if (!kv_rc_key(params[1], "file=")) return malformed(context, "romimage");
  kv_rc_set_string("memory.standard.rom.path", params[1] + 5);
  if (num_params == 3) {
    if (!kv_rc_key(params[2], "address=")) return malformed(context, "romimage");
    // The number is decimal unless it starts with a lower-case "0x"; with "0X" this form refuses
    // it. The offset 8 is the length of "address=".
    if (!kv_rc_set_number(context, "romimage", params[2], params[2] + 8, KV_RC_0X_NUMBER,
                          "memory.standard.rom.addr"))
      return -1;
  } else {
    // Stores 0 explicitly, so that an address from an earlier romimage line does not stay with the
    // new file.
    kv_rc_set_num("memory.standard.rom.addr", 0);
  }
  return 0;
}

int parse_vgaromimage(const char *context, int num_params, char *params[]) {
  if (num_params != 2) return wrong_args(context, "vgaromimage");
  if (!kv_rc_key(params[1], "file=")) return malformed(context, "vgaromimage");
  kv_rc_set_string("memory.standard.vgarom.path", params[1] + 5);
  return 0;
}

// optromimageN and optramimageN.
int parse_optimage(const char *context, int num_params, char *params[], const char *kind) {
  // One digit after the name; anything else names no image.
  const char *number = params[0] + strlen(kind);
  // Every name that does not end in exactly one digit becomes 0, which the range check below
  // refuses. "optromimage2" gives 2, while "optromimage" and "optromimage12" both give 0. The
  // second character is looked at only after a digit, so the read stays within the string.
  int n = number[0] >= '0' && number[0] <= '9' && number[1] == 0 ? number[0] - '0' : 0;
  if (n < 1 || n > KV_N_OPTROM_IMAGES) return kv_rc_fail(context, "%s: not supported", params[0]);
  if (num_params != 3) return kv_rc_fail(context, "%s%d directive: wrong # args.", kind, n);
  // The directive and the parameter tree use different words: "optromimage2" fills
  // "memory.optrom.2.path" and "memory.optrom.2.addr".
  const char *list = strcmp(kind, "optromimage") == 0 ? "optrom" : "optram";
  char path[48];
  // The count is already known to be 3, so both pieces exist. They may come in either order.
  for (int i = 1; i < 3; i++) {
    if (kv_rc_key(params[i], "file=")) {
      snprintf(path, sizeof(path), "memory.%s.%d.path", list, n);
      kv_rc_set_string(path, params[i] + 5);
    } else if (kv_rc_key(params[i], "address=")) {
      snprintf(path, sizeof(path), "memory.%s.%d.addr", list, n);
      if (!kv_rc_set_number(context, params[0], params[i], params[i] + 8, KV_RC_0X_NUMBER, path))
        return -1;
    } else {
      return kv_rc_fail(context, "%s%d directive malformed.", kind, n);
    }
  }
  return 0;
}

// ---------------------------------------------------------------------- boot

int parse_boot(const char *context, int num_params, char *params[]) {
  // The order of the names on the line is the order of the drives: the piece at index i goes to
  // entry i - 1. The limit of four params above keeps that index inside the array.
  static const char *const drives[] = {"boot_params.boot_drive1", "boot_params.boot_drive2",
                                       "boot_params.boot_drive3"};
  // There are three boot-drive parameters; a fourth name has nowhere to go.
  if (num_params > 4) return kv_rc_fail(context, "boot directive with more than three boot drives.");
  for (int i = 1; i < num_params; i++) {
    const char *name = params[i];
    int value;
    if (strcmp(name, "none") == 0)
      value = KV_BOOT_NONE;
    else if (strcmp(name, "a") == 0 || strcmp(name, "floppy") == 0)
      value = KV_BOOT_FLOPPYA;
    else if (strcmp(name, "c") == 0 || strcmp(name, "disk") == 0)
      value = KV_BOOT_DISKC;
    else if (strcmp(name, "cdrom") == 0)
      value = KV_BOOT_CDROM;
    else if (strcmp(name, "network") == 0)
      value = KV_BOOT_NETWORK;
    else
      return kv_rc_fail(context,
                        "boot directive with unknown boot drive '%s'.  use 'floppy', 'disk', "
                        "'cdrom' or 'network'.",
                        name);
    kv_rc_set_num(drives[i - 1], value);
  }
  // The check reads the parameters and not the line, because a line with fewer than three names
  // leaves the remaining drives at the values they had. Those drives take part in the comparison
  // too.
  int64_t d1 = SIM->get_param_num(drives[0])->get64();
  int64_t d2 = SIM->get_param_num(drives[1])->get64();
  int64_t d3 = SIM->get_param_num(drives[2])->get64();
  if (d1 == KV_BOOT_NONE)
    return kv_rc_fail(context, "first boot drive must be one of 'floppy', 'disk' or 'cdrom'.");
  // The first drive is known not to be none at this point, so a match with it is a real repeat.
  // The second and third may both be none, which is why that pair has the extra condition.
  if (d1 == d2 || d1 == d3 || (d3 != KV_BOOT_NONE && d3 == d2))
    return kv_rc_fail(context, "a boot drive appears twice in boot sequence.");
  return 0;
}

int parse_floppy_bootsig_check(const char *context, int num_params, char *params[]) {
  // The count is tested first, so params[1] is looked at only when it is there.
  if (num_params != 2 || !kv_rc_key(params[1], "disabled="))
    return malformed(context, "floppy_bootsig_check");
  return parse_param_bool(context, "floppy_bootsig_check", params[1], 9,
                          "boot_params.floppy_sig_check");
}

int parse_load32bitos(const char *context, int num_params, char *params[]) {
  // The name, os, path and iolog are required, which makes four; initrd may follow as the fifth.
  if (num_params != 4 && num_params != 5)
    return kv_rc_fail(context, "load32bitOSImage directive: wrong # args.");
  if (!kv_rc_key(params[1], "os=")) return kv_rc_fail(context, "load32bitOSImage: directive malformed.");
  if (strcmp(params[1] + 3, "linux") == 0)
    kv_rc_set_num("boot_params.load32bitos.which", KV_LOAD32BITOS_LINUX);
  else if (strcmp(params[1] + 3, "nullkernel") == 0)
    kv_rc_set_num("boot_params.load32bitos.which", KV_LOAD32BITOS_NULLKERNEL);
  else
    return kv_rc_fail(context, "load32bitOSImage: unsupported OS.");
  // Unlike most directives this one goes by position. Index 2 must be path, 3 iolog and 4 initrd,
  // so entry i - 2 belongs to piece i, and the check of the count keeps it within these three
  // entries.
  static const struct {
    const char *key;
    const char *path;
  } pieces[] = {{"path=", "boot_params.load32bitos.path"},
                {"iolog=", "boot_params.load32bitos.iolog"},
                {"initrd=", "boot_params.load32bitos.initrd"}};
  for (int i = 2; i < num_params; i++) {
    const char *key = pieces[i - 2].key;
    if (!kv_rc_key(params[i], key)) return kv_rc_fail(context, "load32bitOSImage: directive malformed.");
    kv_rc_set_string(pieces[i - 2].path, params[i] + strlen(key));
  }
  return 0;
}

// ---------------------------------------------------------- clock, CMOS, PCI

int parse_clock(const char *context, int num_params, char *params[]) {
  for (int i = 1; i < num_params; i++) {
    const char *p = params[i];
    if (kv_rc_key(p, "sync=")) {
      if (!kv_rc_set_choice("clock_cmos.clock_sync", p + 5))
        return kv_rc_fail(context, "clock: unknown sync '%s'.", p + 5);
    } else if (strcmp(p, "time0=local") == 0) {
      kv_rc_set_num("clock_cmos.time0", KV_CLOCK_TIME0_LOCAL);
    } else if (strcmp(p, "time0=utc") == 0) {
      kv_rc_set_num("clock_cmos.time0", KV_CLOCK_TIME0_UTC);
    } else if (kv_rc_key(p, "time0=")) {
      // The writer gives the 32-bit value unsigned; it reads back the same.
      int64_t t;
      if (!kv_rc_number(context, "clock", p, p + 6, KV_RC_DECIMAL, &t)) return -1;
      // The cast keeps the low 32 bits, so 4294967295 is stored as -1.
      kv_rc_set_num("clock_cmos.time0", (int32_t)t);
    } else {
      return kv_rc_fail(context, "clock: unknown parameter '%s'.", p);
    }
  }
  return 0;
}

int parse_cmosimage(const char *, int num_params, char *params[]) {
  for (int i = 1; i < num_params; i++) {
    const char *p = params[i];
    if (kv_rc_key(p, "file="))
      kv_rc_set_string("clock_cmos.cmosimage.path", p + 5);
    else if (strcmp(p, "rtc_init=time0") == 0)
      kv_rc_set_num("clock_cmos.cmosimage.rtc_init", 0);
    else if (strcmp(p, "rtc_init=image") == 0)
      kv_rc_set_num("clock_cmos.cmosimage.rtc_init", 1);
    else
      kv_rc_set_string("clock_cmos.cmosimage.path", p);  // a bare file name
  }
  // Looks at the parameter after all pieces are read, so a path set by an earlier line counts too.
  // An empty path leaves the enabled setting as it was; this handler never clears it.
  kv_param_string_c *path = SIM->get_param_string("clock_cmos.cmosimage.path");
  if (path && path->getptr()[0] != 0) kv_rc_set_num("clock_cmos.cmosimage.enabled", 1);
  return 0;
}

int parse_i440fxsupport(const char *context, int num_params, char *params[]) {
  for (int i = 1; i < num_params; i++) {
    const char *p = params[i];
    if (kv_rc_key(p, "enabled=")) {
      // Takes any decimal number, not just 0 or 1, so parse_param_bool would be too narrow here.
      if (!kv_rc_set_number(context, "i440fxsupport", p, p + 8, KV_RC_DECIMAL,
                            "pci.i440fx_support"))
        return -1;
    } else if (kv_rc_key(p, "slot") && p[4] != 0 && p[5] == '=') {
      // The slot number is a single character. "slot3=abc" gives '3' - '0' = 3 and the value "abc"
      // from p + 6; a character that is no digit, such as 'x', gives a number outside the range
      // and is refused.
      int slot = p[4] - '0';
      if (slot < 1 || slot > KV_N_PCI_SLOTS)
        return kv_rc_fail(context, "i440fxsupport: unknown pci slot number in '%s' (slot1 to slot%d).",
                          p, KV_N_PCI_SLOTS);
      char path[16];
      snprintf(path, sizeof(path), "pci.slot.%d", slot);
      kv_rc_set_string(path, p + 6);
    } else {
      return kv_rc_fail(context, "i440fxsupport: unknown parameter '%s'.", p);
    }
  }
  return 0;
}

int parse_pcidev(const char *context, int num_params, char *params[]) {
  if (num_params != 3) return malformed(context, "pcidev");
  for (int i = 1; i < num_params; i++) {
    const char *p = params[i];
    if (kv_rc_key(p, "vendor=")) {
      // This form takes hexadecimal after either "0x" or "0X", while the ROM addresses take only
      // "0x".
      if (!kv_rc_set_number(context, "pcidev", p, p + 7, KV_RC_0X_ANYCASE, "pci.pcidev.vendor"))
        return -1;
    } else if (kv_rc_key(p, "device=")) {
      if (!kv_rc_set_number(context, "pcidev", p, p + 7, KV_RC_0X_ANYCASE, "pci.pcidev.device"))
        return -1;
    } else {
      return kv_rc_fail(context, "pcidev: unknown parameter '%s'.", p);
    }
  }
  return 0;
}

// ------------------------------------------------------------------- display

int parse_display_library(const char *context, int num_params, char *params[]) {
  if (num_params < 2 || num_params > 3) return wrong_args(context, "display_library");
  // The name must be one of the choices the parameter knows; set_by_name decides that, so this
  // handler keeps no list of its own.
  if (!kv_rc_set_choice("display.display_library", params[1]))
    return kv_rc_fail(context, "display library '%s' not available", params[1]);
  if (num_params == 3) {
    if (!kv_rc_key(params[2], "options="))
      return kv_rc_fail(context, "display_library: unknown parameter '%s'.", params[2]);
    kv_rc_set_string("display.displaylib_options", params[2] + 8);
  }
  return 0;
}

int parse_vga(const char *context, int num_params, char *params[]) {
  if (num_params != 2) return wrong_args(context, "vga");
  if (!kv_rc_key(params[1], "extension="))
    return kv_rc_fail(context, "vga: unknown parameter '%s'.", params[1]);
  kv_rc_set_string("display.vga_extension", params[1] + 10);
  return 0;
}

int parse_vga_update_interval(const char *context, int num_params, char *params[]) {
  if (num_params != 2) return wrong_args(context, "vga_update_interval");
  // Turns the true and false of kv_rc_set_number into the 0 and -1 a handler has to return.
  return kv_rc_set_number(context, "vga_update_interval", params[1], params[1], KV_RC_DECIMAL,
                          "display.vga_update_interval")
             ? 0
             : -1;
}

// "name: enabled=0|1" directives with a malformed message of their own.
int parse_enabled_switch(const char *context, int num_params, char *params[], const char *path,
                         bool count_message) {
  // The flag only chooses between the two messages for a wrong count; the line is refused in both
  // cases. The messages use params[0], so each directive that shares this code is reported under
  // its own name.
  if (num_params != 2) {
    if (count_message) return wrong_args(context, params[0]);
    return malformed(context, params[0]);
  }
  if (!kv_rc_key(params[1], "enabled=")) return malformed(context, params[0]);
  return parse_param_bool(context, params[0], params[1], 8, path);
}

int parse_private_colormap(const char *context, int num_params, char *params[]) {
  return parse_enabled_switch(context, num_params, params, "display.private_colormap", false);
}

int parse_text_snapshot_check(const char *context, int num_params, char *params[]) {
  return parse_enabled_switch(context, num_params, params, "misc.text_snapshot_check", true);
}

int parse_port_e9_hack(const char *context, int num_params, char *params[]) {
  return parse_enabled_switch(context, num_params, params, "misc.port_e9_hack", true);
}

// Accepts the directive whatever its pieces are and changes nothing, so an options file that has
// one is still read to its end. Without a table entry such a line would not be claimed here.
int parse_ignored(const char *, int, char *[]) { return 0; }

// --------------------------------------------------------- keyboard, mouse

int parse_keyboard_type(const char *context, int num_params, char *params[]) {
  if (num_params != 2) return wrong_args(context, "keyboard_type");
  if (!kv_rc_set_choice("keyboard_mouse.keyboard.type", params[1]))
    return kv_rc_fail(context, "keyboard_type directive: wrong arg '%s'.", params[1]);
  return 0;
}

// Serves both delay directives: "serial" makes the name "keyboard_serial_delay" for messages and
// the path "keyboard_mouse.keyboard.serial_delay". The limit itself is refused, so 4 makes 5 the
// smallest serial delay and 999 makes 1000 the smallest paste delay.
int parse_keyboard_delay(const char *context, int num_params, char *params[], const char *which,
                         int64_t limit) {
  char directive[32], path[48];
  snprintf(directive, sizeof(directive), "keyboard_%s_delay", which);
  if (num_params != 2) return wrong_args(context, directive);
  snprintf(path, sizeof(path), "keyboard_mouse.keyboard.%s_delay", which);
  if (!kv_rc_set_number(context, directive, params[1], params[1], KV_RC_DECIMAL, path)) return -1;
  // Compares the value the parameter holds after the store, not the text of the piece.
  if (SIM->get_param_num(path)->get64() <= limit)
    return kv_rc_fail(context, "%s not big enough!", directive);
  return 0;
}

int parse_keyboard_serial_delay(const char *context, int num_params, char *params[]) {
  return parse_keyboard_delay(context, num_params, params, "serial", 4);
}

int parse_keyboard_paste_delay(const char *context, int num_params, char *params[]) {
  return parse_keyboard_delay(context, num_params, params, "paste", 999);
}

int parse_keyboard_mapping(const char *context, int num_params, char *params[]) {
  for (int i = 1; i < num_params; i++) {
    const char *p = params[i];
    if (kv_rc_key(p, "enabled=")) {
      if (!kv_rc_set_number(context, params[0], p, p + 8, KV_RC_DECIMAL,
                            "keyboard_mouse.keyboard.use_mapping"))
        return -1;
    } else if (kv_rc_key(p, "map=")) {
      kv_rc_set_string("keyboard_mouse.keyboard.keymap", p + 4);
    } else {
      // This handler stands in the table under two spellings, so the message takes the one the
      // user wrote from params[0].
      return kv_rc_fail(context, "%s: unknown parameter '%s'.", params[0], p);
    }
  }
  return 0;
}

int parse_user_shortcut(const char *context, int num_params, char *params[]) {
  if (num_params != 2) return wrong_args(context, "user_shortcut");
  if (!kv_rc_key(params[1], "keys=")) return malformed(context, "user_shortcut");
  kv_rc_set_string("keyboard_mouse.keyboard.user_shortcut", params[1] + 5);
  const char *stored = SIM->get_param_string("keyboard_mouse.keyboard.user_shortcut")->getptr();
  // Only a message: the shortcut stays stored and the line succeeds. A text of more than five
  // characters without a '-' sets it off, as "ctrlaltdel" does, while "f12" is short enough to
  // pass quietly.
  if (strchr(stored, '-') == NULL && strlen(stored) > 5)
    genlog->error("user_shortcut: old-style syntax detected");
  return 0;
}

int parse_mouse(const char *context, int num_params, char *params[]) {
  for (int i = 1; i < num_params; i++) {
    const char *p = params[i];
    if (kv_rc_key(p, "enabled=")) {
      if (parse_param_bool(context, "mouse", p, 8, "keyboard_mouse.mouse.enabled") < 0) return -1;
    } else if (kv_rc_key(p, "type=")) {
      if (!kv_rc_set_choice("keyboard_mouse.mouse.type", p + 5))
        return kv_rc_fail(context, "mouse type '%s' not available", p + 5);
    } else if (kv_rc_key(p, "toggle=")) {
      if (!kv_rc_set_choice("keyboard_mouse.mouse.toggle", p + 7))
        return kv_rc_fail(context, "mouse toggle method '%s' not available", p + 7);
    } else {
      return malformed(context, "mouse");
    }
  }
  return 0;
}

// ------------------------------------------------- debugging and plugins

int parse_gdbstub(const char *context, int num_params, char *params[]) {
  for (int i = 1; i < num_params; i++) {
    const char *p = params[i];
    if (kv_rc_key(p, "enabled=")) {
      if (parse_param_bool(context, "gdbstub", p, 8, "misc.gdbstub.enabled") < 0) return -1;
      // parse_param_bool has just made sure that the value is exactly one character, 0 or 1, so
      // the subtraction can give nothing else.
      int on = p[8] - '0';
      // The setting lives in two places, the parameter and kv_dbg, and both have to change
      // together.
      kv_dbg.gdbstub_enabled = on;
      genlog->info(on ? "Enabled gdbstub" : "Disabled gdbstub");
    } else if (kv_rc_key(p, "port=") || kv_rc_key(p, "text_base=") ||
               kv_rc_key(p, "data_base=") || kv_rc_key(p, "bss_base=")) {
      const char *eq = strchr(p, '=');
      char path[40];
      // The key up to its '=' is also the name of the parameter: "port=1234" gives
      // "misc.gdbstub.port". A key added to the condition above needs a parameter of the same
      // name.
      snprintf(path, sizeof(path), "misc.gdbstub.%.*s", (int)(eq - p), p);
      int64_t n;
      if (!kv_rc_number(context, "gdbstub", p, eq + 1, KV_RC_DECIMAL, &n)) return -1;
      // Only the low 32 bits are kept, so a number from 2147483648 up to 4294967295 is stored as a
      // negative one.
      kv_rc_set_num(path, (int32_t)n);
    } else {
      return malformed(context, "gdbstub");
    }
  }
  return 0;
}

int parse_print_timestamps(const char *context, int num_params, char *params[]) {
  if (num_params != 2) return wrong_args(context, "print_timestamps");
  if (!kv_rc_key(params[1], "enabled=")) return malformed(context, "print_timestamps");
  const char *v = params[1] + 8;
  // This switch goes straight into kv_dbg and has no parameter path, so parse_param_bool, which
  // stores through a path, cannot be used and its check is repeated here.
  if ((v[0] != '0' && v[0] != '1') || v[1] != 0)
    return kv_rc_fail(context, "print_timestamps: the value '%s' of enabled is not 0 or 1", v);
  kv_dbg.print_timestamps = v[0] - '0';
  return 0;
}

int parse_magic_break(const char *context, int, char *[]) {
  // Logs an error but returns 0, so the directive does not stop the reading of the options file.
  genlog->error("%s: Kavro is not compiled with internal debugger support", context);
  return 0;
}

int parse_config_interface(const char *context, int num_params, char *params[]) {
  if (num_params != 2) return wrong_args(context, "config_interface");
  if (!kv_rc_set_choice("general.config_interface", params[1]))
    return kv_rc_fail(context, "config_interface '%s' not available", params[1]);
  return 0;
}

int parse_plugin_ctrl(const char *context, int num_params, char *params[]) {
  // The plugins are found by name in this list at run time, so the names that are accepted depend
  // on what it holds. Without the list every name is reported as unknown.
  kv_param_c *plugins = SIM->get_param("misc.plugin_ctrl");
  for (int i = 1; i < num_params; i++) {
    char name[64];
    const char *eq = strchr(params[i], '=');
    // Without a '=' the whole piece is the name, so an unknown plugin is reported as such before
    // the missing value is.
    size_t n = eq ? (size_t)(eq - params[i]) : strlen(params[i]);
    // Cuts the name to 63 characters to leave room for the zero that memcpy does not write.
    if (n >= sizeof(name)) n = sizeof(name) - 1;
    memcpy(name, params[i], n);
    name[n] = 0;
    kv_param_c *plugin =
        plugins ? static_cast<kv_list_c *>(plugins)->get_by_name(name) : NULL;
    // The type must be checked before the cast to kv_param_num_c further down, since the list
    // could hold other kinds of parameters.
    if (plugin == NULL || plugin->get_type() != KVT_PARAM_BOOL)
      return kv_rc_fail(context, "unknown optional plugin '%s'", name);
    // A piece without a value names no setting at all.
    if (eq == NULL || eq[1] == 0) return kv_rc_fail(context, "plugin_ctrl: no value for '%s'", name);
    int64_t on;
    if (!kv_rc_number(context, "plugin_ctrl", params[i], eq + 1, KV_RC_DECIMAL, &on)) return -1;
    static_cast<kv_param_num_c *>(plugin)->set((int32_t)on);
  }
  return 0;
}

// Names are compared whole and with their case, so "cpu" does not catch "cpuid" and the order of
// entries does not matter while names are unique. The optromimage and optramimage directives carry
// a number in their name and are matched by prefix in kv_parse_machine_directive instead.
const struct {
  const char *name;
  directive_fn fn;
} kDirectives[] = {
    {"cpu", parse_cpu},
    {"cpuid", parse_cpuid},
    {"megs", parse_megs},
    {"memory", parse_memory},
    {"romimage", parse_romimage},
    {"vgaromimage", parse_vgaromimage},
    {"boot", parse_boot},
    {"floppy_bootsig_check", parse_floppy_bootsig_check},
    {"load32bitOSImage", parse_load32bitos},
    {"clock", parse_clock},
    {"cmosimage", parse_cmosimage},
    {"i440fxsupport", parse_i440fxsupport},
    {"pcidev", parse_pcidev},
    {"display_library", parse_display_library},
    {"vga", parse_vga},
    {"vga_update_interval", parse_vga_update_interval},
    {"private_colormap", parse_private_colormap},
    {"fullscreen", parse_ignored},
    {"screenmode", parse_ignored},
    {"text_snapshot_check", parse_text_snapshot_check},
    {"keyboard_type", parse_keyboard_type},
    {"keyboard_serial_delay", parse_keyboard_serial_delay},
    {"keyboard_paste_delay", parse_keyboard_paste_delay},
    {"keyboard_mapping", parse_keyboard_mapping},
    {"keyboardmapping", parse_keyboard_mapping},
    {"user_shortcut", parse_user_shortcut},
    {"mouse", parse_mouse},
    {"gdbstub", parse_gdbstub},
    {"print_timestamps", parse_print_timestamps},
    {"port_e9_hack", parse_port_e9_hack},
    {"magic_break", parse_magic_break},
    {"debug_symbols", parse_ignored},
    {"config_interface", parse_config_interface},
    {"plugin_ctrl", parse_plugin_ctrl},
};

}  // namespace

// The return value tells whether the name belongs here, not whether the line was good: a malformed
// cpu line returns true with a negative *result. On false *result is left unset, and
// parse_line_formatted goes on to the device directives. The caller must pass at least the name in
// params[0].
bool kv_parse_machine_directive(const char *context, int num_params, char *params[],
                                int *result) {
  const char *name = params[0];
  for (const auto &d : kDirectives) {
    if (strcmp(name, d.name) == 0) {
      *result = d.fn(context, num_params, params);
      return true;
    }
  }
  // Compares just the 11 letters of the name, since a number follows. Any ending is claimed here,
  // so "optromimageX" gets the "not supported" message of parse_optimage and not the general one
  // for unknown directives.
  if (strncmp(name, "optromimage", 11) == 0) {
    *result = parse_optimage(context, num_params, params, "optromimage");
    return true;
  }
  if (strncmp(name, "optramimage", 11) == 0) {
    *result = parse_optimage(context, num_params, params, "optramimage");
    return true;
  }
  return false;
}
