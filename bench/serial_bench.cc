// Serial-port benchmark: the integer loop of the guest bench_intloop on a
// machine with the whole device layer, with COM1 absent, with COM1 in "null"
// mode after the guest has left DLAB with FIFOs on (the receive poll runs
// every character time), and with COM1 connected to an idle TCP peer
// (a select per character time). Prints guest instructions per host second
// for each, the null/absent ratio (floor 98%) and the socket mode's host
// system calls per emulated second.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_machine.h"
#include "config.h"
#include "cpu/cpu.h"
#include "cpu/decoder.h"
#include "gui/siminterface.h"
#include "iodev/iodev.h"
#include "iodev/ports/serial.h"
#include "memory/memory.h"
#include "pc_system.h"
#include "tests/cpu/loop_machine.h"

namespace {

// Must match tests/guests/bench_intloop.S.
const uint64_t kGuestInstructions = 6ull * 25000000 + 6;
const unsigned kRuns = 2;
const unsigned kRounds = 5;
const uint32_t kLoad = 0x100000;

uint64_t polls = 0;
kv_timer_handler_t rx_handler = nullptr;
void counting_rx(void *this_ptr) {
  polls++;
  rx_handler(this_ptr);
}

// Builds the device layer with COM1 as given (mode empty: COM1 off) and
// programs it as a driver does: 115200 baud 8N1, FIFOs on.
void build(const char *mode, const std::string &dev) {
  // The guest's shutdown port ends a run here without ending the process.
  kv_bench_rebuild_devices(0x8900, [&] {
    SIM->get_param_bool("ports.serial.1.enabled")->set(mode[0] != 0);
    if (mode[0]) SIM->get_param_enum("ports.serial.1.mode")->set_by_name(mode);
    SIM->get_param_string("ports.serial.1.dev")->set(dev.c_str());
  });
  if (mode[0]) {
    for (auto [port, v] : std::vector<std::pair<uint16_t, uint8_t>>{
             {0x3FB, 0x80}, {0x3F8, 1}, {0x3F9, 0}, {0x3FB, 0x03}, {0x3FA, 0x07}, {0x3FC, 0x0B}})
      kv_devices.outp(port, v, 1);
    kv_timer_t &t = kv_pc_system.timer[theSerialDevice->s[0].rx_timer_index];
    rx_handler = t.funct;
    t.funct = counting_rx;
  }
}

struct figures_t {
  double ips = 0;
  double polls_per_emulated_second = 0;
};

// The thread's processor time: a loaded host preempts the run, which wall
// time would count.
void best_of(figures_t *best, const figures_t &f) {
  if (f.ips > best->ips) *best = f;
}

figures_t run(const std::vector<uint8_t> &image) {
  figures_t f;
  double best = 0;
  for (unsigned run = 0; run < kRuns; run++) {
    const uint64_t polls0 = polls, ticks0 = kv_pc_system.time_ticks();
    const double s = kv_bench_cpu_run(image, kLoad);
    const double emulated = (double)(kv_pc_system.time_ticks() - ticks0) / (kv_pc_system.m_ips * 1e6);
    if (run == 0 || s < best) {
      best = s;
      f.polls_per_emulated_second = (double)(polls - polls0) / emulated;
    }
  }
  f.ips = (double)kGuestInstructions / best;
  return f;
}

}  // namespace

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : KV_BENCH_GUEST_BIN;
  // The timer service's rate of emulated time: the default machine's.
  std::vector<uint8_t> image;
  if (!kv_bench_machine("bench_serial", path, 4000000, &image)) return 1;

  // An idle peer on loopback: connected, never sending.
  int port = -1;
  int lsock = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  if (lsock < 0 || bind(lsock, (struct sockaddr *)&a, sizeof(a)) != 0 || listen(lsock, 4) != 0 ||
      getsockname(lsock, (struct sockaddr *)&a, &len) != 0) {
    fprintf(stderr, "bench_serial: no loopback listener\n");
    return 1;
  }
  port = ntohs(a.sin_port);

  // The three machines take turns, so that a busy host slows each alike;
  // the best round of each counts.
  figures_t absent, null_mode, socket_mode;
  for (unsigned round = 0; round < kRounds; round++) {
    build("", "");
    best_of(&absent, run(image));
    build("null", "");
    best_of(&null_mode, run(image));
    build("socket-client", "127.0.0.1:" + std::to_string(port));
    int peer = accept(lsock, nullptr, nullptr);
    if (peer < 0 || theSerialDevice->s[0].socket_id < 0) {
      fprintf(stderr, "bench_serial: COM1 did not connect\n");
      return 1;
    }
    best_of(&socket_mode, run(image));
    kv_devices.exit();
    close(peer);
  }
  close(lsock);

  const double ratio = null_mode.ips / absent.ips;
  printf("serial ports: the integer loop (%llu guest instructions), best of %u runs, %.0f M emulated ips\n",
         (unsigned long long)kGuestInstructions, kRuns * kRounds, kv_pc_system.m_ips);
  printf("  COM1 absent:              %7.1f M guest instructions/s\n", absent.ips / 1e6);
  printf("  COM1 null, poll running:  %7.1f M guest instructions/s (%.1f%% of absent, floor 98%%)\n",
         null_mode.ips / 1e6, 100 * ratio);
  printf("  COM1 socket, idle peer:   %7.1f M guest instructions/s (%.1f%% of absent)\n",
         socket_mode.ips / 1e6, 100 * socket_mode.ips / absent.ips);
  printf("  socket poll: %.0f select calls per emulated second (one per character time)\n",
         socket_mode.polls_per_emulated_second);
  printf("summary: COM1 null / absent: %.1f%% (floor 98%%); socket idle: %.0f syscalls per emulated s\n",
         100 * ratio, socket_mode.polls_per_emulated_second);
  return 0;
}
