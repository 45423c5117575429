// The NE2000 cards.
#include "iodev/network/ne2k.h"

#include <cstring>

#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "iodev/network/eth.h"
#include "iodev/platform/pci.h"

kv_ne2k_c *theNE2kDevice[KV_NE2K_CARDS] = {nullptr, nullptr, nullptr, nullptr};

// Creates one card and enters it in both device tables before registering it. A card number out of
// range or a slot already filled also returns 0, so the caller can't tell from the result whether
// a card was made.
int libne2k_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int, char *[], int cardNo) {
  if (cardNo < 0 || cardNo >= KV_NE2K_CARDS || theNE2kDevice[cardNo]) return 0;
  kv_ne2k_c *card = new kv_ne2k_c(cardNo);
  theNE2kDevice[cardNo] = card;
  kv_devices.pluginNE2kDevice[cardNo] = card;
  // Static, so the name passed to the registration still exists after this function returns, with
  // one row per card so that the names don't overwrite each other.
  static char names[KV_NE2K_CARDS][8];
  snprintf(names[cardNo], sizeof(names[cardNo]), "ne2k%d", cardNo);
  printf("PLUGINNAME: %s<<\n", names[cardNo]);
  pluginRegisterDeviceDevmodel(plugin, type, card, names[cardNo]);
  return 0;
}

int libne2k0_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]) {
  return libne2k_LTX_plugin_init(plugin, type, argc, argv, 0);
}
int libne2k1_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]) {
  return libne2k_LTX_plugin_init(plugin, type, argc, argv, 1);
}
int libne2k2_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]) {
  return libne2k_LTX_plugin_init(plugin, type, argc, argv, 2);
}
int libne2k3_LTX_plugin_init(plugin_t *plugin, plugintype_t type, int argc, char *argv[]) {
  return libne2k_LTX_plugin_init(plugin, type, argc, argv, 3);
}

// The cards are deleted through the device list.
void libne2k_LTX_plugin_fini() {}

namespace {

// Port widths of the PCI form's 32-port region: the register pages bytes and
// words, the data port every width, the reset port bytes.
const uint8_t kv_ne2k_iomask[32] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                                    7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// Finds the parameter list of one card, for example "network.ne2k2" for card 2. Null means no
// simulator interface or no such list, and init then falls back to built-in defaults for each
// setting.
kv_list_c *card_params(int card) {
  char path[24];
  snprintf(path, sizeof(path), "network.ne2k%d", card);
  return SIM ? (kv_list_c *)SIM->get_param(path) : nullptr;
}

// A parameter that doesn't exist counts as switched off, so callers need no check of their own.
bool param_on(const char *path) {
  kv_param_bool_c *p = SIM ? SIM->get_param_bool(path) : nullptr;
  return p && p->get();
}

// Packs eight flags into a register byte with b0 as bit 0. Each argument is cut to its lowest bit,
// so a flag can't spill into its neighbour: bits(1, 0, 0, 0, 0, 0, 1, 0) gives 0x41. The argument
// order at each call is therefore the register's bit layout.
uint32_t bits(uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3, uint32_t b4, uint32_t b5,
              uint32_t b6, uint32_t b7) {
  return (b0 & 1) | (b1 & 1) << 1 | (b2 & 1) << 2 | (b3 & 1) << 3 | (b4 & 1) << 4 |
         (b5 & 1) << 5 | (b6 & 1) << 6 | (b7 & 1) << 7;
}

}  // namespace

// Only puts the fields into a known state; ports, interrupt and timer are claimed in init. The
// timer index must start as the null handle, because init takes that value as the sign that no
// timer is registered yet.
kv_ne2k_c::kv_ne2k_c(int card) : logfunctions(), interfaceNo(card), ethdev(nullptr) {
  put("NE2K");
  memset(&s, 0, sizeof(s));
  s.tx_timer_index = KV_NULL_TIMER_HANDLE;
  memset(name, 0, sizeof(name));
  memset(irq_name, 0, sizeof(irq_name));
  ports_ok = false;
}

// Undoes what the plugin entry and init set up. Each shared table is changed only where it still
// points to this card, so a successor in the same slot is left alone.
kv_ne2k_c::~kv_ne2k_c() {
  delete ethdev;
  ethdev = nullptr;
  // The timer table may already be cleared by a machine teardown.
  int t = s.tx_timer_index;
  // The slot is released only if it still names this card as its owner. After a teardown the same
  // index could be empty or belong to another device, whose timer would otherwise be stopped.
  if (t >= 0 && t < KV_MAX_TIMERS && kv_pc_system.timer[t].this_ptr == this) {
    kv_pc_system.deactivate_timer(t);
    kv_pc_system.unregisterTimer(t);
  }
  if (interfaceNo >= 0 && interfaceNo < KV_NE2K_CARDS) {
    // The stub takes the place of the card so that the device table never holds a pointer to the
    // deleted object.
    if (kv_devices.pluginNE2kDevice[interfaceNo] == this)
      kv_devices.pluginNE2kDevice[interfaceNo] = &kv_devices.stubNE2k;
    // Clearing the entry frees the slot, since the plugin entry refuses a card number whose entry
    // is set.
    if (theNE2kDevice[interfaceNo] == this) theNE2kDevice[interfaceNo] = nullptr;
  }
  ldebug("Exit");
}

