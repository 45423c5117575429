// Byte access to the guest's physical memory for experiments and plugins.
#ifndef TESK_SAL_MEMORY_H
#define TESK_SAL_MEMORY_H

#include <cstddef>
#include <cstdint>

namespace tesk {

typedef uint64_t guest_address_t;
typedef uint8_t *host_address_t;
typedef uint8_t byte_t;

class MemoryManager {
 public:
  virtual ~MemoryManager() {}
  // Size of guest RAM in bytes.
  virtual size_t getPoolSize() const = 0;
  virtual guest_address_t getStartAddr() const = 0;
  // Callers test isMapped first where an address may not be plain RAM.
  virtual byte_t getByte(guest_address_t addr, bool *ok = nullptr) = 0;
  virtual void getBytes(guest_address_t addr, size_t cnt, void *dest) = 0;
  virtual void setByte(guest_address_t addr, byte_t data) = 0;
  virtual void setBytes(guest_address_t addr, size_t cnt, const void *src) = 0;
  virtual bool isMapped(guest_address_t addr) { return addr < getPoolSize(); }
  // Reads cnt bytes for an observer (a trace, an experiment) without any
  // effect on the guest; false, with nothing read, when a byte is no plain
  // RAM.
  virtual bool readBytes(guest_address_t addr, size_t cnt, void *dest) {
    for (size_t i = 0; i < cnt; ++i)
      if (!isMapped(addr + i)) return false;
    getBytes(addr, cnt, dest);
    return true;
  }
  // The physical address of a linear one under the processor's current
  // translation, without side effects on the guest; false when the page has
  // none, or when this simulator offers no translation.
  virtual bool translateLinear(guest_address_t, guest_address_t *) { return false; }
};

}  // namespace tesk

#endif
