// The configuration tree with every default, the option reset and the change
// handlers of the floppy, ATA and display parameters.
#include "config.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "logio.h"

// Builds the tree of named parameters, with one init function for each top-level list, and holds
// the callbacks that act when some of the values change. An init function creates its lists and
// parameters, then links controllers to the parameters that depend on them. kv_init_options runs
// these functions in an order that matters, because the menu lists look up existing nodes by path
// and so come after the branches they show. The callbacks tell parameters apart by path and name,
// and reach the drives through media_ops, a table of function pointers that may be empty.
const char *kv_floppy_devtype_names[] = {"none",         "5.25\" 360K",   "5.25\" 1.2M",
                                         "3.5\" 720K",   "3.5\" 1.44M",   "3.5\" 2.88M",
                                         NULL};
// The position of a name gives its value, counted from the parameter's base, so the order here
// must match the KV_FLOPPY_ constants. The media parameter passes KV_FLOPPY_NONE as its base,
// which makes "auto", the tenth name, KV_FLOPPY_NONE + 9. The NULL ends the list.
const char *kv_floppy_type_names[] = {"none", "1.2M", "1.44M", "2.88M", "720K", "360K",
                                      "160K", "180K", "320K",  "auto",  NULL};
const char *kv_boot_drive_names[] = {"none", "floppy", "disk", "cdrom", "network", NULL};
const char *kv_clock_sync_names[] = {"none", "realtime", "slowdown", "both", NULL};
const char *kv_atadevice_type_names[] = {"disk", "cdrom", NULL};
const char *kv_atadevice_biosdetect_names[] = {"none", "auto", "cmos", NULL};
const char *kv_atadevice_translation_names[] = {"none", "lba", "large", "rechs", "auto", NULL};
const char *kv_serial_mode_names[] = {"null", "file",   "pipe",          "pipe-client",
                                      "pipe-server", "term", "raw",      "mouse",
                                      "socket", "socket-client", "socket-server", NULL};
const char *kv_eth_module_names[] = {"null", "linux", "tap", "tuntap", "vde", "vnet", NULL};
const char *kv_keyboard_type_names[] = {"xt", "at", "mf", NULL};
const char *kv_mouse_type_names[] = {"none",   "ps2",          "imps2",       "serial",
                                     "serial_wheel", "serial_msys", NULL};
const char *kv_mouse_toggle_names[] = {"ctrl+mbutton", "ctrl+f10", "ctrl+alt", "f12", NULL};
// The default of the sse parameter is given as KV_CPUID_SSE2, so a new level has to be added at
// the same position here and among those constants.
const char *kv_cpuid_sse_names[] = {"none",   "sse",    "sse2", "sse3",
                                    "ssse3",  "sse4_1", "sse4_2", NULL};
const char *kv_loader_os_names[] = {"none", "linux", "nullkernel", NULL};

