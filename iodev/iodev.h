// The device layer: the registry kv_devices with its port tables, ISA line
// owners, keyboard and mouse routing and one slot per device kind, the plugin
// interface of every kind with its stub, and the DEV_ accessors through which
// the rest of the emulator reaches the devices.
#ifndef KV_IODEV_H
#define KV_IODEV_H

#include <cstdint>
#include <ctime>

#include "kavro.h"
#include "logio.h"
#include "memory/memory.h"
#include "pc_system.h"
#include "plugin.h"

// Devices bind callbacks to ports, interrupt lines, mouse and keyboard through the one kv_devices
// object, and port accesses come back to them through inp and outp. Calls between devices go
// through a slot pointer of the kind's stub class, so a loaded plugin overrides virtual functions
// and callers use the same expression whether it is there or not. The stubs live inside the
// registry, and the presence macros compare a slot with its stub's address. Slots therefore have
// to point at the stubs before a DEV_ accessor is used.
class kv_list_c;
class kv_param_c;
class device_image_t;
class usb_device_c;
class kv_soundmod_c;

// Sizes irq_handler_name, so valid ISA lines are 0 to 15.
#define KV_MAX_IRQS 16
// One entry for each value of the uint16_t address that inp and outp take, with 0xFFFF the last.
#define KV_IO_PORTS 0x10000
// A period of 100 microseconds makes 10,000 ticks a second.
#define KV_IODEV_HANDLER_PERIOD 100  // microseconds

// DMA transfer callbacks: one unit per call.
typedef void (*kv_dma8_handler_t)(uint8_t *data);
// The 16 bit channels move a word at a time, so the pointer has a different type and the two kinds
// of handler can't be mixed up at registration.
typedef void (*kv_dma16_handler_t)(uint16_t *data);

// Host mouse and keyboard routing.
typedef void (*kv_mouse_enq_t)(void *dev, int delta_x, int delta_y, int delta_z,
                               unsigned button_state);
typedef void (*kv_mouse_enabled_changed_t)(void *dev, bool enabled);
// These are plain function pointers, so a device class supplies static functions and recovers its
// object from dev.
typedef bool (*kv_keyb_enq_t)(void *dev, uint8_t *scan_code);

// ------------------------------------------------------ plugin interfaces

// Second base of the PCI functions: their configuration space.
class kv_pci_device_stub_c {
 public:
  // The virtual destructor allows a function to be deleted through this base, which is separate
  // from kv_devmodel_c.
  virtual ~kv_pci_device_stub_c() {}
  // A function that doesn't override this pair reads as 0 throughout its configuration space and
  // ignores writes to it.
  virtual uint32_t pci_read_handler(uint8_t address, unsigned io_len) {
    (void)address;
    (void)io_len;
    return 0;
  }
  virtual void pci_write_handler(uint8_t address, uint32_t value, unsigned io_len) {
    (void)address;
    (void)value;
    (void)io_len;
  }
  // A "pci_conf" list of 256 byte entries "0x00".."0xff" under parent.
  void register_pci_state(kv_list_c *parent, uint8_t *pci_conf);
};

// Logs the missing-plugin panic of a stub operation on pluginlog.
void kv_stub_report(const char *kind, const char *op);

// Here and in the classes below, an operation with an inline body is a quiet no-op or a fixed
// answer when no plugin is loaded. Those declared without a body have their stub behaviour defined
// out of line.
class kv_pic_stub_c : public kv_devmodel_c {
 public:
  virtual void raise_irq(unsigned irq_no);
  virtual void lower_irq(unsigned irq_no);
  virtual void set_mode(bool ma_sl, uint8_t mode);
  virtual uint8_t IAC();
  // Ends the in-service state that the last IAC set (a dropped interrupt).
  virtual void end_iac() {}
};

// Both operations do nothing, so interrupt code can forward EOIs and line levels without first
// asking DEV_ioapic_present.
class kv_ioapic_stub_c : public kv_devmodel_c {
 public:
  virtual void receive_eoi(uint8_t vector) { (void)vector; }
  virtual void set_irq_level(uint8_t int_in, bool level) {
    (void)int_in;
    (void)level;
  }
};

