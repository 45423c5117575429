// The ACPI power-management function.
#include "iodev/platform/acpi.h"

#include <cstdio>
#include <cstring>

#include "cpu/apic.h"
#include "iodev/platform/pci.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "kv_main.h"

// Models a PCI power-management function: PM event and control registers, a 24-bit timer and an
// SMBus register block, reached through two movable I/O windows, plus fixed general-purpose event
// and hot-plug ports. Configuration writes set the window bases, the remap calls register the
// ports, and port accesses then arrive in read and write, which pick a block by comparing the
// address with the current bases. PM writes go on to pm_write, which recomputes the interrupt line
// and the overflow timer through pm_update_sci. The timer's own expiry enters the same routine.
// Registration in init has to come before reset, since reset already remaps the windows.
kv_acpi_ctrl_c *theACPIController = nullptr;

// A repeated call while a controller exists returns success and keeps the present one, so its
// handlers are not registered twice.
int libacpi_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  if (theACPIController) return 0;
  theACPIController = new kv_acpi_ctrl_c();
  kv_devices.pluginACPIController = theACPIController;
  pluginRegisterDeviceDevmodel(plugin, type, theACPIController, "acpi");
  return 0;
}

void libacpi_LTX_plugin_fini() { delete theACPIController; }

// The product is formed in 128 bits, so a * b cannot overflow before the division. The quotient
// rounds down and is cut to 64 bits, and a zero divisor yields 0.
uint64_t kv_muldiv64(uint64_t a, uint32_t b, uint32_t c) {
  if (c == 0) return 0;
  return (uint64_t)(((unsigned __int128)a * b) / c);
}

namespace {

// Width masks of the 64 PM ports and the 16 SMBus ports; 0: not claimed.
struct kv_acpi_masks_t {
  uint8_t pm[64];
  uint8_t sm[16];
  kv_acpi_masks_t() : pm(), sm() {
    // The index is the port's offset from the window base and the value a set of access widths in
    // bytes: 2 admits word accesses only, 4 dword only, and 7 is 1 + 2 + 4.
    pm[0x00] = pm[0x02] = pm[0x04] = 2;
    pm[0x08] = 4;
    for (unsigned i = 0x0C; i <= 0x13; i++) pm[i] = 7;
    pm[0x14] = pm[0x15] = 1;
    pm[0x18] = pm[0x19] = 7;
    for (unsigned i = 0x1C; i <= 0x21; i++) pm[i] = 7;
    for (unsigned i = 0x28; i <= 0x2F; i++) pm[i] = 7;
    for (unsigned i = 0x30; i <= 0x32; i++) pm[i] = 1;
    for (unsigned i = 0x34; i <= 0x37; i++) pm[i] = 1;
    for (unsigned i = 0x00; i <= 0x09; i++) sm[i] = 1;
    sm[0x0A] = sm[0x0C] = 2;
  }
};
const kv_acpi_masks_t kv_acpi_masks;

// PM1 status and enable bits of the SCI: TMROF, GBL, PWRBTN, RTC.
const uint16_t KV_ACPI_SCI_EVENTS = 0x0521;
const uint16_t KV_ACPI_TMROF = 0x0001;
// Same value as KV_ACPI_TMROF but for a different register: this bit lives in s.pmcntrl, the other
// in s.pmsts and s.pmen.
const uint16_t KV_ACPI_SCI_EN = 0x0001;
// Bit 13 of a control write. It acts as a trigger: pm_write masks it out before storing, so it
// does not read back as set.
const uint16_t KV_ACPI_SUS_EN = 0x2000;

}  // namespace

kv_acpi_ctrl_c::kv_acpi_ctrl_c() : logfunctions() {
  put("ACPI");
  memset(&s, 0, sizeof(s));
  // PCI device 1, function 3: 0x0B >> 3 is 1 and 0x0B & 7 is 3.
  s.devfunc = 0x0B;
  // Has to follow the memset. This marker makes init register the timer, and makes reset and
  // pm_update_sci leave it alone until then.
  s.timer_index = KV_NULL_TIMER_HANDLE;
}