namespace {

const char *config_interface_names[] = {"textconfig", NULL};
// Used with a base of 200: quick is 200, load 201, edit 202 and run 203. A name inserted in the
// middle would shift the values after it.
const char *start_mode_names[] = {"quick", "load", "edit", "run", NULL};
const char *display_library_names[] = {"nogui", NULL};
// Lacks "none", so the parameter that uses it must pass a base of 1 to keep the values the same
// names have in kv_boot_drive_names.
const char *boot_drive1_names[] = {"floppy", "disk", "cdrom", "network", NULL};

// Signed 64-bit, like the limits that new_num takes, so that the largest unsigned 32-bit value can
// be an upper bound without turning negative.
const int64_t kU32Max = 4294967295LL;
// Starts with no hooks, so the handlers can run before kv_config_set_media_ops has been called.
// Each of the four pointers is tested before it is called.
kv_config_media_ops_t media_ops = {NULL, NULL, NULL, NULL};

// Text formats are borrowed by the parameters, so the instance-numbered ones
// live here for the whole process.
char optimage_formats[2][KV_N_OPTROM_IMAGES][2][64];

// Small helpers that read as the rows of the configuration tables.
kv_list_c *new_list(kv_param_c *parent, const char *name, const char *title, int maxsize) {
  return new kv_list_c(parent, name, title, maxsize);
}

kv_param_num_c *new_num(kv_list_c *parent, const char *name, const char *label,
                        const char *descr, int64_t min, int64_t max, int64_t init) {
  return new kv_param_num_c(parent, name, label, descr, min, max, init);
}

kv_param_bool_c *new_bool(kv_list_c *parent, const char *name, const char *label,
                          const char *descr, bool init) {
  return new kv_param_bool_c(parent, name, label, descr, init ? 1 : 0);
}

// value_base is the value of the first choice: with a base of 200 the fourth choice is 203. init
// is a value and not a position, so it has to be given with the base included.
kv_param_enum_c *new_enum(kv_list_c *parent, const char *name, const char *label,
                          const char *descr, const char **choices, int64_t init,
                          int64_t value_base = 0) {
  return new kv_param_enum_c(parent, name, label, descr, choices, init, value_base);
}

kv_param_string_c *new_string(kv_list_c *parent, const char *name, const char *label,
                              const char *descr, const char *init, int maxsize) {
  return new kv_param_string_c(parent, name, label, descr, init, maxsize);
}

kv_param_filename_c *new_file(kv_list_c *parent, const char *name, const char *label,
                              const char *descr, const char *init, int maxsize) {
  return new kv_param_filename_c(parent, name, label, descr, init, maxsize);
}

// A controller's dependents as a list of its own, deleted with the controller.
kv_list_c *dependents_of(kv_param_c **members, int n) {
  // The array holds fifteen members and the closing NULL. A larger n is cut to 15, and members
  // after that would not follow the controller, so longer lists need a larger array here.
  kv_param_c *nodes[16];
  if (n > 15) n = 15;
  for (int i = 0; i < n; i++) nodes[i] = members[i];
  nodes[n] = NULL;
  return new kv_list_c(NULL, "dependents", "", nodes);
}

// Lets a caller pass parameters and lists of different types in one call, since each pointer is
// converted to kv_param_c * as it enters the array. At least one member is needed, because the
// array takes its size from the arguments.
template <typename... T>
kv_list_c *dependents(T *...members) {
  kv_param_c *nodes[] = {members...};
  return dependents_of(nodes, (int)sizeof...(members));
}

// Accepts boolean parameters as well, as they convert to kv_param_num_c *. The controller owns
// deps from here on, so deps must be a list made for this purpose, by dependents or clone, and not
// one that is itself part of the tree.
void attach(kv_param_num_c *controller, kv_list_c *deps) {
  controller->set_dependent_list(deps);
  controller->own_dependent_list();
}

// Text parameters need an overload of their own. The floppy image path is such a controller: the
// media type, write protection and inserted status depend on it.
void attach(kv_param_string_c *controller, kv_list_c *deps) {
  controller->set_dependent_list(deps);
  controller->own_dependent_list();
}

// Enumeration dependents: bitmaps[i] is the member mask of choice i.
void attach_enum(kv_param_enum_c *controller, kv_list_c *deps, const uint64_t *bitmaps) {
  controller->set_dependent_list(deps, false);
  controller->own_dependent_list();
  // The masks are stored under the value of a choice, not its position: a controller whose lowest
  // value is 200 would get bitmaps[3] under 203. The loop runs to get_n_choices(), so bitmaps must
  // have an entry for every choice.
  for (int i = 0; i < controller->get_n_choices(); i++)
    controller->set_dependent_bitmap(controller->get_min() + i, bitmaps[i]);
}

// ------------------------------------------------------------------ general

void init_general(kv_list_c *root) {
  kv_list_c *general = new_list(root, "general", "", 11);
  new_enum(general, "config_interface", "Configuration interface",
           "Select configuration interface", config_interface_names, 0);
  new_enum(general, "start_mode", "Kavro start types", "Kavro start types", start_mode_names,
           203, 200);
  new_bool(general, "restore", "Restore Kavro session", "Restore Kavro session", false);
  new_string(general, "restore_path", "Path to data for restore", "Path to data for restore", "",
             512);
  new_num(general, "benchmark", "benchmark mode", "set benchmark mode", 0, kU32Max, 0);
}

// ---------------------------------------------------------------------- cpu

void init_cpu(kv_list_c *root) {
  kv_list_c *cpu = new_list(root, "cpu", "CPU Options", 8);
  // The lower and upper limits are both 1 and the parameter is disabled, so the processor, core
  // and thread counts have their place in the tree but stay fixed at 1.
  new_num(cpu, "n_processors", "Number of CPUs in SMP mode",
          "Sets the number of CPUs for multiprocessor emulation", 1, 1, 1)
      ->set_enabled(0);
  new_num(cpu, "n_cores", "Number of processor cores in each CPU in SMP mode",
          "Sets the number of processor cores per CPU for multiprocessor emulation", 1, 1, 1)
      ->set_enabled(0);
  new_num(cpu, "n_threads", "Number of HT threads per each process core in SMP mode",
          "Sets the number of HT (Intel(R) HyperThreading Technology) threads per core for "
          "multiprocessor emulation",
          1, 1, 1)
      ->set_enabled(0);
  new_num(cpu, "ips", "Emulated instructions per second (IPS)",
          "Emulated instructions per second, used to calibrate kavro emulated time with wall "
          "clock time.",
          200000, kU32Max, 4000000);
  new_bool(cpu, "reset_on_triple_fault", "Enable CPU reset on triple fault",
           "Enable CPU reset if triple fault occured (highly recommended)", true);
  new_bool(cpu, "ignore_bad_msrs", "Ignore RDMSR/WRMSR to unknown MSR register",
           "Ignore RDMSR/WRMSR to unknown MSR register", true);
  new_file(cpu, "msrs", "Configurable MSR definition file",
           "Set path to the configurable MSR definition file", "", 512);
  cpu->set_options(kv_list_c::SHOW_PARENT);
}

void init_cpuid(kv_list_c *root) {
  kv_list_c *cpuid = new_list(root, "cpuid", "CPUID Options", 16);
  new_bool(cpuid, "cpuid_limit_winnt", "Limit max CPUID function to 3",
           "Limit max CPUID function reported to 3 to workaround WinNT issue", false);
  // CPUID returns the vendor in three 4-byte registers, which makes 12 characters; the size of 13
  // leaves one more for the ending zero.
  new_string(cpuid, "vendor_string", "CPUID vendor string", "Set the CPUID vendor string",
             "GenuineIntel", 13);
  // CPUID returns the brand in three functions of four registers each, 48 characters in all, and
  // 49 adds the ending zero. The spaces in the default are part of the text.
  new_string(cpuid, "brand_string", "CPUID brand string", "Set the CPUID brand string",
             "              Intel(R) Pentium(R) 4 CPU        ", 49);
  new_num(cpuid, "stepping", "Stepping ID", "Processor 4-bits stepping ID", 0, 15, 3);
  new_bool(cpuid, "mmx", "Support for MMX instruction set", "Support for MMX instruction set",
           true);
  // One enumeration and not a flag for each extension, so the setting cannot express a set with a
  // gap, such as SSE3 without SSE2.
  new_enum(cpuid, "sse", "Support for SSE instruction set",
           "Support for SSE/SSE2/SSE3/SSSE3/SSE4_1/SSE4_2 instruction set", kv_cpuid_sse_names,
           KV_CPUID_SSE2);
  new_bool(cpuid, "xapic", "Support for XAPIC extensions", "Support for XAPIC extensions", true);
  new_bool(cpuid, "sep", "Support for SYSENTER/SYSEXIT instructions",
           "Support for SYSENTER/SYSEXIT instructions", true);
  new_bool(cpuid, "movbe", "Support for MOVBE instruction", "Support for MOVBE instruction",
           false);
  new_bool(cpuid, "aes", "Support for AES instruction set", "Support for AES instruction set",
           false);
  new_bool(cpuid, "xsave", "Support for XSAVE extensions", "Support for XSAVE extensions", false);
  new_bool(cpuid, "1g_pages", "1G pages support in long mode", "Support for 1G pages in long mode",
           false);
  new_bool(cpuid, "pcid", "PCID support in long mode",
           "Support for process context ID (PCID) in long mode", false);
  new_bool(cpuid, "fsgsbase", "FS/GS BASE access instructions support",
           "FS/GS BASE access instructions support in long mode", false);
  new_bool(cpuid, "mwait", "MONITOR/MWAIT instructions support",
           "Don't put CPU to sleep state by MWAIT", true);
  new_bool(cpuid, "mwait_is_nop", "MWAIT enter CPU to sleep state",
           "Don't put CPU to sleep state by MWAIT", false);
  cpuid->set_options(kv_list_c::SHOW_PARENT);
}

// ------------------------------------------------------------------- memory

void init_optimages(kv_list_c *memory, int ram) {
  // ram is a flag for the texts and also the first index of optimage_formats, so it has to be 0 or
  // 1.
  const char *kind = ram ? "RAM" : "ROM";
  kv_list_c *images = new_list(memory, ram ? "optram" : "optrom",
                               ram ? "Optional RAM Images" : "Optional ROM Images", 6);
  char name[8], title[64], descr[128];
  for (int i = 1; i <= KV_N_OPTROM_IMAGES; i++) {
    snprintf(name, sizeof(name), "%d", i);
    snprintf(title, sizeof(title), "Optional %s image #%d", kind, i);
    kv_list_c *image = new_list(images, name, title, 6);
    // formats[0] serves the path and formats[1] the address of this image. Images count from 1 and
    // the array from 0, so RAM image #2 uses optimage_formats[1][1].
    char(*formats)[64] = optimage_formats[ram][i - 1];
    snprintf(descr, sizeof(descr), "Pathname of optional %s image #%d to load", kind, i);
    kv_param_filename_c *path = new_file(image, "path", "Path", descr, "", 512);
    // The doubled percent sign comes out as a single one: snprintf fills in the kind and the
    // number now and leaves a format for the path, for instance "Name of optional ROM image #1 :
    // %s".
    snprintf(formats[0], sizeof(formats[0]), "Name of optional %s image #%d : %%s", kind, i);
    path->set_format(formats[0]);
    snprintf(descr, sizeof(descr), "The address at which the optional %s image #%d should be loaded",
             kind, i);
    kv_param_num_c *addr = new_num(image, "addr", "Address", descr, 0, kU32Max, 0);
    // Works like the path format and gives, for instance, "Optional ROM #1 address: 0x%05x". That
    // format pads to five hex digits, so an address of 0 is shown as 0x00000.
    snprintf(formats[1], sizeof(formats[1]), "Optional %s #%d address: 0x%%05x", kind, i);
    // The short format is the same for every image and can be a literal; the long one contains the
    // kind and number and therefore needs its own storage in optimage_formats.
    addr->set_format("0x%05x");
    addr->set_long_format(formats[1]);
    // Keeps the number base in step with the two hexadecimal formats above.
    addr->set_base(16);
    image->set_options(kv_list_c::SERIES_ASK | kv_list_c::USE_BOX_TITLE);
  }
  images->set_options(kv_list_c::SHOW_PARENT);
}

void init_memory(kv_list_c *root) {
  kv_list_c *memory = new_list(root, "memory", "Memory Options", 6);
  kv_list_c *standard = new_list(memory, "standard", "Standard Options", 6);
  kv_list_c *ram = new_list(standard, "ram", "RAM size options", 6);
  kv_list_c *rom = new_list(standard, "rom", "BIOS ROM options", 6);
  kv_list_c *vgarom = new_list(standard, "vgarom", "VGABIOS ROM options", 6);

  // size and host_size are separate parameters with no dependency between them. The guest size
  // goes up to 1048576 MB, which is 1 TiB, and host_size up to 2048 MB; both default to 32.
  kv_param_num_c *size = new_num(ram, "size", "Memory size (megabytes)",
                                 "Amount of RAM in megabytes", 1, 1048576, 32);
  size->set_ask_format("Enter memory size (MB): [%d] ");
  size->set_options(kv_param_num_c::USE_SPIN_CONTROL);
  kv_param_num_c *host_size =
      new_num(ram, "host_size", "Host allocated memory size (megabytes)",
              "Amount of host allocated memory in megabytes", 1, 2048, 32);
  host_size->set_ask_format("Enter host memory size (MB): [%d] ");
  host_size->set_options(kv_param_num_c::USE_SPIN_CONTROL);

  // KV_SHARE_DIR has to be a macro that expands to a string literal, because the compiler joins it
  // with the file name that follows. The VGA BIOS path below relies on the same.
  kv_param_filename_c *path = new_file(rom, "path", "ROM BIOS image",
                                       "Pathname of ROM image to load",
                                       KV_SHARE_DIR "/BIOS-kavro-latest", 512);
  path->set_format("Name of ROM BIOS image: %s");
  kv_param_num_c *addr = new_num(rom, "addr", "ROM BIOS address",
                                 "The address at which the ROM image should be loaded", 0,
                                 kU32Max, 0);
  addr->set_format("0x%05x");
  addr->set_long_format("ROM BIOS address: 0x%05x");
  addr->set_base(16);

  kv_param_filename_c *vgapath = new_file(vgarom, "path", "VGA BIOS image",
                                          "Pathname of VGA ROM image to load",
                                          KV_SHARE_DIR "/VGABIOS-kavro-latest", 512);
  vgapath->set_format("Name of VGA BIOS image: %s");

  ram->set_options(kv_list_c::SERIES_ASK);
  rom->set_options(kv_list_c::SERIES_ASK);
  vgarom->set_options(kv_list_c::SERIES_ASK);

  // One function makes both kinds of list: 0 gives "optrom" and 1 gives "optram".
  init_optimages(memory, 0);
  init_optimages(memory, 1);
  memory->set_options(kv_list_c::SHOW_PARENT | kv_list_c::USE_TAB_WINDOW);
}

// --------------------------------------------------------------- clock_cmos

void init_clock_cmos(kv_list_c *root) {
  kv_list_c *clock_cmos = new_list(root, "clock_cmos", "Clock & CMOS Options", 6);
  kv_param_enum_c *sync = new_enum(clock_cmos, "clock_sync", "Synchronisation method",
                                   "Host to guest time synchronization method",
                                   kv_clock_sync_names, KV_CLOCK_SYNC_NONE);
  sync->set_ask_format("Enter Synchronisation method: [%s] ");
  // One number carries two meanings, as its label says: 1 and 2 select local time and UTC, and
  // another value is a time in seconds. Those two seconds can therefore not be given as a start
  // time.
  kv_param_num_c *time0 = new_num(
      clock_cmos, "time0",
      "Initial CMOS time for Kavro\n(1:localtime, 2:utc, other:time in seconds)",
      "Initial time for Kavro CMOS clock, used if you really want two runs to be identical", 0,
      kU32Max, 1);
  time0->set_ask_format(
      "Enter Initial CMOS time (1:localtime, 2:utc, other:time in seconds): [%d] ");

  kv_list_c *cmosimage = new_list(clock_cmos, "cmosimage", "CMOS Image Options", 6);
  kv_param_bool_c *enabled = new_bool(cmosimage, "enabled", "Use a CMOS image",
                                      "Controls the usage of a CMOS image", false);
  kv_param_filename_c *path = new_file(cmosimage, "path", "Pathname of CMOS image",
                                       "Pathname of CMOS image", "", 512);
  kv_param_bool_c *rtc_init =
      new_bool(cmosimage, "rtc_init", "Initialize RTC from image",
               "Controls whether to initialize the RTC with values stored in the image", false);
  // The image path and the RTC choice have a meaning only when an image is in use, so both follow
  // enabled.
  attach(enabled, dependents(path, rtc_init));
  cmosimage->set_options(kv_list_c::SHOW_PARENT);
  clock_cmos->set_options(kv_list_c::SHOW_PARENT);
}

// ---------------------------------------------------------------------- pci

void init_pci(kv_list_c *root) {
  kv_list_c *pci = new_list(root, "pci", "PCI Options", 6);
  kv_param_bool_c *i440fx = new_bool(pci, "i440fx_support", "Enable i440FX PCI Support",
                                     "Controls whether to emulate the i440FX PCI chipset", true);
  kv_list_c *slot = new_list(pci, "slot", "PCI Slots", 6);
  // Keeps the slot parameters at hand, so that they can be made dependents of the chipset switch
  // once the device mapping exists too.
  kv_param_c *slots[KV_N_PCI_SLOTS];
  char name[8], label[64], descr[80];
  for (int i = 1; i <= KV_N_PCI_SLOTS; i++) {
    snprintf(name, sizeof(name), "%d", i);
    snprintf(label, sizeof(label), "PCI slot #%d device", i);
    snprintf(descr, sizeof(descr), "Name of the device connected to PCI slot #%d", i);
    slots[i - 1] = new_string(slot, name, label, descr, "", 512);
  }
  kv_list_c *pcidev = new_list(pci, "pcidev", "Host PCI Device Mapping", 6);
  kv_param_num_c *vendor = new_num(pcidev, "vendor", "PCI Vendor ID",
                                   "The vendor ID of the host PCI device to map", 0, 65535, 0xffff);
  vendor->set_format("0x%04x");
  vendor->set_long_format("PCI Vendor ID: 0x%04x");
  vendor->set_base(16);
  // The identifiers of the host device keep their place and defaults in the tree but are disabled,
  // here and for device below.
  vendor->set_enabled(0);
  kv_param_num_c *device = new_num(pcidev, "device", "PCI Device ID",
                                   "The device ID of the host PCI device to map", 0, 65535, 0);
  device->set_format("0x%04x");
  device->set_long_format("PCI Device ID: 0x%04x");
  device->set_base(16);
  device->set_enabled(0);
  // The slots are named one by one, so KV_N_PCI_SLOTS must be at least 5, and a sixth slot would
  // have to be added to this call. With the two lists that makes seven members, within the fifteen
  // that dependents_of takes.
  attach(i440fx, dependents(slot, slots[0], slots[1], slots[2], slots[3], slots[4],
                                     pcidev));
  slot->set_options(kv_list_c::SHOW_PARENT);
  pcidev->set_options(kv_list_c::SHOW_PARENT | kv_list_c::USE_BOX_TITLE);
  pci->set_options(kv_list_c::SHOW_PARENT);
}

// ------------------------------------------------------------------ display

void init_display(kv_list_c *root) {
  kv_list_c *display = new_list(root, "display", "Kavro Display & Interface Options", 7);
  kv_param_enum_c *lib = new_enum(display, "display_library", "VGA Display Library",
                                  "Select VGA Display Library", display_library_names, 0);
  lib->set_ask_format("Choose which library to use for the Kavro display: [%s] ");
  new_string(display, "displaylib_options", "Display Library options",
             "Options passed to Display Library", "", 512);
  new_bool(display, "private_colormap", "Use a private colormap",
           "Request that the GUI create and use it's own non-shared colormap. This colormap will "
           "be used when in the kavro window. If not enabled, a shared colormap scheme may be "
           "used. Not implemented on all GUI's.",
           false);
  new_bool(display, "fullscreen", "Use full screen mode",
           "When enabled, kavro occupies the whole screen instead of just a window.", false)
      ->set_enabled(0);
  kv_param_string_c *screenmode =
      new_string(display, "screenmode", "Screen mode name", "Screen mode name", "", 512);
  screenmode->set_enabled(0);
  // kv_param_string_handler recognises this parameter by its full path, "display.screenmode", and
  // logs the new mode. If the name or the list is changed, the comparison there must change with
  // it, or the handler ends in its panic.
  screenmode->set_handler(kv_param_string_handler);
  // The lower limit of 40000 microseconds means at most 25 updates per second, and the default of
  // 50000 gives 20.
  kv_param_num_c *interval = new_num(display, "vga_update_interval", "VGA Update Interval",
                                     "Number of microseconds between VGA updates", 40000, kU32Max,
                                     50000);
  interval->set_ask_format("Type a new value for VGA update interval: [%d] ");
  new_string(display, "vga_extension", "VGA Extension", "Name of the VGA extension", "vbe", 512);
  display->set_options(kv_list_c::SHOW_PARENT);
}

// ----------------------------------------------------------- keyboard_mouse

void init_keyboard_mouse(kv_list_c *root) {
  kv_list_c *kbdmouse = new_list(root, "keyboard_mouse", "Keyboard & Mouse Options", 6);
  kv_list_c *keyboard = new_list(kbdmouse, "keyboard", "Keyboard Options", 6);
  kv_list_c *mouse = new_list(kbdmouse, "mouse", "Mouse Options", 6);

  kv_param_enum_c *type = new_enum(keyboard, "type", "Keyboard type",
                                   "Keyboard type reported by the 'identify keyboard' command",
                                   kv_keyboard_type_names, KV_KBD_MF_TYPE);
  type->set_ask_format("Enter keyboard type: [%s] ");
  new_num(keyboard, "serial_delay", "Keyboard serial delay",
          "Approximate time in microseconds that it takes one character to be transfered from "
          "the keyboard to controller over the serial path.",
          1, kU32Max, 250);
  new_num(keyboard, "paste_delay", "Keyboard paste delay",
          "Approximate time in microseconds between attemps to paste characters to the keyboard "
          "controller.",
          1000, kU32Max, 100000);
  kv_param_bool_c *use_mapping = new_bool(keyboard, "use_mapping", "Use keyboard mapping",
                                          "Controls whether to use the keyboard mapping feature",
                                          false);
  kv_param_filename_c *keymap = new_file(keyboard, "keymap", "Keymap filename",
                                         "Pathname of the keymap file used", "", 512);
  keymap->set_extension("map");
  kv_param_string_c *shortcut = new_string(
      keyboard, "user_shortcut", "Userbutton shortcut",
      "Defines the keyboard shortcut to be sent when you press the 'user' button in the "
      "headerbar.",
      "none", 20);
  // Marked as a parameter for run time. init_menu_runtime also lists it by its path, so a new name
  // here needs the same change there.
  shortcut->set_runtime_param(1);

  kv_param_enum_c *mtype = new_enum(
      mouse, "type", "Mouse type",
      "The mouse type can be one of these: 'none', 'ps2', 'imps2', 'serial', 'serial_wheel'",
      kv_mouse_type_names, KV_MOUSE_TYPE_PS2);
  mtype->set_ask_format("Choose the type of mouse [%s] ");
  new_bool(mouse, "enabled", "Enable mouse capture",
           "Controls whether the mouse sends events to the guest. The hardware emulation is "
           "always enabled.",
           false);
  kv_param_enum_c *toggle = new_enum(
      mouse, "toggle", "Mouse toggle method",
      "The mouse toggle method can be one of these: 'ctrl+mbutton', 'ctrl+f10', 'ctrl+alt'",
      kv_mouse_toggle_names, KV_MOUSE_TOGGLE_CTRL_MB);
  toggle->set_ask_format("Choose the mouse toggle method [%s] ");

  // The keymap file counts only while mapping is on. This is the single dependency among the
  // keyboard and mouse parameters, and it is set once both exist.
  attach(use_mapping, dependents(keymap));
  keyboard->set_options(kv_list_c::SHOW_PARENT);
  mouse->set_options(kv_list_c::SHOW_PARENT);
  kbdmouse->set_options(kv_list_c::SHOW_PARENT);
}

// -------------------------------------------------------------- boot_params

void init_boot_params(kv_list_c *root) {
  kv_list_c *boot = new_list(root, "boot_params", "Boot Options", 6);
  char name[16], label[32], descr[64];
  for (int i = 1; i <= 3; i++) {
    snprintf(name, sizeof(name), "boot_drive%d", i);
    snprintf(label, sizeof(label), "Boot drive #%d", i);
    snprintf(descr, sizeof(descr), "Name of drive #%d in boot sequence (A, C or CD)", i);
    // The first drive must name a device, so it starts at floppy and cannot be "none". The second
    // and third may be left out of the sequence, which is their default.
    kv_param_enum_c *drive =
        i == 1 ? new_enum(boot, name, label, descr, boot_drive1_names, KV_BOOT_FLOPPYA, 1)
               : new_enum(boot, name, label, descr, kv_boot_drive_names, KV_BOOT_NONE);
    drive->set_ask_format("Boot from floppy drive, hard drive or cdrom ? [%s] ");
  }
  new_bool(boot, "floppy_sig_check", "Skip Floppy Boot Signature Check",
           "Skips check for the 0xaa55 signature on floppy boot device.", false);

  kv_list_c *load32 = new_list(boot, "load32bitos", "32-bit OS Loader Hack", 6);
  kv_param_enum_c *which = new_enum(load32, "which", "Which operating system?", "Which OS to boot",
                                    kv_loader_os_names, KV_LOAD32BITOS_NONE);
  which->set_ask_format("Enter OS to load: [%s] ");
  new_file(load32, "path", "Pathname of OS to load", "Pathname of the 32-bit OS to load", "", 512)
      ->set_ask_format("Enter pathname of OS: [%s]");
  new_file(load32, "iolog", "Pathname of I/O log file",
           "I/O logfile used for initializing the hardware", "", 512)
      ->set_ask_format("Enter pathname of I/O log: [%s] ");
  new_file(load32, "initrd", "Pathname of initrd", "Pathname of the initial ramdisk", "", 512)
      ->set_ask_format("Enter pathname of initrd: [%s] ");
  // Masks for none, linux and nullkernel, in the order of kv_loader_os_names. 0xf is binary 1111,
  // one bit for each of the four parameters created in load32, while 0 selects no member.
  static const uint64_t which_bitmaps[] = {0, 0xf, 0xf};
  // The clone is taken after the last parameter has been added, so that none is left out. It is a
  // separate list that the controller can own and delete, while load32 itself stays in the tree.
  attach_enum(which, load32->clone(), which_bitmaps);
  load32->set_options(kv_list_c::SERIES_ASK);
  boot->set_options(kv_list_c::SHOW_PARENT);
}

// ------------------------------------------------------------------- floppy

void init_floppy(kv_list_c *root) {
  kv_list_c *floppy = new_list(root, "floppy", "Floppy Options", 6);
  // Every index other than 0 gets the name "1" and the texts of the second drive, so
  // KV_MAX_FLOPPIES must not exceed 2 without new names here.
  for (int i = 0; i < KV_MAX_FLOPPIES; i++) {
    kv_list_c *drive = new_list(floppy, i == 0 ? "0" : "1",
                                i == 0 ? "First Floppy Drive" : "Second Floppy Drive", 6);
    kv_param_enum_c *devtype = new_enum(drive, "devtype", "Type of floppy drive",
                                        "Type of floppy drive", kv_floppy_devtype_names,
                                        KV_FDD_NONE);
    devtype->set_ask_format("What type of floppy drive? [%s] ");
    kv_param_filename_c *path =
        i == 0 ? new_file(drive, "path", "First floppy image/device",
                          "Pathname of first floppy image file or device.  If you're booting "
                          "from floppy, this should be a bootable floppy.",
                          "none", 512)
               : new_file(drive, "path", "Second floppy image/device",
                          "Pathname of second floppy image file or device.", "none", 512);
    path->set_ask_format("Enter new filename, or 'none' for no disk: [%s] ");
    path->set_extension("img");
    kv_param_enum_c *type = new_enum(drive, "type", "Type of floppy media",
                                     "Type of floppy media", kv_floppy_type_names,
                                     KV_FLOPPY_NONE, KV_FLOPPY_NONE);
    type->set_ask_format("What type of floppy media? (auto=detect) [%s] ");
    type->set_runtime_param(1);
    // The handler replaces "auto" by the type that fits the image and, before the machine starts,
    // picks a drive type for the chosen medium. It recognises the parameter by the paths
    // floppy.0.type and floppy.1.type.
    type->set_handler(kv_param_handler);
    kv_param_bool_c *readonly = new_bool(drive, "readonly", "Write Protection",
                                         "Floppy media write protection", false);
    readonly->set_ask_format("Is media write protected? [%s] ");
    kv_param_bool_c *status = new_bool(drive, "status", "Inserted",
                                       "Floppy media status (inserted / ejected)", false);
    status->set_ask_format("Is media inserted in drive? [%s] ");

    // One mask for each of the six device types. path is the sole member, so bit 0 is enough: 0
    // for "none" and 1 for the real drives.
    static const uint64_t devtype_bitmaps[] = {0, 1, 1, 1, 1, 1};
    attach_enum(devtype, dependents(path), devtype_bitmaps);
    // This is the second step of a chain: the drive type controls the path, and the path controls
    // the media type, write protection and inserted status.
    attach(path, dependents(type, readonly, status));
    drive->set_options(kv_list_c::SERIES_ASK | kv_list_c::USE_BOX_TITLE);
  }
  floppy->set_options(kv_list_c::SHOW_PARENT);
}

// ---------------------------------------------------------------------- ata

struct ata_channel_defaults_t {
  // Default of the channel's own switch. The addresses and the interrupt are filled in even for a
  // channel that starts switched off.
  bool enabled;
  // ioaddr1 is the base of the command block and ioaddr2 that of the control block.
  int ioaddr1, ioaddr2, irq;
};
// Indexed by the channel number. The first two rows hold the usual PC resources of the primary and
// secondary channel and start enabled; the other two start disabled. With a larger
// KV_MAX_ATA_CHANNEL the additional rows would be all zeros and need values of their own.
const ata_channel_defaults_t ata_defaults[KV_MAX_ATA_CHANNEL] = {
    {true, 0x1f0, 0x3f0, 14}, {true, 0x170, 0x370, 15}, {false, 0x1e8, 0x3e0, 11},
    {false, 0x168, 0x360, 9}};

// The twelve parameters of one ATA device; returns its present flag.
kv_param_bool_c *init_ata_device(kv_list_c *dev) {
  kv_param_bool_c *present = new_bool(dev, "present", "Enable this device",
                                      "Controls whether ata device is installed or not", false);
  present->set_ask_format("Device is enabled: [%s] ");
  kv_param_enum_c *type = new_enum(dev, "type", "Type of ATA device",
                                   "Type of ATA device (disk or cdrom)", kv_atadevice_type_names,
                                   KV_ATA_DEVICE_DISK);
  type->set_ask_format("Enter type of ATA device, disk or cdrom: [%s] ");
  // On a change of type the handler looks for "path" in the same list and switches its file
  // extension between img and iso, so the two parameters have to stay siblings.
  type->set_handler(kv_param_handler);
  kv_param_filename_c *path =
      new_file(dev, "path", "Path or physical device name",
               "Pathname of the image or physical device (cdrom only)", "", 512);
  path->set_ask_format("Enter new filename: [%s] ");
  // During configuration the handler only tidies the text. Once the machine is initialised, a new
  // path can also take the medium out of the drive or reload it.
  path->set_handler(kv_param_string_handler);
  path->set_extension("img");
  kv_param_enum_c *mode = new_enum(dev, "mode", "Type of disk image", "Mode of the ATA harddisk",
                                   hdimage_mode_names, KV_HDIMAGE_MODE_FLAT);
  mode->set_ask_format("Enter mode of ATA device, (flat, concat, etc.): [%s] ");
  kv_param_bool_c *status = new_bool(dev, "status", "Inserted",
                                     "CD-ROM media status (inserted / ejected)", false);
  status->set_ask_format("Is media inserted in drive? [%s] ");
  // Once the machine is initialised, a new status is passed on to the drive; before that the
  // handler just returns the value.
  status->set_handler(kv_param_handler);
  kv_param_filename_c *journal = new_file(dev, "journal", "Path of journal file",
                                          "Pathname of the journal file", "", 512);
  journal->set_ask_format("Enter path of journal file: [%s]");
  kv_param_num_c *cylinders = new_num(dev, "cylinders", "Cylinders", "Number of cylinders", 0,
                                      262143, 0);
  cylinders->set_ask_format("Enter number of cylinders: [%d] ");
  kv_param_num_c *heads = new_num(dev, "heads", "Heads", "Number of heads", 0, 255, 0);
  heads->set_ask_format("Enter number of heads: [%d] ");
  kv_param_num_c *spt = new_num(dev, "spt", "Sectors per track", "Number of sectors per track", 0,
                                255, 0);
  spt->set_ask_format("Enter number of sectors per track: [%d] ");
  // The ATA identify data has 40 characters for the model name, and 41 leaves room for the ending
  // zero.
  kv_param_string_c *model = new_string(dev, "model", "Model name",
                                        "String returned by the 'identify device' command",
                                        "Generic 1234", 41);
  model->set_ask_format("Enter new model name: [%s]");
  kv_param_enum_c *biosdetect = new_enum(dev, "biosdetect", "BIOS Detection",
                                         "Type of bios detection", kv_atadevice_biosdetect_names,
                                         KV_ATA_BIOSDETECT_AUTO);
  biosdetect->set_ask_format("Enter bios detection type: [%s]");
  kv_param_enum_c *translation = new_enum(dev, "translation", "Translation type",
                                          "How the ata-disk translation is done by the bios",
                                          kv_atadevice_translation_names,
                                          KV_ATA_TRANSLATION_AUTO);
  translation->set_ask_format("Enter translation type: [%s]");

  // All masks start at zero, so a mode that is not set below leaves the journal path off. The
  // journal is the sole member of its list, which is why the value 1, bit 0, is enough.
  uint64_t mode_bitmaps[KV_HDIMAGE_MODES] = {0};
  mode_bitmaps[KV_HDIMAGE_MODE_UNDOABLE] = 1;
  mode_bitmaps[KV_HDIMAGE_MODE_VOLATILE] = 1;
  mode_bitmaps[KV_HDIMAGE_MODE_VVFAT] = 1;
  // attach_enum reads the masks during the call and passes them on as single values, so a local
  // array is sufficient here.
  attach_enum(mode, dependents(journal), mode_bitmaps);
  // Members: mode, status, cylinders, heads, spt, translation.
  static const uint64_t type_bitmaps[] = {0x3d, 0x02};
  // Bit 0 is mode and bit 5 is translation. 0x3d is binary 111101, so a disk gets every member
  // except status; 0x02 is bit 1 alone, so a cdrom gets just status.
  attach_enum(type, dependents(mode, status, cylinders, heads, spt, translation),
              type_bitmaps);
  // present is the top of the chain: it controls type, type controls the geometry, mode and
  // status, and mode controls the journal. The path, model and BIOS detection apply to disks and
  // cdroms alike, so they depend on present directly.
  attach(present, dependents(type, path, model, biosdetect));
  return present;
}

void init_ata(kv_list_c *root) {
  kv_list_c *ata = new_list(root, "ata", "ATA/ATAPI Options", 6);
  char name[8], title[64], ask[64];
  for (int ch = 0; ch < KV_MAX_ATA_CHANNEL; ch++) {
    snprintf(name, sizeof(name), "%d", ch);
    snprintf(title, sizeof(title), "ATA channel %d", ch);
    kv_list_c *channel = new_list(ata, name, title, 6);
    kv_list_c *resources = new_list(channel, "resources", title, 8);
    snprintf(title, sizeof(title), "First HD/CD on channel %d", ch);
    kv_list_c *master = new_list(channel, "master", title, 13);
    snprintf(title, sizeof(title), "Second HD/CD on channel %d", ch);
    kv_list_c *slave = new_list(channel, "slave", title, 13);

    const ata_channel_defaults_t &d = ata_defaults[ch];
    kv_param_bool_c *enabled = new_bool(resources, "enabled", "Enable ATA channel",
                                        "Controls whether ata channel is installed or not",
                                        d.enabled);
    enabled->set_ask_format("Channel is enabled: [%s] ");
    kv_param_num_c *io1 = new_num(resources, "ioaddr1", "I/O Address 1",
                                  "IO adress of ata command block", 0, 65535, d.ioaddr1);
    io1->set_base(16);
    snprintf(ask, sizeof(ask), "Enter new ioaddr1: [0x%%x] ");
    io1->set_ask_format(ask);
    kv_param_num_c *io2 = new_num(resources, "ioaddr2", "I/O Address 2",
                                  "IO adress of ata control block", 0, 65535, d.ioaddr2);
    io2->set_base(16);
    io2->set_ask_format("Enter new ioaddr2: [0x%x] ");
    kv_param_num_c *irq = new_num(resources, "irq", "IRQ", "IRQ used by this ata channel", 0, 15,
                                  d.irq);
    irq->set_ask_format("Enter new IRQ: [%d] ");
    irq->set_options(kv_param_num_c::USE_SPIN_CONTROL);

    // The returned flags are kept because the channel's switch has to reach the device lists and
    // also the present flag inside each of them.
    kv_param_bool_c *master_present = init_ata_device(master);
    kv_param_bool_c *slave_present = init_ata_device(slave);

    // Starts from a copy of the resources and adds the devices to that copy, so the resources list
    // in the tree does not gain them. The copy is complete before attach hands it over to the
    // channel's switch.
    kv_list_c *deps = resources->clone();
    deps->add(master);
    deps->add(master_present);
    deps->add(slave);
    deps->add(slave_present);
    attach(enabled, deps);

    resources->set_options(kv_list_c::SERIES_ASK);
    master->set_options(kv_list_c::SERIES_ASK);
    slave->set_options(kv_list_c::SERIES_ASK);
    channel->set_options(kv_list_c::USE_TAB_WINDOW);
  }
  ata->set_options(kv_list_c::USE_TAB_WINDOW);
}

// --------------------------------------------------------------------- menu

void init_menu_disk(kv_list_c *menu) {
  // Exactly filled by the fifteen paths below and the closing NULL, so one more path needs a
  // larger array.
  kv_param_c *disk_nodes[16];
  const char *disk_paths[] = {"floppy.0",         "floppy.1",      "ata.0.resources",
                              "ata.0.master",     "ata.0.slave",   "ata.1.resources",
                              "ata.1.master",     "ata.1.slave",   "ata.2.resources",
                              "ata.2.master",     "ata.2.slave",   "ata.3.resources",
                              "ata.3.master",     "ata.3.slave",   "boot_params"};
  int n = 0;
  // The nodes are found by path and are the very ones of the main branches, so a change made
  // through this menu changes the original parameter. The floppy, ATA and boot branches must exist
  // by now, because the lookup cannot find what has not been built.
  for (const char *p : disk_paths) disk_nodes[n++] = SIM->get_param(p);
  disk_nodes[n] = NULL;
  kv_list_c *disk = new kv_list_c(menu, "disk", "Kavro Disk Options", disk_nodes);
  disk->set_options(kv_list_c::SHOW_PARENT);

  // A second view of the same nodes with fewer and larger entries: the whole floppy list, each ATA
  // channel and the boot options become six tabs, where the first view lists every drive by
  // itself.
  const char *win32_paths[] = {"floppy", "ata.0", "ata.1", "ata.2", "ata.3", "boot_params"};
  n = 0;
  for (const char *p : win32_paths) disk_nodes[n++] = SIM->get_param(p);
  disk_nodes[n] = NULL;
  kv_list_c *win32 = new kv_list_c(menu, "disk_win32", "Kavro Disk Options", disk_nodes);
  win32->set_options(kv_list_c::USE_TAB_WINDOW);
}

void init_menu_runtime(kv_list_c *menu) {
  kv_list_c *runtime = new_list(menu, "runtime", "Runtime options", 6);
  // The cdrom and usb lists are created without entries; misc is the one that this function fills.
  new_list(runtime, "cdrom", "CD-ROM options", 10)->set_options(kv_list_c::SHOW_PARENT);
  new_list(runtime, "usb", "USB options", 10)
      ->set_options(kv_list_c::SHOW_PARENT | kv_list_c::USE_TAB_WINDOW);
  // Brings together parameters of the display, keyboard_mouse and sound branches. The sound branch
  // is built late, which is one reason why kv_init_options calls this function at the very end.
  const char *misc_paths[] = {"display.vga_update_interval", "keyboard_mouse.mouse.enabled",
                              "keyboard_mouse.keyboard.paste_delay",
                              "keyboard_mouse.keyboard.user_shortcut", "sound.sb16.dmatimer",
                              "sound.sb16.loglevel"};
  // Six nodes and the closing NULL take seven of the eight places.
  kv_param_c *nodes[8];
  int n = 0;
  for (const char *p : misc_paths) nodes[n++] = SIM->get_param(p);
  nodes[n] = NULL;
  kv_list_c *misc = new kv_list_c(runtime, "misc", "Misc options", nodes);
  misc->set_options(kv_list_c::SHOW_PARENT | kv_list_c::SHOW_GROUP_NAME);
}

// -------------------------------------------------------------------- ports

void init_ports(kv_list_c *root) {
  kv_list_c *ports = new_list(root, "ports", "Serial and Parallel Port Options", 6);
  char name[8], title[64], label[80], descr[96];

  kv_list_c *parallel = new_list(ports, "parallel", "Parallel Port Options", 6);
  for (int i = 1; i <= KV_N_PARALLEL_PORTS; i++) {
    snprintf(name, sizeof(name), "%d", i);
    snprintf(title, sizeof(title), "Parallel Port %d", i);
    kv_list_c *port = new_list(parallel, name, title, 6);
    snprintf(label, sizeof(label), "Enable parallel port #%d", i);
    snprintf(descr, sizeof(descr), "Controls whether parallel port #%d is installed or not", i);
    // The test i == 1 switches on the first port and leaves the others off; the serial ports below
    // use the same rule.
    kv_param_bool_c *enabled = new_bool(port, "enabled", label, descr, i == 1);
    snprintf(label, sizeof(label), "Parallel port #%d output file", i);
    snprintf(descr, sizeof(descr),
             "Data written to parport#%d by the guest OS is written to this file", i);
    kv_param_filename_c *outfile = new_file(port, "outfile", label, descr, "", 512);
    outfile->set_extension("out");
    attach(enabled, dependents(outfile));
    port->set_options(kv_list_c::SERIES_ASK);
  }
  parallel->set_options(kv_list_c::SHOW_PARENT);

  kv_list_c *serial = new_list(ports, "serial", "Serial Port Options", 6);
  for (int i = 1; i <= KV_N_SERIAL_PORTS; i++) {
    snprintf(name, sizeof(name), "%d", i);
    snprintf(title, sizeof(title), "Serial Port %d", i);
    kv_list_c *port = new_list(serial, name, title, 6);
    snprintf(label, sizeof(label), "Enable serial port #%d (COM%d)", i, i);
    snprintf(descr, sizeof(descr), "Controls whether COM%d is installed or not", i);
    kv_param_bool_c *enabled = new_bool(port, "enabled", label, descr, i == 1);
    snprintf(label, sizeof(label), "I/O mode of the serial device for COM%d", i);
    kv_param_enum_c *mode = new_enum(
        port, "mode", label,
        "The mode can be one these: 'null', 'file', 'pipe', 'term', 'raw', 'mouse', 'socket'",
        kv_serial_mode_names, KV_SER_MODE_NULL);
    mode->set_ask_format("Choose I/O mode of the serial device [%s] ");
    snprintf(label, sizeof(label), "Pathname of the serial device for COM%d", i);
    kv_param_filename_c *dev = new_file(
        port, "dev", label, "The path can be a real serial device or a pty (X/Unix only)", "", 512);
    // dev depends on the port's switch and not on the mode, so no choice of mode, "null" included,
    // turns the path off.
    attach(enabled, dependents(mode, dev));
    port->set_options(kv_list_c::SERIES_ASK);
  }
  serial->set_options(kv_list_c::SHOW_PARENT);

  kv_list_c *usb = new_list(ports, "usb", "USB Configuration", 6);
  // One body builds both controllers, UHCI for 0 and OHCI for 1, so that their texts and port
  // layout stay alike.
  for (int hc = 0; hc < 2; hc++) {
    const char *kind = hc == 0 ? "UHCI" : "OHCI";
    snprintf(title, sizeof(title), "%s Configuration", kind);
    kv_list_c *ctrl = new_list(usb, hc == 0 ? "uhci" : "ohci", title, 6);
    snprintf(label, sizeof(label), "Enable %s emulation", kind);
    snprintf(descr, sizeof(descr), "Enables the %s emulation", kind);
    kv_param_bool_c *enabled = new_bool(ctrl, "enabled", label, descr, false);
    // Three places for each port: its list, its device and its options. Port p begins at 3 * (p -
    // 1), so port 2 fills places 3, 4 and 5.
    kv_param_c *members[3 * KV_N_USB_PORTS];
    for (int p = 1; p <= KV_N_USB_PORTS; p++) {
      snprintf(name, sizeof(name), "port%d", p);
      snprintf(title, sizeof(title), "Port #%d Configuration", p);
      kv_list_c *port = new_list(ctrl, name, title, 6);
      snprintf(descr, sizeof(descr), "Device connected to %s port #%d", kind, p);
      kv_param_string_c *device = new_string(port, "device", "Device", descr, "", 512);
      snprintf(descr, sizeof(descr), "Options for device connected to %s port #%d", kind, p);
      kv_param_string_c *options = new_string(port, "options", "Options", descr, "", 512);
      members[3 * (p - 1)] = port;
      members[3 * (p - 1) + 1] = device;
      members[3 * (p - 1) + 2] = options;
      port->set_group(hc == 0 ? "USB UHCI" : "USB OHCI");
      port->set_options(kv_list_c::SERIES_ASK | kv_list_c::USE_BOX_TITLE);
    }
    // dependents_of takes at most fifteen members, which is enough for five ports with three
    // entries each.
    attach(enabled, dependents_of(members, 3 * KV_N_USB_PORTS));
    ctrl->set_options(kv_list_c::SHOW_PARENT);
    // The OHCI branch is built like the other and then disabled, both its switch, which defaults
    // to off, and its list.
    if (hc == 1) {
      enabled->set_enabled(0);
      ctrl->set_enabled(0);
    }
  }
  usb->set_options(kv_list_c::SHOW_PARENT | kv_list_c::USE_TAB_WINDOW);
  ports->set_options(kv_list_c::SHOW_PARENT | kv_list_c::USE_TAB_WINDOW);
}

// ------------------------------------------------------------------ network

const uint8_t kDefaultMac[6] = {0xfe, 0xfd, 0xde, 0xad, 0xbe, 0xef};

// Adds the parameters that both kinds of network card share to a list the caller has made. It has
// to run before the caller clones that list for its enabled switch; otherwise the clone would lack
// these parameters and they would not follow the switch.
void init_nic_common(kv_list_c *nic, const char *macdescr, const char *ethmod_ask) {
  kv_param_string_c *mac = new_string(nic, "macaddr", "MAC Address", macdescr, "", 6);
  // The default address is six plain bytes without an ending zero, and the size of 6 has no room
  // for one. The parameter is therefore switched to raw bytes before the value is set; read as a C
  // string, the value would run past its array.
  mac->set_options(kv_param_string_c::RAW_BYTES);
  mac->set_initial_val((const char *)kDefaultMac);
  mac->set_separator(':');
  kv_param_enum_c *ethmod = new_enum(nic, "ethmod", "Ethernet module",
                                     "Module used for the connection to the real net.",
                                     kv_eth_module_names, 0);
  // Chosen by name, so the default stays "null" even if the order of kv_eth_module_names changes.
  ethmod->set_by_name("null");
  ethmod->set_ask_format(ethmod_ask);
  new_string(nic, "ethdev", "Ethernet device",
             "Device used for the connection to the real net. This is only valid if an ethernet "
             "module other than 'null' is used.",
             "xl0", 512);
  new_file(nic, "script", "Device configuration script",
           "Name of the script that is executed after Kavro initializes the network interface "
           "(optional).",
           "none", 512)
      ->set_ask_format("Enter new script name, or 'none': [%s] ");
}

void init_network(kv_list_c *root) {
  static const struct {
    // Defaults by card number. The four cards differ in address and interrupt, so several can be
    // switched on without sharing either with one another.
    int ioaddr, irq;
  } ne2k_defaults[KV_N_NE2K] = {{0x240, 9}, {0x300, 10}, {0x3c0, 11}, {0x480, 12}};
  kv_list_c *network = new_list(root, "network", "Network Configuration", 32);
  char name[8], title[16];
  for (int card = 0; card < KV_N_NE2K; card++) {
    snprintf(name, sizeof(name), "ne2k%d", card);
    snprintf(title, sizeof(title), "NE2000-%d", card);
    kv_list_c *nic = new_list(network, name, title, 7);
    kv_param_bool_c *enabled = new_bool(nic, "enabled", "Enable NE2K NIC emulation",
                                        "Enables the NE2K NIC emulation", false);
    kv_param_num_c *ioaddr = new_num(nic, "ioaddr", "NE2K I/O Address",
                                     "I/O base address of the emulated NE2K device", 0, 65535,
                                     ne2k_defaults[card].ioaddr);
    ioaddr->set_base(16);
    kv_param_num_c *irq = new_num(nic, "irq", "NE2K Interrupt", "IRQ used by the NE2K device", 0,
                                  15, ne2k_defaults[card].irq);
    irq->set_options(kv_param_num_c::USE_SPIN_CONTROL);
    init_nic_common(nic,
                    "MAC address of the NE2K device. Don't use an address of a machine on your "
                    "net.",
                    "Choose ethernet module for the NE2K [%s] ");
    attach(enabled, nic->clone());
    nic->set_options(kv_list_c::SHOW_PARENT);
  }

  kv_list_c *pnic = new_list(network, "pnic", "PCI Pseudo NIC", 6);
  kv_param_bool_c *enabled = new_bool(pnic, "enabled", "Enable Pseudo NIC emulation",
                                      "Enables the Pseudo NIC emulation", false);
  init_nic_common(pnic,
                  "MAC address of the Pseudo NIC device. Don't use an address of a machine on "
                  "your net.",
                  "Choose ethernet module for the Pseudo NIC [%s]");
  attach(enabled, pnic->clone());
  // The switch defaults to off and is then disabled together with its list, so the Pseudo NIC
  // keeps its place in the tree and stays off.
  enabled->set_enabled(0);
  pnic->set_enabled(0);
  pnic->set_options(kv_list_c::SHOW_PARENT);
  network->set_options(kv_list_c::SHOW_PARENT | kv_list_c::USE_TAB_WINDOW);
}

// -------------------------------------------------------------------- sound

void init_sound(kv_list_c *root) {
  kv_list_c *sound = new_list(root, "sound", "Sound Configuration", 6);
  kv_list_c *sb16 = new_list(sound, "sb16", "SB16 Configuration", 8);
  kv_param_bool_c *enabled = new_bool(sb16, "enabled", "Enable SB16 emulation",
                                      "Enables the SB16 emulation", false);
  kv_param_num_c *midimode =
      new_num(sb16, "midimode", "Midi mode", "Controls the MIDI output format.", 0, 3, 0);
  midimode->set_options(kv_param_num_c::USE_SPIN_CONTROL);
  kv_param_filename_c *midifile = new_file(
      sb16, "midifile", "MIDI file",
      "The filename is where the MIDI data is sent. This can be device or just a file.", "", 512);
  kv_param_num_c *wavemode =
      new_num(sb16, "wavemode", "Wave mode", "Controls the wave output format.", 0, 3, 0);
  wavemode->set_options(kv_param_num_c::USE_SPIN_CONTROL);
  kv_param_filename_c *wavefile = new_file(
      sb16, "wavefile", "Wave file", "This is the device/file where the wave output is stored", "",
      512);
  kv_param_num_c *loglevel = new_num(
      sb16, "loglevel", "Log level",
      "Controls how verbose the SB16 emulation is (0 = no log, 5 = all errors and infos).", 0, 5,
      0);
  loglevel->set_options(kv_param_num_c::USE_SPIN_CONTROL);
  // The group name matters where the parameter appears outside its own list: the "misc" runtime
  // list has SHOW_GROUP_NAME set and contains loglevel and dmatimer, whose labels alone would not
  // say which device they belong to.
  loglevel->set_group("SB16");
  kv_param_filename_c *logfile = new_file(sb16, "logfile", "Log file",
                                          "The file to write the SB16 emulator messages to.", "",
                                          512);
  logfile->set_extension("log");
  kv_param_num_c *dmatimer = new_num(sb16, "dmatimer", "DMA timer",
                                     "Microseconds per second for a DMA cycle.", 0, kU32Max, 0);
  dmatimer->set_group("SB16");

  // The main switch controls the numbers, and each file name depends on the number it goes with.
  // One chain is enabled, then midimode, then midifile; the wave and log settings follow the same
  // pattern, so the files need no link to the switch.
  attach(enabled, dependents(midimode, wavemode, loglevel, dmatimer));
  attach(midimode, dependents(midifile));
  attach(wavemode, dependents(wavefile));
  attach(loglevel, dependents(logfile));
  sb16->set_options(kv_list_c::SHOW_PARENT);
  sound->set_options(kv_list_c::SHOW_PARENT);
}

// --------------------------------------------------------------------- misc

void init_misc(kv_list_c *root) {
  kv_list_c *misc = new_list(root, "misc", "Configure Everything Else", 6);
  new_bool(misc, "port_e9_hack", "Enable port 0xE9 hack",
           "Debug messages written to i/o port 0xE9 will be displayed on console", false);
  new_bool(misc, "text_snapshot_check", "Enable text snapshot check panic",
           "Enable panic when text on screen matches snapchk.txt.\nUseful for regression "
           "testing.\nIn win32, turns off CR/LF in snapshots and cuts.",
           false);

  kv_list_c *gdbstub = new_list(misc, "gdbstub", "GDB Stub Options", 6);
  kv_param_bool_c *enabled = new_bool(gdbstub, "enabled", "Enable GDB stub", "", false);
  new_num(gdbstub, "port", "Port", "TCP/IP port for GDB stub", 0, 65535, 1234);
  new_num(gdbstub, "text_base", "Text base", "", 0, kU32Max, 0);
  new_num(gdbstub, "data_base", "Data base", "", 0, kU32Max, 0);
  new_num(gdbstub, "bss_base", "BSS base", "", 0, kU32Max, 0);
  // The port and the three base addresses have been added by now, so the clone holds them and they
  // follow the switch.
  attach(enabled, gdbstub->clone());
  gdbstub->set_options(kv_list_c::SHOW_PARENT | kv_list_c::USE_BOX_TITLE);

  kv_list_c *plugins = new_list(misc, "plugin_ctrl", "Optional Plugin Control", 9);
  static const char *const plugin_names[] = {"unmapped", "biosdev", "speaker", "extfpuirq",
                                             "gameport", "pci_ide", "acpi",    "ioapic"};
  char label[40];
  // The plugin's name is also the name of its parameter, which gives paths such as
  // misc.plugin_ctrl.speaker. All eight start enabled, and a further plugin needs just one more
  // entry in the array.
  for (const char *p : plugin_names) {
    snprintf(label, sizeof(label), "Enable '%s'", p);
    new_bool(plugins, p, label, "", true);
  }
  plugins->set_options(kv_list_c::SHOW_PARENT | kv_list_c::USE_BOX_TITLE);
  misc->set_options(kv_list_c::SHOW_PARENT);
}

// ---------------------------------------------------------------------- log

void init_log(kv_list_c *root) {
  kv_list_c *log = new_list(root, "log", "Logfile Options", 6);
  kv_param_filename_c *filename = new_file(log, "filename", "Log filename",
                                           "Pathname of kavro log file", "-", 512);
  filename->set_ask_format("Enter log filename: [%s] ");
  filename->set_extension("txt");
  kv_param_string_c *prefix = new_string(log, "prefix", "Log output prefix",
                                         "Prefix prepended to log output", "%t%e%d", 512);
  prefix->set_ask_format("Enter log prefix: [%s] ");
  kv_param_filename_c *dbg = new_file(log, "debugger_filename", "Debugger Log filename",
                                      "Pathname of debugger log file", "-", 512);
  dbg->set_ask_format("Enter debugger log filename: [%s] ");
  // The debugger log has its parameter in the tree with a default, but it is disabled.
  dbg->set_enabled(0);
  dbg->set_extension("log");
  log->set_options(kv_list_c::SHOW_PARENT);
}

// ------------------------------------------------------------- handlers

bool machine_initialised() { return SIM != NULL && SIM->get_init_done() != 0; }

// Channel and device (0 master, 1 slave) of an ATA device list ata.N.M.
void ata_device_of(kv_param_c *param, int *channel, int *device) {
  char ppath[80];
  // The parent's path has the form ata.N.M, so the character at index 4 is the channel digit:
  // "ata.1.slave" gives channel 1 and device 1. This holds for channels of a single digit and for
  // parameters that sit directly in a device list.
  param->get_parent()->get_param_path(ppath, sizeof(ppath));
  *channel = ppath[4] - '0';
  *device = strcmp(param->get_parent()->get_name(), "master") == 0 ? 0 : 1;
}

// Without a hook there is nothing to refresh, and the call has no effect.
void update_drive_status_buttons() {
  if (media_ops.update_drive_status_buttons) media_ops.update_drive_status_buttons();
}

// Falls back to 0 when the hook is not set, as set_cd_media_status does, so the handlers need no
// tests of their own for these two.
unsigned get_device_handle(int channel, int device) {
  return media_ops.get_device_handle ? media_ops.get_device_handle(channel, device) : 0;
}

// Gives back the result of the hook, or 0 without one. The handlers in this file do not use it.
unsigned set_cd_media_status(unsigned handle, unsigned status) {
  return media_ops.set_cd_media_status ? media_ops.set_cd_media_status(handle, status) : 0;
}

}  // namespace

