// The device registry: port tables and handler records, ISA line owners,
// keyboard and mouse routing, the device slots and the machine's device
// life cycle (creation, init, reset, saved state, teardown), the device
// timer and the system control port 0x92.
#include "iodev/iodev.h"

#include <cstdlib>
#include <cstring>

#include "config.h"
#include "gui/siminterface.h"
#include "iodev/platform/slowdown_timer.h"
#include "iodev/platform/virt_timer.h"

// Owns the object that routes guest port accesses, interrupt lines and input events to devices. A
// port number indexes a read or write table whose entries point to counted handler records;
// unclaimed ports point at the list head, which doubles as the default record. init builds in a
// fixed order: links, empty port space, plugin loading, device init, memory size in CMOS, timer,
// then the other plugins. exit takes this down and leaves defaults and stubs behind, so a later
// access still finds a target and init can run again.
kv_devices_c kv_devices;

namespace {

// Where the memory reported below 4 GiB ends: the start of the PCI window.
const uint64_t KV_CMOS_PCI_HOLE = 0xE0000000ull;

// Calls of the device timer since its last tenth; each build starts at 0.
unsigned device_timer_count = 0;

// All 32 bits are set whatever the length, since inp passes a handler's result on unmasked.
uint32_t default_read_handler(void *, uint32_t, unsigned) { return 0xFFFFFFFFu; }
void default_write_handler(void *, uint32_t, uint32_t, unsigned) {}

// Read and write handlers differ in signature, so a record stores this neutral type. It must be
// cast back to the real type before the call, as inp and outp do.
typedef void (*kv_io_funct_t)();

inline kv_io_funct_t as_funct(kv_read_handler_t f) { return (kv_io_funct_t)f; }
inline kv_io_funct_t as_funct(kv_write_handler_t f) { return (kv_io_funct_t)f; }

// The copy belongs to the record, which later frees it. It is null when memory runs out, so
// find_or_add tests the stored name before comparing it.
char *copy_name(const char *name) { return strdup(name ? name : ""); }

// Makes the head an empty circular list and a default record at once. Records still linked to it
// would be lost, so they have to be freed first. The old name goes to free, so it must be null or
// a heap string.
void init_head(io_handler_struct *head, kv_io_funct_t f) {
  head->next = head;
  head->prev = head;
  head->funct = f;
  head->this_ptr = nullptr;
  free(head->handler_name);
  head->handler_name = copy_name("Default");
  head->usage_count = 0;
  // Access lengths 1, 2 and 4 are the bits of the mask, so 7 accepts each of them.
  head->mask = 7;
}

// Record with the same binding, or a new one at the tail of the list.
io_handler_struct *find_or_add(io_handler_struct *head, kv_io_funct_t f, void *this_ptr,
                               const char *name, uint8_t mask) {
  // The walk starts at the head itself, so a binding identical to the current default yields the
  // default record and adds nothing.
  io_handler_struct *h = head;
  do {
    if (h->funct == f && h->mask == mask && h->this_ptr == this_ptr && h->handler_name &&
        !strcmp(h->handler_name, name ? name : ""))
      return h;
    h = h->next;
  } while (h != head);
  io_handler_struct *rec = (io_handler_struct *)calloc(1, sizeof(io_handler_struct));
  if (!rec) return nullptr;
  rec->funct = f;
  rec->this_ptr = this_ptr;
  rec->handler_name = copy_name(name);
  rec->mask = mask;
  // bind_range adds the number of ports once it has the record.
  rec->usage_count = 0;
  rec->prev = head->prev;
  rec->next = head;
  head->prev->next = rec;
  head->prev = rec;
  return rec;
}

// Gives back one port's claim. A record bound to ports 0x60 to 0x63 has a count of 4, so three
// calls only lower it and the fourth unlinks and frees it. The head is part of the registry
// object, not a heap record, and must not be freed.
void release(io_handler_struct *head, io_handler_struct *rec) {
  if (rec == head) return;
  if (--rec->usage_count > 0) return;
  rec->prev->next = rec->next;
  rec->next->prev = rec->prev;
  free(rec->handler_name);
  free(rec);
}

// Registry operations as the frame reaches them.
void link_reset(unsigned type) { kv_devices.reset(type); }
// A link is a plain function pointer and cannot carry an object, so these wrappers supply
// kv_devices themselves.
void link_exit() { kv_devices.exit(); }
uint8_t link_iac() { return DEV_pic_iac(); }
void link_end_iac() { DEV_pic_end_iac(); }
uint32_t link_inp(uint16_t port, unsigned len) { return kv_devices.inp(port, len); }
void link_outp(uint16_t port, uint32_t value, unsigned len) {
  kv_devices.outp(port, value, len);
}
int link_register_irq(unsigned irq, const char *name) {
  return kv_devices.register_irq(irq, name);
}
int link_unregister_irq(unsigned irq, const char *name) {
  return kv_devices.unregister_irq(irq, name);
}
int link_reg_rd(void *t, kv_read_handler_t f, uint32_t a, const char *n, uint8_t m) {
  return kv_devices.register_io_read_handler(t, f, a, n, m);
}
int link_reg_wr(void *t, kv_write_handler_t f, uint32_t a, const char *n, uint8_t m) {
  return kv_devices.register_io_write_handler(t, f, a, n, m);
}
int link_unreg_rd(void *t, kv_read_handler_t f, uint32_t a, uint8_t m) {
  return kv_devices.unregister_io_read_handler(t, f, a, m);
}
int link_unreg_wr(void *t, kv_write_handler_t f, uint32_t a, uint8_t m) {
  return kv_devices.unregister_io_write_handler(t, f, a, m);
}
int link_reg_rd_range(void *t, kv_read_handler_t f, uint32_t b, uint32_t e, const char *n,
                      uint8_t m) {
  return kv_devices.register_io_read_handler_range(t, f, b, e, n, m);
}
int link_reg_wr_range(void *t, kv_write_handler_t f, uint32_t b, uint32_t e, const char *n,
                      uint8_t m) {
  return kv_devices.register_io_write_handler_range(t, f, b, e, n, m);
}
int link_unreg_rd_range(void *t, kv_read_handler_t f, uint32_t b, uint32_t e, uint8_t m) {
  return kv_devices.unregister_io_read_handler_range(t, f, b, e, m);
}
int link_unreg_wr_range(void *t, kv_write_handler_t f, uint32_t b, uint32_t e, uint8_t m) {
  return kv_devices.unregister_io_write_handler_range(t, f, b, e, m);
}
int link_def_rd(void *t, kv_read_handler_t f, const char *n, uint8_t m) {
  return kv_devices.register_default_io_read_handler(t, f, n, m);
}
int link_def_wr(void *t, kv_write_handler_t f, const char *n, uint8_t m) {
  return kv_devices.register_default_io_write_handler(t, f, n, m);
}

unsigned mem_rd_type(uint32_t addr) { return DEV_pci_rd_memtype(addr); }
unsigned mem_wr_type(uint32_t addr) { return DEV_pci_wr_memtype(addr); }
uint8_t mem_vga_read(kv_phy_address addr) { return DEV_vga_mem_read(addr); }
void mem_vga_write(kv_phy_address addr, uint8_t value) { DEV_vga_mem_write(addr, value); }

bool media_hd_loaded() { return DEV_hd_present(); }
unsigned media_hd_handle(int channel, int device) {
  return DEV_hd_get_device_handle((uint8_t)channel, (uint8_t)device);
}
unsigned media_cd_status(unsigned handle, unsigned status) {
  return DEV_hd_set_cd_media_status(handle, status);
}

// Must run before plugins are loaded, since a device may register ports or lines through these
// links as it starts. The empty initialiser leaves a link that is not assigned here at zero.
void install_links() {
  kv_registry_links_t links = {};
  links.reset = link_reset;
  links.exit = link_exit;
  links.IAC = link_iac;
  links.end_IAC = link_end_iac;
  links.inp = link_inp;
  links.outp = link_outp;
  links.register_irq = link_register_irq;
  links.unregister_irq = link_unregister_irq;
  links.register_io_read_handler = link_reg_rd;
  links.register_io_write_handler = link_reg_wr;
  links.unregister_io_read_handler = link_unreg_rd;
  links.unregister_io_write_handler = link_unreg_wr;
  links.register_io_read_handler_range = link_reg_rd_range;
  links.register_io_write_handler_range = link_reg_wr_range;
  links.unregister_io_read_handler_range = link_unreg_rd_range;
  links.unregister_io_write_handler_range = link_unreg_wr_range;
  links.register_default_io_read_handler = link_def_rd;
  links.register_default_io_write_handler = link_def_wr;
  kv_set_registry_links(&links);
  kv_mem_device_links_t mem_links = {mem_rd_type, mem_wr_type, mem_vga_read, mem_vga_write};
  kv_set_mem_device_links(&mem_links);
  // The drive-status buttons belong to the display, which installs nothing yet.
  kv_config_media_ops_t media = {media_hd_loaded, media_hd_handle, media_cd_status, nullptr};
  kv_config_set_media_ops(&media);
}

// Parameters; a missing one reads as off (a tree without it).
int64_t param_num(const char *path) {
  if (!SIM) return 0;
  kv_param_num_c *p = SIM->get_param_num(path);
  return p ? p->get64() : 0;
}
bool param_bool(const char *path) { return param_num(path) != 0; }
// Changes the parameter itself, so later readers of the same path, such as the plugin loop in
// init, see it as off.
void param_set_off(const char *path) {
  if (!SIM) return;
  kv_param_num_c *p = SIM->get_param_num(path);
  if (p) p->set(0);
}

void load_plugin(const char *name, plugintype_t type) {
  const kv_builtin_plugin_t *p = kv_find_plugin(name);
  if (!p || !p->init) return;
  p->init(nullptr, type, 0, nullptr);
}

// exit passes each core name whether or not it was loaded, the PCI ones included, so a fini has to
// cope with running without an earlier init.
void unload_core(const char *name) {
  const kv_builtin_plugin_t *p = kv_find_plugin(name);
  if (p && p->fini) p->fini();
}

}  // namespace