kv_acpi_ctrl_c::~kv_acpi_ctrl_c() {
  // Deleted through the device list as well as by the fini function.
  if (kv_devices.pluginACPIController == this)
    kv_devices.pluginACPIController = &kv_devices.stubACPIController;
  // With the global cleared, a later fini deletes a null pointer, which does nothing, and a later
  // plugin init can create a new controller.
  if (theACPIController == this) theACPIController = nullptr;
  ldebug("Exit");
}

void kv_acpi_ctrl_c::init() {
  s.devfunc = 0x0B;
  DEV_register_pci_handlers(this, &s.devfunc, "acpi", "ACPI Controller");
  // The guard keeps a second init from registering another timer. It starts idle; pm_update_sci
  // arms it when an overflow is awaited.
  if (s.timer_index == KV_NULL_TIMER_HANDLE)
    s.timer_index = DEV_register_timer(this, timer_handler, 1000, 0, 0, "ACPI");
  DEV_register_iowrite_handler(this, write_handler, 0xB044, "ACPI", 4);
  // The system BIOS's ACPI tables name a general-purpose event block and the
  // PCI hot-plug registers at fixed ports. Unanswered they read as all ones:
  // every event pending and every slot asking to be ejected, so the kernel
  // removes the PCI devices. No event source is wired: status reads 0.
  DEV_register_ioread_handler_range(this, read_handler, KV_ACPI_GPE0_BLK,
                                    KV_ACPI_GPE0_BLK + 3, "ACPI GPE0", 7);
  DEV_register_iowrite_handler_range(this, write_handler, KV_ACPI_GPE0_BLK,
                                     KV_ACPI_GPE0_BLK + 3, "ACPI GPE0", 7);
  DEV_register_ioread_handler_range(this, read_handler, KV_ACPI_PCIHP_BASE,
                                    KV_ACPI_PCIHP_BASE + 15, "ACPI PCI hot-plug", 7);
  DEV_register_iowrite_handler_range(this, write_handler, KV_ACPI_PCIHP_BASE,
                                     KV_ACPI_PCIHP_BASE + 15, "ACPI PCI hot-plug", 7);

  kv_pci_conf_header(s.pci_conf, 0x8086, 0x7113, 0x0680);
  uint8_t *c = s.pci_conf;
  c[0x08] = 0x03;
  // Interrupt pin register: 1 is INTA#. set_irq_level passes this byte on when it drives the line.
  c[0x3D] = 0x01;
  s.pm_base = 0;
  s.sm_base = 0;
}

// The reset type is ignored. Configuration bytes go back to their defaults first, because the
// remap calls below read the window bases from them.
void kv_acpi_ctrl_c::reset(unsigned) {
  uint8_t *c = s.pci_conf;
  c[0x04] = c[0x05] = 0x00;
  c[0x06] = 0x00;
  c[0x07] = 0x02;
  c[0x3C] = 0x00;
  // Base 0 with bit 0 set, the mark of an I/O-space base register. Offset 0x90 gets the same for
  // the SMBus window.
  c[0x40] = 0x01;
  c[0x41] = c[0x42] = c[0x43] = 0x00;
  memset(&c[0x58], 0, 4);
  c[0x5F] = 0x90;
  c[0x63] = 0x60;
  c[0x67] = 0x98;
  c[0x90] = 0x01;
  c[0x91] = c[0x92] = c[0x93] = 0x00;
  // The windows follow their base registers: none stays where it was.
  remap_pm();
  remap_sm();
  s.pmsts = s.pmen = s.pmcntrl = s.gpe_en = 0;
  memset(&s.smbus, 0, sizeof(s.smbus));
  // The highest 24-bit count, so the first overflow falls due at the end of the first lap. After
  // that pm_write moves the threshold on.
  s.tmr_overflow_time = 0xFFFFFF;
  if (s.timer_index != KV_NULL_TIMER_HANDLE) kv_pc_system.deactivate_timer(s.timer_index);
}

