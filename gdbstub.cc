// The remote debugger stub. Single-threaded and blocking: while it waits for
// a packet the guest stands still; while the guest runs, the main loop asks
// kv_gdbstub_check after every instruction, and the check looks at the
// socket every 500 calls for the debugger's interrupt byte.
#include "gdbstub.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "core/sal/kavro/kavro_hooks.h"
#include "cpu/cpu.h"
#include "cpu/icache.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "iodev/iodev.h"
#include "kv_main.h"
#include "logio.h"
#include "memory/memory.h"
#include "pc_system.h"

namespace {

const int KV_GDB_BREAKPOINTS = 255;
// Incoming packets and the memory of one "m" or "M": what the debugger is
// told with PacketSize.
const int KV_GDB_PACKET = 256;
const unsigned KV_GDB_MEM = 256;
const int KV_GDB_REPLY = 1032;

logfunctions *gdbstublog = nullptr;
kv_list_c *gdbstub_list = nullptr;
int listen_socket_fd = -1;
int socket_fd = -1;
char buf[4096];
int bufptr = 0;
uint64_t breakpoints[KV_GDB_BREAKPOINTS];
// Per slot: set by "Z1", a breakpoint the debugger does not expect to have
// executed.
bool breakpoint_hw[KV_GDB_BREAKPOINTS];
int nr_breakpoints = 0;
int stub_trace_flag = 0;
int instr_count = 0;
uint64_t saved_eip = 0;
int last_stop_reason = GDBSTUB_STOP_NO_REASON;
bool kv_enter_gdbstub = false;

// The connection is gone (a read gave nothing, a send failed): the session
// ends instead of reading a dead socket for ever.
bool connection_closed = false;
// The debugger closed its end while the guest runs (after "D"): nothing
// more can arrive, so the check stops looking.
bool peer_gone = false;
// The last stop was a continue's at a software breakpoint of the table and
// RIP is still the one the processor stopped with: "g" shows it plus one,
// as after a one-byte trap instruction. Hardware breakpoints and steps show
// the true address, which is what the debugger expects of them.
bool rip_after_int3 = false;

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char hexchars[] = "0123456789abcdef";

// ------------------------------------------------------------ the socket

bool get_char(int *c) {
  for (;;) {
    unsigned char ch;
    ssize_t n = recv(socket_fd, &ch, 1, 0);
    if (n == 1) {
      *c = ch;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    connection_closed = true;
    return false;
  }
}

void flush_debug_buffer() {
  const char *p = buf;
  int left = bufptr;
  bufptr = 0;
  while (left > 0 && !connection_closed) {
    // No SIGPIPE: a debugger that has gone ends the session, not kavro.
    ssize_t n = send(socket_fd, p, (size_t)left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      gdbstublog->error("error on debug socket: %m");
      connection_closed = true;
      return;
    }
    p += n;
    left -= (int)n;
  }
}

void put_debug_char(char ch) {
  if (bufptr == (int)sizeof(buf)) flush_debug_buffer();
  buf[bufptr++] = ch;
}

// One packet into buffer, NUL-terminated. 1: a packet to serve; 0: longer
// than the buffer, acknowledged but to be refused; -1: the connection is
// gone.
int get_packet(char *buffer, int size) {
  for (;;) {
    int ch;
    do {
      if (!get_char(&ch)) return -1;
    } while (ch != '$');
    unsigned sum = 0;
    int count = 0;
    bool overlong = false;
    for (;;) {
      if (!get_char(&ch)) return -1;
      if (ch == '#') break;
      sum = (sum + (unsigned)ch) & 0xFF;
      if (count < size - 1)
        buffer[count++] = (char)ch;
      else
        overlong = true;
    }
    buffer[count] = 0;
    int hi, lo;
    if (!get_char(&hi) || !get_char(&lo)) return -1;
    const int h = hex_value(hi), l = hex_value(lo);
    if (h < 0 || l < 0 || (unsigned)(h << 4 | l) != sum) {
      gdbstublog->info("Bad checksum");
      put_debug_char('-');
      flush_debug_buffer();
      if (connection_closed) return -1;
      continue;
    }
    put_debug_char('+');
    if (!overlong && count >= 3 && buffer[2] == ':') {
      put_debug_char(buffer[0]);
      put_debug_char(buffer[1]);
      memmove(buffer, buffer + 3, (size_t)count - 2);
    }
    flush_debug_buffer();
    if (connection_closed) return -1;
    gdbstublog->ldebug("get_buffer '%s'", buffer);
    return overlong ? 0 : 1;
  }
}

// Sends "$text#sum" until the debugger acknowledges it; false when the
// connection is gone.
bool put_reply(const char *text) {
  gdbstublog->ldebug("put_buffer '%s'", text);
  for (;;) {
    unsigned sum = 0;
    put_debug_char('$');
    for (const char *p = text; *p; p++) {
      put_debug_char(*p);
      sum = (sum + (unsigned char)*p) & 0xFF;
    }
    put_debug_char('#');
    put_debug_char(hexchars[sum >> 4]);
    put_debug_char(hexchars[sum & 0xF]);
    flush_debug_buffer();
    int ch;
    if (connection_closed || !get_char(&ch)) return false;
    if (ch == '+') return true;
  }
}

// ---------------------------------------------------------- parsing

// A hexadecimal number of at most 16 digits at *p; false when there is none.
bool parse_hex(const char **p, uint64_t *value) {
  uint64_t v = 0;
  int digits = 0;
  for (; hex_value(**p) >= 0; (*p)++, digits++) {
    if (digits == 16) return false;
    v = v << 4 | (uint64_t)hex_value(**p);
  }
  *value = v;
  return digits > 0;
}

// len bytes of hex pairs at p into out; false on a short or bad pair.
bool parse_bytes(const char *p, uint8_t *out, unsigned len) {
  for (unsigned i = 0; i < len; i++) {
    const int h = hex_value(p[2 * i]), l = h < 0 ? -1 : hex_value(p[2 * i + 1]);
    if (h < 0 || l < 0) return false;
    out[i] = (uint8_t)(h << 4 | l);
  }
  return true;
}

void mem_to_hex(const uint8_t *mem, unsigned len, char *out) {
  for (unsigned i = 0; i < len; i++) {
    *out++ = hexchars[mem[i] >> 4];
    *out++ = hexchars[mem[i] & 0xF];
  }
  *out = 0;
}

void value_to_hex(uint64_t v, unsigned bytes, char **out) {
  for (unsigned i = 0; i < bytes; i++, v >>= 8) {
    *(*out)++ = hexchars[(v >> 4) & 0xF];
    *(*out)++ = hexchars[v & 0xF];
  }
  **out = 0;
}

// -------------------------------------------------------- guest memory

// Guest linear memory, one 4 KiB page at a time; false when a page does not
// translate. Code that a write touches is dropped from the decoded-
// instruction cache, so patched code runs as patched.
bool access_linear(uint64_t laddr, unsigned len, bool write, uint8_t *data) {
  while (len > 0) {
    unsigned piece = 0x1000 - (unsigned)(laddr & 0xFFF);
    if (piece > len) piece = len;
    kv_phy_address phy;
    if (!kv_cpu_c::dbg_xlate_linear2phy(laddr, &phy, false)) return false;
    if (write) {
      if (!kv_mem.dbg_set_mem(phy, piece, data)) return false;
      const unsigned first = (unsigned)(phy >> 7) & 31, last = (unsigned)((phy + piece - 1) >> 7) & 31;
      const uint32_t mask = (last == 31 ? 0xFFFFFFFFu : (2u << last) - 1) & ~((1u << first) - 1);
      uint32_t *stamp = kv_page_write_stamp(phy);
      if (*stamp & mask) {
        handleSMC(phy, mask);
        *stamp &= ~mask;
      }
    } else if (!kv_mem.dbg_fetch_mem(&kv_cpu, phy, piece, data)) {
      return false;
    }
    laddr += piece;
    data += piece;
    len -= piece;
  }
  return true;
}

// ---------------------------------------------------------- breakpoints

void insert_breakpoint(uint64_t addr, bool hw) {
  for (int i = 0; i < KV_GDB_BREAKPOINTS; i++) {
    if (breakpoints[i] == 0) {
      gdbstublog->info("setting breakpoint at %llx", (unsigned long long)addr);
      breakpoints[i] = addr;
      breakpoint_hw[i] = hw;
      if (i >= nr_breakpoints) nr_breakpoints = i + 1;
      return;
    }
  }
  gdbstublog->info("No slot for breakpoint");
}

bool remove_breakpoint(uint64_t addr) {
  for (int i = 0; i < nr_breakpoints; i++) {
    if (breakpoints[i] == addr) {
      gdbstublog->info("Removing breakpoint at %llx", (unsigned long long)addr);
      breakpoints[i] = 0;
      return true;
    }
  }
  return false;
}

// ------------------------------------------------------------ running

void refresh_display() {
  kv_devices.pluginVgaDevice->trigger_timer(kv_devices.pluginVgaDevice);
}

void set_rip(uint64_t v) {
  kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx = v;
  kv_cpu.eipPageWindowSize = 0;
  rip_after_int3 = false;
}

// The debugger's program counter lives in the address space of its memory
// reads, the linear one: in real and virtual-8086 mode that is CS base +
// IP, elsewhere the code segments this stub meets are flat.
bool segmented_pc() { return kv_cpu_c::real_mode() || kv_cpu_c::v8086_mode(); }

uint64_t pc_base() { return segmented_pc() ? kv_cpu.sregs[KV_SEG_REG_CS].cache.u.segment.base : 0; }

// The guest's run for "c" and "s"; kv_gdbstub_serve may stand in another.
void (*guest_runner)() = nullptr;

void run_guest() {
  rip_after_int3 = false;
  if (guest_runner)
    guest_runner();
  else
    kv_cpu_c::cpu_loop(0);
}

// The processor's register of each of GDB's first sixteen: RAX, RBX, RCX,
// RDX, RSI, RDI, RBP, RSP, then R8 to R15.
const int gdb_reg[16] = {KV_64BIT_REG_RAX, KV_64BIT_REG_RBX, KV_64BIT_REG_RCX, KV_64BIT_REG_RDX,
                         KV_64BIT_REG_RSI, KV_64BIT_REG_RDI, KV_64BIT_REG_RBP, KV_64BIT_REG_RSP,
                         8, 9, 10, 11, 12, 13, 14, 15};

// The GDB numbers of EFLAGS and of the first selector, and the segment
// register of each selector, in the order of the "g" block.
const uint64_t KV_GDB_EFLAGS = 17;
const uint64_t KV_GDB_SELECTORS = 18;
const int gdb_seg[6] = {KV_SEG_REG_CS, KV_SEG_REG_SS, KV_SEG_REG_DS,
                        KV_SEG_REG_ES, KV_SEG_REG_FS, KV_SEG_REG_GS};

// The "g" block: 17 registers of 8 bytes, EFLAGS and the six selectors of
// 4, least significant byte first.
void registers_to_hex(char *out) {
  for (int i = 0; i < 16; i++) value_to_hex(kv_cpu.gen_reg[gdb_reg[i]].rrx, 8, &out);
  uint64_t rip = kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx + pc_base();
  if (last_stop_reason == GDBSTUB_STOP_BREAKPOINT && rip_after_int3) rip++;
  value_to_hex(rip, 8, &out);
  value_to_hex(kv_cpu_c::force_flags(), 4, &out);
  for (int s : gdb_seg) value_to_hex(kv_cpu.sregs[s].selector.value, 4, &out);
}

// Whether MOV of value to segment register s would load without a fault,
// judged from the current descriptor tables with side-effect-free reads.
// On true the descriptor's accessed bit is already set, so that the load
// itself writes nothing.
bool selector_loads(unsigned s, uint16_t value) {
  if (kv_cpu_c::real_mode() || kv_cpu_c::v8086_mode()) return true;
  const unsigned cpl = kv_cpu_c::get_cpl(), rpl = value & 3;
  const bool stack = s == KV_SEG_REG_SS;
  if ((value & 0xFFFC) == 0) return !stack || (kv_cpu_c::long64_mode() && rpl == cpl && cpl != 3);
  uint64_t table = kv_cpu.gdtr.base;
  uint32_t limit = kv_cpu.gdtr.limit;
  if (value & 4) {
    if (!kv_cpu.ldtr.cache.valid) return false;
    table = kv_cpu.ldtr.cache.u.segment.base;
    limit = kv_cpu.ldtr.cache.u.segment.limit_scaled;
  }
  const uint32_t at = value & 0xFFF8u;
  uint8_t raw[8];
  if (limit < at + 7 || !access_linear(table + at, 8, false, raw)) return false;
  uint32_t dword[2] = {0, 0};
  for (int n = 7; n >= 0; n--) dword[n / 4] = dword[n / 4] << 8 | raw[n];
  kv_descriptor_t d;
  kv_cpu_c::parse_descriptor(dword[0], dword[1], &d);
  if (!d.valid || !d.segment || !d.p) return false;
  const bool code = (d.type & KV_SEGMENT_CODE) != 0;
  if (stack) {
    if (code || !(d.type & KV_SEGMENT_DATA_WRITE) || rpl != cpl || d.dpl != cpl) return false;
  } else {
    if (code && !(d.type & KV_SEGMENT_CODE_READ)) return false;
    const bool conforming = code && (d.type & KV_SEGMENT_CODE_CONFORMING);
    if (!conforming && (d.dpl < rpl || d.dpl < cpl)) return false;
  }
  raw[5] |= KV_SEGMENT_ACCESSED;
  return (d.type & KV_SEGMENT_ACCESSED) || access_linear(table + at + 5, 1, true, raw + 5);
}

// The register's write of "P"; false when it would fault. Numbers past the
// "g" block (the x87 registers of the description, or one that some ABI of
// GDB's adds) hold no state here: they are accepted and dropped.
bool write_register(uint64_t n, uint64_t v) {
  if (n < 16) {
    kv_cpu.gen_reg[gdb_reg[n]].rrx = v;
  } else if (n == 16) {
    set_rip(segmented_pc() ? (v - pc_base()) & 0xFFFFFFFFu : v);
  } else if (n == KV_GDB_EFLAGS) {
    kv_cpu_c::writeEFlags((uint32_t)v, 0xFFFFFFFFu);
  } else if (n < KV_GDB_SELECTORS + 6) {
    const unsigned s = (unsigned)gdb_seg[n - KV_GDB_SELECTORS];
    const uint16_t value = (uint16_t)v;
    if (v > 0xFFFF) return false;
    if (value == kv_cpu.sregs[s].selector.value) return true;
    // MOV cannot load CS; outside real and virtual-8086 mode a new CS
    // needs a far transfer's checks, which the debugger does not make.
    if (s == KV_SEG_REG_CS && !segmented_pc()) return false;
    if (!selector_loads(s, value)) return false;
    // The checks above leave nothing for the load to refuse; should it
    // fault all the same, the fault is the guest's, as after a MOV, and
    // the debugger is told the write failed.
    jmp_buf saved;
    memcpy(saved, kv_cpu.jmp_buf_env, sizeof(saved));
    const unsigned armed = kv_cpu.jmp_buf_armed;
    volatile bool done = false;
    if (setjmp(kv_cpu.jmp_buf_env) == 0) {
      kv_cpu.jmp_buf_armed = 1;
      kv_cpu_c::load_seg_reg(&kv_cpu.sregs[s], value);
      done = true;
    }
    memcpy(kv_cpu.jmp_buf_env, saved, sizeof(saved));
    kv_cpu.jmp_buf_armed = armed;
    if (s == KV_SEG_REG_CS) kv_cpu.eipPageWindowSize = 0;
    return done;
  }
  return true;
}

// The target description: a 64-bit processor whose first registers are the
// "g" block, so that GDB reads the block right whatever file it was given
// and in every processor mode. GDB's x86-64 support wants the x87
// registers in the core feature; they are not in the block and show as
// unavailable.
const char target_xml[] =
    "<?xml version=\"1.0\"?><target version=\"1.0\">"
    "<architecture>i386:x86-64</architecture><compatible>i386</compatible>"
    "<feature name=\"org.gnu.gdb.i386.core\">"
    "<flags id=\"i386_eflags\" size=\"4\">"
    "<field name=\"CF\" start=\"0\" end=\"0\"/><field name=\"\" start=\"1\" end=\"1\"/>"
    "<field name=\"PF\" start=\"2\" end=\"2\"/><field name=\"AF\" start=\"4\" end=\"4\"/>"
    "<field name=\"ZF\" start=\"6\" end=\"6\"/><field name=\"SF\" start=\"7\" end=\"7\"/>"
    "<field name=\"TF\" start=\"8\" end=\"8\"/><field name=\"IF\" start=\"9\" end=\"9\"/>"
    "<field name=\"DF\" start=\"10\" end=\"10\"/><field name=\"OF\" start=\"11\" end=\"11\"/>"
    "<field name=\"NT\" start=\"14\" end=\"14\"/><field name=\"RF\" start=\"16\" end=\"16\"/>"
    "<field name=\"VM\" start=\"17\" end=\"17\"/><field name=\"AC\" start=\"18\" end=\"18\"/>"
    "<field name=\"VIF\" start=\"19\" end=\"19\"/><field name=\"VIP\" start=\"20\" end=\"20\"/>"
    "<field name=\"ID\" start=\"21\" end=\"21\"/></flags>"
    "<reg name=\"rax\" bitsize=\"64\" type=\"int64\"/><reg name=\"rbx\" bitsize=\"64\" type=\"int64\"/>"
    "<reg name=\"rcx\" bitsize=\"64\" type=\"int64\"/><reg name=\"rdx\" bitsize=\"64\" type=\"int64\"/>"
    "<reg name=\"rsi\" bitsize=\"64\" type=\"int64\"/><reg name=\"rdi\" bitsize=\"64\" type=\"int64\"/>"
    "<reg name=\"rbp\" bitsize=\"64\" type=\"data_ptr\"/><reg name=\"rsp\" bitsize=\"64\" type=\"data_ptr\"/>"
    "<reg name=\"r8\" bitsize=\"64\" type=\"int64\"/><reg name=\"r9\" bitsize=\"64\" type=\"int64\"/>"
    "<reg name=\"r10\" bitsize=\"64\" type=\"int64\"/><reg name=\"r11\" bitsize=\"64\" type=\"int64\"/>"
    "<reg name=\"r12\" bitsize=\"64\" type=\"int64\"/><reg name=\"r13\" bitsize=\"64\" type=\"int64\"/>"
    "<reg name=\"r14\" bitsize=\"64\" type=\"int64\"/><reg name=\"r15\" bitsize=\"64\" type=\"int64\"/>"
    "<reg name=\"rip\" bitsize=\"64\" type=\"code_ptr\"/>"
    "<reg name=\"eflags\" bitsize=\"32\" type=\"i386_eflags\"/>"
    "<reg name=\"cs\" bitsize=\"32\" type=\"int32\"/><reg name=\"ss\" bitsize=\"32\" type=\"int32\"/>"
    "<reg name=\"ds\" bitsize=\"32\" type=\"int32\"/><reg name=\"es\" bitsize=\"32\" type=\"int32\"/>"
    "<reg name=\"fs\" bitsize=\"32\" type=\"int32\"/><reg name=\"gs\" bitsize=\"32\" type=\"int32\"/>"
    "<reg name=\"st0\" bitsize=\"80\" type=\"i387_ext\"/><reg name=\"st1\" bitsize=\"80\" type=\"i387_ext\"/>"
    "<reg name=\"st2\" bitsize=\"80\" type=\"i387_ext\"/><reg name=\"st3\" bitsize=\"80\" type=\"i387_ext\"/>"
    "<reg name=\"st4\" bitsize=\"80\" type=\"i387_ext\"/><reg name=\"st5\" bitsize=\"80\" type=\"i387_ext\"/>"
    "<reg name=\"st6\" bitsize=\"80\" type=\"i387_ext\"/><reg name=\"st7\" bitsize=\"80\" type=\"i387_ext\"/>"
    "<reg name=\"fctrl\" bitsize=\"32\" type=\"int\" group=\"float\"/>"
    "<reg name=\"fstat\" bitsize=\"32\" type=\"int\" group=\"float\"/>"
    "<reg name=\"ftag\" bitsize=\"32\" type=\"int\" group=\"float\"/>"
    "<reg name=\"fiseg\" bitsize=\"32\" type=\"int\" group=\"float\"/>"
    "<reg name=\"fioff\" bitsize=\"32\" type=\"int\" group=\"float\"/>"
    "<reg name=\"foseg\" bitsize=\"32\" type=\"int\" group=\"float\"/>"
    "<reg name=\"fooff\" bitsize=\"32\" type=\"int\" group=\"float\"/>"
    "<reg name=\"fop\" bitsize=\"32\" type=\"int\" group=\"float\"/>"
    "</feature></target>";

// The reply to "qXfer:features:read:target.xml:offset,length": "m" and a
// piece of the description, "l" with the last piece; "E00" for any other
// object or a bad request.
void read_feature(const char *request, char *out, size_t size) {
  static const char prefix[] = "qXfer:features:read:target.xml:";
  const char *p = request + sizeof(prefix) - 1;
  uint64_t offset = 0, length = 0;
  if (strncmp(request, prefix, sizeof(prefix) - 1) || !parse_hex(&p, &offset) || *p++ != ',' ||
      !parse_hex(&p, &length) || *p) {
    snprintf(out, size, "E00");
    return;
  }
  const uint64_t total = sizeof(target_xml) - 1;
  if (offset > total) offset = total;
  if (length > size - 2) length = size - 2;
  const uint64_t n = total - offset < length ? total - offset : length;
  out[0] = offset + n == total ? 'l' : 'm';
  memcpy(out + 1, target_xml + offset, (size_t)n);
  out[1 + n] = 0;
}

enum serve_end_t { KV_GDB_DETACHED, KV_GDB_CLOSED };

// Serves packets until the debugger detaches or the connection goes.
serve_end_t debug_loop() {
  char buffer[KV_GDB_PACKET];
  char obuf[KV_GDB_REPLY];
  uint8_t mem[KV_GDB_MEM];
  for (;;) {
    const int got = get_packet(buffer, sizeof(buffer));
    if (got < 0) return KV_GDB_CLOSED;
    const char *reply = "";
    obuf[0] = 0;
    const char *p = buffer + 1;
    uint64_t a = 0, b = 0, c = 0;
    if (got == 0) {
      reply = "Eff";
    } else {
      switch (buffer[0]) {
        case '?':
          reply = "S05";
          break;
        case 'D':
          gdbstublog->info("Debugger detached");
          if (!put_reply("OK")) return KV_GDB_CLOSED;
          return KV_GDB_DETACHED;
        case 'H':
          reply = buffer[1] == 'c' || buffer[1] == 'g' ? "OK" : "Eff";
          break;
        case 'g':
          registers_to_hex(obuf);
          reply = obuf;
          break;
        case 'P': {
          reply = "Eff";
          if (!parse_hex(&p, &a) || *p++ != '=') break;
          const size_t digits = strlen(p);
          if (digits == 0 || digits % 2 || digits > 16 || !parse_bytes(p, mem, (unsigned)digits / 2))
            break;
          uint64_t v = 0;
          for (size_t i = digits / 2; i-- > 0;) v = v << 8 | mem[i];
          gdbstublog->info("reg %d set to %llx", (int)a, (unsigned long long)v);
          reply = write_register(a, v) ? "OK" : "Eff";
          break;
        }
        case 'm':
          reply = "Eff";
          if (!parse_hex(&p, &a) || *p++ != ',' || !parse_hex(&p, &b) || *p || b > KV_GDB_MEM)
            break;
          gdbstublog->info("addr %llx len %x", (unsigned long long)a, (unsigned)b);
          if (!access_linear(a, (unsigned)b, false, mem)) break;
          mem_to_hex(mem, (unsigned)b, obuf);
          reply = obuf;
          break;
        case 'M': {
          reply = "Eff";
          if (!parse_hex(&p, &a) || *p++ != ',' || !parse_hex(&p, &b) || *p++ != ':' ||
              b > KV_GDB_MEM || strlen(p) < 2 * b || !parse_bytes(p, mem, (unsigned)b))
            break;
          // The breakpoint bookkeeping of the old one-byte convention, and
          // the byte written as well.
          if (b == 1 && mem[0] == 0xCC)
            insert_breakpoint(a, false);
          else if (b == 1)
            remove_breakpoint(a);
          if (access_linear(a, (unsigned)b, true, mem)) reply = "OK";
          break;
        }
        case 'Z':
        case 'z': {
          reply = "Eff";
          if (!parse_hex(&p, &c) || *p++ != ',' || !parse_hex(&p, &a) || *p++ != ',' ||
              !parse_hex(&p, &b) || *p)
            break;
          if (c >= 2) {
            reply = "";
            break;
          }
          // One slot per byte: a range wider than the table is refused.
          if (b > (uint64_t)KV_GDB_BREAKPOINTS) break;
          for (uint64_t i = 0; i < b; i++) {
            if (buffer[0] == 'Z')
              insert_breakpoint(a + i, c == 1);
            else
              remove_breakpoint(a + i);
          }
          reply = "OK";
          break;
        }
        case 'c': {
          const bool at = buffer[1] != 0;
          if (at) {
            if (!parse_hex(&p, &a) || *p) {
              reply = "Eff";
              break;
            }
            gdbstublog->info("continuing at %llx", (unsigned long long)a);
            saved_eip = kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx;
            set_rip(a);
          }
          stub_trace_flag = 0;
          run_guest();
          refresh_display();
          if (at) set_rip(saved_eip);
          gdbstublog->info("stopped with %x", last_stop_reason);
          reply = last_stop_reason == GDBSTUB_STOP_BREAKPOINT ||
                          last_stop_reason == GDBSTUB_STOP_SINGLE_STEP
                      ? "S05"
                      : "S00";
          break;
        }
        case 's':
          gdbstublog->info("stepping");
          stub_trace_flag = 1;
          run_guest();
          refresh_display();
          stub_trace_flag = 0;
          gdbstublog->info("stopped with %x", last_stop_reason);
          reply = "S05";
          break;
        case 'k':
          gdbstublog->panic("Debugger asked us to quit");
          continue;
        case 'q':
          if (!strcmp(buffer, "qC")) {
            reply = "1";
          } else if (!strncmp(buffer, "qOffsets", 8)) {
            snprintf(obuf, sizeof(obuf), "Text=%x;Data=%x;Bss=%x",
                     (unsigned)SIM->get_param_num("text_base", gdbstub_list)->get(),
                     (unsigned)SIM->get_param_num("data_base", gdbstub_list)->get(),
                     (unsigned)SIM->get_param_num("bss_base", gdbstub_list)->get());
            reply = obuf;
          } else if (!strncmp(buffer, "qSupported", 10)) {
            // Without the size GDB sends memory writes longer than our
            // buffer.
            reply = "PacketSize=ff;qXfer:features:read+";
          } else if (!strncmp(buffer, "qXfer:features:read:", 20)) {
            read_feature(buffer, obuf, sizeof(obuf));
            reply = obuf;
          }
          break;
        default:
          break;
      }
    }
    if (!put_reply(reply)) return KV_GDB_CLOSED;
  }
}

// Bind, listen and accept failures end the process as a socket failure
// does: going on would serve nobody.
[[noreturn]] void connection_failure(const char *text) {
  gdbstublog->failure("%s", text);
  kv_atexit();
  if (SIM) SIM->quit_sim(1);
  exit(1);
}

void wait_for_connect(int portn) {
  printf("Waiting for gdb connection on port %d\n", portn);
  fflush(stdout);
  listen_socket_fd = socket(PF_INET, SOCK_STREAM, 0);
  if (listen_socket_fd == -1) connection_failure("Failed to create socket");
  int opt = 1;
  if (setsockopt(listen_socket_fd, SOL_SOCKET, SO_REUSEADDR, &opt, sizeof(opt)))
    gdbstublog->info("setsockopt(SO_REUSEADDR) failed");
  // Loopback only: a debugger elsewhere reaches it through a tunnel.
  struct sockaddr_in sockaddr;
  memset(&sockaddr, 0, sizeof(sockaddr));
  sockaddr.sin_family = AF_INET;
  sockaddr.sin_port = htons((uint16_t)portn);
  sockaddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listen_socket_fd, (struct sockaddr *)&sockaddr, sizeof(sockaddr)) == -1)
    connection_failure("Failed to bind socket");
  if (listen(listen_socket_fd, 0) == -1) connection_failure("Failed to listen on socket");
  struct sockaddr_in peer;
  socklen_t len = sizeof(peer);
  do {
    socket_fd = accept(listen_socket_fd, (struct sockaddr *)&peer, &len);
  } while (socket_fd == -1 && errno == EINTR);
  if (socket_fd == -1) connection_failure("Failed to accept on socket");
  close(listen_socket_fd);
  listen_socket_fd = -1;