class kv_dma_stub_c : public kv_devmodel_c {
 public:
  // A channel is registered with both directions at once, one callback for each. The 8 and 16 bit
  // variants differ in the callback type.
  virtual unsigned registerDMA8Channel(unsigned channel, kv_dma8_handler_t dmaRead,
                                       kv_dma8_handler_t dmaWrite, const char *name);
  virtual unsigned registerDMA16Channel(unsigned channel, kv_dma16_handler_t dmaRead,
                                        kv_dma16_handler_t dmaWrite, const char *name);
  virtual unsigned unregisterDMAChannel(unsigned channel);
  virtual unsigned get_TC();
  virtual void set_DRQ(unsigned channel, bool val);
  virtual void raise_HLDA();
};

class kv_cmos_stub_c : public kv_devmodel_c {
 public:
  virtual uint32_t get_reg(unsigned reg);
  virtual void set_reg(unsigned reg, uint32_t val);
  // Without a CMOS plugin the time is 0, which as a time_t on the usual platforms is the start of
  // 1970.
  virtual time_t get_timeval() { return 0; }
  virtual void checksum_cmos();
};

// The display's memory, redraw and snapshot operations all pass through this class, so a new call
// that other devices need has to be added here as a virtual function with a stub version.
class kv_vga_stub_c : public kv_devmodel_c {
 public:
  virtual void redraw_area(unsigned x0, unsigned y0, unsigned width, unsigned height);
  virtual uint8_t mem_read(kv_phy_address addr);
  virtual void mem_write(kv_phy_address addr, uint8_t value);
  virtual void get_text_snapshot(uint8_t **text_snapshot, unsigned *txHeight,
                                 unsigned *txWidth);
  // The object is passed again as a pointer although the call is already virtual; DEV_vga_refresh
  // supplies the slot for both.
  virtual void trigger_timer(void *this_ptr);
  virtual uint8_t get_actl_palette_idx(uint8_t index) {
    (void)index;
    return 0;
  }
  // Returning 0 is also how kv_vga_c reports a failed base change, so the caller handles a missing
  // display and a refused address alike. *addr is left as it was.
  virtual bool vbe_set_base_addr(uint32_t *addr, uint8_t *pci_conf) {
    (void)addr;
    (void)pci_conf;
    return 0;
  }
};

class kv_keyb_stub_c : public kv_devmodel_c {
 public:
  virtual void gen_scancode(uint32_t key);
  virtual void paste_bytes(uint8_t *data, int32_t length);
};

// Unlike the other stubs here, this one also overrides init and reset, so both can be called on
// the slot with no drive plugin loaded.
class kv_hard_drive_stub_c : public kv_devmodel_c {
 public:
  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual uint32_t get_device_handle(uint8_t channel, uint8_t device);
  virtual uint32_t get_first_cd_handle();
  virtual unsigned get_cd_media_status(uint32_t handle);
  virtual unsigned set_cd_media_status(uint32_t handle, unsigned status);
  virtual uint32_t virt_read_handler(uint32_t address, unsigned io_len);
  virtual void virt_write_handler(uint32_t address, uint32_t value, unsigned io_len);
  // The sector length comes back through sector_size, whereas the write variant takes no length at
  // all.
  virtual bool bmdma_read_sector(uint8_t channel, uint8_t *buffer, uint32_t *sector_size);
  virtual bool bmdma_write_sector(uint8_t channel, uint8_t *buffer);
  virtual void bmdma_complete(uint8_t channel);
};

class kv_hdimage_ctl_stub_c : public kv_devmodel_c {
 public:
  virtual device_image_t *init_image(uint8_t image_mode, uint64_t disk_size,
                                     const char *journal);
};

class kv_floppy_stub_c : public kv_devmodel_c {
 public:
  virtual unsigned set_media_status(unsigned drive, unsigned status);
};

