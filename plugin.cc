// The device-model list and the plugin services.
#include "plugin.h"

#include <new>

// Built first of the objects made before main (see pc_system.cc).
logfunctions thePluginLog __attribute__((init_priority(1000)));
// The address of a static object is a constant, so this pointer is set before any constructor
// runs; the object behind it is usable only after its own constructor.
logfunctions *pluginlog = &thePluginLog;

// Head of a singly linked list kept in registration order, null when empty. The list owns its
// nodes; the name and plugin pointers in them belong to the caller.
device_t *devices = nullptr;

// Starts with every link null. The builtin functions below test a link at each call, so binding
// the table later takes effect at once, without another plugin_startup.
kv_registry_links_t kv_registry_links = {};

// Copies the whole table, so the caller's copy may go away afterwards. Nothing is merged: a link
// left null in the new table is unbound even if it was set before, and a null argument unbinds
// them all.
void kv_set_registry_links(const kv_registry_links_t *links) {
  if (links)
    kv_registry_links = *links;
  else
    kv_registry_links = kv_registry_links_t{};
}

// ------------------------------------------------------- device-model list

void pluginRegisterDeviceDevmodel(plugin_t *plugin, plugintype_t type, kv_devmodel_c *devmodel,
                                  const char *name) {
  // The nothrow form returns null on failure instead of throwing, which is what the test below
  // relies on.
  device_t *device = new (std::nothrow) device_t;
  if (!device) {
    pluginlog->panic("can't allocate device_t");
    return;
  }
  device->name = name;
  device->plugin = plugin;
  device->devmodel = devmodel;
  // The walk to the tail stops at a null next, so a new node must end the list.
  device->next = nullptr;
  // Core devices are managed by the device registry itself.
  if (type == PLUGTYPE_CORE) {
    // Only the node is freed; the model itself is left untouched for its owner.
    delete device;
    return;
  }
  if (!devices) {
    devices = device;
    return;
  }
  // Appending at the tail makes init, reset and state registration visit the models in the order
  // they were registered. Duplicates are not looked for, and kv_unload_plugins deletes a model
  // once per node, so a model must be registered only once.
  device_t *tail = devices;
  while (tail->next) tail = tail->next;
  tail->next = device;
}

void pluginUnregisterDeviceDevmodel(plugin_t *plugin) {
  // link is the address of the pointer that leads to the current node, so removing the head needs
  // no special case. With A, B, C and B to be removed, link is the address of A's next, which then
  // receives C.
  for (device_t **link = &devices; *link; link = &(*link)->next) {
    if ((*link)->plugin == plugin) {
      device_t *dead = *link;
      *link = dead->next;
      // Frees the node but not its model, and the search ends here, so one call removes one node
      // at most.
      delete dead;
      return;
    }
  }
}

// Compares the text of the names, not the pointers. Core models are never found, since they do not
// enter the list.
int pluginDevicePresent(const char *name) {
  if (!name) return 0;
  for (device_t *d = devices; d; d = d->next)
    if (d->name && !strcmp(d->name, name)) return 1;
  return 0;
}

void kv_init_plugins() {
  for (device_t *d = devices; d; d = d->next) {
    pluginlog->info("init_dev of '%s' plugin device by virtual method", d->name);
    // An entry may have been registered without a model; it stays listed and is found by name, but
    // gets no calls.
    if (d->devmodel) d->devmodel->init();
  }
}

// The reset type is handed to each model unchanged, in list order.
void kv_reset_plugins(unsigned type) {
  for (device_t *d = devices; d; d = d->next) {
    pluginlog->info("reset of '%s' plugin device by virtual method", d->name);
    if (d->devmodel) d->devmodel->reset(type);
  }
}

void kv_plugins_register_state() {
  for (device_t *d = devices; d; d = d->next) {
    pluginlog->info("register state of '%s' plugin device by virtual method", d->name);
    if (d->devmodel) d->devmodel->register_state();
  }
}

void kv_plugins_after_restore_state() {
  for (device_t *d = devices; d; d = d->next)
    if (d->devmodel) d->devmodel->after_restore_state();
}

void kv_unload_plugins() {
  device_t *d = devices;
  // Emptied before anything is destroyed, so a model's destructor that searches or unregisters
  // sees an empty list rather than nodes already freed.
  devices = nullptr;
  while (d) {
    // Read before the node is deleted below.
    device_t *next = d->next;
    // A model registered without a plugin is owned by the list and deleted through its virtual
    // destructor; one that came with a plugin is left alone.
    if (!d->plugin && d->devmodel) delete d->devmodel;
    delete d;
    d = next;
  }
}

// ---------------------------------------------------------- plugin services

unsigned pluginHRQ = 0;
kv_hrq_hack_callback_t pluginHRQHackCallback = nullptr;

