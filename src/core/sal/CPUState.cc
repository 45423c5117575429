/*
 * Keeps a processor's suppressed interrupts as vectors, so IRQ 1 is stored as 33 and compared
 * directly with the vector given to isSuppressedInterrupt().
 */
#include "core/sal/CPUState.h"

#include "core/sal/kavro/kavro_hooks.h"

namespace tesk {

bool CPUState::addSuppressedInterrupt(unsigned irq) {
  if (isSuppressedInterrupt(irq + 32)) return false;
  // ANY_INTERRUPT is stored unshifted because the lookups compare entries with it as it stands.
  m_SuppressedInterrupts.push_back(irq == ANY_INTERRUPT ? ANY_INTERRUPT : irq + 32);
  return true;
}

bool CPUState::removeSuppressedInterrupt(unsigned irq) {
  for (std::vector<uint32_t>::iterator it = m_SuppressedInterrupts.begin();
       it != m_SuppressedInterrupts.end(); ++it) {
    if (*it == irq + 32 || *it == ANY_INTERRUPT) {
      m_SuppressedInterrupts.erase(it);
      return true;
    }
  }
  return false;
}

bool CPUState::isSuppressedInterrupt(unsigned vector) const {
  // Tested before the list, so this vector passes even while ANY_INTERRUPT is listed.
  if (vector == static_cast<unsigned>(interrupt_to_fire + 32)) return false;
  for (size_t i = 0; i < m_SuppressedInterrupts.size(); ++i) {
    if (m_SuppressedInterrupts[i] == vector || m_SuppressedInterrupts[i] == ANY_INTERRUPT) return true;
  }
  return false;
}

}  // namespace tesk
