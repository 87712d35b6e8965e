#pragma once

#include "OMBaseExport.h"

// Threads, the millisecond tick counter and the main-thread record. Events, the critical
// section and timers have headers of their own, included here for convenience.

#include "voCriticalSection.h"
#include "voEvent.h"
#include "voTimer.h"

#ifndef _WIN32
#include <pthread.h>
#include <sched.h>
#endif

#include <cstddef>
#include <cstdint>

namespace vo
{

#ifdef _WIN32
// A thread handle (a kernel HANDLE); null is no thread. The caller closes it with
// CloseThread once it no longer needs it; the thread keeps running.
typedef void* ThreadHandle;
#else
// A thread handle; 0 is no thread.
typedef pthread_t ThreadHandle;
#endif

// Waits at most timeoutMs milliseconds for the thread to end. Returns 0 when it ended (on
// POSIX systems the thread has then been joined and must not be joined again),
// kWaitTimedOut when it is still running, or a system error number (EINVAL for a null
// handle; on Windows the GetLastError code, and 0xFFFFFFFF (INFINITE) waits without a limit).
OMBASE_EXPORT uint32_t WaitForThread(ThreadHandle thread, uint32_t timeoutMs);

#ifdef _WIN32
// Releases the thread handle (not the thread); a null handle is accepted and the handle is
// null afterwards.
OMBASE_EXPORT void CloseThread(ThreadHandle& thread);
#endif

// Milliseconds since an arbitrary fixed point (system start), wrapping at 2^32. It never
// runs backwards when the wall clock is set, so differences measure elapsed time.
OMBASE_EXPORT uint32_t GetTickCount();

#ifdef _WIN32
// A thread entry point that runs an unsigned 32-bit routine and returns its result as the
// thread's exit code, so that one routine serves both kinds of build.
template <uint32_t (*Routine)(void*)>
unsigned long __stdcall ThreadRoutineWrapper(void* argument)
{
    return Routine(argument);
}
#else
// A thread entry point that runs an unsigned 32-bit routine and returns its result,
// widened, as the thread's result.
template <uint32_t (*Routine)(void*)>
void* ThreadRoutineWrapper(void* argument)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(Routine(argument)));
}
#endif

} // namespace vo

// Properties of a new thread.
struct OmThreadProperties
{
#ifdef _WIN32
    // A Windows thread priority (THREAD_PRIORITY_*; 0 is normal).
    int32_t m_Priority = 0;
    // The processors the thread may run on; 0 sets no affinity.
    uint32_t m_AffinityMask = 0;
    // Stack size in bytes; 0 keeps the executable's default.
    size_t m_StackSize = 0;
#else
    // Scheduling priority within the policy; ignored when outside the policy's range.
    int32_t m_Priority = 0;
    // Stack size in bytes; 0 (or a size below the system minimum) keeps the default.
    size_t m_StackSize = 0;
    // A SCHED_* policy.
    int32_t m_SchedPolicy = SCHED_OTHER;
#endif
};

namespace OMPLATFORM
{

#ifdef _WIN32
// A Windows thread routine; its result is the thread's exit code.
typedef unsigned long(__stdcall* OmThreadRoutine)(void*);
#else
// A thread routine; its result is the value a join of the thread returns.
typedef void* (*OmThreadRoutine)(void*);
#endif

// Starts routine(argument) on a new thread (joinable on POSIX systems). The handle is 0 when
// no thread could be started. When the system refuses the requested policy or priority (an
// unprivileged process asking for a real-time policy), the thread is started with the
// default policy. On Windows the handle is also 0 when the priority (other than
// THREAD_MODE_BACKGROUND_BEGIN) or a non-zero affinity mask cannot be set: the thread then
// runs on, but its handle has been given up. The name is not used.
OMBASE_EXPORT void OmCreateThread(OmThreadRoutine routine, void* argument,
                                  const OmThreadProperties& properties, vo::ThreadHandle& thread,
                                  const char* name = nullptr);

} // namespace OMPLATFORM

// Records the calling thread as the main (user-interface) thread.
OMBASE_EXPORT void SaveMainThread();
// True on the recorded main thread; false everywhere before SaveMainThread.
OMBASE_EXPORT bool IsMainThread();
