// The cascaded 8259 interrupt controllers.
#include "iodev/platform/pic.h"

#include <cstring>

#include "gui/paramtree.h"
#include "gui/siminterface.h"

kv_pic_c *thePic = nullptr;

int libpic_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[]) {
  if (thePic) return 0;
  thePic = new kv_pic_c();
  kv_devices.pluginPicDevice = thePic;
  pluginRegisterDeviceDevmodel(plugin, type, thePic, "pic");
  return 0;
}

void libpic_LTX_plugin_fini() {
  if (!thePic) return;
  if (kv_devices.pluginPicDevice == thePic) kv_devices.pluginPicDevice = &kv_devices.stubPic;
  delete thePic;
  thePic = nullptr;
}

namespace {

// Line after lowest_priority: the one of highest priority.
inline unsigned highest_line(const kv_pic_t *pic) {
  // Priorities form a ring: with lowest_priority 7 the order is 0 to 7, with 3 it starts at 4 and
  // ends at 3.
  unsigned h = pic->lowest_priority + 1u;
  return h > 7 ? 0 : h;
}

void set_defaults(kv_pic_t *pic, bool master) {
  memset(pic, 0, sizeof(*pic));
  pic->interrupt_offset = master ? 0x08 : 0x70;
  if (master)
    pic->u.slave_connect_mask = 0x04;
  else
    pic->u.slave_id = 2;
  pic->master_slave = master ? 1 : 0;
  pic->imr = 0xFF;
  pic->lowest_priority = 7;
}

}  // namespace

kv_pic_c::kv_pic_c() : logfunctions() {
  put("PIC");
  set_defaults(&s.master_pic, true);
  set_defaults(&s.slave_pic, false);
}

kv_pic_c::~kv_pic_c() { ldebug("Exit"); }

void kv_pic_c::init() {
  static const unsigned ports[] = {0x20, 0x21, 0xA0, 0xA1};
  for (unsigned port : ports) {
    DEV_register_ioread_handler(this, read_handler, port, "8259 PIC", 1);
    DEV_register_iowrite_handler(this, write_handler, port, "8259 PIC", 1);
  }
  set_defaults(&s.master_pic, true);
  set_defaults(&s.slave_pic, false);
}

// A reset leaves both controllers as they are, masks and in-service bits included. The defaults
// are set by the constructor and init.
void kv_pic_c::reset(unsigned) {}

void kv_pic_c::register_state() {
  if (!SIM) return;
  kv_list_c *root = SIM->get_kavro_root();
  if (!root) return;
  kv_list_c *list = new kv_list_c(root, "pic", "PIC State", 2);
  kv_pic_t *pics[2] = {&s.master_pic, &s.slave_pic};
  const char *names[2] = {"master", "slave"};
  for (int i = 0; i < 2; i++) {
    kv_pic_t *p = pics[i];
    kv_list_c *ctrl = new kv_list_c(list, names[i], 17);
    new kv_shadow_num_c(ctrl, "interrupt_offset", &p->interrupt_offset, 16);
    new kv_shadow_num_c(ctrl, "auto_eoi", &p->auto_eoi, 16);
    new kv_shadow_num_c(ctrl, "imr", &p->imr, 16);
    new kv_shadow_num_c(ctrl, "isr", &p->isr, 16);
    new kv_shadow_num_c(ctrl, "irr", &p->irr, 16);
    new kv_shadow_num_c(ctrl, "read_reg_select", &p->read_reg_select);
    // Line numbers shift masks and pick vectors: 0 to 7 only.
    (new kv_shadow_num_c(ctrl, "irq", &p->irq, 16))->set_range(0, 7);
    (new kv_shadow_num_c(ctrl, "lowest_priority", &p->lowest_priority, 16))->set_range(0, 7);
    new kv_shadow_bool_c(ctrl, "INT", &p->INT);
    new kv_shadow_num_c(ctrl, "IRQ_in", &p->IRQ_in, 16);
    new kv_shadow_bool_c(ctrl, "in_init", &p->init.in_init);
    new kv_shadow_bool_c(ctrl, "requires_4", &p->init.requires_4);
    new kv_shadow_num_c(ctrl, "byte_expected", &p->init.byte_expected);
    new kv_shadow_bool_c(ctrl, "special_mask", &p->special_mask);
    new kv_shadow_bool_c(ctrl, "polled", &p->polled);
    new kv_shadow_bool_c(ctrl, "rotate_on_autoeoi", &p->rotate_on_autoeoi);
    new kv_shadow_num_c(ctrl, "edge_level", &p->edge_level, 16);
  }
}

