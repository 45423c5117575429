// The x86-64 register table: ids, names, widths and classes.
#ifndef TESK_SAL_X86_ARCHITECTURE_H
#define TESK_SAL_X86_ARCHITECTURE_H

#include "core/sal/Register.h"

namespace tesk {

enum X86RegisterId {
  RID_RAX = 0, RID_RCX, RID_RDX, RID_RBX, RID_RSP, RID_RBP, RID_RSI, RID_RDI,
  RID_R8, RID_R9, RID_R10, RID_R11, RID_R12, RID_R13, RID_R14, RID_R15,
  RID_RIP = 16,
  RID_FLAGS = 17,
  RID_CS = 18, RID_DS, RID_ES, RID_FS, RID_GS, RID_SS,
  RID_CR0 = 24, RID_CR2 = 26, RID_CR3 = 27, RID_CR4 = 28,
  RID_FSW = 29, RID_FCW = 30, RID_FTW = 31,
  RID_FPR0_LO = 32,  // FPRi_LO = 32 + 2i, FPRi_HI = 33 + 2i (physical register i)
  RID_FPR7_HI = 47,
  RID_XMM0_LO = 48,  // XMMi_LO = 48 + 2i, XMMi_HI = 49 + 2i
  RID_XMM15_HI = 79,
  RID_MXCSR = 80,
  RID_LAST = 80
};

class X86Architecture : public CPUArchitecture {
 public:
  X86Architecture();
};

}  // namespace tesk

#endif
