/*
 * Builds the register table in one pass of the constructor. Each register is created with its id
 * and width, named, and handed to m_addRegister together with its class. A last step registers
 * some of the same objects again under RT_TRACE, so it depends on the earlier steps having run.
 */
#include "core/sal/x86/X86Architecture.h"

#include <string>

namespace tesk {

namespace {
// Indexed by register id, so the order must follow X86RegisterId: RCX, RDX and RBX come in
// encoding order, not alphabetically.
const char *const kGpNames[16] = {"RAX", "RCX", "RDX", "RBX", "RSP", "RBP", "RSI", "RDI",
                                  "R8",  "R9",  "R10", "R11", "R12", "R13", "R14", "R15"};
}  // namespace

X86Architecture::X86Architecture() {
  struct Entry {
    uint32_t id;
    const char *name;
    regwidth_t width;
    RegisterType type;
  };
  for (uint32_t i = 0; i < 16; ++i) {
    Register *r = new Register(i, 64);
    r->setName(kGpNames[i]);
    m_addRegister(r, RT_GP);
  }
  static const Entry fixed[] = {
      {RID_RIP, "RIP", 64, RT_IP},      {RID_FLAGS, "EFLAGS", 32, RT_ST},
      {RID_CR0, "CR0", 32, RT_CONTROL}, {RID_CR2, "CR2", 32, RT_CONTROL},
      {RID_CR3, "CR3", 32, RT_CONTROL}, {RID_CR4, "CR4", 32, RT_CONTROL},
      {RID_CS, "CS", 16, RT_SEGMENT},   {RID_DS, "DS", 16, RT_SEGMENT},
      {RID_ES, "ES", 16, RT_SEGMENT},   {RID_FS, "FS", 16, RT_SEGMENT},
      {RID_GS, "GS", 16, RT_SEGMENT},   {RID_SS, "SS", 16, RT_SEGMENT},
      {RID_FSW, "FSW", 16, RT_FPU},     {RID_FCW, "FCW", 16, RT_FPU},
      {RID_FTW, "FTW", 16, RT_FPU},
  };
  for (const Entry &e : fixed) {
    Register *r = new Register(e.id, e.width);
    r->setName(e.name);
    m_addRegister(r, e.type);
  }
  // Register pairs PREFIXi_LO (64 bits) and PREFIXi_HI, added in pairs.
  auto addPairs = [this](uint32_t firstId, uint32_t count, const char *prefix, regwidth_t hiWidth,
                         RegisterType type) {
    // Ids interleave the halves: XMM3_HI is 48 + 2 * 3 + 1 = 55, and FPR7_HI is 32 + 2 * 7 + 1 =
    // 47, matching the enum.
    for (uint32_t i = 0; i < count; ++i) {
      for (uint32_t half = 0; half < 2; ++half) {
        Register *r = new Register(firstId + 2 * i + half, half == 0 ? 64 : hiWidth);
        r->setName(prefix + std::to_string(i) + (half == 0 ? "_LO" : "_HI"));
        m_addRegister(r, type);
      }
    }
  };
  addPairs(RID_FPR0_LO, 8, "FPR", 16, RT_FPU);
  // MXCSR is listed 16 bits wide although all 32 bits are read and written.
  Register *mxcsr = new Register(RID_MXCSR, 16);
  mxcsr->setName("MXCSR");
  m_addRegister(mxcsr, RT_VECTOR);
  addPairs(RID_XMM0_LO, 16, "XMM", 64, RT_VECTOR);
  // The registers every trace record carries, in record order.
  static const uint32_t trace[] = {RID_RAX, RID_RBX, RID_RCX, RID_RDX, RID_RSI,
                                   RID_RDI, RID_RSP, RID_RBP, RID_FLAGS};
  // Adds the existing objects to a second class instead of creating new ones. The lookup needs
  // these ids to be registered already.
  for (uint32_t id : trace) m_addRegister(m_Registers[id], RT_TRACE);
}

}  // namespace tesk
