// The local APIC and the APIC bus (see cpu/apic.h), and the processor's
// entry points into it (INTR, acknowledge, reset, base, TPR, page routing).
#include "cpu/apic.h"

#include <cstdio>
#include <cstring>

#include "cpu/cpu.h"
#include "gui/paramtree.h"
#include "iodev/iodev.h"
#include "kv_main.h"
#include "pc_system.h"

namespace {

// The bits of each LVT entry that a register write keeps.
const uint32_t lvt_mask[APIC_LVT_ENTRIES] = {0x000310FF, 0x000117FF, 0x000117FF,
                                             0x0001F7FF, 0x0001F7FF, 0x000110FF};

// Set in every LVT entry at reset, and forced on for as long as the APIC is disabled by software.
const uint32_t kLvtMasked = 1u << 16;
const uint32_t kLvtPeriodic = 1u << 17;

// There is one processor, so the bus functions below always end at this APIC.
kv_local_apic_c &the_lapic() { return kv_cpu.lapic; }

// Offsets of the register page (bits 4-11 of the address).
enum : uint32_t {
  R_ID = 0x020,
  R_VERSION = 0x030,
  R_TPR = 0x080,
  R_APR = 0x090,
  R_PPR = 0x0A0,
  R_EOI = 0x0B0,
  R_LDR = 0x0D0,
  R_DFR = 0x0E0,
  R_SVR = 0x0F0,
  // ISR, TMR and IRR each span eight 32-bit words placed 16 bytes apart, 0x100 to 0x170 for this
  // one, which makes 256 flags.
  R_ISR = 0x100,
  R_TMR = 0x180,
  R_IRR = 0x200,
  R_ESR = 0x280,
  R_ICR_LO = 0x300,
  R_ICR_HI = 0x310,
  R_LVT = 0x320,
  R_LVT_LAST = 0x370,
  R_TIMER_INITIAL = 0x380,
  R_TIMER_CURRENT = 0x390,
  R_TIMER_DIVCONF = 0x3E0
};

// 32 flags of one vector array as one register word.
uint32_t flag_word(const uint8_t *array, unsigned k) {
  // Bit j of word k stands for vector 32 * k + j; vector 0x41 is bit 1 of word 2.
  uint32_t w = 0;
  for (unsigned j = 0; j < 32; j++)
    if (array[32 * k + j]) w |= 1u << j;
  return w;
}

bool is_read_only(uint32_t reg) {
  return reg == R_ID || reg == R_VERSION || reg == R_APR || reg == R_PPR ||
         (reg >= R_ISR && reg < R_ESR) || reg == R_TIMER_CURRENT;
}

uint32_t divide_factor_of(uint32_t value) {
  // Bits 0, 1 and 3 of the register form a three-bit number, bit 3 moving down to bit 2. A value
  // of 0 gives 2, 0xA gives n = 6 and a factor of 128, and 0xB gives n = 7, the special case of 1.
  const uint32_t n = ((value >> 1) & 4) | (value & 3);
  return n == 7 ? 1 : 2u << n;
}

}  // namespace

// ------------------------------------------------------------ construction

kv_local_apic_c::kv_local_apic_c(kv_cpu_c *mycpu, unsigned id) {
  cpu = mycpu;
  base_addr = KV_LAPIC_BASE_ADDR;
  apic_id = id;
  if (apic_id != 0) panic("PANIC: invalid APIC_ID assigned %d", (int)apic_id);
  char name[16];
  snprintf(name, sizeof(name), "APIC%x", apic_id);
  put(name);
  // The processor is built before main with only the null timer registered,
  // so this is slot 1, which every later pass keeps.
  timer_handle = kv_pc_system.register_timer_ticks(this, periodic_smf, 0, false, false, "lapic");
  // Cleared before reset(), which tests it to decide whether a running timer has to be stopped.
  timer_active = 0;
  xapic = simulate_xapic ? 1 : 0;
  reset(KV_RESET_HARDWARE);
}

