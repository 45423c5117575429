// The PIIX3 PCI-to-ISA bridge.
#include "iodev/platform/pci2isa.h"

#include <cstring>

#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "iodev/platform/pci.h"

// Turns device interrupt assertions into levels on ISA lines and I/O APIC inputs, and serves the
// bridge's configuration bytes and ports. pci_set_irq records in s.pirq_level which devices assert
// a PIRQ, registers 0x60-0x63 say which ISA line that PIRQ drives, and update_line works out the
// line from both. Routes must be changed through pci_register_irq and pci_unregister_irq, not by
// storing to 0x60-0x63, because these two keep the registers, s.irq_registry and the line claims
// in step.
kv_piix3_c *thePci2IsaBridge = nullptr;

int libpci2isa_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  if (thePci2IsaBridge) return 0;
  thePci2IsaBridge = new kv_piix3_c();
  kv_devices.pluginPci2IsaBridge = thePci2IsaBridge;
  pluginRegisterDeviceDevmodel(plugin, type, thePci2IsaBridge, "pci2isa");
  return 0;
}

void libpci2isa_LTX_plugin_fini() {
  if (!thePci2IsaBridge) return;
  if (kv_devices.pluginPci2IsaBridge == thePci2IsaBridge)
    kv_devices.pluginPci2IsaBridge = &kv_devices.stubPci2Isa;
  delete thePci2IsaBridge;
  thePci2IsaBridge = nullptr;
}

namespace {

const char *const KV_PIIX3_NAME = "PIIX3 PCI-to-ISA bridge";
const char *const KV_PIIX3_IRQ_OWNER = "PIIX3 IRQ routing";
const unsigned KV_PIIX3_PORTS[] = {0x00B2, 0x00B3, 0x04D0, 0x04D1, 0x0CF9};

// The bound is tested first because an unrouted register holds 0x80, and shifting a 32-bit value
// by 128 is undefined. IRQ 11 passes, as bit 11 of 0xDEF8 is set; IRQ 13 does not.
inline bool routable(unsigned irq) { return irq < 16 && (KV_PIIX3_IRQ_ALLOWED >> irq) & 1; }

}  // namespace

kv_piix3_c::kv_piix3_c() : logfunctions() {
  put("P2I");
  memset(&s, 0, sizeof(s));
}

kv_piix3_c::~kv_piix3_c() { ldebug("Exit"); }

void kv_piix3_c::init() {
  uint8_t devfunc = 0x08;
  DEV_register_pci_handlers(this, &devfunc, "pci2isa", KV_PIIX3_NAME);
  for (unsigned port : KV_PIIX3_PORTS)
    DEV_register_iowrite_handler(this, write_handler, port, KV_PIIX3_NAME, 1);
  for (unsigned port : KV_PIIX3_PORTS)
    DEV_register_ioread_handler(this, read_handler, port, KV_PIIX3_NAME, 1);

  memset(&s, 0, sizeof(s));
  kv_pci_conf_header(s.pci_conf, 0x8086, 0x7000, 0x0601);
  uint8_t *c = s.pci_conf;
  c[0x04] = 0x07;
  c[0x0E] = 0x80;
  // 0x80 marks a PIRQ as unrouted; the zero left by the clearing would read as a route to IRQ 0.
  memset(&c[0x60], 0x80, 4);
}

// The type of reset makes no difference here. Registers 0x60-0x63 get no direct store, since
// pci_unregister_irq leaves them at 0x80.
void kv_piix3_c::reset(unsigned) {
  uint8_t *c = s.pci_conf;
  c[0x05] = 0x00;
  c[0x06] = 0x00;
  c[0x07] = 0x02;
  c[0x4C] = 0x4D;
  c[0x4E] = 0x03;
  c[0x4F] = 0x00;
  c[0x69] = 0x02;
  c[0x70] = 0x80;
  c[0x76] = 0x0C;
  c[0x77] = 0x0C;
  c[0x78] = 0x02;
  c[0x79] = 0x00;
  c[0x80] = 0x00;
  c[0x82] = 0x00;
  c[0xA0] = 0x08;
  memset(&c[0xA2], 0, 6);
  c[0xA8] = 0x0F;
  c[0xAA] = 0x00;
  c[0xAB] = 0x00;
  c[0xAC] = 0x00;
  c[0xAE] = 0x00;

  // Every interrupt is released, then every PIRQ unrouted, so each line
  // that was raised is lowered once.
  for (unsigned p = 0; p < 4; p++) {
    if (!s.pirq_level[p]) continue;
    s.pirq_level[p] = 0;
    if (DEV_ioapic_present()) DEV_ioapic_set_irq_level((uint8_t)(16 + p), 0);
  }
  for (unsigned p = 0; p < 4; p++) pci_unregister_irq(p);
  // Whatever a restored state left on lines no PIRQ is routed to.
  for (unsigned irq = 0; irq < 16; irq++) {
    if (s.irq_level[irq]) {
      s.irq_level[irq] = 0;
      DEV_pic_lower_irq(irq);
    }
    if (s.irq_registry[irq]) {
      s.irq_registry[irq] = 0;
      DEV_unregister_irq(irq, KV_PIIX3_IRQ_OWNER);
    }
  }

  s.pci_reset = 0;
  // The interrupt controllers follow the cleared edge/level registers.
  if (s.elcr1) DEV_pic_set_mode(1, 0);
  if (s.elcr2) DEV_pic_set_mode(0, 0);
  s.elcr1 = 0;
  s.elcr2 = 0;
  s.apmc = 0;
  s.apms = 0;
}

