// The floppy disk controller (an enhanced controller that answers the
// version command with 0x90): ports 0x3F2-0x3F7, interrupt line 6 and DMA
// channel 2, up to four drives of which A: and B: are configured. Media are
// image files, host floppy devices or virtual FAT floppies.
#ifndef KV_IODEV_FLOPPY_H
#define KV_IODEV_FLOPPY_H

#include <cstdint>

#include "iodev/iodev.h"

class device_image_t;
class kv_param_string_c;

#define KV_FDC_MAX_DRIVES 4
#define KV_FDC_SECTOR 512

// One medium format; drive_mask holds the drive-type bits that accept it.
struct floppy_type_t {
  unsigned id;
  uint8_t trk;
  uint8_t hd;
  uint8_t spt;
  unsigned sectors;
  uint8_t drive_mask;
};

extern const floppy_type_t floppy_type[];
extern const unsigned floppy_type_count;
extern const uint16_t drate_in_k[4];

struct floppy_t {
  int fd;  // the image file or host device; -1 when none
  uint32_t sectors_per_track;
  uint32_t sectors;
  uint32_t tracks;
  uint32_t heads;
  uint32_t type;
  uint32_t write_protected;
  bool vvfat_floppy;
  device_image_t *vvfat;  // owned when vvfat_floppy
};

// The host's floppy-parameter query on an open device. False when the
// host refuses it (not a floppy device).
struct kv_host_floppy_geometry_t {
  uint32_t sectors_per_track;
  uint32_t sectors;
  uint32_t tracks;
  uint32_t heads;
};
bool kv_host_floppy_geometry(int fd, kv_host_floppy_geometry_t *geom);

class kv_floppy_ctrl_c : public kv_floppy_stub_c, public logfunctions {
 public:
  kv_floppy_ctrl_c();
  virtual ~kv_floppy_ctrl_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual void register_state() override;
  virtual unsigned set_media_status(unsigned drive, unsigned status) override;

  static uint32_t read_handler(void *this_ptr, uint32_t address, unsigned io_len);
  static void write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len);
  static void timer_handler(void *this_ptr);
  static void dma_write(uint8_t *data);  // device to memory (reads)
  static void dma_read(uint8_t *data);   // memory to device (writes, format)
  static int64_t param_handler(kv_param_c *param, int set, int64_t val);
  static const char *param_string_handler(kv_param_string_c *param, int set,
                                          const char *oldval, const char *val, int maxlen);

  // Booleans are 32-bit words for the saved state.
  struct {
    uint8_t data_rate;
    uint8_t command[10];
    uint8_t command_index;
    uint8_t command_size;
    uint32_t command_complete;
    uint8_t pending_command;  // 0 none, 0xFE a reset waiting for its timer
    uint32_t multi_track;
    uint32_t pending_irq;
    uint8_t reset_sensei;  // sense-interrupt answers still owed after a reset
    uint8_t format_count;
    uint8_t format_fillbyte;

    uint8_t result[10];
    uint8_t result_index;
    uint8_t result_size;

    uint8_t DOR;
    uint8_t TDR;
    uint8_t cylinder[KV_FDC_MAX_DRIVES];
    uint8_t head[KV_FDC_MAX_DRIVES];
    uint8_t sector[KV_FDC_MAX_DRIVES];
    uint8_t eot[KV_FDC_MAX_DRIVES];
    uint32_t TC;

    uint8_t main_status_reg;
    uint8_t status_reg0;
    uint8_t status_reg1;
    uint8_t status_reg2;
    uint8_t status_reg3;

    floppy_t media[KV_FDC_MAX_DRIVES];
    unsigned num_supported_floppies;
    uint8_t floppy_buffer[KV_FDC_SECTOR + 2];
    unsigned floppy_buffer_index;
    int floppy_timer_index;
    uint32_t media_present[KV_FDC_MAX_DRIVES];
    uint8_t device_type[KV_FDC_MAX_DRIVES];
    uint8_t DIR[KV_FDC_MAX_DRIVES];  // bit 7: disk changed

    uint32_t lock;
    uint8_t SRT;
    uint8_t HUT;
    uint8_t HLT;
    uint8_t config;
    uint8_t pretrk;
    uint8_t perp_mode;
    int statusbar_id[2];
  } s;

 private:
  uint32_t read(uint32_t address);
  void write(uint32_t address, uint32_t value);
  void floppy_command();
  void read_write_command();
  void read_id_command();
  void format_command();
  void timer();
  void device_to_memory(uint8_t *data);
  void memory_to_device(uint8_t *data);
  bool floppy_xfer(uint8_t drive, uint32_t offset, uint8_t *buffer, uint32_t bytes,
                   bool to_medium);
  void raise_interrupt();
  void lower_interrupt();
  void enter_idle_phase();
  void enter_result_phase();
  // Abnormal termination of a data command: no further transfer.
  void abnormal_end(uint8_t drive, uint8_t st1, uint8_t st2);
  uint32_t step_delay(uint8_t drive, uint8_t new_cylinder);
  void increment_sector();
  bool get_tc();
  // journal: a saved virtual FAT journal the media starts from (restore);
  // unopened, when given, is set when the path could not be opened at all.
  bool evaluate_media(uint8_t devtype, uint8_t type, const char *path, floppy_t *media,
                      const char *journal = nullptr, bool *unopened = nullptr);
  // The saved-state folder listener: the journals of virtual FAT floppies.
  static void save_journals(void *owner, const char *folder);
  void close_media(floppy_t *media);
  void report_media(unsigned drive, const char *path);
  void set_drq(bool level);
  void start_timer(uint32_t usec);
  bool motor_on(uint8_t drive) const { return (s.DOR & (0x10 << drive)) != 0; }
  bool non_dma() const { return (s.main_status_reg & 0x20) != 0; }
  bool results_pending() const {
    return s.result_index < s.result_size && s.result_index < sizeof(s.result);
  }
  uint32_t sector_time(uint8_t drive) const;
};

extern kv_floppy_ctrl_c *theFloppyController;

int libfloppy_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libfloppy_LTX_plugin_fini();

#endif