// The state tree holds pointers into s, so the fields must stay at their addresses. The two window
// bases are not listed; after_restore_state derives them again from the restored configuration
// bytes.
void kv_acpi_ctrl_c::register_state() {
  if (!SIM) return;
  kv_list_c *root = SIM->get_kavro_root();
  if (!root) return;
  kv_list_c *list = new kv_list_c(root, "acpi", "ACPI Controller State", 7);
  new kv_shadow_num_c(list, "pmsts", &s.pmsts, 16);
  new kv_shadow_num_c(list, "pmen", &s.pmen, 16);
  new kv_shadow_num_c(list, "pmcntrl", &s.pmcntrl, 16);
  new kv_shadow_num_c(list, "tmr_overflow_time", &s.tmr_overflow_time, 16);
  kv_list_c *smbus = new kv_list_c(list, "smbus", "ACPI SMBus", 8);
  new kv_shadow_num_c(smbus, "stat", &s.smbus.stat, 16);
  new kv_shadow_num_c(smbus, "ctl", &s.smbus.ctl, 16);
  new kv_shadow_num_c(smbus, "cmd", &s.smbus.cmd, 16);
  new kv_shadow_num_c(smbus, "addr", &s.smbus.addr, 16);
  new kv_shadow_num_c(smbus, "data0", &s.smbus.data0, 16);
  new kv_shadow_num_c(smbus, "data1", &s.smbus.data1, 16);
  new kv_shadow_num_c(smbus, "index", &s.smbus.index, 16);
  kv_list_c *data = new kv_list_c(smbus, "data", "ACPI SMBus data", 32);
  for (unsigned i = 0; i < 32; i++) {
    // The longest name is "0x1f", five bytes with its terminator.
    char name[8];
    snprintf(name, sizeof(name), "0x%02x", i);
    new kv_shadow_num_c(data, name, &s.smbus.data[i], 16);
  }
  register_pci_state(list, s.pci_conf);
  new kv_shadow_num_c(list, "gpe_en", &s.gpe_en, 16);
}

// The port registrations are not part of the saved data, so both windows are mapped again from the
// restored base registers.
void kv_acpi_ctrl_c::after_restore_state() {
  remap_pm();
  remap_sm();
}

// ------------------------------------------------------------- the windows

void kv_acpi_ctrl_c::remap_pm() {
  // Takes the base from the four configuration bytes at 0x40 and passes s.pm_base by address. read
  // and write compare against that field, so it has to agree with the ports registered.
  if (DEV_pci_set_base_io(this, read_handler, write_handler, &s.pm_base, &s.pci_conf[0x40], 64,
                          kv_acpi_masks.pm, "ACPI PM base"))
    info("new PM base address: 0x%04x", s.pm_base);
}

void kv_acpi_ctrl_c::remap_sm() {
  if (DEV_pci_set_base_io(this, read_handler, write_handler, &s.sm_base, &s.pci_conf[0x90], 16,
                          kv_acpi_masks.sm, "ACPI SM base"))
    info("new SM base address: 0x%04x", s.sm_base);
}

// ------------------------------------------------------ timer and SCI

uint64_t kv_acpi_ctrl_c::get_pmtmr() {
  // The count runs on in 64 bits without wrapping. Only the port read cuts it to 24 bits, so
  // comparisons with tmr_overflow_time stay valid over many laps.
  uint64_t usec = kv_pc_system.time_usec();
  // Firmware polls this: a product that fits 64 bits divides by the constant.
  if (usec < UINT64_MAX / KV_PM_TIMER_FREQUENCY) return usec * KV_PM_TIMER_FREQUENCY / 1000000;
  // Reached only when the plain product could overflow 64 bits. It rounds down like the short
  // path, so the count does not jump where the two meet.
  return kv_muldiv64(usec, KV_PM_TIMER_FREQUENCY, 1000000);
}

uint16_t kv_acpi_ctrl_c::get_pmsts() {
  uint16_t value = s.pmsts;
  if (get_pmtmr() >= s.tmr_overflow_time) s.pmsts |= KV_ACPI_TMROF;
  return value;
}

