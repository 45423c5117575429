// Rules of the parameter tree: ranges, enumerations, dependents, handler
// order, shadows of every width and sign, lists and path lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gui/paramtree.h"
#include "gui/siminterface.h"
#include "gui_test_util.h"

namespace {

using kvtest::sim_fixture_c;

// Pins down the rules of the parameter tree by building small trees and checking values, enable
// flags, handler calls and log text after each change. A value change runs through the handlers,
// then the range report, then the dependents, and a change of the enable flag cascades in the same
// way. Ownership follows the parent pointer: a child made with a list as its parent belongs to
// that list, while one made with NULL and added later does not. Range violations are reported
// through the log and not refused, so many tests clear the captured log before the step they look
// at.
class ParamTree : public sim_fixture_c {};

// ------------------------------------------------------------------ ranges

TEST_F(ParamTree, NumericRangeReportsAndKeepsValue) {
  struct {
    int64_t min, max, value;
    bool reported;
  } cases[] = {
      {0, 10, 10, false},     {0, 10, 11, true},  {0, 10, -1, true},
      {5, 10, 4, true},       {-5, 5, -5, false}, {-5, 5, -6, true},
      {0, -1, 99999999, false},  // max -1: no check
      {0, -1, -7, false},
  };
  for (const auto &c : cases) {
    // Without this, a report left by an earlier row would count for the next one.
    log->clear();
    // The initial value is the lower bound, so construction itself causes no report and a logged
    // message must come from set().
    kv_param_num_c p(NULL, "n", "", "", c.min, c.max, c.min);
    p.set(c.value);
    EXPECT_EQ(c.value, p.get64()) << c.value;
    EXPECT_EQ(c.reported, log->contains("out of range")) << c.min << ".." << c.max << " " << c.value;
  }
  log->clear();
  kv_param_num_c p(NULL, "n", "", "", 0, 10, 0);
  p.set(11);
  EXPECT_TRUE(log->contains(">>PANIC<< numerical parameter 'n' was set to 11, which is out of "
                            "range 0 to 10"))
      << log->text();
}

TEST_F(ParamTree, InitialValueIsCheckedAtConstruction) {
  kv_param_num_c p(NULL, "n", "", "", 1, 4, 9);
  EXPECT_TRUE(log->contains("was set to 9")) << log->text();
  // The value outside 1 to 4 is reported but kept, and it also becomes the value that reset()
  // returns to.
  EXPECT_EQ(9, p.get64());
  p.set(2);
  p.reset();
  EXPECT_EQ(9, p.get64());
  p.set_initial_val(3);  // no handler, no check
  EXPECT_EQ(3, p.get64());
}

// ------------------------------------------------------------- enumerations

TEST_F(ParamTree, EnumValueBaseAndNames) {
  static const char *abc[] = {"a", "b", "c", NULL};
  // The base of 5 shifts the values: three names give the range 5 to 7, and the initial 5 selects
  // "a".
  kv_param_enum_c e(NULL, "e", "", "", abc, 5, 5);
  EXPECT_EQ(KVT_PARAM_ENUM, e.get_type());
  EXPECT_EQ(5, e.get_min());
  EXPECT_EQ(7, e.get_max());
  EXPECT_STREQ("a", e.get_selected());
  EXPECT_TRUE(e.set_by_name("b"));
  EXPECT_EQ(6, e.get64());
  EXPECT_FALSE(e.set_by_name("B"));  // names are exact
  EXPECT_EQ(6, e.get64());
  // The search returns an index into the names and not a value: "c" is index 2 although its value
  // is 7.
  EXPECT_EQ(2, e.find_by_name("c"));
  EXPECT_EQ(-1, e.find_by_name("d"));
  EXPECT_STREQ("c", e.get_choice(2));
  // The bitmap is asked for by value, here 6 for "b", and is 0 because no dependent list was set.
  EXPECT_EQ(0u, e.get_dependent_bitmap(6));
}

TEST_F(ParamTree, EnumOutOfRangeValueIsSafe) {
  static const char *abc[] = {"a", "b", "c", NULL};
  kv_list_c deps(NULL, "deps", 4);
  kv_param_bool_c member(NULL, "m", "", "", 1);
  deps.add(&member);
  kv_param_enum_c e(NULL, "e", "", "", abc, 0);
  // With true, each valid choice enables the whole list, so the member is on for the initial value
  // 0.
  e.set_dependent_list(&deps, true);
  EXPECT_EQ(1, member.get_enabled());
  e.set(9);  // reported, kept
  EXPECT_TRUE(log->contains("out of range"));
  EXPECT_EQ(9, e.get64());
  EXPECT_STREQ("unknown", e.get_selected());
  // The value 9 belongs to none of the three choices, so even the enable-for-all setting leaves
  // the member off.
  EXPECT_EQ(0, member.get_enabled());
}

// --------------------------------------------------------------- dependents

TEST_F(ParamTree, NumericDependentsFollowValueAndEnabled) {
  // Children owned by the list (deleted with it); the controller is a member.
  kv_list_c l(NULL, "l", 4);
  kv_param_bool_c &ctrl = *new kv_param_bool_c(&l, "ctrl", "", "", 0);
  kv_param_num_c &a = *new kv_param_num_c(&l, "a", "", "", 0, 10, 0);
  kv_param_string_c &b = *new kv_param_string_c(&l, "b", "", "", "", 8);
  ctrl.set_dependent_list(&l);  // the controller itself is skipped
  struct {
    int64_t value;
    int enabled;
    int expect;
  } cases[] = {{0, 1, 0}, {1, 1, 1}, {5, 1, 1}, {1, 0, 0}, {0, 0, 0}, {1, 1, 1}};
  // A child is on when the controller is both nonzero and enabled: value 5 with enabled 1 gives 1,
  // value 1 with enabled 0 gives 0.
  for (const auto &c : cases) {
    ctrl.set_enabled(c.enabled);
    // Setting the value after the flag matters in the row {1, 0, 0}: a nonzero value given to a
    // disabled controller must not switch the children back on.
    ctrl.set(c.value);
    EXPECT_EQ(c.expect, a.get_enabled()) << c.value << " " << c.enabled;
    EXPECT_EQ(c.expect, b.get_enabled()) << c.value << " " << c.enabled;
    // The controller is in its own dependent list, so a value of 0 would switch it off as well if
    // the list did not skip it.
    EXPECT_EQ(c.enabled, ctrl.get_enabled());
  }
}

TEST_F(ParamTree, StringDependentsFollowText) {
  kv_list_c deps(NULL, "deps", 2);
  kv_param_bool_c m(NULL, "m", "", "", 0);
  deps.add(&m);
  kv_param_string_c s(NULL, "s", "", "", "", 16);
  s.set_dependent_list(&deps);
  struct {
    const char *text;
    int expect;
  } cases[] = {{"", 0}, {"none", 0}, {"x", 1}, {"None", 1}, {"nonee", 1}, {"none", 0}};
  // Empty text and exactly "none" switch the member off. The comparison is by case and full
  // length, so "None" and "nonee" count as real text.
  for (const auto &c : cases) {
    s.set(c.text);
    EXPECT_EQ(c.expect, m.get_enabled()) << c.text;
  }
  s.set("disk.img");
  // Disabling the string switches the member off although the text is still "disk.img", and
  // enabling it again brings the member back without a new set().
  s.set_enabled(0);
  EXPECT_EQ(0, m.get_enabled());
  s.set_enabled(1);
  EXPECT_EQ(1, m.get_enabled());
}

TEST_F(ParamTree, EnumDependentsByBitmapAndCascade) {
  static const char *kinds[] = {"none", "one", "both", NULL};
  kv_list_c deps(NULL, "deps", 3);
  kv_param_bool_c first(NULL, "first", "", "", 1);
  kv_param_bool_c second(NULL, "second", "", "", 0);
  deps.add(&first);
  deps.add(&second);
  kv_list_c inner(NULL, "inner", 1);
  kv_param_bool_c grandchild(NULL, "grandchild", "", "", 0);
  inner.add(&grandchild);
  // This adds a second level: first holds the value 1, so grandchild follows the enable flag of
  // first, and the two columns of the table below are equal in each row.
  first.set_dependent_list(&inner);

  kv_param_enum_c e(NULL, "e", "", "", kinds, 0);
  e.set_dependent_list(&deps, false);
  e.set_dependent_bitmap(1, 0x1);
  // Bit n stands for the n-th list member, so 0x1 enables first alone and 0x3 enables both. The
  // choice "none" gets no bitmap and enables nothing.
  e.set_dependent_bitmap(2, 0x3);
  struct {
    const char *choice;
    int enabled;
    int first, second, grandchild;
  } cases[] = {{"none", 1, 0, 0, 0}, {"one", 1, 1, 0, 1}, {"both", 1, 1, 1, 1},
               {"both", 0, 0, 0, 0}, {"one", 1, 1, 0, 1}};
  for (const auto &c : cases) {
    e.set_enabled(c.enabled);
    // Choosing by name also works while the enumeration is disabled; the fourth row selects "both"
    // and still expects the members to be off.
    ASSERT_TRUE(e.set_by_name(c.choice));
    EXPECT_EQ(c.first, first.get_enabled()) << c.choice;
    EXPECT_EQ(c.second, second.get_enabled()) << c.choice;
    EXPECT_EQ(c.grandchild, grandchild.get_enabled()) << c.choice;
  }
  EXPECT_EQ(0x3u, e.get_dependent_bitmap(2));
  // enable_all: every member for every choice.
  e.set_dependent_list(&deps, true);
  e.set_by_name("none");
  EXPECT_EQ(1, second.get_enabled());
}

TEST_F(ParamTree, ResetRestoresEnableFlagsOfDependents) {
  kv_list_c deps(NULL, "deps", 1);
  kv_param_num_c m(NULL, "m", "", "", 0, 9, 0);
  deps.add(&m);
  kv_param_bool_c ctrl(NULL, "ctrl", "", "", 0);
  ctrl.set_dependent_list(&deps);
  ctrl.set(1);
  EXPECT_EQ(1, m.get_enabled());
  // Going back to the initial 0 has to pass through the dependents as well, or m would keep the
  // flag that set(1) gave it.
  ctrl.reset();
  EXPECT_EQ(0, ctrl.get64());
  EXPECT_EQ(0, m.get_enabled());
}

// ------------------------------------------------------------ handler order

std::vector<std::string> *calls;

int64_t record_handler(kv_param_c *, int set, int64_t val) {
  calls->push_back(std::string(set ? "set " : "get ") + std::to_string(val));
  // The factor of ten makes it visible where the result is used: a stored 7 reads back as 70 if
  // the handler's answer counts.
  return val * 10;
}
int64_t record_save(void *dev, kv_param_c *) {
  calls->push_back("save");
  // The saved value comes from the device variable and not from the parameter, so the two can be
  // told apart.
  return *(int64_t *)dev;
}
void record_restore(void *dev, kv_param_c *, int64_t val) {
  calls->push_back("restore " + std::to_string(val));
  *(int64_t *)dev = val;
}
int record_enable(kv_param_c *, int en) {
  calls->push_back("enable " + std::to_string(en));
  return 0;  // refuses every enable
}
int dependent_enable(kv_param_c *, int en) {
  calls->push_back("dependent " + std::to_string(en));
  return en;
}

TEST_F(ParamTree, HandlerAndRestoreHandlerOrder) {
  std::vector<std::string> log_calls;
  calls = &log_calls;
  int64_t device_value = 42;
  kv_list_c deps(NULL, "deps", 1);
  kv_param_num_c dep(NULL, "dep", "", "", 0, 1, 0);
  deps.add(&dep);
  // The dependent reports its own switching, which places the dependents step in the recorded
  // order.
  dep.set_enable_handler(dependent_enable);
  kv_param_num_c p(NULL, "p", "", "", 0, 5, 0);
  p.set_handler(record_handler);
  // There is no save handler yet, so reads go through the change handler until one is installed
  // further down.
  p.set_sr_handlers(&device_value, NULL, record_restore);
  p.set_dependent_list(&deps);
  // Calls recorded while the handlers and the list were being attached are dropped, so the
  // expected sequence begins with set().
  log_calls.clear();
  log->clear();

  p.set(7);  // out of range: reported after both handlers, before dependents
  // The "get 7" entry is the read that decides the dependents: the handler answers 70, which is
  // nonzero, so the dependent is switched on.
  std::vector<std::string> expect = {"set 7", "restore 7", "get 7", "dependent 1"};
  EXPECT_EQ(expect, log_calls);
  EXPECT_TRUE(log->contains("was set to 7"));
  EXPECT_EQ(7, device_value);

  // The set handler's result is ignored on set and used by get64.
  log_calls.clear();
  EXPECT_EQ(70, p.get64());
  EXPECT_EQ(std::vector<std::string>{"get 7"}, log_calls);

  // A save handler takes precedence over the change handler on reads.
  p.set_sr_handlers(&device_value, record_save, record_restore);
  device_value = 3;
  log_calls.clear();
  EXPECT_EQ(3, p.get64());
  // The record holds "save" alone, so the change handler is not called in addition.
  EXPECT_EQ(std::vector<std::string>{"save"}, log_calls);

  // The enable handler decides the flag, then the dependents follow.
  p.set_enable_handler(record_enable);
  log_calls.clear();
  p.set_enabled(1);
  EXPECT_EQ(0, p.get_enabled());
  // The handler turned the request for 1 into 0. The value is still read and is 3, but with the
  // flag at 0 the dependent goes off.
  expect = {"enable 1", "save", "dependent 0"};
  EXPECT_EQ(expect, log_calls);
  // The vector is local to this test, so the global must not go on pointing to it.
  calls = nullptr;
}

const char *string_handler_result;
std::vector<std::string> *string_calls;
const char *record_string(kv_param_string_c *, int set, const char *oldval, const char *newval,
                          int maxlen) {
  string_calls->push_back(std::string(set ? "set " : "get ") + oldval + "->" + newval + " " +
                          std::to_string(maxlen));
  return string_handler_result;
}

TEST_F(ParamTree, StringValueRulesAndHandler) {
  std::vector<std::string> c;
  string_calls = &c;
  string_handler_result = "ignored";
  // A size of 4 counts the closing zero, so three characters of "abcdef" remain.
  kv_param_string_c s(NULL, "s", "", "", "abcdef", 4);
  EXPECT_STREQ("abc", s.getptr());
  EXPECT_EQ(4, s.get_maxsize());
  s.set_handler(record_string);
  s.set("xyzzy");
  EXPECT_STREQ("xyz", s.getptr());
  char buf[8];
  EXPECT_EQ(0, s.get(buf, sizeof(buf)));
  EXPECT_STREQ("xyz", buf);  // the handler's result is not used
  // On set the handler sees the new text before it is cut, with -1 as the length. On get it sees
  // the stored text twice and the size of the caller's buffer, 8.
  std::vector<std::string> expect = {"set abc->xyzzy -1", "get xyz->xyz 8"};
  EXPECT_EQ(expect, c);
  EXPECT_TRUE(s.equals("xyz"));
  // A matching beginning is not enough; the whole text has to agree.
  EXPECT_FALSE(s.equals("xy"));
  s.reset();
  EXPECT_STREQ("abc", s.getptr());

  kv_param_string_c sized(NULL, "sized", "", "", "hello");  // size from the initial value
  // Five letters and the closing zero make 6.
  EXPECT_EQ(6, sized.get_maxsize());

  // Raw bytes: exactly maxsize bytes, zeros included.
  const char mac[6] = {'\xfe', '\0', '\xde', '\xad', '\0', '\xef'};
  kv_param_string_c raw(NULL, "raw", "", "", "", 6);
  // The option has to be set before the bytes are: handled as text, the value would end at the
  // zero in its second byte.
  raw.set_options(kv_param_string_c::RAW_BYTES);
  raw.set_initial_val(mac);
  EXPECT_EQ(0, memcmp(raw.getptr(), mac, 6));
  EXPECT_TRUE(raw.equals(mac));
  raw.set("\x01\x02\x03\x04\x05\x06");
  // Going back to the initial value must copy six bytes too, or the part after the first zero
  // would keep the values from set().
  raw.reset();
  EXPECT_EQ(0, memcmp(raw.getptr(), mac, 6));
  string_calls = nullptr;
}

// ------------------------------------------------------------------ shadows

template <typename T>
void check_signed_shadow(const char *fmt) {
  T var = -1;
  kv_shadow_num_c s(NULL, "s", &var, 16);
  EXPECT_EQ(-1, s.get64()) << sizeof(T);
  EXPECT_STREQ(fmt, s.get_format());
  EXPECT_EQ(16, s.get_base());
  s.set(-5);
  EXPECT_EQ((T)-5, var);
  EXPECT_EQ(-5, s.get64());
  // The extremes of the type must pass through the signed 64-bit interface unchanged; for int8_t
  // these are -128 and 127.
  T lowest = std::numeric_limits<T>::min();
  s.set(lowest);
  EXPECT_EQ(lowest, var) << sizeof(T);
  EXPECT_EQ((int64_t)lowest, s.get64());
  T highest = std::numeric_limits<T>::max();
  s.set(highest);
  EXPECT_EQ(highest, var);
  // Hex text of the field read back as an unsigned number keeps the value.
  s.set(-2);
  uint64_t as_text = (uint64_t)s.get64();
  // Clearing the variable first proves that the next set() wrote the value.
  var = 0;
  s.set((int64_t)as_text);
  EXPECT_EQ((T)-2, var) << sizeof(T);
}

TEST_F(ParamTree, SignedShadowsKeepTheirSignAtEveryWidth) {
  check_signed_shadow<int8_t>("0x%02x");
  check_signed_shadow<int16_t>("0x%04x");
  check_signed_shadow<int32_t>("0x%08x");
  // The narrower formats pad to two digits per byte, while the 64-bit one has no padding.
  check_signed_shadow<int64_t>("0x%lx");
  EXPECT_FALSE(log->contains("out of range")) << log->text();
}

TEST_F(ParamTree, SignedShadowFieldSignExtends) {
  int16_t var = (int16_t)0xA5D3;  // bits 11..4 hold 0x5D
  kv_shadow_num_c s(NULL, "s", &var, 10, 11, 4);
  // The field's top bit is clear in 0x5D, so it reads as the positive number 93.
  EXPECT_EQ(0x5D, s.get64());
  s.set(-3);  // field 0xFD, other bits kept
  // In eight bits -3 is 0xFD. It replaces 0x5D in the middle, while the leading 0xA and the final
  // 0x3 stay. Its top bit is set, so the field reads back as -3.
  EXPECT_EQ((int16_t)0xAFD3, var);
  EXPECT_EQ(-3, s.get64());
}

TEST_F(ParamTree, UnsignedShadows) {
  uint8_t u8 = 0xFF;
  kv_shadow_num_c s8(NULL, "u8", &u8);
  EXPECT_EQ(255, s8.get64());
  EXPECT_EQ(10, s8.get_base());
  s8.set(0x1FF);  // reported, then the field is written
  // The shadow's message prints the name without quotes, unlike the one for a plain numeric
  // parameter.
  EXPECT_TRUE(log->contains(">>PANIC<< numerical parameter u8 was set to 511, which is out of "
                            "range 0 to 255"))
      << log->text();
  // Cut to eight bits, 0x1FF leaves 0xFF.
  EXPECT_EQ(0xFF, u8);

  uint32_t u32 = 0x12345678;
  // Bits 15 to 8 of 0x12345678 are 0x56, and writing 0xAB there leaves the other three bytes
  // alone.
  kv_shadow_num_c field(NULL, "f", &u32, 16, 15, 8);
  EXPECT_EQ(0x56, field.get64());
  field.set(0xAB);
  EXPECT_EQ(0x1234AB78u, u32);

  uint64_t u64 = ~UINT64_C(0);
  kv_shadow_num_c s64(NULL, "u64", &u64);
  // The interface returns a signed 64-bit number, so 64 one bits read as -1.
  EXPECT_EQ(-1, s64.get64());
  log->clear();
  s64.set(5);  // max -1: no check
  EXPECT_EQ(5u, u64);
  EXPECT_FALSE(log->contains("out of range"));

  uint16_t u16 = 7;
  kv_shadow_num_c s16(NULL, "u16", &u16, 16);
  EXPECT_STREQ("0x%04x", s16.get_format());
  s16.reset();
  EXPECT_TRUE(log->contains("reset not supported on kv_shadow_num_c yet"));
  // The reset is reported and otherwise does nothing, so the variable keeps its 7.
  EXPECT_EQ(7, u16);
}

// Only reads are doubled, which leaves the shadowed variable as the test set it.
int64_t doubling(kv_param_c *, int set, int64_t val) { return set ? val : val * 2; }

TEST_F(ParamTree, ShadowHandlerResultIsMaskedToField) {
  uint8_t v = 0x90;
  kv_shadow_num_c s(NULL, "s", &v);
  s.set_handler(doubling);
  EXPECT_EQ(0x20, s.get64());  // 0x120 cut to 8 bits
  int8_t sv = -100;
  kv_shadow_num_c ss(NULL, "ss", &sv);
  ss.set_handler(doubling);
  // Doubling gives -200, and wrapping it into eight bits adds 256, so the result is 56.
  EXPECT_EQ((int8_t)(-200), ss.get64());  // wraps at the field's width, sign kept
}

TEST_F(ParamTree, ShadowBoolAndData) {
  uint32_t word = 1;
  kv_shadow_bool_c b(NULL, "b", "label", &word);
  EXPECT_EQ(KVT_PARAM_BOOL, b.get_type());
  EXPECT_EQ(1, b.get64());
  b.set(0);
  EXPECT_EQ(0u, word);
  b.set(1);
  EXPECT_EQ(1u, word);
  uint32_t flags = 0xF0;
  kv_shadow_bool_c bit(NULL, "bit", &flags, 5);
  EXPECT_EQ(1, bit.get64());
  bit.set(2);  // bit 0 of the value decides
  // The value 2 has bit 0 clear, so bit 5 of the flags is cleared and 0xF0 becomes 0xD0.
  EXPECT_EQ(0xD0u, flags);
  bit.reset();  // shadows are never reset
  EXPECT_EQ(0xD0u, flags);

  uint8_t block[16] = {1, 2, 3};
  kv_shadow_data_c d(NULL, "d", block, sizeof(block));
  EXPECT_EQ(KVT_PARAM_DATA, d.get_type());
  // The data shadow hands out the address of the block itself, not of a copy.
  EXPECT_EQ(block, d.getptr());
  EXPECT_EQ(16u, d.get_size());
}

// -------------------------------------------------------------------- lists

TEST_F(ParamTree, ListCapacityAndParents) {
  kv_list_c l(NULL, "small", 2);
  EXPECT_STREQ("small", l.get_title()->getptr());
  EXPECT_EQ(1, l.get_choice()->get64());
  kv_param_bool_c *a = new kv_param_bool_c(&l, "a", "", "", 0);
  kv_param_bool_c *b = new kv_param_bool_c(&l, "b", "", "", 0);
  kv_param_bool_c *c = new kv_param_bool_c(&l, "c", "", "", 0);
  EXPECT_TRUE(log->contains("add param 'c' to kv_list_c 'small': list capacity exceeded"));
  EXPECT_EQ(2, l.get_size());
  // The refused child still points to the list as its parent, although the list does not hold it.
  EXPECT_EQ(&l, c->get_parent());
  EXPECT_EQ(a, l.get(0));
  // Lookup by name ignores case.
  EXPECT_EQ(b, l.get_by_name("B"));
  EXPECT_EQ(nullptr, l.get_by_name("c"));
  delete c;  // never listed, so not owned by the list's teardown
}

TEST_F(ParamTree, ListRemoveCloneAndClear) {
  kv_list_c *l = new kv_list_c(NULL, "l", "The L", 4);
  // The constructor adds the new parameter to the list given as its parent, so the pointer need
  // not be kept here.
  new kv_param_num_c(l, "a", "", "", 0, 9, 1);
  new kv_param_num_c(l, "b", "", "", 0, 9, 2);
  new kv_param_num_c(l, "c", "", "", 0, 9, 3);
  kv_param_num_c foreign(NULL, "foreign", "", "", 0, 9, 4);
  l->add(&foreign);
  // Adding does not set a parent, and this is what later keeps the list from deleting a variable
  // that lives on the stack.
  EXPECT_EQ(nullptr, foreign.get_parent());
  l->set_options(kv_list_c::SERIES_ASK);

  kv_list_c *copy = l->clone();
  EXPECT_EQ(nullptr, copy->get_parent());
  EXPECT_STREQ("l", copy->get_name());
  EXPECT_STREQ("The L", copy->get_title()->getptr());
  EXPECT_EQ(4, copy->get_maxsize());
  EXPECT_EQ((uint32_t)kv_list_c::SERIES_ASK, copy->get_options());
  ASSERT_EQ(4, copy->get_size());
  // The clone holds the same child pointers; the children themselves are not copied.
  for (int i = 0; i < 4; i++) EXPECT_EQ(l->get(i), copy->get(i));

  l->remove("B");
  ASSERT_EQ(3, l->get_size());
  EXPECT_STREQ("a", l->get(0)->get_name());
  // Removing "b" closes the gap, so "c" moves from index 2 to index 1.
  EXPECT_STREQ("c", l->get(1)->get_name());
  l->remove("foreign");  // not owned: stays alive
  EXPECT_EQ(2, l->get_size());
  EXPECT_EQ(4, foreign.get64());
  l->remove("nosuch");
  EXPECT_EQ(2, l->get_size());

  delete copy;  // holds children it does not own
  l->add(&foreign);
  l->clear();
  EXPECT_EQ(0, l->get_size());
  EXPECT_EQ(4, foreign.get64());
  delete l;
}

TEST_F(ParamTree, ListFromArrayAndSetParent) {
  kv_param_bool_c x(NULL, "x", "", "", 1);
  kv_param_bool_c y(NULL, "y", "", "", 0);
  kv_param_c *nodes[] = {&x, &y, NULL};
  kv_list_c *arr = new kv_list_c(NULL, "arr", "", nodes);
  EXPECT_EQ(2, arr->get_size());
  // The NULL ends the array, and the capacity is exactly the two nodes found before it.
  EXPECT_EQ(2, arr->get_maxsize());
  EXPECT_EQ(nullptr, x.get_parent());
  arr->reset();
  EXPECT_EQ(1, x.get64());

  kv_list_c holder(NULL, "holder", 2);
  // Setting the parent also puts the list among the new parent's children, where the name lookup
  // finds it.
  arr->set_parent(&holder);
  EXPECT_EQ(&holder, arr->get_parent());
  EXPECT_EQ(arr, holder.get_by_name("arr"));
  kv_list_c other(NULL, "other", 2);
  arr->set_parent(&other);
  EXPECT_TRUE(log->contains(
      "kv_list_c::set_parent: changing from one parent to another is not supported"));
  EXPECT_EQ(&other, arr->get_parent());  // joined the new parent all the same
  // This has to come before other.clear(), which deletes arr and would leave holder with a pointer
  // to it.
  holder.remove("arr");                   // no longer its owner: kept alive
  EXPECT_EQ(0, holder.get_size());
  other.clear();                          // owner: deletes arr, which leaves x and y alone
  EXPECT_EQ(1, x.get64());
}

// --------------------------------------------------------- paths and lookup

TEST_F(ParamTree, PathsAndLookup) {
  kv_list_c *cpu = new kv_list_c(root_param, "cpu", 4);
  kv_param_num_c *ips = new kv_param_num_c(cpu, "ips", "", "", 0, -1, 5);
  kv_list_c *deep = new kv_list_c(cpu, "deep", 2);
  kv_param_num_c *leaf = new kv_param_num_c(deep, "leaf", "", "", 0, 1, 0);
  char path[64];
  // The root's own name is not part of the path, and the result is the length of the text.
  EXPECT_EQ(3, cpu->get_param_path(path, sizeof(path)));
  EXPECT_STREQ("cpu", path);
  ips->get_param_path(path, sizeof(path));
  EXPECT_STREQ("cpu.ips", path);
  leaf->get_param_path(path, sizeof(path));
  EXPECT_STREQ("cpu.deep.leaf", path);
  // Six bytes hold five characters and the closing zero, and the returned length is that of the
  // shortened text.
  EXPECT_EQ(5, leaf->get_param_path(path, 6));  // cut to fit
  EXPECT_STREQ("cpu.d", path);
  kv_param_num_c orphan(NULL, "orphan", "", "", 0, 1, 0);
  orphan.get_param_path(path, sizeof(path));
  EXPECT_STREQ("orphan", path);

  log->clear();
  struct {
    const char *path;
    kv_param_c *expect;
    const char *report;
  } cases[] = {
      {"CPU.IPS", ips, NULL},
      {"cpu.Deep.LEAF", leaf, NULL},
      {"cpu", cpu, NULL},
      {"cpu.nosuch", NULL, NULL},
      {"cpu..ips", NULL, "find_param: found empty component in parameter name 'cpu..ips'"},
      {"cpu.", NULL, "find_param: found empty component in parameter name 'cpu.'"},
      {"cpu.ips.more", NULL, "find_param: base was not a list!"},
  };
  // A name that does not exist gives NULL silently, while an empty component or a step below
  // something that is no list is reported too. The silent rows must leave the log empty.
  for (const auto &c : cases) {
    log->clear();
    EXPECT_EQ(c.expect, find_param(c.path, c.path, root_param)) << c.path;
    if (c.report)
      EXPECT_TRUE(log->contains(c.report)) << c.path << ": " << log->text();
    else
      EXPECT_EQ("", log->text()) << c.path;
  }
  // A single component of 600 characters is refused with a report and not cut and looked up.
  std::string longname(600, 'x');
  EXPECT_EQ(nullptr, find_param(longname.c_str(), longname.c_str(), root_param));
  EXPECT_TRUE(log->contains("component too long"));
}

TEST_F(ParamTree, IdsComeFromTheInterface) {
  kv_param_num_c a(NULL, "a", "", "", 0, 1, 0);
  kv_param_num_c b(NULL, "b", "", "", 0, 1, 0);
  EXPECT_EQ(a.get_id() + 1, b.get_id());
  EXPECT_GT(a.get_id(), 1001u);  // the root took the first id
}

TEST_F(ParamTree, OwnedTextsAndDefaults) {
  kv_param_num_c p(NULL, "p", "label", "descr", 0, 1, 0);
  EXPECT_STREQ("label", p.get_label());
  p.set_label(NULL);
  EXPECT_EQ(nullptr, p.get_label());
  p.set_description("new");
  EXPECT_STREQ("new", p.get_description());
  p.set_ask_format("ask [%d] ");
  EXPECT_STREQ("ask [%d] ", p.get_ask_format());
  p.set_group("G");
  EXPECT_STREQ("G", p.get_group());
  EXPECT_EQ(nullptr, p.get_format());
  EXPECT_EQ(10, p.get_base());
  EXPECT_EQ(10, kv_param_num_c::set_default_base(16));
  kv_param_num_c hex(NULL, "hex", "", "", 0, 1, 0);
  EXPECT_EQ(16, hex.get_base());
  // The call returns the previous default. Putting 10 back matters because the setting is not tied
  // to one parameter and would otherwise reach those made later.
  EXPECT_EQ(16, kv_param_num_c::set_default_base(10));
  EXPECT_EQ(nullptr, kv_param_c::set_default_format("%d!"));
  kv_param_bool_c fmt(NULL, "fmt", "", "", 0);
  // The parameter takes the default format in force when it was made; the next line then clears it
  // again.
  EXPECT_STREQ("%d!", fmt.get_format());
  EXPECT_STREQ("%d!", kv_param_c::set_default_format(NULL));
  kv_param_filename_c f(NULL, "f", "", "", "x", 8);
  EXPECT_EQ((uint32_t)kv_param_string_c::IS_FILENAME, f.get_options());
  EXPECT_EQ(nullptr, f.get_extension());
  // No text interface installed: printing writes nothing, asking ends.
  EXPECT_EQ(-1, f.text_ask(stdin, stderr));
}

}  // namespace