// This and the following service pointers are null until plugin_startup runs, so no service may be
// called before it.
int (*pluginRegisterIRQ)(unsigned, const char *) = nullptr;
int (*pluginUnregisterIRQ)(unsigned, const char *) = nullptr;
void (*pluginSetHRQHackCallback)(kv_hrq_hack_callback_t) = nullptr;
void (*pluginSetHRQ)(unsigned) = nullptr;
int (*pluginRegisterIOReadHandler)(void *, kv_read_handler_t, unsigned, const char *,
                                   uint8_t) = nullptr;
int (*pluginRegisterIOWriteHandler)(void *, kv_write_handler_t, unsigned, const char *,
                                    uint8_t) = nullptr;
int (*pluginUnregisterIOReadHandler)(void *, kv_read_handler_t, unsigned, uint8_t) = nullptr;
int (*pluginUnregisterIOWriteHandler)(void *, kv_write_handler_t, unsigned, uint8_t) = nullptr;
int (*pluginRegisterIOReadHandlerRange)(void *, kv_read_handler_t, unsigned, unsigned,
                                        const char *, uint8_t) = nullptr;
int (*pluginRegisterIOWriteHandlerRange)(void *, kv_write_handler_t, unsigned, unsigned,
                                         const char *, uint8_t) = nullptr;
int (*pluginUnregisterIOReadHandlerRange)(void *, kv_read_handler_t, unsigned, unsigned,
                                          uint8_t) = nullptr;
int (*pluginUnregisterIOWriteHandlerRange)(void *, kv_write_handler_t, unsigned, unsigned,
                                           uint8_t) = nullptr;
int (*pluginRegisterDefaultIOReadHandler)(void *, kv_read_handler_t, const char *,
                                          uint8_t) = nullptr;
int (*pluginRegisterDefaultIOWriteHandler)(void *, kv_write_handler_t, const char *,
                                           uint8_t) = nullptr;
int (*pluginRegisterTimer)(void *, kv_timer_handler_t, uint32_t, bool, bool,
                           const char *) = nullptr;
void (*pluginActivateTimer)(unsigned, uint32_t, bool) = nullptr;

