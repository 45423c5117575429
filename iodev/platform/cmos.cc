// The CMOS RAM and real-time clock.
#include "iodev/platform/cmos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "config.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"

// Emulates a 128-byte CMOS RAM with a real-time clock behind an index port (0x70) and a data port
// (0x71). s.timeval holds the time in seconds, and the clock registers are its encoded copy:
// update_clock goes from seconds to registers, update_timeval from registers to seconds. A
// one-second timer advances s.timeval and starts a short one-shot timer, which refreshes the
// registers and raises IRQ 8 for the enabled events. init registers the timers and sets the first
// time, and reset must follow it because that is where the one-second timer is started. The
// registers can be loaded from an image file at init and are written back on destruction.
kv_cmos_c *theCmosDevice = nullptr;

namespace {

// The century bytes and the high-memory bytes lie above 0x2D, outside the range checksum_cmos
// sums, so a ticking clock does not invalidate the checksum.
const unsigned REG_SEC = 0x00, REG_SEC_ALARM = 0x01, REG_MIN = 0x02, REG_MIN_ALARM = 0x03,
               REG_HOUR = 0x04, REG_HOUR_ALARM = 0x05, REG_WEEK_DAY = 0x06, REG_MONTH_DAY = 0x07,
               REG_MONTH = 0x08, REG_YEAR = 0x09, REG_STAT_A = 0x0A, REG_STAT_B = 0x0B,
               REG_STAT_C = 0x0C, REG_STAT_D = 0x0D, REG_DIAG = 0x0E, REG_SHUTDOWN = 0x0F,
               REG_EQUIPMENT = 0x14, REG_CSUM_HIGH = 0x2E, REG_CSUM_LOW = 0x2F, REG_CENTURY = 0x32,
               REG_IBM_PS2_CENTURY = 0x37, REG_HIGH_MEM_LOW = 0x5B;

// An alarm byte from 0xC0 to 0xFF is a wildcard. Otherwise raw bytes are compared, so the alarm
// must use the same BCD or binary and 12- or 24-hour form as the clock registers.
bool alarm_match(uint8_t alarm, uint8_t value) { return alarm >= 0xC0 || alarm == value; }

// ctime text without its line end.
void time_text(time_t t, char *buf, size_t len) {
  // ctime_r needs room for at least 26 bytes.
  char tmp[32];
  const char *txt = ctime_r(&t, tmp);
  snprintf(buf, len, "%s", txt ? txt : "?");
  size_t n = strlen(buf);
  if (n && buf[n - 1] == '\n') buf[n - 1] = 0;
}

// A missing simulator interface or parameter counts as off, so callers may use SIM directly once
// this has returned true.
bool param_on(const char *path) {
  kv_param_bool_c *p = SIM ? SIM->get_param_bool(path) : nullptr;
  return p && p->get();
}

}  // namespace

int libcmos_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  if (theCmosDevice) return 0;
  theCmosDevice = new kv_cmos_c();
  kv_devices.pluginCmosDevice = theCmosDevice;
  pluginRegisterDeviceDevmodel(plugin, type, theCmosDevice, "cmos");
  return 0;
}

void libcmos_LTX_plugin_fini() {
  if (!theCmosDevice) return;
  // Hand the slot back to the stub before the delete, so that other devices do not reach a
  // destroyed object through it.
  if (kv_devices.pluginCmosDevice == theCmosDevice) kv_devices.pluginCmosDevice = &kv_devices.stubCmos;
  delete theCmosDevice;
  theCmosDevice = nullptr;
}

kv_cmos_c::kv_cmos_c() : logfunctions() {
  put("CMOS");
  memset(s.reg, 0, sizeof(s.reg));
  // These markers tell init that no timer has been registered yet.
  s.periodic_timer_index = KV_CMOS_NO_TIMER;
  s.one_second_timer_index = KV_CMOS_NO_TIMER;
  s.uip_timer_index = KV_CMOS_NO_TIMER;
  s.periodic_interval_usec = 0xFFFFFFFF;
  s.timeval = 0;
  s.cmos_mem_address = 0;
  s.timeval_change = false;
  s.rtc_mode_12hour = false;
  s.rtc_mode_binary = false;
}