void kv_piix3_c::register_state() {
  if (!SIM) return;
  kv_list_c *root = SIM->get_kavro_root();
  if (!root) return;
  kv_list_c *list = new kv_list_c(root, "pci2isa", "PCI-to-ISA Bridge State", 9);
  register_pci_state(list, s.pci_conf);
  new kv_shadow_num_c(list, "elcr1", &s.elcr1, 16);
  new kv_shadow_num_c(list, "elcr2", &s.elcr2, 16);
  new kv_shadow_num_c(list, "apmc", &s.apmc, 16);
  new kv_shadow_num_c(list, "apms", &s.apms, 16);
  new kv_shadow_num_c(list, "pci_reset", &s.pci_reset, 16);
  kv_list_c *registry = new kv_list_c(list, "irq_registry", 16);
  kv_list_c *level = new kv_list_c(list, "irq_level", 16);
  for (unsigned i = 0; i < 16; i++) {
    char name[8];
    snprintf(name, sizeof(name), "%u", i);
    new kv_shadow_num_c(registry, name, &s.irq_registry[i], 16);
    new kv_shadow_num_c(level, name, &s.irq_level[i], 16);
  }
  kv_list_c *pirq = new kv_list_c(list, "pirq_level", 4);
  for (unsigned i = 0; i < 4; i++) {
    char name[8];
    snprintf(name, sizeof(name), "%u", i);
    new kv_shadow_num_c(pirq, name, &s.pirq_level[i], 16);
  }
}

void kv_piix3_c::after_restore_state() {
  // The registry was rebuilt with the machine: claim the routed lines again.
  for (unsigned irq = 0; irq < 16; irq++)
    if (s.irq_registry[irq]) DEV_register_irq(irq, KV_PIIX3_IRQ_OWNER);
}

// ---------------------------------------------------------- interrupts

void kv_piix3_c::update_line(unsigned irq, unsigned pirq) {
  if (irq >= 16) return;
  // The level is rebuilt as the OR of the PIRQs routed here, so PIRQs can share a line. With PIRQA
  // and PIRQC both on IRQ 11, device 3 on A (0x08) and device 5 on C (0x20) give 0x28; when device
  // 3 releases, 0x20 remains and the line stays high.
  uint32_t level = 0;
  for (unsigned p = 0; p < 4; p++)
    if (s.pci_conf[0x60 + p] == irq && routable(irq)) level |= s.pirq_level[p];
  uint32_t old = s.irq_level[irq];
  s.irq_level[irq] = level;
  if (!old && level) {
    DEV_pic_raise_irq(irq);
    ldebug("PIRQ%c -> IRQ %d = 1", 'A' + (int)(pirq & 3), irq);
  } else if (old && !level) {
    DEV_pic_lower_irq(irq);
    ldebug("PIRQ%c -> IRQ %d = 0", 'A' + (int)(pirq & 3), irq);
  }
}

void kv_piix3_c::pci_set_irq(uint8_t devfunc, unsigned line, bool level) {
  unsigned d = devfunc >> 3;
  unsigned p = (d + line - 2) & 3;
  uint32_t old = s.pirq_level[p];
  uint32_t now = level ? old | (1u << d) : old & ~(1u << d);
  s.pirq_level[p] = now;
  if (DEV_ioapic_present() && (old != 0) != (now != 0))
    DEV_ioapic_set_irq_level((uint8_t)(16 + p), now != 0);
  // An unrouted PIRQ stops here, but its level stays in s.pirq_level, so a route set later raises
  // the line at once.
  unsigned irq = s.pci_conf[0x60 + p];
  if (routable(irq)) update_line(irq, p);
}

// A line outside the allowed set is ignored and the old route stays. Otherwise the old route is
// released first, and the register is stored before update_line because that method reads the
// routes from it.
void kv_piix3_c::pci_register_irq(unsigned pirq, unsigned irq) {
  if (pirq > 3 || !routable(irq)) return;
  if (s.pci_conf[0x60 + pirq] < 16) pci_unregister_irq(pirq);
  s.pci_conf[0x60 + pirq] = (uint8_t)irq;
  if (!s.irq_registry[irq]) DEV_register_irq(irq, KV_PIIX3_IRQ_OWNER);
  s.irq_registry[irq] |= (uint8_t)(1u << pirq);
  update_line(irq, pirq);
}