// The reset kind is ignored. The APIC ID, the xapic choice and the timer handle survive;
// everything the guest can program goes back to its start value.
void kv_local_apic_c::reset(unsigned) {
  error_status = shadow_error_status = 0;
  icr_hi = icr_lo = 0;
  base_addr = KV_LAPIC_BASE_ADDR;
  dest_format = 0xF;
  task_priority = 0;
  ldr = 0;
  memset(isr, 0, sizeof(isr));
  memset(tmr, 0, sizeof(tmr));
  memset(irr, 0, sizeof(irr));
  timer_initial = timer_current = timer_divconf = 0;
  // The divide register reads 0 after reset, which divides by 2.
  timer_divide_factor = divide_factor_of(timer_divconf);
  if (timer_active) kv_pc_system.deactivate_timer(timer_handle);
  timer_active = 0;
  spurious_vector = 0xFF;
  software_enabled = 0;
  focus_disable = 0;
  // Matches software_enabled = 0 above: while the APIC is disabled, no LVT entry may be unmasked.
  for (unsigned i = 0; i < APIC_LVT_ENTRIES; i++) lvt[i] = kLvtMasked;
  mode = KV_APIC_XAPIC_MODE;
  INTR = 0;
  apic_version_id = 0x00030010;
}

void kv_local_apic_c::set_base(uint64_t newbase) {
  // The low 12 bits are flags and not address, and bits 10 and 11 of them become the mode.
  // 0xFEE00900 gives base 0xFEE00000 and mode 2.
  base_addr = newbase & ~KV_CONST64(0xFFF);
  mode = (uint32_t)(newbase >> 10) & 3;
  info("allocate APIC id=%d (MMIO %s) to 0x%016lx", (int)apic_id,
       mode == KV_APIC_XAPIC_MODE ? "enabled" : "disabled", (unsigned long)base_addr);
}

// ----------------------------------------------------------- register page

bool kv_local_apic_c::is_selected(kv_phy_address addr) {
  // In any other mode the page is not claimed, so accesses to that address are not the APIC's.
  if (mode != KV_APIC_XAPIC_MODE) return false;
  if ((addr & ~KV_CONST64(0xFFF)) != base_addr) return false;
  // Misalignment is only reported here. read() still serves such an address inside one 32-bit
  // word, whereas write() rejects it.
  if (addr & 0xF) info("warning: misaligned APIC access. addr=0x%016lx", (unsigned long)addr);
  return true;
}

void kv_local_apic_c::read(kv_phy_address addr, void *data, unsigned len) {
  // Compares the 32-bit words of the first and last byte. Offset 2 with length 4 ends at offset 5
  // and is refused, so a 4-byte read that passes is aligned and needs no shift below.
  if ((addr & ~KV_CONST64(3)) != ((addr + len - 1) & ~KV_CONST64(3))) {
    panic("APIC read at address 0x%016lx spans 32-bit boundary !", (unsigned long)addr);
    return;
  }
  const uint32_t value = read_aligned(addr & ~KV_CONST64(3));
  // Picks the addressed bytes out of the word: a one-byte read at offset 3 of R_ID shifts by 24
  // and yields the APIC ID.
  const unsigned shift = 8 * (unsigned)(addr & 3);
  switch (len) {
    case 1: *(uint8_t *)data = (uint8_t)(value >> shift); break;
    case 2: {
      const uint16_t v = (uint16_t)(value >> shift);
      memcpy(data, &v, 2);
      break;
    }
    case 4: memcpy(data, &value, 4); break;
    default:
      panic("Unsupported APIC read at address 0x%016lx, len=%d", (unsigned long)addr, (int)len);
  }
}

void kv_local_apic_c::write(kv_phy_address addr, void *data, unsigned len) {
  // Narrow writes are dropped after the panic call and not merged into the register, should that
  // call return.
  if (len != 4) {
    panic("APIC write with len=%d (should be 4)", (int)len);
    return;
  }
  if (addr & 0xF) {
    panic("APIC write at unaligned address 0x%016lx", (unsigned long)addr);
    return;
  }
  uint32_t value;
  memcpy(&value, data, 4);
  write_aligned(addr, value);
}

