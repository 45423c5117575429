// The host side of the serial ports: output files, host terminals and TCP
// connections, the receive poll that feeds them to the guest, and the
// serial mouse fed by the host's mouse motion.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "iodev/ports/serial.h"

namespace {
// Microseconds, so ten polls a second. It is the wait after a poll that finds nothing when the
// FIFO is off, and the fixed period of null and file ports.
const uint32_t KV_SER_IDLE_USEC = 100000;

// Whether one byte can be read from fd now (select with no wait).
bool readable(int fd) {
  // FD_SET on a descriptor at or above FD_SETSIZE would write outside the set, so such a
  // descriptor counts as not readable.
  if (fd < 0 || fd >= FD_SETSIZE) return false;
  fd_set fds;
  FD_ZERO(&fds);
  FD_SET(fd, &fds);
  struct timeval tv = {0, 0};
  // An error returns -1 and also counts as not readable. End of file counts as readable, which is
  // why callers still check that read() returned 1.
  return select(fd + 1, &fds, nullptr, nullptr, &tv) == 1;
}
}  // namespace

// ----------------------------------------------------------------- opening

void kv_serial_c::open_host(uint8_t port) {
  // Only a branch that succeeds sets io_mode, so a port keeps the io_mode it came in with when its
  // mode is "null", its device is empty or the open fails. Missing parameters fall back to mode
  // "null" and an empty device in the same way.
  kv_serial_t &u = s[port];
  const int n = port + 1;
  char path[32];
  snprintf(path, sizeof(path), "ports.serial.%d", n);
  kv_list_c *base = (kv_list_c *)SIM->get_param(path);
  kv_param_enum_c *mode_p = base ? SIM->get_param_enum("mode", base) : nullptr;
  kv_param_string_c *dev_p = base ? SIM->get_param_string("dev", base) : nullptr;
  const char *mode = mode_p ? mode_p->get_selected() : "null";
  const char *dev = dev_p && dev_p->getptr() ? dev_p->getptr() : "";

  if (!strcmp(mode, "file")) {
    if (dev[0]) {
      u.output = fopen(dev, "wb");
      if (u.output)
        u.io_mode = KV_SER_IO_FILE;
      else
        panic("com%d: could not create output file '%s': %s", n, dev, strerror(errno));
    }
  } else if (!strcmp(mode, "term")) {
    if (dev[0]) {
      // O_NONBLOCK keeps open() and later reads from stalling the emulator when the line is
      // silent.
      int fd = open(dev, O_RDWR | O_NONBLOCK);
      if (fd < 0) {
        panic("open of com%d (%s) failed", n, dev);
      } else if (tcgetattr(fd, &u.term_orig) != 0) {
        panic("com%d: %s is not a terminal", n, dev);
        close(fd);
      } else {
        // The descriptor is stored only once term_orig holds the terminal's real settings, because
        // close_host writes term_orig back to any descriptor it finds here.
        u.tty_id = fd;
        u.io_mode = KV_SER_IO_TERM;
        ldebug("com%d tty_id: %d", n, u.tty_id);
        // Clearing the input, output and local flags turns off echo, line editing, signal keys and
        // newline translation, so bytes pass through unchanged. CREAD enables the receiver and
        // CLOCAL ignores the modem control lines.
        u.term_new = u.term_orig;
        u.term_new.c_iflag = 0;
        u.term_new.c_oflag = 0;
        u.term_new.c_lflag = 0;
        u.term_new.c_cflag = CS8 | CREAD | CLOCAL;
        u.term_new.c_cc[VMIN] = 1;
        u.term_new.c_cc[VTIME] = 0;
        // TCSAFLUSH also discards input that arrived before the switch, so the guest doesn't see
        // it.
        tcsetattr(fd, TCSAFLUSH, &u.term_new);
      }
    }
  } else if (!strcmp(mode, "raw")) {
    panic("raw serial support not present");
  } else if (!strcmp(mode, "mouse")) {
    u.io_mode = KV_SER_IO_MOUSE;
    // There is one mouse_port for the whole device, so if several ports select the mouse, the last
    // one opened receives the motion.
    mouse_port = port;
    kv_param_enum_c *type = SIM->get_param_enum("keyboard_mouse.mouse.type");
    mouse_type = type ? (int32_t)type->get() : KV_MOUSE_TYPE_NONE;
  } else if (!strncmp(mode, "socket", 6)) {
    open_socket(port, mode, dev);
  } else if (!strncmp(mode, "pipe", 4)) {
    // A pipe mode without a device name is accepted quietly and leaves the port unconnected.
    if (dev[0]) panic("support for serial mode '%s' not available", mode);
  } else if (!strcmp(mode, "null")) {
    // Unconnected.
  } else {
    panic("unknown serial i/o mode '%s'", mode);
  }
}

