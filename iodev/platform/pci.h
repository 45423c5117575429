// The 440FX PCI host bridge: configuration mechanism #1 on 0xCF8/0xCFC-0xCFF,
// the table of registered PCI functions with the slot configuration, the
// bridge's own configuration space with the PAM (shadow RAM) and SMRAM
// control registers, and the BAR helpers through which PCI functions map
// their memory and I/O windows.
#ifndef KV_IODEV_PCI_H
#define KV_IODEV_PCI_H

#include <cstdint>

#include "config.h"
#include "iodev/iodev.h"

#define KV_MAX_PCI_DEVICES 20

struct kv_pci_handler_t {
  kv_pci_device_stub_c *handler;
};

class kv_pci_bridge_c : public kv_pci_bridge_stub_c, public logfunctions {
 public:
  kv_pci_bridge_c();
  virtual ~kv_pci_bridge_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual void register_state() override;
  virtual void after_restore_state() override;

  virtual bool register_pci_handlers(kv_pci_device_stub_c *device, uint8_t *devfunc,
                                     const char *name, const char *descr) override;
  virtual bool is_pci_device(const char *name) override;
  virtual bool pci_set_base_mem(void *this_ptr, memory_handler_t f1, memory_handler_t f2,
                                uint32_t *addr, uint8_t *pci_conf, unsigned size) override;
  virtual bool pci_set_base_io(void *this_ptr, kv_read_handler_t f1, kv_write_handler_t f2,
                               uint32_t *addr, uint8_t *pci_conf, unsigned size,
                               const uint8_t *iomask, const char *name) override;
  virtual uint8_t rd_memType(uint32_t addr) override;
  virtual uint8_t wr_memType(uint32_t addr) override;

  virtual uint32_t pci_read_handler(uint8_t address, unsigned io_len) override;
  virtual void pci_write_handler(uint8_t address, uint32_t value, unsigned io_len) override;

  void debug_dump();

  static uint32_t read_handler(void *this_ptr, uint32_t address, unsigned io_len);
  static void write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len);

  uint8_t pci_handler_id[0x100];
  kv_pci_handler_t pci_handler[KV_MAX_PCI_DEVICES];
  unsigned num_pci_handlers;
  bool slot_used[KV_N_PCI_SLOTS];
  bool slots_checked;
  struct {
    uint32_t confAddr;
    uint32_t confData;
    uint8_t pci_conf[256];
  } i440fx;

 private:
  uint32_t read(uint32_t address, unsigned io_len);
  void write(uint32_t address, uint32_t value, unsigned io_len);
  void smram_control(uint8_t value);
  // The PAM nibble of the 16 KiB block of addr, or -1 outside 0xC0000-0xFFFFF.
  int pam_nibble(uint32_t addr) const;
};

extern kv_pci_bridge_c *thePciBridge;

// The expansion ROM of a PCI function behind its register 0x30: an image
// read from a file when the function starts, decoded read-only at the
// register's address while its enable bit (bit 0) and the function's
// memory space (command bit 1) are on. The register's address bits run
// from bit 11 (2 KiB) up to the image size rounded up to a power of two;
// without an image the register reads 0, as on a function with no ROM.
class kv_pci_rom_c {
 public:
  kv_pci_rom_c() = default;
  ~kv_pci_rom_c();
  kv_pci_rom_c(const kv_pci_rom_c &) = delete;
  kv_pci_rom_c &operator=(const kv_pci_rom_c &) = delete;

  // Reads the image at path (an empty path leaves the function without a
  // ROM); a file that cannot be used is said in log and gives none.
  void load(const char *path, logfunctions *log);
  // The display BIOS image of the machine ("vgaromimage").
  void load_display_bios(logfunctions *log);
  // The value byte i (0-3) of register 0x30 keeps when the guest writes b.
  uint8_t bar_byte(unsigned i, uint8_t b) const;
  // Maps or unmaps the image after register 0x30 or the command register
  // of pci_conf changed, or after a restore.
  void update(const uint8_t *pci_conf, logfunctions *log);
  // The decoded address, 0 while the ROM is not decoded.
  uint32_t address() const { return base; }
  // The decoded size in bytes, 0 without an image.
  uint32_t size() const { return rom_size; }

 private:
  void unmap();
  static bool read_handler(kv_phy_address addr, unsigned len, void *data, void *param);
  static bool write_handler(kv_phy_address addr, unsigned len, void *data, void *param);

  uint8_t *image = nullptr;  // rom_size bytes, the file then 0xFF
  uint32_t rom_size = 0;
  uint32_t base = 0;
};

// io_len bytes of a 256-byte configuration space from address, little-endian;
// bytes past offset 0xFF read as 0.
uint32_t kv_pci_conf_read(const uint8_t *conf, uint8_t address, unsigned io_len);
// Clears a 256-byte configuration space and sets its identity: vendor and
// device IDs, and the class code (base class in the high byte, subclass in
// the low one).
void kv_pci_conf_header(uint8_t *conf, uint16_t vendor, uint16_t device, uint16_t class_code);
// The debug line of a configuration-space access by dev: verb "read " or
// "write", the value in as many hex digits as the access is wide.
void kv_pci_log_conf(logfunctions *dev, const char *verb, uint8_t address, uint32_t value,
                     unsigned io_len);

int libpci_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libpci_LTX_plugin_fini();

#endif