// The table ends at the first entry with a null name, so that terminator must stay. Names are
// compared exactly, and an unknown or null name gives null, which the load and unload helpers skip
// quietly.
const kv_builtin_plugin_t *kv_find_plugin(const char *name) {
  if (!name) return nullptr;
  for (const kv_builtin_plugin_t *p = kv_builtin_plugins; p->name; p++)
    if (!strcmp(p->name, name)) return p;
  return nullptr;
}

// ----------------------------------------------------------- construction

kv_devices_c::kv_devices_c() : logfunctions() {
  put("DEV");
  mem = nullptr;
  // The image-factory slot starts at its stub too, so a call before the
  // factory exists is reported instead of reaching nothing.
  point_slots_at_stubs();
  // The PIT slot has no stub and may be null, so each use tests it first.
  pluginPitDevice = nullptr;
  // The heads must be zeroed before reset_port_space, which frees the name stored in them.
  memset(&io_read_handlers, 0, sizeof(io_read_handlers));
  memset(&io_write_handlers, 0, sizeof(io_write_handlers));
  io_read_handlers.next = io_read_handlers.prev = &io_read_handlers;
  io_write_handlers.next = io_write_handlers.prev = &io_write_handlers;
  read_port_to_handler = nullptr;
  write_port_to_handler = nullptr;
  // A port access before the first build answers as an unclaimed port
  // instead of reaching a table that is not there.
  reset_port_space();
  // Null marks a free line, and it lets clear_lines_and_routing pass each entry to free.
  for (int i = 0; i < KV_MAX_IRQS; i++) irq_handler_name[i] = nullptr;
  mouse_captured = false;
  memset(kv_mouse, 0, sizeof(kv_mouse));
  memset(&kv_keyboard, 0, sizeof(kv_keyboard));
  timer_handle = 0;
}