// Reads the card's settings, claims either a PCI function or fixed ISA ports, fills the address
// PROM and opens the host network module. The timer and the network module are created only if
// they don't exist yet, so a second call keeps the first ones.
void kv_ne2k_c::init() {
  ldebug("Init $Id$");
  kv_list_c *base = card_params(interfaceNo);
  kv_param_string_c *mac = base ? SIM->get_param_string("macaddr", base) : nullptr;
  uint8_t macaddr[6] = {0xFE, 0xFD, 0xDE, 0xAD, 0xBE, 0xEF};
  // The parameter holds six raw address bytes, not text, hence a plain copy of fixed length.
  if (mac) memcpy(macaddr, mac->getptr(), 6);
  s.pci_enabled = 0;
  snprintf(name, sizeof(name), "ne2000 NIC %d", interfaceNo);

  // The PCI form needs both PCI support in the machine and this device on the list of PCI devices.
  // Otherwise the card becomes an ISA card with the configured port and interrupt.
  if (param_on("pci.i440fx_support") && DEV_is_pci_device("ne2k")) {
    s.devfunc = 0x00;
    snprintf(name, sizeof(name), "NE2000 PCI NIC");
    s.pci_enabled = 1;
    // A second card on the one slot finds it taken: it stays without ports.
    ports_ok = DEV_register_pci_handlers(this, &s.devfunc, "ne2k", name);
    if (!ports_ok)
      error("card %d: no PCI function for %s (slot taken), the card has no ports", interfaceNo,
            name);
    kv_pci_conf_header(s.pci_conf, 0x10EC, 0x8029, 0x0200);
    // I/O space decoding starts enabled, the base address register is marked as an I/O range by
    // its bit 0, and the interrupt pin is INTA#. The base stays 0 until the guest assigns one
    // through pci_write_handler.
    s.pci_conf[0x04] = 0x01;
    s.pci_conf[0x10] = 0x01;
    s.pci_conf[0x3D] = 0x01;
    s.base_address = 0;
  }

  if (s.tx_timer_index == KV_NULL_TIMER_HANDLE)
    s.tx_timer_index = kv_pc_system.register_timer(this, tx_timer_handler, 0, 0, 0, "ne2k");

  if (s.pci_enabled) {
    info("%s initialized mac %02x:%02x:%02x:%02x:%02x:%02x", name, macaddr[0], macaddr[1],
         macaddr[2], macaddr[3], macaddr[4], macaddr[5]);
  } else {
    // Without a parameter list the card sits at port 0x240 on interrupt 9. This base is also what
    // read and write subtract to get the register offset.
    s.base_address = base ? (uint32_t)SIM->get_param_num("ioaddr", base)->get64() : 0x240;
    s.base_irq = base ? (int)SIM->get_param_num("irq", base)->get64() : 9;
    snprintf(irq_name, sizeof(irq_name), "NE2000 ethernet NIC %d", interfaceNo);
    DEV_register_irq(s.base_irq, irq_name);
    uint32_t b = s.base_address;
    // With base 0x240 this claims 0x240 to 0x24F for the registers, 0x250 for the data port and
    // 0x25F for the reset port. The ports between the last two are not claimed. The width mask 3
    // admits bytes and words, 1 bytes only.
    bool ok = DEV_register_ioread_handler_range(this, read_handler, b, b + 0x0F, name, 3);
    // The call stands to the left of && so that it is made even when an earlier one failed. With
    // the operands swapped, the first failure would skip the remaining registrations.
    ok = DEV_register_iowrite_handler_range(this, write_handler, b, b + 0x0F, name, 3) && ok;
    ok = DEV_register_ioread_handler(this, read_handler, b + 0x10, name, 3) && ok;
    ok = DEV_register_iowrite_handler(this, write_handler, b + 0x10, name, 3) && ok;
    ok = DEV_register_ioread_handler(this, read_handler, b + 0x1F, name, 1) && ok;
    ok = DEV_register_iowrite_handler(this, write_handler, b + 0x1F, name, 1) && ok;
    ports_ok = ok;
    info("port 0x%x/32 irq %d mac %02x:%02x:%02x:%02x:%02x:%02x", s.base_address, s.base_irq,
         macaddr[0], macaddr[1], macaddr[2], macaddr[3], macaddr[4], macaddr[5]);
  }

  // The PROM holds each address byte twice, so a word read at an even offset returns the same byte
  // in both halves. The default address starts FE FE FD FD, and a word read at offset 2 gives
  // 0xFDFD.
  for (int i = 0; i < 6; i++) {
    s.physaddr[i] = macaddr[i];
    s.macaddr[2 * i] = macaddr[i];
    s.macaddr[2 * i + 1] = macaddr[i];
  }
  for (int i = 12; i < KV_NE2K_PROMSIZE; i++) s.macaddr[i] = 0x57;

  // The module is handed rx_handler and this card, so received frames find their way back to the
  // right card. Without a parameter list the "null" module is chosen.
  if (!ethdev) {
    kv_param_enum_c *mod = base ? SIM->get_param_enum("ethmod", base) : nullptr;
    kv_param_string_c *dev = base ? SIM->get_param_string("ethdev", base) : nullptr;
    kv_param_string_c *script = base ? SIM->get_param_string("script", base) : nullptr;
    const char *module = mod ? mod->get_selected() : "null";
    ethdev = eth_locator_c::create(module, dev ? dev->getptr() : "", macaddr, rx_handler, this,
                                   script ? script->getptr() : "");
    if (!ethdev) {
      panic("could not find eth module %s", module);
      info("could not find eth module %s - using null instead", module);
      // Reached only if the panic above returns. The card then goes on with the null module, and
      // should that fail too, ethdev stays null, which tx_start checks before sending.
      ethdev = eth_locator_c::create("null", nullptr, macaddr, rx_handler, this, "");
      if (!ethdev) panic("could not locate null module");
    }
  }
}

// A hardware reset clears registers and packet memory and leaves the card stopped. A software
// reset, which asic_read triggers from the reset port, touches only the interrupt status: ring
// pointers, masks and memory keep their values. The PCI configuration and the port base survive
// both kinds.
void kv_ne2k_c::reset(unsigned type) {
  if (type == KV_RESET_HARDWARE) {
    s.CR.start = 0;
    s.CR.tx_packet = 0;
    s.CR.rdma_cmd = 0;
    s.CR.pgsel = 0;
    memset(&s.IMR, 0, sizeof(s.IMR));
    memset(&s.DCR, 0, sizeof(s.DCR));
    memset(&s.TCR, 0, sizeof(s.TCR));
    memset(&s.TSR, 0, sizeof(s.TSR));
    memset(&s.RCR, 0, sizeof(s.RCR));
    memset(&s.RSR, 0, sizeof(s.RSR));
    s.local_dma = 0;
    s.page_start = 0;
    s.page_stop = 0;
    s.bound_ptr = 0;
    s.tx_page_start = 0;
    s.num_coll = 0;
    s.tx_bytes = 0;
    s.fifo = 0;
    s.remote_dma = 0;
    s.remote_start = 0;
    s.remote_bytes = 0;
    s.tallycnt_0 = s.tallycnt_1 = s.tallycnt_2 = 0;
    // The working station address is cleared, but the PROM copy in s.macaddr stays. A guest has to
    // read the PROM and write the address to page 1 before frames sent to this card match in
    // rx_frame.
    memset(s.physaddr, 0, sizeof(s.physaddr));
    s.curr_page = 0;
    memset(s.mchash, 0, sizeof(s.mchash));
    s.rempkt_ptr = 0;
    s.localpkt_ptr = 0;
    s.address_cnt = 0;
    memset(s.mem, 0, sizeof(s.mem));
    // Command 4 is the idle remote DMA state, the same one write_cr substitutes for the invalid
    // value 0.
    s.CR.rdma_cmd = 4;
    s.CR.stop = 1;
    s.DCR.longaddr = 1;
    set_irq_level(0);
  }
  memset(&s.ISR, 0, sizeof(s.ISR));
  // Set after the whole status was cleared, for both kinds of reset. It stays set until write_cr
  // sees the start bit go from 0 to 1.
  s.ISR.reset = 1;
}

// ------------------------------------------------------------- saved state