// The register becomes 0x80 before update_line runs, so this PIRQ no longer counts toward the
// line. The line's claim is given up only when no other PIRQ is routed to it. Calling this for an
// unrouted PIRQ does nothing.
void kv_piix3_c::pci_unregister_irq(unsigned pirq) {
  if (pirq > 3) return;
  unsigned irq = s.pci_conf[0x60 + pirq];
  if (irq > 15) return;
  s.irq_registry[irq] &= (uint8_t)~(1u << pirq);
  s.pci_conf[0x60 + pirq] = 0x80;
  update_line(irq, pirq);
  if (!s.irq_registry[irq]) DEV_unregister_irq(irq, KV_PIIX3_IRQ_OWNER);
}

// ------------------------------------------------- configuration space

uint32_t kv_piix3_c::pci_read_handler(uint8_t address, unsigned io_len) {
  uint32_t value = kv_pci_conf_read(s.pci_conf, address, io_len);
  ldebug("PIIX3 PCI-to-ISA read  register 0x%02x value 0x%08x", address, value);
  return value;
}

void kv_piix3_c::pci_write_handler(uint8_t address, uint32_t value, unsigned io_len) {
  if (address >= 0x10 && address <= 0x33) return;
  // Each byte is handled by itself, so one wide write can change several routes: 0x80800B0A at
  // 0x60 sends PIRQA to IRQ 10 and PIRQB to IRQ 11, and turns PIRQC and PIRQD off.
  for (unsigned i = 0; i < io_len && i < 4 && address + i < 256; i++) {
    unsigned reg = address + i;
    uint8_t b = (uint8_t)(value >> (8 * i));
    switch (reg) {
      case 0x04:
      case 0x06:
        break;
      case 0x60:
      case 0x61:
      case 0x62:
      case 0x63:
        // Rewriting the same route must not release and raise its line again, which an
        // edge-triggered input would take for a new interrupt.
        if (b == s.pci_conf[reg]) break;
        if (b & 0x80)
          pci_unregister_irq(reg & 3);
        else
          pci_register_irq(reg & 3, b);
        info("PCI IRQ routing: PIRQ%c# set to 0x%02x", 'A' + (int)(reg & 3), b);
        break;
      default:
        s.pci_conf[reg] = b;
        ldebug("PIIX3 PCI-to-ISA write register 0x%02x value 0x%02x", reg, b);
        break;
    }
  }
}

// ---------------------------------------------------------------- ports

uint32_t kv_piix3_c::read_handler(void *this_ptr, uint32_t address, unsigned) {
  return ((kv_piix3_c *)this_ptr)->read(address);
}

void kv_piix3_c::write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned) {
  ((kv_piix3_c *)this_ptr)->write(address, (uint8_t)value);
}

void kv_piix3_c::write_elcr(bool master, uint8_t value) {
  uint8_t *elcr = master ? &s.elcr1 : &s.elcr2;
  if (value == *elcr) return;
  *elcr = value;
  info("write: ELCR%d = 0x%02x", master ? 1 : 2, value);
  DEV_pic_set_mode(master, value);
}

uint32_t kv_piix3_c::read(uint32_t address) {
  switch (address) {
    case 0x00B2:
      return s.apmc;
    case 0x00B3:
      return s.apms;
    case 0x04D0:
      return s.elcr1;
    case 0x04D1:
      return s.elcr2;
    case 0x0CF9:
      return s.pci_reset;
  }
  return 0xFFFFFFFFu;
}

void kv_piix3_c::write(uint32_t address, uint8_t value) {
  switch (address) {
    case 0x00B2:
      DEV_acpi_generate_smi(value);
      s.apmc = value;
      break;
    case 0x00B3:
      s.apms = value;
      break;
    case 0x04D0:
      // Lines 0, 1 and 2 are always edge-triggered.
      write_elcr(true, value & 0xF8);
      break;
    case 0x04D1:
      // Lines 8 and 13 are always edge-triggered.
      write_elcr(false, value & 0xDE);
      break;
    case 0x0CF9:
      info("write: CPU reset register = 0x%02x", value);
      // Bit 1 chooses the kind of reset and is the only bit that reads back; bit 2 starts it. Both
      // come from the same write: 0x06 gives a hardware reset, 0x04 a software one, and 0x02 just
      // stores the choice.
      s.pci_reset = value & 0x02;
      if (value & 0x04)
        kv_pc_system.Reset((value & 0x02) ? KV_RESET_HARDWARE : KV_RESET_SOFTWARE);
      break;
  }
}
