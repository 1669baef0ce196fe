// The machine's clock behind GetTickCount, Sleep and the window timers.
//
// Normally it is the Linux boot-time clock. A machine whose machine.ini says
// [Clock] Virtual=1 runs on a virtual clock instead: it starts at
// [Clock] Start and moves only when AdvanceClock is called, so a test can let
// a 15-second timer fire without waiting. Wait time-outs of the kernel
// objects (WaitForSingleObject, MsgWaitForMultipleObjects ...) and Sleep run on
// it too: on the virtual clock they end when an advance passes them.
#pragma once

#include <cstdint>

namespace plat {

// Milliseconds since boot on the machine's clock.
uint64_t ClockNow();
bool ClockIsVirtual();
// Moves the virtual clock forward; false on the real clock (ERROR_INVALID_FUNCTION).
bool AdvanceClock(uint64_t milliseconds);
// Sleeps until the clock reads `until` (on the virtual clock, until someone advances it).
void SleepUntil(uint64_t until);
// Called after every advance (the message queues wake their waiters for timers).
void OnClockAdvanced(void (*callback)());

}  // namespace plat
