// Events emulated with a mutex and a condition variable per event, and a waiter record per
// multi-event wait that the events it is registered on can fire.
//
// Lock nesting. The only nesting is "one event mutex, then one waiter mutex":
//   - signalling holds the event's mutex while it locks the waiters queued on it;
//   - a multi-event wait takes the events of its list one at a time, and locks its own
//     waiter only while it holds that one event (to check whether it already fired and to
//     register or consume); it never holds its waiter while it locks an event;
//   - stale-entry removal, under an event's mutex, only try-locks waiters;
//   - destruction holds the event's mutex while it locks the waiters queued on it.
// No thread ever holds two event mutexes or two waiter mutexes at once, and no thread
// blocks on an event mutex while holding a waiter mutex, so no lock-order cycle can form.
//
// Condition variables are signalled while the mutex that guards them is still held: a
// woken waiter may otherwise finish, drop its last reference and free the record (or
// destroy the event it waited for) while the signalling thread still uses it.
//
// All deadlines are taken on the monotonic clock, so setting the wall clock neither
// shortens nor stretches a wait.

#include "voEvent.h"

#include <pthread.h>
#include <time.h>

#include <deque>
#include <new>

namespace vo
{
namespace
{

struct POSIXEventWaiter
{
    pthread_mutex_t m_Mutex;
    pthread_cond_t m_Condition;
    // 1 for the waiting call, plus 1 for every event queue that still holds an entry.
    int32_t m_RefCount;
    // The list index of the event that released the wait; -1 while none.
    int32_t m_FiredIndex;
    // True until the wait has been released or the waiting call has ended.
    bool m_StillWaiting;
};

struct POSIXEventWaiterEntry
{
    POSIXEventWaiter* m_Waiter;
    int32_t m_WaitIndex;
};

struct POSIXEvent
{
    pthread_cond_t m_Condition;
    pthread_mutex_t m_Mutex;
    bool m_AutoReset;
    bool m_Signalled;
    // The multi-event waits registered on this event, oldest first.
    std::deque<POSIXEventWaiterEntry> m_Waits;
};

void InitMonotonicCondition(pthread_cond_t& condition)
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&condition, &attr);
    pthread_condattr_destroy(&attr);
}

timespec DeadlineAfter(uint32_t timeoutMs)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t total = static_cast<uint64_t>(now.tv_sec) * 1000000000ull +
                           static_cast<uint64_t>(timeoutMs) * 1000000ull + static_cast<uint64_t>(now.tv_nsec);
    timespec deadline;
    deadline.tv_sec = static_cast<time_t>(total / 1000000000ull);
    deadline.tv_nsec = static_cast<long>(total % 1000000000ull);
    return deadline;
}

void FreeWaiter(POSIXEventWaiter* waiter)
{
    pthread_cond_destroy(&waiter->m_Condition);
    pthread_mutex_destroy(&waiter->m_Mutex);
    delete waiter;
}

// Called with the waiter locked: drops one reference, unlocks the waiter and frees it when
// that was the last reference.
void ReleaseLockedWaiter(POSIXEventWaiter* waiter)
{
    const int32_t remaining = --waiter->m_RefCount;
    pthread_mutex_unlock(&waiter->m_Mutex);
    if (remaining == 0)
        FreeWaiter(waiter);
}

// Called with the waiter locked and still waiting: releases the wait with the given index.
void FireLockedWaiter(POSIXEventWaiter* waiter, int32_t index)
{
    waiter->m_FiredIndex = index;
    waiter->m_StillWaiting = false;
    pthread_cond_signal(&waiter->m_Condition);
}

// Called with the event locked: drops the entries of waits that have ended. A waiter that
// is busy is kept, so that this never blocks on a waiter's mutex.
void RemoveStaleEntries(POSIXEvent* event)
{
    std::deque<POSIXEventWaiterEntry>& waits = event->m_Waits;
    size_t kept = 0;
    for (size_t i = 0; i < waits.size(); ++i)
    {
        POSIXEventWaiter* waiter = waits[i].m_Waiter;
        bool keep = true;
        if (pthread_mutex_trylock(&waiter->m_Mutex) == 0)
        {
            if (waiter->m_StillWaiting)
            {
                pthread_mutex_unlock(&waiter->m_Mutex);
            }
            else
            {
                ReleaseLockedWaiter(waiter);
                keep = false;
            }
        }
        if (keep)
            waits[kept++] = waits[i];
    }
    waits.resize(kept);
}