// Socket modes: "dev" is host:port. A port or host that cannot be used
// leaves the UART unconnected and start-up goes on.
void kv_serial_c::open_socket(uint8_t port, const char *mode, const char *dev) {
  // Every early return comes before io_mode is set, so a failed attempt leaves the port's mode as
  // it was. The socket is created only after the address has been resolved, which means the first
  // error paths have nothing to close.
  kv_serial_t &u = s[port];
  const int n = port + 1;
  // Only the exact name "socket-server" listens; any other mode that starts with "socket" connects
  // as a client.
  const bool server = !strcmp(mode, "socket-server");
  u.socket_id = -1;
  char host[520];
  snprintf(host, sizeof(host), "%s", dev);
  // Splits at the first colon: "localhost:4000" becomes host "localhost" and port 4000.
  char *colon = strchr(host, ':');
  if (!colon) {
    panic("com%d: inet address is wrong (%s)", n, dev);
    return;
  }
  *colon = 0;
  int tcp_port = atoi(colon + 1);
  struct hostent *hp = gethostbyname(host);
  if (!hp || !hp->h_addr_list[0]) {
    panic("com%d: gethostbyname failed (%s)", n, host);
    return;
  }
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof(addr));
  addr.sin_family = (sa_family_t)hp->h_addrtype;
  // The copy is capped at the four bytes of sin_addr, so a longer address from the resolver cannot
  // overrun it.
  memcpy(&addr.sin_addr, hp->h_addr_list[0],
         (size_t)hp->h_length < sizeof(addr.sin_addr) ? (size_t)hp->h_length
                                                     : sizeof(addr.sin_addr));
  addr.sin_port = htons((uint16_t)tcp_port);
  char ip[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof(ip));

  int sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) {
    panic("com%d: socket() failed", n);
    return;
  }
  if (!server) {
    if (connect(sock, (struct sockaddr *)&addr, sizeof(addr)) < 0) {
      close(sock);
      // A refused connection is only logged, unlike the other failures here, which go through
      // panic().
      info("com%d: connect() failed (host:%s, port:%d)", n, host, tcp_port);
      return;
    }
    u.socket_id = sock;
  } else {
    if (bind(sock, (struct sockaddr *)&addr, sizeof(addr)) < 0 || listen(sock, 4096) < 0) {
      close(sock);
      panic("com%d: bind() or listen() failed (host:%s, port:%d)", n, host, tcp_port);
      return;
    }
    info("com%d: waiting for client to connect (host:%s, port:%d)", n, host, tcp_port);
    // accept() blocks, so start-up waits here until a client connects.
    int conn = accept(sock, nullptr, nullptr);
    // The listening socket is closed after the first accept, so each port serves one client and a
    // later one cannot take its place.
    close(sock);
    if (conn < 0) {
      panic("com%d: accept() failed (host:%s, port:%d)", n, host, tcp_port);
      u.socket_id = conn;
      return;
    }
    u.socket_id = conn;
  }
  u.io_mode = KV_SER_IO_SOCKET;
  if (u.socket_id > 0)
    info("com%d - inet %s - socket_id: %d, ip:%s, port:%d", n, server ? "server" : "client",
         u.socket_id, ip, tcp_port);
}