// Copies the table, so the caller's structure need not live on, but the functions it points to
// must stay callable. NULL removes all hooks again, and a single member may be NULL as well.
void kv_config_set_media_ops(const kv_config_media_ops_t *ops) {
  if (ops)
    media_ops = *ops;
  else
    media_ops = kv_config_media_ops_t{NULL, NULL, NULL, NULL};
}

void kv_init_options() {
  kv_list_c *root = root_param;
  if (root == NULL) {
    // Creates the interface when there is none yet. root_param is then read again, because the
    // local copy was taken while it was still NULL.
    kv_init_siminterface();
    root = root_param;
  }
  init_general(root);
  // Creating the menu here fixes its place right after "general", but its contents come later:
  // init_menu_disk and init_menu_runtime look up nodes by path and need the branches to be in
  // place first.
  kv_list_c *menu = new_list(root, "menu", "", 6);
  init_cpu(root);
  init_cpuid(root);
  init_memory(root);
  init_clock_cmos(root);
  init_pci(root);
  init_display(root);
  init_keyboard_mouse(root);
  init_boot_params(root);
  init_floppy(root);
  init_ata(root);
  init_menu_disk(menu);
  init_ports(root);
  init_network(root);
  init_sound(root);
  init_misc(root);
  init_log(root);
  init_menu_runtime(menu);
}

