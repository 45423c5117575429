// The options file's directives and the parameter keys each accepts. The
// reader refuses a key that is not listed here before the directive's parser
// sees the line, so this table is what the reader understands, and the
// options reference (docs/kavrorc.md) is checked against it.
#include <cstring>

#include "config_directives.h"

namespace {

// Finds a directive by name and checks the keys on its line against a fixed list. kTable ties each
// directive name to a key list and flags, and directives that take the same keys share one list.
// kv_rc_check_keys gets the entry from kv_rc_find_directive, walks its list up to the closing NULL
// and passes a key it does not find to kv_rc_fail. All the data is constant, so nothing has to be
// set up before a call. The macro adds the closing NULL; a list written by hand without it would
// let the walk run past its end.
#define KEYS(name, ...) const char *const name[] = {__VA_ARGS__, NULL}

KEYS(k_action, "action");
KEYS(k_cpu, "count", "ips", "reset_on_triple_fault", "ignore_bad_msrs", "msrs");
KEYS(k_cpuid, "vendor_string", "brand_string", "stepping", "sse", "cpuid_limit_winnt", "mmx", "aes",
     "movbe", "sep", "xsave", "xapic", "1g_pages", "pcid", "fsgsbase", "mwait", "mwait_is_nop");
KEYS(k_memory, "host", "guest");
KEYS(k_image, "file", "address");
KEYS(k_file, "file");
KEYS(k_bootsig, "disabled");
KEYS(k_load32, "os", "path", "iolog", "initrd");
KEYS(k_clock, "sync", "time0");
KEYS(k_cmos, "file", "rtc_init");
KEYS(k_i440fx, "enabled", "slot1", "slot2", "slot3", "slot4", "slot5");
KEYS(k_pcidev, "vendor", "device");
KEYS(k_display, "options");
KEYS(k_vga, "extension");
KEYS(k_enabled, "enabled");
KEYS(k_mapping, "enabled", "map");
KEYS(k_shortcut, "keys");
KEYS(k_mouse, "enabled", "type", "toggle");
KEYS(k_gdbstub, "enabled", "port", "text_base", "data_base", "bss_base");
// The image sizes are keys in their own right, each taking a path, as in 1_44="a.img". The size of
// the medium is thus in the key, while type gives that of the drive.
KEYS(k_floppy, "type", "2_88", "1_44", "1_2", "720k", "360k", "160k", "180k", "320k", "image",
     "status", "write_protected");
KEYS(k_ata, "enabled", "ioaddr1", "ioaddr2", "irq");
KEYS(k_atadev, "type", "mode", "path", "cylinders", "heads", "spt", "model", "biosdetect",
     "status", "journal", "translation");
KEYS(k_com, "enabled", "mode", "dev");
KEYS(k_parport, "enabled", "file");
// The port number is part of the key, so a third port would need port3 and options3 here before a
// line could carry them.
KEYS(k_usb, "enabled", "port1", "options1", "port2", "options2");
KEYS(k_ne2k, "card", "enabled", "ioaddr", "irq", "mac", "ethmod", "ethdev", "script");
KEYS(k_pnic, "enabled", "mac", "ethmod", "ethdev", "script");
KEYS(k_sb16, "enabled", "midi", "wave", "log", "midimode", "wavemode", "loglevel", "dmatimer");

#undef KEYS

// A NULL list turns the key check off, as for megs. KV_RC_BARE counts only beside a list: it lets
// cmosimage and display_library take a word without "=". The first match wins in a search, so a
// second entry under the same name would never be found.
const kv_rc_directive_t kTable[] = {
    {"#include", NULL, KV_RC_VALUES},
    {"log", NULL, KV_RC_VALUES},
    {"logprefix", NULL, KV_RC_VALUES},
    {"debugger_log", NULL, KV_RC_VALUES},
    {"panic", k_action, 0},
    {"pass", k_action, 0},
    {"error", k_action, 0},
    {"info", k_action, 0},
    {"debug", k_action, 0},
    {"cpu", k_cpu, 0},
    {"cpuid", k_cpuid, 0},
    {"megs", NULL, KV_RC_VALUES},
    {"memory", k_memory, 0},
    {"romimage", k_image, 0},
    {"vgaromimage", k_file, 0},
    {"optromimage1", k_image, 0},
    {"optromimage2", k_image, 0},
    {"optromimage3", k_image, 0},
    {"optromimage4", k_image, 0},
    {"optramimage1", k_image, 0},
    {"optramimage2", k_image, 0},
    {"optramimage3", k_image, 0},
    {"optramimage4", k_image, 0},
    {"boot", NULL, KV_RC_VALUES},
    {"floppy_bootsig_check", k_bootsig, 0},
    {"load32bitOSImage", k_load32, 0},
    {"clock", k_clock, 0},
    {"cmosimage", k_cmos, KV_RC_BARE},
    {"i440fxsupport", k_i440fx, 0},
    {"pcidev", k_pcidev, 0},
    {"display_library", k_display, KV_RC_BARE},
    {"vga", k_vga, 0},
    {"vga_update_interval", NULL, KV_RC_VALUES},
    {"private_colormap", k_enabled, 0},
    {"fullscreen", NULL, KV_RC_VALUES},
    {"screenmode", NULL, KV_RC_VALUES},
    {"text_snapshot_check", k_enabled, 0},
    {"keyboard_type", NULL, KV_RC_VALUES},
    {"keyboard_serial_delay", NULL, KV_RC_VALUES},
    {"keyboard_paste_delay", NULL, KV_RC_VALUES},
    {"keyboard_mapping", k_mapping, 0},
    {"keyboardmapping", k_mapping, 0},
    {"user_shortcut", k_shortcut, 0},
    {"mouse", k_mouse, 0},
    {"gdbstub", k_gdbstub, 0},
    {"print_timestamps", k_enabled, 0},
    {"port_e9_hack", k_enabled, 0},
    {"magic_break", NULL, KV_RC_VALUES},
    {"debug_symbols", NULL, KV_RC_VALUES},
    {"config_interface", NULL, KV_RC_VALUES},
    {"plugin_ctrl", NULL, KV_RC_PLUGINS},
    {"floppya", k_floppy, 0},
    {"floppyb", k_floppy, 0},
    {"ata0", k_ata, 0},
    {"ata1", k_ata, 0},
    {"ata2", k_ata, 0},
    {"ata3", k_ata, 0},
    {"ata0-master", k_atadev, 0},
    {"ata0-slave", k_atadev, 0},
    {"ata1-master", k_atadev, 0},
    {"ata1-slave", k_atadev, 0},
    {"ata2-master", k_atadev, 0},
    {"ata2-slave", k_atadev, 0},
    {"ata3-master", k_atadev, 0},
    {"ata3-slave", k_atadev, 0},
    {"com1", k_com, 0},
    {"com2", k_com, 0},
    {"com3", k_com, 0},
    {"com4", k_com, 0},
    {"parport1", k_parport, 0},
    {"parport2", k_parport, 0},
    {"usb_uhci", k_usb, 0},
    {"usb_ohci", k_usb, 0},
    {"usb1", NULL, KV_RC_VALUES},
    {"ne2k", k_ne2k, 0},
    {"pnic", k_pnic, 0},
    {"sb16", k_sb16, 0},
};

}  // namespace

