// What the thread area offers the other areas.
#pragma once

#include <functional>
#include <memory>

#include "plat/handles.h"
#include "win/types.h"

namespace plat {

// The calling thread's thread object (made on demand for threads the layer
// did not start, such as the main thread). The thread pseudo handle
// (GetCurrentThread) resolves to it.
std::shared_ptr<KernelObject> CurrentThreadObject();

// The wait behind every Wait* function: count handles (0 allowed only with
// `extra`), any or all of them, a time-out in milliseconds or INFINITE.
// `extra`, when given, is checked under WaitLock() after the objects on every
// round; when it returns true the wait ends with WAIT_OBJECT_0 + count. It is
// the hook for conditions other than objects (a thread's message queue):
// whoever makes it true calls NotifyWaiters().
DWORD WaitForObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds,
                     const std::function<bool()>& extra = {});

}  // namespace plat