// Run after each change to status or enable bits, and on timer expiry. It works from the current
// state alone, so an extra call does no harm.
void kv_acpi_ctrl_c::pm_update_sci() {
  uint16_t sts = get_pmsts();
  // The line is a level, high while an enabled event is pending. With pmen 0x0001 and status
  // 0x0101, the AND with 0x0521 leaves 0x0001 and the line is raised.
  set_irq_level((s.pmen & sts & KV_ACPI_SCI_EVENTS) != 0);
  if (s.timer_index == KV_NULL_TIMER_HANDLE) return;
  // A wake-up is needed only while the overflow is enabled and not yet pending. In the other cases
  // the timer is cancelled.
  if ((s.pmen & KV_ACPI_TMROF) && !(sts & KV_ACPI_TMROF)) {
    // Armed for the time left until the overflow count; the first
    // microsecond whose count reaches it, at least one from now.
    uint64_t now = kv_pc_system.time_usec();
    uint64_t target = kv_muldiv64(s.tmr_overflow_time, 1000000, KV_PM_TIMER_FREQUENCY);
    if (kv_muldiv64(target, KV_PM_TIMER_FREQUENCY, 1000000) < s.tmr_overflow_time) target++;
    uint64_t usec = target > now ? target - now : 1;
    // The delay is passed as 32 bits, about 71 minutes at most. If the cap cuts it short, the
    // handler finds no overflow yet and arms the timer for the rest.
    if (usec > 0xFFFFFFFFu) usec = 0xFFFFFFFFu;
    kv_pc_system.activate_timer(s.timer_index, (uint32_t)usec, 0);
  } else {
    kv_pc_system.deactivate_timer(s.timer_index);
  }
}

void kv_acpi_ctrl_c::set_irq_level(bool level) {
  DEV_pci_set_irq(s.devfunc, s.pci_conf[0x3D], level);
}

void kv_acpi_ctrl_c::timer_handler(void *this_ptr) {
  ((kv_acpi_ctrl_c *)this_ptr)->pm_update_sci();
}

void kv_acpi_ctrl_c::generate_smi(uint8_t value) {
  // 0xF1 turns the SCI enable bit on and 0xF0 turns it off; other values leave it as it is.
  if (value == 0xF1)
    s.pmcntrl |= KV_ACPI_SCI_EN;
  else if (value == 0xF0)
    s.pmcntrl &= (uint16_t)~KV_ACPI_SCI_EN;
  // Delivery depends on bit 1 of configuration byte 0x5B and not on the value written.
  if (s.pci_conf[0x5B] & 0x02) apic_bus_deliver_smi();
}

// ---------------------------------------------------------------- ports

uint32_t kv_acpi_ctrl_c::read_handler(void *this_ptr, uint32_t address, unsigned io_len) {
  return ((kv_acpi_ctrl_c *)this_ptr)->read(address, io_len);
}

void kv_acpi_ctrl_c::write_handler(void *this_ptr, uint32_t address, uint32_t value,
                                   unsigned io_len) {
  ((kv_acpi_ctrl_c *)this_ptr)->write(address, value, io_len);
}

// The fixed blocks are tested first, then the movable windows. An address that matches none, or a
// window that is switched off, reads as all ones.
uint32_t kv_acpi_ctrl_c::read(uint32_t address, unsigned io_len) {
  if ((address & ~3u) == KV_ACPI_GPE0_BLK) {
    // Bytes 0-1 status (never set), 2-3 enable.
    const uint32_t block = (uint32_t)s.gpe_en << 16;
    const unsigned shift = 8 * (address & 3);
    // With gpe_en 0x1234 the block is 0x12340000, and a byte read at offset 3 shifts by 24 and
    // gives 0x12. Four bytes are handled apart because shifting a 32-bit one by 32 is undefined.
    return io_len >= 4 ? block : (block >> shift) & ((1u << (8 * io_len)) - 1);
  }
  // Slots inserted, slots to remove, ejection, removability: no hot-plug.
  if ((address & ~15u) == KV_ACPI_PCIHP_BASE) return 0;
  // The mask drops the low six bits, the offset within the 64 ports.
  if ((address & 0xFFC0) == s.pm_base) {
    // Bit 0 of configuration byte 0x80 gates the PM window at access time, so toggling it needs no
    // remap.
    if (!(s.pci_conf[0x80] & 1)) return 0xFFFFFFFFu;
    unsigned r = address & 0x3F;
    uint32_t value;
    switch (r) {
      case 0x00:
        value = get_pmsts();
        break;
      case 0x02:
        value = s.pmen;
        break;
      case 0x04:
        value = s.pmcntrl;
        break;
      case 0x08:
        // A count of 0x1000005 reads as 0x000005.
        value = (uint32_t)(get_pmtmr() & 0xFFFFFF);
        break;
      default:
        info("ACPI read from PM register 0x%02x not implemented yet", r);
        value = 0xFFFFFFFFu;
        break;
    }
    ldebug("ACPI read from PM register 0x%02x returns 0x%08x", r, value);
    return value;
  }
  if ((address & 0xFFF0) == s.sm_base && smbus_enabled()) {
    unsigned r = address & 0x0F;
    uint32_t value;
    switch (r) {
      case 0x00:
        value = s.smbus.stat;
        break;
      case 0x02:
        // Reading the control register rewinds the block index, so the following data reads start
        // at byte 0.
        s.smbus.index = 0;
        value = s.smbus.ctl & 0x1F;
        break;
      case 0x03:
        value = s.smbus.cmd;
        break;
      case 0x04:
        value = s.smbus.addr;
        break;
      case 0x05:
        value = s.smbus.data0;
        break;
      case 0x06:
        value = s.smbus.data1;
        break;
      case 0x07:
        // Each data access moves the index on by one, and after byte 31 it returns to 0. Reads and
        // writes share this index, so mixing them skips bytes.
        value = s.smbus.data[s.smbus.index & 31];
        s.smbus.index = (uint8_t)((s.smbus.index + 1) & 31);
        break;
      default:
        info("ACPI read from SMBus register 0x%02x not implemented yet", r);
        value = 0;
        break;
    }
    ldebug("ACPI read from SMBus register 0x%02x returns 0x%08x", r, value);
    return value;
  }
  return 0xFFFFFFFFu;
}

