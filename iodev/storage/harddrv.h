// The ATA/ATAPI controller: up to four legacy IDE channels of two drives
// each, hard disks on disk images (task file, PIO and bus-master DMA data,
// the ATA command set) and CD-ROM drives, the BIOS hard-disk bytes in CMOS,
// the drive status items with their i/o light, and the saved state.
#ifndef KV_IODEV_HARDDRV_H
#define KV_IODEV_HARDDRV_H

#include <cstdint>

#include "iodev/iodev.h"

// Four channels of two drives make eight drives, so a numbering from 0 to 7 leaves 8 free as the
// handle that names no drive. A larger count here would need that value moved as well.
#define KV_MAX_ATA_CHANNELS 4
// 16 sectors of 512 bytes plus the slack of a 4-byte access.
#define KV_ATA_BUFFER_SIZE 8196
// A block of 16 sectors is 16 * 512 = 8192 bytes, which the controller buffer holds with 4 bytes
// to spare. Raising this limit means enlarging the buffer with it.
#define KV_ATA_MAX_MULTIPLE 16
// A drive handle that names no drive.
#define KV_ATA_NO_HANDLE 8

class cdrom_interface;

enum device_type_t { IDE_NONE = 0, IDE_DISK = 1, IDE_CDROM = 2 };

// SCSI sense keys give the broad class of an error; the asc_t codes below narrow it down. A guest
// reads the two together, so a key must be paired with a code that fits it.
enum sense_t {
  SENSE_NONE = 0,
  SENSE_NOT_READY = 2,
  SENSE_MEDIUM_ERROR = 3,
  SENSE_ILLEGAL_REQUEST = 5,
  SENSE_UNIT_ATTENTION = 6
};

enum asc_t {
  ASC_UNRECOVERED_READ_ERROR = 0x11,
  ASC_ILLEGAL_OPCODE = 0x20,
  ASC_LOGICAL_BLOCK_OOR = 0x21,
  ASC_INV_FIELD_IN_CMD_PACKET = 0x24,
  ASC_MEDIUM_MAY_HAVE_CHANGED = 0x28,
  ASC_SAVING_PARAMETERS_NOT_SUPPORTED = 0x39,
  ASC_MEDIUM_NOT_PRESENT = 0x3A
};

// Saved booleans are 32-bit words (the saved-state shadows take those).
struct controller_t {
  // One word for each flag of the ATA status byte, in order from bit 7 down to bit 0, except that
  // index_pulse_count has no bit there. With only drive_ready and seek_complete set, the byte is
  // 0x40 + 0x10 = 0x50.
  struct {
    uint32_t busy;
    uint32_t drive_ready;
    uint32_t write_fault;
    uint32_t seek_complete;
    uint32_t drq;
    uint32_t corrected_data;
    uint32_t index_pulse;
    uint32_t index_pulse_count;
    uint32_t err;
  } status;
  uint8_t error_register;
  uint8_t head_no;
  // Both members share one byte, so storing a sector count overwrites the interrupt reason and the
  // reverse. Where bit fields are laid out from the low bit, c_d and i_o set with the rest clear
  // read back as a sector_count of 3.
  union {
    uint8_t sector_count;
    struct {
      uint8_t c_d : 1;
      uint8_t i_o : 1;
      uint8_t rel : 1;
      uint8_t tag : 5;
    } interrupt_reason;
  };
  uint8_t sector_no;
  // Packet commands reuse the two cylinder registers for the byte count, so setting one destroys
  // the other. A count of 2048 is 0x0800: the low register reads 0x00 and the high one 0x08.
  union {
    uint16_t cylinder_no;
    uint16_t byte_count;
  };
  uint8_t buffer[KV_ATA_BUFFER_SIZE];
  uint32_t buffer_size;
  // Nothing in the type bounds this index. A 4-byte access at 8192 ends exactly at the end of the
  // 8196-byte buffer; one starting any later runs past it.
  uint32_t buffer_index;
  uint32_t drq_index;
  uint8_t current_command;
  uint8_t multiple_sectors;
  uint8_t lba_mode;
  uint8_t packet_dma;
  uint8_t mdma_mode;
  uint8_t udma_mode;
  struct {
    uint32_t reset;
    uint32_t disable_irq;
  } control;
  uint8_t reset_in_progress;
  uint8_t features;
  // The high-order bytes of the 48-bit commands. ATA has the host write each register twice, high
  // byte first, so the earlier value must be kept here when the second arrives.
  struct {
    uint8_t feature;
    uint8_t nsector;
    uint8_t sector;
    uint8_t lcyl;
    uint8_t hcyl;
  } hob;
  // Wider than the count registers because zero stands for the maximum: 256 sectors for a 28-bit
  // command and 65536 for a 48-bit one, which would not fit in 16 bits.
  uint32_t num_sectors;
  bool lba48;
};