kv_devices_c::~kv_devices_c() {
  timer_handle = KV_NULL_TIMER_HANDLE;
  // Records go first, while the heads still lead to them. The heads' own names are not covered by
  // this call.
  free_handler_records();
  free(io_read_handlers.handler_name);
  free(io_write_handlers.handler_name);
  delete[] read_port_to_handler;
  delete[] write_port_to_handler;
  for (int i = 0; i < KV_MAX_IRQS; i++) free(irq_handler_name[i]);
}

// Lets callers use these slots without a null test. exit runs it again so that no slot keeps
// pointing at a device that has been unloaded.
void kv_devices_c::point_slots_at_stubs() {
  pluginPciBridge = &stubPci;
  pluginPci2IsaBridge = &stubPci2Isa;
  pluginPciIdeController = &stubPciIde;
  pluginACPIController = &stubACPIController;
  pluginKeyboard = &stubKeyboard;
  pluginDmaDevice = &stubDma;
  pluginFloppyDevice = &stubFloppy;
  pluginCmosDevice = &stubCmos;
  pluginVgaDevice = &stubVga;
  pluginPicDevice = &stubPic;
  pluginHardDrive = &stubHardDrive;
  for (int i = 0; i < 4; i++) pluginNE2kDevice[i] = &stubNE2k;
  pluginSpeaker = &stubSpeaker;
  pluginIOAPIC = &stubIOAPIC;
  pluginUsbDevCtl = &stubUsbDevCtl;
  pluginSoundModCtl = &stubSoundModCtl;
  pluginHDImageCtl = &stubHDImage;
}

// Read from the parameter on each call, not cached, so a change after init would alter which
// bridge calls reset and the state methods make.
bool kv_devices_c::pci_enabled() { return param_bool("pci.i440fx_support"); }

// ----------------------------------------------------------- port space

void kv_devices_c::reset_port_space() {
  // Relinking the heads drops whatever hangs on them, so the lists must be empty by now.
  // Afterwards no table entry is null, which inp and outp rely on: they use the entry without a
  // test.
  init_head(&io_read_handlers, as_funct(default_read_handler));
  init_head(&io_write_handlers, as_funct(default_write_handler));
  delete[] read_port_to_handler;
  delete[] write_port_to_handler;
  read_port_to_handler = new io_handler_struct *[KV_IO_PORTS];
  write_port_to_handler = new io_handler_struct *[KV_IO_PORTS];
  for (unsigned i = 0; i < KV_IO_PORTS; i++) {
    read_port_to_handler[i] = &io_read_handlers;
    write_port_to_handler[i] = &io_write_handlers;
  }
}

void kv_devices_c::free_handler_records() {
  // Frees the records but leaves the port tables alone, so entries of claimed ports dangle until
  // the caller refills or deletes the tables, as init, exit and the destructor do straight
  // afterwards.
  io_handler_struct *heads[2] = {&io_read_handlers, &io_write_handlers};
  for (io_handler_struct *head : heads) {
    io_handler_struct *h = head->next;
    while (h && h != head) {
      io_handler_struct *next = h->next;
      free(h->handler_name);
      free(h);
      h = next;
    }
    head->next = head->prev = head;
  }
}

// One side (read or write) of the port space: its list head, its table and
// the word its conflict message uses.
struct kv_port_side_t {
  io_handler_struct *head;
  // One entry per port: the head for a free port, otherwise a record shared by the ports with the
  // same binding.
  io_handler_struct **table;
  const char *word;
};