void kv_acpi_ctrl_c::write(uint32_t address, uint32_t value, unsigned io_len) {
  if ((address & ~3u) == KV_ACPI_GPE0_BLK) {
    // Handles the access byte by byte and drops bytes past the block's end. Writing 0x1234 as a
    // word at offset 2 puts 0x34 in the low byte of gpe_en and 0x12 in the high byte.
    for (unsigned i = 0; i < io_len && (address & 3) + i < 4; i++) {
      const unsigned at = (address & 3) + i;
      if (at < 2) continue;  // write-one-to-clear status with nothing set
      const unsigned shift = 8 * (at - 2);
      s.gpe_en = (uint16_t)((s.gpe_en & ~(0xFFu << shift)) |
                            (((value >> (8 * i)) & 0xFFu) << shift));
    }
    return;
  }
  if ((address & ~15u) == KV_ACPI_PCIHP_BASE) return;
  if ((address & 0xFFC0) == s.pm_base) {
    if (!(s.pci_conf[0x80] & 1)) return;
    unsigned r = address & 0x3F;
    ldebug("ACPI write to PM register 0x%02x, value = 0x%04x", r, value);
    pm_write(r, value);
    return;
  }
  if ((address & 0xFFF0) == s.sm_base) {
    if (!smbus_enabled()) return;
    unsigned r = address & 0x0F;
    ldebug("ACPI write to SMBus register 0x%02x, value = 0x%04x", r, value);
    switch (r) {
      case 0x00:
        // The value is not looked at: a write clears the status and rewinds the data index.
        s.smbus.stat = 0;
        s.smbus.index = 0;
        break;
      case 0x02:
        s.smbus.ctl = 0;
        break;
      case 0x03:
        s.smbus.cmd = 0;
        break;
      case 0x04:
        s.smbus.addr = 0;
        break;
      case 0x05:
        s.smbus.data0 = 0;
        break;
      case 0x06:
        s.smbus.data1 = 0;
        break;
      case 0x07:
        s.smbus.data[s.smbus.index & 31] = (uint8_t)value;
        s.smbus.index = (uint8_t)((s.smbus.index + 1) & 31);
        break;
      default:
        info("ACPI write to SMBus register 0x%02x not implemented yet", r);
        break;
    }
    return;
  }
  // Writes to port 0xB044, registered in init, end here unless a movable window covers it. They
  // are logged and have no other effect.
  ldebug("DBG: 0x%08x", value);
}

