// The four 16550 UARTs (COM1 0x3F8 and COM3 0x3E8 on line 4, COM2 0x2F8 and
// COM4 0x2E8 on line 3): divisor latch, 16-byte FIFOs, interrupt priority,
// baud-rate paced transmit and receive timers, the host side of each port
// (file, terminal, TCP) and the serial mouse.
#ifndef KV_IODEV_SERIAL_H
#define KV_IODEV_SERIAL_H

#include <termios.h>

#include <cstdint>
#include <cstdio>

#include "iodev/iodev.h"

const int KV_SERIAL_MAXDEV = 4;
const int KV_SERIAL_FIFO_SIZE = 16;
const int KV_SER_MOUSE_BUFF_SIZE = 48;

// Interrupt sources, raise_interrupt's second argument.
enum {
  KV_SER_INT_IER = 0,
  KV_SER_INT_RXDATA = 1,
  KV_SER_INT_TXHOLD = 2,
  KV_SER_INT_RXLSTAT = 3,
  KV_SER_INT_MODSTAT = 4,
  KV_SER_INT_FIFO = 5,
};

// Host side of a UART (io_mode); every mode that ends up unconnected is null.
enum {
  KV_SER_IO_NULL = 0,
  KV_SER_IO_FILE = 1,
  KV_SER_IO_TERM = 2,
  KV_SER_IO_MOUSE = 4,
  KV_SER_IO_SOCKET = 5,
};

// One UART. Flags are 32-bit words so that the saved-state booleans can
// point at them.
struct kv_serial_t {
  uint32_t ls_interrupt, ms_interrupt, rx_interrupt, tx_interrupt, fifo_interrupt;
  uint32_t ls_ipending, ms_ipending, rx_ipending, fifo_ipending;
  uint8_t IRQ;
  uint8_t rx_fifo_end, tx_fifo_end;
  int32_t baudrate;
  int32_t tx_timer_index;
  int32_t rx_pollstate;
  int32_t rx_timer_index, fifo_timer_index;
  int32_t io_mode;
  int32_t tty_id;
  int socket_id;
  FILE *output;
  struct termios term_orig, term_new;
  uint8_t rxbuffer;
  uint8_t thrbuffer;
  struct {
    uint32_t rxdata_enable, txhold_enable, rxlstat_enable, modstat_enable;
  } int_enable;
  struct {
    uint32_t ipending;
    uint8_t int_ID;
  } int_ident;
  struct {
    uint32_t enable;
    uint8_t rxtrigger;
  } fifo_cntl;
  struct {
    uint8_t wordlen_sel;
    uint32_t stopbits, parity_enable, evenparity_sel, stick_parity, break_cntl, dlab;
  } line_cntl;
  struct {
    uint32_t dtr, rts, out1, out2, local_loopback;
  } modem_cntl;
  struct {
    uint32_t rxdata_ready, overrun_error, parity_error, framing_error, break_int, thr_empty,
        tsr_empty, fifo_error;
  } line_status;
  struct {
    uint32_t delta_cts, delta_dsr, ri_trailedge, delta_dcd, cts, dsr, ri, dcd;
  } modem_status;
  uint8_t scratch;
  uint8_t tsrbuffer;
  uint8_t rx_fifo[KV_SERIAL_FIFO_SIZE];
  uint8_t tx_fifo[KV_SERIAL_FIFO_SIZE];
  uint8_t divisor_lsb;
  uint8_t divisor_msb;
};

class kv_serial_c : public kv_devmodel_c, public logfunctions {
 public:
  kv_serial_c();
  virtual ~kv_serial_c();

  virtual void init() override;
  virtual void reset(unsigned type) override;
  virtual void register_state() override;
  // Bounds what a saved-state folder may hold beyond the registers' range.
  virtual void after_restore_state() override;

  static uint32_t read_handler(void *this_ptr, uint32_t address, unsigned io_len);
  static void write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned io_len);

  void raise_interrupt(uint8_t port, int type);
  void lower_interrupt(uint8_t port);
  void rx_fifo_enq(uint8_t port, uint8_t data);

  static void tx_timer_handler(void *this_ptr);
  static void rx_timer_handler(void *this_ptr);
  static void fifo_timer_handler(void *this_ptr);

  static void mouse_enq_static(void *dev, int delta_x, int delta_y, int delta_z,
                               unsigned button_state);
  void mouse_enq(int delta_x, int delta_y, int delta_z, unsigned button_state);

  kv_serial_t s[KV_SERIAL_MAXDEV];
  int32_t detect_mouse;
  int32_t mouse_port;
  int32_t mouse_type;
  int32_t mouse_delayed_dx;
  int32_t mouse_delayed_dy;
  int32_t mouse_delayed_dz;
  struct {
    int32_t num_elements;
    uint8_t buffer[KV_SER_MOUSE_BUFF_SIZE];
    int32_t head;
  } mouse_internal_buffer;

 private:
  uint32_t read(uint32_t address);
  void write(uint32_t address, uint32_t value);
  void tx_timer();
  void rx_timer();
  void fifo_timer();
  uint8_t port_of(uint32_t address) const;
  int port_of_timer(const int32_t kv_serial_t::*handle) const;
  void update_baudrate(uint8_t port);
  void receive_break(uint8_t port);
  uint32_t char_usec(uint8_t port) const;
  void transmit(uint8_t port, uint8_t byte);
  void open_host(uint8_t port);
  void open_socket(uint8_t port, const char *mode, const char *dev);
  void close_host(uint8_t port);
  void mouse_handshake(uint8_t port, uint32_t dtr, uint32_t rts);
  void mouse_identify();
  void set_inputs_idle(uint8_t port);

  bool enabled[KV_SERIAL_MAXDEV];
  char name[KV_SERIAL_MAXDEV][20];
};

extern kv_serial_c *theSerialDevice;

int libserial_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]);
void libserial_LTX_plugin_fini();

#endif
