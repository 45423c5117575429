// The serial ports: register model, FIFOs, interrupts and the transmit,
// receive-poll and FIFO time-out timers. The host side of each port and the
// serial mouse are in serial_host.cc.
#include "iodev/ports/serial.h"

#include <cstring>

#include "config.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"

// Emulates four UARTs at register level, with three one-shot timers per port. Guest accesses reach
// read() and write() through the static handlers. A written byte goes to the FIFO or the holding
// register, then to tsrbuffer, and tx_timer() delivers it one character time later, to the host
// side or, in loopback, back into rx_fifo_enq(). That method decides whether a received byte
// interrupts at once or waits for the FIFO time-out. Interrupt causes are kept as one flag per
// source, and the irq line follows from them, so a cause must be cleared before lower_interrupt()
// is called.
kv_serial_c *theSerialDevice = nullptr;

int libserial_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  // A repeated call keeps the existing device, with its registered timers and open host side.
  if (theSerialDevice) return 0;
  theSerialDevice = new kv_serial_c();
  pluginRegisterDeviceDevmodel(plugin, type, theSerialDevice, "serial");
  return 0;
}

void libserial_LTX_plugin_fini() {
  delete theSerialDevice;
  theSerialDevice = nullptr;
}

namespace {
const uint16_t port_base[KV_SERIAL_MAXDEV] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
// COM1 and COM3 share irq 4, COM2 and COM4 share irq 3. Both tables are indexed by the port number
// minus one.
const uint8_t port_irq[KV_SERIAL_MAXDEV] = {4, 3, 4, 3};
}  // namespace

kv_serial_c::kv_serial_c() : logfunctions() {
  put("SER");
  memset(s, 0, sizeof(s));
  // Zeroed memory does not mean "none" for these fields: init() registers a timer only where it
  // finds KV_NULL_TIMER_HANDLE, and 0 is a valid descriptor number.
  for (kv_serial_t &u : s) {
    u.tx_timer_index = KV_NULL_TIMER_HANDLE;
    u.rx_timer_index = KV_NULL_TIMER_HANDLE;
    u.fifo_timer_index = KV_NULL_TIMER_HANDLE;
    u.io_mode = KV_SER_IO_NULL;
    u.tty_id = -1;
    u.socket_id = -1;
    u.output = nullptr;
  }
  detect_mouse = 0;
  mouse_port = -1;
  mouse_type = 0;
  mouse_delayed_dx = mouse_delayed_dy = mouse_delayed_dz = 0;
  memset(&mouse_internal_buffer, 0, sizeof(mouse_internal_buffer));
  memset(enabled, 0, sizeof(enabled));
  memset(name, 0, sizeof(name));
}

kv_serial_c::~kv_serial_c() {
  for (uint8_t i = 0; i < KV_SERIAL_MAXDEV; i++)
    if (enabled[i]) close_host(i);
  ldebug("Exit");
  // Deleted through the device list as well as by the fini function.
  if (theSerialDevice == this) theSerialDevice = nullptr;
}

void kv_serial_c::init() {
  detect_mouse = 0;
  mouse_port = -1;
  mouse_type = 0;
  mouse_delayed_dx = mouse_delayed_dy = mouse_delayed_dz = 0;
  memset(&mouse_internal_buffer, 0, sizeof(mouse_internal_buffer));

  for (uint8_t i = 0; i < KV_SERIAL_MAXDEV; i++) {
    char path[32];
    snprintf(path, sizeof(path), "ports.serial.%d", i + 1);
    kv_list_c *base = SIM ? (kv_list_c *)SIM->get_param(path) : nullptr;
    kv_param_bool_c *on = base ? SIM->get_param_bool("enabled", base) : nullptr;
    enabled[i] = on && on->get();
    if (!enabled[i]) continue;
    kv_serial_t &u = s[i];
    snprintf(name[i], sizeof(name[i]), "Serial Port %d", i + 1);
    u.IRQ = port_irq[i];
    // The third and fourth port use the same two lines as the first and second, so a line is not
    // registered twice.
    if (i < 2) DEV_register_irq(u.IRQ, name[i]);

    u.ls_interrupt = u.ms_interrupt = u.rx_interrupt = u.tx_interrupt = u.fifo_interrupt = 0;
    u.ls_ipending = u.ms_ipending = u.rx_ipending = u.fifo_ipending = 0;

    // The timers are registered inactive and with no period; each is armed later with the delay it
    // needs. The handle test lets init() run again without registering a second set.
    if (u.tx_timer_index == KV_NULL_TIMER_HANDLE)
      u.tx_timer_index = DEV_register_timer(this, tx_timer_handler, 0, 0, 0, "serial.tx");
    if (u.rx_timer_index == KV_NULL_TIMER_HANDLE)
      u.rx_timer_index = DEV_register_timer(this, rx_timer_handler, 0, 0, 0, "serial.rx");
    if (u.fifo_timer_index == KV_NULL_TIMER_HANDLE)
      u.fifo_timer_index = DEV_register_timer(this, fifo_timer_handler, 0, 0, 0, "serial.fifo");

    u.rx_pollstate = 0;
    memset(&u.int_enable, 0, sizeof(u.int_enable));
    // ipending holds the register bit itself, which is inverted: 1 means that no interrupt is
    // pending.
    u.int_ident.ipending = 1;
    u.int_ident.int_ID = 0;
    u.fifo_cntl.enable = 0;
    u.fifo_cntl.rxtrigger = 0;
    u.rx_fifo_end = u.tx_fifo_end = 0;
    memset(&u.line_cntl, 0, sizeof(u.line_cntl));
    memset(&u.modem_cntl, 0, sizeof(u.modem_cntl));
    memset(&u.line_status, 0, sizeof(u.line_status));
    // With both flags at 1 the first data write passes straight into the shift register and starts
    // the tx timer.
    u.line_status.thr_empty = 1;
    u.line_status.tsr_empty = 1;
    memset(&u.modem_status, 0, sizeof(u.modem_status));
    u.scratch = 0;
    // Divisor 1 and the rate below must agree: 1843200 / (1 * 16) = 115200.
    u.divisor_lsb = 1;
    u.divisor_msb = 0;
    u.baudrate = 115200;

    for (unsigned addr = port_base[i]; addr < port_base[i] + 8u; addr++) {
      ldebug("com%d initialize register for read/write: 0x%04x", i + 1, addr);
      DEV_register_ioread_handler(this, read_handler, addr, name[i], 1);
      DEV_register_iowrite_handler(this, write_handler, addr, name[i], 1);
    }

    u.io_mode = KV_SER_IO_NULL;
    open_host(i);

    // These levels make a peer look connected and ready whatever the host side is: the modem
    // status register reads 0x30.
    u.modem_status.cts = 1;
    u.modem_status.dsr = 1;
    info("com%d at 0x%04x irq %d", i + 1, port_base[i], u.IRQ);
  }

  // mouse_port was set to -1 at the top, so the handler is registered only if a port took the
  // mouse during the loop.
  if (mouse_port >= 0 && (mouse_type == KV_MOUSE_TYPE_SERIAL ||
                          mouse_type == KV_MOUSE_TYPE_SERIAL_WHEEL ||
                          mouse_type == KV_MOUSE_TYPE_SERIAL_MSYS))
    DEV_register_default_mouse(this, mouse_enq_static, nullptr);
}