void kv_ne2k_c::register_state() {
  if (!SIM) return;
  kv_list_c *root = SIM->get_kavro_root();
  if (!root) return;
  // One list per card: card 0 keeps the name "ne2k".
  static const char *const list_names[KV_NE2K_CARDS] = {"ne2k", "ne2k1", "ne2k2", "ne2k3"};
  kv_list_c *list = new kv_list_c(root, list_names[interfaceNo], "NE2000 State", 32);
  kv_list_c *cr = new kv_list_c(list, "CR", 5);
  new kv_shadow_bool_c(cr, "stop", &s.CR.stop);
  new kv_shadow_bool_c(cr, "start", &s.CR.start);
  new kv_shadow_bool_c(cr, "tx_packet", &s.CR.tx_packet);
  new kv_shadow_num_c(cr, "rdma_cmd", &s.CR.rdma_cmd);
  new kv_shadow_num_c(cr, "pgsel", &s.CR.pgsel);
  kv_list_c *isr = new kv_list_c(list, "ISR", 8);
  new kv_shadow_bool_c(isr, "pkt_rx", &s.ISR.pkt_rx);
  new kv_shadow_bool_c(isr, "pkt_tx", &s.ISR.pkt_tx);
  new kv_shadow_bool_c(isr, "rx_err", &s.ISR.rx_err);
  new kv_shadow_bool_c(isr, "tx_err", &s.ISR.tx_err);
  new kv_shadow_bool_c(isr, "overwrite", &s.ISR.overwrite);
  new kv_shadow_bool_c(isr, "cnt_oflow", &s.ISR.cnt_oflow);
  new kv_shadow_bool_c(isr, "rdma_done", &s.ISR.rdma_done);
  new kv_shadow_bool_c(isr, "reset", &s.ISR.reset);
  kv_list_c *imr = new kv_list_c(list, "IMR", 7);
  new kv_shadow_bool_c(imr, "rx_inte", &s.IMR.rx_inte);
  new kv_shadow_bool_c(imr, "tx_inte", &s.IMR.tx_inte);
  new kv_shadow_bool_c(imr, "rxerr_inte", &s.IMR.rxerr_inte);
  new kv_shadow_bool_c(imr, "txerr_inte", &s.IMR.txerr_inte);
  new kv_shadow_bool_c(imr, "overw_inte", &s.IMR.overw_inte);
  new kv_shadow_bool_c(imr, "cofl_inte", &s.IMR.cofl_inte);
  new kv_shadow_bool_c(imr, "rdma_inte", &s.IMR.rdma_inte);
  kv_list_c *dcr = new kv_list_c(list, "DCR", 6);
  new kv_shadow_bool_c(dcr, "wdsize", &s.DCR.wdsize);
  new kv_shadow_bool_c(dcr, "endian", &s.DCR.endian);
  new kv_shadow_bool_c(dcr, "longaddr", &s.DCR.longaddr);
  new kv_shadow_bool_c(dcr, "loop", &s.DCR.loop);
  new kv_shadow_bool_c(dcr, "auto_rx", &s.DCR.auto_rx);
  new kv_shadow_num_c(dcr, "fifo_size", &s.DCR.fifo_size);
  kv_list_c *tcr = new kv_list_c(list, "TCR", 4);
  new kv_shadow_bool_c(tcr, "crc_disable", &s.TCR.crc_disable);
  new kv_shadow_num_c(tcr, "loop_cntl", &s.TCR.loop_cntl);
  new kv_shadow_bool_c(tcr, "ext_stoptx", &s.TCR.ext_stoptx);
  new kv_shadow_bool_c(tcr, "coll_prio", &s.TCR.coll_prio);
  kv_list_c *tsr = new kv_list_c(list, "TSR", 7);
  new kv_shadow_bool_c(tsr, "tx_ok", &s.TSR.tx_ok);
  new kv_shadow_bool_c(tsr, "collided", &s.TSR.collided);
  new kv_shadow_bool_c(tsr, "aborted", &s.TSR.aborted);
  new kv_shadow_bool_c(tsr, "no_carrier", &s.TSR.no_carrier);
  new kv_shadow_bool_c(tsr, "fifo_ur", &s.TSR.fifo_ur);
  new kv_shadow_bool_c(tsr, "cd_hbeat", &s.TSR.cd_hbeat);
  new kv_shadow_bool_c(tsr, "ow_coll", &s.TSR.ow_coll);
  kv_list_c *rcr = new kv_list_c(list, "RCR", 6);
  new kv_shadow_bool_c(rcr, "errors_ok", &s.RCR.errors_ok);
  new kv_shadow_bool_c(rcr, "runts_ok", &s.RCR.runts_ok);
  new kv_shadow_bool_c(rcr, "broadcast", &s.RCR.broadcast);
  new kv_shadow_bool_c(rcr, "multicast", &s.RCR.multicast);
  new kv_shadow_bool_c(rcr, "promisc", &s.RCR.promisc);
  new kv_shadow_bool_c(rcr, "monitor", &s.RCR.monitor);
  kv_list_c *rsr = new kv_list_c(list, "RSR", 8);
  new kv_shadow_bool_c(rsr, "rx_ok", &s.RSR.rx_ok);
  new kv_shadow_bool_c(rsr, "bad_crc", &s.RSR.bad_crc);
  new kv_shadow_bool_c(rsr, "bad_falign", &s.RSR.bad_falign);
  new kv_shadow_bool_c(rsr, "fifo_or", &s.RSR.fifo_or);
  new kv_shadow_bool_c(rsr, "rx_missed", &s.RSR.rx_missed);
  new kv_shadow_bool_c(rsr, "rx_mbit", &s.RSR.rx_mbit);
  new kv_shadow_bool_c(rsr, "rx_disabled", &s.RSR.rx_disabled);
  new kv_shadow_bool_c(rsr, "deferred", &s.RSR.deferred);
  new kv_shadow_num_c(list, "local_dma", &s.local_dma, 16);
  new kv_shadow_num_c(list, "page_start", &s.page_start, 16);
  new kv_shadow_num_c(list, "page_stop", &s.page_stop, 16);
  new kv_shadow_num_c(list, "bound_ptr", &s.bound_ptr, 16);
  new kv_shadow_num_c(list, "tx_page_start", &s.tx_page_start, 16);
  new kv_shadow_num_c(list, "num_coll", &s.num_coll, 16);
  new kv_shadow_num_c(list, "tx_bytes", &s.tx_bytes, 16);
  new kv_shadow_num_c(list, "fifo", &s.fifo, 16);
  new kv_shadow_num_c(list, "remote_dma", &s.remote_dma, 16);
  new kv_shadow_num_c(list, "remote_start", &s.remote_start, 16);
  new kv_shadow_num_c(list, "remote_bytes", &s.remote_bytes, 16);
  new kv_shadow_num_c(list, "tallycnt_0", &s.tallycnt_0, 16);
  new kv_shadow_num_c(list, "tallycnt_1", &s.tallycnt_1, 16);
  new kv_shadow_num_c(list, "tallycnt_2", &s.tallycnt_2, 16);
  kv_shadow_num_array(list, "physaddr", s.physaddr, 6);
  new kv_shadow_num_c(list, "curr_page", &s.curr_page, 16);
  kv_shadow_num_array(list, "mchash", s.mchash, 8);
  new kv_shadow_num_c(list, "rempkt_ptr", &s.rempkt_ptr, 16);
  new kv_shadow_num_c(list, "localpkt_ptr", &s.localpkt_ptr, 16);
  new kv_shadow_num_c(list, "address_cnt", &s.address_cnt, 16);
  new kv_shadow_data_c(list, "mem", s.mem, KV_NE2K_MEMSIZE);
  // Saved with the registers because tx_start uses this flag to notice a transmit that has not
  // finished.
  new kv_shadow_bool_c(list, "tx_timer_active", &s.tx_timer_active);
  if (s.pci_enabled) register_pci_state(list, s.pci_conf);
}