kv_cmos_c::~kv_cmos_c() {
  save_image();
  char buf[64];
  time_text(s.timeval, buf, sizeof(buf));
  info("Last time is %u (%s)", (unsigned)s.timeval, buf);
  ldebug("Exit");
}

void kv_cmos_c::save_image() {
  if (!param_on("clock_cmos.cmosimage.enabled")) return;
  // Without this check a file that load_image rejected would be overwritten with the default
  // registers.
  if (!image_loaded) {
    error("CMOS: image file was refused at start; not written back.");
    return;
  }
  const char *path = SIM->get_param_string("clock_cmos.cmosimage.path")->getptr();
  // The image must exist: it is neither created nor truncated.
  int fd = open(path, O_WRONLY);
  // A failed open gives -1 here, so it ends in the same panic as a short write.
  ssize_t n = fd >= 0 ? ::write(fd, s.reg, sizeof(s.reg)) : -1;
  if (n != (ssize_t)sizeof(s.reg)) panic("CMOS: error writing cmos file.");
  if (fd >= 0) close(fd);
}

// Returns true only after a complete read. Every failure path closes the descriptor and returns
// false after its panic, because panic may come back. On false s.reg may be partly filled, and
// init clears it again.
bool kv_cmos_c::load_image(const char *path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    panic("trying to open cmos image file '%s'", path);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    panic("CMOS: could not fstat() image file.");
    close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    panic("CMOS: image file '%s' is not a file", path);
    close(fd);
    return false;
  }
  // The two accepted sizes also bound the read into s.reg. A 64-byte image fills only the lower
  // half, and the upper half keeps the zeros init put there.
  if (st.st_size != 64 && st.st_size != 128) {
    panic("CMOS: image file size must be 64 or 128");
    close(fd);
    return false;
  }
  ssize_t want = (ssize_t)st.st_size;
  ssize_t n = ::read(fd, s.reg, (size_t)want);
  close(fd);
  if (n != want) {
    panic("CMOS: error reading cmos file.");
    return false;
  }
  info("successfuly read from image file '%s'.", path);
  return true;
}