void kv_serial_c::reset(unsigned) {}

void kv_serial_c::register_state() {
  if (!SIM) return;
  kv_list_c *root = SIM->get_kavro_root();
  if (!root) return;
  kv_list_c *list = new kv_list_c(root, "serial", "Serial Port State", 9);
  char num[8];
  // Saves all four ports whether enabled or not, so the layout of the list does not depend on the
  // settings. Timer handles and host descriptors are left out, as they belong to the running
  // process.
  for (int i = 0; i < KV_SERIAL_MAXDEV; i++) {
    kv_serial_t &u = s[i];
    snprintf(num, sizeof(num), "%d", i);
    kv_list_c *port = new kv_list_c(list, num, 36);
    new kv_shadow_bool_c(port, "ls_interrupt", &u.ls_interrupt);
    new kv_shadow_bool_c(port, "ms_interrupt", &u.ms_interrupt);
    new kv_shadow_bool_c(port, "rx_interrupt", &u.rx_interrupt);
    new kv_shadow_bool_c(port, "tx_interrupt", &u.tx_interrupt);
    new kv_shadow_bool_c(port, "fifo_interrupt", &u.fifo_interrupt);
    new kv_shadow_bool_c(port, "ls_ipending", &u.ls_ipending);
    new kv_shadow_bool_c(port, "ms_ipending", &u.ms_ipending);
    new kv_shadow_bool_c(port, "rx_ipending", &u.rx_ipending);
    new kv_shadow_bool_c(port, "fifo_ipending", &u.fifo_ipending);
    new kv_shadow_num_c(port, "rx_fifo_end", &u.rx_fifo_end);
    new kv_shadow_num_c(port, "tx_fifo_end", &u.tx_fifo_end);
    new kv_shadow_num_c(port, "baudrate", &u.baudrate);
    new kv_shadow_num_c(port, "rx_pollstate", &u.rx_pollstate);
    new kv_shadow_num_c(port, "rxbuffer", &u.rxbuffer, 16);
    new kv_shadow_num_c(port, "thrbuffer", &u.thrbuffer, 16);
    kv_list_c *l = new kv_list_c(port, "int_enable", 4);
    new kv_shadow_bool_c(l, "rxdata_enable", &u.int_enable.rxdata_enable);
    new kv_shadow_bool_c(l, "txhold_enable", &u.int_enable.txhold_enable);
    new kv_shadow_bool_c(l, "rxlstat_enable", &u.int_enable.rxlstat_enable);
    new kv_shadow_bool_c(l, "modstat_enable", &u.int_enable.modstat_enable);
    l = new kv_list_c(port, "int_ident", 2);
    new kv_shadow_bool_c(l, "ipending", &u.int_ident.ipending);
    new kv_shadow_num_c(l, "int_ID", &u.int_ident.int_ID, 16);
    l = new kv_list_c(port, "fifo_cntl", 2);
    new kv_shadow_bool_c(l, "enable", &u.fifo_cntl.enable);
    new kv_shadow_num_c(l, "rxtrigger", &u.fifo_cntl.rxtrigger, 16);
    l = new kv_list_c(port, "line_cntl", 7);
    new kv_shadow_num_c(l, "wordlen_sel", &u.line_cntl.wordlen_sel, 16);
    new kv_shadow_bool_c(l, "stopbits", &u.line_cntl.stopbits);
    new kv_shadow_bool_c(l, "parity_enable", &u.line_cntl.parity_enable);
    new kv_shadow_bool_c(l, "evenparity_sel", &u.line_cntl.evenparity_sel);
    new kv_shadow_bool_c(l, "stick_parity", &u.line_cntl.stick_parity);
    new kv_shadow_bool_c(l, "break_cntl", &u.line_cntl.break_cntl);
    new kv_shadow_bool_c(l, "dlab", &u.line_cntl.dlab);
    l = new kv_list_c(port, "modem_cntl", 5);
    new kv_shadow_bool_c(l, "dtr", &u.modem_cntl.dtr);
    new kv_shadow_bool_c(l, "rts", &u.modem_cntl.rts);
    new kv_shadow_bool_c(l, "out1", &u.modem_cntl.out1);
    new kv_shadow_bool_c(l, "out2", &u.modem_cntl.out2);
    new kv_shadow_bool_c(l, "local_loopback", &u.modem_cntl.local_loopback);
    l = new kv_list_c(port, "line_status", 8);
    new kv_shadow_bool_c(l, "rxdata_ready", &u.line_status.rxdata_ready);
    new kv_shadow_bool_c(l, "overrun_error", &u.line_status.overrun_error);
    new kv_shadow_bool_c(l, "parity_error", &u.line_status.parity_error);
    new kv_shadow_bool_c(l, "framing_error", &u.line_status.framing_error);
    new kv_shadow_bool_c(l, "break_int", &u.line_status.break_int);
    new kv_shadow_bool_c(l, "thr_empty", &u.line_status.thr_empty);
    new kv_shadow_bool_c(l, "tsr_empty", &u.line_status.tsr_empty);
    new kv_shadow_bool_c(l, "fifo_error", &u.line_status.fifo_error);
    l = new kv_list_c(port, "modem_status", 8);
    new kv_shadow_bool_c(l, "delta_cts", &u.modem_status.delta_cts);
    new kv_shadow_bool_c(l, "delta_dsr", &u.modem_status.delta_dsr);
    new kv_shadow_bool_c(l, "ri_trailedge", &u.modem_status.ri_trailedge);
    new kv_shadow_bool_c(l, "delta_dcd", &u.modem_status.delta_dcd);
    new kv_shadow_bool_c(l, "cts", &u.modem_status.cts);
    new kv_shadow_bool_c(l, "dsr", &u.modem_status.dsr);
    new kv_shadow_bool_c(l, "ri", &u.modem_status.ri);
    new kv_shadow_bool_c(l, "dcd", &u.modem_status.dcd);
    new kv_shadow_num_c(port, "scratch", &u.scratch, 16);
    new kv_shadow_num_c(port, "tsrbuffer", &u.tsrbuffer, 16);
    kv_shadow_num_array(port, "rx_fifo", u.rx_fifo, KV_SERIAL_FIFO_SIZE);
    kv_shadow_num_array(port, "tx_fifo", u.tx_fifo, KV_SERIAL_FIFO_SIZE);
    new kv_shadow_num_c(port, "divisor_lsb", &u.divisor_lsb, 16);
    new kv_shadow_num_c(port, "divisor_msb", &u.divisor_msb, 16);
  }
  new kv_shadow_num_c(list, "detect_mouse", &detect_mouse);
  new kv_shadow_num_c(list, "mouse_delayed_dx", &mouse_delayed_dx);
  new kv_shadow_num_c(list, "mouse_delayed_dy", &mouse_delayed_dy);
  new kv_shadow_num_c(list, "mouse_delayed_dz", &mouse_delayed_dz);
  kv_list_c *mb = new kv_list_c(list, "mouse_internal_buffer", 3);
  new kv_shadow_num_c(mb, "num_elements", &mouse_internal_buffer.num_elements);
  kv_shadow_num_array(mb, "buffer", mouse_internal_buffer.buffer, KV_SER_MOUSE_BUFF_SIZE);
  new kv_shadow_num_c(mb, "head", &mouse_internal_buffer.head);
}

