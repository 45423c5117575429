// Cost of one round trip between the emulator's flow and an experiment flow:
// the raw coroutine switch of libpcl (on the process's own context switch),
// the platform's swapcontext for comparison, and one framework event that
// wakes a flow which re-arms its listener and resumes (the path every traced
// instruction takes).
#include <dlfcn.h>
#include <pcl.h>
#include <ucontext.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/efw/ContextSwitch.h"
#include "core/efw/ExperimentFlow.h"
#include "core/sal/SALInst.h"

namespace {

typedef std::chrono::steady_clock Clock;

// Best of three runs of `rounds` round trips, in round trips per second.
template <class F>
double bestRate(long rounds, F &&body) {
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    Clock::time_point t0 = Clock::now();
    body(rounds);
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    double rate = rounds / secs;
    if (rate > best) best = rate;
  }
  return best;
}

void report(const char *what, double rate) {
  printf("%-58s %12.0f round trips/s  %7.1f ns each\n", what, rate, 1e9 / rate);
}

// --- libpcl
void pclBounce(void *) {
  for (;;) co_resume();
}

// --- the platform's swapcontext, reached past our own
typedef int (*swap_fn)(ucontext_t *, const ucontext_t *);
swap_fn s_platformSwap;
ucontext_t s_mainCtx, s_peerCtx;
void platformBounce() {
  for (;;) s_platformSwap(&s_peerCtx, &s_mainCtx);
}

// --- a flow woken by a breakpoint listener on every event
class Bouncer : public tesk::ExperimentFlow {
 public:
  bool run() override {
    tesk::BPSingleListener bp(tesk::ANY_ADDR);
    for (;;) tesk::simulator.addListenerAndResume(&bp);
    return true;
  }
};

}  // namespace

int main() {
  const long rounds = 5000000;
  if (!tesk::ownContextSwitch())
    printf("warning: libpcl does not switch through the process's own context switch\n");

  coroutine_t co = co_create(pclBounce, nullptr, nullptr, 64 * 1024);
  report("libpcl co_call/co_resume (own context switch)",
         bestRate(rounds, [co](long n) {
           for (long i = 0; i < n; ++i) co_call(co);
         }));
  co_delete(co);

#ifndef KV_SANITIZE  // the sanitizer's own swapcontext would stand in between
  s_platformSwap = reinterpret_cast<swap_fn>(dlsym(RTLD_NEXT, "swapcontext"));
#endif
  if (s_platformSwap != nullptr) {
    static char stack[64 * 1024];
    getcontext(&s_peerCtx);
    s_peerCtx.uc_stack.ss_sp = stack;
    s_peerCtx.uc_stack.ss_size = sizeof(stack);
    s_peerCtx.uc_link = nullptr;
    makecontext(&s_peerCtx, platformBounce, 0);
    report("platform swapcontext pair (for comparison)", bestRate(rounds / 10, [](long n) {
             for (long i = 0; i < n; ++i) s_platformSwap(&s_mainCtx, &s_peerCtx);
           }));
  }

  Bouncer flow;
  tesk::simulator.addFlow(&flow);
  report("framework event waking a flow (breakpoint, re-add, resume)",
         bestRate(rounds, [](long n) {
           for (long i = 0; i < n; ++i) tesk::simulator.onBreakpoint(nullptr, 0x1000, 0);
         }));
  fflush(stdout);
  // The flow never ends; leave without unwinding it.
  _exit(0);
}