uint32_t WaitForMultiple(const std::vector<EventHandle>& events, bool timed, uint32_t timeoutMs,
                         int32_t& index)
{
    index = -1;
    if (events.empty())
        return EINVAL;
    for (EventHandle handle : events)
    {
        if (handle == nullptr)
            return EINVAL;
    }

    POSIXEventWaiter* waiter = new (std::nothrow) POSIXEventWaiter;
    if (waiter == nullptr)
        return ENOMEM;
    pthread_mutex_init(&waiter->m_Mutex, nullptr);
    InitMonotonicCondition(waiter->m_Condition);
    waiter->m_RefCount = 1;
    waiter->m_FiredIndex = -1;
    waiter->m_StillWaiting = true;

    const timespec deadline = timed ? DeadlineAfter(timeoutMs) : timespec{};
    uint32_t result = 0;
    bool registeredAll = true;
    for (size_t i = 0; i < events.size(); ++i)
    {
        POSIXEvent* event = static_cast<POSIXEvent*>(events[i]);
        const int32_t listIndex = static_cast<int32_t>(i);
        pthread_mutex_lock(&event->m_Mutex);
        RemoveStaleEntries(event);
        pthread_mutex_lock(&waiter->m_Mutex);
        if (waiter->m_FiredIndex != -1)
        {
            // An event registered earlier in the list was signalled meanwhile and chose
            // this wait; that signal is ours, so nothing more is registered or consumed.
            registeredAll = false;
        }
        else if (event->m_Signalled)
        {
            if (event->m_AutoReset)
                event->m_Signalled = false;
            waiter->m_FiredIndex = listIndex;
            waiter->m_StillWaiting = false;
            registeredAll = false;
        }
        else
        {
            try
            {
                event->m_Waits.push_back(POSIXEventWaiterEntry{waiter, listIndex});
                ++waiter->m_RefCount;
            }
            catch (const std::bad_alloc&)
            {
                result = ENOMEM;
                registeredAll = false;
            }
        }
        pthread_mutex_unlock(&waiter->m_Mutex);
        pthread_mutex_unlock(&event->m_Mutex);
        if (!registeredAll)
            break;
    }

    pthread_mutex_lock(&waiter->m_Mutex);
    if (result == 0 && waiter->m_FiredIndex == -1)
    {
        if (timed && timeoutMs == 0)
        {
            result = kWaitTimedOut;
        }
        else
        {
            while (waiter->m_FiredIndex == -1)
            {
                const int rc = timed
                                   ? pthread_cond_timedwait(&waiter->m_Condition, &waiter->m_Mutex, &deadline)
                                   : pthread_cond_wait(&waiter->m_Condition, &waiter->m_Mutex);
                if (rc != 0)
                {
                    result = static_cast<uint32_t>(rc);
                    break;
                }
            }
        }
    }
    // A signal that fired this wait has consumed the event's state for it, also when it
    // arrived just as the time ran out; the wait then reports it rather than losing it.
    if (waiter->m_FiredIndex != -1)
        result = 0;
    index = waiter->m_FiredIndex;
    waiter->m_StillWaiting = false;
    ReleaseLockedWaiter(waiter);
    return result;
}

} // namespace

OMRESULT CreateEventEx(EventHandle& handle, bool manualReset)
{
    handle = nullptr;
    POSIXEvent* event = nullptr;
    try
    {
        event = new POSIXEvent;
    }
    catch (const std::bad_alloc&)
    {
        return OmResultFailure;
    }
    InitMonotonicCondition(event->m_Condition);
    pthread_mutex_init(&event->m_Mutex, nullptr);
    event->m_AutoReset = !manualReset;
    event->m_Signalled = false;
    handle = event;
    return OmResultSuccess;
}

void DestroyEventEx(EventHandle& handle)
{
    if (handle == nullptr)
        return;
    POSIXEvent* event = static_cast<POSIXEvent*>(handle);
    pthread_mutex_lock(&event->m_Mutex);
    // Every entry gives up its reference, also those of waits that are still running or
    // busy at this moment: the queue goes away with the event, so no entry may outlive it.
    for (const POSIXEventWaiterEntry& entry : event->m_Waits)
    {
        pthread_mutex_lock(&entry.m_Waiter->m_Mutex);
        ReleaseLockedWaiter(entry.m_Waiter);
    }
    event->m_Waits.clear();
    pthread_mutex_unlock(&event->m_Mutex);
    pthread_cond_destroy(&event->m_Condition);
    pthread_mutex_destroy(&event->m_Mutex);
    delete event;
    handle = nullptr;
}