// Brings loaded values back into range, then moves the ports to where the restored base address
// register says. A damaged loop_cntl of 5, for instance, becomes 1.
void kv_ne2k_c::after_restore_state() {
  // Fields of a few bits are dispatched on: keep a damaged state inside them.
  s.CR.rdma_cmd &= 7;
  s.CR.pgsel &= 3;
  s.TCR.loop_cntl &= 3;
  if (s.pci_enabled && ports_ok) remap_bar();
}

void kv_ne2k_c::print_info(FILE *, int, int, int) {}

// ---------------------------------------------------- configuration space

uint32_t kv_ne2k_c::pci_read_handler(uint8_t address, unsigned io_len) {
  // Bytes past the 256-byte space read as 0.
  uint32_t value = kv_pci_conf_read(s.pci_conf, address, io_len);
  ldebug("NE2000 PCI NIC read  register 0x%02x value 0x%08x", address, value);
  return value;
}

// Takes a write apart into bytes, lowest address first, and applies the rule of each register. In
// the switch, "continue" ends the work on a byte without the common store below, while "break"
// goes on to it.
void kv_ne2k_c::pci_write_handler(uint8_t address, uint32_t value, unsigned io_len) {
  // A write that starts in 0x14 to 0x33 is dropped whole, so those registers keep their contents.
  if (address >= 0x14 && address <= 0x33) return;
  bool bar_changed = false;
  // Bytes past the 256-byte space are dropped.
  for (unsigned i = 0; i < io_len && i < 4 && address + i < 256; i++) {
    unsigned reg = address + i;
    uint8_t b = (uint8_t)(value >> (8 * i));
    uint8_t old = s.pci_conf[reg];
    switch (reg) {
      // Only the I/O and memory enable bits can be changed by the guest; the other bits of the
      // byte become 0.
      case 0x04: s.pci_conf[reg] = b & 0x03; continue;
      case 0x05:
      case 0x06:
      case 0x3D: continue;
      // The two lowest bits are fixed at 01, the PCI mark of an I/O range, whatever the guest
      // writes: 0xC2 is stored as 0xC1.
      case 0x10: b = (uint8_t)((b & 0xFC) | 0x01); break;
      case 0x3C:
        if (b != old) {
          s.pci_conf[reg] = b;
          info("new irq line = %d", b);
        }
        continue;
      default: break;
    }
    s.pci_conf[reg] = b;
    if (reg >= 0x10 && reg <= 0x13 && b != old) bar_changed = true;
    ldebug("NE2000 PCI NIC write register 0x%02x value 0x%02x", reg, b);
  }
  // Done after the loop, so a 32-bit write to the base address register moves the ports once, with
  // all four bytes in place, and not to half-written addresses in between. A card without a slot
  // has no ports to move.
  if (bar_changed && ports_ok) remap_bar();
}

// The call gets the address of s.base_address along with the register bytes. Port decoding
// subtracts that field, so the two have to stay in step.
void kv_ne2k_c::remap_bar() {
  if (DEV_pci_set_base_io(this, read_handler, write_handler, &s.base_address, &s.pci_conf[0x10],
                          32, kv_ne2k_iomask, "NE2000 PCI NIC"))
    info("new base address: 0x%04x", s.base_address);
}

// Drives the card's one interrupt line; callers decide from ISR and IMR. A PCI card that found its
// slot taken must drive nothing, because the function number isn't its own.
void kv_ne2k_c::set_irq_level(bool level) {
  if (s.pci_enabled) {
    if (ports_ok) DEV_pci_set_irq(s.devfunc, s.pci_conf[0x3D], level);
  } else if (level) {
    DEV_pic_raise_irq(s.base_irq);
  } else {
    DEV_pic_lower_irq(s.base_irq);
  }
}

// ------------------------------------------------------------ port access

uint32_t kv_ne2k_c::read_handler(void *this_ptr, uint32_t address, unsigned io_len) {
  return static_cast<kv_ne2k_c *>(this_ptr)->read(address, io_len);
}

void kv_ne2k_c::write_handler(void *this_ptr, uint32_t address, uint32_t value,
                              unsigned io_len) {
  static_cast<kv_ne2k_c *>(this_ptr)->write(address, value, io_len);
}

// The low 16 ports are the register window, the rest go to the data and reset ports with an offset
// that starts again at 0: with base 0x240, port 0x25F has offset 31 and becomes asic offset 0x0F.
uint32_t kv_ne2k_c::read(uint32_t address, unsigned io_len) {
  ldebug("read addr %x, len %d", address, io_len);
  uint32_t offset = address - s.base_address;
  if (offset > 15) return asic_read(offset - 16, io_len);
  // The command register is decoded before the page is looked at, so it answers at offset 0 on
  // every page and a guest can always switch pages. The page methods thus never see offset 0 from
  // here.
  if (offset == 0) return read_cr();
  switch (s.CR.pgsel & 3) {
    case 0: return page0_read(offset, io_len);
    case 1: return page1_read(offset, io_len);
    case 2: return page2_read(offset, io_len);
    default: return page3_read(offset, io_len);
  }
}

void kv_ne2k_c::write(uint32_t address, uint32_t value, unsigned io_len) {
  ldebug("write addr %x, value %x len %d", address, value, io_len);
  uint32_t offset = address - s.base_address;
  if (offset > 15) {
    asic_write(offset - 16, value, io_len);
    return;
  }
  if (offset == 0) {
    write_cr(value);
    return;
  }
  switch (s.CR.pgsel & 3) {
    case 0: page0_write(offset, value, io_len); break;
    case 1: page1_write(offset, value, io_len); break;
    case 2: page2_write(offset, value, io_len); break;
    default: page3_write(offset, value, io_len); break;
  }
}

uint32_t kv_ne2k_c::read_cr() {
  uint32_t v = (s.CR.stop & 1) | (s.CR.start & 1) << 1 | (s.CR.tx_packet & 1) << 2 |
               (uint32_t)(s.CR.rdma_cmd & 7) << 3 | (uint32_t)(s.CR.pgsel & 3) << 6;
  ldebug("read CR returns 0x%02x", v);
  return v;
}