// Counts and selectors are used as indexes and divisors: a folder written by
// hand or damaged must not take them out of their range.
void kv_serial_c::after_restore_state() {
  for (int i = 0; i < KV_SERIAL_MAXDEV; i++) {
    if (!enabled[i]) continue;
    kv_serial_t &u = s[i];
    // A count equal to the FIFO size is legal and means full, so only larger values are cut back.
    if (u.rx_fifo_end > KV_SERIAL_FIFO_SIZE) u.rx_fifo_end = KV_SERIAL_FIFO_SIZE;
    if (u.tx_fifo_end > KV_SERIAL_FIFO_SIZE) u.tx_fifo_end = KV_SERIAL_FIFO_SIZE;
    u.fifo_cntl.rxtrigger &= 3;
    u.line_cntl.wordlen_sel &= 3;
    u.int_ident.int_ID &= 7;
    // Timer delays divide by baudrate, so it must not be 0. The range matches what
    // update_baudrate() yields: divisor 1 gives 115200, and 65535 gives 1.75, truncated to 1.
    if (u.baudrate < 1) u.baudrate = 1;
    if (u.baudrate > 115200) u.baudrate = 115200;
  }
  int32_t &n = mouse_internal_buffer.num_elements, &h = mouse_internal_buffer.head;
  // The element count may equal the buffer size, but head is an index and must stay below it.
  if (n < 0) n = 0;
  if (n > KV_SER_MOUSE_BUFF_SIZE) n = KV_SER_MOUSE_BUFF_SIZE;
  if (h < 0 || h >= KV_SER_MOUSE_BUFF_SIZE) h = 0;
}

