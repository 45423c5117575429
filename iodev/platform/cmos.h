// The real-time clock with its 128 bytes of battery-backed RAM at ports
// 0x70/0x71, interrupting on ISA line 8. The clock is a host time_t that a
// one-second timer advances in emulated time; the clock registers are
// derived from it and guest writes to them are turned back into it.
#ifndef KV_IODEV_CMOS_H
#define KV_IODEV_CMOS_H

#include <cstdint>
#include <ctime>

#include "iodev/iodev.h"

#define KV_CMOS_NO_TIMER 10000

class kv_cmos_c : public kv_cmos_stub_c, public logfunctions {
 public:
  kv_cmos_c();
  virtual ~kv_cmos_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual void register_state() override;
  virtual void after_restore_state() override;

  virtual uint32_t get_reg(unsigned reg) override { return s.reg[reg & 0x7F]; }
  virtual void set_reg(unsigned reg, uint32_t val) override { s.reg[reg & 0x7F] = (uint8_t)val; }
  virtual time_t get_timeval() override { return s.timeval; }
  virtual void checksum_cmos() override;

  void save_image();

  static uint32_t read_handler(void *this_ptr, uint32_t address, unsigned io_len);
  static void write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len);
  static void periodic_timer_handler(void *this_ptr);
  static void one_second_timer_handler(void *this_ptr);
  static void uip_timer_handler(void *this_ptr);

  struct {
    int periodic_timer_index;
    uint32_t periodic_interval_usec;
    int one_second_timer_index;
    int uip_timer_index;
    time_t timeval;
    uint8_t cmos_mem_address;
    bool timeval_change;
    bool rtc_mode_12hour;
    bool rtc_mode_binary;
    uint8_t reg[128];
  } s;

 private:
  uint32_t read(uint32_t address);
  void write(uint32_t address, uint8_t value);
  void write_reg_b(uint8_t value);
  void write_shutdown_status(uint8_t value);
  void clock_register_written();
  void periodic_timer();
  void one_second_timer();
  void uip_timer();
  void CRA_change();
  void update_clock();
  void update_timeval();
  void set_high_memory_size();
  bool load_image(const char *path);
  bool image_loaded = false;  // only an image that was read is written back
  uint8_t encode(unsigned v) const;
  unsigned decode(uint8_t v) const;
};

extern kv_cmos_c *theCmosDevice;

int libcmos_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libcmos_LTX_plugin_fini();

#endif
