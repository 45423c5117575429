// The processor's local APIC: the 4 KiB register page, the request,
// in-service and trigger-mode flags per vector, priorities, acknowledge and
// end of interrupt, the LVT entries, interprocessor interrupts and the APIC
// timer; and the APIC bus that carries interrupt and SMI messages from the
// platform (I/O APIC, ACPI) and the ICR to it. One processor: the bus holds
// one local APIC, APIC ID 0.
#ifndef KV_CPU_APIC_H
#define KV_CPU_APIC_H

#include <cstdint>

#include "kavro.h"
#include "logio.h"

class kv_cpu_c;
class kv_param_c;

#define KV_LAPIC_BASE_ADDR KV_CONST64(0xFEE00000)
#define KV_LAPIC_MAX_INTS 256

// APIC states, bits 10-11 of the APIC-base MSR.
enum {
  KV_APIC_GLOBALLY_DISABLED = 0,
  KV_APIC_STATE_INVALID = 1,
  KV_APIC_XAPIC_MODE = 2,
  KV_APIC_X2APIC_MODE = 3
};

// Delivery modes (3 is no mode).
enum {
  APIC_DM_FIXED = 0,
  APIC_DM_LOWPRI = 1,
  APIC_DM_SMI = 2,
  APIC_DM_NMI = 4,
  APIC_DM_INIT = 5,
  APIC_DM_SIPI = 6,
  APIC_DM_EXTINT = 7
};

enum { APIC_EDGE_TRIGGERED = 0, APIC_LEVEL_TRIGGERED = 1 };

// Error status bits; this APIC raises 0x04, 0x40 and 0x80 only.
enum {
  APIC_ERR_TX_CHECKSUM = 0x01,
  APIC_ERR_RX_CHECKSUM = 0x02,
  APIC_ERR_TX_ACCEPT_ERR = 0x04,
  APIC_ERR_RX_ACCEPT_ERR = 0x08,
  APIC_ERR_TX_ILLEGAL_VEC = 0x20,
  APIC_ERR_RX_ILLEGAL_VEC = 0x40,
  APIC_ERR_ILLEGAL_ADDR = 0x80
};

// LVT entries.
enum {
  APIC_LVT_TIMER = 0,
  APIC_LVT_THERMAL = 1,
  APIC_LVT_PERFMON = 2,
  APIC_LVT_LINT0 = 3,
  APIC_LVT_LINT1 = 4,
  APIC_LVT_ERROR = 5,
  APIC_LVT_ENTRIES = 6
};

class kv_local_apic_c : public logfunctions {
 public:
  kv_local_apic_c(kv_cpu_c *mycpu, unsigned id);

  void reset(unsigned type);
  void set_base(uint64_t newbase);
  bool is_selected(kv_phy_address addr);
  void read(kv_phy_address addr, void *data, unsigned len);
  void write(kv_phy_address addr, void *data, unsigned len);
  uint32_t read_aligned(kv_phy_address addr);
  void write_aligned(kv_phy_address addr, uint32_t value);

  void service_local_apic();
  void trigger_irq(uint8_t vector, unsigned trigger_mode, bool bypass_irr_isr = false);
  void untrigger_irq(uint8_t vector, unsigned trigger_mode);
  bool deliver(uint8_t vector, uint8_t delivery_mode, uint8_t trig_mode);
  uint8_t acknowledge_int();
  void receive_EOI(uint32_t value);
  // Ends vector v that acknowledge_int put in service (a dropped interrupt).
  void end_acknowledged(uint8_t v);
  void send_ipi(uint32_t dest, uint32_t lo_cmd);
  bool match_logical_addr(uint32_t address);
  uint32_t get_ppr();
  uint32_t get_apr();
  void set_tpr(uint8_t priority);
  bool is_focus(uint8_t vector);
  static int highest_priority_int(const uint8_t *array);
  void print_status();
  void write_spurious_interrupt_register(uint32_t value);
  void set_initial_timer_count(uint32_t value);
  void set_divide_configuration(uint32_t value);
  uint32_t get_current_timer_count();
  void periodic();
  static void periodic_smf(void *this_ptr);
  void startup_msg(uint8_t vector);
  void register_state(kv_param_c *parent);

  bool get_INTR() const { return INTR != 0; }
  uint8_t get_tpr() const { return (uint8_t)task_priority; }

  // Fields in the order of the saved state; booleans are 32-bit words so
  // that the saved-state parameters can point at them.
  kv_phy_address base_addr;
  uint32_t mode;
  uint32_t xapic;
  uint32_t apic_id;
  uint32_t apic_version_id;
  uint32_t software_enabled;
  uint8_t spurious_vector;
  uint32_t focus_disable;
  uint32_t task_priority;
  uint32_t ldr;
  uint32_t dest_format;
  uint8_t isr[KV_LAPIC_MAX_INTS];
  uint8_t tmr[KV_LAPIC_MAX_INTS];
  uint8_t irr[KV_LAPIC_MAX_INTS];
  uint32_t error_status;
  uint32_t shadow_error_status;
  uint32_t icr_hi;
  uint32_t icr_lo;
  uint32_t lvt[APIC_LVT_ENTRIES];
  uint32_t timer_initial;
  uint32_t timer_current;
  uint32_t timer_divconf;
  uint32_t timer_divide_factor;
  uint32_t timer_active;
  int32_t timer_handle;
  uint64_t ticksInitial;
  kv_cpu_c *cpu;
  uint32_t INTR;
};

// The APIC bus: every message reaches the local APIC of processor 0.
bool apic_bus_deliver_interrupt(uint8_t vector, uint32_t dest, uint8_t delivery_mode,
                                uint32_t logical_dest, uint32_t level, uint32_t trig_mode);
bool apic_bus_deliver_lowest_priority(uint8_t vector, uint32_t dest, uint32_t trig_mode,
                                      uint32_t broadcast);
bool apic_bus_broadcast_interrupt(uint8_t vector, uint8_t delivery_mode, uint32_t trig_mode,
                                  int exclude_cpu);
void apic_bus_deliver_smi();
void apic_bus_broadcast_smi();

#endif
