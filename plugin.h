// The device-model list and the plugin services.
//
// Optional device models enter the list when they are created, so that the
// device registry can reach each with init, reset, register_state and
// after_restore_state and destroy it at teardown; core models are managed by
// the registry itself and stay out. The plugin service pointers forward port,
// interrupt-line and timer claims to the registry and the timer service.
#ifndef KV_PLUGIN_H
#define KV_PLUGIN_H

#include <cstdint>

#include "kavro.h"
#include "logio.h"
#include "pc_system.h"

// The base of every device model; the base operations do nothing.
class kv_devmodel_c {
 public:
  virtual ~kv_devmodel_c() {}
  virtual void init() {}
  virtual void reset(unsigned type) { (void)type; }
  virtual void register_state() {}
  virtual void after_restore_state() {}
};

typedef enum {
  PLUGTYPE_NULL = 100,
  PLUGTYPE_CORE = 101,
  PLUGTYPE_OPTIONAL = 102,
  PLUGTYPE_USER = 103
} plugintype_t;

// Loadable plugins do not exist in this system; the pointer is always null.
struct plugin_t;

struct device_t {
  const char *name;  // not copied
  plugin_t *plugin;
  kv_devmodel_c *devmodel;
  device_t *next;
};

extern device_t *devices;
// Log module of the device list and of the device-kind stubs (blank prefix).
extern logfunctions *pluginlog;

void pluginRegisterDeviceDevmodel(plugin_t *plugin, plugintype_t type, kv_devmodel_c *devmodel,
                                  const char *name);
void pluginUnregisterDeviceDevmodel(plugin_t *plugin);
int pluginDevicePresent(const char *name);

void kv_init_plugins();
void kv_reset_plugins(unsigned type);
void kv_plugins_register_state();
void kv_plugins_after_restore_state();
void kv_unload_plugins();

// Port handler callbacks of the device registry.
typedef uint32_t (*kv_read_handler_t)(void *this_ptr, uint32_t address, unsigned io_len);
typedef void (*kv_write_handler_t)(void *this_ptr, uint32_t address, uint32_t value,
                                   unsigned io_len);

// What the frame needs of the device registry (iodev/). The registry installs
// its operations with kv_set_registry_links when it is built; until then the
// machine has no devices: a read port answers all ones, the interrupt
// acknowledge 0, and claims fail (0).
struct kv_registry_links_t {
  void (*reset)(unsigned type);
  void (*exit)();
  uint8_t (*IAC)();
  uint32_t (*inp)(uint16_t port, unsigned io_len);
  void (*outp)(uint16_t port, uint32_t value, unsigned io_len);
  int (*register_irq)(unsigned irq, const char *name);
  int (*unregister_irq)(unsigned irq, const char *name);
  int (*register_io_read_handler)(void *this_ptr, kv_read_handler_t f, uint32_t addr,
                                  const char *name, uint8_t mask);
  int (*register_io_write_handler)(void *this_ptr, kv_write_handler_t f, uint32_t addr,
                                   const char *name, uint8_t mask);
  int (*unregister_io_read_handler)(void *this_ptr, kv_read_handler_t f, uint32_t addr,
                                    uint8_t mask);
  int (*unregister_io_write_handler)(void *this_ptr, kv_write_handler_t f, uint32_t addr,
                                     uint8_t mask);
  int (*register_io_read_handler_range)(void *this_ptr, kv_read_handler_t f, uint32_t begin,
                                        uint32_t end, const char *name, uint8_t mask);
  int (*register_io_write_handler_range)(void *this_ptr, kv_write_handler_t f, uint32_t begin,
                                         uint32_t end, const char *name, uint8_t mask);
  int (*unregister_io_read_handler_range)(void *this_ptr, kv_read_handler_t f, uint32_t begin,
                                          uint32_t end, uint8_t mask);
  int (*unregister_io_write_handler_range)(void *this_ptr, kv_write_handler_t f,
                                           uint32_t begin, uint32_t end, uint8_t mask);
  int (*register_default_io_read_handler)(void *this_ptr, kv_read_handler_t f,
                                          const char *name, uint8_t mask);
  int (*register_default_io_write_handler)(void *this_ptr, kv_write_handler_t f,
                                           const char *name, uint8_t mask);
  // Ends the interrupt the last IAC acknowledged, as its EOI would.
  void (*end_IAC)();
};
extern kv_registry_links_t kv_registry_links;
void kv_set_registry_links(const kv_registry_links_t *links);

// Plugin service pointers, filled by plugin_startup with the builtin functions.
typedef void (*kv_hrq_hack_callback_t)();
extern int (*pluginRegisterIRQ)(unsigned irq, const char *name);
extern int (*pluginUnregisterIRQ)(unsigned irq, const char *name);
extern void (*pluginSetHRQHackCallback)(kv_hrq_hack_callback_t callback);
extern void (*pluginSetHRQ)(unsigned value);
extern int (*pluginRegisterIOReadHandler)(void *this_ptr, kv_read_handler_t f, unsigned addr,
                                          const char *name, uint8_t mask);
extern int (*pluginRegisterIOWriteHandler)(void *this_ptr, kv_write_handler_t f, unsigned addr,
                                           const char *name, uint8_t mask);
extern int (*pluginUnregisterIOReadHandler)(void *this_ptr, kv_read_handler_t f, unsigned addr,
                                            uint8_t mask);
extern int (*pluginUnregisterIOWriteHandler)(void *this_ptr, kv_write_handler_t f,
                                             unsigned addr, uint8_t mask);
extern int (*pluginRegisterIOReadHandlerRange)(void *this_ptr, kv_read_handler_t f,
                                               unsigned begin, unsigned end, const char *name,
                                               uint8_t mask);
extern int (*pluginRegisterIOWriteHandlerRange)(void *this_ptr, kv_write_handler_t f,
                                                unsigned begin, unsigned end, const char *name,
                                                uint8_t mask);
extern int (*pluginUnregisterIOReadHandlerRange)(void *this_ptr, kv_read_handler_t f,
                                                 unsigned begin, unsigned end, uint8_t mask);
extern int (*pluginUnregisterIOWriteHandlerRange)(void *this_ptr, kv_write_handler_t f,
                                                  unsigned begin, unsigned end, uint8_t mask);
extern int (*pluginRegisterDefaultIOReadHandler)(void *this_ptr, kv_read_handler_t f,
                                                 const char *name, uint8_t mask);
extern int (*pluginRegisterDefaultIOWriteHandler)(void *this_ptr, kv_write_handler_t f,
                                                  const char *name, uint8_t mask);
extern int (*pluginRegisterTimer)(void *this_ptr, kv_timer_handler_t funct, uint32_t useconds,
                                  bool continuous, bool active, const char *name);
extern void (*pluginActivateTimer)(unsigned index, uint32_t useconds, bool continuous);

// The values stored by the HRQ services.
extern unsigned pluginHRQ;
extern kv_hrq_hack_callback_t pluginHRQHackCallback;

void plugin_startup();

#endif
