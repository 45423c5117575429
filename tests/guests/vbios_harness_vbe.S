/* The video BIOS harness with the VBE calls. */
#define HARNESS_VBE 1
#include "vbios_harness.S"
