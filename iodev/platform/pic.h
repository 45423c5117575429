// The two cascaded 8259 interrupt controllers: the master at 0x20/0x21, the
// slave at 0xA0/0xA1 on the master's input 2. They collect the ISA lines,
// drive the processor's INTR through the timer service and hand out the
// vector on acknowledge.
#ifndef KV_IODEV_PIC_H
#define KV_IODEV_PIC_H

#include <cstdint>

#include "iodev/iodev.h"

struct kv_pic_t {
  uint8_t single_PIC;
  uint8_t interrupt_offset;
  union {
    uint8_t slave_connect_mask;  // master
    uint8_t slave_id;            // slave
  } u;
  uint8_t sfnm;
  uint8_t buffered_mode;
  uint8_t master_slave;
  uint8_t auto_eoi;
  uint8_t imr;
  uint8_t isr;
  uint8_t irr;
  uint8_t read_reg_select;
  uint8_t irq;
  uint8_t lowest_priority;
  uint32_t INT;  // booleans are 32-bit words for the saved state
  uint8_t IRQ_in;
  struct {
    uint32_t in_init;
    uint32_t requires_4;
    uint8_t byte_expected;
  } init;
  uint32_t special_mask;
  uint32_t polled;
  uint32_t rotate_on_autoeoi;
  uint8_t edge_level;
};

class kv_pic_c : public kv_pic_stub_c, public logfunctions {
 public:
  kv_pic_c();
  virtual ~kv_pic_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual void register_state() override;

  virtual void raise_irq(unsigned irq_no) override;
  virtual void lower_irq(unsigned irq_no) override;
  virtual void set_mode(bool ma_sl, uint8_t mode) override;
  virtual uint8_t IAC() override;
  virtual void end_iac() override;

  static uint32_t read_handler(void *this_ptr, uint32_t address, unsigned io_len);
  static void write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len);

  struct {
    kv_pic_t master_pic;
    kv_pic_t slave_pic;
  } s;

  // The in-service bits the last IAC set, for end_iac.
  uint8_t acked_master = 0, acked_slave = 0;

 private:
  uint32_t read(uint32_t address);
  void write(uint32_t address, uint8_t value);
  void write_command(kv_pic_t *pic, bool master, uint8_t value);
  void write_data(kv_pic_t *pic, bool master, uint8_t value);
  void service(kv_pic_t *pic, bool master);
  void service_master_pic() { service(&s.master_pic, true); }
  void service_slave_pic() { service(&s.slave_pic, false); }
  void clear_highest_interrupt(kv_pic_t *pic);
  void acknowledge(kv_pic_t *pic);
};

extern kv_pic_c *thePic;

int libpic_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libpic_LTX_plugin_fini();

#endif
