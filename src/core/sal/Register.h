// The register model: every register has an id, a name, a width and a class.
#ifndef TESK_SAL_REGISTER_H
#define TESK_SAL_REGISTER_H

#include <string>
#include <vector>

#include "core/sal/SALConfig.h"

namespace tesk {

// Registers are described here without their values. CPUArchitecture files each Register under its
// id in a table and in the UniformRegisterSet of its RegisterType, so it can be found by number or
// by class. Derived classes fill both through the protected m_addRegister.
enum RegisterType {
  RT_NONE = 0,
  RT_GP = 1,
  RT_FPU = 2,
  RT_VECTOR = 3,
  RT_IP = 4,
  RT_ST = 5,
  RT_CONTROL = 6,
  RT_SEGMENT = 7,
  RT_TRACE = 8
};

class Register {
 public:
  Register(uint32_t id, regwidth_t width) : m_Width(width), m_Id(id) {}
  uint32_t getId() const { return m_Id; }
  regwidth_t getWidth() const { return m_Width; }
  const std::string &getName() const { return m_Name; }
  void setName(const std::string &name) { m_Name = name; }

 private:
  regwidth_t m_Width;
  uint32_t m_Id;
  std::string m_Name;
};

// The registers of one class, in order of addition.
class UniformRegisterSet final {
 public:
  typedef std::vector<Register *>::const_iterator iterator;

  explicit UniformRegisterSet(RegisterType type) : m_Type(type) {}
  // The set must not be empty, as getRegister asserts that the index exists.
  virtual Register *first() { return getRegister(0); }

  RegisterType getType() const { return m_Type; }
  size_t count() const { return m_Regs.size(); }
  Register *getRegister(size_t i) const;
  // Iterators hold only until the next m_add, which may reallocate the vector.
  iterator begin() const { return m_Regs.begin(); }
  iterator end() const { return m_Regs.end(); }
  void m_add(Register *reg);

 private:
  std::vector<Register *> m_Regs;
  RegisterType m_Type;
};

// Registers by id plus one set per class; owns both.
class CPUArchitecture {
 public:
  CPUArchitecture() {}
  ~CPUArchitecture();
  // A copy would delete the same registers and sets a second time.
  CPUArchitecture(const CPUArchitecture &) = delete;
  CPUArchitecture &operator=(const CPUArchitecture &) = delete;

  Register *getRegister(size_t id) const;
  // Counts table entries, gaps included: ids 0 and 5 alone give 6.
  size_t registerCount() const { return m_Registers.size(); }
  UniformRegisterSet &getRegisterSet(size_t i) const;
  size_t registerSetCount() const { return m_RegisterSubsets.size(); }
  UniformRegisterSet *getRegisterSetOfType(RegisterType t) const;

 protected:
  void m_addRegister(Register *reg, RegisterType type);

  // Indexed by register id; null where no register has that id.
  std::vector<Register *> m_Registers;
  std::vector<UniformRegisterSet *> m_RegisterSubsets;
};

}  // namespace tesk

#endif
