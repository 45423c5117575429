#include "core/sal/kavro/KavroMemory.h"

#include "core/sal/kavro/kavro_emulator.h"

namespace tesk {

size_t KavroMemoryManager::getPoolSize() const { return kavro::memoryLength(); }

host_address_t KavroMemoryManager::guestToHost(guest_address_t addr) {
  return kavro::hostAddress(addr);
}

bool KavroMemoryManager::isMapped(guest_address_t addr) { return kavro::hasHostLocation(addr); }

bool KavroMemoryManager::translateLinear(guest_address_t linear, guest_address_t *physical) {
  return kavro::translateLinear(linear, physical);
}

// An address without a host location reads as 0 (ok false) and ignores
// writes: callers are to test isMapped first.
byte_t KavroMemoryManager::getByte(guest_address_t addr, bool *ok) {
  host_address_t host = guestToHost(addr);
  if (ok != nullptr) *ok = host != nullptr;
  return host != nullptr ? *host : 0;
}

void KavroMemoryManager::getBytes(guest_address_t addr, size_t cnt, void *dest) {
  byte_t *out = static_cast<byte_t *>(dest);
  for (size_t i = 0; i < cnt; ++i) out[i] = getByte(addr + i);
}

void KavroMemoryManager::setByte(guest_address_t addr, byte_t data) {
  host_address_t host = guestToHost(addr);
  if (host != nullptr) *host = data;
}

void KavroMemoryManager::setBytes(guest_address_t addr, size_t cnt, const void *src) {
  const byte_t *in = static_cast<const byte_t *>(src);
  for (size_t i = 0; i < cnt; ++i) setByte(addr + i, in[i]);
}

}  // namespace tesk
