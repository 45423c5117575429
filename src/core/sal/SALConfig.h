// Basic types and constants of the simulator abstraction layer.
#ifndef TESK_SAL_CONFIG_H
#define TESK_SAL_CONFIG_H

#include <cstddef>
#include <cstdint>

namespace tesk {

typedef uint64_t address_t;   // guest addresses
typedef uint64_t regdata_t;   // register values
typedef uint64_t simtime_t;   // emulated time
typedef size_t index_t;       // positions in the listener lists
typedef uint32_t regwidth_t;  // register widths in bits

const address_t ANY_ADDR = static_cast<address_t>(-1);
const uint32_t ANY_INSTR = 0xFFFFFFFFu;
const uint32_t ANY_TRAP = 0xFFFFFFFFu;
const uint32_t ANY_INTERRUPT = 0xFFFFFFFFu;
const address_t ADDR_INV = 0;
const index_t INVALID_INDEX = static_cast<index_t>(-1);

// The concrete processor view of this emulator.
class KavroCPU;
typedef KavroCPU ConcreteCPU;

}  // namespace tesk

#endif