void kv_cmos_c::init() {
  ldebug("Init $Id$");
  DEV_register_ioread_handler(this, read_handler, 0x70, "CMOS RAM", 1);
  DEV_register_ioread_handler(this, read_handler, 0x71, "CMOS RAM", 1);
  DEV_register_iowrite_handler(this, write_handler, 0x70, "CMOS RAM", 1);
  DEV_register_iowrite_handler(this, write_handler, 0x71, "CMOS RAM", 1);
  DEV_register_irq(8, "CMOS RTC");
  // The index check keeps a repeated init from registering the same timer twice.
  if (s.periodic_timer_index == KV_CMOS_NO_TIMER)
    s.periodic_timer_index =
        kv_pc_system.register_timer(this, periodic_timer_handler, 1000000, 1, 0, "cmos");
  if (s.one_second_timer_index == KV_CMOS_NO_TIMER)
    s.one_second_timer_index =
        kv_pc_system.register_timer(this, one_second_timer_handler, 1000000, 1, 0, "cmos");
  if (s.uip_timer_index == KV_CMOS_NO_TIMER)
    s.uip_timer_index = kv_pc_system.register_timer(this, uip_timer_handler, 244, 0, 0, "cmos");

  uint32_t time0 = (uint32_t)SIM->get_param_num("clock_cmos.time0")->get64();
  if (time0 == KV_CLOCK_TIME0_LOCAL) {
    info("Using local time for initial clock");
    s.timeval = time(nullptr);
  } else if (time0 == KV_CLOCK_TIME0_UTC) {
    info("Using utc time for initial clock");
    // The UTC fields are read back as if they were local time, because update_clock uses
    // localtime_r. With a host at UTC+2 and 10:00 UTC, mktime yields the instant that localtime_r
    // shows as 10:00, so the guest sees UTC.
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    utc.tm_isdst = -1;
    s.timeval = mktime(&utc);
  } else {
    info("Using specified time for initial clock");
    s.timeval = (time_t)time0;
  }

  bool from_image = false;
  if (param_on("clock_cmos.cmosimage.enabled")) {
    memset(s.reg, 0, sizeof(s.reg));
    from_image = load_image(SIM->get_param_string("clock_cmos.cmosimage.path")->getptr());
    // A refused image leaves the machine as without one.
    if (!from_image) memset(s.reg, 0, sizeof(s.reg));
    image_loaded = from_image;
  }
  if (from_image) {
    // The mode flags must be set before either conversion below, since encode, decode and the hour
    // handling depend on them.
    s.rtc_mode_binary = (s.reg[REG_STAT_B] & 0x04) != 0;
    s.rtc_mode_12hour = (s.reg[REG_STAT_B] & 0x02) == 0;
    // With rtc_init on, the image's date and time replace the start time chosen above; otherwise
    // that start time overwrites the image's clock registers.
    if (param_on("clock_cmos.cmosimage.rtc_init"))
      update_timeval();
    else
      update_clock();
  } else {
    // Rate 6 with a running divider: CRA_change makes this 1024 Hz, a period of 976 microseconds.
    s.reg[REG_STAT_A] = 0x26;
    // Bit 1 selects 24-hour mode and a clear bit 2 selects BCD, matching the two flags set below.
    s.reg[REG_STAT_B] = 0x02;
    s.reg[REG_STAT_C] = 0x00;
    s.reg[REG_STAT_D] = 0x80;
    s.reg[REG_EQUIPMENT] |= 0x02;
    s.rtc_mode_12hour = false;
    s.rtc_mode_binary = false;
    update_clock();
  }
  // Runs after the image is loaded, so the real memory size replaces whatever the image held in
  // these bytes.
  set_high_memory_size();
  char buf[64];
  time_text(s.timeval, buf, sizeof(buf));
  info("Setting initial clock to: %s (time0=%u)", buf, (unsigned)s.timeval);
  s.timeval_change = false;
}

// Guest RAM above 4 GiB in 64 KiB units, low byte first at 0x5B-0x5D, as
// the machine's configuration bytes are (outside the checksummed area).
void kv_cmos_c::set_high_memory_size() {
  const uint64_t len = kv_mem.get_memory_len();
  const uint64_t four_gib = KV_CONST64(0x100000000);
  // With 5 GiB of RAM, 1 GiB lies above the limit: 0x4000 units, stored as 0x00, 0x40, 0x00.
  uint64_t units = len > four_gib ? (len - four_gib) >> 16 : 0;
  // Three bytes hold no more than this, so larger sizes are capped instead of wrapping.
  if (units > 0xFFFFFF) units = 0xFFFFFF;
  s.reg[REG_HIGH_MEM_LOW] = (uint8_t)units;
  s.reg[REG_HIGH_MEM_LOW + 1] = (uint8_t)(units >> 8);
  s.reg[REG_HIGH_MEM_LOW + 2] = (uint8_t)(units >> 16);
}

void kv_cmos_c::reset(unsigned) {
  // Clears the periodic, alarm and update-ended interrupt enables (bits 6 to 4) and keeps the SET
  // bit and the format bits. The time and the RAM contents survive a reset.
  s.reg[REG_STAT_B] &= 0x8F;
  s.cmos_mem_address = 0;
  s.reg[REG_STAT_C] = 0;
  kv_pc_system.activate_timer(s.one_second_timer_index, 1000000, 1);
  // Must come after register B is changed: with bit 6 now clear this stops the periodic timer.
  CRA_change();
}