// Applies stop, remote DMA command, start and page first, and then acts on the new values. A usual
// restart is 0x21 followed by 0x22: the first sets stop and the reset status, the second clears
// both and sets start.
void kv_ne2k_c::write_cr(uint32_t value) {
  ldebug("wrote 0x%02x to CR", value);
  if ((value & 0x38) == 0) {
    ldebug("CR write - invalid rDMA value 0");
    // The command bits become 4, so a write that names no DMA command leaves remote DMA idle.
    value |= 0x20;
  }
  if (value & 0x01) s.ISR.reset = 1;
  s.CR.stop = value & 0x01;
  s.CR.rdma_cmd = (uint8_t)((value >> 3) & 7);
  // Compares with the old start bit, so it has to come before the bit is updated. Writing start
  // again on a running card leaves the reset status as it is.
  if ((value & 0x02) && !s.CR.start) s.ISR.reset = 0;
  s.CR.start = (value >> 1) & 1;
  s.CR.pgsel = (uint8_t)((value >> 6) & 3);

  // The send-packet command sets up remote DMA from the frame header at BNRY. With BNRY at 0x4C,
  // the start is 0x4C00 and the count is read from 0x4C02, where rx_frame stores the length. The
  // guest then needs no address or count of its own.
  if (s.CR.rdma_cmd == 3) {
    s.remote_start = s.remote_dma = (uint16_t)(s.bound_ptr * 256);
    s.remote_bytes = (uint16_t)chipmem_read(s.bound_ptr * 256 + 2, 2);
    info("Sending buffer #x%x length %d", s.remote_start, s.remote_bytes);
  }

  if (value & 0x04) {
    if (s.TCR.loop_cntl) {
      if (s.TCR.loop_cntl != 1) {
        info("Loop mode %d not supported.", s.TCR.loop_cntl);
      } else {
        uint32_t start = s.tx_page_start * 256u;
        // The sum is the end of the frame, exclusive, so a frame may end exactly at the end of
        // packet memory. The check comes before the pointer is formed, since start below the
        // memory would make the index negative.
        if (start < KV_NE2K_MEMSTART || start + s.tx_bytes > KV_NE2K_MEMEND)
          error("loopback frame at 0x%04x, %u bytes, lies outside packet memory: dropped", start,
                s.tx_bytes);
        else
          rx_frame(&s.mem[start - KV_NE2K_MEMSTART], s.tx_bytes);
      }
    } else {
      if (s.CR.stop || (!s.CR.start && !s.pci_enabled)) {
        if (s.tx_bytes == 0) return;
        panic("CR write - tx start, dev in reset");
      }
      if (s.tx_bytes == 0) panic("CR write - tx start, tx bytes == 0");
      tx_start();
    }
  }

  // A remote read of zero bytes is complete at once. No data port access would follow to set the
  // done status, and a guest waiting for it would wait forever.
  if (s.CR.rdma_cmd == 1 && s.CR.start && s.remote_bytes == 0) {
    s.ISR.rdma_done = 1;
    if (s.IMR.rdma_inte) set_irq_level(1);
  }
}

// Hands the frame to the network module at once but leaves the transmit marked as running;
// tx_timer reports the success later. A guest thus sees the busy bit for a time that depends on
// the frame's length, as it would on a wire.
void kv_ne2k_c::tx_start() {
  uint32_t start = s.tx_page_start * 256u;
  // A frame outside the packet memory is never handed on: the transmit
  // aborts at once.
  if (start < KV_NE2K_MEMSTART || start + s.tx_bytes > KV_NE2K_MEMEND) {
    error("transmit of %u bytes from 0x%04x lies outside packet memory: aborted", s.tx_bytes,
          start);
    s.TSR.tx_ok = 0;
    s.TSR.aborted = 1;
    s.ISR.tx_err = 1;
    if (s.IMR.txerr_inte) set_irq_level(1);
    return;
  }
  s.TSR.aborted = 0;
  s.CR.tx_packet = 1;
  if (ethdev) ethdev->sendpkt(&s.mem[start - KV_NE2K_MEMSTART], s.tx_bytes);
  if (s.tx_timer_active) error("CR write, tx timer still active");
  // The delay grows with the frame: 60 bytes give (192 + 480) / 10 = 67, and 1514 bytes give 1230,
  // in the timer's units. Integer division drops the remainder.
  kv_pc_system.activate_timer(s.tx_timer_index, (192 + 8u * s.tx_bytes) / 10, 0);
  s.tx_timer_active = 1;
}

void kv_ne2k_c::tx_timer_handler(void *this_ptr) { static_cast<kv_ne2k_c *>(this_ptr)->tx_timer(); }

// Completes the transmit that tx_start began: the busy bit falls, the success status is set and
// the cause is latched. The cause is latched even when masked, so a guest can poll for it.
void kv_ne2k_c::tx_timer() {
  ldebug("tx_timer");
  s.CR.tx_packet = 0;
  s.TSR.tx_ok = 1;
  s.ISR.pkt_tx = 1;
  if (s.IMR.tx_inte) set_irq_level(1);
  s.tx_timer_active = 0;
}

// ------------------------------------------------------------ chip memory

uint32_t kv_ne2k_c::chipmem_read(uint32_t address, unsigned io_len) {
  if (io_len == 2 && (address & 1)) panic("unaligned chipmem word read");
  uint32_t value = 0;
  bool outside = false;
  // Byte by byte, so that an access across a window's end reads 0xFF for
  // the bytes beyond it.
  for (unsigned i = 0; i < io_len; i++) {
    uint32_t a = address + i;
    uint8_t b;
    if (a < KV_NE2K_PROMSIZE) {
      b = s.macaddr[a];
    } else if (a >= KV_NE2K_MEMSTART && a < KV_NE2K_MEMEND) {
      b = s.mem[a - KV_NE2K_MEMSTART];
    } else {
      b = 0xFF;
      outside = true;
    }
    value |= (uint32_t)b << (8 * i);
  }
  if (outside) ldebug("out-of-bounds chipmem read, %04X", address);
  return value;
}

void kv_ne2k_c::chipmem_write(uint32_t address, uint32_t value, unsigned io_len) {
  if (io_len == 2 && (address & 1)) panic("unaligned chipmem word write");
  bool outside = false;
  for (unsigned i = 0; i < io_len; i++) {
    uint32_t a = address + i;
    // The PROM range isn't tested for here, so a write to it counts as outside and is dropped. The
    // station address in the PROM can't be changed by the guest.
    if (a >= KV_NE2K_MEMSTART && a < KV_NE2K_MEMEND)
      s.mem[a - KV_NE2K_MEMSTART] = (uint8_t)(value >> (8 * i));
    else
      outside = true;
  }
  if (outside) ldebug("out-of-bounds chipmem write, %04X", address);
}

// ------------------------------------------------ data port and reset port

void kv_ne2k_c::remote_advance(unsigned io_len) {
  unsigned advance = io_len == 4 ? 4 : s.DCR.wdsize + 1;
  s.remote_dma = (uint16_t)(s.remote_dma + advance);
  if (s.remote_dma == s.page_stop * 256) s.remote_dma = (uint16_t)(s.page_start * 256);
}

// Offset 0 is the data port and 0x0F the reset port, where the read itself performs the software
// reset.
uint32_t kv_ne2k_c::asic_read(uint32_t offset, unsigned io_len) {
  if (offset == 0x0F) {
    reset(KV_RESET_SOFTWARE);
    return 0;
  }
  if (offset != 0) {
    info("asic read invalid address %04x", offset);
    return 0;
  }
  // Asking for more than the remaining count is only reported. The read still returns memory
  // contents and moves the address on.
  if (io_len > s.remote_bytes)
    error("ne2K: dma read underrun iolen=%d remote_bytes=%d", io_len, s.remote_bytes);
  uint32_t value = chipmem_read(s.remote_dma, io_len);
  unsigned advance = io_len == 4 ? 4 : s.DCR.wdsize + 1;
  remote_advance(io_len);
  // Stops at 0 instead of wrapping: with one byte left in word mode, the step of 2 ends the
  // transfer and sets the done status below.
  s.remote_bytes = advance >= s.remote_bytes ? 0 : (uint16_t)(s.remote_bytes - advance);
  if (s.remote_bytes == 0) {
    s.ISR.rdma_done = 1;
    if (s.IMR.rdma_inte) set_irq_level(1);
  }
  return value;
}