uint8_t kv_serial_c::port_of(uint32_t address) const {
  // Clearing the low three bits leaves the port's base: 0x2FD becomes 0x2F8 and selects port 1.
  // COM1 is the default.
  switch (address & 0x3F8) {
    case 0x2F8:
      return 1;
    case 0x3E8:
      return 2;
    case 0x2E8:
      return 3;
    default:
      return 0;
  }
}

// The UART whose handle of this kind is the running timer, COM1 when none.
int kv_serial_c::port_of_timer(const int32_t kv_serial_t::*handle) const {
  // A timer callback receives only the device pointer, so the port is found by comparing handles
  // with the timer that just fired. Passing the handle as a member pointer lets each kind of timer
  // use the same search.
  for (int i = 0; i < KV_SERIAL_MAXDEV; i++)
    if ((uint32_t)(s[i].*handle) == kv_pc_system.triggeredTimer) return i;
  return 0;
}

uint32_t kv_serial_c::char_usec(uint8_t port) const {
  const kv_serial_t &u = s[port];
  // Time for the data bits alone; start, parity and stop bits are not counted. wordlen_sel 3 means
  // 8 bits, so at 9600 baud this is 104.17 * 8, truncated to 833 microseconds.
  return (uint32_t)((1000000.0 / u.baudrate) * (u.line_cntl.wordlen_sel + 5));
}

void kv_serial_c::update_baudrate(uint8_t port) {
  kv_serial_t &u = s[port];
  unsigned d = u.divisor_msb * 256u + u.divisor_lsb;
  // Divisor 12 gives 1843200 / 192 = 9600 baud. A divisor of 0, which can occur while the guest
  // writes the two halves one after the other, keeps the previous rate and avoids a division by
  // zero.
  if (d != 0) u.baudrate = (int32_t)(1843200.0 / (d * 16));
}

// ------------------------------------------------------------ interrupts

void kv_serial_c::raise_interrupt(uint8_t port, int type) {
  kv_serial_t &u = s[port];
  // A receive, line status or time-out cause whose enable bit is off is parked in its ipending
  // flag, and write() turns it into an interrupt once the guest enables it. The transmit cause
  // needs no such flag, because enabling it tests thr_empty afresh.
  switch (type) {
    // The interrupt enable write has already set the flags itself and needs only the line raised.
    case KV_SER_INT_IER:
      break;
    case KV_SER_INT_RXDATA:
      if (!u.int_enable.rxdata_enable) {
        u.rx_ipending = 1;
        return;
      }
      u.rx_interrupt = 1;
      break;
    case KV_SER_INT_TXHOLD:
      if (!u.int_enable.txhold_enable) return;
      u.tx_interrupt = 1;
      break;
    case KV_SER_INT_RXLSTAT:
      if (!u.int_enable.rxlstat_enable) {
        u.ls_ipending = 1;
        return;
      }
      u.ls_interrupt = 1;
      break;
    case KV_SER_INT_MODSTAT:
      // Needs ms_ipending set by the caller beforehand; without a recorded change in the modem
      // inputs, nothing happens.
      if (!(u.ms_ipending && u.int_enable.modstat_enable)) return;
      u.ms_interrupt = 1;
      u.ms_ipending = 0;
      break;
    case KV_SER_INT_FIFO:
      if (!u.int_enable.rxdata_enable) {
        u.fifo_ipending = 1;
        return;
      }
      u.fifo_interrupt = 1;
      break;
    default:
      return;
  }
  // out2 gates the line: with it off the flag stays set and shows up in the identification
  // register, but the PIC is not signalled.
  if (u.modem_cntl.out2) DEV_pic_raise_irq(u.IRQ);
}

void kv_serial_c::lower_interrupt(uint8_t port) {
  kv_serial_t &u = s[port];
  // One remaining cause keeps the line up, so callers can clear their own flag and call this
  // without checking the others.
  if (!u.rx_interrupt && !u.tx_interrupt && !u.ls_interrupt && !u.ms_interrupt &&
      !u.fifo_interrupt)
    DEV_pic_lower_irq(u.IRQ);
}

// ------------------------------------------------------------- registers

uint32_t kv_serial_c::read_handler(void *this_ptr, uint32_t address, unsigned) {
  return static_cast<kv_serial_c *>(this_ptr)->read(address);
}

void kv_serial_c::write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned) {
  static_cast<kv_serial_c *>(this_ptr)->write(address, value);
}