// The terminal gets its settings back and its descriptor closed: a restore
// builds the machine again in this process and would open it once more.
void kv_serial_c::close_host(uint8_t port) {
  // Each handle is reset after it is closed, so a second call does nothing. io_mode stays as it
  // is; transmit and rx_timer test the handle itself before using it.
  kv_serial_t &u = s[port];
  switch (u.io_mode) {
    case KV_SER_IO_TERM:
      if (u.tty_id >= 0) {
        // The settings must go back while the descriptor is still open.
        tcsetattr(u.tty_id, TCSAFLUSH, &u.term_orig);
        close(u.tty_id);
        u.tty_id = -1;
      }
      break;
    case KV_SER_IO_SOCKET:
      if (u.socket_id >= 0) {
        close(u.socket_id);
        u.socket_id = -1;
      }
      break;
    case KV_SER_IO_FILE:
      if (u.output) {
        fclose(u.output);
        u.output = nullptr;
      }
      break;
  }
}

// ------------------------------------------------------- transmit and poll

void kv_serial_c::transmit(uint8_t port, uint8_t byte) {
  kv_serial_t &u = s[port];
  switch (u.io_mode) {
    case KV_SER_IO_FILE:
      if (u.output) {
        fputc(byte, u.output);
        // Flushing after every byte keeps the file current even if the emulator stops abruptly.
        fflush(u.output);
      }
      break;
    case KV_SER_IO_TERM:
      ldebug("com%d: write: '%c'", port + 1, byte);
      if (u.tty_id >= 0 && ::write(u.tty_id, &byte, 1) != 1) {
        // Write errors are ignored.
      }
      break;
    case KV_SER_IO_MOUSE:
      info("com%d: write to mouse ignored: 0x%02x", port + 1, byte);
      break;
    case KV_SER_IO_SOCKET:
      // A peer that has gone must not end the emulator by SIGPIPE.
      if (u.socket_id >= 0 && send(u.socket_id, &byte, 1, MSG_NOSIGNAL) != 1) {
        // Write errors are ignored.
      }
      break;
    default:
      break;
  }
}

void kv_serial_c::rx_timer_handler(void *this_ptr) {
  static_cast<kv_serial_c *>(this_ptr)->rx_timer();
}

void kv_serial_c::rx_timer() {
  // All ports share this callback, so the port is found from the timer that fired.
  uint8_t port = (uint8_t)port_of_timer(&kv_serial_t::rx_timer_index);
  kv_serial_t &u = s[port];
  const int n = port + 1;
  // Very slow rates give fewer than one character per second: poll once a
  // second then, rather than divide by zero.
  int32_t cps = u.baudrate / (u.line_cntl.wordlen_sel + 5);
  // Example: 9600 baud with wordlen_sel 3 gives 9600 / 8 = 1200 characters a second, hence
  // one_char = 833 and quarter = 208 microseconds.
  if (cps < 1) cps = 1;
  const uint32_t one_char = (uint32_t)(1000000.0 / cps);
  const uint32_t quarter = (uint32_t)(1000000.0 / (cps * 4.0));
  const bool fifo = u.fifo_cntl.enable != 0;
  const uint32_t empty = fifo ? one_char : KV_SER_IDLE_USEC;
  uint32_t period = empty;
  bool got = false;
  uint8_t byte = 0;

  // A full receive FIFO takes nothing more from the host side: the bytes
  // wait there until the guest makes room, rather than overflow and vanish.
  const bool fifo_full = fifo && u.rx_fifo_end >= KV_SERIAL_FIFO_SIZE;

  if (u.io_mode == KV_SER_IO_TERM) {
    if (u.tty_id < 0) {
      period = fifo ? one_char : (u.line_status.rxdata_ready ? quarter : KV_SER_IDLE_USEC);
    } else if (u.line_status.rxdata_ready && !fifo) {
      // Without the FIFO there is room for one byte. While the guest has not read it, nothing is
      // taken from the host, and the short period notices soon after it has.
      period = quarter;
    } else if (fifo_full) {
      period = one_char;
    } else if (readable(u.tty_id)) {
      got = ::read(u.tty_id, &byte, 1) == 1;
      if (got) ldebug("com%d: read: '%c'", n, byte);
      period = one_char;
    }
  } else if (u.line_status.rxdata_ready && !fifo) {
    period = quarter;
  } else if (u.line_status.rxdata_ready && u.io_mode != KV_SER_IO_MOUSE) {
    // With the FIFO on, a socket is not read while received data is still pending; its bytes wait
    // in the kernel's buffer.
    period = one_char;
  } else if (u.io_mode == KV_SER_IO_MOUSE) {
    if (mouse_internal_buffer.num_elements > 0 && !fifo_full) {
      byte = mouse_internal_buffer.buffer[mouse_internal_buffer.head];
      mouse_internal_buffer.num_elements--;
      mouse_internal_buffer.head = (mouse_internal_buffer.head + 1) % KV_SER_MOUSE_BUFF_SIZE;
      got = true;
      period = one_char;
    }
  } else if (u.io_mode == KV_SER_IO_SOCKET) {
    if (u.socket_id >= 0 && readable(u.socket_id)) {
      got = ::read(u.socket_id, &byte, 1) == 1;
      if (got) info(" -- COM %d : read byte [%d]", n, byte);
      period = one_char;
    }
  }
  // Null and file modes never receive: a poll every character time would
  // only cost the machine time, so theirs runs at the idle period.
  if (u.io_mode == KV_SER_IO_NULL || u.io_mode == KV_SER_IO_FILE) period = KV_SER_IDLE_USEC;
  // Host bytes stay out of the receiver while the guest has the UART in local loopback.
  if (got && !u.modem_cntl.local_loopback) rx_fifo_enq(port, byte);
  // Every path reaches this line, since each run sets the delay to the next one.
  kv_pc_system.activate_timer(u.rx_timer_index, period, 0);
}