// ------------------------------------------------------------ the lines

void kv_pic_c::raise_irq(unsigned irq_no) {
  if (DEV_ioapic_present() && irq_no != 2) DEV_ioapic_set_irq_level((uint8_t)(irq_no & 0xFF), 1);
  if (irq_no > 15) return;
  kv_pic_t *pic = irq_no < 8 ? &s.master_pic : &s.slave_pic;
  uint8_t mask = (uint8_t)(1u << (irq_no & 7));
  // A line already high makes no new request; it must be lowered first, so irr is latched on the
  // rising edge.
  if (pic->IRQ_in & mask) return;
  ldebug("IRQ line %d now high", irq_no);
  pic->IRQ_in |= mask;
  pic->irr |= mask;
  service(pic, irq_no < 8);
}

void kv_pic_c::lower_irq(unsigned irq_no) {
  if (DEV_ioapic_present() && irq_no != 2) DEV_ioapic_set_irq_level((uint8_t)(irq_no & 0xFF), 0);
  if (irq_no > 15) return;
  kv_pic_t *pic = irq_no < 8 ? &s.master_pic : &s.slave_pic;
  uint8_t mask = (uint8_t)(1u << (irq_no & 7));
  if (!(pic->IRQ_in & mask)) return;
  ldebug("IRQ line %d now low", irq_no);
  pic->IRQ_in &= (uint8_t)~mask;
  pic->irr &= (uint8_t)~mask;
}

void kv_pic_c::set_mode(bool ma_sl, uint8_t mode) {
  if (ma_sl)
    s.master_pic.edge_level = mode;
  else
    s.slave_pic.edge_level = mode;
}

void kv_pic_c::service(kv_pic_t *pic, bool master) {
  unsigned highest = highest_line(pic);
  // A signalled request is not replaced, even by one of higher priority: pic->irq holds until INT
  // is cleared.
  if (pic->INT) return;  // still waiting for the acknowledge
  unsigned limit = highest;
  uint8_t isr = pic->isr;
  if (!pic->special_mask && isr) {
    while (!(isr & (1u << limit))) limit = (limit + 1) & 7;
    if (limit == highest) return;  // the highest level is in service
  }
  uint8_t unmasked = pic->irr & (uint8_t)~pic->imr;
  if (!unmasked) return;
  unsigned irq = highest;
  do {
    bool skip = pic->special_mask && ((isr >> irq) & 1);
    if (!skip && (unmasked & (1u << irq))) {
      if (master) {
        ldebug("signalling IRQ(%u)", irq);
        pic->INT = 1;
        pic->irq = (uint8_t)irq;
        kv_pc_system.set_INTR(1);
      } else {
        ldebug("slave: signalling IRQ(%u)", 8 + irq);
        pic->irq = (uint8_t)irq;
        pic->INT = 1;
        // INT and irq are set first because raise_irq(2) runs service on the master at once.
        raise_irq(2);
      }
      return;
    }
    irq = (irq + 1) & 7;
  } while (irq != limit);
}

void kv_pic_c::clear_highest_interrupt(kv_pic_t *pic) {
  unsigned irq = highest_line(pic);
  for (int n = 0; n < 8; n++) {
    if (pic->isr & (1u << irq)) {
      pic->isr &= (uint8_t)~(1u << irq);
      return;
    }
    irq = (irq + 1) & 7;
  }
}

void kv_pic_c::acknowledge(kv_pic_t *pic) {
  uint8_t bit = (uint8_t)(1u << pic->irq);
  // An edge request is used up here. A level request stays in irr while its line is high, so it is
  // signalled again after the end-of-interrupt.
  if (!(pic->edge_level & bit)) pic->irr &= (uint8_t)~bit;
  // With automatic end-of-interrupt the line is not marked in service and so holds back no other;
  // with rotation it drops to the lowest priority.
  if (!pic->auto_eoi)
    pic->isr |= bit;
  else if (pic->rotate_on_autoeoi)
    pic->lowest_priority = pic->irq;
}

