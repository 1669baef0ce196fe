// Helpers for state shared by the processes of one machine folder through
// mapped files: robust process-shared mutexes and process liveness.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace plat {

// A process-shared, robust mutex in shared memory.
void InitRobustMutex(pthread_mutex_t* m);
// Locks it; a holder that died leaves it consistent again for the taker.
void LockRobustMutex(pthread_mutex_t* m);
// The process runs (a zombie counts as gone).
bool ProcessAlive(int32_t pid);

}  // namespace plat