void kv_cmos_c::register_state() {
  if (!SIM) return;
  kv_list_c *root = SIM->get_kavro_root();
  if (!root) return;
  kv_list_c *list = new kv_list_c(root, "cmos", "CMOS State", 2);
  // It indexes the 128 registers.
  (new kv_shadow_num_c(list, "mem_address", &s.cmos_mem_address, 16))->set_range(0, 0x7F);
  kv_list_c *ram = new kv_list_c(list, "ram", 128);
  for (unsigned i = 0; i < 128; i++) {
    char name[8];
    snprintf(name, sizeof(name), "0x%02x", i);
    new kv_shadow_num_c(ram, name, &s.reg[i], 16);
  }
}

// The time, the mode flags and the periodic interval are not registered as state, so they are
// rebuilt here from the restored registers. The flags come first because update_timeval decodes
// with them.
void kv_cmos_c::after_restore_state() {
  s.rtc_mode_binary = (s.reg[REG_STAT_B] & 0x04) != 0;
  s.rtc_mode_12hour = (s.reg[REG_STAT_B] & 0x02) == 0;
  update_timeval();
  CRA_change();
}

void kv_cmos_c::checksum_cmos() {
  uint16_t sum = 0;
  // Thirty bytes add up to at most 7650, so the 16-bit sum cannot overflow. The high byte is
  // stored first.
  for (unsigned i = 0x10; i <= 0x2D; i++) sum = (uint16_t)(sum + s.reg[i]);
  s.reg[REG_CSUM_HIGH] = (uint8_t)(sum >> 8);
  s.reg[REG_CSUM_LOW] = (uint8_t)(sum & 0xFF);
}

// ------------------------------------------------------------ timers

void kv_cmos_c::CRA_change() {
  // Derives the periodic interval from register A and starts or stops the timer according to bit 6
  // of register B. The interval is worked out even while the interrupt is disabled, because
  // write_reg_b uses it when the guest enables the interrupt later.
  uint8_t rate = s.reg[REG_STAT_A] & 0x0F;
  if (rate && (s.reg[REG_STAT_A] & 0x60)) {
    // Rates 1 and 2 act as 8 and 9. Rate 1 gives n = 8, so 32768 / 2^7 = 256 Hz and 3906
    // microseconds.
    unsigned n = (rate == 1 || rate == 2) ? rate + 7u : rate;
    long double hz = 32768.0L / powl(2.0L, (long double)(n - 1));
    s.periodic_interval_usec = (uint32_t)(1000000.0L / hz);
    if (s.reg[REG_STAT_B] & 0x40)
      kv_pc_system.activate_timer(s.periodic_timer_index, s.periodic_interval_usec, 1);
    else
      kv_pc_system.deactivate_timer(s.periodic_timer_index);
  } else {
    kv_pc_system.deactivate_timer(s.periodic_timer_index);
    s.periodic_interval_usec = 0xFFFFFFFF;
  }
}

void kv_cmos_c::periodic_timer_handler(void *p) { static_cast<kv_cmos_c *>(p)->periodic_timer(); }
void kv_cmos_c::one_second_timer_handler(void *p) { static_cast<kv_cmos_c *>(p)->one_second_timer(); }
void kv_cmos_c::uip_timer_handler(void *p) { static_cast<kv_cmos_c *>(p)->uip_timer(); }

void kv_cmos_c::periodic_timer() {
  if (s.reg[REG_STAT_B] & 0x40) {
    // Bit 6 names the periodic event and bit 7 says an interrupt is pending. Both stay set until
    // the guest reads register C.
    s.reg[REG_STAT_C] |= 0xC0;
    DEV_pic_raise_irq(8);
  }
}

void kv_cmos_c::one_second_timer() {
  if ((s.reg[REG_STAT_A] & 0x60) == 0x60) return;  // divider chain held in reset
  // Time goes on while the guest holds the SET bit; only the copy into the registers is skipped.
  s.timeval++;
  if (s.reg[REG_STAT_B] & 0x80) return;
  // Bit 7 announces the update 244 microseconds ahead, so a guest that polls it can avoid reading
  // registers that are about to change.
  s.reg[REG_STAT_A] |= 0x80;
  kv_pc_system.activate_timer(s.uip_timer_index, 244, 0);
}