uint32_t kv_local_apic_c::read_aligned(kv_phy_address addr) {
  // Bits 2 and 3 are dropped as well, so all four words of a 16-byte slot read the same register.
  const uint32_t reg = (uint32_t)addr & 0xFF0;
  ldebug("LAPIC read from register 0x%04x", reg);
  uint32_t value = 0;
  if (reg >= R_ISR && reg < R_ESR) {
    // 0x150 gives k = 5, the in-service flags of vectors 160 to 191.
    const unsigned k = (reg & 0x70) >> 4;
    const uint8_t *array = reg < R_TMR ? isr : reg < R_IRR ? tmr : irr;
    value = flag_word(array, k);
  } else if (reg >= R_LVT && reg <= R_LVT_LAST) {
    value = lvt[(reg - R_LVT) >> 4];
  } else {
    switch (reg) {
      case R_ID: value = apic_id << 24; break;
      case R_VERSION: value = apic_version_id; break;
      case R_TPR: value = task_priority & 0xFF; break;
      case R_APR: value = get_apr() & 0xFF; break;
      case R_PPR: value = get_ppr(); break;
      case R_EOI: value = 0; break;
      // The logical ID is held in the low bits and appears in the top byte; the LDR write below
      // makes the opposite shift.
      case R_LDR: value = (ldr & apic_id_mask) << 24; break;
      // Just the top four bits are stored and the rest read as ones, so the register shows
      // 0xFFFFFFFF after reset.
      case R_DFR: value = (dest_format << 28) | 0x0FFFFFFF; break;
      case R_SVR:
        value = spurious_vector | (software_enabled << 8) | (focus_disable << 9);
        break;
      // Shows the errors latched by the last write to ESR. Those collected since then stay in
      // shadow_error_status and are not visible yet.
      case R_ESR: value = error_status; break;
      case R_ICR_LO: value = icr_lo; break;
      case R_ICR_HI: value = icr_hi; break;
      case R_TIMER_INITIAL: value = timer_initial; break;
      case R_TIMER_CURRENT: value = get_current_timer_count(); break;
      case R_TIMER_DIVCONF: value = timer_divconf; break;
      // An unknown register reads as 0.
      default: info("APIC register %08x not implemented", reg); break;
    }
  }
  ldebug("read from APIC address 0x%016lx = %08x", (unsigned long)addr, value);
  return value;
}

void kv_local_apic_c::write_aligned(kv_phy_address addr, uint32_t value) {
  const uint32_t reg = (uint32_t)addr & 0xFF0;
  ldebug("LAPIC write 0x%08x to register 0x%04x", value, reg);
  if (is_read_only(reg)) {
    info("warning: write to read-only APIC register 0x%x", reg);
    return;
  }
  if (reg >= R_LVT && reg <= R_LVT_LAST) {
    const unsigned i = (reg - R_LVT) >> 4;
    // 0x350 selects entry 3. Bits outside the entry's mask are lost and read back as 0.
    lvt[i] = value & lvt_mask[i];
    // Setting the enable bit in SVR has to come first; an entry written before that stays masked
    // until it is written again.
    if (!software_enabled) lvt[i] |= kLvtMasked;
    return;
  }
  switch (reg) {
    case R_TPR: set_tpr((uint8_t)value); break;
    case R_EOI: receive_EOI(value); break;
    case R_LDR:
      ldr = (value >> 24) & apic_id_mask;
      ldebug("set logical destination to %08x", ldr);
      break;
    case R_DFR:
      dest_format = value >> 28;
      ldebug("set destination format to %02x", dest_format);
      break;
    case R_SVR: write_spurious_interrupt_register(value); break;
    case R_ESR:
      // The written value is ignored: the write latches the collected errors.
      error_status = shadow_error_status;
      // Clearing the collected errors makes the next latch report only what happened after this
      // one.
      shadow_error_status = 0;
      break;
    case R_ICR_LO:
      // Bit 12 is the delivery status. The send finishes within this call, so software polling the
      // bit must find it clear.
      icr_lo = value & ~(1u << 12);
      // Writing the low half is what sends, so the destination must already be in ICR_HI.
      send_ipi(icr_hi >> 24, icr_lo);
      break;
    case R_ICR_HI: icr_hi = value & 0xFF000000; break;
    case R_TIMER_INITIAL: set_initial_timer_count(value); break;
    case R_TIMER_DIVCONF:
      // Keeps bits 0, 1 and 3, the ones divide_factor_of() uses.
      timer_divconf = value & 0xB;
      set_divide_configuration(timer_divconf);
      break;
    default:
      shadow_error_status |= APIC_ERR_ILLEGAL_ADDR;
      panic("APIC register %x not implemented", reg);
      break;
  }
}

// -------------------------------------------------------------- priorities

int kv_local_apic_c::highest_priority_int(const uint8_t *array) {
  // Vectors below 16 are reserved and never considered; trigger_irq() refuses them too. Returns -1
  // when no flag is set.
  for (int v = KV_LAPIC_MAX_INTS - 1; v >= 16; v--)
    if (array[v]) return v;
  return -1;
}

uint32_t kv_local_apic_c::get_ppr() {
  const int s = highest_priority_int(isr);
  // The priority class is the high half of a vector. With a TPR of 0x25, vector 0x51 in service
  // gives 0x50, while 0x23 is of the same class as the TPR and the full 0x25 is returned.
  if (s >= 0 && ((uint32_t)s & 0xF0) > (task_priority & 0xF0)) return (uint32_t)s & 0xF0;
  return task_priority;
}