uint8_t kv_pic_c::IAC() {
  kv_pc_system.set_INTR(0);
  s.master_pic.INT = 0;
  acked_master = acked_slave = 0;
  if (!s.master_pic.irr) return (uint8_t)(s.master_pic.interrupt_offset + 7);
  unsigned irq = s.master_pic.irq;
  uint8_t before = s.master_pic.isr;
  acknowledge(&s.master_pic);
  acked_master = (uint8_t)(s.master_pic.isr & ~before);
  if (irq != 2) {
    uint8_t vector = (uint8_t)(s.master_pic.interrupt_offset + irq);
    service_master_pic();
    return vector;
  }
  s.slave_pic.INT = 0;
  // The cascade line drops here so that the next slave request counts as a rising edge. Otherwise
  // raise_irq(2) would return early and the slave could not signal again.
  s.master_pic.IRQ_in &= (uint8_t)~(1u << 2);
  if (!s.slave_pic.irr) return (uint8_t)(s.slave_pic.interrupt_offset + 7);
  unsigned slave_irq = s.slave_pic.irq;
  before = s.slave_pic.isr;
  acknowledge(&s.slave_pic);
  acked_slave = (uint8_t)(s.slave_pic.isr & ~before);
  uint8_t vector = (uint8_t)(s.slave_pic.interrupt_offset + slave_irq);
  service_slave_pic();
  service_master_pic();
  return vector;
}

// Ends the interrupt of the last IAC without a guest command, clearing just the bits that call
// set; interrupts already in service before it stay so. There is nothing to do after a vector
// given for an empty master irr.
void kv_pic_c::end_iac() {
  if (!acked_master && !acked_slave) return;
  s.master_pic.isr &= (uint8_t)~acked_master;
  s.slave_pic.isr &= (uint8_t)~acked_slave;
  acked_master = acked_slave = 0;
  service_slave_pic();
  service_master_pic();
}

// ------------------------------------------------------------- the ports

uint32_t kv_pic_c::read_handler(void *this_ptr, uint32_t address, unsigned) {
  return ((kv_pic_c *)this_ptr)->read(address);
}

void kv_pic_c::write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned) {
  ((kv_pic_c *)this_ptr)->write(address, (uint8_t)value);
}

uint32_t kv_pic_c::read(uint32_t address) {
  ldebug("IO read from %04x", address);
  bool master_port = address == 0x20 || address == 0x21;
  bool slave_port = address == 0xA0 || address == 0xA1;
  kv_pic_t *pic = master_port ? &s.master_pic : slave_port ? &s.slave_pic : nullptr;
  // Polling lasts for one read: the first from either port of this controller clears it and
  // returns a line number in place of a register.
  if (pic && pic->polled) {
    clear_highest_interrupt(pic);
    pic->polled = 0;
    service(pic, master_port);
    return pic->irq;
  }
  switch (address) {
    case 0x20:
      if (s.master_pic.read_reg_select) {
        ldebug("read master ISR = %02x", s.master_pic.isr);
        return s.master_pic.isr;
      }
      ldebug("read master IRR = %02x", s.master_pic.irr);
      return s.master_pic.irr;
    case 0x21:
      ldebug("read master IMR = %02x", s.master_pic.imr);
      return s.master_pic.imr;
    case 0xA0:
      if (s.slave_pic.read_reg_select) {
        ldebug("read slave ISR = %02x", s.slave_pic.isr);
        return s.slave_pic.isr;
      }
      ldebug("read slave IRR = %02x", s.slave_pic.irr);
      return s.slave_pic.irr;
    case 0xA1:
      ldebug("read slave IMR = %02x", s.slave_pic.imr);
      return s.slave_pic.imr;
  }
  panic("io read to address %04x", address);
  return 0;
}

void kv_pic_c::write(uint32_t address, uint8_t value) {
  ldebug("IO write to %04x = %02x", address, value);
  switch (address) {
    case 0x20:
      write_command(&s.master_pic, true, value);
      break;
    case 0x21:
      write_data(&s.master_pic, true, value);
      break;
    case 0xA0:
      write_command(&s.slave_pic, false, value);
      break;
    case 0xA1:
      write_data(&s.slave_pic, false, value);
      break;
  }
}

