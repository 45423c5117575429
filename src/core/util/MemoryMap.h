// A set of guest addresses held as merged closed intervals; the tracing
// filters ask it whether an access touches the set.
#ifndef TESK_UTIL_MEMORYMAP_H
#define TESK_UTIL_MEMORYMAP_H

#include <cstdint>

#include <boost/icl/interval_set.hpp>

namespace tesk {

class MemoryMap {
 public:
  typedef boost::icl::interval_set<uint64_t> set_t;

  // Adds [address, address + size - 1]. A size of 0, or a range that would
  // pass the top of the address space, adds nothing; callers that must
  // refuse such a region check it themselves (see fits()).
  void add(uint64_t address, uint64_t size);
  // Whether [address, address + size - 1] shares an address with the set.
  // An access ending exactly at the top of the address space is matched.
  bool isMatching(uint64_t address, uint64_t size) const;

  // Whether [address, address + size - 1] is a non-empty range that does
  // not wrap past the top of the address space.
  static bool fits(uint64_t address, uint64_t size) {
    return size != 0 && size - 1 <= UINT64_MAX - address;
  }

  bool empty() const { return boost::icl::is_empty(as); }
  const set_t &intervals() const { return as; }

 private:
  set_t as;
};

}  // namespace tesk

#endif