void kv_reset_options() {
  // The general and menu branches are left out, so values such as the start mode and the restore
  // path survive a reset. The parameters shown in the menu are reset through the branches they
  // come from.
  static const char *const roots[] = {"cpu",    "cpuid", "memory", "clock_cmos",
                                      "pci",    "display", "keyboard_mouse", "boot_params",
                                      "floppy", "ata",   "ports",  "network",
                                      "sound",  "misc",  "log"};
  for (const char *r : roots) {
    // SIM may still be NULL and a branch may be absent; both cases are skipped, so a call before
    // kv_init_options changes nothing.
    kv_param_c *p = SIM ? SIM->get_param(r) : NULL;
    if (p) p->reset();
  }
}

// Judges the medium by the size of the file alone, without opening it. The result is
// KV_FLOPPY_NONE when stat fails and KV_FLOPPY_UNKNOWN when the size is not in the table.
int get_floppy_type_from_image(const char *filename) {
  // A "vvfat:" name does not stand for an image file whose size could be read, so it is answered
  // before stat and always counts as 1.44M.
  if (strncmp(filename, "vvfat:", 6) == 0) return KV_FLOPPY_1_44;
  struct stat st;
  if (stat(filename, &st) != 0) return KV_FLOPPY_NONE;
  // The size must match to the byte: 1474560 is 1440 * 1024 and means 1.44M, while a file one byte
  // longer ends in the default case.
  switch (st.st_size) {
    case 163840: return KV_FLOPPY_160K;
    case 184320: return KV_FLOPPY_180K;
    case 327680: return KV_FLOPPY_320K;
    case 368640: return KV_FLOPPY_360K;
    case 737280: return KV_FLOPPY_720K;
    case 1228800: return KV_FLOPPY_1_2;
    // Three larger formats count as 1.44M too. 1720320, for example, is 80 tracks on 2 sides with
    // 21 sectors of 512 bytes, where the standard format has 18 sectors.
    case 1474560:
    case 1720320:
    case 1763328:
    case 1884160: return KV_FLOPPY_1_44;
    case 2949120: return KV_FLOPPY_2_88;
    default: return KV_FLOPPY_UNKNOWN;
  }
}