uint32_t kv_serial_c::read(uint32_t address) {
  uint8_t port = port_of(address);
  kv_serial_t &u = s[port];
  uint8_t val = 0;
  switch (address & 0x07) {
    case 0:
      if (u.line_cntl.dlab) {
        val = u.divisor_lsb;
      } else if (u.fifo_cntl.enable) {
        // The oldest byte is in slot 0, and each read moves the rest down by one. An empty FIFO
        // returns whatever slot 0 still holds, and the count stays at 0.
        val = u.rx_fifo[0];
        if (u.rx_fifo_end > 0) {
          memmove(&u.rx_fifo[0], &u.rx_fifo[1], KV_SERIAL_FIFO_SIZE - 1);
          u.rx_fifo_end--;
        }
        // The data-ready bit and the receive causes stay set while bytes remain, so a guest can
        // keep reading until the bit drops.
        if (u.rx_fifo_end == 0) {
          u.line_status.rxdata_ready = 0;
          u.rx_interrupt = 0;
          u.fifo_interrupt = 0;
          u.rx_ipending = 0;
          u.fifo_ipending = 0;
          lower_interrupt(port);
        }
      } else {
        val = u.rxbuffer;
        u.rx_interrupt = 0;
        u.line_status.rxdata_ready = 0;
        u.rx_ipending = 0;
        lower_interrupt(port);
      }
      break;
    case 1:
      if (u.line_cntl.dlab) {
        val = u.divisor_msb;
      } else {
        val = (uint8_t)(u.int_enable.rxdata_enable | u.int_enable.txhold_enable << 1 |
                        u.int_enable.rxlstat_enable << 2 | u.int_enable.modstat_enable << 3);
      }
      break;
    case 2:
      // The order of the tests is the priority: line status, FIFO time-out, received data,
      // transmitter, modem status.
      if (u.ls_interrupt) {
        u.int_ident.int_ID = 3;
        u.int_ident.ipending = 0;
      } else if (u.fifo_interrupt) {
        u.int_ident.int_ID = 6;
        u.int_ident.ipending = 0;
      } else if (u.rx_interrupt) {
        u.int_ident.int_ID = 2;
        u.int_ident.ipending = 0;
      } else if (u.tx_interrupt) {
        u.int_ident.int_ID = 1;
        u.int_ident.ipending = 0;
      } else {
        // Modem status has ID 0, the same as no interrupt at all, so only the ipending bit tells
        // the two apart.
        u.int_ident.int_ID = 0;
        u.int_ident.ipending = u.ms_interrupt ? 0 : 1;
      }
      u.tx_interrupt = 0;
      lower_interrupt(port);
      // A line status interrupt reads as 3 << 1 = 0x06 and an idle port as 0x01. With the FIFOs
      // on, the top two bits are set as well, giving 0xC6 and 0xC1.
      val = (uint8_t)(u.int_ident.int_ID << 1 | u.int_ident.ipending);
      if (u.fifo_cntl.enable) val |= 0xC0;
      break;
    case 3:
      val = (uint8_t)(u.line_cntl.wordlen_sel | u.line_cntl.stopbits << 2 |
                      u.line_cntl.parity_enable << 3 | u.line_cntl.evenparity_sel << 4 |
                      u.line_cntl.stick_parity << 5 | u.line_cntl.break_cntl << 6 |
                      u.line_cntl.dlab << 7);
      break;
    case 4:
      val = (uint8_t)(u.modem_cntl.dtr | u.modem_cntl.rts << 1 | u.modem_cntl.out1 << 2 |
                      u.modem_cntl.out2 << 3 | u.modem_cntl.local_loopback << 4);
      break;
    case 5:
      val = (uint8_t)(u.line_status.rxdata_ready | u.line_status.overrun_error << 1 |
                      u.line_status.parity_error << 2 | u.line_status.framing_error << 3 |
                      u.line_status.break_int << 4 | u.line_status.thr_empty << 5 |
                      u.line_status.tsr_empty << 6 | u.line_status.fifo_error << 7);
      // Cleared after the value was built, so the guest sees an error once. Reading this register
      // is also what ends a line status interrupt.
      u.line_status.overrun_error = 0;
      u.line_status.framing_error = 0;
      u.line_status.break_int = 0;
      u.ls_interrupt = 0;
      u.ls_ipending = 0;
      lower_interrupt(port);
      break;
    case 6:
      val = (uint8_t)(u.modem_status.delta_cts | u.modem_status.delta_dsr << 1 |
                      u.modem_status.ri_trailedge << 2 | u.modem_status.delta_dcd << 3 |
                      u.modem_status.cts << 4 | u.modem_status.dsr << 5 |
                      u.modem_status.ri << 6 | u.modem_status.dcd << 7);
      // The change bits collect events since the last read and start again from 0; the four input
      // levels are kept.
      u.modem_status.delta_cts = 0;
      u.modem_status.delta_dsr = 0;
      u.modem_status.ri_trailedge = 0;
      u.modem_status.delta_dcd = 0;
      u.ms_interrupt = 0;
      u.ms_ipending = 0;
      lower_interrupt(port);
      break;
    case 7:
      val = u.scratch;
      break;
  }
  ldebug("com%d register read from address: 0x%04x = 0x%02x", port + 1, address, val);
  return val;
}

void kv_serial_c::receive_break(uint8_t port) {
  kv_serial_t &u = s[port];
  u.line_status.framing_error = 1;
  u.line_status.break_int = 1;
  // A break arrives as a zero byte, so the guest finds data to read along with the two error bits.
  rx_fifo_enq(port, 0);
}