namespace {

bool port_taken(logfunctions *log, const kv_port_side_t &side, unsigned addr,
                const char *name) {
  // Only the head counts as free, so registering the same handler twice on one port is a conflict
  // too.
  io_handler_struct *cur = side.table[addr];
  if (!cur || cur == side.head) return false;
  log->error("IO device address conflict(%s) at IO address %Xh", side.word, addr);
  log->error("  conflicting devices: %s & %s", cur->handler_name, name ? name : "");
  return true;
}

bool bind_range(logfunctions *log, const kv_port_side_t &side, kv_io_funct_t f,
                void *this_ptr, unsigned begin, unsigned end, const char *name, uint8_t mask) {
  // Claims the whole range or nothing: each port is checked before one is written, so a conflict
  // at the last port changes neither table nor list. For 0x3F0 to 0x3F5 the count grows by 6, one
  // per table entry, to match the single decrement per port in release.
  if (!side.table) return 0;
  for (unsigned a = begin; a <= end; a++)
    if (port_taken(log, side, a, name)) return 0;
  io_handler_struct *rec = find_or_add(side.head, f, this_ptr, name, mask);
  if (!rec) return 0;
  rec->usage_count += (int)(end - begin + 1);
  for (unsigned a = begin; a <= end; a++) side.table[a] = rec;
  return 1;
}

// Callers cut both ends to 16 bits first, so 0xFFF0 to 0x10005 arrives as 0xFFF0 to 0x0005 and is
// refused instead of wrapping round.
bool range_ok(logfunctions *log, unsigned begin, unsigned end, bool have_f) {
  if (end < begin) {
    log->error("!!! end_addr < begin_addr !!!");
    return 0;
  }
  if (!have_f) {
    log->error("!!! f == NULL !!!");
    return 0;
  }
  return 1;
}

// The first failing check of an unbind, or null when the port may be unbound.
const char *unbind_refusal(const kv_port_side_t &side, kv_io_funct_t f, void *this_ptr,
                           unsigned addr, uint8_t mask) {
  // The head is ruled out before the fields are compared, so the default record cannot be unbound
  // even by a caller whose values equal its own. The name takes no part in the match.
  io_handler_struct *cur = side.table ? side.table[addr] : nullptr;
  if (!cur) return ">>> NO IO_READ_HANDLER <<<";
  if (cur == side.head) return ">>> CANNOT UNREGISTER THE DEFAULT IO_READ_HANDLER <<<";
  if (cur->funct != f) return ">>> NOT THE SAME IO_READ_HANDLER FUNC <<<";
  if (cur->this_ptr != this_ptr) return ">>> NOT THE SAME IO_READ_HANDLER THIS_PTR <<<";
  if (cur->mask != mask) return ">>> NOT THE SAME IO_READ_HANDLER MASK <<<";
  return nullptr;
}

void unbind(const kv_port_side_t &side, unsigned addr) {
  // The port goes back to the default before release, which may free the record, so the table does
  // not hold a freed pointer.
  io_handler_struct *cur = side.table[addr];
  side.table[addr] = side.head;
  release(side.head, cur);
}

void set_default(io_handler_struct *head, kv_io_funct_t f, void *this_ptr, const char *name,
                 uint8_t mask) {
  // Edits the head in place. Unclaimed ports already point at it and use the new handler at once,
  // while claimed ports keep theirs. The next init or exit puts the plain default back.
  head->funct = f;
  head->this_ptr = this_ptr;
  free(head->handler_name);
  head->handler_name = copy_name(name);
  head->mask = mask;
}

}  // namespace

// The result copies the table pointer, so fetch it anew for each operation; one kept across
// reset_port_space would point at a deleted table.
kv_port_side_t kv_devices_c::read_side() {
  return {&io_read_handlers, read_port_to_handler, "read"};
}
kv_port_side_t kv_devices_c::write_side() {
  return {&io_write_handlers, write_port_to_handler, "write"};
}

bool kv_devices_c::register_io_read_handler(void *this_ptr, kv_read_handler_t f, unsigned addr,
                                            const char *name, uint8_t mask) {
  // A missing handler is refused quietly here, while the range form logs it. One port is bound as
  // a range with equal ends.
  if (!f) return 0;
  addr &= 0xFFFF;
  return bind_range(this, read_side(), as_funct(f), this_ptr, addr, addr, name, mask);
}

bool kv_devices_c::register_io_write_handler(void *this_ptr, kv_write_handler_t f,
                                             unsigned addr, const char *name, uint8_t mask) {
  if (!f) return 0;
  addr &= 0xFFFF;
  return bind_range(this, write_side(), as_funct(f), this_ptr, addr, addr, name, mask);
}

bool kv_devices_c::register_io_read_handler_range(void *this_ptr, kv_read_handler_t f,
                                                  unsigned begin_addr, unsigned end_addr,
                                                  const char *name, uint8_t mask) {
  begin_addr &= 0xFFFF;
  end_addr &= 0xFFFF;
  if (!range_ok(this, begin_addr, end_addr, f != nullptr)) return 0;
  return bind_range(this, read_side(), as_funct(f), this_ptr, begin_addr, end_addr, name, mask);
}

bool kv_devices_c::register_io_write_handler_range(void *this_ptr, kv_write_handler_t f,
                                                   unsigned begin_addr, unsigned end_addr,
                                                   const char *name, uint8_t mask) {
  begin_addr &= 0xFFFF;
  end_addr &= 0xFFFF;
  if (!range_ok(this, begin_addr, end_addr, f != nullptr)) return 0;
  return bind_range(this, write_side(), as_funct(f), this_ptr, begin_addr, end_addr, name,
                    mask);
}

