/*
 * Both methods turn a range into a closed interval once fits() accepts it.
 */
#include "core/util/MemoryMap.h"

namespace tesk {

void MemoryMap::add(uint64_t address, uint64_t size) {
  // Unchecked, size 0 at address 0 would add the whole address space.
  if (!fits(address, size)) return;
  as.add(set_t::interval_type::closed(address, address + (size - 1)));
}

bool MemoryMap::isMatching(uint64_t address, uint64_t size) const {
  if (!fits(address, size)) return false;
  return boost::icl::intersects(as, set_t::interval_type::closed(address, address + (size - 1)));
}

}  // namespace tesk