void kv_cmos_c::uip_timer() {
  // The registers must hold the new second before the alarm is compared with them.
  update_clock();
  if (s.reg[REG_STAT_B] & 0x10) {
    s.reg[REG_STAT_C] |= 0x90;
    DEV_pic_raise_irq(8);
  }
  if ((s.reg[REG_STAT_B] & 0x20) && alarm_match(s.reg[REG_SEC_ALARM], s.reg[REG_SEC]) &&
      alarm_match(s.reg[REG_MIN_ALARM], s.reg[REG_MIN]) &&
      alarm_match(s.reg[REG_HOUR_ALARM], s.reg[REG_HOUR])) {
    // The flags are OR-ed in, so an alarm and an update-ended event in the same second leave 0xB0.
    s.reg[REG_STAT_C] |= 0xA0;
    DEV_pic_raise_irq(8);
  }
  // Cleared last, when the registers are consistent again.
  s.reg[REG_STAT_A] &= 0x7F;
}

// ------------------------------------------------------------ the clock

uint8_t kv_cmos_c::encode(unsigned v) const {
  // In BCD each decimal digit takes four bits: 59 becomes 0x59. Values must stay below 100 to fit.
  return s.rtc_mode_binary ? (uint8_t)v : (uint8_t)(((v / 10) << 4) | (v % 10));
}

unsigned kv_cmos_c::decode(uint8_t v) const {
  return s.rtc_mode_binary ? v : ((v >> 4) & 0x0F) * 10u + (v & 0x0F);
}

void kv_cmos_c::update_clock() {
  struct tm t;
  time_t tv = s.timeval;
  // If the conversion fails, the registers keep their previous contents.
  if (!localtime_r(&tv, &t)) return;
  s.reg[REG_SEC] = encode((unsigned)t.tm_sec);
  s.reg[REG_MIN] = encode((unsigned)t.tm_min);
  if (s.rtc_mode_12hour) {
    unsigned h = (unsigned)t.tm_hour;
    uint8_t pm = h >= 12 ? 0x80 : 0;
    // Hours 0 and 12 both show as 12, told apart by the PM bit. In BCD, midnight is 0x12, noon
    // 0x92 and 13:00 0x81.
    unsigned h12 = h % 12 ? h % 12 : 12;
    s.reg[REG_HOUR] = (uint8_t)(encode(h12) | pm);
  } else {
    s.reg[REG_HOUR] = encode((unsigned)t.tm_hour);
  }
  // The register counts from 1 for Sunday, while tm_wday counts from 0.
  s.reg[REG_WEEK_DAY] = encode((unsigned)t.tm_wday + 1);
  s.reg[REG_MONTH_DAY] = encode((unsigned)t.tm_mday);
  s.reg[REG_MONTH] = encode((unsigned)t.tm_mon + 1);
  unsigned year = (unsigned)t.tm_year + 1900;
  s.reg[REG_YEAR] = encode(year % 100);
  s.reg[REG_CENTURY] = encode(year / 100);
  s.reg[REG_IBM_PS2_CENTURY] = s.reg[REG_CENTURY];
}

// The inverse of update_clock. The day of the week is not read, since mktime works from the date
// alone.
void kv_cmos_c::update_timeval() {
  struct tm t;
  memset(&t, 0, sizeof(t));
  t.tm_sec = (int)decode(s.reg[REG_SEC]);
  t.tm_min = (int)decode(s.reg[REG_MIN]);
  if (s.rtc_mode_12hour) {
    unsigned h = decode(s.reg[REG_HOUR] & 0x7F);
    // 12 stands for hour 0 of its half day: 0x92 becomes 12, then 0, then 12 again with the PM
    // bit, and 0x12 becomes 0.
    if (h == 12) h = 0;
    if (s.reg[REG_HOUR] & 0x80) h += 12;
    t.tm_hour = (int)h;
  } else {
    t.tm_hour = (int)decode(s.reg[REG_HOUR]);
  }
  t.tm_mday = (int)decode(s.reg[REG_MONTH_DAY]);
  t.tm_mon = (int)decode(s.reg[REG_MONTH]) - 1;
  unsigned century = decode(s.reg[REG_CENTURY]);
  // Century 20 and year 24 give 2024 - 1900 = 124. The mask limits the result to the years 1900 to
  // 2155.
  t.tm_year = (int)((century * 100 + decode(s.reg[REG_YEAR]) - 1900) & 0xFF);
  t.tm_isdst = -1;
  s.timeval = mktime(&t);
}