bool kv_devices_c::register_default_io_read_handler(void *this_ptr, kv_read_handler_t f,
                                                    const char *name, uint8_t mask) {
  // A null handler brings back the built-in one, but the head still takes the caller's object,
  // name and mask. A mask below 7 makes inp and outp turn away the missing sizes on unclaimed
  // ports.
  set_default(&io_read_handlers, as_funct(f ? f : default_read_handler), this_ptr, name, mask);
  return 1;
}

bool kv_devices_c::register_default_io_write_handler(void *this_ptr, kv_write_handler_t f,
                                                     const char *name, uint8_t mask) {
  set_default(&io_write_handlers, as_funct(f ? f : default_write_handler), this_ptr, name,
              mask);
  return 1;
}

bool kv_devices_c::unregister_io_read_handler(void *this_ptr, kv_read_handler_t f,
                                              unsigned addr, uint8_t mask) {
  addr &= 0xFFFF;
  // Handler, object and mask must be those given at registration, so knowing the port number is
  // not enough to release it.
  const char *refusal = unbind_refusal(read_side(), as_funct(f), this_ptr, addr, mask);
  if (refusal) {
    error("%s", refusal);
    return 0;
  }
  unbind(read_side(), addr);
  return 1;
}

// The write side makes the same checks without a message.
bool kv_devices_c::unregister_io_write_handler(void *this_ptr, kv_write_handler_t f,
                                               unsigned addr, uint8_t mask) {
  addr &= 0xFFFF;
  if (unbind_refusal(write_side(), as_funct(f), this_ptr, addr, mask)) return 0;
  unbind(write_side(), addr);
  return 1;
}

bool kv_devices_c::unregister_io_read_handler_range(void *this_ptr, kv_read_handler_t f,
                                                    unsigned begin, unsigned end,
                                                    uint8_t mask) {
  begin &= 0xFFFF;
  end &= 0xFFFF;
  // A refused port turns the result to 0 but the loop goes on. Unlike registration, a failing call
  // may therefore have changed part of the range.
  bool ret = 1;
  for (unsigned a = begin; a <= end && begin <= end; a++)
    if (!unregister_io_read_handler(this_ptr, f, a, mask)) ret = 0;
  return ret;
}

bool kv_devices_c::unregister_io_write_handler_range(void *this_ptr, kv_write_handler_t f,
                                                     unsigned begin, unsigned end,
                                                     uint8_t mask) {
  begin &= 0xFFFF;
  end &= 0xFFFF;
  bool ret = 1;
  for (unsigned a = begin; a <= end && begin <= end; a++)
    if (!unregister_io_write_handler(this_ptr, f, a, mask)) ret = 0;
  return ret;
}

uint32_t kv_devices_c::inp(uint16_t addr, unsigned io_len) {
  io_handler_struct *h = read_port_to_handler[addr];
  // The length is one bit tested against the mask. With mask 1 a byte read reaches the handler,
  // while a word read gives 1 & 2 = 0 and returns all ones of its width, 0xFFFF.
  if (KV_LIKELY(h->mask & io_len))
    return ((kv_read_handler_t)h->funct)(h->this_ptr, addr, io_len);
  uint32_t ret = io_len == 1 ? 0xFFu : io_len == 2 ? 0xFFFFu : 0xFFFFFFFFu;
  if (addr != 0xCF8)
    error("read from port 0x%04x with len %d returns 0x%x", addr, (int)io_len, ret);
  return ret;
}

void kv_devices_c::outp(uint16_t addr, uint32_t value, unsigned io_len) {
  io_handler_struct *h = write_port_to_handler[addr];
  // A write whose size the record does not accept is dropped whole, not split into smaller ones.
  if (KV_LIKELY(h->mask & io_len)) {
    ((kv_write_handler_t)h->funct)(h->this_ptr, addr, value, io_len);
    return;
  }
  if (addr != 0xCF8) error("write to port 0x%04x with len %d ignored", addr, (int)io_len);
}

// -------------------------------------------------------- interrupt lines

bool kv_devices_c::register_irq(unsigned irq, const char *name) {
  if (!name) name = "";
  if (irq >= KV_MAX_IRQS) {
    panic("IO device %s registered with IRQ=%d above %u", name, irq, KV_MAX_IRQS - 1);
    return 0;
  }
  // A line has one owner, and even the same name registering twice is a conflict, so a device must
  // unregister before claiming its line again.
  if (irq_handler_name[irq]) {
    panic("IRQ %u conflict, %s with %s", irq, irq_handler_name[irq], name);
    return 0;
  }
  // An empty name still gives a non-null copy, so the line counts as taken.
  irq_handler_name[irq] = copy_name(name);
  return 1;
}

bool kv_devices_c::unregister_irq(unsigned irq, const char *name) {
  if (!name) name = "";
  if (irq >= KV_MAX_IRQS) {
    panic("IO device %s tried to unregister IRQ %d above %u", name, irq, KV_MAX_IRQS - 1);
    return 0;
  }
  if (!irq_handler_name[irq]) {
    info("IO device %s tried to unregister IRQ %d, not registered", name, irq);
    return 0;
  }
  // The name stands for ownership and must be the text that was registered; on a mismatch the line
  // stays with its owner.
  if (strcmp(irq_handler_name[irq], name)) {
    info("IRQ %u not registered to %s but to %s", irq, name, irq_handler_name[irq]);
    return 0;
  }
  free(irq_handler_name[irq]);
  irq_handler_name[irq] = nullptr;
  return 1;
}

