// The configuration tree: every configuration parameter with its default,
// range, choices, texts and display hints, built below SIM's root once per
// pass of the run loop; and the change handlers a few parameters carry.
#ifndef KV_CONFIG_H
#define KV_CONFIG_H

#include <cstdint>
#include <cstdio>

#include "kavro.h"

class kv_param_c;
class kv_param_string_c;

// Number of floppy drives, ATA channels, parallel and serial ports, USB ports
// per controller, NE2000 cards and optional ROM/RAM images in the tree.
#define KV_MAX_FLOPPIES 2
#define KV_MAX_ATA_CHANNEL 4
#define KV_N_PARALLEL_PORTS 2
#define KV_N_SERIAL_PORTS 4
#define KV_N_USB_PORTS 2
#define KV_N_NE2K 4
#define KV_N_OPTROM_IMAGES 4
#define KV_N_OPTRAM_IMAGES 4
#define KV_N_PCI_SLOTS 5

// Boot devices (boot_params.boot_driveN values).
#define KV_BOOT_NONE 0
#define KV_BOOT_FLOPPYA 1
#define KV_BOOT_DISKC 2
#define KV_BOOT_CDROM 3
#define KV_BOOT_NETWORK 4

// Floppy drive types (floppy.N.devtype) and media types (floppy.N.type).
#define KV_FDD_NONE 0
#define KV_FDD_525DD 1
#define KV_FDD_525HD 2
#define KV_FDD_350DD 3
#define KV_FDD_350HD 4
#define KV_FDD_350ED 5
#define KV_FLOPPY_NONE 10
#define KV_FLOPPY_1_2 11
#define KV_FLOPPY_1_44 12
#define KV_FLOPPY_2_88 13
#define KV_FLOPPY_720K 14
#define KV_FLOPPY_360K 15
#define KV_FLOPPY_160K 16
#define KV_FLOPPY_180K 17
#define KV_FLOPPY_320K 18
#define KV_FLOPPY_LAST 18
#define KV_FLOPPY_AUTO 19
#define KV_FLOPPY_UNKNOWN 20

// ATA device types, BIOS detection and translation (ata.N.M.*).
#define KV_ATA_DEVICE_DISK 0
#define KV_ATA_DEVICE_CDROM 1
#define KV_ATA_BIOSDETECT_NONE 0
#define KV_ATA_BIOSDETECT_AUTO 1
#define KV_ATA_BIOSDETECT_CMOS 2
#define KV_ATA_TRANSLATION_NONE 0
#define KV_ATA_TRANSLATION_LBA 1
#define KV_ATA_TRANSLATION_LARGE 2
#define KV_ATA_TRANSLATION_RECHS 3
#define KV_ATA_TRANSLATION_AUTO 4

// Disk-image modes (ata.N.M.mode), in the order of hdimage_mode_names.
#define KV_HDIMAGE_MODE_FLAT 0
#define KV_HDIMAGE_MODE_CONCAT 1
#define KV_HDIMAGE_MODE_EXTDISKSIM 2
#define KV_HDIMAGE_MODE_DLL_HD 3
#define KV_HDIMAGE_MODE_SPARSE 4
#define KV_HDIMAGE_MODE_VMWARE3 5
#define KV_HDIMAGE_MODE_VMWARE4 6
#define KV_HDIMAGE_MODE_UNDOABLE 7
#define KV_HDIMAGE_MODE_GROWING 8
#define KV_HDIMAGE_MODE_VOLATILE 9
#define KV_HDIMAGE_MODE_Z_UNDOABLE 10
#define KV_HDIMAGE_MODE_Z_VOLATILE 11
#define KV_HDIMAGE_MODE_VVFAT 12
#define KV_HDIMAGE_MODE_LAST 12

// Clock synchronisation (clock_cmos.clock_sync) and CMOS start time.
#define KV_CLOCK_SYNC_NONE 0
#define KV_CLOCK_SYNC_REALTIME 1
#define KV_CLOCK_SYNC_SLOWDOWN 2
#define KV_CLOCK_SYNC_BOTH 3
#define KV_CLOCK_TIME0_LOCAL 1
#define KV_CLOCK_TIME0_UTC 2

// Keyboard, mouse and mouse toggle.
#define KV_KBD_XT_TYPE 0
#define KV_KBD_AT_TYPE 1
#define KV_KBD_MF_TYPE 2
#define KV_MOUSE_TYPE_NONE 0
#define KV_MOUSE_TYPE_PS2 1
#define KV_MOUSE_TYPE_IMPS2 2
#define KV_MOUSE_TYPE_SERIAL 3
#define KV_MOUSE_TYPE_SERIAL_WHEEL 4
#define KV_MOUSE_TYPE_SERIAL_MSYS 5
#define KV_MOUSE_TOGGLE_CTRL_MB 0
#define KV_MOUSE_TOGGLE_CTRL_F10 1
#define KV_MOUSE_TOGGLE_CTRL_ALT 2
#define KV_MOUSE_TOGGLE_F12 3