void kv_serial_c::write(uint32_t address, uint32_t value) {
  uint8_t port = port_of(address);
  kv_serial_t &u = s[port];
  const int n = port + 1;
  ldebug("com%d register write to  address: 0x%04x = 0x%02x", n, address, value & 0xFF);
  switch (address & 0x07) {
    case 0:
      if (u.line_cntl.dlab) {
        u.divisor_lsb = (uint8_t)value;
        update_baudrate(port);
        return;
      } else {
        // Keeps only the bits of the selected word length: for selector 0 the mask is 0xFF >> 3 =
        // 0x1F, five bits, and for 3 it is 0xFF.
        uint8_t byte = (uint8_t)(value & (0xFF >> (3 - u.line_cntl.wordlen_sel)));
        if (u.line_status.thr_empty) {
          if (u.fifo_cntl.enable) {
            if (u.tx_fifo_end < KV_SERIAL_FIFO_SIZE) u.tx_fifo[u.tx_fifo_end++] = byte;
          } else {
            u.thrbuffer = byte;
          }
          u.line_status.thr_empty = 0;
          // A character is still being shifted out. The new byte waits where it was stored until
          // tx_timer() fetches it, and the transmit cause is dropped because the holding register
          // is now full.
          if (!u.line_status.tsr_empty) {
            u.tx_interrupt = 0;
            lower_interrupt(port);
            return;
          }
          // The transmitter is idle, so the byte moves on at once and the holding side is free
          // again. The guest gets its transmit interrupt right away, while the character itself
          // takes until the timer fires.
          if (u.fifo_cntl.enable) {
            u.tsrbuffer = u.tx_fifo[0];
            memmove(&u.tx_fifo[0], &u.tx_fifo[1], KV_SERIAL_FIFO_SIZE - 1);
            if (u.tx_fifo_end > 0) u.tx_fifo_end--;
            u.line_status.thr_empty = u.tx_fifo_end == 0;
          } else {
            u.tsrbuffer = byte;
            u.line_status.thr_empty = 1;
          }
          u.line_status.tsr_empty = 0;
          raise_interrupt(port, KV_SER_INT_TXHOLD);
          kv_pc_system.activate_timer(u.tx_timer_index, char_usec(port), 0);
        } else if (u.fifo_cntl.enable) {
          // thr_empty at 0 does not stop the guest from filling the FIFO; a byte that finds it
          // full is reported and lost.
          if (u.tx_fifo_end < KV_SERIAL_FIFO_SIZE)
            u.tx_fifo[u.tx_fifo_end++] = byte;
          else
            error("com%d: transmit FIFO overflow", n);
        } else {
          error("com%d: write to tx hold register when not empty", n);
        }
      }
      return;
    case 1:
      if (u.line_cntl.dlab) {
        u.divisor_msb = (uint8_t)value;
        update_baudrate(port);
      } else {
        // Each enable bit acts only when it changes. Turning one on promotes a parked cause to an
        // interrupt, and turning it off parks an active one again, so a cause survives being
        // masked for a while. For example, a byte received with the bit off leaves rx_ipending
        // set, and writing 0x01 then makes it rx_interrupt.
        bool generate = false;
        uint32_t bit = (value >> 3) & 1;
        if (bit != u.int_enable.modstat_enable) {
          u.int_enable.modstat_enable = bit;
          if (bit && u.ms_ipending) {
            u.ms_interrupt = 1;
            u.ms_ipending = 0;
            generate = true;
          } else if (!bit && u.ms_interrupt) {
            u.ms_interrupt = 0;
            u.ms_ipending = 1;
            lower_interrupt(port);
          }
        }
        bit = (value >> 1) & 1;
        if (bit != u.int_enable.txhold_enable) {
          u.int_enable.txhold_enable = bit;
          if (bit) {
            // Enabling this source while the holding register is empty interrupts at once, which
            // lets a driver start sending by setting the bit.
            u.tx_interrupt = u.line_status.thr_empty;
            if (u.tx_interrupt) generate = true;
          } else {
            u.tx_interrupt = 0;
            lower_interrupt(port);
          }
        }
        bit = value & 1;
        if (bit != u.int_enable.rxdata_enable) {
          u.int_enable.rxdata_enable = bit;
          if (bit) {
            if (u.fifo_ipending) {
              u.fifo_interrupt = 1;
              u.fifo_ipending = 0;
              generate = true;
            }
            if (u.rx_ipending) {
              u.rx_interrupt = 1;
              u.rx_ipending = 0;
              generate = true;
            }
          } else {
            if (u.rx_interrupt) {
              u.rx_interrupt = 0;
              u.rx_ipending = 1;
              lower_interrupt(port);
            }
            if (u.fifo_interrupt) {
              u.fifo_interrupt = 0;
              u.fifo_ipending = 1;
              lower_interrupt(port);
            }
          }
        }
        bit = (value >> 2) & 1;
        if (bit != u.int_enable.rxlstat_enable) {
          u.int_enable.rxlstat_enable = bit;
          if (bit && u.ls_ipending) {
            u.ls_interrupt = 1;
            u.ls_ipending = 0;
            generate = true;
          } else if (!bit && u.ls_interrupt) {
            u.ls_interrupt = 0;
            u.ls_ipending = 1;
            lower_interrupt(port);
          }
        }
        // Raised once after all four bits are handled, when no later step can lower the line
        // again.
        if (generate) raise_interrupt(port, KV_SER_INT_IER);
      }
      return;
    case 2:
      // Only the change from off to on empties both FIFOs. Rewriting the register with the FIFOs
      // already on, for instance to alter the trigger level, keeps their contents unless the clear
      // bits below are set.
      if ((value & 0x01) && !u.fifo_cntl.enable) {
        info("com%d: FIFO enabled", n);
        u.rx_fifo_end = 0;
        u.tx_fifo_end = 0;
      }
      u.fifo_cntl.enable = value & 0x01;
      if (value & 0x02) u.rx_fifo_end = 0;
      if (value & 0x04) u.tx_fifo_end = 0;
      u.fifo_cntl.rxtrigger = (uint8_t)((value >> 6) & 3);
      return;
    case 3: {
      u.line_cntl.wordlen_sel = (uint8_t)(value & 3);
      u.line_cntl.stopbits = (value >> 2) & 1;
      u.line_cntl.parity_enable = (value >> 3) & 1;
      u.line_cntl.evenparity_sel = (value >> 4) & 1;
      u.line_cntl.stick_parity = (value >> 5) & 1;
      u.line_cntl.break_cntl = (value >> 6) & 1;
      // In loopback the port hears its own break, so setting it here feeds the receiver directly.
      if (u.modem_cntl.local_loopback && u.line_cntl.break_cntl) receive_break(port);
      uint32_t dlab = (value >> 7) & 1;
      // Clearing the divisor latch bit is taken as the end of baud rate setup, and the first time
      // it starts receive polling. The first poll comes one character time later, 833 microseconds
      // at 9600 baud with 8 bits. A port whose rx_pollstate is already non-zero is not armed again
      // here.
      if (!dlab && u.line_cntl.dlab) {
        if (u.rx_pollstate == 0 && u.baudrate != 0) {
          u.rx_pollstate = 1;
          kv_pc_system.activate_timer(
              u.rx_timer_index,
              (uint32_t)((u.line_cntl.wordlen_sel + 5) * (1000000.0 / u.baudrate)), 0);
        }
        ldebug("com%d: baud rate set - %d", n, u.baudrate);
      }
      u.line_cntl.dlab = dlab;
      return;
    }
    case 4: {
      uint32_t dtr = value & 1, rts = (value >> 1) & 1;
      // Called before modem_cntl takes the new bits, so the previous dtr and rts levels are still
      // there to compare with.
      if (u.io_mode == KV_SER_IO_MOUSE) mouse_handshake(port, dtr, rts);
      uint32_t old_cts = u.modem_status.cts, old_dsr = u.modem_status.dsr,
               old_ri = u.modem_status.ri, old_dcd = u.modem_status.dcd;
      u.modem_cntl.dtr = dtr;
      u.modem_cntl.rts = rts;
      u.modem_cntl.out1 = (value >> 2) & 1;
      u.modem_cntl.out2 = (value >> 3) & 1;
      uint32_t loop = (value >> 4) & 1;
      if (loop != u.modem_cntl.local_loopback) {
        u.modem_cntl.local_loopback = loop;
        if (loop && u.line_cntl.break_cntl) receive_break(port);
      }
      // Loopback wires the outputs to the inputs: rts to cts, dtr to dsr, out1 to ri and out2 to
      // dcd. Writing 0x10 from the idle state drops cts and dsr, and the modem status register
      // then reads 0x03, the two change bits.
      if (u.modem_cntl.local_loopback) {
        u.modem_status.cts = u.modem_cntl.rts;
        u.modem_status.dsr = u.modem_cntl.dtr;
        u.modem_status.ri = u.modem_cntl.out1;
        u.modem_status.dcd = u.modem_cntl.out2;
        if (u.modem_status.cts != old_cts) u.modem_status.delta_cts = 1;
        if (u.modem_status.dsr != old_dsr) u.modem_status.delta_dsr = 1;
        if (u.modem_status.dcd != old_dcd) u.modem_status.delta_dcd = 1;
        // Unlike the other inputs, ri records only its falling edge.
        if (old_ri && !u.modem_status.ri) u.modem_status.ri_trailedge = 1;
        // raise_interrupt() ignores a modem status request unless ms_ipending is set, so it must
        // be set first. Any level change counts, even a rising ri that sets no change bit.
        if (u.modem_status.cts != old_cts || u.modem_status.dsr != old_dsr ||
            u.modem_status.ri != old_ri || u.modem_status.dcd != old_dcd)
          u.ms_ipending = 1;
        raise_interrupt(port, KV_SER_INT_MODSTAT);
      } else {
        if (u.io_mode == KV_SER_IO_MOUSE) mouse_identify();
        // Also undoes levels left over from loopback, without setting change bits or interrupting.
        set_inputs_idle(port);
      }
      return;
    }
    case 5:
      error("com%d: write to line status register ignored", n);
      return;
    case 6:
      error("com%d: write to MODEM status register ignored", n);
      return;
    case 7:
      u.scratch = (uint8_t)value;
      return;
  }
}