namespace {

// For the log lines only, as a null pointer must not reach a %s; the links still receive the name
// as it was passed.
const char *safe_name(const char *name) { return name ? name : "(null)"; }

// What a registry link answers, or 0 (refused) while the device registry
// has not bound it.
template <typename F, typename... A>
int through(F link, A... args) {
  // A 0 may also be the link's own answer, so a caller cannot tell a refused claim from an unbound
  // registry.
  return link ? link(args...) : 0;
}

int builtinRegisterIRQ(unsigned irq, const char *name) {
  return through(kv_registry_links.register_irq, irq, name);
}

int builtinUnregisterIRQ(unsigned irq, const char *name) {
  return through(kv_registry_links.unregister_irq, irq, name);
}

// Only stores the value for others to read; no line is driven from here.
void builtinSetHRQ(unsigned value) { pluginHRQ = value; }

void builtinSetHRQHackCallback(kv_hrq_hack_callback_t callback) {
  pluginHRQHackCallback = callback;
}

int builtinRegisterIOReadHandler(void *this_ptr, kv_read_handler_t f, unsigned addr,
                                 const char *name, uint8_t mask) {
  int ret = through(kv_registry_links.register_io_read_handler, this_ptr, f, addr, name, mask);
  // Logged whatever the link answered; the caller learns the outcome from the returned value. The
  // port is padded to four hex digits, so 0x60 shows as 0060.
  pluginlog->ldebug("plugin %s registered I/O read  address at %04x", safe_name(name), addr);
  return ret;
}

int builtinRegisterIOWriteHandler(void *this_ptr, kv_write_handler_t f, unsigned addr,
                                  const char *name, uint8_t mask) {
  int ret = through(kv_registry_links.register_io_write_handler, this_ptr, f, addr, name, mask);
  pluginlog->ldebug("plugin %s registered I/O write address at %04x", safe_name(name), addr);
  return ret;
}

int builtinUnregisterIOReadHandler(void *this_ptr, kv_read_handler_t f, unsigned addr,
                                   uint8_t mask) {
  int ret = through(kv_registry_links.unregister_io_read_handler, this_ptr, f, addr, mask);
  pluginlog->ldebug("plugin unregistered I/O read address at %04x", addr);
  return ret;
}

int builtinUnregisterIOWriteHandler(void *this_ptr, kv_write_handler_t f, unsigned addr,
                                    uint8_t mask) {
  int ret = through(kv_registry_links.unregister_io_write_handler, this_ptr, f, addr, mask);
  pluginlog->ldebug("plugin unregistered I/O write address at %04x", addr);
  return ret;
}

int builtinRegisterIOReadHandlerRange(void *this_ptr, kv_read_handler_t f, unsigned begin,
                                      unsigned end, const char *name, uint8_t mask) {
  int ret = through(kv_registry_links.register_io_read_handler_range, this_ptr, f, begin, end, name,
                    mask);
  pluginlog->ldebug("plugin %s registered I/O read addresses %04x to %04x", safe_name(name),
                    begin, end);
  return ret;
}

int builtinRegisterIOWriteHandlerRange(void *this_ptr, kv_write_handler_t f, unsigned begin,
                                       unsigned end, const char *name, uint8_t mask) {
  int ret = through(kv_registry_links.register_io_write_handler_range, this_ptr, f, begin, end,
                    name, mask);
  pluginlog->ldebug("plugin %s registered I/O write addresses %04x to %04x", safe_name(name),
                    begin, end);
  return ret;
}

int builtinUnregisterIOReadHandlerRange(void *this_ptr, kv_read_handler_t f, unsigned begin,
                                        unsigned end, uint8_t mask) {
  int ret =
      through(kv_registry_links.unregister_io_read_handler_range, this_ptr, f, begin, end, mask);
  pluginlog->ldebug("plugin unregistered I/O read addresses %04x to %04x", begin, end);
  return ret;
}

int builtinUnregisterIOWriteHandlerRange(void *this_ptr, kv_write_handler_t f, unsigned begin,
                                         unsigned end, uint8_t mask) {
  int ret =
      through(kv_registry_links.unregister_io_write_handler_range, this_ptr, f, begin, end, mask);
  pluginlog->ldebug("plugin unregistered I/O write addresses %04x to %04x", begin, end);
  return ret;
}

int builtinRegisterDefaultIOReadHandler(void *this_ptr, kv_read_handler_t f, const char *name,
                                        uint8_t mask) {
  // Tested here rather than through the helper because the link's answer is not used: the function
  // returns 0 in every case, so here 0 does not mean a refusal.
  if (kv_registry_links.register_default_io_read_handler)
    kv_registry_links.register_default_io_read_handler(this_ptr, f, name, mask);
  pluginlog->ldebug("plugin %s registered default I/O read ", safe_name(name));
  return 0;
}

int builtinRegisterDefaultIOWriteHandler(void *this_ptr, kv_write_handler_t f,
                                         const char *name, uint8_t mask) {
  if (kv_registry_links.register_default_io_write_handler)
    kv_registry_links.register_default_io_write_handler(this_ptr, f, name, mask);
  pluginlog->ldebug("plugin %s registered default I/O write ", safe_name(name));
  return 0;
}

int builtinRegisterTimer(void *this_ptr, kv_timer_handler_t funct, uint32_t useconds,
                         bool continuous, bool active, const char *name) {
  // Timers go straight to the timer service, not through the registry links, so they can be
  // registered while the registry is unbound. The returned id is the one to pass to
  // pluginActivateTimer.
  int id = kv_pc_system.register_timer(this_ptr, funct, useconds, continuous, active, name);
  pluginlog->ldebug("plugin %s registered timer %d", safe_name(name), id);
  return id;
}

void builtinActivateTimer(unsigned index, uint32_t useconds, bool continuous) {
  kv_pc_system.activate_timer(index, useconds, continuous);
  pluginlog->ldebug("plugin activated timer %d", (int)index);
}

}  // namespace

// Touches neither the device list nor the registry links, so it may run before or after
// kv_set_registry_links. Running it again just restores the builtin functions over any
// replacement.
void plugin_startup() {
  pluginRegisterIRQ = builtinRegisterIRQ;
  pluginUnregisterIRQ = builtinUnregisterIRQ;
  pluginSetHRQHackCallback = builtinSetHRQHackCallback;
  pluginSetHRQ = builtinSetHRQ;
  pluginRegisterIOReadHandler = builtinRegisterIOReadHandler;
  pluginRegisterIOWriteHandler = builtinRegisterIOWriteHandler;
  pluginUnregisterIOReadHandler = builtinUnregisterIOReadHandler;
  pluginUnregisterIOWriteHandler = builtinUnregisterIOWriteHandler;
  pluginRegisterIOReadHandlerRange = builtinRegisterIOReadHandlerRange;
  pluginRegisterIOWriteHandlerRange = builtinRegisterIOWriteHandlerRange;
  pluginUnregisterIOReadHandlerRange = builtinUnregisterIOReadHandlerRange;
  pluginUnregisterIOWriteHandlerRange = builtinUnregisterIOWriteHandlerRange;
  pluginRegisterDefaultIOReadHandler = builtinRegisterDefaultIOReadHandler;
  pluginRegisterDefaultIOWriteHandler = builtinRegisterDefaultIOWriteHandler;
  pluginRegisterTimer = builtinRegisterTimer;
  pluginActivateTimer = builtinActivateTimer;
}
