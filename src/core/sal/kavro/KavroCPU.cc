/*
 * Gives experiments access to the emulator's registers and flags by passing each call on to the
 * kavro functions. No register value is kept here, so two reads can differ once the guest has run
 * in between. Most methods are a single forwarded call; setRegisterContent() is the exception,
 * because it must behave differently on a flow's stack than on the emulator's own.
 */
#include "core/sal/kavro/KavroCPU.h"

#include <iostream>

#include "core/efw/FatalError.h"
#include "core/sal/SALInst.h"
#include "core/sal/kavro/kavro_emulator.h"

namespace tesk {

namespace {
// Bit positions in the x86 flags register, not masks: ZF = 6 stands for the bit with value 0x40.
// The I/O privilege level is missing because it takes two bits, 12 and 13, and has its own calls.
enum FlagBit {
  CF = 0, PF = 2, ZF = 6, SF = 7, TF = 8, IF = 9, DF = 10, OF = 11,
  NT = 14, RF = 16, VM = 17, AC = 18, VIF = 19, VIP = 20, ID = 21
};
}  // namespace

// The register object only supplies the id; the value comes from the emulator at the time of the
// call.
regdata_t KavroCPU::getRegisterContent(const Register *reg) const {
  TESK_ASSERT(reg != nullptr, "reg-ptr cannot be NULL!");
  return kavro::readRegister(reg->getId());
}

void KavroCPU::setRegisterContent(const Register *reg, regdata_t value) {
  TESK_ASSERT(reg != nullptr, "reg-ptr cannot be NULL!");
  unsigned id = reg->getId();
  // On the emulator's own stack a guest fault can take its normal course, so the plain write is
  // enough.
  if (simulator.getCurrentFlow() == CoroutineManager::SIM_FLOW) {
    kavro::writeRegister(id, value);
    return;
  }
  // On a flow's stack no guest fault may unwind to the processor loop.
  if (id >= RID_CS && id <= RID_SS && kavro::segmentLoadMayFault()) {
    // Refused before the write is tried. Outside the segment registers, or when a load cannot
    // fault, control goes on to the checked write below.
    std::cout << "[TESK] Refused to load " << reg->getName()
              << " from an experiment flow: in protected mode the load may raise a guest fault"
              << std::endl;
    return;
  }
  // Receives the exception number and is read only when the write reports failure.
  unsigned vector = 0;
  if (!kavro::writeRegisterFromFlow(id, value, &vector))
    std::cout << "[TESK] Writing " << reg->getName() << " from an experiment flow raised guest exception "
              << std::dec << vector << "; the write is refused" << std::endl;
}

// These four take fixed ids and so need no Register object.
address_t KavroCPU::getInstructionPointer() const { return kavro::readRegister(RID_RIP); }
address_t KavroCPU::getStackPointer() const { return kavro::readRegister(RID_RSP); }
address_t KavroCPU::getBasePointer() const { return kavro::readRegister(RID_RBP); }
regdata_t KavroCPU::getFlagsRegister() const { return kavro::readRegister(RID_FLAGS); }

bool KavroCPU::getCarryFlag() const { return kavro::getFlag(CF); }
bool KavroCPU::getParityFlag() const { return kavro::getFlag(PF); }
bool KavroCPU::getZeroFlag() const { return kavro::getFlag(ZF); }
bool KavroCPU::getSignFlag() const { return kavro::getFlag(SF); }
bool KavroCPU::getOverflowFlag() const { return kavro::getFlag(OF); }
bool KavroCPU::getTrapFlag() const { return kavro::getFlag(TF); }
bool KavroCPU::getInterruptFlag() const { return kavro::getFlag(IF); }
bool KavroCPU::getDirectionFlag() const { return kavro::getFlag(DF); }
// Returns a level from 0 to 3 rather than a single bit.
unsigned KavroCPU::getIOPrivilegeLevel() const { return kavro::getIOPL(); }
bool KavroCPU::getNestedTaskFlag() const { return kavro::getFlag(NT); }
bool KavroCPU::getResumeFlag() const { return kavro::getFlag(RF); }
bool KavroCPU::getVMFlag() const { return kavro::getFlag(VM); }
bool KavroCPU::getAlignmentCheckFlag() const { return kavro::getFlag(AC); }
bool KavroCPU::getVInterruptFlag() const { return kavro::getFlag(VIF); }
bool KavroCPU::getVInterruptPendingFlag() const { return kavro::getFlag(VIP); }
bool KavroCPU::getIdentificationFlag() const { return kavro::getFlag(ID); }

void KavroCPU::setCarryFlag(bool bit) { kavro::setFlag(CF, bit); }
void KavroCPU::setParityFlag(bool bit) { kavro::setFlag(PF, bit); }
void KavroCPU::setZeroFlag(bool bit) { kavro::setFlag(ZF, bit); }
void KavroCPU::setSignFlag(bool bit) { kavro::setFlag(SF, bit); }
void KavroCPU::setOverflowFlag(bool bit) { kavro::setFlag(OF, bit); }
void KavroCPU::setTrapFlag(bool bit) { kavro::setFlag(TF, bit); }
void KavroCPU::setInterruptFlag(bool bit) { kavro::setFlag(IF, bit); }
void KavroCPU::setDirectionFlag(bool bit) { kavro::setFlag(DF, bit); }
// The mask keeps the two bits the field has, so a level of 5 is written as 1 and cannot spill into
// neighbouring flags.
void KavroCPU::setIOPrivilegeLevel(unsigned level) { kavro::setIOPL(level & 3); }
void KavroCPU::setNestedTaskFlag(bool bit) { kavro::setFlag(NT, bit); }
void KavroCPU::setResumeFlag(bool bit) { kavro::setFlag(RF, bit); }
void KavroCPU::setVMFlag(bool bit) { kavro::setFlag(VM, bit); }
void KavroCPU::setAlignmentCheckFlag(bool bit) { kavro::setFlag(AC, bit); }
void KavroCPU::setVInterruptFlag(bool bit) { kavro::setFlag(VIF, bit); }
void KavroCPU::setVInterruptPendingFlag(bool bit) { kavro::setFlag(VIP, bit); }
void KavroCPU::setIdentificationFlag(bool bit) { kavro::setFlag(ID, bit); }

}  // namespace tesk