void kv_pic_c::write_command(kv_pic_t *pic, bool master, uint8_t value) {
  const char *who = master ? "master" : "slave";
  const char *indent = master ? "        " : "       ";
  // Bits 4 and 3 tell apart the commands sharing this port: bit 4 set means ICW1, 01 means OCW3
  // and 00 means OCW2.
  if (value & 0x10) {
    ldebug("%s: init command 1 found", who);
    ldebug("%srequires 4 = %u", indent, (unsigned)(value & 0x01));
    ldebug("%scascade mode: [0=cascade,1=single] %u", indent, (unsigned)((value & 0x02) >> 1));
    // ICW1 clears the slave's INT, so the cascade line it may hold high is released too; a later
    // raise_irq(2) would otherwise pass for a repeat.
    if (!master) s.master_pic.IRQ_in &= (uint8_t)~(1u << 2);
    pic->init.in_init = 1;
    pic->init.requires_4 = value & 0x01;
    pic->init.byte_expected = 2;
    pic->lowest_priority = 7;
    pic->INT = 0;
    pic->auto_eoi = 0;
    pic->imr = 0;
    pic->isr = 0;
    // IRQ_in is kept, so a line held high makes no new request until it is lowered and raised
    // again.
    pic->irr = 0;
    pic->rotate_on_autoeoi = 0;
    if (value & 0x02) panic("%s: ICW1: single mode not supported", who);
    if (value & 0x08)
      panic("%s: ICW1: level sensitive mode not supported", who);
    else
      ldebug("%s: ICW1: edge triggered mode selected", who);
    if (master) kv_pc_system.set_INTR(0);
    return;
  }
  if ((value & 0x18) == 0x08) {  // OCW3
    if (value & 0x04) {
      pic->polled = 1;
      return;
    }
    if ((value & 0x03) == 0x02)
      pic->read_reg_select = 0;
    else if ((value & 0x03) == 0x03)
      pic->read_reg_select = 1;
    if ((value & 0x60) == 0x40) {
      pic->special_mask = 0;
    } else if ((value & 0x60) == 0x60) {
      pic->special_mask = 1;
      // The special mask can free lines below the one in service, so waiting requests are tried at
      // once. Turning it off only blocks more, and needs no such call.
      service(pic, master);
    }
    return;
  }
  switch (value) {  // OCW2
    case 0x00:
      pic->rotate_on_autoeoi = 0;
      break;
    case 0x80:
      pic->rotate_on_autoeoi = 1;
      break;
    case 0x02:
      break;
    case 0x20:
      clear_highest_interrupt(pic);
      service(pic, master);
      break;
    case 0x40:
      info("IRQ no-op");
      break;
    case 0x60: case 0x61: case 0x62: case 0x63:
    case 0x64: case 0x65: case 0x66: case 0x67:
      pic->isr &= (uint8_t)~(1u << (value - 0x60));
      service(pic, master);
      break;
    case 0xA0:
      clear_highest_interrupt(pic);
      pic->lowest_priority = (uint8_t)(pic->lowest_priority + 1);
      if (pic->lowest_priority > 7) pic->lowest_priority = 0;
      service(pic, master);
      break;
    case 0xC0: case 0xC1: case 0xC2: case 0xC3:
    case 0xC4: case 0xC5: case 0xC6: case 0xC7:
      info("IRQ lowest command 0x%x", value);
      pic->lowest_priority = (uint8_t)(value - 0xC0);
      break;
    case 0xE0: case 0xE1: case 0xE2: case 0xE3:
    case 0xE4: case 0xE5: case 0xE6: case 0xE7:
      pic->lowest_priority = (uint8_t)(value - 0xE0);
      pic->isr &= (uint8_t)~(1u << pic->lowest_priority);
      service(pic, master);
      break;
    default:
      if (master)
        panic("write to port 20h = %02x", value);
      else
        panic("write to port A0h = %02x", value);
      break;
  }
}

void kv_pic_c::write_data(kv_pic_t *pic, bool master, uint8_t value) {
  const char *who = master ? "master" : "slave";
  const char *indent = master ? "        " : "       ";
  if (pic->init.in_init) {
    switch (pic->init.byte_expected) {
      case 2:
        pic->interrupt_offset = value & 0xF8;
        pic->init.byte_expected = 3;
        ldebug("%s: init command 2 = %02x", who, value);
        ldebug("%soffset = INT %02x", indent, pic->interrupt_offset);
        return;
      case 3:
        ldebug("%s: init command 3 = %02x", who, value);
        if (pic->init.requires_4)
          pic->init.byte_expected = 4;
        else
          pic->init.in_init = 0;
        return;
      case 4:
        ldebug("%s: init command 4 = %02x", who, value);
        if (value & 0x02) {
          ldebug("       auto EOI");
          pic->auto_eoi = 1;
        } else {
          ldebug("normal EOI interrupt");
          pic->auto_eoi = 0;
        }
        if (value & 0x01)
          ldebug("       80x86 mode");
        else
          panic("       not 80x86 mode");
        pic->init.in_init = 0;
        return;
      default:
        if (master)
          panic("master expecting bad init command");
        else
          panic("slave: expecting bad init command");
        break;
    }
  }
  ldebug("setting %s pic IMR to %02x", who, value);
  pic->imr = value;
  // A request latched while its line was masked is still in irr, so unmasking has to look for it
  // now. Masking does not withdraw a request already signalled through INT.
  service(pic, master);
}
