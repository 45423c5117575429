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

bool KavroMemoryManager::readBytes(guest_address_t addr, size_t cnt, void *dest) {
  return kavro::readPlainRam(addr, cnt, static_cast<uint8_t *>(dest));
}

// Reads never hand out a RAM block: one the guest never touched reads as 0.
// An address that is no plain RAM reads as 0 (ok false) and ignores writes:
// callers are to test isMapped first.
byte_t KavroMemoryManager::getByte(guest_address_t addr, bool *ok) {
  byte_t b = 0;
  const bool read = kavro::readPlainRam(addr, 1, &b);
  if (ok != nullptr) *ok = read;
  return b;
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