void kv_ne2k_c::asic_write(uint32_t offset, uint32_t value, unsigned io_len) {
  if (offset == 0x0F) return;
  if (offset != 0) {
    info("asic write invalid address %04x, ignoring", offset);
    return;
  }
  ldebug("asic write addr=0x%02x, value=0x%04x", offset + 16, value);
  // In byte mode a wider write is refused before memory, address or count change.
  if (io_len > 1 && s.DCR.wdsize == 0) {
    panic("dma write length %d on byte mode operation", io_len);
    return;
  }
  if (s.remote_bytes == 0) error("ne2K: dma write, byte count 0");
  chipmem_write(s.remote_dma, value, io_len);
  unsigned advance = io_len == 4 ? 4 : s.DCR.wdsize + 1;
  remote_advance(io_len);
  // The count is 16 bits wide, so taking 2 from 1 wraps to 0xFFFF. The next line treats results
  // above 0x8000 as such a wrap and ends the transfer with 0.
  s.remote_bytes = (uint16_t)(s.remote_bytes - advance);
  if (s.remote_bytes > 0x8000) s.remote_bytes = 0;
  if (s.remote_bytes == 0) {
    s.ISR.rdma_done = 1;
    if (s.IMR.rdma_inte) set_irq_level(1);
  }
}

// ----------------------------------------------------------------- page 0

uint32_t kv_ne2k_c::page0_read(uint32_t offset, unsigned io_len) {
  if (io_len > 1) {
    error("bad length! page 0 read from register 0x%02x, len=%u", offset, io_len);
    return 0;
  }
  uint32_t v = 0;
  switch (offset) {
    case 0x1: v = s.local_dma & 0xFF; break;
    case 0x2: v = s.local_dma >> 8; break;
    case 0x3: v = s.bound_ptr; break;
    case 0x4:
      v = bits(s.TSR.tx_ok, 0, s.TSR.collided, s.TSR.aborted, s.TSR.no_carrier, s.TSR.fifo_ur,
               s.TSR.cd_hbeat, s.TSR.ow_coll);
      break;
    case 0x5: v = s.num_coll; break;
    case 0x6:
      error("reading FIFO not supported yet");
      v = s.fifo;
      break;
    case 0x7:
      v = bits(s.ISR.pkt_rx, s.ISR.pkt_tx, s.ISR.rx_err, s.ISR.tx_err, s.ISR.overwrite,
               s.ISR.cnt_oflow, s.ISR.rdma_done, s.ISR.reset);
      break;
    case 0x8: v = s.remote_dma & 0xFF; break;
    case 0x9: v = s.remote_dma >> 8; break;
    case 0xA:
      // The PCI form answers with a fixed value here and at the next offset, while on the ISA form
      // both are reserved and read as 0xFF.
      if (s.pci_enabled) {
        v = 0x50;
      } else {
        info("reserved read - page 0, 0xa");
        v = 0xFF;
      }
      break;
    case 0xB:
      if (s.pci_enabled) {
        v = 0x43;
      } else {
        info("reserved read - page 0, 0xb");
        v = 0xFF;
      }
      break;
    case 0xC:
      v = bits(s.RSR.rx_ok, s.RSR.bad_crc, s.RSR.bad_falign, s.RSR.fifo_or, s.RSR.rx_missed,
               s.RSR.rx_mbit, s.RSR.rx_disabled, s.RSR.deferred);
      break;
    case 0xD: v = s.tallycnt_0; break;
    case 0xE: v = s.tallycnt_1; break;
    case 0xF: v = s.tallycnt_2; break;
  }
  ldebug("page 0 read from register 0x%02x, value=0x%02x", offset, v);
  return v;
}

void kv_ne2k_c::page0_write(uint32_t offset, uint32_t value, unsigned io_len) {
  // A word write is two byte writes to neighbouring registers, low byte first, so 0x8046 at offset
  // 1 sets PSTART to 0x46 and PSTOP to 0x80. At offset 0x0F the high byte has no register on the
  // page and is dropped.
  if (io_len == 2) {
    page0_write(offset, value & 0xFF, 1);
    if (offset < 0x0F) page0_write(offset + 1, (value >> 8) & 0xFF, 1);
    return;
  }
  value &= 0xFF;
  ldebug("page 0 write to register 0x%02x, value=0x%02x", offset, value);
  switch (offset) {
    case 0x1: s.page_start = (uint8_t)value; break;
    case 0x2: s.page_stop = (uint8_t)value; break;
    case 0x3: s.bound_ptr = (uint8_t)value; break;
    case 0x4: s.tx_page_start = (uint8_t)value; break;
    case 0x5: s.tx_bytes = (uint16_t)((s.tx_bytes & 0xFF00) | value); break;
    case 0x6: s.tx_bytes = (uint16_t)((s.tx_bytes & 0x00FF) | value << 8); break;
    // Writing a one clears that cause and writing a zero keeps it. The reset status, bit 7,
    // ignores the write because only a start command ends it.
    case 0x7: {
      if (value & 0x01) s.ISR.pkt_rx = 0;
      if (value & 0x02) s.ISR.pkt_tx = 0;
      if (value & 0x04) s.ISR.rx_err = 0;
      if (value & 0x08) s.ISR.tx_err = 0;
      if (value & 0x10) s.ISR.overwrite = 0;
      if (value & 0x20) s.ISR.cnt_oflow = 0;
      if (value & 0x40) s.ISR.rdma_done = 0;
      uint32_t isr = bits(s.ISR.pkt_rx, s.ISR.pkt_tx, s.ISR.rx_err, s.ISR.tx_err,
                          s.ISR.overwrite, s.ISR.cnt_oflow, s.ISR.rdma_done, 0);
      uint32_t imr = bits(s.IMR.rx_inte, s.IMR.tx_inte, s.IMR.rxerr_inte, s.IMR.txerr_inte,
                          s.IMR.overw_inte, s.IMR.cofl_inte, s.IMR.rdma_inte, 0);
      // The line falls only when no enabled cause is left. With 0x03 pending and enabled, writing
      // 0x01 leaves 0x02, and the line stays up for the second cause.
      if ((isr & imr) == 0) set_irq_level(0);
      break;
    }
    case 0x8:
      // The start address and the running address are set together, so each half written moves the
      // current DMA position too. The halves can come in either order.
      s.remote_start = (uint16_t)((s.remote_start & 0xFF00) | value);
      s.remote_dma = s.remote_start;
      break;
    case 0x9:
      s.remote_start = (uint16_t)((s.remote_start & 0x00FF) | value << 8);
      s.remote_dma = s.remote_start;
      break;
    case 0xA: s.remote_bytes = (uint16_t)((s.remote_bytes & 0xFF00) | value); break;
    case 0xB: s.remote_bytes = (uint16_t)((s.remote_bytes & 0x00FF) | value << 8); break;
    case 0xC:
      if (value & 0xC0) info("RCR write, reserved bits set");
      s.RCR.errors_ok = value & 1;
      s.RCR.runts_ok = (value >> 1) & 1;
      s.RCR.broadcast = (value >> 2) & 1;
      s.RCR.multicast = (value >> 3) & 1;
      s.RCR.promisc = (value >> 4) & 1;
      s.RCR.monitor = (value >> 5) & 1;
      if (value & 0x20) info("RCR write, monitor bit set!");
      break;
    case 0xD:
      if (value & 0xE0) error("TCR write, reserved bits set");
      if (value & 0x06) {
        s.TCR.loop_cntl = (uint8_t)((value & 0x06) >> 1);
        info("TCR write, loop mode %d not supported", s.TCR.loop_cntl);
      } else {
        s.TCR.loop_cntl = 0;
      }
      if (value & 0x01) panic("TCR write, inhibit-CRC not supported");
      if (value & 0x08) panic("TCR write, auto transmit disable not supported");
      s.TCR.coll_prio = (value >> 4) & 1;
      break;
    case 0xE:
      if (!(value & 0x08)) error("DCR write, loopback mode selected");
      if (value & 0x04) info("DCR write - LAS set ???");
      if (value & 0x10) info("DCR write - AR set ???");
      s.DCR.wdsize = value & 1;
      s.DCR.endian = (value >> 1) & 1;
      s.DCR.longaddr = (value >> 2) & 1;
      s.DCR.loop = (value >> 3) & 1;
      s.DCR.auto_rx = (value >> 4) & 1;
      // Bit 6 is kept as the value 2 of a two-bit field, which page2_read shifts up by 5 to return
      // 0x40 again.
      s.DCR.fifo_size = (value & 0x40) ? 2 : 0;
      break;
    case 0xF: {
      if (value & 0x80) error("IMR write, reserved bit set");
      s.IMR.rx_inte = value & 1;
      s.IMR.tx_inte = (value >> 1) & 1;
      s.IMR.rxerr_inte = (value >> 2) & 1;
      s.IMR.txerr_inte = (value >> 3) & 1;
      s.IMR.overw_inte = (value >> 4) & 1;
      s.IMR.cofl_inte = (value >> 5) & 1;
      s.IMR.rdma_inte = (value >> 6) & 1;
      uint32_t isr = bits(s.ISR.pkt_rx, s.ISR.pkt_tx, s.ISR.rx_err, s.ISR.tx_err,
                          s.ISR.overwrite, s.ISR.cnt_oflow, s.ISR.rdma_done, 0);
      // The new mask takes effect at once in both directions: enabling a cause that is already
      // pending raises the line, and masking the last one lowers it. Bit 7 is left out because the
      // reset status never interrupts.
      set_irq_level((isr & value & 0x7F) != 0);
      break;
    }
  }
}

