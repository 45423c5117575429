// The interval timer device.
#include "iodev/platform/pit.h"

#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "iodev/platform/virt_timer.h"

// Null means that no device exists. Both plugin entry points test it, so a repeated init keeps the
// first device and a repeated fini does nothing.
kv_pit_c *thePit = nullptr;

int libpit_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  if (thePit) return 0;
  thePit = new kv_pit_c();
  kv_devices.pluginPitDevice = thePit;
  pluginRegisterDeviceDevmodel(plugin, type, thePit, "pit");
  return 0;
}

void libpit_LTX_plugin_fini() {
  if (!thePit) return;
  // The shared slot is cleared before the delete so that it can't be left pointing at freed
  // memory, and only if it still holds this device.
  if (kv_devices.pluginPitDevice == thePit) kv_devices.pluginPitDevice = nullptr;
  delete thePit;
  thePit = nullptr;
}

kv_pit_c::kv_pit_c() : logfunctions() {
  put("PIT");
  s.speaker_data_on = 0;
  s.refresh_clock_div2 = 0;
  s.last_usec = 0;
  s.last_next_event_time = 0;
  s.total_ticks = 0;
  s.total_usec = 0;
  // init() registers a virtual timer only while slot 0 holds this marker, so a repeated init()
  // reuses the handle it already has.
  for (int &h : s.timer_handle) h = KV_PIT_NO_TIMER;
}

kv_pit_c::~kv_pit_c() { ldebug("Exit"); }

void kv_pit_c::init() {
  DEV_register_irq(0, "8254 PIT");
  static const unsigned ports[] = {0x40, 0x41, 0x42, 0x43, 0x61};
  for (unsigned port : ports) {
    DEV_register_ioread_handler(this, read_handler, port, "8254 PIT", 1);
    DEV_register_iowrite_handler(this, write_handler, port, "8254 PIT", 1);
  }
  ldebug("starting init");
  s.speaker_data_on = 0;
  s.refresh_clock_div2 = 0;
  s.timer.init();
  // Has to follow s.timer.init(), which sets every out_handler to null.
  s.timer.set_OUT_handler(0, irq_handler);

  uint64_t now = kv_virt_timer.time_usec();
  if (s.timer_handle[0] == KV_PIT_NO_TIMER)
    s.timer_handle[0] = kv_virt_timer.register_timer(this, timer_handler, 100, true, true, "pit_wrap");
  // Replaces the period given at registration with the distance to the next state change, or
  // leaves the timer stopped if there is none.
  rearm_timer(true);
  s.last_next_event_time = s.timer.get_next_event_time();
  s.last_usec = now;
  s.total_ticks = 0;
  s.total_usec = 0;
  ldebug("finished init");
  status_lines(true);
}

void kv_pit_c::reset(unsigned) {}

void kv_pit_c::register_state() {
  if (!SIM) return;
  kv_list_c *root = SIM->get_kavro_root();
  if (!root) return;
  kv_list_c *list = new kv_list_c(root, "pit", "8254 PIT State", 7);
  new kv_shadow_num_c(list, "speaker_data_on", &s.speaker_data_on, 16);
  new kv_shadow_bool_c(list, "refresh_clock_div2", &s.refresh_clock_div2);
  new kv_shadow_num_c(list, "last_usec", &s.last_usec);
  new kv_shadow_num_c(list, "last_next_event_time", &s.last_next_event_time);
  new kv_shadow_num_c(list, "total_ticks", &s.total_ticks);
  new kv_shadow_num_c(list, "total_usec", &s.total_usec);
  kv_list_c *counter = new kv_list_c(list, "counter", 4);
  s.timer.register_state(counter);
}

// Follows the output level of counter 0. set_OUT() calls it only when the level changes, so raises
// and lowers alternate.
void kv_pit_c::irq_handler(unsigned value) {
  if (value)
    DEV_pic_raise_irq(0);
  else
    DEV_pic_lower_irq(0);
}

void kv_pit_c::timer_handler(void *this_ptr) { static_cast<kv_pit_c *>(this_ptr)->handle_timer(); }

void kv_pit_c::status_lines(bool in_init) {
  // Every port access comes here: skip the event-time queries unless shown.
  if (!logs_debug()) return;
  ldebug("s.last_usec=%ld", (long)s.last_usec);
  ldebug("s.timer_id=%d", s.timer_handle[0]);
  if (in_init)
    ldebug("s.timer.get_next_event_time=%d", (int)s.timer.get_next_event_time());
  else
    ldebug("s.timer.get_next_event_time=%x", s.timer.get_next_event_time());
  ldebug("s.last_next_event_time=%d", (int)s.last_next_event_time);
}

// Stops the timer first, so that with no pending change it stays off until a later access sets it
// again. The conversion rounds down: 11932 ticks give 10000 usec, which from a zero total is worth
// only 11931 ticks. handle_timer() then finds one tick left, and its 0 usec is raised to 1.
void kv_pit_c::rearm_timer(bool in_init) {
  ldebug(in_init ? "RESETting timer." : "RESETting timer");
  kv_virt_timer.deactivate_timer(s.timer_handle[0]);
  ldebug(in_init ? "deactivated timer." : "deactivated timer");
  uint32_t t = s.timer.get_next_event_time();
  if (t) {
    // Widened to 64 bits because a distance of 65535 times 1000000 doesn't fit in 32.
    uint64_t usec = (uint64_t)t * 1000000u / KV_PIT_TICKS_PER_SECOND;
    kv_virt_timer.activate_timer(s.timer_handle[0], (uint32_t)(usec ? usec : 1), false);
    ldebug(in_init ? "activated timer." : "activated timer");
  }
  s.last_next_event_time = t;
}

