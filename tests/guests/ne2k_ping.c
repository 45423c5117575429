/* The NE2000 driver that pings a real peer (see ne2k_driver.c). */
#define NE2K_PING 1
#include "ne2k_driver.c"