// ----------------------------------------------------------------- page 1

uint32_t kv_ne2k_c::page1_read(uint32_t offset, unsigned io_len) {
  ldebug("page 1 read from register 0x%02x, len=%u", offset, io_len);
  if (io_len > 1) panic("bad length! page 1 read from register 0x%02x, len=%u", offset, io_len);
  if (offset >= 1 && offset <= 6) return s.physaddr[offset - 1];
  if (offset == 7) {
    ldebug("returning current page: 0x%02x", s.curr_page);
    return s.curr_page;
  }
  // Offsets 8 to 15 are the eight bytes of the multicast filter. Offset 0 would index below the
  // array, but it is taken by the command register in read.
  return s.mchash[offset - 8];
}

void kv_ne2k_c::page1_write(uint32_t offset, uint32_t value, unsigned io_len) {
  ldebug("page 1 write to register 0x%02x, len=%u, value=0x%04x", offset, io_len, value);
  // Only the low byte is used, whatever the width, so a word write here doesn't reach the next
  // register as it does on page 0.
  uint8_t b = (uint8_t)value;
  if (offset >= 1 && offset <= 6) {
    s.physaddr[offset - 1] = b;
    if (offset == 6)
      info("Physical address set to %02x:%02x:%02x:%02x:%02x:%02x", s.physaddr[0],
           s.physaddr[1], s.physaddr[2], s.physaddr[3], s.physaddr[4], s.physaddr[5]);
  } else if (offset == 7) {
    s.curr_page = b;
  } else {
    s.mchash[offset - 8] = b;
  }
}

// ----------------------------------------------------------------- page 2

uint32_t kv_ne2k_c::page2_read(uint32_t offset, unsigned io_len) {
  ldebug("page 2 read from register 0x%02x, len=%u", offset, io_len);
  if (io_len > 1) panic("bad length!  page 2 read from register 0x%02x, len=%u", offset, io_len);
  switch (offset) {
    case 0x1: return s.page_start;
    case 0x2: return s.page_stop;
    case 0x3: return s.rempkt_ptr;
    case 0x4: return s.tx_page_start;
    case 0x5: return s.localpkt_ptr;
    case 0x6: return s.address_cnt >> 8;
    case 0x7: return s.address_cnt & 0xFF;
    case 0xC:
      return bits(s.RCR.errors_ok, s.RCR.runts_ok, s.RCR.broadcast, s.RCR.multicast,
                  s.RCR.promisc, s.RCR.monitor, 0, 0);
    case 0xD:
      return (s.TCR.crc_disable & 1) | (uint32_t)(s.TCR.loop_cntl & 3) << 1 |
             (s.TCR.ext_stoptx & 1) << 3 | (s.TCR.coll_prio & 1) << 4;
    case 0xE:
      return bits(s.DCR.wdsize, s.DCR.endian, s.DCR.longaddr, s.DCR.loop, s.DCR.auto_rx, 0, 0,
                  0) |
             (uint32_t)(s.DCR.fifo_size & 3) << 5;
    case 0xF:
      return bits(s.IMR.rx_inte, s.IMR.tx_inte, s.IMR.rxerr_inte, s.IMR.txerr_inte,
                  s.IMR.overw_inte, s.IMR.cofl_inte, s.IMR.rdma_inte, 0);
    default:
      error("reserved read - page 2, register 0x%02x", offset);
      return 0xFF;
  }
}

void kv_ne2k_c::page2_write(uint32_t offset, uint32_t value, unsigned io_len) {
  // Stored as the chip's diagnostics would, and reported: drivers never
  // write this page.
  error("page 2 write to register 0x%02x, len=%u, value=0x%04x", offset, io_len, value);
  uint8_t b = (uint8_t)value;
  switch (offset) {
    case 0x1: s.local_dma = (uint16_t)((s.local_dma & 0xFF00) | b); break;
    case 0x2: s.local_dma = (uint16_t)((s.local_dma & 0x00FF) | b << 8); break;
    case 0x3: s.rempkt_ptr = b; break;
    case 0x4: panic("page 2 write to reserved register 0x04"); break;
    case 0x5: s.localpkt_ptr = b; break;
    case 0x6: s.address_cnt = (uint16_t)((s.address_cnt & 0x00FF) | b << 8); break;
    case 0x7: s.address_cnt = (uint16_t)((s.address_cnt & 0xFF00) | b); break;
    default: panic("page 2 write to reserved register 0x%02x", offset); break;
  }
}

// ----------------------------------------------------------------- page 3

uint32_t kv_ne2k_c::page3_read(uint32_t offset, unsigned) {
  if (s.pci_enabled) {
    if (offset == 3) return 0;
    if (offset == 5 || offset == 6) return 0x40;
  }
  error("page 3 read register 0x%02x attempted", offset);
  return 0;
}