// ------------------------------------------------------ keyboard and mouse

void kv_devices_c::register_default_mouse(void *dev, kv_mouse_enq_t enq,
                                          kv_mouse_enabled_changed_t enabled_changed) {
  // Slot 0 is the default mouse, slot 1 the removable one. The first to register keeps the slot,
  // and later calls are ignored without a message.
  if (kv_mouse[0].dev) return;
  kv_mouse[0].dev = dev;
  kv_mouse[0].enq_event = enq;
  kv_mouse[0].enabled_changed = enabled_changed;
}

void kv_devices_c::register_removable_mouse(void *dev, kv_mouse_enq_t enq,
                                            kv_mouse_enabled_changed_t enabled_changed) {
  if (kv_mouse[1].dev) return;
  kv_mouse[1].dev = dev;
  kv_mouse[1].enq_event = enq;
  kv_mouse[1].enabled_changed = enabled_changed;
}

void kv_devices_c::unregister_removable_mouse(void *dev) {
  // Only the device holding the slot can empty it, so a call from one that was turned away does
  // not detach the current mouse. Afterwards events fall back to slot 0.
  if (dev && kv_mouse[1].dev == dev) memset(&kv_mouse[1], 0, sizeof(kv_mouse[1]));
}

void kv_devices_c::register_removable_keyboard(void *dev, kv_keyb_enq_t enq) {
  if (kv_keyboard.dev) return;
  kv_keyboard.dev = dev;
  kv_keyboard.enq_event = enq;
}

void kv_devices_c::unregister_removable_keyboard(void *dev) {
  if (dev && kv_keyboard.dev == dev) memset(&kv_keyboard, 0, sizeof(kv_keyboard));
}

bool kv_devices_c::optional_key_enq(uint8_t *scan_code) {
  if (kv_keyboard.dev && kv_keyboard.enq_event)
    return kv_keyboard.enq_event(kv_keyboard.dev, scan_code);
  return 0;
}

void kv_devices_c::mouse_motion(int delta_x, int delta_y, int delta_z, unsigned button_state) {
  if (!mouse_captured) return;
  // Counting down prefers the removable mouse. The first slot with a handler takes the event
  // alone, so motion is not delivered twice.
  for (int i = 1; i >= 0; i--) {
    if (kv_mouse[i].dev && kv_mouse[i].enq_event) {
      kv_mouse[i].enq_event(kv_mouse[i].dev, delta_x, delta_y, delta_z, button_state);
      return;
    }
  }
}

void kv_devices_c::mouse_enabled_changed(bool enabled) {
  // Stored before the search, so mouse_motion follows the new state even when no device wants to
  // be told.
  mouse_captured = enabled;
  for (int i = 1; i >= 0; i--) {
    if (kv_mouse[i].dev && kv_mouse[i].enabled_changed) {
      kv_mouse[i].enabled_changed(kv_mouse[i].dev, enabled);
      return;
    }
  }
}

// ------------------------------------------------------- configuration

namespace {
// Whether the boolean at fmt with any number from first to last is on.
bool any_enabled(const char *fmt, int first, int last) {
  // Both ends of the number range are included. The finished path must fit this buffer, since
  // snprintf would cut a longer one and a different path would be looked up.
  char path[40];
  for (int i = first; i <= last; i++) {
    snprintf(path, sizeof(path), fmt, i);
    if (param_bool(path)) return 1;
  }
  return 0;
}
}  // namespace

bool kv_devices_c::is_harddrv_enabled() { return any_enabled("ata.%d.resources.enabled", 0, 3); }
bool kv_devices_c::is_serial_enabled() { return any_enabled("ports.serial.%d.enabled", 1, 4); }
bool kv_devices_c::is_parallel_enabled() {
  return any_enabled("ports.parallel.%d.enabled", 1, 2);
}
bool kv_devices_c::is_usb_uhci_enabled() { return param_bool("ports.usb.uhci.enabled"); }

// ------------------------------------------------------------- life cycle

void kv_devices_c::clear_lines_and_routing() {
  for (int i = 0; i < KV_MAX_IRQS; i++) {
    free(irq_handler_name[i]);
    // Clearing the pointer keeps a later call or the destructor from freeing the name twice.
    irq_handler_name[i] = nullptr;
  }
  memset(kv_mouse, 0, sizeof(kv_mouse));
  memset(&kv_keyboard, 0, sizeof(kv_keyboard));
}