// ------------------------------------------------------------ ports

uint32_t kv_cmos_c::read_handler(void *this_ptr, uint32_t address, unsigned) {
  return static_cast<kv_cmos_c *>(this_ptr)->read(address);
}

void kv_cmos_c::write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned) {
  static_cast<kv_cmos_c *>(this_ptr)->write(address, (uint8_t)value);
}

uint32_t kv_cmos_c::read(uint32_t address) {
  ldebug("CMOS read of CMOS register 0x%02x", s.cmos_mem_address);
  switch (address) {
    case 0x70:
      ldebug("read of index port 0x70. returning 0xff");
      return 0xFF;
    case 0x71: {
      // Taken before the clearing below, so the guest still gets the flags that caused the
      // interrupt.
      uint8_t v = s.reg[s.cmos_mem_address];
      if (s.cmos_mem_address == REG_STAT_C) {
        // Reading register C acknowledges the interrupt: all flags are cleared and the IRQ line
        // drops, so a handler must read it once and test every flag in that value.
        s.reg[REG_STAT_C] = 0;
        DEV_pic_lower_irq(8);
      }
      return v;
    }
    default:
      panic("unsupported cmos read, address=0x%04x!", address);
      return 0;
  }
}

// With the SET bit on, a guest may write the fields one by one. The conversion then waits until
// write_reg_b sees the bit drop, so a half-written date is not turned into a time.
void kv_cmos_c::clock_register_written() {
  if (s.reg[REG_STAT_B] & 0x80)
    s.timeval_change = true;
  else
    update_timeval();
}

void kv_cmos_c::write(uint32_t address, uint8_t value) {
  ldebug("CMOS write to address: 0x%04x = 0x%02x", address, value);
  if (address == 0x70) {
    // The mask drops bit 7 and keeps the index within the 128 registers, which read and write rely
    // on.
    s.cmos_mem_address = value & 0x7F;
    return;
  }
  if (address != 0x71) return;
  unsigned r = s.cmos_mem_address;
  switch (r) {
    case REG_SEC:
    case REG_MIN:
    case REG_HOUR:
    case REG_WEEK_DAY:
    case REG_MONTH_DAY:
    case REG_MONTH:
    case REG_YEAR:
    case REG_CENTURY:
      s.reg[r] = value;
      clock_register_written();
      break;
    case REG_IBM_PS2_CENTURY:
      // Both century bytes are kept equal because update_timeval reads only REG_CENTURY.
      s.reg[REG_IBM_PS2_CENTURY] = value;
      s.reg[REG_CENTURY] = value;
      clock_register_written();
      break;
    case REG_SEC_ALARM:
    case REG_MIN_ALARM:
    case REG_HOUR_ALARM:
      // Only stored here; uip_timer compares the alarm at the next register update.
      s.reg[r] = value;
      ldebug("alarm time changed to %02x:%02x:%02x", s.reg[REG_HOUR_ALARM], s.reg[REG_MIN_ALARM],
             s.reg[REG_SEC_ALARM]);
      break;
    case REG_STAT_A: {
      unsigned divider = (value >> 4) & 7;
      // Divider values 6 and 7 hold the chain in reset, which stops one_second_timer from
      // counting. 0 to 2 are accepted silently, and 3 to 5 panic.
      if ((value & 0x60) == 0x60)
        info("CRA: divider chain RESET");
      else if (divider > 2)
        panic("CRA: divider chain control 0x%02x", divider);
      // The update-in-progress bit belongs to the timers, so the guest's bit 7 is ignored and the
      // current one kept.
      s.reg[REG_STAT_A] = (uint8_t)((s.reg[REG_STAT_A] & 0x80) | (value & 0x7F));
      CRA_change();
      break;
    }
    case REG_STAT_B:
      write_reg_b(value);
      break;
    case REG_STAT_C:
    case REG_STAT_D:
      error("write to control register 0x%02x ignored (read-only)", r);
      break;
    case REG_DIAG:
      ldebug("write register 0x0e: 0x%02x", value);
      s.reg[REG_DIAG] = value;
      break;
    case REG_SHUTDOWN:
      write_shutdown_status(value);
      s.reg[REG_SHUTDOWN] = value;
      break;
    default:
      ldebug("write reg 0x%02x: value = 0x%02x", r, value);
      s.reg[r] = value;
      break;
  }
}