void SignalEventEx(EventHandle handle)
{
    if (handle == nullptr)
        return;
    POSIXEvent* event = static_cast<POSIXEvent*>(handle);
    pthread_mutex_lock(&event->m_Mutex);
    event->m_Signalled = true;
    if (!event->m_AutoReset)
    {
        for (const POSIXEventWaiterEntry& entry : event->m_Waits)
        {
            POSIXEventWaiter* waiter = entry.m_Waiter;
            pthread_mutex_lock(&waiter->m_Mutex);
            if (waiter->m_StillWaiting)
                FireLockedWaiter(waiter, entry.m_WaitIndex);
            ReleaseLockedWaiter(waiter);
        }
        event->m_Waits.clear();
        pthread_cond_broadcast(&event->m_Condition);
        pthread_mutex_unlock(&event->m_Mutex);
        return;
    }

    // An auto-reset event releases exactly one wait: the oldest multi-event wait that is
    // still blocked on it, or else one single-event waiter.
    while (!event->m_Waits.empty())
    {
        const POSIXEventWaiterEntry entry = event->m_Waits.front();
        event->m_Waits.pop_front();
        POSIXEventWaiter* waiter = entry.m_Waiter;
        pthread_mutex_lock(&waiter->m_Mutex);
        if (waiter->m_StillWaiting)
        {
            event->m_Signalled = false;
            FireLockedWaiter(waiter, entry.m_WaitIndex);
            ReleaseLockedWaiter(waiter);
            pthread_mutex_unlock(&event->m_Mutex);
            return;
        }
        ReleaseLockedWaiter(waiter);
    }
    pthread_cond_signal(&event->m_Condition);
    pthread_mutex_unlock(&event->m_Mutex);
}

void ResetEventEx(EventHandle handle)
{
    if (handle == nullptr)
        return;
    POSIXEvent* event = static_cast<POSIXEvent*>(handle);
    pthread_mutex_lock(&event->m_Mutex);
    event->m_Signalled = false;
    pthread_mutex_unlock(&event->m_Mutex);
}

void WaitForEventEx(EventHandle handle)
{
    if (handle == nullptr)
        return;
    POSIXEvent* event = static_cast<POSIXEvent*>(handle);
    pthread_mutex_lock(&event->m_Mutex);
    while (!event->m_Signalled)
    {
        if (pthread_cond_wait(&event->m_Condition, &event->m_Mutex) != 0)
        {
            pthread_mutex_unlock(&event->m_Mutex);
            return;
        }
    }
    if (event->m_AutoReset)
        event->m_Signalled = false;
    pthread_mutex_unlock(&event->m_Mutex);
}

uint32_t WaitForEventEx(EventHandle handle, uint32_t timeoutMs)
{
    if (handle == nullptr)
        return EINVAL;
    POSIXEvent* event = static_cast<POSIXEvent*>(handle);
    // The event's mutex is only ever held for a few instructions, so even a poll with
    // timeout 0 takes it and reports the true state rather than a time-out while another
    // thread briefly holds it.
    pthread_mutex_lock(&event->m_Mutex);
    if (!event->m_Signalled)
    {
        if (timeoutMs == 0)
        {
            pthread_mutex_unlock(&event->m_Mutex);
            return kWaitTimedOut;
        }
        const timespec deadline = DeadlineAfter(timeoutMs);
        int rc = 0;
        while (!event->m_Signalled)
        {
            rc = pthread_cond_timedwait(&event->m_Condition, &event->m_Mutex, &deadline);
            if (rc != 0)
                break;
        }
        // A signal that arrived as the time ran out is taken rather than left to a waiter
        // that its wake-up may not reach.
        if (!event->m_Signalled)
        {
            pthread_mutex_unlock(&event->m_Mutex);
            return static_cast<uint32_t>(rc);
        }
    }
    if (event->m_AutoReset)
        event->m_Signalled = false;
    pthread_mutex_unlock(&event->m_Mutex);
    return 0;
}

uint32_t WaitForMultipleEventsEx(const std::vector<EventHandle>& events, int32_t& index)
{
    return WaitForMultiple(events, false, 0, index);
}

uint32_t WaitForMultipleEventsEx(const std::vector<EventHandle>& events, uint32_t timeoutMs, int32_t& index)
{
    return WaitForMultiple(events, true, timeoutMs, index);
}

} // namespace vo