// With two bases, the kv_pci_device_stub_c part may lie at another address than the object itself.
// Let the compiler convert the pointer; a void pointer made from one base must not be cast back to
// the other.
class kv_pci_bridge_stub_c : public kv_devmodel_c, public kv_pci_device_stub_c {
 public:
  virtual bool register_pci_handlers(kv_pci_device_stub_c *device, uint8_t *devfunc,
                                     const char *name, const char *descr);
  // The answer is no for any name, so kv_vga_c::init_vbe, for one, falls back to its fixed frame
  // buffer address when no bridge is loaded.
  virtual bool is_pci_device(const char *name) {
    (void)name;
    return 0;
  }
  // The handlers f1 and f2 serve reads and writes of the region, and size is its length in bytes;
  // kv_vga_c passes 0x1000000 for its 16 MiB.
  virtual bool pci_set_base_mem(void *this_ptr, memory_handler_t f1, memory_handler_t f2,
                                uint32_t *addr, uint8_t *pci_conf, unsigned size);
  // The I/O variant also takes a per-port mask table and a name, as port handlers are registered
  // with both.
  virtual bool pci_set_base_io(void *this_ptr, kv_read_handler_t f1, kv_write_handler_t f2,
                               uint32_t *addr, uint8_t *pci_conf, unsigned size,
                               const uint8_t *iomask, const char *name);
  virtual uint8_t rd_memType(uint32_t addr) {
    (void)addr;
    return 0;
  }
  virtual uint8_t wr_memType(uint32_t addr) {
    (void)addr;
    return 0;
  }
};

class kv_pci2isa_stub_c : public kv_devmodel_c, public kv_pci_device_stub_c {
 public:
  // PCI interrupts are raised by function and line with an explicit level, unlike the separate
  // raise and lower calls of the PIC.
  virtual void pci_set_irq(uint8_t devfunc, unsigned line, bool level);
};

class kv_pci_ide_stub_c : public kv_devmodel_c, public kv_pci_device_stub_c {
 public:
  // Answering 0 tells the drive code that there is no bus master, so the channel interrupt below
  // can be a no-op.
  virtual bool bmdma_present() { return 0; }
  virtual void bmdma_set_irq(uint8_t channel) { (void)channel; }
};

class kv_acpi_ctrl_stub_c : public kv_devmodel_c, public kv_pci_device_stub_c {
 public:
  virtual void generate_smi(uint8_t value) { (void)value; }
};

class kv_speaker_stub_c : public kv_devmodel_c {
 public:
  virtual void beep_on(float frequency);
  virtual void beep_off();
};

class kv_ne2k_stub_c : public kv_devmodel_c {
 public:
  virtual void print_info(FILE *file, int page, int reg, int nodups) {
    (void)file;
    (void)page;
    (void)reg;
    (void)nodups;
  }
};

class kv_usb_devctl_stub_c : public kv_devmodel_c {
 public:
  // The new device is handed back through the device pointer, as an untyped pointer that
  // usb_send_msg later takes.
  virtual int init_device(kv_list_c *portconf, logfunctions *hub, void **device,
                          kv_list_c *sr_list);
  virtual void usb_send_msg(void *dev, int msg) {
    (void)dev;
    (void)msg;
  }
};

class kv_soundmod_ctl_stub_c : public kv_devmodel_c {
 public:
  // As with USB, the created module comes back through an output pointer, and the logger passed in
  // belongs to the device that uses it.
  virtual int init_module(const char *type, void **module, logfunctions *device);
};

// The display's beep, reached by the speaker stub. The display installs
// these when it exists; until then the stub's beep reaches nothing.
extern void (*kv_display_beep_on)(float frequency);
extern void (*kv_display_beep_off)();

// --------------------------------------------------------------- registry

