// The process's own user-context switch. It replaces the platform's
// swapcontext for the whole process, keeping its ucontext layout and its
// makecontext entry convention, but saving only what a call boundary needs:
// the callee-saved registers, the stack and instruction pointers, the x87
// control word and MXCSR. No system call: the signal mask is never changed
// inside a flow, so it is neither saved nor restored.
#ifndef TESK_EFW_CONTEXT_SWITCH_H
#define TESK_EFW_CONTEXT_SWITCH_H

#include <ucontext.h>

namespace tesk {

// True when libpcl switches coroutines through the switch above (always,
// once this file's object is linked); referenced by the coroutine manager so
// the linker keeps it. Creates and runs a short-lived coroutine to find out.
bool ownContextSwitch();

}  // namespace tesk

#endif