// The table has no closing entry, so callers must stop at the count, which is in entries, not
// bytes. count is written without a test and must not be null. The table is static and not the
// caller's to free.
const kv_rc_directive_t *kv_rc_directives(size_t *count) {
  *count = sizeof(kTable) / sizeof(kTable[0]);
  return kTable;
}

// Compares whole names with case, so "Clock" does not find clock. An unknown name gives NULL,
// which callers must expect.
const kv_rc_directive_t *kv_rc_find_directive(const char *name) {
  for (const kv_rc_directive_t &d : kTable)
    if (strcmp(d.name, name) == 0) return &d;
  return NULL;
}

// Stops at the first unknown key and returns what kv_rc_fail gives; 0 means that nothing was
// refused. params[0] must be the directive's name, and num_params counts it.
int kv_rc_check_keys(const char *context, int num_params, char *params[]) {
  const kv_rc_directive_t *d = kv_rc_find_directive(params[0]);
  // Names outside the table (ata7, com9, ...) fail in their parsers; values
  // and plugin names are checked there too.
  if (d == NULL || d->keys == NULL) return 0;
  for (int i = 1; i < num_params; i++) {
    const char *p = params[i];
    // The first "=" ends the key, so a value may hold more of them: in file=a=b the key is file.
    const char *eq = strchr(p, '=');
    bool known = false;
    if (eq == NULL) {
      // The flag alone decides here; the word itself is not compared with anything.
      known = (d->flags & KV_RC_BARE) != 0;
    } else {
      // The lengths must agree as well as the characters. For "ir=5" strncmp looks at two
      // characters and would accept irq; 3 against 2 rules it out. "=5" gives length 0, which no
      // listed key has.
      for (const char *const *k = d->keys; *k && !known; k++)
        known = strlen(*k) == (size_t)(eq - p) && strncmp(*k, p, (size_t)(eq - p)) == 0;
    }
    if (!known) return kv_rc_fail(context, "%s: unknown parameter '%s'.", params[0], p);
  }
  return 0;
}
