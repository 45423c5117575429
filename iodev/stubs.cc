// What each device kind's interface does while no device of the kind is
// loaded: reported operations log the missing-plugin panic and answer 0,
// the others stay silent.
#include <cstdio>

#include "gui/paramtree.h"
#include "iodev/iodev.h"

// Builds the one message that the reporting stubs share. The kind appears twice in the text, so it
// is passed twice: ("pic", "IAC") gives "IAC called in pic stub. you must not have loaded the pic
// plugin". The format takes exactly three strings in the order kind, op, kind. Callers with a
// result still return a value after this call, so they have a defined answer if the panic returns.
void kv_stub_report(const char *kind, const char *op) {
  pluginlog->panic("%s called in %s stub. you must not have loaded the %s plugin", kind, op,
                   kind);
}

// Both hooks start null and are tested before each call by the speaker stub, so a display may
// supply both, one or neither.
void (*kv_display_beep_on)(float frequency) = nullptr;
void (*kv_display_beep_off)() = nullptr;

// Does real work and reports nothing, unlike most methods here. The count is fixed at 256, the
// size of a PCI configuration space, so pci_conf must point to at least that many bytes.
void kv_pci_device_stub_c::register_pci_state(kv_list_c *parent, uint8_t *pci_conf) {
  kv_shadow_num_array(parent, "pci_conf", pci_conf, 256);
}

// interrupt controller
void kv_pic_stub_c::raise_irq(unsigned) { kv_stub_report("pic", "raise_irq"); }
void kv_pic_stub_c::lower_irq(unsigned) { kv_stub_report("pic", "lower_irq"); }
void kv_pic_stub_c::set_mode(bool, uint8_t) { kv_stub_report("pic", "set_mode"); }
uint8_t kv_pic_stub_c::IAC() {
  kv_stub_report("pic", "IAC");
  return 0;
}

// DMA controller
unsigned kv_dma_stub_c::registerDMA8Channel(unsigned, kv_dma8_handler_t, kv_dma8_handler_t,
                                            const char *) {
  // Both handlers and the name are dropped, so nothing registered here is ever called back.
  kv_stub_report("dma", "registerDMA8Channel");
  return 0;
}
unsigned kv_dma_stub_c::registerDMA16Channel(unsigned, kv_dma16_handler_t, kv_dma16_handler_t,
                                             const char *) {
  kv_stub_report("dma", "registerDMA16Channel");
  return 0;
}
unsigned kv_dma_stub_c::unregisterDMAChannel(unsigned) {
  kv_stub_report("dma", "unregisterDMAChannel");
  return 0;
}
unsigned kv_dma_stub_c::get_TC() {
  kv_stub_report("dma", "get_TC");
  return 0;
}
void kv_dma_stub_c::set_DRQ(unsigned, bool) { kv_stub_report("dma", "set_DRQ"); }
void kv_dma_stub_c::raise_HLDA() { kv_stub_report("dma", "raise_HLDA"); }

// CMOS
uint32_t kv_cmos_stub_c::get_reg(unsigned) {
  kv_stub_report("cmos", "get_reg");
  return 0;
}
void kv_cmos_stub_c::set_reg(unsigned, uint32_t) { kv_stub_report("cmos", "set_reg"); }
// The log calls this operation "checksum", not by the full method name, which matters when
// searching for the message.
void kv_cmos_stub_c::checksum_cmos() { kv_stub_report("cmos", "checksum"); }

// display adapter
void kv_vga_stub_c::redraw_area(unsigned, unsigned, unsigned, unsigned) {
  kv_stub_report("vga", "redraw_area");
}
uint8_t kv_vga_stub_c::mem_read(kv_phy_address) {
  kv_stub_report("vga", "mem_read");
  return 0;
}
void kv_vga_stub_c::mem_write(kv_phy_address, uint8_t) { kv_stub_report("vga", "mem_write"); }
// Only the row count is written, and only if its pointer is not null. The text pointer and the
// last output keep whatever the caller had in them, so a caller must look at the row count before
// using either.
void kv_vga_stub_c::get_text_snapshot(uint8_t **, unsigned *txHeight, unsigned *) {
  // Callers read the row count: no text screen.
  if (txHeight) *txHeight = 0;
  kv_stub_report("vga", "get_text_snapshot");
}
void kv_vga_stub_c::trigger_timer(void *) { kv_stub_report("vga", "trigger_timer"); }

// keyboard controller
void kv_keyb_stub_c::gen_scancode(uint32_t) { kv_stub_report("keyboard", "gen_scancode"); }
void kv_keyb_stub_c::paste_bytes(uint8_t *, int32_t) {
  kv_stub_report("keyboard", "paste_bytes");
}

