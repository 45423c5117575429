// The I/O APIC.
#include "iodev/platform/ioapic.h"

#include <cstdio>
#include <cstring>

#include "cpu/apic.h"
#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "kv_main.h"

// Routes interrupt inputs to the local APICs through a table of redirection entries. Devices
// change an input with set_irq_level, which keeps the line state in intin and the pending requests
// in irr; service_ioapic then offers the pending, unmasked ones to the APIC bus. The guest reaches
// the registers through a memory window: it puts a register number in ioregsel and then reads or
// writes the data register. Writing an entry runs service_ioapic again, since it may unmask a
// request that was waiting.
kv_ioapic_c *theIOAPIC = nullptr;

int libioapic_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  if (theIOAPIC) return 0;
  theIOAPIC = new kv_ioapic_c();
  kv_devices.pluginIOAPIC = theIOAPIC;
  pluginRegisterDeviceDevmodel(plugin, type, theIOAPIC, "ioapic");
  return 0;
}

// The destructor puts the stub back and clears theIOAPIC, so nothing else is needed here, and a
// device already destroyed leaves a null pointer to delete.
void libioapic_LTX_plugin_fini() { delete theIOAPIC; }

void kv_io_redirect_entry_t::sprintf_self(char *buf, size_t size) const {
  snprintf(buf, size,
           "dest=%02x, masked=%d, trig_mode=%d, remote_irr=%d, polarity=%d, delivery_status=%d, "
           "dest_mode=%d, delivery_mode=%d, vector=%02x",
           destination(), (int)is_masked(), trigger_mode(), (int)remote_irr(), pin_polarity(),
           (int)delivery_status(), destination_mode(), delivery_mode(), vector());
}

kv_ioapic_c::kv_ioapic_c() : logfunctions() {
  put("IOAP");
  base_addr = KV_IOAPIC_BASE_ADDR;
  id = 1;
  ioregsel = intin = irr = 0;
  for (kv_io_redirect_entry_t &e : ioredtbl) e = {0, 0x00010000};
  stuck = 0;
  mapped = false;
}

kv_ioapic_c::~kv_ioapic_c() {
  if (mapped)
    kv_mem.unregisterMemoryHandlers(this, ioapic_read, ioapic_write, base_addr, base_addr + 0xFFF);
  // Deleted through the device list as well as by the fini function.
  if (kv_devices.pluginIOAPIC == this) kv_devices.pluginIOAPIC = &kv_devices.stubIOAPIC;
  if (theIOAPIC == this) theIOAPIC = nullptr;
  ldebug("Exit");
}

void kv_ioapic_c::init() {
  info("initializing I/O APIC");
  // The flag keeps a repeated init from registering the window twice, and tells the destructor
  // whether there is a window to unregister.
  if (!mapped)
    mapped = kv_mem.registerMemoryHandlers(this, ioapic_read, ioapic_write, base_addr,
                                           base_addr + 0xFFF);
  reset(KV_RESET_HARDWARE);
}

// The APIC id is not touched, so one programmed by the guest survives a reset.
void kv_ioapic_c::reset(unsigned) {
  for (kv_io_redirect_entry_t &e : ioredtbl) e = {0, 0x00010000};
  irr = ioregsel = intin = 0;
}

void kv_ioapic_c::register_state() {
  if (!SIM) return;
  kv_list_c *root = SIM->get_kavro_root();
  if (!root) return;
  kv_list_c *list = new kv_list_c(root, "ioapic", "IOAPIC State", 5);
  // The identity is saved too: a guest-programmed one must survive a restore.
  new kv_shadow_num_c(list, "id", &id, 16);
  new kv_shadow_num_c(list, "ioregsel", &ioregsel, 16);
  new kv_shadow_num_c(list, "intin", &intin, 16);
  new kv_shadow_num_c(list, "irr", &irr, 16);
  kv_list_c *table = new kv_list_c(list, "ioredtbl", KV_IOAPIC_NUM_PINS);
  for (unsigned i = 0; i < KV_IOAPIC_NUM_PINS; i++) {
    char name[8];
    snprintf(name, sizeof(name), "0x%02x", i);
    kv_list_c *entry = new kv_list_c(table, name, 2);
    new kv_shadow_num_c(entry, "lo", &ioredtbl[i].lo, 16);
    new kv_shadow_num_c(entry, "hi", &ioredtbl[i].hi, 16);
  }
}