// One binding of ports to a (callback, device, name, width mask); the head of
// each list is the default record.
struct io_handler_struct {
  // The records are doubly linked so that one can be taken out without walking the list.
  io_handler_struct *next;
  io_handler_struct *prev;
  // Cast this back to its real type before calling: the read list holds kv_read_handler_t, the
  // write list kv_write_handler_t. A call through any other type is undefined behaviour.
  void (*funct)();  // kv_read_handler_t or kv_write_handler_t, by list
  void *this_ptr;
  char *handler_name;
  int usage_count;
  // The bits combine, so 7 admits all three widths and 1 admits bytes alone. Each bit equals its
  // access length in bytes, which lets io_len be tested against the mask directly.
  uint8_t mask;  // 1 byte, 2 word, 4 doubleword
};

// The three members belong together: dev is the argument for both callbacks, so replace them as a
// unit.
struct kv_mouse_route_t {
  void *dev;
  kv_mouse_enq_t enq_event;
  kv_mouse_enabled_changed_t enabled_changed;
};

// The incomplete type is enough to declare read_side and write_side, which return it by value; it
// must be complete where they are defined or called.
struct kv_port_side_t;

struct kv_keyboard_route_t {
  void *dev;
  kv_keyb_enq_t enq_event;
};

class kv_devices_c : public logfunctions {
 public:
  kv_devices_c();
  ~kv_devices_c();

  // Life cycle.
  void init(kv_mem_c *mem);
  void reset(unsigned type);
  void register_state();
  void after_restore_state();
  void exit();

  // Port handlers.
  bool register_io_read_handler(void *this_ptr, kv_read_handler_t f, unsigned addr,
                                const char *name, uint8_t mask);
  bool register_io_write_handler(void *this_ptr, kv_write_handler_t f, unsigned addr,
                                 const char *name, uint8_t mask);
  bool register_io_read_handler_range(void *this_ptr, kv_read_handler_t f, unsigned begin_addr,
                                      unsigned end_addr, const char *name, uint8_t mask);
  bool register_io_write_handler_range(void *this_ptr, kv_write_handler_t f,
                                       unsigned begin_addr, unsigned end_addr,
                                       const char *name, uint8_t mask);
  // The default handlers have no port argument: they go in the head record of their list, which
  // stands for the ports that no device has claimed.
  bool register_default_io_read_handler(void *this_ptr, kv_read_handler_t f, const char *name,
                                        uint8_t mask);
  bool register_default_io_write_handler(void *this_ptr, kv_write_handler_t f,
                                         const char *name, uint8_t mask);
  // No name is taken here; the device, callback, port and mask describe the binding, so pass the
  // same values that were registered.
  bool unregister_io_read_handler(void *this_ptr, kv_read_handler_t f, unsigned addr,
                                  uint8_t mask);
  bool unregister_io_write_handler(void *this_ptr, kv_write_handler_t f, unsigned addr,
                                   uint8_t mask);
  bool unregister_io_read_handler_range(void *this_ptr, kv_read_handler_t f, unsigned begin,
                                        unsigned end, uint8_t mask);
  bool unregister_io_write_handler_range(void *this_ptr, kv_write_handler_t f, unsigned begin,
                                         unsigned end, uint8_t mask);

  // The 16 bit address can't run past a table of KV_IO_PORTS entries, so the lookup needs no range
  // check.
  uint32_t inp(uint16_t addr, unsigned io_len);
  void outp(uint16_t addr, uint32_t value, unsigned io_len);

  // ISA interrupt line owners.
  bool register_irq(unsigned irq, const char *name);
  bool unregister_irq(unsigned irq, const char *name);

  // Keyboard and mouse routing.
  void register_default_mouse(void *dev, kv_mouse_enq_t enq,
                              kv_mouse_enabled_changed_t enabled_changed);
  void register_removable_mouse(void *dev, kv_mouse_enq_t enq,
                                kv_mouse_enabled_changed_t enabled_changed);
  void unregister_removable_mouse(void *dev);
  void register_removable_keyboard(void *dev, kv_keyb_enq_t enq);
  void unregister_removable_keyboard(void *dev);
  bool optional_key_enq(uint8_t *scan_code);
  void mouse_motion(int delta_x, int delta_y, int delta_z, unsigned button_state);
  void mouse_enabled_changed(bool enabled);