// ATA controller
void kv_hard_drive_stub_c::init() { kv_stub_report("HD", "init"); }
void kv_hard_drive_stub_c::reset(unsigned) { kv_stub_report("HD", "reset"); }
uint32_t kv_hard_drive_stub_c::get_device_handle(uint8_t, uint8_t) {
  kv_stub_report("HD", "get_device_handle");
  return 0;
}
uint32_t kv_hard_drive_stub_c::get_first_cd_handle() {
  kv_stub_report("HD", "get_first_cd_handle");
  return 0;
}
unsigned kv_hard_drive_stub_c::get_cd_media_status(uint32_t) {
  kv_stub_report("HD", "get_cd_media_status");
  return 0;
}
unsigned kv_hard_drive_stub_c::set_cd_media_status(uint32_t, unsigned) {
  kv_stub_report("HD", "set_cd_media_status");
  return 0;
}
uint32_t kv_hard_drive_stub_c::virt_read_handler(uint32_t, unsigned) {
  kv_stub_report("HD", "virt_read_handler");
  return 0;
}
void kv_hard_drive_stub_c::virt_write_handler(uint32_t, uint32_t, unsigned) {
  kv_stub_report("HD", "virt_write_handler");
}
// The 0 converts to false. Neither the buffer nor the size output is touched, so their contents
// mean nothing after this call.
bool kv_hard_drive_stub_c::bmdma_read_sector(uint8_t, uint8_t *, uint32_t *) {
  kv_stub_report("HD", "bmdma_read_sector");
  return 0;
}
bool kv_hard_drive_stub_c::bmdma_write_sector(uint8_t, uint8_t *) {
  kv_stub_report("HD", "bmdma_write_sector");
  return 0;
}
void kv_hard_drive_stub_c::bmdma_complete(uint8_t) { kv_stub_report("HD", "bmdma_complete"); }

// disk-image factory, floppy
device_image_t *kv_hdimage_ctl_stub_c::init_image(uint8_t, uint64_t, const char *) {
  // No image object is created, so a caller must test the result for null before opening or
  // reading through it.
  kv_stub_report("hdimage_ctl", "init_image");
  return nullptr;
}
unsigned kv_floppy_stub_c::set_media_status(unsigned, unsigned) {
  kv_stub_report("floppy", "set_media_status");
  return 0;
}

// PCI bridges
bool kv_pci_bridge_stub_c::register_pci_handlers(kv_pci_device_stub_c *, uint8_t *,
                                                 const char *, const char *) {
  kv_stub_report("pci", "register_pci_handlers");
  return 0;
}
bool kv_pci_bridge_stub_c::pci_set_base_mem(void *, memory_handler_t, memory_handler_t,
                                            uint32_t *, uint8_t *, unsigned) {
  // The address and configuration pointers are left unwritten, and the false result is the only
  // sign that no range was mapped.
  kv_stub_report("pci", "pci_set_base_mem");
  return 0;
}
bool kv_pci_bridge_stub_c::pci_set_base_io(void *, kv_read_handler_t, kv_write_handler_t,
                                           uint32_t *, uint8_t *, unsigned, const uint8_t *,
                                           const char *) {
  kv_stub_report("pci", "pci_set_base_io");
  return 0;
}
void kv_pci2isa_stub_c::pci_set_irq(uint8_t, unsigned, bool) {
  kv_stub_report("pci2isa", "pci_set_irq");
}

// speaker: the display still beeps
void kv_speaker_stub_c::beep_on(float frequency) {
  // With no hook set the beep is silently skipped. The frequency is handed on unchanged.
  if (kv_display_beep_on) kv_display_beep_on(frequency);
}
void kv_speaker_stub_c::beep_off() {
  // Tested separately from the other hook, because setting one does not imply the other is set.
  if (kv_display_beep_off) kv_display_beep_off();
}

// USB and sound factories
int kv_usb_devctl_stub_c::init_device(kv_list_c *, logfunctions *, void **, kv_list_c *) {
  // The void ** output is not written, so a caller that reads it afterwards must have set it
  // beforehand. The 0 is the only answer given.
  kv_stub_report("usb_devctl", "init_device");
  return 0;
}
int kv_soundmod_ctl_stub_c::init_module(const char *, void **, logfunctions *) {
  // As with the USB factory, the module pointer stays as the caller left it.
  kv_stub_report("soundmod_ctl", "init_module");
  return 0;
}
