// The device plugins of this build, by plugin name. A device kind that has
// no entry is never loaded, exactly as when its plugin is switched off.
#include "iodev/platform/acpi.h"
#include "iodev/platform/biosdev.h"
#include "iodev/platform/cmos.h"
#include "iodev/platform/dma.h"
#include "iodev/platform/extfpuirq.h"
#include "iodev/storage/floppy.h"
#include "iodev/platform/gameport.h"
#include "iodev/storage/harddrv.h"
#include "iodev/storage/hdimage.h"
#include "iodev/iodev.h"
#include "iodev/platform/ioapic.h"
#include "iodev/platform/keyboard.h"
#include "iodev/network/ne2k.h"
#include "iodev/ports/parallel.h"
#include "iodev/platform/pci.h"
#include "iodev/platform/pci2isa.h"
#include "iodev/storage/pci_ide.h"
#include "iodev/display/pcivga.h"
#include "iodev/platform/pic.h"
#include "iodev/platform/pit.h"
#include "iodev/sound/sb16.h"
#include "iodev/ports/serial.h"
#include "iodev/sound/soundmod.h"
#include "iodev/platform/speaker.h"
#include "iodev/platform/unmapped.h"
#include "iodev/usb/usb_common.h"
#include "iodev/usb/usb_uhci.h"
#include "iodev/display/vga.h"

// Ties each plugin name to the pair of functions that bring that plugin up and take it down, so
// that a device can be looked up by its name. Both functions come from the device headers included
// above, and a row compiles and links only if its device is part of the build. The four ne2k names
// have an init function each but share one fini, which can therefore be reached through four
// different rows. The all-null row gives a walk over the table a null name to stop at, so a new
// row belongs above it.
const kv_builtin_plugin_t kv_builtin_plugins[] = {
    {"pic", libpic_LTX_plugin_init, libpic_LTX_plugin_fini},
    {"cmos", libcmos_LTX_plugin_init, libcmos_LTX_plugin_fini},
    {"dma", libdma_LTX_plugin_init, libdma_LTX_plugin_fini},
    {"pit", libpit_LTX_plugin_init, libpit_LTX_plugin_fini},
    {"speaker", libspeaker_LTX_plugin_init, libspeaker_LTX_plugin_fini},
    {"gameport", libgameport_LTX_plugin_init, libgameport_LTX_plugin_fini},
    {"extfpuirq", libextfpuirq_LTX_plugin_init, libextfpuirq_LTX_plugin_fini},
    {"unmapped", libunmapped_LTX_plugin_init, libunmapped_LTX_plugin_fini},
    {"biosdev", libbiosdev_LTX_plugin_init, libbiosdev_LTX_plugin_fini},
    {"pci", libpci_LTX_plugin_init, libpci_LTX_plugin_fini},
    {"pci2isa", libpci2isa_LTX_plugin_init, libpci2isa_LTX_plugin_fini},
    {"keyboard", libkeyboard_LTX_plugin_init, libkeyboard_LTX_plugin_fini},
    {"vga", libvga_LTX_plugin_init, libvga_LTX_plugin_fini},
    {"pcivga", libpcivga_LTX_plugin_init, libpcivga_LTX_plugin_fini},
    {"hdimage", libhdimage_LTX_plugin_init, libhdimage_LTX_plugin_fini},
    {"ioapic", libioapic_LTX_plugin_init, libioapic_LTX_plugin_fini},
    {"acpi", libacpi_LTX_plugin_init, libacpi_LTX_plugin_fini},
    {"parallel", libparallel_LTX_plugin_init, libparallel_LTX_plugin_fini},
    {"floppy", libfloppy_LTX_plugin_init, libfloppy_LTX_plugin_fini},
    {"serial", libserial_LTX_plugin_init, libserial_LTX_plugin_fini},
    {"harddrv", libharddrv_LTX_plugin_init, libharddrv_LTX_plugin_fini},
    {"pci_ide", libpci_ide_LTX_plugin_init, libpci_ide_LTX_plugin_fini},
    {"ne2k0", libne2k0_LTX_plugin_init, libne2k_LTX_plugin_fini},
    {"ne2k1", libne2k1_LTX_plugin_init, libne2k_LTX_plugin_fini},
    {"ne2k2", libne2k2_LTX_plugin_init, libne2k_LTX_plugin_fini},
    {"ne2k3", libne2k3_LTX_plugin_init, libne2k_LTX_plugin_fini},
    {"soundmod", libsoundmod_LTX_plugin_init, libsoundmod_LTX_plugin_fini},
    {"sb16", libsb16_LTX_plugin_init, libsb16_LTX_plugin_fini},
    {"usb_common", libusb_common_LTX_plugin_init, libusb_common_LTX_plugin_fini},
    {"usb_uhci", libusb_uhci_LTX_plugin_init, libusb_uhci_LTX_plugin_fini},
    {nullptr, nullptr, nullptr},
};