// -------------------------------------------------------------- the mouse

void kv_serial_c::mouse_handshake(uint8_t port, uint32_t dtr, uint32_t rts) {
  // Works only with wordlen_sel 2 or 3, that is 7 or 8 data bits. Detection takes two steps: DTR
  // without RTS sets detect_mouse to 1, then RTS joining DTR moves it to 2, the one state
  // mouse_identify acts on.
  if (s[port].line_cntl.wordlen_sel != 2 && s[port].line_cntl.wordlen_sel != 3) return;
  if (dtr && !rts)
    detect_mouse = 1;
  else if (dtr && rts && detect_mouse == 1)
    detect_mouse = 2;
}

// The identification replaces whatever the ring held.
void kv_serial_c::mouse_identify() {
  if (detect_mouse != 2) return;
  mouse_internal_buffer.head = 0;
  mouse_internal_buffer.num_elements = 0;
  if (mouse_type == KV_MOUSE_TYPE_SERIAL || mouse_type == KV_MOUSE_TYPE_SERIAL_MSYS) {
    mouse_internal_buffer.buffer[0] = 'M';
    mouse_internal_buffer.num_elements = 1;
  } else if (mouse_type == KV_MOUSE_TYPE_SERIAL_WHEEL) {
    static const uint8_t id[6] = {0x4D, 0x5A, 0x40, 0x00, 0x00, 0x00};
    memcpy(mouse_internal_buffer.buffer, id, sizeof(id));
    mouse_internal_buffer.num_elements = sizeof(id);
  }
  // Back to 0, so the identification is sent once per handshake and a new one needs both steps
  // again.
  detect_mouse = 0;
}

void kv_serial_c::mouse_enq_static(void *dev, int delta_x, int delta_y, int delta_z,
                                   unsigned button_state) {
  static_cast<kv_serial_c *>(dev)->mouse_enq(delta_x, delta_y, delta_z, button_state);
}

namespace {
int clamp8(int v) { return v > 127 ? 127 : (v < -128 ? -128 : v); }

// Takes at most one packet's worth (-128..127) out of the accumulated motion.
int take(int32_t &delayed) {
  // What exceeds one packet stays in the accumulator for later calls: 300 yields 127, then 127,
  // then 46.
  int v = delayed;
  if (v > 127) {
    delayed = v - 127;
    return 127;
  }
  if (v < -128) {
    delayed = v + 128;
    return -128;
  }
  delayed = 0;
  return v;
}
}  // namespace