// SSE level (cpuid.sse).
#define KV_CPUID_SSE_NONE 0
#define KV_CPUID_SSE 1
#define KV_CPUID_SSE2 2
#define KV_CPUID_SSE3 3
#define KV_CPUID_SSSE3 4
#define KV_CPUID_SSE4_1 5
#define KV_CPUID_SSE4_2 6

// Direct kernel loader (boot_params.load32bitos.which).
#define KV_LOAD32BITOS_NONE 0
#define KV_LOAD32BITOS_LINUX 1
#define KV_LOAD32BITOS_NULLKERNEL 2

// Serial port modes (ports.serial.N.mode).
#define KV_SER_MODE_NULL 0
#define KV_SER_MODE_FILE 1
#define KV_SER_MODE_PIPE 2
#define KV_SER_MODE_PIPE_CLIENT 3
#define KV_SER_MODE_PIPE_SERVER 4
#define KV_SER_MODE_TERM 5
#define KV_SER_MODE_RAW 6
#define KV_SER_MODE_MOUSE 7
#define KV_SER_MODE_SOCKET 8
#define KV_SER_MODE_SOCKET_CLIENT 9
#define KV_SER_MODE_SOCKET_SERVER 10

// Choice lists shared with the options-file reader and writer; each ends
// with a null entry.
extern const char *kv_floppy_devtype_names[];
extern const char *kv_floppy_type_names[];
extern const char *kv_boot_drive_names[];
extern const char *kv_clock_sync_names[];
extern const char *kv_atadevice_type_names[];
extern const char *kv_atadevice_biosdetect_names[];
extern const char *kv_atadevice_translation_names[];
extern const char *kv_serial_mode_names[];
extern const char *kv_eth_module_names[];
extern const char *kv_keyboard_type_names[];
extern const char *kv_mouse_type_names[];
extern const char *kv_mouse_toggle_names[];
extern const char *kv_cpuid_sse_names[];
extern const char *kv_loader_os_names[];

// Builds the whole configuration tree with its defaults below SIM's root.
void kv_init_options();
// Puts every configuration root but general and menu back to its defaults.
void kv_reset_options();

// Options file reader and writer.
// Searches the default names; a newly allocated copy of the name, or null.
char *kv_find_kavrorc();
// 0 when the file was read, -1 when it could not be opened or had errors.
int kv_read_configuration(const char *rcfile);
// Options lines from the command line, argv[arg] to argv[argc - 1]: every
// line is read; 0, or -1 when one of them had an error.
int kv_parse_cmdline(int arg, int argc, char *argv[]);
// The first error of the last failing kv_read_configuration or
// kv_parse_cmdline, as one sentence naming the file and line (or the
// command-line argument) and what is wrong.
const char *kv_read_error();
// Where the options file's directives are described, for messages.
#define KV_OPTIONS_REFERENCE "docs/kavrorc.md"
// 0; -1 when the file cannot be created; -2 when it exists and overwrite is 0.
int kv_write_configuration(const char *rcfile, int overwrite);
// While on, the writer gives the paths of disk, CD-ROM, floppy, ROM, RAM and
// CMOS images absolute (from the working folder): a saved state's options
// then open the same files when it is restored from another folder.
void kv_config_write_absolute_paths(bool on);
// The writer's pieces: one line or a few lines each; all return 0.
int kv_write_floppy_options(FILE *fp, int drive);
int kv_write_ata_options(FILE *fp, int channel, kv_param_c *resources);
int kv_write_atadevice_options(FILE *fp, int channel, int device, kv_param_c *dev);
int kv_write_parport_options(FILE *fp, kv_param_c *port, int n);
int kv_write_serial_options(FILE *fp, kv_param_c *port, int n);
int kv_write_usb_options(FILE *fp, kv_param_c *ctrl);
int kv_write_ne2k_options(FILE *fp, kv_param_c *nic, int card);
int kv_write_pnic_options(FILE *fp, kv_param_c *nic);
int kv_write_sb16_options(FILE *fp, kv_param_c *sb16);
int kv_write_loader_options(FILE *fp);
int kv_write_clock_cmos_options(FILE *fp);
int kv_write_log_options(FILE *fp);
int kv_write_keyboard_options(FILE *fp);
int kv_write_debugger_options(FILE *fp);

// Media type of a floppy image from its size (KV_FLOPPY_*; 20 for a size
// that matches no type, 10 when the size cannot be read).
int get_floppy_type_from_image(const char *filename);

// Services of the hard-drive controller and the display that the change
// handlers use once the machine runs; the device layer installs them. Without
// them no media change reaches a controller.
struct kv_config_media_ops_t {
  bool (*hard_drive_loaded)();
  unsigned (*get_device_handle)(int channel, int device);
  unsigned (*set_cd_media_status)(unsigned handle, unsigned status);
  void (*update_drive_status_buttons)();
};
void kv_config_set_media_ops(const kv_config_media_ops_t *ops);

// Change handlers of a few parameters (floppy media type, ATA device type and
// status, ATA path, display.screenmode).
int64_t kv_param_handler(kv_param_c *param, int set, int64_t val);
const char *kv_param_string_handler(kv_param_string_c *param, int set, const char *oldval,
                                    const char *val, int maxlen);

#endif
