#pragma once

#include "OMBaseExport.h"

// Threads, the millisecond tick counter and the main-thread record. Events, the critical
// section and timers have headers of their own, included here for convenience.

#include "voCriticalSection.h"
#include "voEvent.h"
#include "voTimer.h"

#include <pthread.h>
#include <sched.h>

#include <cstddef>
#include <cstdint>

namespace vo
{

// A thread handle; 0 is no thread.
typedef pthread_t ThreadHandle;

// Waits at most timeoutMs milliseconds for the thread to end. Returns 0 when it ended (the
// thread has then been joined and must not be joined again), kWaitTimedOut when it is
// still running, or a system error number (EINVAL for a null handle).
OMBASE_EXPORT uint32_t WaitForThread(ThreadHandle thread, uint32_t timeoutMs);

// Milliseconds since an arbitrary fixed point (system start), wrapping at 2^32. It never
// runs backwards when the wall clock is set, so differences measure elapsed time.
OMBASE_EXPORT uint32_t GetTickCount();

// A thread entry point that runs an unsigned 32-bit routine and returns its result,
// widened, as the thread's result.
template <uint32_t (*Routine)(void*)>
void* ThreadRoutineWrapper(void* argument)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(Routine(argument)));
}

} // namespace vo

// Properties of a new thread.
struct OmThreadProperties
{
    // Scheduling priority within the policy; ignored when outside the policy's range.
    int32_t m_Priority = 0;
    // Stack size in bytes; 0 (or a size below the system minimum) keeps the default.
    size_t m_StackSize = 0;
    // A SCHED_* policy.
    int32_t m_SchedPolicy = SCHED_OTHER;
};

namespace OMPLATFORM
{

typedef void* (*OmThreadRoutine)(void*);

// Starts routine(argument) on a new joinable thread. The handle is 0 when no thread could
// be started. When the system refuses the requested policy or priority (an unprivileged
// process asking for a real-time policy), the thread is started with the default policy.
// The name is not used.
OMBASE_EXPORT void OmCreateThread(OmThreadRoutine routine, void* argument,
                                  const OmThreadProperties& properties, vo::ThreadHandle& thread,
                                  const char* name = nullptr);

} // namespace OMPLATFORM

// Records the calling thread as the main (user-interface) thread.
OMBASE_EXPORT void SaveMainThread();
// True on the recorded main thread; false everywhere before SaveMainThread.
OMBASE_EXPORT bool IsMainThread();