void kv_serial_c::set_inputs_idle(uint8_t port) {
  kv_serial_t &u = s[port];
  u.modem_status.cts = 1;
  u.modem_status.dsr = 1;
  u.modem_status.ri = 0;
  u.modem_status.dcd = 0;
}

// -------------------------------------------------------------- receive

void kv_serial_c::rx_fifo_enq(uint8_t port, uint8_t data) {
  kv_serial_t &u = s[port];
  if (u.fifo_cntl.enable) {
    // On overflow the new byte is dropped and the queued ones are kept.
    if (u.rx_fifo_end >= KV_SERIAL_FIFO_SIZE) {
      error("com%d: receive FIFO overflow", port + 1);
      u.line_status.overrun_error = 1;
      raise_interrupt(port, KV_SER_INT_RXLSTAT);
      return;
    }
    u.rx_fifo[u.rx_fifo_end++] = data;
    static const uint8_t level[4] = {1, 4, 8, 14};
    // The count is compared for equality, so with selector 2 the eighth byte triggers, while the
    // ninth goes the time-out way until the guest has read some. Selector 0 triggers on each byte.
    bool trigger = u.fifo_cntl.rxtrigger == 0 || u.rx_fifo_end == level[u.fifo_cntl.rxtrigger & 3];
    if (trigger) {
      // The interrupt is raised now, so a time-out armed by an earlier byte is no longer needed.
      kv_pc_system.deactivate_timer(u.fifo_timer_index);
      u.line_status.rxdata_ready = 1;
      raise_interrupt(port, KV_SER_INT_RXDATA);
    } else {
      // Below the trigger level the guest is told nothing yet. If no byte reaches the level within
      // KV_SERIAL_FIFO_SIZE character times, fifo_timer() announces what is there, so a short
      // message does not get stuck.
      const double fifo_usec =
          (1000000.0 / u.baudrate) * (u.line_cntl.wordlen_sel + 5) * KV_SERIAL_FIFO_SIZE;
      kv_pc_system.activate_timer(u.fifo_timer_index, (uint32_t)fifo_usec, 0);
    }
  } else {
    // The guest has not read the previous byte. In contrast to the FIFO case the old byte is the
    // one lost, since rxbuffer is overwritten below.
    if (u.line_status.rxdata_ready) {
      error("com%d: overrun error", port + 1);
      u.line_status.overrun_error = 1;
      raise_interrupt(port, KV_SER_INT_RXLSTAT);
    }
    u.rxbuffer = data;
    u.line_status.rxdata_ready = 1;
    raise_interrupt(port, KV_SER_INT_RXDATA);
  }
}