  // Configuration queries used by init.
  bool is_harddrv_enabled();
  bool is_serial_enabled();
  bool is_parallel_enabled();
  bool is_usb_uhci_enabled();

  // The device timer and port 0x92.
  static void timer_handler(void *this_ptr);
  // Static, with the object as first argument, to match the callback type that the registry itself
  // takes.
  static uint32_t read_handler(void *this_ptr, uint32_t address, unsigned io_len);
  static void write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len);

  kv_mem_c *mem;
  // Each slot from here on is typed as the stub class, which limits callers to what the stub
  // declares. Test for a plugin by comparing with the stub's address, not with null.
  kv_pci_bridge_stub_c *pluginPciBridge;
  kv_pci2isa_stub_c *pluginPci2IsaBridge;
  kv_pci_ide_stub_c *pluginPciIdeController;
  kv_acpi_ctrl_stub_c *pluginACPIController;
  kv_devmodel_c *pluginPitDevice;
  kv_keyb_stub_c *pluginKeyboard;
  kv_dma_stub_c *pluginDmaDevice;
  kv_floppy_stub_c *pluginFloppyDevice;
  kv_cmos_stub_c *pluginCmosDevice;
  kv_vga_stub_c *pluginVgaDevice;
  kv_pic_stub_c *pluginPicDevice;
  kv_hard_drive_stub_c *pluginHardDrive;
  kv_hdimage_ctl_stub_c *pluginHDImageCtl;
  // Four adapters can be present, but there is a single stubNE2k, so empty elements have to share
  // it.
  kv_ne2k_stub_c *pluginNE2kDevice[4];
  kv_speaker_stub_c *pluginSpeaker;
  kv_ioapic_stub_c *pluginIOAPIC;
  kv_usb_devctl_stub_c *pluginUsbDevCtl;
  kv_soundmod_ctl_stub_c *pluginSoundModCtl;

  // The stubs are members by value: they exist as soon as the registry does and their addresses
  // stay fixed, which the presence comparisons need.
  kv_cmos_stub_c stubCmos;
  kv_keyb_stub_c stubKeyboard;
  kv_hard_drive_stub_c stubHardDrive;
  kv_hdimage_ctl_stub_c stubHDImage;
  kv_dma_stub_c stubDma;
  kv_pic_stub_c stubPic;
  kv_floppy_stub_c stubFloppy;
  kv_vga_stub_c stubVga;
  kv_pci_bridge_stub_c stubPci;
  kv_pci2isa_stub_c stubPci2Isa;
  kv_pci_ide_stub_c stubPciIde;
  kv_ne2k_stub_c stubNE2k;
  kv_speaker_stub_c stubSpeaker;
  kv_acpi_ctrl_stub_c stubACPIController;
  kv_ioapic_stub_c stubIOAPIC;
  kv_usb_devctl_stub_c stubUsbDevCtl;
  kv_soundmod_ctl_stub_c stubSoundModCtl;

  // The heads are embedded in the registry rather than allocated, so they must be left out when
  // the list's records are freed.
  io_handler_struct io_read_handlers;
  io_handler_struct io_write_handlers;
  // Indexed by port number, so an access finds its record directly instead of searching the list.
  // Several ports may point at one record, which therefore must outlive the last of them.
  io_handler_struct **read_port_to_handler;
  io_handler_struct **write_port_to_handler;

  // One owner name for each ISA line, indexed by line number.
  char *irq_handler_name[KV_MAX_IRQS];
  bool mouse_captured;
  kv_mouse_route_t kv_mouse[2];
  kv_keyboard_route_t kv_keyboard;
  int timer_handle;

 private:
  // Without a this pointer or an argument, this can reach the registry just through the global
  // kv_devices.
  static void timer();
  // Reads and writes have parallel lists and tables; a side bundles one of the two so that the
  // same code can serve both.
  kv_port_side_t read_side();
  kv_port_side_t write_side();
  void reset_port_space();
  void free_handler_records();
  void point_slots_at_stubs();
  void clear_lines_and_routing();
  bool pci_enabled();
};

// The accessors below name this object directly, so there can't be a second, independent set of
// devices.
extern kv_devices_c kv_devices;

