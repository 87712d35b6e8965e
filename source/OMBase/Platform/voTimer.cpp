// Timers: one thread per timer sleeps on a condition variable until the next due time on
// the steady clock, runs the callback without holding the timer's lock, and ends when the
// timer is killed. Only the standard library is needed, so every build without a timer
// service of its own uses it. Windows builds use the system's timer queue instead
// (Windows/voTimer.cpp): there KillTimer must also take timers that callers made with the
// system's own call, and a timer handle is the system's.

#include "voTimer.h"

#ifndef _WIN32

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace vo
{

struct TimerRecord
{
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::thread m_Thread;
    TimerCallback m_Callback = nullptr;
    void* m_Context = nullptr;
    TimerContextDeleter m_Deleter = nullptr;
    std::chrono::milliseconds m_DueTime{0};
    std::chrono::milliseconds m_Period{0};
    bool m_Stop = false;
    // Set when the timer was killed from inside its own callback: the timer thread then
    // releases the record itself once the callback has returned.
    bool m_KilledFromCallback = false;
};

namespace
{

// Releases a callback context with its deleter, or with free() when none was given.
void FreeContext(void* context, TimerContextDeleter deleter)
{
    if (context == nullptr)
        return;
    if (deleter != nullptr)
        deleter(context);
    else
        std::free(context);
}

void TimerThread(TimerRecord* timer)
{
    std::unique_lock<std::mutex> lock(timer->m_Mutex);
    auto next = std::chrono::steady_clock::now() + timer->m_DueTime;
    for (;;)
    {
        if (timer->m_Wake.wait_until(lock, next, [timer] { return timer->m_Stop; }))
            break;
        lock.unlock();
        timer->m_Callback(timer->m_Context);
        lock.lock();
        if (timer->m_Stop || timer->m_Period.count() == 0)
            break;
        next += timer->m_Period;
        // After a slow callback the missed periods are skipped rather than run in a burst.
        const auto now = std::chrono::steady_clock::now();
        if (next < now)
            next = now + timer->m_Period;
    }
    if (timer->m_KilledFromCallback)
    {
        timer->m_Thread.detach();
        lock.unlock();
        FreeContext(timer->m_Context, timer->m_Deleter);
        delete timer;
    }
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
    timer->m_DueTime = std::chrono::milliseconds(dueTimeMs);
    timer->m_Period = std::chrono::milliseconds(periodMs);
    {
        // The timer thread takes the lock first thing, so it sees m_Thread assigned.
        std::lock_guard<std::mutex> lock(timer->m_Mutex);
        try
        {
            timer->m_Thread = std::thread(TimerThread, timer);
        }
        catch (const std::system_error&)
        {
        }
    }
    if (!timer->m_Thread.joinable())
    {
        FreeContext(timer->m_Context, timer->m_Deleter);
        delete timer;
        return false;
    }
    handle = timer;
    return true;
}

void KillTimer(TimerHandle timer)
{
    if (timer == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(timer->m_Mutex);
        timer->m_Stop = true;
        if (timer->m_Thread.get_id() == std::this_thread::get_id())
        {
            // Called from the callback: the thread ends when the callback returns, and
            // releases the context and the record there.
            timer->m_KilledFromCallback = true;
            return;
        }
        timer->m_Wake.notify_all();
    }
    timer->m_Thread.join();
    FreeContext(timer->m_Context, timer->m_Deleter);
    delete timer;
}

} // namespace vo

#endif // _WIN32