void kv_devices_c::init(kv_mem_c *memory) {
  ldebug("Init $Id$");
  mem = memory;
  install_links();

  // The previous build's records were freed by exit.
  free_handler_records();
  // Has to come before plugins load and devices initialise, because ports are bound from then on
  // and a later rebuild would wipe those bindings.
  reset_port_space();

  clear_lines_and_routing();
  mouse_captured = param_bool("keyboard_mouse.mouse.enabled");

  kv_virt_timer.init();
  kv_slowdown_timer.init();

  static const char *const core[] = {"cmos",   "dma",    "pic",    "pit",
                                     "vga",    "hdimage", "floppy", "soundmod"};
  for (const char *name : core) load_plugin(name, PLUGTYPE_CORE);
  bool pci = pci_enabled();
  if (pci) {
    load_plugin("pci", PLUGTYPE_CORE);
    load_plugin("pci2isa", PLUGTYPE_CORE);
    load_plugin("usb_common", PLUGTYPE_CORE);
  } else {
    // The loop below reads these same two parameters, so they are cleared before it and the
    // plugins stay out of a build without PCI.
    param_set_off("misc.plugin_ctrl.pci_ide");
    param_set_off("misc.plugin_ctrl.acpi");
  }

  static const char *const optional[] = {"unmapped",  "biosdev", "speaker", "extfpuirq",
                                         "gameport",  "pci_ide", "acpi",    "ioapic"};
  kv_list_c *ctrl = SIM ? (kv_list_c *)SIM->get_param("misc.plugin_ctrl") : nullptr;
  if (ctrl) {
    // Loads in the order of the parameter list; the array above is only a filter. The cast to a
    // numeric parameter is made just for names on it, so a name added there must belong to a
    // numeric entry.
    for (int i = 0; i < ctrl->get_size(); i++) {
      kv_param_c *entry = ctrl->get(i);
      const char *name = entry ? entry->get_name() : nullptr;
      if (!name) continue;
      bool known = false;
      for (const char *o : optional) known = known || !strcmp(o, name);
      if (!known) continue;
      if (((kv_param_num_c *)entry)->get64()) load_plugin(name, PLUGTYPE_OPTIONAL);
    }
  }
  load_plugin("keyboard", PLUGTYPE_OPTIONAL);
  if (is_harddrv_enabled()) load_plugin("harddrv", PLUGTYPE_OPTIONAL);
  if (is_serial_enabled()) load_plugin("serial", PLUGTYPE_OPTIONAL);
  if (is_parallel_enabled()) load_plugin("parallel", PLUGTYPE_OPTIONAL);
  if (pci) {
    const char *ext = SIM && SIM->get_param_string("display.vga_extension")
                          ? SIM->get_param_string("display.vga_extension")->getptr()
                          : "";
    if (DEV_is_pci_device("pcivga") && ext && !strcmp(ext, "vbe"))
      load_plugin("pcivga", PLUGTYPE_OPTIONAL);
    if (is_usb_uhci_enabled()) load_plugin("usb_uhci", PLUGTYPE_OPTIONAL);
  }
  for (int card = 0; card < 4; card++) {
    char path[40], name[8];
    snprintf(path, sizeof(path), "network.ne2k%d.enabled", card);
    snprintf(name, sizeof(name), "ne2k%d", card);
    if (param_bool(path)) load_plugin(name, PLUGTYPE_OPTIONAL);
  }
  if (param_bool("sound.sb16.enabled")) load_plugin("sb16", PLUGTYPE_OPTIONAL);

  // Device init starts only after the loading above is complete. The bridges need no condition:
  // without PCI their slots still hold the stubs left by the constructor or exit.
  pluginCmosDevice->init();
  pluginDmaDevice->init();
  pluginFloppyDevice->init();
  pluginPciBridge->init();
  pluginPci2IsaBridge->init();
  pluginVgaDevice->init();
  pluginPicDevice->init();
  if (pluginPitDevice) pluginPitDevice->init();

  // Mask 1 admits byte accesses only, so a word access to 0x92 does not reach these handlers.
  // Passing this gives the static handlers an object to log through.
  register_io_read_handler(this, read_handler, 0x0092, "Port 92h System Control", 1);
  register_io_write_handler(this, write_handler, 0x0092, "Port 92h System Control", 1);

  uint64_t n = mem ? mem->get_memory_len() : 0;
  uint64_t k = n / 1024;
  // KiB above the first MiB. For 32 MiB, k is 32768 and e is 31744 = 0x7C00, stored as 0x00 in
  // 0x17 and 0x7C in 0x18, and again in 0x30 and 0x31. Raising k to 1024 first keeps the unsigned
  // subtraction from wrapping on smaller machines.
  uint64_t e = (k < 1024 ? 1024 : k) - 1024;
  if (e > 0xFC00) e = 0xFC00;
  // The count ends where the PCI window starts: firmware adds the first
  // 16 MiB to 0x34/0x35 in 32 bits, which wraps to zero for 4 GiB.
  const uint64_t below = n < KV_CMOS_PCI_HOLE ? n : KV_CMOS_PCI_HOLE;
  // Blocks of 64 KiB above 16 MiB, which itself is 256 blocks. For 32 MiB this is 512 - 256 =
  // 0x100, stored as 0x00 in 0x34 and 0x01 in 0x35. From the hole upwards it stays at 0xE000 -
  // 0x100 = 0xDF00.
  uint64_t h = k > 16384 ? below / 65536 - 256 : 0;
  DEV_cmos_set_reg(0x15, 0x80);
  DEV_cmos_set_reg(0x16, 0x02);
  DEV_cmos_set_reg(0x17, (uint32_t)(e & 0xFF));
  DEV_cmos_set_reg(0x18, (uint32_t)(e >> 8));
  DEV_cmos_set_reg(0x30, (uint32_t)(e & 0xFF));
  DEV_cmos_set_reg(0x31, (uint32_t)(e >> 8));
  DEV_cmos_set_reg(0x34, (uint32_t)(h & 0xFF));
  DEV_cmos_set_reg(0x35, (uint32_t)((h >> 8) & 0xFF));

  device_timer_count = 0;
  timer_handle = kv_pc_system.register_timer(this, timer_handler, KV_IODEV_HANDLER_PERIOD, 1, 1,
                                             "devices");

  kv_init_plugins();
  // Comes last so that the registers written above, and those a plugin may set during its init,
  // are in place when the sum is taken.
  DEV_cmos_checksum();
}