uint32_t kv_local_apic_c::get_apr() {
  const uint32_t tpr = (task_priority >> 4) & 0xF;
  const int s = highest_priority_int(isr), r = highest_priority_int(irr);
  const uint32_t isrv = s >= 0 ? (uint32_t)s >> 4 : 0;
  const uint32_t irrv = r >= 0 ? (uint32_t)r >> 4 : 0;
  uint32_t apr;
  if (tpr >= irrv && tpr > isrv) {
    apr = task_priority;
  } else {
    // The AND is bitwise and not a minimum: TPR class 5 with in-service class 6 gives 4, which
    // beats a pending class of 3 and makes the result 0x40.
    const uint32_t a = tpr & isrv;
    apr = (a > irrv ? a : irrv) << 4;
  }
  ldebug("apr = %d\n", (int)(apr & 0xFF));
  return apr;
}

void kv_local_apic_c::set_tpr(uint8_t priority) {
  // Only a lower priority can release a waiting request. Raising it does not withdraw an INTR
  // already up; acknowledge_int() tests the priority again instead.
  const bool lower = priority < task_priority;
  task_priority = priority;
  if (lower) service_local_apic();
}

bool kv_local_apic_c::is_focus(uint8_t vector) {
  // A processor that already has the vector pending or in service is its focus, unless SVR has
  // switched the check off.
  return !focus_disable && (irr[vector] || isr[vector]);
}

// ------------------------------------------------ requests and the INTR line

void kv_local_apic_c::trigger_irq(uint8_t vector, unsigned trigger_mode, bool bypass_irr_isr) {
  ldebug("trigger interrupt vector=0x%02x", vector);
  // The error is only collected, and shows in ESR after the next write to that register.
  if (vector < 16) {
    shadow_error_status |= APIC_ERR_RX_ILLEGAL_VEC;
    info("bogus vector %#x, ignoring ...", vector);
    return;
  }
  ldebug("triggered vector %#02x", vector);
  // A vector has one pending flag, so a repeat merges with the first request and leaves its
  // trigger mode alone. ExtINT delivery sets the bypass and goes through regardless.
  if (!bypass_irr_isr && irr[vector]) {
    ldebug("triggered vector %#02x not accepted", vector);
    return;
  }
  irr[vector] = 1;
  // Kept until the end of interrupt, which consults it to decide whether the I/O APIC has to be
  // told.
  tmr[vector] = (uint8_t)(trigger_mode ? APIC_LEVEL_TRIGGERED : APIC_EDGE_TRIGGERED);
  service_local_apic();
}

void kv_local_apic_c::untrigger_irq(uint8_t vector, unsigned) {
  ldebug("untrigger interrupt vector=0x%02x", vector);
  // Only the pending flag goes; INTR may stay up. If nothing else is pending, the following
  // acknowledge finds no vector and returns the spurious one.
  irr[vector] = 0;
  if (kv_dbg.apic) print_status();
}

void kv_local_apic_c::service_local_apic() {
  if (kv_dbg.apic) {
    info("service_local_apic()");
    print_status();
  }
  // With the line already up there is nothing to choose: acknowledge_int() looks for the highest
  // vector itself, so one that arrives in between is still considered.
  if (INTR) return;
  const int first_irr = highest_priority_int(irr);
  if (first_irr < 0) return;
  const int first_isr = highest_priority_int(isr);
  // Whole vectors are compared here, not classes. With 0x51 in service, 0x55 passes and raises
  // INTR, but acknowledge_int() compares classes and answers with the spurious vector.
  if (first_isr >= 0 && first_irr <= first_isr) {
    ldebug("lapic(%d): not delivering int 0x%02x because int 0x%02x is in service",
           (int)apic_id, first_irr, first_isr);
    return;
  }
  // The request's class must be strictly above that of the TPR: a TPR of 0x40 holds back 0x4F and
  // lets 0x50 through.
  if ((task_priority & 0xF0) >= ((uint32_t)first_irr & 0xF0)) {
    ldebug("lapic(%d): not delivering int 0x%02X because task_priority is 0x%02X", (int)apic_id,
           first_irr, task_priority);
    return;
  }
  ldebug("service_local_apic(): setting INTR=1 for vector 0x%02x", first_irr);
  INTR = 1;
  cpu->async_event = 1;
}