// One callback for the numeric parameters that need an action on change; it goes by the parent's
// path first and then by the name. A parameter that is given this handler without a branch here
// ends in the panic and -1, so both have to be added together.
int64_t kv_param_handler(kv_param_c *param, int set, int64_t val) {
  // Reads return the value as it is, so everything below runs only when a value is being set.
  if (!set) return val;
  char pname[KV_PARAM_COMPONENT_MAX + 1];
  kv_param_c *parent = param->get_parent();
  // Starts empty so that the comparison with "ata." also works for a parameter without a parent.
  char ppath[80] = "";
  if (parent) parent->get_param_path(ppath, sizeof(ppath));
  if (strncmp(ppath, "ata.", 4) == 0) {
    const char *name = param->get_name();
    if (strcmp(name, "status") == 0) {
      // During configuration there is no running drive to inform, and the value is simply
      // returned.
      if (machine_initialised()) {
        int channel, device;
        ata_device_of(param, &channel, &device);
        set_cd_media_status(get_device_handle(channel, device), (unsigned)val);
        // Comes after the status has been passed on, so that the buttons are refreshed with the
        // drive already in its new state.
        update_drive_status_buttons();
      }
    } else if (strcmp(name, "type") == 0) {
      kv_param_string_c *path = SIM->get_param_string("path", parent);
      // The cast below is valid only for a filename parameter, which the option flag tells apart
      // from a plain text parameter; a plain one is left alone.
      if (path && path->get_options() & kv_param_string_c::IS_FILENAME) {
        kv_param_filename_c *file = static_cast<kv_param_filename_c *>(path);
        if (val == KV_ATA_DEVICE_DISK) file->set_extension("img");
        if (val == KV_ATA_DEVICE_CDROM) file->set_extension("iso");
      }
    } else {
      siminterface_log->panic("kv_param_handler called with unknown parameter '%s.%s'", ppath,
                              name);
      return -1;
    }
    return val;
  }
  param->get_param_path(pname, sizeof(pname));
  if (strcmp(pname, "floppy.0.type") == 0 || strcmp(pname, "floppy.1.type") == 0) {
    // "auto" is not kept as a value: it is replaced by the type that fits the image beside it.
    // With a file of 1474560 bytes both the parameter and the result become KV_FLOPPY_1_44.
    if (val == KV_FLOPPY_AUTO) {
      kv_param_string_c *path = SIM->get_param_string("path", parent);
      int64_t type = get_floppy_type_from_image(path ? path->getptr() : "");
      static_cast<kv_param_num_c *>(param)->set(type);
      return type;
    }
    // While the machine is being configured, the drive follows the medium: 720K selects
    // KV_FDD_350HD and 360K selects KV_FDD_525HD. Once the machine is initialised the drive type
    // stays as it is, and "none" never changes it, since an absent medium says nothing about the
    // drive.
    if (!machine_initialised() && val != KV_FLOPPY_NONE) {
      int64_t devtype;
      switch (val) {
        case KV_FLOPPY_2_88: devtype = KV_FDD_350ED; break;
        case KV_FLOPPY_1_44:
        case KV_FLOPPY_720K: devtype = KV_FDD_350HD; break;
        // Takes all remaining types: 1.2M, the formats from 160K to 360K, and also an image of
        // unknown size.
        default: devtype = KV_FDD_525HD; break;
      }
      kv_param_num_c *dt = SIM->get_param_num("devtype", parent);
      if (dt) dt->set(devtype);
    }
    return val;
  }
  siminterface_log->panic("kv_param_handler called with unknown parameter '%s'", pname);
  return -1;
}