void kv_ioapic_c::receive_eoi(uint8_t vector) {
  ldebug("IOAPIC: received EOI for vector %d", vector);
}

// ------------------------------------------------------------------ inputs

void kv_ioapic_c::set_irq_level(uint8_t int_in, bool level) {
  ldebug("set_irq_level(): INTIN%d: level=%d", int_in, (int)level);
  if (int_in >= KV_IOAPIC_NUM_PINS) return;
  uint32_t bit = 1u << int_in;
  // Only a change of level counts. A device that raises a line already high causes no second
  // request.
  if (((intin & bit) != 0) == level) return;
  if (level) {
    intin |= bit;
    // The chip does not latch an edge on a masked input: it is lost, not
    // delivered at the unmask. A level request waits while its line is high.
    const kv_io_redirect_entry_t &entry = ioredtbl[int_in];
    if (!entry.is_masked() || entry.trigger_mode()) irr |= bit;
    service_ioapic();
  } else {
    intin &= ~bit;
    // A level-triggered request ends with its line; an edge stays latched.
    if (ioredtbl[int_in].trigger_mode()) irr &= ~bit;
  }
}

// Offers the pending requests in input order, lowest first. Masked ones are passed over but stay
// in irr, so they are tried again on the next call.
void kv_ioapic_c::service_ioapic() {
  ldebug("IOAPIC: servicing");
  for (unsigned bit = 0; bit < KV_IOAPIC_NUM_PINS; bit++) {
    uint32_t mask = 1u << bit;
    if (!(irr & mask)) continue;
    kv_io_redirect_entry_t &entry = ioredtbl[bit];
    if (entry.is_masked()) {
      ldebug("service_ioapic(): INTIN%d is masked", bit);
      continue;
    }
    unsigned mode = entry.delivery_mode();
    // In ExtINT mode the entry's own vector is not used; the legacy interrupt controller supplies
    // it through its acknowledge cycle.
    uint8_t vector = mode == APIC_DM_EXTINT ? DEV_pic_iac() : entry.vector();
    bool accepted = apic_bus_deliver_interrupt(vector, entry.destination(), (uint8_t)mode,
                                               entry.destination_mode(), entry.pin_polarity(),
                                               entry.trigger_mode());
    if (accepted) {
      // An edge is used up by its delivery. A level request stays in irr until set_irq_level sees
      // the line drop.
      if (!entry.trigger_mode()) irr &= ~mask;
      entry.clear_delivery_status();
      stuck = 0;
    } else {
      // A refused request keeps its irr bit and is retried on the next call. The stuck counter is
      // shared by the inputs and restarts at any acceptance, so the message appears from the sixth
      // refusal in a row.
      entry.set_delivery_status();
      stuck++;
      if (stuck > 5) info("vector %#x stuck?", vector);
    }
  }
}

// ---------------------------------------------------------- register window

bool kv_ioapic_c::ioapic_read(kv_phy_address addr, unsigned len, void *data, void *param) {
  kv_ioapic_c *self = (kv_ioapic_c *)param;
  // A length of zero is tested first because addr + len - 1 would then lie before addr. Four bytes
  // at offset 0x12 end at 0x15, in the next 32-bit word, and are refused.
  if (len == 0 || (addr >> 2) != ((addr + len - 1) >> 2)) {
    self->panic("I/O APIC read at address 0x%016lx spans 32-bit boundary !", (unsigned long)addr);
    memset(data, 0, len);
    return true;
  }
  uint32_t value = self->read_aligned(addr & ~KV_CONST64(3));
  // Narrow reads take their part of the full register: one byte at offset 0x11 returns bits 8-15.
  value >>= 8 * (addr & 3);
  switch (len) {
    case 4:
      memcpy(data, &value, 4);
      break;
    case 2: {
      uint16_t v = (uint16_t)value;
      memcpy(data, &v, 2);
      break;
    }
    case 1:
      *(uint8_t *)data = (uint8_t)value;
      break;
    // Length 3 is the one that ends here, as 0 and anything above 4 fail the boundary check.
    default:
      self->panic("Unsupported I/O APIC read at address 0x%016lx, len=%d", (unsigned long)addr,
                  (int)len);
      memset(data, 0, len);
      break;
  }
  return true;
}