void kv_ne2k_c::page3_write(uint32_t offset, uint32_t, unsigned) {
  error("page 3 write register 0x%02x attempted", offset);
}

// -------------------------------------------------------------- reception

void kv_ne2k_c::rx_handler(void *arg, const void *buf, unsigned len) {
  // The argument is taken back as the logfunctions base first, then cast down to the card. Going
  // from void * straight to the card would skip the adjustment the compiler makes if the base
  // isn't at the start of the object.
  static_cast<kv_ne2k_c *>(static_cast<logfunctions *>(arg))->rx_frame(buf, len);
}

// Runs the Ethernet CRC over the six address bytes, lowest bit of each byte first, and keeps its
// top six bits. The result, 0 to 63, names one bit of the 64-bit multicast filter.
unsigned kv_ne2k_c::mcast_index(const uint8_t *dst) {
  uint32_t crc = 0xFFFFFFFFu;
  for (int i = 0; i < 6; i++) {
    uint8_t b = dst[i];
    for (int bit = 0; bit < 8; bit++, b >>= 1) {
      uint32_t carry = (crc >> 31) ^ (b & 1u);
      crc <<= 1;
      if (carry) crc ^= 0x04C11DB7u;
    }
  }
  return crc >> 26;
}

// Takes a frame without its checksum, from the network or from loopback in write_cr. It checks
// ring and free space, then the address filters, and only then writes header and data. Frames that
// fail a check leave the registers and memory as they were.
void kv_ne2k_c::rx_frame(const void *buf, unsigned len) {
  ldebug("rx_frame with length %d", len);
  const uint8_t *frame = (const uint8_t *)buf;
  // A PSTART of 0 means the guest hasn't set up a ring yet, so the frame is dropped without an
  // error report.
  if (s.CR.stop || s.page_start == 0) return;
  // The ring must lie in packet memory and CURR inside it: a guest's stray
  // pointers (or a damaged saved state) never write outside it. BNRY is
  // only compared with CURR, as on the chip: drivers write PSTART - 1 after
  // a frame that ends at PSTOP.
  const unsigned pstart = s.page_start, pstop = s.page_stop;
  const unsigned curr = s.curr_page, bnry = s.bound_ptr;
  if (pstart < KV_NE2K_MEMSTART / 256 || pstart >= pstop || pstop > KV_NE2K_MEMEND / 256 ||
      curr < pstart || curr >= pstop) {
    error("receive ring outside packet memory (PSTART 0x%02x, PSTOP 0x%02x, CURR 0x%02x): "
          "frame dropped",
          pstart, pstop, curr);
    return;
  }
  if (s.DCR.loop == 0 && s.TCR.loop_cntl != 0) return;

  // Free pages, signed: a BNRY far outside the ring gives a negative count
  // (drop) or one above the ring's size, which is cut to the ring so that a
  // frame can never wrap past CURR.
  const long ring = (long)(pstop - pstart);
  // Counts 256-byte pages, rounded up, for the data plus 8 bytes: the 4-byte header and the 4
  // added to the stored length. A 60-byte frame needs 323 / 256 = 1 page, a 1514-byte frame 1777 /
  // 256 = 6.
  const long pages = ((long)len + 263) / 256;
  // Equal pointers mean an empty ring, with all pages free. In a ring from 0x46 to 0x80, 58 pages,
  // CURR 0x50 and BNRY 0x4F leave 57 free; CURR 0x50 and BNRY 0x54 leave 4.
  long avail = curr < bnry ? (long)bnry - (long)curr : ring - ((long)curr - (long)bnry);
  if (avail > ring) avail = ring;
  // A frame that would use up every free page is refused as well. Accepting it would bring CURR
  // level with BNRY, and the full ring would then look empty.
  if (avail <= pages) return;
  if (len < 60 && !s.RCR.runts_ok) {
    ldebug("rejected small packet, length %d", len);
    return;
  }
  // Short frames get this far if the guest accepts runts, but the filters below read six address
  // bytes, which must exist.
  if (len < 6) {
    ldebug("frame of %u bytes has no destination address: dropped", len);
    return;
  }

  static const uint8_t bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const bool group = frame[0] & 1;
  uint8_t status;
  // Tested first, so promiscuous mode accepts frames whatever the broadcast, multicast and address
  // settings say. Status bit 5 still marks group addresses, matching rx_mbit in the receive status
  // register.
  if (s.RCR.promisc) {
    ldebug("rx_frame promiscuous receive");
    status = group ? 0x21 : 0x01;
  } else if (memcmp(frame, bcast, 6) == 0) {
    if (!s.RCR.broadcast) return;
    status = 0x21;
  } else if (group) {
    if (!s.RCR.multicast) return;
    unsigned idx = mcast_index(frame);
    // The upper three bits of the index pick the byte and the lower three the bit: index 45 is
    // byte 5, bit 5. Several addresses share a bit, so the guest may still receive groups it
    // didn't ask for.
    if (!(s.mchash[idx >> 3] & (1u << (idx & 7)))) return;
    status = 0x21;
  } else {
    if (memcmp(frame, s.physaddr, 6) != 0) return;
    status = 0x01;
  }

  unsigned next = curr + (unsigned)pages;
  // One subtraction is enough, as the frame takes fewer pages than the ring has. With the ring
  // 0x46 to 0x80, CURR 0x7E plus 6 pages is 0x84, which becomes 0x4A.
  if (next >= pstop) next -= pstop - pstart;
  // memmove: an internal loopback frame comes from the same memory.
  uint8_t *start = &s.mem[curr * 256 - KV_NE2K_MEMSTART];
  start[0] = status;
  start[1] = (uint8_t)next;
  // The stored length counts 4 bytes more than the frame: 1514 becomes 1518, 0x05EE, stored as EE
  // then 05. The guest follows the next-page byte before it to find the frame after this one.
  start[2] = (uint8_t)((len + 4) & 0xFF);
  start[3] = (uint8_t)((len + 4) >> 8);
  // The data is in one piece if the next page lies higher, or if the frame's pages end exactly at
  // PSTOP. In the second case next has already wrapped to PSTART, so the first test alone would
  // miss it.
  if (next > curr || (long)curr + pages == (long)pstop) {
    memmove(start + 4, frame, len);
  } else {
    // A frame shorter than the space before PSTOP (its page count rounds
    // up) has nothing to wrap.
    unsigned first = (pstop - curr) * 256 - 4;
    // With CURR at the last page there is room for 252 bytes. A 250-byte frame counts as two pages
    // but fits, and without this cut the length of the second copy would wrap to a huge value.
    if (first > len) first = len;
    memmove(start + 4, frame, first);
    memmove(&s.mem[pstart * 256 - KV_NE2K_MEMSTART], frame + first, len - first);
  }
  // CURR moves only after header and data are in place, since a guest compares it with its own
  // read position to see whether a frame has arrived.
  s.curr_page = (uint8_t)next;
  s.RSR.rx_ok = 1;
  s.RSR.rx_mbit = group;
  s.ISR.pkt_rx = 1;
  if (s.IMR.rx_inte) set_irq_level(1);
}