void kv_serial_c::mouse_enq(int delta_x, int delta_y, int delta_z, unsigned button_state) {
  if (mouse_port < 0) {
    error("mouse not connected to a serial port");
    return;
  }
  const kv_serial_t &u = s[mouse_port];
  // Motion that arrives while the guest holds DTR or RTS low is dropped, not accumulated.
  if (!u.modem_cntl.dtr || !u.modem_cntl.rts) return;
  // Larger moves are halved, but a move of 1 is kept, since 1 / 2 would round to 0 and slow motion
  // would be lost.
  if (delta_x > 1 || delta_x < -1) delta_x /= 2;
  if (delta_y > 1 || delta_y < -1) delta_y /= 2;
  mouse_delayed_dz = delta_z;
  // Accumulated in 64 bits of headroom: many deferred events must not wrap.
  int64_t dx = (int64_t)mouse_delayed_dx + clamp8(delta_x);
  // Y is subtracted, so the accumulator holds it with the opposite sign from the host's delta.
  int64_t dy = (int64_t)mouse_delayed_dy - clamp8(delta_y);
  mouse_delayed_dx = (int32_t)(dx > INT32_MAX ? INT32_MAX : (dx < INT32_MIN ? INT32_MIN : dx));
  mouse_delayed_dy = (int32_t)(dy > INT32_MAX ? INT32_MAX : (dy < INT32_MIN ? INT32_MIN : dy));
  // The longest packet is 5 bytes, and 43 + 5 = 48 just fills the ring, so a packet is queued
  // whole or not at all. The motion was added above and goes out with a later event.
  if (mouse_internal_buffer.num_elements > 43) return;

  const int x = take(mouse_delayed_dx), y = take(mouse_delayed_dy);
  const bool left = button_state & 1, right = button_state & 2, middle = button_state & 4;
  uint8_t packet[5];
  int len;
  if (mouse_type == KV_MOUSE_TYPE_SERIAL_MSYS) {
    // Button bits are inverted here, a set bit meaning released: 0x87 with no button down, 0x83
    // with only the left one.
    packet[0] = (uint8_t)(0x80 | (left ? 0 : 0x04) | (middle ? 0 : 0x02) | (right ? 0 : 0x01));
    packet[1] = (uint8_t)(int8_t)(x / 2);
    // Negating cancels the sign flip made when Y was accumulated. Halving keeps the result in a
    // signed byte, -128 giving 64.
    packet[2] = (uint8_t)(int8_t)(-(y / 2));
    packet[3] = 0;
    packet[4] = 0;
    len = 5;
  } else {
    const uint8_t bx = (uint8_t)x, by = (uint8_t)y;
    // The top two bits of each delta travel in the first byte and the low six in the next two.
    // With no buttons, x = -3 (0xFD) and y = 5 give 0x43, 0x3D, 0x05.
    packet[0] = (uint8_t)(0x40 | (left ? 0x20 : 0) | (right ? 0x10 : 0) | ((by >> 6) & 3) << 2 |
                          ((bx >> 6) & 3));
    packet[1] = bx & 0x3F;
    packet[2] = by & 0x3F;
    // Negated in unsigned arithmetic: any host delta, INT_MIN too.
    packet[3] = (uint8_t)((0u - (uint32_t)mouse_delayed_dz) & 0x0F) | (middle ? 0x10 : 0);
    // The fourth byte, with wheel and middle button, is queued only for the wheel type; other
    // types here send three bytes.
    len = mouse_type == KV_MOUSE_TYPE_SERIAL_WHEEL ? 4 : 3;
  }
  for (int k = 0; k < len; k++) {
    // Writes begin just past the last queued byte and wrap at the end of the ring, while rx_timer
    // takes bytes from head.
    int at = (mouse_internal_buffer.head + mouse_internal_buffer.num_elements) % KV_SER_MOUSE_BUFF_SIZE;
    mouse_internal_buffer.buffer[at] = packet[k];
    mouse_internal_buffer.num_elements++;
  }
}
