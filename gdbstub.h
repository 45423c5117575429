// The remote debugger stub: GDB's remote serial protocol on one TCP
// connection from the loopback address, serving registers, guest memory,
// breakpoints, continue and single-step while the guest stands still.
#ifndef KV_GDBSTUB_H
#define KV_GDBSTUB_H

#include <cstdint>

// Results of the per-instruction check.
#define GDBSTUB_STOP_NO_REASON 0xac0
#define GDBSTUB_STOP_BREAKPOINT 0xac1
#define GDBSTUB_STOP_SINGLE_STEP 0xac2
#define GDBSTUB_STOP_DEBUGGER_BYTE 0xac3

// Waits for the debugger, serves it, and runs the guest on after it has
// detached; returns when the run is over. Called instead of the main loop.
void kv_gdbstub_init();
// The main loop's question after every instruction while the stub is on:
// GDBSTUB_STOP_NO_REASON to go on, a stop reason to return to the stub.
int kv_gdbstub_check(uint64_t rip);
// Serves the packets arriving on the connected socket fd until the debugger
// detaches (true) or the connection ends (false), with run standing in for
// the guest's run on "c" and "s". For the tests of the packet handling; fd
// stays open.
bool kv_gdbstub_serve(int fd, void (*run)());
// The main loop's question while the processor waits halted, where no
// instruction boundary comes: true (and the stop reason kept) when the
// debugger's byte or a stop request arrived. Breakpoints and steps wait
// for the next instruction.
bool kv_gdbstub_interrupted();
// Asks for a stop at the next check (the log's "debug" answer).
void kv_gdbstub_break();

#endif
