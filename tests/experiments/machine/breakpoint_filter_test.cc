// The breakpoint prefilter on the processor's main loop: for each set of
// breakpoint listeners a guest loop runs twice, once with the prefilter in
// front of the listener manager and once with it held open (a listener of
// any address in an address space the guest never uses, which never fires),
// and both runs must deliver the same events at the same ticks. With only
// breakpoints elsewhere waiting, the loop's trace is marked clear of them as
// a whole; memory listeners that arm breakpoints inside it, in the middle of
// the trace or at its start, check that the mark gives way.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/sal/ListenerKinds.h"
#include "core/sal/SALInst.h"
#include "guest_machine.h"
#include "kv_test_paths.h"
#include "support/kv_test_support.h"

namespace {

using tesk::address_t;
using tesk::BaseListener;
using tesk::BPListener;
using tesk::BPRangeListener;
using tesk::BPSingleListener;
using tesk::simulator;

// bench_intloop: the loop body at 0x10000c-0x100017 (add, load, add, store,
// dec, jnz), guest_end at 0x100018.
const address_t kBody = guestmachine::kLoad + 0xc;
const address_t kLoadInsn = kBody + 2, kAddEdx = kBody + 4, kStore = kBody + 6, kDec = kBody + 9,
                kJnz = kBody + 10;
const uint32_t kIterations = 40;

struct event_t {
  std::string name;
  address_t ip;
  uint64_t tick;
  bool operator==(const event_t &o) const { return name == o.name && ip == o.ip && tick == o.tick; }
};

class Recorder;
typedef std::vector<std::pair<std::string, BaseListener *>> set_t;
// Runs when a listener fires (its fire count so far, 1 for the first);
// answers whether the listener waits again.
typedef std::function<bool(Recorder &, BaseListener *, unsigned)> on_fire_t;

// Arms the case's listeners and records each firing.
class Recorder : public tesk::ExperimentFlow {
 public:
  Recorder(set_t initial, on_fire_t onFire)
      : m_initial(std::move(initial)), m_onFire(std::move(onFire)) {}
  bool run() override {
    for (auto &l : m_initial) arm(l.first, l.second);
    if (m_open) simulator.addListener(m_open);
    armedKinds = tesk::listening_kinds;
    for (;;) {
      BaseListener *fired = simulator.resume();
      size_t k = 0;
      while (k < m_names.size() && m_listeners[k] != fired) ++k;
      if (k == m_names.size()) {
        events.push_back({"?", 0, 0});
        continue;
      }
      const unsigned n = ++m_counts[k];
      events.push_back({m_names[k], kv_cpu.gen_reg[KV_64BIT_REG_RIP].rrx, kv_pc_system.time_ticks() - base});
      if (m_onFire(*this, fired, n)) simulator.addListener(fired);
    }
  }
  void arm(const std::string &name, BaseListener *li) {
    size_t k = 0;
    while (k < m_names.size() && m_listeners[k] != li) ++k;
    if (k == m_names.size()) {
      m_names.push_back(name);
      m_listeners.push_back(li);
      m_counts.push_back(0);
    }
    simulator.addListener(li);
  }
  void holdOpen(BPListener *open) { m_open = open; }
  std::vector<event_t> events;
  uint32_t armedKinds = 0;
  uint64_t base = 0;  // ticks at the start of the run