// Sense data of a packet device.
struct sense_info_t {
  uint8_t sense_key;
  uint8_t information[4];
  uint8_t specific_inf[4];
  uint8_t key_spec[3];
  uint8_t fruc;
  uint8_t asc;
  uint8_t ascq;
};

struct error_recovery_t {
  uint8_t data[8];
};

struct cdrom_t {
  bool ready;
  uint32_t locked;
  cdrom_interface *cd;
  uint32_t capacity;
  int next_lba;
  int remaining_blocks;
  struct {
    error_recovery_t error_recovery;
  } current;
};

struct atapi_t {
  uint8_t command;
  int drq_bytes;
  // Being signed 32-bit, this holds at most 2147483647 bytes, so a transfer of 2048-byte blocks
  // must stay below 1048576 blocks.
  int32_t total_bytes_remaining;
};

struct drive_t {
  device_image_t *hdimage;
  device_type_t device_type;
  // 256 words are 512 bytes, exactly one sector of identify data.
  uint16_t id_drive[256];
  bool identify_set;
  controller_t controller;
  cdrom_t cdrom;
  sense_info_t sense;
  atapi_t atapi;
  // The 40 characters ATA allows for a model name, plus the terminating null.
  char model_no[41];
  int statusbar_id;
  int iolight_counter;
  uint8_t device_num;
};

struct channel_t {
  drive_t drives[2];
  // Used directly as the index into drives, so it must be 0 or 1, also after a restore.
  uint32_t drive_select;
  uint16_t ioaddr1;
  uint16_t ioaddr2;
  uint8_t irq;
};

class kv_hard_drive_c : public kv_hard_drive_stub_c, public logfunctions {
 public:
  kv_hard_drive_c();
  virtual ~kv_hard_drive_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual void register_state() override;
  virtual void after_restore_state() override;

  virtual uint32_t get_device_handle(uint8_t channel, uint8_t device) override;
  virtual uint32_t get_first_cd_handle() override;
  virtual unsigned get_cd_media_status(uint32_t handle) override;
  virtual unsigned set_cd_media_status(uint32_t handle, unsigned status) override;
  // Goes through the static handler with this as the object, so virtual calls and plain callbacks
  // reach the same code.
  virtual uint32_t virt_read_handler(uint32_t address, unsigned io_len) override {
    return read_handler(this, address, io_len);
  }
  virtual void virt_write_handler(uint32_t address, uint32_t value, unsigned io_len) override {
    write_handler(this, address, value, io_len);
  }
  // The call names a channel but no drive; drive_select tells the two apart. The size comes back
  // through a pointer because disk and CD sectors differ in length.
  virtual bool bmdma_read_sector(uint8_t channel, uint8_t *buffer,
                                 uint32_t *sector_size) override;
  virtual bool bmdma_write_sector(uint8_t channel, uint8_t *buffer) override;
  virtual void bmdma_complete(uint8_t channel) override;