  struct protoent *protoent = getprotobyname("tcp");
  if (!protoent) {
    gdbstublog->info("getprotobyname (\"tcp\") failed");
    return;
  }
  opt = 1;
  if (setsockopt(socket_fd, protoent->p_proto, TCP_NODELAY, &opt, sizeof(opt)))
    gdbstublog->info("setsockopt(TCP_NODELAY) failed");
  const uint32_t ip = ntohl(peer.sin_addr.s_addr);
  printf("Connected to %d.%d.%d.%d\n", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
  fflush(stdout);
}

}  // namespace

namespace {

// Steps 1 and 2 of the check: a stop request, or (every 500th call) a byte
// from the debugger; GDBSTUB_STOP_NO_REASON when neither came.
int requested_stop() {
  if (kv_enter_gdbstub) {
    kv_enter_gdbstub = false;
    return GDBSTUB_STOP_BREAKPOINT;
  }
  if (++instr_count % 500 == 0 && socket_fd >= 0 && !peer_gone) {
    unsigned char ch;
    const ssize_t n = recv(socket_fd, &ch, 1, MSG_DONTWAIT);
    if (n == 1) {
      gdbstublog->info("Got byte %x", ch);
      return GDBSTUB_STOP_DEBUGGER_BYTE;
    }
    // End of file is no byte: after "D" the debugger closes its end.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) peer_gone = true;
  }
  return GDBSTUB_STOP_NO_REASON;
}

}  // namespace

