/* What the hostile ring-3 guests share beside hostile.h: the table of
   their exception stubs (hostile_user_stubs.inc), the interrupt set-up and
   the closing report. */
#ifndef KV_HOSTILE_USER_H
#define KV_HOSTILE_USER_H
#include "hostile.h"

extern unsigned int hu_fault_count[32];
void hu_vec_0(void), hu_vec_1(void), hu_vec_2(void), hu_vec_3(void), hu_vec_4(void),
    hu_vec_5(void), hu_vec_6(void), hu_vec_7(void), hu_vec_8(void), hu_vec_9(void),
    hu_vec_10(void), hu_vec_11(void), hu_vec_12(void), hu_vec_13(void), hu_vec_14(void),
    hu_vec_15(void), hu_vec_16(void), hu_vec_17(void), hu_vec_18(void), hu_vec_19(void),
    hu_vec_20(void), hu_vec_21(void), hu_vec_22(void), hu_vec_23(void), hu_vec_24(void),
    hu_vec_25(void), hu_vec_26(void), hu_vec_27(void), hu_vec_28(void), hu_vec_29(void),
    hu_vec_30(void), hu_vec_31(void), hu_vec_done(void), hu_vec_timer(void),
    hu_vec_spurious(void), hu_vec_other(void);
static void (*const exception_stubs[32])(void) = {
    hu_vec_0,  hu_vec_1,  hu_vec_2,  hu_vec_3,  hu_vec_4,  hu_vec_5,  hu_vec_6,  hu_vec_7,
    hu_vec_8,  hu_vec_9,  hu_vec_10, hu_vec_11, hu_vec_12, hu_vec_13, hu_vec_14, hu_vec_15,
    hu_vec_16, hu_vec_17, hu_vec_18, hu_vec_19, hu_vec_20, hu_vec_21, hu_vec_22, hu_vec_23,
    hu_vec_24, hu_vec_25, hu_vec_26, hu_vec_27, hu_vec_28, hu_vec_29, hu_vec_30, hu_vec_31};

/* Both interrupt controllers masked; the local APIC's LINT pins masked,
   its timer periodic at vector 0xF0 (a block that loops is ended by it). */
static inline void hu_interrupts_setup(void)
{
  kv_outb(0x21, 0xFF);
  kv_outb(0xA1, 0xFF);
  volatile unsigned int *apic = (volatile unsigned int *)(unsigned long)0xFEE00000u;
  apic[0xF0 / 4] = 0x1FF;
  apic[0x350 / 4] = 0x10000;
  apic[0x360 / 4] = 0x10000;
  apic[0x3E0 / 4] = 0xB; /* divide by 1 */
  apic[0x320 / 4] = 0x200F0;
  apic[0x380 / 4] = 20000;
}

/* "ended: int80 A faults B timer C ...", one count per name, the count of
   faults of each vector met and the done line of the guest `name`. */
static inline void hu_report(const char *name, const unsigned int *ended, const char *const *how, unsigned n)
{
  kv_puts("ended:");
  for (unsigned k = 0; k < n; k++) {
    kv_puts(" ");
    kv_puts(how[k]);
    kv_puts(" ");
    kv_put_dec(ended[k]);
  }
  kv_puts("\nfaults:");
  for (unsigned v = 0; v < 32; v++)
    if (hu_fault_count[v]) {
      kv_puts(" #");
      kv_put_dec(v);
      kv_puts("=");
      kv_put_dec(hu_fault_count[v]);
    }
  kv_puts("\n");
  kv_puts(name);
  kv_puts(" done\n");
}

#endif
