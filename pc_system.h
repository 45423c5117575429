// The machine's time base and system lines: the 64-slot timer table driven by
// emulated ticks, ticks and microseconds of emulated time, the A20 gate and its
// address mask, the DMA hold request, the INTR forwarding, the system reset
// and the kill request that ends the processor loop.
#ifndef KV_PC_SYSTEM_H
#define KV_PC_SYSTEM_H

#include <cstdint>

#include "kavro.h"
#include "logio.h"

class kv_cpu_c;

#define KV_MAX_TIMERS 64
#define KV_NULL_TIMER_HANDLE 10000
#define KV_TIMER_ID_LEN 32

#define KV_RESET_SOFTWARE 10
#define KV_RESET_HARDWARE 11

typedef void (*kv_timer_handler_t)(void *this_ptr);

// What the frame needs of the processor. The processor fills this table when
// kv_cpu is built (kv_set_cpu_links); until then every entry is null and the
// operation that would reach the processor is skipped, as in a machine built
// without one (the unit tests).
struct kv_cpu_links_t {
  void (*reset)(unsigned type);            // kv_cpu.reset
  void (*tlb_flush)();                     // flush the whole TLB
  void (*tlb_invlpg)(kv_address laddr);    // invalidate one linear address
  void (*set_INTR)(bool value);            // the processor's INTR input
  void (*signal_async_event)();            // async_event = 1
  bool (*in_smm)(const kv_cpu_c *cpu);     // the processor runs in SMM
  bool (*is_monitor)(kv_phy_address begin, unsigned len);     // MONITOR armed in range
  void (*check_monitor)(kv_phy_address begin, unsigned len);  // a write may wake MWAIT
  // Decoded-trace cache: handle_smc(paddr, mask) invalidates the traces of the
  // 128-byte blocks in mask of the page of paddr; page_write_stamps holds
  // 0x100000 masks (one per 4 KiB page, index (paddr >> 12) & 0xFFFFF) of the
  // blocks that hold cached code.
  void (*handle_smc)(kv_phy_address paddr, uint32_t mask);
  uint32_t *page_write_stamps;
};
extern kv_cpu_links_t kv_cpu_links;
void kv_set_cpu_links(const kv_cpu_links_t *links);

struct kv_timer_t {
  // 32-bit words so that the saved-state booleans can point at them.
  uint32_t inUse;
  uint64_t period;      // ticks
  uint64_t timeToFire;  // absolute tick of the next firing
  uint32_t active;
  uint32_t continuous;
  kv_timer_handler_t funct;
  void *this_ptr;
  char id[KV_TIMER_ID_LEN];
};

class kv_pc_system_c : public logfunctions {
 public:
  kv_pc_system_c();
  ~kv_pc_system_c();

  void initialize(uint64_t ips);

  // Timers. Slot numbers come from the register calls; they are not range
  // checked beyond keeping every access inside the table.
  int register_timer(void *this_ptr, kv_timer_handler_t funct, uint32_t useconds,
                     bool continuous, bool active, const char *id);
  int register_timer_ticks(void *this_ptr, kv_timer_handler_t funct, uint64_t ticks,
                           bool continuous, bool active, const char *id);
  void activate_timer(unsigned index, uint32_t useconds, bool continuous);
  void activate_timer_ticks(unsigned index, uint64_t ticks, bool continuous);
  void deactivate_timer(unsigned index);
  bool unregisterTimer(unsigned index);
  const char *get_timer_id(unsigned index) const {
    return index < KV_MAX_TIMERS ? timer[index].id : "";
  }

  // The clock: one tick per instruction. True when the tick ran the timers.
  bool tick1() {
    if (KV_LIKELY(--currCountdown != 0)) return false;
    countdownEvent();
    return true;
  }
  // The tick of tick1 when it runs no timers; false, and no tick, when it
  // would.
  bool tick1_without_timers() {
    if (currCountdown <= 1) return false;
    --currCountdown;
    return true;
  }
  // How many ticks tick1_without_timers would take one after the other.
  uint32_t ticks_without_timers() const { return currCountdown > 1 ? currCountdown - 1 : 0; }
  void tickn(uint32_t n) {
    while (n >= currCountdown) {
      n -= currCountdown;
      currCountdown = 0;
      countdownEvent();
    }
    currCountdown -= n;
  }
  // Ticks of a halted processor: emulated time in which nothing runs.
  void tick_idle(uint32_t n) {
    idleTicks += n;
    tickn(n);
  }
  // Instructions executed: the ticks less the idle ones. The idle count is
  // this process's own, not part of the saved state.
  uint64_t instruction_count() const {
    const uint64_t t = time_ticks();
    return t > idleTicks ? t - idleTicks : 0;
  }
  uint64_t time_ticks() const {
    return ticksTotal + (uint32_t)(currCountdownPeriod - currCountdown);
  }
  uint64_t time_usec() const {
    return m_ips > 0 ? (uint64_t)((double)time_ticks() / m_ips) : 0;
  }
  uint64_t time_usec_sequential();
  uint32_t getTriggeredTimer() const { return triggeredTimer; }

  // A20 gate.
  void set_enable_a20(uint8_t value);
  bool get_enable_a20();
  kv_phy_address get_a20_mask() const { return a20_mask; }

  void MemoryMappingChanged();
  void invlpg(kv_address laddr);

  // System lines and the port space.
  void set_HRQ(bool value);
  bool get_HRQ() const { return HRQ != 0; }
  void set_INTR(bool value);
  uint8_t IAC();
  // Ends the interrupt the last IAC acknowledged (one the processor dropped).
  void end_IAC();
  uint32_t inp(uint16_t port, unsigned len);
  void outp(uint16_t port, uint32_t value, unsigned len);

  void Reset(unsigned type);
  void register_state();
  void exit();
  void delete_timers() { numTimers = 2; }
  void start_timers() {}

  static void benchmarkTimer(void *this_ptr);
  static void nullTimer(void *this_ptr);

  kv_timer_t timer[KV_MAX_TIMERS];
  uint32_t numTimers;
  uint32_t triggeredTimer;
  uint32_t currCountdown;
  uint32_t currCountdownPeriod;
  uint64_t ticksTotal;
  uint64_t idleTicks = 0;
  uint64_t lastTimeUsec;
  uint64_t usecSinceLast;
  double m_ips;
  uint32_t HRQ;
  uint32_t enable_a20;
  kv_phy_address a20_mask;
  // Read by the processor loop; set by the benchmark timer and the stop request.
  uint32_t kill_kavro_request;

 private:
  void countdownEvent();
  void shorten_countdown(uint64_t ticks);
};

extern kv_pc_system_c kv_pc_system;

// The display's cleanup and exit, run by kv_pc_system_c::exit when a display
// exists; the display installs it and clears it when it is destroyed.
extern void (*kv_display_shutdown)();

#endif
