// Guest memory's saved-state list and its configuration from the parameter
// tree: the block map survives a save and restore, and restored values
// can never hand out host memory that does not exist.
#include <gtest/gtest.h>

#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "tests/memory/mem_fixture.h"

using namespace memtest;

namespace {

class MemStateTest : public MemFixture {
 protected:
  void SetUp() override {
    kv_init_siminterface();
    SIM->init_save_restore();
    kv_list_c *pci = new kv_list_c(root_param, "pci", 4);
    new kv_param_bool_c(pci, "i440fx_support", "", "", 1);
    init(8 * MiB, 4 * MiB);
  }
  void TearDown() override {
    MemFixture::TearDown();
    kv_delete_siminterface();
    if (root_param) root_param->remove("pci");
  }
  kv_param_num_c *num(const std::string &path) {
    return SIM->get_param_num(("kavro.memory." + path).c_str());
  }
};

TEST_F(MemStateTest, ConfigurationAndStateList) {
  EXPECT_TRUE(kv_mem.pci_enabled);
  kv_list_c *list = (kv_list_c *)SIM->get_param("kavro.memory");
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->get_title()->getptr(), "Memory State");
  const char *names[] = {"ram", "len", "allocated", "used_blocks", "mapping"};
  ASSERT_EQ(list->get_size(), 5);
  for (int i = 0; i < 5; i++) EXPECT_STREQ(list->get(i)->get_name(), names[i]);
  kv_shadow_data_c *ram = (kv_shadow_data_c *)list->get(0);
  EXPECT_EQ(ram->getptr(), kv_mem.vector);
  EXPECT_EQ(ram->get_size(), 4 * MiB);
  EXPECT_EQ(num("len")->get64(), (int64_t)(8 * MiB));
  EXPECT_EQ(((kv_list_c *)list->get(4))->get_size(), 8);
}

TEST_F(MemStateTest, BlockMapIsSavedAndRestored) {
  write8(nullptr, 5 * MiB + 1, 0x55);
  write8(nullptr, 2 * MiB + 1, 0x22);
  EXPECT_EQ(num("mapping.blk5")->get64(), 0);
  EXPECT_EQ(num("mapping.blk2")->get64(), 1);
  EXPECT_EQ(num("mapping.blk3")->get64(), -1);
  EXPECT_EQ(num("used_blocks")->get64(), 2);

  // A restore that moves MiB 5's block to MiB 7 and forgets MiB 2.
  num("mapping.blk7")->set(0);
  num("mapping.blk5")->set(-1);
  num("mapping.blk2")->set(-1);
  EXPECT_EQ(read8(nullptr, 7 * MiB + 1), 0x55) << "served by the restored block";
  EXPECT_EQ(kv_mem.blocks[5], nullptr);

  // Block 3 named by the saved map keeps later allocations off it.
  num("used_blocks")->set(0);
  num("mapping.blk4")->set(3);
  EXPECT_EQ(kv_mem.used_blocks, 4u);
  write8(nullptr, 6 * MiB, 1);
  EXPECT_EQ(kv_mem.used_blocks, 4u) << "the host buffer holds 4 blocks";
  EXPECT_TRUE(log->has("FATAL ERROR: all available memory is already allocated !"));
}

TEST_F(MemStateTest, RestoredValuesOutsideTheHostBufferAreRefused) {
  num("mapping.blk1")->set(4);
  EXPECT_EQ(kv_mem.blocks[1], nullptr);
  EXPECT_TRUE(log->has("restore: block map entry blk1 = 4 is outside the host memory"));
  // A larger "allocated" does not let blocks run past the real buffer.
  num("allocated")->set(64 * MiB);
  for (int mib = 0; mib < 8; mib++) write8(nullptr, mib * MiB, (uint8_t)mib);
  EXPECT_EQ(kv_mem.used_blocks, 4u);
  EXPECT_EQ(read8(nullptr, 3 * MiB), 3);
  EXPECT_EQ(read8(nullptr, 4 * MiB), 0xFF);
}

}  // namespace