uint8_t kv_local_apic_c::acknowledge_int() {
  if (!INTR) panic("APIC %d acknowledged an interrupt, but INTR=0", (int)apic_id);
  const int v = highest_priority_int(irr);
  // The class is tested against the processor priority before v is put in service, since v would
  // otherwise raise that priority and block itself.
  if (v >= 0 && ((uint32_t)v & 0xF0) > get_ppr()) {
    ldebug("acknowledge_int() returning vector 0x%02x", v);
    irr[v] = 0;
    isr[v] = 1;
    if (kv_dbg.apic) {
      info("Status after setting isr:");
      print_status();
    }
    // Lowered before service_local_apic(), which returns at once while INTR is set. The requests
    // left are all below v, so the line then stays down until v ends or a higher vector arrives.
    INTR = 0;
    cpu->async_event = 1;
    service_local_apic();
    return (uint8_t)v;
  }
  // Same class as the one in service, or under the TPR: the request waits.
  INTR = 0;
  cpu->async_event = 1;
  // No in-service flag is set for the spurious vector, and any pending request keeps its flag for
  // a later attempt.
  return spurious_vector;
}

void kv_local_apic_c::receive_EOI(uint32_t value) {
  ldebug("Wrote 0x%x to EOI", value);
  // An EOI names no vector: the highest one in service is ended and the written value is only
  // logged.
  const int v = highest_priority_int(isr);
  if (v < 0) {
    ldebug("EOI written without any bit in ISR");
  } else if ((uint32_t)v != spurious_vector) {
    ldebug("local apic received EOI, hopefully for vector 0x%02x", v);
    isr[v] = 0;
    // A nonzero flag means level-triggered, and the I/O APIC must hear of the end as well. The
    // flag is cleared so that the next use of the vector starts afresh.
    if (tmr[v]) {
      DEV_ioapic_receive_eoi((uint8_t)v);
      tmr[v] = 0;
    }
    // With v out of service, requests it was holding back may now be raised.
    service_local_apic();
  }
  if (kv_dbg.apic) print_status();
}

// Ends the vector it is given, where receive_EOI() ends whichever is highest.
void kv_local_apic_c::end_acknowledged(uint8_t v) {
  if (!isr[v]) return;  // a spurious vector is never put in service
  isr[v] = 0;
  if (tmr[v]) {
    DEV_ioapic_receive_eoi(v);
    tmr[v] = 0;
  }
  service_local_apic();
}

// Fixed and lowest priority are the same here, since no other processor could be chosen. SMI, NMI
// and INIT ignore the vector. A mode outside the list delivers nothing and returns false.
bool kv_local_apic_c::deliver(uint8_t vector, uint8_t delivery_mode, uint8_t trig_mode) {
  switch (delivery_mode) {
    case APIC_DM_FIXED:
    case APIC_DM_LOWPRI:
      ldebug("Deliver lowest priority of fixed interrupt vector %02x", vector);
      trigger_irq(vector, trig_mode, false);
      return true;
    case APIC_DM_SMI:
      info("Deliver SMI");
      kv_cpu_c::deliver_SMI();
      return true;
    case APIC_DM_NMI:
      info("Deliver NMI");
      kv_cpu_c::deliver_NMI();
      return true;
    case APIC_DM_INIT:
      info("Deliver INIT IPI");
      kv_cpu_c::deliver_INIT();
      return true;
    case APIC_DM_SIPI:
      info("Deliver Start Up IPI");
      startup_msg(vector);
      return true;
    case APIC_DM_EXTINT:
      ldebug("Deliver EXTINT vector %02x", vector);
      trigger_irq(vector, trig_mode, true);
      return true;
    default: return false;
  }
}

void kv_local_apic_c::startup_msg(uint8_t vector) { kv_cpu_c::deliver_SIPI(vector); }

bool kv_local_apic_c::match_logical_addr(uint32_t address) {
  if (dest_format == 0xF) {
    // Flat format: each bit stands for a processor and one shared bit is enough, so address 0x03
    // matches an LDR of 0x02.
    const bool match = (address & ldr) != 0;
    ldebug("comparing MDA %02x to my LDR %02x -> %s", address, ldr,
           match ? "Match" : "Not a match");
    return match;
  }
  if (dest_format == 0) {
    if (address == 0xFF) return true;
    // Cluster format: the high halves must be equal and the low halves share a bit. With an LDR of
    // 0x21, address 0x23 matches and 0x13 does not.
    return ((address ^ ldr) & 0xF0) == 0 && (address & ldr & 0x0F) != 0;
  }
  panic("kv_local_apic_c::match_logical_addr: unsupported dest format 0x%x", dest_format);
  return false;
}

// ----------------------------------------------------- interprocessor interrupts