 private:
  set_t m_initial;
  on_fire_t m_onFire;
  BPListener *m_open = nullptr;
  std::vector<std::string> m_names;
  std::vector<BaseListener *> m_listeners;
  std::vector<unsigned> m_counts;
};

// Addresses that the guest never runs and that share the prefilter slot of ip.
std::vector<address_t> slotSharers(address_t ip, unsigned n) {
  std::vector<address_t> v;
  const unsigned slot = tesk::breakpointFilterSlot(ip);
  for (address_t page = 0x200; v.size() < n; ++page) {
    const address_t a = (page << 12) | ((slot ^ page) & 0xFFF);
    if (tesk::breakpointFilterSlot(a) == slot) v.push_back(a);
  }
  return v;
}

struct BreakpointFilter : ::testing::Test {
  static void SetUpTestSuite() {
    guestmachine::build();
    image = kvtest::read_file(std::string(KV_TEST_GUEST_DIR) + "/bench_intloop.bin");
    ASSERT_EQ(static_cast<uint8_t>(image[0]), 0xB9);  // movl $iterations, %ecx
    memcpy(&image[1], &kIterations, 4);
  }
  // One run of the guest with the flow; its events.
  std::vector<event_t> runCase(Recorder *flow) {
    EXPECT_TRUE(guestmachine::load(reinterpret_cast<const uint8_t *>(image.data()), image.size()));
    flow->base = kv_pc_system.time_ticks();
    simulator.addFlow(flow);
    kv_cpu_c::cpu_loop(0);
    simulator.removeFlow(flow);
    EXPECT_EQ(0u, tesk::listening_kinds);
    return flow->events;
  }
  static std::string image;
};
std::string BreakpointFilter::image;

struct case_t {
  const char *name;
  std::function<set_t()> listeners;
  on_fire_t onFire;
  bool narrowed;  // the prefilter may let instructions pass without a lookup
};

TEST_F(BreakpointFilter, DeliversWhatThePlainPathDelivers) {
  std::vector<std::unique_ptr<BPListener>> owned;
  std::vector<std::unique_ptr<tesk::MemAccessListener>> ownedMem;
  auto single = [&](address_t ip, address_t aspace = tesk::ANY_ADDR) {
    owned.emplace_back(new BPSingleListener(ip, aspace));
    return owned.back().get();
  };
  auto again = [](Recorder &, BaseListener *, unsigned) { return true; };
  BPListener *adder = nullptr, *late = nullptr, *dropped = nullptr, *first = nullptr;
  // bench_data ends the image; the loop stores into its second word.
  const address_t stored = guestmachine::kLoad + image.size() - 4;
  tesk::MemAccessListener *store = nullptr;
  auto storeListener = [&] {
    store = new tesk::MemAccessListener(stored, tesk::MemAccessEvent::MEM_WRITE);
    ownedMem.emplace_back(store);
    return store;
  };

  const case_t cases[] = {
      {"one address", [&] { return set_t({{"load", single(kLoadInsn)}}); }, again,
       true},
      {"addresses sharing prefilter slots",
       [&] {
         set_t v = {{"add", single(kAddEdx)}, {"dec", single(kDec)}};
         for (address_t a : slotSharers(kAddEdx, 3)) v.push_back({"never", single(a)});
         for (address_t a : slotSharers(kJnz, 2)) v.push_back({"never", single(a)});
         v.push_back({"store twice", single(kStore)});
         v.push_back({"store twice", single(kStore)});
         return v;
       },
       again, true},
      {"any address", [&] { return set_t({{"any", single(tesk::ANY_ADDR)}}); }, again,
       false},
      {"range", [&] {
         owned.emplace_back(new BPRangeListener(kDec, kJnz));
         return set_t({{"range", owned.back().get()}});
       },
       again, false},
      {"address-space filters",
       [&] {
         return set_t(
             {{"space 0", single(kStore, 0)}, {"space 0x5000", single(kLoadInsn, 0x5000)}});
       },
       again, true},
      {"added and removed while another fires",
       [&] {
         adder = single(kAddEdx);
         late = single(kJnz);
         dropped = single(kDec);
         return set_t({{"add", adder}, {"dec", dropped}});
       },
       [&](Recorder &r, BaseListener *li, unsigned n) {
         if (li == adder && n == 5) {
           // Armed inside the loop's trace, built many iterations ago, while
           // the listener at its neighbour is taken away.
           r.arm("jnz", late);
           simulator.removeListener(dropped);
         }
         if (li == adder && n == 20) simulator.removeListener(late);
         return li != late || n < 10;
       },
       true},
      {"a store arms breakpoints later in a trace marked clear, then at its start",
       [&] {
         late = single(kJnz);
         first = single(kBody);
         return set_t({{"never", single(guestmachine::kLoad + 0x800)}, {"store", storeListener()}});
       },
       [&](Recorder &r, BaseListener *li, unsigned n) {
         if (li == store && n == 5) r.arm("jnz", late);
         if (li == store && n == 9) r.arm("body", first);
         if (li == store && n == 12) simulator.removeListener(late);
         return li != first || n < 4;
       },
       true},
      {"a store takes the only breakpoint away and brings it back",
       [&] {
         dropped = single(guestmachine::kLoad + 0x800);
         late = single(kDec);
         return set_t({{"never", dropped}, {"store", storeListener()}});
       },
       [&](Recorder &r, BaseListener *li, unsigned n) {
         if (li == store && n == 3) simulator.removeListener(dropped);
         if (li == store && n == 6) r.arm("dec", late);
         return li != late || n < 2;
       },
       true},
  };
  for (const case_t &c : cases) {
    SCOPED_TRACE(c.name);
    owned.clear();
    ownedMem.clear();
    Recorder filtered(c.listeners(), c.onFire);
    const std::vector<event_t> got = runCase(&filtered);
    EXPECT_EQ(c.narrowed, (filtered.armedKinds & tesk::LISTENING_ANY_INSTRUCTION) == 0);

    owned.clear();
    ownedMem.clear();
    Recorder plain(c.listeners(), c.onFire);
    BPSingleListener open(tesk::ANY_ADDR, 0xFFFFF000);  // no such address space
    plain.holdOpen(&open);
    const std::vector<event_t> want = runCase(&plain);
    EXPECT_NE(0u, plain.armedKinds & tesk::LISTENING_ANY_INSTRUCTION);

    ASSERT_GT(want.size(), 2u);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    for (const event_t &e : got) EXPECT_NE("never", e.name);
  }
}

}  // namespace
