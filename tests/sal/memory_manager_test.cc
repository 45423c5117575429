// The memory manager over the real guest memory: what counts as mapped, and
// that probing it hands out no RAM block.
#include <gtest/gtest.h>

#include "core/sal/SALInst.h"
#include "memory/memory.h"
#include "pc_system.h"

using namespace tesk;

namespace {

const uint64_t MiB = 0x100000;

bool claim(kv_phy_address, unsigned, void *, void *) { return true; }

class MemoryManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv_pc_system.set_enable_a20(1);
    kv_mem.new_init();
    kv_mem.cleanup_memory();
    kv_mem.init_memory(32 * MiB, 32 * MiB);
  }
  void TearDown() override {
    kv_mem.new_init();
    kv_mem.cleanup_memory();
  }
  KavroMemoryManager &mem() { return static_cast<KavroMemoryManager &>(simulator.getMemoryManager()); }
};

TEST_F(MemoryManagerTest, MappedIsPlainRamAndProbingAllocatesNothing) {
  const uint32_t before = kv_mem.used_blocks;
  EXPECT_EQ(mem().getPoolSize(), 32 * MiB);
  EXPECT_TRUE(mem().isMapped(32 * MiB - 1));  // last RAM byte
  EXPECT_FALSE(mem().isMapped(32 * MiB));     // first byte beyond
  EXPECT_FALSE(mem().isMapped(0xB8000));      // text video memory, below the RAM size
  EXPECT_FALSE(mem().isMapped(0xFFFFFFF0));   // BIOS area
  EXPECT_TRUE(mem().isMapped(0x7C00));
  EXPECT_EQ(kv_mem.used_blocks, before);
}

TEST_F(MemoryManagerTest, WindowClaimedByADeviceIsNotMapped) {
  ASSERT_TRUE(kv_mem.registerMemoryHandlers(nullptr, claim, claim, 0x400000, 0x400FFF));
  EXPECT_FALSE(mem().isMapped(0x400800));
  EXPECT_TRUE(mem().isMapped(0x401000));
  kv_mem.unregisterMemoryHandlers(nullptr, claim, claim, 0x400000, 0x400FFF);
}

TEST_F(MemoryManagerTest, BytesGoToGuestRamAndAgreeWithIsMapped) {
  const uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  mem().setBytes(0x200FFE, 4, data);  // across a page boundary
  uint8_t back[4] = {};
  mem().getBytes(0x200FFE, 4, back);
  EXPECT_EQ(0, memcmp(back, data, 4));
  uint8_t phys = 0;
  kv_mem.readPhysicalPage(nullptr, 0x201001, 1, &phys);
  EXPECT_EQ(phys, 0xEF);
  bool ok = false;
  EXPECT_EQ(mem().getByte(0x200FFF, &ok), 0xAD);
  EXPECT_TRUE(ok);
  EXPECT_EQ(mem().guestToHost(32 * MiB), nullptr);
  EXPECT_EQ(mem().guestToHost(0xB8000), nullptr);
  for (uint64_t a : {0x0ull, 0x9FFFFull, 0x100000ull, 0x1FFFFFFull}) {
    EXPECT_EQ(mem().isMapped(a), mem().guestToHost(a) != nullptr) << std::hex << a;
  }
}

// Reading for an observer never hands out a RAM block, not even while the
// host buffer has room: an untouched block reads as zeros, and one that is
// full makes no difference.
TEST_F(MemoryManagerTest, ReadsForAnObserverAllocateNothing) {
  for (uint64_t host : {32 * MiB, 1 * MiB}) {
    kv_mem.new_init();
    kv_mem.cleanup_memory();
    kv_mem.init_memory(32 * MiB, host);
    const uint8_t mark[2] = {0x5A, 0xA5};
    kv_mem.writePhysicalPage(nullptr, 0x1000, 2, const_cast<uint8_t *>(mark));
    const uint32_t before = kv_mem.used_blocks;
    uint8_t b[4] = {1, 1, 1, 1};
    EXPECT_TRUE(mem().readBytes(0x900000, 4, b));
    EXPECT_EQ(0u, (unsigned)(b[0] | b[1] | b[2] | b[3]));
    bool ok = false;
    EXPECT_EQ(mem().getByte(0xA00010, &ok), 0);
    EXPECT_TRUE(ok);
    mem().getBytes(0x1F00000, 4, b);
    EXPECT_TRUE(mem().readBytes(0x1000, 2, b));
    EXPECT_EQ(b[0], 0x5A);
    EXPECT_EQ(b[1], 0xA5);
    EXPECT_FALSE(mem().readBytes(0xB8000, 1, b));         // video memory
    EXPECT_FALSE(mem().readBytes(32 * MiB - 2, 4, b));    // runs past the end
    EXPECT_EQ(kv_mem.used_blocks, before) << host;
  }
}

}  // namespace