bool kv_ioapic_c::ioapic_write(kv_phy_address addr, unsigned len, void *data, void *param) {
  kv_ioapic_c *self = (kv_ioapic_c *)param;
  // Writes are stricter than reads: four bytes at a multiple of 16, so a register is never changed
  // in part.
  if (len != 4) {
    self->panic("I/O apic write with len=%d (should be 4)", (int)len);
    return true;
  }
  if (addr & 0xF) {
    self->panic("I/O apic write at unaligned address 0x%016lx", (unsigned long)addr);
    return true;
  }
  uint32_t value;
  memcpy(&value, data, 4);
  self->write_aligned(addr, value);
  return true;
}

uint32_t kv_ioapic_c::read_aligned(kv_phy_address address) {
  ldebug("IOAPIC: read aligned addr=0x%016lx", (unsigned long)address);
  // Only the low eight address bits are decoded, so the register pair repeats every 256 bytes of
  // the window.
  unsigned offset = (unsigned)(address & 0xFF);
  if (offset == 0x00) return ioregsel;
  if (offset != 0x10) panic("IOAPIC: read from unsupported address");
  switch (ioregsel) {
    case 0x00:
      return (id & apic_id_mask) << 24;
    case 0x01:
      return KV_IOAPIC_VERSION_ID;
    case 0x02:
      info("IOAPIC: arbitration ID unsupported, returned 0");
      return 0;
  }
  if (ioregsel >= 0x10 && ioregsel < 0x10 + 2 * KV_IOAPIC_NUM_PINS) {
    // Each entry takes two register numbers, the low word at the even one. Register 0x15 gives
    // (0x15 - 0x10) >> 1 = 2 and is odd, so it is the high word of entry 2.
    const kv_io_redirect_entry_t &entry = ioredtbl[(ioregsel - 0x10) >> 1];
    return (ioregsel & 1) ? entry.hi : entry.lo;
  }
  panic("IOAPIC: IOREGSEL points to undefined register %02x", ioregsel);
  return 0;
}

void kv_ioapic_c::write_aligned(kv_phy_address address, uint32_t value) {
  ldebug("IOAPIC: write aligned addr=%08x, data=%08x", (unsigned)address, value);
  unsigned offset = (unsigned)(address & 0xFF);
  if (offset == 0x00) {
    ioregsel = value;
    return;
  }
  if (offset != 0x10) panic("IOAPIC: write to unsupported address");
  switch (ioregsel) {
    case 0x00:
      // The id sits in the top byte of the register: 0x02000000 sets id 2, and reading shifts it
      // back.
      id = (value >> 24) & apic_id_mask;
      info("IOAPIC: setting id to 0x%x", id);
      return;
    case 0x01:
    case 0x02:
      info("IOAPIC: could not write, IOREGSEL=0x%02x", ioregsel);
      return;
  }
  if (ioregsel >= 0x10 && ioregsel < 0x10 + 2 * KV_IOAPIC_NUM_PINS) {
    unsigned index = (ioregsel - 0x10) >> 1;
    kv_io_redirect_entry_t &entry = ioredtbl[index];
    if (ioregsel & 1)
      entry.hi = value;
    else
      entry.lo = value & ~((1u << 12) | (1u << 14));  // delivery status, remote IRR
    char text[160];
    entry.sprintf_self(text, sizeof(text));
    ldebug("IOAPIC: now entry[%d] is %s", index, text);
    // The new entry may have unmasked a level request that is still pending, which no further line
    // change would announce.
    service_ioapic();
    return;
  }
  panic("IOAPIC: IOREGSEL points to undefined register %02x", ioregsel);
}