bool kv_gdbstub_interrupted() {
  if (!gdbstublog) return false;
  const int reason = requested_stop();
  if (reason == GDBSTUB_STOP_NO_REASON) return false;
  last_stop_reason = reason;
  return true;
}

int kv_gdbstub_check(uint64_t rip) {
  if (!gdbstublog) return GDBSTUB_STOP_NO_REASON;  // enabled, but no debugger served yet
  int reason = requested_stop();
  if (reason == GDBSTUB_STOP_NO_REASON) {
    const uint64_t pc = rip + pc_base();
    for (int i = 0; i < nr_breakpoints; i++) {
      if (breakpoints[i] == pc && pc != 0) {
        gdbstublog->info("found breakpoint at %llx", (unsigned long long)pc);
        rip_after_int3 = !stub_trace_flag && !breakpoint_hw[i];
        last_stop_reason = GDBSTUB_STOP_BREAKPOINT;
        return GDBSTUB_STOP_BREAKPOINT;
      }
    }
    if (stub_trace_flag) reason = GDBSTUB_STOP_SINGLE_STEP;
  }
  last_stop_reason = reason;
  return reason;
}

void kv_gdbstub_break() { kv_enter_gdbstub = true; }

namespace {

void start_session() {
  static logfunctions log;
  gdbstublog = &log;
  gdbstublog->put("GDBST");
  gdbstub_list = (kv_list_c *)SIM->get_param("misc.gdbstub");
  memset(breakpoints, 0, sizeof(breakpoints));
  memset(breakpoint_hw, 0, sizeof(breakpoint_hw));
  nr_breakpoints = 0;
  stub_trace_flag = 0;
  instr_count = 0;
  last_stop_reason = GDBSTUB_STOP_NO_REASON;
  connection_closed = peer_gone = rip_after_int3 = false;
  bufptr = 0;
}

}  // namespace

bool kv_gdbstub_serve(int fd, void (*run)()) {
  start_session();
  socket_fd = fd;
  guest_runner = run;
  const bool detached = debug_loop() == KV_GDB_DETACHED;
  guest_runner = nullptr;
  socket_fd = -1;
  return detached;
}

void kv_gdbstub_init() {
  start_session();
  const int portn = (int)SIM->get_param_num("port", gdbstub_list)->get();

  wait_for_connect(portn);
  if (debug_loop() == KV_GDB_DETACHED) {
    // The guest runs on with the check still active: a breakpoint left in
    // the table or a byte from the debugger ends the run; the main loop
    // runs through guest exceptions and VM exits itself.
    for (;;) {
      last_stop_reason = GDBSTUB_STOP_NO_REASON;
      kv_cpu_c::cpu_loop(0);
      if (kv_pc_system.kill_kavro_request || tesk::restore_kavro_request ||
          last_stop_reason != GDBSTUB_STOP_NO_REASON)
        break;
    }
  }
  if (socket_fd >= 0) close(socket_fd);
  socket_fd = -1;
}