void kv_local_apic_c::send_ipi(uint32_t dest, uint32_t lo_cmd) {
  // Splits the ICR's low half into its fields. 0x000C4500 gives vector 0, delivery mode 5,
  // physical addressing, level 1, trigger 0 and shorthand 3.
  const uint8_t vector = (uint8_t)lo_cmd;
  const uint8_t dm = (uint8_t)((lo_cmd >> 8) & 7);
  const uint32_t logical = (lo_cmd >> 11) & 1;
  const uint32_t level = (lo_cmd >> 14) & 1;
  const uint32_t trig = (lo_cmd >> 15) & 1;
  const unsigned shorthand = (lo_cmd >> 18) & 3;
  // INIT de-assert: nothing to do.
  if (dm == APIC_DM_INIT && trig == APIC_LEVEL_TRIGGERED && level == 0) return;
  bool accepted = true;
  switch (shorthand) {
    case 0: accepted = apic_bus_deliver_interrupt(vector, dest, dm, logical, level, trig); break;
    // Self: dest and the delivery mode are not looked at, and the vector is requested like a fixed
    // interrupt.
    case 1: trigger_irq(vector, trig, false); break;
    case 2:
      if (dm == APIC_DM_LOWPRI)
        accepted = apic_bus_deliver_lowest_priority(vector, 0, trig, 1);
      else if (apic_id_mask)
        deliver(vector, dm, (uint8_t)trig);
      break;
    default:
      if (dm == APIC_DM_LOWPRI)
        accepted = apic_bus_deliver_lowest_priority(vector, 0, trig, 1);
      // Otherwise only other processors would take it, and there are none.
      break;
  }
  if (!accepted) {
    ldebug("An IPI wasn't accepted, raise APIC_ERR_TX_ACCEPT_ERR");
    // Collected like the other errors, so the guest sees it only after its next write to ESR.
    shadow_error_status |= APIC_ERR_TX_ACCEPT_ERR;
  }
}

// ---------------------------------------------------------------- SVR, timer

void kv_local_apic_c::write_spurious_interrupt_register(uint32_t value) {
  ldebug("write of %08x to spurious interrupt register", value);
  spurious_vector = (uint8_t)value;
  // Without xapic the low four bits always read as ones: writing 0x20 gives vector 0x2F.
  if (!xapic) spurious_vector |= 0x0F;
  focus_disable = (value >> 9) & 1;
  // Setting the bit again does not undo the masking below; the guest must rewrite the entries it
  // wants.
  software_enabled = (value >> 8) & 1;
  if (!software_enabled)
    for (unsigned i = 0; i < APIC_LVT_ENTRIES; i++) lvt[i] |= kLvtMasked;
}

void kv_local_apic_c::set_divide_configuration(uint32_t value) {
  timer_divide_factor = divide_factor_of(value);
  info("set timer divide factor to %d", (int)timer_divide_factor);
}

void kv_local_apic_c::set_initial_timer_count(uint32_t value) {
  // The old countdown is stopped first, so every write restarts the timer. Writing 0 only stops it
  // and leaves the current count at 0.
  if (timer_active) {
    kv_pc_system.deactivate_timer(timer_handle);
    timer_active = 0;
  }
  timer_initial = value;
  timer_current = 0;
  if (value == 0) return;
  ldebug("APIC: Initial Timer Count Register = %u", value);
  timer_active = 1;
  timer_current = timer_initial;
  // The count is not stepped as time passes; get_current_timer_count() derives it from this
  // starting point.
  ticksInitial = kv_pc_system.time_ticks();
  // Widened before the multiplication, as a count of 0xFFFFFFFF times 128 does not fit in 32 bits.
  // The periodic bit is taken from the LVT entry now, so the entry should be set before the count.
  kv_pc_system.activate_timer_ticks(timer_handle, (uint64_t)timer_initial * timer_divide_factor,
                                    (lvt[APIC_LVT_TIMER] & kLvtPeriodic) != 0);
}

uint32_t kv_local_apic_c::get_current_timer_count() {
  // A stopped timer has no valid starting tick; the stored value is returned, 0 after a one-shot
  // has expired.
  if (!timer_active) return timer_current;
  const uint32_t delta =
      (uint32_t)((kv_pc_system.time_ticks() - ticksInitial) / timer_divide_factor);
  // With a count of 1000 and a factor of 2, 500 elapsed ticks give a delta of 250 and a reading of
  // 750. A delta above the initial count means the expiry was not handled in time, and the
  // subtraction would wrap.
  if (timer_initial < delta) panic("APIC: R(curr timer count): delta < initial");
  timer_current = timer_initial - delta;
  return timer_current;
}