  static uint32_t read_handler(void *this_ptr, uint32_t address, unsigned io_len);
  static void write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len);
  static void iolight_timer_handler(void *this_ptr);

  channel_t channels[KV_MAX_ATA_CHANNELS];
  // One timer index serves the whole controller, while each drive keeps its own iolight_counter.
  int iolight_timer_index;
  uint8_t cdrom_count;

  // The selected drive of a channel and its registers.
  drive_t &selected(uint8_t c) { return channels[c].drives[channels[c].drive_select]; }
  // A reference into the drive selected at the time of the call: fetch it again after drive_select
  // changes. The channel is not checked and must be below KV_MAX_ATA_CHANNELS.
  controller_t &ctl(uint8_t c) { return selected(c).controller; }

 private:
  uint32_t read(uint32_t address, unsigned io_len);
  void write(uint32_t address, uint32_t value, unsigned io_len);
  uint32_t read_data_port(uint8_t c, uint32_t address, unsigned io_len);
  void write_data_port(uint8_t c, uint32_t address, uint32_t value, unsigned io_len);
  void write_device_control(uint8_t c, uint32_t value);
  void exec_command(uint8_t c, uint8_t value, uint32_t address);
  const char *kind(uint8_t c);
  // Lets callers skip the work of building debug messages that would be ignored.
  bool debugging() const { return getonoff(LOGLEV_DEBUG) != ACT_IGNORE; }

  void raise_interrupt(uint8_t c);
  void command_aborted(uint8_t c, unsigned command);
  void set_signature(uint8_t c, uint8_t id);
  bool bmdma_present();
  // In cylinder/head/sector mode sectors count from 1, so the ATA rule is (cylinder * heads +
  // head) * sectors + sector - 1. With 16 heads and 63 sectors per track, 2/3/4 gives 35 * 63 + 3
  // = 2208.
  bool calculate_logical_address(uint8_t c, int64_t *sector);
  void increment_address(uint8_t c);
  void lba48_transform(uint8_t c, bool lba48);
  bool ide_read_sector(uint8_t c, uint8_t *buffer, uint32_t buffer_size);
  bool ide_write_sector(uint8_t c, uint8_t *buffer, uint32_t buffer_size);
  bool transfer_sectors(uint8_t c, uint8_t *buffer, uint32_t buffer_size, bool write);
  bool refuse_non_disk(uint8_t c, uint8_t code, const char *what);
  void identify_drive(uint8_t c);
  void send_identify(uint8_t c, uint8_t code);
  void set_features(uint8_t c);

  // The packet interface (harddrv_atapi.cc).
  void init_error_recovery(drive_t &drv);
  void atapi_cmd_error(uint8_t c, uint8_t sense_key, uint8_t asc, bool show);
  void atapi_cmd_nop(uint8_t c);
  // By the SCSI rule the allocation length caps the reply without making an error of it: 18 bytes
  // available and 8 allocated send 8.
  bool init_send_atapi_command(uint8_t c, uint8_t command, uint64_t req_length,
                               int64_t alloc_length, bool lazy);
  void ready_to_send_atapi(uint8_t c);
  void init_mode_sense_single(uint8_t c, const uint8_t *src, int size);
  void packet_command(uint8_t c);
  void packet_byte(uint8_t c, uint32_t address, uint32_t value, unsigned io_len);
  void execute_packet(uint8_t c);
  void mode_sense(uint8_t c, int pc, int page, int alloc);
  void not_ready(uint8_t c, bool show);
  void illegal(uint8_t c, uint8_t asc, bool show);
  bool load_next_block(uint8_t c, uint8_t *buffer);
  uint32_t packet_data_in(uint8_t c, unsigned io_len);
  bool packet_dma_read(uint8_t c, uint8_t *buffer, uint32_t *sector_size);
  void identify_packet(uint8_t c);
  void identify_ATAPI_drive(uint8_t c);
  void setup_cdrom(uint8_t c, uint8_t d);
  void cd_inserted(uint8_t c, uint8_t d);
  void init_drive_params(uint8_t c);
  bool pio_transfer_setup(uint8_t c, uint8_t code, bool lba48);
  void pio_read_setup(uint8_t c, uint8_t code, bool lba48);
  void pio_write_setup(uint8_t c, uint8_t code, bool lba48);
  void dma_setup(uint8_t c, uint8_t code, bool lba48);
  void read_data_done(uint8_t c, controller_t &cr);
  void write_data_done(uint8_t c, controller_t &cr);

  bool setup_disk(uint8_t c, uint8_t d, kv_list_c *base);
  void write_cmos();
  // Takes the drive itself rather than a channel, so it does not depend on which drive is
  // selected.
  void iolight_on(drive_t &drive, bool write);
  kv_param_c *ata_drive_param(uint8_t c, uint8_t d, const char *name);
  void iolight_timer();
};

extern kv_hard_drive_c *theHardDrive;

// The names of the codes the command register refuses, and of the codes whose
// commands have no data-in phase: null for any other code.
const char *kv_ata_refused_name(uint8_t code);
// Test the result for null before printing it as a string.
const char *kv_ata_no_data_in_name(uint8_t code);

int libharddrv_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libharddrv_LTX_plugin_fini();

#endif