// Derives the ticks from running totals, not from each delta, so that rounding losses don't add
// up. With calls of 1 usec each from zero, the fifth brings the total to 5 ticks and the sixth to
// 7, so the sixth call delivers 2.
void kv_pit_c::periodic(uint32_t usec_delta) {
  s.total_usec += usec_delta;
  uint64_t due = s.total_usec * KV_PIT_TICKS_PER_SECOND / 1000000u;
  uint32_t ticks_delta = (uint32_t)(due - s.total_ticks);
  s.total_ticks += ticks_delta;
  // One second is exactly 1193181 ticks, so taking it off both totals keeps their relation and
  // keeps the product above small.
  while (s.total_ticks >= KV_PIT_TICKS_PER_SECOND && s.total_usec >= 1000000u) {
    s.total_ticks -= KV_PIT_TICKS_PER_SECOND;
    s.total_usec -= 1000000u;
  }
  // Stop at every state change so that no edge on line 0 is lost.
  while (ticks_delta) {
    uint32_t t = s.timer.get_next_event_time();
    // With 100 ticks due and the nearest change 40 away, clock_all(40) performs that change and
    // the distance is asked for again with 60 left. A distance of 0 means that no change is
    // pending.
    if (t == 0 || t > ticks_delta) {
      s.timer.clock_all(ticks_delta);
      return;
    }
    s.timer.clock_all(t);
    ticks_delta -= t;
  }
}

void kv_pit_c::handle_timer() {
  uint64_t now = kv_virt_timer.time_usec();
  if (logs_debug()) ldebug("entering timer handler");
  uint32_t delta = (uint32_t)(now - s.last_usec);
  if (delta) periodic(delta);
  s.last_usec += delta;
  // The armed time is stale once ticks have passed or once the nearest event has moved without any
  // time passing.
  if (delta || s.timer.get_next_event_time() != s.last_next_event_time) rearm_timer(false);
  status_lines(false);
}

uint32_t kv_pit_c::read_handler(void *this_ptr, uint32_t address, unsigned) {
  return static_cast<kv_pit_c *>(this_ptr)->read(address);
}

void kv_pit_c::write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned) {
  static_cast<kv_pit_c *>(this_ptr)->write(address, value);
}

uint32_t kv_pit_c::read(uint32_t address) {
  // Brings the counters up to the present first, so that the count, output and gate read below
  // belong to this moment.
  handle_timer();
  uint64_t now = kv_virt_timer.time_usec();
  uint8_t value = 0;
  switch (address) {
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
      value = s.timer.read((uint8_t)(address - 0x40));
      break;
    case 0x61:
      // Bit 4 flips every 15 usec of virtual time: 0 at 14, 1 at 15 and 0 again at 30.
      s.refresh_clock_div2 = (uint32_t)((now / 15) & 1);
      value = (uint8_t)((s.timer.read_OUT(2) ? 0x20 : 0) | (s.refresh_clock_div2 << 4) |
                        (s.speaker_data_on << 1) | (s.timer.read_GATE(2) ? 1 : 0));
      break;
    default:
      panic("unsupported io read from port 0x%04x", address);
      return 0;
  }
  if (logs_debug()) ldebug("read from port 0x%04x, value = 0x%02x", address, value);
  return value;
}

void kv_pit_c::write(uint32_t address, uint32_t dvalue) {
  uint8_t value = (uint8_t)dvalue;
  uint64_t now = kv_virt_timer.time_usec();
  uint32_t delta = (uint32_t)(now - s.last_usec);
  // The elapsed ticks are counted under the old settings before the write changes them.
  if (delta) periodic(delta);
  s.last_usec = now;
  if (logs_debug()) ldebug("write to port 0x%04x, value = 0x%02x", address, value);
  switch (address) {
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
      s.timer.write((uint8_t)(address - 0x40), value);
      break;
    case 0x61:
      s.speaker_data_on = (value >> 1) & 1;
      if (s.speaker_data_on) {
        // The tone comes from the count last written to counter 2, not from its running value:
        // 1193 gives about 1000.
        uint16_t count = s.timer.get_inlatch(2);
        // A count of 0 is the full range.
        DEV_speaker_beep_on(KV_PIT_SPEAKER_BASE / (count ? (float)count : 65536.0f));
      } else {
        DEV_speaker_beep_off();
      }
      s.timer.set_GATE(2, value & 1);
      break;
    default:
      panic("unsupported io write to port 0x%04x = 0x%02x", address, value);
      return;
  }
  // A new count or gate level can move the next event even when no time has passed, so delta alone
  // is not enough.
  if (delta || s.timer.get_next_event_time() != s.last_next_event_time) rearm_timer(false);
  status_lines(false);
}