// The timer service takes a plain function and a pointer, so this turns the pointer registered in
// the constructor back into the object.
void kv_local_apic_c::periodic_smf(void *this_ptr) {
  static_cast<kv_local_apic_c *>(this_ptr)->periodic();
}

void kv_local_apic_c::periodic() {
  if (!timer_active) {
    error("kv_local_apic_c::periodic called, timer_active==0");
    return;
  }
  const uint32_t entry = lvt[APIC_LVT_TIMER];
  // The mode is read now; the timer service keeps the one chosen when armed.
  const bool periodic_mode = (entry & kLvtPeriodic) != 0;
  if (!periodic_mode) timer_current = 0;
  // Masking suppresses just the interrupt; the countdown still reloads or ends below.
  if (entry & kLvtMasked)
    ldebug("local apic timer LVT masked");
  else
    trigger_irq((uint8_t)entry, APIC_EDGE_TRIGGERED, false);
  if (periodic_mode) {
    timer_current = timer_initial;
    // Moves the starting tick to the new period; without it the next reading would still measure
    // from the old one.
    ticksInitial = kv_pc_system.time_ticks();
    ldebug("local apic timer(periodic) triggered int, reset counter to 0x%08x", timer_initial);
  } else {
    timer_active = 0;
    ldebug("local apic timer(one-shot) triggered int");
    // Needed even for a one-shot, because the timer may have been armed as periodic and the entry
    // changed since.
    kv_pc_system.deactivate_timer(timer_handle);
  }
}

// ---------------------------------------------------------- dump, saved state

void kv_local_apic_c::print_status() {
  info("lapic %d: status is {:", (int)apic_id);
  for (unsigned v = 0; v < KV_LAPIC_MAX_INTS; v++)
    if (irr[v] || isr[v]) info("vec 0x%x: irr=%d, isr=%d", v, (int)irr[v], (int)isr[v]);
  info("}");
}

void kv_local_apic_c::register_state(kv_param_c *parent) {
  // The size of 25 equals the number of entries added directly to this list, with the three vector
  // arrays and the LVT counting as one each.
  kv_list_c *l = new kv_list_c(parent, "local_apic", 25);
  // The entries hold the addresses of the live fields, so the fields must stay in place for as
  // long as the tree exists.
  new kv_shadow_num_c(l, "base_addr", &base_addr, 16);
  new kv_shadow_num_c(l, "apic_id", &apic_id, 16);
  new kv_shadow_num_c(l, "mode", &mode, 16);
  new kv_shadow_num_c(l, "spurious_vector", &spurious_vector, 16);
  new kv_shadow_bool_c(l, "software_enabled", &software_enabled);
  new kv_shadow_bool_c(l, "focus_disable", &focus_disable);
  new kv_shadow_num_c(l, "task_priority", &task_priority, 16);
  new kv_shadow_num_c(l, "ldr", &ldr, 16);
  new kv_shadow_num_c(l, "dest_format", &dest_format, 16);
  char name[8];
  static const char *const arrays[3] = {"isr", "tmr", "irr"};
  uint8_t *const data[3] = {isr, tmr, irr};
  for (unsigned a = 0; a < 3; a++) {
    kv_list_c *vl = new kv_list_c(l, arrays[a], KV_LAPIC_MAX_INTS);
    for (unsigned v = 0; v < KV_LAPIC_MAX_INTS; v++) {
      // The longest name, 0xff, takes five bytes with its terminator and fits the buffer.
      snprintf(name, sizeof(name), "0x%02x", v);
      new kv_shadow_num_c(vl, name, &data[a][v], 10);
    }
  }
  new kv_shadow_num_c(l, "error_status", &error_status, 16);
  new kv_shadow_num_c(l, "shadow_error_status", &shadow_error_status, 16);
  new kv_shadow_num_c(l, "icr_hi", &icr_hi, 16);
  new kv_shadow_num_c(l, "icr_lo", &icr_lo, 16);
  kv_list_c *ll = new kv_list_c(l, "lvt", APIC_LVT_ENTRIES);
  for (unsigned i = 0; i < APIC_LVT_ENTRIES; i++) {
    snprintf(name, sizeof(name), "%u", i);
    new kv_shadow_num_c(ll, name, &lvt[i], 16);
  }
  new kv_shadow_num_c(l, "timer_initial", &timer_initial, 16);
  new kv_shadow_num_c(l, "timer_current", &timer_current, 16);
  new kv_shadow_num_c(l, "timer_divconf", &timer_divconf, 16);
  // It divides the timer's ticks: only the factors DCR can give (1 to 128).
  (new kv_shadow_num_c(l, "timer_divide_factor", &timer_divide_factor, 10))->set_range(1, 128);
  new kv_shadow_num_c(l, "timer_handle", &timer_handle, 10);
  new kv_shadow_bool_c(l, "timer_active", &timer_active);
  new kv_shadow_num_c(l, "ticksInitial", &ticksInitial, 16);
  new kv_shadow_bool_c(l, "INTR", &INTR);
}