void kv_serial_c::fifo_timer_handler(void *this_ptr) {
  static_cast<kv_serial_c *>(this_ptr)->fifo_timer();
}

void kv_serial_c::fifo_timer() {
  uint8_t port = (uint8_t)port_of_timer(&kv_serial_t::fifo_timer_index);
  kv_serial_t &u = s[port];
  // Bytes below the trigger level become visible here. The cause is kept apart from rx_interrupt
  // so that the identification register can report ID 6 instead of 2.
  u.line_status.rxdata_ready = 1;
  if (u.int_enable.rxdata_enable) {
    u.fifo_interrupt = 1;
    if (u.modem_cntl.out2) DEV_pic_raise_irq(u.IRQ);
  } else {
    u.fifo_ipending = 1;
  }
}

// ------------------------------------------------------------- transmit

void kv_serial_c::tx_timer_handler(void *this_ptr) {
  static_cast<kv_serial_c *>(this_ptr)->tx_timer();
}

void kv_serial_c::tx_timer() {
  uint8_t port = (uint8_t)port_of_timer(&kv_serial_t::tx_timer_index);
  kv_serial_t &u = s[port];
  // The character time has passed, so the byte in tsrbuffer is now delivered. This must come
  // before the reload below, which overwrites it.
  if (u.modem_cntl.local_loopback)
    rx_fifo_enq(port, u.tsrbuffer);
  else
    transmit(port, u.tsrbuffer);
  u.line_status.tsr_empty = 1;
  // With nothing left to send, neither branch runs, tsr_empty stays 1 and the one-shot timer rests
  // until the next data write starts it.
  if (u.fifo_cntl.enable && u.tx_fifo_end != 0) {
    u.tsrbuffer = u.tx_fifo[0];
    memmove(&u.tx_fifo[0], &u.tx_fifo[1], KV_SERIAL_FIFO_SIZE - 1);
    u.tx_fifo_end--;
    u.line_status.tsr_empty = 0;
    // In FIFO mode the guest is asked for more data once the last queued byte has moved to the
    // shift register, not after each byte.
    if (u.tx_fifo_end == 0) {
      u.line_status.thr_empty = 1;
      raise_interrupt(port, KV_SER_INT_TXHOLD);
    }
    kv_pc_system.activate_timer(u.tx_timer_index, char_usec(port), 0);
  } else if (!u.line_status.thr_empty) {
    // Moves on the byte that write() left in the holding register while the transmitter was busy,
    // which frees that register for the guest.
    u.tsrbuffer = u.thrbuffer;
    u.line_status.tsr_empty = 0;
    u.line_status.thr_empty = 1;
    raise_interrupt(port, KV_SER_INT_TXHOLD);
    kv_pc_system.activate_timer(u.tx_timer_index, char_usec(port), 0);
  }
}