void kv_devices_c::reset(unsigned type) {
  // mem is null until init has stored it.
  if (mem) mem->disable_smram();
  if (pci_enabled()) {
    pluginPciBridge->reset(type);
    pluginPci2IsaBridge->reset(type);
  }
  pluginCmosDevice->reset(type);
  pluginDmaDevice->reset(type);
  pluginFloppyDevice->reset(type);
  pluginVgaDevice->reset(type);
  pluginPicDevice->reset(type);
  if (pluginPitDevice) pluginPitDevice->reset(type);
  kv_reset_plugins(type);
}

void kv_devices_c::register_state() {
  kv_virt_timer.register_state();
  // The bridges take part in saved state only with PCI on; after_restore_state uses the same
  // condition, and the two must agree.
  if (pci_enabled()) {
    pluginPciBridge->register_state();
    pluginPci2IsaBridge->register_state();
  }
  pluginCmosDevice->register_state();
  pluginDmaDevice->register_state();
  pluginFloppyDevice->register_state();
  pluginVgaDevice->register_state();
  pluginPicDevice->register_state();
  if (pluginPitDevice) pluginPitDevice->register_state();
  kv_plugins_register_state();
}

void kv_devices_c::after_restore_state() {
  kv_slowdown_timer.after_restore_state();
  if (pci_enabled()) {
    pluginPciBridge->after_restore_state();
    pluginPci2IsaBridge->after_restore_state();
  }
  pluginCmosDevice->after_restore_state();
  pluginVgaDevice->after_restore_state();
  kv_plugins_after_restore_state();
}

void kv_devices_c::exit() {
  free_handler_records();
  // Nothing may dispatch to a device that is about to go: the tables and the
  // default records fall back to the plain defaults until the next init.
  if (read_port_to_handler) {
    // Resetting the heads also drops a default handler that a device installed. The tables are
    // refilled, not reallocated. A device that unregisters a port from its fini below then meets
    // the default record and is refused, instead of reaching a freed one.
    init_head(&io_read_handlers, as_funct(default_read_handler));
    init_head(&io_write_handlers, as_funct(default_write_handler));
    for (unsigned i = 0; i < KV_IO_PORTS; i++) {
      read_port_to_handler[i] = &io_read_handlers;
      write_port_to_handler[i] = &io_write_handlers;
    }
  }
  kv_virt_timer.setup();
  kv_slowdown_timer.exit();

  static const char *const core[] = {"pit",    "cmos", "dma",     "pic",     "vga",
                                     "floppy", "pci",  "pci2isa", "hdimage", "soundmod",
                                     "usb_common"};
  for (const char *name : core) unload_core(name);
  kv_unload_plugins();
  // The slots change only after both unload steps, so fini code can still reach other devices
  // through them.
  point_slots_at_stubs();
  pluginPitDevice = nullptr;
  // Done after unloading, so a device that gives up its line in its fini still finds its name
  // there.
  clear_lines_and_routing();
  timer_handle = KV_NULL_TIMER_HANDLE;
}

// ------------------------------------------------- device timer, port 0x92

void kv_devices_c::timer_handler(void *) { timer(); }

void kv_devices_c::timer() {
  // Nine calls count from 1 to 9 and return; the tenth reaches 10, starts a new round and does the
  // work.
  if (++device_timer_count < 10) return;
  device_timer_count = 0;
  if (SIM) SIM->periodic();
  // The quit request is read after periodic returns, so one raised during that call already stops
  // event handling in this round.
  if (!kv_pc_system.kill_kavro_request && SIM) SIM->handle_events();
}

uint32_t kv_devices_c::read_handler(void *this_ptr, uint32_t address, unsigned) {
  kv_devices_c *self = (kv_devices_c *)this_ptr;
  (void)address;
  // Only bit 1 carries state; the others, the reset bit 0 among them, read as zero.
  uint32_t ret = kv_pc_system.get_enable_a20() ? 0x02 : 0x00;
  self->ldebug("port92h read partially supported!!!");
  self->ldebug("  returning %02x", ret);
  return ret;
}

void kv_devices_c::write_handler(void *this_ptr, uint32_t address, uint32_t value, unsigned) {
  kv_devices_c *self = (kv_devices_c *)this_ptr;
  (void)address;
  self->ldebug("port92h write of %02x partially supported!!!", value);
  self->ldebug("A20: set_enable_a20() called");
  // A20 follows bit 1 in both directions and is set before bit 0 is tested: 0x03 turns it on and
  // then resets, 0x01 turns it off and then resets.
  kv_pc_system.set_enable_a20((value & 0x02) != 0);
  self->ldebug("A20: now %u", (unsigned)kv_pc_system.get_enable_a20());
  if (value & 0x01) {
    self->info("iowrite to port0x92 : reset resquested");
    kv_pc_system.Reset(KV_RESET_SOFTWARE);
  }
}
