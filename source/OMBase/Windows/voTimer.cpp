// Timers on Windows: timer-queue timers on the process's default timer queue. The system
// runs the callbacks on its thread pool.

#include "voTimer.h"

#include "WindowsSupport.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>

namespace vo
{
namespace
{

struct TimerRecord
{
    HANDLE m_Timer = nullptr;
    TimerCallback m_Callback = nullptr;
    void* m_Context = nullptr;
    TimerContextDeleter m_Deleter = nullptr;
    // Held exclusively while the timer is being created: a callback that comes at once waits
    // until the timer is registered and the caller's handle is set.
    SRWLOCK m_Creating = SRWLOCK_INIT;
    std::atomic<bool> m_Killed{false};
};

// The timers made by CreateTimer, by handle. KillTimer also accepts timers that the caller
// made itself; they are not in here.
SRWLOCK s_timersLock = SRWLOCK_INIT;

std::map<HANDLE, TimerRecord*>& Timers()
{
    // Never destroyed: a timer may be killed from a static destructor.
    static std::map<HANDLE, TimerRecord*>* timers = new std::map<HANDLE, TimerRecord*>;
    return *timers;
}

// The timer whose callback runs on this thread, so that KillTimer can tell a call from
// inside the callback.
thread_local TimerRecord* t_runningTimer = nullptr;

void FreeContext(void* context, TimerContextDeleter deleter)
{
    if (context == nullptr)
        return;
    if (deleter != nullptr)
        deleter(context);
    else
        std::free(context);
}

void FreeTimer(TimerRecord* timer)
{
    FreeContext(timer->m_Context, timer->m_Deleter);
    delete timer;
}

VOID CALLBACK OnTimer(PVOID parameter, BOOLEAN /*timerOrWaitFired*/)
{
    TimerRecord* timer = static_cast<TimerRecord*>(parameter);
    AcquireSRWLockShared(&timer->m_Creating);
    ReleaseSRWLockShared(&timer->m_Creating);
    if (timer->m_Killed.load(std::memory_order_acquire))
        return;
    TimerRecord* const outer = t_runningTimer;
    t_runningTimer = timer;
    timer->m_Callback(timer->m_Context);
    t_runningTimer = outer;
}

// Deletes a timer that was killed from inside its own callback. It runs on a pool thread
// of its own, so it can wait until every callback of the timer (the killing one included)
// has returned before the context and the record are released.
DWORD WINAPI DeleteKilledTimer(LPVOID parameter)
{
    TimerRecord* timer = static_cast<TimerRecord*>(parameter);
    DeleteTimerQueueTimer(nullptr, timer->m_Timer, INVALID_HANDLE_VALUE);
    FreeTimer(timer);
    return 0;
}

// Takes the timer out of the registry; null when CreateTimer did not make it.
TimerRecord* Unregister(HANDLE handle)
{
    AcquireSRWLockExclusive(&s_timersLock);
    TimerRecord* timer = nullptr;
    const auto found = Timers().find(handle);
    if (found != Timers().end())
    {
        timer = found->second;
        Timers().erase(found);
    }
    ReleaseSRWLockExclusive(&s_timersLock);
    return timer;
}

} // namespace

bool CreateTimer(TimerHandle& handle, uint32_t dueTimeMs, uint32_t periodMs, TimerCallback callback,
                 void* context, TimerContextDeleter deleter)
{
    handle = nullptr;
    TimerRecord* timer = new (std::nothrow) TimerRecord;
    if (timer == nullptr || callback == nullptr)
    {
        FreeContext(context, deleter);
        delete timer;
        return false;
    }
    timer->m_Callback = callback;
    timer->m_Context = context;
    timer->m_Deleter = deleter;
    AcquireSRWLockExclusive(&timer->m_Creating);
    bool registered = false;
    if (CreateTimerQueueTimer(&timer->m_Timer, nullptr, OnTimer, timer, dueTimeMs, periodMs,
                              WT_EXECUTEDEFAULT))
    {
        AcquireSRWLockExclusive(&s_timersLock);
        try
        {
            Timers()[timer->m_Timer] = timer;
            registered = true;
        }
        catch (const std::bad_alloc&)
        {
        }
        ReleaseSRWLockExclusive(&s_timersLock);
        if (registered)
            handle = timer->m_Timer;
        else
            timer->m_Killed.store(true, std::memory_order_release);
    }
    ReleaseSRWLockExclusive(&timer->m_Creating);
    if (!registered)
    {
        if (timer->m_Timer != nullptr)
            DeleteTimerQueueTimer(nullptr, timer->m_Timer, INVALID_HANDLE_VALUE);
        FreeTimer(timer);
        return false;
    }
    return true;
}

void KillTimer(TimerHandle handle)
{
    if (handle == nullptr)
        return;
    TimerRecord* timer = Unregister(handle);
    if (timer == nullptr)
    {
        // A timer of the caller's own: deleted without waiting for a running callback.
        DeleteTimerQueueTimer(nullptr, handle, nullptr);
        return;
    }
    timer->m_Killed.store(true, std::memory_order_release);
    if (t_runningTimer == timer)
    {
        // Waiting here for the callbacks to end would wait for this very callback. The
        // timer is deleted, and its context released, on a pool thread instead.
        if (!QueueUserWorkItem(DeleteKilledTimer, timer, WT_EXECUTEDEFAULT))
        {
            // The timer is at least stopped; its record must then stay, since the running
            // callback still uses it.
            DeleteTimerQueueTimer(nullptr, timer->m_Timer, nullptr);
        }
        return;
    }
    // INVALID_HANDLE_VALUE: returns once every running callback of the timer has ended, so
    // the context can be released safely.
    DeleteTimerQueueTimer(nullptr, timer->m_Timer, INVALID_HANDLE_VALUE);
    FreeTimer(timer);
}

} // namespace vo
