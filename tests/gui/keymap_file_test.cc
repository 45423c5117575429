// The keymap file reader on good and malformed fixture files, the key-name
// table and the lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui/keymap.h"
#include "gui_test_util.h"
#include "kv_test_paths.h"

namespace {

// Exercises the keymap reader from file to lookup: a fixture file is parsed into entries of base
// key, modifier, ascii character and host key code, and the tests compare the return value, the
// entry count and the captured log. The fixture gives each test a fresh simulator interface, a log
// capture and its own map, which load() fills with host_key() as the name converter. Messages are
// matched word for word, so changing a text in the reader means changing it here.
const std::string kFixtures = std::string(KV_TEST_SOURCE_DIR) + "/tests/gui/fixtures/";

// Host keys named HK_<x>: the code is the sum of the name's bytes; "HK_unknown" is unknown.
uint32_t host_key(const char *name) {
  if (strncmp(name, "HK_", 3) != 0 || !strcmp(name, "HK_unknown")) return (uint32_t)-1;
  uint32_t sum = 0;
  // Adding starts after the three-byte prefix, so HK_a gives 97 and HK_Tab gives 84 + 97 + 98 =
  // 279. Names with the same letters in another order get the same sum, so a new fixture key needs
  // a sum of its own for findHostKey() to tell it apart.
  for (const char *p = name + 3; *p; p++) sum += (unsigned char)*p;
  return sum;
}

class Keymap : public kvtest::sim_fixture_c {
 protected:
  int load(const std::string &file) { return map.loadKeymap(host_key, (kFixtures + file).c_str()); }
  kv_keymap_c map;
};

TEST_F(Keymap, GoodFileAllColumnForms) {
  EXPECT_FALSE(map.isKeymapLoaded());
  ASSERT_EQ(load("keymap_good.map"), 0) << log->text();
  ASSERT_EQ(map.count(), 8u);
  struct want_t {
    int base, mod, ascii;
    const char *host;
  };
  // Rows follow the order of the loaded entries, and -1 marks an entry without a modifier or
  // without a character.
  const want_t want[] = {{KV_KEY_A, -1, 'a', "HK_a"},
                         {KV_KEY_A, KV_KEY_SHIFT_L, 'A', "HK_A"},
                         {KV_KEY_SPACE, -1, ' ', "HK_space"},
                         {KV_KEY_ENTER, -1, '\n', "HK_Return"},
                         {KV_KEY_TAB, -1, '\t', "HK_Tab"},
                         {KV_KEY_BACKSLASH, -1, '\\', "HK_backslash"},
                         {KV_KEY_SINGLE_QUOTE, -1, '\'', "HK_apostrophe"},
                         {KV_KEY_F1, -1, -1, "HK_F1"}};
  for (unsigned i = 0; i < 8; i++) {
    const KVKeyEntry *e = map.entry(i);
    EXPECT_EQ(e->baseKey, want[i].base) << i;
    EXPECT_EQ(e->modKey, want[i].mod) << i;
    EXPECT_EQ(e->ascii, want[i].ascii) << i;
    EXPECT_EQ(e->hostKey, host_key(want[i].host)) << i;
  }
  EXPECT_TRUE(map.isKeymapLoaded());
  EXPECT_TRUE(log->contains("i[KMAP ] Loading keymap from '")) << log->text();
  EXPECT_TRUE(log->contains("i[KMAP ] Loaded 8 symbols\n")) << log->text();
  EXPECT_EQ(map.findAsciiChar('A'), map.entry(1));
  EXPECT_EQ(map.findAsciiChar('z'), nullptr);
  EXPECT_EQ(map.findHostKey(host_key("HK_Tab")), map.entry(4));
  EXPECT_EQ(map.findHostKey(12345), nullptr);
}

TEST_F(Keymap, BadLinesAreSkippedWithTheirPanics) {
  // Rejected lines do not change the result, which stays 0; the log alone tells that something was
  // skipped.
  EXPECT_EQ(load("keymap_bad_lines.map"), 0);
  const std::string t = log->text();
  EXPECT_NE(t.find(">>PANIC<< keymap line 2: ascii equivalent is \"bee\" but it must be char constant "
                   "like 'x', or one of space,tab,return,none\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find(">>PANIC<< line 3: unknown KV_KEY constant 'KV_KEY_NOT_A_KEY'\n"), std::string::npos) << t;
  EXPECT_NE(t.find(">>PANIC<< line 4: unknown KV_KEY constant 'KV_KEY_BOGUS'\n"), std::string::npos) << t;
  EXPECT_NE(t.find(">>PANIC<< line 5: unknown host key name 'HK_unknown' (wrong keymap ?)\n"),
            std::string::npos)
      << t;
  ASSERT_EQ(map.count(), 2u);
  EXPECT_EQ(map.entry(0)->baseKey, KV_KEY_A);
  EXPECT_EQ(map.entry(1)->baseKey, KV_KEY_F);
}

TEST_F(Keymap, MissingColumnStopsLoading) {
  EXPECT_EQ(load("keymap_short_line.map"), -1);
  EXPECT_TRUE(log->contains(">>PANIC<< keymap line 2: expected 3 columns\n")) << log->text();
  // The entry read before the faulty line stays in the map although the load as a whole returned
  // -1.
  EXPECT_EQ(map.count(), 1u);
}

TEST_F(Keymap, OverlongLineIsCutNotSplit) {
  EXPECT_EQ(load("keymap_long_line.map"), 0) << log->text();
  // If the tail of the long line were read as a line of its own, it would show up as a third entry
  // or as an error result.
  ASSERT_EQ(map.count(), 2u);
  EXPECT_EQ(map.entry(0)->baseKey, KV_KEY_A);
  EXPECT_EQ(map.entry(1)->baseKey, KV_KEY_B);
}

TEST_F(Keymap, FileErrors) {
  EXPECT_EQ(map.loadKeymap(host_key, "/no/such/keymap"), -1);
  EXPECT_TRUE(log->contains(">>PANIC<< Can not stat keymap file '/no/such/keymap'.\n")) << log->text();
  // The directory exists, so this call gets past the stat step and fails at the check for a file.
  EXPECT_EQ(map.loadKeymap(host_key, kFixtures.c_str()), -1);
  EXPECT_TRUE(log->contains("is not a file\n")) << log->text();
  EXPECT_FALSE(map.isKeymapLoaded());
}

TEST_F(Keymap, WithoutConverterHostKeysAreZero) {
  ASSERT_EQ(map.loadKeymap(nullptr, (kFixtures + "keymap_good.map").c_str()), 0);
  EXPECT_EQ(map.entry(0)->hostKey, 0u);
}

TEST(KeyNames, TableAndUserKeys) {
  kv_keymap_c map;
  EXPECT_EQ(KV_KEY_NBKEYS, 119);
  EXPECT_STREQ(kv_key_name(0), "KV_KEY_CTRL_L");
  EXPECT_STREQ(kv_key_name(118), "KV_KEY_POWER_WAKE");
  EXPECT_EQ(kv_key_name(119), nullptr);
  // A name's position in the table has to equal its key number, in both directions.
  for (int i = 0; i < KV_KEY_NBKEYS; i++) EXPECT_EQ(map.convertStringToKVKey(kv_key_name(i)), i);
  EXPECT_EQ(map.convertStringToKVKey("KV_KEY_NOPE"), -1);
  // The release flag is stripped before the name is looked up.
  EXPECT_STREQ(map.getKVKeyName(KV_KEY_DELETE | KV_KEY_RELEASED), "KV_KEY_DELETE");
  EXPECT_EQ(get_user_key("pgdwn"), (uint32_t)KV_KEY_PAGE_DOWN);
  EXPECT_EQ(get_user_key("plus"), (uint32_t)KV_KEY_KP_ADD);
  EXPECT_EQ(get_user_key("power"), (uint32_t)KV_KEY_POWER_POWER);
  EXPECT_EQ(get_user_key("Ctrl"), 0x7FFFFFFFu);
}

}  // namespace