void kv_cmos_c::write_reg_b(uint8_t value) {
  if (value & 0x01) error("write status reg B, daylight savings unsupported");
  // Bit 3 is never stored, so it reads back as 0.
  value &= 0xF7;
  // Setting the SET bit also turns off the update-ended interrupt enable.
  if (value & 0x80) value &= 0xEF;
  uint8_t prev = s.reg[REG_STAT_B];
  s.reg[REG_STAT_B] = value;
  // A format change re-encodes the registers from s.timeval. If both format bits change, the
  // second update_clock leaves both applied.
  if ((prev ^ value) & 0x02) {
    s.rtc_mode_12hour = (value & 0x02) == 0;
    update_clock();
  }
  if ((prev ^ value) & 0x04) {
    s.rtc_mode_binary = (value & 0x04) != 0;
    update_clock();
  }
  // Acts only on a change of the enable bit, so rewriting the same value does not restart the
  // running period.
  if ((prev ^ value) & 0x40) {
    if (!(value & 0x40))
      kv_pc_system.deactivate_timer(s.periodic_timer_index);
    else if (s.reg[REG_STAT_A] & 0x0F)
      kv_pc_system.activate_timer(s.periodic_timer_index, s.periodic_interval_usec, 1);
  }
  // The guest has finished setting the clock, so the fields it wrote now become the time. Without
  // such writes s.timeval is left to run on.
  if ((prev & 0x80) && !(value & 0x80) && s.timeval_change) {
    update_timeval();
    s.timeval_change = false;
  }
}

// Only logs what the code means; write stores the value afterwards. The table covers 0 to 0x0C,
// and the bound check keeps larger values from indexing past it.
void kv_cmos_c::write_shutdown_status(uint8_t value) {
  static const char *const msgs[] = {
      "Reg 0Fh(00): shutdown action = normal POST",
      "Reg 0Fh(01): request to change shutdown action to shutdown after memory size check",
      "Reg 0Fh(02): request to change shutdown action to shutdown after successful memory test",
      "Reg 0Fh(03): request to change shutdown action to shutdown after successful memory test",
      "Reg 0Fh(04): request to change shutdown action to jump to disk bootstrap routine.",
      "Reg 0Fh(05): request to change shutdown action to flush keyboard (issue EOI) and jump via "
      "40h:0067h.",
      "Reg 0Fh(06): Shutdown after memory test !",
      "Reg 0Fh(07): request to change shutdown action to reset (after failed test in virtual mode).",
      "Reg 0Fh(08): request to change shutdown action to return to POST (used by POST during "
      "protected-mode RAM test).",
      "Reg 0Fh(09): request to change shutdown action to return to BIOS extended memory block "
      "move.",
      "Reg 0Fh(0a): request to change shutdown action to jump to DWORD at 40:67",
      "Reg 0Fh(0b): request to change shutdown action to iret to DWORD at 40:67",
      "Reg 0Fh(0c): request to change shutdown action to retf to DWORD at 40:67",
  };
  if (value <= 0x0C)
    ldebug("%s", msgs[value]);
  else
    error("unsupported shutdown status: 0x%02x!", value);
}
