/*
 * Fills and searches the register table and the per-class sets. m_addRegister enters a register in
 * both, creating the set of its class on first use; lookups go by id, by position or by class.
 */
#include "core/sal/Register.h"

#include <algorithm>

#include "core/efw/FatalError.h"

namespace tesk {

Register *UniformRegisterSet::getRegister(size_t i) const {
  TESK_ASSERT(i < m_Regs.size(), "Invalid index provided!");
  return m_Regs[i];
}

void UniformRegisterSet::m_add(Register *reg) {
  TESK_ASSERT(std::find(m_Regs.begin(), m_Regs.end(), reg) == m_Regs.end(),
              "Register has already been added to this set!");
  m_Regs.push_back(reg);
}

CPUArchitecture::~CPUArchitecture() {
  // A register may sit in several sets but only once in the table.
  for (size_t i = 0; i < m_Registers.size(); ++i) delete m_Registers[i];
  for (size_t i = 0; i < m_RegisterSubsets.size(); ++i) delete m_RegisterSubsets[i];
}

void CPUArchitecture::m_addRegister(Register *reg, RegisterType type) {
  size_t id = reg->getId();
  // The id is the table index: a first register with id 5 gives 6 entries, 0 to 4 null.
  if (m_Registers.size() <= id) m_Registers.resize(id + 1, nullptr);
  m_Registers[id] = reg;
  UniformRegisterSet *set = getRegisterSetOfType(type);
  if (set == nullptr) {
    set = new UniformRegisterSet(type);
    m_RegisterSubsets.push_back(set);
  }
  set->m_add(reg);
}

Register *CPUArchitecture::getRegister(size_t id) const {
  // Gaps in the table fail here just like ids past its end.
  TESK_ASSERT(id < m_Registers.size() && m_Registers[id] != nullptr, "Invalid index provided!");
  TESK_ASSERT(m_Registers[id]->getId() == id, "Register index mismatch");
  return m_Registers[id];
}

UniformRegisterSet &CPUArchitecture::getRegisterSet(size_t i) const {
  TESK_ASSERT(i < m_RegisterSubsets.size(), "Invalid index provided!");
  return *m_RegisterSubsets[i];
}

// Gives null for a class without a set, which m_addRegister takes as the sign to create one.
UniformRegisterSet *CPUArchitecture::getRegisterSetOfType(RegisterType t) const {
  for (size_t i = 0; i < m_RegisterSubsets.size(); ++i)
    if (m_RegisterSubsets[i]->getType() == t) return m_RegisterSubsets[i];
  return nullptr;
}

}  // namespace tesk
