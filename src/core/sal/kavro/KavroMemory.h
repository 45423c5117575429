// The memory manager over the emulator's guest memory.
#ifndef TESK_SAL_KAVRO_MEMORY_H
#define TESK_SAL_KAVRO_MEMORY_H

#include "core/sal/Memory.h"

namespace tesk {

class KavroMemoryManager : public MemoryManager {
 public:
  size_t getPoolSize() const override;
  guest_address_t getStartAddr() const override { return 0; }
  byte_t getByte(guest_address_t addr, bool *ok = nullptr) override;
  void getBytes(guest_address_t addr, size_t cnt, void *dest) override;
  void setByte(guest_address_t addr, byte_t data) override;
  void setBytes(guest_address_t addr, size_t cnt, const void *src) override;
  // True for plain RAM with a read-write host location; probing allocates
  // nothing.
  bool isMapped(guest_address_t addr) override;
  bool readBytes(guest_address_t addr, size_t cnt, void *dest) override;
  bool translateLinear(guest_address_t linear, guest_address_t *physical) override;
  host_address_t guestToHost(guest_address_t addr);
};

}  // namespace tesk

#endif