void kv_acpi_ctrl_c::pm_write(unsigned r, uint32_t value) {
  switch (r) {
    case 0x00: {
      // Acknowledging a pending overflow moves the threshold to the next multiple of 0x800000
      // above the count, where bit 23 changes: 0x1000005 gives 0x1800000. This has to precede the
      // status update below, or the old threshold, already passed, would latch the bit again at
      // once.
      if ((value & KV_ACPI_TMROF) && (get_pmsts() & KV_ACPI_TMROF))
        s.tmr_overflow_time = (get_pmtmr() + 0x800000) & ~KV_CONST64(0x7FFFFF);
      // Writing a one clears that bit and a zero keeps it: status 0x0101 written with 0x0001
      // leaves 0x0100.
      s.pmsts &= (uint16_t)~value;
      pm_update_sci();
      break;
    }
    case 0x02:
      s.pmen = (uint16_t)value;
      // Enabling an event that is already pending raises the line at once, and disabling it drops
      // the line.
      pm_update_sci();
      break;
    case 0x04: {
      s.pmcntrl = (uint16_t)(value & ~KV_ACPI_SUS_EN);
      if (!(value & KV_ACPI_SUS_EN)) break;
      // The sleep type is in bits 10-12. A write of 0x2400 has the trigger bit set and type 1,
      // suspend; 0x2000 is type 0, power off. Other types only store the register.
      unsigned sus_typ = (value >> 10) & 7;
      if (sus_typ == 0) {
        // Set before the panic call, so that the message is handled as fatal whatever action was
        // configured for panics.
        setonoff(LOGLEV_PANIC, ACT_FATAL);
        kv_user_quit = 1;
        panic("ACPI control: soft power off");
      } else if (sus_typ == 1) {
        info("ACPI control: suspend to ram");
        // CMOS register 0x0F is the PC's shutdown status byte, which the BIOS examines when it
        // starts. It has to be in place before the reset below.
        DEV_cmos_set_reg(0x0F, 0xFE);
        kv_pc_system.Reset(KV_RESET_HARDWARE);
        // After the reset, which clears the status: the guest wakes to see it.
        s.pmsts |= 0x8100;
      }
      break;
    }
    default:
      info("ACPI write to PM register 0x%02x not implemented yet", r);
      break;
  }
}

// ------------------------------------------------- configuration space

uint32_t kv_acpi_ctrl_c::pci_read_handler(uint8_t address, unsigned io_len) {
  uint32_t value = kv_pci_conf_read(s.pci_conf, address, io_len);
  kv_pci_log_conf(this, "read ", address, value, io_len);
  return value;
}

void kv_acpi_ctrl_c::pci_write_handler(uint8_t address, uint32_t value, unsigned io_len) {
  // Writes that start in the base address and ROM registers are dropped; the windows are set
  // through 0x40 and 0x90 instead.
  if (address >= 0x10 && address <= 0x33) return;
  // Changes are gathered over the whole write, so a base written as several bytes is remapped once
  // and not at a half-written address.
  bool pm_change = false, sm_change = false;
  for (unsigned i = 0; i < io_len && i < 4 && address + i < 256; i++) {
    unsigned reg = address + i;
    uint8_t b = (uint8_t)(value >> (8 * i));
    uint8_t old = s.pci_conf[reg];
    switch (reg) {
      case 0x06:
        break;
      case 0x3C:
        s.pci_conf[reg] = b;
        if (b != old) info("new irq line = %d", b);
        break;
      case 0x40:
        // Forces 64-port alignment and keeps the I/O mark: a low byte of 0x7F is stored as 0x41,
        // which places the window at offset 0x40.
        b = (uint8_t)((b & 0xC0) | 0x01);
        // fall through
      case 0x41:
      case 0x42:
      case 0x43:
        // Compared after masking, so rewriting the same base, or changing only forced bits, causes
        // no remap.
        pm_change |= b != old;
        s.pci_conf[reg] = b;
        break;
      case 0x90:
        // Keeps four high bits instead of two, as this window is 16 ports long.
        b = (uint8_t)((b & 0xF0) | 0x01);
        // fall through
      case 0x91:
      case 0x92:
      case 0x93:
        sm_change |= b != old;
        s.pci_conf[reg] = b;
        break;
      default:
        // Plain storage. Bytes such as 0x5B and 0x80 take effect when generate_smi or a port
        // access next consults them.
        s.pci_conf[reg] = b;
        break;
    }
  }
  if (pm_change) remap_pm();
  if (sm_change) remap_sm();
  kv_pci_log_conf(this, "write", address, value, io_len);
}