// ------------------------------------------------------------------ APIC bus

bool apic_bus_deliver_interrupt(uint8_t vector, uint32_t dest, uint8_t delivery_mode,
                                uint32_t logical_dest, uint32_t, uint32_t trig_mode) {
  kv_local_apic_c &a = the_lapic();
  if (delivery_mode == APIC_DM_LOWPRI)
    return logical_dest ? apic_bus_deliver_lowest_priority(vector, dest, trig_mode, 0) : false;
  if (!logical_dest) {
    // All bits of the ID width set: a broadcast.
    if ((dest & apic_id_mask) == apic_id_mask || dest == a.apic_id) {
      a.deliver(vector, delivery_mode, (uint8_t)trig_mode);
      return true;
    }
    return false;
  }
  // An empty logical destination selects nobody; this also keeps a zero address away from the
  // format-dependent match.
  if (dest == 0) return false;
  if (!a.match_logical_addr(dest)) return false;
  a.deliver(vector, delivery_mode, (uint8_t)trig_mode);
  return true;
}

bool apic_bus_deliver_lowest_priority(uint8_t vector, uint32_t dest, uint32_t trig_mode,
                                      uint32_t broadcast) {
  kv_local_apic_c &a = the_lapic();
  // A focus processor takes the interrupt without an address match. Otherwise the logical address
  // must match, unless the caller broadcasts, in which case dest is passed as 0 and not examined.
  if (!a.is_focus(vector)) {
    if (!broadcast && !a.match_logical_addr(dest)) return false;
    // The arbitration that would pick among several processors.
    a.get_apr();
  }
  a.deliver(vector, APIC_DM_LOWPRI, (uint8_t)trig_mode);
  return true;
}

bool apic_bus_broadcast_interrupt(uint8_t vector, uint8_t delivery_mode, uint32_t trig_mode,
                                  int exclude_cpu) {
  if (delivery_mode == APIC_DM_LOWPRI)
    return apic_bus_deliver_lowest_priority(vector, 0, trig_mode, 1);
  // This processor has ID 0, so excluding 0 leaves no receiver. The return value is true either
  // way.
  if (exclude_cpu != 0) the_lapic().deliver(vector, delivery_mode, (uint8_t)trig_mode);
  return true;
}

void apic_bus_deliver_smi() { kv_cpu_c::deliver_SMI(); }

// With a single processor, broadcasting is the same as delivering.
void apic_bus_broadcast_smi() { kv_cpu_c::deliver_SMI(); }

// ------------------------------------------------ the processor's entry points

bool kv_cpu_c::lapic_INTR() { return kv_cpu.lapic.INTR != 0; }

uint8_t kv_cpu_c::lapic_acknowledge_int() { return kv_cpu.lapic.acknowledge_int(); }
void kv_cpu_c::lapic_end_int(uint8_t vector) { kv_cpu.lapic.end_acknowledged(vector); }

void kv_cpu_c::lapic_reset(unsigned source) { kv_cpu.lapic.reset(source); }

void kv_cpu_c::lapic_set_base(uint64_t base) { kv_cpu.lapic.set_base(base); }

void kv_cpu_c::lapic_set_tpr(uint8_t tpr) { kv_cpu.lapic.set_tpr(tpr); }

uint8_t kv_cpu_c::lapic_get_tpr() { return kv_cpu.lapic.get_tpr(); }

bool kv_cpu_c::lapic_is_selected(kv_phy_address paddr) { return kv_cpu.lapic.is_selected(paddr); }

void kv_cpu_c::lapic_read(kv_phy_address paddr, unsigned len, void *data) {
  // The processor's entry points take the length before the data pointer, while the APIC's methods
  // take it after.
  kv_cpu.lapic.read(paddr, data, len);
}

void kv_cpu_c::lapic_write(kv_phy_address paddr, unsigned len, void *data) {
  kv_cpu.lapic.write(paddr, data, len);
}