// Plugin entry points: lib<name>_LTX_plugin_init and _fini.
typedef int (*kv_plugin_init_t)(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
typedef void (*kv_plugin_fini_t)();
// Ties a plugin's name to its entry points, so a plugin linked into the program can be started by
// name.
struct kv_builtin_plugin_t {
  const char *name;
  kv_plugin_init_t init;
  kv_plugin_fini_t fini;
};
// The device plugins this build contains; a device kind without an entry is
// never loaded and its slot keeps the stub.
extern const kv_builtin_plugin_t kv_builtin_plugins[];
// kv_builtin_plugins is declared without a bound, so sizeof can't give its length in files that
// see just this header; look plugins up through this function.
const kv_builtin_plugin_t *kv_find_plugin(const char *name);

// ------------------------------------------------------------- accessors

#define DEV_init_devices() (kv_devices.init(&kv_mem))
// Binds the registry to the global kv_mem; a caller that wants other memory has to call init
// itself.
#define DEV_reset_devices(type) (kv_devices.reset(type))
#define DEV_register_state() (kv_devices.register_state())
#define DEV_after_restore_state() (kv_devices.after_restore_state())

// The arguments are the device, callback, port, name and width mask, in that order. kv_vga_c uses
// it as (this, vbe_read_handler, 0x1CE, "vga video", 7).
#define DEV_register_ioread_handler(b, c, d, e, f) \
  (kv_devices.register_io_read_handler(b, c, d, e, f))
#define DEV_register_iowrite_handler(b, c, d, e, f) \
  (kv_devices.register_io_write_handler(b, c, d, e, f))
// The range form takes the first and last port in place of the single one.
#define DEV_register_ioread_handler_range(b, c, d, e, f, g) \
  (kv_devices.register_io_read_handler_range(b, c, d, e, f, g))
#define DEV_register_iowrite_handler_range(b, c, d, e, f, g) \
  (kv_devices.register_io_write_handler_range(b, c, d, e, f, g))
#define DEV_unregister_ioread_handler(b, c, d, e) \
  (kv_devices.unregister_io_read_handler(b, c, d, e))
#define DEV_unregister_iowrite_handler(b, c, d, e) \
  (kv_devices.unregister_io_write_handler(b, c, d, e))
#define DEV_unregister_ioread_handler_range(b, c, d, e, f) \
  (kv_devices.unregister_io_read_handler_range(b, c, d, e, f))
#define DEV_unregister_iowrite_handler_range(b, c, d, e, f) \
  (kv_devices.unregister_io_write_handler_range(b, c, d, e, f))
#define DEV_register_default_ioread_handler(b, c, d, e) \
  (kv_devices.register_default_io_read_handler(b, c, d, e))
#define DEV_register_default_iowrite_handler(b, c, d, e) \
  (kv_devices.register_default_io_write_handler(b, c, d, e))
#define DEV_register_irq(irq, name) (kv_devices.register_irq(irq, name))
#define DEV_unregister_irq(irq, name) (kv_devices.unregister_irq(irq, name))
// Timers belong to kv_pc_system, not to the registry, so this is the one registration here that
// bypasses kv_devices.
#define DEV_register_timer(a, b, c, d, e, f) (kv_pc_system.register_timer(a, b, c, d, e, f))

#define DEV_register_default_mouse(a, b, c) (kv_devices.register_default_mouse(a, b, c))
#define DEV_register_removable_mouse(a, b, c) (kv_devices.register_removable_mouse(a, b, c))
#define DEV_unregister_removable_mouse(a) (kv_devices.unregister_removable_mouse(a))
#define DEV_register_removable_keyboard(a, b) (kv_devices.register_removable_keyboard(a, b))
#define DEV_unregister_removable_keyboard(a) (kv_devices.unregister_removable_keyboard(a))
#define DEV_optional_key_enq(a) (kv_devices.optional_key_enq(a))
// For mice without a wheel: the z movement is passed as 0.
#define DEV_mouse_motion(dx, dy, bs) (kv_devices.mouse_motion(dx, dy, 0, bs))
#define DEV_mouse_motion_ext(dx, dy, dz, bs) (kv_devices.mouse_motion(dx, dy, dz, bs))
#define DEV_mouse_enabled_changed(en) (kv_devices.mouse_enabled_changed(en))

// The slot is read at each call, so a plugin that replaces the stub takes effect at once. Don't
// keep a copy of the pointer.
#define DEV_pic_raise_irq(b) (kv_devices.pluginPicDevice->raise_irq(b))
#define DEV_pic_lower_irq(b) (kv_devices.pluginPicDevice->lower_irq(b))
#define DEV_pic_set_mode(a, b) (kv_devices.pluginPicDevice->set_mode(a, b))
#define DEV_pic_iac() (kv_devices.pluginPicDevice->IAC())
#define DEV_pic_end_iac() (kv_devices.pluginPicDevice->end_iac())

// True once the slot has left its stub. A null slot would also count as present, so slots must be
// put back to the stub and not cleared.
#define DEV_ioapic_present() (kv_devices.pluginIOAPIC != &kv_devices.stubIOAPIC)
#define DEV_ioapic_receive_eoi(a) (kv_devices.pluginIOAPIC->receive_eoi(a))
#define DEV_ioapic_set_irq_level(a, b) (kv_devices.pluginIOAPIC->set_irq_level(a, b))

#define DEV_dma_register_8bit_channel(ch, rd, wr, name) \
  (kv_devices.pluginDmaDevice->registerDMA8Channel(ch, rd, wr, name))
#define DEV_dma_register_16bit_channel(ch, rd, wr, name) \
  (kv_devices.pluginDmaDevice->registerDMA16Channel(ch, rd, wr, name))
#define DEV_dma_unregister_channel(ch) (kv_devices.pluginDmaDevice->unregisterDMAChannel(ch))
#define DEV_dma_get_tc() (kv_devices.pluginDmaDevice->get_TC())
#define DEV_dma_set_drq(ch, val) (kv_devices.pluginDmaDevice->set_DRQ(ch, val))
#define DEV_dma_raise_hlda() (kv_devices.pluginDmaDevice->raise_HLDA())

// Worth asking before reading registers, since get_reg on the stub has no real CMOS contents to
// return.
#define DEV_cmos_present() (kv_devices.pluginCmosDevice != &kv_devices.stubCmos)
#define DEV_cmos_get_reg(a) (kv_devices.pluginCmosDevice->get_reg(a))
#define DEV_cmos_set_reg(a, b) (kv_devices.pluginCmosDevice->set_reg(a, b))
#define DEV_cmos_get_timeval() (kv_devices.pluginCmosDevice->get_timeval())
#define DEV_cmos_checksum() (kv_devices.pluginCmosDevice->checksum_cmos())

#define DEV_vga_redraw_area(a, b, c, d) (kv_devices.pluginVgaDevice->redraw_area(a, b, c, d))
#define DEV_vga_mem_read(addr) (kv_devices.pluginVgaDevice->mem_read(addr))
#define DEV_vga_mem_write(addr, val) (kv_devices.pluginVgaDevice->mem_write(addr, val))
#define DEV_vga_get_text_snapshot(rawsnap, tlen, tw) \
  (kv_devices.pluginVgaDevice->get_text_snapshot(rawsnap, tlen, tw))
// The slot is both the object called and the argument, so this_ptr arrives as a pointer to the
// kv_vga_stub_c base.
#define DEV_vga_refresh() (kv_devices.pluginVgaDevice->trigger_timer(kv_devices.pluginVgaDevice))
#define DEV_vga_get_actl_pal_idx(index) (kv_devices.pluginVgaDevice->get_actl_palette_idx(index))
#define DEV_vbe_set_base_addr(a, b) (kv_devices.pluginVgaDevice->vbe_set_base_addr(a, b))

#define DEV_kbd_gen_scancode(key) (kv_devices.pluginKeyboard->gen_scancode(key))
#define DEV_kbd_paste_bytes(bytes, count) (kv_devices.pluginKeyboard->paste_bytes(bytes, count))

// Lets a caller tell a missing drive plugin from a drive that reports no media.
#define DEV_hd_present() (kv_devices.pluginHardDrive != &kv_devices.stubHardDrive)
#define DEV_hd_get_device_handle(a, b) (kv_devices.pluginHardDrive->get_device_handle(a, b))
#define DEV_hd_get_first_cd_handle() (kv_devices.pluginHardDrive->get_first_cd_handle())
#define DEV_hd_get_cd_media_status(handle) \
  (kv_devices.pluginHardDrive->get_cd_media_status(handle))
#define DEV_hd_set_cd_media_status(handle, status) \
  (kv_devices.pluginHardDrive->set_cd_media_status(handle, status))
#define DEV_hd_read_handler(a, b) (kv_devices.pluginHardDrive->virt_read_handler(a, b))
#define DEV_hd_write_handler(a, b, c) (kv_devices.pluginHardDrive->virt_write_handler(a, b, c))
#define DEV_hd_bmdma_read_sector(a, b, c) \
  (kv_devices.pluginHardDrive->bmdma_read_sector(a, b, c))
#define DEV_hd_bmdma_write_sector(a, b) (kv_devices.pluginHardDrive->bmdma_write_sector(a, b))
#define DEV_hd_bmdma_complete(a) (kv_devices.pluginHardDrive->bmdma_complete(a))

#define DEV_hdimage_init_image(a, b, c) (kv_devices.pluginHDImageCtl->init_image(a, b, c))

#define DEV_floppy_set_media_status(drive, status) \
  (kv_devices.pluginFloppyDevice->set_media_status(drive, status))

// Registration and base addresses go to the host bridge, while DEV_pci_set_irq below goes to the
// PCI to ISA bridge, which is a separate slot with its own stub.
#define DEV_register_pci_handlers(a, b, c, d) \
  (kv_devices.pluginPciBridge->register_pci_handlers(a, b, c, d))
#define DEV_is_pci_device(name) (kv_devices.pluginPciBridge->is_pci_device(name))
#define DEV_pci_set_base_mem(a, b, c, d, e, f) \
  (kv_devices.pluginPciBridge->pci_set_base_mem(a, b, c, d, e, f))
#define DEV_pci_set_base_io(a, b, c, d, e, f, g, h) \
  (kv_devices.pluginPciBridge->pci_set_base_io(a, b, c, d, e, f, g, h))
#define DEV_pci_rd_memtype(addr) (kv_devices.pluginPciBridge->rd_memType(addr))
#define DEV_pci_wr_memtype(addr) (kv_devices.pluginPciBridge->wr_memType(addr))
#define DEV_pci_set_irq(a, b, c) (kv_devices.pluginPci2IsaBridge->pci_set_irq(a, b, c))

#define DEV_ide_bmdma_present() (kv_devices.pluginPciIdeController->bmdma_present())
#define DEV_ide_bmdma_set_irq(a) (kv_devices.pluginPciIdeController->bmdma_set_irq(a))

#define DEV_acpi_generate_smi(a) (kv_devices.pluginACPIController->generate_smi(a))

#define DEV_speaker_beep_on(frequency) (kv_devices.pluginSpeaker->beep_on(frequency))
#define DEV_speaker_beep_off() (kv_devices.pluginSpeaker->beep_off())

// Prints the first adapter alone; the other three elements of pluginNE2kDevice aren't reached by a
// macro.
#define DEV_ne2k_print_info(file, page, reg, brief) \
  (kv_devices.pluginNE2kDevice[0]->print_info(file, page, reg, brief))

#define DEV_usb_init_device(a, b, c, d) (kv_devices.pluginUsbDevCtl->init_device(a, b, c, d))
#define DEV_usb_send_msg(a, b) (kv_devices.pluginUsbDevCtl->usb_send_msg(a, b))

#define DEV_sound_init_module(a, b, c) (kv_devices.pluginSoundModCtl->init_module(a, b, c))

#endif