// Returns the text that stands for the new value: the literal "none" for NULL, an empty text or
// "none", and otherwise val itself. Nothing is copied, so the result lives only as long as the
// caller's val. For the image path of an ATA device it also brings the drive up to date.
const char *kv_param_string_handler(kv_param_string_c *param, int set, const char *oldval,
                                    const char *val, int maxlen) {
  (void)oldval;
  (void)maxlen;
  bool empty = val == NULL || val[0] == 0 || strcmp(val, "none") == 0;
  const char *result = empty ? "none" : val;
  kv_param_c *parent = param->get_parent();
  char ppath[80] = "";
  if (parent) parent->get_param_path(ppath, sizeof(ppath));
  if (strncmp(ppath, "ata.", 4) == 0) {
    // Only a new path on an initialised machine goes further. Reads, other ATA texts and changes
    // made during configuration get just the tidied text.
    if (!set || strcmp(param->get_name(), "path") != 0 || !machine_initialised()) return result;
    int channel, device;
    ata_device_of(param, &channel, &device);
    unsigned handle = get_device_handle(channel, device);
    // present, type and status are siblings of path in the device list. A lookup may give NULL, so
    // every use below tests the pointer first.
    kv_param_num_c *present = SIM->get_param_num("present", parent);
    kv_param_num_c *type = SIM->get_param_num("type", parent);
    kv_param_num_c *status = SIM->get_param_num("status", parent);
    if (empty) {
      // No image means an empty drive, so the status goes to 0 and the buttons are refreshed after
      // it.
      set_cd_media_status(handle, 0);
      update_drive_status_buttons();
    } else {
      if (present && present->get() == 0) {
        siminterface_log->error("Cannot add a cdrom drive at runtime");
        present->set(0);
      }
      // Only a cdrom can take another image while the machine runs. For a disk the attempt is
      // logged as an error and the device's present flag is cleared; the new text is still
      // returned at the end.
      if (type && type->get() != KV_ATA_DEVICE_CDROM) {
        siminterface_log->error("Device is not a cdrom drive");
        if (present) present->set(0);
      }
    }
    // A hook that is not set counts as "not loaded", which skips the reinsertion below.
    bool loaded = media_ops.hard_drive_loaded && media_ops.hard_drive_loaded();
    if (loaded && status && status->get() == 1 && type && type->get() == KV_ATA_DEVICE_CDROM) {
      // The status is already 1, so sending 1 alone would be no change. Going through 0 first
      // takes the medium out and puts it in again, which gives the drive occasion to take up the
      // new path.
      set_cd_media_status(handle, 0);
      set_cd_media_status(handle, 1);
    }
    return result;
  }
  char pname[KV_PARAM_COMPONENT_MAX + 1];
  param->get_param_path(pname, sizeof(pname));
  // Compares the full path, because the name alone would not tell in which list the parameter
  // sits.
  if (strcmp(pname, "display.screenmode") == 0) {
    if (set) siminterface_log->info("Screen mode changed to %s", result);
    return result;
  }
  // Reached when a parameter has been given this handler but has no branch for its path. If panic
  // returns, the caller still gets the tidied text.
  siminterface_log->panic("kv_param_string_handler called with unknown parameter '%s'", pname);
  return result;
}
